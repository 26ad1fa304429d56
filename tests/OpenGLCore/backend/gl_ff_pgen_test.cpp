// The fixed-function pixel shader generator: golden streams, the cache
// with a stand-in layer, and every stream of a table of keys compiled by
// the layer's pixel compiler on an attached context (chip codes 4 and 5).
#include <gtest/gtest.h>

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
FakeLayer* g_fake = nullptr;
GlFfLayerOps FakeOps() {
    GlFfLayerOps o = __glHwLayerShaderOps();
    o.create_ps = [](LayerContext*, int32_t h, const uint32_t* t, uint32_t bytes) -> uint32_t {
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
    std::unique_ptr<GlFfPixelGenerator> g{new GlFfPixelGenerator};
    GlFfLayerOps ops;
    explicit Gen(const GlFfLayerOps& o, LayerContext* device = nullptr) : ops(o) {
        __glHwInitPixelShaderGenerator(g.get(), device, &ops);
    }
    std::string Text(GlPixelShaderKey key) {
        const uint32_t n = __glHwWritePixelShader(g.get(), &key);
        EXPECT_GT(n, 0u);
        EXPECT_EQ(g->tokens[0], kPs20);
        EXPECT_EQ(g->tokens[n - 1], kEnd);
        return FfJoin(FfDisassemble(g->tokens, n));
    }
};

GlPixelShaderKey UnitKey(uint32_t u, uint32_t target, GLenum mode, GlFfEnvFunction f, GlPixelShaderKey key = {}) {
    EXPECT_TRUE(__glHwSetUnitEnable(Env(mode), f, target, &key, u));
    return key;
}

TEST(GlFfPixelGen, GoldenStreams) {
    FakeLayer fake;
    g_fake = &fake;
    Gen gen(FakeOps());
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

    // Colour sum and exp fog on no texture: GL's blend with the fog colour c9.
    GlPixelShaderKey fog{};
    fog.unit[0].w0 = kGlFfKeyColorSum | 2u << kGlFfKeyFogShift;
    EXPECT_EQ(gen.Text(fog),
              "dcl_pp v0\n"
              "dcl_pp v1\n"
              "dcl_pp v2\n"
              "add_sat_pp r8.xyz, v0.xyzw, v1.xyzw\n"
              "mov_pp r8.w, v0.xyzw\n"
              "mul r9.w, v2.wwww, c10.zzzz\n"
              "exp_sat r9.w, r9.wwww\n"
              "lrp_sat_pp r8.xyz, r9.wwww, r8.xyzw, c9.xyzw\n"
              "mov_pp oC0, r8.xyzw\n");

    // A combine scale of 4 multiplies by c0.w after the operation.
    GlTexEnvRecord e = Env(globj::kCombine);
    e.operand_rgb[2] = GL_SRC_COLOR;  // colour and alpha alike: one pass
    e.rgb_scale = e.alpha_scale = 4;
    GlPixelShaderKey scaled{};
    ASSERT_TRUE(__glHwSetUnitEnable(e, kGlFfEnvRgba, 2, &scaled, 0));
    EXPECT_NE(gen.Text(scaled).find("mul_pp r8, r0.xyzw, v0.xyzw\nmul_sat_pp r8, r8.xyzw, c0.wwww\n"),
              std::string::npos);

    // A crossbar to a disabled unit reads the previous colour, never an unloaded register.
    e = Env(globj::kCombine);
    e.operand_rgb[2] = GL_SRC_COLOR;
    e.combine_rgb = e.combine_alpha = globj::kReplace;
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
    EXPECT_EQ(fake.created, (std::vector<int32_t>{-1, -2}));
    EXPECT_EQ(g->current_handle, -1);
    // Fill the cache: key 1 is now the least recently used.
    for (uint32_t n = 2; n < kGlFfCacheEntries; ++n) {
        g->key = key_n(n);
        ASSERT_TRUE(__glHwGenPixelShader(g));
    }
    EXPECT_TRUE(fake.deleted.empty());
    g->key = key_n(9999);  // the 513th key
    ASSERT_TRUE(__glHwGenPixelShader(g));
    EXPECT_EQ(fake.deleted, (std::vector<int32_t>{-2}));
    EXPECT_EQ(g->current_handle, -513);
    // A refused create: false, the previous shader stays, the handle is not reused.
    fake.refuse = true;
    g->key = key_n(10000);
    EXPECT_FALSE(__glHwGenPixelShader(g));
    EXPECT_EQ(g->current_handle, -513);
    fake.refuse = false;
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
    EXPECT_EQ(fake.constants.size(), 11u);  // c1-c10 and c0 at attach
    fake.constants.clear();
    const float red[4] = {1, 0, 0, 1};
    __glHwSetPixelEnvColor(g, 3, red);
    __glHwUploadPixelShaderConstants(g, false);
    EXPECT_EQ(fake.constants, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 1}}));
    EXPECT_EQ(g->constants[4][0], 1.0f);
    __glHwSetPixelFog(g, red, 0.5f);
    EXPECT_FLOAT_EQ(g->constants[10][0], -0.25f * 1.442694f);
    EXPECT_FLOAT_EQ(g->constants[10][2], -0.5f * 1.442694f);
    fake.constants.clear();
    __glHwUploadPixelShaderConstants(g, true);
    EXPECT_EQ(fake.constants, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 11}}));
}

// Every stream of a table of representative keys compiles with status 0.
class GlFfPixelCompile : public GlBackEndTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(GlFfPixelCompile, RepresentativeKeysCompile) {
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
    for (GLenum m : modes)
        for (uint32_t f = 0; f <= kGlFfEnvIntensity; ++f)
            keys.push_back(UnitKey(f % 3, 2, m, static_cast<GlFfEnvFunction>(f)));
    const GLenum combines[] = {globj::kReplace, globj::kModulate, globj::kAdd, globj::kAddSigned, globj::kSubtract,
                               globj::kInterpolate, globj::kDot3Rgb, globj::kDot3Rgba, globj::kModulateAddAti,
                               globj::kModulateSignedAddAti, globj::kModulateSubtractAti};
    for (GLenum c : combines) {
        GlTexEnvRecord e = Env(globj::kCombine);
        e.combine_rgb = c;
        e.combine_alpha = c == globj::kDot3Rgb || c == globj::kDot3Rgba ? globj::kModulate : c;
        e.operand_rgb[1] = GL_ONE_MINUS_SRC_ALPHA;
        e.operand_alpha[2] = GL_ONE_MINUS_SRC_ALPHA;
        e.rgb_scale = 2;
        GlPixelShaderKey k = UnitKey(0, 2, globj::kModulate, kGlFfEnvRgb);
        __glHwSetUnitEnable(e, kGlFfEnvRgba, 3, &k, 1);
        keys.push_back(k);
    }
    GlPixelShaderKey all{};
    for (uint32_t u = 0; u < 8; ++u) all = UnitKey(u, 1 + u % 4, modes[u % 5], kGlFfEnvRgba, all);
    all.unit[0].w1 = 0x4000 | 1;  // unit 0 one coordinate, unit 4 projective
    all.unit[0].w0 |= kGlFfKeyColorSum;
    keys.push_back(all);
    for (uint32_t fog = 1; fog <= 3; ++fog) {
        GlPixelShaderKey k = UnitKey(0, 2, globj::kModulate, kGlFfEnvRgba);
        k.unit[0].w0 |= fog << kGlFfKeyFogShift;
        keys.push_back(k);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        GlPixelShaderKey k = keys[i];
        const uint32_t n = __glHwWritePixelShader(gen.g.get(), &k);
        ASSERT_GT(n, 0u) << i;
        EXPECT_EQ(gen.ops.create_ps(s->device, -1000 - static_cast<int32_t>(i), gen.g->tokens, n * 4), 0u)
            << i << "\n" << FfJoin(FfDisassemble(gen.g->tokens, n));
    }
}

INSTANTIATE_TEST_SUITE_P(Chips, GlFfPixelCompile, ::testing::Values(nivra::kDevMolvarM400, nivra::kDevBrenixHP));

}  // namespace
}  // namespace nivra_test
