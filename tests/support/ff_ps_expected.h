// The fixed-function pixel program the generator makes for stage 0 alone,
// as the pixel disassembler shows it: what the end-to-end tests compare the
// chip's loads with.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer/shader/fixed/ff_ps_hw.h"
#include "layer/shader/fixed/ff_ps_tokens.h"
#include "layer/shader/pixel/program_pool.h"
#include "layer/shader/program/sc_program.h"
#include "tests/support/ps_hw_disasm.h"

namespace nivra_test {

struct FfPixelText {
    std::vector<std::string> alu, tex;
};

// Stage 0 with the given operations and arguments (its second alpha
// argument CURRENT, Direct3D's default), no texture bound, the pixel
// revision of this build's adapters.
inline FfPixelText FfStage0PixelProgram(ULONG colorOp, ULONG arg1, ULONG arg2, ULONG alphaOp, ULONG alphaArg1,
                                        ULONG fvf) {
    FfPsState s{};
    s.stageCount = 1;
    s.stage[0].colorOp = colorOp;
    s.stage[0].colorArg[1] = arg1;
    s.stage[0].colorArg[2] = arg2;
    s.stage[0].alphaOp = alphaOp;
    s.stage[0].alphaArg[1] = alphaArg1;
    s.stage[0].alphaArg[2] = 1;
    s.fvf = fvf;
    ScShaderProgram record{};
    FfPixelText t;
    if (!ScAllocProgramLists(&record.state, kScMaxAlu, kScMaxTex)) return t;
    EXPECT_EQ(ScGenFfPixelProgram(s, 1, &record), 0u);
    for (uint32_t i = 0; i < record.state.aluCount; ++i) t.alu.push_back(ps_hw_disasm::Alu(record.state.aluData[i].w));
    for (uint32_t i = 0; i < record.state.texCount; ++i) t.tex.push_back(ps_hw_disasm::Tex(record.state.texData[i]));
    ScFreeProgramLists(&record.state);
    return t;
}

}  // namespace nivra_test
