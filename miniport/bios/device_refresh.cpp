/*
 * Gets and sets a display device's refresh through the video BIOS's OEM int 10h function.
 * BiosOemCall is the common gate that turns the BIOS answer into a status, and ReadRefresh and
 * WriteRefresh build the register blocks for it. The plain functions pass the rate in Hz, whereas
 * the Indexed ones translate between Hz and a table position.
 */
#include "miniport/bios/device_refresh.h"

#include "miniport/bios/cbios_oem.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "platform/base/status.h"

namespace {

constexpr uint32_t kSetRefresh = 0x0001, kGetRefresh = 0x0101;
// The position in this list is the value exchanged with the BIOS, so reordering entries changes
// what is programmed.
constexpr uint32_t kIndexedRates[] = {60, 70, 72, 75, 85, 100, 120};
constexpr uint32_t kIndexedCount = sizeof(kIndexedRates) / sizeof(kIndexedRates[0]);

// ECX carries the device bit in and the refresh out.
bool ReadRefresh(AdapterContext* ctx, uint32_t device_bit, uint32_t* value) {
    BiosCallBlock block{};
    block.ebx = kGetRefresh;
    block.ecx = device_bit;
    if (BiosOemCall(ctx, &block) != NO_ERROR) return false;
    *value = block.ecx;
    return true;
}

uint32_t WriteRefresh(AdapterContext* ctx, uint32_t device_bit, uint32_t value) {
    BiosCallBlock block{};
    block.ebx = kSetRefresh;
    block.ecx = device_bit;
    block.edx = value;
    return BiosOemCall(ctx, &block);
}

}  // namespace

uint32_t BiosOemCall(AdapterContext* ctx, BiosCallBlock* block) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !block) return ERROR_INVALID_PARAMETER;
    block->eax = kVbeOemFunction;
    const uint32_t result = CbiosCallInt10(hw->cbios, block);
    if (result != NO_ERROR) return result;
    // Only AX holds the VBE status, so the upper half of EAX is ignored.
    return static_cast<uint16_t>(block->eax) == kVbeSuccess ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

uint32_t BiosGetDeviceRefresh(AdapterContext* ctx, uint32_t device_bit) {
    uint32_t rate = 0;
    return ReadRefresh(ctx, device_bit, &rate) ? rate : 0;
}

uint32_t BiosSetDeviceRefresh(AdapterContext* ctx, uint32_t device_bit, uint32_t rate) {
    return WriteRefresh(ctx, device_bit, rate);
}

uint32_t BiosGetDeviceRefreshIndexed(AdapterContext* ctx, uint32_t device_bit) {
    uint32_t index = 0;
    // Index 0 must be refused before the subtraction below, which would otherwise wrap.
    if (!ReadRefresh(ctx, device_bit, &index) || index == 0 || index > kIndexedCount) return 0;
    return kIndexedRates[index - 1];
}

uint32_t BiosSetDeviceRefreshIndexed(AdapterContext* ctx, uint32_t device_bit, uint32_t rate) {
    for (uint32_t i = 0; i < kIndexedCount; ++i) {
        // Indices start at 1: 75 Hz is entry 3 here and goes out as 4.
        if (kIndexedRates[i] == rate) return WriteRefresh(ctx, device_bit, i + 1);
    }
    return ERROR_INVALID_PARAMETER;
}
