// Adapter information: the private block for the user-mode drivers, the
// driver capabilities and the memory segments (DxgkDdiQueryAdapterInfo), the
// device properties the rest of the driver reads from the hardware state
// (feature flags, own GART aperture, tiling), and the per-device record of
// DxgkDdiCreateDevice.
#pragma once
#include <cstdint>
#include "platform/dxgkrnl/dxgk_memory.h"

struct AdapterContext;
struct HwState;

// Segment ids.
constexpr uint32_t kSegmentSystem = 0;
constexpr uint32_t kSegmentLocal = 1;
constexpr uint32_t kSegmentAperture = 2;

constexpr uint32_t kPagingBufferSize = 0x10000;
constexpr uint32_t kPagingBufferPrivateDataSize = 16;
constexpr uint32_t kDmaBufferSize = 0x10000;
constexpr uint32_t kDmaBufferPrivateDataSize = 3072;
constexpr uint32_t kAllocationListSize = 3072;
constexpr uint32_t kPatchLocationListSize = 3072;
constexpr uint32_t kMaxAllocationListSlotId = 36;
constexpr uint32_t kDriverCapsSize = 336;
constexpr uint32_t kQuerySegmentInSize = 24;
constexpr uint32_t kQuerySegmentOutSize = 32;

// Bytes of the chip's own aperture segment (its addresses run from 0).
uint64_t OwnApertureSegmentBytes(const HwState* hw);

// The driver's device handle: what DxgkDdiRender and DxgkDdiPresent receive
// (the driver creates no contexts).
struct KmdDevice {
    HANDLE kernel_device;     // the graphics kernel's handle of the device
    AdapterContext* adapter;  // view 0 of the owning adapter
};
static_assert(sizeof(KmdDevice) == 16);

// Fills the private adapter information from the configuration header as
// identification read it (before the driver changed anything), and the
// device properties from the device id in use. Called by the PCI
// identification.
void AdapterInfoInitialize(HwState* hw, const uint8_t header[64]);

// The id of the aperture segment as the last segment query set it (0 when
// the adapter has none).
uint32_t AdapterApertureSegment(const AdapterContext* ctx);

NTSTATUS DxgkDdiQueryAdapterInfo(HANDLE adapter, const DXGKARG_QUERYADAPTERINFO* args);
NTSTATUS DxgkDdiCreateDevice(HANDLE adapter, DXGKARG_CREATEDEVICE* args);
NTSTATUS DxgkDdiDestroyDevice(HANDLE device);
