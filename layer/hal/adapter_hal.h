// The adapter operation rows (AdapterHal): 22 adapter-wide operations that
// the adapter record points to and the hardware-operation entry points call:
// adapter initialisation and release, capability set-up, sync objects
// (fences), range registers and queries. The table holds eight rows: 0-2
// empty, 3-5 the direct rows of chip generations 3-5, 6 the dispatch row, 7
// the WDDM row that every context of this system uses.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/hal/caps_descriptors.h"
#include "layer/memory/sysmem_pool.h"
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;
struct AdapterRecord;
struct HwInfo;
struct AdapterHal;

constexpr ULONG kAdapterHalRows = 8;
constexpr ULONG kAdapterHalSlots = 22;
constexpr ULONG kAdapterHalWddmRow = 7;
constexpr ULONG kAdapterHalDispatchRow = 6;

constexpr ULONG kSyncMarker = 0xEEEEEEEE;
constexpr ULONG kSyncObjects = 1024;
constexpr ULONG kRangeHeldMarker = 0xAAAAAAAA;
constexpr ULONG kRangeRegisters = 16;
constexpr ULONG kHalNotifyWaitCode = 7;  // slot 5 code while waiting for a fence

// A sync object: one 56-byte record of the adapter's sync-object table.
struct SyncObject {
    ULONG marker;       // kSyncMarker for a record of the table
    ULONG spare1;
    ULONG spare2;
    ULONG index;        // position in the table and fence-word index
    ULONG fence_value;  // value of the last signal (incremented before each)
    ULONG spare5;
    ULONG observed;     // fence word as last read by a poll
    ULONG spare7;
    ULONG signalled;    // copy of the fence value at the last signal
    ULONG spare9;
    ULONG done;         // 1 when the last poll found the fence reached
    ULONG ref_count;
    uint64_t owner;
};
static_assert(sizeof(SyncObject) == 56);
static_assert(offsetof(SyncObject, index) == 12 && offsetof(SyncObject, done) == 40);
static_assert(offsetof(SyncObject, owner) == 48);

// The fence-slot record (kind-10 block, 4128 bytes): where the fence words
// are, and one word per index (in-use flags, poll counters of sync packets).
struct FenceSlotRecord {
    uint64_t cpu;      // CPU address of the fence words (0 until mapped)
    uint64_t gpu;      // GPU address (32-bit value in the WDDM row)
    uint64_t cpu_hi;   // direct rows: both addresses + 2048
    uint64_t gpu_hi;
    ULONG per_index[kSyncObjects];
};
static_assert(sizeof(FenceSlotRecord) == 4128);

// Query record of slot 8.
struct HalQueryRecord {
    ULONG code;
    ULONG answer;
};

// Range request of slots 10-12; a held register's descriptor is a copy.
struct HalRangeRequest {
    ULONG offset;
    ULONG pitch;
    ULONG width;
    ULONG height;
    ULONG format;     // 0-4: 4, 8, 16, 32, 8 bytes per element
    ULONG tiled;
    ULONG keep;
    ULONG reserved28;
    uint64_t address; // resulting address
    ULONG reg_index;  // register index
    ULONG marker;     // kRangeHeldMarker while the register is held
    ULONG reserved48[4];
};
static_assert(sizeof(HalRangeRequest) == 64);

// Object record of slot 18: the done word sits at +16.
struct HalObjectRecord {
    ULONG flags;      // +0 (generation 3: bit 1 asks for the bandwidth test)
    ULONG kind;       // +4
    ULONG index;      // +8
    ULONG reserved12;
    ULONG done;       // +16
    ULONG width;
    ULONG height;
    ULONG bytes_per_pixel;
};
static_assert(offsetof(HalObjectRecord, done) == 16);

// What slot 9 is told by the system-memory block pool.
enum HalMemoryEvent : ULONG {
    kHalMemoryReserved = kSysMemReserved,  // a block was reserved
    kHalMemoryReleased = kSysMemReleased,  // a reserved block was released
};

// One member per operation. A row fills what it does not provide with the
// no-op of the member's signature (`kSlotNoOp`), or, for the three
// sync-packet slots, with routines that answer kLayerBadArgument (not
// provided by this chip); no slot is ever null, so callers call without a test.
struct AdapterHal {
    LayerStatus (*InitAdapter)(LayerContext* ctx, AdapterRecord* record);
    void (*ReleaseAdapter)(LayerContext* ctx, AdapterRecord* record);
    ULONG (*SetupCaps)(LayerContext* ctx);
    void (*KickOwner)(LayerContext* ctx, AdapterRecord* record, ULONG_PTR a, ULONG_PTR b);
    void (*SetupEngineWord)(LayerContext* ctx, const AdapterHal* row, ULONG_PTR a, ULONG_PTR b);
    void (*Notify)(LayerContext* ctx, ULONG code, const AdapterHal* row);
    void (*PrepareEngine)(LayerContext* ctx, const AdapterHal* row, ULONG_PTR a, ULONG_PTR b);
    void (*Reserved)(LayerContext* ctx, const AdapterHal* row, ULONG_PTR a, ULONG_PTR b);
    void (*Query)(LayerContext* ctx, HalQueryRecord* query, const AdapterHal* row);
    LayerStatus (*QueryMemory)(LayerContext* ctx, ULONG event, const AdapterHal* row);
    // 0; kLayerNoSpace without a free register; kLayerBadRequest without a
    // request (reacquire: an index out of range or a register not held);
    // kLayerNoAdapterRecord without the row's state.
    LayerStatus (*AcquireRange)(LayerContext* ctx, HalRangeRequest* req, const AdapterHal* row);
    LayerStatus (*ReacquireRange)(LayerContext* ctx, HalRangeRequest* req, const AdapterHal* row, ULONG_PTR fourth);
    void (*ReleaseRange)(LayerContext* ctx, HalRangeRequest* req, const AdapterHal* row);
    // 0; kLayerNoSpace without a free index; kLayerBadRequest without an out
    // pointer; kLayerNoAdapterRecord without the row's state or a runtime
    // device; kLayerOutOfMemory when the kernel gives no fence slot.
    LayerStatus (*CreateSyncObject)(LayerContext* ctx, SyncObject** out, const AdapterHal* row);
    void (*DestroySyncObject)(LayerContext* ctx, SyncObject* obj, const AdapterHal* row);
    void (*SignalSyncObject)(LayerContext* ctx, SyncObject* obj, const AdapterHal* row);
    void (*PollSyncObject)(LayerContext* ctx, SyncObject* obj);
    void (*WaitIdle)(LayerContext* ctx, void* request, const AdapterHal* row);
    void (*CheckObject)(LayerContext* ctx, HalObjectRecord* obj, const AdapterHal* row);
    LayerStatus (*EmitSyncPacket)(LayerContext* ctx, SyncObject* obj, ULONG mode, const AdapterHal* row);
    LayerStatus (*PollSyncPacket)(LayerContext* ctx, SyncObject* obj, ULONG flag, const AdapterHal* row);
    LayerStatus (*ResetSyncPacket)(LayerContext* ctx, SyncObject* obj, const AdapterHal* row, ULONG_PTR fourth);
};
static_assert(sizeof(AdapterHal) == kAdapterHalSlots * sizeof(void*));

// Slot positions of the row.
enum AdapterHalSlot : ULONG {
    kHalSlotInitAdapter = 0,
    kHalSlotReleaseAdapter = 1,
    kHalSlotSetupCaps = 2,
    kHalSlotKickOwner = 3,
    kHalSlotSetupEngineWord = 4,
    kHalSlotNotify = 5,
    kHalSlotPrepareEngine = 6,
    kHalSlotReserved = 7,
    kHalSlotQuery = 8,
    kHalSlotQueryMemory = 9,
    kHalSlotAcquireRange = 10,
    kHalSlotReacquireRange = 11,
    kHalSlotReleaseRange = 12,
    kHalSlotCreateSyncObject = 13,
    kHalSlotDestroySyncObject = 14,
    kHalSlotSignalSyncObject = 15,
    kHalSlotPollSyncObject = 16,
    kHalSlotWaitIdle = 17,
    kHalSlotCheckObject = 18,
    kHalSlotEmitSyncPacket = 19,
    kHalSlotPollSyncPacket = 20,
    kHalSlotResetSyncPacket = 21,
};
#define NIVRA_HAL_SLOT(member) \
    static_assert(offsetof(AdapterHal, member) == kHalSlot##member * sizeof(void*), #member)
NIVRA_HAL_SLOT(InitAdapter);
NIVRA_HAL_SLOT(ReleaseAdapter);
NIVRA_HAL_SLOT(SetupCaps);
NIVRA_HAL_SLOT(KickOwner);
NIVRA_HAL_SLOT(SetupEngineWord);
NIVRA_HAL_SLOT(Notify);
NIVRA_HAL_SLOT(PrepareEngine);
NIVRA_HAL_SLOT(Reserved);
NIVRA_HAL_SLOT(Query);
NIVRA_HAL_SLOT(QueryMemory);
NIVRA_HAL_SLOT(AcquireRange);
NIVRA_HAL_SLOT(ReacquireRange);
NIVRA_HAL_SLOT(ReleaseRange);
NIVRA_HAL_SLOT(CreateSyncObject);
NIVRA_HAL_SLOT(DestroySyncObject);
NIVRA_HAL_SLOT(SignalSyncObject);
NIVRA_HAL_SLOT(PollSyncObject);
NIVRA_HAL_SLOT(WaitIdle);
NIVRA_HAL_SLOT(CheckObject);
NIVRA_HAL_SLOT(EmitSyncPacket);
NIVRA_HAL_SLOT(PollSyncPacket);
NIVRA_HAL_SLOT(ResetSyncPacket);
#undef NIVRA_HAL_SLOT

// The three sync-packet operations a chip adds to its row at initialisation.
struct HalSyncPacketOps {
    decltype(AdapterHal::EmitSyncPacket) emit;
    decltype(AdapterHal::PollSyncPacket) poll;
    decltype(AdapterHal::ResetSyncPacket) reset;
};
// The routines of a row without sync packets: each answers kLayerBadArgument.
LayerStatus HalEmitSyncPacketAbsent(LayerContext* ctx, SyncObject* obj, ULONG mode, const AdapterHal* row);
LayerStatus HalPollSyncPacketAbsent(LayerContext* ctx, SyncObject* obj, ULONG flag, const AdapterHal* row);
LayerStatus HalResetSyncPacketAbsent(LayerContext* ctx, SyncObject* obj, const AdapterHal* row, ULONG_PTR fourth);
// Stores `ops` into the three sync-packet slots of `row`.
void HalSetSyncPackets(AdapterHal* row, const HalSyncPacketOps& ops);

// The eight rows. Rows are constant: what an initialisation adds to its
// row (the sync-packet slots) goes into the adapter's own copy of the row,
// so one adapter's chip never changes the row another adapter uses.
const AdapterHal* AdapterHalRow(ULONG index);
// The row a new adapter record takes: the WDDM row for host mode 1, else
// the row of the generation (generation 0 with chip kind 2 counts as 2).
const AdapterHal* AdapterHalSelect(ULONG host_mode, ULONG generation, ULONG kind);

// ---- the dispatch row's implementation rows and host hooks ----

// An implementation row of the dispatch row: the AdapterHal operations (its
// sync-packet slots absent) and two further operations, empty in every row
// and reached only while the adapter holds an implementation row.
struct HalImplRow {
    AdapterHal hal;
    void (*ReservedFirst)(LayerContext* ctx);
    void (*ReservedSecond)(LayerContext* ctx);
};
constexpr ULONG kHalImplRowSlots = 24;
static_assert(sizeof(HalImplRow) == kHalImplRowSlots * sizeof(void*));
static_assert(offsetof(HalImplRow, ReservedFirst) == 22 * sizeof(void*));
static_assert(offsetof(HalImplRow, ReservedSecond) == 23 * sizeof(void*));
// The implementation row of a generation: rows 3-5 filled, rows 0-2 and 6
// (and 7) empty; null beyond.
const HalImplRow* HalImplRowFor(ULONG generation);
// The two further operations through the dispatch row (nothing while the
// adapter holds no implementation row).
void HalDispatchReservedFirst(LayerContext* ctx);
void HalDispatchReservedSecond(LayerContext* ctx);

// The process-wide host hooks of the dispatch row: its sync objects come
// from the host (the hook fills a record, the row keeps a copy in the
// sync-object table at the record's index), and the generation-4 wait for
// the engine is the host's.
struct HalDispatchHooks {
    // Fills `record` (its index 0-1023 among them): 0, or the host's failure.
    LayerStatus (*CreateSyncObject)(LayerContext* ctx, SyncObject* record);
    void (*DestroySyncObject)(LayerContext* ctx, const SyncObject* record);
    void (*WaitIdle)(LayerContext* ctx, void* request);
};
// Installs the hooks (null: none; create then hands out nothing, destroy and
// the wait do nothing).
void HalSetDispatchHooks(const HalDispatchHooks* hooks);

// ---- shadow surfaces behind an interface ----

// What the direct rows need of the surface manager where the frame buffer
// is not reached through range registers (a C-model platform, or direct
// frame-buffer access): a shadow surface for a range request's region.
struct HalSurfaceOps {
    // Places the shadow surface of the request's region: its address, or 0
    // when none could be placed.
    uint64_t (*PlaceShadow)(LayerContext* ctx, const HalRangeRequest* request);
    // Copies the shadow back into the region and releases it.
    void (*ReleaseShadow)(LayerContext* ctx, const HalRangeRequest* request, uint64_t shadow);
};
// Installs the surface manager's operations (null: none; no shadow can then
// be placed). Done once by the surface subsystem or a test.
void HalInstallSurfaceOps(const HalSurfaceOps* ops);

// ---- command words behind an interface ----

// Reservation of command space: the operation stores the write pointer, or
// leaves it null when there is no space.
struct HalCmdSpaceRequest {
    ULONG words;          // size in 32-bit words
    ULONG engine_class;   // request code
    ULONG** write_ptr;
    ULONG available;      // written back: words that fit before a flush
    ULONG flags;          // kCmdSpaceSharedTail, or 0
};

// What the rows need of the command-buffer manager: reserve, commit the
// number of words written, flush.
struct HalCmdStreamOps {
    LayerStatus (*Acquire)(LayerContext* ctx, HalCmdSpaceRequest* request);  // 0, or kLayerNoSpace
    void (*Commit)(LayerContext* ctx, ULONG words);
    void (*Flush)(LayerContext* ctx);
    // The ring kick: hands what was written to the engine when the stream
    // is the chip's command ring in hardware mode; else nothing.
    void (*KickRing)(LayerContext* ctx);
};
// Installs the command stream the rows write to (null: none, every
// reservation fails and flushes do nothing). Done once by the host or a test.
void HalInstallCmdStream(const HalCmdStreamOps* ops);
// The installed stream, or one that has no space and does nothing.
const HalCmdStreamOps* HalGetCmdStream();
bool HalCmdStreamInstalled();

// ---- what a row keeps per adapter ----

constexpr ULONG kHalFeatureBytes = 2424;
// The command ring of the direct rows starts on a 4096-byte boundary.
constexpr ULONG kRingAlignment = 4096;
constexpr ULONG kHalFeatureBytesSmall = 2416;  // direct rows of generations 3 and 5

// Hardware words of the rows, kept in the capability block of HwInfo.
struct HwHalWords {
    ULONG revision;
    ULONG memory_type;
    ULONG aperture_size;
    ULONG engine;
    ULONG command_ring;
    ULONG adapter_word112;  // from the private adapter information
    ULONG adapter_word116;
    ULONG mip_levels;
    uint64_t memory_base;
    ULONG memory_size;
    ULONG range_count;      // range registers present
    ULONG vertex_queue;     // vertex-queue word
    ULONG flag_word;        // generation-3 slot 6 sets bit 1
    ULONG config_word;      // generation-3 slot 4
    ULONG overlay[2];       // overlay words (slot 18)
    ULONG rate[2];          // rate words (generation-3 bandwidth test)
    ULONG extra[2];         // further words of the bandwidth test
    ULONG memory_clock;
    ULONG memory_config[2];
    ULONG ring_size;
    ULONG pending;          // pending-command word
    uint64_t mapped[2];     // addresses of the mapped aperture window
    uint64_t range_base;
    uint64_t register_window;  // CPU address of the chip's register window (direct rows), or 0
};
static_assert(sizeof(HwHalWords) <= 352);

HwHalWords* HwHal(HwInfo* info);

struct HalAdapterState {
    AdapterHal row;              // this adapter's copy of its row
    const AdapterHal* base_row;  // the table row it was copied from
    void* feature_block;         // kind-7 block or null
    ULONG feature_bytes;
    FenceSlotRecord* fence_slots;  // kind-10 block or null
    CapsTables caps4;            // this adapter's generation-4 tables
    ULONG range_in_use[kRangeRegisters];
    HalRangeRequest range_desc[kRangeRegisters];
    ULONG range_refs[kRangeRegisters];
    uint64_t range_words[kRangeRegisters];
    const struct HalImplRow* impl_row;  // dispatch row: the implementation row held
    SyncObject single_sync;      // generation 3: the one sync object
    void* ring;                  // command ring (direct rows), on a kRingAlignment boundary
    void* ring_block;            // the block that holds it
    SysMemBlock fence_memory;    // the fence memory of the direct rows and the sync packets
};

// Feature word, chip configuration value and count of a feature block.
ULONG* HalFeatureWord(HalAdapterState* state);
ULONG* HalFeatureConfig(HalAdapterState* state);
ULONG* HalFeatureCount(HalAdapterState* state);

// The row state of the context's adapter, or null.
HalAdapterState* CtxHalState(LayerContext* ctx);

// Limits record of a context (28 words), or null.
constexpr ULONG kLimitsWords = 28;
constexpr ULONG kLimitsFlagA = 25;
constexpr ULONG kLimitsFlagB = 26;
ULONG* CtxLimits(LayerContext* ctx);

// Smallest n with 2^n >= value (0 for 0 and 1).
ULONG HalCeilLog2(ULONG value);

// ---- the WDDM row's operations (also used by the generation-4 rows) ----

LayerStatus HalInitAdapter(LayerContext* ctx, AdapterRecord* record);
void HalReleaseAdapter(LayerContext* ctx, AdapterRecord* record);
ULONG HalSetupCaps(LayerContext* ctx);
LayerStatus HalCreateSyncObject(LayerContext* ctx, SyncObject** out, const AdapterHal* row);
void HalDestroySyncObject(LayerContext* ctx, SyncObject* obj, const AdapterHal* row);
void HalSignalSyncObject(LayerContext* ctx, SyncObject* obj, const AdapterHal* row);
void HalPollSyncObject(LayerContext* ctx, SyncObject* obj);
LayerStatus HalEmitSyncPacket(LayerContext* ctx, SyncObject* obj, ULONG mode, const AdapterHal* row);
LayerStatus HalPollSyncPacket(LayerContext* ctx, SyncObject* obj, ULONG flag, const AdapterHal* row);
LayerStatus HalResetSyncPacket(LayerContext* ctx, SyncObject* obj, const AdapterHal* row, ULONG_PTR fourth);

// Pending polls after which a sync packet's poll stops counting.
constexpr ULONG kSyncPacketPollLimit = 256;
