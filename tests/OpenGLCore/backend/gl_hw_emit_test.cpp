// The state emitters of the GL back end on an attached context's real
// layer 3D state (chip code 7): the code mappers against the Direct3D 9
// values, and each emitter's fields, the dirty-state ids it marks and the
// register-image words the layer's handlers then write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/core/gl_enums.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_state.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_hw_attached_fixture.h"

namespace nivra_test {
namespace {

// One table drives all the mappers through a common function pointer. Rows that pass an enum of
// another group, such as GL_KEEP as a compare function, expect 0, which none of the valid rows
// uses, so 0 tells a caller that the enum has no code.
TEST(GlHwEmitMappers, GlEnumsGiveTheDirect3D9Codes) {
    struct Case {
        uint32_t (*map)(GLenum);
        GLenum gl;
        uint32_t code;
    };
    // The constant blend factors get codes 16 to 19, after a gap from 11. These are not what
    // reaches the render states: the constant-alpha row of the emitter test below expects 14 and
    // 15 there, so the blend emitter has to translate them further.
    const Case cases[] = {
        {__glHwCompareFunc, GL_NEVER, 1}, {__glHwCompareFunc, GL_LESS, 2}, {__glHwCompareFunc, GL_EQUAL, 3},
        {__glHwCompareFunc, GL_LEQUAL, 4}, {__glHwCompareFunc, GL_GREATER, 5}, {__glHwCompareFunc, GL_NOTEQUAL, 6},
        {__glHwCompareFunc, GL_GEQUAL, 7}, {__glHwCompareFunc, GL_ALWAYS, 8}, {__glHwCompareFunc, GL_KEEP, 0},
        {__glHwStencilOp, GL_KEEP, 1}, {__glHwStencilOp, GL_ZERO, 2}, {__glHwStencilOp, GL_REPLACE, 3},
        {__glHwStencilOp, GL_INCR, 4}, {__glHwStencilOp, GL_DECR, 5}, {__glHwStencilOp, GL_INVERT, 6},
        {__glHwStencilOp, GL_INCR_WRAP, 7}, {__glHwStencilOp, GL_DECR_WRAP, 8}, {__glHwStencilOp, GL_NEVER, 0},
        {__glHwBlendFactor, GL_ZERO, 1}, {__glHwBlendFactor, GL_ONE, 2}, {__glHwBlendFactor, GL_SRC_COLOR, 3},
        {__glHwBlendFactor, GL_ONE_MINUS_SRC_COLOR, 4}, {__glHwBlendFactor, GL_SRC_ALPHA, 5},
        {__glHwBlendFactor, GL_ONE_MINUS_SRC_ALPHA, 6}, {__glHwBlendFactor, GL_DST_ALPHA, 7},
        {__glHwBlendFactor, GL_ONE_MINUS_DST_ALPHA, 8}, {__glHwBlendFactor, GL_DST_COLOR, 9},
        {__glHwBlendFactor, GL_ONE_MINUS_DST_COLOR, 10}, {__glHwBlendFactor, GL_SRC_ALPHA_SATURATE, 11},
        {__glHwBlendFactor, GL_CONSTANT_COLOR, 16}, {__glHwBlendFactor, GL_ONE_MINUS_CONSTANT_COLOR, 17},
        {__glHwBlendFactor, GL_CONSTANT_ALPHA, 18}, {__glHwBlendFactor, GL_ONE_MINUS_CONSTANT_ALPHA, 19},
        {__glHwBlendFactor, GL_FUNC_ADD, 0},
        {__glHwBlendEquation, GL_FUNC_ADD, 1}, {__glHwBlendEquation, GL_FUNC_SUBTRACT, 2},
        {__glHwBlendEquation, GL_FUNC_REVERSE_SUBTRACT, 3}, {__glHwBlendEquation, GL_MIN, 4},
        {__glHwBlendEquation, GL_MAX, 5}, {__glHwBlendEquation, GL_ONE, 0},
        {__glHwFogMode, GL_EXP, 1}, {__glHwFogMode, GL_EXP2, 2}, {__glHwFogMode, GL_LINEAR, 3},
        {__glHwFogMode, GL_ZERO, 0},
        {__glHwPolygonMode, GL_POINT, 1}, {__glHwPolygonMode, GL_LINE, 2}, {__glHwPolygonMode, GL_FILL, 3},
        {__glHwPolygonMode, GL_FRONT, 0},
        {__glHwFrontFace, GL_CW, 1}, {__glHwFrontFace, GL_CCW, 2}, {__glHwFrontFace, GL_FRONT, 0},
        {__glHwCullFace, GL_FRONT, 1}, {__glHwCullFace, GL_BACK, 2}, {__glHwCullFace, GL_FRONT_AND_BACK, 3},
        {__glHwShadeMode, GL_FLAT, 1}, {__glHwShadeMode, GL_SMOOTH, 2}, {__glHwShadeMode, GL_FILL, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.map(c.gl), c.code) << std::hex << "enum 0x" << c.gl;
}

// A register-image field: word, lowest bit, width, value.
struct Field {
    // For example, {51, 12, 3, 6} demands that bits 12 to 14 of image word 51 hold 6. Bits outside
    // the field are not looked at.
    ULONG word, lo, width, value;
};

// Runs one emitter at a time against the attached context and splits its effect into three parts
// that the tests compare: the render-state slots and other fields it stores, the dirty ids it
// marks, and the image words that the layer's handlers derive from them.
class GlHwEmitTest : public GlHwAttachedTest {
protected:
    void SetUp() override {
        // A fatal failure inside the base SetUp returns from that function alone. The wrapper
        // stops this one as well, so state is not used after a failed attach.
        ASSERT_NO_FATAL_FAILURE(GlHwAttachedTest::SetUp());
        hw = __glHwContext3D(state);
        ASSERT_NE(hw, nullptr);
        g4 = G4Of(hw);
        ASSERT_NE(g4, nullptr);
    }
    // Runs the layer's handlers for whatever is marked and forgets the words
    // they left pending.
    void Settle() {
        // The flush has to come first: it empties the dirty lists, but its handlers leave new
        // pending words, and these are what the next two lines clear. In the other order, old
        // words would show up as the emitter's.
        CtxFlushPendingState(hw);
        std::memset(g4->dirty.bank1, 0, sizeof g4->dirty.bank1);
        g4->block_count = 0;
    }
    // The ids an emitter call marks and the image words the handlers then write.
    struct Emitted {
        std::set<ULONG> ids;
        std::map<ULONG, ULONG> words;
    };
    // The order matters. Settle removes earlier marks, the emitter adds its own, the ids are read
    // while they are still listed, and then the flush turns them into words. Reading the ids after
    // the flush would find the lists empty.
    Emitted Run(GlHwEmitter emitter, uint32_t dirty) {
        Settle();
        emitter(ctx, hw, state, dirty);
        Emitted e;
        // Ids are gathered from every dirty list into one set, so a test does not depend on which
        // list holds a mark or in what order. The second bound keeps the index below
        // kHw3DDirtyListIds even when count is larger.
        for (const Hw3DDirtyList& list : hw->dirty_list)
            for (ULONG i = 0; i < list.count && i < kHw3DDirtyListIds; ++i) e.ids.insert(Handler(list.ids[i]));
        CtxFlushPendingState(hw);
        const ULONG* img = G4Image(hw);
        // Words are recorded when they are pending, not when their value differs. A word that
        // already held the right value but was not written again is therefore absent, and
        // ExpectFields reports it as not written.
        for (ULONG n = 0; n < kG4RegImageWords; ++n)
            if (G4WordPending(g4, n)) e.words[n] = img[n];
        // The viewport block goes as a whole (kind 69).
        for (ULONG i = 0; i < g4->block_count; ++i)
            if (g4->block[i].kind == 69)
                for (ULONG n = 0; n < kG4ViewportWords; ++n) e.words[kG4ViewportFirst + n] = img[kG4ViewportFirst + n];
        return e;
    }
    // Ids that share a handler share one entry of the layer's pending list:
    // marks are compared by the handler they run.
    ULONG Handler(ULONG id) const { return hw->dirty_table->entry[id].handler_id; }
    // Translates the expected ids in the same way as Run translates the marked ones. Two expected
    // ids with one handler collapse into one element on both sides, so a test may list both
    // without knowing that they share it.
    std::set<ULONG> Handlers(const std::set<ULONG>& ids) const {
        std::set<ULONG> out;
        for (ULONG id : ids) out.insert(Handler(id));
        return out;
    }
    static void ExpectFields(const Emitted& e, const std::vector<Field>& fields) {
        for (const Field& f : fields) {
            auto it = e.words.find(f.word);
            if (it == e.words.end()) {
                // A missing word is a failure of its own, and the loop goes on, so one run reports
                // the state of the remaining fields too.
                ADD_FAILURE() << "word " << f.word << " not written";
                continue;
            }
            // Shifting a 32-bit value by 32 is undefined in C++, so full-width fields take the
            // all-ones mask directly. A width of 3 gives 7, and a width of 24 gives 0xFFFFFF.
            const ULONG mask = f.width >= 32 ? ~0u : (1u << f.width) - 1;
            EXPECT_EQ((it->second >> f.lo) & mask, f.value) << "word " << f.word << " bit " << f.lo;
        }
    }
    // R and En return references into the context's current state, so a test's assignment changes
    // what the next emitter call reads. Nothing is marked by such a write; the test passes the
    // dirty bits to Run itself.
    GlRasterState& R() { return ctx->state.raster; }
    GlEnableState& En() { return ctx->state.enables; }

    // Both pointers are looked up from the attached back end in SetUp and are borrowed: this class
    // never frees them.
    Hw3DContext* hw = nullptr;
    G4State* g4 = nullptr;
};

// Gives the IEEE bit pattern of a float, for example 0x3F800000 for 1.0f. Copying the bytes avoids
// the undefined behaviour of reading a float through an integer pointer.
ULONG Bits(float f) {
    ULONG u;
    std::memcpy(&u, &f, 4);
    return u;
}
// The fog colour handler's 10-fraction-bit channel of a byte.
ULONG Fixed10(ULONG byte) { return static_cast<ULONG>(std::floor(byte / 255.0 * 1024.0)); }

// One emitter call with its preparation and its expected results. The set function changes the GL
// state, and dirty is handed to the emitter unchanged, so it decides which part of that state the
// emitter looks at.
struct Row {
    const char* name;
    std::function<void(GlContext*, GlHwBackEndState*)> set;
    GlHwEmitter emitter;
    uint32_t dirty;
    // Just the slots that matter to the row are listed; others are not checked. By contrast, the
    // ids below are compared as a whole set.
    std::vector<std::pair<ULONG, ULONG>> render_states;  // slot, value
    std::set<ULONG> ids;                                 // exactly these marked
    std::vector<Field> words;
};

// All rows share one context, and nothing resets it between them. Many rows set only what differs
// from the row before: the front-face culling row, for instance, relies on culling and GL_CCW set
// just above it. Moving, removing or inserting a row can therefore change what later rows test.
TEST_F(GlHwEmitTest, EmittersStoreTheFieldsMarkTheirIdsAndTheLayerWritesTheWords) {
    // The window is 64 x 48; its rows are mirrored.
    const Row rows[] = {
        {"alpha test GEQUAL 0.5 gives 128",
         [](GlContext* c, GlHwBackEndState*) {
             // 0.5 x 255 is 127.5, which rounds up to 128. The 11-bit field repeats the top bits
             // below the byte: 128 << 2 is 512, plus 128 >> 6, which is 2, gives 514. The next row
             // shows the upper end, where 255 gives 1024 and not the 1023 of that formula. The
             // compare function is stored in the word as its code less one, so 7 becomes 6.
             c->state.enables.alpha_test = 1, c->state.raster.alpha_func = GL_GEQUAL, c->state.raster.alpha_ref = 0.5f;
         },
         __glHwEmitAlphaTest, kGlHwRasterAlphaFunc,
         {{kRsAlphaRef, 128}, {kRsAlphaFunc, 7}, {kRsAlphaTestEnable, 1}},
         {HwStateAlphaTestEnable, HwStateAlphaRef, HwStateAlphaFunc},
         {{51, 12, 3, 6}, {51, 0, 11, (128u << 2) | (128u >> 6)}, {0, 20, 1, 1}}},
        {"alpha reference 1.0 gives 255",
         [](GlContext* c, GlHwBackEndState*) { c->state.raster.alpha_ref = 1.0f, c->state.raster.alpha_func = GL_LESS; },
         __glHwEmitAlphaTest, kGlHwRasterAlphaFunc, {{kRsAlphaRef, 255}, {kRsAlphaFunc, 2}},
         {HwStateAlphaTestEnable, HwStateAlphaRef, HwStateAlphaFunc}, {{51, 0, 11, 1024}, {51, 12, 3, 1}}},
        {"depth function LEQUAL, test and write",
         [](GlContext* c, GlHwBackEndState*) {
             // The render state takes the Direct3D 9 code 4 for LEQUAL, while the image field
             // again holds the code less one, 3. The enables are checked through their slots and
             // ids alone.
             c->state.raster.depth_func = GL_LEQUAL, c->state.enables.depth_test = 1, c->state.raster.depth_write = 1;
         },
         __glHwEmitDepthState, kGlHwRasterDepthFunc | kGlHwRasterDepthTest | kGlHwRasterDepthMask,
         {{kRsZFunc, 4}, {kRsZEnable, 1}, {kRsZWriteEnable, 1}},
         {HwStateDepthFunc, HwStateDepthEnable, HwStateDepthWrite}, {{19, 16, 3, 3}}},
        {"blend SRC_ALPHA, ONE_MINUS_SRC_ALPHA, on",
         [](GlContext* c, GlHwBackEndState*) {
             // Colour and alpha get the same factors and equation, which is why
             // kRsSeparateAlphaBlend is expected to be 0. Unlike the compare functions, the
             // factors go into word 52 without subtracting one: 5 in bits 0 to 3 and 6 in bits 4
             // to 7.
             GlRasterState& r = c->state.raster;
             r.blend_src_rgb = r.blend_src_alpha = GL_SRC_ALPHA;
             r.blend_dst_rgb = r.blend_dst_alpha = GL_ONE_MINUS_SRC_ALPHA;
             r.blend_eq_rgb = r.blend_eq_alpha = GL_FUNC_ADD;
             c->state.enables.blend = 1;
         },
         __glHwEmitBlendState, kGlHwRasterBlendFunc | kGlHwRasterBlendEquation | kGlHwRasterBlendEnable,
         {{kRsSrcBlend, 5}, {kRsDestBlend, 6}, {kRsSrcBlendAlpha, 5}, {kRsDestBlendAlpha, 6}, {kRsBlendOp, 1},
          {kRsAlphaBlendEnable, 1}, {kRsSeparateAlphaBlend, 0}},
         {HwStateSrcBlend, HwStateDestBlend, HwStateSrcBlendAlpha, HwStateDestBlendAlpha, HwStateBlendFactor,
          HwStateBlend181, HwStateAlphaBlendEnable},
         {{52, 0, 4, 5}, {52, 4, 4, 6}, {52, 8, 3, 1}, {52, 11, 1, 1}, {52, 23, 1, 0}, {2130, 0, 4, 1}}},
        {"blend with the constant alpha: the blend factor holds alpha",
         [](GlContext* c, GlHwBackEndState*) {
             GlRasterState& r = c->state.raster;
             // Direct3D 9 has one blend factor applied channel by channel and no separate
             // constant-alpha factor. The emitter therefore selects 14 and 15 and repeats the
             // alpha in all four bytes: 0.5 becomes 0x80, hence 0x80808080. The red of blend_color
             // would show up in the slot if the colour were used instead.
             r.blend_src_rgb = r.blend_src_alpha = GL_CONSTANT_ALPHA;
             r.blend_dst_rgb = r.blend_dst_alpha = GL_ONE_MINUS_CONSTANT_ALPHA;
             r.blend_color[0] = 1.0f, r.blend_color[1] = r.blend_color[2] = 0.0f, r.blend_color[3] = 0.5f;
         },
         __glHwEmitBlendState, kGlHwRasterBlendFunc,
         {{kRsSrcBlend, 14}, {kRsDestBlend, 15}, {kRsBlendFactor, 0x80808080}},
         {HwStateSrcBlend, HwStateDestBlend, HwStateSrcBlendAlpha, HwStateDestBlendAlpha, HwStateBlendFactor},
         {{52, 0, 4, 14}, {52, 4, 4, 15}, {53, 0, 24, 0x808080}, {54, 0, 8, 0x80}}},
        {"colour mask red and blue",
         [](GlContext* c, GlHwBackEndState*) {
             // Component i of color_write becomes bit i of the mask, so red and blue give 1 + 4 =
             // 5.
             uint8_t* w = c->state.raster.color_write;
             w[0] = 1, w[1] = 0, w[2] = 1, w[3] = 0;
         },
         __glHwEmitColorMask, kGlHwRasterColorMask, {{kRsColorWriteEnable, 5}}, {HwStateColorWrite},
         {{83, 0, 4, 5}}},
        {"viewport on the window: y mirrored",
         [](GlContext* c, GlHwBackEndState*) {
             // GL counts rows from the bottom and the layer from the top, so y becomes 48 - 10 -
             // 20 = 18. The depth range is stored as a float without its sign and its low 8 bits:
             // 0.25f is 0x3E800000, which leaves 0x3E8000. The framebuffer-object row that follows
             // reuses this viewport and expects y to stay 10.
             int32_t* v = c->state.viewport;
             v[0] = 4, v[1] = 10, v[2] = 32, v[3] = 20;
             c->state.raster.depth_near = 0.25f, c->state.raster.depth_far = 0.75f;
         },
         __glHwEmitViewport, kGlHwRasterViewport | kGlHwRasterDepthRange, {}, {HwStateViewport},
         {{kG4ViewportFirst, 0, 24, 4}, {kG4ViewportFirst + 1, 0, 24, 48 - 10 - 20}, {kG4ViewportFirst + 2, 0, 24, 32},
          {kG4ViewportFirst + 3, 0, 24, 20}, {kG4ViewportFirst + 4, 0, 24, (Bits(0.25f) & 0x7FFFFFFF) >> 8},
          {kG4ViewportFirst + 5, 0, 24, (Bits(0.75f) & 0x7FFFFFFF) >> 8}}},
        {"viewport on a framebuffer object: as given",
         [](GlContext*, GlHwBackEndState* s) { s->emit.fbo_bound = 1; }, __glHwEmitViewport, kGlHwRasterViewport,
         {}, {HwStateViewport}, {{kG4ViewportFirst + 1, 0, 24, 10}}},
        {"scissor larger than the window: clamped to it",
         [](GlContext* c, GlHwBackEndState* s) {
             // The row before left fbo_bound at 1. It has to return to 0 here, or this row and the
             // later scissor, viewport and culling expectations would not see a mirrored window.
             s->emit.fbo_bound = 0;
             int32_t* sc = c->state.scissor;
             // The box runs from -10 to 190 in both directions and is cut to 0..64 and 0..48. The
             // viewport of this row also reaches past both sides of the window and must not let
             // the edges out of it.
             sc[0] = -10, sc[1] = -10, sc[2] = 200, sc[3] = 200;
             int32_t* v = c->state.viewport;
             v[0] = -5, v[1] = 0, v[2] = 100, v[3] = 48;
             c->state.enables.scissor_test = 0;
         },
         __glHwEmitScissor, kGlHwRasterScissorBox | kGlHwRasterScissorTest, {{kRsScissorTestEnable, 0}},
         {HwStateScissorRect, HwStateScissorEnable},
         {{kG4ViewportFirst + 6, 0, 24, 0}, {kG4ViewportFirst + 7, 0, 24, 0}, {kG4ViewportFirst + 8, 0, 24, 0},
          {kG4ViewportFirst + 9, 0, 24, 64}, {kG4ViewportFirst + 10, 0, 24, 48}}},
        {"scissor inside the viewport, mirrored, test off",
         [](GlContext* c, GlHwBackEndState*) {
             int32_t* sc = c->state.scissor;
             // The words hold edges, not sizes: left 8, top 48 - 4 - 8 = 36, right 8 + 16 = 24 and
             // bottom 48 - 4 = 44. The scissor test is still off from the row before, yet the
             // rectangle reaches the words.
             sc[0] = 8, sc[1] = 4, sc[2] = 16, sc[3] = 8;
             int32_t* v = c->state.viewport;
             v[0] = 0, v[1] = 0, v[2] = 64, v[3] = 48;
         },
         __glHwEmitScissor, kGlHwRasterScissorBox, {}, {HwStateScissorRect},
         {{kG4ViewportFirst + 7, 0, 24, 8}, {kG4ViewportFirst + 8, 0, 24, 48 - 4 - 8},
          {kG4ViewportFirst + 9, 0, 24, 24}, {kG4ViewportFirst + 10, 0, 24, 48 - 4}}},
        {"fog colour",
         [](GlContext* c, GlHwBackEndState*) {
             float* f = c->state.fog.color;
             // The slot packs alpha, red, green and blue from the top byte down, and 0.5 rounds up
             // to 0x80. In the words, 0x80 becomes floor(128 / 255 x 1024) = 514, and 0xFF becomes
             // 1024, which needs the eleventh bit of the field.
             f[0] = 1.0f, f[1] = 0.5f, f[2] = 0.0f, f[3] = 1.0f;
         },
         __glHwEmitFogState, kGlHwPrimFogColor, {{kRsFogColor, 0xFFFF8000}}, {HwStateFogColor},
         {{113, 12, 11, Fixed10(0x80)}, {113, 0, 11, 0}, {114, 0, 11, Fixed10(0xFF)}}},
        {"GL_EXP fog of the depth: per pixel",
         [](GlContext* c, GlHwBackEndState*) {
             // The fog mode goes to one of two slots and the other gets 0: kRsFogTableMode when
             // fog is computed per pixel, slot 140 when it is per vertex. Of the three mode rows,
             // this is the one that expects the table. The GL_LINEAR row keeps this depth source
             // and still goes per vertex.
             c->state.fog.mode = GL_EXP, c->state.fog.coord_source = GL_FRAGMENT_DEPTH, c->state.enables.fog = 1;
         },
         __glHwEmitFogState, kGlHwPrimFogModes, {{kRsFogTableMode, 1}, {140, 0}, {kRsFogEnable, 1}},
         {HwStateFogTableMode, HwStateFogEnable}, {{112, 0, 3, 3}, {112, 8, 3, 4}, {0, 8, 4, 0xF}}},
        {"GL_LINEAR fog: per vertex",
         [](GlContext* c, GlHwBackEndState*) { c->state.fog.mode = GL_LINEAR; }, __glHwEmitFogState,
         kGlHwPrimFogModes, {{kRsFogTableMode, 0}, {140, 3}},
         {HwStateFogTableMode, HwStateFogVertexMode, HwStateFogEnable}, {{112, 0, 3, 0}}},
        {"GL_EXP fog of the fog coordinate: per vertex, word 1",
         [](GlContext* c, GlHwBackEndState*) {
             // The same GL_EXP as two rows earlier, with the source changed to the fog coordinate.
             // That alone moves the mode from the table slot to slot 140, so the choice depends on
             // the mode and the source together.
             c->state.fog.mode = GL_EXP, c->state.fog.coord_source = GL_FOG_COORDINATE;
         },
         __glHwEmitFogState, kGlHwPrimFogModes, {{kRsFogTableMode, 0}, {140, 1}},
         {HwStateFogTableMode, HwStateFogVertexMode, HwStateFogEnable}, {{112, 0, 3, 0}}},
        {"fog start, end and density",
         [](GlContext* c, GlHwBackEndState*) {
             // The slots take the raw float bits. Word 120 keeps the top 13 bits of the density
             // below its sign: 0.5f is 0x3F000000, and shifted right by 18 it gives 0xFC0.
             c->state.fog.start = 2.0f, c->state.fog.end = 10.0f, c->state.fog.density = 0.5f;
         },
         __glHwEmitFogState, kGlHwPrimFogParams,
         {{kRsFogStart, Bits(2.0f)}, {kRsFogEnd, Bits(10.0f)}, {kRsFogDensity, Bits(0.5f)}},
         {HwStateFogStart, HwStateFogEnd, HwStateFogDensity},
         {{120, 8, 13, (Bits(0.5f) & 0x7FFFFFFF) >> 18}}},
        {"cull back faces, front CCW, on the mirrored window: the chip culls clockwise",
         [](GlContext* c, GlHwBackEndState*) {
             // With GL_CCW in front, back faces are the clockwise ones, and code 2 culls
             // clockwise. Word 1 bit 7 turns culling on, and word 2130 bit 8 picks the winding, 0
             // for clockwise and 1 for counter-clockwise. The next two rows change one input each:
             // the culled face gives code 3, and disabling gives code 1 with bit 7 clear.
             c->state.enables.cull_face = 1, c->state.raster.cull_face = GL_BACK, c->state.raster.front_face = GL_CCW;
         },
         __glHwEmitCullState, kGlHwPrimCullEnable, {{kRsCullMode, 2}}, {HwStateCullMode},
         {{1, 7, 1, 1}, {2130, 8, 1, 0}}},
        {"cull front faces, front CCW: counter-clockwise",
         [](GlContext* c, GlHwBackEndState*) { c->state.raster.cull_face = GL_FRONT; }, __glHwEmitCullState,
         kGlHwPrimCullFace, {{kRsCullMode, 3}}, {HwStateCullMode}, {{1, 7, 1, 1}, {2130, 8, 1, 1}}},
        {"culling off",
         [](GlContext* c, GlHwBackEndState*) { c->state.enables.cull_face = 0; }, __glHwEmitCullState,
         kGlHwPrimCullEnable, {{kRsCullMode, 1}}, {HwStateCullMode}, {{1, 7, 1, 0}}},
        {"flat shading",
         [](GlContext* c, GlHwBackEndState*) { c->state.lighting.shade_model = GL_FLAT; }, __glHwEmitShadeModel, 1,
         {{kRsShadeMode, 1}}, {HwStateShadeMode}, {{2, 0, 1, 1}}},
        {"polygon mode front line",
         [](GlContext* c, GlHwBackEndState*) {
             // The two sides ask for different modes, and the front one is expected to win:
             // GL_LINE gives code 2, whereas the back's GL_FILL would give 3.
             c->state.raster.polygon_front = GL_LINE, c->state.raster.polygon_back = GL_FILL;
         },
         __glHwEmitPolygonMode, kGlHwPrimPolygonMode, {{kRsFillMode, 2}}, {HwStateFillMode}, {{2, 4, 2, 2}}},
        {"point size 4: sprites",
         [](GlContext* c, GlHwBackEndState*) {
             // The three point rows pin down the sprite flag: size 4 sets it, size 1 sets it with
             // point smoothing, and size 1 without smoothing clears it. Here 4.0f is 0x40800000,
             // so both size words hold 0x408000. The limits 0 and 64 stay in force for the
             // following two rows.
             c->state.raster.point_size = 4.0f, c->state.raster.point_min = 0.0f, c->state.raster.point_max = 64.0f;
         },
         __glHwEmitPointLineState, kGlHwPrimPointSize,
         {{kRsPointSize, Bits(4.0f)}, {kRsPointSizeMax, Bits(64.0f)}, {kRsPointSpriteEnable, 1}},
         {HwStatePointSize, HwStatePointSprite},
         {{2137, 0, 24, (Bits(4.0f) & 0x7FFFFFFF) >> 8}, {2138, 0, 24, (Bits(4.0f) & 0x7FFFFFFF) >> 8},
          {1, 21, 1, 1}, {1822, 1, 1, 1}}},
        {"point size 1 with point smoothing keeps the sprite flag",
         [](GlContext* c, GlHwBackEndState*) { c->state.raster.point_size = 1.0f, c->state.enables.point_smooth = 1; },
         __glHwEmitPointLineState, kGlHwPrimPointSize, {{kRsPointSpriteEnable, 1}},
         {HwStatePointSize, HwStatePointSprite}, {{1, 21, 1, 1}}},
        {"point size 1 without smoothing: no sprites",
         [](GlContext* c, GlHwBackEndState*) { c->state.enables.point_smooth = 0; }, __glHwEmitPointLineState,
         kGlHwPrimPointSize, {{kRsPointSpriteEnable, 0}}, {HwStatePointSize, HwStatePointSprite},
         {{1, 21, 1, 0}}},
        {"line stipple 3 x 0xF0F0",
         [](GlContext* c, GlHwBackEndState*) {
             c->state.enables.line_stipple_active = 1;
             // Factor and pattern go into words of their own, unchanged. The row lists no
             // render-state slot, so the words and ids are its whole check.
             c->state.raster.stipple_factor = 3, c->state.raster.stipple_pattern = 0xF0F0;
         },
         __glHwEmitPointLineState, kGlHwPrimLineStipple, {}, {HwStateStateFlag0, HwStateLinePattern},
         {{1, 0, 1, 1}, {132, 0, 16, 3}, {133, 0, 16, 0xF0F0}}},
        {"polygon offset on fill",
         [](GlContext* c, GlHwBackEndState*) {
             c->state.raster.offset_factor = 2.0f, c->state.raster.offset_units = 1.0f;
             // The polygon-mode row left the front mode at GL_LINE. It is put back to GL_FILL
             // because in GL offset_fill applies to filled polygons only. The factor and units are
             // expected in their slots as raw float bits.
             c->state.enables.offset_fill = 1, c->state.raster.polygon_front = GL_FILL;
         },
         __glHwEmitPolygonOffset, kGlHwPrimOffset | kGlHwPrimOffsetEnables,
         {{kRsSlopeScaleDepthBias, Bits(2.0f)}, {kRsDepthBias, Bits(1.0f)}},
         {HwStateFillMode, HwStateDepthBias}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Changes the GL state before Run, whose Settle then clears marks left by the previous
        // row. The ids seen are thus the work of this row's emitter alone.
        row.set(ctx, state);
        const Emitted e = Run(row.emitter, row.dirty);
        for (const auto& [slot, value] : row.render_states) EXPECT_EQ(hw->render_state[slot], value) << "slot " << slot;
        // Whole sets are compared, so an id marked without need fails the row just as a missing
        // one does.
        EXPECT_EQ(e.ids, Handlers(row.ids));
        ExpectFields(e, row.words);
    }
}

// Two-sided stencil is expected when the faces differ in an operation, but not when they differ in
// the write mask alone. The first half covers the mask, the second half an operation.
TEST_F(GlHwEmitTest, StencilIsTwoSidedOnlyWhenTheTestsOrOperationsDiffer) {
    GlStencilSet& st = R().stencil_effective;
    // Reads as function, reference, compare mask, stencil-fail, depth-fail and pass operations,
    // and write mask. Three of the expected slots are 3 for different reasons: GL_EQUAL maps to 3,
    // the reference is 3, and GL_REPLACE maps to 3.
    st.front = GlStencilFace{GL_EQUAL, 3, 0xFF, GL_KEEP, GL_INCR, GL_REPLACE, 0x0F};
    st.back = st.front;
    st.back.write_mask = 0xF0;
    En().stencil_test = 1;
    Emitted e = Run(__glHwEmitStencilState, kGlHwRasterStencilFront | kGlHwRasterStencilBack |
                                                 kGlHwRasterStencilTest | kGlHwRasterStencilFrontMask |
                                                 kGlHwRasterStencilBackMask);
    EXPECT_EQ(hw->render_state[kRsTwoSidedStencil], 0u);
    EXPECT_EQ(state->emit.two_sided_stencil, 0u);
    EXPECT_EQ(hw->render_state[kRsStencilFunc], 3u);
    EXPECT_EQ(hw->render_state[kRsStencilRef], 3u);
    EXPECT_EQ(hw->render_state[kRsStencilZFail], 4u);
    EXPECT_EQ(hw->render_state[kRsStencilPass], 3u);
    EXPECT_EQ(hw->render_state[kRsStencilWriteMask], 0x0Fu);
    // Direct3D 9 has a single stencil write mask, and it takes the front's 0x0F. The back's 0xF0
    // is kept beside it in the emitter state instead of being lost.
    EXPECT_EQ(state->emit.back_write_mask, 0xF0u);
    EXPECT_EQ(e.ids, Handlers({HwStateStencilMisc, HwStateStencilEnable, HwStateStencilWriteMask}));

    // GL_INVERT in place of GL_REPLACE on the back makes the operations differ. The back's dirty
    // bit is enough to turn two-sided mode on and to store code 6 in the Ccw slot; the enable and
    // the write mask are not marked again.
    st.back.zpass = GL_INVERT;
    e = Run(__glHwEmitStencilState, kGlHwRasterStencilBack);
    EXPECT_EQ(hw->render_state[kRsTwoSidedStencil], 1u);
    EXPECT_EQ(hw->render_state[kRsCcwStencilPass], 6u);
    EXPECT_EQ(e.ids, Handlers({HwStateStencilMisc, HwStateTwoSidedStencil}));
}

// Column-major GL matrices of glOrtho and glFrustum.
void Ortho(float* m, float l, float r, float b, float t, float n, float f) {
    // Clears what an earlier matrix left behind, above all m[11], which Frustum sets to -1 and
    // which has to be 0 here. For near 1 and far 3 this gives m[10] = -1 and m[14] = -2, so eye z
    // of -1 and -3 map to depths -1 and 1.
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2 / (r - l), m[5] = 2 / (t - b), m[10] = -2 / (f - n);
    m[12] = -(r + l) / (r - l), m[13] = -(t + b) / (t - b), m[14] = -(f + n) / (f - n), m[15] = 1;
}
void Frustum(float* m, float l, float r, float b, float t, float n, float f) {
    // m[15] must stay 0 and m[11] be -1, so that clip w equals the distance from the eye. Near 1
    // and far 3 give m[10] = -2 and m[14] = -3: at distance 3, clip z is 6 - 3 = 3 and w is 3, so
    // the depth is 1.
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2 * n / (r - l), m[5] = 2 * n / (t - b), m[8] = (r + l) / (r - l), m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n), m[11] = -1, m[14] = -2 * f * n / (f - n);
}

// Checks that the emitter recovers the near and far distances from the matrix alone, since GL
// hands it no such values. With the perspective matrix, far is P[14] / (P[10] + 1) and near is
// P[14] / (P[10] - 1): for 1..3, -3 / -1 = 3 and -3 / -3 = 1.
TEST_F(GlHwEmitTest, DepthFromTheProjectionGivesTheEyeDistancesAndTheFogKind) {
    struct Case {
        const char* name;
        bool ortho;
        float n, f;
        ULONG fog_of_z;  // word 112 bit 4
    };
    const Case cases[] = {{"glFrustum 1..3", false, 1.0f, 3.0f, 0}, {"glFrustum 0.5..100", false, 0.5f, 100.0f, 0},
                          {"glOrtho 1..3", true, 1.0f, 3.0f, 1}, {"glOrtho -1..1", true, -1.0f, 1.0f, 1}};
    // Points at the matrix on top of the projection stack, so the writes below replace the
    // projection in place without a GL call to mark it. The dirty bits given to Run stand in for
    // that mark.
    float* P = ctx->xform.projection_top->matrix.m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (c.ortho ? Ortho : Frustum)(P, -1, 1, -1, 1, c.n, c.f);
        const Emitted e = Run(__glHwEmitDepthRangeFromProjection, 0x4);
        // Depth 0 lies at the near plane's eye distance, depth 1 at the far's.
        EXPECT_NEAR(state->emit.projection_depth[1], c.n, 1e-4f * std::fabs(c.f));
        // projection_depth keeps the far distance at index 0 and the near one at index 1. The
        // tolerance grows with the far distance, to 0.01 for 0.5..100, because the values pass
        // through float matrix entries.
        EXPECT_NEAR(state->emit.projection_depth[0], c.f, 1e-4f * std::fabs(c.f));
        EXPECT_EQ(state->emit.ortho, c.ortho ? 1u : 0u);
        EXPECT_EQ(e.ids, Handlers({HwStateFogRange}));
        // An orthographic projection leaves clip w at 1 for each vertex, so w says nothing about
        // distance and fog has to use z. In perspective, w is the eye distance itself.
        ExpectFields(e, {{112, 4, 1, c.fog_of_z}});
        if (!c.ortho) {
            // w_info runs near first, the reverse of projection_depth. It is checked for
            // perspective alone.
            EXPECT_FLOAT_EQ(hw->w_info[0], state->emit.projection_depth[1]);
            EXPECT_FLOAT_EQ(hw->w_info[1], state->emit.projection_depth[0]);
        }
    }
    // A projection without depth (P[10] = 0 and P[11] = 0, or P[10] = -1 in
    // perspective) divides by zero: the values stay and nothing is marked.
    const float before = state->emit.projection_depth[0];
    Ortho(P, -1, 1, -1, 1, 1, 3);
    P[10] = 0.0f;
    EXPECT_TRUE(Run(__glHwEmitDepthRangeFromProjection, 0x4).ids.empty());
    Frustum(P, -1, 1, -1, 1, 1, 3);
    // P[10] + 1 becomes 0, the divisor of the far distance. This is the form of a perspective
    // matrix whose far plane lies at infinity.
    P[10] = -1.0f;
    EXPECT_TRUE(Run(__glHwEmitDepthRangeFromProjection, 0x4).ids.empty());
    EXPECT_EQ(state->emit.projection_depth[0], before);
}

TEST_F(GlHwEmitTest, ClipPlanesAndTheirTransform) {
    float* P = ctx->xform.projection_top->matrix.m;
    float* M = ctx->xform.modelview_top->matrix.m;
    Frustum(P, -1, 1, -1, 1, 1, 10);
    std::memset(M, 0, 16 * sizeof(float));
    // In column-major order M[12] is the x translation, so x goes to 2x + 3. An uneven scale with
    // a move makes the inverse differ from a transpose, so a mix-up of the two would show.
    M[0] = 2, M[5] = 1, M[10] = 1, M[15] = 1, M[12] = 3;  // scale x by 2, move by 3
    const float plane[4] = {1, 0, 0, -0.5f};
    std::memcpy(R().clip_planes[2], plane, sizeof plane);
    En().clip_plane_mask = 0x4;
    // Plane index 2 appears in both bits, as 2 and as 16 + 2, and matches the enable mask 0x4 and
    // the array element filled above.
    const Emitted e = Run(__glHwEmitUserClipPlanes, (1u << 2) | (1u << 18));
    EXPECT_EQ(e.ids, Handlers({HwStateClipPlaneEnable, HwStateClipPlanes}));
    EXPECT_EQ(hw->render_state[152], 0x4u);
    // The plane itself is stored byte for byte as given. The matrix is not folded into it; it is
    // kept separately in clip_transform, which the loop below checks.
    EXPECT_EQ(std::memcmp(hw->clip_plane[2], plane, sizeof plane), 0);
    ASSERT_EQ(state->emit.clip_transform_valid, 1u);
    // The rows of the inverse times P x M give the identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // pm is the element of P x M in row k and column c, taken from two column-major
            // arrays, while clip_transform is indexed by rows. The product is built in double
            // because float rounding, near 1e-7, would exceed the tolerance of 1e-9.
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                double pm = 0;
                for (int j = 0; j < 4; ++j) pm += double{P[4 * j + k]} * M[4 * c + j];
                sum += state->emit.clip_transform[4 * r + k] * pm;
            }
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-9) << r << "," << c;
        }
    // A singular product keeps the last transform and marks nothing.
    const double kept = state->emit.clip_transform[0];
    std::memset(M, 0, 16 * sizeof(float));
    const Emitted singular = Run(__glHwEmitClipPlaneTransform, 0);
    EXPECT_TRUE(singular.ids.empty());
    // The old numbers stay in place while the valid flag drops to 0, so the flag is the only sign
    // that they no longer fit the current matrices. Code that uses the transform has to look at it
    // first.
    EXPECT_EQ(state->emit.clip_transform_valid, 0u);
    EXPECT_EQ(state->emit.clip_transform[0], kept);
}

TEST_F(GlHwEmitTest, TheViewportMirrorFlipsTheCulledWinding) {
    // The viewport is emitted on the window first, so that the change to a framebuffer object
    // further down is a real change of mirroring for the emitter to notice.
    Run(__glHwEmitViewport, kGlHwRasterViewport);
    En().cull_face = 1;
    R().cull_face = GL_BACK;
    R().front_face = GL_CCW;
    Run(__glHwEmitCullState, kGlHwPrimCullEnable);
    EXPECT_EQ(hw->render_state[kRsCullMode], 2u);
    // On a framebuffer object the rows are not mirrored: the winding the
    // chip sees is reversed, and the viewport's change re-emits the cull mode.
    state->emit.fbo_bound = 1;
    const Emitted e = Run(__glHwEmitViewport, kGlHwRasterViewport);
    // No cull emitter is called here: the viewport emitter alone moves the mode from 2 to 3.
    // Without that link, binding a framebuffer object would cull the wrong side until the next
    // cull change.
    EXPECT_EQ(hw->render_state[kRsCullMode], 3u);
    EXPECT_EQ(e.ids, Handlers({HwStateViewport, HwStateCullMode}));
}

TEST_F(GlHwEmitTest, InitialStateAtAttach) {
    EXPECT_EQ(hw->render_state[136], 1u);
    // The attach's validation then emits GL's blend colour (0, 0, 0, 0)
    // over the initial word.
    EXPECT_EQ(hw->render_state[kRsBlendFactor], 0u);
    EXPECT_EQ(state->emit.initial[0], 1u);
    EXPECT_EQ(state->emit.initial[2], 1u);
    EXPECT_EQ(state->emit.initial[3], 1u);
    // A second run writes all ones over the blend colour that validation stored. The initial state
    // therefore has to be emitted before the GL state; the other order would lose GL's colour.
    const Emitted e = Run(__glHwEmitInitialState, 0);
    EXPECT_EQ(hw->render_state[kRsBlendFactor], 0xFFFFFFFFu);
    EXPECT_EQ(e.ids, Handlers({HwStateClipping, HwStateBlendFactor, HwStateDither}));
}

}  // namespace
}  // namespace nivra_test
