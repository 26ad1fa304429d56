// The argument checks the device function table makes before a handler is
// called, and the face rotation of mipmap generation.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/fault.h"
#include "tests/support/d3d_device.h"

namespace {

using nivra_test::D3dDeviceTest;

// gtest builds a fresh fixture for each test, so every test begins with a new device, one texture
// and one cube. The rotation tests depend on this, since they expect the first face to be 0.
class SlotsTest : public D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        d = OpenAndCreate();
        // A fatal failure here ends SetUp and skips the test body, so Create and the tests never
        // use a null device.
        ASSERT_NE(d, nullptr);
        texture = Create(D3DDDIRF_TEXTURE, 1);
        // One level is requested, yet mip generation on this 32x32 cube makes five blits, for the
        // levels 16, 8, 4, 2 and 1.
        cube = Create(D3DDDIRF_TEXTURE | D3DDDIRF_CUBEMAP | D3DDDIRF_AUTOGENMIPMAP, 1);
    }
    // The check is non-fatal because ASSERT macros need a void function. A failed creation is
    // recorded and h is still returned, possibly null.
    HANDLE Create(ULONG flags, ULONG mips) {
        HANDLE h = nullptr;
        EXPECT_EQ(CreateSurface(d, flags, 32, 32, mips, &h), S_OK);
        return h;
    }
    d3d9rt::Device* d = nullptr;
    HANDLE texture = nullptr;
    HANDLE cube = nullptr;
};

TEST_F(SlotsTest, MalformedRectanglesAndUnusableResourcesAreRefused) {
    const HANDLE none = reinterpret_cast<HANDLE>(77);   // an empty slot
    const HANDLE outside = reinterpret_cast<HANDLE>(5000);
    const D3DDDI_RECT good = {0, 0, 8, 8};
    const D3DDDI_RECT flat = {4, 0, 4, 8};  // left equals right
    const D3DDDI_RECT negative = {-1, 0, 8, 8};

    const D3DDDI_RECT clear_rects[] = {good, flat};
    D3DDDIARG_CLEAR_UM clear = {1, 0, 1.0f, 0, 2, clear_rects};
    // One bad rectangle refuses the whole clear. With NumRect lowered to 1 the same array passes,
    // because the flat second entry is no longer counted.
    EXPECT_EQ(d->Call(kSlotClear, &clear), E_INVALIDARG);
    clear.NumRect = 1;
    EXPECT_EQ(d->Call(kSlotClear, &clear), S_OK);

    D3DDDIARG_BLT blt = {texture, 0, good, texture, 0, good, 0, 0};
    // The accepted call sets a baseline. Each later case changes one field and restores the
    // previous one, so a refusal has a single cause.
    EXPECT_EQ(d->Call(kSlotBlt, &blt), S_OK);
    blt.DstRect = negative;
    EXPECT_EQ(d->Call(kSlotBlt, &blt), E_INVALIDARG);
    blt.DstRect = good;
    // The texture has one level and one face, so index 0 is its only sub-resource.
    blt.SrcSubResourceIndex = 1;
    EXPECT_EQ(d->Call(kSlotBlt, &blt), E_INVALIDARG);
    blt.SrcSubResourceIndex = 0;
    blt.hSrcResource = none;
    EXPECT_EQ(d->Call(kSlotBlt, &blt), E_INVALIDARG);

    D3DDDIARG_COLORFILL fill = {texture, 0, good, 0xFF00FF00, 0};
    EXPECT_EQ(d->Call(kSlotColorFill, &fill), S_OK);
    fill.DstRect = flat;
    EXPECT_EQ(d->Call(kSlotColorFill, &fill), E_INVALIDARG);
    D3DDDIARG_DEPTHFILL depth = {outside, 0, good, 0};
    EXPECT_EQ(d->Call(kSlotDepthFill, &depth), E_INVALIDARG);

    D3DDDIARG_TEXBLT tex = {texture, texture, 0, 0, flat, 0};
    EXPECT_EQ(d->Call(kSlotTexBlt, &tex), E_INVALIDARG);
    D3DDDIARG_VOLUMEBLT vol = {texture, texture, 0, 0, 0, {0, 0, 4, 4, 2, 2}, 0};
    EXPECT_EQ(d->Call(kSlotVolBlt, &vol), E_INVALIDARG);  // front equals back
    D3DDDIARG_BUFFERBLT buf = {texture, none, 0, 0, 4};
    EXPECT_EQ(d->Call(kSlotBufBlt, &buf), E_INVALIDARG);
    D3DDDIARG_SETPALETTE palette = {1, 0, none};
    EXPECT_EQ(d->Call(kSlotSetPalette, &palette), E_INVALIDARG);
    D3DDDIARG_SETSTREAMSOURCE stream = {0, nullptr, 0, 16};
    EXPECT_EQ(d->Call(kSlotSetStreamSource, &stream), S_OK);  // handle 0: nothing
    stream.hVertexBuffer = none;
    EXPECT_EQ(d->Call(kSlotSetStreamSource, &stream), E_INVALIDARG);
}

TEST_F(SlotsTest, RenderTargetZeroCannotBeUnbound) {
    D3DDDIARG_SETRENDERTARGET rt = {0, reinterpret_cast<HANDLE>(77), 0};
    EXPECT_EQ(d->Call(kSlotSetRenderTarget, &rt), E_INVALIDARG);
    // Index 1 exists only on a device with more than one target.
    const D3DCAPS9* caps = Core(d)->caps->descriptor[0].caps9;
    // The handle is still 77, an empty slot. Target 0 refuses it, but target 1 accepts it if the
    // device has several targets; with NumSimultaneousRTs at 1 the index itself is out of range.
    rt.RenderTargetIndex = 1;
    EXPECT_EQ(d->Call(kSlotSetRenderTarget, &rt), caps->NumSimultaneousRTs > 1 ? S_OK : E_INVALIDARG);
    rt = {0, texture, 1};
    EXPECT_EQ(d->Call(kSlotSetRenderTarget, &rt), E_INVALIDARG);  // past the sub-resources
    rt.SubResourceIndex = 0;
    EXPECT_EQ(d->Call(kSlotSetRenderTarget, &rt), E_INVALIDARG);  // a texture made without render-target use
    // Same size and level count as the refused texture, so the render-target flag alone makes the
    // difference.
    rt.hRenderTarget = Create(D3DDDIRF_TEXTURE | D3DDDIRF_RENDERTARGET, 1);
    EXPECT_EQ(d->Call(kSlotSetRenderTarget, &rt), S_OK);
    D3DDDIARG_SETDEPTHSTENCIL ds = {reinterpret_cast<HANDLE>(5000)};
    EXPECT_EQ(d->Call(kSlotSetDepthStencil, &ds), E_INVALIDARG);
    // Unlike the handle 5000, a null depth buffer is a valid argument.
    ds.hZBuffer = nullptr;
    EXPECT_EQ(d->Call(kSlotSetDepthStencil, &ds), S_OK);
}

// The faces the mip generation blitted into since the logs were cleared,
// one entry per call (a 32x32 cube face has 6 levels: 5 blits each).
std::vector<ULONG> BlittedFaces() {
    std::vector<ULONG> faces;
    const auto& blits = layer_stubs::Blts();
    // Steps by one generation call: 35 logged blits give seven entries. The bound on k keeps a
    // short last group from reading past the log, though it still adds an entry.
    for (size_t i = 0; i < blits.size(); i += 5) {
        for (size_t k = i; k < i + 5 && k < blits.size(); ++k) EXPECT_EQ(blits[k].destination->face, blits[i].source->face);
        faces.push_back(blits[i].source->face);
    }
    return faces;
}

TEST_F(SlotsTest, MipmapGenerationTurnsThroughTheFacesOfOneCube) {
    layer_stubs::ClearLogs();
    layer_stubs::Blts().clear();
    D3DDDIARG_GENERATEMIPSUBLEVELS gen = {cube, 1};
    // Each call handles one face and the next call moves on, so the seventh wraps from face 5 to
    // 0.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(d->Call(kSlotGenerateMipSubLevels, &gen), S_OK);
    EXPECT_EQ(layer_stubs::Blts().size(), 35u);
    EXPECT_EQ(BlittedFaces(), (std::vector<ULONG>{0, 1, 2, 3, 4, 5, 0}));
    // Another resource in between starts the cube at face 0 again.
    D3DDDIARG_GENERATEMIPSUBLEVELS plain = {texture, 1};
    ASSERT_EQ(d->Call(kSlotGenerateMipSubLevels, &plain), S_OK);
    // Clearing after the plain texture's call leaves only the cube's blits to be grouped in fives.
    layer_stubs::Blts().clear();
    ASSERT_EQ(d->Call(kSlotGenerateMipSubLevels, &gen), S_OK);
    EXPECT_EQ(BlittedFaces(), std::vector<ULONG>{0});
    D3DDDIARG_GENERATEMIPSUBLEVELS bad = {reinterpret_cast<HANDLE>(77), 1};
    EXPECT_EQ(d->Call(kSlotGenerateMipSubLevels, &bad), E_INVALIDARG);
    // A failed level's blit is the entry's answer.
    plat::FaultArm("stub.SurfBlt", 1);
    // EXPECT rather than ASSERT, so a mismatch still reaches the reset below and the armed fault
    // is not left behind.
    EXPECT_EQ(d->Call(kSlotGenerateMipSubLevels, &gen), E_FAIL);
    plat::FaultResetAll();
}

TEST_F(SlotsTest, EachDeviceTurnsItsOwnFaces) {
    d3d9rt::Device* other = OpenAndCreate();
    ASSERT_NE(other, nullptr);
    HANDLE their_cube = nullptr;
    ASSERT_EQ(CreateSurface(other, D3DDDIRF_TEXTURE | D3DDDIRF_CUBEMAP | D3DDDIRF_AUTOGENMIPMAP, 32, 32, 1, &their_cube),
              S_OK);
    const D3DDDIARG_GENERATEMIPSUBLEVELS mine = {cube, 1};
    const D3DDDIARG_GENERATEMIPSUBLEVELS theirs = {their_cube, 1};
    // Both devices write to this one log. Six calls of five blits give six entries, alternating
    // between the cubes.
    layer_stubs::Blts().clear();
    // Interleaved calls of two devices: each cube still goes 0, 1, 2.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(d->Call(kSlotGenerateMipSubLevels, &mine), S_OK);
        ASSERT_EQ(other->Call(kSlotGenerateMipSubLevels, &theirs), S_OK);
    }
    EXPECT_EQ(BlittedFaces(), (std::vector<ULONG>{0, 0, 1, 1, 2, 2}));
}

}  // namespace
