// The GL back end's hardware surfaces on the real layer surfaces of an
// attached context: the create description of each request kind and its
// follow-ups read back through the layer's locks, the pools' fallbacks and
// evictions with failures injected at the layer's placement, and the
// streaming vertex buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "OpenGLCore/backend/gl_hw_surface.h"
#include "layer/core/subobjects.h"
#include "layer/surface/surface_place.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_backend_fixture.h"

namespace nivra_test {
namespace {

// The placement every request goes through: recorded, failed on the calls
// whose bit is set, and the new surface's bytes spoiled so that the
// follow-ups show in them.
struct PlaceLog {
    std::vector<SurfacePlaceDesc> descs;
    // One entry for each description, zeroed when it has no pixel format; kept by value because
    // the description only points to it.
    std::vector<GlHwPixelFormat> formats;
    uint32_t fail_mask = 0;
    uint32_t calls = 0;
};
PlaceLog g_log;
LayerContext* g_device = nullptr;

uint32_t RecordingPlace(LayerContext* device, SurfacePlaceDesc* desc) {
    g_log.descs.push_back(*desc);
    g_log.formats.push_back(desc->pixel_format ? *reinterpret_cast<const GlHwPixelFormat*>(desc->pixel_format)
                                               : GlHwPixelFormat{});
    // Calls count from 0, so mask 0x3 refuses the first two. The log has to be reset before 32
    // calls, past which the shift is undefined.
    if (g_log.fail_mask & (1u << g_log.calls++)) return 3;
    const LayerStatus st = PlaceSurface(device, desc);
    if (st == kLayerOk && *desc->out && (*desc->out)->data && (*desc->out)->size_bytes)
        std::memset((*desc->out)->data, 0xCD, (*desc->out)->size_bytes);
    return st;
}

uint32_t g_evictions = 0;
uint32_t g_evictions_freeing = 0;
// Frees nothing itself: it counts the call and answers true for the first g_evictions_freeing
// calls, false afterwards.
bool CountingEvict(GlContext*, GlHwBackEndState*) { return ++g_evictions <= g_evictions_freeing; }

// Routes placement and eviction of an attached context through the hooks above, so that each test
// can count both and choose which of them fail.
class GlHwSurfaceTest : public GlBackEndTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevMolvarM400));
        ctx = Current();
        state = __glHwState(ctx);
        ASSERT_NE(state, nullptr);
        g_device = state->device;
        g_log = PlaceLog{};
        g_evictions = g_evictions_freeing = 0;
        // Installed after Load, so placements made while the context was set up are neither logged
        // nor counted against fail_mask.
        __glHwSetPlaceSurface(&RecordingPlace);
        __glHwSetEvictForAllocation(&CountingEvict);
    }
    // The setters take no context, so the hooks and the discard switch would carry over into the
    // next test; they are put back before the base class tears down.
    void TearDown() override {
        __glHwSetPlaceSurface(nullptr);
        __glHwSetEvictForAllocation(nullptr);
        __glHwSetDiscardSwitch(true);
        GlBackEndTest::TearDown();
    }
    // One case of the pool tests: the pool pair, the placements that fail
    // (bit n: the n-th call) and how many evictions free something.
    void Arm(int pair, const uint32_t pools[2], uint32_t fail_mask, uint32_t evictions_freeing) {
        // Clearing the log restarts the call count, so the mask counts from the next placement.
        // Pair 0 holds the buffer pools and pair 1 the texture pools.
        g_log = PlaceLog{};
        g_log.fail_mask = fail_mask;
        g_evictions = 0;
        g_evictions_freeing = evictions_freeing;
        state->kind_pair[pair][0] = pools[0];
        state->kind_pair[pair][1] = pools[1];
    }
    GlContext* ctx = nullptr;
    GlHwBackEndState* state = nullptr;
};

TEST_F(GlHwSurfaceTest, WindowBuffersAndRenderTexturesAreDescribed) {
    state->owners[1] = 0x5150;
    struct Case {
        int32_t kind;
        uint32_t bits;
        uint32_t format, location, kind_flags, levels;
    };
    // Kind and bits together choose the format: 16 bits gives 0x1018 for a back buffer but 0x101D
    // for depth. The depth-stencil kind is asked for with 0 bits and still gets its format.
    const Case cases[] = {
        {kGlHwSurfBackBuffer, 32, 0x2030, 2, 0x180, 0},
        {kGlHwSurfBackBuffer, 16, 0x1018, 2, 0x180, 0},
        {kGlHwSurfDepth, 16, 0x101D, 2, 0x280, 0},
        {kGlHwSurfDepth, 24, 0x2032, 2, 0x280, 0},
        {kGlHwSurfDepthStencil, 0, 0x2033, 2, 0x280, 0},
        // A render texture gets its full mip chain (40x24: six levels).
        {kGlHwSurfRenderTexture, 32, 0x2030, 2, 0xA0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " bits " << c.bits);
        g_log = PlaceLog{};
        GlHwBufferRequest buffer{40, 24, c.bits, nullptr};
        GlHwSurface request{&buffer, c.kind, 0, 0, 0, 1};
        ASSERT_TRUE(__glHwAllocSurface(state, &request));
        ASSERT_NE(buffer.surface, nullptr);
        ASSERT_EQ(g_log.descs.size(), 1u);
        const SurfacePlaceDesc& d = g_log.descs[0];
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.location, c.location);
        EXPECT_EQ(d.kind, c.kind_flags);
        EXPECT_EQ(d.width, 40u);
        EXPECT_EQ(d.height, 24u);
        // The render texture's larger side is halved down to 1: 40, 20, 10, 5, 2, 1.
        EXPECT_EQ(d.levels, c.levels);
        EXPECT_EQ(d.out, &buffer.surface);
        EXPECT_EQ(g_log.formats[0].size, 32u);
        if (c.kind != kGlHwSurfRenderTexture) {
            EXPECT_EQ(buffer.surface->param49_word, 0x5150u);
        }
        EXPECT_TRUE(__glHwFreeSurface(state->device, buffer.surface, 0, 0));
    }
}

TEST_F(GlHwSurfaceTest, RawTextureBufferAndEmptyRequests) {
    GlHwBufferRequest raw{16, 16, 0, nullptr};
    GlHwSurface r5{&raw, kGlHwSurfRaw, 0x20, 0, 0, 0};
    GlHwTextureRecord tex{nullptr, 8, 4, 1, 18, 0};
    GlHwSurface r6{&tex, kGlHwSurfTexture, 0x20, 1, 3, 0};
    GlHwBufferSurface buf{nullptr, 0, nullptr, 2, 4096};
    GlHwSurface r7{&buf, kGlHwSurfBuffer, 0, 0, 0, 0};
    // The order of the calls fixes the order of the log: texture at 0, buffer at 1, raw at 2,
    // unlike the order of declaration above.
    ASSERT_TRUE(__glHwAllocSurface(state, &r6));
    ASSERT_TRUE(__glHwAllocSurface(state, &r7));
    __glHwAllocSurface(state, &r5);
    ASSERT_EQ(g_log.descs.size(), 3u);
    const SurfacePlaceDesc& t = g_log.descs[0];
    EXPECT_EQ(t.format, 0x2030u);
    EXPECT_EQ(t.location, 1u);
    EXPECT_EQ(t.kind, 0x20u);
    EXPECT_EQ(t.sub_level, 1u);
    EXPECT_EQ(t.levels, 3u);
    EXPECT_EQ(t.create_flags, 0u);  // a new texture: its chain created and filled
    EXPECT_EQ(g_log.formats[0].bit_count, 32u);
    EXPECT_EQ(g_log.formats[0].mask[3], 0xFF000000u);
    const SurfacePlaceDesc& b = g_log.descs[1];
    EXPECT_EQ(b.width, 4096u);
    // Pool 2 turns into location 4: a pool number is not a location and goes through a mapping.
    EXPECT_EQ(b.location, 4u);
    EXPECT_EQ(b.kind, 0x800u);
    ASSERT_NE(buf.surface, nullptr);
    // The CPU pointer is the surface's own memory, so it is valid only as long as the surface is.
    EXPECT_EQ(buf.cpu, buf.surface->data);
    EXPECT_NE(buf.cpu, nullptr);
    // One byte per pixel: the surface holds the whole size.
    EXPECT_EQ(b.format, 0x805u);
    EXPECT_GE(buf.surface->size_bytes, 4096u);
    const SurfacePlaceDesc& raw_d = g_log.descs[2];
    EXPECT_EQ(raw_d.levels, 0xFFFFu);
    EXPECT_EQ(raw_d.location, 0u);
    EXPECT_EQ(raw_d.kind, 0x20u);
    EXPECT_EQ(raw_d.create_flags, kSurfCreateChainOnly);
    // Nothing to place, and kinds without a rule.
    GlHwSurface none{nullptr, kGlHwSurfNone, 0, 0, 0, 0};
    // An empty request succeeds with a null record and places nothing, while an unknown kind
    // fails, also without a placement: the log stays at three.
    EXPECT_TRUE(__glHwAllocSurface(state, &none));
    GlHwSurface bad{&raw, 10, 0, 0, 0, 0};
    EXPECT_FALSE(__glHwAllocSurface(state, &bad));
    EXPECT_EQ(g_log.descs.size(), 3u);
    __glHwFreeSurface(state->device, tex.surface, 0, 0);
    __glHwFreeBufferSurface(state, &buf);
    EXPECT_EQ(buf.surface, nullptr);
    EXPECT_EQ(buf.pool, 0u);
    __glHwFreeSurface(state->device, raw.surface, 0, 0);
}

TEST_F(GlHwSurfaceTest, BufferPoolsFallBackAndEvictTwiceBeforeFailing) {
    struct Case {
        const char* name;
        uint32_t pools[2];
        uint32_t fail_mask;
        uint32_t evictions_freeing;
        bool ok;
        uint32_t placements, evictions, pool;
    };
    // Each round tries the first pool, then the second, and evicts when both refuse, at most
    // twice. With 0x1F, calls 0 to 3 fail with an eviction after each pair, call 4 fails and call
    // 5 places into pool 2: six placements, two evictions. An eviction that frees nothing leads to
    // the next eviction, not to another placement, so the last row stops at two placements.
    const Case cases[] = {
        {"no hardware surfaces", {0, 0}, 0, 0, true, 0, 0, 0},
        {"the first succeeds", {1, 2}, 0, 0, true, 1, 0, 1},
        {"the first fails, the second succeeds", {1, 2}, 0x1, 0, true, 2, 0, 2},
        {"both fail, the first round of eviction helps", {1, 2}, 0x3, 2, true, 3, 1, 1},
        {"both fail through two rounds, the last try succeeds", {1, 2}, 0x1F, 2, true, 6, 2, 2},
        {"final failure", {1, 2}, 0x3F, 2, false, 6, 2, 0},
        {"nothing to evict", {1, 2}, 0x3, 0, false, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arm(0, c.pools, c.fail_mask, c.evictions_freeing);
        GlHwBufferSurface buf{nullptr, 0, nullptr, 0, 256};
        EXPECT_EQ(__glHwAllocBufferSurface(ctx, state, &buf), c.ok);
        EXPECT_EQ(g_log.calls, c.placements);
        EXPECT_EQ(g_evictions, c.evictions);
        EXPECT_EQ(buf.pool, c.pool);
        // With both pools 0 the call succeeds without a surface, so success alone does not mean
        // that there is one.
        EXPECT_EQ(buf.surface != nullptr, c.ok && c.pools[0] != 0);
        if (c.ok && c.pools[0]) {
            EXPECT_EQ(g_log.descs.back().location, static_cast<ULONG>(__glHwPoolFlags(c.pool)));
        }
        __glHwFreeBufferSurface(state, &buf);
    }
}

TEST_F(GlHwSurfaceTest, RetriedTextureAllocationsTryTheSecondPoolTwiceWhenNonLocalAndEvictOnce) {
    struct Case {
        const char* name;
        uint32_t pools[2];
        uint32_t fail_mask, evictions_freeing;
        bool ok;
        uint32_t placements, evictions;
    };
    // Pool 2 is the non-local one and gets a second try, so a pass over {1, 2} takes up to three
    // placements: 0x3 is overcome by the third, 0x7 needs an eviction and succeeds on the fourth,
    // and 0x3F uses up both passes. Equal pools count as one, and a local second pool is tried
    // once. Unlike the buffers, textures get a single eviction.
    const Case cases[] = {
        {"first pool", {1, 2}, 0, 0, true, 1, 0},
        {"equal pools fail at once", {1, 1}, 0x1, 0, false, 1, 1},
        {"the second non-local pool twice", {1, 2}, 0x3, 0, true, 3, 0},
        {"a local second pool once", {2, 1}, 0x3, 0, false, 2, 1},
        {"one eviction, then again from the first", {1, 2}, 0x7, 1, true, 4, 1},
        {"after one eviction it fails", {1, 2}, 0x3F, 1, false, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arm(1, c.pools, c.fail_mask, c.evictions_freeing);
        GlHwTextureRecord tex{nullptr, 4, 4, 1, 18, 0};
        GlHwSurface r{&tex, kGlHwSurfTexture, 0x20, 0, 1, 0};
        EXPECT_EQ(__glHwRetryAllocSurface(ctx, state, &r), c.ok);
        EXPECT_EQ(g_log.calls, c.placements);
        EXPECT_EQ(g_evictions, c.evictions);
        EXPECT_EQ(tex.surface != nullptr, c.ok);
        __glHwFreeSurface(state->device, tex.surface, 0, 0);
    }
}

TEST_F(GlHwSurfaceTest, TheStreamBufferWrapsPastItsEndAndIsReplacedByAnOversizeRequest) {
    // Pool 2 first, then pool 1: a size that both refuse costs two placements, which the mask near
    // the end relies on.
    state->kind_pair[0][0] = 2;
    state->kind_pair[0][1] = 1;
    ASSERT_EQ(__glHwCreateStreamBuffer(ctx, state), 1);
    ASSERT_EQ(__glHwCreateStreamBuffer(ctx, state), 1);  // already there
    // A copy of the slot: it goes stale when the buffer is replaced and has to be fetched again.
    GlHwStreamBuffer b = __glHwStreamSlot(state);
    ASSERT_NE(b.buffer.cpu, nullptr);
    EXPECT_EQ(b.buffer.size, kGlHwStreamInitialBytes);
    auto* base = static_cast<uint8_t*>(b.buffer.cpu);
    EXPECT_EQ(b.end, base + kGlHwStreamInitialBytes);

    // Sizes round up: a 5-byte request and the next do not overlap.
    GlHwStreamRequest r{5, nullptr, 0};
    ASSERT_EQ(__glHwReserveStreamSpace(ctx, state, &r), 1);
    EXPECT_EQ(r.out_pointer, base);
    // Reserving does not move the write position; advancing does, and rounds as well: 5 becomes 8,
    // so the next offset is 8 and not 5.
    __glHwAdvanceStreamBuffer(state, 5);
    r = {4, nullptr, 0};
    ASSERT_EQ(__glHwReserveStreamSpace(ctx, state, &r), 1);
    EXPECT_EQ(r.out_offset, 8u);
    __glHwAdvanceStreamBuffer(state, 4);

    // Exactly up to the end: no wrap; one byte more wraps to the start.
    const uint32_t left = kGlHwStreamInitialBytes - 12;
    // Offset 8 plus the 4 bytes just written puts the position at 12, so this request fills the
    // buffer to its last byte.
    r = {left, nullptr, 0};
    ASSERT_EQ(__glHwReserveStreamSpace(ctx, state, &r), 1);
    EXPECT_EQ(r.out_offset, 12u);
    r = {left + 1, nullptr, 0};
    ASSERT_EQ(__glHwReserveStreamSpace(ctx, state, &r), 1);
    EXPECT_EQ(r.out_offset, 0u);
    EXPECT_EQ(r.out_pointer, base);

    // Larger than the buffer: replaced by one of that size, written from its start.
    const uint32_t big = kGlHwStreamInitialBytes + 0x1000;
    const uint32_t calls = g_log.calls;
    r = {big, nullptr, 0};
    ASSERT_EQ(__glHwReserveStreamSpace(ctx, state, &r), 1);
    b = __glHwStreamSlot(state);
    EXPECT_EQ(b.buffer.size, big);
    // In rows of kGlHwBufferRowBytes, so that the layer's height alignment
    // adds rows, not copies of the whole.
    EXPECT_EQ(g_log.descs.back().width, kGlHwBufferRowBytes);
    EXPECT_EQ(g_log.descs.back().height, (big + kGlHwBufferRowBytes - 1) / kGlHwBufferRowBytes);
    EXPECT_EQ(g_log.calls, calls + 1);
    EXPECT_EQ(r.out_pointer, b.buffer.cpu);
    EXPECT_EQ(r.out_offset, 0u);
    // When the larger one cannot be had, the old size comes back and the
    // request fails.
    g_log.fail_mask = (1u << g_log.calls) | (2u << g_log.calls);  // both pools refuse
    // The mask refuses the next two calls, one for each pool, and eviction frees nothing, so the
    // placement after them is the one that brings the old size back.
    r = {big * 2, nullptr, 0};
    EXPECT_EQ(__glHwReserveStreamSpace(ctx, state, &r), 0);
    EXPECT_EQ(r.out_pointer, nullptr);
    b = __glHwStreamSlot(state);
    EXPECT_EQ(b.buffer.size, big);
    EXPECT_NE(b.buffer.cpu, nullptr);

    __glHwDestroyStreamBuffer(ctx, state);
    EXPECT_EQ(__glHwStreamSlot(state).buffer.cpu, nullptr);
    EXPECT_EQ(state->stream_slot, 0);
}

TEST_F(GlHwSurfaceTest, LockFlagsByModeAndSurfaceWritesByTheDiscardSwitch) {
    EXPECT_EQ(__glHwStreamLockFlags(0), 0x20u);
    EXPECT_EQ(__glHwStreamLockFlags(1), 0x1020u);
    EXPECT_EQ(__glHwStreamLockFlags(2), 0x2020u);
    state->kind_pair[0][0] = 1;
    GlHwBufferSurface buf{nullptr, 0, nullptr, 0, 64};
    ASSERT_TRUE(__glHwAllocBufferSurface(ctx, state, &buf));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    for (bool discard : {true, false}) {
        __glHwSetDiscardSwitch(discard);
        // Offset 60 plus 4 bytes ends exactly at the requested size of 64. The discard switch
        // picks the flags of mode 2 when on and of mode 1 when off.
        ASSERT_TRUE(__glHwWriteSurfaceBytes(state, buf.surface, 60, 4, bytes));
        EXPECT_EQ(buf.surface->last_lock_flags, discard ? 0x2020u : 0x1020u);
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(buf.cpu) + 60, bytes, 4), 0);
    }
    // Past the end: refused, nothing written.
    EXPECT_FALSE(__glHwWriteSurfaceBytes(state, buf.surface, buf.surface->size_bytes - 3, 4, bytes));
    __glHwFreeBufferSurface(state, &buf);
}

}  // namespace
}  // namespace nivra_test
