// Pixel store, transfer, zoom and map state: defaults, the setters and
// getters, the format/type checks and the colour scale tables.
#include "OpenGLCore/pixel/pixel_state.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_query.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/pixel/eval_state.h"
#include "OpenGLCore/pixel/imaging_state.h"
#include "OpenGLCore/pixel/pixel_convert.h"
#include "OpenGLCore/pixel/pixel_desc.h"
#include "OpenGLCore/pixel/pixel_device.h"
#include "OpenGLCore/pixel/pixel_rect_capture.h"
#include "OpenGLCore/pixel/pixel_rect_entries.h"

namespace {

// Keeps the pixel state of a context and guards every change to it. A setter takes its context,
// flushes pending work, validates, stores the value and then calls Notify, which tells the device
// hook and raises the dirty bits; a rejected value returns before Notify. StoreField and
// TransferFloat map GL names to fields for both the setters and __glPixelQueryState, so a name
// added there is settable and readable at once. Initialisation must run before the entries, which
// work on ctx->pixel. The format and type checks serve the pixel rectangle entries, which stop
// when one returns false.
constexpr PixelStoreModes kDefaultStore = {4, 0, 0, 0, 0, 0, 0, 0};

// Float to a 32-bit integer: NaN becomes 0 and values beyond the range the
// nearest end (clamped in float first, so the conversion is defined).
int32_t ClampedInt(double v) {
    // Only NaN differs from itself. The final cast truncates toward zero, 2.7 to 2 and -2.7 to -2,
    // which is what RoundAway counts on after it has added its half.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
// Rounds half away from zero.
int32_t RoundAway(float f) {
    // The sum is taken in double: in float, 0.49999997 + 0.5 would round up to 1.0 and give 1
    // instead of 0. 2.5 becomes 3.0 and gives 3; -2.5 becomes -3.0 and gives -3.
    double v = f;
    return ClampedInt(v >= 0 ? v + 0.5 : v - 0.5);
}

// Tells the device hook first, then marks the pixel state dirty for the context and, through
// softBit, in the separate software mask. Call it after the new value is stored, since the hook
// may read the state. For pixel maps arg carries the GL type the values came in.
void Notify(GlContext* ctx, uint32_t hook, uintptr_t arg, uint32_t softBit) {
    ctx->hooks.slot[hook](ctx, arg, 0, 0, 0);
    ctx->state.summary |= kDirtyPixelState;
    PixState(ctx).softPixelDirty |= softBit;
}

// Map reset: one entry 0. False (map untouched) when out of memory.
bool ResetMap(GlContext* ctx, PixelMap& m) {
    // Four zero bytes read as integer 0 and as float 0.0, so one allocation serves index and
    // colour maps alike. It is made before the old array is freed, which is how a failure leaves
    // the map usable.
    void* data = ctx->os.calloc(ctx, 1, 4);
    if (!data) return false;
    ctx->os.free(ctx, m.data);
    m.data = data;
    m.size = 1;
    return true;
}

// Scales of 1 with the remaining transfer fields cleared make the transfer an identity.
// abgrEnabled decides whether __glCheckPixelFormatType accepts GL_ABGR_EXT;
// __glCheckReadPixelsArgs accepts that format without looking at it.
void SetDefaults(GlPixelState& p) {
    p.pack = p.unpack = kDefaultStore;
    PixelTransferState& t = p.transfer;
    t = {};
    t.redScale = t.greenScale = t.blueScale = t.alphaScale = t.depthScale = 1.0f;
    t.zoomX = t.zoomY = 1.0f;
    for (int i = 0; i < 4; ++i) t.postConvolutionScale[i] = t.postColorMatrixScale[i] = 1.0f;
    p.mapColor = p.mapStencil = 0;
    p.abgrEnabled = 1;
}

// The channel maximum of a mask: the mask shifted down to its lowest bit.
uint32_t ChannelMax(uint32_t mask) {
    // An empty mask has no set bit to stop the shifting loop below, so it must leave here. With a
    // bit set, 0xF800 shifts down to 0x1F, a maximum of 31.
    if (!mask) return 0;
    while (!(mask & 1)) mask >>= 1;
    return mask;
}

// Tables 0 to 3 turn an 8-bit component into the channel's own range: with a maximum of 31, entry
// 255 is 31 and entry 0 is 0. Table 4 masks a colour index instead, so with mask 0x0F entry 0x1F
// holds 15. The tables must already be allocated with 256 floats each.
void FillScaleTables(GlPixelState& p, const float maxima[4], uint32_t indexMask) {
    float factor[4];
    for (int c = 0; c < 3; ++c) factor[c] = static_cast<float>(static_cast<long double>(maxima[c]) / 255.0L);
    // A drawable without alpha bits has an alpha maximum of 0; the factor 1 then leaves entry i
    // equal to i rather than making the whole table zero.
    factor[3] = maxima[3] != 0 ? static_cast<float>(static_cast<long double>(maxima[3]) / 255.0L) : 1.0f;
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 4; ++c)
            p.scaleTables[c][i] = static_cast<float>(static_cast<long double>(i) * factor[c]);
        p.scaleTables[4][i] = static_cast<float>(indexMask & static_cast<uint32_t>(i));
    }
    p.scaleTablesNeedRebuild = 0;
    // The colour lookup table is marked invalid along with every refill, so its old contents do
    // not outlive a change of the scale tables.
    p.derived.colorLutValid = 0;
}

// ---- pixel store ----
int32_t* StoreField(GlPixelState& p, GLenum pname) {
    // Works in two steps: the first switch picks the pack or unpack block and turns away every
    // other name with null, the second picks the field within that block. A new store mode has to
    // be added to both.
    PixelStoreModes* m = nullptr;
    switch (pname) {
    case GL_PACK_SWAP_BYTES: case GL_PACK_LSB_FIRST: case GL_PACK_ROW_LENGTH: case GL_PACK_SKIP_ROWS:
    case GL_PACK_SKIP_PIXELS: case GL_PACK_ALIGNMENT: case GL_PACK_SKIP_IMAGES: case GL_PACK_IMAGE_HEIGHT:
        m = &p.pack;
        break;
    case GL_UNPACK_SWAP_BYTES: case GL_UNPACK_LSB_FIRST: case GL_UNPACK_ROW_LENGTH: case GL_UNPACK_SKIP_ROWS:
    case GL_UNPACK_SKIP_PIXELS: case GL_UNPACK_ALIGNMENT: case GL_UNPACK_SKIP_IMAGES: case GL_UNPACK_IMAGE_HEIGHT:
        m = &p.unpack;
        break;
    default:
        return nullptr;
    }
    switch (pname) {
    case GL_PACK_SWAP_BYTES: case GL_UNPACK_SWAP_BYTES: return &m->swapBytes;
    case GL_PACK_LSB_FIRST: case GL_UNPACK_LSB_FIRST: return &m->lsbFirst;
    case GL_PACK_ROW_LENGTH: case GL_UNPACK_ROW_LENGTH: return &m->rowLength;
    case GL_PACK_SKIP_ROWS: case GL_UNPACK_SKIP_ROWS: return &m->skipRows;
    case GL_PACK_SKIP_PIXELS: case GL_UNPACK_SKIP_PIXELS: return &m->skipPixels;
    case GL_PACK_ALIGNMENT: case GL_UNPACK_ALIGNMENT: return &m->alignment;
    case GL_PACK_SKIP_IMAGES: case GL_UNPACK_SKIP_IMAGES: return &m->skipImages;
    // Only the two image height names can arrive here, because the first switch has already
    // returned for names that are not store modes.
    default: return &m->imageHeight;
    }
}
// These modes are stored as 0 or 1 by __glim_PixelStorei and reported as booleans by the state
// query; the other store modes are integers.
bool IsFlagStore(GLenum pname) {
    return pname == GL_PACK_SWAP_BYTES || pname == GL_UNPACK_SWAP_BYTES || pname == GL_PACK_LSB_FIRST ||
           pname == GL_UNPACK_LSB_FIRST;
}
bool IsAlignmentStore(GLenum pname) { return pname == GL_PACK_ALIGNMENT || pname == GL_UNPACK_ALIGNMENT; }

// ---- pixel transfer ----
float* TransferFloat(PixelTransferState& t, GLenum pname) {
    switch (pname) {
    case GL_RED_SCALE: return &t.redScale;
    case GL_GREEN_SCALE: return &t.greenScale;
    case GL_BLUE_SCALE: return &t.blueScale;
    case GL_ALPHA_SCALE: return &t.alphaScale;
    case GL_DEPTH_SCALE: return &t.depthScale;
    case GL_RED_BIAS: return &t.redBias;
    case GL_GREEN_BIAS: return &t.greenBias;
    case GL_BLUE_BIAS: return &t.blueBias;
    case GL_ALPHA_BIAS: return &t.alphaBias;
    case GL_DEPTH_BIAS: return &t.depthBias;
    default: break;
    }
    // The eight names are consecutive, four scales followed by four biases in RGBA order.
    // GL_POST_CONVOLUTION_GREEN_BIAS gives k = 5 and so postConvolutionBias[1].
    if (pname >= GL_POST_CONVOLUTION_RED_SCALE && pname <= GL_POST_CONVOLUTION_ALPHA_BIAS) {
        uint32_t k = pname - GL_POST_CONVOLUTION_RED_SCALE;
        return k < 4 ? &t.postConvolutionScale[k] : &t.postConvolutionBias[k - 4];
    }
    return nullptr;
}

// ---- pixel maps ----
bool IsIndexMap(int k) { return k == kMapItoI || k == kMapStoS; }
// Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, while 6 & 5 leaves 4. The
// first test keeps out 0, which would otherwise pass.
bool IsPowerOfTwo(GLsizei n) { return n >= 1 && (n & (n - 1)) == 0; }

enum class MapValues { Float, UInt, UShort };

// Shared body of the three map setters. T is the client's element type, kind selects the
// conversion, and hookType is handed on to the device hook. The new array is filled completely
// before it replaces the old one, so an error at any step leaves the current map in force.
template <class T>
void LoadMap(GLenum map, GLsizei mapsize, const T* values, MapValues kind, GLenum hookType) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    const int k = static_cast<int>(map - GL_PIXEL_MAP_I_TO_I);
    // The map names are consecutive, so k indexes the maps directly. Those up to kMapItoA are
    // looked up by a colour or stencil index and need a power-of-two size; the component maps
    // after them take any size up to the limit.
    const bool needPow2 = k <= kMapItoA;
    if (mapsize < 0 || (needPow2 && !IsPowerOfTwo(mapsize)) || mapsize > kPixelMapMaxSize) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    PixelMap& m = PixState(ctx).maps[k];
    if (mapsize == 0) {  // only the colour maps get here: back to the default
        if (!ResetMap(ctx, m)) {
            __glSetError(GL_OUT_OF_MEMORY);
            return;
        }
        Notify(ctx, kHookPixelMapChanged, hookType, kSoftPixelTransferChanged);
        return;
    }
    // mapsize is between 1 and kPixelMapMaxSize here, so the byte count can be neither zero nor
    // negative.
    void* data = ctx->os.alloc(ctx, static_cast<size_t>(mapsize) * 4);
    if (!data) {  // the old map stays
        __glSetError(GL_OUT_OF_MEMORY);
        return;
    }
    if (IsIndexMap(k)) {
        auto* out = static_cast<int32_t*>(data);
        for (GLsizei i = 0; i < mapsize; ++i) {
            // Float indices are rounded, 2.5 to 3, and are not limited to 0 to 1 as colour values
            // are. Integer input keeps its bits, so the GLuint 4294967295 is stored as -1 and
            // comes back unchanged through the GLuint getter.
            if (kind == MapValues::Float)
                out[i] = RoundAway(static_cast<float>(values[i]));
            else
                out[i] = static_cast<int32_t>(static_cast<uint32_t>(values[i]));
        }
    } else {
        auto* out = static_cast<float*>(data);
        for (GLsizei i = 0; i < mapsize; ++i) {
            if (kind == MapValues::Float) {
                float v = static_cast<float>(values[i]);
                out[i] = v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);  // NaN becomes 0
            } else if (kind == MapValues::UInt) {
                // The largest GLuint, 4294967295, becomes 1.0 and 0 stays 0.0; the GLushort branch
                // does the same with 65535. The getters multiply by those same maxima to go back.
                out[i] = static_cast<float>(static_cast<long double>(values[i]) * 2.3283064370807974e-10L);
            } else {
                out[i] = static_cast<float>(static_cast<long double>(values[i]) * 1.5259021896696422e-05L);
            }
        }
    }
    ctx->os.free(ctx, m.data);
    m.data = data;
    m.size = mapsize;
    Notify(ctx, kHookPixelMapChanged, hookType, kSoftPixelTransferChanged);
}

// Shared body of the three map getters; the two functors convert an index entry and a colour entry
// to T. It writes m.size values, so the client's array must hold as many as the matching
// GL_PIXEL_MAP_..._SIZE query reports. Unlike the setters it flushes nothing, and it does its own
// check for a call between glBegin and glEnd.
template <class T, class FromInt, class FromFloat>
void GetMap(GLenum map, T* values, FromInt fromInt, FromFloat fromFloat) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    const int k = static_cast<int>(map - GL_PIXEL_MAP_I_TO_I);
    const PixelMap& m = PixState(ctx).maps[k];
    if (!m.data || !values) return;
    for (int32_t i = 0; i < m.size; ++i) {
        if (IsIndexMap(k))
            values[i] = fromInt(static_cast<const int32_t*>(m.data)[i]);
        else
            values[i] = fromFloat(static_cast<const float*>(m.data)[i]);
    }
}

// The packed types lie in two separate enum ranges. GL_UNSIGNED_SHORT_5_6_5 belongs to the second
// one although it is not a reversed type.
bool IsPackedType(GLenum type) {
    return (type >= GL_UNSIGNED_BYTE_3_3_2 && type <= GL_UNSIGNED_INT_10_10_10_2) ||
           (type >= GL_UNSIGNED_BYTE_2_3_3_REV && type <= GL_UNSIGNED_INT_2_10_10_10_REV);
}
// Tells three-component layouts from four-component ones. CheckType asks only after IsPackedType,
// so a false answer there means four components.
bool IsPacked3(GLenum type) {
    return type == GL_UNSIGNED_BYTE_3_3_2 || type == GL_UNSIGNED_BYTE_2_3_3_REV || type == GL_UNSIGNED_SHORT_5_6_5 ||
           type == GL_UNSIGNED_SHORT_5_6_5_REV;
}
bool IsPlainType(GLenum type) { return type >= GL_BYTE && type <= GL_FLOAT; }

// Step (3) of the format/type check: the type against the format;
// `bitmapError` is what GL_BITMAP with a colour format records.
bool CheckType(GLenum format, GLenum type, GLenum bitmapError, bool stencilOnlyBitmap) {
    if (IsPlainType(type)) return true;
    if (type == GL_BITMAP) {
        bool ok = format == GL_STENCIL_INDEX || (!stencilOnlyBitmap && format == GL_COLOR_INDEX);
        if (!ok) __glSetError(bitmapError);
        return ok;
    }
    if (IsPackedType(type)) {
        bool ok = IsPacked3(type) ? (format == GL_RGB || format == GL_BGR)
                                  : (format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA);
        if (!ok) __glSetError(GL_INVALID_OPERATION);
        return ok;
    }
    __glSetError(GL_INVALID_ENUM);
    return false;
}

}  // namespace

// ---- life of the state ----

int __glInitPixelState(GlContext* ctx) {
    __glInitUnsignedByteTable();
    auto* p = static_cast<GlPixelState*>(ctx->os.calloc(ctx, 1, sizeof(GlPixelState)));
    if (!p) return 0;
    // Published before the steps below, because they reach the state through the context and
    // __glFreePixelState needs it to release a half-built state. The zeroed allocation leaves
    // pointers not yet made null.
    ctx->pixel = p;
    SetDefaults(*p);
    for (PixelMap& m : p->maps)
        if (!ResetMap(ctx, m)) return 0;  // the caller frees what was made
    p->desc = __glAllocPixelOpDesc(ctx);
    if (!p->desc) return 0;
    if (!__glInitColorScaleTables(ctx)) return 0;
    if (!__glInitImagingState(ctx)) return 0;
    return __glInitEvaluatorState(ctx);
}

// Returns 1 when the name was answered and 0 when it is not a pixel name or the context has no
// pixel state. The evaluator's names are answered from here as well.
int __glPixelQueryState(GlContext* ctx, GLenum name, GlQueryValues* out) {
    if (!ctx->pixel) return 0;
    GlPixelState& p = PixState(ctx);
    if (const int32_t* field = StoreField(p, name)) {
        if (IsFlagStore(name)) out->Bool(*field != 0);
        else out->Int(*field);
        return 1;
    }
    if (const float* f = TransferFloat(p.transfer, name)) return out->Float(*f), 1;
    if (__glEvalQueryState(ctx, name, out)) return 1;
    if (name >= GL_PIXEL_MAP_I_TO_I_SIZE && name < GL_PIXEL_MAP_I_TO_I_SIZE + kPixelMapCount)
        return out->Int(p.maps[name - GL_PIXEL_MAP_I_TO_I_SIZE].size), 1;
    // Again four scales and then four biases: k = 6 is the blue bias, postColorMatrixBias[2].
    if (name >= GL_POST_COLOR_MATRIX_RED_SCALE && name < GL_POST_COLOR_MATRIX_RED_SCALE + 8) {
        const uint32_t k = name - GL_POST_COLOR_MATRIX_RED_SCALE;
        return out->Float(k < 4 ? p.transfer.postColorMatrixScale[k] : p.transfer.postColorMatrixBias[k - 4]), 1;
    }
    switch (name) {
    case GL_MAP_COLOR: out->Bool(p.mapColor); return 1;
    case GL_MAP_STENCIL: out->Bool(p.mapStencil); return 1;
    case GL_INDEX_SHIFT: out->Int(p.transfer.indexShift); return 1;
    case GL_INDEX_OFFSET: out->Int(p.transfer.indexOffset); return 1;
    case GL_ZOOM_X: out->Float(p.transfer.zoomX); return 1;
    case GL_ZOOM_Y: out->Float(p.transfer.zoomY); return 1;
    default: return 0;
    }
}

// Hands out a state group as one block of raw bytes, so the group can be copied as a whole; other
// values of which give null and a size of 0. Whoever writes the block back must then call
// __glPixelRegionRestored, since a plain copy raises no dirty bits. The asserts stop the build if
// a new field breaks the layout.
void* __glPixelAttribRegion(GlContext* ctx, uint32_t which, size_t* bytes) {
    *bytes = 0;
    if (!ctx->pixel) return nullptr;
    GlPixelState& p = PixState(ctx);
    if (which == 2) {
        // The transfer modes and the two map flags lie together.
        static_assert(offsetof(GlPixelState, mapColor) == offsetof(GlPixelState, transfer) + sizeof(PixelTransferState));
        static_assert(offsetof(GlPixelState, mapStencil) == offsetof(GlPixelState, mapColor) + 1);
        *bytes = sizeof(PixelTransferState) + 2;
        return &p.transfer;
    }
    if (which == 3) {
        static_assert(offsetof(GlPixelState, unpack) == offsetof(GlPixelState, pack) + sizeof(PixelStoreModes));
        *bytes = 2 * sizeof(PixelStoreModes);
        return &p.pack;
    }
    return nullptr;
}

// The transfer block also contains the zoom factors, which is why group 2 raises both bits. The
// device hooks are not called here; the dirty bits alone carry the news.
void __glPixelRegionRestored(GlContext* ctx, uint32_t which) {
    if (!ctx->pixel) return;
    ctx->state.summary |= kDirtyPixelState;
    PixState(ctx).softPixelDirty |=
        which == 2 ? kSoftPixelTransferChanged | kSoftPixelZoomChanged : kSoftPixelStoreChanged;
}

// The stipple is a tightly packed 32x32 bitmap.
void __glPixelUnpackStipple(GlContext* ctx, const uint8_t* mask, uint8_t* out128) {
    // Each packed row takes (32 + 7) / 8 = 4 bytes, so 32 rows fill the 128 bytes of out128. The
    // client's side follows the unpack modes in force.
    __glCaptureClientImage(ctx, 32, 32, GL_COLOR_INDEX, GL_BITMAP, mask, out128);
}

void __glPixelPackStipple(GlContext* ctx, const uint8_t* stipple128, uint8_t* out) {
    __glStoreClientImage(ctx, 32, 32, GL_COLOR_INDEX, GL_BITMAP, stipple128, out);
}

// Also used on a state whose initialisation stopped midway. The evaluator and imaging parts are
// released while ctx->pixel is still set, and the pointer is cleared last, so a second call
// returns at once.
void __glFreePixelState(GlContext* ctx) {
    GlPixelState* p = ctx->pixel;
    if (!p) return;
    for (PixelMap& m : p->maps) ctx->os.free(ctx, m.data);
    for (float* t : p->scaleTables) ctx->os.free(ctx, t);
    for (int i = 0; i < 4; ++i) {
        ctx->os.free(ctx, p->derived.colorLut[i]);
        ctx->os.free(ctx, p->derived.indexLut[i]);
    }
    __glFreePixelOpDesc(ctx, p->desc);
    __glFreeEvaluatorState(ctx);
    __glFreeImagingState(ctx);
    ctx->os.free(ctx, p);
    ctx->pixel = nullptr;
}

// Allocates only the tables that are missing, so a later call just refills them from the
// drawable's channel masks. On failure the tables already made stay in the state for
// __glFreePixelState.
bool __glInitColorScaleTables(GlContext* ctx) {
    GlPixelState& p = PixState(ctx);
    for (float*& t : p.scaleTables) {
        if (!t) t = static_cast<float*>(ctx->os.calloc(ctx, 256, sizeof(float)));
        if (!t) return false;
    }
    const GlDrawableConfig& c = ctx->config;
    const float maxima[4] = {static_cast<float>(ChannelMax(c.red_mask)), static_cast<float>(ChannelMax(c.green_mask)),
                             static_cast<float>(ChannelMax(c.blue_mask)), static_cast<float>(ChannelMax(c.alpha_mask))};
    FillScaleTables(p, maxima, c.red_mask);
    return true;
}

// Refills the tables from the device's description of the draw buffer, or from the drawable's
// masks when there is no device or it cannot describe one. It returns untouched while a table is
// missing, because FillScaleTables writes to all of them.
void __glBuildColorScaleTables(GlContext* ctx) {
    GlPixelState& p = PixState(ctx);
    for (float* t : p.scaleTables)
        if (!t) return;
    GlPixelBufferDesc b{};
    if (!p.device || !p.device->describe(ctx, GlPixelBuffer::Draw, &b)) {
        __glInitColorScaleTables(ctx);
        return;
    }
    FillScaleTables(p, b.channelMax, b.indexMask);
}

// ---- checks ----

bool __glCheckPixelFormatType(GlContext* ctx, GLenum format, GLenum type) {
    // A drawable with pixel_type 1 holds colour indices, so formats made of colour components are
    // refused on it; index, stencil and depth formats go on to the type check.
    const bool indexFormat = format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX || format == GL_DEPTH_COMPONENT;
    if (ctx->config.pixel_type == 1 && !indexFormat) {
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    switch (format) {
    case GL_COLOR_INDEX: case GL_STENCIL_INDEX: case GL_DEPTH_COMPONENT: case GL_RED: case GL_GREEN: case GL_BLUE:
    case GL_ALPHA: case GL_RGB: case GL_RGBA: case GL_LUMINANCE: case GL_LUMINANCE_ALPHA: case GL_BGR: case GL_BGRA:
        break;
    case GL_ABGR_EXT:
        if (PixState(ctx).abgrEnabled) break;
        [[fallthrough]];
    default:
        __glSetError(GL_INVALID_ENUM);
        return false;
    }
    return CheckType(format, type, GL_INVALID_ENUM, false);
}

// Zero extents pass, as they are legal and draw nothing. A stencil or depth format is refused
// before its type is examined when the drawable lacks that buffer, so this error wins over a bad
// type.
bool __glCheckDrawPixelsArgs(GlContext* ctx, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    if (width < 0 || height < 0) {
        __glSetError(GL_INVALID_VALUE);
        return false;
    }
    if ((format == GL_STENCIL_INDEX && ctx->config.stencil_bits == 0) ||
        (format == GL_DEPTH_COMPONENT && ctx->config.depth_bits == 0)) {
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    return __glCheckPixelFormatType(ctx, format, type);
}

// Differs from the draw check in refusing GL_COLOR_INDEX on every drawable. GL_BITMAP is therefore
// left with GL_STENCIL_INDEX alone, and with another accepted format it records
// GL_INVALID_OPERATION, not GL_INVALID_ENUM.
bool __glCheckReadPixelsArgs(GlContext* ctx, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    if (width < 0 || height < 0) {
        __glSetError(GL_INVALID_VALUE);
        return false;
    }
    if (format == GL_COLOR_INDEX || (format == GL_STENCIL_INDEX && ctx->config.stencil_bits == 0) ||
        (format == GL_DEPTH_COMPONENT && ctx->config.depth_bits == 0)) {
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    switch (format) {
    case GL_STENCIL_INDEX: case GL_DEPTH_COMPONENT: case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA:
    case GL_RGB: case GL_RGBA: case GL_LUMINANCE: case GL_LUMINANCE_ALPHA: case GL_ABGR_EXT: case GL_BGR:
    case GL_BGRA:
        break;
    default:
        __glSetError(GL_INVALID_ENUM);
        return false;
    }
    return CheckType(format, type, GL_INVALID_OPERATION, true);
}

// ---- entries ----

GLAPIENTRY void __glim_PixelStorei(GLenum pname, GLint param) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // Pending work is flushed before the field changes, so commands issued earlier are not carried
    // out under the new modes.
    __glFlushPendingWork(ctx);
    int32_t* field = StoreField(PixState(ctx), pname);
    if (!field) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    int32_t value = param;
    if (IsFlagStore(pname)) {
        // Any nonzero value is stored as 1, so 7 reads back as true.
        value = param != 0;
    } else if (IsAlignmentStore(pname)) {
        if (param != 1 && param != 2 && param != 4 && param != 8) {
            __glSetError(GL_INVALID_VALUE);
            return;
        }
    } else if (param < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    *field = value;
    Notify(ctx, kHookPixelStoreChanged, 0, kSoftPixelStoreChanged);
}

GLAPIENTRY void __glim_PixelStoref(GLenum pname, GLfloat param) {
    GLint v;
    if (IsFlagStore(pname)) {
        v = param != 0.0f;  // NaN compares unequal: 1
    } else if (pname == GL_PACK_ROW_LENGTH || pname == GL_UNPACK_ROW_LENGTH || pname == GL_PACK_SKIP_ROWS ||
               pname == GL_UNPACK_SKIP_ROWS || pname == GL_PACK_SKIP_PIXELS || pname == GL_UNPACK_SKIP_PIXELS ||
               IsAlignmentStore(pname)) {
        // Rounding happens before the range checks: an alignment of 3.6 arrives as 4 and is
        // accepted. The names left to the last branch are truncated instead, so a skip of 2.7
        // images becomes 2; unknown names also pass through it and are rejected by
        // __glim_PixelStorei.
        v = RoundAway(param);
    } else {
        v = ClampedInt(param);
    }
    __glim_PixelStorei(pname, v);
}

// Scales and biases are stored as given, without clamping. Shift and offset are integers and are
// rounded, 1.5 to 2. The zoom factors share the structure but are not reachable by name here;
// __glim_PixelZoom sets them.
GLAPIENTRY void __glim_PixelTransferf(GLenum pname, GLfloat param) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    GlPixelState& p = PixState(ctx);
    if (pname == GL_MAP_COLOR) {
        p.mapColor = param != 0.0f;
    } else if (pname == GL_MAP_STENCIL) {
        p.mapStencil = param != 0.0f;
    } else if (pname == GL_INDEX_SHIFT) {
        p.transfer.indexShift = RoundAway(param);
    } else if (pname == GL_INDEX_OFFSET) {
        p.transfer.indexOffset = RoundAway(param);
    } else if (float* f = TransferFloat(p.transfer, pname)) {
        *f = param;
    } else {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    Notify(ctx, kHookPixelTransferChanged, 0, kSoftPixelTransferChanged);
}

GLAPIENTRY void __glim_PixelTransferi(GLenum pname, GLint param) {
    __glim_PixelTransferf(pname, static_cast<GLfloat>(param));
}

// Zero and negative factors are accepted. FramebufferDesc reads them for each operation and
// negates the y factor when the buffer is stored from the top.
GLAPIENTRY void __glim_PixelZoom(GLfloat xfactor, GLfloat yfactor) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    PixState(ctx).transfer.zoomX = xfactor;
    PixState(ctx).transfer.zoomY = yfactor;
    Notify(ctx, kHookPixelZoomChanged, 0, kSoftPixelZoomChanged);
}

GLAPIENTRY void __glim_PixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values) {
    LoadMap(map, mapsize, values, MapValues::Float, GL_FLOAT);
}
GLAPIENTRY void __glim_PixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values) {
    LoadMap(map, mapsize, values, MapValues::UInt, GL_UNSIGNED_INT);
}
GLAPIENTRY void __glim_PixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values) {
    LoadMap(map, mapsize, values, MapValues::UShort, GL_UNSIGNED_SHORT);
}

GLAPIENTRY void __glim_GetPixelMapfv(GLenum map, GLfloat* values) {
    GetMap(map, values, [](int32_t i) { return static_cast<GLfloat>(i); }, [](float f) { return f; });
}
// Colour entries lie between 0 and 1, so the product fits: 1.0 gives 4294967295. The product is
// taken in long double because a float cannot hold that number and would round it up to
// 4294967296, out of range for GLuint.
GLAPIENTRY void __glim_GetPixelMapuiv(GLenum map, GLuint* values) {
    GetMap(map, values, [](int32_t i) { return static_cast<GLuint>(i); },
           [](float f) { return static_cast<GLuint>(static_cast<long double>(f) * 4294967295.0L); });
}
// Index entries keep their low 16 bits, so 65537 reads as 1. Colour entries are scaled and
// truncated: 0.5 gives 32767.5 and is returned as 32767.
GLAPIENTRY void __glim_GetPixelMapusv(GLenum map, GLushort* values) {
    GetMap(map, values, [](int32_t i) { return static_cast<GLushort>(i); },
           [](float f) { return static_cast<GLushort>(static_cast<long double>(f) * 65535.0L); });
}

namespace {
// Erases the entry's signature so that entries of different types fit one table. A slot may only
// be called after casting back to the exact signature of the function stored in it.
template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}
}  // namespace

// Fills the execute table alone and leaves any other table as it is. The evaluator, imaging and
// pixel rectangle entries are added through here too, so one call installs the whole group.
void __glPixelFillEntries(GlEntry* slots, int table) {
    if (table != kGlExecuteEntries) return;
    slots[kSlot_glPixelStorei] = E(&__glim_PixelStorei);
    slots[kSlot_glPixelStoref] = E(&__glim_PixelStoref);
    slots[kSlot_glPixelTransferf] = E(&__glim_PixelTransferf);
    slots[kSlot_glPixelTransferi] = E(&__glim_PixelTransferi);
    slots[kSlot_glPixelZoom] = E(&__glim_PixelZoom);
    slots[kSlot_glPixelMapfv] = E(&__glim_PixelMapfv);
    slots[kSlot_glPixelMapuiv] = E(&__glim_PixelMapuiv);
    slots[kSlot_glPixelMapusv] = E(&__glim_PixelMapusv);
    slots[kSlot_glGetPixelMapfv] = E(&__glim_GetPixelMapfv);
    slots[kSlot_glGetPixelMapuiv] = E(&__glim_GetPixelMapuiv);
    slots[kSlot_glGetPixelMapusv] = E(&__glim_GetPixelMapusv);
    __glEvalFillEntries(slots, table);
    __glImagingFillEntries(slots, table);
    __glPixelRectFillEntries(slots, table);
}
