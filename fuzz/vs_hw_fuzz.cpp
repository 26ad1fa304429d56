// Compiles arbitrary vertex-shader token streams through the four stages
// of the hardware vertex compiler (the first byte picks the optimiser
// passes): each stream is refused or compiles to a bounded program, never
// a crash or a write outside the context.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "layer/core/host_services.h"
#include "layer/core/mem_alloc.h"
#include "layer/shader/optimiser/sc_depgraph.h"
#include "layer/shader/vertex/vs_hw_context.h"

namespace {

ScDepGraph* Graph() {
    static ScDepGraph* graph = [] {
        HostCreateHeap();
        return ScAllocDepGraph(kScGraphMaxNodes);
    }();
    return graph;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint32_t> tokens((size - 1) / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data + 1, tokens.size() * 4);
    static std::vector<float> constants(kVsLargeBaseFloat + kVsMaxLargeBases);
    ScVsDeviceState device{constants.data(), static_cast<ULONG>(constants.size()), data[0] & 7u, Graph()};
    ScVsCompileRequest req{1, static_cast<ULONG>(tokens.size() * 4), tokens.empty() ? nullptr : tokens.data(),
                           &device};
    auto ctx = std::make_unique<ScVsContext>();
    auto program = std::make_unique<ScVsProgram>();
    int row = tokens.empty() ? 0 : ScVsStageRowOf(tokens[0]);
    const ScVsStageRow& r = ScVsStageTable[row < 0 ? 0 : row];
    if (r.parse(ctx.get(), &req) || r.bind(ctx.get(), &req)) return 0;
    ctx->program = program.get();
    if (r.encode(ctx.get(), &req) || r.finish(ctx.get(), &req)) return 0;
    if (program->inst_count < 2 || program->inst_count > kVsProgramSlots || program->temp_count > 16 ||
        program->block_count > kVsProgramBlocks || program->body_length + 2 > program->inst_count)
        std::abort();
    return 0;
}
