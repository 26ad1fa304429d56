// DrawPrimitives2 over arbitrary command buffers: one device of a
// generation-4 adapter (made once, its kernel side answering on its own)
// under the older model's runtime stand-in; each input is a command buffer
// in memory of exactly its size, walked with 32 user-memory vertices of 16
// bytes (position and colour). The first byte picks the flags (bit 0: no
// user vertices; bit 1: an execute buffer with a render-state shadow).
// Nothing may crash or read outside the buffer and the vertices, and the
// device must run a valid buffer afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "UserModeDX/front/open_adapter.h"
#include "UserModeDX/legacy/legacy_callbacks.h"
#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/d3d9rt/d3d9rt.h"
#include "platform/ddrt/ddrt.h"
#include "platform/win32/win32.h"
#include "tools/answering_kernel/answering_kernel.h"

namespace {

struct Rig {
    nivra_test::AnsweringKernel* kernel = nullptr;  // owned by the runtime
    std::unique_ptr<d3d9rt::Runtime> runtime;
    std::unique_ptr<d3d9rt::Device> d;
    std::unique_ptr<ddrt::Runtime> old;
    std::vector<uint32_t> vertices = std::vector<uint32_t>(32 * 4, 0x3F000000);
    std::vector<ULONG> shadow = std::vector<ULONG>(256);
    Rig() {
        plat::PlatformResetBase();
        Win32Reset();
        UmdProcessAttach();
        runtime = d3d9rt::Runtime::Attach(UmdOpenAdapter);
        if (!runtime) std::abort();
        auto answering = std::make_unique<nivra_test::AnsweringKernel>(nivra::kDevMolvarM400);
        kernel = answering.get();
        runtime->SetKernel(std::move(answering));
        if (runtime->OpenAdapter() != S_OK) std::abort();
        HRESULT hr = E_FAIL;
        d = runtime->CreateDevice({}, &hr);
        if (!d) std::abort();
        const DdrtDisplayInfo display = {32, {}, nullptr, 0, 1, 0};
        old = ddrt::Runtime::Start(D3dLegacyDriverInit, D3dLegacyDriverFree, d->handle(), display, nullptr, &hr);
        if (!old) std::abort();
    }
    HRESULT Run(const uint8_t* commands, size_t size, UCHAR flags) {
        ddrt::CommandBuffer cb(size ? size : 1);
        cb.Bytes(commands, size);
        ddrt::Dp2Call call;
        call.flags = (flags & 1) ? 0 : D3DHALDP2_USERMEMVERTICES;
        if (flags & 2) call.flags |= D3DHALDP2_EXECUTEBUFFER;
        call.fvf = 0x42;
        call.vertices = vertices.data();
        call.vertex_size = 16;
        call.vertex_count = 32;
        call.render_states = shadow.data();
        return old->DrawPrimitives2(cb, call).ddrval;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig* rig = new Rig;
    if (size < 1) return 0;
    rig->Run(data + 1, size - 1, data[0]);
    // A plain buffer still runs: one render state.
    static constexpr uint8_t kValid[] = {8, 0, 1, 0, 137, 0, 0, 0, 0, 0, 0, 0};
    if (rig->Run(kValid, sizeof kValid, 0) != 0) std::abort();
    rig->kernel->DropSubmissions();
    return 0;
}
