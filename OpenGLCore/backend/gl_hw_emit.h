// The hardware state emitters of the GL back end: each turns one group of
// changed GL state into the layer's 3D state (the Direct3D render-state
// copies and the generation-4 API values the layer's handlers read) and
// marks the layer's dirty-state ids, so that the layer's state flush writes
// the register words. Nothing reaches the command stream here. The code
// mappers give the Direct3D 9 values of compare functions, stencil
// operations, blend factors and operations, fog modes and fill modes.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"

struct GlContext;
struct Hw3DContext;
struct GlHwBackEndState;

// ---- code mappers (0 for an enum without a code) ----

uint32_t __glHwCompareFunc(GLenum func);      // GL_NEVER 1 .. GL_ALWAYS 8
uint32_t __glHwStencilOp(GLenum op);          // GL_KEEP 1 .. GL_DECR_WRAP 8
uint32_t __glHwBlendFactor(GLenum factor);    // GL_ZERO 1 .. GL_ONE_MINUS_CONSTANT_ALPHA 19
uint32_t __glHwBlendEquation(GLenum mode);    // GL_FUNC_ADD 1 .. GL_MAX 5
uint32_t __glHwFogMode(GLenum mode);          // GL_EXP 1, GL_EXP2 2, GL_LINEAR 3
uint32_t __glHwPolygonMode(GLenum mode);      // GL_POINT 1, GL_LINE 2, GL_FILL 3
uint32_t __glHwFrontFace(GLenum mode);        // GL_CW 1, GL_CCW 2
uint32_t __glHwCullFace(GLenum mode);         // GL_FRONT 1, GL_BACK 2, anything else 3
uint32_t __glHwShadeMode(GLenum mode);        // GL_FLAT 1, GL_SMOOTH 2

// ---- the GL core's change bits each emitter reads ----

// Raster word (group word 1).
constexpr uint32_t kGlHwRasterViewport = 0x1, kGlHwRasterDepthRange = 0x2, kGlHwRasterAlphaFunc = 0x4,
                   kGlHwRasterAlphaEnable = 0x8, kGlHwRasterBlendColor = 0x10, kGlHwRasterBlendFunc = 0x20,
                   kGlHwRasterBlendEquation = 0x40, kGlHwRasterBlendEnable = 0x80, kGlHwRasterColorMask = 0x800,
                   kGlHwRasterDither = 0x1000, kGlHwRasterDepthFunc = 0x2000, kGlHwRasterDepthMask = 0x4000,
                   kGlHwRasterDepthTest = 0x8000, kGlHwRasterStencilFront = 0x60000,
                   kGlHwRasterStencilBack = 0x180000, kGlHwRasterStencilFrontMask = 0x200000,
                   kGlHwRasterStencilBackMask = 0x400000, kGlHwRasterStencilTest = 0x800000,
                   kGlHwRasterScissorBox = 0x2000000, kGlHwRasterScissorTest = 0x4000000,
                   kGlHwRasterDepthBounds = 0x10000000, kGlHwRasterDepthBoundsTest = 0x20000000;
// Primitive word (group word 2).
constexpr uint32_t kGlHwPrimFogColor = 0x1, kGlHwPrimFogParams = 0x1C, kGlHwPrimFogModes = 0xE0,
                   kGlHwPrimFrontFace = 0x100, kGlHwPrimCullFace = 0x200, kGlHwPrimCullEnable = 0x400,
                   kGlHwPrimPolygonMode = 0x800, kGlHwPrimOffset = 0x1000, kGlHwPrimOffsetEnables = 0xE000,
                   kGlHwPrimPolygonSmooth = 0x10000, kGlHwPrimPolygonStipple = 0x20000,
                   kGlHwPrimPolygonStippleEnable = 0x40000, kGlHwPrimLineWidth = 0x80000,
                   kGlHwPrimLineSmooth = 0x100000, kGlHwPrimLineStipple = 0x600000, kGlHwPrimPointSize = 0x800000,
                   kGlHwPrimPointSmooth = 0x1000000, kGlHwPrimPointRange = 0x6000000,
                   kGlHwPrimPointAttenuation = 0x10000000;
// The primitive-word bits of the two point and line emitters (the core
// marks point size 0x800000, its range 0x6000000, the distance attenuation
// 0x10000000, point smooth 0x1000000 and line smooth 0x100000).
constexpr uint32_t kGlHwPointLineBits = kGlHwPrimLineStipple | kGlHwPrimPointSize | kGlHwPrimPointSmooth |
                                        kGlHwPrimPointRange | kGlHwPrimPointAttenuation;
constexpr uint32_t kGlHwLineSmoothBits = kGlHwPrimLineSmooth | kGlHwPrimLineWidth;
// Clip-plane word (group word 6): bit i plane i changed, bit 16 + i its enable.
constexpr uint32_t kGlHwClipPlaneBits = 0x7FFF, kGlHwClipEnableBits = 0x7FFF0000;

// ---- the fixed-function vertex-program key updaters ----

// The fixed-function vertex program's parts the emitters update; empty
// until the vertex-program generator installs its own.
struct GlHwFfKeyHooks {
    void (*fog_constants)(GlContext* ctx, GlHwBackEndState* state);
    void (*fog_key)(GlContext* ctx, GlHwBackEndState* state);
    void (*cull_key)(GlContext* ctx, GlHwBackEndState* state);
    void (*line_key)(GlContext* ctx, GlHwBackEndState* state, uint32_t dirty);
    // True while the generated programs compute fog themselves (the chip's
    // fog off).
    bool (*fog_override)(const GlHwBackEndState* state);
};
void __glHwSetFfKeyHooks(const GlHwFfKeyHooks* hooks);  // null: the empty ones
const GlHwFfKeyHooks& __glHwFfKeyHooks();

// ---- the emitters ----

// Every emitter: the context, the layer's 3D state, the back-end state and
// the change word of its GL group (it reads only its own bits).
using GlHwEmitter = void (*)(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitDepthState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitStencilState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitAlphaTest(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitBlendState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitColorMask(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitViewport(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitScissor(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitFogState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitDitherEnable(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitDepthRangeFromProjection(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitClipPlaneTransform(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitCullState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitPolygonMode(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitPolygonOffset(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitPolygonStipple(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitPointLineState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitLineSmooth(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitUserClipPlanes(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitShadeModel(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);
void __glHwEmitInitialState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, uint32_t dirty);

// ---- texture units ----

struct GlTextureObject;
struct GlFfSamplerOptions;
// The sampler values of unit `unit` that the unit flags and parameter bits
// drive, from the texture's parameters, written into the layer's per-unit
// sampler state and marked (the depth-texture values, which the layer has
// no state for, stay in the back end's record). Nothing without a texture.
void __glHwEmitTextureSampler(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, const GlTextureObject* texture,
                              uint32_t unit_flags, uint32_t bits, uint32_t unit, const GlFfSamplerOptions* options);
// The texture's surface (none without a texture or before it is resident)
// as the unit's sampler texture.
void __glHwEmitTextureSurface(GlContext* ctx, const GlTextureObject* texture, Hw3DContext* hw, uint32_t unit);

// The layer 3D context of a back-end state's device, or null.
Hw3DContext* __glHwContext3D(const GlHwBackEndState* state);
// The 4x4 inverse of a column-major matrix in double precision; false (and
// `out` untouched) when the matrix is singular or not finite.
bool __glHwInvertMatrix(const double in[16], double out[16]);
