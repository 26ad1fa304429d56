// A Direct3D layer context of a generation-4 row-B adapter on the fake host
// with a decode object made current and the runtime's command buffer, whose
// render callback accepts every buffer: the set-up of the video benchmarks
// and fuzz targets (header only).
#pragma once
#include <cstring>
#include <vector>

#include "layer/context/context_create.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/math/math_routines.h"
#include "layer/video/video_object.h"
#include "layer/video/video_rows.h"
#include "nivra/chip_ids.h"
#include "tools/layer_host/fake_host.h"
#include "tools/layer_host/layer_stubs.h"

namespace fake {

struct VideoRig {
    LayerContext* slot = nullptr;
    LayerContext* ctx = nullptr;
    VideoObject* own = nullptr;  // the context's own video object
    UCHAR pai[120] = {};
    std::vector<ULONG> commands;
    std::vector<UCHAR> lists = std::vector<UCHAR>(4096);
    HostServices services{};

    static int32_t Render(LayerContext*, ULONG, ULONG, ULONG) { return 0; }

    // False when the context or the decode object cannot be made.
    bool Start(ULONG command_words) {
        fake::Reset();
        services = *HostGetServices();
        services.Render = Render;
        HostInstallServices(&services);
        LayerResetMathRoutines();
        LayerProvideMathRoutines(nullptr);
        layer_stubs::Install(layer_stubs::ThreeD::kRecording);
        VideoInstallSubObjects();
        const uint16_t vendor = 0x5A51, device = nivra::kDevBrenixHD;
        std::memcpy(pai + 2, &vendor, 2);
        std::memcpy(pai + 4, &device, 2);
        pai[10] = pai[13] = 0x03;
        CtxCreateRecord r{};
        r.kind = kClientKindDirect3D;
        r.owner_slot = &slot;
        r.runtime_device = 1;
        r.private_adapter_info = pai;
        if (CtxCreate(&ctx, &r) != kLayerOk) return false;
        own = ctx->video;
        commands.assign(command_words, 0);
        AttachBuffers();
        return true;
    }
    // Hands the command buffer and lists to the context again.
    void AttachBuffers() {
        ctx->cmd_buffer = commands.data();
        ctx->cmd_buffer_size = static_cast<ULONG>(commands.size() * 4);
        ctx->alloc_list = lists.data();
        ctx->alloc_list_size = 64;
        ctx->patch_list = lists.data() + 2048;
        ctx->patch_list_size = 64;
    }
    // A decode object made current (null when it cannot be made).
    VideoObject* Decoder() {
        VideoObject* v = nullptr;
        if (VideoCreateObject(ctx, &v) != 0) return nullptr;
        CtxSetVideoObject(ctx, v);
        return v;
    }
    ULONG Submit(ULONG kind, const void* data, ULONG size, ULONG count) {
        const VideoBufferDesc d{{kind, 0, 0, size, 0, count, 0, 0, 0}, nullptr, data};
        return VideoSubmitBuffer(ctx, &d);
    }
};

}  // namespace fake
