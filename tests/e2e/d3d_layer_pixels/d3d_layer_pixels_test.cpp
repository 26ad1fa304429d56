// Pixels the layer draws for a Direct3D device on a generation-4 adapter:
// the chip model's 3D engine renders the command buffers that pass the real
// kernel-mode driver, and the target is read back through a lock, as an
// application reads it. The blit through the 3D engine writes its source's
// colours into the target rectangle; the legacy modulate blend of the
// texture stages takes the texture's alpha when the texture has alpha and
// the diffuse alpha when it has none.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "UserModeDX/front/resources.h"
#include "layer/core/chip_row.h"
#include "layer/core/subobjects.h"
#include "layer/surface/surface_blt3d.h"
#include "layer/surface/surface_manager.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "platform/chip/engines.h"
#include "tests/support/d3d_linked_road.h"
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
    void BeforeOpen() override {
        SurfaceInstallSubObjects();
        static LayerSubObjects tables[kChipRowCount];
        LayerRefillSubObjects(tables, VpFillSubObjects);
    }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        plat::ChipAddEngine3d(chip);
        ASSERT_TRUE(plat::ChipEnginesOf(chip)->Has3d());
        core = D3dDeviceOf(d->handle());
        ASSERT_NE(core, nullptr);
        target = Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, kSize, kSize);
        const D3DDDIARG_SETRENDERTARGET bind = {0, target, 0};
        ASSERT_EQ(d->Call(kSlotSetRenderTarget, &bind), S_OK);
        ASSERT_NO_FATAL_FAILURE(Rs(kRsCullMode, kCullNone));
        ASSERT_NO_FATAL_FAILURE(Rs(kRsLighting, 0));
        ASSERT_NO_FATAL_FAILURE(Rs(kRsZEnable, 0));
    }

    HANDLE Create(D3DDDIFORMAT format, ULONG flags, ULONG width, ULONG height) {
        const D3DDDI_SURFACEINFO info = {width, height, 1, nullptr, 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = D3DDDIPOOL_VIDEOMEMORY;
        r.pSurfList = &info;
        r.SurfCount = 1;
        r.MipLevels = 1;
        r.Flags = flags;
        r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x7200} + ++resources);
        EXPECT_EQ(d->Call(kSlotCreateResource, &r), S_OK);
        return r.hResource;
    }
    // A texture of `format` with the 32-bit texels of `texels` (width x
    // height, rows one after the other).
    HANDLE MakeTexture(D3DDDIFORMAT format, ULONG width, ULONG height, const std::vector<uint32_t>& texels) {
        HANDLE h = Create(format, D3DDDIRF_TEXTURE, width, height);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        EXPECT_EQ(d->Call(kSlotLock, &lock), S_OK);
        if (!lock.pSurfData) return h;
        for (ULONG y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(lock.pSurfData) + y * lock.Pitch, &texels[y * width], width * 4);
        D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        return h;
    }
    SurfaceObject* Surface(HANDLE h) {
        const D3dResource* r = D3dUsableResource(core, h);
        return r ? D3dSubresourceSurface(r, 0) : nullptr;
    }
    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(d->Call(kSlotSetRenderState, &r), S_OK);
    }
    void Clear(uint32_t colour) {
        const D3DDDI_RECT all = {0, 0, LONG(kSize), LONG(kSize)};
        const D3DDDIARG_CLEAR_UM clear = {kClearTarget, colour, 1.0f, 0, 1, &all};
        ASSERT_EQ(d->Call(kSlotClear, &clear), S_OK);
    }
    // Lets the chip run what was drawn (without a fault) and reads the
    // target back through a lock.
    std::vector<uint32_t> Read() {
        D3DDDIARG_PRESENT present = {};
        present.hSrcResource = target;
        EXPECT_EQ(d->Call(kSlotPresent, &present), S_OK);
        FlushAndRun();
        std::vector<uint32_t> frame(kSize * kSize);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = target;
        EXPECT_EQ(d->Call(kSlotLock, &lock), S_OK);
        if (!lock.pSurfData) return {};
        for (ULONG y = 0; y < kSize; ++y)
            std::memcpy(&frame[y * kSize], static_cast<const uint8_t*>(lock.pSurfData) + y * lock.Pitch, kSize * 4);
        D3DDDIARG_UNLOCK unlock = {target, 0, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        return frame;
    }

    D3dDevice* core = nullptr;
    HANDLE target = nullptr;
    ULONG resources = 0;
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
    HANDLE source = MakeTexture(D3DDDIFMT_A8R8G8B8, 8, 8, texels);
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
        HANDLE texture = MakeTexture(c.format, 4, 4, texels);
        ASSERT_NO_FATAL_FAILURE(Clear(0x00000000));
        const D3DDDIARG_SETTEXTURE set = {0, texture};
        ASSERT_EQ(d->Call(kSlotSetTexture, &set), S_OK);
        Tss(0, kTssMagFilter, kFilterPoint);
        Tss(0, kTssMinFilter, kFilterPoint);
        Tss(0, kTssMipFilter, kFilterNone);
        Tss(1, kTssColorOp, kOpDisable);
        Tss(1, kTssAlphaOp, kOpDisable);
        ASSERT_NO_FATAL_FAILURE(Rs(kRsTextureMapBlend, kBlendModulate));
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

}  // namespace
