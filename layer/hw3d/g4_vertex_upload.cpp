// The vertex program upload of generation 4 (see g4_vertex_upload.h).
#include "layer/hw3d/g4_vertex_upload.h"

#include "layer/hw3d/g4_writer.h"

LayerStatus G4UploadVertexProgram(LayerContext* ctx, const ULONG* inst_words, ULONG inst_count,
                                  const G4VertexConstantRun* runs, ULONG run_count) {
    if (inst_count > kG4VertexInstructions || (inst_count && !inst_words) || (run_count && !runs))
        return kLayerBadArgument;
    for (ULONG r = 0; r < run_count; ++r) {
        const G4VertexConstantRun& run = runs[r];
        if (!run.words || run.first >= kG4VertexConstantRegisters ||
            run.count > kG4VertexConstantRegisters - run.first)
            return kLayerBadArgument;
    }
    return G4WriteWords(ctx, [&](G4Writer& out) {
        if (inst_count) {
            out.OpenLoad(4 * inst_count, kG4VertexProgramTarget);
            for (ULONG i = 0; i < 4 * inst_count; ++i) out.Put(inst_words[i]);
        }
        for (ULONG r = 0; r < run_count; ++r) {
            const G4VertexConstantRun& run = runs[r];
            if (!run.count) continue;
            out.OpenLoad(4 * run.count, kG4VertexConstantTarget + 4 * run.first);
            for (ULONG i = 0; i < 4 * run.count; ++i) out.Put(run.words[i]);
        }
    });
}
