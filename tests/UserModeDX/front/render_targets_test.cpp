// Render-target and depth binding, and ValidateDevice's answers.
#include <gtest/gtest.h>

#include "UserModeDX/front/blits.h"
#include "UserModeDX/front/render_targets.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/surface_formats.h"
#include "platform/base/fault.h"
#include "tests/UserModeDX/front/state_fixture.h"

namespace {

using nivra_test::StateTest;

// Adds creators for a 64 x 32 colour target and a depth buffer of equal size. They use EXPECT, so
// a failed creation is reported but the caller still gets a handle, possibly null.
class TargetTest : public StateTest {
protected:
    HANDLE CreateTarget() { return CreateOn(D3DDDIRF_RENDERTARGET, 64, 32); }
    // A D24S8 depth buffer of the target's size.
    HANDLE CreateDepth() {
        HANDLE h = nullptr;
        EXPECT_EQ(CreateSurface(dev, D3DDDIRF_ZBUFFER, 64, 32, 1, &h, D3DDDIFMT_D24S8), S_OK);
        return h;
    }
};

TEST_F(TargetTest, UnbindingTargetZeroIsRefusedAndChangesNothing) {
    const HANDLE rt = CreateTarget();
    D3DDDIARG_SETRENDERTARGET a = {0, rt, 0};
    ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &a), S_OK);
    // The bound surface is remembered so that the refused call can be shown to leave this very
    // binding in place.
    SurfaceObject* bound = hw->render_target[0];
    ASSERT_NE(bound, nullptr);
    EXPECT_TRUE(Dirty(2, 0));
    ClearDirty();
    ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &a), S_OK);  // already bound: nothing marked
    EXPECT_EQ(AnyDirty(), 0u);
    a.hRenderTarget = nullptr;
    EXPECT_EQ(dev->Call(kSlotSetRenderTarget, &a), E_INVALIDARG);
    EXPECT_EQ(hw->render_target[0], bound);
    EXPECT_EQ(AnyDirty(), 0u);
}

TEST_F(TargetTest, DepthBindsAndUnbindsWithoutTouchingTheTargets) {
    const HANDLE rt = CreateTarget();
    D3DDDIARG_SETRENDERTARGET a = {0, rt, 0};
    ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &a), S_OK);
    SurfaceObject* target = hw->render_target[0];
    // Only a depth buffer is taken as one.
    D3DDDIARG_SETDEPTHSTENCIL ds = {rt};
    // The handle is valid, but it names a colour target. The kind of the resource must be checked,
    // not only that it exists.
    EXPECT_EQ(dev->Call(kSlotSetDepthStencil, &ds), E_INVALIDARG);
    EXPECT_EQ(hw->depth, nullptr);
    ds.hZBuffer = CreateDepth();
    ASSERT_EQ(dev->Call(kSlotSetDepthStencil, &ds), S_OK);
    EXPECT_EQ(hw->depth, D3dResourceSurface(D3dUsableResource(core, ds.hZBuffer), 0));
    ds.hZBuffer = nullptr;
    ClearDirty();
    ASSERT_EQ(dev->Call(kSlotSetDepthStencil, &ds), S_OK);
    EXPECT_EQ(hw->depth, nullptr);
    EXPECT_EQ(hw->render_target[0], target);
    // The depth surface has no separate id here: unbinding it marks id 2 with bit 0, the same mark
    // that binding target 0 leaves.
    EXPECT_TRUE(Dirty(2, 0));
}

TEST_F(TargetTest, BindingFlagsTheTargetAndDerivesItsWords) {
    const HANDLE rt = CreateTarget();
    D3DDDIARG_SETRENDERTARGET a = {0, rt, 0};
    // Creating the target may itself leave entries in the log, so it is cleared to make the count
    // of one below belong to the bind alone.
    layer_stubs::ClearLogs();
    ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &a), S_OK);
    SurfaceObject* s = hw->render_target[0];
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->kind_flags & 0x1000000);
    EXPECT_EQ(layer_stubs::Count("SurfUpdateLinked"), 1);
    // The core keeps the caller's handle value next to the surface found from it. For a target
    // without further levels, the parent is the surface itself and the level word is 0.
    EXPECT_EQ(core->target_value[0], reinterpret_cast<ULONG_PTR>(rt));
    EXPECT_EQ(core->target_parent[0], s);
    EXPECT_EQ(core->target_word[0][0], 0u);
    EXPECT_TRUE(Dirty(192));
}

TEST_F(TargetTest, ALevelOfATextureIsBoundWithItsChainHeadAndLevel) {
    HANDLE tex = nullptr;
    // Two levels, so that the bound surface (level 1) and the head of the chain (level 0) are
    // different objects and cannot be mixed up unnoticed.
    ASSERT_EQ(CreateSurface(dev, D3DDDIRF_RENDERTARGET | D3DDDIRF_TEXTURE, 16, 16, 2, &tex), S_OK);
    D3dResource* r = D3dGetResource(core, reinterpret_cast<ULONG_PTR>(tex));
    D3DDDIARG_SETRENDERTARGET a = {0, tex, 1};
    ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &a), S_OK);
    EXPECT_EQ(hw->render_target[0], D3dResourceSurface(r, 1));
    EXPECT_EQ(core->target_parent[0], D3dResourceSurface(r, 0));
    EXPECT_EQ(core->target_word[0][0], 1u);
    EXPECT_EQ(core->target_word[0][1], 1u);
    EXPECT_EQ(hw->rt_level, 1u);
    EXPECT_EQ(hw->rt_subresource, D3dResourceSurface(r, 1));
    EXPECT_EQ(hw->rt_format, 0u);  // a texture target has no format word
}

TEST_F(TargetTest, ALinkedCopyFailureAnswersOutOfMemoryAndKeepsTheOldTarget) {
    const HANDLE first = CreateTarget(), second = CreateTarget();
    D3DDDIARG_SETRENDERTARGET a = {0, first, 0};
    ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &a), S_OK);
    SurfaceObject* bound = hw->render_target[0];
    // Armed for one hit only after the first target is bound, so the failure strikes while the
    // second is being bound.
    plat::FaultArm("stub.SurfUpdateLinked", 1);
    a.hRenderTarget = second;
    EXPECT_EQ(dev->Call(kSlotSetRenderTarget, &a), E_OUTOFMEMORY);
    EXPECT_EQ(hw->render_target[0], bound);
    // The handle value is stored before the linked copy is attempted. After this failure
    // target_value names the second target while render_target still holds the first, so the two
    // must not be assumed to agree.
    EXPECT_EQ(core->target_value[0], reinterpret_cast<ULONG_PTR>(second));
    // The depth buffer is created before the fault is armed, so the failure belongs to the bind
    // and not to the creation.
    D3DDDIARG_SETDEPTHSTENCIL ds = {CreateDepth()};
    plat::FaultArm("stub.SurfUpdateLinked", 1);
    EXPECT_EQ(dev->Call(kSlotSetDepthStencil, &ds), E_OUTOFMEMORY);
    EXPECT_EQ(hw->depth, nullptr);
    // Faults are named globally, so they are reset here and do not reach into later tests.
    plat::FaultResetAll();
}

class ClearTest : public TargetTest {
protected:
    // Binds a fresh 64 x 32 target and empties the logs, so that each test sees only its own
    // clears. The base set-up must run first, because it provides the device used here.
    void SetUp() override {
        TargetTest::SetUp();
        D3DDDIARG_SETRENDERTARGET a = {0, CreateTarget(), 0};
        ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &a), S_OK);
        layer_stubs::ClearLogs();
    }
    std::vector<SurfClearDesc>& Clears() { return layer_stubs::Clears(); }
    // Colour, depth 0.5 and stencil 7 are fixed, and tests vary only the flags and rectangles. An
    // empty list is sent as a null pointer with count 0.
    HRESULT Clear(ULONG flags, std::vector<D3DDDI_RECT> rects) {
        D3DDDIARG_CLEAR_UM c = {flags, 0xFF102030, 0.5f, 7, static_cast<ULONG>(rects.size()),
                                rects.empty() ? nullptr : rects.data()};
        return dev->Call(kSlotClear, &c);
    }
    static std::vector<LONG> Rect(const SurfClearDesc& c) { return {c.rect[0], c.rect[1], c.rect[2], c.rect[3]}; }
};

// The target is 64 x 32.
TEST_F(ClearTest, RectanglesAreCutToTheTargetAndEmptyOnesDropped) {
    // The first rectangle is cut at 64 and 32. The second starts at 70, right of the target, so
    // nothing is left of it and it is dropped without stopping the third.
    ASSERT_EQ(Clear(kClearFlagTarget, {{10, 5, 100, 50}, {70, 0, 80, 8}, {0, 0, 4, 4}}), S_OK);
    ASSERT_EQ(Clears().size(), 2u);
    EXPECT_EQ(Rect(Clears()[0]), (std::vector<LONG>{10, 5, 64, 32}));
    EXPECT_EQ(Rect(Clears()[1]), (std::vector<LONG>{0, 0, 4, 4}));
    EXPECT_EQ(Clears()[0].flags, kClearFlagTarget | kSurfClearQueueable);
    EXPECT_EQ(Clears()[0].target[0], hw->render_target[0]);
    EXPECT_EQ(Clears()[0].color[0], 0xFF102030u);  // A8R8G8B8 keeps the colour
}

TEST_F(ClearTest, TheLegacyPathsLeftAndTopAreClampedToo) {
    const D3DDDI_RECT r[] = {{-5, -7, 8, 9}};
    // D3dClear is called directly with its own rectangle argument, as the device function is not
    // the path under test. Left -5 and top -7 both become 0, while right and bottom already lie
    // within the target.
    D3DDDIARG_CLEAR_UM c = {kClearFlagTarget, 0, 0, 0, 1, r};
    ASSERT_EQ(D3dClear(core, &c, r, 1), S_OK);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Rect(Clears()[0]), (std::vector<LONG>{0, 0, 8, 9}));
}

TEST_F(ClearTest, TheViewportFlagClearsTheViewportWithinTheScissor) {
    // The viewport is given as origin and size: 4 + 100 is cut to the target's 64, and 2 + 10
    // gives the bottom edge 12.
    hw->viewport = {4, 2, 100, 10, 0, 1};
    ASSERT_EQ(Clear(kClearFlagTarget, {}), S_OK);  // without the flag nothing
    EXPECT_TRUE(Clears().empty());
    ASSERT_EQ(Clear(kClearFlagTarget | kClearFlagViewport, {}), S_OK);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Rect(Clears()[0]), (std::vector<LONG>{4, 2, 64, 12}));
    Rs(174, 1);  // SCISSORTESTENABLE
    // The scissor is stored as edges, not as a size. Against the viewport 4, 2, 64, 12 this leaves
    // the larger left and top (10, 2) and the smaller right and bottom (20, 5).
    hw->scissor[0] = 10, hw->scissor[1] = 0, hw->scissor[2] = 20, hw->scissor[3] = 5;
    Clears().clear();
    ASSERT_EQ(Clear(kClearFlagTarget | kClearFlagViewport, {}), S_OK);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Rect(Clears()[0]), (std::vector<LONG>{10, 2, 20, 5}));
    // Left 70 lies beyond the viewport's cut right edge of 64, so the intersection is empty and no
    // clear may be issued.
    hw->scissor[0] = 70, hw->scissor[2] = 80;  // outside the viewport: nothing
    Clears().clear();
    ASSERT_EQ(Clear(kClearFlagTarget | kClearFlagViewport, {}), S_OK);
    EXPECT_TRUE(Clears().empty());
}

TEST_F(ClearTest, DepthAndStencilOnlyWithADepthSurfaceBound) {
    ASSERT_EQ(Clear(kClearFlagTarget | kClearFlagDepth | kClearFlagStencil, {{0, 0, 2, 2}}), S_OK);
    ASSERT_EQ(Clears().size(), 1u);
    // The mask 0x6 covers the depth and stencil flags. They are removed without failing the call,
    // and the colour part is still cleared.
    EXPECT_EQ(Clears()[0].flags & 0x6, 0u);
    D3DDDIARG_SETDEPTHSTENCIL ds = {CreateDepth()};
    ASSERT_EQ(dev->Call(kSlotSetDepthStencil, &ds), S_OK);
    Clears().clear();
    ASSERT_EQ(Clear(kClearFlagDepth | kClearFlagStencil, {{0, 0, 2, 2}}), S_OK);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Clears()[0].flags, kClearFlagDepth | kClearFlagStencil | kSurfClearQueueable);
    EXPECT_EQ(Clears()[0].depth_surface, hw->depth);
    EXPECT_EQ(Clears()[0].depth, 0.5f);
    EXPECT_EQ(Clears()[0].stencil, 7u);
}

TEST_F(ClearTest, NothingWithoutATargetOrForAnEmptyOne) {
    // Poked directly into the context because the device function refuses to unbind target 0.
    hw->render_target[0] = nullptr;
    ASSERT_EQ(Clear(kClearFlagTarget, {{0, 0, 2, 2}}), S_OK);
    EXPECT_TRUE(Clears().empty());
}

class BufBltTest : public TargetTest {
protected:
    // Turns a small render target into a buffer by overwriting its size, location, address and
    // mapping. The memory is not copied by the test, so it must outlive the surface's use, which
    // the fixture's own array does. A null mapping stands for a surface without a CPU address.
    SurfaceObject* Buffer(ULONG size, ULONG location, void* memory) {
        D3dResource* r = D3dGetResource(core, reinterpret_cast<ULONG_PTR>(CreateOn(D3DDDIRF_RENDERTARGET, 16, 16)));
        SurfaceObject* s = D3dResourceSurface(r, 0);
        D3dSetSurfParam(core->layer, s, kSurfParamByteSize, size);
        D3dSetSurfParam(core->layer, s, kSurfParamLocation, location);
        // This sets the base address 0x1000, to which the copy adds the source offset: offset 8 is
        // expected as 0x1008 in the engine test below.
        D3dSetSurfParam(core->layer, s, 8, 0x1000);
        D3dSetSurfPointer(core->layer, s, kSurfPtrMapping, memory);
        return s;
    }
    UCHAR bytes[64] = {};
};

TEST_F(BufBltTest, RangesOneBytePastEitherBufferAreRefusedWithoutWrapping) {
    SurfaceObject* src = Buffer(64, kSurfLocationSystem, bytes);
    SurfaceObject* dst = Buffer(32, kSurfLocationSystem, nullptr);
    layer_stubs::ClearLogs();
    struct Case {
        ULONG dst_offset, src_offset, size;
        bool copied;
    };
    // The source has 64 bytes and the target 32. 32 + 32 just fits, 33 + 32 is one too many, and 1
    // + 32 overruns the target. 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so a plain sum would
    // wrongly look small enough.
    const Case cases[] = {
        {0, 0, 0, false},   {0, 32, 32, true},  {0, 33, 32, false}, {1, 0, 32, false},
        {16, 48, 16, true}, {0, 0xFFFFFFF0u, 0x20, false}, {0xFFFFFFF0u, 0, 0x20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src_offset);
        layer_stubs::StagedCopies().clear();
        const HRESULT hr = D3dBufBlt(core, dst, src, c.dst_offset, c.src_offset, c.size);
        // A size of zero is a success without a copy, which sets it apart from a range that is
        // refused.
        EXPECT_EQ(hr, c.copied || c.size == 0 ? S_OK : E_INVALIDARG);  // refused ranges are reported
        ASSERT_EQ(layer_stubs::StagedCopies().size(), c.copied ? 1u : 0u);
        if (!c.copied) continue;
        const SurfStagedCopyDesc& r = layer_stubs::StagedCopies()[0];
        EXPECT_EQ(r.source, bytes + c.src_offset);
        EXPECT_EQ(r.target, dst);
        EXPECT_EQ(r.offset, c.dst_offset);
        EXPECT_EQ(r.count, c.size);
        EXPECT_EQ(r.flags, 0u);
    }
}

TEST_F(BufBltTest, VideoMemoryBuffersCopyOnTheEngine) {
    SurfaceObject* src = Buffer(64, kSurfLocationLocal, bytes);
    SurfaceObject* dst = Buffer(64, kSurfLocationLocal, nullptr);
    layer_stubs::ClearLogs();
    // With both buffers in local memory the copy is described by surface, offset and address, and
    // no CPU pointer is needed.
    D3dBufBlt(core, dst, src, 4, 8, 16);
    ASSERT_EQ(layer_stubs::StagedCopies().size(), 1u);
    EXPECT_EQ(layer_stubs::StagedCopies()[0].flags, kSurfCopyEngine);
    EXPECT_EQ(layer_stubs::StagedCopies()[0].source_surface, src);
    EXPECT_EQ(layer_stubs::StagedCopies()[0].source_offset, 8u);
    EXPECT_EQ(layer_stubs::StagedCopies()[0].source_address, 0x1008u);
    SurfaceObject* sys = Buffer(64, kSurfLocationSystem, bytes);
    layer_stubs::StagedCopies().clear();
    D3dBufBlt(core, dst, sys, 0, 8, 16);  // into video memory from the CPU
    ASSERT_EQ(layer_stubs::StagedCopies().size(), 1u);
    EXPECT_EQ(layer_stubs::StagedCopies()[0].flags, kSurfCopyToVideo);
    EXPECT_EQ(layer_stubs::StagedCopies()[0].source, bytes + 8);
    // A source without a CPU address: the layer reads it under its lock.
    SurfaceObject* unmapped = Buffer(64, kSurfLocationSystem, nullptr);
    layer_stubs::StagedCopies().clear();
    // Without a mapping there is no pointer to add the offset to, so source must stay null instead
    // of becoming 8. The surface and the offset are passed on separately.
    D3dBufBlt(core, dst, unmapped, 0, 8, 16);
    ASSERT_EQ(layer_stubs::StagedCopies().size(), 1u);
    EXPECT_EQ(layer_stubs::StagedCopies()[0].source, nullptr);
    EXPECT_EQ(layer_stubs::StagedCopies()[0].source_surface, unmapped);
    EXPECT_EQ(layer_stubs::StagedCopies()[0].source_offset, 8u);
}

TEST(ConvertColor, ByFormat) {
    struct Case {
        ULONG format;
        ULONG color;
        bool srgb;
        ULONG pixel;
    };
    // Packing keeps the top bits of each channel. For R5G6B5, red 0xFF gives 0xF800, green 0x80
    // gives 32 << 5 = 0x400 and blue 0x40 gives 8, together 0xFC08. With gamma correction the
    // alpha byte 0x80 passes through unchanged.
    const Case cases[] = {
        {20, 0xFFFF8040, false, 0xFF8040},     // R8G8B8: all 24 colour bits
        {21, 0x80FF8040, false, 0x80FF8040},   // A8R8G8B8
        {21, 0x80FF8040, true, 0x80FFBF8F},    // gamma-corrected channels
        {23, 0xFFFF8040, false, 0xFC08},       // R5G6B5
        {25, 0x80FF8040, false, 0xFE08},       // A1R5G5B5
        {24, 0x7FFF8040, false, 0x7E08},
        {26, 0xF0FF8040, false, 0xFF84},       // A4R4G4B4
        {29, 0xFFFF8040, false, 0xF1},         // 3-3-2
        {35, 0xC0FF0000, false, 0xFFF00000},   // A2R10G10B10
        {31, 0xC0FF0000, false, 0xC00003FF},   // A2B10G10R10
        {32, 0x11223344, false, 0x11443322},   // A8B8G8R8
        {34, 0x0000FF80, false, 0xFFFF0000},   // G16R16: green x 257 high, red low
        {111, 0x00FF0000, false, 0x3C00},      // R16F: 1.0
        {112, 0x0000FF00, false, 0x3C000000},  // G16R16F
        {114, 0x00FF0000, false, 0x3F800000},  // R32F
        {D3dFourCc('Y', 'U', 'Y', '2'), 0x00FFFFFF, false, 0x80EB80EB},
        {D3dFourCc('A', 'Y', 'U', 'V'), 0x7F000000, false, 0x7F108080},
        {80, 0x12345678, false, 0x12345678},   // a depth format: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(D3dConvertColor(c.format, c.color, c.srgb), c.pixel);
    }
}

TEST_F(ClearTest, EachTargetGetsTheColourInItsOwnFormat) {
    SurfaceObject* s = hw->render_target[0];
    // The format is changed on a target that is already bound, so the colour has to be converted
    // with the surface's format at the time of the clear.
    D3dSetSurfParam(core->layer, s, kSurfParamFormat, D3dFormatToLayerFormat(23));  // R5G6B5
    ASSERT_EQ(Clear(kClearFlagTarget, {{0, 0, 2, 2}}), S_OK);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Clears()[0].color[0], D3dConvertColor(23, 0xFF102030, false));
}

TEST_F(TargetTest, LegacyColorKeyByPixelFormat) {
    int record = 0;
    const LegacyPixelFormat pal = {kLegacyPfPalette8, 0, 8, 0, 0, 0, 0};
    const LegacyPixelFormat rgb16 = {kLegacyPfRgb, 0, 16, 0, 0, 0, 0};
    const LegacyPixelFormat rgb32 = {kLegacyPfRgb, 0, 32, 0, 0, 0, 0};
    const LegacyPixelFormat rgb24 = {kLegacyPfRgb, 0, 24, 0, 0, 0, 0};
    const LegacyPixelFormat yuv = {0x200, 0, 16, 0, 0, 0, 0};  // the primary's format is used
    SurfaceObject surface = {};
    struct Case {
        void* record;
        ULONG flags;
        SurfaceObject* surface;
        const LegacyPixelFormat* format;
        HRESULT status;
        const char* key;  // what the surface gets, or null
    };
    // The key is cut to the pixel size: 0x12345678 becomes 0x78 = 120 for 8 bits and 0x5678 =
    // 22136 for 16. Both the YUV format and a null format fall back to the primary's, which is
    // palettised here. Flags 0x1000 without 0x4000 succeed but set no key.
    const Case cases[] = {
        {nullptr, 0x5000, &surface, &pal, E_FAIL, nullptr},
        {&record, 0x1000, &surface, &pal, S_OK, nullptr},
        {&record, 0x5000, nullptr, &pal, E_NOTIMPL, nullptr},
        {&record, 0x5000, &surface, &pal, S_OK, "SetColorKey 120 240"},
        {&record, 0x5000, &surface, &rgb16, S_OK, "SetColorKey 22136 57072"},
        {&record, 0x5000, &surface, &rgb32, S_OK, "SetColorKey 305419896 2596069104"},
        {&record, 0x5000, &surface, &yuv, S_OK, "SetColorKey 120 240"},
        {&record, 0x5000, &surface, &rgb24, E_NOTIMPL, nullptr},
        {&record, 0x5000, &surface, nullptr, S_OK, "SetColorKey 120 240"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key ? c.key : "none");
        layer_stubs::ClearLogs();
        D3dLegacyColorKeyRequest r = {c.record, core->layer, c.surface, c.flags, 0x12345678, 0x9ABCDEF0, c.format, &pal, 99};
        // The function returns 1 even for rows that fail. The actual outcome travels in the
        // request's status field.
        EXPECT_EQ(D3dLegacySetColorKey(&r), 1u);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(layer_stubs::Count(c.key ? c.key : "none"), c.key ? 1 : 0);
        // A count of zero for "none" proves little, so the log must be empty as well: no call of
        // another kind may have been made.
        if (!c.key) {
            EXPECT_TRUE(layer_stubs::Events().empty());
        }
    }
    layer_stubs::ClearLogs();
    // The added flag 0x80 is what brings the overlay into play. The rows above use 0x5000 and do
    // not check for an overlay call.
    D3dLegacyColorKeyRequest r = {&record, core->layer, &surface, 0x5080, 1, 2, &pal, nullptr, 0};
    D3dLegacySetColorKey(&r);
    EXPECT_EQ(layer_stubs::Count("VideoCall 4"), 1);  // the overlay's key follows
    HRESULT status = 0;
    EXPECT_EQ(D3dLegacyReturnOk(&status), 1u);
    EXPECT_EQ(status, 1);
}

// A chip whose 3D row is the recording stand-in, told what to answer.
class ValidateTest : public nivra_test::D3dDeviceTest {
protected:
    void SetUp() override { Boot(nivra::kDevBrenixEvolution); }
};

TEST_F(ValidateTest, ValidateDeviceAnswersByMask) {
    // The device is opened after the fixture has booted the chosen chip, and the checks below go
    // through this local pointer.
    d3d9rt::Device* dev = OpenAndCreate();
    ASSERT_NE(dev, nullptr);
    struct Case {
        ULONG mask;
        ULONG answer;
    };
    // 0x41 sets two conditions at once and must answer as the colour operation, not as the filter
    // conflict that 0x40 gives alone. Different bits may share an answer, as 0x10 and 0x200 do.
    const Case cases[] = {
        {0, 0},
        {0x41, 0x88760819},  // colour operation before the filter conflict
        {0x40, 0x8876081E},
        {0x4, 0x8876081A},
        {0x10, 0x88760821},
        {0x200, 0x88760821},
        {0x400, 0x88760818},
        {0x1000, 0x88760826},
        {0x8000, 0x88760819},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        layer_stubs::Cfg().slot_result[kHw3DValidateDevice] = c.mask;
        D3DDDIARG_VALIDATEDEVICE v = {0};
        EXPECT_EQ(static_cast<ULONG>(dev->Call(kSlotValidateDevice, &v)), c.answer);
        // The pass count starts at 0 and must be written as 1 in every row, including those where
        // the call answers with an error.
        EXPECT_EQ(v.NumPasses, 1u);
    }
}

}  // namespace
