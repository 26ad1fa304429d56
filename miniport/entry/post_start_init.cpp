// The initialisation run after start: clocks, the power-state callback, the
// display timer, the EDID check and the usable memory.
#include "miniport/core/bios_regs.h"
#include "miniport/bios/cbios_context.h"
#include "miniport/bios/chip_clock.h"
#include "miniport/bios/hw_init.h"
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_init.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/interrupts.h"
#include "miniport/core/kernel_services.h"
#include "miniport/display/scanout/display_configuration.h"
#include "nivra/chip_ids.h"

namespace {

constexpr uint16_t kVendorSubsys10CF = 0x10CF;
constexpr uint32_t kFixedMemoryClock = 300;
constexpr uint32_t kFixedEngineClock = 200;
constexpr uint32_t kClockBoardSignature = 0x0578041A;
constexpr uint32_t kRegMemoryControl = 0x8574;
constexpr uint32_t kMemoryControlValue = 0x1E0;
constexpr uint8_t kSeqUsableMemory = 0x4D;

void SetUpClocks(AdapterContext* ctx, HwState* hw) {
    ChipGetClock(ctx, kClockMemory, &hw->memory_clock);
    ChipGetClock(ctx, kClockEngine, &hw->engine_clock);
    const bool fixed = hw->subsystem_vendor_id == kVendorSubsys10CF ||
                       hw->host_bridge_subsystem_vendor == kVendorSubsys10CF ||
                       hw->device_id == nivra::kDevSondrelS100 || hw->device_id == nivra::kDevSondrelS110;
    if (fixed) {
        hw->default_memory_clock = kFixedMemoryClock;
        hw->default_engine_clock = kFixedEngineClock;
    } else {
        hw->default_memory_clock = hw->memory_clock;
        ChipGetClock(ctx, kClockMemoryStrap, &hw->current_memory_clock);
        ChipGetClock(ctx, kClockEngine, &hw->current_engine_clock);
    }
    if (hw->cbios && hw->cbios->state.board_signature == kClockBoardSignature &&
        hw->default_memory_clock != hw->memory_clock &&
        ChipSetClock(ctx, kClockMemory, hw->default_memory_clock) == 0)
        hw->memory_clock = hw->default_memory_clock;
}

// Sequencer 0x4D bits 4-5: all, a quarter, a half or three quarters of the
// memory is usable; the flag is bit 3, inverted when all of it is.
void SetUsableMemory(HwState* hw) {
    const uint8_t v = BiosReadSeq(hw, kSeqUsableMemory);
    const uint32_t part = (v >> 4) & 3;
    hw->usable_memory_size = part == 0 ? hw->memory_size : static_cast<uint32_t>(
                                                              uint64_t(hw->memory_size) * part / 4);
    const uint32_t bit3 = (v >> 3) & 1;
    hw->usable_memory_flag = part ? bit3 : bit3 ^ 1;
}

}  // namespace

bool AdapterPostStartInitialize(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return false;
    const bool molvar = hw->family_code == nivra::kFamilyMolvar;

    // The display configuration, the memory of each view (sized again: the
    // initialisation sized it once already for the video-BIOS header), and
    // the default mode table.
    DispConfigureDisplays(ctx);
    if (hw->view1) hw->view1->chip_ops.size_memory(hw->view1);
    ctx->chip_ops.size_memory(ctx);
    if (hw->memory_layout_flags & 1) EngineWrite32(hw, kRegMemoryControl, kMemoryControlValue);
    hw->default_mode_table = DispDefaultModeTable(&hw->default_mode_count);
    SetUpClocks(ctx, hw);

    if (!hw->power_registration)
        RegisterPowerStateCallback(&hw->power_registration, &hw->power_state);
    HwOutputSetup(ctx);
    if (!molvar) BiosWritePort(hw, kPwSeqIndex, 8);

    hw->edid_check = ReadRegistryDword(ctx, u"EDIDCheck", 0);
    KeInitializeTimerEx(&ctx->display_timer, SynchronizationTimer);
    InitHotPlugDpc(ctx);
    if (!ctx->chip_ops.aperture_init(ctx)) hw->parvex_kind_flag = 0;
    if (hw->hw_config & kHwConfigUsableMemoryCheck) SetUsableMemory(hw);

    return !(hw->two_adapter && !hw->enabled_at_boot);
}
