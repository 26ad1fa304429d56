/*
 * Assembles shader text into tokens, picks a stage row from the version token, and runs that row's
 * stages until one returns a non-zero status. Context, program and dependency graph are made once
 * per test, so successive compiles in one test share them, and the fixture itself clears only the
 * program in between. A separate helper fills the simulator's driver registers before a program is
 * run.
 */
#include "tests/layer/shader/vs_hw_fixture.h"

#include <cstring>

#include "layer/core/hw3d_context.h"
#include "layer/shader/fixed/ff_vs_constants.h"

namespace nivra_test {

void VsHwTest::SetUp() {
    LayerHeapTest::SetUp();
    ctx = std::make_unique<ScVsContext>();
    program = std::make_unique<ScVsProgram>();
    driver_constants.assign(kVsLargeBaseFloat + kVsMaxLargeBases, 0.0f);
    graph = ScAllocDepGraph(kScGraphMaxNodes);
    ASSERT_NE(graph, nullptr);
    device = {driver_constants.data(), static_cast<ULONG>(driver_constants.size()), 0, graph};
}

void VsHwTest::TearDown() { ScFreeDepGraph(graph); }

LayerStatus VsHwTest::CompileTokens(const std::vector<uint32_t>& tokens, ULONG pass_mask) {
    // An empty stream or an unknown version (row below 0) goes to row 0, so the table index stays
    // valid and the answer comes from a stage's status.
    int row = tokens.empty() ? 0 : ScVsStageRowOf(tokens[0]);
    const ScVsStageRow& r = ScVsStageTable[row < 0 ? 0 : row];
    device.vs_pass_mask = pass_mask;
    ScVsCompileRequest req{1, static_cast<ULONG>(tokens.size() * 4), tokens.data(), &device};
    // Removes the instructions of an earlier compile in the same test, which would otherwise still
    // be there when a stage stops early.
    std::memset(program.get(), 0, sizeof(ScVsProgram));
    if (LayerStatus st = r.parse(ctx.get(), &req)) return st;
    if (LayerStatus st = r.bind(ctx.get(), &req)) return st;
    ctx->program = program.get();
    if (LayerStatus st = r.encode(ctx.get(), &req)) return st;
    LayerStatus st = r.finish(ctx.get(), &req);
    // Every program the tests compile decodes instruction by instruction.
    std::string bad;
    if (st == 0) {
        EXPECT_TRUE(VsProgramDecodes(*program, &bad)) << bad << "\n" << Listing();
    }
    return st;
}

LayerStatus VsHwTest::Compile(const std::string& text, ULONG pass_mask) {
    std::string error;
    std::vector<uint32_t> t = AssembleVs(text, &error);
    // ASSERT cannot be used in a function that returns a value, so after a failed assembly the
    // empty stream still goes on to CompileTokens.
    EXPECT_FALSE(t.empty()) << error;
    return CompileTokens(t, pass_mask);
}

LayerStatus VsHwTest::ParseOnly(const std::string& text) {
    std::vector<uint32_t> t = AssembleVs(text);
    EXPECT_FALSE(t.empty());
    int row = ScVsStageRowOf(t[0]);
    ScVsCompileRequest req{1, static_cast<ULONG>(t.size() * 4), t.data(), &device};
    if (LayerStatus st = ScVsStageTable[row].parse(ctx.get(), &req)) return st;
    return ScVsStageTable[row].bind(ctx.get(), &req);
}

void VsHwTest::LoadDriverConstants(VsMachine* m) {
    auto hw = std::make_unique<Hw3DContext>();
    auto file = std::make_unique<ScVsConstantFile>();
    std::memset(file.get(), 0, sizeof *file);
    ScFillVsDriverConstants(hw.get(), file.get());
    for (ULONG i = 0; i < kVsDriverRegisters && i < 32; ++i) std::memcpy(m->driver[i].v, file->d[i], 16);
}

}  // namespace nivra_test
