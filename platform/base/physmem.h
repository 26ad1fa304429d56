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
// within [lowest, highest], not crossing a multiple of `boundary` (0 = none;
// otherwise a multiple of kPageSize). Blocks are taken from the top of the
// allowed range, as the kernel does. Returns the page-aligned, zeroed host
// address or null. Runs fault point "phys.alloc".
void* PhysAllocContiguous(size_t size, uint64_t lowest, uint64_t highest, uint64_t boundary,
                          uint64_t* phys_out = nullptr);
void PhysFreeContiguous(void* p);

// Allocates pages that need not be contiguous: returns their physical page
// addresses, up to `size` bytes in [lowest, highest]. With `scatter` set the
// pages are spread apart; `limit_pages` (0 = none) returns fewer pages than
// asked, as a kernel may; the list is also short when RAM in the range runs
// out. Pages are zeroed. Runs fault point "phys.pages" (empty list).
std::vector<uint64_t> PhysAllocPages(size_t size, uint64_t lowest, uint64_t highest,
                                     bool scatter = false, size_t limit_pages = 0);
void PhysFreePages(const std::vector<uint64_t>& pages);

// Registers ordinary host memory (pool blocks, stacks) as RAM so that it has
// a physical address (keeping the offset within its page); unregistered on
// free. Memory that already has a physical address gets that one back; a
// range that partly overlaps other simulated RAM gets 0.
uint64_t PhysRegisterHost(void* p, size_t size);
void PhysUnregisterHost(void* p);

// Translation both ways; 0 / null when the address is not simulated RAM.
// PhysToHost needs [phys, phys+size) inside one block (one allocation or one
// page of a page list), since only that is contiguous in host memory.
uint64_t HostToPhys(const void* p);
void* PhysToHost(uint64_t phys, size_t size = 1);

size_t PhysLivePages();  // pages in use, registered memory included

}  // namespace plat
