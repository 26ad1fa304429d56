// The byte layout of the records that cross between the kernel-mode driver
// and the user-mode drivers must be the same in the 64-bit and the 32-bit
// build: the offsets the readers rely on, checked at run time in each tree.
#include <gtest/gtest.h>

#include <cstddef>
#include "nivra/allocation_private_data.h"
#include "nivra/private_adapter_info.h"
#include "nivra/surface_fields.h"

namespace {

// One row of a layout table: the offset the compiler gave a member next to the offset its readers
// expect. The name serves only the failure message.
struct Field {
    const char* name;
    size_t offset;
    size_t expected;
};

// The check is an EXPECT, so the loop runs on after a mismatch. When an inserted member shifts its
// successors, one run lists all the table's members that moved.
void ExpectFields(const Field* fields, size_t count) {
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(fields[i].offset, fields[i].expected) << fields[i].name;
}

// A macro because offsetof needs the type and the member as source tokens. Stringizing the member
// also ties the printed name to the member measured.
#define NIVRA_FIELD(type, member, at) {#member, offsetof(type, member), at}

TEST(SharedRecords, PrivateAdapterInfoLayout) {
    using nivra::PrivateAdapterInfo;
    // The table has gaps, for example between SubsystemId at 50 and BusNumber at 80. A change
    // inside a gap shows up here only if it moves a listed member.
    static const Field fields[] = {
        NIVRA_FIELD(PrivateAdapterInfo, MemoryEnabledAtBoot, 0),
        NIVRA_FIELD(PrivateAdapterInfo, VendorId, 2),
        NIVRA_FIELD(PrivateAdapterInfo, DeviceId, 4),
        NIVRA_FIELD(PrivateAdapterInfo, Command, 6),
        NIVRA_FIELD(PrivateAdapterInfo, Status, 8),
        NIVRA_FIELD(PrivateAdapterInfo, RevisionId, 10),
        NIVRA_FIELD(PrivateAdapterInfo, ProgIf, 11),
        NIVRA_FIELD(PrivateAdapterInfo, SubClass, 12),
        NIVRA_FIELD(PrivateAdapterInfo, BaseClass, 13),
        NIVRA_FIELD(PrivateAdapterInfo, CacheLineSize, 14),
        NIVRA_FIELD(PrivateAdapterInfo, LatencyTimer, 15),
        NIVRA_FIELD(PrivateAdapterInfo, HeaderType, 16),
        NIVRA_FIELD(PrivateAdapterInfo, Bist, 17),
        NIVRA_FIELD(PrivateAdapterInfo, BaseAddresses, 20),
        NIVRA_FIELD(PrivateAdapterInfo, SubsystemVendorId, 48),
        NIVRA_FIELD(PrivateAdapterInfo, SubsystemId, 50),
        NIVRA_FIELD(PrivateAdapterInfo, BusNumber, 80),
        NIVRA_FIELD(PrivateAdapterInfo, SlotNumber, 84),
        NIVRA_FIELD(PrivateAdapterInfo, FeatureFlags, 108),
        NIVRA_FIELD(PrivateAdapterInfo, ReservedAreaOffset, 112),
        NIVRA_FIELD(PrivateAdapterInfo, ReservedAreaSize, 116),
    };
    ExpectFields(fields, std::size(fields));
    // Offsets cannot show growth behind the last listed member, so the total is checked too. The
    // end-to-end test above passes a buffer of exactly 120 bytes for this record.
    EXPECT_EQ(sizeof(PrivateAdapterInfo), 120u);
}

TEST(SharedRecords, AllocationPrivateDataLayout) {
    using nivra::AllocationPrivateData;
    // The members at 56, 64 and 72 must stay eight bytes apart in the 32-bit build as well, where
    // a plain pointer would take four.
    static const Field fields[] = {
        NIVRA_FIELD(AllocationPrivateData, Placement, 0),
        NIVRA_FIELD(AllocationPrivateData, Flags, 4),
        NIVRA_FIELD(AllocationPrivateData, Size, 8),
        NIVRA_FIELD(AllocationPrivateData, Alignment, 12),
        NIVRA_FIELD(AllocationPrivateData, SurfaceObject, 56),
        NIVRA_FIELD(AllocationPrivateData, SurfaceDescription, 64),
        NIVRA_FIELD(AllocationPrivateData, DescriptionCopy, 72),
    };
    ExpectFields(fields, std::size(fields));
    // The last listed member starts at 72, so this total is what covers the 128 bytes from there
    // to 200.
    EXPECT_EQ(sizeof(AllocationPrivateData), 200u);
}

TEST(SharedRecords, SurfaceFieldsLayout) {
    using nivra::SurfaceDescriptionFields;
    using nivra::SurfaceKernelFields;
    // Two records share this table. A failure prints the member without its type, so a name listed
    // for both records would be ambiguous.
    static const Field fields[] = {
        NIVRA_FIELD(SurfaceKernelFields, Flags, 48),
        NIVRA_FIELD(SurfaceKernelFields, FormatCode, 60),
        NIVRA_FIELD(SurfaceKernelFields, Width, 380),
        NIVRA_FIELD(SurfaceKernelFields, Height, 384),
        NIVRA_FIELD(SurfaceKernelFields, PitchPixels, 396),
        NIVRA_FIELD(SurfaceKernelFields, AlignedHeight, 400),
        NIVRA_FIELD(SurfaceKernelFields, PitchBytes, 408),
        NIVRA_FIELD(SurfaceKernelFields, BitsPerPixel, 412),
        NIVRA_FIELD(SurfaceKernelFields, TilesPerRow, 420),
        NIVRA_FIELD(SurfaceDescriptionFields, VidPnSourceId, 60),
        NIVRA_FIELD(SurfaceDescriptionFields, RefreshNumerator, 96),
        NIVRA_FIELD(SurfaceDescriptionFields, RefreshDenominator, 100),
    };
    ExpectFields(fields, std::size(fields));
    // The listed kernel fields end near offset 420, so a change in the long remainder up to 1152
    // is caught by this size alone.
    EXPECT_EQ(sizeof(SurfaceKernelFields), 1152u);
    EXPECT_EQ(sizeof(SurfaceDescriptionFields), 128u);
}

}  // namespace
