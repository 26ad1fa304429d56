// Convolution through the transfer path, filters defined through the entry
// stubs, against a direct convolution written here from the GL rules:
// GL_REDUCE C'(x, y) = sum F(j, k) C(x + j, y + k); the border modes
// C'(x, y) = sum F(j, k) C(x + j - W/2, y + k - H/2) with the outside given
// by the border colour (GL_CONSTANT_BORDER) or the nearest edge pixel
// (GL_REPLICATE_BORDER), and GL_IGNORE_BORDER_HP leaving every pixel whose
// footprint leaves the image as it was. Components a filter format does
// not name are the source pixel's at the same position.
#include <algorithm>
#include <cmath>
#include <vector>

#include "OpenGLCore/pixel/imaging_convolve.h"
#include "tests/OpenGLCore/pixel/imaging_fixture.h"
#include "tests/support/gl_memory_drawable.h"

namespace nivra_test {
namespace {

struct Format {
    GLenum base, client;
    int texel;       // floats per texel the client gives
    int source[4];   // texel component convolving R, G, B, A (-1: passed through)
};
const Format kFormats[] = {
    {GL_ALPHA, GL_ALPHA, 1, {-1, -1, -1, 0}},
    {GL_LUMINANCE, GL_LUMINANCE, 1, {0, 0, 0, -1}},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2, {0, 0, 0, 1}},
    {GL_INTENSITY, GL_LUMINANCE, 1, {0, 0, 0, 0}},
    {GL_RGB, GL_RGB, 3, {0, 1, 2, -1}},
    {GL_RGBA, GL_RGBA, 4, {0, 1, 2, 3}},
};
const GLenum kModes[] = {GL_REDUCE, GL_IGNORE_BORDER_HP, GL_CONSTANT_BORDER, GL_REPLICATE_BORDER};
enum Kind { k1D, k2D, kSeparable };

float Noise(uint32_t i) {
    i = i * 2654435761u + 12345u;
    i ^= i >> 13;
    return static_cast<float>(i % 1000) / 999.0f;
}

struct Filter {
    Kind kind;
    int W, H;
    const Format* fmt;
    std::vector<float> texels, row, column;
    // Tap (j, k) for span component c, or -1 when c is passed through.
    float At(int j, int k, int c) const {
        const int m = fmt->source[c];
        if (kind == kSeparable) return row[j * fmt->texel + m] * column[k * fmt->texel + m];
        return texels[(k * W + j) * fmt->texel + m];
    }
};

// Values that keep every sum inside [0, 1].
Filter MakeFilter(Kind kind, int W, int H, const Format& f, uint32_t seed) {
    Filter r{kind, W, H, &f, {}, {}, {}};
    if (kind == kSeparable) {
        for (int i = 0; i < W * f.texel; ++i) r.row.push_back(Noise(seed + i) / W);
        for (int i = 0; i < H * f.texel; ++i) r.column.push_back(Noise(seed + 500 + i) / H);
    } else {
        for (int i = 0; i < W * H * f.texel; ++i) r.texels.push_back(Noise(seed + i) / (W * H));
    }
    return r;
}

std::vector<float> MakeImage(int w, int h, uint32_t seed) {
    std::vector<float> v(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < v.size(); ++i) v[i] = Noise(seed + static_cast<uint32_t>(i));
    return v;
}

// The direct convolution: out has the result's own size.
std::vector<float> Reference(const std::vector<float>& img, int w, int h, const Filter& f, GLenum mode,
                             const float border[4], int* outW, int* outH) {
    const bool reduce = mode == GL_REDUCE;
    *outW = reduce ? w - f.W + 1 : w;
    *outH = reduce ? h - f.H + 1 : h;
    const int cx = reduce ? 0 : f.W / 2, cy = reduce ? 0 : f.H / 2;
    std::vector<float> out(static_cast<size_t>(std::max(*outW, 0)) * std::max(*outH, 0) * 4);
    auto P = [&](int x, int y) { return &img[(static_cast<size_t>(y) * w + x) * 4]; };
    for (int y = 0; y < *outH; ++y)
        for (int x = 0; x < *outW; ++x) {
            float* o = &out[(static_cast<size_t>(y) * *outW + x) * 4];
            const bool inside = x - cx >= 0 && x - cx + f.W <= w && y - cy >= 0 && y - cy + f.H <= h;
            for (int c = 0; c < 4; ++c) {
                if (mode == GL_IGNORE_BORDER_HP && !inside) {
                    o[c] = P(x, y)[c];
                    continue;
                }
                if (f.fmt->source[c] < 0) {
                    o[c] = P(x, y)[c];
                    continue;
                }
                double sum = 0;
                for (int k = 0; k < f.H; ++k)
                    for (int j = 0; j < f.W; ++j) {
                        int sx = x + j - cx, sy = y + k - cy;
                        float v;
                        if (sx < 0 || sx >= w || sy < 0 || sy >= h) {
                            if (mode == GL_CONSTANT_BORDER) {
                                v = border[c];
                            } else {
                                sx = std::clamp(sx, 0, w - 1);
                                sy = std::clamp(sy, 0, h - 1);
                                v = P(sx, sy)[c];
                            }
                        } else {
                            v = P(sx, sy)[c];
                        }
                        sum += static_cast<double>(f.At(j, k, c)) * v;
                    }
                o[c] = static_cast<float>(sum);
            }
        }
    return out;
}

// Opaque ARGB words of a pattern in the drawable's lower-left w x h
// pixels, and the same pixels as RGBA floats, rows bottom first.
std::vector<float> Paint(MemoryDrawable& drawable, int w, int h) {
    std::vector<float> img(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t rgb[3] = {(x * 37u + y * 11u) & 0xff, (x * 5u + y * 70u) & 0xff, (x * y * 9u) & 0xff};
            drawable.SetColor(x, y, 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
            float* p = &img[(static_cast<size_t>(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<float>(rgb[c]) / 255.0f;
            p[3] = 1.0f;
        }
    return img;
}

GLenum TargetOf(Kind k) { return k == k1D ? GL_CONVOLUTION_1D : k == k2D ? GL_CONVOLUTION_2D : GL_SEPARABLE_2D; }

class ConvolutionTest : public ImagingTest {
protected:
    void Define(const Filter& f, GLenum mode, const float border[4]) {
        const GLenum t = TargetOf(f.kind);
        if (f.kind == k1D)
            ImGl::ConvolutionFilter1D(t, f.fmt->base, f.W, f.fmt->client, GL_FLOAT, f.texels.data());
        else if (f.kind == k2D)
            ImGl::ConvolutionFilter2D(t, f.fmt->base, f.W, f.H, f.fmt->client, GL_FLOAT, f.texels.data());
        else
            ImGl::SeparableFilter2D(t, f.fmt->base, f.W, f.H, f.fmt->client, GL_FLOAT, f.row.data(), f.column.data());
        ImGl::ConvolutionParameteri(t, GL_CONVOLUTION_BORDER_MODE, static_cast<GLint>(mode));
        ImGl::ConvolutionParameterfv(t, GL_CONVOLUTION_BORDER_COLOR, border);
        ImGl::Enable(t);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
    void Undefine(const Filter& f) { ImGl::Disable(TargetOf(f.kind)); }

    // Runs the image (w x h) through the filter and compares with the
    // reference; the destination outside the result keeps its fill.
    void Check(const Filter& f, GLenum mode, int w, int h, uint32_t seed) {
        const float border[4] = {0.9f, 0.1f, 0.4f, 0.7f};
        Define(f, mode, border);
        const std::vector<float> img = MakeImage(w, h, seed);
        std::vector<float> out(img.size(), -5.0f);
        ASSERT_TRUE(Run(w, h, img.data(), out.data(), f.kind == k1D ? 1 : 2));
        int ow = 0, oh = 0;
        const std::vector<float> ref = Reference(img, w, h, f, mode, border, &ow, &oh);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    const float got = out[(static_cast<size_t>(y) * w + x) * 4 + c];
                    if (x < ow && y < oh)
                        ASSERT_NEAR(got, ref[(static_cast<size_t>(y) * ow + x) * 4 + c], 2e-5f)
                            << "x " << x << " y " << y << " c " << c;
                    else
                        ASSERT_EQ(got, -5.0f) << "x " << x << " y " << y << " c " << c;
                }
        Undefine(f);
    }
};

TEST_F(ConvolutionTest, EveryKindBorderModeAndFormatMatchesTheDirectConvolution) {
    struct Size {
        Kind kind;
        int W, H;
    };
    const Size sizes[] = {{k1D, 5, 1}, {k1D, 2, 1}, {k2D, 3, 3}, {k2D, 2, 2}, {k2D, 4, 5},
                          {kSeparable, 5, 3}, {kSeparable, 2, 4}};
    uint32_t seed = 1;
    for (const Size& s : sizes)
        for (const GLenum mode : kModes)
            for (const Format& fmt : kFormats) {
                SCOPED_TRACE(testing::Message() << "kind " << s.kind << " " << s.W << "x" << s.H << " mode 0x"
                                                << std::hex << mode << " format 0x" << fmt.base);
                const Filter f = MakeFilter(s.kind, s.W, s.H, fmt, seed += 97);
                Check(f, mode, 9, s.kind == k1D ? 1 : 7, seed);
            }
}

TEST_F(ConvolutionTest, ImagesShorterThanTheFilterAndOneRowImages) {
    // Border modes produce every row even when the image has fewer rows
    // than the filter's lead; the virtual rows below still count.
    for (const GLenum mode : {GL_CONSTANT_BORDER, GL_REPLICATE_BORDER, GL_IGNORE_BORDER_HP}) {
        SCOPED_TRACE(mode);
        Check(MakeFilter(k2D, 3, 5, kFormats[5], 11), mode, 6, 1, 3);
        Check(MakeFilter(kSeparable, 5, 7, kFormats[4], 12), mode, 4, 2, 5);
    }
}

TEST_F(ConvolutionTest, ReduceOfTenByEightWithThreeByThreeGivesEightBySix) {
    const Filter f = MakeFilter(k2D, 3, 3, kFormats[5], 40);
    Check(f, GL_REDUCE, 10, 8, 41);
    EXPECT_EQ(desc->conv.convLeadRows, 2);
    EXPECT_EQ(desc->conv.convTailRows, 0);
}

TEST_F(ConvolutionTest, FiveByFiveReplicateHasTwoLeadAndTwoTailRows) {
    const Filter f = MakeFilter(k2D, 5, 5, kFormats[5], 50);
    Check(f, GL_REPLICATE_BORDER, 8, 9, 51);
    EXPECT_EQ(desc->conv.convLeadRows, 2);
    EXPECT_EQ(desc->conv.convTailRows, 2);
}

TEST_F(ConvolutionTest, ConstantBorderTintsOnlyTheEdgesOfAFlatImage) {
    // A 3x3 box filter summing to 1 on a one-colour image: the interior is
    // unchanged, the edge pixels move toward the red border colour.
    std::vector<float> box(9 * 4, 1.0f / 9.0f);
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 3, 3, GL_RGBA, GL_FLOAT, box.data());
    ImGl::ConvolutionParameteri(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, GL_CONSTANT_BORDER);
    const float red[4] = {1, 0, 0, 1};
    ImGl::ConvolutionParameterfv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_COLOR, red);
    ImGl::Enable(GL_CONVOLUTION_2D);
    std::vector<float> img(5 * 4 * 4);
    for (size_t i = 0; i < img.size(); ++i) img[i] = (i % 4 == 3) ? 1.0f : 0.5f;
    std::vector<float> out(img.size());
    ASSERT_TRUE(Run(5, 4, img.data(), out.data()));
    EXPECT_NEAR(out[(1 * 5 + 2) * 4 + 0], 0.5f, 1e-6f);        // interior
    EXPECT_NEAR(out[0], (4 * 0.5f + 5 * 1.0f) / 9.0f, 1e-6f);  // corner: five taps outside
    EXPECT_NEAR(out[1], 4 * 0.5f / 9.0f, 1e-6f);
}

TEST_F(ConvolutionTest, PostConvolutionScaleAndBiasFollowTheFilterOnly) {
    std::vector<float> one(4, 1.0f);
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 1, 1, GL_RGBA, GL_FLOAT, one.data());
    PixelGl::PixelTransferf(GL_POST_CONVOLUTION_RED_SCALE, 0.5f);
    PixelGl::PixelTransferf(GL_POST_CONVOLUTION_ALPHA_BIAS, -0.25f);
    const float in[4] = {0.8f, 0.4f, 0.2f, 1.0f};
    float out[4];
    // Without a filter in force they are not applied.
    ASSERT_TRUE(Run(1, 1, in, out));
    EXPECT_FLOAT_EQ(out[0], 0.8f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    ImGl::Enable(GL_CONVOLUTION_2D);
    ASSERT_TRUE(Run(1, 1, in, out));
    EXPECT_FLOAT_EQ(out[0], 0.4f);
    EXPECT_FLOAT_EQ(out[1], 0.4f);
    EXPECT_FLOAT_EQ(out[3], 0.75f);
}

TEST_F(ConvolutionTest, BadFiltersAndImagesAreHandled) {
    const float in[4 * 4] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f,
                             0.9f, 1.0f, 0.0f, 0.5f, 0.25f, 0.75f, 0.5f, 1.0f};
    float out[4 * 4];
    // Enabled but never defined: no convolution, the image passes.
    ImGl::Enable(GL_CONVOLUTION_2D);
    ASSERT_TRUE(Run(2, 2, in, out));
    EXPECT_EQ(0, std::memcmp(in, out, sizeof in));
    // A filter of size 0 is no convolution either.
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 0, 3, GL_RGBA, GL_FLOAT, nullptr);
    ASSERT_TRUE(Run(2, 2, in, out));
    EXPECT_EQ(0, std::memcmp(in, out, sizeof in));
    // GL_REDUCE with a filter larger than the image writes nothing.
    std::vector<float> big(3 * 3 * 4, 0.1f);
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 3, 3, GL_RGBA, GL_FLOAT, big.data());
    std::fill(std::begin(out), std::end(out), -1.0f);
    ASSERT_TRUE(Run(2, 2, in, out));
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[15], -1.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // A filter taller than any fixed ring: the accumulators follow it.
    std::vector<float> tall(1 * 40 * 4, 1.0f / 40.0f);
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 1, 40, GL_RGBA, GL_FLOAT, tall.data());
    ImGl::ConvolutionParameteri(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, GL_REPLICATE_BORDER);
    ASSERT_TRUE(Run(2, 2, in, out));
    // Output row 0 sees rows -20..19: 21 times row 0 (the rows above repeat
    // it), 19 times row 1 (and the rows below).
    EXPECT_NEAR(out[0], (21 * 0.1f + 19 * 0.9f) / 40.0f, 1e-5f);
    // The accumulators cannot be allocated.
    GlRecordingBackEnd::FailAllocation(1);
    EXPECT_FALSE(Run(2, 2, in, out));
    GlRecordingBackEnd::FailAllocation(0);
    EXPECT_EQ(Error(), GL_OUT_OF_MEMORY);
    // Rows wider than a span are refused.
    std::vector<float> wide(static_cast<size_t>(kPixelSpanPixels + 1) * 4, 0.5f), wideOut(wide.size());
    EXPECT_FALSE(Run(kPixelSpanPixels + 1, 1, wide.data(), wideOut.data()));
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    // The next transfer runs.
    ASSERT_TRUE(Run(2, 2, in, out));
}

TEST_F(ConvolutionTest, ACopyToATextureConvolvesTheRowsItReads) {
    // The read buffer's pixels, rows bottom first, into a level as a
    // texture copy sets it up.
    MemoryDrawableLayout layout;
    layout.width = 8;
    layout.height = 6;
    MemoryDrawable drawable(layout);
    drawable.Attach(ctx);
    const int w = 7, h = 5;
    const std::vector<float> img = Paint(drawable, w, h);
    const Filter f = MakeFilter(kSeparable, 3, 3, kFormats[4], 70);
    const float border[4] = {0, 0, 0, 0};
    Define(f, GL_REPLICATE_BORDER, border);
    std::vector<float> out(img.size(), -5.0f);
    __glResetPixelOpDesc(desc);
    __glInitReadBufferSource(ctx, desc, 0, 0, w, h, GL_RGBA);
    desc->depth = 1;
    ASSERT_TRUE(__glInitPackedImageDest(ctx, desc, GL_RGBA, GL_FLOAT, out.data()));
    desc->dstDimensions = 2;
    ASSERT_TRUE(__glRunCopyTexTransfer(ctx, desc));
    EXPECT_TRUE(drawable.Balanced());
    int ow = 0, oh = 0;
    const std::vector<float> ref = Reference(img, w, h, f, GL_REPLICATE_BORDER, border, &ow, &oh);
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(out[i], ref[i], 2e-5f) << i;
}

// Framebuffer draws and copies over a memory drawable (ARGB words, rows
// bottom first), with GL_COLOR_TABLE before the convolution.
class ConvolutionDrawTest : public ConvolutionTest {
protected:
    void SetUp() override {
        ConvolutionTest::SetUp();
        drawable = std::make_unique<MemoryDrawable>();
        drawable->Attach(ctx);
        drawable->FillColor(kFill);
        // Table entry i is 1 - i / 255 in every component.
        std::vector<float> invert(256 * 4);
        for (int i = 0; i < 256 * 4; ++i) invert[i] = 1.0f - static_cast<float>(i / 4) / 255.0f;
        ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 256, GL_RGBA, GL_FLOAT, invert.data());
        ImGl::Enable(GL_COLOR_TABLE);
    }
    void TearDown() override {
        EXPECT_TRUE(drawable->GuardsIntact());
        EXPECT_TRUE(drawable->Balanced());
        drawable.reset();
        ConvolutionTest::TearDown();
    }
    static float Invert(float c) {
        const int i = static_cast<int>(std::min(std::max(c, 0.0f), 1.0f) * 255.0f + 0.5f);
        return 1.0f - static_cast<float>(i) / 255.0f;
    }
    static uint32_t Word(const float* p) {
        uint32_t w = 0;
        const int shift[4] = {16, 8, 0, 24};
        for (int c = 0; c < 4; ++c)
            w |= static_cast<uint32_t>(std::min(std::max(p[c], 0.0f), 1.0f) * 255.0f + 0.5f) << shift[c];
        return w;
    }
    // Every byte of the drawable's pixel at (x, row) within 1 of `expect`.
    void ExpectNear(int x, int row, uint32_t expect) {
        const uint32_t got = drawable->Color(x, row);
        for (int b = 0; b < 32; b += 8) {
            const int g = (got >> b) & 0xff, e = (expect >> b) & 0xff;
            EXPECT_LE(std::abs(g - e), 1) << "x " << x << " row " << row << " byte " << b / 8;
        }
    }
    // The expected result of the table then the filter on an image.
    std::vector<float> Expected(const std::vector<float>& img, int w, int h, const Filter& f, GLenum mode, int* ow,
                                int* oh) {
        std::vector<float> looked(img.size());
        for (size_t i = 0; i < img.size(); ++i) looked[i] = Invert(img[i]);
        const float border[4] = {0, 0, 0, 0};
        return Reference(looked, w, h, f, mode, border, ow, oh);
    }
    static constexpr uint32_t kFill = 0x80402010;
    std::unique_ptr<MemoryDrawable> drawable;
};

TEST_F(ConvolutionDrawTest, ADrawConvolvesTheLookedUpImage) {
    for (const GLenum mode : {GL_REDUCE, GL_REPLICATE_BORDER}) {
        SCOPED_TRACE(mode);
        drawable->FillColor(kFill);
        const int w = 6, h = 4;
        std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
        std::vector<float> img(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 29 + 7);
            img[i] = bytes[i] / 255.0f;
        }
        const Filter f = MakeFilter(k2D, 3, 3, kFormats[4], 90);
        const float border[4] = {0, 0, 0, 0};
        Define(f, mode, border);
        __glResetPixelOpDesc(desc);
        ASSERT_TRUE(__glInitImageSource(ctx, desc, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data()));
        desc->dstFormat = GL_RGBA;
        desc->dstType = GL_FLOAT;
        desc->rasterX = 2;
        desc->rasterY = 1;
        desc->dstDimensions = 2;
        ASSERT_TRUE(__glRunDrawPixels(ctx, desc, kPixKindFramebuffer));
        int ow = 0, oh = 0;
        const std::vector<float> ref = Expected(img, w, h, f, mode, &ow, &oh);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= 2 && x < 2 + ow && y >= 1 && y < 1 + oh;
                if (inside)
                    ExpectNear(x, y, Word(&ref[(static_cast<size_t>(y - 1) * ow + (x - 2)) * 4]));
                else
                    EXPECT_EQ(drawable->Color(x, y), kFill) << x << "," << y;
            }
        Undefine(f);
    }
}

TEST_F(ConvolutionDrawTest, AnOverlappingCopyConvolvesTheRowsAsTheyWere) {
    const int w = 5, h = 4;
    const std::vector<float> img = Paint(*drawable, w, h);
    const Filter f = MakeFilter(kSeparable, 3, 3, kFormats[5], 95);
    const float border[4] = {0, 0, 0, 0};
    Define(f, GL_REPLICATE_BORDER, border);
    __glResetPixelOpDesc(desc);
    __glInitReadBufferSource(ctx, desc, 0, 0, w, h, GL_RGBA);
    desc->dstFormat = GL_RGBA;
    desc->dstType = GL_FLOAT;
    desc->rasterX = 1;
    desc->rasterY = 1;
    desc->dstDimensions = 2;
    ASSERT_TRUE(__glRunCopyPixels(ctx, desc));
    int ow = 0, oh = 0;
    const std::vector<float> ref = Expected(img, w, h, f, GL_REPLICATE_BORDER, &ow, &oh);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) ExpectNear(x + 1, y + 1, Word(&ref[(static_cast<size_t>(y) * ow + x) * 4]));
}

}  // namespace
}  // namespace nivra_test
