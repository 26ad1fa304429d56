// The generation-3 register image and its upload: the template, the state
// packets of the marked register blocks (or of the whole image after a
// switch or loss of the context), the raw packets, the stage preparation
// of every pending-work step, the resolve quad and the device check.
#include <cstring>
#include <initializer_list>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/hal/adapter_record.h"
#include "layer/hw3d/g3_state.h"
#include "layer/hw3d/g4_convert.h"
#include "layer/hw3d/g4_state.h"
#include "layer/hw3d/g4_writer.h"
#include "nivra/g3_engine_words.h"

namespace {

// The register number of each image word as the template sets it.
struct TemplateRun {
    ULONG first_word;
    ULONG first_register;
    ULONG count;
};
constexpr TemplateRun kGeneralRuns[] = {
    {0, 0xEE, 1},  {1, 0xEC, 1},  {2, 0x00, 1},  {3, 0x10, 3},  {6, 0x13, 7},  {17, 0x20, 2},
    {19, 0x23, 2}, {21, 0x28, 1}, {22, 0x33, 12}, {34, 0x40, 5}, {39, 0x50, 9}, {48, 0x60, 5},
    {53, 0x70, 3}, {56, 0x78, 6}, {375, 0x01, 3},
};
constexpr UCHAR kSecondSetRegisters[] = {0x13, 0x14, 0x18, 0x19};  // words 13-16
// The 51 registers of a stage's set.
constexpr TemplateRun kStageRuns[] = {
    {0, 0x01, 9}, {9, 0x20, 4}, {13, 0x2B, 10}, {23, 0x4B, 2}, {25, 0x51, 2},
    {27, 0x77, 13}, {40, 0x85, 6}, {46, 0x90, 5},
};

// The words of one sequence of packets, each a counted block of the table
// port (nivra/g3_engine_words.h): header, word count, target, filler, the
// packet's words, filler to 16 bytes. A dry run (no pointer) only counts
// them, with the most filler a block can need; every packet is padded to
// an even number of words by writing its last register word once more.
struct G3Out {
    ULONG* p = nullptr;
    ULONG words = 0;
    ULONG in_packet = 0;
    ULONG last = 0;
    ULONG* count_at = nullptr;
    LayerContext* ctx = nullptr;  // for the address references of the real run

    void Put(ULONG w) {
        if (p) *p++ = w;
        ++words;
    }
    // Filler to the next 16 bytes (a dry run counts the most it can take).
    void FillTo16() {
        if (!p) {
            words += 3;
            return;
        }
        while (reinterpret_cast<uintptr_t>(p) & 15) Put(kG4Filler);
    }
    void Open(ULONG target) {
        FillTo16();
        Put(nivra::kG3PortHeader);
        count_at = p;
        Put(0);
        Put(target);
        Put(kG4Filler);
        in_packet = 0;
    }
    void Reg(ULONG w) {
        Put(w);
        last = w;
        ++in_packet;
    }
    // A surface address word: the kernel patches the allocation's address
    // in (a surface outside video memory sends its word as it stands).
    void Address(ULONG w, const SurfaceObject* surface) {
        ULONG* at = p;
        Reg(w);
        if (!at || !ctx || !G4InVideoMemory(surface)) return;
        CmdAllocRef ref = {};
        ref.surface = const_cast<SurfaceObject*>(surface);
        ref.offset = surface->video_offset & ~15u;
        ref.slot = nivra::kG3PatchAddress16;
        ref.patch = at;
        CmdBufReferenceAllocation(ctx, &ref);
    }
    void Close() {
        if (in_packet & 1) Reg(last);
        if (count_at) *count_at = in_packet;
        FillTo16();
        in_packet = 0;
        count_at = nullptr;
    }
};

// Counts, reserves exactly that many words, writes and commits. 0; 1 when
// nothing was to be written; 5 when no space was granted (nothing written).
template <typename Emit>
LayerStatus WritePackets(LayerContext* ctx, Emit&& emit) {
    G3Out dry;
    emit(dry);
    if (dry.words == 0) return kLayerBadArgument;
    ULONG* start = nullptr;
    const LayerStatus s = G4Reserve(ctx, dry.words + 3, &start, true);
    if (s != kLayerOk) return s;
    G3Out out;
    out.p = start;
    out.ctx = ctx;
    emit(out);
    return G4Commit(ctx, out.words);
}

bool AnySwitch(const G3State* s) { return s->rt_switch[0] || s->rt_switch[1]; }

// The texture sub-block of stage k as a partial upload writes it: per
// level an address and a size word, then the level-count words and past 6
// levels two further size words.
void TextureSubBlock(G3Out& out, const ULONG* img, const G3State* s, Hw3DContext* hw, ULONG k) {
    ULONG levels = G3ClientGl(hw) ? s->gl_levels[k] + 1 : s->stage_levels[k];
    if (levels > kG3MaxLevels) levels = kG3MaxLevels;
    for (ULONG l = 0; l < levels; ++l) {
        out.Reg(img[G3StageWord(k, l < 9 ? l : kG3SwAddress9)]);
        out.Reg(img[G3StageWord(k, kG3SwSizeFirst + l)]);
    }
    out.Reg(img[G3StageWord(k, kG3SwLevelInfo)]);
    for (ULONG i = 0; i < 3; ++i)
        if (levels > 3 * (i + 1)) out.Reg(img[G3StageWord(k, kG3SwLevelExtra + i)]);
    if (levels > 6) {
        out.Reg(img[G3StageWord(k, kG3SwSizeExtra)]);
        out.Reg(img[G3StageWord(k, kG3SwSizeExtra + 1)]);
    }
}

// The stage packet of stage k from its bits of the stage mask.
void StagePacket(G3Out& out, const ULONG* img, const G3State* s, Hw3DContext* hw, ULONG k, ULONG stage_mask) {
    const ULONG shift = k == 0 ? 0 : k == 1 ? 12 : 0;
    const ULONG bits = k < 2 ? (stage_mask >> shift) & 0x1FF : ((stage_mask >> (24 + k - 2)) & 1);
    if (!bits) return;
    out.Open(G3TargetStage(k));
    auto words = [&](ULONG first, ULONG n) {
        for (ULONG i = 0; i < n; ++i) out.Reg(img[G3StageWord(k, first + i)]);
    };
    if (k < 2) {
        if (bits & (1u << kG3SubBump)) words(kG3SwBump, 4);
        if (bits & (1u << kG3SubLuminance)) words(kG3SwLuminance, 1);
        if (bits & (1u << kG3SubWrap)) words(kG3SwWrap, 1);
        if (bits & (1u << kG3SubFilter)) words(kG3SwFilter, 2);
        if (bits & (1u << kG3SubSampling)) words(kG3SwSampling, 1);
        if (bits & (1u << kG3SubColorOp)) words(kG3SwColorOp, 1);
        if (bits & (1u << kG3SubAlphaOp)) words(kG3SwAlphaOp, 3);
        if (bits & (1u << kG3SubSampler)) words(kG3SwFilter2, 10);
    }
    if (bits & 1) TextureSubBlock(out, img, s, hw, k);
    out.Close();
}

void PatternBlock(G3Out& out, const ULONG* img) {
    out.Open(kG3TargetGeneral);
    out.Reg(img[60]);
    out.Close();
    out.Open(kG3PatternTarget);
    for (ULONG i = 0; i < kG3PatternWords; ++i) out.Reg(img[kG3PatternFirst + i]);
    out.Close();
}

void EmitBlocks(G3Out& out, Hw3DContext* hw, ULONG general, ULONG stage_mask) {
    const ULONG* img = G3Image(hw);
    const G3State* s = G3Of(hw);
    const G3Features& f = s->features;
    const ULONG stages = AnySwitch(s) ? kG3Stages : 2;
    // Words 3 and 34 are the addresses of the render target and the depth
    // buffer: the kernel patches them.
    auto one = [&](ULONG n) {
        if (n == 3) out.Address(img[n], hw->render_target[0]);
        else if (n == 34) out.Address(img[n], hw->depth);
        else out.Reg(img[n]);
    };
    auto words = [&](std::initializer_list<ULONG> list) {
        for (ULONG n : list) one(n);
    };
    auto range = [&](ULONG first, ULONG last) {
        for (ULONG n = first; n <= last; ++n) one(n);
    };
    const ULONG mode_form = 0xFE000000u | (img[2] & kG3ValueMask);
    const ULONG depth_form = 0x42000000u | (img[34] & kG3ValueMask);
    if (general == 0xFFFFFFFFu) {
        out.Open(kG3TargetSetup);
        range(374, 377);
        out.Close();
        out.Open(kG3TargetGeneral);
        out.Reg(mode_form);
        range(2, 5);
        if (f.second_set)
            words({13, 14, 8, 9, 10, 15});
        else
            range(6, 10);
        words({11, 12, 19});
        range(20, 35);  // the depth buffer's address and pitch too (words 34, 35)
        if (f.depth_form_42) out.Reg(depth_form);
        range(36, 47);
        range(53, 61);
        out.Close();
        for (ULONG k = 0; k < stages; ++k) {
            out.Open(G3TargetStage(k));
            const ULONG n = k < 2 ? kG3StageWords : kG3StageTexWords;
            for (ULONG i = 0; i < n; ++i) out.Reg(img[G3StageWord(k, i)]);
            out.Close();
        }
        if (G3ClientGl(hw)) PatternBlock(out, img);
    } else {
        if (general & 0xFFFF) {
            out.Open(kG3TargetGeneral);
            if (general & (1u << 0)) {
                out.Reg(mode_form);
                out.Reg(img[2]);
            }
            if (general & (1u << 1)) words({3, 4, 5});
            if (general & (1u << 2)) words({6, 7});
            if (general & (1u << 3)) range(13, 18);
            if (general & (1u << 4)) words({8});
            if (general & (1u << 5)) words({9, 10});
            if (general & (1u << 6)) words({19, 20});
            if (general & (1u << 7)) words({22});
            if (general & (1u << 8)) words({23, 24, 25, 26, 28, 31});
            if (general & (1u << 9)) {
                words({34, 35});
                if (f.depth_form_42) out.Reg(depth_form);
                words({36});
            }
            if (general & (1u << 10)) words({37, 38});
            if (general & (1u << 11)) words({39, 42, 43, 44, 45, 46, 47});
            if (general & (1u << 12)) words({40, 41});
            if (general & (1u << 13)) words({53, 54});
            if (general & (1u << 14)) words({56, 57});
            if (general & (1u << 15)) words({58, 59});
            out.Close();
        }
        for (ULONG k = 0; k < stages; ++k) StagePacket(out, img, s, hw, k, stage_mask);
        if (general & (1u << 15)) {
            out.Open(kG3TargetSetup);
            out.Reg(img[374]);
            out.Close();
        }
        if (general & (1u << 16)) {
            out.Open(kG3TargetSetup);
            range(375, 377);
            out.Close();
        }
        if (general & (1u << 17)) PatternBlock(out, img);
    }
    // The second render target's words go to the stage-0 register set.
    if (s->rt_switch[1]) {
        out.Open(G3TargetStage(0));
        range(142, 150);
        out.Reg(img[159]);
        out.Close();
    }
}

// Block n: {mask bit, 0 general / 1 stage, words}.
struct BlockInfo {
    UCHAR bit;
    UCHAR stage;
    UCHAR words;
};
constexpr UCHAR kNoBit = 0xFF;
constexpr BlockInfo kBlockInfo[kG3Blocks] = {
    {0, 0, 2},  {1, 0, 3},  {2, 0, 2},  {3, 0, 6},  {4, 0, 1},  {5, 0, 5},  {6, 0, 2},  {7, 0, 1},
    {8, 0, 4},  {9, 0, 4},  {10, 0, 2}, {11, 0, 7}, {12, 0, 2}, {kNoBit, 0, 0}, {13, 0, 2}, {14, 0, 2},
    {15, 0, 2}, {1, 1, 1},  {0, 1, 28}, {2, 1, 2},  {3, 1, 1},  {4, 1, 1},  {5, 1, 3},  {6, 1, 10},
    {7, 1, 4},  {8, 1, 1},  {13, 1, 1}, {12, 1, 28}, {14, 1, 2}, {15, 1, 1}, {16, 1, 1}, {17, 1, 3},
    {18, 1, 10}, {19, 1, 4}, {20, 1, 1}, {24, 1, 28}, {25, 1, 28}, {26, 1, 28}, {27, 1, 28}, {15, 0, 2},
    {16, 0, 3}, {17, 0, 37},
};

void ClearFlags(Hw3DContext* hw) {
    if (UCHAR* flags = G3BlockFlags(hw)) std::memset(flags, 0, kG3Blocks);
}

}  // namespace

// ---- the image ----

void Gen3InitRegisterImage(LayerContext* ctx) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    ULONG* img = G3Image(hw);
    G3State* s = G3Of(hw);
    if (!img || !s) return;
    std::memset(img, 0, kG3ImageBytes);
    for (const TemplateRun& r : kGeneralRuns)
        for (ULONG i = 0; i < r.count; ++i) img[r.first_word + i] = (r.first_register + i) << 24;
    for (ULONG i = 0; i < 4; ++i) img[13 + i] = ULONG{kSecondSetRegisters[i]} << 24;
    for (ULONG k = 0; k < kG3Stages; ++k) {
        img[kG3StageBase + kG3StageStride * k] = 0;
        for (const TemplateRun& r : kStageRuns)
            for (ULONG i = 0; i < r.count; ++i) img[G3StageWord(k, r.first_word + i)] = (r.first_register + i) << 24;
    }
    img[374] = 0;
    const ChipG3Label label = ctx->adapter_record ? ctx->adapter_record->features.g3_label : kChipG3None;
    img[2] = 0x000104A0;
    if (s->features.first_group) {
        img[375] = 0x0193000B;
        img[376] = 0x02ED1316;
        img[377] = 0x03071000;
    } else {
        img[375] = 0x0113000D;
        img[376] = 0x02000306;
        img[377] = 0x03010800;
    }
    if (label == kChipG3A) img[39] = 0x50000010;
    if (label == kChipG3B || label == kChipG3C) img[419] |= 0x2000;
    img[59] |= 0x8000FF;
    img[58] |= 0xFFFFFF;
    img[55] = 0x72000F7A;
    img[37] = 0x43FFFFFF;
    img[38] = 0x44000CFF;
}

// ---- packets ----

LayerStatus Gen3EmitRegisterBlocks(Hw3DContext* hw, ULONG, ULONG general_mask, ULONG stage_mask) {
    if (!G3Of(hw) || !G3Image(hw) || !hw->layer) return kLayerBadArgument;
    return WritePackets(hw->layer, [&](G3Out& out) { EmitBlocks(out, hw, general_mask, stage_mask); });
}

LayerStatus Gen3UploadContextState(LayerContext* ctx, ULONG full) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    G3State* s = G3Of(hw);
    const USHORT* list = G3BlockList(hw);
    if (!s || !list || !G3Image(hw)) return kLayerBadArgument;
    LayerStatus status = kLayerOk;
    if (full == 1) {
        const ULONG stage_mask = AnySwitch(s) ? 0xFF000000u : 0;
        status = Gen3EmitRegisterBlocks(hw, 450, 0xFFFFFFFFu, stage_mask);
    } else {
        if (s->block_count == 0) return kLayerOk;
        ULONG general = 0, stage = 0, words = 0;
        for (ULONG i = 0; i < s->block_count && i < kG3Blocks; ++i) {
            const BlockInfo& b = kBlockInfo[list[i] % kG3Blocks];
            words += b.words;
            if (b.bit == kNoBit) continue;
            (b.stage ? stage : general) |= 1u << b.bit;
        }
        if (general || stage) status = Gen3EmitRegisterBlocks(hw, words, general, stage);
    }
    // Without command space everything stays marked for the next upload.
    if (status == kG4NoSpace) return status;
    ClearFlags(hw);
    s->block_count = 0;
    return kLayerOk;
}

LayerStatus Gen3WriteRawPacket(Hw3DContext* hw, ULONG n, const ULONG* words, ULONG target) {
    if (!hw || !hw->layer || (n && !words)) return kLayerBadArgument;
    return WritePackets(hw->layer, [&](G3Out& out) {
        out.Open(target);
        for (ULONG i = 0; i < n; ++i) out.Reg(words[i]);
        out.Close();
    });
}

LayerStatus Gen3WriteTargetPacket(Hw3DContext* hw, const SurfaceObject* rt) {
    const ULONG* img = G3Image(hw);
    if (!hw || !hw->layer || !img) return kLayerBadArgument;
    return WritePackets(hw->layer, [&](G3Out& out) {
        out.Open(kG3TargetGeneral);
        out.Address(img[3], rt);
        out.Reg(img[4]);
        out.Close();
    });
}

// ---- the stage preparation of every pending-work step ----

ULONG Gen3ActiveStages(const Hw3DContext* hw) {
    ULONG n = 0;
    while (n < kG3Stages && hw->stage_state[n][kTssColorOp] > 1) ++n;
    return n;
}

namespace {

ULONG Log2Ceil(ULONG v) {
    ULONG l = 0;
    while (l < 31 && (1u << l) < v) ++l;
    return l;
}

void SetWord(Hw3DContext* hw, ULONG n, ULONG value, ULONG block) {
    ULONG* img = G3Image(hw);
    if (img[n] == value) return;
    img[n] = value;
    G3MarkBlock(hw, block);
}

}  // namespace

void Gen3PrepareStageState(LayerContext* ctx) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    G3State* s = G3Of(hw);
    ULONG* img = G3Image(hw);
    G3ProgramImage* prog = G3Program(hw);
    if (!s || !img || !prog) return;
    const G3Features& f = s->features;
    // 1. The whole program when the image asks for it.
    prog->full_program = (prog->flags & 4) ? 1 : 0;
    // 2. The mode word with its start bit, and on two chips the stage-1
    // coordinate word.
    WritePackets(ctx, [&](G3Out& out) {
        out.Open(kG3TargetSetup);
        for (ULONG w : {0xCC000000u, 0xCC000000u, img[2] | 1u, 0xFE000000u, 0xFE000000u, 0xFE000000u, 0xFE000000u})
            out.Reg(w);
        out.Close();
        if (f.second_set) {
            out.Open(G3TargetStage(1));
            out.Reg(0x78000000u);
            out.Close();
        }
    });
    // 4. The texture-sampling mode from the bound textures of stages 0 and 1.
    ULONG bound = 0;
    for (ULONG k = 0; k < 2; ++k)
        if (hw->sampler_texture[k]) ++bound;
    const ULONG base = (hw->mode & 8) ? 1280 : 1024;
    const ULONG mode_word = bound == 0 ? base : bound == 1 ? (base | 2) : (base | 0xA);
    prog->sampling_mode = static_cast<UCHAR>(bound);
    for (ULONG k = 0; k < 2; ++k) {
        const ULONG n = G3StageWord(k, kG3SwSampling);
        SetWord(hw, n, (img[n] & ~kG3ValueMask) | mode_word, G3StageBlock(k, kG3SubSampling));
    }
    // 5. Two-pass, render-target-switch and depth-only bits.
    const bool switching = AnySwitch(s);
    ULONG w2 = img[2], w3 = img[3], w0 = img[0];
    G3SetBits(&w3, 0, 0x180, s->two_pass != 0);
    G3SetBits(&w2, 0, 0x40, s->two_pass != 0);
    G3SetBits(&w2, 0, 0x200000, switching);
    G3SetBits(&w2, 0, 0x8000, s->depth_only == 1);
    if (s->depth_only == 1) G3SetBits(&w0, 0, 0xE000, true);
    img[0] = w0;
    SetWord(hw, 2, w2, 0);
    SetWord(hw, 3, w3, 1);
    // 6. Half-texel offset and non-power-of-two scales of the target.
    const SurfaceObject* rt = hw->render_target[0];
    if (f.first_group && (hw->mode & 0x60) == 0x60 && rt && rt->width && rt->height) {
        prog->half_texel = 0.5f / static_cast<float>(rt->width);
        prog->npot_scale[0] = static_cast<float>(rt->width) / static_cast<float>(1u << Log2Ceil(rt->width));
        prog->npot_scale[1] = static_cast<float>(rt->height) / static_cast<float>(1u << Log2Ceil(rt->height));
        prog->reupload = 1;
    }
}

// ---- the resolve quad ----

LONG Gen3TextureFormatCode(ULONG format, LONG fallback) {
    switch (format) {
    case 4119:
    case 4122: return 0;
    case 4120: return 0x10000;
    case 4121: return 0x30000;
    case 4123: return 0x20000;
    case 4125: return fallback | 0x10000;
    case 8240:
    case 8243:
    case 8255: return 0x90000;
    case 8241: return 0x80000;
    default: return -1;
    }
}

ULONG Gen3NotifyRenderState(LayerContext* ctx, ULONG flag) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    G3State* s = G3Of(hw);
    const ULONG* img = G3Image(hw);
    const SurfaceObject* rt = hw ? hw->render_target[0] : nullptr;
    if (flag != 0 || !s || !img || s->resolve_mode != 2 || !rt) return 0;
    const LONG format = Gen3TextureFormatCode(rt->format, 0);
    ULONG words[64];
    ULONG n = 0;
    words[n++] = 0x01000000u | ((rt->video_offset >> 12) & kG3ValueMask);
    words[n++] = 0x2B000000u | (Log2Ceil(rt->pitch_bytes ? rt->pitch_bytes : 1) << 16) |
                 ((rt->log2_width & 0xF) << 4) | (rt->log2_height & 0xF);
    words[n++] = 0x20000000u | (format < 0 ? 0u : static_cast<ULONG>(format) & kG3ValueMask);
    const ULONG filter = format == 0x90000 ? 0x7B980000u : 0x7B880000u;
    for (ULONG w : {0x4B00000Bu, 0x5100000Bu, filter, 0x77000000u, 0x79090000u, 0x80800000u, 0x8100D022u,
                    0x8300C183u, 0x89000000u})
        words[n++] = w;
    words[n++] = img[376] & ~0x38u;
    words[n++] = 0xCC000040u;
    words[n++] = 0xEC0069B8u;
    words[n++] = 0xEE020063u;
    const float w = static_cast<float>(rt->width), h = static_cast<float>(rt->height);
    const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (const auto& c : corners) {
        words[n++] = FloatBits(c[0]);
        words[n++] = FloatBits(c[1]);
        words[n++] = FloatBits(c[0] / 2048.0f + 0.000366f);
        words[n++] = FloatBits(c[1] / 2048.0f + 0.000366f);
    }
    words[n++] = 0xEE120363u;
    Gen3WriteRawPacket(hw, n, words, G3TargetStage(0));
    return 0;
}

// ---- the device check ----

ULONG Gen3ValidateDevice(LayerContext* ctx, ULONG* result) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    ULONG answer = 0;
    if (result) *result = 0;
    if (hw) {
        const ULONG n = Gen3ActiveStages(hw);
        for (ULONG k = 0; k < n; ++k) {
            const SurfaceObject* t = hw->sampler_texture[k];
            if (!t) continue;
            if (t->location == kSurfLocationSystem) {
                answer = 1024;
                break;
            }
            const ULONG filter = hw->stage_state[k][kTssMinFilter];
            if ((t->format == 4129 || t->format == 4130 || t->format == 8244) && filter != 1 && filter != 22 &&
                filter != 23) {
                answer = 1;
                break;
            }
        }
    }
    if (result) *result = answer;
    return answer;
}
