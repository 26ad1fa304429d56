// Stand-ins for the software vertex pipeline until it is built into the
// layer: the pipeline run hands the draw's vertices on as they are
// (pre-transformed vertices of stream 0's stride), the viewport block is
// left as allocated. Replaced as a whole by the pipeline's own routines.
#include <cstring>

#include "layer/draw/draw_internal.h"
#include "layer/draw/sw_vertex_services.h"

ULONG RunSoftwareVertexPipeline(LayerContext* ctx, SwDrawRecord* record) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !record) return kVpNothingToDraw;
    const Hw3DStreamRecord& s0 = hw->stream[0];
    const uint8_t* base = record->vertices ? static_cast<const uint8_t*>(record->vertices)
                                           : reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(s0.address));
    if (!base || s0.stride == 0) return kVpNothingToDraw;
    record->output_decl = static_cast<ULONG>(kFvfXyzRhw);
    record->output_stride = s0.stride;
    record->output = const_cast<uint8_t*>(base) + uint64_t{s0.offset} + uint64_t{record->start_vertex} * s0.stride;
    record->output_size = record->vertex_count * s0.stride;
    record->output_sets = 0;
    record->output_in_staging = 0;
    return 0;
}

void VpInitGuardBand(Hw3DContext*) {}
void VpUpdateViewportTransform(Hw3DContext*) {}
void VpSetClipFormat(Hw3DContext*, uint64_t) {}
