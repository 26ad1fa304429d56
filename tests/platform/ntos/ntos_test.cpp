// The kernel stand-in: descriptor locking against the user guard, page
// lists, mappings per process, timers and DPCs on the simulated clock,
// sections, callbacks and files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/physmem.h"
#include "platform/base/platform_reset.h"
#include "platform/base/sandbox.h"
#include "platform/base/userguard.h"
#include "platform/ntos/ntos.h"

namespace {

class NtosTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PlatformResetBase();
        NtosReset();
    }
    void TearDown() override {
        // The reverse order of SetUp: the kernel state is dropped first, then the base state
        // beneath it.
        NtosReset();
        plat::PlatformResetBase();
    }
};

// A page-aligned user buffer of `pages` pages.
struct UserBuffer {
    // The initialiser sets bytes before the body uses it. aligned_alloc wants a size that is a
    // multiple of the alignment, which whole pages give.
    explicit UserBuffer(size_t pages) : bytes(pages * PAGE_SIZE) {
        data = static_cast<uint8_t*>(std::aligned_alloc(PAGE_SIZE, bytes));
        std::memset(data, 0, bytes);
    }
    // The object owns its block, so a copy would free it twice; the tests keep it as a local and
    // pass on data and bytes.
    ~UserBuffer() { std::free(data); }
    uint8_t* data;
    size_t bytes;
};

// One state of the user range together with the lock operation tried on it and the status that
// must come back.
struct ProbeCase {
    const char* name;
    bool registered;
    uint32_t access;  // rights of the registered range
    // The range is registered first and then invalidated, so this row covers a range that was once
    // good, unlike the unregistered row.
    bool invalidated;
    LOCK_OPERATION operation;
    NTSTATUS expected;
};

TEST_F(NtosTest, UserModeProbeFollowsTheUserGuard) {
    const ProbeCase cases[] = {
        {"unregistered", false, plat::USER_RW, false, IoModifyAccess, STATUS_ACCESS_VIOLATION},
        {"read-write", true, plat::USER_RW, false, IoModifyAccess, STATUS_SUCCESS},
        {"read-only for write", true, plat::USER_READ, false, IoWriteAccess, STATUS_ACCESS_VIOLATION},
        {"read-only for read", true, plat::USER_READ, false, IoReadAccess, STATUS_SUCCESS},
        {"invalidated", true, plat::USER_RW, true, IoReadAccess, STATUS_ACCESS_VIOLATION},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's buffer has been freed and the allocator may hand out the same address
        // again. A range left over from it could then make the unregistered row succeed.
        plat::UserRangesClear();
        UserBuffer user(2);
        if (c.registered) plat::UserRangeAdd(user.data, user.bytes, c.access);
        if (c.invalidated) plat::UserRangeInvalidate(user.data, user.bytes);
        // Offset 100 plus 5000 bytes ends at 5100, so with 4096-byte pages the descriptor spans
        // both pages of the buffer without starting or ending on a page boundary.
        MDL* mdl = IoAllocateMdl(user.data + 100, 5000, FALSE, FALSE, nullptr);
        ASSERT_NE(mdl, nullptr);
        EXPECT_EQ(MmProbeAndLockPages(mdl, UserMode, c.operation), c.expected);
        const bool locked = c.expected == STATUS_SUCCESS;
        // The descriptor's own flag and the global count must tell the same story, also after a
        // refused probe, which must leave neither behind.
        EXPECT_EQ((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0, locked);
        EXPECT_EQ(NtosGetCounters().locked_mdls, locked ? 1u : 0u);
        // A refused probe took no lock, so that descriptor goes straight to IoFreeMdl. The misuse
        // check below shows that both ways of ending are in order.
        if (locked) MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        EXPECT_EQ(NtosGetCounters().misuse, 0u);
    }
}

TEST_F(NtosTest, LockedUserPagesHaveFramesThatReachTheBuffer) {
    UserBuffer user(3);
    plat::UserRangeAdd(user.data, user.bytes, plat::USER_RW);
    // Starting half a page in makes two pages' worth of bytes touch three pages: the upper half of
    // the first, all of the second and the lower half of the third.
    uint8_t* va = user.data + 0x800;
    MDL* mdl = IoAllocateMdl(va, 2 * PAGE_SIZE, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(mdl->ByteOffset, 0x800u);
    ASSERT_EQ(MmProbeAndLockPages(mdl, UserMode, IoModifyAccess), STATUS_SUCCESS);
    const PFN_NUMBER* frames = MmGetMdlPfnArray(mdl);
    // Three pages are spanned; each frame reaches the matching host page.
    va[0] = 0x5A;
    // This byte sits at 0x800 + 4096 + 10 from the start of the buffer, which is offset 0x80A of
    // the second page, so it must be found through frames[1].
    va[PAGE_SIZE + 10] = 0xA5;
    // A frame number shifted by PAGE_SHIFT is the physical address of its page, and the offset
    // inside the page is added after that. The cast widens the number first so that the shift
    // cannot drop high bits.
    auto* p0 = static_cast<uint8_t*>(plat::PhysToHost((uint64_t(frames[0]) << PAGE_SHIFT) + 0x800));
    auto* p1 = static_cast<uint8_t*>(plat::PhysToHost((uint64_t(frames[1]) << PAGE_SHIFT) + 0x800 + 10));
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(*p0, 0x5A);
    EXPECT_EQ(*p1, 0xA5);
    EXPECT_NE(frames[2], 0u);
    MmUnlockPages(mdl);
    // The buffer stops being RAM once unlocked.
    EXPECT_EQ(plat::HostToPhys(va), 0u);
    IoFreeMdl(mdl);
    // The user buffer is still allocated here but comes from aligned_alloc, which the tracker does
    // not count, so zero means that the descriptor is gone.
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

// How the allocator is told to behave and what the caller then gets. A limit of 0 means no limit:
// the first row sets it and receives all 4 pages.
struct PagesCase {
    const char* name;
    bool scatter;
    size_t limit;
    size_t expected_pages;
    bool mappable;
};

TEST_F(NtosTest, PagesForMdlCanComeBackShortOrScattered) {
    const PagesCase cases[] = {
        {"as asked", false, 0, 4, true},
        {"short", false, 2, 2, true},
        {"scattered", true, 0, 4, false},
    };
    // Compared again after each row, so that pages lost by one row show up in that row and not at
    // the end.
    const size_t baseline = plat::PhysLivePages();
    for (const PagesCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are given in each row, so the limit of 2 from the short row does not carry
        // over into the scattered one.
        NtosSetPagesForMdlBehaviour(c.scatter, c.limit);
        // The range runs from 0 to the last byte below 4 GB, with no skip. A short result is still
        // a non-null descriptor, so a caller has to read the byte count to learn how much it got:
        // 2 pages instead of 4 in the second row.
        MDL* mdl = MmAllocatePagesForMdl(MakePhysical(0), MakePhysical(0xFFFFFFFF), MakePhysical(0), 4 * PAGE_SIZE);
        ASSERT_NE(mdl, nullptr);
        EXPECT_EQ(MmGetMdlByteCount(mdl), c.expected_pages * PAGE_SIZE);
        const PFN_NUMBER* frames = MmGetMdlPfnArray(mdl);
        bool consecutive = true;
        // Each frame is compared with frames[0] + i, so one page out of line is enough to clear
        // the flag for the whole list.
        for (size_t i = 1; i < c.expected_pages; ++i) consecutive &= frames[i] == frames[0] + i;
        EXPECT_EQ(consecutive, !c.scatter);
        for (size_t i = 0; i < c.expected_pages; ++i) EXPECT_LE(uint64_t(frames[i]) << PAGE_SHIFT, 0xFFFFFFFFu);
        // The scattered list is expected to give null here, so a caller must be ready for a page
        // list that was allocated but cannot be mapped as one block.
        void* kernel = MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, HighPagePriority);
        EXPECT_EQ(kernel != nullptr, c.mappable);
        if (kernel != nullptr) {
            // The write goes to the second page of the mapping and is read back through frames[1],
            // which shows that the mapping follows the list beyond its first page. Both mappable
            // rows have at least 2 pages.
            static_cast<uint8_t*>(kernel)[PAGE_SIZE] = 7;
            EXPECT_EQ(*static_cast<uint8_t*>(plat::PhysToHost(uint64_t(frames[1]) << PAGE_SHIFT)), 7);
            MmUnmapLockedPages(kernel, mdl);
        }
        // Two separate releases: this one returns the pages, and the pool free after it returns
        // the descriptor itself. The page count and the tracked count check one each.
        MmFreePagesFromMdl(mdl);
        ExFreePoolWithTag(mdl, 0);
        EXPECT_EQ(plat::PhysLivePages(), baseline);
    }
    const NtosCounters n = NtosGetCounters();
    EXPECT_EQ(n.kernel_mappings, 0u);
    EXPECT_EQ(n.misuse + n.bad_frees + n.bad_unmaps, 0u);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

TEST_F(NtosTest, UserMappingBelongsToItsProcess) {
    void* buffer = ExAllocatePoolWithTag(NonPagedPool, 3 * PAGE_SIZE, plat::MakeTag("Test"));
    ASSERT_NE(buffer, nullptr);
    MDL* mdl = IoAllocateMdl(buffer, 3 * PAGE_SIZE, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    // Pool pages are already resident, so this fills in the page list without taking a lock. That
    // is why the descriptor is freed at the end without MmUnlockPages.
    MmBuildMdlForNonPagedPool(mdl);
    NtosSetCurrentProcess(0x200);
    void* user = MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, FALSE, HighPagePriority);
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(plat::UserRangeValid(user, 3 * PAGE_SIZE, plat::USER_RW));
    EXPECT_EQ(NtosUserMappingCount(0x200), 1u);

    // From another process the unmap is refused and recorded.
    NtosSetCurrentProcess(0x300);
    MmUnmapLockedPages(user, mdl);
    EXPECT_EQ(NtosGetCounters().bad_unmaps, 1u);
    // The refused unmap must leave the mapping in place, so the owner still has 1.
    EXPECT_EQ(NtosUserMappingCount(0x200), 1u);

    // Attached to the owner it works.
    PEPROCESS owner = nullptr;
    // A successful lookup takes a reference on the process, which ObDereferenceObject gives back
    // below; the object_references check at the end depends on that pair.
    ASSERT_EQ(PsLookupProcessByProcessId(reinterpret_cast<HANDLE>(uintptr_t{0x200}), &owner), STATUS_SUCCESS);
    KAPC_STATE apc;
    // The attach saves the thread's present process in apc and the detach restores it from there,
    // so the thread is back in 0x300 afterwards, not in the default process.
    KeStackAttachProcess(owner, &apc);
    EXPECT_EQ(PsGetCurrentProcessId(), reinterpret_cast<HANDLE>(uintptr_t{0x200}));
    MmUnmapLockedPages(user, mdl);
    KeUnstackDetachProcess(&apc);
    ObDereferenceObject(owner);
    EXPECT_EQ(PsGetCurrentProcessId(), reinterpret_cast<HANDLE>(uintptr_t{0x300}));
    EXPECT_EQ(NtosUserMappingCount(0x200), 0u);
    // One byte for reading is the least that can be asked for, so a refusal shows that the start
    // of the range is no longer registered at all.
    EXPECT_FALSE(plat::UserRangeValid(user, 1, plat::USER_READ));

    // A mapping still held when the process ends is dropped with it.
    NtosSetCurrentProcess(0x200);
    // The address is not kept because nothing here unmaps it; the exit of the process has to do
    // that.
    ASSERT_NE(MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, FALSE, HighPagePriority), nullptr);
    // The return value is the number of user mappings the exit had to drop, here the one made just
    // above.
    EXPECT_EQ(NtosExitProcess(0x200), 1u);
    EXPECT_EQ(NtosGetCounters().user_mappings, 0u);
    // The failed lookup takes no reference, so there is nothing to give back, and owner must not
    // be used after this.
    EXPECT_EQ(PsLookupProcessByProcessId(reinterpret_cast<HANDLE>(uintptr_t{0x200}), &owner),
              STATUS_INVALID_PARAMETER);

    IoFreeMdl(mdl);
    ExFreePoolWithTag(buffer, 0);
    const NtosCounters n = NtosGetCounters();
    EXPECT_EQ(n.object_references, 0u);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

// Each thread is in its own process: two threads are two processes at once,
// a new thread starts in the default process, and attaching is per thread.
TEST_F(NtosTest, TheCurrentProcessIsPerThread) {
    // Widens the 32-bit id to pointer size before the cast, the form in which process ids are
    // handed out as HANDLE values.
    auto pid = [](ULONG id) { return reinterpret_cast<HANDLE>(uintptr_t{id}); };
    NtosSetCurrentProcess(0x200);
    // The handshake between the threads: the other one sets 1 once it is in 0x300, and this one
    // sets 2 after checking that it is still in 0x200. Both processes are therefore current at the
    // same moment.
    std::atomic<int> step{0};
    // Plain variables are enough, because the other thread writes them and this one reads them
    // only after join.
    HANDLE seen_first = nullptr, seen_joined = nullptr, seen_attached = nullptr;
    std::thread other([&] {
        // Read before the thread chooses a process, so it shows the default, 0x100, and not the
        // 0x200 of the thread that started it.
        seen_first = PsGetCurrentProcessId();
        NtosSetCurrentProcess(0x300);
        seen_joined = PsGetCurrentProcessId();
        step = 1;
        while (step != 2) std::this_thread::yield();
        PEPROCESS p = nullptr;
        // A failed ASSERT here leaves just the lambda, so the thread still ends and join still
        // returns.
        ASSERT_EQ(PsLookupProcessByProcessId(pid(0x200), &p), STATUS_SUCCESS);
        KAPC_STATE apc;
        KeStackAttachProcess(p, &apc);
        seen_attached = PsGetCurrentProcessId();
        KeUnstackDetachProcess(&apc);
        ObDereferenceObject(p);
    });
    while (step != 1) std::this_thread::yield();
    // The other thread joining 0x300 left this one in 0x200.
    EXPECT_EQ(PsGetCurrentProcessId(), pid(0x200));
    step = 2;
    other.join();
    EXPECT_EQ(seen_first, pid(0x100));
    EXPECT_EQ(seen_joined, pid(0x300));
    EXPECT_EQ(seen_attached, pid(0x200));
    EXPECT_EQ(PsGetCurrentProcessId(), pid(0x200));
    // The other thread has attached and detached meanwhile; the attach state asked about here
    // belongs to this thread, which never attached.
    EXPECT_FALSE(NtosIsProcessAttached());
    // Privilege follows the thread's process.
    NtosSetProcessPrivileged(0x300, true);
    // This thread is still in 0x200, so the privilege given to 0x300 does not help it until it
    // moves there.
    EXPECT_FALSE(SeSinglePrivilegeCheck(SeTcbPrivilege(), UserMode));
    NtosSetCurrentProcess(0x300);
    EXPECT_TRUE(SeSinglePrivilegeCheck(SeTcbPrivilege(), UserMode));
    EXPECT_EQ(NtosGetCounters().misuse, 0u);
}

TEST_F(NtosTest, PoolFaultsAndBadFreesAreReported) {
    // Armed for the second call, so the first allocation succeeds and the second returns null.
    plat::FaultArm("ntos.ExAllocatePoolWithTag", 2);
    void* a = ExAllocatePoolWithTag(NonPagedPool, 64, plat::MakeTag("Test"));
    void* b = ExAllocatePoolWithTag(NonPagedPool, 64, plat::MakeTag("Test"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(plat::TrackedLiveCount(plat::MakeTag("Test")), 1u);
    EXPECT_NE(MmGetPhysicalAddress(a).QuadPart, 0);
    ExFreePoolWithTag(a, plat::MakeTag("Xxxx"));  // wrong tag: refused
    EXPECT_EQ(plat::TrackedLiveCount(plat::MakeTag("Test")), 1u);
    // Tag 0 frees the block whatever its tag is, whereas a non-zero tag has to match the one given
    // at allocation.
    ExFreePoolWithTag(a, 0);
    ExFreePoolWithTag(a, 0);  // double free
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    // One for the wrong tag and one for the double free. The free with tag 0 between them is in
    // order and adds nothing.
    EXPECT_EQ(NtosGetCounters().bad_frees, 2u);
}

TEST_F(NtosTest, FreeingADescriptorDropsWhatItHeld) {
    UserBuffer user(1);
    plat::UserRangeAdd(user.data, user.bytes, plat::USER_RW);
    MDL* mdl = IoAllocateMdl(user.data, PAGE_SIZE, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    ASSERT_EQ(MmProbeAndLockPages(mdl, UserMode, IoModifyAccess), STATUS_SUCCESS);
    ASSERT_NE(MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, HighPagePriority), nullptr);
    IoFreeMdl(mdl);  // still locked and mapped
    const NtosCounters n = NtosGetCounters();
    // Two things were still held, the page lock and the kernel mapping, and each adds 1. The free
    // then releases both, as the zero counts below show.
    EXPECT_EQ(n.misuse, 2u);
    EXPECT_EQ(n.locked_mdls, 0u);
    EXPECT_EQ(n.kernel_mappings, 0u);
    EXPECT_EQ(plat::HostToPhys(user.data), 0u);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

TEST_F(NtosTest, TimersAndDpcsRunOnlyWhenTold) {
    struct Seen {
        int runs = 0;
        KIRQL irql = PASSIVE_LEVEL;
    } seen;
    KDPC dpc;
    // A lambda without captures converts to the plain function pointer a DPC takes, so its state
    // has to travel through the context argument.
    KeInitializeDpc(&dpc, [](KDPC*, PVOID ctx, PVOID, PVOID) {
        auto* s = static_cast<Seen*>(ctx);
        ++s->runs;
        s->irql = KeGetCurrentIrql();
    }, &seen);
    KTIMER timer;
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    LARGE_INTEGER due;
    // Time is counted in units of 100 ns, 10000 to the millisecond, and a negative value is
    // relative to now.
    due.QuadPart = -10 * 10000;  // 10 ms from now
    // False because the timer was not already set. The period is given in milliseconds, unlike the
    // due time.
    EXPECT_FALSE(KeSetTimerEx(&timer, due, 50, &dpc));

    // The stall counts in microseconds, so this is 9 ms, 1 ms short of the due time, and nothing
    // is due yet. The next step of 2 ms brings the clock to 11 ms.
    KeStallExecutionProcessor(9000);
    EXPECT_EQ(NtosRunDueTimers(), 0u);
    NtosAdvanceClock(2 * 10000);  // past the due time: still nothing runs by itself
    EXPECT_EQ(seen.runs, 0);
    // The clock is past the due time, but a DPC is queued only when NtosRunDueTimers fires the
    // timer, so the order is: advance, run timers, run DPCs.
    EXPECT_EQ(NtosRunQueuedDpcs(), 0u);
    EXPECT_EQ(NtosRunDueTimers(), 1u);
    EXPECT_EQ(seen.runs, 0);  // queued, not run
    EXPECT_EQ(NtosGetCounters().dpcs_queued, 1u);
    EXPECT_EQ(NtosRunQueuedDpcs(), 1u);
    EXPECT_EQ(seen.runs, 1);
    // The routine saw DISPATCH_LEVEL while it ran, and the level is back to passive for the caller
    // afterwards.
    EXPECT_EQ(seen.irql, DISPATCH_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    // Periodic: armed again 50 ms later.
    EXPECT_EQ(NtosRunDueTimers(), 0u);
    // The clock goes from 11 ms to 61 ms. The second firing is due at 60 ms counted from the first
    // due time, or at 61 ms counted from the run, and is reached either way.
    NtosAdvanceClock(50 * 10000);
    EXPECT_EQ(NtosRunDueTimers(), 1u);
    EXPECT_EQ(NtosRunQueuedDpcs(), 1u);
    EXPECT_EQ(seen.runs, 2);

    // True because a periodic timer stays set after it fires; the second cancel finds nothing set.
    EXPECT_TRUE(KeCancelTimer(&timer));
    EXPECT_FALSE(KeCancelTimer(&timer));
    // Ten periods pass, so a timer that was still set would certainly be due.
    NtosAdvanceClock(500 * 10000);
    EXPECT_EQ(NtosRunDueTimers(), 0u);
    EXPECT_EQ(NtosGetCounters().timers_set, 0u);
}

TEST_F(NtosTest, WaitOnTimerAdvancesTheClock) {
    KTIMER timer;
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    LARGE_INTEGER due;
    due.QuadPart = -30 * 10000;
    KeSetTimer(&timer, due, nullptr);
    const LONGLONG start = NtosSystemTime();
    LARGE_INTEGER timeout;
    timeout.QuadPart = -10 * 10000;
    // The timeout of 10 ms comes before the timer's 30 ms, so the wait ends as a timeout and the
    // clock has moved by exactly 10 ms.
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_EQ(NtosSystemTime() - start, 10 * 10000);
    // With no timeout the wait runs to the due time, so the clock moves the remaining 20 ms, to 30
    // ms in all.
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(NtosSystemTime() - start, 30 * 10000);
    // A wait that could never end is bounded and recorded.
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr), STATUS_TIMEOUT);
    // A synchronization timer goes back to unsignalled once a wait has been satisfied, and this
    // one has no period, so the third wait had nothing left to end it.
    EXPECT_EQ(NtosGetCounters().misuse, 1u);
}

TEST_F(NtosTest, SharedUserDataFollowsTheClock) {
    // The step needs more than 32 bits, so the high part of the time is not zero and the check
    // below covers both halves.
    NtosAdvanceClock(0x123456789LL);
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    const volatile KSYSTEM_TIME& t = SharedUserData->SystemTime;
    // Readers of this structure compare the two high parts to detect a time caught in the middle
    // of an update, so they must agree when the clock stands still.
    EXPECT_EQ(t.High1Time, t.High2Time);
    EXPECT_EQ((LONGLONG(t.High1Time) << 32) | t.LowPart, now.QuadPart);
}

TEST_F(NtosTest, SpinLocksRaiseTheLevelAndAreCounted) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // Starts at a level other than the expected one, so the check below proves that the acquire
    // stored the old level.
    KIRQL old = HIGH_LEVEL;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_EQ(NtosGetCounters().locks_held, 1u);
    KeAcquireSpinLock(&lock, &old);  // recursive: recorded, does not hang
    EXPECT_EQ(NtosGetCounters().misuse, 1u);
    // The second acquire was given the same variable, so the level is named here instead of being
    // taken from old. One release is enough to bring locks_held to 0.
    KeReleaseSpinLock(&lock, PASSIVE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_EQ(NtosGetCounters().locks_held, 0u);
    KeReleaseSpinLock(&lock, PASSIVE_LEVEL);  // not held
    EXPECT_EQ(NtosGetCounters().misuse, 2u);
    KIRQL before;
    KeRaiseIrql(DISPATCH_LEVEL, &before);
    // APC_LEVEL lies below DISPATCH_LEVEL, so this goes down through the call meant for going up,
    // and it counts as a level violation, not as misuse.
    KeRaiseIrql(APC_LEVEL, &before);  // lower through raise
    EXPECT_EQ(NtosGetCounters().irql_violations, 1u);
    KeLowerIrql(PASSIVE_LEVEL);
}

TEST_F(NtosTest, PhysicalMemorySectionViewsAreCounted) {
    uint64_t phys = 0;
    auto* ram = static_cast<uint8_t*>(plat::PhysAllocContiguous(4 * PAGE_SIZE, 0, 0xFFFFFFFF, 0, &phys));
    ASSERT_NE(ram, nullptr);
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES attributes;
    RtlInitUnicodeString(&name, u"\\device\\physicalmemory");
    InitializeObjectAttributes(&attributes, &name, 0, nullptr, nullptr);
    HANDLE section = nullptr;
    // The name is in lower case, so it is found only with OBJ_CASE_INSENSITIVE, which the second
    // set of attributes adds.
    EXPECT_EQ(ZwOpenSection(&section, SECTION_ALL_ACCESS, &attributes), STATUS_OBJECT_NAME_NOT_FOUND);
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    ASSERT_EQ(ZwOpenSection(&section, SECTION_ALL_ACCESS, &attributes), STATUS_SUCCESS);
    EXPECT_EQ(NtosGetCounters().section_handles, 1u);

    PVOID base = nullptr;
    LARGE_INTEGER offset;
    // The request starts 16 bytes into the second page and covers 100 bytes, ending at 116, so one
    // page is enough. The call writes the rounded base, offset and size back.
    offset.QuadPart = static_cast<LONGLONG>(phys + PAGE_SIZE + 16);
    SIZE_T size = 100;
    ASSERT_EQ(ZwMapViewOfSection(section, NtCurrentProcess(), &base, 0, size, &offset, &size, ViewUnmap, 0,
                                 PAGE_READWRITE),
              STATUS_SUCCESS);
    EXPECT_EQ(base, ram + PAGE_SIZE);  // rounded down to the page
    EXPECT_EQ(offset.QuadPart, static_cast<LONGLONG>(phys + PAGE_SIZE));
    EXPECT_EQ(size, PAGE_SIZE);
    EXPECT_TRUE(plat::UserRangeValid(base, PAGE_SIZE, plat::USER_RW));
    EXPECT_EQ(NtosGetCounters().views_mapped, 1u);
    // The handle is closed while the view is still mapped; the view lives on until it is unmapped.
    EXPECT_EQ(ZwClose(section), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(section), STATUS_INVALID_HANDLE);

    // This is the start of the RAM, one page before the view, so it lies in no view even though
    // the memory exists.
    EXPECT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), ram), STATUS_NOT_MAPPED_VIEW);
    EXPECT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), base), STATUS_SUCCESS);
    EXPECT_FALSE(plat::UserRangeValid(base, 1, plat::USER_READ));
    EXPECT_EQ(NtosGetCounters().views_mapped, 0u);
    EXPECT_EQ(NtosGetCounters().handles_open, 0u);
    // The test owns the RAM, and the view only showed it, so the RAM is freed after the view is
    // gone.
    plat::PhysFreeContiguous(ram);
}

TEST_F(NtosTest, CallbackNotificationReachesEveryRegistration) {
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES attributes;
    RtlInitUnicodeString(&name, u"\\Callback\\PowerState");
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    PCALLBACK_OBJECT object = nullptr;
    // The first FALSE asks to open an existing object and not to create one, which is why the
    // missing name fails further down.
    ASSERT_EQ(ExCreateCallback(&object, &attributes, FALSE, FALSE), STATUS_SUCCESS);
    struct Seen {
        PVOID a1 = nullptr;
        PVOID a2 = nullptr;
        int calls = 0;
    } seen;
    auto fn = [](PVOID ctx, PVOID a1, PVOID a2) {
        auto* s = static_cast<Seen*>(ctx);
        s->a1 = a1;
        s->a2 = a2;
        ++s->calls;
    };
    PVOID reg = ExRegisterCallback(object, fn, &seen);
    ASSERT_NE(reg, nullptr);
    // Gives back the reference from ExCreateCallback. The registration goes on working without it,
    // as the notification below shows.
    ObDereferenceObject(object);
    NtosNotifyCallback(u"\\callback\\powerstate", reinterpret_cast<PVOID>(PO_CB_AC_STATUS), nullptr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.a1, reinterpret_cast<PVOID>(PO_CB_AC_STATUS));
    ExUnregisterCallback(reg);
    NtosNotifyCallback(u"\\Callback\\PowerState", nullptr, nullptr);
    EXPECT_EQ(seen.calls, 1);

    RtlInitUnicodeString(&name, u"\\Callback\\Missing");
    EXPECT_EQ(ExCreateCallback(&object, &attributes, FALSE, FALSE), STATUS_OBJECT_NAME_NOT_FOUND);
    const NtosCounters n = NtosGetCounters();
    EXPECT_EQ(n.object_references, 0u);
    EXPECT_EQ(n.callback_registrations, 0u);
}

TEST_F(NtosTest, NotifyRoutinesSeeImageLoadsAndProcesses) {
    // Static because these notify routines get no context argument, and a lambda that becomes a
    // plain function pointer cannot capture a local.
    static std::vector<std::string> events;
    // The static list outlives the test body, so a repeated run in the same process would
    // otherwise start with old events.
    events.clear();
    auto image = [](UNICODE_STRING* name, HANDLE pid, IMAGE_INFO*) {
        // Length counts bytes, so it is halved to get 16-bit characters: the 8 characters of the
        // image name are 16 bytes. Process 0x500 is printed in decimal as 1280.
        events.push_back("image " + std::to_string(name->Length / 2) + " " +
                         std::to_string(reinterpret_cast<uintptr_t>(pid)));
    };
    auto process = [](HANDLE parent, HANDLE pid, BOOLEAN create) {
        events.push_back(std::string(create ? "create " : "exit ") +
                         std::to_string(reinterpret_cast<uintptr_t>(pid)));
    };
    ASSERT_EQ(PsSetLoadImageNotifyRoutine(image), STATUS_SUCCESS);
    ASSERT_EQ(PsSetCreateProcessNotifyRoutine(process, FALSE), STATUS_SUCCESS);
    NtosCreateProcess(0x500);
    NtosFireImageLoad(u"\\app.exe", 0x500);
    NtosExitProcess(0x500);
    EXPECT_EQ(events, (std::vector<std::string>{"create 1280", "image 8 1280", "exit 1280"}));
    EXPECT_EQ(PsRemoveLoadImageNotifyRoutine(image), STATUS_SUCCESS);
    EXPECT_EQ(PsRemoveLoadImageNotifyRoutine(image), STATUS_PROCEDURE_NOT_FOUND);
    // TRUE removes the routine. With both routines gone, the image load after it must leave the
    // list at 3 events.
    EXPECT_EQ(PsSetCreateProcessNotifyRoutine(process, TRUE), STATUS_SUCCESS);
    NtosFireImageLoad(u"\\b.exe", 0x500);
    EXPECT_EQ(events.size(), 3u);
}

class NtosFileTest : public NtosTest {
protected:
    void SetUp() override {
        NtosTest::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char tmpl[] = "/tmp/nivra-ntos-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        plat::SandboxSetRoot(root_);
    }
    void TearDown() override {
        // The sandbox is pointed away from the directory before the directory is deleted.
        plat::SandboxSetRoot("");
        std::filesystem::remove_all(root_);
        NtosTest::TearDown();
    }
    // Opens one file the way the tests need it. The name and attributes are locals that last for
    // the call, and the status block is copied out after success and failure alike.
    NTSTATUS Create(const char16_t* path, HANDLE* h, ACCESS_MASK access, ULONG disposition,
                    ULONG options = FILE_SYNCHRONOUS_IO_NONALERT, IO_STATUS_BLOCK* io_out = nullptr) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        IO_STATUS_BLOCK io{};
        const NTSTATUS s = ZwCreateFile(h, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, 0,
                                        disposition, options, nullptr, 0);
        if (io_out != nullptr) *io_out = io;
        return s;
    }
    std::string root_;
};

TEST_F(NtosFileTest, DispositionsPositionsAndConfinement) {
    HANDLE h = nullptr;
    IO_STATUS_BLOCK io{};
    EXPECT_EQ(Create(u"\\??\\C:\\log.txt", &h, GENERIC_READ, FILE_OPEN), STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(Create(u"\\??\\C:\\log.txt", &h, GENERIC_WRITE, FILE_OPEN_IF, FILE_SYNCHRONOUS_IO_NONALERT, &io),
              STATUS_SUCCESS);
    EXPECT_EQ(io.Information, FILE_CREATED);
    // The drive letter becomes a directory below the sandbox root, so the path on drive C lands in
    // the host directory C.
    EXPECT_TRUE(std::filesystem::exists(root_ + "/C/log.txt"));
    const char text[] = "abcdef";
    // Six bytes leave out the terminator of the literal. Without a byte offset, the write uses the
    // position kept with the handle.
    ASSERT_EQ(ZwWriteFile(h, nullptr, nullptr, nullptr, &io, text, 6, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(io.Information, 6u);
    char buf[8] = {};
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &io, buf, 8, nullptr, nullptr), STATUS_ACCESS_DENIED);
    ZwClose(h);

    ASSERT_EQ(Create(u"C:\\log.txt", &h, GENERIC_READ, FILE_OPEN), STATUS_SUCCESS);
    FILE_POSITION_INFORMATION pos{};
    // Starting at 2 in a file of 6 bytes leaves 4, so the read that asks for 8 succeeds with
    // "cdef", and the next one, at position 6, reports the end of the file.
    pos.CurrentByteOffset.QuadPart = 2;
    EXPECT_EQ(ZwSetInformationFile(h, &io, &pos, sizeof(pos), FilePositionInformation), STATUS_SUCCESS);
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &io, buf, 8, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(std::string(buf, io.Information), "cdef");
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &io, buf, 8, nullptr, nullptr), STATUS_END_OF_FILE);
    FILE_STANDARD_INFORMATION info{};
    EXPECT_EQ(ZwQueryInformationFile(h, &io, &info, sizeof(info), FileStandardInformation), STATUS_SUCCESS);
    EXPECT_EQ(info.EndOfFile.QuadPart, 6);
    EXPECT_FALSE(info.Directory);
    // One byte less than the structure is refused outright; the buffer is not filled in part.
    EXPECT_EQ(ZwQueryInformationFile(h, &io, &info, sizeof(info) - 1, FileStandardInformation),
              STATUS_INFO_LENGTH_MISMATCH);
    ZwClose(h);

    EXPECT_EQ(Create(u"C:\\log.txt", &h, GENERIC_WRITE, FILE_CREATE), STATUS_OBJECT_NAME_COLLISION);
    ASSERT_EQ(Create(u"C:\\log.txt", &h, GENERIC_WRITE, FILE_OVERWRITE_IF, FILE_SYNCHRONOUS_IO_NONALERT, &io),
              STATUS_SUCCESS);
    EXPECT_EQ(io.Information, FILE_OVERWRITTEN);
    ZwClose(h);
    // Overwriting cut the file to zero length at the open, since nothing was written through that
    // handle.
    EXPECT_EQ(std::filesystem::file_size(root_ + "/C/log.txt"), 0u);
    // FILE_OPEN_IF creates a missing file but not a missing directory, and the status for that
    // differs from the one for a missing file.
    EXPECT_EQ(Create(u"C:\\missing\\x.txt", &h, GENERIC_WRITE, FILE_OPEN_IF), STATUS_OBJECT_PATH_NOT_FOUND);

    for (const char16_t* escape : {u"C:\\..\\..\\etc\\passwd", u"\\\\server\\share\\x", u"\\\\.\\PhysicalDrive0",
                                   u"C:\\a.txt:stream"}) {
        EXPECT_EQ(Create(escape, &h, GENERIC_WRITE, FILE_OPEN_IF), STATUS_ACCESS_DENIED);
        // A refused open must leave no handle value behind that a caller might go on to use or
        // close.
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(NtosGetCounters().file_handles, 0u);
}

}  // namespace
