// Blits, fills, texture uploads and volume copies: the requests the
// device functions hand the layer's blit service.
#include <gtest/gtest.h>

#include <vector>

#include "UserModeDX/front/blits.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/surface_formats.h"
#include "tests/UserModeDX/front/state_fixture.h"

namespace {

// Sends blits, fills, uploads and volume copies through the device's slots and checks the
// descriptors that reach the blit service. A test creates its resources, adjusts surface
// parameters directly in the layer through Set, calls a slot and reads the recorded requests back
// from Blts(). That list is shared and grows with each request, so SetUp clears it, and tests that
// look at index 0 after a further call clear it again themselves. The vertex-count, overlap and
// surface-copy helpers are called directly, without a slot.
class BlitTest : public nivra_test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        layer_stubs::ClearLogs();
    }
    D3dResource* Res(HANDLE h) { return D3dGetResource(core, reinterpret_cast<ULONG_PTR>(h)); }
    // `k` is the flat sub-resource index, face * levels + level: face 3 of a cube with two levels
    // per face starts at 6.
    SurfaceObject* Surf(HANDLE h, ULONG k = 0) { return D3dResourceSurface(Res(h), k); }
    void Set(SurfaceObject* s, ULONG id, ULONG v) { D3dSetSurfParam(core->layer, s, id, v); }
    HANDLE Create(ULONG flags, ULONG width, ULONG height, ULONG mips, ULONG depth = 1) {
        // Every level is described with the same width, height and depth, and without system
        // memory. A test that depends on smaller depths further down the chain sets them itself.
        std::vector<D3DDDI_SURFACEINFO> list(mips, D3DDDI_SURFACEINFO{width, height, depth, nullptr, 0, 0});
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = D3DDDIFMT_A8R8G8B8;
        r.Pool = D3DDDIPOOL_VIDEOMEMORY;
        r.pSurfList = list.data();
        r.SurfCount = static_cast<ULONG>(list.size());
        r.MipLevels = mips;
        r.Flags = flags;
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_EQ(dev->Call(kSlotCreateResource, &r), S_OK);
        return r.hResource;
    }
    // The sub-resource indices stay 0 from the initializer. The key is passed on whether or not
    // `flags` asks for colour keying, so a test can see it being dropped.
    HRESULT Blt(HANDLE src, HANDLE dst, D3DDDI_RECT sr, D3DDDI_RECT dr, ULONG flags = 0, ULONG key = 0) {
        D3DDDIARG_BLT a = {};
        a.hSrcResource = src;
        a.SrcRect = sr;
        a.hDstResource = dst;
        a.DstRect = dr;
        a.Flags = flags;
        a.ColorKey = key;
        return dev->Call(kSlotBlt, &a);
    }
    std::vector<SurfBltDesc>& Blts() { return layer_stubs::Blts(); }
};

TEST_F(BlitTest, TextureBlitsCopyStraightOnlyForTheSameFormatAndSize) {
    const HANDLE a = CreateTexture(), b = CreateTexture(), c = CreateOn(D3DDDIRF_TEXTURE, 32, 16);
    // The source's location takes part in choosing between copy and convert, so it is fixed first
    // and only size and flags vary in the table.
    for (HANDLE h : {a, b, c}) Set(Surf(h), kSurfParamLocation, kSurfLocationSystem);
    struct Case {
        HANDLE dst;
        ULONG flags;
        ULONG kind;
    };
    const Case cases[] = {
        {b, 0, kSurfBltCopy},
        {c, 0, kSurfBltConvert},                     // another size
        {b, kBltFlagColorKey, kSurfBltCopy | kSurfBltColorKey},
    };
    for (const Case& k : cases) {
        Blts().clear();
        // The destination is shifted by one against the source, so the right edge of 5 checked
        // below cannot have come from the source rectangle, whose right edge is 4.
        ASSERT_EQ(Blt(a, k.dst, {0, 0, 4, 4}, {1, 1, 5, 5}, k.flags, 0x00FF00FF), S_OK);
        ASSERT_EQ(Blts().size(), 1u);
        EXPECT_EQ(Blts()[0].flags, k.kind);
        EXPECT_EQ(Blts()[0].source, Surf(a));
        EXPECT_EQ(Blts()[0].destination, Surf(k.dst));
        EXPECT_EQ(Blts()[0].destination_rect[2], 5);
        // Every case passes a key, but it may reach the service only together with the colour-key
        // flag; otherwise the descriptor holds 0.
        EXPECT_EQ(Blts()[0].color_key, (k.flags & kBltFlagColorKey) ? 0x00FF00FFu : 0u);
    }
    // A straight copy out of local video memory becomes a converting one.
    Set(Surf(a), kSurfParamLocation, kSurfLocationLocal);
    Blts().clear();
    // Format, size and rectangles would allow a straight copy here, so the source's location alone
    // forces the conversion.
    ASSERT_EQ(Blt(a, b, {0, 0, 4, 4}, {0, 0, 4, 4}), S_OK);
    EXPECT_EQ(Blts()[0].flags, kSurfBltConvert);
    EXPECT_EQ(Blts()[0].extra_flags, kSurfBltExtraLocalCopy);
}

TEST_F(BlitTest, SubResourceIndicesNameLevelsOfATextureSourceOnly) {
    const HANDLE a = Create(D3DDDIRF_TEXTURE, 16, 16, 2), b = Create(D3DDDIRF_TEXTURE, 16, 16, 2);
    const HANDLE rt = CreateOn(D3DDDIRF_RENDERTARGET, 16, 16);
    Set(Surf(a, 1), kSurfParamLocation, kSurfLocationSystem);
    D3DDDIARG_BLT args = {};
    args.hSrcResource = a;
    args.SrcRect = {0, 0, 8, 8};
    args.SrcSubResourceIndex = 1;
    args.hDstResource = b;
    args.DstRect = {0, 0, 8, 8};
    args.DstSubResourceIndex = 1;
    ASSERT_EQ(dev->Call(kSlotBlt, &args), S_OK);
    ASSERT_EQ(Blts().size(), 1u);
    EXPECT_EQ(Blts()[0].source, Surf(a, 1));
    EXPECT_EQ(Blts()[0].destination, Surf(b, 1));
    EXPECT_EQ(Blts()[0].flags, kSurfBltCopy);  // the two second levels match
    // The data pointer has to belong to the chosen level as well, not to the top surface of the
    // texture.
    EXPECT_EQ(Blts()[0].source_data, D3dSurfPointer(core->layer, Surf(a, 1), kSurfPtrMemory));
    // A render-target source: the main surfaces, whatever the indices say.
    args.hSrcResource = rt;
    args.SrcSubResourceIndex = 0;
    Blts().clear();
    ASSERT_EQ(dev->Call(kSlotBlt, &args), S_OK);
    ASSERT_EQ(Blts().size(), 1u);
    EXPECT_EQ(Blts()[0].source, Surf(rt));
    // DstSubResourceIndex is still 1 from the first blit, so getting surface 0 proves that the
    // index was ignored.
    EXPECT_EQ(Blts()[0].destination, Surf(b, 0));
    // The destination has levels 0 and 1, so 2 is the first bad index. It is refused even though
    // this source makes the blit ignore valid indices.
    args.DstSubResourceIndex = 2;  // past the destination's levels
    EXPECT_EQ(dev->Call(kSlotBlt, &args), E_INVALIDARG);
}

TEST_F(BlitTest, OtherSourcesUseTheirMainSurfacesAndThePackedFormatIsSetBack) {
    const HANDLE src = CreateOn(D3DDDIRF_RENDERTARGET, 16, 16), dst = CreateOn(D3DDDIRF_RENDERTARGET, 16, 16);
    Set(Surf(src), kSurfParamLocation, kSurfLocationLocal);
    ULONG block[8] = {};
    // Gives the destination a memory block the test can read, so that the bit set in its first
    // word can be checked after the blit.
    D3dSetSurfPointer(core->layer, Surf(dst), 64, block);
    Set(Surf(dst), kSurfParamFormat, 0x102B);
    Set(Surf(dst), 44, 0x2001);
    ASSERT_EQ(Blt(src, dst, {0, 0, 4, 4}, {0, 0, 4, 4}), S_OK);
    ASSERT_EQ(Blts().size(), 1u);
    EXPECT_EQ(Blts()[0].flags, kSurfBltConvert);  // the source is in local video memory
    EXPECT_EQ(layer_stubs::Events().back(), "SurfBlt 256");
    EXPECT_EQ(Surf(dst)->format, 0x102Bu);
    EXPECT_EQ(block[0] & 0x8, 0x8u);
    // The parameter went in as 0x2001: the blit clears 0x2000 and leaves bit 0 alone.
    EXPECT_EQ(D3dSurfParam(core->layer, Surf(dst), 44), 0x1u);
}

TEST_F(BlitTest, ColorFillConvertsForTheSurfacesFormat) {
    const HANDLE h = CreateOn(D3DDDIRF_RENDERTARGET, 16, 16);
    struct Case {
        ULONG d3d_format;
        ULONG color;
        ULONG value;
    };
    // For R5G6B5, 0xFF8040 gives red 31 << 11 = 0xF800, green (0x80 >> 2) << 5 = 0x400 and blue
    // 0x40 >> 3 = 8, together 0xFC08. Alpha is dropped.
    const Case cases[] = {
        {23, 0x00FF8040, 0xFC08},   // R5G6B5
        {20, 0xFFFF8040, 0xFF8040}, // R8G8B8: all 24 colour bits
        {111, 0x00FF0000, 0x3C00},  // R16F: 1.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d3d_format);
        // One surface serves all cases; only its format parameter changes, so the colour
        // conversion must follow the surface's current format and not the one it was created with.
        Set(Surf(h), kSurfParamFormat, D3dFormatToLayerFormat(c.d3d_format));
        Blts().clear();
        D3DDDIARG_COLORFILL f = {h, 0, {1, 2, 3, 4}, c.color, 0};
        ASSERT_EQ(dev->Call(kSlotColorFill, &f), S_OK);
        ASSERT_EQ(Blts().size(), 1u);
        EXPECT_EQ(Blts()[0].flags, kSurfBltFill);
        EXPECT_EQ(Blts()[0].fill_value, c.value);
        EXPECT_EQ(Blts()[0].source, nullptr);
        EXPECT_EQ(Blts()[0].destination_rect[3], 4);
    }
    // DepthFill: a depth format takes the value unchanged.
    Set(Surf(h), kSurfParamFormat, D3dFormatToLayerFormat(80));
    Blts().clear();
    D3DDDIARG_DEPTHFILL z = {h, 0, {0, 0, 2, 2}, 0x12345678};
    ASSERT_EQ(dev->Call(kSlotDepthFill, &z), S_OK);
    ASSERT_EQ(Blts().size(), 1u);
    // Every byte of the value differs, so a shift, mask or conversion on the way would show.
    EXPECT_EQ(Blts()[0].fill_value, 0x12345678u);
}

TEST_F(BlitTest, TexBltUploadsToThePointAndMarksTheBindings) {
    const HANDLE src = CreateTexture(), dst = CreateOn(D3DDDIRF_TEXTURE, 64, 64);
    // The upload takes a point and a source rectangle. The destination rectangle is derived: 8 +
    // (10 - 2) = 16 and 4 + (6 - 2) = 8.
    D3DDDIARG_TEXBLT a = {dst, src, 8, 4, {2, 2, 10, 6}, 0};
    ASSERT_EQ(dev->Call(kSlotTexBlt, &a), S_OK);
    ASSERT_EQ(Blts().size(), 1u);
    EXPECT_EQ(Blts()[0].flags, kSurfBltUpload);
    EXPECT_EQ(std::vector<LONG>(Blts()[0].destination_rect, Blts()[0].destination_rect + 4),
              (std::vector<LONG>{8, 4, 16, 8}));
    EXPECT_EQ(layer_stubs::Count("SurfBindingsDirty"), 1);
    a.CubeMapFace = 3;  // not a cube texture
    EXPECT_EQ(dev->Call(kSlotTexBlt, &a), E_INVALIDARG);
    a.hSrcResource = nullptr;
    // The face goes back to 0 so that the missing source is the only reason left for the refusal.
    a.CubeMapFace = 0;
    EXPECT_EQ(dev->Call(kSlotTexBlt, &a), E_INVALIDARG);
}

TEST_F(BlitTest, TexBltOfACubeFaceTakesThatFacesFirstLevel) {
    const HANDLE src = Create(D3DDDIRF_TEXTURE | D3DDDIRF_CUBEMAP, 16, 16, 2);
    const HANDLE dst = Create(D3DDDIRF_TEXTURE | D3DDDIRF_CUBEMAP, 16, 16, 2);
    D3DDDIARG_TEXBLT a = {dst, src, 0, 0, {0, 0, 4, 4}, 3};
    ASSERT_EQ(dev->Call(kSlotTexBlt, &a), S_OK);
    ASSERT_EQ(Blts().size(), 1u);
    EXPECT_EQ(Blts()[0].source, Surf(src, 6));  // two levels per face
    EXPECT_EQ(Blts()[0].destination, Surf(dst, 6));
    // Checks the face stored in the surface itself, so that index 6 is known to mean face 3 and
    // not merely the same position in both textures.
    EXPECT_EQ(Blts()[0].source->face, 3u);
}

TEST_F(BlitTest, VolBltFromThreeLevelsIntoTwoStartsAtTheSourcesSecondLevel) {
    const HANDLE src = Create(D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME, 16, 16, 3, 8);
    const HANDLE dst = Create(D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME, 8, 8, 2, 4);
    // Create gave all levels one depth. These loops make the chains 8, 4, 2 and 4, 2, so the
    // source's second level matches the destination's first.
    for (ULONG k = 0; k < 3; ++k) Set(Surf(src, k), kSurfParamDepth, 8 >> k);
    for (ULONG k = 0; k < 2; ++k) Set(Surf(dst, k), kSurfParamDepth, 4 >> k);
    // The copy goes to x 0, y 0, z 1. The box is left, top, right, bottom, front, back and is
    // given in the size of the source's first level.
    D3DDDIARG_VOLUMEBLT a = {dst, src, 0, 0, 1, {0, 0, 16, 16, 0, 8}, 0};
    ASSERT_EQ(dev->Call(kSlotVolBlt, &a), S_OK);
    ASSERT_EQ(Blts().size(), 2u);
    EXPECT_EQ(Blts()[0].source, Surf(src, 1));
    EXPECT_EQ(Blts()[0].destination, Surf(dst, 0));
    EXPECT_EQ(Blts()[0].flags, kSurfBltVolume);
    // Skipping one source level halves the box: the right edge 16 becomes 8, and the depth 8
    // becomes 4.
    EXPECT_EQ(Blts()[0].source_rect[2], 8);
    EXPECT_EQ(Blts()[0].slice_first, 0u);
    EXPECT_EQ(Blts()[0].slice_count, 3u);  // z 1 + 3 slices fills the destination's 4
    EXPECT_EQ(Blts()[0].dest_slice, 1u);
    EXPECT_EQ(Blts()[1].source, Surf(src, 2));
    EXPECT_EQ(Blts()[1].destination, Surf(dst, 1));
    // One level further down, z 1 halves to 0 and the box depth is 2, so both slices fit.
    EXPECT_EQ(Blts()[1].slice_count, 2u);
}

TEST(BlitHelpers, VertexCountsAndOverlaps) {
    struct Count {
        ULONG type, count, vertices;
    };
    // For n = 5 the rules are n, 2n, n + 1, 3n, n + 2 and n + 2. An unknown type gives 0, and so
    // does a list of no triangles.
    const Count counts[] = {{1, 5, 5}, {2, 5, 10}, {3, 5, 6}, {4, 5, 15}, {5, 5, 7}, {6, 5, 7}, {7, 5, 0}, {4, 0, 0}};
    for (const Count& c : counts) EXPECT_EQ(D3dVertexCountForPrimitives(c.type, c.count), c.vertices) << c.type;
    // Edges count as inside: `touching` shares only x = 10 with `a` and overlaps, while a gap of
    // one unit is enough to separate the others.
    const LONG a[4] = {0, 0, 10, 10}, touching[4] = {10, 0, 20, 10}, apart[4] = {11, 0, 20, 10}, below[4] = {0, 11, 5, 20};
    EXPECT_TRUE(D3dRectsOverlap(a, touching));
    EXPECT_FALSE(D3dRectsOverlap(a, apart));
    EXPECT_FALSE(D3dRectsOverlap(a, below));
    EXPECT_TRUE(D3dRectsOverlap(a, a));
}

TEST_F(BlitTest, SurfaceCopyBltNeedsRectanglesOfOneSize) {
    SurfaceObject* a = Surf(CreateTexture());
    SurfaceObject* b = Surf(CreateTexture());
    // The two differ only in width, 4 against 5, so this copy would have to stretch.
    const LONG r4[4] = {0, 0, 4, 4}, r5[4] = {0, 0, 5, 4};
    EXPECT_EQ(D3dSurfaceCopyBlt(core, b, r4, a, r5), E_INVALIDARG);
    EXPECT_EQ(D3dSurfaceCopyBlt(core, b, r4, nullptr, r4), E_INVALIDARG);
    ASSERT_EQ(D3dSurfaceCopyBlt(core, b, r4, a, r4), S_OK);
    // The list is not cleared between the calls here, so the newest request is read from its end.
    EXPECT_EQ(Blts().back().flags, kSurfBltCopy);
    // Changing the format of one surface is enough to turn the same copy into a conversion.
    Set(b, kSurfParamFormat, 0x1018);
    ASSERT_EQ(D3dSurfaceCopyBlt(core, b, r4, a, r4), S_OK);
    EXPECT_EQ(Blts().back().flags, kSurfBltConvert);
}

}  // namespace
