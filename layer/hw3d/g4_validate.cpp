// Generation-4 pre-draw validation: the pixel program in use, its effect on
// the register image, the program words and the pixel constants.
#include <cstring>

#include "layer/hal/adapter_record.h"
#include "layer/hw3d/g4_convert.h"
#include "layer/hw3d/g4_slots.h"
#include "layer/hw3d/g4_writer.h"

namespace {

constexpr ULONG kVersion14 = 0xFFFF0104;
constexpr ULONG kVersion20 = 0xFFFF0200;

// Sets a field; marks the word when its value changed.
void SetMarked(G4State* s, ULONG* image, ULONG word, ULONG lo, ULONG width, ULONG value) {
    const ULONG before = image[word];
    G4SetField(image, word, lo, width, value);
    if (image[word] != before) G4MarkWord(s, word);
}

// Bits 0-4 of word 1827 with point sprites: (point size + 2) / 3 plus the
// coordinate count, the size in whole pixels as the point-size register
// (word 2137, a reduced float with 15 fraction bits) holds it. The field
// stops at its largest value rather than wrapping for the large sizes an
// application may set.
ULONG SpriteField(const ULONG* image, ULONG coords) {
    const float size = BitsFloat((image[2137] & kG4ValueMask) << 8);
    const ULONG pixels = size >= 1.0f ? (size < 1024.0f ? static_cast<ULONG>(size) : 1024u) : 0u;
    const ULONG field = (pixels + 2) / 3 + coords;
    return field < 31 ? field : 31;
}

// The chip's fixed form of a constant component: 12 fraction bits in 24.
ULONG Converted(float f) { return static_cast<ULONG>(StateFloatToFixedG4(FloatBits(f), 12)) & kG4ValueMask; }

void PutVectors(G4Writer& out, const float (*v)[4], ULONG count, bool convert) {
    for (ULONG i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k) out.Put(convert ? Converted(v[i][k]) : FloatBits(v[i][k]));
}

// Bit 16 of control word 14 goes off in render-target modes 2, 3 and 7
// with a 32-bit target or two 16-bit ones, and whenever the override is set.
bool TargetsClearBit16(const Hw3DContext* hw, const G4State* s) {
    if (s->target_override) return true;
    if (s->target_mode != 2 && s->target_mode != 3 && s->target_mode != 7) return false;
    const SurfaceObject* t0 = hw->render_target[0];
    const SurfaceObject* t1 = hw->render_target[1];
    if (t0 && SurfFormatBits(t0->format) == 32) return true;
    return t0 && t1 && SurfFormatBits(t0->format) == 16 && SurfFormatBits(t1->format) == 16;
}

// The program's stage words into the image: stage k below the program's
// stage count takes bits 12-23 of its stage word from the program (the
// stage handlers own bits 0-11), and the word is marked when it changed.
void MergeStageWords(G4State* s, ULONG* image, const G4PixelProgram* p) {
    constexpr ULONG kProgramBits = 0x00FFF000;
    for (ULONG k = 0; k < p->stage_count && k < 8; ++k) {
        const ULONG w = 179 + 49 * k;
        const ULONG merged = (image[w] & ~kProgramBits) | (p->stage_words[k] & kProgramBits);
        if (merged == image[w]) continue;
        image[w] = merged;
        s->dirty.map[k] |= 0x1000000;
    }
}

struct Choice {
    const G4PixelProgram* program;
    ULONG control[32];
    bool shader;
};

constexpr ULONG kConstantTarget = 0x22030000;  // + 4 x the hardware constant number

// The hardware number of a program constant: ps_2_0 and later read c16-c31
// in the upper bank (c16 is 32), since c16-c31 of the lower bank are the
// driver's own; older programs keep their numbers.
ULONG HwConstant(const G4PixelProgram* p, ULONG n) { return p->version >= kVersion20 && n >= 16 ? n + 16 : n; }

// Program constants first..first+count-1 at their hardware numbers: one
// block per run that stays in one bank.
void PutProgramRange(G4Writer& out, const G4PixelProgram* p, ULONG first, ULONG count, bool convert) {
    while (count) {
        const ULONG run = p->version >= kVersion20 && first < 16 && first + count > 16 ? 16 - first : count;
        out.OpenLoad(4 * run, kConstantTarget + 4 * HwConstant(p, first));
        PutVectors(out, p->constants + first, run, convert);
        first += run;
        count -= run;
    }
}

// Whether a program constant range lands on the hardware constants of
// driver block b.
bool RangeTouchesBlock(const G4PixelProgram* p, ULONG first, ULONG count, ULONG b) {
    const ULONG lo = kG4DriverBlockFirst[b], hi = lo + kG4DriverBlockWords / 4;
    for (ULONG n = first; n < first + count; ++n)
        if (HwConstant(p, n) >= lo && HwConstant(p, n) < hi) return true;
    return false;
}

// c22: the SINCOS angle scale (the hardware takes the angle in radians, as
// Direct3D does), the -0.5 of the bias and sign expansions, the output-gamma
// exponent (1: the colour stays as it is) and 0.
constexpr float kConst22[4] = {1.0f, -0.5f, 1.0f, 0.0f};

// The words of driver block b as a bound shader reads them: the bump
// matrices of stages 4b to 4b+3 as the stage handlers stored them (M00,
// M11, M01, M10), the luminance scale and offset of those stages two to a
// vector (even stage in .xy, odd in .zw), and c22 (its copy at c54).
void DriverBlockWords(const G4State* s, ULONG b, bool convert, ULONG* words) {
    float v[kG4DriverBlockWords / 4][4];
    const ULONG first = kG4DriverBlockFirst[b];
    for (ULONG i = 0; i < 4; ++i) std::memcpy(v[i], s->tex.constant[first + i], sizeof v[i]);
    for (ULONG i = 0; i < 2; ++i) {
        const ULONG stage = 4 * b + 2 * i;
        v[4 + i][0] = s->tex.bump_lum[stage][0];
        v[4 + i][1] = s->tex.bump_lum[stage][1];
        v[4 + i][2] = s->tex.bump_lum[stage + 1][0];
        v[4 + i][3] = s->tex.bump_lum[stage + 1][1];
    }
    std::memcpy(v[6], kConst22, sizeof v[6]);
    for (ULONG i = 0; i < kG4DriverBlockWords; ++i)
        words[i] = convert ? Converted(v[i / 4][i % 4]) : FloatBits(v[i / 4][i % 4]);
}

// The driver blocks of a bound shader for this draw: both for ps_1_x (bump
// matrices and luminance of all eight stages), block 0 (c22) for later
// versions.
struct DriverBlocks {
    ULONG words[2][kG4DriverBlockWords];
    ULONG send;  // bit b: block b goes with this draw
};

void PutDriverBlocks(G4Writer& out, const DriverBlocks& d) {
    for (ULONG b = 0; b < 2; ++b) {
        if (!((d.send >> b) & 1)) continue;
        out.OpenLoad(kG4DriverBlockWords, kConstantTarget + 4 * kG4DriverBlockFirst[b]);
        for (ULONG w : d.words[b]) out.Put(w);
    }
}

// After the driver blocks reached the chip: remembered, and the
// fixed-function blocks they overwrote go again with the next
// fixed-function draw.
void DriverBlocksSent(G4State* s, const DriverBlocks& d) {
    for (ULONG b = 0; b < 2; ++b) {
        if (!((d.send >> b) & 1)) continue;
        std::memcpy(s->driver_sent[b], d.words[b], sizeof d.words[b]);
        s->driver_sent_valid |= 1u << b;
    }
    if (d.send) s->ff_block24_dirty = s->ff_block28_dirty = 1;
}

void EmitProgram(G4Writer& out, const Choice& c, ULONG stamp) {
    const G4PixelProgram* p = c.program;
    const ULONG* cw = c.control;
    out.OpenRegisters();
    out.Put(cw[30] | cw[14] | 0x90000000);
    out.Put(cw[31] | 0x91000000);
    out.Put((p->tex_count << 16) | p->alu_count | 0x92000000);
    out.Put(cw[27] | 0x93000000);
    out.Put(cw[28] | 0x94000000);
    for (ULONG i = 0; i < 5; ++i) out.Put(cw[21 + i] | (0x95000000 + (i << 24)));
    out.Put(cw[26] | 0x9A000000);
    out.Put((stamp & kG4ValueMask) | 0x9B000000);
    if (p->alu_count) {
        out.OpenLoad(4 * p->alu_count, 0x20030000);
        for (ULONG i = 0; i < p->alu_count; ++i)
            for (int k = 0; k < 4; ++k) out.Put(p->alu[i][k]);
    }
    if (p->tex_count) {
        out.OpenLoad(p->tex_count, 0x21030000);
        for (ULONG i = 0; i < p->tex_count; ++i) out.Put(p->tex[i]);
    }
}

// The constants with whole blocks (the converted-constant option).
void EmitWholeConstants(G4Writer& out, const G4State* s, const Choice& c, const DriverBlocks& d) {
    const G4PixelProgram* p = c.program;
    if (c.shader) {
        const bool convert = p->version <= kVersion14;
        out.OpenLoad(64, 0x22030000);
        PutVectors(out, p->constants, 16, convert);
        // The upper bank: a copy of c0-c15 for ps_1_x, c16-c31 after.
        out.OpenLoad(64, 0x22030080);
        PutVectors(out, p->version >= kVersion20 ? p->constants + 16 : p->constants, 16, convert);
        PutDriverBlocks(out, d);
        if (s->extra_vector_flag && p->extra_vector) {
            out.OpenLoad(4, 0x2203005C);
            PutVectors(out, &s->extra_vector, 1, false);
            out.OpenLoad(4, 0x220300DC);
            PutVectors(out, &s->extra_vector, 1, false);
        }
        return;
    }
    out.OpenLoad(64, 0x22030000);
    PutVectors(out, s->ff_constants, 16, true);
    out.OpenLoad(28, 0x22030040);
    for (ULONG w : s->ff_block28) out.Put(w);
    out.OpenLoad(28, 0x220300C0);
    for (ULONG w : s->ff_block28) out.Put(w);
}

// The fixed-function program's constants (the texture factor, the stage
// constants) are its c0-c15: they go whenever they changed or the chip may
// have lost them.
void TakeFixedFunctionConstants(G4State* s, bool resend) {
    const G4PixelProgram& p = s->ff_program;
    float c[16][4] = {};
    const ULONG n = p.first_constant == 0 && p.constant_count <= 16 ? p.constant_count : 0;
    std::memcpy(c, p.constants, n * sizeof c[0]);
    if (resend || std::memcmp(c, s->ff_constants, sizeof c) != 0) s->ff_constants_dirty = 1;
    std::memcpy(s->ff_constants, c, sizeof c);
}

// The changed constants only: the count of vectors of a bound shader's own
// constants, and of the dirty fixed-function blocks.
ULONG ShaderConstantCount(const G4PixelProgram* p) {
    return p->version > kVersion14 ? p->constant_count + p->extra_count[0] + p->extra_count[1] : p->constant_count + 16;
}
ULONG FixedFunctionConstantCount(const G4State* s) {
    ULONG n = s->ff_constants_dirty ? 16 : 0;
    if (s->ff_block24_dirty) n += 6;
    if (s->ff_block28_dirty) n += 7;
    n += 2 * static_cast<ULONG>(__builtin_popcount(s->ff_stage_pairs_dirty & 0xFF));
    return n;
}

// The bound shader's own constants of the changed-constant path.
void EmitShaderConstants(G4Writer& out, const G4PixelProgram* p) {
    const bool convert = p->version <= kVersion14;
    if (p->constant_count) PutProgramRange(out, p, p->first_constant, p->constant_count, convert);
    for (ULONG r = 0; r < 2; ++r)
        if (p->extra_count[r]) PutProgramRange(out, p, p->extra_first[r], p->extra_count[r], false);
    // ps_1_x reads c0-c15 in the upper bank too (the second of two constants
    // of an instruction, a constant beside c22): the copy at c32-c47.
    if (p->version < kVersion20) {
        out.OpenLoad(64, 0x22030080);
        PutVectors(out, p->constants, 16, true);
    }
}

// Whether the shader's own constants take c32-c47, where the fixed-function
// stage pairs go.
bool ShaderConstantsInUpperBank(const G4PixelProgram* p) {
    if (p->version < kVersion20) return true;
    if (p->first_constant + p->constant_count > 16) return true;
    for (ULONG r = 0; r < 2; ++r)
        if (p->extra_count[r] && p->extra_first[r] + p->extra_count[r] > 16) return true;
    return false;
}

// Whether the shader's constant blocks overwrite driver block b.
bool ShaderConstantsTouch(const G4PixelProgram* p, ULONG b) {
    if (RangeTouchesBlock(p, p->first_constant, p->constant_count, b)) return true;
    for (ULONG r = 0; r < 2; ++r)
        if (RangeTouchesBlock(p, p->extra_first[r], p->extra_count[r], b)) return true;
    return false;
}

// The changed fixed-function constants (no shader bound).
void EmitFixedFunctionConstants(G4Writer& out, const G4State* s) {
    if (s->ff_constants_dirty) {
        out.OpenLoad(64, 0x22030000);
        PutVectors(out, s->ff_constants, 16, true);
    }
    for (ULONG i = 0; i < 8; ++i) {
        if (!((s->ff_stage_pairs_dirty >> i) & 1)) continue;
        out.OpenLoad(8, 0x22030080 + 8 * i);
        for (ULONG w : s->ff_stage_pairs[i]) out.Put(w);
    }
    if (s->ff_block24_dirty) {
        out.OpenLoad(24, 0x22030040);
        for (ULONG w : s->ff_block24) out.Put(w);
    }
    if (s->ff_block28_dirty) {
        out.OpenLoad(28, 0x220300C0);
        for (ULONG w : s->ff_block28) out.Put(w);
    }
}

}  // namespace

bool G4PixelProgramFits(const G4PixelProgram* p) {
    if (!p) return true;
    if (p->alu_count > kG4MaxAluInstructions || p->tex_count > kG4MaxTexInstructions) return false;
    if (p->first_constant > kG4PixelConstants || p->constant_count > kG4PixelConstants - p->first_constant) return false;
    for (ULONG r = 0; r < 2; ++r)
        if (p->extra_first[r] > kG4PixelConstants || p->extra_count[r] > kG4PixelConstants - p->extra_first[r])
            return false;
    if (p->texcoord_count > 8 || p->stage_count > 8) return false;
    return true;
}

LayerStatus G4SetPixelShader(LayerContext* ctx, const G4PixelProgram* program) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    G4State* s = G4Of(hw);
    if (!s || !G4PixelProgramFits(program)) return kLayerBadArgument;
    s->pixel_program = program;
    hw->pixel_shader = const_cast<G4PixelProgram*>(program);
    hw->ps_bound = program ? 1 : 0;
    s->shader_constants_dirty = program ? 1 : 0;
    return kLayerOk;
}

ULONG G4ValidateBeforeDraw(LayerContext* ctx) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    G4State* s = G4Of(hw);
    ULONG* image = G4Image(hw);
    if (!s || !image) return 1;
    const ULONG kind = hw->chip_kind;

    // 1. The program.
    Choice c{};
    c.shader = hw->ps_bound && s->pixel_program;
    ULONG stages = 0;
    if (c.shader) {
        c.program = s->pixel_program;
        SetMarked(s, image, 19, 23, 1, c.program->depth_output ? 1 : 0);
        stages = c.program->stage_count ? c.program->stage_count - 1 : 0;
    } else {
        c.program = &s->ff_program;
        SetMarked(s, image, 19, 23, 1, 0);
        TakeFixedFunctionConstants(s, hw->reemit != 0);
    }
    if (!G4PixelProgramFits(c.program)) {
        hw->error_word = 1;  // a record the engine cannot hold is never sent
        return 1;
    }
    const ULONG variant = (s->second_variant && c.program->has_second_variant) ? 1 : 0;
    std::memcpy(c.control, c.program->control[variant], sizeof c.control);
    if (c.shader && (kind == 4 || kind == 5 || kind == 6)) {
        c.control[22] = (c.control[22] & ~(1u << 19)) | ((c.program->second_flag ? 1u : 0u) << 19);
        if (c.program->second_flag && s->render_target_format == 8) {
            const ULONG before = image[138];
            G4SetField(image, 138, 4, 12, s->sampler_value & 0xFFF);
            G4SetField(image, 138, 3, 1, hw->render_state[kRsAlphaTestEnable] ? 1 : 0);
            if (image[138] != before) G4MarkWord(s, 138);
        }
    }

    // 2. Stage count and texture coordinates.
    SetMarked(s, image, 1, 14, 3, stages);
    const ULONG coords = c.program->texcoord_count;
    SetMarked(s, image, 1819, 4, 4, coords);
    if ((kind == 4 || kind == 6) && coords == 0 && c.program->samples_texture) {
        SetMarked(s, image, 1819, 4, 1, 1);
        SetMarked(s, image, 1819, 5, 3, 0);
    }

    // 3. Kind 5: colour output with blending turns depth-write mode 0x10000 into 0x8000.
    if (kind == 5) {
        bool colour = c.program->alpha_flag != 0;
        for (ULONG op : c.program->color_op) colour |= (op & kG4ValueMask) != 0;
        const ULONG blend = G4Field(image, 2130, 0, 4);
        const bool blending = blend == 1 || blend == 6 || (blend == 2 && (image[1] & 0x20));
        if (colour && blending && (c.control[14] & 0x10000)) c.control[14] = (c.control[14] & ~0x10000u) | 0x8000u;
    }

    // 4. The program's stage words.
    MergeStageWords(s, image, c.program);

    // 5. The coordinate-size mask.
    static constexpr ULONG kNibble[5] = {0, 8, 12, 14, 15};
    ULONG mask = 0;
    for (ULONG i = 0; i < coords && i < 8; ++i) {
        const ULONG size = c.program->texcoord_size[i];
        mask |= kNibble[size <= 4 ? size : 4] << (28 - 4 * i);
    }
    if (hw->render_state[kRsPointSpriteEnable] && s->features.point_sprite_mode == 1) {
        SetMarked(s, image, 1827, 0, 5, SpriteField(image, coords));
        mask |= 0xFu << 28;
    }
    if (s->features.clip_option && (kind == 4 || kind == 6) && G4Field(image, 1827, 0, 5) <= 4)
        SetMarked(s, image, 1, 12, 1, 1);
    const ULONG before2135 = image[2135] & kG4ValueMask, before2136 = image[2136] & kG4ValueMask;
    G4SetField(image, 2135, 0, 16, mask >> 16);
    G4SetField(image, 2136, 0, 24, mask & 0xFFFF);
    if ((image[2135] & kG4ValueMask) != before2135 || (image[2136] & kG4ValueMask) != before2136)
        s->dirty.second_set[1] |= (1u << (40 - 32)) | (1u << (41 - 32));

    // 6. The program words, when the program has instructions: not again
    // for the program (shader or fixed-function) the chip already holds,
    // unless the stream was switched or a re-emit is forced.
    const bool forced = hw->linked_mode != 0 || (ctx->adapter_record && ctx->adapter_record->forced_reemit);
    if (c.program->alu_count || c.program->tex_count) {
        const bool sent = s->last_sent == c.program && s->last_sent_stamp == c.program->stamp;
        if (!(sent && !forced && !hw->reemit && (!c.shader || !s->features.programmable_only))) {
            if (TargetsClearBit16(hw, s)) c.control[14] &= ~0x10000u;
            const ULONG stamp = s->program_stamp + 1;
            if (G4WriteWords(ctx, [&](G4Writer& out) { EmitProgram(out, c, stamp); }) == kLayerOk) {
                s->program_stamp = stamp;
                s->last_sent = c.program;
                s->last_sent_stamp = c.program->stamp;
            }
        }
    }

    // 7, 8. The pixel constants. A bound shader also gets the driver's own
    // constants it reads (bump matrices, luminance, c22) whenever they differ
    // from what the chip holds.
    DriverBlocks d{};
    if (c.shader) {
        const G4PixelProgram* p = c.program;
        const bool whole = s->features.converted_constants != 0;
        const bool own = !whole && s->shader_constants_dirty && ShaderConstantCount(p) != 0;
        const ULONG wanted = p->version >= kVersion20 ? 1u : 3u;
        // After a switch or loss of the context the chip's constants are not ours.
        const bool resend = forced || hw->reemit != 0;
        for (ULONG b = 0; b < 2; ++b) {
            if (!((wanted >> b) & 1)) continue;
            DriverBlockWords(s, b, p->version <= kVersion14, d.words[b]);
            const bool held = ((s->driver_sent_valid >> b) & 1) &&
                              std::memcmp(s->driver_sent[b], d.words[b], sizeof d.words[b]) == 0;
            if (whole || resend || !held || (own && ShaderConstantsTouch(p, b))) d.send |= 1u << b;
        }
        if (whole) {
            if (G4WriteWords(ctx, [&](G4Writer& out) { EmitWholeConstants(out, s, c, d); }) == kLayerOk) {
                s->shader_constants_dirty = 0;
                DriverBlocksSent(s, d);
            }
        } else if (own || d.send) {
            const LayerStatus st = G4WriteWords(ctx, [&](G4Writer& out) {
                if (own) EmitShaderConstants(out, p);
                PutDriverBlocks(out, d);
            });
            if (st == kLayerOk) {
                if (own) s->shader_constants_dirty = 0;
                if (own && ShaderConstantsInUpperBank(p)) s->ff_stage_pairs_dirty = 0xFF;
                DriverBlocksSent(s, d);
            }
        }
    } else if (s->features.converted_constants) {
        if (G4WriteWords(ctx, [&](G4Writer& out) { EmitWholeConstants(out, s, c, d); }) == kLayerOk) {
            s->ff_block24_dirty = s->ff_block28_dirty = s->ff_stage_pairs_dirty = s->ff_constants_dirty = 0;
            s->driver_sent_valid = 0;  // the fixed-function blocks took c16-c22 and c48-c54
        }
    } else if (FixedFunctionConstantCount(s) != 0) {
        if (G4WriteWords(ctx, [&](G4Writer& out) { EmitFixedFunctionConstants(out, s); }) != kG4NoSpace) {
            if (s->ff_block24_dirty) s->driver_sent_valid &= ~1u;
            if (s->ff_block28_dirty) s->driver_sent_valid &= ~2u;
            s->ff_block24_dirty = s->ff_block28_dirty = s->ff_stage_pairs_dirty = s->ff_constants_dirty = 0;
        }
    }

    // The register words the handlers and the steps above left pending.
    G4UploadContextState(ctx, 0);
    return 1;
}
