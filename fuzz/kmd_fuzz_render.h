// The command-buffer road of the kernel-mode driver's fuzz targets: a
// command and its patch list read from the input, Render and Patch into one
// DMA buffer that lives for the whole run, and SubmitCommand of what Render
// accepted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/kmd_fuzz_machine.h"
#include "miniport/submit/render.h"
#include "miniport/submit/submit.h"
#include "platform/base/physmem.h"
#include "platform/base/userguard.h"

namespace kmd_fuzz {

constexpr ULONG kDmaSize = 0x10000;
constexpr ULONG kPrivateSize = 3072;
constexpr size_t kMaxCommand = 0x8000;
constexpr uint32_t kMaxPatches = 16;

struct DmaBuffer {
    uint32_t* dma = nullptr;
    uint64_t bus = 0;
    std::vector<uint8_t> private_data = std::vector<uint8_t>(kPrivateSize);
    std::vector<uint8_t> command = std::vector<uint8_t>(kMaxCommand);
    ULONG fence = 0;
};

inline DmaBuffer& Dma() {
    static DmaBuffer b = [] {
        DmaBuffer x;
        x.dma = static_cast<uint32_t*>(plat::PhysAllocContiguous(kDmaSize, 0, 0xFFFFFFFFull, 0, &x.bus));
        if (!x.dma) BootFailed("the DMA buffer", STATUS_NO_MEMORY);
        return x;
    }();
    return b;
}

// The input's patch count (mod 17), its patch locations (24 bytes each)
// and the command (the rest, up to kMaxCommand bytes) in user memory.
struct RenderCase {
    std::vector<D3DDDI_PATCHLOCATIONLIST> patches;
    size_t length = 0;
};

inline RenderCase ReadRenderCase(Reader& in, DmaBuffer& b) {
    RenderCase c;
    c.patches.resize(in.U8() % (kMaxPatches + 1));
    for (auto& p : c.patches) {
        p.AllocationIndex = in.U32() % 4;  // indexes past the list's two entries too
        p.SlotId = in.U32();
        p.DriverId = in.U32();
        p.AllocationOffset = in.U32();
        p.PatchOffset = in.U32();
        p.SplitOffset = in.U32();
    }
    c.length = in.left < kMaxCommand ? in.left : kMaxCommand;
    std::memcpy(b.command.data(), in.p, c.length);
    return c;
}

// What Render left: its status and how far it wrote.
struct Rendered {
    NTSTATUS status = STATUS_SUCCESS;
    ULONG used = 0;
    ULONG private_used = 0;
    ULONG patches = 0;
    std::vector<D3DDDI_PATCHLOCATIONLIST> out = std::vector<D3DDDI_PATCHLOCATIONLIST>(kMaxPatches);
};

// Render of the case, then Patch of what it accepted.
inline Rendered RenderAndPatch(Machine& m, DmaBuffer& b, RenderCase& c) {
    Rendered r;
    plat::UserRangeAdd(b.command.data(), c.length ? c.length : 1, plat::USER_READ);
    DXGKARG_RENDER a{};
    a.pCommand = b.command.data();
    a.CommandLength = ULONG(c.length);
    a.pDmaBuffer = b.dma;
    a.DmaSize = kDmaSize;
    a.pDmaBufferPrivateData = b.private_data.data();
    a.DmaBufferPrivateDataSize = kPrivateSize;
    a.pAllocationList = m.allocations.data();
    a.AllocationListSize = ULONG(m.allocations.size());
    a.pPatchLocationListIn = c.patches.data();
    a.PatchLocationListInSize = ULONG(c.patches.size());
    a.pPatchLocationListOut = r.out.data();
    a.PatchLocationListOutSize = kMaxPatches;
    r.status = DxgkDdiRender(m.kmd_device, &a);
    plat::UserRangeRemove(b.command.data());
    if (r.status != STATUS_SUCCESS) return r;
    r.used = ULONG(static_cast<uint8_t*>(a.pDmaBuffer) - reinterpret_cast<uint8_t*>(b.dma));
    r.private_used = ULONG(static_cast<uint8_t*>(a.pDmaBufferPrivateData) - b.private_data.data());
    r.patches = ULONG(static_cast<D3DDDI_PATCHLOCATIONLIST*>(a.pPatchLocationListOut) - r.out.data());
    DXGKARG_PATCH p{};
    p.hDevice = m.kmd_device;
    p.DmaBufferSegmentId = 0;
    p.DmaBufferPhysicalAddress.QuadPart = int64_t(b.bus);
    p.pDmaBuffer = b.dma;
    p.DmaBufferSize = kDmaSize;
    p.DmaBufferSubmissionEndOffset = r.used;
    p.pDmaBufferPrivateData = b.private_data.data();
    p.DmaBufferPrivateDataSize = kPrivateSize;
    p.DmaBufferPrivateDataSubmissionEndOffset = r.private_used;
    p.pAllocationList = m.allocations.data();
    p.AllocationListSize = ULONG(m.allocations.size());
    p.pPatchLocationList = r.out.data();
    p.PatchLocationListSize = kMaxPatches;
    p.PatchLocationListSubmissionLength = r.patches;
    p.SubmissionFenceId = b.fence + 1;
    DxgkDdiPatch(m.ctx, &p);
    return r;
}

// SubmitCommand of the rendered buffer in `segment` with the next fence.
inline NTSTATUS SubmitRendered(Machine& m, DmaBuffer& b, const Rendered& r, ULONG segment, ULONG flags = 0) {
    DXGKARG_SUBMITCOMMAND s{};
    s.DmaBufferSegmentId = segment;
    s.DmaBufferPhysicalAddress.QuadPart = int64_t(b.bus);
    s.DmaBufferSize = kDmaSize;
    s.DmaBufferSubmissionEndOffset = r.used;
    s.pDmaBufferPrivateData = b.private_data.data();
    s.DmaBufferPrivateDataSize = kPrivateSize;
    s.DmaBufferPrivateDataSubmissionEndOffset = r.private_used;
    s.SubmissionFenceId = ++b.fence;
    s.Flags = flags;
    return DxgkDdiSubmitCommand(m.ctx, &s);
}

}  // namespace kmd_fuzz
