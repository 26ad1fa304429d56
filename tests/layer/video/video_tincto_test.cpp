// The colour-enhancement commands of slot 2 by table: the capability mask
// by configuration, feature ranges, set and get, and a refused set (a level
// equal to its feature's maximum) that leaves the stored options as they were.
#include <vector>

#include "layer/core/options.h"
#include "layer/video/video_tincto.h"
#include "tests/layer/video/video_fixture.h"

namespace {

using namespace video_test;

class VideoTinctoTest : public VideoObjectTest {
protected:
    ULONG Run(ULONG sub, std::vector<ULONG>& data, ULONG* result, ULONG config = 0) {
        ULONG size = static_cast<ULONG>(data.size() * 4);
        VideoTinctoRequest q{sub, data.data(), &size, result};
        return own_->row->GenerationOp2(ctx_, reinterpret_cast<ULONG_PTR>(&q), config);
    }
    ULONG Set(std::vector<ULONG> pairs) {
        ULONG r = 0;
        return Run(kVideoTinctoSet, pairs, &r);
    }
    std::vector<ULONG> Get(ULONG words = 1 + 2 * 8) {
        std::vector<ULONG> out(words, 0xEEEE);
        ULONG n = 0;
        EXPECT_EQ(Run(kVideoTinctoGet, out, &n), 0u);
        out.resize(1 + 2 * std::min<ULONG>(n, (words - 1) / 2));
        return out;
    }
};

TEST_F(VideoTinctoTest, CapabilitiesAndRanges) {
    std::vector<ULONG> none;
    const struct {
        ULONG config, mask;
    } caps[] = {{0, 0}, {kVideoTinctoConfigBase, 0x39}, {kVideoTinctoConfigColour, 0x100},
                {kVideoTinctoConfigBase | kVideoTinctoConfigColour, 0x139}};
    for (const auto& c : caps) {
        ULONG mask = 0xEEEE;
        EXPECT_EQ(Run(kVideoTinctoCaps, none, &mask, c.config), 0u);
        EXPECT_EQ(mask, c.mask) << c.config;
    }
    const ULONG ranges[][2] = {{1, 2}, {8, 2}, {16, 1}, {32, 31}, {512, 7}, {256, 0}, {3, 0}};
    for (const auto& r : ranges) {
        std::vector<ULONG> feature = {r[0]};
        ULONG range = 0xEEEE;
        EXPECT_EQ(Run(kVideoTinctoRange, feature, &range), 0u);
        EXPECT_EQ(range, r[1]) << r[0];
    }
    ULONG r = 0;
    EXPECT_EQ(Run(3, none, &r), 2u);  // unknown sub-code
}

TEST_F(VideoTinctoTest, SetAndGetByTable) {
    ASSERT_NE(ctx_->options, nullptr);
    // Nothing set: one entry {0, 0}.
    EXPECT_EQ(Get(), (std::vector<ULONG>{1, 0, 0}));
    const struct {
        std::vector<ULONG> pairs;
        ULONG result;
        std::vector<ULONG> get;
    } cases[] = {
        {{1, 2}, 0, {1, 1, 2}},
        {{8, 1, 32, 17}, 0, {2, 8, 1, 32, 17}},
        {{16, 1, 256, 7}, 0, {2, 16, 7, 256, 7}},  // one level for the mode
        {{0, 0}, 0, {1, 0, 0}},
        // A level equal to the maximum (3 for feature 1, 2 for 16, 32 for
        // 32, 8 for 256), features 512 and 1024 and unknown ones: refused,
        // the previous setting kept.
        {{1, 3}, 4, {1, 0, 0}},
        {{16, 2}, 4, {1, 0, 0}},
        {{32, 32}, 4, {1, 0, 0}},
        {{256, 8}, 4, {1, 0, 0}},
        {{512, 1}, 4, {1, 0, 0}},
        {{1024, 1}, 4, {1, 0, 0}},
        {{2, 1}, 4, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Set(c.pairs), c.result) << c.pairs[0];
        EXPECT_EQ(Get(), c.get) << c.pairs[0];
    }
    // A refused set after a good one keeps mode, level and colour.
    ASSERT_EQ(Set({8, 2, 32, 5}), 0u);
    EXPECT_EQ(Set({8, 1, 1, 3}), 4u);
    EXPECT_EQ(ctx_->options->NivraDW_TinctoMode, 8u | 32u);
    EXPECT_EQ(ctx_->options->NivraDW_TinctoLevel, 2u);
    EXPECT_EQ(ctx_->options->NivraDW_TinctoColor, 5u);
    // The get writes no more pairs than its output holds.
    EXPECT_EQ(Get(3), (std::vector<ULONG>{1, 8, 2}));
}

}  // namespace
