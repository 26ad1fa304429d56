// The draw members of the sub-object tables.
#include "layer/core/chip_row.h"
#include "layer/core/subobjects.h"
#include "layer/draw/draw_ops.h"

namespace {

ULONG Create(LayerContext* ctx) { return CreateDrawOps(ctx); }
void Destroy(LayerContext* ctx) { DestroyDrawOps(ctx); }
void FreeScratch(LayerContext* ctx) { DrawFreeScratchStreams(ctx); }

constexpr DrawServices kServices = {DrawPrimitive, DrawIndexedPrimitive, DrawPrimitive2, DrawIndexedPrimitive2};

}  // namespace

void DrawFillSubObjects(LayerSubObjects* table) {
    if (!table) return;
    table->CreateDrawOps = Create;
    table->DestroyDrawOps = Destroy;
    table->FreeScratchStreams = FreeScratch;
    table->draws = &kServices;
}

void DrawInstallSubObjects() {
    // One copy per row, kept for the process.
    static LayerSubObjects tables[kChipRowCount];
    LayerRefillSubObjects(tables, DrawFillSubObjects);
}
