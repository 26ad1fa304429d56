// glEnable, glDisable, glIsEnabled and the client-state switches through
// the entry stubs.
#include <functional>

#include "tests/OpenGLCore/core/gl_state_fixture.h"

namespace nivra_test {
namespace {

using EnableTest = GlStateTest;
using Be = GLboolean(GLAPIENTRY*)(GLenum);
using V1u = void(GLAPIENTRY*)(GLuint);

// The three helpers fetch an entry stub by its slot and call it through a function type given as
// the template argument. That type has to match the entry's parameters, return type and calling
// convention, because the compiler cannot check a slot number against it.
void Enable(GLenum cap) { Gl<V1e>(kSlot_glEnable)(cap); }
void Disable(GLenum cap) { Gl<V1e>(kSlot_glDisable)(cap); }
GLboolean IsEnabled(GLenum cap) { return Gl<Be>(kSlot_glIsEnabled)(cap); }

// Walks each capability through off, on, on again and off. The first Enable must flush the pending
// batch and leave exactly the listed marks, the repeated one must do nothing at all, and the query
// must follow each change.
TEST_F(EnableTest, EveryCapabilityOfTheTable) {
    // word 8: the back set's word (imaging); word 0: a unit or light word.
    const struct {
        GLenum cap;
        int word;
        uint32_t bits;
        // Number of the backend call that switching the capability on must make, looked up with
        // CallsOf(). No two rows share a number, so the expected count of one is not disturbed by
        // earlier rows.
        uint32_t hook;  // 0 none
    } kCases[] = {
        {GL_NORMALIZE, 3, 0x8, 0},
        {GL_RESCALE_NORMAL, 3, 0x10, 0},
        {GL_AUTO_NORMAL, 3, 0x1000, 0},
        {GL_MAP1_COLOR_4, 3, 0x400, 0},
        {GL_MAP1_VERTEX_4, 3, 0x400, 0},
        {GL_MAP2_COLOR_4 + 4, 3, 0x800, 0},
        {GL_LIGHTING, 4, 0x2, 0},
        {GL_LIGHT0 + 7, 5, 0x80, 0},
        {GL_COLOR_MATERIAL, 4, 0x80000, 38},
        {GL_COLOR_SUM, 3, 0x2000, 0},
        {GL_FOG, 2, 0x80, 0},
        {GL_POINT_SMOOTH, 2, 0x1000000, 0},
        {GL_LINE_SMOOTH, 2, 0x100000, 0},
        {GL_POLYGON_SMOOTH, 2, 0x10000, 0},
        {GL_POLYGON_STIPPLE, 2, 0x40000, 0},
        {GL_CULL_FACE, 2, 0x400, 0},
        {GL_POLYGON_OFFSET_POINT, 2, 0x2000, 0},
        {GL_POLYGON_OFFSET_LINE, 2, 0x4000, 0},
        {GL_POINT_SPRITE, 2, 0x20000000, 0},
        {GL_ALPHA_TEST, 1, 0x8, 0},
        {GL_STENCIL_TEST, 1, 0x800000, 0},
        {GL_STENCIL_TEST_TWO_SIDE_EXT, 1, 0x1FE0000, 0},
        {GL_DEPTH_BOUNDS_TEST_EXT, 1, 0x20000000, 0},
        {GL_SCISSOR_TEST, 1, 0x4000000, 0},
        {GL_BLEND, 1, 0x80, 0},
        {GL_COLOR_LOGIC_OP, 1, 0x200, 0},
        {GL_MULTISAMPLE, 3, 0x3C0, 0},
        {GL_SAMPLE_ALPHA_TO_COVERAGE, 3, 0x80, 0},
        {GL_SAMPLE_ALPHA_TO_ONE, 3, 0x100, 0},
        {GL_SAMPLE_COVERAGE, 3, 0x200, 0},
        {GL_TEXTURE_GEN_S, 7, 0x1, 0},
        {GL_TEXTURE_GEN_Q, 7, 0x1, 0},
        {GL_TEXTURE_2D, 7, 0x1, 0},
        {GL_TEXTURE_CUBE_MAP, 7, 0x1, 0},
        {GL_VERTEX_PROGRAM_ARB, 9, 0x1, 0},
        {GL_VERTEX_PROGRAM_POINT_SIZE_ARB, 9, 0x2, 0},
        {GL_VERTEX_PROGRAM_TWO_SIDE_ARB, 9, 0x4, 0},
        {GL_FRAGMENT_PROGRAM_ARB, 9, 0x8, 0},
        {GL_VERTEX_SHADER_EXT, 9, 0x800, 0},
        {GL_FRAGMENT_SHADER_ATI, 9, 0x2000, 0},
        {GL_COLOR_TABLE, 8, 0x20, 39},
        {GL_POST_CONVOLUTION_COLOR_TABLE, 8, 0x40, 40},
        {GL_POST_COLOR_MATRIX_COLOR_TABLE, 8, 0x80, 41},
        {GL_CONVOLUTION_1D, 8, 0x100, 42},
        {GL_CONVOLUTION_2D, 8, 0x200, 43},
        {GL_SEPARABLE_2D, 8, 0x400, 46},
        {GL_HISTOGRAM, 8, 0x800, 45},
        {GL_MINMAX, 8, 0x1000, 44},
    };
    for (const auto& c : kCases) {
        Clean();
        // The imaging rows compare this word for equality. A bit left by the row before, such as
        // 0x20 from GL_COLOR_TABLE, would spoil the 0x40 expected for
        // GL_POST_CONVOLUTION_COLOR_TABLE.
        ctx->state.acc_group[7] = 0;
        ctx->state.acc_summary = 0;
        PendBatch();
        EXPECT_EQ(IsEnabled(c.cap), 0) << std::hex << c.cap;
        // A query can flush too, as the deferred capabilities below show. Pending a fresh batch
        // here means the Flushed() check can only be satisfied by Enable itself.
        PendBatch();
        Enable(c.cap);
        EXPECT_EQ(Error(), GL_NO_ERROR) << std::hex << c.cap;
        EXPECT_TRUE(Flushed()) << std::hex << c.cap;
        if (c.word == 8) {
            EXPECT_EQ(ctx->state.acc_group[7], c.bits) << std::hex << c.cap;
            // Bit 8 of the summary (1 << 8 = 0x100) says that word 8 holds marks. The mask leaves
            // other summary bits out of the check.
            EXPECT_EQ(ctx->state.acc_summary & 0x100, 0x100u) << std::hex << c.cap;
        } else {
            EXPECT_EQ(Word(c.word), c.bits) << std::hex << c.cap;
        }
        if (c.hook) {
            EXPECT_EQ(backend.CallsOf(c.hook).size(), 1u) << std::hex << c.cap;
        }
        // Word 5 only tells which light changed, 1 << 7 = 0x80 here; the light's own mark word
        // tells what changed in it.
        if (c.cap == GL_LIGHT0 + 7) {
            EXPECT_EQ(ctx->marks.light[7], 0x1u);
        }
        // All texture rows share 0x1 in word 7, the bit of unit 0. The S and Q generators can only
        // be told apart by the unit's own marks, 0x20 and 0x100.
        if (c.cap == GL_TEXTURE_GEN_S) {
            EXPECT_EQ(ctx->marks.unit[0][0], 0x20u);
        }
        if (c.cap == GL_TEXTURE_GEN_Q) {
            EXPECT_EQ(ctx->marks.unit[0][0], 0x100u);
        }
        EXPECT_EQ(IsEnabled(c.cap), 1) << std::hex << c.cap;
        // Unchanged: nothing flushed or marked.
        Clean();
        PendBatch();
        Enable(c.cap);
        EXPECT_FALSE(Flushed()) << std::hex << c.cap;
        EXPECT_EQ(ctx->state.summary, 0u) << std::hex << c.cap;
        // The redundant Enable left the batch pending, so it is dropped by hand before the
        // capability is switched off.
        ctx->imm.begin_mode = 0;
        Disable(c.cap);
        EXPECT_EQ(IsEnabled(c.cap), 0) << std::hex << c.cap;
    }
}

// Covers the capabilities that break the pattern of the table: some are only noted as requests
// until something needs them, and clip planes mark even when nothing changes.
TEST_F(EnableTest, DeferredCapabilitiesAndClipPlanes) {
    PendBatch();
    Enable(GL_DEPTH_TEST);
    Enable(GL_POLYGON_OFFSET_FILL);
    Enable(GL_LINE_STIPPLE);
    EXPECT_FALSE(Flushed());
    // The stored flag still has its old value, since Enable only recorded the request. Code that
    // reads the flag directly must have the requests applied first.
    EXPECT_EQ(ctx->state.enables.depth_test, 0);
    EXPECT_EQ(ctx->state.raster.requested & 0x83, 0x03u);  // no stipple with the pattern all ones
    EXPECT_EQ(IsEnabled(GL_DEPTH_TEST), 1);               // the query applies
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(IsEnabled(GL_POLYGON_OFFSET_FILL), 1);
    // The query answers 1 although the request bit 0x80 was held back above, so that bit cannot be
    // used to tell whether the application enabled stippling.
    EXPECT_EQ(IsEnabled(GL_LINE_STIPPLE), 1);
    // Clip planes mark their enable bit every time.
    for (int k = 0; k < 2; ++k) {
        Clean();
        Enable(GL_CLIP_PLANE0 + 2);
        // Plane k marks bit 16 + k, so plane 2 gives bit 18. The second pass finds the plane
        // already on and must still mark it.
        EXPECT_EQ(Word(6), 1u << 18);
    }
    EXPECT_EQ(IsEnabled(GL_CLIP_PLANE0 + 2), 1);
    EXPECT_EQ(ctx->state.enables.clip_plane_mask, 0x4u);
    // Inside glBegin/glEnd the change is stored without a flush or error.
    Clean();
    Inside();
    Enable(GL_BLEND);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(ctx->state.enables.blend, 1);
    ctx->imm.begin_mode = 0;
}

TEST_F(EnableTest, LogicOpsTargetsAndUnknownCapabilities) {
    Enable(GL_INDEX_LOGIC_OP);  // an RGBA context: only the index flag
    EXPECT_EQ(ctx->state.enables.index_logic_op, 1);
    EXPECT_EQ(ctx->state.enables.logic_op, 0);
    EXPECT_EQ(IsEnabled(GL_INDEX_LOGIC_OP), 1);
    EXPECT_EQ(IsEnabled(GL_COLOR_LOGIC_OP), 0);
    Enable(GL_COLOR_LOGIC_OP);
    EXPECT_EQ(ctx->state.enables.logic_op, 1);
    // The target in force is the highest ranked one enabled.
    Enable(GL_TEXTURE_1D);
    EXPECT_EQ(ctx->state.enables.unit[0].target_in_force, kTarget1D);
    Enable(GL_TEXTURE_3D);
    EXPECT_EQ(ctx->state.enables.unit[0].target_in_force, kTarget3D);
    Enable(GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(ctx->state.enables.unit[0].target_in_force, kTargetCube);
    // GL_TEXTURE_1D and GL_TEXTURE_3D are both still on, so dropping the cube map has to pick the
    // best of what remains, not fall back to none.
    Disable(GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(ctx->state.enables.unit[0].target_in_force, kTarget3D);
    // Target enables belong to the active unit: unit 0 keeps its 3D target, yet the same query
    // answers 0 for unit 2.
    ctx->state.enables.active_unit = 2;  // another unit
    EXPECT_EQ(IsEnabled(GL_TEXTURE_3D), 0);
    Clean();
    // The last three names lie just past the end of their ranges: lights end at 7, clip planes at
    // 5 and the one-dimensional maps at GL_MAP1_VERTEX_4. They catch a range check that is one too
    // wide.
    for (GLenum bad : {0x1234u, GL_LIGHT0 + 8, GL_CLIP_PLANE0 + 6, GL_MAP1_VERTEX_4 + 1}) {
        Enable(bad);
        EXPECT_EQ(Error(), GL_INVALID_ENUM) << std::hex << bad;
        EXPECT_EQ(IsEnabled(bad), 0) << std::hex << bad;
        EXPECT_EQ(Error(), GL_INVALID_ENUM) << std::hex << bad;
    }
    EXPECT_EQ(ctx->state.summary, 0u);
}

TEST_F(EnableTest, ClientStateBits) {
    const struct {
        GLenum array;
        // Position of the array's bit in enabled_arrays, not a mask; the loop shifts 1 by it.
        uint32_t bit;
    } kCases[] = {{GL_VERTEX_ARRAY, 0},         {GL_WEIGHT_ARRAY_ARB, 1},      {GL_NORMAL_ARRAY, 2},
                  {GL_COLOR_ARRAY, 3},          {GL_SECONDARY_COLOR_ARRAY, 4}, {GL_FOG_COORDINATE_ARRAY, 5},
                  {GL_EDGE_FLAG_ARRAY, 6},      {GL_INDEX_ARRAY, 7},           {GL_TEXTURE_COORD_ARRAY, 11}};
    // Texture coordinate arrays take bit 8 plus the client unit, so unit 3 gives the 11 in the
    // last row.
    ctx->state.enables.client_active_unit = 3;
    for (const auto& c : kCases) {
        PendBatch();
        Gl<V1e>(kSlot_glEnableClientState)(c.array);
        EXPECT_FALSE(Flushed());
        EXPECT_EQ(ctx->state.enables.enabled_arrays, 1u << c.bit) << std::hex << c.array;
        EXPECT_EQ(IsEnabled(c.array), 1) << std::hex << c.array;
        Gl<V1e>(kSlot_glDisableClientState)(c.array);
        EXPECT_EQ(ctx->state.enables.enabled_arrays, 0u);
    }
    Enable(GL_NORMAL_ARRAY);  // forwarded
    EXPECT_EQ(ctx->state.enables.enabled_arrays, 0x4u);
    Disable(GL_NORMAL_ARRAY);
    // The element array has a flag of its own and takes no bit in enabled_arrays.
    Gl<V1e>(kSlot_glEnableClientState)(GL_ELEMENT_ARRAY_ATI);
    EXPECT_EQ(ctx->state.enables.element_array, 1);
    EXPECT_EQ(ctx->state.enables.enabled_arrays, 0u);
    // Generic attribute n uses bit 16 + n. Attribute 15 therefore lands on bit 31, the top of the
    // word, and index 16 in the refused calls below would have no bit left.
    Gl<V1u>(kSlot_glEnableVertexAttribArray)(15);
    EXPECT_EQ(ctx->state.enables.enabled_arrays, 1u << 31);
    Clean();
    const struct {
        std::function<void()> call;
        GLenum error;
    } kBad[] = {
        {[] { Gl<V1u>(kSlot_glEnableVertexAttribArray)(16); }, GL_INVALID_VALUE},
        {[] { Gl<V1u>(kSlot_glEnableVariantClientStateEXT)(0x20000001); }, GL_INVALID_VALUE},  // no such variant
        {[] { Gl<V1u>(kSlot_glDisableVariantClientStateEXT)(5); }, GL_INVALID_VALUE},
        {[] { Gl<V1e>(kSlot_glEnableClientState)(0x1234); }, GL_INVALID_ENUM},
        {[&] { Inside(), Gl<V1e>(kSlot_glEnableClientState)(GL_VERTEX_ARRAY); }, GL_INVALID_OPERATION},
        {[&] { Inside(), Gl<V1u>(kSlot_glDisableVertexAttribArray)(15); }, GL_INVALID_OPERATION},
    };
    // Bit 31 was set above and must survive each refused call. This matters most for the last row,
    // whose index 15 is valid: the glBegin/glEnd check has to come before the bit is cleared.
    for (const auto& b : kBad) {
        b.call();
        ctx->imm.begin_mode = 0;
        EXPECT_EQ(Error(), b.error);
        EXPECT_EQ(ctx->state.enables.enabled_arrays, 1u << 31);
    }
}

using IndexEnableTest = GlIndexStateTest;

// With a colour index context the roles turn round. A texture target is accepted without an error
// but stays off, while GL_INDEX_LOGIC_OP now drives logic_op and marks 0x200 in word 1, the bit
// that GL_COLOR_LOGIC_OP marks in an RGBA context.
TEST_F(IndexEnableTest, TextureTargetsAreIgnoredAndTheIndexLogicOpIsInForce) {
    Enable(GL_TEXTURE_2D);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(IsEnabled(GL_TEXTURE_2D), 0);
    Enable(GL_INDEX_LOGIC_OP);
    EXPECT_EQ(ctx->state.enables.logic_op, 1);
    EXPECT_EQ(Word(1), 0x200u);
}

}  // namespace
}  // namespace nivra_test
