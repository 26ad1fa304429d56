// The bound check of the draw entry points on the forms the frame tests do
// not take to their edges: a first vertex or base vertex given as a byte
// offset (the second draw forms), the index data of the caller, and
// primitive counts whose vertices pass 32 bits. A refused draw fails and
// reaches no slot.
#include <gtest/gtest.h>

#include "tests/layer/draw/draw_fixture.h"

namespace {

using namespace drawtest;

class DrawBoundsTest : public DrawTest {
protected:
    // A pre-transformed layout of one 16-byte element in stream 0, bound
    // with stride 16 at offset 4 in a buffer of `bytes`.
    void Stream0(ULONG bytes) {
        Open();
        UseLayout(1, 16, kFvfXyzRhwDiffuse);
        layout_.element[0].stream = 0;
        layout_.element[0].size = 16;
        layout_.element_count = 1;
        layout_.stream_mask = 1;
        BindStream(0, &buffers_[0], 16, bytes);
    }
    bool SlotRan() const { return Log().find("slot") != std::string::npos; }
};

struct Case {
    const char* name;
    bool indexed;
    ULONG start;       // non-indexed: first vertex as a byte offset
    ULONG primitives;  // triangles of a list
    ULONG base;        // indexed: base vertex byte offset
    ULONG bytes;       // stream 0's buffer
    bool refused;
};

// Six vertices at offset 4 take 100 bytes.
TEST_F(DrawBoundsTest, ByteOffsetFormsAreBoundedByTheBuffer) {
    const uint16_t six[6] = {0, 1, 2, 3, 4, 5};
    const Case cases[] = {
        {"vertices from byte 0", false, 0, 2, 0, 100, false},
        {"vertices from byte 16, one short", false, 16, 2, 0, 100, true},
        {"vertices from byte 16 of a longer buffer", false, 16, 2, 0, 116, false},
        {"a primitive count past 32 bits of vertices", false, 0, 0x55555556, 0, 100, true},
        {"indexed from base byte 0", true, 0, 2, 0, 100, false},
        {"indexed from base byte 32, two short", true, 0, 2, 32, 100, true},
        {"indexed from base byte 16 of a longer buffer", true, 0, 2, 16, 116, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream0(c.bytes);
        ULONG result = 0;
        if (c.indexed) {
            DrawIndexedRequest r = {};
            r.base_vertex = c.base;
            r.extra_word = 1;  // byte offsets
            r.start_index = 0;
            r.min_index = 0;
            r.vertex_count = 6;
            r.primitive_count = c.primitives;
            r.indices = six;
            result = DrawIndexedPrimitive2(ctx_, kPrimTriangleList, &r);
        } else {
            DrawRequest r = {};
            r.start = c.start;
            r.start_is_offset = 1;
            r.primitive_count = c.primitives;
            result = DrawPrimitive2(ctx_, kPrimTriangleList, &r);
        }
        EXPECT_EQ(SlotRan(), !c.refused) << Log();
        if (c.refused) {
            EXPECT_EQ(result, kDrawFailed);
        }
        Close();
        Rec().log.clear();
    }
}

// The caller's indices name only the vertices the draw said it uses.
TEST_F(DrawBoundsTest, CallerIndicesOutsideTheDrawsVerticesAreRefused) {
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 6};
    Stream0(1000);
    DrawIndexedRequest r = {};
    r.vertex_count = 6;
    r.primitive_count = 2;
    r.indices = indices;
    EXPECT_EQ(DrawIndexedPrimitive(ctx_, kPrimTriangleList, &r), kDrawFailed);
    EXPECT_FALSE(SlotRan()) << Log();
    r.vertex_count = 7;
    DrawIndexedPrimitive(ctx_, kPrimTriangleList, &r);
    EXPECT_TRUE(SlotRan()) << Log();
}

}  // namespace
