#include "tools/decoder/g3_state_packets.h"

namespace nivra_test {

std::vector<uint32_t> G3Packet::Registers() const {
    std::vector<uint32_t> out;
    out.reserve(words.size());
    for (uint32_t w : words) out.push_back(w >> 24);
    return out;
}

std::vector<G3Packet> DecodeG3Packets(const std::vector<uint32_t>& words) {
    std::vector<G3Packet> out;
    G3Packet* open = nullptr;
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t w = words[i];
        if ((w == kG3StateHeader || w == kG3PatternHeaderWord) && i + 1 < words.size()) {
            out.push_back(G3Packet{w, words[i + 1], {}});
            open = &out.back();
            ++i;
            continue;
        }
        // The commit tail: a stream header of the manager after the packets.
        // Its filler in front belongs to the tail, not to the packet.
        if ((w >> 24) == 0xFE && (w & 0x00FF0000u) == 0x00040000u) {
            while (open && !open->words.empty() && (open->words.back() >> 24) == 0xCC) open->words.pop_back();
            open = nullptr;
        }
        if (open) open->words.push_back(w);
    }
    return out;
}

}  // namespace nivra_test
