// A VC-1 P picture and a mode 14 P slice from the layer down to the chip: the
// layer's decode entries (decode mode, begin frame, buffers) on a layer
// context created as a Direct3D device creates it, the flush through the
// runtime's render callback to the kernel-mode driver, the chip model's
// engine running the DMA buffer into its decode engine. After each picture
// the decode engine's register image must equal the one a model here builds
// from the picture parameters and macroblock records: the words their
// published fields and the SMPTE 421M chroma rule give.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/context/context_create.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/video/video_object.h"
#include "layer/video/video_rows.h"
#include "nivra/chip_ids.h"
#include "platform/base/userguard.h"
#include "platform/chip/video_decode_engine.h"
#include "platform/dxgkrnl/scheduler.h"
#include "tests/support/scheduled_adapter.h"
#include "tools/layer_host/layer_runtime.h"
#include "tools/layer_host/layer_stubs.h"

namespace {

constexpr ULONG kCommandWords = 0x8000;
constexpr ULONG kListEntries = 64;

nivra_test::KernelRoad& g_runtime = nivra_test::CurrentKernelRoad();

void Put16(std::vector<UCHAR>& b, size_t at, ULONG v) {
    b.at(at) = static_cast<UCHAR>(v);
    b.at(at + 1) = static_cast<UCHAR>(v >> 8);
}

class CodegenRoad : public nivra_test::ScheduledAdapterTest {
protected:
    void SetUp() override {
        ScheduledAdapterTest::SetUp();
        g_runtime = nivra_test::KernelRoad{};
        ASSERT_NO_FATAL_FAILURE(BootScheduled(nivra::kDevBrenixHD));
        plat::ChipAddVideoDecode(chip);
        ASSERT_NE(plat::ChipVideoDecodeOf(chip), nullptr);
        g_runtime.device = device;
        services = kHostServicesD3d;
        services.Escape = nivra_test::KernelRoadEscape;
        services.Render = nivra_test::KernelRoadRender;
        HostInstallServices(&services);
        ASSERT_EQ(HostCreateHeap(), 1);
        layer_stubs::Install();
        VideoInstallSubObjects();
        VideoResetDecodeCallbacks();
        std::vector<uint8_t> info(120);
        ASSERT_EQ(dxgk::QueryAdapterInfo(device, DXGKQAITYPE_UMDRIVERPRIVATE, nullptr, 0, info.data(), 120),
                  STATUS_SUCCESS);
        private_info = info;
        CtxCreateRecord record = nivra_test::Direct3DCreateRecord(&host, &ctx, private_info.data());
        ASSERT_EQ(CtxCreate(&ctx, &record), kLayerOk);
        nivra_test::HandRuntimeBuffers(ctx, command.words, sizeof(command.words), alloc_list, patch_list, kListEntries);
        own = ctx->video;
        ASSERT_EQ(VideoCreateObject(ctx, &v), 0u);
        CtxSetVideoObject(ctx, v);
        for (ULONG i = 0; i < 3; ++i) {
            pictures[i].pitch_bytes = 0x40;
            pictures[i].height = 48;
            pictures[i].size_bytes = 0x40 * 48;
            pictures[i].video_offset = 0x200000 * (i + 1);
            pictures[i].data = memory[i].data();
        }
    }
    void TearDown() override {
        if (ctx) {
            if (v) VideoDestroyObject(ctx, &v);
            CtxSetVideoObject(ctx, own);
            CtxDestroy(&ctx);
        }
        VideoResetDecodeCallbacks();
        layer_stubs::Uninstall();
        HostDestroyHeap();
        HostInstallServices(nullptr);
        plat::UserRangeRemove(command.words);
        ScheduledAdapterTest::TearDown();
    }
    void Mode(ULONG mode) {
        VideoDecodeModeRecord r{};
        r.mode = mode;
        ASSERT_EQ(VideoSetDecodeMode(ctx, &r), 0u);
        for (ULONG i = 0; i < 3; ++i) {
            VideoFrameRequest begin{i, &pictures[i]};
            ASSERT_EQ(VideoBeginFrame(ctx, &begin), 0u);
        }
    }
    ULONG Submit(ULONG kind, const std::vector<UCHAR>& data, ULONG count = 0) {
        std::vector<UCHAR>& held = held_[kind];
        held = data;
        const VideoBufferDesc d{{kind, 0, 0, static_cast<ULONG>(held.size()), 0, count, 0, 0, 0}, nullptr, held.data()};
        return VideoSubmitBuffer(ctx, &d);
    }
    // Flushes and waits for the chip to run what was submitted.
    void Run() {
        ASSERT_EQ(FlushCmdBuffer(ctx), kLayerOk);
        ASSERT_FALSE(g_runtime.submissions.empty());
        const dxgk::Submission& s = g_runtime.submissions.back();
        ASSERT_EQ(s.status, STATUS_SUCCESS) << s.stage;
        ASSERT_TRUE(dxgk::WaitForFence(device, s.fence));
    }
    void ExpectImage(const std::map<ULONG, ULONG>& model) {
        const plat::ChipVideoDecode* engine = plat::ChipVideoDecodeOf(chip);
        for (const auto& [reg, value] : model)
            EXPECT_EQ(engine->RegisterValue(reg), value) << std::hex << "register 0x" << reg;
    }

    HostServices services{};
    HostRecord host{0x5A51, nullptr};
    std::vector<uint8_t> private_info;
    LayerContext* ctx = nullptr;
    VideoObject* own = nullptr;
    VideoObject* v = nullptr;
    SurfaceObject pictures[3] = {};
    std::vector<UCHAR> memory[3] = {std::vector<UCHAR>(0x40 * 48), std::vector<UCHAR>(0x40 * 48),
                                    std::vector<UCHAR>(0x40 * 48)};
    std::map<ULONG, std::vector<UCHAR>> held_;
    struct alignas(16) Command {
        ULONG words[kCommandWords];
    } command{};
    CmdAllocListEntry alloc_list[kListEntries] = {};
    CmdPatchListEntry patch_list[kListEntries] = {};
};

// Register words of the model: the address rule (bits 4-28), the pitch in
// 16-byte units twice, the size minus one.
ULONG Address(ULONG offset) { return offset & 0x1FFFFFF0; }
ULONG Pitch(ULONG bytes) { return (bytes / 16) << 1 | (bytes / 16) << 17; }
// Quarter-sample vector word: 14-bit x, 12-bit y, slot in the top bits.
ULONG Vector(int x, int y, ULONG slot) { return (ULONG(x) & 0x3FFF) | (ULONG(y) & 0xFFF) << 16 | slot << 28; }
// The flush writes slots 0-15 in order, slot s to pair s mod 5 with bank
// s / 5 (a slot never set is 0): each pair register keeps the last slot of
// its pair.
void ModelSlots(std::map<ULONG, ULONG>* model, const std::map<ULONG, ULONG>& slot_luma) {
    for (ULONG slot = 0; slot < 16; ++slot) {
        const auto it = slot_luma.find(slot);
        (*model)[0xC44 + 8 * (slot % 5)] = it == slot_luma.end() ? 0 : it->second | (slot / 5) << 30;
    }
}
// SMPTE 421M chroma vector component.
int Chroma(int v) {
    const int r[4] = {0, 0, 0, 1};
    return (v + r[v & 3]) >> 1;
}

TEST_F(CodegenRoad, Vc1PPictureRegisterImage) {
    Mode(161);
    // A 4 x 3 P picture into index 1 from index 2.
    std::vector<UCHAR> pp(kVideoPictureParamsBytes);
    Put16(pp, 0, 1);
    Put16(pp, 2, 1);
    Put16(pp, 4, 2);
    Put16(pp, 8, 3);
    Put16(pp, 10, 2);
    pp[17] = 3;     // frame
    pp[22] = 0x08;  // quarter-sample vectors
    Put16(pp, 38, 0x40);
    Put16(pp, 40, 0x03);
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp), 0u);
    // Two forward macroblocks; the last (address 5) with vector (11, -5),
    // both components three quarters past a sample (rounded up in chroma).
    std::vector<UCHAR> mbs(2 * 28);
    Put16(mbs, 0, 0);
    Put16(mbs, 2, 0x2);
    Put16(mbs, 12, 4);
    Put16(mbs, 28, 5);
    Put16(mbs, 30, 0x2);
    Put16(mbs, 28 + 8, 0x3 << 6);  // both chroma blocks coded
    Put16(mbs, 28 + 12, 11);
    Put16(mbs, 28 + 14, ULONG(-5) & 0xFFFF);
    ASSERT_EQ(Submit(kVideoKindMacroblocks, mbs, 2), 0u);
    ASSERT_EQ(Submit(kVideoKindResidual, std::vector<UCHAR>(64)), 0u);
    ASSERT_NO_FATAL_FAILURE(Run());

    const ULONG luma = Address(0x400000), chroma = Address(0x400000 + 48 * 0x40);
    std::map<ULONG, ULONG> model;
    // Picture control: index 1, coding type P (2), bit 17 clear (quarter
    // samples), codec selector 0, frame structure 0.
    model[0xC00] = 1 | 2u << 4;
    model[0xC0C] = 0x1;  // the picture start ends with the shadow's options
    model[0xC6C] = Pitch(0x40);
    model[0xCA0] = (64 - 1) | (48 - 1) << 12;
    model[0xC74] = 0x40 | 0x03 << 8 | 1u << 16;
    ModelSlots(&model, {{1, luma}});  // the picture's own slot
    model[0xCD4] = luma;
    model[0xCD8] = chroma;
    model[0xD98] = 0x400000;
    // The last macroblock: column 1, row 1, forward, chroma blocks coded.
    model[0xC04] = 1u << 16 | 1u << 24 | 1u << 8 | 0x3;
    model[0xC10] = Vector(11, -5, 2);
    model[0xC30] = Vector(Chroma(11), Chroma(-5), 2) | (Vector(11, -5, 2) & 0xC000);
    model[0xC08] = 0;
    ExpectImage(model);
}

TEST_F(CodegenRoad, Mode14PSliceRegisterImage) {
    Mode(14);
    std::vector<UCHAR> pp(496);
    Put16(pp, 0, 0);
    Put16(pp, 8, 3);
    Put16(pp, 10, 2);
    pp[17] = 3;
    for (ULONG i = 0; i < 6 * 16 + 2 * 64; ++i) Put16(pp, 44 + 2 * i, 16 + (i & 0x3F));
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp), 0u);
    std::vector<UCHAR> slice(724);
    slice[656] = 0;    // P
    Put16(slice, 516, 2);
    slice[660] = 2;    // pictures 2 and 1
    slice[661] = 1;
    ASSERT_EQ(Submit(kVideoKindInverseQuant, slice), 0u);
    std::vector<UCHAR> mb(232);
    Put16(mb, 0, 6);   // column 2, row 1
    Put16(mb, 2, 0x11);
    Put16(mb, 4, 0x2A);
    mb[136] = 1;       // partition 0: list-0 position 1
    mb[137] = mb[138] = mb[139] = 0;
    mb[140] = mb[141] = mb[142] = mb[143] = 0xFF;
    Put16(mb, 72 + 4 * 15, 0x1234);  // the last list-1 vector
    Put16(mb, 72 + 4 * 15 + 2, 0x0056);
    ASSERT_EQ(Submit(kVideoKindMacroblocks, mb, 1), 0u);
    ASSERT_EQ(Submit(kVideoKindResidual, std::vector<UCHAR>(64)), 0u);
    ASSERT_NO_FATAL_FAILURE(Run());

    std::map<ULONG, ULONG> model;
    model[0xC00] = 3u << 25 | 2u << 4;  // selector 3, P, frame (structure 3 -> 0)
    model[0xC0C] = 0x1;
    model[0xC6C] = Pitch(0x40);
    model[0xCA0] = (4 * 16 - 1) | (3 * 16 - 1) << 12;
    model[0xCD4] = Address(0x200000);
    model[0xCD8] = Address(0x200000 + 48 * 0x40);
    // Slots: picture 2 takes slot 0, picture 1 slot 1.
    ModelSlots(&model, {{0, Address(0x600000)}, {1, Address(0x400000)}});
    // The last scaling-list word: 8x8 list 1's entries 60-63.
    const ULONG e = 6 * 16 + 64 + 60;
    model[0xD1C] = 7;
    model[0xD20] = (16 + (e & 0x3F)) | (16 + ((e + 1) & 0x3F)) << 8 | (16 + ((e + 2) & 0x3F)) << 16 |
                   (16 + ((e + 3) & 0x3F)) << 24;
    // The macroblock's words.
    model[0xC04] = 2 | 1u << 8 | 0x11u << 16;
    model[0xC08] = 0x2A;
    model[0xC10] = 1 | 0xFFu << 8;  // slot of list-0 position 1, no list 1
    model[0xC14] = 0 | 0xFFu << 8;
    model[0xC40] = 0x1234 | 0x56u << 16;
    ExpectImage(model);
}

}  // namespace
