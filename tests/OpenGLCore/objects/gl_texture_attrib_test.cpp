// The texture units under the attribute stacks and the state queries,
// through the entry stubs: the binding queries per target and unit, and
// GL_TEXTURE_BIT saving and restoring bindings, parameters (into the
// objects themselves), the environment and coordinate generation; the
// context copy rebinds without writing parameters; out of memory at a push.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/OpenGLCore/objects/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

constexpr GLenum k1D = 0x0DE0, k2D = 0x0DE1, k3D = 0x806F, kCube = 0x8513, kRect = 0x84F5, kTexture0 = 0x84C0;
constexpr GLenum kWrapS = 0x2802, kClampToEdge = 0x812F, kRepeat = 0x2901, kMinFilter = 0x2801, kNearest = 0x2600;
constexpr GLenum kNearestMipmapLinear = 0x2702, kTextureEnv = 0x2300, kEnvMode = 0x2200, kModulate = 0x2100,
                 kDecal = 0x2101, kS = 0x2000, kGenMode = 0x2500, kEyeLinear = 0x2400, kSphereMap = 0x2402;
constexpr GLenum kTextureBit = 0x40000, kAttribStackDepth = 0x0BB0;

struct TargetRow {
    GLenum target, binding;
    GLuint name;
};
constexpr TargetRow kTargets[] = {
    {k1D, 0x8068, 11}, {k2D, 0x8069, 12}, {k3D, 0x806A, 13}, {kCube, 0x8514, 14}, {kRect, 0x84F6, 15},
};

void BindTex(GLenum target, GLuint name) { GlCall(kSlot_glBindTexture, target, name); }
void Active(uint32_t unit) { GlCall(kSlot_glActiveTexture, GLenum{kTexture0 + unit}); }
GLint GetInt(GLenum name) {
    GLint v = -7;
    GlCall(kSlot_glGetIntegerv, name, &v);
    return v;
}
GLint GetParam(GLenum target, GLenum pname) {
    GLint v[4] = {-7, -7, -7, -7};
    GlCall(kSlot_glGetTexParameteriv, target, pname, v);
    return v[0];
}
GLint GetEnv() {
    GLint v = -7;
    GlCall(kSlot_glGetTexEnviv, kTextureEnv, kEnvMode, &v);
    return v;
}
GLint GetGen() {
    GLint v = -7;
    GlCall(kSlot_glGetTexGeniv, kS, kGenMode, &v);
    return v;
}

class GlTextureAttribTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(c.ctx, nullptr); }
    GlRecordingBackEnd backend;
    GlTestContext c;
};

TEST_F(GlTextureAttribTest, BindingQueriesAnswerTheActiveUnitsNames) {
    for (const TargetRow& row : kTargets) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(GetInt(row.binding), 0);
        Active(1);
        BindTex(row.target, row.name);
        EXPECT_EQ(GetInt(row.binding), static_cast<GLint>(row.name));
        Active(0);
        EXPECT_EQ(GetInt(row.binding), 0);  // unit 0 keeps its default object
        GLfloat f = -1;
        Active(1);
        GlCall(kSlot_glGetFloatv, row.binding, &f);
        EXPECT_EQ(f, static_cast<GLfloat>(row.name));
        Active(0);
    }
    EXPECT_EQ(GlError(), GL_NO_ERROR);
}

TEST_F(GlTextureAttribTest, TextureBitRestoresBindingsParametersAndUnitState) {
    Active(2);
    BindTex(k2D, 5);
    GlCall(kSlot_glTexParameteri, k2D, kWrapS, GLint{kClampToEdge});
    GlCall(kSlot_glTexEnvi, kTextureEnv, kEnvMode, GLint{kDecal});
    GlCall(kSlot_glTexGeni, kS, kGenMode, GLint{kSphereMap});
    for (const TargetRow& row : kTargets)
        if (row.target != k2D) BindTex(row.target, 20 + row.name);
    GlCall(kSlot_glPushAttrib, GLbitfield{kTextureBit});
    ASSERT_EQ(GlError(), GL_NO_ERROR);

    // Parameters of the object bound at the push change, then others are bound.
    GlCall(kSlot_glTexParameteri, k2D, kWrapS, GLint{kRepeat});
    GlCall(kSlot_glTexParameteri, k2D, kMinFilter, GLint{kNearest});
    for (const TargetRow& row : kTargets) BindTex(row.target, 40 + row.name);
    GlCall(kSlot_glTexParameteri, k2D, kMinFilter, GLint{kNearest});
    GlCall(kSlot_glTexEnvi, kTextureEnv, kEnvMode, GLint{kModulate});
    GlCall(kSlot_glTexGeni, kS, kGenMode, GLint{kEyeLinear});
    Active(0);

    GlCall(kSlot_glPopAttrib);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(GetInt(kAttribStackDepth), 0);
    EXPECT_EQ(GetInt(0x84E0), static_cast<GLint>(kTexture0 + 2));  // the active unit comes back too
    EXPECT_EQ(GetInt(0x8069), 5);
    for (const TargetRow& row : kTargets) {
        if (row.target == k2D) continue;
        EXPECT_EQ(GetInt(row.binding), static_cast<GLint>(20 + row.name)) << row.target;
    }
    EXPECT_EQ(GetParam(k2D, kWrapS), static_cast<GLint>(kClampToEdge));
    EXPECT_EQ(GetParam(k2D, kMinFilter), static_cast<GLint>(kNearestMipmapLinear));
    EXPECT_EQ(GetEnv(), static_cast<GLint>(kDecal));
    EXPECT_EQ(GetGen(), static_cast<GLint>(kSphereMap));
    // The parameters went into the object itself: bound again elsewhere, it keeps them.
    Active(3);
    BindTex(k2D, 5);
    EXPECT_EQ(GetParam(k2D, kWrapS), static_cast<GLint>(kClampToEdge));
    // The object bound in between kept its own parameters.
    BindTex(k2D, 52);
    EXPECT_EQ(GetParam(k2D, kMinFilter), static_cast<GLint>(kNearest));
    EXPECT_EQ(GlError(), GL_NO_ERROR);
}

TEST_F(GlTextureAttribTest, OutOfMemoryForTheUnitsBlockPushesNothing) {
    GlRecordingBackEnd::FailAllocation(2);  // the record is had, the units' block is not
    GlCall(kSlot_glPushAttrib, GLbitfield{kTextureBit});
    EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(GetInt(kAttribStackDepth), 0);
    BindTex(k2D, 7);
    GlCall(kSlot_glPushAttrib, GLbitfield{kTextureBit});
    BindTex(k2D, 8);
    GlCall(kSlot_glPopAttrib);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(GetInt(0x8069), 7);
}

TEST(GlTextureCopyContextTest, CopyRebindsButLeavesTheSharedObjectsParameters) {
    GlRecordingBackEnd backend;
    GlTestContext source;
    ASSERT_NE(source.ctx, nullptr);
    BindTex(k2D, 9);
    GlCall(kSlot_glTexParameteri, k2D, kWrapS, GLint{kClampToEdge});
    source.ctx->methods.lose_current(source.ctx, &source.saved);
    GlTestContext dest;
    ASSERT_NE(dest.ctx, nullptr);
    ASSERT_EQ(dest.ctx->methods.share_lists(dest.ctx, source.ctx), 1);
    BindTex(k2D, 9);
    GlCall(kSlot_glTexParameteri, k2D, kWrapS, GLint{kRepeat});
    BindTex(k2D, 3);
    __glSetCurrentContext(source.ctx);
    EXPECT_EQ(dest.ctx->methods.copy_context(dest.ctx, source.ctx, kTextureBit), 1);
    __glSetCurrentContext(dest.ctx);
    EXPECT_EQ(GetInt(0x8069), 9);
    EXPECT_EQ(GetParam(k2D, kWrapS), static_cast<GLint>(kRepeat));  // the object's own, not the source's copy
    EXPECT_EQ(GlError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace nivra_test
