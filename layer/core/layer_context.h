// The layer context: the per-device context of the shared hardware layer.
// A host creates one per rendering device and passes it first to every layer
// call. This header holds the record's fields, the create record, creation
// and destruction with the order of the sub-objects, the per-application
// option values, the process-wide shared cell and the one-line accessors.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/core/host_services.h"
#include "platform/base/types.h"

struct AdapterRecord;
struct DriverOptions;
struct OptionReaderRow;
struct CmdBufManager;
struct SysMemPool;
struct DrawOps;
struct SurfaceManager;
struct Hw3DContext;
struct VideoObject;
struct SharedCell;
struct LayerSubObjects;
struct OptSettingsRecord;

constexpr uint64_t kLayerContextMarker = 0xDEADBEEF;

// Client kinds (the create record's kind word).
constexpr ULONG kClientKindLegacy = 2;    // the legacy command path
constexpr ULONG kClientKindDirect3D = 4;  // a Direct3D device: allocates through the plain heap pair
constexpr ULONG kClientKindOpenGL = 8;    // the OpenGL driver
constexpr ULONG kClientKindNoAppValues = 1;  // bit 0: per-application values are not read
constexpr ULONG kClientKindGlOptions = 8;    // bit 3: OpenGL option adjustments on (re)load


struct LayerContext {
    void* family_block;
    Hw3DContext* stream_3d;
    void* binding_parameter;
    uint16_t dirty_group_count;
    ULONG kind;          // client kind (creation flags)
    ULONG host_mode;     // the host's mode word (HostServices::host_mode)
    ULONG zero_word;
    uint64_t marker;     // kLayerContextMarker after allocation
    uint64_t zero_qword;
    HostRecord* host_record;      // null until the host sets it
    LayerContext** owner_slot;    // the slot that receives the context
    DriverOptions* options;       // options block of this context's unit
    CmdBufManager* cmd_buf;
    SysMemPool* sys_mem_pool;
    DrawOps* draw_ops;
    SurfaceManager* surface_manager;
    Hw3DContext* current_3d;
    AdapterRecord* adapter_record;
    VideoObject* video;
    SharedCell* shared_cell;
    void* legacy_driver;
    void* limits_block;   // typed block kind 11, 112 bytes
    void* kind12_block;   // typed block kind 12, 4 bytes
    void* cmd_buffer;
    ULONG cmd_buffer_size;
    void* patch_list;
    ULONG patch_list_size;
    void* alloc_list;
    ULONG alloc_list_size;
    const uint8_t* private_adapter_info;  // the 120-byte block the kernel hands out
    ULONG flags;
    ULONG application_id;
    uint64_t app_flags;
    uint64_t app_values[4];
    const OptionReaderRow* option_row;
    void* device;
    ULONG validated;
    // Unit index (display unit, 0 or 1) from the create record.
    ULONG unit;
    // Next context of the owner's chain; the adapter record is released by
    // the last context of the chain that still holds it.
    LayerContext* next;
    // Handle passed first with every host request when there is no host record.
    ULONG_PTR host_handle;
    // Last runtime-callback error (0 = none).
    ULONG error_word;
    // The runtime's device handle (0 until the host sets it); fence objects
    // need it to reach the kernel-mode driver.
    ULONG_PTR runtime_device;
    // The shared fence page as mapped into this process by the first fence
    // object of the context (null until then), and its 32-bit GPU address.
    void* fence_page;
    ULONG fence_page_gpu;
    // Built-in per-application workaround words of the option readers.
    uint64_t driver_patch;
    ULONG gen5_patch;
    // 1 when creation raised the adapter record's context count, so that
    // destruction lowers it only then.
    ULONG counted;
    // The sub-object table the context was created with (destruction uses
    // the same one).
    const LayerSubObjects* subobjects;
    // The host's routine that frees class-2 system-memory blocks, with the
    // value it is called with (SysMemSetFreeRoutine).
    ULONG_PTR sysmem_free_value;
    void (*sysmem_free_routine)(ULONG_PTR value, uint64_t handle0, uint64_t handle1);
    // The host's interface version (0x20000 and up: fog is its own output
    // float in software-processed vertices).
    ULONG host_interface_version;
    // The host's capability word (kHostCap*; 0 when the host offers none).
    ULONG host_caps;
};

// Host capability bits the surface code reads.
constexpr ULONG kHostCapTextureWriteBack = 0x1;  // a block-compressed texture view writes back into its parent
constexpr ULONG kHostCapBlockTags = 0x2;         // render targets, depth buffers and sub-allocations get block tags
// The depth bits: swizzled 32-bit and 15-bit colour without alpha in video
// memory, the hierarchical-depth companion and the stencil companion of a
// depth buffer.
constexpr ULONG kHostCapDepthSwizzle = 0x100;
constexpr ULONG kHostCapHierarchicalDepth = 0x200;
constexpr ULONG kHostCapStencilCompanion = 0x400;

// The context named by the context's owner slot (the one that holds the
// adapter record); the context itself when the slot is unset or empty.
inline LayerContext* CtxOwner(LayerContext* ctx) {
    if (ctx && ctx->owner_slot && *ctx->owner_slot) return *ctx->owner_slot;
    return ctx;
}

// Handle for host requests: the host record's, else the context's own.
inline ULONG_PTR CtxHostHandle(const LayerContext* ctx) {
    if (!ctx) return 0;
    return ctx->host_record ? ctx->host_record->service_handle : ctx->host_handle;
}

// The host's adapter record reached through the host record, or null.
inline const HostAdapterRecord* CtxHostAdapter(const LayerContext* ctx) {
    return ctx && ctx->host_record ? ctx->host_record->adapter : nullptr;
}

// ---- creation and destruction ----

// The create record a host fills (56 bytes in both trees).
struct CtxCreateRecord {
    ULONG kind;          // +0 bit 0: per-application values are not read
    ULONG unit;          // +4 display unit of the device
    // +8, +16, +24: the host's own arguments. The layer takes the first two:
    // the runtime's device handle (0: none yet), which fence objects need,
    // and the host's record for the context (null: none), which adapter
    // record creation reads; the third is the host's alone.
    uint64_t runtime_device;
    union {
        HostRecord* host_record;
        uint64_t host_record_bits;
    };
    uint64_t host_arg;
    union {              // +32 the slot that receives the context
        LayerContext** owner_slot;
        uint64_t owner_slot_bits;
    };
    ULONG unit_value;    // +40 stored in the hardware information's word 17
    ULONG reserved44;
    union {              // +48 the 120-byte private adapter information
        const uint8_t* private_adapter_info;
        uint64_t private_adapter_info_bits;
    };
};
static_assert(sizeof(CtxCreateRecord) == 56);
static_assert(offsetof(CtxCreateRecord, runtime_device) == 8);
static_assert(offsetof(CtxCreateRecord, host_record_bits) == 16);
static_assert(offsetof(CtxCreateRecord, owner_slot_bits) == 32);
static_assert(offsetof(CtxCreateRecord, unit_value) == 40);
static_assert(offsetof(CtxCreateRecord, private_adapter_info_bits) == 48);

constexpr ULONG kLimitsBlockBytes = 112;
constexpr ULONG kKind12BlockBytes = 4;

// ---- per-application options ----

// Copies the per-application values of the options block into the context
// (cleared when the block turns them off) and sets the application id.
void CtxReadAppValues(LayerContext* ctx);
LayerStatus CtxSetAppValues(LayerContext* ctx, uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4);
// The option-reader row in use for the context (the owner's), or null.
const OptionReaderRow* CtxOptionRow(LayerContext* ctx);

// Reads an option; absent, the 32-bit default at `byte_index` of
// `defaults` is taken. 1.
LONG OptReadWithBlockDefault(LayerContext* ctx, const WCHAR* name, ULONG* value, const void* defaults,
                             ULONG byte_index);
// Writes the 4-byte value under `name` with the caller's flags; on success
// also stores it at `byte_index` of `block`: 1, else -1.
LONG OptWriteFromValue(LayerContext* ctx, ULONG flags, const WCHAR* name, ULONG value, void* block,
                       ULONG byte_index);

// ---- the process-wide shared cell ----

struct SharedCell {
    ULONG count;         // contexts holding it
    ULONG cpu_features;  // kCpu* bits (32-bit OpenGL build)
};
static_assert(sizeof(SharedCell) == 8);

constexpr ULONG kCpuId = 1;
constexpr ULONG kCpuMmx = 2;
constexpr ULONG kCpuSse = 4;
constexpr ULONG kCpuSse2 = 8;
constexpr ULONG kCpu3DNow = 16;

// ---- one-line accessors ----

// Installs the buffers a render hands back: each one that is not null
// (each size that is not 0) replaces the context's.
inline void CtxTakeNewBuffers(LayerContext* ctx, void* command, ULONG command_size, void* allocations,
                              ULONG allocation_size, void* patches, ULONG patch_size) {
    if (command) ctx->cmd_buffer = command;
    if (command_size) ctx->cmd_buffer_size = command_size;
    if (allocations) ctx->alloc_list = allocations;
    if (allocation_size) ctx->alloc_list_size = allocation_size;
    if (patches) ctx->patch_list = patches;
    if (patch_size) ctx->patch_list_size = patch_size;
}

LayerStatus CtxStorePointer(void** slot, void* value);
LayerStatus CtxSetCmdBufManager(LayerContext* ctx, CmdBufManager* manager);
LayerStatus CtxClearCmdBufManager(LayerContext* ctx);
LayerStatus CtxSetSysMemPool(LayerContext* ctx, SysMemPool* pool);
LayerStatus CtxClearSysMemPool(LayerContext* ctx);
LayerStatus CtxSetSurfaceManager(LayerContext* ctx, SurfaceManager* manager);
LayerStatus CtxClearSurfaceManager(LayerContext* ctx);
LayerStatus CtxSetAdapterRecord(LayerContext* ctx, AdapterRecord* record);
LayerStatus CtxClearAdapterRecord(LayerContext* ctx);
LayerStatus CtxSetSharedCounter(LayerContext* ctx, SharedCell* cell);
LayerStatus CtxClearSharedCounter(LayerContext* ctx);
LayerStatus CtxSetVideoObject(LayerContext* ctx, VideoObject* video);
void* CtxGetDevice(LayerContext* ctx);
LayerStatus CtxEmptyAccessor1(LayerContext* ctx);
LayerStatus CtxEmptyAccessor2(LayerContext* ctx);
LayerStatus CtxEmptyAccessor3(LayerContext* ctx);
// Option-reader slots 3, 4 and 5 (nothing, result 0, without a row or slot).
uint64_t CtxOptGetAppValue(LayerContext* ctx, ULONG selector);
LayerStatus CtxOptSpare(LayerContext* ctx);
LayerStatus CtxOptSettingsRequest(LayerContext* ctx, OptSettingsRecord* request);
// Slot 22 of the current video object's row; 0 without one.
ULONG_PTR CtxVideoCall22(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
