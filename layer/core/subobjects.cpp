// The per-generation sub-object tables and the math routines a subsystem
// provides. Tables are installed before contexts are created and read by
// every context, so each entry is one atomic pointer.
#include "layer/core/subobjects.h"

#include <atomic>
#include <mutex>

#include "layer/core/chip_row.h"

namespace {

std::atomic<const LayerSubObjects*> g_tables[kChipRowCount];
std::atomic<MathTableFill> g_math;

}  // namespace

void StateEmitNoOp(ULONG, ULONG, Hw3DContext*, const DirtyStateTable*) {}

void LayerInstallSubObjects(ULONG row, const LayerSubObjects* table) {
    if (row == kSubObjectsAllRows) {
        for (auto& t : g_tables) t.store(table);
        return;
    }
    if (row < kChipRowCount) g_tables[row].store(table);
}

const LayerSubObjects* LayerSubObjectsForRow(ULONG row) {
    return row < kChipRowCount ? g_tables[row].load() : nullptr;
}

const LayerSubObjects* LayerSubObjectsFor(ULONG generation, ULONG kind) {
    const ULONG row = ChipEffectiveGeneration(generation, kind);
    return row < kChipRowCount ? g_tables[row].load() : nullptr;
}

void LayerProvideMathRoutines(MathTableFill fill) { g_math.store(fill); }
MathTableFill LayerProvidedMathRoutines() { return g_math.load(); }

void LayerRefillSubObjects(LayerSubObjects* copies, void (*fill)(LayerSubObjects* table)) {
    if (!copies || !fill) return;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    for (ULONG row = 0; row < kChipRowCount; ++row) {
        const LayerSubObjects* installed = LayerSubObjectsForRow(row);
        LayerSubObjects table = installed ? *installed : LayerSubObjects{};
        fill(&table);
        copies[row] = table;
        LayerInstallSubObjects(row, &copies[row]);
    }
}
