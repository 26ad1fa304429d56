// Texture objects and units through the entry stubs: binding and names,
// parameters reaching every unit that has the texture, environment and
// coordinate generation, queries, completeness, deletion while bound here
// or in another context, and bad input.
#include <gtest/gtest.h>

#include <cstdint>

#include "OpenGLCore/objects/gl_namespace.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "tests/OpenGLCore/objects/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// Drives the texture entry points by slot through GlCall, then checks the outcome twice over: by
// the API's own queries, and by reading the context's units, marks and flags and the back end's
// call log directly. Calls act on the current context and its active unit, so the order of Active
// and BindTex decides which object a later parameter call or query reaches. Completeness tests
// write level records by hand instead of uploading images. The sharing test adds a second context
// over the same names and switches between the two explicitly.
constexpr GLenum k1D = 0x0DE0, k2D = 0x0DE1, k3D = 0x806F, kCube = 0x8513, kRect = 0x84F5, kTexture0 = 0x84C0;
constexpr GLenum kWrapS = 0x2802, kRepeat = 0x2901, kClampToEdge = 0x812F, kMinFilter = 0x2801;
constexpr GLenum kNearest = 0x2600, kLinear = 0x2601, kBorderColor = 0x1004, kPriority = 0x8066;
constexpr GLenum kBaseLevel = 0x813C, kMaxLevel = 0x813D, kMaxAnisotropy = 0x84FE;
constexpr GLenum kTextureEnv = 0x2300, kEnvMode = 0x2200, kEnvColor = 0x2201, kDecal = 0x2101;
constexpr GLenum kCombineRgb = 0x8571, kDot3Rgb = 0x86AE, kCombineAlpha = 0x8572;
constexpr GLenum kS = 0x2000, kR = 0x2002, kQ = 0x2003, kGenMode = 0x2500, kSphereMap = 0x2402;
constexpr GLenum kReflectionMap = 0x8512, kObjectPlane = 0x2501;
constexpr GLenum kProxy2D = 0x8064, kTexWidth = 0x1000, kCompressedSize = 0x86A0, kRgba = 0x1908, kRgb8 = 0x8051;

void BindTex(GLenum target, GLuint name) { GlCall(kSlot_glBindTexture, target, name); }
void ParamI(GLenum target, GLenum pname, GLint v) { GlCall(kSlot_glTexParameteri, target, pname, v); }
void ParamF(GLenum target, GLenum pname, GLfloat v) { GlCall(kSlot_glTexParameterf, target, pname, v); }
void Active(uint32_t unit) { GlCall(kSlot_glActiveTexture, GLenum{kTexture0 + unit}); }
// Has room for four values because a vector parameter such as the border colour writes four. The
// -7 survives when a query writes nothing, so a refused call cannot pass for a real 0.
GLint GetParamI(GLenum target, GLenum pname) {
    GLint v[4] = {-7, -7, -7, -7};
    GlCall(kSlot_glGetTexParameteriv, target, pname, v);
    return v[0];
}
GLboolean IsTex(GLuint name) { return GlCall<GLboolean>(kSlot_glIsTexture, name); }
void DeleteTex(GLuint name) { GlCall(kSlot_glDeleteTextures, GLsizei{1}, static_cast<const GLuint*>(&name)); }

class GlTextureTest : public ::testing::Test {
protected:
    // Reads c whichever context is current, as does Bound, so a test that makes another context
    // current must reach that one's units itself.
    GlTexUnit& Unit(uint32_t u) { return c.ctx->tex->unit[u]; }
    GlTextureObject* Bound(uint32_t u, uint32_t t) { return Unit(u).bound[t].object; }
    // A level as an upload would leave it (no image memory).
    static void SetLevel(GlTextureObject* tex, uint32_t face, uint32_t level, uint32_t w, uint32_t h) {
        GlTextureLevel& l = tex->faces[face][level];
        l.width = l.inner[0] = w;
        l.height = l.inner[1] = h;
        l.depth = l.inner[2] = 1;
        l.internal_format = kRgba;
        l.base_format = kRgba;
        // Rounded-down log2: 8 goes 4, 2, 1 and gives 3; both 0 and 1 give 0.
        auto lg = [](uint32_t v) {
            int32_t r = 0;
            while (v > 1) v >>= 1, ++r;
            return r;
        };
        l.log2[0] = lg(w);
        l.log2[1] = lg(h);
        l.log2[2] = 0;
        // The level is written behind the entry points' back, so the remembered completeness
        // answer is dropped here; otherwise the next check could repeat the one from before the
        // change. The mip range is then worked out again from the new sizes.
        tex->flags &= ~(kGlTexCompleteKnown | kGlTexComplete);
        __glComputeMipRange(tex);
    }
    // Declared before c, so the back end is constructed first and destroyed after the context.
    GlRecordingBackEnd backend;
    GlTestContext c;
};

TEST_F(GlTextureTest, BindCreatesTheObjectAndKeepsItsTarget) {
    BindTex(k2D, 5);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_TRUE(IsTex(5));
    GlTextureObject* five = Bound(0, kGlTexTarget2D);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->name, 5u);
    EXPECT_EQ(GetParamI(k2D, kMinFilter), 0x2702);  // GL_NEAREST_MIPMAP_LINEAR
    // The first bind fixes an object's target, so name 5 is refused as a 3D texture and the unit's
    // 3D binding stays at 0.
    BindTex(k3D, 5);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    EXPECT_EQ(Unit(0).bound[kGlTexTarget3D].name, 0u);
    auto binds = backend.CallsOf(kHookTextureBind);
    // One call, not two: the refused 3D bind must not reach the back end.
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0].a, reinterpret_cast<uintptr_t>(five));
    EXPECT_EQ(c.ctx->marks.unit[0][0] & 6u, 6u);
    // The low 18 bits. Another object may differ in any parameter, so a bind marks the whole word,
    // where a single wrap change marks just one bit.
    EXPECT_EQ(c.ctx->marks.unit[0][1], 0x3FFFFu);
    EXPECT_TRUE(c.ctx->state.summary & 0x80);
    // The rectangle default filter.
    BindTex(kRect, 6);
    EXPECT_EQ(GetParamI(kRect, kMinFilter), static_cast<GLint>(kLinear));
}

TEST_F(GlTextureTest, GeneratedNamesAndTheirExtremes) {
    GLuint names[3] = {};
    GlCall(kSlot_glGenTextures, GLsizei{3}, names);
    EXPECT_EQ(names[0], 1u);
    EXPECT_EQ(names[2], 3u);
    // Name 3 was generated but not bound, and already counts as a texture here.
    EXPECT_TRUE(IsTex(3));
    GLuint untouched[1] = {99};
    GlCall(kSlot_glGenTextures, GLsizei{-2}, untouched);  // nothing and no error
    EXPECT_EQ(untouched[0], 99u);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_FALSE(IsTex(0));
    BindTex(k1D, 0xFFFFFFFFu);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_TRUE(IsTex(0xFFFFFFFFu));
    // The largest possible name cannot be reached by direct indexing, so binding it has made the
    // namespace give up its direct table.
    EXPECT_EQ(static_cast<GlNamespace*>(c.ctx->ns.textures)->direct, nullptr);
    // The earlier names are still found after the move to the chains.
    BindTex(k2D, 3);
    EXPECT_EQ(Bound(0, kGlTexTarget2D)->name, 3u);
    // Name 0 selects the context's own default object for the target. It also takes the large name
    // off the unit before the delete below.
    BindTex(k1D, 0);
    EXPECT_EQ(Bound(0, kGlTexTarget1D), c.ctx->tex->defaults[kGlTexTarget1D]);
    DeleteTex(0xFFFFFFFFu);
    EXPECT_FALSE(IsTex(0xFFFFFFFFu));
}

TEST_F(GlTextureTest, AParameterChangeReachesEveryUnitThatHasTheTexture) {
    BindTex(k2D, 7);
    Active(3);
    BindTex(k2D, 7);
    Active(0);
    // The binds above marked every parameter bit. Clearing them lets the exact values checked
    // below show what the one parameter change marks.
    for (uint32_t u : {0u, 3u}) c.ctx->marks.unit[u][1] = 0;
    c.ctx->tex->dirty_units = 0;
    ParamI(k2D, kWrapS, static_cast<GLint>(kClampToEdge));
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    for (uint32_t u : {0u, 3u}) {
        EXPECT_EQ(Unit(u).bound[kGlTexTarget2D].params.wrap[0], kClampToEdge) << u;
        EXPECT_EQ(c.ctx->marks.unit[u][1], 1u) << u;
    }
    // Units 0 and 3 give 1 + 8 = 9; a unit without the texture must not appear.
    EXPECT_EQ(c.ctx->tex->dirty_units, (1u << 0) | (1u << 3));
    EXPECT_EQ(c.ctx->marks.unit[1][1] & 1u, 0u);
    // The loop above read the copies held in the units; this reads the object itself, which must
    // have the new value too.
    EXPECT_EQ(Bound(3, kGlTexTarget2D)->params.wrap[0], kClampToEdge);
    // Unbinding on unit 0 keeps the object's value (the cache is written back).
    BindTex(k2D, 0);
    Active(3);
    EXPECT_EQ(GetParamI(k2D, kWrapS), static_cast<GLint>(kClampToEdge));
}

TEST_F(GlTextureTest, ParameterValuesByTable) {
    BindTex(k2D, 1);
    BindTex(kRect, 2);
    struct Case {
        const char* what;
        GLenum target, pname;
        GLint value;
        GLenum error;
    };
    // The rows run in order on the same two objects, and accepted values stay in force for later
    // rows. Rectangles take neither repeat wrapping nor mipmap filters, which is why the same
    // pname passes on one target and fails on the other.
    const Case cases[] = {
        {"repeat on a rectangle", kRect, kWrapS, static_cast<GLint>(kRepeat), GL_INVALID_ENUM},
        {"clamp to edge on a rectangle", kRect, kWrapS, static_cast<GLint>(kClampToEdge), GL_NO_ERROR},
        {"a mipmap filter on a rectangle", kRect, kMinFilter, 0x2700, GL_INVALID_ENUM},
        {"a mipmap filter on 2D", k2D, kMinFilter, 0x2703, GL_NO_ERROR},
        {"a bad filter", k2D, kMinFilter, 0x2704, GL_INVALID_ENUM},
        {"border colour by a scalar", k2D, kBorderColor, 0, GL_INVALID_ENUM},
        {"negative base level", k2D, kBaseLevel, -1, GL_INVALID_VALUE},
        {"base level 1000", k2D, kBaseLevel, 1000, GL_NO_ERROR},
        {"anisotropy above the limit", k2D, kMaxAnisotropy, 17, GL_INVALID_ENUM},
        {"an unknown pname", k2D, 0x1234, 0, GL_INVALID_ENUM},
        {"an unknown target", kProxy2D, kWrapS, static_cast<GLint>(kRepeat), GL_INVALID_ENUM},
    };
    for (const Case& k : cases) {
        ParamI(k.target, k.pname, k.value);
        EXPECT_EQ(GlError(), k.error) << k.what;
    }
    // Priorities are clamped to 0..1, so 2.0 reads back as 1.0 and raises no error.
    ParamF(k2D, kPriority, 2.0f);
    GLfloat prio = 0;
    GlCall(kSlot_glGetTexParameterfv, k2D, kPriority, &prio);
    EXPECT_EQ(prio, 1.0f);
    // Covers both ends of the integer conversion: -1.0 must come back as 0, and 2.0 as the largest
    // GLint instead of overflowing.
    const GLfloat border[4] = {0.5f, -1.0f, 2.0f, 1.0f};
    GlCall(kSlot_glTexParameterfv, k2D, kBorderColor, border);
    GLint ib[4] = {};
    GlCall(kSlot_glGetTexParameteriv, k2D, kBorderColor, ib);
    EXPECT_EQ(ib[0], 1073741824);  // 0.5 x (2^31 - 1) + 0.5, truncated
    EXPECT_EQ(ib[1], 0);
    EXPECT_EQ(ib[2], 2147483647);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
}

TEST_F(GlTextureTest, EnvironmentAndGeneration) {
    const GLint color[4] = {0, 0, 0, 0};
    // A colour has four components, so the scalar form is refused even with a harmless value.
    GlCall(kSlot_glTexEnvi, kTextureEnv, kEnvColor, GLint{0});
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    GlCall(kSlot_glTexEnviv, kTextureEnv, kEnvColor, color);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    // Integer 0 does not map to 0.0 but to about 2.3e-10. The tolerance of 1e-12 is small enough
    // to tell the two apart.
    EXPECT_NEAR(Unit(0).env.color[0], 1.0 / 4294967295.0, 1e-12);  // (2c + 1) / (2^32 - 1)
    // The dot product mode belongs to the RGB combiner alone; the same value is accepted two calls
    // further down.
    GlCall(kSlot_glTexEnvi, kTextureEnv, kCombineAlpha, static_cast<GLint>(kDot3Rgb));
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    GlCall(kSlot_glTexEnvi, kTextureEnv, kCombineRgb, static_cast<GLint>(kDot3Rgb));
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_TRUE(c.ctx->marks.unit[0][0] & 0x10000u);
    GLint mode = 0;
    GlCall(kSlot_glGetTexEnviv, kTextureEnv, kEnvMode, &mode);
    EXPECT_EQ(mode, 0x2100);  // GL_MODULATE

    struct Gen {
        GLenum coord, mode, error;
    };
    // Sphere mapping produces only S and T, so R and Q refuse it; reflection mapping also produces
    // R.
    for (Gen g : {Gen{kQ, kSphereMap, GL_INVALID_ENUM}, Gen{kR, kSphereMap, GL_INVALID_ENUM},
                  Gen{kR, kReflectionMap, GL_NO_ERROR}, Gen{kS, kSphereMap, GL_NO_ERROR}}) {
        GlCall(kSlot_glTexGeni, g.coord, kGenMode, static_cast<GLint>(g.mode));
        EXPECT_EQ(GlError(), g.error) << std::hex << g.coord << " " << g.mode;
    }
    GlCall(kSlot_glTexGeni, kS, kObjectPlane, GLint{1});  // planes by the vector forms only
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    const GLfloat plane[4] = {1, 2, 3, 4};
    GlCall(kSlot_glTexGenfv, kQ, kObjectPlane, plane);
    // Set as floats and read as doubles, so the query has to convert; the fourth component shows
    // that the whole plane was carried over.
    GLdouble back[4] = {};
    GlCall(kSlot_glGetTexGendv, kQ, kObjectPlane, back);
    EXPECT_EQ(back[3], 4.0);
    EXPECT_TRUE(c.ctx->marks.unit[0][0] & 4096u);
}

TEST_F(GlTextureTest, CompletenessOverLevels) {
    BindTex(k2D, 1);
    GlTextureObject* tex = Bound(0, kGlTexTarget2D);
    // The full chain from 8 x 4 is 8 x 4, 4 x 2, 2 x 1, 1 x 1, levels 0 to 3. The default
    // minifying filter needs all of them.
    SetLevel(tex, 0, 0, 8, 4);
    EXPECT_FALSE(__glCheckTextureCompleteness(c.ctx, tex));  // mipmapping, one level
    // Limits the chain to the base level. No level is touched in between, so the parameter call
    // itself has to discard the remembered "incomplete".
    ParamI(k2D, kMaxLevel, 0);
    EXPECT_TRUE(__glCheckTextureCompleteness(c.ctx, tex));
    ParamI(k2D, kMaxLevel, 1000);
    SetLevel(tex, 0, 1, 4, 2);
    SetLevel(tex, 0, 2, 2, 1);
    EXPECT_FALSE(__glCheckTextureCompleteness(c.ctx, tex));
    SetLevel(tex, 0, 3, 1, 1);
    EXPECT_TRUE(__glCheckTextureCompleteness(c.ctx, tex));
    EXPECT_EQ(tex->last_level, 3);
    // Level 2 must be 2 x 1, as 4 x 2 halves to that; 2 x 2 breaks the chain although every level
    // is present.
    SetLevel(tex, 0, 2, 2, 2);  // wrong size in the chain
    EXPECT_FALSE(__glCheckTextureCompleteness(c.ctx, tex));
    SetLevel(tex, 0, 2, 2, 1);
    // Decal needs an RGB or RGBA base.
    tex->faces[0][0].base_format = 0x1906;
    // The format was written by hand, so the remembered answer has to be dropped by hand as well.
    tex->flags &= ~(kGlTexCompleteKnown | kGlTexComplete);
    GlCall(kSlot_glTexEnvi, kTextureEnv, kEnvMode, static_cast<GLint>(kDecal));
    EXPECT_FALSE(__glCheckTextureCompleteness(c.ctx, tex));
    // A base level past the level array: incomplete, and nothing past it is read.
    ParamI(k2D, kBaseLevel, 1000);
    EXPECT_FALSE(__glCheckTextureCompleteness(c.ctx, tex));
    EXPECT_LT(tex->last_level, static_cast<int32_t>(kGlTextureLevels));
    // Without mipmapping only the base level counts, but that level itself lies outside the array.
    ParamI(k2D, kMinFilter, static_cast<GLint>(kNearest));
    EXPECT_FALSE(__glCheckTextureCompleteness(c.ctx, tex));
}

TEST_F(GlTextureTest, CubeMapsNeedSquareMatchingFaces) {
    BindTex(kCube, 2);
    GlTextureObject* tex = Bound(0, kGlTexTargetCube);
    // A filter without mipmaps leaves one level per face to satisfy.
    ParamI(kCube, kMinFilter, static_cast<GLint>(kLinear));
    for (uint32_t f = 0; f < 6; ++f) SetLevel(tex, f, 0, 4, 4);
    EXPECT_TRUE(__glCheckTextureCompleteness(c.ctx, tex));
    // Face 5 is still square; it fails because its size differs from the other faces.
    SetLevel(tex, 5, 0, 2, 2);
    EXPECT_FALSE(__glCheckTextureCompleteness(c.ctx, tex));
}

TEST_F(GlTextureTest, ResidencyPrioritiesAndLevelQueries) {
    BindTex(k2D, 4);
    // Name 0 is no texture object for this query, so the first call fails as a whole. The later
    // calls pass a count of 1 and use name 4 alone.
    const GLuint names[2] = {4, 0};
    GLboolean res[2] = {9, 9};
    EXPECT_FALSE(GlCall<GLboolean>(kSlot_glAreTexturesResident, GLsizei{2}, names, res));
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    backend.SetAnswer(kHookTextureResident, 1);
    EXPECT_TRUE(GlCall<GLboolean>(kSlot_glAreTexturesResident, GLsizei{1}, names, res));
    // The 9 is replaced, so the array is filled in even when the overall answer is true.
    EXPECT_EQ(res[0], 1);
    const GLclampf prio[1] = {-3.0f};
    GlCall(kSlot_glPrioritizeTextures, GLsizei{1}, names, prio);
    EXPECT_EQ(Bound(0, kGlTexTarget2D)->params.priority, 0.0f);
    EXPECT_TRUE(c.ctx->marks.unit[0][1] & 0x40u);
    GLint w = -1;
    // A proxy that holds no image answers 0 without an error.
    GlCall(kSlot_glGetTexLevelParameteriv, kProxy2D, GLint{0}, kTexWidth, &w);
    EXPECT_EQ(w, 0);
    GlCall(kSlot_glGetTexLevelParameteriv, k2D, GLint{0}, kCompressedSize, &w);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);  // not a compressed level
    GlCall(kSlot_glGetTexLevelParameteriv, k2D, GLint{12}, kTexWidth, &w);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    GlCall(kSlot_glGetTexLevelParameteriv, GLenum{0x1234}, GLint{0}, kTexWidth, &w);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    // The refused unit must leave the active unit alone and stay out of the back end's log, which
    // is why only the switch to unit 2 is found there.
    Active(8);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    EXPECT_EQ(c.ctx->state.enables.active_unit, 0u);
    Active(2);
    auto units = backend.CallsOf(kHookActiveTexture);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].a, 2u);
}

TEST_F(GlTextureTest, DeletingATextureBoundOnAUnitBindsTheDefaultThere) {
    Active(2);
    BindTex(k2D, 9);
    // Unit 0 is active at the delete, so the deletion has to search the other units for the
    // texture. With that binding gone nothing holds the object, and the name disappears at once.
    Active(0);
    DeleteTex(9);
    EXPECT_EQ(Bound(2, kGlTexTarget2D), c.ctx->tex->defaults[kGlTexTarget2D]);
    EXPECT_EQ(Unit(2).bound[kGlTexTarget2D].name, 0u);
    EXPECT_FALSE(IsTex(9));
}

// The unit's target in force by rank: cube map over 3D over rectangle over
// 2D over 1D.
TEST_F(GlTextureTest, TargetPriority) {
    auto enable = [](GLenum cap, bool on) { GlCall(on ? kSlot_glEnable : kSlot_glDisable, cap); };
    enable(k2D, true);
    EXPECT_EQ(c.ctx->state.enables.unit[0].target_in_force, kGlTexTarget2D + 1);
    enable(kCube, true);
    EXPECT_EQ(c.ctx->state.enables.unit[0].target_in_force, kGlTexTargetCube + 1);
    // Lower-ranked targets enabled under the cube map change nothing yet, but must be remembered:
    // once the cube map goes, the rectangle takes over, and after it 2D.
    enable(k1D, true);
    enable(kRect, true);
    EXPECT_EQ(c.ctx->state.enables.unit[0].target_in_force, kGlTexTargetCube + 1);
    // Cleared so that the mark checked below can come only from the disable.
    c.ctx->marks.unit[0][0] = 0;
    enable(kCube, false);
    EXPECT_EQ(c.ctx->state.enables.unit[0].target_in_force, kGlTexTargetRect + 1);
    EXPECT_TRUE(c.ctx->marks.unit[0][0] & 1u);
    enable(kRect, false);
    EXPECT_EQ(c.ctx->state.enables.unit[0].target_in_force, kGlTexTarget2D + 1);
    // Draw-time validation takes the bound object only when it is complete.
    BindTex(k2D, 3);
    // The new object has no levels, so there is nothing complete to return.
    EXPECT_EQ(__glCompleteTexture(c.ctx, 0, kGlTexTarget2D + 1), nullptr);
    // Makes the single 4 x 4 level enough; the default filter would also need 2 x 2 and 1 x 1.
    ParamI(k2D, kMinFilter, static_cast<GLint>(kNearest));
    GlTextureObject* tex = Bound(0, kGlTexTarget2D);
    SetLevel(tex, 0, 0, 4, 4);
    EXPECT_EQ(__glCompleteTexture(c.ctx, 0, kGlTexTarget2D + 1), tex);
}

class GlTextureSharingTest : public GlTextureTest {
protected:
    // Sharing is set up before either context makes a texture. The current context is then set
    // explicitly, so the test body starts in c and not in b.
    void SetUp() override {
        ASSERT_EQ(b.ctx->methods.share_lists(b.ctx, c.ctx), 1);
        ASSERT_EQ(b.ctx->ns.textures, c.ctx->ns.textures);
        __glSetCurrentContext(c.ctx);
    }
    GlTestContext b;
};

TEST_F(GlTextureSharingTest, DeletePendingUntilTheOtherContextUnbinds) {
    BindTex(k2D, 3);
    __glSetCurrentContext(b.ctx);
    BindTex(k2D, 3);
    // Taken while b has the texture bound; the flag check after the delete relies on that binding
    // keeping the object alive.
    GlTextureObject* three = b.ctx->tex->unit[0].bound[kGlTexTarget2D].object;
    __glSetCurrentContext(c.ctx);
    DeleteTex(3);
    // The delete rebinds the default only in the context that issued it. The unit in b still holds
    // the object, so the name remains a texture, marked as pending.
    EXPECT_EQ(Bound(0, kGlTexTarget2D), c.ctx->tex->defaults[kGlTexTarget2D]);
    EXPECT_TRUE(IsTex(3));
    EXPECT_TRUE(three->flags & kGlObjectDeletePending);
    __glSetCurrentContext(b.ctx);
    // Releases the last binding, which completes the delete; the pointer taken above must not be
    // used from here on.
    BindTex(k2D, 0);
    EXPECT_FALSE(IsTex(3));
    // Name 3 is free again.
    GLuint n = 0;
    // Names are handed out from the lowest free one. Were 3 still taken, the third call would give
    // 4.
    GlCall(kSlot_glGenTextures, GLsizei{1}, &n);
    EXPECT_EQ(n, 1u);
    GlCall(kSlot_glGenTextures, GLsizei{1}, &n);
    EXPECT_EQ(n, 2u);
    GlCall(kSlot_glGenTextures, GLsizei{1}, &n);
    EXPECT_EQ(n, 3u);
}

}  // namespace
}  // namespace nivra_test
