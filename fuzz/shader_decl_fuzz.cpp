// Feeds arbitrary vertex declarations to the layer's layout decoders: the
// first byte picks the decoder (Direct3D 9 elements, the OpenGL host's
// elements, older-style tokens with or without a function) and the limits,
// the rest is the declaration; the first four bytes also go to the format
// code decoder. Each must decode or refuse, stay inside the layout and free
// what it allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "layer/core/layer_context.h"
#include "layer/hal/adapter_hal.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/objects/vertex_layout.h"
#include "tools/layer_host/fake_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool reset = (fake::Reset(), true);
    (void)reset;
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ULONG limits[kLimitsWords] = {};
    limits[kLimitsVsFloatWord] = (mode & 8) ? 256 : 96;
    LayerContext ctx{};
    ctx.kind = (mode & 4) ? kClientKindOpenGL : kClientKindDirect3D;
    ctx.limits_block = limits;
    VertexLayout layout{};
    if (size >= 5) {
        ULONG code = 0;
        std::memcpy(&code, data + 1, 4);
        ScDecodeFvf(nullptr, &layout, code);
        if (layout.element_count > kLayoutMaxElements) std::abort();
    }
    const size_t body = size - 1;
    switch (mode & 3) {
    case 0:
    case 1: {
        std::vector<D3dVertexElement9> e(body / sizeof(D3dVertexElement9));
        if (!e.empty()) std::memcpy(e.data(), data + 1, e.size() * sizeof e[0]);
        if (mode & 1) ScDecodeDeclGl(&ctx, e.data(), ULONG(e.size()), &layout);
        else ScDecodeDecl9(&ctx, e.data(), ULONG(e.size()), &layout);
        break;
    }
    default: {
        std::vector<ULONG> t(body / 4);
        if (!t.empty()) std::memcpy(t.data(), data + 1, t.size() * 4);
        ScDecodeDeclDx8(&ctx, t.data(), ULONG(t.size()), &layout, (mode & 3) == 2);
        break;
    }
    }
    if (layout.element_count > kLayoutMaxElements || layout.run_count > kLayoutMaxElements ||
        layout.const_count > kLayoutConstRecords)
        std::abort();
    ScFreeLayoutBuffers(&ctx, &layout);
    return 0;
}
