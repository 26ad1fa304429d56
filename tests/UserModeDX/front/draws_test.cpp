// The device's draw slots reach the layer's draw entry points: the request
// they build, the indexed word, and the software path's record.
#include "layer/draw/draw_ops.h"
#include "layer/core/options.h"
#include "tests/UserModeDX/front/state_fixture.h"

namespace {

using nivra_test::StateTest;

class DrawSlotsTest : public StateTest {};

TEST_F(DrawSlotsTest, DrawPrimitiveReachesTheLayer) {
    LayerContext* layer = core->layer;
    ASSERT_NE(layer->draw_ops, nullptr);
    ASSERT_NE(layer->options->NivraDW_ForceSWTLPath, 0u);  // the software path is the default road
    const ULONG args[3] = {kPrimTriangleStrip, 7, 4};
    EXPECT_EQ(dev->Call(kSlotDrawPrimitive, args), S_OK);
    const SwDrawRecord& rec = layer->draw_ops->sw_record;
    EXPECT_EQ(rec.primitive_type, kPrimTriangleStrip);
    EXPECT_EQ(rec.start_vertex, 7u);
    EXPECT_EQ(rec.vertex_count, 6u);
    EXPECT_EQ(hw->draw.indexed, 0u);
}

TEST_F(DrawSlotsTest, DrawIndexedPrimitiveReachesTheLayer) {
    LayerContext* layer = core->layer;
    // Type, base vertex, minimum index, vertices, start index, primitives.
    const ULONG args[6] = {kPrimTriangleList, 2, 0, 9, 12, 3};
    EXPECT_EQ(dev->Call(kSlotDrawIndexedPrimitive, args), S_OK);
    const SwDrawRecord& rec = layer->draw_ops->sw_record;
    EXPECT_EQ(rec.primitive_type, kPrimTriangleList);
    EXPECT_EQ(rec.start_vertex, 2u);
    EXPECT_EQ(rec.start_index, 12u);
    EXPECT_EQ(rec.index_count, 9u);
    EXPECT_EQ(rec.vertex_count, 9u);
    EXPECT_EQ(hw->draw.indexed, 1u);
}

// The vertices an indexed draw names, [MinIndex, MinIndex + NumVertices),
// end at the caps' maximum vertex index (0xFFFFF); a range past it is
// refused before the layer transforms it, in both indexed forms.
TEST_F(DrawSlotsTest, IndexedVertexRangesEndAtTheMaximumVertexIndex) {
    SwDrawRecord& rec = core->layer->draw_ops->sw_record;
    struct Case {
        ULONG min, count;
        HRESULT hr;
    };
    const Case cases[] = {
        {0xFFFFF, 1, S_OK},
        {0xFFFFF, 2, D3DERR_INVALIDCALL},
        {0, 0x100001, D3DERR_INVALIDCALL},
        {0xFFFFFFFF, 2, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.min << " + " << c.count);
        rec.vertex_count = 0xDEAD;
        const ULONG args[6] = {kPrimTriangleList, 0, c.min, c.count, 0, 1};
        EXPECT_EQ(dev->Call(kSlotDrawIndexedPrimitive, args), c.hr);
        EXPECT_EQ(rec.vertex_count == 0xDEAD, c.hr != S_OK);
        const USHORT indices[3] = {};
        D3DDDIARG_DRAWINDEXEDPRIMITIVE2_UM two = {};
        two.Draw = {kPrimTriangleList, 0, c.min, c.count, 0, 1};
        two.IndicesSize = 2;
        two.pIndexBuffer = indices;
        rec.vertex_count = 0xDEAD;
        EXPECT_EQ(dev->Call(kSlotDrawIndexedPrimitive2, &two), c.hr);
        EXPECT_EQ(rec.vertex_count == 0xDEAD, c.hr != S_OK);
    }
}

}  // namespace
