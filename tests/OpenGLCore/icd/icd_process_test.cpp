// The process frame through the OpenGL runtime stand-in: attach and detach,
// a failure at every attach step, thread attach and detach, the last error
// and where messages go with the error-log switch off and on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/registry.h"
#include "platform/base/sandbox.h"
#include "tests/support/gl_icd_runtime.h"

namespace nivra_test {
namespace {

class GlProcessTest : public GlIcdTest {
protected:
    // The library is not loaded during set-up, so a test can arm a fault, remove an export or set
    // the log switch before it calls Load itself.
    bool LoadOnSetUp() const override { return false; }
    // Gives an empty string both when the sandbox path does not resolve and when the file is
    // missing, so a result of "" means no log text, not that an empty log exists.
    static std::string LogFileText() {
        std::string host;
        if (!plat::SandboxResolve("OGLError.txt", &host)) return "";
        std::ifstream f(host);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static bool DebuggerHas(const std::string& text) { return plat::LogContains(text); }
    // Removes the log an earlier test may have left, or its lines would show up in the text checks
    // here. A file that does not exist is fine, since the result of std::remove is ignored.
    void SetUp() override {
        GlIcdTest::SetUp();
        std::string host;
        if (plat::SandboxResolve("OGLError.txt", &host)) std::remove(host.c_str());
    }
};

TEST_F(GlProcessTest, AttachBuildsTheFrameAndDetachGivesEverythingBack) {
    Load();
    Win32Counts loaded = Win32Counts::Now();
    EXPECT_EQ(loaded.heaps, before.heaps + 1);
    EXPECT_EQ(loaded.tls, before.tls + 1);
    EXPECT_EQ(loaded.sections, before.sections + 1);
    EXPECT_EQ(loaded.modules, before.modules + 1);  // gdi32
    EXPECT_EQ(loaded.hooks, before.hooks + 1);       // the attaching thread's message hook
    EXPECT_EQ(runtime->CallbackCalls(4), 0u);
    EXPECT_TRUE(runtime->Detach());
    // The whole set of counts is compared, so a single heap, TLS slot, section, module or hook
    // kept after detach fails the test.
    EXPECT_EQ(Win32Counts::Now(), before);
    // A second attach in the same process starts afresh.
    runtime.reset();
    Load();
    HDC dc = WindowDc();
    EXPECT_EQ(runtime->CreateContext(dc), 1u);
    // The test keeps no window handle, so the window is looked up from the DC to release it.
    ReleaseDC(WindowFromDC(dc), dc);
}

TEST_F(GlProcessTest, AFailureAtEveryAttachStepLeavesNothingAllocated) {
    // The second value says which call of the point fails: {"win32.GetProcAddress", 3} lets two
    // lookups succeed and fails the third, so attach has to undo a partly finished step.
    const struct {
        const char* point;
        uint32_t nth;
    } steps[] = {
        {"win32.GetVersionExA", 1},        {"win32.HeapCreate", 1},      {"win32.InitializeCriticalSection", 1},
        {"win32.TlsAlloc", 1},             {"win32.LoadLibraryA", 1},    {"win32.GetProcAddress", 1},
        {"win32.GetProcAddress", 3},       {"alloc.heap", 1},            {"alloc.heap", 2},
        {"win32.SetWindowsHookExA", 1},
    };
    for (const auto& s : steps) {
        // Clears what the previous step armed and counted, so that one fault at a time is in play.
        plat::FaultResetAll();
        plat::FaultArm(s.point, s.nth);
        std::string error;
        auto r = gl32::Runtime::Load(NIVRA_GL_ICD_PATH, &error);
        EXPECT_EQ(r, nullptr) << s.point << " " << s.nth;
        // A null result could also come from some other failure. The call count shows that the
        // load got as far as the armed call.
        EXPECT_TRUE(plat::FaultCalls(s.point) >= s.nth) << s.point;
        // Should a load succeed against expectation, its runtime is dropped here, before the
        // counts are compared and the next step starts.
        r.reset();
        EXPECT_EQ(Win32Counts::Now(), before) << s.point << " " << s.nth;
    }
    plat::FaultResetAll();
    Load();  // and the next load works
}

TEST_F(GlProcessTest, EachMissingGdiEntryFailsAttach) {
    for (const char* name : {"GdiDescribePixelFormat", "GdiSetPixelFormat", "GdiSwapBuffers"}) {
        // Undoes the export removed in the previous pass, so exactly the one named in this pass is
        // missing.
        Win32Reset();
        Win32RemoveModuleExport("gdi32", name);
        std::string error;
        EXPECT_EQ(gl32::Runtime::Load(NIVRA_GL_ICD_PATH, &error), nullptr) << name;
        EXPECT_EQ(Win32Counts::Now(), before) << name;
    }
}

TEST_F(GlProcessTest, ThreadsAttachAndDetach) {
    Load();
    // Taken after Load, because the loading thread already has a hook of its own by then.
    size_t hooks = Win32LiveHooks();
    runtime->RunOnThread([&] {
        EXPECT_EQ(Win32LiveHooks(), hooks + 1);  // its message hook
        EXPECT_EQ(gl32::glGetError(), 0u);        // no table yet: nothing to call
    });
    // Back at the old count as soon as RunOnThread returns, so the thread's detach must have run
    // by that time.
    EXPECT_EQ(Win32LiveHooks(), hooks);
    EXPECT_TRUE(runtime->Detach());
    EXPECT_EQ(Win32Counts::Now(), before);
}

TEST_F(GlProcessTest, LastErrorIsTheCodeWithTheWglFacility) {
    Load();
    // A call gives true when the runtime's function succeeded. The expected value is 0xC0070000
    // plus the error code: code 6 gives 0xC0070006 and code 2000 (0x7D0) gives 0xC00707D0.
    const struct {
        const char* what;
        std::function<bool()> call;
        DWORD last_error;
    } cases[] = {
        {"delete of a handle no context has", [&] { return runtime->DeleteContext(77) != 0; }, 0xC0070006u},
        {"share with a handle no context has", [&] { return runtime->ShareLists(1, 2) != 0; }, 0xC0070006u},
        {"create on a DC without a format",
         [&] { return runtime->CreateContext(GetDC(Win32CreateWindow(0, 8, 8))) != 0; }, 0xC00707D0u},
        {"proc address with no context current", [&] { return runtime->GetProcAddress("glBegin") != nullptr; },
         0xC0070006u},
    };
    for (const auto& c : cases) {
        // Three cases expect the same value, so without this a code left by an earlier case could
        // pass for the current one.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.last_error) << c.what;
    }
}

TEST_F(GlProcessTest, WithTheLogOffMessagesGoToTheDebugger) {
    Load();
    // Drops what loading logged, leaving the failed delete as the source of the message looked
    // for.
    plat::LogClear();
    runtime->DeleteContext(77);
    EXPECT_TRUE(DebuggerHas("WGL Message:System Error: (6):wglDeleteContext\n"));
    EXPECT_EQ(LogFileText(), "");
}

TEST_F(GlProcessTest, TheLogSwitchFromTheEnvironmentOrTheRegistry) {
    // Pass 0 sets the environment variable and pass 1 the registry value. The resets come first so
    // that the switch of pass 0 is not what turns the log on in pass 1.
    for (int source = 0; source < 2; ++source) {
        runtime.reset();
        Win32Reset();
        plat::RegClearAll();
        std::string host;
        ASSERT_TRUE(plat::SandboxResolve("OGLError.txt", &host));
        {
            // The default open mode truncates, so each pass starts from this one line. The inner
            // block closes the file, and so writes it out, before the library loads.
            std::ofstream f(host);
            f << "earlier line\n";  // an existing log keeps its lines
        }
        if (source == 0) SetEnvironmentVariableA("__GL_ERROR_LOG", "1");
        if (source == 1) plat::RegSetDword("HKLM\\Software\\Generic\\OpenGL", "ErrorLog", 1);
        // The test's own write of ErrorLog must not count in the check for registry changes at the
        // end of the pass.
        plat::RegClearChangeLog();
        Load();
        plat::LogClear();
        runtime->DeleteContext(77);
        EXPECT_FALSE(DebuggerHas("WGL Message")) << source;  // a WGL message goes to the file only
        std::string text = LogFileText();
        // rfind with position 0 matches at the very start or not at all, so this asks whether the
        // text begins with the earlier line.
        EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << source;
        EXPECT_NE(text.find("WGL Message:System Error: (6):wglDeleteContext\n"), std::string::npos) << source;
        // The registry is opened for reading only.
        EXPECT_EQ(plat::RegChangeLogCopy().size(), 0u);
    }
}

TEST_F(GlProcessTest, AnErrorLineGoesToTheDebuggerAndTheLog) {
    // The message comes from a failing attach, so the switch has to be set before the load starts.
    SetEnvironmentVariableA("__GL_ERROR_LOG", "1");
    plat::FaultArm("win32.LoadLibraryA", 1);
    std::string error;
    EXPECT_EQ(gl32::Runtime::Load(NIVRA_GL_ICD_PATH, &error), nullptr);
    EXPECT_TRUE(DebuggerHas("OGL ERR:__wglHookGdiEntry : load gdi32.dll failed!\n"));
    EXPECT_NE(LogFileText().find("OGL ERR:__wglHookGdiEntry : load gdi32.dll failed!\n"), std::string::npos);
}

}  // namespace
}  // namespace nivra_test
