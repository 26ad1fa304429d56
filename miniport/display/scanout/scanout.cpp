#include "miniport/display/scanout/scanout.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/scanout/pointer.h"
#include "platform/base/status.h"

namespace {

// The format register's data byte: the high byte of the format word, with
// the controller's depth bit set or cleared by bit 2 of the format.
uint8_t FormatData(uint32_t controller, uint32_t format) {
    auto data = static_cast<uint8_t>(format >> 8);
    const bool bit2 = (format & kScanoutFormatBit) != 0;
    if (controller == 0) return bit2 ? (data & 0xFE) : (data | 0x01);
    return bit2 ? (data & 0xDF) : (data | 0x20);
}

}  // namespace

bool ProgramScanoutAddress(AdapterContext* ctx, ULONG source, uint32_t address, uint32_t pitch,
                           uint32_t format_word) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    uint32_t controller = 0;
    if (!hw || !BiosWindowReady(hw) || !PointerSourceController(ctx, source, &controller)) return false;
    EngineWrite32(hw, kRegCommandSelect, kScanoutFlipSelect);
    EngineWrite32(hw, kRegCommandData, kScanoutFlipWord);

    DisplayHwState& d = hw->display;
    // One source on both controllers: a single view while the second
    // controller drives devices too.
    const bool both = !hw->view1 && d.iga_output[1].devices != 0;
    const bool changed = !d.scanout_format_set[controller] || d.scanout_format[controller] != format_word;
    for (uint32_t c = 0; c < 2; ++c) {
        if (c != controller && !both) continue;
        d.scanout_address[c] = address;
        d.scanout_pitch[c] = pitch;
        d.scanout_format[c] = format_word;
        d.scanout_format_set[c] = 1;
    }
    if (changed) {
        const uint8_t index = controller == 0 ? kCrtcScanoutFormat0 : kCrtcScanoutFormat1;
        hw->access.write16(hw->port_window + kPwCrtcIndex,
                           static_cast<uint16_t>(FormatData(controller, format_word) << 8 | index));
    }
    if (controller == 0) {
        EngineWrite32(hw, kRegScanoutAddress0, address / 2);
    } else {
        EngineWrite32(hw, kRegScanoutAddress1, address);
    }
    return true;
}
