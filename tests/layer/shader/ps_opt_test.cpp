// The pixel optimiser: the drivers and the graph build, and each pass by
// before / after programs, checked by the invariant walker and by the
// interpreter (outputs and kills unchanged).
#include <random>

#include "tests/layer/shader/ps_opt_fixture.h"

namespace shadertest {
namespace {

struct Case {
    const char* before;
    const char* after;
};

// Runs each case through `mask` and checks the listing, the invariants and
// the results.
class PassTest : public OptTest {
protected:
    void Check(const Case* cases, size_t n, uint32_t mask, int32_t level = 2) {
        for (size_t k = 0; k < n; ++k) {
            SCOPED_TRACE(cases[k].before);
            ps_hw_asm::Program p = Asm(cases[k].before);
            const ps_hw_asm::Program old = p;
            Optimize(p, mask, level);
            EXPECT_EQ(Text(p), cases[k].after);
            EXPECT_EQ(Invariants(p), "");
            EXPECT_EQ(SameResults(old, p), "");
        }
    }
};

// ---- drivers ----

TEST_F(OptTest, TheDriversRunThePassesOfTheMaskEachOnItsOwnBuild) {
    const char* text = "MAD r1.xy, c0, c1, 0 | MOV r2, r1 | MOV oC0, r2";
    struct Row {
        uint32_t mask;
        int32_t level;
        uint32_t builds, ran;
    };
    const Row rows[] = {
        {0x100, 2, 1, 0x100},      // the simple-move co-issue alone
        {0x008, 2, 0, 0x008},      // the simple-move merge builds no graph
        {0x007, 2, 3, 0x007},      // the defaults
        {0x1FF, 2, 7, 0x17F},      // all but the remap, which the other driver runs
        {0x044, 3, 0, 0x000},      // an odd level turns the merge and the reordering off
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mask);
        ps_hw_asm::Program p = Asm(text);
        ScPsOptHooks hooks{};
        EXPECT_EQ(Optimize(p, r.mask, r.level, &hooks), 0u);
        EXPECT_EQ(hooks.builds, r.builds);
        EXPECT_EQ(hooks.passesRun, r.ran);
    }
}

TEST_F(OptTest, TheRemapDriverRunsOnlyAtLevelsFourAndFive) {
    struct Row {
        uint32_t mask;
        int32_t level;
        uint32_t builds, ran;
    };
    const Row rows[] = {
        {0x90, 2, 0, 0},        // level 2: neither the remap nor the second co-issue
        {0x10, 4, 0, 0},        // co-issue without the remap: nothing
        {0x80, 4, 1, 0x80},
        {0x90, 5, 2, 0x90},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mask);
        ps_hw_asm::Program p = Asm("MAD r0.xyz, c0, c1, c2 | RCP r0.w, c3 | MOV oC0, r0");
        ScPsOptHooks hooks{};
        const uint32_t status = Remap(p, r.mask, r.level, &hooks);
        EXPECT_EQ(hooks.builds, r.builds);
        EXPECT_EQ(hooks.passesRun, r.ran);
        if (!r.builds) {
            EXPECT_EQ(status, 0u);
        }
    }
}

TEST_F(OptTest, ANullGraphOrAFailedBuildGivesFour) {
    ps_hw_asm::Program p = Asm("MAD r3, c0, c1, c2 | MOV r2, c1 | MOV oC0, r2");
    ScOptimizerArgs a = ps_hw_asm::Args(p, 0x3, 2);
    EXPECT_EQ(ScOptimize(&a, nullptr), 4u);
    EXPECT_EQ(ScOptimizeRemap(&a, nullptr), 4u);
    EXPECT_EQ(Text(p), "MAD r3, c0, c1, c2 | MOV r2, c1 | MOV oC0, r2");
    // The first build fails: only the dead-code pass is skipped.
    ScPsOptHooks hooks{};
    hooks.failBuildMask = 1;
    EXPECT_EQ(Optimize(p, 0x3, 2, &hooks), 4u);
    EXPECT_EQ(hooks.passesRun, 0x2u);
    EXPECT_EQ(Text(p), "MAD r3, c0, c1, c2 | MOV oC0, c1");
    hooks = {};
    hooks.failBuildMask = 1;
    EXPECT_EQ(Remap(p, 0x80, 4, &hooks), 4u);
}

// ---- graph build ----

TEST_F(OptTest, TheGraphBuildDecodesRegistersOutputsAndKills) {
    ps_hw_asm::Program p = Asm("TEX r1 <- t1, s1 | MOV q2, c0 | MOV oC0, r1 | MOV oDepth, r14 | KILL t3.yxwz | KILL t4, s2");
    ASSERT_TRUE(Build(p));
    ASSERT_EQ(graph_->nodeCount, 6u);
    const ScDepNode* n = graph_->nodes;
    EXPECT_EQ(n[0].inst.flags & (kScDescPsTex | kScDescPsTexThenAlu), kScDescPsTex | kScDescPsTexThenAlu);
    EXPECT_EQ(n[0].inst.src[0].reg, 17u);
    EXPECT_EQ(n[0].inst.dst[0].reg, 1u);
    EXPECT_EQ(n[1].inst.dst[0].reg, 14u);  // file 3 number 2
    EXPECT_EQ(n[2].inst.out[0].reg, 1u);   // colour output 0
    EXPECT_EQ(n[3].inst.out[0].reg, 0u);   // the depth output
    EXPECT_TRUE(ScDepGraphHasEdge(nullptr, 0, 2, 1) == 0);
    const ScDepGraphView v = ScDepGraphNodes(graph_);
    EXPECT_TRUE(ScDepGraphHasEdge(&v, 0, 2, kScEdgeTrue));
    EXPECT_TRUE(ScDepGraphHasEdge(&v, 1, 3, kScEdgeTrue));
    // A kill with sampler field 0 reads x, y, z and x; with a sampler, w.
    const uint8_t* s4 = n[4].inst.src[0].select;
    EXPECT_EQ(std::string(s4, s4 + 4), std::string("\0\1\2\0", 4));
    EXPECT_EQ(n[5].inst.src[0].select[3], 3u);
    EXPECT_EQ(n[4].inst.dstCount, 0u);
    EXPECT_TRUE(n[4].inst.flags & kScDescPsKill);
    EXPECT_EQ(graph_->outputCount, 2u);
}

TEST_F(OptTest, TheGraphBuildReadsThePreviousResultAndKeepsPairsAtOneLevel) {
    ps_hw_asm::Program p = Asm("MOV r3, p0 | MAD r1, c0, c1, c2 | MOV r2, p0 | MAD r0.xyz, r2, c0, c1 | +RCP r0.w, r2");
    ASSERT_TRUE(Build(p));
    EXPECT_EQ(graph_->nodes[0].inst.srcCount, 0u);  // no register written yet
    EXPECT_TRUE(graph_->nodes[0].inst.flags & kScDescPsNoSource);
    EXPECT_EQ(graph_->nodes[2].inst.srcCount, 1u);
    EXPECT_EQ(graph_->nodes[2].inst.src[0].reg, 1u);
    EXPECT_TRUE(graph_->nodes[3].inst.flags & kScDescPsNextCoissued);
    EXPECT_TRUE(graph_->nodes[4].inst.flags & kScDescPsCoissued);
    EXPECT_EQ(graph_->nodes[3].depthAll, graph_->nodes[4].depthAll);
}

TEST_F(OptTest, BadProgramsFailTheBuildWithoutReadingPastTheArrays) {
    ps_hw_asm::Program p = Asm("MOV r0, c0 | TEX r1 <- t1, s0 | MOV oC0, r1");
    ps_hw_asm::Program big = p;
    big.state.aluCount = kScMaxAlu + 1;
    EXPECT_FALSE(Build(big));
    big = p;
    big.state.texCount = 200;
    EXPECT_FALSE(Build(big));
    // 96 + 32 records fill a graph of 128 nodes exactly.
    ps_hw_asm::Program full;
    for (uint32_t k = 0; k < kScMaxAlu; ++k) ASSERT_TRUE(ps_hw_asm::Assemble("MAD r1, r1, c0, c1", &full));
    for (uint32_t k = 0; k < kScMaxTex; ++k) ASSERT_TRUE(ps_hw_asm::Assemble("TEX r2 <- t1, s0", &full));
    EXPECT_TRUE(Build(full));
    // Switch bits that disagree with the counts: the walk hands over when a
    // list runs out, as the stream merge reads the program.
    ps_hw_asm::Program odd = p;
    for (uint32_t& w : odd.state.aluKindBits) w = 0xFFFFFF;
    for (uint32_t& w : odd.state.texKindBits) w = 0xFFFFFF;
    EXPECT_TRUE(Build(odd));
    ps_hw_asm::Program empty;
    EXPECT_TRUE(Build(empty));
    EXPECT_EQ(graph_->nodeCount, 0u);
    for (uint32_t mask : {0x1FFu, 0x7u}) {
        ps_hw_asm::Program e;
        EXPECT_EQ(Optimize(e, mask, 4), 0u);
        EXPECT_EQ(Remap(e, mask, 4) == 4, false);
        EXPECT_EQ(e.state.aluCount + e.state.texCount, 0u);
    }
}

TEST_F(OptTest, EveryRecordCoissuedStaysInTheArrays) {
    // Marks on every record, the first included: the passes keep the counts
    // within the arrays and the outputs as they were.
    const char* const texts[] = {"MAD r0.xyz, r1, r2, c0 | RCP r0.w, r3 | MOV r4, r0 | MOV r5.xy, r4 | MAD oC0, r5, r0, c1",
                                 "MOV r1.x, r2 | MOV r1.y, r3 | MOV t1, r1 | TEX r2 <- t1, s0 | MOV oC0, r2"};
    for (const char* text : texts)
        for (int32_t level : {2, 4})
            for (uint32_t mask : {0x1FFu, 0x7u, 0x10u, 0x100u, 0x40u, 0x8u}) {
                SCOPED_TRACE(text);
                ps_hw_asm::Program p = Asm(text);
                for (uint32_t i = 0; i < p.state.aluCount; ++i) psopt::SetCoissued(p.alu[i], true);
                const ps_hw_asm::Program old = p;
                Optimize(p, mask, level);
                Remap(p, mask, level);
                EXPECT_LE(p.state.aluCount, old.state.aluCount);
                EXPECT_EQ(p.state.texCount, old.state.texCount);
                EXPECT_EQ(SameResults(old, p), "") << mask << " " << Text(p);
            }
}

TEST_F(OptTest, APredecessorListPastTwelveAbandonsThePass) {
    // Thirteen readers of r0 before one writer: the writer's anti edges
    // cannot all be kept.
    std::string text = "MOV r0, c0";
    for (uint32_t k = 1; k <= 13; ++k) text += " | MOV oC" + std::to_string(k % 4) + ".x, r0";
    text += " | MOV r0, c1 | MOV oC0, r0";
    ps_hw_asm::Program p = Asm(text);
    const std::string before = Text(p);
    EXPECT_FALSE(Build(p));
    ScPsOptHooks hooks{};
    EXPECT_EQ(Optimize(p, 0x7, 2, &hooks), 4u);
    EXPECT_EQ(hooks.passesRun, 0u);
    EXPECT_EQ(Text(p), before);
}

TEST_F(OptTest, AResetClearsWhatTheBuildTouched) {
    ps_hw_asm::Program p = Asm("MOV r1, c0 | TEX r2 <- t1, s0 | MAD oC0, r1, r2, c1");
    ASSERT_TRUE(Build(p));
    ASSERT_TRUE(Build(p));  // the second build sees a clean graph
    EXPECT_EQ(graph_->nodeCount, 3u);
    EXPECT_EQ(graph_->nodes[2].predCount, 2u);
    ScResetDepGraph(graph_);
    EXPECT_EQ(graph_->nodes[2].predCount, 0u);
    EXPECT_EQ(graph_->nodeCount, 0u);
}

// ---- register remap ----

struct RemapCase {
    const char* before;
    const char* after;
    uint32_t status;
};

TEST_F(OptTest, TheRemapGivesEveryRangeARegisterOfItsOwn) {
    const RemapCase cases[] = {
        // r0 read before any write reads 0.0; its later value is a range of
        // its own.
        {"MAD r1, r0, c0, c1 | MOV r0, c2 | MAD oC0, r1, r0, c3",
         "MAD q0, r0.0000, c0, c1 | MOV t0, c2 | MAD oC0, r12, t0, c3", kScRemapDone},
        // Only the unwritten component of a read becomes 0.0.
        {"MOV r2.x, c0 | MAD oC0, r2.xyxy, c1, c2", "MOV q0.x, c0 | MAD oC0, r12.x0x0, c1, c2", kScRemapDone},
        // An incoming t2 keeps its number while it lives; its new value moves.
        {"MAD r0, t2, c0, c1 | MOV t2, c4 | MAD oC0, r0, t2, c2",
         "MAD q0, t2, c0, c1 | MOV t0, c4 | MAD oC0, r12, t0, c2", kScRemapDone},
        // Two values of r0 land apart; r1 takes the register of the first
        // value once it was read for the last time.
        {"MOV r0, c0 | MOV r1, r0 | MOV r0, c1 | MAD oC0, r0, r1, c2",
         "MOV q0, c0 | MOV q0, r12 | MOV q1, c1 | MAD oC0, r13, r12, c2", kScRemapDone},
        // A sampled value stays a texture register, a sample stays a temporary.
        {"TEX r4 <- t1, s0 | MAD t3, r4, c0, c1 | TEX r2 <- t3, s1 | MOV oC0, r2",
         "TEX r0 <- t1, s0 | MAD t0, r0, c0, c1 | TEX r0 <- t0, s1 | MOV oC0, r0", kScRemapDone},
        // A pair is remapped at one position; the second record writes the
        // register the first was given.
        {"MAD r0.xyz, r1, c2, c3 | +RCP r0.w, c4 | MOV oC0, r0",
         "MAD q0.xyz, r0.0000, c2, c3 | +RCP q0.w, c4 | MOV oC0, r12", kScRemapDone},
        // Outputs stay as they are.
        {"MOV r1, c0 | MOV r2, c1 | MOV oDepth, r1 | MAD oC0, r2, r1, c2",
         "MOV q0, c0 | MOV q1, c1 | MOV oDepth, r12 | MAD oC0, r13, r12, c2", kScRemapDone},
        // An upper-temporary destination is never remapped, so its readers
        // cannot be: the pass gives up.
        {"MOV r3, c0 | MOV q1, c1 | MAD oC0, r3, r13, c2", "MOV r3, c0 | MOV q1, c1 | MAD oC0, r3, r13, c2",
         kScRemapGaveUp},
        // Three records issued together are not taken apart.
        {"MOV r1, c0 | +MOV r2, c1 | +MOV r3, c2 | MAD oC0, r1, r2, r3",
         "MOV r1, c0 | +MOV r2, c1 | +MOV r3, c2 | MAD oC0, r1, r2, r3", kScRemapGaveUp},
    };
    for (const RemapCase& c : cases) {
        SCOPED_TRACE(c.before);
        ps_hw_asm::Program p = Asm(c.before);
        const ps_hw_asm::Program old = p;
        EXPECT_EQ(Remap(p, 0x80, 4), c.status);
        EXPECT_EQ(Text(p), c.after);
        EXPECT_EQ(Invariants(p), "");
        EXPECT_EQ(SameResults(old, p), "");
    }
}

TEST_F(OptTest, NoWorkAreaGivesTwoAndLeavesTheProgram) {
    ps_hw_asm::Program p = Asm("MOV r0, c0 | MOV r1, r0 | MOV r0, c1 | MAD oC0, r0, r1, c2");
    const std::string before = Text(p);
    ScPsOptHooks hooks{};
    hooks.failWorkArea = 1;
    EXPECT_EQ(Remap(p, 0x80, 4, &hooks), kScRemapNoWorkArea);
    EXPECT_EQ(Text(p), before);
    // The second co-issue pass runs all the same.
    hooks.passesRun = 0;
    EXPECT_EQ(Remap(p, 0x90, 5, &hooks), kScRemapNoWorkArea);
    EXPECT_EQ(hooks.passesRun, 0x90u);
    hooks.failWorkArea = 0;
    EXPECT_EQ(Remap(p, 0x80, 4, &hooks), kScRemapDone);
    EXPECT_NE(Text(p), before);
}

// ---- dead instructions and moves ----

TEST_F(PassTest, DeadInstructionsGo) {
    const Case cases[] = {
        {"MOV r1, c0 | MOV r1, c1 | MOV oC0, r1", "MOV r1, c1 | MOV oC0, r1"},
        {"MOV t1, c0 | KILL t1 | MOV r2, c3", "MOV t1, c0 | KILL t1"},
        {"MAD r1, c0, c1, c2 | TEX r2 <- t1, s0 | MAD oC0, r1, r2, c1", "MAD r1, c0, c1, c2 | TEX r2 <- t1, s0 | MAD oC0, r1, r2, c1"},
        // The first of a pair removed: the second loses its mark.
        {"MAD r2.xyz, c0, c1, c2 | +RCP r1.w, c3 | MOV oC0, r1.wwww", "RCP r1.w, c3 | MOV oC0, r1.wwww"},
        {"TEX r3 <- t0, s0 | TEX r2 <- t1, s1 | MOV oC0, r2", "TEX r2 <- t1, s1 | MOV oC0, r2"},
        {"MOV r1, c0 | TEX r2 <- t1, s1 | MOV oC0, r2", "TEX r2 <- t1, s1 | MOV oC0, r2"},
        {"MOV r1, c0", ""},
    };
    Check(cases, std::size(cases), 0x1);
}

TEST_F(PassTest, NothingDeadLeavesTheArrays) {
    ps_hw_asm::Program p = Asm("MOV r1, c0 | MOV oC0, r1");
    p.alu[1].w[0] |= 0;  // untouched
    ScOptimizerArgs a = ps_hw_asm::Args(p, 1, 2);
    ASSERT_TRUE(ScBuildPixelDepGraph(&a, graph_));
    EXPECT_EQ(ScOptRemoveRedundants(&a, graph_), 0u);
    EXPECT_TRUE(p.state.programFlags & kScFlagBeginsWithAlu);
    ScResetDepGraph(graph_);
}

TEST_F(PassTest, PlainMovesGoWhenTheirReadersCanReadTheSource) {
    const Case cases[] = {
        {"MAD r1, c0, v0, c1 | MOV r2, r1 | MOV oC0, r2", "MAD r1, c0, v0, c1 | MOV oC0, r1"},
        // A partial move: kept for a reader of all four, taken for a reader of y and x.
        {"MOV r1.xy, r0 | MAD oC0, r1, c0, c1", "MOV r1.xy, r0 | MAD oC0, r1, c0, c1"},
        {"MOV r1.xy, r0.yxzw | MAD oC0, r1.yxyx, c0, c1", "MAD oC0, r0.xyxy, c0, c1"},
        // Chains: each reader ends up reading the first source.
        {"MOV r1, t0 | MOV r2, r1 | MAD oC0, r2, c0, c1", "MAD oC0, t0, c0, c1"},
        // A constant source stays when the reader already reads a constant.
        {"MOV r1, c0 | MAD oC0, r1, c1, v0", "MOV r1, c0 | MAD oC0, r1, c1, v0"},
        {"MOV r1, c0 | MAD oC0, r1, v0, v0", "MAD oC0, c0, v0, v0"},
        // Saturate, scale, a negated source or an output: never removed.
        {"MOV_sat r1, r0 | MOV oC0, r1", "MOV_sat r1, r0 | MOV oC0, r1"},
        {"MOV_x2 r1, r0 | MOV oC0, r1", "MOV_x2 r1, r0 | MOV oC0, r1"},
        {"MOV r1, -r0 | MOV oC0, r1", "MOV r1, -r0 | MOV oC0, r1"},
        // The source overwritten before the last reader: kept.
        {"MOV r1, r0 | MOV r0, c0 | MAD oC0, r1, r0, c1", "MOV r1, r0 | MOV r0, c0 | MAD oC0, r1, r0, c1"},
        // A texture coordinate: only from a texture register.
        {"MOV t1, t0.yxzw | TEX r1 <- t1, s0 | MOV oC0, r1", "TEX r1 <- t0.yxzw, s0 | MOV oC0, r1"},
        {"MOV t1, v0 | TEX r1 <- t1, s0 | MOV oC0, r1", "MOV t1, v0 | TEX r1 <- t1, s0 | MOV oC0, r1"},
        // A texture register source for a reader that reads another texture register.
        {"MOV r1, t0 | MAD oC0, r1, t2, c0", "MOV r1, t0 | MAD oC0, r1, t2, c0"},
        // The move co-issued after the writer of its source reads the old value.
        {"MOV r0, c0 | MAD r0.xyz, c1, c2, c3 | +MOV r1.w, r0 | MAD oC0, r1.wwww, r0, c0",
         "MOV r0, c0 | MAD r0.xyz, c1, c2, c3 | +MOV r1.w, r0 | MAD oC0, r1.wwww, r0, c0"},
    };
    Check(cases, std::size(cases), 0x2);
}

TEST_F(PassTest, AMoveStaysWhenATextureWordCannotSelectWhatItCopies) {
    const Case cases[] = {
        // 0.0 and 1.0 selects read by the coordinates: kept.
        {"MOV t0, t1.1z10 | TEX r0 <- t0.yxwz, s3 | MOV oC0, r0", "MOV t0, t1.1z10 | TEX r0 <- t0.yxwz, s3 | MOV oC0, r0"},
        {"MOV t0, t1.xyz0 | TEX r0 <- t0, s0 | MOV oC0, r0", "MOV t0, t1.xyz0 | TEX r0 <- t0, s0 | MOV oC0, r0"},
        {"MOV t3, t2.1110 | KILL t3 | MOV oC0, r0", "MOV t3, t2.1110 | KILL t3 | MOV oC0, r0"},
        // A constant select the coordinates never pick: folded.
        {"MOV t0, t1.zyx1 | TEX r0 <- t0.xyzz, s0 | MOV oC0, r0", "TEX r0 <- t1.zyxx, s0 | MOV oC0, r0"},
        // A kill reads the components its own selects name.
        {"MOV t3.xyz, t2 | KILL t3.wwww | MOV oC0, r0", "MOV t3.xyz, t2 | KILL t3.wwww | MOV oC0, r0"},
        {"MOV t3, t2.wzyx | KILL t3.wwww | MOV oC0, r0", "KILL t2.xxxx | MOV oC0, r0"},
        // An ALU reader holds the constant selects: folded there.
        {"MOV r1, t1.1z10 | MAD oC0, r1.yxwz, c0, v0", "MAD oC0, t1.z101, c0, v0"},
    };
    Check(cases, std::size(cases), 0x2, 4);
}

// ---- second destinations ----

TEST_F(PassTest, AMoveIntoASampledTextureRegisterGoesToItsProducers) {
    const Case cases[] = {
        {"MAD r0, c0, v0, c1 | MOV t1, r0 | TEX r2 <- t1, s0 | MOV oC0, r2", "MAD t1, c0, v0, c1 | TEX r2 <- t1, s0 | MOV oC0, r2"},
        // r0 read again: a second destination.
        {"MAD r0, c0, v0, c1 | MOV t1, r0 | TEX r2 <- t1, s0 | MAD oC0, r2, r0, c2",
         "MAD r0/t1, c0, v0, c1 | TEX r2 <- t1, s0 | MAD oC0, r2, r0, c2"},
        // Two producers of the components.
        {"MAD r0.xy, c0, v0, c1 | RCP r0.zw, v1 | MOV t1, r0 | TEX r2 <- t1, s0 | MOV oC0, r2",
         "MAD t1.xy, c0, v0, c1 | RCP t1.zw, v1 | TEX r2 <- t1, s0 | MOV oC0, r2"},
        // Only plain samples.
        {"MAD r0, c0, v0, c1 | MOV t1, r0 | TEXB r2 <- t1, s0 | MOV oC0, r2",
         "MAD r0, c0, v0, c1 | MOV t1, r0 | TEXB r2 <- t1, s0 | MOV oC0, r2"},
        {"MAD r0, c0, v0, c1 | MOV t1, r0 | TEXP r2 <- t1, s0 | MOV oC0, r2",
         "MAD r0, c0, v0, c1 | MOV t1, r0 | TEXP r2 <- t1, s0 | MOV oC0, r2"},
        {"MAD r0, c0, v0, c1 | MOV t1, r0 | KILL t1 | MOV oC0, r0", "MAD r0, c0, v0, c1 | MOV t1, r0 | KILL t1 | MOV oC0, r0"},
        // A producer with a second destination; t1 read between producer and move.
        {"MAD r0/t3, c0, v0, c1 | MOV t1, r0 | TEX r2 <- t1, s0 | MAD oC0, r2, t3, c2",
         "MAD r0/t3, c0, v0, c1 | MOV t1, r0 | TEX r2 <- t1, s0 | MAD oC0, r2, t3, c2"},
        {"MAD r0, c0, v0, c1 | MOV r3, t1 | MOV t1, r0 | TEX r2 <- t1, s0 | MAD oC0, r2, r3, c2",
         "MAD r0, c0, v0, c1 | MOV r3, t1 | MOV t1, r0 | TEX r2 <- t1, s0 | MAD oC0, r2, r3, c2"},
        // A move that changes what it copies stays.
        {"MAD r0, c0, v0, c1 | MOV_sat t1, r0 | TEX r2 <- t1, s0 | MOV oC0, r2",
         "MAD r0, c0, v0, c1 | MOV_sat t1, r0 | TEX r2 <- t1, s0 | MOV oC0, r2"},
        {"MAD r0, c0, v0, c1 | MOV_x2 t1, r0 | TEX r2 <- t1, s0 | MOV oC0, r2",
         "MAD r0, c0, v0, c1 | MOV_x2 t1, r0 | TEX r2 <- t1, s0 | MOV oC0, r2"},
        {"MAD r0, c0, v0, c1 | MOV t1, -r0 | TEX r2 <- t1, s0 | MOV oC0, r2",
         "MAD r0, c0, v0, c1 | MOV t1, -r0 | TEX r2 <- t1, s0 | MOV oC0, r2"},
        {"MAD r0, c0, v0, c1 | MOV t1, r0.yxzw | TEX r2 <- t1, s0 | MOV oC0, r2",
         "MAD r0, c0, v0, c1 | MOV t1, r0.yxzw | TEX r2 <- t1, s0 | MOV oC0, r2"},
        // Constant y, z, w: filled by a MAD producer, never without one.
        {"MAD r0.x, c0, v0, c1 | MOV t1, r0.x001 | TEX r2 <- t1, s0 | MOV oC0, r2",
         "MAD t1, c0, v0.x000, c1.x001 | TEX r2 <- t1, s0 | MOV oC0, r2"},
        {"RCP r0.x, v0 | MOV t1, r0.x001 | TEX r2 <- t1, s0 | MOV oC0, r2",
         "RCP r0.x, v0 | MOV t1, r0.x001 | TEX r2 <- t1, s0 | MOV oC0, r2"},
    };
    Check(cases, std::size(cases), 0x20);
}

// ---- reordering ----

TEST_F(PassTest, InstructionsGoOutByLevelWithTiesInProgramOrder) {
    const Case cases[] = {
        // Distinct levels: both samples first, then the ALU records.
        {"TEX r1 <- t1, s0 | MAD r2, r1, c0, c1 | TEX r3 <- t2, s1 | MAD oC0, r2, r3, c2",
         "TEX r1 <- t1, s0 | TEX r3 <- t2, s1 | MAD r2, r1, c0, c1 | MAD oC0, r2, r3, c2"},
        // A tie: the current stream goes on.
        {"MAD r2, c0, c1, c2 | TEX r1 <- t1, s0 | MAD oC0, r2, r1, c3", "MAD r2, c0, c1, c2 | TEX r1 <- t1, s0 | MAD oC0, r2, r1, c3"},
        {"MAD r2, c0, c1, c2 | MAD r4, r2, c1, c2 | TEX r1 <- t1, s0 | MAD oC0, r4, r1, c3",
         "MAD r2, c0, c1, c2 | TEX r1 <- t1, s0 | MAD r4, r2, c1, c2 | MAD oC0, r4, r1, c3"},
        // A pair keeps together though its first record could go earlier.
        {"TEX r1 <- t1, s0 | MOV r6, r1 | MAD r0.xyz, c1, c2, c3 | +RCP r0.w, r6 | TEX r3 <- t2, s1 | MAD oC0, r0, r3, c0",
         "TEX r1 <- t1, s0 | TEX r3 <- t2, s1 | MOV r6, r1 | MAD r0.xyz, c1, c2, c3 | +RCP r0.w, r6 | MAD oC0, r0, r3, c0"},
        // Two writes of one output keep their order.
        {"TEX r3 <- t2, s1 | MAD r2, r3, c0, c1 | MOV oC0, r2 | MAD oC0, c0, c1, c2",
         "TEX r3 <- t2, s1 | MAD r2, r3, c0, c1 | MOV oC0, r2 | MAD oC0, c0, c1, c2"},
        // ALU records only: the order stays.
        {"MAD r2, c0, c1, c2 | MAD r3, c0, c1, c2 | MAD oC0, r2, r3, c2", "MAD r2, c0, c1, c2 | MAD r3, c0, c1, c2 | MAD oC0, r2, r3, c2"},
    };
    Check(cases, std::size(cases), 0x4);
}

// At an odd level (which the drivers never run the pass at), a run of
// records that use temporaries 12-15 is not split by a texture word whose
// level falls inside the run's levels, unless a record of the run reads
// that texture word's result; at an even level the same programs go out by
// level alone.
TEST_F(PassTest, AtAnOddLevelARunOfUpperTemporariesIsNotSplitByATextureWord) {
    struct Row {
        const char* before;
        const char* even;
        const char* odd;
    };
    const Row rows[] = {
        {"MAD r12, c0, c1, c2 | MAD r13, r12, c1, c2 | MAD r14, r13, c1, c2 | TEX r1 <- t1, s0 | MAD oC0, r14, r1, c3",
         "MAD r12, c0, c1, c2 | TEX r1 <- t1, s0 | MAD r13, r12, c1, c2 | MAD r14, r13, c1, c2 | MAD oC0, r14, r1, c3",
         "MAD r12, c0, c1, c2 | MAD r13, r12, c1, c2 | MAD r14, r13, c1, c2 | TEX r1 <- t1, s0 | MAD oC0, r14, r1, c3"},
        // The next record reads the sample: it waits for it, inside a run or not.
        {"MAD t1, c0, c1, c2 | MAD r12, c0, c1, c2 | TEX r1 <- t1, s0 | MAD r2, r1, c0, c1 | MAD r13, r12, c1, c2 | "
         "MAD r14, r13, c1, c2 | MAD r15, r14, c1, c2 | MAD oC0, r15, r2, c3",
         "MAD t1, c0, c1, c2 | MAD r12, c0, c1, c2 | MAD r13, r12, c1, c2 | TEX r1 <- t1, s0 | MAD r2, r1, c0, c1 | "
         "MAD r14, r13, c1, c2 | MAD r15, r14, c1, c2 | MAD oC0, r15, r2, c3",
         "MAD t1, c0, c1, c2 | MAD r12, c0, c1, c2 | MAD r13, r12, c1, c2 | TEX r1 <- t1, s0 | MAD r2, r1, c0, c1 | "
         "MAD r14, r13, c1, c2 | MAD r15, r14, c1, c2 | MAD oC0, r15, r2, c3"},
        // Ordinary temporaries: no run, level order at both.
        {"MAD r2, c0, c1, c2 | MAD r3, r2, c1, c2 | TEX r1 <- t1, s0 | MAD oC0, r3, r1, c3",
         "MAD r2, c0, c1, c2 | TEX r1 <- t1, s0 | MAD r3, r2, c1, c2 | MAD oC0, r3, r1, c3",
         "MAD r2, c0, c1, c2 | TEX r1 <- t1, s0 | MAD r3, r2, c1, c2 | MAD oC0, r3, r1, c3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.before);
        for (int32_t level : {2, 3}) {
            ps_hw_asm::Program p = Asm(r.before);
            const ps_hw_asm::Program old = p;
            ASSERT_TRUE(Build(p, level));
            EXPECT_EQ(ScOptInstReorder(&args_, graph_), 1u);
            ScResetDepGraph(graph_);
            EXPECT_EQ(Text(p), level == 2 ? r.even : r.odd) << "level " << level;
            EXPECT_EQ(Invariants(p), "");
            EXPECT_EQ(SameResults(old, p), "");
        }
    }
}

// ---- merges ----

TEST_F(PassTest, NeighbouringWritesOfOneRegisterMerge) {
    const Case cases[] = {
        {"MOV r0.xy, r1 | MOV r0.zw, r1.yxwz | MAD oC0, r0, c0, c1", "MOV r0, r1.xywz | MAD oC0, r0, c0, c1"},
        {"MAD r0.xy, r1, r2, c0 | MAD r0.zw, r1.yxwz, r2, c0 | MAD oC0, r0, c0, c1", "MAD r0, r1.xywz, r2, c0 | MAD oC0, r0, c0, c1"},
        // Different sources: one multiply-add that picks each.
        {"MOV r0.x, r1 | MOV r0.y, r2 | MAD oC0, r0, c0, c1", "MAD r0.xy, r1.x1zw, r2.1yzw, 0 | MAD oC0, r0, c0, c1"},
        {"MOV r0.x, r1 | MOV r0.y, r1 | MOV r0.zw, r1.xxxx | MAD oC0, r0, c0, c1", "MOV r0, r1.xyxx | MAD oC0, r0, c0, c1"},
        {"MOV r0.x, r1 | MOV r0.y, r2 | MOV r0.zw, r3 | MAD oC0, r0, c0, c1",
         "MAD r0, r1.x100, r2.1y00, r3.00zw | MAD oC0, r0, c0, c1"},
        // Two constants; a true edge; a clamp on one only; a co-issued second.
        {"MOV r0.x, c0 | MOV r0.y, c1 | MAD oC0, r0, c0, c1", "MOV r0.x, c0 | MOV r0.y, c1 | MAD oC0, r0, c0, c1"},
        {"MOV r0.x, r1 | MOV r0.y, r0.xxxx | MAD oC0, r0, c0, c1", "MOV r0.x, r1 | MOV r0.y, r0.xxxx | MAD oC0, r0, c0, c1"},
        {"MOV_sat r0.x, r1 | MOV r0.y, r1 | MAD oC0, r0, c0, c1", "MOV_sat r0.x, r1 | MOV r0.y, r1 | MAD oC0, r0, c0, c1"},
        {"MOV r0.x, r1 | +MOV r0.y, r1 | MAD oC0, r0, c0, c1", "MOV r0.x, r1 | +MOV r0.y, r1 | MAD oC0, r0, c0, c1"},
        // A modified source would turn the picked 1.0 and 0.0 into other values.
        {"MOV r0.x, -r1 | MOV r0.y, r2 | MAD oC0, r0, c0, c1", "MOV r0.x, -r1 | MOV r0.y, r2 | MAD oC0, r0, c0, c1"},
    };
    Check(cases, std::size(cases), 0x40);
}

TEST_F(PassTest, AFullMoveGoesIntoItsProducersSecondDestination) {
    const Case cases[] = {
        {"MAD r1, c0, c1, c2 | MOV r4, r1 | MAD oC0, r4, r1, c3", "MAD r1/r4, c0, c1, c2 | MAD oC0, r4, r1, c3"},
        {"MAD r1, c0, c1, c2 | TEX r2 <- t0, s0 | MOV r4, r1 | MAD oC0, r4, r2, c3",
         "MAD r1, c0, c1, c2 | TEX r2 <- t0, s0 | MOV r4, r1 | MAD oC0, r4, r2, c3"},
        // The move was the last before a sample: its producer takes the switch.
        {"MAD r1, c0, c1, c2 | MOV t2, r1 | TEX r3 <- t2, s0 | MAD oC0, r3, r1, c0",
         "MAD r1/t2, c0, c1, c2 | TEX r3 <- t2, s0 | MAD oC0, r3, r1, c0"},
        {"MAD r1, c0, c1, c2 | MOV r4, -r1 | MAD oC0, r4, r1, c3", "MAD r1, c0, c1, c2 | MOV r4, -r1 | MAD oC0, r4, r1, c3"},
        {"MAD r1, c0, c1, c2 | MOV r4.xy, r1 | MAD oC0, r4, r1, c3", "MAD r1, c0, c1, c2 | MOV r4.xy, r1 | MAD oC0, r4, r1, c3"},
        {"MAD r1, c0, c1, c2 | MOV_sat r4, r1 | MAD oC0, r4, r1, c3", "MAD r1, c0, c1, c2 | MOV_sat r4, r1 | MAD oC0, r4, r1, c3"},
        {"MAD r1, c0, c1, c2 | MOV r4, r1.yxzw | MAD oC0, r4, r1, c3",
         "MAD r1, c0, c1, c2 | MOV r4, r1.yxzw | MAD oC0, r4, r1, c3"},
        {"MAD r1, c0, c1, c2 | MOV oC0, r1", "MAD r1, c0, c1, c2 | MOV oC0, r1"},
        // A reader of the move's destination between producer and move.
        {"MAD r1, c0, c1, c2 | MAD r5, r4, c0, c1 | MOV r4, r1 | MAD oC0, r4, r5, c3",
         "MAD r1, c0, c1, c2 | MAD r5, r4, c0, c1 | MOV r4, r1 | MAD oC0, r4, r5, c3"},
    };
    Check(cases, std::size(cases), 0x8);
}

// ---- co-issue pairing ----

TEST_F(PassTest, NeighbouringRecordsPairAtLevelFour) {
    const Case cases[] = {
        {"MAD r0.xyz, r1, r2, c0 | RCP r0.w, r3 | MAD oC0, r0, c1, v0",
         "MAD r0.xyz, r1, r2, c0 | +RCP r0.w, r3 | MAD oC0, r0, c1, v0"},
        // The second reads the first's result.
        {"MAD r0.xyz, r1, r2, c0 | RCP r0.w, r0.xxxx | MAD oC0, r0, c1, v0",
         "MAD r0.xyz, r1, r2, c0 | RCP r0.w, r0.xxxx | MAD oC0, r0, c1, v0"},
        // Four distinct temporaries, two constants below 24.
        {"MAD r0.xyz, r1, r2, r3 | RCP r0.w, r4 | MAD oC0, r0, c1, v0",
         "MAD r0.xyz, r1, r2, r3 | RCP r0.w, r4 | MAD oC0, r0, c1, v0"},
        {"MAD r0.xyz, r1, r2, c0 | RCP r0.w, c3 | MAD oC0, r0, c1, v0",
         "MAD r0.xyz, r1, r2, c0 | RCP r0.w, c3 | MAD oC0, r0, c1, v0"},
        // A marked pair stays; the walk goes on after it.
        {"MAD r0.xyz, r1, r2, c0 | +RCP r0.w, r3 | MAD r5.xyz, r1, r2, c0 | RCP r5.w, r3 | MAD oC0, r0, r5, v0",
         "MAD r0.xyz, r1, r2, c0 | +RCP r0.w, r3 | MAD r5.xyz, r1, r2, c0 | +RCP r5.w, r3 | MAD oC0, r0, r5, v0"},
        // Two vector records split at w; a first DP4 never pairs.
        {"MAD r0.xyz, r1, r2, c0 | MAD r0.w, r3, r1, c0 | MAD oC0, r0, c1, v0",
         "MAD r0.xyz, r1, r2, c0 | +MAD r0.w, r3, r1, c0 | MAD oC0, r0, c1, v0"},
        {"DP4 r0.xyz, r1, r2 | MAD r0.w, r3, r1, c0 | MAD oC0, r0, c1, v0",
         "DP4 r0.xyz, r1, r2 | MAD r0.w, r3, r1, c0 | MAD oC0, r0, c1, v0"},
        // Scalar pairs: a move with a reciprocal, never two of 4-7.
        {"RCP r0.w, r1 | MOV r0.xyz, r2 | MAD oC0, r0, c1, v0", "RCP r0.w, r1 | +MOV r0.xyz, r2 | MAD oC0, r0, c1, v0"},
        {"RSQ r0.xyz, r1 | RCP r0.w, r2 | MAD oC0, r0, c1, v0", "RSQ r0.xyz, r1 | RCP r0.w, r2 | MAD oC0, r0, c1, v0"},
        // Overlapping masks or different destinations of two vector records.
        {"MAD r0.xyzw, r1, r2, c0 | MAD r0.w, r3, r1, c0 | MAD oC0, r0, c1, v0",
         "MAD r0, r1, r2, c0 | MAD r0.w, r3, r1, c0 | MAD oC0, r0, c1, v0"},
        {"MAD r0.xyz, r1, r2, c0 | MAD r4.w, r3, r1, c0 | MAD oC0, r0, r4, v0",
         "MAD r0.xyz, r1, r2, c0 | MAD r4.w, r3, r1, c0 | MAD oC0, r0, r4, v0"},
    };
    Check(cases, std::size(cases), 0x10, 4);
}

TEST_F(PassTest, LevelTwoPairsByOpcodesAndNeverStartsAtTheFirstRecord) {
    const Case cases[] = {
        {"MOV r5, c0 | MAD r0.xyz, r1, r2, c0 | MOV r0.w, r3 | MAD oC0, r0, r5, v0",
         "MOV r5, c0 | MAD r0.xyz, r1, r2, c0 | +MOV r0.w, r3 | MAD oC0, r0, r5, v0"},
        {"MAD r0.xyz, r1, r2, c0 | MOV r0.w, r3 | MAD oC0, r0, c1, v0",
         "MAD r0.xyz, r1, r2, c0 | MOV r0.w, r3 | MAD oC0, r0, c1, v0"},
        // A MAD before a reciprocal is not marked at level 2.
        {"MOV r5, c0 | MAD r0.xyz, r1, r2, c0 | RCP r0.w, r3 | MAD oC0, r0, r5, v0",
         "MOV r5, c0 | MAD r0.xyz, r1, r2, c0 | RCP r0.w, r3 | MAD oC0, r0, r5, v0"},
        {"MOV r5, c0 | MAD r0.xyz, r1, r2, r3 | MOV r0.w, r4 | MAD oC0, r0, r5, v0",
         "MOV r5, c0 | MAD r0.xyz, r1, r2, r3 | MOV r0.w, r4 | MAD oC0, r0, r5, v0"},
        {"MOV r5, c0 | MAD r0.xyz, r1, r2, c0 | MOV r0.w, r0.xxxx | MAD oC0, r0, r5, v0",
         "MOV r5, c0 | MAD r0.xyz, r1, r2, c0 | MOV r0.w, r0.xxxx | MAD oC0, r0, r5, v0"},
    };
    Check(cases, std::size(cases), 0x10, 2);
}

// ---- the output-move fold ----

TEST_F(PassTest, TheLastOutputMoveFoldsIntoItsProducer) {
    const Case cases[] = {
        {"MAD r0, c0, c1, c2 | MOV oC0, r0", "MAD oC0, c0, c1, c2"},
        // The clamp stays when either of the two saturated.
        {"MAD_sat r0, c0, c1, c2 | MOV oC0, r0", "MAD_sat oC0, c0, c1, c2"},
        {"MAD r0, c0, c1, c2 | MOV_sat oC0, r0", "MAD_sat oC0, c0, c1, c2"},
        // A move between: the MAD takes its rotation and two records go.
        {"MAD r1, c0, c1, c2 | MOV r0, r1.yzwx | MOV oC0, r0", "MAD oC0, c0.yzwx, c1.yzwx, c2.yzwx"},
        {"MAD r1, c0, c1, c2 | MOV r0, r1.yzw1 | MOV oC0, r0", "MAD r1, c0, c1, c2 | MOV oC0, r1.yzw1"},
        // A pair covering all four components; not one that leaves z out or writes elsewhere.
        {"MAD r0.xyz, r1, r2, c0 | +RCP r0.w, r3 | MOV oC0, r0", "MAD oC0.xyz, r1, r2, c0 | +RCP oC0.w, r3"},
        {"MAD r0.xy, r1, r2, c0 | +RCP r0.w, r3 | MOV oC0, r0", "MAD r0.xy, r1, r2, c0 | +RCP r0.w, r3 | MOV oC0, r0"},
        {"MAD r1.xyz, r1, r2, c0 | +RCP r0.w, r3 | MOV oC0, r0", "MAD r1.xyz, r1, r2, c0 | +RCP r0.w, r3 | MOV oC0, r0"},
        // Scale, modifier, swizzle, a move issued with its producer, one instruction.
        {"MAD r0, c0, c1, c2 | MOV_x2 oC0, r0", "MAD r0, c0, c1, c2 | MOV_x2 oC0, r0"},
        {"MAD r0, c0, c1, c2 | MOV oC0, -r0", "MAD r0, c0, c1, c2 | MOV oC0, -r0"},
        {"MAD r0, c0, c1, c2 | MOV oC0, r0.yxzw", "MAD r0, c0, c1, c2 | MOV oC0, r0.yxzw"},
        {"MAD r0, c0, c1, c2 | +MOV oC0, r0", "MAD r0, c0, c1, c2 | +MOV oC0, r0"},
        {"MOV oC0, c0", "MOV oC0, c0"},
        // An upper temporary is never folded.
        {"MAD q1, c0, c1, c2 | MOV oC0, r13", "MAD q1, c0, c1, c2 | MOV oC0, r13"},
    };
    Check(cases, std::size(cases), 0x10, 2);
}

// ---- co-issue of simple moves ----

TEST_F(PassTest, AMoveOfAPartResultBecomesItsPartner) {
    const Case cases[] = {
        {"MAD r1.xy, r3, r4, c0 | MOV r2, r1 | MAD oC0, r2, c3, v0",
         "MAD r2.xy, r3, r4, c0 | +MOV r2.zw, r1 | MAD oC0, r2, c3, v0"},
        // A later reader of the producer's result.
        {"MAD r1.xy, r3, r4, c0 | MOV r2, r1 | MAD oC0, r2, r1, v0",
         "MAD r1.xy, r3, r4, c0 | MOV r2, r1 | MAD oC0, r2, r1, v0"},
        // A full producer; a move with saturate, scale, modifier, swizzle or a constant.
        {"MAD r1, r3, r4, c0 | MOV r2, r1 | MAD oC0, r2, c3, v0", "MAD r1, r3, r4, c0 | MOV r2, r1 | MAD oC0, r2, c3, v0"},
        {"MAD r1.xy, r3, r4, c0 | MOV_sat r2, r1 | MAD oC0, r2, c3, v0",
         "MAD r1.xy, r3, r4, c0 | MOV_sat r2, r1 | MAD oC0, r2, c3, v0"},
        {"MAD r1.xy, r3, r4, c0 | MOV_x2 r2, r1 | MAD oC0, r2, c3, v0",
         "MAD r1.xy, r3, r4, c0 | MOV_x2 r2, r1 | MAD oC0, r2, c3, v0"},
        {"MAD r1.xy, r3, r4, c0 | MOV r2, -r1 | MAD oC0, r2, c3, v0",
         "MAD r1.xy, r3, r4, c0 | MOV r2, -r1 | MAD oC0, r2, c3, v0"},
        {"MAD r1.xy, r3, r4, c0 | MOV r2, r1.yxzw | MAD oC0, r2, c3, v0",
         "MAD r1.xy, r3, r4, c0 | MOV r2, r1.yxzw | MAD oC0, r2, c3, v0"},
        {"MAD r1.xy, r3, r4, c0 | MOV r2, c1 | MAD oC0, r2, r1, v0", "MAD r1.xy, r3, r4, c0 | MOV r2, c1 | MAD oC0, r2, r1, v0"},
        // After a pairing the next record is not looked at.
        {"MAD r1.xy, r3, r4, c0 | MOV r2, r1 | MOV r5, r2 | MAD oC0, r5, c3, v0",
         "MAD r2.xy, r3, r4, c0 | +MOV r2.zw, r1 | MOV r5, r2 | MAD oC0, r5, c3, v0"},
        // An upper temporary named as file 3 by the producer, r13 by the move.
        {"MAD q1.xy, r3, r4, c0 | MOV r2, r13 | MAD oC0, r2, c3, v0",
         "MAD r2.xy, r3, r4, c0 | +MOV r2.zw, r13 | MAD oC0, r2, c3, v0"},
    };
    Check(cases, std::size(cases), 0x100, 2);
}

}  // namespace
}  // namespace shadertest

namespace shadertest {
namespace {

// A random lowered program over r0-r5, t0-t3, c0-c7 and v0-v1, with
// co-issue marks, samples and kills, ending with a colour output move.
std::string RandomProgram(std::mt19937& rng, uint32_t length) {
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto source = [&]() {
        std::string s = pick(5) == 0 ? "-" : "";
        switch (pick(8)) {
        case 0: case 1: s += "c" + std::to_string(pick(8)); break;
        case 2: s += "t" + std::to_string(pick(4)); break;
        case 3: s += "v" + std::to_string(pick(2)); break;
        default: s += "r" + std::to_string(pick(6)); break;
        }
        if (pick(3) == 0) {
            s += ".";
            for (uint32_t c = 0; c < 4; ++c) s += "xyzwxyzwxyzw10"[pick(14)];
        }
        return s;
    };
    static const uint32_t kOps[] = {0, 0, 0, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 13, 13, 13, 14, 17};
    static const char* const kNames[] = {"MAD", "", "DP3", "DP4", "EXP", "LOG", "RCP", "RSQ", "", "CMP", "CND",
                                         "MAX", "MIN", "MOV", "FRC", "", "", "LRP"};
    std::string text;
    bool prevAlu = false;
    for (uint32_t i = 0; i < length; ++i) {
        std::string line;
        if (pick(5) == 0) {
            const uint32_t coord = pick(4);
            // Now and then the coordinates come from a move of another
            // texture register, with 0.0 and 1.0 among its selects.
            if (pick(3) == 0) {
                line = "MOV t" + std::to_string(coord) + ", t" + std::to_string(pick(4)) + ".";
                for (uint32_t c = 0; c < 4; ++c) line += "xyzw10"[pick(6)];
                line += " | ";
            }
            if (pick(6) == 0) {
                line += "KILL t" + std::to_string(coord) + (pick(3) == 0 ? ".wzyx" : "");
            } else {
                static const char* const kTex[] = {"TEX", "TEXB", "TEXP"};
                line += std::string(kTex[pick(3)]) + " r" + std::to_string(pick(6)) + " <- t" + std::to_string(coord) +
                        (pick(4) == 0 ? ".yxwz" : "") + ", s" + std::to_string(pick(4));
            }
            prevAlu = false;
        } else {
            const uint32_t op = kOps[pick(sizeof kOps / sizeof kOps[0])];
            uint32_t count = 0;
            ScClassifyAluOp(op, &count);
            if (prevAlu && pick(6) == 0) line += "+";
            line += kNames[op];
            if (pick(8) == 0) line += pick(2) ? "_x2" : "_d2";
            if (pick(6) == 0) line += "_sat";
            const uint32_t d = pick(10);
            line += d < 7 ? " r" + std::to_string(pick(6)) : d < 8 ? " t" + std::to_string(pick(4)) : " oC" + std::to_string(pick(2));
            const uint32_t mask = pick(3) == 0 ? 1 + pick(15) : 15;
            if (mask != 15) {
                line += ".";
                for (uint32_t c = 0; c < 4; ++c)
                    if ((mask >> c) & 1) line += "xyzw"[c];
            }
            for (uint32_t k = 0; k < count; ++k) line += ", " + source();
            prevAlu = true;
        }
        text += (text.empty() ? "" : " | ") + line;
    }
    return text + " | MOV oC0, r0";
}

TEST_F(OptTest, RandomProgramsComputeTheSameThroughEachPassAndTheMasks) {
    std::mt19937 rng(20261231);
    const uint32_t masks[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x100, 0x7, 0x1FF};
    for (uint32_t n = 0; n < 400; ++n) {
        const std::string text = RandomProgram(rng, 3 + n % 30);
        for (int32_t level : {2, 4}) {
            for (uint32_t mask : masks) {
                ps_hw_asm::Program p = Asm(text);
                const ps_hw_asm::Program old = p;
                Optimize(p, mask, level);
                Remap(p, mask, level);
                const std::string bad = Invariants(p);
                const std::string diff = SameResults(old, p);
                ASSERT_EQ(bad, "") << "mask " << mask << " level " << level << "\n" << text << "\n" << Text(p);
                ASSERT_EQ(diff, "") << "mask " << mask << " level " << level << "\n" << text << "\n" << Text(p);
            }
        }
    }
}

// Three or more ALU records issued together.
bool HasCoissueRun(const ps_hw_asm::Program& p) {
    ScOrderEntry order[kScMaxOrder];
    const uint32_t n = ScProgramOrder(&p.state, order);
    for (uint32_t i = 2; i < n; ++i) {
        auto marked = [&](uint32_t k) { return order[k].kind == kScKindAlu && psopt::Coissued(p.alu[order[k].index]); };
        if (marked(i) && marked(i - 1) && order[i - 2].kind == kScKindAlu) return true;
    }
    return false;
}

TEST_F(OptTest, RandomProgramsComputeTheSameThroughTheRemap) {
    // The remap alone and with the second co-issue, after the passes before
    // it or on the lowered program as it stands.
    std::mt19937 rng(20261230);
    uint32_t runs = 0, remapped = 0;
    for (uint32_t n = 0; n < 400; ++n) {
        const std::string text = RandomProgram(rng, 3 + n % 40);
        for (uint32_t before : {0x0u, 0x7u, 0x17Fu}) {
            for (uint32_t mask : {0x80u, 0x90u}) {
                ps_hw_asm::Program p = Asm(text);
                const ps_hw_asm::Program old = p;
                Optimize(p, before, 4);
                const ps_hw_asm::Program mid = p;
                const uint32_t status = Remap(p, mask, n % 2 ? 4 : 5);
                if (!HasCoissueRun(mid)) {
                    ++runs;
                    remapped += status == kScRemapDone;
                }
                if (status != kScRemapDone && !(mask & 0x10)) {
                    EXPECT_EQ(Text(p), Text(mid));
                }
                ASSERT_EQ(Invariants(p), "") << text << "\n" << Text(mid) << "\n" << Text(p);
                ASSERT_EQ(SameResults(old, p), "") << before << "\n" << text << "\n" << Text(mid) << "\n" << Text(p);
            }
        }
    }
    // Beside runs of more than two co-issued records, the pass gives up
    // only when a range finds no register its instructions can address.
    EXPECT_GT(remapped, runs * 9 / 10) << remapped << " of " << runs;
}

}  // namespace
}  // namespace shadertest
