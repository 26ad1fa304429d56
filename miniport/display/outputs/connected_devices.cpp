/*
 * Maintains the word of connected output devices and answers list queries about the outputs.
 * DispInitDeviceSense comes first: it asks the video BIOS for the supported and attached devices
 * and stores them in the hardware state. DispUpdateConnectedDevices starts from these and corrects
 * them by two sense registers. DispQueryConnectedChildren reports from the resulting word, while
 * DispQueryDeviceList goes by the supported devices alone.
 */
#include "miniport/display/outputs/connected_devices.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/display/outputs/children.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/device_bits.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/bios/cbios_devices.h"
#include "miniport/bios/cbios_oem.h"
#include "miniport/bios/registry_params.h"
#include "miniport/core/bios_regs.h"
#include "miniport/tv/tv_names.h"
#include "miniport/tv/tv_sense.h"
#include "nivra/chip_ids.h"
#include "platform/ntos/ntos.h"

namespace {

constexpr uint32_t kDeviceOrder[] = {kDevCrt, kDevPanel, kDevTv, kDevHdtv, kDevDvi2, kDevDvi, kDevCrt2};
constexpr uint32_t kControllerCount = 2;
constexpr uint8_t kCrtcSense1 = 0xA1;
constexpr uint8_t kCrtcSense2 = 0xC4;
constexpr uint32_t kBiosVersionChars = 12;  // "01.02.0A.0B" and the zero

bool IsOemCode(uint32_t oem) { return oem == 2 || oem == 4 || oem == 5 || oem == 7; }

// The memcpy lets a request buffer have any alignment. The index counts dwords, so index 2 reads
// bytes 8 to 11.
uint32_t Get(const void* p, uint32_t index) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + 4 * index, sizeof(v));
    return v;
}
void Put(void* p, uint32_t index, uint32_t v) {
    std::memcpy(static_cast<uint8_t*>(p) + 4 * index, &v, sizeof(v));
}

uint32_t CountBits(uint32_t devices) {
    uint32_t n = 0;
    for (uint32_t bit : kDeviceOrder) n += (devices & bit) ? 1 : 0;
    return n;
}

// Child uids of `devices` into out[first...], at most `room`; returns how many.
uint32_t PutUids(void* out, uint32_t first, uint32_t devices, uint32_t room) {
    uint32_t n = 0;
    for (uint32_t bit : kDeviceOrder) {
        // Devices beyond the room are skipped, so the result is the number written, not found:
        // devices 0x21 with room for 1 store only 0x5A510001 and return 1.
        if (!(devices & bit) || n == room) continue;
        Put(out, first + n, DeviceBitToChildUid(bit));
        ++n;
    }
    return n;
}

}  // namespace

void DispInitDeviceSense(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    OutputSenseState& sense = hw->sense;
    sense.bios_version = CbiosVersionWord(hw->cbios);
    // A presence byte of 0 leaves the supported devices as they were.
    if (const uint8_t presence = CbiosDevicePresence(hw->cbios)) hw->display.supported_devices = presence;

    uint32_t oem = (sense.bios_version >> 12) & 0xF;
    // The registry is read only when the version word carries no code: 0x2000 gives code 2 without
    // it. Codes other than 2, 4, 5 and 7 end up as 0.
    if (oem == 0) oem = ReadRegistryDword(ctx, u"OEM_Override", 0);
    sense.oem_code = IsOemCode(oem) ? oem : 0;

    BiosCallBlock call{};
    call.eax = kVbeOemFunction;
    call.ebx = kOemQueryAttachedDevices;
    const uint32_t result = CallVideoBios(ctx, &call);
    // Both the call and the status left in AX must report success; AX is only the low half of eax.
    if (result == 0 && static_cast<uint16_t>(call.eax) == kVbeSuccess) {
        sense.attached_devices = call.ecx & kAllOutputDevices;
    } else {
        // Without the BIOS's answer every output the board has counts as attached.
        sense.attached_devices = DetectedToDeviceBits(hw->display.supported_devices);
        DbgPrint("NivraKMD: attached-device query failed (%u, AX 0x%04X)\n", static_cast<unsigned>(result),
                 static_cast<unsigned>(call.eax & 0xFFFF));
    }

    if (hw->cbios && hw->cbios->state.rom_valid) {
        char16_t text[kBiosVersionChars];
        if (FormatBiosVersionWide(sense.bios_version, text, kBiosVersionChars) == 0) {
            // The size is in bytes: 12 characters of 2 bytes make 24, terminator included.
            SetRegistryParameters(ctx, u"HardwareInformation.BiosString", text, sizeof(text));
        }
    }
}

uint32_t DispUpdateConnectedDevices(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return 0;
    const OutputSenseState& sense = hw->sense;
    const uint32_t start = sense.oem_code == kOemSenseCode ? DetectedToDeviceBits(hw->display.supported_devices)
                                                           : sense.attached_devices;
    // Stored before the check below, so a chip that cannot be sensed still ends up with the
    // uncorrected set and not an older one.
    hw->connected_devices = start;
    // The encoder-bus chips have no sense registers.
    if (hw->family_code == nivra::kFamilyMolvar || !hw->access.read8) return 0;
    const uint8_t a1 = BiosReadCrtc(hw, kCrtcSense1);
    const uint8_t c4 = BiosReadCrtc(hw, kCrtcSense2);
    // Keeps bit 1 alone: 0x02 gives 1 and 0x01 gives 0.
    hw->sense.sense_flag = (a1 >> 1) & 1;
    hw->connected_devices = TvSenseConnectedDevices(start, sense.attached_devices, sense.oem_code, a1, c4);
    return 0;
}

NTSTATUS DispQueryConnectedChildren(AdapterContext* ctx, const VIDEO_REQUEST_PACKET* packet) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !packet || !packet->InputBuffer || packet->InputBufferLength < 12 || !packet->OutputBuffer ||
        packet->OutputBufferLength < 4) {
        return STATUS_INVALID_PARAMETER;
    }
    const uint32_t other = Get(packet->InputBuffer, 1);
    const bool count_only = Get(packet->InputBuffer, 2) == 4;
    uint32_t devices = DetectedToDeviceBits(hw->display.supported_devices) & hw->connected_devices;
    if (!hw->view1) {
        AdapterContext* first = hw->view0 ? hw->view0 : ctx;
        // The selector is relative to the caller. The first view asking for itself and the second
        // asking for the other both get the first view; the two remaining cases get the second,
        // whose active devices then narrow the answer.
        const AdapterContext* view = (ctx == first) == (other == 0) ? first : first + 1;
        if (view != first) devices &= view->display.active_devices;
    }
    if (count_only) {
        Put(packet->OutputBuffer, 0, CountBits(devices));
        return STATUS_SUCCESS;
    }
    // The leading count takes 4 bytes: a 12-byte output has room for 2 uids, and a 4-byte one
    // reports 0.
    const uint32_t room = (packet->OutputBufferLength - 4) / 4;
    Put(packet->OutputBuffer, 0, PutUids(packet->OutputBuffer, 1, devices, room));
    return STATUS_SUCCESS;
}

NTSTATUS DispQueryDeviceList(AdapterContext* ctx, uint32_t* count, uint32_t kind, uint32_t* entries,
                             uint32_t length) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !count || length < 4) return STATUS_INVALID_PARAMETER;
    // Without an entry array the room is 0, so a length above 4 answers a count of 0 and writes no
    // entry.
    const uint32_t room = entries ? (length - 4) / 4 : 0;
    if (kind == 1) {
        if (length == 4) {
            Put(count, 0, kControllerCount);
            return STATUS_SUCCESS;
        }
        const uint32_t n = room < kControllerCount ? room : kControllerCount;
        for (uint32_t i = 0; i < n; ++i) Put(entries, i, i);
        Put(count, 0, n);
        return STATUS_SUCCESS;
    }
    const uint32_t board = DetectedToDeviceBits(hw->display.supported_devices);
    // Only this bare count covers every board output; the longer form counts what it wrote.
    if (length == 4) {
        Put(count, 0, CountBits(board));
        return STATUS_SUCCESS;
    }
    Put(count, 0, PutUids(entries, 0, board, room));
    return STATUS_SUCCESS;
}
