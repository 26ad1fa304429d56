#include "miniport/bios/hw_init.h"

#include "miniport/core/bios_regs.h"
#include "miniport/bios/cbios_context.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_access.h"
#include "nivra/chip_ids.h"

namespace {

// The chip's start-up register sequence: linear frame-buffer decoding and
// memory-mapped register decoding in the extended sequencer register 0x15.
struct InitStep {
    uint8_t index;
    uint8_t clear;
    uint8_t set;
};
constexpr InitStep kInitSequence[] = {
    {0x15, 0x00, 0x22},
};

}  // namespace

uint16_t HwReadHostBridgeSubsystemVendor(AdapterContext* ctx) {
    ULONG value = 0;
    if (!ReadPciConfigDword(ctx, 0x2C, &value)) return 0;
    return static_cast<uint16_t>(value & 0xFFFF);
}

void HwInitializeChip(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    hw->host_bridge_subsystem_vendor = HwReadHostBridgeSubsystemVendor(ctx);
    if (!hw->access.write8) return;
    for (const InitStep& s : kInitSequence) BiosModifySeq(hw, s.index, s.clear, s.set);
}

void CbiosSnapshotRegisters(CbiosContext* cbios) {
    if (!cbios || !cbios->header.view0 || !cbios->header.view0->hw) return;
    HwState* hw = cbios->header.view0->hw;
    if (!hw->access.write8) return;
    CbiosState& st = cbios->state;
    for (uint32_t i = 0; i < kCbiosSnapshotSeqCount; ++i)
        st.seq_snapshot[i] = BiosReadSeq(hw, static_cast<uint8_t>(kCbiosSnapshotSeqFirst + i));
    for (uint32_t i = 0; i < kCbiosSnapshotCrtcCount; ++i)
        st.crtc_snapshot[i] = BiosReadCrtc(hw, static_cast<uint8_t>(kCbiosSnapshotCrtcFirst + i));
    st.snapshot_valid = 1;
}

// The boards of this build need nothing beyond the initialisation sequence
// for their engines and outputs; these steps keep their place in the start
// order for the boards that will.
void HwKetrinEngineSetup(AdapterContext* ctx) { (void)ctx; }
void HwOutputSetup(AdapterContext* ctx) { (void)ctx; }
