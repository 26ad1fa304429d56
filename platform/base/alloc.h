// Allocation tracker behind every simulated allocator (kernel pool,
// contiguous memory, user heaps). Blocks carry a four-character tag and the
// name of the allocator; tests read live counts per tag and can fail the
// Nth allocation (fault point "alloc", or a per-allocator point such as
// "alloc.pool", "alloc.contiguous", "alloc.heap").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Four-character tag in the platform's order: 'DKmg' written as the
// characters D, K, m, g.
uint32_t MakeTag(const char (&s)[5]);
std::string TagName(uint32_t tag);

// Allocates `size` zero-filled bytes aligned to `align` (a power of two,
// smaller values are raised to alignof(max_align_t)), recorded under `tag` and `kind`.
// Returns null when an armed fault point fires ("alloc" or "alloc.<kind>";
// both count every call), when `align` is not a power of two, or when the
// request exceeds kTrackedMaxBlock, as an exhausted pool would.
constexpr size_t kTrackedMaxBlock = 0x80000000u;
void* TrackedAlloc(size_t size, uint32_t tag, const char* kind, size_t align = 16);
// Frees a block of TrackedAlloc; null is ignored. Returns false (and frees
// nothing) when `p` is not a live tracked block: a double free or a foreign
// pointer shows up in TrackedBadFrees() instead of corrupting memory.
bool TrackedFree(void* p);

bool TrackedIsLive(const void* p);
size_t TrackedSize(const void* p);     // 0 when not live
uint32_t TrackedTag(const void* p);     // 0 when not live

size_t TrackedLiveCount();                      // all live blocks
size_t TrackedLiveCount(uint32_t tag);          // live blocks with this tag
size_t TrackedLiveCountKind(const char* kind);  // live blocks of an allocator
size_t TrackedLiveBytes();
uint64_t TrackedBadFrees();
// Forgets every live block (frees them) and the bad-free count; for test set-up.
void TrackedResetAll();

}  // namespace plat
