// The machine and the constant file.
#include <cstring>

#include "jit_fixture.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/win32/win32.h"

namespace jittest {
namespace {

using JitMachineTest = JitTest;

// The first pass checks the state after creation. The registers are then filled with junk and
// reset, so the second pass checks that JitResetMachine restores every word and does not rely on
// what was there.
TEST_F(JitMachineTest, DefaultsAfterCreateAndReset) {
    for (int pass = 0; pass < 2; ++pass) {
        for (ULONG off = 0; off < kJitRegFileSize; off += 4) {
            float v;
            std::memcpy(&v, machine_->regs + off, 4);
            // A register is 64 bytes, 16 per component over four lanes, so bytes 48 to 63 are w.
            // Inputs, position and texture coordinates start with w = 1, and everything else,
            // colours included, starts at 0.
            const ULONG in_reg = off % 64;
            const bool w_lane = in_reg >= 48;
            const bool has_w = (off >= kJitInputBase && off < kJitInputBase + 16 * 64) ||
                               (off >= kJitPosBase && off < kJitPosBase + 64) ||
                               (off >= kJitTexBase && off < kJitTexBase + 8 * 64);
            ASSERT_EQ(v, has_w && w_lane ? 1.0f : 0.0f) << std::hex << off;
        }
        std::memset(machine_->regs, 0x7F, sizeof(machine_->regs));
        EXPECT_EQ(JitResetMachine(machine_), kJitOk);
    }
    // Generated code reaches the register file with aligned SSE moves, so alignment matters here.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(machine_) % 16, 0u);
}

TEST_F(JitMachineTest, ScalarWordsLieBeyondP0InBothBuilds) {
    // Both layouts are plain data, so one build can check the 64-bit and the 32-bit one. The order
    // that must hold is predicate register, scalar words, save area, end of file.
    for (const JitScalarLayout* s : {&kJitScalars64, &kJitScalars32}) {
        EXPECT_GE(s->fetch_entry, kJitPredicateBase + 64);
        for (ULONG w : s->working) {
            EXPECT_GE(w, kJitPredicateBase + 64);
            // A working word is four bytes and has to end before the save area begins, or saving
            // registers would overwrite it.
            EXPECT_LE(w + 4, s->save_area);
        }
        EXPECT_LE(s->save_area + s->save_area_bytes, s->file_size);
    }
    EXPECT_EQ(kJitLayout.input, 0x840u);
    EXPECT_EQ(kJitLayout.color[3], 0xE40u);
}

TEST_F(JitMachineTest, FloatConstantLimits) {
    JitShader* s = nullptr;
    ASSERT_EQ(Create(&s), kJitOk);
    const float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        ULONG start, count, status;
    };
    // Status 1 stands for a rejected range. An empty range may start at the limit, 8192, but not
    // beyond it. The pair 0xFFFFFFFF and 2 adds up to 1 in 32 bits, so a check on the wrapped sum
    // alone would let it through.
    const Case cases[] = {{8191, 1, 0}, {8191, 2, 1}, {8192, 0, 0}, {8193, 0, 1}, {0xFFFFFFFF, 2, 1}, {0, 8192, 0}};
    for (const Case& c : cases) {
        // A count of 0 still gets one vector, so the pointer passed is valid and only the range
        // decides the outcome.
        std::vector<float> many(4ull * (c.count ? c.count : 1), 9.0f);
        std::memcpy(many.data(), v, sizeof(float) * (many.size() < 8 ? many.size() : 8));
        EXPECT_EQ(JitSetFloatConstants(s, c.start, c.count, many.data()), c.status == 1 ? kJitBadArgument : kJitOk)
            << c.start << " " << c.count;
    }
    // The first case left 1, 2, 3, 4 in this constant, so reading 9 shows that the full-range
    // write reached the last index.
    const float* rep = JitFloatConstantAddress(s->constants, 8191);
    EXPECT_EQ(rep[0], 9.0f) << "the 0..8191 write of the last case landed";
    ASSERT_EQ(JitSetFloatConstants(s, 8191, 1, v), kJitOk);
    // Sixteen floats per constant: indices 0 to 3 repeat x, and 12 to 15 repeat w.
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(rep[l], 1.0f);
        EXPECT_EQ(rep[12 + l], 4.0f);
    }
    // The plain form holds the same constant as a single vector, so index 2 is z. One set call
    // must update both forms.
    EXPECT_EQ(JitPlainFloatConstantAddress(s->constants, 8191)[2], 3.0f);
    EXPECT_EQ(JitSetAllFloatConstants(s, 0, v), kJitBadArgument);
    JitDestroyShader(&s);
}

TEST_F(JitMachineTest, IntegersTimes64AndBooleanBits) {
    JitShader* s = nullptr;
    ASSERT_EQ(Create(&s), kJitOk);
    const int32_t iv[4] = {1, 2, 3, -1};
    // 2047 is the last integer constant; the same start with a count of 2 is refused further down.
    ASSERT_EQ(JitSetIntConstants(s, 2047, 1, iv), kJitOk);
    const int32_t* got = JitIntConstantAddress(s->constants, 2047);
    EXPECT_EQ(got[0], 64);
    EXPECT_EQ(got[1], 128);
    EXPECT_EQ(got[2], 192);
    EXPECT_EQ(got[3], -64);
    EXPECT_EQ(JitSetIntConstants(s, 2047, 2, iv), kJitBadArgument);
    // Integer constants are found by a fixed distance below float_base, so moving that base or the
    // areas under it changes this address.
    EXPECT_EQ(JitIntConstantAddress(s->constants, 0), reinterpret_cast<int32_t*>(s->constants->float_base - 272 - 16));

    const uint8_t on[2] = {1, 7};
    ASSERT_EQ(JitSetBoolConstants(s, 33, 1, on), kJitOk);
    // Booleans are packed 32 to a word, and the words run downward from float_base. Constant 33 is
    // in word 33 / 32 = 1, the second one down, at bit 33 % 32 = 1, which gives the value 2.
    const uint32_t* word = reinterpret_cast<const uint32_t*>(s->constants->float_base) - 2;
    EXPECT_EQ(*word, 2u) << "constant 33: bit 1 of the word below constants 0-31";
    const uint8_t off[1] = {0};
    JitSetBoolConstants(s, 33, 1, off);
    EXPECT_EQ(*word, 0u);
    EXPECT_EQ(JitSetBoolConstants(s, 2048, 1, on), kJitBadArgument);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->constants->float_base) % 32, 0u);
    JitDestroyShader(&s);
}

TEST_F(JitMachineTest, ShadersOfOneMachineShareConstants) {
    JitShader* a = nullptr;
    JitShader* b = nullptr;
    ASSERT_EQ(Create(&a), kJitOk);
    ASSERT_EQ(Create(&b), kJitOk);
    const float v[4] = {5, 6, 7, 8};
    // The write goes through one shader and the read through the other, which works only if both
    // use the machine's constant file.
    JitSetFloatConstants(a, 10, 1, v);
    EXPECT_EQ(JitPlainFloatConstantAddress(b->constants, 10)[1], 6.0f);
    JitDestroyShader(&a);
    JitDestroyShader(&b);
}

TEST_F(JitMachineTest, EveryAllocationFailureIsReportedAndLeaksNothing) {
    // The fixture's machine goes first, so the baseline count does not include it and each round
    // can be compared with the same number.
    JitDestroyMachine(&machine_);
    const size_t live = plat::TrackedLiveCount();
    EXPECT_EQ(Win32ExecBlocksLive(), 0u);
    bool completed = false;
    // Each round makes a later heap allocation fail, so every failure point in machine and shader
    // creation is visited in turn. The upper limit only stops the loop if creation never
    // completes.
    for (uint32_t nth = 1; nth < 64 && !completed; ++nth) {
        // Resetting also restarts the call count that is compared with nth at the end of a
        // successful round.
        plat::FaultResetAll();
        plat::FaultArm("alloc.heap", nth);
        JitMachine* m = nullptr;
        const ULONG made = JitCreateMachine(&m);
        if (made != kJitOk) {
            EXPECT_EQ(made, kJitOutOfMemory);
            EXPECT_EQ(m, nullptr);
            continue;
        }
        JitShader* s = nullptr;
        const ULONG status = JitCreateShader(nullptr, m, &s, kTokens, sizeof(kTokens), 1, nullptr);
        if (status == kJitOk) {
            // Fewer calls than nth means that the armed failure was never reached, so every
            // allocation has had its turn. Success with the fault reached does not end the loop.
            completed = plat::FaultCalls("alloc.heap") < nth;
            JitDestroyShader(&s);
        } else {
            EXPECT_TRUE(status == kJitOutOfMemory || status == kJitFailed) << nth;
            EXPECT_EQ(s, nullptr);
        }
        // The machine is destroyed whether or not the shader was made, since a failed shader must
        // leave nothing behind in it either.
        EXPECT_EQ(JitDestroyMachine(&m), kJitOk);
        EXPECT_EQ(plat::TrackedLiveCount(), live) << nth;
        EXPECT_EQ(Win32ExecBlocksLive(), 0u) << nth;
    }
    EXPECT_TRUE(completed);
    // The executable block.
    plat::FaultResetAll();
    // Executable memory has a fault point of its own, which the heap loop does not reach. Creating
    // the machine still succeeds with it armed; the shader is the first to fail.
    plat::FaultArm("win32.ExecMemoryAlloc", 1);
    JitMachine* m = nullptr;
    ASSERT_EQ(JitCreateMachine(&m), kJitOk);
    JitShader* s = nullptr;
    EXPECT_EQ(JitCreateShader(nullptr, m, &s, kTokens, sizeof(kTokens), 1, nullptr), kJitOutOfMemory);
    EXPECT_EQ(JitDestroyMachine(&m), kJitOk);
    EXPECT_EQ(plat::TrackedLiveCount(), live);
}

TEST_F(JitMachineTest, ShadersOutsideTheTableAreCompiled) {
    JitShader* s = nullptr;
    // A version token and an end token only: a valid program whose key is not in the table.
    const uint32_t other[2] = {0xFFFE0101, 0x0000FFFF};
    ULONG sizes[3] = {};
    EXPECT_EQ(JitCreateShader(nullptr, machine_, &s, other, sizeof(other), 1, sizes), kJitOk);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->code[0], nullptr);
    EXPECT_GT(sizes[0], 0u);
    JitDestroyShader(&s);
    EXPECT_EQ(JitCreateShader(nullptr, machine_, &s, kTokens, sizeof(kTokens), 0, nullptr), kJitBadArgument);
    EXPECT_EQ(Create(&s, 1, sizes), kJitOk);
    // A size equal to the synthetic routine shows that these bytes came from the table and were
    // not compiled.
    EXPECT_EQ(sizes[0], code_.size());
    JitDestroyShader(&s);
    // The mask has one bit per variant, so 4 asks for variant 2. The table has only variant 0 for
    // these tokens.
    EXPECT_EQ(Create(&s, 4, sizes), kJitOk) << "variant 2 compiled";
    EXPECT_NE(s->code[2], nullptr);
    JitDestroyShader(&s);
}

}  // namespace
}  // namespace jittest
