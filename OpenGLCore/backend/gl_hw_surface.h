// Hardware surfaces of the GL back end: the allocation request and its
// kinds, placement in the layer with the pools' fallbacks and evictions,
// thin wrappers for free, lock, unlock and blit, the buffer-object surface
// record and the per-context streaming vertex buffer.
#pragma once
#include <cstdint>

#include "OpenGLCore/backend/gl_hw_formats.h"

struct LayerContext;
struct SurfaceObject;
struct SurfacePlaceDesc;
struct GlHwBackEndState;
struct GlContext;

// The request kinds.
enum GlHwSurfaceKind : int32_t {
    kGlHwSurfPrimary = 1,
    kGlHwSurfBackBuffer = 2,
    kGlHwSurfDepth = 3,
    kGlHwSurfDepthStencil = 4,
    kGlHwSurfRaw = 5,
    kGlHwSurfTexture = 6,
    kGlHwSurfBuffer = 7,
    kGlHwSurfNone = 8,
    kGlHwSurfRenderTexture = 9,
};

// The window buffers, render textures and raw allocations: the size and
// the surface slot the layer fills.
struct GlHwBufferRequest {
    uint32_t width, height, bits;
    SurfaceObject* surface;
    // A drawable's buffer record also keeps its bytes per pixel and, for
    // depth and stencil, two masks.
    uint32_t bytes_per_pixel;
    uint32_t masks[2];
};
// A texture's hardware record (the texture kind).
struct GlHwTextureRecord {
    SurfaceObject* surface;
    uint32_t width, height, depth;
    uint32_t format_index;  // 0-27
    uint32_t pool;          // 0 system memory, 1 local, 2 non-local
};
// The buffer-object surface record.
// Bytes of one row of a buffer's surface, and the most rows (the layer's
// longest side; a larger buffer is one row).
constexpr uint32_t kGlHwBufferRowBytes = 4096, kGlHwBufferMostRows = 4096;
struct GlHwBufferSurface {
    SurfaceObject* surface;
    uint32_t offset;   // graphics-memory offset
    void* cpu;
    uint32_t pool;     // 0: no hardware surface
    uint32_t size;     // bytes
};

struct GlHwSurface {
    void* object;          // by kind: GlHwBufferRequest, GlHwTextureRecord or GlHwBufferSurface
    int32_t kind;          // GlHwSurfaceKind
    int32_t flags;         // kinds 5 and 6: the layer kind flags to request
    int32_t first_level;   // kind 6
    int32_t level_count;   // kind 6
    int32_t owner_index;   // kinds 1-4: index into the owner table
};

constexpr uint32_t kGlHwOwnerValues = 4;
constexpr uint32_t kGlHwSurfParamOffset = 8, kGlHwSurfParamPitch = 22, kGlHwSurfParamOwner = 49;
constexpr uint32_t kGlHwSurfPointerCpu = 38;
// Clear flag of the follow-up that clears a new depth buffer whole.
constexpr uint32_t kGlHwClearWholeDepth = 0x20000000;

// The layer's placement, and a test's stand-in for it.
using GlHwPlaceFn = uint32_t (*)(LayerContext* device, SurfacePlaceDesc* desc);
void __glHwSetPlaceSurface(GlHwPlaceFn place);  // null: the layer's
// The texture eviction allocations fall back on; true when it freed
// something (null: nothing is resident to evict).
using GlHwEvictFn = bool (*)(GlContext* ctx, GlHwBackEndState* state);
void __glHwSetEvictForAllocation(GlHwEvictFn evict);
bool __glHwEvictForAllocation(GlContext* ctx, GlHwBackEndState* state);

bool __glHwAllocSurface(GlHwBackEndState* state, GlHwSurface* request);
bool __glHwFreeSurface(LayerContext* device, SurfaceObject* surface, uint32_t mode, uint32_t index);
bool __glHwLockSurface(GlHwBackEndState* state, SurfaceObject* surface, void** address, uint32_t* pitch);
bool __glHwUnlockSurface(GlHwBackEndState* state, SurfaceObject* surface);
// Lock flags by mode: 0 write-only, 1 no-overwrite, 2 discard.
constexpr uint32_t kGlHwLockWriteOnly = 0x20, kGlHwLockNoOverwrite = 0x1000, kGlHwLockDiscard = 0x2000;
uint32_t __glHwStreamLockFlags(uint32_t mode);
void* __glHwLockStreamBuffer(GlHwBackEndState* state, SurfaceObject* surface, uint32_t offset, uint32_t mode);
bool __glHwWriteSurfaceBytes(GlHwBackEndState* state, SurfaceObject* surface, uint32_t offset, uint32_t count,
                             const void* source);
uint32_t __glHwBlitSurface(GlHwBackEndState* state, int32_t* dest_rect, int32_t* source_rect,
                           SurfaceObject* destination, SurfaceObject* source);
// The process-wide discard switch (default on).
void __glHwSetDiscardSwitch(bool on);
bool __glHwDiscardSwitch();

// The pools: buffer objects take the first hardware-kind pair, textures and
// the retried allocations the second.
bool __glHwAllocBufferSurface(GlContext* ctx, GlHwBackEndState* state, GlHwBufferSurface* buffer);
void __glHwFreeBufferSurface(GlHwBackEndState* state, GlHwBufferSurface* buffer);
bool __glHwRetryAllocSurface(GlContext* ctx, GlHwBackEndState* state, GlHwSurface* request);

// ---- the streaming vertex buffer ----

constexpr uint32_t kGlHwStreamSlots = 256;
constexpr uint32_t kGlHwStreamInitialBytes = 0x3FFC00;
struct SyncObject;
struct GlHwStreamBuffer {
    GlHwBufferSurface buffer;
    uint8_t* write;
    uint8_t* end;       // CPU pointer plus size rounded down to 4
    void** base_slot;   // receives the base pointer after a (re)allocation, or null
    SyncObject* sync[4];          // made on the process-wide device
    GlHwBackEndState* owner;      // the context whose device holds the surface
};
struct GlHwStreamRequest {
    uint32_t size;
    void* out_pointer;
    uint32_t out_offset;
};
// The slot of the context's stream buffer (created on first use): 1, or 0
// with the slot left empty.
int __glHwCreateStreamBuffer(GlContext* ctx, GlHwBackEndState* state);
void __glHwDestroyStreamBuffer(GlContext* ctx, GlHwBackEndState* state);
// Hands out `size` bytes: 1, or 0 with a null pointer.
int __glHwReserveStreamSpace(GlContext* ctx, GlHwBackEndState* state, GlHwStreamRequest* request);
void __glHwAdvanceStreamBuffer(GlHwBackEndState* state, uint32_t size);
// A copy of the context's slot (all zero when it has none), for tests.
GlHwStreamBuffer __glHwStreamSlot(const GlHwBackEndState* state);
// After a display-mode or drawable change: every slot whose buffer lives in
// local video memory gets a new surface, its pointers reset. The number of
// slots that could not get one (they are left without a surface).
uint32_t __glHwRecreateLocalStreamBuffers(GlContext* ctx, GlHwBackEndState* state);

// ---- the vertex-stream record of a vertex-array object ----

struct GlHwVertexStream {
    SurfaceObject* surface;
    uint32_t words[3];
    uint8_t flags[2];
    uint32_t type;         // 4, or 5 for an object whose kind word is 1
    uint32_t words2[2];
    uint32_t usage;        // 5
    GlHwVertexStream* self;
    uint32_t tail[4];
};
void __glHwInitVertexStreamRecord(GlHwVertexStream* record, uint32_t kind_word);
// Frees the record's surface, then the record through the context's free service.
void __glHwFreeVertexStreamRecord(GlContext* ctx, GlHwBackEndState* state, GlHwVertexStream* record);
void __glHwFreeStreamSurface(GlHwBackEndState* state, GlHwVertexStream* record);

// The layer's region copy (copy kind 64) of `source` into `destination`:
// true on success, false where the chip's surface manager has none.
bool __glHwCopySurface(GlHwBackEndState* state, SurfaceObject* destination, uint32_t value, uint32_t extra,
                       SurfaceObject* source);
