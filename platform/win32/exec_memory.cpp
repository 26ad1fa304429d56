// Executable memory for generated code: an anonymous memory file mapped
// twice, once read/write and once read/execute, so that code is written
// through one view and run through the other and no page is ever mapped
// writable and executable at once.
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/base/fault.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

namespace {

// Keeps a process-wide table from the writable address of a block to its executable twin and its
// size in whole pages. ExecMemoryAlloc adds an entry once both views exist; ExecMemoryFree and
// ResetExecMemory unmap both views and drop it. In between, ExecMemoryExecutableOf turns an
// address in a writable view into the same place in the executable one. The table is read and
// changed only with the state's mutex held.
struct ExecBlock {
    void* executable;
    size_t size;
};

struct ExecState {
    std::mutex mu;
    std::map<uintptr_t, ExecBlock> blocks;  // by writable address
};

// Made on first use and never deleted, so a call made while static objects are being destroyed
// still finds a live mutex and table.
ExecState& State() {
    static ExecState* s = new ExecState;
    return *s;
}

}  // namespace

BOOL ExecMemoryAlloc(SIZE_T size, ExecMemory* out) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = ExecMemory{};
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (plat::FaultHit("win32.ExecMemoryAlloc")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192. The check above keeps the
    // sum from wrapping.
    const size_t rounded = (size + page - 1) / page * page;
    int fd = memfd_create("nivra-code", MFD_CLOEXEC);
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    void* rw = MAP_FAILED;
    void* rx = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(rounded)) == 0) {
        rw = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (rw != MAP_FAILED) rx = mmap(nullptr, rounded, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    }
    close(fd);  // the mappings keep the pages
    if (rw == MAP_FAILED || rx == MAP_FAILED) {
        if (rw != MAP_FAILED) munmap(rw, rounded);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    ExecState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.blocks[reinterpret_cast<uintptr_t>(rw)] = ExecBlock{rx, rounded};
    out->writable = rw;
    out->executable = rx;
    out->size = rounded;
    return TRUE;
}

BOOL ExecMemoryFree(ExecMemory* mem) {
    if (!mem || !mem->writable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ExecState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.blocks.find(reinterpret_cast<uintptr_t>(mem->writable));
    if (it == s.blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Both addresses and the size come from the table; of the caller's struct only the writable
    // address is read, and it must be the exact start of a block.
    munmap(it->second.executable, it->second.size);
    munmap(reinterpret_cast<void*>(it->first), it->second.size);
    s.blocks.erase(it);
    *mem = ExecMemory{};
    return TRUE;
}

const void* ExecMemoryExecutableOf(const void* writable) {
    ExecState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    uintptr_t a = reinterpret_cast<uintptr_t>(writable);
    // upper_bound finds the first block that starts above the address, so the one before it is the
    // only candidate. For a block at 0x10000 of 0x2000 bytes, 0x10010 gives executable + 0x10,
    // while 0x12000 is one past the end and gives null.
    auto it = s.blocks.upper_bound(a);
    if (it == s.blocks.begin()) return nullptr;
    --it;
    if (a >= it->first + it->second.size) return nullptr;
    return static_cast<const char*>(it->second.executable) + (a - it->first);
}

size_t Win32ExecBlocksLive() {
    ExecState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.blocks.size();
}

namespace win32_internal {

void ResetExecMemory() {
    ExecState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    for (auto& [rw, b] : s.blocks) {
        munmap(b.executable, b.size);
        munmap(reinterpret_cast<void*>(rw), b.size);
    }
    s.blocks.clear();
}

}  // namespace win32_internal
