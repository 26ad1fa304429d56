// Feeds arbitrary command buffers and patch lists to the kernel-mode
// driver's Render and Patch, submits what Render accepts as a system-memory
// DMA buffer (which the CPU interpreter runs as a user buffer) and lets the
// engines consume the ring; the raw words also go straight to the CPU
// interpreter. Nothing may crash, write outside its buffers or hang.
//
// Input: byte 0 flags (bit 0: submit through the ring, else interpret the
// DMA buffer directly), byte 1 the patch count (mod 17), then 24 bytes per
// patch location, then the command buffer.
#include <cstddef>
#include <cstdint>

#include "fuzz/kmd_fuzz_render.h"
#include "miniport/submit/cpu_interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmd_fuzz::Machine& m = kmd_fuzz::Boot();
    kmd_fuzz::DmaBuffer& b = kmd_fuzz::Dma();
    kmd_fuzz::Reader in{data, size};
    const uint8_t flags = in.U8();
    kmd_fuzz::RenderCase c = kmd_fuzz::ReadRenderCase(in, b);
    const kmd_fuzz::Rendered r = kmd_fuzz::RenderAndPatch(m, b, c);
    if (r.status == STATUS_SUCCESS) {
        if (flags & 1) {
            kmd_fuzz::SubmitRendered(m, b, r, 0);
            m.engines->Run(1u << 16);
        } else {
            CpuExecuteBuffer(m.ctx, b.dma, r.used / 4, kCpuBufferUser, nullptr);
        }
    } else if (c.length >= 4) {
        CpuExecuteBuffer(m.ctx, reinterpret_cast<const uint32_t*>(b.command.data()), uint32_t(c.length / 4),
                         kCpuBufferUser, nullptr);
    }
    kmd_fuzz::Tidy(m);
    return 0;
}
