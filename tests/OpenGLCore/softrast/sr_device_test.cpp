// The software device as a whole: attach and its failures, the drawable's
// software records by configuration, make-current, the buffer mapping of a
// draw (only what it needs, GL_LEFT's front buffer too, nothing for an
// empty batch), the drawable mutex, framebuffer objects, the scales.
#include "tests/OpenGLCore/softrast/sr_fixture.h"

namespace nivra_test {
namespace {

std::vector<SoftBatchVertex> Triangle() { return {{1, 1}, {20, 1}, {1, 20}}; }

// The attach runs while GlTestContext is built, so the changed services have to be in place before
// that line; the table is then read back through the context.
TEST(SoftDeviceAttach, InstallsTheHookSetAndItsState) {
    GlRecordingBackEnd backend;
    GlModuleServices m = __glModules();
    m.attach_soft_rasterizer = &__glAttachSoftwareRasterizer;
    __glSetModuleServices(&m);
    GlTestContext t;
    ASSERT_NE(t.ctx, nullptr);
    SoftRasterState* s = SoftState(t.ctx);
    ASSERT_NE(s, nullptr);
    const GlHook* h = t.ctx->soft.device->slot;
    EXPECT_EQ(h[kHookMakeCurrent], &__glSoftMakeCurrent);
    EXPECT_EQ(h[kHookDrawNotify], &__glSoftDraw);
    EXPECT_EQ(h[kSoftHookValidateBeforeDraw], &__glSoftValidateBeforeDraw);
    EXPECT_EQ(h[kSoftHookRasterPos], &__glSoftRasterPosHook);
    // This slot carries the state pointer itself in place of a function, hence the cast before the
    // comparison.
    EXPECT_EQ(reinterpret_cast<SoftRasterState*>(h[kSoftHookState]), s);
    EXPECT_EQ(t.ctx->soft.detach, &__glSoftDetach);
    EXPECT_EQ(s->alphaTableSize, 256u);
    EXPECT_EQ(s->pixelHalf, 0.5f);
    EXPECT_NE(s->spanBuffers[0], nullptr);
    EXPECT_NE(s->spanMask, nullptr);
    EXPECT_GT(s->depthScale, 0.0f);  // no drawable records: the default, never 0
}

// Walks the failure point forward one allocation at a time. While the failing allocation falls
// inside context creation, no context may come back; the first round that yields a context with
// its device ends the loop, because creation got through in spite of the failure set for nth.
TEST(SoftDeviceAttach, EveryFailedAllocationFailsTheContextAndLeavesNothing) {
    GlRecordingBackEnd backend;
    GlModuleServices m = __glModules();
    m.attach_soft_rasterizer = &__glAttachSoftwareRasterizer;
    __glSetModuleServices(&m);
    bool made = false;
    for (uint32_t nth = 1; nth < 400 && !made; ++nth) {
        GlRecordingBackEnd::FailAllocation(nth);
        {
            // The inner scope destroys the context before LiveBlocks is read, so the count covers
            // a failed creation as well as the teardown of the one that succeeds.
            GlTestContext t;
            made = t.ctx != nullptr && SoftState(t.ctx) != nullptr;
            if (t.ctx) {
                EXPECT_NE(SoftState(t.ctx), nullptr) << nth;  // never a context without its device
            }
        }
        EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u) << nth;
    }
    // Without this the loop could run out at 400 with no context made and still pass.
    EXPECT_TRUE(made);
}

// Zero has no logarithm; the function gives 0 for it, the same as for 1. Both sides of a power of
// two are tried: 7 gives 2 and 8 gives 3.
TEST(SoftDeviceLog2, FloorOfLog2) {
    const uint32_t in[] = {0, 1, 2, 3, 4, 7, 8, 0x80000000u}, out[] = {0, 0, 1, 1, 2, 2, 3, 31};
    for (size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(__glFloorLog2(in[i]), out[i]) << in[i];
}

// ---- records ----

struct RecordCase {
    // Printed with a failed expectation to tell which configuration it came from.
    const char* what;
    bool dbl;
    uint32_t extra, extended, depth, stencil;
    // In ascending order, since the test collects the slots by counting up and compares whole
    // vectors.
    std::vector<uint32_t> slots;  // the slots with records
};

// Slots 0, 1 and 4 appear in all four cases. Double buffering adds 2, an extra colour set adds 2
// and 3 even on a single-buffered drawable, depth adds 6, stencil 7 and the extended format 8.
TEST(SoftDeviceRecords, MadeByTheConfiguration) {
    const RecordCase cases[] = {
        {"single, no depth", false, 0, 0, 0, 0, {0, 1, 4}},
        {"double, depth, stencil", true, 0, 0, 24, 8, {0, 1, 2, 4, 6, 7}},
        {"extra colour set", false, 1, 0, 16, 0, {0, 1, 2, 3, 4, 6}},
        {"extended format", true, 0, 1, 0, 0, {0, 1, 2, 4, 8}},
    };
    for (const RecordCase& c : cases) {
        MemoryDrawable::Options o;
        o.double_buffered = c.dbl;
        o.depth_bits = c.depth;
        o.stencil_bits = c.stencil;
        MemoryDrawable d(o);
        d.d.extra_color = c.extra;
        d.d.extended_format = c.extended;
        ASSERT_EQ(__glSoftCreateBufferRecords(&d.d), 1) << c.what;
        std::vector<uint32_t> have;
        for (uint32_t s = 0; s < kGlDrawableSlots; ++s)
            if (d.d.slot[s].record) have.push_back(s);
        EXPECT_EQ(have, c.slots) << c.what;
        EXPECT_NE(d.d.marker, nullptr);
        // The release hooks are called by hand, records first and then the marker, and
        // release_done is asked after both.
        d.d.release_records(&d.d);
        d.d.release_marker(&d.d);
        EXPECT_TRUE(d.d.release_done(&d.d));
        // Cleared because ~MemoryDrawable calls whichever of these two hooks is still set, which
        // would release the same blocks a second time.
        d.d.release_records = nullptr;
        d.d.release_marker = nullptr;
        // Read while the drawable is still alive, so a zero here is the work of the hooks called
        // above and not of the destructor.
        EXPECT_EQ(MemoryDrawable::live_blocks, 0) << c.what;
    }
}

// The default options ask for six records (slots 0, 1, 2, 4, 6 and 7, as in the double-buffered
// case above) and a marker, which matches the seven allocations failed in turn. Whatever was made
// before the failing one has to be given back.
TEST(SoftDeviceRecords, AFailedRecordLeavesNothingMade) {
    for (int nth = 1; nth <= 7; ++nth) {
        MemoryDrawable d(MemoryDrawable::Options{});
        MemoryDrawable::fail_alloc_at = nth;
        EXPECT_EQ(__glSoftCreateBufferRecords(&d.d), 0) << nth;
        MemoryDrawable::fail_alloc_at = 0;
        EXPECT_EQ(MemoryDrawable::live_blocks, 0) << nth;
        EXPECT_EQ(d.d.marker, nullptr);
        for (const GlDrawableBuffer& b : d.d.slot) EXPECT_EQ(b.record, 0u);
    }
}

// ---- the device over a drawable ----

using SoftDrawTest = SoftDeviceTest;

// With the third allocation failing, two blocks already exist when creation gives up. The second
// call succeeds because the failure counter has run out and no half-made set stands in its way.
TEST_F(SoftDrawTest, MakeCurrentFailsWhenTheRecordsCannotBeMade) {
    MemoryDrawable other(MemoryDrawable::Options{});
    ctx()->draw_drawable = ctx()->read_drawable = &other.d;
    MemoryDrawable::fail_alloc_at = 3;
    EXPECT_EQ(__glSoftMakeCurrent(ctx(), 0, 0, 0, 0), 0u);
    MemoryDrawable::fail_alloc_at = 0;
    EXPECT_EQ(other.d.marker, nullptr);
    EXPECT_EQ(__glSoftMakeCurrent(ctx(), 0, 0, 0, 0), 1u);  // the next make-current makes them
    EXPECT_NE(other.d.slot[0].record, 0u);
    // `other` ends with this test body while the fixture's context lives on, so the context is
    // pointed back at the fixture's drawable first.
    ctx()->draw_drawable = ctx()->read_drawable = &drawable.d;
}

TEST_F(SoftDrawTest, AReadDrawableGetsRecordsOfItsOwn) {
    MemoryDrawable read(MemoryDrawable::Options{});
    ctx()->read_drawable = &read.d;
    ASSERT_EQ(ctx()->soft.make_current(ctx(), 0, 0, 0, 0), 1u);
    ASSERT_NE(read.d.slot[2].record, 0u);
    EXPECT_EQ(s()->readColorBuffer, SoftRecord<SoftColorBuffer>(&read.d, 2));  // GL_BACK of the read drawable
    // A colour read maps the read drawable's buffer; its geometry and address land in that record.
    __glSoftLockBuffer(ctx(), GL_RGBA, 1);
    EXPECT_EQ(read.log, (std::vector<std::string>{"map 2"}));
    EXPECT_EQ(s()->readColorBuffer->loc.base, read.Base(2));
    __glSoftUnlockBuffer(ctx(), GL_RGBA, 1);
    EXPECT_EQ(read.log, (std::vector<std::string>{"map 2", "unmap 2"}));
    // The draw drawable's log stays empty, which shows that the read did not map the buffer of the
    // same slot over there.
    EXPECT_TRUE(drawable.log.empty());
    ctx()->read_drawable = &drawable.d;
}

// Mode 4 is GL_TRIANGLES. The single mutex wait covers the whole draw, and TearDown checks that it
// was released.
TEST_F(SoftDrawTest, ADrawMapsTheColourBufferUnderTheMutex) {
    DrawBatch(4, Triangle());
    EXPECT_EQ(handovers, 1);
    EXPECT_EQ(drawable.log, (std::vector<std::string>{"map 2", "unmap 2"}));  // GL_BACK, no depth test
    EXPECT_EQ(drawable.mutex_waits, 1);
    EXPECT_EQ(Names(), std::vector<std::string>{"__glSoftFillTriangle"});
    const SoftColorBuffer* back = SoftRecord<SoftColorBuffer>(&drawable.d, 2);
    EXPECT_EQ(back->loc.base, drawable.Base(2));
    EXPECT_EQ(back->loc.pitchBytes, int32_t(drawable.Pitch(2)));
    // The default 64-pixel row has 4 bytes a pixel and 64 bytes of padding: 64 x 4 + 64 = 320
    // bytes, or 80 pixels.
    EXPECT_EQ(back->loc.pitchPixels, int32_t(drawable.Pitch(2) / 4));
    EXPECT_EQ(ctx()->be.active_hooks, &ctx()->hooks);  // the end of the draw moved back
}

TEST_F(SoftDrawTest, DepthTestingMapsTheDepthBufferToo) {
    enable(GL_DEPTH_TEST);
    DrawBatch(4, Triangle());
    EXPECT_EQ(drawable.log, (std::vector<std::string>{"map 2", "map 6", "unmap 2", "unmap 6"}));
    // Compared for equality, not tested for a bit: slot 2 was mapped too, yet the mask holds
    // nothing beyond kLockDepth.
    EXPECT_EQ(s()->lockMask, kLockDepth);
}

// GL_LEFT names both the front and the back buffer here, so a fragment has two places to go and
// both slots must be mapped. The back buffer comes first in the log, in mapping and in unmapping.
TEST_F(SoftDrawTest, LeftDrawingMapsTheFrontBufferToo) {
    Gl<void, GLenum>(kSlot_glDrawBuffer)(GL_LEFT);
    DrawBatch(1, {{1, 1}, {9, 9}});
    EXPECT_EQ(drawable.log, (std::vector<std::string>{"map 2", "map 0", "unmap 2", "unmap 0"}));
    EXPECT_EQ(s()->fragmentStoreFn, &__glSoftStoreFrontAndBack);
}

TEST_F(SoftDrawTest, ADrawBufferChangeAloneMovesTheDrawToItsRecord) {
    DrawBatch(4, Triangle());
    // Drops the first draw's entries; a draw still tied to the old record would log slot 2 below.
    drawable.log.clear();
    Gl<void, GLenum>(kSlot_glDrawBuffer)(GL_FRONT);
    DrawBatch(4, Triangle());
    EXPECT_EQ(drawable.log, (std::vector<std::string>{"map 0", "unmap 0"}));
    EXPECT_EQ(s()->drawColorBuffer, SoftRecord<SoftColorBuffer>(&drawable.d, 0));
}

TEST_F(SoftDrawTest, AnEmptyBatchMapsNothingAndTakesNoMutex) {
    std::vector<SoftBatchVertex> v = Triangle();
    // Batch ANDs the codes together. A bit shared by all three vertices survives in clip_and and
    // sets nothing_to_draw.
    for (SoftBatchVertex& x : v) x.code = kClipLeft;  // all on the outside of one plane
    DrawBatch(4, v);
    EXPECT_TRUE(drawable.log.empty());
    EXPECT_EQ(drawable.mutex_waits, 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(ctx()->be.state_word & kSoftBatchEmptyFlag, 0u);  // the draw's end cleared it
}

// The field is set directly, without a bind call. The second draw shows that the refusal ends as
// soon as the name is 0 again.
TEST_F(SoftDrawTest, NothingIsDrawnIntoAFramebufferObject) {
    ctx()->draw_framebuffer = 3;
    DrawBatch(4, Triangle());
    EXPECT_TRUE(seen.empty());
    ctx()->draw_framebuffer = 0;
    DrawBatch(4, Triangle());
    EXPECT_EQ(seen.size(), 1u);
}

// Batch and Draw are called separately so that the filled record can be changed between them;
// DrawBatch would fill it again.
TEST_F(SoftDrawTest, AnInvalidBatchRecordDrawsNothing) {
    Batch(Triangle());
    ctx()->soft_batch.valid = 0;
    s()->drawBatch = &__glSoftDrawNothing;
    Draw(4);
    EXPECT_TRUE(seen.empty());
}

// A colour scale is the channel's largest value over 255: 5 bits give 31 / 255, 6 bits 63 / 255
// and 8 bits exactly 1. The depth scale comes from the depth record and is checked for 24 bits, 16
// bits and no depth at all.
TEST_F(SoftDrawTest, ScalesFollowTheDrawable) {
    EXPECT_EQ(s()->depthScale, 4294967040.0f);  // the 24-bit record's largest fragment depth
    EXPECT_EQ(s()->redScale, 1.0f);
    EXPECT_FLOAT_EQ(s()->alphaToIndex, 1.0f);
    MemoryDrawable::Options o;
    o.rgb565 = true;
    o.depth_bits = 16;
    MemoryDrawable small(o);
    ctx()->draw_drawable = ctx()->read_drawable = &small.d;
    ASSERT_EQ(__glSoftMakeCurrent(ctx(), 0, 0, 0, 0), 1u);
    // A float has 24 significant bits, so 2147483647 rounds up to 2^31. The 24-bit value
    // 0xFFFFFF00 fits exactly.
    EXPECT_EQ(s()->depthScale, 2147483648.0f);  // 16-bit: 0x7FFFFFFF as a float
    EXPECT_FLOAT_EQ(s()->redScale, 31.0f / 255.0f);
    EXPECT_FLOAT_EQ(s()->greenScale, 63.0f / 255.0f);
    EXPECT_FLOAT_EQ(s()->alphaScale, 1.0f);  // no alpha bits: 255
    o.depth_bits = 0;
    MemoryDrawable flat(o);
    ctx()->draw_drawable = ctx()->read_drawable = &flat.d;
    ASSERT_EQ(__glSoftMakeCurrent(ctx(), 0, 0, 0, 0), 1u);
    EXPECT_EQ(s()->depthScale, kSoftDefaultDepthScale);  // no depth buffer: still non-zero
    // Both local drawables go away with this body, so the fixture's drawable is made current
    // again.
    ctx()->draw_drawable = ctx()->read_drawable = &drawable.d;
    ASSERT_EQ(__glSoftMakeCurrent(ctx(), 0, 0, 0, 0), 1u);
}

// The record holds a copy of the size, so changing the slot alone is not enough; the resize hook
// carries the new numbers over. Nothing is drawn afterwards, as the memory behind the slot keeps
// its first size.
TEST_F(SoftDrawTest, DrawableResizeCopiesTheGeometry) {
    drawable.d.slot[2].width = 17;
    drawable.d.slot[2].height = 9;
    ctx()->soft.device->slot[kSoftHookDrawableResized](ctx(), 0, 0, 0, 0);
    const SoftColorBuffer* back = SoftRecord<SoftColorBuffer>(&drawable.d, 2);
    EXPECT_EQ(back->loc.width, 17);
    EXPECT_EQ(back->loc.height, 9);
}

TEST_F(SoftDrawTest, RasterPositionFromTheBatchAndItsEmptyForm) {
    Batch({{5, 7, 0.5f}});
    ctx()->soft.device->slot[kSoftHookRasterPos](ctx(), 0, 0, 0, 0);
    ASSERT_TRUE(s()->rasterPosValid);
    EXPECT_EQ(s()->rasterPos.x, 5.0f);
    EXPECT_EQ(s()->rasterPos.edgeFlag, 0);
    EXPECT_EQ(drawable.mutex_waits, 1);
    std::vector<SoftBatchVertex> out = {{5, 7}};
    // A batch of one vertex is rejected by that vertex's code alone. The position was valid after
    // the first call, so the false below has to come from this second one.
    out[0].code = kClipNear;
    Batch(out);
    ctx()->soft.device->slot[kSoftHookRasterPos](ctx(), 0, 0, 0, 0);
    EXPECT_FALSE(s()->rasterPosValid);
}

}  // namespace
}  // namespace nivra_test
