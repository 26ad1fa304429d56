// Internal state of the kernel stand-in, shared by its source files. One
// mutex guards it; driver routines (callbacks, notify routines, DPCs) are
// always called with the mutex released.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/ntos/ntos.h"

struct NtosUserMapping {
    MDL* mdl;
    void* base;
    size_t size;
};

namespace ntos {
struct PagefileSection;
}

struct NtosView {
    void* base;
    size_t size;
    bool mmio;  // made through plat::MmioMap (else simulated RAM)
    ntos::PagefileSection* section = nullptr;  // a view of a pagefile-backed section
    ULONG protection = 0;
};

struct NtosProcess {
    ULONG pid = 0;
    ULONG parent = 0;
    bool privileged = false;
    bool exited = false;
    long refs = 0;  // references held by the driver
    std::vector<NtosUserMapping> mappings;
    std::vector<NtosView> views;
};

struct NtosCallbackObject {
    std::u16string name;  // lower case
    long refs = 0;
};

struct NtosObjectType {
    const char* name;
};

namespace ntos {

struct CallbackRegistration {
    NtosCallbackObject* object;
    PCALLBACK_FUNCTION function;
    PVOID context;
};

struct FileObject {
    int fd = -1;
    bool directory = false;
    uint64_t position = 0;
    ACCESS_MASK access = 0;
};

enum class HandleKind { Section, File, Process, Key };  // Key: object is the normalised path

struct Handle {
    HandleKind kind;
    void* object;  // FileObject* (owned), interned key path, NtosProcess*, PagefileSection*, or null
};

// A pagefile-backed section; held by its handles and views.
struct PagefileSection {
    void* memory;
    size_t size;        // bytes, whole pages
    ULONG protection;
    long holders = 0;   // handles and views
};

struct IoMapping {
    size_t size;
    bool mmio;
};

struct ContiguousBlock {
    size_t size;
    MEMORY_CACHING_TYPE cache;
    void* token;  // one-byte tracker block: counts the block as kind "contiguous"
};

// A user-guard range added by the stand-in, shared by the mappings that
// start at the same address.
struct GuardRange {
    std::vector<size_t> sizes;  // one per live mapping
    size_t registered = 0;      // size currently registered
    bool preexisting = false;   // the range was valid before: never touched
};

// A host range registered as RAM while an MDL over it is locked.
struct RamRegistration {
    void* base;
    size_t size;
    long refs;
};

struct State {
    std::mutex mu;

    // Handles and objects.
    std::map<uintptr_t, Handle> handles;
    uintptr_t next_handle = 0x104;
    long section_refs = 0;
    std::vector<std::unique_ptr<NtosProcess>> processes;
    NtosProcess* current = nullptr;
    std::vector<std::unique_ptr<NtosCallbackObject>> callback_objects;
    std::vector<std::unique_ptr<CallbackRegistration>> registrations;
    std::vector<PLOAD_IMAGE_NOTIFY_ROUTINE> image_routines;
    std::vector<PCREATE_PROCESS_NOTIFY_ROUTINE> process_routines;

    // Memory.
    std::map<uintptr_t, size_t> pool;  // live pool blocks registered as RAM
    std::map<uintptr_t, ContiguousBlock> contiguous;
    std::multimap<uintptr_t, IoMapping> io_mappings;
    std::map<MDL*, uintptr_t> locked;  // MDL -> base of its RAM registration (0: none)
    std::vector<RamRegistration> ram_registrations;
    std::map<MDL*, void*> kernel_mapped;
    std::map<MDL*, void*> page_runs;  // page lists allocated as one run: its host block
    std::map<uintptr_t, GuardRange> guard_ranges;
    std::vector<std::unique_ptr<PagefileSection>> pagefile_sections;
    bool scatter_pages = false;
    size_t limit_pages = 0;

    // Time, timers and DPCs.
    LONGLONG system_time = 0;
    ULONGLONG interrupt_time = 0;
    std::vector<KTIMER*> timers;
    std::deque<KDPC*> dpcs;

    // Accounting.
    size_t locks_held = 0;
    uint64_t bad_unmaps = 0;
    uint64_t bad_frees = 0;
    uint64_t irql_violations = 0;
    uint64_t misuse = 0;
};

State& S();

// Records misuse (a stop on a real system) and counts it; mutex held or not.
void RecordMisuse(uint64_t* counter, const char* what);

// Helpers that expect the mutex held.
NtosProcess* CurrentProcessLocked();
NtosProcess* FindProcessLocked(ULONG pid);
HANDLE NewHandleLocked(HandleKind kind, void* object);
void GuardAddLocked(void* base, size_t size);
void GuardRemoveLocked(void* base, size_t size);
// Drops a process's mappings and views; returns how many there were.
size_t DropProcessMappingsLocked(NtosProcess* process);
// Removes timers and DPCs that live inside [p, p + size), recording misuse.
void ForgetDispatcherObjectsInLocked(const void* p, size_t size);
void ResetClockLocked();
void ResetFilesLocked();
void CloseFileObject(FileObject* file);  // closes and deletes it
// Releases what a handle owns (an open file, a hold on a pagefile section).
void ReleaseHandleObject(const Handle& handle);
// Drops one hold on a pagefile section; the last one frees it.
void ReleasePagefileSectionLocked(PagefileSection* section);

// Interrupt level of the calling thread.
KIRQL& ThreadIrql();
void ResetThreadState();

// Narrow copy (UTF-8) of a counted wide string.
std::string Narrow(const WCHAR* s, size_t chars);
std::string Narrow(const UNICODE_STRING* s);
std::u16string Lower(std::u16string s);

}  // namespace ntos
