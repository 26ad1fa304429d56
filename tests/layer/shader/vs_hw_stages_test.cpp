// The parse and bind stages, packing and the position epilogue, flow
// control, and the streams the compiler refuses.
#include <cstring>

#include "tests/layer/shader/vs_hw_fixture.h"

namespace nivra_test {
namespace {

class VsHwStagesTest : public VsHwTest {};

TEST_F(VsHwStagesTest, OutputBookkeeping) {
    ASSERT_EQ(ParseOnly("vs_1_1; mov oT0.xy, v0; mov oT1, v0; mov oFog, v0.x; mov oFog, v0.y; mov oPos, v0"), 0u);
    // Sizes are in bytes: oT0.xy 8, oT1 16, oFog 4 and oPos 16 make 44. The second write of oFog
    // adds nothing.
    EXPECT_EQ(ctx->output_size, 44u);
    // Each texture coordinate has a two-bit format field from bit 16 up: two components give 0 for
    // oT0, four give 2 for oT1. Bits 8-11 count the coordinates written.
    EXPECT_EQ((ctx->shader_flags >> 16) & 3, 0u);
    EXPECT_EQ((ctx->shader_flags >> 18) & 3, 2u);
    EXPECT_TRUE(ctx->shader_flags & (1u << 13));
    EXPECT_EQ((ctx->shader_flags >> 8) & 0xF, 2u);  // bit 13 (fog) shares the byte
    // vs_2_0 colour outputs 2 and 3 set the options.
    ASSERT_EQ(ParseOnly("vs_2_0; mov oD2, v0; mov oD3, v0; mov oPos, v0"), 0u);
    // 16 bytes for oPos leave 4 for each of the two colours.
    EXPECT_EQ(ctx->output_size, 24u);
    EXPECT_EQ(ctx->colour2_option, 1u);
    EXPECT_EQ(ctx->colour3_option, 1u);
}

TEST_F(VsHwStagesTest, InputsTakeTheirDeclarationSlot) {
    ASSERT_EQ(ParseOnly("vs_1_1; dcl_texcoord0 v3; mov r0, v3; add oPos, r0, v5"), 0u);
    // The declared v3 becomes slot 0. v5 has no declaration, so it is appended as slot 1 with
    // usage -1, and its operand in record 1 is renumbered from 5 to 1.
    EXPECT_EQ(VsIrRegNum(ctx->records[0].src[0]), 0u);
    ASSERT_EQ(ctx->decl_count, 2u);
    EXPECT_EQ(ctx->decls[1].usage, -1);
    EXPECT_EQ(ctx->decls[1].usage_index, -1);
    EXPECT_EQ(ctx->decls[1].reg, 5u);
    EXPECT_EQ(VsIrRegNum(ctx->records[1].src[1]), 1u);
}

TEST_F(VsHwStagesTest, LargeRelativeBase) {
    ASSERT_EQ(ParseOnly("vs_1_1; mov a0.x, v0.x; mov oPos, c[a0.x + 300]"), 0u);
    ASSERT_EQ(ctx->large_base_count, 1u);
    // 300 lies above the last constant, 255, so the base leaves the operand: the operand's number
    // becomes 0, the base is noted against record 1 (record 0 is the a0 load), and its value goes
    // into the driver constants as a float.
    EXPECT_EQ(ctx->large_bases[0].base, 300u);
    EXPECT_EQ(ctx->large_bases[0].record, 1u);
    EXPECT_EQ(VsIrRegNum(ctx->records[1].src[0]), 0u);
    ASSERT_EQ(ctx->a0_load_count, 1u);
    EXPECT_EQ(driver_constants[2339], 300.0f);
}

TEST_F(VsHwStagesTest, PackingSharesRegistersOfDisjointLives) {
    ScVsProgram p{};
    ctx->program = &p;
    auto uses = [&](ULONG reg, ULONG from, ULONG to) {
        // Notes a read in each slot of the range, both ends included. The slot number sits in the
        // low bits beside the use flag.
        for (ULONG s = from; s <= to; ++s) ScVsNoteTempUse(ctx.get(), reg, s | kVsUseSrc0);
    };
    uses(0, 0, 3);
    uses(1, 5, 9);
    ScVsPackTemps(ctx.get());
    EXPECT_EQ(ctx->enc.hw_temps, 1u);
    EXPECT_EQ(ctx->enc.temps[1].hw_number, ctx->enc.temps[0].hw_number);
    // Noted uses accumulate in enc, so it is cleared before each new set; otherwise the lives of
    // the first pair would count in the second packing too.
    std::memset(&ctx->enc, 0, sizeof(ctx->enc));
    uses(0, 0, 4);
    uses(1, 4, 9);  // the same slot: both live there
    ScVsPackTemps(ctx.get());
    EXPECT_EQ(ctx->enc.hw_temps, 2u);
    // Uses above slot 255 keep their slot.
    std::memset(&ctx->enc, 0, sizeof(ctx->enc));
    ScVsNoteTempUse(ctx.get(), 3, 260 | kVsUseDst);
    // 260 needs nine bits and would come back as 4 if cut to eight. Register 3 lands in entry 0,
    // the first free one, so entries are not indexed by register number.
    EXPECT_EQ(ctx->enc.temps[0].uses[0] & kVsUseSlotMask, 260u);
}

TEST_F(VsHwStagesTest, PositionEpilogueForms) {
    // The latch is free after the position write: five instructions, the
    // position write also writes the latch.
    ASSERT_EQ(Compile("vs_1_1; m4x4 oPos, v0, c0"), 0u);
    // m4x4 fills slots 0-3, one for each component of oPos, so the total is 4 + 5 = 9 and inst[3]
    // is the last position write.
    EXPECT_EQ(program->inst_count, 9u) << Listing();
    EXPECT_EQ(program->position_temp, -1);
    EXPECT_TRUE(program->inst[3].w[3] & kVsDstLatch);
    EXPECT_EQ(VsDstKind(program->inst[3].w[3]), kVsKindOutput);
    // The shader text names no temporary, yet the count is 1. The body length stops two short of
    // the end: 9 - 2 = 7.
    EXPECT_EQ(program->temp_count, 1u);
    EXPECT_EQ(program->body_length, 7u);
    // An RCP of a constant after it writes the latch: six instructions and
    // a position temporary.
    ASSERT_EQ(Compile("vs_1_1; m4x4 oPos, v0, c0; rcp r0.x, c3.y; mov oD0, r0"), 0u);
    // Four for the matrix, three for rcp and mov together and six for the epilogue make 13. The
    // position must survive in its temporary until the epilogue, so inst[3] writes there and
    // inst[5], one of the three in between, must not.
    EXPECT_EQ(program->inst_count, 4u + 3u + 6u) << Listing();
    ASSERT_GE(program->position_temp, 0);
    EXPECT_EQ(VsDstKind(program->inst[3].w[3]), kVsKindTemp);
    EXPECT_EQ(VsDstIndex(program->inst[3].w[3]), static_cast<ULONG>(program->position_temp));
    EXPECT_NE(VsDstIndex(program->inst[5].w[3]), static_cast<ULONG>(program->position_temp));
    EXPECT_EQ(program->body_length, program->inst_count - 2);
}

TEST_F(VsHwStagesTest, FlowControlRecordsAndDistances) {
    ASSERT_EQ(Compile("vs_2_0; defb b3, true; if b3; mov r0, v0; else; mov r0, v1; endif; "
                      "call l2; callnz l2, b1; mov oPos, r0; ret; label l2; add r0, r0, c1; ret"), 0u)
        << Listing();
    ASSERT_EQ(ctx->flow.if_count, 1u);
    const ScVsIfRecord& f = ctx->flow.ifs[0];
    // defb takes no slot: IF is 0, the first mov 1, ELSE 2, the second mov 3. ENDIF emits nothing
    // here, so its slot 4 is already that of the first call.
    EXPECT_EQ(f.if_slot, 0u);
    EXPECT_EQ(f.else_slot, 2u);
    EXPECT_EQ(f.endif_slot, 4u);
    // Distances count from the flow instruction's own slot: IF 0 + 3 = 3, ELSE 2 + 2 = 4. IF keeps
    // its distance in word 2, ELSE and CALL in word 1.
    EXPECT_EQ(VsFlowDist(program->inst[0].w[2]), 3u);  // to the instruction after ELSE
    EXPECT_EQ(VsFlowDist(program->inst[2].w[1]), 2u);  // to the end of the block
    ASSERT_EQ(ctx->flow.call_count, 2u);
    const ULONG label_slot = ctx->flow.calls[0].target_slot;
    EXPECT_EQ(ctx->flow.calls[1].target_slot, label_slot);  // both calls of l2
    EXPECT_EQ(VsFlowDist(program->inst[4].w[1]), label_slot - 4);
    EXPECT_TRUE(program->inst[4].w[3] & kVsDstSaturate);
    // The first RET wrote the epilogue; the subroutine's RET sets the
    // return bit on its ADD.
    EXPECT_EQ(ctx->flow.epilogue_slot, 7u);
    // The calls take slots 4 and 5 and the oPos mov 6, so the epilogue starts at 7 and the
    // subroutine lies behind it. The ADD at the label is the whole subroutine, as RET needs no
    // slot of its own.
    EXPECT_TRUE(program->inst[label_slot].w[3] & kVsDstReturn);
    EXPECT_EQ(program->body_length, 11u);
}

TEST_F(VsHwStagesTest, ReturnForms) {
    // After ENDREP: a NOP carries the return; after an arithmetic record
    // the bit goes on its instruction.
    ASSERT_EQ(Compile("vs_2_0; defi i0, 2, 0, 0, 0; mov r0, v0; call l1; mov oPos, r0; ret; label l1; "
                      "rep i0; add r0, r0, c0; endrep; ret"), 0u) << Listing();
    // The end of a repeat is the slot just after its last body instruction, which is where the NOP
    // goes.
    ULONG end = ctx->flow.reps[0].end;
    EXPECT_EQ(VsOpcode(program->inst[end].w[3]), kVsOpNop);
    EXPECT_TRUE(program->inst[end].w[3] & kVsDstReturn);
    // Only the ADD lies between REP and that end, hence a distance of 1.
    EXPECT_EQ(VsFlowDist(program->inst[ctx->flow.reps[0].start].w[2]), 1u);
    // Without subroutines RET marks the last instruction and the epilogue
    // follows at the end.
    ASSERT_EQ(Compile("vs_2_0; mov oPos, v0; ret"), 0u);
    EXPECT_TRUE(program->inst[0].w[3] & kVsDstReturn);
    EXPECT_EQ(program->inst_count, 6u);
}

TEST_F(VsHwStagesTest, LoopEndAfterEndIfGetsANop) {
    ASSERT_EQ(Compile("vs_2_0; defi i0, 3, 0, 1, 0; defb b0, true; mov r0, v0; loop aL, i0; if b0; "
                      "add r0, r0, c[aL + 0]; endif; endloop; mov oPos, r0"), 0u) << Listing();
    // The slots are mov 0, loop 1, IF 2, ADD 3 and NOP 4, so the loop ends at 5 and its distance
    // is 5 - 1 - 1 = 3. The NOP gives the IF an end that is still inside the loop.
    const ScVsLoopRecord& l = ctx->flow.loops[0];
    EXPECT_EQ(VsOpcode(program->inst[l.end - 1].w[3]), kVsOpNop);
    EXPECT_EQ(ctx->flow.ifs[0].endif_slot, l.end - 1);
    EXPECT_EQ(VsFlowDist(program->inst[l.start].w[2]), l.end - l.start - 1);
    // inst[3] is the ADD, whose constant is addressed through aL.
    EXPECT_EQ(VsRelMode(program->inst[3].w[3]), 2u);
}

TEST_F(VsHwStagesTest, NopOnlyShaderAndOneInstructionPadding) {
    ASSERT_EQ(Compile("vs_1_1; nop"), 0u);
    EXPECT_EQ(VsOpcode(program->inst[0].w[3]), kVsOpNop);
    EXPECT_EQ(program->inst_count, 6u);  // the nop and the latch-form epilogue
    // A one-instruction program given to the finishing stage is padded.
    std::memset(program.get(), 0, sizeof(ScVsProgram));
    program->inst_count = 1;
    program->inst[0].w[3] = VsDstWord(0, kVsKindOutput, 0, 0xF, 0, 0, kVsOpMov, 0, 0);
    // Filled with ones so that a NOP found here must have been written by the padding and cannot
    // be left over from the memset.
    program->inst[1].w[3] = 0xFFFFFFFFu;
    ctx->program = program.get();
    ASSERT_EQ(ScVsFinishProgram(ctx.get(), nullptr), 0u);
    EXPECT_EQ(program->inst_count, 2u);
    EXPECT_EQ(VsOpcode(program->inst[1].w[3]), kVsOpNop);
}

// Puts the separator before each copy, so head must not end with one and tail must begin with its
// own. The repeated line may hold several statements, as the IF blocks below do.
std::vector<uint32_t> Repeat(const std::string& head, const std::string& line, int n, const std::string& tail) {
    std::string s = head;
    for (int i = 0; i < n; ++i) s += "; " + line;
    return AssembleVs(s + tail);
}

TEST_F(VsHwStagesTest, RefusedStreams) {
    auto tokens = [](const char* t) { return AssembleVs(t); };
    std::vector<uint32_t> no_end = tokens("vs_1_1; mov oPos, v0");
    no_end.pop_back();
    std::vector<uint32_t> comment_past = tokens("vs_1_1; mov oPos, v0");
    // The comment token announces five words. After the cut to four tokens only two follow it, so
    // skipping the comment would run beyond the buffer.
    comment_past.insert(comment_past.begin() + 1, 0x0005FFFEu);
    comment_past.resize(4);
    std::vector<uint32_t> plain_c256 = tokens("vs_1_1; mov oPos, c0");
    plain_c256[2] = VsSrcToken(2, 256);
    std::vector<uint32_t> param_as_opcode = tokens("vs_1_1; mov oPos, v0");
    param_as_opcode.insert(param_as_opcode.begin() + 1, VsSrcToken(0, 0));
    std::string many_bases = "vs_1_1";
    // Each base gets its own load of a0, because a missing load is a separate reason for refusal.
    // The bases 300 to 387 all differ, and 2 * 88 + 1 = 177 instructions stay below the 257
    // refused in another case.
    for (int i = 0; i < 88; ++i) many_bases += "; mov a0.x, v0.x; mov r0, c[a0.x + " + std::to_string(300 + i) + "]";
    std::string fifteen_temps = "vs_2_0";
    for (int i = 0; i < 17; ++i) fifteen_temps += "; mov r" + std::to_string(i) + ", v0";

    // The 70 matrix products take four slots each, 280 in all, while the text has just 71
    // instructions, so that case tests the slot limit and not the instruction limit.
    struct Case { const char* name; std::vector<uint32_t> t; } cases[] = {
        {"missing end", no_end},
        {"comment past the buffer", comment_past},
        {"plain c256", plain_c256},
        {"parameter where an opcode belongs", param_as_opcode},
        {"257 instructions", Repeat("vs_1_1", "mov r0, v0", 257, "; mov oPos, r0")},
        {"272 slots passed", Repeat("vs_1_1", "m4x4 r0, v0, c0", 70, "; mov oPos, r0")},
        {"17 temporaries", AssembleVs(fifteen_temps + "; mov oPos, r0")},
        {"88 large bases", AssembleVs(many_bases + "; mov oPos, r0")},
        {"21 calls", Repeat("vs_2_0", "call l1", 21, "; mov oPos, v0; ret; label l1; ret")},
        {"21 open IFs", Repeat("vs_2_0", "if b0", 21, "; mov oPos, v0")},
        {"21 IF blocks", Repeat("vs_2_0", "if b0; mov r0, v0; endif", 21, "; mov oPos, v0")},
        {"21 loops", Repeat("vs_2_0; defi i0, 1, 0, 1, 0", "loop aL, i0; endloop", 21, "; mov oPos, v0")},
        {"21 repeats", Repeat("vs_2_0; defi i0, 1, 0, 1, 0", "rep i0; endrep", 21, "; mov oPos, v0")},
        {"endif without if", tokens("vs_2_0; endif; mov oPos, v0")},
        {"else without if", tokens("vs_2_0; else; mov oPos, v0")},
        {"endloop without loop", tokens("vs_2_0; endloop; mov oPos, v0")},
        {"endrep closing a loop", tokens("vs_2_0; defi i0, 1, 0, 1, 0; loop aL, i0; endrep; mov oPos, v0")},
        {"if left open", tokens("vs_2_0; if b0; mov oPos, v0")},
        {"call without its label", tokens("vs_2_0; call l3; mov oPos, v0; ret; label l1; ret")},
        {"label before the main RET", tokens("vs_2_0; label l1; mov oPos, v0; ret")},
        {"flow control in vs_1_1", tokens("vs_1_1; rep i0; endrep; mov oPos, v0")},
        {"code after the main RET", tokens("vs_2_0; mov oPos, v0; ret; mov oD0, v1")},
        {"mov to a0 in vs_2_0", tokens("vs_2_0; mov a0.x, v0.x; mov oPos, c[a0.x + 1]")},
        {"mova in vs_1_1", tokens("vs_1_1; mova a0.x, v0.x; mov oPos, c[a0.x + 1]")},
        {"large base read without its own load", tokens("vs_1_1; mov a0.x, v0.x; mov r0, c[a0.x + 300]; "
                                                        "mov r1, c[a0.x + 400]; add oPos, r0, r1")},
        {"unknown version", {0xFFFE0300u, 0x0000FFFFu}},
        {"too short", {0xFFFE0101u}},
    };
    for (const Case& c : cases) {
        // An empty vector means that the assembler rejected the text, and a refusal of it would
        // say nothing about the case.
        ASSERT_FALSE(c.t.empty()) << c.name;
        // Any non-zero status passes, so a new stream should break one rule only.
        EXPECT_NE(CompileTokens(c.t), 0u) << c.name;
    }
    // Twenty of each list is still a program.
    EXPECT_EQ(CompileTokens(Repeat("vs_2_0", "call l1", 20, "; mov oPos, v0; ret; label l1; ret")), 0u);
    EXPECT_EQ(CompileTokens(Repeat("vs_2_0; defi i0, 1, 0, 1, 0", "rep i0; endrep", 20, "; mov oPos, v0")), 0u);
    EXPECT_EQ(CompileTokens(Repeat("vs_2_0", "if b0; mov r0, v0; endif", 20, "; mov oPos, v0")), 0u);
}

}  // namespace
}  // namespace nivra_test
