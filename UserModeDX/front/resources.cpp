// Resources: the resource table, the translation of Direct3D formats and
// flags, and the create, destroy and open device functions.
#include "UserModeDX/front/resources.h"

#include <cstring>

#include "UserModeDX/front/d3d_caps.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/lock_paths.h"
#include "UserModeDX/front/render_state.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/hal/adapter_record.h"
#include "nivra/allocation_private_data.h"
#include "nivra/standard_allocation_data.h"
#include "platform/base/log.h"
#include "platform/win32/win32.h"

namespace {

// ---- the format map ----

struct FormatCode {
    D3DDDIFORMAT format;
    ULONG code;
};
// Codes are not unique: A8R8G8B8, VERTEXDATA and INDEX32 all map to 0x2030. Going from format to
// code is therefore exact, while the way back has to choose, which is what kReverseShared is for.
// No row holds code 0, since D3dLayerFormat returns 0 for a format without a code.
constexpr FormatCode kFormatMap[] = {
    {D3DDDIFMT_R8G8B8, 0x182F},       {D3DDDIFMT_A8R8G8B8, 0x2030},    {D3DDDIFMT_VERTEXDATA, 0x2030},
    {D3DDDIFMT_INDEX32, 0x2030},      {D3DDDIFMT_X8R8G8B8, 0x2031},    {D3DDDIFMT_R5G6B5, 0x1018},
    {D3DDDIFMT_INDEX16, 0x1018},      {D3DDDIFMT_X1R5G5B5, 0x101A},    {D3DDDIFMT_A1R5G5B5, 0x1019},
    {D3DDDIFMT_A4R4G4B4, 0x101B},     {D3DDDIFMT_A8, 0x0806},          {D3DDDIFMT_X4R4G4B4, 0x101C},
    {D3DDDIFMT_A2B10G10R10, 0x203B},  {D3DDDIFMT_A8B8G8R8, 0x2038},    {D3DDDIFMT_X8B8G8R8, 0x2039},
    {D3DDDIFMT_G16R16, 0x203C},       {D3DDDIFMT_A2R10G10B10, 0x203A}, {D3DDDIFMT_P8, 0x0802},
    {D3DDDIFMT_L8, 0x0805},           {D3DDDIFMT_A8L8, 0x1029},        {D3DDDIFMT_A4L4, 0x0813},
    {D3DDDIFMT_V8U8, 0x1021},         {D3DDDIFMT_L6V5U5, 0x1022},      {D3DDDIFMT_X8L8V8U8, 0x2034},
    {D3DDDIFMT_Q8W8V8U8, 0x2035},     {D3DDDIFMT_V16U16, 0x2036},      {D3DDDIFMT_W11V11U10, 0x2037},
    {D3DDDIFMT_A2W10V10U10, 0x2041},  {D3DDDIFMT_D16_LOCKABLE, 0x101D}, {D3DDDIFMT_D16, 0x101D},
    {D3DDDIFMT_D32, 0x203F},          {D3DDDIFMT_D32_LOCKABLE, 0x203F}, {D3DDDIFMT_S8D24, 0x2033},
    {D3DDDIFMT_D24S8, 0x2033},        {D3DDDIFMT_X8D24, 0x2032},       {D3DDDIFMT_D24X8, 0x2032},
    {D3DDDIFMT_L16, 0x1028},          {D3DDDIFMT_D32F_LOCKABLE, 0x2040}, {D3DDDIFMT_S8_LOCKABLE, 0x0814},
    {D3DDDIFMT_R16F, 0x102C},         {D3DDDIFMT_G16R16F, 0x203D},     {D3DDDIFMT_R32F, 0x203E},
    {D3DDDIFMT_PICTUREPARAMSDATA, 0x080F}, {D3DDDIFMT_MACROBLOCKDATA, 0x080C}, {D3DDDIFMT_DEBLOCKINGDATA, 0x080C},
    {D3DDDIFMT_RESIDUALDIFFERENCEDATA, 0x182E}, {D3DDDIFMT_INVERSEQUANTIZATIONDATA, 0x0811},
    {D3DDDIFMT_SLICECONTROLDATA, 0x0812}, {D3DDDIFMT_BITSTREAMDATA, 0x1014}, {D3DDDIFMT_KQ40, 0x102B},
    {D3DDDIFMT_NV11, 0x0815},         {D3DDDIFMT_NV12, 0x080B},        {D3DDDIFMT_DXT1, 0x10400},
    {D3DDDIFMT_DXT2, 0x20807},        {D3DDDIFMT_DXT3, 0x20807},       {D3DDDIFMT_DXT4, 0x20809},
    {D3DDDIFMT_DXT5, 0x20809},        {D3DDDIFMT_YUY2, 0x1023},        {D3DDDIFMT_UYVY, 0x1024},
    {D3DDDIFMT_AI44, 0x080E},         {D3DDDIFMT_A4I4, 0x080E},        {D3DDDIFMT_AYUV, 0x2044},
};

// A format that has no layer code and gets a message of its own. The rows serve only the debug
// output; a format is refused because it is absent from kFormatMap.
struct Refused {
    D3DDDIFORMAT format;
    const char* message;
};
constexpr Refused kRefused[] = {
    {D3DDDIFMT_R3G3B2, "D3DDDIFMT_R3G3B2 Not Support\r\n"},
    {D3DDDIFMT_A8R3G3B2, "D3DDDIFMT_A8R3G3B2 Not Support\r\n"},
    {D3DDDIFMT_A16B16G16R16, "D3DDDIFMT_A16B16G16R16 Not Support\r\n"},
    {D3DDDIFMT_A8P8, "D3DDDIFMT_A8P8 Not Support\r\n"},
    {D3DDDIFMT_S1D15, "D3DDDIFMT_S1D15 Not Support\r\n"},
    {D3DDDIFMT_D15S1, "D3DDDIFMT_D15S1 Not Support\r\n"},
    {D3DDDIFMT_X4S4D24, "D3DDDIFMT_X4S4D24 Not Support\r\n"},
    {D3DDDIFMT_D24X4S4, "D3DDDIFMT_D24X4S4 Not Support\r\n"},
    {D3DDDIFMT_D24FS8, "D3DDDIFMT_D24FS8 Not Support\r\n"},
    {D3DDDIFMT_Q16W16V16U16, "D3DDDIFMT_Q16W16V16U16 Not Support\r\n"},
    {D3DDDIFMT_A16B16G16R16F, "D3DDDIFMT_A16B16G16R16F Not Support\r\n"},
    {D3DDDIFMT_G32R32F, "D3DDDIFMT_CxV8U8 Not Support\r\n"},
    {D3DDDIFMT_A32B32G32R32F, "D3DDDIFMT_CxV8U8 Not Support\r\n"},
    {D3DDDIFMT_CxV8U8, "D3DDDIFMT_CxV8U8 Not Support\r\n"},
    {D3DDDIFMT_MULTI2_ARGB8, "D3DDDIFMT_MULTI2_ARGB8 Not Support\r\n"},
    {D3DDDIFMT_G8R8_G8B8, "D3DDDIFMT_G8R8_G8B8 Not Support\r\n"},
    {D3DDDIFMT_R8G8_B8G8, "D3DDDIFMT_R8G8_B8G8 Not Support\r\n"},
};

// The reverse map's choice for codes several formats share.
constexpr FormatCode kReverseShared[] = {
    {D3DDDIFMT_A8R8G8B8, 0x2030}, {D3DDDIFMT_R5G6B5, 0x1018},        {D3DDDIFMT_D16, 0x101D},
    {D3DDDIFMT_D24S8, 0x2033},    {D3DDDIFMT_D24X8, 0x2032},         {D3DDDIFMT_MACROBLOCKDATA, 0x080C},
    {D3DDDIFMT_AI44, 0x080E},     {D3DDDIFMT_DXT2, 0x20807},         {D3DDDIFMT_DXT4, 0x20809},
    {D3DDDIFMT_NV21, 0x1027},
};

constexpr ULONG kFormatYuy2Code = 0x1023;
constexpr ULONG kFormatKq40Code = 0x102B;
constexpr ULONG kFormatNv12Code = 0x080B;
// Added to both the width and the height of a KQ40 surface when the layer reports a nonzero value
// for kVideoParamExtraPixels.
constexpr ULONG kVideoExtraPixels = 64;
constexpr ULONG kVideoParamExtraPixels = 21;
// The kernel's standard allocation data (what it hands out for shared primaries).

constexpr ULONG kTextureKinds = D3DDDIRF_TEXTURE | D3DDDIRF_CUBEMAP | D3DDDIRF_VOLUME;
// Vertex and index buffers are handled alike throughout: their width is a length in bytes, their
// height may be 0, and both become kSurfKindVertex.
constexpr ULONG kBufferKinds = D3DDDIRF_VERTEXBUFFER | D3DDDIRF_INDEXBUFFER;

// ---- pixel formats ----

struct PixelFormatRow {
    D3DDDIFORMAT format;
    D3dPixelFormat pf;
};
constexpr ULONG kRgbA = kPfRgb | kPfAlphaPixels;
// D3dPixelFormatOf searches these rows first. A format with a layer code but no row here, such as
// DXT1, gets a description computed from that code instead.
const PixelFormatRow kPixelFormats[] = {
    {D3DDDIFMT_R8G8B8, {32, kPfRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}},
    {D3DDDIFMT_A8R8G8B8, {32, kRgbA, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {D3DDDIFMT_X8R8G8B8, {32, kPfRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}},
    {D3DDDIFMT_X1R5G5B5, {32, kPfRgb, 0, 16, 0x7C00, 0x3E0, 0x1F, 0}},
    {D3DDDIFMT_A1R5G5B5, {32, kRgbA, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}},
    {D3DDDIFMT_A4R4G4B4, {32, kRgbA, 0, 16, 0xF00, 0xF0, 0xF, 0xF000}},
    {D3DDDIFMT_X4R4G4B4, {32, kPfRgb, 0, 16, 0xF00, 0xF0, 0xF, 0}},
    {D3DDDIFMT_A8, {32, kPfAlphaPixels, 0, 8, 0, 0, 0, 0xFF}},
    {D3DDDIFMT_A2B10G10R10, {32, kRgbA, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}},
    {D3DDDIFMT_A8B8G8R8, {32, kRgbA, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {D3DDDIFMT_X8B8G8R8, {32, kPfRgb, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0}},
    {D3DDDIFMT_G16R16, {32, kPfRgb, 0, 32, 0xFFFF, 0xFFFF0000, 0, 0}},
    {D3DDDIFMT_A2R10G10B10, {32, kRgbA, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
    {D3DDDIFMT_P8, {32, 0x20, 0, 8, 0, 0, 0, 0}},
    {D3DDDIFMT_L8, {32, kPfLuminance, 0, 8, 0xFF, 0, 0, 0}},
    {D3DDDIFMT_A8L8, {32, kPfLuminance | kPfAlphaPixels, 0, 16, 0xFF, 0, 0, 0xFF00}},
    {D3DDDIFMT_A4L4, {32, kPfLuminance | kPfAlphaPixels, 0, 8, 0xF, 0, 0, 0xF0}},
    {D3DDDIFMT_L16, {32, kPfLuminance, 0, 16, 0xFFFF, 0, 0, 0}},
    {D3DDDIFMT_V8U8, {32, kPfBumpDuDv, 0, 16, 0xFF, 0xFF00, 0, 0}},
    {D3DDDIFMT_L6V5U5, {32, kPfBumpDuDv | kPfBumpLuminance, 0, 16, 0x1F, 0x3E0, 0xFC00, 0}},
    {D3DDDIFMT_X8L8V8U8, {32, kPfBumpDuDv | kPfBumpLuminance, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0}},
    {D3DDDIFMT_Q8W8V8U8, {32, kPfBumpDuDv | kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {D3DDDIFMT_V16U16, {32, kPfBumpDuDv, 0, 32, 0xFFFF, 0xFFFF0000, 0, 0}},
    {D3DDDIFMT_W11V11U10, {32, kPfBumpDuDv, 0, 32, 0x3FF, 0x1FFC00, 0xFFE00000, 0}},
    {D3DDDIFMT_A2W10V10U10, {32, kPfBumpDuDv | kPfAlphaPixels, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}},
    {D3DDDIFMT_D16_LOCKABLE, {32, kPfZBuffer, 0, 16, 0, 0xFFFF, 0, 0}},
    {D3DDDIFMT_D16, {32, kPfZBuffer, 0, 16, 0, 0xFFFF, 0, 0}},
    {D3DDDIFMT_D32, {32, kPfZBuffer, 0, 32, 0, 0xFFFFFFFF, 0, 0}},
    {D3DDDIFMT_D32_LOCKABLE, {32, kPfZBuffer, 0, 32, 0, 0xFFFFFFFF, 0, 0}},
    {D3DDDIFMT_D32F_LOCKABLE, {32, kPfZBuffer, 0, 32, 0, 0xFFFFFFFF, 0, 0}},
    {D3DDDIFMT_S8D24, {32, kPfZBuffer | kPfStencil, 0, 32, 0, 0xFFFFFF, 0xFF000000, 0}},
    {D3DDDIFMT_D24S8, {32, kPfZBuffer | kPfStencil, 0, 32, 0, 0xFFFFFF00, 0xFF, 0}},
    {D3DDDIFMT_X8D24, {32, kPfZBuffer, 0, 32, 0, 0xFFFFFF, 0, 0}},
    {D3DDDIFMT_D24X8, {32, kPfZBuffer, 0, 32, 0, 0xFFFFFF00, 0, 0}},
    {D3DDDIFMT_S8_LOCKABLE, {32, kPfStencil, 0, 8, 0, 0, 0xFF, 0}},
    {D3DDDIFMT_R16F, {32, 0, 0, 16, 0, 0, 0, 0}},
    {D3DDDIFMT_G16R16F, {32, 0, 0, 32, 0, 0, 0, 0}},
    {D3DDDIFMT_R32F, {32, 0, 0, 32, 0, 0, 0, 0}},
    {D3DDDIFMT_R5G6B5, {32, 0, 0, 16, 0, 0, 0, 0}},
    {D3DDDIFMT_INDEX16, {32, 0, 0, 16, 0, 0, 0, 0}},
    {D3DDDIFMT_INDEX32, {32, 0, 0, 32, 0, 0, 0, 0}},
    {D3DDDIFMT_VERTEXDATA, {32, 0, 0, 32, 0, 0, 0, 0}},
    {D3DDDIFMT_YUY2, {32, 0, 0, 16, 0, 0, 0, 0}},
    {D3DDDIFMT_UYVY, {32, 0, 0, 16, 0, 0, 0, 0}},
    {D3DDDIFMT_NV12, {32, 0x100204, D3DDDIFMT_NV12, 12, 0, 0, 0, 0}},
    {D3DDDIFMT_NV11, {32, 0x100204, D3DDDIFMT_NV11, 12, 0, 0, 0, 0}},
    {D3DDDIFMT_AI44, {32, 0x204, D3DDDIFMT_AI44, 8, 0, 0, 0, 0}},
    {D3DDDIFMT_A4I4, {32, 0x204, D3DDDIFMT_A4I4, 8, 0, 0, 0, 0}},
    {D3DDDIFMT_AYUV, {32, 0x204, D3DDDIFMT_AYUV, 32, 0, 0, 0, 0}},
    {D3DDDIFMT_KQ40, {32, 0x204, D3DDDIFMT_KQ40, 16, 0, 0, 0, 0}},
    {D3DDDIFMT_RESIDUALDIFFERENCEDATA, {32, 0x204, D3DDDIFMT_IDCT, 48, 0, 0, 0, 0}},
};

// The numbered formats are small values, while a four-character code has characters in its upper
// two bytes and so lies above 0xFFFF.
bool IsFourCC(D3DDDIFORMAT f) { return f > 0xFFFF; }

// ---- helpers ----

void* Alloc(uint64_t size, ULONG tag) {
    void* p = nullptr;
    // Any layer failure becomes null, so callers have one thing to test and choose their own error
    // code.
    return HostAllocTagged(size, tag, &p) == kLayerOk ? p : nullptr;
}

// Recognises the resources for which D3dCreateResource opened a processor: KQ40, NV12 and
// overlays. It reads the layer's format and kind from the surface because the record keeps the
// flags but not the Direct3D format.
bool HasVideoProcessor(const D3dResource* r, SurfaceObject* s, LayerContext* ctx) {
    const ULONG format = D3dSurfParam(ctx, s, kSurfParamFormat);
    return format == kFormatKq40Code || format == kFormatNv12Code ||
           (D3dSurfParam(ctx, s, kSurfParamKind) & kSurfKindOverlay) || (r->flags & D3DDDIRF_OVERLAY);
}

void CloseVideoProcessor(LayerContext* ctx, const D3dResource* r, SurfaceObject* s) {
    if (!HasVideoProcessor(r, s, ctx)) return;
    VideoProcessorRequest req = {(r->flags & D3DDDIRF_OVERLAY) ? 1u : 0u, D3dSurfParam(ctx, s, kSurfParamFormat),
                                 D3dSurfParam(ctx, s, kSurfParamHeight), D3dSurfParam(ctx, s, kSurfParamWidth)};
    D3dVideoCall(ctx, kVideoCallCloseProcessor, &req);
}

// Releases the surfaces of a record (a texture: its one chain) and the record.
void ReleaseRecord(D3dDevice* d, D3dResource* r) {
    LayerContext* ctx = d->layer;
    if (r->origin == kResourceLent) {  // the lender unbinds and frees the surface
        HostFree(r);
        return;
    }
    const SurfaceServices* sv = D3dSurfaces(ctx);
    // The kind bit matches the choice made at creation: D3dSurfaceKind sets it for the texture and
    // volume flags, the same pair D3dCreateResource tests before it builds a single chain. It is
    // read here, while the first surface still exists.
    const bool texture = r->count && (D3dSurfParam(ctx, D3dResourceSurface(r, 0), kSurfParamKind) & kSurfKindTexture);
    const ULONG frees = texture ? 1 : r->count;
    // Every surface is unbound before the first one is freed. Freeing the head of a texture chain
    // takes the other levels with it, so a single combined loop would go on to unbind levels that
    // no longer exist.
    for (ULONG i = 0; i < r->count; ++i) {
        SurfaceObject* s = D3dResourceSurface(r, i);
        // A create or open that failed part of the way leaves entries without a surface.
        if (!s) continue;
        CloseVideoProcessor(ctx, r, s);
        D3dUnbindSurface(d, s);
    }
    // A texture frees entry 0 only, however many levels the record lists; other resources own each
    // entry separately.
    for (ULONG i = 0; i < frees; ++i) {
        SurfaceObject* s = D3dResourceSurface(r, i);
        if (s && sv && sv->Free) sv->Free(ctx, s);
    }
    HostFree(r);
}

}  // namespace

// For vertex and index buffers the answer is the smaller of the width, which is the length asked
// for, and the layer's byte size. With a width of 100 and a byte size of 256 the result is 100, so
// range checks hold to the requested length and not to the layer's padding.
uint64_t D3dBufferBytes(LayerContext* ctx, SurfaceObject* s) {
    const uint64_t bytes = D3dSurfParam(ctx, s, kSurfParamByteSize);
    if (!(D3dSurfParam(ctx, s, kSurfParamKind) & kSurfKindVertex)) return bytes;
    const uint64_t width = D3dSurfParam(ctx, s, kSurfParamWidth);
    return width < bytes ? width : bytes;
}

// ---- the table ----
//
// One block holds the slots (8 bytes each, in both bitnesses) and after them
// a bit per slot that is set while the slot is empty, so that a create takes
// the lowest empty slot without walking the slots in use.

namespace {

// 64 slots take 512 bytes of slots and 8 bytes of bits, 520 in all. Slot counts must be multiples
// of 64, because the bits are scanned as whole 64-bit words and a remainder would never be looked
// at.
uint64_t TableBytes(ULONG slots) { return uint64_t{slots} * sizeof(uint64_t) + slots / 8; }

// The position depends on resource_slots, so the table pointer and the count must change together,
// and a pointer obtained here is stale once the table has grown.
uint64_t* EmptyBits(const D3dDevice* d) {
    return reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(d->resources) + uint64_t{d->resource_slots} * sizeof(uint64_t));
}

// Index 130 is bit 2 of word 2. A slot's pointer and its bit have to agree, so code that changes
// one slot changes both.
void MarkSlot(D3dDevice* d, ULONG index, bool empty) {
    if (index == 0) return;  // slot 0 is never handed out
    uint64_t& word = EmptyBits(d)[index / 64];
    const uint64_t bit = uint64_t{1} << (index % 64);
    if (empty) {
        word |= bit;
        // Keeps the rule that no word below resource_empty_word has an empty slot. A freed slot
        // lowers the mark; filling a slot leaves it alone, and the scan in D3dAllocResourceSlot
        // moves it up.
        if (index / 64 < d->resource_empty_word) d->resource_empty_word = index / 64;
    } else {
        word &= ~bit;
    }
}

// Every slot from `first` up to the count empty.
void MarkEmptyFrom(D3dDevice* d, ULONG first) {
    // Works on whole words, so `first` must be a multiple of 64: with 70, slots 64 to 69 would be
    // marked empty as well. The callers pass 0 or the previous slot count.
    uint64_t* bits = EmptyBits(d);
    for (ULONG w = first / 64; w < d->resource_slots / 64; ++w) bits[w] = ~uint64_t{0};
    // Slot 0 must not be found by the scan, because a handle or value of 0 means that there is no
    // resource.
    if (first == 0) bits[0] &= ~uint64_t{1};
    if (first / 64 < d->resource_empty_word) d->resource_empty_word = first / 64;
}

}  // namespace

bool D3dCreateResourceTable(D3dDevice* d) {
    d->resources = static_cast<D3dResource**>(Alloc(TableBytes(kResourceTableStep), kTagLayer));
    if (!d->resources) return false;
    // Only the slots need clearing here; MarkEmptyFrom writes every word of bits.
    std::memset(d->resources, 0, kResourceTableStep * sizeof(uint64_t));
    // Must be set before MarkEmptyFrom, which finds the bits through this count.
    d->resource_slots = kResourceTableStep;
    d->resource_allocations = 0;
    d->resource_empty_word = 0;
    MarkEmptyFrom(d, 0);
    return true;
}

// Finds the lowest empty slot, growing the table once if there is none. The slot is not claimed:
// until D3dSetResource stores a record, a second call returns the same index. A caller must
// therefore fill the slot before anything else asks for one, and a caller that gives up leaves
// nothing occupied.
ULONG D3dAllocResourceSlot(D3dDevice* d) {
    if (!d || !d->resources) return kNoSlot;
    for (int pass = 0; pass < 2; ++pass) {
        const uint64_t* bits = EmptyBits(d);
        for (ULONG w = d->resource_empty_word; w < d->resource_slots / 64; ++w) {
            if (!bits[w]) continue;
            // The slot stays empty until its record is set.
            d->resource_empty_word = w;
            // Counts the slots handed out, including those that are never filled;
            // D3dFreeResourceSlot does not lower it.
            ++d->resource_allocations;
            // The lowest set bit is the lowest empty slot of the word. For word 1 with bits 0b1000
            // this gives 64 + 3 = 67.
            return w * 64 + static_cast<ULONG>(__builtin_ctzll(bits[w]));
        }
        // No word has an empty slot, so the mark goes to the end. After growth that is the first
        // new word, where the second pass starts. If growing fails, later calls skip the scan and
        // try to grow again until a free lowers the mark.
        d->resource_empty_word = d->resource_slots / 64;
        if (pass == 1) break;
        const ULONG old = d->resource_slots;
        const ULONG grown = old + kResourceTableStep;
        auto* table = static_cast<D3dResource**>(Alloc(TableBytes(grown), kTagLayer));
        // The device still has its previous table and count at this point, so a failed growth
        // loses no resource.
        if (!table) return kNoSlot;
        char* bytes = reinterpret_cast<char*>(table);
        std::memcpy(bytes, d->resources, old * sizeof(uint64_t));
        std::memset(bytes + uint64_t{old} * sizeof(uint64_t), 0, kResourceTableStep * sizeof(uint64_t));
        // The bits move, since they start after the last slot and there are now more slots.
        // EmptyBits still finds the previous position because neither the table pointer nor the
        // count has been replaced yet; this copy must stay ahead of the free and both assignments.
        std::memcpy(bytes + uint64_t{grown} * sizeof(uint64_t), EmptyBits(d), old / 8);
        HostFree(d->resources);
        d->resources = table;
        d->resource_slots = grown;
        MarkEmptyFrom(d, old);
    }
    return kNoSlot;
}

// Also used for a slot that was handed out but never filled; its bit is still set then, so nothing
// changes. The record itself is not freed here.
void D3dFreeResourceSlot(D3dDevice* d, ULONG index) {
    if (d && d->resources && index < d->resource_slots) {
        d->resources[index] = nullptr;
        MarkSlot(d, index, true);
    }
}

// Two kinds of miss come back: kNoResource for an index beyond the table or a device without one,
// and null for an empty slot. Callers test for both with D3dIsNullOrInvalidPtr, or go through
// D3dUsableResource.
D3dResource* D3dGetResource(D3dDevice* d, ULONG_PTR index) {
    if (!d || !d->resources || index >= d->resource_slots) return kNoResource;
    return d->resources[index];
}

// This is the step that takes a slot, by clearing its empty bit. A null record empties the slot
// again, and an unusable index is ignored without a report.
void D3dSetResource(D3dDevice* d, ULONG_PTR index, D3dResource* record) {
    if (d && d->resources && !D3dIsNullOrInvalidValue(index) && index < d->resource_slots) {
        d->resources[index] = record;
        MarkSlot(d, static_cast<ULONG>(index), record == nullptr);
    }
}

D3dResource* D3dUsableResource(D3dDevice* d, HANDLE handle) {
    D3dResource* r = D3dGetResource(d, reinterpret_cast<ULONG_PTR>(handle));
    return D3dIsNullOrInvalidPtr(r) ? nullptr : r;
}

SurfaceObject* D3dSubresourceSurface(const D3dResource* r, ULONG n) {
    // For a cube with generated levels `n` is a face number, while the record lists all levels of
    // face 0, then those of face 1 and so on. With 24 surfaces there are 4 levels per face, so
    // face 2 becomes entry 8, its top level.
    if ((r->flags & D3DDDIRF_CUBEMAP) && (r->flags & D3DDDIRF_AUTOGENMIPMAP)) n *= r->count / 6;
    return n < r->count ? D3dResourceSurface(r, n) : nullptr;
}

// ---- translation ----

ULONG D3dLayerFormat(D3DDDIFORMAT format, bool print) {
    // The answer 0 means unsupported. A format found in neither table gives 0 without a message,
    // even when `print` is set.
    for (const FormatCode& f : kFormatMap) {
        if (f.format == format) return f.code;
    }
    if (print) {
        for (const Refused& r : kRefused) {
            if (r.format == format) OutputDebugStringA(r.message);
        }
    }
    return 0;
}

D3DDDIFORMAT D3dFormatFromLayer(ULONG code) {
    // kFormatMap does have rows with these two codes, so this test must come before the searches
    // for them to be refused.
    if (code == 0x203F || code == 0x2040) {
        plat::DebuggerStop("layer depth format without a Direct3D format");
        return D3DDDIFMT_UNKNOWN;
    }
    // Searched before kFormatMap because that table's order would choose differently: 0x101D would
    // give D16_LOCKABLE instead of D16, and 0x2033 would give S8D24 instead of D24S8. Code 0x1027
    // is found only in this list.
    for (const FormatCode& f : kReverseShared) {
        if (f.code == code) return f.format;
    }
    for (const FormatCode& f : kFormatMap) {
        if (f.code == code) return f.format;
    }
    plat::DebuggerStop("layer format without a Direct3D format");
    return D3DDDIFMT_UNKNOWN;
}

// Tests layer codes, so formats that share a code are accepted or refused together. The last range
// has to end at 0x203E, because 0x203F is the code of the D32 depth formats.
bool D3dIsRenderTargetFormat(ULONG c) {
    return (c >= 0x1017 && c <= 0x101B) || c == 0x1023 || c == 0x1028 || c == 0x1029 || c == 0x102C ||
           c == 0x2030 || c == 0x2031 || (c >= 0x2038 && c <= 0x203E);
}

// Takes the Direct3D format and not the layer code. S8_LOCKABLE has a layer code but is not
// listed, so D3dCreateResource refuses it as a depth buffer.
bool D3dIsDepthFormat(D3DDDIFORMAT f) {
    switch (f) {
    case D3DDDIFMT_D16_LOCKABLE: case D3DDDIFMT_D32: case D3DDDIFMT_S8D24: case D3DDDIFMT_D24S8:
    case D3DDDIFMT_X8D24: case D3DDDIFMT_D24X8: case D3DDDIFMT_D16: case D3DDDIFMT_D32F_LOCKABLE:
    case D3DDDIFMT_D32_LOCKABLE: return true;
    default: return false;
    }
}

ULONG D3dSurfaceKind(ULONG f) {
    ULONG k = 0;
    if (f & D3DDDIRF_RENDERTARGET) k |= kSurfKindRenderTarget;
    // A volume is a texture whether or not the runtime also says so.
    if (f & (D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME)) k |= kSurfKindTexture;
    if (f & D3DDDIRF_ZBUFFER) k |= kSurfKindDepth;
    // A primary that is not shared counts as a back buffer; only the shared one gets the primary
    // kind.
    if (f & D3DDDIRF_PRIMARY) k |= (f & D3DDDIRF_SHAREDRESOURCE) ? kSurfKindPrimary : kSurfKindBackBuffer;
    if (f & D3DDDIRF_VOLUME) k |= kSurfKindVolume;
    if (f & D3DDDIRF_CUBEMAP) k |= kSurfKindCubeMap;
    // Index buffers get the vertex kind too, so a test for kSurfKindVertex, as in D3dBufferBytes,
    // covers both.
    if (f & kBufferKinds) k |= kSurfKindVertex;
    if (f & D3DDDIRF_OVERLAY) k |= kSurfKindOverlay;
    if (f & D3DDDIRF_AUTOGENMIPMAP) k |= kSurfKindAutoGenMipmap;
    if (f & D3DDDIRF_NOTLOCKABLE) k |= kSurfKindNotLockable;
    return k;
}

ULONG D3dSurfaceFlags2(ULONG f) {
    ULONG k = 0;
    const ULONG not_targets = D3DDDIRF_ZBUFFER | kTextureKinds | kBufferKinds;
    // Discard is passed on only for a plain render target. Combined with a depth, texture, cube,
    // volume or buffer flag it is dropped without an error.
    if ((f & D3DDDIRF_DISCARDRENDERTARGET) && !(f & not_targets)) k |= kSurfFlag2DiscardTarget;
    if (f & D3DDDIRF_DYNAMIC) k |= kSurfFlag2Dynamic;
    if (f & D3DDDIRF_MIGHTDRAWFROMLOCKED) k |= kSurfFlag2DrawFromLocked;
    return k;
}

// Only the starting choice: D3dCreateResource moves several lockable or dynamic resources to
// non-local memory afterwards. A pool not listed here is treated as system memory.
ULONG D3dPlacementWish(ULONG pool) {
    switch (pool) {
    case D3DDDIPOOL_VIDEOMEMORY: case D3DDDIPOOL_LOCALVIDMEM: return kSurfLocationLocal;
    case D3DDDIPOOL_NONLOCALVIDMEM: return kSurfLocationNonLocal;
    default: return kSurfLocationSystem;
    }
}

D3dPixelFormat D3dPixelFormatOf(D3DDDIFORMAT format) {
    for (const PixelFormatRow& r : kPixelFormats) {
        if (r.format == format) return r.pf;
    }
    const ULONG code = D3dLayerFormat(format, false);
    // DXT1, for example, has no row: it is a four-character code with a layer code, so the format
    // value itself is stored and the bit count comes from the layer code.
    if (IsFourCC(format) && code) return D3dPixelFormat{32, kPfFourCC, format, SurfFormatBits(code), 0, 0, 0, 0};
    if (code) return D3dPixelFormat{32, 0, 0, SurfFormatBits(code), 0, 0, 0, 0};
    plat::DebuggerStop("pixel format of a format without a layer code");
    return D3dPixelFormat{32, 0, 0, 0, 0, 0, 0, 0};
}

ULONG D3dTextureSubresources(ULONG mip_levels, ULONG flags, ULONG width, ULONG height) {
    ULONG levels = mip_levels ? mip_levels : 1;
    // Generated levels ignore `mip_levels` and run down to 1x1 by halving the longer side. A
    // 256x64 texture goes 256, 128 and on to 1, which makes 9 levels, or 54 surfaces for a cube.
    if (flags & D3DDDIRF_AUTOGENMIPMAP) {
        ULONG side = width > height ? width : height;
        levels = 1;
        while (side > 1) {
            side >>= 1;
            ++levels;
        }
    }
    return (flags & D3DDDIRF_CUBEMAP) ? levels * 6 : levels;
}

// ---- create ----

// A texture level in the caller's memory takes that memory, its pitches and
// its size from the caller's surface-list entry. The slice pitch over the
// pitch gives the rows of a slice; block-compressed layouts count block rows
// of four.
void D3dGiveCallerMemory(LayerContext* ctx, SurfaceObject* level, const D3DDDI_SURFACEINFO& e) {
    // The layer's surfaces read a level's memory through its data pointer.
    D3dSetSurfPointer(ctx, level, kSurfPtrMapping, const_cast<void*>(e.pSysMem));
    // Stored even when it is 0, unlike the layer's own pitch below.
    D3dSetSurfParam(ctx, level, kSurfParamCallerPitch, e.SysMemPitch);
    D3dSetSurfParam(ctx, level, kSurfParamWidth, e.Width);
    D3dSetSurfParam(ctx, level, kSurfParamHeight, e.Height);
    D3dSetSurfParam(ctx, level, kSurfParamDepth, e.Depth ? e.Depth : 1);
    // Also keeps the division below from having a zero divisor.
    if (e.SysMemPitch == 0) return;  // the layer's own pitch stays
    D3dSetSurfParam(ctx, level, kSurfParamPitchBytes, e.SysMemPitch);
    // Without a slice pitch the number of rows is unknown, so the layer's aligned height is kept.
    if (e.SysMemSlicePitch == 0) return;
    // A slice pitch of 4096 over a pitch of 256 gives 16 rows. In a block-compressed layout those
    // are 16 rows of blocks, hence 64 rows of pixels.
    ULONG rows = e.SysMemSlicePitch / e.SysMemPitch;
    if (D3dSurfParam(ctx, level, kSurfParamKind) & kSurfKindLayoutMask) rows *= 4;
    D3dSetSurfParam(ctx, level, kSurfParamAlignedHeight, rows);
}


namespace {
// Every level surface of a cube texture gets the surfaces of the six faces
// at its level (the references run face by face: `levels` of face 0 first).
void GiveFaceReferences(const SurfaceServices* sv, const D3dResource* r, ULONG levels) {
    if (!sv->SetFaceSurface) return;
    // With 4 levels, level 1 of face 2 is entry 2 * 4 + 1 = 9. Each of the six surfaces at a level
    // receives all six, itself included, so every entry of the record must be filled in before
    // this runs.
    for (ULONG l = 0; l < levels; ++l)
        for (ULONG f = 0; f < 6; ++f)
            for (ULONG g = 0; g < 6; ++g)
                sv->SetFaceSurface(D3dResourceSurface(r, f * levels + l), g, D3dResourceSurface(r, g * levels + l));
}
}  // namespace

HRESULT D3dCreateResource(D3dDevice* d, D3DDDIARG_CREATERESOURCE* a) {
    // The work runs in three stages: checks that own nothing and can simply return, then the slot
    // and the record, then the surfaces, where a failure sets `hr` and leaves through the common
    // clean-up. The slot receives its record only at the end, so a half-built resource cannot be
    // looked up.
    if (!d || !a) return E_INVALIDARG;
    LayerContext* ctx = d->layer;
    const ULONG f = a->Flags;
    if (f & D3DDDIRF_TEXTAPI) {
        OutputDebugStringA("TextApi Not Support!\r\n");
        return D3DERR_NOTAVAILABLE;
    }
    const ULONG code = D3dLayerFormat(a->Format, true);
    if (!code) {
        OutputDebugStringA("Pixel format Not Support!\r\n");
        return D3DERR_NOTAVAILABLE;
    }
    if ((f & D3DDDIRF_RENDERTARGET) && !D3dIsRenderTargetFormat(code)) {
        OutputDebugStringA("RT format Not Support!\r\n");
        return D3DERR_NOTAVAILABLE;
    }
    if ((f & D3DDDIRF_ZBUFFER) && !D3dIsDepthFormat(a->Format)) {
        OutputDebugStringA("Depth format Not Support!\r\n");
        return D3DERR_NOTAVAILABLE;
    }
    const ULONG refused_combination = D3DDDIRF_SHAREDRESOURCE | D3DDDIRF_NOTLOCKABLE | D3DDDIRF_AUTOGENMIPMAP | D3DDDIRF_CUBEMAP;
    // Refused only when all four flags are present; any three of them pass this test.
    if ((f & refused_combination) == refused_combination) return D3DERR_NOTAVAILABLE;
    const bool buffer = (f & kBufferKinds) != 0;
    if (buffer && (f & (D3DDDIRF_RENDERTARGET | D3DDDIRF_ZBUFFER | kTextureKinds))) return D3DERR_NOTAVAILABLE;
    if (buffer && (f & D3DDDIRF_MIGHTDRAWFROMLOCKED) && a->Pool != D3DDDIPOOL_SYSTEMMEM && d->version_index < 4)
        return E_OUTOFMEMORY;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    // Checked before a slot is taken. Free is required as well, since the failure paths below call
    // it without another test.
    if (!sv || !sv->Create || !sv->Place || !sv->Free) return E_OUTOFMEMORY;
    if (!a->pSurfList || a->SurfCount == 0) return D3DERR_NOTAVAILABLE;
    // A resource without bytes: a buffer of no length, a surface or level
    // without width or height.
    for (ULONG i = 0; i < a->SurfCount; ++i) {
        const D3DDDI_SURFACEINFO& e = a->pSurfList[i];
        if (e.Width == 0 || (!buffer && e.Height == 0)) return D3DERR_INVALIDCALL;
    }

    const ULONG slot = D3dAllocResourceSlot(d);
    if (slot == kNoSlot) return E_OUTOFMEMORY;
    // A cube map flagged as neither texture nor volume is not built as a chain; it gets one
    // surface for each entry of the list.
    const bool texture = (f & (D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME)) != 0;
    // For a texture the number of surfaces follows from its levels and faces and may exceed
    // SurfCount when levels are generated. Otherwise the list decides.
    const ULONG n = texture ? D3dTextureSubresources(a->MipLevels, f, a->pSurfList[0].Width, a->pSurfList[0].Height)
                            : a->SurfCount;
    if (n == 0) {
        D3dFreeResourceSlot(d, slot);
        return D3DERR_NOTAVAILABLE;
    }
    auto* r = static_cast<D3dResource*>(Alloc(D3dResourceBytes(n), kTagResource));
    if (!r) {
        D3dFreeResourceSlot(d, slot);
        return E_FAIL;
    }
    r->origin = 0;
    r->count = n;
    r->pool = a->Pool;
    // The flags must be in the record before anything can fail: ReleaseRecord reads them to decide
    // whether a video processor has to be closed.
    r->flags = f;

    const D3dPixelFormat pf = D3dPixelFormatOf(a->Format);
    // Must name the same resources as HasVideoProcessor, so that a processor opened here is closed
    // on release.
    const bool video = a->Format == D3DDDIFMT_KQ40 || a->Format == D3DDDIFMT_NV12 || (f & D3DDDIRF_OVERLAY);
    HRESULT hr = S_OK;
    // A texture needs one Create call, whose description covers all levels and faces; its separate
    // surfaces are fetched afterwards.
    const ULONG surfaces = texture ? 1 : a->SurfCount;
    for (ULONG i = 0; i < surfaces && hr == S_OK; ++i) {
        const D3DDDI_SURFACEINFO& e = a->pSurfList[i];
        SurfCreateDesc desc = {};
        desc.placement = D3dPlacementWish(a->Pool);
        desc.width = e.Width;
        desc.height = e.Height;
        desc.depth = e.Depth ? e.Depth : 1;
        // `n` counts the levels of all faces, so a cube divides by 6: 54 surfaces are 9 levels.
        // Surfaces that are not textures pass 0.
        desc.levels = texture ? n / ((f & D3DDDIRF_CUBEMAP) ? 6 : 1) : 0;
        desc.faces = (f & D3DDDIRF_CUBEMAP) ? 6 : 1;
        desc.refresh_numerator = a->RefreshRate.Numerator;
        desc.refresh_denominator = a->RefreshRate.Denominator;
        desc.vidpn_source = a->VidPnSourceId;
        // Here hResource still holds the runtime's own handle. It is replaced by the slot number
        // on success, so it has to be read before that.
        desc.runtime_resource = reinterpret_cast<uintptr_t>(a->hResource);
        desc.format = code;
        desc.kind = D3dSurfaceKind(f);
        desc.flags2 = D3dSurfaceFlags2(f);
        std::memcpy(desc.pixel_format, &pf, sizeof pf);
        // A YUY2 surface holds whole pixel pairs: a narrower one would have
        // a pitch smaller than what a lock reports and the application
        // writes.
        if (code == kFormatYuy2Code) desc.width = (desc.width + 1) & ~1u;
        if (desc.width == 0 && code == kFormatYuy2Code) desc.width = 2;

        // Buffers are left out because their width is a byte count and not a side. The product is
        // formed in 64 bits, since 0x10000 by 0x10000 would wrap to 0 in 32 bits and pass.
        if (f & (D3DDDIRF_RENDERTARGET | D3DDDIRF_ZBUFFER | kTextureKinds)) {
            const ULONG side = D3dMaxSurfaceSide(d->family);
            if (desc.width > side || desc.height > side ||
                uint64_t{desc.width} * desc.height > 0xFFFFFFFFull) {
                hr = E_OUTOFMEMORY;
                break;
            }
        }
        if ((f & D3DDDIRF_SHAREDRESOURCE) && !(f & D3DDDIRF_NOTLOCKABLE)) {
            if (a->Pool == D3DDDIPOOL_SYSTEMMEM) {
                desc.system_memory = reinterpret_cast<uintptr_t>(e.pSysMem);
            } else if (!(f & D3DDDIRF_RENDERTARGET) && (f & ~D3DDDIRF_SHAREDRESOURCE) && !(f & D3DDDIRF_CUBEMAP)) {
                desc.placement = kSurfLocationNonLocal;
            }
        }
        // Caller memory is taken from the list entry for system memory only. In the other pools
        // the flags may override the placement chosen from the pool, so these tests must follow
        // D3dPlacementWish.
        if (a->Pool == D3DDDIPOOL_SYSTEMMEM) {
            desc.system_memory = reinterpret_cast<uintptr_t>(e.pSysMem);
            desc.system_pitch = e.SysMemPitch;
            desc.system_slice_pitch = e.SysMemSlicePitch;
        } else {
            if (buffer && (f & (D3DDDIRF_DYNAMIC | D3DDDIRF_MIGHTDRAWFROMLOCKED))) desc.placement = kSurfLocationNonLocal;
            // A resource that is shared or not lockable keeps its placement even when it is
            // dynamic.
            if ((f & D3DDDIRF_DYNAMIC) && !(f & (D3DDDIRF_NOTLOCKABLE | D3DDDIRF_SHAREDRESOURCE)))
                desc.placement = kSurfLocationNonLocal;
        }
        if (video) {
            VideoProcessorRequest vp = {(f & D3DDDIRF_OVERLAY) ? 1u : 0u, code, desc.width, desc.height};
            if (D3dVideoCall(ctx, kVideoCallOpenProcessor, &vp) != 0) {
                hr = E_OUTOFMEMORY;
                break;
            }
            // The value starts at 0, so a query that writes nothing leaves the size unchanged.
            VideoParamRequest param = {kVideoParamExtraPixels, 0};
            D3dVideoCall(ctx, kVideoCallGetParam, &param);
            // The enlargement follows the opening of the processor, which is thus given the
            // requested size, and precedes Create, which gets the larger one: 720x576 becomes
            // 784x640.
            if (code == kFormatKq40Code && param.value) {
                desc.width += kVideoExtraPixels;
                desc.height += kVideoExtraPixels;
            }
        }
        SurfaceObject* s = nullptr;
        if (sv->Create(ctx, &desc, &s) != 0 || !s) {
            hr = E_OUTOFMEMORY;
            break;
        }
        // Cleared so that a value read after a failed Place comes from that call and not from
        // earlier work.
        ctx->error_word = 0;
        if (sv->Place(ctx, s) != 0) {
            const LONG err = static_cast<LONG>(ctx->error_word);
            // The surface is not in the record yet, so ReleaseRecord would not find it and it has
            // to be freed here.
            sv->Free(ctx, s);
            // Only a negative value is a failing HRESULT. Passing on 0 would leave `hr` at S_OK
            // and the create would go on as if the surface had been placed.
            hr = err < 0 ? err : E_OUTOFMEMORY;
            break;
        }
        if (texture) {
            for (ULONG k = 0; k < n; ++k) {
                // Without a Subresource service only the first level can be recorded.
                SurfaceObject* level = sv->Subresource ? sv->Subresource(s, k) : (k == 0 ? s : nullptr);
                r->surface[k] = reinterpret_cast<uintptr_t>(level);
                // A generated chain can have more levels than the caller's list has entries, hence
                // the bound on `k`. Levels beyond the list keep the layer's own memory
                // description.
                if (level && desc.system_memory && k < a->SurfCount) D3dGiveCallerMemory(ctx, level, a->pSurfList[k]);
            }
            if (f & D3DDDIRF_CUBEMAP) GiveFaceReferences(sv, r, desc.levels);
        } else {
            r->surface[i] = reinterpret_cast<uintptr_t>(s);
            // Each surface is linked to the one before it, so the links follow the order of the
            // caller's list.
            if (i > 0 && sv->Link) sv->Link(ctx, D3dResourceSurface(r, i - 1), s);
        }
    }
    if (hr != S_OK) {
        ReleaseRecord(d, r);
        D3dFreeResourceSlot(d, slot);
        return hr;
    }
    // From here on the resource can be found. Nothing after this line can fail, so no error path
    // has to take a stored record out again.
    D3dSetResource(d, slot, r);
    // The handle given back is the slot number, which is how D3dUsableResource reads it later.
    a->hResource = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(slot));
    return S_OK;
}

// ---- destroy ----

HRESULT D3dDestroyResource(D3dDevice* d, HANDLE handle) {
    if (!d) return E_INVALIDARG;
    D3dResource* r = D3dUsableResource(d, handle);
    // A lent surface is its lender's to destroy.
    if (!r || r->origin == kResourceLent) return E_INVALIDARG;
    // Both tests come before any change, so a refusal leaves the resource as it was.
    if (!CtxTouchObject(r) || (r->count && !CtxTouchObject(D3dResourceSurface(r, 0)))) return D3DDDIERR_NOTLOCKED;
    LayerContext* ctx = d->layer;
    // The release itself returns nothing; its errors are collected in this word and returned at
    // the end. The resource is gone by then, even if the result is a failure.
    ctx->error_word = 0;
    d->last_deallocated = 0;
    // The device must not keep a pointer to a record that is about to be freed.
    if (d->mip_last == r) d->mip_last = nullptr;
    // The record goes first and the slot second: emptying the slot only clears the table's pointer
    // and would not release the surfaces.
    ReleaseRecord(d, r);
    D3dFreeResourceSlot(d, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(handle)));
    return static_cast<HRESULT>(ctx->error_word);
}

void D3dReleaseResources(D3dDevice* d) {
    if (!d || !d->resources) return;
    // Starts at 1 because slot 0 is never used. The bits are reset once after the loop instead of
    // slot by slot, and the table stays allocated for further creates. Of lent surfaces only the
    // records go.
    for (ULONG i = 1; i < d->resource_slots; ++i) {
        if (d->resources[i]) {
            ReleaseRecord(d, d->resources[i]);
            d->resources[i] = nullptr;
        }
    }
    MarkEmptyFrom(d, 0);
}

// ---- lent surfaces ----

ULONG_PTR D3dLendSurface(D3dDevice* d, SurfaceObject* surface, ULONG flags) {
    // Returns the slot number as the value, or 0 on failure; the two cannot be confused because
    // slot 0 is never handed out. The surface stays the lender's property, and only the record
    // belongs to the table.
    if (!d || !surface) return 0;
    auto* r = static_cast<D3dResource*>(Alloc(D3dResourceBytes(1), kTagLayer));
    if (!r) return 0;
    const ULONG slot = D3dAllocResourceSlot(d);
    if (slot == kNoSlot) {
        HostFree(r);
        return 0;
    }
    *r = {};
    // This mark separates the record from owned ones: D3dDestroyResource refuses it, and
    // ReleaseRecord frees the record without touching the surface.
    r->origin = kResourceLent;
    r->count = 1;
    r->flags = flags;
    r->surface[0] = reinterpret_cast<uintptr_t>(surface);
    D3dSetResource(d, slot, r);
    return slot;
}

const D3dResource* D3dLentResource(D3dDevice* d, ULONG_PTR value) {
    const D3dResource* r = value ? D3dGetResource(d, value) : nullptr;
    // The origin test keeps the value of an ordinary resource from being returned as a lent one,
    // which would release surfaces the table owns.
    return !D3dIsNullOrInvalidPtr(r) && r->origin == kResourceLent ? r : nullptr;
}

bool D3dReturnLentSurface(D3dDevice* d, ULONG_PTR value) {
    const D3dResource* lent = D3dLentResource(d, value);
    if (!lent) return false;
    // Takes the lent branch of ReleaseRecord, so bindings of the surface are not removed here.
    ReleaseRecord(d, const_cast<D3dResource*>(lent));
    D3dFreeResourceSlot(d, static_cast<ULONG>(value));
    return true;
}

// ---- open ----

namespace {

// The surface of a standard allocation from the kernel's data: a shared
// primary takes the display mode the data describes (size, pitch, pixel
// depth) and is a primary, tiling-eligible when the layer tiles what the
// display shows; a shadow or staging surface takes its size and pitch the
// same way. Data that does not describe a surface inside its allocation is
// refused.
bool DescribeStandardAllocation(const LayerContext* ctx, const nivra::StandardAllocationData& k, SurfCreateDesc* desc) {
    if (k.standard == 0) return false;
    const ULONG bits = SurfFormatBits(k.format);
    // These are the codes of P8, R5G6B5, A8R8G8B8 and X8R8G8B8. The stated bits per pixel must
    // also agree with the code.
    const bool known = k.format == 0x802 || k.format == 0x1018 || k.format == 0x2030 || k.format == 0x2031;
    if (!known || k.bits_per_pixel != bits || k.width == 0 || k.height == 0) return false;
    // Both products are formed in 64 bits so that large values cannot wrap and pass. At 1920x1080
    // with 32 bits the pitch must be at least 7680 bytes, and with that pitch the allocation at
    // least 8294400.
    if (uint64_t{k.width} * (bits / 8) > k.pitch || uint64_t{k.pitch} * k.height > k.size) return false;
    // Only some fields are written, so the caller must pass a zeroed description. For types other
    // than the shared primary the kind stays 0.
    desc->placement = kSurfLocationLocal;
    desc->width = k.width;
    desc->height = k.height;
    desc->depth = 1;
    desc->pitch = k.pitch;
    desc->format = k.format;
    desc->vidpn_source = k.vidpn_source_id;
    if (k.type == nivra::kStandardSharedPrimary) {
        desc->kind = kSurfKindPrimary;
        if (ctx->options && ctx->options->TalvexTiledDisplayEnable) desc->flags2 |= kSurfFlag2Tileable;
    }
    return true;
}

// The pitch of the opened primary becomes the display mode's pitch of the
// context's unit.
void WriteModePitch(LayerContext* ctx, ULONG pitch) {
    ULONG mode[kHwFormatBlockBytes / 4] = {};
    HwInfoRequest get = {kHwInfoFormat, ctx->unit, mode, sizeof mode};
    // The whole block is read, one word changed and the block written back. If the read fails
    // nothing is written, since that would replace the rest of the mode with zeros.
    if (CtxGetHwInfo(ctx, &get) != kLayerOk) return;
    mode[kHwModePitch] = pitch;
    HwInfoRequest set = {kHwInfoFormat, ctx->unit, mode, sizeof mode};
    CtxSetHwInfo(ctx, &set);
}

}  // namespace

// Builds one surface for each allocation in the order given. The failure returns after the slot
// was obtained do not free it: its empty bit was never cleared, so the next request gets the same
// slot.
HRESULT D3dOpenResource(D3dDevice* d, D3DDDIARG_OPENRESOURCE* a) {
    if (!d || !a || !a->NumAllocations || !a->pOpenAllocationInfo) return E_INVALIDARG;
    LayerContext* ctx = d->layer;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (!sv || !sv->Create || !sv->Place || !sv->Free) return E_OUTOFMEMORY;
    const ULONG slot = D3dAllocResourceSlot(d);
    if (slot == kNoSlot) return E_OUTOFMEMORY;
    const ULONG n = a->NumAllocations;
    auto* r = static_cast<D3dResource*>(Alloc(D3dResourceBytes(n), kTagResource));
    if (!r) return E_FAIL;  // the slot stays unused but counted
    r->origin = 1;
    r->count = n;
    for (ULONG i = 0; i < n; ++i) {
        const D3DDDI_OPENALLOCATIONINFO& info = a->pOpenAllocationInfo[i];
        const void* data = info.pPrivateDriverData;
        ULONG size = info.PrivateDriverDataSize;
        // An allocation without data of its own falls back to the data of the whole resource; if
        // that is missing too, the open fails below.
        if (!data) {
            plat::DebuggerStop("opened allocation without private data");
            data = a->pPrivateDriverData;
            size = a->PrivateDriverDataSize;
        }
        SurfCreateDesc desc = {};
        if (!data) {
            ReleaseRecord(d, r);
            return E_FAIL;
        }
        if (size == nivra::kAllocationPrivateDataSize || a->pPrivateDriverData) {
            // The form LH_Allocate writes: the create description follows
            // the request record.
            if (size < nivra::kAllocationPrivateDataSize) {
                ReleaseRecord(d, r);
                return E_FAIL;
            }
            std::memcpy(&desc, static_cast<const uint8_t*>(data) + nivra::kAllocationPrivateDataMinSize, sizeof desc);
        } else if (size == nivra::kStandardAllocationDataSize) {
            nivra::StandardAllocationData k;
            // Copied out instead of read in place, so the block needs no particular alignment.
            std::memcpy(&k, data, sizeof k);
            if (!DescribeStandardAllocation(ctx, k, &desc)) {
                ReleaseRecord(d, r);
                return E_FAIL;
            }
        } else {
            ReleaseRecord(d, r);
            return E_FAIL;
        }
        // Set for both forms of data, because the memory already exists and the surface is to
        // describe it, not allocate it anew.
        desc.create_flags |= kSurfCreateExisting;
        SurfaceObject* s = nullptr;
        ctx->error_word = 0;
        if (sv->Create(ctx, &desc, &s) != 0 || !s || sv->Place(ctx, s) != 0) {
            // Read before the clean-up, because releasing surfaces can report its own errors in
            // the same word, as D3dDestroyResource relies on.
            const HRESULT err = static_cast<HRESULT>(ctx->error_word);
            // The surface enters the record only at the end of the loop body, so a failed one is
            // freed here and the earlier ones by ReleaseRecord.
            if (s) sv->Free(ctx, s);
            ReleaseRecord(d, r);
            return err ? err : E_OUTOFMEMORY;
        }
        D3dSetSurfParam(ctx, s, kSurfParamKernelResource, a->hKMResource);
        D3dSetSurfParam(ctx, s, kSurfParamAllocation, info.hAllocation);
        // The pitch is taken from the placed surface and not from the description, so the display
        // mode gets the value the layer actually uses.
        if (desc.kind & kSurfKindPrimary) WriteModePitch(ctx, D3dSurfParam(ctx, s, kSurfParamPitchBytes));
        r->surface[i] = reinterpret_cast<uintptr_t>(s);
    }
    // Stored only after every allocation has opened, so a partly opened resource is never visible
    // in the table.
    D3dSetResource(d, slot, r);
    a->hResource = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(slot));
    return S_OK;
}
