// Allocation tracker. Every live block is recorded with its size, tag and
// allocator kind; a free of anything that is not a live block is counted and
// refused instead of reaching the host allocator.
#include "platform/base/alloc.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/base/fault.h"
#include "platform/base/log.h"

namespace plat {
namespace {

// Answers frees and queries from a table keyed by block address, without reading the memory a
// pointer refers to. TrackedAlloc adds an entry once the host has supplied memory, TrackedFree
// removes it, and the query functions look up or scan the same table. The table, the byte total
// and the bad-free count share one mutex, held by each function that touches them.
struct Block {
    size_t size;
    uint32_t tag;
    std::string kind;
};

struct AllocState {
    std::mutex mu;
    std::unordered_map<uintptr_t, Block> live;
    // Sum of the requested sizes, so a zero-byte block adds nothing here yet still counts as live.
    size_t live_bytes = 0;
    uint64_t bad_frees = 0;
};

// Never destroyed: blocks may be freed from static destructors at exit.
AllocState& State() {
    static AllocState* s = new AllocState;
    return *s;
}

bool IsPowerOfTwo(size_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

uint32_t MakeTag(const char (&s)[5]) {
    // The first character lands in the lowest byte whatever the host's byte order: "DKmg" gives
    // 0x676D4B44. Going through uint8_t keeps a negative char from sign-extending into the higher
    // bytes.
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

std::string TagName(uint32_t tag) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        // A zero byte ends the name early, so tag 0 gives an empty string.
        if (c == '\0') break;
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

void* TrackedAlloc(size_t size, uint32_t tag, const char* kind, size_t align) {
    std::string k = kind ? kind : "unknown";
    // Both points count every allocation, so evaluate both before deciding.
    bool fail_any = FaultHit("alloc");
    bool fail_kind = FaultHit("alloc." + k);
    if (fail_any || fail_kind) return nullptr;

    // Raising comes before the power-of-two test: where max_align_t needs 16, an align of 0 or 3
    // becomes 16 and passes, while 24 is refused.
    if (align < alignof(std::max_align_t)) align = alignof(std::max_align_t);
    if (!IsPowerOfTwo(align) || size > kTrackedMaxBlock) return nullptr;
    // A zero-byte request still gets a distinct live block.
    size_t alloc_size = size == 0 ? 1 : size;
    void* p = nullptr;
    if (posix_memalign(&p, align, alloc_size) != 0 || !p) return nullptr;
    std::memset(p, 0, alloc_size);

    AllocState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.live.emplace(reinterpret_cast<uintptr_t>(p), Block{size, tag, std::move(k)});
    s.live_bytes += size;
    return p;
}

bool TrackedFree(void* p) {
    if (!p) return true;
    AllocState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.live.find(reinterpret_cast<uintptr_t>(p));
        if (it != s.live.end()) {
            // The size must be read before erase invalidates the iterator. Erasing and freeing
            // under one lock means that a thread given the same address again cannot find the old
            // entry still in the table.
            s.live_bytes -= it->second.size;
            s.live.erase(it);
            std::free(p);
            return true;
        }
        ++s.bad_frees;
    }
    LogPrintf(LogSource::Platform, "free of a block that is not live: %p", p);
    return false;
}

bool TrackedIsLive(const void* p) {
    AllocState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // Only the address TrackedAlloc returned matches; a pointer into the middle of a block is not
    // live.
    return s.live.count(reinterpret_cast<uintptr_t>(p)) != 0;
}

size_t TrackedSize(const void* p) {
    AllocState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.live.find(reinterpret_cast<uintptr_t>(p));
    // A live zero-byte block also reports 0, so use TrackedIsLive to tell the two apart.
    return it == s.live.end() ? 0 : it->second.size;
}

uint32_t TrackedTag(const void* p) {
    AllocState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.live.find(reinterpret_cast<uintptr_t>(p));
    return it == s.live.end() ? 0 : it->second.tag;
}

size_t TrackedLiveCount() {
    AllocState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.live.size();
}

size_t TrackedLiveCount(uint32_t tag) {
    AllocState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    size_t n = 0;
    for (const auto& [addr, b] : s.live)
        if (b.tag == tag) ++n;
    return n;
}

size_t TrackedLiveCountKind(const char* kind) {
    // Null maps to the same name as in TrackedAlloc, so blocks allocated without a kind can be
    // counted.
    std::string k = kind ? kind : "unknown";
    AllocState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    size_t n = 0;
    for (const auto& [addr, b] : s.live)
        if (b.kind == k) ++n;
    return n;
}

size_t TrackedLiveBytes() {
    AllocState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.live_bytes;
}

uint64_t TrackedBadFrees() {
    AllocState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.bad_frees;
}

void TrackedResetAll() {
    AllocState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // The keys are the only record of the addresses, so freeing precedes the clear. Pointers still
    // held by callers dangle afterwards.
    for (const auto& [addr, b] : s.live) std::free(reinterpret_cast<void*>(addr));
    s.live.clear();
    s.live_bytes = 0;
    s.bad_frees = 0;
}

}  // namespace plat
