// Compiles vertex shaders through the four stages in the order the compile
// driver runs them, on the layer heap, with a device state (driver
// constants, pass mask, dependency graph) of the fixture's own.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "layer/shader/optimiser/sc_depgraph.h"
#include "layer/shader/vertex/vs_hw_encode.h"
#include "layer/shader/vertex/vs_hw_finish.h"
#include "tests/support/layer_heap_test.h"
#include "tests/support/vs_asm.h"
#include "tests/support/vs_hw_sim.h"

namespace nivra_test {

class VsHwTest : public LayerHeapTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs parse, bind, (program installed) encode, finish; the first
    // non-zero status, or 0.
    LayerStatus CompileTokens(const std::vector<uint32_t>& tokens, ULONG pass_mask = 0);
    LayerStatus Compile(const std::string& text, ULONG pass_mask = 0);
    // Runs only parse and bind.
    LayerStatus ParseOnly(const std::string& text);
    std::string Listing() const { return DisassembleVsProgram(*program); }
    // The driver registers every program reads, as the compile driver loads
    // them (a viewport of zero size).
    static void LoadDriverConstants(VsMachine* m);

    std::unique_ptr<ScVsContext> ctx;
    std::unique_ptr<ScVsProgram> program;
    std::vector<float> driver_constants;
    ScVsDeviceState device{};
    ScDepGraph* graph = nullptr;
};

// Words 0-3 of instruction i of the program.
inline const ScVsHwInst& Inst(const ScVsProgram& p, ULONG i) { return p.inst[i]; }

}  // namespace nivra_test
