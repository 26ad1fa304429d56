// Interrupt level, spin locks, the simulated clock and the shared user data
// page, timers, DPCs, mutexes and waits; callback objects and notify
// routines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include "platform/base/fault.h"
#include "platform/ntos/ntos_state.h"

using namespace ntos;

namespace {

// Start of the simulated clock: an arbitrary fixed system time.
constexpr LONGLONG kClockStart = 0x01DA000000000000LL;
// Clock values count units of 100 ns, so 10000 units make 1 ms. A timer period of 50 ms adds
// 500000 units to its due time.
constexpr LONGLONG kUnitsPerMs = 10000;
constexpr size_t kMaxNotifyRoutines = 8;
constexpr size_t kMaxDpcsPerRun = 100000;
constexpr LONGLONG kMutexWaitLimitUnits = 10LL * 10000000;  // 10 s

KUSER_SHARED_DATA g_shared_user_data{};

// The level belongs to the thread, so it is read and written without S().mu; the mutex is taken
// only to record a violation.
thread_local KIRQL t_irql = PASSIVE_LEVEL;
thread_local char t_marker;

// Names the calling thread by the address of its own thread_local byte, which differs between live
// threads. The low bit keeps the value nonzero, because 0 in a spin lock word means free. Mutex
// ownership uses the same marker.
ULONG_PTR ThreadMarker() { return reinterpret_cast<ULONG_PTR>(&t_marker) | 1; }

// One condition variable serves all mutexes. A release therefore has to wake every waiter, and
// each waiter rechecks the owner of its own mutex before it goes on.
std::condition_variable& MutexReleased() {
    static std::condition_variable cv;
    return cv;
}

// Returns true when the named fault point is hit and the caller has to give up. An armed value of
// -1 stands for "no status given" and picks the fallback; another value is returned as the status
// itself. On false, *status is left untouched.
bool Fault(const char* point, NTSTATUS* status, NTSTATUS fallback) {
    int32_t armed = -1;
    if (!plat::FaultHit(point, &armed)) return false;
    if (status != nullptr) *status = armed == -1 ? fallback : armed;
    return true;
}

// The store order serves readers that take no lock: they read High1Time, LowPart, High2Time and
// retry when the two highs differ. Going from 0x1FFFFFFFF to 0x200000000, High2Time becomes 2
// first, so a reader in the middle sees 1 and 2 and tries again. Volatile keeps the compiler from
// reordering the stores.
void StoreTime(volatile KSYSTEM_TIME* t, ULONGLONG value) {
    t->High2Time = static_cast<LONG>(value >> 32);
    t->LowPart = static_cast<ULONG>(value);
    t->High1Time = static_cast<LONG>(value >> 32);
}

void PublishTimeLocked() {
    StoreTime(&g_shared_user_data.SystemTime, static_cast<ULONGLONG>(S().system_time));
    StoreTime(&g_shared_user_data.InterruptTime, S().interrupt_time);
}

// Moves both clocks by the same amount and republishes them. Zero or negative units do nothing, so
// time never runs backwards here; KeWaitForSingleObject relies on this when its limit or the due
// time has already passed. No timer fires from here: that is left to NtosRunDueTimers or a wait on
// the timer.
void AdvanceLocked(LONGLONG units) {
    if (units <= 0) return;
    S().system_time += units;
    S().interrupt_time += static_cast<ULONGLONG>(units);
    PublishTimeLocked();
}

// The list entry and Header.Inserted have to change together, since KeSetTimerEx decides by the
// flag alone whether the timer is already on the list. A timer that is not listed is harmless
// here.
void RemoveTimerLocked(KTIMER* timer) {
    auto& timers = S().timers;
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
    timer->Header.Inserted = 0;
}

// A DPC sits in the queue at most once. A second insert before it has run returns false and keeps
// the arguments of the first one.
bool QueueDpcLocked(KDPC* dpc, PVOID argument1, PVOID argument2) {
    if (dpc->Queued) return false;
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    dpc->Queued = TRUE;
    S().dpcs.push_back(dpc);
    return true;
}

// The timer expires: it is signalled, re-armed when periodic, and its DPC
// is queued.
void FireTimerLocked(KTIMER* timer) {
    // Saved before a periodic timer moves its due time, because the DPC arguments carry the time
    // that has just expired: the low 32 bits first, the high 32 bits second.
    const LONGLONG due = timer->DueTime;
    timer->Header.Signaled = 1;
    if (timer->Period > 0) {
        // The next expiry counts from the old due time, not from now, so late firing adds no
        // drift. One call moves the timer by one period only.
        timer->DueTime += static_cast<LONGLONG>(timer->Period) * kUnitsPerMs;
    } else {
        RemoveTimerLocked(timer);
    }
    // If the DPC is still queued from an earlier expiry, this insert is refused and the older due
    // time stays in its arguments.
    if (timer->Dpc != nullptr) {
        QueueDpcLocked(timer->Dpc, reinterpret_cast<PVOID>(static_cast<uintptr_t>(static_cast<ULONG>(due))),
                       reinterpret_cast<PVOID>(static_cast<uintptr_t>(static_cast<ULONG>(due >> 32))));
    }
}

bool IsTimer(const DISPATCHER_HEADER* h) {
    return h->Type == NtosTimerNotificationObject || h->Type == NtosTimerSynchronizationObject;
}

// Negative times are relative and others absolute. With the clock at T, -50000 becomes T + 50000,
// which is 5 ms ahead. It reads the clock, so the caller holds S().mu.
LONGLONG AbsoluteTime(LONGLONG t) { return t < 0 ? S().system_time - t : t; }

}  // namespace

KUSER_SHARED_DATA* const SharedUserData = &g_shared_user_data;

namespace ntos {

KIRQL& ThreadIrql() { return t_irql; }

void ResetClockLocked() {
    S().system_time = kClockStart;
    S().interrupt_time = 0;
    PublishTimeLocked();
}

// Drops set timers and queued DPCs whose address lies in the freed block [p, p + size), so that
// later runs don't follow pointers into it. Each one is recorded as misuse. The objects themselves
// are not written to, and the caller holds S().mu.
void ForgetDispatcherObjectsInLocked(const void* p, size_t size) {
    const auto lo = reinterpret_cast<uintptr_t>(p);
    const uintptr_t hi = lo + size;
    auto inside = [&](const void* o) {
        const auto a = reinterpret_cast<uintptr_t>(o);
        return a >= lo && a < hi;
    };
    State& s = S();
    // The index stays put after an erase, because the next timer has slid into the same position.
    for (size_t i = 0; i < s.timers.size();) {
        if (inside(s.timers[i])) {
            RecordMisuse(&s.misuse, "memory freed while it holds a set timer");
            s.timers.erase(s.timers.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    for (size_t i = 0; i < s.dpcs.size();) {
        if (inside(s.dpcs[i])) {
            RecordMisuse(&s.misuse, "memory freed while it holds a queued DPC");
            s.dpcs.erase(s.dpcs.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

}  // namespace ntos

// ---------------------------------------------------------------------------
// Interrupt level and spin locks.

KIRQL KeGetCurrentIrql() { return t_irql; }

void KeRaiseIrql(KIRQL new_irql, KIRQL* old_irql) {
    // The old level is stored even when the raise is refused, so a caller that later lowers to it
    // ends up where it started.
    if (old_irql != nullptr) *old_irql = t_irql;
    if (new_irql < t_irql) {
        std::lock_guard<std::mutex> lock(S().mu);
        RecordMisuse(&S().irql_violations, "KeRaiseIrql to a lower level");
        return;
    }
    t_irql = new_irql;
}

void KeLowerIrql(KIRQL new_irql) {
    if (new_irql > t_irql) {
        std::lock_guard<std::mutex> lock(S().mu);
        RecordMisuse(&S().irql_violations, "KeLowerIrql to a higher level");
        return;
    }
    t_irql = new_irql;
}

void KeInitializeSpinLock(KSPIN_LOCK* lock) {
    if (lock != nullptr) std::atomic_ref<KSPIN_LOCK>(*lock).store(0);
}

// The lock word holds the owner's marker, or 0 when free. The level goes up before the lock is
// tried, and it stays raised on the two early returns for a null lock and for one this thread
// already holds. A level above dispatch is recorded but not lowered.
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* old_irql) {
    if (t_irql > DISPATCH_LEVEL) {
        std::lock_guard<std::mutex> g(S().mu);
        RecordMisuse(&S().irql_violations, "KeAcquireSpinLock above dispatch level");
    }
    if (old_irql != nullptr) *old_irql = t_irql;
    if (t_irql < DISPATCH_LEVEL) t_irql = DISPATCH_LEVEL;
    if (lock == nullptr) {
        std::lock_guard<std::mutex> g(S().mu);
        RecordMisuse(&S().misuse, "KeAcquireSpinLock on a null lock");
        return;
    }
    std::atomic_ref<KSPIN_LOCK> word(*lock);
    const ULONG_PTR me = ThreadMarker();
    // Without this test a thread taking its own lock again would spin for ever. Only this thread
    // ever stores its marker, so a relaxed load is enough.
    if (word.load(std::memory_order_relaxed) == me) {
        std::lock_guard<std::mutex> g(S().mu);
        RecordMisuse(&S().misuse, "KeAcquireSpinLock: lock already held by this thread");
        return;
    }
    KSPIN_LOCK expected = 0;
    while (!word.compare_exchange_weak(expected, me, std::memory_order_acquire)) {
        // A failed exchange writes the value it saw into expected. Without the reset, the next try
        // would match the other owner's marker and steal the lock.
        expected = 0;
        std::this_thread::yield();
    }
    // S().mu is taken only after the spin lock is won. Held while spinning, it would block the
    // owner in whatever call needs that mutex, and the lock might never come free.
    std::lock_guard<std::mutex> g(S().mu);
    ++S().locks_held;
}

void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL new_irql) {
    // A release by a thread that is not the owner changes nothing: the lock word, the held count
    // and the interrupt level all stay as they are.
    if (lock == nullptr || std::atomic_ref<KSPIN_LOCK>(*lock).load() != ThreadMarker()) {
        std::lock_guard<std::mutex> g(S().mu);
        RecordMisuse(&S().misuse, "KeReleaseSpinLock: lock not held by this thread");
        return;
    }
    std::atomic_ref<KSPIN_LOCK>(*lock).store(0, std::memory_order_release);
    {
        std::lock_guard<std::mutex> g(S().mu);
        if (S().locks_held > 0) --S().locks_held;
    }
    // The level drops last, once the lock is free. KeLowerIrql refuses and records a new_irql
    // above the current level.
    KeLowerIrql(new_irql);
}

// ---------------------------------------------------------------------------
// Clock.

void KeStallExecutionProcessor(ULONG microseconds) {
    std::lock_guard<std::mutex> lock(S().mu);
    // One microsecond is 10 clock units, so a stall of 50 moves the clock by 500. Nothing really
    // sleeps.
    AdvanceLocked(static_cast<LONGLONG>(microseconds) * 10);
}

void KeQuerySystemTime(LARGE_INTEGER* time) {
    if (time == nullptr) return;
    std::lock_guard<std::mutex> lock(S().mu);
    time->QuadPart = S().system_time;
}

ULONGLONG KeQueryInterruptTime() {
    std::lock_guard<std::mutex> lock(S().mu);
    return S().interrupt_time;
}

LONGLONG NtosSystemTime() {
    std::lock_guard<std::mutex> lock(S().mu);
    return S().system_time;
}

void NtosAdvanceClock(LONGLONG units) {
    std::lock_guard<std::mutex> lock(S().mu);
    AdvanceLocked(units);
}

// ---------------------------------------------------------------------------
// DPCs and timers.

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
    if (dpc == nullptr) return;
    std::lock_guard<std::mutex> lock(S().mu);
    auto& q = S().dpcs;
    // A queued DPC has to leave the queue before Queued is cleared below. Otherwise a later insert
    // would pass the Queued test and list it twice.
    if (std::find(q.begin(), q.end(), dpc) != q.end()) {
        RecordMisuse(&S().misuse, "KeInitializeDpc on a queued DPC");
        q.erase(std::remove(q.begin(), q.end(), dpc), q.end());
    }
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
    dpc->SystemArgument1 = nullptr;
    dpc->SystemArgument2 = nullptr;
    dpc->Queued = FALSE;
}

BOOLEAN KeInsertQueueDpc(KDPC* dpc, PVOID argument1, PVOID argument2) {
    if (dpc == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(S().mu);
    return QueueDpcLocked(dpc, argument1, argument2) ? TRUE : FALSE;
}

void KeInitializeTimer(KTIMER* timer) { KeInitializeTimerEx(timer, NotificationTimer); }

void KeInitializeTimerEx(KTIMER* timer, TIMER_TYPE type) {
    if (timer == nullptr) return;
    std::lock_guard<std::mutex> lock(S().mu);
    auto& timers = S().timers;
    // The list is searched rather than Header.Inserted, since the fields of a timer not yet
    // initialised may hold anything. A set timer comes off the list first; with only its flag
    // cleared, the next KeSetTimerEx would list it twice.
    if (std::find(timers.begin(), timers.end(), timer) != timers.end()) {
        RecordMisuse(&S().misuse, "KeInitializeTimerEx on a set timer");
        RemoveTimerLocked(timer);
    }
    timer->Header.Type = type == SynchronizationTimer ? NtosTimerSynchronizationObject
                                                      : NtosTimerNotificationObject;
    timer->Header.Signaled = 0;
    timer->Header.Inserted = 0;
    timer->DueTime = 0;
    timer->Period = 0;
    timer->Dpc = nullptr;
}

BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER due_time, KDPC* dpc) {
    return KeSetTimerEx(timer, due_time, 0, dpc);
}

BOOLEAN KeSetTimerEx(KTIMER* timer, LARGE_INTEGER due_time, LONG period_ms, KDPC* dpc) {
    if (timer == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(S().mu);
    // The header type is written by KeInitializeTimerEx, so it serves as the sign that the timer
    // was initialised.
    if (!IsTimer(&timer->Header)) {
        RecordMisuse(&S().misuse, "KeSetTimerEx on an object that is not an initialised timer");
        return FALSE;
    }
    // Setting a set timer again replaces the old setting: it moves to the end of the list and the
    // call returns TRUE. Signaled is cleared as well, so an expiry nobody waited for is lost.
    const bool was_set = timer->Header.Inserted != 0;
    if (was_set) RemoveTimerLocked(timer);
    // A relative time is fixed against the clock at this moment. A due time already past is
    // accepted, and the timer fires at the next NtosRunDueTimers or wait.
    timer->DueTime = AbsoluteTime(due_time.QuadPart);
    timer->Period = period_ms > 0 ? period_ms : 0;
    timer->Dpc = dpc;
    timer->Header.Signaled = 0;
    timer->Header.Inserted = 1;
    S().timers.push_back(timer);
    return was_set ? TRUE : FALSE;
}

BOOLEAN KeCancelTimer(KTIMER* timer) {
    if (timer == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(S().mu);
    auto& timers = S().timers;
    // A one-shot timer that has fired is no longer listed, so cancelling it returns FALSE. A
    // cancel leaves Signaled alone and does not take back a DPC that is already queued.
    if (std::find(timers.begin(), timers.end(), timer) == timers.end()) return FALSE;
    RemoveTimerLocked(timer);
    return TRUE;
}

BOOLEAN KeReadStateTimer(KTIMER* timer) {
    if (timer == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(S().mu);
    // Reading the state does not use up the signal, not even for a synchronization timer; a wait
    // does that.
    return timer->Header.Signaled != 0 ? TRUE : FALSE;
}

size_t NtosRunDueTimers() {
    std::lock_guard<std::mutex> lock(S().mu);
    // The due timers are collected first because FireTimerLocked erases one-shot timers from the
    // list being walked. They fire by due time, and the stable sort keeps list order for equal
    // times.
    std::vector<KTIMER*> due;
    for (KTIMER* t : S().timers) {
        if (t->DueTime <= S().system_time) due.push_back(t);
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const KTIMER* a, const KTIMER* b) { return a->DueTime < b->DueTime; });
    // Each due timer fires once per call, however late it is. With a 10 ms period, due at 100 ms
    // and the clock at 135 ms, this call fires it and sets 110; the calls after it fire for 110,
    // 120 and 130. DPCs are only queued here and run in NtosRunQueuedDpcs.
    for (KTIMER* t : due) FireTimerLocked(t);
    return due.size();
}

size_t NtosRunQueuedDpcs() {
    size_t ran = 0;
    // The bound ends the run when DPCs keep queueing themselves again; what is left stays queued
    // for the next call.
    while (ran < kMaxDpcsPerRun) {
        KDPC* dpc = nullptr;
        PKDEFERRED_ROUTINE routine = nullptr;
        PVOID context = nullptr;
        PVOID a1 = nullptr;
        PVOID a2 = nullptr;
        {
            std::lock_guard<std::mutex> lock(S().mu);
            if (S().dpcs.empty()) break;
            dpc = S().dpcs.front();
            S().dpcs.pop_front();
            // Queued is cleared and the fields are copied before the routine runs, so it may queue
            // the same DPC again. The DPC is not read after the call, which lets the routine free
            // it.
            dpc->Queued = FALSE;
            routine = dpc->DeferredRoutine;
            context = dpc->DeferredContext;
            a1 = dpc->SystemArgument1;
            a2 = dpc->SystemArgument2;
        }
        ++ran;
        if (routine == nullptr) continue;
        KIRQL old = PASSIVE_LEVEL;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        // S().mu is not held here. Routines may call KeSetTimer, KeInsertQueueDpc and the like,
        // which lock this non-recursive mutex themselves.
        routine(dpc, context, a1, a2);
        if (t_irql != DISPATCH_LEVEL) {
            std::lock_guard<std::mutex> lock(S().mu);
            RecordMisuse(&S().irql_violations, "DPC returned at another interrupt level");
            t_irql = DISPATCH_LEVEL;
        }
        KeLowerIrql(old);
    }
    return ran;
}

// ---------------------------------------------------------------------------
// Mutexes and waits.

void KeInitializeMutex(KMUTEX* mutex, ULONG level) {
    if (mutex == nullptr) return;
    std::lock_guard<std::mutex> lock(S().mu);
    mutex->Header.Type = NtosMutexObject;
    mutex->Header.Signaled = 1;
    mutex->Header.Inserted = 0;
    mutex->OwnerThread = nullptr;
    mutex->Count = 0;
}

LONG KeReleaseMutex(KMUTEX* mutex, BOOLEAN wait) {
    if (mutex == nullptr) return 0;
    std::lock_guard<std::mutex> lock(S().mu);
    if (mutex->OwnerThread != reinterpret_cast<PVOID>(ThreadMarker()) || mutex->Count <= 0) {
        RecordMisuse(&S().misuse, "KeReleaseMutex: mutex not owned by this thread");
        return 0;
    }
    // Releases have to match acquisitions. A mutex taken twice has Count 2: the first release
    // leaves 1 and keeps the owner, the second frees it and wakes the waiters.
    if (--mutex->Count == 0) {
        mutex->OwnerThread = nullptr;
        mutex->Header.Signaled = 1;
        MutexReleased().notify_all();
    }
    return 0;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, LARGE_INTEGER* timeout) {
    if (object == nullptr) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.KeWaitForSingleObject", &status, STATUS_TIMEOUT)) return status;
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    std::unique_lock<std::mutex> lock(S().mu);
    // A zero timeout is a poll that never blocks, so it is allowed at dispatch level. Other waits
    // there are recorded but still carried out.
    const bool zero_timeout = timeout != nullptr && timeout->QuadPart == 0;
    if (!zero_timeout && t_irql >= DISPATCH_LEVEL) {
        RecordMisuse(&S().irql_violations, "KeWaitForSingleObject at dispatch level");
    }
    // Waiting on a timer never sleeps: the simulated clock jumps to the due time or to the
    // timeout, whichever comes first.
    if (IsTimer(header)) {
        auto* timer = static_cast<KTIMER*>(object);
        const bool sync = header->Type == NtosTimerSynchronizationObject;
        if (header->Signaled == 0) {
            if (zero_timeout) return STATUS_TIMEOUT;
            const LONGLONG limit = timeout != nullptr ? AbsoluteTime(timeout->QuadPart) : INT64_MAX;
            if (header->Inserted == 0) {
                // A timer that isn't set can't expire, so a wait without a timeout would never
                // end. It is recorded and reported as a timeout. With a timeout, the clock moves
                // on as if the whole wait had passed.
                if (timeout == nullptr) {
                    RecordMisuse(&S().misuse, "KeWaitForSingleObject on a timer that is not set");
                    return STATUS_TIMEOUT;
                }
                AdvanceLocked(limit - S().system_time);
                return STATUS_TIMEOUT;
            }
            // With 5 ms allowed and the timer due in 8 ms, the clock moves 5 ms and the wait times
            // out with the timer still set. With 8 ms or more allowed, it moves to the due time
            // and the timer fires.
            if (limit < timer->DueTime) {
                AdvanceLocked(limit - S().system_time);
                return STATUS_TIMEOUT;
            }
            // A due time already past leaves the clock alone. Other timers whose due time this
            // jump crosses stay pending until NtosRunDueTimers, and the DPC of this one is queued,
            // not run.
            AdvanceLocked(timer->DueTime - S().system_time);
            FireTimerLocked(timer);
        }
        // A synchronization timer lets one wait through per expiry; a notification timer stays
        // signalled until it is set or initialised again.
        if (sync) header->Signaled = 0;
        return STATUS_SUCCESS;
    }
    if (header->Type == NtosMutexObject) {
        auto* mutex = static_cast<KMUTEX*>(object);
        const auto me = reinterpret_cast<PVOID>(ThreadMarker());
        // The owner may take the mutex again without waiting; each such wait needs its own
        // KeReleaseMutex.
        if (mutex->OwnerThread == me) {
            ++mutex->Count;
            return STATUS_SUCCESS;
        }
        // The wait is real (another thread owns the mutex), bounded by the
        // timeout and by the stand-in's limit.
        LONGLONG units = kMutexWaitLimitUnits;
        if (timeout != nullptr) {
            // A relative timeout is used as a length and an absolute one becomes the time left, at
            // least 0. Both are cut to the limit, so 30 s (300000000 units) becomes 10 s
            // (100000000).
            units = timeout->QuadPart < 0 ? -timeout->QuadPart
                                          : std::max<LONGLONG>(0, timeout->QuadPart - S().system_time);
            units = std::min(units, kMutexWaitLimitUnits);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(units * 100);
        // The wait gives up S().mu while it sleeps, which lets the owner get into KeReleaseMutex.
        // The condition is tested before sleeping, so a free mutex is taken at once even with a
        // zero timeout. The deadline runs on the real clock, and the simulated one does not move.
        const bool got = MutexReleased().wait_until(lock, deadline, [&] { return mutex->OwnerThread == nullptr; });
        if (!got) {
            if (timeout == nullptr) RecordMisuse(&S().misuse, "KeWaitForSingleObject: mutex wait ran out of time");
            return STATUS_TIMEOUT;
        }
        mutex->OwnerThread = me;
        mutex->Count = 1;
        header->Signaled = 0;
        return STATUS_SUCCESS;
    }
    RecordMisuse(&S().misuse, "KeWaitForSingleObject on an object that cannot be waited on");
    return STATUS_INVALID_PARAMETER;
}

// ---------------------------------------------------------------------------
// Callback objects.

namespace {

constexpr char16_t kPowerStateName[] = u"\\Callback\\PowerState";

NtosCallbackObject* FindCallbackLocked(const std::u16string& name, bool case_insensitive) {
    State& s = S();
    // Puts the power state object at the front on the first lookup, so it can be opened without
    // the create flag. ExCreateCallback looks up before it adds, which keeps this object ahead of
    // those it creates.
    if (s.callback_objects.empty() || Lower(s.callback_objects.front()->name) != Lower(kPowerStateName)) {
        auto power = std::make_unique<NtosCallbackObject>();
        power->name = kPowerStateName;
        s.callback_objects.insert(s.callback_objects.begin(), std::move(power));
    }
    for (auto& o : s.callback_objects) {
        if (case_insensitive ? Lower(o->name) == Lower(name) : o->name == name) return o.get();
    }
    return nullptr;
}

// Compares addresses only, so an unknown pointer is turned down without being read.
bool KnownCallbackLocked(const NtosCallbackObject* object) {
    for (auto& o : S().callback_objects) {
        if (o.get() == object) return true;
    }
    return false;
}

void Notify(NtosCallbackObject* object, PVOID argument1, PVOID argument2) {
    // The calls are copied under the lock and made after it is dropped, in order of registration.
    // A callback may therefore register or unregister, but one removed after the copy was taken
    // still gets this call.
    std::vector<std::pair<PCALLBACK_FUNCTION, PVOID>> calls;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        for (auto& r : S().registrations) {
            if (r->object == object) calls.emplace_back(r->function, r->context);
        }
    }
    for (auto& [fn, ctx] : calls) fn(ctx, argument1, argument2);
}

}  // namespace

NTSTATUS ExCreateCallback(PCALLBACK_OBJECT* object, OBJECT_ATTRIBUTES* attributes, BOOLEAN create,
                          BOOLEAN allow_multiple) {
    if (object == nullptr || attributes == nullptr || attributes->ObjectName == nullptr ||
        attributes->ObjectName->Buffer == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    *object = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.ExCreateCallback", &status, STATUS_UNSUCCESSFUL)) return status;
    const UNICODE_STRING* n = attributes->ObjectName;
    // Length counts bytes, not characters: 24 bytes give a 12-character name. The buffer needs no
    // terminator.
    const std::u16string name(n->Buffer, n->Length / sizeof(WCHAR));
    std::lock_guard<std::mutex> lock(S().mu);
    NtosCallbackObject* o = FindCallbackLocked(name, (attributes->Attributes & OBJ_CASE_INSENSITIVE) != 0);
    if (o == nullptr) {
        if (!create) return STATUS_OBJECT_NAME_NOT_FOUND;
        S().callback_objects.push_back(std::make_unique<NtosCallbackObject>());
        o = S().callback_objects.back().get();
        o->name = name;
    }
    ++o->refs;
    *object = o;
    return STATUS_SUCCESS;
}

PVOID ExRegisterCallback(PCALLBACK_OBJECT object, PCALLBACK_FUNCTION function, PVOID context) {
    if (plat::FaultHit("ntos.ExRegisterCallback")) return nullptr;
    if (object == nullptr || function == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(S().mu);
    if (!KnownCallbackLocked(object)) return nullptr;
    // The address of the heap-allocated registration is the handle that ExUnregisterCallback looks
    // for, and it stays valid as the list grows. Duplicates are not merged: a function registered
    // twice is called twice.
    S().registrations.push_back(std::make_unique<CallbackRegistration>(CallbackRegistration{object, function, context}));
    return S().registrations.back().get();
}

void ExUnregisterCallback(PVOID registration) {
    std::lock_guard<std::mutex> lock(S().mu);
    auto& regs = S().registrations;
    auto it = std::find_if(regs.begin(), regs.end(), [&](const auto& r) { return r.get() == registration; });
    if (it == regs.end()) {
        RecordMisuse(&S().misuse, "ExUnregisterCallback: not a registration");
        return;
    }
    regs.erase(it);
}

void ExNotifyCallback(PCALLBACK_OBJECT object, PVOID argument1, PVOID argument2) {
    if (object != nullptr) Notify(object, argument1, argument2);
}

void NtosNotifyCallback(const std::u16string& name, PVOID argument1, PVOID argument2) {
    NtosCallbackObject* o = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        // The lock covers only the lookup, because Notify takes the same mutex. A name nobody has
        // created is ignored.
        o = FindCallbackLocked(name, true);
    }
    if (o != nullptr) Notify(o, argument1, argument2);
}

// ---------------------------------------------------------------------------
// Notify routines.

NTSTATUS PsSetLoadImageNotifyRoutine(PLOAD_IMAGE_NOTIFY_ROUTINE routine) {
    if (routine == nullptr) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.PsSetLoadImageNotifyRoutine", &status, STATUS_INSUFFICIENT_RESOURCES)) return status;
    std::lock_guard<std::mutex> lock(S().mu);
    if (S().image_routines.size() >= kMaxNotifyRoutines) return STATUS_INSUFFICIENT_RESOURCES;
    // Duplicates are accepted and each takes one of the eight places. The routine is then called
    // once per entry, and each removal takes out one entry.
    S().image_routines.push_back(routine);
    return STATUS_SUCCESS;
}

NTSTATUS PsRemoveLoadImageNotifyRoutine(PLOAD_IMAGE_NOTIFY_ROUTINE routine) {
    std::lock_guard<std::mutex> lock(S().mu);
    auto& r = S().image_routines;
    auto it = std::find(r.begin(), r.end(), routine);
    if (it == r.end()) return STATUS_PROCEDURE_NOT_FOUND;
    r.erase(it);
    return STATUS_SUCCESS;
}

NTSTATUS PsSetCreateProcessNotifyRoutine(PCREATE_PROCESS_NOTIFY_ROUTINE routine, BOOLEAN remove) {
    if (routine == nullptr) return STATUS_INVALID_PARAMETER;
    // The fault point applies to adding only, so a removal can't be made to fail through it.
    if (!remove) {
        NTSTATUS status = STATUS_SUCCESS;
        if (Fault("ntos.PsSetCreateProcessNotifyRoutine", &status, STATUS_INSUFFICIENT_RESOURCES)) {
            return status;
        }
    }
    std::lock_guard<std::mutex> lock(S().mu);
    auto& r = S().process_routines;
    if (remove) {
        auto it = std::find(r.begin(), r.end(), routine);
        if (it == r.end()) return STATUS_INVALID_PARAMETER;
        r.erase(it);
        return STATUS_SUCCESS;
    }
    if (r.size() >= kMaxNotifyRoutines) return STATUS_INSUFFICIENT_RESOURCES;
    r.push_back(routine);
    return STATUS_SUCCESS;
}

void NtosFireImageLoad(const std::u16string& full_image_name, ULONG process_id, PVOID image_base,
                       SIZE_T image_size) {
    std::vector<PLOAD_IMAGE_NOTIFY_ROUTINE> routines;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        routines = S().image_routines;
    }
    std::u16string copy = full_image_name;
    // Length is a 16-bit byte count. 0x7FFE characters make 65532 bytes, which still fits; longer
    // names are cut.
    copy.resize(std::min<size_t>(copy.size(), 0x7FFE));
    UNICODE_STRING name;
    name.Buffer = copy.data();
    name.Length = static_cast<USHORT>(copy.size() * sizeof(WCHAR));
    name.MaximumLength = name.Length;
    IMAGE_INFO info{};
    info.ImageBase = image_base;
    info.ImageSize = image_size;
    // All routines get the same name and info, which live only until this function returns. A
    // routine that needs them later has to copy them.
    for (PLOAD_IMAGE_NOTIFY_ROUTINE r : routines) {
        r(&name, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(process_id)), &info);
    }
}
