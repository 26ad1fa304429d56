// The generation's video-process blit on the video engine: the packet of
// slot 30 as an exact (register, value) list for both banks, with and
// without a reference picture and a sub-picture, the refusals that come
// before any packet, the finishing pass of slot 31 and the stretch copy of
// slot 37.
#include <algorithm>

#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/core/host_services.h"
#include "layer/video/video_cpu_passes.h"
#include "layer/video/video_engine_blt.h"
#include "layer/video/video_overlay_regs.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "nivra/video_engine_words.h"
#include "tests/layer/video/video_engine_fixture.h"
#include "tools/decoder/command_decoder.h"

namespace {

using namespace video_test;

// Drives the video object's entry points with hand-built surfaces and checks what reaches the
// command stream. The fixture's Render hook appends submitted words to g_rendered, and Writes()
// decodes them into (register, value) pairs relative to the video window. Blits and stretch copies
// are read back directly, while the overlay tests flush the command buffer first. g_rendered and
// the recorded surface blits accumulate, so a test that issues several operations clears them
// before it looks at the next one. Engine state such as the option bits, the kept intermediate and
// the blend palette lives behind the context or the video object, and tests set it before the call
// under test.
constexpr ULONG kYuy2 = 0x1023, kNv12 = 0x80B, kX8R8G8B8 = 0x2031, kR5G6B5 = 0x1018;

class VideoEngineBltTest : public VideoEngineTest {
protected:
    void SetUp() override {
        VideoEngineTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check Device() would run on a half-built fixture.
        if (HasFatalFailure()) return;
        v_ = Device();
    }
    void TearDown() override {
        // The object goes before the base fixture tears down the context it was used with.
        Drop(v_);
        VideoEngineTest::TearDown();
    }
    // Builds one request from the arguments and returns the status of ProcessBlt. The same two
    // rectangles serve each sample as well as the target and fill rectangles. The sample order is
    // source, neighbour, source again, so neighbour has an effect only when references is 2 or
    // more, and references must not exceed the three entries of samples_.
    ULONG Blt(SurfaceObject* source, SurfaceObject* target, VideoRect src, VideoRect dst, ULONG mode = 0x100,
              ULONG flags = 0, ULONG references = 1, SurfaceObject* neighbour = nullptr,
              const VideoBltRecord* records = nullptr, ULONG record_count = 0) {
        samples_[0] = {source, 2, src, dst, 1.0f};
        samples_[1] = {neighbour, 3, src, dst, 1.0f};
        samples_[2] = {source, 3, src, dst, 1.0f};
        // Zeroing the request leaves the reference pointers past the requested count null.
        VideoBltTarget t = {};
        t.target = target;
        t.target_rect = dst;
        t.fill_rect = dst;
        t.mode = mode;
        t.flags = flags;
        t.references = references;
        for (ULONG i = 0; i < references; ++i) t.reference[i] = &samples_[i];
        t.record_count = record_count;
        return v_->row->ProcessBlt(ctx_, &t, records);
    }

    VideoObject* v_ = nullptr;
    VideoBltSample samples_[3] = {};
};

using W = nivra_test::RegWrite;

// Fixes the packet for an enlarging blit with one reference and no sub-picture. Rectangles are
// left, top, right, bottom with the last two exclusive: 8 + 96 = 104 and 4 + 72 = 76.
TEST_F(VideoEngineBltTest, PacketOfBankOne) {
    // YUY2 64x48 (pitch 128) at 0x10000, enlarged to 96x72 at (8, 4) of an
    // X8R8G8B8 target (pitch 512) at 0x40000.
    Surface source(kYuy2, 64, 48, 128, 0x10000), target(kX8R8G8B8, 128, 96, 512, 0x40000);
    ASSERT_EQ(Blt(&source.s, &target.s, {0, 0, 64, 48}, {8, 4, 104, 76}), 0u);
    // Steps: 63 / 95 and 47 / 71 of 2048, rounded up: 1359, 1356.
    const ULONG scaling = (0x800 | 1359) | (0x800 | 1356) << 16;
    // Sizes are stored less one: 48 rows give 47, and 64 pixels of 2 bytes give 127. The
    // destination address works out as 0x40000 + 0x800 + 0x20 = 0x40820. The scaling word holds
    // the horizontal step in its low half and the vertical in its high half, 0xD4F and 0xD4C here.
    const std::vector<W> want = {
        {0x284, 0x13000DED}, {0x288, 0x13171000},
        {0x3CC, 0},                                  // origin (0, 0)
        {0x3D4, 0x10000}, {0x3D8, 0x10000},          // luma, chroma (packed: the same)
        {0x3DC, 0x30000000},                         // YUY2 into 8:8:8:8
        {0x3E0, 47 | 127 << 16},                     // 48 rows of 128 bytes
        {0x3E4, 95 << 16},                           // destination width 96
        {0x3E8, scaling},
        {0x3F4, 512 | 71 << 16},                     // destination pitch, height 72
        {0x3F8, 128},
        {0x3EC, 0x40000 + 4 * 512 + 8 * 4},          // the destination rectangle's first pixel
        {0x3D0, 0x1}, {0x3D0, 0x11},
    };
    // Comparing whole vectors checks the order too, so an extra, missing or swapped write fails.
    EXPECT_EQ(Writes(), want);
    // The target's descriptor block: blitted, frame 1, bank 1.
    EXPECT_EQ(target.s.embedded_block2[0] & 0x300, 0x300u);
    EXPECT_EQ(target.s.embedded_block2[3], 1u);
    EXPECT_EQ(target.s.embedded_block2[4], 0u);
}

// The bank option moves the colour words up by 0x40 (0x284 to 0x2C4) and the other registers up by
// 0x1000 (0x3CC to 0x13CC). The palette and the sub-picture words come between the colour words
// and the surfaces.
TEST_F(VideoEngineBltTest, PacketOfBankTwoWithReferenceAndSubpicture) {
    VideoEngineOf(ctx_)->options |= kVideoEngineBank2;
    Surface source(kNv12, 64, 48, 64, 0x10000), previous(kNv12, 64, 48, 64, 0x20000),
        target(kR5G6B5, 64, 48, 128, 0x40000), sub(kYuy2, 64, 48, 96, 0x60000);
    // Each entry differs, so the list also shows that the palette goes out in index order through
    // one register.
    for (ULONG i = 0; i < 16; ++i) v_->processor->blend.palette[i] = 0x100 * i + 7;
    // The record's rectangles stay zero; the packet takes the pitch 96 and the address 0x60000
    // from its surface.
    VideoBltRecord record = {};
    record.surface = &sub.s;
    // A bob blit of three references (interleaved fields, odd first).
    ASSERT_EQ(Blt(&source.s, &target.s, {2, 2, 64, 48}, {0, 0, 62, 46}, 0x40100 | 0x10, 0, 3, &previous.s, &record, 1),
              0u);
    std::vector<W> want = {{0x2C4, 0x13000DED}, {0x2C8, 0x13171000}};
    for (ULONG i = 0; i < 16; ++i) want.push_back({0x13C8, 0x100 * i + 7});
    // 0x13D4 and 0x13D8 appear twice: first with the previous picture's planes, then with the
    // source's, so the order of these writes matters. Chroma starts after 48 rows of 64 bytes, at
    // 0x10C00 for the source. The 62x46 rectangle is copied at equal size, hence 61 and 45 in the
    // size word and a scaling word of 0.
    const std::vector<W> rest = {
        {0x13C0, 96 | 0x10000}, {0x13C4, 0x60000},
        {0x13F8, 64 | 0x80000000}, {0x13D4, 0x20000}, {0x13D8, 0x20000 + 48 * 64},  // the reference
        {0x13CC, 2u << 16 | 2},                                                      // origin: column 2 (1 byte), row 2
        {0x13D4, 0x10000}, {0x13D8, 0x10000 + 48 * 64},                              // NV12 chroma behind 48 rows
        {0x13DC, 0x10000000 | 0x80000000},                                           // NV12 into 5:6:5
        {0x13E0, 45 | 61 << 16}, {0x13E4, 61u << 16 | 0x11}, {0x13E8, 0},
        {0x13F4, 128 | 45 << 16}, {0x13F8, 64 | 0xC0000000},
        {0x13EC, 0x40000},
        {0x13D0, 0x800000 | 0x170020 | 1}, {0x13D0, 0x800000 | 0x170020 | 0x11},
    };
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(Writes(), want);
    // This word stays 0 in the bank one blit, which has one reference and mode 0x100.
    EXPECT_EQ(target.s.embedded_block2[4], 0x8000000u);
}

// Each case breaks one condition and leaves the rest valid. The limits are exact: a right edge of
// 65 on a surface 64 wide is refused, and so is a bottom edge of 49 on one 48 high.
TEST_F(VideoEngineBltTest, RefusedBeforeAnyPacket) {
    Surface source(kYuy2, 64, 48, 128, 0x10000), target(kX8R8G8B8, 64, 48, 256, 0x40000),
        rgb(kX8R8G8B8, 64, 48, 256, 0);
    const struct {
        const char* name;
        SurfaceObject* source;
        VideoRect src, dst;
    } cases[] = {
        {"one-pixel source", &source.s, {0, 0, 1, 48}, {0, 0, 64, 48}},
        {"empty destination", &source.s, {0, 0, 64, 48}, {10, 10, 10, 20}},
        {"source beyond its surface", &source.s, {0, 0, 65, 48}, {0, 0, 64, 48}},
        {"destination beyond its surface", &source.s, {0, 0, 64, 48}, {0, 0, 64, 49}},
        {"an RGB source", &rgb.s, {0, 0, 64, 48}, {0, 0, 64, 48}},
    };
    // The target and g_rendered are shared by the cases without a reset, so both must still be
    // untouched after each refusal. The descriptor word staying 0 shows that a refused blit does
    // not mark the target as blitted.
    for (const auto& c : cases) {
        EXPECT_EQ(Blt(c.source, &target.s, c.src, c.dst), kVideoRefused) << c.name;
        EXPECT_TRUE(g_rendered.empty()) << c.name;
        EXPECT_EQ(target.s.embedded_block2[0], 0u) << c.name;
    }
}

// Covers three outcomes of the finishing pass: status 2 for values out of range, a CPU copy for a
// YUY2 target, and an engine packet for an RGB target.
TEST_F(VideoEngineBltTest, FinishingPass) {
    Surface temporary(kYuy2, 4, 2, 8, 0x10000), target(kYuy2, 4, 2, 8, 0x20000), rgb(kX8R8G8B8, 4, 2, 16, 0x30000);
    // Even bytes are luma 116 and odd bytes chroma 148, which is 20 above the chroma centre of
    // 128.
    for (ULONG i = 0; i < 16; ++i) temporary.memory[i] = static_cast<UCHAR>(i % 2 ? 148 : 116);
    // Out of range: 2, nothing touched.
    for (VideoProcAmp bad : {VideoProcAmp{101, 1, 0, 1}, VideoProcAmp{0, 1, 181, 1}}) {
        const VideoFinishRequest q{&temporary.s, &target.s, {0, 0, 4, 2}, {0, 0, 4, 2}, bad};
        EXPECT_EQ(v_->row->FinishProcessBlt(ctx_, &q), 2u);
        EXPECT_EQ(target.memory, std::vector<UCHAR>(target.memory.size(), 0));
        EXPECT_TRUE(g_rendered.empty());
    }
    // YUY2 into YUY2: copied and adjusted on the CPU, (116 - 16) x 2 + 16 = 216,
    // the chroma (20) x 2 x 1 + 128 = 168.
    const VideoFinishRequest yuv{&temporary.s, &target.s, {0, 0, 4, 2}, {0, 0, 4, 2}, {0, 2, 0, 1}};
    ASSERT_EQ(v_->row->FinishProcessBlt(ctx_, &yuv), 0u);
    EXPECT_EQ(std::vector<UCHAR>(target.memory.begin(), target.memory.begin() + 4), (std::vector<UCHAR>{216, 168, 216, 168}));
    EXPECT_TRUE(g_rendered.empty());
    // An RGB target: an engine copy with the adjusted colour words, kept in
    // the target's descriptor block.
    const VideoProcAmp amp{20, 1.5f, 30, 2};
    const VideoFinishRequest q{&temporary.s, &rgb.s, {0, 0, 4, 2}, {0, 0, 4, 2}, amp};
    ASSERT_EQ(v_->row->FinishProcessBlt(ctx_, &q), 0u);
    ULONG words[2];
    // The expected words come from the library's own function, so this checks that they reach the
    // registers and the descriptor; their arithmetic is tested in the math tests.
    VideoColourAdjustWords(amp, words);
    const auto w = Writes();
    // A fatal check, because w[0] and w[1] are read right after it.
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0], (W{0x284, words[0]}));
    EXPECT_EQ(w[1], (W{0x288, words[1]}));
    // Guards the comparison above: were these values to give the neutral word, an ignored
    // adjustment would look the same.
    EXPECT_NE(words[0], 0x13000DEDu);
    // The 0x300 bits are those a plain blit sets too; 0x2000 comes with the adjusted colour words.
    EXPECT_EQ(rgb.s.embedded_block2[0] & 0x2300, 0x2300u);
    EXPECT_EQ(rgb.s.embedded_block2[5], words[0]);
    EXPECT_EQ(rgb.s.embedded_block2[6], words[1]);
}

// Halves both axes. When reducing, the step is D / S of 2048, so 32 / 64 gives 0x400, combined
// with 0x1800 in each half of the scaling word.
TEST_F(VideoEngineBltTest, StretchCopy) {
    Surface source(kNv12, 64, 48, 64, 0x10000), target(kYuy2, 32, 24, 64, 0x40000);
    const VideoScaleRequest q{&source.s, &target.s, {0, 0, 64, 48}, {0, 0, 32, 24}};
    ASSERT_EQ(v_->row->StretchBlt(ctx_, &q), 0u);
    const auto w = Writes();
    // Returns the first write to a register, unlike the fixture's Last(), and all ones when there
    // is none.
    auto value = [&](ULONG reg) {
        for (const auto& x : w)
            if (x.reg == reg) return x.value;
        return 0xFFFFFFFFu;
    };
    EXPECT_EQ(value(0x3DC), 0x80000000u);  // NV12 into YUY2
    EXPECT_EQ(value(0x3E8), (0x1800u | 0x400) | (0x1800u | 0x400) << 16);
    EXPECT_EQ(w.back(), (W{0x3D0, 0x11}));
    const VideoScaleRequest bad{&source.s, &target.s, {0, 0, 64, 48}, {0, 0, 1, 24}};
    // Without this the packet of the successful copy would still be there and hide whether the
    // refusal sent anything.
    g_rendered.clear();
    EXPECT_EQ(v_->row->StretchBlt(ctx_, &bad), kVideoRefused);
    EXPECT_TRUE(g_rendered.empty());
}

// The engine converts at 1:1 and the surface blit that follows does both the cropping and the
// scaling, here 32x32 to 64x64.
TEST_F(VideoEngineBltTest, SourceAtAnOffsetGoesThroughTheIntermediate) {
    // An engine that cannot start at an offset: the whole source into an
    // intermediate of the target's format, then the surface blit takes the
    // rectangles from there.
    ctx_->flags |= kVideoCtxWholeSource;
    Surface source(kYuy2, 64, 48, 128, 0x10000), target(kX8R8G8B8, 128, 96, 512, 0x40000);
    layer_stubs::Blts().clear();
    ASSERT_EQ(Blt(&source.s, &target.s, {8, 4, 40, 36}, {16, 8, 80, 72}), 0u);
    SurfaceObject* intermediate = VideoEngineOf(ctx_)->intermediate;
    ASSERT_NE(intermediate, nullptr);
    EXPECT_EQ(intermediate->width, 64u);
    EXPECT_EQ(intermediate->height, 48u);
    EXPECT_EQ(intermediate->format, kX8R8G8B8);
    EXPECT_EQ(Last(0x3CC), 0u);                 // origin (0, 0)
    EXPECT_EQ(Last(0x3E0), 47u | 127u << 16);    // the whole source
    EXPECT_EQ(Last(0x3E8), 0u);                 // 1:1
    // The engine writes to the intermediate, not to the target.
    EXPECT_EQ(Last(0x3EC), intermediate->video_offset);
    ASSERT_EQ(layer_stubs::Blts().size(), 1u);
    const SurfBltDesc& b = layer_stubs::Blts()[0];
    EXPECT_EQ(b.flags, kVideoBltIntermediate);
    EXPECT_EQ(b.source, intermediate);
    EXPECT_EQ(b.destination, &target.s);
    const LONG from[4] = {8, 4, 40, 36}, to[4] = {16, 8, 80, 72};
    EXPECT_TRUE(std::equal(from, from + 4, b.source_rect));
    EXPECT_TRUE(std::equal(to, to + 4, b.destination_rect));
    // Kept for the next blit of that size; remade for another.
    const int creates = layer_stubs::Count("SurfCreate 64x48 format 8241");
    ASSERT_EQ(Blt(&source.s, &target.s, {8, 4, 40, 36}, {16, 8, 80, 72}), 0u);
    EXPECT_EQ(layer_stubs::Count("SurfCreate 64x48 format 8241"), creates);
    Surface smaller(kYuy2, 32, 24, 64, 0x20000);
    const size_t live = layer_stubs::LiveSurfaces();
    ASSERT_EQ(Blt(&smaller.s, &target.s, {2, 2, 32, 24}, {0, 0, 30, 22}), 0u);
    EXPECT_EQ(VideoEngineOf(ctx_)->intermediate->width, 32u);
    // The same number of live surfaces after the remake means the old intermediate was freed when
    // the new one replaced it.
    EXPECT_EQ(layer_stubs::LiveSurfaces(), live);
}

// The detour needs three things together: the context flag set, the start-at-offset option clear
// and a source rectangle that does not begin at (0, 0). The last case shows that a rectangle
// smaller than the surface is not enough.
TEST_F(VideoEngineBltTest, IntermediateOnlyWhereTheEngineNeedsIt) {
    Surface source(kYuy2, 64, 48, 128, 0x10000), target(kX8R8G8B8, 128, 96, 512, 0x40000);
    struct Case {
        const char* name;
        ULONG ctx_flag, options;
        VideoRect source;
        bool intermediate;
    };
    const Case cases[] = {
        {"offset", kVideoCtxWholeSource, 0, {8, 4, 40, 36}, true},
        {"engine starts at offsets", kVideoCtxWholeSource, kVideoEngineFromOffset, {8, 4, 40, 36}, false},
        {"context flag clear", 0, 0, {8, 4, 40, 36}, false},
        {"source at (0, 0)", kVideoCtxWholeSource, 0, {0, 0, 40, 36}, false},
    };
    for (const Case& c : cases) {
        layer_stubs::Blts().clear();
        // Other context flags are kept, while the engine options are replaced outright, so no case
        // inherits an option from the one before.
        ctx_->flags = (ctx_->flags & ~kVideoCtxWholeSource) | c.ctx_flag;
        VideoEngineOf(ctx_)->options = c.options;
        ASSERT_EQ(Blt(&source.s, &target.s, c.source, {0, 0, 64, 64}), 0u) << c.name;
        EXPECT_EQ(layer_stubs::Blts().size(), c.intermediate ? 1u : 0u) << c.name;
    }
    // An intermediate that cannot be placed fails the blit with 4.
    VideoEngineRelease(ctx_, v_);
    ctx_->flags |= kVideoCtxWholeSource;
    plat::FaultArm("stub.SurfPlace", 1);
    const size_t live = layer_stubs::LiveSurfaces();
    EXPECT_EQ(Blt(&source.s, &target.s, {8, 4, 40, 36}, {0, 0, 64, 64}), 4u);
    // The surface that was created but could not be placed must not be left behind.
    EXPECT_EQ(layer_stubs::LiveSurfaces(), live);
    plat::FaultResetAll();
}

// The descriptor flag on the source is enough to send the blend state; no record is passed.
TEST_F(VideoEngineBltTest, SourceBlockFlagGivesTheSubpictureWords) {
    Surface source(kYuy2, 64, 48, 128, 0x10000), target(kX8R8G8B8, 64, 48, 256, 0x40000);
    VideoBlendState& blend = v_->processor->blend;
    // The colour sits in the upper 24 bits and the low byte is i * 16 | 7, so entry 1 is
    // 0x01010117.
    for (ULONG i = 0; i < 16; ++i) blend.palette[i] = 0x10101 * i << 8 | i * 16 | 7;
    blend.control = 0x120 | kVideoBlendOn;
    blend.address = 0x70008;
    source.s.embedded_block2[0] = kVideoDescSubpicture;
    ASSERT_EQ(Blt(&source.s, &target.s, {0, 0, 64, 48}, {0, 0, 64, 48}), 0u);
    std::vector<ULONG> palette;
    for (const auto& w : Writes())
        if (w.reg == 0x3C8) palette.push_back(w.value);
    EXPECT_EQ(palette, std::vector<ULONG>(blend.palette, blend.palette + 16));
    EXPECT_EQ(Last(0x3C0), 0x120u | 0x10000);
    // The address goes out with its low bits dropped: 0x70008 becomes 0x70000.
    EXPECT_EQ(Last(0x3C4), 0x70000u);
    // Without the flag nothing of it; with the rule an invalid pitch word.
    source.s.embedded_block2[0] = 0;
    g_rendered.clear();
    ASSERT_EQ(Blt(&source.s, &target.s, {0, 0, 64, 48}, {0, 0, 64, 48}), 0u);
    // 0xDEAD is what Last() returns for a register that was not written.
    EXPECT_EQ(Last(0x3C0), 0xDEADu);
    VideoEngineOf(ctx_)->options |= kVideoEngineCoefficientRule;
    g_rendered.clear();
    ASSERT_EQ(Blt(&source.s, &target.s, {0, 0, 64, 48}, {0, 0, 64, 48}), 0u);
    // With the coefficient rule the control word is sent without 0x10000, and the address register
    // still gets no write.
    EXPECT_EQ(Last(0x3C0), 0x120u);
    EXPECT_EQ(Last(0x3C4), 0xDEADu);
}

// The first record is drawn by a surface blit. The second asks for 9 rows of an 8-row sub-picture
// and is skipped without failing the call.
TEST_F(VideoEngineBltTest, SubpicturePassDrawsEachRecordOpaque) {
    constexpr ULONG kAi44 = 0x80E;
    Surface source(kYuy2, 64, 48, 128, 0x10000), previous(kYuy2, 64, 48, 128, 0x20000),
        target(kX8R8G8B8, 64, 48, 256, 0x40000), sub(kAi44, 16, 8, 16, 0x60000);
    for (ULONG i = 0; i < 16; ++i) v_->processor->blend.palette[i] = (0x111111 * i) << 8 | i * 16 | 7;
    VideoBltRecord records[2] = {};
    records[0].surface = &sub.s;
    records[0].source = {0, 0, 16, 8};
    records[0].dest = {4, 4, 20, 12};
    records[1].surface = &sub.s;
    records[1].source = {0, 0, 16, 9};  // beyond the sub-picture: not drawn
    records[1].dest = {4, 4, 20, 13};
    VideoEngineOf(ctx_)->options |= kVideoEngineSubpicture;
    layer_stubs::Blts().clear();
    // Only a blit with reference samples runs the pass.
    ASSERT_EQ(Blt(&source.s, &target.s, {0, 0, 64, 48}, {0, 0, 64, 48}, 0x100, 0, 1, nullptr, records, 2), 0u);
    EXPECT_TRUE(layer_stubs::Blts().empty());
    ASSERT_EQ(Blt(&source.s, &target.s, {0, 0, 64, 48}, {0, 0, 64, 48}, 0x40100, 0, 3, &previous.s, records, 2), 0u);
    ASSERT_EQ(layer_stubs::Blts().size(), 1u);
    const SurfBltDesc& b = layer_stubs::Blts()[0];
    EXPECT_EQ(b.flags, kVideoBltSubpicture);
    EXPECT_EQ(b.source, &sub.s);
    EXPECT_EQ(b.destination, &target.s);
    const LONG to[4] = {4, 4, 20, 12};
    EXPECT_TRUE(std::equal(to, to + 4, b.destination_rect));
    EXPECT_EQ(layer_stubs::Count("SetPaletteEntries 0 16"), 1);
    // The processor's colours made opaque; the sub-picture keeps no palette.
    const auto* palette = static_cast<const SurfacePalette*>(VideoEngineOf(ctx_)->palette);
    ASSERT_NE(palette, nullptr);
    // The colour moves down 8 bits and the top byte becomes 0xFF: entry 2 goes from 0x22222227 to
    // 0xFF222222.
    for (ULONG i = 0; i < 16; ++i) EXPECT_EQ(palette->entry[i], 0x111111 * i | 0xFF000000) << i;
    EXPECT_EQ(sub.s.palette, nullptr);
}

}  // namespace

namespace {

using W = nivra_test::RegWrite;

class VideoOverlayRegsTest : public VideoEngineBltTest {
protected:
    // Sends what the overlay calls left in the command buffer, then decodes it. The check is
    // non-fatal because a fatal one cannot be used in a function that returns a value.
    std::vector<W> Flushed() {
        EXPECT_EQ(CmdBufFlushAndReset(ctx_), 0u);
        return Writes();
    }
};

// The last field of the request selects the register pair: 0 writes 0x284 and 0x288, 1 writes
// 0x2C4 and 0x2C8.
TEST_F(VideoOverlayRegsTest, ColourControlsIntoEitherEngine) {
    VideoColourControlRequest q{0, kVideoColourNeutral, 0};
    ASSERT_EQ(v_->row->Overlay17(ctx_, &q), 0u);
    EXPECT_EQ(Flushed(), (std::vector<W>{{0x284, 0x13000DED}, {0x288, 0x13171000}}));
    g_rendered.clear();
    q = {0, {1110, 12000, 30, 8000}, 1};
    ASSERT_EQ(v_->row->Overlay17(ctx_, &q), 0u);
    ULONG words[2];
    VideoColourControlWords(q.controls, words);
    EXPECT_EQ(Flushed(), (std::vector<W>{{0x2C4, words[0]}, {0x2C8, words[1]}}));
}

// A destination key goes to 0x220 and 0x264, or to 0x280 alone when the fourth field is 1. A
// source key is a range, low in 0x228 and high in 0x22C. The high word also carries 0x80000000
// when the fourth field is 1, and 0x40000000 when the fifth asks for ten-bit components.
TEST_F(VideoOverlayRegsTest, ColourKeysByKind) {
    const struct {
        VideoColourKeyRequest q;
        std::vector<W> writes;
    } cases[] = {
        {{kVideoKeyIsDest | kVideoKey565, 0xF800, 0, 0, 0}, {{0x220, 0x00FF00}, {0x264, 0x00FF00}}},
        {{kVideoKeyIsDest | kVideoKey565, 0xFFFF, 0, 1, 0}, {{0x280, 0xFFFFFF}}},
        {{kVideoKeyIsSource | kVideoKey555, 0x7FFF, 0x7FFF, 0, 0}, {{0x228, 0xFFFFFF}, {0x22C, 0xFFFFFF}}},
        {{kVideoKeyIsSource | kVideoKey32, 0x00123456, 0x00FFFFFF, 1, 0}, {{0x228, 0x341256}, {0x22C, 0x80FFFFFF}}},
        {{kVideoKeyIsSource | kVideoKey32, 0x00FF0000, 0x00FF0000, 0, 1}, {{0x228, 0x3FF << 10}, {0x22C, 0x40000000 | 0x3FF << 10}}},
    };
    for (const auto& c : cases) {
        g_rendered.clear();
        VideoColourKeyRequest q = c.q;
        ASSERT_EQ(v_->row->Overlay12(ctx_, &q), 0u);
        EXPECT_EQ(Flushed(), c.writes) << std::hex << c.q.flags << " " << c.q.key_low;
    }
}

}  // namespace
