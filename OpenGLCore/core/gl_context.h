// The GL context: one record per rendering context (and one for the
// process-wide null context) holding the copy of the services table, the
// context's methods, its drawable configuration, limits, state, the four
// dispatch-table copies, the back ends' hooks and the per-thread tail.
#pragma once
#include <cstddef>
#include <cstdint>

#include "OpenGLCore/core/gl_attrib.h"
#include "OpenGLCore/core/gl_objects.h"
#include "OpenGLCore/core/gl_derive.h"
#include "OpenGLCore/core/gl_enable.h"
#include "OpenGLCore/core/gl_lighting.h"
#include "OpenGLCore/core/gl_raster.h"
#include "OpenGLCore/core/gl_select.h"
#include "OpenGLCore/core/gl_services.h"
#include "OpenGLCore/core/gl_soft_batch.h"
#include "OpenGLCore/core/gl_stub_abi.h"
#include "OpenGLCore/core/gl_transform.h"
#include "OpenGLCore/core/gl_types.h"

// ---- back-end hooks ----

// Every hook takes the context and up to four argument words; unused words
// are 0. Slot 1 answers a 64-bit result (low word non-zero on success).
using GlHook = uint64_t (*)(GlContext* ctx, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
constexpr uint32_t kGlDeviceHookCount = 173;
enum GlHookSlot : uint32_t {
    kHookMakeCurrent = 0,
    kHookLoseCurrent = 1,
    kHookDetach = 2,
    kHookDrawNotify = 3,
    kHookBrokenBatchDraw = 4,  // (ctx, final flag in the low byte)
    kHookValidateDraw = 17,
    kHookDrawSelector = 23,  // a word, never set
    kHookDraw = 20,
    kHookValidateState = 28,
    kHookFlush = 114,
    kHookFinish = 115,
    kHookClear = 116,
    kHookSwapInterval = 164,
    kHookDrawableSupport = 172,
};
struct GlDeviceHooks {
    GlHook slot[kGlDeviceHookCount];
};
// The software rasterizer's slots, called after the hardware ones.
struct GlSoftHooks {
    GlHook make_current, lose_current, detach;
    GlDeviceHooks* device;  // the software device's whole set (slot 16 its state), null until attached
};
// Answer bit of hook 172: the context can render to another pixel format.
constexpr uint32_t kGlDrawableCanRender = 0x10;

// The empty hook and compile-table entry: takes anything, returns 0.
uint64_t __glHwNoOp(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// ---- services of the later GL subsystems ----

// The raster position as the state queries report it (texture of the
// active unit), and the current edge flag.
struct GlRasterValues {
    float window[4];
    float color[4];
    float texture[4];
    float distance;
    uint8_t valid;
    uint8_t edge_flag;
};

// What context construction, make-current, lose-current and destruction
// call of the display lists, programs, pixel path and software rasterizer.
// Every member is set (an empty operation until the subsystem is built).
// Each GL module adds its members here and fills them in the ICD's module
// set (OpenGLCore/icd/icd_modules.cpp); the core calls the modules above it
// only through these.
struct GlQueryValues;  // OpenGLCore/core/gl_query.h
struct GlModuleServices {
    int (*init_list_state)(GlContext* ctx);    // display-list namespace
    void (*free_list_state)(GlContext* ctx);
    int (*share_list_state)(GlContext* ctx, GlContext* source);
    void (*flush_pending_list_run)(GlContext* ctx);  // begin-mode word 2
    void (*release_list_resources)(GlContext* ctx);
    void (*fill_compile_entries)(GlEntry* slots);  // the display lists' compile entries, over the compile table
    int (*init_program_state)(GlContext* ctx);  // programs and shader objects
    void (*free_program_state)(GlContext* ctx);
    int (*share_program_state)(GlContext* ctx, GlContext* source);
    int (*init_pixel_state)(GlContext* ctx);    // evaluators, pixel transfer, colour scales
    void (*free_pixel_state)(GlContext* ctx);
    int (*attach_soft_rasterizer)(GlContext* ctx);  // fills the software slots
    int (*create_clip_stage)(GlContext* ctx);
    void (*destroy_clip_stage)(GlContext* ctx);  // frees what create_clip_stage made
    void (*flush_vertex_buffer)(GlContext* ctx);  // draws the pending captured batch (begin-mode word 3)
    // Inside glBegin/glEnd: draws the vertices captured so far as one piece
    // (final 0: the batch goes on with the same primitive).
    void (*break_immediate_batch)(GlContext* ctx, int final);
    int (*init_vertex_state)(GlContext* ctx);   // capture, current values, draw description
    void (*free_vertex_state)(GlContext* ctx);
    // Writes the modules' GL entries over a dispatch table being built:
    // table -1 the execute table, else a GlEntryVariant (the attribute
    // entries of one copy). The core's own entries are already in place.
    void (*fill_entries)(GlEntry* slots, int table);
    // Buffer and texture objects: their namespaces and per-context state.
    int (*init_object_state)(GlContext* ctx);
    void (*free_object_state)(GlContext* ctx);
    int (*share_object_state)(GlContext* ctx, GlContext* source);
    // A buffer whose last array reference went away: completes a pending delete.
    void (*release_buffer)(GlContext* ctx, GlBufferObject* buffer);
    // The pixel path's format/type check (records its error; 0 refused) and
    // its conversion of a texture image (0 after the error it recorded).
    int (*check_pixel_format_type)(GlContext* ctx, GLenum format, GLenum type);
    int (*tex_image_transfer)(GlContext* ctx, const GlTexImageTransfer* transfer);
    // The read buffer's rectangle at (x, y) of the transfer's size copied
    // into the level region: 1 done, 2 nothing of it inside the read
    // buffer, 0 failed.
    int (*copy_tex_transfer)(GlContext* ctx, const GlTexImageTransfer* transfer, int32_t x, int32_t y);
    // Applies the deferred attributes of the capture group (flags 0x1, 0x4,
    // 0x8): a deferred normal and colour become current and the requested
    // state word is applied, before a query, a pixel operation or a switch.
    void (*apply_deferred_attributes)(GlContext* ctx);
    // A colour deferred outside glBegin/glEnd (flag 0x8) becomes the current colour; the flag is cleared.
    void (*take_deferred_color)(GlContext* ctx);
    void (*geometry_cache_frame_step)(GlContext* ctx);  // on a swap: the geometry cache's frame ends
    void (*end_geometry_caching)(GlContext* ctx);       // caching off for good: the cache is freed first
    // Context methods 9 and 10: a pbuffer's colour buffer bound as, and
    // released from, a texture image (0 refused).
    int (*bind_tex_image)(GlContext* ctx, void* pbuffer, int buffer);
    int (*release_tex_image)(GlContext* ctx, void* pbuffer, int buffer);
    // The object bound to a unit's target when it is complete, else null.
    void* (*complete_texture)(GlContext* ctx, uint32_t unit, uint32_t target);
    // Whether two texture objects' selected images are one hardware surface.
    int (*same_texture_surface)(GlContext* ctx, void* a, void* b);
    // After a state change that alters how draws run: 0x1 sets the
    // in-use-stale flag of the capture, 0x2 resets the glDrawArrays and
    // glDrawElements entries to their selecting ones, 0x4 also the
    // glArrayElement entries and the reselect-pending flag.
    void (*reselect_draw_paths)(GlContext* ctx, uint32_t what);
    // The state queries' view of the vertex state: a current attribute
    // (0-31 by format attribute) and the raster position.
    void (*get_current_attribute)(GlContext* ctx, uint32_t attribute, float out[4]);
    void (*get_raster_position)(GlContext* ctx, GlRasterValues* out);
    // The attribute stacks' view: the bytes of the current values with the
    // raster position (which 0), of the client arrays (1), of the pixel
    // transfer modes (2) or the pixel store modes (3); null when the
    // module keeps none.
    void* (*attrib_region)(GlContext* ctx, uint32_t which, size_t* bytes);
    // Puts saved client arrays (a copy of region 1) back; the arrays keep
    // the buffer objects they read now.
    void (*restore_client_arrays)(GlContext* ctx, const void* saved);
    // After a region (which 2 or 3: the pixel transfer modes, the pixel
    // store modes) was written back: the module's own change marks.
    void (*attrib_region_restored)(GlContext* ctx, uint32_t which);
    // Unpacks a 32x32 polygon stipple under the unpack store modes.
    void (*unpack_stipple)(GlContext* ctx, const uint8_t* mask, uint8_t* out128);
    // Packs the 32x32 polygon stipple under the pack store modes (glGetPolygonStipple).
    void (*pack_stipple)(GlContext* ctx, const uint8_t* stipple128, uint8_t* out);
    // The array index of a vertex-shader variant id, -1 when it names none.
    int (*variant_array_index)(GlContext* ctx, uint32_t id);
    // Answers a state query over a module's state (texture bindings, pixel
    // store and transfer, client arrays); 0 for a name no module keeps.
    int (*query_module_state)(GlContext* ctx, GLenum name, GlQueryValues* out);
    // glGetPointerv of a module's pointer (the client arrays'); 0 for another name.
    int (*query_module_pointer)(GlContext* ctx, GLenum name, void** out);
    // GL_TEXTURE_BIT: writes the texture units' bound names, parameter
    // copies and unit state into out (null: only the size) and returns the
    // bytes; the restore rebinds differing names and, unless copy, writes
    // the saved parameters into the objects bound then.
    size_t (*save_texture_units)(GlContext* ctx, void* out);
    void (*restore_texture_units)(GlContext* ctx, const void* saved, int copy);
    // The program error string of glGetString (the last failed program string's message).
    const char* (*program_error_string)(GlContext* ctx);
    // Validation of the programs group: the programs' and shaders' in-force flags.
    void (*update_programs_in_force)(GlContext* ctx);
    // One array element as list floats with its attribute tokens (0, or the GL error that stops it).
    uint32_t (*fetch_array_element)(GlContext* ctx, uint32_t index, float* bbox, float** floats, uint8_t** edges, uint32_t** tokens);
};
constexpr int kGlExecuteEntries = -1;
// The services in force (process-wide); null restores the empty ones.
void __glSetModuleServices(const GlModuleServices* services);
const GlModuleServices& __glModules();
// The empty set: every member a no-op that answers success.
const GlModuleServices& __glEmptyModules();

// ---- implementation record ----

struct GlImplementationRecord {
    uint32_t limits[23];     // the default counts in field order
    uint32_t reserved0;
    uint32_t masks[5];
    uint32_t count256;
    float point_size_granularity, point_size_max, line_granularity;
    float smooth_line_min, line_width_max, line_width_granularity;
    uint8_t flags[2];
    const char* vendor;
    const char* renderer;
    const char* version;
    uint32_t max_lights;        // read by state validation
    uint32_t max_clip_planes;
    uint32_t max_texture_units;
};
// Fields of the limits the core reads by name.
constexpr uint32_t kImplLimitMaxLights = 5;    // default 8
constexpr uint32_t kImplLimitClipPlanes = 1;   // default 6
constexpr uint32_t kImplLimitTextureUnits = 5;
constexpr uint32_t kImplLimitAttribStack = 13, kImplLimitClientAttribStack = 14;  // default 16 each

// ---- the context ----

struct GlContextMethods {
    int (*destroy)(GlContext* ctx);
    int (*lose_current)(GlContext* ctx, void** saved);
    int (*make_current)(GlContext* ctx, int32_t slot, void** saved);
    int (*share_lists)(GlContext* ctx, GlContext* source);
    int (*copy_context)(GlContext* dst, GlContext* src, uint32_t mask);
    int (*set_drawable)(GlContext* ctx, const GlDrawableConfig* draw, const GlDrawableConfig* read);
    int (*notify_drawable)(GlContext* ctx, uint32_t flags);
    int (*update_drawable_config)(GlContext* ctx);
    int (*swap_interval)(GlContext* ctx, int set, int interval);
    int (*bind_tex_image)(GlContext* ctx, void* pbuffer, int buffer);
    int (*release_tex_image)(GlContext* ctx, void* pbuffer, int buffer);
    int (*release_drawable)(GlContext* ctx, void* drawable);
    int (*query_drawable_support)(GlContext* ctx, uint32_t* answer);
};
static_assert(sizeof(GlContextMethods) == 13 * sizeof(void*));
constexpr uint32_t kNotifyWindowChange = 4, kNotifySwap = 8, kNotifyDrawableChanged = 16, kNotifyRevalidate = 32;

// The attribute-group region: the state a lose-current saves per thread.
constexpr size_t kGlSavedStateBytes = 12596;
struct GlStateGroups {
    uint32_t error;            // first GL error since glGetError, 0 none
    uint32_t render_mode;      // GL_RENDER at creation
    uint32_t summary;          // change words: summary, nine groups, the accumulated copies
    uint32_t group[9];
    uint32_t acc_summary;
    uint32_t acc_group[9];
    int32_t viewport[4];
    int32_t scissor[4];
    uint32_t draw_buffer, read_buffer;
    float current_color[4];
    float current_normal[3];
    int32_t swap_interval;
    GlRasterState raster;
    GlEnableState enables;
    GlLightingState lighting;
    GlFogState fog;
    GlSelectHit select_hit;
    uint8_t rest[kGlSavedStateBytes - 40 * 4 - sizeof(GlRasterState) - sizeof(GlEnableState) -
                 sizeof(GlLightingState) - sizeof(GlFogState) - sizeof(GlSelectHit)];  // the groups of the state Parts to come
};
static_assert(sizeof(GlStateGroups) == kGlSavedStateBytes);

// Immediate mode as far as the dispatch needs it.
struct GlCapture {
    uint32_t begin_mode;     // 0 none, 1 inside glBegin/glEnd, 2 list run pending, 3 batch pending
    uint32_t begin_selector; // the selector glBegin installs
    uint32_t primitive;      // mode of the open glBegin
    uint32_t vertex_count;   // vertices of the open or pending batch
    uint8_t caching[2];      // geometry-caching flags
    // Deferred attributes: 0x1 the requested-state word differs from the
    // applied one, 0x4 a normal and 0x8 a colour given outside
    // glBegin/glEnd wait for the next glBegin, draw or query.
    uint16_t deferred;
    uint8_t in_use_stale;    // the attributes the pipeline reads must be recomputed
    uint8_t* vertex_buffer;
    uint8_t* index_buffer;
    uint8_t* third_buffer;
    uint8_t* record_stream;
    uint8_t* segment_table;
    uint8_t* hash_table;
    uint8_t* scratch[3];
    size_t scratch_size[3];
};

// The object namespaces, each shared by reference count (opaque here).
struct GlNamespaces {
    void* lists;
    void* textures;
    void* buffers;
    void* queries;
    void* programs;
    void* shader_objects;
    void* fragment_shaders;
    void* vertex_shaders;
};

struct GlPixelState;  // OpenGLCore/pixel/pixel_state.h

struct GlBackEndState {
    uint32_t state_word;
    GlDeviceHooks* active_hooks;
    void* cached_draw;
    void* color_buffer;  // the layer surface the context draws its colour into, null when none
    // Raster position: begin, transform (ctx, pointer to x y z w), end.
    GlHook raster_begin, raster_pos, raster_end;
    uint8_t raster_disabled;
    // Waits, at most the given milliseconds, for the fence of the last
    // submitted command buffer; non-zero when it passed (glFinish).
    GlHook wait_last_fence;
    struct ClipStageState* clip_stage;  // the context's clip stage and its hand-back hooks
    GlClipHandBack clip_hand_back;
};

constexpr uint32_t kCtxFlagFirstMakeCurrent = 0x1;
constexpr uint32_t kCtxFlagDrawableChange = 0x2;
constexpr uint32_t kCtxFlagBit7 = 0x80;
constexpr uint32_t kCtxFlagPaletteDisplay = 0x8000;

struct GlContext {
    GlOsServices os;
    GlContextMethods methods;
    const GlDrawableConfig* read_config;
    const GlDrawableConfig* draw_config;
    GlDrawableConfig config;
    GlImplementationRecord impl;
    GlStateGroups state;
    // Dispatch group: the selector (distance from the context to slot 0 of
    // the copy in force), the saved selector, and the four copies.
    uint32_t selector;
    uint32_t saved_selector;
    GlDispatchTable outside;
    GlDispatchTable capture;
    GlDispatchTable replay;
    GlDispatchTable compile;
    GlCapture imm;
    struct GlVertexState* vtx;  // immediate mode, current values, draw description (vertex/)
    GlNamespaces ns;
    GlBufferBindings buffers;     // buffer objects bound to targets and vertex arrays
    struct GlTextureState* tex;   // texture units and objects (the texture module allocates it)
    GlDeviceHooks hooks;
    GlSoftHooks soft;
    GlBackEndState be;
    GlTransformState xform;
    GlChangeMarks marks;
    GlDerivedState derived;
    struct ClipStageState* clip_stage;  // the clip stage (softrast/), null until created
    GlSoftBatch soft_batch;             // the back end's processed vertices of the draw
    GlSoftDirty soft_dirty;             // the change words the software device has not validated
    GlDrawableBuffers* draw_drawable;   // the buffers the software device draws into, null none
    GlDrawableBuffers* read_drawable;
    GLuint draw_framebuffer;            // the bound draw framebuffer object's name, 0 the window's
    GlStateGroups validated;  // the state last handed to the back end
    char* extension_string;
    GlSelectState select;      // selection: name stack, hit records
    GlFeedbackState feedback;  // feedback buffer
    GlAttribStacks attrib;     // server and client attribute stacks
    int32_t thread_slot;     // back-end thread slot, -1 while not current
    uint32_t flags;
    GlPixelState* pixel;        // pixel store, transfer and map state (the pixel module's)
    const void* list_executing;  // non-null while a display list executes
    struct GlListContext* list_state;  // display-list compile and replay state (lists/), null until made
    struct GlProgramState* prog;  // programs and shaders (the program module's), null until made
};
#ifndef GL_NO_SELECTOR_CHECK
static_assert(offsetof(GlContext, selector) == GL_CONTEXT_SELECTOR_OFFSET, "the entry stubs read the selector here");
#endif

// Selector values of the four copies.
inline uint32_t GlSelectorOf(const GlContext* ctx, const GlDispatchTable& t) {
    return static_cast<uint32_t>(reinterpret_cast<const char*>(&t.slots[0]) - reinterpret_cast<const char*>(ctx));
}
// The copy the selector names (the stubs' view).
inline GlEntry const* GlSlotsInForce(const GlContext* ctx) {
    return reinterpret_cast<GlEntry const*>(reinterpret_cast<const char*>(ctx) + ctx->selector);
}

// Creates a context from the services table and a drawable configuration
// (null for the null context's all-zero one); null on failure.
GlContext* __glCreateContext(const GlOsServices* os, const GlDrawableConfig* config);
// Records a GL error in the calling thread's context (the first is kept).
GlContext* __glSetError(GLenum code);
// The thread's GL-context word, unchecked.
GlContext* __glGetCurrentContext();
void __glSetCurrentContext(GlContext* ctx);
// Marks every state group changed, and derives and hands over what changed.
void __glMarkAllStateDirty(GlContext* ctx);
void __glValidateState(GlContext* ctx);
// ORs the change words into the software device's copies (ctx->soft_dirty).
void __glAccumulateSoftDirty(GlContext* ctx);
// Geometry caching off for good: the cache, record stream and index are freed, the plain entries installed.
void __glTurnCachingOff(GlContext* ctx);
// Immediate-mode and draw buffers (allocated at state initialisation).
int __glAllocImmediateBuffers(GlContext* ctx);
void __glFreeImmediateBuffers(GlContext* ctx);
int __glAllocDrawScratch(GlContext* ctx);
void __glFreeDrawScratch(GlContext* ctx);

// The process's count of make-currents that reached the core minus
// releases (kept by the process frame, read by the caching rule).
extern int32_t __glMakeCurrentCount;

// The back end in force: the adapter record's operations and the adapter
// open and close. The default answers success and fills nothing.
struct GlBackEndProcs {
    int (*open_adapter)(const GlOsServices* os, uint32_t process_id);
    void (*close_adapter)(uint32_t process_id);
    void (*init_adapter_ops)(GlAdapterRecord* record);
};
void __glSetBackEnd(const GlBackEndProcs* procs);  // null restores the default
const GlBackEndProcs& __glBackEnd();
const GlBackEndProcs& __glDefaultBackEnd();  // the one null restores
// The process-wide adapter record the back end fills.
GlAdapterRecord* __glAdapterRecord();
