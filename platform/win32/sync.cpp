// Thread-local storage slots, re-entrant critical sections, named mutexes
// (one object per name for the whole machine), the environment, and the
// thread's GL-context word.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/base/fault.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

__thread void* Win32TebGlContext = nullptr;  // declared extern "C" in win32.h

namespace {

constexpr DWORD kTlsSlots = 64;

struct NamedMutex {
    std::mutex mu;
    std::condition_variable cv;
    DWORD owner = 0;  // thread id, 0 when free
    uint32_t depth = 0;
    uint32_t handles = 0;
};

struct SyncState {
    std::mutex mu;
    bool tls_used[kTlsSlots] = {};
    uint64_t tls_generation[kTlsSlots] = {};
    std::set<CRITICAL_SECTION*> sections;
    std::map<std::string, std::shared_ptr<NamedMutex>> mutexes;  // by name ("" for unnamed ones, not shared)
    std::unordered_map<uintptr_t, std::shared_ptr<NamedMutex>> handles;
    uintptr_t next_handle = 0x5000;
    std::map<std::string, std::string> env;
};

SyncState& State() {
    static SyncState* s = new SyncState;
    return *s;
}

// Each thread's values, tagged with the generation of the slot they were
// set in, so a freed and reallocated slot reads null.
struct TlsValue {
    uint64_t generation = 0;
    void* value = nullptr;
};
thread_local TlsValue t_tls[kTlsSlots];

}  // namespace

DWORD TlsAlloc() {
    if (plat::FaultHit("win32.TlsAlloc")) return TLS_OUT_OF_INDEXES;
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    for (DWORD i = 0; i < kTlsSlots; ++i) {
        if (!s.tls_used[i]) {
            s.tls_used[i] = true;
            ++s.tls_generation[i];
            return i;
        }
    }
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (index >= kTlsSlots || !s.tls_used[index]) return FALSE;
    s.tls_used[index] = false;
    return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
    if (index >= kTlsSlots) return nullptr;
    SyncState& s = State();
    uint64_t gen;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (!s.tls_used[index]) return nullptr;
        gen = s.tls_generation[index];
    }
    return t_tls[index].generation == gen ? t_tls[index].value : nullptr;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
    if (index >= kTlsSlots) return FALSE;
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.tls_used[index]) return FALSE;
    t_tls[index] = {s.tls_generation[index], value};
    return TRUE;
}

BOOL InitializeCriticalSection(CRITICAL_SECTION* cs) {
    if (!cs || plat::FaultHit("win32.InitializeCriticalSection")) return FALSE;
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    cs->impl = new std::recursive_mutex;
    s.sections.insert(cs);
    return TRUE;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
    if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
    if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    if (!cs) return;
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.sections.erase(cs)) {
        delete static_cast<std::recursive_mutex*>(cs->impl);
        cs->impl = nullptr;
    }
}

HANDLE CreateMutexA(void* security, BOOL initial_owner, LPCSTR name) {
    if (security) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (plat::FaultHit("win32.CreateMutexA")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    std::shared_ptr<NamedMutex> m;
    bool existed = false;
    if (name && *name) {
        auto it = s.mutexes.find(name);
        existed = it != s.mutexes.end();
        if (existed) m = it->second;
        else m = s.mutexes[name] = std::make_shared<NamedMutex>();
    } else {
        m = std::make_shared<NamedMutex>();
    }
    if (initial_owner && !existed) {
        m->owner = GetCurrentThreadId();
        m->depth = 1;
    }
    ++m->handles;
    uintptr_t h = s.next_handle;
    s.next_handle += 4;
    s.handles.emplace(h, m);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(h);
}

HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
    if (!name || !*name || inherit) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    (void)access;  // rights are not modelled
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.mutexes.find(name);
    if (it == s.mutexes.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    ++it->second->handles;
    uintptr_t h = s.next_handle;
    s.next_handle += 4;
    s.handles.emplace(h, it->second);
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(h);
}

namespace {
std::shared_ptr<NamedMutex> FindMutex(HANDLE h) {
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(h));
    return it == s.handles.end() ? nullptr : it->second;
}
}  // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
    std::shared_ptr<NamedMutex> m = FindMutex(handle);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (plat::FaultHit("win32.WaitForSingleObject")) return WAIT_TIMEOUT;
    DWORD me = GetCurrentThreadId();
    std::unique_lock<std::mutex> lock(m->mu);
    auto limit = std::chrono::milliseconds(ms == INFINITE ? 60000 : ms);
    if (!m->cv.wait_for(lock, limit, [&] { return m->owner == 0 || m->owner == me; })) return WAIT_TIMEOUT;
    m->owner = me;
    ++m->depth;
    return WAIT_OBJECT_0;
}

BOOL ReleaseMutex(HANDLE mutex) {
    std::shared_ptr<NamedMutex> m = FindMutex(mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(m->mu);
    if (m->owner != GetCurrentThreadId() || m->depth == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--m->depth == 0) {
        m->owner = 0;
        m->cv.notify_all();
    }
    return TRUE;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    if (plat::FaultHit("win32.GetEnvironmentVariableA")) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = name ? s.env.find(name) : s.env.end();
    if (it == s.env.end()) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const std::string& v = it->second;
    if (!buffer || size <= v.size()) return static_cast<DWORD>(v.size() + 1);
    v.copy(buffer, v.size());
    buffer[v.size()] = '\0';
    return static_cast<DWORD>(v.size());
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    if (!name || !*name) return FALSE;
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (value) s.env[name] = value;
    else s.env.erase(name);
    return TRUE;
}

size_t Win32LiveMutexHandles() {
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.handles.size();
}

size_t Win32LiveTlsSlots() {
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    size_t n = 0;
    for (bool u : s.tls_used) n += u;
    return n;
}

size_t Win32LiveCriticalSections() {
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.sections.size();
}

namespace win32_internal {

bool CloseSyncHandle(HANDLE handle) {
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == s.handles.end()) return false;
    std::shared_ptr<NamedMutex> m = it->second;
    s.handles.erase(it);
    if (--m->handles == 0) {
        for (auto n = s.mutexes.begin(); n != s.mutexes.end(); ++n) {
            if (n->second == m) {
                s.mutexes.erase(n);
                break;
            }
        }
    }
    return true;
}

void ResetSync() {
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    for (DWORD i = 0; i < kTlsSlots; ++i) s.tls_used[i] = false;
    for (CRITICAL_SECTION* cs : s.sections) {
        delete static_cast<std::recursive_mutex*>(cs->impl);
        cs->impl = nullptr;
    }
    s.sections.clear();
    s.mutexes.clear();
    s.handles.clear();
    s.env.clear();
    Win32TebGlContext = nullptr;
}

}  // namespace win32_internal
