// Viewport, rasterisation and fragment state through the entry stubs: what
// each setter stores and marks and whether it flushed, the order of its
// checks, line widths, draw buffers, the window clip rectangle and the
// deferred masks and enables.
#include <climits>
#include <functional>

#include "OpenGLCore/core/gl_setter.h"
#include "tests/OpenGLCore/core/gl_state_fixture.h"

namespace nivra_test {
namespace {

using RasterTest = GlStateTest;
using V2d = void(GLAPIENTRY*)(GLdouble, GLdouble);
using V1d = void(GLAPIENTRY*)(GLdouble);
using V4b = void(GLAPIENTRY*)(GLboolean, GLboolean, GLboolean, GLboolean);
using Veiu = void(GLAPIENTRY*)(GLenum, GLint, GLuint);
using Veeiu = void(GLAPIENTRY*)(GLenum, GLenum, GLint, GLuint);
using V3e = void(GLAPIENTRY*)(GLenum, GLenum, GLenum);
using V4e = void(GLAPIENTRY*)(GLenum, GLenum, GLenum, GLenum);
using V1u = void(GLAPIENTRY*)(GLuint);
using Veu = void(GLAPIENTRY*)(GLenum, GLuint);
using V1i = void(GLAPIENTRY*)(GLint);
using V2f = void(GLAPIENTRY*)(GLfloat, GLfloat);
using Vius = void(GLAPIENTRY*)(GLint, GLushort);
using Vedv = void(GLAPIENTRY*)(GLenum, const GLdouble*);
using Vfb = void(GLAPIENTRY*)(GLfloat, GLboolean);
using Ie = GLint(GLAPIENTRY*)(GLenum);
using Be = GLboolean(GLAPIENTRY*)(GLenum);

// One row of the setter table: the call, the dirty word and bits it must mark, whether it draws
// the pending batch first, and a check of the stored value. The rows share one context and run in
// order, so each starts from the state the earlier ones left.
struct SetterCase {
    const char* name;
    std::function<void()> call;
    // The number is also the bit position in the summary, so word 2 expects a summary of 0x4.
    // Since 0 means no mark, a row cannot describe a mark in word 0.
    int word;       // 0: nothing marked
    uint32_t bits;  // of that word
    bool flushes;
    std::function<bool(const GlContext*)> stored;  // null: not checked
};

TEST_F(RasterTest, SettersStoreMarkAndFlush) {
    // The limit is set by hand so that the row for width 200 has a known result: quantised to 128,
    // while the rounded integer width stays 200.
    ctx->impl.line_width_max = 128.0f;  // the back end's per-chip limit
    // This is a reference to the live state and not a copy. The checks in the table capture it and
    // so see the values after their row's call.
    const GlRasterState& r = ctx->state.raster;
    // Do not reorder the rows freely. Each "unchanged" row repeats the value of the row before it
    // and expects no mark and no flush. That comparison uses the clamped value: a stipple factor
    // of 300 is stored as 255, so 256 afterwards changes nothing. Flushing and marking are also
    // separate: the active stencil face flushes without a mark, and a hint marks without a flush.
    const SetterCase kCases[] = {
        {"viewport clamped", [] { Gl<V4i>(kSlot_glViewport)(1, 2, 3000, 100); }, 1, 0x1, true,
         [](const GlContext* c) { return c->state.viewport[2] == 2048 && c->state.viewport[3] == 100; }},
        {"depth range clamped", [] { Gl<V2d>(kSlot_glDepthRange)(-1, 2); }, 1, 0x2, true,
         [&](const GlContext*) { return r.depth_near == 0.0f && r.depth_far == 1.0f; }},
        {"depth bounds clamped", [] { Gl<V2d>(kSlot_glDepthBoundsEXT)(0.8, 2.0); }, 1, 0x10000000, true,
         [&](const GlContext*) { return r.depth_bounds[0] == 0.8f && r.depth_bounds[1] == 1.0f; }},
        {"depth func", [] { Gl<V1e>(kSlot_glDepthFunc)(GL_ALWAYS); }, 1, 0x2000, true,
         [&](const GlContext*) { return r.depth_func == GL_ALWAYS; }},
        {"clear depth clamped", [] { Gl<V1d>(kSlot_glClearDepth)(5); }, 1, 0x10000, true,
         [&](const GlContext*) { return r.depth_clear == 1.0f; }},
        {"stencil func, negative reference", [] { Gl<Veiu>(kSlot_glStencilFunc)(GL_LESS, -5, 0xFF); }, 1, 0xA0000, true,
         [&](const GlContext*) {
             // The reference -5 is stored as 0. glStencilFunc sets both faces of the separate
             // state but only the front of the two-side state, whose back keeps GL_ALWAYS; the
             // active face is moved to the back only in a later row. The mark 0xA0000 is 0x20000
             // and 0x80000 together, and the next row, which sets the back alone, marks just
             // 0x80000.
             return r.stencil_separate.front.ref == 0 && r.stencil_separate.back.value_mask == 0xFF &&
                    r.stencil_two_side.front.func == GL_LESS && r.stencil_two_side.back.func == GL_ALWAYS;
         }},
        {"stencil func of the back", [] { Gl<Veeiu>(kSlot_glStencilFuncSeparate)(GL_BACK, GL_LESS, 3, 1); }, 1, 0x80000,
         true, [&](const GlContext*) { return r.stencil_separate.back.ref == 3 && r.stencil_separate.front.ref == 0; }},
        {"stencil ops", [] { Gl<V3e>(kSlot_glStencilOp)(GL_ZERO, GL_INCR_WRAP, GL_INVERT); }, 1, 0x140000, true,
         [&](const GlContext*) { return r.stencil_separate.back.zfail == GL_INCR_WRAP; }},
        {"stencil ops of the front", [] { Gl<V4e>(kSlot_glStencilOpSeparate)(GL_FRONT, GL_ZERO, GL_ZERO, GL_ZERO); }, 1,
         0x40000, true, [&](const GlContext*) { return r.stencil_separate.front.fail == GL_ZERO && r.stencil_separate.back.zfail == GL_INCR_WRAP; }},
        {"stencil mask", [] { Gl<V1u>(kSlot_glStencilMask)(0xF0); }, 1, 0x600000, true,
         [&](const GlContext*) { return r.stencil_separate.back.write_mask == 0xF0; }},
        {"stencil mask of both", [] { Gl<Veu>(kSlot_glStencilMaskSeparate)(GL_FRONT_AND_BACK, 1); }, 1, 0x600000, true,
         nullptr},
        {"active stencil face", [] { Gl<V1e>(kSlot_glActiveStencilFaceEXT)(GL_BACK); }, 0, 0, true,
         [&](const GlContext*) { return r.active_stencil_face == GL_BACK; }},
        {"clear stencil", [] { Gl<V1i>(kSlot_glClearStencil)(-3); }, 1, 0x1000000, true,
         [&](const GlContext*) { return r.stencil_clear == -3; }},
        {"polygon mode", [] { Gl<V2e>(kSlot_glPolygonMode)(GL_FRONT, GL_LINE); }, 2, 0x800, true,
         [&](const GlContext*) { return r.polygon_front == GL_LINE && r.polygon_back == GL_FILL && !r.both_fill; }},
        {"cull face", [] { Gl<V1e>(kSlot_glCullFace)(GL_FRONT); }, 2, 0x200, true, nullptr},
        {"cull face unchanged", [] { Gl<V1e>(kSlot_glCullFace)(GL_FRONT); }, 0, 0, false, nullptr},
        {"front face", [] { Gl<V1e>(kSlot_glFrontFace)(GL_CW); }, 2, 0x100, true, nullptr},
        {"front face unchanged", [] { Gl<V1e>(kSlot_glFrontFace)(GL_CW); }, 0, 0, false, nullptr},
        {"polygon offset", [] { Gl<V2f>(kSlot_glPolygonOffset)(1, 2); }, 2, 0x1000, true, nullptr},
        {"polygon offset unchanged", [] { Gl<V2f>(kSlot_glPolygonOffset)(1, 2); }, 0, 0, false, nullptr},
        {"shade model", [] { Gl<V1e>(kSlot_glShadeModel)(GL_FLAT); }, 4, 0x1, true, nullptr},
        {"shade model unchanged", [] { Gl<V1e>(kSlot_glShadeModel)(GL_FLAT); }, 0, 0, false, nullptr},
        {"line width 0.3", [] { Gl<V1f>(kSlot_glLineWidth)(0.3f); }, 2, 0x80000, true,
         [&](const GlContext*) { return r.line_width == 0.3f && r.line_rounded == 1 && r.line_quantised == 0.35f; }},
        {"line width 200", [] { Gl<V1f>(kSlot_glLineWidth)(200); }, 2, 0x80000, true,
         [&](const GlContext*) { return r.line_quantised == 128.0f && r.line_rounded == 200; }},
        {"line width huge", [] { Gl<V1f>(kSlot_glLineWidth)(3e38f); }, 2, 0x80000, true,
         [&](const GlContext*) { return r.line_rounded == INT_MAX; }},
        {"line width unchanged", [] { Gl<V1f>(kSlot_glLineWidth)(3e38f); }, 0, 0, false, nullptr},
        {"line stipple factor 0", [] { Gl<Vius>(kSlot_glLineStipple)(0, 0xF0F0); }, 2, 0x200000, true,
         [&](const GlContext*) { return r.stipple_factor == 1 && r.stipple_pattern == 0xF0F0; }},
        {"line stipple factor 300", [] { Gl<Vius>(kSlot_glLineStipple)(300, 0xF0F0); }, 2, 0x200000, true,
         [&](const GlContext*) { return r.stipple_factor == 255; }},
        {"line stipple unchanged", [] { Gl<Vius>(kSlot_glLineStipple)(256, 0xF0F0); }, 0, 0, false, nullptr},
        {"point size", [] { Gl<V1f>(kSlot_glPointSize)(3); }, 2, 0x800000, true, nullptr},
        {"point size unchanged", [] { Gl<V1f>(kSlot_glPointSize)(3); }, 0, 0, false, nullptr},
        {"point size minimum", [] { Gl<Vef>(kSlot_glPointParameterf)(GL_POINT_SIZE_MIN, -2); }, 2, 0x2000000, true,
         [&](const GlContext*) { return r.point_min == -2.0f; }},
        {"point attenuation", [] { const GLint v[3] = {1, 2, 3}; Gl<Veiv>(kSlot_glPointParameteriv)(GL_POINT_DISTANCE_ATTENUATION, v); },
         2, 0x10000000, true, [&](const GlContext*) { return r.point_attenuation[2] == 3.0f; }},
        {"sprite origin from a float", [] { Gl<Vef>(kSlot_glPointParameterf)(GL_POINT_SPRITE_COORD_ORIGIN, 36002.9f); }, 2,
         0x40000000, true, [&](const GlContext*) { return r.sprite_origin == 36002; }},
        {"blend func saturate source", [] { Gl<V2e>(kSlot_glBlendFunc)(GL_SRC_ALPHA_SATURATE, GL_ONE); }, 1, 0x20, true,
         [&](const GlContext*) { return r.blend_src_alpha == GL_SRC_ALPHA_SATURATE && r.blend_dst_rgb == GL_ONE; }},
        {"blend func unchanged", [] { Gl<V2e>(kSlot_glBlendFunc)(GL_SRC_ALPHA_SATURATE, GL_ONE); }, 0, 0, false, nullptr},
        {"blend func separate", [] { Gl<V4e>(kSlot_glBlendFuncSeparate)(GL_ONE, GL_ONE, GL_ZERO, GL_ZERO); }, 1, 0x20,
         true, nullptr},
        {"blend equation", [] { Gl<V1e>(kSlot_glBlendEquation)(GL_FUNC_SUBTRACT); }, 1, 0x40, true,
         [&](const GlContext*) { return r.blend_eq_alpha == GL_FUNC_SUBTRACT; }},
        {"blend colour clamped", [] { Gl<V4f>(kSlot_glBlendColor)(2, -1, 0.5f, NAN); }, 1, 0x10, true,
         [&](const GlContext*) {
             // The components 2 and -1 are clamped to 1 and 0, but NaN must come through the clamp
             // as NaN. A rewrite of the clamp that turns NaN into 0 or 1 would fail here.
             return r.blend_color[0] == 1.0f && r.blend_color[1] == 0.0f && std::isnan(r.blend_color[3]);
         }},
        {"alpha func", [] { Gl<Vef>(kSlot_glAlphaFunc)(GL_LESS, 2); }, 1, 0x4, true,
         [&](const GlContext*) { return r.alpha_ref == 1.0f; }},
        {"logic op", [] { Gl<V1e>(kSlot_glLogicOp)(GL_SET); }, 1, 0x100, true, nullptr},
        {"index mask", [] { Gl<V1u>(kSlot_glIndexMask)(3); }, 1, 0x800, true, nullptr},
        {"clear colour", [] { Gl<V4f>(kSlot_glClearColor)(-1, 0.25f, 9, 1); }, 1, 0x400, true,
         [&](const GlContext*) { return r.clear_color[0] == 0.0f && r.clear_color[2] == 1.0f; }},
        {"clear index", [] { Gl<V1f>(kSlot_glClearIndex)(7.5f); }, 1, 0x400, true, nullptr},
        {"clear accum", [] { Gl<V4f>(kSlot_glClearAccum)(-2, 2, 0.5f, 0); }, 1, 0x8000000, true,
         [&](const GlContext*) { return r.clear_accum[0] == -1.0f && r.clear_accum[1] == 1.0f; }},
        {"hint never flushes", [] { Gl<V2e>(kSlot_glHint)(GL_FOG_HINT, GL_NICEST); }, 3, 0x4000, false,
         [&](const GlContext*) { return r.hints[4] == GL_NICEST; }},
        {"sample coverage", [] { Gl<Vfb>(kSlot_glSampleCoverage)(2, 1); }, 3, 0x20, true,
         [&](const GlContext*) { return r.sample_coverage == 1.0f && r.sample_invert == 1; }},
        {"render mode unchanged", [] { EXPECT_EQ(Gl<Ie>(kSlot_glRenderMode)(GL_RENDER), 0); }, 0, 0, true, nullptr},
        {"draw buffer unchanged", [] { Gl<V1e>(kSlot_glDrawBuffer)(GL_BACK); }, 0, 0, false, nullptr},
    };
    for (const SetterCase& c : kCases) {
        // Marks left by the previous row must be gone, or the exact comparisons below would count
        // them. The batch has to be pending before the call, because without one there is nothing
        // whose drawing would reveal a flush.
        Clean();
        PendBatch();
        c.call();
        EXPECT_EQ(Error(), GL_NO_ERROR) << c.name;
        EXPECT_EQ(Flushed(), c.flushes) << c.name;
        if (c.word) {
            EXPECT_EQ(Word(c.word), c.bits) << c.name;
            // The comparison is with the whole summary and not just one bit, so a setter that
            // marks a second word by mistake fails as well.
            EXPECT_EQ(ctx->state.summary, 1u << c.word) << c.name;
        } else {
            // A summary of 0 covers all words at once, so the single words need no check.
            EXPECT_EQ(ctx->state.summary, 0u) << c.name;
        }
        if (c.stored) {
            EXPECT_TRUE(c.stored(ctx)) << c.name;
        }
    }
}

// Each row makes one failing call and checks the error, whether the batch was drawn before the
// error was found, and that the state is as it was. Whether the flush happened is the only trace
// of the order of the checks when two of them give the same error.
TEST_F(RasterTest, TheFirstFailedCheckIsRecordedAndNothingChanges) {
    struct Case {
        const char* name;
        std::function<void()> call;
        GLenum error;
        bool flushes;  // the error comes after the flush
    };
    // glStencilFuncSeparate shows the order. With both the function and the face bad there is no
    // flush, so the function is checked first. With a good function and a bad face the batch has
    // already been drawn, so the face is checked after the flush. Many rows use the value just
    // outside a valid range, such as GL_NEVER - 1 and GL_ALWAYS + 1. The NaN rows need checks that
    // also reject values for which every ordered comparison is false.
    const Case kCases[] = {
        {"viewport negative width", [] { Gl<V4i>(kSlot_glViewport)(0, 0, -1, 5); }, GL_INVALID_VALUE, false},
        {"scissor negative height", [] { Gl<V4i>(kSlot_glScissor)(0, 0, 5, -1); }, GL_INVALID_VALUE, false},
        {"depth bounds min above max", [] { Gl<V2d>(kSlot_glDepthBoundsEXT)(0.8, 0.2); }, GL_INVALID_VALUE, false},
        {"depth bounds NaN", [] { Gl<V2d>(kSlot_glDepthBoundsEXT)(NAN, 1); }, GL_INVALID_VALUE, false},
        {"depth func below", [] { Gl<V1e>(kSlot_glDepthFunc)(GL_NEVER - 1); }, GL_INVALID_ENUM, false},
        {"depth func above", [] { Gl<V1e>(kSlot_glDepthFunc)(GL_ALWAYS + 1); }, GL_INVALID_ENUM, false},
        {"stencil func above", [] { Gl<Veiu>(kSlot_glStencilFunc)(GL_ALWAYS + 1, 0, 0); }, GL_INVALID_ENUM, false},
        {"separate func: function before face", [] { Gl<Veeiu>(kSlot_glStencilFuncSeparate)(0, 0, 0, 0); },
         GL_INVALID_ENUM, false},
        {"separate func: face after the flush", [] { Gl<Veeiu>(kSlot_glStencilFuncSeparate)(GL_LEFT, GL_LESS, 0, 0); },
         GL_INVALID_ENUM, true},
        {"stencil op", [] { Gl<V3e>(kSlot_glStencilOp)(GL_KEEP, GL_DECR_WRAP + 1, GL_KEEP); }, GL_INVALID_ENUM, false},
        {"separate op: face after the flush",
         [] { Gl<V4e>(kSlot_glStencilOpSeparate)(GL_LEFT, GL_KEEP, GL_KEEP, GL_KEEP); }, GL_INVALID_ENUM, true},
        {"separate mask: face after the flush", [] { Gl<Veu>(kSlot_glStencilMaskSeparate)(0, 1); }, GL_INVALID_ENUM,
         true},
        {"active stencil face both", [] { Gl<V1e>(kSlot_glActiveStencilFaceEXT)(GL_FRONT_AND_BACK); }, GL_INVALID_ENUM,
         false},
        {"polygon mode", [] { Gl<V2e>(kSlot_glPolygonMode)(GL_FRONT, GL_FILL + 1); }, GL_INVALID_ENUM, false},
        {"polygon face after the flush", [] { Gl<V2e>(kSlot_glPolygonMode)(GL_LEFT, GL_LINE); }, GL_INVALID_ENUM, true},
        {"cull face", [] { Gl<V1e>(kSlot_glCullFace)(GL_LEFT); }, GL_INVALID_ENUM, false},
        {"front face", [] { Gl<V1e>(kSlot_glFrontFace)(GL_CCW + 1); }, GL_INVALID_ENUM, false},
        {"shade model", [] { Gl<V1e>(kSlot_glShadeModel)(GL_SMOOTH + 1); }, GL_INVALID_ENUM, false},
        {"line width 0", [] { Gl<V1f>(kSlot_glLineWidth)(0); }, GL_INVALID_VALUE, false},
        {"line width negative", [] { Gl<V1f>(kSlot_glLineWidth)(-1); }, GL_INVALID_VALUE, false},
        {"line width NaN", [] { Gl<V1f>(kSlot_glLineWidth)(NAN); }, GL_INVALID_VALUE, false},
        {"point size 0", [] { Gl<V1f>(kSlot_glPointSize)(0); }, GL_INVALID_VALUE, false},
        {"point size NaN", [] { Gl<V1f>(kSlot_glPointSize)(NAN); }, GL_INVALID_VALUE, false},
        {"point parameter name", [] { Gl<Vef>(kSlot_glPointParameterf)(GL_POINT_SIZE_MIN - 1, 1); }, GL_INVALID_ENUM,
         true},
        {"attenuation by a scalar", [] { Gl<Vei>(kSlot_glPointParameteri)(GL_POINT_DISTANCE_ATTENUATION, 1); },
         GL_INVALID_ENUM, true},
        {"blend dst saturate", [] { Gl<V2e>(kSlot_glBlendFunc)(GL_ONE, GL_SRC_ALPHA_SATURATE); }, GL_INVALID_ENUM,
         false},
        {"blend separate", [] { Gl<V4e>(kSlot_glBlendFuncSeparate)(GL_ONE, GL_ONE, GL_ONE, 0x1234); }, GL_INVALID_ENUM,
         false},
        {"blend equation", [] { Gl<V1e>(kSlot_glBlendEquation)(GL_FUNC_REVERSE_SUBTRACT + 1); }, GL_INVALID_ENUM, false},
        {"blend equations", [] { Gl<V2e>(kSlot_glBlendEquationSeparate)(GL_MIN, 0); }, GL_INVALID_ENUM, false},
        {"alpha func", [] { Gl<Vef>(kSlot_glAlphaFunc)(0x1234, 0.5f); }, GL_INVALID_ENUM, false},
        {"logic op", [] { Gl<V1e>(kSlot_glLogicOp)(GL_SET + 1); }, GL_INVALID_ENUM, false},
        {"clip plane 6", [] { const double e[4] = {}; Gl<Vedv>(kSlot_glClipPlane)(GL_CLIP_PLANE0 + 6, e); },
         GL_INVALID_ENUM, false},
        {"hint mode", [] { Gl<V2e>(kSlot_glHint)(GL_FOG_HINT, GL_NICEST + 1); }, GL_INVALID_ENUM, false},
        {"hint target", [] { Gl<V2e>(kSlot_glHint)(0x1234, GL_NICEST); }, GL_INVALID_ENUM, false},
        {"draw buffer", [] { Gl<V1e>(kSlot_glDrawBuffer)(0x1234); }, GL_INVALID_ENUM, true},
        {"draw buffer aux 0", [] { Gl<V1e>(kSlot_glDrawBuffer)(GL_AUX0); }, GL_INVALID_OPERATION, true},
        {"read buffer", [] { Gl<V1e>(kSlot_glReadBuffer)(GL_AUX0 + 4); }, GL_INVALID_OPERATION, true},
        {"render mode select", [] { EXPECT_EQ(Gl<Ie>(kSlot_glRenderMode)(GL_SELECT), 0); }, GL_INVALID_OPERATION, false},
        {"render mode", [] { EXPECT_EQ(Gl<Ie>(kSlot_glRenderMode)(0), 0); }, GL_INVALID_ENUM, false},
    };
    GlStateGroups before;
    for (const Case& c : kCases) {
        Clean();
        PendBatch();
        // The snapshot is taken after the clean-up and the pending batch, so what those two steps
        // change is not blamed on the setter. Copying the bytes of the whole state keeps the later
        // byte comparisons exact, even for a NaN.
        std::memcpy(&before, &ctx->state, sizeof before);
        c.call();
        EXPECT_EQ(Error(), c.error) << c.name;
        EXPECT_EQ(Flushed(), c.flushes) << c.name;
        ctx->imm.begin_mode = 3;
        EXPECT_EQ(std::memcmp(&before.raster, &ctx->state.raster, sizeof before.raster), 0) << c.name;
        EXPECT_EQ(std::memcmp(before.viewport, ctx->state.viewport, sizeof before.viewport), 0) << c.name;
        // A failed call may draw the batch, but it must not leave a dirty mark, or state that did
        // not change would be sent again.
        EXPECT_EQ(ctx->state.summary, 0u) << c.name;
    }
}

TEST_F(RasterTest, EverySetterRefusesInsideBeginEnd) {
    // The list mixes valid calls with calls whose arguments are bad in themselves. All must give
    // GL_INVALID_OPERATION; a width of 0, for instance, gives GL_INVALID_VALUE outside
    // glBegin/glEnd but not here.
    const std::function<void()> kCalls[] = {
        [] { Gl<V4i>(kSlot_glViewport)(0, 0, 1, 1); },        [] { Gl<V2d>(kSlot_glDepthRange)(0, 1); },
        [] { Gl<V1e>(kSlot_glDepthFunc)(GL_LESS); },           [] { Gl<Veiu>(kSlot_glStencilFunc)(GL_LESS, 0, 0); },
        [] { Gl<V1u>(kSlot_glStencilMask)(1); },               [] { Gl<V2e>(kSlot_glPolygonMode)(GL_FRONT, GL_LINE); },
        [] { Gl<V1e>(kSlot_glCullFace)(GL_FRONT); },           [] { Gl<V1f>(kSlot_glLineWidth)(2); },
        [] { Gl<V1f>(kSlot_glPointSize)(2); },                 [] { Gl<V2e>(kSlot_glBlendFunc)(GL_ONE, GL_ONE); },
        [] { Gl<V4f>(kSlot_glClearColor)(1, 1, 1, 1); },      [] { Gl<V4b>(kSlot_glColorMask)(0, 0, 0, 0); },
        [] { Gl<V1e>(kSlot_glDepthMask)(0); },                 [] { Gl<V2e>(kSlot_glHint)(GL_FOG_HINT, GL_NICEST); },
        [] { Gl<V1e>(kSlot_glDrawBuffer)(GL_FRONT); },         [] { Gl<V1e>(kSlot_glRenderMode)(GL_RENDER); },
        [] { const double e[4] = {1, 0, 0, 0}; Gl<Vedv>(kSlot_glClipPlane)(GL_CLIP_PLANE0, e); },
        // Bad arguments too: the glBegin/glEnd check comes first.
        [] { Gl<V4i>(kSlot_glViewport)(0, 0, -1, -1); },      [] { Gl<V1f>(kSlot_glLineWidth)(0); },
        [] { Gl<V1e>(kSlot_glDepthFunc)(0); },                 [] { Gl<V1e>(kSlot_glDrawBuffer)(0x1234); },
        [] { const double e[4] = {}; Gl<Vedv>(kSlot_glClipPlane)(GL_CLIP_PLANE0 + 6, e); },
    };
    // The calls carry no names, so this counter, starting at 0, tells which entry of the list
    // failed.
    int n = 0;
    for (const auto& call : kCalls) {
        Clean();
        // This comes after Clean, so each call starts with no marks and with the context inside
        // glBegin/glEnd.
        Inside();
        GlRasterState before = ctx->state.raster;
        call();
        EXPECT_EQ(Error(), GL_INVALID_OPERATION) << n;
        EXPECT_EQ(std::memcmp(&before, &ctx->state.raster, sizeof before), 0) << n;
        EXPECT_EQ(ctx->state.summary, 0u) << n;
        ++n;
    }
}

TEST_F(RasterTest, WidthQuantisation) {
    // The arguments below are a minimum of 0.1, a maximum of 128 and a step of 0.125. A width goes
    // to the nearest whole step above the minimum: 0.3 lies 1.6 steps above it, so 2 steps give
    // 0.35; 1.0 lies 7.2 steps above, so 7 steps give 0.975. Widths at or above the maximum return
    // exactly 128 and not the nearest step, which would be 127.975 for 128. Widths below the
    // minimum, and NaN, return 0.1.
    const struct {
        float in, out;
    } kCases[] = {{0.05f, 0.1f}, {0.1f, 0.1f}, {0.3f, 0.35f}, {1.0f, 0.975f}, {2.0f, 1.975f}, {127.9f, 127.85f},
                  {128.0f, 128.0f}, {500.0f, 128.0f}, {NAN, 0.1f}};
    for (const auto& c : kCases) EXPECT_FLOAT_EQ(__glQuantizeWidth(c.in, 0.1f, 128.0f, 0.125f), c.out) << c.in;
}

TEST_F(RasterTest, DrawBufferResolvesAgainstTheDrawable) {
    // This marker must differ from GL_NONE, which is a valid mode and resolves to itself on all
    // four drawables.
    const GLenum kNone = 0xFFFF;  // no buffer resolved: an error
    // The resolved value keeps only buffers the drawable has. GL_FRONT_AND_BACK becomes
    // GL_FRONT_LEFT on mono single, GL_LEFT on mono double, where both left buffers exist, and
    // GL_FRONT on stereo single. A mode fails when none of its buffers exists, such as GL_BACK on
    // a single-buffered drawable.
    const struct {
        GLenum mode;
        GLenum effective[4];  // mono single, mono double, stereo single, stereo double
    } kCases[] = {
        {GL_NONE, {GL_NONE, GL_NONE, GL_NONE, GL_NONE}},
        {GL_FRONT_LEFT, {GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT}},
        {GL_FRONT_RIGHT, {kNone, kNone, GL_FRONT_RIGHT, GL_FRONT_RIGHT}},
        {GL_BACK_LEFT, {kNone, GL_BACK_LEFT, kNone, GL_BACK_LEFT}},
        {GL_BACK_RIGHT, {kNone, kNone, kNone, GL_BACK_RIGHT}},
        {GL_FRONT, {GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT, GL_FRONT}},
        {GL_BACK, {kNone, GL_BACK_LEFT, kNone, GL_BACK}},
        {GL_LEFT, {GL_FRONT_LEFT, GL_LEFT, GL_FRONT_LEFT, GL_LEFT}},
        {GL_RIGHT, {kNone, kNone, GL_FRONT_RIGHT, GL_RIGHT}},
        {GL_FRONT_AND_BACK, {GL_FRONT_LEFT, GL_LEFT, GL_FRONT, GL_FRONT_AND_BACK}},
        {GL_AUX0, {kNone, kNone, kNone, kNone}},
    };
    for (const auto& c : kCases) {
        for (int k = 0; k < 4; ++k) {
            // Bit 0 of k selects double buffering and bit 1 stereo, which matches the column
            // order: k = 2 is stereo single. The configuration of the live context is changed
            // directly, so the entries must read it on each call and not keep an earlier answer.
            ctx->config.double_buffered = k & 1;
            ctx->config.flags = (k & 2) ? kGlDrawableStereo : 0;
            // Draw and read buffers follow the same table, so each case runs through both entries.
            for (GlSlot slot : {kSlot_glDrawBuffer, kSlot_glReadBuffer}) {
                const bool draw = slot == kSlot_glDrawBuffer;
                Clean();
                // A setter called with the mode already stored returns early without resolving
                // anything, and these checks would then look at old values.
                ctx->state.draw_buffer = ctx->state.read_buffer = 0x1234;  // nothing equal to the mode
                // The value 0x4321 is no result in the table, so a failed call can be seen to have
                // left the field alone.
                ctx->state.raster.draw_buffer_effective = ctx->state.raster.read_buffer_effective = 0x4321;
                Gl<V1e>(slot)(c.mode);
                GLenum effective = draw ? ctx->state.raster.draw_buffer_effective : ctx->state.raster.read_buffer_effective;
                // The back end is told through hook 31 for the draw buffer and hook 32 for the
                // read buffer.
                uint32_t hook = draw ? 31 : 32;
                if (c.effective[k] == kNone) {
                    EXPECT_EQ(Error(), GL_INVALID_OPERATION) << c.mode << " " << k;
                    EXPECT_EQ(effective, 0x4321u) << c.mode << " " << k;  // the previous one stays
                    // A mode that does not resolve must not reach the back end.
                    EXPECT_TRUE(backend.CallsOf(hook).empty());
                } else {
                    EXPECT_EQ(Error(), GL_NO_ERROR) << c.mode << " " << k;
                    EXPECT_EQ(effective, c.effective[k]) << c.mode << " " << k;
                    // The mode is stored as the caller gave it, next to the resolved one. GL_BACK
                    // on a mono double-buffered drawable stays GL_BACK here while the effective
                    // buffer is GL_BACK_LEFT.
                    EXPECT_EQ(draw ? ctx->state.draw_buffer : ctx->state.read_buffer, c.mode);
                    EXPECT_EQ(backend.CallsOf(hook).size(), 1u);
                    // In this group bit 0 stands for the draw buffer and bit 1 for the read
                    // buffer. The mask leaves other bits of the word out of the check.
                    EXPECT_EQ(ctx->state.acc_group[7] & (draw ? 0x1u : 0x2u), draw ? 0x1u : 0x2u);
                }
            }
        }
    }
}

class CachingRasterTest : public GlStateTest {
protected:
    void SetUp() override {
        // The memory size has to be in place before the base SetUp runs, so that everything done
        // there already sees it.
        backend.SetMemoryValue(0x10000000);  // enough memory for the geometry cache
        GlStateTest::SetUp();
    }
};

TEST_F(CachingRasterTest, AFrontDrawBufferTurnsCachingOffAndTheBackBringsItBack) {
    // Caching must be on at the start, otherwise the zeros below would prove nothing; hence the
    // fatal check.
    ASSERT_EQ(ctx->imm.caching[0], 1);
    Gl<V1e>(kSlot_glDrawBuffer)(GL_FRONT);
    EXPECT_EQ(ctx->imm.caching[0], 0);
    EXPECT_EQ(ctx->imm.caching[1], 0);
    // This second front mode arrives while the flags are already 0. If it saved the flag again it
    // would save that 0, and the return to GL_BACK would bring back 0 in place of 1.
    Gl<V1e>(kSlot_glDrawBuffer)(GL_FRONT_LEFT);  // still front: the saved flag is kept
    Gl<V1e>(kSlot_glDrawBuffer)(GL_BACK);
    EXPECT_EQ(ctx->imm.caching[0], 1);
    EXPECT_EQ(ctx->imm.caching[1], 1);
    // Without the cache's buffers the flag does not come back.
    Gl<V1e>(kSlot_glDrawBuffer)(GL_FRONT);
    // The buffer is released through the context's own free function, and the pointer is cleared
    // at once, so nothing can use or free the old address later. The null pointer is also what the
    // next glDrawBuffer finds when it decides whether caching may return.
    ctx->os.free(ctx, ctx->imm.record_stream);
    ctx->imm.record_stream = nullptr;
    Gl<V1e>(kSlot_glDrawBuffer)(GL_BACK);
    EXPECT_EQ(ctx->imm.caching[0], 0);
}

TEST_F(RasterTest, WindowClipRectangle) {
    auto scissor = [](GLint x, GLint y, GLsizei w, GLsizei h) { Gl<V4i>(kSlot_glScissor)(x, y, w, h); };
    // The pointer refers to the live rectangle, and rect takes a fresh copy of its four values at
    // each check.
    const int32_t* r = ctx->xform.clip_rect;
    auto rect = [r] { return std::vector<int32_t>(r, r + 4); };
    using R = std::vector<int32_t>;
    scissor(10, 20, 30, 40);
    // While the test is off the rectangle is the whole drawable, and the scissor box is only
    // remembered.
    EXPECT_EQ(rect(), (R{0, 0, 640, 480}));  // the scissor test is off
    // Enabling the scissor test changes the rectangle at once, with no glBegin or query in
    // between, unlike the depth test in the deferred test below. The remembered box 10, 20, 30, 40
    // becomes two corners: 10 + 30 = 40 and 20 + 40 = 60.
    Gl<V1e>(kSlot_glEnable)(GL_SCISSOR_TEST);
    EXPECT_EQ(rect(), (R{10, 20, 40, 60}));
    // Both corners are clipped to 640 by 480, so 600 + 100 ends at 640. A box with nothing left
    // inside, such as one from -10 to -5 or one that starts at 640, becomes four zeros and not an
    // inverted rectangle. The sum 100 + INT_MAX does not fit in 32 bits; it must still count as
    // far to the right and be cut to 640.
    const struct {
        GLint x, y;
        GLsizei w, h;
        R want;
    } kCases[] = {
        {-10, -10, 5, 5, {0, 0, 0, 0}},
        {-10, -10, 20, 30, {0, 0, 10, 20}},
        {600, 400, 100, 100, {600, 400, 640, 480}},
        {640, 0, 10, 10, {0, 0, 0, 0}},
        {100, 0, INT_MAX, 10, {100, 0, 640, 10}},  // wide, not an overflow
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, {0, 0, 0, 0}},
    };
    for (const auto& c : kCases) {
        scissor(c.x, c.y, c.w, c.h);
        EXPECT_EQ(rect(), c.want) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    // A drawable stored top-down counts rows from the top.
    ctx->config.flags |= kGlDrawableTopDown;
    // Changing the flag does not itself update the rectangle; this call makes it be worked out
    // again.
    scissor(0, 0, 100, 100);
    // Rows 0 to 100 from the bottom become 480 - 100 = 380 to 480 - 0 = 480 from the top. The
    // columns stay as they were.
    EXPECT_EQ(rect(), (R{0, 380, 100, 480}));
    // The flags are copied beside the rectangle in the same step, so the two describe the same
    // drawable.
    EXPECT_EQ(ctx->xform.drawable_word, ctx->config.flags);
}

TEST_F(RasterTest, ColourMaskToggledBackMarksNothing) {
    auto mask = [](GLboolean v) { Gl<V4b>(kSlot_glColorMask)(v, v, v, v); };
    PendBatch();
    mask(0);
    // Bit 0 of the deferred word says that a colour mask is waiting; the mask in the raster state
    // has not changed yet.
    EXPECT_EQ(ctx->imm.deferred & 0x1, 0x1);
    EXPECT_FALSE(Flushed());  // a mask never draws the pending batch
    mask(1);
    // The new mask equals the applied one again, so the request is withdrawn. Otherwise the next
    // glBegin would draw the batch and mark state for no change.
    EXPECT_EQ(ctx->imm.deferred & 0x1, 0);
    EXPECT_EQ(ctx->state.summary, 0u);
    // A pending display-list run is drawn first.
    ctx->imm.begin_mode = 2;
    mask(0);
    EXPECT_EQ(backend.ModuleCalls("flush_pending_list_run"), 1u);
}

// Masks and enables are first only requested. The values the pending batch was built with stay in
// force until something applies the requests, so several changes in a row cost at most one flush.
TEST_F(RasterTest, DeferredMasksAndEnablesApplyAtTheNextBeginOrQueryAndNotBefore) {
    const GlRasterState& r = ctx->state.raster;
    PendBatch();
    Gl<V1e>(kSlot_glDepthMask)(0);
    Gl<V1e>(kSlot_glEnable)(GL_DEPTH_TEST);
    Gl<V1e>(kSlot_glEnable)(GL_POLYGON_OFFSET_FILL);
    Gl<V4b>(kSlot_glColorMask)(1, 0, 1, 1);
    EXPECT_FALSE(Flushed());
    // The state still holds the old values here, because the batch that is waiting must be drawn
    // with them.
    EXPECT_EQ(r.depth_write, 1);
    EXPECT_EQ(ctx->state.enables.depth_test, 0);
    EXPECT_EQ(ctx->state.summary, 0u);
    Gl<V1e>(kSlot_glBegin)(GL_POINTS);  // draws the batch, then applies
    EXPECT_EQ(ctx->imm.begin_mode, 1u);
    EXPECT_EQ(r.depth_write, 0);
    EXPECT_EQ(ctx->state.enables.depth_test, 1);
    EXPECT_EQ(ctx->state.enables.offset_fill, 1);
    // Of the four components only green was turned off, so the neighbour must stay on. This
    // catches a mask applied to the wrong component or to all of them.
    EXPECT_EQ(r.color_write[1], 0);
    EXPECT_EQ(r.color_write[0], 1);
    // Three requests mark word 1. The bit 0x800 is the write mask, which glIndexMask marks too,
    // and the other two bits come from the depth mask and the depth test. The polygon offset
    // enable goes to word 2.
    EXPECT_EQ(Word(1), 0x8000u | 0x4000u | 0x800u);
    EXPECT_EQ(Word(2), 0x8000u);
    // Applying must also clear the request, or the next glBegin would apply the same mask again.
    EXPECT_EQ(ctx->imm.deferred & 0x1, 0);
    Gl<V0>(kSlot_glEnd)();
    // A query applies too.
    Clean();
    Gl<V1e>(kSlot_glDisable)(GL_DEPTH_TEST);
    EXPECT_EQ(ctx->state.enables.depth_test, 1);
    // glIsEnabled has to apply the request before it answers, otherwise it would return the old 1
    // after a glDisable. The line after it checks that the state itself changed and not just the
    // answer.
    EXPECT_EQ(Gl<Be>(kSlot_glIsEnabled)(GL_DEPTH_TEST), 0);
    EXPECT_EQ(ctx->state.enables.depth_test, 0);
    // Line stipple becomes active with the enable and a pattern.
    Gl<Vius>(kSlot_glLineStipple)(2, 0x0F0F);
    Gl<V1e>(kSlot_glEnable)(GL_LINE_STIPPLE);
    // The active flag is worked out when the requests are applied, so the enable alone leaves it
    // at 0.
    EXPECT_EQ(ctx->state.enables.line_stipple_active, 0);
    // The step is called directly here, so no glBegin or query is needed to make it run.
    __glApplyRequestedEnables(ctx);
    EXPECT_EQ(ctx->state.enables.line_stipple_active, 1);
}

TEST_F(RasterTest, ClipPlaneIsStoredInEyeSpace) {
    // The matrix has to be set before the plane, because glClipPlane transforms the equation with
    // the modelview matrix of that moment. Moving by 10 along x turns the last coefficient into -5
    // - 1 * 10 = -15, and the normal does not change.
    Gl<V3f>(kSlot_glTranslatef)(10, 0, 0);
    const double plane[4] = {1, 0, 0, -5};  // x = 5 in object space
    Gl<Vedv>(kSlot_glClipPlane)(GL_CLIP_PLANE0 + 2, plane);
    const float* e = ctx->state.raster.clip_planes[2];
    EXPECT_FLOAT_EQ(e[0], 1.0f);
    EXPECT_FLOAT_EQ(e[3], -15.0f);  // x = 15 in eye space
    // Each plane has its own bit in word 6, and plane 2 marks 1 << 2 = 0x4.
    EXPECT_EQ(Word(6), 0x4u);
}

using IndexRasterTest = GlIndexStateTest;

TEST_F(IndexRasterTest, BlendSettersDoNothingInAColourIndexContext) {
    // The initial index mask of this context has its low eight bits set.
    EXPECT_EQ(ctx->state.raster.index_mask, 0xFFu);
    PendBatch();
    // The mode 0x1234 and the equation 0 below are bad values that give GL_INVALID_ENUM in an RGBA
    // context. Here no error follows, so these setters must test for the colour index context
    // before they look at their arguments, and before they flush.
    Gl<V2e>(kSlot_glBlendFunc)(0x1234, GL_ONE);
    Gl<V4f>(kSlot_glBlendColor)(1, 1, 1, 1);
    Gl<V1e>(kSlot_glBlendEquation)(0);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_FALSE(Flushed());
    // The source factor is still its initial GL_ONE, so the ignored call left no trace in the
    // state.
    EXPECT_EQ(ctx->state.raster.blend_src_rgb, GL_ONE);
    EXPECT_EQ(ctx->state.summary, 0u);
}

}  // namespace
}  // namespace nivra_test
