/*
 * Checks the in-memory log and the list of debugger stops, both of which keep their entries in
 * order until cleared, and the optional echo of log lines to stderr.
 */
#include "platform/base/log.h"

#include <cstdlib>
#include <string>

#include "base_fixture.h"

namespace {

using LogTest = BaseTest;

TEST_F(LogTest, LinesKeepOrderSourceAndFormatting) {
    plat::LogWrite(plat::LogSource::Kernel, "first\n");
    plat::LogPrintf(plat::LogSource::User, "value %d in %s\r\n", 42, "dev");
    // The formatted line is 5001 characters long and must come back whole, so a smaller fixed
    // buffer would fail here.
    std::string big(5000, 'x');
    plat::LogPrintf(plat::LogSource::Platform, "%s!", big.c_str());
    auto lines = plat::LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].source, plat::LogSource::Kernel);
    EXPECT_EQ(lines[0].text, "first\n");
    EXPECT_EQ(lines[1].source, plat::LogSource::User);
    EXPECT_EQ(lines[1].text, "value 42 in dev\r\n");
    EXPECT_EQ(lines[2].text, big + "!");
    EXPECT_TRUE(plat::LogContains("42 in"));
    EXPECT_FALSE(plat::LogContains("absent"));
    plat::LogClear();
    EXPECT_TRUE(plat::LogLines().empty());
}

TEST_F(LogTest, EchoesToStderrOnlyWhenAsked) {
    struct Case { const char* env; bool echoed; };
    // Unset and "0" both mean no echo. The variable changes between writes in one process, so a
    // value remembered from the first write would break the last case.
    const Case cases[] = {{nullptr, false}, {"0", false}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        if (c.env) setenv("NIVRA_LOG", c.env, 1); else unsetenv("NIVRA_LOG");
        testing::internal::CaptureStderr();
        plat::LogWrite(plat::LogSource::Kernel, "echo-me");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("echo-me") != std::string::npos, c.echoed);
    }
    // The environment belongs to the process, so the last case's "1" could otherwise reach later
    // tests.
    unsetenv("NIVRA_LOG");
}

TEST_F(LogTest, DebuggerStopRecordsAndReturns) {
    plat::DebuggerStop("assertion in ring");
    // A null message still counts as a stop and is recorded as an empty string.
    plat::DebuggerStop(nullptr);
    EXPECT_EQ(plat::DebuggerStopCount(), 2u);
    auto stops = plat::DebuggerStops();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], "assertion in ring");
    EXPECT_EQ(stops[1], "");
    plat::DebuggerStopsClear();
    EXPECT_EQ(plat::DebuggerStopCount(), 0u);
}

}  // namespace
