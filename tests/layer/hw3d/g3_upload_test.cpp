// The generation-3 register image and its upload: the template per chip
// group, the whole image as packets, the marked blocks, the raw packet and
// a missing command space.
#include "tests/layer/hw3d/g3_fixture.h"

namespace {

using hw3dtest::G3Packet;
using hw3dtest::G3Test;

// Both ends are included, so Range(0x13, 0x17) is five registers.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> v;
    for (uint32_t r = first; r <= last; ++r) v.push_back(r);
    return v;
}
// Order is kept because packets are compared register by register. The list holds copies of its
// parts, so regs = Join({regs, ...}) may assign to one of its own inputs.
std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST_F(G3Test, TheWholeImageGoesOutAsTheGoldenPacketsOfEachChipGroup) {
    struct Case {
        uint16_t device;
        std::vector<uint32_t> setup;      // words 374-377
        std::vector<uint32_t> depth_set;  // registers of the depth words
        bool depth_form;                  // the 0x42 form of word 34
        uint32_t word39;
        uint32_t word419;
    };
    // K100, K200 and K300 share these set-up words; K400 has its own.
    const std::vector<uint32_t> first_group = {0, 0x0193000B, 0x02ED1316, 0x03071000};
    const Case cases[] = {
        {nivra::kDevKetrinK100, first_group, Range(0x13, 0x17), true, 0x50000010, 0},
        {nivra::kDevKetrinK200, first_group, {0x13, 0x14, 0x15, 0x16, 0x17, 0x18}, false, 0x50000000, 0x2000},
        {nivra::kDevKetrinK300, first_group, {0x13, 0x14, 0x15, 0x16, 0x17, 0x18}, false, 0x50000000, 0x2000},
        {nivra::kDevKetrinK400, {0, 0x0113000D, 0x02000306, 0x03010800}, Range(0x13, 0x17), false, 0x50000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        OpenG3(c.device);
        EXPECT_EQ(img3_[2], 0x000104A0u);
        EXPECT_EQ(img3_[39], c.word39);
        EXPECT_EQ(img3_[419], c.word419);
        EXPECT_EQ(img3_[55], 0x72000F7Au);
        EXPECT_EQ(img3_[58], 0x7AFFFFFFu);
        EXPECT_EQ(img3_[59], 0x7B8000FFu);
        EXPECT_EQ(img3_[13], 0x13000000u);
        EXPECT_EQ(img3_[16], 0x19000000u);
        EXPECT_EQ(img3_[G3StageWord(2, 50)], 0x94000000u);
        Written();
        // A second argument of 1 sends the whole image whatever is marked: the set-up words, the
        // general registers, then stages 0 and 1.
        ASSERT_EQ(Gen3UploadContextState(ctx_, 1), kLayerOk);
        const std::vector<G3Packet> p = Packets();
        ExpectEven(p);
        ASSERT_EQ(p.size(), 4u);
        EXPECT_EQ(p[0].target, kG3TargetSetup);
        EXPECT_EQ(p[0].words, c.setup);
        EXPECT_EQ(p[1].target, kG3TargetGeneral);
        // The registers are listed in the order they go out. Word 2 leads and goes out twice,
        // first under register 0xFE and then under 0x00.
        std::vector<uint32_t> regs = Join({{0xFE, 0x00, 0x10, 0x11, 0x12}, c.depth_set, {0x18, 0x19, 0x23, 0x24, 0x28},
                                           Range(0x33, 0x3E), {0x40, 0x41}});
        if (c.depth_form) regs.push_back(0x42);
        regs = Join({regs, {0x42, 0x43, 0x44}, Range(0x50, 0x58), Range(0x70, 0x72), Range(0x78, 0x7D)});
        // A packet holds an even count of words, so an odd list repeats its last register. K100
        // has 51 registers, its extra 0x42 included, and is padded to 52; K400 has 50 and needs no
        // padding.
        if (regs.size() % 2) regs.push_back(regs.back());
        EXPECT_EQ(p[1].Registers(), regs);
        EXPECT_EQ(p[1].words[0], 0xFE0104A0u);
        // The second 0x94 at the end is the same padding, taking 51 registers to 52.
        const std::vector<uint32_t> stage_regs = Join({Range(0x01, 0x09), Range(0x20, 0x23), Range(0x2B, 0x34),
                                                      {0x4B, 0x4C, 0x51, 0x52}, Range(0x77, 0x83), Range(0x85, 0x8A),
                                                      Range(0x90, 0x94), {0x94}});
        for (ULONG k = 0; k < 2; ++k) {
            EXPECT_EQ(p[2 + k].target, G3TargetStage(k));
            EXPECT_EQ(p[2 + k].Registers(), stage_regs);
        }
        // Each case opens a context of its own, so this one and its command range have to go
        // before the next OpenG3.
        CtxDestroy(&ctx_);
        plat::UserRangeRemove(command_.data());
    }
}

TEST_F(G3Test, TheRenderTargetSwitchAddsTheOtherStagesAndTheirFinalPacket) {
    OpenG3();
    // The switch adds one packet for each of stages 2 to 5 and a final one to the usual four,
    // which makes nine.
    g3_->rt_switch[1] = 1;
    Written();
    ASSERT_EQ(Gen3UploadContextState(ctx_, 1), kLayerOk);
    const std::vector<G3Packet> p = Packets();
    ExpectEven(p);
    ASSERT_EQ(p.size(), 9u);
    for (ULONG k = 2; k < 6; ++k) {
        EXPECT_EQ(p[2 + k].target, G3TargetStage(k));
        EXPECT_EQ(p[2 + k].words.size(), 28u);  // the texture sub-block, padded
    }
    // The final packet: words 142-150 and 159 to the stage-0 set, not the
    // general registers.
    EXPECT_EQ(p[8].target, 0x00020000u);
    std::vector<uint32_t> words;
    for (uint32_t w = 142; w <= 150; ++w) words.push_back(img3_[w]);
    words.push_back(img3_[159]);
    EXPECT_EQ(p[8].words, words);
}

TEST_F(G3Test, MarkedBlocksGoOutOnceInMaskOrderAndAnEmptyListWritesNothing) {
    OpenG3();
    Written();
    // Nothing marked: nothing written, the count stays 0.
    EXPECT_EQ(Gen3UploadContextState(ctx_, 0), kLayerOk);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(g3_->block_count, 0u);

    // Blocks 16 and 39 both stand for words 58 and 59; marked twice each,
    // listed once; the general packet follows the mask, not the marks.
    for (ULONG b : {39u, 16u, 39u, 12u, 0u, 16u}) G3MarkBlock(hw_, b);
    EXPECT_EQ(Listed(), (std::vector<ULONG>{39, 16, 12, 0}));
    ASSERT_EQ(Gen3UploadContextState(ctx_, 0), kLayerOk);
    std::vector<G3Packet> p = Packets();
    ExpectEven(p);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].target, kG3TargetGeneral);
    // Block 0 was marked after 39, 16 and 12, yet its word 2 leads, under both of its register
    // numbers. Words 58 and 59 appear once for blocks 16 and 39 together.
    EXPECT_EQ(p[0].words, (std::vector<uint32_t>{0xFE0104A0u, img3_[2], img3_[40], img3_[41], img3_[58], img3_[59]}));
    // The set-up packet follows the general one here, the reverse of a whole upload, and its
    // single word is doubled to keep the count even.
    EXPECT_EQ(p[1].target, kG3TargetSetup);
    EXPECT_EQ(p[1].words, (std::vector<uint32_t>{img3_[374], img3_[374]}));
    EXPECT_EQ(g3_->block_count, 0u);
    EXPECT_FALSE(G3BlockMarked(hw_, 16));
    // The upload before this emptied the list and cleared the marks, so a second one has nothing
    // to send.
    EXPECT_EQ(Gen3UploadContextState(ctx_, 0), kLayerOk);
    EXPECT_TRUE(Written().empty());

    // Block 13 stands for nothing; the chip set-up and sample-pattern blocks
    // are packets of their own.
    G3MarkBlock(hw_, 13);
    EXPECT_EQ(Gen3UploadContextState(ctx_, 0), kLayerOk);
    EXPECT_TRUE(Written().empty());
    G3MarkBlock(hw_, 40);
    G3MarkBlock(hw_, 41);
    ASSERT_EQ(Gen3UploadContextState(ctx_, 0), kLayerOk);
    p = Packets();
    ExpectEven(p);
    ASSERT_EQ(p.size(), 3u);
    // Three set-up words are padded to four and word 60 is doubled; the pattern packet has a
    // header and target of its own.
    EXPECT_EQ(p[0].words, (std::vector<uint32_t>{img3_[375], img3_[376], img3_[377], img3_[377]}));
    EXPECT_EQ(p[1].words, (std::vector<uint32_t>{img3_[60], img3_[60]}));
    EXPECT_EQ(p[2].header, nivra_test::kG3PatternHeaderWord);
    EXPECT_EQ(p[2].target, kG3PatternTarget);
    EXPECT_EQ(p[2].words.size(), 32u);
}

TEST_F(G3Test, StagePacketsCarryTheirSubBlocksAndTheLevelsOfTheTexture) {
    OpenG3();
    Written();
    // Set by hand with no texture bound: the upload takes the level count from this field.
    g3_->stage_levels[0] = 7;
    G3MarkBlock(hw_, G3StageBlock(0, kG3SubTexture));
    G3MarkBlock(hw_, G3StageBlock(0, kG3SubBump));
    G3MarkBlock(hw_, G3StageBlock(1, kG3SubWrap));
    ASSERT_EQ(Gen3UploadContextState(ctx_, 0), kLayerOk);
    const std::vector<G3Packet> p = Packets();
    ExpectEven(p);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].target, G3TargetStage(0));
    // The bump words, then per level its address and size, the level words
    // (one more past 3 and 6 levels) and the two further size words.
    std::vector<uint32_t> regs = {0x90, 0x91, 0x92, 0x93};
    for (uint32_t l = 0; l < 7; ++l) {
        regs.push_back(0x01 + l);
        regs.push_back(0x2B + l);
    }
    // Seven levels need three level words, 0x20 to 0x22. With four bump registers, seven address
    // and size pairs, and 0x4B and 0x4C, that is 4 + 14 + 5 = 23, padded to 24. The bump registers
    // lead although their block was marked second.
    regs = Join({regs, {0x20, 0x21, 0x22, 0x4B, 0x4C}});
    if (regs.size() % 2) regs.push_back(regs.back());
    EXPECT_EQ(p[0].Registers(), regs);
    EXPECT_EQ(p[1].target, G3TargetStage(1));
    EXPECT_EQ(p[1].Registers(), (std::vector<uint32_t>{0x79, 0x79}));
}

TEST_F(G3Test, NoCommandSpaceWritesNothingAndKeepsTheBlocksMarked) {
    OpenG3();
    Written();
    G3MarkBlock(hw_, 4);
    void* buffer = ctx_->cmd_buffer;
    ctx_->cmd_buffer = nullptr;  // the runtime gives no space
    ctx_->cmd_buffer_size = 0;
    // The result is 5 for the marked blocks, the whole image and a raw packet alike. None of these
    // calls may drop the mark, or the change to block 4 would be lost once space is back.
    EXPECT_EQ(Gen3UploadContextState(ctx_, 0), 5u);
    EXPECT_EQ(Gen3UploadContextState(ctx_, 1), 5u);
    const ULONG raw[1] = {0x10000001};
    EXPECT_EQ(Gen3WriteRawPacket(hw_, 1, raw, kG3TargetGeneral), 5u);
    EXPECT_EQ(Listed(), (std::vector<ULONG>{4}));
    ctx_->cmd_buffer = buffer;
    // The size is in bytes, while command_ holds 32-bit words.
    ctx_->cmd_buffer_size = static_cast<ULONG>(command_.size() * 4);
    EXPECT_EQ(Gen3UploadContextState(ctx_, 0), kLayerOk);
    const std::vector<G3Packet> p = Packets();
    ASSERT_EQ(p.size(), 1u);
    // Block 4 stands for word 8 alone, so the word is doubled. It goes out now without being
    // marked again.
    EXPECT_EQ(p[0].words, (std::vector<uint32_t>{img3_[8], img3_[8]}));
    EXPECT_EQ(g3_->block_count, 0u);
}

TEST_F(G3Test, ARawPacketIsPaddedToAnEvenCount) {
    OpenG3();
    Written();
    const ULONG words[3] = {0x10000001, 0x11000002, 0x12000003};
    // One word goes out as two, two stay two and three become four. A word carries its register
    // number in its top byte, so the repeat writes the same value to the same register.
    for (ULONG n : {1u, 2u, 3u}) {
        ASSERT_EQ(Gen3WriteRawPacket(hw_, n, words, kG3TargetGeneral), kLayerOk);
        const std::vector<G3Packet> p = Packets();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].total() % 2, 0u);
        std::vector<uint32_t> want(words, words + n);
        if (n % 2 == 1) want.push_back(words[n - 1]);
        EXPECT_EQ(p[0].words, want);
    }
}

TEST_F(G3Test, TextureFormatCodesByTable) {
    // The second argument shows only in the code of 4125, as the 5 in 0x10005. The result is -1
    // for a format without a code, 0 among them.
    const std::pair<ULONG, LONG> cases[] = {
        {4119, 0}, {4122, 0}, {4120, 0x10000}, {4121, 0x30000}, {4123, 0x20000}, {4125, 0x10005},
        {8240, 0x90000}, {8243, 0x90000}, {8255, 0x90000}, {8241, 0x80000}, {4124, -1}, {0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(Gen3TextureFormatCode(c.first, 5), c.second) << c.first;
}

}  // namespace
