// The interim sub-object table of a host driver whose subsystems are not
// built yet: it fills only the rows without a table, and a context of such
// a row is created, flushed and destroyed leaving nothing.
#include <gtest/gtest.h>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/subobjects.h"
#include "tests/layer/context/context_fixture.h"

namespace {

using ctxtest::ContextTest;

class InterimSubObjects : public ContextTest {};

TEST_F(InterimSubObjects, RowsWithATableKeepItTheOthersGetTheInterimOne) {
    layer_stubs::Uninstall();
    LayerInstallSubObjects(3, &layer_stubs::Table());
    LayerInstallInterimSubObjects();
    EXPECT_EQ(LayerSubObjectsForRow(3), &layer_stubs::Table());
    for (ULONG row : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(LayerSubObjectsForRow(row), LayerInterimSubObjects()) << row;
}

TEST_F(InterimSubObjects, AContextOnTheInterimTableLivesAndLeavesNothing) {
    layer_stubs::Uninstall();
    LayerInstallInterimSubObjects();
    const size_t before = Live();
    LayerContext* ctx = Create();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->subobjects, LayerInterimSubObjects());
    ASSERT_NE(ctx->current_3d, nullptr);
    EXPECT_NE(ctx->surface_manager, nullptr);
    EXPECT_EQ(ctx->video, nullptr);
    EXPECT_EQ(FlushCmdBuffer(ctx), kLayerOk);
    CtxDestroy(&ctx);
    EXPECT_EQ(Live(), before);
}

}  // namespace
