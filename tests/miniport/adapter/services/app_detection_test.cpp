// Application detection from image loads: names to application ids, the
// renames, the companion-module tables, long names, process exits.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "miniport/adapter/app_detection.h"
#include "miniport/core/hw_state.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/platform_reset.h"
#include "platform/ntos/ntos.h"

namespace {

// Fires image loads and process exits at the detection's notify routines, then reads the outcome
// from the adapter's application id and from a snapshot of the detection state. That state lives
// outside the fixture, so set-up resets it before registering an adapter, and tear-down
// unregisters and resets it again. The process id passed with each load matters as much as the
// path, because a recognised process is treated differently from a new one.
class AppDetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        NtosReset();
        plat::PlatformResetBase();
        AppDetectionReset();
        hw = std::make_unique<HwState>();
        ASSERT_EQ(AppDetectionRegister(hw.get()), STATUS_SUCCESS);
    }
    void TearDown() override {
        // Detection writes ids into registered hardware states, so the pointer is withdrawn while
        // `hw` still exists; the member itself is freed only after this method.
        AppDetectionUnregister(hw.get());
        AppDetectionReset();
        NtosReset();
    }

    static void Load(const std::u16string& path, ULONG pid) { NtosFireImageLoad(path, pid); }
    uint32_t Id() const { return hw->application_id; }

    std::unique_ptr<HwState> hw;
};

TEST_F(AppDetectionTest, ImagePathsToApplicationIds) {
    struct Case {
        const char* what;
        std::u16string path;
        uint32_t id;
    };
    // Matching ignores case, and the file name is enough for most entries. For a renamed program
    // the directory counts too: hl2.exe gives 101 in one directory and 0 in the other. An id of 0
    // stands for "nothing recognised", and a table hit on 166 is reported the same way.
    const Case cases[] = {
        {"plain name", u"\\Device\\HarddiskVolume2\\Games\\SkyRacer\\skyracer.exe", 103},
        {"lower and upper case", u"C:\\x\\MarbleMaze.Exe", 104},
        {"rename by directory", u"\\Device\\HarddiskVolume2\\Games\\Half-Life 2\\hl2.exe", 101},
        {"same file elsewhere", u"\\Device\\HarddiskVolume2\\Games\\HL2\\hl2.exe", 0},
        {"second rename", u"\\Device\\HarddiskVolume2\\Net\\Client\\client.exe", 102},
        {"short name", u"\\Device\\HarddiskVolume2\\PROGRA~1\\SKYRAC~1.EXE", 103},
        {"short name without the dot", u"\\SKYRAC~1EXE", 103},
        {"keep-once table", u"\\Apps\\relaunch.exe", 150},
        {"id 166 counts as none", u"\\Apps\\testpattern.exe", 0},
        {"unknown", u"\\Windows\\System32\\notepad.exe", 0},
        {"no directory", u"skyracer.exe", 103},
        {"ends in a backslash", u"\\Games\\", 0},
    };
    ULONG pid = 0x200;
    for (const Case& c : cases) {
        // Builds a new HwState and clears the detection state, so an id seen after the load comes
        // from this case and not from an earlier one.
        SetUp();
        Load(c.path, pid++);
        EXPECT_EQ(Id(), c.id) << c.what;
        TearDown();
    }
}

TEST_F(AppDetectionTest, CompanionModulesCombineIntoOneId) {
    struct Case {
        const char16_t* second;
        uint32_t id;
    };
    const Case cases[] = {{u"\\Game\\campaign1.dll", 176}, {u"\\Game\\campaign2.dll", 177}};
    for (const Case& c : cases) {
        SetUp();
        Load(u"\\Game\\stagekit.dll", 0x300);
        // The first module gives no id by itself and is only noted in `first_table`. The second,
        // loaded by the same process, picks the final id, after which both table marks are
        // cleared.
        EXPECT_EQ(Id(), 0u);
        EXPECT_EQ(AppDetectionSnapshot().first_table, 1);
        Load(c.second, 0x300);
        EXPECT_EQ(Id(), c.id);
        const AppDetectionState s = AppDetectionSnapshot();
        EXPECT_EQ(s.first_table, 0);
        EXPECT_EQ(s.second_table, 0u);
        EXPECT_EQ(s.process_id, reinterpret_cast<HANDLE>(0x300));
        TearDown();
    }
}

TEST_F(AppDetectionTest, RecognisedProcessIsNotExaminedAgain) {
    Load(u"\\Games\\skyracer.exe", 0x400);
    ASSERT_EQ(Id(), 103u);
    // The same process loading another known image keeps its id.
    Load(u"\\Games\\marblemaze.exe", 0x400);
    // In a new process this image gives 104, as the next step shows; here the process id matches
    // the recognised one, so the load is passed over.
    EXPECT_EQ(Id(), 103u);
    // Another process is examined.
    Load(u"\\Games\\marblemaze.exe", 0x401);
    EXPECT_EQ(Id(), 104u);
}

TEST_F(AppDetectionTest, TrackedProcessGivesNoId) {
    Load(u"\\Bench\\benchshell.exe", 0x500);
    EXPECT_EQ(Id(), 0u);
    // A process can be remembered without an id, so a non-null `process_id` does not imply a
    // non-zero application id.
    EXPECT_EQ(AppDetectionSnapshot().process_id, reinterpret_cast<HANDLE>(0x500));
}

TEST_F(AppDetectionTest, ExitOfTheRecognisedProcess) {
    Load(u"\\Games\\skyracer.exe", 0x600);
    ASSERT_EQ(Id(), 103u);
    NtosCreateProcess(0x601);
    NtosCreateProcess(0x600);
    // Another process ending changes nothing.
    NtosExitProcess(0x601);
    EXPECT_EQ(Id(), 103u);
    EXPECT_EQ(AppDetectionSnapshot().process_id, reinterpret_cast<HANDLE>(0x600));
    NtosExitProcess(0x600);
    EXPECT_EQ(Id(), 0u);
    EXPECT_EQ(AppDetectionSnapshot().process_id, nullptr);
}

TEST_F(AppDetectionTest, KeepOnceSurvivesTheFirstExit) {
    Load(u"\\Apps\\relaunch.exe", 0x700);
    ASSERT_EQ(Id(), 150u);
    NtosCreateProcess(0x700);
    NtosExitProcess(0x700);
    EXPECT_EQ(Id(), 0u);
    AppDetectionState s = AppDetectionSnapshot();
    // An ordinary exit clears both the id and the process. Here the first exit clears the id but
    // keeps the process and uses up the `keep_once` mark.
    EXPECT_EQ(s.process_id, reinterpret_cast<HANDLE>(0x700));
    EXPECT_EQ(s.keep_once, 0);
}

TEST_F(AppDetectionTest, LongNamesAreHandledSafely) {
    struct Case {
        const char* what;
        std::u16string path;
        uint32_t id;
    };
    const std::u16string long_dir(300, u'D');
    const std::u16string long_file = std::u16string(300, u'F') + u".EXE";
    // The first 12 characters are a known name. Cutting the 1012-character name down to a buffer,
    // or comparing only a prefix, would wrongly give 103.
    const std::u16string prefix_of_known = u"SKYRACER.EXE" + std::u16string(1000, u'X');
    // An overlong directory matters only where the directory takes part in the match: skyracer.exe
    // still gives 103, but hl2.exe cannot be renamed and gives 0. The last path is all separators
    // and has no file name.
    const Case cases[] = {
        {"file name of 304 characters", u"\\Games\\" + long_file, 0},
        {"known name followed by 1000 characters", u"\\Games\\" + prefix_of_known, 0},
        {"directory of 300 characters", u"\\" + long_dir + u"\\skyracer.exe", 103},
        {"rename directory too long", u"\\" + long_dir + u"\\hl2.exe", 0},
        {"32000 characters", std::u16string(32000, u'\\'), 0},
    };
    ULONG pid = 0x800;
    for (const Case& c : cases) {
        SetUp();
        Load(c.path, pid++);
        EXPECT_EQ(Id(), c.id) << c.what;
        TearDown();
    }
}

TEST_F(AppDetectionTest, NotifyPathAllocatesNothingAndReadsNoRegistry) {
    // The counters are sampled after set-up, so whatever registration itself allocates or opens is
    // left out of the comparison.
    const size_t blocks = plat::TrackedLiveCount();
    const uint32_t allocs = plat::FaultCalls("alloc");
    const uint32_t opens = plat::FaultCalls("reg.open");
    for (int i = 0; i < 50; ++i) {
        Load(u"\\Windows\\System32\\kernel32.dll", 0x900 + i);
        Load(u"\\Games\\skyracer.exe", 0x900 + i);
    }
    EXPECT_EQ(plat::TrackedLiveCount(), blocks);
    EXPECT_EQ(plat::FaultCalls("alloc"), allocs);
    EXPECT_EQ(plat::FaultCalls("reg.open"), opens);
}

TEST_F(AppDetectionTest, EveryRegisteredAdapterGetsTheIdAndRoutinesGoWithTheLast) {
    auto second = std::make_unique<HwState>();
    ASSERT_EQ(AppDetectionRegister(second.get()), STATUS_SUCCESS);
    // Two adapters share one image routine and one process routine; only the list of adapters that
    // receive the id grows.
    EXPECT_EQ(NtosGetCounters().image_notify_routines, 1u);
    EXPECT_EQ(NtosGetCounters().process_notify_routines, 1u);
    Load(u"\\Games\\skyracer.exe", 0xA00);
    EXPECT_EQ(hw->application_id, 103u);
    EXPECT_EQ(second->application_id, 103u);
    AppDetectionUnregister(second.get());
    EXPECT_EQ(NtosGetCounters().image_notify_routines, 1u);
    // Tear-down unregisters `hw` once more, so unregistering an adapter that is already gone has
    // to be harmless.
    AppDetectionUnregister(hw.get());
    EXPECT_EQ(NtosGetCounters().image_notify_routines, 0u);
    EXPECT_EQ(NtosGetCounters().process_notify_routines, 0u);
    // Without an adapter nothing is recognised.
    Load(u"\\Games\\marblemaze.exe", 0xA01);
    // Loading this image would otherwise have changed the id to 104; the old 103 shows that no
    // routine ran.
    EXPECT_EQ(AppDetectionSnapshot().application_id, 103u);
}

}  // namespace
