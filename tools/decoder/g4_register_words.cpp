/*
 * Replays the select and data writes of a command stream and lists the image words they set.
 * DecodeG4ImageWrites keeps stream order, and LastG4ImageWrite relies on it to find the value that
 * stands at the end.
 */
#include "tools/decoder/g4_register_words.h"

#include <cstdio>

#include "nivra/g4_engine_words.h"
#include "tools/decoder/command_decoder.h"

namespace nivra_test {

namespace {
constexpr uint32_t kPortSelect = 0x43C, kPortData = 0x440;
}

std::string G4ImageWrite::ToString() const {
    char b[64];
    std::snprintf(b, sizeof b, "w%u=0x%X (bank %u%s)", word, value, bank, counted ? ", counted" : "");
    return b;
}

std::vector<G4ImageWrite> DecodeG4ImageWrites(const std::vector<uint32_t>& words) {
    std::vector<G4ImageWrite> out;
    // Lies outside the bank range, so data written before the first select is ignored. The select
    // outlives a packet, since data may follow in a later one.
    uint32_t select = 0xFFFFFFFFu;
    for (const DecodedPacket& p : DecodeCommands(words).packets) {
        for (const RegWrite& w : p.writes) {
            if (w.reg == kPortSelect) {
                select = w.value;
                continue;
            }
            if (w.reg != kPortData || select < nivra::kG4RegisterBlockTarget ||
                select >= nivra::kG4RegisterBlockTarget + nivra::kG4Banks)
                continue;
            const uint32_t bank = select - nivra::kG4RegisterBlockTarget;
            // The top byte is the register number and the rest the value: 0x2A001000 sets register
            // 0x2A of the bank to 0x1000.
            out.push_back(G4ImageWrite{p.offset, bank, nivra::G4WordOf(bank, w.value >> 24), w.value & 0x00FFFFFFu,
                                       p.kind == PacketKind::IndexedStream});
        }
    }
    return out;
}

// The result points into the caller's vector and lapses when that vector is changed or destroyed.
const G4ImageWrite* LastG4ImageWrite(const std::vector<G4ImageWrite>& writes, uint32_t word) {
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
        if (it->word == word) return &*it;
    return nullptr;
}

}  // namespace nivra_test
