// Pixels the layer draws for a Direct3D device on a generation-4 adapter:
// the chip model's 3D engine renders the command buffers that pass the real
// kernel-mode driver, and the target is read back through a lock, as an
// application reads it. The blit through the 3D engine writes its source's
// colours into the target rectangle; the legacy modulate blend of the
// texture stages takes the texture's alpha when the texture has alpha and
// the diffuse alpha when it has none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "UserModeDX/front/resources.h"
#include "layer/surface/surface_blt3d.h"
#include "platform/chip/engines.h"
#include "tests/support/d3d_linked_road.h"
#include "tests/support/d3d_scene_device.h"
#include "tools/shader_asm/shader_asm.h"

namespace {

constexpr ULONG kSize = 16;
constexpr ULONG kClearTarget = 0x1;
// Render states, texture-stage states and their values.
constexpr ULONG kRsZEnable = 7, kRsTextureMapBlend = 21, kRsCullMode = 22, kRsLighting = 137;
constexpr ULONG kCullNone = 1, kBlendModulate = 2;
constexpr ULONG kTssColorOp = 1, kTssAlphaOp = 4, kTssMagFilter = 16, kTssMinFilter = 17, kTssMipFilter = 18;
constexpr ULONG kOpDisable = 1, kFilterPoint = 1, kFilterNone = 0;
// Vertex element types and usages.
constexpr UCHAR kDeclFloat2 = 1, kDeclFloat4 = 3, kDeclColor = 4;
constexpr UCHAR kUsagePositionT = 9, kUsageColor = 10, kUsageTexcoord = 5;

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class D3dLayerPixels : public nivra_test::D3dLinkedRoadTest {
protected:
    // The layer's own surfaces and its software vertex pipeline, as the
    // driver's module load installs them.
    void BeforeOpen() override { InstallSurfacesAndVertexPipeline(); }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(AddEngine3d());
        core = D3dDeviceOf(d->handle());
        ASSERT_NE(core, nullptr);
        dev.emplace(d.get(), kSize);
        dev->MakeTarget();
        target = dev->target();
        dev->Rs(kRsCullMode, kCullNone);
        dev->Rs(kRsLighting, 0);
        dev->Rs(kRsZEnable, 0);
    }

    SurfaceObject* Surface(HANDLE h) {
        const D3dResource* r = D3dUsableResource(core, h);
        return r ? D3dSubresourceSurface(r, 0) : nullptr;
    }
    void Clear(uint32_t colour) { dev->Clear(kClearTarget, colour, 1.0f, 0); }
    // Lets the chip run what was drawn (without a fault) and reads the
    // target back through a lock.
    std::vector<uint32_t> Read() {
        dev->Present();
        FlushAndRun();
        return dev->ReadTarget();
    }

    D3dDevice* core = nullptr;
    std::optional<scenes::SceneDevice> dev;
    HANDLE target = nullptr;
};

// The blit through the 3D engine draws an 8 x 8 texture of four coloured
// quadrants into the rectangle (4, 4) - (12, 12) of the target: by the
// Direct3D 9 rules the rectangle covers the pixels 4 to 11 in both
// directions, each quadrant of it a colour of the source (the pixels next to
// the quadrants' borders are left out: which side a border's texel falls on
// is the filter's). Every channel is written, alpha too; the rest of the
// target keeps its clear colour.
TEST_F(D3dLayerPixels, TheBlitThroughThe3DEngineWritesTheSourcesColours) {
    const uint32_t quadrant[4] = {0xFFFF0000, 0x8000FF00, 0x400000FF, 0xFFFFFFFF};  // TL, TR, BL, BR
    std::vector<uint32_t> texels(64);
    for (ULONG y = 0; y < 8; ++y)
        for (ULONG x = 0; x < 8; ++x) texels[y * 8 + x] = quadrant[(y >= 4) * 2 + (x >= 4)];
    HANDLE source = dev->MakeTexture(8, 8, texels);
    ASSERT_NO_FATAL_FAILURE(Clear(0x00102030));
    FlushAndRun();

    const std::vector<uint32_t> program = shader_asm::Tokens("ps_2_0; dcl t0.xy; dcl_2d s0; texld r0, t0, s0; mov oC0, r0");
    const LONG rect[4] = {4, 4, 12, 12};
    Blt3DRequest r = {};
    r.flags = kBlt3DNoBlend;
    r.source_count = 1;
    r.sources[0] = {Surface(source), 0, 0, {0, 0, 1, 1}};
    ASSERT_NE(r.sources[0].surface, nullptr);
    r.target = Surface(target);
    ASSERT_NE(r.target, nullptr);
    r.target_rect = rect;
    r.ps_tokens = program.data();
    r.ps_length = ULONG(program.size() * 4);
    ASSERT_EQ(Blt3DEngineDraw(core->layer, &r), kLayerOk);

    const std::vector<uint32_t> frame = Read();
    ASSERT_EQ(frame.size(), kSize * kSize);
    EXPECT_EQ(plat::ChipEnginesOf(chip)->Stats3d().pixels, 64u);  // the rectangle's, and no more
    for (ULONG y = 0; y < kSize; ++y) {
        for (ULONG x = 0; x < kSize; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            if (!inside) {
                EXPECT_EQ(frame[y * kSize + x], 0x00102030u);
                continue;
            }
            if (x == 7 || x == 8 || y == 7 || y == 8 || x == 4 || x == 11 || y == 4 || y == 11) continue;
            EXPECT_EQ(frame[y * kSize + x], quadrant[(y >= 8) * 2 + (x >= 8)]);
        }
    }
    EXPECT_TRUE(d->GuardsIntact());
}

// The legacy modulate blend (D3DRS_TEXTUREMAPBLEND = D3DTBLEND_MODULATE):
// colour = texture x diffuse; alpha = the texture's when its format has
// alpha, else the diffuse alpha. A quad of pre-transformed vertices over the
// whole target, one texture colour, one diffuse colour.
TEST_F(D3dLayerPixels, TheLegacyModulateTakesTheTexturesAlphaOnlyWhenItHasAlpha) {
    struct Case {
        D3DDDIFORMAT format;
        uint32_t texel, diffuse, want;
    };
    const Case cases[] = {
        // A8R8G8B8: the texture's alpha 0x40; colour 0xFF x 0x80 / 255 = 0x80.
        {D3DDDIFMT_A8R8G8B8, 0x40FFFFFF, 0xC0808080, 0x40808080},
        // X8R8G8B8: the diffuse alpha 0xC0.
        {D3DDDIFMT_X8R8G8B8, 0x40FFFFFF, 0xC0808080, 0xC0808080},
    };
    const D3DDDIVERTEXELEMENT elements[3] = {{0, 0, kDeclFloat4, 0, kUsagePositionT, 0},
                                             {0, 16, kDeclColor, 0, kUsageColor, 0},
                                             {0, 20, kDeclFloat2, 0, kUsageTexcoord, 0}};
    D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 3, elements};
    ASSERT_EQ(d->Call(kSlotCreateVertexShaderDecl, &decl), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<uint32_t> texels(16, c.texel);
        HANDLE texture = dev->MakeTexture(4, 4, texels, c.format);
        ASSERT_NO_FATAL_FAILURE(Clear(0x00000000));
        const D3DDDIARG_SETTEXTURE set = {0, texture};
        ASSERT_EQ(d->Call(kSlotSetTexture, &set), S_OK);
        Tss(0, kTssMagFilter, kFilterPoint);
        Tss(0, kTssMinFilter, kFilterPoint);
        Tss(0, kTssMipFilter, kFilterNone);
        Tss(1, kTssColorOp, kOpDisable);
        Tss(1, kTssAlphaOp, kOpDisable);
        dev->Rs(kRsTextureMapBlend, kBlendModulate);
        ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, decl.hShader), S_OK);
        const float s = float(kSize);
        const float corner[4][4] = {{0, 0, 0, 0}, {s, 0, 1, 0}, {0, s, 0, 1}, {s, s, 1, 1}};
        std::vector<uint32_t> words;
        for (int k : {0, 1, 2, 1, 3, 2}) {
            words.insert(words.end(), {Bits(corner[k][0]), Bits(corner[k][1]), Bits(0.5f), Bits(1.0f), c.diffuse,
                                       Bits(corner[k][2]), Bits(corner[k][3])});
        }
        const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, 7 * 4, words.data()};
        ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &stream), S_OK);
        const ULONG draw[3] = {4, 0, 2};
        ASSERT_EQ(d->Call(kSlotDrawPrimitive, draw), S_OK);
        const std::vector<uint32_t> frame = Read();
        ASSERT_EQ(frame.size(), kSize * kSize);
        for (ULONG i : {0u, 5u * kSize + 7, kSize * kSize - 1}) {
            const uint32_t got = frame[i];
            EXPECT_EQ(got >> 24, c.want >> 24) << std::hex << got;
            for (int shift : {0, 8, 16}) EXPECT_NEAR(double((got >> shift) & 0xFF), double((c.want >> shift) & 0xFF), 1.0);
        }
    }
    EXPECT_TRUE(d->GuardsIntact());
}

// A ps_2_0 shader set through the device functions shades a quad over the
// whole target: r0 = texture x c1 (defined in the shader) + c2 (set by the
// application). A texel (A, R, G, B) = (0xC0, 0x80, 0x40, 0x20) times
// c1 = (r 0.25, g 1, b 0.5, a 0.5) gives (0x60, 0x20, 0x40, 0x10); c2 adds
// 0.125 x 255 = 31.9 to red (0x40 within rounding). Every pixel alike.
TEST_F(D3dLayerPixels, APixelShaderWithDefinedAndApplicationConstantsShadesTheTarget) {
    const D3DDDIVERTEXELEMENT elements[2] = {{0, 0, kDeclFloat4, 0, kUsagePositionT, 0},
                                             {0, 16, kDeclFloat2, 0, kUsageTexcoord, 0}};
    D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 2, elements};
    ASSERT_EQ(d->Call(kSlotCreateVertexShaderDecl, &decl), S_OK);
    dev->Texture(0, 4, 4, std::vector<uint32_t>(16, 0xC0804020));
    Tss(0, kTssMagFilter, kFilterPoint);
    Tss(0, kTssMinFilter, kFilterPoint);
    Tss(0, kTssMipFilter, kFilterNone);
    dev->PixelShader(shader_asm::Tokens("ps_2_0; dcl t0.xy; dcl_2d s0; def c1, 0.25, 1, 0.5, 0.5;"
                                        "texld r0, t0, s0; mad r0, r0, c1, c2; mov oC0, r0"));
    const float add[4] = {0.125f, 0, 0, 0};  // r, g, b, a
    dev->PixelConstant(2, add);
    ASSERT_NO_FATAL_FAILURE(Clear(0x00000000));
    ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, decl.hShader), S_OK);
    const float s = float(kSize);
    const float corner[4][4] = {{0, 0, 0, 0}, {s, 0, 1, 0}, {0, s, 0, 1}, {s, s, 1, 1}};
    std::vector<uint32_t> words;
    for (int k : {0, 1, 2, 1, 3, 2})
        words.insert(words.end(), {Bits(corner[k][0]), Bits(corner[k][1]), Bits(0.5f), Bits(1.0f), Bits(corner[k][2]),
                                   Bits(corner[k][3])});
    const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, 6 * 4, words.data()};
    ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &stream), S_OK);
    const D3DDDIARG_DRAWPRIMITIVE2 draw = {4, 0, 2};
    ASSERT_EQ(d->Call(kSlotDrawPrimitive2, &draw), S_OK);
    const std::vector<uint32_t> frame = Read();
    ASSERT_EQ(frame.size(), kSize * kSize);
    const uint32_t want = 0x60404010;
    for (ULONG i = 0; i < kSize * kSize; ++i) {
        const uint32_t got = frame[i];
        for (int shift : {0, 8, 16, 24})
            ASSERT_NEAR(double((got >> shift) & 0xFF), double((want >> shift) & 0xFF), 1.0)
                << "pixel " << i << std::hex << " got " << got;
    }
    EXPECT_TRUE(d->GuardsIntact());
}

// StretchRect (the Blt device function) between surfaces in video memory is
// drawn by the chip's 3D engine: each pixel of the destination rectangle
// takes, by Direct3D 9's point rule, the source texel under its centre,
// (x - left + 0.5) times the source width over the destination width from
// the source rectangle's left (rows alike); a linear blit weighs the four
// texels around it, the edges clamped. The rest of the target keeps its
// clear; the engine writes the rectangle's pixels and no more.
TEST_F(D3dLayerPixels, AStretchBltIsDrawnByThe3DEngineAsTheRulesSample) {
    constexpr ULONG kSide = 12;
    const auto texel = [](ULONG x, ULONG y) { return 0xFF000000u | (20 * x + 5) << 16 | (20 * y + 5) << 8 | 0x40; };
    std::vector<uint32_t> texels(kSide * kSide);
    for (ULONG y = 0; y < kSide; ++y)
        for (ULONG x = 0; x < kSide; ++x) texels[y * kSide + x] = texel(x, y);
    const HANDLE source = dev->MakeTexture(kSide, kSide, texels);
    struct Case {
        const char* what;
        D3DDDI_RECT from, to;
        ULONG flags;  // the runtime's blit flags: 1 point, 2 linear
    };
    const Case cases[] = {
        {"twice as large", {2, 3, 6, 7}, {4, 4, 12, 12}, 1},
        {"a third as large", {0, 0, 12, 12}, {1, 2, 5, 6}, 1},
        {"one to one", {5, 1, 11, 9}, {0, 8, 6, 16}, 1},
        {"twice as large, linear", {2, 3, 6, 7}, {4, 4, 12, 12}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Clear(0x00102030));
        FlushAndRun();
        const uint64_t drawn = plat::ChipEnginesOf(chip)->Stats3d().pixels;
        const D3DDDIARG_BLT blt = {source, 0, c.from, target, 0, c.to, 0, c.flags};
        ASSERT_EQ(d->Call(kSlotBlt, &blt), S_OK);
        const std::vector<uint32_t> frame = Read();
        ASSERT_EQ(frame.size(), kSize * kSize);
        const LONG dw = c.to.right - c.to.left, dh = c.to.bottom - c.to.top;
        const double sx = double(c.from.right - c.from.left) / dw, sy = double(c.from.bottom - c.from.top) / dh;
        EXPECT_EQ(plat::ChipEnginesOf(chip)->Stats3d().pixels - drawn, uint64_t(dw * dh));
        for (ULONG y = 0; y < kSize; ++y)
            for (ULONG x = 0; x < kSize; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                const uint32_t got = frame[y * kSize + x];
                if (LONG(x) < c.to.left || LONG(x) >= c.to.right || LONG(y) < c.to.top || LONG(y) >= c.to.bottom) {
                    EXPECT_EQ(got, 0x00102030u);
                    continue;
                }
                // The texel coordinate of the pixel's centre.
                const double u = c.from.left + (x - c.to.left + 0.5) * sx, v = c.from.top + (y - c.to.top + 0.5) * sy;
                if (c.flags == 1) {
                    EXPECT_EQ(got, texel(ULONG(u), ULONG(v)));
                    continue;
                }
                // Linear: the four texels around (u - 0.5, v - 0.5), clamped to the source.
                const auto clamp = [](double t) { return std::min<double>(std::max<double>(t, 0), kSide - 1); };
                const double fu = u - 0.5, fv = v - 0.5;
                const double x0 = std::floor(fu), y0 = std::floor(fv), au = fu - x0, av = fv - y0;
                for (int shift : {16, 8}) {
                    double want = 0;
                    for (int j = 0; j < 2; ++j)
                        for (int i = 0; i < 2; ++i) {
                            const uint32_t t = texel(ULONG(clamp(x0 + i)), ULONG(clamp(y0 + j)));
                            want += ((t >> shift) & 0xFF) * (i ? au : 1 - au) * (j ? av : 1 - av);
                        }
                    EXPECT_NEAR(double((got >> shift) & 0xFF), want, 2.0) << "channel " << shift;
                }
                EXPECT_EQ(got & 0xFF0000FFu, 0xFF000040u);
            }
    }
    EXPECT_TRUE(d->GuardsIntact());
}

// GenerateMipSubLevels with the linear filter, drawn by the 3D engine: each
// texel of a level samples the level above at the centre of its 2x2 block,
// the mean of the four. A checkerboard of black and white texels gives a
// grey level 1 (half of 255 in every colour channel), a one-colour level 0 a
// level 1 of that colour.
TEST_F(D3dLayerPixels, LinearMipmapGenerationAveragesEachBlockOfFour) {
    struct Case {
        const char* what;
        uint32_t even, odd;  // level-0 texels where x + y is even and odd
        uint32_t want;
    };
    const Case cases[] = {
        {"checkerboard", 0xFF000000u, 0xFFFFFFFFu, 0xFF808080u},
        {"one colour", 0xFF3060C0u, 0xFF3060C0u, 0xFF3060C0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const D3DDDI_SURFACEINFO levels[2] = {{8, 8, 1, nullptr, 0, 0}, {4, 4, 1, nullptr, 0, 0}};
        const HANDLE h = dev->Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, levels, 2, 2);
        std::vector<uint32_t> texels(64);
        for (ULONG y = 0; y < 8; ++y)
            for (ULONG x = 0; x < 8; ++x) texels[y * 8 + x] = (x + y) % 2 ? c.odd : c.even;
        dev->Fill(h, 8, 8 * 4, texels.data());
        const uint64_t drawn = plat::ChipEnginesOf(chip)->Stats3d().pixels;
        const D3DDDIARG_GENERATEMIPSUBLEVELS g = {h, 2};  // D3DTEXF_LINEAR
        ASSERT_EQ(d->Call(kSlotGenerateMipSubLevels, &g), S_OK);
        FlushAndRun();
        EXPECT_EQ(plat::ChipEnginesOf(chip)->Stats3d().pixels - drawn, 16u);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        lock.SubResourceIndex = 1;
        ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
        ASSERT_NE(lock.pSurfData, nullptr);
        for (ULONG y = 0; y < 4; ++y)
            for (ULONG x = 0; x < 4; ++x) {
                uint32_t got;
                std::memcpy(&got, static_cast<const uint8_t*>(lock.pSurfData) + y * lock.Pitch + 4 * x, 4);
                for (int shift : {0, 8, 16, 24})
                    EXPECT_NEAR(double((got >> shift) & 0xFF), double((c.want >> shift) & 0xFF), 1.0)
                        << "texel " << x << "," << y << " channel " << shift;
            }
        const D3DDDIARG_UNLOCK unlock = {h, 1, 0};
        ASSERT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        ASSERT_EQ(d->Call(kSlotDestroyResource, h), S_OK);
    }
}

// A stretch from a surface in system memory (the caller's memory) into the
// target in video memory: the source rectangle goes to the layer's stretch
// scratch in video memory and the 3D engine stretches it from there, each
// target pixel the source texel under its centre. Twice, from two places of
// the source, so that the second stretch finds the scratch the first left.
TEST_F(D3dLayerPixels, AStretchFromSystemMemoryIsDrawnByThe3DEngine) {
    constexpr ULONG kW = 8, kH = 8;
    const auto texel = [](ULONG x, ULONG y) { return 0xFF000000u | (30 * x + 5) << 16 | (30 * y + 5) << 8 | 0x77; };
    std::vector<uint32_t> memory(kW * kH);
    for (ULONG y = 0; y < kH; ++y)
        for (ULONG x = 0; x < kW; ++x) memory[y * kW + x] = texel(x, y);
    const D3DDDI_SURFACEINFO info = {kW, kH, 1, memory.data(), kW * 4, 0};
    const HANDLE source = dev->Create(D3DDDIFMT_A8R8G8B8, 0, &info, 1, 1, D3DDDIPOOL_SYSTEMMEM);
    const D3DDDI_RECT from[2] = {{1, 2, 5, 6}, {4, 0, 8, 4}};
    for (const D3DDDI_RECT& f : from) {
        SCOPED_TRACE(testing::Message() << "from " << f.left << "," << f.top);
        ASSERT_NO_FATAL_FAILURE(Clear(0x00102030));
        FlushAndRun();
        const uint64_t drawn = plat::ChipEnginesOf(chip)->Stats3d().pixels;
        const D3DDDI_RECT to = {2, 4, 10, 12};  // twice as large
        const D3DDDIARG_BLT blt = {source, 0, f, target, 0, to, 0, 1};
        ASSERT_EQ(d->Call(kSlotBlt, &blt), S_OK);
        const std::vector<uint32_t> frame = Read();
        ASSERT_EQ(frame.size(), kSize * kSize);
        EXPECT_EQ(plat::ChipEnginesOf(chip)->Stats3d().pixels - drawn, 64u);
        for (ULONG y = 0; y < kSize; ++y)
            for (ULONG x = 0; x < kSize; ++x) {
                const bool inside = LONG(x) >= to.left && LONG(x) < to.right && LONG(y) >= to.top && LONG(y) < to.bottom;
                const uint32_t want =
                    inside ? texel(f.left + ULONG((x - to.left + 0.5) / 2), f.top + ULONG((y - to.top + 0.5) / 2))
                           : 0x00102030u;
                EXPECT_EQ(frame[y * kSize + x], want) << "pixel " << x << ", " << y;
            }
    }
    ASSERT_EQ(d->Call(kSlotDestroyResource, source), S_OK);
}

}  // namespace
