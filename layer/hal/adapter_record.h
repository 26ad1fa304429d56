// The adapter record: the layer's adapter-wide record, one per adapter in a
// process, shared by every layer context of the adapter. It holds the adapter
// operation row in use, one hardware-information record (`HwInfo`) per
// graphics processor (with the driver options of both units inside the first
// one), the fence table and a few adapter-wide counters.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/core/hw_identity.h"
#include "layer/core/layer_context.h"
#include "layer/core/layer_status.h"
#include "layer/hal/chip_generation.h"
#include "platform/base/types.h"

struct AdapterHal;
struct DriverOptions;

// ---- HwInfo blocks ----

// Memory-range record (16 bytes), ending in its size.
struct HwMemRange {
    ULONG words[3];
    ULONG size;
};
static_assert(sizeof(HwMemRange) == 16);

constexpr ULONG kHwMemRangeDefaultSize = 0x4000000;  // 64 MB

// Adapter information (472 bytes); its first 78 bytes come from the private
// adapter information.
struct HwAdapterInfo {
    USHORT vendor_id;       // +0
    USHORT device_id;       // +2
    USHORT id_word4;        // +4 PCI command word
    USHORT id_word6;        // +6 PCI status word
    USHORT revision_word;   // +8 low byte: revision id
    USHORT class_word;      // +10
    USHORT word12;          // +12
    USHORT word14;          // +14
    ULONG bars[5];          // +16
    UCHAR reserved36[8];
    USHORT subsystem_vendor_id;  // +44
    USHORT subsystem_id;         // +46
    ULONG cleared48[4];          // +48
    ULONG words64[3];            // +64
    UCHAR byte76;                // +76 bus number (low byte)
    UCHAR byte77;                // +77 slot number (low byte)
    UCHAR reserved78[146];
    HwMemRange ranges[2];        // +224, +240
    UCHAR reserved256[216];
};
static_assert(sizeof(HwAdapterInfo) == 472);
static_assert(offsetof(HwAdapterInfo, bars) == 16);
static_assert(offsetof(HwAdapterInfo, subsystem_vendor_id) == 44);
static_assert(offsetof(HwAdapterInfo, cleared48) == 48);
static_assert(offsetof(HwAdapterInfo, words64) == 64);
static_assert(offsetof(HwAdapterInfo, byte76) == 76);
static_assert(offsetof(HwAdapterInfo, ranges) == 224);

// Entry of the first processor's block list.
struct HwListEntry {
    void* block;
    ULONG_PTR key;
    HwListEntry* next;
    HwListEntry* previous;
};

constexpr size_t kHwCapabilityBytes = 352;
constexpr size_t kHwFormatBlockBytes = 56;
// Words of a format block: the unit's display mode.
constexpr ULONG kHwModeWidth = 0, kHwModeHeight = 1, kHwModePitch = 2, kHwModeBitsPerPixel = 3;
constexpr size_t kHwStateBlockBytes = 160;
constexpr size_t kHwParameterBlockBytes = 64;
constexpr size_t kHwTableBlockBytes = 128;
constexpr size_t kDriverOptionsBytes = 1312;  // 328 words per unit

// Hardware information of one graphics processor (4856 bytes). The block
// offsets are the same in 64-bit and 32-bit builds.
struct HwInfo {
    HwIdentity identity;                               // 0
    HwAdapterInfo adapter_info;                        // 56
    ULONG three_words[3];                              // 528
    ULONG reserved540;
    UCHAR capability[kHwCapabilityBytes];              // 544
    UCHAR format[2][kHwFormatBlockBytes];              // 896, 952
    UCHAR state[2][kHwStateBlockBytes];                // 1008, 1168
    UCHAR parameter[2][kHwParameterBlockBytes];        // 1328, 1392
    ULONG two_words[2];                                // 1456, 1460
    union {
        HwListEntry* list_head;                        // 1464
        uint64_t list_head_slot;
    };
    ULONG list_count;                                  // 1472
    UCHAR list_area[36];                               // 1476
    ULONG kind9_flag;                                  // 1512
    UCHAR reserved1516[524];
    UCHAR table[kHwTableBlockBytes];                   // 2040
    ULONG derived[2];                                  // 2168, 2172
    ULONG word12;                                      // 2176
    ULONG word18;                                      // 2180
    ULONG word17[2];                                   // 2184, 2188 (per unit)
    ULONG word19;                                      // 2192
    UCHAR reserved2196[36];
    alignas(8) UCHAR options[2][kDriverOptionsBytes];  // 2232, 3544
};
static_assert(sizeof(HwInfo) == 4856);
static_assert(offsetof(HwInfo, adapter_info) == 56);
static_assert(offsetof(HwInfo, three_words) == 528);
static_assert(offsetof(HwInfo, capability) == 544);
static_assert(offsetof(HwInfo, format) == 896);
static_assert(offsetof(HwInfo, state) == 1008);
static_assert(offsetof(HwInfo, parameter) == 1328);
static_assert(offsetof(HwInfo, two_words) == 1456);
static_assert(offsetof(HwInfo, list_head_slot) == 1464);
static_assert(offsetof(HwInfo, list_count) == 1472);
static_assert(offsetof(HwInfo, list_area) == 1476);
static_assert(offsetof(HwInfo, kind9_flag) == 1512);
static_assert(offsetof(HwInfo, table) == 2040);
static_assert(offsetof(HwInfo, derived) == 2168);
static_assert(offsetof(HwInfo, word12) == 2176);
static_assert(offsetof(HwInfo, word18) == 2180);
static_assert(offsetof(HwInfo, word17) == 2184);
static_assert(offsetof(HwInfo, word19) == 2192);
static_assert(offsetof(HwInfo, options) == 2232);

// The driver options block of a unit (0 or 1) inside a HwInfo.
inline DriverOptions* HwInfoOptions(HwInfo* info, ULONG unit) {
    return reinterpret_cast<DriverOptions*>(info->options[unit & 1]);
}

// ---- fence table ----

constexpr ULONG kFenceTableEntries = 1024;
constexpr ULONG kSyncObjectMarker = 0xEEEEEEEE;

// A 56-byte fence entry (sync object): word 0 the marker, word 3 its index,
// word 10 the done flag.
struct FenceEntry {
    ULONG words[14];
};
static_assert(sizeof(FenceEntry) == 56);

// ---- the adapter record ----

constexpr size_t kAdapterStateBytes = 124;

struct AdapterRecord {
    uint64_t lead[2];
    const AdapterHal* hal;          // the adapter operation row in use
    HwInfo* hw_info;                // processor_count records
    UCHAR adapter_state[kAdapterStateBytes];
    FenceEntry* fence_table;        // kFenceTableEntries entries, or null
    uint64_t* shared_pair;          // two 64-bit values, or null
    ULONG counter_a;
    ULONG* counter_a_ptr;           // the counter A word in use
    ULONG counter_b;
    ULONG* counter_b_ptr;           // the counter B word in use
    void* adapter_sync;             // the adapter's own sync object (AdapterHal slot 13)
    ULONG context_count;            // contexts of the counted kinds
    ULONG processor_count;
    // What the adapter operation row keeps per adapter (feature block,
    // fence-slot record, range registers); owned by the row.
    struct HalAdapterState* hal_state;
    // Binding of 3D contexts: the parameter a 3D context made current is
    // bound with, and a word that makes the next validation re-emit the
    // whole state (cleared by the validation).
    void* binding_parameter;
    ULONG forced_reemit;
    // The draw stamp: a 24-bit count of draws shared by the adapter's 3D
    // contexts, never 0 (after 0xFFFFFF comes 1).
    ULONG draw_stamp;
    // What differs by chip, decided once at creation (ChipFeaturesOf).
    ChipFeatures features;
    // The shader capability word: bits 0-3 the vertex-shader hardware level
    // (2: vertex shaders run on the chip), bits 4-7 the pixel hardware
    // revision, bits 16-19 the alternative 3D-row slot 36 (1).
    ULONG shader_caps;
};

constexpr ULONG kShaderCapsPixelRevision1 = 0x10;
constexpr ULONG kShaderCapsHwVertexLevel = 0x2;

// ---- hardware-information requests ----

// Request of CtxGetHwInfo / CtxSetHwInfo: a type code, a sub-index and the
// caller's buffer with its size in bytes.
struct HwInfoRequest {
    ULONG type;
    ULONG sub_index;
    void* buffer;
    ULONG buffer_size;
};

enum HwInfoType : ULONG {
    kHwInfoIdentity = 0,
    kHwInfoMemRanges = 1,
    kHwInfoAdapterInfo = 2,
    kHwInfoThreeWords = 3,
    kHwInfoCapability = 4,
    kHwInfoProcessorCount = 5,
    kHwInfoFormat = 6,
    kHwInfoState = 7,
    kHwInfoTwoWords = 8,
    kHwInfoParameter = 9,
    kHwInfoTable = 11,
    kHwInfoWord12 = 12,
    kHwInfoWhole = 13,
    kHwInfoKind9Flag = 14,
    kHwInfoFormatAndState = 16,
    kHwInfoWord17 = 17,
    kHwInfoWord18 = 18,
    kHwInfoWord19 = 19,
    kHwInfoOptions = 20,
    kHwInfoListArea = 21,
    kHwInfoFenceTable = 23,
    kHwInfoSharedFirst = 24,
    kHwInfoSharedSecond = 25,
};

// Creates the adapter record, or takes the owner context's. Sets *out as soon
// as the record exists. 0; kLayerBadRequest without a context or out pointer
// or for a unit above 1; kLayerNoSpace when a block cannot be allocated;
// kLayerNoAdapterRecord when the row's initialisation fails (nothing left
// allocated, *out cleared in each case).
LayerStatus CtxCreateAdapterRecord(LayerContext* ctx, AdapterRecord** out);
// Frees the record when `ctx` is the last context of the owner chain that
// holds it; clears *field either way. 0.
LayerStatus CtxDestroyAdapterRecord(LayerContext* ctx, AdapterRecord** field);
// Clears the adapter state area, resets both memory-range sizes and sets up
// the capabilities again (AdapterHal slot 2). 0.
LayerStatus CtxResetAdapterRecord(LayerContext* ctx);
// Copies the private adapter information into an adapter-information block. 0.
LayerStatus CtxReadAdapterInfo(LayerContext* ctx, HwAdapterInfo* info);
// Clears a 124-byte adapter state area.
void CtxClearAdapterState(void* area);
// Removes from the first processor's list every entry with `key` or key 0. 0.
LayerStatus CtxRemoveListEntries(LayerContext* ctx, ULONG_PTR key);
// Copies a block of the first HwInfo to / from the request's buffer. 0, or 1
// when the context has no adapter record or the buffer is missing or too small.
LayerStatus CtxGetHwInfo(LayerContext* ctx, HwInfoRequest* request);
LayerStatus CtxSetHwInfo(LayerContext* ctx, HwInfoRequest* request);

// Counters shared between adapter records.
LayerStatus CtxSetCounterPointer(LayerContext* ctx, ULONG* counter);
ULONG* CtxGetCounterPointer(LayerContext* ctx);
ULONG CtxIsCounterBZero(LayerContext* ctx);
ULONG* CtxGetContextCountAddress(LayerContext* ctx);

// The first HwInfo of the context's adapter record, or null.
HwInfo* CtxFirstHwInfo(LayerContext* ctx);
// The identity in the first HwInfo of the context's adapter record, or null:
// what the options and the option readers are given.
const HwIdentity* CtxFirstIdentity(LayerContext* ctx);

// Points the context's options at its unit's block in the adapter record,
// reads it and applies the creation-flag rule: 0, or kLayerNoAdapterRecord
// without an adapter record.
LayerStatus OptReload(LayerContext* ctx);
