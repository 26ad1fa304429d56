// The vertex-shader extension's front end through the entry stubs: every
// shader operation against every type combination, symbol ids and
// classes, bound GL state, invariant and local-constant values, the
// invalid bit, the buffers' limits, the queries and the shader objects.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tests/OpenGLCore/program/prog_front_hooks.h"

namespace nivra_test {
namespace {

// The tests build symbols with Gen, record operations between Begin and End, and then look at the
// error, the records in the vertex-shader state and the hook calls. A symbol id holds its class in
// the top three bits and its index below: 0x2 starts variants, 0x4 invariants, 0x6 local
// constants, 0x8 locals, 0xA fixed inputs and 0xC bound state. A failed operation marks the shader
// invalid, mutes the operations after it and makes End fail. Gen takes the count before the range,
// the reverse of the entry point's order.
GLuint Gen(GLenum type, GLenum storage, GLuint n = 1, GLenum range = GL_FULL_RANGE_EXT) {
    return GlCall<GLuint>(kSlot_glGenSymbolsEXT, type, storage, range, n);
}
void Begin() { GlCall(kSlot_glBeginVertexShaderEXT); }
void End() { GlCall(kSlot_glEndVertexShaderEXT); }
// In all three wrappers r is the symbol written and the ones after it are read, the same order as
// in the names of the combination table.
void Op1(GLenum op, GLuint r, GLuint a) { GlCall(kSlot_glShaderOp1EXT, op, r, a); }
void Op2(GLenum op, GLuint r, GLuint a, GLuint b) { GlCall(kSlot_glShaderOp2EXT, op, r, a, b); }
void Op3(GLenum op, GLuint r, GLuint a, GLuint b, GLuint c) { GlCall(kSlot_glShaderOp3EXT, op, r, a, b, c); }
void Bind(GLuint id) { GlCall(kSlot_glBindVertexShaderEXT, id); }

class ExtVertexShaderTest : public ProgFixture {
protected:
    // This returns the live state. Records in ops belong to the latest definition, so a test has
    // to look at them before its next Begin.
    GlVsState& Vs() { return Prog(c.ctx).vs; }
};

// The accepted combinations, written "result<-sources" with S, V, M.
const std::map<GLenum, std::pair<int, std::set<std::string>>> kAllowed = {
    {GL_OP_INDEX_EXT, {2, {"S<-SS", "V<-SV", "M<-SM"}}},
    {GL_OP_NEGATE_EXT, {1, {"S<-S", "V<-S", "V<-V"}}},
    {GL_OP_DOT3_EXT, {2, {"S<-VV", "V<-VV"}}},
    {GL_OP_DOT4_EXT, {2, {"S<-VV", "V<-VV"}}},
    {GL_OP_MUL_EXT, {2, {"S<-SS", "V<-SS", "V<-SV", "V<-VS", "V<-VV"}}},
    {GL_OP_ADD_EXT, {2, {"S<-SS", "V<-SS", "V<-SV", "V<-VS", "V<-VV"}}},
    {GL_OP_MADD_EXT, {3, {"S<-SSS", "V<-SSS", "V<-SVV", "V<-VSV", "V<-SSV", "V<-VVS", "V<-VSS", "V<-SVS", "V<-VVV"}}},
    {GL_OP_FRAC_EXT, {1, {"S<-S", "V<-S", "V<-V"}}},
    {GL_OP_MAX_EXT, {2, {"S<-SS", "V<-SS", "V<-SV", "V<-VS", "V<-VV"}}},
    {GL_OP_MIN_EXT, {2, {"S<-SS", "V<-SS", "V<-SV", "V<-VS", "V<-VV"}}},
    {GL_OP_SET_GE_EXT, {2, {"S<-SS", "V<-SS", "V<-SV", "V<-VS", "V<-VV"}}},
    {GL_OP_SET_LT_EXT, {2, {"S<-SS", "V<-SS", "V<-SV", "V<-VS", "V<-VV"}}},
    {GL_OP_CLAMP_EXT, {3, {"S<-SSS", "V<-SSS", "V<-VSS", "V<-VVS", "V<-VSV", "V<-VVV"}}},
    {GL_OP_FLOOR_EXT, {1, {"S<-S", "V<-S", "V<-V"}}},
    {GL_OP_ROUND_EXT, {1, {"S<-S", "V<-S", "V<-V"}}},
    {GL_OP_EXP_BASE_2_EXT, {1, {"S<-S"}}},
    {GL_OP_LOG_BASE_2_EXT, {1, {"S<-S"}}},
    {GL_OP_POWER_EXT, {2, {"S<-SS"}}},
    {GL_OP_RECIP_EXT, {1, {"S<-S"}}},
    {GL_OP_RECIP_SQRT_EXT, {1, {"S<-S"}}},
    {GL_OP_SUB_EXT, {2, {"S<-SS", "V<-SS", "V<-SV", "V<-VS", "V<-VV"}}},
    {GL_OP_CROSS_PRODUCT_EXT, {2, {"V<-VV"}}},
    {GL_OP_MULTIPLY_MATRIX_EXT, {2, {"V<-MV"}}},
    {GL_OP_MOV_EXT, {1, {"S<-S", "V<-S", "V<-V"}}},
};

// The test walks through every mix of scalar, vector and matrix for result and sources, so it
// catches combinations wrongly accepted as well as ones wrongly refused. A refused combination
// gives GL_INVALID_OPERATION and adds no record.
TEST_F(ExtVertexShaderTest, EveryOperationAcceptsExactlyItsTypeCombinations) {
    // Locals serve here because an operation may both read and write them. A variant as the result
    // would be refused whatever its type.
    const GLuint sym[3] = {Gen(GL_SCALAR_EXT, GL_LOCAL_EXT), Gen(GL_VECTOR_EXT, GL_LOCAL_EXT),
                           Gen(GL_MATRIX_EXT, GL_LOCAL_EXT)};
    const char kType[3] = {'S', 'V', 'M'};
    // Indices are handed out in order within a class, so the three locals get 0, 1 and 2.
    ASSERT_EQ(sym[0], 0x80000000u);
    ASSERT_EQ(sym[2], 0x80000002u);
    ASSERT_EQ(kAllowed.size(), 24u);
    for (const auto& [op, rule] : kAllowed) {
        const int args = rule.first;
        int combos = 1;
        // The result counts as one more place, so there are 9, 27 or 81 combinations for one, two
        // or three sources.
        for (int i = 0; i <= args; ++i) combos *= 3;
        for (int k = 0; k < combos; ++k) {
            int t[4] = {}, rest = k;
            std::string name;
            // The digits of k in base 3 pick the types, with the lowest digit for the result. With
            // two sources, k = 5 gives 2, 1, 0, which is M<-VS.
            for (int i = 0; i <= args; ++i) t[i] = rest % 3, rest /= 3;
            name += kType[t[0]];
            name += "<-";
            for (int i = 1; i <= args; ++i) name += kType[t[i]];
            // Each combination needs a definition of its own: after a refused one the shader is
            // muted, and op_count must start from zero again.
            Begin();
            if (args == 1) Op1(op, sym[t[0]], sym[t[1]]);
            if (args == 2) Op2(op, sym[t[0]], sym[t[1]], sym[t[2]]);
            if (args == 3) Op3(op, sym[t[0]], sym[t[1]], sym[t[2]], sym[t[3]]);
            const bool ok = rule.second.count(name) != 0;
            EXPECT_EQ(GlError(), ok ? GL_NO_ERROR : GL_INVALID_OPERATION) << std::hex << op << " " << name;
            EXPECT_EQ(Vs().op_count, ok ? 1u : 0u) << std::hex << op << " " << name;
            if (ok) {
                // The record keeps the operation as its distance from GL_OP_INDEX_EXT, not as the
                // enum itself.
                EXPECT_EQ(Vs().ops[0].code, op - GL_OP_INDEX_EXT);
            }
            End();
            // End fails after a refused combination. Its error is taken away here so that it is
            // not mistaken for the next combination's.
            GlError();
        }
    }
    // An operation called with the wrong argument count is refused.
    Begin();
    // ADD takes two sources, so the one-source entry point refuses it although both symbols are
    // vectors.
    Op1(GL_OP_ADD_EXT, sym[1], sym[1]);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    End();
    GlError();
}

// Indices count per class and not per type: two vectors take variants 0 and 1, and the scalar
// after them becomes 2. A refused request returns 0, which is no valid symbol id.
TEST_F(ExtVertexShaderTest, SymbolIdsCarryTheirClassAndTheTablesTheirLimits) {
    EXPECT_EQ(Gen(GL_VECTOR_EXT, GL_VARIANT_EXT, 2), 0x20000000u);
    EXPECT_EQ(Gen(GL_SCALAR_EXT, GL_VARIANT_EXT), 0x20000002u);
    EXPECT_EQ(Gen(GL_MATRIX_EXT, GL_INVARIANT_EXT), 0x40000000u);
    EXPECT_EQ(Gen(GL_VECTOR_EXT, GL_INVARIANT_EXT), 0x40000001u);
    const GLuint constant = Gen(GL_VECTOR_EXT, GL_LOCAL_CONSTANT_EXT, 1, GL_NORMALIZED_RANGE_EXT);
    EXPECT_EQ(constant, 0x60000000u);
    const VertexShaderSymbol* s = __glVsLookupSymbol(c.ctx, constant);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->reg, 256u);
    EXPECT_EQ(VsSymClass(*s), kVsClassLocalConstant);
    EXPECT_TRUE(s->flags & 0x20);  // normalized range
    EXPECT_EQ(Gen(GL_VECTOR_EXT, GL_LOCAL_EXT), 0x80000000u);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    // The invariant matrix took four value slots.
    EXPECT_EQ(__glVsLookupSymbol(c.ctx, 0x40000001u)->value_slot, 4u);
    // Totals stay below the limits: 3 variants made, 11 more fit, 12 do not.
    EXPECT_EQ(Gen(GL_VECTOR_EXT, GL_VARIANT_EXT, 12), 0u);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // 3 + 12 = 15 was refused and 3 + 11 = 14 fits. The run starts at index 3, so the refused
    // request used up no indices.
    EXPECT_EQ(Gen(GL_VECTOR_EXT, GL_VARIANT_EXT, 11), 0x20000003u);
    // One local exists already, so this asks for a total of 16.
    EXPECT_EQ(Gen(GL_VECTOR_EXT, GL_LOCAL_EXT, 15), 0u);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    EXPECT_EQ(Gen(0x1234, GL_LOCAL_EXT), 0u);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    EXPECT_EQ(Gen(GL_VECTOR_EXT, GL_LOCAL_EXT, 1, 0x1234), 0u);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    // Ids of no record, of an unknown class or beyond a table's count.
    for (uint32_t id : {0x20000000u + 14, 0x80000001u, 0xA0000010u, 0xE0000000u, 0u})
        EXPECT_EQ(__glVsLookupSymbol(c.ctx, id), nullptr) << std::hex << id;
    // The fixed inputs keep one texture coordinate per unit from index 8 on, so unit 7 is 8 + 7 =
    // 15. That is the last one, and 0xA0000010 in the loop above finds nothing.
    EXPECT_NE(__glVsLookupSymbol(c.ctx, 0xA000000Fu), nullptr);  // current texture coordinates of unit 7
    // The vertex module sees the variants.
    EXPECT_EQ(Vtx(c.ctx).symbols.highest[0], 13u);
}

// Current vertex attributes and current texture coordinates have fixed ids and are answered from
// them. Matrices, clip planes, lights and texture generation go to a hook, whose id is handed back
// to the caller. An enum outside the accepted set gives 0 and GL_INVALID_ENUM.
TEST_F(ExtVertexShaderTest, BoundStateAnswersFixedInputsOrAsksTheBackEnd) {
    // No fixed input has this id, so a row that gets it back shows that the hook's answer was
    // passed through.
    hooks.parameter_answer = 0xC0000005u;
    struct Row {
        const char* what;
        GLuint (*call)();
        GLuint id;
        GLenum error;
        const char* hook;  // the hook asked, or null
    } rows[] = {
        {"normal", [] { return GlCall<GLuint>(kSlot_glBindParameterEXT, GLenum{GL_CURRENT_NORMAL}); }, 0xA0000002u,
         GL_NO_ERROR, nullptr},
        {"vertex", [] { return GlCall<GLuint>(kSlot_glBindParameterEXT, GLenum{GL_CURRENT_VERTEX_EXT}); }, 0xA0000000u,
         GL_NO_ERROR, nullptr},
        {"colour", [] { return GlCall<GLuint>(kSlot_glBindParameterEXT, GLenum{GL_CURRENT_COLOR}); }, 0xA0000003u,
         GL_NO_ERROR, nullptr},
        {"mvp", [] { return GlCall<GLuint>(kSlot_glBindParameterEXT, GLenum{GL_MVP_MATRIX_EXT}); }, 0xC0000005u,
         GL_NO_ERROR, "vs_parameter"},
        {"clip plane 5", [] { return GlCall<GLuint>(kSlot_glBindParameterEXT, GLenum{GL_CLIP_PLANE0 + 5}); },
         0xC0000005u, GL_NO_ERROR, "vs_parameter"},
        {"other parameter", [] { return GlCall<GLuint>(kSlot_glBindParameterEXT, GLenum{GL_CLIP_PLANE0 + 6}); }, 0u,
         GL_INVALID_ENUM, nullptr},
        {"unit 3 coordinates",
         [] { return GlCall<GLuint>(kSlot_glBindTextureUnitParameterEXT, GLenum{GL_TEXTURE0 + 3}, GLenum{GL_CURRENT_TEXTURE_COORDS}); },
         0xA000000Bu, GL_NO_ERROR, nullptr},
        {"unit matrix",
         [] { return GlCall<GLuint>(kSlot_glBindTextureUnitParameterEXT, GLenum{GL_TEXTURE7}, GLenum{GL_TEXTURE_MATRIX}); },
         0xC0000005u, GL_NO_ERROR, "vs_texture_unit_parameter"},
        {"unit 8",
         [] { return GlCall<GLuint>(kSlot_glBindTextureUnitParameterEXT, GLenum{GL_TEXTURE7 + 1}, GLenum{GL_TEXTURE_MATRIX}); },
         0u, GL_INVALID_ENUM, nullptr},
        {"light 7", [] { return GlCall<GLuint>(kSlot_glBindLightParameterEXT, GLenum{GL_LIGHT0 + 7}, GLenum{0x1200}); },
         0xC0000005u, GL_NO_ERROR, "vs_light_parameter"},
        {"light 8", [] { return GlCall<GLuint>(kSlot_glBindLightParameterEXT, GLenum{GL_LIGHT0 + 8}, GLenum{0x1200}); }, 0u,
         GL_INVALID_ENUM, nullptr},
        {"material", [] { return GlCall<GLuint>(kSlot_glBindMaterialParameterEXT, GLenum{GL_FRONT}, GLenum{0x1200}); }, 0u,
         GL_INVALID_ENUM, nullptr},
        {"texgen coordinate first",
         [] { return GlCall<GLuint>(kSlot_glBindTexGenParameterEXT, GLenum{GL_T}, GLenum{0}, GLenum{0x2500}); },
         0xC0000005u, GL_NO_ERROR, "vs_texgen_parameter"},
        {"texgen unit first",
         [] { return GlCall<GLuint>(kSlot_glBindTexGenParameterEXT, GLenum{GL_TEXTURE0 + 2}, GLenum{GL_Q}, GLenum{0x2500}); },
         0xC0000005u, GL_NO_ERROR, "vs_texgen_parameter"},
        {"texgen neither",
         [] { return GlCall<GLuint>(kSlot_glBindTexGenParameterEXT, GLenum{GL_TEXTURE0}, GLenum{0}, GLenum{0x2500}); },
         0u, GL_INVALID_ENUM, nullptr},
    };
    for (const Row& r : rows) {
        // The rows share one recorder, so without this a hook named by several rows would show
        // more than one call.
        hooks.calls.clear();
        EXPECT_EQ(r.call(), r.id) << r.what;
        EXPECT_EQ(GlError(), r.error) << r.what;
        const bool asked = r.hook && hooks.Calls(r.hook).size() == 1;
        EXPECT_EQ(asked, r.hook != nullptr) << r.what;
    }
    // The texgen hook receives the coordinate, the value and the unit.
    GlCall<GLuint>(kSlot_glBindTexGenParameterEXT, GLenum{GL_TEXTURE0 + 2}, GLenum{GL_Q}, GLenum{0x2500});
    auto texgen = hooks.Calls("vs_texgen_parameter");
    // The last row of the table cleared the records and led to no texgen call, so the one record
    // here belongs to the call just made.
    ASSERT_EQ(texgen.size(), 1u);
    // Coordinates are passed as indices from S = 0, so Q arrives as 3, and GL_TEXTURE0 + 2 arrives
    // as unit 2.
    EXPECT_EQ(texgen[0].a, 3u);
    EXPECT_EQ(texgen[0].b, 0x2500u);
    EXPECT_EQ(texgen[0].c, 2u);
}

// Asking again for the same state returns the id it already has, so a shader that binds a matrix
// several times uses one entry. Only new keys use up the table.
TEST_F(ExtVertexShaderTest, BoundStateSymbolsAreSharedByKeyAndRefusedWhenTheTableIsFull) {
    const uint32_t first = __glVsFindOrAddStateSymbol(c.ctx, 1, 0x1000, 16, 0, 0, 4, 4, GL_MATRIX_EXT, 0xE4);
    EXPECT_EQ(first, 0xC0000000u);
    EXPECT_EQ(__glVsFindOrAddStateSymbol(c.ctx, 1, 0x1000, 16, 0, 0, 4, 4, GL_MATRIX_EXT, 0xE4), first);
    const VertexShaderSymbol* s = __glVsLookupSymbol(c.ctx, first);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VsSymType(*s), 3u);
    EXPECT_EQ(VsSymClass(*s), kVsClassState);
    // Bits 18 to 20 of the flags hold 4 for this matrix.
    EXPECT_EQ((s->flags >> 18) & 7, 4u);
    // The loop starts at 1 because the matrix above took index 0. Only the fifth argument changes
    // from turn to turn, and each value gets a new id, so that argument is part of the key.
    for (uint32_t i = 1; i < kVsMaxStateSymbols; ++i)
        ASSERT_EQ(__glVsFindOrAddStateSymbol(c.ctx, 0, 0x2000, 16, i, 0, 0, 1, GL_VECTOR_EXT, 0xE4), 0xC0000000u | i);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(__glVsFindOrAddStateSymbol(c.ctx, 0, 0x9000, 16, 0, 0, 0, 1, GL_VECTOR_EXT, 0xE4), 0u);
    EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY);
    // The shader is marked invalid although no definition was open.
    EXPECT_TRUE(Vs().current->status & kVsStatusInvalid);
}

// An operation that reads the current normal gets a swizzled copy of it, made when the normal is
// first used. Later reads in the same definition take that copy, so the extra record appears once
// however often the normal is used.
TEST_F(ExtVertexShaderTest, OperationsAreRecordedAndTheNormalIsReadThroughOneTemporary) {
    const GLuint v = Gen(GL_VECTOR_EXT, GL_LOCAL_EXT), s = Gen(GL_SCALAR_EXT, GL_LOCAL_EXT);
    Begin();
    Op1(GL_OP_MOV_EXT, v, 0xA0000002u);
    // This is the second use of the normal, and it must add no further swizzle.
    Op2(GL_OP_ADD_EXT, v, v, 0xA0000002u);
    GlCall(kSlot_glWriteMaskEXT, v, v, GLenum{GL_X_EXT}, GLenum{GL_Y_EXT}, GLenum{0x87D4}, GLenum{0x87D4});
    GlCall(kSlot_glExtractComponentEXT, s, v, GLuint{2});
    GlCall(kSlot_glInsertComponentEXT, v, s, GLuint{3});
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    // Five calls give six records: the swizzle put in for the normal, then move, add, write mask,
    // extract and insert.
    ASSERT_EQ(Vs().op_count, 6u);
    const VertexShaderOpRecord* r = Vs().ops;
    // The swizzle of the normal into (x, y, z, 1) comes first, once.
    EXPECT_EQ(r[0].code, kVsOpSwizzle);
    // The id 0xA0000002 has index 2 among the fixed inputs.
    EXPECT_EQ(r[0].source[0], &Vs().inputs[2]);
    EXPECT_EQ(r[0].word[0], 0x00100020u);
    auto sw = hooks.Calls("vs_swizzle");
    ASSERT_EQ(sw.size(), 1u);
    EXPECT_EQ(sw[0].args, (std::vector<GLuint>{GL_X_EXT, GL_Y_EXT, GL_Z_EXT, GL_ONE_EXT}));
    EXPECT_EQ(r[1].code, GL_OP_MOV_EXT - GL_OP_INDEX_EXT);
    // Sources and results are compared by address. The move here and the add below must both point
    // at the swizzle's result and not at the input itself.
    EXPECT_EQ(r[1].source[0], r[0].result);
    EXPECT_EQ(r[2].source[1], r[0].result);
    EXPECT_EQ(r[2].count, 2u);
    EXPECT_EQ(r[3].code, kVsOpWriteMask);
    EXPECT_EQ(r[3].arg, 0xABCDu);
    EXPECT_EQ(r[4].code, kVsOpExtract);
    EXPECT_EQ(r[4].arg, 2u);
    EXPECT_EQ(r[5].code, kVsOpInsert);
    End();
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(hooks.Calls("vs_end").size(), 1u);
    // A successful End marks the program word with bit 0x1000.
    EXPECT_EQ(ProgramWord() & 0x1000, 0x1000u);
    c.ctx->state.enables.vertex_shader = 1;
    __glUpdateVertexShaderActive(c.ctx);
    // The shader comes into force because it ended valid and the stage is enabled; the update
    // looks at both.
    EXPECT_EQ(Vs().in_force, 1);
    // Bad component calls and swizzles.
    Begin();
    // Components are numbered 0 to 3, so 4 is the first value refused.
    GlCall(kSlot_glExtractComponentEXT, s, v, GLuint{4});
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // The failed call above muted the definition, so the next bad call would go unnoticed without
    // a new Begin. Begin is accepted here although no End came before it.
    Begin();
    // A swizzle writes four components, so a scalar result is refused.
    GlCall(kSlot_glSwizzleEXT, s, v, GLenum{GL_X_EXT}, GLenum{GL_X_EXT}, GLenum{GL_X_EXT}, GLenum{GL_X_EXT});
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    Begin();
    // This id has the variant class, but no variant has been generated in this test, so it names
    // nothing.
    GlCall(kSlot_glSwizzleEXT, v, GLuint{0x20000007}, GLenum{GL_X_EXT}, GLenum{GL_X_EXT}, GLenum{GL_X_EXT}, GLenum{GL_X_EXT});
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // A variant cannot be written.
    const GLuint variant = Gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
    Begin();
    Op1(GL_OP_MOV_EXT, variant, v);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    Op1(GL_OP_MOV_EXT, GL_OUTPUT_VERTEX_EXT, variant);  // outputs can
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    // End reports the refused write to the variant, whose own error was already read above.
    End();
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
}

// Outside a definition each call reports its own error. Inside one, the first failure is reported
// at once, the operations after it stay silent, and End fails without calling its hook.
TEST_F(ExtVertexShaderTest, AFailedDefinitionCallMutesTheRestAndEndFails) {
    const GLuint s = Gen(GL_SCALAR_EXT, GL_LOCAL_EXT), v = Gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
    Op1(GL_OP_MOV_EXT, v, v);  // before Begin
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    End();
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    Begin();
    // DOT3 accepts vector sources only, so two scalars break its type rule.
    Op2(GL_OP_DOT3_EXT, s, s, s);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    Op1(GL_OP_MOV_EXT, v, v);
    // With a scalar result this swizzle would give GL_INVALID_VALUE if it were still checked. No
    // error shows that muting comes before the check of the arguments.
    GlCall(kSlot_glSwizzleEXT, s, v, GLenum{GL_X_EXT}, GLenum{GL_X_EXT}, GLenum{GL_X_EXT}, GLenum{GL_X_EXT});
    EXPECT_EQ(GlError(), GL_NO_ERROR);  // muted
    EXPECT_EQ(Vs().op_count, 0u);
    End();
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    EXPECT_TRUE(hooks.Calls("vs_end").empty());
    // The next Begin starts clean; an end hook that finds the shader bad fails End too.
    hooks.vs_end_status = kVsStatusInvalid;
    // Begin clears the invalid mark left by the failed definition, which the recorded move below
    // confirms.
    Begin();
    Op1(GL_OP_MOV_EXT, v, v);
    EXPECT_EQ(Vs().op_count, 1u);
    // This time every operation was good. The failure comes from the status the end hook gives
    // back.
    End();
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
}

// The buffer takes exactly kVsMaxOps records. One more gives GL_OUT_OF_MEMORY, leaves the count
// alone and invalidates the shader, so End does not accept a program cut short.
TEST_F(ExtVertexShaderTest, TheOperationBufferRefusesTheOperationPastItsEnd) {
    const GLuint v = Gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
    Begin();
    for (uint32_t i = 0; i < kVsMaxOps; ++i) Op1(GL_OP_MOV_EXT, v, v);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    Op1(GL_OP_MOV_EXT, v, v);
    EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(Vs().op_count, kVsMaxOps);
    End();
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
}

// Values are set by type and read back as floats, for invariants and for local constants. Outside
// a definition they are stored at once; while recording they also become records in the operation
// buffer.
TEST_F(ExtVertexShaderTest, InvariantAndLocalConstantValues) {
    const GLuint m = Gen(GL_MATRIX_EXT, GL_INVARIANT_EXT), sc = Gen(GL_SCALAR_EXT, GL_INVARIANT_EXT);
    const GLuint k = Gen(GL_VECTOR_EXT, GL_LOCAL_CONSTANT_EXT);
    float sixteen[16];
    // The steps of 0.5, up to 7.5, are exact in a float, so the values read back can be compared
    // for equality.
    for (int i = 0; i < 16; ++i) sixteen[i] = 0.5f * i;
    // Generating the symbols may leave marks of its own, so they are dropped before bit 0x40 is
    // checked.
    ClearMarks();
    GlCall(kSlot_glSetInvariantEXT, m, GLenum{GL_FLOAT}, static_cast<const void*>(sixteen));
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(ProgramWord() & 0x40, 0x40u);
    float out[16] = {};
    GlCall(kSlot_glGetInvariantFloatvEXT, m, GLenum{GL_INVARIANT_VALUE_EXT}, static_cast<GLfloat*>(out));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], sixteen[i]) << i;
    const double one = 2.5;
    GlCall(kSlot_glSetInvariantEXT, sc, GLenum{GL_DOUBLE}, static_cast<const void*>(&one));
    GlCall(kSlot_glGetInvariantFloatvEXT, sc, GLenum{GL_INVARIANT_VALUE_EXT}, static_cast<GLfloat*>(out));
    // A scalar writes one float. out[1] still holds element 1 of the matrix read before, 1 * 0.5.
    EXPECT_EQ(out[0], 2.5f);
    EXPECT_EQ(out[1], 0.5f);  // one value only
    const int16_t shorts[4] = {-3, 7, 300, 0};
    GlCall(kSlot_glSetLocalConstantEXT, k, GLenum{GL_SHORT}, static_cast<const void*>(shorts));
    GlCall(kSlot_glGetLocalConstantFloatvEXT, k, GLenum{GL_LOCAL_CONSTANT_VALUE_EXT}, static_cast<GLfloat*>(out));
    EXPECT_EQ(out[0], -3.0f);
    // A normalised short would land between -1 and 1; here 300 stays 300.
    EXPECT_EQ(out[2], 300.0f);  // by value, not normalised
    EXPECT_EQ(hooks.Calls("vs_local_constant_changed").size(), 1u);
    EXPECT_EQ(ProgramWord() & 0x100, 0x100u);
    GLint type = 0;
    GlCall(kSlot_glGetInvariantIntegervEXT, m, GLenum{GL_INVARIANT_DATATYPE_EXT}, &type);
    EXPECT_EQ(type, static_cast<GLint>(GL_MATRIX_EXT));
    GlCall(kSlot_glGetLocalConstantIntegervEXT, k, GLenum{GL_LOCAL_CONSTANT_DATATYPE_EXT}, &type);
    EXPECT_EQ(type, static_cast<GLint>(GL_VECTOR_EXT));
    // Errors: a wrong class, a wrong pname, a wrong type.
    GlCall(kSlot_glGetInvariantIntegervEXT, k, GLenum{GL_INVARIANT_DATATYPE_EXT}, &type);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // The symbol is right but the name belongs to the local-constant query. Each query accepts
    // only its own set of names.
    GlCall(kSlot_glGetInvariantIntegervEXT, m, GLenum{GL_LOCAL_CONSTANT_DATATYPE_EXT}, &type);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    GlCall(kSlot_glSetLocalConstantEXT, m, GLenum{GL_FLOAT}, static_cast<const void*>(sixteen));
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    EXPECT_FALSE(Vs().current->status & kVsStatusInvalid);  // a bad constant id does not mute
    GlCall(kSlot_glSetInvariantEXT, m, GLenum{0x1407}, static_cast<const void*>(sixteen));
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    GlCall(kSlot_glSetInvariantEXT, m, GLenum{GL_FLOAT}, static_cast<const void*>(nullptr));
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // While recording every row becomes a set-value record.
    Vs().current->status = 0;
    Begin();
    GlCall(kSlot_glSetInvariantEXT, m, GLenum{GL_FLOAT}, static_cast<const void*>(sixteen));
    // A matrix has four rows, so this one call gives four records.
    ASSERT_EQ(Vs().op_count, 4u);
    EXPECT_EQ(Vs().ops[3].code, kVsOpSetValue);
    float v1;
    // The float is kept as raw bits in an integer word; copying the bytes reads it back without
    // converting the number.
    std::memcpy(&v1, &Vs().ops[3].word[0], 4);
    // Record 3 covers elements 12 to 15, and this word holds the second of them: 3 * 4 + 1 = 13,
    // which is 6.5.
    EXPECT_EQ(v1, sixteen[13]);
    End();
}

// The queries check both the id and the name asked for: an id that was not generated gives
// GL_INVALID_VALUE, a name outside the query's set GL_INVALID_ENUM.
TEST_F(ExtVertexShaderTest, VariantQueries) {
    const GLuint variant = Gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
    EXPECT_EQ(GlCall<GLboolean>(kSlot_glIsVariantEnabledEXT, variant, GLenum{GL_VARIANT_ARRAY_EXT}), 0);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    GlCall<GLboolean>(kSlot_glIsVariantEnabledEXT, variant, GLenum{0x1234});
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    // One variant exists, so the next id has the right class but no record.
    GlCall<GLboolean>(kSlot_glIsVariantEnabledEXT, variant + 1, GLenum{GL_VARIANT_ARRAY_EXT});
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    GLint i = 0;
    GlCall(kSlot_glGetVariantIntegervEXT, variant, GLenum{GL_VARIANT_ARRAY_STRIDE_EXT}, &i);
    EXPECT_EQ(i, 1);
    // The value can be read through the float query below but not through the integer one.
    GlCall(kSlot_glGetVariantIntegervEXT, variant, GLenum{GL_VARIANT_VALUE_EXT}, &i);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    // The start value differs from the expected 1, so the check shows that the query wrote to it.
    float f = 5;
    GlCall(kSlot_glGetVariantFloatvEXT, variant, GLenum{GL_VARIANT_VALUE_EXT}, &f);
    EXPECT_EQ(f, 1.0f);
    GlCall(kSlot_glGetVariantFloatvEXT, variant, GLenum{GL_VARIANT_DATATYPE_EXT}, &f);
    // A refused name still writes: f held 1 from the query before and is now 0.
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    void* p = &f;
    GlCall(kSlot_glGetVariantPointervEXT, variant + 1, GLenum{GL_VARIANT_ARRAY_POINTER_EXT}, &p);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    GlCall(kSlot_glGetVariantPointervEXT, variant, GLenum{GL_VARIANT_ARRAY_EXT}, &p);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
}

// Each variant has an array of its own: the pointer given to one is the
// one read back for it, whichever variant came first.
TEST_F(ExtVertexShaderTest, EachVariantKeepsItsOwnArray) {
    // One call makes three variants with consecutive ids, so first + k names each of them below.
    const GLuint first = Gen(GL_VECTOR_EXT, GL_VARIANT_EXT, 3);
    ASSERT_NE(first, 0u);
    // The array c hides the fixture's member of the same name, so c.ctx cannot be used in this
    // test.
    float a[4] = {}, b[4] = {}, c[4] = {};
    float* arrays[3] = {a, b, c};
    for (GLuint k = 0; k < 3; ++k)
        GlCall(kSlot_glVariantPointerEXT, first + k, GLenum{GL_FLOAT}, GLuint{0}, static_cast<const void*>(arrays[k]));
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    // Reading starts only after all three pointers are set. If the variants shared one array, each
    // would give back the last pointer, arrays[2].
    for (GLuint k = 0; k < 3; ++k) {
        // The pointer is reset every turn, so a query that wrote nothing could not pass on the
        // previous answer.
        void* p = nullptr;
        GlCall(kSlot_glGetVariantPointervEXT, first + k, GLenum{GL_VARIANT_ARRAY_POINTER_EXT}, &p);
        EXPECT_EQ(p, arrays[k]) << k;
    }
}

// Locals belong to the shader bound when they were made. The same id finds nothing under another
// shader and works again once its own is bound.
TEST_F(ExtVertexShaderTest, ShaderObjectsKeepTheirOwnSymbolsAndGoWhenDeleted) {
    EXPECT_EQ(GlCall<GLuint>(kSlot_glGenVertexShadersEXT, GLuint{0}), 0u);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    const GLuint first = GlCall<GLuint>(kSlot_glGenVertexShadersEXT, GLuint{2});
    // Nothing has been bound by name yet, so the run of two names starts at 1.
    EXPECT_EQ(first, 1u);
    Bind(first);
    ASSERT_EQ(hooks.Calls("vs_bind").size(), 1u);
    EXPECT_EQ(Vs().current->kind.name, first);
    const GLuint local = Gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
    Bind(first + 1);
    EXPECT_EQ(__glVsLookupSymbol(c.ctx, local), nullptr);  // the locals are the shader's
    Bind(first);
    EXPECT_NE(__glVsLookupSymbol(c.ctx, local), nullptr);
    GlCall(kSlot_glDeleteVertexShaderEXT, GLuint{0});
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // Deleting the shader being recorded binds the default one; End then ends that.
    Begin();
    // Deletion is allowed during a definition here, whereas the fragment-shader extension refuses
    // it with GL_INVALID_OPERATION.
    GlCall(kSlot_glDeleteVertexShaderEXT, first);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(Vs().current, &Vs().default_shader);
    EXPECT_EQ(hooks.Calls("vs_release").size(), 1u);
    // The definition is still open after the deletion and now applies to the default shader, so
    // End has something valid to finish.
    End();
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(__glLookupName(c.ctx, ProgNs(c.ctx->ns.vertex_shaders), first), nullptr);
    // The largest name is a name like any other.
    Bind(0xFFFFFFFFu);
    // The name was not generated; binding it is enough to make the object.
    EXPECT_EQ(Vs().current->kind.name, 0xFFFFFFFFu);
    GlCall(kSlot_glDeleteVertexShaderEXT, GLuint{0xFFFFFFFFu});
    EXPECT_EQ(Vs().current, &Vs().default_shader);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace nivra_test
