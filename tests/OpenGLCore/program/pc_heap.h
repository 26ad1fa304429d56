// A layer heap for the program compiler's tests: counts live blocks and can
// fail the n-th allocation, so a test sees leaks and every failure path.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "layer/core/host_services.h"

namespace pc_test {

struct CountingHeap {
    static inline long live = 0;
    static inline long calls = 0;
    static inline long fail_at = 0;  // 1-based call to fail; 0 never

    static void* Alloc(ULONG, ULONG size, ULONG) {
        ++calls;
        if (fail_at && calls == fail_at) return nullptr;
        void* p = std::calloc(1, size ? size : 1);
        if (p) ++live;
        return p;
    }
    static void Free(void* p) {
        if (!p) return;
        --live;
        std::free(p);
    }
    static const HostServices* Services() {
        static HostServices s = [] {
            HostServices t = kHostServicesD3d;
            t.HeapAlloc = &Alloc;
            t.HeapFree = &Free;
            return t;
        }();
        return &s;
    }
    static void Install(long fail = 0) {
        live = 0;
        calls = 0;
        fail_at = fail;
        HostInstallServices(Services());
    }
    static void Uninstall() { HostInstallServices(nullptr); }
};

// Tests with the counting heap installed, checked for leaks at the end.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override { CountingHeap::Install(); }
    void TearDown() override {
        EXPECT_EQ(CountingHeap::live, 0);
        CountingHeap::Uninstall();
    }
};

}  // namespace pc_test
