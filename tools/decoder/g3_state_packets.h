// Decoder of the generation-3 3D state packets for the tests: the counted
// blocks of the table port in a command stream (nivra/g3_engine_words.h),
// each packet with its target and the words after it. The header word tells
// the kind as the packet format names it: 0xF210F110 for register packets
// and draws, 0xF402110F for the sample-pattern block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nivra_test {

constexpr uint32_t kG3StateHeader = 0xF210F110u;
constexpr uint32_t kG3PatternHeaderWord = 0xF402110Fu;

struct G3Packet {
    uint32_t header = 0;
    uint32_t target = 0;
    std::vector<uint32_t> words;  // the block's words, the padding to an even count included
    size_t offset = 0;            // word index of the block header
    size_t total() const { return 2 + words.size(); }  // target, words and the kind word
    // The register numbers (bits 24-31) of the words in order.
    std::vector<uint32_t> Registers() const;
};

// The packets of `words`, one a block.
std::vector<G3Packet> DecodeG3Packets(const std::vector<uint32_t>& words);

}  // namespace nivra_test
