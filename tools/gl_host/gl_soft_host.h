// The software rasterizer over a drawable in memory, for the software
// benchmark and the demonstration's software frame: a bare GL context (the
// clip stage's host) with the software device attached and made current on
// a single-buffered width x height drawable of 8-8-8-8 colour and 24-bit
// depth with 8 stencil bits, GL's default raster state, and draws handed to
// the device's hooks as the back end hands them (processed vertices in the
// context's batch record, validate-before-draw, then the draw).
#pragma once
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_device.h"
#include "OpenGLCore/softrast/sr_validate.h"
#include "tools/gl_host/gl_clip_host.h"

namespace nivra_tools {

// A processed vertex: window position (y from the top), depth 0..1,
// colour A R G B, fog factor.
struct SoftHostVertex {
    float x, y, z = 0.5f;
    uint32_t color = 0xFFFFFFFF;
    float fog = 1.0f;
};

// The batch record of `count` processed vertices of `stride` bytes in
// `words`, each with its packed colour at byte 16 and its clip code.
inline void FillSoftBatch(GlSoftBatch* b, float* words, const uint32_t* codes, uint32_t count, uint32_t stride) {
    *b = {};
    b->valid = 1;
    b->vertex_format = kVtxColor0;
    b->vertices = words;
    b->clip_codes = codes;
    b->vertex_count = count;
    b->stride = stride;
    b->has_color = 1;
    b->color_offset = 16;
}

class SoftHost {
public:
    SoftHost(int width, int height) : width_(width), height_(height) {
        Self() = this;
        GlContext* ctx = clip.ctx;
        ctx->os.calloc = [](GlContext*, size_t n, size_t size) { return std::calloc(n, size); };
        if (!__glAttachSoftwareRasterizer(ctx)) std::abort();
        cfg.width = width, cfg.height = height;
        cfg.red_bits = cfg.green_bits = cfg.blue_bits = cfg.alpha_bits = 8;
        cfg.red_mask = 0xFF0000, cfg.green_mask = 0xFF00, cfg.blue_mask = 0xFF, cfg.alpha_mask = 0xFF000000;
        cfg.red_shift = 16, cfg.green_shift = 8, cfg.alpha_shift = 24;
        cfg.depth_bits = 24, cfg.stencil_bits = 8;
        drawable.config = &cfg;
        drawable.width = width, drawable.height = height;
        drawable.alloc = [](size_t n) { return std::malloc(n); };
        drawable.free = [](void* p) { std::free(p); };
        for (uint32_t s : {0u, 6u}) {
            drawable.slot[s] = GlDrawableBuffer{width, height, 32, 4, 0, nullptr};
            memory[s].assign(size_t(width) * height * 4, 0);
        }
        ctx->hooks.slot[kHookMapBuffer] = &Map;
        ctx->hooks.slot[kHookUnmapBuffer] = &Unmap;
        ctx->draw_drawable = ctx->read_drawable = &drawable;
        ctx->impl.max_texture_units = 4;
        GlRasterState& r = ctx->state.raster;
        for (uint8_t& m : r.color_write) m = 1;
        r.depth_func = GL_LESS;
        r.depth_write = 1;
        r.alpha_func = GL_ALWAYS;
        r.blend_eq_rgb = r.blend_eq_alpha = GL_FUNC_ADD;
        r.blend_src_rgb = r.blend_src_alpha = GL_ONE;
        r.blend_dst_rgb = r.blend_dst_alpha = GL_ZERO;
        r.line_rounded = 1, r.line_width = 1, r.point_size = 1;
        r.polygon_front = r.polygon_back = GL_FILL;
        r.front_face = GL_CCW;
        ctx->state.fog.mode = GL_LINEAR;
        ctx->state.fog.end = 1;
        ctx->state.lighting.shade_model = GL_SMOOTH;
        ctx->state.draw_buffer = ctx->state.read_buffer = GL_FRONT;
        ctx->state.render_mode = GL_RENDER;
        int32_t* c = ctx->xform.clip_rect;
        c[0] = 0, c[1] = 0, c[2] = width, c[3] = height;
        if (!__glSoftMakeCurrent(ctx, 0, 0, 0, 0)) std::abort();
    }
    ~SoftHost() {
        __glSoftFreeBufferRecords(&drawable);
        if (drawable.marker) std::free(drawable.marker);
        clip.ctx->draw_drawable = clip.ctx->read_drawable = nullptr;
        __glSoftDetach(clip.ctx, 0, 0, 0, 0);
        Self() = nullptr;
    }
    SoftHost(const SoftHost&) = delete;
    SoftHost& operator=(const SoftHost&) = delete;

    GlContext* ctx() { return clip.ctx; }
    SoftRasterState* soft() { return SoftState(clip.ctx); }
    // State changed behind the setters: everything is chosen again.
    void Validate() {
        ctx()->soft_dirty.summary = ~0u;
        for (uint32_t& g : ctx()->soft_dirty.group) g = ~0u;
        __glSoftValidate(ctx());
    }
    // One draw of GL primitive `mode` through the device's hooks.
    void Draw(uint32_t mode, const std::vector<SoftHostVertex>& v, bool fog = false) {
        const uint32_t words = fog ? 6 : 5;
        words_.assign(v.size() * words + 1, 0.0f);
        codes_.assign(v.size(), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            float* o = &words_[i * words];
            o[0] = v[i].x, o[1] = v[i].y, o[2] = v[i].z, o[3] = 1.0f;
            std::memcpy(o + 4, &v[i].color, 4);
            if (fog) o[5] = v[i].fog;
        }
        GlSoftBatch& b = ctx()->soft_batch;
        FillSoftBatch(&b, words_.data(), codes_.data(), uint32_t(v.size()), 4 * words);
        b.has_fog = fog;
        b.fog_offset = 20;
        GlDrawDescription& d = clip.Draw();
        d = {};
        d.kind = kDrawImmediate;
        d.vertex_count = uint32_t(v.size());
        d.primitive = mode;
        SoftRasterState* s = soft();
        s->hooks.slot[kSoftHookValidateBeforeDraw](ctx(), mode, 0, 0, 0);
        s->hooks.slot[kHookDrawNotify](ctx(), 0, 0, 0, 0);
    }
    // Pixel (x, y) of the colour buffer, A R G B.
    uint32_t Pixel(int x, int y) const {
        uint32_t p;
        std::memcpy(&p, memory[0].data() + (size_t(y) * width_ + x) * 4, 4);
        return p;
    }
    void Clear(uint32_t color, uint32_t depthStencil = 0x00FFFFFF) {
        for (size_t i = 0; i < memory[0].size(); i += 4) std::memcpy(&memory[0][i], &color, 4);
        for (size_t i = 0; i < memory[6].size(); i += 4) std::memcpy(&memory[6][i], &depthStencil, 4);
    }
    int width() const { return width_; }
    int height() const { return height_; }

    ClipHostContext clip;
    GlDrawableConfig cfg{};
    GlDrawableBuffers drawable{};
    std::vector<uint8_t> memory[kGlDrawableSlots];

private:
    static SoftHost*& Self() {
        static SoftHost* self = nullptr;
        return self;
    }
    static uint64_t Map(GlContext*, uintptr_t buffer, uintptr_t address, uintptr_t pitch, uintptr_t) {
        SoftHost* h = Self();
        const uint32_t slot = uint32_t(reinterpret_cast<const GlDrawableBuffer*>(buffer) - h->drawable.slot);
        *reinterpret_cast<uint8_t**>(address) = h->memory[slot].data();
        *reinterpret_cast<uint32_t*>(pitch) = uint32_t(h->width_) * 4;
        return 1;
    }
    static uint64_t Unmap(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 1; }

    int width_, height_;
    std::vector<float> words_;
    std::vector<uint32_t> codes_;
};

}  // namespace nivra_tools
