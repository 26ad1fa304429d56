// Creates, sets and deletes a pixel shader from arbitrary tokens on a
// generation-4 compile work area: the compile must succeed or refuse,
// never crash, read past the stream or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "layer/core/hw3d_context.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/driver/vs_compile_driver.h"
#include "layer/shader/pixel/ps_compile.h"

namespace {

struct Machine {
    LayerContext ctx{};
    Hw3DContext hw{};
    Machine() {
        HostCreateHeap();
        hw.chip_kind = 4;
        hw.generation = 4;
        hw.row = Hw3DRowGen4();
        ctx.current_3d = &hw;
        ScSetupCompileWorkArea(&ctx);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Machine m;
    if (size < 2) return 0;
    // The first byte picks the chip kind (4-7) and the handle's sign.
    const uint8_t head = data[0];
    if (ScCompileWorkArea* wa = m.hw.sc_work_area) wa->chipKind = 4 + (head & 3);
    const int32_t handle = (head & 4) ? -1 - (head >> 3) : 1 + (head >> 3);
    std::vector<uint32_t> tokens((size - 1 + 3) / 4);
    std::memcpy(tokens.data(), data + 1, size - 1);
    const ScCreateRecord create{handle, tokens.data(), static_cast<ULONG>(size - 1)};
    const ScHandleRecord record{handle};
    if (ScCompilePixelShader(&m.ctx, &create) == 0) ScHwSetPixelShader(&m.ctx, &record);
    const ScHandleRecord none{0};
    ScHwSetPixelShader(&m.ctx, &none);
    ScHwDeletePixelShader(&m.ctx, &record);
    return 0;
}
