// Layer host tests start from a reset machine with the Direct3D host
// installed and its private heap created, and a sandbox of their own.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "layer/core/host_services.h"
#include "layer/core/mem_alloc.h"
#include "platform/base/platform_reset.h"
#include "platform/base/sandbox.h"
#include "platform/win32/win32.h"

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostInstallServices(nullptr);
        HostDestroyHeap();
        HostResetSharedState();
        Win32Reset();
        plat::PlatformResetBase();
        TypedBlockStatsReset();
        char tmpl[] = "/tmp/nivra-host-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        sandbox_ = tmpl;
        plat::SandboxSetRoot(sandbox_);
        ASSERT_EQ(HostCreateHeap(), 1);
    }
    void TearDown() override {
        HostInstallServices(nullptr);
        HostDestroyHeap();
        HostResetSharedState();
        Win32Reset();
        plat::PlatformResetBase();
        plat::SandboxSetRoot("");
        std::filesystem::remove_all(sandbox_);
    }
    std::string sandbox_;
};
