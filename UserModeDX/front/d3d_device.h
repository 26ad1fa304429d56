// The Direct3D driver's own records: the adapter object, the device wrapper
// the runtime holds as its device handle, the core device with its caps
// record, fixed-function blocks and resource table, and the resource record
// behind a resource handle. The functions that build and use them live in
// the files named after each concern.
#pragma once
#include <cstddef>
#include <cstdint>

#include "UserModeDX/front/d3d_caps.h"
#include "UserModeDX/front/ff_pixel_record.h"
#include "UserModeDX/front/ff_vertex_record.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/hal/adapter_hal.h"
#include "nivra/private_adapter_info.h"
#include "platform/d3d9rt/d3d9_ddi.h"

struct D3dDevice;
struct D3dDeviceWrapper;
struct SurfaceObject;

// ---- adapter ----

struct D3dAdapter {
    HANDLE runtime_adapter;
    ULONG interface_number;
    ULONG runtime_version;
    PFND3DDDI_QUERYADAPTERINFOCB query_adapter_info;
    PFND3DDDI_GETMULTISAMPLEMETHODLISTCB second_callback;
    D3dDeviceWrapper* caps_device;  // the internal device that answers caps queries
};

// ---- device wrapper ----

constexpr ULONG kHandleMapStep = 1024;

struct D3dDeviceWrapper {
    HANDLE runtime_device;
    ULONG interface_number;
    ULONG runtime_version;
    void* command_buffer;
    ULONG command_buffer_size;
    D3DDDI_ALLOCATIONLIST* allocation_list;
    ULONG allocation_list_size;
    D3DDDI_PATCHLOCATIONLIST_UM* patch_list;
    ULONG patch_list_size;
    D3DDDI_DEVICECALLBACKS callbacks;
    uint8_t adapter_info[nivra::kPrivateAdapterInfoSize];
    uint8_t* handle_map;  // one byte per handle, 1 = in use
    ULONG handle_map_size;
    D3dAdapter* adapter;
    D3dDevice* device;
    HostRecord host_record;  // the layer context's host record
};

// Handle map: step 1 hands out 1, 2, 3, ...; step 2 (vertex declarations)
// 1, 3, 5, .... 0 when the map cannot grow (nothing is handed out).
ULONG D3dAllocHandle(D3dDeviceWrapper* wrapper, ULONG step);
void D3dFreeHandle(D3dDeviceWrapper* wrapper, ULONG handle);

// ---- lists ----

struct D3dListNode {
    D3dListNode* next;
    D3dListNode* prev;
};
void D3dListInit(D3dListNode* head);
void D3dListUnlink(D3dListNode* node);
void D3dListInsertAfter(D3dListNode* at, D3dListNode* node);
void D3dListInsertBefore(D3dListNode* at, D3dListNode* node);
inline bool D3dListEmpty(const D3dListNode* head) { return head->next == head; }

// ---- fixed-function blocks ----

constexpr ULONG kFfVertexAllocBytes = 6208;
constexpr ULONG kFfVertexBufferABytes = 10242;
constexpr ULONG kFfVertexBufferBBytes = 36864;
constexpr ULONG kFfPixelAllocBytes = 1728;
constexpr ULONG kFfPixelBufferABytes = 12290;
constexpr ULONG kFfPixelBufferBBytes = 86016;
constexpr ULONG kFfLightSlots = 8;     // lights enabled at a time
constexpr ULONG kFfMatrixSlots = 14;   // texture 0-7, world 0-3, view, projection
constexpr ULONG kFfMaxLights = 0x10000;  // light indices the table grows for

// A light record: the light, then its flags.
struct D3dFfLight {
    D3DDDI_LIGHT desc;
    ULONG created;
    ULONG has_data;
    ULONG enabled;
};

// The fixed-function vertex state block (the state handlers add the rest
// of its layout).
struct D3dFfVertexState {
    float start_floats[6];  // 0.5, 0.5, 0.5, 0.5, 1.0, 1.0
    ULONG start_word;       // 0x00FAC688
    ULONG flags;            // bits 0x180000 at creation
    ULONG counters[2];      // 1, 1
    float values[4];        // 0, 1.0, 1.0, 1.0
    ULONG mask;             // 0xFFFFFFFF
    ULONG one;
    ULONG zero;
    uint64_t zero64;
    void* context_pointers[4];  // into the 3D context
    void* buffer_a;
    void* buffer_b;
    ULONG light_count;          // records of the light table
    D3dFfLight* lights;         // the light table, or null
    LONG slot_light[kFfLightSlots];  // light index per active-light slot, -1: empty
    UCHAR slot_byte[kFfLightSlots];  // 0xFF when the slot is (re)assigned
    ULONG active_mask;
    ULONG slot_changed;
    ULONG active_count;
    float material[17];
    // The generated programs' record: its texture, world, view and
    // projection matrices are the transform slots 0-13 in that order, and
    // its constant dirty word is what the handlers mark.
    FfVertexState ff;
    double view_projection[16];  // the record's view x projection
    double inverse_clip[16];     // and its inverse clip transform
    FfVertexHwValues hw_values;  // the 3D context's values the upload reads
    float saved_projection[16];  // the projection rule's last projection
    ULONG projection_flag;
    LONG generated_shaders;     // driver-generated vertex shaders issued: -1 .. -n
    // Written by the state handlers, read by the fixed-function generators.
    ULONG render_state[256];    // copies of the vertex-processing render states
    ULONG key;                  // bit 0 lighting, 1 specular, 2 normalize, 3 local viewer
    UCHAR texcoord_index[16];   // per texture stage, 3 bits
    UCHAR texgen[16];           // bit 0 transform on, bits 1-3 generation code
    UCHAR count_code[16];       // 2-bit transform-count code
    ULONG change_mask;
};
static_assert(sizeof(D3dFfVertexState) + 63 <= kFfVertexAllocBytes);
static_assert(offsetof(FfVertexState, world) == offsetof(FfVertexState, texture) + kFfStages * 16 * sizeof(float));
static_assert(offsetof(FfVertexState, view) == offsetof(FfVertexState, world) + kFfWorlds * 16 * sizeof(float));
static_assert(offsetof(FfVertexState, projection) == offsetof(FfVertexState, view) + 16 * sizeof(float));
static_assert(kFfStages + kFfWorlds + 2 == kFfMatrixSlots);

// Transform slot n's matrix (texture 0-7, world 0-3, view, projection).
// Each slot is named through its own array (indexing on past texture[0]
// would step outside that array's bounds).
inline float* D3dFfMatrix(D3dFfVertexState* v, ULONG slot) {
    if (slot < kFfStages) return v->ff.texture[slot];
    if (slot < kFfStages + kFfWorlds) return v->ff.world[slot - kFfStages];
    return slot == kFfStages + kFfWorlds ? v->ff.view : v->ff.projection;
}
inline const float* D3dFfMatrix(const D3dFfVertexState* v, ULONG slot) {
    return D3dFfMatrix(const_cast<D3dFfVertexState*>(v), slot);
}

struct D3dFfPixelState {
    void* constant_area;
    void* context_pointer;
    ULONG stage_mask;  // 255
    ULONG word;        // 0
    void* buffer_a;
    void* buffer_b;
    LONG generated_shaders;
    ULONG colorkey_enable;
    ULONG texture_factor;
    ULONG texture_constant_mask;  // bit n = stage n
    ULONG bump_matrix_mask;       // bit n = stage n
    ULONG special_texture_mask;   // 8 bits
    ULONG compressed;             // bit n: stage n's texture is compressed
    ULONG colorkey_disable_inv;   // stage 0: 1 when the colour key is not disabled
    ULONG colorkey_value;         // stage 0
    FfPixelRecord ps;             // the generated shaders' key and cache
};
static_assert(sizeof(D3dFfPixelState) + 63 <= kFfPixelAllocBytes);

// ---- resources ----

// A resource record (16 + 8 x n bytes).
struct D3dResource {
    ULONG origin;     // 0 created, 1 opened
    ULONG count;      // sub-resources
    ULONG pool;
    ULONG flags;      // D3DDDIRF_*
    uint64_t surface[1];  // n references
};
constexpr size_t D3dResourceBytes(ULONG n) { return 16 + 8ull * n; }
static_assert(offsetof(D3dResource, surface) == 16);

inline SurfaceObject* D3dResourceSurface(const D3dResource* r, ULONG index) {
    return reinterpret_cast<SurfaceObject*>(static_cast<uintptr_t>(r->surface[index]));
}

constexpr ULONG kResourceTableStep = 1024;
// The table's answer for a handle outside it.
inline D3dResource* const kNoResource = reinterpret_cast<D3dResource*>(~uintptr_t{0});
constexpr ULONG kNoSlot = 0xFFFFFFFF;

// ---- core device ----

constexpr ULONG kStreamEntries = 17;
constexpr ULONG kStateBlock0Bytes = 22736;
constexpr ULONG kD3dDeviceBytes = 888;

using D3dDeviceHook = ULONG (*)(D3dDevice* device);

// A query of the device's query list.
struct D3dQuery {
    D3dListNode node;
    D3dListNode pending;  // in the device's pending list while issued and unanswered
    ULONG id;
    ULONG type;           // 8 event, 9 occlusion
    ULONG ready;
    ULONG value;
    ULONG size;           // 4
    ULONG state;          // 0x1 ended, 0x2 begun
    ULONG draws_at_begin;
    SyncObject* sync[3];  // event or end object, begin object, fence
    ULONG responded;
};

struct D3dDevice {
    uint64_t version_index;        // 0-5 for runtime interfaces 3, 5, 6, 7, 8, 9
    D3dCapsRecord* caps;
    void* cleared_pointer;
    ULONG recording;
    ULONG recording_words[7];
    void* state_block;             // state block 0
    void* state_blocks;
    ULONG state_block_count;
    ULONG family;                  // chip family code of the variant
    D3dDeviceHook init_hook;
    D3dDeviceHook release_hook;
    LayerContext* layer;
    D3dListNode queries;
    D3dListNode second_list;
    D3dFfVertexState* ff_vertex;
    void* ff_vertex_raw;
    D3dFfPixelState* ff_pixel;
    void* ff_pixel_raw;
    Hw3DContext* hw3d;
    struct {
        ULONG_PTR value;   // the application's buffer handle
        ULONG needs_sync;  // the buffer lies in local video memory
    } stream_table[kStreamEntries];  // streams 0-15, then the index buffer
    ULONG resource_slots;          // slot count
    ULONG resource_allocations;    // slot allocations made (never decreased)
    D3dResource** resources;
    ULONG resource_empty_word;     // no empty slot below 64 times this
    D3dDeviceWrapper* wrapper;
    ULONG query_counter;
    ULONG interface_number;
    ULONG render_failed;       // the last flush's render callback failed
    ULONG last_deallocated;    // runtime resource of the last whole-resource deallocation
    void* current_block;       // the block being recorded, else state block 0
    SurfaceObject* stage_surface[kHw3DStageRecords];  // per texture stage and vertex sampler
    ULONG rs_override[8];      // render-state override mask (states 1-256)
    ULONG draw_counter;        // draws made
    ULONG open_occlusion;      // occlusion queries begun and not ended
    const D3dResource* mip_last;  // mipmap generation: the last cube resource
    ULONG mip_face;               // and the face it was given
    void* shaders;                // the shader and constant state (made on first use)
    // Render targets: the application's value of each slot and of the
    // depth-stencil slot, and what binding derived from a bound sub-surface
    // (its chain head; a sub-surface flag and its mip level).
    ULONG_PTR target_value[kHw3DRenderTargets];
    ULONG_PTR depth_value;
    SurfaceObject* target_parent[kHw3DRenderTargets];
    ULONG target_word[kHw3DRenderTargets][2];
    // The palette table, indexed by palette handle (grown in steps of 1024).
    void** palettes;
    ULONG palette_slots;
    // The legacy command path: its merged-index block (made on first need),
    // its surface-handle table (front-end resource values by handle) and
    // the command buffers it ran.
    void* index_merge;
    uint64_t* legacy_handles;
    ULONG legacy_handle_capacity;
    ULONG dp2_calls;
};

// Frees the legacy command path's blocks of a device (its merged-index
// block and surface-handle table; the legacy path defines it).
void D3dFreeLegacyBlocks(D3dDevice* device);
// Every legacy context that borrowed the device forgets it before the
// device's records go (the legacy path defines it).
void D3dLegacyForgetDevice(D3dDevice* device);

// Interface version index of a runtime interface number.
uint64_t D3dInterfaceVersionIndex(ULONG interface_number);

// Device construction and teardown.
HRESULT D3dBuildDevice(D3dDeviceWrapper* wrapper, const D3DDDIARG_CREATEDEVICE* args);
HRESULT D3dTeardownDevice(D3dDevice* device);
// Marks an internal state id dirty: key = id | bit << 16. The bit mask.
ULONG D3dMarkHwStateDirty(Hw3DContext* hw, ULONG key);
bool D3dIsApplication(LayerContext* ctx, ULONG id);
bool D3dCheckAppWorkaround(LayerContext* ctx, ULONG id, uint64_t mask);
// Writes the default render, texture-stage, viewport and scissor state.
void D3dLoadDefaultState(D3dDevice* device);

// The device of a device handle (null for a null handle or no device).
D3dDevice* D3dDeviceOf(HANDLE device_handle);
