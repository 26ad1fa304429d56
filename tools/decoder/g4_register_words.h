// The generation-4 3D port's register words in a command stream: each word
// sent to the port data register (0x440) while the select (0x43C) names a
// register bank (0x10000 + bank), as the image word it sets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nivra_test {

struct G4ImageWrite {
    size_t packet = 0;      // word index of the block that carried it
    uint32_t bank = 0;
    uint32_t word = 0;      // image word: bank * 0xC0 + register number
    uint32_t value = 0;     // bits 0-23
    bool counted = false;   // in a counted (0xFE03) block: a word the kernel may patch
    std::string ToString() const;  // "w1870=0x1000 (bank 9)"
};

std::vector<G4ImageWrite> DecodeG4ImageWrites(const std::vector<uint32_t>& words);
// The last write of image word `word` (what the engine then holds), or null.
const G4ImageWrite* LastG4ImageWrite(const std::vector<G4ImageWrite>& writes, uint32_t word);

}  // namespace nivra_test
