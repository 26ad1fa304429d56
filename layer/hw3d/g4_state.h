// The generation-4 state of a 3D hardware context: the register image (the
// context's register-image work block), the register dirty set, the
// texture-state image, the pending blocks of the state upload, the pixel
// program in use and the API values that Direct3D render states do not
// carry. The block hangs off the Hw3DContext (created by slot 6, freed with
// the context) and is reached through G4Of.
#pragma once
#include <cstdint>

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "nivra/g4_engine_words.h"
#include "platform/base/types.h"

constexpr ULONG kG4RegImageWords = 2347;  // 9388 bytes
constexpr ULONG kG4LocationSystem = 1;    // a surface in system memory
constexpr ULONG kG4RegImageBytes = kG4RegImageWords * 4;
constexpr ULONG kG4RegDirtyWords = (kG4RegImageWords + 31) / 32;
constexpr ULONG kG4Samplers = 16;
constexpr ULONG kG4SamplerBase = 987;  // sampler s: 55 words from 987 + 55 s
constexpr ULONG kG4SamplerWords = 55;
constexpr ULONG G4LodWord(ULONG s) { return kG4SamplerBase + kG4SamplerWords * s; }
constexpr ULONG G4FilterWord(ULONG s) { return G4LodWord(s) + 1; }
constexpr ULONG G4AddressWord(ULONG s) { return G4LodWord(s) + 2; }
constexpr ULONG kG4KernelFirst = 2031;  // the 32-word filter kernel
constexpr ULONG kG4KernelWords = 32;
constexpr ULONG kG4WrapWord0 = 1830;
constexpr ULONG kG4ViewportFirst = 1839;  // the 16 words a kind-69 block sends
constexpr ULONG kG4ViewportWords = 16;

// Per-sampler dirty bits.
constexpr ULONG kG4SamplerDirtyLod = 0x10000;
constexpr ULONG kG4SamplerDirtyFilter = 0x20000;
constexpr ULONG kG4SamplerDirtyAddress = 0x40000;

// Register words a register number in bits 24-31, a value in bits 0-23.
constexpr ULONG kG4ValueMask = 0x00FFFFFF;
// The register number InitContext gives image word n (never a filler or
// header byte).
constexpr ULONG G4RegisterOf(ULONG n) { return (n % 0xC0) << 24; }

// The register dirty set.
struct G4RegDirty {
    ULONG bank1[kG4RegDirtyWords];  // bit n: image word n
    ULONG sampler[kG4Samplers];     // kG4SamplerDirty* per sampler
    ULONG change_count;             // sampler bits that went from clear to set
    ULONG sampler_pending;
    ULONG kernel;                   // all ones: the kernel words are pending
    ULONG wrap_pending;
    ULONG entries;                  // bits 11 and 12: the wrap words 1830, 1831
    ULONG second_set[2];            // bits 40 and 41: words 2135, 2136
    ULONG map_pending;              // kind 5: stage map words
    ULONG map[8];
};

// The texture-state image: two words a stage and its constants.
constexpr ULONG kG4TexConstants = 64;
struct G4TexState {
    ULONG word[2 * kG4Samplers];
    ULONG dirty;
    ULONG flags;          // bit 0 stage-0 pipe values recomputed; 0x40 colour key
    ULONG flush_query;    // asks for id 236
    ULONG flush_engine;   // asks for id 238
    ULONG depth_func_flush;  // ZFUNC was 5 or 7
    float color_key[4];
    ULONG projected_mask;
    float constant[kG4TexConstants][4];
    ULONG constant_mask[4];
    float bump_lum[kG4Samplers][2];  // BUMPENVLSCALE, BUMPENVLOFFSET
    ULONG pipe_values[2];
};

// A compiled pixel program as the validation reads it.
constexpr ULONG kG4MaxAluInstructions = 96;
constexpr ULONG kG4MaxTexInstructions = 32;
constexpr ULONG kG4PixelConstants = 32;
// The driver's constants of a bound shader: seven vectors from c16 and from c48.
constexpr ULONG kG4DriverBlockFirst[2] = {16, 48};
constexpr ULONG kG4DriverBlockWords = 28;
struct G4PixelProgram {
    ULONG alu_count;
    ULONG alu[kG4MaxAluInstructions][4];
    ULONG tex_count;
    ULONG tex[kG4MaxTexInstructions];
    ULONG version;          // 0xFFFF0104 and so on
    ULONG first_constant;
    ULONG constant_count;
    ULONG extra_count[2];   // the two extra constant ranges (version above 1.4)
    ULONG extra_first[2];
    ULONG control[2][32];   // the two variants of the control words
    ULONG has_second_variant;
    ULONG depth_output;     // bit 23 of word 19
    ULONG second_flag;      // bit 19 of control word 22 (kinds 4, 5, 6)
    ULONG stage_count;
    ULONG texcoord_count;
    ULONG samples_texture;
    ULONG texcoord_size[8]; // components 1-4 per coordinate
    ULONG color_op[5];
    ULONG alpha_flag;
    ULONG extra_vector;
    ULONG stage_words[8];   // merged into the image
    ULONG stamp;            // the program stamp last sent
    float constants[kG4PixelConstants][4];
};

// A pending block of the state upload.
struct G4PendingBlock {
    ULONG kind;
    ULONG count;
    ULONG target;      // register blocks (kinds below 36)
    const ULONG* payload;
};
constexpr ULONG kG4PendingBlocks = 32;

// Chip and option differences the handlers read, decided when the context
// is created.
struct G4Features {
    ULONG viewport_with_depth;   // the depth handler also marks the viewport
    ULONG dither_targets;        // option 0x200: per-target dither fields
    ULONG fog_vertex_mode;       // the chip option that selects value 2
    ULONG converted_constants;   // constants go as whole blocks
    ULONG programmable_only;
    ULONG clip_option;
    ULONG stream_stamps_off;     // the surfaces of streams are not stamped
    ULONG shader_level;          // above 4: DEPTHBIAS and slope
    ULONG mode58;                // ZBIAS / 64000
    ULONG point_sprite_mode;
    ULONG stamp_packets;         // 0 none, 1 two 2D packets, 2 stream word
    ULONG coord_fix;             // the chip whose upload raises word 1819
    ULONG lod_option;            // driver-option integer added to the bias (0x40000000: not set)
};

struct G4State {
    G4RegDirty dirty;
    G4TexState tex;
    G4Features features;
    // The pending record of the state upload.
    G4PendingBlock block[kG4PendingBlocks];
    ULONG block_count;
    // Pixel side.
    G4PixelProgram ff_program;          // stands for the fixed-function stages
    const G4PixelProgram* pixel_program;  // the bound shader's record, or null
    const G4PixelProgram* last_sent;
    ULONG last_sent_stamp;
    ULONG program_stamp;
    ULONG second_variant;
    ULONG shader_constants_dirty;
    float ff_constants[16][4];          // c0-c15 of the fixed-function program
    ULONG ff_constants_dirty;           // ff_constants changed since they were sent
    ULONG ff_block24[24];
    ULONG ff_block28[28];
    ULONG ff_block24_dirty;
    ULONG ff_block28_dirty;
    ULONG ff_stage_pairs_dirty;         // 8 bits
    ULONG ff_stage_pairs[8][8];
    ULONG extra_vector_flag;
    float extra_vector[4];
    // The driver's own constants of a bound shader as last sent: block 0 is
    // c16-c22, block 1 c48-c54 (bump matrices, luminance, c22 and its
    // upper-bank copy); bit b of driver_sent_valid: the chip holds block b.
    ULONG driver_sent[2][kG4DriverBlockWords];
    ULONG driver_sent_valid;
    ULONG sampler_value;                // 12 bits for word 138
    ULONG render_target_format;         // 8: word 138 carries the sampler value
    ULONG target_mode;                  // render-target mode; 2, 3 and 7 may turn bit 16 of control word 14 off
    ULONG target_override;              // turns that bit off in every mode
    // API values without a Direct3D render state.
    ULONG line_pattern[2];              // repeat, pattern
    ULONG stipple[32];
    ULONG color_key;                    // colour-key colour, 0xAARRGGBB
    ULONG host_flag[3];                 // ids 26, 171 and the edge flag of id 27
    float w_range[2];
    ULONG stage_private[2];             // stage-0 private states 33 and 34
    float tex_env_rgb_scale[kG4Samplers];
    float tex_env_alpha_scale[kG4Samplers];
    ULONG tex_env_mode[kG4Samplers];
    float tex_env_color[kG4Samplers][4];
    ULONG front_face;                   // mode 8
    ULONG fill_enable[4];               // mode 8: depth bias per fill mode
    ULONG flags;                        // 4: point sampling of the listed formats
    ULONG color_writes_off;
    ULONG software_vertex;              // kind 5 software-vertex mode
    ULONG stage_map_byte[8];
    ULONG stage_count_active;
    ULONG last_shade_mode;
    ULONG per_vertex_point_size;        // the vertices carry their point size
    UCHAR clip_record[64];              // the user clip record (slot 59)
    // The stream whose buffer the stream words (1887-1889) address, and the
    // buffer they were last written for (compared, never read through).
    ULONG fetch_stream;
    const SurfaceObject* fetch_buffer;
    // The buffer each stream's words of index data (1908 + 4 k) were last
    // written for (compared, never read through).
    const SurfaceObject* stream_word_buffer[nivra::kG4Streams];
};

inline G4State* G4Of(Hw3DContext* hw) { return hw ? static_cast<G4State*>(hw->second_image) : nullptr; }
inline ULONG* G4Image(Hw3DContext* hw) { return hw ? static_cast<ULONG*>(hw->buffer_c) : nullptr; }

// Marks image word n pending.
inline void G4MarkWord(G4State* s, ULONG n) {
    if (n < kG4RegImageWords) s->dirty.bank1[n >> 5] |= 1u << (n & 31);
}
inline bool G4WordPending(const G4State* s, ULONG n) {
    return n < kG4RegImageWords && (s->dirty.bank1[n >> 5] >> (n & 31)) & 1;
}
// Rewrites `width` bits at `lo` of image word n (the register number in
// bits 24-31 is kept when the field lies below it).
inline void G4SetField(ULONG* image, ULONG n, ULONG lo, ULONG width, ULONG value) {
    const ULONG mask = (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << lo;
    image[n] = (image[n] & ~mask) | ((value << lo) & mask);
}
inline ULONG G4Field(const ULONG* image, ULONG n, ULONG lo, ULONG width) {
    return (image[n] >> lo) & (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1));
}
// Marks a per-sampler dirty bit.
inline void G4MarkSampler(G4State* s, ULONG sampler, ULONG bits) {
    if (sampler >= kG4Samplers) return;
    for (ULONG b = bits; b; b &= b - 1) {
        const ULONG bit = b & (0u - b);
        if (!(s->dirty.sampler[sampler] & bit)) ++s->dirty.change_count;
        s->dirty.sampler[sampler] |= bit;
    }
    s->dirty.sampler_pending = 1;
}
// Queues a block of the state upload: 0, or 1 when the list is full.
ULONG G4QueueBlock(G4State* s, ULONG kind, ULONG count, ULONG target, const ULONG* payload);

// Render-state numbers the handlers read.
enum D3dRs : ULONG {
    kRsZEnable = 7, kRsFillMode = 8, kRsShadeMode = 9, kRsZWriteEnable = 14, kRsAlphaTestEnable = 15,
    kRsSrcBlend = 19, kRsDestBlend = 20, kRsCullMode = 22, kRsZFunc = 23, kRsAlphaRef = 24, kRsAlphaFunc = 25,
    kRsDitherEnable = 26, kRsAlphaBlendEnable = 27, kRsFogEnable = 28, kRsSpecularEnable = 29, kRsFogColor = 34,
    kRsFogTableMode = 35, kRsFogStart = 36, kRsFogEnd = 37, kRsFogDensity = 38, kRsEdgeAntialias = 40,
    kRsZBias = 47, kRsStencilEnable = 52, kRsStencilFail = 53, kRsStencilZFail = 54, kRsStencilPass = 55,
    kRsStencilFunc = 56, kRsStencilRef = 57, kRsStencilMask = 58, kRsStencilWriteMask = 59, kRsTextureFactor = 60,
    kRsWrap0 = 128, kRsWrap4 = 132, kRsPointSize = 154, kRsPointSizeMin = 155, kRsPointSpriteEnable = 156,
    kRsPointSizeMax = 166, kRsColorWriteEnable = 168, kRsBlendOp = 171, kRsScissorTestEnable = 174,
    kRsSlopeScaleDepthBias = 175, kRsTwoSidedStencil = 185, kRsCcwStencilFail = 186, kRsCcwStencilZFail = 187,
    kRsCcwStencilPass = 188, kRsCcwStencilFunc = 189, kRsColorWriteEnable1 = 190, kRsBlendFactor = 193,
    kRsSrgbWriteEnable = 194, kRsDepthBias = 195, kRsSeparateAlphaBlend = 206, kRsSrcBlendAlpha = 207,
    kRsDestBlendAlpha = 208, kRsBlendOpAlpha = 209,
};
// Stage and sampler state numbers of a stage record.
enum D3dTss : ULONG {
    kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5, kTssAlphaArg2 = 6,
    kTssBumpEnvMat00 = 7, kTssBumpEnvMat01 = 8, kTssBumpEnvMat10 = 9, kTssBumpEnvMat11 = 10,
    kTssTexCoordIndex = 11, kTssAddressU = 13, kTssAddressV = 14, kTssBorderColor = 15, kTssMagFilter = 16,
    kTssMinFilter = 17, kTssMipFilter = 18, kTssMipLodBias = 19, kTssMaxMipLevel = 20, kTssMaxAnisotropy = 21,
    kTssBumpEnvLScale = 22, kTssBumpEnvLOffset = 23, kTssTextureTransformFlags = 24, kTssAddressW = 25,
    kTssColorArg0 = 26, kTssAlphaArg0 = 27,
};

// The address words of the image (nivra/g4_engine_words.h): slot 0 render
// target 0, 1 the depth buffer, 2 stream 0, then level l of sampler s's
// texture at 3 + 12 s + l (samplers 0-7), then stream k's words of index
// data at kG4SlotStreams + k. Each slot is an address-low word with its high
// word after it.
constexpr ULONG kG4SlotRenderTarget = 0, kG4SlotDepth = 1, kG4SlotStream = 2, kG4SlotTexture = 3;
constexpr ULONG kG4SlotStreams = kG4SlotTexture + nivra::kG4EngineSamplers * nivra::kG4MaxLevels;
constexpr ULONG kG4AddressSlots = kG4SlotStreams + nivra::kG4Streams;
static_assert(nivra::kG4Streams == kHw3DStreams, "a word block for every stream");
constexpr ULONG G4SlotWord(ULONG slot) {
    return slot == kG4SlotRenderTarget ? nivra::kG4WordRenderTarget + nivra::kG4SurfAddressLow
           : slot == kG4SlotDepth      ? nivra::kG4WordDepthBuffer + nivra::kG4SurfAddressLow
           : slot == kG4SlotStream     ? nivra::kG4WordStreamLow
           : slot >= kG4SlotStreams    ? nivra::G4StreamWord(slot - kG4SlotStreams, nivra::kG4StreamAddressLow)
           : (slot - kG4SlotTexture) % nivra::kG4MaxLevels == 0
               ? nivra::G4SamplerWord((slot - kG4SlotTexture) / nivra::kG4MaxLevels,
                                      nivra::kG4SamplerTexture + nivra::kG4SurfAddressLow)
               : nivra::G4SamplerWord((slot - kG4SlotTexture) / nivra::kG4MaxLevels,
                                      nivra::G4SamplerLevelWord((slot - kG4SlotTexture) % nivra::kG4MaxLevels));
}
// True when the engine can reach the surface: it has a video-memory
// allocation, whose address the kernel patches into the address words.
inline bool G4InVideoMemory(const SurfaceObject* s) {
    return s && s->allocation_handle != 0 && (s->location == kSurfLocationLocal || s->location == kSurfLocationNonLocal);
}
// Level `level` of a texture (its level 0 for 0), following the chain of
// levels of its face; null past its last level.
const SurfaceObject* G4TextureLevel(const SurfaceObject* texture, ULONG level);
// The surface behind address slot `slot` in the context's bindings, or null
// when the slot has none the engine can reach.
const SurfaceObject* G4AddressSurface(const Hw3DContext* hw, ULONG slot);
// Writes the surface words (address, pitch, size, format with the tiled and
// bound bits) of `surface` from image word `first` and marks them; without
// a surface the engine can reach, only the format word (bound bit clear).
void G4WriteSurfaceWords(G4State* s, ULONG* image, ULONG first, const SurfaceObject* surface,
                         ULONG format_bits = 0);  // format_bits: more bits of a bound surface's format word
// Writes address low/high and pitch of a level from image word `first`.
void G4WriteAddressWords(G4State* s, ULONG* image, ULONG first, ULONG offset);

// Mode 8 of the 3D context (the OpenGL client's mode word).
constexpr ULONG kG4Mode8 = 8;
inline bool G4InMode8(const Hw3DContext* hw) { return hw->mode == kG4Mode8; }
