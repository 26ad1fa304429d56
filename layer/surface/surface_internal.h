// What the files of the surface subsystem share among themselves: the
// generation-4 private block, size arithmetic that never wraps, the options
// the surface code reads and the record kept in a surface's memory block.
#pragma once
#include <cstdint>
#include "layer/core/layer_context.h"
#include "layer/core/options.h"
#include "layer/core/subobjects.h"
#include "layer/hal/adapter_hal.h"
#include "layer/memory/sysmem_pool.h"
#include "layer/surface/surface_layout.h"

// The generation-4 private block (48 bytes of the manager's own, and the
// allocation table of memory records behind it): the private 3D context and
// two scratch surfaces of the blit paths.
struct Gen4Private {
    Hw3DContext* blit_context;
    SurfaceObject* scratch[2];
    ULONG host_data;              // the adapter takes host data in the command stream
    ULONG deferred_color_clears;  // render-target clears are recorded, not written
    ULONG clear_id_mask;          // rotating clear ids of depth surfaces (0: none)
    ULONG depth_clear_word;       // the depth clear word last handed over
    ULONG reserved[2];
    HalRangeRequest* table[kSurfAllocTableEntries];
};
constexpr ULONG kGen4PrivateBytes = sizeof(Gen4Private);

namespace surf {

// Rounds up to a multiple of `unit` (a power of two or not); 64-bit.
constexpr uint64_t RoundUp(uint64_t v, uint64_t unit) { return unit ? (v + unit - 1) / unit * unit : v; }
// `v`, or `min` when `v` is 0.
constexpr uint64_t AtLeast(uint64_t v, uint64_t min) { return v ? v : min; }
constexpr bool Fits32(uint64_t v) { return v <= 0xFFFFFFFFull; }

inline const DriverOptions* Opts(const LayerContext* ctx) { return ctx ? ctx->options : nullptr; }
#define NIVRA_SURF_OPT(ctx, name) (surf::Opts(ctx) ? surf::Opts(ctx)->name : 0)

// The record of the surface's memory block (kernel allocation or block of
// the layer) kept inside the object.
inline SysMemBlock* MemoryBlock(SurfaceObject* s) { return reinterpret_cast<SysMemBlock*>(s->memory_block); }
static_assert(sizeof(SysMemBlock) == sizeof(SurfaceObject::memory_block));
inline SurfCreateDesc* HostDesc(SurfaceObject* s) { return reinterpret_cast<SurfCreateDesc*>(s->create_desc); }
static_assert(sizeof(SurfCreateDesc) == sizeof(SurfaceObject::create_desc));

// The processors of the context's adapter.
ULONG ProcessorCount(const LayerContext* ctx);
// Linked adapters are in use (the linked-adapter option on an adapter with
// more than one processor).
bool LinkedMode(const LayerContext* ctx);
// The context is of the shared-adapter kind (its contexts share the
// adapter's fence object).
bool SharedAdapter(const LayerContext* ctx);
// The largest mip-level count of the hardware information (type 12).
ULONG MaxLevels(LayerContext* ctx);
// The manager's row, or null.
const SurfaceManagerRow* Row(const LayerContext* ctx);

// The per-application flag word.
inline uint64_t AppFlags(const LayerContext* ctx) { return ctx ? ctx->app_flags : 0; }

}  // namespace surf

struct SurfacePlaceDesc;
namespace surf {
// Keeps the host's description in the object (the caller's, or one made
// from the request) for the kernel to read.
void KeepHostDesc(SurfaceObject* s, const SurfacePlaceDesc* d);
// Gets `size` bytes of memory in the surface's location: 0, 1 for a size
// beyond 32 bits, 3 when the memory is not obtained.
LayerStatus AllocateMemory(LayerContext* ctx, SurfaceObject* s, uint64_t size, ULONG alignment,
                           const SurfacePlaceDesc* d, ULONG hint);
// Gives back the memory AllocateMemory got (nothing for a surface without).
void ReleaseMemory(LayerContext* ctx, SurfaceObject* s);
bool HasMemory(SurfaceObject* s);
}  // namespace surf

// What the blit, fill and clear paths keep in the surface object's tail:
// the clears queued on a depth surface, its separate stencil plane, its
// rotating clear id and handed-over clear word, a render target's pending
// clear, and the last fence of an engine operation on the surface.
struct DeferredClear;
struct SurfaceBltTail {
    DeferredClear* deferred_clears;
    uint64_t deferred_slot_pad;
    uint8_t* stencil_plane;
    uint64_t stencil_slot_pad;
    ULONG clear_id;
    ULONG depth_clear_word;
    ULONG pending_clear;
    ULONG pending_color;
    ULONG last_fence;
    ULONG status_word;  // bit 0x4 partial-clear mark, bit 31 cleared by a whole hierarchical clear
    ULONG private_word;
    ULONG stencil_plane_bytes;
};
static_assert(sizeof(SurfaceBltTail) <= sizeof(SurfaceObject::reserved_tail));
namespace surf {
inline SurfaceBltTail* BltTail(SurfaceObject* s) { return reinterpret_cast<SurfaceBltTail*>(s->reserved_tail); }
inline const SurfaceBltTail* BltTail(const SurfaceObject* s) {
    return reinterpret_cast<const SurfaceBltTail*>(s->reserved_tail);
}
}  // namespace surf
