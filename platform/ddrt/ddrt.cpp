/*
 * Plays the runtime's part towards a DirectDraw-style driver. A test starts a Runtime, which runs
 * the driver's init and keeps the callback table it fills, then records commands into a
 * CommandBuffer and passes that to DrawPrimitives2. The driver reads the commands through the
 * buffer's surface records, which point straight at its memory. Scan-line and flip requests come
 * back through static functions whose context is the Runtime, and go on to the kernel if one was
 * given.
 */
#include "platform/ddrt/ddrt.h"

namespace ddrt {

CommandBuffer::CommandBuffer(size_t capacity) : memory_(capacity) {
    // The surface keeps this raw address, so memory_ must never be resized; Reset clears it in
    // place.
    global_.fpVidMem = reinterpret_cast<ULONG_PTR>(memory_.data());
    global_.lPitch = static_cast<LONG>(capacity);  // the linear size
    local_.lpGbl = &global_;
    local_.ddsCaps.dwCaps = DDSCAPS_EXECUTEBUFFER | DDSCAPS_SYSTEMMEMORY;
}

void CommandBuffer::Command(UCHAR op, USHORT count) {
    // Taken before the header is recorded, so LastOffset names the header itself and not its end.
    last_ = static_cast<ULONG>(size_);
    const D3DHAL_DP2COMMAND c = {op, 0, count};
    Record(c);
}

void CommandBuffer::Bytes(const void* data, size_t size) {
    if (size_ + size > memory_.size()) return;  // a test's buffer is made big enough
    std::memcpy(memory_.data() + size_, data, size);
    size_ += size;
}

void CommandBuffer::Words(std::initializer_list<USHORT> words) {
    for (USHORT w : words) Record(w);
}

void CommandBuffer::Align4() {
    static constexpr uint8_t kZero[4] = {};
    const uintptr_t at = reinterpret_cast<uintptr_t>(memory_.data() + size_);
    // Works on the address, not the offset: an address ending in 2 gets (4 - 2) & 3 = 2 bytes, an
    // aligned one (4 - 0) & 3 = 0.
    Bytes(kZero, (4 - (at & 3)) & 3);
}

void CommandBuffer::Reset() {
    std::memset(memory_.data(), 0, memory_.size());
    size_ = 0;
    last_ = 0;
}

HRESULT Runtime::ScanLine(void* self, ULONG* line, ULONG* in_vertical_blank) {
    auto* r = static_cast<Runtime*>(self);
    ++r->scan_queries_;
    // Preset so that the driver reads 0 if the kernel fails without writing it.
    BOOLEAN blank = FALSE;
    const HRESULT hr = r->kernel_->ScanLine(r->target_, line, &blank);
    *in_vertical_blank = blank ? 1 : 0;
    return hr;
}

// The video-present source that shows the adapter's primary.
constexpr ULONG kPrimarySource = 0;

HRESULT Runtime::Flip(void* self, ULONG allocation) {
    auto* r = static_cast<Runtime*>(self);
    ++r->flips_;
    return r->kernel_->Flip(allocation, kPrimarySource);
}

std::unique_ptr<Runtime> Runtime::Start(PFNDDRTDRIVERINIT init, PFNDDRTDRIVERFREE free_global, HANDLE d3d_device,
                                        const DdrtDisplayInfo& display, PFND3DPARSEUNKNOWNCOMMAND parse_unknown,
                                        HRESULT* status, plat::GraphicsKernel* kernel, ULONG target) {
    std::unique_ptr<Runtime> r(new Runtime());
    r->display_ = display;
    r->d3d_device_ = d3d_device;
    r->free_global_ = free_global;
    r->kernel_ = kernel;
    r->target_ = target;
    r->local_.lpGbl = &r->dd_;
    // The driver receives addresses inside *r, so the object must stay where it is on the heap.
    DdrtDriverInit args = {&r->display_, d3d_device, parse_unknown, kernel ? ScanLine : nullptr, r.get(),
                           &r->callbacks_, nullptr, kernel ? Flip : nullptr, r.get(), &r->local_};
    const HRESULT hr = init ? init(&args) : E_FAIL;
    if (status) *status = hr;
    // Any non-zero result counts as failure, even a positive one. dhpdev is still null here, so
    // the destructor does not call free_global.
    if (hr != 0) return nullptr;
    r->dd_.dhpdev = args.global;
    return r;
}

Runtime::~Runtime() {
    if (free_global_ && dd_.dhpdev) free_global_(dd_.dhpdev);
}

D3DHAL_DRAWPRIMITIVES2DATA Runtime::DrawPrimitives2(CommandBuffer& buffer, const Dp2Call& call) {
    D3DHAL_DRAWPRIMITIVES2DATA d = {};
    d.dwhContext = reinterpret_cast<ULONG_PTR>(d3d_device_);
    d.dwFlags = call.flags;
    d.dwVertexType = call.fvf;
    d.lpDDCommands = buffer.surface();
    d.dwCommandOffset = call.command_offset;
    // Counts from the offset, not the buffer's start: size 0x40 with offset 0x10 gives 0x30. The
    // offset must not exceed the size, or the subtraction wraps.
    d.dwCommandLength = static_cast<ULONG>(buffer.size()) - call.command_offset;
    // Both pointers share one union, so only the one the flag selects may be stored.
    if (call.flags & D3DHALDP2_USERMEMVERTICES)
        d.lpVertices = const_cast<void*>(call.vertices);
    else
        d.lpDDVertex = call.vertex_surface;
    d.dwVertexOffset = call.vertex_offset;
    d.dwVertexLength = call.vertex_count;
    d.lpdwRStates = call.render_states;
    // Shares its storage with ddrval, so the size is gone once the driver writes its result.
    d.dwVertexSize = call.vertex_size;
    if (callbacks_.DrawPrimitives2) callbacks_.DrawPrimitives2(&d);
    return d;
}

}  // namespace ddrt
