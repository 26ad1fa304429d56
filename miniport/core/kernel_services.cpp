// Kernel service wrappers of the miniport.
#include "miniport/core/kernel_services.h"

#include <atomic>
#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"

using nivra::UserMappingRecord;

namespace {

constexpr ULONG kPageMask = 0xFFF;
constexpr ULONG kLargestRoundable = 0xFFFFF000u;
constexpr uint64_t kBelow4GB = 0xFFFFFFFFu;
// Longest file path accepted (the wide form must fit a counted string).
constexpr size_t kMaxPathChars = 0x7FFE;

std::atomic<uint64_t> g_unmap_in_process_failures{0};

// The driver's spin lock for the companion component, with the level saved
// by the acquire and the thread that holds it.
KSPIN_LOCK g_vip_lock = 0;
KIRQL g_vip_saved_irql = PASSIVE_LEVEL;
std::atomic<HANDLE> g_vip_owner{nullptr};

MDL* MdlOf(uint64_t field) { return reinterpret_cast<MDL*>(static_cast<uintptr_t>(field)); }
uint64_t FieldOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// A mapping made by MapBufferForUser or MapShareMemory, kept in the hardware
// state so that the caller's record is checked against what really exists.
struct KernelUserMapping {
    KernelUserMapping* next;
    bool share;             // a section view (MapShareMemory), else a buffer mapping
    MDL* mdl;               // buffer mapping: null until the mapping is made
    void* user_address;
    void* buffer;           // buffer mapping: the contiguous kernel buffer
    SIZE_T buffer_size;     // its allocated size
    ULONG mapped_size;      // bytes mapped (the record's size)
    PVOID section_object;   // share mapping: the referenced section
    HANDLE process_id;      // the process that holds the mapping
};

namespace {

struct MappingList {
    HwState* hw;
    KIRQL old;
    explicit MappingList(HwState* h) : hw(h) { KeAcquireSpinLock(&hw->user_mappings_lock, &old); }
    ~MappingList() { KeReleaseSpinLock(&hw->user_mappings_lock, old); }
    MappingList(const MappingList&) = delete;
    MappingList& operator=(const MappingList&) = delete;

    void Push(KernelUserMapping* m) {
        m->next = hw->user_mappings;
        hw->user_mappings = m;
    }
    void Unlink(KernelUserMapping* m) {
        for (KernelUserMapping** p = &hw->user_mappings; *p != nullptr; p = &(*p)->next) {
            if (*p == m) {
                *p = m->next;
                m->next = nullptr;
                return;
            }
        }
    }
    // A live buffer mapping of `buffer` (other than `except`).
    KernelUserMapping* FindBuffer(const void* buffer, const KernelUserMapping* except = nullptr) {
        for (KernelUserMapping* m = hw->user_mappings; m != nullptr; m = m->next) {
            if (!m->share && m != except && m->buffer == buffer) return m;
        }
        return nullptr;
    }
    // The share mapping MapShareMemory made at `address` (of `section_object`,
    // when one is named).
    KernelUserMapping* FindShare(const void* address, const void* section_object) {
        for (KernelUserMapping* m = hw->user_mappings; m != nullptr; m = m->next) {
            if (m->share && m->user_address == address &&
                (section_object == nullptr || m->section_object == section_object)) {
                return m;
            }
        }
        return nullptr;
    }
};

HwState* HwOf(AdapterContext* ctx) { return ctx == nullptr ? nullptr : ctx->hw; }

// Removes a buffer mapping from the list; true when no other mapping holds
// its buffer (the caller then frees it).
bool UnlinkBufferMapping(HwState* hw, KernelUserMapping* m) {
    MappingList list(hw);
    list.Unlink(m);
    return list.FindBuffer(m->buffer) == nullptr;
}

// A ".." component anywhere in the path (either separator).
bool HasParentComponent(const char* path, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || path[i] == '\\' || path[i] == '/') {
            if (i - start == 2 && path[start] == '.' && path[start + 1] == '.') return true;
            start = i + 1;
        }
    }
    return false;
}

// The counted wide form of a caller's path; released with
// RtlFreeUnicodeString.
NTSTATUS PathToUnicode(const char* path, UNICODE_STRING* out) {
    out->Buffer = nullptr;
    out->Length = out->MaximumLength = 0;
    if (path == nullptr) return STATUS_INVALID_PARAMETER;
    const size_t length = strnlen(path, kMaxPathChars + 1);
    if (length == 0 || length > kMaxPathChars) return STATUS_OBJECT_NAME_INVALID;
    if (HasParentComponent(path, length)) return STATUS_OBJECT_PATH_SYNTAX_BAD;
    ANSI_STRING ansi;
    RtlInitAnsiString(&ansi, path);
    return RtlAnsiStringToUnicodeString(out, &ansi, TRUE);
}

NTSTATUS OpenFile(HANDLE* handle, const char* path, ACCESS_MASK access, ULONG share,
                  ULONG disposition, ULONG options) {
    UNICODE_STRING name;
    NTSTATUS status = PathToUnicode(path, &name);
    if (!NT_SUCCESS(status)) return status;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    IO_STATUS_BLOCK io{};
    status = ZwCreateFile(handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                          disposition, options, nullptr, 0);
    RtlFreeUnicodeString(&name);
    return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory.

void* AllocateContiguous(AdapterContext* ctx, SIZE_T size, uint64_t lowest, uint64_t highest,
                         uint64_t boundary, ULONG cache_type) {
    if (cache_type >= MmMaximumCacheType) return nullptr;
    return MmAllocateContiguousMemorySpecifyCache(size, MakePhysical(lowest), MakePhysical(highest),
                                                  MakePhysical(boundary),
                                                  static_cast<MEMORY_CACHING_TYPE>(cache_type));
}

void FreeContiguous(AdapterContext* ctx, void* p, SIZE_T size, ULONG cache_type) {
    if (p == nullptr || cache_type >= MmMaximumCacheType) return;
    MmFreeContiguousMemorySpecifyCache(p, size, static_cast<MEMORY_CACHING_TYPE>(cache_type));
}

uint64_t GetPhysicalAddress(const void* p) {
    return static_cast<uint64_t>(MmGetPhysicalAddress(const_cast<void*>(p)).QuadPart);
}

void* AllocateTaggedPool(POOL_TYPE pool_type, SIZE_T size, ULONG tag) {
    return ExAllocatePoolWithTag(pool_type, size, tag);
}

void FreeTaggedPool(void* p) {
    if (p != nullptr) ExFreePoolWithTag(p, 0);
}

ULONG RoundUpToPage(ULONG size) {
    if (size == 0 || size > kLargestRoundable) return 0;
    return ((size - 1) & ~kPageMask) + PAGE_SIZE;
}

void QuerySystemTime(LARGE_INTEGER* time) {
    if (time == nullptr) return;
    // The page is written high part, low part, high part again; a read that
    // sees both high parts equal is consistent.
    const volatile KSYSTEM_TIME& t = SharedUserData->SystemTime;
    LONG high1 = 0;
    ULONG low = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        high1 = t.High1Time;
        low = t.LowPart;
        if (t.High2Time == high1) break;
    }
    time->QuadPart = static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(high1)) << 32) | low);
}

// ---------------------------------------------------------------------------
// Memory descriptor lists and mappings.

MDL* AllocateMdl(void* address, ULONG length) { return IoAllocateMdl(address, length, FALSE, FALSE, nullptr); }

void FreeMdl(MDL* mdl) { IoFreeMdl(mdl); }

void InitializeMdl(MDL* mdl, void* address, ULONG length) {
    if (mdl == nullptr) return;
    const auto a = reinterpret_cast<uintptr_t>(address);
    mdl->Next = nullptr;
    mdl->Size = static_cast<CSHORT>(sizeof(MDL) + sizeof(PFN_NUMBER) * AddressAndSizeToSpanPages(address, length));
    mdl->MdlFlags = 0;
    mdl->Process = nullptr;
    mdl->MappedSystemVa = nullptr;
    mdl->StartVa = reinterpret_cast<void*>(a & ~static_cast<uintptr_t>(kPageMask));
    mdl->ByteOffset = static_cast<ULONG>(a & kPageMask);
    mdl->ByteCount = length;
}

NTSTATUS ProbeAndLockPages(MDL* mdl, KPROCESSOR_MODE access_mode) {
    return MmProbeAndLockPages(mdl, access_mode, IoModifyAccess);
}

void UnlockPages(MDL* mdl) { MmUnlockPages(mdl); }

MDL* AllocatePagesForMdl(uint64_t lowest, uint64_t highest, uint64_t skip, SIZE_T total_bytes) {
    return MmAllocatePagesForMdl(MakePhysical(lowest), MakePhysical(highest), MakePhysical(skip), total_bytes);
}

void FreePagesAndMdl(MDL* mdl) {
    if (mdl == nullptr) return;
    MmFreePagesFromMdl(mdl);
    ExFreePoolWithTag(mdl, 0);
}

void BuildMdlForNonPagedPool(MDL* mdl) { MmBuildMdlForNonPagedPool(mdl); }

void* MapLockedPages(MDL* mdl, KPROCESSOR_MODE access_mode, MEMORY_CACHING_TYPE cache_type) {
    return MmMapLockedPagesSpecifyCache(mdl, access_mode, cache_type, nullptr, FALSE, HighPagePriority);
}

void UnmapLockedPages(void* address, MDL* mdl) { MmUnmapLockedPages(address, mdl); }

NTSTATUS UnmapLockedPagesInProcess(HANDLE process_id, void* address, MDL* mdl) {
    if (process_id == PsGetCurrentProcessId()) {
        MmUnmapLockedPages(address, mdl);
        return STATUS_SUCCESS;
    }
    PEPROCESS process = nullptr;
    const NTSTATUS status = PsLookupProcessByProcessId(process_id, &process);
    if (!NT_SUCCESS(status)) {
        g_unmap_in_process_failures.fetch_add(1);
        DbgPrint("UnmapLockedPagesInProcess: process %p not found (0x%08X), mapping %p left\n", process_id,
                 static_cast<unsigned>(status), address);
        return status;
    }
    KAPC_STATE apc;
    KeStackAttachProcess(process, &apc);
    MmUnmapLockedPages(address, mdl);
    KeUnstackDetachProcess(&apc);
    ObDereferenceObject(process);
    return STATUS_SUCCESS;
}

uint64_t UnmapLockedPagesInProcessFailures() { return g_unmap_in_process_failures.load(); }

void* MapIoSpace(uint64_t physical, SIZE_T length, MEMORY_CACHING_TYPE cache_type) {
    return MmMapIoSpace(MakePhysical(physical), length, cache_type);
}

void* MapIoSpaceWriteCombined(uint64_t physical, SIZE_T length) {
    void* p = MmMapIoSpace(MakePhysical(physical), length, MmWriteCombined);
    if (p == nullptr) p = MmMapIoSpace(MakePhysical(physical), length, MmNonCached);
    return p;
}

void UnmapIoSpace(void* address, SIZE_T length) {
    if (address != nullptr) MmUnmapIoSpace(address, length);
}

// ---------------------------------------------------------------------------
// Mapping kernel memory into the calling process.

void* MapBufferToUserSpace(void* buffer, ULONG size, UserMappingRecord* record) {
    if (record == nullptr) return nullptr;
    MDL* mdl = IoAllocateMdl(buffer, size, FALSE, FALSE, nullptr);
    record->Mdl = FieldOf(mdl);
    if (mdl == nullptr) {
        DbgPrint("MapBufferToUserSpace failed to allocate MDL!\n");
        return nullptr;
    }
    if (!NT_SUCCESS(MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess))) {
        IoFreeMdl(mdl);
        record->Mdl = 0;
        return nullptr;
    }
    void* user = MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, FALSE, HighPagePriority);
    if (user == nullptr) {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        record->Mdl = 0;
    }
    return user;
}

NTSTATUS MapBufferForUser(AdapterContext* ctx, UserMappingRecord* record) {
    if (record == nullptr || record->Size == 0) return ERROR_INVALID_PARAMETER;
    HwState* hw = HwOf(ctx);
    if (hw == nullptr) return ERROR_INVALID_PARAMETER;
    const ULONG rounded = RoundUpToPage(record->Size);
    if (rounded == 0) return ERROR_INVALID_PARAMETER;
    const uint32_t word0 = record->CallerWords[0];
    const uint32_t word1 = record->CallerWords[1];
    void* caller_buffer = reinterpret_cast<void*>(static_cast<uintptr_t>(record->KernelBuffer));

    auto* m = static_cast<KernelUserMapping*>(AllocateTaggedPool(NonPagedPool, sizeof(KernelUserMapping)));
    if (m == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    std::memset(m, 0, sizeof(*m));
    m->mapped_size = rounded;
    m->process_id = PsGetCurrentProcessId();
    if (caller_buffer == nullptr) {
        m->buffer = AllocateContiguous(ctx, rounded, 0, kBelow4GB, 0, MmCached);
        if (m->buffer == nullptr) {
            FreeTaggedPool(m);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        // The pages go to a user process: nothing of the kernel's may show.
        std::memset(m->buffer, 0, rounded);
        m->buffer_size = rounded;
    }
    {
        MappingList list(hw);
        if (caller_buffer != nullptr) {
            // A caller's kernel address is accepted only as a buffer that this
            // code allocated and still maps, large enough for the request.
            KernelUserMapping* owner = list.FindBuffer(caller_buffer);
            if (owner != nullptr && owner->buffer_size >= rounded) {
                m->buffer = owner->buffer;
                m->buffer_size = owner->buffer_size;
            }
        }
        if (m->buffer != nullptr) list.Push(m);
    }
    if (m->buffer == nullptr) {
        FreeTaggedPool(m);
        return ERROR_INVALID_PARAMETER;
    }

    record->KernelBuffer = FieldOf(m->buffer);
    record->Size = rounded;
    record->SavedWord0 = word0;
    record->SavedWord1 = word1;
    record->UserAddress = 0;
    void* user = MapBufferToUserSpace(m->buffer, rounded, record);
    if (user == nullptr) {
        if (UnlinkBufferMapping(hw, m)) FreeContiguous(ctx, m->buffer, m->buffer_size, MmCached);
        if (caller_buffer == nullptr) record->KernelBuffer = 0;
        record->Mdl = 0;
        FreeTaggedPool(m);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    {
        MappingList list(hw);
        m->mdl = MdlOf(record->Mdl);
        m->user_address = user;
    }
    record->UserAddress = FieldOf(user);
    return STATUS_SUCCESS;
}

NTSTATUS UnmapBufferForUser(AdapterContext* ctx, UserMappingRecord* record) {
    if (record == nullptr || record->SavedWord0 == 0) return ERROR_INVALID_PARAMETER;
    HwState* hw = HwOf(ctx);
    if (hw == nullptr) return ERROR_INVALID_PARAMETER;
    KernelUserMapping* m = nullptr;
    bool last = false;
    {
        MappingList list(hw);
        for (KernelUserMapping* p = hw->user_mappings; p != nullptr; p = p->next) {
            if (!p->share && p->mdl != nullptr && FieldOf(p->mdl) == record->Mdl &&
                FieldOf(p->user_address) == record->UserAddress && FieldOf(p->buffer) == record->KernelBuffer &&
                p->mapped_size == record->Size) {
                m = p;
                break;
            }
        }
        if (m == nullptr) return ERROR_INVALID_PARAMETER;
        list.Unlink(m);
        last = list.FindBuffer(m->buffer) == nullptr;
    }
    UnmapLockedPagesInProcess(m->process_id, m->user_address, m->mdl);
    MmUnlockPages(m->mdl);
    IoFreeMdl(m->mdl);
    if (last) FreeContiguous(ctx, m->buffer, m->buffer_size, MmCached);
    FreeTaggedPool(m);
    record->Mdl = 0;
    record->UserAddress = 0;
    return STATUS_SUCCESS;
}

void ReleaseUserMappings(AdapterContext* ctx) {
    HwState* hw = HwOf(ctx);
    if (hw == nullptr) return;
    for (;;) {
        KernelUserMapping* m = nullptr;
        bool last = false;
        {
            MappingList list(hw);
            m = hw->user_mappings;
            if (m == nullptr) break;
            list.Unlink(m);
            last = !m->share && list.FindBuffer(m->buffer) == nullptr;
        }
        if (m->share) {
            // The view lives in its process; one that has ended took it along.
            PEPROCESS process = nullptr;
            if (NT_SUCCESS(PsLookupProcessByProcessId(m->process_id, &process))) {
                KAPC_STATE apc;
                KeStackAttachProcess(process, &apc);
                ZwUnmapViewOfSection(NtCurrentProcess(), m->user_address);
                KeUnstackDetachProcess(&apc);
                ObDereferenceObject(process);
            }
            if (m->section_object != nullptr) ObDereferenceObject(m->section_object);
        } else if (m->mdl != nullptr) {
            UnmapLockedPagesInProcess(m->process_id, m->user_address, m->mdl);
            MmUnlockPages(m->mdl);
            IoFreeMdl(m->mdl);
        }
        if (last) FreeContiguous(ctx, m->buffer, m->buffer_size, MmCached);
        FreeTaggedPool(m);
    }
}

NTSTATUS MapShareMemory(AdapterContext* ctx, SIZE_T size, PHYSICAL_ADDRESS* physical,
                        PVOID* section_object, PVOID* address) {
    if (physical == nullptr || section_object == nullptr || address == nullptr) return STATUS_INVALID_PARAMETER;
    *section_object = nullptr;
    *address = nullptr;
    HwState* hw = HwOf(ctx);
    if (hw == nullptr) return STATUS_INVALID_PARAMETER;
    // Inside the frame-buffer aperture, without overflowing base + size.
    const uint64_t base = hw->frame_buffer_base;
    const uint64_t length = hw->frame_buffer_length;
    const auto start = static_cast<uint64_t>(physical->QuadPart);
    if (size == 0 || start < base || start - base > length || size > length - (start - base)) {
        return STATUS_INVALID_PARAMETER;
    }
    auto* m = static_cast<KernelUserMapping*>(AllocateTaggedPool(NonPagedPool, sizeof(KernelUserMapping)));
    if (m == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(m, 0, sizeof(*m));

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Device\\PhysicalMemory");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE section = nullptr;
    NTSTATUS status = ZwOpenSection(&section, SECTION_ALL_ACCESS, &attributes);
    if (!NT_SUCCESS(status)) {
        FreeTaggedPool(m);
        return status;
    }
    PVOID object = nullptr;
    status = ObReferenceObjectByHandle(section, SECTION_ALL_ACCESS, nullptr, KernelMode, &object, nullptr);
    if (NT_SUCCESS(status)) {
        *section_object = object;
        LARGE_INTEGER offset;
        offset.QuadPart = static_cast<LONGLONG>(start);
        SIZE_T view_size = size;
        status = ZwMapViewOfSection(section, NtCurrentProcess(), address, 0, size, &offset, &view_size, ViewUnmap, 0,
                                    PAGE_READWRITE | PAGE_NOCACHE);
        if (!NT_SUCCESS(status)) {
            DbgPrint("MapShareMemory: ZwMapViewOfSection failed.\n");
            ObDereferenceObject(object);
            *section_object = nullptr;
            *address = nullptr;
        } else {
            physical->QuadPart = offset.QuadPart;
            m->share = true;
            m->user_address = *address;
            m->section_object = object;
            m->process_id = PsGetCurrentProcessId();
            MappingList list(hw);
            list.Push(m);
            m = nullptr;
        }
    }
    ZwClose(section);
    if (m != nullptr) FreeTaggedPool(m);
    return status;
}

namespace {

// Takes the share mapping's record out of the list and releases it with its
// section reference; false when there is no such record.
bool ReleaseShareRecord(HwState* hw, PVOID address, PVOID section_object) {
    KernelUserMapping* m = nullptr;
    {
        MappingList list(hw);
        m = list.FindShare(address, section_object);
        if (m != nullptr) list.Unlink(m);
    }
    if (m == nullptr) return false;
    if (m->section_object != nullptr) ObDereferenceObject(m->section_object);
    FreeTaggedPool(m);
    return true;
}

}  // namespace

NTSTATUS UnmapShareMemory(AdapterContext* ctx, PVOID address, HANDLE process, PVOID section_object) {
    HwState* hw = HwOf(ctx);
    if (hw == nullptr || address == nullptr) return STATUS_INVALID_PARAMETER;
    // Only a view that MapShareMemory made, with its own section reference.
    bool known = false;
    {
        MappingList list(hw);
        known = list.FindShare(address, section_object) != nullptr;
    }
    if (!known) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = ZwUnmapViewOfSection(process, address);
    if (!NT_SUCCESS(status)) return status;
    ReleaseShareRecord(hw, address, section_object);
    return status;
}

bool ForgetShareMemory(AdapterContext* ctx, PVOID address, PVOID section_object) {
    HwState* hw = HwOf(ctx);
    if (hw == nullptr || address == nullptr) return false;
    return ReleaseShareRecord(hw, address, section_object);
}

// ---------------------------------------------------------------------------
// Registry, spin lock, power-state callback.

NTSTATUS WriteAbsoluteRegistryDword(PCWSTR key_path, PCWSTR value_name, const ULONG* value) {
    if (key_path == nullptr || value_name == nullptr || value == nullptr) return STATUS_INVALID_PARAMETER;
    return RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key_path, value_name, REG_DWORD,
                                 const_cast<ULONG*>(value), sizeof(ULONG));
}

void VIPAcquireSpinLock(ULONG wrong, ULONG unused, ULONG word1, ULONG word2) {
    const HANDLE me = PsGetCurrentThreadId();
    // Taking the lock twice on one thread would never return.
    if (wrong != 0 || g_vip_owner.load() == me) {
        DbgPrint("VIPAcquireSpinLock wrong !!! \n");
        DbgPrint("  0x%08X 0x%08X\n", word1, word2);
        return;
    }
    KIRQL old = PASSIVE_LEVEL;
    KeAcquireSpinLock(&g_vip_lock, &old);
    g_vip_saved_irql = old;
    g_vip_owner.store(me);
}

void VIPReleaseSpinLock(ULONG wrong, ULONG unused, ULONG word1, ULONG word2) {
    if (wrong != 0 || g_vip_owner.load() != PsGetCurrentThreadId()) {
        DbgPrint("VIPReleaseSpinLock wrong !!! \n");
        DbgPrint("  0x%08X 0x%08X\n", word1, word2);
        return;
    }
    const KIRQL old = g_vip_saved_irql;
    g_vip_owner.store(nullptr);
    KeReleaseSpinLock(&g_vip_lock, old);
}

void PowerStateCallback(PVOID context, PVOID argument1, PVOID argument2) {
    if (context == nullptr || reinterpret_cast<ULONG_PTR>(argument1) != PO_CB_AC_STATUS) return;
    auto* state = static_cast<PowerStateContext*>(context);
    state->on_battery = argument2 == nullptr ? 1 : 0;
    state->changed = 1;
}

NTSTATUS RegisterPowerStateCallback(PVOID* registration, PowerStateContext* context) {
    if (registration == nullptr || context == nullptr) return STATUS_INVALID_PARAMETER;
    *registration = nullptr;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Callback\\PowerState");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    PCALLBACK_OBJECT object = nullptr;
    const NTSTATUS status = ExCreateCallback(&object, &attributes, FALSE, FALSE);
    if (!NT_SUCCESS(status)) return status;
    *registration = ExRegisterCallback(object, PowerStateCallback, context);
    ObDereferenceObject(object);
    return *registration != nullptr ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void UnregisterPowerStateCallback(PVOID* registration) {
    if (registration == nullptr || *registration == nullptr) return;
    ExUnregisterCallback(*registration);
    *registration = nullptr;
}

// ---------------------------------------------------------------------------
// File operations.

NTSTATUS KernelFileCreateForAppend(HANDLE* handle, const char* path, BOOLEAN overwrite, BOOLEAN directory) {
    if (handle == nullptr || path == nullptr) return STATUS_INVALID_PARAMETER;
    *handle = nullptr;
    const ULONG options = FILE_SYNCHRONOUS_IO_NONALERT | (directory ? FILE_DIRECTORY_FILE : 0);
    NTSTATUS status = OpenFile(handle, path, GENERIC_WRITE | SYNCHRONIZE, FILE_SHARE_WRITE,
                               overwrite ? FILE_OVERWRITE_IF : FILE_OPEN_IF, options);
    if (!NT_SUCCESS(status)) return status;
    IO_STATUS_BLOCK io{};
    FILE_STANDARD_INFORMATION info{};
    status = ZwQueryInformationFile(*handle, &io, &info, sizeof(info), FileStandardInformation);
    if (NT_SUCCESS(status)) {
        FILE_POSITION_INFORMATION position{};
        position.CurrentByteOffset = info.EndOfFile;
        status = ZwSetInformationFile(*handle, &io, &position, sizeof(position), FilePositionInformation);
    }
    if (!NT_SUCCESS(status)) {
        ZwClose(*handle);
        *handle = nullptr;
    }
    return status;
}

NTSTATUS KernelFileClose(HANDLE handle) { return ZwClose(handle); }

NTSTATUS KernelFileOpenForReading(HANDLE* handle, const char* path) {
    if (handle == nullptr || path == nullptr) return STATUS_INVALID_PARAMETER;
    *handle = nullptr;
    return OpenFile(handle, path, GENERIC_READ | SYNCHRONIZE, FILE_SHARE_READ, FILE_OPEN,
                    FILE_SYNCHRONOUS_IO_NONALERT);
}

NTSTATUS KernelFileRead(HANDLE handle, void* buffer, ULONG length, ULONG* bytes) {
    if (bytes != nullptr) *bytes = 0;
    if (handle == nullptr || buffer == nullptr || length == 0) return STATUS_INVALID_PARAMETER;
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = ZwReadFile(handle, nullptr, nullptr, nullptr, &io, buffer, length, nullptr, nullptr);
    if (NT_SUCCESS(status) && bytes != nullptr) *bytes = static_cast<ULONG>(io.Information);
    return status;
}

NTSTATUS KernelFileWrite(HANDLE handle, const void* buffer, ULONG length, ULONG* bytes) {
    if (bytes != nullptr) *bytes = 0;
    if (handle == nullptr || buffer == nullptr || length == 0) return STATUS_INVALID_PARAMETER;
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = ZwWriteFile(handle, nullptr, nullptr, nullptr, &io, buffer, length, nullptr, nullptr);
    if (NT_SUCCESS(status) && bytes != nullptr) *bytes = static_cast<ULONG>(io.Information);
    return status;
}

void FillKernelFileOps(KernelFileOps* table) {
    if (table == nullptr) return;
    table->create_for_append = KernelFileCreateForAppend;
    table->close = KernelFileClose;
    table->open_for_reading = KernelFileOpenForReading;
    table->read = KernelFileRead;
    table->write = KernelFileWrite;
}
