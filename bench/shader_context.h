// The layer context of the shader benchmarks: a fresh fake host with its
// heap, and a generation-4 3D context of the given chip kind with its
// compile work area.
#pragma once
#include "layer/core/layer_context.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/driver/vs_compile_driver.h"
#include "layer/shader/pixel/ps_compile.h"
#include "tools/layer_host/fake_host.h"

inline void BenchShaderContext(LayerContext* ctx, Hw3DContext* hw, ULONG chip_kind) {
    fake::Reset();
    HostCreateHeap();
    hw->chip_kind = chip_kind;
    hw->generation = 4;
    hw->row = Hw3DRowGen4();
    ctx->current_3d = hw;
    ScSetupCompileWorkArea(ctx);
}
