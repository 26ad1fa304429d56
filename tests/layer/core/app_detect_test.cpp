// Application detection: names by table, case, paths, short names, the
// flag outputs and the reported ids.
#include <gtest/gtest.h>

#include <string>

#include "layer/core/app_detect.h"
#include "platform/base/fault.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/win32.h"

namespace {

class AppDetectTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PlatformResetBase();
        Win32Reset();
    }
    void TearDown() override { Win32Reset(); }
};

TEST_F(AppDetectTest, IdsByName) {
    struct Case {
        const char* name;
        ULONG id;
    };
    const Case cases[] = {
        {"GLASSHARBOR.EXE", kAppIdGlassHarbor},
        {"glassharbor.exe", kAppIdGlassHarbor},   // spelling does not matter
        {"GlassHarbor.Exe", kAppIdGlassHarbor},
        {"VOLTMEADOW.EXE", kAppIdVoltMeadow},
        {"CINDERPEAK.EXE", kAppIdCinderPeak},
        {"VOLTME~1.EX", kAppIdVoltMeadow},        // 11 characters, '~' seventh: first six
        {"cinder~2.ex", kAppIdCinderPeak},
        {"VOLTME~1.EXE", kAppIdNone},             // 12 characters: no short-name match
        {"VOLTM~12.EX", kAppIdNone},              // '~' not seventh
        {"GLASSHARBOR.EX", kAppIdNone},           // exact match includes the end
        {"GLASSHARBOR.EXE2", kAppIdNone},
        {"NULLCHECK.EXE", kAppIdNone},            // the stored id 166 is reported as 0
        {"TIDEFORGE.EXE", kAppIdNone},            // table C answers only with its flag output
        {"", kAppIdNone},
        {"notepad.exe", kAppIdNone},
    };
    for (const Case& c : cases) EXPECT_EQ(CtxMatchApplication(c.name, nullptr, nullptr, nullptr, nullptr), c.id) << c.name;
    EXPECT_EQ(CtxMatchApplication(nullptr, nullptr, nullptr, nullptr, nullptr), kAppIdNone);
}

TEST_F(AppDetectTest, FlagOutputs) {
    ULONG f1 = 9, f2 = 9, f3 = 0, v4 = 0;
    EXPECT_EQ(CtxMatchApplication("tideforge.exe", &f1, &f2, &f3, &v4), kAppIdTideforge);
    EXPECT_EQ(f1, 1u);
    EXPECT_EQ(f2, 0u);  // cleared, then not found
    EXPECT_EQ(CtxMatchApplication("EMBERLINE.EXE", &f1, &f2, nullptr, nullptr), kAppIdEmberline);
    EXPECT_EQ(f1, 0u);
    EXPECT_EQ(f2, 1u);
    EXPECT_EQ(CtxMatchApplication("EMBERLINE.EXE", nullptr, nullptr, nullptr, nullptr), kAppIdNone);

    // Table A sets flag 3, table B gives value 4; asked together and both
    // set, they are cleared and mark the id (176 for value 1, 177 for 2).
    f3 = 0, v4 = 0;
    EXPECT_EQ(CtxMatchApplication("FLATTEST.EXE", nullptr, nullptr, &f3, &v4), kAppIdNone);
    EXPECT_EQ(f3, 1u);
    EXPECT_EQ(v4, 0u);
    f3 = 0;
    EXPECT_EQ(CtxMatchApplication("QUARRYDEMO.EXE", nullptr, nullptr, &f3, &v4), kAppIdNone);
    EXPECT_EQ(v4, 1u);
    f3 = 1, v4 = 0;
    EXPECT_EQ(CtxMatchApplication("LanternMark.exe", nullptr, nullptr, &f3, &v4), kAppIdMarkedValue2);
    EXPECT_EQ(f3, 0u);
    EXPECT_EQ(v4, 0u);
    f3 = 1, v4 = 0;
    EXPECT_EQ(CtxMatchApplication("QUARRYDEMO.EXE", nullptr, nullptr, &f3, &v4), kAppIdMarkedValue1);
    f3 = 1, v4 = 0;
    EXPECT_EQ(CtxMatchApplication("QUARRYDEMO.EXE", nullptr, nullptr, &f3, nullptr), kAppIdNone);  // value not asked
    EXPECT_EQ(f3, 1u);
}

TEST_F(AppDetectTest, ShortNameMatch) {
    uint8_t scrambled[kAppNameMaxChars + 1], table[kAppNameMaxChars + 1];
    AppScrambleName("VOLTME~1.EX", scrambled);
    AppScrambleName("voltmeadow.exe", table);
    EXPECT_EQ(CtxMatchShortName(scrambled, table, "VOLTME~1.EX"), 1u);
    EXPECT_EQ(CtxMatchShortName(scrambled, table, "VOLTMEADOW.EXE"), 0u);
    AppScrambleName("ABC", table);  // a table name shorter than six: its own length
    AppScrambleName("ABCXYZ~1.EX", scrambled);
    EXPECT_EQ(CtxMatchShortName(scrambled, table, "ABCXYZ~1.EX"), 1u);
}

TEST_F(AppDetectTest, ScrambledNamesHideTheText) {
    uint8_t s[kAppNameMaxChars + 1];
    EXPECT_EQ(AppScrambleName("glassharbor.exe", s), 15u);
    EXPECT_NE(std::string(reinterpret_cast<char*>(s)), "GLASSHARBOR.EXE");
    for (size_t i = 0; i < 15; ++i) EXPECT_NE(s[i], 0) << i;
    EXPECT_EQ(s[15], 0);
    const std::string very_long(5000, 'a');
    EXPECT_EQ(AppScrambleName(very_long.c_str(), s), kAppNameMaxChars);
    EXPECT_EQ(CtxMatchApplication(very_long.c_str(), nullptr, nullptr, nullptr, nullptr), kAppIdNone);
}

TEST_F(AppDetectTest, RunningExecutable) {
    struct Case {
        const char* path;
        ULONG id;
    };
    const Case cases[] = {
        {"C:\\Games\\Glass Harbor\\GlassHarbor.exe", kAppIdGlassHarbor},
        {"VOLTMEADOW.EXE", kAppIdVoltMeadow},                  // no backslash: the whole text
        {"C:\\PROGRA~1\\VOLTME~1\\VOLTME~1.EX", kAppIdVoltMeadow},
        {"C:\\Games\\GlassHarbor.exe\\", kAppIdNone},           // nothing after the last backslash
        {"C:\\Nivra\\nivra-demo.exe", kAppIdNone},
    };
    for (const Case& c : cases) {
        Win32SetModuleFileName(c.path);
        EXPECT_EQ(CtxGetApplicationId(), c.id) << c.path;
    }
    Win32SetModuleFileName("C:\\GLASSHARBOR.EXE");
    plat::FaultArm("win32.GetModuleFileNameA", 1);
    EXPECT_EQ(CtxGetApplicationId(), kAppIdNone);
    EXPECT_EQ(CtxGetApplicationId(), kAppIdGlassHarbor);
}

}  // namespace
