// The hand-over of the hardware state to a companion kernel component
// (control request 0x23207C) and the routines handed to it: a bounded wait
// on a register of the register window, a recursive mutex and the driver's
// spin lock.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;
struct HwState;

// Conditions of the register wait: (register & mask) against (value & mask).
enum RegisterWaitCondition : uint32_t {
    kWaitEqual = 0,
    kWaitNotEqual = 1,
    kWaitLess = 2,
    kWaitLessOrEqual = 3,
    kWaitGreater = 4,
    kWaitGreaterOrEqual = 5,
};

constexpr uint32_t kWaitPolls = 400000;              // polls 5 microseconds apart
constexpr uint32_t kWaitPollMicroseconds = 5;
constexpr LONG kWaitTimerPeriodMs = 10;
constexpr LONGLONG kWaitLimitUnits = 1200000000LL;   // 120 seconds in 100 ns units

// TRUE once the condition holds, FALSE when it does not within the limit:
// in may-sleep mode kWaitPolls polls, then a 10 ms timer up to 120 seconds
// from the start; otherwise kWaitPolls polls. A register outside the
// adapter's register window, or an unknown condition, gives FALSE at once.
BOOLEAN ControlRegisterWait(volatile uint32_t* reg, uint32_t value, uint32_t mask, uint32_t condition,
                            AdapterContext* ctx);
// Recursive per thread: acquire waits unless the calling thread owns the
// mutex, release gives it up when the count returns to 0. Without the
// hardware state's mutex pointer nothing happens. Always TRUE.
BOOLEAN ControlMutexRoutine(HwState* hw, BOOLEAN acquire);
// Takes or gives back the driver's spin lock; a lock number other than 0
// only prints the "wrong" message with the two words.
void ControlSpinLockRoutine(ULONG acquire, ULONG lock, ULONG word1, ULONG word2);

// Stores the routines and the adapter context that goes with the wait (the
// first view when called on the second view of a system with two views).
// The first hand-over of a start re-sizes an aperture that the chip's own
// page table does not manage (to 0 when the aperture is forbidden).
void ControlHandOver(AdapterContext* ctx);
