// Texture units of the fixed-function path: the sampler values by table,
// the environment key of the classic modes against every base format and
// of GL_COMBINE, and the combine results those keys stand for worked out by
// hand from GL's texture environment equations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "OpenGLCore/backend/gl_ff_texenv.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "tests/OpenGLCore/backend/gl_ff_test_env.h"

namespace {

using namespace glff;

// GL's initial texture parameters, so a test sets just the fields it is about. Value
// initialisation leaves the fields not named here, such as the border colour and the LOD bias, at
// zero.
GlTexParams DefaultParams() {
    GlTexParams p{};
    p.wrap[0] = p.wrap[1] = p.wrap[2] = globj::kRepeat;
    p.min_filter = globj::kNearestMipmapLinear;
    p.mag_filter = globj::kLinear;
    p.min_lod = -1000, p.max_lod = 1000;
    p.base_level = 0, p.max_level = 1000;
    p.max_anisotropy = 1;
    return p;
}

GlTexEnvRecord Env(GLenum mode) { return nivra_test::FfEnv(mode); }

// ---- samplers ----

struct AnisoCase {
    const char* name;
    GLenum min_filter;
    float aniso;
    const GlFfSamplerOptions* options;
    uint32_t min, mag, level;
};
// The option value is a set of bits: 4 has bit 2 as its lowest, and 1 << 2 gives level 4. In
// kNotForced no bit is set, so the texture's own anisotropy decides the level.
const GlFfSamplerOptions kForced4{4};  // lowest set bit 2: level 4
const GlFfSamplerOptions kNotForced{0};

// The filter codes and the level are separate results. Code 3 appears where a mipmapped filter
// meets a level above 1, or where the option forces one. With options present but not forcing, the
// filters stay at 2 although level 8 is still written. A minification filter without mipmaps gives
// level 0, while a mipmapped one at 1.0 gives level 1.
TEST(GlFfSampler, AnisotropyRules) {
    const AnisoCase cases[] = {
        {"trilinear 4.0", globj::kLinearMipmapLinear, 4.0f, nullptr, 3, 3, 4},
        {"trilinear 1.0", globj::kLinearMipmapLinear, 1.0f, nullptr, 2, 2, 1},
        {"linear only loses it", globj::kLinear, 4.0f, nullptr, 2, 2, 0},
        {"forced option", globj::kLinearMipmapLinear, 2.0f, &kForced4, 3, 3, 4},
        {"option without forcing", globj::kLinearMipmapNearest, 8.0f, &kNotForced, 2, 2, 8},
    };
    for (const AnisoCase& c : cases) {
        GlTexParams p = DefaultParams();
        p.min_filter = c.min_filter;
        p.max_anisotropy = c.aniso;
        GlFfSampler s{};
        const uint64_t wrote = __glHwTranslateSampler(p, 0, 0, kGlFfParamMinFilter | kGlFfParamMagFilter |
                                                                   kGlFfParamAnisotropy, 12, c.options, &s);
        EXPECT_EQ(s.min, c.min) << c.name;
        EXPECT_EQ(s.mag, c.mag) << c.name;
        EXPECT_EQ(s.anisotropy, c.level) << c.name;
        // The anisotropy value must be reported as written even when it is 0. A caller that sends
        // only the reported values would otherwise leave an older level in force.
        EXPECT_TRUE(wrote & GlFfSamplerBit(kGlFfSampAniso)) << c.name;
    }
}

TEST(GlFfSampler, FiltersWrapsLevelsBorderAndBias) {
    GlTexParams p = DefaultParams();
    p.wrap[0] = globj::kClampToEdge, p.wrap[1] = globj::kMirroredRepeat, p.wrap[2] = globj::kClamp;
    p.min_filter = globj::kLinearMipmapNearest;
    p.mag_filter = globj::kNearest;
    // The border channels are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and becomes
    // 0x7F, 0.25 gives 63.75 and becomes 0x3F.
    p.border[0] = 1.0f, p.border[1] = 0.5f, p.border[2] = 0.0f, p.border[3] = 0.25f;
    p.min_lod = 1.7f, p.base_level = 1;  // max(2.2, 1) -> 2
    p.max_lod = 20.0f, p.max_level = 30;  // min(20.5, 30) limited to 12 - 1
    p.lod_bias = 0.25f;
    GlFfSampler s{};
    // The unit's bias of 0.5 is added to the texture's LOD limits as well as to its own bias of
    // 0.25, hence the 2.2 and 20.5 above and the 0.75 below. The mask leaves out bit 0x40, and the
    // anisotropy bit must then be missing from the result.
    const uint64_t wrote = __glHwTranslateSampler(p, 0.5f, kGlFfUnitLodBias, 0xFFFF & ~0x40u, 12, nullptr, &s);
    EXPECT_EQ(s.address[0], 3u);
    EXPECT_EQ(s.address[1], 2u);
    EXPECT_EQ(s.address[2], 6u);
    EXPECT_EQ(s.min, 2u);
    EXPECT_EQ(s.mip, 1u);
    EXPECT_EQ(s.mag, 1u);
    EXPECT_EQ(s.border, 0x3F007FFFu);  // A 63, B 0, G 127, R 255
    EXPECT_EQ(s.min_level, 2u);
    EXPECT_EQ(s.max_level, 11u);
    EXPECT_FLOAT_EQ(s.lod_bias, 0.75f);
    for (uint32_t id : {100u, 101u, 102u, 103u, 104u, 106u, 107u, 112u})
        EXPECT_TRUE(wrote & GlFfSamplerBit(id)) << id;
    EXPECT_FALSE(wrote & GlFfSamplerBit(kGlFfSampAniso));

    // Only the bits given are translated; an unknown filter leaves both codes.
    GlFfSampler t = s;
    p.min_filter = 0x1234;
    // The minification bit is still reported for the unknown filter, and it is the only one. The
    // codes 2 and 1 checked next are those carried over in the copy of s.
    EXPECT_EQ(__glHwTranslateSampler(p, 0, 0, kGlFfParamMinFilter, 12, nullptr, &t), GlFfSamplerBit(kGlFfSampMin));
    EXPECT_EQ(t.min, 2u);
    EXPECT_EQ(t.mip, 1u);
}

// ---- the environment key ----

struct ClassicCase {
    // A row is the function and the mode, then the expected colour operation with its arguments 0
    // to 2, then the same four values for alpha. An argument the operation does not read is
    // expected to be 0.
    GlFfEnvFunction f;
    GLenum mode;
    uint32_t cop, c0, c1, c2, aop, a0, a1, a2;
};

// Thirty rows, six base formats by five modes. The encoding itself is compared, not just its
// meaning: modulate of an alpha texture expects P before T where the other formats have T before
// P, although the product is the same. Decal is undefined in GL for alpha, luminance,
// luminance-alpha and intensity textures; here it passes the previous colour and alpha.
TEST(GlFfTexEnv, ClassicModesAgainstEveryFormat) {
    constexpr uint32_t T = kSrcTexture, P = kSrcPrevious, K = kSrcConstant;
    const GLenum R = globj::kReplace, M = globj::kModulate, D = globj::kDecal, B = globj::kBlend, A = globj::kAdd;
    // Operation 2 takes argument 1, 4 multiplies arguments 1 and 2, and 7 adds them. Operation 13
    // mixes them by the texture's alpha. Operation 26 mixes them by argument 0, so 26, T, K, P
    // reads T * K + (1 - T) * P, which is GL's blend.
    const ClassicCase cases[] = {
        {kGlFfEnvRgb, R, 2, 0, T, 0, 2, 0, P, 0},       {kGlFfEnvRgb, M, 4, 0, T, P, 2, 0, P, 0},
        {kGlFfEnvRgb, D, 2, 0, T, 0, 2, 0, P, 0},       {kGlFfEnvRgb, B, 26, T, K, P, 2, 0, P, 0},
        {kGlFfEnvRgb, A, 7, 0, T, P, 2, 0, P, 0},       {kGlFfEnvRgba, R, 2, 0, T, 0, 2, 0, T, 0},
        {kGlFfEnvRgba, M, 4, 0, T, P, 4, 0, T, P},      {kGlFfEnvRgba, D, 13, 0, T, P, 2, 0, P, 0},
        {kGlFfEnvRgba, B, 26, T, K, P, 4, 0, T, P},     {kGlFfEnvRgba, A, 7, 0, T, P, 4, 0, T, P},
        {kGlFfEnvAlpha, R, 2, 0, P, 0, 2, 0, T, 0},     {kGlFfEnvAlpha, M, 2, 0, P, 0, 4, 0, P, T},
        {kGlFfEnvAlpha, D, 2, 0, P, 0, 2, 0, P, 0},     {kGlFfEnvAlpha, B, 2, 0, P, 0, 4, 0, P, T},
        {kGlFfEnvAlpha, A, 2, 0, P, 0, 4, 0, P, T},     {kGlFfEnvLuminance, R, 2, 0, T, 0, 2, 0, P, 0},
        {kGlFfEnvLuminance, M, 4, 0, T, P, 2, 0, P, 0}, {kGlFfEnvLuminance, D, 2, 0, P, 0, 2, 0, P, 0},
        {kGlFfEnvLuminance, B, 26, T, K, P, 2, 0, P, 0}, {kGlFfEnvLuminance, A, 7, 0, T, P, 2, 0, P, 0},
        {kGlFfEnvLuminanceAlpha, R, 2, 0, T, 0, 2, 0, T, 0}, {kGlFfEnvLuminanceAlpha, M, 4, 0, T, P, 4, 0, T, P},
        {kGlFfEnvLuminanceAlpha, D, 2, 0, P, 0, 2, 0, P, 0}, {kGlFfEnvLuminanceAlpha, B, 26, T, K, P, 4, 0, T, P},
        {kGlFfEnvLuminanceAlpha, A, 7, 0, T, P, 4, 0, T, P}, {kGlFfEnvIntensity, R, 2, 0, T, 0, 2, 0, T, 0},
        {kGlFfEnvIntensity, M, 4, 0, T, P, 4, 0, T, P}, {kGlFfEnvIntensity, D, 2, 0, P, 0, 2, 0, P, 0},
        {kGlFfEnvIntensity, B, 26, T, K, P, 26, T, K, P}, {kGlFfEnvIntensity, A, 7, 0, T, P, 7, 0, T, P},
    };
    for (const ClassicCase& c : cases) {
        GlPixelShaderKey key{};
        // The key starts at zero, so each row has to change it and return true. Unit 2 is used to
        // show that the words land in the unit asked for.
        ASSERT_TRUE(__glHwTranslateTextureEnv(Env(c.mode), c.f, kGlFfUnitEnvMode, &key, 2));
        const Combiner col = ColorOf(key.unit[2].color), alp = AlphaOf(key.unit[2].color, key.unit[2].alpha);
        const std::string what = std::to_string(c.f) + "/" + std::to_string(c.mode);
        EXPECT_EQ(col.op, c.cop) << what;
        EXPECT_EQ(col.arg[0], c.c0) << what;
        EXPECT_EQ(col.arg[1], c.c1) << what;
        EXPECT_EQ(col.arg[2], c.c2) << what;
        EXPECT_EQ(alp.op, c.aop) << what;
        EXPECT_EQ(alp.arg[0], c.a0) << what;
        EXPECT_EQ(alp.arg[1], c.a1) << what;
        EXPECT_EQ(alp.arg[2], c.a2) << what;
        EXPECT_EQ(col.scale, 1u) << what;
        EXPECT_EQ(alp.scale, 1u) << what;
    }
}

TEST(GlFfTexEnv, FunctionByBaseFormat) {
    EXPECT_EQ(__glHwEnvFunctionOf(GL_RGB, 0, kGlFfEnvRgba), kGlFfEnvRgb);
    EXPECT_EQ(__glHwEnvFunctionOf(0x8040 /* GL_LUMINANCE8 */, 0, kGlFfEnvRgba), kGlFfEnvLuminance);
    // A depth texture takes its function from the second argument, its depth mode. If that names
    // no known format, as in the last line, the third argument comes back unchanged.
    EXPECT_EQ(__glHwEnvFunctionOf(GL_DEPTH_COMPONENT, GL_LUMINANCE, kGlFfEnvRgba), kGlFfEnvLuminance);
    EXPECT_EQ(__glHwEnvFunctionOf(GL_DEPTH_COMPONENT, GL_INTENSITY, kGlFfEnvRgba), kGlFfEnvIntensity);
    EXPECT_EQ(__glHwEnvFunctionOf(GL_DEPTH_COMPONENT, 0x1234, kGlFfEnvAlpha), kGlFfEnvAlpha);
}

// GL's interpolate weights Arg0 and Arg1 by Arg2, while the combiner has its weight in argument 0.
// SOURCE2 therefore lands in argument 0, SOURCE0 in argument 1 and SOURCE1 in argument 2.
TEST(GlFfTexEnv, CombineWithScalesAndSingleParameters) {
    GlTexEnvRecord e = Env(globj::kCombine);
    e.combine_rgb = globj::kInterpolate;
    e.combine_alpha = globj::kDot3Rgb;  // not in the alpha table: 0
    e.operand_rgb[0] = GL_ONE_MINUS_SRC_ALPHA;
    e.operand_alpha[1] = GL_ONE_MINUS_SRC_ALPHA;
    e.source_rgb[1] = globj::kTexture0 + 5;
    e.rgb_scale = 4.0f, e.alpha_scale = 2.0f;
    GlPixelShaderKey key{};
    ASSERT_TRUE(__glHwTranslateTextureEnv(e, kGlFfEnvRgba, kGlFfUnitEnvMode, &key, 0));
    Combiner c = ColorOf(key.unit[0].color);
    EXPECT_EQ(c.op, kOpInterpolate);
    // GL_ONE_MINUS_SRC_ALPHA on a colour argument needs both flags: take alpha, then complement
    // it.
    EXPECT_EQ(c.arg[1], kSrcTexture | kArgAlpha | kArgComplement);  // SOURCE0
    EXPECT_EQ(c.arg[2], kSrcUnit0 + 5);                            // SOURCE1
    EXPECT_EQ(c.arg[0], kSrcConstant | kArgAlpha);                 // SOURCE2
    EXPECT_EQ(c.scale, 4u);
    Combiner a = AlphaOf(key.unit[0].color, key.unit[0].alpha);
    EXPECT_EQ(a.op, 0u);
    // The alpha combiner reads alpha anyway, so the same operand sets just the complement flag
    // here.
    EXPECT_EQ(a.arg[2], kSrcPrevious | kArgComplement);
    EXPECT_EQ(a.scale, 2u);

    // One changed parameter alone: the colour operation.
    e.combine_rgb = globj::kSubtract;
    const GlPixelShaderKey before = key;
    ASSERT_TRUE(__glHwTranslateTextureEnv(e, kGlFfEnvRgba, 0x10000, &key, 0));
    EXPECT_EQ(ColorOf(key.unit[0].color).op, kOpSubtract);
    // The operation occupies bits 6 to 10 of the colour word, and all other bits must survive.
    // Subtract needs no arguments moved, as SOURCE0 and SOURCE1 already sit in arguments 1 and 2.
    EXPECT_EQ(key.unit[0].color & ~(0x1Fu << 6), before.unit[0].color & ~(0x1Fu << 6));
    EXPECT_EQ(key.unit[0].alpha, before.unit[0].alpha);
    // An unchanged parameter reports no change.
    EXPECT_FALSE(__glHwTranslateTextureEnv(e, kGlFfEnvRgba, 0x10000, &key, 0));
}

TEST(GlFfTexEnv, ModeOutsideTheTableLeavesWordsAndUnitEnable) {
    GlPixelShaderKey key{};
    ASSERT_TRUE(__glHwSetUnitEnable(Env(globj::kModulate), kGlFfEnvRgb, 2, &key, 3));
    EXPECT_EQ(GlFfUnitTarget(key, 3), 2u);
    const GlPixelShaderKey before = key;
    // False means that the key did not change. The comparison covers the whole key, so a rejected
    // mode may not disturb the target set above or any other unit.
    EXPECT_FALSE(__glHwTranslateTextureEnv(Env(0x1234), kGlFfEnvRgb, kGlFfUnitEnvMode, &key, 3));
    EXPECT_EQ(std::memcmp(&key, &before, sizeof key), 0);
    // Disabling clears both words of the unit.
    ASSERT_TRUE(__glHwSetUnitEnable(Env(globj::kModulate), kGlFfEnvRgb, 0, &key, 3));
    EXPECT_EQ(key.unit[3].color, 0u);
    EXPECT_EQ(key.unit[3].alpha, 0u);
    // Word w0 of unit 0 carries flags for the whole key, among them colour sum. It has to be empty
    // here so that the next check can expect the flag alone.
    EXPECT_EQ(key.unit[0].w0, 0u);
    EXPECT_TRUE(__glHwSetColorSumKey(true, &key));
    EXPECT_EQ(key.unit[0].w0, kGlFfKeyColorSum);
    EXPECT_FALSE(__glHwSetColorSumKey(true, &key));
}

// ---- what the keys stand for ----

// The combiner of a key applied to one set of inputs the way the pixel
// stage code reads it, in double.
struct Rgba {
    double v[4];
};
// The low four bits select the source, and whatever is neither texture nor constant is read as the
// previous colour, so this model suits keys with those three sources only. Alpha is selected
// before the complement is taken. In the alpha pass channel 3 is read whatever c says.
double Arg(uint32_t arg, const Rgba& tex, const Rgba& prev, const Rgba& k, int c, bool alpha_pass) {
    const Rgba& src = (arg & 0xF) == kSrcTexture ? tex : (arg & 0xF) == kSrcConstant ? k : prev;
    double x = (arg & kArgAlpha) || alpha_pass ? src.v[3] : src.v[c];
    return (arg & kArgComplement) ? 1 - x : x;
}
// All three arguments are fetched first, and the operation then uses those it needs. Operation 13
// takes its weight straight from the texture's alpha, not from an argument. An operation not
// listed fails the test, so a new one has to be added here before a case can use it.
double Apply(const Combiner& cb, const Rgba& tex, const Rgba& prev, const Rgba& k, int c, bool alpha_pass) {
    const double a0 = Arg(cb.arg[0], tex, prev, k, c, alpha_pass), a1 = Arg(cb.arg[1], tex, prev, k, c, alpha_pass),
                 a2 = Arg(cb.arg[2], tex, prev, k, c, alpha_pass);
    double r = 0;
    switch (cb.op) {
    case 2: r = a1; break;
    case 4: r = a1 * a2; break;
    case 7: r = a1 + a2; break;
    case 8: r = a1 + a2 - 0.5; break;
    case 10: r = a1 - a2; break;
    case 13: r = a1 * tex.v[3] + a2 * (1 - tex.v[3]); break;
    case 26: r = a0 * a1 + (1 - a0) * a2; break;
    default: ADD_FAILURE() << "op " << cb.op;
    }
    // The scale comes before the clamp to 0..1, so a scaled sum can saturate: 0.8 times 2 is 1.6
    // and ends as 1.
    r *= cb.scale;
    return r < 0 ? 0 : r > 1 ? 1 : r;
}

// The inputs differ from channel to channel, so a swapped source or channel shows up. Add gives
// red 0.8 + 0.5 = 1.3, clamped to 1, and green 0.65, but its alpha is the product 0.6 * 0.5 = 0.3.
TEST(GlFfTexEnv, KeysComputeGlEnvironmentResults) {
    const Rgba tex{{0.8, 0.4, 0.2, 0.6}}, prev{{0.5, 0.25, 1.0, 0.5}}, k{{0.1, 0.9, 0.3, 0.7}};
    struct Case {
        GLenum mode;
        GlFfEnvFunction f;
        Rgba expect;  // GL 1.4's table, worked out by hand
    } cases[] = {
        {globj::kReplace, kGlFfEnvRgba, {{0.8, 0.4, 0.2, 0.6}}},
        {globj::kModulate, kGlFfEnvRgba, {{0.4, 0.1, 0.2, 0.3}}},
        // Decal: Cp (1 - As) + Cs As; alpha Ap.
        {globj::kDecal, kGlFfEnvRgba, {{0.5 * 0.4 + 0.8 * 0.6, 0.25 * 0.4 + 0.4 * 0.6, 1.0 * 0.4 + 0.2 * 0.6, 0.5}}},
        // Blend: Cp (1 - Cs) + Cc Cs; alpha Ap As.
        {globj::kBlend, kGlFfEnvRgba, {{0.5 * 0.2 + 0.1 * 0.8, 0.25 * 0.6 + 0.9 * 0.4, 1.0 * 0.8 + 0.3 * 0.2, 0.3}}},
        {globj::kAdd, kGlFfEnvRgba, {{1.0, 0.65, 1.0, 0.3}}},
        // Luminance texture (all three channels 0.8 here) under decal passes the previous colour.
        {globj::kDecal, kGlFfEnvLuminance, {{0.5, 0.25, 1.0, 0.5}}},
        // Intensity blend: alpha too is Ap (1 - It) + Ac It.
        {globj::kBlend, kGlFfEnvIntensity, {{0.5 * 0.2 + 0.1 * 0.8, 0.25 * 0.6 + 0.9 * 0.4, 1.0 * 0.8 + 0.3 * 0.2,
                                             0.5 * 0.4 + 0.7 * 0.6}}},
    };
    for (const Case& c : cases) {
        GlPixelShaderKey key{};
        ASSERT_TRUE(__glHwTranslateTextureEnv(Env(c.mode), c.f, kGlFfUnitEnvMode, &key, 0));
        const Combiner col = ColorOf(key.unit[0].color), alp = AlphaOf(key.unit[0].color, key.unit[0].alpha);
        Rgba t = tex;
        // A luminance texture samples with alpha 1 and an intensity texture with the same value in
        // all four channels, so the common texel is replaced for these formats.
        if (c.f == kGlFfEnvLuminance) t = Rgba{{0.8, 0.8, 0.8, 1.0}};
        if (c.f == kGlFfEnvIntensity) t = Rgba{{0.8, 0.8, 0.8, 0.8}};
        Rgba e = c.expect;
        // The intensity row's literals were worked out for the common texel, so they are replaced
        // by values for 0.8 in every channel: red 0.5 * 0.2 + 0.1 * 0.8 = 0.18, alpha 0.5 * 0.2 +
        // 0.7 * 0.8 = 0.66. Editing that row's numbers has no effect on the check.
        if (c.f == kGlFfEnvIntensity)
            for (int i = 0; i < 3; ++i) e.v[i] = prev.v[i] * 0.2 + k.v[i] * 0.8;
        if (c.f == kGlFfEnvIntensity) e.v[3] = prev.v[3] * 0.2 + k.v[3] * 0.8;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(Apply(col, t, prev, k, i, false), e.v[i], 1e-12) << c.mode << " " << i;
        EXPECT_NEAR(Apply(alp, t, prev, k, 3, true), e.v[3], 1e-12) << c.mode;
    }
    // GL_COMBINE: GL_ADD_SIGNED with scale 2 on (Cs, Cp): 2 (Cs + Cp - 0.5), clamped.
    GlTexEnvRecord e = Env(globj::kCombine);
    e.combine_rgb = globj::kAddSigned;
    e.rgb_scale = 2;
    GlPixelShaderKey key{};
    ASSERT_TRUE(__glHwTranslateTextureEnv(e, kGlFfEnvRgba, kGlFfUnitEnvMode, &key, 0));
    const Combiner col = ColorOf(key.unit[0].color);
    // Green stays in range at 2 * 0.15 = 0.3, while red reaches 2 * (0.8 + 0.5 - 0.5) = 1.6 and
    // shows the clamp.
    EXPECT_NEAR(Apply(col, tex, prev, k, 1, false), 2 * (0.4 + 0.25 - 0.5), 1e-12);
    EXPECT_NEAR(Apply(col, tex, prev, k, 0, false), 1.0, 1e-12);
}

}  // namespace
