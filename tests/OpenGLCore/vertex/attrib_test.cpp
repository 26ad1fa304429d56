// The attribute entries through the entry stubs: argument conversion,
// attributes first given in the middle of a primitive, the widened layout,
// generic attributes, window positions and bad input.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "tests/OpenGLCore/vertex/gl_call.h"

namespace nivra_test {
namespace {

constexpr GLenum kTriangles = 4, kQuads = 7;

class AttribTest : public ::testing::Test {
protected:
    void SetUp() override {
        __glSetCurrentContext(t.ctx);
        // Texturing of unit 0 and lighting with colour material: position,
        // normal, colour and texture unit 0 are read (the state groups'
        // enables are not in this tree).
        ReadAlso(kFmtPosition | kFmtNormal | kFmtColor | (1u << kAttrTexture0) | (1u << (kAttrGeneric0 + 3)));
    }
    void ReadAlso(uint32_t mask) {
        t.ctx->vtx->cap.override_mode = 1;
        t.ctx->vtx->cap.override_mask = mask;
        t.ctx->imm.in_use_stale = 1;
    }
    GlRecordingBackEnd backend;
    GlTestContext t;
};

TEST_F(AttribTest, ArgumentsConvertByType) {
    struct Case {
        const char* what;
        std::function<void()> call;
        uint32_t attribute;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"glColor3b(127, 0, -1)", [] { GLCALL(glColor3b, void(GLAPIENTRY*)(GLbyte, GLbyte, GLbyte))(127, 0, -1); },
         kAttrColor, {255, 1, 0, 255}},
        {"glColor4ub", [] { GLCALL(glColor4ub, void(GLAPIENTRY*)(GLubyte, GLubyte, GLubyte, GLubyte))(0, 128, 255, 7); },
         kAttrColor, {0, 128, 255, 7}},
        {"glNormal3s at the limits", [] { GLCALL(glNormal3s, void(GLAPIENTRY*)(GLshort, GLshort, GLshort))(32767, 0, -32768); },
         kAttrNormal, {1.0f, static_cast<float>(1.0 / 65535.0), -1.0f}},
        {"glNormal3i at the limits", [] { GLCALL(glNormal3i, void(GLAPIENTRY*)(GLint, GLint, GLint))(INT_MAX, INT_MIN, 0); },
         kAttrNormal, {1.0f, -1.0f, static_cast<float>(1.0 / 4294967295.0)}},
        {"glColor3us", [] { GLCALL(glColor3us, void(GLAPIENTRY*)(GLushort, GLushort, GLushort))(65535, 0, 65535); },
         kAttrColor, {1.0f, 0.0f, 1.0f}},
        {"glTexCoord2s keeps integers", [] { GLCALL(glTexCoord2s, void(GLAPIENTRY*)(GLshort, GLshort))(-32768, 7); },
         kAttrTexture0, {-32768.0f, 7.0f}},
        {"glTexCoord1d", [] { GLCALL(glTexCoord1d, void(GLAPIENTRY*)(GLdouble))(0.5); }, kAttrTexture0, {0.5f, 0.0f}},
        {"glVertexAttrib4Nubv", [] {
             static const GLubyte v[4] = {255, 0, 128, 255};
             GLCALL(glVertexAttrib4Nubv, void(GLAPIENTRY*)(GLuint, const GLubyte*))(3, v);
         }, kAttrGeneric0 + 3, {1.0f, 0.0f, 128.0f * static_cast<float>(1.0f / 255.0f), 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.draws.clear();
        Begin(kTriangles);
        for (int i = 0; i < 3; ++i) {
            c.call();
            Vertex3(static_cast<float>(i), 0, 0);
        }
        End();
        Flush();
        ASSERT_EQ(backend.draws.size(), 1u);
        std::vector<float> got = backend.draws[0].Attribute(2, c.attribute);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6f) << i;
    }
}

TEST_F(AttribTest, ATextureCoordinateFirstGivenAtVertexFiveFillsTheEarlierOnes) {
    GLCALL(glTexCoord2f, Gl2f)(0.25f, 0.75f);  // the current value
    Begin(kQuads);
    for (int i = 0; i < 8; ++i) {
        if (i >= 4) GLCALL(glTexCoord2f, Gl2f)(static_cast<float>(i), 1.0f);
        Vertex3(static_cast<float>(i), 0, 0);
    }
    End();
    Flush();
    ASSERT_EQ(backend.draws.size(), 1u);
    const GlDrawSnapshot& d = backend.draws[0];
    EXPECT_EQ(d.desc.vertex_count, 8u);
    for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(d.Attribute(v, kAttrTexture0), (std::vector<float>{0.25f, 0.75f})) << v;
    for (uint32_t v = 4; v < 8; ++v) {
        EXPECT_EQ(d.Attribute(v, kAttrTexture0), (std::vector<float>{static_cast<float>(v), 1.0f})) << v;
        EXPECT_EQ(d.Attribute(v, kAttrPosition)[0], static_cast<float>(v));
    }
    EXPECT_EQ(t.ctx->vtx->current[kAttrTexture0][0], 7.0f);
}

TEST_F(AttribTest, AlternatingForms) {
    // Colour forms that alternate every vertex switch the batch to the
    // widened layout, where every vertex has four colour components.
    Begin(kTriangles);
    for (int i = 0; i < 6; ++i) {
        float c = 0.1f * static_cast<float>(i);
        if (i % 2) GLCALL(glColor4f, Gl4f)(c, c, c, 0.5f);
        else GLCALL(glColor3f, Gl3f)(c, c, c);
        if (i == 3) GLCALL(glTexCoord2f, Gl2f)(5, 6);
        Vertex3(static_cast<float>(i), 0, 0);
    }
    End();
    ASSERT_EQ(backend.draws.size(), 1u);  // a widened batch is drawn at glEnd
    const GlDrawSnapshot& d = backend.draws[0];
    EXPECT_EQ(d.desc.vertex_count, 6u);
    for (uint32_t v = 0; v < 6; ++v) {
        float c = 0.1f * static_cast<float>(v);
        EXPECT_EQ(d.Attribute(v, kAttrColor), (std::vector<float>{c, c, c, v % 2 ? 0.5f : 1.0f})) << v;
        EXPECT_EQ(d.Attribute(v, kAttrPosition), (std::vector<float>{static_cast<float>(v), 0, 0, 1})) << v;
    }
    EXPECT_EQ(d.Attribute(3, kAttrTexture0), (std::vector<float>{5, 6, 0, 1}));
    EXPECT_EQ(d.Attribute(5, kAttrTexture0), (std::vector<float>{5, 6, 0, 1}));
}

TEST_F(AttribTest, AColourForTheFirstVertexOfTheSecondPairRestartsTheBatch) {
    ReadAlso(kFmtPosition | kFmtNormal);
    ReadAlso(kFmtPosition | kFmtColor | (1u << kAttrTexture0));
    Begin(kTriangles);
    for (int i = 0; i < 3; ++i) Vertex3(static_cast<float>(i), 0, 0);
    End();
    Begin(kTriangles);
    GLCALL(glTexCoord2f, Gl2f)(1, 2);
    for (int i = 3; i < 6; ++i) Vertex3(static_cast<float>(i), 0, 0);
    End();
    ASSERT_EQ(backend.draws.size(), 1u);  // the first pair
    EXPECT_EQ(backend.draws[0].desc.supplied, kFmtPosition);
    Flush();
    ASSERT_EQ(backend.draws.size(), 2u);
    EXPECT_EQ(backend.draws[1].Attribute(2, kAttrTexture0), (std::vector<float>{1, 2}));
    EXPECT_EQ(backend.draws[1].Attribute(0, kAttrPosition)[0], 3.0f);
}

TEST_F(AttribTest, OutsideValuesAndBadInput) {
    // Outside glBegin/glEnd a colour in use is deferred to the next glBegin.
    Begin(kTriangles);  // what the pipeline reads is worked out here
    End();
    Color3(0.5f, 0.25f, 1.0f);
    EXPECT_EQ(t.ctx->imm.deferred & 0x8, 0x8);
    Begin(kTriangles);
    EXPECT_FLOAT_EQ(t.ctx->state.current_color[1], 0.25f);
    // glMultiTexCoord of unit 8 of eight: GL_INVALID_ENUM, nothing changes.
    GLCALL(glMultiTexCoord2f, void(GLAPIENTRY*)(GLenum, GLfloat, GLfloat))(0x84C0 + 8, 3, 4);
    End();
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    // Generic attribute 16 would pass the 32 current values.
    GLCALL(glVertexAttrib4f, void(GLAPIENTRY*)(GLuint, GLfloat, GLfloat, GLfloat, GLfloat))(16, 1, 2, 3, 4);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    // glVertexAttrib2f(0, ...) inside glBegin/glEnd is a vertex at (x, y, 0, 1).
    Begin(kTriangles);
    for (int i = 0; i < 3; ++i) GLCALL(glVertexAttrib2f, void(GLAPIENTRY*)(GLuint, GLfloat, GLfloat))(0, 7.0f, 8.0f);
    End();
    Flush();
    ASSERT_EQ(backend.draws.size(), 1u);
    EXPECT_EQ(backend.draws[0].Attribute(2, kAttrPosition), (std::vector<float>{7, 8, 0, 1}));
    // A vertex outside glBegin/glEnd does nothing.
    Vertex3(1, 2, 3);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(t.ctx->imm.vertex_count, 0u);
    // A variant id of another class is not a variant.
    static const GLfloat v[4] = {1, 2, 3, 4};
    GLCALL(glVariantfvEXT, void(GLAPIENTRY*)(GLuint, const GLfloat*))((2u << 29) | 1, v);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
}

TEST_F(AttribTest, ColoursFarOutsideTheRangePackClamped) {
    Color3(2.0f, -1.0f, 0.5f);  // current from the next glBegin on
    Begin(kTriangles);
    Vertex3(0, 0, 0);
    // Packed bytes first given at vertex 1: vertex 0 gets the current colour packed.
    for (int i = 1; i < 3; ++i) {
        GLCALL(glColor4ub, void(GLAPIENTRY*)(GLubyte, GLubyte, GLubyte, GLubyte))(1, 2, 3, 4);
        Vertex3(static_cast<float>(i), 0, 0);
    }
    End();
    Flush();
    ASSERT_EQ(backend.draws.size(), 1u);
    EXPECT_EQ(backend.draws[0].Attribute(0, kAttrColor), (std::vector<float>{255, 0, 128, 255}));
    EXPECT_EQ(backend.draws[0].Attribute(1, kAttrColor), (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(AttribTest, EdgeFlagsAreCapturedWhenThePipelineReadsThem) {
    ReadAlso(kFmtPosition | kFmtColor | kFmtEdge);
    Begin(kTriangles);
    GLCALL(glEdgeFlag, void(GLAPIENTRY*)(GLboolean))(0);
    Vertex3(0, 0, 0);
    Vertex3(1, 0, 0);  // keeps the previous flag
    GLCALL(glEdgeFlag, void(GLAPIENTRY*)(GLboolean))(1);
    Vertex3(2, 0, 0);
    End();
    Flush();
    ASSERT_EQ(backend.draws.size(), 1u);
    EXPECT_EQ(backend.draws[0].edges, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(t.ctx->vtx->current_edge, 1);
}

TEST_F(AttribTest, AnUnchangedTextureCoordinateKeepsThePendingBatch) {
    GLCALL(glTexCoord2f, Gl2f)(0.5f, 0.5f);
    Begin(kTriangles);
    for (int i = 0; i < 3; ++i) Vertex3(static_cast<float>(i), 0, 0);
    End();
    GLCALL(glTexCoord2f, Gl2f)(0.5f, 0.5f);  // the batch has no texture column: equal, nothing to do
    EXPECT_EQ(t.ctx->imm.begin_mode, 3u);
    EXPECT_TRUE(backend.draws.empty());
    GLCALL(glTexCoord2f, Gl2f)(0.25f, 0.5f);  // a new value: the batch is drawn with the old one first
    ASSERT_EQ(backend.draws.size(), 1u);
    EXPECT_EQ(t.ctx->vtx->current[kAttrTexture0][0], 0.25f);
}

TEST_F(AttribTest, WindowAndRasterPositions) {
    t.ctx->config.height = 100;
    GLCALL(glWindowPos2f, Gl2f)(10, 20);
    const GlRasterPos& r = t.ctx->vtx->raster;
    EXPECT_EQ(r.window[0], 10.0f);
    EXPECT_EQ(r.window[1], 80.0f);
    EXPECT_EQ(r.window[2], 0.0f);
    GLCALL(glWindowPos3f, Gl3f)(1, 2, 2.0f);
    EXPECT_EQ(r.window[2], 1.0f);
    GLCALL(glRasterPos2i, void(GLAPIENTRY*)(GLint, GLint))(3, 4);
    ASSERT_EQ(backend.raster_positions.size(), 1u);
    EXPECT_EQ(backend.raster_positions[0].raster[0], 3.0f);
    EXPECT_EQ(backend.raster_positions[0].raster[3], 1.0f);
    EXPECT_EQ(backend.CallsOf(kRecRasterBegin).size(), 1u);
    Begin(kTriangles);
    GLCALL(glWindowPos2f, Gl2f)(0, 0);
    End();
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
}

TEST_F(AttribTest, AFailedCopyOfTheVerticesIsOutOfMemory) {
    Begin(kTriangles);
    Vertex3(0, 0, 0);
    GlRecordingBackEnd::FailAllocation(1);
    GLCALL(glTexCoord2f, Gl2f)(1, 2);  // first given in the middle of the primitive
    Vertex3(1, 0, 0);
    Vertex3(2, 0, 0);
    Vertex3(3, 0, 0);
    End();
    EXPECT_EQ(Error(), GL_OUT_OF_MEMORY);
    Flush();
    Begin(kTriangles);
    for (int i = 0; i < 3; ++i) Vertex3(static_cast<float>(i), 0, 0);
    End();
    Flush();
    ASSERT_FALSE(backend.draws.empty());
    EXPECT_EQ(backend.draws.back().desc.vertex_count, 3u);
}

}  // namespace
}  // namespace nivra_test
