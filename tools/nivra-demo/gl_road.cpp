// The OpenGL road: a GL layer context's command buffer travelling to the
// chip through the OpenGL driver's own roads, and its fence coming back.
//
// The OpenGL driver is attached to the process; gdi32's kernel thunks run
// over the graphics kernel stand-in of this adapter. The driver opens its
// kernel interface and a kernel context and makes an allocation through its
// own services; a layer context created with the OpenGL host writes
// packets, references the allocation and signals a sync object
// (gl_driver.cpp). The flush goes through the driver's kick-off and render
// service to D3DKMTRender, the miniport's Render, Patch and SubmitCommand;
// the chip runs the buffer and writes the fence into the shared fence page,
// where the layer sees it.
#include <memory>

#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "platform/d3d9rt/kernel_side.h"
#include "tools/decoder/command_decoder.h"
#include "tools/nivra-demo/demo.h"
#include "tools/nivra-demo/gl_driver.h"

namespace demo {

void GlRoad(Demo& d) {
    const std::unique_ptr<plat::GraphicsKernel> kernel =
        d3d9rt::MakeGraphicsKernel(d.device, d.chip->FrameBuffer(), FrameBufferBus(d.chip));
    demo_gl::Driver gl([&d](bool ok, const char* what, int32_t status) { return Check(d, ok, what, status); });
    if (!gl.Open(kernel.get())) {
        if (gl.no_hardware)
            std::printf("OpenGL road: not shown (chip code %u has no GL hardware back end)\n", gl.chip_code);
        return;
    }
    std::printf("OpenGL driver attached: chip code %u, adapter 0x%X, device 0x%X, context attached with kernel "
                "context 0x%X, command buffer %u bytes; GL layer context created (OpenGL host, client kind 8)\n",
                gl.chip_code, gl.adapter, gl.device, gl.context, gl.command_buffer_size);
    if (!gl.Submit()) return;

    const uint32_t fence = dxgk::SubmittedFence(d.device);
    uint32_t observed = 0, value = 0;
    bool pending = false, done = false;
    gl.Poll(&observed, &value, &pending);
    const bool back = dxgk::WaitForFence(d.device, fence);
    gl.Poll(&observed, &value, &done);

    const nivra_test::DecodedStream stream = nivra_test::DecodeCommands(gl.sent);
    size_t fences = 0;
    for (const nivra_test::PortEvent& e : stream.PortEvents()) fences += e.kind == nivra_test::PortEvent::Fence;
    std::printf("GL layer command buffer of %zu bytes through glFlush, LH_KickoffDMA and D3DKMTRender (context 0x%X, %u "
                "allocation(s)): %zu pairs packet(s), %zu fence write(s) for the sync object; kernel fence %u\n",
                gl.sent.size() * 4, gl.sent_context, gl.sent_allocations, stream.Count(nivra_test::PacketKind::Pairs),
                fences, fence);
    if (d.opt.trace) std::printf("  %s\n", stream.ToString("\n  ").c_str());
    // Without a command ring the kernel's CPU runs the buffer as it is
    // submitted: the sync object is signalled before the first poll.
    std::printf("  before the chip ran: GL sync object %s; after: fence %u %s, GL sync object sees %u of %u -> %s\n",
                !d.ring ? "done (the buffer ran at submission)" : pending ? "done (wrong)" : "pending", fence, back ? "reported complete" : "NOT reported", observed,
                value, done ? "signalled" : "NOT signalled");
    // Where the allocation sits, as the kernel patches it in.
    DXGK_ALLOCATIONLIST entry{};
    const bool write = true;
    const D3DKMT_HANDLE handle = gl.allocation();
    dxgk::BuildAllocationList(d.device, &handle, &write, 1, &entry);
    const auto expected = static_cast<uint32_t>(entry.PhysicalAddress.QuadPart + demo_gl::kAllocationOffset);
    const uint32_t address = d.chip->Register(demo_gl::kRegAddress);
    std::printf("  the chip saw: 0x%04X=0x%X 0x%04X=0x%08X (allocation at 0x%08X + 0x%X)\n", demo_gl::kRegA,
                d.chip->Register(demo_gl::kRegA), demo_gl::kRegAddress, address,
                static_cast<uint32_t>(entry.PhysicalAddress.QuadPart), demo_gl::kAllocationOffset);
    Check(d, (!pending || !d.ring) && back && done && observed == value, "the GL layer's sync object signalled by the chip");
    Check(d, d.chip->Register(demo_gl::kRegA) == demo_gl::kValue && address == expected,
          "the GL layer's register writes arrived with the address patched");
    Check(d, stream.complete && fences == 1, "the GL layer's buffer decodes whole with its fence");
    if (plat::ChipEngines* eng = plat::ChipEnginesOf(d.chip))
        Check(d, eng->FaultText().empty(), "the engine ran the GL layer's buffer without faults");
}

}  // namespace demo
