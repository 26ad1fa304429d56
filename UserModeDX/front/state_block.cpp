// State blocks: recording, the block table, apply and capture.
#include "UserModeDX/front/state_block.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "UserModeDX/front/shaders.h"
#include "UserModeDX/front/streams.h"
#include "UserModeDX/front/transform_light.h"
#include "layer/core/mem_alloc.h"

namespace {

// The block comes back zeroed, and the rest of the code relies on it: a zero position means "not
// listed yet", and zero counts and masks mean an empty block. Null when the allocation fails.
D3dStateBlock* NewBlock() {
    void* p = nullptr;
    if (HostAllocTagged(kStateBlock0Bytes, kTagLayer, &p) != kLayerOk || !p) return nullptr;
    std::memset(p, 0, kStateBlock0Bytes);
    return static_cast<D3dStateBlock*>(p);
}

// Accepts null, so callers can pass empty table slots. The block owns its light buffer, which goes
// first because its pointer lives in the block.
void FreeBlock(D3dStateBlock* b) {
    if (!b) return;
    HostFree(b->light_buffer);
    HostFree(b);
}

// The transform state of each block transform slot.
constexpr ULONG kSlotStates[14] = {256, 2, 3, 16, 17, 18, 19, 257, 258, 259, 20, 21, 22, 23};

// `k` is the block's own slot, `slot` the matrix place in the vertex state. Apply tests bit 0x4 <<
// k for entry k, so the order of kSlotStates must agree with the bits D3dTransformSlot gives. `v`
// must not be null; both callers check it.
void CaptureTransform(const D3dFfVertexState* v, D3dStateBlock* b, ULONG k) {
    ULONG slot = 0, bit = 0;
    D3dTransformSlot(kSlotStates[k], &slot, &bit);
    b->transforms[k].state = kSlotStates[k];
    std::memcpy(b->transforms[k].matrix, D3dFfMatrix(v, slot), sizeof b->transforms[k].matrix);
    b->mask_b |= bit;
}

// Copies just the planes whose bit is set in `mask`. It leaves plane_mask and the kSbClipPlanes
// bit to the caller, and apply needs both to replay a plane.
void CapturePlanes(const Hw3DContext* hw, D3dStateBlock* b, ULONG mask) {
    for (ULONG i = 0; i < 6; ++i) {
        if (!(mask & (1u << i))) continue;
        b->planes[i].index = i;
        std::memcpy(b->planes[i].plane, hw->clip_plane[i], sizeof b->planes[i].plane);
    }
}

// A fresh light buffer of every created light: its data, then its enable
// or disable.
void CaptureAllLights(D3dDevice* d, D3dStateBlock* b) {
    const D3dFfVertexState* v = d->ff_vertex;
    // The old list goes first, with its counts, because the recorder appends: a second capture
    // would otherwise add to the first one's calls.
    HostFree(b->light_buffer);
    b->light_buffer = nullptr;
    b->light_records = b->light_bytes = 0;
    // The list is built by D3dSetLight itself, with the device briefly switched to recording into
    // `b`. The saved pair is needed because a capture can arrive while another block is being
    // recorded.
    D3dStateBlock* keep = static_cast<D3dStateBlock*>(d->current_block);
    const ULONG recording = d->recording;
    d->current_block = b;  // the recorder appends to `b`
    d->recording = 1;
    // Without a vertex state the loop does not run and the list stays empty.
    for (ULONG i = 0; v && i < v->light_count; ++i) {
        const D3dFfLight& l = v->lights[i];
        if (!l.created) continue;
        // A light without data gets just its enable or disable call. For example, light 0 with
        // data and enabled plus light 3 without data and disabled make three calls: data 0, enable
        // 0, disable 3.
        if (l.has_data) D3dSetLight(d, i, kLightCallData, &l.desc);
        D3dSetLight(d, i, l.enabled ? kLightCallEnable : kLightCallDisable, nullptr);
    }
    d->current_block = keep;
    d->recording = recording;
    b->mask_b |= kSbLights;
}

// Recorded light calls take the lights' current state.
void CaptureRecordedLights(const D3dFfVertexState* v, D3dStateBlock* b) {
    // `at` is the byte offset of the current record. Records vary in length: a header of light
    // index and call kind, followed by a D3DDDI_LIGHT for data calls alone.
    ULONG at = 0;
    for (ULONG i = 0; i < b->light_records && b->light_bytes - at >= kLightCallHeader; ++i) {
        ULONG header[2];
        std::memcpy(header, b->light_buffer + at, sizeof header);
        // An index past the light table, or a light that is not created, ends the whole walk; the
        // records after it keep their earlier values.
        if (header[0] >= v->light_count || !v->lights[header[0]].created) return;
        const D3dFfLight& l = v->lights[header[0]];
        if (header[1] == kLightCallData) {
            std::memcpy(b->light_buffer + at + kLightCallHeader, &l.desc, sizeof l.desc);
            at += kLightCallHeader + sizeof(D3DDDI_LIGHT);
            continue;
        }
        // An enable record may turn into a disable record or the reverse. Both are a bare header,
        // so the rewrite fits in place and no later record moves.
        header[1] = l.enabled ? kLightCallEnable : kLightCallDisable;
        std::memcpy(b->light_buffer + at, header, sizeof header);
        at += kLightCallHeader;
    }
}

// Enters a render state in a block's recorded list (one entry per state,
// the last value kept).
void ListRender(D3dStateBlock* b, ULONG state, ULONG value) {
    // The caller must have checked that `state` is below kSbRenderStates; it indexes the arrays
    // here unchecked.
    b->rs_value[state] = value;
    // One bit per state in 32-bit words: state 34 is bit 2 of word 1.
    b->rs_recorded[state / 32] |= 1u << (state % 32);
    // Positions are stored plus one, so that 0 can mean absent. State 22 recorded first goes to
    // rs_list[0] with rs_pos[22] = 1; recorded again, it finds 1 and overwrites rs_list[0].
    if (USHORT pos = b->rs_pos[state]) {
        b->rs_list[pos - 1].Value = value;
        return;
    }
    b->rs_list[b->rs_count] = {state, value};
    b->rs_pos[state] = static_cast<USHORT>(++b->rs_count);
}

// Records below kHw3DTextureStages are texture stages, the rest vertex samplers. Each group has
// its own list, count and positions, and entries hold the number within the group, so readers of
// samp_list must add the base back. The recorded bits are one 64-bit word per record, so `state`
// must stay below 64.
void ListStage(D3dStateBlock* b, ULONG record, ULONG state, ULONG value) {
    b->stage_value[record][state] = value;
    b->stage_recorded[record] |= uint64_t{1} << state;
    const bool sampler = record >= kHw3DTextureStages;
    const ULONG n = sampler ? record - kHw3DTextureStages : record;
    USHORT& pos = sampler ? b->samp_pos[n][state] : b->tss_pos[n][state];
    D3dSbStageEntry* list = sampler ? b->samp_list : b->tss_list;
    ULONG& count = sampler ? b->samp_count : b->tss_count;
    if (pos) {
        list[pos - 1].value = value;
        return;
    }
    list[count] = {static_cast<USHORT>(n), static_cast<USHORT>(state), value};
    pos = static_cast<USHORT>(++count);
}

// Block 0 hangs on the device by itself, outside the table, and may be null.
D3dStateBlock* Shadow(D3dDevice* d) { return static_cast<D3dStateBlock*>(d->state_block); }

// A handle the wrapper handed out (the table grows only for those).
bool HandedOut(D3dDevice* d, ULONG handle) {
    // Since table growth follows the handle's size, this test keeps an arbitrary large handle from
    // causing a huge allocation. Handle 0 is refused because it names the shadow.
    const D3dDeviceWrapper* w = d->wrapper;
    return handle != 0 && w && w->handle_map && handle < w->handle_map_size && w->handle_map[handle];
}

// The render states a vertex-state, pixel-state or all-state capture takes.
constexpr UCHAR kVertexStates[] = {9,   29,  22,  28,  34,  35,  36,  37,  38,  48,  139, 141, 140,
                                   136, 137, 143, 142, 148, 147, 145, 146, 151, 152, 153, 154, 155,
                                   156, 157, 158, 159, 160, 161, 162, 163, 164, 166, 167, 170};
constexpr UCHAR kPixelStates[] = {7,  8,  9,  10, 14, 15, 16, 19,  20,  23,  24,  25,  26,  33,
                                  36, 37, 38, 40, 27, 47, 52, 53,  54,  55,  56,  57,  58,  59,
                                  60, 128, 129, 130, 131, 132, 133, 134, 135, 168, 171, 185};
// The union of the two lists above: 38 + 40 entries less the four they share (9, 36, 37, 38) gives
// 74.
constexpr UCHAR kAllStates[] = {29,  7,   8,   9,   10,  14,  15,  16,  19,  20,  22,  23,  24,  25,  26,
                                28,  33,  34,  35,  36,  37,  38,  40,  27,  47,  48,  52,  53,  54,  55,
                                56,  57,  58,  59,  60,  128, 129, 130, 131, 132, 133, 134, 135, 139, 141,
                                140, 136, 137, 143, 142, 148, 147, 145, 146, 151, 152, 153, 154, 155, 156,
                                157, 158, 159, 160, 161, 162, 163, 164, 166, 167, 168, 170, 171, 185};
// The entries are single bytes, so sizeof is also the element count; the capture calls pass it as
// such.
static_assert(sizeof kVertexStates == 38 && sizeof kPixelStates == 40 && sizeof kAllStates == 74);

// Values come from the shadow and go in through the list helpers, so capturing again updates the
// existing entries and the lists do not grow. With `vertex` set, each record gives states 11 and
// 24; otherwise 1 to 28 without 12, which is 27 per record.
void CaptureLists(D3dStateBlock* b, const D3dStateBlock* shadow, const UCHAR* states, size_t n, bool vertex) {
    for (size_t i = 0; i < n; ++i) ListRender(b, states[i], shadow->rs_value[states[i]]);
    for (ULONG r = 0; r < kHw3DStageRecords; ++r) {
        if (vertex) {
            for (ULONG s : {11u, 24u}) ListStage(b, r, s, shadow->stage_value[r][s]);
            continue;
        }
        for (ULONG s = 1; s <= 28; ++s) {
            if (s != 12) ListStage(b, r, s, shadow->stage_value[r][s]);
        }
    }
}

// Refreshes what the block already lists or flags and adds nothing new. Both copies of a value,
// the list entry and the per-state array, are written together so they stay equal.
void CaptureRecorded(D3dDevice* d, D3dStateBlock* b, const D3dStateBlock* shadow) {
    for (ULONG i = 0; i < b->rs_count; ++i) {
        const ULONG s = b->rs_list[i].State;
        b->rs_list[i].Value = b->rs_value[s] = shadow->rs_value[s];
    }
    for (ULONG i = 0; i < b->tss_count; ++i) {
        D3dSbStageEntry& e = b->tss_list[i];
        e.value = b->stage_value[e.record][e.state] = shadow->stage_value[e.record][e.state];
    }
    for (ULONG i = 0; i < b->samp_count; ++i) {
        D3dSbStageEntry& e = b->samp_list[i];
        // List entries number the samplers from 0, while the value arrays place them after the
        // texture stages.
        const ULONG r = kHw3DTextureStages + e.record;
        e.value = b->stage_value[r][e.state] = shadow->stage_value[r][e.state];
    }
    for (ULONG i = 0; i < kD3dStreams; ++i) {
        if (!(b->stream_mask & (1u << i))) continue;
        b->streams[i] = shadow->streams[i];
        b->dividers[i] = shadow->dividers[i];
    }
    if (b->mask_a & kSbIndices) {
        b->index_value = shadow->index_value;
        b->index_stride = shadow->index_stride;
    }
    // Viewport, depth range and w values are read from the hardware context, not the shadow;
    // without a context the block keeps the ones it has.
    const Hw3DContext* hw = d->hw3d;
    if (!hw) return;
    if (b->mask_a & kSbViewport) {
        b->viewport[0] = hw->viewport.x;
        b->viewport[1] = hw->viewport.y;
        b->viewport[2] = hw->viewport.width;
        b->viewport[3] = hw->viewport.height;
    }
    if (b->mask_a & kSbZRange) {
        b->z_range[0] = hw->viewport.min_z;
        b->z_range[1] = hw->viewport.max_z;
    }
    if (b->mask_a & kSbWInfo) {
        b->w_info[0] = hw->w_info[0];
        b->w_info[1] = hw->w_info[1];
    }
}

// Leaves the rectangle alone without a hardware context. The kSbScissor bit is the caller's
// concern.
void CaptureScissor(const D3dDevice* d, D3dStateBlock* b) {
    if (const Hw3DContext* hw = d->hw3d) {
        b->scissor = {static_cast<LONG>(hw->scissor[0]), static_cast<LONG>(hw->scissor[1]),
                      static_cast<LONG>(hw->scissor[2]), static_cast<LONG>(hw->scissor[3])};
    }
}

}  // namespace

void D3dInitShadowBlock(D3dDevice* d) {
    D3dStateBlock* b = Shadow(d);
    if (!b) return;
    std::memset(b, 0, kStateBlock0Bytes);
    b->size = kStateBlock0Bytes;
    // Seeds the mirror from the hardware context, since later captures read render and stage
    // states from the shadow alone.
    if (const Hw3DContext* hw = d->hw3d) {
        std::memcpy(b->rs_value, hw->render_state, sizeof b->rs_value);
        for (ULONG r = 0; r < kHw3DStageRecords; ++r)
            std::memcpy(b->stage_value[r], hw->stage_state[r], sizeof b->stage_value[r]);
    }
}

// True means the value belongs to a recording, false that no recording took it. For a state
// without a slot the answer still follows the recording flag, though nothing is stored.
bool D3dRecordRenderState(D3dDevice* d, ULONG state, ULONG value) {
    // Render states above 255 have no slot: neither mirrored nor recorded.
    if (state >= kSbRenderStates) return d->recording != 0;
    D3dStateBlock* b = D3dCurrentBlock(d);
    if (!b) return false;
    // Outside a recording just the plain value is mirrored. The shadow is never replayed, so its
    // lists need no entry.
    if (!d->recording) {
        b->rs_value[state] = value;
        return false;
    }
    ListRender(b, state, value);
    return true;
}

// Same contract as D3dRecordRenderState, with both the record and the state checked before they
// index anything.
bool D3dRecordStageState(D3dDevice* d, ULONG record, ULONG state, ULONG value) {
    if (record >= kHw3DStageRecords || state >= kD3dStageStates) return d->recording != 0;
    D3dStateBlock* b = D3dCurrentBlock(d);
    if (!b) return false;
    if (!d->recording) {
        b->stage_value[record][state] = value;
        return false;
    }
    ListStage(b, record, state, value);
    return true;
}

// Null for an index past the table, an empty slot or a missing device, so callers need one test.
D3dStateBlock* D3dGetStateBlock(D3dDevice* d, ULONG index) {
    if (!d) return nullptr;
    if (index == 0) return Shadow(d);
    auto** table = static_cast<D3dStateBlock**>(d->state_blocks);
    return table && index < d->state_block_count ? table[index] : nullptr;
}

bool D3dSetStateBlockSlot(D3dDevice* d, ULONG handle, D3dStateBlock* block) {
    if (handle == 0) return false;
    auto** table = static_cast<D3dStateBlock**>(d->state_blocks);
    if (handle >= d->state_block_count) {
        // Rounds up to a whole number of steps that includes the handle: handle kSbTableStep - 1
        // needs one step, handle kSbTableStep needs two. The 64-bit arithmetic lets the next line
        // catch sizes that do not fit the ULONG count or the byte size.
        const uint64_t capacity = (uint64_t{handle} / kSbTableStep + 1) * kSbTableStep;
        if (capacity > UINT32_MAX || capacity > SIZE_MAX / sizeof(D3dStateBlock*)) return false;
        void* p = nullptr;
        if (HostAllocTagged(capacity * sizeof(D3dStateBlock*), kTagLayer, &p) != kLayerOk || !p) return false;
        auto** grown = static_cast<D3dStateBlock**>(p);
        // Unused slots must read as null; lookup, deletion and teardown all depend on it.
        std::memset(grown, 0, capacity * sizeof(D3dStateBlock*));
        if (table) std::memcpy(grown, table, d->state_block_count * sizeof(D3dStateBlock*));
        // The old table is released only after the copy, so a failed allocation above leaves it
        // intact and in use.
        HostFree(table);
        table = grown;
        d->state_blocks = grown;
        d->state_block_count = static_cast<ULONG>(capacity);
    }
    table[handle] = block;
    return true;
}

void D3dBeginStateBlock(D3dDevice* d, ULONG handle, ULONG kind) {
    // Block 0 is the shadow of the current state and never recorded into.
    if (!d || d->recording || !HandedOut(d, handle)) return;
    D3dStateBlock* b = D3dGetStateBlock(d, handle);
    // A handle that already has a block records into that same block, keeping its lists. A new
    // block is held by current_block alone until the recording ends.
    if (!b && !(b = NewBlock())) return;
    b->handle = handle;
    b->kind = kind;
    b->size = kStateBlock0Bytes;
    d->recording = 1;
    d->current_block = b;
}

void D3dEndStateBlock(D3dDevice* d) {
    if (!d || !d->recording) return;
    // Recording state is cleared before the block is stored. A block that was already in its slot
    // needs no store.
    auto* b = static_cast<D3dStateBlock*>(d->current_block);
    d->current_block = nullptr;
    d->recording = 0;
    // A block the table cannot take would be lost: it is freed.
    if (b && D3dGetStateBlock(d, b->handle) != b && !D3dSetStateBlockSlot(d, b->handle, b)) FreeBlock(b);
}

HRESULT D3dCreateStateBlock(D3dDevice* d, ULONG handle, ULONG kind) {
    if (!d || d->recording) return E_FAIL;
    // An empty recording makes the block; its contents come with a later capture, guided by
    // `kind`. Begin returns nothing, so the recording flag shows whether it succeeded, and the
    // final lookup shows whether the table took the block.
    D3dBeginStateBlock(d, handle, kind);
    if (!d->recording) return E_FAIL;
    D3dEndStateBlock(d);
    return D3dGetStateBlock(d, handle) ? S_OK : E_FAIL;
}

void D3dDeleteStateBlock(D3dDevice* d, ULONG handle) {
    if (!d || handle == 0 || handle >= d->state_block_count) return;
    auto** table = static_cast<D3dStateBlock**>(d->state_blocks);
    D3dStateBlock* b = table[handle];
    // The block being recorded stays until the recording ends.
    if (!b || b == d->current_block) return;
    FreeBlock(b);
    // The emptied slot makes later lookups of this handle return null and lets the handle be
    // recorded again.
    table[handle] = nullptr;
}

void D3dDeleteAllStateBlocks(D3dDevice* d) {
    if (!d) return;
    // A block still being recorded that the table does not hold yet.
    auto* open = static_cast<D3dStateBlock*>(d->current_block);
    // An open block that the table does hold is left to the loop below; freeing it here too would
    // free it twice.
    if (open && D3dGetStateBlock(d, open->handle) != open) FreeBlock(open);
    auto** table = static_cast<D3dStateBlock**>(d->state_blocks);
    // Starts at 1 because slot 0 is never filled. The shadow block is not freed here.
    for (ULONG i = 1; table && i < d->state_block_count; ++i) FreeBlock(table[i]);
    HostFree(table);
    d->state_blocks = nullptr;
    d->state_block_count = 0;
    d->current_block = nullptr;
    d->recording = 0;
}

// Replays the block through the ordinary set calls, reading the compact lists so that just the
// listed states are sent. The shadow itself is refused, as is a handle without a block.
void D3dApplyStateBlock(D3dDevice* d, ULONG handle) {
    const D3dStateBlock* b = D3dGetStateBlock(d, handle);
    if (!b || b == Shadow(d)) return;
    D3dSetRenderStates(d, b->rs_list, b->rs_count);
    for (ULONG i = 0; i < b->tss_count; ++i) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {b->tss_list[i].record, b->tss_list[i].state, b->tss_list[i].value};
        D3dSetTextureStageStates(d, &r, 1);
    }
    for (ULONG i = 0; i < b->samp_count; ++i) {
        const D3dSbStageEntry& e = b->samp_list[i];
        // A capture can list more sampler states than are meant for replay: from a captured 1 to
        // 28, just 13 to 20 and 25 pass.
        const bool replayed = (e.state >= 13 && e.state <= 20) || e.state == 25 || e.state == 29 || e.state == 30;
        if (!replayed) continue;
        // Moves the sampler number to the stage numbering of the set call: sampler 2 becomes
        // kD3dVertexSamplerStage + 2.
        const D3DDDIARG_TEXTURESTAGESTATE r = {kD3dVertexSamplerStage + e.record, e.state, e.value};
        D3dSetTextureStageStates(d, &r, 1);
    }
    if (b->mask_a & kSbViewport) D3dSetViewport(d, b->viewport[0], b->viewport[1], b->viewport[2], b->viewport[3]);
    if (b->mask_a & kSbZRange) D3dSetZRange(d, b->z_range[0], b->z_range[1]);
    if (b->mask_a & kSbWInfo) D3dUpdateWInfo(d, b->w_info[0], b->w_info[1]);
    if (b->mask_a & kSbClipPlanes) {
        for (ULONG i = 0; i < 6; ++i) {
            if (b->plane_mask & (1u << i)) D3dSetClipPlane(d, b->planes[i].index, b->planes[i].plane);
        }
    }
    if (b->mask_a & kSbIndices) D3dSetIndices(d, b->index_value, b->index_stride);
    const D3DCAPS9* caps = d->caps ? d->caps->descriptor[0].caps9 : nullptr;
    // The smaller of the device's stream limit and kD3dStreams. With MaxStreams at 1 and a larger
    // kD3dStreams, only stream 0 is replayed; without caps the full kD3dStreams count is used.
    const ULONG streams = caps && caps->common.MaxStreams < kD3dStreams ? caps->common.MaxStreams : kD3dStreams;
    for (ULONG i = 0; i < streams; ++i) {
        if (!(b->stream_mask & (1u << i))) continue;
        D3dSetStreamSource(d, i, b->streams[i].value, b->streams[i].offset, b->streams[i].stride);
        D3dSetStreamSourceFreq(d, i, b->dividers[i]);
    }
    D3dApplyBlockShaders(d, b);
    if (b->mask_a & kSbScissor) D3dSetScissorRect(d, b->scissor);
    D3dApplyBlockConstants(d, b);
    if (b->mask_b & kSbMaterial) D3dSetMaterial(d, b->material);
    if (b->mask_b & kSbLights) D3dSetLightData(d, b->light_buffer, b->light_records, b->light_bytes);
    for (ULONG k = 0; k < 14; ++k) {
        // Transform bits run from 0x4 for entry 0 to 0x8000 for entry 13.
        if (b->mask_b & (0x4u << k)) D3dSetTransform(d, b->transforms[k].state, b->transforms[k].matrix);
    }
}

void D3dCaptureStateBlock(D3dDevice* d, ULONG handle) {
    D3dStateBlock* b = D3dGetStateBlock(d, handle);
    const D3dStateBlock* shadow = d ? Shadow(d) : nullptr;
    if (!b || !shadow || b == shadow) return;
    const D3dFfVertexState* v = d->ff_vertex;
    D3dCaptureBlockShaders(d, b, shadow);
    // The vertex, pixel and all kinds take fixed sets of state whatever was recorded; the default
    // case refreshes only what the recording touched.
    switch (b->kind) {
    case kSbKindVertex:
        CaptureLists(b, shadow, kVertexStates, sizeof kVertexStates, true);
        CaptureAllLights(d, b);
        break;
    case kSbKindPixel: CaptureLists(b, shadow, kPixelStates, sizeof kPixelStates, false); break;
    case kSbKindAll:
        CaptureLists(b, shadow, kAllStates, sizeof kAllStates, false);
        for (ULONG k = 0; v && k < 14; ++k) CaptureTransform(v, b, k);
        if (d->hw3d) {
            // 0x3F selects all six planes. The mask and the flag are set with them, as apply
            // checks both.
            CapturePlanes(d->hw3d, b, 0x3F);
            b->plane_mask = 0x3F;
            b->mask_a |= kSbClipPlanes;
        }
        if (v) std::memcpy(b->material, v->material, sizeof b->material);
        b->mask_b |= kSbMaterial;
        CaptureAllLights(d, b);
        b->mask_a |= kSbScissor;
        CaptureScissor(d, b);
        break;
    default:
        CaptureRecorded(d, b, shadow);
        if (b->mask_a & kSbScissor) CaptureScissor(d, b);
        if ((b->mask_a & kSbClipPlanes) && d->hw3d) CapturePlanes(d->hw3d, b, b->plane_mask);
        // Material, transforms and lights all come from the vertex state, so nothing below can be
        // captured without it.
        if (!v) break;
        if (b->mask_b & kSbMaterial) std::memcpy(b->material, v->material, sizeof b->material);
        for (ULONG k = 0; k < 14; ++k) {
            if (b->mask_b & (0x4u << k)) CaptureTransform(v, b, k);
        }
        // Keeps the recorded sequence of light calls and renews its contents, unlike
        // CaptureAllLights, which builds a new list.
        if (b->mask_b & kSbLights) CaptureRecordedLights(v, b);
        break;
    }
}

HRESULT D3dStateSet(D3dDevice* d, D3DDDIARG_STATESET* a) {
    // The handle field carries a number, not an address, so it is narrowed to the ULONG that
    // indexes the table.
    const ULONG handle = static_cast<ULONG>(reinterpret_cast<uintptr_t>(a->hStateBlock));
    // Only create reports whether it worked. The other known operations return S_OK even when the
    // call below did nothing, for example on an unknown handle.
    switch (a->Operation) {
    case 0: D3dBeginStateBlock(d, handle, a->Type); return S_OK;
    case 1: D3dEndStateBlock(d); return S_OK;
    case 2: D3dDeleteStateBlock(d, handle); return S_OK;
    case 3: D3dApplyStateBlock(d, handle); return S_OK;
    case 4: D3dCaptureStateBlock(d, handle); return S_OK;
    case 5: return D3dCreateStateBlock(d, handle, a->Type);
    default: return E_INVALIDARG;
    }
}
