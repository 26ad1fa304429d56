// DxgkDdiPresent with hostile allocation lists: blits, fills and flips
// between up to three allocations chosen by the input (records of fixed
// shapes, one whose geometry the input gives within what CreateAllocation
// lets through, or none), placed or not, in any segment, with any
// rectangles, sub-rectangles, colours, flags, buffer and patch-list sizes
// and pass offsets; what Present builds is submitted as a present buffer
// and the engines run it. Nothing may crash, write past the DMA buffer or
// the patch list it was given, or stop the ring.
//
// Input: byte 0 flags, byte 1 the DMA size choice, byte 2 the patch-list
// size, byte 3 the pass offset, then three list entries (record choice,
// segment choice, address u32), the input's own record (width, height u16,
// depth and format choices, pitch padding, size slack), colour, source and
// destination rectangles (4 x i16 each), the sub-rectangle count (mod 9)
// and its rectangles.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/kmd_fuzz_render.h"
#include "miniport/adapter/adapter_info.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/scanout/present.h"
#include "miniport/memory/allocations.h"

namespace {

constexpr uint32_t kSentinel = 0x5A5A5A5Au;
constexpr uint32_t kListEntries = 3;
constexpr uint32_t kMaxSubRects = 8;
constexpr uint32_t kMaxPatchOut = 64;

KmdAllocation Shape(uint32_t width, uint32_t height, uint32_t bpp, uint32_t format, uint32_t pitch,
                    uint32_t segment = kSegmentLocal) {
    KmdAllocation a{};
    a.segment_id = segment;
    a.width = width;
    a.height = height;
    a.bits_per_pixel = bpp;
    a.pitch = pitch;
    a.pitch_pixels = bpp ? pitch / (bpp / 8) : 0;
    a.aligned_height = height;
    a.size = pitch * height;
    a.format = format;
    a.flags = DXGK_ALLOCFLAG_CPUVISIBLE;
    return a;
}

struct Pool {
    std::array<KmdAllocation, 6> fixed = {
        Shape(1024, 768, 32, kFormatA8R8G8B8, 4096),
        Shape(640, 480, 16, kFormatR5G6B5, 1280),
        Shape(256, 256, 8, kFormatP8, 256),
        Shape(256, 256, 32, kFormatStaging, 1024),
        Shape(320, 240, 16, kFormatVideo1, 644),
        Shape(64, 64, 32, kFormatA8R8G8B8, 256, kSegmentAperture),
    };
    KmdAllocation own{};
};

Pool& P() {
    static Pool p;
    return p;
}

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "present: %s\n", what);
    __builtin_trap();
}

LONG I16(kmd_fuzz::Reader& in) { return static_cast<int16_t>(in.U16()); }

RECT Rect(kmd_fuzz::Reader& in) {
    RECT r;
    r.left = I16(in);
    r.top = I16(in);
    r.right = I16(in);
    r.bottom = I16(in);
    return r;
}

// The input's own record, as CreateAllocation would have accepted it.
void OwnRecord(kmd_fuzz::Reader& in, KmdAllocation* a) {
    static const uint32_t kDepths[] = {8, 16, 32};
    static const uint32_t kFormats[] = {kFormatP8, kFormatR5G6B5, kFormatA8R8G8B8, kFormatStaging,
                                        kFormatVideo1, kFormatVideo2, 0, 0x1234};
    const uint32_t width = in.U16() % 4097, height = in.U16() % 4097;
    const uint32_t bpp = kDepths[in.U8() % 3];
    const uint32_t format = kFormats[in.U8() % 8];
    const uint32_t pitch = width * (bpp / 8) + 4 * in.U8();
    const uint32_t slack = in.U8() * 64;
    *a = Shape(width, height, bpp, format, pitch, in.U8() & 1 ? kSegmentAperture : kSegmentLocal);
    a->size = pitch * height + slack;
    if (a->size == 0) a->size = 4096;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmd_fuzz::Machine& m = kmd_fuzz::Boot();
    kmd_fuzz::DmaBuffer& b = kmd_fuzz::Dma();
    Pool& pool = P();
    kmd_fuzz::Reader in{data, size};
    const uint8_t flags = in.U8();
    const ULONG dma_size = (ULONG{in.U8()} * 64) % (kmd_fuzz::kDmaSize - 64);
    const ULONG patch_size = in.U8() % (kMaxPatchOut + 1);
    const ULONG pass = in.U8() % 10;

    DXGK_ALLOCATIONLIST list[kListEntries] = {};
    const uint32_t memory = m.ctx->hw->memory_size;
    for (DXGK_ALLOCATIONLIST& e : list) {
        const uint8_t choice = in.U8() % 8;
        const uint8_t segment = in.U8();
        const uint32_t address = in.U32();
        KmdAllocation* a = choice < pool.fixed.size() ? &pool.fixed[choice] : choice == 6 ? &pool.own : nullptr;
        e.hDeviceSpecificAllocation = a;
        // The graphics kernel places allocations inside their segment; the
        // input picks where, or leaves them unplaced or in another segment.
        e.SegmentId = (segment & 3) == 0 ? (a ? a->segment_id : 0) : (segment & 3) - 1;
        const uint32_t span = a && memory > a->size ? memory - a->size : 1;
        e.PhysicalAddress.QuadPart = (segment & 4) ? address : (address % span) & ~0xFFFu;
    }
    OwnRecord(in, &pool.own);

    DXGKARG_PRESENT a{};
    std::vector<RECT> subrects(kMaxSubRects);
    a.Color = in.U32();
    a.SrcRect = Rect(in);
    a.DstRect = Rect(in);
    a.SubRectCnt = in.U8() % (kMaxSubRects + 1);
    for (ULONG i = 0; i < a.SubRectCnt; ++i) subrects[i] = Rect(in);
    a.pDstSubRects = a.SubRectCnt ? subrects.data() : nullptr;
    a.Flags = flags & 0x3F;
    a.MultipassOffset = pass;

    // The buffers with a sentinel right after what Present is given.
    b.dma[dma_size / 4] = kSentinel;
    std::vector<D3DDDI_PATCHLOCATIONLIST> patches(patch_size + 1);
    D3DDDI_PATCHLOCATIONLIST guard{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
    patches[patch_size] = guard;
    a.pDmaBuffer = b.dma;
    a.DmaSize = dma_size;
    a.pDmaBufferPrivateData = b.private_data.data();
    a.DmaBufferPrivateDataSize = (flags & 0x40) ? 0 : 16;
    a.pAllocationList = list;
    a.AllocationListSize = (flags & 0x80) ? 2 : kListEntries;
    a.pPatchLocationListOut = patch_size ? patches.data() : nullptr;
    a.PatchLocationListOutSize = patch_size;
    const NTSTATUS status = DxgkDdiPresent(m.kmd_device, &a);
    const ULONG used = ULONG(static_cast<uint8_t*>(a.pDmaBuffer) - reinterpret_cast<uint8_t*>(b.dma));
    if (used > dma_size || b.dma[dma_size / 4] != kSentinel) Broken("wrote past the DMA buffer");
    if (std::memcmp(&patches[patch_size], &guard, sizeof(guard)) != 0) Broken("wrote past the patch list");
    if ((status == STATUS_SUCCESS || status == STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER) && used >= 16 &&
        used % 16 == 0) {
        kmd_fuzz::Rendered r;
        r.used = used;
        r.private_used = ULONG(static_cast<uint8_t*>(a.pDmaBufferPrivateData) - b.private_data.data());
        if (r.private_used >= 16) {
            kmd_fuzz::SubmitRendered(m, b, r, kSegmentAperture, DXGK_SUBMITCOMMANDFLAGS_PRESENT);
            m.engines->Run(1u << 16);
            if (!m.engines->Ring().running) Broken("the ring stopped");
        }
    }
    kmd_fuzz::Tidy(m);
    return 0;
}
