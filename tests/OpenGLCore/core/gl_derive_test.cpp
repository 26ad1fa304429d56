// Derived-state validation through the entry stubs: narrowing of reverted
// changes, the cached-draw shortcut, the effective stencil set, texture
// units against programs, and a context made current from scratch.
#include <functional>
#include <string>

#include "tests/OpenGLCore/core/gl_state_fixture.h"

namespace nivra_test {
namespace {

using DeriveTest = GlStateTest;
using V2d = void(GLAPIENTRY*)(GLdouble, GLdouble);

// Number of times the back end has been told of changed state since its calls were last cleared.
// Zero after a validation means that every mark was narrowed away.
size_t ValidateCalls(const GlRecordingBackEnd& b) { return b.CallsOf(kHookValidateState).size(); }

// A setter marks its group without asking whether the value ends up different. The comparison
// happens in validation, against the validated copy, so a change and its revert leave marks behind
// but nothing to hand over.
TEST_F(DeriveTest, AChangeRevertedBeforeTheDrawHandsNothingOver) {
    // White is the initial diffuse colour of light 0 in particular; the other lights start with
    // black, so this revert would not work for them.
    const float red[4] = {1, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f}, other[4] = {0.5f, 0.2f, 0.2f, 1.0f};
    // Each revert has to restore exactly what the validated copy holds, which here is the initial
    // state. For the viewport that is the 640 by 480 of the test drawable. A new row needs a
    // revert to the initial value as well.
    const struct {
        const char* name;
        std::function<void()> change, revert;
    } kCases[] = {
        {"blend func", [] { Gl<V2e>(kSlot_glBlendFunc)(GL_SRC_ALPHA, GL_ONE); },
         [] { Gl<V2e>(kSlot_glBlendFunc)(GL_ONE, GL_ZERO); }},
        {"viewport", [] { Gl<V4i>(kSlot_glViewport)(1, 1, 10, 10); }, [] { Gl<V4i>(kSlot_glViewport)(0, 0, 640, 480); }},
        {"depth range", [] { Gl<V2d>(kSlot_glDepthRange)(0.5, 1); }, [] { Gl<V2d>(kSlot_glDepthRange)(0, 1); }},
        {"stencil func", [] { Gl<V1e>(kSlot_glEnable)(GL_STENCIL_TEST); },
         [] { Gl<V1e>(kSlot_glDisable)(GL_STENCIL_TEST); }},
        {"fog colour", [&] { Gl<Vefv>(kSlot_glFogfv)(GL_FOG_COLOR, red); },
         [] { const float z[4] = {0, 0, 0, 0}; Gl<Vefv>(kSlot_glFogfv)(GL_FOG_COLOR, z); }},
        {"point size", [] { Gl<V1f>(kSlot_glPointSize)(4); }, [] { Gl<V1f>(kSlot_glPointSize)(1); }},
        {"multisample", [] { Gl<V1e>(kSlot_glEnable)(GL_MULTISAMPLE); }, [] { Gl<V1e>(kSlot_glDisable)(GL_MULTISAMPLE); }},
        {"material", [&] { Gl<Veefv>(kSlot_glMaterialfv)(GL_FRONT_AND_BACK, GL_AMBIENT, other); },
         [&] { Gl<Veefv>(kSlot_glMaterialfv)(GL_FRONT_AND_BACK, GL_AMBIENT, ambient); }},
        {"light colour", [&] { Gl<Veefv>(kSlot_glLightfv)(GL_LIGHT0, GL_DIFFUSE, red); },
         [&] { Gl<Veefv>(kSlot_glLightfv)(GL_LIGHT0, GL_DIFFUSE, white); }},
        {"light enable", [] { Gl<V1e>(kSlot_glEnable)(GL_LIGHT0 + 3); }, [] { Gl<V1e>(kSlot_glDisable)(GL_LIGHT0 + 3); }},
        {"clip plane enable", [] { Gl<V1e>(kSlot_glEnable)(GL_CLIP_PLANE0 + 1); },
         [] { Gl<V1e>(kSlot_glDisable)(GL_CLIP_PLANE0 + 1); }},
        {"texture generation", [] { Gl<V1e>(kSlot_glEnable)(GL_TEXTURE_GEN_T); },
         [] { Gl<V1e>(kSlot_glDisable)(GL_TEXTURE_GEN_T); }},
        {"vertex program point size", [] { Gl<V1e>(kSlot_glEnable)(GL_VERTEX_PROGRAM_POINT_SIZE_ARB); },
         [] { Gl<V1e>(kSlot_glDisable)(GL_VERTEX_PROGRAM_POINT_SIZE_ARB); }},
    };
    for (const auto& c : kCases) {
        // The previous round ended with a validation that called the back end, so the count has to
        // start again from zero.
        Clean();
        c.change();
        c.revert();
        // The marks are still set here, which proves that the silence checked below comes from the
        // comparison and not from the setters.
        EXPECT_NE(ctx->state.summary, 0u) << c.name;
        __glValidateState(ctx);
        EXPECT_EQ(ctx->state.summary, 0u) << c.name;
        EXPECT_EQ(ValidateCalls(backend), 0u) << c.name;
        // The change alone is handed over, and a second validation has nothing.
        c.change();
        __glValidateState(ctx);
        EXPECT_EQ(ValidateCalls(backend), 1u) << c.name;
        __glValidateState(ctx);
        EXPECT_EQ(ValidateCalls(backend), 1u) << c.name;
        // Validating the revert puts the initial value back into the validated copy. Without it
        // the next round would start from this row's changed state.
        c.revert();
        __glValidateState(ctx);
    }
}

// Enabling multisampling marks four bits together, since 0x3C0 is 0x200 + 0x100 + 0x80 + 0x40. One
// value really differs, so 0x40 survives and the other three bits are dropped.
TEST_F(DeriveTest, NarrowingKeepsOnlyTheItemsThatDiffer) {
    Gl<V1e>(kSlot_glEnable)(GL_MULTISAMPLE);  // marks 0x3C0 of word 3
    // Bits accumulated by earlier validations are cleared so that the value read below comes from
    // this derivation alone.
    ctx->state.acc_group[2] = 0;
    GlStateGroups* s = &ctx->state;
    // One derive step is called directly instead of the full validation, which would clear the
    // narrowed word before the test could read it.
    __glDeriveTransformState(ctx, s, &ctx->validated);
    EXPECT_EQ(Word(3), 0x40u);
    EXPECT_EQ(ctx->state.acc_group[2], 0x40u);
    // The same NaN twice is no change.
    Gl<V4f>(kSlot_glBlendColor)(NAN, 0, 0, 0);
    // This validation moves the NaN into the validated copy. An ordinary float comparison finds
    // NaN unequal to itself and would hand the colour over again each time, so the comparison has
    // to treat identical NaNs as equal.
    __glValidateState(ctx);
    backend.ClearCalls();
    Gl<V4f>(kSlot_glBlendColor)(NAN, 0, 0, 0);
    __glValidateState(ctx);
    EXPECT_EQ(ValidateCalls(backend), 0u);
}

// NaN in every float setter: refused where a range is checked, else stored
// as given; the same NaN again is no change for validation.
TEST_F(DeriveTest, NaNInEveryFloatSetter) {
    using V2d = void(GLAPIENTRY*)(GLdouble, GLdouble);
    using V1d = void(GLAPIENTRY*)(GLdouble);
    using Vfb = void(GLAPIENTRY*)(GLfloat, GLboolean);
    using Vedv = void(GLAPIENTRY*)(GLenum, const GLdouble*);
    using V2f = void(GLAPIENTRY*)(GLfloat, GLfloat);
    const float n4[4] = {NAN, NAN, NAN, NAN};
    const double nd[4] = {NAN, 0, 0, 0};
    // Every ordered comparison with NaN is false, so a check written as "reject if less than zero"
    // would let it through. The rows marked true need a check that accepts a value when it lies in
    // the range and rejects everything else.
    const struct {
        const char* name;
        std::function<void()> call;
        bool refused;
    } kCases[] = {
        {"line width", [] { Gl<V1f>(kSlot_glLineWidth)(NAN); }, true},
        {"point size", [] { Gl<V1f>(kSlot_glPointSize)(NAN); }, true},
        {"depth bounds", [] { Gl<V2d>(kSlot_glDepthBoundsEXT)(0, NAN); }, true},
        {"frustum", [] { Gl<V6d>(kSlot_glFrustum)(-1, 1, -1, 1, NAN, 2); }, true},
        {"spot exponent", [] { Gl<Veef>(kSlot_glLightf)(GL_LIGHT0, GL_SPOT_EXPONENT, NAN); }, true},
        {"spot cutoff", [] { Gl<Veef>(kSlot_glLightf)(GL_LIGHT0, GL_SPOT_CUTOFF, NAN); }, true},
        {"attenuation", [] { Gl<Veef>(kSlot_glLightf)(GL_LIGHT0, GL_LINEAR_ATTENUATION, NAN); }, true},
        {"shininess", [] { Gl<Veef>(kSlot_glMaterialf)(GL_BACK, GL_SHININESS, NAN); }, true},
        {"fog density", [] { Gl<Vef>(kSlot_glFogf)(GL_FOG_DENSITY, NAN); }, true},
        {"fog mode", [] { Gl<Vef>(kSlot_glFogf)(GL_FOG_MODE, NAN); }, true},
        {"depth range", [] { Gl<V2d>(kSlot_glDepthRange)(NAN, 1); }, false},
        {"clear depth", [] { Gl<V1d>(kSlot_glClearDepth)(NAN); }, false},
        {"blend colour", [] { Gl<V4f>(kSlot_glBlendColor)(NAN, 0, 0, 0); }, false},
        {"alpha reference", [] { Gl<Vef>(kSlot_glAlphaFunc)(GL_LESS, NAN); }, false},
        {"clear colour", [] { Gl<V4f>(kSlot_glClearColor)(NAN, 0, 0, 0); }, false},
        {"clear accum", [] { Gl<V4f>(kSlot_glClearAccum)(NAN, 0, 0, 0); }, false},
        {"sample coverage", [] { Gl<Vfb>(kSlot_glSampleCoverage)(NAN, 0); }, false},
        {"polygon offset", [] { Gl<V2f>(kSlot_glPolygonOffset)(NAN, 0); }, false},
        {"point fade", [] { Gl<Vef>(kSlot_glPointParameterf)(GL_POINT_FADE_THRESHOLD_SIZE, NAN); }, false},
        {"clip plane", [&] { Gl<Vedv>(kSlot_glClipPlane)(GL_CLIP_PLANE0, nd); }, false},
        {"light colour", [&] { Gl<Veefv>(kSlot_glLightfv)(GL_LIGHT0, GL_AMBIENT, n4); }, false},
        {"light position", [&] { Gl<Veefv>(kSlot_glLightfv)(GL_LIGHT0, GL_POSITION, n4); }, false},
        {"light model ambient", [&] { Gl<Vefv>(kSlot_glLightModelfv)(GL_LIGHT_MODEL_AMBIENT, n4); }, false},
        {"material", [&] { Gl<Veefv>(kSlot_glMaterialfv)(GL_FRONT, GL_EMISSION, n4); }, false},
        {"fog colour", [&] { Gl<Vefv>(kSlot_glFogfv)(GL_FOG_COLOR, n4); }, false},
        {"fog start", [] { Gl<Vef>(kSlot_glFogf)(GL_FOG_START, NAN); }, false},
        {"fog index", [] { Gl<Vef>(kSlot_glFogf)(GL_FOG_INDEX, NAN); }, false},
    };
    for (const auto& c : kCases) {
        Clean();
        c.call();
        // The fog mode is an enumerant passed as a float, so a bad one gives the enum error while
        // the other refused rows give the value error. The name is turned into a string so that
        // text is compared and not pointers.
        EXPECT_EQ(Error(), c.refused ? (c.name == std::string("fog mode") ? GL_INVALID_ENUM : GL_INVALID_VALUE)
                                     : GL_NO_ERROR)
            << c.name;
        __glValidateState(ctx);
        // A refused call must leave the stored value alone, so validation finds nothing to report.
        if (c.refused) {
            EXPECT_EQ(ValidateCalls(backend), 0u) << c.name;
            continue;
        }
        // Storing the NaN for the first time may count as a change. That call is discarded so that
        // the repeat is judged alone.
        backend.ClearCalls();
        c.call();  // the same NaN again
        __glValidateState(ctx);
        EXPECT_EQ(ValidateCalls(backend), 0u) << c.name;
    }
}

// The cached draw survives a validation in which nothing but material values changed. Any other
// change, even one in the same lighting group, must set the pointer to null.
TEST_F(DeriveTest, OnlyMaterialChangesKeepTheCachedDraw) {
    const float c[4] = {0.5f, 0.5f, 0.5f, 1};
    // Serves purely as an address to recognise; its value is never read.
    int token;
    ctx->be.cached_draw = &token;
    Gl<Veefv>(kSlot_glMaterialfv)(GL_FRONT, GL_DIFFUSE, c);
    __glValidateState(ctx);
    EXPECT_EQ(ValidateCalls(backend), 1u);
    EXPECT_EQ(ctx->be.cached_draw, &token);
    Gl<Veefv>(kSlot_glMaterialfv)(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, c);
    __glValidateState(ctx);
    EXPECT_EQ(ctx->be.cached_draw, &token);
    Gl<V2e>(kSlot_glBlendFunc)(GL_SRC_ALPHA, GL_ONE);
    __glValidateState(ctx);
    EXPECT_EQ(ctx->be.cached_draw, nullptr);
    // The blend change has just cleared the pointer, so it is set again to give the shade model
    // something to clear.
    ctx->be.cached_draw = &token;
    Gl<V1e>(kSlot_glShadeModel)(GL_FLAT);  // lighting group, but not a material
    __glValidateState(ctx);
    EXPECT_EQ(ctx->be.cached_draw, nullptr);
}

// The effective set is derived from the separate set unless both the stencil test and the two-side
// test are enabled; then it takes the two-side faces. The two glStencilFunc calls give the faces
// different functions and references so that the choice shows.
TEST_F(DeriveTest, TheEffectiveStencilSetFollowsTheTwoSideTest) {
    using Veiu = void(GLAPIENTRY*)(GLenum, GLint, GLuint);
    Gl<V1e>(kSlot_glActiveStencilFaceEXT)(GL_BACK);
    Gl<Veiu>(kSlot_glStencilFunc)(GL_LESS, 5, 0xF);  // the separate set and the two-side back
    Gl<V1e>(kSlot_glActiveStencilFaceEXT)(GL_FRONT);
    // GL_ALWAYS is 0x207, so this is 0x204, GL_GREATER. It also replaces the GL_LESS that the call
    // above stored in the separate set.
    Gl<Veiu>(kSlot_glStencilFunc)(GL_ALWAYS - 3, 7, 0xF);
    Gl<V1e>(kSlot_glEnable)(GL_STENCIL_TEST_TWO_SIDE_EXT);
    __glValidateState(ctx);
    // A reference, so the checks after the second validation read the newly derived set.
    const GlStencilSet& e = ctx->state.raster.stencil_effective;
    EXPECT_EQ(e.back.func, GL_ALWAYS - 3);  // the stencil test is off: the separate set
    Gl<V1e>(kSlot_glEnable)(GL_STENCIL_TEST);
    __glValidateState(ctx);
    EXPECT_EQ(e.front.func, GL_ALWAYS - 3);
    EXPECT_EQ(e.back.func, GL_LESS);
    EXPECT_EQ(e.back.ref, 5);
    // The derived set is copied to the validated state like any other value, so the next
    // validation can compare against it.
    EXPECT_EQ(ctx->validated.raster.stencil_effective.back.ref, 5);
    EXPECT_EQ(ctx->state.acc_group[0] & 0x80000, 0x80000u);
}

// Back-end hook 123: the fragment program samples unit 0 as a cube map.
uint64_t CubeOnUnit0(GlContext*, uintptr_t side, uintptr_t targets, uintptr_t, uintptr_t) {
    // Side 1 is the fragment program, matching the first index of sampler_target in the test
    // below. The targets argument is the address of an array with one entry per unit, and the
    // units other than 0 are left as the caller set them.
    if (side == 1) reinterpret_cast<uint32_t*>(targets)[0] = kTargetCube;
    return 0;
}
// Stands for the one complete texture; its address is all that matters.
int g_texture;
void* CompleteTexture(GlContext*, uint32_t unit, uint32_t target) {
    return unit == 1 && target == kTarget2D ? &g_texture : nullptr;
}

// Three units, three outcomes. Unit 0 has 2D enabled while the program samples a cube map, so it
// conflicts and loses its target. Unit 1 has a complete 2D texture. Unit 2 has 1D enabled but no
// complete object, so its object is null.
TEST_F(DeriveTest, TextureUnitsAgainstProgramsAndCompleteness) {
    ModulesForTest modules;
    modules.m.complete_texture = &CompleteTexture;
    modules.Install();
    ctx->hooks.slot[kHookSamplerTargets] = &CubeOnUnit0;
    Gl<V1e>(kSlot_glEnable)(GL_TEXTURE_2D);  // unit 0
    Gl<V1e>(kSlot_glEnable)(GL_FRAGMENT_PROGRAM_ARB);
    // The active unit is written straight into the state, so the enables that follow apply to that
    // unit.
    ctx->state.enables.active_unit = 1;
    Gl<V1e>(kSlot_glEnable)(GL_TEXTURE_2D);
    ctx->state.enables.active_unit = 2;
    Gl<V1e>(kSlot_glEnable)(GL_TEXTURE_1D);  // no complete object
    __glValidateState(ctx);
    // The error comes from validation, when the program and the enabled targets are first
    // compared, not from any of the enable calls.
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    const GlDerivedState& d = ctx->derived;
    EXPECT_EQ(d.sampler_target[1][0], kTargetCube);
    // One bit per unit: unit 0 gives 0x1 here, and unit 1 gives the 0x2 in complete_units.
    EXPECT_EQ(d.conflict_units, 0x1u);
    EXPECT_EQ(d.unit[0].target, kTargetNone);
    EXPECT_EQ(d.unit[1].object, &g_texture);
    EXPECT_EQ(d.unit[1].target, kTarget2D);
    EXPECT_EQ(d.unit[2].object, nullptr);
    EXPECT_EQ(d.complete_units, 0x2u);
    EXPECT_EQ(ctx->marks.acc_unit[1][1] & 0x3FFFF, 0x3FFFFu);
    // Without the program the unit takes its fixed-function target.
    Gl<V1e>(kSlot_glDisable)(GL_FRAGMENT_PROGRAM_ARB);
    __glValidateState(ctx);
    // Unit 2 is still incomplete at this point, so the earlier error was due to the conflict
    // alone.
    EXPECT_EQ(Error(), GL_NO_ERROR);
    // The hook is still installed and would write a cube map, so this value shows that its answer
    // is not used while the program is disabled.
    EXPECT_EQ(d.sampler_target[1][0], kTargetNone);
    EXPECT_EQ(d.conflict_units, 0u);
}

// Making a new context current must derive and report everything, because the back end may still
// hold the state of the context before it.
TEST_F(DeriveTest, MakeCurrentOfASecondContextDerivesEveryGroup) {
    const float c[4] = {0.25f, 0.5f, 0.75f, 1};
    // Values that differ from the defaults, so that anything leaking into the second context would
    // show in the checks on its lights and fog.
    Gl<Veefv>(kSlot_glLightfv)(GL_LIGHT0 + 5, GL_SPECULAR, c);
    Gl<Vefv>(kSlot_glFogfv)(GL_FOG_COLOR, c);
    GlTestContext second;  // made current: its state from scratch
    GlContext* b = second.ctx;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->state.summary, 0u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(b->state.group[i], 0u) << i;
    // The back end is told everything, lights and units included.
    EXPECT_EQ(b->state.acc_group[4], 0xFFu);
    EXPECT_EQ(b->state.acc_group[6], 0xFFu);
    EXPECT_EQ(b->state.acc_group[5], 0x3F003Fu);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(b->marks.acc_light[i], 0xFFFFFFFFu) << i;
        EXPECT_EQ(b->marks.acc_unit[i][0], 0xFFFFFFFFu) << i;
        EXPECT_EQ(b->marks.be_unit[i][1], 0xFFFFFFFFu) << i;
    }
    // Every group's validated copy holds the application state.
    EXPECT_EQ(std::memcmp(&b->validated.raster.stencil_effective, &b->state.raster.stencil_effective,
                          sizeof(GlStencilSet)), 0);
    // These are the initial values of GL. A cutoff of 180 means that the light is not a spotlight.
    EXPECT_EQ(b->validated.raster.depth_far, 1.0f);
    EXPECT_EQ(b->validated.raster.line_width, 1.0f);
    EXPECT_EQ(b->validated.lighting.shade_model, GL_SMOOTH);
    EXPECT_EQ(b->validated.lighting.light[0].diffuse[0], 1.0f);
    EXPECT_EQ(b->validated.lighting.light[7].cutoff, 180.0f);
    EXPECT_EQ(b->validated.fog.density, 1.0f);
    EXPECT_EQ(b->validated.enables.dither, 1);
    EXPECT_EQ(b->validated.raster.sample_coverage, 1.0f);
    // And the first context, current again, keeps its own.
    second.ctx->methods.lose_current(second.ctx, &second.saved);
    __glSetCurrentContext(ctx);
    ctx->methods.make_current(ctx, 0, nullptr);
    // From the array c above: element 1 is 0.5 and element 2 is 0.75. They are read from the
    // validated copy, so the first context's values have been through a derivation and were not
    // replaced by the second's.
    EXPECT_EQ(ctx->validated.lighting.light[5].specular[1], 0.5f);
    EXPECT_EQ(ctx->validated.fog.color[2], 0.75f);
    EXPECT_EQ(ctx->state.summary, 0u);
}

}  // namespace
}  // namespace nivra_test
