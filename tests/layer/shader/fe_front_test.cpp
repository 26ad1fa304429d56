// The table-driven front end: register files, flow tracker, parsers by
// version, walkers, the arithmetic handlers' records and the leak count
// across compiles, also with allocation failures injected.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "layer/shader/frontend/fe_front.h"
#include "platform/base/fault.h"
#include "tests/support/layer_heap_test.h"
#include "tests/layer/shader/fe_fixture.h"
#include "tools/shader_asm/shader_asm.h"

namespace {

using shader_asm::Dst;
using shader_asm::Src;
using shader_asm::Tokens;

// ---- register files ----

TEST_F(FrontEndTest, Ps13TextureMapsPastTheBoundTemporaries) {
    ASSERT_EQ(ScSetupRegisterFiles(&fe_->regs, 0xFFFF0103), 0u);
    // The masks stand for a shader that uses r0, r1 and t1. Binding numbers the set bits densely:
    // r0 is 0, r1 is 1, and in ps_1_3 t1 follows in the same file as 2, although its own number is
    // 1 and t0 is unused.
    fe_->regs.used_temp.bits[0] = 0x3;     // r0, r1
    fe_->regs.used_texture.bits[0] = 0x2;  // t1
    ASSERT_EQ(ScRegFileBindUsed(&fe_->regs, nullptr), 0u);
    ScFeRegRequest r = {kFeRegTexture, 1, 5, 0, 0, 0};
    ASSERT_EQ(ScRegFileUse(&fe_->regs, &r), 0u);
    EXPECT_EQ(r.ans_type, kFeRegTemp);
    EXPECT_EQ(r.ans_index, 2u);
    // r7 was not among the bound registers. A refused request returns 1 and still writes an
    // answer, type 13 with index 1024, so the return value has to be tested before the answer is
    // used.
    ScFeRegRequest bad = {kFeRegTemp, 7, 0, 0, 0, 0};
    EXPECT_EQ(ScRegFileUse(&fe_->regs, &bad), 1u);
    EXPECT_EQ(bad.ans_type, 13u);
    EXPECT_EQ(bad.ans_index, 1024u);
    // Register type 5 cannot be allocated from, and it gives the same answer pair as the unbound
    // r7.
    ScFeRegRequest other = {5, 0, 0, 0, 0, 0};
    EXPECT_EQ(ScRegFileAllocate(&fe_->regs, &other), 1u);
    EXPECT_EQ(other.ans_type, 13u);
    EXPECT_EQ(ScSetupRegisterFiles(&fe_->regs, 0xFFFF0105), 1u);
    ScFreeRegisterFiles(&fe_->regs);
}

TEST_F(FrontEndTest, AllocateTakesEntriesAfterTheCursorAndReleaseFreesThem) {
    ASSERT_EQ(ScSetupRegisterFiles(&fe_->regs, 0xFFFF0200), 0u);
    fe_->regs.used_temp.bits[0] = 0x1;
    ASSERT_EQ(ScRegFileBindUsed(&fe_->regs, nullptr), 0u);
    // Entry 0 belongs to r0, so the allocation starts behind it and answers 1.
    ScFeRegRequest a = {kFeRegTemp, 0, 3, 0, 0, 0};
    ASSERT_EQ(ScRegFileAllocate(&fe_->regs, &a), 0u);
    EXPECT_EQ(a.ans_index, 1u);
    ScFeRegRequest res = {kFeRegTemp, 1, 0, 0, 0, 0};
    ASSERT_EQ(ScRegFileResolve(&fe_->regs, &res), 0u);
    // An allocated entry resolves to its index on top of kFeLinkAllocated, not to the bare index
    // that the allocation answered.
    EXPECT_EQ(res.ans_index, kFeLinkAllocated + 1);
    ScFeRegRequest rel = {kFeRegTemp, 1, 0, 0, 0, 0};
    ASSERT_EQ(ScRegFileRelease(&fe_->regs, &rel), 0u);
    // Release keeps the entry at its index and changes its link.
    EXPECT_EQ(fe_->regs.temp.entries[1].link, kFeLinkReleased);
    // A register past the one-word set is refused, not written past it.
    ScFreeRegisterFiles(&fe_->regs);
    EXPECT_EQ(Compile("ps_2_0; mov r0, r40"), nullptr);
    // The first register past it, as source or destination; the last one in it.
    EXPECT_EQ(Compile("ps_2_0; mov r0, r32"), nullptr);
    EXPECT_EQ(Compile("ps_2_0; mov r32, r0"), nullptr);
    EXPECT_NE(Compile("ps_2_0; mov r31, r0; mov oC0, r31"), nullptr);
}

// ---- flow tracker ----

TEST_F(FrontEndTest, FlowTrackerNestsFourAndResolvesOffsets) {
    ScFlowTracker& t = fe_->flow;
    // Passes the tracker's own result through: 1 is accepted and 0 refused, the opposite of the
    // register-file functions, where 0 is success.
    auto rec = [&](ULONG op, ULONG pos, ULONG label = 0) {
        const ScFlowRequest r = {op, pos, label, 0};
        return ScFlowTrackerRecord(&t, &r);
    };
    // Positions 0 to 3 fill the loop stack and a fifth REP is refused. The refusal must leave the
    // four open frames intact, since the four ENDREPs below still have to close them.
    for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(rec(kFeOpRep, i), 1u);
    EXPECT_EQ(rec(kFeOpRep, 4), 0u);
    for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(rec(kFeOpEndRep, 10 + i), 1u);
    // IF and IFC share one limit: four open IFs leave no room for an IFC.
    for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(rec(kFeOpIf, i), 1u);
    EXPECT_EQ(rec(kFeOpIfc, 4), 0u);
    for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(rec(kFeOpEndIf, 20), 1u);  // success is 1
    EXPECT_EQ(rec(kFeOpLabel, 30, 5), 0u);                             // before any CALL
    // 2047 is the highest label number; 2048 is refused for a CALL here and for a LABEL below.
    EXPECT_EQ(rec(kFeOpCall, 31, 2047), 1u);
    EXPECT_EQ(rec(kFeOpCall, 31, 2048), 0u);
    EXPECT_EQ(rec(kFeOpLabel, 40, 2047), 1u);
    // The label at 40 resolves the call at 31 to 40 - 31 = 9.
    EXPECT_EQ(t.last->offset, 9u);
    EXPECT_EQ(rec(kFeOpLabel, 41, 2048), 0u);
    // ENDREP closing a LOOP fails and the frame goes.
    EXPECT_EQ(rec(kFeOpLoop, 50), 1u);
    EXPECT_EQ(rec(kFeOpEndRep, 51), 0u);
    EXPECT_EQ(t.loops.depth, 0u);
    // The mismatched ENDREP has already removed the frame, so the matching closer finds nothing to
    // close.
    EXPECT_EQ(rec(kFeOpEndLoop, 52), 0u);
    // ELSE resolves the IF with offset + 1.
    EXPECT_EQ(rec(kFeOpIf, 60), 1u);
    // ELSE adds a node of its own and t.last moves on, so the IF's node is held here to be read
    // afterwards.
    ScFlowNode* if_node = t.last;
    EXPECT_EQ(rec(kFeOpElse, 64), 1u);
    // 64 - 60 + 1 = 5: the false branch starts one record after the ELSE.
    EXPECT_EQ(if_node->offset, 5u);
    EXPECT_EQ(rec(kFeOpEndIf, 70), 1u);
    // The node of the ELSE gets 70 - 64 = 6, without the extra one.
    EXPECT_EQ(t.last->offset, 6u);
    EXPECT_EQ(rec(kFeOpEndIf, 71), 0u);
    // These nodes came from direct calls and not from a compile, so the test frees them itself.
    ScFlowTrackerFree(&t);
}

// ---- parsers ----

TEST_F(FrontEndTest, DefinitionsAreClampedAndIntegersMended) {
    const float big = INFINITY, nan = NAN;
    ULONG bits_big, bits_nan;
    // Tokens carry a float as its raw 32 bits. Copying the bytes keeps infinity and NaN, which a
    // numeric conversion to an integer could not represent.
    std::memcpy(&bits_big, &big, 4);
    std::memcpy(&bits_nan, &nan, 4);
    // The stream is DEF c0, DEFI i1 and mov r0, c0. From ps_2_0 on, bits 24 and up of an opcode
    // token give the number of parameter words, 5 for a definition: the register and four values.
    std::vector<uint32_t> t = {0xFFFF0200, 0x05000051, Dst(2, 0), bits_big, bits_nan, 0, 0,
                               0x05000030, Dst(7, 1), 0x80000000u, 1, 2, 3,
                               0x02000001, Dst(0, 0), Src(2, 0), 0xFFFF};
    ASSERT_NE(Compile(t), nullptr);
    ASSERT_EQ(state_->def_count, 1u);
    // Infinity becomes the largest finite float, while a NaN is still a NaN afterwards.
    EXPECT_EQ(state_->defs[0].value[0], 3.4028235e38f);
    EXPECT_TRUE(std::isnan(state_->defs[0].value[1]));
    ASSERT_EQ(state_->int_count, 1u);
    // 0x80000000 has no positive counterpart in 32 bits. One more, 0x80000001, is -2147483647 and
    // can be negated.
    EXPECT_EQ(ULONG(state_->ints[0].value[0]), 0x80000001u);
    // Definitions go to their own tables; the one record comes from the mov.
    EXPECT_EQ(state_->flat_count, 1u);
}

TEST_F(FrontEndTest, ParsersByVersion) {
    struct Case {
        std::vector<uint32_t> tokens;
        bool ok;
        ULONG nodes, src0;  // instruction nodes, source count of the first
    };
    const Case cases[] = {
        // a ps_2_0 DCL must have length 2
        {{0xFFFF0200, 0x0100001F, 0x80000000u, 0xFFFF}, false, 0, 0},
        {{0xFFFF0200, 0x0200001F, 0x80000000u, Dst(3, 0), 0xFFFF}, true, 0, 0},
        // SINCOS: three sources below ps_3_0, one in ps_3_0
        {{0xFFFF0200, 0x04000025, Dst(0, 0, 3), Src(0, 1), Src(2, 0), Src(2, 1), 0xFFFF}, true, 1, 3},
        {{0xFFFF0300, 0x02000025, Dst(0, 0, 3), Src(0, 1), 0xFFFF}, true, 1, 1},
        // comments are skipped in every version
        {{0xFFFF0101, 0x0002FFFE, 1, 0x00000001, 0x00000001, Dst(0, 0), Src(1, 0), 0xFFFF}, true, 1, 1},
        {{0xFFFF0104, 0x0001FFFE, 0x80000000u, 0x00000001, Dst(0, 0), Src(1, 0), 0xFFFF}, true, 1, 1},
        // a comment past the stream and a stream without END fail
        {{0xFFFF0104, 0x0009FFFE, 0xFFFF}, false, 0, 0},
        {{0xFFFF0104, 0x00000001, Dst(0, 0), Src(1, 0)}, false, 0, 0},
        {{0xFFFF0105, 0xFFFF}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shader_asm::Disassemble(c.tokens));
        tokens_ = c.tokens;
        // The descriptor takes the size in bytes, hence the factor 4. It points into tokens_,
        // which must stay unchanged until the parse is over.
        const ScFeShaderDesc d = {0, reinterpret_cast<const ULONG*>(tokens_.data()), ULONG(tokens_.size() * 4)};
        // The selection has to come before the call through fe_->parse below.
        ScSelectVersionParsers(tokens_[0], fe_);
        ScFeCompileState* s = ScCreateCompileState(fe_);
        ASSERT_NE(s, nullptr);
        // For version 0105 the parser is not called and the case counts as failed; the register
        // set-up after the loop shows the refusal itself.
        const bool known = tokens_[0] != 0xFFFF0105;
        const ULONG ok = known ? fe_->parse(&d, s) : 0;
        EXPECT_EQ(ok != 0, c.ok);
        if (c.ok) {
            EXPECT_EQ(s->insts->count, c.nodes);
            // Declarations alone parse without making a node, so the first node may be read only
            // when the count is not 0.
            if (c.nodes) {
                EXPECT_EQ(s->insts->first->src_count, c.src0);
            }
        }
        // The state was made before the parse, so it is freed after a failed parse as well.
        ScFreeCompileState(fe_, s);
    }
    EXPECT_EQ(ScSetupRegisterFiles(&fe_->regs, 0xFFFF0105), 1u);
}

// ---- arithmetic handlers ----

TEST_F(FrontEndTest, ArithmeticRecords) {
    // The arguments include the register file, the index in it, four component selects and the
    // modifier. r1 is file 1, index 1, selects 0 1 2 3 for xyzw, modifier 0.
    const uint64_t r1 = ScFeSrcField(1, 1, 0, 1, 2, 3, 0), r2 = ScFeSrcField(1, 2, 0, 1, 2, 3, 0);
    const uint64_t r3 = ScFeSrcField(1, 3, 0, 1, 2, 3, 0);
    const ULONG r0 = ScFeDstField(1, 0, 0xF);
    struct Case {
        const char* text;
        ULONG op;
        uint64_t s0, s1, s2;
    };
    // Operation 1 is s0 x s1 + s2, so ADD becomes r1 x 1 + r2 and MUL becomes r1 x r2 + 0.
    const Case cases[] = {
        {"ps_2_0; add r0, r1, r2", 1, r1, kFeConstOne, r2},
        {"ps_2_0; mul r0, r1, r2", 1, r1, r2, kFeConstZero},
        // s0 - s1 as s0 + (-1 x s1)
        {"ps_2_0; sub r0, r1, r2", 1, r2, kFeConstMinusOne, r1},
        {"ps_2_0; mad r0, r1, r2, r3", 1, r1, r2, r3},
        {"ps_2_0; cmp r0, r1, r2, r3", 12, r1, r2, r3},
        {"ps_1_4; cnd r0, r1, r2, r3", 13, r1, r2, r3},
        {"ps_2_0; dp3 r0, r1, r2", 2, r1, r2, 0},
        {"ps_2_0; dp4 r0, r1, r2", 3, r1, r2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Registers r0-r3 are all used, so file indices equal numbers.
        ASSERT_NE(Compile(std::string(c.text) + "; mov r3, r3"), nullptr);
        ASSERT_EQ(state_->flat_count, 2u);
        const ULONG* w = Rec(0);
        EXPECT_EQ(Op(w), c.op);
        EXPECT_EQ(Dest(w), r0);
        EXPECT_EQ(Slot(w, 0), c.s0);
        EXPECT_EQ(Slot(w, 1), c.s1);
        EXPECT_EQ(Slot(w, 2), c.s2);
    }
}

TEST_F(FrontEndTest, LrpMakesTwoRecordsWithTheNegateInverted) {
    // LRP is s0 x (s1 - s2) + s2, here with s2 = -r3. The first record puts r2 x 1 + r3 into a
    // temporary, because subtracting -r3 adds r3; the second computes r1 x temporary - r3.
    ASSERT_NE(Compile("ps_2_0; lrp_sat r0, r1, r2, -r3"), nullptr);
    ASSERT_EQ(state_->flat_count, 2u);
    const ULONG* a = Rec(0);
    const ULONG* b = Rec(1);
    EXPECT_EQ(a[3] & 0xFF, 8u);                 // code 1, no shift
    // The difference must stay unclamped: r2 = 0 and r3 = -1 give -1, and saturating that to 0
    // would change the final result.
    EXPECT_EQ(a[2] >> 31, 0u);                  // no saturate on the first
    EXPECT_EQ(b[2] >> 31, 1u);
    // A destination holds the register number above a four-bit write mask, and temporaries start
    // at 96 there.
    const ULONG t = (Dest(a) >> 4) - 96;        // the temporary
    EXPECT_EQ(Dest(a) & 0xF, 0xFu);
    EXPECT_EQ(Slot(a, 0), ScFeSrcField(1, 2, 0, 1, 2, 3, 0));  // s1
    EXPECT_EQ(Slot(a, 1), kFeConstOne);
    EXPECT_EQ(Slot(a, 2), ScFeSrcField(1, 3, 0, 1, 2, 3, 0));      // r3 positive
    // In a source, temporaries start at 64, which is the 0x40 above bit 16. 0x530 is the selects 0
    // 1 2 3, three bits each (0x53), above a four-bit modifier of 0.
    EXPECT_EQ(Slot(b, 1), 0x400530 + uint64_t(t) * 0x10000);
    EXPECT_EQ(Slot(b, 2), ScFeSrcField(1, 3, 0, 1, 2, 3, 8));      // -r3
}

TEST_F(FrontEndTest, SourceFieldsOfTokens) {
    ASSERT_NE(Compile("ps_2_0; mov r0, r2.zyxw_bx2"), nullptr);
    EXPECT_EQ(Slot(Rec(0), 0), ScFeSrcField(1, 1, 2, 1, 0, 3, 5));  // r2 is the second bound temporary
    ASSERT_NE(Compile("ps_2_0; mov r0, c3"), nullptr);
    // Constants start at 256 in a source's register number, so c3 reads as 259.
    EXPECT_EQ(Slot(Rec(0), 0) >> 16, 256u + 3);
    EXPECT_EQ(ScFeSrcField(15, 0x100, 0, 1, 2, 3, 0) >> 16, 0u);  // sign-extended from 9 bits
    ScFeInstNode n = {};
    n.dst = Dst(0, 0, 0xF, 0x1);  // _sat
    ScFeRecord r;
    // The same node is packed twice: operation 24 drops the instruction's saturate, operation 1
    // puts it into bit 31 of word 2.
    ScFeAluFromInst(&r, 24, &n);
    EXPECT_EQ(r.w[2] >> 31, 0u);
    ScFeAluFromInst(&r, 1, &n);
    EXPECT_EQ(r.w[2] >> 31, 1u);
}

TEST_F(FrontEndTest, DivideModifiersGoThroughTwoTemporaries) {
    // mov r0, r1_dz in ps_1_4: reciprocal of r1.z, then r1 x that + 0.
    std::vector<uint32_t> t = {0xFFFF0104, 1, Dst(0, 0), Src(0, 1, 0xE4, 9), 0xFFFF};
    ASSERT_NE(Compile(t), nullptr);
    ASSERT_EQ(state_->flat_count, 3u);
    EXPECT_EQ(Op(Rec(0)), 10u);
    // Select 2 is z, replicated to the four components, and the _dz modifier itself is gone from
    // the field.
    EXPECT_EQ(Slot(Rec(0), 0), ScFeSrcField(1, 1, 2, 2, 2, 2, 0));
    EXPECT_EQ(Op(Rec(1)), 1u);
    EXPECT_EQ(Slot(Rec(1), 2), kFeConstZero);
    // The product's temporary is numbered from 96 as a destination and from 64 as a source, so
    // both bases are needed to match the two records.
    const ULONG second = (Dest(Rec(1)) >> 4) - 96;
    EXPECT_EQ(Slot(Rec(2), 0) >> 16, 64 + second);
    // The undefined modifiers 14 and 15 are refused.
    for (uint32_t mod : {14u, 15u}) {
        std::vector<uint32_t> u = {0xFFFF0104, 1, Dst(0, 0), Src(0, 1, 0xE4, mod), 0xFFFF};
        EXPECT_EQ(Compile(u), nullptr) << mod;
    }
}

TEST_F(FrontEndTest, LimitsOfRecordsAndDefinitions) {
    std::string text = "ps_2_0";
    // Each mov makes one record, so 512 of them fill the list exactly; the text with one more must
    // fail below.
    for (int i = 0; i < 512; ++i) text += "; mov r0, r0";
    ASSERT_NE(Compile(text), nullptr);
    EXPECT_EQ(state_->flat_count, 512u);
    // The list is full: neither a record nor a flow fix-up at 512 goes in.
    const ScFeRecord r = {};
    EXPECT_EQ(ScFeAppendAlu(&r, state_), 0u);
    EXPECT_EQ(ScFeRecordFlow(kFeOpRep, 0, state_, fe_, 1, 0), 0u);
    // The refused flow record must not leave a node in the tracker, whose position would have no
    // record to patch.
    EXPECT_EQ(fe_->flow.count, 0u);
    EXPECT_EQ(Compile(text + "; mov r0, r0"), nullptr);
    std::string defs = "ps_1_4";
    // c0 to c7 fill the table of eight; the ninth definition, c8, fails the compile below.
    for (int i = 0; i < 8; ++i) defs += "; def c" + std::to_string(i) + ", 1, 1, 1, 1";
    ASSERT_NE(Compile(defs + "; mov r0, c0"), nullptr);
    EXPECT_EQ(state_->def_count, 8u);
    EXPECT_EQ(Compile(defs + "; def c8, 0, 0, 0, 0; mov r0, c0"), nullptr);
    // A DEF to a register that is not a constant fails the parse.
    std::vector<uint32_t> t = {0xFFFF0104, 0x51, Dst(0, 0), 0, 0, 0, 0, 0xFFFF};
    EXPECT_EQ(Compile(t), nullptr);
}

TEST_F(FrontEndTest, NopAndPredicateFields) {
    // No parser makes a NOP node (they skip it); the handler alone.
    ASSERT_NE(Compile("ps_2_0; nop; mov r0, r0"), nullptr);
    EXPECT_EQ(state_->flat_count, 1u);
    ASSERT_EQ(ScFeNop(nullptr, state_, nullptr, fe_), 1u);
    const ScFeEmitNode* e = state_->emits->last;
    EXPECT_EQ(e->kind, 1u);
    for (ULONG w : e->w) EXPECT_EQ(w, 0u);
    ScFeInstNode n = {};
    n.predicated = 1;
    // 0x55 replicates y and 13 in bits 24 to 27 is the not modifier. The record shows them as 2 in
    // bits 9 to 12 and as bit 13 of word 3.
    n.pred = 0xB0001000u | (0x55u << 16) | (13u << 24);  // !p0.y
    ScFeRecord r;
    ScFeAluFromInst(&r, 1, &n);
    EXPECT_EQ((r.w[3] >> 9) & 0xF, 2u);
    EXPECT_EQ((r.w[3] >> 13) & 1, 1u);
    // The shift is a signed four-bit code, so E is -2. The record keeps its low three bits: 1110
    // becomes 110, which is 6.
    n.dst = Dst(0, 0, 0xF, 0) | (0xEu << 24);  // shift code E
    ScFeAluFromInst(&r, 1, &n);
    EXPECT_EQ(r.w[3] & 7, 6u);
}

TEST_F(FrontEndTest, FlowHelpersAndTextureRecords) {
    ASSERT_NE(Compile("ps_2_0; mov r0, r0"), nullptr);
    // A plain record can take the closer's mark itself, so no extra record is needed.
    EXPECT_EQ(ScFeFlowNeedsClose(kFeOpEndRep, state_), 0u);
    ScFeRecord r = {{0, 1u << 23, 0, 0}};
    ASSERT_EQ(ScFeAppendAlu(&r, state_), 1u);  // the last record carries w1 bit 23
    EXPECT_EQ(ScFeFlowNeedsClose(kFeOpEndRep, state_), 1u);
    EXPECT_EQ(ScFeFlowNeedsClose(kFeOpEndIf, state_), 1u);
    EXPECT_EQ(ScFeFlowNeedsClose(kFeOpMov, state_), 0u);
    // A flow record at position 2 goes into the fix-up table and the tracker.
    EXPECT_EQ(ScFeRecordFlow(kFeOpRep, 0, state_, fe_, 1, 0), 1u);
    EXPECT_EQ(state_->fixup[2].flow_opcode, ULONG(kFeOpRep));
    EXPECT_EQ(fe_->flow.last->position, 2u);
    ScFlowTrackerFree(&fe_->flow);
    ULONG word = 0xF0;
    // The kind bits are added to the word: 0xF0 stays and ELSE contributes 4.
    ScFeFlowKindBits(kFeOpElse, &word);
    EXPECT_EQ(word, 0xF4u);
    // Comparison 4 maps to 33, which is 0x21; 7 is not a comparison and gives 0.
    EXPECT_EQ(ScFeCompareCode(4), 33u);
    EXPECT_EQ(ScFeCompareCode(7), 0u);
    // Texture record: operation, sampler slot with its select byte.
    ScFeRecord t;
    ScFeTexSkeleton(&t, ScFeTexOpCode(0));
    const uint64_t slots[2] = {ScFeTexSrcField(9, 2, 0, 1, 2, 3, 0), ScFeTexSrcField(22, 5, 0, 1, 2, 3, 0)};
    ScFePackTexOperands(slots, 2, &t);
    EXPECT_EQ((t.w[3] >> 3) & 0x1F, 26u);
    // The sampler's selects are packed two bits each with x lowest: 3 2 1 0 is 11 10 01 00, or
    // 0xE4.
    EXPECT_EQ((t.w[3] >> 14) & 0xFF, 0xE4u);
    EXPECT_EQ(t.w[3] >> 28, 5u);
    EXPECT_EQ((t.w[2] >> 31), 1u);
}

// ---- walkers ----

TEST_F(FrontEndTest, WalkersSkipEmptyConstructsAndExpandPairs) {
    ScFeInstNode rep = {}, endrep = {};
    rep.inst = kFeOpRep;
    endrep.inst = kFeOpEndRep;
    rep.next = &endrep;
    endrep.prev = &rep;
    // The empty pair is dropped and nothing follows it, so the walker has no node to go on with.
    EXPECT_EQ(ScSkipEmptyFlow(&rep), nullptr);
    ScFeInstNode if_node = {}, else_node = {}, endif = {};
    if_node.inst = kFeOpIf, else_node.inst = kFeOpElse, endif.inst = kFeOpEndIf;
    if_node.next = &else_node, else_node.next = &endif;
    // An IF before an ELSE stays. An empty ELSE is dropped alone: its ENDIF is returned, since the
    // IF still needs its closer.
    EXPECT_EQ(ScSkipEmptyFlow(&if_node), &if_node);
    EXPECT_EQ(ScSkipEmptyFlow(&else_node), &endif);
    // Each reads the other's destination: MOV to a temporary, first, second.
    ASSERT_NE(Compile("ps_1_1; mov r0, r1; +mov r1, r0; mov r0, r0"), nullptr);
    ASSERT_EQ(state_->flat_count, 4u);
    // The pair runs as one step, so r1 must get the old r0. The first record saves r0 to this
    // temporary before the second overwrites it.
    const ULONG t = Dest(Rec(0)) >> 4;
    EXPECT_EQ(Slot(Rec(0), 0), ScFeSrcField(1, 0, 0, 1, 2, 3, 0));
    EXPECT_EQ(Dest(Rec(1)), ScFeDstField(1, 0, 0xF));
    EXPECT_EQ(Dest(Rec(2)), ScFeDstField(1, 1, 0xF));
    EXPECT_EQ(Slot(Rec(2), 0) >> 16, 64 + (t - 96));  // reads the saved value
}

TEST_F(FrontEndTest, FlowOffsetsArePatchedIntoTheFlatRecords) {
    ASSERT_NE(Compile("ps_2_0; mov r0, r1; mov r0, r0; mov r0, r0"), nullptr);
    // The flags choose the word that the patch writes: word 1 for record 0, word 0 for record 2.
    state_->fixup[0].word1_flag = 1;
    state_->fixup[2].word0_flag = 1;
    const ScFlowRequest a = {kFeOpRep, 0, 0, 0}, b = {kFeOpEndRep, 5, 0, 0};
    ASSERT_EQ(ScFlowTrackerRecord(&fe_->flow, &a), 1u);
    // BREAK needs an open loop, so it is recorded before the ENDREP, which then resolves both
    // nodes.
    const ScFlowRequest c = {kFeOpBreak, 2, 0, 0};
    ASSERT_EQ(ScFlowTrackerRecord(&fe_->flow, &c), 1u);
    ASSERT_EQ(ScFlowTrackerRecord(&fe_->flow, &b), 1u);
    ScPatchFlowOffsets(state_, fe_);
    // REP at 0 is closed at 5, so its offset is 5 - 0.
    EXPECT_EQ((Rec(0)[1] >> 3) & 0x1FF, 5u);
    // BREAK at 2 gets 5 - 2 = 3.
    EXPECT_EQ((Rec(2)[0] >> 7) & 0x1FF, 3u);
    // A word-0 offset of an operation-25 record is one less.
    state_->flat[4 * 2 + 3] = (state_->flat[4 * 2 + 3] & ~(0x1Fu << 3)) | (25u << 3);
    // Patching again replaces the field and does not merge into it: 3 becomes 2.
    ScPatchFlowOffsets(state_, fe_);
    EXPECT_EQ((Rec(2)[0] >> 7) & 0x1FF, 2u);
    ScFlowTrackerFree(&fe_->flow);
}

TEST_F(FrontEndTest, EmptyLoopsCompileToNoRecords) {
    // REP directly followed by ENDREP is skipped by the walker as a pair.
    ASSERT_NE(Compile("ps_2_0; rep i0; endrep"), nullptr);
    EXPECT_EQ(state_->flat_count, 0u);
    ASSERT_NE(Compile("ps_2_0; mov r0, r1; rep i1; endrep; mov r1, r0"), nullptr);
    ASSERT_EQ(state_->flat_count, 2u);
    EXPECT_EQ(Dest(Rec(1)), ScFeDstField(1, 1, 0xF));
    EXPECT_EQ(fe_->flow.count, 0u);
}

TEST_F(FrontEndTest, ASecondCompileStartsFromFreshRegisterFiles) {
    const std::string first = "ps_1_3; add r0, t0, t1; add r1, t2, t3; mov r0, r1";
    const std::string second = "ps_1_1; lrp r0, v0, v1, c0";
    ASSERT_NE(Compile(second), nullptr);
    // The words are copied because the next compile replaces the state they belong to.
    const std::vector<ULONG> fresh(state_->flat, state_->flat + 4 * state_->flat_count);
    ASSERT_NE(Compile(first), nullptr);
    ASSERT_NE(Compile(second), nullptr);
    EXPECT_EQ(std::vector<ULONG>(state_->flat, state_->flat + 4 * state_->flat_count), fresh);
}

// ---- leaks and failures ----

TEST_F(FrontEndTest, NothingLeaksAcrossCompilesAndFailures) {
    const std::vector<std::string> texts = {
        "ps_1_1; mul r0, t0, v0; +mov r1, r0", "ps_1_1; mov r0, r1; +mov r1, r0; add r0, r0, r1",
        "ps_1_4; mov r1, v1; lrp r0, r1, v0, c1",
        "ps_2_0; dcl t0; def c0, 1, 0.5, 0, 1; lrp r0, t0, c0, v0; mov oC0, r0"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // A state still held from the previous text would be in the live count, so it goes before
        // the baseline is taken.
        Drop();
        const LONG before = ScFeLiveBlockCount();
        ASSERT_NE(Compile(text), nullptr) << shader_asm::Disassemble(tokens_);
        ASSERT_NE(Compile(text), nullptr);  // a second compile on the object
        Drop();
        EXPECT_EQ(ScFeLiveBlockCount(), before);
        bool finished = false;
        // The n-th allocation fails in round n. If the fault is still armed after the compile,
        // fewer than n allocations were made and each one has had its turn. The bound of 200 only
        // stops a runaway loop.
        for (uint32_t n = 1; !finished && n < 200; ++n) {
            plat::FaultArm("alloc", n);
            // The result is ignored on purpose: it depends on whether the fault fired, and the
            // block count is what is tested.
            Compile(text);
            finished = plat::FaultArmed("alloc");
            plat::FaultDisarm("alloc");
            Drop();
            EXPECT_EQ(ScFeLiveBlockCount(), before) << n;
        }
        EXPECT_TRUE(finished);
        // After all the failed rounds the same front end must still compile the text.
        ASSERT_NE(Compile(text), nullptr);
    }
}

}  // namespace
