// The software vertex entries of a generation's sub-object table.
#include "layer/vertexpipe/vp_pipeline.h"

void VpFillSubObjects(LayerSubObjects* table) {
    if (!table) return;
    table->BuildVertexPipeline = BuildVertexPipeline;
    table->VpForgetPipeline = [](VpPipeline* p) { VpForgetPipeline(p); };
}
