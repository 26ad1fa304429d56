// The rules for user command buffers and Render's scan of the engine road.
#include "miniport/submit/user_commands.h"

#include "miniport/core/adapter_context.h"
#include "nivra/command_words.h"
#include "nivra/shared_fence_page.h"

using namespace nivra;

namespace {

// A command-port data word: on the fence port only fences into the user
// slots of the shared fence page (words 2..1023, written to memory); the
// idle and stamp ports take anything.
bool PortWord(UserWriteRules& r, uint32_t value) {
    if (r.selected == 0) return false;
    if (r.selected != kCmdSelectFence || CmdIsFiller(value)) return true;
    switch (CmdPortTag(value)) {
        case kCmdTagFenceAddress:
            r.fence_address_lo = CmdPortValue(value);
            r.fence_address_set = true;
            return true;
        case kCmdTagFenceValue: return true;
        case kCmdTagFenceIssue: {
            const uint32_t op = (value >> 16) & 0xFF;
            if ((op & 0xF0) != kCmdFenceOpGroup || !(op & kCmdFenceOpMemory) || !r.fence_address_set) return false;
            const uint64_t address = (uint64_t{value & 0xFF} << 24) | r.fence_address_lo;
            return r.fence_page != 0 && (address & 3) == 0 && address >= r.fence_page + 4 * kFenceFirstUserSlot &&
                   address < r.fence_page + kFencePageBytes;
        }
        default: return false;
    }
}

// --- the engine's reading of a user command -------------------------------------------

// Register byte offsets as packets name them.
constexpr uint32_t kRegisterBits = 0xFFFCu;

struct Scan {
    UserWriteRules rules;
    const uint32_t* w;
    uint32_t n;
    uint8_t* data_words;

    // The word at `data` is the value of a counted write to a register
    // taking any value: a patch may replace it.
    void MarkData(uint32_t data) {
        if (data_words) data_words[data / 8] = static_cast<uint8_t>(data_words[data / 8] | (1u << (data % 8)));
    }
    // `count` such words from `first` on.
    void MarkDataRun(uint32_t first, uint32_t count) {
        if (!data_words) return;
        uint32_t k = first;
        const uint32_t end = first + count;
        for (; k < end && k % 8; ++k) MarkData(k);
        for (; k + 8 <= end; k += 8) data_words[k / 8] = 0xFF;
        for (; k < end; ++k) MarkData(k);
    }

    // One write; `data` is the index of its value word when the value is a
    // counted one (a patch may replace it), else n. Registers outside the
    // table (a word with bits outside the offsets the engine decodes would
    // alias another register) are refused.
    bool Write(uint32_t reg_word, uint32_t value, uint32_t data) {
        if (UserRegisterTakesAnyValueFast(reg_word)) {
            if (data < n) MarkData(data);
            return true;
        }
        return UserWriteAllowed(rules, reg_word, value);
    }
    // `count` counted writes to one register, their values the words from
    // `first` on. Writes to a register taking any value need no look at
    // their values.
    bool WriteRun(uint32_t reg, uint32_t first, uint32_t count) {
        if (UserRegisterTakesAnyValueFast(reg)) {
            MarkDataRun(first, count);
            return true;
        }
        for (uint32_t k = 0; k < count; ++k) {
            if (!UserWriteAllowed(rules, reg, w[first + k])) return false;
        }
        return true;
    }
};

// A word that ends the open stream of an 0xFE02 packet for the engine: any
// 0xFE word whose form (without the after-call bit) is 0..7, the marker aside.
bool EndsStream(uint32_t w) {
    return (w >> 24) == 0xFE && ((w >> 16) & 0x7F) <= 7 && CmdForm(w) != kCmdMarkerForm;
}

// True when each of the `count` register pairs from `p` (two to each four
// words) writes a register that takes any value.
bool AllPairsTakeAnyValue(const uint32_t* p, uint32_t count) {
    constexpr uint32_t kIndexMask = sizeof(kUserAnyValueTable.any) - 1;
    static_assert((kIndexMask & (kIndexMask + 1)) == 0, "a whole number of index bits");
    uint32_t outside = 0;
    uint32_t taken = 1;
    auto one = [&](uint32_t reg) {
        outside |= reg & ~(kUserRegisterLimit - 4);
        taken &= kUserAnyValueTable.any[(reg >> 2) & kIndexMask];
    };
    for (uint32_t k = 0; k + 1 < count; k += 2, p += 4) {
        one(p[0]);
        one(p[2]);
    }
    if (count & 1) one(p[0]);
    return outside == 0 && taken != 0;
}

struct Step {
    UserScanStop stop;
    uint32_t words;
};

// The block header at i (forms 0-5 and 7; the header's four words are there).
Step BlockPacket(Scan& s, uint32_t i) {
    const uint32_t* p = s.w + i;
    const uint32_t form = CmdForm(p[0]);
    const uint32_t low = CmdLow(p[0]);
    const uint32_t count = p[1];
    const uint32_t left = s.n - i;
    const uint32_t payload = i + kCmdHeaderWords;
    if (form == kCmdFormStreamTail) {
        if (!s.Write(p[1], p[2], i + 2)) return {kUserScanRefused, 0};
        // The stream runs to the next header; past the command the tail's
        // end block ends it. Its words are not counted: no patch there.
        uint32_t k = kCmdHeaderWords;
        if (UserRegisterTakesAnyValueFast(low)) {
            while (k < left && !EndsStream(p[k])) ++k;
            return {kUserScanOk, k};
        }
        for (; k < left && !EndsStream(p[k]); ++k) {
            if (CmdIsFiller(p[k])) continue;
            if (!UserWriteAllowed(s.rules, low, p[k])) return {kUserScanRefused, 0};
        }
        return {kUserScanOk, k};
    }
    const bool pairs = form == kCmdFormPairs || form == kCmdFormVideoPairs || form == kCmdFormWaitPairs;
    const uint64_t need = kCmdHeaderWords + (pairs ? CmdPairsPayloadWords(count) : CmdValuesPayloadWords(count));
    if (need > left) return {kUserScanTruncated, 0};
    if (pairs) {
        // Most packets write only registers that take any value: one
        // branch-free pass tells, and only a packet that writes another
        // one is walked write by write.
        if (AllPairsTakeAnyValue(s.w + payload, count)) {
            if (s.data_words) {
                for (uint32_t k = 0; k < count; ++k) s.MarkData(payload + (k / 2) * 4 + (k % 2) * 2 + 1);
            }
            return {kUserScanOk, uint32_t(need)};
        }
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t at = payload + (k / 2) * 4 + (k % 2) * 2;
            if (!s.Write(s.w[at], s.w[at + 1], at + 1)) return {kUserScanRefused, 0};
        }
        return {kUserScanOk, uint32_t(need)};
    }
    switch (form) {
        case kCmdFormUpperStream:
            // The upper window is the driver's.
            return {kUserScanRefused, 0};
        case kCmdFormIndexedStream:
            if (!s.Write(low, p[2], i + 2) || !s.WriteRun(low + 4, payload, count)) return {kUserScanRefused, 0};
            return {kUserScanOk, uint32_t(need)};
        case kCmdFormStream:
            if (!s.WriteRun(low, payload, count)) return {kUserScanRefused, 0};
            return {kUserScanOk, uint32_t(need)};
        default: return {kUserScanUnknown, 0};
    }
}

Step ScanPacket(Scan& s, uint32_t i) {
    const uint32_t w = s.w[i];
    const uint32_t left = s.n - i;
    if (CmdIsFiller(w) || CmdForm(w) == kCmdMarkerForm) return {kUserScanOk, 1};
    if ((w >> 24) == 0xFE) {
        // Forms the layer writes; 0xFE06, the after-call forms and the
        // rest of the 0xFE byte are not for user buffers.
        if (!CmdIsBlockHeader(w) || CmdForm(w) == kCmdForm06) return {kUserScanUnknown, 0};
        if (left < kCmdHeaderWords) return {kUserScanTruncated, 0};
        if (CmdForm(w) != kCmdFormPairs && CmdForm(w) != kCmdFormVideoPairs && CmdForm(w) != kCmdFormWaitPairs &&
            (CmdLow(w) & ~kRegisterBits) != 0) {
            return {kUserScanRefused, 0};
        }
        return BlockPacket(s, i);
    }
    if (CmdIsShortPair(w)) {
        if (left < 2) return {kUserScanTruncated, 0};
        const uint32_t reg = CmdShortPairRegister(w);
        if (!s.Write(reg, s.w[i + 1], i + 1)) return {kUserScanRefused, 0};
        return {kUserScanOk, 2};
    }
    if (w == kCmdLegacyFence) {
        // The engine recognises and skips it.
        if (left < kCmdLegacyFenceWords) return {kUserScanTruncated, 0};
        return {kUserScanOk, kCmdLegacyFenceWords};
    }
    return {kUserScanUnknown, 0};
}

}  // namespace

UserWriteRules UserRulesFor(const AdapterContext* ctx) {
    return UserWriteRules{ctx ? ctx->shared_fence_page_phys : 0, 0, 0, false};
}

bool UserRegisterAllowed(uint32_t reg, uint32_t value) {
    if (reg & 3) return false;
    if (reg == kCmdPortSelect) {
        for (uint32_t s : kUserSelects) {
            if (value == s) return true;
        }
        return false;
    }
    if (reg == kCmdPortData) return true;
    for (const UserRegisterRange& r : kUserRegisterRanges) {
        if (reg >= r.first && reg <= r.last) return true;
    }
    return false;
}

bool UserRegisterTakesAnyValue(uint32_t reg) {
    return reg != kCmdPortSelect && reg != kCmdPortData && UserRegisterAllowed(reg, 0);
}

bool UserPortWordAllowed(UserWriteRules& rules, uint32_t value) { return PortWord(rules, value); }

UserScanResult UserCommandScan(const AdapterContext* ctx, const uint32_t* words, uint32_t n,
                               uint8_t* data_words) {
    Scan s{UserRulesFor(ctx), words, n, data_words};
    uint32_t i = 0;
    // Up to its first block header the command may hold only filler and
    // the marker: Render's buffers follow one another in a DMA buffer, and
    // the engine reads a command that follows another one's tail inside the
    // tail's open stream, where only a block header starts a packet.
    for (; i < n && !CmdIsBlockHeader(words[i]); ++i) {
        if (!CmdIsFiller(words[i]) && CmdForm(words[i]) != kCmdMarkerForm) return {kUserScanUnknown, i};
    }
    while (i < n) {
        const Step step = ScanPacket(s, i);
        if (step.stop != kUserScanOk) return {step.stop, i};
        i += step.words;
    }
    return {kUserScanOk, n};
}
