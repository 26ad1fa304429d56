// Layer tests that run on the Direct3D host's private heap: each starts from
// reset Win32 and base stand-ins, no host services installed, the typed-block
// statistics cleared and the heap created. Each test's fixture tears down
// what it set up.
#pragma once
#include <gtest/gtest.h>

#include "layer/core/host_services.h"
#include "layer/core/mem_alloc.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/win32.h"

namespace nivra_test {

class LayerHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostInstallServices(nullptr);
        HostDestroyHeap();
        Win32Reset();
        plat::PlatformResetBase();
        TypedBlockStatsReset();
        ASSERT_EQ(HostCreateHeap(), 1);
    }
};

}  // namespace nivra_test
