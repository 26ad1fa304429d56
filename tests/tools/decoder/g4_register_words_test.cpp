// The 3D port's register words as image words: the bank the select names,
// register number r of bank b being image word b * 0xC0 + r, in plain and
// counted blocks; words to other selects are not image words.
#include "tools/decoder/g4_register_words.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/decoder/command_decoder.h"

namespace {

constexpr uint32_t kFiller = 0xCC000000;

TEST(G4RegisterWords, BlocksGiveImageWordsByBank) {
    const std::vector<uint32_t> words = {
        0xFE020440, 0x43C, 0x10000, kFiller, 0x13000005, 0x53000007, kFiller, kFiller,  // bank 0: 19, 83
        0xFE020440, 0x43C, 0x10009, kFiller, 0x4E001234, kFiller, kFiller, kFiller,     // bank 9: 1806
        0xFE03043C, 2, 0x10009, kFiller, 0x4E345678, 0x4F000012, kFiller, kFiller,      // counted
        0xFE03043C, 1, 0x20030000, kFiller, 0x13000001, kFiller, kFiller, kFiller,      // a program load
    };
    const std::vector<nivra_test::G4ImageWrite> w = nivra_test::DecodeG4ImageWrites(words);
    ASSERT_EQ(w.size(), 5u);
    const uint32_t want[5][3] = {{0, 19, 5}, {0, 83, 7}, {9, 1806, 0x1234}, {9, 1806, 0x345678}, {9, 1807, 0x12}};
    for (size_t i = 0; i < w.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w[i].bank, want[i][0]);
        EXPECT_EQ(w[i].word, want[i][1]);
        EXPECT_EQ(w[i].value, want[i][2]);
        EXPECT_EQ(w[i].counted, i >= 3);
    }
    EXPECT_EQ(nivra_test::LastG4ImageWrite(w, 1806)->value, 0x345678u);
    EXPECT_EQ(nivra_test::LastG4ImageWrite(w, 20), nullptr);
    // The decoder's text names the bank of a register block.
    const auto stream = nivra_test::DecodeCommands(words);
    EXPECT_NE(stream.ToString().find("(bank 9)"), std::string::npos) << stream.ToString();
}

}  // namespace
