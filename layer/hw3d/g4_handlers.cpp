// Generation-4 emit handlers of the render states: depth, stencil, alpha,
// fog, culling, colour writes, depth bias, points, and the texture-stage
// words of the texture-state image.
#include <cmath>

#include "layer/context/ctx_hw3d.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_convert.h"
#include "layer/hw3d/g4_handlers.h"
#include "layer/hw3d/g4_handlers_internal.h"

namespace g4h {

// Target 0 has its own render state and targets 1-3 use a run that starts at kRsColorWriteEnable1,
// so t = 2 reads kRsColorWriteEnable1 + 1. RenderTarget marks this state dirty for each bound
// target.
void ColorWrite(ULONG, ULONG t, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || t > 3) return;
    const ULONG rs = t == 0 ? kRsColorWriteEnable : kRsColorWriteEnable1 + t - 1;
    // The override in the generation block wins over the API mask and closes all four channels.
    const ULONG m = c.s->color_writes_off ? 0 : hw->render_state[rs] & 0xF;
    // Direct3D has red in bit 0 and blue in bit 2, the engine the reverse; green and alpha stay. A
    // mask of 9 (red, alpha) becomes 0xC.
    const ULONG swapped = ((m & 4) >> 2) | (m & 2) | ((m & 1) << 2) | (m & 8);
    const ULONG word = 83 + 8 * t;
    G4SetField(c.img, word, 0, 4, swapped);
    const ULONG srgb = hw->render_state[kRsSrgbWriteEnable] ? 1 : 0;
    // With layer flag 0x40 the sRGB write leaves the register word alone and goes to bit 29 of the
    // first texture-state word, which has one such bit, so target 0 alone sets it. Bit 29 lies
    // above the fields the stage handlers keep in that word.
    if (!(hw->layer && (hw->layer->flags & 0x40))) {
        G4SetField(c.img, word, 4, 1, srgb);
        G4SetField(c.img, word, 5, 1, 0);
        G4SetField(c.img, word, 6, 1, srgb);
    } else if (t == 0) {
        c.s->tex.word[0] = (c.s->tex.word[0] & ~(1u << 29)) | (srgb << 29);
        c.s->tex.dirty = 1;
    }
    G4MarkWord(c.s, word);
    // The request stays up until EngineFlush clears it.
    if (c.s->tex.flush_engine) Hw3DMarkStateDirty(hw, HwStateStateFlush, 0);
}

// ZENABLE false clears only the front end's depth-enable flag: render state
// 7 keeps the depth type it had, so the flag decides.
bool DepthOn(const Hw3DContext* hw) { return hw->depth_enable && hw->render_state[kRsZEnable]; }

// Word 0 bit 3 says both that a depth buffer the engine can test is bound
// and that dither is on: each handler writes it for both, so neither
// clears what the other set (the depth test without the depth write
// needs it).
ULONG Word0Bit3(const Hw3DContext* hw) {
    const bool testable = hw->depth && G4DepthFormatKind(hw->depth->format) >= 0;
    // The conditional binds last: (testable or dither) ? 1 : 0.
    return testable || hw->render_state[kRsDitherEnable] ? 1 : 0;
}

// Word 0 takes the depth write and the shared bit 3, while the depth test itself goes out as a
// flag of the depth surface's words. RenderTarget marks this state because a new binding can
// change all of them.
void DepthEnable(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    const SurfaceObject* depth = hw->depth;
    const bool on = DepthOn(hw);
    if (!depth) {
        G4SetField(c.img, 0, 2, 1, 0);
        G4SetField(c.img, 0, 3, 1, Word0Bit3(hw));
    } else if (G4DepthFormatKind(depth->format) >= 0) {
        G4SetField(c.img, 0, 3, 1, 1);
        // Depth writes need the test on as well, so ZWRITEENABLE alone does not set bit 2.
        G4SetField(c.img, 0, 2, 1, on && hw->render_state[kRsZWriteEnable] ? 1 : 0);
    }
    G4MarkWord(c.s, 0);
    // Called with a null surface too, so that unbinding the depth buffer also reaches its words.
    G4WriteSurfaceWords(c.s, c.img, nivra::kG4WordDepthBuffer, depth, on ? nivra::kG4SurfDepthTest : 0);
    if (c.s->features.viewport_with_depth) Hw3DMarkStateDirty(hw, HwStateViewport, 0);
    if (c.s->tex.flush_query) Hw3DMarkStateDirty(hw, HwStateQueryBegin, 0);
    if (c.s->tex.flush_engine) Hw3DMarkStateDirty(hw, HwStateStateFlush, 0);
}

void DepthFunc(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    const ULONG f = hw->render_state[kRsZFunc];
    // Direct3D numbers the comparisons 1-8 and the field takes 0-7: LESSEQUAL, 4, is written as 3.
    G4SetField(c.img, 19, 16, 3, f - 1);
    G4MarkWord(c.s, 19);
    // 5 and 7 are GREATER and GREATEREQUAL, the tests that pass for larger depths.
    c.s->tex.depth_func_flush = (f == 5 || f == 7) ? 1 : 0;
}

// The pattern comes from the generation block, not from a render state, as two 16-bit halves in
// words of their own.
void LinePattern(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    G4SetField(c.img, 132, 0, 16, c.s->line_pattern[0]);
    G4SetField(c.img, 133, 0, 16, c.s->line_pattern[1]);
    G4MarkWord(c.s, 132);
    G4MarkWord(c.s, 133);
}

// The formats on which AlphaTestEnable holds the alpha test off; the last range includes both
// ends.
bool PointSampledFormat(ULONG f) { return f == 0x1028 || f == 0x102C || (f >= 0x203C && f <= 0x203E); }

void AlphaTestEnable(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    const SurfaceObject* rt = hw->render_target[0];
    ULONG on = hw->render_state[kRsAlphaTestEnable] ? 1 : 0;
    // Target 0 alone decides. The result depends on the binding as well as the render state, which
    // is why RenderTarget marks this state dirty.
    if (rt && PointSampledFormat(rt->format)) on = 0;
    G4SetField(c.img, 0, 20, 1, on);
    G4MarkWord(c.s, 0);
}

void CullMode(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    const ULONG mode = hw->render_state[kRsCullMode];
    // Bit 7 of word 1 turns culling on for CW (2) and CCW (3), and bit 8 of word 2130 picks CCW.
    // Mode 2 gives 1 and 0, mode 3 gives 1 and 1, mode 1 (none) gives 0 and 0.
    G4SetField(c.img, 1, 7, 1, (mode == 2 || mode == 3) ? 1 : 0);
    G4SetField(c.img, 2130, 8, 1, mode == 3 ? 1 : 0);
    // Word 2130 is shared: Blend owns bits 0-3, so whole-word writes here would lose the blend
    // mode.
    if (G4InMode8(hw)) G4SetField(c.img, 2130, 7, 1, c.s->front_face == 1 ? 1 : 0);
    G4MarkWord(c.s, 1);
    G4MarkWord(c.s, 2130);
}

void AlphaTest(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    const ULONG ref = hw->render_state[kRsAlphaRef] & 0xFF;
    G4SetField(c.img, 51, 12, 3, hw->render_state[kRsAlphaFunc] - 1);
    // Widens 8 bits to 10 by repeating the top two bits below: 128 gives 512 | 2 = 514. 255 is
    // written as 1024, a full 1.0, where the formula would stop at 1023; hence the 11-bit field.
    G4SetField(c.img, 51, 0, 11, ref == 255 ? 1024 : ((ref << 2) | (ref >> 6)));
    G4MarkWord(c.s, 51);
}

void Dither(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    const ULONG on = hw->render_state[kRsDitherEnable] ? 1 : 0;
    // Turning dither off must not clear the bit while a testable depth buffer is bound, so the
    // shared rule is used instead of the dither state.
    G4SetField(c.img, 0, 3, 1, Word0Bit3(hw));
    G4MarkWord(c.s, 0);
    // Bit 3 is also "a depth buffer is bound": the dither word says it alone.
    G4SetField(c.img, nivra::kG4WordDither, 0, 1, on);
    G4MarkWord(c.s, nivra::kG4WordDither);
    // With dither off the per-target fields keep their last values.
    if (!on || !c.s->features.dither_targets) return;
    for (ULONG t = 0; t < kHw3DRenderTargets; ++t) {
        const SurfaceObject* rt = hw->render_target[t];
        if (!rt) continue;
        // Formats 0x1018 to 0x101B write 0 and others 2 into bits 15-16 of the target's word (99
        // for t = 2), the word whose low bits belong to ColorWrite.
        const bool sixteen = rt->format >= 0x1018 && rt->format <= 0x101B;
        G4SetField(c.img, 83 + 8 * t, 15, 2, sixteen ? 0 : 2);
        G4MarkWord(c.s, 83 + 8 * t);
    }
}

void SpecularEnable(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    // The specular add belongs to the fixed-function pixel path, so a bound pixel shader turns it
    // off whatever the render state says.
    const bool on = hw->render_state[kRsSpecularEnable] && !hw->pixel_shader;
    G4SetField(c.img, 0, 12, 4, on ? 0xF : 0);
    G4MarkWord(c.s, 0);
}

// 255 divides to exactly 1.0f. The fields that take the result are 11 bits wide, one more than the
// fraction, so that 1.0 has room.
ULONG ByteToFixed10(ULONG byte) { return static_cast<ULONG>(StateFloatToFixedG4(FloatBits(byte / 255.0f), 10)); }

void FogColor(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    // The colour is packed ARGB: green and blue share word 113, red goes to word 114, and alpha is
    // not used.
    const ULONG color = hw->render_state[kRsFogColor];
    G4SetField(c.img, 113, 12, 11, ByteToFixed10((color >> 8) & 0xFF));
    G4SetField(c.img, 113, 0, 11, ByteToFixed10(color & 0xFF));
    G4SetField(c.img, 114, 0, 11, ByteToFixed10((color >> 16) & 0xFF));
    G4MarkWord(c.s, 113);
    G4MarkWord(c.s, 114);
}

void FogDensity(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    // The render state already holds the float's bit pattern, which is what the converter takes,
    // so no BitsFloat is needed.
    G4SetField(c.img, 120, 8, 13, StateFloatMantissaToFixed(hw->render_state[kRsFogDensity], 5));
    G4MarkWord(c.s, 120);
}

// Fog modes: none, EXP, EXP2, LINEAR; each of the last three writes a pair of
// codes (bits 0-2 and 8-10 of word 112).
void FogTableMode(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    // Indexed by the Direct3D mode: LINEAR (3) writes 5 in bits 0-2 and 2 in bits 8-10.
    static constexpr ULONG kCodes[4][2] = {{0, 0}, {3, 4}, {2, 5}, {5, 2}};
    const ULONG mode = hw->render_state[kRsFogTableMode];
    // Off, or a mode out of range, clears the first code and leaves the second as it was; the test
    // also keeps the table index in bounds.
    if (mode == 0 || mode > 3) {
        G4SetField(c.img, 112, 0, 3, 0);
    } else {
        G4SetField(c.img, 112, 0, 3, kCodes[mode][0]);
        G4SetField(c.img, 112, 8, 3, kCodes[mode][1]);
    }
    G4MarkWord(c.s, 112);
    if (c.s->features.fog_vertex_mode) Hw3DMarkStateDirty(hw, HwStateFogVertexMode, 0);
}

// Writes start, end and 1 / (end - start), so the engine can get the fog factor without a
// division. The w range is settled first because both the clamping and the z-or-w choice depend on
// it.
void FogRange(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    float start = BitsFloat(hw->render_state[kRsFogStart]);
    float end = BitsFloat(hw->render_state[kRsFogEnd]);
    // The w range the runtime gave with the projection (UpdateWInfo, id
    // 138); none given (both 0) keeps the unit range of an affine one.
    if (hw->w_info[0] != 0.0f || hw->w_info[1] != 0.0f) {
        // The copy lives in the generation block, so a later call that finds both values zero goes
        // on with the range stored here.
        c.s->w_range[0] = hw->w_info[0];
        c.s->w_range[1] = hw->w_info[1];
    }
    // A w of 1 at both ends means w carries no depth, so fog is taken from z.
    const bool unit = c.s->w_range[0] == 1.0f && c.s->w_range[1] == 1.0f;
    G4SetField(c.img, 112, 4, 1, unit ? 1 : 0);
    auto clamp = [unit](float v) {
        if (!(v > 0.0f)) return 0.0f;  // negatives and NaN
        // Depth in z ends at 1, so larger distances are cut there; with a real w range they are
        // legal and kept.
        return unit && v > 1.0f ? 1.0f : v;
    };
    start = clamp(start);
    end = clamp(end);
    G4SetField(c.img, 115, 0, 24, StateFloatMantissaToFixed(FloatBits(start), 7));
    G4SetField(c.img, 119, 0, 24, StateFloatMantissaToFixed(FloatBits(end), 7));
    // Equal ends would divide by zero and give 0 instead. Start 0.25 and end 0.75 give 2.0; an end
    // before the start gives a negative value.
    const float r = end == start ? 0.0f : 1.0f / (end - start);
    const ULONG fixed = StateFloatMantissaToFixed(FloatBits(r), 4);
    // The value is wider than one 24-bit word: its low 4 bits go to word 117 and the rest to word
    // 118. 0x1234567 splits into 7 and 0x123456.
    G4SetField(c.img, 117, 0, 4, fixed & 0xF);
    G4SetField(c.img, 118, 0, 24, fixed >> 4);
    G4MarkWord(c.s, 112);  // bit 4, fog of z
    // The range is marked whole, so word 116 is sent as well although nothing here changes it.
    for (ULONG w = 115; w <= 119; ++w) G4MarkWord(c.s, w);
}

void FogEnable(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    // One switch drives four bits, 8-11, just below the four that SpecularEnable writes.
    G4SetField(c.img, 0, 8, 4, hw->render_state[kRsFogEnable] ? 0xF : 0);
    G4MarkWord(c.s, 0);
    if (c.s->features.fog_vertex_mode) Hw3DMarkStateDirty(hw, HwStateFogVertexMode, 0);
}

// Sets one bit of word 1, which also holds the stencil, cull and point-sprite bits of other
// handlers. Any nonzero value counts as 1.
void ControlBit(Hw3DContext* hw, ULONG bit, ULONG value) {
    Ctx c(hw);
    if (!c) return;
    G4SetField(c.img, 1, bit, 1, value ? 1 : 0);
    G4MarkWord(c.s, 1);
}
void EdgeAntialias(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    // The argument is read before ControlBit can test the context, hence the null test here.
    ControlBit(hw, 5, hw ? hw->render_state[kRsEdgeAntialias] : 0);
}
void ControlFlag0(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    G4State* s = G4Of(hw);
    // The flag comes from the generation block; without one ControlBit writes nothing, so the 0 is
    // just a placeholder.
    ControlBit(hw, 0, s ? s->host_flag[0] : 0);
}
void ControlFlag1(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    G4State* s = G4Of(hw);
    ControlBit(hw, 1, s ? s->host_flag[1] : 0);
}

void StipplePattern(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    for (ULONG i = 0; i < 32; ++i) {
        // The rows go out in reverse order, word 1999 taking row 31, with the bytes of each
        // reversed: 0x11223344 becomes 0x44332211. These are full 32-bit words, stored directly
        // and not through a 24-bit field.
        c.img[1999 + i] = __builtin_bswap32(c.s->stipple[31 - i]);
        G4MarkWord(c.s, 1999 + i);
    }
}

// Two floats split over words 22-24: low 24 bits in words 22 and 24, the
// top bytes in word 23 (bias in bits 0-7, slope in bits 8-15).
void PutBiasPair(Ctx& c, float bias, float slope) {
    const ULONG b = FloatBits(bias), s = FloatBits(slope);
    G4SetField(c.img, 22, 0, 24, b & kG4ValueMask);
    G4SetField(c.img, 24, 0, 24, s & kG4ValueMask);
    // Bias 1.0 (0x3F800000) and slope 2.0 (0x40000000) give 0x800000 in word 22, 0 in word 24 and
    // 0x403F here. Each float spans two words, so the three are written and marked together.
    G4SetField(c.img, 23, 0, 16, (b >> 24) | ((s >> 24) << 8));
    for (ULONG w = 22; w <= 24; ++w) G4MarkWord(c.s, w);
}

// Three paths end in PutBiasPair: mode 8, shader levels above 4 with float bias and slope, and
// older levels with the integer ZBIAS. With no depth buffer or the test off, words 22-24 keep
// their values.
void DepthBias(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || !hw->depth || !DepthOn(hw)) return;
    const ULONG format = hw->depth->format;
    const float depth_bias = BitsFloat(hw->render_state[kRsDepthBias]);
    float slope = BitsFloat(hw->render_state[kRsSlopeScaleDepthBias]);
    if (G4InMode8(hw)) {
        const ULONG fill = hw->render_state[kRsFillMode] & 3;
        // The bias can be enabled per fill mode, which is why FillMode marks this state dirty.
        if (!c.s->fill_enable[fill]) {
            PutBiasPair(c, 0.0f, 0.0f);
            return;
        }
        // One unit of bias is 2/65535 for a 16-bit format and 2/16777215 for any other.
        const float scale = SurfFormatBits(format) == 16 ? 3.0518044e-5f : 1.192093e-7f;
        PutBiasPair(c, depth_bias * scale, slope);
        return;
    }
    if (c.s->features.shader_level > 4) {
        float bias = depth_bias;
        // Reads the blend mode back from the image, not from the render states, so the result
        // follows what Blend last wrote there: 0 off, 1 plain, 6 separate alpha.
        const ULONG blend = G4Field(c.img, 2130, 0, 4);
        if (blend == 0 || blend == 1) slope = 0.0f;
        const LONG kind = G4DepthFormatKind(format);
        if (kind == 0) {
            // The factor is 65535/65536; for kind 6 below it is 1 - 2^-24. Other kinds go out
            // unscaled.
            bias *= 0.99998474f;
            slope = slope * 0.99998474f + 7.6293946e-7f;
        } else if (kind == 6) {
            bias *= 0.99999994f;
            slope *= 0.99999994f;
        }
        PutBiasPair(c, bias, slope);
        return;
    }
    // The cast through LONG keeps the sign of a negative ZBIAS.
    const float zbias = static_cast<float>(static_cast<LONG>(hw->render_state[kRsZBias]));
    // A ZBIAS of 8 gives 0.0005, or 0.000125 with mode58.
    float bias = zbias / (c.s->features.mode58 ? 64000.0f : 16000.0f);
    const ULONG f = hw->render_state[kRsZFunc];
    // For LESS and LESSEQUAL smaller depths win, so a positive ZBIAS has to lower the depth to
    // bring the surface forward.
    if (f == 2 || f == 4) bias = -bias;
    PutBiasPair(c, bias, 0.0f);
}

// Takes render-state indices, not values, so one routine serves both faces. Each 1-based value
// becomes 0-7: pass in bits 0-2, depth fail 3-5, stencil fail 6-8, function 16-18. KEEP (1) three
// times with ALWAYS (8) packs to 0x70000.
ULONG StencilOps(const Hw3DContext* hw, ULONG fail, ULONG zfail, ULONG pass, ULONG func) {
    return ((hw->render_state[pass] - 1) & 7) | (((hw->render_state[zfail] - 1) & 7) << 3) |
           (((hw->render_state[fail] - 1) & 7) << 6) | (((hw->render_state[func] - 1) & 7) << 16);
}

void Stencil(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    // Without a depth surface of format 0x2033 the enable bit is cleared and words 35-38 are left
    // alone, since they have no effect while it is off.
    if (!hw->render_state[kRsStencilEnable] || !hw->depth || hw->depth->format != 0x2033) {
        G4SetField(c.img, 1, 4, 1, 0);
        G4MarkWord(c.s, 1);
        return;
    }
    // Reference in bits 16-23, read mask 8-15, write mask 0-7: reference 1 with full masks is
    // 0x01FFFF. Both faces get the same word.
    const ULONG masks = ((hw->render_state[kRsStencilRef] & 0xFF) << 16) |
                        ((hw->render_state[kRsStencilMask] & 0xFF) << 8) |
                        (hw->render_state[kRsStencilWriteMask] & 0xFF);
    const ULONG front = StencilOps(hw, kRsStencilFail, kRsStencilZFail, kRsStencilPass, kRsStencilFunc);
    // One-sided stencil gives both faces the same operations, so the swap below then changes
    // nothing.
    ULONG back = front;
    if (hw->render_state[kRsTwoSidedStencil])
        back = StencilOps(hw, kRsCcwStencilFail, kRsCcwStencilZFail, kRsCcwStencilPass, kRsCcwStencilFunc);
    ULONG first = front, second = back;
    // In mode 8 the winding of the front face is a setting, and value 0 exchanges the two sets of
    // operations.
    if (G4InMode8(hw) && c.s->front_face == 0) {
        first = back;
        second = front;
    }
    G4SetField(c.img, 35, 0, 24, masks);
    G4SetField(c.img, 36, 0, 24, first);
    G4SetField(c.img, 37, 0, 24, masks);
    G4SetField(c.img, 38, 0, 24, second);
    for (ULONG w = 35; w <= 38; ++w) G4MarkWord(c.s, w);
    G4SetField(c.img, 1, 4, 1, 1);
    G4MarkWord(c.s, 1);
    if (c.s->tex.flush_engine) Hw3DMarkStateDirty(hw, HwStateStateFlush, 0);
}

// Writes no word itself. VertexFormat puts the fill mode in word 2, and DepthBias looks up its
// enable by fill mode, so both must run again.
void FillMode(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    if (!hw) return;
    Hw3DMarkStateDirty(hw, HwStateDepthBias, 0);
    Hw3DMarkStateDirty(hw, HwStateVertexFormat, 0);
}

void ColorKey(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    // Packed ARGB becomes red, green, blue, alpha from 0 to 1: 0x80FF0000 gives 1, 0, 0 and about
    // 0.502.
    const ULONG k = c.s->color_key;
    c.s->tex.color_key[0] = ((k >> 16) & 0xFF) / 255.0f;
    c.s->tex.color_key[1] = ((k >> 8) & 0xFF) / 255.0f;
    c.s->tex.color_key[2] = (k & 0xFF) / 255.0f;
    c.s->tex.color_key[3] = ((k >> 24) & 0xFF) / 255.0f;
    c.s->tex.flags |= 0x40;
    c.s->tex.dirty = 1;
}

void PointSize(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    const float size = BitsFloat(hw->render_state[kRsPointSize]);
    const float lo = BitsFloat(hw->render_state[kRsPointSizeMin]);
    const float hi = BitsFloat(hw->render_state[kRsPointSizeMax]);
    // With a size per vertex the two words carry the API limits instead of a size.
    float max_out = hi, min_out = lo;
    if (!c.s->per_vertex_point_size) {  // a fixed size: clamped, both words
        float v = size;
        // The upper limit is applied last, so it wins if the limits cross. Size 10 with limits 1
        // and 8 writes 8 to both words.
        if (v < lo) v = lo;
        if (v > hi) v = hi;
        max_out = min_out = v;
    }
    G4SetField(c.img, 2137, 0, 24, StateFloatMantissaToFixed(FloatBits(max_out), 15));
    G4SetField(c.img, 2138, 0, 24, StateFloatMantissaToFixed(FloatBits(min_out), 15));
    G4MarkWord(c.s, 2137);
    G4MarkWord(c.s, 2138);
}

void PointSprite(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    G4SetField(c.img, 1, 21, 1, hw->render_state[kRsPointSpriteEnable] ? 1 : 0);
    G4MarkWord(c.s, 1);
    // VertexShader repeats the sprite enable in word 1822, so it has to run again when this
    // changes.
    Hw3DMarkStateDirty(hw, HwStateVertexShader, 0);
}

void TextureFlags(ULONG, ULONG sub, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    c.s->tex.dirty = 1;
    // A change on any stage resends the image, but the format values describe stage 0 alone; with
    // no texture there they are 0.
    if (sub != 0) return;
    c.s->tex.flags |= 1;
    const SurfaceObject* t = hw->sampler_texture[0];
    c.s->tex.pipe_values[0] = t ? t->format & 0xFF : 0;
    c.s->tex.pipe_values[1] = t ? SurfFormatBits(t->format) : 0;
}

// ---- texture-stage words ----

void StageField(Hw3DContext* hw, ULONG s, ULONG odd, ULONG lo, ULONG width, ULONG value) {
    Ctx c(hw);
    if (!c || s >= kG4Samplers) return;
    // Each stage has two words, colour (odd = 0) and alpha (odd = 1): stage 1 owns words 2 and 3.
    ULONG& w = c.s->tex.word[2 * s + odd];
    // Bits of the value beyond the width are dropped. Width 6 at bit 5 gives the mask 0x7E0.
    const ULONG mask = ((1u << width) - 1) << lo;
    w = (w & ~mask) | ((value << lo) & mask);
    c.s->tex.dirty = 1;
}
ULONG StageValue(const Hw3DContext* hw, ULONG s, ULONG state) {
    // Stages past the context's records read as 0 instead of running off the array.
    return s < kHw3DStageRecords ? hw->stage_state[s][state] : 0;
}
// The colour and alpha words share one layout: operation in bits 0-4, argument 0 in 5-10, argument
// 1 in 11-16 and argument 2 in 17-22. The handlers down to AlphaArg2 differ in word, offset and
// state.
void ColorOp(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    if (hw) StageField(hw, s, 0, 0, 5, StageValue(hw, s, kTssColorOp));
}
void ColorArg0(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    if (hw) StageField(hw, s, 0, 5, 6, StageValue(hw, s, kTssColorArg0));
}
void ColorArg1(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    if (hw) StageField(hw, s, 0, 11, 6, StageValue(hw, s, kTssColorArg1));
}
void ColorArg2(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    if (hw) StageField(hw, s, 0, 17, 6, StageValue(hw, s, kTssColorArg2));
}
void AlphaOp(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    if (!hw || s >= kG4Samplers) return;
    const ULONG v = StageValue(hw, s, kTssAlphaOp);
    StageField(hw, s, 1, 0, 5, v);
    const SurfaceObject* t = hw->sampler_texture[s];
    // Bit 24 depends on the bound texture as well as the operation. It sits next to bit 25, which
    // Texture writes.
    const bool special = v == 0x7FFFFFFF && t && (t->kind_flags & kSurfKindVolume);
    StageField(hw, s, 1, 24, 1, special ? 1 : 0);
}
void AlphaArg0(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    if (hw) StageField(hw, s, 1, 5, 6, StageValue(hw, s, kTssAlphaArg0));
}
void AlphaArg1(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    if (hw) StageField(hw, s, 1, 11, 6, StageValue(hw, s, kTssAlphaArg1));
}
void AlphaArg2(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    if (hw) StageField(hw, s, 1, 17, 6, StageValue(hw, s, kTssAlphaArg2));
}
// 1.0, 2.0, 4.0 give 0, 1, 2; other scales leave the field.
bool ScaleCode(float scale, ULONG* code) {
    // The comparison is exact, and on failure the code is untouched, so callers must test the
    // result before using it.
    if (scale == 1.0f) *code = 0;
    else if (scale == 2.0f) *code = 1;
    else if (scale == 4.0f) *code = 2;
    else return false;
    return true;
}
void TexEnvRgbScale(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    G4State* st = G4Of(hw);
    ULONG code = 0;
    if (st && s < kG4Samplers && ScaleCode(st->tex_env_rgb_scale[s], &code)) StageField(hw, s, 0, 26, 2, code);
}
void TexEnvAlphaScale(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    G4State* st = G4Of(hw);
    ULONG code = 0;
    if (st && s < kG4Samplers && ScaleCode(st->tex_env_alpha_scale[s], &code)) StageField(hw, s, 1, 26, 2, code);
}
void TexEnvCombine(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    G4State* st = G4Of(hw);
    // 0x8570 is OpenGL's GL_COMBINE.
    if (st && s < kG4Samplers) StageField(hw, s, 0, 28, 1, st->tex_env_mode[s] == 0x8570 ? 1 : 0);
}
// The four-float constant of a stage: slot 16 + s for stages 0-3, 48 + s - 4 after.
void PutStageConstant(G4State* st, ULONG s, const float v[4]) {
    // Stage 2 uses slot 18 and stage 5 slot 49; stage 5 is then flagged as bit 1 of the second
    // mask word.
    const ULONG slot = s < 4 ? 16 + s : 48 + s - 4;
    for (int i = 0; i < 4; ++i) st->tex.constant[slot][i] = v[i];
    st->tex.constant_mask[s / 4] |= 1u << (s % 4);
    st->tex.dirty = 1;
}
void BumpEnvMat(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    G4State* st = G4Of(hw);
    if (!st || s >= kG4Samplers) return;
    // The diagonal comes first: 00, 11, 01, 10. The values land in the slot TexEnvColor also uses,
    // so for one stage the handler that runs last decides the constant.
    const float v[4] = {BitsFloat(hw->stage_state[s][kTssBumpEnvMat00]), BitsFloat(hw->stage_state[s][kTssBumpEnvMat11]),
                        BitsFloat(hw->stage_state[s][kTssBumpEnvMat01]), BitsFloat(hw->stage_state[s][kTssBumpEnvMat10])};
    PutStageConstant(st, s, v);
}
void TexEnvColor(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    G4State* st = G4Of(hw);
    if (st && s < kG4Samplers) PutStageConstant(st, s, st->tex_env_color[s]);
}
void BumpEnvLum(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    G4State* st = G4Of(hw);
    if (!st || s >= kG4Samplers) return;
    // Luminance scale and offset have an array of their own and do not compete for the stage's
    // constant slot.
    st->tex.bump_lum[s][0] = BitsFloat(hw->stage_state[s][kTssBumpEnvLScale]);
    st->tex.bump_lum[s][1] = BitsFloat(hw->stage_state[s][kTssBumpEnvLOffset]);
    st->tex.dirty = 1;
}

}  // namespace g4h
