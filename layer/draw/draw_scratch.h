// The draw buffers: the assembly buffers of software primitive assembly,
// the shared scratch (the clip words of the software pipeline) and the
// vertex scratch of the clip stage, and the staging buffer of processed
// vertices. Every buffer belongs to the layer context's draw-operations
// object (one per device), so two devices never share one; each grows
// only, is 16-byte aligned and is freed with the object.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct LayerContext;
struct Hw3DContext;

constexpr ULONG kDrawScratchMinWords = 0x40000;         // 1 MB
constexpr ULONG kDrawAssemblyBytesA = 0x100000;         // 1 MB
constexpr ULONG kDrawAssemblyBytesB = 460800 * 4 + 16;  // 1843216

// Grows the shared scratch to at least `words` 32-bit words (never less
// than kDrawScratchMinWords): 1 ready, 0 out of memory (the old block is
// gone then).
ULONG DrawReserveScratch(LayerContext* ctx, ULONG words);
// The shared scratch (16-byte aligned) and its capacity in words; null / 0
// before the first reservation.
ULONG* DrawScratch(LayerContext* ctx, ULONG* capacity = nullptr);
// A 16-byte aligned vertex scratch of at least `words` words for the clip
// stage of `hw`'s layer context, or null when out of memory. Marks `hw` as
// a user of the vertex scratch.
void* DrawGetScratchVertices(Hw3DContext* hw, ULONG words);
// Allocates the two assembly buffers on first use: 1 ready, 0 out of memory.
ULONG EnsureAssemblyBuffers(LayerContext* ctx);
void* DrawAssemblyBuffer(LayerContext* ctx, ULONG which);  // 0: 1 MB block, 1: the larger one

// The staging buffer of processed vertices: a CPU base, the GPU-side base
// offset and the write cursor (set by whoever provides the staging memory).
struct DrawStaging {
    uint8_t* cpu_base;
    ULONG gpu_base;
    ULONG cursor;  // byte offset of the next free byte
    USHORT kind;   // the stream kind (memory location) of vertices staged here
};
DrawStaging* DrawStagingOf(LayerContext* ctx);
// CPU pointer inside the staging buffer -> offset from the GPU-side base,
// and back.
ULONG StagingOffsetOf(LayerContext* ctx, const void* p);
void* StagingPointerAt(LayerContext* ctx, ULONG offset);
// Releases `bytes` of staged vertices after a draw: 1.
ULONG ReleaseStagingVertices(LayerContext* ctx, ULONG bytes);
