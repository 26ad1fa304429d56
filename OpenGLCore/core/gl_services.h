// The operating-system services table of the OpenGL driver (built once by
// the process frame, copied into every GL context), the drawable
// configuration a context renders with, and the back end's adapter record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/base/graphics_kernel.h"
#include "platform/base/types.h"

struct GlContext;
struct WglRenderContext;  // the process frame's rendering context (opaque here)
struct WglDrawable;       // the process frame's drawable (opaque here)
struct GlAdapterRecord;

// What a kernel context hands out (written by the create-context service).
struct GlKernelContextInfo {
    uint32_t adapter;
    uint32_t device;
    uint32_t context;
    void* command_buffer;
    uint32_t command_buffer_size;   // bytes
    void* allocation_list;
    uint32_t allocation_list_size;  // entries
    void* patch_list;
    uint32_t patch_list_size;       // entries
};
#if defined(__i386__)
static_assert(sizeof(GlKernelContextInfo) == 36);
#endif

// The head of a render request the caller fills: the submission, then
// the buffers and lists the kernel hands back (0 when it gives none).
struct GlRenderRequest {
    uint32_t context;
    uint32_t command_offset;
    uint32_t command_length;
    uint32_t allocation_count;
    uint32_t patch_count;
    void* new_command_buffer;
    uint32_t new_command_buffer_size;
    void* new_allocation_list;
    uint32_t new_allocation_list_size;
    void* new_patch_list;
    uint32_t new_patch_list_size;
    uint32_t flags;
};
#if defined(__i386__)
static_assert(sizeof(GlRenderRequest) == 48);
#endif

// The configuration of a drawable, derived from its pixel format.
struct GlDrawableConfig {
    int32_t width, height;
    uint32_t double_buffered;  // 1 when the format has a back buffer
    uint32_t pixel_type;       // 0 RGBA, 1 colour index
    uint32_t color_bits;
    uint32_t red_bits, green_bits, blue_bits, alpha_bits;
    uint32_t red_shift, green_shift, blue_shift, alpha_shift;
    uint32_t red_mask, green_mask, blue_mask, alpha_mask;
    uint32_t depth_bits, stencil_bits, accum_bits, aux_buffers;
    uint32_t pixel_format;     // 1-based format the configuration came from
    uint32_t flags;            // the format's descriptor flags
    uint32_t change_count;     // moved by every size or layout change
    uint32_t reserved[3];
};
static_assert(sizeof(GlDrawableConfig) == 108);

// Heap, log, lock and drawable services of the process frame (slots 0-17),
// the kernel-thunk services (18-34), then three data words set before each
// context is created.
struct GlOsServices {
    void* (*alloc)(GlContext* ctx, size_t bytes);
    void* (*calloc)(GlContext* ctx, size_t count, size_t size);
    void* (*realloc)(GlContext* ctx, void* block, size_t bytes);
    void (*free)(GlContext* ctx, void* block);
    void (*log_warning)(GlContext* ctx, const char* text);
    // Logs, then reports the failure to the caller (0) instead of ending
    // the process.
    int (*log_fatal)(GlContext* ctx, const char* text);
    void (*set_proc_table)(GlContext* ctx, const void* table);
    int (*wait_drawable_mutex)(void* mutex);  // 1 held, 0 timed out
    void (*release_drawable_mutex)(void* mutex);
    void (*enter_lock)();
    void (*leave_lock)();
    HANDLE (*get_drawable_window)(GlContext* ctx);
    HANDLE (*create_display_dc)(WglRenderContext* rc);
    void (*delete_dc)(WglRenderContext* rc, HANDLE dc);
    int (*present_locked)(GlContext* ctx);
    void (*get_display_mode)(uint32_t* width, uint32_t* height, uint32_t* bits);
    void* (*get_window_buffer)(HANDLE pbuffer, uint32_t buffer);
    void (*display_mode_changed)(GlContext* ctx);
    // Kernel-thunk services: 0 or a failure status (HRESULT or the
    // kernel's own, as each says).
    int32_t (*open_kernel_interface)();
    int32_t (*close_kernel_interface)();
    int32_t (*query_adapter_info)(void* buffer, uint32_t size);
    int32_t (*create_kernel_context)(WglRenderContext* rc, GlKernelContextInfo* info);
    int32_t (*destroy_kernel_context)(WglRenderContext* rc, const uint32_t* context);
    int32_t (*render)(WglRenderContext* rc, GlRenderRequest* request);
    int32_t (*lock_allocation)(WglRenderContext* rc, uint32_t* allocation, void** address, uint32_t flags);
    int32_t (*unlock_allocation)(WglRenderContext* rc, const uint32_t* allocations, uint32_t count);
    int32_t (*create_shared_primary)(WglRenderContext* rc, uint32_t* allocation, uint32_t* resource,
                                     void* private_data, uint32_t private_size);
    int32_t (*create_allocation)(WglRenderContext* rc, uint32_t* allocation, uint32_t* resource,
                                 D3DDDI_ALLOCATIONINFO* info);
    int32_t (*destroy_allocation)(WglRenderContext* rc, const uint32_t* resource, const uint32_t* allocations,
                                  uint32_t count);
    int32_t (*query_allocation)(WglRenderContext* rc, void* unused, const uint32_t* allocations, uint32_t count);
    int32_t (*stub_zero)(WglRenderContext* rc, void* pointer);
    int32_t (*nop0_31)();
    int32_t (*nop0_32)();
    int32_t (*set_exclusive_owner)(WglDrawable* drawable, int32_t take);
    int32_t (*escape)(WglRenderContext* rc, void* data, uint32_t size);
    GlAdapterRecord* adapter;
    uint32_t adapter_index;
    WglRenderContext* rc;
};
constexpr size_t kGlOsServiceSlots = 35;
static_assert(offsetof(GlOsServices, display_mode_changed) == 17 * sizeof(void*));
static_assert(offsetof(GlOsServices, open_kernel_interface) == 18 * sizeof(void*));
static_assert(offsetof(GlOsServices, render) == 23 * sizeof(void*));
static_assert(offsetof(GlOsServices, set_exclusive_owner) == 33 * sizeof(void*));
static_assert(offsetof(GlOsServices, adapter) == kGlOsServiceSlots * sizeof(void*));
static_assert(offsetof(GlOsServices, rc) == 37 * sizeof(void*));
static_assert(sizeof(GlOsServices) == 38 * sizeof(void*));
#if defined(__i386__)
static_assert(sizeof(GlOsServices) == 152);
#endif

// The back end's per-adapter record: its operations by number, then the
// kernel handles the thunk services keep.
struct GlAdapterRecord {
    void (*display_mode_ops[3])(void* arg);            // 0 mode changed, 1 after, 2 last context
    int (*thread_attach)(uint32_t thread_id);          // optional: null when none
    int (*thread_detach)(int32_t slot, void (*free_fn)(GlContext*, void*));  // optional
    int (*fill_implementation)(GlContext* ctx);        // per-chip configuration
    int (*attach_context)(GlContext* ctx);             // fills the context's hooks
    int32_t (*claim_thread_slot)(uint32_t thread_id);  // the thread's back-end slot
    void (*release_thread_slot)(int32_t slot);
    uint32_t (*memory_value)();                        // adapter memory, for geometry caching
    uint32_t adapter_handle;
    uint32_t video_source_id;
    uint32_t luid_low, luid_high;
    uint32_t device_handle;
    HANDLE excl_check_mutex, excl_mutex;
};
