/*
 * Keeps the life of a video object and routes decode work to the operations row picked for the
 * chip generation. Most entries act on ctx->video, so creation and destruction make their object
 * current for the time of the row's calls. A decode frame passes through VideoBeginFrame, which
 * files the target surface, then VideoSubmitBuffer per buffer, then VideoEndFrame. The picture
 * parameters have to come before the residual and deblocking buffers of a frame, because those two
 * read the copy kept in the object. VideoServicesTable hands these entries out together with the
 * blit and overlay ones.
 */
#include "layer/video/video_object.h"

#include <cstring>

#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/hw_ops.h"
#include "layer/video/video_process_blt.h"
#include "layer/video/video_rows.h"
#include "layer/video/video_engine_blt.h"
#include "layer/video/video_overlay.h"

namespace {

// Decode modes whose picture parameters come corrected.
constexpr ULONG kModeCorrected1 = 0x91, kModeCorrected2 = 0xA1;
constexpr ULONG kModeMpeg2 = 75;
// Offsets into the picture-parameters block.
constexpr size_t kPpPictureStructure = 17, kPpIntra = 19, kPpMvPrecision = 22,
                 kPpDeblocking = 31;

// Makes `video` current for one call and restores the previous object.
class CurrentVideo {
public:
    // The initialiser list saves the previous object before the body switches to the new one, so
    // the destructor restores it on each way out of the scope.
    CurrentVideo(LayerContext* ctx, VideoObject* video) : ctx_(ctx), saved_(ctx->video) { CtxSetVideoObject(ctx, video); }
    ~CurrentVideo() { CtxSetVideoObject(ctx_, saved_); }
    // A copy would restore the saved object a second time, at a moment when another object may be
    // current.
    CurrentVideo(const CurrentVideo&) = delete;
    CurrentVideo& operator=(const CurrentVideo&) = delete;

private:
    LayerContext* ctx_;
    VideoObject* saved_;
};

// Null both when the context has no hardware info and when VideoOpsRow gives no row;
// VideoCreateObject answers either case with kVideoCreateFailed.
const VideoOps* RowOfContext(LayerContext* ctx) {
    const HwInfo* info = CtxFirstHwInfo(ctx);
    if (!info) return nullptr;
    return VideoOpsRow(ChipEffectiveGeneration(info->identity.chip_generation, info->identity.chip_kind));
}

// The block goes last because the two release calls still read the object. Chained device objects
// and the row's processor are not handled here: VideoDestroyObject takes them down first.
void FreeObject(LayerContext* ctx, VideoObject* v) {
    if (v->sync) CtxDestroySyncObject(ctx, v->sync);
    VideoEngineRelease(ctx, v);
    VideoOverlayRelease(v);
    HostFree(v);
}

// Whether [offset, offset + size) lies inside the buffer's surface.
bool InsideSurface(const VideoBufferDesc* d, uint64_t needed) {
    // The sum is made in 64 bits so that a large offset cannot wrap: offset 0xFFFFFFF0 with 0x20
    // bytes gives 0x100000010 and is refused, where 32 bits would give 0x10 and pass.
    if (!d->surface) return true;  // a CPU block: its size is the caller's word
    return uint64_t{d->offset} + needed <= VideoSurfaceBytes(d->surface);
}

const void* PictureData(const VideoBufferDesc* d) { return d->data ? d->data : (d->surface ? d->surface->data : nullptr); }

// Corrects the block in place for the two corrected modes, so the caller's memory changes, then
// keeps a copy for later buffers and passes the block on to the row. VideoSubmitBuffer has already
// checked that the data exists and holds kVideoPictureParamsBytes.
ULONG PictureParams(LayerContext* ctx, VideoObject* v, const VideoBufferDesc* d) {
    const void* data = PictureData(d);
    UCHAR* block = static_cast<UCHAR*>(const_cast<void*>(data)) + d->offset;
    if (v->decode_mode == kModeCorrected1 || v->decode_mode == kModeCorrected2) {
        block[kPpPictureStructure] &= 3;
        // Of this byte just two values are remapped, 0x14 to 0x0C and 0x15 to 0x0D; others stay as
        // submitted.
        if (block[kPpMvPrecision] == 0x14) block[kPpMvPrecision] = 0x0C;
        else if (block[kPpMvPrecision] == 0x15) block[kPpMvPrecision] = 0x0D;
    }
    // Copied after the corrections, so the deblocking and intra tests in VideoSubmitBuffer see the
    // same bytes as the row.
    std::memcpy(v->picture_params, block, kVideoPictureParamsBytes);
    return v->row->PictureParams(ctx, block);
}

}  // namespace

SurfaceObject* VideoRenderTarget(const VideoObject* v, ULONG index) {
    const VideoBufferRecord& r = v->buffers[kVideoKindRenderTargets];
    if (!r.surfaces || index >= v->slots) return nullptr;
    return r.surfaces[index];
}

// The larger of the recorded size and pitch times height, multiplied in 64 bits: pitch 2048 and
// height 1088 give 2228224 bytes even when size_bytes is 0. A null surface has 0 bytes.
uint64_t VideoSurfaceBytes(const SurfaceObject* s) {
    if (!s) return 0;
    const uint64_t rows = uint64_t{s->pitch_bytes} * s->height;
    return s->size_bytes > rows ? s->size_bytes : rows;
}

ULONG VideoStatusFlags(const SurfaceObject* s) { return s ? s->embedded_block2[0] : 0; }

// On each failure after the null test of `out`, *out is left null; the object is handed over only
// once the row's CreateProcessor has succeeded.
ULONG VideoCreateObject(LayerContext* ctx, VideoObject** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!ctx) return kVideoCreateFailed;
    const VideoOps* row = RowOfContext(ctx);
    if (!row) return kVideoCreateFailed;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(VideoObject), kTagVideo, &block) != kLayerOk || !block) return kVideoCreateFailed;
    auto* v = static_cast<VideoObject*>(block);
    v->identifier = -1;
    v->row = row;
    // Without a fence the object still decodes; its status queries answer
    // from the command buffer's own fence.
    if (CtxCreateSyncObject(ctx, &v->sync) != kLayerOk) v->sync = nullptr;
    ULONG created;
    {
        // CreateProcessor receives only the context, so the new object must be current here. The
        // scope ends before the failure path frees the object, which keeps ctx->video from
        // pointing at freed memory.
        CurrentVideo current(ctx, v);
        created = row->CreateProcessor(ctx);
    }
    if (created != 0) {
        FreeObject(ctx, v);
        return kVideoCreateFailed;
    }
    // Runs after the guard has restored the previous object: the new object links to that one, or
    // to itself when there was none.
    if (ctx->kind & 0x2) v->link = ctx->video ? ctx->video : v;
    *out = v;
    return 0;
}

// Works from the chain inwards: chained device objects, then overlay and processor with the object
// current, then the object's own memory.
ULONG VideoDestroyObject(LayerContext* ctx, VideoObject** object) {
    if (!ctx || !object || !*object) return 0;
    VideoObject* v = *object;
    // The context's own object takes the device objects made through it
    // and the overlay shown through it along.
    while (VideoObject* device = v->next_device) {
        // The device is unlinked before the recursive call frees it, since its next_device could
        // not be read afterwards.
        v->next_device = device->next_device;
        VideoDestroyObject(ctx, &device);
    }
    {
        CurrentVideo current(ctx, v);
        if (v->overlay && v->overlay->uses) {
            // VideoDestroyOverlay shuts the engines down only when the count reaches 0, so a count
            // of 3 is cut to 1 to make this one call the last.
            v->overlay->uses = 1;
            VideoDestroyOverlay(ctx);
        }
        if (v->processor) {
            HostFreeZeroed(v->processor_buffer);
            v->processor_buffer = nullptr;
            v->row->DestroyProcessor(ctx);
        }
    }
    FreeObject(ctx, v);
    return 0;
}

void VideoDestroyObjectEntry(LayerContext* ctx, VideoObject** object) {
    VideoDestroyObject(ctx, object);
    if (object) *object = nullptr;
}

// Answers the object's own ids here and leaves other ids to the row. A null output is accepted for
// link, target and state, which then return 0 with nothing written; the device id needs its record
// but may leave guid null.
ULONG VideoGetParam(LayerContext* ctx, VideoParamRecord* r) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v || !r) return kVideoRefused;
    switch (r->id) {
    case kVideoParamLink:
        if (r->output) *static_cast<VideoObject**>(r->output) = v->link;
        return 0;
    case kVideoParamTarget:
        if (r->output) *static_cast<VideoTargetRecord*>(r->output) = {v->target, v->target_index};
        return 0;
    case kVideoParamDevice: {
        auto* d = static_cast<VideoDeviceRecord*>(r->output);
        if (!d) return kVideoRefused;
        d->device_class = v->device_class;
        if (d->guid) std::memcpy(const_cast<void*>(d->guid), v->device_guid, sizeof v->device_guid);
        return 0;
    }
    case kVideoParamState:
        if (r->output) *static_cast<ULONG*>(r->output) = v->decode_state;
        return 0;
    default:
        return v->row->GetParam(ctx, r);
    }
}

// Ids not listed return 0 without effect; unlike VideoGetParam, nothing is forwarded to the row.
ULONG VideoSetParam(LayerContext* ctx, ULONG id, const void* value) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v) return kVideoRefused;
    const auto word = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(value));
    switch (id) {
    case kVideoParamLink:
        v->link = static_cast<VideoObject*>(const_cast<void*>(value));
        return 0;
    case kVideoParamIdentifier:
        (v->link ? v->link : v)->identifier = static_cast<LONG>(word);
        return 0;
    case kVideoParamTarget: {
        const auto* t = static_cast<const VideoTargetRecord*>(value);
        if (!t || !t->surface || t->index >= v->slots) return kVideoRefused;
        v->target = t->surface;
        v->target_index = t->index;
        return 0;
    }
    case kVideoParamDevice: {
        const auto* d = static_cast<const VideoDeviceRecord*>(value);
        if (!d || !d->guid) return kVideoRefused;
        v->device_class = d->device_class;
        std::memcpy(v->device_guid, d->guid, sizeof v->device_guid);
        return 0;
    }
    case kVideoParamState:
        v->decode_state = word;
        return 0;
    default:
        return 0;
    }
}

ULONG VideoSetDecodeMode(LayerContext* ctx, const VideoDecodeModeRecord* record) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v || !record) return kVideoRefused;
    v->decode_mode = record->mode;
    if (record->mode == kModeMpeg2 || record->mode == 0) v->mpeg2 = 1;
    // The row gets only the context, so the mode and the mpeg2 mark have to be in the object
    // before this call.
    return v->row->InstallDecodeCallbacks(ctx);
}

ULONG VideoSubmitBuffer(LayerContext* ctx, const VideoBufferDesc* d) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v || !d || (!d->surface && !d->data)) return kVideoRefused;
    // Every index and range an application hands over is bounded here,
    // before anything is recorded.
    if (d->kind >= kVideoBufferKinds || d->index >= v->slots) return kVideoRefused;
    if (!InsideSurface(d, d->size)) return kVideoRefused;
    if (d->kind == kVideoKindPictureParams && (!PictureData(d) || d->size < kVideoPictureParamsBytes))
        return kVideoRefused;
    VideoBufferRecord& r = v->buffers[d->kind];
    // Copies just the words the descriptor and the record share, so the record's surface table
    // stays in place and only the entry at d->index is replaced below.
    static_cast<VideoBufferWords&>(r) = *d;
    r.data = d->data;
    r.count = 0;
    if (r.surfaces) r.surfaces[d->index] = d->surface;

    ULONG word = 0;
    switch (d->kind) {
    case kVideoKindPictureParams:
        return PictureParams(ctx, v, d);
    case kVideoKindResidual: {
        if (const ULONG result = v->row->Execute(ctx, &word)) return result;
        const ULONG nibble = v->picture_params[kPpDeblocking] & 0xF;
        const bool wmv = v->decode_mode == 0x91 || v->decode_mode == 0x94 || v->decode_mode == 0xA1 || v->decode_mode == 0xA2;
        const bool filtered = nibble == 1 || (nibble & 4);
        // Deblocking byte 4 runs the hook, as bit 2 is set and bit 1 clear; byte 6 has bit 1 set
        // too and runs it only when the intra byte is nonzero. Execute comes first, and its
        // failure skips the hook.
        if (wmv && filtered && (!(v->picture_params[kPpDeblocking] & 2) || v->picture_params[kPpIntra]))
            v->row->SurfaceHook(ctx, nullptr, 0);
        return 0;
    }
    case kVideoKindDeblocking: {
        if (const ULONG result = v->row->Deblocking(ctx, &word)) return result;
        const ULONG nibble = v->picture_params[kPpDeblocking] & 0xF;
        // Neither the decode mode nor bit 1 counts here: byte 6 runs the hook whatever the intra
        // byte holds.
        if (nibble == 1 || (nibble & 4)) v->row->SurfaceHook(ctx, nullptr, 0);
        return 0;
    }
    case kVideoKindInverseQuant: {
        const void* data = d->surface ? d->surface->data : d->data;
        if (!data) return kVideoRefused;
        return v->row->InverseQuant(ctx, static_cast<const UCHAR*>(data) + d->offset);
    }
    case kVideoKindBitstream:
        return v->row->Bitstream(ctx, &word);
    case kVideoKindWholePicture:
        return v->row->WholePicture(ctx, d);
    default:
        return 0;  // macroblock and slice control: consumed by the execution
    }
}

ULONG VideoBeginFrame(LayerContext* ctx, VideoFrameRequest* request) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v || !request || !request->surface) return kVideoRefused;
    VideoBufferRecord& r = v->buffers[kVideoKindRenderTargets];
    if (!r.surfaces || request->index >= v->slots) return kVideoRefused;
    SurfaceObject* s = request->surface;
    // Clears the presented bit and sets the decoding bits, leaving the rest: 0x41 becomes 0x13.
    // VideoFlipOverlay sets the presented bit again.
    s->embedded_block2[0] = (s->embedded_block2[0] & ~kVideoStatusPresented) | kVideoStatusDecoding;
    // The count is the highest index begun plus one and does not shrink here: index 2 after index
    // 0 makes it 3.
    if (request->index + 1 > r.count) r.count = request->index + 1;
    r.index = request->index;
    r.surfaces[request->index] = s;
    SurfaceObject** entry = &r.surfaces[request->index];
    // The surface keeps the address of its table entry, not the entry's value. It is copied
    // bytewise because the block is an array of words, not of pointers.
    std::memcpy(&s->embedded_block2[2], &entry, sizeof entry);
    return v->row->BeginFrame(ctx, request);
}

ULONG VideoEndFrame(LayerContext* ctx, VideoFrameRequest* request) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v || !request) return kVideoRefused;
    // Whatever surface the caller left in the request is replaced by the one filed under the
    // index. An empty entry ends the frame with 0 and no call to the row.
    request->surface = VideoRenderTarget(v, request->index);
    if (request->surface) return v->row->EndFrame(ctx, request);
    return 0;
}

const VideoServices* VideoServicesTable() {
    // Built on the first call and shared afterwards; members not assigned here stay null.
    static const VideoServices table = [] {
        VideoServices s = {};
        s.CreateObject = VideoCreateObject;
        s.DestroyObject = VideoDestroyObject;
        s.GetParam = VideoGetParam;
        s.SetParam = VideoSetParam;
        s.SetDecodeMode = VideoSetDecodeMode;
        s.SubmitBuffer = VideoSubmitBuffer;
        s.BeginFrame = VideoBeginFrame;
        s.EndFrame = VideoEndFrame;
        s.ProcessBlt = VideoProcessBlt;
        s.ConvertForPresent = VideoConvertForPresent;
        s.DeviceCall = VideoOverlayDeviceCall;
        return s;
    }();
    return &table;
}
