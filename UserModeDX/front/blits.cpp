// Colour conversion for fills and clears.
#include "UserModeDX/front/blits.h"

#include <cmath>
#include <cstring>

#include "UserModeDX/front/half_float.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/surface_formats.h"
#include "UserModeDX/front/surface_records.h"
#include "layer/core/layer_status.h"
#include "layer/hal/hw_ops.h"

namespace {

// Turns colours into raw pixels and carries fills, copies, uploads, volume copies and mip
// generation to the layer's blit service. The blit operations fill a zeroed SurfBltDesc with
// flags, surfaces and rectangles and pass it to the service's Blt entry, mostly through Blit,
// which answers 0 when there is no such entry. D3dBlt, D3dColorFill and D3dVolBlt return the
// layer's own status, while the operations that return an HRESULT translate it with D3dBltHresult.
// No state is kept here between calls, but D3dBlt rewrites the format of packed surfaces around
// its blit and puts it back afterwards.
ULONG Gamma(ULONG c) { return static_cast<ULONG>(255.0 * std::pow(c / 255.0, 0.41666666)); }
// Repeats the top two bits at the bottom so that full scale stays full scale: 0xFF becomes 0x3FF,
// and 0x80 becomes 0x202.
ULONG Widen10(ULONG c) { return (c << 2) | (c >> 6); }
// Copies the bytes instead of casting, because a cast would convert the value to an integer and a
// pointer cast would break the aliasing rules.
ULONG FloatBits(float f) {
    ULONG u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

ULONG D3dConvertColor(ULONG format, ULONG color, bool srgb) {
    const ULONG a = color >> 24, r0 = (color >> 16) & 0xFF, g0 = (color >> 8) & 0xFF, b0 = color & 0xFF;
    // The corrected channels are kept beside the plain ones, as only the 8-bit and 10-bit cases
    // below use them. Gamma truncates: 128 becomes 191, while 0 and 255 stay as they are.
    const ULONG r = srgb ? Gamma(r0) : r0, g = srgb ? Gamma(g0) : g0, b = srgb ? Gamma(b0) : b0;
    // Signed copies are needed because the chroma sums can go negative. For pure red, u is (-38 *
    // 255) >> 8 = -38, plus 128 = 90; unsigned values would shift in zeros instead of the sign.
    const LONG R = static_cast<LONG>(r0), G = static_cast<LONG>(g0), B = static_cast<LONG>(b0);
    const ULONG y = static_cast<ULONG>(((66 * R + 129 * G + 25 * B) >> 8) + 16) & 0xFF;
    const ULONG u = static_cast<ULONG>(((112 * B - 74 * G - 38 * R) >> 8) + 128) & 0xFF;
    const ULONG v = static_cast<ULONG>(((112 * R - 18 * B - 94 * G) >> 8) + 128) & 0xFF;
    switch (format) {
    case 20: return color & 0xFFFFFF;                                     // R8G8B8
    case 21: case 22: return (a << 24) | (r << 16) | (g << 8) | b;        // A8R8G8B8, X8R8G8B8
    case 23: return ((r0 >> 3) << 11) | ((g0 >> 2) << 5) | (b0 >> 3);    // R5G6B5
    // The one alpha bit is the top bit of the 8-bit alpha, so 128 and above set it and 127 and
    // below clear it.
    case 24: case 25: return ((a >> 7) << 15) | ((r0 >> 3) << 10) | ((g0 >> 3) << 5) | (b0 >> 3);
    case 26: case 30: return ((a >> 4) << 12) | ((r0 >> 4) << 8) | ((g0 >> 4) << 4) | (b0 >> 4);
    case 29: return (r0 & 0xE0) | ((g0 >> 5) << 2) | (b0 >> 6);           // 3-3-2
    case 31: return ((a >> 6) << 30) | (Widen10(b) << 20) | (Widen10(g) << 10) | Widen10(r);  // A2B10G10R10
    case 35: return ((a >> 6) << 30) | (Widen10(r) << 20) | (Widen10(g) << 10) | Widen10(b);  // A2R10G10B10
    case 32: case 33: return (a << 24) | (b << 16) | (g << 8) | r;        // A8B8G8R8, X8B8G8R8
    // Multiplying by 257 repeats the byte in both halves of the 16-bit channel: 0x80 becomes
    // 0x8080 and 0xFF becomes 0xFFFF.
    case 34: return ((g0 * 257) << 16) | (r0 * 257);                      // G16R16
    case 111: return D3dFloatToHalf(r0 / 255.0f);                         // R16F
    case 112: return (ULONG{D3dFloatToHalf(g0 / 255.0f)} << 16) | D3dFloatToHalf(r0 / 255.0f);
    case 114: return FloatBits(r0 / 255.0f);                              // R32F
    default: break;
    }
    // One 32-bit word covers two pixels that share u and v, so the same y is written twice. White
    // gives y = 235 and u = v = 128, hence 0x80EB80EB.
    if (format == D3dFourCc('Y', 'U', 'Y', '2')) return y | (u << 8) | (y << 16) | (v << 24);
    if (format == D3dFourCc('A', 'Y', 'U', 'V')) return v | (u << 8) | (y << 16) | (a << 24);
    return color;
}

ULONG D3dConvertColorFor(LayerContext* ctx, SurfaceObject* s, ULONG color, bool srgb) {
    // D3dConvertColor switches on Direct3D codes, so the surface's layer format code has to be
    // translated first.
    return D3dConvertColor(LayerFormatToD3dFormat(D3dSurfParam(ctx, s, kSurfParamFormat)), color, srgb);
}

// ---- blits and fills ----

namespace {

constexpr ULONG kSurfParamState2Id = 44, kSurfPtrFormatBlock = 64;
constexpr ULONG kFormatPacked = 0x102B, kFormatPackedBlit = 0x1023;
constexpr ULONG kPackedBlockFlag = 0x8;

ULONG Blit(D3dDevice* d, SurfBltDesc* b) {
    const SurfaceServices* sv = D3dSurfaces(d ? d->layer : nullptr);
    return sv && sv->Blt ? sv->Blt(d->layer, b) : 0;
}
// A missing rectangle becomes four zeros, so D3dBlt and D3dColorFill may be given a null one.
void CopyRect(LONG* out, const LONG* in) {
    for (int i = 0; i < 4; ++i) out[i] = in ? in[i] : 0;
}
// The block is read as 32-bit words and may be missing; both uses in D3dBlt test the pointer
// before touching word 0.
ULONG* FormatBlock(LayerContext* ctx, SurfaceObject* s) {
    return static_cast<ULONG*>(D3dSurfPointer(ctx, s, kSurfPtrFormatBlock));
}
SurfaceObject* NextInChain(SurfaceObject* s) {
    // The output field starts as null, so a lookup that writes nothing reads as the end of the
    // chain.
    SurfaceNextRecord r = {s, nullptr};
    GetNextSurfaceInRecord(&r);
    return r.out;
}
// Halves a range, its end staying at least one above its start.
void HalveRange(ULONG* start, ULONG* end) {
    *start /= 2;
    *end /= 2;
    // Keeps small mip levels from becoming empty: 0..1 halves to 0..0 and is widened to 0..1,
    // while 4..12 simply becomes 2..6.
    if (*end < *start + 1) *end = *start + 1;
}

}  // namespace

HRESULT D3dBltHresult(ULONG status) {
    switch (status) {
    case kLayerOk: return S_OK;
    case kLayerBadArgument: return E_INVALIDARG;
    case kLayerOutOfMemory: return E_OUTOFMEMORY;
    default: return E_FAIL;
    }
}

// Takes one of two paths by the kind of the source. A texture source uses the sub-surfaces and
// picks copy or convert by comparing formats and sizes; any other source uses the main surfaces
// and picks by the source's location.
ULONG D3dBlt(D3dDevice* d, const D3dBltArgs* a, ULONG color_key) {
    if (!d || !a || !a->source || !a->destination) return 0;
    LayerContext* ctx = d->layer;
    SurfBltDesc b = {};
    CopyRect(b.source_rect, a->source_rect);
    CopyRect(b.destination_rect, a->destination_rect);
    b.flag_byte = a->flag_byte;
    const bool keyed = (a->flag_byte & kBltFlagColorKey) != 0;
    if (keyed) b.color_key = color_key;
    if (D3dSurfParam(ctx, a->source, kSurfParamKind) & kSurfKindTexture) {
        // A sub-surface that was not given falls back to the main surface, which the first check
        // has shown to be present.
        SurfaceObject* src = a->source_sub ? a->source_sub : a->source;
        SurfaceObject* dst = a->destination_sub ? a->destination_sub : a->destination;
        // Compares the whole surfaces, not the rectangles, so a partial blit between surfaces of
        // unequal size goes out as a convert.
        const bool same = D3dSurfParam(ctx, src, kSurfParamFormat) == D3dSurfParam(ctx, dst, kSurfParamFormat) &&
                          D3dSurfParam(ctx, src, kSurfParamWidth) == D3dSurfParam(ctx, dst, kSurfParamWidth) &&
                          D3dSurfParam(ctx, src, kSurfParamHeight) == D3dSurfParam(ctx, dst, kSurfParamHeight);
        b.flags = same ? kSurfBltCopy : kSurfBltConvert;
        // A matching source in local memory still goes out as a convert, with the extra flag
        // marking it as a local copy.
        if (same && D3dSurfParam(ctx, src, kSurfParamLocation) == kSurfLocationLocal) {
            b.flags = kSurfBltConvert;
            b.extra_flags = kSurfBltExtraLocalCopy;
        }
        // Has to follow the choice of flags above, whose plain assignments would wipe the colour
        // key bit.
        if (keyed) b.flags |= kSurfBltColorKey;
        b.source = src;
        b.destination = dst;
        b.source_data = D3dSurfPointer(ctx, src, kSurfPtrMapping);
        return Blit(d, &b);
    }
    SurfaceObject* src = a->source;
    SurfaceObject* dst = a->destination;
    b.flags = D3dSurfParam(ctx, src, kSurfParamLocation) == kSurfLocationLocal ? kSurfBltConvert : kSurfBltCopy;
    if (keyed) b.flags |= kSurfBltColorKey;
    b.source = src;
    b.destination = dst;
    // The packed format is blitted as its plain twin and set back after.
    ULONG* src_block = FormatBlock(ctx, src);
    // Both packed tests are made before either format is changed. If source and destination are
    // the same surface, testing later would see the twin format and the restore would be missed.
    const bool src_packed =
        D3dSurfParam(ctx, src, kSurfParamFormat) == kFormatPacked && src_block && (src_block[0] & kPackedBlockFlag);
    const bool dst_packed = D3dSurfParam(ctx, dst, kSurfParamFormat) == kFormatPacked;
    if (src_packed) D3dSetSurfParam(ctx, src, kSurfParamFormat, kFormatPackedBlit);
    if (dst_packed) D3dSetSurfParam(ctx, dst, kSurfParamFormat, kFormatPackedBlit);
    const ULONG result = Blit(d, &b);
    // The restore does not depend on the blit's status, so a failed blit does not leave a surface
    // under the twin format.
    if (src_packed) D3dSetSurfParam(ctx, src, kSurfParamFormat, kFormatPacked);
    if (dst_packed) {
        if (ULONG* block = FormatBlock(ctx, dst)) block[0] |= kPackedBlockFlag;
        // Reads the word back and clears just bit 0x2000, leaving the other state bits as they
        // were.
        D3dSetSurfParam(ctx, dst, kSurfParamState2Id, D3dSurfParam(ctx, dst, kSurfParamState2Id) & ~0x2000u);
        D3dSetSurfParam(ctx, dst, kSurfParamFormat, kFormatPacked);
    }
    return result;
}

ULONG D3dColorFill(D3dDevice* d, SurfaceObject* s, const LONG* rect, ULONG color) {
    if (!d || !s) return 0;
    SurfBltDesc b = {};
    b.flags = kSurfBltFill;
    b.destination = s;
    CopyRect(b.destination_rect, rect);
    // The fill value is a finished pixel in the surface's own format, so conversion happens here.
    // Depth formats have no conversion rule, which lets a depth value pass through unchanged.
    b.fill_value = D3dConvertColorFor(d->layer, s, color, false);
    return Blit(d, &b);
}

HRESULT D3dTexBlt(D3dDevice* d, SurfaceObject* dst, SurfaceObject* src, LONG x, LONG y, const LONG* rect, ULONG face,
                  bool cube) {
    if (!d || !dst || !src || !rect) return E_INVALIDARG;
    LayerContext* ctx = d->layer;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (cube) {
        // The face's first level: the first level's reference to that face.
        auto face_of = [&](SurfaceObject* s) -> SurfaceObject* {
            // Null stands for a surface that is no cube map as well as for a missing face service;
            // the caller turns both into E_INVALIDARG.
            if (!(D3dSurfParam(ctx, s, kSurfParamKind) & kSurfKindCubeMap) || !sv || !sv->FaceSurface) return nullptr;
            return sv->FaceSurface(s, face);
        };
        dst = face_of(dst);
        src = face_of(src);
        if (!dst || !src) return E_INVALIDARG;
    }
    SurfBltDesc b = {};
    b.flags = kSurfBltUpload;
    b.source = src;
    b.destination = dst;
    CopyRect(b.source_rect, rect);
    b.destination_rect[0] = x;
    b.destination_rect[1] = y;
    // The rectangle's width and height carry over to the target position: a source spanning 10 to
    // 74 placed at x = 100 ends at 164. The 64-bit steps keep the subtraction from overflowing
    // before the result is narrowed.
    b.destination_rect[2] = static_cast<LONG>(int64_t{x} + (int64_t{rect[2]} - rect[0]));
    b.destination_rect[3] = static_cast<LONG>(int64_t{y} + (int64_t{rect[3]} - rect[1]));
    b.face = face;
    b.source_data = D3dSurfPointer(ctx, src, kSurfPtrMapping);
    const ULONG result = Blit(d, &b);
    // With a cube, dst is by now the face's surface, so the mark goes to the face and not to the
    // surface passed in. It is made whatever the blit answered.
    if (sv && sv->MarkBindingsDirty) sv->MarkBindingsDirty(ctx, dst);
    return D3dBltHresult(result);
}

ULONG D3dVolBlt(D3dDevice* d, SurfaceObject* dst, SurfaceObject* src, ULONG x, ULONG y, ULONG z, const ULONG* box) {
    if (!d || !dst || !src || !box) return kLayerBadArgument;
    LayerContext* ctx = d->layer;
    ULONG left = box[0], top = box[1], right = box[2], bottom = box[3], front = box[4], back = box[5];
    const ULONG src_levels = D3dSurfParam(ctx, src, kSurfParamChainCount);
    const ULONG dst_levels = D3dSurfParam(ctx, dst, kSurfParamChainCount);
    // A source with more levels than the destination first drops its larger ones. With 5 source
    // and 3 destination levels it moves down twice, and a box side of 0..64 shrinks to 0..16.
    for (ULONG i = dst_levels; i < src_levels && src; ++i) {
        src = NextInChain(src);
        HalveRange(&left, &right);
        HalveRange(&top, &bottom);
        HalveRange(&front, &back);
    }
    for (ULONG i = src_levels; i < dst_levels && dst; ++i) {
        dst = NextInChain(dst);
        x /= 2;
        y /= 2;
    }
    while (src && dst) {
        const ULONG src_depth = D3dSurfParam(ctx, src, kSurfParamDepth);
        const ULONG dst_depth = D3dSurfParam(ctx, dst, kSurfParamDepth);
        // Clips the slices to both depths. With front 2, back 10 and a source depth of 8, six
        // slices remain; at z = 5 in a destination of depth 8 these are cut to three.
        const ULONG end = back < src_depth ? back : src_depth;
        ULONG count = end > front ? end - front : 0;
        // Tested before the subtraction in the next branch, which would wrap around if z lay
        // beyond the destination's depth.
        if (z >= dst_depth) count = 0;
        else if (count > dst_depth - z) count = dst_depth - z;
        // A level with no slices left is skipped without ending the walk, and if all levels are
        // skipped the answer is still kLayerOk.
        if (count) {
            SurfBltDesc b = {};
            b.flags = kSurfBltVolume;
            b.source = src;
            b.destination = dst;
            b.source_rect[0] = static_cast<LONG>(left), b.source_rect[1] = static_cast<LONG>(top);
            b.source_rect[2] = static_cast<LONG>(right), b.source_rect[3] = static_cast<LONG>(bottom);
            b.destination_rect[0] = static_cast<LONG>(x), b.destination_rect[1] = static_cast<LONG>(y);
            b.destination_rect[2] = static_cast<LONG>(x + (right - left));
            b.destination_rect[3] = static_cast<LONG>(y + (bottom - top));
            b.slice_first = front;
            b.slice_count = count;
            b.dest_slice = z;
            b.source_data = D3dSurfPointer(ctx, src, kSurfPtrMapping);
            // A failed level ends the copy: its status is the answer.
            const ULONG result = Blit(d, &b);
            if (result != kLayerOk) return result;
        }
        // The loop ends when either chain runs out, since NextInChain then gives null.
        src = NextInChain(src);
        dst = NextInChain(dst);
        HalveRange(&left, &right);
        HalveRange(&top, &bottom);
        HalveRange(&front, &back);
        x /= 2;
        y /= 2;
        z /= 2;
    }
    return kLayerOk;
}

HRESULT D3dGenerateMipSubLevels(D3dDevice* d, const D3dResource* r, ULONG first, ULONG levels, ULONG filter) {
    const SurfaceServices* sv = D3dSurfaces(d ? d->layer : nullptr);
    // The sum is made in 64 bits so that a huge first or levels cannot wrap to a small number and
    // pass the test against the resource's count.
    if (!r || !sv || !sv->Blt || levels == 0 || uint64_t{first} + levels > r->count) return E_INVALIDARG;
    LayerContext* ctx = d->layer;
    SurfaceObject* top = D3dResourceSurface(r, first);
    SurfaceObject* above = top;
    for (ULONG i = 1; i < levels; ++i) {
        SurfaceObject* level = D3dResourceSurface(r, first + i);
        // Checked level by level, so a gap further down the chain is found after the levels before
        // it have been written.
        if (!above || !level) return E_INVALIDARG;
        SurfBltDesc b = {};
        b.flags = kSurfBltConvert;
        constexpr ULONG kFilterLinear = 2;  // D3DTEXF_LINEAR
        if (filter == kFilterLinear) b.flag_byte = kBltFlagLinear;
        b.source = above;
        b.destination = level;
        // Left and top stay zero from the initialiser, so both rectangles cover their whole
        // surfaces and the blit does the scaling.
        b.source_rect[2] = static_cast<LONG>(D3dSurfParam(ctx, above, kSurfParamWidth));
        b.source_rect[3] = static_cast<LONG>(D3dSurfParam(ctx, above, kSurfParamHeight));
        b.destination_rect[2] = static_cast<LONG>(D3dSurfParam(ctx, level, kSurfParamWidth));
        b.destination_rect[3] = static_cast<LONG>(D3dSurfParam(ctx, level, kSurfParamHeight));
        b.source_data = D3dSurfPointer(ctx, above, kSurfPtrMapping);
        const HRESULT hr = D3dBltHresult(sv->Blt(ctx, &b));
        if (hr != S_OK) return hr;
        // The level just written becomes the next source, so levels must be made from the largest
        // down and a failure has to stop the loop.
        above = level;
    }
    // Reached when all levels succeeded, including the case of a single level, where no blit was
    // made.
    if (sv->MarkBindingsDirty && top) sv->MarkBindingsDirty(ctx, top);
    return S_OK;
}

HRESULT D3dSurfaceCopyBlt(D3dDevice* d, SurfaceObject* dst, const LONG* dst_rect, SurfaceObject* src,
                          const LONG* src_rect) {
    if (!d || !dst || !src || !dst_rect || !src_rect) return E_INVALIDARG;
    // This operation does not scale: both rectangles must have the same width and height. They are
    // compared in 64 bits so that extreme coordinates cannot overflow.
    if (int64_t{dst_rect[2]} - dst_rect[0] != int64_t{src_rect[2]} - src_rect[0] ||
        int64_t{dst_rect[3]} - dst_rect[1] != int64_t{src_rect[3]} - src_rect[1])
        return E_INVALIDARG;
    SurfBltDesc b = {};
    b.flags = D3dSurfParam(d->layer, src, kSurfParamFormat) == D3dSurfParam(d->layer, dst, kSurfParamFormat)
                  ? kSurfBltCopy
                  : kSurfBltConvert;
    b.source = src;
    b.destination = dst;
    CopyRect(b.source_rect, src_rect);
    CopyRect(b.destination_rect, dst_rect);
    return D3dBltHresult(Blit(d, &b));
}

ULONG D3dVertexCountForPrimitives(ULONG type, ULONG count) {
    // Zero is handled first because the strip and fan formulas would otherwise ask for one or two
    // vertices. Four triangles need 12 vertices as a list and 6 as a strip.
    if (count == 0) return 0;
    switch (type) {
    case 1: return count;          // point list
    case 2: return 2 * count;      // line list
    case 3: return count + 1;      // line strip
    case 4: return 3 * count;      // triangle list
    case 5: case 6: return count + 2;  // triangle strip and fan
    default: return 0;
    }
}

// On each axis the two lengths must add up to at least the span that covers both. Ranges 0..10 and
// 12..20 give 18 against 20 and fail; 0..10 and 10..20 give 20 against 20, so rectangles that
// merely touch count as overlapping.
bool D3dRectsOverlap(const LONG* a, const LONG* b) {
    const int64_t left = a[0] < b[0] ? a[0] : b[0], right = a[2] > b[2] ? a[2] : b[2];
    const int64_t top = a[1] < b[1] ? a[1] : b[1], bottom = a[3] > b[3] ? a[3] : b[3];
    return (int64_t{a[2]} - a[0]) + (int64_t{b[2]} - b[0]) >= right - left &&
           (int64_t{a[3]} - a[1]) + (int64_t{b[3]} - b[1]) >= bottom - top;
}

bool D3dQueryHwCapability0(D3dDevice* d) { return d && d->layer && CtxHalNotify(d->layer, 0) != 0; }
