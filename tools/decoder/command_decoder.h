// Decoder of command streams for the tests, the demonstration and the
// benchmarks: turns words (a command buffer, a DMA buffer, a stretch of the
// ring) into packets, the register writes they perform and the command-port
// words they stream, so callers assert packets instead of raw words. The
// formats are those of nivra/command_words.h.
//
// Two rule sets:
// - Engine (default): what the chip's front end accepts: filler is any word
//   with top byte 0xCC..0xCF, headers 0xFE00..0xFE07 (and their after-call
//   forms such as 0xFE82), short register pairs, the legacy fence packet;
//   streams skip filler and end at the next header; an unknown word is
//   reported and decoding goes on with the next word.
// - Cpu: what the kernel's CPU interpreter accepts: filler is 0xCC00xxxx,
//   0xCD00xxxx or 0xCE00xxxx, streams take every word up to the next block
//   header, and decoding stops at the first word it does not know or at a
//   packet that runs past the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nivra_test {

enum class PacketKind {
    Filler,         // one or more filler words (a run when merged)
    Marker,         // the CPU-buffer marker
    Pairs,          // 0xFE00
    UpperStream,    // 0xFE01
    StreamTail,     // 0xFE02 (and 0xFE82)
    IndexedStream,  // 0xFE03
    Stream,         // 0xFE04
    VideoPairs,     // 0xFE05
    WaitPairs,      // 0xFE07
    ShortPair,      // 0xF0000000 | register / 4, value
    LegacyFence,    // 0x70000000 and three words
    Unknown,        // a word the rules do not know (0xFE06 included)
};
const char* PacketKindName(PacketKind kind);

struct RegWrite {
    uint32_t reg;    // byte offset in the register window; upper window: 0x200000 + register
    uint32_t value;
    bool operator==(const RegWrite& o) const { return reg == o.reg && value == o.value; }
};

struct DecodedPacket {
    PacketKind kind = PacketKind::Unknown;
    size_t offset = 0;     // index of the first word in the decoded words
    size_t words = 0;      // words the packet occupies, padding included
    uint32_t header = 0;   // the first word
    uint32_t count = 0;    // word 1 of a block header
    uint32_t word2 = 0, word3 = 0;
    bool after_call = false;  // the 0x80 flag of the form byte (0xFE82xxxx)
    bool truncated = false;   // the packet runs past the end of the words
    std::vector<uint32_t> data;     // payload as executed: pairs as reg, value; streamed values
    std::vector<RegWrite> writes;   // the register writes it performs, in order
    std::string ToString() const;
};

struct PortWord {
    uint32_t select;  // the value of 0x41C when the word reached 0x420
    uint32_t word;
    uint32_t Tag() const { return word >> 24; }
    uint32_t Value() const { return word & 0x00FFFFFFu; }
};

// What the command-port words mean, one event per completed command.
struct PortEvent {
    enum Kind { RingStart, RingEnd, Tail, Wrap, Fetch, Call, Fence, Other };
    Kind kind;
    uint32_t address = 0;  // ring start/end/tail/wrap, call target, fence address
    uint32_t value = 0;    // call: 16-byte units; fence: value; fetch: the 24-bit value; other: the word
    uint32_t extra = 0;    // fence: op; tail: 1 for a drain; call: the valid bit; other: the select
    std::string ToString() const;
};

struct DecodedStream {
    std::vector<DecodedPacket> packets;
    bool complete = true;  // no unknown word and no truncated packet
    size_t stopped_at = 0; // word index where decoding ended (the word count when it ran to the end)

    std::vector<RegWrite> Writes() const;  // every packet's writes in order
    std::vector<PortWord> PortWords() const;
    std::vector<PortEvent> PortEvents() const;
    size_t Count(PacketKind kind) const;
    // Packets other than filler and the marker.
    std::vector<DecodedPacket> Commands() const;
    std::string ToString(const char* sep = "\n") const;
};

enum class DecodeRules { Engine, Cpu };

struct DecodeOptions {
    DecodeRules rules = DecodeRules::Engine;
    bool merge_filler = true;  // a run of filler words is one packet
};

DecodedStream DecodeCommands(const uint32_t* words, size_t count, const DecodeOptions& options = {});
DecodedStream DecodeCommands(const std::vector<uint32_t>& words, const DecodeOptions& options = {});

// Command-port words and their events from a list of register writes (an
// engine's write log, a register trace turned into writes).
std::vector<PortWord> CommandPortWords(const std::vector<RegWrite>& writes);
std::vector<PortEvent> CommandPortEvents(const std::vector<PortWord>& words);

}  // namespace nivra_test
