// The older driver model's runtime stand-in: it calls the driver's
// initialisation entry for an adapter (the display's format, the visible
// primary's memory, the padding flag, flip interval and overlay word, the
// Direct3D device whose layer context the callbacks use, and the
// parse-unknown-command callback a test installs or leaves out), keeps the
// callback table the driver fills, and hands command buffers to
// DrawPrimitives2 as the runtime does: a command surface whose memory
// holds the commands, the vertices in user memory or in a vertex surface.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/graphics_kernel.h"
#include "platform/ddrt/ddrt_ddi.h"

namespace ddrt {

// A command buffer: its bytes live in the memory of a command surface (the
// surface local and global records the driver reads).
class CommandBuffer {
public:
    explicit CommandBuffer(size_t capacity = 0x10000);
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // A command header; its offset is remembered (LastOffset).
    void Command(UCHAR op, USHORT count);
    template <typename T>
    void Record(const T& record) {
        Bytes(&record, sizeof record);
    }
    void Bytes(const void* data, size_t size);
    void Words(std::initializer_list<USHORT> words);
    // Pads with zero bytes to the next 4-byte boundary of the memory.
    void Align4();
    void Reset();

    size_t size() const { return size_; }
    uint8_t* data() { return memory_.data(); }
    ULONG LastOffset() const { return last_; }
    DD_SURFACE_LOCAL* surface() { return &local_; }

private:
    std::vector<uint8_t> memory_;
    size_t size_ = 0;
    ULONG last_ = 0;
    DD_SURFACE_GLOBAL global_ = {};
    DD_SURFACE_LOCAL local_ = {};
};

// One DrawPrimitives2 call's inputs.
struct Dp2Call {
    ULONG flags = D3DHALDP2_USERMEMVERTICES;
    ULONG fvf = 0;
    const void* vertices = nullptr;      // user memory (with D3DHALDP2_USERMEMVERTICES)
    DD_SURFACE_LOCAL* vertex_surface = nullptr;  // otherwise
    ULONG vertex_offset = 0;
    ULONG vertex_size = 0;
    ULONG vertex_count = 0;
    ULONG command_offset = 0;
    ULONG* render_states = nullptr;      // the shadow array under D3DHALDP2_EXECUTEBUFFER
};

class Runtime {
public:
    // Calls the driver's initialisation; null (status in *status) when it fails.
    // With `kernel`, the driver's scan-line questions go to its scan-line
    // service for `target` (the display target that shows the primary), and
    // its flips to the kernel's flip of that source.
    static std::unique_ptr<Runtime> Start(PFNDDRTDRIVERINIT init, PFNDDRTDRIVERFREE free_global,
                                          HANDLE d3d_device, const DdrtDisplayInfo& display,
                                          PFND3DPARSEUNKNOWNCOMMAND parse_unknown, HRESULT* status,
                                          plat::GraphicsKernel* kernel = nullptr, ULONG target = 0);
    // Scan-line questions the driver asked, and the flips it had the kernel make.
    ULONG scan_queries() const { return scan_queries_; }
    ULONG flips() const { return flips_; }
    ~Runtime();

    const DdrtCallbacks& callbacks() const { return callbacks_; }
    DD_DIRECTDRAW_GLOBAL* dd() { return &dd_; }
    // The local of the process the Direct3D device draws for.
    DD_DIRECTDRAW_LOCAL* local() { return &local_; }
    HANDLE d3d_device() const { return d3d_device_; }

    // DrawPrimitives2 on the buffer for the device (dwhContext); the data
    // record as the driver left it.
    D3DHAL_DRAWPRIMITIVES2DATA DrawPrimitives2(CommandBuffer& buffer, const Dp2Call& call);

private:
    Runtime() = default;
    DdrtCallbacks callbacks_ = {};
    DdrtDisplayInfo display_ = {};
    DD_DIRECTDRAW_GLOBAL dd_ = {};
    DD_DIRECTDRAW_LOCAL local_ = {};
    HANDLE d3d_device_ = nullptr;
    PFNDDRTDRIVERFREE free_global_ = nullptr;
    plat::GraphicsKernel* kernel_ = nullptr;
    ULONG target_ = 0;
    ULONG scan_queries_ = 0;
    ULONG flips_ = 0;
    static HRESULT ScanLine(void* self, ULONG* line, ULONG* in_vertical_blank);
    static HRESULT Flip(void* self, ULONG allocation);
};

}  // namespace ddrt
