// Every base test starts from a reset platform.
#pragma once
#include <gtest/gtest.h>

#include "platform/base/platform_reset.h"

class BaseTest : public ::testing::Test {
protected:
    void SetUp() override { plat::PlatformResetBase(); }
    void TearDown() override { plat::PlatformResetBase(); }
};
