// The OpenGL driver loaded by the runtime stand-in (dlopen of the ICD
// library the tree builds: NivraIGPGL32 in the 32-bit tree, the test-only
// nivra_gl_icd_host in the host tree), on a reset machine, with windows
// and device contexts to render to.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/platform_reset.h"
#include "platform/opengl32/opengl32.h"
#include "platform/win32/win32.h"

namespace nivra_test {

// The win32 objects a driver may leave behind.
struct Win32Counts {
    size_t heaps, windows, dcs, hooks, mutexes, tls, sections, modules;
    static Win32Counts Now() {
        return {Win32HeapsLive(),        Win32LiveWindows(), Win32LiveDcs(),
                Win32LiveHooks(),        Win32LiveMutexHandles(), Win32LiveTlsSlots(),
                Win32LiveCriticalSections(), Win32LoadedModules()};
    }
    bool operator==(const Win32Counts&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Win32Counts& c) {
    return os << "heaps " << c.heaps << " windows " << c.windows << " dcs " << c.dcs << " hooks " << c.hooks
              << " mutexes " << c.mutexes << " tls " << c.tls << " sections " << c.sections << " modules "
              << c.modules;
}

class GlIcdTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PlatformResetBase();
        Win32Reset();
        before = Win32Counts::Now();
        if (LoadOnSetUp()) Load();
    }
    void TearDown() override { runtime.reset(); }
    virtual bool LoadOnSetUp() const { return true; }

    void Load() {
        std::string error;
        runtime = gl32::Runtime::Load(NIVRA_GL_ICD_PATH, &error);
        ASSERT_NE(runtime, nullptr) << error;
    }
    // A window of this thread (or another's) and a DC of it with a format.
    HDC WindowDc(int format = 1, DWORD thread = 0, int width = 320, int height = 240) {
        HWND w = Win32CreateWindow(thread, width, height);
        HDC dc = GetDC(w);
        if (format) {
            EXPECT_TRUE(runtime->SetPixelFormat(dc, format));
        }
        return dc;
    }
    // A memory DC with a bitmap selected and a format.
    HDC MemoryDc(int format = 1) {
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, Win32CreateBitmap(64, 64, 32));
        if (format) {
            EXPECT_TRUE(runtime->SetPixelFormat(dc, format));
        }
        return dc;
    }
    // A context made current on `dc`.
    gl32::HGLRC Current(HDC dc) {
        gl32::HGLRC rc = runtime->CreateContext(dc);
        EXPECT_NE(rc, 0u);
        EXPECT_TRUE(runtime->MakeCurrent(dc, rc));
        return rc;
    }

    std::unique_ptr<gl32::Runtime> runtime;
    Win32Counts before{};
};

}  // namespace nivra_test
