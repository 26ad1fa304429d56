// The video engine tests' fixture: the video object fixture with a
// command buffer whose submissions are kept, read back as the video
// window's register writes, and surfaces of CPU memory at a video-memory
// offset.
#pragma once
#include "layer/core/host_services.h"
#include "nivra/video_engine_words.h"
#include "tests/layer/video/video_fixture.h"
#include "tools/decoder/command_decoder.h"

namespace video_test {

inline std::vector<ULONG> g_rendered;
inline int32_t Render(LayerContext* ctx, ULONG length, ULONG, ULONG) {
    const auto* words = static_cast<const ULONG*>(ctx->cmd_buffer);
    g_rendered.insert(g_rendered.end(), words, words + length / 4);
    return 0;
}

struct Surface : TestSurface {
    Surface(ULONG format, ULONG width, ULONG height, ULONG pitch, ULONG offset) : TestSurface(pitch * height * 2) {
        s.format = format, s.width = width, s.height = height, s.aligned_height = height, s.pitch_bytes = pitch;
        s.video_offset = offset;
    }
};

class VideoEngineTest : public VideoObjectTest {
protected:
    void SetUp() override {
        VideoObjectTest::SetUp();
        if (HasFatalFailure()) return;
        commands_.assign(0x10000, 0);
        lists_.assign(4096, 0);
        ctx_->cmd_buffer = commands_.data();
        ctx_->cmd_buffer_size = 0x10000 * 4;
        ctx_->alloc_list = lists_.data();
        ctx_->alloc_list_size = 64;
        ctx_->patch_list = lists_.data() + 2048;
        ctx_->patch_list_size = 64;
        services_ = *HostGetServices();
        services_.Render = Render;
        HostInstallServices(&services_);
        g_rendered.clear();
    }
    // The video window's writes handed to the runtime, less the window base
    // (the flush's own synchronisation at 0x326C left out).
    std::vector<nivra_test::RegWrite> Writes() {
        std::vector<nivra_test::RegWrite> out;
        for (const auto& w : nivra_test::DecodeCommands(g_rendered.data(), g_rendered.size()).Writes())
            if (w.reg >= nivra::kVwWindowBase && w.reg < 0x4000 && w.reg != 0x326C)
                out.push_back({w.reg - nivra::kVwWindowBase, w.value});
        return out;
    }

    // The last value written to a register of the video window (0xDEAD: none).
    ULONG Last(ULONG reg) {
        ULONG value = 0xDEAD;
        for (const auto& w : Writes())
            if (w.reg == reg) value = w.value;
        return value;
    }

    HostServices services_ = {};
    std::vector<ULONG> commands_;
    std::vector<UCHAR> lists_;
};

}  // namespace video_test
