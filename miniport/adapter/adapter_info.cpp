// DxgkDdiQueryAdapterInfo, DxgkDdiCreateDevice and DxgkDdiDestroyDevice, and
// the private adapter information kept in the hardware state.
#include "miniport/adapter/adapter_info.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "nivra/chip_ids.h"
#include "nivra/private_adapter_info.h"

namespace {

constexpr uint32_t kPciHeaderSize = 64;
constexpr uint16_t kCommandMemory = 0x2;
constexpr uint64_t kMegabyte = 0x100000;
constexpr uint64_t kPageMask = ~uint64_t{0xFFF};

static_assert(sizeof(HwState::private_adapter_info) == nivra::kPrivateAdapterInfoSize);

uint16_t Word(const uint8_t* h, uint32_t offset) {
    return static_cast<uint16_t>(h[offset] | h[offset + 1] << 8);
}

uint32_t Dword(const uint8_t* h, uint32_t offset) {
    return static_cast<uint32_t>(h[offset]) | static_cast<uint32_t>(h[offset + 1]) << 8 |
           static_cast<uint32_t>(h[offset + 2]) << 16 | static_cast<uint32_t>(h[offset + 3]) << 24;
}

// The device properties reported to user mode, from the chip's feature
// flags (ChipFeaturesFor decides them for every device).
void SetDeviceProperties(HwState* hw) {
    const ChipFeatures f = ChipFeaturesFor(nivra::ChipFamilyOf(hw->device_id), hw->device_id);
    hw->feature_flags = 0;
    if (f.fences_in_memory) hw->feature_flags |= kFeatureFencesInMemory;
    if (f.engine_fetches_system_memory) hw->feature_flags |= kFeatureEngineFetchesSystemMemory;
    hw->own_gart_aperture = f.own_page_table;
    hw->tiling = f.tiling;
}

AdapterContext* Adapter(HANDLE adapter) { return static_cast<AdapterContext*>(adapter); }

void SetSegmentIds(AdapterContext* ctx, uint32_t aperture, uint32_t own_aperture, uint32_t count) {
    AdapterContext* views[2] = {ctx, ctx->hw ? ctx->hw->view1 : nullptr};
    for (AdapterContext* v : views) {
        if (!v) continue;
        v->segment_system = kSegmentSystem;
        v->segment_local = kSegmentLocal;
        v->segment_aperture = aperture;
        v->segment_own_aperture = own_aperture;
        v->segment_count = count;
    }
}

NTSTATUS QueryPrivate(AdapterContext* ctx, const DXGKARG_QUERYADAPTERINFO* args) {
    if (args->OutputDataSize < nivra::kPrivateAdapterInfoSize) return STATUS_INVALID_PARAMETER;
    HwState* hw = ctx->hw;
    nivra::PrivateAdapterInfo info;
    std::memcpy(&info, hw->private_adapter_info, sizeof(info));
    info.BusNumber = hw->pci_bus_number;
    info.FeatureFlags = hw->feature_flags;
    info.ReservedAreaOffset = hw->display.reserved_area_offset;
    info.ReservedAreaSize = hw->display.reserved_area_size;
    std::memcpy(hw->private_adapter_info, &info, sizeof(info));
    std::memcpy(args->pOutputData, &info, sizeof(info));
    return STATUS_SUCCESS;
}

NTSTATUS QueryCaps(const DXGKARG_QUERYADAPTERINFO* args) {
    if (args->OutputDataSize < kDriverCapsSize) return STATUS_INVALID_PARAMETER;
    DXGK_DRIVERCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.HighestAcceptableAddress.QuadPart = 0xFFFFFFFF;
    caps.MaxAllocationListSlotId = kMaxAllocationListSlotId;
    caps.ApertureSegmentCommitLimit = 0;
    caps.MaxPointerWidth = 64;
    caps.MaxPointerHeight = 64;
    caps.PointerCaps = DXGK_POINTERCAPS_MONOCHROME | DXGK_POINTERCAPS_COLOR;
    caps.InterruptMessageNumber = 0;
    caps.NumberOfSwizzlingRanges = 16;
    caps.MaxOverlays = 0;
    caps.GammaRampCaps = DXGK_GAMMARAMPCAPS_RGB256x3x16;
    caps.PresentationCaps = 0;
    caps.MaxQueuedFlipOnVSync = 1;
    caps.FlipCaps = DXGK_FLIPCAPS_FLIPONVSYNCWITHNOWAIT | DXGK_FLIPCAPS_FLIPONVSYNCMMIO |
                    DXGK_FLIPCAPS_FLIPIMMEDIATEMMIO;
    caps.SchedulingCaps = 0;
    caps.GpuEngineTopology = 0;
    std::memcpy(args->pOutputData, &caps, sizeof(caps));
    return STATUS_SUCCESS;
}

NTSTATUS QuerySegments(AdapterContext* ctx, const DXGKARG_QUERYADAPTERINFO* args) {
    if (args->InputDataSize != kQuerySegmentInSize || args->OutputDataSize != kQuerySegmentOutSize ||
        !args->pInputData)
        return STATUS_INVALID_PARAMETER;
    HwState* hw = ctx->hw;
    DXGK_QUERYSEGMENTIN in;
    std::memcpy(&in, args->pInputData, sizeof(in));
    auto* out = static_cast<DXGK_QUERYSEGMENTOUT*>(args->pOutputData);

    uint32_t aperture = 0, own_aperture = 0, count = 1;
    if (hw->own_gart_aperture) {
        count = 2;
        own_aperture = kSegmentAperture;
        aperture = kSegmentAperture;
    } else if (in.AgpApertureSize != 0) {
        count = 2;
        aperture = kSegmentAperture;
    }
    SetSegmentIds(ctx, aperture, own_aperture, count);
    out->NbSegment = count;
    if (!out->pSegmentDescriptor) return STATUS_SUCCESS;

    DXGK_SEGMENTDESCRIPTOR* d = out->pSegmentDescriptor;
    std::memset(d, 0, count * sizeof(*d));
    DXGK_SEGMENTDESCRIPTOR& local = d[kSegmentLocal - 1];
    local.Flags = DXGK_SEGMENTFLAGS_CPUVISIBLE;
    local.BaseAddress.QuadPart = 0;
    local.CpuTranslatedAddress.QuadPart = static_cast<int64_t>(hw->frame_buffer_base);
    local.Size = static_cast<SIZE_T>(hw->display.local_memory_size & kPageMask);
    if (own_aperture) {
        DXGK_SEGMENTDESCRIPTOR& gart = d[kSegmentAperture - 1];
        gart.Flags = DXGK_SEGMENTFLAGS_APERTURE;
        gart.BaseAddress.QuadPart = 0;
        gart.Size = static_cast<SIZE_T>(OwnApertureSegmentBytes(hw));
        gart.CommitLimit = gart.Size;
    } else if (aperture) {
        d[kSegmentAperture - 1].Flags = DXGK_SEGMENTFLAGS_AGP;
    }
    out->PagingBufferSegmentId = aperture ? aperture : kSegmentSystem;
    out->PagingBufferSize = kPagingBufferSize;
    out->PagingBufferPrivateDataSize = kPagingBufferPrivateDataSize;
    return STATUS_SUCCESS;
}

}  // namespace

uint64_t OwnApertureSegmentBytes(const HwState* hw) { return uint64_t{hw->aperture_size_mb} * kMegabyte; }

void AdapterInfoInitialize(HwState* hw, const uint8_t* header) {
    if (!hw || !header) return;
    nivra::PrivateAdapterInfo info;
    std::memset(&info, 0, sizeof(info));
    info.MemoryEnabledAtBoot = (Word(header, 0x04) & kCommandMemory) ? 1 : 0;
    info.VendorId = Word(header, 0x00);
    info.DeviceId = Word(header, 0x02);
    info.Command = Word(header, 0x04);
    info.Status = Word(header, 0x06);
    info.RevisionId = header[0x08];
    info.ProgIf = header[0x09];
    info.SubClass = header[0x0A];
    info.BaseClass = header[0x0B];
    info.CacheLineSize = header[0x0C];
    info.LatencyTimer = header[0x0D];
    info.HeaderType = header[0x0E];
    info.Bist = header[0x0F];
    for (uint32_t i = 0; i < 6; ++i) info.BaseAddresses[i] = Dword(header, 0x10 + 4 * i);
    info.SubsystemVendorId = Word(header, 0x2C);
    info.SubsystemId = Word(header, 0x2E);
    info.BusNumber = nivra::kPrivateAdapterInfoBusUnknown;
    info.SlotNumber = nivra::kPrivateAdapterInfoSlotUnknown;
    static_assert(kPciHeaderSize >= 0x30);
    std::memcpy(hw->private_adapter_info, &info, sizeof(info));
    SetDeviceProperties(hw);
}

uint32_t AdapterApertureSegment(const AdapterContext* ctx) { return ctx ? ctx->segment_aperture : 0; }

NTSTATUS DxgkDdiQueryAdapterInfo(HANDLE adapter, const DXGKARG_QUERYADAPTERINFO* args) {
    AdapterContext* ctx = Adapter(adapter);
    if (!ctx || !ctx->hw || !args || !args->pOutputData) return STATUS_INVALID_PARAMETER;
    switch (args->Type) {
    case DXGKQAITYPE_UMDRIVERPRIVATE: return QueryPrivate(ctx, args);
    case DXGKQAITYPE_DRIVERCAPS: return QueryCaps(args);
    case DXGKQAITYPE_QUERYSEGMENT: return QuerySegments(ctx, args);
    default: return STATUS_INVALID_PARAMETER;
    }
}

NTSTATUS DxgkDdiCreateDevice(HANDLE adapter, DXGKARG_CREATEDEVICE* args) {
    AdapterContext* ctx = Adapter(adapter);
    if (!ctx || !args) return STATUS_INVALID_PARAMETER;
    auto* device = static_cast<KmdDevice*>(AllocateTaggedPool(NonPagedPool, sizeof(KmdDevice)));
    if (!device) return STATUS_NO_MEMORY;
    device->kernel_device = args->hDevice;
    device->adapter = ctx;
    args->hDevice = device;
    if (DXGK_DEVICEINFO* info = args->pInfo) {
        std::memset(info, 0, sizeof(*info));
        info->DmaBufferSize = kDmaBufferSize;
        info->DmaBufferSegmentSet = ctx->segment_aperture ? DxgkSegmentBit(ctx->segment_aperture) : 0;
        info->DmaBufferPrivateDataSize = kDmaBufferPrivateDataSize;
        info->AllocationListSize = kAllocationListSize;
        info->PatchLocationListSize = kPatchLocationListSize;
        info->Flags = DXGK_DEVICEINFOFLAGS_GUARANTEEDDMABUFFERCONTRACT;
    }
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiDestroyDevice(HANDLE device) {
    FreeTaggedPool(device);
    return STATUS_SUCCESS;
}
