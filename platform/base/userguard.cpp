// User-address guard. Registered ranges carry read/write rights; invalidated
// spans are kept apart and override the ranges they overlap until the memory
// is registered again.
#include "platform/base/userguard.h"

#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/status.h"

namespace plat {
namespace {

struct Range {
    uintptr_t end;  // exclusive
    uint32_t access;
};

struct Span {
    uintptr_t begin, end;
};

struct GuardState {
    std::mutex mu;
    std::map<uintptr_t, Range> ranges;  // by base
    std::vector<Span> invalid;
};

GuardState& State() {
    static GuardState* s = new GuardState;
    return *s;
}

// [begin, end) from a pointer and size; false when it wraps the address space.
bool MakeSpan(const void* p, size_t size, uintptr_t* begin, uintptr_t* end) {
    uintptr_t b = reinterpret_cast<uintptr_t>(p);
    if (size > UINTPTR_MAX - b) return false;
    *begin = b;
    *end = b + size;
    return true;
}

void DropInvalidIn(GuardState& s, uintptr_t b, uintptr_t e) {
    if (s.invalid.empty()) return;
    std::vector<Span> kept;
    for (const Span& sp : s.invalid) {
        if (sp.end <= b || sp.begin >= e) {
            kept.push_back(sp);
            continue;
        }
        if (sp.begin < b) kept.push_back(Span{sp.begin, b});
        if (sp.end > e) kept.push_back(Span{e, sp.end});
    }
    s.invalid.swap(kept);
}

// Caller holds the lock. Ranges may be adjacent; the request must be covered
// without gaps by ranges that all grant `access`, and touch no invalid span.
bool ValidLocked(GuardState& s, uintptr_t b, uintptr_t e, uint32_t access) {
    if (b == e) return true;
    if (access == 0) access = USER_READ;
    for (const Span& sp : s.invalid)
        if (sp.begin < e && sp.end > b) return false;
    uintptr_t cur = b;
    while (cur < e) {
        // The range containing `cur`: the last one with base <= cur.
        auto it = s.ranges.upper_bound(cur);
        if (it == s.ranges.begin()) return false;
        --it;
        if (it->second.end <= cur) return false;
        if ((it->second.access & access) != access) return false;
        cur = it->second.end;
    }
    return true;
}

NTSTATUS Probe(const void* p, size_t size, uint32_t alignment, uint32_t access) {
    if (size == 0) return STATUS_SUCCESS;
    uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    if (alignment > 1 && (addr % alignment) != 0) return STATUS_ACCESS_VIOLATION;
    uintptr_t b, e;
    if (!MakeSpan(p, size, &b, &e)) return STATUS_ACCESS_VIOLATION;
    GuardState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return ValidLocked(s, b, e, access) ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

}  // namespace

void UserRangeAdd(const void* base, size_t size, uint32_t access) {
    uintptr_t b, e;
    if (size == 0 || !MakeSpan(base, size, &b, &e)) return;
    GuardState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // A new registration replaces whatever it overlaps: the ranges from the
    // last one based at or below `b` up to the last one based below `e`.
    auto it = s.ranges.upper_bound(b);
    if (it != s.ranges.begin() && std::prev(it)->second.end > b) --it;
    while (it != s.ranges.end() && it->first < e) {
        const uintptr_t ob = it->first;
        const Range o = it->second;
        it = s.ranges.erase(it);
        if (ob < b) s.ranges[ob] = Range{b, o.access};
        if (o.end > e) it = s.ranges.emplace_hint(it, e, Range{o.end, o.access});
    }
    s.ranges[b] = Range{e, access};
    DropInvalidIn(s, b, e);
}

void UserRangeRemove(const void* base) {
    GuardState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.ranges.find(reinterpret_cast<uintptr_t>(base));
    if (it == s.ranges.end()) return;
    DropInvalidIn(s, it->first, it->second.end);
    s.ranges.erase(it);
}

void UserRangeInvalidate(const void* base, size_t size) {
    uintptr_t b, e;
    if (size == 0) return;
    if (!MakeSpan(base, size, &b, &e)) {
        b = reinterpret_cast<uintptr_t>(base);
        e = UINTPTR_MAX;
    }
    GuardState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.invalid.push_back(Span{b, e});
}

void UserRangesClear() {
    GuardState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.ranges.clear();
    s.invalid.clear();
}

bool UserRangeValid(const void* p, size_t size, uint32_t access) {
    uintptr_t b, e;
    if (!MakeSpan(p, size, &b, &e)) return false;
    GuardState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return ValidLocked(s, b, e, access);
}

NTSTATUS ProbeForRead(const void* p, size_t size, uint32_t alignment) {
    return Probe(p, size, alignment, USER_READ);
}

NTSTATUS ProbeForWrite(void* p, size_t size, uint32_t alignment) {
    return Probe(p, size, alignment, USER_WRITE);
}

NTSTATUS CopyFromUser(void* dst, const void* user_src, size_t size) {
    if (size == 0) return STATUS_SUCCESS;
    uintptr_t b, e;
    if (!dst || !MakeSpan(user_src, size, &b, &e)) return STATUS_ACCESS_VIOLATION;
    GuardState& s = State();
    // The copy runs under the lock so that the range cannot be invalidated
    // half-way through.
    std::lock_guard<std::mutex> lock(s.mu);
    if (!ValidLocked(s, b, e, USER_READ)) return STATUS_ACCESS_VIOLATION;
    std::memmove(dst, user_src, size);
    return STATUS_SUCCESS;
}

NTSTATUS CopyToUser(void* user_dst, const void* src, size_t size) {
    if (size == 0) return STATUS_SUCCESS;
    uintptr_t b, e;
    if (!src || !MakeSpan(user_dst, size, &b, &e)) return STATUS_ACCESS_VIOLATION;
    GuardState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!ValidLocked(s, b, e, USER_WRITE)) return STATUS_ACCESS_VIOLATION;
    std::memmove(user_dst, src, size);
    return STATUS_SUCCESS;
}

}  // namespace plat
