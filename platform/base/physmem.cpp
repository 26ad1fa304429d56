// Simulated physical memory. A RAM window of simulated physical addresses is
// handed out first-fit in pages; every block is backed by host memory (owned
// here, or registered by the caller) and kept in two maps so that either
// address finds the other.
#include "platform/base/physmem.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/fault.h"
#include "platform/base/log.h"

namespace plat {
namespace {

enum class Kind { Contiguous, Page, Registered };

struct Block {
    uint64_t len;       // reserved simulated bytes (whole pages) from the key
    uint8_t* host;      // host address that maps to key + map_off
    size_t host_len;    // mapped bytes
    uint64_t map_off;   // offset of the mapped bytes inside the reserved pages
    Kind kind;
    void* owned;        // host memory to free, null for registered memory
};

struct PhysState {
    std::mutex mu;
    uint64_t ram_lo = 0x00100000;
    uint64_t ram_hi = 0x3FFFFFFF;  // inclusive
    std::map<uint64_t, Block> by_phys;   // by reserved start
    std::map<uintptr_t, uint64_t> by_host;  // host start -> reserved start
};

PhysState& State() {
    static PhysState* s = new PhysState;
    return *s;
}

uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
uint64_t AlignDown(uint64_t v, uint64_t a) { return v / a * a; }

bool Crosses(uint64_t start, uint64_t n, uint64_t boundary) {
    return boundary != 0 && start / boundary != (start + n - 1) / boundary;
}

// First (or, top_down, last) start of `n` bytes inside the free gap
// [g_lo, g_hi] (inclusive), page aligned, not crossing `boundary`.
bool FitInGap(uint64_t g_lo, uint64_t g_hi, uint64_t n, uint64_t boundary, bool top_down,
              uint64_t* out) {
    if (g_lo > g_hi || g_hi - g_lo + 1 < n) return false;
    if (!top_down) {
        uint64_t start = AlignUp(g_lo, kPageSize);
        if (start > g_hi || g_hi - start + 1 < n) return false;
        if (Crosses(start, n, boundary)) {
            start = AlignUp(start + 1, boundary);
            if (start > g_hi || g_hi - start + 1 < n) return false;
        }
        *out = start;
        return true;
    }
    uint64_t start = AlignDown(g_hi - n + 1, kPageSize);
    if (start < g_lo) return false;
    if (Crosses(start, n, boundary)) {
        uint64_t edge = AlignDown(start + n - 1, boundary);
        if (edge < n) return false;
        start = edge - n;
        if (start < g_lo) return false;
    }
    *out = start;
    return true;
}

// Finds `n` free bytes within [lo, hi] of the RAM window. Caller holds the lock.
bool FindFree(PhysState& s, uint64_t n, uint64_t lo, uint64_t hi, uint64_t boundary, bool top_down,
              uint64_t* out) {
    if (lo < s.ram_lo) lo = s.ram_lo;
    if (hi > s.ram_hi) hi = s.ram_hi;
    if (n == 0 || lo > hi) return false;
    // Walk the gaps between reserved blocks inside [lo, hi].
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    uint64_t cur = lo;
    bool done = false;
    for (const auto& [start, b] : s.by_phys) {
        uint64_t end = start + b.len - 1;
        if (end < cur) continue;
        if (start > hi) break;
        if (start > cur) gaps.emplace_back(cur, start - 1);
        if (end >= hi) { done = true; break; }
        cur = end + 1;
    }
    if (!done && cur <= hi) gaps.emplace_back(cur, hi);
    if (top_down) {
        for (auto it = gaps.rbegin(); it != gaps.rend(); ++it)
            if (FitInGap(it->first, it->second, n, boundary, true, out)) return true;
    } else {
        for (const auto& g : gaps)
            if (FitInGap(g.first, g.second, n, boundary, false, out)) return true;
    }
    return false;
}

void Insert(PhysState& s, uint64_t phys, const Block& b) {
    s.by_phys.emplace(phys, b);
    s.by_host.emplace(reinterpret_cast<uintptr_t>(b.host), phys);
}

void Erase(PhysState& s, std::map<uint64_t, Block>::iterator it) {
    s.by_host.erase(reinterpret_cast<uintptr_t>(it->second.host));
    std::free(it->second.owned);
    s.by_phys.erase(it);
}

// Reserved block whose mapped host bytes contain `p`. Caller holds the lock.
const std::pair<const uint64_t, Block>* BlockOfHost(PhysState& s, uintptr_t p) {
    auto it = s.by_host.upper_bound(p);
    if (it == s.by_host.begin()) return nullptr;
    --it;
    auto b = s.by_phys.find(it->second);
    if (b == s.by_phys.end()) return nullptr;
    if (p - it->first >= b->second.host_len) return nullptr;
    return &*b;
}

void* NewBacking(uint64_t n) {
    if (n > SIZE_MAX) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, kPageSize, static_cast<size_t>(n)) != 0) return nullptr;
    std::memset(p, 0, static_cast<size_t>(n));
    return p;
}

}  // namespace

void PhysReset(uint64_t ram_base, uint64_t ram_size) {
    PhysState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    while (!s.by_phys.empty()) Erase(s, s.by_phys.begin());
    s.by_host.clear();
    uint64_t lo = AlignUp(ram_base, kPageSize);
    if (lo < ram_base) lo = AlignDown(ram_base, kPageSize);  // wrapped
    uint64_t skip = lo - ram_base;
    uint64_t size = ram_size > skip ? AlignDown(ram_size - skip, kPageSize) : 0;
    // Keep the window below 2^63 so that page arithmetic never wraps.
    constexpr uint64_t kTop = 1ull << 63;
    if (lo >= kTop) size = 0;
    else if (size > kTop - lo) size = AlignDown(kTop - lo, kPageSize);
    s.ram_lo = lo;
    s.ram_hi = size ? lo + size - 1 : 0;
    if (!size) s.ram_lo = 1;  // empty window: lo > hi
}

void* PhysAllocContiguous(size_t size, uint64_t lowest, uint64_t highest, uint64_t boundary,
                          uint64_t* phys_out) {
    if (phys_out) *phys_out = 0;
    if (FaultHit("phys.alloc")) return nullptr;
    if (size == 0 || lowest > highest) return nullptr;
    if (boundary % kPageSize != 0) return nullptr;
    uint64_t n = AlignUp(static_cast<uint64_t>(size), kPageSize);
    if (n < size) return nullptr;
    if (boundary != 0 && n > boundary) return nullptr;
    PhysState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    uint64_t phys;
    // Handed out from the top, as the kernel does, so that `highest` matters.
    if (!FindFree(s, n, lowest, highest, boundary, true, &phys)) return nullptr;
    void* host = NewBacking(n);
    if (!host) return nullptr;
    Insert(s, phys, Block{n, static_cast<uint8_t*>(host), static_cast<size_t>(n), 0,
                          Kind::Contiguous, host});
    if (phys_out) *phys_out = phys;
    return host;
}

void PhysFreeContiguous(void* p) {
    if (!p) return;
    PhysState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        auto h = s.by_host.find(reinterpret_cast<uintptr_t>(p));
        if (h != s.by_host.end()) {
            auto it = s.by_phys.find(h->second);
            if (it != s.by_phys.end() && it->second.kind == Kind::Contiguous) {
                Erase(s, it);
                return;
            }
        }
    }
    LogPrintf(LogSource::Platform, "free of memory that is not contiguous RAM: %p", p);
}

std::vector<uint64_t> PhysAllocPages(size_t size, uint64_t lowest, uint64_t highest, bool scatter,
                                     size_t limit_pages) {
    std::vector<uint64_t> pages;
    if (FaultHit("phys.pages")) return pages;
    if (size == 0 || lowest > highest) return pages;
    uint64_t want = size / kPageSize + (size % kPageSize ? 1 : 0);
    if (limit_pages != 0 && want > limit_pages) want = limit_pages;
    PhysState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    uint64_t prev = 0;
    for (uint64_t i = 0; i < want; ++i) {
        uint64_t phys = 0;
        bool found = false;
        if (scatter && i > 0 && prev >= 2 * kPageSize) {
            // Downwards, leaving a free page below the previous one.
            uint64_t hi = prev - kPageSize - 1;
            found = FindFree(s, kPageSize, lowest, hi < highest ? hi : highest, 0, true, &phys);
        }
        if (!found) found = FindFree(s, kPageSize, lowest, highest, 0, scatter, &phys);
        if (!found) break;  // short list: RAM in the range ran out
        void* host = NewBacking(kPageSize);
        if (!host) break;
        Insert(s, phys, Block{kPageSize, static_cast<uint8_t*>(host), kPageSize, 0, Kind::Page, host});
        pages.push_back(phys);
        prev = phys;
    }
    return pages;
}

void PhysFreePages(const std::vector<uint64_t>& pages) {
    PhysState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    for (uint64_t phys : pages) {
        auto it = s.by_phys.find(phys);
        if (it != s.by_phys.end() && it->second.kind == Kind::Page) Erase(s, it);
    }
}

uint64_t PhysRegisterHost(void* p, size_t size) {
    if (!p || size == 0) return 0;
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (size > UINTPTR_MAX - a) return 0;
    PhysState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // Already simulated RAM (a block or an earlier registration): reuse it.
    if (auto* b = BlockOfHost(s, a)) {
        uintptr_t off = a - reinterpret_cast<uintptr_t>(b->second.host);
        if (size <= b->second.host_len - off) return b->first + b->second.map_off + off;
        return 0;
    }
    // Refuse a range that overlaps a later mapping.
    auto next = s.by_host.upper_bound(a);
    if (next != s.by_host.end() && next->first < a + size) return 0;
    uint64_t off = a % kPageSize;
    uint64_t n = AlignUp(off + size, kPageSize);
    if (n < off + size) return 0;
    uint64_t phys;
    if (!FindFree(s, n, 0, UINT64_MAX, 0, false, &phys)) return 0;
    Insert(s, phys, Block{n, static_cast<uint8_t*>(p), size, off, Kind::Registered, nullptr});
    return phys + off;
}

void PhysUnregisterHost(void* p) {
    PhysState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto h = s.by_host.find(reinterpret_cast<uintptr_t>(p));
    if (h == s.by_host.end()) return;
    auto it = s.by_phys.find(h->second);
    if (it != s.by_phys.end() && it->second.kind == Kind::Registered) Erase(s, it);
}

uint64_t HostToPhys(const void* p) {
    PhysState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    auto* b = BlockOfHost(s, a);
    if (!b) return 0;
    return b->first + b->second.map_off + (a - reinterpret_cast<uintptr_t>(b->second.host));
}

void* PhysToHost(uint64_t phys, size_t size) {
    if (size == 0) size = 1;
    PhysState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.by_phys.upper_bound(phys);
    if (it == s.by_phys.begin()) return nullptr;
    --it;
    const Block& b = it->second;
    uint64_t mapped = it->first + b.map_off;
    if (phys < mapped) return nullptr;
    uint64_t off = phys - mapped;
    if (off >= b.host_len || size > b.host_len - off) return nullptr;
    return b.host + off;
}

size_t PhysLivePages() {
    PhysState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    uint64_t n = 0;
    for (const auto& [start, b] : s.by_phys) n += b.len / kPageSize;
    return static_cast<size_t>(n);
}

}  // namespace plat
