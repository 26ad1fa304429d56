// Captured glDrawArrays: with caching on, small array draws are copied
// into the immediate-mode capture (a run of them becomes one batch) and
// replayed from the geometry cache in later frames. The oracle is
// differential: the same frames with caching off (every draw through the
// arrays) give the back end the same triangles.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "OpenGLCore/core/gl_state_enums.h"
#include "OpenGLCore/vertex/gl_arrays.h"
#include "tests/OpenGLCore/vertex/gl_call.h"

namespace nivra_test {
namespace {

constexpr GLenum kTriangles = 4, kFloat = 0x1406;
constexpr GLenum kVertexArray = 0x8074, kNormalArray = 0x8075, kTexCoordArray = 0x8078;
using PointerFn = void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*);

struct Vertex {
    float t[2];
    float n[3];
    float p[3];
};
constexpr int kCount = 240;

void DrawArrays(GLenum mode, GLint first, GLsizei count) {
    GLCALL(glDrawArrays, void(GLAPIENTRY*)(GLenum, GLint, GLsizei))(mode, first, count);
}
void Client(GLenum array, bool on) {
    if (on) GLCALL(glEnableClientState, GlE)(array);
    else GLCALL(glDisableClientState, GlE)(array);
}

// A triangle as the back end got it: per vertex position, normal and
// texture coordinate words (empty where the draw has none).
using Triangle = std::vector<float>;
std::vector<Triangle> Triangles(const std::vector<GlDrawSnapshot>& draws) {
    std::vector<Triangle> out;
    for (const GlDrawSnapshot& d : draws) {
        if (d.desc.primitive != kTriangles) continue;  // the points batch
        std::vector<uint32_t> order;
        if (d.desc.index_count) order.assign(d.indices.begin(), d.indices.end());
        else
            for (uint32_t v = d.desc.first_vertex; v < d.desc.vertex_count; ++v) order.push_back(v);
        for (size_t i = 0; i + 3 <= order.size(); i += 3) {
            Triangle t;
            for (size_t k = 0; k < 3; ++k)
                for (uint32_t a : {kAttrPosition, kAttrNormal, kAttrColor, kAttrTexture0}) {
                    std::vector<float> w = d.Attribute(order[i + k], a);
                    // Not supplied: the current value the draw takes.
                    if (w.empty() && (d.desc.not_supplied & (1u << a)) && a == kAttrNormal)
                        w.assign(d.current_normal, d.current_normal + 3);
                    if (w.empty() && (d.desc.not_supplied & (1u << a)) && a == kAttrColor)
                        w.assign(d.current_color, d.current_color + 4);
                    t.insert(t.end(), w.begin(), w.end());
                    t.push_back(-99.0f);  // attribute separator
                }
            out.push_back(t);
        }
    }
    return out;
}

class CapturedArraysTest : public ::testing::Test, public CachingContext {
public:
    void SetUp() override {
        for (int i = 0; i < kCount; ++i) {
            vertices[i] = {{0.01f * i, 0.5f},
                           {0.0f, (i % 3) * 0.5f, 1.0f},
                           {static_cast<float>(i), static_cast<float>(i % 5), static_cast<float>(i % 7)}};
        }
        Start(true);
    }
    void TearDown() override { __glSetCurrentContext(nullptr); }
    void Start(bool caching) {
        Make(caching);
        // Lighting and a 2D texture: the pipeline reads normals and unit 0's coordinates.
        GLCALL(glEnable, GlE)(GL_LIGHTING);
        GLCALL(glEnable, GlE)(GL_TEXTURE_2D);
        GLCALL(glVertexPointer, PointerFn)(3, kFloat, sizeof(Vertex), vertices[0].p);
        GLCALL(glNormalPointer, void(GLAPIENTRY*)(GLenum, GLsizei, const void*))(kFloat, sizeof(Vertex), vertices[0].n);
        GLCALL(glTexCoordPointer, PointerFn)(2, kFloat, sizeof(Vertex), vertices[0].t);
        Client(kVertexArray, true);
        Client(kNormalArray, true);
    }
    GlContext* ctx() const { return t->ctx; }
    void Swap() { ctx()->methods.notify_drawable(ctx(), kNotifySwap); }

    // One frame: ten small draws with normals, an immediate-mode batch of points,
    // five draws with texture coordinates too, three of positions alone, and
    // five each of positions after a glNormal and after a glColor (one
    // colour changed in frame 3).
    void Frame(int f) {
        if (f == 3) vertices[33].p[0] += 0.5f;  // a value changed mid-replay
        if (f == 4) vertices[33].p[0] -= 0.5f;
        if (f == 5) {
            Vertex copy[kCount];
            std::memcpy(copy, vertices, sizeof copy);
            std::memcpy(vertices, copy, sizeof copy);  // equal values written again
        }
        for (int d = 0; d < 10; ++d) DrawArrays(kTriangles, d * 6, 6);
        Begin(0);  // points: not merged with the triangles around them
        for (int i = 0; i < 21; ++i) Vertex3(static_cast<float>(i), 9, 9);
        End();
        Client(kTexCoordArray, true);
        for (int d = 0; d < 5; ++d) DrawArrays(kTriangles, 60 + d * 6, 6 + (d == 2 ? 2 : 0));  // two trimmed
        Client(kTexCoordArray, false);
        Client(kNormalArray, false);
        // Positions alone, unlit: the normal the array draws left current
        // is not defined, so none is read.
        GLCALL(glDisable, GlE)(GL_LIGHTING);
        for (int d = 0; d < 3; ++d) DrawArrays(kTriangles, 100 + d * 9, 9);
        GLCALL(glEnable, GlE)(GL_LIGHTING);
        // Positions alone with a normal, then a colour, given before each draw.
        for (int d = 0; d < 5; ++d) {
            GLCALL(glNormal3f, Gl3f)(0, 0.25f * d, 1);
            DrawArrays(kTriangles, 130 + d * 6, 6);
        }
        GLCALL(glDisable, GlE)(GL_LIGHTING);
        for (int d = 0; d < 5; ++d) {
            GLCALL(glColor3f, Gl3f)(0.2f * d, 0.5f, f == 3 && d == 2 ? 0.75f : 0.25f);
            DrawArrays(kTriangles, 160 + d * 6, 6);
        }
        GLCALL(glEnable, GlE)(GL_LIGHTING);
        Client(kNormalArray, true);
        Flush();
        Swap();
    }

    Vertex vertices[kCount];
};

TEST_F(CapturedArraysTest, CachingOnAndOffHandTheBackEndTheSameTriangles) {
    constexpr int kFrames = 6;
    std::vector<std::vector<Triangle>> on(kFrames), off(kFrames);
    std::vector<size_t> draws_on(kFrames);
    std::vector<int> from_cache(kFrames);
    for (int f = 0; f < kFrames; ++f) {
        backend->draws.clear();
        Frame(f);
        on[f] = Triangles(backend->draws);
        draws_on[f] = backend->draws.size();
        for (const GlDrawSnapshot& d : backend->draws)
            for (uint32_t n = 0; n < 8; ++n) {
                GlCacheRecord* r = __glFindCacheRecord(ctx(), n, nullptr);
                if (r && r->state == kCacheComplete && d.desc.stream[0].base == r->vertices) ++from_cache[f];
            }
    }
    EXPECT_EQ(ctx()->outside.slots[kSlot_glDrawArrays] == reinterpret_cast<GlEntry>(__glRecordDrawArraysN3V3Tracked) ||
                  ctx()->outside.slots[kSlot_glDrawArrays] == reinterpret_cast<GlEntry>(__glReplayDrawArraysN3V3Tracked) ||
                  ctx()->outside.slots[kSlot_glDrawArrays] == reinterpret_cast<GlEntry>(&__glDrawArraysSelect),
              true);
    // The ten draws became one batch, the five another, the three a third,
    // and the immediate-mode batch kept its own; of the normal- and the
    // colour-carrying five, the first after the lighting switch is a batch
    // of its own (its value is made current at once) and four merge.
    EXPECT_EQ(draws_on[0], 8u);
    // Frames 2 on draw the repeated batches from the cache's copies; frame 3
    // leaves its replay at the changed value and draws it from the capture.
    EXPECT_EQ(from_cache[0], 0);
    EXPECT_EQ(from_cache[1], 0);
    EXPECT_EQ(from_cache[2], 6);
    EXPECT_LE(from_cache[3], 4);
    EXPECT_EQ(from_cache[5], 6);
    EXPECT_EQ(Error(), GL_NO_ERROR);

    Start(false);
    for (int f = 0; f < kFrames; ++f) {
        backend->draws.clear();
        Frame(f);
        off[f] = Triangles(backend->draws);
        EXPECT_EQ(backend->draws.size(), 29u);  // every array draw by itself
    }
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(on[f].size(), off[f].size());
        EXPECT_EQ(on[f].size(), 10u * 2 + 5 * 2 + 3 * 3 + 10 + 10);
        for (size_t i = 0; i < on[f].size(); ++i) EXPECT_EQ(on[f][i], off[f][i]) << "triangle " << i;
    }
}

TEST_F(CapturedArraysTest, FormsBySelectionAndBadInput) {
    using DrawFn = GlDrawArraysFn;
    auto slot = [&] { return reinterpret_cast<DrawFn>(const_cast<void*>(ctx()->outside.slots[kSlot_glDrawArrays])); };
    DrawArrays(kTriangles, 0, 3);
    EXPECT_EQ(slot(), __glRecordDrawArraysN3V3Tracked);
    Client(kTexCoordArray, true);
    DrawArrays(kTriangles, 0, 3);
    EXPECT_EQ(slot(), __glRecordDrawArraysT2N3V3);
    Client(kTexCoordArray, false);
    Client(kNormalArray, false);
    DrawArrays(kTriangles, 0, 3);
    EXPECT_EQ(slot(), __glRecordDrawArraysV3);
    Flush();
    backend->draws.clear();

    struct Case {
        const char* name;
        GLenum mode;
        GLint first;
        GLsizei count;
        GLenum error;
        size_t draws;  // after a flush
    };
    const Case cases[] = {
        {"below the minimum", kTriangles, 0, 2, GL_NO_ERROR, 0},
        {"negative count", kTriangles, 0, -3, GL_INVALID_VALUE, 0},
        {"negative first", kTriangles, -1, 3, GL_INVALID_VALUE, 0},
        {"mode past GL_POLYGON", 10, 0, 3, GL_INVALID_ENUM, 0},
        {"cut to whole triangles", kTriangles, 0, 5, GL_NO_ERROR, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawArrays(c.mode, c.first, c.count);
        EXPECT_EQ(Error(), c.error);
        Flush();
        ASSERT_EQ(backend->draws.size(), c.draws);
        if (c.draws) {
            EXPECT_EQ(backend->draws[0].desc.kind, kDrawImmediate);
            EXPECT_EQ(backend->draws[0].desc.vertex_count, 3u);
        }
        backend->draws.clear();
    }
    // Inside glBegin/glEnd the draw is refused.
    Begin(kTriangles);
    DrawArrays(kTriangles, 0, 3);
    End();
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    // More than a batch holds goes through the arrays.
    std::vector<float> big(3 * 8193, 1.0f);
    GLCALL(glVertexPointer, PointerFn)(3, kFloat, 0, big.data());
    backend->draws.clear();
    DrawArrays(kTriangles, 0, 8193);
    ASSERT_EQ(backend->draws.size(), 1u);
    EXPECT_EQ(backend->draws[0].desc.kind, kDrawArrays);
    EXPECT_EQ(backend->draws[0].desc.vertex_count, 8193u);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    // Caching off: the generic form.
    Start(false);
    Client(kNormalArray, false);
    DrawArrays(kTriangles, 0, 3);
    EXPECT_EQ(slot(), __glDrawArraysEntry());
}

}  // namespace
}  // namespace nivra_test
