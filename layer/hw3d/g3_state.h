// The generation-3 state of a 3D hardware context: the image of the 3D
// engine's registers (the context's register-image work block, 420 words),
// the register blocks marked for upload (the list in the first small block,
// the flags in the second), the program image (the aligned block) and what
// the handlers read beyond the Direct3D state copies. The block hangs off
// the Hw3DContext (created by slot 6, freed with the context) and is
// reached through G3Of.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/layer_status.h"
#include "layer/core/chip_features.h"
#include "nivra/g3_engine_words.h"
#include "platform/base/types.h"

constexpr ULONG kG3ImageWords = 420;  // 1680 bytes
constexpr ULONG kG3ImageBytes = kG3ImageWords * 4;
constexpr ULONG kG3Blocks = 42;
constexpr ULONG kG3ProgramImageBytes = 2088;
constexpr ULONG kG3Stages = 6;
constexpr ULONG kG3MaxLevels = 10;
constexpr ULONG kG3ValueMask = 0x00FFFFFF;

// Image layout.
constexpr ULONG kG3StageBase = 62;  // control word of stage k: 62 + 52 k
constexpr ULONG kG3StageStride = 52;
constexpr ULONG kG3StageWords = 51;    // the register set after the control word
constexpr ULONG kG3StageTexWords = 27; // its texture sub-block
constexpr ULONG kG3SetupFirst = 374;   // words 374-377: chip set-up
constexpr ULONG kG3PatternFirst = 380; // the 32-word sample-pattern block
constexpr ULONG kG3PatternWords = 32;
// Image word of stage word i of stage k (i counted from the word after the
// stage's control word).
constexpr ULONG G3StageWord(ULONG k, ULONG i) { return kG3StageBase + kG3StageStride * k + 1 + i; }

// Stage words by role (registers in the comments).
constexpr ULONG kG3SwLevelInfo = 9;      // 0x20: format, level count, sizes
constexpr ULONG kG3SwLevelExtra = 10;    // 0x21-0x23: one each past 3, 6 and 9 levels
constexpr ULONG kG3SwSizeFirst = 13;     // 0x2B-0x34: size word of levels 0-9
constexpr ULONG kG3SwSizeExtra = 23;     // 0x4B, 0x4C: two further size words past 6 levels
constexpr ULONG kG3SwAddress9 = 25;      // 0x51: address of level 9 (levels 0-8 in 0x01-0x09)
constexpr ULONG kG3SwFilter = 27;        // 0x77
constexpr ULONG kG3SwTexCoord = 28;      // 0x78
constexpr ULONG kG3SwWrap = 29;          // 0x79
constexpr ULONG kG3SwFilter2 = 30;       // 0x7A
constexpr ULONG kG3SwSurfaces = 31;      // 0x7B
constexpr ULONG kG3SwSampler = 32;       // 0x7C, 0x7D
constexpr ULONG kG3SwAddress = 36;       // 0x80
constexpr ULONG kG3SwBorderMode = 37;    // 0x81
constexpr ULONG kG3SwBorderColor = 38;   // 0x82
constexpr ULONG kG3SwBorderAlpha = 39;   // 0x83
constexpr ULONG kG3SwSampling = 40;      // 0x85: texture-sampling mode
constexpr ULONG kG3SwColorOp = 41;       // 0x86
constexpr ULONG kG3SwAlphaOp = 42;       // 0x87
constexpr ULONG kG3SwResult = 43;        // 0x88
constexpr ULONG kG3SwEnvColor = 44;      // 0x89
constexpr ULONG kG3SwBump = 46;          // 0x90-0x93
constexpr ULONG kG3SwLuminance = 50;     // 0x94

// Stage sub-blocks (bits of a stage's part of the stage mask).
enum G3SubBlock : ULONG {
    kG3SubTexture = 0, kG3SubWrap = 1, kG3SubFilter = 2, kG3SubSampling = 3, kG3SubColorOp = 4,
    kG3SubAlphaOp = 5, kG3SubSampler = 6, kG3SubBump = 7, kG3SubLuminance = 8,
};
constexpr ULONG kG3SubBlocks = 9;
// The register block of sub-block `sub` of stage k (stages 2-5 have only
// their texture sub-block); kG3Blocks when there is none.
constexpr ULONG G3StageBlock(ULONG k, ULONG sub) {
    if (k == 0) return sub == 0 ? 18 : sub == 1 ? 17 : 17 + sub;
    if (k == 1) return sub == 0 ? 27 : sub == 1 ? 26 : 26 + sub;
    return k < kG3Stages && sub == 0 ? 33 + k : kG3Blocks;
}

// Packet targets (nivra/g3_engine_words.h: each packet travels as a counted
// block of the table port).
constexpr ULONG kG3TargetSetup = nivra::kG3TargetSetupRegs;
constexpr ULONG kG3TargetGeneral = nivra::kG3TargetGeneralRegs;
constexpr ULONG G3TargetStage(ULONG k) { return nivra::kG3TargetStageRegs | (k << 24); }
constexpr ULONG kG3PatternTarget = nivra::kG3TargetPattern;

// Chip differences, decided when the context is created.
struct G3Features {
    bool first_group;     // the three chips of the first group
    bool second_set;      // two of them: the second register set of words 13-16
    bool depth_form_42;   // one of them: the 0x42 form of word 34
};
constexpr G3Features G3FeaturesOf(ChipG3Label label) {
    G3Features f{};
    f.first_group = label == kChipG3A || label == kChipG3B || label == kChipG3C;
    f.second_set = label == kChipG3B || label == kChipG3C;
    f.depth_form_42 = label == kChipG3A;
    return f;
}

// The program image (the context's aligned block): the program state of a
// draw as the handlers and the stage preparation keep it.
struct G3ProgramImage {
    UCHAR flags;            // bit 2: the whole program is needed; bit 6: shading as the program asks
    UCHAR full_program;
    UCHAR sampling_mode;    // 0, 1 or 2 (two surfaces)
    UCHAR writes_fog;       // the vertex program writes fog
    ULONG slot_state[2];    // the two program slots
    ULONG reupload;         // the program must be sent again
    float fog_scale[2];     // 1.0, 1.0 unless a program scales fog
    float half_texel;
    float npot_scale[2];
    UCHAR reserved[2048];
};
static_assert(sizeof(G3ProgramImage) <= kG3ProgramImageBytes);

constexpr ULONG kG3ProgramRecords = 256;
constexpr ULONG kG3ProgramRecordBytes = 144;
constexpr ULONG kG3SharedBufferBytes = 0x77000;
constexpr ULONG kG3PrivateSurfaces = 4;

struct G3State {
    ULONG block_count;          // entries of the block list (the first small block)
    G3Features features;
    // Program records and the current one (slot 6), and the shared buffer
    // this context holds a use of.
    UCHAR* program_records;
    UCHAR* current_program;
    ULONG holds_shared;
    // The images the binding published for this device (slot 2).
    const void* bound_program;
    const ULONG* bound_image;
    SurfaceObject* private_surface[kG3PrivateSurfaces];
    // Host state without a Direct3D render state.
    ULONG host_flag[2];          // ids 26 and 171: bits 0x100 and 0x200 of word 2
    ULONG blend_disable;         // keeps bit 0x8000 of word 2 off
    ULONG gl_depth_write;        // the OpenGL client's depth-write copy
    ULONG gl_levels[kG3Stages];  // the OpenGL client's level count less one
    ULONG rt_switch[2];          // the two render-target-switch flags of the draw record
    ULONG two_pass;
    ULONG depth_only;            // 1: the depth-only mode
    ULONG resolve_mode;          // 2: NotifyRenderState draws the resolve quad
    ULONG stipple[kG3PatternWords];
    // Vertex input.
    ULONG fvf;
    const ULONG* layout_record;
    ULONG input_changed;
    // What the stage handlers keep per stage.
    ULONG stage_levels[kG3Stages];
    const SurfaceObject* last_target[2];  // colour and depth targets of the last raw packet
};

inline G3State* G3Of(Hw3DContext* hw) { return hw ? static_cast<G3State*>(hw->second_image) : nullptr; }
inline ULONG* G3Image(Hw3DContext* hw) { return hw ? static_cast<ULONG*>(hw->buffer_c) : nullptr; }
inline G3ProgramImage* G3Program(Hw3DContext* hw) { return hw ? static_cast<G3ProgramImage*>(hw->buffer_d) : nullptr; }
inline USHORT* G3BlockList(Hw3DContext* hw) { return hw ? static_cast<USHORT*>(hw->buffer_a) : nullptr; }
inline UCHAR* G3BlockFlags(Hw3DContext* hw) { return hw ? static_cast<UCHAR*>(hw->buffer_b) : nullptr; }

// Appends block n to the upload list unless it is listed already.
inline void G3MarkBlock(Hw3DContext* hw, ULONG n) {
    G3State* s = G3Of(hw);
    UCHAR* flags = G3BlockFlags(hw);
    USHORT* list = G3BlockList(hw);
    if (!s || !flags || !list || n >= kG3Blocks || flags[n]) return;
    if (s->block_count >= kG3Blocks) return;
    list[s->block_count++] = static_cast<USHORT>(n);
    flags[n] = 1;
}
inline bool G3BlockMarked(Hw3DContext* hw, ULONG n) {
    const UCHAR* flags = G3BlockFlags(hw);
    return flags && n < kG3Blocks && flags[n];
}
// Sets or clears `bits` of the value of image word n.
inline void G3SetBits(ULONG* image, ULONG n, ULONG bits, bool on) {
    image[n] = on ? (image[n] | (bits & kG3ValueMask)) : (image[n] & ~(bits & kG3ValueMask));
}
// Rewrites the value field `mask` of image word n.
inline void G3SetField(ULONG* image, ULONG n, ULONG mask, ULONG value) {
    mask &= kG3ValueMask;
    image[n] = (image[n] & ~mask) | (value & mask);
}
inline bool G3ClientGl(const Hw3DContext* hw) { return hw->layer && hw->layer->kind == kClientKindOpenGL; }

// The register-image and upload operations that other sources of this
// folder and the tests call.
void Gen3InitRegisterImage(LayerContext* ctx);
LayerStatus Gen3EmitRegisterBlocks(Hw3DContext* hw, ULONG estimate, ULONG general_mask, ULONG stage_mask);
LayerStatus Gen3UploadContextState(LayerContext* ctx, ULONG full);
void Gen3PrepareStageState(LayerContext* ctx);
ULONG Gen3NotifyRenderState(LayerContext* ctx, ULONG flag);
LayerStatus Gen3WriteRawPacket(Hw3DContext* hw, ULONG n, const ULONG* words, ULONG target);
// The raw packet of a new render target: its address word (patched by the
// kernel) and its pitch word, from the image.
LayerStatus Gen3WriteTargetPacket(Hw3DContext* hw, const SurfaceObject* rt);
LONG Gen3TextureFormatCode(ULONG format, LONG fallback);
ULONG Gen3ValidateDevice(LayerContext* ctx, ULONG* result);
// Number of leading texture stages whose colour operation is not DISABLE.
ULONG Gen3ActiveStages(const Hw3DContext* hw);
// The routine of a generation-3 handler number.
StateEmitFn Gen3HandlerRoutine(ULONG handler);
