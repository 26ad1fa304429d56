// The generation-4 3D engine's pixel program and texture sampling: a
// checkerboard through point and bilinear filters, each address mode, a mip
// chain whose level follows the footprint, the texture formats, and small
// programs through the 3D port against hand-computed pixels; textures and
// programs the engine cannot read go to the fault log.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/chip/engine3d_internal.h"
#include "tests/platform/chip_engines/engines_fixture.h"
#include "tools/chip3d_rig/ps_hw_words.h"

namespace engines_test {
namespace {

using Rgba = std::array<float, 4>;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

constexpr uint32_t kTexture = 0x40000;  // video-memory offset of the textures
constexpr uint32_t kLod = 0, kFilter = 1, kAddress = 2, kBorder = 3, kBorderAlpha = 4;
constexpr uint32_t kWrap = 2, kMirror = 3, kClamp = 1, kBorderMode = 0, kMirrorOnce = 7;
constexpr uint32_t kPoint = 0, kLinear = 1;

// Filter word: the same code for magnification and minification, and the
// mip filter.
uint32_t FilterWord(uint32_t code, uint32_t mip = 0) {
    return (code << 7) | (code << 13) | (code << 4) | (code << 10) | mip;
}
uint32_t AddressWord(uint32_t u, uint32_t v) { return u | (v << 3); }
uint32_t LodWord(uint32_t min, uint32_t max, int bias32 = 0) {
    return min | (max << 6) | ((uint32_t(bias32) & 0x3FF) << 12);
}

// --- the texture unit on its own ------------------------------------------------------

class Engine3dTextureTest : public EnginesTest {
public:
    void SetUp() override {
        EnginesTest::SetUp();
        state_.chip = chip;
        e_ = std::make_unique<plat::Eng3d>();
        Sampler(0, FilterWord(kPoint), AddressWord(kWrap, kWrap), LodWord(0, 11));
    }

    uint8_t* Vram(uint64_t offset) { return chip->FrameBuffer() + offset; }
    void Sampler(uint32_t s, uint32_t filter, uint32_t address, uint32_t lod) {
        e_->image[nivra::G4SamplerWord(s, kFilter)] = filter;
        e_->image[nivra::G4SamplerWord(s, kAddress)] = address;
        e_->image[nivra::G4SamplerWord(s, kLod)] = lod;
    }
    // Sampler s's texture words: one level of w x h X8R8G8B8 texels at
    // kTexture, the format word's other bits and the kind word.
    void TextureWords(uint32_t s, uint32_t pitch, uint32_t w, uint32_t h, uint32_t format_bits, uint32_t kind) {
        const uint32_t base = nivra::G4SamplerWord(s, nivra::kG4SamplerTexture);
        e_->image[base + nivra::kG4SurfAddressLow] = kTexture & 0xFFFFFF;
        e_->image[base + nivra::kG4SurfAddressHigh] = 0;
        e_->image[base + nivra::kG4SurfPitch] = pitch;
        e_->image[base + nivra::kG4SurfSize] = w | (h << 12);
        e_->image[base + nivra::kG4SurfFormat] = 0x2031 | nivra::kG4SurfBound | format_bits;
        e_->image[nivra::G4SamplerWord(s, nivra::kG4SamplerLevels)] = 1;
        e_->image[nivra::G4SamplerWord(s, nivra::kG4SamplerKind)] = kind;
    }
    // A texture of 32-bit texels (A8R8G8B8) in the binding, levels one after
    // another from kTexture, each row `w` texels.
    void Texture32(uint32_t w, uint32_t h, uint32_t levels, uint32_t format = 0x2030) {
        plat::Engine3dTexture& t = e_->binding.texture[0];
        t.bound = true;
        t.format = format;
        t.width = w;
        t.height = h;
        t.levels = levels;
        uint64_t at = kTexture;
        for (uint32_t l = 0; l < levels; ++l) {
            const uint32_t lw = std::max(w >> l, 1u), lh = std::max(h >> l, 1u);
            t.offset[l] = at;
            t.pitch[l] = lw * 4;
            at += uint64_t{lw} * lh * 4;
        }
    }
    uint32_t* Texels(uint32_t level = 0) {
        return reinterpret_cast<uint32_t*>(Vram(e_->binding.texture[0].offset[level]));
    }
    bool Begin(plat::Eng3dSampler* t, uint32_t s = 0) { return plat::Eng3dSamplerBegin(state_, *e_, s, t); }
    Rgba Sample(float u, float v, float footprint = 0.0f, float bias = 0.0f, float footprint_y = -1.0f) {
        plat::Eng3dSampler t;
        EXPECT_TRUE(Begin(&t)) << Faults();
        // The coordinates change by `footprint` texels of level 0 per pixel
        // (u along x, v along y).
        if (footprint_y < 0) footprint_y = footprint;
        const float d[4] = {footprint / float(t.level[0].width), 0.0f, 0.0f, footprint_y / float(t.level[0].height)};
        Rgba out{};
        plat::Eng3dSample(t, u, v, d, bias, out.data());
        return out;
    }
    std::string Faults() {
        std::string text;
        for (const plat::EngineFault& f : state_.faults) text += f.text + "\n";
        return text;
    }
    bool Faulted(plat::EngineFaultKind kind) {
        for (const plat::EngineFault& f : state_.faults)
            if (f.kind == kind) return true;
        return false;
    }

    plat::ChipEngines::State state_;
    std::unique_ptr<plat::Eng3d> e_;
};

Rgba Argb(uint32_t c) {
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
            float(c >> 24) / 255.0f};
}

void ExpectNear(const Rgba& got, const Rgba& want, float tolerance = 1e-4f) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
}

constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

// A 4x4 checkerboard of single texels.
void Checkerboard(uint32_t* t) {
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) t[y * 4 + x] = (x + y) % 2 ? kWhite : kBlack;
}

TEST_F(Engine3dTextureTest, ACheckerboardThroughPointAndBilinear) {
    Texture32(4, 4, 1);
    Checkerboard(Texels());
    struct Case {
        uint32_t filter;
        float u, v;
        float grey;  // red, green and blue; alpha is 1
    };
    const Case cases[] = {
        {kPoint, 0.125f, 0.125f, 0.0f},   // texel (0, 0)
        {kPoint, 0.375f, 0.125f, 1.0f},   // (1, 0)
        {kPoint, 0.2499f, 0.374f, 1.0f},  // still (0, 1)
        {kPoint, 0.25f, 0.375f, 0.0f},    // (1, 1): texel i covers [i, i + 1)
        {kLinear, 0.125f, 0.125f, 0.0f},  // a texel centre is the texel
        {kLinear, 0.25f, 0.125f, 0.5f},   // half way between (0, 0) and (1, 0)
        {kLinear, 0.1875f, 0.125f, 0.25f},
        {kLinear, 0.25f, 0.25f, 0.5f},    // the corner of four: two black, two white
        {kLinear, 0.0f, 0.125f, 0.5f},    // wraps to texel 3 of the row, white
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << " at " << c.u << ", " << c.v);
        Sampler(0, FilterWord(c.filter), AddressWord(kWrap, kWrap), LodWord(0, 0));
        ExpectNear(Sample(c.u, c.v), {c.grey, c.grey, c.grey, 1.0f});
    }
    EXPECT_EQ(Faults(), "");
}

TEST_F(Engine3dTextureTest, EachAddressModePlacesTexelsOutsideTheTexture) {
    // One row of four texels with grey levels 0, 1, 2, 3 (of 255) and a
    // border colour of its own.
    Texture32(4, 1, 1);
    for (uint32_t x = 0; x < 4; ++x) Texels()[x] = 0xFF000000u | (x * 0x010101u);
    e_->image[nivra::G4SamplerWord(0, kBorder)] = 0x102030;
    e_->image[nivra::G4SamplerWord(0, kBorderAlpha)] = 0x40;
    struct Case {
        uint32_t mode;
        int texel;  // the texel index sampled (its centre)
        int want;   // the texel it reads, -1 the border
    };
    const Case cases[] = {
        {kWrap, -1, 3},       {kWrap, 4, 0},        {kWrap, 9, 1},        {kWrap, -6, 2},
        {kMirror, -1, 0},     {kMirror, -2, 1},     {kMirror, 4, 3},      {kMirror, 5, 2},    {kMirror, 8, 0},
        {kClamp, -3, 0},      {kClamp, 2, 2},       {kClamp, 7, 3},
        {kBorderMode, -1, -1}, {kBorderMode, 0, 0}, {kBorderMode, 3, 3}, {kBorderMode, 4, -1},
        {kMirrorOnce, -1, 0}, {kMirrorOnce, -3, 2}, {kMirrorOnce, -9, 3}, {kMirrorOnce, 6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " texel " << c.texel);
        Sampler(0, FilterWord(kPoint), AddressWord(c.mode, kClamp), LodWord(0, 0));
        const Rgba want = c.want < 0 ? Argb(0x40102030u) : Argb(0xFF000000u | (uint32_t(c.want) * 0x010101u));
        ExpectNear(Sample((float(c.texel) + 0.5f) / 4.0f, 0.5f), want);
    }
    // V has its own mode: the same texture read one row below with border.
    Sampler(0, FilterWord(kPoint), AddressWord(kClamp, kBorderMode), LodWord(0, 0));
    ExpectNear(Sample(0.375f, 1.5f), Argb(0x40102030u));
    ExpectNear(Sample(0.375f, 0.5f), Argb(0xFF010101u));
    // Bilinear at the edge blends with the border colour.
    Sampler(0, FilterWord(kLinear), AddressWord(kBorderMode, kClamp), LodWord(0, 0));
    const Rgba edge = Sample(0.0f, 0.5f), b = Argb(0x40102030u), t0 = Argb(0xFF000000u);
    ExpectNear(edge, {(b[0] + t0[0]) / 2, (b[1] + t0[1]) / 2, (b[2] + t0[2]) / 2, (b[3] + t0[3]) / 2});
    EXPECT_EQ(Faults(), "");
}

// A chain of 16x16 down to 1x1, level l all of one colour.
constexpr uint32_t kLevelColour[5] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u, 0xFFFFFFFFu};

TEST_F(Engine3dTextureTest, AMipChainPicksTheLevelByTheFootprint) {
    Texture32(16, 16, 5);
    for (uint32_t l = 0; l < 5; ++l) {
        const uint32_t n = std::max(16u >> l, 1u);
        for (uint32_t i = 0; i < n * n; ++i) Texels(l)[i] = kLevelColour[l];
    }
    struct Case {
        uint32_t mip;
        uint32_t lod;
        float footprint;  // texels of level 0 a pixel steps over
        float bias;
        int level;        // the level sampled
        int blend = -1;   // with linear mip: the next level, half and half
        float footprint_y = -1;  // along y, when not the same
    };
    const Case cases[] = {
        {1, LodWord(0, 11), 0.5f, 0, 0},        // magnified: the most detailed level
        {1, LodWord(0, 11), 1.0f, 0, 0},
        {1, LodWord(0, 11), 2.0f, 0, 1},
        {1, LodWord(0, 11), 4.0f, 0, 2},
        {1, LodWord(0, 11), 5.0f, 0, 2},        // log2 5 = 2.32: the nearest is 2
        {1, LodWord(0, 11), 6.0f, 0, 3},        // 2.58: 3
        {1, LodWord(0, 11), 64.0f, 0, 4},       // past the chain: its last level
        {1, LodWord(0, 1), 16.0f, 0, 1},        // the LOD word's least detailed level
        {1, LodWord(2, 11), 1.5f, 0, 2},        // and its most detailed one
        {1, LodWord(0, 11, 32), 2.0f, 0, 2},    // a bias of +1 in the LOD word
        {1, LodWord(0, 11, -32), 4.0f, 0, 1},   // and of -1
        {1, LodWord(0, 11), 2.0f, 2.0f, 3},     // the sample's own bias
        {0, LodWord(0, 11), 8.0f, 0, 0},        // no mip filter: level 0
        {2, LodWord(0, 11), std::sqrt(8.0f), 0, 1, 2},  // log2 = 1.5: levels 1 and 2 blended
        {2, LodWord(0, 11), 4.0f, 0, 2},
        {1, LodWord(0, 11), 4.0f, 0, 2, -1, 1.0f},  // the longer axis decides
        {1, LodWord(0, 11), 1.0f, 0, 3, -1, 8.0f},
        // A most detailed level above the least detailed one: the least
        // detailed level bounds both.
        {1, LodWord(3, 1), 0.5f, 0, 1},
        {1, LodWord(3, 1), 16.0f, 0, 1},
        {2, LodWord(4, 2), 2.0f, 0, 2},
        {0, LodWord(63, 0), 8.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mip " << c.mip << " footprint " << c.footprint << " lod 0x" << std::hex
                                        << c.lod);
        Sampler(0, FilterWord(kPoint, c.mip), AddressWord(kWrap, kWrap), c.lod);
        Rgba want = Argb(kLevelColour[c.level]);
        if (c.blend >= 0) {
            const Rgba next = Argb(kLevelColour[c.blend]);
            for (int k = 0; k < 4; ++k) want[k] = (want[k] + next[k]) / 2;
        }
        ExpectNear(Sample(0.3f, 0.6f, c.footprint, c.bias, c.footprint_y), want, 1e-3f);
    }
    EXPECT_EQ(Faults(), "");
}

TEST_F(Engine3dTextureTest, FormatsDecodeToTheirColours) {
    struct Case {
        const char* name;
        uint32_t format;
        uint32_t bytes;  // of the texel
        uint32_t texel;
        Rgba want;
    };
    const Case cases[] = {
        {"A8R8G8B8", 0x2030, 4, 0x80FF4000u, {1.0f, 64 / 255.0f, 0.0f, 128 / 255.0f}},
        {"X8R8G8B8", 0x2031, 4, 0x00FF4000u, {1.0f, 64 / 255.0f, 0.0f, 1.0f}},
        {"R5G6B5", 0x1018, 2, 0xF81Fu, {1.0f, 0.0f, 1.0f, 1.0f}},
        {"R5G6B5 green", 0x1018, 2, 0x0400u, {0.0f, 32 / 63.0f, 0.0f, 1.0f}},
        {"A1R5G5B5", 0x1019, 2, 0x7C00u, {1.0f, 0.0f, 0.0f, 0.0f}},
        {"A1R5G5B5 alpha", 0x1019, 2, 0x801Fu, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"X1R5G5B5", 0x101A, 2, 0x03E0u, {0.0f, 1.0f, 0.0f, 1.0f}},
        {"A4R4G4B4", 0x101B, 2, 0x8F40u, {1.0f, 4 / 15.0f, 0.0f, 8 / 15.0f}},
        {"L8", 0x805, 1, 0x66u, {0.4f, 0.4f, 0.4f, 1.0f}},
        {"A8", 0x806, 1, 0x33u, {0.0f, 0.0f, 0.0f, 0.2f}},
        {"A8L8", 0x1029, 2, 0xCC33u, {0.2f, 0.2f, 0.2f, 0.8f}},
        {"A8B8G8R8", 0x2038, 4, 0x80FF4000u, {0.0f, 64 / 255.0f, 1.0f, 128 / 255.0f}},
        {"X8B8G8R8", 0x2039, 4, 0x00FF4000u, {0.0f, 64 / 255.0f, 1.0f, 1.0f}},
        {"A2R10G10B10", 0x203A, 4, 0x800FFC00u | 0x155u, {0.0f, 1.0f, 341 / 1023.0f, 2 / 3.0f}},
        {"A2B10G10R10", 0x203B, 4, 0xC0000000u | 0x3FFu << 20 | 0x155u, {341 / 1023.0f, 0.0f, 1.0f, 1.0f}},
        {"L16", 0x1028, 2, 0x8000u, {32768 / 65535.0f, 32768 / 65535.0f, 32768 / 65535.0f, 1.0f}},
        // Formats of fewer channels read the missing ones as 1.
        {"G16R16", 0x203C, 4, 0xFFFF4000u, {16384 / 65535.0f, 1.0f, 1.0f, 1.0f}},
        {"R16F", 0x102C, 2, 0x3800u, {0.5f, 1.0f, 1.0f, 1.0f}},       // 0.5
        {"G16R16F", 0x203D, 4, 0xC0003400u, {0.25f, -2.0f, 1.0f, 1.0f}},  // r 0.25, g -2
        {"R32F", 0x203E, 4, 0x40400000u, {3.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture32(1, 1, 1, c.format);
        e_->binding.texture[0].pitch[0] = c.bytes;
        std::memcpy(Vram(kTexture), &c.texel, c.bytes);
        ExpectNear(Sample(0.5f, 0.5f), c.want, 1e-3f);
    }
    EXPECT_EQ(Faults(), "");
}

TEST_F(Engine3dTextureTest, BlockCompressedFormatsDecodeTheirBlocks) {
    // Colour block: red (0xF800) and blue (0x001F), texels 0-3 of row 0
    // take indices 0, 1, 2, 3.
    const uint8_t colour[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
    const Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1}, two{2 / 3.0f, 0, 1 / 3.0f, 1}, three{1 / 3.0f, 0, 2 / 3.0f, 1};
    const Rgba row[4] = {red, blue, two, three};
    struct Case {
        const char* name;
        uint32_t format;
        uint32_t block;
        uint8_t alpha[8];
        float want_alpha[4];
    };
    const Case cases[] = {
        {"DXT1", 0x10400, 8, {}, {1, 1, 1, 1}},
        // Four-bit alpha: texels 0-3 of row 0 are 0x0, 0xF, 0x5, 0xA.
        {"DXT3", 0x20807, 16, {0xF0, 0xA5, 0, 0, 0, 0, 0, 0}, {0, 1, 1 / 3.0f, 2 / 3.0f}},
        // Alpha ends 255 and 0; indices 0, 1, 2, 7 (8-alpha mode).
        {"DXT5", 0x20809, 16, {0xFF, 0x00, 0x88, 0x0E, 0, 0, 0, 0}, {1, 0, 6 / 7.0f, 1 / 7.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture32(4, 4, 1, c.format);
        e_->binding.texture[0].pitch[0] = c.block;
        uint8_t* b = Vram(kTexture);
        std::memset(b, 0, c.block);
        if (c.block == 16) std::memcpy(b, c.alpha, 8);
        std::memcpy(b + c.block - 8, colour, 8);
        for (int x = 0; x < 4; ++x) {
            Rgba want = row[x];
            want[3] = c.want_alpha[x];
            ExpectNear(Sample((x + 0.5f) / 4.0f, 0.125f), want, 1e-3f);
        }
    }
    // The three-colour mode of DXT1 (first end not above the second): index
    // 3 is transparent black.
    Texture32(4, 4, 1, 0x10400);
    e_->binding.texture[0].pitch[0] = 8;
    const uint8_t three_colour[8] = {0x1F, 0x00, 0x00, 0xF8, 0xC0, 0x00, 0x00, 0x00};
    std::memcpy(Vram(kTexture), three_colour, 8);
    ExpectNear(Sample(0.875f, 0.125f), {0, 0, 0, 0});
    ExpectNear(Sample(0.125f, 0.125f), {0, 0, 1, 1});
    // Equal end colours are the three-colour mode too: index 2 is their
    // mean, index 3 transparent black.
    const uint8_t equal_ends[8] = {0x00, 0xF8, 0x00, 0xF8, 0x0E, 0x00, 0x00, 0x00};
    std::memcpy(Vram(kTexture), equal_ends, 8);
    ExpectNear(Sample(0.125f, 0.125f), {1, 0, 0, 1});
    ExpectNear(Sample(0.375f, 0.125f), {0, 0, 0, 0});
    EXPECT_EQ(Faults(), "");
}

TEST_F(Engine3dTextureTest, TheTextureWordsOfTheImageGiveEveryLevel) {
    // Sampler 2, 8x4 X8R8G8B8, two levels: level 1 elsewhere, its own pitch.
    const uint32_t s = 2, base = nivra::G4SamplerWord(s, nivra::kG4SamplerTexture);
    e_->image[base + nivra::kG4SurfAddressLow] = kTexture & 0xFFFFFF;
    e_->image[base + nivra::kG4SurfAddressHigh] = 0;
    e_->image[base + nivra::kG4SurfPitch] = 64;
    e_->image[base + nivra::kG4SurfSize] = 8 | (4 << 12);
    e_->image[base + nivra::kG4SurfFormat] = 0x2031 | nivra::kG4SurfBound;
    e_->image[nivra::G4SamplerWord(s, nivra::kG4SamplerLevels)] = 2;
    const uint32_t l1 = nivra::G4SamplerWord(s, nivra::G4SamplerLevelWord(1));
    e_->image[l1] = (kTexture + 0x1000) & 0xFFFFFF;
    e_->image[l1 + 1] = 0;
    e_->image[l1 + 2] = 32;
    Sampler(s, FilterWord(kPoint, 1), AddressWord(kClamp, kClamp), LodWord(0, 11));
    reinterpret_cast<uint32_t*>(Vram(kTexture))[16 * 2 + 5] = 0x00123456u;    // level 0, texel (5, 2)
    reinterpret_cast<uint32_t*>(Vram(kTexture + 0x1000))[8 * 1 + 2] = 0xAA654321u;  // level 1, texel (2, 1)
    plat::Eng3dSampler t;
    ASSERT_TRUE(Begin(&t, s)) << Faults();
    EXPECT_EQ(t.levels, 2u);
    EXPECT_EQ(t.max_level, 1u);  // the LOD word's 11 clamped to the chain
    EXPECT_EQ(t.level[1].width, 4u);
    EXPECT_EQ(t.level[1].height, 2u);
    Rgba out{};
    const float fine[4] = {1 / 8.0f, 0, 0, 1 / 4.0f}, coarse[4] = {2 / 8.0f, 0, 0, 2 / 4.0f};
    plat::Eng3dSample(t, 5.5f / 8, 2.5f / 4, fine, 0, out.data());
    ExpectNear(out, Argb(0xFF123456u));
    plat::Eng3dSample(t, 2.5f / 4, 1.5f / 2, coarse, 0, out.data());
    ExpectNear(out, Argb(0xFF654321u));
    // Without the bound bit the sampler is unbound: (0, 0, 0, 1), no fault.
    e_->image[base + nivra::kG4SurfFormat] = 0x2031;
    ASSERT_TRUE(Begin(&t, s));
    plat::Eng3dSample(t, 0.5f, 0.5f, fine, 0, out.data());
    ExpectNear(out, {0, 0, 0, 1});
    EXPECT_EQ(Faults(), "");
}

TEST_F(Engine3dTextureTest, TexturesTheEngineCannotReadAreFaults) {
    using K = plat::EngineFaultKind;
    const uint64_t vram = std::min<uint64_t>(chip->MemorySize(), chip->FrameBufferSize());
    struct Case {
        const char* name;
        void (*edit)(plat::Engine3dTexture&, uint64_t vram);
        K kind;
    };
    const Case cases[] = {
        {"level 0 past the end", [](plat::Engine3dTexture& t, uint64_t v) { t.offset[0] = v - 4 * 4 * 2; }, K::BusAddress},
        {"level 2 past the end", [](plat::Engine3dTexture& t, uint64_t v) { t.offset[2] = v - 1; }, K::BusAddress},
        {"an offset that wraps", [](plat::Engine3dTexture& t, uint64_t) { t.offset[0] = ~0ull - 8; }, K::BusAddress},
        {"a pitch short of a row", [](plat::Engine3dTexture& t, uint64_t) { t.pitch[1] = 4; }, K::BadDraw},
        {"an unknown format", [](plat::Engine3dTexture& t, uint64_t) { t.format = 0x2037; }, K::Unsupported3d},
        {"thirteen levels", [](plat::Engine3dTexture& t, uint64_t) { t.levels = 13; }, K::BadDraw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_.faults.clear();
        Texture32(4, 4, 3);
        c.edit(e_->binding.texture[0], vram);
        plat::Eng3dSampler t;
        EXPECT_FALSE(Begin(&t));
        EXPECT_TRUE(Faulted(c.kind)) << Faults();
    }
    // A level the LOD word never reaches is not read, so not checked.
    state_.faults.clear();
    Texture32(4, 4, 3);
    e_->binding.texture[0].offset[2] = vram;
    Sampler(0, FilterWord(kPoint, 1), AddressWord(kWrap, kWrap), LodWord(0, 1));
    plat::Eng3dSampler t;
    EXPECT_TRUE(Begin(&t)) << Faults();
    // An unknown address mode, and a tiled texture of the image words.
    Sampler(0, FilterWord(kPoint), AddressWord(5, kWrap), LodWord(0, 0));
    EXPECT_FALSE(Begin(&t));
    EXPECT_TRUE(Faulted(K::Unsupported3d));
    state_.faults.clear();
    e_->binding.texture[1] = {};
    e_->image[nivra::G4SamplerWord(1, nivra::kG4SamplerTexture + nivra::kG4SurfFormat)] =
        0x0400 | nivra::kG4SurfBound | nivra::kG4SurfTiled;  // a tiled DXT1
    EXPECT_FALSE(Begin(&t, 1));
    EXPECT_TRUE(Faulted(K::Unsupported3d));
}

// A tiled texture of the image words (format word bit 16): tiles of 32
// bytes by 8 rows, as render targets. Texel (9, 3) of a 16-texel-wide
// X8R8G8B8 texture lies in tile 1 (8 texels a tile row), byte 4 (1 + 8 * 3)
// = 100 of it; texel (2, 9) in tile 2 (the second tile row), byte 4 (2 + 8)
// = 40; the pitch word is not read.
TEST_F(Engine3dTextureTest, ATiledTextureIsReadInTiles) {
    const uint32_t s = 3, base = nivra::G4SamplerWord(s, nivra::kG4SamplerTexture);
    TextureWords(s, 0, 16, 16, nivra::kG4SurfTiled, nivra::kG4SamplerKind2d);
    Sampler(s, FilterWord(kPoint), AddressWord(kClamp, kClamp), LodWord(0, 0));
    std::memset(Vram(kTexture), 0, 16 * 16 * 4);
    std::memcpy(Vram(kTexture + 256 + 100), "\x56\x34\x12\x00", 4);
    std::memcpy(Vram(kTexture + 2 * 256 + 40), "\x21\x43\x65\x00", 4);
    plat::Eng3dSampler t;
    ASSERT_TRUE(Begin(&t, s)) << Faults();
    const float none[4] = {};
    Rgba out{};
    plat::Eng3dSample(t, 9.5f / 16, 3.5f / 16, none, 0, out.data());
    ExpectNear(out, Argb(0xFF123456u));
    plat::Eng3dSample(t, 2.5f / 16, 9.5f / 16, none, 0, out.data());
    ExpectNear(out, Argb(0xFF654321u));
    // Its tiles must lie in video memory: the span of 2 x 2 tiles.
    const uint64_t vram = std::min<uint64_t>(chip->MemorySize(), chip->FrameBufferSize());
    e_->image[base + nivra::kG4SurfAddressLow] = uint32_t(vram - 4 * 256 + 4) & 0xFFFFFF;
    e_->image[base + nivra::kG4SurfAddressHigh] = uint32_t((vram - 4 * 256 + 4) >> 24);
    EXPECT_FALSE(Begin(&t, s));
    EXPECT_TRUE(Faulted(plat::EngineFaultKind::BusAddress));
}

// A cube map of the image words: six 2x2 faces of X8R8G8B8 at a stride of
// 0x100, texel (x, y) of face f holding 0x10 f + 2 y + x. Each direction
// takes the face of its major axis and, on it, Direct3D 9's
// ((sc / ma + 1) / 2, (tc / ma + 1) / 2).
TEST_F(Engine3dTextureTest, ACubeMapSamplesTheFaceOfTheMajorAxisByTable) {
    const uint32_t s = 1;
    TextureWords(s, 8, 2, 2, 0, nivra::kG4SamplerKindCube);
    e_->image[nivra::G4SamplerWord(s, nivra::kG4SamplerFaceStride)] = 0x100;
    e_->image[nivra::G4SamplerWord(s, nivra::kG4SamplerFaceStride + 1)] = 0;
    Sampler(s, FilterWord(kPoint), AddressWord(kWrap, kWrap), LodWord(0, 0));
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t t = 0; t < 4; ++t)
            reinterpret_cast<uint32_t*>(Vram(kTexture + 0x100 * f))[t] = 0x10 * f + t;
    struct Case {
        const char* name;
        float dir[3];
        uint32_t face, x, y;
    };
    const Case cases[] = {
        // +X: sc = -z, tc = -y.
        {"+X", {1.0f, -0.5f, 0.5f}, 0, 0, 1},
        // -X: sc = z, tc = -y.
        {"-X", {-2.0f, 1.0f, 1.0f}, 1, 1, 0},
        // +Y: sc = x, tc = z.
        {"+Y", {0.5f, 1.0f, -0.5f}, 2, 1, 0},
        // -Y: sc = x, tc = -z.
        {"-Y", {-0.5f, -1.0f, -0.5f}, 3, 0, 1},
        // +Z: sc = x, tc = -y.
        {"+Z", {0.5f, 0.5f, 1.0f}, 4, 1, 0},
        // -Z: sc = -x, tc = -y.
        {"-Z", {0.5f, -0.5f, -1.0f}, 5, 0, 1},
        // x and z equal: x is the major axis; past the edge clamped.
        {"x before z", {1.0f, 0.0f, 1.0f}, 0, 0, 1},
    };
    plat::Eng3dSampler t;
    ASSERT_TRUE(Begin(&t, s)) << Faults();
    EXPECT_TRUE(t.cube);
    const float none[4] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rgba out{};
        plat::Eng3dSampleCube(t, c.dir, none, 0, out.data());
        ExpectNear(out, Argb(0xFF000000u | (0x10 * c.face + 2 * c.y + c.x)));
    }
    EXPECT_EQ(Faults(), "");
    // Face 5 past the end of video memory, and faces the driver could not
    // place at one stride: faults.
    const uint64_t vram = std::min<uint64_t>(chip->MemorySize(), chip->FrameBufferSize());
    e_->image[nivra::G4SamplerWord(s, nivra::kG4SamplerFaceStride)] = uint32_t(vram / 5) & 0xFFFFFF;
    e_->image[nivra::G4SamplerWord(s, nivra::kG4SamplerFaceStride + 1)] = uint32_t((vram / 5) >> 24);
    EXPECT_FALSE(Begin(&t, s));
    EXPECT_TRUE(Faulted(plat::EngineFaultKind::BusAddress));
    state_.faults.clear();
    e_->image[nivra::G4SamplerWord(s, nivra::kG4SamplerKind)] = nivra::kG4SamplerKindCubeApart;
    EXPECT_FALSE(Begin(&t, s));
    EXPECT_TRUE(Faulted(plat::EngineFaultKind::Unsupported3d));
}

// A volume of the image words: 2x2 texels, 4 slices (X8R8G8B8, pitch 8,
// slices of 8 rows: 64 bytes apart), texel (x, y) of slice k holding 0x10 k
// + 2 y + x. w picks the slice as u and v pick the texel.
TEST_F(Engine3dTextureTest, AVolumeSamplesItsSlicesByTheThirdCoordinateByTable) {
    const uint32_t s = 4, base = nivra::G4SamplerWord(s, nivra::kG4SamplerTexture);
    TextureWords(s, 8, 2, 2, 0, nivra::kG4SamplerKindVolume | 4u << nivra::kG4SamplerDepthShift);
    e_->image[nivra::G4SamplerWord(s, nivra::kG4SamplerFaceStride)] = 8;  // rows of a slice
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t t = 0; t < 4; ++t)
            reinterpret_cast<uint32_t*>(Vram(kTexture + 64 * k + 8 * (t / 2)))[t % 2] = 0x10 * k + t;
    struct Case {
        const char* name;
        uint32_t filter, address_w;
        float u, v, w;
        uint32_t want;  // blue (and green) of the sample
    };
    const Case cases[] = {
        {"point, slice 2", kPoint, kClamp, 0.75f, 0.25f, 0.6f, 0x21},
        {"point, slice 0, texel (1, 1)", kPoint, kClamp, 0.75f, 0.75f, 0.1f, 0x03},
        {"bilinear between slices 1 and 2", kLinear, kClamp, 0.25f, 0.25f, 0.5f, 0x18},
        {"bilinear a quarter of the way from slice 0", kLinear, kClamp, 0.25f, 0.25f, 0.1875f, 0x04},
        {"W clamped past the last slice", kPoint, kClamp, 0.25f, 0.25f, 1.2f, 0x30},
        {"W wrapped past the last slice", kPoint, kWrap, 0.25f, 0.25f, 1.2f, 0x00},
    };
    const float none[4] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sampler(s, FilterWord(c.filter), AddressWord(kClamp, kClamp) | c.address_w << 6, LodWord(0, 0));
        plat::Eng3dSampler t;
        ASSERT_TRUE(Begin(&t, s)) << Faults();
        Rgba out{};
        plat::Eng3dSample(t, c.u, c.v, none, 0, out.data(), c.w);
        EXPECT_NEAR(out[2] * 255.0f, float(c.want), 0.01f);
    }
    EXPECT_EQ(Faults(), "");
    // The last slice must lie in video memory.
    const uint64_t vram = std::min<uint64_t>(chip->MemorySize(), chip->FrameBufferSize());
    e_->image[base + nivra::kG4SurfAddressLow] = uint32_t(vram - 3 * 64) & 0xFFFFFF;
    e_->image[base + nivra::kG4SurfAddressHigh] = uint32_t((vram - 3 * 64) >> 24);
    plat::Eng3dSampler t;
    EXPECT_FALSE(Begin(&t, s));
    EXPECT_TRUE(Faulted(plat::EngineFaultKind::BusAddress));
}

// --- programs through the 3D port -------------------------------------------------------

using namespace ps_hw_words;

constexpr uint32_t kTarget = 0x20000;
constexpr uint32_t kPitch = 64;
constexpr uint32_t kSize = 8;
constexpr uint32_t kGuard = 0xA5A5A5A5u;

class Engine3dProgramTest : public EnginesTest {
public:
    void SetUp() override {
        EnginesTest::SetUp();
        eng->Enable3d();
        binding_.has_target = true;
        binding_.target = {kTarget, kPitch, kSize, kSize, plat::Engine3dFormat::A8R8G8B8};
        eng->Bind3d(binding_);
        for (uint32_t i = 0; i < kSize * kPitch / 4; ++i) Row(0)[i] = kGuard;
        Registers({{0x53, 0xF}});
    }
    uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(chip->FrameBuffer() + kTarget + y * kPitch); }
    void Registers(std::initializer_list<std::pair<uint32_t, uint32_t>> regs) {
        W(0x43C, plat::kEng3dSelectRegisters);
        for (const auto& r : regs) W(0x440, (r.first << 24) | r.second);
    }
    void Register(uint32_t word, uint32_t value) {
        W(0x43C, plat::kEng3dSelectRegisters + nivra::G4BankOf(word));
        W(0x440, (nivra::G4NumberOf(word) << 24) | (value & 0xFFFFFF));
    }
    void Load(uint32_t memory, uint32_t first, const std::vector<uint32_t>& words) {
        W(0x43C, (memory << 24) | plat::kEng3dLoadClass | first);
        for (uint32_t w : words) W(0x440, w);
    }
    // The program, its counts and order: `alu_first` the program begins with
    // ALU instructions; `alu_switch` / `tex_switch` the order sets' first words.
    void Program(const std::vector<Alu>& alu, const std::vector<uint32_t>& tex, bool alu_first = false,
                 uint32_t alu_switch = 0, uint32_t tex_switch = 0) {
        std::vector<uint32_t> words;
        for (const Alu& a : alu) words.insert(words.end(), a.w, a.w + 4);
        if (!words.empty()) Load(0x20, 0, words);
        if (!tex.empty()) Load(0x21, 0, tex);
        Registers({{nivra::kG4ProgramStart, alu_first ? 1u : 0u},
                   {nivra::kG4ProgramCounts, uint32_t(tex.size()) << 16 | uint32_t(alu.size())},
                   {nivra::kG4ProgramTexOrder, tex_switch},
                   {nivra::kG4ProgramAluOrder, alu_switch}});
    }
    void Constant(uint32_t n, const Rgba& v, bool fixed) {
        std::vector<uint32_t> w;
        for (float f : v) w.push_back(fixed ? uint32_t(int32_t(std::lround(f * 4096))) & 0xFFFFFF : Bits(f));
        Load(0x22, 4 * n, w);
    }
    // A rectangle over the whole target in one colour, two triangles.
    void DrawQuad(uint32_t colour) {
        const float s = float(kSize);
        const float v[6][2] = {{0, 0}, {s, 0}, {s, s}, {0, 0}, {s, s}, {0, s}};
        W(0x43C, plat::kEng3dSelectCommands);
        W(0x440, 0x24000000u | 6);
        W(0x43C, plat::kEng3dSelectData);
        for (const auto& p : v)
            for (uint32_t x : {Bits(p[0]), Bits(p[1]), Bits(0.5f), Bits(1.0f), colour}) W(0x440, x);
        W(0x43C, plat::kEng3dSelectRegisters);
    }
    // Every pixel of the target equal to `want` (A8R8G8B8).
    void ExpectTarget(uint32_t want) {
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) ASSERT_EQ(Row(int(y))[x], want) << x << "," << y;
    }

    plat::Engine3dBinding binding_;
};

TEST_F(Engine3dProgramTest, AModulateProgramMultipliesTheDiffuseColourByAConstant) {
    // MAD oC0, v0, c0, 0 with c0 in both constant forms.
    for (bool fixed : {true, false}) {
        SCOPED_TRACE(fixed ? "converted constant" : "float constant");
        Program({AluWords(kOpMad, kDstOut, 0, {kInput, 0}, {kConst, 0}, kZero)}, {});
        Constant(0, {0.5f, 1.0f, 0.25f, 1.0f}, fixed);
        DrawQuad(0x80FF80C0u);  // red 1, green 0.5, blue 0.75, alpha 0.5
        EXPECT_EQ(eng->FaultText(), "");
        // red 0.5 -> 128, green 0.5 -> 128, blue 0.1875 -> 48, alpha 0.5 -> 128
        ExpectTarget(0x80808030u);
    }
}

// The depth output (output 4's x) replaces the fragment's depth before the
// depth test and is what the test writes; a program without it leaves the
// fragment's depth (here 0: the viewport words give a depth range of 0). A
// D32F buffer cleared to 0.3 and the test LESS.
TEST_F(Engine3dProgramTest, TheDepthOutputIsTheDepthTheTestTakesByTable) {
    constexpr uint32_t kDepth = 0x60000;
    binding_.has_depth = true;
    binding_.depth = {kDepth, kPitch, kSize, kSize, plat::Engine3dFormat::D32F};
    eng->Bind3d(binding_);
    struct Case {
        const char* name;
        bool writes;
        float depth;  // c0.x, the depth output
        bool drawn;
        float stored;
    };
    const Case cases[] = {
        {"0.25 passes and is written", true, 0.25f, true, 0.25f},
        {"0.75 fails, the fragment's own 0 would pass", true, 0.75f, false, 0.3f},
        {"no depth output: the fragment's 0", false, 0.75f, true, 0.0f},
        {"beyond 1 clamped: fails", true, 7.0f, false, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < kSize * kPitch / 4; ++i) Row(0)[i] = kGuard;
        float* depth = reinterpret_cast<float*>(chip->FrameBuffer() + kDepth);
        for (uint32_t i = 0; i < kSize * kPitch / 4; ++i) depth[i] = 0.3f;
        std::vector<Alu> alu = {AluWords(kOpMov, kDstOut, 0, {kInput, 0}, kUnused, kUnused)};
        if (c.writes) alu.push_back(AluWords(kOpMov, kDstOut, 4, {kConst, 0}, kUnused, kUnused));
        Program(alu, {}, true);
        Constant(0, {c.depth, 0, 0, 0}, false);
        Registers({{0, 0xC}, {0x13, 1u << 16}});  // depth test and write, LESS
        DrawQuad(0xFF336699u);
        EXPECT_EQ(eng->FaultText(), "");
        EXPECT_EQ(Row(2)[3], c.drawn ? 0xFF336699u : kGuard);
        EXPECT_EQ(depth[2 * kPitch / 4 + 3], c.stored);
    }
    Registers({{0, 0}});
}

TEST_F(Engine3dProgramTest, TheFixedFunctionSelectAndModulateFormsGiveTheirColours) {
    // The generator's forms: a select of the diffuse colour (0 * 1 + v0,
    // saturated into r1) and a modulate of a texture by the current colour,
    // then the move to the output.
    const Src one{kLiteral, 0, 0x924};
    Program({AluWords(kOpMad, kDstTemp, 1, kZero, one, {kInput, 0}, true),
             AluWords(kOpMov, kDstOut, 0, {kTemp, 1}, kUnused, kUnused)},
            {});
    DrawQuad(0xFF336699u);
    ExpectTarget(0xFF336699u);

    // TEX r0 <- t0, s0 | MAD r1 sat, r0, v0, 0 | MOV oC0, r1: the texture
    // word first, then the ALU block. Without coordinates t0 is (0, 0): the
    // checkerboard's texel (0, 0).
    binding_.texture[0].bound = true;
    binding_.texture[0].format = 0x2030;
    binding_.texture[0].width = binding_.texture[0].height = 4;
    binding_.texture[0].offset[0] = 0x40000;
    binding_.texture[0].pitch[0] = 16;
    eng->Bind3d(binding_);
    uint32_t* tex = reinterpret_cast<uint32_t*>(chip->FrameBuffer() + 0x40000);
    for (uint32_t i = 0; i < 16; ++i) tex[i] = 0xFF000000u;
    tex[0] = 0x80FF8040u;
    Registers({});
    Register(nivra::G4SamplerWord(0, kAddress), AddressWord(kWrap, kWrap));
    Program({AluWords(kOpMad, kDstTemp, 1, {kTemp, 0}, {kInput, 0}, kZero, true),
             AluWords(kOpMov, kDstOut, 0, {kTemp, 1}, kUnused, kUnused)},
            {TexWord(1, 0, 0, 0)});
    DrawQuad(0xFF808080u);  // 128/255 grey
    EXPECT_EQ(eng->FaultText(), "");
    // red 1 * 0.502 -> 128, green 0.502 * 0.502 -> 64, blue 0.251 * 0.502 -> 32, alpha 0.502 * 1 -> 128
    ExpectTarget(0x80804020u);
}

TEST_F(Engine3dProgramTest, TheOrderWordsPutADependentReadBetweenTwoAluBlocks) {
    // A 4x1 texture of four colours; the coordinate comes from c1 through
    // t1 (FRC keeps it in the texture), so the ALU block must run before
    // the texture word and the output move after it.
    binding_.texture[0].bound = true;
    binding_.texture[0].format = 0x2031;
    binding_.texture[0].width = 4;
    binding_.texture[0].height = 1;
    binding_.texture[0].offset[0] = 0x40000;
    binding_.texture[0].pitch[0] = 16;
    eng->Bind3d(binding_);
    const uint32_t texels[4] = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0x00FFFFFFu};
    std::memcpy(chip->FrameBuffer() + 0x40000, texels, 16);
    Register(nivra::G4SamplerWord(0, kAddress), AddressWord(kClamp, kClamp));
    Constant(1, {1.625f, 0.5f, 0.0f, 0.0f}, true);  // FRC: u = 0.625, texel 2
    const std::vector<Alu> alu = {AluWords(kOpFrc, kDstTex, 1, {kConst, 1}, kUnused, kUnused),
                                  AluWords(kOpMov, kDstOut, 0, {kTemp, 3}, kUnused, kUnused)};
    // ALU 0, then the texture word (ALU set bit 0), then ALU 1.
    Program(alu, {TexWord(1, 0, 1, 3)}, true, 0x1, 0);
    DrawQuad(0xFF000000u);
    EXPECT_EQ(eng->FaultText(), "");
    ExpectTarget(0xFFFF0000u);
    // The same words in the order "texture word first" read t1 before it is
    // written: (0, 0) is texel 0.
    Program(alu, {TexWord(1, 0, 1, 3)}, false, 0, 0);
    DrawQuad(0xFF000000u);
    ExpectTarget(0xFF0000FFu);
}

TEST_F(Engine3dProgramTest, AKillDiscardsTheFragment) {
    // t2 = -c0 (negated), KILL t2: every fragment is discarded.
    Src neg{kConst, 0, 0x053, 8};
    Constant(0, {0.25f, 0.25f, 0.25f, 0.25f}, true);
    Program({AluWords(kOpMov, kDstTex, 2, neg, kUnused, kUnused),
             AluWords(kOpMov, kDstOut, 0, {kInput, 0}, kUnused, kUnused)},
            {TexWord(4, 0, 2, 0)}, true, 0x1, 0);
    DrawQuad(0xFFFFFFFFu);
    EXPECT_EQ(eng->FaultText(), "");
    ExpectTarget(kGuard);
    // c0 positive: nothing is killed.
    Program({AluWords(kOpMov, kDstTex, 2, {kConst, 0}, kUnused, kUnused),
             AluWords(kOpMov, kDstOut, 0, {kInput, 0}, kUnused, kUnused)},
            {TexWord(4, 0, 2, 0)}, true, 0x1, 0);
    DrawQuad(0xFFFFFFFFu);
    ExpectTarget(0xFFFFFFFFu);
}

TEST_F(Engine3dProgramTest, AProgramTheEngineCannotRunDropsTheDrawWithOneFault) {
    using K = plat::EngineFaultKind;
    struct Case {
        const char* name;
        std::vector<Alu> alu;
        std::vector<uint32_t> tex;
        uint32_t counts;  // 0: from the lists
        K kind;
    };
    Alu unknown = AluWords(kOpMov, kDstOut, 0, {kInput, 0}, kUnused, kUnused);
    unknown.w[3] = (unknown.w[3] & ~(0x1Fu << 16)) | (8u << 16);  // opcode 8 is never written
    const Case cases[] = {
        {"an unknown opcode", {unknown}, {}, 0, K::Unsupported3d},
        {"an unknown texture operation", {AluWords(kOpMov, kDstOut, 0, {kTemp, 0}, kUnused, kUnused)},
         {TexWord(2, 0, 0, 0)}, 0, K::Unsupported3d},
        {"sampler 9", {AluWords(kOpMov, kDstOut, 0, {kTemp, 0}, kUnused, kUnused)}, {TexWord(1, 9, 0, 0)}, 0,
         K::Unsupported3d},
        {"an output past the depth", {AluWords(kOpMov, kDstOut, 5, {kInput, 0}, kUnused, kUnused)}, {}, 0,
         K::Unsupported3d},
        {"more ALU instructions than loaded", {AluWords(kOpMov, kDstOut, 0, {kInput, 0}, kUnused, kUnused)}, {},
         40, K::BadDraw},
        {"more than the chip holds", {}, {}, 97, K::Unsupported3d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng->ClearFaults();
        Program(c.alu, c.tex);
        if (c.counts) Registers({{nivra::kG4ProgramCounts, c.counts}});
        DrawQuad(0xFFFFFFFFu);
        ASSERT_EQ(eng->Faults().size(), 1u) << eng->FaultText();
        EXPECT_EQ(eng->Faults()[0].kind, c.kind);
        ExpectTarget(kGuard);
    }
    // A sampler whose texture lies outside video memory.
    eng->ClearFaults();
    binding_.texture[0].bound = true;
    binding_.texture[0].width = binding_.texture[0].height = 4;
    binding_.texture[0].offset[0] = chip->FrameBufferSize() - 8;
    binding_.texture[0].pitch[0] = 16;
    eng->Bind3d(binding_);
    Program({AluWords(kOpMov, kDstOut, 0, {kTemp, 0}, kUnused, kUnused)}, {TexWord(1, 0, 0, 0)});
    DrawQuad(0xFFFFFFFFu);
    ASSERT_EQ(eng->Faults().size(), 1u) << eng->FaultText();
    EXPECT_EQ(eng->Faults()[0].kind, K::BusAddress);
    ExpectTarget(kGuard);
    // No program (both counts 0): the diffuse colour.
    eng->ClearFaults();
    Registers({{nivra::kG4ProgramCounts, 0}});
    DrawQuad(0xFF204060u);
    EXPECT_EQ(eng->FaultText(), "");
    ExpectTarget(0xFF204060u);
}

// A draw through the 3D port on the image-word road: the target, the layout
// with one texture coordinate, and a 16x16 mip chain drawn over 8x8 pixels
// (two texels a pixel) samples level 1; over 16x16 pixels level 0.
TEST_F(Engine3dProgramTest, ADrawsFootprintPicksTheMipLevel) {
    plat::Engine3dBinding b;  // no target: the image words say it all
    plat::Engine3dTexture& t = b.texture[0];
    t.bound = true;
    t.width = t.height = 16;
    t.levels = 5;
    constexpr uint64_t kTex = 0x40000;
    uint64_t at = kTex;
    for (uint32_t l = 0; l < 5; ++l) {
        const uint32_t n = std::max(16u >> l, 1u);
        t.offset[l] = at;
        t.pitch[l] = n * 4;
        for (uint32_t i = 0; i < n * n; ++i) reinterpret_cast<uint32_t*>(chip->FrameBuffer() + at)[i] = kLevelColour[l];
        at += uint64_t{n} * n * 4;
    }
    eng->Bind3d(b);
    constexpr uint32_t kBig = 16, kBigPitch = kBig * 4;
    const uint32_t rt = nivra::kG4WordRenderTarget;
    Register(rt + nivra::kG4SurfAddressLow, kTarget);
    Register(rt + nivra::kG4SurfAddressHigh, 0);
    Register(rt + nivra::kG4SurfPitch, kBigPitch);
    Register(rt + nivra::kG4SurfSize, kBig | (kBig << 12));
    Register(rt + nivra::kG4SurfFormat, 0x2030 | nivra::kG4SurfBound);
    // x, y, z, 1/w, diffuse, u, v: seven words of a triangle list.
    Register(nivra::kG4WordVertexLayout, 7 | (plat::kEng3dTriangleList << 8));
    Register(nivra::kG4WordVertexColors, 4 | (nivra::kG4VertexNone << 8) | (1u << 16) | (0xFu << 20));
    Register(nivra::kG4WordTexCoordWords, 5);
    Register(nivra::kG4WordTexCoordSizes, 1);  // two components
    Register(nivra::G4SamplerWord(0, kFilter), FilterWord(kPoint, 1));
    Register(nivra::G4SamplerWord(0, kAddress), AddressWord(kClamp, kClamp));
    Register(nivra::G4SamplerWord(0, kLod), LodWord(0, 11));
    Program({AluWords(kOpMov, kDstOut, 0, {kTemp, 0}, kUnused, kUnused)}, {TexWord(1, 0, 0, 0)});
    for (const auto& [span, level] : {std::pair{8.0f, 1}, std::pair{16.0f, 0}}) {
        SCOPED_TRACE(span);
        const float q[6][4] = {{0, 0, 0, 0}, {span, 0, 1, 0}, {span, span, 1, 1},
                               {0, 0, 0, 0}, {span, span, 1, 1}, {0, span, 0, 1}};
        W(0x43C, plat::kEng3dSelectCommands);
        W(0x440, 0x24000000u | 6);
        W(0x43C, plat::kEng3dSelectData);
        for (const auto& p : q)
            for (uint32_t x : {Bits(p[0]), Bits(p[1]), Bits(0.5f), Bits(1.0f), 0xFFFFFFFFu, Bits(p[2]), Bits(p[3])})
                W(0x440, x);
        W(0x43C, plat::kEng3dSelectRegisters);
        EXPECT_EQ(eng->FaultText(), "");
        const uint32_t* px = reinterpret_cast<const uint32_t*>(chip->FrameBuffer() + kTarget);
        EXPECT_EQ(px[3 * kBig + 3], kLevelColour[level]);
    }
}

// --- derivatives from the triangle's planes ---------------------------------------------

TEST_F(Engine3dTextureTest, TheTrianglesPlanesPickTheMipLevelOfAFragment) {
    // 16x16 chain; TEX r0 <- t0, s0 | MOV oC0, r0 from the image's loads.
    Texture32(16, 16, 5);
    for (uint32_t l = 0; l < 5; ++l) {
        const uint32_t n = std::max(16u >> l, 1u);
        for (uint32_t i = 0; i < n * n; ++i) Texels(l)[i] = kLevelColour[l];
    }
    Sampler(0, FilterWord(kPoint, 1), AddressWord(kWrap, kWrap), LodWord(0, 11));
    const Alu mov = AluWords(kOpMov, kDstOut, 0, {kTemp, 0}, kUnused, kUnused);
    e_->memory[0x20].assign(mov.w, mov.w + 4);
    e_->memory[0x21] = {TexWord(1, 0, 0, 0)};
    e_->image[nivra::kG4ProgramCounts] = (1u << 16) | 1;
    std::shared_ptr<plat::Eng3dProgramState> program;
    ASSERT_TRUE(plat::Eng3dProgramBegin(state_, *e_, &program)) << Faults();
    ASSERT_TRUE(program);
    struct Case {
        float span;        // pixels over which u and v run from 0 to 1
        float rhw_far;     // 1/w of the far vertex (1: no perspective)
        int64_t x, y;      // the fragment
        int level;
        float v_max = 1;   // v at the third vertex
    };
    const Case cases[] = {
        {16, 1, 3, 3, 0},   // one texel a pixel
        {8, 1, 3, 3, 1},    // two
        {2, 1, 1, 1, 3},    // eight
        {64, 1, 3, 3, 0},   // magnified
        // Receding: the far side (x large) is four times as far, so the
        // footprint grows along x.
        {16, 0.25f, 1, 1, 0},
        {16, 0.25f, 15, 1, 2},
        // v nearly still: u's footprint along x alone picks the level.
        {16, 0.25f, 14, 1, 1, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "span " << c.span << " rhw " << c.rhw_far << " at " << c.x);
        plat::Eng3dVertex v[3];
        const float pos[3][2] = {{0, 0}, {c.span, 0}, {0, c.span}};
        const float uv[3][2] = {{0, 0}, {1, 0}, {0, c.v_max}};
        for (int k = 0; k < 3; ++k) {
            v[k].x = int64_t(pos[k][0] * 16);
            v[k].y = int64_t(pos[k][1] * 16);
            v[k].rhw = k == 1 ? c.rhw_far : 1.0f;
            v[k].tex[0][0] = uv[k][0];
            v[k].tex[0][1] = uv[k][1];
        }
        plat::Eng3dTexPlanes planes;
        ASSERT_TRUE(plat::Eng3dTexPlanesOf(v[0], v[1], v[2], true, &planes));
        plat::Eng3dFragment f;
        f.x = c.x;
        f.y = c.y;
        const double q = planes.q[0] + planes.q[1] * c.x + planes.q[2] * c.y;
        for (int k = 0; k < 2; ++k)
            f.tex[0][k] = float((planes.tex[0][k][0] + planes.tex[0][k][1] * c.x + planes.tex[0][k][2] * c.y) / q);
        f.planes = &planes;
        Rgba out{};
        ASSERT_TRUE(plat::Eng3dProgramRun(*program, f, out.data()));
        ExpectNear(out, Argb(kLevelColour[c.level]));
        // Without planes the derivatives are 0: the most detailed level.
        f.planes = nullptr;
        ASSERT_TRUE(plat::Eng3dProgramRun(*program, f, out.data()));
        ExpectNear(out, Argb(kLevelColour[0]));
    }
    // A coordinate an ALU instruction wrote (MOV t0, t0 ahead of the texture
    // word) is a dependent read: derivatives 0, the most detailed level.
    const Alu copy = AluWords(kOpMov, kDstTex, 0, {kTexReg, 0}, kUnused, kUnused);
    e_->memory[0x20] = {copy.w[0], copy.w[1], copy.w[2], copy.w[3], mov.w[0], mov.w[1], mov.w[2], mov.w[3]};
    e_->image[nivra::kG4ProgramCounts] = (1u << 16) | 2;
    e_->image[nivra::kG4ProgramStart] = 1;
    e_->image[nivra::kG4ProgramAluOrder] = 1;
    ASSERT_TRUE(plat::Eng3dProgramBegin(state_, *e_, &program)) << Faults();
    plat::Eng3dVertex v[3];
    const float pos[3][2] = {{0, 0}, {2, 0}, {0, 2}};  // eight texels a pixel
    for (int k = 0; k < 3; ++k) {
        v[k].x = int64_t(pos[k][0] * 16);
        v[k].y = int64_t(pos[k][1] * 16);
        v[k].tex[0][0] = pos[k][0] / 2;
        v[k].tex[0][1] = pos[k][1] / 2;
    }
    plat::Eng3dTexPlanes planes;
    ASSERT_TRUE(plat::Eng3dTexPlanesOf(v[0], v[1], v[2], false, &planes));
    plat::Eng3dFragment f;
    f.x = f.y = 0;
    f.planes = &planes;
    Rgba out{};
    ASSERT_TRUE(plat::Eng3dProgramRun(*program, f, out.data()));
    ExpectNear(out, Argb(kLevelColour[0]));
}

}  // namespace
}  // namespace engines_test
