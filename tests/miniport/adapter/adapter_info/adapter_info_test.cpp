// DxgkDdiQueryAdapterInfo (the private block, the driver caps, the segments)
// and DxgkDdiCreateDevice on started adapters of the simulated machine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/bios/cbios_context.h"
#include "miniport/adapter/adapter_info.h"
#include "nivra/chip_ids.h"
#include "nivra/private_adapter_info.h"
#include "platform/base/registry.h"
#include "platform/dxgkrnl/allocations.h"
#include "tests/support/started_adapter.h"

namespace {

using nivra_test::StartedAdapterTest;

using nivra_test::ChipWithBars;

dxgk::DeviceConfig Agp(uint64_t aperture_size) {
    dxgk::DeviceConfig c;
    c.agp_aperture_size = aperture_size;
    return c;
}

constexpr uint8_t kFill = 0xA5;

class AdapterInfoTest : public StartedAdapterTest {
protected:
    NTSTATUS Query(DXGK_QUERYADAPTERINFOTYPE type, void* in, ULONG in_size, void* out, ULONG out_size) {
        return dxgk::QueryAdapterInfo(device, type, in, in_size, out, out_size);
    }
    NTSTATUS QuerySegments(uint64_t agp_size, DXGK_QUERYSEGMENTOUT* out, ULONG in_size = 24,
                           ULONG out_size = 32) {
        DXGK_QUERYSEGMENTIN in{};
        in.AgpApertureBase.QuadPart = 0xD0000000;
        in.AgpApertureSize = agp_size;
        return Query(DXGKQAITYPE_QUERYSEGMENT, &in, in_size, out, out_size);
    }
};

TEST_F(AdapterInfoTest, PrivateInfoNeeds120BytesAndWritesExactly120) {
    Boot(ChipWithBars(nivra::kDevBrenixHD));
    std::vector<uint8_t> buf(200, kFill);
    EXPECT_EQ(Query(DXGKQAITYPE_UMDRIVERPRIVATE, nullptr, 0, buf.data(), 119), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(std::vector<uint8_t>(200, kFill), buf) << "a refused query writes nothing";

    ASSERT_EQ(Query(DXGKQAITYPE_UMDRIVERPRIVATE, nullptr, 0, buf.data(), 200), STATUS_SUCCESS);
    for (size_t i = 120; i < buf.size(); ++i) ASSERT_EQ(buf[i], kFill) << "byte " << i;
    nivra::PrivateAdapterInfo info;
    std::memcpy(&info, buf.data(), sizeof(info));
    const HwState* hw = Hw();
    EXPECT_EQ(info.MemoryEnabledAtBoot, 1);
    EXPECT_EQ(info.VendorId, plat::kChipVendorId);
    EXPECT_EQ(info.DeviceId, nivra::kDevBrenixHD);
    EXPECT_EQ(info.BaseClass, 0x03);
    EXPECT_EQ(info.BaseAddresses[0] & ~0xFu, 0xC0000000u);
    EXPECT_EQ(info.BaseAddresses[1] & ~0xFu, 0xFE800000u);
    EXPECT_EQ(info.BusNumber, 1u);
    EXPECT_EQ(info.SlotNumber, nivra::kPrivateAdapterInfoSlotUnknown);
    EXPECT_EQ(info.FeatureFlags, hw->feature_flags);
    EXPECT_NE(info.FeatureFlags & kFeatureFencesInMemory, 0u);
    EXPECT_EQ(info.ReservedAreaOffset, hw->display.reserved_area_offset);
    EXPECT_EQ(info.ReservedAreaSize, 0x800000u);
}

TEST_F(AdapterInfoTest, PrivateInfoRefreshesTheFeatureWordAtEveryQuery) {
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    Hw()->feature_flags = 0x12345;
    nivra::PrivateAdapterInfo info;
    ASSERT_EQ(Query(DXGKQAITYPE_UMDRIVERPRIVATE, nullptr, 0, &info, sizeof(info)), STATUS_SUCCESS);
    EXPECT_EQ(info.FeatureFlags, 0x12345u);
    EXPECT_EQ(info.DeviceId, nivra::kDevKetrinK100);
}

// Video memory as the chip reports it (4 MB units), never past the
// frame-buffer aperture: in the hardware state, the video-BIOS header, the
// registry, the private information (the reserved area ends at the top of
// memory) and the local segment.
TEST_F(AdapterInfoTest, VideoMemorySizeComesFromTheChip) {
    struct Case {
        const char* what;
        uint16_t device_id;
        uint64_t chip_memory;
        uint32_t expected;
    };
    const Case cases[] = {
        {"Ketrin, 32 MB", nivra::kDevKetrinK100, 32u << 20, 32u << 20},
        {"Molvar, 64 MB", nivra::kDevBrenixHD, 64u << 20, 64u << 20},
        {"Parvex, 30 MB in 4 MB units", nivra::kDevParvexP100, 30u << 20, 28u << 20},
        {"Parvex, more memory than the 128 MB aperture", nivra::kDevParvexP100, 256u << 20, 128u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nivra_test::ResetMachine();
        plat::ChipConfig config = ChipWithBars(c.device_id);
        config.memory_size = c.chip_memory;
        Boot(config);
        EXPECT_EQ(Hw()->memory_size, c.expected);
        EXPECT_EQ(Hw()->cbios->header.memory_size, c.expected);

        const auto reg = plat::RegGetValue(kDxgkAdapterRegistryKey, "HardwareInformation.MemorySize");
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg->data.size(), 4u);
        uint32_t registered = 0;
        std::memcpy(&registered, reg->data.data(), 4);
        EXPECT_EQ(registered, c.expected);

        nivra::PrivateAdapterInfo info;
        ASSERT_EQ(Query(DXGKQAITYPE_UMDRIVERPRIVATE, nullptr, 0, &info, sizeof(info)), STATUS_SUCCESS);
        EXPECT_EQ(info.ReservedAreaSize, 0x800000u);
        EXPECT_EQ(uint64_t{info.ReservedAreaOffset} + info.ReservedAreaSize, c.expected);

        dxgk::SegmentLayout layout;
        ASSERT_EQ(dxgk::QuerySegments(device, &layout), STATUS_SUCCESS);
        EXPECT_EQ(layout.segments[0].size, c.expected - 0x800000u);
        dxgk::Reset();
        plat::ChipDestroy(chip);
        chip = nullptr;
    }
}

TEST_F(AdapterInfoTest, DriverCaps) {
    Boot();
    std::vector<uint8_t> buf(400, kFill);
    EXPECT_EQ(Query(DXGKQAITYPE_DRIVERCAPS, nullptr, 0, buf.data(), 335), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(std::vector<uint8_t>(400, kFill), buf);
    ASSERT_EQ(Query(DXGKQAITYPE_DRIVERCAPS, nullptr, 0, buf.data(), 336), STATUS_SUCCESS);
    for (size_t i = 336; i < buf.size(); ++i) ASSERT_EQ(buf[i], kFill) << "byte " << i;
    DXGK_DRIVERCAPS caps;
    std::memcpy(&caps, buf.data(), sizeof(caps));
    EXPECT_EQ(caps.HighestAcceptableAddress.QuadPart, 0xFFFFFFFF);
    EXPECT_EQ(caps.MaxAllocationListSlotId, 36u);
    EXPECT_EQ(caps.ApertureSegmentCommitLimit, 0u);
    EXPECT_EQ(caps.MaxPointerWidth, 64u);
    EXPECT_EQ(caps.MaxPointerHeight, 64u);
    EXPECT_EQ(caps.PointerCaps, DXGK_POINTERCAPS_MONOCHROME | DXGK_POINTERCAPS_COLOR);
    EXPECT_EQ(caps.InterruptMessageNumber, 0u);
    EXPECT_EQ(caps.NumberOfSwizzlingRanges, 16u);
    EXPECT_EQ(caps.MaxOverlays, 0u);
    EXPECT_EQ(caps.GammaRampCaps, DXGK_GAMMARAMPCAPS_RGB256x3x16);
    EXPECT_EQ(caps.PresentationCaps & DXGK_PRESENTATIONCAPS_NOSCREENTOSCREENBLT, 0u);
    EXPECT_EQ(caps.MaxQueuedFlipOnVSync, 1u);
    EXPECT_EQ(caps.FlipCaps, DXGK_FLIPCAPS_FLIPONVSYNCWITHNOWAIT | DXGK_FLIPCAPS_FLIPONVSYNCMMIO |
                                 DXGK_FLIPCAPS_FLIPIMMEDIATEMMIO);
    EXPECT_EQ(caps.SchedulingCaps & DXGK_SCHEDULINGCAPS_MULTIENGINEAWARE, 0u);
    EXPECT_EQ(caps.GpuEngineTopology, 0u);
}

TEST_F(AdapterInfoTest, UnknownTypeAndBadSegmentSizesAreRefused) {
    Boot();
    std::vector<uint8_t> buf(64, kFill);
    EXPECT_EQ(Query(static_cast<DXGK_QUERYADAPTERINFOTYPE>(3), nullptr, 0, buf.data(), 64),
              STATUS_INVALID_PARAMETER);
    DXGK_QUERYSEGMENTOUT out;
    std::memset(&out, kFill, sizeof(out));
    const DXGK_QUERYSEGMENTOUT before = out;
    EXPECT_EQ(QuerySegments(0, &out, 23), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(QuerySegments(0, &out, 25), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(QuerySegments(0, &out, 24, 31), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(QuerySegments(0, &out, 24, 40), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);
}

// Without descriptors only the count and the ids change.
TEST_F(AdapterInfoTest, SegmentCountWithoutDescriptors) {
    struct Case {
        uint16_t device_id;
        uint64_t agp_size;
        ULONG count;
        uint32_t aperture_id;
        uint32_t own_aperture_id;
    };
    const Case cases[] = {
        {nivra::kDevBrenixHD, 0x10000000, 2, 2, 0},  // an AGP aperture
        {nivra::kDevBrenixHD, 0, 1, 0, 0},           // none
        {nivra::kDevKetrinK100, 0, 2, 2, 2},         // the chip's own GART aperture
        {nivra::kDevBrenixHP, 0x10000000, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device_id << " agp " << c.agp_size);
        nivra_test::ResetMachine();
        Boot(ChipWithBars(c.device_id));
        DXGK_QUERYSEGMENTOUT out;
        std::memset(&out, kFill, sizeof(out));
        out.pSegmentDescriptor = nullptr;
        ASSERT_EQ(QuerySegments(c.agp_size, &out), STATUS_SUCCESS);
        EXPECT_EQ(out.NbSegment, c.count);
        EXPECT_EQ(out.PagingBufferSegmentId, 0xA5A5A5A5u);
        EXPECT_EQ(out.PagingBufferSize, 0xA5A5A5A5u);
        EXPECT_EQ(out.PagingBufferPrivateDataSize, 0xA5A5A5A5u);
        EXPECT_EQ(Ctx()->segment_system, 0u);
        EXPECT_EQ(Ctx()->segment_local, 1u);
        EXPECT_EQ(Ctx()->segment_aperture, c.aperture_id);
        EXPECT_EQ(Ctx()->segment_own_aperture, c.own_aperture_id);
        dxgk::Reset();
        plat::ChipDestroy(chip);
        chip = nullptr;
    }
}

TEST_F(AdapterInfoTest, SegmentDescriptorsWithAgpAperture) {
    Boot(ChipWithBars(nivra::kDevBrenixHD), Agp(0x10000000));
    dxgk::SegmentLayout layout;
    ASSERT_EQ(dxgk::QuerySegments(device, &layout), STATUS_SUCCESS);
    ASSERT_EQ(layout.segments.size(), 2u);
    const dxgk::Segment& local = layout.segments[0];
    EXPECT_EQ(local.flags, DXGK_SEGMENTFLAGS_CPUVISIBLE);
    EXPECT_EQ(local.base_address, 0u);
    EXPECT_EQ(local.cpu_translated, Hw()->frame_buffer_base);
    EXPECT_EQ(local.size, Hw()->display.local_memory_size & ~0xFFFull);
    EXPECT_NE(local.size, 0u);
    EXPECT_EQ(layout.segments[1].flags, DXGK_SEGMENTFLAGS_AGP);
    EXPECT_EQ(layout.paging_segment, 2u);
    EXPECT_EQ(layout.paging_buffer_size, 0x10000u);
    EXPECT_EQ(layout.paging_private_size, 16u);
}

TEST_F(AdapterInfoTest, SegmentDescriptorsWithoutAperture) {
    Boot(ChipWithBars(nivra::kDevBrenixHD), Agp(0));
    dxgk::SegmentLayout layout;
    ASSERT_EQ(dxgk::QuerySegments(device, &layout), STATUS_SUCCESS);
    ASSERT_EQ(layout.segments.size(), 1u);
    EXPECT_EQ(layout.segments[0].flags, DXGK_SEGMENTFLAGS_CPUVISIBLE);
    EXPECT_EQ(layout.paging_segment, 0u) << "paging buffers in system memory";
    EXPECT_EQ(layout.paging_buffer_size, 0x10000u);
}

TEST_F(AdapterInfoTest, OwnGartApertureIsFlaggedApertureEvenWithAnAgpAperture) {
    Boot(ChipWithBars(nivra::kDevKetrinK100), Agp(0x10000000));
    ASSERT_NE(Hw()->own_gart_aperture, 0);
    EXPECT_EQ(Hw()->aperture_size_mb, 64u) << "a 64 KB page table";
    dxgk::SegmentLayout layout;
    ASSERT_EQ(dxgk::QuerySegments(device, &layout), STATUS_SUCCESS);
    ASSERT_EQ(layout.segments.size(), 2u);
    const dxgk::Segment& gart = layout.segments[1];
    EXPECT_EQ(gart.flags, DXGK_SEGMENTFLAGS_APERTURE);
    EXPECT_EQ(gart.size, uint64_t{Hw()->aperture_size_mb} << 20);
    EXPECT_EQ(gart.commit_limit, gart.size);
    EXPECT_EQ(layout.paging_segment, 2u);
}

TEST_F(AdapterInfoTest, CreateDeviceGivesTheDmaBufferContract) {
    struct Case {
        uint64_t agp_size;
        ULONG dma_segment_set;
    };
    for (const Case& c : {Case{0x10000000, 2}, Case{0, 0}}) {
        SCOPED_TRACE(c.agp_size);
        nivra_test::ResetMachine();
        Boot(ChipWithBars(nivra::kDevBrenixHD), Agp(c.agp_size));
        ASSERT_EQ(dxgk::QuerySegments(device), STATUS_SUCCESS);
        const size_t blocks = plat::TrackedLiveCount();
        HANDLE h = nullptr;
        DXGK_DEVICEINFO info;
        std::memset(&info, kFill, sizeof(info));
        ASSERT_EQ(dxgk::CreateDevice(device, &h, &info), STATUS_SUCCESS);
        ASSERT_NE(h, nullptr);
        const auto* record = static_cast<const KmdDevice*>(h);
        EXPECT_EQ(record->kernel_device, static_cast<HANDLE>(device));
        EXPECT_EQ(record->adapter, Ctx());
        EXPECT_EQ(info.DmaBufferSize, 0x10000u);
        EXPECT_EQ(info.DmaBufferSegmentSet, c.dma_segment_set);
        EXPECT_EQ(info.DmaBufferPrivateDataSize, 3072u);
        EXPECT_EQ(info.AllocationListSize, 3072u);
        EXPECT_EQ(info.PatchLocationListSize, 3072u);
        EXPECT_EQ(info.Flags, DXGK_DEVICEINFOFLAGS_GUARANTEEDDMABUFFERCONTRACT);
        EXPECT_EQ(plat::TrackedLiveCount(), blocks + 1);
        EXPECT_EQ(dxgk::DestroyDevice(device, h), STATUS_SUCCESS);
        EXPECT_EQ(plat::TrackedLiveCount(), blocks);
        dxgk::Reset();
        plat::ChipDestroy(chip);
        chip = nullptr;
    }
}

TEST_F(AdapterInfoTest, CreateDeviceWithoutPoolMemory) {
    Boot();
    plat::FaultArm("alloc", 1);
    HANDLE h = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(dxgk::CreateDevice(device, &h), STATUS_NO_MEMORY);
    EXPECT_EQ(h, nullptr);
}

}  // namespace
