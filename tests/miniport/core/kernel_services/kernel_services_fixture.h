// A started-enough adapter for the kernel service wrappers: one view with a
// zeroed hardware state whose frame-buffer aperture is a block of simulated
// RAM, over a reset platform and kernel stand-in.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "platform/base/alloc.h"
#include "platform/base/physmem.h"
#include "platform/base/platform_reset.h"
#include "platform/ntos/ntos.h"

class KernelServicesTest : public ::testing::Test {
protected:
    static constexpr size_t kApertureBytes = 16 * PAGE_SIZE;

    void SetUp() override {
        plat::PlatformResetBase();
        NtosReset();
        hw_ = std::make_unique<HwState>();
        ctx_ = std::make_unique<AdapterContext>();
        ctx_->hw = hw_.get();
        aperture_ = static_cast<uint8_t*>(
            plat::PhysAllocContiguous(kApertureBytes, 0, 0xFFFFFFFF, 0, &aperture_phys_));
        ASSERT_NE(aperture_, nullptr);
        hw_->frame_buffer_base = aperture_phys_;
        hw_->frame_buffer_length = kApertureBytes;
    }
    void TearDown() override {
        plat::PhysFreeContiguous(aperture_);
        NtosReset();
        plat::PlatformResetBase();
    }

    // Nothing that a wrapper allocates, opens, maps, locks or references is
    // left behind.
    void ExpectNothingLeft() {
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
        const NtosCounters n = NtosGetCounters();
        EXPECT_EQ(n.handles_open, 0u);
        EXPECT_EQ(n.views_mapped, 0u);
        EXPECT_EQ(n.user_mappings, 0u);
        EXPECT_EQ(n.kernel_mappings, 0u);
        EXPECT_EQ(n.locked_mdls, 0u);
        EXPECT_EQ(n.io_mappings, 0u);
        EXPECT_EQ(n.object_references, 0u);
        EXPECT_EQ(n.callback_registrations, 0u);
        EXPECT_EQ(n.locks_held, 0u);
        EXPECT_EQ(n.bad_frees + n.bad_unmaps + n.misuse + n.irql_violations, 0u);
        EXPECT_EQ(hw_->user_mappings, nullptr);
    }

    std::unique_ptr<HwState> hw_;
    std::unique_ptr<AdapterContext> ctx_;
    uint8_t* aperture_ = nullptr;
    uint64_t aperture_phys_ = 0;
};
