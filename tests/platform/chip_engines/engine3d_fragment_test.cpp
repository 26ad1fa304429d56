// The per-fragment side of the generation-4 3D engine: depth functions and
// formats, the depth bias, stencil operations (two-sided, wrapping and
// clamped, write mask), the alpha test, blend factors and operations, write
// masks, fog, the 16-bit and other packed render-target formats, tiled
// surfaces, and the faults of what it cannot use. Expected values are
// computed by hand in the comments.
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "nivra/g4_engine_words.h"
#include "platform/chip/engine3d_internal.h"
#include "tests/platform/chip_engines/engines_fixture.h"

namespace engines_test {
namespace {

using Fmt = plat::Engine3dFormat;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// The driver's sign-less reduced floats: a float's bits from 23 - n up.
uint32_t Reduced(float f, uint32_t n) { return (Bits(f) & 0x7FFFFFFFu) >> (23 - n); }

struct V {
    float x, y;
    uint32_t color = 0xFFFFFFFFu;
    float z = 0.5f;
    float rhw = 1.0f;
};

constexpr uint32_t kTarget = 0x20000;  // render target
constexpr uint32_t kDepth = 0x30000;   // depth buffer
constexpr uint32_t kPitch = 64;
constexpr uint32_t kSize = 4;          // 4 x 4 pixels
constexpr uint32_t kGuard = 0xA5A5A5A5u;

// D3DCMPFUNC, D3DSTENCILOP, D3DBLEND and D3DBLENDOP as the handlers store them.
enum Cmp : uint32_t { kNever = 1, kLess, kEqual, kLessEqual, kGreater, kNotEqual, kGreaterEqual, kAlways };
enum StencilOp : uint32_t { kKeep = 1, kZero, kReplace, kIncrSat, kDecrSat, kInvert, kIncr, kDecr };
enum Blend : uint32_t {
    kBZero = 1, kBOne, kSrcColor, kInvSrcColor, kSrcAlpha, kInvSrcAlpha, kDestAlpha, kInvDestAlpha, kDestColor,
    kInvDestColor, kSrcAlphaSat, kBothSrcAlpha, kBothInvSrcAlpha, kBlendFactor, kInvBlendFactor
};
enum BlendOp : uint32_t { kAdd = 1, kSubtract, kRevSubtract, kMin, kMax };

// Word 0 and 1 bits.
constexpr uint32_t kDepthTest = 1u << 3, kDepthWrite = 1u << 2, kAlphaTest = 1u << 20, kFog = 0xFu << 8;
constexpr uint32_t kStencil = 1u << 4;

uint32_t StencilOps(uint32_t fail, uint32_t zfail, uint32_t pass, uint32_t func) {
    return (pass - 1) | ((zfail - 1) << 3) | ((fail - 1) << 6) | ((func - 1) << 16);
}
uint32_t StencilMasks(uint32_t ref, uint32_t mask, uint32_t write) { return (ref << 16) | (mask << 8) | write; }
uint32_t BlendWord(uint32_t src, uint32_t dst, uint32_t op, uint32_t src_a = 0, uint32_t dst_a = 0, uint32_t op_a = 0) {
    return src | (dst << 4) | (op << 8) | (1u << 11) | (src_a << 12) | (dst_a << 16) | (op_a << 20) |
           ((src_a ? 1u : 0u) << 23);
}

class Engine3dFragmentTest : public EnginesTest {
public:
    void SetUp() override {
        EnginesTest::SetUp();
        eng->Enable3d();
        ASSERT_TRUE(eng->Has3d());
        Bind(Fmt::A8R8G8B8);
        ClearTarget(kGuard);
        Words({{83, 0xF}});
        Viewport(0.0f, 1.0f);
    }

    void Bind(Fmt format, bool tiled = false, uint32_t width = kSize) {
        binding = plat::Engine3dBinding{};
        binding.has_target = true;
        binding.target = {kTarget, kPitch, width, kSize, format, tiled};
        eng->Bind3d(binding);
    }
    void BindDepth(Fmt format, bool tiled = false, uint32_t offset = kDepth, uint32_t size = kSize) {
        binding.has_depth = true;
        binding.depth = {offset, kPitch, size, size, format, tiled};
        eng->Bind3d(binding);
    }

    uint8_t* Mem(uint32_t offset) { return chip->FrameBuffer() + offset; }
    uint32_t At(int x, int y) {
        uint32_t v;
        std::memcpy(&v, Mem(kTarget + y * kPitch + x * 4), 4);
        return v;
    }
    uint16_t At16(int x, int y) {
        uint16_t v;
        std::memcpy(&v, Mem(kTarget + y * kPitch + x * 2), 2);
        return v;
    }
    uint32_t DepthAt(int x, int y) {
        uint32_t v;
        std::memcpy(&v, Mem(kDepth + y * kPitch + x * 4), 4);
        return v;
    }
    // The target with a guard row above and below.
    void ClearTarget(uint32_t v) {
        for (uint32_t i = 0; i < (kSize + 2) * kPitch / 4; ++i)
            std::memcpy(Mem(kTarget - kPitch + 4 * i), &v, 4);
    }
    void ClearDepth(uint32_t v) {
        for (uint32_t i = 0; i < (kSize + 2) * kPitch / 4; ++i) std::memcpy(Mem(kDepth - kPitch + 4 * i), &v, 4);
    }

    // Image words n through their register banks.
    void Words(std::initializer_list<std::pair<uint32_t, uint32_t>> words) {
        for (const auto& w : words) {
            W(0x43C, plat::kEng3dSelectRegisters + nivra::G4BankOf(w.first));
            W(0x440, (nivra::G4NumberOf(w.first) << 24) | (w.second & 0xFFFFFFu));
        }
    }
    void Viewport(float min_z, float max_z, uint32_t size = kSize) {
        W(0x43C, plat::kEng3dSelectViewport);
        for (uint32_t v : {0u, 0u, size, size, Reduced(min_z, 15), Reduced(max_z, 15), 0u, 0u, 0u, 0u, 0u, 0u, 0u,
                           0u, 0u, 0u})
            W(0x440, v);
    }
    void Draw(std::initializer_list<V> vs) {
        W(0x43C, plat::kEng3dSelectCommands);
        W(0x440, 0x24000000u | uint32_t(vs.size()));
        W(0x43C, plat::kEng3dSelectData);
        for (const V& v : vs)
            for (uint32_t x : {Bits(v.x), Bits(v.y), Bits(v.z), Bits(v.rhw), v.color}) W(0x440, x);
        W(0x43C, plat::kEng3dSelectRegisters);  // the data end at the next select
    }
    // Two clockwise triangles over the whole target.
    void Quad(uint32_t color, float z = 0.5f, float rhw = 1.0f) {
        Draw({{-1, -1, color, z, rhw}, {5, -1, color, z, rhw}, {-1, 5, color, z, rhw}, {5, -1, color, z, rhw},
              {5, 5, color, z, rhw}, {-1, 5, color, z, rhw}});
    }
    // One counter-clockwise triangle over the whole target.
    void BackTriangle(uint32_t color, float z = 0.5f) { Draw({{-1, -1, color, z}, {-1, 20, color, z}, {20, -1, color, z}}); }
    void NoFaults() { EXPECT_EQ(eng->FaultText(), ""); }

    // The per-fragment side alone, fragments shaded directly: an engine of
    // the binding with these image words (the colour write mask all on),
    // its draw's state begun.
    struct Direct {
        std::unique_ptr<plat::EngState> s = std::make_unique<plat::EngState>();
        std::unique_ptr<plat::Eng3d> e = std::make_unique<plat::Eng3d>();
        plat::Eng3dPixelState ps;
        void Shade(const plat::Eng3dFragment& f) { plat::Eng3dShade(*e, ps, f); }
        bool NoFaults() const { return s->faults.empty(); }
    };
    std::unique_ptr<Direct> Begin(std::initializer_list<std::pair<uint32_t, uint32_t>> words) {
        auto d = std::make_unique<Direct>();
        d->s->chip = chip;
        d->e->binding = binding;
        d->e->image[83] = 0xF;
        for (const auto& [n, v] : words) d->e->image[n] = v;
        EXPECT_TRUE(plat::Eng3dPixelBegin(*d->s, *d->e, &d->ps));
        return d;
    }

    plat::Engine3dBinding binding;
};

// Each function against a stored depth below, equal to and above the
// fragment's: z 0.25 is 0x400000 in 24 bits (4194303.75 rounded).
TEST_F(Engine3dFragmentTest, DepthFunctionsCompareTheFragmentWithTheStoredDepth) {
    struct Case {
        uint32_t func;
        bool below, equal, above;  // drawn when the stored depth is below, equal to, above the fragment's
    };
    const Case cases[] = {
        {kNever, false, false, false},  {kLess, false, false, true},    {kEqual, false, true, false},
        {kLessEqual, false, true, true}, {kGreater, true, false, false}, {kNotEqual, true, false, true},
        {kGreaterEqual, true, true, false}, {kAlways, true, true, true},
    };
    BindDepth(Fmt::D24S8);
    for (const Case& c : cases) {
        for (bool write : {false, true}) {
            Words({{0, kDepthTest | (write ? kDepthWrite : 0)}, {19, (c.func - 1) << 16}});
            const std::pair<uint32_t, bool> stored[] = {{0x3FFFFF, c.below}, {0x400000, c.equal}, {0x400001, c.above}};
            for (const auto& [depth, drawn] : stored) {
                SCOPED_TRACE(testing::Message() << "func " << c.func << " stored 0x" << std::hex << depth << " write "
                                                << write);
                ClearTarget(kGuard);
                ClearDepth((depth << 8) | 0x5A);
                Quad(0xFF112233u, 0.25f);
                EXPECT_EQ(At(1, 2), drawn ? 0xFF112233u : kGuard);
                // The depth is written where the test passes; the stencil byte stays.
                EXPECT_EQ(DepthAt(1, 2), (write && drawn ? 0x40000000u : depth << 8) | 0x5A);
            }
        }
    }
    NoFaults();
}

// z 0.25 in each format; min z 0.25 and max z 0.75 map z 0 and 1 to 0.25
// and 0.75 (D16: 16383.75 -> 16384, 49151.25 -> 49151).
TEST_F(Engine3dFragmentTest, DepthFormatsAndTheViewportDepthRange) {
    struct Case {
        Fmt format;
        float min_z, max_z, z;
        uint32_t stored;
        uint32_t bytes;
    };
    const Case cases[] = {
        {Fmt::D16, 0.0f, 1.0f, 0.25f, 16384, 2},
        {Fmt::D24X8, 0.0f, 1.0f, 0.25f, 0x40000077u, 4},  // the low byte kept
        {Fmt::D24S8, 0.0f, 1.0f, 0.25f, 0x40000077u, 4},
        {Fmt::D32, 0.0f, 1.0f, 0.25f, 0x40000000u, 4},  // 1073741823.75
        {Fmt::D32F, 0.0f, 1.0f, 0.25f, 0x3E800000u, 4},
        {Fmt::D16, 0.25f, 0.75f, 0.0f, 16384, 2},
        {Fmt::D16, 0.25f, 0.75f, 1.0f, 49151, 2},
        {Fmt::D16, 0.0f, 1.0f, 1.5f, 65535, 2},   // clamped to 1
        {Fmt::D16, 0.0f, 1.0f, -0.5f, 0, 2},      // and to 0
    };
    Words({{0, kDepthTest | kDepthWrite}, {19, (kAlways - 1) << 16}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.format) << " z " << c.z << " range " << c.min_z << "-" << c.max_z);
        BindDepth(c.format);
        Viewport(c.min_z, c.max_z);
        ClearDepth(0x77777777u);
        Quad(0xFF000000u, c.z);
        uint32_t got = 0;
        std::memcpy(&got, Mem(kDepth + 3 * kPitch + 3 * c.bytes), c.bytes);
        EXPECT_EQ(got, c.stored);
        if (c.bytes == 2) {
            uint16_t next;
            std::memcpy(&next, Mem(kDepth + 3 * kPitch + 8), 2);
            EXPECT_EQ(next, 0x7777u);  // beyond the 4 pixels of the row
        }
    }
    // LESS against what was written: the same depth does not pass again, a
    // nearer one does.
    BindDepth(Fmt::D16);
    Viewport(0.0f, 1.0f);
    ClearDepth(0);
    Quad(0xFF000000u, 0.5f);
    Words({{19, (kLess - 1) << 16}});
    ClearTarget(kGuard);
    Quad(0xFF000001u, 0.5f);
    EXPECT_EQ(At(0, 0), kGuard);
    Quad(0xFF000002u, 0.4f);
    EXPECT_EQ(At(0, 0), 0xFF000002u);
    NoFaults();
}

// DEPTHBIAS and SLOPESCALEDEPTHBIAS (words 22-24, two singles split as the
// depth-bias handler writes them): the stored depth at pixel (1, 1) is the
// mapped z plus the bias plus the slope scale times the maximum depth
// slope, clamped to 0-1. The slanted triangle has z = 0.1 x (0.1 at the
// pixel, dz/dx 0.1, dz/dy 0); the level quad has slope 0.
TEST_F(Engine3dFragmentTest, DepthBiasAddsTheBiasAndTheScaledSlopeByTable) {
    struct Case {
        bool slanted;
        float bias, slope, min_z, max_z;
        float want;
    };
    const Case cases[] = {
        {false, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f},
        {false, -0.125f, 0.0f, 0.0f, 1.0f, 0.375f},
        {false, 0.25f, 4.0f, 0.0f, 1.0f, 0.75f},   // a level quad has no slope to scale
        {true, 0.0f, 0.0f, 0.0f, 1.0f, 0.1f},
        {true, 0.0f, 2.0f, 0.0f, 1.0f, 0.3f},      // 0.1 + 2 x 0.1
        {true, 0.05f, -1.0f, 0.0f, 1.0f, 0.05f},   // 0.1 + 0.05 - 0.1
        {true, 0.0f, 2.0f, 0.25f, 0.75f, 0.4f},    // 0.25 + 0.05, slope 0.05 in the range: + 0.1
        {false, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f},     // clamped to 1
        {false, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f},    // and to 0
        {false, NAN, INFINITY, 0.0f, 1.0f, 0.5f},  // not finite: no bias
    };
    BindDepth(Fmt::D32F);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.slanted ? "slanted" : "level") << " bias " << c.bias << " slope "
                                        << c.slope << " range " << c.min_z << "-" << c.max_z);
        const uint32_t b = Bits(c.bias), sl = Bits(c.slope);
        Words({{0, kDepthTest | kDepthWrite}, {19, (kAlways - 1) << 16}, {22, b & 0xFFFFFFu},
               {23, (b >> 24) | ((sl >> 24) << 8)}, {24, sl & 0xFFFFFFu}});
        Viewport(c.min_z, c.max_z);
        ClearDepth(0x77777777u);
        if (c.slanted) Draw({{0, -1, 0xFF000000u, 0.0f}, {8, -1, 0xFF000000u, 0.8f}, {0, 8, 0xFF000000u, 0.0f}});
        else Quad(0xFF000000u, 0.5f);
        float got;
        std::memcpy(&got, Mem(kDepth + kPitch + 4), 4);
        EXPECT_NEAR(got, c.want, 1e-6);
    }
    // A D16 buffer takes the biased depth in its 16 bits.
    BindDepth(Fmt::D16);
    Viewport(0.0f, 1.0f);
    const uint32_t b = Bits(-0.125f);
    Words({{22, b & 0xFFFFFFu}, {23, b >> 24}, {24, 0}});
    ClearDepth(0x77777777u);
    Quad(0xFF000000u, 0.5f);
    uint16_t d16;
    std::memcpy(&d16, Mem(kDepth + kPitch + 2), 2);
    EXPECT_EQ(d16, 24576u);  // 0.375 x 65535 = 24575.6
    NoFaults();
}

// Each operation on the pass, fail and depth-fail paths, with the write
// mask; the stencil buffer holds `initial` under depth 0x400000 (z 0.25).
TEST_F(Engine3dFragmentTest, StencilOperationsAndWriteMask) {
    struct Case {
        const char* name;
        uint32_t path;  // 0 pass, 1 stencil fails, 2 depth fails, 3 depth fails farther away
        uint32_t op, initial, ref, write_mask, want;
    };
    const Case cases[] = {
        {"keep", 0, kKeep, 0x80, 0x42, 0xFF, 0x80},
        {"zero", 0, kZero, 0x80, 0x42, 0xFF, 0x00},
        {"replace", 0, kReplace, 0x80, 0x42, 0xFF, 0x42},
        {"incr sat", 0, kIncrSat, 0x80, 0, 0xFF, 0x81},
        {"incr sat at 255", 0, kIncrSat, 0xFF, 0, 0xFF, 0xFF},
        {"decr sat", 0, kDecrSat, 0x80, 0, 0xFF, 0x7F},
        {"decr sat at 0", 0, kDecrSat, 0x00, 0, 0xFF, 0x00},
        {"invert", 0, kInvert, 0x0F, 0, 0xFF, 0xF0},
        {"incr wraps", 0, kIncr, 0xFF, 0, 0xFF, 0x00},
        {"decr wraps", 0, kDecr, 0x00, 0, 0xFF, 0xFF},
        {"write mask", 0, kReplace, 0x50, 0xAB, 0x0F, 0x5B},
        {"write mask on a wrap", 0, kIncr, 0x0F, 0, 0x0F, 0x00},
        {"fail op", 1, kInvert, 0x0F, 0, 0xFF, 0xF0},
        {"depth-fail op", 2, kReplace, 0x10, 0x99, 0xFF, 0x99},
        // Drawn at a depth of its own: a depth written on the fail path shows.
        {"depth-fail op, farther", 3, kIncrSat, 0x10, 0, 0xFF, 0x11},
    };
    BindDepth(Fmt::D24S8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path's op is c.op; the others would leave another value.
        const uint32_t other = c.op == kInvert ? kZero : kInvert;
        const uint32_t ops = c.path == 0   ? StencilOps(other, other, c.op, kAlways)
                             : c.path == 1 ? StencilOps(c.op, other, other, kNever)
                                           : StencilOps(other, c.op, other, kAlways);  // paths 2 and 3
        const uint32_t ref = c.ref;
        Words({{0, kDepthTest | kDepthWrite}, {1, kStencil}, {19, (kLess - 1) << 16},
               {35, StencilMasks(ref, 0xFF, c.write_mask)}, {36, ops}, {37, StencilMasks(ref, 0xFF, c.write_mask)},
               {38, ops}});
        ClearTarget(kGuard);
        ClearDepth(0x40000000u | c.initial);
        // The pass path draws nearer (z 0.125); the depth-fail paths at the
        // stored depth or farther (z 0.375), which LESS fails.
        Quad(0xFF445566u, c.path == 2 ? 0.25f : c.path == 3 ? 0.375f : 0.125f);
        const bool drawn = c.path == 0;
        EXPECT_EQ(At(2, 1), drawn ? 0xFF445566u : kGuard);
        EXPECT_EQ(DepthAt(2, 1) & 0xFF, c.want);
        EXPECT_EQ(DepthAt(2, 1) >> 8, drawn ? 0x200000u : 0x400000u);  // the depth is written only on pass
    }
    NoFaults();
}

// (ref & mask) FUNC (stencil & mask); two-sided: a counter-clockwise
// triangle takes words 37 and 38.
TEST_F(Engine3dFragmentTest, StencilFunctionsMasksAndTwoSides) {
    BindDepth(Fmt::D24S8);
    struct Case {
        uint32_t func, ref, mask, stored;
        bool pass;
    };
    const Case cases[] = {
        {kEqual, 0x12, 0xF0, 0x1F, true},      // 0x10 == 0x10
        {kEqual, 0x12, 0xFF, 0x1F, false},
        {kLess, 0x20, 0xF0, 0x3F, true},       // 0x20 < 0x30
        {kLess, 0x30, 0xF0, 0x3F, false},
        {kGreater, 0x40, 0xFF, 0x3F, true},    // ref greater than the stored value
        {kGreaterEqual, 0x3F, 0xFF, 0x3F, true},
        {kNotEqual, 0x01, 0xFE, 0x00, false},  // both 0 under the mask
        {kLessEqual, 0x05, 0x0F, 0xF4, false}, // 5 <= 4 fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "func " << c.func << " ref " << c.ref << " stored " << c.stored);
        Words({{0, 0}, {1, kStencil}, {35, StencilMasks(c.ref, c.mask, 0xFF)},
               {36, StencilOps(kZero, kZero, kInvert, c.func)}, {37, StencilMasks(c.ref, c.mask, 0xFF)},
               {38, StencilOps(kZero, kZero, kInvert, c.func)}});
        ClearTarget(kGuard);
        ClearDepth(0xABCDEF00u | c.stored);
        Quad(0xFF010203u);
        EXPECT_EQ(At(0, 3), c.pass ? 0xFF010203u : kGuard);
        EXPECT_EQ(DepthAt(0, 3), 0xABCDEF00u | (c.pass ? (~c.stored & 0xFF) : 0u));
    }

    // Front: replace with ref 0x11; back: increment, ref 0x22 and write
    // mask 0xF0, equal to 0x20 under mask 0xF0.
    Words({{1, kStencil}, {35, StencilMasks(0x11, 0xFF, 0xFF)}, {36, StencilOps(kKeep, kKeep, kReplace, kAlways)},
           {37, StencilMasks(0x22, 0xF0, 0xF0)}, {38, StencilOps(kKeep, kKeep, kIncr, kEqual)}});
    ClearDepth(0x2F);
    Quad(0xFF000001u);
    EXPECT_EQ(DepthAt(1, 1), 0x11u);
    ClearDepth(0x2F);
    BackTriangle(0xFF000002u);
    EXPECT_EQ(DepthAt(1, 1), 0x3Fu);  // 0x2F + 1 = 0x30 under write mask 0xF0: 0x30 | 0x0F
    NoFaults();
}

// ALPHAREF 128 is 514 on the 0-1024 scale; alphas 127, 128 and 129 are 509,
// 514 and 518. ALPHAREF 255 is 1024, as is alpha 255.
TEST_F(Engine3dFragmentTest, AlphaTestFunctions) {
    struct Case {
        uint32_t func;
        bool below, equal, above;
    };
    const Case cases[] = {
        {kNever, false, false, false},  {kLess, true, false, false},    {kEqual, false, true, false},
        {kLessEqual, true, true, false}, {kGreater, false, false, true}, {kNotEqual, true, false, true},
        {kGreaterEqual, false, true, true}, {kAlways, true, true, true},
    };
    for (const Case& c : cases) {
        Words({{0, kAlphaTest}, {51, ((c.func - 1) << 12) | 514}});
        const std::pair<uint32_t, bool> alphas[] = {{0x7F, c.below}, {0x80, c.equal}, {0x81, c.above}};
        for (const auto& [alpha, drawn] : alphas) {
            SCOPED_TRACE(testing::Message() << "func " << c.func << " alpha " << alpha);
            ClearTarget(kGuard);
            Quad((alpha << 24) | 0x123456u);
            EXPECT_EQ(At(3, 3), drawn ? (alpha << 24) | 0x123456u : kGuard);
        }
    }
    Words({{51, ((kEqual - 1) << 12) | 1024}});
    ClearTarget(kGuard);
    Quad(0xFF123456u);
    EXPECT_EQ(At(0, 0), 0xFF123456u);

    // A fragment the alpha test drops writes no depth.
    BindDepth(Fmt::D16);
    ClearDepth(0xFFFFFFFFu);
    Words({{0, kAlphaTest | kDepthTest | kDepthWrite}, {19, (kAlways - 1) << 16}, {51, ((kGreater - 1) << 12) | 514}});
    Quad(0x10000000u);
    EXPECT_EQ(DepthAt(0, 0), 0xFFFFFFFFu);
    Words({{0, 0}});
    NoFaults();
}

// Source 0x80FF4000 (alpha 128, red 255, green 64, blue 0) over the pixel
// 0x40408020 (alpha 64, red 64, green 128, blue 32); BLENDFACTOR 0x80402010.
// Channels are x / 255; each result rounds to the nearest.
TEST_F(Engine3dFragmentTest, BlendFactorsAndOperations) {
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t mode;
        uint32_t want;
    };
    const Case cases[] = {
        {"one, zero", BlendWord(kBOne, kBZero, kAdd), 1, 0x80FF4000u},
        {"zero, one", BlendWord(kBZero, kBOne, kAdd), 1, 0x40408020u},
        {"src colour", BlendWord(kSrcColor, kBZero, kAdd), 1, 0x40FF1000u},        // s*s: a 128*128/255 = 64
        {"inv src colour", BlendWord(kInvSrcColor, kBZero, kAdd), 1, 0x40003000u}, // g 64*191/255 = 47.9
        {"src alpha, inv", BlendWord(kSrcAlpha, kInvSrcAlpha, kAdd), 1, 0x60A06010u},  // r 128 + 64*127/255 = 159.9
        {"inv src alpha, src alpha", BlendWord(kInvSrcAlpha, kSrcAlpha, kAdd), 1, 0x609F6010u},
        {"dest alpha", BlendWord(kDestAlpha, kBZero, kAdd), 1, 0x20401000u},       // r 255*64/255 = 64
        {"inv dest alpha", BlendWord(kInvDestAlpha, kBZero, kAdd), 1, 0x60BF3000u},
        {"dest colour", BlendWord(kBZero, kDestColor, kAdd), 1, 0x10104004u},      // d*d: g 128*128/255 = 64.3
        {"inv dest colour", BlendWord(kBZero, kInvDestColor, kAdd), 1, 0x3030401Cu},
        {"src alpha sat", BlendWord(kSrcAlphaSat, kBZero, kAdd), 1, 0x80802000u},  // min(128, 191) = 128; alpha 1
        {"both src alpha", BlendWord(kBothSrcAlpha, kBZero, kAdd), 1, 0x60A06010u},     // = src alpha, inv
        {"both inv src alpha", BlendWord(kBothInvSrcAlpha, kBZero, kAdd), 1, 0x609F6010u},
        {"blend factor", BlendWord(kBlendFactor, kBZero, kAdd), 1, 0x40400800u},   // r 255*64/255
        {"inv blend factor", BlendWord(kInvBlendFactor, kBZero, kAdd), 1, 0x40BF3800u},
        {"add", BlendWord(kBOne, kBOne, kAdd), 1, 0xC0FFC020u},                    // red clamps
        {"subtract", BlendWord(kBOne, kBOne, kSubtract), 1, 0x40BF0000u},          // green 64 - 128 clamps to 0
        {"rev subtract", BlendWord(kBOne, kBOne, kRevSubtract), 1, 0x00004020u},
        {"min", BlendWord(kBZero, kBZero, kMin), 1, 0x40404000u},                  // factors not used
        {"max", BlendWord(kBZero, kBZero, kMax), 1, 0x80FF8020u},
        {"rev subtract, dest colour", BlendWord(kBOne, kDestColor, kRevSubtract), 1, 0x00000004u},
        // Separate alpha: alpha from bits 12-22.
        {"separate: alpha keeps", BlendWord(kBOne, kBOne, kAdd, kBZero, kBOne, kAdd), 6, 0x40FFC020u},
        {"separate: alpha blend factor", BlendWord(kSrcAlpha, kInvSrcAlpha, kAdd, kBlendFactor, kBZero, kAdd), 6,
         0x40A06010u},  // 128 * 128 / 255 = 64.25
        {"separate: alpha subtract", BlendWord(kBOne, kBOne, kAdd, kBOne, kBOne, kSubtract), 6, 0x40FFC020u},
        // Mode 1 uses the colour pair for alpha even with other alpha bits.
        {"one blend ignores the alpha pair", BlendWord(kBOne, kBZero, kAdd, kBZero, kBOne, kAdd), 1, 0x80FF4000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Words({{2130, c.mode}, {52, c.word}, {53, 0x402010}, {54, 0x80}});
        ClearTarget(0x40408020u);
        Quad(0x80FF4000u);
        EXPECT_EQ(At(2, 2), c.want);
    }
    // A target without alpha reads alpha 1: DESTALPHA keeps the source.
    Bind(Fmt::X8R8G8B8);
    Words({{2130, 1}, {52, BlendWord(kDestAlpha, kBZero, kAdd)}});
    ClearTarget(0x00408020u);
    Quad(0x80FF4000u);
    EXPECT_EQ(At(2, 2), 0xFFFF4000u);
    Words({{2130, 0}});
    NoFaults();
}

TEST_F(Engine3dFragmentTest, ColourWriteMaskKeepsTheMaskedChannels) {
    struct Case {
        uint32_t mask;  // bit 0 blue, 1 green, 2 red, 3 alpha
        uint32_t want;
    };
    const Case cases[] = {{0xF, 0x11223344u}, {0x0, 0xA5A5A5A5u}, {0x1, 0xA5A5A544u}, {0x2, 0xA5A533A5u},
                          {0x4, 0xA522A5A5u}, {0x8, 0x11A5A5A5u}, {0x6, 0xA52233A5u}};
    for (const Case& c : cases) {
        Words({{83, c.mask}});
        ClearTarget(kGuard);
        Quad(0x11223344u);
        EXPECT_EQ(At(1, 1), c.want) << c.mask;
    }
    // Blending reads the whole pixel but writes only the mask's channels.
    Words({{83, 0x2}, {2130, 1}, {52, BlendWord(kBOne, kBOne, kAdd)}});
    ClearTarget(0x01010101u);
    Quad(0x11223344u);
    EXPECT_EQ(At(1, 1), 0x01013401u);
    Words({{83, 0xF}, {2130, 0}});
    NoFaults();
}

// Diffuse 0x40FF8040: alpha 64, red 255, green 128, blue 64.
TEST_F(Engine3dFragmentTest, PackedTargetFormats) {
    struct Case {
        Fmt format;
        uint32_t bytes, want;
    };
    const Case cases[] = {
        {Fmt::R5G6B5, 2, 0xFC08},       // 31, 128*63/255 = 31.6 -> 32, 64*31/255 = 7.8 -> 8
        {Fmt::A1R5G5B5, 2, 0x7E08},     // alpha 0.25 -> 0, green 15.6 -> 16
        {Fmt::X1R5G5B5, 2, 0xFE08},     // the X bit written as one
        {Fmt::A4R4G4B4, 2, 0x4F84},     // alpha 3.8 -> 4, green 7.5 -> 8, blue 3.8 -> 4
        {Fmt::A8R8G8B8, 4, 0x40FF8040u},
        {Fmt::X8R8G8B8, 4, 0xFFFF8040u},
        {Fmt::A8B8G8R8, 4, 0x404080FFu},
        {Fmt::X8B8G8R8, 4, 0xFF4080FFu},
        {Fmt::A2R10G10B10, 4, 0x7FF80901u},  // alpha 0.75 -> 1, green 513.5 -> 514, blue 256.8 -> 257
        {Fmt::A2B10G10R10, 4, 0x50180BFFu},
        // Luminance from red; floats as they are (green 0.50196 a half of
        // mantissa 4.02 -> 4).
        {Fmt::L8, 1, 0xFFu},
        {Fmt::A8L8, 2, 0x40FFu},
        {Fmt::L16, 2, 0xFFFFu},
        {Fmt::R32F, 4, 0x3F800000u},
        {Fmt::G16R16F, 4, 0x38043C00u},
        {Fmt::R16F, 2, 0x3C00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        Bind(c.format);
        ClearTarget(kGuard);
        Quad(0x40FF8040u);
        uint32_t got = 0;
        std::memcpy(&got, Mem(kTarget + 2 * kPitch + 3 * c.bytes), c.bytes);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(At(int(c.bytes), 2), kGuard);  // the bytes after the row's last pixel
    }
    // Float targets are not clamped: 2.5 and -0.75 stay; blending reads the
    // stored floats (ONE, ONE: -0.75 + 1.5).
    for (Fmt f : {Fmt::R32F, Fmt::R16F}) {
        SCOPED_TRACE(int(f));
        Bind(f);
        const auto d = Begin({});
        plat::Eng3dFragment frag;
        frag.color[0][0] = 2.5f;
        d->Shade(frag);
        frag.x = 1;
        frag.color[0][0] = -0.75f;
        d->Shade(frag);
        const uint32_t bytes = f == Fmt::R32F ? 4 : 2;
        uint32_t got[2] = {};
        std::memcpy(&got[0], Mem(kTarget), bytes);
        std::memcpy(&got[1], Mem(kTarget + bytes), bytes);
        EXPECT_EQ(got[0], f == Fmt::R32F ? 0x40200000u : 0x4100u);
        EXPECT_EQ(got[1], f == Fmt::R32F ? 0xBF400000u : 0xBA00u);
        const auto blend = Begin({{2130, 1}, {52, BlendWord(kBOne, kBOne, kAdd)}});
        std::memcpy(Mem(kTarget), f == Fmt::R32F ? "\x00\x00\xC0\x3F" : "\x00\x3E", bytes);  // 1.5
        frag.x = 0;
        blend->Shade(frag);
        std::memcpy(&got[0], Mem(kTarget), bytes);
        EXPECT_EQ(got[0], f == Fmt::R32F ? 0x3F400000u : 0x3A00u);  // -0.75 + 1.5 = 0.75
        EXPECT_TRUE(d->NoFaults() && blend->NoFaults());
    }
    // 16 bits: the write mask by channel, blending from the stored channels,
    // alpha 1 for R5G6B5.
    Bind(Fmt::R5G6B5);
    Words({{83, 0x2}});
    ClearTarget(0);
    Quad(0x40FF8040u);
    EXPECT_EQ(At16(0, 0), 0x0400);  // green 32 only
    Words({{83, 0xF}, {2130, 1}, {52, BlendWord(kBOne, kBOne, kAdd)}});
    ClearTarget(0x08210821u);  // red, green, blue 1
    Quad(0x40FF8040u);
    EXPECT_EQ(At16(0, 0), 0xFC29);  // red clamps, green 31.6 + 1 -> 33, blue 7.8 + 1 -> 9
    Words({{52, BlendWord(kDestAlpha, kBZero, kAdd)}});
    ClearTarget(0);
    Quad(0x40FF8040u);
    EXPECT_EQ(At16(0, 0), 0xFC08);
    Bind(Fmt::A1R5G5B5);
    Words({{52, BlendWord(kBZero, kDestAlpha, kAdd)}});  // destination alpha 1 keeps the pixel
    ClearTarget(0x80018001u);
    Quad(0x40FF8040u);
    EXPECT_EQ(At16(0, 0), 0x8001);
    Words({{2130, 0}});
    NoFaults();
}

// White under a fog of red 255, green 128 (514 / 1024), blue 0; the table
// modes on z (word 112 bit 4) and on w (bit 4 clear: the reciprocal of the
// vertices' 1/w), linear from 0 to 1.
TEST_F(Engine3dFragmentTest, TableFog) {
    const uint32_t density_one = Reduced(1.0f, 5) << 8;
    struct Case {
        const char* name;
        uint32_t mode;  // word 112
        float z, rhw;
        uint32_t want;
    };
    const Case cases[] = {
        // f = 0.75: red 255, green 191.25 + 0.25 * 128.5 = 223.4, blue 191.25.
        {"linear", 0x15, 0.25f, 1.0f, 0xFFFFDFBFu},
        {"linear beyond the end", 0x15, 1.0f, 1.0f, 0xFFFF8000u},  // f = 0: the fog colour (green 514/1024*255 = 128)
        {"linear before the start", 0x15, -0.5f, 1.0f, 0xFFFFFFFFu},
        // EXP: f = e^-0.5 = 0.6065; green 154.7 + 0.3935 * 128 = 205.0, blue 154.7.
        {"exp", 0x13, 0.5f, 1.0f, 0xFFFFCD9Bu},
        // EXP2: f = e^-0.25 = 0.7788; green 198.6 + 0.2212 * 128 = 226.9, blue 198.6.
        {"exp2", 0x12, 0.5f, 1.0f, 0xFFFFE3C7u},
        // The same of w: w 0.25 (1/w 4) and 0.5 (1/w 2) whatever z is.
        {"linear of w", 0x05, 0.9f, 4.0f, 0xFFFFDFBFu},
        {"linear of w beyond the end", 0x05, 0.25f, 0.5f, 0xFFFF8000u},
        {"exp of w", 0x03, 0.9f, 2.0f, 0xFFFFCD9Bu},
        {"exp2 of w", 0x02, 0.0f, 2.0f, 0xFFFFE3C7u},
    };
    Words({{0, kFog}, {113, (514u << 12) | 0}, {114, 1024}, {115, Reduced(0.0f, 7)}, {119, Reduced(1.0f, 7)},
           {120, density_one}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Words({{112, c.mode}});
        ClearTarget(kGuard);
        Quad(0xFFFFFFFFu, c.z, c.rhw);
        EXPECT_EQ(At(1, 3), c.want);
    }
    // Alpha is not fogged.
    Words({{112, 0x15}});
    Quad(0x40FFFFFFu, 1.0f);
    EXPECT_EQ(At(1, 3), 0x40FF8000u);
    Words({{0, 0}});
    NoFaults();
}

// Vertex fog (no table mode) takes the fragment's fog factor, which the
// primitive side interpolates: shaded here directly. White under the fog of
// TableFog at f = 0.25: green 0.25 + 0.75 * 514 / 1024 = 0.6265 -> 159.8,
// blue 63.75.
TEST_F(Engine3dFragmentTest, VertexFogTakesTheFragmentsFogFactor) {
    // The second code of a linear mode left over in word 112: only bits 0-2 count.
    const auto d = Begin({{0, kFog}, {112, 0x500}, {113, 514u << 12}, {114, 1024}});
    const std::pair<float, uint32_t> cases[] = {{0.25f, 0xFFFFA040u}, {1.0f, 0xFFFFFFFFu}, {0.0f, 0xFFFF8000u}};
    for (const auto& [fog, want] : cases) {
        plat::Eng3dFragment f;
        f.x = 1;
        f.y = 2;
        for (float& c : f.color[0]) c = 1.0f;
        f.fog = fog;
        d->Shade(f);
        EXPECT_EQ(At(1, 2), want) << fog;
    }
    EXPECT_TRUE(d->NoFaults());
}

// SPECULARENABLE (word 0 bits 12-15): the specular colour's red, green and
// blue added to the colour, clamped, before fog; alpha is the colour's.
TEST_F(Engine3dFragmentTest, SpecularIsAddedAfterTheColourByTable) {
    struct Case {
        const char* name;
        uint32_t word0;
        float diffuse[4], specular[4];
        uint32_t want;
    };
    const Case cases[] = {
        {"off", 0, {0.25f, 0.5f, 0.0f, 0.5f}, {0.5f, 0.25f, 1.0f, 1.0f}, 0x80408000u},
        {"on", 0xFu << 12, {0.25f, 0.5f, 0.0f, 0.5f}, {0.5f, 0.25f, 1.0f, 1.0f}, 0x80BFBFFFu},
        {"on, clamped", 0xFu << 12, {0.75f, 1.0f, 0.5f, 1.0f}, {0.5f, 0.25f, 0.75f, 0.0f}, 0xFFFFFFFFu},
        // Then fogged: white at f = 0.25 under the fog of TableFog's colour.
        {"on, then vertex fog", (0xFu << 12) | kFog, {0.5f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.25f},
         0xFFFFA040u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = Begin({{0, c.word0}, {113, 514u << 12}, {114, 1024}});
        plat::Eng3dFragment f;
        f.x = 2;
        f.y = 1;
        std::memcpy(f.color[0], c.diffuse, sizeof c.diffuse);
        std::memcpy(f.color[1], c.specular, sizeof c.specular);
        f.fog = c.specular[3];
        d->Shade(f);
        EXPECT_EQ(At(2, 1), c.want);
        EXPECT_TRUE(d->NoFaults());
    }
}

// Dither (word 1907 bit 0) on 16-bit targets: a flat colour between two
// steps of a channel covers a 4x4 block with both, as many of the upper as
// the fraction says (an ordered dither keeps the block's mean); without it,
// or on a 32-bit target, every pixel takes the nearest step. Alpha is not
// dithered.
TEST_F(Engine3dFragmentTest, DitherOrdersTheStepsOf16BitTargetsByTable) {
    struct Case {
        const char* name;
        Fmt format;
        bool dither;
        // Per channel (red, green, blue, alpha): the two steps and how many
        // of the 16 pixels take the upper.
        uint32_t shift[4], bits[4];
        uint32_t lower[4], upper_count[4];
    };
    // Red 10.25 / 31, green 20.625 / 63 (A1R5G5B5's 5-bit green: 10.149 /
    // 31), blue 3.75 / 31, alpha 0.75.
    const float colour[4] = {10.25f / 31, 20.625f / 63, 3.75f / 31, 0.75f};
    const Case cases[] = {
        {"R5G6B5 dithered", Fmt::R5G6B5, true, {11, 5, 0, 0}, {5, 6, 5, 0}, {10, 20, 3, 0}, {4, 10, 12, 0}},
        {"R5G6B5 not dithered", Fmt::R5G6B5, false, {11, 5, 0, 0}, {5, 6, 5, 0}, {10, 20, 3, 0}, {0, 16, 16, 0}},
        {"A1R5G5B5 dithered, alpha the nearest", Fmt::A1R5G5B5, true, {10, 5, 0, 15}, {5, 5, 5, 1}, {10, 10, 3, 0},
         {4, 2, 12, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bind(c.format);
        const auto d = Begin({{nivra::kG4WordDither, c.dither ? nivra::kG4DitherOn : 0}});
        uint32_t upper[4] = {};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                plat::Eng3dFragment f;
                f.x = x;
                f.y = y;
                std::memcpy(f.color[0], colour, sizeof colour);
                d->Shade(f);
                for (int k = 0; k < 4; ++k) {
                    if (!c.bits[k]) continue;
                    const uint32_t v = (At16(x, y) >> c.shift[k]) & ((1u << c.bits[k]) - 1);
                    EXPECT_TRUE(v == c.lower[k] || v == c.lower[k] + 1) << k << " at " << x << ", " << y << ": " << v;
                    upper[k] += v == c.lower[k] + 1;
                }
            }
        for (int k = 0; k < 4; ++k) {
            if (!c.bits[k]) continue;
            EXPECT_EQ(upper[k], c.upper_count[k]) << "channel " << k;
        }
        EXPECT_TRUE(d->NoFaults());
    }
    // A 32-bit target is not dithered: red 10.25 / 31 is 84.3, 84 everywhere.
    Bind(Fmt::A8R8G8B8);
    const auto d = Begin({{nivra::kG4WordDither, nivra::kG4DitherOn}});
    for (int x = 0; x < 4; ++x) {
        plat::Eng3dFragment f;
        f.x = x;
        std::memcpy(f.color[0], colour, sizeof colour);
        d->Shade(f);
        EXPECT_EQ((At(x, 0) >> 16) & 0xFF, 84u);
    }
}

// sRGB writes (word 83 bits 4 and 6): red, green and blue go into the
// target as sRGB, c <= 0.0031308 ? 12.92 c : 1.055 c^(1/2.4) - 0.055, alpha
// as it is; blending then takes the converted colour.
TEST_F(Engine3dFragmentTest, SrgbWritesConvertTheColourByTable) {
    struct Case {
        const char* name;
        float colour[4];
        uint32_t want;
    };
    const Case cases[] = {
        // 0.5 -> 0.7354 (187.5 -> 188), 0.002 -> 0.02584 (6.6 -> 7), 1 -> 1; alpha 0.5 -> 128.
        {"mid, dark, full", {0.5f, 0.002f, 1.0f, 0.5f}, 0x80BC07FFu},
        {"black and beyond 1", {0.0f, 2.0f, 0.2159f, 1.0f}, 0xFF00FF80u},  // 0.2159 -> 0.5020 (128.01 -> 128)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = Begin({{83, 0x5F}});
        plat::Eng3dFragment f;
        f.x = 1;
        f.y = 1;
        std::memcpy(f.color[0], c.colour, sizeof c.colour);
        d->Shade(f);
        EXPECT_EQ(At(1, 1), c.want);
        EXPECT_TRUE(d->NoFaults());
    }
}

// Tiles of 32 bytes by 8 rows: pixel (9, 3) of a 16-pixel-wide A8R8G8B8
// target is in tile 1 (8 pixels a tile row), byte 4 (1 + 8 * 3) = 100; of a
// D16 buffer in tile 0 (16 pixels), byte 2 (9 + 16 * 3) = 114.
TEST_F(Engine3dFragmentTest, TiledTargetAndDepthBuffer) {
    Bind(Fmt::A8R8G8B8, true, 16);
    BindDepth(Fmt::D16, true, kDepth, 16);
    Words({{0, kDepthTest | kDepthWrite}, {19, (kAlways - 1) << 16}});
    std::memset(Mem(kTarget), 0xA5, 512);
    std::memset(Mem(kDepth), 0xA5, 512);
    Draw({{8.5f, 2.5f, 0xFF123456u, 0.25f}, {9.5f, 2.5f, 0xFF123456u, 0.25f}, {8.5f, 3.5f, 0xFF123456u, 0.25f},
          {9.5f, 2.5f, 0xFF123456u, 0.25f}, {9.5f, 3.5f, 0xFF123456u, 0.25f}, {8.5f, 3.5f, 0xFF123456u, 0.25f}});
    EXPECT_EQ(eng->Stats3d().pixels, 1u);
    for (uint32_t i = 0; i < 512; ++i) {
        const bool colour = i >= 356 && i < 360, depth = i >= 114 && i < 116;
        if (!colour) {
            EXPECT_EQ(Mem(kTarget)[i], 0xA5) << i;
        }
        if (!depth) {
            EXPECT_EQ(Mem(kDepth)[i], 0xA5) << i;
        }
    }
    uint32_t c;
    std::memcpy(&c, Mem(kTarget + 356), 4);
    EXPECT_EQ(c, 0xFF123456u);
    uint16_t d;
    std::memcpy(&d, Mem(kDepth + 114), 2);
    EXPECT_EQ(d, 16384);
    NoFaults();
}

// Rows 4-7 of a tile follow rows 0-3 in it, and row 8 starts the next row
// of tiles: pixel (x, y) of a 32-bit target 16 wide is at tile x / 8 + 2 (y / 8),
// byte 4 (x % 8 + 8 (y % 8)); of a D16 buffer at tile y / 8, byte 2 (x + 16 (y % 8)).
TEST_F(Engine3dFragmentTest, TiledRowsFourToSevenAndTheNextTileRow) {
    Bind(Fmt::A8R8G8B8, true, 16);
    BindDepth(Fmt::D16, true, kDepth, 16);
    binding.target.height = 16;
    eng->Bind3d(binding);
    Viewport(0.0f, 1.0f, 16);
    Words({{0, kDepthTest | kDepthWrite}, {19, (kAlways - 1) << 16}});
    for (uint32_t y : {4u, 5u, 6u, 7u, 12u}) {
        SCOPED_TRACE(y);
        std::memset(Mem(kTarget), 0xA5, 1024);
        std::memset(Mem(kDepth), 0xA5, 1024);
        const float t = float(y) - 0.5f, b = float(y) + 0.5f;
        Draw({{8.5f, t, 0xFF123456u, 0.25f}, {9.5f, t, 0xFF123456u, 0.25f}, {8.5f, b, 0xFF123456u, 0.25f},
              {9.5f, t, 0xFF123456u, 0.25f}, {9.5f, b, 0xFF123456u, 0.25f}, {8.5f, b, 0xFF123456u, 0.25f}});
        const uint32_t colour = 256 * (1 + 2 * (y / 8)) + 4 * (1 + 8 * (y % 8));
        const uint32_t depth = 256 * (y / 8) + 2 * (9 + 16 * (y % 8));
        uint32_t c;
        std::memcpy(&c, Mem(kTarget + colour), 4);
        EXPECT_EQ(c, 0xFF123456u);
        uint16_t d;
        std::memcpy(&d, Mem(kDepth + depth), 2);
        EXPECT_EQ(d, 16384);
        for (uint32_t i = 0; i < 1024; ++i) {
            if (i < colour || i >= colour + 4) {
                EXPECT_EQ(Mem(kTarget)[i], 0xA5) << i;
            }
            if (i < depth || i >= depth + 2) {
                EXPECT_EQ(Mem(kDepth)[i], 0xA5) << i;
            }
        }
    }
    NoFaults();
}

// The driver's road: the depth buffer in image words 1876-1881, the
// render target in 1870-1875.
TEST_F(Engine3dFragmentTest, TargetsFromTheImageWords) {
    Words({{nivra::kG4WordDepthBuffer + 0, kDepth}, {nivra::kG4WordDepthBuffer + 1, 0},
           {nivra::kG4WordDepthBuffer + 2, kPitch}, {nivra::kG4WordDepthBuffer + 3, kSize | (kSize << 12)},
           {nivra::kG4WordDepthBuffer + 4, 0x2033 | nivra::kG4SurfBound | nivra::kG4SurfDepthTest},
           {0, kDepthTest | kDepthWrite}, {19, (kLessEqual - 1) << 16}});
    ClearDepth(0x80000011u);
    Quad(0xFF000001u, 0.25f);
    EXPECT_EQ(DepthAt(3, 3), 0x40000011u);
    EXPECT_EQ(At(3, 3), 0xFF000001u);
    ClearTarget(kGuard);
    Quad(0xFF000002u, 0.75f);  // farther: fails
    EXPECT_EQ(At(3, 3), kGuard);
    // ZENABLE off (the format word's depth-test bit clear, word 0 bit 3
    // still set for the bound buffer): neither tested nor written.
    Words({{nivra::kG4WordDepthBuffer + 4, 0x2033 | nivra::kG4SurfBound}});
    Quad(0xFF000003u, 0.75f);
    EXPECT_EQ(At(3, 3), 0xFF000003u);
    EXPECT_EQ(DepthAt(3, 3), 0x40000011u);

    // A tiled R5G6B5 target 32 pixels wide in words 1870-1875 (two tiles a
    // tile row): pixel (17, 3) at byte 2 (1 + 16 * 3) = 98 of tile 1; linear
    // it would be at 3 * 64 + 34 = 226.
    eng->Bind3d(plat::Engine3dBinding{});
    const uint32_t t = nivra::kG4WordRenderTarget;
    Words({{t + 0, kTarget}, {t + 1, 0}, {t + 2, 64}, {t + 3, 32 | (kSize << 12)},
           {t + 4, 0x1018 | nivra::kG4SurfTiled | nivra::kG4SurfBound}, {0, 0}});
    // Without the binding the layout words say the vertex: five words of a
    // triangle list, the diffuse colour in word 4.
    Words({{nivra::kG4WordVertexLayout, 5 | (plat::kEng3dTriangleList << 8)},
           {nivra::kG4WordVertexColors, 4 | (nivra::kG4VertexNone << 8) | (0xFu << 20)}});
    std::memset(Mem(kTarget), 0xA5, 512);
    Draw({{16.5f, 2.5f, 0x40FF8040u}, {17.5f, 2.5f, 0x40FF8040u}, {16.5f, 3.5f, 0x40FF8040u}});
    Draw({{17.5f, 2.5f, 0x40FF8040u}, {17.5f, 3.5f, 0x40FF8040u}, {16.5f, 3.5f, 0x40FF8040u}});
    for (uint32_t i = 0; i < 512; ++i) {
        if (i != 354 && i != 355) {
            EXPECT_EQ(Mem(kTarget)[i], 0xA5) << i;
        }
    }
    uint16_t c;
    std::memcpy(&c, Mem(kTarget + 354), 2);
    EXPECT_EQ(c, 0xFC08);
    NoFaults();
}

TEST_F(Engine3dFragmentTest, WhatTheFragmentSideCannotUseGoesToTheFaultLog) {
    struct Case {
        const char* name;
        void (*set)(Engine3dFragmentTest*);
        plat::EngineFaultKind kind;
        bool drawn;
    };
    const Case cases[] = {
        {"depth buffer outside video memory",
         [](Engine3dFragmentTest* t) {
             t->BindDepth(Fmt::D24S8, false, uint32_t(t->chip->MemorySize() - 64));
             t->Words({{0, kDepthTest}});
         },
         plat::EngineFaultKind::BusAddress, false},
        {"tiled depth buffer outside video memory",
         [](Engine3dFragmentTest* t) {
             t->BindDepth(Fmt::D16, true, uint32_t(t->chip->MemorySize() - 224));  // linear, it would fit
             t->Words({{0, kDepthTest}});
         },
         plat::EngineFaultKind::BusAddress, false},
        {"depth buffer smaller than the target",
         [](Engine3dFragmentTest* t) {
             t->BindDepth(Fmt::D16, false, kDepth, 2);
             t->Words({{0, kDepthTest}});
         },
         plat::EngineFaultKind::BadDraw, false},
        {"depth buffer of a colour format",
         [](Engine3dFragmentTest* t) {
             t->BindDepth(Fmt::A8R8G8B8);
             t->Words({{0, kDepthTest}});
         },
         plat::EngineFaultKind::Unsupported3d, false},
        {"depth writes without a depth buffer", [](Engine3dFragmentTest* t) { t->Words({{0, kDepthWrite}}); },
         plat::EngineFaultKind::BadDraw, true},
        {"stencil without a stencil",
         [](Engine3dFragmentTest* t) {
             t->BindDepth(Fmt::D24X8);
             t->Words({{1, kStencil}});
         },
         plat::EngineFaultKind::BadDraw, true},
        {"blend mode 3", [](Engine3dFragmentTest* t) { t->Words({{2130, 3}, {52, BlendWord(kBOne, kBOne, kAdd)}}); },
         plat::EngineFaultKind::Unsupported3d, false},
        {"blend operation 0", [](Engine3dFragmentTest* t) { t->Words({{2130, 1}, {52, kBOne | (kBOne << 4)}}); },
         plat::EngineFaultKind::Unsupported3d, false},
        {"blend operation 6", [](Engine3dFragmentTest* t) { t->Words({{2130, 1}, {52, BlendWord(kBOne, kBOne, 6)}}); },
         plat::EngineFaultKind::Unsupported3d, false},
        {"blend factor 0", [](Engine3dFragmentTest* t) { t->Words({{2130, 1}, {52, BlendWord(0, kBOne, kAdd)}}); },
         plat::EngineFaultKind::Unsupported3d, false},
        {"separate alpha factor 0",
         [](Engine3dFragmentTest* t) { t->Words({{2130, 6}, {52, BlendWord(kBOne, kBOne, kAdd, kBOne, 0, kAdd)}}); },
         plat::EngineFaultKind::Unsupported3d, false},
        {"fog mode code 1", [](Engine3dFragmentTest* t) { t->Words({{0, kFog}, {112, 0x11}}); },
         plat::EngineFaultKind::Unsupported3d, false},
        {"a depth format as the render target", [](Engine3dFragmentTest* t) { t->Bind(Fmt::D16); },
         plat::EngineFaultKind::Unsupported3d, false},
        {"a tiled target outside video memory",
         [](Engine3dFragmentTest* t) {
             t->binding.target.offset = t->chip->MemorySize() - 224;  // linear, it would fit
             t->binding.target.tiled = true;
             t->eng->Bind3d(t->binding);
         },
         plat::EngineFaultKind::BusAddress, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng->ClearFaults();
        Bind(Fmt::A8R8G8B8);
        ClearTarget(kGuard);
        c.set(this);
        Quad(0xFF000001u);
        EXPECT_TRUE(HasFault(c.kind)) << eng->FaultText();
        Bind(Fmt::A8R8G8B8);
        EXPECT_EQ(At(0, 0) != kGuard, c.drawn);
        // The engine goes on.
        Words({{0, 0}, {1, 0}, {83, 0xF}, {112, 0}, {2130, 0}});
        eng->ClearFaults();
        ClearTarget(kGuard);
        Quad(0xFF000002u);
        EXPECT_EQ(At(3, 3), 0xFF000002u);
        NoFaults();
    }
}

}  // namespace
}  // namespace engines_test
