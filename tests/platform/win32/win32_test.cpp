// The Win32 stand-in: executable memory never writable and executable at
// once, heaps, pointer checks, registry handles, display devices, version,
// files confined to the sandbox, module path and debug output.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/platform_reset.h"
#include "platform/base/registry.h"
#include "platform/base/sandbox.h"
#include "platform/win32/win32.h"
#include "tests/support/proc_maps.h"

namespace {

class Win32Test : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PlatformResetBase();
        Win32Reset();
    }
    void TearDown() override {
        Win32Reset();
        plat::PlatformResetBase();
    }
};

using nivra_test::AnyWritableExecutableMapping;
using nivra_test::MappingPerms;

// ---- executable memory ----

TEST_F(Win32Test, ExecutableMemoryHasSeparateWritableAndExecutableViews) {
    // Starts out empty; ExecMemoryAlloc fills in both views and the size, and ExecMemoryFree uses
    // the same structure to find the block.
    ExecMemory mem{};
    ASSERT_TRUE(ExecMemoryAlloc(100, &mem));
    // The 100 bytes asked for are rounded up to one whole page, since page rights cannot be set on
    // less.
    EXPECT_EQ(mem.size, static_cast<SIZE_T>(sysconf(_SC_PAGESIZE)));
    EXPECT_NE(mem.writable, mem.executable);
    const std::string w = MappingPerms(mem.writable), x = MappingPerms(mem.executable);
    // The first three characters are read, write and execute; the rest of the permission text does
    // not matter here.
    EXPECT_EQ(w.substr(0, 3), "rw-");
    EXPECT_EQ(x.substr(0, 3), "r-x");
    // Looks at the whole process, so a mapping that was both writable and executable would be
    // noticed even outside this block.
    EXPECT_FALSE(AnyWritableExecutableMapping());

    // mov eax, 42; ret -- written through one view, run through the other.
    const uint8_t code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
    std::memcpy(mem.writable, code, sizeof code);
    // Code is written at one address and called at another, so a caller has to translate. The
    // offset inside the block is kept: 5 bytes into one view is 5 bytes into the other.
    EXPECT_EQ(ExecMemoryExecutableOf(mem.writable), mem.executable);
    EXPECT_EQ(ExecMemoryExecutableOf(static_cast<char*>(mem.writable) + 5),
              static_cast<const char*>(mem.executable) + 5);
    // The executable view is handed out as const, so the const is removed before the cast to a
    // function. The bytes are x86 code, so the call needs an x86 host.
    auto fn = reinterpret_cast<int (*)()>(const_cast<void*>(mem.executable));
    EXPECT_EQ(fn(), 42);

    EXPECT_EQ(Win32ExecBlocksLive(), 1u);
    EXPECT_TRUE(ExecMemoryFree(&mem));
    // The free clears the structure, and so the second free with it finds no block and returns
    // false.
    EXPECT_EQ(mem.writable, nullptr);
    EXPECT_EQ(Win32ExecBlocksLive(), 0u);
    EXPECT_FALSE(ExecMemoryFree(&mem));
}

TEST_F(Win32Test, ExecutableMemoryRefusalsAndFaults) {
    ExecMemory mem{};
    EXPECT_FALSE(ExecMemoryAlloc(0, &mem));
    EXPECT_FALSE(ExecMemoryAlloc(16, nullptr));
    // The first argument names the call and the second says which one fails: the next. The same
    // request without the fault would not be refused for its size.
    plat::FaultArm("win32.ExecMemoryAlloc", 1);
    EXPECT_FALSE(ExecMemoryAlloc(16, &mem));
    EXPECT_EQ(Win32ExecBlocksLive(), 0u);
    // The address of an ordinary local lies in no block, so there is no executable address to
    // give.
    EXPECT_EQ(ExecMemoryExecutableOf(&mem), nullptr);
}

// ---- heaps ----

TEST_F(Win32Test, HeapCreateRefusesExecutableHeaps) {
    EXPECT_EQ(HeapCreate(HEAP_CREATE_ENABLE_EXECUTE, 0x10000, 0), nullptr);
    // The reason is left in the last error, so a caller can tell a refused kind of heap from a
    // lack of memory.
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Win32HeapsLive(), 0u);

    HANDLE h = HeapCreate(0, 0x10000, 0);
    ASSERT_NE(h, nullptr);
    void* p = HeapAlloc(h, 0, 64);
    ASSERT_NE(p, nullptr);
    // Asks the host about the page that holds the block, so this is its real protection and not a
    // flag kept by the heap.
    EXPECT_EQ(MappingPerms(p).find('x'), std::string::npos);
    EXPECT_TRUE(HeapDestroy(h));
}

TEST_F(Win32Test, HeapBlocksAreZeroedTrackedAndOwnedByTheirHeap) {
    HANDLE a = HeapCreate(0, 0x10000, 0);
    HANDLE b = HeapCreate(0, 0x10000, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Win32HeapsLive(), 2u);
    auto* p = static_cast<uint8_t*>(HeapAlloc(a, 0, 256));
    ASSERT_NE(p, nullptr);
    // The blocks come back zeroed even though the flags are 0, without the caller asking for it.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_TRUE(Win32IsLiveHeapBlock(p));
    EXPECT_EQ(HeapSize(a, 0, p), 256u);
    EXPECT_EQ(plat::TrackedLiveCountKind("heap"), 1u);
    EXPECT_EQ(Win32HeapBlocksLive(a), 1u);

    // A block of another heap, or an address inside a block, is refused.
    EXPECT_FALSE(HeapFree(b, 0, p));
    // An address inside the block must not be taken for the block itself; the block stays live,
    // and the proper free after this still works.
    EXPECT_FALSE(HeapFree(a, 0, p + 1));
    EXPECT_TRUE(HeapFree(a, 0, p));
    EXPECT_FALSE(HeapFree(a, 0, p));  // second free
    EXPECT_FALSE(Win32IsLiveHeapBlock(p));
    // Freeing null is accepted and does nothing.
    EXPECT_TRUE(HeapFree(a, 0, nullptr));

    // Destroying a heap frees what is left in it.
    ASSERT_NE(HeapAlloc(b, 0, 16), nullptr);
    // A block of size 0 still gets an address of its own and counts as a live block that the
    // destroy has to free.
    ASSERT_NE(HeapAlloc(b, 0, 0), nullptr);
    EXPECT_TRUE(HeapDestroy(b));
    EXPECT_FALSE(HeapDestroy(b));
    EXPECT_EQ(plat::TrackedLiveCountKind("heap"), 0u);
    EXPECT_TRUE(HeapDestroy(a));
    EXPECT_EQ(Win32HeapsLive(), 0u);
    // The refused frees above were stopped by the heap's own checks and did not reach the tracker
    // as bad frees.
    EXPECT_EQ(plat::TrackedBadFrees(), 0u);
}

TEST_F(Win32Test, HeapLimitsAndInjectedFailures) {
    // The third argument is the maximum: 600 bytes fit, another 600 would make 1200 and are
    // refused, and 400 bring it to exactly 1000. The refused request uses up no room.
    HANDLE h = HeapCreate(0, 0, 1000);
    ASSERT_NE(h, nullptr);
    void* p = HeapAlloc(h, 0, 600);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeapAlloc(h, 0, 600), nullptr);  // over the maximum
    EXPECT_NE(HeapAlloc(h, 0, 400), nullptr);
    EXPECT_EQ(HeapAlloc(nullptr, 0, 4), nullptr);

    plat::FaultArm("alloc.heap", 1);
    EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 8), nullptr);
    // The armed fault is used up by the failure before, so the same request now succeeds.
    EXPECT_NE(HeapAlloc(GetProcessHeap(), 0, 8), nullptr);
    plat::FaultArm("win32.HeapCreate", 1);
    EXPECT_EQ(HeapCreate(0, 0, 0), nullptr);
    EXPECT_FALSE(HeapDestroy(GetProcessHeap()));  // the process heap stays
}

TEST_F(Win32Test, PointerChecksNeverFault) {
    HANDLE h = HeapCreate(0, 0, 0);
    // Taken from a heap because the checks know which heap blocks are live, and so can report a
    // block as bad once it has been freed.
    auto* p = static_cast<uint8_t*>(HeapAlloc(h, 0, 64));
    p[0] = 0x5A;
    EXPECT_FALSE(IsBadWritePtr(p, 64));
    EXPECT_EQ(p[0], 0x5A);  // the write check leaves the byte as it was
    // From here on the same address must count as bad for reading and writing, even if the host
    // still has the page mapped.
    HeapFree(h, 0, p);
    EXPECT_TRUE(IsBadWritePtr(p, 1));
    EXPECT_TRUE(IsBadReadPtr(p, 1));

    const long page = sysconf(_SC_PAGESIZE);
    // A mapping that can be read but not written, to separate the two checks. It comes straight
    // from the host and belongs to no heap.
    void* ro = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(ro, MAP_FAILED);
    EXPECT_FALSE(IsBadReadPtr(ro, page));
    EXPECT_TRUE(IsBadWritePtr(ro, 1));
    munmap(ro, page);
    EXPECT_TRUE(IsBadReadPtr(ro, 1));
    EXPECT_TRUE(IsBadWritePtr(nullptr, 1));
    // A length of 0 touches nothing, so even a null pointer passes.
    EXPECT_FALSE(IsBadWritePtr(nullptr, 0));
    int local = 7;
    EXPECT_FALSE(IsBadWritePtr(&local, sizeof local));
    EXPECT_EQ(local, 7);
}

// ---- registry ----

constexpr char kKey[] = "HKLM\\System\\CurrentControlSet\\Services\\nivra";

TEST_F(Win32Test, RegistryHandlesAreCounted) {
    HKEY k = nullptr;
    // The key does not exist yet. The failed open also leaves k null, so no stale handle remains.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\nivra", &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, nullptr);
    plat::RegCreateKey(kKey);
    // The path is written in another case than the one used to create the key; key names are
    // compared without regard to case.
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\services\\NIVRA", &k), ERROR_SUCCESS);
    HKEY sub = nullptr;
    // Without a subkey the call gives a second handle to the same key. Each handle has to be
    // closed on its own, which is why 2 are open.
    EXPECT_EQ(RegOpenKeyA(k, nullptr, &sub), ERROR_SUCCESS);  // the same key again
    EXPECT_EQ(Win32OpenKeys(), 2u);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Win32OpenKeys(), 0u);

    plat::FaultArm("reg.open", 1);
    // The key exists at this point, so the error comes from the armed fault and looks to the
    // caller just like a missing key.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\nivra", &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Win32OpenKeys(), 0u);
    // The fourth-from-last place here, between the path and the access rights, takes a value that
    // must be 0; 1 is refused.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System", 1, KEY_READ, &k), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyA(reinterpret_cast<HKEY>(0x1234), "x", &k), ERROR_INVALID_HANDLE);
}

TEST_F(Win32Test, RegistryQueriesAndSets) {
    plat::RegSetDword(kKey, "Count", 0x11223344);
    plat::RegSetWideString(kKey, "Text", u"abc");
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\nivra", 0, KEY_READ, &k),
              ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // With no data buffer the call reports the type and the size, which is how a caller learns how
    // much to allocate.
    EXPECT_EQ(RegQueryValueExW(k, u"count", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    uint8_t small[2];
    // The size goes in as the room in the buffer and comes out as the size of the data, so it has
    // to be set again before each call.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(k, u"Count", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    // After the refusal the size holds the 4 bytes needed, not the 2 that were offered.
    EXPECT_EQ(size, 4u);
    DWORD v = 0;
    size = sizeof v;
    EXPECT_EQ(RegQueryValueExW(k, u"Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_EQ(RegQueryValueExW(k, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // The 8-bit form gives strings as 8-bit text; the wide form as stored.
    char text[8] = {};
    size = sizeof text;
    EXPECT_EQ(RegQueryValueExA(k, "Text", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    // Three letters and the terminator, at one byte each. The wide form of the same value further
    // down needs 8.
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(text, "abc");
    size = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"Text", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);

    // A key opened for reading cannot be written.
    const uint32_t one = 1;
    // The key was opened with KEY_READ alone. After reopening through RegOpenKeyA, which asks for
    // no particular rights, the same write succeeds.
    EXPECT_EQ(RegSetValueExW(k, u"Flag", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\nivra", &k), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(k, u"Flag", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    // The 3 bytes are the two letters and the terminator. The 8-bit form widens text on the way
    // in, so 6 bytes are stored.
    EXPECT_EQ(RegSetValueExA(k, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("hi"), 3), ERROR_SUCCESS);
    RegCloseKey(k);
    auto flag = plat::RegGetValue(kKey, "Flag");
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->type, static_cast<uint32_t>(REG_BINARY));
    // Binary data is stored as given; the value 1 is laid out with its lowest byte first on this
    // host.
    EXPECT_EQ(flag->data, (std::vector<uint8_t>{1, 0, 0, 0}));
    auto name = plat::RegGetValue(kKey, "Name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->data, (std::vector<uint8_t>{'h', 0, 'i', 0, 0, 0}));
}

// ---- display devices and version ----

TEST_F(Win32Test, DisplayDevicesComeFromTheFixtureList) {
    DISPLAY_DEVICEA d{};
    // The caller states the size of its structure, and the call checks it before filling anything
    // in, as the short size further down shows.
    d.cb = sizeof d;
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &d, 0));
    EXPECT_TRUE(d.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    EXPECT_STREQ(d.DeviceKey, kWin32DefaultDisplayKey);
    EXPECT_NE(std::strstr(d.DeviceID, "VEN_5A51"), nullptr);
    // The default list has one entry, so index 1 is past its end. This is how a loop over the
    // devices knows when to stop.
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 1, &d, 0));

    Win32SetDisplayDevices({{"\\\\.\\DISPLAY1", "other", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, "PCI\\VEN_1&DEV_2", "k1"},
                            {"\\\\.\\DISPLAY2", "ours", DISPLAY_DEVICE_PRIMARY_DEVICE, "PCI\\VEN_5A51&DEV_3104",
                             std::string(200, 'x')}});
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 1, &d, 0));
    EXPECT_STREQ(d.DeviceString, "ours");
    // The 200 characters do not fit, so the field holds as many as it can with the last place kept
    // for the terminator.
    EXPECT_EQ(std::strlen(d.DeviceKey), sizeof d.DeviceKey - 1);  // cut to the field
    d.cb = sizeof d - 1;
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 0, &d, 0));
    d.cb = sizeof d;
    // Naming a device asks for what is attached to it, not for the list of devices, and that is
    // refused even for a name that is in the list.
    EXPECT_FALSE(EnumDisplayDevicesA("\\\\.\\DISPLAY1", 0, &d, 0));
}

TEST_F(Win32Test, MonitorsAreTheDesktopDevicesWithTheirModes) {
    // One monitor: the primary device over the current display mode.
    Win32SetDisplayMode(1024, 768, 32);
    // The null flag makes the call say honestly whether the point is on a monitor; the other two
    // flags return one in any case.
    HMONITOR one = MonitorFromPoint(POINT{5, 5}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(one, nullptr);
    MONITORINFOEXA info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(one, &info));
    EXPECT_EQ(info.rcMonitor.right, 1024);
    EXPECT_EQ(info.rcMonitor.bottom, 768);
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_STREQ(info.szDevice, "\\\\.\\DISPLAY1");
    // The right edge does not belong to the monitor: at a width of 1024 the last column is 1023,
    // so x = 1024 is already outside.
    EXPECT_EQ(MonitorFromPoint(POINT{1024, 0}, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromPoint(POINT{1024, 0}, MONITOR_DEFAULTTONEAREST), one);

    // Two monitors side by side, the second device primary; a device off
    // the desktop is no monitor.
    Win32SetDisplayDevices({{"\\\\.\\DISPLAY1", "a", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, "id", "k", 0, 0, 800, 600},
                            {"\\\\.\\DISPLAY2", "b", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE,
                             "id", "k", 800, 0, 640, 480},
                            {"\\\\.\\DISPLAY3", "c", 0, "id", "k", 2000, 0, 640, 480}});
    // A point, the rule for points that are on no monitor, and the device that must be found.
    struct Case {
        POINT at;
        DWORD flags;
        const char* device;  // null: no monitor
    };
    // The first monitor covers x 0 to 799 and the second 800 to 1439 with y 0 to 479. So (800,
    // 479) is the second one's lower left corner, and (800, 480) is on neither. For (-50, 10) the
    // first is nearer, but the flag asks for the primary one, which is the second.
    const Case cases[] = {
        {{10, 10}, MONITOR_DEFAULTTONULL, "\\\\.\\DISPLAY1"},
        {{800, 479}, MONITOR_DEFAULTTONULL, "\\\\.\\DISPLAY2"},
        {{800, 480}, MONITOR_DEFAULTTONULL, nullptr},
        {{2100, 10}, MONITOR_DEFAULTTONULL, nullptr},  // the detached device
        {{2100, 10}, MONITOR_DEFAULTTONEAREST, "\\\\.\\DISPLAY2"},
        {{-50, 10}, MONITOR_DEFAULTTOPRIMARY, "\\\\.\\DISPLAY2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << " flags " << c.flags);
        HMONITOR m = MonitorFromPoint(c.at, c.flags);
        if (!c.device) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        MONITORINFOEXA i{};
        // The size tells the call which of the two structures it got: the larger one, with the
        // device name, or the plain one used below.
        i.cbSize = sizeof i;
        ASSERT_TRUE(GetMonitorInfoA(m, &i));
        EXPECT_STREQ(i.szDevice, c.device);
    }
    MONITORINFO plain{};
    plain.cbSize = sizeof plain;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{-1, -1}, MONITOR_DEFAULTTOPRIMARY), &plain));
    EXPECT_EQ(plain.rcMonitor.left, 800);
    // The left edge of 800 plus the width of 640; like the right edge, the bottom one is the first
    // row outside.
    EXPECT_EQ(plain.rcMonitor.right, 1440);
    EXPECT_EQ(plain.rcMonitor.bottom, 480);
    // One byte more than the plain structure matches neither of the two sizes.
    plain.cbSize = sizeof plain + 1;
    EXPECT_FALSE(GetMonitorInfoA(one, &plain));
    plain.cbSize = sizeof plain;
    EXPECT_FALSE(GetMonitorInfoA(nullptr, &plain));
    EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(uintptr_t{3}), &plain));  // not on the desktop
}

TEST_F(Win32Test, VersionIsSettable) {
    OSVERSIONINFOA v{};
    // The size has to be set before the call; the value 100 at the end of the test matches no
    // version structure and is refused.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(v.dwMajorVersion, 6u);
    // The settings replace the default at once, and the next query returns them, including the
    // text, whose leading space is kept.
    Win32SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, " B");
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_STREQ(v.szCSDVersion, " B");
    v.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&v));
}

// ---- files ----

class Win32FileTest : public Win32Test {
protected:
    void SetUp() override {
        Win32Test::SetUp();
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char tmpl[] = "/tmp/nivra-win32-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // The sandbox is one level below the temporary directory, so a path that climbs out of it
        // would reach a real neighbour and not just a missing name.
        plat::SandboxSetRoot(root_ + "/box");
        outside_ = root_ + "/outside";
        std::filesystem::create_directories(outside_);
    }
    void TearDown() override {
        // The base teardown comes first, so views and handles still open are released while the
        // files beneath them exist.
        Win32Test::TearDown();
        plat::SandboxSetRoot("");
        std::filesystem::remove_all(root_);
    }
    std::string root_;
    std::string outside_;
};

TEST_F(Win32FileTest, MappedFileRoundTrip) {
    HANDLE f = CreateFileW(u"C:\\map.bin", GENERIC_ALL, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The two numbers are the high and low halves of the size, so this is 8192 bytes. The file is
    // still empty and has to grow to that size.
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(CloseHandle(f));  // the mapping keeps the file
    // A length of 0 maps everything from the offset to the end of the mapping.
    auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(MappingPerms(view).find('x'), std::string::npos);
    // Offset 4096 is the start of the second page, so the text shows that the view covers more
    // than the first.
    std::strcpy(view + 4096, "page two");
    EXPECT_EQ(Win32LiveViews(), 1u);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(m));
    // The file handle was closed early and the mapping handle just now, so nothing is open. Views
    // are counted apart from handles.
    EXPECT_EQ(Win32OpenHandles(), 0u);

    std::ifstream in(root_ + "/box/C/map.bin", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(data.size(), 8192u);  // grown to the mapping's size
    EXPECT_STREQ(data.c_str() + 4096, "page two");

    EXPECT_TRUE(DeleteFileW(u"C:\\map.bin"));
    EXPECT_FALSE(DeleteFileW(u"C:\\map.bin"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32FileTest, MappingRefusals) {
    HANDLE f = CreateFileW(u"C:\\r.bin", GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // A size of 0 means the size of the file, and an empty file gives nothing to map.
    EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);  // empty file
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 4096, nullptr), nullptr);  // read-only file
    EXPECT_EQ(CreateFileMappingW(f, nullptr, 0x40 /* execute-read-write */, 0, 4096, nullptr), nullptr);
    CloseHandle(f);

    f = CreateFileW(u"C:\\w.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(m, nullptr);
    // The mapping was made for reading and writing, so a view cannot ask for execution on top of
    // that.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ | FILE_MAP_EXECUTE, 0, 0, 0), nullptr);
    // The mapping has 4096 bytes; a view of 8192 is refused and not shortened.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 8192), nullptr);  // past the mapping
    EXPECT_EQ(MapViewOfFile(f, FILE_MAP_WRITE, 0, 0, 0), nullptr);     // a file is not a mapping
    plat::FaultArm("win32.MapViewOfFile", 1);
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    // None of the refused views above may be left in the count.
    EXPECT_EQ(Win32LiveViews(), 0u);
    CloseHandle(m);
    CloseHandle(f);
    EXPECT_FALSE(CloseHandle(f));
    EXPECT_EQ(Win32OpenHandles(), 0u);
}

TEST_F(Win32FileTest, PathsStayInsideTheSandbox) {
    std::filesystem::create_directories(root_ + "/box/C");
    // Links that lead out of the sandbox from within, one to a directory and one to a file. Their
    // paths look harmless as text, so they have to be caught by looking at the file system.
    std::filesystem::create_symlink(outside_, root_ + "/box/C/link");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the tests go near it.
    std::ofstream(outside_ + "/secret.txt") << "x";
    std::filesystem::create_symlink(outside_ + "/secret.txt", root_ + "/box/C/secret.txt");

    struct Case {
        const char16_t* path;
        DWORD error;
        bool delete_refused;  // deleting a link inside the sandbox removes only the link
    };
    const Case refused[] = {
        {u"..\\outside\\secret.txt", ERROR_BAD_PATHNAME, true},
        {u"C:\\..\\..\\outside\\secret.txt", ERROR_BAD_PATHNAME, true},
        {u"\\\\server\\share\\x.bin", ERROR_BAD_PATHNAME, true},
        {u"\\\\.\\PhysicalDrive0", ERROR_BAD_PATHNAME, true},
        {u"C:\\file.bin:stream", ERROR_BAD_PATHNAME, true},
        {u"C:\\link\\secret.txt", ERROR_ACCESS_DENIED, true},  // a directory link out of the sandbox
        {u"C:\\nodir\\x.bin", ERROR_PATH_NOT_FOUND, true},
        {u"", ERROR_PATH_NOT_FOUND, true},
        {u"C:\\secret.txt", ERROR_ACCESS_DENIED, false},  // a file link
    };
    for (const Case& c : refused) {
        // Turns the 16-bit path into narrow text for the failure message, one character at a time;
        // the paths here are plain ASCII.
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        // OPEN_ALWAYS with full access would open an existing target or create a missing one, so a
        // path that got through could not go unnoticed.
        EXPECT_EQ(CreateFileW(c.path, GENERIC_ALL, 0, nullptr, OPEN_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.delete_refused) {
            EXPECT_FALSE(DeleteFileW(c.path));
        }
    }
    // For the file link a delete is allowed to succeed, but the loop never tries it; the target
    // outside must still be there after all the refusals.
    EXPECT_TRUE(std::filesystem::exists(outside_ + "/secret.txt"));
    EXPECT_EQ(Win32OpenHandles(), 0u);

    // Drive-letter, NT and relative spellings land inside.
    HANDLE f = CreateFileW(u"\\??\\C:\\ok.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/box/C/ok.bin"));
    // CREATE_NEW fails because the file is already there, which proves that the spelling with a
    // forward slash names the same file.
    EXPECT_EQ(CreateFileW(u"C:/ok.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    f = CreateFileW(u"c:\\ok.bin", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    // OPEN_ALWAYS succeeds here and still sets this error to say that the file was not new. It is
    // read before CloseHandle, which could change it.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(f);
    plat::FaultArm("win32.CreateFileW", 1);
    EXPECT_EQ(CreateFileW(u"C:\\ok.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

// ---- module, ids, counter, debug output, reset ----

TEST_F(Win32Test, ModuleFileNameIsSettableAndTruncates) {
    char buf[64];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    // The returned length leaves out the terminator.
    EXPECT_EQ(n, std::strlen("C:\\Nivra\\nivra-demo.exe"));
    EXPECT_STREQ(buf, "C:\\Nivra\\nivra-demo.exe");
    Win32SetModuleFileName("D:\\Games\\play.exe");
    char small[8];
    // When the name does not fit, the call returns the full buffer size. The 8 bytes then hold 7
    // characters and a terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_STREQ(small, "D:\\Game");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    plat::FaultArm("win32.GetModuleFileNameA", 1);
    EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), 0u);
}

TEST_F(Win32Test, IdsCounterAndDebugOutput) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_NE(GetCurrentThreadId(), 0u);
    LARGE_INTEGER f{}, a{}, b{};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // Ten million ticks a second make one tick 100 ns.
    EXPECT_EQ(f.QuadPart, 10000000);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // Two readings may fall into the same tick, so equal values are allowed, but the counter must
    // not go back.
    EXPECT_LE(a.QuadPart, b.QuadPart);
    OutputDebugStringA("hello from user mode\r\n");
    auto lines = plat::LogLines();
    // The base reset in SetUp left the log empty, so the one line is this one. It is stored with
    // its line ending unchanged.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].source, plat::LogSource::User);
    EXPECT_EQ(lines[0].text, "hello from user mode\r\n");
}

TEST_F(Win32FileTest, ResetReleasesEverything) {
    plat::RegCreateKey(kKey);
    HKEY k = nullptr;
    RegOpenKeyA(HKEY_LOCAL_MACHINE, "System", &k);
    // This and the objects below are left open on purpose, one of each kind, so that the reset has
    // something to release.
    HANDLE h = HeapCreate(0, 0, 0);
    HeapAlloc(h, 0, 10);
    ExecMemory mem{};
    ExecMemoryAlloc(10, &mem);
    HANDLE f = CreateFileW(u"C:\\x.bin", GENERIC_ALL, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    // Views come last in the chain, since one needs a mapping and the mapping needs a file; a null
    // here would mean that an earlier step had failed.
    ASSERT_NE(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    Win32SetModuleFileName("x.exe");

    // Called in the body, not left to TearDown, so that the counts can be read afterwards.
    Win32Reset();
    EXPECT_EQ(Win32OpenKeys(), 0u);
    EXPECT_EQ(Win32HeapsLive(), 0u);
    EXPECT_EQ(Win32ExecBlocksLive(), 0u);
    EXPECT_EQ(Win32OpenHandles(), 0u);
    EXPECT_EQ(Win32LiveViews(), 0u);
    // Covers memory of any tracked kind, so a block missed by the counts above would still show up
    // here.
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    char buf[64];
    // Settings go back as well as objects: the name set above is replaced by the default.
    GetModuleFileNameA(nullptr, buf, sizeof buf);
    EXPECT_STREQ(buf, "C:\\Nivra\\nivra-demo.exe");
}

}  // namespace
