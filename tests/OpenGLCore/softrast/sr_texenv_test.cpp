// The texture environment on 5-6-5 and 8-8-8-8 draw buffers, against the
// GL 1.4 tables worked out here in normalised units (then scaled by the
// buffer's channel maxima): every mode by every base format, GL_COMBINE
// with every function, source and operand in every argument position on
// units 0 and 1 (GL_PREVIOUS), scales 1, 2 and 4, results limited to
// [0, maximum]; and rho squared of polygons and lines.
#include <cmath>

#include "OpenGLCore/objects/gl_teximage.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "tests/OpenGLCore/objects/gl_call.h"
#include "OpenGLCore/softrast/sr_texenv.h"
#include "OpenGLCore/softrast/sr_texsample.h"
#include "tests/OpenGLCore/softrast/sr_store_fixture.h"
#include "tests/OpenGLCore/softrast/sr_tex_fixture.h"

namespace nivra_test {
namespace {

// Works out each wanted colour in double on a 0 to 1 scale, passes the environment function the
// same inputs scaled by the draw buffer's channel maxima, and compares the two with a tolerance
// relative to those maxima. SetUp reads the maxima into S, so the same case serves either colour
// layout. The mode and combine cases share TexColor for what a texel means under a base format;
// the combine case also fills the cached texels of two units, since a source may name the other
// one. The remaining cases check rho squared and how validation picks a unit's sample function.
const GLenum kBases[] = {GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY, GL_RGB, GL_RGBA};

// A texel's colour and alpha as the GL tables see them, by base format.
void TexColor(GLenum base, const uint8_t* t, double* c, double* a) {
    const double r = t[0] / 255.0, g = t[1] / 255.0, b = t[2] / 255.0, al = t[3] / 255.0;
    switch (base) {
        case GL_ALPHA: c[0] = c[1] = c[2] = 0, *a = al; break;
        // Luminance and intensity come from the red byte. The texel {200, 100, 50, 150} is 0.784
        // in all three colours here with alpha 1, while GL_ALPHA makes it black with alpha 0.588.
        case GL_LUMINANCE: c[0] = c[1] = c[2] = r, *a = 1; break;
        case GL_LUMINANCE_ALPHA: c[0] = c[1] = c[2] = r, *a = al; break;
        case GL_INTENSITY: c[0] = c[1] = c[2] = r, *a = r; break;
        case GL_RGB: c[0] = r, c[1] = g, c[2] = b, *a = 1; break;
        default: c[0] = r, c[1] = g, c[2] = b, *a = al; break;
    }
}

class SoftTexEnv : public SoftStoreFormatTest {
protected:
    // A member and not a local, because the texture units keep a pointer to tf.tex for the rest of
    // the case.
    TexFixture tf;
    // Channel maxima of the draw buffer in R, G, B, A order; zero until SetUp has run.
    double S[4] = {};
    void SetUp() override {
        SoftStoreFormatTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(s()->drawColorBuffer, nullptr);
        const SoftColorBuffer* c = s()->drawColorBuffer;
        S[0] = c->redMax, S[1] = c->greenMax, S[2] = c->blueMax, S[3] = c->alphaMax;
    }
    // A reference into the context's own record. The cases write it directly and call the
    // environment function next, with no GL entry or validation in between.
    GlTexEnvRecord& Env(uint32_t unit) { return ctx()->tex->unit[unit].env; }
    // Unit n textures with `base`, its texel for this fragment already sampled.
    void UnitTexel(uint32_t n, GLenum base, const uint8_t* texel) {
        SoftTexUnit& u = s()->texUnits[n];
        u.tex = &tf.tex;
        u.baseFormat = base;
        // The combine case gives tf.tex no level to sample, so a source that names this unit must
        // find its texel in the cache.
        u.texFragment.texelCached = 1;
        std::memcpy(u.texFragment.cachedTexel, texel, 4);
    }
    // The tolerance scales with the channel: where the maximum is 255 a result may be off by 0.51.
    // This judges narrow and wide channels alike.
    void ExpectColor(const float* got, const double* wantNorm, const std::string& what) {
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], wantNorm[i] * S[i], 2e-3 * S[i]) << what << " channel " << i;
    }
};

TEST_P(SoftTexEnv, ModesByBaseFormat) {
    const uint8_t texel[4] = {200, 100, 50, 150};
    const double cf[4] = {0.6, 0.3, 0.9, 0.8}, cc[4] = {0.25, 0.5, 0.75, 0.4};
    const GLenum modes[] = {GL_MODULATE, GL_REPLACE, GL_DECAL, GL_BLEND, GL_ADD};
    for (int k = 0; k < 4; ++k) Env(0).color[k] = float(cc[k]);
    for (GLenum mode : modes) {
        for (GLenum base : kBases) {
            double ct[3], at;
            TexColor(base, texel, ct, &at);
            // Starts as the incoming fragment, so a channel that the tables leave alone is
            // expected to pass through unchanged.
            double want[4] = {cf[0], cf[1], cf[2], cf[3]};
            // GL_ALPHA has no colour to apply, and GL_LUMINANCE and GL_RGB have no alpha.
            // GL_REPLACE with GL_RGB therefore keeps the fragment's alpha 0.8 and does not take
            // the 1 that TexColor reports.
            const bool rgbDefined = base != GL_ALPHA, alphaDefined = base == GL_ALPHA || base == GL_LUMINANCE_ALPHA ||
                                                                       base == GL_INTENSITY || base == GL_RGBA;
            for (int i = 0; i < 3; ++i) {
                if (!rgbDefined) continue;
                switch (mode) {
                    case GL_MODULATE: want[i] = cf[i] * ct[i]; break;
                    case GL_REPLACE: want[i] = ct[i]; break;
                    // Only GL_RGB and GL_RGBA change the colour; with the other bases the fragment
                    // is expected back. For GL_RGBA the texel's alpha is the weight: red is 0.6 *
                    // 0.412 + 0.784 * 0.588 = 0.708.
                    case GL_DECAL:
                        if (base == GL_RGB) want[i] = ct[i];
                        if (base == GL_RGBA) want[i] = cf[i] * (1 - at) + ct[i] * at;
                        break;
                    // The texel is the weight between the fragment and the constant colour,
                    // channel by channel: red with GL_RGB is 0.6 * 0.216 + 0.25 * 0.784 = 0.325.
                    case GL_BLEND: want[i] = cf[i] * (1 - ct[i]) + cc[i] * ct[i]; break;
                    default: want[i] = std::fmin(cf[i] + ct[i], 1.0); break;
                }
            }
            if (alphaDefined) {
                switch (mode) {
                    case GL_MODULATE: want[3] = cf[3] * at; break;
                    case GL_REPLACE: want[3] = at; break;
                    case GL_DECAL: break;
                    // Intensity alone blends alpha towards the constant: 0.8 * 0.216 + 0.4 * 0.784
                    // = 0.486. The other bases multiply: 0.8 * 0.588 = 0.471.
                    case GL_BLEND: want[3] = base == GL_INTENSITY ? cf[3] * (1 - at) + cc[3] * at : cf[3] * at; break;
                    // Alpha is added for intensity only, where 0.8 + 0.784 is cut to 1; elsewhere
                    // GL_ADD still multiplies it.
                    default: want[3] = base == GL_INTENSITY ? std::fmin(cf[3] + at, 1.0) : cf[3] * at; break;
                }
            }
            float c[4];
            for (int i = 0; i < 4; ++i) c[i] = float(cf[i] * S[i]);
            const SoftTexEnvFn fn = __glSoftPickTexEnv(mode, base);
            ASSERT_NE(fn, nullptr);
            // c goes in twice, as the colour that is changed in place and as the primary colour.
            // The texel stays in bytes while c is in buffer units.
            fn(ctx(), c, c, texel, 0);
            ExpectColor(c, want, "mode " + std::to_string(mode) + " base " + std::to_string(base));
        }
    }
    // A null return is the picker's answer to a base format or a mode it has no function for.
    EXPECT_EQ(__glSoftPickTexEnv(GL_MODULATE, GL_DEPTH_COMPONENT), nullptr);
    EXPECT_EQ(__glSoftPickTexEnv(0x1234, GL_RGBA), nullptr);
}

TEST_P(SoftTexEnv, AddIsLimitedToTheMaximum) {
    const uint8_t texel[4] = {255, 255, 255, 255};
    // Colour starts one below the maximum and alpha at it, so adding a full texel overshoots in
    // every channel. GL_INTENSITY is used because it is the base whose alpha is added as well.
    float c[4] = {float(S[0]) - 1, float(S[1]) - 1, float(S[2]) - 1, float(S[3])};
    __glSoftPickTexEnv(GL_ADD, GL_INTENSITY)(ctx(), c, c, texel, 0);
    // Compared without the usual tolerance: the limit has to give the maximum itself.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c[i], float(S[i])) << i;
}

// GL_COMBINE: the reference argument in normalised units.
struct CombineWorld {
    const double* cf;       // the colour entering the unit
    // The fragment's colour before any unit; on unit 0 it also stands for GL_PREVIOUS.
    const double* primary;
    const double* cc;
    uint32_t unit;
    // This array and the next are indexed by unit number, not by which unit is under test.
    GLenum base[2];
    const uint8_t* texel[2];
};
double RefArg(const CombineWorld& w, GLenum source, GLenum operand, int channel) {
    double col[3], a;
    // On unit 0 GL_PREVIOUS means the primary colour, not cf. The test gives the two different
    // values, so taking one for the other shows up.
    if (source == GL_CONSTANT) col[0] = w.cc[0], col[1] = w.cc[1], col[2] = w.cc[2], a = w.cc[3];
    else if (source == GL_PRIMARY_COLOR || (source == GL_PREVIOUS && w.unit == 0))
        col[0] = w.primary[0], col[1] = w.primary[1], col[2] = w.primary[2], a = w.primary[3];
    else if (source == GL_PREVIOUS) col[0] = w.cf[0], col[1] = w.cf[1], col[2] = w.cf[2], a = w.cf[3];
    else {
        // GL_TEXTURE is the unit's own texel, and the numbered names give a unit by difference:
        // GL_TEXTURE0 + 1 is 1. The result must be 0 or 1, the two entries the world holds.
        const uint32_t n = source == GL_TEXTURE ? w.unit : source - GL_TEXTURE0;
        TexColor(w.base[n], w.texel[n], col, &a);
    }
    switch (operand) {
        case GL_SRC_COLOR: return col[channel];
        case GL_ONE_MINUS_SRC_COLOR: return 1 - col[channel];
        // The alpha operands ignore the channel, which is why an alpha argument can be asked for
        // with channel 0.
        case GL_SRC_ALPHA: return a;
        default: return 1 - a;
    }
}
double RefFunction(GLenum f, const double* a) {
    switch (f) {
        case GL_REPLACE: return a[0];
        case GL_MODULATE: return a[0] * a[1];
        case GL_ADD: return a[0] + a[1];
        case GL_ADD_SIGNED: return a[0] + a[1] - 0.5;
        case GL_SUBTRACT: return a[0] - a[1];
        // The third argument weighs the first against the second: at 1 the result is a[0], at 0 it
        // is a[1].
        default: return a[0] * a[2] + a[1] * (1 - a[2]);  // GL_INTERPOLATE
    }
}

// Varies one argument position at a time and holds the other two at fixed defaults, which keeps
// the loops to 15552 combinations for each colour layout and not the full product of all three
// positions.
TEST_P(SoftTexEnv, CombineEveryFunctionSourceAndOperand) {
    const uint8_t t0[4] = {200, 100, 50, 150}, t1[4] = {30, 240, 120, 90};
    const double cf[4] = {0.6, 0.3, 0.9, 0.8}, primary[4] = {0.2, 0.7, 0.4, 0.35}, cc[4] = {0.25, 0.5, 0.75, 0.45};
    const GLenum functions[] = {GL_REPLACE, GL_MODULATE, GL_ADD, GL_ADD_SIGNED, GL_SUBTRACT, GL_INTERPOLATE};
    const GLenum sources[] = {GL_TEXTURE, GL_TEXTURE0, GL_TEXTURE0 + 1, GL_CONSTANT, GL_PRIMARY_COLOR, GL_PREVIOUS};
    const GLenum rgbOperands[] = {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    const GLenum alphaOperands[] = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    const float scales[] = {1.0f, 2.0f, 4.0f};
    for (uint32_t unit : {0u, 1u}) {
        for (GLenum base : kBases) {
            CombineWorld w{cf, primary, cc, unit, {base, GL_RGBA}, {t0, t1}};
            // The base format under test belongs to the unit under test; the other unit stays
            // GL_RGBA.
            if (unit == 1) w.base[0] = GL_RGBA, w.base[1] = base;
            // Both units are filled on every pass, since a source can name unit 1 while unit 0 is
            // being run.
            UnitTexel(0, w.base[0], t0);
            UnitTexel(1, w.base[1], t1);
            GlTexEnvRecord& e = Env(unit);
            for (int k = 0; k < 4; ++k) e.color[k] = float(cc[k]);
            for (GLenum f : functions) {
                for (int pos = 0; pos < 3; ++pos) {
                    for (GLenum src : sources) {
                        for (size_t op = 0; op < 4; ++op) {
                            for (float scale : scales) {
                                // Defaults in the other positions: texture colour, previous, constant alpha.
                                GLenum srgb[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
                                GLenum orgb[3] = {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA};
                                GLenum salpha[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
                                GLenum oalpha[3] = {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA};
                                srgb[pos] = src, orgb[pos] = rgbOperands[op];
                                // Alpha has two operands against four for colour, so op % 2 goes
                                // through them twice: op 2 pairs GL_SRC_ALPHA with GL_SRC_ALPHA.
                                salpha[pos] = src, oalpha[pos] = alphaOperands[op % 2];
                                e.mode = GL_COMBINE;
                                e.combine_rgb = e.combine_alpha = f;
                                for (int n = 0; n < 3; ++n) {
                                    e.source_rgb[n] = srgb[n], e.operand_rgb[n] = orgb[n];
                                    e.source_alpha[n] = salpha[n], e.operand_alpha[n] = oalpha[n];
                                }
                                e.rgb_scale = scale;
                                // At colour scale 4 the alpha scale drops to 1, so using one scale
                                // for both would fail.
                                e.alpha_scale = scale == 4.0f ? 1.0f : scale;
                                double want[4];
                                for (int ch = 0; ch < 4; ++ch) {
                                    double a[3];
                                    for (int n = 0; n < 3; ++n)
                                        a[n] = ch < 3 ? RefArg(w, srgb[n], orgb[n], ch) : RefArg(w, salpha[n], oalpha[n], 0);
                                    const double sc = ch < 3 ? e.rgb_scale : e.alpha_scale;
                                    // The limit comes after the scale: 0.4 at scale 4 is 1.6 and
                                    // ends at 1, and a negative difference ends at 0.
                                    want[ch] = std::fmin(std::fmax(RefFunction(f, a) * sc, 0.0), 1.0);
                                }
                                float c[4], p[4];
                                // The running colour and the primary colour are separate arrays
                                // here, so the function writes c without disturbing p.
                                for (int i = 0; i < 4; ++i) c[i] = float(cf[i] * S[i]), p[i] = float(primary[i] * S[i]);
                                const SoftTexEnvFn fn = __glSoftPickTexEnv(GL_COMBINE, base);
                                // Passes the texel of the unit being run; a source naming the
                                // other unit has to come from the cache that UnitTexel filled.
                                fn(ctx(), c, p, unit == 0 ? t0 : t1, unit);
                                ExpectColor(c, want,
                                            "unit " + std::to_string(unit) + " base " + std::to_string(base) + " f " +
                                                std::to_string(f) + " pos " + std::to_string(pos) + " src " +
                                                std::to_string(src) + " op " + std::to_string(op) + " scale " +
                                                std::to_string(scale));
                                // Stops at the first bad combination, as one wrong formula could
                                // otherwise report thousands.
                                if (HasFailure()) return;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_P(SoftTexEnv, CombineDot3LeavesTheColour) {
    Env(0).mode = GL_COMBINE;
    Env(0).combine_rgb = GL_DOT3_RGB;
    Env(0).combine_alpha = GL_REPLACE;
    // Alpha is combined on its own even with a dot product selected for colour: GL_REPLACE takes
    // the constant's alpha 0.5, at scale 1, so half the alpha maximum is expected.
    Env(0).source_alpha[0] = GL_CONSTANT;
    Env(0).operand_alpha[0] = GL_SRC_ALPHA;
    Env(0).color[3] = 0.5f;
    Env(0).alpha_scale = 1.0f;
    float c[4] = {1, 2, 3, 4};
    const uint8_t texel[4] = {};
    __glSoftTexEnvCombine(ctx(), c, c, texel, 0);
    // The colour has to come back exactly as it went in, so these are equality checks.
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[2], 3.0f);
    EXPECT_NEAR(c[3], 0.5 * S[3], 1e-3);
}

TEST_P(SoftTexEnv, RhoSquaredOfPolygonsAndLines) {
    // One byte a texel for 8 x 8 texels, hence the 64 bytes.
    tf.Make(0, 4, 8, 8, 1, 0, std::vector<uint8_t>(64), GL_LUMINANCE);
    tf.tex.params.min_filter = GL_LINEAR_MIPMAP_LINEAR;
    __glSoftPickTextureUnit(&s()->texUnits[0], &tf.tex, 2, 0, nullptr);
    // x: ds = 1/16 a pixel (half a texel); y: dt = 1/4 (two texels).
    const float d1[8] = {1 / 16.0f, 0, 0, 0, 0, 0.25f, 0, 0};
    // The slopes are s, t, r, q along x and then the same along y. In texels x moves 8 / 16 = 0.5,
    // squared 0.25, and y moves 8 / 4 = 2, squared 4; the larger of the two is the result.
    EXPECT_NEAR(__glSoftTexRhoSqPolygon(ctx(), d1, 0.5f, 0.5f, 0, 1, 0), 4.0, 1e-5);
    // With a q slope the change of s/q is the central difference.
    const float d2[8] = {0, 0, 0, 0.1f, 0, 0, 0, 0};
    // One pixel to either side q is 1.1 and 0.9. Halving the difference and scaling by 8 texels
    // gives -0.404 for s and -0.202 for t, so rho squared is about 0.204; nothing changes along y.
    const double ds = (0.5 / 1.1 - 0.5 / 0.9) / 2 * 8, dt = (0.25 / 1.1 - 0.25 / 0.9) / 2 * 8;
    EXPECT_NEAR(__glSoftTexRhoSqPolygon(ctx(), d2, 0.5f, 0.25f, 0, 1, 0), ds * ds + dt * dt, 1e-5);
    // A line (0, 0) - (3, 4) over s 0 -> 1, t 0 -> 0.5: (8^2 + 4^2) / 25.
    const float line[8] = {0, 0, 3, 4, 0, 0, 1, 0.5f};
    // The array holds the two end positions, then s and t at each end. The texel distance squared,
    // 64 + 16, is divided by the pixel length squared, 9 + 16.
    EXPECT_NEAR(__glSoftTexRhoSqLine(ctx(), line, 0, 0, 1, 0), 3.2, 1e-5);
}

// Covers every TEST_P of the suite, including the one defined further down.
INSTANTIATE_TEST_SUITE_P(Formats, SoftTexEnv, ::testing::Bool(), FormatName);

}  // namespace
}  // namespace nivra_test

namespace nivra_test {
namespace {

// A texture made through the GL entries, picked by validation: the unit's
// sample-and-apply modulates the fragment by the nearest texel.
uint64_t ChooseRgba8(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 18; }

TEST_P(SoftTexEnv, ValidationPicksTheBoundTexture) {
    // Installed before glTexImage2D so that the image is stored in this row. The hook ignores its
    // arguments and answers 18 for any request.
    ctx()->hooks.slot[kHookChooseTexFormat] = &ChooseRgba8;  // the back end's row for GL_RGBA
    // Texels run along s first: red (0, 0), green (1, 0), blue (0, 1), then white (1, 1) with
    // alpha 51 / 255 = 0.2.
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 51};
    // GL's default minification filter needs mipmaps, and with level 0 alone the texture would be
    // incomplete. Equal filters for both directions also let validation pick the one-filter
    // sampler expected below.
    GlCall(kSlot_glTexParameteri, GLenum(GL_TEXTURE_2D), GLenum(0x2801), GLint(GL_NEAREST));  // GL_TEXTURE_MIN_FILTER
    GlCall(kSlot_glTexParameteri, GLenum(GL_TEXTURE_2D), GLenum(0x2800), GLint(GL_NEAREST));  // GL_TEXTURE_MAG_FILTER
    GlCall(kSlot_glTexImage2D, GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA), GLsizei(2), GLsizei(2), GLint(0),
           GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(pixels));
    GlCall(kSlot_glTexEnvi, GLenum(0x2300), GLenum(0x2200), GLint(GL_MODULATE));  // GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE
    ASSERT_EQ(GlError(), GLenum(GL_NO_ERROR));
    enable(GL_TEXTURE_2D);
    // Enabling only requests the change; the unit's sample function appears once validation has
    // run. The draw buffer stays the same, so the mapping can be left in place.
    Validate();
    const SoftTexUnit& u = s()->texUnits[0];
    ASSERT_NE(u.texSampleFn, nullptr);
    EXPECT_EQ(u.texSampleFn, &__glSoftTexSampleOneFilter);
    // Nothing is enabled on unit 1, and a null function marks a unit that does no texturing.
    EXPECT_EQ(s()->texUnits[1].texSampleFn, nullptr);
    float c[4] = {float(S[0]), float(S[1]), float(S[2]), float(S[3])};
    // 0.75 of 2 texels is 1.5, which falls in texel 1 on either axis.
    const float coords[3] = {0.75f, 0.75f, 0};  // texel (1, 1): white, alpha 0.2
    // The fragment is at full scale in all channels, so modulating it leaves the texel's own
    // colour.
    u.texSampleFn(ctx(), c, c, coords, 0, 0);
    EXPECT_NEAR(c[0], S[0], 1e-3);
    EXPECT_NEAR(c[3], 0.2 * S[3], 1e-3);
    float d[4] = {float(S[0]), float(S[1]), float(S[2]), float(S[3])};
    const float at10[3] = {0.75f, 0.25f, 0};  // texel (1, 0): green
    u.texSampleFn(ctx(), d, d, at10, 0, 0);
    EXPECT_NEAR(d[0], 0, 1e-3);
    EXPECT_NEAR(d[1], S[1], 1e-3);
    disable(GL_TEXTURE_2D);
    Validate();
    // Disabling has to clear the pointer again, or the unit would go on sampling a texture that is
    // switched off.
    EXPECT_EQ(s()->texUnits[0].texSampleFn, nullptr);
}

}  // namespace
}  // namespace nivra_test
