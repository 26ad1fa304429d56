// Viewport, rasterisation and fragment state: depth, stencil, colour
// buffer, blend, polygon, line, point, clip planes, hints, draw and read
// buffers, render mode, sample coverage, and the requested-state word of
// the deferred enables and masks.
#pragma once
#include <cstdint>
#include <vector>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_types.h"

struct GlContext;

struct GlStencilFace {
    GLenum func;
    int32_t ref;
    uint32_t value_mask;
    GLenum fail, zfail, zpass;
    uint32_t write_mask;
};
struct GlStencilSet {
    GlStencilFace front, back;
};

// Bits of the requested-state and applied-state words.
constexpr uint32_t kReqOffsetFill = 0x01, kReqDepthTest = 0x02, kReqDepthWrite = 0x04;
constexpr uint32_t kReqColorWrites = 0x78, kReqLineStipple = 0x80;
constexpr uint32_t kGlClipPlanes = 6;
constexpr uint32_t kGlHintCount = 7;

struct GlRasterState {
    float depth_near, depth_far;
    GLenum depth_func;
    float depth_clear;
    float depth_bounds[2];
    GlStencilSet stencil_separate, stencil_two_side, stencil_effective;
    GLenum active_stencil_face;
    int32_t stencil_clear;
    GLenum alpha_func;
    float alpha_ref;
    GLenum blend_eq_rgb, blend_eq_alpha;
    GLenum blend_src_rgb, blend_dst_rgb, blend_src_alpha, blend_dst_alpha;
    float blend_color[4];
    GLenum logic_op;
    float clear_color[4];
    float clear_index;
    uint32_t index_mask;
    GLenum draw_buffer_effective, read_buffer_effective;  // the requested ones are state.draw_buffer/read_buffer
    GLenum hints[kGlHintCount];
    float clear_accum[4];
    float sample_coverage;
    uint8_t sample_invert;
    uint8_t color_write[4];  // applied colour-write bytes
    uint8_t depth_write;     // applied depth-write flag
    uint8_t saved_caching;   // the caching flag while drawing to a front buffer
    uint8_t pad[3];
    GLenum polygon_front, polygon_back;
    uint32_t both_fill;
    GLenum cull_face, front_face;
    float offset_factor, offset_units;
    uint32_t offset_reserved;
    uint8_t stipple[128];
    float line_width;
    int32_t line_rounded;
    float line_quantised;
    uint16_t stipple_pattern, stipple_factor;
    float point_size, point_min, point_max, point_fade;
    float point_attenuation[3];
    int32_t sprite_origin;
    float clip_planes[kGlClipPlanes][4];  // eye space
    uint32_t requested, applied;
};

void __glSetViewport(GlContext* ctx, int32_t x, int32_t y, int32_t w, int32_t h);
void __glSetScissor(GlContext* ctx, int32_t x, int32_t y, int32_t w, int32_t h);
void __glComputeWindowClipRect(GlContext* ctx);
float __glQuantizeWidth(float width, float min, float max, float granularity);
// Sets the deferred flag when the requested word differs from the applied one.
void __glUpdateDeferredFlag(GlContext* ctx);
void __glInitRasterState(GlContext* ctx);
const std::vector<GlExecEntry>& __glRasterEntries();
GLAPIENTRY void __glim_BlendFunc(GLenum src, GLenum dst);

// Rows of a drawable stored top-down: this bit of the drawable
// configuration's flags word (never a pixel-format descriptor flag).
constexpr uint32_t kGlDrawableTopDown = 0x80000000u;
constexpr uint32_t kGlDrawableStereo = 0x2;  // the descriptor's stereo flag
