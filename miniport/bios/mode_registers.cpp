/*
 * Sets and reads small mode fields that live in sequencer or CRTC registers, described by one
 * table. A group number picks the row and the display controller picks the register index within
 * it. Setters check the value against the field's width before touching hardware, then change only
 * the masked bits.
 */
#include "miniport/bios/mode_registers.h"

#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"

// Groups 2 and 3 share a CRTC register, so a write must preserve the bits outside its mask.
const ModeRegisterGroup kModeRegisterGroups[kModeRegisterGroupCount] = {
    {false, {0x16, 0x17}, 0x3F},
    {false, {0x18, 0x19}, 0xFF},
    {true, {0x42, 0x92}, 0x20},
    {true, {0x42, 0x92}, 0x40},
};

namespace {

// Gives the position of the lowest set bit, 6 for mask 0x40. The mask must be nonzero or the loop
// never ends.
uint32_t Shift(uint8_t mask) {
    uint32_t s = 0;
    while (!((mask >> s) & 1)) ++s;
    return s;
}

HwState* Ready(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    return hw && hw->access.write8 ? hw : nullptr;
}

bool Fits(uint32_t group, uint32_t value) {
    if (group >= kModeRegisterGroupCount) return false;
    const ModeRegisterGroup& g = kModeRegisterGroups[group];
    // The limit is the mask moved down to bit 0: 63 for group 0, 1 for group 3.
    return value <= (uint32_t{g.mask} >> Shift(g.mask));
}

void WriteField(HwState* hw, const ModeRegisterGroup& g, uint32_t controller, uint32_t value) {
    const auto field = static_cast<uint8_t>((value << Shift(g.mask)) & g.mask);
    if (g.crtc) {
        BiosModifyCrtc(hw, g.index[controller], g.mask, field);
    } else {
        BiosModifySeq(hw, g.index[controller], g.mask, field);
    }
}

}  // namespace

BOOLEAN HwSetModeRegisterGroup(AdapterContext* ctx, uint32_t group, uint32_t value) {
    HwState* hw = Ready(ctx);
    if (!hw || !Fits(group, value)) return FALSE;
    // Masking the controller number keeps it within the two-entry index array.
    WriteField(hw, kModeRegisterGroups[group], ctx->display.controller & 1, value);
    return TRUE;
}

BOOLEAN HwSetModeRegisterGroupBoth(AdapterContext* ctx, uint32_t group, uint32_t value) {
    HwState* hw = Ready(ctx);
    if (!hw || !Fits(group, value)) return FALSE;
    // Both writes come after the checks, so a refused value leaves both controllers untouched.
    WriteField(hw, kModeRegisterGroups[group], 0, value);
    WriteField(hw, kModeRegisterGroups[group], 1, value);
    return TRUE;
}

BOOLEAN HwGetModeRegisterGroup(AdapterContext* ctx, uint32_t group, uint32_t* value) {
    HwState* hw = Ready(ctx);
    if (!hw || !value || group >= kModeRegisterGroupCount) return FALSE;
    const ModeRegisterGroup& g = kModeRegisterGroups[group];
    const uint8_t index = g.index[ctx->display.controller & 1];
    const uint8_t reg = g.crtc ? BiosReadCrtc(hw, index) : BiosReadSeq(hw, index);
    *value = (reg & g.mask) >> Shift(g.mask);
    return TRUE;
}
