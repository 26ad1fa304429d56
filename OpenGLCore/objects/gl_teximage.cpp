// Texture images: glTexImage*, glTexSubImage*, glCompressedTexImage*,
// glCompressedTexSubImage*, glGetCompressedTexImage, the level store,
// proxies and mipmap generation.
#include "OpenGLCore/objects/gl_teximage.h"

#include <algorithm>
#include <cstring>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_tex_pbuffer.h"
#include "OpenGLCore/objects/gl_texformat.h"

using namespace globj;

namespace {

// Carries the texture image calls from entry point to stored level. Thin entry points pass their
// arguments to shared workers, which resolve the target to a texture and face, check the
// arguments, and then fill the level's memory through the pixel path, a block copy or a read-back,
// or let the back end copy. Calls that give a whole image first go through __glStoreTexLevel,
// which sets the level's layout and size, while sub-image calls write into what is already there.
// Hooks tell the back end about the change, and a change to the base level regenerates the levels
// after it when the texture asks for that. The level_mask bits are set for levels given by the
// client or read back here, and cleared for levels copied in hardware or stored by mipmap
// generation.
constexpr GLenum kStencilIndex = 0x1901, kColorIndex = 0x1900;
constexpr GLenum kDepth16 = 0x81A5, kDepth32 = 0x81A7;
constexpr GLenum kDxt1Rgb = 0x83F0, kDxt5 = 0x83F3, kCompressedAlpha = 0x84E9, kCompressedRgba = 0x84EE;
constexpr GLenum kCompressedRgb = 0x84ED, kCompressedLuminance = 0x84EA, kCompressedLuminanceAlpha = 0x84EB;
constexpr GLenum kCompressedIntensity = 0x84EC;

// The slot is called without a null test, so it must hold a function even when the back end has
// nothing to do; ChooseRow recognises such a slot by __glHwNoOp. What the result means differs
// from hook to hook.
uint64_t Hook(GlContext* ctx, uint32_t slot, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0, uintptr_t d = 0) {
    return ctx->hooks.slot[slot](ctx, a, b, c, d);
}
template <class T>
uintptr_t W(T v) {
    // The C-style cast lets one helper take both pointers and integers, which static_cast or
    // reinterpret_cast alone would not.
    return (uintptr_t)(v);
}

// What a target names: the texture target index, the face, and whether it
// is a proxy; t -1 when the entry does not take it.
struct Resolved {
    int t = -1;
    uint32_t face = 0;
    bool proxy = false;
};
// The values are bits that callers combine, for example k2DSet | kProxies for glTexImage2D.
enum TargetSet : uint32_t { k1DSet = 1, k2DSet = 2, k3DSet = 4, kProxies = 8, kFacesOnly = 16 };
Resolved Resolve(GLenum target, uint32_t set) {
    Resolved r;
    // Sub-image, copy and read-back callers leave kProxies out, so a proxy target keeps t at -1
    // there and ends in GL_INVALID_ENUM.
    const bool proxies = set & kProxies;
    if (set & k1DSet) {
        if (target == kTexture1D) r.t = kGlTexTarget1D;
        if (proxies && target == kProxy1D) r.t = kGlTexTarget1D, r.proxy = true;
    }
    if (set & k2DSet) {
        if (target == kTexture2D) r.t = kGlTexTarget2D;
        if (target == kTextureRectangle) r.t = kGlTexTargetRect;
        // The six face targets are consecutive, so the distance from the first is the face index:
        // the third face target gives face 2. Other targets keep face 0, the proxy cube included.
        if (target >= kCubeFaceFirst && target <= kCubeFaceLast) r.t = kGlTexTargetCube, r.face = target - kCubeFaceFirst;
        if (proxies && target == kProxy2D) r.t = kGlTexTarget2D, r.proxy = true;
        if (proxies && target == kProxyRect) r.t = kGlTexTargetRect, r.proxy = true;
        if (proxies && target == kProxyCube) r.t = kGlTexTargetCube, r.proxy = true;
    }
    if (set & k3DSet) {
        if (target == kTexture3D) r.t = kGlTexTarget3D;
        if (proxies && target == kProxy3D) r.t = kGlTexTarget3D, r.proxy = true;
    }
    return r;
}

GlTextureObject* TextureOf(GlContext* ctx, const Resolved& r) {
    // Proxy textures belong to the context and not to a unit, so the active unit matters only for
    // real targets.
    return r.proxy ? ctx->tex->proxies[r.t] : ctx->tex->unit[__glActiveTextureUnit(ctx)].bound[r.t].object;
}

// The context of an image call after Begin/End, the flush and the target
// (resolved into `r`); null after the error.
GlContext* ResolvedContext(GLenum target, uint32_t set, Resolved* r) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return nullptr;
    // The flush comes before the target is looked at, so a call refused for its target has still
    // flushed.
    __glFlushPendingWork(ctx);
    *r = Resolve(target, set);
    if (r->t < 0) {
        __glSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    return ctx;
}

// The sized depth formats are consecutive, so the range also takes in the 24-bit one between the
// two constants.
bool IsDepthFormat(GLenum f) { return f == kDepthComponent || (f >= kDepth16 && f <= kDepth32); }
bool IsDxt(GLenum f) { return f >= kDxt1Rgb && f <= kDxt5; }
// Support is all or nothing: a back end that reports fewer than four compressed formats gets none
// of the four DXT formats.
bool DxtSupported(GlContext* ctx) { return Hook(ctx, kHookCompressedFormats, 0) >= 4; }

bool CheckFormatType(GlContext* ctx, GLenum format, GLenum type) {
    // The callers return at once on false and set no error themselves, so raising the GL error is
    // left to the module.
    return __glModules().check_pixel_format_type(ctx, format, type) != 0;
}

// Converts a client image into the region of a level through the pixel
// path (the level's stored layout from its descriptor row).
void Upload(GlContext* ctx, GlTextureLevel* l, uint32_t dims, GLenum format, GLenum type, const void* pixels,
            uint32_t x, uint32_t y, uint32_t z, uint32_t w, uint32_t h, uint32_t d) {
    // A level that was never given an image has no memory; the upload is then skipped without an
    // error.
    if (!l->memory) return;
    // The leading 0 makes the transfer write into the level, while GetTexImage passes 1 to read
    // from it. The region counts from the corner of the stored image, border included, so callers
    // must have added the border to client offsets.
    GlTexImageTransfer t{0, format, type, pixels, l->memory, l->width, l->height, l->desc->format, l->desc->type,
                         dims, x, y, z, w, h, d};
    __glModules().tex_image_transfer(ctx, &t);
}

// Rounds down: 5 gives 2. Both 0 and 1 give 0.
uint32_t FloorLog2(uint32_t v) {
    uint32_t r = 0;
    while (v > 1) v >>= 1, ++r;
    return r;
}

// The checks of glTexImage*: sizes include the border.
bool CheckTexImageArgs(GlContext* ctx, GLenum target, GLint level, GLenum ifmt, GLsizei w, GLsizei h, GLsizei d,
                       GLint border, GLenum format, GLenum type) {
    // The order of the checks decides which error is reported when several arguments are bad. A
    // false result does not imply an error, because an empty image is refused silently further
    // down.
    if (!ctx->tex->image_flag || format == kStencilIndex || format == kColorIndex) {
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    if (!CheckFormatType(ctx, format, type)) return false;
    if ((border != 0 && border != 1) || level < 0 || level > static_cast<GLint>(kGlTextureLevels) - 1) {
        __glSetError(GL_INVALID_VALUE);
        return false;
    }
    // Each level allows half the size of the one before it. If kGlTextureLevels were 12, level 0
    // would allow 2048 texels a side and level 3 would allow 256. The level must have been checked
    // first, as it sets the shift count.
    const int64_t max = int64_t{1} << (kGlTextureLevels - 1 - static_cast<uint32_t>(level));
    // Sizes are compared without the border, so a width of 66 with border 1 counts as 64. The
    // 64-bit arithmetic keeps a very negative size from wrapping to a positive one. Callers with
    // fewer dimensions pass values that come out as 1 here.
    int64_t inner[3] = {int64_t{w} - 2 * border, int64_t{h} - 2 * border, int64_t{d} - 2 * border};
    for (int64_t s : inner) {
        if (s < 0 || s > max) {
            __glSetError(GL_INVALID_VALUE);
            return false;
        }
    }
    // An empty image ends the call without an error. On a real target the level stays as it was,
    // while TexImage clears the level of a proxy.
    if (inner[0] * inner[1] * inner[2] == 0) return false;
    // Cube faces and 3D targets are absent, so a depth internal format on them is refused with
    // GL_INVALID_OPERATION.
    const bool depth_target = target == kTexture1D || target == kTexture2D || target == kProxy1D ||
                              target == kProxy2D || target == kTextureRectangle || target == kProxyRect;
    if (IsDepthFormat(ifmt)) {
        if (format == kDepthComponent && ctx->tex->depth_flag && depth_target) return true;
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    if (ifmt >= 0x83A0 && ifmt <= 0x83A8) {  // no support for these layouts
        __glSetError(GL_INVALID_ENUM);
        return false;
    }
    if (IsDxt(ifmt) && !DxtSupported(ctx)) {
        __glSetError(GL_INVALID_ENUM);
        return false;
    }
    // Values 1 to 4 are the old component counts. The gap between the 0x803B and 0x804F ranges is
    // deliberate in effect: 0x804E is refused as unknown.
    const bool known = (ifmt >= 1 && ifmt <= 4) || ifmt == kAlpha || ifmt == kRgb || ifmt == kRgba ||
                       ifmt == kLuminance || ifmt == kLuminanceAlpha || ifmt == 0x2A10 ||
                       (ifmt >= 0x803B && ifmt <= 0x804D) || (ifmt >= 0x804F && ifmt <= 0x805B) ||
                       (ifmt >= kCompressedAlpha && ifmt <= kCompressedRgba) || IsDxt(ifmt);
    if (!known) {
        __glSetError(GL_INVALID_ENUM);
        return false;
    }
    // Only colour internal formats get this far, so depth client data cannot match and is refused.
    if (format == kDepthComponent) {
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    return true;
}

// Marks after an image changed (the image-giving calls).
void ImageChanged(GlContext* ctx, GlTextureObject* tex) {
    // The known flag is dropped together with the result, so completeness has to be worked out
    // again before it is relied on. Sub-image calls do not come here, because they change texels
    // but not a level's size or format.
    tex->flags &= ~(kGlTexCompleteKnown | kGlTexComplete);
    __glMarkTextureUnit(ctx, __glActiveTextureUnit(ctx), 2, 0);
    ++tex->change_counter;
}

// The row the back end chooses for a level; without one, the equivalent
// choice of the texture code.
uint32_t ChooseRow(GlContext* ctx, GLenum ifmt, GLenum format, GlTextureObject* tex, uint32_t face, GLenum type) {
    // A slot that holds the shared no-op cannot choose a row, and its result must not be taken for
    // one, so the choice is made from the table code instead.
    if (ctx->hooks.slot[kHookChooseTexFormat] == &__glHwNoOp)
        return __glChooseTextureFormatRow(ifmt, format, tex->params.generate_mipmap);
    // The hook gets the address of this local, which is valid only until the call returns.
    GlChooseFormatArgs args{face, type, tex->params.generate_mipmap};
    return static_cast<uint32_t>(Hook(ctx, kHookChooseTexFormat, ifmt, format, W(tex), W(&args)));
}

// glTexImage1D/2D/3D; dims 1-3.
void TexImage(uint32_t dims, GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLsizei d, GLint border,
              GLenum format, GLenum type, const void* pixels) {
    Resolved r;
    GlContext* ctx = ResolvedContext(target, (dims == 1 ? k1DSet : dims == 2 ? k2DSet : k3DSet) | kProxies, &r);
    if (!ctx) return;
    GlTextureObject* tex = TextureOf(ctx, r);
    // A dimension the call does not have is set so that it comes out as 1 once the border is taken
    // off: with border 1 it is 3, and 3 - 2 = 1. This replaces the 1 that the entry points pass.
    const GLsizei missing = 2 * border + 1;
    if (dims < 2) h = missing;
    if (dims < 3) d = missing;
    // A proxy call answers through the state of its level, not through an error. The earlier error
    // is kept so that it can be handed back after the checks have raised one of their own.
    const GLenum remembered = ctx->state.error;
    if (!CheckTexImageArgs(ctx, target, level, static_cast<GLenum>(ifmt), w, h, d, border, format, type)) {
        // The level is tested again because it may be the very argument that failed, and it
        // indexes the faces array here.
        if (r.proxy && level >= 0 && level < static_cast<GLint>(kGlTextureLevels)) {
            __glClearTexLevel(ctx, &tex->faces[r.face][level]);
            __glSetError(remembered);
        }
        return;
    }
    __glFlushPendingWork(ctx);
    // A pbuffer image bound to this texture must go before the new level is stored, since the
    // release clears the levels that the image gave. Proxies and 3D textures are skipped, as
    // pbuffer images bind only to 1D, 2D and cube map targets.
    if (dims < 3 && !r.proxy) __glReleaseBoundTexImage(ctx, tex);
    const uint32_t row = ChooseRow(ctx, static_cast<GLenum>(ifmt), format, tex, r.face, type);
    // Dimensions the call does not have are stored as 1, without the border that the checks above
    // counted in.
    const uint32_t depth = dims == 3 ? static_cast<uint32_t>(d) : 1;
    if (!__glStoreTexLevel(ctx, tex, r.face, static_cast<uint32_t>(level), row, static_cast<GLenum>(ifmt),
                           static_cast<uint32_t>(w), dims >= 2 ? static_cast<uint32_t>(h) : 1, depth,
                           static_cast<uint32_t>(border), r.proxy))
        return;
    // For a proxy the recorded sizes are the whole answer: there is no upload, no hook and no
    // state to mark.
    if (r.proxy) return;
    GlTextureLevel& l = tex->faces[r.face][level];
    // Null pixels leave the memory allocated but unfilled, and the rest of the call still runs.
    // The region is the full stored size, border included.
    if (pixels) Upload(ctx, &l, tex->target == kGlTexTargetCube ? 2 : dims, format, type, pixels, 0, 0, 0, l.width, l.height, l.depth);
    tex->level_mask |= 1u << level;
    // The hook runs after the upload, so the back end finds the new texels in the level's memory.
    if (dims == 1) Hook(ctx, kHookTexImage1D, W(tex), W(level));
    if (dims == 2) Hook(ctx, kHookTexImage2D, W(tex), r.face, W(level));
    if (dims == 3) Hook(ctx, kHookTexImage3D, W(tex), W(level));
    // Only a change to the base level makes the later levels stale; an image given to another
    // level leaves its neighbours alone.
    if (tex->params.generate_mipmap && level == tex->params.base_level)
        __glGenerateMipLevels(ctx, tex, r.face, static_cast<uint32_t>(level));
    ImageChanged(ctx, tex);
}

// The 1s for height and depth are placeholders that TexImage replaces once it knows the border.
GLAPIENTRY void TexImage1D(GLenum target, GLint level, GLint ifmt, GLsizei w, GLint border, GLenum format,
                           GLenum type, const void* pixels) {
    TexImage(1, target, level, ifmt, w, 1, 1, border, format, type, pixels);
}
GLAPIENTRY void TexImage2D(GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLint border, GLenum format,
                           GLenum type, const void* pixels) {
    TexImage(2, target, level, ifmt, w, h, 1, border, format, type, pixels);
}
GLAPIENTRY void TexImage3D(GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLsizei d, GLint border,
                           GLenum format, GLenum type, const void* pixels) {
    TexImage(3, target, level, ifmt, w, h, d, border, format, type, pixels);
}

// The checks of glTexSubImage*; false also for an empty region.
bool CheckTexSubImageArgs(GlContext* ctx, const GlTextureLevel& l, GLint level, GLint x, GLint y, GLint z, GLsizei w,
                          GLsizei h, GLsizei d, GLenum format, GLenum type) {
    if (!ctx->tex->image_flag || format == kStencilIndex || format == kColorIndex) {
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    if (w < 0 || h < 0 || d < 0) {
        __glSetError(GL_INVALID_VALUE);
        return false;
    }
    if (!CheckFormatType(ctx, format, type)) return false;
    // Depth data fits only a depth level and colour data only a colour level, so exactly one side
    // being depth is an error.
    if (IsDepthFormat(l.internal_format) != (format == kDepthComponent)) {
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    // The record in l was already read above, which is why SubImageTarget supplies level 0's
    // record for a bad level. A depth mismatch with that record is therefore reported before the
    // bad level is.
    if (level < 0 || level >= static_cast<GLint>(kGlTextureLevels)) {
        __glSetError(GL_INVALID_VALUE);
        return false;
    }
    const int64_t b = l.border;
    bool inside;
    if (l.compressed) {
        // Compressed texels can be replaced only in whole 4x4 blocks, so offsets must be multiples
        // of 4. A size must be one too, unless it spans the level: a level 2 texels wide takes x 0
        // with w 2.
        inside = x % 4 == 0 && y % 4 == 0 && x >= 0 && y >= 0 && (w % 4 == 0 || uint32_t(w) == l.width) &&
                 (h % 4 == 0 || uint32_t(h) == l.height) && int64_t{x} + w <= l.width && int64_t{y} + h <= l.height;
    } else {
        // Offsets count from the inside of the border, so -b is the first stored texel. With a
        // stored width of 66 and border 1, x -1 and w 66 just fit: 65 <= 65. The sums are 64-bit
        // so that a large offset plus size cannot wrap.
        inside = x >= -b && int64_t{x} + w <= int64_t{l.width} - b && y >= -b && int64_t{y} + h <= int64_t{l.height} - b &&
                 z >= -b && int64_t{z} + d <= int64_t{l.depth} - b;
    }
    if (!inside) {
        __glSetError(GL_INVALID_VALUE);
        return false;
    }
    // Emptiness is tested last, so an empty region at a bad offset still raises its error, and one
    // at a good offset ends the call silently.
    return int64_t{w} * h * d != 0;
}

// The texture, face and level record a sub-image call names (level 0's
// record for a bad level, which the checks then refuse); null after
// GL_INVALID_ENUM.
GlContext* SubImageTarget(GLenum target, uint32_t set, GLint level, Resolved* r, GlTextureObject** tex, uint32_t* lv) {
    GlContext* ctx = ResolvedContext(target, set, r);
    if (!ctx) return nullptr;
    *tex = TextureOf(ctx, *r);
    *lv = level >= 0 && level < static_cast<GLint>(kGlTextureLevels) ? static_cast<uint32_t>(level) : 0;
    return ctx;
}

void TexSubImage(uint32_t dims, GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d,
                 GLenum format, GLenum type, const void* pixels) {
    Resolved r;
    GlTextureObject* tex;
    uint32_t lv;
    GlContext* ctx = SubImageTarget(target, dims == 1 ? k1DSet : dims == 2 ? k2DSet : k3DSet, level, &r, &tex, &lv);
    if (!ctx) return;
    GlTextureLevel& l = tex->faces[r.face][lv];
    if (!CheckTexSubImageArgs(ctx, l, level, x, y, z, w, h, d, format, type)) return;
    __glFlushPendingWork(ctx);
    // The hook comes before the level's memory is written, just as GetTexImage calls it before
    // reading that memory.
    Hook(ctx, kHookPrepareLevelUpdate, W(tex), lv);
    if (pixels) {
        // Moves the client's offset to the corner of the stored image: with border 1, x -1 becomes
        // 0. The checks have made sure that the sum is not negative.
        const int32_t b = static_cast<int32_t>(l.border);
        Upload(ctx, &l, dims, format, type, pixels, static_cast<uint32_t>(x + b),
                           dims >= 2 ? static_cast<uint32_t>(y + b) : 0, dims == 3 ? static_cast<uint32_t>(z + b) : 0,
                           static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(d));
        tex->level_mask |= 1u << lv;
    }
    // The box carries the client's own offsets, still relative to the inside of the border, unlike
    // the shifted ones given to Upload.
    GlSubImageBox box{x, y, z, w, h, d, r.face, 0};
    Hook(ctx, dims == 1 ? kHookTexSubImage1D : dims == 2 ? kHookTexSubImage2D : kHookTexSubImage3D, W(tex), lv,
         W(&box));
    if (tex->params.generate_mipmap && level == tex->params.base_level) __glGenerateMipLevels(ctx, tex, r.face, lv);
    // A lighter mark than ImageChanged: the completeness flags and the texture's change counter
    // stay as they are.
    __glMarkTextureUnit(ctx, __glActiveTextureUnit(ctx), 2, 0);
}

GLAPIENTRY void TexSubImage1D(GLenum target, GLint level, GLint x, GLsizei w, GLenum format, GLenum type,
                              const void* pixels) {
    TexSubImage(1, target, level, x, 0, 0, w, 1, 1, format, type, pixels);
}
GLAPIENTRY void TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                              GLenum type, const void* pixels) {
    TexSubImage(2, target, level, x, y, 0, w, h, 1, format, type, pixels);
}
GLAPIENTRY void TexSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d,
                              GLenum format, GLenum type, const void* pixels) {
    TexSubImage(3, target, level, x, y, z, w, h, d, format, type, pixels);
}

// ---- copies from the read buffer ----

// The read-back of a copy into a level region when the back end did not
// copy in hardware; false when the call ends (nothing inside the read
// buffer, or the transfer failed).
bool ReadIntoLevel(GlContext* ctx, GlTextureObject* tex, GlTextureLevel& l, uint32_t lv, uint32_t dims, GLenum format,
                   const GlSubImageBox& box, int32_t x, int32_t y) {
    if (!l.memory) return false;
    // The client pointer is null because the source is the read buffer at x, y. The depth is fixed
    // at 1, so a copy into a 3D level writes a single slice.
    GlTexImageTransfer t{0, format, kFloat, nullptr, l.memory, l.width, l.height, l.desc->format, l.desc->type, dims,
                         static_cast<uint32_t>(box.x), static_cast<uint32_t>(box.y), static_cast<uint32_t>(box.z),
                         static_cast<uint32_t>(box.width), static_cast<uint32_t>(box.height), 1};
    // Any result but 1 ends the call: the level's mask bit stays as it was, and the callers
    // generate no mipmaps.
    if (__glModules().copy_tex_transfer(ctx, &t, x, y) != 1) return false;
    tex->level_mask |= 1u << lv;
    return true;
}

void CopyTexImage(uint32_t dims, GLenum target, GLint level, GLenum ifmt, GLint x, GLint y, GLsizei w, GLsizei h,
                  GLint border) {
    Resolved r;
    GlContext* ctx = ResolvedContext(target, dims == 1 ? k1DSet : k2DSet, &r);
    if (!ctx) return;
    // The component counts 1 to 4 pass CheckTexImageArgs, because glTexImage accepts them, so they
    // have to be refused here.
    if (ifmt >= 1 && ifmt <= 4) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    const bool depth = IsDepthFormat(ifmt);
    if (depth && !ctx->tex->depth_flag) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // There is no client format in a copy, so one is chosen to agree with the internal format; the
    // depth tests in the shared checks would refuse a mismatch.
    const GLenum format = depth ? kDepthComponent : kRgba;
    // As in TexImage, the missing dimension is set so that it counts as 1 without the border. The
    // depth argument below gets the same value.
    if (dims == 1) h = 2 * border + 1;
    if (!CheckTexImageArgs(ctx, target, level, ifmt, w, h, 2 * border + 1, border, format, kFloat)) return;
    __glFlushPendingWork(ctx);
    GlTextureObject* tex = TextureOf(ctx, r);
    const uint32_t lv = static_cast<uint32_t>(level);
    const uint32_t row = ChooseRow(ctx, ifmt, format, tex, r.face, kFloat);
    // The level gets its size and layout before the copy, because both the hardware path and the
    // read-back fill the level as recorded here.
    if (!__glStoreTexLevel(ctx, tex, r.face, lv, row, ifmt, static_cast<uint32_t>(w), dims == 2 ? static_cast<uint32_t>(h) : 1,
                           1, static_cast<uint32_t>(border), false))
        return;
    GlTextureLevel& l = tex->faces[r.face][lv];
    int32_t at[2] = {x, y};
    // A nonzero result means that the back end did the copy itself, and the read-back is then
    // skipped.
    const bool hw = dims == 1 ? Hook(ctx, kHookCopyTexImage1D, W(tex), lv, W(at)) != 0
                              : Hook(ctx, kHookCopyTexImage2D, W(tex), r.face, lv, W(at)) != 0;
    if (hw) {
        // After a hardware copy the texels are not in the level's own memory, so the bit that a
        // read-back would set is cleared.
        tex->level_mask &= ~(1u << lv);
    } else {
        GlSubImageBox box{0, 0, 0, static_cast<int32_t>(l.width), static_cast<int32_t>(l.height), 1, r.face, 0};
        if (!ReadIntoLevel(ctx, tex, l, lv, dims, format, box, x - border, y - border)) return;
    }
    if (tex->params.generate_mipmap && level == tex->params.base_level) __glGenerateMipLevels(ctx, tex, r.face, lv);
    ImageChanged(ctx, tex);
}

GLAPIENTRY void CopyTexImage1D(GLenum target, GLint level, GLenum ifmt, GLint x, GLint y, GLsizei w, GLint border) {
    CopyTexImage(1, target, level, ifmt, x, y, w, 1, border);
}
GLAPIENTRY void CopyTexImage2D(GLenum target, GLint level, GLenum ifmt, GLint x, GLint y, GLsizei w, GLsizei h,
                               GLint border) {
    CopyTexImage(2, target, level, ifmt, x, y, w, h, border);
}

void CopyTexSubImage(uint32_t dims, GLenum target, GLint level, GLint xo, GLint yo, GLint zo, GLint x, GLint y,
                     GLsizei w, GLsizei h) {
    Resolved r;
    GlTextureObject* tex;
    uint32_t lv;
    GlContext* ctx = SubImageTarget(target, dims == 1 ? k1DSet : dims == 2 ? k2DSet : k3DSet, level, &r, &tex, &lv);
    if (!ctx) return;
    GlTextureLevel& l = tex->faces[r.face][lv];
    // The format follows the level, so the depth test in the shared checks cannot fail for a copy.
    const GLenum format = IsDepthFormat(l.internal_format) ? kDepthComponent : kRgba;
    if (!CheckTexSubImageArgs(ctx, l, level, xo, yo, zo, w, h, 1, format, kFloat)) return;
    __glFlushPendingWork(ctx);
    const int32_t b = static_cast<int32_t>(l.border);
    // The border is added here, before the hook and the read-back, so both get offsets from the
    // corner of the stored image. Dimensions the call does not have stay 0.
    GlSubImageBox box{xo + b, dims >= 2 ? yo + b : 0, dims == 3 ? zo + b : 0, w, h, 1, r.face, 0};
    int32_t at[2] = {x, y};
    const uint32_t hook = dims == 1 ? kHookCopyTexSubImage1D : dims == 2 ? kHookCopyTexSubImage2D : kHookCopyTexSubImage3D;
    if (Hook(ctx, hook, W(tex), lv, W(&box), W(at))) {
        // Clears the bit for the same reason as in CopyTexImage; on the other branch ReadIntoLevel
        // sets it.
        tex->level_mask &= ~(1u << lv);
    } else if (!ReadIntoLevel(ctx, tex, l, lv, dims, format, box, x, y)) {
        return;
    }
    if (tex->params.generate_mipmap && level == tex->params.base_level) __glGenerateMipLevels(ctx, tex, r.face, lv);
    __glMarkTextureUnit(ctx, __glActiveTextureUnit(ctx), 2, 0);
}

GLAPIENTRY void CopyTexSubImage1D(GLenum target, GLint level, GLint xo, GLint x, GLint y, GLsizei w) {
    CopyTexSubImage(1, target, level, xo, 0, 0, x, y, w, 1);
}
GLAPIENTRY void CopyTexSubImage2D(GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h) {
    CopyTexSubImage(2, target, level, xo, yo, 0, x, y, w, h);
}
GLAPIENTRY void CopyTexSubImage3D(GLenum target, GLint level, GLint xo, GLint yo, GLint zo, GLint x, GLint y, GLsizei w,
                                  GLsizei h) {
    CopyTexSubImage(3, target, level, xo, yo, zo, x, y, w, h);
}

// ---- compressed images ----

bool CompressedInternal(GLenum f) { return IsDxt(f) || (f >= kCompressedAlpha && f <= kCompressedRgba); }

GLAPIENTRY void CompressedTexImage2D(GLenum target, GLint level, GLenum ifmt, GLsizei w, GLsizei h, GLint border,
                                     GLsizei size, const void* data) {
    Resolved r;
    GlContext* ctx = ResolvedContext(target, k2DSet | kProxies, &r);
    if (!ctx) return;
    GlTextureObject* tex = TextureOf(ctx, r);
    const bool level_ok = level >= 0 && level < static_cast<GLint>(kGlTextureLevels);
    // The level is tested inside because the format and border checks call this before the level
    // itself has been checked.
    auto clear_proxy = [&] {
        if (r.proxy && level_ok) __glClearTexLevel(ctx, &tex->faces[r.face][level]);
    };
    if (!CompressedInternal(ifmt)) {
        if (r.proxy) return clear_proxy();
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (border != 0) {
        if (r.proxy) return clear_proxy();
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    const GLenum remembered = ctx->state.error;
    // Compressed data has no client format or type, so GL_RGBA and float stand in as a valid
    // colour pair. Border is known to be 0 here, which lets the depth be a plain 1.
    if (!CheckTexImageArgs(ctx, target, level, ifmt, w, h, 1, 0, kRgba, kFloat)) {
        if (r.proxy) {
            clear_proxy();
            __glSetError(remembered);
        }
        return;
    }
    // Tested before the cast to unsigned below, where a negative size would turn into a huge one.
    if (size < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glFlushPendingWork(ctx);
    const uint32_t row = ChooseRow(ctx, ifmt, ifmt, tex, r.face, kFloat);
    if (!__glStoreTexLevel(ctx, tex, r.face, static_cast<uint32_t>(level), row, ifmt, static_cast<uint32_t>(w),
                           static_cast<uint32_t>(h), 1, 0, r.proxy))
        return;
    GlTextureLevel& l = tex->faces[r.face][level];
    const uint64_t expected = l.compressed ? l.compressed_size : static_cast<uint64_t>(l.bytes);
    if (static_cast<uint64_t>(size) != expected) {
        if (r.proxy) return clear_proxy();
        // The byte counts are cleared along with the memory. __glStoreTexLevel allocates only when
        // the size differs from l.bytes, so a stale count would leave the next store of the same
        // size without memory.
        ctx->os.free(ctx, l.memory);
        l.memory = nullptr;
        l.bytes = 0;
        l.compressed_size = 0;
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (r.proxy) return;
    // The size was matched against the level above, so the copy fills the level's memory exactly.
    if (data && l.memory) std::memcpy(l.memory, data, static_cast<size_t>(size));
    tex->level_mask |= 1u << level;
    Hook(ctx, kHookCompressedTexImage2D, W(tex), r.face, W(level));
    if (tex->params.generate_mipmap && level == tex->params.base_level)
        __glGenerateMipLevels(ctx, tex, r.face, static_cast<uint32_t>(level));
    ImageChanged(ctx, tex);
}

// No compressed 1D or 3D images: a proxy is cleared, other targets refused.
void CompressedOtherDims(GLenum target, uint32_t dims, GLint level) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // A proxy with a level out of range falls through to GL_INVALID_ENUM, like a real target.
    Resolved r = Resolve(target, (dims == 1 ? k1DSet : k3DSet) | kProxies);
    if (r.proxy && level >= 0 && level < static_cast<GLint>(kGlTextureLevels)) {
        __glClearTexLevel(ctx, &ctx->tex->proxies[r.t]->faces[0][level]);
        return;
    }
    __glSetError(GL_INVALID_ENUM);
}
GLAPIENTRY void CompressedTexImage1D(GLenum target, GLint level, GLenum, GLsizei, GLint, GLsizei, const void*) {
    CompressedOtherDims(target, 1, level);
}
GLAPIENTRY void CompressedTexImage3D(GLenum target, GLint level, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei,
                                     const void*) {
    CompressedOtherDims(target, 3, level);
}

GLAPIENTRY void CompressedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                                        GLenum format, GLsizei size, const void* data) {
    Resolved r;
    GlTextureObject* tex;
    uint32_t lv;
    GlContext* ctx = SubImageTarget(target, k2DSet, level, &r, &tex, &lv);
    if (!ctx) return;
    GlTextureLevel& l = tex->faces[r.face][lv];
    if (!CheckTexSubImageArgs(ctx, l, level, x, y, 0, w, h, 1, kRgba, kFloat)) return;
    if (!IsDxt(format)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // The level must hold compressed blocks of the same format.
    if (!l.compressed || l.internal_format != format || !l.memory) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // The size must match the region exactly. An 8x8 region of DXT1 is 2 x 2 blocks of 8 bytes, so
    // 32 bytes.
    const uint64_t expected = __glCompressedImageSize(format, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    if (size < 0 || static_cast<uint64_t>(size) != expected) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glFlushPendingWork(ctx);
    if (data) {
        // A region that covers the level has the same block layout as the level, so one copy
        // replaces it all.
        if (x == 0 && y == 0 && uint32_t(w) == l.width && uint32_t(h) == l.height) {
            std::memcpy(l.memory, data, static_cast<size_t>(size));
        } else {
            // A 4x4 image is a single block, so this gives the block size of the format: 8 or 16
            // bytes.
            const uint32_t block = static_cast<uint32_t>(__glCompressedImageSize(format, 4, 4));
            // The stride counts whole blocks, rounding up: a level 10 texels wide in DXT1 has 3
            // blocks a row, so 24 bytes.
            const uint32_t level_row = (l.width + 3) / 4 * block;
            const uint32_t row = (static_cast<uint32_t>(w) + 3) / 4 * block;
            const uint32_t rows = (static_cast<uint32_t>(h) + 3) / 4;
            const auto* src = static_cast<const uint8_t*>(data);
            // Each pass copies one row of blocks, not of texels. For a DXT1 level 16 wide,
            // level_row is 32, so a region at x 4, y 8 starts at 2 * 32 + 1 * 8 = byte 72. The
            // source rows are packed without gaps.
            for (uint32_t i = 0; i < rows; ++i)
                std::memcpy(l.memory + (static_cast<uint32_t>(y) / 4 + i) * level_row + static_cast<uint32_t>(x) / 4 * block,
                            src + i * row, row);
        }
        tex->level_mask |= 1u << lv;
    }
    // The last field carries the byte count of the data; the uncompressed callers pass 0 there.
    GlSubImageBox box{x, y, 0, w, h, 1, r.face, static_cast<uint32_t>(size)};
    Hook(ctx, kHookCompressedTexSubImage2D, W(tex), lv, W(&box));
    if (tex->params.generate_mipmap && level == tex->params.base_level) __glGenerateMipLevels(ctx, tex, r.face, lv);
    // Marks the unit only when this texture's target is the one in force there. The stored value
    // is the target index plus one.
    if (ctx->state.enables.unit[__glActiveTextureUnit(ctx)].target_in_force == tex->target + 1)
        __glMarkTextureUnit(ctx, __glActiveTextureUnit(ctx), 2, 0);
}

GLAPIENTRY void CompressedTexSubImage1D(GLenum, GLint, GLint, GLsizei, GLenum, GLsizei, const void*) {
    if (__glSetterContext()) __glSetError(GL_INVALID_ENUM);
}
GLAPIENTRY void CompressedTexSubImage3D(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLsizei,
                                        const void*) {
    if (__glSetterContext()) __glSetError(GL_INVALID_ENUM);
}

// The context and target of an image read-back after the target and level
// checks; null after the error.
GlContext* ReadBackTarget(GLenum target, GLint level, Resolved* r) {
    // Proxies are not in the set, so reading one back gives GL_INVALID_ENUM.
    GlContext* ctx = ResolvedContext(target, k1DSet | k2DSet | k3DSet, r);
    if (!ctx) return nullptr;
    // A rectangle texture has no mipmap levels, so only level 0 can be read from it.
    if (level < 0 || level >= static_cast<GLint>(kGlTextureLevels) || (r->t == kGlTexTargetRect && level != 0)) {
        __glSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    return ctx;
}

GLAPIENTRY void GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels) {
    Resolved r;
    GlContext* ctx = ReadBackTarget(target, level, &r);
    if (!ctx) return;
    // GL_RED .. GL_LUMINANCE_ALPHA, GL_ABGR_EXT, GL_BGR, GL_BGRA.
    if (!((format >= 0x1903 && format <= 0x190A) || format == 0x8000 || format == 0x80E0 || format == 0x80E1)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    const bool rgb = format == kRgb || format == 0x80E0;
    const bool rgba = format == kRgba || format == 0x8000 || format == 0x80E1;
    // Packed types fix the number of components, so these need a three-component format and the
    // next group a four-component one. A mismatch is GL_INVALID_OPERATION, while a type outside
    // the groups and the plain range is GL_INVALID_ENUM.
    if (type == 0x8032 || (type >= 0x8362 && type <= 0x8364)) {
        if (!rgb) return __glSetError(GL_INVALID_OPERATION), void();
    } else if ((type >= 0x8033 && type <= 0x8036) || (type >= 0x8365 && type <= 0x8368)) {
        if (!rgba) return __glSetError(GL_INVALID_OPERATION), void();
    } else if (type < kByte || type > kFloat) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    GlTextureObject* tex = TextureOf(ctx, r);
    GlTextureLevel& l = tex->faces[r.face][level];
    // A level without an image returns without an error and leaves the client's memory untouched.
    if (!l.width) return;
    Hook(ctx, kHookPrepareLevelUpdate, W(tex), W(level));
    // The memory is tested after the hook, and l is a reference, so a change the hook makes to the
    // level is seen here.
    if (!pixels || !l.memory) return;
    // The 1 selects reading from the level. Rectangle and cube faces are transferred as
    // two-dimensional images, and the region is the whole level with its border.
    GlTexImageTransfer t{1, format, type, pixels, l.memory, l.width, l.height, l.desc->format, l.desc->type,
                         tex->target == kGlTexTarget3D ? 3u : tex->target == kGlTexTarget1D ? 1u : 2u, 0, 0, 0,
                         l.width, l.height, l.depth};
    __glModules().tex_image_transfer(ctx, &t);
}

GLAPIENTRY void GetCompressedTexImage(GLenum target, GLint level, void* pixels) {
    Resolved r;
    GlContext* ctx = ReadBackTarget(target, level, &r);
    if (!ctx) return;
    const GlTextureLevel& l = TextureOf(ctx, r)->faces[r.face][level];
    // Also refuses an empty level, and one that was requested compressed but stored in a plain
    // row, since neither has the compressed flag.
    if (!l.compressed) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // Copies the blocks as they are stored; the caller's buffer must have room for compressed_size
    // bytes.
    if (l.width && pixels && l.memory) std::memcpy(pixels, l.memory, l.compressed_size);
}

template <class F>
GlEntry E(F f) {
    // The cast erases the signature, so a table slot must be called with the signature of the
    // function placed in it.
    return reinterpret_cast<GlEntry>(f);
}

// An entry point here is reached only through its line in this table, which
// __glTexImageFillEntries copies into the dispatch slots.
const GlExecEntry kEntries[] = {
    {kSlot_glTexImage1D, E(&TexImage1D)},
    {kSlot_glTexImage2D, E(&TexImage2D)},
    {kSlot_glTexImage3D, E(&TexImage3D)},
    {kSlot_glTexSubImage1D, E(&TexSubImage1D)},
    {kSlot_glTexSubImage2D, E(&TexSubImage2D)},
    {kSlot_glTexSubImage3D, E(&TexSubImage3D)},
    {kSlot_glCompressedTexImage1D, E(&CompressedTexImage1D)},
    {kSlot_glCompressedTexImage2D, E(&CompressedTexImage2D)},
    {kSlot_glCompressedTexImage3D, E(&CompressedTexImage3D)},
    {kSlot_glCompressedTexSubImage1D, E(&CompressedTexSubImage1D)},
    {kSlot_glCompressedTexSubImage2D, E(&CompressedTexSubImage2D)},
    {kSlot_glCompressedTexSubImage3D, E(&CompressedTexSubImage3D)},
    {kSlot_glGetCompressedTexImage, E(&GetCompressedTexImage)},
    {kSlot_glGetTexImage, E(&GetTexImage)},
    {kSlot_glCopyTexImage1D, E(&CopyTexImage1D)},
    {kSlot_glCopyTexImage2D, E(&CopyTexImage2D)},
    {kSlot_glCopyTexSubImage1D, E(&CopyTexSubImage1D)},
    {kSlot_glCopyTexSubImage2D, E(&CopyTexSubImage2D)},
    {kSlot_glCopyTexSubImage3D, E(&CopyTexSubImage3D)},
};

}  // namespace

// Gives other code the checks behind the anonymous namespace, with the same side effects. A false
// result may come without a GL error, when the image is empty.
bool __glCheckTexImageArgs(GlContext* ctx, GLenum target, GLint level, GLenum internal_format, GLsizei width,
                           GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type) {
    return CheckTexImageArgs(ctx, target, level, internal_format, width, height, depth, border, format, type);
}

// Reduces component counts, sized and compressed formats to one base format, so that 3, GL_RGB8
// and DXT1 RGB all give GL_RGB. An unknown format gives 0. It covers some formats that
// CheckTexImageArgs refuses, so a result is no sign that a format is supported.
GLenum __glBaseInternalFormat(GLenum f) {
    if (f == 1 || f == kLuminance || (f >= 0x803F && f <= 0x8042) || f == 0x83A3 || f == 0x83A7 ||
        f == kCompressedLuminance)
        return kLuminance;
    if (f == 2 || f == kLuminanceAlpha || (f >= 0x8043 && f <= 0x8048) || f == 0x83A4 || f == 0x83A8 ||
        f == kCompressedLuminanceAlpha)
        return kLuminanceAlpha;
    if (f == 3 || f == kRgb || f == 0x2A10 || (f >= 0x804F && f <= 0x8054) || f == 0x83A0 || f == 0x83A1 ||
        f == kDxt1Rgb || f == kCompressedRgb)
        return kRgb;
    if (f == 4 || f == kRgba || (f >= 0x8055 && f <= 0x805B) || f == 0x83A2 || f == 0x83A5 || f == 0x83A6 ||
        (f >= 0x83F1 && f <= 0x83F3) || f == kCompressedRgba)
        return kRgba;
    if (IsDepthFormat(f)) return kDepthComponent;
    if (f == kAlpha || (f >= 0x803B && f <= 0x803E) || f == kCompressedAlpha) return kAlpha;
    if ((f >= 0x8049 && f <= 0x804D) || f == kCompressedIntensity) return kIntensity;
    return 0;
}

bool __glIsCompressedFormat(GLenum f) {
    return (f >= 0x83A0 && f <= 0x83A8) || (f >= 0x83F0 && f <= 0x83F3) || (f >= kCompressedAlpha && f <= kCompressedRgba);
}

// Partial blocks count as whole ones: 5x3 in DXT1 is 2 x 1 blocks of 8 bytes, so 16. Formats that
// are not listed give 0. Widening to 64 bits before adding 3 keeps the largest sizes from
// wrapping.
uint64_t __glCompressedImageSize(GLenum f, uint32_t width, uint32_t height) {
    uint64_t block = 0;
    if (f == 0x83A0 || f == 0x83A1 || f == 0x83F0 || f == 0x83F1 || f == kCompressedRgb) block = 8;
    if (f == 0x83A2 || f == 0x83A5 || f == 0x83A6 || f == 0x83F2 || f == 0x83F3 || f == kCompressedRgba) block = 16;
    return (uint64_t{width} + 3) / 4 * ((uint64_t{height} + 3) / 4) * block;
}

void __glClearTexLevel(GlContext* ctx, GlTextureLevel* l) {
    // The counter must survive the reset and still move on, so that a holder of the old value can
    // tell that the level changed.
    const uint32_t counter = l->change_counter + 1;
    ctx->os.free(ctx, l->memory);
    *l = {};
    // An empty level points at the empty row instead of null, so code that reads through desc
    // needs no test.
    l->desc = __glEmptyTextureFormat();
    l->change_counter = counter;
}

bool __glStoreTexLevel(GlContext* ctx, GlTextureObject* tex, uint32_t face, uint32_t level, uint32_t row_id,
                       GLenum ifmt, uint32_t width, uint32_t height, uint32_t depth, uint32_t border, bool proxy) {
    GlTextureLevel& l = tex->faces[face][level];
    const GLenum base = __glBaseInternalFormat(ifmt);
    // Marks the unit only when the base format really changes; giving the same kind of image again
    // costs no such mark.
    if (base != l.base_format) {
        l.base_format = base;
        __glMarkTextureUnit(ctx, __glActiveTextureUnit(ctx), 4, 0);
    }
    // A row id out of range gives the empty row, whose 0 bits make an uncompressed level of 0
    // bytes with no memory.
    const TextureFormatDesc* row = __glTextureFormat(row_id);
    l.desc = row;
    // Both the request and the chosen row must be compressed. When DXT1 RGB lands in plain row 15,
    // the level counts as uncompressed and records GL_RGB, so later sub-image calls and mipmap
    // generation treat it as plain texels.
    l.compressed = __glIsCompressedFormat(ifmt) && row->compressed ? 1 : 0;
    l.internal_format = __glIsCompressedFormat(ifmt) && !row->compressed ? base : ifmt;
    l.width = width;
    l.height = height;
    l.depth = depth;
    l.area = width * height;
    l.border = border;
    // 64-bit sizes: a level too large for memory is refused, not wrapped.
    uint64_t bytes;
    if (l.compressed) {
        bytes = __glCompressedImageSize(ifmt, width, height);
        l.compressed_size = static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
    } else {
        // Bits are rounded up to whole bytes per texel: a 64x64 level in a 32-bit row takes 64 *
        // 64 * 4 = 16384 bytes. The sizes include the border.
        bytes = uint64_t{width} * height * depth * ((row->bits + 7) / 8);
    }
    if (bytes > kGlMaxLevelBytes) {
        // The old image goes too: on this failure the level ends up empty rather than with new
        // sizes over old memory.
        __glClearTexLevel(ctx, &l);
        __glSetError(GL_OUT_OF_MEMORY);
        return false;
    }
    // Memory is replaced only when the byte count changes; at the same size the old block stays,
    // with its old texels until they are overwritten. A proxy never allocates.
    if (!proxy && bytes != static_cast<uint64_t>(l.bytes)) {
        ctx->os.free(ctx, l.memory);
        l.memory = nullptr;
        l.bytes = 0;
        // Zero bytes leave the level without memory and are not an out-of-memory failure.
        if (bytes) {
            l.memory = static_cast<uint8_t*>(ctx->os.alloc(ctx, static_cast<size_t>(bytes)));
            if (!l.memory) {
                __glClearTexLevel(ctx, &l);
                __glSetError(GL_OUT_OF_MEMORY);
                return false;
            }
        }
        l.bytes = static_cast<int32_t>(bytes);
    }
    const bool one_d = tex->target == kGlTexTarget1D, three_d = tex->target == kGlTexTarget3D;
    // The inner sizes leave out the border: 66 with border 1 gives 64. A 1D height and the depth
    // of anything but a 3D texture are stored without a border, so they are set to 1 instead of
    // being reduced.
    l.inner[0] = width - 2 * border;
    l.inner[1] = one_d ? 1 : height - 2 * border;
    l.inner[2] = three_d ? depth - 2 * border : 1;
    for (int i = 0; i < 3; ++i) {
        l.inner_f[i] = static_cast<float>(l.inner[i]);
        l.log2[i] = static_cast<int32_t>(FloorLog2(l.inner[i]));
    }
    // Picks one of four fetch slots: 0 plain, 1 with border, 2 volume, 3 volume with border.
    l.fetch = row->fetch[(three_d ? 2 : 0) + (border ? 1 : 0)];
    ++l.change_counter;
    // The mipmap range is worked out again only when face 0 gets a new base level; the other faces
    // and levels leave it alone.
    if (face == 0 && static_cast<int32_t>(level) == tex->params.base_level) __glComputeMipRange(tex);
    return true;
}

void __glGenerateMipLevels(GlContext* ctx, GlTextureObject* tex, uint32_t face, uint32_t level) {
    const GlTextureLevel& src = tex->faces[face][level];
    // The new levels reuse the source's row, format and border, so the chain keeps a single layout
    // and no row is chosen again.
    const uint32_t row = src.desc ? src.desc->id : 0;
    const GLenum ifmt = src.internal_format;
    const uint32_t border = src.border;
    // Halves the sizes without the border, which is added back when each level is stored.
    uint32_t half[3] = {src.inner[0] / 2, src.inner[1] / 2, src.inner[2] / 2};
    const bool three_d = tex->target == kGlTexTarget3D, one_d = tex->target == kGlTexTarget1D;
    if (!three_d) half[2] = 0;
    if (one_d) half[1] = 0;
    uint32_t made = 0, last = level;
    // Runs until each dimension has passed 1 or the levels run out. An 8x2 image gives 4x1, 2x1
    // and 1x1 and then stops.
    while ((half[0] || half[1] || half[2]) && last + 1 < kGlTextureLevels) {
        // A dimension that has already shrunk to 0 is held at 1 while the others go on halving.
        for (uint32_t& h : half) h = h ? h : 1;
        ++last;
        if (!__glStoreTexLevel(ctx, tex, face, last, row, ifmt, half[0] + 2 * border,
                               one_d ? 1 : half[1] + 2 * border, three_d ? half[2] + 2 * border : 1, border, false))
            break;
        // The store gives the level memory but no texels, so its mask bit must not stay set from
        // an earlier image.
        tex->level_mask &= ~(1u << last);
        ++made;
        half[0] /= 2;
        half[1] = one_d ? 0 : half[1] / 2;
        half[2] = three_d ? half[2] / 2 : 0;
    }
    // A 1x1 source, or one at the last level, has nothing after it, so the back end is not called.
    if (!made) return;
    // The texels come from the back end, which gets the face and the last level. Only when it
    // returns 0 is the texture flagged, its mipmap range worked out again and the unit marked.
    if (!Hook(ctx, kHookGenerateMipmaps, reinterpret_cast<uintptr_t>(tex), face, last)) {
        tex->render_to_texture = 1;
        __glComputeMipRange(tex);
        __glMarkTextureUnit(ctx, __glActiveTextureUnit(ctx), 0x400, 0);
    }
}

void __glTexImageFillEntries(GlEntry* slots, int table) {
    // Other tables are left untouched, and in the execute table only the slots listed in kEntries
    // are written.
    if (table != kGlExecuteEntries) return;
    for (const GlExecEntry& e : kEntries) slots[e.slot] = e.entry;
}
