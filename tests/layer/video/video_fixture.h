// The video tests' fixture: a generation-4 Direct3D layer context whose
// device id `pai_` names, decode objects made current, and surfaces of
// CPU memory.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layer/context/context_create.h"
#include "layer/core/layer_context.h"
#include "layer/hal/adapter_record.h"
#include "layer/math/math_routines.h"
#include "layer/video/video_object.h"
#include "layer/video/video_processor.h"
#include "layer/video/video_rows.h"
#include "nivra/chip_ids.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "tools/layer_host/fake_host.h"
#include "tools/layer_host/layer_stubs.h"

namespace video_test {

struct Pai {
    uint8_t b[120] = {};
    explicit Pai(uint16_t device) {
        const uint16_t vendor = 0x5A51;
        std::memcpy(b + 2, &vendor, 2);
        std::memcpy(b + 4, &device, 2);
        b[10] = 0x03;
        b[13] = 0x03;
    }
};

class VideoObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        CtxForgetSharedCell();
        LayerResetMathRoutines();
        LayerProvideMathRoutines(nullptr);
        layer_stubs::Install(layer_stubs::ThreeD::kRecording);
        VideoInstallSubObjects();
        VideoResetDecodeCallbacks();
        CtxCreateRecord r{};
        r.kind = kClientKindDirect3D;
        r.owner_slot = &slot_;
        r.runtime_device = 1;
        r.private_adapter_info = pai_.b;
        ASSERT_EQ(CtxCreate(&ctx_, &r), kLayerOk);
        own_ = ctx_->video;
        ASSERT_NE(own_, nullptr);
    }
    void TearDown() override {
        if (ctx_) CtxDestroy(&ctx_);
        VideoResetDecodeCallbacks();
        layer_stubs::Uninstall();
        LayerProvideMathRoutines(nullptr);
    }
    // A decode device's object made current, as the front end does.
    VideoObject* Device() {
        VideoObject* v = nullptr;
        EXPECT_EQ(VideoCreateObject(ctx_, &v), 0u);
        CtxSetVideoObject(ctx_, v);
        return v;
    }
    void Drop(VideoObject* v) {
        VideoDestroyObject(ctx_, &v);
        CtxSetVideoObject(ctx_, own_);
    }

    Pai pai_{nivra::kDevBrenixHD};
    LayerContext* slot_ = nullptr;
    LayerContext* ctx_ = nullptr;
    VideoObject* own_ = nullptr;
};

// The runtime's command buffer of `words` words and its allocation and
// patch lists, which the packets of the decode paths are written to.
struct CommandBuffer {
    std::vector<ULONG> words;
    std::vector<UCHAR> lists = std::vector<UCHAR>(4096);
    CommandBuffer(LayerContext* ctx, ULONG count) : words(count) {
        ctx->cmd_buffer = words.data();
        ctx->cmd_buffer_size = count * 4;
        ctx->alloc_list = lists.data();
        ctx->alloc_list_size = 64;
        ctx->patch_list = lists.data() + 2048;
        ctx->patch_list_size = 64;
    }
};

// A surface of `bytes` bytes of CPU memory.
struct TestSurface {
    SurfaceObject s{};
    std::vector<UCHAR> memory;
    explicit TestSurface(ULONG bytes) : memory(bytes) {
        s.pitch_bytes = bytes;
        s.height = 1;
        s.size_bytes = bytes;
        s.data = memory.data();
    }
};

}  // namespace video_test
