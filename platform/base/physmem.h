// Simulated physical memory: system RAM handed out in pages under the
// lowest / highest / boundary constraints that contiguous allocations and
// page lists ask for, with a two-way map between the CPU addresses of the
// blocks (real host memory) and their simulated physical addresses. The
// chip model's DMA engines read and write RAM through PhysToHost.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

constexpr uint64_t kPageSize = 4096;

// Default RAM window: 0x00100000 .. 0x40000000 (1 GB). Tests may resize it
// to make allocations fail or land above 4 GB.
void PhysReset(uint64_t ram_base = 0x00100000, uint64_t ram_size = 0x3FF00000);

// Allocates `size` bytes (rounded to pages) of physically contiguous RAM
// within [lowest, highest], not crossing a multiple of `boundary` (0 = none).
// Returns the host address or null. Runs fault point "phys.alloc".
void* PhysAllocContiguous(size_t size, uint64_t lowest, uint64_t highest, uint64_t boundary,
                          uint64_t* phys_out = nullptr);
void PhysFreeContiguous(void* p);

// Allocates pages that need not be contiguous: returns their physical page
// addresses, up to `size` bytes in [lowest, highest]. With `scatter` set the
// pages are spread apart; `limit_pages` (0 = none) returns fewer pages than
// asked, as a kernel may. Pages are zeroed.
std::vector<uint64_t> PhysAllocPages(size_t size, uint64_t lowest, uint64_t highest,
                                     bool scatter = false, size_t limit_pages = 0);
void PhysFreePages(const std::vector<uint64_t>& pages);

// Registers ordinary host memory (pool blocks, stacks) as RAM so that it has
// a physical address; unregistered on free.
uint64_t PhysRegisterHost(void* p, size_t size);
void PhysUnregisterHost(void* p);

// Translation both ways; 0 / null when the address is not simulated RAM.
uint64_t HostToPhys(const void* p);
void* PhysToHost(uint64_t phys, size_t size = 1);

size_t PhysLivePages();

}  // namespace plat
