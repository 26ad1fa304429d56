// Private heaps. Blocks come zero-filled from the allocation tracker (kind
// "heap"); each heap knows its blocks, so a free of a foreign block fails
// instead of corrupting anything. Freed ranges are remembered (bounded) so
// that a pointer check can answer "bad" for a freed block without reading it.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/userguard.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

struct Win32Heap {
    DWORD options;
    SIZE_T maximum;
    SIZE_T live_bytes = 0;
    bool process_heap = false;
    std::unordered_set<void*> blocks;
};

namespace {

constexpr uint32_t kHeapTag = 0x70616548;  // "Heap"
constexpr size_t kFreedRangesKept = 1u << 16;

// Nodes of the freed-range map come from chunks that are kept: once the map
// is full, remembering a free forgets the oldest and allocates nothing (a
// fuzz target sees its allocations balanced input after input).
template <typename T>
struct NodePool {
    using value_type = T;
    static inline void* spare = nullptr;  // a list of free nodes
    NodePool() = default;
    template <typename U>
    NodePool(const NodePool<U>&) {}
    T* allocate(size_t n) {
        if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
        if (!spare) {
            constexpr size_t kChunk = 1024;
            auto* chunk = static_cast<char*>(::operator new(kChunk * Size()));
            for (size_t i = 0; i < kChunk; ++i) Release(chunk + i * Size());
        }
        void* p = spare;
        spare = *static_cast<void**>(p);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        if (n != 1) return ::operator delete(p);
        Release(p);
    }
    static constexpr size_t Size() { return sizeof(T) > sizeof(void*) ? sizeof(T) : sizeof(void*); }
    static void Release(void* p) {
        *static_cast<void**>(p) = spare;
        spare = p;
    }
    template <typename U>
    bool operator==(const NodePool<U>&) const { return true; }
};

struct HeapState {
    std::mutex mu;
    std::unordered_map<Win32Heap*, std::unique_ptr<Win32Heap>> heaps;
    Win32Heap* process_heap = nullptr;
    // start -> size of freed blocks
    std::map<uintptr_t, size_t, std::less<uintptr_t>, NodePool<std::pair<const uintptr_t, size_t>>> freed;
};

HeapState& State() {
    static HeapState* s = new HeapState;
    return *s;
}

Win32Heap* Find(HeapState& s, HANDLE h) {
    auto it = s.heaps.find(static_cast<Win32Heap*>(h));
    return it == s.heaps.end() ? nullptr : it->second.get();
}

void ForgetFreedOverlap(HeapState& s, uintptr_t start, size_t size) {
    if (s.freed.empty()) return;
    uintptr_t end = start + (size ? size : 1);
    auto it = s.freed.upper_bound(start);
    if (it != s.freed.begin()) --it;
    while (it != s.freed.end() && it->first < end) {
        if (it->first + it->second > start)
            it = s.freed.erase(it);
        else
            ++it;
    }
}

void RememberFreed(HeapState& s, void* p, size_t size) {
    if (s.freed.size() >= kFreedRangesKept) s.freed.erase(s.freed.begin());
    s.freed[reinterpret_cast<uintptr_t>(p)] = size ? size : 1;
}

bool InFreedRange(HeapState& s, uintptr_t start, size_t size) {
    if (s.freed.empty()) return false;
    uintptr_t end = start + (size ? size : 1);
    auto it = s.freed.upper_bound(start);
    if (it != s.freed.begin()) --it;
    for (; it != s.freed.end() && it->first < end; ++it)
        if (it->first + it->second > start) return true;
    return false;
}

void FreeBlockLocked(Win32Heap* heap, HeapState& s, void* p) {
    size_t size = plat::TrackedSize(p);
    heap->blocks.erase(p);
    heap->live_bytes -= size <= heap->live_bytes ? size : heap->live_bytes;
    plat::UserRangeRemove(p);
    // After a tracker reset the block may already be gone; never free twice.
    if (plat::TrackedIsLive(p)) {
        RememberFreed(s, p, size);
        plat::TrackedFree(p);
    }
}

// Probes one byte with the kernel doing the access: a pipe write reads it,
// a pipe read writes it back. EFAULT instead of a fault signal. Raw system
// calls, so that no library wrapper inspects the memory first.
long SysWrite(int fd, const void* p, size_t n) { return syscall(SYS_write, fd, p, n); }
long SysRead(int fd, void* p, size_t n) { return syscall(SYS_read, fd, p, n); }

bool ProbeByte(int fds[2], const void* p, bool write) {
    if (SysWrite(fds[1], p, 1) != 1) return false;
    char scratch;
    void* dst = write ? const_cast<void*>(p) : &scratch;
    if (SysRead(fds[0], dst, 1) != 1) {
        (void)SysRead(fds[0], &scratch, 1);  // drain what the failed write-back left
        return false;
    }
    return true;
}

BOOL IsBadPtr(const void* p, UINT_PTR size, bool write) {
    if (size == 0) return FALSE;
    if (!p) return TRUE;
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    if (start + size < start) return TRUE;
    {
        HeapState& s = State();
        std::lock_guard<std::mutex> lock(s.mu);
        if (InFreedRange(s, start, size)) return TRUE;
    }
    // A live block of the tracker holds its whole size: no probe needed.
    if (size <= plat::TrackedSize(p)) return FALSE;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return TRUE;
    bool ok = true;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // First byte, then the first byte of every further page, then the last.
    for (uintptr_t a = start; ok && a < start + size; a = (a / page + 1) * page)
        ok = ProbeByte(fds, reinterpret_cast<const void*>(a), write);
    if (ok && size > 1) ok = ProbeByte(fds, reinterpret_cast<const void*>(start + size - 1), write);
    ::close(fds[0]);
    ::close(fds[1]);
    return ok ? FALSE : TRUE;
}

}  // namespace

HANDLE HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size) {
    if (plat::FaultHit("win32.HeapCreate")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (options & HEAP_CREATE_ENABLE_EXECUTE) {
        // Heap memory is never executable; generated code uses ExecMemoryAlloc.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (maximum_size != 0 && initial_size > maximum_size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto heap = std::make_unique<Win32Heap>();
    heap->options = options;
    heap->maximum = maximum_size;
    Win32Heap* h = heap.get();
    HeapState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.heaps.emplace(h, std::move(heap));
    return h;
}

BOOL HeapDestroy(HANDLE handle) {
    HeapState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    Win32Heap* heap = Find(s, handle);
    if (!heap || heap->process_heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<void*> blocks(heap->blocks.begin(), heap->blocks.end());
    for (void* p : blocks) FreeBlockLocked(heap, s, p);
    s.heaps.erase(heap);
    return TRUE;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
    HeapState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        Win32Heap* heap = Find(s, handle);
        if (!heap) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (heap->maximum != 0 && (bytes > heap->maximum || heap->live_bytes > heap->maximum - bytes)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    void* p = plat::TrackedAlloc(bytes, kHeapTag, "heap");
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(s.mu);
    Win32Heap* heap = Find(s, handle);
    if (!heap) {  // destroyed meanwhile
        plat::TrackedFree(p);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    heap->blocks.insert(p);
    heap->live_bytes += bytes;
    ForgetFreedOverlap(s, reinterpret_cast<uintptr_t>(p), bytes);
    // Heap blocks are the process's own memory: the kernel side may read
    // them through the user-address guard (what a driver hands the kernel
    // by address, such as a surface a private allocation record names).
    plat::UserRangeAdd(p, bytes, plat::USER_RW);
    return p;
}

BOOL HeapFree(HANDLE handle, DWORD flags, LPVOID block) {
    if (!block) return TRUE;
    HeapState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    Win32Heap* heap = Find(s, handle);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!heap->blocks.count(block)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FreeBlockLocked(heap, s, block);
    return TRUE;
}

SIZE_T HeapSize(HANDLE handle, DWORD flags, LPCVOID block) {
    HeapState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    Win32Heap* heap = Find(s, handle);
    if (!heap || !heap->blocks.count(const_cast<void*>(block))) return static_cast<SIZE_T>(-1);
    return plat::TrackedSize(block);
}

HANDLE GetProcessHeap() {
    HeapState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.process_heap) {
        auto heap = std::make_unique<Win32Heap>();
        heap->options = HEAP_GROWABLE;
        heap->maximum = 0;
        heap->process_heap = true;
        s.process_heap = heap.get();
        s.heaps.emplace(s.process_heap, std::move(heap));
    }
    return s.process_heap;
}

BOOL IsBadReadPtr(LPCVOID p, UINT_PTR size) { return IsBadPtr(p, size, false); }
BOOL IsBadWritePtr(LPVOID p, UINT_PTR size) { return IsBadPtr(p, size, true); }

size_t Win32HeapsLive() {
    HeapState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.heaps.size() - (s.process_heap ? 1 : 0);
}

size_t Win32HeapBlocksLive(HANDLE handle) {
    HeapState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    Win32Heap* heap = Find(s, handle);
    return heap ? heap->blocks.size() : 0;
}

bool Win32IsLiveHeapBlock(const void* p) {
    HeapState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    for (const auto& [h, heap] : s.heaps)
        if (heap->blocks.count(const_cast<void*>(p))) return true;
    return false;
}

namespace win32_internal {

void ResetHeaps() {
    HeapState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    for (auto& [h, heap] : s.heaps) {
        std::vector<void*> blocks(heap->blocks.begin(), heap->blocks.end());
        for (void* p : blocks) FreeBlockLocked(heap.get(), s, p);
    }
    s.heaps.clear();
    s.process_heap = nullptr;
    s.freed.clear();
}

}  // namespace win32_internal
