// Host request codes and records. A host request is a device-I/O-control
// style code of device type 0x23 with an input and an output buffer,
// answered inside the user-mode host; none reaches the kernel-mode driver.
// Records have natural alignment: where they hold pointers their size
// differs between 64-bit and 32-bit builds.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;

constexpr ULONG HostRequestCode(ULONG function) { return (0x23u << 16) | (function << 2); }

constexpr ULONG kHostReqMapRange = 0x230460;          // function 0x118
constexpr ULONG kHostReqUnmapRange = 0x230464;        // 0x119
constexpr ULONG kHostReqShareView = 0x230474;         // 0x11D
constexpr ULONG kHostReqReleaseView = 0x230478;       // 0x11E
constexpr ULONG kHostReqReadOption = 0x23201C;        // 0x807
constexpr ULONG kHostReqWriteOption = 0x232020;       // 0x808
constexpr ULONG kHostReqQueryValue = 0x232078;        // 0x81E
constexpr ULONG kHostReqAdapterBlock = 0x232094;      // 0x825
constexpr ULONG kHostReqCreateShared = 0x232098;      // 0x826
constexpr ULONG kHostReqReferenceShared = 0x23209C;   // 0x827
constexpr ULONG kHostReqReleaseShared = 0x2320A0;     // 0x828
constexpr ULONG kHostReqThreadKey = 0x2320B8;         // 0x82E
constexpr ULONG kHostReqCommandState = 0x2320C0;      // 0x830
constexpr ULONG kHostReqNull72 = 0x2325C0;            // 0x970
constexpr ULONG kHostReqNull64 = 0x2325C4;            // 0x971
constexpr ULONG kHostReqAllocPages = 0x232620;        // 0x988
constexpr ULONG kHostReqFreePages = 0x232624;         // 0x989
constexpr ULONG kHostReqLegacyPath = 0x232628;        // 0x98A
constexpr ULONG kHostReqDecodePath = 0x23262C;        // 0x98B
constexpr ULONG kHostReqPool995 = 0x232654;           // 0x995
constexpr ULONG kHostReqPool996 = 0x232658;           // 0x996
static_assert(HostRequestCode(0x118) == kHostReqMapRange);
static_assert(HostRequestCode(0x996) == kHostReqPool996);

// Host request results.
constexpr ULONG kHostReqServed = 0;
constexpr ULONG kHostReqNotServed = 1;
constexpr ULONG kHostReqSharedError = 87;  // OpenGL host's shared-record errors

// 0x230460 input (24 bytes) and output (32 bytes).
struct HostMapRangeIn {
    uint64_t requested_address;  // +0, 0 for any
    ULONG physical_base;         // +8
    ULONG reserved12;
    uint64_t reserved16;
};
struct HostMapRangeOut {
    uint64_t reserved0;
    uint64_t mapped_address;     // +8
    uint64_t reserved16;
    uint64_t second_address;     // +24
};
static_assert(sizeof(HostMapRangeIn) == 24 && offsetof(HostMapRangeIn, physical_base) == 8);
static_assert(sizeof(HostMapRangeOut) == 32 && offsetof(HostMapRangeOut, second_address) == 24);

// 0x230464 input (24 bytes).
struct HostUnmapRangeIn {
    uint64_t second_word;  // +0
    uint64_t reserved8;
    uint64_t first_word;   // +16
};
static_assert(sizeof(HostUnmapRangeIn) == 24);

// 0x230474 / 0x230478 input: the share-video-memory request (24 bytes), and
// the caller's record of HostTranslateAddress (the same layout).
struct HostShareViewIn {
    uint64_t process;      // +0 process handle
    ULONG view_offset;     // +8
    ULONG view_size;       // +12
    uint64_t address;      // +16 requested address (sent as 0) / address to release
};
static_assert(sizeof(HostShareViewIn) == 24 && offsetof(HostShareViewIn, address) == 16);
// 0x230474 output (16 bytes).
struct HostShareViewOut {
    ULONG shared_offset;   // +0
    ULONG shared_size;     // +4
    uint64_t address;      // +8
};
static_assert(sizeof(HostShareViewOut) == 16 && offsetof(HostShareViewOut, address) == 8);

// 0x232020 input: 32 bytes (16 in 32-bit builds).
struct HostWriteOptionIn {
    ULONG flags;           // bit 0 = write
    const WCHAR* name;
    const void* data;
    ULONG size;
};
constexpr ULONG kHostWriteOptionFlagWrite = 1;
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(HostWriteOptionIn) == 32);
#else
static_assert(sizeof(HostWriteOptionIn) == 16);
#endif

// 0x23209C input (12 bytes); its output is the block pointer.
struct HostReferenceSharedIn {
    ULONG index;
    ULONG size;
    ULONG value;
};
static_assert(sizeof(HostReferenceSharedIn) == 12);
// 0x2320A0 input: +0 index, +4 block pointer (index 14 only; unaligned in
// 64-bit builds, so it is read byte-wise).
constexpr ULONG kReleaseSharedBlockOffset = 4;
constexpr ULONG kSharedRecordFreshBlockIndex = 14;

// The OpenGL host's shared record (20 bytes): +0 reference count, +4 block
// size, +8 value, +12 block pointer (a 64-bit pointer runs into the reserved
// word at +16).
struct HostSharedRecord {
    ULONG ref_count;
    ULONG size;
    ULONG value;
    UCHAR block_bytes[8];
};
static_assert(sizeof(HostSharedRecord) == 20);
void* HostSharedRecordBlock(const HostSharedRecord* record);
void HostSharedRecordSetBlock(HostSharedRecord* record, void* block);

// 0x232620 / 0x232624 record: 64 bytes (40 in 32-bit builds); page count at
// +16 (+8), block address at +32 and +40 (+24 and +28).
struct HostPageBlockRequest {
    void* reserved0;
    void* reserved1;
    ULONG page_count;
    ULONG reserved_word;
    uint64_t reserved_qword;
    void* block;
    void* block_copy;
    void* reserved2;
    void* reserved3;
};
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(HostPageBlockRequest) == 64);
static_assert(offsetof(HostPageBlockRequest, page_count) == 16);
static_assert(offsetof(HostPageBlockRequest, block) == 32 && offsetof(HostPageBlockRequest, block_copy) == 40);
#else
static_assert(sizeof(HostPageBlockRequest) == 40);
static_assert(offsetof(HostPageBlockRequest, page_count) == 8);
static_assert(offsetof(HostPageBlockRequest, block) == 24 && offsetof(HostPageBlockRequest, block_copy) == 28);
#endif

constexpr ULONG kHostNull72Bytes = 72;
constexpr ULONG kHostNull64Bytes = 64;
constexpr ULONG kHostCommandStateBytes = 80;
constexpr ULONG kHostAdapterBlockBytes = 120;

// The answer-less handlers of 0x2325C0 / 0x2325C4: 0, record unchanged.
ULONG HostNullRequest72(void* record);
ULONG HostNullRequest64(void* record);

// The request dispatchers of the two hosts.
ULONG D3dHostServiceRequest(ULONG_PTR host, ULONG code, const void* in, ULONG in_size, void* out,
                            ULONG out_size, ULONG* bytes_returned);
ULONG GlHostServiceRequest(ULONG_PTR host, ULONG code, const void* in, ULONG in_size, void* out,
                           ULONG out_size, ULONG* bytes_returned);

// ---- layer-side senders (each reads the host handle from the context) ----

// Shares a view: sends 0x230474 with {process, offset, size, 0}; the answered
// address goes to record->address. 0, or 7 when the host refuses.
LayerStatus HostTranslateAddress(LayerContext* ctx, HostShareViewIn* record);
// Releases a view: {+0 process, +8 address, +16 view size}. 0 or 7.
struct HostReleaseRecord {
    uint64_t process;
    uint64_t address;
    ULONG view_size;
    ULONG reserved20;
};
LayerStatus HostReleaseAddress(LayerContext* ctx, const HostReleaseRecord* record);

// List record of CtxShareRanges: capacity in bytes, count and size (out),
// then the 24-byte entries (first word the view offset, +16 the address).
struct HostShareEntry {
    ULONG view_offset;
    ULONG reserved4[3];
    uint64_t address;
};
static_assert(sizeof(HostShareEntry) == 24);
struct HostShareList {
    ULONG capacity_bytes;  // +0
    ULONG count;           // +4
    ULONG size;            // +8
    ULONG reserved12;
    HostShareEntry entries[1];  // +16, capacity_bytes / 24 entries
};
static_assert(offsetof(HostShareList, entries) == 16);
LayerStatus CtxShareRanges(LayerContext* ctx, HostShareList* list);

// Range record of CtxMapRange (56 bytes).
struct HostRangeRecord {
    ULONG physical_base;   // +0
    ULONG reserved4[7];
    uint64_t requested;    // +32
    uint64_t mapped;       // +40
    uint64_t second;       // +48
};
static_assert(sizeof(HostRangeRecord) == 56 && offsetof(HostRangeRecord, mapped) == 40);
LayerStatus CtxMapRange(LayerContext* ctx, HostRangeRecord* record);
// Sends 0x230464 with the two words of the caller's range. 0 or 7.
LayerStatus CtxUnmapRange(LayerContext* ctx, const uint64_t range[2]);

// Aperture record: +16 base, +24 size.
struct HostApertureRecord {
    uint64_t reserved0[2];
    uint64_t base;
    uint64_t size;
};
LayerStatus CtxQueryHostAperture(LayerContext* ctx, HostApertureRecord* record);
ULONG CtxQueryHostValue(LayerContext* ctx);
uint64_t CtxGetThreadKey(LayerContext* ctx);

// The five 64-bit values of the host submission record that go to +24..+56
// of the 80-byte command-state record.
struct HostSubmissionValues {
    uint64_t values[5];
};
// Sends 0x2320C0 with the 80-byte record filled from `submission` (null: left
// as the caller gave it); the host's status.
ULONG CtxSendCommandState(LayerContext* ctx, void* record80, const HostSubmissionValues* submission);
