// The OpenGL driver's side of the OpenGL road (gl_road.cpp), apart from the
// machine's: the driver loaded by the OpenGL runtime stand-in over gdi32's
// kernel thunks on a graphics kernel, its GL back end's adapter open and
// chip code, a context made current with the layer device and kernel
// context the back end attached, an allocation made through the driver's
// services, and packets in the context's layer device flushed by glFlush. Each step is reported through `check` (what, its
// status); a step that fails ends the road.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace plat {
class GraphicsKernel;
}
namespace gl32 {
class Runtime;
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
    bool no_hardware = false;  // the chip code has no GL hardware path
    uint32_t chip_code = 0, adapter = 0, device = 0, context = 0, command_buffer_size = 0;
    std::vector<uint32_t> sent;  // the command words D3DKMTRender carried
    uint32_t sent_context = 0, sent_allocations = 0;

private:
    void Close();
    CheckFn check_;
    bool attached_ = false;
    uint32_t allocation_ = 0, resource_ = 0;
    gl32::Runtime* runtime_ = nullptr;  // owned
    uintptr_t rc_ = 0;   // the runtime's handle of the context
    void* dc_ = nullptr;  // the window's device context
    LayerContext* ctx_ = nullptr;  // the context's own layer device (the back end's)
    SyncObject* sync_ = nullptr;
};

}  // namespace demo_gl
