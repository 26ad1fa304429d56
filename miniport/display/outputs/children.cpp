/*
 * Presents the display outputs to the graphics kernel as child devices. CountChildren has to run
 * first: it stores the child count and, when the ACPI "_DOD" method answers, a copy of that answer
 * in the hardware state. DxgkDdiQueryChildRelations then lists the children from the copy, or from
 * the detected-output byte when there is none. Status and descriptor queries name a child by uid,
 * which the mapping functions turn into a device bit, a descriptor index or a DDC bus. HDTV
 * differs between the two bit layouts: 0x80 in the detected-output byte, 0x08 in a uid.
 */
#include "miniport/display/outputs/children.h"

#include <cstring>
#include "miniport/bios/cbios_i2c.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/interrupts.h"
#include "miniport/core/kernel_services.h"
#include "miniport/display/outputs/child_descriptor.h"
#include "miniport/display/outputs/output_detection.h"

namespace {

constexpr ULONG kChildRelationEntry = sizeof(DXGK_CHILD_DESCRIPTOR);  // 28
// "_DOD" entries flagged as not being video outputs.
constexpr ULONG kDodNonVideoOutput = 0x20000;

// Scan order of the detected-output byte.
constexpr uint8_t kDetectedOrder[] = {0x01, 0x02, 0x04, 0x10, 0x20, 0x40, 0x80};

AdapterContext* Adapter(PVOID context) { return static_cast<AdapterContext*>(context); }

// Entries of a kept "_DOD" result that are really there.
ULONG DodEntries(const ACPI_EVAL_OUTPUT_BUFFER* dod) {
    const ULONG header = offsetof(ACPI_EVAL_OUTPUT_BUFFER, Argument);
    ULONG n = dod->Count < kAcpiDodMaxEntries ? dod->Count : kAcpiDodMaxEntries;
    // Length includes the 12-byte header, and testing it first keeps the unsigned subtraction from
    // wrapping. A Length of 36 holds (36 - 12) / 8 = 3 entries, so a Count of 5 is cut to 3.
    const ULONG in_length =
        dod->Length > header ? (dod->Length - header) / sizeof(ACPI_METHOD_ARGUMENT) : 0;
    return n < in_length ? n : in_length;
}

// The entry must arrive zeroed: only the TV and HDTV cases set SupportsSdtvModes, and nothing here
// clears it for the others.
void DescribeOutput(AdapterContext* ctx, uint8_t detected_bit, DXGK_CHILD_DESCRIPTOR* d) {
    d->ChildDeviceType = TypeVideoOutput;
    d->AcpiUid = 0;
    d->ChildUid = DeviceTypeToChildUid(detected_bit);
    DXGK_VIDEO_OUTPUT_CAPABILITIES& out = d->ChildCapabilities.Type.VideoOutput;
    out.MonitorOrientationAwareness = D3DKMDT_MOA_NONE;
    switch (detected_bit) {
    case 0x02:  // panel
        out.InterfaceTechnology = D3DKMDT_VOT_INTERNAL;
        d->ChildCapabilities.HpdAwareness = HpdAwarenessAlwaysConnected;
        break;
    case 0x04:  // TV
        out.InterfaceTechnology = D3DKMDT_VOT_SVIDEO;
        out.SupportsSdtvModes = TRUE;
        d->ChildCapabilities.HpdAwareness = HpdAwarenessPolled;
        break;
    case 0x80:  // HDTV
        out.InterfaceTechnology = D3DKMDT_VOT_COMPONENT_VIDEO;
        out.SupportsSdtvModes = TRUE;
        d->ChildCapabilities.HpdAwareness = HpdAwarenessPolled;
        break;
    case 0x10:  // second DVI
    case 0x20:  // DVI
        out.InterfaceTechnology = D3DKMDT_VOT_DVI;
        // Hot plug of a DVI output is reported through the interrupt.
        SetInterruptEnables(ctx->hw, kInterruptHotPlug);
        d->ChildCapabilities.HpdAwareness = HpdAwarenessInterruptible;
        break;
    default:  // CRT, second CRT
        out.InterfaceTechnology = D3DKMDT_VOT_HD15;
        d->ChildCapabilities.HpdAwareness = HpdAwarenessPolled;
        break;
    }
}

// Copies `n` wide characters of `s` into `field` (51 characters, no terminator).
void PutField(WCHAR* field, const WCHAR* s, size_t n) {
    // Longer text is cut and then fills the field without a zero; shorter text relies on the
    // caller having zeroed the field.
    constexpr size_t kFieldChars = 51;
    std::memcpy(field, s, (n < kFieldChars ? n : kFieldChars) * sizeof(WCHAR));
}

}  // namespace

// Matches the whole uid, not just its low half: 0x5A510020 gives 0x20, while a bare 0x20 gives 0.
ULONG ChildUidToDeviceBit(ULONG uid) {
    switch (uid) {
    case kChildUidCrt:
    case kChildUidPanel:
    case kChildUidTv:
    case kChildUidHdtv:
    case kChildUidDvi2:
    case kChildUidDvi:
    case kChildUidCrt2: return uid & 0xFFFF;
    default: return 0;
    }
}

// Takes one device bit at a time. A set such as 0x21 matches no case and gives 0, so sets have to
// be split first.
ULONG DeviceBitToChildUid(ULONG bit) {
    switch (bit) {
    case kDevCrt: case kDevPanel: case kDevTv: case kDevHdtv: case kDevDvi2: case kDevDvi: case kDevCrt2:
        return kChildUidBase | bit;
    default: return 0;
    }
}

// HDTV cannot be OR-ed onto the base like the others, because its detected bit 0x80 has to become
// 0x08 in the uid.
ULONG DeviceTypeToChildUid(ULONG type) {
    switch (type) {
    // Output types use the detected-output layout: HDTV is its own bit there.
    case kDevCrt: case kDevPanel: case kDevTv: case kDevDvi2: case kDevDvi: case kDevCrt2:
        return kChildUidBase | type;
    case kDetectedHdtv: return kChildUidHdtv;
    default: return 0;
    }
}

// The index goes into ChildEnumInfo::ChildIndex and does not follow the bit positions: uid
// 0x5A510020 gives 3.
ULONG ChildUidToDescriptorIndex(ULONG uid) {
    switch (uid) {
    case kChildUidCrt: return kDescriptorCrt;
    case kChildUidPanel: return kDescriptorPanel;
    case kChildUidTv: return kDescriptorTv;
    case kChildUidHdtv: return kDescriptorHdtv;
    case kChildUidDvi2: return kDescriptorDvi2;
    case kChildUidDvi: return kDescriptorDvi;
    case kChildUidCrt2: return kDescriptorCrt2;
    default: return 0;
    }
}

// The CRT's bus is fixed and answered even without an adapter; the other three need the hardware
// state. Callers must read 0 as "no bus", which is also the answer for the panel, TV and HDTV.
ULONG ChildUidToI2cBus(AdapterContext* ctx, ULONG uid) {
    switch (uid) {
    case kChildUidCrt: return kCbiosI2cBusCrt;
    case kChildUidDvi2:
    case kChildUidDvi:
    case kChildUidCrt2: return ctx && ctx->hw ? DispOutputI2cBus(ctx->hw, uid & 0xFFFF) : 0;
    default: return 0;
    }
}

NTSTATUS CountChildren(AdapterContext* ctx, ULONG* count) {
    if (!ctx || !ctx->hw || !count) return STATUS_INVALID_PARAMETER;
    HwState* hw = ctx->hw;
    // Dropping the copy of an earlier count keeps a repeat call from leaking it, and keeps the
    // relations query from using an old result when ACPI gives none this time.
    ReleaseChildren(ctx);

    ACPI_EVAL_INPUT_BUFFER in{};
    in.Signature = ACPI_EVAL_INPUT_BUFFER_SIGNATURE;
    std::memcpy(in.MethodName, "_DOD", 4);
    ACPI_EVAL_OUTPUT_BUFFER out{};
    // This value stands when the kernel offers no ACPI callback, and leads to the fallback count.
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    if (ctx->dxgk.DxgkCbEvalAcpiMethod) {
        status = ctx->dxgk.DxgkCbEvalAcpiMethod(ctx->dxgk.DeviceHandle, DISPLAY_ADAPTER_HW_ID, &in,
                                                sizeof(in), &out, sizeof(out));
    }
    if (NT_SUCCESS(status) && out.Signature == ACPI_EVAL_OUTPUT_BUFFER_SIGNATURE) {
        auto* copy = static_cast<ACPI_EVAL_OUTPUT_BUFFER*>(
            AllocateTaggedPool(NonPagedPool, sizeof(ACPI_EVAL_OUTPUT_BUFFER)));
        if (!copy) return STATUS_INSUFFICIENT_RESOURCES;
        std::memcpy(copy, &out, sizeof(out));
        // Only the entries the result really holds count.
        copy->Count = DodEntries(&out);
        // The hardware state owns the copy until ReleaseChildren. Its presence is also what makes
        // DxgkDdiQueryChildRelations take the "_DOD" path.
        hw->dod_copy = copy;
        *count = copy->Count;
    } else {
        ULONG n = 0;
        for (uint8_t bit : kDetectedOrder) {
            // One child per listed bit: a byte of 0x23 counts 3. Bit 0x08 is not in the scan order
            // and adds nothing.
            if (hw->display.supported_devices & bit) ++n;
        }
        *count = n;
    }
    hw->child_count = *count;
    return STATUS_SUCCESS;
}

void ReleaseChildren(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    FreeTaggedPool(ctx->hw->dod_copy);
    // Clearing the pointer keeps a second release from freeing the same block again.
    ctx->hw->dod_copy = nullptr;
}

NTSTATUS DxgkDdiQueryChildRelations(PVOID context, DXGK_CHILD_DESCRIPTOR* relations, ULONG size) {
    AdapterContext* ctx = Adapter(context);
    // Without a hardware state there is no child count to go by.
    if (!ctx || !relations || !ctx->hw) return STATUS_INVALID_PARAMETER;
    HwState* hw = ctx->hw;
    // One entry more than the children is required, and it stays zeroed as the end of the list: 3
    // children need 4 * 28 = 112 bytes. Widening before the addition keeps a huge count from
    // wrapping to a small size.
    const uint64_t needed = (uint64_t(hw->child_count) + 1) * kChildRelationEntry;
    if (needed > size) return STATUS_BUFFER_TOO_SMALL;
    std::memset(relations, 0, size);

    if (hw->dod_copy) {
        const auto* dod = static_cast<const ACPI_EVAL_OUTPUT_BUFFER*>(hw->dod_copy);
        const ULONG n = dod->Count < hw->child_count ? dod->Count : hw->child_count;
        for (ULONG i = 0; i < n; ++i) {
            const ULONG value = dod->Argument[i].Argument;
            DXGK_CHILD_DESCRIPTOR& d = relations[i];
            // The low 16 bits serve as both ACPI id and child uid. A value of 0x20110 gives 0x0110
            // and, through its 0x20000 flag, a TypeOther child.
            d.AcpiUid = value & 0xFFFF;
            d.ChildUid = value & 0xFFFF;
            if (value & kDodNonVideoOutput) {
                d.ChildDeviceType = TypeOther;
                d.ChildCapabilities.HpdAwareness = HpdAwarenessAlwaysConnected;
                d.ChildCapabilities.Type.Other.MustBeZero = 0;
            } else {
                d.ChildDeviceType = TypeVideoOutput;
                d.ChildCapabilities.Type.VideoOutput.InterfaceTechnology = D3DKMDT_VOT_HD15;
                d.ChildCapabilities.Type.VideoOutput.MonitorOrientationAwareness = D3DKMDT_MOA_NONE;
                d.ChildCapabilities.HpdAwareness = HpdAwarenessPolled;
            }
        }
        return STATUS_SUCCESS;
    }

    ULONG written = 0;
    for (uint8_t bit : kDetectedOrder) {
        // The count comes from supported_devices but this list from detected_outputs, so they can
        // differ. Stopping here preserves the closing entry; with fewer detected outputs the
        // unused entries stay zero.
        if (written >= hw->child_count) break;
        if (!(hw->detected_outputs & bit)) continue;
        DescribeOutput(ctx, bit, &relations[written++]);
    }
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiQueryChildStatus(PVOID context, DXGK_CHILD_STATUS* status, BOOLEAN) {
    AdapterContext* ctx = Adapter(context);
    if (!ctx || !status || !ctx->hw) return STATUS_INVALID_PARAMETER;
    // Other status types return success with the structure untouched.
    if (status->Type != StatusConnection) return STATUS_SUCCESS;
    HwState* hw = ctx->hw;
    const ULONG bit = ChildUidToDeviceBit(status->ChildUid);
    // A uid that maps to no device bit skips detection and is reported as not connected.
    const uint32_t connected = bit ? DispDetectOutput(ctx, bit) : 0;
    status->HotPlug.Connected = connected ? TRUE : FALSE;
    const bool recorded = (hw->connected_devices & bit) != 0;
    // The kernel is told only about a change. With 0x03 recorded and the DVI output found
    // connected, the word becomes 0x23 and one indication goes out; the same result next time does
    // nothing.
    if (bit && recorded != (connected != 0)) {
        if (connected) {
            hw->connected_devices |= bit;
        } else {
            hw->connected_devices &= ~bit;
        }
        if (ctx->dxgk.DxgkCbIndicateChildStatus) {
            ctx->dxgk.DxgkCbIndicateChildStatus(ctx->dxgk.DeviceHandle, status);
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiQueryDeviceDescriptor(PVOID context, ULONG child_uid,
                                      DXGK_DEVICE_DESCRIPTOR* descriptor) {
    AdapterContext* ctx = Adapter(context);
    if (!ctx || !descriptor) return STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED;
    // The descriptor is handed out in one piece from offset 0, so there is nothing to give for a
    // later offset.
    if (descriptor->DescriptorOffset != 0) return STATUS_MONITOR_NO_MORE_DESCRIPTOR_DATA;
    if (child_uid == kChildUidPanel || child_uid == kChildUidTv || child_uid == kChildUidHdtv) {
        return STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED;
    }
    if (!ctx->hw || !descriptor->DescriptorBuffer) {
        return STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED;
    }

    ChildEnumInfo info{};
    info.Size = sizeof(ChildEnumInfo);
    info.ChildDescriptorSize = kChildDescriptorAreaSize;
    info.ChildIndex = ChildUidToDescriptorIndex(child_uid);
    info.AcpiHwId = 0;
    info.ChildHwDeviceExtension = nullptr;
    // From a successful allocation on, failures set the status instead of returning, so that the
    // block is freed at the end on every path.
    auto* block = static_cast<ChildDescriptorBlock*>(
        AllocateTaggedPool(NonPagedPool, sizeof(ChildDescriptorBlock)));
    if (!block) return STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED;
    std::memset(block, 0, sizeof(*block));

    ULONG uid = 0;
    NTSTATUS status = STATUS_SUCCESS;
    const uint32_t result = DispGetChildDescriptor(ctx, &info, block, block->descriptor, &uid);
    if (result != 0) {
        status = STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED;
    } else if (block->child_type == kChildTypeMonitor) {
        if (child_uid == kChildUidCrt && !ctx->hw->display.crt_edid_valid) {
            status = STATUS_MONITOR_NO_DESCRIPTOR;
        } else {
            // A short buffer receives the start of the data and the call still succeeds.
            const ULONG n = descriptor->DescriptorLength < kChildDescriptorAreaSize
                                ? descriptor->DescriptorLength
                                : kChildDescriptorAreaSize;
            std::memcpy(descriptor->DescriptorBuffer, block->descriptor, n);
        }
    } else {
        // A generic descriptor: four fields of 51 wide characters, built in
        // full and copied as far as the caller's buffer reaches.
        constexpr size_t kFieldChars = 51;
        WCHAR generic[4 * kFieldChars] = {};
        const auto* id = reinterpret_cast<const WCHAR*>(block->descriptor);
        // The text may fill the whole area without a zero, so the scan is also bounded by the
        // area's size in characters.
        size_t id_len = 0;
        while (id_len < kChildDescriptorAreaSize / sizeof(WCHAR) && id[id_len]) ++id_len;
        PutField(&generic[0], id, id_len);
        WCHAR hex[9] = {};
        size_t hex_len = 0;
        bool started = false;
        for (int shift = 28; shift >= 0; shift -= 4) {
            const ULONG nibble = (child_uid >> shift) & 0xF;
            // Leading zeros are skipped, but the last digit is written even when it is 0:
            // 0x5A510020 becomes "5a510020", 0x110 becomes "110" and 0 becomes "0".
            if (!nibble && !started && shift) continue;
            started = true;
            hex[hex_len++] = static_cast<WCHAR>(nibble < 10 ? u'0' + nibble : u'a' + nibble - 10);
        }
        PutField(&generic[kFieldChars], hex, hex_len);
        static constexpr WCHAR kName[] = u"Display Child Device";
        // This is the fourth field; the third stays zero. The length of 20 leaves out the
        // terminator, which the zeroed array supplies.
        PutField(&generic[3 * kFieldChars], kName, 20);
        const size_t n = descriptor->DescriptorLength < sizeof(generic) ? descriptor->DescriptorLength
                                                                        : sizeof(generic);
        std::memcpy(descriptor->DescriptorBuffer, generic, n);
    }
    FreeTaggedPool(block);
    return status;
}
