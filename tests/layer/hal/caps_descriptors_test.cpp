// Capability descriptors: tables, fillers per generation and context kind,
// and the register-image and packet helpers.
#include <gtest/gtest.h>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/caps_descriptors.h"
#include "nivra/chip_ids.h"
#include "tools/layer_host/fake_host.h"

namespace {

// Checks the capability tables and the code that fills descriptors from them, then the helpers
// that build register images and command packets. Tests that need an adapter initialise it, fill
// or set up its descriptor and release it again; the helper tests work on plain local words. The
// fixture resets the fake host before each test.
class Caps : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

TEST_F(Caps, ConstantTables) {
    // Generation 5 is held to the generation-4 column, as the two agree at these words; generation
    // 3 has its own.
    struct Case { ULONG word, gen4, gen3; } limits[] = {
        {0, 172, 172}, {1, 0x821042, 0}, {3, 256, 0}, {7, 32, 32}, {15, 256, 32}, {16, 32, 32}, {40, 32, 32}, {2, 0, 0},
    };
    for (const Case& c : limits) {
        EXPECT_EQ(kCapsTablesGen4.limits[c.word], c.gen4) << c.word;
        EXPECT_EQ(kCapsTablesGen5.limits[c.word], c.gen4) << c.word;
        EXPECT_EQ(kCapsTablesGen3.limits[c.word], c.gen3) << c.word;
    }
    Case counts[] = {{0, 0, 0}, {3, 3, 0}, {4, 256, 1}, {11, 32, 1}, {12, 0, 1}, {22, 8, 1}, {28, 8, 1}, {38, 0, 1}};
    for (const Case& c : counts) {
        EXPECT_EQ(kCapsTablesGen4.counts[c.word], c.gen4) << c.word;
        EXPECT_EQ(kCapsTablesGen3.counts[c.word], c.gen3) << c.word;
    }
    EXPECT_EQ(kCapsTablesGen3.limit_word, 512u);
    EXPECT_EQ(kCapsTablesGen4.limit_word, 512u);
}

TEST_F(Caps, FillersPerGenerationAndContextKind) {
    struct Case { ULONG kind, ctx_kind; LayerStatus (*fill)(LayerContext*, CapsDescriptor*); float center; } cases[] = {
        {4, 4, CapsFillGen4, -0.5f}, {4, 8, CapsFillGen4, 0.0f}, {12, 8, CapsFillGen5, 0.0f},
        {12, 4, CapsFillGen5, -0.5f}, {3, 8, CapsFillGen3, -0.5f},
    };
    for (const Case& c : cases) {
        fake::Reset();
        fake::Adapter a(c.kind, 0);
        ASSERT_EQ(HalInitAdapter(&a.ctx, &a.record), kLayerOk);
        // The fillers choose the center from the context kind: generations 4 and 5 give 0.0 for
        // kind 8 and -0.5 for kind 4, while generation 3 gives -0.5 even for kind 8.
        a.ctx.kind = c.ctx_kind;
        CapsDescriptor d = {};
        ASSERT_EQ(c.fill(&a.ctx, &d), kLayerOk);
        for (ULONG e = 0; e < kCapsEntries; ++e) {
            EXPECT_EQ(d.entry[e].center_x, c.center);
            EXPECT_EQ(d.entry[e].center_y, c.center);
            EXPECT_EQ(d.entry[e].limits, d.entry[0].limits);
            // The limit word lies directly in front of the limits in memory, so a step of one
            // leads from one pointer to the other.
            EXPECT_EQ(d.entry[e].limit_word + 1, d.entry[e].limits);
        }
        HalReleaseAdapter(&a.ctx, &a.record);
    }
}

// Both adapters are live at once, so adjusted tables have to belong to the adapter: the 1024 of
// the first must not show up in the second, nor in the constant table.
TEST_F(Caps, Generation4TablesAreAdjustedPerAdapter) {
    fake::Adapter hp(5, nivra::kDevBrenixHP);
    fake::Adapter m400(4, nivra::kDevMolvarM400);
    ASSERT_EQ(HalInitAdapter(&hp.ctx, &hp.record), kLayerOk);
    ASSERT_EQ(HalInitAdapter(&m400.ctx, &m400.record), kLayerOk);
    hp.opts().TalvexTiledRTEnable = 1;
    HalSetupCaps(&hp.ctx);
    HalSetupCaps(&m400.ctx);
    const CapsDescriptor* dh = CtxCapsDescriptor(&hp.ctx);
    const CapsDescriptor* dm = CtxCapsDescriptor(&m400.ctx);
    EXPECT_EQ(dh->entry[0].limits[3], 1024u);
    EXPECT_EQ(dh->entry[2].counts[0], 1u);
    // The other adapter of the process keeps the constant values.
    EXPECT_EQ(dm->entry[0].limits[3], 256u);
    EXPECT_EQ(dm->entry[0].counts[0], 0u);
    EXPECT_EQ(kCapsTablesGen4.limits[3], 256u);
    HalReleaseAdapter(&hp.ctx, &hp.record);
    HalReleaseAdapter(&m400.ctx, &m400.record);
}

TEST_F(Caps, FillerWithoutAdapterState) {
    LayerContext ctx = {};
    CapsDescriptor d = {};
    // The filler has to give up before it writes: the null pointer below shows the descriptor
    // untouched.
    EXPECT_EQ(CapsFillGen4(&ctx, &d), kLayerNoAdapterRecord);
    EXPECT_EQ(d.entry[0].limits, nullptr);
}

TEST_F(Caps, RegisterImageSetters) {
    // Setters replace their own fields and keep the other bits. "A plain" takes word 0 from
    // 0xFFFFFFFF to 0xFFF2FE5C, and "A index 1" keeps the 0x400 already in word 1 while adding
    // 0x1C.
    struct Case {
        const char* name;
        CapsRegImage in;
        CapsRegImage* (*set)(CapsRegImage*, ULONG, ULONG, ULONG);
        ULONG mode, flag, index;
        CapsRegImage out;
    } cases[] = {
        {"A plain", {0xFFFFFFFF, 0x3F}, CapsRegSetA, 0, 0, 0, {0xFFF0FE5C | 0xEE02005C, 0x1C}},
        {"A index 1", {0, 0x400}, CapsRegSetA, 0, 1, 1, {0xEE02005C | 0x800, 0x41C}},
        {"A mode 2", {0, 0}, CapsRegSetA, 2, 0, 0, {(0xEE02005C & ~0xF0000u) | 0x40000, 0x1C}},
        {"B", {0x1FF, 0}, CapsRegSetB, 0, 0, 0, {0x00020000, 0}},
        {"C index 2", {0, 0x400}, CapsRegSetC, 0, 1, 2, {0xEE020078 | 0xC00, 0x400 | 28}},
        {"C index 0", {0, 0}, CapsRegSetC, 0, 0, 0, {0xEE020063, 56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapsRegImage img = c.in;
        EXPECT_EQ(c.set(&img, c.mode, c.flag, c.index), &img);
        EXPECT_EQ(img.word0, c.out.word0);
        EXPECT_EQ(img.word1, c.out.word1);
    }
    CapsRegImage img = {0, 0x400};
    CapsRegSetD(&img, 1, 1);
    EXPECT_EQ(img.word0, 0xEE010400u);
    EXPECT_EQ(img.word1, 0x18400u);
    // Works on the image CapsRegSetD left: word 0 gains 0x60, word 1 loses 0x8000, and the other
    // bits stay.
    CapsRegSetE(&img, 0, 0);
    EXPECT_EQ(img.word0, 0xEE010460u);
    EXPECT_EQ(img.word1, 0x10400u);
    img = {0, 0};
    CapsRegSetF(&img, 1);
    EXPECT_EQ(img.word0, 0x00020400u);
    CapsRegSetG(&img);
    EXPECT_EQ(img.word0, 0xEE000400u);
}

TEST_F(Caps, CommandWriterPacketCloserAndClamp) {
    alignas(16) ULONG buf[16] = {};
    ULONG* cur = buf;
    // A command takes four words and stores its arguments in reverse: the second in word 2, the
    // first in word 3.
    CapsWriteCommand(0x11, 0x22, &cur);
    EXPECT_EQ(cur, buf + 4);
    EXPECT_EQ(buf[0], 0xF210F110u);
    EXPECT_EQ(buf[1], 0u);
    EXPECT_EQ(buf[2], 0x22u);
    EXPECT_EQ(buf[3], 0x11u);
    CapsClosePacket(0x7, &cur, buf);  // an empty packet is dropped
    EXPECT_EQ(cur, buf);
    // Four command words and one more make 20 bytes, so one closing word gives 24. Six words are
    // aligned already, but a closing word is still due, and a second is needed to reach 32 bytes.
    cur = buf + 5;
    CapsClosePacket(0x7, &cur, buf);  // appended once: ends on an 8-byte boundary
    EXPECT_EQ(cur, buf + 6);
    EXPECT_EQ(buf[5], 0x100307u);
    cur = buf + 6;
    CapsClosePacket(0x7, &cur, buf);  // appended twice to reach the boundary
    EXPECT_EQ(cur, buf + 8);
    float pair[2] = {4096.0f, -3000.0f};
    CapsClampPair(pair);
    EXPECT_EQ(pair[0], 2048.0f);
    EXPECT_EQ(pair[1], -2048.0f);
    float small[2] = {12.5f, -2048.0f};
    CapsClampPair(small);
    EXPECT_EQ(small[0], 12.5f);
    EXPECT_EQ(small[1], -2048.0f);
}

}  // namespace
