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

// Kind flags (property 1). The surface-size statistics are kept per kind bit.
// Bit 0 carries two meanings: the creator supplies the memory (a data
// pointer in the create description), and, read by the layout rules, a
// surface kept in system memory; each has its own name.
constexpr ULONG kSurfKindCreatorMemory = 0x1;
constexpr ULONG kSurfKindSystemMemory = 0x1;  // same bit as kSurfKindCreatorMemory
// Bit 1 is the tiled layout in the kind word (what DescribeSurfaceForHost
// reports) as it is in the flags word the kernel reads (kSurfFlagTiled);
// the Direct3D front end reads it as the caller's pitch being reported for
// a surface in local memory.
constexpr ULONG kSurfKindTiled = 0x2;
constexpr ULONG kSurfKindCallerPitch = 0x2;  // same bit as kSurfKindTiled
constexpr ULONG kSurfKindPrimary = 0x8;
constexpr ULONG kSurfKindOverlay = 0x10;
constexpr ULONG kSurfKindTexture = 0x20;
constexpr ULONG kSurfKindResampled = 0x40;  // RESAMPLED1: drawn through a companion
constexpr ULONG kSurfKindRenderTarget = 0x80;
constexpr ULONG kSurfKindBackBuffer = 0x100;
constexpr ULONG kSurfKindDepth = 0x200;
constexpr ULONG kSurfKindVertex = 0x800;  // vertex or index buffer
constexpr ULONG kSurfKindLayoutMask = 0x3000;
constexpr ULONG kSurfLayoutTiled2 = 0x1000;  // tiles of 2 rows
constexpr ULONG kSurfLayoutTiled4 = 0x2000;  // tiles of 4 rows
constexpr ULONG kSurfKindScanOut = 0x8000;      // a surface the display may scan out
constexpr ULONG kSurfKindLaterLevel = 0x10000;  // a level of a texture that is not the first
constexpr ULONG kSurfKindVolume = 0x80000;
constexpr ULONG kSurfKindCubeMap = 0x100000;
constexpr ULONG kSurfKindAutoGenMipmap = 0x800000;
constexpr ULONG kSurfKindSeparateLevels = 0x2000000;  // levels kept in separate allocations
// Bit 26 is a surface shared with the kernel, and (read by placement) one
// shared between linked adapters.
constexpr ULONG kSurfKindKernelShared = 0x4000000;
constexpr ULONG kSurfKindLinkedShared = 0x4000000;  // same bit as kSurfKindKernelShared
constexpr ULONG kSurfKindSecondOwner = 0x8000000;    // second owner of a shared surface
// Bit 28 excludes a surface from tiling and, to the Direct3D front end,
// marks it as not lockable.
constexpr ULONG kSurfKindNoTiling = 0x10000000;
constexpr ULONG kSurfKindNotLockable = 0x10000000;  // same bit as kSurfKindNoTiling
constexpr ULONG kSurfKindSuppliedMemory = 0x20000000;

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

// State word (the object's third word). Bit 1 is the content being valid
// and, read by memory placement, the surface already having its memory.
constexpr ULONG kSurfStateContentValid = 0x2;
constexpr ULONG kSurfStateHasMemory = 0x2;  // same bit as kSurfStateContentValid
constexpr ULONG kSurfStateChanged = 0x4;  // changed since it was last bound
constexpr ULONG kSurfStateBusy = 0x8;
// Bit 4 marks changed contents that the other processor lacks.
constexpr ULONG kSurfDirtyContents = 0x10;

// Layout word.
constexpr ULONG kSurfLayoutByteShift = 8;           // bits 8-15 (property 23)
constexpr ULONG kSurfLayoutDirtyRegion = 1u << 16;  // a dirty region is recorded
constexpr ULONG kSurfLayoutBit17 = 1u << 17;        // property 48; set with a dirty region
constexpr ULONG kSurfLayoutBit19 = 1u << 19;        // property 77
constexpr ULONG kSurfLayoutFlag20 = 1u << 20;       // SetSurfaceLayoutFlag
constexpr ULONG kSurfLayoutSizeBits = 3u << 21;     // bits 21-22, set by the size rules
constexpr ULONG kSurfLayoutDimShift = 23;           // bits 23-25 (property 41)
constexpr ULONG kSurfLayoutDimMask = 7u << 23;
constexpr ULONG kSurfLayoutBit26 = 1u << 26;        // property 53
constexpr ULONG kSurfLayoutBit27 = 1u << 27;        // set by the size rules
constexpr ULONG kSurfLayoutClearedBits = 3u << 28;  // bits 28-29 cleared at creation
// Dimensions (property 41).
constexpr ULONG kSurfDim2D = 2;
constexpr ULONG kSurfDimVolume = 3;
constexpr ULONG kSurfDimCube = 4;

// Memory locations (property 54).
constexpr ULONG kSurfLocationSystem = 1;       // layer heap
constexpr ULONG kSurfLocationLocal = 2;        // local video memory
constexpr ULONG kSurfLocationNonLocal = 4;     // non-local video memory
constexpr ULONG kSurfLocationSystemPages = 8;  // page allocator

// Sub-resource mask of a parent surface: bits 0-5 faces, bits 6-21 levels.
constexpr ULONG kSurfMaskFaceShift = 0;
constexpr ULONG kSurfMaskLevelShift = 6;
constexpr ULONG kSurfMaskFaces = 6;
constexpr ULONG kSurfMaskLevels = 16;

struct SurfaceObject;

// The allocation record embedded in a surface: handed to the allocation
// call of placement.
struct SurfaceAllocBlock {
    union {
        void* pointer;
        uint64_t pointer_slot;
    };
    ULONG word;
    ULONG reserved;
};
static_assert(sizeof(SurfaceAllocBlock) == 16);
// A sub-allocation record: its block is used while the in-use word is set.
struct SurfaceSubAllocation {
    void* block;
    ULONG in_use;
};
// The front end's shadow record of a surface: the words properties reach
// through the surface, and the system-memory shadow copy of the pixels. The
// front end may keep more behind them.
struct SurfaceShadowRecord {
    ULONG word[15];  // 0 (property 33), 1 (30), 2 (19), 3 (32), 4 (31), 5 (25), 6 (26), 12 (20), 13, 14 (21)
    ULONG shadow_filled;  // what the front end's query 25 reads
    void* shadow_copy;
};
constexpr ULONG kShadowUseWord = 14;  // the use word (query 21)

// A bound palette: 256 entries of four bytes.
constexpr ULONG kSurfPaletteEntries = 256;
struct SurfacePalette {
    ULONG entry[kSurfPaletteEntries];
};

constexpr ULONG kSurfRectWords = 8;
constexpr ULONG kSurfDescWords = 3;
constexpr ULONG kSurfSlotWords = 16;
constexpr ULONG kSurfFaceSlots = 6;  // the faces of a cube map

// A pointer field kept in a 64-bit slot, so that the object has one layout
// in both builds.
#define NIVRA_SURF_POINTER(type, name) \
    union {                           \
        type name;                    \
        uint64_t name##_slot;         \
    }

// A surface object: one mip level of one face of a resource. The kernel-mode
// driver reads the words at offsets 48, 60 and 380-420 through the user-mode
// address in the allocation private data, from 64-bit and 32-bit processes
// alike, so every field is a 32-bit word or a 64-bit slot and sits at the
// same offset in both builds; the pointers follow from offset 448.
struct SurfaceObject {
    ULONG lock_count;         // 0 nested CPU locks
    ULONG kind_flags;         // 4 property 1
    ULONG dirty_state;        // 8 state bits (kSurfState*, kSurfDirtyContents)
    ULONG sub_resource_mask;  // 12
    ULONG allocation_handle;  // 16 kernel allocation handle (property 56)
    ULONG level_index;        // 20 mip level within its face (property 17)
    ULONG level_count;        // 24 mip levels of the resource (property 2)
    ULONG face;               // 28 cube face 0-5
    ULONG fence_value;        // 32 fence of the last synchronisation
    ULONG is_level;           // 36 nonzero for a mip level or face below a parent
    union {                   // 40 the surface this one is a level, face or view of (pointer 36)
        SurfaceObject* parent;
        uint64_t parent_slot;
    };
    ULONG flags;              // 48
    ULONG split_line;         // 52 split-frame rendering: the first processor's rows
    ULONG last_use_stamp;     // 56 draw stamp of the last draw that used it
    ULONG format;             // 60 layer format code (properties 35 and 78)
    ULONG manager_slot;       // 64 bit in the manager's bitmap of live surfaces (property 28)
    ULONG location;           // 68 kSurfLoc* (property 54)
    ULONG size_bytes;         // 72 bytes of this level (property 80)
    ULONG kind_flags2;        // 76 property 44
    ULONG word80;             // 80 reported to the host by DescribeSurfaceForHost
    ULONG use_count;          // 84 property 18
    ULONG param49_word;       // 88
    ULONG layout_bits;        // 92 kSurfLayout*
    ULONG layout_bits2;       // 96 bit 0 is property 75
    ULONG allocation_alignment;  // 100
    ULONG video_offset;       // 104 property 8
    ULONG rect_block[kSurfRectWords];  // 108 pointer property 34; words 1, 2 are properties 81, 82
    ULONG param76_word;       // 140
    ULONG last_lock_flags;    // 144 property 29
    ULONG param70_word;       // 148
    ULONG depth;              // 152 property 15
    ULONG requested_pitch;    // 156 property 16
    ULONG aligned_depth;      // 160 property 79
    ULONG height_units;       // 164
    ULONG param4_word;        // 168
    ULONG param5_word;        // 172
    ULONG param50_word;       // 176
    ULONG param27_word;       // 180
    ULONG log2_width;         // 184 property 3
    ULONG log2_height;        // 188 property 69
    ULONG log2_depth;         // 192 0 for cube maps
    ULONG sys_copy_kind;      // 196 property 67
    ULONG sys_copy_size;      // 200 property 65
    ULONG sys_copy_present;   // 204
    ULONG allocation_size;    // 208
    ULONG desc_block[kSurfDescWords];  // 212
    ULONG desc_tail;          // 224
    ULONG slot_words[kSurfSlotWords];  // 228
    ULONG param51_word;       // 292
    ULONG create_word;        // 296 property 55
    ULONG param57_word;       // 300
    ULONG level_offset;       // 304 offset of this level inside the chain's allocation
    ULONG info_word;          // 308
    ULONG usage;              // 312 the front end's usage word
    ULONG reserved316[16];
    ULONG width;              // 380 property 6
    ULONG height;             // 384 property 7
    ULONG aligned_width;      // 388 property 9
    ULONG reserved392;
    ULONG pitch_pixels;       // 396
    ULONG aligned_height;     // 400 property 10
    ULONG reserved404;
    ULONG pitch_bytes;        // 408 property 22
    ULONG bits_per_pixel;     // 412 property 12
    ULONG bytes_per_pixel;    // 416 property 13
    ULONG tiles_per_row;      // 420 width in alignment units (property 74)
    ULONG reserved424[3];
    ULONG word436;            // 436 dirty region, first word
    ULONG word440;            // 440 dirty region, second word
    ULONG word444;            // 444
    SurfaceAllocBlock allocation_block;  // pointer property 83
    NIVRA_SURF_POINTER(SurfaceAllocBlock*, allocation_record);  // pointer property 52: the embedded record
    NIVRA_SURF_POINTER(void*, data);                          // pointer property 38
    NIVRA_SURF_POINTER(SurfaceSubAllocation*, sub_allocation);  // pointer property 43
    NIVRA_SURF_POINTER(SurfaceObject*, companion);            // pointer property 39
    NIVRA_SURF_POINTER(SurfacePalette*, palette);
    NIVRA_SURF_POINTER(SurfaceObject*, head);                 // pointer property 40
    NIVRA_SURF_POINTER(SurfaceObject*, next);
    NIVRA_SURF_POINTER(SurfaceObject*, previous);
    NIVRA_SURF_POINTER(void*, sys_copy);                      // pointer property 66
    NIVRA_SURF_POINTER(SurfaceShadowRecord*, shadow_record);
    NIVRA_SURF_POINTER(SurfaceObject*, attached);             // back or depth buffer of a non-texture
    ULONG embedded_block2[8];            // pointer property 64
    NIVRA_SURF_POINTER(void*, info_record);
    uint64_t owner_id;
    NIVRA_SURF_POINTER(SurfaceObject*, child);                // pointer properties 37 and 71
    NIVRA_SURF_POINTER(void*, info_record2);
    NIVRA_SURF_POINTER(LayerContext*, layer_context);
    NIVRA_SURF_POINTER(void*, pointer_param68);
    NIVRA_SURF_POINTER(void*, link_param72);
    NIVRA_SURF_POINTER(void*, link_param73);
    NIVRA_SURF_POINTER(void*, host_record);
    // What the surface subsystem keeps beside the properties (the kernel
    // does not read these).
    ULONG allocation_index;   // 656 adapter allocation-table index (kSurfNoAllocationIndex: none)
    ULONG aux_block_size;     // 660
    NIVRA_SURF_POINTER(SurfaceObject*, aux_block);        // 664 a private copy of the whole object
    NIVRA_SURF_POINTER(SurfaceObject*, deferred_next);    // 672 link of the deferred-free list
    ULONG deferred_queued;    // 680
    ULONG sync_flags;         // 684 bit 21: a pending resolve of sync_count
    ULONG sync_count;         // 688
    ULONG mp_word;            // 692 multi-processor word: bits 16, 18, 20 another processor wrote it
    NIVRA_SURF_POINTER(SurfaceObject*, replica_surface);  // 696 companion buffer of a replicated block
    NIVRA_SURF_POINTER(SurfaceObject*, second_plane);     // 704
    NIVRA_SURF_POINTER(SurfaceObject*, attach_link0);     // 712 the two attachment links
    NIVRA_SURF_POINTER(SurfaceObject*, attach_link1);     // 720
    NIVRA_SURF_POINTER(SurfaceObject*, tag_companion);    // 728 block-tag companion
    NIVRA_SURF_POINTER(SurfaceObject*, last_level);       // 736 the chain's last-level link
    NIVRA_SURF_POINTER(void*, backing);                   // 744 system-memory backing of one level
    ULONG backing_size;       // 752
    ULONG companion_refs;     // 756 references of a shared companion
    ULONG clear_value;        // 760 the format's clear value
    ULONG sampler_words[4];   // 764 sampler-visible flags
    ULONG lock_frame;         // 780 frame count of the last vertex-buffer lock
    ULONG own_memory;         // 784 the layer allocated `data` itself (kSurfLocationSystem or ...Pages)
    ULONG last_sync_frame;    // 788 frame count of the last synchronisation for a draw
    NIVRA_SURF_POINTER(void*, own_block);                 // 792 the raw block behind an aligned `data`
    alignas(8) UCHAR memory_block[88];   // 800 the system-memory block record of the allocation
    alignas(8) UCHAR create_desc[128];   // 888 the host's create description (the kernel reads it)
    // A cube map's level: the surfaces of the six faces at this level, as
    // pointers in 64-bit slots (the 32-bit slot words cannot hold them).
    uint64_t face_slot[kSurfFaceSlots];  // 1016
    // The rest of the span the kernel probes before it reads.
    UCHAR reserved_tail[88];  // 1064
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
static_assert(offsetof(SurfaceObject, word80) == 80 && offsetof(SurfaceObject, reserved316) == 316);
static_assert(offsetof(SurfaceObject, word436) == 436 && offsetof(SurfaceObject, word444) == 444);
static_assert(offsetof(SurfaceObject, allocation_block) == 448 && offsetof(SurfaceObject, allocation_index) == 656);
static_assert(offsetof(SurfaceObject, memory_block) == 800 && offsetof(SurfaceObject, create_desc) == 888 &&
              offsetof(SurfaceObject, face_slot) == 1016 && offsetof(SurfaceObject, reserved_tail) == 1064);
constexpr ULONG kSurfNoAllocationIndex = 9999;
static_assert(kSurfFlagTiled == nivra::kSurfFlagTiled && kSurfFlagOverlay == nivra::kSurfFlagOverlay &&
              kSurfFlagNotCpuVisible == nivra::kSurfFlagNotCpuVisible);

// Bits per pixel of a layer format code (0x802 8, 0x1018 16, 0x2030 32).
constexpr ULONG SurfFormatBits(ULONG format) { return (format >> 8) & 0xFF; }

// ---- the surface manager ----

struct SurfaceManager;
struct SyncObject;

// The surface manager's row: 54 operations of one chip generation, at the
// positions asserted below. Each takes the layer context first unless its
// signature says otherwise; results are layer status codes (0 done, 1
// nothing to do, 2 not handled by this generation, 3 out of memory, 4
// failure, 5 no command space or allocation failure). Where a generation
// has no operation (`none`) the entry is null and callers test it.
using SmRecordFn = ULONG (*)(LayerContext* ctx, void* record);
using SmSurfaceFn = ULONG (*)(LayerContext* ctx, SurfaceObject* surface);
struct SurfaceManagerRow {
    ULONG (*SmInit)(LayerContext* ctx, SurfaceManager* manager);     // 0
    ULONG (*SmDestroy)(LayerContext* ctx, SurfaceManager* manager);  // 1
    SmRecordFn SmCopySurface;     // 2 blit descriptor
    SmRecordFn SmStretchCopy;     // 3 blit descriptor
    SmRecordFn SmFillRect;        // 4 rectangle request
    SmRecordFn SmBltKind9;        // 5 blit descriptor
    SmRecordFn SmBltEngine;       // 6 blit descriptor
    SmRecordFn SmBltVideoFormat;  // 7 blit descriptor
    SmRecordFn SmBltExtra8;       // 8
    SmRecordFn SmBltExtra9;       // 9
    SmRecordFn SmPresent;         // 10 present request
    ULONG (*SmQueryFenceLag)(LayerContext* ctx, ULONG* lag);  // 11
    SmSurfaceFn SmAttachDisplayAlloc;  // 12
    SmSurfaceFn SmReleaseUse;          // 13
    SmSurfaceFn SmAllocMemory;         // 14
    SmSurfaceFn SmFreeMemory;          // 15
    SmSurfaceFn SmSurfaceHook16;       // 16
    SmSurfaceFn SmSurfaceHook17;       // 17
    ULONG (*SmCreateBacking)(LayerContext* ctx, SurfaceObject* surface, ULONG level);  // 18
    SmSurfaceFn SmDestroyBacking;      // 19
    void (*SmAdjustCreateFlags)(LayerContext* ctx, ULONG format, ULONG* flags, ULONG* flags2);  // 20
    ULONG (*SmPitchForWidth)(LayerContext* ctx, ULONG width, ULONG format, ULONG create_flags);  // 21
    SmSurfaceFn SmPrepareLayout;       // 22
    void (*SmAlignSurfaceSize)(SurfaceObject* surface);  // 23
    void (*SmLevelSizeHook)(LayerContext* ctx, SurfaceObject* surface);  // 24
    ULONG (*SmLayoutFlag25)(LayerContext* ctx);  // 25
    ULONG (*SmSwizzledPitch)(LayerContext* ctx, SurfaceObject* surface, ULONG* pitch, ULONG* size);  // 26
    ULONG (*SmLevelOffset)(LayerContext* ctx, SurfaceObject* surface, ULONG levels);  // 27
    ULONG (*SmFaceLevelOffset)(LayerContext* ctx, SurfaceObject* head, SurfaceObject* surface);  // 28
    ULONG (*SmLevelEnd)(LayerContext* ctx, SurfaceObject* surface, ULONG levels);  // 29
    void (*SmFormatAlignUnits)(LayerContext* ctx, ULONG format, ULONG* width_unit, ULONG* height_unit);  // 30
    ULONG (*SmFormatMinWidth)(LayerContext* ctx, ULONG format);   // 31
    ULONG (*SmFormatMinHeight)(LayerContext* ctx, ULONG format);  // 32
    void (*SmSurfaceHook33)(LayerContext* ctx, SurfaceObject* a, SurfaceObject* b);  // 33
    void (*SmSetSurfaceRect)(LayerContext* ctx, SurfaceObject* surface, ULONG a, ULONG b, const ULONG* rect);  // 34
    ULONG (*SmInitFormatDefaults)(SurfaceObject* surface);  // 35
    SmRecordFn SmCompanionHook;        // 36 create description; nonzero: out of memory
    SmSurfaceFn SmSurfaceHook37;       // 37
    SmSurfaceFn SmSurfaceHook38;       // 38 before a CPU write, eviction or blit; releases a bound surface
    ULONG (*SmCopyRegion)(LayerContext* ctx, void* request, ULONG flags);  // 39
    ULONG (*SmDrawHook)(LayerContext* ctx, const ULONG* draw_record);      // 40
    SmRecordFn SmBlt3D;                // 41
    SmRecordFn SmClear;                // 42 clear record
    SmSurfaceFn SmSurfaceHook43;       // 43
    SmRecordFn SmUnlockWriteBack;      // 44 {source, surface, offset, count}
    SmSurfaceFn SmBeforePlace;         // 45
    SmRecordFn SmBltEngine2;           // 46
    SmRecordFn SmBltHook47;            // 47
    SmRecordFn SmBltThroughEngine;     // 48
    ULONG (*SmLockHook)(LayerContext* ctx, SurfaceObject* surface, ULONG flags);        // 49
    ULONG (*SmSyncLinkedCopy)(LayerContext* ctx, SurfaceObject* surface, ULONG flags);  // 50
    SmRecordFn SmAttachCompanion;      // 51 create description
    void (*SmReleaseCompanion)(LayerContext* ctx, SurfaceObject* surface);  // 52
    ULONG (*SmUploadLevels)(LayerContext* ctx, SurfaceObject* chain, ULONG location, ULONG staged, ULONG levels,
                            ULONG faces);  // 53
};
constexpr ULONG kSurfaceRowSlots = 54;
static_assert(sizeof(SurfaceManagerRow) == kSurfaceRowSlots * sizeof(void*));
static_assert(offsetof(SurfaceManagerRow, SmQueryFenceLag) == 11 * sizeof(void*));
static_assert(offsetof(SurfaceManagerRow, SmPitchForWidth) == 21 * sizeof(void*));
static_assert(offsetof(SurfaceManagerRow, SmFormatAlignUnits) == 30 * sizeof(void*));
static_assert(offsetof(SurfaceManagerRow, SmSurfaceHook38) == 38 * sizeof(void*));
static_assert(offsetof(SurfaceManagerRow, SmCopyRegion) == 39 * sizeof(void*));
static_assert(offsetof(SurfaceManagerRow, SmSyncLinkedCopy) == 50 * sizeof(void*));
static_assert(offsetof(SurfaceManagerRow, SmUploadLevels) == 53 * sizeof(void*));

// What the layer core asks of the surface subsystem beside the row: level
// geometry and texel offsets of layouts only the manager knows, and the end
// of an application lock (UnlockSurface) before an allocation reference of
// a surface that is still locked. A missing entry is skipped.
struct SurfaceCoreCalls {
    ULONG (*LevelGeometry)(LayerContext* ctx, SurfaceObject* surface, ULONG level, ULONG* pitch, ULONG* height);
    uint64_t (*TexelOffset)(LayerContext* ctx, SurfaceObject* surface, ULONG x, ULONG y, ULONG plane);
    void (*Unlock)(LayerContext* ctx, SurfaceObject* surface);
};

// A scratch system-memory buffer of the linked-adapter copies.
struct SurfaceScratchBuffer {
    void* block;
    ULONG size;
    void* aligned;
    void* owner;
};

// The surface-size statistics: 64 records of six words, {bytes, count} for
// all placements, local and non-local video memory; the first half current
// totals, the second half the peak of each word.
constexpr ULONG kSurfStatRecords = 64;
constexpr ULONG kSurfStatWords = 6;
constexpr ULONG kSurfStatBlockWords = 2 * kSurfStatRecords * kSurfStatWords;  // 768
struct SurfaceStatistics {
    ULONG current[kSurfStatRecords][kSurfStatWords];
    ULONG peak[kSurfStatRecords][kSurfStatWords];
};
static_assert(sizeof(SurfaceStatistics) == kSurfStatBlockWords * 4);

// The per-device surface manager.
struct SurfaceManager {
    const SurfaceManagerRow* row;  // chosen at creation by chip generation
    ULONG id_capacity;             // entries of id_list
    ULONG* id_list;                // surface ids handed to surface objects
    SyncObject* adapter_fence;     // the adapter's shared fence, or the manager's own
    SyncObject* fence;             // read by the memory-query slot
    void* gen_private;             // the generation's private block
    Hw3DContext* blit3d_context;   // private 3D context of 3D-engine blits
    ULONG blit3d_state[8];
    Hw3DContext* blit3d_context2;
    ULONG linked_busy;             // the linked-adapter copy list is being walked
    SurfaceScratchBuffer scratch_buffer[2];
    ULONG placement_count;
    ULONG mode_word;               // 2 or 10 (GetSurfaceManagerFlags)
    SurfaceObject* scratch_surface;  // of the application-lock path
    SurfaceObject* stretch_scratch;  // of the stretch copy (slot 3)
    // The statistics block in use: the host record's, or the manager's own
    // when the context has no host record.
    SurfaceStatistics* statistics;
    ULONG owns_statistics;
    // What the layer core calls beside the row, and the two state tables
    // CtxSelectStateTable chooses from by kSurfFlagCompanion.
    const SurfaceCoreCalls* core_calls;
    const void* state_tables[2];
    // The linked-adapter copy list and its two shared blocks (render
    // targets, depth buffers), and the mapped views of local memory.
    void* linked_first;
    void* linked_last;
    void* shared_block[2];
    void* views;
    // Where the context's views of local memory lie: the stride between
    // the contexts' windows and this context's index among them, its
    // aperture offset, the video offset its views start at, and the
    // aperture start that generation-5 view offsets are counted from
    // (`aperture_counted` set on those chips). 0 on an adapter of one window.
    struct {
        uint64_t stride;
        ULONG index;
        ULONG aperture_offset;
        ULONG base;
        ULONG aperture_start;
        ULONG aperture_counted;
    } view_window;
    // The shared companions of resampled depth and colour targets.
    SurfaceObject* companion_slot[2];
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
    kHw3DTexCoordCount = 42,   // (ctx) -> texture-coordinate sets of the hardware vertex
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
// A shader or declaration handed to the compiler front end: the token
// stream (or the declaration elements) and its byte size or element count.
struct ScCreateRecord {
    LONG handle;
    const void* data;
    ULONG size;
};
// The shader services of the compiler front end; each create and set
// answers 0 on success.
struct ShaderServices {
    ULONG (*CreatePixelShader)(LayerContext* ctx, const ScCreateRecord* record);
    ULONG (*SetPixelShader)(LayerContext* ctx, const ScHandleRecord* record);
    void (*InvalidatePixelShaderState)(LayerContext* ctx);
    ULONG (*CreateVertexShader)(LayerContext* ctx, const ScCreateRecord* record);
    ULONG (*SetVertexShader)(LayerContext* ctx, const ScHandleRecord* record);
    ULONG (*CreateVertexDecl)(LayerContext* ctx, const ScCreateRecord* record);
    void (*SetVertexDecl)(LayerContext* ctx, const ScHandleRecord* record);
    void (*DeleteVertexDecl)(LayerContext* ctx, const ScHandleRecord* record);
    // Combined vertex shaders (declaration followed by function).
    ULONG (*CreateVertexShaderFromFvf)(LayerContext* ctx, const ScCreateRecord* record, ULONG decl_size, ULONG func_size);
    void (*DeleteVertexShaderAndDecl)(LayerContext* ctx, const ScHandleRecord* record);
    ULONG (*SelectVertexInput)(LayerContext* ctx, const ScHandleRecord* record);  // handle or vertex format
    // Constant changes: kind 0 pixel, 1 vertex; registers first..first+count-1.
    void (*ConstantsChanged)(LayerContext* ctx, ULONG kind, ULONG first, ULONG count);
    // Vertex-shader constant values for the layer's constant store, marked
    // changed there: kScConstFloat four floats, kScConstInt four integers,
    // kScConstBool one 32-bit value (its low byte kept) per register.
    void (*StoreVertexConstants)(LayerContext* ctx, ULONG type, ULONG first, ULONG count, const void* values);
    // The application's pixel-shader float constants (four floats a
    // register) for the bound program, whose own definitions take precedence.
    void (*StorePixelConstants)(LayerContext* ctx, ULONG first, ULONG count, const float* values);
};
constexpr ULONG kScConstFloat = 0, kScConstInt = 1, kScConstBool = 2;

// ---- software vertex processing ----

// The software vertex pipeline's record of a 3D context (layer/vertexpipe
// defines it); the layer allocates this many zero-filled bytes for it.
struct VpPipeline;
constexpr ULONG kVpPipelineBytes = 4096;

// The process-wide math and copy routines: 45 typed entries filled once per
// process by the first layer context. Most operations have two entries
// holding the same routine; each caller uses a fixed one. Matrices are 4x4,
// row by row, applied to row vectors; products are (D, A, B), transposes and
// inverses (D, S), vector transforms (out, v, M).
using MathMatFF = void (*)(float* d, const float* s);
using MathMatFD = void (*)(float* d, const double* s);
using MathMatDD = void (*)(double* d, const double* s);
using MathMulFFF = void (*)(float* d, const float* a, const float* b);
using MathMulDDD = void (*)(double* d, const double* a, const double* b);
using MathMulFDD = void (*)(float* d, const double* a, const double* b);
using MathMulDFF = void (*)(double* d, const float* a, const float* b);
using MathMulDFD = void (*)(double* d, const float* a, const double* b);
using MathMulFFD = void (*)(float* d, const float* a, const double* b);
using MathVecFn = void (*)(float* out, const float* v, const float* m);
struct MathRoutineTable {
    MathMatFF Mat4TransposeF[2];
    MathMatFD Mat4TransposeFromD[2];
    MathMulFFF Mat4MulF_FF[2];
    MathMulDDD Mat4MulD_DD[2];
    MathMulFDD Mat4MulF_DD[2];
    MathMulDFF Mat4MulD_FF[2];
    MathMulDFD Mat4MulD_FD[2];
    MathMulFFD Mat4MulF_FD[2];
    MathMulFFF Mat4MulTF_FF[2];
    MathMulDDD Mat4MulTD_DD[2];
    MathMulFDD Mat4MulTF_DD[2];
    MathMulDFF Mat4MulTD_FF[2];
    MathMulDFD Mat4MulTD_FD[2];
    MathMulFFD Mat4MulTF_FD[2];
    MathMatDD Mat4InverseD_D[2];
    MathMatFD Mat4InverseF_D[2];
    MathMatFF Mat4InverseF_F[2];
    MathVecFn Vec3TransformNormal;
    MathVecFn Vec3TransformPoint;
    MathVecFn Vec4Transform;
    MathVecFn Vec4TransformTransposed;
    float (*MathPow)(float a, float b);
    float (*MathExp)(float x);
    void (*Vec3Normalize)(float* v);
    ULONG* (*CopyWords)(ULONG* d, const ULONG* s, ULONG n);           // returns d + n
    ULONG (*CopyWordsIfChanged)(ULONG* d, const ULONG* s, ULONG n);   // 1 when any word differed
    ULONG (*SwapWordsIfChanged)(ULONG* a, ULONG* b, ULONG n);         // 1 when any word differed
    ULONG* (*CopyVec4s)(ULONG* d, const ULONG* s, ULONG n);           // returns d + 4n
};
constexpr ULONG kMathRoutines = 45;
static_assert(sizeof(MathRoutineTable) == kMathRoutines * sizeof(void*));
// Fills the table for the processor features of the shared cell (kCpu*
// bits; 0 where no identification is made).
using MathTableFill = void (*)(MathRoutineTable* table, ULONG cpu_features);

// ---- video ----

// The video object and the 47 video operations of a chip generation
// (layer/video builds them). Every operation takes the layer context first
// and works on the context's current video object; 0 is success.
struct VideoProcessor;
struct SyncObject;
constexpr ULONG kVideoOpSlots = 47;
constexpr ULONG kVideoBufferKinds = 14;
constexpr ULONG kVideoPictureParamsBytes = 44;

// Buffer kinds of the decode dispatcher (the runtime's types 150-156 less 149).
enum VideoBufferKind : ULONG {
    kVideoKindRenderTargets = 0,
    kVideoKindPictureParams = 1,
    kVideoKindMacroblocks = 2,
    kVideoKindResidual = 3,
    kVideoKindDeblocking = 4,
    kVideoKindInverseQuant = 5,
    kVideoKindSlices = 6,
    kVideoKindBitstream = 7,
    kVideoKindWholePicture = 13,
};

// The words that describe one buffer of a decode frame.
struct VideoBufferWords {
    ULONG kind;
    ULONG index;
    ULONG offset;
    ULONG size;
    ULONG first_macroblock;
    ULONG macroblock_count;
    ULONG width;
    ULONG height;
    ULONG stride;
};
// One buffer the decode dispatcher is handed.
struct VideoBufferDesc : VideoBufferWords {
    SurfaceObject* surface;
    const void* data;  // CPU address of the buffer's data, or null
};
// The video object's record of one buffer kind. Record 0 is the
// render-target table: `index` the target of the frame being decoded,
// `count` one more than the highest target index seen.
struct VideoBufferRecord : VideoBufferWords {
    ULONG count;
    SurfaceObject** surfaces;  // indexed by buffer index; `slots` entries
    const void* data;
};

struct VideoObject;
// Begin and end of a decode frame: render-target index and surface.
struct VideoFrameRequest {
    ULONG index;
    SurfaceObject* surface;
};
// Parameter get and set: the value or pointer meaning depends on the id.
struct VideoParamRecord {
    ULONG id;
    const void* input;
    void* output;
};
// Parameter 23: the device description.
struct VideoDeviceRecord {
    const void* guid;  // 16 bytes
    ULONG width;
    ULONG height;
    ULONG format;
    ULONG device_class;  // 0 decode, 1 video process
};
// Parameter 22: the decode render target.
struct VideoTargetRecord {
    SurfaceObject* surface;
    ULONG index;
};
// Parameter 1 (generation's answer): the decode render-target formats.
struct VideoFormatListRecord {
    const void* guid;
    ULONG count;              // out
    const ULONG* formats;     // out, `count` entries
};
struct VideoDecodeModeRecord {
    UCHAR guid[16];
    ULONG mode;
};
// Slot 18's question: is overlay `overlay` active (`active` out).
struct VideoOverlayQuery {
    ULONG op;  // 1
    ULONG overlay;
    ULONG active;
};

// The named operations; slot numbers follow the member order (checked below).
struct VideoOps {
    ULONG (*SurfaceHook)(LayerContext* ctx, SurfaceObject* surface, ULONG value);                // 0
    ULONG (*Unused1)(LayerContext* ctx);                                                         // 1
    ULONG (*GenerationOp2)(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);                         // 2
    ULONG (*Empty3)(LayerContext* ctx);                                                          // 3
    ULONG (*CreateProcessor)(LayerContext* ctx);                                                 // 4
    ULONG (*DestroyProcessor)(LayerContext* ctx);                                                // 5
    ULONG (*QueryDecodeSurface)(LayerContext* ctx, void* request);                                // 6
    ULONG (*Overlay7)(LayerContext* ctx, void* request);                                          // 7
    ULONG (*Overlay8)(LayerContext* ctx, void* request);                                          // 8
    ULONG (*Overlay9)(LayerContext* ctx, void* request);                                          // 9
    ULONG (*Overlay10)(LayerContext* ctx, void* request);                                         // 10
    ULONG (*Overlay11)(LayerContext* ctx, void* request);                                         // 11
    ULONG (*Overlay12)(LayerContext* ctx, void* request);                                         // 12
    ULONG (*Overlay13)(LayerContext* ctx, void* request);                                         // 13
    ULONG (*Overlay14)(LayerContext* ctx, void* request);                                         // 14
    ULONG (*Overlay15)(LayerContext* ctx, void* request);                                         // 15
    ULONG (*Overlay16)(LayerContext* ctx, void* request);                                         // 16
    ULONG (*Overlay17)(LayerContext* ctx, void* request);                                         // 17
    ULONG (*OverlayActive)(LayerContext* ctx, VideoOverlayQuery* query);                          // 18
    ULONG (*OpenProcessor)(LayerContext* ctx, const void* request);                               // 19
    ULONG (*CloseProcessor)(LayerContext* ctx, const void* request);                              // 20
    ULONG (*Overlay21)(LayerContext* ctx, void* request);                                         // 21
    ULONG_PTR (*SetupStep)(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);                          // 22
    ULONG (*GetParam)(LayerContext* ctx, VideoParamRecord* request);                              // 23
    ULONG (*PictureParams)(LayerContext* ctx, const void* block);                                 // 24
    ULONG (*Execute)(LayerContext* ctx, ULONG* word);                                             // 25
    ULONG (*Bitstream)(LayerContext* ctx, ULONG* word);                                           // 26
    ULONG (*GenerationOp27)(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);                        // 27
    ULONG (*WholePicture)(LayerContext* ctx, const void* request);                                // 28
    ULONG (*GenerationOp29)(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);                        // 29
    ULONG (*ProcessBlt)(LayerContext* ctx, const void* target, const void* samples);              // 30
    ULONG (*FinishProcessBlt)(LayerContext* ctx, const void* request);                            // 31
    ULONG (*BeginFrame)(LayerContext* ctx, VideoFrameRequest* request);                           // 32
    ULONG (*EndFrame)(LayerContext* ctx, VideoFrameRequest* request);                             // 33
    ULONG (*Deblocking)(LayerContext* ctx, ULONG* word);                                          // 34
    ULONG (*InstallDecodeCallbacks)(LayerContext* ctx);                                           // 35
    ULONG (*InverseQuant)(LayerContext* ctx, const void* data);                                   // 36
    ULONG (*StretchBlt)(LayerContext* ctx, const void* request);                                  // 37
    ULONG (*Empty38)(LayerContext* ctx);                                                          // 38
    ULONG (*Empty39)(LayerContext* ctx);                                                          // 39
    ULONG (*Empty40)(LayerContext* ctx);                                                          // 40
    ULONG (*Empty41)(LayerContext* ctx);                                                          // 41
    ULONG (*Empty42)(LayerContext* ctx);                                                          // 42
    ULONG (*Empty43)(LayerContext* ctx);                                                          // 43
    ULONG (*Empty44)(LayerContext* ctx);                                                          // 44
    ULONG (*Empty45)(LayerContext* ctx);                                                          // 45
    ULONG (*Empty46)(LayerContext* ctx);                                                          // 46
};
static_assert(sizeof(VideoOps) == kVideoOpSlots * sizeof(void*));
#define NIVRA_VIDEO_SLOT(member, n) static_assert(offsetof(VideoOps, member) == (n) * sizeof(void*), #member)
NIVRA_VIDEO_SLOT(SurfaceHook, 0);
NIVRA_VIDEO_SLOT(Unused1, 1);
NIVRA_VIDEO_SLOT(GenerationOp2, 2);
NIVRA_VIDEO_SLOT(Empty3, 3);
NIVRA_VIDEO_SLOT(CreateProcessor, 4);
NIVRA_VIDEO_SLOT(DestroyProcessor, 5);
NIVRA_VIDEO_SLOT(QueryDecodeSurface, 6);
NIVRA_VIDEO_SLOT(Overlay7, 7);
NIVRA_VIDEO_SLOT(Overlay8, 8);
NIVRA_VIDEO_SLOT(Overlay9, 9);
NIVRA_VIDEO_SLOT(Overlay10, 10);
NIVRA_VIDEO_SLOT(Overlay11, 11);
NIVRA_VIDEO_SLOT(Overlay12, 12);
NIVRA_VIDEO_SLOT(Overlay13, 13);
NIVRA_VIDEO_SLOT(Overlay14, 14);
NIVRA_VIDEO_SLOT(Overlay15, 15);
NIVRA_VIDEO_SLOT(Overlay16, 16);
NIVRA_VIDEO_SLOT(Overlay17, 17);
NIVRA_VIDEO_SLOT(OverlayActive, 18);
NIVRA_VIDEO_SLOT(OpenProcessor, 19);
NIVRA_VIDEO_SLOT(CloseProcessor, 20);
NIVRA_VIDEO_SLOT(Overlay21, 21);
NIVRA_VIDEO_SLOT(SetupStep, 22);
NIVRA_VIDEO_SLOT(GetParam, 23);
NIVRA_VIDEO_SLOT(PictureParams, 24);
NIVRA_VIDEO_SLOT(Execute, 25);
NIVRA_VIDEO_SLOT(Bitstream, 26);
NIVRA_VIDEO_SLOT(GenerationOp27, 27);
NIVRA_VIDEO_SLOT(WholePicture, 28);
NIVRA_VIDEO_SLOT(GenerationOp29, 29);
NIVRA_VIDEO_SLOT(ProcessBlt, 30);
NIVRA_VIDEO_SLOT(FinishProcessBlt, 31);
NIVRA_VIDEO_SLOT(BeginFrame, 32);
NIVRA_VIDEO_SLOT(EndFrame, 33);
NIVRA_VIDEO_SLOT(Deblocking, 34);
NIVRA_VIDEO_SLOT(InstallDecodeCallbacks, 35);
NIVRA_VIDEO_SLOT(InverseQuant, 36);
NIVRA_VIDEO_SLOT(StretchBlt, 37);
NIVRA_VIDEO_SLOT(Empty38, 38);
NIVRA_VIDEO_SLOT(Empty39, 39);
NIVRA_VIDEO_SLOT(Empty40, 40);
NIVRA_VIDEO_SLOT(Empty41, 41);
NIVRA_VIDEO_SLOT(Empty42, 42);
NIVRA_VIDEO_SLOT(Empty43, 43);
NIVRA_VIDEO_SLOT(Empty44, 44);
NIVRA_VIDEO_SLOT(Empty45, 45);
NIVRA_VIDEO_SLOT(Empty46, 46);
#undef NIVRA_VIDEO_SLOT

// Device classes and decode states of a video object.
constexpr ULONG kVideoClassDecode = 0, kVideoClassProcess = 1;
constexpr ULONG kVideoStateTargetSet = 1, kVideoStateInFrame = 2, kVideoStateFrameEnded = 3;

struct VideoObject {
    ULONG decode_mode;   // first byte of the decode GUID; 0 when not a decode device
    LONG identifier;     // -1 at creation (parameter 14)
    ULONG mpeg2;         // 1 for decode modes 0 and 75
    VideoBufferRecord buffers[kVideoBufferKinds];
    UCHAR picture_params[kVideoPictureParamsBytes];  // the current picture's block
    VideoObject* link;   // the owner object
    SyncObject* sync;
    void* processor_buffer;
    VideoProcessor* processor;
    const VideoOps* row;
    ULONG device_class;
    ULONG decode_state;
    UCHAR device_guid[16];
    SurfaceObject* target;
    ULONG target_index;
    // Entries of each kind's surface array (the processor's surface-slot
    // count); every buffer index is bounded by it.
    ULONG slots;
    // The context's own object: its decode devices, linked through
    // next_device, and how many there are.
    ULONG device_count;
    VideoObject* next_device;
    struct VideoEngineState* engine;  // the video engine's blit state (layer/video/video_engine_blt.h)
    struct VideoOverlayState* overlay;  // the overlay shown through this object (layer/video/video_overlay.h)
};
// ---- the surface services a host driver calls ----

// Property ids of GetParam / SetParam.
enum SurfParam : ULONG {
    kSurfParamKind = 1,            // kind flags
    kSurfParamChainCount = 2,      // surfaces in its chain
    kSurfParamColorKey = 4,        // the colour-key value
    kSurfParamWidth = 6,
    kSurfParamHeight = 7,
    kSurfParamAlignedWidth = 9,
    kSurfParamAlignedHeight = 10,
    kSurfParamDepth = 15,
    kSurfParamCallerPitch = 16,
    kSurfParamPitchBytes = 22,
    kSurfParamFormat = 35,
    kSurfParamState2 = 44,         // 0x2000: do not present
    kSurfParamColorKeyFlag = 48,   // the surface has a colour key (read only)
    kSurfParamLocation = 54,       // 1 system, 2 local video, 4 non-local
    kSurfParamRuntimeResource = 55,
    kSurfParamAllocation = 56,     // kernel allocation handle
    kSurfParamKernelResource = 57,
    kSurfParamConversion = 76,
    kSurfParamByteSize = 80,       // bytes of this surface (read only)
    kSurfParamExtraFlags = 81,     // word 1 of the pixel-format block: kSurfExtra* (read only)
    kSurfParamRequestedFormat = 82,  // word 2 of it: the format asked for, a four-character code or D3D format
};
constexpr ULONG kSurfExtraHasAlpha = 0x1;
// Pointer property ids of GetPointer / SetPointer.
enum SurfPointer : ULONG {
    kSurfPtrFormatBlock = 34,  // the embedded 8-word pixel-format block (get only)
    kSurfPtrMapping = 38,      // the surface's CPU memory: the caller's system memory, or the kept mapping
    kSurfPtrShadow = 72,   // the present shadow surface
};

constexpr ULONG kSurfState2NoPresent = 0x2000;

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
constexpr ULONG kSurfFlag2Tileable = 0x40000;  // tiling-eligible: locked through the aperture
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
// The kind of resource an application lock is of: bits of their own, apart
// from the flags above that say how to lock (a texture lock is no discard
// lock, a depth-buffer lock no do-not-wait lock).
constexpr ULONG kSurfLockTexture = 0x1000000;
constexpr ULONG kSurfLockRenderTarget = 0x2000000;
constexpr ULONG kSurfLockZBuffer = 0x4000000;

// A surface-to-surface copy, fill or upload. Kind flags: 0x2 colour key,
// 0x40 straight copy, 0x80 fill (no source), 0x100 converting or
// stretching copy, 0x200 texture upload, 0x2000 volume copy.
constexpr ULONG kSurfBltColorKey = 0x2, kSurfBltCopy = 0x40, kSurfBltFill = 0x80, kSurfBltConvert = 0x100,
                kSurfBltUpload = 0x200, kSurfBltVolume = 0x2000;
constexpr ULONG kSurfBltExtraLocalCopy = 0x20000;  // extra word: a straight copy from local video memory
struct SurfBltDesc {
    SurfaceObject* source;
    SurfaceObject* destination;
    LONG source_rect[4];
    LONG destination_rect[4];
    ULONG flags;
    ULONG extra_flags;
    const void* source_data;  // the source's CPU memory, or null
    ULONG fill_value;         // in the destination's pixel format
    ULONG color_key;
    ULONG slice_first;        // volume copies: source slices first .. first + count - 1
    ULONG slice_count;
    ULONG dest_slice;         // and the destination's first slice
    ULONG face;               // cube face
    UCHAR flag_byte;          // the caller's blit flags
};

// One rectangle of a clear: request flags (0x1 targets, 0x2 depth, 0x4
// stencil, 0x8000000 the clear may be queued), the fill colour of each
// target in its own format, depth and stencil values, the targets and the
// depth-stencil surface, and the rectangle (left, top, right, bottom).
constexpr ULONG kSurfClearTargets = 4;
constexpr ULONG kSurfClearQueueable = 0x8000000;
struct SurfClearDesc {
    ULONG flags;
    ULONG color[kSurfClearTargets];
    float depth;
    ULONG stencil;
    SurfaceObject* target[kSurfClearTargets];
    SurfaceObject* depth_surface;
    LONG rect[4];
};

// A byte-range copy into a buffer: from CPU memory (source), or (flag
// 0x100) on the engine from the source buffer (source_surface, at
// source_offset bytes into it; source_address is that byte's video-memory
// offset); 0x40: the destination is in video memory.
constexpr ULONG kSurfCopyEngine = 0x100, kSurfCopyToVideo = 0x40;
struct SurfStagedCopyDesc {
    const void* source;
    SurfaceObject* source_surface;
    ULONG source_offset;
    ULONG source_address;
    SurfaceObject* target;
    ULONG offset;
    ULONG count;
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
    // Makes a buffer in local video memory current for the next draw.
    void (*SyncForDraw)(LayerContext* ctx, SurfaceObject* surface);
    // Brings a surface's linked-adapter copies up to date: nonzero on failure.
    ULONG (*UpdateLinkedCopies)(LayerContext* ctx, SurfaceObject* surface) = nullptr;
    // One clear rectangle over the render targets (and depth-stencil) of the record.
    void (*ClearSurfaces)(LayerContext* ctx, const SurfClearDesc* clear) = nullptr;
    // The staged copy of a byte range into a buffer: 0 or failure.
    ULONG (*UnlockFromApp)(LayerContext* ctx, const SurfStagedCopyDesc* copy) = nullptr;
    // Palette objects: create (kind 2 or 4, format 0x1018 or 0x101B) 0 or
    // failure; entries nonzero on failure; a surface's palette (null: none).
    ULONG (*CreatePalette)(LayerContext* ctx, ULONG kind, ULONG format, ULONG flags, void** out) = nullptr;
    ULONG (*SetPaletteEntries)(LayerContext* ctx, void* palette, ULONG first, ULONG count, const ULONG* entries) = nullptr;
    void (*SetPaletteFormat)(LayerContext* ctx, void* palette, ULONG format) = nullptr;
    void (*SetSurfacePalette)(LayerContext* ctx, SurfaceObject* surface, void* palette) = nullptr;
    // A source colour key range on a surface.
    void (*SetColorKey)(LayerContext* ctx, SurfaceObject* surface, ULONG low, ULONG high) = nullptr;
    // A cube map level's reference to the surface of `face` at the same
    // level (faces 0-5; others are ignored or answer null).
    void (*SetFaceSurface)(SurfaceObject* surface, ULONG face, SurfaceObject* face_surface) = nullptr;
    SurfaceObject* (*FaceSurface)(SurfaceObject* surface, ULONG face) = nullptr;
};

// ---- the draw entry points a host driver calls ----

// The draw requests (layer/draw/draw_request.h): a non-indexed and an
// indexed form. Each call answers 0 drawn, 1 nothing drawn, 4 failure.
struct DrawRequest;
struct DrawIndexedRequest;
struct DrawServices {
    ULONG (*DrawPrimitive)(LayerContext* ctx, ULONG primitive, DrawRequest* request);
    ULONG (*DrawIndexedPrimitive)(LayerContext* ctx, ULONG primitive, DrawIndexedRequest* request);
    ULONG (*DrawPrimitive2)(LayerContext* ctx, ULONG primitive, DrawRequest* request);
    ULONG (*DrawIndexedPrimitive2)(LayerContext* ctx, ULONG primitive, DrawIndexedRequest* request);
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

struct VideoBltRequest;  // layer/video/video_process_blt.h
struct VideoServices {
    // Caps types of video decode and processing: the host's status.
    int32_t (*GetCaps)(LayerContext* ctx, ULONG type, const void* info, void* data, ULONG size);
    // A device function of video decode, processing or overlays by slot.
    int32_t (*DeviceCall)(LayerContext* ctx, ULONG slot, const void* args);
    // Converts a surface of a video format for present (in place, or into
    // a shadow it returns through *out): 0 or failure.
    ULONG (*ConvertForPresent)(LayerContext* ctx, SurfaceObject* surface, SurfaceObject** out);
    // The layer's video entries (layer/video/video_object.h); each works on
    // the context's current video object and answers a layer status.
    ULONG (*CreateObject)(LayerContext* ctx, VideoObject** out) = nullptr;
    ULONG (*DestroyObject)(LayerContext* ctx, VideoObject** object) = nullptr;
    ULONG (*GetParam)(LayerContext* ctx, VideoParamRecord* request) = nullptr;
    ULONG (*SetParam)(LayerContext* ctx, ULONG id, const void* value) = nullptr;
    ULONG (*SetDecodeMode)(LayerContext* ctx, const VideoDecodeModeRecord* record) = nullptr;
    ULONG (*SubmitBuffer)(LayerContext* ctx, const VideoBufferDesc* desc) = nullptr;
    ULONG (*BeginFrame)(LayerContext* ctx, VideoFrameRequest* request) = nullptr;
    ULONG (*EndFrame)(LayerContext* ctx, VideoFrameRequest* request) = nullptr;
    ULONG (*ProcessBlt)(LayerContext* ctx, const VideoBltRequest* request) = nullptr;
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
    // Fills the stage pool for the context's record (build flag 0x10: the
    // clip-space position stages); nonzero on success.
    ULONG (*BuildVertexPipeline)(Hw3DContext* hw, ULONG build_flags);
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
    const ShaderServices* shaders = nullptr;
    // Frees a 3D context's shader objects when the context is destroyed.
    void (*ScDestroyShaderObjects)(LayerContext* ctx, Hw3DContext* hw) = nullptr;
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
// Gives every row's installed table a subsystem's members: each row's table
// is copied into `copies` (one per chip row, kept by the subsystem for the
// process), `fill` sets the members, and the copy is installed. Installing
// again refreshes the copies from what is installed then.
void LayerRefillSubObjects(LayerSubObjects* copies, void (*fill)(LayerSubObjects* table));

// The interim table of generations whose subsystems a host driver does not
// have yet, and its installation into every row that has no table (the
// host does this at module load, after the subsystems it has).
const LayerSubObjects* LayerInterimSubObjects();
void LayerInstallInterimSubObjects();

// The subsystem that fills the math routine table (null: only the layer's
// own word copies; every other entry stays empty).
void LayerProvideMathRoutines(MathTableFill fill);
MathTableFill LayerProvidedMathRoutines();
