// The command front end: the command port, the ring (start, end, tail, wrap
// point, the read address), the copies of kicked ring words that catch a
// writer overwriting unread words, indirect calls of DMA buffers, the packet
// decoder shared by both word sources, and fences.
#include <algorithm>
#include <mutex>

#include "nivra/command_words.h"
#include "platform/chip/engines_internal.h"

namespace plat {
namespace {

using namespace nivra;

uint32_t Join(uint32_t hi, uint32_t lo) { return ((hi & 0xFF) << 24) | (lo & 0x00FFFFFFu); }

// Where the engine continues after reaching p: the ring start at the wrap
// point (when armed) or at the ring end.
uint32_t Continue(const EngState& s, uint32_t p, bool* used_wrap = nullptr) {
    if (s.wrap != kEngNoWrap && p == s.wrap + 16) {
        if (used_wrap) *used_wrap = true;
        return s.start;
    }
    if (p >= s.end || p < s.start) return s.start;
    return p;
}

// A tail ends a 16-byte unit; a drain may stop the engine at any word.
bool EndInRing(const EngState& s, uint32_t e, uint32_t align = 16) {
    return (e & (align - 1)) == 0 && e >= s.start && e <= s.end;
}

// Appends copies of the ring words from the current end up to new_end (the
// way the engine will walk them). A walk that comes back to the unread
// words means the writer lapped the engine.
void Extend(EngState& s, uint32_t new_end) {
    const uint64_t ring_words = (uint64_t{s.end} - s.start) / 4;
    uint32_t p = s.fetch_end;
    uint64_t n = 0;
    while (p != new_end) {
        p = Continue(s, p);
        if (p == new_end) break;
        if (p == EngRingPosition(s, s.fetch) && !s.pending.empty()) {
            EngFault(s, EngineFaultKind::RingOverwrite, p,
                     "ring tail 0x%X passes the unread ring words at 0x%X (the writer lapped the engine)",
                     new_end - 16, p);
            return;
        }
        if (++n > ring_words) {
            EngFault(s, EngineFaultKind::RingSetup, new_end, "ring tail 0x%X cannot be reached in the ring",
                     new_end - 16);
            return;
        }
        uint32_t w = 0;
        if (!EngReadWord(s, p, &w)) {
            EngFault(s, EngineFaultKind::BusAddress, p, "ring word at 0x%X is not memory", p);
            s.running = false;
            return;
        }
        s.pending.push_back(w);
        p += 4;
    }
    s.fetch_end = new_end;
}

void SetTail(EngState& s, uint32_t tail, bool drain) {
    s.tail = tail;
    if (!s.running || s.reprogram) return;  // applied by the next fetch-on
    const uint32_t new_end = tail + 16;
    if (!EndInRing(s, new_end, drain ? 4 : 16)) {
        EngFault(s, EngineFaultKind::RingSetup, tail, "ring tail 0x%X lies outside the ring 0x%X-0x%X", tail,
                 s.start, s.end);
        return;
    }
    if (!drain) {
        EngInvalidateCache(s);
        Extend(s, new_end);
        return;
    }
    // A drain moves the end back: the engine stops at new_end.
    auto same = [&s](uint32_t a, uint32_t b) { return a == b || Continue(s, a) == Continue(s, b); };
    uint32_t p = s.fetch;
    uint64_t k = 0;
    while (!same(p, new_end) && k < s.pending.size()) {
        p = Continue(s, p) + 4;
        ++k;
    }
    if (!same(p, new_end)) {
        EngFault(s, EngineFaultKind::RingSetup, tail, "drain tail 0x%X is not among the unread ring words",
                 tail);
        return;
    }
    s.pending.resize(k);
    s.fetch_end = new_end;
}

void StartFetch(EngState& s) {
    const uint32_t start = Join(s.start_hi, s.start_lo);
    const uint32_t end = Join(s.end_hi, s.end_lo);
    if ((start & 0xF) || (end & 0xF) || end <= start) {
        EngFault(s, EngineFaultKind::RingSetup, start, "ring 0x%X-0x%X cannot be started", start, end);
        s.running = false;
        return;
    }
    s.start = start;
    s.end = end;
    s.running = true;
    s.reprogram = false;
    s.fetch = start;
    s.fetch_end = start;
    s.pending.clear();
    s.ring_parser = EngParser{};
    EngInvalidateCache(s);
    const uint32_t new_end = s.tail + 16;
    if (!EndInRing(s, new_end)) {
        EngFault(s, EngineFaultKind::RingSetup, s.tail, "ring tail 0x%X lies outside the ring 0x%X-0x%X",
                 s.tail, start, end);
        return;
    }
    Extend(s, new_end);
}

void StartCall(EngState& s, uint32_t units) {
    const uint32_t address = Join(s.call_hi, s.call_lo & 0xFFFFF0u);
    if (s.executing_call || s.in_call) {
        EngFault(s, EngineFaultKind::NestedCall, address, "indirect call of 0x%X from inside a called buffer",
                 address);
        return;
    }
    if (units == 0) return;
    s.in_call = true;
    s.call_start = s.call_pos = address;
    s.call_end = uint64_t{address} + uint64_t{units} * 16;
    s.call_parser = EngParser{};
    ++s.stats.calls;
}

void AbortCall(EngState& s) {
    s.in_call = false;
    s.call_parser = EngParser{};
}

void RingControl(EngState& s, uint32_t tag, uint32_t v) {
    switch (tag) {
        case kCmdTagRingStartLow: s.start_lo = v; break;
        case kCmdTagRingStartHigh:
            s.start_hi = v;
            if (s.running) s.reprogram = true;
            break;
        case kCmdTagRingEndLow: s.end_lo = v; break;
        case kCmdTagRingEndHigh:
            s.end_hi = v;
            if (s.running) s.reprogram = true;
            break;
        case kCmdTagTailLow: s.tail_lo = v; break;
        case kCmdTagTailHigh: SetTail(s, Join(v, s.tail_lo), (v & kCmdTailDrain) != 0); break;
        case kCmdTagWrapLow: s.wrap_lo = v; break;
        case kCmdTagWrapHigh: s.wrap = Join(v, s.wrap_lo); break;
        case kCmdTagFetch:
            if (v & 1) {
                StartFetch(s);
            } else {
                s.running = false;
            }
            break;
        case kCmdTagCallLow: s.call_lo = v; break;
        case kCmdTagCallHigh: s.call_hi = v; break;
        case kCmdTagCallUnits: StartCall(s, v); break;
        default: break;  // other ring-control words have no effect in this model
    }
}

void FencePort(EngState& s, uint32_t tag, uint32_t v) {
    switch (tag) {
        case kCmdTagFenceAddress: s.fence_addr_lo = v; break;
        case kCmdTagFenceValue: s.fence_value_lo = v; break;
        case kCmdTagFenceIssue: {
            const uint32_t op = (v >> 16) & 0xFF;
            const uint32_t value = Join(v >> 8, s.fence_value_lo);
            const uint32_t address = Join(v, s.fence_addr_lo);
            if ((op & 0xF0) != kCmdFenceOpGroup) {
                EngFault(s, EngineFaultKind::BadCommand, address, "fence op 0x%02X is not a fence", op);
                return;
            }
            if (op & kCmdFenceOpMemory) {
                if (!EngCopyToBus(s, address, &value, sizeof(value))) {
                    EngFault(s, EngineFaultKind::BusAddress, address, "fence 0x%X to 0x%X: not memory", value,
                             address);
                }
            } else {
                s.chip->SetRegisterHeld(kEngRegFence, value);
            }
            s.last_fence = value;
            ++s.stats.fences;
            if (op & kCmdFenceOpInterrupt) {
                s.status2 |= kEngIrq2Fence;
                ++s.stats.fence_interrupts;
            }
            break;
        }
        default: break;  // other words of this port (flip sync) have no effect in this model
    }
}

// --- packets ---------------------------------------------------------------------

void StreamWrite(EngState& s, uint32_t reg_word, uint32_t value) {
    const uint32_t off = reg_word & 0xFFFCu;
    if (s.log_writes && s.writes.size() < kTraceLimit) s.writes.push_back(EngineWrite{off, value, s.executing_call});
    if (off >= kEngRegConfigMirror) EngInvalidateCache(s);  // the page table register or its sequencer offset
    if (off < s.regs.size && !s.regs.special[off / 4]) {
        std::memcpy(s.regs.bytes + off, &value, 4);  // a plain register
        return;
    }
    s.chip->WindowWriteHeld(off, value, 32);
}

void UpperWrite(EngState& s, uint32_t reg_word, uint32_t value) {
    const uint32_t off = reg_word & 0xFFFCu;
    if (s.log_writes && s.writes.size() < kTraceLimit) {
        s.writes.push_back(EngineWrite{kCmdUpperWindow + off, value, s.executing_call});
    }
    s.upper[off] = value;
    if (off == kEngUpperHostData) Eng2dHostData(s, value);
}

uint32_t FormOf(uint32_t header) { return (header >> 16) & 0x7F; }

// A word the engine does not know: skipped in the ring, ends a call.
void Unknown(EngState& s, uint32_t w, uint64_t at, const char* what) {
    EngFault(s, EngineFaultKind::UnknownWord, at, "%s 0x%08X at 0x%llX", what, w,
             static_cast<unsigned long long>(at));
    if (s.executing_call) AbortCall(s);
}

// Words left in the called buffer after the current one; unlimited in the ring.
uint64_t Remaining(const EngState& s) { return s.executing_call ? (s.call_end - s.call_pos) / 4 : ~0ull; }

void Overrun(EngState& s, const EngParser& p) {
    EngFault(s, EngineFaultKind::PacketOverrun, p.at, "packet 0x%08X at 0x%llX runs past the end of its buffer",
             p.header, static_cast<unsigned long long>(p.at));
    AbortCall(s);
}

void Begin(EngState& s, EngParser& p, uint32_t w, uint64_t at) {
    if (CmdIsFiller(w) || CmdForm(w) == kCmdMarkerForm) return;
    if ((w >> 24) == 0xFE) {
        const uint32_t form = FormOf(w);
        if (form <= 5 || form == 7) {
            p = EngParser{};
            p.phase = EngParser::Header;
            p.header = w;
            p.at = at;
            if (Remaining(s) < 3) Overrun(s, p);
            return;
        }
        Unknown(s, w, at, "unknown packet header");
        return;
    }
    if (CmdIsShortPair(w)) {
        p = EngParser{};
        p.phase = EngParser::ShortValue;
        p.header = w;
        p.at = at;
        p.reg = CmdShortPairRegister(w);
        if (Remaining(s) < 1) Overrun(s, p);
        return;
    }
    if (w == kCmdLegacyFence) {
        // Recognised and skipped: the engine keeps no legacy fence.
        p = EngParser{};
        p.phase = EngParser::Legacy;
        p.header = w;
        p.at = at;
        if (Remaining(s) < kCmdLegacyFenceWords - 1) Overrun(s, p);
        return;
    }
    Unknown(s, w, at, "unknown command word");
}

void HeaderDone(EngState& s, EngParser& p) {
    const uint32_t form = FormOf(p.header);
    const uint32_t low = CmdLow(p.header);
    p.count = p.words[0];
    p.seen = 0;
    if (form == 2) {
        StreamWrite(s, p.words[0], p.words[1]);
        p.phase = EngParser::Stream;
        p.reg = low;
        return;
    }
    p.total = (form == 0 || form == 5 || form == 7) ? CmdPairsPayloadWords(p.count) : CmdValuesPayloadWords(p.count);
    if (p.total > Remaining(s)) {
        Overrun(s, p);
        return;
    }
    if (form == 3) {
        StreamWrite(s, low, p.words[1]);
        // A block of words for the 3D port says how many follow.
        if (low == kEngRegReadAddress && s.e3d) Eng3dAnnounce(s, p.count);
    }
    p.phase = p.total ? EngParser::Payload : EngParser::Idle;
}

void PayloadWord(EngState& s, EngParser& p, uint32_t w) {
    const uint32_t form = FormOf(p.header);
    const uint32_t low = CmdLow(p.header);
    const uint64_t i = p.seen;
    switch (form) {
        case 0: case 5: case 7: {
            // Two pairs per 16-byte block; a lone last pair leaves two pad words.
            const uint64_t pair = (i / 4) * 2 + (i % 4) / 2;
            if (pair < p.count) {
                if ((i & 1) == 0) {
                    p.reg = w;
                } else {
                    StreamWrite(s, p.reg, w);
                }
            }
            break;
        }
        case 1: if (i < p.count) UpperWrite(s, low, w); break;
        case 3: if (i < p.count) StreamWrite(s, low + 4, w); break;
        case 4: if (i < p.count) StreamWrite(s, low, w); break;
        default: break;
    }
    if (++p.seen >= p.total) p.phase = EngParser::Idle;
}

// A word that ends an open stream: a block header, or its after-call form.
bool EndsStream(uint32_t w) {
    if ((w >> 24) != 0xFE) return false;
    const uint32_t form = FormOf(w);
    return form <= 7 && CmdForm(w) != kCmdMarkerForm;
}

bool PairsForm(uint32_t form) { return form == 0 || form == 5 || form == 7; }

// Register-pair packets of the called buffer without the word-by-word
// dispatch: fillers, pair headers whose words and payload are there, and
// their payloads, as far as the page the run's cache holds and `budget`
// allow. Plain registers are stored at once; any other write goes through
// StreamWrite with the parser and the call brought up to date first, and the
// run stops after one that changed what it relies on (the call ended or
// moved, the engine was reset, the page table changed). Anything else is left
// to Execute. Returns the words executed.
uint32_t CallRun(EngState& s, uint32_t budget) {
    EngParser& p = s.call_parser;
    bool payload = p.phase == EngParser::Payload;
    if (!payload && p.phase != EngParser::Idle) return 0;
    if (payload && !PairsForm(FormOf(p.header))) return 0;
    const uint64_t base = s.call_pos;
    const uint64_t page = base & ~uint64_t{kPageSize - 1};
    if (page != s.cache_page || !s.cache_host || (base & 3)) return 0;
    uint64_t n = std::min<uint64_t>((page + kPageSize - base) / 4, (s.call_end - base) / 4);
    n = std::min<uint64_t>(n, budget);
    const uint8_t* src = s.cache_host + (base - page);
    auto word = [src](uint64_t k) {
        uint32_t w;
        std::memcpy(&w, src + 4 * k, 4);
        return w;
    };
    const ChipModel::RegisterFile rf = s.regs;
    const bool log = s.log_writes;
    uint64_t seen = p.seen, total = p.total, count = p.count;
    uint32_t reg = p.reg;
    uint32_t done = 0;
    uint32_t counted = 0;  // words already in the statistics
    auto settle = [&] {
        s.call_pos = base + 4ull * done;
        s.stats.call_words += done - counted;
        counted = done;
        p.seen = seen;
        p.reg = reg;
        p.phase = payload ? EngParser::Payload : EngParser::Idle;
    };
    s.executing_call = true;
    while (done < n) {
        const uint32_t w = word(done);
        if (!payload) {
            if (CmdIsFiller(w)) {
                ++done;
                continue;
            }
            if ((w >> 24) != 0xFE || !PairsForm(FormOf(w)) || n - done < 4) break;
            const uint64_t after = (s.call_end - (base + 4ull * (done + 4))) / 4;  // words behind the header
            const uint32_t pairs = word(done + 1);
            if (CmdPairsPayloadWords(pairs) > after) break;  // Execute reports the overrun
            p = EngParser{};
            p.header = w;
            p.at = base + 4ull * done;
            p.words[0] = pairs;
            p.words[1] = word(done + 2);
            p.words[2] = word(done + 3);
            p.got = 3;
            p.count = pairs;
            p.total = CmdPairsPayloadWords(pairs);
            count = pairs;
            total = p.total;
            seen = 0;
            reg = 0;
            payload = total != 0;
            done += 4;
            continue;
        }
        const uint64_t i = seen++;
        ++done;
        if (seen >= total) payload = false;
        const uint64_t pair = (i / 4) * 2 + (i % 4) / 2;  // two pairs per 16-byte block
        if (pair >= count) continue;
        if ((i & 1) == 0) {
            reg = w;
            continue;
        }
        const uint32_t off = reg & 0xFFFCu;
        if (off < 0x8000 && off < rf.size && !rf.special[off / 4]) {
            if (log && s.writes.size() < kTraceLimit) s.writes.push_back(EngineWrite{off, w, true});
            std::memcpy(rf.bytes + off, &w, 4);
            continue;
        }
        settle();
        const EngParser::Phase phase = p.phase;
        StreamWrite(s, reg, w);
        if (!s.in_call || s.cache_page != page || p.phase != phase || s.call_pos != base + 4ull * done) {
            s.executing_call = false;
            return done;
        }
    }
    settle();
    s.executing_call = false;
    return done;
}

void Execute(EngState& s, EngParser& p, uint32_t w, uint64_t at) {
    switch (p.phase) {
        case EngParser::Idle: Begin(s, p, w, at); break;
        case EngParser::Header:
            p.words[p.got++] = w;
            if (p.got == 3) HeaderDone(s, p);
            break;
        case EngParser::Payload: PayloadWord(s, p, w); break;
        case EngParser::Stream:
            if (EndsStream(w)) {
                p.phase = EngParser::Idle;
                Begin(s, p, w, at);
            } else if (!CmdIsFiller(w)) {
                StreamWrite(s, p.reg, w);
            }
            break;
        case EngParser::ShortValue:
            p.phase = EngParser::Idle;
            StreamWrite(s, p.reg, w);
            break;
        case EngParser::Legacy:
            if (++p.seen == kCmdLegacyFenceWords - 1) p.phase = EngParser::Idle;
            break;
    }
}

void FinishCall(EngState& s) {
    const EngParser& p = s.call_parser;
    if (p.phase != EngParser::Idle && p.phase != EngParser::Stream) {
        EngFault(s, EngineFaultKind::PacketOverrun, p.at,
                 "packet 0x%08X at 0x%llX runs past the end of the called buffer", p.header,
                 static_cast<unsigned long long>(p.at));
    }
    AbortCall(s);
}

// Takes the next ring word; false when the engine has caught up with the tail.
bool FetchRing(EngState& s, uint32_t* w, uint32_t* at) {
    if (!s.running || s.fetch == s.fetch_end) return false;
    bool used_wrap = false;
    const uint32_t p = Continue(s, s.fetch, &used_wrap);
    if (used_wrap) s.wrap = kEngNoWrap;  // the wrap point serves one lap
    s.fetch = p;
    if (p == s.fetch_end) return false;
    uint32_t m = 0;
    if (!EngReadWord(s, p, &m)) {
        EngFault(s, EngineFaultKind::BusAddress, p, "ring word at 0x%X is not memory", p);
        s.running = false;
        return false;
    }
    if (!s.pending.empty()) {
        const uint32_t copy = s.pending.front();
        s.pending.pop_front();
        if (copy != m) {
            EngFault(s, EngineFaultKind::RingOverwrite, p,
                     "ring word at 0x%X was overwritten before the engine read it (0x%08X, now 0x%08X)", p,
                     copy, m);
        }
    }
    s.fetch = p + 4;
    *w = m;
    *at = p;
    return true;
}

}  // namespace

uint32_t EngRingPosition(const EngState& s, uint32_t p) {
    return p == s.fetch_end ? p : Continue(s, p);
}

bool EngFrontEndBusy(const EngState& s) {
    if (s.in_call) return true;
    if (!s.running || s.fetch == s.fetch_end) return false;
    return EngRingPosition(s, s.fetch) != s.fetch_end;
}

void EngCommandPort(EngState& s, uint32_t word) {
    const uint32_t tag = CmdPortTag(word);
    const uint32_t v = CmdPortValue(word);
    switch (s.select) {
        case kCmdSelectRingControl: RingControl(s, tag, v); break;
        case kCmdSelectFence: FencePort(s, tag, v); break;
        default: break;  // the idle port and the table ports keep nothing in this model
    }
}

uint32_t EngRun(EngState& s, uint32_t max_steps) {
    uint32_t steps = 0;
    EngInvalidateCache(s);
    while (steps < max_steps && !s.stuck) {
        if (s.in_call) {
            if (s.call_pos >= s.call_end) {
                FinishCall(s);
                continue;
            }
            if (const uint32_t done = CallRun(s, max_steps - steps)) {
                steps += done;
                continue;
            }
            uint32_t w = 0;
            const uint64_t at = s.call_pos;
            if (!EngFetchWord(s, at, &w)) {
                EngFault(s, EngineFaultKind::BusAddress, at, "called buffer word at 0x%llX is not memory",
                         static_cast<unsigned long long>(at));
                AbortCall(s);
                continue;
            }
            s.call_pos += 4;
            ++s.stats.call_words;
            ++steps;
            s.executing_call = true;
            Execute(s, s.call_parser, w, at);
            s.executing_call = false;
            continue;
        }
        uint32_t w = 0, at = 0;
        if (!FetchRing(s, &w, &at)) break;
        ++s.stats.ring_words;
        ++steps;
        Execute(s, s.ring_parser, w, at);
    }
    EngInvalidateCache(s);
    return steps;
}

}  // namespace plat
