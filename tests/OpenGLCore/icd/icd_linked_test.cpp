// The process frame with the driver's core linked in and the recording
// back end: the heap services, the last error, the display-mode change and
// the back end's thread operations.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_process.h"
#include "platform/base/platform_reset.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// Runs the driver's process and thread notifications, its context calls and its OS service table
// against a Win32 state that is reset for each test. Every test starts attached, and TearDown
// detaches only when the driver is still loaded, so a test may detach by itself. One entry of the
// recording back end is replaced by a counter, which tells whether a thread's detach got as far as
// the back end.
uint32_t g_thread_detach_calls = 0;
int ThreadDetach(int32_t, void (*)(GlContext*, void*)) { return ++g_thread_detach_calls, 1; }

class GlIcdLinkedTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PlatformResetBase();
        Win32Reset();
        g_thread_detach_calls = 0;
        // Hooked in before the process attach, so that no thread can detach without being counted.
        backend.adapter.thread_detach = &ThreadDetach;
        ASSERT_TRUE(__wglDllMain(nullptr, kDllProcessAttach, nullptr));
    }
    void TearDown() override {
        if (__wglLoaded()) {
            EXPECT_TRUE(__wglDllMain(nullptr, kDllProcessDetach, nullptr));
        }
    }
    HDC WindowDc(int format = 1) {
        HDC dc = GetDC(Win32CreateWindow(0, 64, 64));
        Win32SetDcPixelFormat(dc, format);
        return dc;
    }
    GlRecordingBackEnd backend;
};

TEST_F(GlIcdLinkedTest, HeapServices) {
    GlOsServices* os = __wglServices();
    EXPECT_EQ(os->alloc(nullptr, 0), nullptr);
    EXPECT_EQ(os->calloc(nullptr, 0, 4), nullptr);
    EXPECT_EQ(os->calloc(nullptr, 4, 0), nullptr);
    auto* p = static_cast<char*>(os->alloc(nullptr, 8));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcdefg", 8);
    auto* q = static_cast<char*>(os->realloc(nullptr, p, 64));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "abcdefg");
    // The block grew from 8 to 64 bytes, and its last byte must read as zero although nothing
    // wrote it.
    EXPECT_EQ(q[63], 0);
    EXPECT_FALSE(Win32IsLiveHeapBlock(p));
    EXPECT_EQ(os->realloc(nullptr, q, 0), nullptr);  // frees
    EXPECT_FALSE(Win32IsLiveHeapBlock(q));
    EXPECT_EQ(os->log_fatal(nullptr, "cannot go on"), 0);  // reported, the process goes on
}

TEST_F(GlIcdLinkedTest, LastErrorCarriesTheFacility) {
    // The code is merged into 0xC0070000: 2000 is 0x7D0 and gives 0xC00707D0, while 0xC0000000 has
    // no bit the base lacks and gives the bare base.
    const struct {
        DWORD code;
        DWORD last_error;
    } cases[] = {{6, 0xC0070006u}, {0xC0000000u, 0xC0070000u}, {2000, 0xC00707D0u}, {87, 0xC0070057u}};
    for (const auto& c : cases) {
        __wglSetLastError("wglDeleteContext", c.code);
        EXPECT_EQ(GetLastError(), c.last_error) << c.code;
    }
}

TEST_F(GlIcdLinkedTest, ADisplayChangeMarksEveryContextWithoutMakingItCurrent) {
    HDC dc = WindowDc();
    ULONG_PTR a = IcdCreateContext(dc), b = IcdCreateContext(dc);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    GlContext* mine = __glGetCurrentContext();
    // The 8-bit mode comes first, so the palette flag has to be set and then cleared again by the
    // 16-bit mode.
    for (DWORD bits : {8u, 16u, 32u}) {
        Win32SetDisplayMode(800, 600, bits);
        __wglDisplayModeChanged(__wglNullContext());
        EXPECT_EQ(__glGetCurrentContext(), mine) << bits;  // the thread's context stays
        for (WglRenderContext* rc = __wglContextList(); rc; rc = rc->next) {
            EXPECT_EQ((rc->gl->flags & kCtxFlagPaletteDisplay) != 0, bits == 8) << bits;
            // Neither context was made current, and marking them must not leave them looking so.
            EXPECT_EQ(rc->current, 0) << bits;
        }
    }
    EXPECT_TRUE(IcdDeleteContext(a));
    EXPECT_TRUE(IcdDeleteContext(b));
}

TEST_F(GlIcdLinkedTest, AThreadThatNeverMadeAContextCurrentDetachesWithoutTheBackEnd) {
    // The current context belongs to a thread, so each half runs on a thread of its own. The join
    // comes before the counter is read, which orders the read after the thread's writes.
    std::thread([] {
        EXPECT_TRUE(__wglDllMain(nullptr, kDllThreadAttach, nullptr));
        EXPECT_EQ(__glGetCurrentContext(), __wglNullContext());
        EXPECT_TRUE(__wglDllMain(nullptr, kDllThreadDetach, nullptr));
    }).join();
    EXPECT_EQ(g_thread_detach_calls, 0u);
    // One that did: its back-end slot is given back through the back end.
    std::thread([&] {
        EXPECT_TRUE(__wglDllMain(nullptr, kDllThreadAttach, nullptr));
        HDC dc = WindowDc();
        ULONG_PTR rc = IcdCreateContext(dc);
        EXPECT_NE(IcdSetContext(dc, rc, nullptr), nullptr);
        EXPECT_TRUE(__wglDllMain(nullptr, kDllThreadDetach, nullptr));
        // Attach gives the thread the null context; after detach there is not even that, and the
        // pointer is nullptr.
        EXPECT_EQ(__glGetCurrentContext(), nullptr);
    }).join();
    EXPECT_EQ(g_thread_detach_calls, 1u);
}

TEST_F(GlIcdLinkedTest, ASecondAttachAfterDetachStartsAfresh) {
    ASSERT_TRUE(__wglDllMain(nullptr, kDllProcessDetach, nullptr));
    EXPECT_EQ(Win32LiveCriticalSections(), 0u);
    EXPECT_EQ(__glGetCurrentContext(), nullptr);
    ASSERT_TRUE(__wglDllMain(nullptr, kDllProcessAttach, nullptr));
    EXPECT_EQ(Win32LiveCriticalSections(), 1u);
    // Handles are numbered from 1 again, so nothing of the first attach's numbering is left.
    EXPECT_EQ(IcdCreateContext(WindowDc()), 1u);
}

TEST_F(GlIcdLinkedTest, TheDisplayDcRules) {
    HDC dc = WindowDc();
    ULONG_PTR h = IcdCreateContext(dc);
    WglRenderContext* rc = __wglContextList();
    ASSERT_EQ(rc->handle, h);
    GlOsServices* os = __wglServices();
    EXPECT_EQ(os->create_display_dc(rc), rc->own_dc);  // its own window DC
    HDC display = static_cast<HDC>(os->create_display_dc(nullptr));
    EXPECT_EQ(GetObjectType(display), OBJ_DC);
    EXPECT_EQ(WindowFromDC(display), nullptr);
    // Counted while the display DC exists: deleting the context's own DC leaves the number alone,
    // deleting the display DC lowers it by one.
    size_t dcs = Win32LiveDcs();
    os->delete_dc(rc, rc->own_dc);  // kept
    EXPECT_EQ(Win32LiveDcs(), dcs);
    os->delete_dc(rc, display);
    EXPECT_EQ(Win32LiveDcs(), dcs - 1);
    EXPECT_TRUE(IcdDeleteContext(h));
}

}  // namespace
}  // namespace nivra_test
