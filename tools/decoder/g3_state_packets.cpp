/*
 * Cuts a word stream into the counted blocks of the table port: DecodeG3Packets finds the headers
 * and copies the words, and Registers reads the register numbers back from a packet.
 */
#include "tools/decoder/g3_state_packets.h"

#include "nivra/g3_engine_words.h"

namespace nivra_test {

std::vector<uint32_t> G3Packet::Registers() const {
    std::vector<uint32_t> out;
    out.reserve(words.size());
    for (uint32_t w : words) out.push_back(w >> 24);
    return out;
}

std::vector<G3Packet> DecodeG3Packets(const std::vector<uint32_t>& words) {
    std::vector<G3Packet> out;
    for (size_t i = 0; i + nivra::kG3PortHeaderWords <= words.size(); ++i) {
        if (words[i] != nivra::kG3PortHeader) continue;
        const uint32_t count = words[i + 1], target = words[i + 2];
        const size_t first = i + nivra::kG3PortHeaderWords;
        // A count that runs past the stream is cut at its end, so a truncated last block still
        // gives a packet.
        const size_t end = first + count <= words.size() ? first + count : words.size();
        // The header is chosen from the target, not read from the stream.
        G3Packet p{target == nivra::kG3TargetPattern ? kG3PatternHeaderWord : kG3StateHeader, target, {}};
        p.words.assign(words.begin() + first, words.begin() + end);
        p.offset = i;
        out.push_back(std::move(p));
        // The increment resumes at the word after the block, also for a count of 0.
        i = end - 1;
    }
    return out;
}

}  // namespace nivra_test
