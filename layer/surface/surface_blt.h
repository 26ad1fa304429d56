// Rectangle transfers between layer surfaces and colour fills: the blit
// request every front end builds, the one entry that takes it (BltSurface)
// with its rectangle check, rotation step and sub-paths, the descriptors of
// the CPU conversion engine and the two plain CPU copiers, and the fills and
// clears (with the clears queued on a depth surface until the next draw).
#pragma once
#include <cstdint>
#include "layer/core/layer_status.h"
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// ---- the blit request ----

// Operation flags of BltParams (the first matching row of BltSurface's
// dispatch decides the path).
constexpr ULONG kBltOpRop = 0x1;
constexpr ULONG kBltOpSourceKey = 0x2;
constexpr ULONG kBltOpSameSizeCopy = 0x40;
constexpr ULONG kBltOpColorFill = 0x80;
constexpr ULONG kBltOpStretch = 0x100;
constexpr ULONG kBltOpUpload2 = 0x200;
constexpr ULONG kBltOpSmOp5 = 0x400;
constexpr ULONG kBltOpSmOp8 = 0x800;
constexpr ULONG kBltOpSmOp46 = 0x2000;
constexpr ULONG kBltOpRotate90 = 0x4000;
constexpr ULONG kBltOpRotate180 = 0x8000;
constexpr ULONG kBltOpRotate270 = 0x10000;
constexpr ULONG kBltOpSmOp9 = 0x80000;
constexpr ULONG kBltOpSharedCompanion = 0x100000;
constexpr ULONG kBltOpUpload = 0x200000;
constexpr ULONG kBltOpRotationFromSource = 0x1000000;
constexpr ULONG kBltOpPrepare3D = 0x2000000;
constexpr ULONG kBltOpPrepare3DKeep = 0x4000000;
constexpr ULONG kBltOpCpuDescriptors = 0x8000000;
// The flags that force the generic stretch operation.
constexpr ULONG kBltOpForceStretch = 0x20 | 0x1000 | 0x40000 | 0x400000 | 0x800000 | 0x40000000 | 0x80000000u;

// Option flags of BltParams.
constexpr ULONG kBltOptUploadPath = 0x40;
constexpr ULONG kBltOptClearDestBits = 0x80;
constexpr ULONG kBltOptForceStretch = 0x400;

constexpr ULONG kBltRopSourceCopy = 0xCC0020;

struct BltParams {
    ULONG operation;  // kBltOp*
    ULONG options;    // kBltOpt*
    ULONG rop;        // ternary raster operation (kBltRopSourceCopy without kBltOpRop)
    ULONG color_key;  // source colour key (kBltOpSourceKey)
};

// Request flags.
constexpr ULONG kBltReqSyncSource = 0x1;
constexpr ULONG kBltReqSignalPeer = 0x2;
// Operation kind bit of a same-size, same-format copy from local memory.
constexpr ULONG kBltKindLocalCopy = 0x20000;

// The request, built by the caller and owned by it. BltSurface changes it
// while it works and gives it back as it was. Rectangles are left, top,
// right, bottom (a box adds front, back); a null rectangle is the whole
// destination. For a colour fill the source word holds the colour (low 32
// bits, in the destination's pixel layout) and the source-rectangle word the
// write mask (all ones: every bit).
struct BltRequest {
    union {
        SurfaceObject* source;
        uint64_t fill_color;
    };
    union {
        LONG* source_rect;
        uint64_t write_mask;
    };
    SurfaceObject* destination;
    LONG* dest_rect;
    void* source_data;   // CPU address of the source rectangle's first pixel (CPU paths)
    BltParams* params;   // may be null for the copy and stretch paths
    ULONG kind;          // 3 and 4: through surface-manager operation 5
    ULONG flags;         // kBltReq*
    UCHAR blit_flags;    // the runtime's blit flag byte
};

// The surface-manager operations see the request with its rectangles
// resolved (never null) in this record.
struct BltOpRecord {
    BltRequest* request;
    LONG source_rect[6];
    LONG dest_rect[6];
};

// ---- surface fields the blit paths read ----

// Second flag word (kind_flags2).
constexpr ULONG kSurf2AlphaKept = 1u << 9;
constexpr ULONG kSurf2SizeSwapped = 1u << 10;
constexpr ULONG kSurf2EnginePrepared = 1u << 11;
constexpr ULONG kSurf2SkipTransfers = 1u << 13;
constexpr ULONG kSurf2GuardBand = 1u << 14;
constexpr ULONG kSurf2ClearApplying = 1u << 20;
constexpr ULONG kSurf2QueueRefused = 1u << 16;
constexpr ULONG kSurf2Retarget16 = 1u << 24;
constexpr ULONG kSurf2Shared = 1u << 26;
constexpr ULONG kSurf2PendingTransfer = 1u << 27;
constexpr ULONG kSurfKindGpuWritten = 1u << 24;
// Layout word (layout_bits): low byte the kept alpha, second byte the
// rotation code.
constexpr ULONG kSurfLayoutWrapOps = 1u << 21;
constexpr ULONG kSurfLayoutCopied = 1u << 26;
constexpr ULONG kSurfLayoutStretched = 1u << 18;
constexpr ULONG kRotationNone = 0, kRotation180 = 3, kRotation90 = 16, kRotation270 = 19;
inline ULONG SurfaceRotation(const SurfaceObject* s) { return s ? (s->layout_bits >> 8) & 0xFF : 0; }
// Linked-adapter word (mp_word).
constexpr ULONG kLinkGpu0 = 1u << 16, kLinkGpu1 = 1u << 17, kLinkTracked = 1u << 18, kLinkBoth = 1u << 20,
                kLinkFlushOwed = 1u << 21, kLinkSignalled = 1u << 22;

// The depth and stencil formats that differ unless equal (S8, D16, D24X8,
// D24S8, D32, D32F).
bool BltInDepthGroup(ULONG format);
// Formats copied as they are: equal ones, and A8R8G8B8 into X8R8G8B8.
inline bool BltSameFormat(ULONG source, ULONG destination) {
    return source == destination || (source == 0x2030 && destination == 0x2031);
}

// ---- entry points ----

// 0 done; 1 a rectangle is invalid or lies outside its surface (nothing
// moved); 2 no operation flag matched; otherwise the sub-path's status.
LayerStatus BltSurface(LayerContext* ctx, BltRequest* request);
// 1 when the rectangles are usable (ordered, not negative and inside their
// surfaces), else 0.
ULONG CheckBltRects(const BltRequest* request);

// Rotation step and its undo; `saved` receives the request, the boxes hold
// the mapped rectangles the request points at meanwhile.
void RotateBltRects(LayerContext* ctx, BltRequest* request, BltRequest* saved, LONG* source_box, LONG* dest_box);
void RestoreBltRects(LayerContext* ctx, BltRequest* request, const BltRequest* saved);
// Linked-adapter source synchronisation: writes the engine state it
// replaced to *old_state.
void SyncBltSourceFromPeer(LayerContext* ctx, SurfaceObject* surface, LONG* old_state);

LayerStatus BltCopyPath(LayerContext* ctx, BltRequest* request);
LayerStatus BltStretchPath(LayerContext* ctx, BltRequest* request);
LayerStatus BltCpuDescriptorPath(LayerContext* ctx, BltRequest* request);
LayerStatus BltCpuSameSizeCopy(LayerContext* ctx, BltRequest* request);
LayerStatus BltForwardOp46(LayerContext* ctx, BltRequest* request);
// The CPU copy of a volume box (a surface-manager record), slice by slice
// with the row copier or the converter: 0, 1 for slices outside a surface,
// 5 for boxes of different depths, or a lock's or the copier's status.
ULONG BltCpuVolumeCopy(LayerContext* ctx, void* record);

// Kept-aside alpha of formats 0x2031 and 0x101A.
ULONG GetSurfaceKeptAlpha(LayerContext* ctx, SurfaceObject* surface);
LayerStatus FillSurfaceAlphaOpaque(LayerContext* ctx, SurfaceObject* surface);
LayerStatus FillSurfaceKeptAlpha(LayerContext* ctx, SurfaceObject* surface);

// ---- descriptors of the CPU conversion engine ----

struct BltSurfaceDesc {
    ULONG location;
    ULONG format;
    uint64_t video_base;  // non-zero only for surfaces reached through the aperture
    void* data;
    ULONG width, height, pitch;
    ULONG kind_flags;
    ULONG linked_word;
};

constexpr ULONG kBltDescSurface = 1;
constexpr ULONG kBltDescStaged = 3;
constexpr ULONG kBltDescCopy = 4;
constexpr ULONG kBltDescAperture = 0x2;  // kind flag: reached through the aperture

struct BltDescriptor {
    ULONG kind;
    ULONG format;
    uint64_t video_base;
    void* data;
    ULONG width, height;
    ULONG pitch;
    uint64_t reserved[2];
    ULONG kind_flags;
    ULONG rect[4];  // left, top, width, height
};

struct BltEngineRecord {
    BltDescriptor source;
    ULONG mode;  // number of destinations
    BltDescriptor* destination;
    ULONG* dest_rect;
    float* x_scale;
    float* y_scale;
    ULONG* status;
};

void BltFillSourceDescriptor(LayerContext* ctx, BltDescriptor* descriptor, BltSurfaceDesc* description,
                             const ULONG rect[4]);
void BltFillDestDescriptor(LayerContext* ctx, BltEngineRecord* record, ULONG* status, ULONG dest_rect[4],
                           BltDescriptor* destination, float* x_scale, float* y_scale,
                           const BltSurfaceDesc* description, const ULONG rect[4], ULONG mode);
// `row_multiple` multiplies the aligned row (1 for a plain staging copy).
void BltFillStagedDestDescriptor(LayerContext* ctx, BltEngineRecord* record, ULONG* status, ULONG dest_rect[4],
                                 BltDescriptor* destination, float* x_scale, float* y_scale,
                                 const BltSurfaceDesc* description, const ULONG rect[4], ULONG row_multiple);
// The engine: copies (and converts, nearest-sampling a scale) the source
// rectangle into the destination rectangle; 0, 4 when the pair has no
// converter or a rectangle leaves its surface. *record->status gets the
// result.
LayerStatus BltRunEngine(const BltEngineRecord* record);

// Rectangles of the plain copiers: left, top, right, bottom.
struct BltRect {
    LONG left, top, right, bottom;
};
// 0, or 5 when the rectangles differ in size; 1 when a rectangle is not
// inside its surface (nothing written then).
LayerStatus BltCopyRows(const BltSurfaceDesc* source, const BltRect* source_rect, const BltSurfaceDesc* destination,
                        const BltRect* dest_rect, uint8_t* mask);
// 0, 4 without a converter for the pair, 5 when the sizes differ, 1 when a
// rectangle is not inside its surface.
LayerStatus BltConvertRows(const BltSurfaceDesc* source, const BltRect* source_rect,
                           const BltSurfaceDesc* destination, const BltRect* dest_rect, uint8_t* mask);

// ---- fills and clears ----

constexpr ULONG kClearTarget = 0x1, kClearDepth = 0x2, kClearStencil = 0x4, kClearQueueable = 0x8000000,
                kClearAux = 0x80000000u;

// The clear record (400 bytes, copied whole when queued).
struct ClearRequest {
    ULONG flags;
    ULONG color;
    float depth;
    ULONG stencil;
    ULONG rect_count;
    ULONG reserved0;
    SurfaceObject* targets[4];
    SurfaceObject* depth_surface;
    SurfaceObject* aux_surface;
    LONG* rects;  // rect_count rectangles (left, top, right, bottom); null: the whole surfaces
    ULONG reserved[80];
};
static_assert(sizeof(ClearRequest) <= 400);
// `render target` of the record is its first target slot.
inline SurfaceObject* ClearRenderTarget(const ClearRequest* r) { return r->targets[0]; }

constexpr ULONG kDeferredClearLimit = 1000;

// 0, or the first failure: a clear that could not be queued or the clear
// itself.
LayerStatus ClearSurfaces(LayerContext* ctx, ClearRequest* request);
// 0 (queued or refused), or 3 out of memory.
LayerStatus QueueDeferredClear(LayerContext* ctx, SurfaceObject* depth, const ClearRequest* request);
// Runs the clears queued on the bound depth surface: 0, or the first failed
// clear's status.
LayerStatus ApplyDeferredDepthClears(LayerContext* ctx);
// Clears queued on `depth` (for tests and the release of a surface).
ULONG DeferredClearCount(const SurfaceObject* depth);
void FreeDeferredClears(SurfaceObject* depth);

LayerStatus FillSurface(LayerContext* ctx, BltRequest* request);
LayerStatus FillTextureSurface(LayerContext* ctx, BltRequest* request);
