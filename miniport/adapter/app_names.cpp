#include "miniport/adapter/app_names.h"

namespace {

constexpr ScrambledName kStageKit("STAGEKIT.DLL");
constexpr ScrambledName kCampaign1("CAMPAIGN1.DLL");
constexpr ScrambledName kCampaign2("CAMPAIGN2.DLL");
constexpr ScrambledName kBenchShell("BENCHSHELL.EXE");
constexpr ScrambledName kRelaunch("RELAUNCH.EXE");
constexpr ScrambledName kHalfLife2("HALF-LIFE2.EXE");
constexpr ScrambledName kRexue("REXUE.EXE");
constexpr ScrambledName kSkyRacer("SKYRACER.EXE");
constexpr ScrambledName kMarbleMaze("MARBLEMAZE.EXE");
constexpr ScrambledName kTestPattern("TESTPATTERN.EXE");

#define NIVRA_APP_ENTRY(id, name) {id, name.bytes, sizeof(name.bytes)}
constexpr AppNameEntry kEnd = {0, nullptr, 0};

constexpr AppNameEntry kTable1[] = {NIVRA_APP_ENTRY(0, kStageKit), kEnd};
constexpr AppNameEntry kTable2[] = {NIVRA_APP_ENTRY(1, kCampaign1), NIVRA_APP_ENTRY(2, kCampaign2),
                                    kEnd};
constexpr AppNameEntry kTable3[] = {NIVRA_APP_ENTRY(140, kBenchShell), kEnd};
constexpr AppNameEntry kTable4[] = {NIVRA_APP_ENTRY(150, kRelaunch), kEnd};
constexpr AppNameEntry kTable5[] = {NIVRA_APP_ENTRY(101, kHalfLife2), NIVRA_APP_ENTRY(102, kRexue),
                                    NIVRA_APP_ENTRY(103, kSkyRacer),
                                    NIVRA_APP_ENTRY(104, kMarbleMaze),
                                    NIVRA_APP_ENTRY(kAppIdIgnored, kTestPattern), kEnd};
#undef NIVRA_APP_ENTRY

}  // namespace

const AppNameEntry* const kAppNameTables[kAppNameTableCount] = {kTable1, kTable2, kTable3, kTable4,
                                                                kTable5};
