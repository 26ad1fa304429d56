// The encoders, seen through whole compiles with the passes off: the words
// of the body instructions each operation writes.
#include "tests/layer/shader/vs_hw_fixture.h"

namespace nivra_test {
namespace {

ULONG Sel(ULONG w) { return w & kVsSrcSelMask; }

class VsHwEncodeTest : public VsHwTest {};

TEST_F(VsHwEncodeTest, VectorOperations) {
    // SUB's negate follows the second source's modifier.
    ASSERT_EQ(Compile("vs_1_1; sub r0, v1, -v2; sub r1, v1, v2; mov oPos, r0; mov oD0, r1"), 0u) << Listing();
    EXPECT_EQ(program->inst[0].w[2] & kVsSrcNegate, 0u);
    EXPECT_EQ(program->inst[1].w[2] & kVsSrcNegate, 1u);
    EXPECT_EQ(VsSrcIndex(program->inst[0].w[1]), 1u);  // word 1 is the constant operand .1111
    EXPECT_EQ(Sel(program->inst[0].w[1]), VsSelBroadcast(kVsSelOne));

    // DST: (1, y, z, 1) x (1, y, 1, w) + 0; DP3 zeroes both w selectors.
    ASSERT_EQ(Compile("vs_1_1; dst r0, v1.wzyx, v2; dp3 r1, v1.wwww, v2; add oPos, r0, r1"), 0u);
    EXPECT_EQ(Sel(program->inst[0].w[0]), VsSelectors(4, 2, 1, 4));
    EXPECT_EQ(Sel(program->inst[0].w[1]), VsSelectors(4, 1, 4, 3));
    EXPECT_EQ(Sel(program->inst[0].w[2]), VsSelBroadcast(kVsSelZero));
    EXPECT_EQ(Sel(program->inst[1].w[0]), VsSelectors(3, 3, 3, 5));
    EXPECT_EQ(Sel(program->inst[1].w[1]), VsSelectors(0, 1, 2, 5));
    EXPECT_EQ(VsOpcode(program->inst[1].w[3]), kVsOpDot);
}

TEST_F(VsHwEncodeTest, ScalarOperations) {
    // RCP of a constant goes through the latch; of a temporary it is one.
    ASSERT_EQ(Compile("vs_1_1; rcp r0.x, c3.y; rcp r1.x, r0.y; add oPos, r0, r1"), 0u) << Listing();
    EXPECT_EQ(VsOpcode(program->inst[0].w[3]), kVsOpMov);
    EXPECT_TRUE(program->inst[0].w[3] & kVsDstLatch);
    EXPECT_EQ(Sel(program->inst[0].w[0]), VsSelBroadcast(kVsSelY));
    EXPECT_EQ(VsOpcode(program->inst[1].w[3]), kVsOpRcp);
    EXPECT_EQ(VsSrcFile(program->inst[1].w[0]), kVsFileSpecial);
    EXPECT_EQ(Sel(program->inst[1].w[0]), kVsSelWwww);
    EXPECT_EQ(VsOpcode(program->inst[2].w[3]), kVsOpRcp);
    EXPECT_EQ(VsSrcFile(program->inst[2].w[0]), kVsFileTemp);
    EXPECT_EQ(Sel(program->inst[2].w[0]), VsSelBroadcast(kVsSelY));
    EXPECT_EQ(VsOpcode(program->inst[3].w[3]), kVsOpMad);

    // EXPP and LOGP: their own opcodes in vs_1_x, EXP and LOG in vs_2_0.
    struct Case { const char* version; ULONG expp, logp; } cases[] = {
        {"vs_1_1", kVsOpExpp, kVsOpLogp}, {"vs_2_0", kVsOpExp, kVsOpLog}};
    for (const Case& c : cases) {
        ASSERT_EQ(Compile(std::string(c.version) + "; expp r0, v0.x; logp r1, v0.y; add oPos, r0, r1"), 0u);
        EXPECT_EQ(VsOpcode(program->inst[0].w[3]), c.expp) << c.version;
        EXPECT_EQ(VsOpcode(program->inst[1].w[3]), c.logp) << c.version;
    }
}

TEST_F(VsHwEncodeTest, MatrixMacroCrossesConstantBanks) {
    ASSERT_EQ(Compile("vs_1_1; m4x4 oPos, v0, c30"), 0u) << Listing();
    const ULONG files[4] = {8, 8, 9, 9}, indices[4] = {30, 31, 0, 1};
    for (ULONG k = 0; k < 4; ++k) {
        EXPECT_EQ(VsSrcFile(program->inst[k].w[1]), files[k]) << k;
        EXPECT_EQ(VsSrcIndex(program->inst[k].w[1]), indices[k]) << k;
        EXPECT_EQ(VsOpcode(program->inst[k].w[3]), k < 3 ? kVsOpDot : kVsOpMatrixLast);
    }
    EXPECT_EQ(VsDstMask(program->inst[0].w[3]), 1u);
    EXPECT_EQ(VsDstMask(program->inst[3].w[3]), 0xFu);
    EXPECT_EQ(VsSrcFile(program->inst[3].w[2]), kVsFileNone);  // the latch as source 2

    // M3x2 writes xy whatever the mask, in two instructions.
    ASSERT_EQ(Compile("vs_1_1; m3x2 r0.xyzw, v0, c0; mov oPos, r0"), 0u);
    EXPECT_EQ(VsOpcode(program->inst[1].w[3]), kVsOpMatrixLast);
    EXPECT_EQ(VsDstMask(program->inst[1].w[3]), 0x3u);
    EXPECT_EQ(VsOpcode(program->inst[2].w[3]), kVsOpMov);
}

TEST_F(VsHwEncodeTest, AddressRegisterLoads) {
    // A load feeding only small relative reads: the direct form (2).
    ASSERT_EQ(Compile("vs_1_1; mov a0.x, v0.x; mov oPos, c[a0.x + 10]"), 0u) << Listing();
    EXPECT_EQ(VsOpcode(program->inst[0].w[3]), kVsOpFloor);
    EXPECT_EQ(VsOpcode(program->inst[1].w[3]), kVsOpLoadA0);
    EXPECT_EQ(VsRelMode(program->inst[2].w[3]), 1u);
    EXPECT_EQ(ctx->large_base_count, 0u);
    EXPECT_EQ(ctx->a0_load_count, 0u);

    // Feeding a large base: the offset form, 3 from a temporary, 4 from a
    // constant, with the base read from driver register 10 component 0.
    struct Case { const char* text; ULONG length; } cases[] = {
        {"vs_1_1; mov r0, v0; mov a0.x, r0.x; mov oPos, c[a0.x + 300]", 3},
        {"vs_1_1; mov a0.x, c4.x; mov oPos, c[a0.x + 300]", 4},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Compile(c.text), 0u) << c.text;
        ULONG first = c.length == 3 ? 1 : 0;
        const ScVsHwInst* s = &program->inst[first];
        ULONG mad = c.length == 3 ? 0 : 1;
        EXPECT_EQ(VsOpcode(s[mad].w[3]), kVsOpMad) << Listing();
        EXPECT_EQ(VsSrcFile(s[mad].w[2]), kVsFileDriver);
        EXPECT_EQ(VsSrcIndex(s[mad].w[2]), 10u);
        EXPECT_EQ(VsOpcode(s[c.length - 2].w[3]), kVsOpFloor);
        EXPECT_EQ(VsOpcode(s[c.length - 1].w[3]), kVsOpLoadA0);
        EXPECT_TRUE(s[0].w[3] & kVsDstAux);
        // The scratch temporary is the one after all others.
        EXPECT_EQ(VsDstIndex(s[0].w[3]), program->temp_count - 1);
        EXPECT_EQ(driver_constants[kVsLargeBaseFloat], 300.0f);
    }
}

TEST_F(VsHwEncodeTest, FrcThenAddBecomesOneFloor) {
    struct Case { const char* pair; bool fused; } cases[] = {
        {"frc r0, v1; add r0, v1, -r0", true},
        {"frc r0, v1; add r0, -r0, v1", true},
        {"frc r0, v1; add r2, v1, -r0", false},  // another destination
        {"frc r0, v1; add r0, -v1, r0", false},  // -(floor): not a floor
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Compile(std::string("vs_1_1; ") + c.pair + "; mov oPos, r0"), 0u) << c.pair;
        EXPECT_EQ(VsOpcode(program->inst[0].w[3]) == kVsOpFloor, c.fused) << c.pair << "\n" << Listing();
        if (c.fused) {
            EXPECT_EQ(VsSrcFile(program->inst[0].w[0]), kVsFileInput);
        }
    }
}

}  // namespace
}  // namespace nivra_test
