// The sub-objects a layer context creates belong to other subsystems:
// surfaces (the surface manager and surface objects), 3D hardware state (the
// 3D context's operation row and dirty-state table), draws, shaders, software
// vertex processing, the vertex-shader code generator and video. The layer
// reaches each of them only through the per-generation table below, so the
// subsystem that provides them installs its table and the layer's own code
// does not change.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/core/layer_status.h"
#include "nivra/surface_fields.h"
#include "platform/base/types.h"

struct LayerContext;
struct Hw3DContext;
struct DrawOps;
struct JitMachine;

// ---- surfaces ----

// Kind flags (property 1).
constexpr ULONG kSurfKindPrimary = 0x8;
constexpr ULONG kSurfKindTexture = 0x20;
constexpr ULONG kSurfKindRenderTarget = 0x80;
constexpr ULONG kSurfKindDepth = 0x200;
constexpr ULONG kSurfKindLayoutMask = 0x3000;
constexpr ULONG kSurfLayoutTiled2 = 0x1000;  // tiles of 2 rows
constexpr ULONG kSurfLayoutTiled4 = 0x2000;  // tiles of 4 rows
constexpr ULONG kSurfKindVolume = 0x80000;
constexpr ULONG kSurfKindCubeMap = 0x100000;

// Flags word: what the kernel reads (tiled, overlay, not CPU-visible) and
// the layer's lock exemptions and multi-processor placement bits.
constexpr ULONG kSurfFlagTiled = 0x2;
constexpr ULONG kSurfFlagOverlay = 0x10;
constexpr ULONG kSurfFlagCompanion = 0x200;       // drawn through a companion surface
constexpr ULONG kSurfFlagGpu1 = 0x10000;          // the second processor holds it
constexpr ULONG kSurfFlagGpu0 = 0x20000;          // the first processor holds it
constexpr ULONG kSurfFlagPlaced = 0x40000;        // placement decided
constexpr ULONG kSurfFlagParentMarked = 0x80000;  // a level or face of it is placed
constexpr ULONG kSurfFlagAlternate = 0x100000;    // alternate frames / cube faces
constexpr ULONG kSurfFlagLockExemptA = 0x200000;
constexpr ULONG kSurfFlagLockExemptB = 0x400000;
constexpr ULONG kSurfFlagSynchronised = 0x800000;
constexpr ULONG kSurfFlagPlacement = 0x2000000;   // multi-processor placement in use
constexpr ULONG kSurfFlagNotCpuVisible = 0x10000000;

// Dirty state: bit 4 marks changed contents that the other processor lacks.
constexpr ULONG kSurfDirtyContents = 0x10;

// Sub-resource mask of a parent surface: bits 0-5 faces, bits 6-21 levels.
constexpr ULONG kSurfMaskFaceShift = 0;
constexpr ULONG kSurfMaskLevelShift = 6;
constexpr ULONG kSurfMaskFaces = 6;
constexpr ULONG kSurfMaskLevels = 16;

// A surface object. The first words are the ones the layer core touches;
// the kernel-mode driver reads the words from offset 48 on through the
// user-mode address in the allocation private data, so those offsets are
// fixed. The surface subsystem keeps the rest of its state behind them.
struct SurfaceObject {
    ULONG lock_count;         // 0
    ULONG kind_flags;         // 4 property 1
    ULONG dirty_state;        // 8
    ULONG sub_resource_mask;  // 12
    ULONG allocation_handle;  // 16 kernel allocation handle
    ULONG level_index;        // 20 level of a mip level, 0 otherwise
    ULONG level_count;        // 24 sub-levels of a texture chain
    ULONG face;               // 28 cube face of a face surface
    ULONG fence_value;        // 32 fence of the last synchronisation
    ULONG is_level;           // 36 nonzero for a mip level or face below a parent
    union {                   // 40 the surface this one is a level or face of
        SurfaceObject* parent;
        uint64_t parent_slot;
    };
    ULONG flags;              // 48
    ULONG split_line;         // 52 split-frame rendering: the first processor's rows
    ULONG last_use_stamp;     // 56 draw stamp of the last draw that used it
    ULONG format;             // 60 layer format code
    ULONG reserved64;
    ULONG location;           // 68 memory location: 1 system memory, 2 local, 4 non-local, 8 pages
    UCHAR reserved72[308];
    ULONG width;              // 380
    ULONG height;             // 384
    ULONG reserved388[2];
    ULONG pitch_pixels;       // 396
    ULONG aligned_height;     // 400
    ULONG reserved404;
    ULONG pitch_bytes;        // 408
    ULONG bits_per_pixel;     // 412
    ULONG reserved416;
    ULONG tiles_per_row;      // 420
    // The rest of the span the kernel probes before it reads.
    UCHAR reserved424[nivra::kSurfaceObjectProbeSize - 424];
};
static_assert(sizeof(SurfaceObject) == nivra::kSurfaceObjectProbeSize);
static_assert(offsetof(SurfaceObject, parent_slot) == 40);
static_assert(offsetof(SurfaceObject, flags) == nivra::kSurfFlagsOffset);
static_assert(offsetof(SurfaceObject, format) == nivra::kSurfFormatOffset);
static_assert(offsetof(SurfaceObject, width) == nivra::kSurfWidthOffset);
static_assert(offsetof(SurfaceObject, height) == nivra::kSurfHeightOffset);
static_assert(offsetof(SurfaceObject, pitch_pixels) == nivra::kSurfPitchPixelsOffset);
static_assert(offsetof(SurfaceObject, aligned_height) == nivra::kSurfAlignedHeightOffset);
static_assert(offsetof(SurfaceObject, pitch_bytes) == nivra::kSurfPitchBytesOffset);
static_assert(offsetof(SurfaceObject, bits_per_pixel) == nivra::kSurfBitsPerPixelOffset);
static_assert(offsetof(SurfaceObject, tiles_per_row) == nivra::kSurfTilesPerRowOffset);
static_assert(kSurfFlagTiled == nivra::kSurfFlagTiled && kSurfFlagOverlay == nivra::kSurfFlagOverlay &&
              kSurfFlagNotCpuVisible == nivra::kSurfFlagNotCpuVisible);

// Bits per pixel of a layer format code (0x802 8, 0x1018 16, 0x2030 32).
constexpr ULONG SurfFormatBits(ULONG format) { return (format >> 8) & 0xFF; }

// What the layer core calls of a surface manager.
struct SurfaceManagerRow {
    // Slot 30: tile size of a format.
    ULONG (*TileSize)(LayerContext* ctx, ULONG format, ULONG* tile_width, ULONG* tile_height);
    // Slot 38: releases a surface bound to a 3D context.
    void (*ReleaseBound)(LayerContext* ctx, SurfaceObject* surface);
    // Pitch (alignment) and height of one level of a surface.
    ULONG (*LevelGeometry)(LayerContext* ctx, SurfaceObject* surface, ULONG level, ULONG* pitch,
                           ULONG* height);
    // Byte offset of texel (x, y) of a plane, for layouts only the manager knows.
    uint64_t (*TexelOffset)(LayerContext* ctx, SurfaceObject* surface, ULONG x, ULONG y, ULONG plane);
    // Ends an application lock of a surface (UnlockSurface): used before an
    // allocation reference of a surface that is still locked.
    void (*Unlock)(LayerContext* ctx, SurfaceObject* surface);
};

struct SurfaceManager {
    const SurfaceManagerRow* row;
    const void* state_tables[2];  // chosen by kSurfFlagCompanion
};

// ---- 3D hardware state ----

// The 3D context's operation row: 62 slots of one form. Each takes the
// layer context and three words; what the words mean is the slot's own (the
// constants below name the slots the layer calls). A missing slot is skipped.
constexpr ULONG kHw3DRowSlots = 62;
using Hw3DSlotFn = ULONG_PTR (*)(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b, ULONG_PTR c);
struct Hw3DRow {
    Hw3DSlotFn slot[kHw3DRowSlots];
};

enum Hw3DSlot : ULONG {
    kHw3DInit = 0,             // (ctx) -> 0 on success
    kHw3DSizeBuffers = 1,      // (ctx, adapter record, 2): sets the work-buffer sizes
    kHw3DBind = 2,             // (ctx, binding parameter)
    kHw3DEmitAndFinish = 3,    // (ctx, a, b)
    kHw3DValidate = 4,         // (ctx)
    kHw3DValidateDevice = 5,   // (ctx, p, a) -> problem mask
    kHw3DPrepare = 6,          // (ctx) -> 0 on success
    kHw3DRelease = 7,          // (ctx, 3D context)
    kHw3DShaderStage = 8,      // (ctx) -> 0 ends the validation
    kHw3DUploadStage = 9,      // (ctx)
    kHw3DSceneNotify = 27,     // (ctx, id, value)
    kHw3DPrepareEngine = 28,   // (ctx, code)
    kHw3DEmitState = 34,       // (ctx, a, b) -> 0 when everything was emitted
    kHw3DFixedPixel = 35,      // (ctx)
    kHw3DShaders = 36,         // (ctx)
    kHw3DGetWords = 38,        // (ctx, out a, out b, out c)
    kHw3DGetPointers = 39,     // (ctx, out a, out b, out c)
    kHw3DSlot40 = 40,          // (ctx, a, b, c)
    kHw3DDrawPath = 41,        // (ctx, p) -> value
    kHw3DLinkedFixed = 43,     // (ctx) -> nonzero: fixed-function shader in linked mode
    kHw3DRepeat = 46,          // (ctx) -> nonzero: run the stages once more
    kHw3DPostValidate = 55,    // (ctx)
    kHw3DEngineSwitch = 56,    // (ctx, write position) -> words written
    kHw3DOptional = 59,        // (ctx, a, b) -> value
    kHw3DSurfaceIdle = 61,     // (ctx, surface, wait) -> 0 when idle
};

// Dirty-state tracking: 240 internal state ids, each in a group and with an
// emit handler. Generations 0-2 call a handler once with the pending bit
// word, generations 3 and up once per set bit. Each entry names its handler
// by a number as well: ids of a group coalesce when their handler numbers
// are equal, and the ids whose number is that of entry 0 (the shared empty
// handler, number 0 in every table) are never called. Addresses are not
// compared, since a linker may fold identical empty handlers into one.
constexpr ULONG kHw3DStateIds = 240;
struct DirtyStateTable;
using StateEmitFn = void (*)(ULONG id, ULONG value, Hw3DContext* hw, const DirtyStateTable* table);
struct DirtyStateEntry {
    StateEmitFn handler;  // StateEmitNoOp when the id emits nothing
    ULONG group;          // below kHw3DDirtyGroups
    ULONG handler_id;     // 0: the shared empty handler
};
struct DirtyStateTable {
    DirtyStateEntry entry[kHw3DStateIds];
};
// The empty emit handler: the default of every dirty-state table entry.
void StateEmitNoOp(ULONG id, ULONG value, Hw3DContext* hw, const DirtyStateTable* table);

// ---- shaders ----

struct ScHandleRecord {
    LONG handle;  // driver-generated shaders have negative handles
};

// ---- software vertex processing ----

// The pipeline block (1440 bytes) the layer allocates for each 3D context.
struct VpPipeline {
    ULONG minimal;  // bit 3 of the per-application flags
    ULONG reserved4;
    union {         // a further block the pipeline allocates (freed with the pipeline)
        void* extra;
        uint64_t extra_slot;
    };
    UCHAR state[1424];
};
static_assert(sizeof(VpPipeline) == 1440);

// The process-wide math and copy routines: 44 pointers of one form,
// installed by the first layer context.
constexpr ULONG kMathRoutines = 44;
using LayerMathFn = void (*)(void* out, const void* a, const void* b, ULONG count);
enum MathRoutine : ULONG {
    kMathCopyFloats = 0,     // (out, source, -, floats)
    kMathCopyBytes = 1,      // (out, source, -, bytes)
    kMathTrampolineFirst = 2,  // MathTrampoline01 .. MathTrampoline11: 2 .. 12
};
// Faster routines of the 32-bit OpenGL build: seven used with any processor
// feature, two more with the processor-identification instruction, and the
// two block copies with SSE2. Each replaces the routine at its index.
constexpr ULONG kMathFastAny = 7;
constexpr ULONG kMathFastId = 2;
constexpr ULONG kMathFastCopies = 2;
struct MathRoutineSet {
    LayerMathFn routine[kMathRoutines];
    LayerMathFn fast_any[kMathFastAny];
    ULONG fast_any_index[kMathFastAny];
    LayerMathFn fast_id[kMathFastId];
    ULONG fast_id_index[kMathFastId];
    LayerMathFn fast_copy[kMathFastCopies];  // replace kMathCopyFloats, kMathCopyBytes
};

// ---- video ----

constexpr ULONG kVideoRowSlots = 32;
using VideoSlotFn = ULONG_PTR (*)(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
struct VideoObjectRow {
    VideoSlotFn slot[kVideoRowSlots];
};
struct VideoObject {
    const VideoObjectRow* row;
};

// ---- the surface services a host driver calls ----

// Property ids of GetParam / SetParam.
enum SurfParam : ULONG {
    kSurfParamKind = 1,            // kind flags
    kSurfParamChainCount = 2,      // surfaces in its chain
    kSurfParamWidth = 6,
    kSurfParamHeight = 7,
    kSurfParamAlignedWidth = 9,
    kSurfParamAlignedHeight = 10,
    kSurfParamDepth = 15,
    kSurfParamCallerPitch = 16,
    kSurfParamPitchBytes = 22,
    kSurfParamFormat = 35,
    kSurfParamState2 = 44,         // 0x2000: do not present
    kSurfParamLocation = 54,       // 1 system, 2 local video, 4 non-local
    kSurfParamRuntimeResource = 55,
    kSurfParamAllocation = 56,     // kernel allocation handle
    kSurfParamKernelResource = 57,
    kSurfParamConversion = 76,
};
// Pointer property ids of GetPointer / SetPointer.
enum SurfPointer : ULONG {
    kSurfPtrMemory = 34,
    kSurfPtrMapping = 38,  // the kept CPU mapping of a dynamic buffer
    kSurfPtrShadow = 72,   // the present shadow surface
};

constexpr ULONG kSurfKindCallerPitch = 0x2;  // the caller's pitch is reported with local memory
constexpr ULONG kSurfKindOverlay = 0x10;
constexpr ULONG kSurfKindResampled = 0x40;
constexpr ULONG kSurfKindBackBuffer = 0x100;
constexpr ULONG kSurfKindBuffer = 0x800;  // vertex or index buffer
constexpr ULONG kSurfKindAutogen = 0x800000;
constexpr ULONG kSurfKindNotLockable = 0x10000000;
constexpr ULONG kSurfState2NoPresent = 0x2000;

constexpr ULONG kSurfLocationSystem = 1;
constexpr ULONG kSurfLocationLocal = 2;
constexpr ULONG kSurfLocationNonLocal = 4;

// The create description of a surface (128 bytes). The kernel reads the
// VidPnSourceId and refresh-rate words at their fixed offsets.
struct SurfCreateDesc {
    ULONG placement;         // +0 kSurfLocation* wish
    ULONG width;             // +4
    ULONG height;            // +8
    ULONG depth;             // +12
    ULONG levels;            // +16 mip levels (textures)
    ULONG format;            // +20 layer format code
    ULONG pitch;             // +24 the allocation private data carries the surface's pitch here
    ULONG kind;              // +28 kind flags
    ULONG flags2;            // +32 second flag word
    ULONG faces;             // +36 1, or 6 for a cube texture
    uint64_t system_memory;  // +40 the caller's memory, 0 for none
    uint64_t runtime_resource;  // +48
    ULONG system_pitch;      // +56
    ULONG vidpn_source;      // +60
    UCHAR pixel_format[32];  // +64 DirectDraw-style pixel format
    ULONG refresh_numerator;    // +96
    ULONG refresh_denominator;  // +100
    ULONG system_slice_pitch;   // +104
    ULONG create_flags;         // +108 kSurfCreateExisting
    ULONG reserved[4];
};
static_assert(sizeof(SurfCreateDesc) == nivra::kSurfaceDescriptionSize);
static_assert(offsetof(SurfCreateDesc, pitch) == 24);
static_assert(offsetof(SurfCreateDesc, vidpn_source) == nivra::kSurfDescVidPnSourceIdOffset);
static_assert(offsetof(SurfCreateDesc, refresh_numerator) == nivra::kSurfDescRefreshNumeratorOffset);
static_assert(offsetof(SurfCreateDesc, refresh_denominator) == nivra::kSurfDescRefreshDenominatorOffset);
constexpr ULONG kSurfCreateExisting = 0x800000;  // the kernel allocation exists already

// Second flag word bits.
constexpr ULONG kSurfFlag2DiscardTarget = 0x10;
constexpr ULONG kSurfFlag2Dynamic = 0x200000;
constexpr ULONG kSurfFlag2DrawFromLocked = 0x400000;

// A lock of a surface for the application.
struct SurfLockRequest {
    SurfaceObject* surface;
    ULONG flags;          // layer lock flags
    ULONG sub_surface;
    ULONG area_valid;
    LONG area[4];         // left, top, right, bottom
    void* data;           // out
    ULONG pitch;          // out
};
// Layer lock flags.
constexpr ULONG kSurfLockKeepLayout = 0x800;
constexpr ULONG kSurfLockNoOverwrite = 0x1000;
constexpr ULONG kSurfLockDiscard = 0x2000;
constexpr ULONG kSurfLockReadOnly = 0x10;
constexpr ULONG kSurfLockWriteOnly = 0x20;
constexpr ULONG kSurfLockAperture = 0x10000;
constexpr ULONG kSurfLockDoNotWait = 0x20000;
constexpr ULONG kSurfLockTexture = 0x1000;
constexpr ULONG kSurfLockRenderTarget = 0x2000;
constexpr ULONG kSurfLockZBuffer = 0x20000;

// A surface-to-surface copy.
struct SurfBltDesc {
    SurfaceObject* source;
    SurfaceObject* destination;
    LONG source_rect[4];
    LONG destination_rect[4];
    ULONG flags;
};

struct SurfaceServices {
    // Creates one surface, or for a texture (levels > 0) its whole chain of
    // levels and faces: 0 or failure.
    ULONG (*Create)(LayerContext* ctx, const SurfCreateDesc* desc, SurfaceObject** out);
    // Places the surface and makes its memory (the runtime allocation goes
    // through the host): 0, or failure with the context's error word set.
    ULONG (*Place)(LayerContext* ctx, SurfaceObject* surface);
    // Frees a surface (a chain with all its levels) and its memory.
    void (*Free)(LayerContext* ctx, SurfaceObject* surface);
    void (*Link)(LayerContext* ctx, SurfaceObject* surface, SurfaceObject* next);
    // The n-th surface of a chain (levels of face 0, then face 1, ...), or null.
    SurfaceObject* (*Subresource)(SurfaceObject* chain, ULONG n);
    ULONG (*GetParam)(SurfaceObject* surface, ULONG id);
    void (*SetParam)(SurfaceObject* surface, ULONG id, ULONG value);
    void* (*GetPointer)(SurfaceObject* surface, ULONG id);
    void (*SetPointer)(SurfaceObject* surface, ULONG id, void* pointer);
    // Locks for the application; the result is left in the error word.
    void (*LockForApp)(LayerContext* ctx, SurfLockRequest* request);
    // The unlock step: nonzero when the surface is not locked.
    ULONG (*Evict)(LayerContext* ctx, SurfLockRequest* request);
    void (*MarkBindingsDirty)(LayerContext* ctx, SurfaceObject* surface);
    ULONG (*HasAuxBlock)(SurfaceObject* surface);
    void (*ResetAuxBlock)(SurfaceObject* surface);
    void (*SetLayoutFlag)(SurfaceObject* surface, ULONG value);
    void (*FlushDeferredFrees)(LayerContext* ctx);
    ULONG (*Blt)(LayerContext* ctx, const SurfBltDesc* blt);
    void (*DestroyPalette)(LayerContext* ctx, void* palette);
    // Fills the sub-levels of a surface from its first level (GenerateMipSubLevels).
    ULONG (*CopyRegion)(LayerContext* ctx, SurfaceObject* surface, ULONG filter);
};

// ---- the draw entry points a host driver calls ----

// A draw record: start vertex or base vertex, primitive counts and the
// words the draw paths read (the last word 1).
struct DrawRecord {
    LONG base_vertex;
    ULONG start;
    ULONG vertex_count;
    ULONG primitive_count;
    ULONG min_index;
    ULONG flag_word;  // 0xFFFFFFFF without a flag buffer
    ULONG zero[2];
    ULONG one;
    const void* user_memory;
};
struct DrawServices {
    void (*DrawPrimitive)(LayerContext* ctx, ULONG primitive, const DrawRecord* record);
    void (*DrawIndexedPrimitive)(LayerContext* ctx, ULONG primitive, const DrawRecord* record);
    void (*DrawPrimitive2)(LayerContext* ctx, ULONG primitive, const DrawRecord* record);
    void (*DrawIndexedPrimitive2)(LayerContext* ctx, ULONG primitive, const DrawRecord* record);
};

// ---- the video services a host driver calls ----

// Calls of VideoServices::DeviceCall besides the device functions of video
// decode, processing and overlays (slots 70-91).
enum VideoServiceCall : ULONG {
    kVideoCallFourccLock = 1,      // before a lock of a video-format surface (the lock request)
    kVideoCallRefreshOverlay = 2,  // after an unlock (the request): nonzero on failure
    kVideoCallSurfaceHook = 3,     // colour enhancement of a packed 4:2:2 surface
    kVideoCallRefreshActive = 4,   // re-programs the active overlays (the surface)
    kVideoCallOpenProcessor = 5,   // a VideoProcessorRequest: nonzero on failure
    kVideoCallCloseProcessor = 6,  // a VideoProcessorRequest
    kVideoCallGetParam = 7,        // a VideoParamRequest
};

// The video processor of a video surface: overlay flag, format and size.
struct VideoProcessorRequest {
    ULONG overlay;
    ULONG format;
    ULONG width;
    ULONG height;
};
struct VideoParamRequest {
    ULONG parameter;  // 21: video surfaces of the private format get 64 extra pixels
    ULONG value;      // out
};

struct VideoServices {
    // Caps types of video decode and processing: the host's status.
    int32_t (*GetCaps)(LayerContext* ctx, ULONG type, const void* info, void* data, ULONG size);
    // A device function of video decode, processing or overlays by slot.
    int32_t (*DeviceCall)(LayerContext* ctx, ULONG slot, const void* args);
    // Converts a surface of a video format for present (in place, or into
    // a shadow it returns through *out): 0 or failure.
    ULONG (*ConvertForPresent)(LayerContext* ctx, SurfaceObject* surface, SurfaceObject** out);
};

// ---- the per-generation table ----

struct LayerSubObjects {
    // Surfaces.
    ULONG (*CreateSurfaceManager)(LayerContext* ctx, SurfaceManager** out);  // 0 or failure
    void (*DestroySurfaceManager)(LayerContext* ctx, SurfaceManager** manager);
    // 3D hardware state.
    const Hw3DRow* hw3d_row;
    const DirtyStateTable* dirty_table;
    // Draws: the operations live in the context's draw-operations field.
    ULONG (*CreateDrawOps)(LayerContext* ctx);  // 0 or failure
    void (*DestroyDrawOps)(LayerContext* ctx);
    void (*FreeScratchStreams)(LayerContext* ctx);
    // Shaders.
    ULONG (*ScDeleteVertexShader)(LayerContext* ctx, const ScHandleRecord* record);
    ULONG (*GenerateFixedFunctionPixelShader)(Hw3DContext* hw);  // 0 on success
    // Software vertex processing.
    ULONG (*BuildVertexPipeline)(VpPipeline* pipeline, ULONG_PTR value);  // nonzero on success
    void (*VpForgetPipeline)(VpPipeline* pipeline);
    // Vertex-shader code generator.
    void (*JitInitialize)();
    ULONG (*JitCreateMachine)(JitMachine** out);  // 0 on success
    void (*JitDestroyMachine)(JitMachine** machine);
    // Video.
    ULONG (*VideoCreateObject)(LayerContext* ctx, VideoObject** out);  // 0 or failure
    void (*VideoDestroyObject)(LayerContext* ctx, VideoObject** object);
    // What a host driver calls of the surfaces, draws and video (null: none).
    const SurfaceServices* surfaces = nullptr;
    const DrawServices* draws = nullptr;
    const VideoServices* video_services = nullptr;
    ULONG (*ScDeletePixelShader)(LayerContext* ctx, const ScHandleRecord* record) = nullptr;
};

// Installs the table of row `row` (the chip-generation row, 0..6), or of
// every row for kSubObjectsAllRows; null removes it. Done once by the
// providing subsystem (or a test) before contexts are created.
constexpr ULONG kSubObjectsAllRows = 0xFFFFFFFF;
void LayerInstallSubObjects(ULONG row, const LayerSubObjects* table);
// The table for a chip generation and kind (generation 0 with kind 2 takes
// row 2), or null when none is installed.
const LayerSubObjects* LayerSubObjectsFor(ULONG generation, ULONG kind);
const LayerSubObjects* LayerSubObjectsForRow(ULONG row);

// The interim table of generations whose subsystems a host driver does not
// have yet, and its installation into every row that has no table (the
// host does this at module load, after the subsystems it has).
const LayerSubObjects* LayerInterimSubObjects();
void LayerInstallInterimSubObjects();

// The routines LayerInstallMathRoutines installs (null: only the layer's
// own copies, every other routine does nothing).
void LayerProvideMathRoutines(const MathRoutineSet* set);
const MathRoutineSet* LayerProvidedMathRoutines();
