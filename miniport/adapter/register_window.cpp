// Register-window installation: which BAR is the register window and which
// the frame buffer, the mapping of the window and the switch to the
// memory-mapped accessors, and the family's extended-register unlock.
#include "miniport/bios/device_space.h"
#include "miniport/bios/hw_unlock.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_init.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"

uint32_t InstallRegisterWindow(AdapterContext* ctx, const AccessRange* bars, uint32_t count) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !bars) return kInitNoDevice;
    const bool molvar = hw->family_code == nivra::kFamilyMolvar;

    for (uint32_t i = 0; i < kMaxMemoryBars; ++i) {
        hw->bar_start[i] = i < count ? bars[i].start : 0;
        hw->bar_length[i] = i < count ? bars[i].length : 0;
    }
    hw->bar_count = count < kMaxMemoryBars ? count : kMaxMemoryBars;

    // Both windows need their own BAR. An adapter with a single BAR has no
    // frame-buffer aperture to take, so it is not started.
    if (count < 2 || bars[0].length == 0 || bars[1].length == 0) {
        DbgPrint("Nivra: %u memory BAR(s); a register window and a frame buffer are needed\n", count);
        return kInitNoDevice;
    }
    const AccessRange& regs = molvar ? bars[1] : bars[0];
    const AccessRange& fb = molvar ? bars[0] : bars[1];
    hw->frame_buffer_base = fb.start;
    hw->frame_buffer_length = fb.length;
    hw->register_window_base = regs.start;
    // The other families use a fixed window length, kept inside the BAR: a
    // mapping past a shorter BAR would reach memory the device does not decode.
    hw->register_window_length =
        molvar || regs.length < kOtherRegisterWindowLength ? regs.length : kOtherRegisterWindowLength;
    hw->register_window_in_io_space = regs.in_io_space;

    uint8_t* window = static_cast<uint8_t*>(
        MapRegisterRange(ctx, hw->register_window_base, hw->register_window_length,
                         hw->register_window_in_io_space ? kMapIoSpace : 0));
    if (hw->family_code == nivra::kFamilyKetrin) {
        ctx->frame_buffer_map = static_cast<uint8_t*>(
            MapRegisterRange(ctx, hw->frame_buffer_base, 4, hw->frame_buffer_map_flags));
    }
    if (!window) return kInitMappingFailed;
    hw->register_window = window;
    if (!HwInstallMemoryAccessors(hw, window, hw->register_window_length)) return kInitMappingFailed;
    if (!molvar) SaveCrtcLocks(hw);

    if (hw->family_code == nivra::kFamilyKetrin) {
        HwUnlockExtendedRegisters(hw, kKetrinUnlockIndex, kKetrinUnlockValue);
    } else if (hw->family_code == nivra::kFamilyParvex && !(ReadMiscOutput(hw) & 0x01)) {
        HwUnlockExtendedRegisters(hw, kParvexUnlockIndex, kParvexUnlockValue);
    }
    return kInitOk;
}
