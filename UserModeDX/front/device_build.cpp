// Construction and teardown of the core device: its layer context, the
// per-family variant, the caps record, the fixed-function blocks, the
// resource table and the default state.
#include <cstring>

#include "UserModeDX/front/shaders.h"
#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/lock_paths.h"
#include "UserModeDX/front/palettes.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/state_block.h"
#include "UserModeDX/front/video_process.h"
#include "layer/context/context_create.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/mem_alloc.h"
#include "platform/base/log.h"

namespace {

// Builds the core device in stages, each leaning on the one before, and takes it apart again.
// D3dBuildDevice creates the layer context, picks the family's hooks, builds caps and default
// state, then adds the fixed-function blocks and the resource table; the wrapper gets the device
// only when all of this has succeeded. Once the device record owns the context, every failure goes
// through ReleaseDevice, the same path D3dTeardownDevice uses. State is kept in the 3D context's
// arrays, and most writes also mark an internal state id dirty. The fixed-function blocks hold
// pointers into that context, so they are freed before it.
constexpr ULONG kClientModeDirect3D = 34;
constexpr ULONG kStateZWriteEnable = 14;
// What this host offers the layer: block-compressed texture views written
// back into their parents, block tags, and the hierarchical-depth and
// stencil companions of depth buffers (swizzled colour without alpha is not
// offered).
constexpr ULONG kD3dHostCaps =
    kHostCapTextureWriteBack | kHostCapBlockTags | kHostCapHierarchicalDepth | kHostCapStencilCompanion;

// ---- variants ----

ULONG InitFamily2(D3dDevice* d) {
    // During the build d->hw3d is already set when this hook runs; the layer's current 3D context
    // is the fallback. Interface 7 has version index 3 and sets legacy_interface to 1, while
    // interface 8 has index 4 and sets it to 0.
    if (Hw3DContext* hw = d->hw3d ? d->hw3d : (d->layer ? d->layer->current_3d : nullptr)) {
        hw->render_state[kStateZWriteEnable] = 1;
        hw->legacy_interface = d->version_index <= 3 ? 1 : 0;
    }
    return 1;
}
ULONG InitPlain(D3dDevice*) { return 1; }
ULONG ReleasePlain(D3dDevice*) { return 0; }

// The hooks are copied into the device. D3dBuildDevice ignores what init returns, and release runs
// after the layer context has been destroyed but before the device record is freed, so a release
// hook cannot rely on the context.
struct Variant {
    D3dDeviceHook init;
    D3dDeviceHook release;
};

// Returns false for a family without an entry and leaves *out unwritten, so the caller may read it
// only after a true result.
bool VariantOf(ULONG family, Variant* out) {
    switch (family) {
    case 2: *out = {InitFamily2, ReleasePlain}; return true;
    case 3: case 4: case 5: case 6: case 7: case 12: *out = {InitPlain, ReleasePlain}; return true;
    default: return false;
    }
}

// Turns the status of the layer's allocator into a null pointer on failure, so callers test the
// pointer alone.
void* Alloc(uint64_t size, ULONG tag) {
    void* p = nullptr;
    return HostAllocTagged(size, tag, &p) == kLayerOk ? p : nullptr;
}

// Rounds up to the next 64-byte boundary: 0x1010 becomes 0x1040, and 0x1040 stays as it is. Up to
// 63 bytes at the front are skipped, which is why the allocation sizes are checked against the
// struct size plus 63. The result must not be passed to HostFree; the raw pointer has to be kept
// for that.
template <typename T>
T* Align64(void* raw) {
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t{63});
}

// ---- fixed-function blocks ----

bool CreateFfVertex(D3dDevice* d, D3dFfConstantFiles* files) {
    void* raw = Alloc(kFfVertexAllocBytes, kTag3D);
    if (!raw) return false;
    std::memset(raw, 0, kFfVertexAllocBytes);
    auto* v = Align64<D3dFfVertexState>(raw);
    v->buffer_a = Alloc(kFfVertexBufferABytes, kTag3D);
    // The second buffer is tried only when the first exists, so testing buffer_b alone covers the
    // failure of either.
    v->buffer_b = v->buffer_a ? Alloc(kFfVertexBufferBBytes, kTag3D) : nullptr;
    if (!v->buffer_b) {
        HostFree(v->buffer_a);
        HostFree(raw);
        return false;
    }
    const float start[6] = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
    std::memcpy(v->start_floats, start, sizeof start);
    v->start_word = 0x00FAC688;
    v->flags = 0x180000;
    v->counters[0] = v->counters[1] = 1;
    v->values[0] = 0.0f;
    v->values[1] = v->values[2] = v->values[3] = 1.0f;
    v->mask = 0xFFFFFFFF;
    v->one = 1;
    v->zero = 0;
    v->zero64 = 0;
    v->lights = nullptr;
    v->light_count = 0;
    // 0 is a valid light index, so the zeroed block would read as light 0 in every slot; -1 marks
    // a slot as empty.
    for (LONG& l : v->slot_light) l = -1;
    // The constant files the fixed-function mode borrows get their start
    // values, so that the first draw of the device sends them.
    if (!D3dWriteFfStartConstants(d, files)) {
        HostFree(v->buffer_a);
        HostFree(v->buffer_b);
        HostFree(raw);
        return false;
    }
    // These point into memory the block does not own. The render-state and stage-state pointers
    // hold only while the 3D context lives, so FreeFfBlocks has to run before the context is
    // destroyed.
    v->context_pointers[0] = files->vs_const;
    v->context_pointers[1] = files->vs_changed;
    v->context_pointers[2] = d->hw3d ? d->hw3d->render_state : nullptr;
    v->context_pointers[3] = d->hw3d ? d->hw3d->stage_state : nullptr;
    // The generated programs' record reads the fixed-function constant
    // file and the 3D context's fog, point and viewport values.
    FfVertexState& ff = v->ff;
    ff.constants = files->vs_const;
    ff.changed = files->vs_changed;
    ff.view_projection = v->view_projection;
    ff.inverse_clip = v->inverse_clip;
    ff.hw_values = &v->hw_values;
    ff.hw = d->hw3d;
    // D3dLoadDefaultState has already run, so these are its defaults: fog start 0.0, fog end, fog
    // density and point size 1.0, and the display mode's height. The render states are stored as
    // ULONG bit patterns, hence memcpy and not a converting assignment. Without a 3D context the
    // values stay zero.
    if (const Hw3DContext* hw = d->hw3d) {
        std::memcpy(&v->hw_values.fog_start, &hw->render_state[36], sizeof(float));
        std::memcpy(&v->hw_values.fog_end, &hw->render_state[37], sizeof(float));
        std::memcpy(&v->hw_values.fog_density, &hw->render_state[38], sizeof(float));
        std::memcpy(&v->hw_values.point_size, &hw->render_state[154], sizeof(float));
        v->hw_values.viewport_height = hw->viewport.height;
    }
    // The token capacity counts whole ULONGs: 10242 / 4 gives 2560, and the last 2 bytes stay
    // outside it.
    ff.tokens = static_cast<ULONG*>(v->buffer_a);
    ff.token_capacity = kFfVertexBufferABytes / sizeof(ULONG);
    static_assert(kFfVsCacheNodes * sizeof(FfVsCacheNode) <= kFfVertexBufferBBytes);
    ff.nodes = static_cast<FfVsCacheNode*>(v->buffer_b);
    // c122 has been written and reported with the start constants above.
    D3dFfInitVertexState(nullptr, &ff);
    v->change_mask = 0xFFFFFFFF;
    // The block is attached to the device only when complete. The failure paths above free their
    // own pieces and leave the device's pointers alone, so ReleaseDevice does not free them a
    // second time.
    d->ff_vertex = v;
    d->ff_vertex_raw = raw;
    return true;
}

// Built like the vertex block, but it needs the constant files that CreateFfVertex has filled in,
// so it must come second.
bool CreateFfPixel(D3dDevice* d, const D3dFfConstantFiles& files) {
    void* raw = Alloc(kFfPixelAllocBytes, kTag3D);
    if (!raw) return false;
    std::memset(raw, 0, kFfPixelAllocBytes);
    auto* p = Align64<D3dFfPixelState>(raw);
    p->buffer_a = Alloc(kFfPixelBufferABytes, kTag3D);
    p->buffer_b = p->buffer_a ? Alloc(kFfPixelBufferBBytes, kTag3D) : nullptr;
    if (!p->buffer_b) {
        HostFree(p->buffer_a);
        HostFree(raw);
        return false;
    }
    p->constant_area = files.ps_const;
    p->context_pointer = d->hw3d ? d->hw3d->stage_state : nullptr;
    p->stage_mask = 255;
    p->word = 0;
    // Here 12290 / 4 gives 3072 tokens, again with 2 bytes left over.
    p->ps.tokens = static_cast<ULONG*>(p->buffer_a);
    p->ps.token_capacity = kFfPixelBufferABytes / sizeof(ULONG);
    static_assert(kFfPsCacheNodes * sizeof(FfPsCacheNode) <= kFfPixelBufferBBytes);
    p->ps.nodes = static_cast<FfPsCacheNode*>(p->buffer_b);
    d->ff_pixel = p;
    d->ff_pixel_raw = raw;
    return true;
}

// The generated programs are released first: their cache nodes lie in buffer_b, and the release
// calls need the layer context. Clearing the pointers makes a second call do nothing.
void FreeFfBlocks(D3dDevice* d) {
    if (d->ff_vertex) {
        D3dFfVsReleasePrograms(&d->ff_vertex->ff, d->layer);
        HostFree(d->ff_vertex->buffer_a);
        HostFree(d->ff_vertex->buffer_b);
        HostFree(d->ff_vertex->lights);
        HostFree(d->ff_vertex->ff.lights);
        HostFree(d->ff_vertex_raw);
        d->ff_vertex = nullptr;
        d->ff_vertex_raw = nullptr;
    }
    if (d->ff_pixel) {
        D3dFfPsReleaseShaders(&d->ff_pixel->ps, d->layer);
        HostFree(d->ff_pixel->buffer_a);
        HostFree(d->ff_pixel->buffer_b);
        HostFree(d->ff_pixel_raw);
        d->ff_pixel = nullptr;
        d->ff_pixel_raw = nullptr;
    }
}

// Empties the query list, destroying the sync objects of each query.
void ReleaseQueries(D3dDevice* d) {
    while (!D3dListEmpty(&d->queries)) {
        // The cast works because node is the first member of D3dQuery, so a list node's address is
        // also its query's address.
        auto* q = reinterpret_cast<D3dQuery*>(d->queries.next);
        D3dListUnlink(&q->node);
        for (SyncObject*& s : q->sync) {
            if (s) CtxDestroySyncObject(d->layer, s);
            s = nullptr;
        }
        HostFree(q);
    }
    // Both heads end up linked to themselves, so no pointer to a freed query is left in them.
    D3dListInit(&d->queries);
    D3dListInit(&d->second_list);
}

// Frees whatever the device holds; the layer context last but the hook.
void ReleaseDevice(D3dDevice* d) {
    D3dLegacyForgetDevice(d);
    // Everything in this block hands the device or its context to code that may need the layer, so
    // it runs while the context still exists and is skipped when there is none.
    if (d->layer) {
        D3dReleaseVideo(d);
        ReleaseQueries(d);
        D3dShaderTeardown(d);
        D3dShaderCacheDestroy(d, kScKindPixel);
        D3dShaderCacheDestroy(d, kScKindVertex);
        D3dFreeAllPalettes(d);
        D3dReleaseResources(d);
        // Comes after the resources are released, so that frees put off during that release are
        // carried out too, while there is still a context to do them with. The service entry is
        // optional.
        if (const SurfaceServices* sv = D3dSurfaces(d->layer); sv && sv->FlushDeferredFrees)
            sv->FlushDeferredFrees(d->layer);
    }
    D3dShaderStateFree(d);
    D3dFreeLegacyBlocks(d);
    FreeFfBlocks(d);
    if (d->layer) {
        // Cuts the link back first, so that code running during the context's destruction finds no
        // device whose blocks are already gone.
        d->layer->device = nullptr;
        CtxDestroy(&d->layer);
    }
    D3dDeleteAllStateBlocks(d);
    HostFree(d->state_block);
    d->state_block = nullptr;
    if (d->release_hook) d->release_hook(d);
    HostFree(d->caps);
    HostFree(d->resources);
    HostFree(d);
}

}  // namespace

// Interface number 4 does not exist here, so the index is not a plain subtraction: 3 gives 0 but 5
// gives 1. An unknown number stops in the debugger and then counts as index 0, the same as
// interface 3.
uint64_t D3dInterfaceVersionIndex(ULONG interface_number) {
    switch (interface_number) {
    case 3: return 0;
    case 5: return 1;
    case 6: return 2;
    case 7: return 3;
    case 8: return 4;
    case 9: return 5;
    default:
        plat::DebuggerStop("unknown Direct3D interface number");
        return 0;
    }
}

void D3dListInit(D3dListNode* head) { head->next = head->prev = head; }
// The node is left linked to itself, so unlinking it again changes nothing. A node whose links
// were never set must not be passed, since both neighbours are written through.
void D3dListUnlink(D3dListNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = node;
}
// The old successor is reached through at->next, so that link is overwritten last. With an empty
// list the head is both neighbours, and the same four writes give a one-node ring.
void D3dListInsertAfter(D3dListNode* at, D3dListNode* node) {
    node->prev = at;
    node->next = at->next;
    at->next->prev = node;
    at->next = node;
}
// Given the list head, this appends at the tail, because head->prev is the last node.
void D3dListInsertBefore(D3dListNode* at, D3dListNode* node) { D3dListInsertAfter(at->prev, node); }

// The low 16 bits of the key are the state id and the next 5 bits the bit number, so bit numbers
// run from 0 to 31. Key 0x3002A means id 42, bit 3.
ULONG D3dMarkHwStateDirty(Hw3DContext* hw, ULONG key) {
    return Hw3DMarkStateDirty(hw, key & 0xFFFF, (key >> 16) & 0x1F);
}

bool D3dIsApplication(LayerContext* ctx, ULONG id) { return ctx && ctx->application_id == id; }

// An id of 0 matches any application and a mask of 0 skips the flag test, so passing 0 for both is
// true for any context. With a mask, one matching flag is enough. For a context of another kind
// than Direct3D the options are refreshed before they are read.
bool D3dCheckAppWorkaround(LayerContext* ctx, ULONG id, uint64_t mask) {
    if (!ctx) return false;
    if (ctx->kind != kClientKindDirect3D) CtxRefreshAppOptions(ctx, 0);
    return (id == 0 || id == ctx->application_id) && (mask == 0 || (ctx->app_flags & mask) != 0);
}

HRESULT D3dBuildDevice(D3dDeviceWrapper* w, const D3DDDIARG_CREATEDEVICE* args) {
    // The host record must lead back to the wrapper before CtxCreate receives it below.
    w->host_record.service_handle = reinterpret_cast<ULONG_PTR>(w);
    CtxCreateRecord create = {};
    create.kind = kClientKindDirect3D;
    create.unit = 0;
    create.runtime_device = reinterpret_cast<uintptr_t>(w->runtime_device);
    create.host_record = &w->host_record;
    create.private_adapter_info = w->adapter_info;
    LayerContext* ctx = nullptr;
    if (CtxCreate(&ctx, &create) != kLayerOk) {
        CtxDestroy(&ctx);
        return E_OUTOFMEMORY;
    }
    ctx->cmd_buffer = w->command_buffer;
    ctx->cmd_buffer_size = w->command_buffer_size;
    ctx->alloc_list = w->allocation_list;
    ctx->alloc_list_size = w->allocation_list_size;
    ctx->patch_list = w->patch_list;
    ctx->patch_list_size = w->patch_list_size;
    CtxSetHw3DMode(ctx->current_3d, kClientModeDirect3D);

    HwInfo* info = CtxFirstHwInfo(ctx);
    // Missing hardware information, an unsupported family and a failed allocation all leave d null
    // and give E_OUTOFMEMORY. Up to here the device does not own the context, so it is destroyed
    // directly; after d->layer is set, ReleaseDevice does that.
    Variant variant;
    auto* d = info && VariantOf(info->identity.chip_kind, &variant)
                  ? static_cast<D3dDevice*>(Alloc(sizeof(D3dDevice) > kD3dDeviceBytes ? sizeof(D3dDevice) : kD3dDeviceBytes, kTagLayer))
                  : nullptr;
    if (!d) {
        CtxDestroy(&ctx);
        return E_OUTOFMEMORY;
    }
    d->current_block = nullptr;
    d->draw_counter = 0;
    d->open_occlusion = 0;
    d->mip_last = nullptr;
    d->mip_face = 0;
    std::memset(d->stage_surface, 0, sizeof d->stage_surface);
    std::memset(d->rs_override, 0, sizeof d->rs_override);
    d->state_block = nullptr;
    d->state_blocks = nullptr;
    d->state_block_count = 0;
    d->family = info->identity.chip_kind;
    d->init_hook = variant.init;
    d->release_hook = variant.release;
    d->wrapper = w;
    d->interface_number = args->Interface;
    d->version_index = D3dInterfaceVersionIndex(args->Interface);
    d->layer = ctx;
    ctx->device = d;
    ctx->host_interface_version = args->Version;
    ctx->host_caps = kD3dHostCaps;
    // Must come before the first path that can call ReleaseDevice: ReleaseQueries walks the list
    // until the head points to itself.
    D3dListInit(&d->queries);
    D3dListInit(&d->second_list);

    d->caps = static_cast<D3dCapsRecord*>(Alloc(sizeof(D3dCapsRecord), kTagLayer));
    if (!d->caps) {
        ReleaseDevice(d);
        return E_OUTOFMEMORY;
    }
    d->hw3d = ctx->current_3d;
    if (d->hw3d) d->hw3d->interface_index = static_cast<UCHAR>(d->version_index);

    // State: streams, state block 0 (the device goes on without it), the
    // recording words, the family hook, caps and defaults.
    std::memset(d->stream_table, 0, sizeof d->stream_table);
    d->state_block = Alloc(kStateBlock0Bytes, kTagLayer);
    if (d->state_block) static_cast<ULONG*>(d->state_block)[1] = kStateBlock0Bytes;
    d->state_blocks = nullptr;
    d->state_block_count = 0;
    d->recording = 0;
    std::memset(d->recording_words, 0, sizeof d->recording_words);
    // The hook reads hw3d and version_index, so both are set above.
    d->init_hook(d);
    // Needs the caps record and hw3d, and must run before CreateFfVertex, which copies fog, point
    // size and viewport height out of the state written here.
    D3dLoadDefaultState(d);
    D3dInitShadowBlock(d);

    D3dFfConstantFiles files = {};
    // The order matters: the vertex block fills in files and the pixel block reads it. If only the
    // pixel block fails, the vertex block already belongs to the device and ReleaseDevice frees
    // it.
    if (!CreateFfVertex(d, &files) || !CreateFfPixel(d, files)) {
        ReleaseDevice(d);
        return E_OUTOFMEMORY;
    }
    if (!D3dCreateResourceTable(d)) {
        ReleaseDevice(d);
        return E_OUTOFMEMORY;
    }
    // Set last, so a failed build leaves the wrapper's device pointer untouched.
    w->device = d;
    return S_OK;
}

HRESULT D3dTeardownDevice(D3dDevice* d) {
    if (!d) return E_INVALIDARG;
    // The wrapper lets go of the device before the release starts, and only if it still refers to
    // this one.
    if (d->wrapper && d->wrapper->device == d) d->wrapper->device = nullptr;
    ReleaseDevice(d);
    return S_OK;
}

// ---- the default state ----

namespace {

// Render states are ULONGs, so a float is stored as its IEEE bit pattern; 0x3F800000 is 1.0.
constexpr ULONG kFloatOne = 0x3F800000;
constexpr ULONG kFloatZero = 0;

// One row gives the index in render_state, the value, and the dirty id and bit to mark. States may
// share an id and differ in the bit: the wrap states 128 to 135 all use id 42 with bits 0 to 7.
struct DefaultState {
    ULONG state;
    ULONG value;
    ULONG id;   // internal state id (bit 0)
    ULONG bit;
};

// Render states: value as the runtime defines it, the id its handler marks.
constexpr DefaultState kDefaultRenderStates[] = {
    {7, 1, 3, 0},            // ZENABLE
    {8, 3, 5, 0},            // FILLMODE: solid
    {9, 2, 6, 0},            // SHADEMODE: Gouraud
    {14, 1, 8, 0},           // ZWRITEENABLE: TRUE
    {16, 1, 10, 0},          // LASTPIXEL
    {19, 2, 11, 0},          // SRCBLEND: one
    {20, 1, 12, 0},          // DESTBLEND: zero
    {171, 1, 71, 0},         // BLENDOP: add
    {193, 0xFFFFFFFF, 81, 0},  // BLENDFACTOR
    {22, 3, 13, 0},          // CULLMODE: counter-clockwise
    {23, 4, 14, 0},          // ZFUNC: less or equal
    {25, 8, 16, 0},          // ALPHAFUNC: always
    {24, 0, 15, 0},          // ALPHAREF
    {34, 0, 21, 0},          // FOGCOLOR
    {35, 0, 22, 0},          // FOGTABLEMODE: none
    {36, kFloatZero, 23, 0}, // FOGSTART
    {37, kFloatOne, 24, 0},  // FOGEND
    {38, kFloatOne, 25, 0},  // FOGDENSITY
    {53, 1, 33, 0},          // STENCILFAIL: keep
    {54, 1, 34, 0},          // STENCILZFAIL: keep
    {55, 1, 35, 0},          // STENCILPASS: keep
    {56, 8, 36, 0},          // STENCILFUNC: always
    {57, 0, 37, 0},          // STENCILREF
    {58, 0xFFFFFFFF, 38, 0}, // STENCILMASK
    {59, 0xFFFFFFFF, 39, 0}, // STENCILWRITEMASK
    {128, 0, 42, 0}, {129, 0, 42, 1}, {130, 0, 42, 2}, {131, 0, 42, 3},  // WRAP0-7
    {132, 0, 42, 4}, {133, 0, 42, 5}, {134, 0, 42, 6}, {135, 0, 42, 7},
    {136, 1, 43, 0},         // CLIPPING
    {156, 0, 62, 0},         // POINTSPRITEENABLE
    {154, kFloatOne, 59, 0}, // POINTSIZE
    {155, kFloatOne, 60, 0}, // POINTSIZE_MIN
    {166, kFloatOne, 61, 0}, // POINTSIZE_MAX
    {47, 0, 29, 0},          // ZBIAS
};
constexpr ULONG kStateColorWriteEnable = 168;
constexpr ULONG kStateColorWriteEnable1 = 190;
// One id serves the write masks of all render targets; the bit number is the target's index.
constexpr ULONG kIdColorWrite = 69;

// Texture-stage and sampler state numbers.
constexpr ULONG kTssTexture = 0, kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4;
constexpr ULONG kTssAlphaArg1 = 5, kTssAlphaArg2 = 6, kTssTexCoordIndex = 11, kTssAddressU = 13;
constexpr ULONG kTssAddressV = 14, kTssBorderColor = 15, kTssMagFilter = 16, kTssMinFilter = 17;
constexpr ULONG kTssMipFilter = 18, kTssLodBias = 19, kTssMaxMipLevel = 20, kTssMaxAnisotropy = 21;
constexpr ULONG kTssAddressW = 25;
constexpr ULONG kIdTexture = 87, kIdTexCoord = 98, kIdAddressU = 100, kIdAddressV = 101, kIdBorder = 102;
constexpr ULONG kIdLodBias = 106, kIdViewport = 139, kIdScissor = 73;
constexpr ULONG kVertexSamplers = 4;

// Stores the value and marks it dirty in one step, even if the value is unchanged. For state 131
// (id 42, bit 3) the key is 42 | 3 << 16 = 0x3002A.
void SetState(Hw3DContext* hw, ULONG* slot, ULONG value, ULONG id, ULONG bit) {
    *slot = value;
    D3dMarkHwStateDirty(hw, id | (bit << 16));
}

// The record number is both the row of stage_state and the dirty bit, so texture stages and vertex
// samplers share the same ids. An anisotropy limit of 0 is raised to 1.
void SamplerDefaults(Hw3DContext* hw, ULONG record, ULONG max_anisotropy) {
    ULONG* st = hw->stage_state[record];
    SetState(hw, &st[kTssAddressU], 1, kIdAddressU, record);
    SetState(hw, &st[kTssAddressV], 1, kIdAddressV, record);
    st[kTssAddressW] = 1;
    SetState(hw, &st[kTssBorderColor], 0, kIdBorder, record);
    st[kTssMagFilter] = 1;
    st[kTssMinFilter] = 1;
    st[kTssMipFilter] = 0;
    SetState(hw, &st[kTssLodBias], 0, kIdLodBias, record);
    st[kTssMaxMipLevel] = 0;
    st[kTssMaxAnisotropy] = max_anisotropy ? max_anisotropy : 1;
}

}  // namespace

void D3dLoadDefaultState(D3dDevice* d) {
    LayerContext* ctx = d->layer;
    // The descriptors are built before the test for a 3D context, so a device without one still
    // has its caps. The target and stage counts below are read from them.
    if (ctx->limits_block) std::memcpy(d->caps->adapter_caps, ctx->limits_block, sizeof d->caps->adapter_caps);
    D3dBuildCapsDescriptors(d, 0);
    Hw3DContext* hw = d->hw3d;
    if (!hw) return;
    d->cleared_pointer = nullptr;

    for (const DefaultState& s : kDefaultRenderStates) SetState(hw, &hw->render_state[s.state], s.value, s.id, s.bit);
    hw->depth_enable = 1;  // ZENABLE 1: the depth type above
    const D3DCAPS9* caps = d->caps->descriptor[0].caps9;
    // Without a caps block, or with a count of 0, one target is assumed and the loop below does
    // nothing. With 4 targets the masks go to states 168, 190, 191 and 192.
    const ULONG targets = caps && caps->NumSimultaneousRTs ? caps->NumSimultaneousRTs : 1;
    SetState(hw, &hw->render_state[kStateColorWriteEnable], 0xF, kIdColorWrite, 0);
    for (ULONG t = 1; t < targets && t < 4; ++t)
        SetState(hw, &hw->render_state[kStateColorWriteEnable1 + t - 1], 0xF, kIdColorWrite, t);

    ULONG stages = caps ? caps->common.MaxTextureBlendStages : 0;
    // Keeps the loop inside the texture-stage records; the vertex samplers' records begin at
    // kHw3DTextureStages.
    if (stages > kHw3DTextureStages) stages = kHw3DTextureStages;
    // The query's status is not checked; a limit that stays 0 becomes 1 in SamplerDefaults.
    ULONG max_anisotropy = 0;
    HwInfoRequest req = {kHwInfoWord12, 0, &max_anisotropy, sizeof max_anisotropy};
    CtxGetHwInfo(ctx, &req);
    for (ULONG stage = 0; stage < stages; ++stage) {
        ULONG* st = hw->stage_state[stage];
        SetState(hw, &st[kTssTexture], 0, kIdTexture, stage);
        // Only stage 0 is active by default; the others start disabled. Each stage takes the
        // texture coordinate set of its own number.
        st[kTssColorOp] = stage == 0 ? 4 : 1;  // modulate / disable
        st[kTssColorArg1] = 2;                 // texture
        st[kTssColorArg2] = 1;                 // current
        st[kTssAlphaOp] = stage == 0 ? 2 : 1;  // select argument 1 / disable
        st[kTssAlphaArg1] = 2;
        st[kTssAlphaArg2] = 1;
        SetState(hw, &st[kTssTexCoordIndex], stage, kIdTexCoord, stage);
        SamplerDefaults(hw, stage, max_anisotropy);
    }
    for (ULONG v = 0; v < kVertexSamplers; ++v) SamplerDefaults(hw, kHw3DTextureStages + v, max_anisotropy);

    // Viewport and scissor: the current display mode of the unit.
    ULONG mode[2] = {};
    uint8_t block[kHwFormatBlockBytes] = {};
    HwInfoRequest mode_req = {kHwInfoFormat, ctx->unit, block, sizeof block};
    if (CtxGetHwInfo(ctx, &mode_req) == kLayerOk) std::memcpy(mode, block, sizeof mode);
    hw->viewport = Hw3DViewport{0, 0, mode[0], mode[1], 0.0f, 1.0f};
    D3dMarkHwStateDirty(hw, kIdViewport);
    hw->scissor[0] = hw->scissor[1] = 0;
    hw->scissor[2] = mode[0];
    hw->scissor[3] = mode[1];
    D3dMarkHwStateDirty(hw, kIdScissor);
    hw->state_changed = 1;
}
