// The draw description of display-list batches and vertex arrays, as the
// list replay and the array draw calls hand them over.
#include <gtest/gtest.h>

#include <vector>

#include "tests/OpenGLCore/vertex/gl_call.h"

namespace nivra_test {

namespace {

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override { __glSetCurrentContext(t.ctx); }
    GlRecordingBackEnd backend;
    GlTestContext t;
    GlArrayState& arrays() { return t.ctx->vtx->arrays; }
    void Array(uint32_t a, const void* p, uint32_t stride, uint32_t size, void* buffer = nullptr) {
        arrays().array[a] = {static_cast<const uint8_t*>(p), stride, size, GL_FLOAT, 0, buffer, buffer};
        arrays().used |= 1u << a;
    }
};

TEST_F(DrawTest, ArraysShareAStreamWhenTheyInterleave) {
    float interleaved[64] = {};
    // Position and colour 12 bytes apart in a 28-byte vertex: one stream.
    Array(kAttrPosition, interleaved, 28, 3);
    Array(kAttrColor, interleaved + 3, 28, 4);
    t.ctx->vtx->draw.request = {0, 0, 2, nullptr, 0};
    __glDrawVertexArrays(t.ctx, 4);
    ASSERT_EQ(backend.draws.size(), 1u);
    const GlDrawDescription& d = backend.draws[0].desc;
    EXPECT_EQ(d.kind, kDrawArrays);
    ASSERT_EQ(d.stream_count, 1u);
    EXPECT_EQ(d.stream[0].element_count, 2u);
    EXPECT_EQ(d.stream[0].base, interleaved);
    EXPECT_EQ(d.stream[0].element[0].offset, 0u);
    EXPECT_EQ(d.stream[0].element[1].offset, 12u);
    EXPECT_EQ(d.stream[0].element[1].attribute, kAttrColor);
    EXPECT_EQ(d.vertex_count, 2u);

    // Farther apart than one stride: two streams.
    float other[64] = {};
    Array(kAttrColor, other, 28, 4);
    __glDrawVertexArrays(t.ctx, 4);
    ASSERT_EQ(backend.draws.size(), 2u);
    EXPECT_EQ(backend.draws[1].desc.stream_count, 2u);
    EXPECT_EQ(backend.draws[1].desc.stream[1].base, other);

    // Only the pointers moved: the grouping is kept and the bases follow.
    float moved[64] = {};
    Array(kAttrPosition, moved, 28, 3);
    Array(kAttrColor, moved + 32, 28, 4);
    arrays().streams_reusable = 1;
    __glDrawVertexArrays(t.ctx, 4);
    EXPECT_EQ(backend.draws[2].desc.stream_count, 2u);
    EXPECT_EQ(backend.draws[2].desc.stream[0].base, moved);
    EXPECT_EQ(backend.draws[2].desc.stream[1].base, moved + 32);
}

TEST_F(DrawTest, ArraysFromABufferAndNoArraysAtAll) {
    static uint8_t storage[256];
    backend.SetAnswer(106, reinterpret_cast<uintptr_t>(storage));
    int buffer_object = 0;
    Array(kAttrPosition, reinterpret_cast<const void*>(uintptr_t{64}), 16, 4, &buffer_object);
    t.ctx->vtx->draw.request = {0, 0, 3, nullptr, 0};
    __glDrawVertexArrays(t.ctx, 0);
    ASSERT_EQ(backend.draws.size(), 1u);
    const GlDrawDescription& d = backend.draws[0].desc;
    ASSERT_EQ(d.stream_count, 1u);
    EXPECT_EQ(d.stream[0].base, storage);
    EXPECT_EQ(d.stream[0].element[0].offset, 64u);  // within the buffer
    EXPECT_EQ(d.stream[0].buffer, &buffer_object);

    arrays() = GlArrayState{};
    t.ctx->be.state_word = 0;
    __glDrawVertexArrays(t.ctx, 0);
    EXPECT_EQ(backend.draws.back().desc.stream_count, 0u);
    // The back end is told in its validation; the draw then clears the bit.
    EXPECT_NE(backend.CallsOf(kHookValidateDraw).back().state_word & 0x400, 0u);
    EXPECT_EQ(t.ctx->be.state_word & 0x400, 0u);
}

TEST_F(DrawTest, TheStateWordDecidesTheDrawNotification) {
    float v[4] = {};
    Array(kAttrPosition, v, 16, 4);
    t.ctx->vtx->draw.request = {0, 0, 1, nullptr, 0};
    __glDrawVertexArrays(t.ctx, 0);
    EXPECT_EQ(backend.CallsOf(kHookDrawNotify).size(), 1u);
    t.ctx->be.state_word = 0x20200;  // bits the back end keeps for itself
    __glDrawVertexArrays(t.ctx, 0);
    EXPECT_EQ(backend.CallsOf(kHookDrawNotify).size(), 1u);  // skipped
    EXPECT_EQ(t.ctx->be.state_word, 0x20000u);               // 0x1E00 cleared
    EXPECT_EQ(backend.CallsOf(kHookDraw).size(), 2u);
    EXPECT_EQ(t.ctx->vtx->cap.draw_counter, 2u);
}

// A list batch of position-3 vertices with its data behind it.
struct ListBatch {
    GlListBatch head{};
    float data[64] = {};
};

TEST_F(DrawTest, ListBatchesDrawPerSubPrimitiveOrThroughTheirIndices) {
    ListBatch b;
    b.head.format = kFmtPosition;
    b.head.attribute_count = 1;
    b.head.stride = 3;
    b.head.components[kAttrPosition] = 3;
    const float* parts[3] = {b.data, b.data + 9, b.data + 18};
    const uint32_t counts[3] = {3, 3, 4};
    b.head.data = parts;
    b.head.counts = counts;
    b.head.sub_primitives = 3;
    b.head.mode = 6;  // fans
    b.head.vertex_count = 10;
    __glDrawListBatch(t.ctx, &b.head);
    ASSERT_EQ(backend.draws.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(backend.draws[i].desc.kind, kDrawList);
        EXPECT_EQ(backend.draws[i].desc.vertex_count, counts[i]);
        EXPECT_EQ(backend.draws[i].desc.stream[0].base, parts[i]);
        EXPECT_EQ(backend.draws[i].desc.index_count, 0u);
    }

    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    b.head.mode = 5;  // an indexed strip
    b.head.indices = indices;
    b.head.index_count = 6;
    b.head.vertex_count = 4;
    backend.draws.clear();
    __glDrawListBatch(t.ctx, &b.head);
    ASSERT_EQ(backend.draws.size(), 1u);
    EXPECT_EQ(backend.draws[0].desc.primitive, 4u);
    EXPECT_EQ(backend.draws[0].desc.stream[0].base, b.head.Inline());
    EXPECT_EQ(backend.draws[0].indices, std::vector<uint16_t>(indices, indices + 6));
}

}  // namespace
}  // namespace nivra_test
