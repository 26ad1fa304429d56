// Where immediate mode meets the state groups, through the entry stubs:
// the attributes a batch keeps follow the enables, lighting, fog and
// polygon state; a colour that becomes current while colour material is
// on reaches the materials; a colour given outside glBegin/glEnd waits in
// the deferred value until glBegin, a draw or a colour-material change.
#include <gtest/gtest.h>

#include <functional>

#include "OpenGLCore/core/gl_state_enums.h"
#include "tests/OpenGLCore/vertex/gl_call.h"

namespace nivra_test {
namespace {

constexpr GLenum kTriangles = 4;
using Gl2e = void(GLAPIENTRY*)(GLenum, GLenum);
using GlEi = void(GLAPIENTRY*)(GLenum, GLint);
using GlGetMat = void(GLAPIENTRY*)(GLenum, GLenum, GLfloat*);

class StateSeamTest : public ::testing::Test {
public:
    void SetUp() override { __glSetCurrentContext(t.ctx); }
    static void Enable(GLenum cap) { GLCALL(glEnable, GlE)(cap); }
    // One triangle that gives every fixed-function attribute at each vertex.
    static void EveryAttributeTriangle() {
        Begin(kTriangles);
        for (int i = 0; i < 3; ++i) {
            GLCALL(glNormal3f, Gl3f)(0, 0, 1);
            Color3(0.5f, 0.5f, 0.5f);
            GLCALL(glSecondaryColor3f, Gl3f)(0.25f, 0.25f, 0.25f);
            GLCALL(glFogCoordf, void(GLAPIENTRY*)(GLfloat))(2.0f);
            GLCALL(glTexCoord2f, Gl2f)(1, 2);
            GLCALL(glEdgeFlag, void(GLAPIENTRY*)(GLboolean))(1);
            Vertex3(static_cast<float>(i), 0, 0);
        }
        End();
        Flush();
    }
    static std::vector<float> Material(GLenum face, GLenum pname) {
        std::vector<float> v(4);
        GLCALL(glGetMaterialfv, GlGetMat)(face, pname, v.data());
        return v;
    }
    GlRecordingBackEnd backend;
    GlTestContext t;
};

TEST(StateSeamTables, TheCapturedAttributesFollowTheStateGroups) {
    using F = StateSeamTest;
    const uint32_t tex0 = 1u << kAttrTexture0;
    struct Case {
        const char* what;
        std::function<void()> set;
        uint32_t supplied;
    };
    const Case cases[] = {
        {"unlit", [] {}, kFmtPosition | kFmtColor},
        {"lit", [] { F::Enable(GL_LIGHTING); }, kFmtPosition | kFmtNormal},
        {"lit with colour material", [] { F::Enable(GL_LIGHTING), F::Enable(GL_COLOR_MATERIAL); },
         kFmtPosition | kFmtNormal | kFmtColor},
        {"colour sum", [] { F::Enable(GL_COLOR_SUM); }, kFmtPosition | kFmtColor | kFmtSecondary},
        {"fog from the depth", [] { F::Enable(GL_FOG); }, kFmtPosition | kFmtColor},
        {"fog from the fog coordinate",
         [] { F::Enable(GL_FOG), GLCALL(glFogi, GlEi)(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE); },
         kFmtPosition | kFmtColor | kFmtFog},
        {"texture unit 0", [] { F::Enable(GL_TEXTURE_2D); }, kFmtPosition | kFmtColor | tex0},
        {"polygons as lines", [] { GLCALL(glPolygonMode, Gl2e)(GL_FRONT_AND_BACK, GL_LINE); },
         kFmtPosition | kFmtColor | kFmtEdge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlRecordingBackEnd fresh_backend;
        GlTestContext fresh;
        __glSetCurrentContext(fresh.ctx);
        c.set();
        F::EveryAttributeTriangle();
        ASSERT_EQ(fresh_backend.draws.size(), 1u);
        EXPECT_EQ(fresh_backend.draws[0].desc.supplied, c.supplied);
        __glSetCurrentContext(nullptr);
    }
}

TEST_F(StateSeamTest, AnEnableAfterTheFirstBatchChangesWhatTheNextKeeps) {
    EveryAttributeTriangle();
    Enable(GL_LIGHTING);
    EveryAttributeTriangle();
    GLCALL(glDisable, GlE)(GL_LIGHTING);
    EveryAttributeTriangle();
    ASSERT_EQ(backend.draws.size(), 3u);
    EXPECT_EQ(backend.draws[0].desc.supplied, kFmtPosition | kFmtColor);
    EXPECT_EQ(backend.draws[1].desc.supplied, kFmtPosition | kFmtNormal);
    EXPECT_EQ(backend.draws[2].desc.supplied, kFmtPosition | kFmtColor);
}

TEST_F(StateSeamTest, AColourMadeCurrentReachesTheMaterialsUnderColourMaterial) {
    Enable(GL_COLOR_MATERIAL);  // ambient and diffuse of both faces
    // The last captured colour becomes current when the batch is drawn.
    Begin(kTriangles);
    Color3(0.1f, 0.2f, 0.3f);
    Vertex3(0, 0, 0);
    Vertex3(1, 0, 0);
    Color3(0.4f, 0.5f, 0.6f);
    Vertex3(2, 0, 0);
    End();
    Flush();
    EXPECT_EQ(Material(GL_BACK, GL_DIFFUSE), (std::vector<float>{0.4f, 0.5f, 0.6f, 1.0f}));
    // A colour given outside glBegin/glEnd while in use waits, and reaches
    // the materials when the next glBegin makes it current.
    Color3(0.7f, 0.8f, 0.9f);
    EXPECT_EQ(Material(GL_FRONT, GL_AMBIENT)[0], 0.4f);
    Begin(kTriangles);
    End();
    EXPECT_EQ(Material(GL_FRONT, GL_AMBIENT), (std::vector<float>{0.7f, 0.8f, 0.9f, 1.0f}));
    // Without colour material the materials keep their values.
    GLCALL(glDisable, GlE)(GL_COLOR_MATERIAL);
    Color3(0.0f, 0.0f, 0.0f);
    Begin(kTriangles);
    End();
    EXPECT_EQ(Material(GL_FRONT, GL_AMBIENT)[0], 0.7f);
}

TEST_F(StateSeamTest, ADeferredColourWaitsInTheDeferredValue) {
    Enable(GL_LIGHTING);
    Enable(GL_COLOR_MATERIAL);
    Begin(kTriangles);  // what the pipeline reads is worked out here
    End();
    GLCALL(glColor4f, Gl4f)(0.9f, 0.8f, 0.7f, 0.6f);
    ASSERT_EQ(t.ctx->imm.deferred & 0x8, 0x8);
    // The current colour still holds the value before the call.
    EXPECT_EQ(t.ctx->state.current_color[0], 1.0f);
    // glColorMaterial makes the deferred colour current, applies it with the
    // old face and mode (both faces' ambient and diffuse), then with the new.
    GLCALL(glColorMaterial, Gl2e)(GL_FRONT, GL_EMISSION);
    EXPECT_EQ(t.ctx->imm.deferred & 0x8, 0);
    EXPECT_EQ(t.ctx->state.current_color[1], 0.8f);
    EXPECT_EQ(Material(GL_BACK, GL_DIFFUSE), (std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f}));
    EXPECT_EQ(Material(GL_FRONT, GL_EMISSION), (std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f}));
    // Switching colour material off with a colour deferred applies it first.
    GLCALL(glColor4f, Gl4f)(0.1f, 0.2f, 0.3f, 0.4f);
    ASSERT_EQ(t.ctx->imm.deferred & 0x8, 0x8);
    GLCALL(glDisable, GlE)(GL_COLOR_MATERIAL);
    EXPECT_EQ(Material(GL_FRONT, GL_EMISSION), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(t.ctx->state.current_color[3], 0.4f);
}

}  // namespace
}  // namespace nivra_test
