// Texture sampling by the GL rules worked out here: the wrap-mode index
// table row by row (with and without border, mirrored repeat at its seams,
// bordered linear indices held to the stored border), nearest and linear
// magnification on a 4 x 4 image against the bilinear weights, the six
// minification filters with the level chosen from rho squared on an 8 x 8
// chain, LOD bias, base and maximum level, minimum LOD, the magnification
// threshold, and the cube-map face choice on the axes and diagonals.
#include <cmath>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_texsample.h"
#include "tests/OpenGLCore/softrast/sr_tex_fixture.h"

namespace nivra_test {
namespace {

struct NearestCase {
    GLenum wrap;
    float u;
    int32_t n;
    int32_t want;
};

TEST(SoftTexWrap, NearestIndexByMode) {
    const NearestCase cases[] = {
        {GL_REPEAT, -0.5f, 8, 7}, {GL_REPEAT, 8.2f, 8, 0}, {GL_REPEAT, 3.9f, 8, 3},
        {GL_CLAMP_TO_EDGE, 0.4f, 8, 0}, {GL_CLAMP_TO_EDGE, 7.6f, 8, 7}, {GL_CLAMP_TO_EDGE, 3.7f, 8, 3},
        {GL_CLAMP_TO_BORDER, -0.6f, 8, -1}, {GL_CLAMP_TO_BORDER, -0.4f, 8, -1}, {GL_CLAMP_TO_BORDER, 8.5f, 8, 8},
        {GL_CLAMP_TO_BORDER, 100.0f, 8, 8},
        // Mirrored: u / n = 1.125 lies in an odd period, f = 0.875; u = -1 mirrors to texel 1;
        // u = 8 (f = 1) stays on the last texel instead of reaching index n.
        {GL_MIRRORED_REPEAT, 9.0f, 8, 7}, {GL_MIRRORED_REPEAT, -1.0f, 8, 1}, {GL_MIRRORED_REPEAT, 8.0f, 8, 7},
        {GL_MIRRORED_REPEAT, 17.5f, 8, 1},
        {GL_CLAMP, 0.0f, 8, 0}, {GL_CLAMP, 8.0f, 8, 7}, {GL_CLAMP, 5.5f, 8, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(__glSoftWrapNearest(c.wrap, c.u, c.n, false), c.want) << std::hex << c.wrap << " u " << c.u;
}

TEST(SoftTexWrap, CoordinatesFarOutsideStayInRange) {
    const GLenum modes[] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT, GL_CLAMP};
    for (GLenum wrap : modes) {
        for (float u : {1e30f, -1e30f, std::nanf(""), INFINITY, -INFINITY}) {
            const int32_t i = __glSoftWrapNearest(wrap, u, 8, true);
            EXPECT_TRUE(i >= -1 && i <= 8) << std::hex << wrap << " u " << u;
            int32_t i0, i1;
            float a;
            __glSoftWrapLinear(wrap, u, 8, true, &i0, &i1, &a);
            EXPECT_TRUE(i0 >= -1 && i0 <= 8 && i1 >= -1 && i1 <= 8) << std::hex << wrap << " u " << u;
            EXPECT_TRUE(a >= 0.0f && a < 1.0f) << std::hex << wrap << " u " << u;
        }
    }
}

struct LinearCase {
    GLenum wrap;
    float u;
    bool border;
    int32_t i0, i1;
    float a;
};

TEST(SoftTexWrap, LinearIndicesAndWeightByMode) {
    const LinearCase cases[] = {
        {GL_REPEAT, 0.2f, false, 7, 0, 0.7f},  // blends texels 7 and 0 with 0.3 and 0.7
        {GL_REPEAT, 4.75f, false, 4, 5, 0.25f},
        {GL_CLAMP_TO_EDGE, 0.1f, false, 0, 1, 0.0f},
        {GL_CLAMP_TO_EDGE, 7.9f, false, 7, 8, 0.0f},
        {GL_CLAMP_TO_BORDER, -3.0f, false, -1, 0, 0.0f},
        {GL_CLAMP_TO_BORDER, 9.0f, false, 8, 8, 0.0f},  // n + 1 held to n
        {GL_CLAMP_TO_BORDER, 9.0f, true, 8, 8, 0.0f},
        {GL_MIRRORED_REPEAT, 0.2f, false, 0, 0, 0.7f},  // the seam stays on texel 0
        {GL_MIRRORED_REPEAT, 7.9f, false, 7, 7, 0.4f},
        {GL_CLAMP, 0.0f, false, -1, 0, 0.5f},  // half border, half texel 0
        {GL_CLAMP, 2.5f, true, 2, 3, 0.0f},
    };
    for (const auto& c : cases) {
        int32_t i0, i1;
        float a;
        __glSoftWrapLinear(c.wrap, c.u, 8, c.border, &i0, &i1, &a);
        EXPECT_EQ(i0, c.i0) << std::hex << c.wrap << " u " << c.u;
        EXPECT_EQ(i1, c.i1) << std::hex << c.wrap << " u " << c.u;
        EXPECT_NEAR(a, c.a, 1e-5) << std::hex << c.wrap << " u " << c.u;
    }
}

// A 4 x 4 RGBA image whose texel (i, j) is (10 i + 40 j, 200 - 10 i, j, 255).
struct Filters : ::testing::Test {
    TexFixture f;
    SoftTexUnit u{};
    static uint8_t Channel(int i, int j, int ch) {
        const int v[4] = {10 * i + 40 * j, 200 - 10 * i, j, 255};
        return uint8_t(v[ch]);
    }
    void MakeImage() {
        std::vector<uint8_t> rgba;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                for (int ch = 0; ch < 4; ++ch) rgba.push_back(Channel(i, j, ch));
        f.MakeRgba(0, 4, 4, rgba);
    }
    // A luminance chain 8 x 8, 4 x 4, 2 x 2, 1 x 1: level k holds 10 (k + 1).
    void MakeChain() {
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t n = 8u >> k;
            f.Make(k, 4, n, n, 1, 0, std::vector<uint8_t>(n * n, uint8_t(10 * (k + 1))), GL_LUMINANCE);
        }
    }
    void Pick(GLenum minf, GLenum magf, uint32_t target = 2, float bias = 0) {
        f.tex.params.min_filter = minf;
        f.tex.params.mag_filter = magf;
        __glSoftPickTextureUnit(&u, &f.tex, target, bias, nullptr);
    }
    std::array<int, 4> Sample(float s, float t, float rhoSq) {
        const float c[3] = {s, t, 0};
        uint8_t out[4] = {1, 2, 3, 4};
        __glSoftTexFilter(&u, c, rhoSq, out);
        return {out[0], out[1], out[2], out[3]};
    }
};

TEST_F(Filters, MagnificationNearestAndBilinear) {
    MakeImage();
    f.tex.params.wrap[0] = f.tex.params.wrap[1] = GL_CLAMP_TO_EDGE;
    Pick(GL_NEAREST, GL_NEAREST);
    EXPECT_EQ(Sample(0.6f, 0.3f, 0), (std::array<int, 4>{10 * 2 + 40 * 1, 180, 1, 255}));
    Pick(GL_LINEAR, GL_LINEAR);
    // (s, t) = (0.4, 0.7) on 4 x 4: u' = 1.1, v' = 2.3: texels (1, 2), (2, 2), (1, 3), (2, 3).
    const float a = 0.1f, b = 0.3f;
    const auto got = Sample(0.4f, 0.7f, 0);
    for (int ch = 0; ch < 4; ++ch) {
        const float want = (1 - a) * (1 - b) * Channel(1, 2, ch) + a * (1 - b) * Channel(2, 2, ch) +
                           (1 - a) * b * Channel(1, 3, ch) + a * b * Channel(2, 3, ch);
        EXPECT_NEAR(got[ch], std::trunc(want), 1.0) << ch;
    }
    EXPECT_EQ(got[0], int(0.9f * 0.7f * 90 + 0.1f * 0.7f * 100 + 0.9f * 0.3f * 130 + 0.1f * 0.3f * 140));
}

TEST_F(Filters, MinificationLevelFromRhoSquared) {
    MakeChain();
    struct Case {
        GLenum minf;
        float rhoSq;
        int want;  // luminance
    } cases[] = {
        // lambda = 0.5 (k + (rho^2 - 2^k) / 2^k): rho^2 4 -> 1, 8 -> 1.5, 16 -> 2, 2 -> 0.5.
        {GL_NEAREST, 16, 10}, {GL_LINEAR, 16, 10},
        {GL_NEAREST_MIPMAP_NEAREST, 2, 10},  // lambda 0.5: level 0
        {GL_NEAREST_MIPMAP_NEAREST, 4, 20},  // 1 -> ceil(1.5) - 1 = 1
        {GL_NEAREST_MIPMAP_NEAREST, 16, 30},
        {GL_LINEAR_MIPMAP_NEAREST, 8, 20},   // 1.5 -> ceil(2) - 1 = 1
        {GL_LINEAR_MIPMAP_NEAREST, 1e9f, 40},
        {GL_NEAREST_MIPMAP_LINEAR, 8, 25},   // levels 1 and 2 half and half
        {GL_LINEAR_MIPMAP_LINEAR, 6, 22},    // lambda 0.5 (2 + 0.5) = 1.25: 20 x 0.75 + 30 x 0.25 = 22.5
        {GL_LINEAR_MIPMAP_LINEAR, 1e9f, 40}, // beyond the last level: one sample of it
    };
    for (const auto& c : cases) {
        Pick(c.minf, GL_NEAREST);
        const auto got = Sample(0.3f, 0.6f, c.rhoSq);
        EXPECT_EQ(got[0], c.want) << std::hex << c.minf << " rho^2 " << c.rhoSq;
        EXPECT_EQ(got[3], 4) << "luminance leaves alpha";
    }
}

TEST_F(Filters, BiasLevelsAndLodLimits) {
    MakeChain();
    Pick(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 2, 1.0f);
    EXPECT_EQ(Sample(0.5f, 0.5f, 4)[0], 30);  // lambda 1 + bias 1
    Pick(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 2, -4.0f);
    EXPECT_EQ(Sample(0.5f, 0.5f, 16)[0], 10);  // below the base level: the base level
    f.tex.params.base_level = 1;
    f.tex.params.max_level = 2;
    Pick(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST);
    EXPECT_FLOAT_EQ(u.lod.maxLevelF, 2.0f);
    EXPECT_EQ(Sample(0.5f, 0.5f, 2)[0], 20);   // lambda 0.5: the base level
    EXPECT_EQ(Sample(0.5f, 0.5f, 3)[0], 30);   // lambda 0.75 from base 1: ceil(2.25) - 1 = 2
    EXPECT_EQ(Sample(0.5f, 0.5f, 1e9f)[0], 30);  // never beyond the maximum level
    f.tex.params.base_level = 0;
    f.tex.params.max_level = 1000;
    f.tex.params.min_lod = 2.0f;  // rho^2 at least 16
    Pick(GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR);
    EXPECT_FLOAT_EQ(u.lod.minRhoSq, 16.0f);
    EXPECT_EQ(Sample(0.5f, 0.5f, 1.5f)[0], 30);
    f.tex.params.min_lod = -1000;
    f.tex.params.max_lod = 1.0f;
    Pick(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST);
    EXPECT_FLOAT_EQ(u.lod.maxLevelF, 1.0f);
    EXPECT_EQ(Sample(0.5f, 0.5f, 1e9f)[0], 20);
}

TEST_F(Filters, MagnificationThreshold) {
    MakeImage();
    f.tex.params.wrap[0] = f.tex.params.wrap[1] = GL_CLAMP_TO_EDGE;
    // At (0.4, 0.7) linear gives red 103 and nearest texel (1, 2) gives 90;
    // one level only, so that the minification filter stays on it.
    f.tex.params.max_level = 0;
    Pick(GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR);
    EXPECT_FLOAT_EQ(u.lod.magThreshold, 2.0f);
    EXPECT_EQ(Sample(0.4f, 0.7f, 1.5f)[0], 103);
    EXPECT_EQ(Sample(0.4f, 0.7f, 2.5f)[0], 90);
    Pick(GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR);
    EXPECT_FLOAT_EQ(u.lod.magThreshold, 1.0f);
    Pick(GL_NEAREST, GL_LINEAR);
    EXPECT_EQ(u.texSampleFn, &__glSoftTexSampleMagMin);
    EXPECT_EQ(Sample(0.4f, 0.7f, 1.0f)[0], 103);
    EXPECT_EQ(Sample(0.4f, 0.7f, 1.1f)[0], 90);
    Pick(GL_LINEAR, GL_LINEAR);
    EXPECT_EQ(u.texSampleFn, &__glSoftTexSampleOneFilter);
    EXPECT_EQ(u.polyRhoSqFn, &__glSoftTexRhoSqZero);
}

TEST_F(Filters, EveryTargetGetsSamplers) {
    MakeImage();
    for (uint32_t target : {1u, 2u, 3u, 4u, 5u}) {
        u = {};
        Pick(GL_NEAREST, GL_NEAREST, target);
        EXPECT_NE(u.sampleNearest, nullptr) << target;
        EXPECT_NE(u.sampleLinear, nullptr) << target;
    }
    // A depth level samples as the default texel.
    f.Make(0, 21, 2, 2, 1, 0, std::vector<uint8_t>(16, 0x55), GL_DEPTH_COMPONENT);
    Pick(GL_NEAREST, GL_NEAREST);
    EXPECT_EQ(Sample(0.5f, 0.5f, 0), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST(SoftTexCube, FaceOnAxesAndDiagonals) {
    const struct {
        float d[3];
        uint32_t face;
        float s, t;
    } cases[] = {
        {{1, 0, 0}, 0, 0.5f, 0.5f}, {{-1, 0, 0}, 1, 0.5f, 0.5f}, {{0, 1, 0}, 2, 0.5f, 0.5f},
        {{0, -1, 0}, 3, 0.5f, 0.5f}, {{0, 0, 1}, 4, 0.5f, 0.5f}, {{0, 0, -1}, 5, 0.5f, 0.5f},
        {{2, 1, -1}, 0, 0.75f, 0.25f},  // +X: sc = -rz, tc = -ry
        {{-2, 1, -1}, 1, 0.25f, 0.25f},  // -X: sc = rz
        {{1, 2, 1}, 2, 0.75f, 0.75f},   // +Y: sc = rx, tc = rz
        {{1, -2, 1}, 3, 0.75f, 0.25f},  // -Y: tc = -rz
        {{1, 1, -2}, 5, 0.25f, 0.25f},  // -Z: sc = -rx, tc = -ry
        // Diagonals: ties go to X before Y before Z.
        {{1, 1, 0}, 0, 0.5f, 0.0f}, {{0, -1, -1}, 3, 0.5f, 1.0f}, {{-1, 1, 1}, 1, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        float s, t;
        EXPECT_EQ(__glSoftCubeFace(c.d, &s, &t), c.face) << c.d[0] << "," << c.d[1] << "," << c.d[2];
        EXPECT_FLOAT_EQ(s, c.s) << c.d[0] << "," << c.d[1] << "," << c.d[2];
        EXPECT_FLOAT_EQ(t, c.t) << c.d[0] << "," << c.d[1] << "," << c.d[2];
    }
}

}  // namespace
}  // namespace nivra_test
