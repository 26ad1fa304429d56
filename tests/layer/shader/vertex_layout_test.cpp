// Layouts of fixed-function format codes and their per-context cache.
#include "shader_fixture.h"

namespace shadertest {
namespace {

// Decodes fixed-function format codes into vertex layouts and checks where the per-context cache
// puts the results. The decoding tests call ScDecodeFvf on a layout of their own and compare
// registers, offsets and sizes through ElementsOf. The cache tests go through ScLayoutForFvf or
// LookupFvfLayout, which hand back pointers into the cache, so slot identity can be tested by
// comparing addresses. Open comes first in each test, since hw_ and the tables are used from then
// on.
struct Elem {
    ULONG reg, offset, size;
};
std::vector<Elem> ElementsOf(const VertexLayout& l) {
    std::vector<Elem> out;
    for (ULONG i = 0; i < l.element_count; ++i) out.push_back({l.element[i].reg, l.element[i].offset, l.element[i].size});
    return out;
}
// EXPECT_EQ on two vectors of Elem compares them item by item through this operator, so a layout
// must match in element order as well as content.
bool operator==(const Elem& a, const Elem& b) { return a.reg == b.reg && a.offset == b.offset && a.size == b.size; }

TEST_F(ShaderTest, FormatCodesDecodeByTable) {
    Open();
    struct Case {
        ULONG code;
        std::vector<Elem> elements;
        ULONG size;
    };
    // Sizes are the sums of the elements. For 0x000D0238 that is 12 + 8 + 12 + 4 = 36 bytes before
    // the texture sets; size bits 01 then give set 0 three floats and bits 11 give set 1 one
    // float, so 36 + 12 + 4 = 52.
    const std::vector<Case> cases = {
        {0x142, {{0, 0, 12}, {5, 12, 4}, {7, 16, 8}}, 24},
        {0x1C4, {{0, 0, 16}, {5, 16, 4}, {6, 20, 4}, {7, 24, 8}}, 32},
        // XYZB2, normal, point size; a 3-float and a 1-float texture set.
        {0x000D0230 | 0x8, {{0, 0, 12}, {1, 12, 8}, {3, 20, 12}, {4, 32, 4}, {7, 36, 12}, {8, 48, 4}}, 52},
        {0x2002, {{0, 0, 12}, {17, 12, 4}}, 16},
        // Eight 4-float sets.
        {0xAAAA0802, {{0, 0, 12}, {7, 12, 16}, {8, 28, 16}, {9, 44, 16}, {10, 60, 16}, {11, 76, 16},
                      {12, 92, 16}, {13, 108, 16}, {14, 124, 16}}, 140},
        // Empty: XYZB5, XYZW, XYZRHW with a normal, reserved bit 0, nine or fifteen texture sets.
        {0x0E, {}, 0}, {0x4002, {}, 0}, {0x14, {}, 0}, {0x43, {}, 0}, {0x902, {}, 0}, {0xF02, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A new zeroed layout for each case keeps an empty result from being confused with
        // elements of the case before.
        VertexLayout l{};
        ScDecodeFvf(hw_, &l, c.code);
        EXPECT_EQ(ElementsOf(l), c.elements);
        EXPECT_EQ(l.vertex_size, c.size);
        EXPECT_EQ(l.code, c.code);
        // A refused code still records itself in the layout, with size 0; the remaining checks
        // apply to layouts that have elements.
        if (c.elements.empty()) continue;
        EXPECT_EQ(l.derived_code, c.code);
        EXPECT_EQ(l.stream_mask, 1u);
        EXPECT_EQ(l.run_count, 1u);
        EXPECT_EQ(l.run[0].length, c.size);
    }
    VertexLayout l{};
    ScDecodeFvf(hw_, &l, 0x000D0230 | 0x8);
    EXPECT_EQ(l.blend_count, 2u);
    EXPECT_EQ(l.tex_floats[0], 3u);
    EXPECT_EQ(l.tex_floats[1], 1u);
    EXPECT_EQ(l.tex_offset[1], 48u);
    EXPECT_EQ(l.normal_offset, 20u);
}

TEST_F(ShaderTest, SecondColoursFollowWhenBothWordsAreSet) {
    Open();
    ScShaderTables* t = ScTablesOf(hw_);
    VertexLayout l{};
    t->second_colour_words[0] = 1;
    ScDecodeFvf(hw_, &l, 0xC2);
    // One word alone adds nothing: 12 + 4 + 4 = 20. With both set, registers 18 and 19 follow at
    // 20 and 24.
    EXPECT_EQ(l.vertex_size, 20u);
    t->second_colour_words[1] = 1;
    ScDecodeFvf(hw_, &l, 0xC2);
    EXPECT_EQ(ElementsOf(l), (std::vector<Elem>{{0, 0, 12}, {5, 12, 4}, {6, 16, 4}, {18, 20, 4}, {19, 24, 4}}));
}

TEST_F(ShaderTest, DirectCodesTakeTheirSlotAndOthersAreSearched) {
    Open();
    VertexLayout* direct = nullptr;
    ASSERT_EQ(ScLayoutForFvf(hw_, 0x142, &direct), kLayerOk);
    FvfLayoutCache* c = Tables()->fvf_cache;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(direct, &c->slot[FvfDirectSlot(0x142)]);
    EXPECT_LT(FvfDirectSlot(0x142), kFvfDirectSlots);
    // fill_count follows the searched part, so a direct code leaves it at 0.
    EXPECT_EQ(c->fill_count, 0u);
    EXPECT_EQ(direct->vertex_size, 24u);
    // Every direct code, the highest texture count among them, stays below 288.
    EXPECT_EQ(FvfDirectSlot(0x8F4 | 0x1000), kFvfDirectSlots - 1);
    // A 3-float set, fog, nine sets: searched.
    for (ULONG code : {0x10142u, 0x2002u, 0x902u}) EXPECT_EQ(FvfDirectSlot(code), kFvfCacheSlots) << code;
    VertexLayout* searched = nullptr;
    ASSERT_EQ(ScLayoutForFvf(hw_, 0x10142, &searched), kLayerOk);
    EXPECT_EQ(searched, &c->slot[kFvfDirectSlots]);
    EXPECT_EQ(c->fill_count, 1u);
    EXPECT_EQ(searched->vertex_size, 28u);
    VertexLayout* again = nullptr;
    ASSERT_EQ(ScLayoutForFvf(hw_, 0x10142, &again), kLayerOk);
    EXPECT_EQ(again, searched);
    // A repeated lookup is a hit: same slot, and no further fill.
    EXPECT_EQ(c->fill_count, 1u);
}

TEST_F(ShaderTest, TheSearchedPartReplacesItsOldestSlotsInTurn) {
    Open();
    auto code = [](ULONG i) { return 0x10000u * (i + 1) | 0x102u; };  // distinct searched codes
    VertexLayout* l = nullptr;
    // The codes must differ, or a repeat would hit and leave the searched part unfilled; code(0)
    // is 0x10102 and code(1) is 0x20102.
    for (ULONG i = 0; i < kFvfSearchedSlots; ++i) ASSERT_EQ(ScLayoutForFvf(hw_, code(i), &l), kLayerOk);
    FvfLayoutCache* c = Tables()->fvf_cache;
    EXPECT_EQ(c->fill_count, kFvfSearchedSlots);
    // The low half 0x0302 differs from the loop's 0x0102, so this code and the next both miss and
    // must replace slots.
    ASSERT_EQ(ScLayoutForFvf(hw_, 0x77770302u, &l), kLayerOk);
    EXPECT_EQ(l, &c->slot[kFvfDirectSlots]);
    ASSERT_EQ(ScLayoutForFvf(hw_, 0x55550302u, &l), kLayerOk);
    EXPECT_EQ(l, &c->slot[kFvfDirectSlots + 1]);
    EXPECT_EQ(l->code, 0x55550302u);
    EXPECT_EQ(l->flags & kLayoutDecoded, kLayoutDecoded);
    // The replaced code is decoded afresh on its next lookup.
    bool valid = true;
    // valid starts out true, so the false seen below was written by the lookup. Code(0) had the
    // first searched slot, which 0x77770302 took over.
    ASSERT_EQ(LookupFvfLayout(hw_, code(0), &l, sizeof(VertexLayout), &valid), kLayerOk);
    EXPECT_FALSE(valid);
    // The size passed in is checked: 100 is refused even for a code that was just looked up.
    EXPECT_EQ(LookupFvfLayout(hw_, code(0), &l, 100, &valid), kLayerBadArgument);
}

TEST_F(ShaderTest, EachDeviceHasItsOwnCacheAndOpenGlDecodesEveryTime) {
    Open();
    // A second device of its own owner chain.
    CtxCreateRecord r = Record(kClientKindOpenGL);
    LayerContext* other_slot = nullptr;
    // The record points at this local, so it is kept apart from the first context's owner slot.
    r.owner_slot = &other_slot;
    LayerContext* other = nullptr;
    ASSERT_EQ(CtxCreate(&other, &r), kLayerOk);
    VertexLayout* mine = nullptr;
    VertexLayout* theirs = nullptr;
    ASSERT_EQ(ScLayoutForFvf(hw_, 0x142, &mine), kLayerOk);
    ASSERT_EQ(ScLayoutForFvf(other->current_3d, 0x142, &theirs), kLayerOk);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(mine->flags & kLayoutDecoded, kLayoutDecoded);
    // The OpenGL context's layout is filled in, as its size of 24 shows, but is not marked
    // decoded, so a later lookup cannot take it as already done.
    EXPECT_EQ(theirs->flags & kLayoutDecoded, 0);
    EXPECT_EQ(theirs->vertex_size, 24u);
    CtxDestroy(&other);
}

}  // namespace
}  // namespace shadertest
