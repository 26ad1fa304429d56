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
#include <cstring>
#include <vector>

#include "fuzz/kmd_fuzz_machine.h"
#include "miniport/submit/cpu_interpreter.h"
#include "miniport/submit/render.h"
#include "miniport/submit/submit.h"
#include "platform/base/physmem.h"
#include "platform/base/userguard.h"

namespace {

constexpr ULONG kDmaSize = 0x10000;
constexpr ULONG kPrivateSize = 3072;
constexpr size_t kMaxCommand = 0x8000;
constexpr uint32_t kMaxPatches = 16;

struct Buffers {
    uint32_t* dma = nullptr;
    uint64_t dma_bus = 0;
    std::vector<uint8_t> private_data = std::vector<uint8_t>(kPrivateSize);
    std::vector<uint8_t> command = std::vector<uint8_t>(kMaxCommand);
    ULONG fence = 0;
};

Buffers& B() {
    static Buffers b = [] {
        Buffers x;
        x.dma = static_cast<uint32_t*>(plat::PhysAllocContiguous(kDmaSize, 0, 0xFFFFFFFFull, 0, &x.dma_bus));
        if (!x.dma) kmd_fuzz::BootFailed("the DMA buffer", STATUS_NO_MEMORY);
        return x;
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmd_fuzz::Machine& m = kmd_fuzz::Boot();
    Buffers& b = B();
    kmd_fuzz::Reader in{data, size};
    const uint8_t flags = in.U8();
    const uint32_t patch_count = in.U8() % (kMaxPatches + 1);
    std::vector<D3DDDI_PATCHLOCATIONLIST> patches(patch_count), out(kMaxPatches);
    for (auto& p : patches) {
        p.AllocationIndex = in.U32() % 4;  // indexes past the list's two entries too
        p.SlotId = in.U32();
        p.DriverId = in.U32();
        p.AllocationOffset = in.U32();
        p.PatchOffset = in.U32();
        p.SplitOffset = in.U32();
    }
    const size_t length = in.left < kMaxCommand ? in.left : kMaxCommand;
    std::memcpy(b.command.data(), in.p, length);
    plat::UserRangeAdd(b.command.data(), length ? length : 1, plat::USER_READ);

    DXGKARG_RENDER r{};
    r.pCommand = b.command.data();
    r.CommandLength = ULONG(length);
    r.pDmaBuffer = b.dma;
    r.DmaSize = kDmaSize;
    r.pDmaBufferPrivateData = b.private_data.data();
    r.DmaBufferPrivateDataSize = kPrivateSize;
    r.pAllocationList = m.allocations.data();
    r.AllocationListSize = ULONG(m.allocations.size());
    r.pPatchLocationListIn = patches.data();
    r.PatchLocationListInSize = patch_count;
    r.pPatchLocationListOut = out.data();
    r.PatchLocationListOutSize = kMaxPatches;
    const NTSTATUS rendered = DxgkDdiRender(m.kmd_device, &r);
    plat::UserRangeRemove(b.command.data());

    if (rendered == STATUS_SUCCESS) {
        const ULONG used = ULONG(static_cast<uint8_t*>(r.pDmaBuffer) - reinterpret_cast<uint8_t*>(b.dma));
        const ULONG private_used =
            ULONG(static_cast<uint8_t*>(r.pDmaBufferPrivateData) - b.private_data.data());
        DXGKARG_PATCH p{};
        p.hDevice = m.kmd_device;
        p.DmaBufferSegmentId = 0;
        p.DmaBufferPhysicalAddress.QuadPart = int64_t(b.dma_bus);
        p.pDmaBuffer = b.dma;
        p.DmaBufferSize = kDmaSize;
        p.DmaBufferSubmissionEndOffset = used;
        p.pDmaBufferPrivateData = b.private_data.data();
        p.DmaBufferPrivateDataSize = kPrivateSize;
        p.DmaBufferPrivateDataSubmissionEndOffset = private_used;
        p.pAllocationList = m.allocations.data();
        p.AllocationListSize = ULONG(m.allocations.size());
        p.pPatchLocationList = out.data();
        p.PatchLocationListSize = kMaxPatches;
        p.PatchLocationListSubmissionLength = ULONG(static_cast<D3DDDI_PATCHLOCATIONLIST*>(r.pPatchLocationListOut) - out.data());
        p.SubmissionFenceId = b.fence + 1;
        DxgkDdiPatch(m.ctx, &p);
        if (flags & 1) {
            DXGKARG_SUBMITCOMMAND s{};
            s.DmaBufferSegmentId = 0;
            s.DmaBufferPhysicalAddress.QuadPart = int64_t(b.dma_bus);
            s.DmaBufferSize = kDmaSize;
            s.DmaBufferSubmissionEndOffset = used;
            s.pDmaBufferPrivateData = b.private_data.data();
            s.DmaBufferPrivateDataSize = kPrivateSize;
            s.DmaBufferPrivateDataSubmissionEndOffset = private_used;
            s.SubmissionFenceId = ++b.fence;
            DxgkDdiSubmitCommand(m.ctx, &s);
            m.engines->Run(1u << 16);
        } else {
            CpuExecuteBuffer(m.ctx, b.dma, used / 4, kCpuBufferUser, nullptr);
        }
    } else if (length >= 4) {
        CpuExecuteBuffer(m.ctx, reinterpret_cast<const uint32_t*>(b.command.data()), uint32_t(length / 4),
                         kCpuBufferUser, nullptr);
    }
    kmd_fuzz::Tidy(m);
    return 0;
}
