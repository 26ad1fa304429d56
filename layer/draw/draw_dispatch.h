// The draw dispatcher and the software vertex path: the generic DrawOps
// slots send a draw here when its vertices are processed on the CPU; the
// dispatcher then assembles primitives in software, runs the software clip
// stage, or hands the draw to the row's per-primitive writers.
#pragma once
#include <cstdint>
#include "layer/draw/draw_request.h"
#include "layer/draw/sw_draw_record.h"
#include "platform/base/types.h"

struct LayerContext;
struct Hw3DContext;

// `request` is a DrawRequest (indexed 0) or a DrawIndexedRequest (indexed 1).
ULONG DispatchDraw(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG indexed);
// 0 drawn, 1 nothing drawn, 4 failure.
ULONG DrawWithSoftwareVertices(LayerContext* ctx, ULONG type, DrawRequest* request);
ULONG DrawIndexedWithSoftwareVertices(LayerContext* ctx, ULONG type, DrawIndexedRequest* request);

// Bits per pixel of a layer format code: 8, 16, 24, 32 or 4; 0 unknown.
ULONG SurfaceFormatBitsPerPixel(ULONG format);

// The layout words SetupClipStreams changes, saved for the way back.
struct DrawClipSaved {
    ULONG valid;  // 1 when the words below were saved
    uint16_t stride;
    uint16_t size;
    uint64_t format;
    ULONG output_decl;
};
// Appends the enabled user clip planes' per-vertex values to the current
// layout and the record's output declaration as texture sets (only with
// the limits block's flag 0x10000 and without 0x20000).
void SetupClipStreams(LayerContext* ctx, Hw3DContext* hw, SwDrawRecord* record, DrawClipSaved* saved);
