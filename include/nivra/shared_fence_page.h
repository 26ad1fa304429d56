// The shared fence page: one 4 KB page of 32-bit fence words that the
// kernel-mode driver allocates at start-up and maps into user processes on
// request. Words 2..1023 are user fence slots, one counter each, handed out
// and taken back through the fence-page escape (nivra/escape_fence.h).
// Words 0 and 1 name the last completed submission and preemption fences;
// the kernel keeps those in a page of the same layout that no process maps
// (a process can write every word of its mapping), and leaves them 0 here.
// The engine writes the words, the CPU reads them without locks; each is a
// naturally aligned 32-bit word.
#pragma once
#include <cstddef>
#include "platform/base/types.h"

namespace nivra {

constexpr ULONG kFencePageBytes = 4096;
constexpr ULONG kFencePageWords = 1024;
constexpr ULONG kFenceWordSubmission = 0;  // last completed submission fence
constexpr ULONG kFenceWordPreemption = 1;  // last completed preemption fence
constexpr ULONG kFenceFirstUserSlot = 2;   // slots 0 and 1 are never handed out
constexpr ULONG kFenceSlotCount = 1024;    // slot i is word i

struct SharedFencePage {
    ULONG SubmissionFence;
    ULONG PreemptionFence;
    ULONG UserSlot[kFencePageWords - kFenceFirstUserSlot];
};

static_assert(sizeof(SharedFencePage) == kFencePageBytes);
static_assert(offsetof(SharedFencePage, SubmissionFence) == 0);
static_assert(offsetof(SharedFencePage, PreemptionFence) == 4);
static_assert(offsetof(SharedFencePage, UserSlot) == 8);

// Word i of the page (0..1023); slots are addressed by their word number.
inline volatile ULONG* FencePageWord(void* page, ULONG index) {
    return static_cast<volatile ULONG*>(page) + index;
}

}  // namespace nivra
