// Decoder of the generation-3 3D state packets for the tests: the words of
// a command stream split at the two packet headers (0xF210F110 with a
// target word, 0xF402110F the sample-pattern block), each packet with its
// target and the register words after it. The commit tail of the
// command-buffer manager (a 0xFE04 stream header) ends a packet; the filler
// in front of it and the tail itself are skipped.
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
    std::vector<uint32_t> words;  // after the target word, padding included
    size_t total() const { return 2 + words.size(); }
    // The register numbers (bits 24-31) of the words in order.
    std::vector<uint32_t> Registers() const;
};

// The packets of `words`; a packet ends at the next header or at the
// manager's commit tail.
std::vector<G3Packet> DecodeG3Packets(const std::vector<uint32_t>& words);

}  // namespace nivra_test
