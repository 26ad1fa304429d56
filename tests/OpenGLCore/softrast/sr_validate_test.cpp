// Validation by table: GL state set through the GL entries becomes mode-word
// bits and chosen functions at the next software validation; partial
// re-picks follow every bit a chooser reads; the alpha table and its index.
#include <cmath>
#include <functional>

#include "tests/OpenGLCore/softrast/sr_fixture.h"

namespace nivra_test {
namespace {

// Puts GL state through the dispatch entries, runs validation and reads back what the software
// rasterizer derived from it: mode-word bits, chosen functions, stage lists, face bytes and the
// alpha table. Tests change state with the small wrappers, then either call Validate or let
// DrawBatch bring the derived state up to date, and compare through s(). The table test saves and
// restores attributes around each row, so its rows don't build on one another, while the partial
// re-pick test piles up changes on purpose. Where drawing itself matters, the fixture's seen list
// tells which functions ran.
class SoftValidateTest : public SoftDeviceTest {
public:
    // The 565 drawable matters to the expectations: the __glSoftLineStore16 variants in the tests
    // below are the stores picked for such a buffer while blending is off.
    SoftValidateTest() : SoftDeviceTest(Options565()) {}
    static MemoryDrawable::Options Options565() {
        MemoryDrawable::Options o;
        o.rgb565 = true;
        return o;
    }
    // The order counts. An enable may so far be only a request, marked by bit 0 of imm.deferred,
    // so requests are applied first; general validation then settles the GL state, and the
    // software pass derives its functions from the result.
    void Validate() {
        if (ctx()->imm.deferred & 0x1) __glApplyRequestedEnables(ctx());
        __glValidateState(ctx());
        __glSoftValidate(ctx());
    }
    // Ignores position, so it suits rows where only the presence of a stage matters; rows that
    // care about order index the list directly. Pass the count that belongs to the list. A count
    // of zero gives false.
    bool StagesHave(const SoftStageFn* list, uint32_t n, SoftStageFn f) {
        for (uint32_t i = 0; i < n; ++i)
            if (list[i] == f) return true;
        return false;
    }
    // These wrappers call through the dispatch slots instead of writing context fields, so the
    // state change is noted just as it is for an application's call.
    void cull_face(GLenum m) { Gl<void, GLenum>(kSlot_glCullFace)(m); }
    void depth_func(GLenum f) { Gl<void, GLenum>(kSlot_glDepthFunc)(f); }
    void draw_buffer(GLenum b) { Gl<void, GLenum>(kSlot_glDrawBuffer)(b); }
    void shade_model(GLenum m) { Gl<void, GLenum>(kSlot_glShadeModel)(m); }
    void point_size(float v) { Gl<void, GLfloat>(kSlot_glPointSize)(v); }
    void line_width(float v) { Gl<void, GLfloat>(kSlot_glLineWidth)(v); }
    void alpha_func(GLenum f, float r) { Gl<void, GLenum, GLclampf>(kSlot_glAlphaFunc)(f, r); }
    void polygon_mode(GLenum face, GLenum m) { Gl<void, GLenum, GLenum>(kSlot_glPolygonMode)(face, m); }
    void light_model(GLenum p, GLint v) { Gl<void, GLenum, GLint>(kSlot_glLightModeli)(p, v); }
};

// One row: set changes the state, then validation runs, then check looks at the picks. Every bit
// of mode_set must be on and every bit of mode_clear off; a bit in neither is not tested, so 0, 0
// leaves the mode word unchecked.
struct ValidateCase {
    const char* what;
    std::function<void(SoftValidateTest&)> set;
    uint32_t mode_set, mode_clear;
    std::function<void(SoftValidateTest&)> check;
};

// To add a row, state only what differs from the defaults, since each row starts from the state
// the fixture set up.
TEST_F(SoftValidateTest, StateTableGivesModeBitsAndFunctions) {
    using T = SoftValidateTest;
    const ValidateCase cases[] = {
        {"defaults", [](T&) {}, kModeSmooth | kModeSmoothFog | kModeDither, kModeDepth | kModeBlend | kModeTexture,
         [](T& t) {
             EXPECT_EQ(t.s()->pointFn, &__glSoftDrawPoint);
             EXPECT_EQ(t.s()->lineFn, &__glSoftDrawLine);
             EXPECT_EQ(t.s()->triangleFn, &__glSoftTriangleByPolygonMode);
             EXPECT_EQ(t.s()->polygonFillFn, &__glSoftFillTriangle);
             EXPECT_EQ(t.s()->fragmentFn, &__glSoftStoreFragment);  // key 0: a bare store
             EXPECT_EQ(t.s()->spanDriver, &__glSoftSpanDriver);
             EXPECT_EQ(t.s()->spanStages[0], &__glSoftSpanColorSmooth);
             EXPECT_EQ(t.s()->spanStages[1], &__glSoftSpanStore);
             // A count of 2 proves that nothing sits between colour and store, so no test stage is
             // left in the list while its state is off.
             EXPECT_EQ(t.s()->spanStageCount, 2u);
             EXPECT_EQ(t.s()->lineStages[t.s()->lineStageCount - 1], &__glSoftLineStore16Dither);
             // 2 is what the field holds with culling off; the cull back row expects 1.
             EXPECT_EQ(t.s()->cullFace, 2);
         }},
        {"cull front and back", [](T& t) { t.enable(GL_CULL_FACE), t.cull_face(GL_FRONT_AND_BACK); }, kModeCull, 0,
         [](T& t) {
             EXPECT_EQ(t.s()->triangleFn, &__glSoftNoTriangle);
             // The fill pointer is null in this state, so triangle drawing has to end in
             // triangleFn and must not go on to the fill.
             EXPECT_EQ(t.s()->polygonFillFn, nullptr);
             EXPECT_EQ(t.s()->lineFn, &__glSoftDrawLine);  // lines and points still drawn
         }},
        {"cull back", [](T& t) { t.enable(GL_CULL_FACE), t.cull_face(GL_BACK); }, kModeCull, 0,
         [](T& t) { EXPECT_EQ(t.s()->cullFace, 1); }},
        {"depth never", [](T& t) { t.enable(GL_DEPTH_TEST), t.depth_func(GL_NEVER); }, kModeDepth | kModeDepthCopy, 0,
         [](T& t) {
             // No fragment can pass GL_NEVER, so spans and line runs collapse to a stage that does
             // nothing.
             EXPECT_EQ(t.s()->spanDriver, &__glSoftNothingStage);
             EXPECT_EQ(t.s()->lineRunFn, &__glSoftNothingStage);
             EXPECT_EQ(t.s()->fragmentFn, &__glSoftFragClipDepth);  // points still test every fragment
             EXPECT_EQ(t.s()->depthTestPtr, 0u + 16u);              // GL_NEVER, writes on, 32-bit depth word
             EXPECT_EQ(t.s()->lockMask, kLockDepth);
         }},
        {"depth less, writes off",
         [](T& t) { t.enable(GL_DEPTH_TEST), t.depth_func(GL_LESS), Gl<void, GLboolean>(kSlot_glDepthMask)(0); },
         kModeDepth, 0,
         [](T& t) {
             // Despite its name the field holds a small sum here: 1 for GL_LESS, which follows
             // GL_NEVER's 0, plus 8 for writes off, plus 16 for the 32-bit depth word, 25 in all.
             EXPECT_EQ(t.s()->depthTestPtr, 1u + 8u + 16u);
             EXPECT_TRUE(t.StagesHave(t.s()->spanStages, t.s()->spanStageCount, &__glSoftSpanDepthTest));
             // The depth record keeps the GL enum itself, unlike the packed number above.
             EXPECT_EQ(SoftRecord<SoftDepthBuffer>(&t.drawable.d, 6)->func, GL_LESS);
         }},
        {"draw buffer none", [](T& t) { t.draw_buffer(GL_NONE); }, 0, 0,
         [](T& t) { EXPECT_EQ(t.s()->fragmentStoreFn, &__glSoftStoreNothing); }},
        {"front and back", [](T& t) { t.draw_buffer(GL_FRONT_AND_BACK); }, 0, 0,
         [](T& t) {
             EXPECT_EQ(t.s()->fragmentStoreFn, &__glSoftStoreFrontAndBack);
             EXPECT_EQ(t.s()->spanDriver, &__glSoftSpanDriverFrontAndBack);
             // The stage at spanColorStageIndex stays the ordinary store; drawing to two buffers
             // shows in the drivers and in the fragment store instead.
             EXPECT_EQ(t.s()->spanStages[t.s()->spanColorStageIndex], &__glSoftSpanStore);
             EXPECT_EQ(t.s()->linePassDriver, &__glSoftLineFrontAndBack);
         }},
        {"blend", [](T& t) { t.enable(GL_BLEND); }, kModeBlend, 0,
         [](T& t) { EXPECT_EQ(t.s()->lineStages[t.s()->lineStageCount - 1], &__glSoftLineStore); }},
        {"no dither, flat", [](T& t) { t.disable(GL_DITHER), t.shade_model(GL_FLAT); }, 0,
         kModeDither | kModeSmooth | kModeSmoothFog,
         [](T& t) {
             // Both changes are needed for the flat store: with dither off but smooth shading
             // kept, the pick is __glSoftLineStore16, as the partial re-pick test shows.
             EXPECT_EQ(t.s()->lineStages[t.s()->lineStageCount - 1], &__glSoftLineStore16Flat);
             EXPECT_EQ(t.s()->spanStages[0], &__glSoftSpanColorFlat);
         }},
        {"texture", [](T& t) { t.enable(GL_TEXTURE_2D); }, kModeTexture | kModeTextureCopy, 0,
         [](T& t) {
             EXPECT_EQ(t.s()->pointFn, &__glSoftDrawPointTex);
             EXPECT_TRUE(t.StagesHave(t.s()->spanStages, t.s()->spanStageCount, &__glSoftSpanTexture));
         }},
        {"wide point", [](T& t) { t.point_size(2.0f); }, 0, 0,
         [](T& t) { EXPECT_EQ(t.s()->pointFn, &__glSoftDrawPointWide); }},
        {"smooth point", [](T& t) { t.enable(GL_POINT_SMOOTH); }, 0, 0,
         [](T& t) { EXPECT_EQ(t.s()->pointFn, &__glSoftDrawPointSmooth); }},
        {"smooth line", [](T& t) { t.enable(GL_LINE_SMOOTH); }, 0, 0,
         [](T& t) {
             EXPECT_EQ(t.s()->lineFn, &__glSoftDrawLineAA);
             EXPECT_TRUE(t.StagesHave(t.s()->lineStages, t.s()->lineStageCount, &__glSoftLineCoverage));
         }},
        {"wide line", [](T& t) { t.line_width(3.0f); }, 0, 0,
         [](T& t) {
             // Width changes only the pass driver here; the run function under it is the usual
             // one.
             EXPECT_EQ(t.s()->linePassDriver, &__glSoftLineWidePasses);
             EXPECT_EQ(t.s()->lineRunFn, &__glSoftLineRun);
         }},
        {"line stipple",
         [](T& t) { t.enable(GL_LINE_STIPPLE), Gl<void, GLint, GLushort>(kSlot_glLineStipple)(2, 0x0F0F); },
         kModeLineStipple, 0,
         [](T& t) {
             // Stipple has to come first in the list, so that pixels it drops reach no later
             // stage.
             EXPECT_EQ(t.s()->lineStages[0], &__glSoftLineStipple);
             // One pass into one buffer: the runner takes the whole list.
             EXPECT_EQ(t.s()->lineStageFirst, t.s()->lineStageCount);
         }},
        {"fog", [](T& t) { t.enable(GL_FOG); }, kModeFog, 0,
         [](T& t) {
             // Fog takes over the line and fill slots, and the functions that would have stood
             // there move to the Saved fields. The saved values equal those of the defaults row,
             // so a change to the normal pick must also reach these fields when fog is on.
             EXPECT_EQ(t.s()->lineFn, &__glSoftFogLineSmooth);
             EXPECT_EQ(t.s()->lineFnSaved, &__glSoftDrawLine);
             EXPECT_EQ(t.s()->polygonFillFn, &__glSoftFogTriangleSmooth);
             EXPECT_EQ(t.s()->polygonFillFnSaved, &__glSoftFillTriangle);
         }},
        {"polygon smooth", [](T& t) { t.enable(GL_POLYGON_SMOOTH); }, 0, 0,
         [](T& t) { EXPECT_EQ(t.s()->polygonFillFn, &RasterTriangle); }},
        {"polygon stipple", [](T& t) { t.enable(GL_POLYGON_STIPPLE); }, kModeStipple, 0,
         [](T& t) { EXPECT_EQ(t.s()->spanStages[0], &__glSoftSpanPolyStipple); }},
        {"stencil", [](T& t) { t.enable(GL_STENCIL_TEST); }, kModeStencil, 0,
         [](T& t) {
             EXPECT_EQ(t.s()->fragmentFn, &__glSoftFragClipStencil);
             EXPECT_EQ(t.s()->lockMask, kLockStencil);
             // With stencil alone, the test and its pass operation are two neighbouring stages at
             // the head of the list. Once depth is on as well, __glSoftSpanDepthStencilOp stands
             // after the stencil test instead, as the next row expects.
             EXPECT_EQ(t.s()->spanStages[0], &__glSoftSpanStencilTest);
             EXPECT_EQ(t.s()->spanStages[1], &__glSoftSpanStencilPassOp);
         }},
        {"alpha, stencil, depth",
         [](T& t) { t.enable(GL_ALPHA_TEST), t.enable(GL_STENCIL_TEST), t.enable(GL_DEPTH_TEST); },
         kModeAlpha | kModeStencil | kModeDepth, 0,
         [](T& t) {
             // GL fixes the order alpha, stencil, depth: a fragment dropped by the alpha test must
             // not change the stencil buffer. In the span list the alpha test is at index 1, so
             // the stencil test moves from index 0 to 2.
             EXPECT_EQ(t.s()->fragmentFn, &__glSoftFragClipAlphaStencilDepth);
             // Alpha test first, then the depth and stencil block.
             EXPECT_EQ(t.s()->spanStages[1], &__glSoftSpanAlphaTest);
             EXPECT_EQ(t.s()->spanStages[2], &__glSoftSpanStencilTest);
             EXPECT_EQ(t.s()->spanStages[3], &__glSoftSpanDepthStencilOp);
         }},
        {"two-sided, separate specular",
         [](T& t) {
             t.light_model(GL_LIGHT_MODEL_TWO_SIDE, 1);
             t.light_model(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
         },
         kModeTwoSided | kModeSpecular, 0,
         [](T& t) { EXPECT_TRUE(t.StagesHave(t.s()->spanStages, t.s()->spanStageCount, &__glSoftSpanSpecularAdd)); }},
        {"scissor inside the viewport",
         [](T& t) { t.enable(GL_SCISSOR_TEST), Gl<void, GLint, GLint, GLsizei, GLsizei>(kSlot_glScissor)(2, 2, 8, 8); },
         kModeRectTest, 0, [](T& t) { EXPECT_EQ(t.s()->spanStages[0], &__glSoftSpanRectTest); }},
        {"feedback", [](T& t) { t.Gl<GLint, GLenum>(kSlot_glRenderMode)(GL_FEEDBACK); }, 0, 0,
         [](T& t) {
             EXPECT_EQ(t.s()->pointFn, &__glSoftFeedbackPoint);
             EXPECT_EQ(t.s()->lineFn, &__glSoftFeedbackLine);
             EXPECT_EQ(t.s()->triangleFn, &__glSoftFeedbackTriangle);
             // As with both faces culled, there is no fill function, so feedback triangles must be
             // finished by triangleFn.
             EXPECT_EQ(t.s()->polygonFillFn, nullptr);
         }},
        {"select", [](T& t) { t.Gl<GLint, GLenum>(kSlot_glRenderMode)(GL_SELECT); }, 0, 0,
         [](T& t) {
             EXPECT_EQ(t.s()->pointFn, &__glSoftSelectRasterPos);
             EXPECT_EQ(t.s()->lineFn, &__glSoftSelectLine);
             EXPECT_EQ(t.s()->triangleFn, &__glSoftSelectTriangle);
         }},
    };
    // GL refuses to enter feedback or selection mode before a buffer has been given, and the error
    // check in the loop would then stop the test. GL also keeps the pointers, so the arrays have
    // to outlive these calls.
    static GLfloat feedback[8];
    static GLuint select[8];
    Gl<void, GLsizei, GLenum, GLfloat*>(kSlot_glFeedbackBuffer)(8, GL_2D, feedback);
    Gl<void, GLsizei, GLuint*>(kSlot_glSelectBuffer)(8, select);
    for (const ValidateCase& c : cases) {
        SCOPED_TRACE(c.what);
        Gl<void, GLbitfield>(kSlot_glPushAttrib)(0x000FFFFF);  // GL_ALL_ATTRIB_BITS of GL 1.4's groups
        c.set(*this);
        ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
        Validate();
        // Comparing with the whole mask demands every bit: for the depth never row, kModeDepth
        // without kModeDepthCopy fails.
        EXPECT_EQ(s()->modeWord & c.mode_set, c.mode_set);
        EXPECT_EQ(s()->modeWord & c.mode_clear, 0u);
        c.check(*this);
        Gl<void>(kSlot_glPopAttrib)();
        // The render mode belongs to no attribute group, so the pop leaves it alone and it is set
        // back by hand. Without this, the select row would start in feedback mode and later rows
        // would see no drawing functions.
        Gl<GLint, GLenum>(kSlot_glRenderMode)(GL_RENDER);
        // Validating again brings the derived functions back to the restored state, so the next
        // row starts from the default picks and not from this row's.
        Validate();
    }
}

// Here the draw itself has to notice the change, as Validate is not called. The primitive 1 is
// GL_LINES.
TEST_F(SoftValidateTest, EnablingBlendAfterADrawRePicksTheStores) {
    DrawBatch(1, {{1, 1}, {9, 9}});
    ASSERT_EQ(s()->lineStages[s()->lineStageCount - 1], &__glSoftLineStore16Dither);
    // The counters tell a fresh choice from a pointer that merely happens to be right. One lives
    // with the colour buffer, the other in the context's software state, and both must grow.
    const uint32_t stores = s()->drawColorBuffer->storeChoices;
    const uint32_t blends = s()->blendPicks;
    enable(GL_BLEND);
    DrawBatch(1, {{1, 1}, {9, 9}});
    EXPECT_NE(s()->modeWord & kModeBlend, 0u);
    EXPECT_EQ(s()->lineStages[s()->lineStageCount - 1], &__glSoftLineStore);  // the next line blends
    EXPECT_GT(s()->drawColorBuffer->storeChoices, stores);
    EXPECT_GT(s()->blendPicks, blends);
}

// The state adds up: each step keeps the earlier changes, so every expectation holds on top of
// dither off, then texture, then flat shading. The first Validate gives the full set of picks that
// later ones update in part.
TEST_F(SoftValidateTest, PartialRePicksFollowTheBitsTheyRead) {
    Validate();
    // Dither off: the 16-bit line store loses its dither form.
    disable(GL_DITHER);
    Validate();
    EXPECT_EQ(s()->modeWord & kModeDither, 0u);
    EXPECT_EQ(s()->lineStages[s()->lineStageCount - 1], &__glSoftLineStore16);
    // Texturing on: the point function picks its textured form.
    enable(GL_TEXTURE_2D);
    Validate();
    EXPECT_EQ(s()->pointFn, &__glSoftDrawPointTex);
    // Flat shading clears both smooth bits and changes the line colour stage.
    shade_model(GL_FLAT);
    Validate();
    EXPECT_EQ(s()->modeWord & (kModeSmooth | kModeSmoothFog), 0u);
    // Lines share the span colour functions, so the flat one must replace the smooth one here; a
    // list holding both would be wrong.
    EXPECT_FALSE(StagesHave(s()->lineStages, s()->lineStageCount, &__glSoftSpanColorSmooth));
    EXPECT_TRUE(StagesHave(s()->lineStages, s()->lineStageCount, &__glSoftSpanColorFlat));
    // A scissor that cuts the viewport adds the rectangle test to the lines.
    enable(GL_SCISSOR_TEST);
    Gl<void, GLint, GLint, GLsizei, GLsizei>(kSlot_glScissor)(2, 2, 8, 8);
    Validate();
    EXPECT_NE(s()->modeWord & kModeRectTest, 0u);
    EXPECT_TRUE(StagesHave(s()->lineStages, s()->lineStageCount, &__glSoftLineRectTest));
}

// byte0 is 1 when "front is GL_CW" and bottom_up agree, and byte1 is its opposite. Turning the
// drawable upside down mirrors the winding, so changing either input swaps the bytes and changing
// both restores them: GL_CW with 1 and GL_CCW with 0 both give 1, 0.
TEST_F(SoftValidateTest, FaceBytesByFrontFaceAndOrientation) {
    struct Case {
        GLenum front;
        int bottom_up;
        uint8_t byte0, byte1;
    } cases[] = {{GL_CW, 1, 1, 0}, {GL_CW, 0, 0, 1}, {GL_CCW, 1, 0, 1}, {GL_CCW, 0, 1, 0}};
    for (const Case& c : cases) {
        drawable.d.bottom_up = c.bottom_up;
        Gl<void, GLenum>(kSlot_glFrontFace)(c.front);
        Validate();
        // bottom_up is written straight into the drawable, past the GL entries, so the pick is
        // called directly instead of relying on validation to notice the change.
        __glSoftPickTriangleFns(ctx());
        EXPECT_EQ(s()->faceByte[0], c.byte0) << c.front << " " << c.bottom_up;
        EXPECT_EQ(s()->faceByte[1], c.byte1) << c.front << " " << c.bottom_up;
        EXPECT_EQ(s()->orientation, c.byte0);
    }
    drawable.d.bottom_up = 1;
}

TEST_F(SoftValidateTest, AlphaTableByFunctionWithAClampedIndex) {
    enable(GL_ALPHA_TEST);
    alpha_func(GL_EQUAL, 1.0f);
    Validate();
    // The pointer is fetched once and read again after the second Validate, so the table must be
    // refilled in place and keep its address when the function or reference changes.
    const uint8_t* table = s()->alphaTable;
    ASSERT_NE(table, nullptr);
    for (uint32_t k = 0; k < 255; ++k) ASSERT_EQ(table[k], 0) << k;
    EXPECT_EQ(table[255], 1);
    alpha_func(GL_LESS, 0.5f);
    Validate();
    // The reference 0.5 scales to 127.5 and counts as 127, so 126 passes GL_LESS and 127 does not.
    // Rounding up to 128, or comparing 127/255 with 0.5, would let 127 pass.
    EXPECT_EQ(table[126], 1);
    EXPECT_EQ(table[127], 0);
    // Alpha beyond the buffer's range, negative or NaN stays inside the table.
    EXPECT_EQ(__glSoftAlphaIndex(s(), 1000.0f), 255u);
    EXPECT_EQ(__glSoftAlphaIndex(s(), -3.0f), 0u);
    // NaN fails every ordered comparison, so the clamp has to send that outcome to 0 before the
    // value is converted to an integer.
    EXPECT_EQ(__glSoftAlphaIndex(s(), std::nanf("")), 0u);
    // The per-fragment test reads the table at the clamped index.
    SoftFragment f{3, 3, 0, {10, 10, 10, 1000.0f}};
    // The store the chain ends in, observed.
    s()->fragmentStoreFn = [](GlContext*, SoftColorBuffer*, const SoftFragment*) {
        SoftSeen v;
        v.name = "store";
        g_self->seen.push_back(v);
    };
    seen.clear();
    __glSoftFragClipAlpha(ctx(), s()->drawColorBuffer, &f);
    EXPECT_TRUE(seen.empty());  // index 255 fails GL_LESS 0.5
    f.color[3] = 10.0f;
    __glSoftFragClipAlpha(ctx(), s()->drawColorBuffer, &f);
    EXPECT_EQ(Names(), std::vector<std::string>{"store"});
    // Alpha is still 10, which passed just before, so only the clip test can stop this fragment.
    f.x = 1000;  // outside the clip rectangle
    seen.clear();
    __glSoftFragClipAlpha(ctx(), s()->drawColorBuffer, &f);
    EXPECT_TRUE(seen.empty());
}

TEST_F(SoftValidateTest, TwoContextsOnOneDrawableKeepTheirOwnAlphaTables) {
    enable(GL_ALPHA_TEST);
    alpha_func(GL_LESS, 0.5f);
    Validate();
    {
        // The inner scope destroys the second context before the first is checked, so its teardown
        // is covered too: it must not take the first context's table with it.
        GlTestContext other{drawable.cfg};
        ASSERT_NE(other.ctx, nullptr);
        other.ctx->draw_drawable = other.ctx->read_drawable = &drawable.d;
        ASSERT_EQ(other.ctx->soft.make_current(other.ctx, 0, 0, 0, 0), 1u);
        enable(GL_ALPHA_TEST);  // on the current context: the other one
        alpha_func(GL_GREATER, 0.5f);
        // The same three steps as Validate, written out because that helper works on ctx(), the
        // first context.
        if (other.ctx->imm.deferred & 0x1) __glApplyRequestedEnables(other.ctx);
        __glValidateState(other.ctx);
        __glSoftValidate(other.ctx);
        const uint8_t* theirs = SoftState(other.ctx)->alphaTable;
        ASSERT_NE(theirs, nullptr);
        // GL_GREATER gives the opposite of the first context's GL_LESS at both 200 and 10, so a
        // shared table would fail the checks after this block.
        EXPECT_EQ(theirs[200], 1);
        EXPECT_EQ(theirs[10], 0);
    }
    __glSetCurrentContext(ctx());
    // No validation runs between the switch and these reads, so they see the table as the other
    // context left it.
    EXPECT_EQ(s()->alphaTable[200], 0);  // this context's GL_LESS is untouched
    EXPECT_EQ(s()->alphaTable[10], 1);
}

TEST_F(SoftValidateTest, AnAlphaTableThatCannotBeMadeMakesTheDrawANoOp) {
    enable(GL_ALPHA_TEST);
    GlRecordingBackEnd::FailAllocation(1);  // the table's, at validation
    Validate();
    // Failing to get memory must leave a null table, not a stale or half-filled one, since null is
    // how the draw knows to try again.
    EXPECT_EQ(s()->alphaTable, nullptr);
    GlRecordingBackEnd::FailAllocation(1);  // and again when the draw retries
    DrawBatch(1, {{1, 1}, {9, 9}});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
    // No GL state has changed since the failure, so the retry must come from the table still being
    // null; treating the failed validation as finished would lose every later draw.
    DrawBatch(1, {{1, 1}, {9, 9}});  // the next draw makes it
    EXPECT_EQ(Names(), std::vector<std::string>{"__glSoftDrawLine"});
}

}  // namespace
}  // namespace nivra_test
