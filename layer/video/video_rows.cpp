#include "layer/video/video_rows.h"

#include <mutex>

#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/core/chip_row.h"
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "layer/video/video_codegen.h"
#include "layer/video/video_decoder.h"
#include "layer/video/video_engine_blt.h"
#include "layer/video/video_gen_ops.h"
#include "layer/video/video_object.h"
#include "layer/video/video_proc_ops.h"
#include "layer/video/video_processor.h"
#include "layer/video/video_overlay.h"
#include "layer/video/video_overlay_regs.h"
#include "layer/video/video_tincto.h"
#include "nivra/chip_ids.h"
#include "nivra/video_engine_words.h"

namespace {

// The empty operations of each form (0: nothing to do).
ULONG None(LayerContext*) { return 0; }
ULONG NoneHook(LayerContext*, SurfaceObject*, ULONG) { return 0; }
ULONG NoneRequest(LayerContext*, void*) { return 0; }
ULONG NoneConst(LayerContext*, const void*) { return 0; }
ULONG NoneWord(LayerContext*, ULONG*) { return 0; }
ULONG NoneFrame(LayerContext*, VideoFrameRequest*) { return 0; }

ULONG InstallCallbacks(LayerContext* ctx) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v) return 0;
    VideoInstallDecodeCallbacks(v->decode_mode);
    VdecSetupMode(ctx, v->decode_mode);
    if (v->processor && v->processor->decode_notify) v->processor->decode_notify(v->processor->notify_user, v);
    return 0;
}

constexpr VideoOps MakeRow() {
    VideoOps r = {};
    r.SurfaceHook = NoneHook;
    r.Unused1 = None;
    r.GenerationOp2 = VideoTinctoCommand;
    r.Empty3 = None;
    r.CreateProcessor = VideoCreateProcessor;
    r.DestroyProcessor = VideoDestroyProcessor;
    r.QueryDecodeSurface = VideoQueryDecodeSurface;
    r.Overlay7 = r.Overlay8 = NoneRequest;
    r.Overlay9 = VideoProgramOverlay;
    r.Overlay10 = VideoOverlayOff;
    r.Overlay11 = VideoFlipOverlaySurface;
    r.Overlay14 = r.Overlay15 = r.Overlay16 = r.Overlay21 = NoneRequest;
    r.Overlay13 = VideoProcessToOverlay;
    r.Overlay12 = VideoProgramColorKey;
    r.Overlay17 = VideoProgramColorControls;
    r.Overlay8 = VideoSelectOverlayOutput;
    r.Overlay14 = VideoAdjustOverlayRect;
    r.Overlay15 = VideoInitOverlayParams;
    r.Overlay16 = VideoResetOverlayParams;
    r.OverlayActive = VideoQueryOverlayOutput;
    r.OpenProcessor = VideoOpenProcessor;
    r.CloseProcessor = VideoCloseProcessor;
    r.SetupStep = VideoSetProcessorValues;
    r.GetParam = VideoProcGetParam;
    r.PictureParams = NoneConst;
    r.Execute = NoneWord;
    r.Bitstream = VideoDecodePicture;
    r.GenerationOp27 = VideoProcQueryStatus;
    r.WholePicture = VideoProcAlphaBlend;
    r.GenerationOp29 = VideoProcSetScrambler;
    r.ProcessBlt = VideoEngineProcessBlt;
    r.FinishProcessBlt = VideoEngineFinishBlt;
    r.BeginFrame = VideoProcBeginFrame;
    r.EndFrame = NoneFrame;
    r.Deblocking = NoneWord;
    r.InstallDecodeCallbacks = InstallCallbacks;
    r.InverseQuant = NoneConst;
    r.StretchBlt = VideoEngineStretchBlt;
    r.Empty38 = r.Empty39 = r.Empty40 = r.Empty41 = r.Empty42 = r.Empty43 = r.Empty44 = r.Empty45 = r.Empty46 = None;
    return r;
}

// Rows 3 and 4 take the decode callbacks of the last decode device
// created (process-wide, as every object of the generation reads them);
// row 5 keeps its built-in entries.
VideoOps g_row3 = MakeRow();
VideoOps g_row4 = MakeRow();
constexpr VideoOps kRow5 = MakeRow();
std::mutex g_install;

}  // namespace

const VideoOps* VideoOpsRow(ULONG row) {
    switch (row) {
    case nivra::kChipGen3: return &g_row3;
    case nivra::kChipGen4: return &g_row4;
    case nivra::kChipGen5: return &kRow5;
    default: return nullptr;
    }
}

void VideoInstallDecodeCallbacks(ULONG mode) {
    // The MPEG-2 modes and the command-generation modes (14, 15, WMV9,
    // VC-1) have handlers; every other mode keeps what is installed. Each
    // handler checks that the current object carries one of its modes, so
    // an object whose mode another device's installation replaced gets a
    // refusal, never another mode's programming.
    const bool mpeg2 = mode == 0 || mode == 75 || (mode >= 10 && mode <= 13);
    std::lock_guard<std::mutex> lock(g_install);
    // The command-generation modes replace whatever mode was installed.
    if (!mpeg2) {
        for (VideoOps* r : {&g_row3, &g_row4}) VdecInstallHandlers(mode, r);
        return;
    }
    for (VideoOps* r : {&g_row3, &g_row4}) {
        // Written once: a later device of the same modes changes nothing
        // that another device's calls may be reading.
        if (r->Execute == VideoMpeg2Execute) continue;
        r->Execute = VideoMpeg2Execute;
        r->PictureParams = kRow5.PictureParams;
        r->Deblocking = kRow5.Deblocking;
        r->InverseQuant = VideoMpeg2InverseQuant;
    }
}

void VideoResetDecodeCallbacks() {
    std::lock_guard<std::mutex> lock(g_install);
    g_row3 = kRow5;
    g_row4 = kRow5;
}

void VideoInstallSubObjects() {
    CmdBufSetVideoRegisterOffset(nivra::kVwWindowBase);  // the base flag of the video window's packets
    static LayerSubObjects tables[kChipRowCount];
    for (ULONG row : {nivra::kChipGen3, nivra::kChipGen4, nivra::kChipGen5}) {
        const LayerSubObjects* installed = LayerSubObjectsForRow(row);
        if (!installed) continue;
        tables[row] = *installed;
        tables[row].VideoCreateObject = VideoCreateObject;
        tables[row].VideoDestroyObject = VideoDestroyObjectEntry;
        tables[row].video_services = VideoServicesTable();
        LayerInstallSubObjects(row, &tables[row]);
    }
}
