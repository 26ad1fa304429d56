// The window side of the Win32 stand-in: windows, window, memory and
// display DCs, pixel formats, hooks, the gdi32 module table, display
// settings, TLS, critical sections, named mutexes, the environment and the
// thread's GL-context word.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/fault.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/win32.h"

namespace {

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PlatformResetBase();
        Win32Reset();
    }
};

TEST_F(Win32WindowTest, WindowAndMemoryDcs) {
    HWND w = Win32CreateWindow(0, 100, 50);
    HDC dc = GetDC(w);
    EXPECT_EQ(GetObjectType(dc), OBJ_DC);
    EXPECT_EQ(WindowFromDC(dc), w);
    EXPECT_EQ(GetWindowThreadProcessId(w, nullptr), GetCurrentThreadId());
    HDC mem = CreateCompatibleDC(dc);
    EXPECT_EQ(GetObjectType(mem), OBJ_MEMDC);
    EXPECT_EQ(WindowFromDC(mem), nullptr);
    HBITMAP bmp = Win32CreateBitmap(8, 8, 32);
    EXPECT_EQ(SelectObject(mem, bmp), nullptr);
    EXPECT_EQ(GetCurrentObject(mem, OBJ_BITMAP), bmp);
    EXPECT_EQ(Win32LiveDcs(), 2u);
    EXPECT_TRUE(DeleteDC(mem));
    EXPECT_EQ(GetObjectType(mem), 0u);
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    EXPECT_EQ(ReleaseDC(w, dc), 0);  // released already
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(Win32LiveWindows(), 0u);
    EXPECT_EQ(Win32LiveDcs(), 0u);
}

TEST_F(Win32WindowTest, APixelFormatIsTheWindowsAndIsSetOnce) {
    HWND w = Win32CreateWindow(0, 10, 10);
    HDC a = GetDC(w), b = GetDC(w);
    EXPECT_EQ(GetPixelFormat(a), 0);
    EXPECT_TRUE(Win32SetDcPixelFormat(a, 2));
    EXPECT_EQ(GetPixelFormat(b), 2);
    EXPECT_TRUE(Win32SetDcPixelFormat(b, 2));
    EXPECT_FALSE(Win32SetDcPixelFormat(b, 3));
    plat::FaultArm("win32.SetPixelFormat", 1);
    HDC mem = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(Win32SetDcPixelFormat(mem, 1));
    EXPECT_TRUE(Win32SetDcPixelFormat(mem, 1));
    EXPECT_EQ(GetPixelFormat(mem), 1);
}

TEST_F(Win32WindowTest, Gdi32ExportsRemovableOneAtATime) {
    HMODULE gdi = LoadLibraryA("GDI32.DLL");
    ASSERT_NE(gdi, nullptr);
    for (const char* n : {"GdiDescribePixelFormat", "GdiSetPixelFormat", "GdiSwapBuffers"})
        EXPECT_NE(GetProcAddress(gdi, n), nullptr) << n;
    Win32RemoveModuleExport("gdi32", "GdiSwapBuffers");
    EXPECT_EQ(GetProcAddress(gdi, "GdiSwapBuffers"), nullptr);
    EXPECT_NE(GetProcAddress(gdi, "GdiSetPixelFormat"), nullptr);
    EXPECT_EQ(Win32LoadedModules(), 1u);
    EXPECT_TRUE(FreeLibrary(gdi));
    EXPECT_FALSE(FreeLibrary(gdi));
    EXPECT_EQ(Win32LoadedModules(), 0u);
    EXPECT_EQ(LoadLibraryA("nosuch"), nullptr);
    plat::FaultArm("win32.LoadLibraryA", 1);
    EXPECT_EQ(LoadLibraryA("gdi32"), nullptr);
}

std::atomic<int> g_hook_calls{0};
UINT g_last_message = 0;
LRESULT Hook(int, WPARAM, LPARAM lparam) {
    ++g_hook_calls;
    g_last_message = reinterpret_cast<const CWPSTRUCT*>(lparam)->message;
    return 0;
}

TEST_F(Win32WindowTest, HooksOfAWindowsThread) {
    g_hook_calls = 0;
    HWND mine = Win32CreateWindow(0, 1, 1);
    HWND other = Win32CreateWindow(GetCurrentThreadId() + 1, 1, 1);
    HHOOK h = SetWindowsHookExA(WH_CALLWNDPROC, &Hook, nullptr, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Win32SendMessage(mine, WM_DISPLAYCHANGE, 32, 0), 1);
    EXPECT_EQ(g_last_message, WM_DISPLAYCHANGE);
    EXPECT_EQ(Win32SendMessage(other, WM_SIZE, 0, 0), 0);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_TRUE(UnhookWindowsHookEx(h));
    EXPECT_EQ(Win32LiveHooks(), 0u);
    plat::FaultArm("win32.SetWindowsHookExA", 1);
    EXPECT_EQ(SetWindowsHookExA(WH_CALLWNDPROC, &Hook, nullptr, 0), nullptr);
}

TEST_F(Win32WindowTest, DisplaySettings) {
    DEVMODEA m{};
    m.dmSize = sizeof m;
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &m));
    EXPECT_EQ(m.dmBitsPerPel, 32u);
    Win32SetDisplayMode(800, 600, 16);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &m));
    EXPECT_EQ(m.dmPelsWidth, 800u);
    EXPECT_EQ(m.dmBitsPerPel, 16u);
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 0, &m));
}

TEST_F(Win32WindowTest, NamedMutexesAreOnePerNameAndTimeOut) {
    HANDLE a = CreateMutexA(nullptr, FALSE, "Shared");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE b = CreateMutexA(nullptr, FALSE, "Shared");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // re-entrant for its owner
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(b, 10), WAIT_TIMEOUT); }).join();
    EXPECT_TRUE(ReleaseMutex(a));
    EXPECT_TRUE(ReleaseMutex(b));
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(b, 10), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(b));
    }).join();
    EXPECT_FALSE(ReleaseMutex(a));  // not owned
    EXPECT_EQ(Win32LiveMutexHandles(), 2u);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_EQ(Win32LiveMutexHandles(), 0u);
    plat::FaultArm("win32.CreateMutexA", 1);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Shared"), nullptr);
}

TEST_F(Win32WindowTest, TlsSlotsAreThreadLocalAndReadNullAfterReuse) {
    DWORD i = TlsAlloc();
    ASSERT_NE(i, TLS_OUT_OF_INDEXES);
    EXPECT_TRUE(TlsSetValue(i, &i));
    std::thread([&] { EXPECT_EQ(TlsGetValue(i), nullptr); }).join();
    EXPECT_EQ(TlsGetValue(i), &i);
    EXPECT_TRUE(TlsFree(i));
    DWORD j = TlsAlloc();
    EXPECT_EQ(j, i);
    EXPECT_EQ(TlsGetValue(j), nullptr);
    plat::FaultArm("win32.TlsAlloc", 1);
    EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES);
}

TEST_F(Win32WindowTest, CriticalSectionsAndTheEnvironment) {
    CRITICAL_SECTION cs{};
    ASSERT_TRUE(InitializeCriticalSection(&cs));
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // re-entrant
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(Win32LiveCriticalSections(), 1u);
    DeleteCriticalSection(&cs);
    EXPECT_EQ(Win32LiveCriticalSections(), 0u);
    char buf[8];
    EXPECT_EQ(GetEnvironmentVariableA("X", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_TRUE(SetEnvironmentVariableA("X", "12345678"));
    EXPECT_EQ(GetEnvironmentVariableA("X", buf, sizeof buf), 9u);  // the size needed
    EXPECT_TRUE(SetEnvironmentVariableA("X", "42"));
    EXPECT_EQ(GetEnvironmentVariableA("X", buf, sizeof buf), 2u);
    EXPECT_STREQ(buf, "42");
}

TEST_F(Win32WindowTest, TheGlWordIsPerThread) {
    int x = 0;
    Win32TebGlContext = &x;
    std::thread([] { EXPECT_EQ(Win32TebGlContext, nullptr); }).join();
    EXPECT_EQ(Win32TebGlContext, &x);
    Win32Reset();
    EXPECT_EQ(Win32TebGlContext, nullptr);
}

TEST_F(Win32WindowTest, AppendedWritesKeepTheFile) {
    for (const char* text : {"one\n", "two\n"}) {
        HANDLE f = CreateFileA("log.txt", FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        EXPECT_TRUE(WriteFile(f, text, 4, &n, nullptr));
        EXPECT_EQ(n, 4u);
        CloseHandle(f);
    }
    HANDLE f = CreateFileA("log.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const char* v = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 8));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v, 8), "one\ntwo\n");
    UnmapViewOfFile(v);
    CloseHandle(m);
    CloseHandle(f);
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(f, "x", 1, &n, nullptr));  // closed
}

}  // namespace
