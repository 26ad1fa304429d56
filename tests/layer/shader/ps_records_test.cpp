// Program records: the handle table in both directions, the two instruction
// lists with their kind bits, and the growable arrays.
#include <climits>

#include "tests/layer/shader/ps_work_area_fixture.h"

namespace shadertest {
namespace {

using RecordsTest = WorkAreaTest;

// The tests drive the record functions directly on the fixture's fresh table of 16 places per
// sign. Slot hands out a record, and the emit functions append to its two lists and keep the kind
// bits in step. Growth has to preserve contents and self pointers, while a refused request has to
// leave the table or list as it was.
TEST_F(RecordsTest, TheTableGrowsOnTheSideAHandleOverflows) {
    struct Case {
        int32_t handle;
        uint32_t pos, neg;
    };
    // 15 still fits in 16 places; 16 doubles that side to 32; 40 lies beyond the doubled 32, so
    // the side becomes 41, just enough. Negative handles do the same on their own side.
    for (const Case& c : {Case{15, 16, 16}, Case{16, 32, 16}, Case{-15, 16, 16}, Case{-16, 16, 32},
                          Case{40, 41, 16}, Case{-40, 16, 41}}) {
        SCOPED_TRACE(c.handle);
        ScFreePixelShaderTable(wa_);
        ASSERT_EQ(ScAllocPixelShaderTable(wa_), 0u);
        ScShaderProgram* kept = ScGetPixelShaderSlot(wa_, 3);
        ASSERT_NE(kept, nullptr);
        kept->state.aluCount = 7;
        // Growth may move the records, so kept is not used after this call and handle 3 is looked
        // up afresh.
        ScShaderProgram* r = ScGetPixelShaderSlot(wa_, c.handle);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(wa_->table.posCap, c.pos);
        EXPECT_EQ(wa_->table.negCap, c.neg);
        EXPECT_EQ(r->handle, c.handle);
        EXPECT_EQ(r->state.self, r);
        // The earlier record moved with the table and points at itself.
        ScShaderProgram* moved = ScPixelShaderRecord(wa_, 3);
        EXPECT_EQ(moved->state.aluCount, 7u);
        EXPECT_EQ(moved->state.self, moved);
    }
}

TEST_F(RecordsTest, HandlesOutsideTheTableAreRefusedWithoutChange) {
    for (int64_t h : {int64_t{-16}, int64_t{16}, int64_t{INT_MIN}, int64_t{INT_MAX}}) {
        EXPECT_EQ(ScPixelShaderRecord(wa_, h), nullptr);
        ScDeletePixelShaderSlot(wa_, h);  // nothing happens
    }
    // A handle whose table would be too large to allocate is refused, the
    // table stays.
    EXPECT_EQ(ScGetPixelShaderSlot(wa_, INT_MAX), nullptr);
    EXPECT_EQ(ScGetPixelShaderSlot(wa_, INT_MIN), nullptr);
    EXPECT_EQ(wa_->table.posCap, 16u);
    EXPECT_EQ(wa_->table.negCap, 16u);
}

// A record's kind bit is set by the append that follows it, when that one goes to the other list.
// The order here is texture, ALU, texture, texture: texture 0 and ALU 0 are marked, texture 1 is
// not.
TEST_F(RecordsTest, TheListsRecordTheirInterleavingAndTheFirstKind) {
    ScShaderProgram* r = Slot();
    ASSERT_NE(r, nullptr);
    ScProgramState& p = r->state;
    const ScHwPsAluInst a{{1, 2, 3, 4}};
    ASSERT_NE(ScEmitTexInst(&p, 0x10), nullptr);
    EXPECT_EQ(p.programFlags & kScFlagBeginsWithAlu, 0u);
    ASSERT_NE(ScEmitAluInst(&p, &a), nullptr);
    EXPECT_EQ(ScTestTexKindBit(&p, 0), 1);
    ASSERT_NE(ScEmitTexInst(&p, 0x20), nullptr);
    EXPECT_EQ(ScTestAluKindBit(&p, 0), 1);
    ASSERT_NE(ScEmitTexInst(&p, 0x30), nullptr);
    EXPECT_EQ(ScTestTexKindBit(&p, 1), 0);

    ScShaderProgram* s = Slot(2);
    ASSERT_NE(ScEmitAluInst(&s->state, &a), nullptr);
    EXPECT_NE(s->state.programFlags & kScFlagBeginsWithAlu, 0u);
}

// The 33rd and 65th appends double the array, so it has room for 128 when the 97th is refused: the
// list limit stops it, not the storage. A refusal leaves the list unchanged and is counted.
TEST_F(RecordsTest, TheNinetySeventhAluAndThirtyThirdTextureAppendAreRefused) {
    ScShaderProgram* r = Slot();
    ScProgramState& p = r->state;
    ScHwPsAluInst a{};
    for (uint32_t i = 0; i < kScMaxAlu; ++i) {
        a.w[0] = i;
        ASSERT_NE(ScEmitAluInst(&p, &a), nullptr) << i;
    }
    EXPECT_EQ(p.aluArray->capacity, 128);  // 32 doubled twice
    EXPECT_EQ(ScEmitAluInst(&p, &a), nullptr);
    EXPECT_EQ(p.aluCount, kScMaxAlu);
    EXPECT_EQ(p.aluData[95].w[0], 95u);
    for (uint32_t i = 0; i < kScMaxTex; ++i) ASSERT_NE(ScEmitTexInst(&p, i), nullptr);
    EXPECT_EQ(ScEmitTexInst(&p, 99), nullptr);
    EXPECT_EQ(p.texCount, kScMaxTex);
    EXPECT_EQ(p.refusedAppends, 2u);
}

// A word holds 24 kind bits, so 23 and 47 are the last of words 0 and 1. The insert at 30 opens a
// clear bit there and moves 47 to 48, leaving 23 and 29 alone; the second insert shifts everything
// and sets bit 0.
TEST_F(RecordsTest, AKindBitInsertMovesLaterBitsAcrossTheWords) {
    ScShaderProgram* r = Slot();
    ScProgramState& p = r->state;
    ScSetAluKindBit(&p, 47);
    ScSetAluKindBit(&p, 23);
    ScSetAluKindBit(&p, 29);
    ScInsertAluKindBit(&p, 30);
    EXPECT_EQ(ScTestAluKindBit(&p, 47), 0);
    EXPECT_EQ(ScTestAluKindBit(&p, 48), 1);
    EXPECT_EQ(p.aluKindBits[2], 1u);  // bit 48 is word 2, bit 0
    EXPECT_EQ(ScTestAluKindBit(&p, 29), 1);
    EXPECT_EQ(ScTestAluKindBit(&p, 23), 1);
    ScInsertAluKindBitSet(&p, 0);
    EXPECT_EQ(ScTestAluKindBit(&p, 0), 1);
    EXPECT_EQ(ScTestAluKindBit(&p, 24), 1);  // 23 crossed into word 1
    EXPECT_EQ(p.aluKindBits[0] >> 24, 0u);   // the top byte of a word stays clear
}

// Capacity 3 doubles to 6 and then 12, the first that holds index 10. ScArrayAtIfPresent does not
// grow the array, so index 3 gives null before that.
TEST_F(RecordsTest, ArraysGrowByDoublingAndKeepTheirData) {
    ScArray* a = ScAllocArray(4, 3);
    ASSERT_NE(a, nullptr);
    *static_cast<uint32_t*>(ScArrayAt(a, 2)) = 7;
    EXPECT_EQ(ScArrayAtIfPresent(a, 3), nullptr);
    auto* far = static_cast<uint32_t*>(ScArrayAt(a, 10));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(a->capacity, 12);
    EXPECT_EQ(*far, 0u);
    EXPECT_EQ(*static_cast<uint32_t*>(ScArrayAtIfPresent(a, 2)), 7u);
    ScFreeArray(a);
    EXPECT_EQ(ScAllocArray(0, 4), nullptr);
    // 65536 times 65536 is 2^32, which wraps to 0 in 32 bits.
    EXPECT_EQ(ScAllocArray(0x10000, 0x10000), nullptr);
}

TEST_F(RecordsTest, RegisterRangesCountEachBand) {
    ScShaderProgram* r = Slot();
    ScProgramState& p = r->state;
    ScResetRegRanges(&p);
    for (uint32_t n : {3u, 5u, 9u, 17u, 20u, 40u, 50u}) ScNoteRegister(&p, n);
    EXPECT_EQ(ScRegRangeCounts(&p), 1u);  // 32-47 band: 40 alone
    // After ScRegRangeCounts max holds a count, last minus first plus one: 17 and 20 give 4,
    // though 18 and 19 were not noted.
    EXPECT_EQ(p.regRanges[0].max, 4u);    // 17-20
    EXPECT_EQ(p.regRanges[1].max, 1u);    // 50
    EXPECT_EQ(p.regRanges[2].max, 3u);    // 3-5
    EXPECT_EQ(p.regRanges[3].max, 1u);    // 9
    ScResetRegRanges(&p);
    p.programFlags |= kScFlagFoldConstants;
    ScNoteRegister(&p, 34);  // folds to c2
    ScNoteRegister(&p, 42);  // ignored
    ScRegRangeCounts(&p);
    EXPECT_EQ(p.regRanges[2].min, 2u);
    EXPECT_EQ(p.regRanges[4].max, 0u);
}

}  // namespace
}  // namespace shadertest
