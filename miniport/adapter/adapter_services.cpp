#include "miniport/adapter/adapter_services.h"

#include <cstring>
#include "miniport/bios/cbios_call.h"
#include "miniport/bios/chip_clock.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/capabilities.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"
#include "platform/ntos/ntos.h"

// ---------------------------------------------------------------------------
// Two-adapter registry probe.

bool IsMultiAdapterEnabled() {
    UNICODE_STRING key_name;
    RtlInitUnicodeString(&key_name, kMultiAdapterKey);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return false;

    UNICODE_STRING value_name;
    RtlInitUnicodeString(&value_name, kMultiAdapterValue);
    alignas(8) uint8_t buffer[256] = {};
    ULONG length = 0;
    const NTSTATUS status = ZwQueryValueKey(key, &value_name, KeyValuePartialInformation, buffer,
                                            sizeof(buffer), &length);
    ZwClose(key);
    if (!NT_SUCCESS(status)) return false;
    const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
    return info->DataLength >= 1 && info->Data[0] != 0;
}

// ---------------------------------------------------------------------------
// Engine idle.

bool WaitEngineIdle(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!BiosWindowReady(hw)) return true;  // no engine registers to wait on
    for (uint32_t i = 0; i < kEngineIdlePolls; ++i) {
        if ((EngineRead32(hw, kRegEngineStatus) & kEngineBusyMask) == 0) return true;
        KeStallExecutionProcessor(1);
    }
    DbgPrint("NivraKMD: engines still busy after %u polls\n", kEngineIdlePolls);
    return false;
}

// ---------------------------------------------------------------------------
// Debug record.

namespace {

void Put16(uint8_t* r, uint32_t offset, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(r + offset, &w, sizeof(w));
}
void Put32(uint8_t* r, uint32_t offset, uint32_t v) { std::memcpy(r + offset, &v, sizeof(v)); }

// Words of a view's current mode (three per view).
void PutViewMode(uint8_t* r, uint32_t offset, const AdapterContext* view) {
    Put32(r, offset, view ? view->display.current_mode : 0);
    Put32(r, offset + 4, view ? view->display.active_devices : 0);
    Put32(r, offset + 8, view ? view->display.controller : 0);
}

}  // namespace

uint32_t FillDebugInfo(AdapterContext* ctx, uint32_t, void* record, uint32_t size) {
    if (!ctx || !record || size < kDebugRecordSize) return ERROR_INVALID_PARAMETER;
    auto* r = static_cast<uint8_t*>(record);
    std::memset(r, 0, kDebugRecordSize);
    HwState* hw = ctx->hw;
    AdapterContext* view0 = hw ? hw->view0 : nullptr;
    if (!hw || !view0) return ERROR_INVALID_PARAMETER;
    const AdapterContext* view1 = hw->view1;

    Put16(r, 0, hw->device_id);
    Put16(r, 2, hw->vendor_id);
    Put16(r, 4, hw->subsystem_id);
    Put16(r, 6, hw->subsystem_vendor_id);
    Put32(r, 8, 2);
    Put32(r, 12, 1);
    Put32(r, 16, hw->hardware_revision);
    Put32(r, 20, hw->family_code);
    Put32(r, 24, hw->enabled_at_boot);
    Put32(r, 28, 1);
    Put16(r, 32, 0x5A51);
    Put16(r, 34, hw->bus_type);
    Put32(r, 36, view0->capability_flags);
    Put32(r, 40, hw->memory_size);
    Put32(r, 44, static_cast<uint32_t>(hw->frame_buffer_base + hw->memory_size));
    Put32(r, 48, view0->chip_kind);
    Put32(r, 52, view0->chip_generation);
    uint32_t engine_clock = 0, memory_clock = 0;
    ChipGetClock(view0, kClockEngine, &engine_clock);
    ChipGetClock(view0, kClockMemoryStrap, &memory_clock);
    Put32(r, 56, hw->default_memory_clock);
    Put32(r, 60, hw->default_engine_clock);
    Put32(r, 64, hw->memory_clock);
    Put32(r, 68, engine_clock);
    Put32(r, 72, hw->engine_clock);
    Put32(r, 76, memory_clock);
    PutViewMode(r, 84, view0);
    PutViewMode(r, 96, view1);  // zero without a second view

    const ChipFeatures& f = view0->chip_features;
    if (f.engine_register_dump) {
        for (uint32_t i = 0; i < 1024; i += 4) Put32(r, 152 + i, EngineRead32(hw, i));
    } else {
        for (uint32_t i = 0; i < 16; i += 4) Put32(r, 152 + i, EngineRead32(hw, f.diagnostic_block + i));
        if (BiosWindowReady(hw)) r[1176] = ReadSequencerRegister(hw, 0x67);
    }
    std::memcpy(r + 1312, "NOTSUPPCPUID", 13);
    // 1328 and 1584: two 256-byte areas left zero.
    Put32(r, 1840, hw->application_id);
    return NO_ERROR;
}

// ---------------------------------------------------------------------------
// Palette.

namespace {

constexpr uint8_t kSeqDacSelectMolvar = 0x1A;  // bit 0: second controller's DAC
constexpr uint8_t kSeqDacSelect = 0x47;        // other families: the DAC written
constexpr uint8_t kCrtcDacControl = 0x15;      // bit 7 cleared after the first DAC's load

}  // namespace

uint32_t SetPaletteRequest(AdapterContext* ctx, const void* table, uint32_t size) {
    if (!ctx || !table || size < 4) return ERROR_INSUFFICIENT_BUFFER;
    const auto* t = static_cast<const uint8_t*>(table);
    uint16_t count = 0, first = 0;
    std::memcpy(&count, t, 2);
    std::memcpy(&first, t + 2, 2);
    if (size < 4u * count + 4u) return ERROR_INSUFFICIENT_BUFFER;
    if (count == 0 || first >= 256 || first + count > 256) return ERROR_INVALID_PARAMETER;
    const uint8_t* entries = t + 4;
    HwState* hw = ctx->hw;
    if (!hw || !hw->access.write8) return ERROR_INVALID_PARAMETER;

    if (entries[3] == kPaletteTagFlags) {
        // A tagged table names the view and mode it was made for in the two
        // bytes after the tag; they must lie inside the table.
        if (size < 4u + 6u || entries[4] != ctx->view_flag ||
            entries[5] != static_cast<uint8_t>(ctx->display.current_mode)) {
            return 1;
        }
    }

    // The second controller has its own DAC only while it shows its own view.
    const uint32_t controller = hw->view1 ? ctx->display.controller : 0;
    const bool molvar = ctx->chip_features.dac_select_bit != 0;
    const uint8_t shift = size > 19 ? (t[19] & 0x1F) : 0;
    const uint8_t s = shift > 7 ? 7 : shift;

    uint8_t saved_select = 0;
    if (molvar) {
        saved_select = ReadSequencerRegister(hw, kSeqDacSelectMolvar);
        ModifySequencerRegister(hw, kSeqDacSelectMolvar, 0x01, controller ? 0x01 : 0x00);
    } else {
        saved_select = ReadSequencerRegister(hw, kSeqDacSelect);
        WriteSequencerRegister(hw, kSeqDacSelect, static_cast<uint8_t>(controller));
    }
    hw->access.write8(hw->port_window + kPwDacWriteIndex, static_cast<uint8_t>(first));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + 4 * i;
        hw->access.write8(hw->port_window + kPwDacData, static_cast<uint8_t>(e[2] >> s));
        hw->access.write8(hw->port_window + kPwDacData, static_cast<uint8_t>(e[1] >> s));
        hw->access.write8(hw->port_window + kPwDacData, static_cast<uint8_t>(e[0] >> s));
    }
    if (molvar) {
        WriteSequencerRegister(hw, kSeqDacSelectMolvar, saved_select);
        if (controller == 0) ModifyCrtcRegister(hw, kCrtcDacControl, 0x80, 0);
    } else {
        WriteSequencerRegister(hw, kSeqDacSelect, saved_select);
    }
    return NO_ERROR;
}

// ---------------------------------------------------------------------------
// Video-BIOS calls.

uint32_t CallVideoBios(AdapterContext* ctx, BiosCallBlock* block) {
    if (!ctx || !block) return ERROR_INVALID_PARAMETER;
    HwState* hw = ctx->hw;
    CbiosContext* cbios = hw ? hw->cbios : nullptr;
    const bool guarded = (ctx->capability_flags & kCapNoVbeModeSet) != 0;
    const uint16_t ax = static_cast<uint16_t>(block->eax);
    const uint16_t bx = static_cast<uint16_t>(block->ebx);
    if (guarded && (ax == 0x4F02 || (ax == 0x4F14 && bx == 0x8003))) return NO_ERROR;

    BiosCallBlock before;
    std::memcpy(&before, block, sizeof(before));
    uint32_t result = CbiosCallInt10(cbios, block);
    const uint16_t answer = static_cast<uint16_t>(block->eax);
    if (guarded && (answer == kVbeFailed || answer == 0)) {
        std::memcpy(block, &before, 24);
        block->ds = before.ds;
        result = CbiosCallInt10(cbios, block);
    }
    return result;
}
