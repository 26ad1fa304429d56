// The fixed-function pixel shader generator: golden streams, the cache
// with a stand-in layer, and every stream of a table of keys compiled by
// the layer's pixel compiler on an attached context (chip codes 4 and 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "OpenGLCore/backend/gl_ff_pgen.h"
#include "OpenGLCore/backend/gl_ff_tokens.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "tests/OpenGLCore/backend/gl_ff_test_env.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_backend_fixture.h"
#include "tests/OpenGLCore/backend/gl_ff_disasm.h"

namespace nivra_test {
namespace {

using namespace glff;

GlTexEnvRecord Env(GLenum mode) { return nivra_test::FfEnv(mode); }

// The stand-in layer: records creates and deletes, refuses on request.
struct FakeLayer {
    std::vector<int32_t> created, deleted;
    std::vector<std::vector<uint32_t>> streams;
    bool refuse = false;
    std::vector<std::pair<uint32_t, uint32_t>> constants;  // first, count
};
// The lambdas in FakeOps capture nothing, so they find the running test's FakeLayer through this
// pointer. A test sets it before its generator makes the first call.
FakeLayer* g_fake = nullptr;
GlFfLayerOps FakeOps() {
    // The table starts as the real layer's and only three entries are replaced; any other
    // operation remains the layer's own.
    GlFfLayerOps o = __glHwLayerShaderOps();
    o.create_ps = [](LayerContext*, int32_t h, const uint32_t* t, uint32_t bytes) -> uint32_t {
        // A refusal returns before anything is recorded, so the created list holds only shaders
        // the generator may regard as existing.
        if (g_fake->refuse) return 1;
        g_fake->created.push_back(h);
        g_fake->streams.emplace_back(t, t + bytes / 4);
        return 0;
    };
    o.delete_ps = [](LayerContext*, int32_t h) { g_fake->deleted.push_back(h); };
    o.ps_constants = [](LayerContext*, uint32_t first, uint32_t count, const float*) {
        g_fake->constants.emplace_back(first, count);
    };
    return o;
}

struct Gen {
    // The generator is given the address of the member ops and not of the constructor's argument,
    // which may be a temporary such as the result of FakeOps(). The device can stay null with the
    // fake operations, since they ignore it.
    std::unique_ptr<GlFfPixelGenerator> g{new GlFfPixelGenerator};
    GlFfLayerOps ops;
    explicit Gen(const GlFfLayerOps& o, LayerContext* device = nullptr) : ops(o) {
        __glHwInitPixelShaderGenerator(g.get(), device, &ops);
    }
    std::string Text(GlPixelShaderKey key) {
        // The writer leaves the stream in the generator's token buffer and returns its length in
        // tokens, with the version token first and the end token last. Both are checked here
        // because the disassembly shows neither.
        const uint32_t n = __glHwWritePixelShader(g.get(), &key);
        EXPECT_GT(n, 0u);
        EXPECT_EQ(g->tokens[0], kPs20);
        EXPECT_EQ(g->tokens[n - 1], kEnd);
        return FfJoin(FfDisassemble(g->tokens, n));
    }
};

// Takes a key and returns it with one more unit enabled, so calls can be chained to build up
// several units. Targets are the key's own numbers: 2 comes out as dcl_2d and 4 as dcl_cube in the
// golden texts.
GlPixelShaderKey UnitKey(uint32_t u, uint32_t target, GLenum mode, GlFfEnvFunction f, GlPixelShaderKey key = {}) {
    EXPECT_TRUE(__glHwSetUnitEnable(Env(mode), f, target, &key, u));
    return key;
}

TEST(GlFfPixelGen, GoldenStreams) {
    FakeLayer fake;
    g_fake = &fake;
    Gen gen(FakeOps());
    // An empty key enables no unit, so the shader just passes on the primary colour.
    EXPECT_EQ(gen.Text({}), "dcl_pp v0\nmov_pp oC0, v0.xyzw\n");

    // One GL_MODULATE unit on an RGBA texture: colour and alpha equal, one pass.
    EXPECT_EQ(gen.Text(UnitKey(0, 2, globj::kModulate, kGlFfEnvRgba)),
              "dcl_pp v0\n"
              "dcl_pp t0.xy\n"
              "dcl_2d s0\n"
              "texld_pp r0, t0.xyzw, s0.xyzw\n"
              "mul_sat_pp r8, r0.xyzw, v0.xyzw\n"
              "mov_pp oC0, r8.xyzw\n");

    // GL_MODULATE on RGB: the colour pass and the alpha pass split; the
    // second unit (a cube map, three coordinates) adds to the previous colour
    // and modulates its alpha.
    GlPixelShaderKey key = UnitKey(0, 2, globj::kModulate, kGlFfEnvRgb);
    key = UnitKey(1, 4, globj::kAdd, kGlFfEnvRgba, key);
    // The coordinate counts are packed three bits per unit, so 3 shifted by 3 gives unit 1 three
    // coordinates (t1.xyz). Unit 0's field stays 0, which yields the two of t0.xy.
    key.unit[0].w1 = 3u << 3;
    EXPECT_EQ(gen.Text(key),
              "dcl_pp v0\n"
              "dcl_pp t0.xy\n"
              "dcl_2d s0\n"
              "dcl_pp t1.xyz\n"
              "dcl_cube s1\n"
              "texld_pp r0, t0.xyzw, s0.xyzw\n"
              "texld_pp r1, t1.xyzw, s1.xyzw\n"
              "mul_sat_pp r8.xyz, r0.xyzx, v0.xyzx\n"
              "mov_sat_pp r8.w, v0.wwww\n"
              "add_sat_pp r8.xyz, r1.xyzx, r8.xyzx\n"
              "mul_sat_pp r8.w, r1.wwww, r8.wwww\n"
              "mov_pp oC0, r8.xyzw\n");

    // Colour sum and exp fog on no texture: the fog coordinate in t0.x (the
    // first unit without a texture), GL's
    // blend with the fog colour c9.
    GlPixelShaderKey fog{};
    // Fog value 2 selects the exponential form, whose factor ends up in r9.w. The lrp keeps that
    // share of r8 and fills the rest from c9: a factor of 1 leaves the colour unfogged and 0 gives
    // the pure fog colour. Alpha is outside the write mask and stays as it was.
    fog.unit[0].w0 = kGlFfKeyColorSum | 2u << kGlFfKeyFogShift;
    EXPECT_EQ(gen.Text(fog),
              "dcl_pp v0\n"
              "dcl_pp v1\n"
              "dcl_pp t0.x\n"
              "add_sat_pp r8.xyz, v0.xyzw, v1.xyzw\n"
              "mov_pp r8.w, v0.xyzw\n"
              "mul r9.w, t0.xxxx, c10.zzzz\n"
              "exp_sat r9.w, r9.wwww\n"
              "lrp_sat_pp r8.xyz, r9.wwww, r8.xyzw, c9.xyzw\n"
              "mov_pp oC0, r8.xyzw\n");

    // A combine scale of 4 multiplies by c0.w after the operation.
    GlTexEnvRecord e = Env(globj::kCombine);
    e.operand_rgb[2] = GL_SRC_COLOR;  // colour and alpha alike: one pass
    e.rgb_scale = e.alpha_scale = 4;
    GlPixelShaderKey scaled{};
    ASSERT_TRUE(__glHwSetUnitEnable(e, kGlFfEnvRgba, 2, &scaled, 0));
    // The two lines are searched as one string, so they must be adjacent: the product is left
    // without a clamp and the scaling instruction carries the only saturate.
    EXPECT_NE(gen.Text(scaled).find("mul_pp r8, r0.xyzw, v0.xyzw\nmul_sat_pp r8, r8.xyzw, c0.wwww\n"),
              std::string::npos);

    // A crossbar to a disabled unit reads the previous colour, never an unloaded register.
    e = Env(globj::kCombine);
    e.operand_rgb[2] = GL_SRC_COLOR;
    e.combine_rgb = e.combine_alpha = globj::kReplace;
    // Unit 6 is not enabled in this key, so no texld fills its register. At unit 0 the previous
    // colour is the primary colour, hence v0 in the expected text.
    e.source_rgb[0] = e.source_alpha[0] = globj::kTexture0 + 6;
    GlPixelShaderKey cross{};
    ASSERT_TRUE(__glHwSetUnitEnable(e, kGlFfEnvRgba, 2, &cross, 0));
    EXPECT_NE(gen.Text(cross).find("mov_sat_pp r8, v0.xyzw\n"), std::string::npos);
}

TEST(GlFfPixelGen, CacheHitsEvictionAndRefusal) {
    FakeLayer fake;
    g_fake = &fake;
    Gen gen(FakeOps());
    GlFfPixelGenerator* g = gen.g.get();
    auto key_n = [](uint32_t n) {
        GlPixelShaderKey k{};
        // Adding 1 keeps the first of these keys distinct from an empty key.
        k.unit[1].color = n + 1;  // distinct keys, streams of no interest
        return k;
    };
    // A key twice creates once.
    g->key = key_n(0);
    ASSERT_TRUE(__glHwGenPixelShader(g));
    g->key = key_n(1);
    ASSERT_TRUE(__glHwGenPixelShader(g));
    g->key = key_n(0);
    ASSERT_TRUE(__glHwGenPixelShader(g));
    // Three requests lead to two creates: the third finds key 0 again and only switches the
    // current handle back to -1. Handles count downwards from -1.
    EXPECT_EQ(fake.created, (std::vector<int32_t>{-1, -2}));
    EXPECT_EQ(g->current_handle, -1);
    // Fill the cache: key 1 is now the least recently used.
    for (uint32_t n = 2; n < kGlFfCacheEntries; ++n) {
        g->key = key_n(n);
        ASSERT_TRUE(__glHwGenPixelShader(g));
    }
    // Keys 0 to 511 fill the 512 entries exactly, so nothing has been evicted yet.
    EXPECT_TRUE(fake.deleted.empty());
    g->key = key_n(9999);  // the 513th key
    ASSERT_TRUE(__glHwGenPixelShader(g));
    // Key 0 was created first but requested again after key 1, so the victim is key 1 with handle
    // -2. Evicting by age alone would have deleted -1.
    EXPECT_EQ(fake.deleted, (std::vector<int32_t>{-2}));
    EXPECT_EQ(g->current_handle, -513);
    // A refused create: false, the previous shader stays, the handle is not reused.
    fake.refuse = true;
    // The refused attempt uses up handle -514, which is why the successful retry gets -515.
    g->key = key_n(10000);
    EXPECT_FALSE(__glHwGenPixelShader(g));
    EXPECT_EQ(g->current_handle, -513);
    fake.refuse = false;
    // The key is still in place from the refused attempt. That the retry creates again shows that
    // a refusal is not remembered as a cached shader.
    ASSERT_TRUE(__glHwGenPixelShader(g));
    EXPECT_EQ(fake.created.back(), -515);
    // Detach deletes every cached shader.
    fake.deleted.clear();
    __glHwFreePixelShaderCache(g);
    EXPECT_EQ(fake.deleted.size(), kGlFfCacheEntries);
}

TEST(GlFfPixelGen, ConstantsDirtyAndUploaded) {
    FakeLayer fake;
    g_fake = &fake;
    Gen gen(FakeOps());
    GlFfPixelGenerator* g = gen.g.get();
    __glHwUploadPixelShaderConstants(g, false);
    // Each record is one upload call, so eleven records mean that every register starts out dirty
    // and is sent by itself.
    EXPECT_EQ(fake.constants.size(), 11u);  // c1-c10 and c0 at attach
    fake.constants.clear();
    const float red[4] = {1, 0, 0, 1};
    // The environment colour of unit u lives in register u + 1, so unit 3 dirties c4 and the next
    // upload sends that one register.
    __glHwSetPixelEnvColor(g, 3, red);
    __glHwUploadPixelShaderConstants(g, false);
    EXPECT_EQ(fake.constants, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 1}}));
    EXPECT_EQ(g->constants[4][0], 1.0f);
    __glHwSetPixelFog(g, red, 0.5f);
    // The generated code raises 2 to a power, not e, so the coefficients carry the factor
    // 1.442694, which is 1 / ln 2. With density 0.5, x holds the squared form, -0.25 * 1.442694 =
    // -0.3607, and z the plain one, -0.5 * 1.442694 = -0.7213. The exponential fog stream above
    // reads z.
    EXPECT_FLOAT_EQ(g->constants[10][0], -0.25f * 1.442694f);
    EXPECT_FLOAT_EQ(g->constants[10][2], -0.5f * 1.442694f);
    fake.constants.clear();
    // With true the dirty marks do not matter: all eleven registers go out in a single call.
    __glHwUploadPixelShaderConstants(g, true);
    EXPECT_EQ(fake.constants, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 11}}));
}

// Every stream of a table of representative keys compiles with status 0.
class GlFfPixelCompile : public GlBackEndTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(GlFfPixelCompile, RepresentativeKeysCompile) {
    // The parameter is the device id, so the whole table is compiled once per chip, on the layer
    // device of a real attached context.
    ASSERT_NO_FATAL_FAILURE(Load(GetParam()));
    GlContext* ctx = Current();
    GlHwBackEndState* s = __glHwState(ctx);
    ASSERT_NE(s, nullptr);
    Gen gen(__glHwLayerShaderOps(), s->device);
    // The compiler is really there: a stream without its end token is refused.
    const uint32_t broken[] = {kPs20, kMov | 2u << 24, DstToken(Dst{{kColorOut, 0}}), SrcToken(Src{{kInput, 0}})};
    EXPECT_NE(gen.ops.create_ps(s->device, -999, broken, sizeof broken), 0u);
    std::vector<GlPixelShaderKey> keys;
    keys.push_back({});
    const GLenum modes[] = {globj::kReplace, globj::kModulate, globj::kDecal, globj::kBlend, globj::kAdd};
    // Every classic mode is paired with every base format. Taking f % 3 as the unit also produces
    // keys whose only enabled unit is 1 or 2, with unit 0 left off.
    for (GLenum m : modes)
        for (uint32_t f = 0; f <= kGlFfEnvIntensity; ++f)
            keys.push_back(UnitKey(f % 3, 2, m, static_cast<GlFfEnvFunction>(f)));
    const GLenum combines[] = {globj::kReplace, globj::kModulate, globj::kAdd, globj::kAddSigned, globj::kSubtract,
                               globj::kInterpolate, globj::kDot3Rgb, globj::kDot3Rgba, globj::kModulateAddAti,
                               globj::kModulateSignedAddAti, globj::kModulateSubtractAti};
    for (GLenum c : combines) {
        GlTexEnvRecord e = Env(globj::kCombine);
        e.combine_rgb = c;
        // GL has no dot product for the alpha combiner, so the two dot3 rows use modulate there.
        e.combine_alpha = c == globj::kDot3Rgb || c == globj::kDot3Rgba ? globj::kModulate : c;
        e.operand_rgb[1] = GL_ONE_MINUS_SRC_ALPHA;
        e.operand_alpha[2] = GL_ONE_MINUS_SRC_ALPHA;
        e.rgb_scale = 2;
        // Unit 0 is enabled first so that the combiner in unit 1 finds a computed previous colour
        // and not just the primary one.
        GlPixelShaderKey k = UnitKey(0, 2, globj::kModulate, kGlFfEnvRgb);
        __glHwSetUnitEnable(e, kGlFfEnvRgba, 3, &k, 1);
        keys.push_back(k);
    }
    GlPixelShaderKey all{};
    // All eight units are on at once, running through targets 1 to 4 twice and through the five
    // modes in turn.
    for (uint32_t u = 0; u < 8; ++u) all = UnitKey(u, 1 + u % 4, modes[u % 5], kGlFfEnvRgba, all);
    // In the three-bit fields, 0x4000 is the value 4 in the field of unit 4, which starts at bit
    // 12, and the 1 is the field of unit 0.
    all.unit[0].w1 = 0x4000 | 1;  // unit 0 one coordinate, unit 4 projective
    all.unit[0].w0 |= kGlFfKeyColorSum;
    keys.push_back(all);
    for (uint32_t fog = 1; fog <= 3; ++fog) {
        GlPixelShaderKey k = UnitKey(0, 2, globj::kModulate, kGlFfEnvRgba);
        // The fog value is ORed in because the same word already holds unit 0's own bits.
        k.unit[0].w0 |= fog << kGlFfKeyFogShift;
        keys.push_back(k);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        GlPixelShaderKey k = keys[i];
        const uint32_t n = __glHwWritePixelShader(gen.g.get(), &k);
        ASSERT_GT(n, 0u) << i;
        // The compiler takes a size in bytes where the writer counts tokens, hence n * 4. Every
        // key gets its own handle, from -1000 downwards, clear of the -999 used for the broken
        // stream. On failure the message shows the disassembled shader.
        EXPECT_EQ(gen.ops.create_ps(s->device, -1000 - static_cast<int32_t>(i), gen.g->tokens, n * 4), 0u)
            << i << "\n" << FfJoin(FfDisassemble(gen.g->tokens, n));
    }
}

INSTANTIATE_TEST_SUITE_P(Chips, GlFfPixelCompile, ::testing::Values(nivra::kDevMolvarM400, nivra::kDevBrenixHP));

}  // namespace
}  // namespace nivra_test

namespace nivra_test {
namespace {

// A ps_2_0 interpreter of Direct3D 9's arithmetic for the instructions the
// generator writes, in double; texld returns the unit's given texel.
struct PsMachine {
    // All registers start at zero. The out array is oC0, and texel is indexed by sampler number;
    // coordinate registers are not modelled, because a load returns its texel whatever the
    // coordinates are.
    double r[32][4] = {}, v[3][4] = {}, c[32][4] = {}, texel[16][4] = {}, out[4] = {};
    bool killed = false;
};

// Runs the stream once from start to end. False means something this interpreter does not model,
// an unknown register or opcode, or a stream without an end token; the caller treats this as a
// test failure and not as a result.
bool RunPs(const uint32_t* t, size_t n, PsMachine* m) {
    auto reg = [&](uint32_t tok) -> double* {
        const uint32_t type = ((tok >> 28) & 7) | ((tok >> 8) & 0x18), num = tok & 0x7FF;
        switch (type) {
        case 0: return num < 32 ? m->r[num] : nullptr;
        case 1: return num < 3 ? m->v[num] : nullptr;
        case 2: return num < 32 ? m->c[num] : nullptr;
        case 8: return num == 0 ? m->out : nullptr;
        default: return nullptr;
        }
    };
    auto src = [&](uint32_t tok, double out[4]) {
        // A register outside the model gives a null pointer, which makes the whole run fail rather
        // than read a made-up value.
        const double* p = reg(tok);
        if (!p) return false;
        const uint32_t swz = (tok >> 16) & 0xFF, mod = (tok >> 24) & 0xF;
        for (int i = 0; i < 4; ++i) {
            // The swizzle picks the channel first and the modifier then acts on the picked value:
            // for 0.8, bias gives 0.3 and complement gives 0.2.
            double x = p[(swz >> (2 * i)) & 3];
            if (mod == 1) x = -x;
            if (mod == 2) x = x - 0.5;
            if (mod == 6) x = 1 - x;
            out[i] = x;
        }
        return true;
    };
    size_t i = 1;
    while (i < n && t[i] != 0x0000FFFF) {
        const uint32_t op = t[i] & 0xFFFF, len = (t[i] >> 24) & 0xF;
        // A declaration is always three tokens and computes nothing, so it is stepped over.
        if (op == 31) {
            i += 3;
            continue;
        }
        double a[3][4] = {};
        // Operand 0 is the destination, so sources start at 1. A texture load's operands are not
        // read here, since reg knows neither coordinates nor samplers and would end the run.
        for (uint32_t k = 1; k < len && op != 65; ++k)
            if (op != 66 && !src(t[i + 1 + k], a[k - 1])) return false;
        // Texkill has no destination; its single operand is read as a source, and one negative
        // channel is enough to set the flag.
        if (op == 65) {
            double x[4];
            if (!src(t[i + 1], x)) return false;
            for (double v : x) m->killed |= v < 0;
            i += 1 + len;
            continue;
        }
        // All four channels are computed before any is written. An instruction such as "mul r8,
        // r8, c0.wwww" may name its destination as a source and must see the old values
        // throughout.
        double res[4];
        for (int k = 0; k < 4; ++k) {
            switch (op) {
            case 1: res[k] = a[0][k]; break;
            case 2: res[k] = a[0][k] + a[1][k]; break;
            case 3: res[k] = a[0][k] - a[1][k]; break;
            case 4: res[k] = a[0][k] * a[1][k] + a[2][k]; break;
            case 5: res[k] = a[0][k] * a[1][k]; break;
            case 8: res[k] = a[0][0] * a[1][0] + a[0][1] * a[1][1] + a[0][2] * a[1][2]; break;
            // The exponent comes from the fourth channel after the swizzle, and the result is the
            // same in every channel.
            case 14: res[k] = std::exp2(a[0][3]); break;
            case 18: res[k] = a[0][k] * a[1][k] + (1 - a[0][k]) * a[2][k]; break;
            // The sampler is the third operand, after the destination and the coordinate; its
            // number selects the texel.
            case 66: res[k] = m->texel[t[i + 3] & 0x7FF][k]; break;
            default: return false;
            }
        }
        const uint32_t d = t[i + 1];
        double* dst = reg(d);
        if (!dst) return false;
        const uint32_t mask = (d >> 16) & 0xF;
        // Channels outside the write mask keep their value, which is what makes separate colour
        // and alpha passes work. Bit 20 clamps to 0..1; the partial precision bit has no effect in
        // double.
        for (int k = 0; k < 4; ++k)
            if (mask & (1u << k)) dst[k] = ((d >> 20) & 1) ? std::min(1.0, std::max(0.0, res[k])) : res[k];
        i += 1 + len;
    }
    // True only if the loop stopped at the end token and did not simply run out of tokens.
    return i < n;
}

// GL 1.4's texture environment of one unit, in double: the classic modes
// by base format and GL_COMBINE (with the ATI combine3 operations).
struct Rgba {
    double v[4];
};
double Clamp01(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// Here cf is the incoming colour, ts the texel and cc the unit's environment colour. The result
// starts as cf, so whatever the format lacks passes through: an alpha texture leaves the colour
// alone, an RGB texture the alpha.
Rgba GlClassic(GLenum mode, GlFfEnvFunction f, const Rgba& cf, const Rgba& ts, const Rgba& cc) {
    // The texture's components by base format: what it has and what it lacks.
    const bool has_color = f != kGlFfEnvAlpha, has_alpha = f == kGlFfEnvRgba || f == kGlFfEnvAlpha ||
                                                            f == kGlFfEnvLuminanceAlpha || f == kGlFfEnvIntensity;
    Rgba r = cf;
    for (int k = 0; k < 3 && has_color; ++k) {
        const double cs = ts.v[k];
        switch (mode) {
        case globj::kReplace: r.v[k] = cs; break;
        case globj::kModulate: r.v[k] = cf.v[k] * cs; break;
        case globj::kDecal:
            // Decal is worked out for RGB and RGBA only; other formats keep the incoming colour.
            // With RGBA, an incoming 0.6 and a texel of 0.8 with alpha 0.6 give 0.6 * 0.4 + 0.8 *
            // 0.6 = 0.72.
            if (f == kGlFfEnvRgb) r.v[k] = cs;
            else if (f == kGlFfEnvRgba) r.v[k] = cf.v[k] * (1 - ts.v[3]) + cs * ts.v[3];
            break;
        case globj::kBlend: r.v[k] = cf.v[k] * (1 - cs) + cc.v[k] * cs; break;
        case globj::kAdd: r.v[k] = Clamp01(cf.v[k] + cs); break;
        }
    }
    if (has_alpha && mode != globj::kDecal) {
        const double as = ts.v[3];
        switch (mode) {
        case globj::kReplace: r.v[3] = as; break;
        case globj::kModulate: r.v[3] = cf.v[3] * as; break;
        // Intensity treats alpha like a colour channel, so blend and add apply their own formula
        // to it; the other formats with alpha multiply.
        case globj::kBlend: r.v[3] = f == kGlFfEnvIntensity ? cf.v[3] * (1 - as) + cc.v[3] * as : cf.v[3] * as; break;
        case globj::kAdd: r.v[3] = f == kGlFfEnvIntensity ? Clamp01(cf.v[3] + as) : cf.v[3] * as; break;
        }
    }
    return r;
}

// Returns the bare value, without scale or clamp; the caller applies both. In interpolate and the
// ATI operations the third argument is the factor of the first, and the second is the one added or
// subtracted. The dot products are handled by the caller and never come through here.
double GlCombine(GLenum op, double a0, double a1, double a2) {
    switch (op) {
    case globj::kReplace: return a0;
    case globj::kModulate: return a0 * a1;
    case globj::kAdd: return a0 + a1;
    case globj::kAddSigned: return a0 + a1 - 0.5;
    case globj::kInterpolate: return a0 * a2 + a1 * (1 - a2);
    case globj::kSubtract: return a0 - a1;
    case globj::kModulateAddAti: return a0 * a2 + a1;
    case globj::kModulateSignedAddAti: return a0 * a2 + a1 - 0.5;
    case globj::kModulateSubtractAti: return a0 * a2 - a1;
    default: return 0;
    }
}

double Operand(const GlTexEnvRecord& e, int i, bool alpha, const Rgba* sources[3], int k) {
    const Rgba& s = *sources[i];
    const GLenum o = alpha ? e.operand_alpha[i] : e.operand_rgb[i];
    // An alpha argument always reads the source's alpha, and so does a colour argument with an
    // alpha operand, which then has the same value in all three channels. The complement is taken
    // afterwards.
    const double x = o == GL_SRC_ALPHA || o == GL_ONE_MINUS_SRC_ALPHA || alpha ? s.v[3] : s.v[k];
    return o == GL_ONE_MINUS_SRC_COLOR || o == GL_ONE_MINUS_SRC_ALPHA ? 1 - x : x;
}

const Rgba* SourceOf(GLenum s, const Rgba& cf, const Rgba& ts, const Rgba& cc, const Rgba& prim) {
    // Any source not named here counts as the primary colour, so this model has no way to express
    // reading another unit's texture.
    return s == globj::kTextureTarget ? &ts : s == globj::kConstant ? &cc : s == globj::kPrevious ? &cf : &prim;
}

Rgba GlCombineUnit(const GlTexEnvRecord& e, const Rgba& cf, const Rgba& ts, const Rgba& cc, const Rgba& prim) {
    const Rgba* rgb[3], * alp[3];
    for (int i = 0; i < 3; ++i) {
        rgb[i] = SourceOf(e.source_rgb[i], cf, ts, cc, prim);
        alp[i] = SourceOf(e.source_alpha[i], cf, ts, cc, prim);
    }
    Rgba r{};
    if (e.combine_rgb == globj::kDot3Rgb || e.combine_rgb == globj::kDot3Rgba) {
        double d = 0;
        // With the texel (0.8, 0.4, 0.2) and primary (0.6, 0.3, 0.9) used below, the sum is 0.03 +
        // 0.02 - 0.12 = -0.07, which clamps to 0. With the primary complemented it is 0.07, times
        // 4 gives 0.28, and a scale of 2 makes that 0.56.
        for (int k = 0; k < 3; ++k) d += (Operand(e, 0, false, rgb, k) - 0.5) * (Operand(e, 1, false, rgb, k) - 0.5);
        for (int k = 0; k < 3; ++k) r.v[k] = Clamp01(4 * d * e.rgb_scale);
        if (e.combine_rgb == globj::kDot3Rgba) r.v[3] = Clamp01(4 * d * e.rgb_scale);
    } else {
        for (int k = 0; k < 3; ++k)
            r.v[k] = Clamp01(e.rgb_scale * GlCombine(e.combine_rgb, Operand(e, 0, false, rgb, k),
                                                     Operand(e, 1, false, rgb, k), Operand(e, 2, false, rgb, k)));
    }
    // The RGBA dot product has already written alpha, so the alpha function and its scale are
    // skipped for it.
    if (e.combine_rgb != globj::kDot3Rgba)
        r.v[3] = Clamp01(e.alpha_scale * GlCombine(e.combine_alpha, Operand(e, 0, true, alp, 3),
                                                   Operand(e, 1, true, alp, 3), Operand(e, 2, true, alp, 3)));
    return r;
}

// The generated streams run on the interpreter give GL's results.
TEST(GlFfPixelGen, StreamsComputeGlEnvironment) {
    FakeLayer fake;
    g_fake = &fake;
    Gen gen(FakeOps());
    // The channels within each colour differ, so a wrong swizzle changes the result, and none is
    // zero, so unit 1's modulate cannot hide an error made in unit 0.
    const Rgba prim{{0.6, 0.3, 0.9, 0.7}}, tex0{{0.8, 0.4, 0.2, 0.6}}, tex1{{0.25, 0.75, 0.5, 0.35}};
    const Rgba k0{{0.1, 0.9, 0.3, 0.45}}, k1{{0.5, 0.2, 0.7, 0.8}};
    auto run = [&](GlPixelShaderKey key, const Rgba& t0) {
        const uint32_t n = __glHwWritePixelShader(gen.g.get(), &key);
        EXPECT_GT(n, 0u);
        PsMachine m;
        // The generator's own constants are loaded first, which brings in the scales in c0. The
        // loop below then replaces c1 and c2, the environment colours of units 0 and 1, with the
        // test's values; the reverse order would lose them.
        for (int r = 0; r < 11; ++r)
            for (int k = 0; k < 4; ++k) m.c[r][k] = gen.g->constants[r][k];
        for (int k = 0; k < 4; ++k) {
            m.v[0][k] = prim.v[k];
            m.texel[0][k] = t0.v[k];
            m.texel[1][k] = tex1.v[k];
            m.c[1][k] = k0.v[k];
            m.c[2][k] = k1.v[k];
        }
        EXPECT_TRUE(RunPs(gen.g->tokens, n, &m)) << FfJoin(FfDisassemble(gen.g->tokens, n));
        return Rgba{{m.out[0], m.out[1], m.out[2], m.out[3]}};
    };
    auto expect = [](const Rgba& got, const Rgba& want, const std::string& what) {
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got.v[k], want.v[k], 1e-9) << what << " channel " << k;
    };
    // Classic modes on both units: unit 1's previous colour is unit 0's result.
    const GLenum modes[] = {globj::kReplace, globj::kModulate, globj::kDecal, globj::kBlend, globj::kAdd};
    for (GLenum m0 : modes)
        for (uint32_t f = 0; f <= kGlFfEnvIntensity; ++f) {
            const auto fn = static_cast<GlFfEnvFunction>(f);
            // The texel as the format has it (luminance and intensity replicate red).
            Rgba t0 = tex0;
            // The interpreter hands over texels as given, so the expansion a format implies is
            // done here: red is copied where only one colour value exists, a missing alpha reads 1
            // and a missing colour 0.
            if (fn == kGlFfEnvLuminance || fn == kGlFfEnvLuminanceAlpha || fn == kGlFfEnvIntensity)
                t0.v[1] = t0.v[2] = t0.v[0];
            if (fn == kGlFfEnvIntensity) t0.v[3] = t0.v[0];
            if (fn == kGlFfEnvLuminance || fn == kGlFfEnvRgb) t0.v[3] = 1;
            if (fn == kGlFfEnvAlpha) t0.v[0] = t0.v[1] = t0.v[2] = 0;
            GlPixelShaderKey key = UnitKey(0, 2, m0, fn);
            // The second unit is the same for every row, so the result also shows that unit 0's
            // output is passed on correctly.
            key = UnitKey(1, 2, globj::kModulate, kGlFfEnvRgba, key);
            const Rgba after0 = GlClassic(m0, fn, prim, t0, k0);
            const Rgba want = GlClassic(globj::kModulate, kGlFfEnvRgba, after0, tex1, k1);
            expect(run(key, t0), want, "mode " + std::to_string(m0) + " format " + std::to_string(f));
        }
    // GL_COMBINE with every operation, mixed sources and operands, and scales.
    const GLenum ops[] = {globj::kReplace, globj::kModulate, globj::kAdd, globj::kAddSigned, globj::kInterpolate,
                          globj::kSubtract, globj::kDot3Rgb, globj::kDot3Rgba, globj::kModulateAddAti,
                          globj::kModulateSignedAddAti, globj::kModulateSubtractAti};
    for (GLenum op : ops)
        for (float scale : {1.0f, 2.0f, 4.0f})
            for (bool complement : {false, true}) {
                GlTexEnvRecord e = Env(globj::kCombine);
                e.combine_rgb = op;
                // Interpolate replaces the dot products, which alpha does not have. It also
                // separates the two: after the RGB form alpha must be the interpolated value,
                // after the RGBA form the dot product.
                e.combine_alpha = op == globj::kDot3Rgb || op == globj::kDot3Rgba ? globj::kInterpolate : op;
                e.source_rgb[0] = globj::kTextureTarget, e.source_rgb[1] = globj::kPrimaryColor;
                e.source_rgb[2] = globj::kConstant;
                e.operand_rgb[0] = GL_SRC_COLOR, e.operand_rgb[1] = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
                // The third colour argument is the constant's alpha, 0.45. Interpolating red
                // without complement therefore gives 0.8 * 0.45 + 0.6 * 0.55 = 0.69 before
                // scaling.
                e.operand_rgb[2] = GL_SRC_ALPHA;
                e.source_alpha[0] = globj::kPrevious, e.source_alpha[1] = globj::kTextureTarget;
                e.source_alpha[2] = globj::kConstant;
                e.operand_alpha[1] = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
                // At colour scales 2 and 4 the alpha scale is 1 and 2, so a generator that used
                // one scale for both would be caught; only at scale 1 are they equal.
                e.rgb_scale = scale, e.alpha_scale = scale == 4 ? 2.0f : 1.0f;
                GlPixelShaderKey key{};
                ASSERT_TRUE(__glHwSetUnitEnable(e, kGlFfEnvRgba, 2, &key, 0));
                const Rgba got = run(key, tex0);
                // In unit 0 the previous colour is the primary colour, so prim is passed for both.
                expect(got, GlCombineUnit(e, prim, tex0, k0, prim), "combine " + std::to_string(op) + " scale " +
                                                                         std::to_string(scale));
            }
}

}  // namespace
}  // namespace nivra_test
