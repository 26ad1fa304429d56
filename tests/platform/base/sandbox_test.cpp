/*
 * Tests how Windows-style paths are turned into host paths below one root directory. The root
 * comes from the setter if one was given, else from an environment variable, else from a default
 * directory, and asking for it also creates it. Accepted paths are joined to that root in a
 * normalised form; paths that could leave it or name a device, share or stream are refused.
 */
#include "platform/base/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base_fixture.h"

namespace {

class SandboxTest : public BaseTest {
protected:
    void SetUp() override {
        BaseTest::SetUp();
        // Clear both sources of the root, as either would override the default and both outlive a
        // single test. TearDown does the same for the tests that follow.
        unsetenv("NIVRA_SANDBOX");
        plat::SandboxSetRoot("");
    }
    void TearDown() override {
        unsetenv("NIVRA_SANDBOX");
        plat::SandboxSetRoot("");
        BaseTest::TearDown();
    }
};

bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(SandboxTest, DefaultRootIsAPerProcessDirectory) {
    std::string root = plat::SandboxRoot();
    ASSERT_FALSE(root.empty());
    EXPECT_TRUE(IsDir(root));
    EXPECT_EQ(plat::SandboxRoot(), root);
}

TEST_F(SandboxTest, RootFromSetterOrEnvironment) {
    std::string base = ::testing::TempDir() + "nivra_sb_" + std::to_string(getpid());
    setenv("NIVRA_SANDBOX", (base + "_env/").c_str(), 1);
    // The trailing slash given in the variable is dropped, so joined paths get a single separator.
    EXPECT_EQ(plat::SandboxRoot(), base + "_env");
    EXPECT_TRUE(IsDir(base + "_env"));
    plat::SandboxSetRoot(base + "_set");
    EXPECT_EQ(plat::SandboxRoot(), base + "_set");  // the setter wins
    EXPECT_TRUE(IsDir(base + "_set"));
    std::string host;
    ASSERT_TRUE(plat::SandboxResolve("C:\\a.txt", &host));
    EXPECT_EQ(host, base + "_set/C/a.txt");
    rmdir((base + "_env").c_str());
    rmdir((base + "_set").c_str());
}

TEST_F(SandboxTest, PathsMapInsideTheSandbox) {
    struct Case { const char* in; const char* out; };
    // A drive letter becomes an upper-case top directory. A rooted path without a drive goes under
    // C, while a relative one goes directly under the root. Three dots are an ordinary name.
    const Case cases[] = {
        {"\\??\\C:\\logs\\a.txt", "C/logs/a.txt"},
        {"\\\\?\\C:\\logs\\a.txt", "C/logs/a.txt"},
        {"\\DosDevices\\c:\\logs\\a.txt", "C/logs/a.txt"},
        {"C:\\x\\y", "C/x/y"},
        {"d:/x/y", "D/x/y"},
        {"C:", "C"},
        {"C:rel\\f", "C/rel/f"},
        {"\\SystemRoot\\x", "C/Windows/x"},
        {"\\systemroot\\System32\\y.dll", "C/Windows/System32/y.dll"},
        {"\\logs\\a.txt", "C/logs/a.txt"},
        {"/etc/passwd", "C/etc/passwd"},
        {"a\\b.txt", "a/b.txt"},
        {"a/./b.txt", "a/b.txt"},
        {"a\\\\\\b", "a/b"},
        {"...\\x", ".../x"},
    };
    std::string root = plat::SandboxRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string host;
        ASSERT_TRUE(plat::SandboxResolve(c.in, &host));
        EXPECT_EQ(host, root + "/" + c.out);
    }
}

TEST_F(SandboxTest, EscapingPathsAreRefused) {
    // Any ".." component is refused, even in a\..\b, which would stay inside. The entries are
    // std::string because the last one holds a zero byte, and its explicit length of 3 keeps the
    // part after it.
    const std::string cases[] = {
        "",
        "..",
        "..\\x",
        "a\\..\\b",
        "a/../../etc/passwd",
        "C:\\..\\..\\etc",
        "C:..\\x",
        "\\??\\C:\\a\\..\\..\\x",
        "\\SystemRoot\\..\\x",
        "\\\\server\\share\\x",
        "\\\\.\\PhysicalDrive0",
        "\\??\\UNC\\srv\\x",
        "\\??\\foo",
        "\\DosDevices\\x",
        "a\\b:stream",
        "\\SystemRoot\\C:\\x",
        std::string("a\0b", 3),
    };
    for (const std::string& in : cases) {
        SCOPED_TRACE(in);
        // A refused path must leave the caller's output as it was.
        std::string host = "unchanged";
        EXPECT_FALSE(plat::SandboxResolve(in, &host));
        EXPECT_EQ(host, "unchanged");
    }
}

}  // namespace
