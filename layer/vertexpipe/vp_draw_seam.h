// What the software vertex pipeline uses of the draw paths: the draw record
// and the shared draw scratch.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct LayerContext;

// Draw flags the software pipeline reads.
constexpr ULONG kSwDrawGuardBand = 0x1;       // the driver clips: viewport block, outcode array
constexpr ULONG kSwDrawNearFlags = 0x2;       // per-vertex near-plane flags and their OR
constexpr ULONG kSwDrawDeferredOutput = 0x4;  // output storage after the first batch
constexpr ULONG kSwDrawHostOutput = 0x8;      // ask the host for output storage first
constexpr ULONG kSwDrawTexCountFromFvf = 0x100;

struct SwDrawRecord {
    ULONG primitive_type;
    const USHORT* indices;       // 16-bit indices, or null
    ULONG start_vertex;
    ULONG index_count;
    const void* user_vertices;   // application-memory vertices, or null
    LONG base_vertex;            // a byte offset when base_in_bytes is set
    ULONG vertex_count;          // written back for indexed draws
    ULONG base_in_bytes;
    ULONG flags;
    // Written by the software pipeline.
    ULONG out_texcoord_count;
    ULONG out_format;
    ULONG out_stride_bytes;
    void* out_buffer;            // vertex v at out_buffer + v x stride
    ULONG_PTR host_value;
    ULONG out_size_words;
    ULONG clip_or;
};

// A 16-byte aligned buffer of at least `words` 32-bit words, grown on
// demand; null when memory is exhausted.
void* DrawGetScratchVertices(LayerContext* ctx, ULONG words);
// Grows the shared draw scratch (per-vertex words) to at least `words`
// (never less than 0x40000); 0 on failure.
ULONG DrawReserveScratch(ULONG words);
// The shared draw scratch (null before the first reservation) and its size in words.
ULONG* DrawScratchWords();
ULONG DrawScratchSize();
