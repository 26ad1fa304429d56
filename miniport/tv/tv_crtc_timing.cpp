/*
 * Writes a timing record into the standard CRTC registers, then sets the pixel clock. Bit places
 * the higher bits of wide values in shared overflow registers. The lock bits are cleared before
 * the timing writes and put back after the clock, and for controller 1 the sequencer select must
 * surround all of it.
 */
#include "miniport/tv/tv_crtc_timing.h"

#include "miniport/bios/chip_clock.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/bios_regs.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"

namespace {

constexpr uint8_t kSeqIga2Select = 0x26;
constexpr uint8_t kIga2On = 0x4F, kIga2Off = 0x40;
constexpr uint8_t kCrtcLock = 0x35, kCrtcLockBits = 0x30;
constexpr uint8_t kCrtcHOverflow = 0x5D, kCrtcVOverflow = 0x5E;

// Bit `from` of `value` into bit `to` of CRTC register `reg`.
void Bit(HwState* hw, uint8_t reg, uint32_t to, uint32_t value, uint32_t from) {
    // The mask covers just the target bit, so its neighbours, which belong to other values,
    // survive.
    BiosModifyCrtc(hw, reg, static_cast<uint8_t>(1u << to), static_cast<uint8_t>(((value >> from) & 1) << to));
}

}  // namespace

uint32_t HwProgramStandardCrtcTiming(AdapterContext* ctx, const CrtcTimingRecord& t) {
    HwState* hw = ctx->hw;
    const bool iga2 = ctx->display.controller == 1;
    if (iga2) BiosWriteSeq(hw, kSeqIga2Select, kIga2On);
    const uint8_t lock = BiosReadCrtc(hw, kCrtcLock);
    BiosWriteCrtc(hw, kCrtcLock, lock & ~kCrtcLockBits);

    const IgaModeRecord& mode = hw->display.iga_mode[ctx->display.controller & 1];
    const bool wide_blank = (mode.width == 640 && mode.height == 480) || (mode.width == 1280 && mode.height == 1024);
    // The register holds the total less 5: 857 becomes 852, 0x354, so 0x54 goes to register 0 and
    // bit 8, a 1, to the overflow register.
    const uint32_t total = t.h_total - 5u;
    const uint32_t display = t.h_display - 1u;
    BiosWriteCrtc(hw, 0x00, static_cast<uint8_t>(total));
    Bit(hw, kCrtcHOverflow, 0, total, 8);
    BiosWriteCrtc(hw, 0x01, static_cast<uint8_t>(display));
    Bit(hw, kCrtcHOverflow, 1, display, 8);
    BiosWriteCrtc(hw, 0x02, static_cast<uint8_t>(t.h_display));
    Bit(hw, kCrtcHOverflow, 2, t.h_display, 8);
    // Six bits of the blank end are kept: 80 + 20 - 5 = 95, 0x5F, puts 0x1F in register 3 and bit
    // 5, a 0, in bit 7 of register 5.
    const uint32_t e = t.h_display + t.h_blank[0] + t.h_blank[1] + t.h_blank[2] - (wide_blank ? 5u : 2u);
    BiosModifyCrtc(hw, 0x03, 0x1F, static_cast<uint8_t>(e & 0x1F));
    Bit(hw, 0x05, 7, e, 5);
    BiosWriteCrtc(hw, 0x04, static_cast<uint8_t>(t.h_sync_start));
    Bit(hw, kCrtcHOverflow, 4, t.h_sync_start, 8);
    // Masked to five bits, since bit 7 of this register already holds part of the blank end.
    BiosModifyCrtc(hw, 0x05, 0x1F, static_cast<uint8_t>(t.h_sync_end & 0x1F));

    const uint32_t vt = t.v_total - 2u;
    BiosWriteCrtc(hw, 0x06, static_cast<uint8_t>(vt));
    Bit(hw, 0x07, 0, vt, 8);
    Bit(hw, 0x07, 5, vt, 9);
    Bit(hw, kCrtcVOverflow, 0, vt, 10);
    const uint32_t vd = t.v_display - 1u;
    BiosWriteCrtc(hw, 0x12, static_cast<uint8_t>(vd));
    Bit(hw, 0x07, 1, vd, 8);
    Bit(hw, 0x07, 6, vd, 9);
    Bit(hw, kCrtcVOverflow, 1, vd, 10);
    BiosWriteCrtc(hw, 0x15, static_cast<uint8_t>(vd));
    Bit(hw, 0x07, 3, vd, 8);
    Bit(hw, 0x09, 5, vd, 9);
    Bit(hw, kCrtcVOverflow, 2, vd, 10);
    BiosWriteCrtc(hw, 0x16, static_cast<uint8_t>(t.v_display + t.v_blank[0] + t.v_blank[1] + t.v_blank[2] - 2u));
    BiosWriteCrtc(hw, 0x10, static_cast<uint8_t>(t.v_sync_start));
    Bit(hw, 0x07, 2, t.v_sync_start, 8);
    Bit(hw, 0x07, 7, t.v_sync_start, 9);
    Bit(hw, kCrtcVOverflow, 4, t.v_sync_start, 10);
    BiosModifyCrtc(hw, 0x11, 0x0F, static_cast<uint8_t>(t.v_sync_end & 0x0F));

    // The status is held back so that the lock and the sequencer select are restored even when the
    // clock fails.
    const uint32_t status = ctx->chip_ops.set_clock(ctx, iga2 ? kClockPixel2 : kClockPixel1, t.pixel_clock);
    BiosWriteCrtc(hw, kCrtcLock, lock);
    if (iga2) BiosWriteSeq(hw, kSeqIga2Select, kIga2Off);
    return status;
}
