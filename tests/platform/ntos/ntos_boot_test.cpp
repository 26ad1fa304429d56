// The kernel stand-in as a fresh process finds it, before anything has
// called NtosReset. This binary holds this one test alone: any other test
// here would change the state it looks at.
#include <gtest/gtest.h>

#include "platform/ntos/ntos.h"

namespace {

ULONG Pid(HANDLE h) { return static_cast<ULONG>(reinterpret_cast<uintptr_t>(h)); }

// What a program sees of the processes, in an order that asks about the
// system process before anything has asked for the current one.
void ExpectBootProcesses(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(NtosProcessPrivileged(4));
    EXPECT_FALSE(NtosProcessPrivileged(0x100));
    PEPROCESS system = nullptr;
    ASSERT_EQ(PsLookupProcessByProcessId(reinterpret_cast<HANDLE>(uintptr_t{4}), &system), STATUS_SUCCESS);
    EXPECT_EQ(Pid(PsGetProcessId(system)), 4u);
    ObDereferenceObject(system);

    EXPECT_EQ(Pid(PsGetCurrentProcessId()), 0x100u);
    EXPECT_EQ(Pid(PsGetProcessId(PsGetCurrentProcess())), 0x100u);
    EXPECT_FALSE(SeSinglePrivilegeCheck(SeTcbPrivilege(), UserMode));
    EXPECT_EQ(NtosGetCounters().object_references, 0u);
    EXPECT_EQ(NtosGetCounters().misuse, 0u);
}

TEST(NtosBootTest, AFreshMachineHasTheProcessesOfAResetOne) {
    ExpectBootProcesses("never reset");
    NtosReset();
    ExpectBootProcesses("after NtosReset");
}

}  // namespace
