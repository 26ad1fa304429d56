// Shared fixture of the code-generator tests: a reset host, a machine, and a
// test precompiled table holding one synthetic shader (v0 -> oPos, v1 -> oD0)
// built with the assembler.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "layer/vscodegen/jit_asm.h"
#include "layer/vscodegen/jit_generators.h"
#include "layer/vscodegen/jit_machine.h"
#include "layer/vscodegen/jit_precompiled.h"
#include "layer/vscodegen/jit_shader.h"

namespace jittest {

// Tokens of the synthetic shader (vs_1_1, two moves); only their low bytes
// and the length feed the key.
extern const uint32_t kTokens[14];

// The synthetic routine: calls the fetch code, copies v0 to oPos and v1 to
// oD0, calls the output code. Carries one constant-vector placeholder and
// one constant-file reference; `vector_at` and `file_at` give their offsets.
std::vector<uint8_t> SyntheticCode(ULONG* vector_at, ULONG* file_at);

class JitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Creates the synthetic shader with `mask` on the machine.
    ULONG Create(JitShader** out, ULONG mask = 1, ULONG* sizes = nullptr);
    // A declaration of `n` elements (the rest end it).
    static void Declare(JitShader* s, const std::vector<JitElement>& elements, ULONG stream_mask = 1);
    static JitOutputFormat Format(ULONG stride, uint16_t color0 = 0);

    JitMachine* machine_ = nullptr;
    std::vector<uint8_t> code_;
    ULONG refs_[1] = {};
    JitPrecompiledEntry entry_ = {};
    uint8_t info_[1][kJitRoutineInfoBytes] = {};
    JitPrecompiledTable table_ = {};
    ULONG vector_at_ = 0;
};

}  // namespace jittest

namespace jittest {
// Runs a generated piece (fetch or output code) once through the trampoline
// from an executable copy.
void RunPiece(const JitCodeCopy& copy, JitMachine* machine);
}  // namespace jittest
