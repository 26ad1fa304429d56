// Pbuffer images: a pbuffer's colour buffer stored as the levels of the
// texture bound to the pbuffer's target, released by the WGL call, by a
// new image given to the texture or by the texture's delete.
#include "OpenGLCore/objects/gl_tex_pbuffer.h"

#include <algorithm>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/objects/gl_namespace.h"
#include "OpenGLCore/objects/gl_teximage.h"

namespace {

uintptr_t W(const void* p) { return reinterpret_cast<uintptr_t>(p); }
uint64_t Hook(GlContext* ctx, uint32_t slot, uintptr_t a, uintptr_t b = 0, uintptr_t c = 0, uintptr_t d = 0) {
    return ctx->hooks.slot[slot](ctx, a, b, c, d);
}

// Maps a GL target to its index in the per-unit binding and default arrays; -1 marks a target that
// can't take a pbuffer image.
int TargetIndex(GLenum target) {
    if (target == GL_TEXTURE_1D) return kGlTexTarget1D;
    if (target == GL_TEXTURE_2D) return kGlTexTarget2D;
    if (target == GL_TEXTURE_CUBE_MAP) return kGlTexTargetCube;
    return -1;
}

bool ColourBuffer(int buffer) { return buffer == static_cast<int>(GL_FRONT_LEFT) || buffer == static_cast<int>(GL_BACK_LEFT); }

// The pending work of the calling thread's context uses the texture as it
// is; another thread's context (a release by the context that bound) is
// not flushed from here.
void FlushIfCurrent(GlContext* ctx) {
    if (__glGetCurrentContext() == ctx) __glFlushPendingWork(ctx);
}

uint32_t FaceCount(const GlTextureObject* tex) { return tex->target == kGlTexTargetCube ? 6 : 1; }

}  // namespace

// Halves the larger side until it reaches 1: 256 by 64 gives 9 levels. A size of 0 still counts as
// one level.
uint32_t __glHwCountMipLevels(uint32_t width, uint32_t height) {
    uint32_t size = std::max(width, height), levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// Stores level records for the pbuffer in the texture bound to the active unit, then links texture
// and buffer record to each other. False means no image was bound.
bool __glBindTexImage(GlContext* ctx, const GlPbufferImage* image) {
    const int t = TargetIndex(image->target);
    if (t < 0 || !ColourBuffer(image->buffer) || !image->record) return false;
    // A buffer is the image of one texture at a time.
    if (image->record->context) return false;
    // Level 0 must fit the level array like any specified image.
    const uint32_t largest = 1u << (kGlTextureLevels - 1);
    if (image->width == 0 || image->height == 0 || image->width > largest || image->height > largest) return false;
    FlushIfCurrent(ctx);
    GlTexUnitBinding& slot = ctx->tex->unit[__glActiveTextureUnit(ctx)].bound[t];
    GlTextureObject* tex = slot.object;
    if (!tex) return false;
    // The old image must go before `pbuffer_levels` is set below, because the detach uses the old
    // count to clear levels and then zeroes it.
    if (tex->pbuffer_buffer) __glReleaseBoundTexImage(ctx, tex);
    // Without mipmaps only level 0 is stored; otherwise the chain is capped at the size of the
    // level array.
    const uint32_t levels =
        std::min(image->mipmap ? __glHwCountMipLevels(image->width, image->height) : 1u, kGlTextureLevels);
    tex->pbuffer_levels = levels;
    const bool one_d = t == static_cast<int>(kGlTexTarget1D);
    for (uint32_t f = 0; f < FaceCount(tex); ++f) {
        GlChooseFormatArgs args{f, GL_UNSIGNED_BYTE, 0};
        // The format is chosen once per face, and all levels of that face share the result.
        const auto row = static_cast<uint32_t>(
            Hook(ctx, kHookChooseTexFormat, image->internal_format, image->internal_format, W(tex), W(&args)));
        for (uint32_t l = 0; l < levels; ++l) {
            // Each side halves per level and stops at 1: 8 by 2 gives 8x2, 4x1, 2x1, 1x1. A 1D
            // texture has height 1 throughout.
            const uint32_t w = std::max(image->width >> l, 1u), h = one_d ? 1 : std::max(image->height >> l, 1u);
            if (!__glStoreTexLevel(ctx, tex, f, l, row, image->internal_format, w, h, 1, 0, false)) {
                // Nothing of a half-made image stays.
                for (uint32_t cf = 0; cf <= f; ++cf)
                    for (uint32_t cl = 0; cl < levels; ++cl) __glClearTexLevel(ctx, &tex->faces[cf][cl]);
                tex->pbuffer_levels = 0;
                // The cached completeness answer was worked out from the old levels, so it is
                // dropped and must be found again.
                tex->flags &= ~(kGlTexCompleteKnown | kGlTexComplete);
                return false;
            }
        }
    }
    Hook(ctx, kHookBindPbufferImage, W(image->pbuffer), static_cast<uintptr_t>(image->buffer), W(tex));
    tex->pbuffer_buffer = image->record;
    tex->pbuffer_drawable = image->drawable;
    // A non-null `context` is what marks the buffer as bound; the check at the top of this
    // function and __glReleaseTexImage both rely on it.
    image->record->context = ctx;
    image->record->name = tex->name;
    image->record->texture = tex;
    image->record->textures = ctx->ns.textures;
    // The requested face is clamped to the last one the texture has, which is 0 for anything but a
    // cube map.
    if (tex->params.generate_mipmap && image->mipmap && levels > 1)
        __glGenerateMipLevels(ctx, tex, std::min<uint32_t>(image->face, FaceCount(tex) - 1), 0);
    tex->flags &= ~(kGlTexCompleteKnown | kGlTexComplete);
    __glMarkTextureUnit(ctx, __glActiveTextureUnit(ctx), 2, 0);
    ++tex->change_counter;
    return true;
}

// Returns false if the buffer isn't bound. Otherwise the record is cleared, even when its texture
// can no longer be found.
bool __glReleaseTexImage(GlContext* ctx, const GlPbufferImage* image) {
    if (!ColourBuffer(image->buffer) || !image->record || !image->record->context) return false;
    const uint32_t name = image->record->name;
    GlTextureObject* tex = nullptr;
    if (name) {
        tex = static_cast<GlTextureObject*>(__glLookupName(ctx, static_cast<GlNamespace*>(ctx->ns.textures), name));
    } else {
        // Name 0 is the default texture, which is not looked up in the namespace, so it is picked
        // by target.
        const int t = TargetIndex(image->target);
        if (t >= 0) tex = ctx->tex->defaults[t];
    }
    FlushIfCurrent(ctx);
    GlTexImageBuffer* record = image->record;
    *record = {};
    // A name deleted and made again since the bind names another texture.
    if (tex && tex->pbuffer_buffer == record) __glDetachTexImage(ctx, tex);
    return true;
}

// Takes the image off the texture but leaves the buffer record alone; callers clear that
// themselves, before this call.
void __glDetachTexImage(GlContext* ctx, GlTextureObject* tex) {
    Hook(ctx, kHookReleasePbufferImage, W(tex));
    // The count is read here because it is zeroed further down, and it limits the clearing to the
    // levels the bind stored.
    const uint32_t levels = std::min(tex->pbuffer_levels, kGlTextureLevels);
    for (uint32_t f = 0; f < FaceCount(tex); ++f)
        for (uint32_t l = 0; l < levels; ++l) __glClearTexLevel(ctx, &tex->faces[f][l]);
    __glComputeMipRange(tex);
    tex->pbuffer_buffer = nullptr;
    tex->pbuffer_drawable = nullptr;
    tex->pbuffer_levels = 0;
    tex->flags &= ~(kGlTexCompleteKnown | kGlTexComplete);
    // Every unit of this context that has the texture bound is marked, not just the active one,
    // since its levels are now gone.
    for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
        const GlTexUnitBinding& b = ctx->tex->unit[u].bound[tex->target];
        if (b.object && b.name == tex->name) __glMarkTextureUnit(ctx, u, 2, 0);
    }
}

// Starts from the texture, where __glReleaseTexImage starts from the buffer. The record is cleared
// through `pbuffer_buffer` first, because the detach sets that pointer to null.
void __glReleaseBoundTexImage(GlContext* ctx, GlTextureObject* tex) {
    if (!tex->pbuffer_buffer) return;
    *tex->pbuffer_buffer = {};
    __glDetachTexImage(ctx, tex);
}

// Cuts the link from the record's side without a context: no hook is called and the texture's
// level records stay as they are. The pointer check spares a texture that has since taken another
// buffer.
void __glForgetTexImage(GlTexImageBuffer* record) {
    GlTextureObject* tex = record->texture;
    if (tex && tex->pbuffer_buffer == record) {
        tex->pbuffer_buffer = nullptr;
        tex->pbuffer_drawable = nullptr;
        tex->pbuffer_levels = 0;
    }
    *record = {};
}
