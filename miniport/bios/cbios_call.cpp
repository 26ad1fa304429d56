#include "miniport/bios/cbios_call.h"

#include "miniport/core/bios_regs.h"
#include "miniport/bios/cbios_devices.h"
#include "miniport/bios/cbios_oem.h"
#include "miniport/core/adapter_context.h"
#include "platform/base/status.h"

namespace {

// What the ROM's initialisation entry does to the VGA core before any mode
// is set: colour I/O addressing with display memory enabled, then the
// sequencer taken through a synchronous reset and started again.
struct PostStep {
    enum Kind : uint8_t { Misc, Seq } kind;
    uint8_t index;
    uint8_t value;
};
constexpr PostStep kPostSequence[] = {
    {PostStep::Misc, 0, 0x67},
    {PostStep::Seq, 0x00, 0x01},
    {PostStep::Seq, 0x01, 0x01},
    {PostStep::Seq, 0x00, 0x03},
};

}  // namespace

uint32_t CbiosCallInt10(CbiosContext* cbios, BiosCallBlock* block) {
    if (!cbios || !block || !cbios->state.rom_valid) return ERROR_INVALID_PARAMETER;
    if (CbiosServeDeviceCall(cbios, block)) return NO_ERROR;
    if (CbiosServeOemCall(cbios, block)) return NO_ERROR;
    // The functions the services do not serve are answered as not supported,
    // so callers see a failed call and never a success for work that was not
    // done.
    block->eax = (block->eax & 0xFFFF0000u) | kVbeFailed;
    return NO_ERROR;
}

uint32_t CbiosCallSecondaryEntry(CbiosContext* cbios, uint32_t argument) {
    if (!cbios) return ERROR_INVALID_PARAMETER;
    if (!cbios->state.secondary_installed) return 2;
    AdapterContext* view0 = cbios->header.view0;
    HwState* hw = view0 ? view0->hw : nullptr;
    if (!hw || !hw->access.write8) return ERROR_INVALID_PARAMETER;
    for (const PostStep& s : kPostSequence) {
        if (s.kind == PostStep::Misc)
            BiosWritePort(hw, kPwMiscWrite, s.value);
        else
            BiosWriteSeq(hw, s.index, s.value);
    }
    return NO_ERROR;
}
