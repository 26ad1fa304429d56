// State of the graphics aperture kept in the hardware state (HwState): the
// records of the three per-chip variants (A: the non-Molvar families and B:
// the Brenix HP part, both with the chip's own page table; C: the other
// Molvar-family parts, with a table in system memory for the chipset), the
// kernel block table and the request record of the aperture requests.
// Separate from memory/aperture.h so that hw_state.h can hold it without the
// aperture's routines.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"
#include "platform/ntos/ntos.h"


constexpr uint32_t kAperturePage = 4096;
constexpr uint32_t kApertureEntryUnused = 0x80000000u;    // A/B page entry: unused
constexpr uint32_t kApertureEntryPageMask = 0x3FFFFFFFu;  // A/B page entry: page number
constexpr uint32_t kApertureCompanionPageMask = 0xFFFFFu;
constexpr uint32_t kApertureControlBits = 24;             // variant A's page-table control bits
constexpr uint32_t kApertureRegPageTable = 0x8540;        // variant A: table address | control bits
constexpr uint32_t kApertureRegPageTableOff = 36;         // variant A: written when no page is in use
constexpr uint32_t kApertureMarker = 0x12345678u;         // a request record the A/B mapping filled
constexpr uint32_t kApertureKernelOnly = 0xDEADBEEFu;     // +0 of a kernel-only mapping
constexpr uint32_t kApertureDefaultTableSize = 0x10000;   // 16384 pages: a 64 MB aperture

// Mapping record of variants A and B (pool tag "DKmg"). The process that
// holds the user mapping is kept here: a release trusts the driver's own
// record, never the process id the caller's request names.
struct ApertureMapping {
    uint32_t first_index;
    uint32_t page_count;
    void* kernel_mapping;
    void* user_mapping;
    uint64_t aperture_offset;  // first_index * 4096
    MDL* mdl;
    ApertureMapping* next;
    ApertureMapping* prev;
    HANDLE process;            // holder of user_mapping
};

// The aperture record shared by all variants.
struct ApertureRecord {
    uint32_t* use_map;             // one word per page: 0 free, 1 in use (A, B)
    uint32_t* shadow;              // one word per page, 0x80000000 after initialisation
    uint64_t words[3];
    volatile uint32_t* page_table; // CPU mapping of the chip's page table (A, B)
    uint32_t free_pages;
    uint32_t page_count;
    uint32_t pages_in_use;
    ApertureMapping* mappings;     // newest first
};

// Variant C: one committed run of a reservation and the pages behind it.
struct ApertureCommitC {
    uint32_t first_index;  // table index
    uint32_t pages;
    MDL* mdl;
    ApertureCommitC* next;
};

// Reservation record of variant C (pool tag "AgpR").
struct ApertureReservationC {
    uint64_t aperture_address;  // of the first page
    uint32_t page_count;
    uint32_t type;              // 0, 2 or 3
    uint32_t* first_entry;
    uint32_t committed;         // committed pages
    ApertureCommitC* commits;
};

// Mapping record of variant C (pool tag "DKmg").
struct ApertureMappingC {
    ApertureReservationC* reservation;
    uint32_t page_count;
    void* kernel_address;  // io-space mapping of the aperture range
    void* user_address;
    MDL* user_mdl;
    ApertureMappingC* next;
    ApertureMappingC* prev;
    HANDLE process;        // holder of user_address
};

// Variant C's table for the chipset.
struct ApertureTableC {
    uint32_t* table;
    uint32_t table_bytes;
    uint64_t table_physical;
    uint64_t aperture_base;
    uint64_t aperture_size;  // bytes
    uint8_t first_commit_done;
    uint8_t allow_type3;
};

// Entry of variant C: state in the low nibble.
constexpr uint32_t kApertureCFree = 0;
constexpr uint32_t kApertureCReserved0 = 8;
constexpr uint32_t kApertureCReserved2 = 4;
constexpr uint32_t kApertureCReserved3 = 2;
constexpr uint32_t kApertureCCommitted = 1;
constexpr uint32_t kApertureCCommitted3 = 3;

// Kernel block table entry (32 bytes).
struct KernelBlockEntry {
    uint32_t references;
    uint32_t size;
    uint32_t pool_kind;  // 0 non-paged, 1 paged
    uint32_t reserved;
    uint64_t block;
    uint64_t reserved2;
};
static_assert(sizeof(KernelBlockEntry) == 32);

struct KernelBlockTable {
    uint32_t count;
    KernelBlockEntry* entries;
};

// The request record of the private control interface's aperture requests
// (0x2325C0 / 0x2325C4) as slots 53 and 54 read and write it.
struct ApertureRequest {
    uint64_t word0;             // +0  A/B: process id (kApertureKernelOnly: kernel only); C: reservation
    uint64_t word8;             // +8  A/B: kApertureMarker; C: reservation
    uint32_t page_count;        // +16
    uint32_t reserved20;
    uint64_t aperture_address;  // +24 A/B: offset in bytes; C: aperture address
    uint64_t mapped;            // +32 kernel or user mapping
    uint64_t user_mapped;       // +40
    uint32_t cache_type;        // +48 A/B: cache type of the mapping
    uint32_t reserved52;
    uint64_t descriptor;        // +56 A/B: the pages' memory descriptor
    uint8_t map_to_process;     // +64 (72-byte form)
    uint8_t reserved65[7];
};
static_assert(sizeof(ApertureRequest) == 72);
static_assert(offsetof(ApertureRequest, page_count) == 16);
static_assert(offsetof(ApertureRequest, aperture_address) == 24);
static_assert(offsetof(ApertureRequest, mapped) == 32);
static_assert(offsetof(ApertureRequest, user_mapped) == 40);
static_assert(offsetof(ApertureRequest, cache_type) == 48);
static_assert(offsetof(ApertureRequest, descriptor) == 56);
static_assert(offsetof(ApertureRequest, map_to_process) == 64);
