// The operating-system services table of the OpenGL driver (built once by
// the process frame, copied into every GL context), the drawable
// configuration a context renders with, and the back end's adapter record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"

struct GlContext;
struct WglRenderContext;  // the process frame's rendering context (opaque here)
struct GlAdapterRecord;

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
    void (*wait_drawable_mutex)(void* mutex);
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
    uintptr_t (*kernel[17])(void* a, void* b, void* c, void* d);  // slots 18-34
    GlAdapterRecord* adapter;
    uint32_t adapter_index;
    WglRenderContext* rc;
};
constexpr size_t kGlOsServiceSlots = 35;
static_assert(offsetof(GlOsServices, display_mode_changed) == 17 * sizeof(void*));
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
