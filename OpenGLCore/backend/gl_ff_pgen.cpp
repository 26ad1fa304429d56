// The fixed-function pixel shader generator.
#include "OpenGLCore/backend/gl_ff_pgen.h"

#include <cstring>

#include "OpenGLCore/backend/gl_ff_tokens.h"

using namespace glff;

namespace {

// Turns a pixel-shader key into a ps_2_0 token stream, has the layer create a shader from it and
// keeps the handle in a cache. __glHwGenPixelShader looks up the current key and on a miss runs
// __glHwWritePixelShader, which walks the texture units through PixelWriter and then appends
// stipple, colour sum and fog. The generator's flags and stage_wrote_r8 are reset for each stream
// and tell the later steps which inputs were read and where the running colour is. Constants
// travel separately: setters mark registers dirty and the upload sends them.
constexpr float kLog2E = 1.442694f;
// Each declaration takes three words, so the reserve is 1 + 3 * 3 = 10.
constexpr uint32_t kHeaderWords = 10;  // the version and the v0, v1, v2 declarations in front of the body
// r8 carries the colour from stage to stage and r10 is scratch within a step. r9 is the second
// scratch of the dot products and later holds the fog factor. r0 to r7 hold the texels of units 0
// to 7.
constexpr uint32_t kR8 = 8, kR9 = 9, kR10 = 10;

Reg R(uint32_t n) { return {kTemp, n}; }
Reg C(uint32_t n) { return {kConst, n}; }
Reg V(uint32_t n) { return {kInput, n}; }

struct PixelWriter {
    GlFfPixelGenerator* g;
    const GlPixelShaderKey& key;
    TokenWriter& w;

    // The register an argument reads.
    Reg Source(uint32_t arg, uint32_t u) {
        // The low four bits of an argument are its source; the alpha and complement bits above
        // them are applied in Arg.
        uint32_t s = arg & 0xF;
        // A crossbar to a disabled unit reads the previous colour: the
        // unit's texture register is never loaded.
        if (s >= kSrcUnit0 && s < kSrcUnit0 + 8 && !GlFfUnitTarget(key, s - kSrcUnit0)) s = kSrcPrevious;
        switch (s) {
        case kSrcPrimary: g->flags |= kGlFfPsDiffuse; return V(0);
        case kSrcPrevious:
            // Before the first stage has finished, the previous colour is the primary colour. The
            // flag set here is what gets v0 declared in the header.
            if (g->stage_wrote_r8) return R(kR8);
            g->flags |= kGlFfPsDiffuse;
            return V(0);
        case kSrcTexture: return R(u);
        case kSrcSpecular: g->flags |= kGlFfPsSpecular; return V(1);
        case kSrcTemp: return R(kR9);
        // Unit u's environment colour is in c(u + 1), because c0 holds the shared numbers.
        case kSrcConstant: return C(u + 1);
        default:
            if (s >= kSrcUnit0 && s < kSrcUnit0 + 8) return R(s - kSrcUnit0);
            g->flags |= kGlFfPsDiffuse;
            return V(0);
        }
    }
    Src Arg(uint32_t arg, uint32_t u, bool alpha_pass, bool both) {
        Src s{Source(arg, u)};
        // An alpha pass reads w whatever the operand says. A colour argument with the alpha bit
        // also spreads w over the channels it feeds.
        s.swz = alpha_pass || (arg & kArgAlpha) ? kWwww : both ? kXyzw : kXyzx;
        if (arg & kArgComplement) s.mod = kComp;
        return s;
    }
    static bool IsTemp(const Src& s) { return s.r.type == kTemp; }

    // One pass of a stage into r8 with `mask`.
    void Pass(const Combiner& cb, uint32_t u, uint32_t mask, bool alpha_pass) {
        const bool both = mask == 0xF;
        const Src a0 = Arg(cb.arg[0], u, alpha_pass, both), a1 = Arg(cb.arg[1], u, alpha_pass, both),
                  a2 = Arg(cb.arg[2], u, alpha_pass, both);
        // A scale code other than 2 or 4 counts as 1 and adds no multiply.
        const uint32_t scale = cb.scale == 2 || cb.scale == 4 ? cb.scale : 1;
        // The last instruction saturates unless a scale follows it.
        const Dst out{R(kR8), mask, scale == 1 ? kSat | kPp : kPp};
        const Dst tmp{R(kR10), mask, kPp};
        // c0 is (0.5, 1, 2, 4), loaded by __glHwInitPixelShaderGenerator, so c0.x is the
        // signed-add offset and c0.z the factor 2.
        const Src c0x{C(0), kXxxx}, c0z{C(0), kZzzz};
        switch (cb.op) {
        case kOpReplace: w.Inst(kMov, out, {a1}); break;
        case kOpModulate: w.Inst(kMul, out, {a1, a2}); break;
        case kOpAdd: w.Inst(kAdd, out, {a1, a2}); break;
        case kOpAddSigned:
            // The sum stays unclamped in r10: 0.75 + 0.5 - 0.5 must give 0.75, while clamping 1.25
            // to 1 first would give 0.5.
            w.Inst(kAdd, tmp, {a1, a2});
            w.Inst(kSub, out, {Src{R(kR10)}, c0x});
            break;
        case kOpSubtract: w.Inst(kSub, out, {a1, a2}); break;
        case kOpDecalBlend: {
            // The blend is (a1 - a2) * t + a2 with t the alpha of this unit's texel. The
            // difference can be negative, so r10 is not saturated.
            const Src texture_alpha{R(u), kWwww};
            w.Inst(kSub, tmp, {a1, a2});
            if (!IsTemp(a1) || !IsTemp(a2)) {
                w.Inst(kMad, out, {Src{R(kR10)}, texture_alpha, a2});
            } else {
                w.Inst(kMul, tmp, {Src{R(kR10)}, texture_alpha});
                w.Inst(kAdd, out, {Src{R(kR10)}, a2});
            }
            break;
        }
        case kOpDot3Rgb:
        case kOpDot3Rgba:
            // (2 a1 - 1) . (2 a2 - 1) = 4 ((a1 - 0.5) . (a2 - 0.5)) on every written channel.
            w.Inst(kMad, Dst{R(kR10), 0x7, kPp}, {a1, c0z, Src{C(0), kYyyy, kNeg}});
            // This overwrites r9, so a1 has to be expanded before it, as a1 may itself read r9
            // through kSrcTemp. The expansion maps 0 to -1, 0.5 to 0 and 1 to 1.
            w.Inst(kMad, Dst{R(kR9), 0x7, kPp}, {a2, c0z, Src{C(0), kYyyy, kNeg}});
            w.Inst(kDp3, Dst{R(kR8), cb.op == kOpDot3Rgba ? 0xFu : 0x7u, out.mod}, {Src{R(kR10)}, Src{R(kR9)}});
            break;
        case kOpModulateAdd: w.Inst(kMad, out, {a0, a1, a2}); break;
        case kOpInterpolate:
            if (!IsTemp(a0) || !IsTemp(a1) || !IsTemp(a2)) {
                w.Inst(kLrp, out, {a0, a1, a2});
            } else {
                // The same blend as the single instruction, a0 a1 + (1 - a0) a2, written as (a1 -
                // a2) a0 + a2 when all three arguments are temporaries.
                w.Inst(kSub, tmp, {a1, a2});
                w.Inst(kMul, tmp, {Src{R(kR10)}, a0});
                w.Inst(kAdd, out, {Src{R(kR10)}, a2});
            }
            break;
        case kOpModulateSignedAdd:
            w.Inst(kMad, tmp, {a0, a1, a2});
            w.Inst(kSub, out, {Src{R(kR10)}, c0x});
            break;
        case kOpModulateSubtract:
            if (a2.mod == kComp) {
                // a0 a1 - (1 - x): no source modifier negates a complement.
                w.Inst(kMul, tmp, {a0, a1});
                w.Inst(kSub, out, {Src{R(kR10)}, a2});
            } else {
                Src neg = a2;
                neg.mod = kNeg;
                w.Inst(kMad, out, {a0, a1, neg});
            }
            break;
        default: return;
        }
        // The clamp comes with the scale: 0.3 times c0.w (4) is 1.2 and ends as 1.
        if (scale != 1) w.Inst(kMul, Dst{R(kR8), mask, kSat | kPp}, {Src{R(kR8)}, Src{C(0), scale == 2 ? kZzzz : kWwww}});
    }

    void Stage(uint32_t u) {
        const uint32_t cw = key.unit[u].color, aw = key.unit[u].alpha;
        const Combiner c = ColorOf(cw), a = AlphaOf(cw, aw);
        if (c.op == 0 && a.op == 0) return;
        const bool same = c.op == a.op && c.scale == a.scale && std::memcmp(c.arg, a.arg, sizeof c.arg) == 0;
        // When colour and alpha agree in operation, scale and arguments, one instruction writes
        // four channels. DOT3_RGB is excluded because its result must not reach alpha.
        if (same && c.op != kOpDot3Rgb) {
            Pass(c, u, 0xF, false);
        } else {
            Pass(c, u, c.op == kOpDot3Rgba ? 0xF : 0x7, false);
            // DOT3_RGBA has already put the dot product into alpha, so an alpha pass would
            // overwrite it.
            if (c.op != kOpDot3Rgba) Pass(a, u, 0x8, true);
        }
        // Set after both passes: in the first stage the alpha pass must still read v0, since r8.w
        // is not written yet. In later stages the colour pass leaves r8.w alone, so the alpha pass
        // still sees the previous alpha.
        g->stage_wrote_r8 = true;
    }
};

// Code 1 declares x, 3 xyz and 4 xyzw; other codes declare xy.
uint32_t CoordMask(uint32_t code) { return code == 1 ? 0x1 : code == 3 ? 0x7 : code == 4 ? 0xF : 0x3; }

}  // namespace

// Writes the body first, from word 10 on, because the stages decide whether v0 and v1 are read;
// the header then goes in front and the stream is moved to the start. It returns 0 for fog without
// a free unit or for a full buffer, and it may clear the stipple bit in the caller's key.
uint32_t __glHwWritePixelShader(GlFfPixelGenerator* g, GlPixelShaderKey* key) {
    g->flags = 0;
    g->stage_wrote_r8 = false;
    TokenWriter w(g->tokens + kHeaderWords, kGlFfPixelTokenWords - kHeaderWords);
    PixelWriter p{g, *key, w};
    uint32_t enabled = 0, slots = 0;
    for (uint32_t u = 0; u < 8; ++u) {
        const uint32_t t = GlFfUnitTarget(*key, u);
        if (!t) continue;
        enabled |= 1u << u;
        ++slots;
        w.DclPlain(Dst{{kTexture, u}, CoordMask(GlFfUnitCoord(*key, u)), kPp});
        w.DclSampler(t == 3 ? kSamplerVolume : t == 4 ? kSamplerCube : kSampler2D, u);
    }
    const uint32_t fog = (key->unit[0].w0 & kGlFfKeyFogMask) >> kGlFfKeyFogShift;
    const uint32_t fog_unit = __glHwFirstFreeUnit(*key);
    if (fog && fog_unit >= 8) return 0;  // no coordinate to read it from
    if (fog) w.DclPlain(Dst{{kTexture, fog_unit}, 0x1, kPp});
    const uint32_t s = g->stipple_sampler;
    if (key->unit[0].w0 & kGlFfKeyStipple) {
        // With the initial sampler 8, eight textured units give slots = 8, the test fails and
        // stipple is dropped from this shader.
        if (slots < s && s < 16) w.DclSampler(kSampler2D, s);
        else key->unit[0].w0 &= ~kGlFfKeyStipple;
    }
    // The texels are loaded before the first stage is written, since a stage may read the texture
    // of a later unit.
    for (uint32_t u = 0; u < 8; ++u)
        if (enabled & (1u << u))
            w.Inst(kTex, Dst{R(u), 0xF, kPp}, {Src{{kTexture, u}}, Src{{kSampler, u}}},
                   GlFfUnitCoord(*key, u) == 4 ? kTexProject : 0);
    for (uint32_t u = 0; u < 8; ++u)
        if (enabled & (1u << u)) p.Stage(u);
    if (key->unit[0].w0 & kGlFfKeyStipple) {
        w.Inst(kTex, Dst{R(kR10), 0xF, kPp}, {Src{{kMisc, 0}}, Src{{kSampler, s}}});
        // The bias modifier subtracts 0.5, so a texel of 0 becomes -0.5 and the kill discards the
        // pixel, while a texel of 1 becomes 0.5 and passes.
        w.Inst(kMov, Dst{R(kR10), 0xF, kPp}, {Src{R(kR10), kXyzw, kBias}});
        w.InstNoDst(kTexKill, {Src{R(kR10)}});
    }
    Reg current = R(kR8);
    if (!g->stage_wrote_r8) {
        current = V(0);
        g->flags |= kGlFfPsDiffuse;
    }
    if (key->unit[0].w0 & kGlFfKeyColorSum) {
        w.Inst(kAdd, Dst{R(kR8), 0x7, kSat | kPp}, {Src{current}, Src{V(1)}});
        // The add wrote just the colour channels. If the running colour was still v0, its alpha
        // has to be copied into r8.w; otherwise it is already there.
        if (current.type != kTemp) w.Inst(kMov, Dst{R(kR8), 0x8, kPp}, {Src{current}});
        g->flags |= kGlFfPsSpecular;
        current = R(kR8);
    }
    if (fog) {
        // The fog factor f in r9.w from the fog coordinate the vertex
        // program passes in the first free unit's t.x, then GL's blend
        // C = f C + (1 - f) Cfog on the colour; alpha is kept.
        const Src fog_in{{kTexture, fog_unit}, kXxxx};
        const Dst f{R(kR9), 0x8};
        if (fog == 1) {
            w.Inst(kMov, Dst{R(kR9), 0x8, kSat}, {fog_in});
        } else if (fog == 2) {
            // exp is base 2, and c10.z is -density * log2(e). With density 0.5 and coordinate 2
            // the product is -1.442694 and f is about 0.368, which is e^-1. The product is
            // negative, so saturating it here would make f 1.
            w.Inst(kMul, f, {fog_in, Src{C(10), kZzzz}});
            w.Inst(kExp, Dst{R(kR9), 0x8, kSat}, {Src{R(kR9), kWwww}});
        } else {
            w.Inst(kMul, f, {fog_in, fog_in});
            // c10.x is -density^2 * log2(e), so f is e^-(density * z)^2.
            w.Inst(kMul, f, {Src{R(kR9), kWwww}, Src{C(10), kXxxx}});
            w.Inst(kExp, Dst{R(kR9), 0x8, kSat}, {Src{R(kR9), kWwww}});
        }
        w.Inst(kLrp, Dst{R(kR8), 0x7, kSat | kPp}, {Src{R(kR9), kWwww}, Src{current}, Src{C(9)}});
        if (current.type != kTemp) w.Inst(kMov, Dst{R(kR8), 0x8, kPp}, {Src{current}});
        current = R(kR8);
    }
    w.Inst(kMov, Dst{{kColorOut, 0}, 0xF, kPp}, {Src{current}});
    w.Word(kEnd);
    // Overflow is tested once, after the last word, not at each write.
    if (!w.ok()) return 0;
    // The header, backwards in front of the body.
    uint32_t head = kHeaderWords;
    // Stores one three-word declaration from its last word to its first, moving head down.
    auto dcl = [&](uint32_t v) {
        const uint32_t d = DstToken(Dst{V(v), 0xF, kPp});
        g->tokens[--head] = d;
        g->tokens[--head] = 0x80000000u;
        g->tokens[--head] = kDcl | 2u << 24;
    };
    // Declarations are read in order v0, v1: written backwards from v1.
    if (g->flags & kGlFfPsSpecular) dcl(1);
    if (g->flags & kGlFfPsDiffuse) dcl(0);
    g->tokens[--head] = kPs20;
    const uint32_t count = static_cast<uint32_t>(w.size()) + kHeaderWords - head;
    // With v0 and v1 both declared head is 3, so count is the body plus 7 words. Source and
    // destination overlap, hence memmove.
    if (head) std::memmove(g->tokens, g->tokens + head, count * 4);
    g->token_count = count;
    return count;
}

void __glHwInitPixelShaderGenerator(GlFfPixelGenerator* g, LayerContext* device, const GlFfLayerOps* ops) {
    g->device = device;
    g->ops = ops;
    g->current = -1;
    g->current_handle = 0;
    g->next_handle = -1;
    g->stipple_sampler = 8;
    g->regenerate = true;
    std::memset(&g->key, 0, sizeof g->key);
    g->cache.Reset();
    const float c0[4] = {0.5f, 1.0f, 2.0f, 4.0f};
    std::memcpy(g->constants[0], c0, sizeof c0);
    for (uint32_t u = 1; u <= 8; ++u) std::memset(g->constants[u], 0, 16);
    const float black[4] = {0, 0, 0, 0};
    __glHwSetPixelFog(g, black, 1.0f);
    // Assigned after __glHwSetPixelFog, which only ORs its own bits into the mask.
    g->constant_dirty = 0x7FF;  // bit 10: c0
}

void __glHwFreePixelShaderCache(GlFfPixelGenerator* g) {
    g->cache.ForEachLive([g](int, int32_t h) { g->ops->delete_ps(g->device, h); });
    g->cache.Reset();
    // Reset zeroes the entries' keys, so a kept index could match an all-zero current key and skip
    // generation.
    g->current = -1;
    g->current_handle = 0;
}

bool __glHwGenPixelShader(GlFfPixelGenerator* g) {
    if (g->current >= 0 && std::memcmp(g->cache.e[g->current].key, &g->key, sizeof g->key) == 0) {
        g->regenerate = false;
        return g->current_handle != 0;
    }
    bool found = false;
    int32_t evicted = 0;
    const int i = g->cache.Lookup(&g->key, &found, &evicted);
    if (evicted) {
        g->ops->delete_ps(g->device, evicted);
        // Forgets a deleted handle, so that a failed generation below does not leave it current.
        if (evicted == g->current_handle) g->current_handle = 0, g->current = -1;
    }
    if (!found) {
        // The generation may clear the stipple bit: the entry keeps the key it was found by.
        GlPixelShaderKey key = g->key;
        const uint32_t words = __glHwWritePixelShader(g, &key);
        const int32_t handle = g->next_handle--;
        // The length is passed in bytes. On failure the entry is released, so the next call with
        // this key misses again and retries.
        if (!words || g->ops->create_ps(g->device, handle, g->tokens, words * 4) != 0) {
            g->cache.Release(i);
            g->regenerate = false;
            return false;
        }
        g->cache.e[i].handle = handle;
    }
    g->current = i;
    g->current_handle = g->cache.e[i].handle;
    g->regenerate = false;
    return true;
}

void __glHwUploadPixelShaderConstants(GlFfPixelGenerator* g, bool application_shader) {
    if (application_shader) {
        g->ops->ps_constants(g->device, 0, kGlFfPixelConstants, &g->constants[0][0]);
    } else {
        // Bit b stands for register b + 1 here; c0 has bit 10 and is handled after the loop.
        for (uint32_t b = 0; b < 10; ++b)
            if (g->constant_dirty & (1u << b)) g->ops->ps_constants(g->device, b + 1, 1, g->constants[b + 1]);
        if (g->constant_dirty & 0x400) g->ops->ps_constants(g->device, 0, 1, g->constants[0]);
    }
    g->constant_dirty = 0;
}

void __glHwSetPixelEnvColor(GlFfPixelGenerator* g, uint32_t unit, const float color[4]) {
    // A higher unit would land on the fog registers c9 and c10 or past the array.
    if (unit >= 8) return;
    std::memcpy(g->constants[unit + 1], color, 16);
    g->constant_dirty |= 1u << unit;
}

void __glHwSetPixelFog(GlFfPixelGenerator* g, const float color[4], float density) {
    std::memcpy(g->constants[9], color, 16);
    // __glHwBuildPixelShaderKey compares constants[10][2] with its own copy of the z expression
    // and factor. Change both together, or the fog constants become dirty on each key build.
    const float c10[4] = {-density * density * kLog2E, 0.5f, -density * kLog2E, 0.5f};
    std::memcpy(g->constants[10], c10, 16);
    g->constant_dirty |= 0x300;
}
