// The imaging records' life, the inputs they give the transfer validation,
// and the format rules, checks and preambles the imaging calls share.
#include "OpenGLCore/pixel/imaging_state.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/pixel/pixel_desc.h"

namespace {

// Creates a context's imaging records, fills in their defaults and later frees them with the
// storage they own. Entry points come in through the context preambles, validate with the format
// helpers, find their record by target and then mark the change. Before a transfer, the records
// and the enables are condensed into the inputs from which its stages are chosen. The target
// arrays run parallel to the record arrays, so a position in one is the index in the other.
constexpr GLenum kTableTargets[kImagingTableCount] = {
    GL_COLOR_TABLE,       GL_POST_CONVOLUTION_COLOR_TABLE,       GL_POST_COLOR_MATRIX_COLOR_TABLE,
    GL_PROXY_COLOR_TABLE, GL_PROXY_POST_CONVOLUTION_COLOR_TABLE, GL_PROXY_POST_COLOR_MATRIX_COLOR_TABLE};
constexpr GLenum kFilterTargets[kImagingFilterCount] = {GL_CONVOLUTION_1D, GL_CONVOLUTION_2D, GL_SEPARABLE_2D};

void Ones(float v[4]) { v[0] = v[1] = v[2] = v[3] = 1.0f; }

void SetDefaults(GlImagingState& s) {
    // Zeroing leaves every storage pointer null and every width 0, which the rest of the code
    // reads as "not defined". The loops below add only the defaults that are not zero.
    std::memset(&s, 0, sizeof s);
    for (int i = 0; i < kImagingTableCount; ++i) {
        s.tables[i].target = kTableTargets[i];
        s.tables[i].internalFormat = GL_RGBA;
        Ones(s.tables[i].scale);
    }
    for (int i = 0; i < kImagingFilterCount; ++i) {
        s.filters[i].target = kFilterTargets[i];
        s.filters[i].internalFormat = GL_RGBA;
        s.filters[i].borderMode = GL_REDUCE;
        Ones(s.filters[i].scale);
    }
    s.histogram.internalFormat = s.proxyHistogram.internalFormat = GL_RGBA;
    s.minmax.format = s.minmax.internalFormat = s.minmax.baseFormat = GL_RGBA;
    s.minmax.type = GL_FLOAT;
}

// A filter the convolution stages can run: defined, with storage.
bool FilterUsable(const GlConvolutionFilter& f) { return f.storage && f.width > 0 && f.height > 0; }

bool IsPackedRgbType(GLenum t) {
    return t == GL_UNSIGNED_BYTE_3_3_2 || t == GL_UNSIGNED_BYTE_2_3_3_REV || t == GL_UNSIGNED_SHORT_5_6_5 ||
           t == GL_UNSIGNED_SHORT_5_6_5_REV;
}
bool IsPackedRgbaType(GLenum t) {
    return t == GL_UNSIGNED_SHORT_4_4_4_4 || t == GL_UNSIGNED_SHORT_4_4_4_4_REV || t == GL_UNSIGNED_SHORT_5_5_5_1 ||
           t == GL_UNSIGNED_SHORT_1_5_5_5_REV || t == GL_UNSIGNED_INT_8_8_8_8 || t == GL_UNSIGNED_INT_8_8_8_8_REV ||
           t == GL_UNSIGNED_INT_10_10_10_2 || t == GL_UNSIGNED_INT_2_10_10_10_REV;
}

}  // namespace

bool __glInitImagingState(GlContext* ctx) {
    auto* s = static_cast<GlImagingState*>(ctx->os.calloc(ctx, 1, sizeof(GlImagingState)));
    if (!s) return false;
    // The defaults are complete before the pointer is published in the pixel state, so no reader
    // reaches a half-filled block.
    SetDefaults(*s);
    PixState(ctx).imagingRecords = s;
    return true;
}

void __glFreeImagingState(GlContext* ctx) {
    // The pixel state itself may be absent, so it is tested before its records are read.
    GlImagingState* s = ctx->pixel ? ctx->pixel->imagingRecords : nullptr;
    if (!s) return;
    for (GlColorTable& t : s->tables) ctx->os.free(ctx, t.storage);
    for (GlConvolutionFilter& f : s->filters) ctx->os.free(ctx, f.storage);
    ctx->os.free(ctx, s->histogram.storage);
    ctx->os.free(ctx, s->proxyHistogram.storage);
    ctx->os.free(ctx, s);
    // With the pointer cleared, a second call returns early and __glImagingCheckContext yields
    // null instead of a dangling block.
    ctx->pixel->imagingRecords = nullptr;
}

void __glFillImagingInputs(GlContext* ctx) {
    GlPixelState& p = PixState(ctx);
    PixelImagingInputs& in = p.imaging;
    const GlEnableState& e = ctx->state.enables;
    in = PixelImagingInputs{};
    // The inputs were reset just above, so without records they keep their initial values,
    // whatever the enables say.
    if (!p.imagingRecords) return;
    const GlImagingState& s = *p.imagingRecords;
    in.colorTable = e.color_table;
    in.postConvolutionColorTable = e.post_convolution_color_table;
    in.postColorMatrixColorTable = e.post_color_matrix_color_table;
    in.convolution1D = e.convolution_1d;
    in.convolution2D = e.convolution_2d;
    in.separable2D = e.separable_2d;
    in.histogram = e.histogram;
    in.minmax = e.minmax;
    // A table, filter or histogram without storage (never defined, or left
    // so by a failed allocation) reads as size 0: its stage is left out.
    for (int i = 0; i < 3; ++i) in.colorTableWidth[i] = s.tables[i].storage ? s.tables[i].width : 0;
    in.histogramWidth = s.histogram.storage ? s.histogram.width : 0;
    for (int i = 0; i < kImagingFilterCount; ++i) {
        const GlConvolutionFilter& f = s.filters[i];
        const bool usable = FilterUsable(f);
        // Both sizes drop to 0 together when the filter is unusable, while the border mode is
        // passed on in either case.
        in.filters[i] = {usable ? f.width : 0, usable ? f.height : 0, f.borderMode};
    }
}

// Reduces a sized internal format to the base format that decides its component count. Formats
// without a sized range are listed in the switch and the rest are caught by enum ranges; an
// unknown value, including the old counts 1 to 4, gives 0.
GLenum __glImagingBaseFormat(GLenum f) {
    switch (f) {
    case GL_ALPHA: case GL_ALPHA4: case GL_ALPHA8: case GL_ALPHA12: case GL_ALPHA16: return GL_ALPHA;
    case GL_LUMINANCE: case GL_LUMINANCE4: case GL_LUMINANCE8: case GL_LUMINANCE12: case GL_LUMINANCE16:
        return GL_LUMINANCE;
    case GL_INTENSITY: case GL_INTENSITY4: case GL_INTENSITY8: case GL_INTENSITY12: case GL_INTENSITY16:
        return GL_INTENSITY;
    case GL_LUMINANCE_ALPHA: return GL_LUMINANCE_ALPHA;
    case GL_RGB: case GL_R3_G3_B2: return GL_RGB;
    case GL_RGBA: return GL_RGBA;
    default: break;
    }
    if (f >= GL_LUMINANCE4_ALPHA4 && f <= GL_LUMINANCE16_ALPHA16) return GL_LUMINANCE_ALPHA;
    if (f >= GL_RGB4 && f <= GL_RGB16) return GL_RGB;
    // The range relies on the GL enum values being consecutive. It also covers GL_RGB5_A1 and
    // GL_RGB10_A2, which carry alpha and so belong here and not with GL_RGB.
    if (f >= GL_RGBA2 && f <= GL_RGBA16) return GL_RGBA;
    return 0;
}

int32_t __glImagingComponents(GLenum base) {
    switch (base) {
    case GL_ALPHA: case GL_LUMINANCE: case GL_INTENSITY: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    default: return 0;
    }
}

// The result indexes kImagingComponentOf and kImagingFormatComponents, so a caller must rule out
// -1 before using it.
int __glImagingFormatIndex(GLenum base) {
    switch (base) {
    case GL_ALPHA: return kImgA;
    case GL_LUMINANCE: return kImgL;
    case GL_LUMINANCE_ALPHA: return kImgLA;
    case GL_INTENSITY: return kImgI;
    case GL_RGB: return kImgRGB;
    case GL_RGBA: return kImgRGBA;
    default: return -1;
    }
}

bool __glImagingClientFormat(GLenum f) {
    return f == GL_RED || f == GL_GREEN || f == GL_BLUE || f == GL_ALPHA || f == GL_RGB || f == GL_RGBA ||
           f == GL_LUMINANCE || f == GL_LUMINANCE_ALPHA || f == GL_ABGR_EXT || f == GL_BGR || f == GL_BGRA;
}

// The GL values from GL_BYTE to GL_FLOAT are consecutive: signed and unsigned byte, short and int,
// then float. GL_BITMAP and the packed types lie outside.
bool __glImagingPlainType(GLenum t) { return t >= GL_BYTE && t <= GL_FLOAT; }

GLenum __glImagingFormatTypeError(GLenum format, GLenum type) {
    // The format is judged first, so an unknown format gives GL_INVALID_ENUM whatever the type is.
    if (!__glImagingClientFormat(format)) return GL_INVALID_ENUM;
    if (__glImagingPlainType(type)) return 0;
    // Both enums are valid here and only the pairing can fail: GL_RGB with GL_UNSIGNED_SHORT_5_6_5
    // gives 0, GL_RED with the same type gives GL_INVALID_OPERATION.
    if (IsPackedRgbType(type)) return format == GL_RGB || format == GL_BGR ? 0 : GL_INVALID_OPERATION;
    if (IsPackedRgbaType(type))
        return format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA ? 0 : GL_INVALID_OPERATION;
    return GL_INVALID_ENUM;
}

bool __glImagingCheck(GLenum error) {
    if (error == 0) return true;
    __glSetError(error);
    return false;
}

void __glImagingMarkChanged(GlContext* ctx, uint32_t softBit) {
    // Both words are OR-ed, so marks left by earlier calls stay set beside the new one.
    ctx->state.summary |= kDirtyPixelState;
    PixState(ctx).softPixelDirty |= softBit;
}

// The descriptor belongs to the context and is reused, so each call discards the set-up of the
// previous imaging transfer. Use it for one transfer at a time and do not free it.
PixelOpDesc* __glImagingDesc(GlContext* ctx) {
    PixelOpDesc* d = PixState(ctx).desc;
    __glResetPixelOpDesc(d);
    return d;
}

GlContext* __glImagingCheckContext() {
    GlContext* ctx = __glGetCurrentContext();
    if (!ctx) return nullptr;
    // Only this case records an error; a missing context or missing records return null silently,
    // so callers just leave on null.
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    if (!ctx->pixel || !ctx->pixel->imagingRecords) return nullptr;
    return ctx;
}

GlContext* __glImagingFullContext() {
    GlContext* ctx = __glImagingCheckContext();
    // Pending vertices were issued under the old state, so they must be drawn before the caller
    // changes a record.
    if (ctx) __glFlushPendingWork(ctx);
    return ctx;
}

GlColorTable* __glLookupColorTable(GlContext* ctx, GLenum target, bool* isProxy) {
    for (int i = 0; i < kImagingTableCount; ++i)
        if (kTableTargets[i] == target) {
            *isProxy = i >= 3;
            // The pointer leads into the context's own block and stays valid until
            // __glFreeImagingState. Index 3, GL_PROXY_COLOR_TABLE, is the first one reported as a
            // proxy.
            return &Imaging(ctx).tables[i];
        }
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
}

GlConvolutionFilter* __glLookupConvolutionFilter(GlContext* ctx, GLenum target) {
    for (int i = 0; i < kImagingFilterCount; ++i)
        if (kFilterTargets[i] == target) return &Imaging(ctx).filters[i];
    // Unlike the other lookups, this one records no GL error, so the caller has to report a bad
    // target itself.
    return nullptr;
}

GlHistogram* __glLookupHistogram(GlContext* ctx, GLenum target, bool* isProxy) {
    *isProxy = target == GL_PROXY_HISTOGRAM;
    if (target == GL_HISTOGRAM) return &Imaging(ctx).histogram;
    if (target == GL_PROXY_HISTOGRAM) return &Imaging(ctx).proxyHistogram;
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
}

GlMinmax* __glLookupMinmax(GlContext* ctx, GLenum target) {
    if (target == GL_MINMAX) return &Imaging(ctx).minmax;
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
}

void __glImagingFillEntries(GlEntry* slots, int table) {
    // Slots are written for the execute table alone; a call for another table leaves its slots as
    // they were.
    if (table != kGlExecuteEntries) return;
    __glColorTableFillEntries(slots);
    __glFilterFillEntries(slots);
    __glStatisticsFillEntries(slots);
}
