// The fixture of the pixel optimiser tests: a graph on the layer heap,
// programs written as text, an invariant walker run after every pass and
// the hardware interpreter that shows a pass leaves outputs and kills as
// they were.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "layer/shader/optimiser/ps_opt_internal.h"
#include "tests/support/layer_heap_test.h"
#include "tests/support/ps_hw_asm.h"
#include "tests/support/ps_hw_disasm.h"
#include "tests/support/ps_hw_ref.h"

namespace shadertest {

class OptTest : public nivra_test::LayerHeapTest {
protected:
    void SetUp() override {
        LayerHeapTest::SetUp();
        graph_ = ScAllocDepGraph(kScGraphPixelNodes);
        ASSERT_NE(graph_, nullptr);
    }
    void TearDown() override { ScFreeDepGraph(graph_); }

    static ps_hw_asm::Program Asm(const std::string& text) {
        ps_hw_asm::Program p;
        std::string err;
        EXPECT_TRUE(ps_hw_asm::Assemble(text, &p, &err)) << err;
        return p;
    }
    // Runs the optimiser drivers with `mask` over the program.
    uint32_t Optimize(ps_hw_asm::Program& p, uint32_t mask, int32_t level = 2, ScPsOptHooks* hooks = nullptr) {
        ScOptimizerArgs a = ps_hw_asm::Args(p, mask, level);
        a.hooks = hooks;
        return ScOptimize(&a, graph_);
    }
    uint32_t Remap(ps_hw_asm::Program& p, uint32_t mask, int32_t level = 4, ScPsOptHooks* hooks = nullptr) {
        ScOptimizerArgs a = ps_hw_asm::Args(p, mask, level);
        a.hooks = hooks;
        return ScOptimizeRemap(&a, graph_);
    }
    // Builds the graph of the program (left built for the test to read).
    bool Build(ps_hw_asm::Program& p, int32_t level = 2) {
        args_ = ps_hw_asm::Args(p, 0, level);
        ScResetDepGraph(graph_);
        return ScBuildPixelDepGraph(&args_, graph_);
    }
    std::string Text(const ps_hw_asm::Program& p) { return ps_hw_disasm::Joined(p.state); }

    // Each instruction visited once, counts equal to the arrays, switch bits
    // agreeing with the order, co-issue marks only on ALU records that
    // follow an ALU record.
    static std::string Invariants(const ps_hw_asm::Program& p) {
        const ScProgramState& s = p.state;
        if (s.aluCount > kScMaxAlu || s.texCount > kScMaxTex) return "counts past the arrays";
        uint32_t a = 0, t = 0;
        bool alu = (s.programFlags & kScFlagBeginsWithAlu) != 0;
        if (s.aluCount + s.texCount == 0) return "";
        bool prevAlu = false, first = true;
        while (a < s.aluCount || t < s.texCount) {
            if (alu) {
                if (a >= s.aluCount) return "the order runs past the ALU records";
                if (psopt::Coissued(s.aluData[a]) && (first || !prevAlu)) return "a co-issue mark after no ALU record";
                const bool sw = ScTestAluKindBit(&s, a);
                ++a;
                prevAlu = true;
                if (sw) alu = false;
                else if (a == s.aluCount && t < s.texCount) return "the last ALU record before a texture has no switch";
            } else {
                if (t >= s.texCount) return "the order runs past the texture words";
                const bool sw = ScTestTexKindBit(&s, t);
                ++t;
                prevAlu = false;
                if (sw) alu = true;
                else if (t == s.texCount && a < s.aluCount) return "the last texture word before an ALU record has no switch";
            }
            first = false;
        }
        for (uint32_t k = s.aluCount; k < kScAluKindWords * kScKindBitsPerWord && k < kScMaxAlu; ++k)
            if (ScTestAluKindBit(&s, k)) return "an ALU switch bit past the count";
        for (uint32_t k = s.texCount; k < kScMaxTex; ++k)
            if (ScTestTexKindBit(&s, k)) return "a texture switch bit past the count";
        return "";
    }

    // Runs the program over fixed inputs.
    static ps_hw_interp::HwMachine Run(const ps_hw_asm::Program& p) {
        ps_hw_interp::HwMachine m;
        ps_hw_interp::FillFixedInputs(&m);
        ps_hw_interp::RunHw(p.state, &m);
        return m;
    }
    // The first difference of outputs and kill between two programs.
    static std::string SameResults(const ps_hw_asm::Program& a, const ps_hw_asm::Program& b) {
        const ps_hw_interp::HwMachine x = Run(a), y = Run(b);
        if (x.killed != y.killed) return "kill";
        for (uint32_t o = 0; o < 5; ++o)
            for (uint32_t c = 0; c < 4; ++c) {
                const float u = x.out[o][c], v = y.out[o][c];
                if (u == v || (u != u && v != v)) continue;
                return "out" + std::to_string(o) + "." + "xyzw"[c] + ": " + std::to_string(u) + " vs " + std::to_string(v);
            }
        return "";
    }

    ScDepGraph* graph_ = nullptr;
    ScOptimizerArgs args_{};
};

}  // namespace shadertest
