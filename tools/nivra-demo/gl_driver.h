// The OpenGL driver's side of the OpenGL road (gl_road.cpp), apart from the
// machine's: the driver attached over gdi32's kernel thunks on a graphics
// kernel, its kernel context and an allocation made through its own
// services, and a layer context with the OpenGL host that writes a frame of
// packets and flushes it. Each step is reported through `check` (what, its
// status); a step that fails ends the road.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace plat {
class GraphicsKernel;
}
struct LayerContext;
struct SyncObject;

namespace demo_gl {

using CheckFn = std::function<bool(bool ok, const char* what, int32_t status)>;

constexpr uint32_t kRegA = 0x2100;
constexpr uint32_t kRegAddress = 0x2108;  // takes the patched allocation address
constexpr uint32_t kAllocationOffset = 0x100;
constexpr uint32_t kValue = 0x4711;

class Driver {
public:
    explicit Driver(CheckFn check) : check_(std::move(check)) {}
    ~Driver();
    // Process attach, the kernel interface and context, the adapter
    // information, an allocation and the layer context.
    bool Open(plat::GraphicsKernel* kernel);
    // Packets (a register, the allocation's address), the sync object's
    // signal, the flush through the driver's kick-off.
    bool Submit();
    // The sync object as the layer sees it now.
    void Poll(uint32_t* observed, uint32_t* fence_value, bool* done);

    uint32_t allocation() const { return allocation_; }
    uint32_t adapter = 0, device = 0, context = 0, command_buffer_size = 0;
    std::vector<uint32_t> sent;  // the command words D3DKMTRender carried
    uint32_t sent_context = 0, sent_allocations = 0;

private:
    void Close();
    CheckFn check_;
    bool attached_ = false, stubs_ = false;
    uint32_t allocation_ = 0, resource_ = 0;
    LayerContext* ctx_ = nullptr;
    SyncObject* sync_ = nullptr;
    std::vector<uint8_t> adapter_info_;
    void* host_ = nullptr;
};

}  // namespace demo_gl
