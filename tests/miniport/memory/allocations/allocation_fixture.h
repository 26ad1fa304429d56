// A started adapter with its segments queried, and helpers to build the
// allocation private data and the user-mode surface behind it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "miniport/memory/allocations.h"
#include "nivra/allocation_private_data.h"
#include "nivra/chip_ids.h"
#include "nivra/surface_fields.h"
#include "platform/base/userguard.h"
#include "platform/dxgkrnl/allocations.h"
#include "tests/support/started_adapter.h"

namespace alloc_test {

using nivra_test::ChipWithBars;

// A layer surface in "user memory" (registered with the user guard).
struct UserSurface {
    nivra::SurfaceKernelFields object{};
    nivra::SurfaceDescriptionFields description{};
};

class AllocationTest : public nivra_test::StartedAdapterTest {
protected:
    void BootWith(uint16_t device_id, uint64_t agp_size) {
        dxgk::DeviceConfig config;
        config.agp_aperture_size = agp_size;
        Boot(ChipWithBars(device_id), config);
        ASSERT_EQ(dxgk::QuerySegments(device), STATUS_SUCCESS);
    }

    UserSurface* NewSurface(uint32_t width, uint32_t height, uint32_t bits, uint32_t flags = 0) {
        surfaces_.push_back(std::make_unique<UserSurface>());
        UserSurface* s = surfaces_.back().get();
        s->object.Flags = flags;
        s->object.FormatCode = bits == 8 ? nivra::kSurfFormatP8
                               : bits == 16 ? nivra::kSurfFormatR5G6B5
                                            : nivra::kSurfFormatA8R8G8B8;
        s->object.Width = width;
        s->object.Height = height;
        s->object.PitchBytes = width * bits / 8;
        s->object.PitchPixels = width;
        s->object.AlignedHeight = height;
        s->object.BitsPerPixel = bits;
        s->object.TilesPerRow = (s->object.PitchBytes + 127) / 128;
        plat::UserRangeAdd(&s->object, sizeof(s->object), plat::USER_READ);
        plat::UserRangeAdd(&s->description, sizeof(s->description), plat::USER_READ);
        return s;
    }

    static nivra::AllocationPrivateData Private(uint32_t placement, uint32_t size, const UserSurface* s = nullptr,
                                                uint32_t flags = 0, uint32_t alignment = 4096) {
        nivra::AllocationPrivateData pd{};
        pd.Placement = placement;
        pd.Flags = flags;
        pd.Size = size;
        pd.Alignment = alignment;
        if (s) {
            pd.SurfaceObject = reinterpret_cast<uintptr_t>(&s->object);
            pd.SurfaceDescription = reinterpret_cast<uintptr_t>(&s->description);
        }
        return pd;
    }

    NTSTATUS Create(const nivra::AllocationPrivateData& pd, D3DKMT_HANDLE* handle,
                    ULONG size = sizeof(nivra::AllocationPrivateData)) {
        std::vector<D3DKMT_HANDLE> h;
        const NTSTATUS s = dxgk::CreateAllocations(device, {{&pd, size}}, false, &h);
        if (handle) *handle = h.empty() ? 0 : h[0];
        return s;
    }

    // The driver's own answer to one allocation, without the graphics
    // kernel's checks after it; a refusal leaves no record.
    NTSTATUS DriverCreate(const nivra::AllocationPrivateData& pd, ULONG size = sizeof(nivra::AllocationPrivateData)) {
        nivra::AllocationPrivateData copy = pd;
        DXGK_ALLOCATIONINFO info{};
        info.pPrivateDriverData = &copy;
        info.PrivateDriverDataSize = size;
        DXGKARG_CREATEALLOCATION args{};
        args.NumAllocations = 1;
        args.pAllocationInfo = &info;
        const NTSTATUS s = DxgkDdiCreateAllocation(Ctx(), &args);
        EXPECT_TRUE(NT_SUCCESS(s) || info.hAllocation == nullptr);
        return s;
    }
    dxgk::AllocationView View(D3DKMT_HANDLE h) {
        dxgk::AllocationView v{};
        EXPECT_TRUE(dxgk::FindAllocation(device, h, &v));
        return v;
    }
    const KmdAllocation* Record(D3DKMT_HANDLE h) {
        return static_cast<const KmdAllocation*>(View(h).driver_allocation);
    }

    std::vector<std::unique_ptr<UserSurface>> surfaces_;
};

}  // namespace alloc_test
