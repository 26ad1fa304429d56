// The passes after lowering: the stream merge with its output moves, the
// chip fix-ups, the final layout and the alternative program.
#include "layer/shader/pixel/sc_passes.h"
#include "tests/layer/shader/ps_work_area_fixture.h"

namespace shadertest {
namespace {

// Each test appends hand-built ALU records and texture words to one program record, runs a single
// pass on it and checks the rewritten lists, kind bits, counts and flags. A and T append through
// the emit functions, so their call order is the interleaving the pass sees. The closing test
// needs no program and checks which late passes are planned for a chip.
constexpr uint32_t kPair = 1u << 26;
constexpr uint32_t kNoFile = 7;

// An ALU record: destination kind and number, source 0 file and number;
// sources 1 and 2 absent; opcode in W3 bits 16-20.
ScHwPsAluInst Alu(uint32_t dstKind, uint32_t dstNum, uint32_t file0 = kNoFile, uint32_t num0 = 0, uint32_t op = 1) {
    ScHwPsAluInst a{};
    ScAluSetSrcFile(&a, 0, file0);
    ScAluSetSrcReg(&a, 0, num0);
    ScAluSetSrcFile(&a, 1, kNoFile);
    ScAluSetSrcFile(&a, 2, kNoFile);
    // The fields are given as first bit and width. Alu(2, 1) yields W3 = 0x10840: opcode 1 at bit
    // 16, kind 2 at bit 10 and number 1 at bit 6.
    ScSetBits(&a.w[3], 10, 2, dstKind);
    ScSetBits(&a.w[3], 6, 4, dstNum);
    ScSetBits(&a.w[3], 16, 5, op);
    ScSetBits(&a.w[2], 20, 4, 0xF);
    return a;
}
// A texture word: kind, destination (written when `writes`), coordinate.
uint32_t Tex(uint32_t kind, uint32_t dst, uint32_t coord, bool writes = true) {
    // Nothing is masked: a destination above 15 would run into the write bit at 20. Tex(1, 2, 1)
    // gives 0x321000.
    return (kind << 21) | (writes ? 1u << 20 : 0) | (dst << 16) | (coord << 12);
}

class PassesTest : public WorkAreaTest {
protected:
    ScProgramState& P() { return r_->state; }
    void SetUp() override {
        WorkAreaTest::SetUp();
        r_ = Slot();
        ASSERT_NE(r_, nullptr);
    }
    void A(const ScHwPsAluInst& a) { ASSERT_NE(ScEmitAluInst(&P(), &a), nullptr); }
    void T(uint32_t w) { ASSERT_NE(ScEmitTexInst(&P(), w), nullptr); }
    ScShaderProgram* r_ = nullptr;
};

TEST_F(PassesTest, TheRegisterClassFollowsTemporariesAndInputsPerRevision) {
    struct Case {
        uint32_t revision, temps, inputs;
        bool extra;
        uint32_t cls;
        bool bit15, bit16;
    };
    // For revision 1, 8 temporaries with 5 inputs still get class 4, while a ninth temporary or a
    // sixth input gives 9. For revision 2 the class steps through 3, 4, 7 and 15 as the
    // temporaries grow. Without the extra input the class is 0, yet both flags are set.
    const Case cases[] = {
        {1, 8, 5, true, 4, false, true},   {1, 9, 5, true, 9, false, false}, {1, 8, 6, true, 9, false, false},
        {2, 3, 4, true, 3, true, true},    {2, 4, 5, true, 4, false, true},  {2, 5, 5, true, 7, true, false},  {2, 6, 8, true, 7, true, false},
        {2, 7, 1, true, 15, false, false}, {2, 3, 4, false, 0, true, true},  {0, 3, 1, true, 0, false, false},
    };
    const uint32_t inputNums[] = {12, 13, 14, 15, 32, 33, 34, 35};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "revision " << c.revision << " t " << c.temps << " i " << c.inputs);
        r_ = Slot();
        P().extraInput = c.extra ? 1 : 0;
        // tempCount is the highest number plus one, not the number of registers in use: a write of
        // r7 gives 8.
        A(Alu(0, c.temps - 1));
        for (uint32_t i = 0; i < c.inputs - (c.extra ? 1 : 0); ++i) A(Alu(0, 0, 0, inputNums[i]));
        A(Alu(1, 15, 3, 15));  // placeholders in a destination and a source
        ScFinishPixelProgram(&P(), c.revision);
        EXPECT_EQ(P().tempCount, c.temps);
        EXPECT_EQ(P().inputCount, c.inputs);
        EXPECT_EQ((P().programFlags & kScFlagClassLow) != 0, c.bit15);
        EXPECT_EQ((P().programFlags & kScFlagClassHigh) != 0, c.bit16);
        EXPECT_EQ(P().registerClass, c.cls);
        EXPECT_EQ(P().registerCount, c.temps);
        const ScHwPsAluInst& last = P().aluData[P().aluCount - 1];
        EXPECT_EQ(ScAluGetSrcReg(&last, 0), c.cls);
        EXPECT_EQ(ScBits(last.w[3], 6, 4), c.cls);
    }
}

// Source 0 carries its last-read mark in W2 bit 17, a destination its last-write mark in W3 bit
// 29. r1 is read by records 1 and 3 and written by 0 and 3, so for r1 just record 3 is marked.
TEST_F(PassesTest, LastUsesAreMarkedOnTheLastReaderAndWriter) {
    A(Alu(0, 1));           // r1 =
    A(Alu(0, 2, 0, 1));     // r2 = r1
    A(Alu(2, 0, 0, 2));     // oC0 = r2
    A(Alu(0, 1, 0, 1));     // r1 = r1 (last read and last write of r1)
    ScFinishPixelProgram(&P(), 1);
    auto lastRead0 = [&](uint32_t i) { return ScBits(P().aluData[i].w[2], 17, 1); };
    auto lastWrite = [&](uint32_t i) { return ScBits(P().aluData[i].w[3], 29, 1); };
    EXPECT_EQ(lastRead0(1), 0u);
    EXPECT_EQ(lastRead0(2), 1u);
    EXPECT_EQ(lastRead0(3), 1u);
    EXPECT_EQ(lastWrite(0), 0u);
    EXPECT_EQ(lastWrite(1), 1u);
    EXPECT_EQ(lastWrite(3), 1u);
    // r2's last write was read; r1's last write (the final record) was not.
    EXPECT_EQ(P().consumedTempMask >> 8, 1u << 2);
}

// The pairing bit sits on the later record and refers to the one before it. Record 1 writes oC1
// after oC0 and loses the bit; record 2 writes oC1 after oC1 and keeps it.
TEST_F(PassesTest, AnOutputPairedWithAnotherOutputLosesItsPairing) {
    ScHwPsAluInst second = Alu(2, 1);
    second.w[3] |= kPair;
    A(Alu(2, 0));
    A(second);
    ScHwPsAluInst same = Alu(2, 1);
    same.w[3] |= kPair;
    A(same);
    ScMergeInstructionStreams(&P());
    EXPECT_EQ(P().aluData[1].w[3] & kPair, 0u);
    EXPECT_EQ(P().aluData[2].w[3] & kPair, kPair);  // pairs with a write of the same output
    EXPECT_EQ(P().colorOutputCount, 2u);
}

// The texture writes r2, which the ALU record neither reads nor writes, so the record can be moved
// whole: the count stays 1 and the program now begins with the texture.
TEST_F(PassesTest, AnOutputWrittenBeforeTheLastTextureBlockMovesBehindIt) {
    A(Alu(2, 0, 0, 1));  // oC0 = r1
    T(Tex(1, 2, 0));     // r2 = tex(t0)
    ScMergeInstructionStreams(&P());
    EXPECT_EQ(P().programFlags & kScFlagBeginsWithAlu, 0u);
    EXPECT_EQ(ScTestTexKindBit(&P(), 0), 1);
    ASSERT_EQ(P().aluCount, 1u);
    EXPECT_EQ(ScBits(P().aluData[0].w[3], 10, 2), 2u);
}

// Moved behind the texture, the writer would read the sampled r1 instead of the old value. It
// stays in front with a temporary as destination, and the order becomes ALU, texture, ALU, which
// the two kind bits show.
TEST_F(PassesTest, AnOutputThatCannotMoveGoesThroughAFreeTemporaryAndAMove) {
    A(Alu(2, 0, 0, 1));  // oC0 = r1
    T(Tex(1, 1, 0));     // r1 = tex(t0): the write cannot pass it
    ScMergeInstructionStreams(&P());
    ASSERT_EQ(P().aluCount, 2u);
    EXPECT_NE(P().programFlags & kScFlagBeginsWithAlu, 0u);
    // The writer now writes r0, the first free temporary; the move after
    // the texture block writes oC0 from it.
    EXPECT_EQ(ScBits(P().aluData[0].w[3], 10, 2), 0u);
    EXPECT_EQ(ScBits(P().aluData[0].w[3], 6, 4), 0u);
    const ScHwPsAluInst& mov = P().aluData[1];
    EXPECT_EQ(ScBits(mov.w[3], 10, 2), 2u);
    EXPECT_EQ(ScBits(mov.w[3], 6, 4), 0u);
    EXPECT_EQ(ScBits(mov.w[2], 8, 8), 0u);
    EXPECT_EQ(ScTestAluKindBit(&P(), 0), 1);
    EXPECT_EQ(ScTestTexKindBit(&P(), 0), 1);
}

// The last word of a block between ALU records is repeated until the block holds four. The final
// copy alone keeps both bit 31 and bit 28, and the kind bit that announces the following ALU
// record moves from word 1 to word 3.
TEST_F(PassesTest, KindFiveTextureBlocksInsideTheProgramArePaddedToFour) {
    A(Alu(0, 0));
    T(Tex(1, 1, 0) | (1u << 31));
    T(Tex(1, 2, 1) | (1u << 31) | (1u << 28));
    A(Alu(0, 3));
    ScChipFixupPassC(&P());
    ASSERT_EQ(P().texCount, 4u);
    EXPECT_EQ(P().texData[0], Tex(1, 1, 0) | (1u << 31));
    EXPECT_EQ(P().texData[1], Tex(1, 2, 1));  // loses bits 31 and 28
    EXPECT_EQ(P().texData[2], Tex(1, 2, 1) | (1u << 31));
    EXPECT_EQ(P().texData[3], Tex(1, 2, 1) | (1u << 31) | (1u << 28));
    EXPECT_EQ(ScTestTexKindBit(&P(), 3), 1);
    EXPECT_EQ(ScTestTexKindBit(&P(), 1), 0);

    // A block that opens the program stays as it is.
    r_ = Slot(2);
    T(Tex(1, 1, 0));
    A(Alu(0, 0));
    ScChipFixupPassC(&P());
    EXPECT_EQ(P().texCount, 1u);
}

// The two records change places, so opcode 2 comes first and opcode 4 second. The pairing bit
// stays in second place: carried along with opcode 2, it would tie that record to whatever
// precedes the pair.
TEST_F(PassesTest, FixupAMovesThePairingOntoTheEarlierRecordOfAClass1Class2Pair) {
    ScHwPsAluInst earlier = Alu(0, 0, 0, 1, 4);  // class 1
    ScHwPsAluInst later = Alu(0, 3, kNoFile, 0, 2);  // class 2
    ScAluSetSrcFile(&later, 2, 0);
    ScAluSetSrcReg(&later, 2, 2);
    later.w[3] |= kPair;
    A(earlier);
    A(later);
    ScChipFixupPassA(&P());
    EXPECT_EQ(ScBits(P().aluData[0].w[3], 16, 5), 2u);
    EXPECT_EQ(P().aluData[0].w[3] & kPair, 0u);
    EXPECT_EQ(ScBits(P().aluData[1].w[3], 16, 5), 4u);
    EXPECT_EQ(P().aluData[1].w[3] & kPair, kPair);
}

// The pair is records 1 and 2; the new records go in at 1 and 2 and push it to 3 and 4.
TEST_F(PassesTest, FixupBInsertsTwoRecordsAheadOfAPairReadingAnInput) {
    A(Alu(0, 0));
    A(Alu(0, 1));
    ScHwPsAluInst cur = Alu(0, 2);
    ScAluSetSrcFile(&cur, 1, 0);
    ScAluSetSrcReg(&cur, 1, 13);
    cur.w[3] |= kPair;
    A(cur);
    ScChipFixupPassB(&P());
    ASSERT_EQ(P().aluCount, 5u);
    EXPECT_EQ(ScAluGetSrcReg(&P().aluData[1], 0), 13u);
    EXPECT_EQ(P().aluData[2].w[0], 0x0140B6D0u);
    // Bit 26 is set in this word, so the second new record is paired with the first.
    EXPECT_EQ(P().aluData[2].w[3], 0x04000FE0u);
    EXPECT_EQ(ScAluGetSrcFile(&P().aluData[3], 0), 4u);
    EXPECT_EQ(ScAluGetSrcReg(&P().aluData[3], 0), 0u);
}

// The templates take two free temporaries, k and j in the next test; with r0-r14 written, at most
// r15 is left.
TEST_F(PassesTest, NoAlternativeProgramWhenTemporariesZeroToFourteenAreWritten) {
    for (uint32_t n = 0; n < 15; ++n) A(Alu(0, n));
    T(Tex(1, 0, 0));
    ScBuildAltPixelProgram(r_);
    EXPECT_EQ(r_->hasAltProgram, 0u);
    EXPECT_EQ(r_->altProgram.aluArray, nullptr);
    EXPECT_EQ(r_->altProgram.texArray, nullptr);
}

TEST_F(PassesTest, ATextureThenAnAluGiveTheTextureSixPatchedTemplatesAndTheAlu) {
    T(Tex(1, 2, 0));
    A(Alu(0, 5));
    ScBuildAltPixelProgram(r_);
    ASSERT_EQ(r_->hasAltProgram, 1u);
    const ScProgramState& alt = r_->altProgram;
    ASSERT_EQ(alt.texCount, 1u);
    ASSERT_EQ(alt.aluCount, 7u);
    EXPECT_EQ(alt.texData[0], Tex(1, 2, 0));
    EXPECT_EQ(alt.programFlags & kScFlagBeginsWithAlu, 0u);
    // The texture writes t = r2; k = 0 and j = 1 are the free temporaries.
    const uint32_t want[6][4] = {
        {0x00970528, 0x20140924, 0x00700205, 0x00000020}, {0x00020528, 0x20140924, 0x0070B705, 0x00000060},
        {0x0140B6D0, 0x40001054, 0x00F00005, 0x00000020}, {0x81409240, 0x40140924, 0x00700005, 0x00090020},
        {0x01C00530, 0x30140924, 0x00100005, 0x00030020}, {0x01C00520, 0x001C0052, 0x00700000, 0x00140FE0},
    };
    // The patched registers show in W3 bits 6-9: 0x20 in the first template names k = 0, 0x60 in
    // the second names j = 1.
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(alt.aluData[i].w[k], want[i][k]) << "template " << i << " word " << k;
    EXPECT_EQ(ScBits(alt.aluData[6].w[3], 6, 4), 5u);
    ScFreeAltPixelProgram(r_);
    EXPECT_EQ(r_->hasAltProgram, 0u);
}

TEST_F(PassesTest, AnAlternativeProgramPastTheListLimitIsDropped) {
    // The list holds 96 records, so 90 here would still fit with the six templates. All write r8,
    // which leaves enough free temporaries, so it is the limit that refuses.
    for (uint32_t n = 0; n < 91; ++n) A(Alu(0, 8));
    T(Tex(1, 2, 0));
    ScBuildAltPixelProgram(r_);  // 91 + 6 ALU records do not fit
    EXPECT_EQ(r_->hasAltProgram, 0u);
    EXPECT_EQ(r_->altProgram.aluArray, nullptr);
}

TEST(PassPlan, TheChipKindAndRevisionChooseTheLatePasses) {
    struct Case {
        uint32_t kind, revision;
        bool variant, ab, alt, c;
    };
    for (const Case& c : {Case{4, 1, false, false, false, false}, Case{5, 1, false, true, false, true},
                          Case{6, 2, false, true, true, false}, Case{7, 2, false, false, true, false},
                          Case{5, 2, true, true, false, false}}) {
        const ScPassPlan p = ScPixelPassPlan(c.kind, c.revision, c.variant);
        EXPECT_EQ(p.fixupAB, c.ab) << c.kind;
        EXPECT_EQ(p.altProgram, c.alt) << c.kind;
        EXPECT_EQ(p.fixupC, c.c) << c.kind;
    }
    EXPECT_EQ(ScOptimizerLevel(4), 2);
    EXPECT_EQ(ScOptimizerLevel(6), 4);
    EXPECT_EQ(ScOptimizerLevel(3), 0);
}

}  // namespace
}  // namespace shadertest
