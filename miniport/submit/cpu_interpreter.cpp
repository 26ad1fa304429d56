// CPU command interpreter: the packet walk, one executor per packet kind,
// and the DMA-channel completion waits; user buffers' writes go by the
// rules of user_commands.h.
#include "miniport/submit/cpu_interpreter.h"

#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/interrupts.h"
#include "miniport/submit/user_commands.h"
#include "nivra/command_words.h"
#include "platform/base/status.h"
#include "platform/ntos/ntos.h"

using namespace nivra;

namespace {

// DMA channel start registers and their completion bits in register 0x200.
constexpr uint32_t kRegDma0Control = 0xE90;
constexpr uint32_t kRegDma1Control = 0xE94;
constexpr uint32_t kDmaStart = 3;
constexpr uint32_t kDma0Done = 0x20;
constexpr uint32_t kDma1Done = 0x80;

// Register byte offset named by a register word: its low 16 bits, dword aligned.
constexpr uint32_t RegisterOf(uint32_t word) { return word & 0xFFFCu; }

// One walk over one buffer.
struct Walk {
    AdapterContext* ctx;
    HwState* hw;
    CpuBufferOrigin origin;
    uint32_t writes;
    UserWriteRules rules;  // a user buffer's select and fence address
    // Without a ring the CPU is the only reader of every buffer: it reads
    // the packets the engine reads besides the block headers too.
    bool engine_reading;
};

// One register write of the lower window (or, for `upper`, the upper
// window). False when the write is refused: outside the mapped window, or
// not one a user buffer may make.
bool Write(Walk& w, uint32_t reg, uint32_t value, bool upper = false) {
    if (upper) {
        if (w.origin != kCpuBufferKernel) return false;
        reg += kCpuUpperWindow;
    } else if (w.origin != kCpuBufferKernel && !UserWriteAllowed(w.rules, reg, value)) {
        return false;
    }
    if (!WriteEngineRegister(w.hw, reg, value)) return false;
    ++w.writes;
    return true;
}

// Spins until register 0x200 shows `bit`, then acknowledges it.
bool WaitDmaDone(Walk& w, uint32_t bit) {
    for (uint32_t i = 0; i < kCpuDmaWaitPolls; ++i) {
        const uint32_t status = EngineRead32(w.hw, kRegInterruptEnable);
        if (status & bit) {
            AcknowledgeInterrupt(w.ctx, status, bit);
            ++w.writes;
            return true;
        }
        KeStallExecutionProcessor(1);
    }
    DbgPrint("NivraKMD: DMA channel bit 0x%X not done after %u polls\n", bit, kCpuDmaWaitPolls);
    return false;
}

// Outcome of one packet.
struct Step {
    CpuExecStop stop;  // kCpuStopEnd: the packet ran in full
    uint32_t words;    // words the packet occupies
};

// Register pairs; `waits` waits for a DMA channel the block started.
Step RunRegisterPairs(Walk& w, const uint32_t* p, uint32_t left, bool waits) {
    const uint32_t n = p[1];
    const uint64_t need = kCmdHeaderWords + CmdPairsPayloadWords(n);
    if (need > left) return {kCpuStopTruncated, 0};
    bool wait0 = false, wait1 = false;
    const uint32_t* block = p + kCmdHeaderWords;
    for (uint32_t i = 0; i < n; i += 2, block += 4) {
        if (!Write(w, RegisterOf(block[0]), block[1])) return {kCpuStopRefused, 0};
        uint32_t last_reg = RegisterOf(block[0]), last_value = block[1];
        if (i + 1 < n) {
            if (!Write(w, RegisterOf(block[2]), block[3])) return {kCpuStopRefused, 0};
            last_reg = RegisterOf(block[2]);
            last_value = block[3];
        }
        if (waits && last_value == kDmaStart) {
            if (last_reg == kRegDma0Control) wait0 = true;
            if (last_reg == kRegDma1Control) wait1 = true;
        }
    }
    if (wait0 && !WaitDmaDone(w, kDma0Done)) return {kCpuStopTimeout, 0};
    if (wait1 && !WaitDmaDone(w, kDma1Done)) return {kCpuStopTimeout, 0};
    return {kCpuStopEnd, uint32_t(need)};
}

// 0xFE00 and 0xFE07: pairs, waiting for a DMA channel they start.
Step CpuExecRegisterPairs(Walk& w, const uint32_t* p, uint32_t left) { return RunRegisterPairs(w, p, left, true); }

// 0xFE05: pairs without the waits.
Step CpuExecRegisterPairsNoWait(Walk& w, const uint32_t* p, uint32_t left) {
    return RunRegisterPairs(w, p, left, false);
}

// 0xFE01: every value to one register of the upper window.
Step CpuExecUpperStream(Walk& w, const uint32_t* p, uint32_t left) {
    const uint32_t n = p[1];
    const uint64_t need = kCmdHeaderWords + CmdValuesPayloadWords(n);
    if (need > left) return {kCpuStopTruncated, 0};
    const uint32_t reg = RegisterOf(p[0]);
    for (uint32_t i = 0; i < n; ++i) {
        if (!Write(w, reg, p[kCmdHeaderWords + i], true)) return {kCpuStopRefused, 0};
    }
    return {kCpuStopEnd, uint32_t(need)};
}

// 0xFE02: word 2 to the register of word 1, then the words from word 4 up
// to the next block header (or the end of the buffer) to the header's register.
Step CpuExecStreamTail(Walk& w, const uint32_t* p, uint32_t left) {
    if (left < kCmdHeaderWords) return {kCpuStopTruncated, 0};
    if (!Write(w, RegisterOf(p[1]), p[2])) return {kCpuStopRefused, 0};
    const uint32_t reg = RegisterOf(p[0]);
    uint32_t i = kCmdHeaderWords;
    for (; i < left && !CmdIsBlockHeader(p[i]); ++i) {
        if (!Write(w, reg, p[i])) return {kCpuStopRefused, 0};
    }
    return {kCpuStopEnd, i};
}

// 0xFE03: word 2 to register R, then every value to R + 4.
Step CpuExecIndexedStream(Walk& w, const uint32_t* p, uint32_t left) {
    const uint32_t n = p[1];
    const uint64_t need = kCmdHeaderWords + CmdValuesPayloadWords(n);
    if (need > left) return {kCpuStopTruncated, 0};
    const uint32_t reg = RegisterOf(p[0]);
    if (!Write(w, reg, p[2])) return {kCpuStopRefused, 0};
    for (uint32_t i = 0; i < n; ++i) {
        if (!Write(w, reg + 4, p[kCmdHeaderWords + i])) return {kCpuStopRefused, 0};
    }
    return {kCpuStopEnd, uint32_t(need)};
}

// 0xFE04: every value to one register.
Step CpuExecStream(Walk& w, const uint32_t* p, uint32_t left) {
    const uint32_t n = p[1];
    const uint64_t need = kCmdHeaderWords + CmdValuesPayloadWords(n);
    if (need > left) return {kCpuStopTruncated, 0};
    const uint32_t reg = RegisterOf(p[0]);
    for (uint32_t i = 0; i < n; ++i) {
        if (!Write(w, reg, p[kCmdHeaderWords + i])) return {kCpuStopRefused, 0};
    }
    return {kCpuStopEnd, uint32_t(need)};
}

// A short register pair: the value of word 1 to the register the word names.
Step CpuExecShortPair(Walk& w, const uint32_t* p, uint32_t left) {
    if (left < 2) return {kCpuStopTruncated, 0};
    if (!Write(w, CmdShortPairRegister(p[0]), p[1])) return {kCpuStopRefused, 0};
    return {kCpuStopEnd, 2};
}

// Runs the packet at p (left words remain, at least 1).
Step ExecPacket(Walk& w, const uint32_t* p, uint32_t left) {
    const uint32_t word = p[0];
    if (CmdIsCpuFiller(word) || CmdForm(word) == kCmdMarkerForm) return {kCpuStopEnd, 1};
    // The two packets the engine reads besides the block headers, as it
    // reads them: a short pair is a write, the legacy fence is skipped.
    if (w.engine_reading && CmdIsShortPair(word)) return CpuExecShortPair(w, p, left);
    if (w.engine_reading && word == kCmdLegacyFence) {
        if (left < kCmdLegacyFenceWords) return {kCpuStopTruncated, 0};
        return {kCpuStopEnd, kCmdLegacyFenceWords};
    }
    // Every counted form reads word 1 before its count check.
    if (CmdIsBlockHeader(word) && left < 2) return {kCpuStopTruncated, 0};
    switch (CmdForm(word)) {
        case kCmdFormPairs:
        case kCmdFormWaitPairs: return CpuExecRegisterPairs(w, p, left);
        case kCmdFormVideoPairs: return CpuExecRegisterPairsNoWait(w, p, left);
        case kCmdFormUpperStream: return CpuExecUpperStream(w, p, left);
        case kCmdFormStreamTail: return CpuExecStreamTail(w, p, left);
        case kCmdFormIndexedStream: return CpuExecIndexedStream(w, p, left);
        case kCmdFormStream: return CpuExecStream(w, p, left);
        default: return {kCpuStopUnknown, 0};
    }
}

}  // namespace

bool CpuWriteAllowed(CpuBufferOrigin origin, uint32_t reg, uint32_t value) {
    return origin == kCpuBufferKernel || UserRegisterAllowedFast(reg, value);
}

NTSTATUS CpuExecuteBuffer(AdapterContext* ctx, const uint32_t* words, uint32_t n, CpuBufferOrigin origin,
                          CpuExecResult* result, bool engine_reading) {
    CpuExecResult r{kCpuStopEnd, 0, 0, 0};
    Walk w{ctx, ctx ? ctx->hw : nullptr, origin, 0, UserRulesFor(ctx), engine_reading};
    NTSTATUS status = STATUS_SUCCESS;
    if (n > 0 && !words) {
        r.stop = kCpuStopFault;
        status = STATUS_ACCESS_VIOLATION;
    } else if (!WaitEngineIdle(ctx)) {
        r.stop = kCpuStopTimeout;
        status = STATUS_IO_TIMEOUT;
    } else {
        while (r.consumed < n) {
            const Step s = ExecPacket(w, words + r.consumed, n - r.consumed);
            if (s.stop != kCpuStopEnd) {
                r.stop = s.stop;
                break;
            }
            r.consumed += s.words;
            if (!WaitEngineIdle(ctx)) {
                r.stop = kCpuStopTimeout;
                break;
            }
        }
        switch (r.stop) {
            case kCpuStopEnd: break;
            case kCpuStopTimeout: status = STATUS_IO_TIMEOUT; break;
            default: status = STATUS_ILLEGAL_INSTRUCTION; break;
        }
    }
    r.stop_word = r.stop == kCpuStopEnd ? n : r.consumed;
    r.writes = w.writes;
    if (r.stop != kCpuStopEnd && r.stop != kCpuStopFault) {
        DbgPrint("NivraKMD: CPU buffer stopped (%u) at word %u of %u\n", unsigned(r.stop), r.stop_word, n);
    }
    if (result) *result = r;
    return status;
}
