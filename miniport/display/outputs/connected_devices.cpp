#include "miniport/display/outputs/connected_devices.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/display/outputs/children.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/device_bits.h"
#include "miniport/display/outputs/output_detection.h"

namespace {

constexpr uint32_t kDeviceOrder[] = {kDevCrt, kDevPanel, kDevTv, kDevHdtv, kDevDvi2, kDevDvi, kDevCrt2};
constexpr uint32_t kControllerCount = 2;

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
        if (!(devices & bit) || n == room) continue;
        Put(out, first + n, DeviceBitToChildUid(bit));
        ++n;
    }
    return n;
}

}  // namespace

void DispUpdateConnectedDevices(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    const uint32_t board = DetectedToDeviceBits(hw->display.supported_devices);
    uint32_t connected = 0;
    for (uint32_t bit : kDeviceOrder) {
        if ((board & bit) && DispDetectOutput(ctx, bit)) connected |= bit;
    }
    hw->connected_devices = connected;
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
        const AdapterContext* view = (ctx == first) == (other == 0) ? first : first + 1;
        if (view != first) devices &= view->display.active_devices;
    }
    if (count_only) {
        Put(packet->OutputBuffer, 0, CountBits(devices));
        return STATUS_SUCCESS;
    }
    const uint32_t room = (packet->OutputBufferLength - 4) / 4;
    Put(packet->OutputBuffer, 0, PutUids(packet->OutputBuffer, 1, devices, room));
    return STATUS_SUCCESS;
}

NTSTATUS DispQueryDeviceList(AdapterContext* ctx, uint32_t* count, uint32_t kind, uint32_t* entries,
                             uint32_t length) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !count || length < 4) return STATUS_INVALID_PARAMETER;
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
    if (length == 4) {
        Put(count, 0, CountBits(board));
        return STATUS_SUCCESS;
    }
    Put(count, 0, PutUids(entries, 0, board, room));
    return STATUS_SUCCESS;
}
