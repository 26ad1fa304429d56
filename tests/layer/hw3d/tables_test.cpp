// The dirty-state tables of generations 4 and 5, the generation-4 row and
// the generation-5 row.
#include <array>

#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/objects/vertex_layout.h"
#include "tests/layer/hw3d/hw3d_fixture.h"

namespace {

// Tallies each table's entries by their group number and compares the whole tally with the
// expected row. Every row adds up to 240 (181 + 23 + 11 + 23 + 2 for the first), so an id moved
// from one group to another changes two counts, and a test failure shows both.
TEST(Hw3DTables, IdsPerGroupOfEachTable) {
    struct Case {
        ULONG table;
        std::array<ULONG, 6> per_group;
    };
    const Case cases[] = {
        {kHw3DTableG4, {181, 23, 11, 23, 2, 0}},
        {kHw3DTableK5, {173, 26, 9, 30, 2, 0}},
        {kHw3DTableG5, {185, 19, 11, 23, 2, 0}},
        {kHw3DTableG3, {196, 21, 7, 9, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const DirtyStateTable* t = Hw3DDirtyTable(c.table);
        ASSERT_NE(t, nullptr);
        std::array<ULONG, 6> counts{};
        for (const DirtyStateEntry& e : t->entry) {
            // The group indexes counts, which has six elements; the assertion leaves the test
            // before a larger group could write past its end.
            ASSERT_LT(e.group, 6u);
            ++counts[e.group];
        }
        EXPECT_EQ(counts, c.per_group);
    }
    // kHw3DTableKinds is the first value past the valid kinds, and the lookup answers it with
    // null.
    EXPECT_EQ(Hw3DDirtyTable(kHw3DTableKinds), nullptr);
}

TEST(Hw3DTables, EveryEntryNamesItsRoutineAndTheFirstTwoAreEmpty) {
    for (ULONG k = 0; k < kHw3DTableKinds; ++k) {
        const DirtyStateTable* t = Hw3DDirtyTable(k);
        for (ULONG id = 0; id < kHw3DStateIds; ++id) {
            SCOPED_TRACE(id);
            const DirtyStateEntry& e = t->entry[id];
            // Checked before the comparison below, where a null handler would match a null routine
            // lookup.
            ASSERT_NE(e.handler, nullptr);
            EXPECT_EQ(e.handler, Hw3DHandlerRoutine(e.handler_id));
            EXPECT_LT(e.handler_id, static_cast<ULONG>(kHw3DHandlerCount));
            // An empty entry has to sit in group 0. The converse is not required: a group 0 entry
            // may have a real handler.
            if (e.handler_id == kHNone) {
                EXPECT_EQ(e.group, 0u);
            }
        }
        // Empty entries still point at a callable routine, StateEmitNoOp, rather than at null.
        for (ULONG id : {0u, 1u}) {
            EXPECT_EQ(t->entry[id].handler_id, static_cast<ULONG>(kHNone));
            EXPECT_EQ(t->entry[id].handler, &StateEmitNoOp);
        }
    }
    // The kinds' differences: kind 5 leaves separate alpha blending, the
    // texture environment and ids 174-176 and 181 empty and serves the
    // fixed-function vertex state.
    const DirtyStateTable* g4 = Hw3DDirtyTable(kHw3DTableG4);
    const DirtyStateTable* k5 = Hw3DDirtyTable(kHw3DTableK5);
    for (ULONG id : {83u, 84u, 85u, 86u, 129u, 130u, 131u, 132u, 174u, 175u, 176u, 181u}) {
        EXPECT_NE(g4->entry[id].handler_id, static_cast<ULONG>(kHNone)) << id;
        EXPECT_EQ(k5->entry[id].handler_id, static_cast<ULONG>(kHNone)) << id;
    }
    for (ULONG id : {31u, 43u, 44u, 45u, 46u, 57u, 58u, 63u, 70u, 145u, 150u}) {
        EXPECT_EQ(g4->entry[id].handler_id, static_cast<ULONG>(kHNone)) << id;
        EXPECT_NE(k5->entry[id].handler_id, static_cast<ULONG>(kHNone)) << id;
    }
    // The three one-instruction no-ops keep numbers of their own.
    EXPECT_EQ(g4->entry[98].handler_id, static_cast<ULONG>(kHNoOpG4));
    EXPECT_EQ(k5->entry[141].handler_id, static_cast<ULONG>(kHNoOpK5));
    EXPECT_EQ(Hw3DDirtyTable(kHw3DTableG5)->entry[7].handler_id, static_cast<ULONG>(kHNoOp));
}

TEST(Hw3DTables, Generation4RowSlots) {
    const Hw3DRow* row = Hw3DRowGen4();
    // Null slots: callers test them and skip.
    for (ULONG n : {25u, 38u, 39u, 40u, 43u, 44u, 45u, 47u, 50u, 54u, 55u, 56u}) EXPECT_EQ(row->slot[n], nullptr) << n;
    for (ULONG n = 0; n < kHw3DRowSlots; ++n) {
        // Skips the null slots checked above, and also 48, 49, 51, 52 and 53, which neither loop
        // checks.
        if (n == 25 || (n >= 38 && n <= 40) || (n >= 43 && n <= 45) || (n >= 47 && n <= 56)) continue;
        EXPECT_NE(row->slot[n], nullptr) << n;
    }
    // These two slots return constants and are called here with a null first argument, so they
    // must not dereference it.
    EXPECT_EQ(row->slot[16](nullptr, 0, 0, 0), 1u);
    EXPECT_EQ(row->slot[34](nullptr, 0, 0, 0), 2u);
    LayerSubObjects table{};
    // Generation 5 goes first, while the row is still null from the initialization; after the
    // generation-4 call the null check could not hold.
    Hw3DFillSubObjects(&table, 5);
    EXPECT_EQ(table.hw3d_row, nullptr);
    Hw3DFillSubObjects(&table, 4);
    EXPECT_EQ(table.hw3d_row, row);
    EXPECT_EQ(table.dirty_table, Hw3DDirtyTable(kHw3DTableG4));
}

// Generation 5 keeps the interim row but allocates layout records: a
// declaration is decoded into one instead of failing as out of memory.
class Generation5Row : public ctxtest::ContextTest {};

TEST_F(Generation5Row, IsTheInterimRowWithTheLayoutRecordSlot) {
    const Hw3DRow* row = Hw3DRowGen5();
    const Hw3DRow* interim = LayerInterimSubObjects()->hw3d_row;
    for (ULONG n = 0; n < kHw3DRowSlots; ++n) {
        // Slot 26 is the one permitted difference and is compared on its own below.
        if (n == 26) continue;
        EXPECT_EQ(row->slot[n], interim->slot[n]) << n;
    }
    EXPECT_EQ(row->slot[26], &Hw3DAllocVertexLayoutRecord);

    LayerSubObjects table = layer_stubs::Table();
    table.hw3d_row = row;
    // The row has to be installed before Create, since the new context is expected to carry it.
    LayerInstallSubObjects(nivra::kChipGen5, &table);
    pai_ = ctxtest::Pai(nivra::kDevBrenixEvolution);
    LayerContext* ctx = Create();
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->current_3d, nullptr);
    EXPECT_EQ(ctx->current_3d->row, row);
    // Two three-float elements at offsets 0 and 12, then the end marker. The marker is passed in
    // the count of 3 but not stored as data, hence 2 elements below and a vertex size of 12 + 12 =
    // 24.
    const D3dVertexElement9 elements[3] = {{0, 0, 2, 0, 0, 0}, {0, 12, 2, 0, 3, 0}, {kDeclEndStream, 0, 17, 0, 0, 0}};
    const ScDeclCreateArgs create = {3, elements, 3};
    ASSERT_EQ(ScCreateVertexDecl(ctx, &create), kLayerOk);
    const ScShaderTables* t = ScTablesOf(ctx->current_3d);
    ASSERT_NE(t, nullptr);
    // Guards the index: handle 3 is used directly as the position in decl_table.
    ASSERT_GT(t->decl_capacity, 3u);
    ASSERT_NE(t->decl_table[3], nullptr);
    EXPECT_EQ(t->decl_table[3]->data_element_count, 2u);
    EXPECT_EQ(t->decl_table[3]->vertex_size, 24u);
    const ScHandleArgs drop = {3};
    EXPECT_EQ(ScDeleteVertexDecl(ctx, &drop), kLayerOk);
    // The context is a local of this test, so no fixture member refers to it and it is destroyed
    // here.
    CtxDestroy(&ctx);
}

}  // namespace
