// What the draw paths use of software vertex processing: the
// fixed-function pipeline run over a draw's vertices, and the viewport and
// guard-band block of a 3D context. The clip words the pipeline writes go
// into the draw scratch of the context (DrawReserveScratch,
// layer/draw/draw_scratch.h), one 32-bit word per processed vertex from
// the draw's first vertex, 0 for a vertex that needs no clipping.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct LayerContext;
struct Hw3DContext;
struct SwDrawRecord;
struct VpViewportBlock;

// Bytes of a 3D context's viewport block (allocated by the draw paths on
// the first draw through the clip stage, tag "DKm ", freed with the context).
constexpr ULONG kVpViewportBlockBytes = 3840;

// Results of RunSoftwareVertexPipeline: 3 processed, 4 no scratch or
// output storage, 5 nothing to draw, 6 the pipeline cannot run the draw.
constexpr ULONG kVpProcessed = 3;
constexpr ULONG kVpOutOfStorage = 4;
constexpr ULONG kVpNothingToDraw = 5;
constexpr ULONG kVpNothingToDraw2 = 6;

// Processes the draw's vertices through the fixed-function pipeline into
// the record's output fields (declaration, stride, pointer, size, output
// sets, staging flag; `assemble` set when a vertex has a clip code).
ULONG RunSoftwareVertexPipeline(LayerContext* ctx, SwDrawRecord* record);
// Fills a newly allocated viewport block with the guard-band limits: 1, or
// 0 when the context has no block.
ULONG VpInitGuardBand(Hw3DContext* hw);
// Recomputes the viewport scale and offset and the guard-band factors of
// the block from the current viewport: 1, or 0 without a block.
ULONG VpUpdateViewportTransform(Hw3DContext* hw);
// The viewport mapping of the block as the clip stage reads it: screen =
// clip / w x scale + offset per axis, and the guard band's bounds in units
// of w (x from w x left to w x right, y from w x lower to w x upper).
struct VpClipView {
    float scale[3];
    float offset[3];
    float guard_left, guard_right, guard_lower, guard_upper;
    // The guard-band factors the clip codes are made with: x x f0 + w x f1
    // (y with f2, f3) lies inside from 0 to w.
    float guard_factor[4];
};
// False when the context has no block or the viewport maps nothing.
bool VpGetClipView(Hw3DContext* hw, VpClipView* out);
// Records in the context's pipeline that a clipped vertex has a texture
// coordinate larger than 127 in magnitude.
void VpSetLargeTexCoord(Hw3DContext* hw, bool large);
// Sets the output vertex-format word of the block (0 clears it): the clip
// stage's per-plane values join the processed vertices as texture sets.
void VpSetClipFormat(Hw3DContext* hw, uint64_t format);
