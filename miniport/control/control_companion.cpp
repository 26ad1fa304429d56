/*
 * Gives a companion component its entry points into the adapter by storing routine pointers in the
 * hardware state. The register wait turns the caller's address into a window offset and polls
 * through the adapter's accessors, going on to a timer only when sleeping is permitted. The mutex
 * routine adds an owner and a count, also kept in the control state, to the kernel mutex. Each
 * hand-over stores the routines again, while the aperture step runs only on the first one.
 */
#include "miniport/control/control_companion.h"

#include "miniport/core/adapter_context.h"
#include "miniport/control/control_internal.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/memory/memory_sizing.h"

namespace {

constexpr uint32_t kOsVersionSingleView = 0x500;
const HANDLE kNoOwner = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0xFFFFFFFFu));

// Both sides are masked and compared unsigned: with mask 0xF0, 0x35 and 0x3F both become 0x30 and
// count as equal.
bool Holds(uint32_t reg, uint32_t value, uint32_t mask, uint32_t condition) {
    const uint32_t a = reg & mask;
    const uint32_t b = value & mask;
    switch (condition) {
        case kWaitEqual: return a == b;
        case kWaitNotEqual: return a != b;
        case kWaitLess: return a < b;
        case kWaitLessOrEqual: return a <= b;
        case kWaitGreater: return a > b;
        case kWaitGreaterOrEqual: return a >= b;
        default: return false;
    }
}

// The register's offset in the register window; false for an address
// outside it (or not 32-bit aligned).
bool WindowOffset(const HwState* hw, const volatile uint32_t* reg, uint32_t* offset) {
    if (!hw || !hw->register_window || !reg || hw->register_window_length < sizeof(uint32_t)) return false;
    const auto p = reinterpret_cast<uintptr_t>(reg);
    const auto base = reinterpret_cast<uintptr_t>(hw->register_window);
    // Testing p against base first keeps the subtraction from wrapping. A window of 0x1000 bytes
    // accepts offsets up to 0xFFC, the last whole register.
    if (p < base || p - base > hw->register_window_length - sizeof(uint32_t) || (p & 3) != 0) return false;
    *offset = static_cast<uint32_t>(p - base);
    return true;
}

}  // namespace

BOOLEAN ControlRegisterWait(volatile uint32_t* reg, uint32_t value, uint32_t mask, uint32_t condition,
                            AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    uint32_t offset = 0;
    if (!WindowOffset(hw, reg, &offset) || condition > kWaitGreaterOrEqual) return FALSE;
    // Registers are read through the adapter's accessors, never directly.
    auto holds = [&] { return Holds(EngineRead32(hw, offset), value, mask, condition); };
    // This phase stalls the processor for about 2 seconds in total (400000 times 5 microseconds).
    for (uint32_t i = 0; i < kWaitPolls; ++i) {
        if (holds()) return TRUE;
        KeStallExecutionProcessor(kWaitPollMicroseconds);
    }
    // The timer wait blocks the thread, so without may_sleep the answer is one last look after the
    // final stall.
    if (!hw->control.may_sleep) return holds() ? TRUE : FALSE;

    KTIMER* timer = &hw->control.wait_timer;
    KeInitializeTimerEx(timer, SynchronizationTimer);
    LARGE_INTEGER start;
    KeQuerySystemTime(&start);
    LARGE_INTEGER due;
    // A negative due time is relative: 10 ms is -100000 in 100 ns units.
    due.QuadPart = -static_cast<LONGLONG>(kWaitTimerPeriodMs) * 10000;
    KeSetTimerEx(timer, due, kWaitTimerPeriodMs, nullptr);
    BOOLEAN result = FALSE;
    // The clock decides; the tick count only guards against a clock that
    // does not move.
    const LONGLONG max_ticks = kWaitLimitUnits / (kWaitTimerPeriodMs * 10000LL) + 1;
    // The guard comes to 1200000000 / 100000 + 1 = 12001 ticks.
    for (LONGLONG tick = 0; tick < max_ticks; ++tick) {
        KeWaitForSingleObject(timer, Executive, KernelMode, FALSE, nullptr);
        // The condition is tested before the clock, so a value that arrives on the last tick still
        // counts.
        if (holds()) {
            result = TRUE;
            break;
        }
        LARGE_INTEGER now;
        KeQuerySystemTime(&now);
        if (now.QuadPart - start.QuadPart >= kWaitLimitUnits) break;
    }
    KeCancelTimer(timer);
    return result;
}

BOOLEAN ControlMutexRoutine(HwState* hw, BOOLEAN acquire) {
    if (!hw || !hw->control.companion_mutex) return TRUE;
    ControlState& cs = hw->control;
    const HANDLE me = PsGetCurrentThreadId();
    if (acquire) {
        // The owner is compared before the mutex is held. This works because a thread's id is
        // stored here only by that thread, after its own wait.
        if (cs.mutex_owner != me || cs.mutex_count == 0) {
            KeWaitForSingleObject(cs.companion_mutex, Executive, KernelMode, FALSE, nullptr);
            cs.mutex_owner = me;
            cs.mutex_count = 0;
        }
        ++cs.mutex_count;
        return TRUE;
    }
    // A release by a thread that does not own the mutex changes nothing.
    if (cs.mutex_owner != me || cs.mutex_count == 0) return TRUE;
    if (--cs.mutex_count == 0) {
        // Owner and count are cleared while the mutex is still held; done after the release, this
        // could wipe out the next owner's entry.
        cs.mutex_owner = kNoOwner;
        KeReleaseMutex(cs.companion_mutex, FALSE);
    }
    return TRUE;
}

void ControlSpinLockRoutine(ULONG acquire, ULONG lock, ULONG word1, ULONG word2) {
    if (acquire) {
        VIPAcquireSpinLock(lock, 0, word1, word2);
    } else {
        VIPReleaseSpinLock(lock, 0, word1, word2);
    }
}

void ControlHandOver(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    AdapterContext* wait_context = ctx;
    if (ctx->view_flag && hw->os_version > kOsVersionSingleView) wait_context = control::FirstView(ctx);
    cs.register_wait = ControlRegisterWait;
    cs.register_wait_context = wait_context;
    cs.mutex_routine = ControlMutexRoutine;
    cs.spin_lock_routine = ControlSpinLockRoutine;
    if (cs.handed_over) return;
    cs.handed_over = 1;
    // The flag is already set at this point, so a later hand-over does not come back to the
    // aperture even when this one leaves it alone.
    if (hw->own_gart_aperture) return;
    if (cs.aperture_forbidden) {
        hw->aperture_size_mb = 0;
    } else {
        ApertureSizing(ctx);
    }
}
