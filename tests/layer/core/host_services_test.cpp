// The Direct3D host's services: the private heap, bounded debug output,
// file mappings in the sandbox, and the fixed stamp.
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "host_fixture.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "tests/support/proc_maps.h"

namespace {

using HostServicesTest = HostTest;

using nivra_test::MappingPerms;

// Both hosts of the layer are WDDM hosts; a host table in direct mode gives
// its contexts that mode word.
TEST_F(HostServicesTest, TheInstalledHostGivesTheContextsMode) {
    EXPECT_EQ(kHostServicesD3d.host_mode, kHostModeWddm);
    EXPECT_EQ(kHostServicesGl.host_mode, kHostModeWddm);
    // Changing a copy leaves the shared table alone. `HostMode` follows whichever table is
    // installed, so the mode changes with the install and goes back with it.
    HostServices direct = kHostServicesGl;
    direct.host_mode = kHostModeDirect;
    HostInstallServices(&direct);
    EXPECT_EQ(HostMode(), kHostModeDirect);
    HostInstallServices(nullptr);  // the Direct3D host
    EXPECT_EQ(HostMode(), kHostModeWddm);
}

TEST_F(HostServicesTest, PrivateHeapServesZeroedBlocksUntilDestroyed) {
    // The fixture has already created the private heap, so one heap is live before the first
    // allocation.
    EXPECT_EQ(Win32HeapsLive(), 1u);
    auto* a = static_cast<uint8_t*>(HostHeapAlloc(0, 100, 0));
    auto* b = static_cast<uint8_t*>(HostHeapAllocPlain(50));
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(b[i], 0);
    EXPECT_EQ(MappingPerms(a).find('x'), std::string::npos);  // the heap is not executable
    // Only `a` is freed by hand. `b` is left allocated on purpose, so that destroying the heap has
    // something to release.
    HostHeapFree(a);
    EXPECT_FALSE(Win32IsLiveHeapBlock(a));

    HostDestroyHeap();  // frees what is left
    EXPECT_EQ(Win32HeapsLive(), 0u);
    EXPECT_EQ(plat::TrackedLiveCountKind("heap"), 0u);
    // Once the heap is gone both allocation routes return null; neither falls back to another
    // heap.
    EXPECT_EQ(HostHeapAlloc(0, 8, 0), nullptr);
    EXPECT_EQ(HostHeapAllocPlain(8), nullptr);
    HostDestroyHeap();  // twice is harmless
}

TEST_F(HostServicesTest, FailedHeapCreationLeavesNoHeap) {
    // The fixture's heap has to go first, otherwise the failed creation could not be told from a
    // heap that was already there.
    HostDestroyHeap();
    plat::FaultArm("win32.HeapCreate", 1);
    EXPECT_EQ(HostCreateHeap(), 0);
    EXPECT_EQ(Win32HeapsLive(), 0u);
    EXPECT_EQ(HostHeapAlloc(0, 8, 0), nullptr);
    void* p = nullptr;
    // The tagged allocator turns the missing heap into an out-of-memory status, so its callers
    // need no separate check for a heap that was never created.
    EXPECT_EQ(HostAllocTagged(8, kTagLayer, &p), kLayerOutOfMemory);
}

TEST_F(HostServicesTest, DebugPrintIsBounded) {
    HostDebugPrint("Nivra: ", "%s %d", "frame", 7);
    auto lines = plat::LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Nivra: frame 7");
    plat::LogClear();

    // A line is cut at 0xFFFF (65535) characters, so 100000 become 65535. A null prefix is
    // accepted and adds nothing.
    const std::string big(100000, 'z');
    HostDebugPrint(nullptr, "%s", big.c_str());
    lines = plat::LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.size(), 0xFFFFu);
    plat::LogClear();
    // The limit covers prefix and text together. This prefix alone is longer than 65535, so it is
    // cut and nothing of "tail" appears.
    const std::string long_prefix(70000, 'p');
    HostDebugPrint(long_prefix.c_str(), "%s", "tail");
    lines = plat::LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::string(0xFFFF, 'p'));
}

TEST_F(HostServicesTest, MapFileGivesAWritableViewInTheSandbox) {
    HostFileMapping* rec = nullptr;
    auto* view = static_cast<char*>(HostMapFile(u"C:\\dump.bin", 8192, &rec));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->view, view);
    // The mapping record is a heap block of its own. `HostUnmapFile` must release the view, the
    // mapping handle and this block, which the counts below check one by one.
    EXPECT_TRUE(Win32IsLiveHeapBlock(rec));
    std::strcpy(view, "captured");
    EXPECT_EQ(Win32OpenHandles(), 1u);  // the mapping; the file handle is closed already
    HostUnmapFile(rec);
    EXPECT_EQ(Win32OpenHandles(), 0u);
    EXPECT_EQ(Win32LiveViews(), 0u);
    EXPECT_FALSE(Win32IsLiveHeapBlock(rec));

    // The drive letter becomes a directory under the sandbox, so `C:\dump.bin` is `C/dump.bin`
    // there. Reading it after the unmap shows that what was written through the view reached the
    // file.
    std::ifstream in(sandbox_ + "/C/dump.bin", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file has the full mapped size, not just the text's length. Comparing through `c_str`
    // stops at the first zero byte, right after "captured".
    ASSERT_EQ(data.size(), 8192u);
    EXPECT_STREQ(data.c_str(), "captured");
    EXPECT_TRUE(HostDeleteFile(u"C:\\dump.bin"));
    EXPECT_FALSE(HostDeleteFile(u"C:\\dump.bin"));
}

TEST_F(HostServicesTest, MapFileFailuresLeaveNothingOpen) {
    // One fault for each thing the call acquires: the file, the mapping, the view and the heap
    // block for the record. Whichever step fails, what was already opened must be closed again.
    const char* points[] = {"win32.CreateFileW", "win32.CreateFileMappingW", "win32.MapViewOfFile", "alloc.heap"};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        plat::FaultArm(point, 1);
        // Starts as a non-null marker, so the null expected below proves that a failed call clears
        // the caller's pointer.
        HostFileMapping* rec = reinterpret_cast<HostFileMapping*>(1);
        EXPECT_EQ(HostMapFile(u"C:\\f.bin", 4096, &rec), nullptr);
        EXPECT_EQ(rec, nullptr);
        EXPECT_EQ(Win32OpenHandles(), 0u);
        EXPECT_EQ(Win32LiveViews(), 0u);
        // Disarmed before the next round, so that each pass tests a single failing step.
        plat::FaultDisarm(point);
    }
    HostFileMapping* rec = nullptr;
    // These two fail with no fault armed: one path climbs out of the sandbox, the other call has
    // nowhere to return the record.
    EXPECT_EQ(HostMapFile(u"..\\escape.bin", 4096, &rec), nullptr);
    EXPECT_EQ(HostMapFile(u"C:\\f.bin", 4096, nullptr), nullptr);
}

TEST_F(HostServicesTest, StampIdsAndCounters) {
    uint16_t w[8] = {};
    HostFillStamp(w);
    const uint16_t want[8] = {2005, 2, 1, 0, 1, 1, 0, 1};
    EXPECT_EQ(std::memcmp(w, want, sizeof w), 0);
    EXPECT_EQ(HostGetProcessId(), GetCurrentProcessId());
    EXPECT_EQ(HostGetThreadId(), GetCurrentThreadId());
    uint64_t f = 0, c = 0;
    HostQueryPerformanceFrequency(&f);
    HostQueryPerformanceCounter(&c);
    // The frequency is a fixed 10,000,000 ticks per second. The counter moves on, so it can only
    // be checked for not being zero.
    EXPECT_EQ(f, 10000000u);
    EXPECT_NE(c, 0u);
}

TEST_F(HostServicesTest, OpenGlHostAllocatesFromTheProcessHeap) {
    HostInstallServices(&kHostServicesGl);
    // For this host the call reports success and blocks come from the process heap. `HeapSize` on
    // that heap finds the block at its exact size, which shows where it was allocated.
    EXPECT_EQ(HostCreateHeap(), 1);
    void* p = HostHeapAlloc(0, 24, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, p), 24u);
    // Freed while the OpenGL table is still installed, so the block goes back through the table
    // that allocated it.
    HostHeapFree(p);
    EXPECT_FALSE(Win32IsLiveHeapBlock(p));
    EXPECT_EQ(HostGetServices(), &kHostServicesGl);
    HostInstallServices(nullptr);
    EXPECT_EQ(HostGetServices(), &kHostServicesD3d);
}

}  // namespace
