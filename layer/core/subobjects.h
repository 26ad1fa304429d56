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
};

// Installs the table of row `row` (the chip-generation row, 0..6), or of
// every row for kSubObjectsAllRows; null removes it. Done once by the
// providing subsystem (or a test) before contexts are created.
constexpr ULONG kSubObjectsAllRows = 0xFFFFFFFF;
void LayerInstallSubObjects(ULONG row, const LayerSubObjects* table);
// The table for a chip generation and kind (generation 0 with kind 2 takes
// row 2), or null when none is installed.
const LayerSubObjects* LayerSubObjectsFor(ULONG generation, ULONG kind);

// The routines LayerInstallMathRoutines installs (null: only the layer's
// own copies, every other routine does nothing).
void LayerProvideMathRoutines(const MathRoutineSet* set);
const MathRoutineSet* LayerProvidedMathRoutines();
