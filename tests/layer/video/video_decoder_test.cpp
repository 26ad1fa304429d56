// The MPEG-2 decoder programming of a row-B device: the buffers of a
// decode frame handed to the decode dispatcher, the packets it commits
// executed by the CPU packet executor into a test register window, and the
// refusals that must come before any packet opens.
#include <map>
#include <memory>

#include "layer/core/host_services.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/video/video_cpu_exec.h"
#include "layer/video/video_decoder.h"
#include "layer/video/video_proc_ops.h"
#include "layer/video/video_scrambler.h"
#include "tests/layer/video/video_fixture.h"
#include "tools/decoder/command_decoder.h"

namespace {

using namespace video_test;

constexpr ULONG kWindowBytes = 0x4000;

void Put16(std::vector<UCHAR>& b, size_t at, ULONG v) {
    b[at] = static_cast<UCHAR>(v);
    b[at + 1] = static_cast<UCHAR>(v >> 8);
}
void Put32(std::vector<UCHAR>& b, size_t at, ULONG v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A picture of `across` x `down` 16x16 macroblocks decoded into slot 1,
// predicted from slot 2.
struct Picture {
    std::vector<UCHAR> params = std::vector<UCHAR>(kVideoPictureParamsBytes);
    Picture(ULONG across, ULONG down, ULONG structure = 3) {
        Put16(params, 0, 1);   // decoded
        Put16(params, 4, 2);   // forward
        Put16(params, 6, 9);   // backward: an empty slot
        Put16(params, 8, across - 1);
        Put16(params, 10, down - 1);
        params[12] = params[13] = 15;
        params[17] = static_cast<UCHAR>(structure);
    }
};

struct Record {
    ULONG address, type, skip, location, blocks;  // blocks: bit 5 = block 0
    ULONG forward;
};
std::vector<UCHAR> Macroblocks(const std::vector<Record>& records) {
    std::vector<UCHAR> b(32 * records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        Put16(b, 32 * i, r.address);
        Put16(b, 32 * i + 2, r.type);
        Put32(b, 32 * i + 4, r.skip << 24 | r.location);
        Put16(b, 32 * i + 8, r.blocks << 6);
        Put32(b, 32 * i + 16, r.forward);
    }
    return b;
}

class VideoDecoderTest : public VideoObjectTest {
protected:
    void SetUp() override {
        VideoObjectTest::SetUp();
        if (HasFatalFailure()) return;
        // The runtime's command buffer and lists the packets are written to.
        buffer_ = std::make_unique<CommandBuffer>(ctx_, kCommandWords);
        VideoInstallDecodeCallbacks(75);
        v_ = Device();
        target_.s.video_offset = 0x100000;
        forward_.s.video_offset = 0x200000;
        VideoFrameRequest begin{2, &forward_.s};
        ASSERT_EQ(VideoBeginFrame(ctx_, &begin), 0u);
        begin = {1, &target_.s};
        ASSERT_EQ(VideoBeginFrame(ctx_, &begin), 0u);
        ASSERT_NE(v_->processor, nullptr);
    }
    void TearDown() override {
        Drop(v_);
        VideoObjectTest::TearDown();
    }
    VideoDecodeScratch& scratch() { return v_->processor->decode; }
    ULONG Used() const { return ctx_->cmd_buf->wddm->used; }
    // Hands a copy of `data` over as the frame's buffer of `kind`; the copy
    // lives as long as the test.
    ULONG Submit(ULONG kind, const std::vector<UCHAR>& data, ULONG count = 0) {
        std::vector<UCHAR>& held = held_[kind];
        held = data;
        const VideoBufferDesc d{{kind, 0, 0, static_cast<ULONG>(held.size()), 0, count, 0, 0, 0}, nullptr,
                                held.data()};
        return VideoSubmitBuffer(ctx_, &d);
    }
    // The register writes committed since word `from`, in order, and the
    // window the CPU executor leaves behind for them.
    std::vector<nivra_test::RegWrite> Writes(ULONG from) {
        auto* words = static_cast<ULONG*>(ctx_->cmd_buffer);
        window_.assign(kWindowBytes, 0);
        VideoCpuExec exec{words, Used(), false, window_.data(), kWindowBytes, 0, false, nullptr, nullptr, nullptr, 0};
        EXPECT_EQ(VideoExecuteCommandsByCpu(&exec, from, Used()), 0u);
        std::vector<nivra_test::RegWrite> out;
        for (const auto& w : nivra_test::DecodeCommands(words + from, Used() - from).Writes())
            if (w.reg >= 0xC00 && w.reg < 0xE00) out.push_back(w);
        return out;
    }
    ULONG Reg(ULONG reg) const {
        ULONG v;
        std::memcpy(&v, window_.data() + reg, 4);
        return v;
    }
    static size_t Count(const std::vector<nivra_test::RegWrite>& w, ULONG reg) {
        size_t n = 0;
        for (const auto& x : w) n += x.reg == reg;
        return n;
    }
    static std::vector<ULONG> Values(const std::vector<nivra_test::RegWrite>& w, ULONG reg) {
        std::vector<ULONG> out;
        for (const auto& x : w)
            if (x.reg == reg) out.push_back(x.value);
        return out;
    }

    static constexpr ULONG kCommandWords = 0x40000;
    std::unique_ptr<CommandBuffer> buffer_;
    std::map<ULONG, std::vector<UCHAR>> held_;
    VideoObject* v_ = nullptr;
    TestSurface target_{64 * 48}, forward_{64 * 48};
    std::vector<UCHAR> window_;
};

TEST_F(VideoDecoderTest, RowBForThreeDevicesRowAForTheRest) {
    for (ULONG id : kVideoRowBDevices) EXPECT_EQ(VideoProcessorOpsFor(id), VideoProcessorRowB()) << id;
    for (ULONG id : {0x4A40u, 0x4A50u, 0x4B20u, 0x3104u, 0u}) EXPECT_EQ(VideoProcessorOpsFor(id), VideoProcessorRowA()) << id;
    EXPECT_EQ(v_->processor->ops, VideoProcessorRowB());
    void* slots[kVideoProcessorOpSlots];
    std::memcpy(slots, VideoProcessorRowA(), sizeof slots);
    for (void* s : slots) EXPECT_NE(s, nullptr);
    EXPECT_EQ(v_->processor->reference_frames, 3u);
    EXPECT_EQ(v_->processor->surface_slots, 18u);
}

TEST_F(VideoDecoderTest, ResetPassesByLevel) {
    struct Case {
        ULONG level, passes, mode;
    };
    // Row B's configuration word D has bit 4: mode | 0x3000.
    for (const Case& c : {Case{1, 1, 0x3001}, Case{2, 6, 0x3003}, Case{3, 7, 0x3143}, Case{0, 0, 0}, Case{4, 0, 0}}) {
        SCOPED_TRACE(c.level);
        scratch().level = c.level;
        scratch().scrambler_control = 0x55;
        const ULONG from = Used();
        ASSERT_EQ(v_->processor->ops->Reset(ctx_), 0u);
        const auto w = Writes(from);
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w.front(), (nivra_test::RegWrite{0xC0C, 64}));
        EXPECT_EQ(Count(w, 0xC0C), c.passes + 1);
        EXPECT_EQ(Count(w, 0xC10), c.passes);
        EXPECT_EQ(Count(w, 0xC9C), c.level == 3 ? 7u : 0u);
        EXPECT_EQ(Reg(0xC0C), c.passes ? c.mode : 64u);
        EXPECT_EQ(Reg(0xD98), 0x400000u);
        EXPECT_EQ(w.back(), (nivra_test::RegWrite{0xC78, 0}));
        if (c.level == 3) {
            EXPECT_EQ(Reg(0xC9C), 0u);  // the scrambler control cleared first
        }
    }
}

TEST_F(VideoDecoderTest, LevelOnePictureFromTheResidualBuffer) {
    const Picture pp(2, 2);
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp.params), 0u);
    // Macroblock 0: forward motion, blocks 0 and 5 coded, one skipped
    // macroblock behind it; macroblock 3: intra, block 2 at word 64.
    const auto mbs = Macroblocks({{0, 0x2, 1, 0, 0x21, 0x00030004}, {3, 0x1, 0, 64, 0x08, 0}});
    ASSERT_EQ(Submit(kVideoKindMacroblocks, mbs, 2), 0u);
    std::vector<UCHAR> residual(3 * 128);
    for (size_t i = 0; i < residual.size(); ++i) residual[i] = static_cast<UCHAR>(i * 7 + 1);
    const ULONG from = Used();
    ASSERT_EQ(Submit(kVideoKindResidual, residual), 0u);
    const auto w = Writes(from);

    // Pitch: 2 x 16 bytes rounded up to 64.
    EXPECT_EQ(Reg(0xC6C), 64u >> 3 | 64u << 13);
    // Target and forward luma; chroma 32 lines of 64 bytes behind; no backward.
    EXPECT_EQ(Reg(0xC44), 0x100000u);
    EXPECT_EQ(Reg(0xC48), 0x100800u);
    EXPECT_EQ(Reg(0xC4C), 0x200000u);
    EXPECT_EQ(Reg(0xC50), 0x200800u);
    EXPECT_EQ(Reg(0xC54), 0u);
    EXPECT_EQ(Reg(0xC58), 0u);
    EXPECT_EQ(Reg(0xCD4), 0x100000u);
    EXPECT_EQ(Reg(0xCD8), 0x100800u);
    // Frame picture, forward prediction, no scan method at level 1.
    EXPECT_EQ(Reg(0xC00), 3u << 28 | 2u << 4);
    EXPECT_EQ(scratch().mb_count, 4u);
    // Three macroblocks (the skipped one included), columns and rows.
    const auto controls = Values(w, 0xC04);
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0] & 0xFFFF, 0x0000u);
    EXPECT_EQ(controls[1] & 0xFFFF, 0x0001u);
    EXPECT_EQ(controls[1] >> 28 & 1, 1u);
    EXPECT_EQ(controls[2] & 0xFFFF, 0x0101u);
    // Motion vectors of the first two: forward vector word, backward 0.
    EXPECT_EQ(Values(w, 0xC40), (std::vector<ULONG>{0x00030004, 0, 0x00030004, 0}));
    // 32 words for each of the three coded blocks, in residual order.
    const auto res = Values(w, 0xC80);
    ASSERT_EQ(res.size(), 96u);
    for (size_t i = 0; i < res.size(); ++i) {
        ULONG expect;
        std::memcpy(&expect, residual.data() + 4 * i, 4);
        EXPECT_EQ(res[i], expect) << i;
    }
}

TEST_F(VideoDecoderTest, ALargePictureGoesOutInSeveralPackets) {
    // 20 x 10 intra macroblocks of six 8-bit blocks: 200 x 97 pairs, more
    // than one packet takes.
    Picture pp(20, 10);
    pp.params[19] = 1;
    pp.params[28] = 1;
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp.params), 0u);
    std::vector<UCHAR> records(16 * 200);
    for (ULONG i = 0; i < 200; ++i) {
        Put16(records, 16 * i, i);
        Put16(records, 16 * i + 2, 1);
        Put32(records, 16 * i + 4, i * 96);
        Put16(records, 16 * i + 8, 0x3F << 6);
    }
    ASSERT_EQ(Submit(kVideoKindMacroblocks, records, 200), 0u);
    std::vector<UCHAR> residual(200 * 6 * 64);
    for (size_t i = 0; i < residual.size(); ++i) residual[i] = static_cast<UCHAR>(i);
    const ULONG from = Used();
    ASSERT_EQ(Submit(kVideoKindResidual, residual), 0u);
    const auto w = Writes(from);
    const auto controls = Values(w, 0xC04);
    ASSERT_EQ(controls.size(), 200u);
    EXPECT_EQ(controls[199] & 0xFFFF, 19u | 9u << 8);
    const auto res = Values(w, 0xC80);
    ASSERT_EQ(res.size(), 200u * 96);
    ULONG last;
    std::memcpy(&last, residual.data() + residual.size() - 4, 4);
    EXPECT_EQ(res.back(), last);
    size_t packets = 0;
    for (const auto& packet : nivra_test::DecodeCommands(static_cast<ULONG*>(ctx_->cmd_buffer) + from, Used() - from).packets)
        for (const auto& x : packet.writes)
            if (x.reg == 0xC04) {
                ++packets;
                break;
            }
    EXPECT_GE(packets, 2u);
}

TEST_F(VideoDecoderTest, BadRecordsRefusedBeforeAnyPacket) {
    const Picture pp(2, 2);
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp.params), 0u);
    const std::vector<UCHAR> residual(2 * 128);
    struct Case {
        const char* what;
        std::vector<Record> records;
        ULONG count;
        ULONG level;
        ULONG result;
    };
    const Case cases[] = {
        {"block past the residual", {{0, 0x1, 0, 32, 0x03, 0}}, 1, 1, kVideoRefused},
        {"location far past it", {{0, 0x1, 0, 0xFFFFFF, 0x20, 0}}, 1, 1, kVideoRefused},
        {"second record bad", {{0, 0x1, 0, 0, 0x20, 0}, {1, 0x1, 0, 60, 0x20, 0}}, 2, 1, kVideoRefused},
        {"more records than the buffer", {{0, 0x1, 0, 0, 0x20, 0}}, 2, 1, kVideoRefused},
        {"host residual at level 2", {{0, 0x401, 0, 0, 0, 0}}, 1, 2, kVideoDecodeNoTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch().level = c.level;
        ASSERT_EQ(Submit(kVideoKindMacroblocks, Macroblocks(c.records), c.count), 0u);
        const ULONG from = Used();
        EXPECT_EQ(Submit(kVideoKindResidual, residual), c.result);
        EXPECT_EQ(Used(), from);
    }
    // A picture whose target slot is empty.
    scratch().level = 1;
    Picture none(2, 2);
    Put16(none.params, 0, 7);
    ASSERT_EQ(Submit(kVideoKindPictureParams, none.params), 0u);
    ASSERT_EQ(Submit(kVideoKindMacroblocks, Macroblocks({{0, 0x1, 0, 0, 0x20, 0}}), 1), 0u);
    const ULONG from = Used();
    EXPECT_EQ(Submit(kVideoKindResidual, residual), kVideoDecodeNoTarget);
    EXPECT_EQ(Used(), from);
}

// Slice-control records of 22 bytes: bits at 4, location at 8.
std::vector<UCHAR> SliceControl(const std::vector<std::pair<ULONG, ULONG>>& slices) {
    std::vector<UCHAR> b(22 * slices.size());
    for (size_t i = 0; i < slices.size(); ++i) {
        Put32(b, 22 * i + 4, slices[i].second * 8);
        Put32(b, 22 * i + 8, slices[i].first);
    }
    return b;
}

TEST_F(VideoDecoderTest, BitstreamFieldPictureMatricesAndSlices) {
    scratch().level = 3;
    Picture pp(4, 2, 1);  // a top field
    pp.params[18] = 1;    // the second field
    pp.params[25] = 0;
    Put16(pp.params, 38, 0x2345);
    Put16(pp.params, 40, 0x0880);
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp.params), 0u);
    std::vector<UCHAR> quant(4 + 4 * 128);
    quant[0] = 1;  // the intra matrix
    for (ULONG i = 0; i < 64; ++i) quant[4 + 2 * i] = static_cast<UCHAR>(16 + i);
    ASSERT_EQ(Submit(kVideoKindInverseQuant, quant), 0u);
    // Two slices with start codes 1 and 2, the second at an odd offset.
    std::vector<UCHAR> stream(64);
    const UCHAR s1[] = {0, 0, 1, 1, 0xA1, 0xA2};
    const UCHAR s2[] = {0, 0, 1, 2, 0xB1};
    std::memcpy(stream.data(), s1, sizeof s1);
    std::memcpy(stream.data() + 9, s2, sizeof s2);
    ASSERT_EQ(Submit(kVideoKindSlices, SliceControl({{0, 6}, {9, 5}})), 0u);
    ULONG from = Used();
    ASSERT_EQ(Submit(kVideoKindBitstream, stream), 0u);
    auto w = Writes(from);

    // The field doubles the macroblock count; the second field selects 0x300000.
    EXPECT_EQ(scratch().mb_count, 16u);
    EXPECT_EQ(Reg(0xD90) & 0x3FFF, 16u);
    EXPECT_EQ(Reg(0xD90) >> 18 & 0xFF, 4u);
    EXPECT_EQ(Reg(0xD90) & 0xC000, 0x8000u);  // PCE 0x800
    EXPECT_EQ(Reg(0xD98), 0x300000u | 0x40000u | 0x1 | 0x2 << 4 | 0x3 << 8 | 0x4 << 12);
    EXPECT_EQ(Reg(0xD94) & 0x1000000, 0x1000000u);  // PCE 0x80
    EXPECT_EQ(Reg(0xC00), 1u << 28 | 2u << 4);
    // The intra matrix in zig-zag order: one select and 16 words.
    EXPECT_EQ(Values(w, 0xD80), (std::vector<ULONG>{0}));
    const auto matrix = Values(w, 0xD84);
    ASSERT_EQ(matrix.size(), 16u);
    EXPECT_EQ(matrix[0] & 0xFFFF, 16u | 17u << 8);   // positions 0 and 1: coefficients 0 and 1
    EXPECT_EQ(matrix[0] >> 16 & 0xFF, 16u + 5);      // position 2 is the zig-zag's sixth
    // Slices: bytes sent (words x 4 + 8), the words realigned, two zero words.
    EXPECT_EQ(Values(w, 0xD9C), (std::vector<ULONG>{16, 16}));
    EXPECT_EQ(Values(w, 0xDA0),
              (std::vector<ULONG>{0x01010000, 0xA2A1, 0, 0, 0x02010000, 0xB1, 0, 0}));
    EXPECT_EQ(Count(w, 0xCA4), 20u);
    EXPECT_EQ(Reg(0xC9C), 0u);  // scrambler off

    // The same matrix again is not rewritten.
    ASSERT_EQ(Submit(kVideoKindInverseQuant, quant), 0u);
    from = Used();
    ASSERT_EQ(Submit(kVideoKindBitstream, stream), 0u);
    w = Writes(from);
    EXPECT_EQ(Count(w, 0xD80), 0u);
    EXPECT_EQ(Count(w, 0xD84), 0u);

    // A slice of more than 0xFFFE bytes: 4, before the slice packet opens.
    std::vector<UCHAR> big(0x10000);
    big[2] = 1;
    big[3] = 1;
    ASSERT_EQ(Submit(kVideoKindSlices, SliceControl({{0, 4}, {0, 0xFFF8}})), 0u);
    from = Used();
    EXPECT_EQ(Submit(kVideoKindBitstream, big), kVideoDecodeNoMemory);
    EXPECT_EQ(Count(Writes(from), 0xD9C), 0u);
    // Just inside: 0xFFF4 bytes are 0xFFFC with the eight.
    ASSERT_EQ(Submit(kVideoKindSlices, SliceControl({{0, 0xFFF4}})), 0u);
    from = Used();
    EXPECT_EQ(Submit(kVideoKindBitstream, big), 0u);
    EXPECT_EQ(Values(Writes(from), 0xD9C), (std::vector<ULONG>{0xFFFC}));
    // A slice past the bitstream buffer is refused.
    ASSERT_EQ(Submit(kVideoKindSlices, SliceControl({{60, 8}})), 0u);
    from = Used();
    EXPECT_EQ(Submit(kVideoKindBitstream, stream), kVideoRefused);
    EXPECT_EQ(Count(Writes(from), 0xD9C), 0u);
}

// `plain` as the application stores it with the scrambler on: each word
// scrambled.
std::vector<UCHAR> Scrambled(const std::vector<UCHAR>& plain, ULONG mode, ULONG key) {
    std::vector<UCHAR> out(plain.size());
    for (size_t i = 0; i + 4 <= plain.size(); i += 4) {
        ULONG word;
        std::memcpy(&word, plain.data() + i, 4);
        word = ScrambleVideoValue(mode, key, word);
        std::memcpy(out.data() + i, &word, 4);
    }
    return out;
}

TEST_F(VideoDecoderTest, ScrambledSlicesAreRealignedAndScrambledAgain) {
    scratch().level = 3;
    scratch().scrambler_on = 1;
    scratch().scrambler_mode = 3;
    scratch().scrambler_word = 0x1234567;
    const Picture pp(2, 2);
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp.params), 0u);
    // Plain bytes 0..15 with a start code at 2, stored scrambled.
    const std::vector<UCHAR> stream = Scrambled({9, 9, 0, 0, 1, 1, 0xC1, 0xC2, 0xC3, 0xC4, 0, 0, 0, 0, 0, 0}, 3, 0x1234567);
    ASSERT_EQ(Submit(kVideoKindSlices, SliceControl({{2, 8}})), 0u);
    const ULONG from = Used();
    ASSERT_EQ(Submit(kVideoKindBitstream, stream), 0u);
    const auto w = Writes(from);
    const auto data = Values(w, 0xDA0);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(UnscrambleVideoValue(3, 0x1234567, data[0]), 0x01010000u);
    EXPECT_EQ(UnscrambleVideoValue(3, 0x1234567, data[1]), 0xC4C3C2C1u);
    EXPECT_EQ(Values(w, 0xC9C).back(), 1u | 3u << 1 | 0x1234567u << 4);
}

std::vector<ULONG> g_rendered;
int32_t Render(LayerContext* ctx, ULONG length, ULONG, ULONG) {
    const auto* words = static_cast<const ULONG*>(ctx->cmd_buffer);
    g_rendered.assign(words, words + length / 4);
    return 0;
}

TEST_F(VideoDecoderTest, RowAWritesItsOwnAddressRegistersAndFlushes) {
    static HostServices services;  // installed by address
    services = *HostGetServices();
    services.Render = Render;
    HostInstallServices(&services);
    g_rendered.clear();
    v_->processor->ops = VideoProcessorRowA();
    const Picture pp(2, 2);
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp.params), 0u);
    scratch().level = 1;
    scratch().mb_across = scratch().mb_down = 2;
    scratch().mb_width = scratch().mb_height = 16;
    ASSERT_EQ(v_->processor->ops->Pitch(ctx_), 0u);
    const ULONG from = Used();
    ASSERT_EQ(v_->processor->ops->Addresses(ctx_), 0u);
    // The flush handed the words to the runtime.
    EXPECT_EQ(Used(), 0u);
    ASSERT_GT(g_rendered.size(), from);
    const auto w = nivra_test::DecodeCommands(g_rendered.data() + from, g_rendered.size() - from).Writes();
    EXPECT_EQ(Values(w, 0xC28), (std::vector<ULONG>{0x100000}));
    EXPECT_EQ(Values(w, 0xC2C), (std::vector<ULONG>{0x100800}));
    EXPECT_EQ(Values(w, 0xC30), (std::vector<ULONG>{0x200000}));
    EXPECT_EQ(Count(w, 0xC44) + Count(w, 0xCD4), 0u);
    v_->processor->ops = VideoProcessorRowB();
}

// ---- the processor's other slots ----

// The blend registers' writes committed since word `from`.
std::vector<nivra_test::RegWrite> BlendWrites(LayerContext* ctx, ULONG from) {
    const auto* words = static_cast<const ULONG*>(ctx->cmd_buffer);
    std::vector<nivra_test::RegWrite> out;
    for (const auto& w : nivra_test::DecodeCommands(words + from, ctx->cmd_buf->wddm->used - from).Writes())
        if (const ULONG reg = w.reg - CmdBufVideoRegisterOffset(); reg >= 0x380 && reg < 0x400) out.push_back({reg, w.value});
    return out;
}

TEST_F(VideoDecoderTest, ParameterQueriesByTable) {
    ULONG words[8];
    struct Case {
        ULONG id;
        const void* input;
        std::vector<ULONG> answer;  // the output's first words
    };
    const Case cases[] = {
        {kVideoParamSubpicture, nullptr, {1}},
        {kVideoParamBlendCaps, nullptr, {1, 1, 0, 0, 0}},  // row B honours blend rectangles
        {kVideoParamProcessorCaps, kVideoBobDevice, {0x32595559, 32, 4, 134}},
        {kVideoParamProcessorCaps, kVideoProgressiveDevice, {0x32595559, 32, 1, 151}},
        {kVideoParamLevel, nullptr, {1}},  // no option allows more than motion compensation
        {kVideoParamAllBits, nullptr, {0xFFFFFFFF}},
        {kVideoParamOne, nullptr, {1}},
        {kVideoParamOptions, nullptr, {1}},  // the processor opens with the video-process devices
        {kVideoParamPair, nullptr, {1, 2}},
        {kVideoParamOutputs, nullptr, {1}},
        {42, nullptr, {0xA5A5A5A5}},  // unknown: the output untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::memset(words, 0xA5, sizeof words);
        VideoParamRecord r{c.id, c.input, words};
        ASSERT_EQ(v_->row->GetParam(ctx_, &r), 0u);
        for (size_t i = 0; i < c.answer.size(); ++i) EXPECT_EQ(words[i], c.answer[i]) << i;
    }
    VideoProcessorList list{};
    VideoParamRecord r{kVideoParamProcessors, nullptr, &list};
    ASSERT_EQ(v_->row->GetParam(ctx_, &r), 0u);
    EXPECT_EQ(std::memcmp(list.guids[0], kVideoProgressiveDevice, 16), 0);
    EXPECT_EQ(std::memcmp(list.guids[1], kVideoBobDevice, 16), 0);
    EXPECT_EQ(list.record_size, 520u);
    r = {kVideoParamProcessorCaps, nullptr, words};
    EXPECT_EQ(v_->row->GetParam(ctx_, &r), kVideoRefused);
    // Parameter 19's open request: a ring of packed 4:2:2 outputs of a size.
    r = {kVideoParamOptions, nullptr, words};
    ASSERT_EQ(v_->row->GetParam(ctx_, &r), 0u);
    EXPECT_NE(words[1], 0u);
    EXPECT_NE(words[2], 0u);
    EXPECT_EQ(words[3], 0x1023u);
}

// Slot 29 sets the mode and word the slice packets then carry.
TEST_F(VideoDecoderTest, ScramblerSetBySlotTwentyNine) {
    ULONG flags = 0x3FF;
    ASSERT_EQ(v_->row->GenerationOp29(ctx_, 0x12345675, reinterpret_cast<ULONG_PTR>(&flags)), 0u);
    EXPECT_EQ(flags, 0x8FFu);
    EXPECT_EQ(scratch().scrambler_on, 1u);
    EXPECT_EQ(scratch().scrambler_mode, 5u);
    EXPECT_EQ(scratch().scrambler_word, 0x1234567u);
    scratch().level = 3;
    const Picture pp(2, 2);
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp.params), 0u);
    const std::vector<UCHAR> plain = {0, 0, 1, 1, 0xC1, 0xC2, 0xC3, 0xC4};
    std::vector<UCHAR> stream = Scrambled(plain, 5, 0x1234567);
    ASSERT_EQ(Submit(kVideoKindSlices, SliceControl({{0, 8}})), 0u);
    ULONG from = Used();
    ASSERT_EQ(Submit(kVideoKindBitstream, stream), 0u);
    auto w = Writes(from);
    EXPECT_EQ(Values(w, 0xC9C).back(), 1u | 5u << 1 | 0x1234567u << 4);
    ASSERT_EQ(Values(w, 0xDA0).size(), 4u);
    EXPECT_EQ(UnscrambleVideoValue(5, 0x1234567, Values(w, 0xDA0)[1]), 0xC4C3C2C1u);
    // Mode 0 turns it off: the bytes go as they are.
    ASSERT_EQ(v_->row->GenerationOp29(ctx_, 0x12345670, 0), 0u);
    EXPECT_EQ(scratch().scrambler_on, 0u);
    stream = plain;
    from = Used();
    ASSERT_EQ(Submit(kVideoKindBitstream, stream), 0u);
    w = Writes(from);
    EXPECT_EQ(Values(w, 0xC9C).back(), 0u);
    EXPECT_EQ(Values(w, 0xDA0)[1], 0xC4C3C2C1u);
}

// Begin frame plants the marker in the target's last row; the status query
// answers still drawing while it is there, at most 1000 times in a row, and
// then reports a timeout, never a completion.
TEST_F(VideoDecoderTest, CompletionMarkerAndStatusQuery) {
    TestSurface t(64 * 48);
    t.s.pitch_bytes = 64;
    t.s.height = 32;  // luma rows; the chroma plane follows
    VideoFrameRequest begin{3, &t.s};
    ASSERT_EQ(VideoBeginFrame(ctx_, &begin), 0u);
    const UCHAR* last = t.memory.data() + 31 * 64;
    EXPECT_EQ(std::memcmp(last, kVideoCompletionMarker, 10), 0);
    EXPECT_EQ(last[10], 0);
    auto query = [&](SurfaceObject* s) {
        ULONG status = 99;
        EXPECT_EQ(v_->row->GenerationOp27(ctx_, reinterpret_cast<ULONG_PTR>(s), reinterpret_cast<ULONG_PTR>(&status)),
                  0u);
        return status;
    };
    for (ULONG i = 0; i < kVideoStatusMostBusy; ++i) ASSERT_EQ(query(&t.s), kVideoStatusDrawing) << i;
    EXPECT_EQ(query(&t.s), kVideoStatusTimedOut);
    EXPECT_EQ(query(&t.s), kVideoStatusDrawing);  // the count starts again
    // A surface that is not among the object's targets is not waited for.
    TestSurface stranger(64 * 48);
    EXPECT_EQ(query(&stranger.s), kVideoStatusDone);
    // The decoder wrote the row: done.
    t.memory[31 * 64 + 3] = 0x80;
    EXPECT_EQ(query(&t.s), kVideoStatusDone);
    // Row A's configuration plants no marker.
    v_->processor->config.caps_c &= ~0x20000u;
    std::memset(t.memory.data(), 0, t.memory.size());
    ASSERT_EQ(VideoBeginFrame(ctx_, &begin), 0u);
    EXPECT_EQ(last[1], 0);
    EXPECT_EQ(query(&t.s), kVideoStatusDone);
}

TEST_F(VideoDecoderTest, SubpictureBlend) {
    TestSurface sub(64 * 16);
    sub.s.pitch_bytes = 0x1234;
    sub.s.video_offset = 0x300008;
    ULONG palette[16];
    for (ULONG i = 0; i < 16; ++i) palette[i] = 0x010203 * i;
    VideoBlendRequest r{2, 1, &sub.s, &target_.s, {0, 0, 8, 8}, {4, 6, 20, 30}, palette};
    ULONG from = Used();
    ASSERT_EQ(v_->row->WholePicture(ctx_, &r), 0u);
    auto w = BlendWrites(ctx_, from);
    std::vector<ULONG> expect_palette;
    for (ULONG i = 0; i < 16; ++i) expect_palette.push_back((0x010203 * i) << 8 | i * 16 | 7);
    EXPECT_EQ(Values(w, 0x3C8), expect_palette);
    EXPECT_EQ(Values(w, 0x3C0), (std::vector<ULONG>{0x1230 | 0x10000}));
    EXPECT_EQ(Values(w, 0x3C4), (std::vector<ULONG>{0x300000}));
    EXPECT_EQ(Values(w, 0x384), (std::vector<ULONG>{4 | 6 << 16}));
    EXPECT_EQ(Values(w, 0x38C), (std::vector<ULONG>{20 | 30 << 16}));
    EXPECT_EQ(Values(w, 0x3D0), (std::vector<ULONG>{1}));
    // Kind 1 of a packed alpha-colour sub-picture: no palette, no rectangle.
    sub.s.format = 0x56555941;
    r.kind = 1;
    from = Used();
    ASSERT_EQ(v_->row->WholePicture(ctx_, &r), 0u);
    w = BlendWrites(ctx_, from);
    EXPECT_EQ(Count(w, 0x3C8) + Count(w, 0x384) + Count(w, 0x3D0), 0u);
    EXPECT_EQ(Values(w, 0x3C0), (std::vector<ULONG>{0x1230 | 0x90000}));
    // Disabled: 0x3C0 alone, blending off.
    r.enable = 0;
    from = Used();
    ASSERT_EQ(v_->row->WholePicture(ctx_, &r), 0u);
    w = BlendWrites(ctx_, from);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].reg, 0x3C0u);
    EXPECT_EQ(w[0].value, 0x80000u | 0x1230u);
    r.kind = 3;
    EXPECT_EQ(v_->row->WholePicture(ctx_, &r), kVideoRefused);
}

TEST_F(VideoDecoderTest, DestroyStopsBlending) {
    TestSurface sub(64);
    VideoBlendRequest r{1, 1, &sub.s, &target_.s, {}, {}, nullptr};
    ASSERT_EQ(v_->row->WholePicture(ctx_, &r), 0u);
    const ULONG from = Used();
    Drop(v_);
    v_ = nullptr;
    const auto w = BlendWrites(ctx_, from);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].reg, 0x3C0u);
    EXPECT_EQ(w[0].value & 0x10000u, 0u);
    v_ = Device();
}

// Level 2: the coefficients of each coded block as run-level pairs, the
// block's last pair marked; a block without its end, or with indexes out
// of order, refused before any packet.
std::vector<UCHAR> Coefficients(const std::vector<std::pair<ULONG, LONG>>& coefs, const std::vector<bool>& last) {
    std::vector<UCHAR> b(4 * coefs.size());
    for (size_t i = 0; i < coefs.size(); ++i) {
        Put16(b, 4 * i, coefs[i].first << 1 | (last[i] ? 1 : 0));
        Put16(b, 4 * i + 2, static_cast<ULONG>(coefs[i].second) & 0xFFFF);
    }
    return b;
}

TEST_F(VideoDecoderTest, LevelTwoRunLevelPairs) {
    scratch().level = 2;
    const Picture pp(2, 2);
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp.params), 0u);
    // Blocks 0 and 5 coded: block 0 {0: 5, 3: -2 (end)}, block 5 {63: 1 (end)}.
    ASSERT_EQ(Submit(kVideoKindMacroblocks, Macroblocks({{0, 0x1, 0, 0, 0x21, 0}}), 1), 0u);
    ULONG from = Used();
    ASSERT_EQ(Submit(kVideoKindResidual, Coefficients({{0, 5}, {3, -2}, {63, 1}}, {false, true, true})), 0u);
    EXPECT_EQ(Values(Writes(from), 0xD00),
              (std::vector<ULONG>{0 << 12 | 5, 2 << 12 | 0xFFE | 0x40000, 63 << 12 | 1 | 0x40000}));
    struct Bad {
        const char* what;
        std::vector<UCHAR> residual;
    };
    const Bad bad[] = {
        {"no end of block", Coefficients({{0, 5}, {3, -2}}, {false, false})},
        {"second block missing", Coefficients({{0, 5}}, {true})},
        {"index not rising", Coefficients({{4, 5}, {4, 1}, {63, 1}}, {false, true, true})},
        {"index past 63", Coefficients({{64, 5}, {63, 1}}, {true, true})},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        from = Used();
        EXPECT_EQ(Submit(kVideoKindResidual, b.residual), kVideoRefused);
        EXPECT_EQ(Used(), from);
    }
}

// Every address word goes with a patch entry: the kernel writes each
// surface's address over it (luma and chroma forms), so the engine never
// reads a video offset the user-mode driver guessed.
TEST_F(VideoDecoderTest, AddressWordsCarryPatchReferences) {
    target_.s.allocation_handle = 0x40000010;
    forward_.s.allocation_handle = 0x40000020;
    const Picture pp(2, 2);
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp.params), 0u);
    ASSERT_EQ(Submit(kVideoKindMacroblocks, Macroblocks({{0, 0x1, 0, 0, 0, 0}}), 1), 0u);
    const ULONG patches = ctx_->cmd_buf->wddm->patches;
    ASSERT_EQ(Submit(kVideoKindResidual, std::vector<UCHAR>(128)), 0u);
    // Target, forward (no backward surface: no entry), the target again.
    ASSERT_EQ(ctx_->cmd_buf->wddm->patches - patches, 6u);
    const auto* entries = static_cast<const CmdPatchListEntry*>(ctx_->patch_list) + patches;
    const auto* alloc = static_cast<const CmdAllocListEntry*>(ctx_->alloc_list);
    const auto* words = static_cast<const ULONG*>(ctx_->cmd_buffer);
    struct Want {
        ULONG reg, handle, offset, form;
    };
    const Want want[6] = {{0xC44, 0x40000010, 0x100000, 10}, {0xC48, 0x40000010, 0x100800, 11},
                          {0xC4C, 0x40000020, 0x200000, 10}, {0xC50, 0x40000020, 0x200800, 11},
                          {0xCD4, 0x40000010, 0x100000, 10}, {0xCD8, 0x40000010, 0x100800, 11}};
    for (ULONG i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const CmdPatchListEntry& e = entries[i];
        EXPECT_EQ(words[e.patch_offset / 4 - 1], want[i].reg);  // the value word of that register's pair
        EXPECT_EQ(words[e.patch_offset / 4], want[i].offset);
        EXPECT_EQ(e.allocation_offset, want[i].offset);
        EXPECT_EQ(e.driver_id & 0xFF, want[i].form);
        EXPECT_EQ(alloc[e.allocation_index].handle, want[i].handle);
    }
}

}  // namespace
