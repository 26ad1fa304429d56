// The fragment-shader extension's front end through the entry stubs: the
// enum sets by table, the invalid bit and the instruction counters, the
// constants, calls out of order and the shader objects.
#include <gtest/gtest.h>

#include "tests/OpenGLCore/program/prog_front_hooks.h"

namespace nivra_test {
namespace {

// The tests call the extension by dispatch slot and then compare three things: the error read
// back, the back-end calls the fixture records in hooks, and the fragment-shader state inside the
// context. A definition runs from Begin to End, and a bad argument within it marks the shader
// invalid, so the failure shows up again as GL_INVALID_OPERATION at End. Table-driven tests run
// their rows on one context, so each row sets up the hooks it relies on. GlError takes the pending
// error away, which makes the place of each check part of the test.
constexpr GLuint kReg0 = GL_REG_0_ATI, kReg7 = GL_REG_7_ATI;

void Begin() { GlCall(kSlot_glBeginFragmentShaderATI); }
void End() { GlCall(kSlot_glEndFragmentShaderATI); }
void Bind(GLuint id) { GlCall(kSlot_glBindFragmentShaderATI, id); }
// The operation is fixed to GL_MOV_ATI, which takes one argument, so a refusal inside a definition
// can come only from the arguments a row varies.
void ColorOp1(GLuint dst, GLuint mask, GLuint mod, GLuint arg, GLuint rep, GLuint argmod) {
    GlCall(kSlot_glColorFragmentOp1ATI, GLenum{GL_MOV_ATI}, dst, mask, mod, arg, rep, argmod);
}
void Constant(GLuint dst, const float* v) { GlCall(kSlot_glSetFragmentShaderConstantATI, dst, v); }

class AtiFragmentShaderTest : public ProgFixture {
protected:
    // Shader 1 is bound without being generated first. Definitions therefore go to a named object
    // and not to the default shader, and name 1 is already taken when a test generates names.
    AtiFragmentShaderTest() { Bind(1); }
    // This returns a reference into the live context, so tests can both read the state and
    // overwrite it, as the constants test does with constant_dirty.
    GlFsState& Fs() { return Prog(c.ctx).fs; }
};

// A value outside its set has three effects: GL_INVALID_ENUM at the call, no call to the hook, and
// GL_INVALID_OPERATION at End. Saturate may stand alone or join one scale, but two scales together
// are refused. The mask covers three bits, so 7 passes and 8 does not.
TEST_F(AtiFragmentShaderTest, OperationArgumentsAreCheckedByTheirSets) {
    struct Row {
        const char* what;
        GLuint dst, mask, mod, arg, rep, argmod;
        bool ok;
    } rows[] = {
        {"plain", kReg0, 0, 0, kReg7, GL_NONE, 0, true},
        {"mask of three bits", kReg0, 7, 0, GL_ZERO, GL_NONE, 0, true},
        {"mask 8", kReg0, 8, 0, GL_ONE, GL_NONE, 0, false},
        {"2x and saturate", kReg0, 0, GL_2X_BIT_ATI | GL_SATURATE_BIT_ATI, GL_ONE, GL_NONE, 0, true},
        {"eighth and saturate", kReg0, 0, GL_EIGHTH_BIT_ATI | GL_SATURATE_BIT_ATI, GL_ONE, GL_NONE, 0, true},
        {"saturate alone", kReg0, 0, GL_SATURATE_BIT_ATI, GL_ONE, GL_NONE, 0, true},
        {"2x and 4x", kReg0, 0, GL_2X_BIT_ATI | GL_4X_BIT_ATI, GL_ONE, GL_NONE, 0, false},
        {"half and quarter", kReg0, 0, GL_HALF_BIT_ATI | GL_QUARTER_BIT_ATI, GL_ONE, GL_NONE, 0, false},
        {"modifier 128", kReg0, 0, 128, GL_ONE, GL_NONE, 0, false},
        {"destination register 8", kReg7 + 1, 0, 0, GL_ONE, GL_NONE, 0, false},
        {"primary colour", kReg0, 0, 0, GL_PRIMARY_COLOR_ARB, GL_ALPHA, 0, true},
        {"constant 7", kReg0, 0, 0, GL_CON_7_ATI, GL_BLUE, 0, true},
        {"constant 8", kReg0, 0, 0, GL_CON_7_ATI + 1, GL_NONE, 0, false},
        {"register 8 as argument", kReg0, 0, 0, kReg7 + 1, GL_NONE, 0, false},
        {"secondary interpolator", kReg0, 0, 0, GL_SECONDARY_INTERPOLATOR_ATI, GL_RED, 0, true},
        {"replicate green", kReg0, 0, 0, GL_ONE, GL_GREEN, 0, true},
        {"replicate other", kReg0, 0, 0, GL_ONE, 0x1907, 0, false},
        {"every argument modifier", kReg0, 0, 0, GL_ONE, GL_NONE,
         GL_2X_BIT_ATI | GL_COMP_BIT_ATI | GL_NEGATE_BIT_ATI | GL_BIAS_BIT_ATI, true},
        {"argument modifier 16", kReg0, 0, 0, GL_ONE, GL_NONE, 16, false},
    };
    for (const Row& r : rows) {
        // Records pile up across rows. Without this the second accepted row would count two
        // fs_color_op calls instead of one.
        hooks.calls.clear();
        Begin();
        ColorOp1(r.dst, r.mask, r.mod, r.arg, r.rep, r.argmod);
        // This must be read before End. Otherwise the operation's error would still be pending
        // when End's own result is checked.
        EXPECT_EQ(GlError(), r.ok ? GL_NO_ERROR : GL_INVALID_ENUM) << r.what;
        EXPECT_EQ(hooks.Calls("fs_color_op").size(), r.ok ? 1u : 0u) << r.what;
        End();
        EXPECT_EQ(GlError(), r.ok ? GL_NO_ERROR : GL_INVALID_OPERATION) << r.what;
    }
}

// Arguments reach the hook flat and in call order. The colour form has op, destination, mask and
// modifier, then three values per argument, so two arguments make 4 + 2 * 3 = 10 values.
TEST_F(AtiFragmentShaderTest, OperationsGoToTheirHooksWithEveryArgument) {
    Begin();
    GlCall(kSlot_glColorFragmentOp2ATI, GLenum{GL_DOT3_ATI}, kReg0, GLuint{7}, GLuint{0}, kReg0, GLuint{GL_NONE},
           GLuint{0}, GLuint{GL_CON_0_ATI}, GLuint{GL_NONE}, GLuint{GL_NEGATE_BIT_ATI});
    GlCall(kSlot_glAlphaFragmentOp3ATI, GLenum{GL_MAD_ATI}, kReg0, GLuint{0}, kReg0, GLuint{GL_NONE}, GLuint{0}, kReg7,
           GLuint{GL_ALPHA}, GLuint{0}, GLuint{GL_ONE}, GLuint{GL_NONE}, GLuint{0});
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    auto color = hooks.Calls("fs_color_op");
    ASSERT_EQ(color.size(), 1u);
    EXPECT_EQ(color[0].a, 2u);
    EXPECT_EQ(color[0].args, (std::vector<GLuint>{GL_DOT3_ATI, kReg0, 7, 0, kReg0, GL_NONE, 0, GL_CON_0_ATI, GL_NONE,
                                                   GL_NEGATE_BIT_ATI}));
    auto alpha = hooks.Calls("fs_alpha_op");
    ASSERT_EQ(alpha.size(), 1u);
    // The alpha form has no mask, so three arguments make 3 + 3 * 3 = 12 values.
    EXPECT_EQ(alpha[0].args.size(), 12u);
    // An op of the wrong arity: refused, and the definition ends invalid.
    GlCall(kSlot_glColorFragmentOp2ATI, GLenum{GL_MOV_ATI}, kReg0, GLuint{0}, GLuint{0}, kReg0, GLuint{GL_NONE},
           GLuint{0}, kReg0, GLuint{GL_NONE}, GLuint{0});
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    GlCall(kSlot_glAlphaFragmentOp1ATI, GLenum{GL_MOV_ATI}, kReg0, GLuint{0}, kReg0, GLuint{GL_NONE}, GLuint{0});
    // The count is still the one GL_MAD_ATI call from above; the valid GL_MOV_ATI after the
    // failure did not reach the hook.
    EXPECT_EQ(hooks.Calls("fs_alpha_op").size(), 1u);  // muted
    End();
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    // An invalid definition is dropped before the back end is asked to finish it.
    EXPECT_TRUE(hooks.Calls("fs_end").empty());
}

// Unlike the arithmetic operations, these two calls stay silent on a bad argument. The failure is
// kept in the shader and comes out at End, whether the front end or the hook refused.
TEST_F(AtiFragmentShaderTest, PassAndSampleCallsMarkTheShaderInvalidWithoutAnError) {
    struct Row {
        const char* what;
        bool sample;
        GLuint dst, coord;
        GLenum swizzle;
        uint32_t hook_error;
        bool ok;
    } rows[] = {
        {"pass", false, kReg0, GL_TEXTURE0 + 7, GL_SWIZZLE_STR_ATI, 0, true},
        {"sample from a register", true, kReg7, kReg0, GL_SWIZZLE_STRQ_DQ_ATI, 0, true},
        {"destination beyond register 7", false, kReg7 + 1, GL_TEXTURE0, GL_SWIZZLE_STR_ATI, 0, false},
        {"coordinate of unit 8", true, kReg0, GL_TEXTURE7 + 1, GL_SWIZZLE_STR_ATI, 0, false},
        {"swizzle beyond the set", false, kReg0, GL_TEXTURE0, GL_SWIZZLE_STRQ_DQ_ATI + 1, 0, false},
        {"the hook refuses", true, kReg0, GL_TEXTURE0, GL_SWIZZLE_STR_ATI, 1, false},
    };
    for (const Row& r : rows) {
        hooks.calls.clear();
        // This is set for each row, so a refusal asked for by one row does not carry over into the
        // next.
        hooks.fs_hook_error = r.hook_error;
        Begin();
        GlCall(r.sample ? kSlot_glSampleMapATI : kSlot_glPassTexCoordATI, r.dst, r.coord, r.swizzle);
        EXPECT_EQ(GlError(), GL_NO_ERROR) << r.what;
        End();
        EXPECT_EQ(GlError(), r.ok ? GL_NO_ERROR : GL_INVALID_OPERATION) << r.what;
        EXPECT_EQ(hooks.Calls("fs_end").size(), r.ok ? 1u : 0u) << r.what;
    }
}

// The hook is told how much to add to each of two counters per operation, so colour operations can
// drive the alpha counter as well. Eight operations adding 1 reach 8 and pass; nine reach 9 and
// fail. Status 0x8 passes alone, while 0x18 and 0x28 add bit 4 or bit 5 to it and fail.
TEST_F(AtiFragmentShaderTest, CountersAboveTheLimitAndConflictingStatusBitsInvalidate) {
    struct Row {
        const char* what;
        uint32_t ops, add0, add1, status;
        bool ok;
    } rows[] = {
        {"eight colour instructions", 8, 1, 0, 0, true},
        {"nine colour instructions", 9, 1, 0, 0, false},
        {"nine alpha instructions", 9, 0, 1, 0, false},
        {"bit 3 alone", 1, 0, 0, 0x8, true},
        {"bits 3 and 4", 1, 0, 0, 0x18, false},
        {"bits 3 and 5", 1, 0, 0, 0x28, false},
    };
    for (const Row& r : rows) {
        hooks.fs_counter_add[0] = r.add0;
        hooks.fs_counter_add[1] = r.add1;
        hooks.fs_status_bits = r.status;
        Begin();
        for (uint32_t i = 0; i < r.ops; ++i) ColorOp1(kReg0, 0, 0, GL_ONE, GL_NONE, 0);
        // The marks made by Begin and the operations are dropped here, so bit 0x4000 checked below
        // can only have been set by End.
        ClearMarks();
        End();
        EXPECT_EQ(GlError(), r.ok ? GL_NO_ERROR : GL_INVALID_OPERATION) << r.what;
        EXPECT_EQ((Fs().current->status & kFsStatusValid) != 0, r.ok) << r.what;
        EXPECT_EQ((ProgramWord() & 0x4000) != 0, r.ok) << r.what;
    }
    // A shader the end hook does not take is invalid.
    hooks.fs_status_bits = 0;
    // With the status bits cleared, the hook's false answer is the only reason left for End to
    // fail. The last row's 0x28 would have failed it anyway.
    hooks.fs_end_answer = false;
    Begin();
    End();
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    c.ctx->state.enables.fragment_shader = 1;
    __glUpdateFragmentShaderActive(c.ctx);
    // Enabling the stage is not enough: the update leaves an invalid shader out of force.
    EXPECT_EQ(Fs().in_force, 0);
}

// Outside a definition a constant goes to the context's table and sets its dirty bit. Inside one
// it goes to the hook and the shader's own mask. Slot 8 is the last one accepted in this test; 9
// and the value just below slot 0 are refused.
TEST_F(AtiFragmentShaderTest, ConstantsBySlotInsideAndOutsideADefinition) {
    const float v[4] = {1, 2, 3, 4};
    Constant(GL_CON_0_ATI + 8, v);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(Fs().constants[8][3], 4.0f);
    EXPECT_EQ(Fs().constant_dirty, 1u << 8);
    Constant(GL_CON_0_ATI + 9, v);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    Constant(GL_CON_0_ATI - 1, v);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // The bit is cleared by hand so that a repeated store of equal values can be seen to leave it
    // clear.
    Fs().constant_dirty = 0;
    Constant(GL_CON_0_ATI + 8, v);  // the same value
    EXPECT_EQ(Fs().constant_dirty, 0u);
    Begin();
    Constant(GL_CON_0_ATI + 2, v);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    auto k = hooks.Calls("fs_constant");
    // One record in total also shows that the earlier calls outside a definition did not go to
    // this hook.
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0].a, 2u);
    EXPECT_EQ(Fs().current->constant_mask, 1u << 2);
    EXPECT_EQ(Fs().constants[2][0], 0.0f);  // the global constant stays
    Constant(GL_CON_0_ATI + 9, v);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // The refused slot 9 invalidated the shader, so End fails although that error has already been
    // read.
    End();
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
}

TEST_F(AtiFragmentShaderTest, CallsOutOfOrderAreRefused) {
    End();
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    ColorOp1(kReg0, 0, 0, GL_ONE, GL_NONE, 0);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    GlCall(kSlot_glPassTexCoordATI, kReg0, GLuint{GL_TEXTURE0}, GLenum{GL_SWIZZLE_STR_ATI});
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    Begin();
    // The second Begin is refused but leaves the first definition open and valid. The same holds
    // for the bind, generate and delete calls below, which is why the End after them succeeds.
    Begin();
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    Bind(2);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    EXPECT_EQ(GlCall<GLuint>(kSlot_glGenFragmentShadersATI, GLuint{1}), 0u);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    GlCall(kSlot_glDeleteFragmentShaderATI, GLuint{1});  // deletion while recording
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    EXPECT_EQ(Fs().current->kind.name, 1u);
    End();
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    // Inside glBegin/glEnd.
    GlCall(kSlot_glBegin, GLenum{4});
    Begin();
    // The error is read after glEnd because glGetError is itself not allowed between glBegin and
    // glEnd.
    GlCall(kSlot_glEnd);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    EXPECT_FALSE(Fs().flags & 1);
    // A shader without a back-end record cannot be defined.
    hooks.fs_make_backend = false;
    // A name not used before is needed here, since the object must be made while the hook is
    // refusing back-end records.
    Bind(5);
    Begin();
    EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY);
    EXPECT_FALSE(Fs().flags & 1);
}

TEST_F(AtiFragmentShaderTest, ShaderObjectsAreNamedBoundAndDeleted) {
    EXPECT_EQ(GlCall<GLuint>(kSlot_glGenFragmentShadersATI, GLuint{0}), 0u);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    const GLuint first = GlCall<GLuint>(kSlot_glGenFragmentShadersATI, GLuint{3});
    // Three names are asked for and the first of the run is returned, so 2, 3 and 4 are reserved.
    EXPECT_EQ(first, 2u);  // 1 is in use by the fixture's bind
    GlCall(kSlot_glDeleteFragmentShaderATI, GLuint{0});
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // The address is saved before the deletion and afterwards only compared with the one the hook
    // was given, not read through.
    AtiFragmentShaderObject* one = Fs().current;
    GlCall(kSlot_glDeleteFragmentShaderATI, GLuint{1});
    // Deleting the bound shader falls back to the default one, so current does not keep pointing
    // at the deleted object.
    EXPECT_EQ(Fs().current, &Fs().default_shader);
    ASSERT_EQ(hooks.Calls("fs_release").size(), 1u);
    EXPECT_EQ(hooks.Calls("fs_release")[0].object, one);
    EXPECT_EQ(__glLookupName(c.ctx, ProgNs(c.ctx->ns.fragment_shaders), 1), nullptr);
}

}  // namespace
}  // namespace nivra_test
