// The compile entries of the commands that carry a client image or a
// block of control points (bitmaps, stipple, evaluator maps, pixel
// drawing, texture images, colour tables, filters, histogram and minmax):
// the application's memory is copied into the node, tightly packed, at
// compile time, and handed back to the execute entry at replay, when the
// pixel path reads images in lists as tightly packed.
//
// Sizes are reckoned in 64 bits: a negative extent is an invalid-value
// node, an image beyond what a node holds GL_OUT_OF_MEMORY at once. An
// image part with no client data behind it (a null pointer) is zeroed.
// The texture checks of GL_COMPILE leave the context's error as it was:
// a failed check of a texture image's arguments becomes an error node in
// place of the command; the sub-image checks, which depend on the
// texture bound when the list runs, are left to the replay.
#include <tuple>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/lists/list_record.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_teximage.h"
#include "OpenGLCore/pixel/eval_state.h"
#include "OpenGLCore/pixel/imaging_state.h"
#include "OpenGLCore/pixel/pixel_rect_capture.h"

using namespace gllist;

namespace {

using CaptureFn = void (*)(GlContext*, const void* src, uint8_t* image, const void* how);

// ---- sizes ----

struct ImageSize {
    GLenum error;      // GL_INVALID_VALUE, GL_OUT_OF_MEMORY or 0
    uint64_t bytes;    // of the tightly packed image
    // The node reserves and steps over this size; the exact one above just tells whether there is
    // anything to capture.
    uint64_t rounded;  // to a multiple of 4
};
ImageSize SizeOf(int32_t w, int32_t h, int32_t d, GLenum format, GLenum type) {
    // Negative extents are caught before the multiplication, where two of them could give a
    // plausible positive size.
    if (w < 0 || h < 0 || d < 0) return {GL_INVALID_VALUE, 0, 0};
    const int64_t bytes = __glImageByteSize3D(w, h, d, format, type);
    // A negative result from the size function means the image is too large, and is kept apart
    // from an invalid extent because the two are reported differently.
    if (bytes < 0) return {GL_OUT_OF_MEMORY, 0, 0};
    return {0, static_cast<uint64_t>(bytes), Round4(static_cast<uint64_t>(bytes))};
}
// An invalid value becomes an error node, an oversized image is refused
// at once; true when recording goes on.
bool SizeUsable(GlContext* ctx, const ImageSize& s) {
    // An invalid value belongs to the command and is raised when the list runs, while a lack of
    // memory concerns the compilation and is raised now. In both cases the command itself is not
    // recorded.
    if (s.error == GL_INVALID_VALUE) __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    else if (s.error) __glSetError(s.error);
    return s.error == 0;
}

// The error a check records through __glSetError, the context's own
// error left as it was.
template <class F>
GLenum SilentError(GlContext* ctx, F check) {
    const uint32_t saved = ctx->state.error;
    // The error is cleared first, since an older one still pending would otherwise be taken for
    // the result of the check.
    ctx->state.error = 0;
    check();
    const GLenum found = ctx->state.error;
    ctx->state.error = saved;
    return found;
}

// ---- nodes: argument words, the image size where the layout puts it, the image ----

enum class Layout { Last, ThenReserved, AfterReserved, None };

template <Layout L, class W, class... A>
void RecordImage(GlContext* ctx, int16_t op, uint64_t rounded, W capture, A... a) {
    // The size word takes 4 bytes and a reserved word 4 more. A glTexImage2D of 3 x 1 RGB bytes
    // has eight arguments, 32 bytes, plus the size word and 9 image bytes rounded to 12, which
    // makes 48.
    const uint64_t words = StoredBytes<A...>() + (L == Layout::None ? 0 : L == Layout::Last ? 4 : 8);
    Record(ctx, op, NodeBytes(words + rounded), 0, [&](uint8_t* p) {
        (Put(p, a), ...);
        if (L == Layout::AfterReserved) Put(p, uint32_t{0});
        if (L != Layout::None) Put(p, static_cast<uint32_t>(rounded));
        if (L == Layout::ThenReserved) Put(p, uint32_t{0});
        // Clearing the whole rounded area gives the padding bytes a defined value, and is what
        // remains when the capture has no client data to copy.
        std::memset(p, 0, static_cast<size_t>(rounded));
        capture(p);
    });
}
template <uint32_t S, Layout L, class... A>
const uint8_t* ReplayImage(const uint8_t* p) {
    // The braces matter: they make the Take calls run from left to right, each moving p on, so the
    // arguments come out in the order they were stored. With parentheses the order would be
    // unspecified.
    std::tuple<A...> args{Take<A>(p)...};
    if (L == Layout::AfterReserved) p += 4;
    // This word is read without a test of the layout, so nodes recorded with Layout::None need a
    // different replay function. The value is the rounded size, and so also the step to the next
    // command.
    const uint32_t bytes = Take<uint32_t>(p);
    if (L == Layout::ThenReserved) p += 4;
    const void* image = p;
    std::apply([&](A... a) { Call<S>(a..., image); }, args);
    return p + bytes;
}

// Captures width x height (x depth) of the client image when there is one.
auto Capture2D(GlContext* ctx, int32_t w, int32_t h, GLenum format, GLenum type, const void* src, uint64_t bytes) {
    // The captured values are copies, but src still points into the application's memory, so the
    // closure must run before the compile entry returns.
    return [=](uint8_t* image) {
        if (src && bytes) __glCaptureClientImage(ctx, w, h, format, type, src, image);
    };
}
auto NoImage() {
    // RecordImage calls its capture unconditionally, so a command without an image passes one that
    // does nothing.
    return [](uint8_t*) {};
}

// ---- texture targets while compiling ----

enum TargetSet : uint32_t { k1D = 1, k2D = 2, k3D = 4 };
// The set is a mask of dimensions, so one test serves the commands of one, two and three
// dimensions.
bool IsTarget(GLenum t, uint32_t set) {
    if ((set & k1D) && t == globj::kTexture1D) return true;
    if ((set & k3D) && t == globj::kTexture3D) return true;
    // Cube faces and rectangles as the execute entries take them.
    return (set & k2D) && (t == globj::kTexture2D || t == globj::kTextureRectangle ||
                           (t >= globj::kCubeFaceFirst && t <= globj::kCubeFaceLast));
}
bool IsProxy(GLenum t, uint32_t set) {
    // The cube map has a single proxy target, while its faces are six separate targets in
    // IsTarget.
    return ((set & k1D) && t == globj::kProxy1D) || ((set & k3D) && t == globj::kProxy3D) ||
           ((set & k2D) && (t == globj::kProxy2D || t == globj::kProxyRect || t == globj::kProxyCube));
}
// GL_COMPILE: a proxy runs at once (`run`) and is not recorded, another
// target not in the set is an invalid-enum node; true when recording goes on.
template <class R>
bool TargetRecorded(GlContext* ctx, GLenum target, uint32_t set, bool proxies, R run) {
    // Commands that accept no proxy pass false; a proxy target then fails the test below and
    // becomes an invalid-enum node like any other wrong target.
    if (proxies && IsProxy(target, set)) {
        run();
        return false;
    }
    if (IsTarget(target, set)) return true;
    __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    return false;
}
// The texture-image check of GL_COMPILE: its error becomes the node.
bool TexImageChecked(GlContext* ctx, GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLsizei d,
                     GLint border, GLenum format, GLenum type) {
    // The check runs in silence because its error belongs to the replay of the list, not to the
    // compile call.
    const GLenum error = SilentError(ctx, [&] {
        __glCheckTexImageArgs(ctx, target, level, static_cast<GLenum>(ifmt), w, h, d, border, format, type);
    });
    if (error) __glRecordErrorNode(ctx, error);
    return error == 0;
}

// ---- glTexImage1D/2D/3D, glTexSubImage1D/2D/3D ----

GLAPIENTRY void CompileTexImage1D(GLenum target, GLint level, GLint ifmt, GLsizei w, GLint border, GLenum format,
                                  GLenum type, const void* pixels) {
    GlContext* ctx = Ctx();
    auto run = [&] { __glListCallSlot(ctx, kSlot_glTexImage1D, target, level, ifmt, w, border, format, type, pixels); };
    // When the command also executes, the execute entry reports on the arguments and the checks of
    // the other branch are skipped. The command is still recorded, so a bad argument shows again
    // at replay.
    if (Executes(ctx)) run();
    else if (!TargetRecorded(ctx, target, k1D, true, run) ||
             !TexImageChecked(ctx, target, level, ifmt, w, 2 * border + 1, 2 * border + 1, border, format, type))
        return;
    const ImageSize s = SizeOf(w, 1, 1, format, type);
    if (!SizeUsable(ctx, s)) return;
    // The argument order here must match the type list given to ReplayImage for this opcode;
    // nothing else ties the two together.
    RecordImage<Layout::Last>(ctx, 50, s.rounded, Capture2D(ctx, w, 1, format, type, pixels, s.bytes), target, level,
                              ifmt, w, border, format, type);
}

GLAPIENTRY void CompileTexImage2D(GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLint border,
                                  GLenum format, GLenum type, const void* pixels) {
    GlContext* ctx = Ctx();
    auto run = [&] { __glListCallSlot(ctx, kSlot_glTexImage2D, target, level, ifmt, w, h, border, format, type, pixels); };
    // The check wants a depth as well. The missing dimension is one texel plus the border on both
    // sides: 1 without a border and 3 with a border of 1.
    if (Executes(ctx)) run();
    else if (!TargetRecorded(ctx, target, k2D, true, run) ||
             !TexImageChecked(ctx, target, level, ifmt, w, h, 2 * border + 1, border, format, type))
        return;
    const ImageSize s = SizeOf(w, h, 1, format, type);
    if (!SizeUsable(ctx, s)) return;
    RecordImage<Layout::Last>(ctx, 51, s.rounded, Capture2D(ctx, w, h, format, type, pixels, s.bytes), target, level,
                              ifmt, w, h, border, format, type);
}

// A three-dimensional image captured under the packed-pixel form.
auto Capture3D(GlContext* ctx, int32_t w, int32_t h, int32_t d, GLenum format, GLenum type, const void* src,
               uint64_t bytes) {
    // As in Capture2D, a null source or an empty image leaves the cleared bytes as they are.
    return [=](uint8_t* image) {
        if (src && bytes) __glCaptureClientImage3D(ctx, w, h, d, format, type, src, image);
    };
}

GLAPIENTRY void CompileTexImage3D(GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLsizei d,
                                  GLint border, GLenum format, GLenum type, const void* pixels) {
    GlContext* ctx = Ctx();
    auto run = [&] {
        __glListCallSlot(ctx, kSlot_glTexImage3D, target, level, ifmt, w, h, d, border, format, type, pixels);
    };
    // The height and depth are real arguments here, so nothing is derived from the border.
    if (Executes(ctx)) run();
    else if (!TargetRecorded(ctx, target, k3D, true, run) ||
             !TexImageChecked(ctx, target, level, ifmt, w, h, d, border, format, type))
        return;
    GLenum sf, st;
    // sf and st say how the client image is read during capture. The node keeps the application's
    // own format and type, which the size is also computed from, so the captured form must fill
    // the same number of bytes.
    if (!__glCheckPackedImageFormat(ctx, format, type, &sf, &st)) return;
    const ImageSize s = SizeOf(w, h, d, format, type);
    if (!SizeUsable(ctx, s)) return;
    RecordImage<Layout::Last>(ctx, 155, s.rounded, Capture3D(ctx, w, h, d, sf, st, pixels, s.bytes), target, level,
                              ifmt, w, h, d, border, format, type);
}

// A sub-image's target while compiling (no proxies; the level checks
// wait for the replay, when the texture they read is bound).
bool SubTargetRecorded(GlContext* ctx, GLenum target, uint32_t set) {
    // An executing list skips the target test, as the execute entry has already judged the target.
    // The empty function is not called, because proxies are refused.
    return Executes(ctx) || TargetRecorded(ctx, target, set, false, [] {});
}

GLAPIENTRY void CompileTexSubImage1D(GLenum target, GLint level, GLint x, GLsizei w, GLenum format, GLenum type,
                                     const void* pixels) {
    GlContext* ctx = Ctx();
    // The command runs before anything is checked, so its errors come from the execute entry as in
    // a direct call.
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glTexSubImage1D, target, level, x, w, format, type, pixels);
    if (!SubTargetRecorded(ctx, target, k1D)) return;
    const ImageSize s = SizeOf(w, 1, 1, format, type);
    if (!SizeUsable(ctx, s)) return;
    // The offset is stored as given; whether it fits the level is decided by the texture bound at
    // replay.
    RecordImage<Layout::Last>(ctx, 134, s.rounded, Capture2D(ctx, w, 1, format, type, pixels, s.bytes), target, level,
                              x, w, format, type);
}
GLAPIENTRY void CompileTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                                     GLenum type, const void* pixels) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glTexSubImage2D, target, level, x, y, w, h, format, type, pixels);
    // A target outside the two-dimensional set, proxies included, ends the recording with an error
    // node.
    if (!SubTargetRecorded(ctx, target, k2D)) return;
    const ImageSize s = SizeOf(w, h, 1, format, type);
    if (!SizeUsable(ctx, s)) return;
    RecordImage<Layout::Last>(ctx, 135, s.rounded, Capture2D(ctx, w, h, format, type, pixels, s.bytes), target, level,
                              x, y, w, h, format, type);
}
GLAPIENTRY void CompileTexSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h,
                                     GLsizei d, GLenum format, GLenum type, const void* pixels) {
    GlContext* ctx = Ctx();
    if (Executes(ctx))
        __glListCallSlot(ctx, kSlot_glTexSubImage3D, target, level, x, y, z, w, h, d, format, type, pixels);
    if (!SubTargetRecorded(ctx, target, k3D)) return;
    GLenum sf, st;
    // The packed-pixel form is settled before the size, and a refusal records no image node.
    if (!__glCheckPackedImageFormat(ctx, format, type, &sf, &st)) return;
    const ImageSize s = SizeOf(w, h, d, format, type);
    if (!SizeUsable(ctx, s)) return;
    RecordImage<Layout::Last>(ctx, 156, s.rounded, Capture3D(ctx, w, h, d, sf, st, pixels, s.bytes), target, level,
                              x, y, z, w, h, d, format, type);
}

// ---- copies from the read buffer (no image) ----

bool IsDepthFormat(GLenum f) { return f == GL_DEPTH_COMPONENT || (f >= GL_DEPTH_COMPONENT16 && f <= GL_DEPTH_COMPONENT32); }

// GL_COMPILE: a depth format needs a depth buffer, then the image check
// with the format a copy reads.
bool CopyChecked(GlContext* ctx, GLenum target, GLint level, GLenum ifmt, GLsizei w, GLsizei h, GLint border) {
    const bool depth = IsDepthFormat(ifmt);
    // Without depth bits there is nothing to copy from, so this comes before the image check and
    // gives an invalid-operation node.
    if (depth && ctx->config.depth_bits == 0) {
        __glRecordErrorNode(ctx, GL_INVALID_OPERATION);
        return false;
    }
    // A copy has no client format, so the check is given one that suits the internal format: depth
    // for depth, RGBA for the rest.
    return TexImageChecked(ctx, target, level, static_cast<GLint>(ifmt), w, h, 2 * border + 1, border,
                           depth ? GL_DEPTH_COMPONENT : GL_RGBA, GL_FLOAT);
}

GLAPIENTRY void CompileCopyTexImage1D(GLenum target, GLint level, GLenum ifmt, GLint x, GLint y, GLsizei w, GLint border) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glCopyTexImage1D, target, level, ifmt, x, y, w, border);
    else if (!TargetRecorded(ctx, target, k1D, false, [] {}) ||
             !CopyChecked(ctx, target, level, ifmt, w, 2 * border + 1, border))
        return;
    // With Layout::None and no image bytes the node is the bare argument list, which is what
    // ReplayFixed reads back.
    RecordImage<Layout::None>(ctx, 129, 0, NoImage(), target, level, ifmt, x, y, w, border);
}
GLAPIENTRY void CompileCopyTexImage2D(GLenum target, GLint level, GLenum ifmt, GLint x, GLint y, GLsizei w, GLsizei h,
                                      GLint border) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glCopyTexImage2D, target, level, ifmt, x, y, w, h, border);
    else if (!TargetRecorded(ctx, target, k2D, false, [] {}) || !CopyChecked(ctx, target, level, ifmt, w, h, border))
        return;
    RecordImage<Layout::None>(ctx, 130, 0, NoImage(), target, level, ifmt, x, y, w, h, border);
}
// The sub-image copies: their checks read the level bound at replay.
template <uint32_t S, int16_t Op, uint32_t Set, class... A>
GLAPIENTRY void CompileCopySub(GLenum target, A... a) {
    // A holds the types after the target. They form both the entry's signature and the stored
    // node, so they must match the GL command and the ReplayFixed entry for Op.
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, target, a...);
    else if (!TargetRecorded(ctx, target, Set, false, [] {}))
        return;
    RecordImage<Layout::None>(ctx, Op, 0, NoImage(), target, a...);
}

// ---- compressed images: the four block formats of two dimensions ----

// Bytes of the blocks of a w x h image; 0 for another format.
uint64_t BlockBytes(GLenum format, int32_t w, int32_t h) {
    const uint64_t per = format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ? 8
                         : format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT ? 16
                                                                                                                    : 0;
    // Extents are rounded up to whole 4 x 4 blocks: 5 x 5 texels need 2 x 2 blocks, 32 bytes at 8
    // per block. Negative extents would turn into huge numbers here, so callers must refuse them
    // first.
    return (static_cast<uint64_t>(w) + 3) / 4 * ((static_cast<uint64_t>(h) + 3) / 4) * per;
}
// Both modes: a format without blocks is an invalid-enum node, negative
// extents or a size other than the blocks' (which the copy would run
// past) an invalid-value node; the block bytes, or -1 when refused.
int64_t CompressedBytes(GlContext* ctx, GLenum format, GLsizei w, GLsizei h, GLsizei size, bool borderOk) {
    // A 1 x 1 image takes one block in any known format, so a result of 0 means the format is
    // unknown. The comma records the node and then returns -1.
    if (!BlockBytes(format, 1, 1)) return __glRecordErrorNode(ctx, GL_INVALID_ENUM), -1;
    if (w < 0 || h < 0 || !borderOk) return __glRecordErrorNode(ctx, GL_INVALID_VALUE), -1;
    // The largest extents give 2^29 blocks each way, and at 16 bytes a block 2^62 bytes, which
    // still fits the signed result.
    const uint64_t blocks = BlockBytes(format, w, h);
    if (size < 0 || blocks != static_cast<uint64_t>(size)) return __glRecordErrorNode(ctx, GL_INVALID_VALUE), -1;
    return static_cast<int64_t>(blocks);
}
auto CopyBytes(const void* data, int64_t bytes) {
    // Compressed blocks are copied as they are; pixel unpacking does not apply to them.
    return [=](uint8_t* image) {
        if (data && bytes > 0) std::memcpy(image, data, static_cast<size_t>(bytes));
    };
}

GLAPIENTRY void CompileCompressedTexImage2D(GLenum target, GLint level, GLenum ifmt, GLsizei w, GLsizei h, GLint border,
                                            GLsizei size, const void* data) {
    GlContext* ctx = Ctx();
    auto run = [&] {
        __glListCallSlot(ctx, kSlot_glCompressedTexImage2D, target, level, ifmt, w, h, border, size, data);
    };
    const bool executes = Executes(ctx);
    if (executes) run();
    else if (!TargetRecorded(ctx, target, k2D, true, run))
        return;
    // The block test also runs after an execution, because the copy into the node trusts the byte
    // count. It comes before the texture check, so a wrong size is reported ahead of a wrong
    // level.
    const int64_t bytes = CompressedBytes(ctx, ifmt, w, h, size, border == 0);
    if (bytes < 0) return;
    if (!executes && !TexImageChecked(ctx, target, level, static_cast<GLint>(ifmt), w, h, 1, 0, GL_RGBA, GL_FLOAT)) return;
    // The byte count is passed as the last argument, so the layout adds no size word of its own.
    // It is the exact count, which ReplayCompressed hands back to GL.
    RecordImage<Layout::None>(ctx, 168, Round4(static_cast<uint64_t>(bytes)), CopyBytes(data, bytes), target, level,
                              ifmt, w, h, border, static_cast<uint32_t>(bytes));
}
GLAPIENTRY void CompileCompressedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                                               GLenum format, GLsizei size, const void* data) {
    GlContext* ctx = Ctx();
    if (Executes(ctx))
        __glListCallSlot(ctx, kSlot_glCompressedTexSubImage2D, target, level, x, y, w, h, format, size, data);
    else if (!TargetRecorded(ctx, target, k2D, false, [] {}))
        return;
    // A sub-image has no border argument, so that part of the test is passed as satisfied.
    const int64_t bytes = CompressedBytes(ctx, format, w, h, size, true);
    if (bytes < 0) return;
    RecordImage<Layout::None>(ctx, 171, Round4(static_cast<uint64_t>(bytes)), CopyBytes(data, bytes), target, level, x,
                              y, w, h, format, size);
}
// The compressed commands of one and three dimensions: never executed
// while compiling, an invalid-operation node in both modes.
template <class... A>
GLAPIENTRY void CompileCompressedOther(A...) {
    // The arguments are ignored, target included, so a proxy target is refused as well.
    __glRecordErrorNode(Ctx(), GL_INVALID_OPERATION);
}
template <uint32_t S, class... A>
const uint8_t* ReplayCompressed(const uint8_t* p) {
    std::tuple<A...> args{Take<A>(p)...};
    // The type list leaves out the byte count, since it has to be read apart: it is both an
    // argument of the command and the length of the data.
    const uint32_t bytes = Take<uint32_t>(p);
    const void* image = p;
    std::apply([&](A... a) { Call<S>(a..., static_cast<GLsizei>(bytes), image); }, args);
    // Must round as the recording did. Block sizes are multiples of 8, so in practice the two
    // counts agree.
    return p + Round4(bytes);
}

// ---- pixel drawing, filters, colour tables ----

// The format and type checks of glDrawPixels (`draw`) and the filters:
// 0 with the capture form written, an error node's code, or
// GL_INVALID_OPERATION, which a packed type with a format it does not
// fit raises at once.
GLenum PixelForm(GLenum format, GLenum type, bool draw, GLenum* sf, GLenum* st) {
    // GL_RED to GL_LUMINANCE_ALPHA is an unbroken run of enum values; the reversed orders and the
    // colour index lie outside it and are named singly.
    const bool color = format == GL_COLOR_INDEX || (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) ||
                       format == GL_ABGR_EXT || format == GL_BGR || format == GL_BGRA;
    // Stencil and depth data can be drawn, but they are no source for a filter.
    const bool extra = draw && (format == GL_STENCIL_INDEX || format == GL_DEPTH_COMPONENT);
    *sf = format;
    *st = type;
    if (!color && !extra) return GL_INVALID_ENUM;
    // One-bit data makes sense for index formats alone. The capture form stays the plain format
    // and type set above.
    if (type == GL_BITMAP) return format == GL_COLOR_INDEX || (draw && format == GL_STENCIL_INDEX) ? 0 : GL_INVALID_ENUM;
    return __glPackedCaptureForm(format, type, sf, st);
}
// True when recording goes on with the capture form; else the error is
// recorded as the rule says.
bool PixelFormUsable(GlContext* ctx, GLenum format, GLenum type, bool draw, GLenum* sf, GLenum* st) {
    const GLenum error = PixelForm(format, type, draw, sf, st);
    // The one error of this group that is raised while compiling; nothing is recorded for it, so
    // the replay stays silent about it.
    if (error == GL_INVALID_OPERATION) __glSetError(error);
    else if (error) __glRecordErrorNode(ctx, error);
    return error == 0;
}

GLAPIENTRY void CompileDrawPixels(GLsizei w, GLsizei h, GLenum format, GLenum type, const void* pixels) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glDrawPixels, w, h, format, type, pixels);
    // Tested ahead of the format, so a call with a negative extent and a bad format reports the
    // extent.
    if (w < 0 || h < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    GLenum sf, st;
    if (!PixelFormUsable(ctx, format, type, true, &sf, &st)) return;
    const ImageSize s = SizeOf(w, h, 1, format, type);
    if (!SizeUsable(ctx, s)) return;
    // The capture reads through sf and st, while the node stores the given format and type for the
    // replayed glDrawPixels.
    RecordImage<Layout::Last>(ctx, 108, s.rounded, Capture2D(ctx, w, h, sf, st, pixels, s.bytes), w, h, format, type);
}

GLAPIENTRY void CompileConvolutionFilter1D(GLenum target, GLenum ifmt, GLsizei w, GLenum format, GLenum type,
                                           const void* image) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glConvolutionFilter1D, target, ifmt, w, format, type, image);
    if (w < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    GLenum sf, st;
    if (!PixelFormUsable(ctx, format, type, false, &sf, &st)) return;
    const ImageSize s = SizeOf(w, 1, 1, format, type);
    if (!SizeUsable(ctx, s)) return;
    // Here the size word comes before the reserved one and in the two-dimensional filter after it.
    // The layout named here must be the one in the replay table, or the reserved zero would be
    // read as the size.
    RecordImage<Layout::ThenReserved>(ctx, 144, s.rounded, Capture2D(ctx, w, 1, sf, st, image, s.bytes), target, ifmt,
                                      w, format, type);
}
GLAPIENTRY void CompileConvolutionFilter2D(GLenum target, GLenum ifmt, GLsizei w, GLsizei h, GLenum format,
                                           GLenum type, const void* image) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glConvolutionFilter2D, target, ifmt, w, h, format, type, image);
    if (w < 0 || h < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    GLenum sf, st;
    if (!PixelFormUsable(ctx, format, type, false, &sf, &st)) return;
    const ImageSize s = SizeOf(w, h, 1, format, type);
    if (!SizeUsable(ctx, s)) return;
    // The image still starts right after both words, as in the other order; just the place of the
    // size differs.
    RecordImage<Layout::AfterReserved>(ctx, 145, s.rounded, Capture2D(ctx, w, h, sf, st, image, s.bytes), target, ifmt,
                                       w, h, format, type);
}

// glSeparableFilter2D: the row (width x 1) then the column, each rounded
// to 4 bytes, after four reserved words. The column is a one-row image of
// height pixels, as GL reads it: read as height rows of one pixel, the
// row alignment would skip pixels and run past the application's array.
GLAPIENTRY void CompileSeparableFilter2D(GLenum target, GLenum ifmt, GLsizei w, GLsizei h, GLenum format, GLenum type,
                                         const void* row, const void* column) {
    GlContext* ctx = Ctx();
    if (Executes(ctx))
        __glListCallSlot(ctx, kSlot_glSeparableFilter2D, target, ifmt, w, h, format, type, row, column);
    if (w < 0 || h < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    GLenum sf, st;
    if (!PixelFormUsable(ctx, format, type, false, &sf, &st)) return;
    const ImageSize r = SizeOf(w, 1, 1, format, type), c = SizeOf(h, 1, 1, format, type);
    // The second test is not reached when the first fails, so a call reports one error even if
    // both parts are too large.
    if (!SizeUsable(ctx, r) || !SizeUsable(ctx, c)) return;
    // The 40 bytes are ten words: six arguments and four zeros. No size is stored, since the
    // replay can work both out from the arguments.
    Record(ctx, 150, NodeBytes(40 + r.rounded + c.rounded), 0, [&](uint8_t* p) {
        for (uint32_t v : {target, ifmt, static_cast<uint32_t>(w), static_cast<uint32_t>(h), format, type, 0u, 0u, 0u, 0u})
            Put(p, v);
        // Clears both parts together, because either pointer may be null independently of the
        // other.
        std::memset(p, 0, static_cast<size_t>(r.rounded + c.rounded));
        if (row && r.bytes) __glCaptureClientImage(ctx, w, 1, sf, st, row, p);
        // The column starts at the rounded end of the row. A row of 5 luminance bytes takes 8, so
        // the column begins 8 bytes in.
        if (column && c.bytes) __glCaptureClientImage(ctx, h, 1, sf, st, column, p + r.rounded);
    });
}
const uint8_t* ReplaySeparableFilter2D(const uint8_t* p) {
    // Declarators are initialised from left to right, so the Take calls follow the stored order.
    const GLenum target = Take<GLenum>(p), ifmt = Take<GLenum>(p);
    const GLsizei w = Take<GLsizei>(p), h = Take<GLsizei>(p);
    const GLenum format = Take<GLenum>(p), type = Take<GLenum>(p);
    // Steps over the four reserved words.
    p += 16;
    // The sizes the compile entry found for the same arguments.
    const uint64_t row = SizeOf(w, 1, 1, format, type).rounded, column = SizeOf(h, 1, 1, format, type).rounded;
    Call<kSlot_glSeparableFilter2D>(target, ifmt, w, h, format, type, static_cast<const void*>(p),
                                    static_cast<const void*>(p + row));
    return p + row + column;
}

// The capture form of a colour table's image (its own when the type has none).
void TableForm(GLenum format, GLenum type, GLenum* sf, GLenum* st) {
    // A non-zero result is not reported here: the image is then captured in the format and type
    // given, so there is always a form to capture with.
    if (__glPackedCaptureForm(format, type, sf, st)) *sf = format, *st = type;
}
bool IsColorTableProxy(GLenum t) {
    return t == GL_PROXY_COLOR_TABLE || t == GL_PROXY_POST_CONVOLUTION_COLOR_TABLE ||
           t == GL_PROXY_POST_COLOR_MATRIX_COLOR_TABLE;
}

GLAPIENTRY void CompileColorTable(GLenum target, GLenum ifmt, GLsizei w, GLenum format, GLenum type, const void* table) {
    GlContext* ctx = Ctx();
    // The imaging proxies run at once in both modes and are not recorded.
    if (Executes(ctx) || IsColorTableProxy(target))
        __glListCallSlot(ctx, kSlot_glColorTable, target, ifmt, w, format, type, table);
    if (IsColorTableProxy(target)) return;
    const GLenum error = __glCheckColorTableArgs(ctx, target, ifmt, w, format, type);
    // Other errors do not stop the recording; the command goes into the list with its image and is
    // judged again at replay.
    if (error == GL_INVALID_ENUM || error == GL_INVALID_VALUE) return __glRecordErrorNode(ctx, error);
    const ImageSize s = SizeOf(w, 1, 1, format, type);
    if (!SizeUsable(ctx, s)) return;
    GLenum sf, st;
    // Called after the size is known to be usable, and it affects the capture alone; the node
    // keeps the format and type it was given.
    TableForm(format, type, &sf, &st);
    RecordImage<Layout::ThenReserved>(ctx, 138, s.rounded, Capture2D(ctx, w, 1, sf, st, table, s.bytes), target, ifmt,
                                      w, format, type);
}
GLAPIENTRY void CompileColorSubTable(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                                     const void* data) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glColorSubTable, target, start, count, format, type, data);
    // Stricter than the full table: whatever error the check finds replaces the command.
    if (const GLenum error = __glCheckColorSubTableArgs(ctx, target, start, count, format, type))
        return __glRecordErrorNode(ctx, error);
    const ImageSize s = SizeOf(count, 1, 1, format, type);
    if (!SizeUsable(ctx, s)) return;
    GLenum sf, st;
    TableForm(format, type, &sf, &st);
    // The start is stored but plays no part in the size; the image holds count entries.
    RecordImage<Layout::ThenReserved>(ctx, 142, s.rounded, Capture2D(ctx, count, 1, sf, st, data, s.bytes), target,
                                      start, count, format, type);
}

// ---- histogram and minmax ----

GLAPIENTRY void CompileHistogram(GLenum target, GLsizei w, GLenum ifmt, GLboolean sink) {
    GlContext* ctx = Ctx();
    // The proxy is treated as in CompileColorTable. For other targets the arguments are recorded
    // unchecked, and errors in them appear when the list runs.
    if (Executes(ctx) || target == GL_PROXY_HISTOGRAM)
        __glListCallSlot(ctx, kSlot_glHistogram, target, w, ifmt, sink);
    if (target == GL_PROXY_HISTOGRAM) return;
    RecordImage<Layout::None>(ctx, 151, 0, NoImage(), target, w, ifmt, sink);
}
// A command of one target: another is an invalid-enum node.
template <uint32_t S, int16_t Op, GLenum Target, class... A>
GLAPIENTRY void CompileOneTarget(GLenum target, A... a) {
    GlContext* ctx = Ctx();
    // Runs before the target is tested, so a wrong target raises its error now and leaves an error
    // node for the replay too.
    if (Executes(ctx)) __glListCallSlot(ctx, S, target, a...);
    if (target != Target) return __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    RecordImage<Layout::None>(ctx, Op, 0, NoImage(), target, a...);
}

// ---- bitmap, stipple, evaluator maps ----

GLAPIENTRY void CompileBitmap(GLsizei w, GLsizei h, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                              const GLubyte* bitmap) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glBitmap, w, h, xorig, yorig, xmove, ymove, bitmap);
    const ImageSize s = SizeOf(w, h, 1, GL_COLOR_INDEX, GL_BITMAP);
    // A bitmap of zero width or height passes and is recorded, which matters because glBitmap
    // still moves the raster position.
    if (!SizeUsable(ctx, s)) return;
    RecordImage<Layout::Last>(ctx, 10, s.rounded, Capture2D(ctx, w, h, GL_COLOR_INDEX, GL_BITMAP, bitmap, s.bytes), w,
                              h, xorig, yorig, xmove, ymove);
}
const uint8_t* ReplayBitmap(const uint8_t* p) {
    // ReplayImage would pass the image as const void*, which does not convert to the GLubyte
    // pointer glBitmap takes, so this layout is read by hand.
    const GLsizei w = Take<GLsizei>(p), h = Take<GLsizei>(p);
    const GLfloat x0 = Take<GLfloat>(p), y0 = Take<GLfloat>(p), xm = Take<GLfloat>(p), ym = Take<GLfloat>(p);
    const uint32_t bytes = Take<uint32_t>(p);
    Call<kSlot_glBitmap>(w, h, x0, y0, xm, ym, reinterpret_cast<const GLubyte*>(p));
    return p + bytes;
}

GLAPIENTRY void CompilePolygonStipple(const GLubyte* mask) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glPolygonStipple, mask);
    // A null mask records nothing, whereas a null bitmap is stored as zeros.
    if (!mask) return;
    // The stipple is fixed at 32 rows of 32 bits, 4 bytes each, so 128 bytes always suffice and no
    // size word is needed.
    Record(ctx, 45, 128, 0, [&](uint8_t* p) { __glCaptureClientImage(ctx, 32, 32, GL_COLOR_INDEX, GL_BITMAP, mask, p); });
}
const uint8_t* ReplayPolygonStipple(const uint8_t* p) {
    Call<kSlot_glPolygonStipple>(reinterpret_cast<const GLubyte*>(p));
    return p + 128;
}

// The checks of one map dimension: 0 or the error node's code.
GLenum MapDimension(int32_t k, GLint order, GLint stride, double a, double b) {
    // A stride below k would make neighbouring points overlap, and equal ends leave an empty
    // interval that evaluation cannot scale over. The order must lie between 1 and kEvalMaxOrder.
    return order > kEvalMaxOrder || stride < k || order < 1 || a == b ? GL_INVALID_VALUE : 0;
}

template <uint32_t S, int16_t Op, class T>
GLAPIENTRY void CompileMap1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, target, u1, u2, stride, order, points);
    const int32_t k = __glEvalTargetComponents(target);
    // The component count comes first because the stride check depends on it.
    if (k < 0) return __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    if (const GLenum error = MapDimension(k, order, stride, u1, u2)) return __glRecordErrorNode(ctx, error);
    if (!points) return;
    const int32_t n = __glMap1StoreSize(k, order);
    // The 16 bytes are target, both ends and order. A cubic map of three components adds 12
    // floats, 48 bytes, for 64 in all.
    Record(ctx, Op, 16 + 4 * static_cast<size_t>(n), 0, [&](uint8_t* p) {
        Put(p, target);
        Put(p, static_cast<float>(u1));
        Put(p, static_cast<float>(u2));
        Put(p, order);
        // Points are packed and turned into floats here, so the application's stride is not stored
        // and both source types replay alike.
        if constexpr (sizeof(T) == 4) __glCopyMap1f(k, order, stride, points, reinterpret_cast<float*>(p));
        else __glCopyMap1d(k, order, stride, points, reinterpret_cast<float*>(p));
    });
}
const uint8_t* ReplayMap1(const uint8_t* p) {
    const GLenum target = Take<GLenum>(p);
    const GLfloat u1 = Take<GLfloat>(p), u2 = Take<GLfloat>(p);
    const GLint order = Take<GLint>(p);
    // The component count is derived from the target again and serves as the stride, since the
    // stored points have no gaps.
    const int32_t k = __glEvalTargetComponents(target);
    Call<kSlot_glMap1f>(target, u1, u2, GLint{k}, order, reinterpret_cast<const GLfloat*>(p));
    return p + 4 * static_cast<size_t>(__glMap1StoreSize(k, order));
}

template <uint32_t S, int16_t Op, class T>
GLAPIENTRY void CompileMap2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride,
                            GLint vorder, const T* points) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
    const int32_t k = __glEvalTargetComponents(target);
    if (k < 0) return __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    // The v dimension is looked at only if u passed, so one call gives one error node.
    GLenum error = MapDimension(k, uorder, ustride, u1, u2);
    if (!error) error = MapDimension(k, vorder, vstride, v1, v2);
    if (error) return __glRecordErrorNode(ctx, error);
    if (!points) return;
    const int32_t n = __glMap2StoreSize(k, uorder, vorder);
    // The 28 bytes are seven words: the target, then two ends and an order for each direction.
    // ReplayMap2 reads them in this sequence.
    Record(ctx, Op, 28 + 4 * static_cast<size_t>(n), 0, [&](uint8_t* p) {
        Put(p, target);
        Put(p, static_cast<float>(u1));
        Put(p, static_cast<float>(u2));
        Put(p, uorder);
        Put(p, static_cast<float>(v1));
        Put(p, static_cast<float>(v2));
        Put(p, vorder);
        // The header words are written by now, so p stands at the first control point.
        auto* dst = reinterpret_cast<float*>(p);
        if constexpr (sizeof(T) == 4) __glCopyMap2f(k, uorder, vorder, ustride, vstride, points, dst);
        else __glCopyMap2d(k, uorder, vorder, ustride, vstride, points, dst);
    });
}
const uint8_t* ReplayMap2(const uint8_t* p) {
    const GLenum target = Take<GLenum>(p);
    const GLfloat u1 = Take<GLfloat>(p), u2 = Take<GLfloat>(p);
    const GLint uorder = Take<GLint>(p);
    const GLfloat v1 = Take<GLfloat>(p), v2 = Take<GLfloat>(p);
    const GLint vorder = Take<GLint>(p);
    // With three components and a v order of 4, the replay passes a u stride of 12 and a v stride
    // of 3.
    const int32_t k = __glEvalTargetComponents(target);
    // Packed u-major: the u stride spans a row of v points.
    Call<kSlot_glMap2f>(target, u1, u2, GLint{k * vorder}, uorder, v1, v2, GLint{k}, vorder,
                        reinterpret_cast<const GLfloat*>(p));
    // The step comes from the same size function the recording used, with the orders read back
    // from the node.
    return p + 4 * static_cast<size_t>(__glMap2StoreSize(k, uorder, vorder));
}

using U = GLuint;
using I = GLint;
using Z = GLsizei;
using N = GLenum;

}  // namespace

void __glListFillImageEntries(GlEntry* s) {
    s[kSlot_glBitmap] = E(&CompileBitmap);
    s[kSlot_glPolygonStipple] = E(&CompilePolygonStipple);
    // The number is the opcode. Double and float maps have their own opcodes and entries, though
    // the stored nodes have the same form.
    s[kSlot_glMap1d] = E(&CompileMap1<kSlot_glMap1d, 78, GLdouble>);
    s[kSlot_glMap1f] = E(&CompileMap1<kSlot_glMap1f, 79, GLfloat>);
    s[kSlot_glMap2d] = E(&CompileMap2<kSlot_glMap2d, 80, GLdouble>);
    s[kSlot_glMap2f] = E(&CompileMap2<kSlot_glMap2f, 81, GLfloat>);
    s[kSlot_glDrawPixels] = E(&CompileDrawPixels);
    s[kSlot_glTexImage1D] = E(&CompileTexImage1D);
    s[kSlot_glTexImage2D] = E(&CompileTexImage2D);
    s[kSlot_glTexImage3D] = E(&CompileTexImage3D);
    s[kSlot_glTexSubImage1D] = E(&CompileTexSubImage1D);
    s[kSlot_glTexSubImage2D] = E(&CompileTexSubImage2D);
    s[kSlot_glTexSubImage3D] = E(&CompileTexSubImage3D);
    s[kSlot_glCopyTexImage1D] = E(&CompileCopyTexImage1D);
    s[kSlot_glCopyTexImage2D] = E(&CompileCopyTexImage2D);
    // The types are those after the target. The table keeps no signatures, so a wrong list would
    // compile and then misread the caller's arguments.
    s[kSlot_glCopyTexSubImage1D] = E(&CompileCopySub<kSlot_glCopyTexSubImage1D, 131, k1D, I, I, I, I, Z>);
    s[kSlot_glCopyTexSubImage2D] = E(&CompileCopySub<kSlot_glCopyTexSubImage2D, 132, k2D, I, I, I, I, I, Z, Z>);
    s[kSlot_glCopyTexSubImage3D] = E(&CompileCopySub<kSlot_glCopyTexSubImage3D, 157, k3D, I, I, I, I, I, I, Z, Z>);
    s[kSlot_glCompressedTexImage2D] = E(&CompileCompressedTexImage2D);
    s[kSlot_glCompressedTexSubImage2D] = E(&CompileCompressedTexSubImage2D);
    // These lists only have to match the calling signature, as none of the arguments is used.
    s[kSlot_glCompressedTexImage1D] = E(&CompileCompressedOther<N, I, N, Z, I, Z, const void*>);
    s[kSlot_glCompressedTexImage3D] = E(&CompileCompressedOther<N, I, N, Z, Z, Z, I, Z, const void*>);
    s[kSlot_glCompressedTexSubImage1D] = E(&CompileCompressedOther<N, I, I, Z, N, Z, const void*>);
    s[kSlot_glCompressedTexSubImage3D] = E(&CompileCompressedOther<N, I, I, I, I, Z, Z, Z, N, Z, const void*>);
    s[kSlot_glColorTable] = E(&CompileColorTable);
    s[kSlot_glColorSubTable] = E(&CompileColorSubTable);
    // Copies from the read buffer into tables and filters carry no client memory, so they use the
    // generic fixed-argument entry and get no checks in the code here.
    s[kSlot_glCopyColorTable] = E(&CompileFixed<kSlot_glCopyColorTable, 141, N, N, I, I, Z>);
    s[kSlot_glCopyColorSubTable] = E(&CompileFixed<kSlot_glCopyColorSubTable, 143, N, Z, I, I, Z>);
    s[kSlot_glConvolutionFilter1D] = E(&CompileConvolutionFilter1D);
    s[kSlot_glConvolutionFilter2D] = E(&CompileConvolutionFilter2D);
    s[kSlot_glSeparableFilter2D] = E(&CompileSeparableFilter2D);
    s[kSlot_glCopyConvolutionFilter1D] = E(&CompileFixed<kSlot_glCopyConvolutionFilter1D, 148, N, N, I, I, Z>);
    s[kSlot_glCopyConvolutionFilter2D] = E(&CompileFixed<kSlot_glCopyConvolutionFilter2D, 149, N, N, I, I, Z, Z>);
    s[kSlot_glHistogram] = E(&CompileHistogram);
    s[kSlot_glMinmax] = E(&CompileOneTarget<kSlot_glMinmax, 152, GL_MINMAX, N, GLboolean>);
    s[kSlot_glResetHistogram] = E(&CompileOneTarget<kSlot_glResetHistogram, 153, GL_HISTOGRAM>);
    s[kSlot_glResetMinmax] = E(&CompileOneTarget<kSlot_glResetMinmax, 154, GL_MINMAX>);
}

// An index is the opcode given to Record, and its type list repeats the recorded arguments in
// order. A missing or swapped type would shift everything read after it.
void __glListImageReplays(GlReplayFn* t) {
    t[10] = &ReplayBitmap;
    t[45] = &ReplayPolygonStipple;
    t[50] = &ReplayImage<kSlot_glTexImage1D, Layout::Last, N, I, I, Z, I, N, N>;
    t[51] = &ReplayImage<kSlot_glTexImage2D, Layout::Last, N, I, I, Z, Z, I, N, N>;
    // One function serves both opcodes because the points of either are already floats.
    t[78] = t[79] = &ReplayMap1;
    t[80] = t[81] = &ReplayMap2;
    t[108] = &ReplayImage<kSlot_glDrawPixels, Layout::Last, Z, Z, N, N>;
    // The copy commands were recorded with Layout::None, so there is no size word or image for the
    // replay to skip.
    t[129] = &ReplayFixed<kSlot_glCopyTexImage1D, N, I, N, I, I, Z, I>;
    t[130] = &ReplayFixed<kSlot_glCopyTexImage2D, N, I, N, I, I, Z, Z, I>;
    t[131] = &ReplayFixed<kSlot_glCopyTexSubImage1D, N, I, I, I, I, Z>;
    t[132] = &ReplayFixed<kSlot_glCopyTexSubImage2D, N, I, I, I, I, I, Z, Z>;
    t[134] = &ReplayImage<kSlot_glTexSubImage1D, Layout::Last, N, I, I, Z, N, N>;
    t[135] = &ReplayImage<kSlot_glTexSubImage2D, Layout::Last, N, I, I, I, Z, Z, N, N>;
    t[138] = &ReplayImage<kSlot_glColorTable, Layout::ThenReserved, N, N, Z, N, N>;
    t[141] = &ReplayFixed<kSlot_glCopyColorTable, N, N, I, I, Z>;
    t[142] = &ReplayImage<kSlot_glColorSubTable, Layout::ThenReserved, N, Z, Z, N, N>;
    t[143] = &ReplayFixed<kSlot_glCopyColorSubTable, N, Z, I, I, Z>;
    t[144] = &ReplayImage<kSlot_glConvolutionFilter1D, Layout::ThenReserved, N, N, Z, N, N>;
    // The one image command with its reserved word ahead of the size, as its compile entry writes
    // it.
    t[145] = &ReplayImage<kSlot_glConvolutionFilter2D, Layout::AfterReserved, N, N, Z, Z, N, N>;
    t[148] = &ReplayFixed<kSlot_glCopyConvolutionFilter1D, N, N, I, I, Z>;
    t[149] = &ReplayFixed<kSlot_glCopyConvolutionFilter2D, N, N, I, I, Z, Z>;
    t[150] = &ReplaySeparableFilter2D;
    t[151] = &ReplayFixed<kSlot_glHistogram, N, Z, N, GLboolean>;
    t[152] = &ReplayFixed<kSlot_glMinmax, N, N, GLboolean>;
    t[153] = &ReplayFixed<kSlot_glResetHistogram, N>;
    t[154] = &ReplayFixed<kSlot_glResetMinmax, N>;
    t[155] = &ReplayImage<kSlot_glTexImage3D, Layout::Last, N, I, I, Z, Z, Z, I, N, N>;
    t[156] = &ReplayImage<kSlot_glTexSubImage3D, Layout::Last, N, I, I, I, I, Z, Z, Z, N, N>;
    t[157] = &ReplayFixed<kSlot_glCopyTexSubImage3D, N, I, I, I, I, I, I, Z, Z>;
    // The list stops before the byte count, which ReplayCompressed reads and adds to the call
    // itself.
    t[168] = &ReplayCompressed<kSlot_glCompressedTexImage2D, N, I, N, Z, Z, I>;
    t[171] = &ReplayCompressed<kSlot_glCompressedTexSubImage2D, N, I, I, I, Z, Z, N>;
}
