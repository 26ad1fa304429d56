// The scrambler: mode 0 is the identity, every other mode is undone by its
// inverse for any value and word, and the seven modes differ.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "layer/video/video_scrambler.h"

namespace {

TEST(VideoScrambler, RoundTripForEveryMode) {
    std::mt19937 rng(2027);
    for (ULONG mode = 0; mode < 8; ++mode) {
        for (int i = 0; i < 2000; ++i) {
            const ULONG value = rng(), word = rng();
            const ULONG s = ScrambleVideoValue(mode, word, value);
            EXPECT_EQ(UnscrambleVideoValue(mode, word, s), value) << mode;
            if (mode == 0) {
                EXPECT_EQ(s, value);
            }
        }
    }
    // Only the low three bits select the mode.
    EXPECT_EQ(ScrambleVideoValue(8, 0x1234, 0x5678), 0x5678u);
    EXPECT_EQ(ScrambleVideoValue(9, 0x1234, 0x5678), ScrambleVideoValue(1, 0x1234, 0x5678));
}

TEST(VideoScrambler, ModesDiffer) {
    std::set<ULONG> seen;
    for (ULONG mode = 1; mode < 8; ++mode) seen.insert(ScrambleVideoValue(mode, 0, 1));
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen.count(1), 0u);
}

}  // namespace
