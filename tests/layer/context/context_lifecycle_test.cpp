// Creation and destruction of the layer context: the first half, the whole
// creation with its sub-objects in order, a failure at every step, the
// per-application values, the shared cell and the accessors.
#include <string>
#include <vector>

#include "layer/context/context_create.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/option_readers.h"
#include "layer/core/options.h"
#include "layer/draw/draw_internal.h"
#include "layer/draw/draw_scratch.h"
#include "tests/layer/context/context_fixture.h"

namespace {

using ctxtest::ContextTest;
using ctxtest::RecordHolder;

TEST_F(ContextTest, AllocateFillsTheHeaderAndTheOwnerSlot) {
    CtxCreateRecord r = Record(kClientKindLegacy, 1);
    LayerContext* ctx = nullptr;
    ASSERT_EQ(CtxAllocate(&ctx, &r), kLayerOk);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->marker, kLayerContextMarker);
    EXPECT_EQ(slot_, ctx);
    EXPECT_EQ(ctx->owner_slot, &slot_);
    EXPECT_EQ(ctx->kind, kClientKindLegacy);
    EXPECT_EQ(ctx->unit, 1u);
    EXPECT_EQ(ctx->private_adapter_info, pai_.b);
    EXPECT_NE(ctx->limits_block, nullptr);
    EXPECT_NE(ctx->kind12_block, nullptr);
    EXPECT_EQ(ctx->adapter_record, nullptr);
    EXPECT_EQ(ctx->cmd_buf, nullptr);
    EXPECT_EQ(ctx->current_3d, nullptr);
    EXPECT_EQ(ctx->host_mode, 0u);
    EXPECT_EQ(CtxDestroy(&ctx), kLayerOk);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(ContextTest, AllocateOutOfMemoryLeavesNothing) {
    CtxCreateRecord r = Record();
    LayerContext* ctx = nullptr;
    plat::FaultArm("alloc", 1);
    EXPECT_EQ(CtxAllocate(&ctx, &r), kLayerOutOfMemory);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(slot_, nullptr);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(ContextTest, CreateBuildsTheSubObjectsInOrderAndDestroyUndoesThem) {
    CtxCreateRecord r = Record(kClientKindDirect3D, 0, 0x77);
    LayerContext* ctx = nullptr;
    ASSERT_EQ(CtxCreate(&ctx, &r), kLayerOk);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->host_mode, kHostModeWddm);
    ASSERT_NE(ctx->adapter_record, nullptr);
    EXPECT_EQ(ctx->adapter_record->context_count, 1u);
    EXPECT_NE(ctx->cmd_buf, nullptr);
    EXPECT_NE(ctx->draw_ops, nullptr);
    EXPECT_NE(ctx->video, nullptr);
    EXPECT_NE(ctx->surface_manager, nullptr);
    EXPECT_NE(ctx->family_block, nullptr);
    EXPECT_EQ(plat::TrackedSize(ctx->family_block), 24u);  // chip kind 6
    ASSERT_NE(ctx->current_3d, nullptr);
    EXPECT_EQ(ctx->current_3d->layer, ctx);
    EXPECT_EQ(ctx->current_3d->next, nullptr);
    EXPECT_EQ(ctx->current_3d->prev, nullptr);
    ASSERT_NE(ctx->shared_cell, nullptr);
    EXPECT_EQ(ctx->shared_cell->count, 1u);
    const HwInfo* hw = CtxFirstHwInfo(ctx);
    EXPECT_EQ(hw->word17[0], 0x77u);
    EXPECT_EQ(hw->word17[1], 0x77u);  // unit 0 also writes unit 1's word

    const std::vector<std::string> created = {"CreateDrawOps", "BuildVertexPipeline 65", "JitInitialize",
                                              "VideoCreateObject", "CreateSurfaceManager"};
    EXPECT_EQ(layer_stubs::Events(), created);
    layer_stubs::ClearLogs();

    ASSERT_EQ(CtxDestroy(&ctx), kLayerOk);
    EXPECT_EQ(ctx, nullptr);
    // The video object goes before the surface manager it frees its surfaces through.
    const std::vector<std::string> destroyed = {"DestroyDrawOps", "VideoDestroyObject", "DestroySurfaceManager"};
    EXPECT_EQ(layer_stubs::Events(), destroyed);
    EXPECT_EQ(layer_stubs::Slots(), std::vector<ULONG>{kHw3DRelease});
    EXPECT_EQ(layer_stubs::LiveObjects(), 0);
    EXPECT_EQ(CtxSharedCell(), nullptr);
    EXPECT_EQ(Live(), 0u);
}

// The stand-in draw operations are a whole record: the draw buffers the
// layer keeps in it are written inside it and freed with it, and without
// a row every draw is refused.
TEST_F(ContextTest, StandInDrawOpsHoldTheDrawBuffersAndRefuseDraws) {
    CtxCreateRecord r = Record(kClientKindDirect3D, 0);
    LayerContext* ctx = nullptr;
    ASSERT_EQ(CtxCreate(&ctx, &r), kLayerOk);
    ASSERT_NE(ctx->draw_ops, nullptr);
    EXPECT_EQ(plat::TrackedSize(ctx->draw_ops), sizeof(DrawOps));
    EXPECT_EQ(DrawReserveScratch(ctx, 16), 1u);
    ULONG capacity = 0;
    EXPECT_NE(DrawScratch(ctx, &capacity), nullptr);
    EXPECT_EQ(capacity, kDrawScratchMinWords);
    EXPECT_EQ(EnsureAssemblyBuffers(ctx), 1u);
    EXPECT_NE(DrawAssemblyBuffer(ctx, 1), nullptr);
    DrawStagingOf(ctx)->cursor = 64;
    DrawRequest draw = {};
    draw.primitive_count = 1;
    EXPECT_EQ(DrawPrimitive(ctx, kPrimTriangleList, &draw), kDrawFailed);
    ASSERT_EQ(CtxDestroy(&ctx), kLayerOk);
    EXPECT_EQ(layer_stubs::LiveObjects(), 0);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(ContextTest, UnitOneWritesOnlyItsOwnWord) {
    CtxCreateRecord r = Record(kClientKindDirect3D, 1, 0x55);
    LayerContext* ctx = nullptr;
    ASSERT_EQ(CtxCreate(&ctx, &r), kLayerOk);
    const HwInfo* hw = CtxFirstHwInfo(ctx);
    EXPECT_EQ(hw->word17[0], 0u);
    EXPECT_EQ(hw->word17[1], 0x55u);
    CtxDestroy(&ctx);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(ContextTest, CreateRecordHandsOverTheRuntimeDeviceAndTheHostRecord) {
    HostAdapterRecord adapter{};
    adapter.processor_count = 2;
    HostRecord host{0x1234, &adapter};
    CtxCreateRecord r = Record();
    r.runtime_device = 0x77;
    r.host_record = &host;
    LayerContext* ctx = nullptr;
    ASSERT_EQ(CtxCreate(&ctx, &r), kLayerOk);
    EXPECT_EQ(ctx->runtime_device, 0x77u);
    EXPECT_EQ(ctx->host_record, &host);
    EXPECT_EQ(ctx->adapter_record->processor_count, 2u);
    // With the runtime device the fence objects exist.
    EXPECT_NE(ctx->adapter_record->adapter_sync, nullptr);
    EXPECT_NE(ctx->cmd_buf->fence, nullptr);
    CtxDestroy(&ctx);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(ContextTest, DestroyOfNullDoesNothing) {
    LayerContext* ctx = nullptr;
    EXPECT_EQ(CtxDestroy(&ctx), kLayerOk);
    EXPECT_EQ(CtxDestroy(nullptr), kLayerOk);
}

// Checks one creation that may have stopped anywhere: destruction frees
// exactly what exists, and the adapter record's context count is raised
// only by a full creation and lowered only for a context that raised it.
void DestroyAndCheck(LayerContext* ctx, LayerStatus status, ULONG kind) {
    const bool counted_kind = kind == kClientKindDirect3D || kind == kClientKindOpenGL;
    RecordHolder holder(ctx);
    if (holder.record) {
        EXPECT_EQ(holder.record->context_count, status == kLayerOk && counted_kind ? 1u : 0u);
    }
    EXPECT_EQ(CtxDestroy(&ctx), kLayerOk);
    EXPECT_EQ(ctx, nullptr);
    if (holder.record) { EXPECT_EQ(holder.record->context_count, 0u); }
    holder.Release();
    EXPECT_EQ(layer_stubs::LiveObjects(), 0);
    EXPECT_EQ(CtxSharedCell(), nullptr);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    EXPECT_EQ(plat::TrackedBadFrees(), 0u);
}

TEST_F(ContextTest, AllocationFailureAtEveryStep) {
    for (ULONG kind : {kClientKindDirect3D, kClientKindLegacy}) {
        bool reached_end = false;
        for (uint32_t n = 1; n < 400 && !reached_end; ++n) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " allocation " + std::to_string(n));
            SetUp();
            CtxCreateRecord r = Record(kind);
            LayerContext* ctx = nullptr;
            plat::FaultArm("alloc", n);
            const LayerStatus status = CtxCreate(&ctx, &r);
            reached_end = plat::FaultArmed("alloc");
            plat::FaultDisarm("alloc");
            EXPECT_TRUE(status == kLayerOk || status == kLayerOutOfMemory);
            if (reached_end) { EXPECT_EQ(status, kLayerOk); }
            if (n == 1) { EXPECT_EQ(ctx, nullptr); }  // nothing to destroy
            DestroyAndCheck(ctx, status, kind);
        }
        EXPECT_TRUE(reached_end);
    }
}

TEST_F(ContextTest, SubObjectFailureAtEveryStep) {
    struct Case {
        const char* name;
        const char* fault;  // a stand-in fault point, or null
        ULONG slot;         // a 3D-row slot that fails, or kHw3DRowSlots
        std::vector<std::string> destroyed;
    };
    const std::vector<Case> cases = {
        {"draw ops", "stub.CreateDrawOps", kHw3DRowSlots, {}},
        {"3D prepare", nullptr, kHw3DPrepare, {"DestroyDrawOps"}},
        {"3D init", nullptr, kHw3DInit, {"DestroyDrawOps"}},
        {"video", "stub.VideoCreateObject", kHw3DRowSlots, {"DestroyDrawOps"}},
        {"surface manager", "stub.CreateSurfaceManager", kHw3DRowSlots, {"DestroyDrawOps", "VideoDestroyObject"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.fault) plat::FaultArm(c.fault, 1);
        if (c.slot < kHw3DRowSlots) layer_stubs::Cfg().slot_result[c.slot] = 1;
        CtxCreateRecord r = Record();
        LayerContext* ctx = nullptr;
        EXPECT_EQ(CtxCreate(&ctx, &r), kLayerOutOfMemory);
        ASSERT_NE(ctx, nullptr);  // left for the host to destroy
        layer_stubs::ClearLogs();
        RecordHolder holder(ctx);
        EXPECT_EQ(holder.record->context_count, 0u);
        CtxDestroy(&ctx);
        EXPECT_EQ(layer_stubs::Events(), c.destroyed);
        EXPECT_EQ(holder.record->context_count, 0u);
        holder.Release();
        EXPECT_EQ(layer_stubs::LiveObjects(), 0);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    }
}

TEST_F(ContextTest, CountedContextLowersASharedCount) {
    LayerContext* ctx = Create();
    ASSERT_NE(ctx, nullptr);
    RecordHolder holder(ctx);
    ++holder.record->context_count;  // another counted context of the adapter
    EXPECT_EQ(holder.record->context_count, 2u);
    CtxDestroy(&ctx);
    EXPECT_EQ(holder.record->context_count, 1u);
    holder.Release();
    EXPECT_EQ(Live(), 0u);
}

TEST_F(ContextTest, ChipKindWithoutFamilyBlockFailsCreation) {
    pai_ = ctxtest::Pai(0x8E00);  // generation 1, no chip kind
    CtxCreateRecord r = Record();
    LayerContext* ctx = nullptr;
    EXPECT_EQ(CtxCreate(&ctx, &r), kLayerOutOfMemory);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->family_block, nullptr);
    EXPECT_EQ(ctx->current_3d, nullptr);
    EXPECT_EQ(CtxAllocFamilyBlock(ctx), kLayerFailed);
    CtxDestroy(&ctx);
    EXPECT_EQ(Live(), 0u);
}

TEST(FamilyBlockTest, SizeByChipKind) {
    const struct {
        ULONG kind, size;
    } cases[] = {{1, 4848}, {8, 4848}, {9, 4848}, {11, 4848}, {2, 40},  {3, 4},  {4, 24}, {5, 24},
                 {6, 24},   {7, 24},   {12, 24},  {0, 0},     {10, 0},  {13, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(CtxFamilyBlockSize(c.kind), c.size) << c.kind;
}

TEST_F(ContextTest, NoSubObjectTableFailsCreationCleanly) {
    layer_stubs::Uninstall();
    CtxCreateRecord r = Record();
    LayerContext* ctx = nullptr;
    EXPECT_EQ(CtxCreate(&ctx, &r), kLayerOutOfMemory);
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(ctx->cmd_buf, nullptr);
    CtxDestroy(&ctx);
    EXPECT_EQ(Live(), 0u);
}

// ---- per-application values ----

void SetAppOptions(ULONG reg_override_off) {
    fake::SetOption("NivraDW_GamePatchDisableRegOverride", reg_override_off);
    fake::SetOption("NivraDW_GamePatchDisableDrvOverride", 1);  // keep the built-in workarounds out
    fake::SetOption("NivraDW_GamePatchFlags_Global", 0x8);
    fake::SetOption("NivraDW_GamePatchFlags_0L", 0x11);
    fake::SetOption("NivraDW_GamePatchFlags_0H", 0x12);
    fake::SetOption("NivraDW_GamePatchFlags_1L", 0x21);
    fake::SetOption("NivraDW_GamePatchFlags_1H", 0x22);
    fake::SetOption("NivraDW_GamePatchFlags_2L", 0x31);
    fake::SetOption("NivraDW_GamePatchFlags_2H", 0x32);
    fake::SetOption("NivraDW_GamePatchDataL", 0x41);
    fake::SetOption("NivraDW_GamePatchDataH", 0x42);
}

TEST_F(ContextTest, PerApplicationValuesFromTheOptions) {
    struct Case {
        const char* name;
        ULONG kind;
        ULONG reg_override_off;
        bool copied;
    };
    const Case cases[] = {
        {"copied", kClientKindDirect3D, 0, true},
        {"turned off", kClientKindDirect3D, 1, false},
        {"not read (kind bit 0)", kClientKindDirect3D | kClientKindNoAppValues, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetAppOptions(c.reg_override_off);
        CtxCreateRecord r = Record(c.kind);
        LayerContext* ctx = nullptr;
        ASSERT_EQ(CtxCreate(&ctx, &r), kLayerOk);
        if (c.copied) {
            EXPECT_EQ(ctx->app_flags, 0x8u);
            EXPECT_EQ(ctx->app_values[0], 0x0000001200000011ull);
            EXPECT_EQ(ctx->app_values[1], 0x0000002200000021ull);
            EXPECT_EQ(ctx->app_values[2], 0x0000003200000031ull);
            EXPECT_EQ(ctx->app_values[3], 0x0000004200000041ull);
            ASSERT_NE(ctx->current_3d->pipeline, nullptr);
        } else {
            EXPECT_EQ(ctx->app_flags, 0u);
            for (uint64_t v : ctx->app_values) EXPECT_EQ(v, 0u);
        }
        EXPECT_EQ(ctx->application_id, 0u);
        CtxDestroy(&ctx);
        EXPECT_EQ(Live(), 0u);
    }
}

TEST_F(ContextTest, RefreshAndResetRereadTheValues) {
    SetAppOptions(0);
    LayerContext* ctx = Create();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(CtxSetAppValues(ctx, 1, 2, 3, 4), kLayerOk);
    EXPECT_EQ(ctx->app_values[0], 1u);
    EXPECT_EQ(ctx->app_values[3], 4u);
    const OptionReaderRow* row = ctx->option_row;
    ctx->option_row = nullptr;
    EXPECT_EQ(CtxRefreshAppOptions(ctx, 0), kLayerOk);
    EXPECT_EQ(ctx->app_values[0], 0x0000001200000011ull);
    EXPECT_EQ(ctx->option_row, nullptr);  // argument 0 keeps the row
    EXPECT_EQ(CtxRefreshAppOptions(ctx, 1), kLayerOk);
    EXPECT_EQ(ctx->option_row, row);
    ctx->option_row = nullptr;
    CtxSetAppValues(ctx, 9, 9, 9, 9);
    EXPECT_EQ(CtxResetAppOptions(ctx), kLayerOk);
    EXPECT_EQ(ctx->option_row, row);
    EXPECT_EQ(ctx->app_values[2], 0x0000003200000031ull);
    CtxDestroy(&ctx);
}

TEST_F(ContextTest, OptionReadAndWriteThroughABlock) {
    LayerContext* ctx = Create();
    ASSERT_NE(ctx, nullptr);
    ULONG defaults[4] = {10, 20, 30, 40};
    ULONG v = 0;
    EXPECT_EQ(OptReadWithBlockDefault(ctx, u"NivraDW_NotThere", &v, defaults, 8), 1);
    EXPECT_EQ(v, 30u);
    fake::SetOption("NivraDW_Present", 0x1234);
    EXPECT_EQ(OptReadWithBlockDefault(ctx, u"NivraDW_Present", &v, defaults, 8), 1);
    EXPECT_EQ(v, 0x1234u);

    ULONG block[4] = {};
    EXPECT_EQ(OptWriteFromValue(ctx, 1, u"NivraDW_Written", 0xBEEF, block, 4), 1);
    EXPECT_EQ(block[1], 0xBEEFu);
    EXPECT_TRUE(fake::HasValue("NivraDW_Written"));
    CtxDestroy(&ctx);
}

// ---- the shared cell ----

ULONG g_installed_marker = 0;
void MarkerA(float*, const double*) { g_installed_marker = 1; }
void MarkerB(float*, const double*) { g_installed_marker = 2; }
void FillA(MathRoutineTable* t, ULONG) { t->Mat4TransposeFromD[0] = MarkerA; }
void FillB(MathRoutineTable* t, ULONG) { t->Mat4TransposeFromD[0] = MarkerB; }

TEST_F(ContextTest, SecondContextSharesTheCellAndDoesNotReinstall) {
    LayerProvideMathRoutines(FillA);
    LayerContext* first = Create();
    LayerProvideMathRoutines(FillB);
    LayerContext* slot2 = nullptr;
    CtxCreateRecord r = Record();
    r.owner_slot = &slot2;
    LayerContext* second = nullptr;
    ASSERT_EQ(CtxCreate(&second, &r), kLayerOk);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->shared_cell, second->shared_cell);
    EXPECT_EQ(first->shared_cell->count, 2u);
    MathTrampoline01(nullptr, nullptr);
    EXPECT_EQ(g_installed_marker, 1u);

    CtxDestroy(&first);
    ASSERT_NE(CtxSharedCell(), nullptr);
    EXPECT_EQ(CtxSharedCell()->count, 1u);
    CtxDestroy(&second);
    EXPECT_EQ(CtxSharedCell(), nullptr);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(ContextTest, SharedCellRelease) {
    SharedCell* a = nullptr;
    SharedCell* b = nullptr;
    ASSERT_EQ(CtxCreateSharedCounter(nullptr, &a), kLayerOk);
    ASSERT_EQ(CtxCreateSharedCounter(nullptr, &b), kLayerOk);
    EXPECT_EQ(a, b);
    SharedCell foreign{5, 0};
    SharedCell* f = &foreign;
    EXPECT_EQ(CtxReleaseSharedCounter(nullptr, &f), kLayerOk);  // not the process cell: only forgotten
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(foreign.count, 5u);
    CtxReleaseSharedCounter(nullptr, &a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(CtxSharedCell(), b);
    CtxReleaseSharedCounter(nullptr, &b);
    EXPECT_EQ(CtxSharedCell(), nullptr);
    EXPECT_EQ(Live(), 0u);

    plat::FaultArm("alloc", 1);
    SharedCell* c = nullptr;
    EXPECT_EQ(CtxCreateSharedCounter(nullptr, &c), kLayerOutOfMemory);
    EXPECT_EQ(c, nullptr);
}

// ---- accessors ----

TEST_F(ContextTest, Accessors) {
    LayerContext* ctx = Create();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(CtxGetDevice(nullptr), nullptr);
    int device = 0;
    ctx->device = &device;
    EXPECT_EQ(CtxGetDevice(ctx), &device);

    void* slot = nullptr;
    EXPECT_EQ(CtxStorePointer(&slot, &device), kLayerOk);
    EXPECT_EQ(slot, &device);

    CmdBufManager* m = ctx->cmd_buf;
    CtxClearCmdBufManager(ctx);
    EXPECT_EQ(ctx->cmd_buf, nullptr);
    CtxSetCmdBufManager(ctx, m);
    EXPECT_EQ(ctx->cmd_buf, m);

    Hw3DContext* hw = nullptr;
    CtxGetCurrentHw3DContext(ctx, &hw);
    EXPECT_EQ(hw, ctx->current_3d);

    // Slot 22 of the current video object, swapped in for one call.
    VideoObject* own = ctx->video;
    EXPECT_EQ(CtxVideoCall22(ctx, 2, 3), 5u);
    CtxSetVideoObject(ctx, nullptr);
    EXPECT_EQ(CtxVideoCall22(ctx, 2, 3), 0u);
    CtxSetVideoObject(ctx, own);

    EXPECT_EQ(CtxEmptyAccessor1(ctx), kLayerOk);
    EXPECT_EQ(CtxOptGetAppValue(ctx, kOptAppValueFlags), ctx->app_flags);  // generation 4 row
    EXPECT_EQ(CtxOptSpare(ctx), kLayerOk);
    CtxDestroy(&ctx);
    EXPECT_EQ(Live(), 0u);
}

}  // namespace
