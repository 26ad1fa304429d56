// The GL hardware back end: the process-wide adapter (opened at process
// attach, closed at detach) with its chip code and per-chip operations, the
// layer devices (the process-wide one and one per context), the context
// attach with the device hooks, and the back-end state of each context.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/backend/gl_hw_emit_state.h"
#include "OpenGLCore/core/gl_context.h"
#include "layer/core/host_services.h"

struct LayerContext;
struct Hw3DContext;

// ---- chip codes ----

// 0: an adapter without the hardware path; 4-7 and 13 have the full back
// end (4, 5, 6, 7 are the layer's chip kinds of the generation-4 chips).
constexpr uint32_t kGlChipNone = 0;
bool GlHwIsHardwareChip(uint32_t chip_code);

// ---- the host record ----

// File services of the host record: the layer names its files with a
// "log:" prefix; the rest is a plain file name inside the log directory.
constexpr char kGlHwLogPrefix[] = "log:";
constexpr uint32_t kGlHwOpenDirectory = 1, kGlHwOpenCreate = 2;
using GlHwFileOpen = uint32_t (*)(const char* name, uint32_t flags, HANDLE* handle);
using GlHwFileClose = uint32_t (*)(HANDLE handle);
using GlHwFileWrite = uint32_t (*)(HANDLE handle, const void* buffer, uint32_t length);

constexpr uint32_t kGlHwInfoBlockBytes = 18320;
constexpr uint32_t kGlHwInfoDescriptionWord = 16;  // the description area's first word
struct GlHwHostRecord {
    HostRecord layer;            // what the layer reaches its host through
    GlHwHostRecord** back;       // the process-wide slot that holds the record
    uint32_t process_word;
    uint32_t version;            // 1537
    uint32_t channel_mask[3];    // 0xFF, 0xFF00, 0xFF0000
    uint32_t flag;               // 1
    GlHwFileOpen open_file;
    GlHwFileClose close_file;
    GlHwFileWrite write_file;
    uint32_t* hw_info;           // kGlHwInfoBlockBytes, zeroed at creation
    uint32_t second_word;        // the adapter answer's second word
};

// The directory the file services are confined to (created on demand).
void __glHwSetLogDirectory(const char* directory);
uint32_t __glHwFileOpen(const char* name, uint32_t flags, HANDLE* handle);
uint32_t __glHwFileClose(HANDLE handle);
uint32_t __glHwFileWrite(HANDLE handle, const void* buffer, uint32_t length);

// ---- the process-wide adapter state ----

constexpr uint32_t kGlHwPrivateInfoBytes = 120;
constexpr uint32_t kGlHwCommandSpaceEntries = 1024;
constexpr uint32_t kGlHwAnswerWords = 8;

struct GlHwAdapterState {
    uint32_t adapter_index;
    int32_t open_contexts;           // contexts attached and not detached
    LayerContext* device;            // the process-wide layer device
    GlHwHostRecord* host;
    // The kernel's whole block: the layer reads its words past byte 82 too
    // (bus and slot, feature flags, the reserved area).
    uint8_t private_info[kGlHwPrivateInfoBytes];
    uint64_t adapter_words[2];       // the front end's adapter words (its LUID)
    uint32_t answer[kGlHwAnswerWords];  // adapter query 13: chip code first
    GlKernelContextInfo kernel;      // the process-wide device's kernel context
    uint32_t* command_space;         // kGlHwCommandSpaceEntries
    uint32_t memory[5];              // size, two private words, 34, 1 << count
    uint16_t host_word;
    uint32_t shared_words[4];        // filled by each device configuration
    const GlOsServices* os;          // the services the adapter was opened with
    bool open;
};
GlHwAdapterState& __glHwAdapter();
// Guards the process-wide device, the host record's shared blocks and the
// open-context count: every context on every thread goes through it.
std::mutex& __glHwDeviceLock();

// ---- adapter open, close and per-chip operations ----

// 1 on success, 0 on failure with every step already done undone.
int __glHwOpenAdapter(const GlOsServices* os, uint32_t adapter_index);
int __glHwCloseAdapter();
uint32_t __glHwGetChipCode(uint32_t adapter_index);
// Fills the adapter record's operations by chip code (a code outside 0,
// 4-7 and 13 leaves them as they were) and resets the 256-entry table.
void __glHwInitAdapterOps(GlAdapterRecord* record);
int __glHwFillImplementationRecord(GlContext* ctx);
// The process-wide 256-entry table (second word of each entry, -1 empty).
struct GlHwSlotEntry {
    uint32_t owner;
    int32_t value;
};
constexpr uint32_t kGlHwSlotEntries = 256;
const GlHwSlotEntry* __glHwSlotTable();

int __glHwFlushCommandBuffer(LayerContext* device);  // a context's device
int __glHwFlushDevice(LayerContext* device);         // the process-wide device (locked)

// The six adapter requests to the kernel side. No kernel service answers
// them in this driver: each answers "not supported" and writes nothing.
constexpr uint32_t kGlHwRequestNotSupported = 0x80004001u;
uint32_t __glHwAdapterRequest(uint32_t code, const void* argument, void* answer, uint32_t answer_size);

uint64_t __glHwNoOpTrue(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// The back end the process frame installs in place of the default one
// (a back end a test installed is kept), and its removal at detach.
void __glHwInstallBackEnd();
void __glHwUninstallBackEnd();
const GlBackEndProcs& __glHwBackEndProcs();

// Test seam: the chip code the next adapter query answers (-1: the layer's).
void __glHwInjectChipCode(int32_t code);

// ---- the per-context back-end state ----

constexpr uint32_t kGlHwStateBytes = 14464;
constexpr uint32_t kGlHwFloatWords = 13;
constexpr uint32_t kHookBackEndState = 16;
constexpr uint32_t kHookPixelsBegin = 24, kHookPixelsEnd = 25, kHookRasterBegin = 26, kHookRasterEnd = 27;
// Chip-flag bits.
constexpr uint32_t kGlHwChipFlagCapability = 1, kGlHwChipFlagApplication = 2, kGlHwChipFlagDevice = 4;

struct GlHwBackEndState {
    GlOsServices head;               // the caller's kernel-interface record
    LayerContext* device;            // the context's own layer device
    GlKernelContextInfo kernel;
    const GlDrawableConfig* drawable;  // set by make-current, cleared by lose-current
    int32_t engine;                  // -1: no engine
    uint32_t chip_flags;
    uint32_t kind_pair[2][2];        // hardware-kind pairs
    uint32_t context_flag;
    uint32_t lighting_stage;         // 1: the generator's lighting stage is installed
    uint32_t generator_flags;        // bit 4: device codes 225 and 226
    uint32_t* command_space;         // the process-wide table
    float view_floats[kGlHwFloatWords];
    uint8_t view_flag;
    const GlDrawableConfig* config;  // the context's drawable configuration at attach
    uint32_t first_validation;
    uint32_t capability;             // answered by hook 172
    GlDeviceHooks* active;           // the hardware hooks, or the software device's while it is active
    GlDeviceHooks soft_device;       // the software device's record
    void* extra;                     // optional, freed at detach
    uint32_t owners[4];              // surface property 49 of new window buffers, by owner index
    int32_t stream_slot;             // 1 + the stream table's slot of the context, 0 none
    GlHwTargets targets;             // the drawable's buffers and the render targets
    GlHwEmitState emit;              // what the state emitters keep beside the layer's 3D state
    struct GlHwDrawState* draw;      // the draw path's state (gl_hw_validate.h), made on first use
    struct GlFfState* ff;            // the fixed-function shader generators (gl_ff_shaders.h), made at the first draw
    struct GlHwProgState* prog;      // the program back end's state (gl_prog_arb.h), made at attach
    GlDrawableBuffers soft_buffers;  // the drawable as the software device sees it (gl_hw_soft_buffers.h)
    struct SyncObject* finish_fence;  // what glFinish waits for (gl_hw_sync.h), made at the first wait
    uint8_t reserved[1];
};

// Sets the chip-flag bits from the layer device's application id (95-97
// bit 4; 277 and 351 bit 2; 225 and 226 the generator's bit 4) and its
// capability word (bit 0x400: bit 1). Attach runs it last.
void __glHwSetChipFlags(GlHwBackEndState* state);
// The context's state (hook slot 16), or null when not attached.
GlHwBackEndState* __glHwState(GlContext* ctx);
// Attach: 1, or 0 with nothing allocated and the hooks as they were.
int __glHwAttachContext(GlContext* ctx);
uint64_t __glHwDetachContext(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// Marks register group `group` (bits 0-15) with bit `group >> 16` dirty in
// the layer's dirty-state tracking; returns the group's slot number.
uint32_t __glHwMarkStateDirty(Hw3DContext* hw, uint32_t group);

// ---- layer devices ----

// The creation request handed to the creation step.
struct GlHwCreateRequest {
    uint32_t kind;                     // 8
    uint32_t zero[2];
    uint32_t host_second_word;
    GlHwHostRecord* host;
    uint32_t* description;             // the hardware-information block's description area
    uint8_t private_info[kGlHwPrivateInfoBytes];
    uint16_t* adapter_word;
};
// The layer-device creation step: 0, or 3 with nothing left allocated.
uint32_t __glHwCreateLayerDevice(uint32_t kind, LayerContext** slot, const GlHwCreateRequest* request,
                                 ULONG_PTR host_handle);
// The per-context device step: 1, or 0 with nothing left allocated.
int __glHwCreateContextDevice(GlContext* ctx, GlHwBackEndState* state, const GlOsServices* head);
// Releases the context's device and its kernel context; lowers the count.
void __glHwReleaseContextDevice(GlHwBackEndState* state);
// Hands the device its settings; the layer's answer of the last hand-over.
uint32_t __glHwConfigureDevice(LayerContext* device);
// The process-wide callback table the layer devices share: entries 0, 1
// and 3 are the file services (open, close, write); 2 is the host's own.
// Creation fills the empty ones and keeps what is already set.
struct GlHwCallbackTable {
    void* entry[4];
};
GlHwCallbackTable& __glHwCallbacks();
// Installs the layer's per-generation sub-object rows (once per process is
// enough; again is harmless).
void __glHwInstallLayerRows();
void __glHwFillCallbacks();
