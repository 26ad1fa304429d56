// The layer context: the per-device context of the shared hardware layer.
// A host creates one per rendering device and passes it first to every layer
// call. This header holds the record's fields; the context's lifecycle
// (creation of its sub-objects, destruction) lives with the code that builds
// it.
#pragma once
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

constexpr uint64_t kLayerContextMarker = 0xDEADBEEF;

// Client kinds (the create record's kind word).
constexpr ULONG kClientKindLegacy = 2;    // the legacy command path
constexpr ULONG kClientKindDirect3D = 4;  // a Direct3D device: allocates through the plain heap pair
constexpr ULONG kClientKindOpenGL = 8;    // the OpenGL driver
constexpr ULONG kClientKindNoAppValues = 1;  // bit 0: per-application values are not read
constexpr ULONG kClientKindGlOptions = 8;    // bit 3: OpenGL option adjustments on (re)load

constexpr ULONG kHostModeWddm = 1;

struct LayerContext {
    void* family_block;
    Hw3DContext* stream_3d;
    void* binding_parameter;
    uint16_t dirty_group_count;
    ULONG kind;          // client kind (creation flags)
    ULONG host_mode;     // kHostModeWddm for both hosts of this system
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
};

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
