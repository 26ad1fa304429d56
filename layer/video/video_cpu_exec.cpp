/*
 * Walks a range of command words, tells packets apart by the upper half of their header word, and
 * either stores their values into the register window or hands the packet's words to the kernel
 * through the announce callback. Both public entry points share one walker and differ only in
 * whether a 0xFE00 header is taken as a pair packet. A store beyond the window is counted and the
 * walk goes on, while a failed hand-off ends it at once. Hand-offs need the four prefix words in
 * front of the buffer.
 */
#include "layer/video/video_cpu_exec.h"

#include <cstring>

#include "layer/core/layer_status.h"

namespace {

constexpr ULONG kKindShift = 16;
constexpr ULONG kPairBase = 0x200000;  // 0xFE01 data words
constexpr ULONG kSkippedRegister = 0x326C;
constexpr ULONG kRunRequestKind = 2;
constexpr ULONG kAnnounceRun = 3, kAnnounceDone = 5;

ULONG Kind(ULONG word) { return word >> kKindShift; }
// 0xFE06 ends a 0xFE02 packet here, although the walker then steps over it as a single word.
// 0xFE00 is outside the range, so within a 0xFE02 packet it is data even in the command-buffer
// form.
bool IsHeader(ULONG word) { return Kind(word) >= 0xFE01 && Kind(word) <= 0xFE06; }
ULONG AlignUp4(ULONG i) { return (i + 3) & ~3u; }

bool StreamRegister(ULONG r) { return r == 0x41C || (r >= 0x420 && r <= 0x438) || r == 0x43C || (r >= 0x440 && r <= 0x6FC); }
bool ThreeDRegister(ULONG r) { return r >= 0xC00 && r <= 0xDFF; }
bool EngineLocal(ULONG r) { return (r >= 0x2380 && r <= 0x23FF) || (r >= 0x3380 && r <= 0x33FF) || r == kSkippedRegister; }

struct Run {
    VideoCpuExec* e;
    ULONG last;
    bool bad = false;

    void Write(ULONG reg, ULONG value) {
        // The sum is made in 64 bits so that a register number near 0xFFFFFFFF cannot wrap and
        // pass the check.
        if (uint64_t{reg} + 4 > e->window_bytes || !e->window) {
            ++e->refused;
            bad = true;
            return;
        }
        std::memcpy(e->window + reg, &value, 4);
    }
    // Data words available from `at` on, at most `n`.
    ULONG Clamp(ULONG at, ULONG n) const { return at >= last ? 0 : (n < last - at ? n : last - at); }
    // Reading past the end gives 0, so a header cut off before its count word has no data words.
    ULONG Word(ULONG i) const { return i < last ? e->words[i] : 0; }
};

ULONG Execute(VideoCpuExec* e, ULONG first, ULONG last, bool cmdbuf) {
    if (!e || !e->words) return kLayerBadRequest;
    // An empty or reversed range succeeds before its end is compared with the buffer size.
    if (first >= last) return kLayerOk;
    if (last > e->count) return kLayerBadRequest;
    if (e->options & kVideoExecKernel) return VideoSubmitRegisterRun(e, 0, last);
    Run run{e, last};
    ULONG i = first;
    while (i < last) {
        const ULONG h = e->words[i];
        const ULONG kind = Kind(h);
        const ULONG reg = h & 0xFFFF;
        const bool pairs = kind == 0xFE05 || (cmdbuf && kind == 0xFE00);
        if (kind < 0xFE01 && !pairs) {
            ++i;
            continue;
        }
        if (kind > 0xFE05) {
            ++i;
            continue;
        }
        const ULONG n = run.Word(i + 1);
        ULONG span = 0;  // words of the packet from its header
        bool hand_off = false;
        if (kind == 0xFE02) {
            // This packet has no count: word 1 names the register for word 2, and the words from
            // the third on all go to the register in the header's low half.
            ULONG end = i + 3;
            while (end < last && !IsHeader(e->words[end])) ++end;
            span = end - i;
            hand_off = (e->options & kVideoExecStreamRegs) && StreamRegister(run.Word(i + 1) & 0xFFFF);
            if (!hand_off) {
                if (i + 2 < last) run.Write(run.Word(i + 1) & 0xFFFF, run.Word(i + 2));
                for (ULONG j = i + 3; j < end; ++j) run.Write(reg, e->words[j]);
            }
        } else if (kind == 0xFE01) {
            const ULONG m = run.Clamp(i + 4, n);
            span = 4 + m;
            for (ULONG j = 0; j < m; ++j) run.Write(kPairBase + 4 * j, e->words[i + 4 + j]);
        } else if (kind == 0xFE03) {
            const ULONG m = run.Clamp(i + 4, n);
            span = 4 + m;
            hand_off = (e->options & kVideoExecStreamRegs) && StreamRegister(reg);
            if (!hand_off) {
                if (i + 2 < last) run.Write(reg, run.Word(i + 2));
                // The data words all go to the one register after the first, without advancing;
                // only 0xFE01 and 0xFE04 step the address by 4.
                for (ULONG j = 0; j < m; ++j) run.Write(reg + 4, e->words[i + 4 + j]);
            }
        } else if (kind == 0xFE04) {
            const ULONG m = run.Clamp(i + 4, n);
            span = 4 + m;
            hand_off = (e->options & kVideoExec3DRange) && ThreeDRegister(reg);
            if (!hand_off && reg != kSkippedRegister) {
                for (ULONG j = 0; j < m; ++j) run.Write(reg + 4 * j, e->words[i + 4 + j]);
            }
        } else {  // register pairs
            // n counts pairs. The cap keeps 2 * n from wrapping, and halving after the clamp drops
            // a register left without its value: with n = 3 and five words left, m is 2.
            const ULONG m = run.Clamp(i + 4, n > 0x7FFFFFFF ? 0x7FFFFFFF : 2 * n) / 2;
            span = 4 + 2 * m;
            const ULONG first_reg = m ? e->words[i + 4] : 0;
            // The first pair's register decides for the whole packet; later pairs are not looked
            // at.
            hand_off = m && (((e->options & kVideoExecStreamRegs) && StreamRegister(first_reg)) ||
                             ((e->options & kVideoExec3DRange) && ThreeDRegister(first_reg)));
            if (!hand_off) {
                const bool local = (e->options & kVideoExecEngineLocal) && !(e->options & kVideoExec3DRange);
                for (ULONG j = 0; j < m; ++j) {
                    const ULONG r = e->words[i + 4 + 2 * j];
                    if (local && EngineLocal(r)) continue;
                    run.Write(r, e->words[i + 5 + 2 * j]);
                }
                if (local && e->sync) e->sync(e->user);
            }
        }
        // A packet cut off by the end of the range may claim more words than remain, so the span
        // is held to them before a hand-off.
        if (span > last - i) span = last - i;
        if (hand_off && VideoSubmitRegisterRun(e, i, span) != kLayerOk) return kLayerFailed;
        // A 0xFE02 packet ends at the next header, which is read next; the
        // other packets are followed by their next header at a multiple of 4.
        const ULONG next = kind == 0xFE02 ? i + span : AlignUp4(i + span);
        // The rounding applies to the index in the buffer: a packet at 8 with 5 data words ends at
        // 17 and the next header is read at 20. Falling back to i + 1 keeps the loop moving.
        i = next > i ? next : i + 1;
    }
    return run.bad ? kLayerBadRequest : kLayerOk;
}

}  // namespace

ULONG VideoSubmitRegisterRun(VideoCpuExec* e, ULONG start, ULONG count) {
    if (!e || !e->prefixed || !e->words) return kLayerFailed;
    // The marker in the last prefix word is checked before the other three are overwritten with
    // the request.
    ULONG* prefix = e->words - 4;
    if (prefix[3] != kVideoRunMarker) return kLayerFailed;
    prefix[0] = kRunRequestKind;
    prefix[1] = start;
    prefix[2] = count;
    if (!e->announce) return kLayerFailed;
    if (e->announce(e->user, kAnnounceRun, start, count) != 0) return kLayerFailed;
    return e->announce(e->user, kAnnounceDone, start, count) == 0 ? kLayerOk : kLayerFailed;
}

ULONG VideoExecuteCommandsByCpu(VideoCpuExec* e, ULONG first, ULONG last) { return Execute(e, first, last, false); }
ULONG CmdBufExecuteCommandsByCpu(VideoCpuExec* e, ULONG first, ULONG last) { return Execute(e, first, last, true); }
