// Paging buffers: DxgkDdiBuildPagingBuffer for every operation, with the
// sizes, offsets, segments and addresses of the input (system sides an MDL
// of real pages or none, local and aperture sides anywhere in their
// segment or past it), DMA buffers of any size and the multipass calls that
// follow a buffer that ran out; each buffer built is submitted as a paging
// buffer (run by the CPU, or called by the engine on the part that fetches
// system memory) and the engines run it. Nothing may crash, write past the
// buffer it was given, or loop without progress.
//
// Input: byte 0 the operation (mod 8), byte 1 flags (bit 0 the engine
// fetches system memory, bit 1 no MDL, bit 2 no allocation), byte 2 the DMA
// size choice, then the transfer or fill fields: size, offset (u32 each),
// source and destination segment choices and addresses (u8 + u32 each), the
// fill pattern.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/kmd_fuzz_render.h"
#include "miniport/adapter/adapter_info.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/paging.h"

namespace {

constexpr uint32_t kSentinel = 0x5A5A5A5Au;
constexpr uint32_t kMdlPages = 16;
constexpr uint32_t kMaxPasses = 64;

MDL* Pages() {
    static MDL* mdl = [] {
        PHYSICAL_ADDRESS low{}, high{}, skip{};
        high.QuadPart = 0xFFFFFFFF;
        MDL* m = MmAllocatePagesForMdl(low, high, skip, kMdlPages * 4096);
        if (!m) kmd_fuzz::BootFailed("the paging pages", STATUS_NO_MEMORY);
        return m;
    }();
    return mdl;
}

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "paging: %s\n", what);
    __builtin_trap();
}

// A side in segment `choice` (mod 4): its own segment's addresses wrap into
// the segment unless bit 2 asks for the raw value.
DXGK_TRANSFERLOCATION Side(const kmd_fuzz::Machine& m, uint8_t choice, uint32_t address, bool no_mdl) {
    DXGK_TRANSFERLOCATION l{};
    l.SegmentId = choice & 3;
    if (l.SegmentId == m.ctx->segment_system) {
        l.pMdl = no_mdl ? nullptr : Pages();
        return l;
    }
    const uint32_t memory = m.ctx->hw->memory_size;
    l.SegmentAddress.QuadPart = (choice & 4) ? address : address % (memory ? memory : 1);
    if (l.SegmentId == m.ctx->segment_aperture && !(choice & 4)) {
        l.SegmentAddress.QuadPart = int64_t(m.ctx->hw->agp_aperture_base) + address % 0x1000000;
    }
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmd_fuzz::Machine& m = kmd_fuzz::Boot();
    kmd_fuzz::DmaBuffer& b = kmd_fuzz::Dma();
    kmd_fuzz::Reader in{data, size};
    DXGKARG_BUILDPAGINGBUFFER args{};
    args.Operation = static_cast<DXGK_BUILDPAGINGBUFFER_OPERATION>(in.U8() % 8);
    const uint8_t flags = in.U8();
    const ULONG dma_size = (ULONG{in.U8()} * 32) % (kmd_fuzz::kDmaSize - 64);
    HANDLE allocation = (flags & 4) ? nullptr : m.allocations[0].hDeviceSpecificAllocation;
    const uint32_t transfer_size = in.U32(), offset = in.U32();
    const uint8_t src = in.U8();
    const uint32_t src_address = in.U32();
    const uint8_t dst = in.U8();
    const uint32_t dst_address = in.U32();
    const uint32_t pattern = in.U32();
    switch (args.Operation) {
        case DXGK_OPERATION_TRANSFER:
            args.Transfer.hAllocation = allocation;
            args.Transfer.TransferSize = transfer_size % (kMdlPages * 4096 * 2);
            args.Transfer.TransferOffset = offset % 0x20000;
            args.Transfer.Source = Side(m, src, src_address, flags & 2);
            args.Transfer.Destination = Side(m, dst, dst_address, flags & 2);
            break;
        case DXGK_OPERATION_FILL:
            args.Fill.hAllocation = allocation;
            args.Fill.FillSize = transfer_size % 0x1000000;
            args.Fill.FillPattern = pattern;
            args.Fill.Destination.SegmentId = dst & 3;
            args.Fill.Destination.SegmentAddress.QuadPart = dst_address;
            break;
        default:
            args.DiscardContent.hAllocation = allocation;
            args.DiscardContent.SegmentId = dst & 3;
            args.DiscardContent.SegmentAddress.QuadPart = dst_address;
            break;
    }

    HwState* hw = m.ctx->hw;
    const uint32_t features = hw->feature_flags;
    if (flags & 1) hw->feature_flags |= kFeatureEngineFetchesSystemMemory;
    for (uint32_t pass = 0; pass < kMaxPasses; ++pass) {
        b.dma[dma_size / 4] = kSentinel;
        args.pDmaBuffer = b.dma;
        args.DmaSize = dma_size;
        args.pDmaBufferPrivateData = b.private_data.data();
        args.DmaBufferPrivateDataSize = 16;
        const ULONG before = args.MultipassOffset;
        const NTSTATUS status = DxgkDdiBuildPagingBuffer(m.ctx, &args);
        const ULONG used = ULONG(static_cast<uint8_t*>(args.pDmaBuffer) - reinterpret_cast<uint8_t*>(b.dma));
        if (used > dma_size || b.dma[dma_size / 4] != kSentinel) Broken("wrote past the paging buffer");
        if (used && used % 16 == 0) {
            kmd_fuzz::Rendered r;
            r.used = used;
            kmd_fuzz::SubmitRendered(m, b, r, kSegmentSystem, DXGK_SUBMITCOMMANDFLAGS_PAGING);
            m.engines->Run(1u << 16);
        }
        if (status != STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER) break;
        if (args.MultipassOffset == before && used == 0) break;  // no room to start: the graphics kernel gives up
    }
    hw->feature_flags = features;
    kmd_fuzz::Tidy(m);
    return 0;
}
