// The direct rows of the adapter operation table (rows 3, 4 and 5, chip
// generations 3 to 5) and the dispatch row (row 6). They are selected only
// for contexts that are not created in WDDM mode; both host drivers of this
// system use the WDDM row.
#include <atomic>
#include <cstring>
#include <initializer_list>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_hal_internal.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/chip_generation.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/host_requests.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "nivra/chip_ids.h"

namespace {

// Runs an adapter outside WDDM mode: it sets up per-adapter state, limits, a command ring and
// capabilities, hands out range registers and sync objects, and polls them. An init operation
// attaches the state first, capability set-up then adds the ring and the descriptor, and release
// frees the ring before the state that points to it. The dispatch operations run the init of a
// chosen implementation row, put their own pointers into the adapter's row copy and forward most
// later calls to the row held in the state. Surface operations and host hooks are process-wide
// atomic pointers.
constexpr ULONG kTypedRing = 8;

// The implementation rows of the dispatch row.
constexpr ULONG kImplRingGen4 = 8u << 20;     // ring size of generations 4 and 5
constexpr ULONG kImplRingMinGen3 = 4u << 20;  // least ring size of generation 3
constexpr ULONG kImplFirstRange = 4;          // registers 0-3 are never handed out
constexpr ULONG kImplTiledPitchMin = 33;      // a tiled request below this pitch gets no register
constexpr LayerStatus kImplReacquireAnswer = 2;

// Generation-3 ring stop: the engine status and read-position registers
// (byte offsets in the register window) and the words that stop the engine.
constexpr ULONG kGen3RegRingPosition = 1036;  // byte offset of the engine's read position in the ring
constexpr ULONG kGen3RegEngineStatus = 1052;
constexpr ULONG kGen3EngineRunning = 0x80000000;
constexpr ULONG kGen3RingStop0 = 0xF210F110;
constexpr ULONG kGen3RingStop1 = 0x00010000;
constexpr ULONG kGen3RingStopPad0 = 0xCCCCCCC5;
constexpr ULONG kGen3RingStopPad1 = 0xDDD00000;
constexpr ULONG kGen3RingStopPairs = 63;
// Two stop words and 63 pairs of padding make 128 words, or 512 bytes, written at the read
// position.
constexpr ULONG kGen3RingStopWords = 2 + 2 * kGen3RingStopPairs;
// A kind is tested as a bit mask: 8 & 0xB is nonzero, so kind 8 takes the low indexes, while kind
// 4 matches only the high mask. Where both masks match, the allocators test the low one first.
constexpr ULONG kKindsLow = 0xB;   // context kinds that take the low fence indexes
constexpr ULONG kKindsHigh = 0x4;  // context kinds that take the high ones

HwInfo* Info(LayerContext* ctx) {
    return ctx && ctx->adapter_record && ctx->adapter_record->hw_info ? &ctx->adapter_record->hw_info[0] : nullptr;
}
ChipG3Label Label(LayerContext* ctx) {
    return ctx && ctx->adapter_record ? ctx->adapter_record->features.g3_label : kChipG3None;
}

// Checks the index as well as the marker, so callers that pass this test can index the 1024-entry
// per-index array without a check of their own.
bool Marked(const SyncObject* obj) { return obj && obj->marker == kSyncMarker && obj->index < kSyncObjects; }

SyncObject* Table(LayerContext* ctx) {
    return ctx && ctx->adapter_record ? reinterpret_cast<SyncObject*>(ctx->adapter_record->fence_table) : nullptr;
}

// Null until the fence memory is mapped, because the CPU address is 0 before that. The word is
// volatile since its value can change without this code writing it.
volatile ULONG* FenceWord(HalAdapterState* state, ULONG index) {
    if (!state || !state->fence_slots || state->fence_slots->cpu == 0 || index >= kSyncObjects) return nullptr;
    return reinterpret_cast<volatile ULONG*>(static_cast<uintptr_t>(state->fence_slots->cpu)) + index;
}

void Flush(LayerContext* ctx) {
    const HalCmdStreamOps* ops = HalGetCmdStream();
    if (ops && ops->Flush) ops->Flush(ctx);
}

void FreeTyped(LayerContext* ctx, ULONG kind, void** block) {
    if (!*block) return;
    TypedBlockFree req = {kind, block};
    CtxFreeTypedBlock(ctx, &req);
    *block = nullptr;
}

// The command ring in system memory, on a kRingAlignment boundary.
bool AllocRing(LayerContext* ctx, HalAdapterState* state, ULONG bytes) {
    // The 4095 extra bytes leave room to move the start up to a boundary: a 0x10000-byte ring asks
    // for 0x10FFF bytes.
    TypedBlockRequest req = {kTypedRing, bytes + kRingAlignment - 1, kTagLayer, nullptr, &state->ring_block};
    if (CtxAllocTypedBlock(ctx, &req) != kLayerOk || !state->ring_block) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(state->ring_block);
    // Rounds up to the next 4096-byte boundary: a block at 0x1234 gives a ring at 0x2000. The ring
    // may thus start inside the block, so the block's own address is kept apart for freeing.
    state->ring = reinterpret_cast<void*>((at + kRingAlignment - 1) & ~uintptr_t{kRingAlignment - 1});
    // This word tells the owner kick and the generation-3 ring stop that a ring exists; both do
    // nothing while it is 0.
    if (HwInfo* info = Info(ctx)) HwHal(info)->command_ring = 1;
    return true;
}

void FreeRing(LayerContext* ctx, HalAdapterState* state) {
    FreeTyped(ctx, kTypedRing, &state->ring_block);
    // The ring points into the block just freed, and capability set-up allocates a new ring only
    // when this pointer is null.
    state->ring = nullptr;
}

// ---- slot 0 and 1 ----

LayerStatus InitGen3(LayerContext* ctx, AdapterRecord* record) {
    HalAdapterState* state = nullptr;
    if (HalAttachState(ctx, record, &state) != kLayerOk) return kLayerOutOfMemory;
    if (!HalAllocFeatureBlock(ctx, state, kHalFeatureBytesSmall)) {
        // A failed init takes down the state it attached, so the record is not left with a
        // half-built one.
        HalFreeState(ctx, record);
        return kLayerOutOfMemory;
    }
    // There is no sync-object table in this generation; the one object lives in the state and
    // needs its marker before the create, signal and poll routines accept it.
    state->single_sync.marker = kSyncMarker;
    if (ULONG* lim = CtxLimits(ctx)) {
        const DriverOptions* o = ctx->options;
        // Clearing comes before the assignments below because word 17 is in this list and is then
        // set to 1.
        for (ULONG w : {5u, 6u, 7u, 8u, 9u, 10u, 14u, 15u, 16u, 17u, 18u, 19u}) lim[w] = 0;
        lim[0] = 2;
        lim[1] = 2;
        lim[2] = 0;
        lim[3] = o && o->NivraDW_ForceSWTLPath ? 4 : 1;
        lim[4] = 1;
        lim[17] = 1;
        lim[20] = 128;
        lim[21] = 2048;
        lim[23] = 0;
        ULONG& a = lim[kLimitsFlagA];
        ULONG& b = lim[kLimitsFlagB];
        // Bit 6 is cleared and bit 0 set; the other bits keep what was there before.
        a = (a & ~0x40u) | 1;
        // Each case clears some flag bits and then sets its own, keeping the rest: for G3A an old
        // value of 0x270 becomes 0x90F. An unlabelled chip keeps its word unchanged.
        switch (Label(ctx)) {
        case kChipG3A: b = (b & ~0x270u) | 0x90F; break;
        case kChipG3B: b = (b & ~0x200u) | 0x97F; break;
        case kChipG3D: b = (b & ~0x377u) | 0x808; break;
        default: break;
        }
        // Bit 6 is set here for G3B, whose 0x97F contains it, or for an unlabelled chip that had
        // it already; the G3A and G3D masks clear it.
        if (b & 0x40) std::memset(state->range_words, 0, sizeof(state->range_words));
    }
    return kLayerOk;
}

// The ring stop of generation 3: while the engine runs the ring (bit 31 of
// the engine status register), the words at its read position make it stop.
// A read position from the chip outside the ring is not written through.
void StopRingGen3(LayerContext* ctx, HalAdapterState* state) {
    HwInfo* info = Info(ctx);
    if (!info || !state->ring) return;
    const HwHalWords* hw = HwHal(info);
    if (!hw->command_ring || !hw->register_window) return;
    // The constants are byte offsets while the window is read as 32-bit words, hence the divisions
    // by 4 below. Volatile makes each access a real read of the chip.
    const volatile ULONG* regs = reinterpret_cast<const volatile ULONG*>(static_cast<uintptr_t>(hw->register_window));
    if (!(regs[kGen3RegEngineStatus / 4] & kGen3EngineRunning)) return;
    const ULONG position = regs[kGen3RegRingPosition / 4];
    // The whole 512-byte sequence must fit: in a 65536-byte ring the highest accepted position is
    // 65024. The sum is taken in 64 bits, so a huge position cannot wrap round and pass.
    if (position % 4 != 0 || uint64_t{position} + kGen3RingStopWords * 4 > hw->ring_size) return;
    ULONG* p = static_cast<ULONG*>(state->ring) + position / 4;
    *p++ = kGen3RingStop0;
    *p++ = kGen3RingStop1;
    for (ULONG i = 0; i < kGen3RingStopPairs; ++i) {
        *p++ = kGen3RingStopPad0;
        *p++ = kGen3RingStopPad1;
    }
}

void ReleaseGen3(LayerContext* ctx, AdapterRecord* record) {
    if (!record || !record->hal_state) return;
    HalAdapterState* state = record->hal_state;
    state->single_sync.ref_count = 0;
    // The stop words are written into the ring, so this must come before the ring is freed;
    // otherwise a running engine would go on reading memory that has been given back.
    StopRingGen3(ctx, state);
    FreeRing(ctx, state);
    HalFreeState(ctx, record);
}

// Generation-4 sync packets: mode 1 writes the WDDM packet; mode 0 waits
// for the engine and reports the object done at once.
LayerStatus EmitPacketGen4(LayerContext* ctx, SyncObject* obj, ULONG mode, const AdapterHal* row) {
    if (mode == 1) return HalEmitSyncPacket(ctx, obj, 1, row);
    if (mode != 0 || !Marked(obj)) return kLayerOk;
    HalAdapterState* state = CtxHalState(ctx);
    // Buffered commands are flushed before the wait, so that the wait comes after them in order.
    Flush(ctx);
    if (state) state->row.WaitIdle(ctx, nullptr, &state->row);
    obj->observed = 0;
    obj->done = 1;
    // Starts the poll counter at 1, so the next poll answers not done and the one after it done.
    if (state && state->fence_slots) state->fence_slots->per_index[obj->index] = 1;
    return kLayerOk;
}

LayerStatus PollPacketGen4(LayerContext* ctx, SyncObject* obj, ULONG flag, const AdapterHal*) {
    if (flag != 0 || !Marked(obj)) return kLayerOk;
    HalAdapterState* state = CtxHalState(ctx);
    if (!state || !state->fence_slots) return kLayerOk;
    // This word is the poll counter here and also the in-use flag that CreateSyncGen4 tests. From
    // 1, a poll raises it to 2 and answers not done; the next finds 2, answers done and puts it
    // back to 1. Starting from 0 takes one poll more.
    ULONG& n = state->fence_slots->per_index[obj->index];
    if (n < 2) {
        ++n;
        obj->done = 0;
        return kLayerOk;
    }
    obj->done = 1;
    // Back to 1 and not 0: for an index from 512 up, a 0 would mark the slot free while its object
    // is still held.
    n = 1;
    return kLayerOk;
}

// Generation 4 has no reset of its own: its reset slot stays absent.
const HalSyncPacketOps kGen4Packets = {EmitPacketGen4, PollPacketGen4, HalResetSyncPacketAbsent};

LayerStatus InitGen4(LayerContext* ctx, AdapterRecord* record) {
    HalAdapterState* state = nullptr;
    if (HalAttachState(ctx, record, &state) != kLayerOk) return kLayerOutOfMemory;
    if (!HalInitFeatureWords(ctx, record, state, true, kGen4Packets)) {
        HalFreeState(ctx, record);
        return kLayerOutOfMemory;
    }
    // The sync table and the fence slots are both needed, since CreateSyncGen4 refuses to work
    // without either. HalFreeState cleans up whichever of them had been made.
    if (!HalAllocSyncTable(ctx, record) || !HalAllocFenceSlots(ctx, state)) {
        HalFreeState(ctx, record);
        return kLayerOutOfMemory;
    }
    return kLayerOk;
}

LayerStatus InitGen5(LayerContext* ctx, AdapterRecord* record) {
    HalAdapterState* state = nullptr;
    if (HalAttachState(ctx, record, &state) != kLayerOk) return kLayerOutOfMemory;
    if (!HalAllocFeatureBlock(ctx, state, kHalFeatureBytesSmall) || !HalAllocFenceSlots(ctx, state) ||
        !HalAllocSyncTable(ctx, record)) {
        HalFreeState(ctx, record);
        return kLayerOutOfMemory;
    }
    if (ULONG* lim = CtxLimits(ctx)) {
        const ULONG fixed[][2] = {{0, 8}, {1, 16}, {2, 0}, {3, 1}, {4, 4}, {9, 128}, {10, 46}, {14, 10},
                                  {15, 16}, {16, 0}, {18, 0x30000}, {20, 128}, {21, 2048}, {23, 0}};
        // Pairs of limit-word index and value; limit words that are not listed keep their
        // contents.
        for (const auto& f : fixed) lim[f[0]] = f[1];
        lim[kLimitsFlagA] |= 0x41;
    }
    return kLayerOk;
}

void ReleaseDirect(LayerContext* ctx, AdapterRecord* record) {
    if (!record || !record->hal_state) return;
    HalAdapterState* state = record->hal_state;
    // The ring's block pointer is stored in the state, so the ring has to go first.
    FreeRing(ctx, state);
    HalFreeState(ctx, record);
}

// ---- slot 2 ----

// The capability descriptor by the generation's filler and the mip-level count.
ULONG FillCaps(LayerContext* ctx, ULONG generation) {
    // Callers must have checked that the adapter has hardware information, because its words are
    // written below without a test.
    CapsDescriptor* desc = CtxCapsDescriptor(ctx);
    if (generation == 3) CapsFillGen3(ctx, desc);
    else if (generation == 4) CapsFillGen4(ctx, desc);
    else CapsFillGen5(ctx, desc);
    const ULONG* lim = CtxLimits(ctx);
    HwHalWords* hw = HwHal(Info(ctx));
    // Counts the levels from the largest size down to 1: a limit of 2048 gives 11 + 1 = 12 levels.
    // Without a limits record 2048 is assumed.
    hw->mip_levels = HalCeilLog2(lim ? lim[21] : 2048) + 1;
    return hw->mip_levels;
}

ULONG SetupCapsDirect(LayerContext* ctx, ULONG generation) {
    HwInfo* info = Info(ctx);
    HalAdapterState* state = CtxHalState(ctx);
    if (!info || !state) return 0;
    std::memset(ctx->adapter_record->adapter_state, 0, sizeof(ctx->adapter_record->adapter_state));
    HwHalWords* hw = HwHal(info);
    info->adapter_info.ranges[1].words[2] = 0;
    info->adapter_info.ranges[1].size = 0;

    HostApertureRecord aperture = {};
    CtxQueryHostAperture(ctx, &aperture);
    HostRangeRecord window = {};
    // Keeps the low 32 bits of the base and rounds them down to a 512 KiB boundary: 0xFD0A1234
    // becomes 0xFD080000.
    window.physical_base = static_cast<ULONG>(aperture.base) & 0xFFF80000;
    // A failed mapping does not stop the set-up; the mapped words and the register window keep
    // their earlier values. With the window at 0, the generation-3 ring stop does nothing.
    if (CtxMapRange(ctx, &window) == kLayerOk) {
        hw->mapped[0] = window.mapped;
        hw->mapped[1] = window.second;
        // The host's second address is the chip's register window.
        hw->register_window = window.second;
    }
    hw->memory_base = aperture.base;
    hw->memory_size = static_cast<ULONG>(aperture.size);
    hw->range_count = kRangeRegisters;
    hw->memory_type = 2;
    hw->engine = 1;

    const DriverOptions* o = ctx->options;
    // Set-up may run again on the same state, so an existing ring is kept. The size is stored only
    // after a successful allocation, which keeps it matched to a real ring: 128 KiB with the
    // option set, else 64 KiB.
    if (!state->ring) {
        const ULONG ring = o && o->TalvexHWNull ? 0x20000 : 0x10000;
        if (AllocRing(ctx, state, ring)) hw->ring_size = ring;
    }
    // Generation 3 is left out because its init allocates no fence slots. The test of the CPU
    // address keeps a second set-up from allocating the memory again.
    if (generation != 3 && state->fence_slots && !state->fence_memory.cpu) HalAllocFenceMemory(ctx, state);
    return FillCaps(ctx, generation);
}
ULONG SetupCapsGen3(LayerContext* ctx) { return SetupCapsDirect(ctx, 3); }
ULONG SetupCapsGen4(LayerContext* ctx) { return SetupCapsDirect(ctx, 4); }
ULONG SetupCapsGen5(LayerContext* ctx) { return SetupCapsDirect(ctx, 5); }

// ---- slots 3-9 ----

// The ring kick belongs to the per-generation command-buffer operations;
// generation 4 then clears the pending word.
// On the owner context with a command ring: the ring kick of the
// command stream (which acts in hardware mode only).
bool KickOwner(LayerContext* ctx) {
    HwInfo* info = Info(ctx);
    // A context that shares another's adapter does not kick; the result tells the caller whether a
    // kick was issued.
    if (!info || CtxOwner(ctx) != ctx || !HwHal(info)->command_ring) return false;
    HalGetCmdStream()->KickRing(ctx);
    return true;
}
void KickOwnerGen3(LayerContext* ctx, AdapterRecord*, ULONG_PTR, ULONG_PTR) { KickOwner(ctx); }
void KickOwnerGen4(LayerContext* ctx, AdapterRecord*, ULONG_PTR, ULONG_PTR) {
    // The pending word is cleared only after a kick, so a call from a non-owner context leaves it
    // standing.
    if (KickOwner(ctx)) HwHal(Info(ctx))->pending = 0;
}

void EngineWordGen3(LayerContext* ctx, const AdapterHal*, ULONG_PTR, ULONG_PTR) {
    HwInfo* info = Info(ctx);
    if (!info) return;
    const ChipG3Label label = Label(ctx);
    HwHal(info)->config_word = label == kChipG3B ? 0xD00C : label == kChipG3A ? 0x300C : 0x100C;
}

void PrepareEngineGen3(LayerContext* ctx, const AdapterHal*, ULONG_PTR, ULONG_PTR) {
    HwInfo* info = Info(ctx);
    if (info && HwHal(info)->vertex_queue) HwHal(info)->flag_word |= 2;
}

// Codes not handled here leave the answer as the caller set it, and so does code 0 on generation
// 5, so callers should fill in a default first.
void QueryDirect(LayerContext* ctx, HalQueryRecord* q, ULONG generation) {
    if (!q) return;
    switch (q->code) {
    case 3: q->answer = 0; break;
    case 5: q->answer = 1; break;
    case 1: {
        HwInfo* info = Info(ctx);
        // The mask keeps the unit index to 0 or 1. Missing hardware information gives 0.
        q->answer = info && info->word17[ctx->unit & 1] != 1 ? 1 : 0;
        break;
    }
    case 0:
        if (generation != 5) q->answer = 0;
        break;
    default: break;
    }
}
void QueryGen3(LayerContext* ctx, HalQueryRecord* q, const AdapterHal*) { QueryDirect(ctx, q, 3); }
void QueryGen4(LayerContext* ctx, HalQueryRecord* q, const AdapterHal*) { QueryDirect(ctx, q, 4); }
void QueryGen5(LayerContext* ctx, HalQueryRecord* q, const AdapterHal*) { QueryDirect(ctx, q, 5); }


// ---- range registers (generations 3 and 4) ----

// The frame buffer is reached through shadow surfaces instead of range
// registers: on a C-model platform (unless it is the FPGA) or with direct
// frame-buffer access.
bool ShadowRanges(const DriverOptions* o) {
    if (!o) return false;
    const bool cmodel = o->TalvexCModelType || o->TalvexVideoLomarCModelType || o->TalvexVideoDecoderCModelType;
    // The FPGA option takes back only the C-model reason; direct frame-buffer access asks for
    // shadows either way.
    return (cmodel && !o->NivraDW_ENABLEQ9FPGA) || o->TalvexDirectAccessFB;
}

uint64_t NoShadow(LayerContext*, const HalRangeRequest*) { return 0; }
const HalSurfaceOps kNoSurfaceOps = {NoShadow, kSlotNoOp<decltype(HalSurfaceOps::ReleaseShadow)>};
std::atomic<const HalSurfaceOps*> g_surface_ops{&kNoSurfaceOps};

LayerStatus AcquireRange(LayerContext* ctx, HalRangeRequest* req, const AdapterHal* row) {
    HalAdapterState* state = CtxHalState(ctx);
    HwInfo* info = Info(ctx);
    if (!req) return kLayerBadRequest;
    if (!state || !info) return kLayerNoAdapterRecord;
    state->row.WaitIdle(ctx, nullptr, &state->row);
    const bool shadow = ShadowRanges(ctx->options);
    // The state's arrays have 16 entries, so a larger count from the hardware words must not drive
    // the loops.
    const ULONG count = HwHal(info)->range_count < kRangeRegisters ? HwHal(info)->range_count : kRangeRegisters;
    for (ULONG i = 0; i < count; ++i) {
        const HalRangeRequest& d = state->range_desc[i];
        // A region already held with the same offset, pitch, width and height shares its register.
        // Searching for this before a free one keeps a region from taking a second register; a
        // second acquire just raises the count from 1 to 2.
        if (state->range_in_use[i] && d.offset == req->offset && d.pitch == req->pitch && d.width == req->width &&
            d.height == req->height) {
            ++state->range_refs[i];
            req->reg_index = i;
            req->marker = kRangeHeldMarker;
            return kLayerOk;
        }
    }
    for (ULONG i = 0; i < count; ++i) {
        if (state->range_in_use[i]) continue;
        if (shadow) {
            // A shadow surface stands for the region; the register is only
            // marked used. Without a surface the request fails.
            const uint64_t address = g_surface_ops.load()->PlaceShadow(ctx, req);
            // Nothing has been marked yet at this point, so a failure leaves the register free.
            if (!address) return kLayerFailed;
            req->address = address;
            // A nonzero word records that this register owns a shadow surface, which the last
            // release must hand back.
            state->range_words[i] = address;
        }
        state->range_in_use[i] = 1;
        state->range_refs[i] = 1;
        req->reg_index = i;
        req->marker = kRangeHeldMarker;
        // Copied after the index, marker and shadow address are filled in, so the descriptor is
        // complete when ReleaseShadow is later called with it.
        state->range_desc[i] = *req;
        return kLayerOk;
    }
    return kLayerNoSpace;  // no free register
}

LayerStatus ReacquireRangeGen4(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*, ULONG_PTR) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!state) return kLayerNoAdapterRecord;
    if (!req || req->reg_index >= kRangeRegisters || req->marker != kRangeHeldMarker) return kLayerBadRequest;
    // Only sets the in-use flag; the reference count and the stored descriptor are left alone.
    state->range_in_use[req->reg_index] = 1;
    return kLayerOk;
}

void ReleaseRangeDirect(LayerContext* ctx, HalRangeRequest* req, bool skip_kind8) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!state || !req || req->reg_index >= kRangeRegisters || req->marker != kRangeHeldMarker) return;
    // Generation 3 passes true, so there a context of kind 8 gives nothing back and the count
    // stays as it was; generation 4 passes false.
    if (skip_kind8 && ctx->kind == 8) return;
    const ULONG i = req->reg_index;
    // The test keeps the unsigned count from wrapping below 0. After two acquires of one region
    // the first release leaves 1 and the register held; the second reaches 0 and frees it.
    if (state->range_refs[i] > 0) --state->range_refs[i];
    if (state->range_refs[i] == 0) {
        if (state->range_words[i]) {
            g_surface_ops.load()->ReleaseShadow(ctx, &state->range_desc[i], state->range_words[i]);
            // Zeroed so that a later holder of this register does not release the same shadow
            // again.
            state->range_words[i] = 0;
        }
        state->range_in_use[i] = 0;
        req->marker = 0;
    }
}
void ReleaseRangeGen3(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*) { ReleaseRangeDirect(ctx, req, true); }
void ReleaseRangeGen4(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*) { ReleaseRangeDirect(ctx, req, false); }

// ---- sync objects ----

LayerStatus CreateSyncGen3(LayerContext* ctx, SyncObject** out, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!out) return kLayerBadRequest;
    if (!state) return kLayerNoAdapterRecord;
    // Contexts of other kinds receive the same object but are not counted. The state test above
    // also covers a null context, for which CtxHalState returns null.
    if (ctx->kind & kKindsLow) ++state->single_sync.ref_count;
    *out = &state->single_sync;
    return kLayerOk;
}
void DestroySyncGen3(LayerContext* ctx, SyncObject* obj, const AdapterHal*) {
    if (obj && obj->marker == kSyncMarker && obj->ref_count > 0) --obj->ref_count;
}
void SignalSyncGen3(LayerContext* ctx, SyncObject* obj, const AdapterHal*) {
    if (!ctx || !(ctx->kind & kKindsLow) || !obj || obj->marker != kSyncMarker) return;
    const HalCmdStreamOps* ops = HalGetCmdStream();
    ULONG* p = nullptr;
    const ULONG words = Label(ctx) == kChipG3B ? 3 : 2;
    // G3B takes a three-word packet, the other chips two words; the reservation must match what is
    // written and committed below.
    HalCmdSpaceRequest req = {words, 3, &p, 0};
    if (!ops || !ops->Acquire || ops->Acquire(ctx, &req) != kLayerOk || !p) {
        // A refused reservation is closed with a commit of no words, and the fence value stays put
        // because it is advanced only further down.
        if (ops && ops->Commit) ops->Commit(ctx, 0);
        return;
    }
    // The value is kept to 16 bits, so 0xFFFF is followed by 0. This leaves the top byte free for
    // the packet: a value of 0x12 goes out as 0xAA000012 on G3B.
    const ULONG v = (obj->fence_value + 1) & 0xFFFF;
    obj->fence_value = v;
    obj->signalled = v;
    if (words == 3) {
        p[0] = 0xF210F110;
        p[1] = 0x00010000;
        p[2] = v | 0xAA000000;
    } else {
        p[0] = 0xF0000301;
        p[1] = v;
    }
    ops->Commit(ctx, words);
    SyncObject* adapter = static_cast<SyncObject*>(ctx->adapter_record->adapter_sync);
    // The adapter-wide object is brought up to date with a copy of the whole record, unless it is
    // the very object being signalled.
    if (adapter && adapter != obj) std::memcpy(adapter, obj, sizeof(SyncObject));
}
void PollSyncGen3(LayerContext* ctx, SyncObject* obj) {
    if (!obj || obj->marker != kSyncMarker) return;
    obj->observed = 0;
    obj->done = obj->fence_value < 4 ? 1 : 0;
}

LayerStatus CreateSyncGen4(LayerContext* ctx, SyncObject** out, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    SyncObject* table = Table(ctx);
    if (!out) return kLayerBadRequest;
    if (!state || !state->fence_slots || !table) return kLayerNoAdapterRecord;
    // Low kinds share entry 0 and only raise its count; high kinds get an entry of their own from
    // the upper half. A kind matching neither mask ends at the no-space answer.
    if (ctx->kind & kKindsLow) {
        ++table[0].ref_count;
        *out = &table[0];
        return kLayerOk;
    }
    if (ctx->kind & kKindsHigh) {
        for (ULONG i = 512; i < kSyncObjects; ++i) {
            if (state->fence_slots->per_index[i]) continue;
            state->fence_slots->per_index[i] = 1;
            ++table[i].ref_count;
            *out = &table[i];
            return kLayerOk;
        }
    }
    return kLayerNoSpace;  // no free index
}
void DestroySyncGen4(LayerContext* ctx, SyncObject* obj, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!Marked(obj)) return;
    if (obj->ref_count > 0) --obj->ref_count;
    // Entries from 512 up have a single holder, so a destroy frees the index at once. Entry 0 is
    // shared, so there only the count goes down.
    if (obj->index >= 512 && state && state->fence_slots) {
        state->fence_slots->per_index[obj->index] = 0;
        obj->ref_count = 0;
    }
}

LayerStatus CreateSyncGen5(LayerContext* ctx, SyncObject** out, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    SyncObject* table = Table(ctx);
    if (!out) return kLayerBadRequest;
    if (!state || !state->fence_slots || !table) return kLayerNoAdapterRecord;
    // Equal bounds give an empty search, so a kind matching neither mask gets the no-space answer.
    // Unlike generation 4, the low kinds also get an entry of their own, from 0 to 511.
    ULONG first = 0, last = 0;
    if (ctx->kind & kKindsLow) {
        first = 0;
        last = 512;
    } else if (ctx->kind & kKindsHigh) {
        first = 512;
        last = kSyncObjects;
    }
    for (ULONG i = first; i < last; ++i) {
        if (state->fence_slots->per_index[i]) continue;
        state->fence_slots->per_index[i] = 1;
        // A reused index may still hold the last value of its former object; clearing the word
        // keeps the new object from appearing signalled by it. There is nothing to clear before
        // the memory is mapped.
        if (volatile ULONG* fw = FenceWord(state, i)) *fw = 0;
        SyncObject& o = table[i];
        ++o.ref_count;
        o.fence_value = 0;
        o.signalled = 0;
        o.done = 0;
        o.owner = 0;
        *out = &o;
        return kLayerOk;
    }
    return kLayerNoSpace;  // no free index
}
void DestroySyncGen5(LayerContext* ctx, SyncObject* obj, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!Marked(obj)) return;
    if (obj->ref_count > 0) --obj->ref_count;
    obj->ref_count = 0;
    // Clearing this word is what makes the index available to the next create.
    if (state && state->fence_slots) state->fence_slots->per_index[obj->index] = 0;
    obj->owner = 0;
    obj->fence_value = 0;
    obj->observed = 0;
}
void PollSyncGen5(LayerContext* ctx, SyncObject* obj) {
    if (!ctx) return;
    const DriverOptions* o = ctx->options;
    // On the C-model the poll just flushes and leaves the object's done word as it was.
    if (o && o->TalvexCModelType) {
        Flush(ctx);
        return;
    }
    // With the null-hardware or disabled-clock option, kinds with bit 2 or 3 are answered done
    // without reading a fence word. Other kinds go on to the common poll.
    if (o && (o->TalvexHWNull || o->TalvexDisable3DEngClock) && (ctx->kind & 0xC)) {
        if (obj) obj->done = 1;
        return;
    }
    HalPollSyncObject(ctx, obj);
}

// ---- slot 18 ----

void CheckObjectGen45(LayerContext* ctx, HalObjectRecord* obj, const AdapterHal*) {
    HwInfo* info = Info(ctx);
    if (!obj || !info) return;
    // An index from 32 up is refused. Below that, done is set only for kind 2 with both overlay
    // words 0; in other cases it keeps the caller's value, so the caller must set it beforehand.
    if (obj->index >= 32) {
        obj->done = 0;
    } else if (obj->kind == 2 && HwHal(info)->overlay[0] == 0 && HwHal(info)->overlay[1] == 0) {
        obj->done = 1;
    }
}

void CheckObjectGen3(LayerContext* ctx, HalObjectRecord* obj, const AdapterHal*) {
    HwInfo* info = Info(ctx);
    // Without bit 1 in the flags no test was asked for and the done word stays untouched.
    if (!obj || !info || !(obj->flags & 2)) return;
    const HwHalWords* hw = HwHal(info);
    if (hw->overlay[0] || hw->overlay[1]) {
        obj->done = 0;
        return;
    }
    if (Label(ctx) != kChipG3D) {  // every chip but G3D passes
        obj->done = 1;
        return;
    }
    const double rate = hw->rate[0] > hw->rate[1] ? hw->rate[0] : hw->rate[1];
    const double required = rate * obj->width * obj->height * obj->bytes_per_pixel / 1024.0 / 1204.0 +
                            hw->extra[0] + hw->extra[1];
    double factor = 0.332;
    // The clock chooses the factor only for these two memory configurations; others keep 0.332
    // whatever the clock.
    if (hw->memory_config[0] == 2 || (hw->memory_config[0] == 1 && hw->memory_config[1] == 1)) {
        switch (hw->memory_clock) {
        case 200: factor = 0.381; break;
        case 266: factor = 0.339; break;
        case 333: factor = 0.312; break;
        default: factor = 0.321; break;
        }
    }
    // For a clock of 200 this is 200 * 64 * 0.125 = 1600 before the factor, so 609.6 with 0.381
    // and 531.2 with 0.332.
    const double available = hw->memory_clock * 64 * 0.125 * factor;
    obj->done = required <= available ? 1 : 0;
}

// ---- the dispatch row and its implementation rows ----

std::atomic<const HalDispatchHooks*> g_hooks{nullptr};

// The implementation rows' own operations.
void ReleaseImpl(LayerContext* ctx, AdapterRecord* record) {
    if (!record || !record->hal_state) return;
    FreeRing(ctx, record->hal_state);
    HalFreeState(ctx, record);
}

// Ring size (generation 4: 8 MiB; generation 3: the stored size, at least
// 4 MiB), the ring, the capability descriptor and the mip-level count.
ULONG SetupCapsImpl(LayerContext* ctx, ULONG generation) {
    HwInfo* info = Info(ctx);
    HalAdapterState* state = CtxHalState(ctx);
    if (!info || !state) return 0;
    HwHalWords* hw = HwHal(info);
    if (generation == 3) {
        // Raises a small size and keeps a larger one: 0 becomes 4 MiB, while 6 MiB stays.
        if (hw->ring_size < kImplRingMinGen3) hw->ring_size = kImplRingMinGen3;
    } else {
        hw->ring_size = kImplRingGen4;
    }
    // The size must be settled before this call, since it is what gets allocated. A ring from an
    // earlier set-up is kept.
    if (!state->ring) AllocRing(ctx, state, hw->ring_size);
    return FillCaps(ctx, generation);
}
ULONG SetupCapsImpl3(LayerContext* ctx) { return SetupCapsImpl(ctx, 3); }
ULONG SetupCapsImpl4(LayerContext* ctx) { return SetupCapsImpl(ctx, 4); }
ULONG SetupCapsImpl5(LayerContext* ctx) { return SetupCapsImpl(ctx, 5); }

// Generation 4 hands out range registers from the highest down to the first
// that may be handed out; a tiled request with a narrow pitch gets none.
LayerStatus AcquireRangeImpl4(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    HwInfo* info = Info(ctx);
    if (!req) return kLayerBadRequest;
    if (!state || !info) return kLayerNoAdapterRecord;
    // Success here does not mean that a register is held: the request is returned unchanged, so
    // callers have to look at the marker. A tiled pitch of 32 gets none, 33 goes on to the search.
    if (req->tiled && req->pitch < kImplTiledPitchMin) return kLayerOk;
    const HwHalWords* hw = HwHal(info);
    const ULONG count = hw->range_count < kRangeRegisters ? hw->range_count : kRangeRegisters;
    // The test compares before the decrement, so with 16 registers the body sees 15 down to 4. A
    // count of 4 or less gives no pass at all, and the unsigned index cannot wrap.
    for (ULONG i = count; i-- > kImplFirstRange;) {
        if (state->range_in_use[i]) continue;
        state->range_in_use[i] = 1;
        state->range_refs[i] = 1;
        req->reg_index = i;
        req->marker = kRangeHeldMarker;
        state->range_desc[i] = *req;
        CtxWaitIdle(ctx, nullptr);
        req->address = hw->range_base + req->offset;
        return kLayerOk;
    }
    return kLayerNoSpace;
}
LayerStatus ReacquireRangeImpl4(LayerContext*, HalRangeRequest*, const AdapterHal*, ULONG_PTR) {
    // The same answer for any request; no register or state is touched.
    return kImplReacquireAnswer;
}
void ReleaseRangeImpl4(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!state || !req || req->reg_index >= kRangeRegisters || req->marker != kRangeHeldMarker) return;
    state->range_in_use[req->reg_index] = 0;
    state->range_refs[req->reg_index] = 0;
    // With the marker gone, a second release of the same request is ignored by the test above.
    req->marker = 0;
}
void WaitIdleImpl4(LayerContext* ctx, void* request, const AdapterHal*) {
    // The hook pointer is read once, so the table tested is also the one called if the hooks are
    // replaced meanwhile.
    if (const HalDispatchHooks* h = g_hooks.load(); h && h->WaitIdle) h->WaitIdle(ctx, request);
}

const HalImplRow kImplEmpty = {kAdapterHalEmpty, kSlotNoOp<decltype(HalImplRow::ReservedFirst)>,
                               kSlotNoOp<decltype(HalImplRow::ReservedSecond)>};

// Supplies init, release and capability set-up; the rest does nothing or answers that sync packets
// are absent.
const HalImplRow kImplGen3 = {
    {InitGen3, ReleaseImpl, SetupCapsImpl3, HAL_NOOP(KickOwner), HAL_NOOP(SetupEngineWord), HAL_NOOP(Notify),
     HAL_NOOP(PrepareEngine), HAL_NOOP(Reserved), HAL_NOOP(Query), HAL_NOOP(QueryMemory), HAL_NOOP(AcquireRange),
     HAL_NOOP(ReacquireRange), HAL_NOOP(ReleaseRange), HAL_NOOP(CreateSyncObject), HAL_NOOP(DestroySyncObject),
     HAL_NOOP(SignalSyncObject), HAL_NOOP(PollSyncObject), HAL_NOOP(WaitIdle), HAL_NOOP(CheckObject),
     HalEmitSyncPacketAbsent, HalPollSyncPacketAbsent, HalResetSyncPacketAbsent},
    kSlotNoOp<decltype(HalImplRow::ReservedFirst)>,
    kSlotNoOp<decltype(HalImplRow::ReservedSecond)>,
};

// The dispatch row forwards range, signal, poll and wait calls to these slots. It does not forward
// create and destroy, which go to the host hooks instead.
const HalImplRow kImplGen4 = {
    {InitGen4, ReleaseImpl, SetupCapsImpl4, HAL_NOOP(KickOwner), HAL_NOOP(SetupEngineWord), HAL_NOOP(Notify),
     HAL_NOOP(PrepareEngine), HAL_NOOP(Reserved), HAL_NOOP(Query), HAL_NOOP(QueryMemory), AcquireRangeImpl4,
     ReacquireRangeImpl4, ReleaseRangeImpl4, CreateSyncGen4, DestroySyncGen4, HalSignalSyncObject,
     HalPollSyncObject, WaitIdleImpl4, HAL_NOOP(CheckObject), HalEmitSyncPacketAbsent, HalPollSyncPacketAbsent,
     HalResetSyncPacketAbsent},
    kSlotNoOp<decltype(HalImplRow::ReservedFirst)>,
    kSlotNoOp<decltype(HalImplRow::ReservedSecond)>,
};

const HalImplRow kImplGen5 = {
    {InitGen5, ReleaseImpl, SetupCapsImpl5, HAL_NOOP(KickOwner), HAL_NOOP(SetupEngineWord), HAL_NOOP(Notify),
     HAL_NOOP(PrepareEngine), HAL_NOOP(Reserved), HAL_NOOP(Query), HAL_NOOP(QueryMemory), HAL_NOOP(AcquireRange),
     HAL_NOOP(ReacquireRange), HAL_NOOP(ReleaseRange), CreateSyncGen5, DestroySyncGen5, HAL_NOOP(SignalSyncObject),
     PollSyncGen5, HAL_NOOP(WaitIdle), HAL_NOOP(CheckObject), HalEmitSyncPacketAbsent, HalPollSyncPacketAbsent,
     HalResetSyncPacketAbsent},
    kSlotNoOp<decltype(HalImplRow::ReservedFirst)>,
    kSlotNoOp<decltype(HalImplRow::ReservedSecond)>,
};

// Indexed by effective generation. The last two entries are empty, so the dispatch row cannot
// choose itself as its own implementation.
const HalImplRow* const kImplRows[kAdapterHalRows] = {&kImplEmpty, &kImplEmpty, &kImplEmpty, &kImplGen3,
                                                       &kImplGen4,  &kImplGen5,  &kImplEmpty, &kImplEmpty};

// The implementation row held, or the empty row before one is held.
const HalImplRow* ImplRowOf(HalAdapterState* state) {
    // Falling back to the empty row lets the forwarders call a slot without testing for a missing
    // state, before init and after release.
    return state && state->impl_row ? state->impl_row : &kImplEmpty;
}
const AdapterHal* ImplRow(HalAdapterState* state) { return &ImplRowOf(state)->hal; }

// The dispatch row's sync objects come from the host's hooks; the table
// keeps a copy at the index the host gives.
LayerStatus CreateSyncDispatch(LayerContext* ctx, SyncObject** out, const AdapterHal*) {
    if (!out) return kLayerBadRequest;
    *out = nullptr;
    const HalDispatchHooks* h = g_hooks.load();
    // Without a hook the call succeeds but the out pointer stays null, so callers must test the
    // pointer as well as the status.
    if (!h || !h->CreateSyncObject) return kLayerOk;
    SyncObject record = {};
    if (h->CreateSyncObject(ctx, &record) != kLayerOk) return kLayerFailed;
    SyncObject* table = Table(ctx);
    HalAdapterState* state = CtxHalState(ctx);
    // The index comes from the host, so it is checked against the table size before it is used as
    // a position.
    if (!table || !state || !state->fence_slots || record.index >= kSyncObjects) return kLayerFailed;
    SyncObject& entry = table[record.index];
    entry = record;
    // Set whatever the host put there; without the marker, the destroy below and the common checks
    // would ignore the object.
    entry.marker = kSyncMarker;
    state->fence_slots->per_index[record.index] = 1;
    *out = &entry;
    return kLayerOk;
}
void DestroySyncDispatch(LayerContext* ctx, SyncObject* obj, const AdapterHal*) {
    const HalDispatchHooks* h = g_hooks.load();
    if (!h || !h->DestroySyncObject || !Marked(obj)) return;
    // The host works on a copy, so the hook gets no pointer into the table.
    const SyncObject record = *obj;
    h->DestroySyncObject(ctx, &record);
    if (HalAdapterState* state = CtxHalState(ctx); state && state->fence_slots)
        state->fence_slots->per_index[obj->index] = 0;
}

LayerStatus InitDispatch(LayerContext* ctx, AdapterRecord* record) {
    if (!record || !record->hw_info) return kLayerOutOfMemory;
    const HwIdentity& id = record->hw_info[0].identity;
    // The implementation follows the chip's identity and not the dispatch row's own number, 6.
    const HalImplRow* impl = HalImplRowFor(ChipEffectiveGeneration(id.chip_generation, id.chip_kind));
    if (!impl) return kLayerOutOfMemory;
    // The implementation's state keeps a copy of the dispatch row, so the
    // record goes on calling through the forwarders.
    const LayerStatus s = impl->hal.InitAdapter(ctx, record);
    // The empty implementation row attaches no state, so there is nothing to fill in here, and
    // later calls fall back to the empty row.
    if (s != kLayerOk || !record->hal_state) return s;
    HalAdapterState* state = record->hal_state;
    state->impl_row = impl;
    // Must follow the implementation's init, which attaches the state; done earlier there would be
    // no state to write to. The copy replaces the row pointers set by that init, and the
    // implementation stays reachable through impl_row.
    state->row = kAdapterHalDispatch;
    state->base_row = &kAdapterHalDispatch;
    record->hal = &state->row;
    return kLayerOk;
}
void ReleaseDispatch(LayerContext* ctx, AdapterRecord* record) {
    HalAdapterState* state = record ? record->hal_state : nullptr;
    // Fetched before the release, because the state that holds the pointer goes away in it; the
    // row itself is a constant object and stays valid.
    const HalImplRow* impl = ImplRowOf(state);
    impl->hal.ReleaseAdapter(ctx, record);
    // The state is read again from the record, since the pointer taken above may refer to freed
    // memory by now.
    if (record && record->hal_state) record->hal_state->impl_row = nullptr;
}
// Makes up a whole function body. The local `impl` it declares is visible to the arguments, which
// is how an operation receives its implementation row instead of the dispatch row passed in.
// Returning a void expression is legal in a void function, so one macro serves both kinds.
#define FORWARD(slot, ...)                                \
    const AdapterHal* impl = ImplRow(CtxHalState(ctx)); \
    return impl->slot(__VA_ARGS__);
ULONG SetupCapsDispatch(LayerContext* ctx) { FORWARD(SetupCaps, ctx) }
void KickDispatch(LayerContext* ctx, AdapterRecord* r, ULONG_PTR a, ULONG_PTR b) { FORWARD(KickOwner, ctx, r, a, b) }
void EngineDispatch(LayerContext* ctx, const AdapterHal*, ULONG_PTR a, ULONG_PTR b) { FORWARD(SetupEngineWord, ctx, impl, a, b) }
void NotifyDispatch(LayerContext* ctx, ULONG code, const AdapterHal*) { FORWARD(Notify, ctx, code, impl) }
void PrepareDispatch(LayerContext* ctx, const AdapterHal*, ULONG_PTR a, ULONG_PTR b) { FORWARD(PrepareEngine, ctx, impl, a, b) }
void ReservedDispatch(LayerContext* ctx, const AdapterHal*, ULONG_PTR a, ULONG_PTR b) { FORWARD(Reserved, ctx, impl, a, b) }
void QueryDispatch(LayerContext* ctx, HalQueryRecord* q, const AdapterHal*) { FORWARD(Query, ctx, q, impl) }
LayerStatus MemoryDispatch(LayerContext* ctx, ULONG event, const AdapterHal*) { FORWARD(QueryMemory, ctx, event, impl) }
LayerStatus AcquireDispatch(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*) { FORWARD(AcquireRange, ctx, req, impl) }
LayerStatus ReacquireDispatch(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*, ULONG_PTR f) {
    FORWARD(ReacquireRange, ctx, req, impl, f)
}
void ReleaseRangeDispatch(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*) { FORWARD(ReleaseRange, ctx, req, impl) }
void SignalDispatch(LayerContext* ctx, SyncObject* obj, const AdapterHal*) { FORWARD(SignalSyncObject, ctx, obj, impl) }
void PollDispatch(LayerContext* ctx, SyncObject* obj) { FORWARD(PollSyncObject, ctx, obj) }
void WaitDispatch(LayerContext* ctx, void* req, const AdapterHal*) { FORWARD(WaitIdle, ctx, req, impl) }
void CheckDispatch(LayerContext* ctx, HalObjectRecord* obj, const AdapterHal*) { FORWARD(CheckObject, ctx, obj, impl) }
#undef FORWARD

}  // namespace

const HalImplRow* HalImplRowFor(ULONG generation) {
    return generation < kAdapterHalRows ? kImplRows[generation] : nullptr;
}

void HalInstallSurfaceOps(const HalSurfaceOps* ops) { g_surface_ops.store(ops ? ops : &kNoSurfaceOps); }

// Null is stored as it is, since the code that loads the hooks tests for it. Only the pointer is
// kept, so the hook table must outlive its use.
void HalSetDispatchHooks(const HalDispatchHooks* hooks) { g_hooks.store(hooks); }

void HalDispatchReservedFirst(LayerContext* ctx) { ImplRowOf(CtxHalState(ctx))->ReservedFirst(ctx); }
void HalDispatchReservedSecond(LayerContext* ctx) { ImplRowOf(CtxHalState(ctx))->ReservedSecond(ctx); }

// The entries are matched to members by position. Several members share a signature, such as
// SetupEngineWord, PrepareEngine and Reserved, so two swapped entries would still compile.
extern const AdapterHal kAdapterHalGen3 = {
    InitGen3, ReleaseGen3, SetupCapsGen3, KickOwnerGen3, EngineWordGen3, HAL_NOOP(Notify), PrepareEngineGen3,
    HAL_NOOP(Reserved), QueryGen3, HAL_NOOP(QueryMemory), AcquireRange, HAL_NOOP(ReacquireRange), ReleaseRangeGen3,
    CreateSyncGen3, DestroySyncGen3, SignalSyncGen3, PollSyncGen3, HAL_NOOP(WaitIdle), CheckObjectGen3,
    HalEmitSyncPacketAbsent, HalPollSyncPacketAbsent, HalResetSyncPacketAbsent,
};

// Release, the object check and the acquire are shared with neighbouring generations; signal and
// poll are the common operations also used by the WDDM row.
extern const AdapterHal kAdapterHalGen4 = {
    InitGen4, ReleaseDirect, SetupCapsGen4, KickOwnerGen4, HAL_NOOP(SetupEngineWord), HAL_NOOP(Notify),
    HAL_NOOP(PrepareEngine), HAL_NOOP(Reserved), QueryGen4, HAL_NOOP(QueryMemory), AcquireRange, ReacquireRangeGen4,
    ReleaseRangeGen4, CreateSyncGen4, DestroySyncGen4, HalSignalSyncObject, HalPollSyncObject, HAL_NOOP(WaitIdle),
    CheckObjectGen45, EmitPacketGen4, PollPacketGen4, HalResetSyncPacketAbsent,
};

// No range-register operations and no signal are provided here; those slots hold the no-op so that
// callers can still call them.
extern const AdapterHal kAdapterHalGen5 = {
    InitGen5, ReleaseDirect, SetupCapsGen5, HAL_NOOP(KickOwner), HAL_NOOP(SetupEngineWord), HAL_NOOP(Notify),
    HAL_NOOP(PrepareEngine), HAL_NOOP(Reserved), QueryGen5, HAL_NOOP(QueryMemory), HAL_NOOP(AcquireRange),
    HAL_NOOP(ReacquireRange), HAL_NOOP(ReleaseRange), CreateSyncGen5, DestroySyncGen5, HAL_NOOP(SignalSyncObject),
    PollSyncGen5, HAL_NOOP(WaitIdle), CheckObjectGen45, HalEmitSyncPacketAbsent, HalPollSyncPacketAbsent,
    HalResetSyncPacketAbsent,
};

// Init, release, create and destroy have logic of their own and the sync-packet slots answer
// absent; the remaining slots forward to the implementation row held by the adapter.
extern const AdapterHal kAdapterHalDispatch = {
    InitDispatch, ReleaseDispatch, SetupCapsDispatch, KickDispatch, EngineDispatch, NotifyDispatch,
    PrepareDispatch, ReservedDispatch, QueryDispatch, MemoryDispatch, AcquireDispatch, ReacquireDispatch,
    ReleaseRangeDispatch, CreateSyncDispatch, DestroySyncDispatch, SignalDispatch, PollDispatch, WaitDispatch,
    CheckDispatch, HalEmitSyncPacketAbsent, HalPollSyncPacketAbsent, HalResetSyncPacketAbsent,
};
