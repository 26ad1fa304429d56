// The stand-in's state, reset and accounting; handles and object
// references; processes and process attachment; counted strings and
// debugger output.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/physmem.h"
#include "platform/base/userguard.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos_state.h"

namespace {

const NtosObjectType kSectionType{"Section"};
const NtosObjectType kProcessType{"Process"};

// The single physical-memory section object; references are counted in
// State::section_refs.
uint8_t g_physical_memory_section;

thread_local NtosProcess* t_attached = nullptr;
thread_local ULONG t_thread_id = 0;
// The process the calling thread belongs to (0: the machine's default one).
thread_local ULONG t_process_id = 0;

ULONG NextThreadId() {
    static std::atomic<ULONG> next{0x1000};
    return next.fetch_add(4);
}

HANDLE PidHandle(ULONG pid) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pid)); }

}  // namespace

POBJECT_TYPE const MmSectionObjectType = &kSectionType;
POBJECT_TYPE const PsProcessType = &kProcessType;

namespace ntos {

namespace {

// The processes of a machine as it boots and as NtosReset leaves it: the
// system process (4, privileged) and process 0x100, the current one.
void BootProcesses(State& s) {
    s.processes.clear();
    auto add = [&s](ULONG pid, ULONG parent, bool privileged) {
        auto p = std::make_unique<NtosProcess>();
        p->pid = pid;
        p->parent = parent;
        p->privileged = privileged;
        s.processes.push_back(std::move(p));
        return s.processes.back().get();
    };
    add(4, 0, true);
    s.current = add(0x100, 4, false);
}

}  // namespace

State& S() {
    static State& state = []() -> State& {
        static State s;
        BootProcesses(s);
        return s;
    }();
    return state;
}

void RecordMisuse(uint64_t* counter, const char* what) {
    ++*counter;
    plat::DebuggerStop(what);
}

NtosProcess* FindProcessLocked(ULONG pid) {
    for (auto& p : S().processes) {
        if (p->pid == pid) return p.get();
    }
    return nullptr;
}

static NtosProcess* CreateProcessLocked(ULONG pid, ULONG parent, bool privileged) {
    NtosProcess* p = FindProcessLocked(pid);
    if (p == nullptr) {
        S().processes.push_back(std::make_unique<NtosProcess>());
        p = S().processes.back().get();
        p->pid = pid;
    }
    p->parent = parent;
    p->privileged = privileged;
    p->exited = false;
    return p;
}

NtosProcess* CurrentProcessLocked() {
    if (t_attached != nullptr) return t_attached;
    if (t_process_id != 0) {
        if (NtosProcess* p = FindProcessLocked(t_process_id)) return p;
    }
    return S().current;
}

HANDLE NewHandleLocked(HandleKind kind, void* object) {
    State& s = S();
    const uintptr_t value = s.next_handle;
    s.next_handle += 4;
    s.handles[value] = Handle{kind, object};
    return reinterpret_cast<HANDLE>(value);
}

void GuardAddLocked(void* base, size_t size) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(base);
    auto it = S().guard_ranges.find(key);
    if (it == S().guard_ranges.end()) {
        GuardRange range;
        // A range the test already made valid for the user belongs to it.
        range.preexisting = plat::UserRangeValid(base, size, plat::USER_RW);
        it = S().guard_ranges.emplace(key, range).first;
    }
    GuardRange& range = it->second;
    range.sizes.push_back(size);
    if (!range.preexisting && size > range.registered) {
        if (range.registered != 0) plat::UserRangeRemove(base);
        plat::UserRangeAdd(base, size, plat::USER_RW);
        range.registered = size;
    }
}

void GuardRemoveLocked(void* base, size_t size) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(base);
    auto it = S().guard_ranges.find(key);
    if (it == S().guard_ranges.end()) return;
    GuardRange& range = it->second;
    auto sz = std::find(range.sizes.begin(), range.sizes.end(), size);
    if (sz != range.sizes.end()) range.sizes.erase(sz);
    if (range.preexisting) {
        if (range.sizes.empty()) S().guard_ranges.erase(it);
        return;
    }
    if (range.sizes.empty()) {
        plat::UserRangeRemove(base);
        S().guard_ranges.erase(it);
        return;
    }
    const size_t largest = *std::max_element(range.sizes.begin(), range.sizes.end());
    if (largest != range.registered) {
        plat::UserRangeRemove(base);
        plat::UserRangeAdd(base, largest, plat::USER_RW);
        range.registered = largest;
    }
}

size_t DropProcessMappingsLocked(NtosProcess* process) {
    size_t dropped = 0;
    for (const NtosUserMapping& m : process->mappings) {
        GuardRemoveLocked(m.base, m.size);
        ++dropped;
    }
    process->mappings.clear();
    for (const NtosView& v : process->views) {
        GuardRemoveLocked(v.base, v.size);
        if (v.mmio) plat::MmioUnmap(v.base, v.size);
        if (v.section != nullptr) ReleasePagefileSectionLocked(v.section);
        ++dropped;
    }
    process->views.clear();
    return dropped;
}

std::string Narrow(const WCHAR* s, size_t chars) {
    std::string out;
    if (s == nullptr) return out;
    for (size_t i = 0; i < chars; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < chars && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string Narrow(const UNICODE_STRING* s) {
    if (s == nullptr || s->Buffer == nullptr) return std::string();
    return Narrow(s->Buffer, s->Length / sizeof(WCHAR));
}

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return s;
}

void ResetThreadState() {
    ThreadIrql() = PASSIVE_LEVEL;
    t_attached = nullptr;
    t_process_id = 0;
}

}  // namespace ntos

using namespace ntos;

// ---------------------------------------------------------------------------
// Reset and accounting.

void NtosReset() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    for (auto& p : s.processes) DropProcessMappingsLocked(p.get());
    for (const auto& [base, range] : s.guard_ranges) {
        if (!range.preexisting && range.registered != 0) {
            plat::UserRangeRemove(reinterpret_cast<void*>(base));
        }
    }
    s.guard_ranges.clear();
    for (const auto& [base, m] : s.io_mappings) {
        if (m.mmio) plat::MmioUnmap(reinterpret_cast<void*>(base), m.size);
    }
    s.io_mappings.clear();
    for (const RamRegistration& r : s.ram_registrations) {
        if (r.refs > 0) plat::PhysUnregisterHost(r.base);
    }
    s.ram_registrations.clear();
    s.locked.clear();
    s.kernel_mapped.clear();
    s.page_runs.clear();
    for (const auto& [base, size] : s.pool) plat::PhysUnregisterHost(reinterpret_cast<void*>(base));
    s.pool.clear();
    s.contiguous.clear();
    ResetFilesLocked();
    s.handles.clear();
    for (auto& section : s.pagefile_sections) std::free(section->memory);
    s.pagefile_sections.clear();
    s.next_handle = 0x104;
    s.section_refs = 0;
    s.registrations.clear();
    s.callback_objects.clear();
    s.image_routines.clear();
    s.process_routines.clear();
    s.timers.clear();
    s.dpcs.clear();
    s.scatter_pages = false;
    s.limit_pages = 0;
    s.locks_held = 0;
    s.bad_unmaps = s.bad_frees = s.irql_violations = s.misuse = 0;
    ResetClockLocked();
    ResetThreadState();
    BootProcesses(s);
}

NtosCounters NtosGetCounters() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    NtosCounters c{};
    c.handles_open = s.handles.size();
    for (const auto& [value, h] : s.handles) {
        if (h.kind == HandleKind::Section) ++c.section_handles;
        if (h.kind == HandleKind::File) ++c.file_handles;
        if (h.kind == HandleKind::Key) ++c.key_handles;
    }
    for (const auto& p : s.processes) {
        c.views_mapped += p->views.size();
        c.user_mappings += p->mappings.size();
        c.object_references += static_cast<size_t>(p->refs);
    }
    c.kernel_mappings = s.kernel_mapped.size();
    c.locked_mdls = s.locked.size();
    c.io_mappings = s.io_mappings.size();
    c.object_references += static_cast<size_t>(s.section_refs);
    for (const auto& o : s.callback_objects) c.object_references += static_cast<size_t>(o->refs);
    c.callback_registrations = s.registrations.size();
    c.image_notify_routines = s.image_routines.size();
    c.process_notify_routines = s.process_routines.size();
    c.timers_set = s.timers.size();
    c.dpcs_queued = s.dpcs.size();
    c.locks_held = s.locks_held;
    c.bad_unmaps = s.bad_unmaps;
    c.bad_frees = s.bad_frees;
    c.irql_violations = s.irql_violations;
    c.misuse = s.misuse;
    return c;
}

// ---------------------------------------------------------------------------
// Handles and object references.

NTSTATUS ZwClose(HANDLE handle) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == s.handles.end()) return STATUS_INVALID_HANDLE;
    ReleaseHandleObject(it->second);
    s.handles.erase(it);
    return STATUS_SUCCESS;
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desired, POBJECT_TYPE type,
                                   KPROCESSOR_MODE mode, PVOID* object,
                                   OBJECT_HANDLE_INFORMATION* info) {
    if (object == nullptr) return STATUS_INVALID_PARAMETER;
    *object = nullptr;
    int32_t status = 0;
    if (plat::FaultHit("ntos.ObReferenceObjectByHandle", &status)) return status;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    if (handle == NtCurrentProcess()) {
        if (type != nullptr && type != PsProcessType) return STATUS_OBJECT_TYPE_MISMATCH;
        NtosProcess* p = CurrentProcessLocked();
        ++p->refs;
        *object = p;
    } else {
        auto it = s.handles.find(reinterpret_cast<uintptr_t>(handle));
        if (it == s.handles.end()) return STATUS_INVALID_HANDLE;
        switch (it->second.kind) {
        case HandleKind::Section:
            if (type != nullptr && type != MmSectionObjectType) return STATUS_OBJECT_TYPE_MISMATCH;
            ++s.section_refs;
            *object = &g_physical_memory_section;
            break;
        case HandleKind::Process: {
            if (type != nullptr && type != PsProcessType) return STATUS_OBJECT_TYPE_MISMATCH;
            auto* p = static_cast<NtosProcess*>(it->second.object);
            ++p->refs;
            *object = p;
            break;
        }
        case HandleKind::File:
        case HandleKind::Key:
            return STATUS_OBJECT_TYPE_MISMATCH;
        }
    }
    if (info != nullptr) {
        info->HandleAttributes = 0;
        info->GrantedAccess = desired;
    }
    return STATUS_SUCCESS;
}

void ObDereferenceObject(PVOID object) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    if (object == &g_physical_memory_section) {
        if (s.section_refs > 0) {
            --s.section_refs;
            return;
        }
    } else {
        for (auto& p : s.processes) {
            if (p.get() == object && p->refs > 0) {
                --p->refs;
                return;
            }
        }
        for (auto& o : s.callback_objects) {
            if (o.get() == object && o->refs > 0) {
                --o->refs;
                return;
            }
        }
    }
    RecordMisuse(&s.misuse, "ObDereferenceObject: object holds no reference");
}

// ---------------------------------------------------------------------------
// Processes.

HANDLE PsGetCurrentProcessId() {
    std::lock_guard<std::mutex> lock(S().mu);
    return PidHandle(CurrentProcessLocked()->pid);
}

PEPROCESS PsGetCurrentProcess() {
    std::lock_guard<std::mutex> lock(S().mu);
    return CurrentProcessLocked();
}

HANDLE PsGetProcessId(PEPROCESS process) {
    return process == nullptr ? nullptr : PidHandle(process->pid);
}

HANDLE PsGetCurrentThreadId() {
    if (t_thread_id == 0) t_thread_id = NextThreadId();
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(t_thread_id));
}

NTSTATUS PsLookupProcessByProcessId(HANDLE process_id, PEPROCESS* process) {
    if (process == nullptr) return STATUS_INVALID_PARAMETER;
    *process = nullptr;
    int32_t status = 0;
    if (plat::FaultHit("ntos.PsLookupProcessByProcessId", &status)) return status;
    std::lock_guard<std::mutex> lock(S().mu);
    const uintptr_t id = reinterpret_cast<uintptr_t>(process_id);
    NtosProcess* p = id > 0xFFFFFFFFu ? nullptr : FindProcessLocked(static_cast<ULONG>(id));
    if (p == nullptr || p->exited) return STATUS_INVALID_PARAMETER;
    ++p->refs;
    *process = p;
    return STATUS_SUCCESS;
}

void KeStackAttachProcess(PEPROCESS process, KAPC_STATE* state) {
    if (state == nullptr) return;
    state->SavedProcess = t_attached;
    state->Attached = TRUE;
    if (process != nullptr) t_attached = process;
}

void KeUnstackDetachProcess(KAPC_STATE* state) {
    if (state == nullptr || !state->Attached) {
        std::lock_guard<std::mutex> lock(S().mu);
        RecordMisuse(&S().misuse, "KeUnstackDetachProcess without a matching attach");
        return;
    }
    t_attached = state->SavedProcess;
    state->Attached = FALSE;
}

BOOLEAN SeSinglePrivilegeCheck(LUID privilege, KPROCESSOR_MODE mode) {
    if (mode == KernelMode) return TRUE;
    std::lock_guard<std::mutex> lock(S().mu);
    return CurrentProcessLocked()->privileged ? TRUE : FALSE;
}

void NtosCreateProcess(ULONG process_id, ULONG parent_id, bool privileged) {
    std::vector<PCREATE_PROCESS_NOTIFY_ROUTINE> routines;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        CreateProcessLocked(process_id, parent_id, privileged);
        routines = S().process_routines;
    }
    for (PCREATE_PROCESS_NOTIFY_ROUTINE r : routines) r(PidHandle(parent_id), PidHandle(process_id), TRUE);
}

size_t NtosExitProcess(ULONG process_id) {
    std::vector<PCREATE_PROCESS_NOTIFY_ROUTINE> routines;
    size_t dropped = 0;
    ULONG parent = 0;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        NtosProcess* p = FindProcessLocked(process_id);
        if (p == nullptr || p->exited) return 0;
        dropped = DropProcessMappingsLocked(p);
        p->exited = true;
        parent = p->parent;
        routines = S().process_routines;
    }
    for (PCREATE_PROCESS_NOTIFY_ROUTINE r : routines) r(PidHandle(parent), PidHandle(process_id), FALSE);
    return dropped;
}

void NtosSetCurrentProcess(ULONG process_id) {
    std::lock_guard<std::mutex> lock(S().mu);
    if (FindProcessLocked(process_id) == nullptr) CreateProcessLocked(process_id, 4, false);
    t_process_id = process_id;
}

void NtosSetProcessPrivileged(ULONG process_id, bool privileged) {
    std::lock_guard<std::mutex> lock(S().mu);
    NtosProcess* p = FindProcessLocked(process_id);
    if (p == nullptr) p = CreateProcessLocked(process_id, 4, privileged);
    p->privileged = privileged;
}

bool NtosProcessPrivileged(ULONG process_id) {
    std::lock_guard<std::mutex> lock(S().mu);
    NtosProcess* p = FindProcessLocked(process_id);
    return p != nullptr && p->privileged;
}

size_t NtosUserMappingCount(ULONG process_id) {
    std::lock_guard<std::mutex> lock(S().mu);
    NtosProcess* p = FindProcessLocked(process_id);
    return p == nullptr ? 0 : p->mappings.size() + p->views.size();
}

bool NtosIsProcessAttached() { return t_attached != nullptr; }

ULONG NtosViewProtection(ULONG process_id, const void* base) {
    std::lock_guard<std::mutex> lock(S().mu);
    NtosProcess* p = FindProcessLocked(process_id);
    if (p == nullptr) return 0;
    for (const NtosView& v : p->views) {
        if (v.base == base) return v.protection;
    }
    return 0;
}

size_t NtosPagefileSectionCount() {
    std::lock_guard<std::mutex> lock(S().mu);
    return S().pagefile_sections.size();
}

// ---------------------------------------------------------------------------
// Counted strings and debugger output.

void RtlInitUnicodeString(UNICODE_STRING* destination, PCWSTR source) {
    if (destination == nullptr) return;
    size_t chars = 0;
    if (source != nullptr) {
        while (source[chars] != 0 && chars < 0x7FFE) ++chars;
    }
    destination->Buffer = const_cast<WCHAR*>(source);
    destination->Length = static_cast<USHORT>(chars * sizeof(WCHAR));
    destination->MaximumLength =
        source == nullptr ? 0 : static_cast<USHORT>(destination->Length + sizeof(WCHAR));
}

void RtlInitAnsiString(ANSI_STRING* destination, PCSTR source) {
    if (destination == nullptr) return;
    size_t chars = 0;
    if (source != nullptr) {
        while (source[chars] != 0 && chars < 0xFFFE) ++chars;
    }
    destination->Buffer = const_cast<char*>(source);
    destination->Length = static_cast<USHORT>(chars);
    destination->MaximumLength = source == nullptr ? 0 : static_cast<USHORT>(chars + 1);
}

NTSTATUS RtlAnsiStringToUnicodeString(UNICODE_STRING* destination, const ANSI_STRING* source,
                                      BOOLEAN allocate) {
    if (destination == nullptr || source == nullptr) return STATUS_INVALID_PARAMETER;
    if (source->Length != 0 && source->Buffer == nullptr) return STATUS_INVALID_PARAMETER;
    const size_t chars = source->Length;
    // Length counts bytes in a 16-bit field: 32766 characters at most.
    if (chars > 0x7FFE) return STATUS_INVALID_PARAMETER;
    const size_t bytes = chars * sizeof(WCHAR);
    if (allocate) {
        int32_t status = 0;
        if (plat::FaultHit("ntos.RtlAnsiStringToUnicodeString", &status)) {
            return status != -1 ? status : STATUS_NO_MEMORY;
        }
        auto* buffer = static_cast<WCHAR*>(
            ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), plat::MakeTag("Ustr")));
        if (buffer == nullptr) return STATUS_NO_MEMORY;
        destination->Buffer = buffer;
        destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    } else if (destination->Buffer == nullptr || destination->MaximumLength < bytes) {
        return STATUS_BUFFER_OVERFLOW;
    }
    for (size_t i = 0; i < chars; ++i) {
        destination->Buffer[i] = static_cast<WCHAR>(static_cast<uint8_t>(source->Buffer[i]));
    }
    if (destination->MaximumLength >= bytes + sizeof(WCHAR)) destination->Buffer[chars] = 0;
    destination->Length = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
}

void RtlFreeUnicodeString(UNICODE_STRING* s) {
    if (s == nullptr) return;
    if (s->Buffer != nullptr) ExFreePoolWithTag(s->Buffer, 0);
    s->Buffer = nullptr;
    s->Length = s->MaximumLength = 0;
}

ULONG DbgPrint(PCSTR format, ...) {
    va_list ap;
    va_start(ap, format);
    plat::LogVPrintf(plat::LogSource::Kernel, format, ap);
    va_end(ap);
    return STATUS_SUCCESS;
}
