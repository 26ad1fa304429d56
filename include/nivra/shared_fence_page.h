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
#include <cstdint>

namespace nivra {

constexpr uint32_t kFencePageBytes = 4096;
constexpr uint32_t kFencePageWords = 1024;
constexpr uint32_t kFenceWordSubmission = 0;  // last completed submission fence
constexpr uint32_t kFenceWordPreemption = 1;  // last completed preemption fence
constexpr uint32_t kFenceFirstUserSlot = 2;   // slots 0 and 1 are never handed out
constexpr uint32_t kFenceSlotCount = 1024;    // slot i is word i

struct SharedFencePage {
    uint32_t SubmissionFence;
    uint32_t PreemptionFence;
    uint32_t UserSlot[kFencePageWords - kFenceFirstUserSlot];
};

static_assert(sizeof(SharedFencePage) == kFencePageBytes);
static_assert(offsetof(SharedFencePage, SubmissionFence) == 0);
static_assert(offsetof(SharedFencePage, PreemptionFence) == 4);
static_assert(offsetof(SharedFencePage, UserSlot) == 8);

// Word i of the page (0..1023); slots are addressed by their word number.
inline volatile uint32_t* FencePageWord(void* page, uint32_t index) {
    return static_cast<volatile uint32_t*>(page) + index;
}

}  // namespace nivra
