/*
 * Recovers a busy 3D engine in two stages. EngineReset pulses two sequencer registers and waits
 * for idle; only when that wait succeeds does it call EngineReinitialize, which clears registers,
 * reloads the tables from the constants here and starts the ring. Table loads share one
 * select/data register pair, so each block is a select followed by its words in order, and nothing
 * else may use the pair in between. The ring's live flag tells later submissions the outcome: 1
 * after a successful ring start, 0 when the engine stayed busy.
 */
#include "miniport/submit/engine_reset.h"

#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/interrupts.h"
#include "miniport/submit/ring.h"
#include "nivra/chip_ids.h"

namespace {

// The volatile sink keeps the compiler from dropping the loop. The wait is 65,536 iterations, not
// a fixed time, so it gets shorter on a faster CPU.
void Delay() {
    volatile uint32_t sink = 0;
    for (uint32_t i = 0; i < kEngineResetDelayLoops; ++i) {
        sink = i;
    }
    (void)sink;
}

// 8-bit sequencer accesses at window + 0x83C4 / 0x83C5.
void SeqWrite(HwState* hw, uint8_t index, uint8_t value) {
    // The index port chooses the register that the data port then reaches, so no other sequencer
    // access may come between the two steps.
    hw->access.write8(hw->port_window + kPwSeqIndex, index);
    hw->access.write8(hw->port_window + kPwSeqData, value);
}
uint8_t SeqRead(HwState* hw, uint8_t index) {
    hw->access.write8(hw->port_window + kPwSeqIndex, index);
    return hw->access.read8(hw->port_window + kPwSeqData);
}

void Select(HwState* hw, uint32_t select) { EngineWrite32(hw, kRegTableSelect, select); }
void Data(HwState* hw, uint32_t value) { EngineWrite32(hw, kRegTableData, value); }
void Words(HwState* hw, const uint32_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Data(hw, words[i]);
}
// Tags first..last in the top byte, value 0.
void TagRun(HwState* hw, uint32_t first, uint32_t last) {
    // Both ends are included: 0x30 to 0x36 sends seven words, 0x30000000 up to 0x36000000. A tag
    // above 0xFF would lose its high bits in the shift.
    for (uint32_t t = first; t <= last; ++t) Data(hw, t << 24);
}
void Zeros(HwState* hw, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Data(hw, 0);
}

constexpr uint32_t kTable1203[] = {
    0x00030003, 0x03030300, 0x00040004, 0x04040400, 0x01010001, 0x00010101, 0x00050005,
    0x05050500, 0x01060006, 0x05060601, 0x020B000B, 0x00020202, 0x020D000D, 0x050D0D02,
    0x00080008, 0x08080800, 0x0109000C, 0x08090C01, 0x020B000B, 0x080A0A02,
};
constexpr uint32_t kTable1503[] = {0x41E03C05, 0x07714434, 0x11B36CA5, 0x2176E565, 0x377BD680};
constexpr uint32_t kTable1703[] = {
    0x40D0340D, 0x41A0681A, 0x42709C27, 0x0330CC33, 0x04711C47, 0x05715C57, 0x0711C471, 0x08721C87,
    0x0AA2A8AA, 0x0C731CC7, 0x0F63D8F6, 0x11C4711C, 0x13D4F53D, 0x15B56D5B, 0x1755D575, 0x18E6398E,
    0x1BA6E9BA, 0x1E1785E1, 0x20581605, 0x22689A26, 0x26198661, 0x296A5A96, 0x2C5B16C5, 0x2F1BC6F1,
    0x31AC6B1A, 0x340D0340, 0x364D9364, 0x386E1B86, 0x3A6E9BA6, 0x3C6F1BC6, 0x3E4F93E4,
};
constexpr uint32_t kKind4[] = {0x00000004, 0x08000000, 0x0A0000C1, 0x0B0000DB, 0x0C0000D3,
                               0x0D0000C3, 0x0E000081, 0x12000080, 0x130000DF, 0x200F008B,
                               0x40008408, 0x44000000, 0x46000000, 0x47000400};
// Kind 5: the second word carries the memory size and is computed.
constexpr uint32_t kKind5Rest[] = {0x0800004B, 0x0A000049, 0x0B0000FB, 0x0C000001, 0x0D0000CB,
                                   0x0E000009, 0x12000000, 0x130000DB, 0x200F0000, 0x40008408,
                                   0x44000000, 0x46000000, 0x47000400};
constexpr uint32_t kKind6[] = {0x00001004, 0x0800004B, 0x0A000049, 0x0B0000FB, 0x0C000001,
                               0x0D0000CB, 0x0E000009, 0x12000000, 0x130000DB, 0x20000000,
                               0x40008408, 0x44000000, 0x46000000, 0x47000400};
constexpr uint32_t kKind7[] = {0x00001004, 0x08000249, 0x0A0002C9, 0x0B0002FB, 0x0C000000, 0x0D0002CB,
                               0x0E000009, 0x10000049, 0x110002FF, 0x12000008, 0x130002DB, 0x20000000,
                               0x40008408, 0x44000000, 0x46000000, 0x47000404};

// Takes the count from the array's type, so editing a table also changes how many words are sent.
template <size_t N>
void Words(HwState* hw, const uint32_t (&words)[N]) {
    Words(hw, words, N);
}

void KindTable(AdapterContext* ctx, HwState* hw) {
    switch (ctx->chip_kind) {
        case nivra::kChipKindM400:
            Select(hw, 0xFE0000);
            Words(hw, kKind4);
            break;
        case nivra::kChipKindBrenixHP:
            Select(hw, 0xFE0000);
            Data(hw, 0x00001004);
            // The size goes in as whole megabytes times 0x1000: 256 MB gives 0x100 * 0x1000 =
            // 0x100000, so the word is 0x01100000. The top byte stays 0x01 only below 4096 MB.
            Data(hw, 0x01000000 + (hw->memory_size / 0x100000) * 0x1000);
            Words(hw, kKind5Rest);
            break;
        case nivra::kChipKindBrenixHD:
            Select(hw, 0xFE0000);
            Words(hw, kKind6);
            break;
        case nivra::kChipKindBrenixHC:
            Select(hw, 0xFE0000);
            Words(hw, kKind7);
            break;
        default:
            break;
    }
}

}  // namespace

NTSTATUS EngineReinitialize(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!BiosWindowReady(hw)) return STATUS_INVALID_PARAMETER;
    for (uint32_t r = 0x00; r <= 0x38; r += 4) EngineWrite32(hw, r, 0);
    for (uint32_t r = 0x1E00; r <= 0x1FE0; r += 32) EngineWrite32(hw, r, 0);
    Select(hw, 0x10000);
    TagRun(hw, 0x00, 0x9A);
    // The index fills the top byte of the select, from 0x00020000 to 0x0F020000, and each of the
    // 16 blocks gets its own run of 49 tagged words.
    for (uint32_t i = 0; i < 16; ++i) {
        Select(hw, (i << 24) | 0x20000);
        TagRun(hw, 0x00, 0x30);
    }
    for (uint32_t i = 0; i < 16; ++i) {
        Select(hw, (i << 24) | 0x20020000);
        TagRun(hw, 0x30, 0x36);
    }
    Select(hw, 0xFE020000);
    TagRun(hw, 0x00, 0x0D);
    Select(hw, 0x12030000);
    Words(hw, kTable1203);
    Select(hw, 0x15030000);
    Words(hw, kTable1503);
    Select(hw, 0x17030000);
    Words(hw, kTable1703);
    Select(hw, 0x30000);
    Zeros(hw, 16);
    Select(hw, 0x11030000);
    Zeros(hw, 32);
    Select(hw, 0x14030000);
    Zeros(hw, 8);
    Select(hw, 0x40000);
    TagRun(hw, 0x00, 0x52);
    KindTable(ctx, hw);
    // Fetching is switched off before the ring is started again below.
    EngineWrite32(hw, kRegCommandSelect, kRingControlSelect);
    EngineWrite32(hw, kRegCommandData, nivra::kCmdFetchOff);
    EngineWrite32(hw, kRegCommandSelect, kRingControlSelect);
    EngineWrite32(hw, kRegCommandData, 0x02000000);
    if (!RingPresent(hw)) return STATUS_SUCCESS;
    const NTSTATUS s = RingInit(ctx);
    // The ring runs again from its first word.
    if (NT_SUCCESS(s)) hw->ring.live = 1;
    return s;
}

NTSTATUS EngineReset(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!BiosWindowReady(hw)) return STATUS_INVALID_PARAMETER;
    if ((EngineRead32(hw, kRegEngineStatus) & kEngineBusyMask) == 0) return STATUS_SUCCESS;
    SeqWrite(hw, kSeqEngineReset, 0x0F);
    Delay();
    SeqWrite(hw, kSeqEngineReset, 0x00);
    // Only bit 0x40 is pulsed; the other bits keep the value read. With a = 0x21 the register gets
    // 0x61, then 0x21. The bit ends clear even if it was set before.
    const uint8_t a = SeqRead(hw, kSeqEngineControl);
    SeqWrite(hw, kSeqEngineControl, static_cast<uint8_t>(a | 0x40));
    Delay();
    SeqWrite(hw, kSeqEngineControl, static_cast<uint8_t>(a & 0xBF));
    EngineWrite32(hw, kRegInterruptEnable, 0);
    Delay();
    // The reload must not start while the engine is busy, and EngineReinitialize does not check
    // for that itself.
    if (!WaitEngineIdle(ctx)) {
        // Still hung: the next submission starts the ring again.
        hw->ring.live = 0;
        return STATUS_IO_TIMEOUT;
    }
    const NTSTATUS s = EngineReinitialize(ctx);
    // Interrupts come back on even when the ring failed to start; the caller still gets the ring's
    // status.
    SetInterruptEnables(hw, kRingInterruptEnables);
    return s;
}
