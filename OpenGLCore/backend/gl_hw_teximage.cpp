// Texture image transfers of the GL back end. The layer's blit takes a
// client-memory source only as a surface of its own, so images go into a
// level through the level's lock: what is written there is what the chip
// reads. Every row copy is checked against the level's pitch and rows and
// the source's pitch. Copies from the read buffer go through the layer's
// blit, which converts formats and does not mirror.
#include "OpenGLCore/backend/gl_hw_teximage.h"

#include <algorithm>
#include <cstring>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/objects/gl_texformat.h"
#include "OpenGLCore/objects/gl_teximage.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_object.h"
#include "layer/surface/surface_place.h"

namespace {

bool ValidRect(const int32_t r[4]) { return r && r[0] >= 0 && r[1] >= 0 && r[2] > r[0] && r[3] > r[1]; }

// Writes the rectangle's rows from `source` (rows `source_pitch` apart)
// into the level; false when the rectangle or a row leaves the level or
// the source's rows are shorter than the rectangle's.
bool WriteRows(GlHwBackEndState* state, SurfaceObject* level, const int32_t rect[4], const uint8_t* source,
               uint32_t source_pitch, const GlHwTexelLayout& t) {
    if (!level || !source || !ValidRect(rect) || !t.block_w || !t.block_h || !t.block_bytes) return false;
    if (static_cast<uint32_t>(rect[2]) > level->width || static_cast<uint32_t>(rect[3]) > level->height) return false;
    const uint64_t x0 = static_cast<uint32_t>(rect[0]) / t.block_w, y0 = static_cast<uint32_t>(rect[1]) / t.block_h;
    const uint64_t row_bytes = (static_cast<uint64_t>(rect[2] - rect[0]) + t.block_w - 1) / t.block_w * t.block_bytes;
    const uint64_t rows = (static_cast<uint64_t>(rect[3] - rect[1]) + t.block_h - 1) / t.block_h;
    if (source_pitch < row_bytes) return false;
    void* data = nullptr;
    uint32_t pitch = 0;
    if (!__glHwLockSurface(state, level, &data, &pitch)) return false;
    const bool fits = pitch && x0 * t.block_bytes + row_bytes <= pitch && (y0 + rows) * pitch <= __glHwLevelBytes(level, pitch, t.block_h);
    if (fits)
        for (uint64_t y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(data) + (y0 + y) * pitch + x0 * t.block_bytes, source + y * source_pitch,
                        static_cast<size_t>(row_bytes));
    __glHwUnlockSurface(state, level);
    return fits;
}

bool Upload(GlHwBackEndState* state, const int32_t rect[4], const void* source, SurfaceObject* texture,
            uint32_t source_pitch, uint32_t face, uint32_t level, const GlHwTexelLayout& t, uint32_t marker) {
    if (!state || !texture) return false;
    SurfaceObject* s = __glHwFindSubresource(texture, face, level);
    if (!WriteRows(state, s, rect, static_cast<const uint8_t*>(source), source_pitch, t)) return false;
    SetSurfaceParam(s, kGlHwSurfParamUploadMarker, marker);
    return true;
}

GlHwBackEndState* StateOf(GlContext* ctx) { return __glHwState(ctx); }
GlTextureObject* Tex(uintptr_t w) { return reinterpret_cast<GlTextureObject*>(w); }

// A level given anew: its surface level is no longer current (and no longer
// a copy of a render); a level of another size or format than the surface
// was made for gives the surface up, to be placed again.
void LevelGiven(GlContext* ctx, GlTextureObject* t, uint32_t face, uint32_t level) {
    GlHwTexture* r = __glHwTextureRecord(t);
    if (!r || level >= kGlHwMaxLevels || face >= kGlHwFaces) return;
    r->level_mask &= ~(1u << level);
    r->level[face][level].source = 0;
    const GlTextureLevel& l = t->faces[0][0];
    const bool same = l.width == r->hw.width && l.height == r->hw.height && (l.depth ? l.depth : 1) == r->hw.depth &&
                      l.desc && l.desc->id == r->hw.format_index;
    if (r->hw.surface && !same) {
        GlHwBackEndState* s = StateOf(ctx);
        __glHwRemoveResident(ctx, s, r);
        if (s) {
            __glHwFlushCommandBuffer(s->device);
            __glHwFreeSurface(s->device, r->hw.surface, 0, 0);
        }
        r->hw.surface = nullptr;
        r->hw.pool = 0;
        r->level_count = 0;
        r->level_mask = 0;
    }
}

uint64_t ChooseFormat(GlContext*, uintptr_t internal_format, uintptr_t, uintptr_t, uintptr_t) {
    return __glHwChooseTextureFormat(static_cast<GLenum>(internal_format));
}
uint64_t Image1D3D(GlContext* ctx, uintptr_t tex, uintptr_t level, uintptr_t, uintptr_t) {
    LevelGiven(ctx, Tex(tex), 0, static_cast<uint32_t>(level));
    return 1;
}
uint64_t Image2D(GlContext* ctx, uintptr_t tex, uintptr_t face, uintptr_t level, uintptr_t) {
    LevelGiven(ctx, Tex(tex), static_cast<uint32_t>(face), static_cast<uint32_t>(level));
    return 1;
}
// A sub-image of a level the surface holds goes into it at once; other
// levels are uploaded whole when the texture is made resident.
uint64_t SubImage(GlContext* ctx, uintptr_t tex, uintptr_t level, uintptr_t box, uintptr_t) {
    GlTextureObject* t = Tex(tex);
    GlHwTexture* r = __glHwTextureRecord(t);
    const auto* b = reinterpret_cast<const GlSubImageBox*>(box);
    GlHwBackEndState* s = StateOf(ctx);
    if (!r || !b || !s || level >= kGlHwMaxLevels || b->face >= kGlHwFaces || !r->hw.surface) return 1;
    if (!(r->level_mask & (1u << level))) return 1;
    const GlTextureLevel& l = t->faces[b->face][level];
    GlHwTexelLayout layout;
    bool ok = __glHwTexelLayout(l, &layout) && l.memory && b->depth <= 1 && b->z == 0;
    if (ok) {
        const uint32_t pitch = (l.width + layout.block_w - 1) / layout.block_w * layout.block_bytes;
        const uint64_t offset = uint64_t{static_cast<uint32_t>(b->y) / layout.block_h} * pitch +
                                uint64_t{static_cast<uint32_t>(b->x) / layout.block_w} * layout.block_bytes;
        const int32_t rect[4] = {b->x, b->y, b->x + b->width, b->y + b->height};
        ok = b->x >= 0 && b->y >= 0 && offset < static_cast<uint64_t>(std::max(l.bytes, 0)) &&
             __glHwUploadTextureSubImage(s, rect, l.memory + offset, r->hw.surface, pitch, b->face,
                                         static_cast<uint32_t>(level), layout);
    }
    if (!ok) r->level_mask &= ~(1u << level);  // uploaded whole next time
    return 1;
}
// ---- copies from the read buffer ----

// Formats a copied level may take: those whose rows the CPU path can bring
// back into the client image (16-bit rows 15-17, 32-bit rows 18-20).
bool CopyableFormat(const GlTextureLevel& l) { return l.desc && l.desc->id >= 15 && l.desc->id <= 20 && !l.border; }

bool ReadRowsTopDown(const GlContext* ctx, const GlHwBackEndState* s) {
    return !s->targets.framebuffer && !s->emit.fbo_bound && (ctx->config.flags & kGlDrawableTopDown);
}

// The read buffer's rectangle (x, y, w, h in GL window coordinates) into
// the level at (dest_x, dest_y). The texture's row 0 is the rectangle's
// bottom row; a read surface whose rows run from the top holds that row
// last, and the layer's blit does not mirror, so such a copy goes a row at
// a time with the rows taken in reverse. False when the hardware cannot
// copy (nothing is written then).
bool CopyReadRect(GlContext* ctx, GlHwBackEndState* s, GlTextureObject* t, uint32_t face, uint32_t level,
                  int32_t dest_x, int32_t dest_y, int32_t x, int32_t y, int32_t w, int32_t h) {
    GlHwTexture* r = __glHwTextureRecord(t);
    if (!r || face >= r->faces || level >= kGlHwMaxLevels || t->params.generate_mipmap || t->pbuffer_buffer) return false;
    const GlTextureLevel& l = t->faces[face][level];
    if (!CopyableFormat(l)) return false;
    __glHwResolveColorSurface(ctx, s);
    SurfaceObject* source = s->targets.read_surface;
    int32_t src[4], dst[4];
    if (!source || !__glHwClipCopyRect(ctx, s, src, dst, dest_x, dest_y, x, y, w, h)) return false;
    if (dst[0] < 0 || dst[1] < 0 || static_cast<uint32_t>(dst[2]) > l.width || static_cast<uint32_t>(dst[3]) > l.height)
        return false;
    if (!__glHwMakeTextureResident(ctx, s, t, false)) return false;
    const uint32_t bit = 1u << level;
    // The level's other faces keep what the client image holds.
    if (!(r->level_mask & bit))
        for (uint32_t f = 0; f < r->faces; ++f)
            if (f != face && !__glHwUploadClientLevel(s, t, f, level)) return false;
    SurfaceObject* d = __glHwFindSubresource(r->hw.surface, face, level);
    if (!d || static_cast<uint32_t>(dst[2]) > d->width || static_cast<uint32_t>(dst[3]) > d->height) return false;
    // The draws that rendered the read buffer go to the chip first.
    __glHwFlushCommandBuffer(s->device);
    if (!ReadRowsTopDown(ctx, s)) {
        if (!__glHwBlitToTextureLevel(s, dst, src, r->hw.surface, source, face, level)) return false;
    } else {
        for (int32_t i = 0; i < dst[3] - dst[1]; ++i) {
            int32_t from[4] = {src[0], src[3] - 1 - i, src[2], src[3] - i};
            int32_t to[4] = {dst[0], dst[1] + i, dst[2], dst[1] + i + 1};
            if (!__glHwBlitToTextureLevel(s, to, from, r->hw.surface, source, face, level)) {
                r->level_mask &= ~bit;  // partly written: uploaded whole next time
                return false;
            }
        }
    }
    r->level_mask |= bit;
    r->level[face][level].source = 0;
    return true;
}

// glCopyTexImage: the level is new (as a glTexImage gives it); the copy is
// done in hardware when it can be, else the core reads it into the client
// image and the level is uploaded from there.
uint64_t CopyImage(GlContext* ctx, GlTextureObject* t, uint32_t face, uint32_t level, const int32_t* at) {
    GlHwBackEndState* s = StateOf(ctx);
    GlHwTexture* r = __glHwTextureRecord(t);
    if (!s || !r || !at) return 0;
    // The other faces of a cube level the chip alone holds go back into
    // their client images before the level is dropped.
    if (r->faces > 1) __glHwSetupTexturePixelPath(ctx, s, t);
    LevelGiven(ctx, t, face, level);
    const GlTextureLevel& l = t->faces[face][level];
    return CopyReadRect(ctx, s, t, face, level, 0, 0, at[0], at[1], static_cast<int32_t>(l.width),
                        static_cast<int32_t>(l.height))
               ? 1
               : 0;
}
uint64_t CopyImage1D(GlContext* ctx, uintptr_t tex, uintptr_t level, uintptr_t at, uintptr_t) {
    return CopyImage(ctx, Tex(tex), 0, static_cast<uint32_t>(level), reinterpret_cast<const int32_t*>(at));
}
uint64_t CopyImage2D(GlContext* ctx, uintptr_t tex, uintptr_t face, uintptr_t level, uintptr_t at) {
    return CopyImage(ctx, Tex(tex), static_cast<uint32_t>(face), static_cast<uint32_t>(level),
                     reinterpret_cast<const int32_t*>(at));
}
// glCopyTexSubImage1D/2D into a level; when the hardware cannot copy, the
// level's current texels come back into the client image for the core's
// read and the level is uploaded again.
uint64_t CopySubImage(GlContext* ctx, uintptr_t tex, uintptr_t level, uintptr_t box, uintptr_t at) {
    GlTextureObject* t = Tex(tex);
    GlHwBackEndState* s = StateOf(ctx);
    GlHwTexture* r = __glHwTextureRecord(t);
    const auto* b = reinterpret_cast<const GlSubImageBox*>(box);
    const auto* xy = reinterpret_cast<const int32_t*>(at);
    if (!s || !r || !b || !xy || level >= kGlHwMaxLevels) return 0;
    const uint32_t lv = static_cast<uint32_t>(level);
    if (b->z == 0 && CopyReadRect(ctx, s, t, b->face, lv, b->x, b->y, xy[0], xy[1], b->width, b->height)) return 1;
    __glHwSetupTexturePixelPath(ctx, s, t);
    r->level_mask &= ~(1u << lv);
    return 0;
}

uint64_t PrepareLevelUpdate(GlContext* ctx, uintptr_t tex, uintptr_t, uintptr_t, uintptr_t) {
    __glHwSetupTexturePixelPath(ctx, StateOf(ctx), Tex(tex));
    return 1;
}

}  // namespace

uint64_t __glHwLevelBytes(const SurfaceObject* s, uint32_t pitch, uint32_t block_h) {
    if (!s) return 0;
    if (s->size_bytes) return s->size_bytes;
    // Faces of a cube map carry no size of their own: their rows do.
    const uint32_t rows = std::max(s->aligned_height, s->height);
    return uint64_t{pitch} * ((rows + std::max(block_h, 1u) - 1) / std::max(block_h, 1u));
}

bool __glHwTexelLayout(const GlTextureLevel& l, GlHwTexelLayout* out) {
    if (!l.desc || l.border || !out) return false;
    if (l.compressed || l.desc->compressed) {
        if (l.desc->bits != 64 && l.desc->bits != 128) return false;
        *out = {4, 4, l.desc->bits / 8};
        return true;
    }
    if (!l.desc->element_bytes) return false;
    *out = {1, 1, l.desc->element_bytes};
    return true;
}

bool __glHwUploadTextureImage(GlHwBackEndState* state, const int32_t rect[4], const void* source,
                              SurfaceObject* texture, uint32_t source_pitch, uint32_t face, uint32_t level,
                              const GlHwTexelLayout& layout) {
    return Upload(state, rect, source, texture, source_pitch, face, level, layout, 1);
}

bool __glHwUploadTextureSubImage(GlHwBackEndState* state, const int32_t rect[4], const void* source,
                                 SurfaceObject* texture, uint32_t source_pitch, uint32_t face, uint32_t level,
                                 const GlHwTexelLayout& layout) {
    return Upload(state, rect, source, texture, source_pitch, face, level, layout, 0);
}

bool __glHwUploadClientLevel(GlHwBackEndState* state, GlTextureObject* t, uint32_t face, uint32_t level) {
    GlHwTexture* r = __glHwTextureRecord(t);
    if (!state || !r || !r->hw.surface || face >= kGlHwFaces || level >= kGlHwMaxLevels || !t->faces[face]) return false;
    const GlTextureLevel& l = t->faces[face][level];
    GlHwTexelLayout layout;
    if (!l.memory || !l.width || !l.height || !__glHwTexelLayout(l, &layout)) return false;
    const uint32_t pitch = (l.width + layout.block_w - 1) / layout.block_w * layout.block_bytes;
    const uint32_t rows = (l.height * (l.depth ? l.depth : 1) + layout.block_h - 1) / layout.block_h;
    if (uint64_t{pitch} * rows > static_cast<uint64_t>(std::max(l.bytes, 0))) return false;
    const int32_t rect[4] = {0, 0, static_cast<int32_t>(l.width), static_cast<int32_t>(l.height)};
    return __glHwUploadTextureImage(state, rect, l.memory, r->hw.surface, pitch, face, level, layout);
}

bool __glHwCopyIntoTextureLevel(GlHwBackEndState* state, SurfaceObject* texture, uint32_t face, uint32_t level) {
    SurfaceObject* s = __glHwFindSubresource(texture, face, level);
    if (!state || !s) return false;
    // The level's linked source: its CPU copy and that copy's size.
    const void* linked = GetSurfacePointer(s, kGlHwSurfPointerLinked);
    const uint32_t size = GetSurfaceParam(s, kGlHwSurfParamLinkedSize);
    if (!linked || !size) return false;
    void* data = nullptr;
    uint32_t pitch = 0;
    if (!__glHwLockSurface(state, s, &data, &pitch)) return false;
    std::memcpy(data, linked, static_cast<size_t>(std::min<uint64_t>(size, __glHwLevelBytes(s, pitch, 1))));
    return __glHwUnlockSurface(state, s);
}

bool __glHwBlitToTextureLevel(GlHwBackEndState* state, int32_t dest_rect[4], int32_t source_rect[4],
                              SurfaceObject* texture, SurfaceObject* source, uint32_t face, uint32_t level) {
    SurfaceObject* d = __glHwFindSubresource(texture, face, level);
    if (!state || !d || !source) return false;
    if (__glHwBlitSurface(state, dest_rect, source_rect, d, source) != 0) return false;
    SetSurfaceParam(texture, kGlHwSurfParamUploadMarker, 0);
    return true;
}

bool __glHwClipCopyRect(GlContext* ctx, const GlHwBackEndState* state, int32_t src[4], int32_t dst[4], int32_t dest_x,
                        int32_t dest_y, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!ctx || !src || !dst || width <= 0 || height <= 0) return false;
    const GlHwFramebuffer* fbo = state ? state->targets.framebuffer : nullptr;
    const int64_t W = fbo ? int64_t{fbo->width} : ctx->config.width, H = fbo ? int64_t{fbo->height} : ctx->config.height;
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, W), bottom = std::min<int64_t>(int64_t{y} + height, H);
    if (right - left < 1 || bottom - top < 1) return false;
    const bool flipped = state ? ReadRowsTopDown(ctx, state) : (ctx->config.flags & kGlDrawableTopDown) != 0;
    src[0] = static_cast<int32_t>(left);
    src[2] = static_cast<int32_t>(right);
    src[1] = static_cast<int32_t>(flipped ? H - bottom : top);
    src[3] = static_cast<int32_t>(flipped ? H - top : bottom);
    dst[0] = static_cast<int32_t>(dest_x + (left - x));
    dst[1] = static_cast<int32_t>(dest_y + (top - y));
    dst[2] = static_cast<int32_t>(dst[0] + (right - left));
    dst[3] = static_cast<int32_t>(dst[1] + (bottom - top));
    return true;
}

bool __glHwSetupTexturePixelPath(GlContext* ctx, GlHwBackEndState* state, GlTextureObject* t) {
    GlHwTexture* r = __glHwTextureRecord(t);
    if (!ctx || !state || !r || !r->hw.surface) return true;  // nothing held by the chip
    for (uint32_t l = 0; l < r->level_count && l < kGlHwMaxLevels; ++l) {
        if (!(r->level_mask & (1u << l)) || (t->level_mask & (1u << l))) continue;
        for (uint32_t f = 0; f < r->faces; ++f) {
            const GlTextureLevel& img = t->faces[f][l];
            // 16-bit rows 15-17 and 32-bit rows 18-20 only.
            const uint32_t index = img.desc ? img.desc->id : 0;
            const uint32_t bytes = index >= 15 && index <= 17 ? 2 : index >= 18 && index <= 20 ? 4 : 0;
            SurfaceObject* s = __glHwFindSubresource(r->hw.surface, f, l);
            if (!bytes || !s || !img.memory) return false;
            const uint64_t row = uint64_t{img.width} * bytes;
            const uint32_t rows = img.height;
            if (row * rows > static_cast<uint64_t>(std::max(img.bytes, 0))) return false;
            if (ctx->os.enter_lock) ctx->os.enter_lock();
            SetSurfaceParam(s, kGlHwSurfParamOwner, state->owners[0]);
            void* data = nullptr;
            uint32_t pitch = 0;
            bool ok = __glHwLockSurface(state, s, &data, &pitch);
            if (ok) {
                ok = pitch >= row && rows <= s->height && uint64_t{pitch} * rows <= __glHwLevelBytes(s, pitch, 1);
                for (uint32_t y = 0; ok && y < rows; ++y)
                    std::memcpy(img.memory + y * row, static_cast<uint8_t*>(data) + uint64_t{y} * pitch, row);
                __glHwUnlockSurface(state, s);
            }
            SetSurfaceParam(s, kGlHwSurfParamOwner, 0);
            if (ctx->os.leave_lock) ctx->os.leave_lock();
            if (!ok) return false;
        }
        t->level_mask |= 1u << l;
    }
    return true;
}

uint32_t __glHwChooseTextureFormat(GLenum f) {
    switch (f) {
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: return 24;
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: return 25;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: return 26;
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return 27;
    case GL_R3_G3_B2:
    case GL_RGB4:
    case GL_RGB5: return 15;
    case GL_RGBA2:
    case GL_RGBA4: return 16;
    case GL_RGB5_A1: return 17;
    case GL_RGB10_A2: return 20;
    default: break;
    }
    switch (__glBaseInternalFormat(f)) {
    case GL_ALPHA: return 0;
    case GL_LUMINANCE: return 4;
    case GL_INTENSITY: return 8;
    case GL_LUMINANCE_ALPHA: return 13;
    case GL_RGB: return 19;
    case GL_DEPTH_COMPONENT: return 21;
    default: return 18;
    }
}

void __glHwInstallTexImageHooks(GlContext* ctx) {
    GlHook* h = ctx->hooks.slot;
    h[kHookChooseTexFormat] = &ChooseFormat;
    h[kHookTexImage1D] = &Image1D3D;
    h[kHookTexImage2D] = &Image2D;
    h[kHookTexImage3D] = &Image1D3D;
    h[kHookTexSubImage1D] = &SubImage;
    h[kHookTexSubImage2D] = &SubImage;
    h[kHookTexSubImage3D] = &SubImage;
    h[kHookPrepareLevelUpdate] = &PrepareLevelUpdate;
    h[kHookCopyTexImage1D] = &CopyImage1D;
    h[kHookCopyTexImage2D] = &CopyImage2D;
    h[kHookCopyTexSubImage1D] = &CopySubImage;
    h[kHookCopyTexSubImage2D] = &CopySubImage;
}
