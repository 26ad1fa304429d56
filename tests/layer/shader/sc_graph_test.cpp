// The dependency graph: edges from the register table, levels, roots and
// outputs, and the refusals that abandon a pass.
#include <cstring>

#include "layer/shader/optimiser/sc_depgraph.h"
#include "tests/layer/shader/ps_work_area_fixture.h"

namespace shadertest {
namespace {

// Builders of descriptors: reads of registers with all four components,
// writes with a mask.
struct Desc {
    ScHwInstDesc d{};
    explicit Desc(uint16_t index) { d.index = index; }
    Desc& Read(uint16_t reg, const char* comps = "xyzw") {
        ScHwInstSource& s = d.src[d.srcCount++];
        s.reg = reg;
        for (int c = 0; c < 4; ++c) {
            const char k = comps[c < static_cast<int>(std::strlen(comps)) ? c : 0];
            s.select[c] = k == 'x' ? 0 : k == 'y' ? 1 : k == 'z' ? 2 : k == 'w' ? 3 : kScSelectNone;
        }
        return *this;
    }
    Desc& Write(uint16_t reg, uint32_t mask = 0xF) {
        d.dst[d.dstCount++] = {reg, 0, mask};
        return *this;
    }
    Desc& Output(uint16_t slot, uint32_t mask = 0xF) {
        d.out[d.outCount++] = {slot, 0, mask};
        return *this;
    }
    Desc& Flags(uint32_t f) {
        d.flags |= f;
        return *this;
    }
};

class GraphTest : public nivra_test::LayerHeapTest {
protected:
    void SetUp() override {
        LayerHeapTest::SetUp();
        g_ = ScAllocDepGraph(kScGraphPixelNodes);
        ASSERT_NE(g_, nullptr);
    }
    void TearDown() override { EXPECT_EQ(ScFreeDepGraph(g_), 0u); }
    uint32_t Add(const Desc& d) { return ScDepGraphAddInst(g_, &d.d); }
    const ScDepNode& Node(uint32_t i) const { return g_->nodes[i]; }
    ScDepGraph* g_ = nullptr;
};

TEST_F(GraphTest, AMoveThenAnAddOfItsResultGiveOneTrueEdge) {
    // mov r0, c0 (constants are not tracked); add r1, r0, r0
    ASSERT_EQ(Add(Desc(0).Write(0)), 0u);
    ASSERT_EQ(Add(Desc(1).Read(0).Read(0).Write(1)), 0u);
    ASSERT_EQ(Node(1).predCount, 1u);
    EXPECT_EQ(Node(1).preds[0].node, 0u);
    EXPECT_EQ(Node(1).preds[0].kinds, kScEdgeTrue);
    EXPECT_EQ(Node(0).succCount, 1u);
    EXPECT_EQ(ScDepGraphHasSucc(g_, 0, 1, kScEdgeTrue), 1u);
    EXPECT_EQ(ScDepGraphHasSucc(g_, 0, 1, kScEdgeAnti), 0u);
    EXPECT_EQ(Node(1).depth, 1u);
    EXPECT_TRUE(Node(0).nodeFlags & kScNodeRoot);
    EXPECT_FALSE(Node(1).nodeFlags & kScNodeRoot);
    EXPECT_EQ(g_->rootCount, 1u);
    EXPECT_EQ(g_->nodeCount, 2u);
}

TEST_F(GraphTest, AWriteAfterTwoReadsGivesTwoAntiEdgesAndEmptiesTheReaders) {
    ASSERT_EQ(Add(Desc(0).Read(0, "x").Write(1, 1)), 0u);
    ASSERT_EQ(Add(Desc(1).Read(0, "x").Write(2, 1)), 0u);
    ASSERT_EQ(Add(Desc(2).Write(0, 1)), 0u);
    ASSERT_EQ(Node(2).predCount, 2u);
    EXPECT_EQ(ScDepGraphHasPred(g_, 2, 0, kScEdgeAnti), 1u);
    EXPECT_EQ(ScDepGraphHasPred(g_, 2, 1, kScEdgeAnti), 1u);
    EXPECT_EQ(g_->regTable->entry[0][0].readerCount, 0u);
    EXPECT_EQ(Node(2).depthAll, 1u);
    EXPECT_EQ(Node(2).depth, 0u);
    // A second write of r0.x depends on the first by an output edge.
    ASSERT_EQ(Add(Desc(3).Write(0, 1)), 0u);
    EXPECT_EQ(ScDepGraphHasPred(g_, 3, 2, kScEdgeOutput), 1u);
}

TEST_F(GraphTest, ACoissuedReadTakesTheValueFromBeforeItsPartner) {
    ASSERT_EQ(Add(Desc(0).Write(0)), 0u);
    ASSERT_EQ(Add(Desc(1).Write(0, 8)), 0u);
    ASSERT_EQ(Add(Desc(2).Read(0, "w").Write(1).Flags(kScDescPsCoissued)), 0u);
    EXPECT_EQ(ScDepGraphHasPred(g_, 2, 1, kScEdgeTrue), 0u);
    EXPECT_EQ(ScDepGraphHasPred(g_, 2, 0, kScEdgeTrue), 1u);
}

TEST_F(GraphTest, EdgesMergeTheirKindsAndLeaveBothListsWhenEmpty) {
    ASSERT_EQ(ScDepGraphAddEdge(g_, 5, 2, kScEdgeTrue), 0u);
    ASSERT_EQ(ScDepGraphAddEdge(g_, 5, 2, kScEdgeAnti), 0u);
    EXPECT_EQ(Node(5).predCount, 1u);
    EXPECT_EQ(Node(5).preds[0].kinds, kScEdgeTrue | kScEdgeAnti);
    ScDepGraphRemoveEdge(g_, 5, 2, kScEdgeTrue);
    EXPECT_EQ(ScDepGraphHasSucc(g_, 2, 5, kScEdgeAnti), 1u);
    ScDepGraphRemoveEdge(g_, 5, 2, kScEdgeAnti);
    EXPECT_EQ(Node(5).predCount, 0u);
    EXPECT_EQ(Node(2).succCount, 0u);
    EXPECT_EQ(ScDepGraphHasSucc(g_, 2, 5, -1), 0u);
    // An anti edge onto the node itself only marks it.
    ASSERT_EQ(ScDepGraphAddEdge(g_, 4, 4, kScEdgeAnti), 0u);
    EXPECT_EQ(Node(4).predCount, 0u);
    EXPECT_TRUE(Node(4).nodeFlags & kScNodeSelfRead);
}

TEST_F(GraphTest, OutputsJoinTheOutputListAndReadsOfOwnWritesMarkTheNode) {
    ASSERT_EQ(Add(Desc(0).Read(3).Write(3).Output(1)), 0u);
    EXPECT_TRUE(Node(0).nodeFlags & kScNodeOutput);
    EXPECT_TRUE(Node(0).nodeFlags & kScNodeSelfRead);
    EXPECT_EQ(g_->outputCount, 1u);
    EXPECT_EQ(g_->regTable->entry[kScGraphOutputBase + 1][0].lastWriter, 0u);
    ScResetDepGraph(g_);
    EXPECT_EQ(g_->outputCount, 0u);
    EXPECT_EQ(g_->nodeCount, 0u);
    EXPECT_EQ(g_->regTable->entry[kScGraphOutputBase + 1][0].hasWriter, 0u);
}

TEST_F(GraphTest, DescriptorsTheGraphCannotHoldAreRefused) {
    EXPECT_EQ(Add(Desc(kScGraphPixelNodes)), kScGraphRefused);
    EXPECT_EQ(g_->nodeCount, 0u);
    EXPECT_EQ(Add(Desc(0).Read(kScGraphRegisters)), kScGraphRefused);
    EXPECT_EQ(Add(Desc(0).Write(kScGraphRegisters)), kScGraphRefused);
    EXPECT_EQ(Add(Desc(0).Output(kScGraphRegisters - kScGraphOutputBase)), kScGraphRefused);
    EXPECT_EQ(g_->nodeCount, 0u);
    // Twelve writers of the components of r0-r2 and a reader of r5.x; an
    // instruction that reads r0-r2 and writes r5.x has a thirteenth
    // predecessor, more than a node holds.
    for (uint16_t i = 0; i < 12; ++i) ASSERT_EQ(Add(Desc(i).Write(i / 4, 1u << (i % 4))), 0u);
    ASSERT_EQ(Add(Desc(12).Read(5, "x").Write(6)), 0u);
    EXPECT_EQ(Add(Desc(13).Read(0).Read(1).Read(2).Write(5, 1)), kScGraphRefused);
    EXPECT_EQ(Node(13).predCount, kScGraphMaxPreds);
}

TEST(GraphAlloc, SizesAreBoundedAndTheDescriptorIsTheSameInBothTrees) {
    EXPECT_EQ(ScAllocDepGraph(0), nullptr);
    EXPECT_EQ(ScAllocDepGraph(kScGraphMaxNodes + 1), nullptr);
    EXPECT_EQ(sizeof(ScHwInstDesc), 216u);
}

}  // namespace
}  // namespace shadertest
