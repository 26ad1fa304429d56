// Creation, placement, release and locks of surfaces on a generation-4
// layer context, with a small kernel behind the host's allocate, lock and
// unlock callbacks that counts what it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "layer/cmdbuf/cmdbuf_internal.h"
#include "layer/core/host_services.h"
#include "layer/core/mem_alloc.h"
#include "layer/draw/draw_stages.h"
#include "layer/hal/adapter_record.h"
#include "layer/memory/sysmem_pool.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_host_calls.h"
#include "layer/surface/surface_layout.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_manager.h"
#include "layer/surface/surface_object.h"
#include "layer/surface/surface_place.h"
#include "tests/layer/context/context_fixture.h"
// After surface_layout.h: its function SurfLevelSize hides the struct of that name.
#include "layer/math/math_surface.h"

namespace {

// The kernel side of the host: allocations by handle, plain blocks by
// address, and the lock and unlock of an allocation.
struct Kernel {
    std::map<ULONG, std::vector<uint8_t>> allocations;
    std::map<uint64_t, std::vector<uint8_t>> blocks;
    ULONG next = 0x40;
    int locks = 0, unlocks = 0;
    int32_t allocate_status = 0, lock_status = 0, unlock_status = 0;
    int allocate_fail_at = 0;  // refuses the allocation of this number (1 the next), 0 none
};
Kernel g_kernel;
HostServices g_services;

ULONG Allocate(LayerContext*, SysMemRequest* r) {
    if (g_kernel.allocate_status) return static_cast<ULONG>(g_kernel.allocate_status);
    if (g_kernel.allocate_fail_at && --g_kernel.allocate_fail_at == 0) return 0x8007000E;
    if (r->surface) {
        const ULONG h = g_kernel.next++;
        g_kernel.allocations[h].assign(r->size, 0);
        r->block->handles[0] = 0;
        r->block->handles[1] = h;
        r->block->size = r->size;
        return 0;
    }
    std::vector<uint8_t> b(uint64_t{r->size} + r->alignment, 0);
    const uint64_t cpu = reinterpret_cast<uintptr_t>(b.data());
    g_kernel.blocks[cpu] = std::move(b);
    std::memset(r->block, 0, sizeof(*r->block));
    r->block->cpu = r->block->base = cpu;
    r->block->size = r->size;
    r->aligned_cpu = (cpu + r->alignment - 1) & ~uint64_t{r->alignment ? r->alignment - 1 : 0};
    return 0;
}
ULONG Deallocate(LayerContext*, SysMemBlock* b) {
    if (b->handles[1]) {
        g_kernel.allocations.erase(static_cast<ULONG>(b->handles[1]));
    } else {
        g_kernel.blocks.erase(b->cpu);
    }
    std::memset(b, 0, sizeof(*b));
    return 0;
}
int32_t Lock(LayerContext*, ULONG* h, void** data, ULONG, ULONG) {
    ++g_kernel.locks;
    if (g_kernel.lock_status) return g_kernel.lock_status;
    auto it = g_kernel.allocations.find(*h);
    if (it == g_kernel.allocations.end()) return -1;
    *data = it->second.data();
    return 0;
}
int32_t Unlock(LayerContext*, ULONG) {
    ++g_kernel.unlocks;
    return g_kernel.unlock_status;
}

constexpr ULONG kTexture = kSurfKindTexture;

class SurfacePlaceTest : public ctxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        g_kernel = Kernel{};
        g_services = *HostGetServices();
        g_services.Allocate = Allocate;
        g_services.Deallocate = Deallocate;
        g_services.LockAllocation = Lock;
        g_services.UnlockAllocation = Unlock;
        HostInstallServices(&g_services);
    }
    void TearDown() override {
        if (ctx_) CtxDestroy(&ctx_);
        HostInstallServices(nullptr);
        ContextTest::TearDown();
    }
    LayerContext* Make() {
        ctx_ = Create();
        return ctx_;
    }
    static SurfacePlaceDesc Desc(ULONG kind, ULONG width, ULONG height, ULONG levels, ULONG format, ULONG location,
                                 SurfaceObject** out) {
        SurfacePlaceDesc d = {};
        d.location = location;
        d.width = width;
        d.height = height;
        d.levels = levels;
        d.format = format;
        d.kind = kind;
        d.out = out;
        return d;
    }
    LayerStatus Place(SurfacePlaceDesc d) { return PlaceSurface(ctx_, &d); }
    LayerStatus Free(SurfaceObject* s, ULONG flags = kSurfReleaseChain) {
        SurfaceRelease r = {s, flags, 0, 0};
        return FreeSurface(ctx_, &r);
    }
    LayerContext* ctx_ = nullptr;
};

std::vector<SurfaceObject*> Chain(SurfaceObject* head) {
    std::vector<SurfaceObject*> v;
    for (SurfaceObject* s = head; s; s = s->next) v.push_back(s);
    return v;
}

TEST_F(SurfacePlaceTest, ATextureChainOfNineLevelsAndItsStatistics) {
    fake::SetOption("NivraDW_DbgMemorySize", 1);
    ASSERT_NE(Make(), nullptr);
    SurfaceObject* t = nullptr;
    ASSERT_EQ(Place(Desc(kTexture, 256, 256, 9, LF_A8R8G8B8, kSurfLocationLocal, &t)), kLayerOk);
    const std::vector<SurfaceObject*> levels = Chain(t);
    ASSERT_EQ(levels.size(), 9u);
    struct Level {
        ULONG width, pitch, size, offset;
    };
    const Level expected[] = {{256, 1024, 262144, 0},      {128, 512, 65536, 262144}, {64, 256, 16384, 327680},
                              {32, 128, 4096, 344064},     {16, 64, 1024, 348160},    {8, 32, 256, 349184},
                              {4, 32, 256, 349440},        {2, 32, 256, 349696},      {1, 32, 256, 349952}};
    for (ULONG i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const SurfaceObject* s = levels[i];
        EXPECT_EQ(s->width, expected[i].width);
        EXPECT_EQ(s->height, expected[i].width);
        EXPECT_EQ(s->aligned_width, expected[i].width);
        EXPECT_EQ(s->aligned_height, expected[i].width);
        EXPECT_EQ(s->pitch_bytes, expected[i].pitch);
        EXPECT_EQ(s->size_bytes, expected[i].size);
        EXPECT_EQ(s->level_offset, expected[i].offset);
        EXPECT_EQ(s->level_index, i);
        EXPECT_EQ(s->level_count, 9u);
        EXPECT_EQ(s->head, t);
    }
    EXPECT_EQ(t->allocation_size, 350208u);
    EXPECT_EQ(g_kernel.allocations.size(), 1u);  // one allocation for the chain
    EXPECT_EQ(ctx_->surface_manager->placement_count, 350208u);

    const SurfaceStatistics* st = ctx_->surface_manager->statistics;
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->current[5][0], 350208u);  // TEXTURE: all placements
    EXPECT_EQ(st->current[5][1], 1u);
    EXPECT_EQ(st->current[5][2], 350208u);  // local
    EXPECT_EQ(st->current[kSurfStatTotalMemory][0], 350208u);
    EXPECT_EQ(st->current[kSurfStatTexNoRt][1], 1u);
    ASSERT_EQ(Free(t), kLayerOk);
    for (ULONG n = 0; n < kSurfStatRecords; ++n)
        for (ULONG w = 0; w < kSurfStatWords; ++w) EXPECT_EQ(st->current[n][w], 0u) << n << " " << w;
    EXPECT_EQ(st->peak[5][0], 350208u);  // peaks stay
    EXPECT_EQ(ctx_->surface_manager->placement_count, 0u);
    EXPECT_TRUE(g_kernel.allocations.empty());
}

TEST_F(SurfacePlaceTest, ChainShapes) {
    ASSERT_NE(Make(), nullptr);
    CtxFirstHwInfo(ctx_)->word12 = 5;  // the hardware's largest level count
    // A one-level cube map: six objects, each the head of its face.
    SurfaceObject* cube = nullptr;
    ASSERT_EQ(Place(Desc(kTexture | kSurfKindCubeMap, 16, 16, 1, LF_A8R8G8B8, kSurfLocationLocal, &cube)), kLayerOk);
    const std::vector<SurfaceObject*> faces = Chain(cube);
    ASSERT_EQ(faces.size(), 6u);
    for (ULONG f = 0; f < 6; ++f) {
        EXPECT_EQ(faces[f]->face, f);
        EXPECT_EQ(faces[f]->head, faces[f]);
        EXPECT_EQ(faces[f]->level_index, 0u);
        EXPECT_EQ(faces[f]->level_offset, f * 1024u) << f;  // 64-byte rows x 16 rows
    }
    EXPECT_EQ(Free(cube), kLayerOk);

    // Level counts are cut to the hardware's largest.
    SurfaceObject* t = nullptr;
    ASSERT_EQ(Place(Desc(kTexture, 256, 256, 9, LF_A8R8G8B8, kSurfLocationLocal, &t)), kLayerOk);
    EXPECT_EQ(Chain(t).size(), 5u);
    EXPECT_EQ(t->level_count, 5u);
    EXPECT_EQ(Free(t), kLayerOk);

    // A 1x1 chain stays 1x1; a depth of 0 is stored as 1.
    SurfaceObject* one = nullptr;
    ASSERT_EQ(Place(Desc(kTexture, 1, 1, 3, LF_R5G6B5, kSurfLocationSystem, &one)), kLayerOk);
    for (SurfaceObject* s : Chain(one)) {
        EXPECT_EQ(s->width, 1u);
        EXPECT_EQ(s->height, 1u);
        EXPECT_EQ(s->depth, 1u);
        EXPECT_NE(s->data, nullptr);  // system memory of the layer's heap
    }
    EXPECT_EQ(Free(one), kLayerOk);
    EXPECT_TRUE(g_kernel.allocations.empty());
}

// Block-compressed levels take whole blocks: a height of 6 is two block
// rows, 3 and 1 one each. Cube faces start at whole 256-byte units.
TEST_F(SurfacePlaceTest, CompressedHeightsAndCubeFaceOffsets) {
    ASSERT_NE(Make(), nullptr);
    SurfaceObject* t = nullptr;
    ASSERT_EQ(Place(Desc(kTexture, 16, 6, 3, LF_DXT1, kSurfLocationLocal, &t)), kLayerOk);
    const std::vector<SurfaceObject*> levels = Chain(t);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(t->aligned_height, 8u);
    const ULONG offsets[3] = {0, 64, 96}, sizes[3] = {64, 32, 32};  // 32-byte rows of 4-bit blocks
    for (ULONG i = 0; i < 3; ++i) {
        EXPECT_EQ(levels[i]->level_offset, offsets[i]) << i;
        EXPECT_EQ(levels[i]->size_bytes, sizes[i]) << i;
    }
    EXPECT_EQ(t->allocation_size, 128u);
    EXPECT_EQ(Free(t), kLayerOk);

    // A DXT1 cube of 4 x 4 and two levels: 64 bytes a face, rounded to 256.
    SurfaceObject* cube = nullptr;
    ASSERT_EQ(Place(Desc(kTexture | kSurfKindCubeMap, 4, 4, 2, LF_DXT1, kSurfLocationLocal, &cube)), kLayerOk);
    const std::vector<SurfaceObject*> all = Chain(cube);
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(cube->allocation_size, 6u * 256u);
    for (const SurfaceObject* s : all) {
        SCOPED_TRACE(testing::Message() << "face " << s->face << " level " << s->level_index);
        EXPECT_EQ(s->level_offset, 256u * s->face + 32u * s->level_index);
        EXPECT_EQ(s->video_offset, cube->video_offset + s->level_offset);
    }
    EXPECT_EQ(Free(cube), kLayerOk);
    EXPECT_TRUE(g_kernel.allocations.empty());
}

TEST_F(SurfacePlaceTest, SizesBeyondTheLimitsAreRefused) {
    ASSERT_NE(Make(), nullptr);
    const size_t before = Live();
    SurfaceObject* s = reinterpret_cast<SurfaceObject*>(0x1);
    EXPECT_EQ(Place(Desc(kTexture, kSurfMaxSide + 1, 4, 1, LF_A8R8G8B8, kSurfLocationLocal, &s)), kLayerBadArgument);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Place(Desc(kSurfKindRenderTarget, 4, 0x10000000, 1, LF_A8R8G8B8, kSurfLocationLocal, &s)),
              kLayerBadArgument);
    // A pitch that does not fit a word.
    EXPECT_EQ(Gen4PitchForWidth(ctx_, 0xFFFFFFFFu, LF_D32, 0), 0u);
    EXPECT_EQ(Live(), before);
    EXPECT_TRUE(g_kernel.allocations.empty());
}

TEST(SurfaceLayoutRules, PitchForWidth) {
    struct Case {
        ULONG width, format, flags, pitch;
    };
    const Case cases[] = {
        {0, LF_A8R8G8B8, 0, 32},          {1, LF_A8R8G8B8, 0, 32},          {9, LF_A8R8G8B8, 0, 64},
        {100, LF_R5G6B5, 0, 224},         {0, LF_A8R8G8B8, 0x8000, 16},     {5, LF_A8R8G8B8, 0x8000, 32},
        {0, LF_NV12, 0x8000, 64},         {100, LF_NV12, 0x8000, 128},      {0, LF_A8R8G8B8, 0x200000, 32},
        {20, LF_A8R8G8B8, 0x200000, 64},  {3, LF_DXT1, 0, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gen4PitchForWidth(nullptr, c.width, c.format, c.flags), c.pitch) << c.width << " " << std::hex << c.format;
}

TEST(SurfaceLayoutRules, TheTilingDecision) {
    SurfTiling none = {};
    SurfTiling all = {true, true, true, true, true};
    SurfTiling textures_only = {true, false, true, false, false};
    struct Case {
        const char* what;
        SurfTiling t;
        bool shared;
        ULONG format, flags;
        bool tiled;
    };
    const Case cases[] = {
        {"plain surface, tiling on", all, false, LF_A8R8G8B8, 0, true},
        {"plain surface, tiling off", none, false, LF_A8R8G8B8, 0, false},
        {"plain surface of another format", all, false, LF_L8, 0, false},
        {"texture allowed", textures_only, false, LF_A8R8G8B8, kSurfKindTexture, true},
        {"render target not allowed", textures_only, false, LF_A8R8G8B8, kSurfKindRenderTarget, false},
        {"render target allowed", all, false, LF_X8R8G8B8, kSurfKindRenderTarget, true},
        {"depth allowed", all, false, LF_D24S8, kSurfKindDepth, true},
        {"depth not allowed", textures_only, false, LF_D24S8, kSurfKindDepth, false},
        {"colour format as depth", all, false, LF_A8R8G8B8, kSurfKindDepth, false},
        {"tiling record", all, false, LF_A8R8G8B8, kSurfKindTilingRecord, true},
        {"shared adapter, display's own", all, true, LF_L8, kSurfKindDisplayOwned, true},
        {"shared adapter, other", all, true, LF_A8R8G8B8, kSurfKindTexture, false},
        {"a tiled bit asked for is cleared", none, false, LF_A8R8G8B8, kSurfKindTiled, false},
    };
    for (const Case& c : cases) {
        const ULONG flags = SurfAdjustTiling(c.t, c.shared, c.format, c.flags);
        EXPECT_EQ((flags & kSurfKindTiled) != 0, c.tiled) << c.what;
        EXPECT_EQ(flags & ~kSurfKindTiled, c.flags & ~kSurfKindTiled) << c.what;
    }
}

TEST(SurfaceLayoutRules, ATiledSurfaceOfOnePixel) {
    SurfaceObject s{};
    s.kind_flags = kSurfKindTiled;
    s.width = 1;
    s.height = 1;
    s.bits_per_pixel = 32;
    s.bytes_per_pixel = 4;
    Gen4AlignSurfaceSize(&s);
    EXPECT_EQ(s.aligned_width, 8u);
    EXPECT_EQ(s.aligned_height, 8u);
    EXPECT_EQ(s.pitch_bytes, 32u);
}

TEST(SurfaceBudgets, TheRules) {
    constexpr ULONG kShared = kSurfKindTexture | kSurfKindLinkedShared;
    struct Case {
        uint64_t flags;
        ULONG app, kind, limit;
    };
    const Case cases[] = {
        {kSurfBudgetFlag, 7, kShared, kSurfBudgetLimit},
        {kSurfBudgetFlag, kSurfBudgetAppId, kShared, kSurfBudgetLimitApp},
        {0, kSurfBudgetAppId, kShared, 0},                                   // no flag bit 16
        {kSurfBudgetFlag, 7, kSurfKindTexture, 0},                            // not shared
        {kSurfBudgetFlag, 7, kShared | kSurfKindRenderTarget, 0},             // a render target
        {kSurfBudgetFlag, 7, kShared | kSurfKindAutoGenMipmap, 0},            // mip-mapped automatically
        {kSurfBudgetFlag, 7, kSurfKindLinkedShared | kSurfKindRenderTarget, 0},  // not a texture
    };
    for (const Case& c : cases) EXPECT_EQ(SurfLocalTextureBudget(c.flags, c.app, c.kind), c.limit) << c.app << " " << c.kind;
}

TEST_F(SurfacePlaceTest, TheLocalTextureBudget) {
    ASSERT_NE(Make(), nullptr);
    ctx_->app_flags = kSurfBudgetFlag;
    for (const auto& [app, limit] : {std::pair{7u, kSurfBudgetLimit}, std::pair{kSurfBudgetAppId, kSurfBudgetLimitApp}}) {
        ctx_->application_id = app;
        for (const auto& [count, location] : {std::pair{limit, kSurfLocationLocal}, std::pair{limit + 1, kSurfLocationNonLocal}}) {
            SCOPED_TRACE(count);
            ctx_->surface_manager->placement_count = count;
            SurfaceObject* t = nullptr;
            ASSERT_EQ(Place(Desc(kTexture | kSurfKindLinkedShared, 8, 8, 1, LF_A8R8G8B8, kSurfLocationLocal, &t)), kLayerOk);
            EXPECT_EQ(t->location, location);
            // Only a local texture raises the count.
            EXPECT_EQ(ctx_->surface_manager->placement_count, location == kSurfLocationLocal ? count + 256 : count);
            EXPECT_EQ(Free(t), kLayerOk);
            EXPECT_EQ(ctx_->surface_manager->placement_count, count);
        }
    }
}

TEST(SurfaceLinkedRules, ByTable) {
    constexpr uint64_t kNonLocal = 1u << 10, kSystem = 1u << 11, kTextures = 1u << 12, kDepth = 1u << 13,
                       kTargets = 1u << 14;
    constexpr ULONG kNone = 0;
    struct Case {
        const char* what;
        uint64_t flags;
        ULONG kind;
        ULONG location;  // 0: no rule fits
    };
    const Case cases[] = {
        {"depth, system", kDepth | kSystem, kSurfKindDepth, kSurfLocationSystem},
        {"depth, non-local first", kDepth | kSystem | kNonLocal, kSurfKindDepth, kSurfLocationNonLocal},
        {"depth without a place", kDepth, kSurfKindDepth, kNone},
        {"depth texture is not the depth rule", kDepth | kNonLocal, kSurfKindDepth | kSurfKindTexture, kNone},
        {"texture, non-local", kTextures | kNonLocal, kSurfKindTexture, kSurfLocationNonLocal},
        {"texture never system", kTextures | kSystem, kSurfKindTexture, kNone},
        {"mip-mapped texture", kTextures | kNonLocal, kSurfKindTexture | kSurfKindAutoGenMipmap, kNone},
        {"render target, system", kTargets | kSystem, kSurfKindRenderTarget, kSurfLocationSystem},
        {"render target texture", kTargets | kNonLocal, kSurfKindRenderTarget | kSurfKindTexture, kNone},
        {"no flag", kNonLocal | kSystem, kSurfKindRenderTarget, kNone},
    };
    for (const Case& c : cases) {
        ULONG location = kSurfLocationLocal;
        EXPECT_EQ(SurfLinkedPlacement(c.flags, c.kind, &location), c.location != kNone) << c.what;
        if (c.location != kNone) {
            EXPECT_EQ(location, c.location) << c.what;
        }
    }
}

TEST_F(SurfacePlaceTest, LinkedModePlacesSharedSurfacesAndDropsTheSharedBitOtherwise) {
    ASSERT_NE(Make(), nullptr);
    ctx_->adapter_record->processor_count = 2;
    ctx_->options->NivraDW_DEFAULT_MULTIG_MODE = 1;
    ctx_->app_flags = (1u << 14) | (1u << 10);
    SurfaceObject* rt = nullptr;
    ASSERT_EQ(Place(Desc(kSurfKindRenderTarget | kSurfKindLinkedShared, 64, 64, 1, LF_A8R8G8B8, kSurfLocationLocal, &rt)),
              kLayerOk);
    EXPECT_EQ(rt->location, kSurfLocationNonLocal);
    EXPECT_TRUE(rt->kind_flags & kSurfKindLinkedShared);
    EXPECT_EQ(LinkedSurfaceCopyCount(ctx_), 1u);

    // The copy list gives back only where a linked copy's memory was.
    void* const data = rt->data;
    rt->kind_flags |= kSurfKindSecondOwner;
    rt->data = reinterpret_cast<void*>(0x1234);
    rt->use_count = 5;
    ASSERT_EQ(RemoveLinkedSurfaceCopy(ctx_, rt), kLayerOk);
    EXPECT_EQ(rt->data, data);
    EXPECT_EQ(rt->use_count, 5u);
    EXPECT_EQ(LinkedSurfaceCopyCount(ctx_), 0u);
    EXPECT_EQ(RemoveLinkedSurfaceCopy(ctx_, rt), kLayerFailed);  // no record any more
    rt->use_count = 0;
    EXPECT_EQ(Free(rt), kLayerOk);

    // No rule fits a depth buffer: it stays local and loses the shared bit.
    SurfaceObject* z = nullptr;
    ASSERT_EQ(Place(Desc(kSurfKindDepth | kSurfKindLinkedShared, 64, 64, 1, LF_D24S8, kSurfLocationLocal, &z)), kLayerOk);
    EXPECT_EQ(z->location, kSurfLocationLocal);
    EXPECT_FALSE(z->kind_flags & kSurfKindLinkedShared);
    EXPECT_EQ(LinkedSurfaceCopyCount(ctx_), 0u);
    EXPECT_EQ(Free(z), kLayerOk);
}

TEST_F(SurfacePlaceTest, LocksReachTheRuntimeOnlyAtTheFirstLockAndTheLastUnlock) {
    ASSERT_NE(Make(), nullptr);
    SurfaceObject* s = nullptr;
    ASSERT_EQ(Place(Desc(kSurfKindRenderTarget, 16, 16, 1, LF_A8R8G8B8, kSurfLocationLocal, &s)), kLayerOk);
    ASSERT_NE(s->allocation_handle, 0u);
    EXPECT_EQ(s->data, nullptr);
    ASSERT_EQ(LockSurface(ctx_, s, 0), kLayerOk);
    ASSERT_EQ(LockSurface(ctx_, s, 0), kLayerOk);
    EXPECT_EQ(g_kernel.locks, 1);
    EXPECT_EQ(s->lock_count, 2);
    EXPECT_EQ(s->data, g_kernel.allocations[s->allocation_handle].data());
    ASSERT_EQ(UnlockSurface(ctx_, s), kLayerOk);
    EXPECT_EQ(g_kernel.unlocks, 0);
    // A refused last unlock keeps the count and the pointer.
    g_kernel.unlock_status = -5;
    EXPECT_EQ(UnlockSurface(ctx_, s), kLayerOutOfMemory);
    EXPECT_EQ(s->lock_count, 1);
    EXPECT_NE(s->data, nullptr);
    // Nor is a surface freed while the runtime still holds it locked.
    EXPECT_EQ(Free(s), kLayerOutOfMemory);
    EXPECT_EQ(g_kernel.allocations.size(), 1u);
    g_kernel.unlock_status = 0;
    // Freeing a locked surface unlocks it first.
    ASSERT_EQ(LockSurface(ctx_, s, 0), kLayerOk);
    EXPECT_EQ(s->lock_count, 2);
    const int unlocks = g_kernel.unlocks;
    EXPECT_EQ(Free(s), kLayerOk);
    EXPECT_EQ(g_kernel.unlocks, unlocks + 1);
    EXPECT_TRUE(g_kernel.allocations.empty());

    // A refused lock: no count, no pointer.
    ASSERT_EQ(Place(Desc(kSurfKindRenderTarget, 16, 16, 1, LF_A8R8G8B8, kSurfLocationLocal, &s)), kLayerOk);
    g_kernel.lock_status = -7;
    EXPECT_EQ(LockSurface(ctx_, s, 0), kLayerOutOfMemory);
    EXPECT_EQ(s->lock_count, 0);
    EXPECT_EQ(s->data, nullptr);
    g_kernel.lock_status = 0;
    EXPECT_EQ(Free(s), kLayerOk);

    // A surface without a kernel allocation locks by count alone.
    SurfaceObject* sys = nullptr;
    ASSERT_EQ(Place(Desc(0, 16, 16, 1, LF_A8R8G8B8, kSurfLocationSystem, &sys)), kLayerOk);
    void* const data = sys->data;
    ASSERT_EQ(LockSurface(ctx_, sys, 0), kLayerOk);
    ASSERT_EQ(UnlockSurface(ctx_, sys), kLayerOk);
    EXPECT_EQ(sys->data, data);
    EXPECT_EQ(g_kernel.locks, 2);
    EXPECT_EQ(Free(sys), kLayerOk);
    EXPECT_EQ(LockSurface(ctx_, nullptr, 0), kLayerBadArgument);
}

// The layer core's questions go to the manager: a level's pitch is its own
// level object's, a compressed surface counts its offsets in 4x4 blocks,
// and a still-locked surface referenced by a command buffer is unlocked
// through the runtime.
TEST_F(SurfacePlaceTest, TheCoreCallsAnswerFromTheManagersLayouts) {
    ASSERT_NE(Make(), nullptr);
    ASSERT_NE(ctx_->surface_manager->core_calls, nullptr);
    SurfaceObject* t = nullptr;
    ASSERT_EQ(Place(Desc(kTexture, 256, 256, 9, LF_A8R8G8B8, kSurfLocationLocal, &t)), kLayerOk);
    // Level 2 is 64 texels wide with a pitch of 256 bytes.
    EXPECT_EQ(SurfLevelSize(ctx_, t, 2, 3, 5, 0), 5u * 256 + 3 * 4);
    EXPECT_EQ(SurfLevelSize(ctx_, t, 8, 0, 0, 0), 0u);
    ULONG pitch = 7, height = 9;
    EXPECT_EQ(ctx_->surface_manager->core_calls->LevelGeometry(ctx_, t, 9, &pitch, &height), kLayerBadArgument);
    EXPECT_EQ(pitch, 7u);  // no such level: nothing written
    EXPECT_EQ(height, 9u);

    SurfaceObject* dxt = nullptr;
    ASSERT_EQ(Place(Desc(kTexture, 64, 64, 1, LF_DXT1, kSurfLocationLocal, &dxt)), kLayerOk);
    // Texel (9, 6) lies in block (2, 1): one row of blocks, two 8-byte blocks.
    EXPECT_EQ(SurfPitchForLayout(ctx_, dxt, dxt->format, dxt->pitch_bytes, dxt->height, 9, 6, 0, 0,
                                 kSurfOffsetAskManager),
              uint64_t{dxt->pitch_bytes} + 2 * 8);

    SurfaceObject* rt = nullptr;
    ASSERT_EQ(Place(Desc(kSurfKindRenderTarget, 16, 16, 1, LF_A8R8G8B8, kSurfLocationLocal, &rt)), kLayerOk);
    ASSERT_EQ(LockSurface(ctx_, rt, 0), kLayerOk);
    ASSERT_EQ(LockSurface(ctx_, rt, 0), kLayerOk);
    const int unlocks = g_kernel.unlocks;
    CmdBufUnlockReferencedSurface(ctx_, rt);
    EXPECT_EQ(rt->lock_count, 0);
    EXPECT_EQ(g_kernel.unlocks, unlocks + 1);
    EXPECT_EQ(Free(rt), kLayerOk);
    EXPECT_EQ(Free(dxt), kLayerOk);
    EXPECT_EQ(Free(t), kLayerOk);
}

TEST_F(SurfacePlaceTest, ALockedPairIsReleasedByItsFlags) {
    ASSERT_NE(Make(), nullptr);
    SurfaceObject* a = nullptr;
    SurfaceObject* b = nullptr;
    ASSERT_EQ(Place(Desc(kSurfKindRenderTarget, 8, 8, 1, LF_A8R8G8B8, kSurfLocationLocal, &a)), kLayerOk);
    ASSERT_EQ(Place(Desc(kSurfKindRenderTarget, 8, 8, 1, LF_A8R8G8B8, kSurfLocationLocal, &b)), kLayerOk);
    struct Case {
        ULONG flags;
        LONG source_after, destination_after;
        bool record_cleared;
    };
    const Case cases[] = {
        {kSurfPairSource | kSurfPairDestination, 0, 0, false},
        {kSurfPairSource | kSurfPairDestination | kSurfPairKeepSource, 1, 0, false},
        {kSurfPairSource | kSurfPairDestination | kSurfPairKeepDestination, 0, 1, false},
        {kSurfPairDestination, 0, 0, true},  // the record's surface (the source) ends its access
        {kSurfPairSource, 0, 0, false},      // the record's surface (the destination) ends its access
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(LockSurface(ctx_, a, 0), kLayerOk);
        ASSERT_EQ(LockSurface(ctx_, b, 0), kLayerOk);
        const SurfBltDesc blt = {a, b, {}, {}, 0};
        SurfaceObject* other = (c.flags & kSurfPairSource) ? b : a;
        SurfaceLockRecord record = {c.flags, (c.flags & (kSurfPairSource | kSurfPairDestination)) == 3 ? nullptr : other};
        EXPECT_EQ(ReleaseLockedPair(ctx_, &blt, &record), kLayerOk);
        EXPECT_EQ(a->lock_count, c.source_after);
        EXPECT_EQ(b->lock_count, c.destination_after);
        if ((c.flags & 3) != 3) {
            EXPECT_EQ(record.surface == nullptr, c.record_cleared);
        }
        while (a->lock_count) UnlockSurface(ctx_, a);
        while (b->lock_count) UnlockSurface(ctx_, b);
    }
    EXPECT_EQ(Free(a), kLayerOk);
    EXPECT_EQ(Free(b), kLayerOk);
}

TEST_F(SurfacePlaceTest, UseCountsReleaseTheMemoryRecordAtTheLastUse) {
    ASSERT_NE(Make(), nullptr);
    SurfaceObject* s = nullptr;
    ASSERT_EQ(Place(Desc(kSurfKindRenderTarget, 16, 16, 1, LF_A8R8G8B8, kSurfLocationLocal, &s)), kLayerOk);
    ASSERT_EQ(s->use_count, 1u);
    const ULONG index = s->allocation_index;
    ASSERT_NE(index, kSurfNoAllocationIndex);
    ASSERT_NE(Gen4AllocationEntry(ctx_, index), nullptr);
    s->use_count = 2;
    EXPECT_EQ(ReleaseSurfaceUse(ctx_, s), kLayerOk);
    EXPECT_EQ(s->allocation_index, index);
    EXPECT_NE(Gen4AllocationEntry(ctx_, index), nullptr);
    EXPECT_EQ(ReleaseSurfaceUse(ctx_, s), kLayerOk);
    EXPECT_EQ(s->allocation_index, kSurfNoAllocationIndex);
    EXPECT_EQ(Gen4AllocationEntry(ctx_, index), nullptr);
    EXPECT_EQ(Free(s), kLayerOk);
}

// The end of an application's access hands what was written on: a
// block-compressed texture view into the texture it views (when the host
// asks for it), a surface's main plane into its second plane.
TEST_F(SurfacePlaceTest, TheEndOfAnAccessWritesBackIntoTheParentAndTheSecondPlane) {
    ASSERT_NE(Make(), nullptr);
    struct Case {
        const char* what;
        ULONG format;
        ULONG caps;
        bool parent;
        bool written;
    };
    const Case cases[] = {
        {"block-compressed view", LF_DXT1, kHostCapTextureWriteBack, true, true},
        {"host without write-back", LF_DXT1, 0, true, false},
        {"no parent", LF_DXT45, kHostCapTextureWriteBack, false, false},
        {"not block-compressed", LF_A8R8G8B8, kHostCapTextureWriteBack, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfaceObject* parent = nullptr;
        SurfaceObject* view = nullptr;
        ASSERT_EQ(Place(Desc(kTexture, 16, 16, 1, c.format, kSurfLocationSystem, &parent)), kLayerOk);
        ASSERT_EQ(Place(Desc(kTexture, 16, 16, 1, c.format, kSurfLocationSystem, &view)), kLayerOk);
        if (c.parent) view->parent = parent;
        ctx_->host_caps = c.caps;
        ASSERT_EQ(LockSurface(ctx_, view, 0), kLayerOk);
        auto* bytes = static_cast<uint8_t*>(view->data);
        for (ULONG i = 0; i < view->size_bytes; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        ULONG ended = 0;
        SurfaceAccessRelease release = {view, 0, &ended};
        EXPECT_EQ(ReleaseSurfaceAccess(ctx_, &release), kLayerOk);
        EXPECT_EQ(ended, 1u);
        EXPECT_EQ(view->lock_count, 0);
        const std::vector<uint8_t> zero(parent->size_bytes, 0);
        EXPECT_EQ(std::memcmp(parent->data, c.written ? view->data : zero.data(), parent->size_bytes), 0);
        view->parent = nullptr;
        EXPECT_EQ(Free(view), kLayerOk);
        EXPECT_EQ(Free(parent), kLayerOk);
    }
    ctx_->host_caps = 0;

    // A surface in two planes in video memory: the main plane's bytes reach
    // the second plane, and both get their own formats back.
    SurfaceObject* s = nullptr;
    ASSERT_EQ(Place(Desc(0, 8, 4, 1, LF_UYVY_DD, kSurfLocationLocal, &s)), kLayerOk);
    SurfaceObject* plane = s->second_plane;
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(plane->allocation_handle, 0u);
    ASSERT_EQ(s->format, LF_YUY2);
    ASSERT_EQ(LockSurface(ctx_, s, 0), kLayerOk);
    std::vector<uint8_t>& main_bytes = g_kernel.allocations[s->allocation_handle];
    for (size_t i = 0; i < main_bytes.size(); ++i) main_bytes[i] = static_cast<uint8_t>(i + 3);
    SurfaceAccessRelease release = {s, 0, nullptr};
    EXPECT_EQ(ReleaseSurfaceAccess(ctx_, &release), kLayerOk);
    const std::vector<uint8_t>& plane_bytes = g_kernel.allocations[plane->allocation_handle];
    for (ULONG y = 0; y < s->height; ++y)
        EXPECT_EQ(std::memcmp(plane_bytes.data() + y * plane->pitch_bytes, main_bytes.data() + y * s->pitch_bytes,
                              s->width * 2),
                  0)
            << y;
    EXPECT_EQ(s->format, LF_YUY2);
    EXPECT_EQ(plane->format, LF_UYVY_DD);
    EXPECT_EQ(s->lock_count, 0);
    EXPECT_EQ(plane->lock_count, 0);
    EXPECT_EQ(Free(s), kLayerOk);
    EXPECT_TRUE(g_kernel.allocations.empty());
}

// A row whose destruction step fails for one chosen object.
SurfaceObject* g_failing = nullptr;
SmSurfaceFn g_destroy = nullptr;
ULONG FailingDestroy(LayerContext* ctx, SurfaceObject* s) {
    const ULONG st = g_destroy(ctx, s);
    return s == g_failing ? kSurfAllocationFailed : st;
}

// Releases go on after an error: every object of a chain, a surface after
// its second plane; the first error is returned.
TEST_F(SurfacePlaceTest, ReleasesCarryOnAfterAnErrorAndReturnTheFirst) {
    ASSERT_NE(Make(), nullptr);
    const SurfaceManagerRow* const original = ctx_->surface_manager->row;
    SurfaceManagerRow row = *original;
    g_destroy = original->SmDestroyBacking;
    row.SmDestroyBacking = FailingDestroy;
    const size_t before = Live();

    // A chain of three render targets along their next links, failing at
    // each object in turn.
    for (ULONG failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        SurfaceObject* o[3] = {};
        for (SurfaceObject*& p : o)
            ASSERT_EQ(Place(Desc(kSurfKindRenderTarget, 8, 8, 1, LF_A8R8G8B8, kSurfLocationLocal, &p)), kLayerOk);
        for (ULONG i = 0; i + 1 < 3; ++i) {
            o[i]->next = o[i + 1];
            o[i + 1]->previous = o[i];
        }
        g_failing = o[failing];
        ctx_->surface_manager->row = &row;
        EXPECT_EQ(Free(o[0]), kSurfAllocationFailed);
        ctx_->surface_manager->row = original;
        EXPECT_EQ(Live(), before);
        EXPECT_TRUE(g_kernel.allocations.empty());
    }

    // A surface whose second plane fails: the surface goes too, through
    // both release paths.
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory);
        SurfaceObject* s = nullptr;
        ASSERT_EQ(Place(Desc(0, 8, 4, 1, LF_UYVY_DD, kSurfLocationSystem, &s)), kLayerOk);
        ASSERT_NE(s->second_plane, nullptr);
        g_failing = s->second_plane;
        ctx_->surface_manager->row = &row;
        EXPECT_EQ(memory ? ReleaseSurfaceMemory(ctx_, s) : ReleaseSurfaceObjects(ctx_, s), kSurfAllocationFailed);
        ctx_->surface_manager->row = original;
        EXPECT_EQ(Live(), before);
    }
    g_failing = nullptr;
}

TEST_F(SurfacePlaceTest, FailureAtEveryAllocationOfAPlacementLeavesNothing) {
    ASSERT_NE(Make(), nullptr);
    struct Case {
        const char* what;
        ULONG kind, levels, format;
    };
    const Case cases[] = {
        {"texture chain", kTexture, 4, LF_A8R8G8B8},
        {"cube map", kTexture | kSurfKindCubeMap, 2, LF_R5G6B5},
        {"render target", kSurfKindRenderTarget, 1, LF_A8R8G8B8},
        {"depth buffer", kSurfKindDepth, 1, LF_D24S8},
        {"vertex buffer", kSurfKindVertex, 1, LF_P8},
    };
    // Without the host's companions and with them (more objects and
    // allocations that can fail).
    for (const ULONG caps : {0u, kHostCapBlockTags | kHostCapHierarchicalDepth | kHostCapStencilCompanion})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(caps);
        ctx_->host_caps = caps;
        bool placed = false;
        int failures = 0;
        for (ULONG nth = 1; nth < 40 && !placed; ++nth) {
            const size_t before = Live();
            SurfaceObject* s = reinterpret_cast<SurfaceObject*>(0x1);
            plat::FaultArm("alloc.heap", nth);
            const LayerStatus st = Place(Desc(c.kind, 64, 64, c.levels, c.format, kSurfLocationLocal, &s));
            plat::FaultDisarm("alloc.heap");
            if (st == kLayerOk) {
                placed = true;
                EXPECT_EQ(Free(s), kLayerOk);
            } else {
                ++failures;
                EXPECT_EQ(s, nullptr) << nth;
            }
            EXPECT_EQ(Live(), before) << nth;
            EXPECT_TRUE(g_kernel.allocations.empty()) << nth;
        }
        EXPECT_TRUE(placed);
        EXPECT_GT(failures, 0);
        // The runtime refusing the allocation.
        g_kernel.allocate_status = 0x8007000E;
        const size_t before = Live();
        SurfaceObject* s = nullptr;
        EXPECT_NE(Place(Desc(c.kind, 64, 64, c.levels, c.format, kSurfLocationLocal, &s)), kLayerOk);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(Live(), before);
        g_kernel.allocate_status = 0;
    }
}

// The host's capabilities give render targets, depth buffers and
// sub-allocations their block tags (one byte for every 512 bytes of the
// surface) and depth buffers their hierarchical-depth companion (a word for
// each 8x8 block) and, with stencil, the stencil companion (a byte a pixel in
// whole 8x8 tiles), each an allocation of its own that the surface's release
// frees.
TEST_F(SurfacePlaceTest, TheHostsCapabilitiesGiveSurfacesTheirCompanions) {
    ASSERT_NE(Make(), nullptr);
    constexpr ULONG kAll = kHostCapBlockTags | kHostCapHierarchicalDepth | kHostCapStencilCompanion;
    struct Shape {
        ULONG format, width, height;
    };
    struct Case {
        const char* what;
        ULONG kind, format, width, height, caps;
        Shape hierarchical, stencil;  // format 0: none
        bool tags;
    };
    const Case cases[] = {
        {"depth with stencil", kSurfKindDepth, LF_D24S8, 100, 60, kAll, {LF_D24X8, 13, 8}, {LF_L8, 104, 64}, true},
        {"depth alone", kSurfKindDepth, LF_D16, 64, 64, kAll, {LF_D24X8, 8, 8}, {}, true},
        {"depth, no stencil companion", kSurfKindDepth, LF_D24S8, 64, 64, kAll & ~kHostCapStencilCompanion,
         {LF_D24X8, 8, 8}, {}, true},
        {"depth, block tags only", kSurfKindDepth, LF_D24S8, 64, 64, kHostCapBlockTags, {}, {}, true},
        {"render target", kSurfKindRenderTarget, LF_A8R8G8B8, 64, 64, kAll, {}, {}, true},
        {"a large render target", kSurfKindRenderTarget, LF_A8R8G8B8, 2048, 2048, kAll, {}, {}, true},
        {"plain surface", 0, LF_A8R8G8B8, 64, 64, kAll, {}, {}, false},
        {"host without capabilities", kSurfKindDepth, LF_D24S8, 64, 64, 0, {}, {}, false},
    };
    auto expect_shape = [](const SurfaceObject* s, const Shape& want) {
        if (!want.format) {
            EXPECT_EQ(s, nullptr);
            return;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->format, want.format);
        EXPECT_EQ(s->width, want.width);
        EXPECT_EQ(s->height, want.height);
        EXPECT_EQ(s->kind_flags, 0u);
        EXPECT_EQ(s->location, kSurfLocationLocal);
        EXPECT_NE(s->allocation_handle, 0u);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx_->host_caps = c.caps;
        SurfaceObject* s = nullptr;
        ASSERT_EQ(Place(Desc(c.kind, c.width, c.height, 1, c.format, kSurfLocationLocal, &s)), kLayerOk);
        expect_shape(s->child, c.hierarchical);
        if (s->child) expect_shape(s->child->child, c.stencil);
        size_t allocations = 1 + (c.hierarchical.format ? 1 : 0) + (c.stencil.format ? 1 : 0);
        if (c.tags) {
            ASSERT_NE(s->tag_companion, nullptr);
            const SurfaceObject* t = s->tag_companion;
            EXPECT_EQ(t->format, LF_L8);
            EXPECT_EQ(t->kind_flags, 0u);
            const ULONG bytes = s->size_bytes / 512;
            EXPECT_EQ(t->width, std::min<ULONG>(bytes, 4096));
            EXPECT_EQ(t->width * t->height, bytes);
            ++allocations;
        } else {
            EXPECT_EQ(s->tag_companion, nullptr);
        }
        EXPECT_EQ(g_kernel.allocations.size(), allocations);
        EXPECT_EQ(Free(s), kLayerOk);
        EXPECT_TRUE(g_kernel.allocations.empty());
        // A companion the runtime refuses takes the surface with it.
        for (size_t nth = 2; nth <= allocations; ++nth) {
            SCOPED_TRACE(nth);
            const size_t before = Live();
            g_kernel.allocate_fail_at = static_cast<int>(nth);
            SurfaceObject* failed = nullptr;
            EXPECT_EQ(Place(Desc(c.kind, c.width, c.height, 1, c.format, kSurfLocationLocal, &failed)),
                      kLayerOutOfMemory);
            g_kernel.allocate_fail_at = 0;
            EXPECT_EQ(failed, nullptr);
            EXPECT_EQ(Live(), before);
            EXPECT_TRUE(g_kernel.allocations.empty());
        }
    }
    // Colour without alpha in video memory is swizzled only when the host
    // says so.
    for (const ULONG caps : {0u, kHostCapDepthSwizzle}) {
        SCOPED_TRACE(caps);
        ctx_->host_caps = caps;
        SurfaceObject* x = nullptr;
        ASSERT_EQ(Place(Desc(0, 64, 64, 1, LF_X8R8G8B8, kSurfLocationLocal, &x)), kLayerOk);
        EXPECT_EQ((x->kind_flags2 & kSurfFlag2NoSwizzle) != 0, caps == 0);
        EXPECT_EQ(Free(x), kLayerOk);
    }
    ctx_->host_caps = 0;
}

TEST_F(SurfacePlaceTest, StagedUpdatesAndWriteBacksStayInsideTheSurface) {
    ASSERT_NE(Make(), nullptr);
    SurfaceObject* s = nullptr;
    ASSERT_EQ(Place(Desc(kSurfKindRenderTarget, 16, 4, 1, LF_A8R8G8B8, kSurfLocationLocal, &s)), kLayerOk);
    const std::vector<uint8_t>& memory = g_kernel.allocations[s->allocation_handle];
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ULONG flags = 0;
    SurfaceStagedUpdate u = {bytes, s, nullptr, 60, &flags, 8};
    ASSERT_EQ(UnlockSurfaceFromApp(ctx_, &u), kLayerOk);
    EXPECT_EQ(std::memcmp(memory.data() + 60, bytes, 8), 0);
    EXPECT_EQ(s->lock_count, 0);
    u.offset = s->size_bytes - 4;  // four bytes past the end
    EXPECT_EQ(UnlockSurfaceFromApp(ctx_, &u), kLayerBadArgument);
    u.offset = 0xFFFFFFF8u;
    EXPECT_EQ(UnlockSurfaceFromApp(ctx_, &u), kLayerBadArgument);
    // The manager's write-back: same bounds; a failed lock is reported.
    flags = 0x40;
    u.offset = 100;
    ASSERT_EQ(UnlockSurfaceFromApp(ctx_, &u), kLayerOk);
    EXPECT_EQ(std::memcmp(memory.data() + 100, bytes, 8), 0);
    SurfWriteBack wb = {bytes, s, s->size_bytes - 4, 8};
    EXPECT_EQ(Gen4UnlockWriteBack(ctx_, &wb), kLayerBadArgument);
    wb.offset = 0;
    g_kernel.lock_status = -1;
    EXPECT_EQ(Gen4UnlockWriteBack(ctx_, &wb), kLayerOutOfMemory);
    g_kernel.lock_status = 0;
    // An application lock's origin must lie inside the surface.
    void* data = nullptr;
    ULONG locked = 0;
    const LONG outside[2] = {16, 0};
    SurfaceAppLock lock = {s, 0, &locked, &data, 0, outside};
    EXPECT_EQ(LockSurfaceForApp(ctx_, &lock), kLayerBadArgument);
    EXPECT_EQ(locked, 0u);
    EXPECT_EQ(s->lock_count, 0);
    const LONG inside[2] = {3, 2};
    lock.origin = inside;
    ASSERT_EQ(LockSurfaceForApp(ctx_, &lock), kLayerOk);
    EXPECT_EQ(locked, 1u);
    EXPECT_EQ(data, memory.data() + 2 * s->pitch_bytes + 3 * 4);
    ULONG ended = 0;
    SurfaceAccessRelease release = {s, 0, &ended};
    EXPECT_EQ(ReleaseSurfaceAccess(ctx_, &release), kLayerOk);
    EXPECT_EQ(ended, 1u);
    EXPECT_EQ(s->lock_count, 0);
    EXPECT_EQ(Free(s), kLayerOk);
}

// The service's copy between two buffers in video memory reads the source
// under its own lock, inside the source, and leaves both unlocked.
TEST_F(SurfacePlaceTest, ABufferCopyReadsTheLockedSourceInsideItsBounds) {
    ASSERT_NE(Make(), nullptr);
    SurfaceObject* src = nullptr;
    SurfaceObject* dst = nullptr;
    ASSERT_EQ(Place(Desc(kSurfKindRenderTarget, 16, 4, 1, LF_A8R8G8B8, kSurfLocationLocal, &src)), kLayerOk);
    ASSERT_EQ(Place(Desc(kSurfKindRenderTarget, 16, 4, 1, LF_A8R8G8B8, kSurfLocationLocal, &dst)), kLayerOk);
    std::vector<uint8_t>& from = g_kernel.allocations[src->allocation_handle];
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i);
    const SurfaceServices* sv = SurfaceHostServices();
    SurfStagedCopyDesc c = {};
    c.source_surface = src;
    c.source_offset = 40;
    c.target = dst;
    c.offset = 8;
    c.count = 16;
    c.flags = kSurfCopyEngine;
    ASSERT_EQ(sv->UnlockFromApp(ctx_, &c), kLayerOk);
    const std::vector<uint8_t>& to = g_kernel.allocations[dst->allocation_handle];
    EXPECT_EQ(std::memcmp(to.data() + 8, from.data() + 40, 16), 0);
    EXPECT_EQ(src->lock_count, 0);
    EXPECT_EQ(dst->lock_count, 0);
    c.source_offset = src->size_bytes - 15;  // one byte past the source
    EXPECT_EQ(sv->UnlockFromApp(ctx_, &c), kLayerBadArgument);
    c.source_offset = 0xFFFFFFF8u;
    EXPECT_EQ(sv->UnlockFromApp(ctx_, &c), kLayerBadArgument);
    EXPECT_EQ(src->lock_count, 0);
    // Into itself, overlapping: through the manager's write-back and
    // through the plain locked copy.
    c.source_surface = dst;
    for (ULONG flags : {kSurfCopyEngine, 0u}) {
        c.flags = flags;
        c.source_offset = 8;
        c.offset = 12;
        ASSERT_EQ(sv->UnlockFromApp(ctx_, &c), kLayerOk);
        EXPECT_EQ(std::memcmp(to.data() + 12, from.data() + 40, 16), 0);
        c.source_offset = 12;
        c.offset = 8;
        ASSERT_EQ(sv->UnlockFromApp(ctx_, &c), kLayerOk);
        EXPECT_EQ(std::memcmp(to.data() + 8, from.data() + 40, 16), 0);
    }
    EXPECT_EQ(dst->lock_count, 0);
    EXPECT_EQ(Free(src), kLayerOk);
    EXPECT_EQ(Free(dst), kLayerOk);
}

TEST_F(SurfacePlaceTest, AnOddWidthYuy2UploadReadsOnlyTheStagedRow) {
    ASSERT_NE(Make(), nullptr);
    SurfaceObject* s = nullptr;
    ASSERT_EQ(Place(Desc(kTexture, 3, 2, 1, LF_YUY2, kSurfLocationSystem, &s)), kLayerOk);
    // Staged rows of exactly 3 pixels (6 bytes): nothing past them is read.
    void* staged = nullptr;
    ASSERT_EQ(HostAllocTagged(12, kTagSurface, &staged), kLayerOk);
    std::memset(staged, 0xAB, 12);
    s->sys_copy = staged;
    s->sys_copy_size = 12;
    ASSERT_EQ(Gen4UploadLevels(ctx_, s, kSurfLocationSystem, 1, 1, 1), kLayerOk);
    const auto* row = static_cast<const uint8_t*>(s->data);
    for (ULONG x = 0; x < 6; ++x) EXPECT_EQ(row[x], 0xAB);
    EXPECT_EQ(row[6], 0);  // the rest of the pixel pair stays as the surface had it
    EXPECT_EQ(Free(s), kLayerOk);
}

// The host's answer to a view request: the window asked for, at a CPU
// address of its own (0x70000000 + the offset); other requests as before.
struct ViewRequest {
    ULONG offset, size;
};
std::vector<ViewRequest> g_views;
HostRequestFn g_next_request = nullptr;
ULONG ViewHost(ULONG_PTR host, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
               ULONG* returned) {
    if (code == kHostReqShareView && in && out && out_size >= sizeof(HostShareViewOut)) {
        const auto* r = static_cast<const HostShareViewIn*>(in);
        g_views.push_back({r->view_offset, r->view_size});
        HostShareViewOut answer{r->view_offset, r->view_size, 0x70000000ull + r->view_offset};
        std::memcpy(out, &answer, sizeof answer);
        return 0;
    }
    if (code == kHostReqReleaseView) return 0;
    return g_next_request(host, code, in, in_size, out, out_size, returned);
}

// A surface's CPU address in local memory: through the context's view of
// the whole window (at the surface's offset from the views' start, less
// the aperture start on generation 5), through a view of its own when the
// one named is too small, or through a view made for it; the window's
// stride, index and aperture offset are terms of the address asked for.
TEST_F(SurfacePlaceTest, AViewGivesTheSurfacesAddressOrAViewOfItsOwnWhenTooSmall) {
    ASSERT_NE(Make(), nullptr);
    g_views.clear();
    g_next_request = g_services.ServiceRequest;
    g_services.ServiceRequest = ViewHost;
    SurfaceManager* sm = ctx_->surface_manager;
    ASSERT_NE(sm, nullptr);
    sm->view_window.stride = 0x1000000;
    sm->view_window.index = 2;
    sm->view_window.aperture_offset = 0x800;
    sm->view_window.base = 0x10000;
    SurfaceObject* s = nullptr;
    ASSERT_EQ(Place(Desc(kTexture, 16, 16, 1, LF_A8R8G8B8, kSurfLocationLocal, &s)), kLayerOk);
    s->video_offset = 0x30000;
    const ULONG size = s->size_bytes;
    ASSERT_GE(size, 1024u);
    auto addView = [&](uint64_t base, ULONG bytes) {
        void* block = nullptr;
        EXPECT_EQ(HostAllocTagged(sizeof(MappedView), kTagSurface, &block), kLayerOk);
        auto* v = static_cast<MappedView*>(block);
        v->base = base;
        v->size = bytes;
        v->owner_id = 0xABCD;  // another owner's: never taken for the surface's own
        EXPECT_EQ(AddMappedView(ctx_, v), kLayerOk);
    };
    auto address = [](uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); };
    void* out = nullptr;

    // The whole window's view: the offset from the views' start.
    addView(0x5000000, 0x100000);
    ASSERT_EQ(MapSurfaceView(ctx_, s, &out, 0x5000000), kLayerOk);
    EXPECT_EQ(out, address(0x5000000 + 0x30000 - 0x10000));
    EXPECT_TRUE(g_views.empty());
    // On generation 5 the aperture start comes off too.
    sm->view_window.aperture_counted = 1;
    sm->view_window.aperture_start = 0x8000;
    ASSERT_EQ(MapSurfaceView(ctx_, s, &out, 0x5000000), kLayerOk);
    EXPECT_EQ(out, address(0x5000000 + 0x30000 - 0x10000 - 0x8000));
    sm->view_window.aperture_counted = 0;
    // A surface in front of the views' start has no place in them.
    s->video_offset = 0x8000;
    EXPECT_EQ(MapSurfaceView(ctx_, s, &out, 0x5000000), kLayerBadArgument);
    EXPECT_EQ(out, nullptr);
    s->video_offset = 0x30000;

    // A view that ends before the surface does: one of the surface's own,
    // over its offset in the context's window, its size rounded.
    addView(0x6000000, 0x20000);
    ASSERT_EQ(MapSurfaceView(ctx_, s, &out, 0x6000000), kLayerOk);
    ASSERT_EQ(g_views.size(), 1u);
    EXPECT_EQ(g_views[0].offset, 2 * 0x1000000u + 0x30000 - 0x10000);
    EXPECT_EQ(g_views[0].size, (size + 4159) & ~63u);
    EXPECT_EQ(out, address(0x70000000ull + g_views[0].offset));
    EXPECT_EQ(s->allocation_block.word & 1, 1u);
    // Asked again: the same view, one more reference, no new request.
    ASSERT_EQ(MapSurfaceView(ctx_, s, &out, 0x6000000), kLayerOk);
    EXPECT_EQ(g_views.size(), 1u);
    EXPECT_EQ(out, address(0x70000000ull + g_views[0].offset));
    EndSurfaceMapping(ctx_, s);
    EndSurfaceMapping(ctx_, s);

    // No view given, views on: one made over the window, the aperture
    // offset and the surface's offset.
    ctx_->flags |= 0x400000;
    s->video_offset = 0x40000;
    ASSERT_EQ(MapSurfaceView(ctx_, s, &out, ~uint64_t{0}), kLayerOk);
    ASSERT_EQ(g_views.size(), 2u);
    EXPECT_EQ(g_views[1].offset, 2 * 0x1000000u + 0x800 + 0x40000 - 0x10000);
    EXPECT_EQ(g_views[1].size, size);
    EXPECT_EQ(out, address(0x70000000ull + g_views[1].offset));
    EndSurfaceMapping(ctx_, s);
    ctx_->flags &= ~0x400000u;

    // A view address no view has: nothing.
    EXPECT_EQ(MapSurfaceView(ctx_, s, &out, 0x1234000), kLayerBadArgument);
    EXPECT_EQ(out, nullptr);
    g_services.ServiceRequest = g_next_request;
    s->video_offset = 0;
    EXPECT_EQ(Free(s), kLayerOk);
}

// The replica holds count copies of the block; the same request again
// copies nothing; a surface whose memory cannot be reached copies nothing
// and says so, and records nothing.
TEST_F(SurfacePlaceTest, ReplicationCopiesTheBlockOrFails) {
    ASSERT_NE(Make(), nullptr);
    SurfaceObject* s = nullptr;
    ASSERT_EQ(Place(Desc(kSurfKindVertex, 64, 1, 1, LF_A8R8G8B8, kSurfLocationLocal, &s)), kLayerOk);
    SurfaceShadowRecord shadow = {};
    s->shadow_record = &shadow;
    ASSERT_EQ(LockSurface(ctx_, s, 0), kLayerOk);
    for (ULONG i = 0; i < 64; ++i) static_cast<uint8_t*>(s->data)[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(UnlockSurface(ctx_, s), kLayerOk);

    ASSERT_EQ(ReplicateSurfaceBlock(ctx_, s, 3, 8, 16), kLayerOk);
    SurfaceObject* c = s->replica_surface;
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(LockSurface(ctx_, c, 0), kLayerOk);
    auto* copies = static_cast<uint8_t*>(c->data);
    for (ULONG i = 0; i < 24; ++i) EXPECT_EQ(copies[i], 16 + i % 8) << i;
    copies[0] = 0xEE;  // the same request again leaves it
    ASSERT_EQ(UnlockSurface(ctx_, c), kLayerOk);
    ASSERT_EQ(ReplicateSurfaceBlock(ctx_, s, 3, 8, 16), kLayerOk);
    ASSERT_EQ(LockSurface(ctx_, c, 0), kLayerOk);
    EXPECT_EQ(static_cast<uint8_t*>(c->data)[0], 0xEE);
    ASSERT_EQ(UnlockSurface(ctx_, c), kLayerOk);

    // Memory the lock does not reach (a record without its allocation):
    // refused, nothing recorded, so a later request copies.
    const ULONG handle = s->allocation_handle;
    s->allocation_handle = 0;
    EXPECT_EQ(ReplicateSurfaceBlock(ctx_, s, 3, 8, 0), kLayerFailed);
    EXPECT_EQ(shadow.word[8], 16u);  // the last replica's offset stays
    s->allocation_handle = handle;
    ASSERT_EQ(ReplicateSurfaceBlock(ctx_, s, 3, 8, 0), kLayerOk);
    ASSERT_EQ(LockSurface(ctx_, s->replica_surface, 0), kLayerOk);
    EXPECT_EQ(static_cast<uint8_t*>(s->replica_surface->data)[8], 0u);
    EXPECT_EQ(static_cast<uint8_t*>(s->replica_surface->data)[23], 7u);
    ASSERT_EQ(UnlockSurface(ctx_, s->replica_surface), kLayerOk);
    EXPECT_EQ(shadow.word[8], 0u);

    SurfaceRelease r = {s->replica_surface, kSurfReleaseChain, 0, 0};
    EXPECT_EQ(FreeSurface(ctx_, &r), kLayerOk);
    s->replica_surface = nullptr;
    s->shadow_record = nullptr;
    EXPECT_EQ(Free(s), kLayerOk);
}

TEST_F(SurfacePlaceTest, TheDeferredFreeListFreesOnlyTheCurrentOwnersSurfaces) {
    ASSERT_NE(Make(), nullptr);
    const uint64_t me = HostGetOwnerId();
    std::vector<SurfaceObject*> s(4);
    for (ULONG i = 0; i < 4; ++i) {
        SurfacePlaceDesc d = Desc(0, 8, 8, 1, LF_A8R8G8B8, kSurfLocationSystem, &s[i]);
        d.owner = (i % 2) ? me + 1 : me;
        ASSERT_EQ(Place(d), kLayerOk);
        ASSERT_EQ(QueueSurfaceDeferredFree(ctx_, s[i]), kLayerOk);
    }
    EXPECT_EQ(DeferredSurfaceFreeCount(), 4u);
    const size_t before = Live();
    EXPECT_EQ(FlushDeferredSurfaceFrees(ctx_), kLayerBadArgument);
    EXPECT_EQ(DeferredSurfaceFreeCount(), 2u);
    EXPECT_LT(Live(), before);
    // The others stay, in order; their owner flushes them.
    for (SurfaceObject* o : {s[1], s[3]}) o->owner_id = me;
    FlushDeferredSurfaceFrees(ctx_);
    EXPECT_EQ(DeferredSurfaceFreeCount(), 0u);
    EXPECT_EQ(QueueSurfaceDeferredFree(nullptr, s[0]), kLayerBadArgument);

    // Two devices queueing at once.
    std::vector<SurfaceObject*> many(400);
    for (SurfaceObject*& o : many) {
        SurfacePlaceDesc d = Desc(0, 4, 4, 1, LF_A8R8G8B8, kSurfLocationSystem, &o);
        d.owner = me;
        ASSERT_EQ(Place(d), kLayerOk);
    }
    auto queue = [&](size_t first) {
        for (size_t i = first; i < first + 200; ++i) QueueSurfaceDeferredFree(ctx_, many[i]);
    };
    std::thread a(queue, 0), b(queue, 200);
    a.join();
    b.join();
    EXPECT_EQ(DeferredSurfaceFreeCount(), 400u);
    FlushDeferredSurfaceFrees(ctx_);
    EXPECT_EQ(DeferredSurfaceFreeCount(), 0u);
}

TEST_F(SurfacePlaceTest, TheScratchRingWrapsAt64AndNeverOvertakesTheOldest) {
    ASSERT_NE(Make(), nullptr);
    // Without memory of at least 4 MB there is no ring and nothing is left.
    const size_t before = Live();
    g_kernel.allocate_status = 0x8007000E;
    EXPECT_EQ(CreateScratchStreams(ctx_, 2 * kScratchMinBytes), 0u);
    g_kernel.allocate_status = 0;
    EXPECT_FALSE(ScratchStreamsState().exists);
    EXPECT_EQ(Live(), before);
    ASSERT_EQ(CreateScratchStreams(ctx_, kScratchMinBytes), 1u);
    ScratchRingState st = ScratchStreamsState();
    ASSERT_TRUE(st.exists);
    EXPECT_EQ(st.oldest, -1);
    EXPECT_EQ(st.current, -1);
    const ULONG step = st.dword_count / kScratchBlocks + 1;  // each begin fills a block
    int owner[kScratchBlocks + 1];
    for (ULONG i = 0; i < kScratchBlocks; ++i) ASSERT_EQ(BeginScratchStream(ctx_, &owner[i], step), kLayerOk) << i;
    st = ScratchStreamsState();
    EXPECT_EQ(st.oldest, 0);
    EXPECT_EQ(st.current, 63);
    // The next block is the oldest, which the chip has not finished: the
    // wait is bounded and the ring does not move.
    EXPECT_EQ(BeginScratchStream(ctx_, &owner[64], step), kLayerTimeout);
    st = ScratchStreamsState();
    EXPECT_EQ(st.current, 63);
    EXPECT_EQ(st.oldest, 0);
    // The chip finishes block 0: the ring wraps onto it.
    SyncObject* first = st.sync_objects[0];
    fake::GetHost().page[first->index] = first->fence_value;
    ASSERT_EQ(BeginScratchStream(ctx_, &owner[64], step), kLayerOk);
    st = ScratchStreamsState();
    EXPECT_EQ(st.current, 0);
    EXPECT_EQ(st.oldest, 1);
    EXPECT_EQ(st.owners[0], &owner[64]);
    void* last = nullptr;
    EXPECT_EQ(RetireScratchStreams(ctx_, &last), kLayerOk);
    FreeScratchStreams(ctx_);
    EXPECT_FALSE(ScratchStreamsState().exists);
    EXPECT_TRUE(g_kernel.blocks.empty());
}

// The draw paths' default stage hands the released staged vertices to the
// ring: the new staging cursor owns the current block, which counts their
// words.
TEST_F(SurfacePlaceTest, ReleasedStagedVerticesAdvanceTheScratchRing) {
    ASSERT_NE(Make(), nullptr);
    DrawDefaultStages()->BeginScratchStream(ctx_, 184, 30);  // no ring yet: nothing happens
    EXPECT_FALSE(ScratchStreamsState().exists);
    ASSERT_EQ(CreateScratchStreams(ctx_, kScratchMinBytes), 1u);
    DrawDefaultStages()->BeginScratchStream(ctx_, 184, 30);
    DrawDefaultStages()->BeginScratchStream(ctx_, 204, 5);
    const ScratchRingState st = ScratchStreamsState();
    EXPECT_EQ(st.oldest, 0);
    EXPECT_EQ(st.current, 0);
    EXPECT_EQ(st.used_in_current, 35u);
    EXPECT_EQ(st.owners[0], reinterpret_cast<void*>(uintptr_t{204}));
    FreeScratchStreams(ctx_);
}

// A palette destroyed while surfaces are bound to it stays readable by
// them and goes with the last one, unbound or destroyed (AddressSanitizer
// sees a read of freed entries, or a palette that is never freed).
TEST_F(SurfacePlaceTest, APaletteDestroyedWhileBoundLastsUntilItsLastSurfaceLetsGo) {
    ASSERT_NE(Make(), nullptr);
    void* p = nullptr;
    ASSERT_EQ(CreateSurfacePaletteObject(ctx_, 2, LF_A8R8G8B8, 0, &p), kLayerOk);
    const ULONG entry = 0xFF123456;
    ASSERT_EQ(SetSurfacePaletteEntries(ctx_, p, 7, 1, &entry), kLayerOk);
    SurfaceObject* placed = nullptr;
    ASSERT_EQ(Place(Desc(kTexture, 4, 4, 1, LF_A8R8G8B8, kSurfLocationSystem, &placed)), kLayerOk);
    SurfaceObject plain{};
    BindSurfacePalette(ctx_, placed, p);
    BindSurfacePalette(ctx_, &plain, p);
    BindSurfacePalette(ctx_, &plain, p);  // bound again: still one binding
    DestroySurfacePaletteObject(ctx_, p);
    EXPECT_EQ(GetSurfacePaletteEntry(placed, 7), entry);
    EXPECT_EQ(GetSurfacePaletteEntry(&plain, 7), entry);
    BindSurfacePalette(ctx_, &plain, nullptr);
    EXPECT_EQ(plain.palette, nullptr);
    EXPECT_EQ(GetSurfacePaletteEntry(placed, 7), entry);
    // The destroyed surface lets go of the palette: it is freed now.
    EXPECT_EQ(Free(placed), kLayerOk);
    // An unbound palette goes at once.
    ASSERT_EQ(CreateSurfacePaletteObject(ctx_, 2, LF_A8R8G8B8, 0, &p), kLayerOk);
    BindSurfacePalette(ctx_, &plain, p);
    BindSurfacePalette(ctx_, &plain, nullptr);
    DestroySurfacePaletteObject(ctx_, p);
}

}  // namespace
