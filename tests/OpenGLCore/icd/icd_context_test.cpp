// Rendering contexts through the OpenGL runtime stand-in: creation and
// its numbering, make-current (twice, on another thread, handle 0),
// release, delete, share and copy, the layer-plane entries, callbacks,
// DrvGetProcAddress, GL calls through the thread's table, two threads.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "platform/base/fault.h"
#include "tests/support/gl_icd_runtime.h"

namespace nivra_test {
namespace {

// Expected last errors are this base with a Win32 code ORed in: code 87 (0x57, invalid parameter)
// gives 0xC0070057, and 2000 (0x7D0, invalid pixel format) gives 0xC00707D0.
constexpr DWORD kLastErrorBase = 0xC0070000u;
constexpr uint32_t kInvalidOperation = 0x502, kOutOfMemory = 0x505;

using GlContextsTest = GlIcdTest;

// Version 2 is tried with both of its neighbours, so a check for a minimum version would fail at 3
// and a check for a maximum would fail at 1.
TEST_F(GlContextsTest, VersionAndCallbacks) {
    const gl32::IcdExports& e = runtime->exports();
    EXPECT_FALSE(e.DrvValidateVersion(1));
    EXPECT_TRUE(e.DrvValidateVersion(2));
    EXPECT_FALSE(e.DrvValidateVersion(3));
    // Fewer callbacks than five: only those are read. The two lie at the
    // end of a page followed by an inaccessible one, so a read past them
    // faults.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two pages are mapped together and the second is then closed, which guarantees that the byte
    // after the first page is inaccessible and not some unrelated mapping.
    void* mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(mem) + page, page, PROT_NONE), 0);
    // With 4096-byte pages and 8-byte pointers the array starts at offset 4080, so reading a third
    // element would touch offset 4096, the first closed byte.
    void** two = reinterpret_cast<void**>(static_cast<char*>(mem) + page) - 2;
    two[0] = two[1] = nullptr;
    e.DrvSetCallbackProcs(2, two);
    e.DrvSetCallbackProcs(0, nullptr);
    munmap(mem, 2 * page);
}

// The rows share one runtime and depend on their order: the two good DCs take handles 1 and 2, the
// two refusals take none, and the last row therefore gets 3. A row added in between shifts the
// numbers after it.
TEST_F(GlContextsTest, CreationByTable) {
    HDC window = WindowDc(1);
    HDC memory = MemoryDc(3);
    HDC no_format = WindowDc(0);
    const struct {
        const char* what;
        HDC dc;
        int plane;
        gl32::HGLRC handle;
        DWORD last_error;
    } cases[] = {
        {"window DC", window, 0, 1, 0},
        {"memory DC", memory, 0, 2, 0},
        {"DC without a pixel format", no_format, 0, 0, kLastErrorBase | 2000},
        {"a layer plane other than the main one", window, 1, 0, kLastErrorBase | 2000},
        {"after failures, the next number", window, 0, 3, 0},
    };
    for (const auto& c : cases) {
        // Cleared before each row because the successful rows expect 0, which would otherwise be
        // whatever the previous refusal left.
        SetLastError(0);
        EXPECT_EQ(runtime->CreateLayerContext(c.dc, c.plane), c.handle) << c.what;
        EXPECT_EQ(GetLastError(), c.last_error) << c.what;
    }
    // A creation that fails after its handle was taken uses that number up.
    plat::FaultArm("win32.GetDC", 1);
    SetLastError(0);
    EXPECT_EQ(runtime->CreateContext(window), 0u);
    EXPECT_EQ(GetLastError(), kLastErrorBase);  // 0xC0000000 with the facility
    // Handle 4 went to the creation that failed, so the next one is 5. The fault was armed for one
    // call and does not hit this creation.
    EXPECT_EQ(runtime->CreateContext(window), 5u);
}

TEST_F(GlContextsTest, MakeCurrentTwiceGivesTheSameTableAndGlCallsReachTheContext) {
    HDC dc = WindowDc();
    gl32::HGLRC rc = runtime->CreateContext(dc);
    ASSERT_TRUE(runtime->MakeCurrent(dc, rc));
    const void* table = gl32::Runtime::ThreadTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(*static_cast<const uint32_t*>(table), 336u);
    ASSERT_TRUE(runtime->MakeCurrent(dc, rc));
    EXPECT_EQ(gl32::Runtime::ThreadTable(), table);
    gl32::glEnd();  // outside glBegin/glEnd
    // A correct pair follows the stray glEnd so that the error is shown to survive later good
    // calls. Mode 4 is GL_TRIANGLES, and one vertex without a complete triangle is no error in GL.
    gl32::glBegin(4);
    gl32::glVertex3f(0, 0, 0);
    gl32::glEnd();
    EXPECT_EQ(gl32::glGetError(), kInvalidOperation);
    // Reading the error resets it, so the second read finds none. A value here would mean that the
    // correct glBegin/glEnd pair had recorded an error too.
    EXPECT_EQ(gl32::glGetError(), 0u);
}

TEST_F(GlContextsTest, MakeCurrentOnAnotherThreadIsRefused) {
    HDC dc = WindowDc();
    gl32::HGLRC rc = Current(dc);
    runtime->RunOnThread([&] {
        SetLastError(0);
        EXPECT_FALSE(runtime->MakeCurrent(dc, rc));
        EXPECT_EQ(GetLastError(), kLastErrorBase | 87);
        EXPECT_FALSE(runtime->DeleteContext(rc));  // current elsewhere
    });
    // The thread that has the context current may delete it without releasing it first; the same
    // call from the other thread was refused.
    EXPECT_TRUE(runtime->DeleteContext(rc));
}

TEST_F(GlContextsTest, HandleZeroInstallsTheNullDispatch) {
    HDC dc = WindowDc();
    Current(dc);
    ASSERT_TRUE(runtime->MakeCurrent(dc, 0));
    ASSERT_NE(gl32::Runtime::ThreadTable(), nullptr);
    gl32::glEnd();  // the null entry records nothing
    // This read goes through the null table as well, so 0 shows that neither call reached the
    // context that was current before.
    EXPECT_EQ(gl32::glGetError(), 0u);
    SetLastError(0);
    // Looking up an entry needs a current context: the name is one that ProcAddressAliasesAndNulls
    // does find, and here it fails with code 6, invalid handle.
    EXPECT_EQ(runtime->GetProcAddress("glActiveTexture"), nullptr);
    EXPECT_EQ(GetLastError(), kLastErrorBase | 6);
}

TEST_F(GlContextsTest, ShareAndCopyErrors) {
    HDC dc = WindowDc();
    gl32::HGLRC a = runtime->CreateContext(dc);
    // Only `b` is made current. That lets the copy rows tell the directions apart: out of the
    // current context is allowed, into it is refused with code 5, access denied.
    gl32::HGLRC b = Current(dc);
    // The masks sit on both sides of the limit: 0xFFFFF sets bits 0 to 19 and is accepted,
    // 0x100000 is bit 20 and is refused. Handle 99 is missing because this test creates just two
    // contexts.
    const struct {
        const char* what;
        std::function<BOOL()> call;
        BOOL result;
        DWORD last_error;
    } cases[] = {
        {"share two contexts", [&] { return runtime->ShareLists(a, b); }, TRUE, 0},
        {"share with a missing handle", [&] { return runtime->ShareLists(a, 99); }, FALSE, kLastErrorBase | 6},
        {"copy from a missing handle", [&] { return runtime->CopyContext(99, a, 0); }, FALSE, kLastErrorBase | 6},
        {"copy a mask of 0x100000", [&] { return runtime->CopyContext(b, a, 0x100000); }, FALSE,
         kLastErrorBase | 87},
        {"copy into the current context", [&] { return runtime->CopyContext(a, b, 1); }, FALSE, kLastErrorBase | 5},
        {"copy into another context", [&] { return runtime->CopyContext(b, a, 0xFFFFF); }, TRUE, 0},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(GetLastError(), c.last_error) << c.what;
    }
}

TEST_F(GlContextsTest, LayerPlaneEntries) {
    HDC dc = WindowDc();
    const gl32::IcdExports& e = runtime->exports();
    SetLastError(0);
    // The arguments after the DC are the pixel format and the plane. Plane 0 is the main plane and
    // cannot be described as a layer, the reverse of context creation, where 0 is accepted and 1
    // refused.
    EXPECT_FALSE(e.DrvDescribeLayerPlane(dc, 1, 0, 32, nullptr));
    EXPECT_EQ(GetLastError(), kLastErrorBase | 2000);
    // Plane 1 succeeds even though there is no descriptor to fill, so the entry has to cope with a
    // null pointer.
    EXPECT_TRUE(e.DrvDescribeLayerPlane(dc, 1, 1, 32, nullptr));
}

TEST_F(GlContextsTest, LoseCurrentOutOfMemoryKeepsTheContextCurrent) {
    HDC dc = WindowDc();
    gl32::HGLRC rc = Current(dc);
    plat::FaultArm("alloc.heap", 1);  // the block that keeps the context's state
    // The release has to fail before it gives anything up. The context stays usable, holds the
    // out-of-memory error for the next glGetError, and can be released by the same call once
    // memory is available.
    EXPECT_FALSE(runtime->exports().DrvReleaseContext(rc));
    EXPECT_EQ(gl32::glGetError(), kOutOfMemory);  // still current: the call reached it
    EXPECT_TRUE(runtime->exports().DrvReleaseContext(rc));
    EXPECT_TRUE(runtime->DeleteContext(rc));
}

TEST_F(GlContextsTest, ProcAddressAliasesAndNulls) {
    HDC dc = WindowDc();
    // Extension lookups are answered for the current context, so without this line the non-null
    // expectations below would fail.
    Current(dc);
    EXPECT_NE(runtime->GetProcAddress("glActiveTexture"), nullptr);
    EXPECT_EQ(runtime->GetProcAddress("glActiveTextureARB"), runtime->GetProcAddress("glActiveTexture"));
    // Shader objects are not among the enabled extensions: pruned.
    EXPECT_EQ(runtime->GetProcAddress("glAttachObjectARB"), nullptr);
    EXPECT_EQ(runtime->GetProcAddress("glAttachShader"), nullptr);
    EXPECT_EQ(runtime->GetProcAddress("glPointParameteriARB"), nullptr);
    EXPECT_EQ(runtime->GetProcAddress("glCurrentPaletteMatrixARB"), nullptr);
    EXPECT_NE(runtime->GetProcAddress("wglGetExtensionsStringARB"), nullptr);
    EXPECT_NE(runtime->GetProcAddress("wglSwapIntervalEXT"), nullptr);
}

TEST_F(GlContextsTest, TwoThreadsWithTwoContextsCurrentAtOnce) {
    HDC dc1 = WindowDc();
    HDC dc2 = WindowDc();
    gl32::HGLRC rc1 = runtime->CreateContext(dc1);
    gl32::HGLRC rc2 = runtime->CreateContext(dc2);
    std::barrier sync(2);
    std::atomic<uint32_t> errors[2] = {0, 0};
    auto body = [&](int i, HDC dc, gl32::HGLRC rc) {
        // A new thread attaches before its first runtime call and detaches after its last, in the
        // place of the thread notifications a loaded library would get.
        runtime->ThreadAttach();
        EXPECT_TRUE(runtime->MakeCurrent(dc, rc));
        sync.arrive_and_wait();  // both current now
        if (i == 0) gl32::glEnd();  // an error in the first context only
        // The second wait puts the first thread's glEnd before the second thread's read. Without
        // it the second thread could read too early and miss an error that had leaked across.
        sync.arrive_and_wait();
        errors[i] = gl32::glGetError();
        // Released on its own thread, because the main thread deletes both contexts after the
        // joins and a context current elsewhere cannot be deleted.
        EXPECT_TRUE(runtime->MakeCurrent(dc, 0));
        runtime->ThreadDetach();
    };
    std::thread t1(body, 0, dc1, rc1), t2(body, 1, dc2, rc2);
    t1.join();
    t2.join();
    EXPECT_EQ(errors[0], kInvalidOperation);
    EXPECT_EQ(errors[1], 0u);
    EXPECT_TRUE(runtime->DeleteContext(rc1));
    EXPECT_TRUE(runtime->DeleteContext(rc2));
}

TEST_F(GlContextsTest, CopyFromAContextCurrentOnAnotherThreadIsRefused) {
    HDC dc1 = WindowDc();
    HDC dc2 = WindowDc();
    gl32::HGLRC source = runtime->CreateContext(dc1);
    gl32::HGLRC destination = runtime->CreateContext(dc2);
    std::barrier sync(2);
    // The two waits bracket the refused copy: the first ensures that the source is already current
    // over there, the second keeps it current until the copy has been tried.
    std::thread other([&] {
        runtime->ThreadAttach();
        EXPECT_TRUE(runtime->MakeCurrent(dc1, source));
        sync.arrive_and_wait();  // current there while this thread copies
        sync.arrive_and_wait();
        EXPECT_TRUE(runtime->MakeCurrent(dc1, 0));
        runtime->ThreadDetach();
    });
    sync.arrive_and_wait();
    EXPECT_FALSE(runtime->CopyContext(source, destination, 0x80));  // GL_FOG_BIT
    sync.arrive_and_wait();
    other.join();
    // The same call with the same arguments now succeeds, so the earlier refusal came from the
    // source being current and not from the handles or the mask.
    EXPECT_TRUE(runtime->CopyContext(source, destination, 0x80));
    EXPECT_TRUE(runtime->DeleteContext(source));
    EXPECT_TRUE(runtime->DeleteContext(destination));
}

TEST_F(GlContextsTest, AThreadThatNeverAttachedReachesTheNullEntries) {
    HDC dc = WindowDc();
    Current(dc);
    const void* table = gl32::Runtime::ThreadTable();
    runtime->RunOnThread(
        [&] {
            using Fn = uint32_t(GL32_APIENTRY*)();
            // The entries come from the main thread's table, but each call has to find the state
            // of the thread it runs on. This thread has none, and the calls must still return 0.
            const auto* entries = static_cast<const gl32::IcdProcTable*>(table)->entries;
            EXPECT_EQ(reinterpret_cast<Fn>(const_cast<void*>(entries[43]))(), 0u);   // glEnd
            EXPECT_EQ(reinterpret_cast<Fn>(const_cast<void*>(entries[261]))(), 0u);  // glGetError
        },
        false);
    // A glEnd that had landed in this thread's context would have left GL_INVALID_OPERATION, since
    // no glBegin is open.
    EXPECT_EQ(gl32::glGetError(), 0u);  // nothing reached this thread's context
}

TEST_F(GlContextsTest, AWindowOfAnotherThreadGetsAHookOnItsThreadUntilReleased) {
    size_t hooks = Win32LiveHooks();
    // The second argument names the thread that owns the window; an id other than the caller's is
    // what makes the runtime install a hook.
    HDC dc = WindowDc(1, GetCurrentThreadId() + 1000);
    gl32::HGLRC rc = Current(dc);
    EXPECT_EQ(Win32LiveHooks(), hooks + 1);
    EXPECT_TRUE(runtime->MakeCurrent(dc, 0));
    EXPECT_EQ(Win32LiveHooks(), hooks);  // the drawable went with its last use
    EXPECT_TRUE(runtime->DeleteContext(rc));
}

TEST_F(GlContextsTest, DetachWithContextsLeftFreesThem) {
    HDC dc = WindowDc();
    Current(dc);
    runtime->CreateContext(MemoryDc());
    EXPECT_TRUE(runtime->Detach());
    // The runtime goes before the counting, so that what it holds itself is not taken for
    // something the contexts left behind.
    runtime.reset();
    Win32Counts after = Win32Counts::Now();
    EXPECT_EQ(after.heaps, before.heaps);
    EXPECT_EQ(after.mutexes, before.mutexes);
    EXPECT_EQ(after.hooks, before.hooks);
}

}  // namespace
}  // namespace nivra_test
