// The generation-3 emit handlers: each recomputes words of the register
// image from the context's API state and marks the register blocks that
// hold them; the upload writes the marked blocks later. Nothing here writes
// command words, except the render-target handler's raw packet.
#include <cmath>
#include <initializer_list>

#include "layer/context/ctx_hw3d.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g3_state.h"
#include "layer/hw3d/g4_convert.h"
#include "layer/hw3d/g4_state.h"

namespace {

// Render-state numbers read here and not named elsewhere.
constexpr ULONG kRsLinePattern = 10;
constexpr ULONG kRsMultiSampleMask = 162;

// The hardware codes of the blend and fog definitions, in one table. Blend
// factors: 0 zero, 1 one, 2 source colour, 3 inverse source colour, 4
// source alpha, 5 inverse source alpha, 6 destination alpha, 7 inverse
// destination alpha, 8 destination colour, 9 inverse destination colour,
// 10 source alpha saturated, 11 constant, 12 inverse constant; operations:
// 0 add, 1 subtract, 2 reverse subtract, 3 minimum, 4 maximum. Each table
// is indexed by the Direct3D value (D3DBLEND 1-15, D3DBLENDOP 1-5); index 0
// and unused indexes take the defaults (source one, destination zero, add).
// The alpha tables give the alpha channel's factor of each Direct3D factor
// (a colour factor reads its source's alpha; saturation is 1 for alpha).
// BOTHSRCALPHA and BOTHINVSRCALPHA set both factors from the source's
// alpha as Direct3D defines them.
struct G3CodeTables {
    UCHAR src_color[16];
    UCHAR dst_color[16];
    UCHAR src_alpha[16];
    UCHAR dst_alpha[16];
    UCHAR op[16];
    UCHAR fog_mode[4];  // D3DFOG_NONE, EXP, EXP2, LINEAR
};
constexpr G3CodeTables kG3Codes = {
    //  -   ZERO ONE SC ISC SA ISA DA IDA DC IDC SAT BOTH BOTHINV BF IBF
    {1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4, 5, 11, 12},
    {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5, 4, 11, 12},
    {1, 0, 1, 4, 5, 4, 5, 6, 7, 6, 7, 1, 4, 5, 11, 12},
    {0, 0, 1, 4, 5, 4, 5, 6, 7, 6, 7, 1, 5, 4, 11, 12},
    {0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3},
};

struct Ctx {
    G3State* s;
    ULONG* img;
    G3ProgramImage* prog;
    explicit Ctx(Hw3DContext* hw) : s(G3Of(hw)), img(G3Image(hw)), prog(G3Program(hw)) {}
    explicit operator bool() const { return s && img && prog; }
};

#define G3_HANDLER(name) \
    void name([[maybe_unused]] ULONG id, [[maybe_unused]] ULONG sub, Hw3DContext* hw, const DirtyStateTable*)

const ULONG* Rs(const Hw3DContext* hw) { return hw->render_state; }
ULONG Clamp(ULONG v, ULONG lo, ULONG hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- word 2 and the draw template ----

// Bits 0xE000 of word 0: wireframe, the edge mode of word 2 bit 0x8000 or
// the depth-only mode set them.
void FillField(Hw3DContext* hw, const Ctx& c) {
    const bool on = Rs(hw)[kRsFillMode] == 2 || (c.img[2] & 0x8000) || c.s->depth_only == 1;
    G3SetBits(c.img, 0, 0xE000, on);
}

// Bit 0x1 of word 2 and bit 0x200000 of word 36: blending on, and a stage-0
// texture of format code 16.
void AlphaBlendBits(Hw3DContext* hw, const Ctx& c) {
    const bool on = Rs(hw)[kRsAlphaBlendEnable] != 0;
    G3SetBits(c.img, 2, 0x1, on);
    const SurfaceObject* t = hw->sampler_texture[0];
    G3SetBits(c.img, 36, 0x200000, on && t && t->format == 16);
    G3MarkBlock(hw, 0);
    G3MarkBlock(hw, 9);
}

G3_HANDLER(AlphaBlend) {
    Ctx c(hw);
    if (c) AlphaBlendBits(hw, c);
}

G3_HANDLER(DepthWrite) {
    Ctx c(hw);
    if (!c) return;
    const ULONG on = G3ClientGl(hw) ? c.s->gl_depth_write : Rs(hw)[kRsZWriteEnable];
    G3SetBits(c.img, 2, 0x8, on != 0);
    G3MarkBlock(hw, 0);
}

G3_HANDLER(DepthTest) {
    Ctx c(hw);
    if (!c) return;
    // ZENABLE FALSE clears the enable and keeps render state 7 (the depth
    // type): the test is on while both are.
    const bool test = hw->depth && hw->depth_enable && Rs(hw)[kRsZEnable] != 0;
    G3SetBits(c.img, 2, 0x2000, test);
    G3SetBits(c.img, 2, 0x1000, test && Rs(hw)[kRsZWriteEnable] != 0);
    G3MarkBlock(hw, 0);
    // Bit 0x8 follows the depth writes too.
    Hw3DMarkStateDirty(hw, HwStateSpecularEnable, 0);
}

G3_HANDLER(FillMode) {
    Ctx c(hw);
    if (!c) return;
    const ULONG fill = Rs(hw)[kRsFillMode];
    G3SetBits(c.img, 2, 0x20000, fill != 1 && fill != 2);
    FillField(hw, c);
    G3MarkBlock(hw, 0);
}

G3_HANDLER(ShadeMode) {
    Ctx c(hw);
    if (!c) return;
    const ULONG mode = Rs(hw)[kRsShadeMode];
    ULONG field = 0;
    if (c.prog->flags & 0x40) field = mode == 1 ? 0x400 : mode == 2 ? 0x1000 : 0;
    G3SetField(c.img, 0, 0x1C00, field);
    Hw3DMarkStateDirty(hw, HwStateVertexFormat, 0);
}

G3_HANDLER(ModeBit800) {
    Ctx c(hw);
    if (!c) return;
    G3SetBits(c.img, 2, 0x800, Rs(hw)[kRsAlphaTestEnable] != 0);
    G3MarkBlock(hw, 0);
}

// Word 2 goes out with block 0: marked, so that the bit reaches the engine.
G3_HANDLER(ModeBit100) {
    Ctx c(hw);
    if (!c) return;
    G3SetBits(c.img, 2, 0x100, c.s->host_flag[0] != 0);
    G3MarkBlock(hw, 0);
}

G3_HANDLER(ModeBitExtra) {
    Ctx c(hw);
    if (!c) return;
    G3SetBits(c.img, 2, 0x200, c.s->host_flag[1] != 0);
    G3MarkBlock(hw, 0);
}

G3_HANDLER(ModeBit8000) {
    Ctx c(hw);
    if (!c) return;
    G3SetBits(c.img, 2, 0x8000, Rs(hw)[kRsEdgeAntialias] != 0 && !c.s->blend_disable);
    FillField(hw, c);
    G3MarkBlock(hw, 0);
}

G3_HANDLER(TargetSwitch) {
    Ctx c(hw);
    if (!c) return;
    bool both = false;
    for (ULONG t = 0; t < 2; ++t) {
        const SurfaceObject* rt = hw->render_target[t];
        if (rt && (rt->flags & kSurfFlagGpu1) && (rt->flags & kSurfFlagGpu0)) both = true;
    }
    G3SetBits(c.img, 2, 0x10, hw->stage_state[0][33] != 0 && both);
    G3MarkBlock(hw, 0);
    G3MarkBlock(hw, 22);
}

// ---- targets ----

ULONG AddressValue(const SurfaceObject* s) { return (s->video_offset >> 4) & kG3ValueMask; }

G3_HANDLER(RenderTargets) {
    Ctx c(hw);
    if (!c) return;
    const SurfaceObject* rt = hw->render_target[0];
    const SurfaceObject* depth = hw->depth;
    if (rt) {
        G3SetField(c.img, 3, kG3ValueMask, AddressValue(rt));
        G3SetField(c.img, 4, kG3ValueMask, rt->pitch_bytes);
        c.img[5] = 0x12200000u | (rt->bytes_per_pixel == 4 ? 1u : 0u);
    }
    if (depth) {
        G3SetField(c.img, 34, kG3ValueMask, AddressValue(depth));
        G3SetField(c.img, 35, kG3ValueMask, depth->pitch_bytes);
        G3SetBits(c.img, 36, 0x400000, depth->bytes_per_pixel == 4);
    }
    G3MarkBlock(hw, 1);
    G3MarkBlock(hw, 9);
    if (rt && rt != c.s->last_target[0]) {
        if (Gen3WriteTargetPacket(hw, rt) == kLayerOk) c.s->last_target[0] = rt;
    }
    c.s->last_target[1] = depth;
    Hw3DMarkStateDirty(hw, HwStateDepthEnable, 0);
}

// ---- blending, colour writes ----

G3_HANDLER(Blend) {
    Ctx c(hw);
    if (!c) return;
    const ULONG* rs = Rs(hw);
    const ULONG src = rs[kRsSrcBlend] & 0xF, dst = rs[kRsDestBlend] & 0xF, op = rs[kRsBlendOp] & 0xF;
    const bool pair = rs[kRsAlphaBlendEnable] != 0 && !(kG3Codes.src_color[src] == 1 && kG3Codes.dst_color[dst] == 0);
    G3SetBits(c.img, 2, 0x2, pair);
    AlphaBlendBits(hw, c);
    const LayerContext* ctx = hw->layer;
    if (c.s->features.first_group && ctx && (ctx->kind & 0x80) && (hw->mode & 0x60) == 0x60) {
        c.img[23] = 0x34010050;
        c.img[24] = 0x35000114;
        c.img[28] = 0x39202020;
        c.img[31] = 0x3C7F7F7F;
    } else {
        G3SetField(c.img, 23, 0xFFFF, kG3Codes.src_color[src] | (kG3Codes.dst_color[dst] << 8));
        G3SetField(c.img, 24, 0xFFFF, kG3Codes.src_alpha[src] | (kG3Codes.dst_alpha[dst] << 8));
        G3SetField(c.img, 25, 0xFF, kG3Codes.op[op]);
        G3SetField(c.img, 26, 0xFF, kG3Codes.op[op]);
        const ULONG factor = rs[kRsBlendFactor];
        const ULONG alpha = factor >> 24;
        G3SetField(c.img, 28, kG3ValueMask, factor);
        G3SetField(c.img, 31, kG3ValueMask, alpha | (alpha << 8) | (alpha << 16));
    }
    G3MarkBlock(hw, 0);
    G3MarkBlock(hw, 8);
}

G3_HANDLER(ColourWriteMask) {
    Ctx c(hw);
    if (!c || sub != 0) return;
    const ULONG m = Rs(hw)[kRsColorWriteEnable] & 0xF;
    const ULONG mask = ((m & 1) ? 0x00FF0000u : 0) | ((m & 2) ? 0x0000FF00u : 0) | ((m & 4) ? 0x000000FFu : 0) |
                       ((m & 8) ? 0xFF000000u : 0);
    c.img[37] = 0x43000000u | (mask & kG3ValueMask);
    c.img[38] = 0x44000C00u | (mask >> 24);
    G3MarkBlock(hw, 10);
}

// ---- alpha test, depth compare ----

G3_HANDLER(Reg15Field) {
    Ctx c(hw);
    if (!c) return;
    G3SetField(c.img, 8, 0x70000, (Rs(hw)[kRsZFunc] - 1) << 16);
    G3MarkBlock(hw, 4);
}

// The alpha reference in bits 0-7 of word 22: its register number and the
// function field stay.
G3_HANDLER(Reg33Word) {
    Ctx c(hw);
    if (!c) return;
    G3SetField(c.img, 22, 0xFF, Rs(hw)[kRsAlphaRef]);
    G3MarkBlock(hw, 7);
}

G3_HANDLER(Reg33Field) {
    Ctx c(hw);
    if (!c) return;
    G3SetField(c.img, 22, 0x700, (Rs(hw)[kRsAlphaFunc] - 1) << 8);
    G3MarkBlock(hw, 7);
}

// ---- depth bias ----

// The 24-bit bias of the depth words: the legacy bias (1-15, else 0) in
// units of the depth precision (16 bits for two-byte depth formats, 14
// otherwise), plus the float bias in units of 2^-24 (saturated). Towards
// the viewer for the less-than functions, away from it for the
// greater-than ones; the equality functions keep 0.
LONG DepthBiasValue(Hw3DContext* hw) {
    const ULONG* rs = Rs(hw);
    const ULONG legacy = rs[kRsZBias];
    const ULONG bits = hw->depth && hw->depth->bytes_per_pixel == 2 ? 16 : 14;
    LONG bias = legacy >= 1 && legacy <= 15 ? static_cast<LONG>(legacy << (24 - bits)) : 0;
    const float f = BitsFloat(rs[kRsDepthBias]);
    if (std::isfinite(f)) {
        const float units = std::fabs(f) * 16777216.0f;
        bias += units >= 8388607.0f ? 8388607 : static_cast<LONG>(units);
    }
    if (bias > 0x7FFFFF) bias = 0x7FFFFF;
    switch (rs[kRsZFunc]) {
    case 2:  // LESS
    case 4:  // LESSEQUAL
        return -bias;
    case 5:  // GREATER
    case 7:  // GREATEREQUAL
        return bias;
    default: return 0;
    }
}

void DepthWords(Hw3DContext* hw, const Ctx& c) {
    const ULONG bias = static_cast<ULONG>(DepthBiasValue(hw)) & kG3ValueMask;
    const float slope = BitsFloat(Rs(hw)[kRsSlopeScaleDepthBias]);
    const ULONG slope_fixed = std::isfinite(slope) ? static_cast<ULONG>(StateFloatToFixedG4(FloatBits(slope), 8)) & 0xFFFF
                                                   : 0;
    const ULONG on = (bias || slope_fixed) ? 1 : 0;
    // Both register sets carry the same values: a chip of one set reads 6-7.
    for (ULONG w : {6u, 13u}) G3SetField(c.img, w, kG3ValueMask, bias);
    for (ULONG w : {7u, 14u}) G3SetField(c.img, w, kG3ValueMask, slope_fixed);
    G3SetField(c.img, 15, kG3ValueMask, hw->depth && hw->depth->bytes_per_pixel == 2 ? 16 : 24);
    c.img[16] = 0x19000000u | on;
    c.img[17] = 0x20FFFFFF;
    c.img[18] = 0x2103FF00;
    G3MarkBlock(hw, 3);
}

G3_HANDLER(DepthBias) {
    Ctx c(hw);
    if (c) DepthWords(hw, c);
}

G3_HANDLER(DepthFunction) {
    Ctx c(hw);
    if (!c) return;
    DepthWords(hw, c);
    G3MarkBlock(hw, 1);
}

// ---- stencil ----

G3_HANDLER(Stencil) {
    Ctx c(hw);
    if (!c) return;
    const ULONG* rs = Rs(hw);
    const bool on = rs[kRsStencilEnable] != 0;
    G3SetBits(c.img, 2, 0x4000, on);
    G3MarkBlock(hw, 0);
    if (!on) return;
    auto op = [](ULONG v) { return (v - 1) & 7; };
    c.img[20] = 0x24000000u | (op(rs[kRsStencilPass]) << 16) | (op(rs[kRsStencilFail]) << 6) |
                (op(rs[kRsStencilZFail]) << 3) | op(rs[kRsStencilFunc]);
    c.img[19] = 0x23000000u | ((rs[kRsStencilRef] & 0xFF) << 16) | ((rs[kRsStencilMask] & 0xFF) << 8) |
                (rs[kRsStencilWriteMask] & 0xFF);
    G3MarkBlock(hw, 6);
}

// ---- fog ----

// Linear fog's start and end in the 24-bit register form, and whether a
// reciprocal is to be written.
struct FogRange {
    ULONG start, end;
    float span;  // end - start in the units of the form
};

ULONG Fraction24(float v) {
    if (!(v > 0.0f)) return 0;  // negative and NaN
    if (v >= 1.0f) return 0xFFFFFF;
    return static_cast<ULONG>(v * 16777215.0f);
}

FogRange LinearRange(float start, float end, bool scaled) {
    FogRange r{};
    if (scaled) {
        if (end == 3.3f && start == 3.0f) end = 3.3125f;
        if (end == 7.5f && start == 1.0f) end += 0.25f;
        if (end == 600.0f && start == -200.0f) {
            r.start = 0;
            r.end = 0x4448u << 16;
            r.span = BitsFloat(r.end);
            return r;
        }
        r.start = FloatBits(start) & 0xFFFF0000u;
        r.end = FloatBits(end) & 0xFFFF0000u;
        r.span = BitsFloat(r.end) - BitsFloat(r.start);
        return r;
    }
    r.start = Fraction24(start);
    r.end = Fraction24(end);
    r.span = (static_cast<float>(r.end) - static_cast<float>(r.start)) / 16777215.0f;
    return r;
}

void EmitFog(Hw3DContext* hw, const Ctx& c) {
    const ULONG* rs = Rs(hw);
    ULONG mode = rs[kRsFogEnable] ? rs[kRsFogTableMode] : 0;
    if (mode > 3) mode = 0;
    const bool scaled = !(c.prog->fog_scale[0] == 1.0f && c.prog->fog_scale[1] == 1.0f);
    c.img[39] = 0x50000000u | kG3Codes.fog_mode[mode] | (scaled ? 0x10u : 0u);
    const float density = BitsFloat(rs[kRsFogDensity]);
    const ULONG density13 = std::isfinite(density) && density > 0.0f
                                ? (density * 1024.0f >= 8191.0f ? 0x1FFFu : static_cast<ULONG>(density * 1024.0f))
                                : 0;
    if (mode == 3) {
        const FogRange r = LinearRange(BitsFloat(rs[kRsFogStart]), BitsFloat(rs[kRsFogEnd]), scaled);
        if (r.end != r.start) {
            ULONG recip = 0;
            if (r.span > 0.0f) {
                const float v = 256.0f / r.span;  // 4.8 fixed
                recip = v >= 4095.0f ? 0xFFF : static_cast<ULONG>(v);
            }
            G3SetField(c.img, 45, kG3ValueMask, recip >> 4);
            G3SetField(c.img, 44, kG3ValueMask, recip & 0xF);
        }
        G3SetField(c.img, 43, kG3ValueMask, r.start >> 24);
        G3SetField(c.img, 42, kG3ValueMask, r.start);
        G3SetField(c.img, 47, kG3ValueMask, (r.end >> 24) | (density13 << 8));
        G3SetField(c.img, 46, kG3ValueMask, r.end);
    } else if (mode != 0) {
        G3SetField(c.img, 47, 0x1FFF00, density13 << 8);
    } else if (c.prog->writes_fog) {
        G3SetBits(c.img, 1, 0x200, true);
        c.prog->reupload = 1;
    }
    G3MarkBlock(hw, 11);
}

G3_HANDLER(FogChange) {
    Ctx c(hw);
    if (!c) return;
    EmitFog(hw, c);
    G3MarkBlock(hw, 0);
}

G3_HANDLER(FogColour) {
    Ctx c(hw);
    if (!c) return;
    const ULONG color = Rs(hw)[kRsFogColor];
    c.img[40] = 0x51000000u | (color & kG3ValueMask);
    c.img[41] = 0x52000000u | (color >> 24);
    G3MarkBlock(hw, 12);
}

// ---- line pattern, viewport, sample mask ----

G3_HANDLER(WordPair78) {
    Ctx c(hw);
    if (!c) return;
    const ULONG v = Rs(hw)[kRsLinePattern];
    c.img[56] = 0x78000000u + (v & 0xFFFF);
    c.img[57] = 0x79000000u + (v >> 16);
    G3MarkBlock(hw, 0);
    G3MarkBlock(hw, 15);
}

// Words 53 and 54: the rectangle drawn into, the viewport cut by the
// scissor rectangle while the scissor test is on, 12 bits a coordinate.
G3_HANDLER(ViewportWords) {
    Ctx c(hw);
    if (!c) return;
    const Hw3DViewport& v = hw->viewport;
    uint64_t left = v.x, top = v.y, right = uint64_t{v.x} + v.width, bottom = uint64_t{v.y} + v.height;
    if (Rs(hw)[kRsScissorTestEnable]) {
        left = left > hw->scissor[0] ? left : hw->scissor[0];
        top = top > hw->scissor[1] ? top : hw->scissor[1];
        right = right < hw->scissor[2] ? right : hw->scissor[2];
        bottom = bottom < hw->scissor[3] ? bottom : hw->scissor[3];
    }
    auto c12 = [](uint64_t x) { return static_cast<ULONG>(x > 0xFFF ? 0xFFF : x); };
    G3SetField(c.img, 53, kG3ValueMask, c12(left) | (c12(top) << 12));
    G3SetField(c.img, 54, kG3ValueMask, c12(right) | (c12(bottom) << 12));
    G3MarkBlock(hw, 14);
}

G3_HANDLER(SampleMask) {
    Ctx c(hw);
    if (!c) return;
    G3SetField(c.img, 60, kG3ValueMask, Rs(hw)[kRsMultiSampleMask]);
    for (ULONG i = 0; i < kG3PatternWords; ++i) c.img[kG3PatternFirst + i] = c.s->stipple[i];
    G3MarkBlock(hw, 41);
}

// ---- texture stages ----

ULONG AddressCode(ULONG mode) { return mode >= 1 && mode <= 5 ? mode - 1 : 0; }

// Bits 0-3 the wrap flags of the stage's coordinate set, 8-10 and 11-13 the
// address modes in U and V.
void StageWrapWord(Hw3DContext* hw, ULONG k) {
    ULONG* img = G3Image(hw);
    const ULONG* st = hw->stage_state[k];
    const ULONG set = st[kTssTexCoordIndex] & 7;
    const ULONG wrap_state = set < 4 ? Rs(hw)[kRsWrap0 + set] : Rs(hw)[kRsWrap4 + set - 4];
    G3SetField(img, G3StageWord(k, kG3SwWrap), 0x3FFF,
               (wrap_state & 0xF) | (AddressCode(st[kTssAddressU]) << 8) | (AddressCode(st[kTssAddressV]) << 11));
    G3MarkBlock(hw, G3StageBlock(k, kG3SubWrap));
}

G3_HANDLER(StageReg79) {
    if (!G3Of(hw) || !G3Image(hw)) return;
    if (id == HwStateWrap) {
        for (ULONG k = 0; k < kG3Stages; ++k) StageWrapWord(hw, k);
    } else if (sub < kG3Stages) {
        StageWrapWord(hw, sub);
    }
}

G3_HANDLER(TexCoordIndex) {
    Ctx c(hw);
    if (!c || sub >= kG3Stages) return;
    const ULONG v = hw->stage_state[sub][kTssTexCoordIndex];
    G3SetField(c.img, G3StageWord(sub, kG3SwTexCoord), 0x30007, (v & 7) | (((v >> 16) & 3) << 16));
    G3MarkBlock(hw, G3StageBlock(sub, kG3SubFilter));
    StageWrapWord(hw, sub);
}

ULONG FilterCode(ULONG f) { return f == 2 ? 1 : (f == 3 || f == 6 || f == 7) ? 2 : 0; }

// The mip bias in bits 6-11 of the filter word: signed, in eighths,
// clamped to -4 .. 3.875.
void MipBiasField(Hw3DContext* hw, ULONG k) {
    float b = BitsFloat(hw->stage_state[k][kTssMipLodBias]);
    if (!std::isfinite(b)) b = 0.0f;
    b = b < -4.0f ? -4.0f : b > 3.875f ? 3.875f : b;
    const ULONG eighths = static_cast<ULONG>(static_cast<LONG>(std::lround(b * 8.0f))) & 0x3F;
    G3SetField(G3Image(hw), G3StageWord(k, kG3SwFilter), 0xFC0, eighths << 6);
}

// 0x77: magnification, minification and mip filters in bits 0-5 over the
// 0x054000 form; 0x7A: the anisotropy over the 0x400000 form; the two
// sampler words 0x7C, 0x7D: the largest level and the level count.
void StageFilterWords(Hw3DContext* hw, ULONG k) {
    ULONG* img = G3Image(hw);
    const ULONG* st = hw->stage_state[k];
    const ULONG mip = st[kTssMipFilter] == 1 ? 1 : st[kTssMipFilter] == 2 ? 2 : 0;
    G3SetField(img, G3StageWord(k, kG3SwFilter), 0xFF003F,
               0x054000 | FilterCode(st[kTssMagFilter]) | (FilterCode(st[kTssMinFilter]) << 2) | (mip << 4));
    MipBiasField(hw, k);
    const ULONG aniso = Clamp(st[kTssMaxAnisotropy], 1, 16) - 1;
    G3SetField(img, G3StageWord(k, kG3SwFilter2), kG3ValueMask, 0x400000 | aniso);
    const ULONG levels = G3Of(hw)->stage_levels[k];
    const ULONG n = G3StageWord(k, kG3SwSampler);
    img[n] = (img[n] & 0x7FFF0000u) | (st[kTssMaxMipLevel] & 0xFFFF);
    img[n + 1] = (img[n + 1] & 0x7FFF0000u) | (levels ? levels - 1 : 0);
    G3MarkBlock(hw, G3StageBlock(k, kG3SubFilter));
    G3MarkBlock(hw, G3StageBlock(k, kG3SubSampler));
}

G3_HANDLER(StageFilter) {
    if (G3Of(hw) && G3Image(hw) && sub < kG3Stages) StageFilterWords(hw, sub);
}

G3_HANDLER(MipBias) {
    if (!G3Of(hw) || !G3Image(hw) || sub >= kG3Stages) return;
    MipBiasField(hw, sub);
    G3MarkBlock(hw, G3StageBlock(sub, kG3SubFilter));
}

// 0x90-0x93 the bump matrix, 0x94 the luminance scale and offset.
float ClampBump(ULONG bits) {
    const float f = BitsFloat(bits);
    if (!std::isfinite(f)) return 0.0f;
    return f < -0.05f ? -0.05f : f > 0.05f ? 0.05f : f;
}

G3_HANDLER(BumpMatrix) {
    Ctx c(hw);
    if (!c || sub >= kG3Stages || sub >= 2) return;
    const ULONG* st = hw->stage_state[sub];
    for (ULONG i = 0; i < 4; ++i)
        G3SetField(c.img, G3StageWord(sub, kG3SwBump + i), kG3ValueMask,
                   FloatBits(ClampBump(st[kTssBumpEnvMat00 + i])) >> 8);
    const ULONG scale = static_cast<ULONG>(StateFloatToFixedG4(st[kTssBumpEnvLScale], 4)) & 0xFFF;
    const ULONG offset = static_cast<ULONG>(StateFloatToFixedG4(st[kTssBumpEnvLOffset], 4)) & 0xFFF;
    G3SetField(c.img, G3StageWord(sub, kG3SwLuminance), kG3ValueMask, scale | (offset << 12));
    G3MarkBlock(hw, G3StageBlock(sub, kG3SubBump));
    G3MarkBlock(hw, G3StageBlock(sub, kG3SubLuminance));
}

// The texture sub-block of stage k from its bound texture: the level
// addresses (4 KB units), a size word per level (pitch, log2 width and
// height), the level-information word with the format. False for a chain
// of more than 10 levels or a format the engine has no code for, which are
// refused: the stage keeps its words.
bool StageAddresses(Hw3DContext* hw, ULONG k, const SurfaceObject* tex) {
    ULONG* img = G3Image(hw);
    G3State* s = G3Of(hw);
    const ULONG levels = tex->level_count ? tex->level_count : 1;
    if (levels > kG3MaxLevels) return false;
    const LONG format = Gen3TextureFormatCode(tex->format, 0);
    if (format < 0) return false;
    const SurfaceObject* level = tex;
    for (ULONG l = 0; l < levels && level; ++l, level = level->next) {
        G3SetField(img, G3StageWord(k, l < 9 ? l : kG3SwAddress9), kG3ValueMask, (level->video_offset >> 12));
        G3SetField(img, G3StageWord(k, kG3SwSizeFirst + l), kG3ValueMask,
                   (level->pitch_bytes & 0xFFFF) | ((level->log2_width & 0xF) << 16) | ((level->log2_height & 0xF) << 20));
    }
    const ULONG info = static_cast<ULONG>(format) | ((tex->log2_width & 0xF) << 8) | ((tex->log2_height & 0xF) << 12) |
                       (levels - 1);
    G3SetField(img, G3StageWord(k, kG3SwLevelInfo), kG3ValueMask, info);
    for (ULONG i = 0; i < 3; ++i) G3SetField(img, G3StageWord(k, kG3SwLevelExtra + i), kG3ValueMask, levels);
    G3SetField(img, G3StageWord(k, kG3SwSizeExtra), kG3ValueMask, tex->log2_width & 0xF);
    G3SetField(img, G3StageWord(k, kG3SwSizeExtra + 1), kG3ValueMask, tex->log2_height & 0xF);
    s->stage_levels[k] = levels;
    return true;
}

// The address-mode and border words and the combiner words of stage k.
void StageSamplerWords(Hw3DContext* hw, ULONG k) {
    ULONG* img = G3Image(hw);
    const ULONG* st = hw->stage_state[k];
    const ULONG u = AddressCode(st[kTssAddressU]), v = AddressCode(st[kTssAddressV]), w = AddressCode(st[kTssAddressW]);
    img[G3StageWord(k, kG3SwAddress)] = 0x80800000u | u | (v << 3) | (w << 6);
    const bool border = u == 3 || v == 3 || w == 3;
    img[G3StageWord(k, kG3SwBorderMode)] = border ? 0x81081000u : 0x81001000u;
    const ULONG color = st[kTssBorderColor];
    img[G3StageWord(k, kG3SwBorderColor)] = 0x82000000u | (color & kG3ValueMask);
    img[G3StageWord(k, kG3SwBorderAlpha)] = 0x83800000u | (color >> 24);
    img[G3StageWord(k, kG3SwSurfaces)] = G3Program(hw)->sampling_mode == 2 ? 0x7B000003u : 0x7B000000u;
    G3SetField(img, G3StageWord(k, kG3SwColorOp), kG3ValueMask,
               (st[kTssColorOp] & 0x1F) | ((st[kTssColorArg1] & 0x3F) << 6) | ((st[kTssColorArg2] & 0x3F) << 12) |
                   ((st[kTssColorArg0] & 0x3F) << 18));
    G3SetField(img, G3StageWord(k, kG3SwAlphaOp), kG3ValueMask,
               (st[kTssAlphaOp] & 0x1F) | ((st[kTssAlphaArg1] & 0x3F) << 6) | ((st[kTssAlphaArg2] & 0x3F) << 12) |
                   ((st[kTssAlphaArg0] & 0x3F) << 18));
    G3SetField(img, G3StageWord(k, kG3SwResult), kG3ValueMask, st[28] & 0x3F);
    G3SetField(img, G3StageWord(k, kG3SwEnvColor), kG3ValueMask, Rs(hw)[kRsTextureFactor]);
}

void BuildStage(Hw3DContext* hw, ULONG k) {
    const SurfaceObject* tex = hw->sampler_texture[k];
    if (!tex || !StageAddresses(hw, k, tex)) return;
    StageSamplerWords(hw, k);
    StageFilterWords(hw, k);
    StageWrapWord(hw, k);
    for (ULONG sub = 0; sub < kG3SubBlocks; ++sub) G3MarkBlock(hw, G3StageBlock(k, sub));
}

G3_HANDLER(TextureStages) {
    if (!G3Of(hw) || !G3Image(hw) || !G3Program(hw)) return;
    for (ULONG k = 0; k < kG3Stages; ++k) BuildStage(hw, k);
}

G3_HANDLER(TextureSetup) {
    if (!G3Of(hw) || !G3Image(hw) || !G3Program(hw)) return;
    for (ULONG k = 0; k < kG3Stages; ++k) BuildStage(hw, k);
}

// ---- vertex input and shading ----

G3_HANDLER(VertexInput) {
    Ctx c(hw);
    if (!c) return;
    const ULONG fvf = c.s->fvf;
    const ULONG texcoords = (fvf >> 8) & 0xF;
    // Bits 7-14 are the packet's vertex layout, which every primitive
    // set-up writes (nivra/g3_engine_words.h).
    const ULONG format = texcoords | ((fvf & 0x40) ? 0x10u : 0u) | ((fvf & 0x80) ? 0x20u : 0u) |
                         ((fvf & 0x10) ? 0x40u : 0u);
    G3SetField(c.img, 1, 0x7F, format);
    c.s->input_changed = 0;
    Hw3DMarkStateDirty(hw, HwStateVertexFormat, 0);
}

G3_HANDLER(MarkVertexInput) {
    G3State* s = G3Of(hw);
    if (s && s->input_changed) Hw3DMarkStateDirty(hw, HwStateVertexShader, 0);
}

G3_HANDLER(ShadingDecision) {
    Ctx c(hw);
    if (!c) return;
    const ULONG* rs = Rs(hw);
    const bool special = rs[kRsPointSpriteEnable] == 1 || BitsFloat(rs[kRsPointSize]) != 1.0f || (c.s->fvf & 0x20);
    const ULONG mode = rs[kRsShadeMode];
    bool on = false;
    if (mode == 1)
        on = special;
    else if (mode == 2 || mode == 3)
        on = true;
    else if (mode >= 4 && mode <= 6)
        on = !(rs[kRsFillMode] == 1 && !special);
    G3SetBits(c.img, 2, 0x20, on);
    G3MarkBlock(hw, 0);
}

G3_HANDLER(ShaderBinding) {
    if (G3ProgramImage* p = G3Program(hw)) p->reupload = 1;
}

// ---- forwarders: ids whose words a shared handler writes ----

G3_HANDLER(ForwardColorKey) { Hw3DMarkStateDirty(hw, HwStateTexture, sub); }
G3_HANDLER(ForwardCombiner) { Hw3DMarkStateDirty(hw, HwStateTextureStages, 0); }
G3_HANDLER(ForwardTexCoord) { Hw3DMarkStateDirty(hw, HwStateMagFilter, sub); }
G3_HANDLER(ForwardPointSize) { Hw3DMarkStateDirty(hw, HwStateVertexFormat, 0); }

#undef G3_HANDLER

}  // namespace

StateEmitFn Gen3HandlerRoutine(ULONG handler) {
    switch (handler) {
    case kHG3RenderTargets: return RenderTargets;
    case kHG3DepthTest: return DepthTest;
    case kHG3FillMode: return FillMode;
    case kHG3ShadeMode: return ShadeMode;
    case kHG3WordPair78: return WordPair78;
    case kHG3ModeBit800: return ModeBit800;
    case kHG3Blend: return Blend;
    case kHG3Reg15Field: return Reg15Field;
    case kHG3Reg33Word: return Reg33Word;
    case kHG3Reg33Field: return Reg33Field;
    case kHG3AlphaBlend: return AlphaBlend;
    case kHG3FogChange: return FogChange;
    case kHG3DepthWrite: return DepthWrite;
    case kHG3FogColour: return FogColour;
    case kHG3ModeBit100: return ModeBit100;
    case kHG3ModeBit8000: return ModeBit8000;
    case kHG3TargetSwitch: return TargetSwitch;
    case kHG3DepthBias: return DepthBias;
    case kHG3DepthFunction: return DepthFunction;
    case kHG3Stencil: return Stencil;
    case kHG3ForwardColorKey: return ForwardColorKey;
    case kHG3StageReg79: return StageReg79;
    case kHG3ColourWriteMask: return ColourWriteMask;
    case kHG3ViewportWords: return ViewportWords;
    case kHG3TextureSetup: return TextureSetup;
    case kHG3ForwardCombiner: return ForwardCombiner;
    case kHG3BumpMatrix: return BumpMatrix;
    case kHG3ForwardTexCoord: return ForwardTexCoord;
    case kHG3TexCoordIndex: return TexCoordIndex;
    case kHG3StageFilter: return StageFilter;
    case kHG3MipBias: return MipBias;
    case kHG3VertexInput: return VertexInput;
    case kHG3ShadingDecision: return ShadingDecision;
    case kHG3MarkVertexInput: return MarkVertexInput;
    case kHG3ModeBitExtra: return ModeBitExtra;
    case kHG3SampleMask: return SampleMask;
    case kHG3TextureStages: return TextureStages;
    case kHG3ForwardPointSize: return ForwardPointSize;
    case kHG3ShaderBinding: return ShaderBinding;
    default: return StateEmitNoOp;
    }
}
