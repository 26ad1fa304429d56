#include "miniport/display/outputs/child_descriptor.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/outputs/output_detection.h"
#include "platform/base/status.h"

namespace {

struct OutputByIndex {
    uint32_t device_bit;
    uint8_t detected_bit;  // bit of the supported-devices byte
    bool has_ddc;
    const char16_t* hardware_id;  // reported when no EDID is read
};

// Indexed by ChildIndex (ChildDescriptorIndex).
constexpr OutputByIndex kOutputs[] = {
    {0, 0, false, nullptr},
    {kDevPanel, kDevPanel, false, u"NIVRA_PANEL"},
    {kDevDvi2, kDevDvi2, true, u"NIVRA_DIGITAL_DISPLAY"},
    {kDevDvi, kDevDvi, true, u"NIVRA_DIGITAL_DISPLAY"},
    {kDevCrt, kDevCrt, true, nullptr},
    {kDevTv, kDevTv, false, u"NIVRA_TV"},
    {kDevHdtv, kDetectedHdtv, false, u"NIVRA_HDTV"},
    {kDevCrt2, kDevCrt2, true, u"NIVRA_ANALOG_DISPLAY"},
};
constexpr ULONG kOutputCount = sizeof(kOutputs) / sizeof(kOutputs[0]);

void WriteHardwareId(uint8_t* area, const char16_t* id) {
    size_t n = 0;
    while (id[n] && (n + 1) * sizeof(char16_t) < kChildDescriptorAreaSize) ++n;
    std::memcpy(area, id, n * sizeof(char16_t));  // the area was zeroed: terminated
}

}  // namespace

uint32_t DispGetChildDescriptor(AdapterContext* ctx, const ChildEnumInfo* info,
                                ChildDescriptorBlock* block, void* descriptor, ULONG* uid) {
    if (!ctx || !ctx->hw || !info || !block || !uid || descriptor != block->descriptor) {
        return ERROR_INVALID_PARAMETER;
    }
    if (info->ChildIndex == 0 || info->ChildIndex >= kOutputCount) return kChildInvalidDevice;
    const OutputByIndex& out = kOutputs[info->ChildIndex];
    HwState* hw = ctx->hw;
    if (!(hw->display.supported_devices & out.detected_bit)) return kChildInvalidDevice;

    std::memset(block, 0, sizeof(*block));
    block->child_uid = 0x5A510000u | out.device_bit;
    *uid = block->child_uid;

    const uint32_t wanted = info->ChildDescriptorSize < kChildDescriptorAreaSize
                                ? info->ChildDescriptorSize
                                : kChildDescriptorAreaSize;
    const uint8_t bus = out.has_ddc ? DispOutputI2cBus(hw, out.device_bit) : 0;
    const bool read = bus && wanted && DispReadEdid(ctx, bus, block->descriptor, wanted);
    const bool valid = read && DispEdidHeaderValid(block->descriptor);
    if (out.device_bit == kDevCrt) {
        // The CRT always reports a monitor; whether its EDID can be used is
        // recorded for the descriptor request.
        hw->display.crt_edid_valid = valid ? 1 : 0;
        if (!valid) std::memset(block->descriptor, 0, sizeof(block->descriptor));
        block->child_type = kChildTypeMonitor;
        block->descriptor_length = valid ? wanted : 0;
        return 0;
    }
    if (valid) {
        block->child_type = kChildTypeMonitor;
        block->descriptor_length = wanted;
        return 0;
    }
    std::memset(block->descriptor, 0, sizeof(block->descriptor));
    // A digital output without a readable EDID is still a display when it
    // is sensed; an output without DDC is described by its hardware id.
    if (out.has_ddc && !DispDetectOutput(ctx, out.device_bit)) return kChildInvalidDevice;
    block->child_type = kChildTypeOther;
    WriteHardwareId(block->descriptor, out.hardware_id);
    return 0;
}
