#include "layer/video/video_processor.h"

#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/hal/adapter_record.h"
#include "layer/video/video_codegen.h"
#include "layer/video/video_gen_ops.h"
#include "layer/video/video_object.h"
#include "layer/video/video_proc_ops.h"

namespace {

void FreeArrays(VideoObject* v) {
    for (VideoBufferRecord& r : v->buffers) {
        HostFree(r.surfaces);
        r.surfaces = nullptr;
    }
    v->slots = 0;
}

}  // namespace

ULONG VideoCreateProcessor(LayerContext* ctx) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v) return kLayerBadRequest;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(VideoProcessor), kTagVideo, &block) != kLayerOk || !block) return kLayerOutOfMemory;
    auto* p = static_cast<VideoProcessor*>(block);
    p->display = {};
    p->ring = {};
    p->reference_frames = kVideoReferenceFrames;
    p->surface_slots = kVideoSurfaceSlots;
    p->second_frames = kVideoReferenceFrames;
    const HwInfo* info = CtxFirstHwInfo(ctx);
    p->ops = VideoProcessorOpsFor(info ? info->identity.device_id : 0);
    p->decode.level = 1;  // the MPEG-2 mode offered: motion compensation with host residuals
    // Every kind's surface array has the surface-slot count of entries, so
    // that each buffer index below it has its cell.
    for (VideoBufferRecord& r : v->buffers) {
        void* cells = nullptr;
        if (HostAllocTagged(uint64_t{p->surface_slots} * sizeof(SurfaceObject*), kTagVideo, &cells) != kLayerOk ||
            !cells) {
            FreeArrays(v);
            HostFree(p);
            return kLayerOutOfMemory;
        }
        r.surfaces = static_cast<SurfaceObject**>(cells);
    }
    v->slots = p->surface_slots;
    v->processor = p;
    return p->ops->Configure(ctx);
}

ULONG VideoDestroyProcessor(LayerContext* ctx) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v) return 0;
    if (v->processor) {
        // Blending stops with its processor; the scrambler words go too.
        VideoProcStopBlend(ctx);
        VideoDecodeScratch& s = v->processor->decode;
        s.scrambler_on = s.scrambler_mode = s.scrambler_word = 0;
        // The processor's own surfaces go with it.
        VideoCloseProcessor(ctx, nullptr);
    }
    FreeArrays(v);
    VdecReleaseState(ctx, v->processor);
    HostFree(v->processor);
    v->processor = nullptr;
    return 0;
}

ULONG VideoMpeg2Execute(LayerContext* ctx, ULONG*) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v || !v->processor || !v->processor->ops) return kLayerFailed;
    return v->processor->ops->DecodeMacroblocks(ctx);
}
