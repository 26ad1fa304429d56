/*
 * Runs panel operations as OEM calls to the video BIOS and keeps some answers in the display
 * state. Panel builds the register block for them, and BiosOemCall supplies the status that
 * decides whether an answer is stored.
 */
#include "miniport/bios/panel_ops.h"

#include "miniport/bios/device_refresh.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/display_state.h"
#include "miniport/core/hw_state.h"
#include "platform/base/status.h"

namespace {

uint32_t Panel(AdapterContext* ctx, uint32_t sub, uint32_t ecx, BiosCallBlock* out = nullptr) {
    BiosCallBlock block{};
    block.ebx = sub;
    block.ecx = ecx;
    const uint32_t status = BiosOemCall(ctx, &block);
    // The block is copied out even on failure, so callers must look at the status first.
    if (out) *out = block;
    return status;
}

}  // namespace

uint32_t BiosPanelSetUp(AdapterContext* ctx) { return Panel(ctx, 0x0006, 0); }

uint32_t BiosPanelSetUpBus(AdapterContext* ctx) { return Panel(ctx, 0x0806, 2); }

uint32_t BiosPanelQueryState(AdapterContext* ctx) {
    BiosCallBlock answer{};
    const uint32_t status = Panel(ctx, 0x0406, 0, &answer);
    if (status != NO_ERROR) return status;
    // Success implies that ctx and its hardware state exist, because BiosOemCall rejects either
    // being null.
    DisplayHwState& d = ctx->hw->display;
    // Only the value 2 in the low two bits means expanded; 0, 1 and 3 are stored as 1. An ECX of 6
    // gives state 2 with dithering on.
    d.panel_state = (answer.ecx & 3) == 2 ? 2 : 1;
    d.panel_dithering = (answer.ecx & 4) ? 1 : 0;
    return NO_ERROR;
}

void BiosPanelOutputSetting(AdapterContext* ctx, uint32_t, uint32_t devices, uint32_t scaled) {
    if (devices & kDevPanel) Panel(ctx, 0x0306, (scaled & kDevPanel) ? 1 : 0);
}

void BiosPanelCurrentMode(AdapterContext* ctx) {
    if (BiosPanelQueryState(ctx) != NO_ERROR) return;
    BiosCallBlock answer{};
    if (Panel(ctx, 0x0506, 0, &answer) != NO_ERROR) return;
    ctx->hw->display.panel_timing[0] = answer.ecx;
    ctx->hw->display.panel_timing[1] = answer.edi;
}
