/*
 * Cuts a run of command words into packets, then reduces them in stages. DecodeCommands picks the
 * packet type word by word and leaves counted blocks and stream tails to Block, which also lists
 * the register writes they perform. Those writes, flattened across packets, go through
 * CommandPortWords, which pairs data words with the select in force, and then CommandPortEvents,
 * which joins split addresses and values into events. Each stage needs only the list from the one
 * before, so a register log from elsewhere can enter at the second stage.
 */
#include "tools/decoder/command_decoder.h"

#include <cstdio>

#include "nivra/command_words.h"
#include "nivra/g4_engine_words.h"

namespace nivra_test {
namespace {

using namespace nivra;

std::string Hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof(b), "0x%X", v);
    return b;
}

// Keeps a dword-aligned offset from the low 16 bits: 0xFE02041F gives 0x041C.
uint32_t Reg(uint32_t reg_word) { return reg_word & 0xFFFCu; }

bool IsFillerWord(uint32_t w, DecodeRules rules) {
    return rules == DecodeRules::Cpu ? CmdIsCpuFiller(w) : CmdIsFiller(w);
}

// The form number of a header the rules accept (0..5, 7), or -1.
int HeaderForm(uint32_t w, DecodeRules rules) {
    // The engine ignores the 0x80 flag, so 0xFE82xxxx is form 2 there; under the CPU rules the
    // byte stays 0x82 and the word is refused. Form 6 is refused by both.
    if ((w >> 24) != 0xFE) return -1;
    const uint32_t byte = (w >> 16) & 0xFF;
    const uint32_t form = rules == DecodeRules::Engine ? byte & 0x7F : byte;
    return (form <= 5 || form == 7) ? int(form) : -1;
}

// Under the engine rules this is wider than HeaderForm: form 6 also ends a stream, though it
// starts no block of its own. The main loop then meets that word and judges it separately.
bool EndsStream(uint32_t w, DecodeRules rules) {
    if (rules == DecodeRules::Cpu) return CmdIsBlockHeader(w);
    return (w >> 24) == 0xFE && ((w >> 16) & 0x7F) <= 7;
}

// The default can stand for form 7 alone because HeaderForm lets through only 0 to 5 and 7.
PacketKind KindOfForm(int form) {
    switch (form) {
        case 0: return PacketKind::Pairs;
        case 1: return PacketKind::UpperStream;
        case 2: return PacketKind::StreamTail;
        case 3: return PacketKind::IndexedStream;
        case 4: return PacketKind::Stream;
        case 5: return PacketKind::VideoPairs;
        default: return PacketKind::WaitPairs;
    }
}

// Decodes the block at words[i]; n words in all.
DecodedPacket Block(const uint32_t* w, size_t i, size_t n, int form, const DecodeOptions& o) {
    // The caller passes i below n and a form that HeaderForm accepted, so reading w[i] is in
    // bounds. A truncated packet claims all the words that are left.
    DecodedPacket p;
    p.kind = KindOfForm(form);
    p.offset = i;
    p.header = w[i];
    p.after_call = ((w[i] >> 16) & 0x80) != 0;
    const size_t left = n - i;
    // With the header itself cut short, count, word2 and word3 stay 0; only the kind, the flag and
    // the first word can be relied on.
    if (left < kCmdHeaderWords) {
        p.truncated = true;
        p.words = left;
        return p;
    }
    p.count = w[i + 1];
    p.word2 = w[i + 2];
    p.word3 = w[i + 3];
    const uint32_t low = CmdLow(p.header);
    const uint32_t* d = w + i + kCmdHeaderWords;
    const size_t avail = left - kCmdHeaderWords;

    // A tail carries no length. Word 1 names a register that receives word 2, and the words after
    // the header go to the header's own register until a header or the end of input. With word 1
    // as 0x41C, word 2 as S and a header register of 0x420, data A, B gives the writes 0x41C=S,
    // 0x420=A, 0x420=B.
    if (p.kind == PacketKind::StreamTail) {
        p.writes.push_back({Reg(p.count), p.word2});
        size_t k = 0;
        for (; k < avail && !EndsStream(d[k], o.rules); ++k) {
            // Skipped filler still advances k, so it counts in p.words but not in data. The CPU
            // rules stream it like any other word.
            if (o.rules == DecodeRules::Engine && CmdIsFiller(d[k])) continue;
            p.data.push_back(d[k]);
            p.writes.push_back({Reg(low), d[k]});
        }
        p.words = kCmdHeaderWords + k;
        return p;
    }

    const bool pairs = p.kind == PacketKind::Pairs || p.kind == PacketKind::VideoPairs ||
                       p.kind == PacketKind::WaitPairs;
    const uint64_t payload = pairs ? CmdPairsPayloadWords(p.count) : CmdValuesPayloadWords(p.count);
    // This test must come before the loops below, which index d by count without further checks. A
    // packet that fails it keeps its count but has no data or writes.
    if (payload > avail) {
        p.truncated = true;
        p.words = left;
        return p;
    }
    p.words = kCmdHeaderWords + size_t(payload);
    if (pairs) {
        for (uint64_t k = 0; k < p.count; ++k) {
            // Pairs sit in groups of four words, two pairs to a group: pair 3 is at 1 * 4 + 1 * 2
            // = 6. Padding after the last pair is covered by p.words and never reaches data.
            const uint64_t at = (k / 2) * 4 + (k % 2) * 2;
            p.data.push_back(d[at]);
            p.data.push_back(d[at + 1]);
            p.writes.push_back({Reg(d[at]), d[at + 1]});
        }
        return p;
    }
    // The index goes out once, ahead of the values, which all go to the register 4 bytes higher. A
    // header register of 0x41C therefore sends word2 to 0x41C and the values to 0x420, so the
    // order matters to CommandPortWords.
    if (p.kind == PacketKind::IndexedStream) p.writes.push_back({Reg(low), p.word2});
    for (uint64_t k = 0; k < p.count; ++k) {
        p.data.push_back(d[k]);
        switch (p.kind) {
            case PacketKind::UpperStream: p.writes.push_back({kCmdUpperWindow + Reg(low), d[k]}); break;
            case PacketKind::IndexedStream: p.writes.push_back({Reg(low) + 4, d[k]}); break;
            default: p.writes.push_back({Reg(low), d[k]}); break;
        }
    }
    return p;
}

void WriteHexList(std::string* out, const std::vector<uint32_t>& v) {
    for (uint32_t x : v) {
        *out += ' ';
        *out += Hex(x);
    }
}

// A packet of the single word at `offset`.
DecodedPacket OneWordPacket(PacketKind kind, size_t offset, uint32_t word) {
    DecodedPacket p;
    p.kind = kind;
    p.offset = offset;
    p.words = 1;
    p.header = word;
    return p;
}

}  // namespace

const char* PacketKindName(PacketKind kind) {
    switch (kind) {
        case PacketKind::Filler: return "filler";
        case PacketKind::Marker: return "marker";
        case PacketKind::Pairs: return "FE00";
        case PacketKind::UpperStream: return "FE01";
        case PacketKind::StreamTail: return "FE02";
        case PacketKind::IndexedStream: return "FE03";
        case PacketKind::Stream: return "FE04";
        case PacketKind::VideoPairs: return "FE05";
        case PacketKind::WaitPairs: return "FE07";
        case PacketKind::ShortPair: return "short";
        case PacketKind::LegacyFence: return "legacy-fence";
        case PacketKind::Unknown: return "unknown";
    }
    return "?";
}

std::string DecodedPacket::ToString() const {
    std::string s = PacketKindName(kind);
    switch (kind) {
        case PacketKind::Filler:
            s += " x";
            s += std::to_string(words);
            break;
        case PacketKind::Marker: break;
        case PacketKind::Unknown:
            s += ' ';
            s += Hex(header);
            break;
        case PacketKind::LegacyFence: WriteHexList(&s, data); break;
        case PacketKind::StreamTail:
            if (after_call) s += " after-call";
            s += ' ';
            s += Hex(Reg(count));
            s += '=';
            s += Hex(word2);
            // The 3D port's register words: the bank the select names.
            if (Reg(count) == 0x43C && word2 >= nivra::kG4RegisterBlockTarget &&
                word2 < nivra::kG4RegisterBlockTarget + nivra::kG4Banks) {
                // Printed relative to the first bank's select, so a select equal to
                // kG4RegisterBlockTarget shows as bank 0.
                s += " (bank ";
                s += std::to_string(word2 - nivra::kG4RegisterBlockTarget);
                s += ')';
            }
            s += " then ";
            s += Hex(CmdLow(header));
            s += ':';
            WriteHexList(&s, data);
            break;
        default:
            // A short pair is a single write, so a count would add nothing. A truncated block has
            // no writes to list and prints like "FE00 n=5 (truncated)".
            if (kind != PacketKind::ShortPair) {
                s += " n=";
                s += std::to_string(count);
            }
            for (const RegWrite& w : writes) {
                s += ' ';
                s += Hex(w.reg);
                s += '=';
                s += Hex(w.value);
            }
            break;
    }
    if (truncated) s += " (truncated)";
    return s;
}

std::string PortEvent::ToString() const {
    switch (kind) {
        case RingStart: return "ring-start " + Hex(address);
        case RingEnd: return "ring-end " + Hex(address);
        case Tail: return std::string(extra ? "drain-tail " : "tail ") + Hex(address);
        case Wrap: return "wrap " + Hex(address);
        case Fetch: return std::string((value & 1) ? "fetch-on" : "fetch-off");
        case Call: return "call " + Hex(address) + " units " + std::to_string(value);
        case Fence: return "fence " + Hex(value) + " -> " + Hex(address) + " op " + Hex(extra);
        case Other: return "port " + Hex(extra) + ": " + Hex(value);
    }
    return "?";
}

DecodedStream DecodeCommands(const uint32_t* w, size_t n, const DecodeOptions& o) {
    DecodedStream out;
    size_t i = 0;
    // Each pass either moves i forward by at least one word or returns, so the loop ends on any
    // input. Filler and the marker are tested before headers, and a word that matches nothing
    // falls through to Unknown.
    while (i < n) {
        const uint32_t word = w[i];
        if (IsFillerWord(word, o.rules)) {
            // Filler joins the previous packet only if that is filler ending exactly at i. The run
            // keeps its first word as header and collects each word in data.
            if (o.merge_filler && !out.packets.empty() && out.packets.back().kind == PacketKind::Filler &&
                out.packets.back().offset + out.packets.back().words == i) {
                out.packets.back().words += 1;
                out.packets.back().data.push_back(word);
            } else {
                DecodedPacket p = OneWordPacket(PacketKind::Filler, i, word);
                p.data.push_back(word);
                out.packets.push_back(p);
            }
            ++i;
            continue;
        }
        if (CmdForm(word) == kCmdMarkerForm) {
            out.packets.push_back(OneWordPacket(PacketKind::Marker, i, word));
            ++i;
            continue;
        }
        const int form = HeaderForm(word, o.rules);
        if (form >= 0) {
            DecodedPacket p = Block(w, i, n, form, o);
            out.packets.push_back(p);
            // The cut packet stays in the list, and stopped_at points at its first word rather
            // than at the end of the input, so a caller can resume there with more words.
            if (p.truncated) {
                out.complete = false;
                out.stopped_at = i;
                return out;
            }
            i += p.words;
            continue;
        }
        // Under the CPU rules these words are not recognised and end the decoding as Unknown.
        if (o.rules == DecodeRules::Engine && (CmdIsShortPair(word) || word == kCmdLegacyFence)) {
            DecodedPacket p;
            p.kind = CmdIsShortPair(word) ? PacketKind::ShortPair : PacketKind::LegacyFence;
            p.offset = i;
            p.header = word;
            // The size includes the first word, so a short pair needs one more word after it.
            const size_t need = p.kind == PacketKind::ShortPair ? 2 : kCmdLegacyFenceWords;
            if (n - i < need) {
                p.truncated = true;
                p.words = n - i;
                out.packets.push_back(p);
                out.complete = false;
                out.stopped_at = i;
                return out;
            }
            p.words = need;
            if (p.kind == PacketKind::ShortPair) {
                p.data.push_back(w[i + 1]);
                p.writes.push_back({CmdShortPairRegister(word), w[i + 1]});
            } else {
                // The fence's words are kept as data only. No register write is listed, so this
                // packet adds nothing to Writes() or PortEvents().
                p.data.assign(w + i + 1, w + i + need);
            }
            out.packets.push_back(p);
            i += need;
            continue;
        }
        out.packets.push_back(OneWordPacket(PacketKind::Unknown, i, word));
        out.complete = false;
        // The engine rules carry on after an unknown word, so a stream can reach stopped_at == n
        // and still have complete false.
        if (o.rules == DecodeRules::Cpu) {
            out.stopped_at = i;
            return out;
        }
        ++i;
    }
    out.stopped_at = n;
    return out;
}

DecodedStream DecodeCommands(const std::vector<uint32_t>& words, const DecodeOptions& options) {
    return DecodeCommands(words.data(), words.size(), options);
}

std::vector<RegWrite> DecodedStream::Writes() const {
    std::vector<RegWrite> all;
    for (const DecodedPacket& p : packets) all.insert(all.end(), p.writes.begin(), p.writes.end());
    return all;
}

// Flattening all packets first lets a select written by one packet apply to data streamed by a
// later one.
std::vector<PortWord> DecodedStream::PortWords() const { return CommandPortWords(Writes()); }

std::vector<PortEvent> DecodedStream::PortEvents() const { return CommandPortEvents(PortWords()); }

size_t DecodedStream::Count(PacketKind kind) const {
    size_t c = 0;
    for (const DecodedPacket& p : packets) c += p.kind == kind;
    return c;
}

std::vector<DecodedPacket> DecodedStream::Commands() const {
    std::vector<DecodedPacket> v;
    for (const DecodedPacket& p : packets) {
        if (p.kind != PacketKind::Filler && p.kind != PacketKind::Marker) v.push_back(p);
    }
    return v;
}

std::string DecodedStream::ToString(const char* sep) const {
    std::string s;
    for (const DecodedPacket& p : packets) {
        if (!s.empty()) s += sep;
        s += p.ToString();
    }
    return s;
}

std::vector<PortWord> CommandPortWords(const std::vector<RegWrite>& writes) {
    std::vector<PortWord> out;
    // The select holds until the next write to the select register. Writes 0x41C=5, 0x420=A,
    // 0x420=B give {5, A} and {5, B}; data ahead of any select is reported with select 0.
    uint32_t select = 0;
    for (const RegWrite& w : writes) {
        if (w.reg == kCmdPortSelect) select = w.value;
        if (w.reg == kCmdPortData) out.push_back({select, w.value});
    }
    return out;
}

std::vector<PortEvent> CommandPortEvents(const std::vector<PortWord>& words) {
    std::vector<PortEvent> out;
    // Holds the latest 24-bit value for each ring-control tag, indexed by the tag itself, so the
    // array must be longer than kCmdTagCallUnits.
    uint32_t lo[0x70] = {};
    // Puts the low byte of the high word above the stored 24 bits: 0x123456 and 0x80 make
    // 0x80123456. Masking to a byte keeps flags in the high word, such as the drain bit, out of
    // the address.
    auto join = [&lo](uint32_t low_tag, uint32_t high) { return ((high & 0xFF) << 24) | lo[low_tag]; };
    uint32_t fence_addr = 0, fence_value = 0;
    for (const PortWord& pw : words) {
        const uint32_t tag = pw.Tag(), v = pw.Value();
        if (pw.select == kCmdSelectRingControl && tag >= kCmdTagRingStartLow && tag <= kCmdTagCallUnits) {
            switch (tag) {
                case kCmdTagRingStartHigh: out.push_back({PortEvent::RingStart, join(0x60, v)}); break;
                case kCmdTagRingEndHigh: out.push_back({PortEvent::RingEnd, join(0x62, v)}); break;
                case kCmdTagTailHigh:
                    out.push_back({PortEvent::Tail, join(0x64, v), 0, (v & kCmdTailDrain) ? 1u : 0u});
                    break;
                case kCmdTagWrapHigh: out.push_back({PortEvent::Wrap, join(0x66, v)}); break;
                case kCmdTagFetch: out.push_back({PortEvent::Fetch, 0, v}); break;
                case kCmdTagCallUnits: {
                    // The units word completes a call, so both address halves must come before it.
                    // The low half also carries the valid bit, which is why its bottom four bits
                    // are cleared: halves 0x80 and 0x123451 give 0x80123450.
                    const uint32_t low = lo[kCmdTagCallLow];
                    out.push_back({PortEvent::Call, ((lo[kCmdTagCallHigh] & 0xFF) << 24) | (low & 0xFFFFF0u), v,
                                   low & kCmdCallValid});
                    break;
                }
                // Low halves and the call's address words only wait here; no event appears until
                // the completing word arrives.
                default: lo[tag] = v; break;
            }
            continue;
        }
        // Address and value arrive as 24 bits each, and the issue word supplies both top bytes and
        // the op. Address 0xF00010, value 0x345678 and issue 0x021200 give address 0x00F00010,
        // value 0x12345678, op 2. Both stay stored afterwards, so a second issue without new words
        // reuses them.
        if (pw.select == kCmdSelectFence) {
            if (tag == kCmdTagFenceAddress) {
                fence_addr = v;
                continue;
            }
            if (tag == kCmdTagFenceValue) {
                fence_value = v;
                continue;
            }
            if (tag == kCmdTagFenceIssue) {
                out.push_back({PortEvent::Fence, ((v & 0xFF) << 24) | fence_addr,
                               (((v >> 8) & 0xFF) << 24) | fence_value, (v >> 16) & 0xFF});
                continue;
            }
        }
        if (pw.select == kCmdSelectIdle) continue;  // the end block's words are dropped
        // Ring-control and fence words with tags not handled above end up here too, with the whole
        // word and its select kept.
        out.push_back({PortEvent::Other, 0, pw.word, pw.select});
    }
    return out;
}

}  // namespace nivra_test
