// Decode command generation of the extended-picture modes (14, 15) and the
// WMV9 (144, 145, 148) and VC-1 (160, 161, 162) modes: the decode register
// shadow kept per video processor, the register-pair and block-write packets
// that carry it to the video decode engine, the sizing of command space and
// the handlers the decode dispatcher calls by buffer kind.
#pragma once
#include "layer/memory/sysmem_pool.h"
#include "layer/video/video_vc1.h"
#include "platform/base/types.h"

struct LayerContext;
struct SurfaceObject;
struct VideoOps;
struct VideoProcessor;

// Results besides 0.
constexpr ULONG kVdecRefused = 2;    // a buffer, index or count out of range: nothing written
constexpr ULONG kVdecNoMemory = 4;   // the work buffer or work table could not be allocated
constexpr ULONG kVdecNoSpace = 5;    // the command buffer gave no space
constexpr ULONG kVdecNoSurface = 6;  // the picture index names no surface

// Engine code of every request and the sizes in words.
constexpr ULONG kVdecEngine = 3;
constexpr ULONG kVdecResetWords = 50, kVdecStartWords = 296, kVdecFlushWords = 256;
constexpr ULONG kVdecMode14MbWords = 600, kVdecMode14ExtraWords = 100;
constexpr ULONG kVdecVc1MbWords = 192, kVdecVc1ExtraWords = 64, kVdecVc1Batch = 600;

// Sizes of the application blocks.
constexpr ULONG kMode14PictureBytes = 496, kMode14SliceBytes = 724, kMode14SliceKept = 1536;
constexpr ULONG kVc1WorkBytes = 61456;

// Change groups.
constexpr ULONG kVdecGroupControl = 0, kVdecGroupOptions = 1, kVdecGroupSlot = 2, kVdecGroupPitch = 18,
                kVdecGroupIntensity = 19, kVdecGroupSize = 20, kVdecGroupWork = 21, kVdecGroupCd0 = 22,
                kVdecGroupTarget = 23, kVdecGroupList4 = 24, kVdecGroupList8 = 30, kVdecGroups = 32;
constexpr ULONG kVdecChangeEntries = 61;
constexpr ULONG kVdecSlots = 16;
constexpr ULONG kVdecPictureIndexes = 18;  // picture indexes 0-17 have surfaces

// Codec selector of 0xC00 bits 25-26.
constexpr ULONG kVdecSelectorMode14 = 3, kVdecSelectorWmv9 = 2, kVdecSelectorVc1 = 0;

struct VdecShadow {
    ULONG control, options, pitch, intensity, size, cd0, target_luma, target_chroma, work;
    ULONG slots[kVdecSlots][2];  // luma, chroma with the bank bits
    UCHAR list4[6][16];
    UCHAR list8[2][64];
    UCHAR changes[kVdecChangeEntries];
    ULONG change_count;
    UCHAR marks[kVdecGroups];
    ULONG full_flush;
};

// The WMV9/VC-1 picture record.
struct VdecPicture {
    ULONG index;        // wDecodedPictureIndex (its slot)
    ULONG coding_type;  // 0 I, 1 P, 2 B
    ULONG mb_width, mb_height, width, height;
    ULONG forward, backward;
    ULONG rcontrol, reserved_bits, deblocked, mv_bits, structure, extrapolation, averaging;
    ULONG config;
    ULONG done;         // macroblocks written for the picture
    ULONG valid;
};

struct VdecState {
    VdecShadow shadow;
    // Modes 14/15.
    UCHAR picture[kMode14PictureBytes];
    ULONG have_picture;
    ULONG slice_type;   // 0 P, 1 B, 2 I
    ULONG weighted_mode;
    ULONG neighbour_info;
    UCHAR slice[kMode14SliceKept];
    UCHAR list_slots[2][32];
    ULONG list_counts[2];
    // WMV9/VC-1.
    ULONG config;               // decode configuration 1 or 2 (0: 1)
    VdecPicture pic;
    ULONG intensity_p;          // the last P picture's value
    UCHAR deblocked_bit5[kVdecPictureIndexes];
    SysMemBlock work_block;
    ULONG work_address;
    ULONG has_work;
    Vc1MbNeighbourInfo* columns;  // 2 x width entries
    ULONG column_entries;
};

// The codegen state of a processor (allocated on first use; null when out
// of memory), and its release with the work buffer.
VdecState* VdecStateOf(LayerContext* ctx);
void VdecReleaseState(LayerContext* ctx, VideoProcessor* processor);

// Whether a decode mode is one of this generation's.
bool VdecIsMode14(ULONG mode);
bool VdecIsWmv9(ULONG mode);
bool VdecIsVc1(ULONG mode);
// Writes the mode's handlers into slots 24, 25, 34 and 36 of `row`;
// false for modes not served here.
bool VdecInstallHandlers(ULONG mode, VideoOps* row);
// The mode's set-up on the context's current object.
ULONG VdecSetupMode(LayerContext* ctx, ULONG mode);
ULONG VdecSetupMode14(LayerContext* ctx);
ULONG VdecSetupVc1Modes(LayerContext* ctx);

// Shadow.
void VdecMarkChanged(VdecShadow* s, ULONG group);
void VdecSetSlot(VdecShadow* s, ULONG slot, ULONG luma, ULONG chroma);
ULONG VdecAddress(ULONG video_offset);  // bits 4-28
ULONG VdecPitchWord(ULONG pitch_bytes);
ULONG VdecStructureBits(ULONG pic_structure);  // 0-3 to 3, 1, 2, 0

// Emissions: 0, or kVdecNoSpace with nothing written.
ULONG VdecEmitResetPacket(LayerContext* ctx);
ULONG VdecEmitPictureStart(LayerContext* ctx);
ULONG VdecFlushRegisterShadow(LayerContext* ctx);

// Handlers (slot 24: block of picture parameters; 25 residual; 34
// deblocking; 36 slice references of modes 14/15).
ULONG VdecMode14PictureParams(LayerContext* ctx, const void* block);
ULONG VdecMode14Execute(LayerContext* ctx, ULONG* word);
ULONG VdecMode14SliceRefs(LayerContext* ctx, const void* data);
ULONG VdecWmv9PictureParams(LayerContext* ctx, const void* block);
ULONG VdecVc1PictureParams(LayerContext* ctx, const void* block);
ULONG VdecWmv9OnResidual(LayerContext* ctx, ULONG* word);
ULONG VdecWmv9OnDeblocking(LayerContext* ctx, ULONG* word);
ULONG VdecVc1OnResidual(LayerContext* ctx, ULONG* word);
ULONG VdecVc1OnDeblocking(LayerContext* ctx, ULONG* word);
