// DxgkDdiBuildPagingBuffer: DMA-channel packets for transfers, 2D solid
// fills for fills, each packet written only when it and the closing end
// block fit the buffer.
#include "miniport/submit/paging.h"

#include <cstring>

#include "miniport/adapter/adapter_info.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "nivra/command_words.h"
#include "platform/ntos/ntos.h"

using namespace nivra;

namespace {

// DMA channel registers: channel 0 into local video memory, channel 1 out of it.
struct ChannelRegs {
    uint32_t control, mode, length, system, local;
};
constexpr ChannelRegs kChannel[2] = {
    {0xE90, 0xE80, 0xE48, 0xE40, 0xE44},
    {0xE94, 0xE84, 0xE58, 0xE50, 0xE54},
};
constexpr uint32_t kChannelPrepare = 0x19;
constexpr uint32_t kChannelStart = 3;
constexpr uint32_t kChannelModeCpu = 2;
constexpr uint32_t kChannelModeFetch = 0;

// 2D engine registers and values of the solid fill.
constexpr uint32_t kFillMode32 = 0x80000300u;      // register 0x04: 32 bits per pixel
constexpr uint32_t kFillPitch4096 = 0x02000000u;   // register 0x38: pitch 4096 / 8 in bits 16-29
constexpr uint32_t kFillCommand = 0xF0002001u;     // register 0x00: pattern-copy solid fill
constexpr uint32_t kFillFullLine = 0x3FF;          // width - 1 of a 1024-pixel line
constexpr uint32_t kPageBytes = 4096;

// The largest run of one channel packet (the length register is 32 bits).
constexpr uint64_t kMaxRunBytes = 0xFFFFF000ull;

inline uint32_t Misalign(const uint32_t* p, uint32_t bytes) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & (bytes - 1));
}

// Words of an end block written at p: filler to 16 bytes, the block, then
// pairs of filler until 32-byte aligned.
uint32_t EndBlockWords(const uint32_t* p) {
    const uint32_t lead = ((16 - Misalign(p, 16)) & 15) / 4;
    const uintptr_t after = reinterpret_cast<uintptr_t>(p) + 4 * (lead + 4);
    const uint32_t pad = static_cast<uint32_t>(((32 - (after & 31)) & 31) / 4);
    return lead + 4 + pad;
}

// Filler words from p to the next 16-byte boundary.
uint32_t FillerWords(const uint32_t* p) { return ((16 - Misalign(p, 16)) & 15) / 4; }

struct Writer {
    uint32_t* pos;
    uint32_t* end;

    size_t Left() const { return static_cast<size_t>(end - pos); }
    // True when `words` more and the end block that may follow them fit.
    bool Fits(uint32_t words) const {
        if (words > Left()) return false;
        const uint32_t* after = pos + words;
        const uint32_t close = Misalign(after, 32) ? EndBlockWords(after) : 0;
        return words + close <= Left();
    }
    void Put(uint32_t w) { *pos++ = w; }
    void Pair(uint32_t reg, uint32_t value) {
        Put(reg);
        Put(value);
    }
    void Filler16() {
        while (Misalign(pos, 16)) Put(kCmdFiller);
    }
    void EndBlock() {
        Filler16();
        for (uint32_t w : kCmdEndBlock) Put(w);
        while (Misalign(pos, 32)) Pair(kCmdTailPad, kCmdTailPad);
    }
};

// Words a channel packet needs at the writer's position.
uint32_t ChannelPacketWords(const Writer& w, bool fetch) {
    return fetch ? FillerWords(w.pos) + kPagingChannelPacketWordsFetch : kPagingChannelPacketWords;
}

void ChannelPacket(Writer& w, unsigned channel, uint32_t bytes, uint32_t system, uint32_t local, bool fetch) {
    const ChannelRegs& c = kChannel[channel];
    if (fetch) w.Filler16();
    w.Put(kCmdFormWaitPairs);
    w.Put(6);
    w.Put(0);
    w.Put(0);
    w.Pair(c.control, kChannelPrepare);
    w.Pair(c.mode, fetch ? kChannelModeFetch : kChannelModeCpu);
    w.Pair(c.length, bytes);
    w.Pair(c.system, system);
    w.Pair(c.local, local & ~7u);
    w.Pair(c.control, kChannelStart);
    if (fetch) {
        w.Put(kCmdFormPairs);
        w.Put(1);
        w.Put(0);
        w.Put(kCmdFiller);
        w.Pair(kCmdTailPairRegister, kCmdTailPairValue);
    }
}

// `destination` is the local address in units of 8 bytes.
void FillPacket(Writer& w, uint32_t size_word, uint32_t pattern, uint32_t destination) {
    w.Put(kCmdFormPairs);
    w.Put(8);
    w.Put(0);
    w.Put(kCmdFiller);
    w.Pair(0x04, kFillMode32);
    w.Pair(0x0C, 0);
    w.Pair(0x10, size_word);
    w.Pair(0x18, pattern);
    w.Pair(0x2C, 0);
    w.Pair(0x34, destination);
    w.Pair(0x38, kFillPitch4096);
    w.Pair(0x00, kFillCommand);
}

bool Fits32(uint64_t first, uint64_t bytes) { return first <= 0xFFFFFFFFull && bytes <= 0x100000000ull - first; }

enum class Built { Complete, Incomplete, Invalid };

// Transfer between system pages (an MDL) and local video memory.
Built TransferPages(Writer& w, const DXGK_BUILDPAGINGBUFFER_TRANSFER& t, MDL* mdl, uint64_t local_base,
                    unsigned channel, bool fetch, ULONG* offset) {
    if (!mdl || MmGetMdlByteOffset(mdl) != 0) return Built::Invalid;
    const uint64_t size = t.TransferSize;
    const uint64_t mdl_pages = AddressAndSizeToSpanPages(MmGetMdlVirtualAddress(mdl), MmGetMdlByteCount(mdl));
    uint64_t done = *offset;
    if (done / kPageBytes + (size - done + kPageBytes - 1) / kPageBytes > mdl_pages) return Built::Invalid;
    const PFN_NUMBER* pfn = MmGetMdlPfnArray(mdl);
    while (done < size) {
        const uint64_t page = done / kPageBytes;
        const uint64_t remaining = size - done;
        const uint64_t want = (remaining + kPageBytes - 1) / kPageBytes;
        uint64_t run = 1;
        while (run < want && run * kPageBytes < kMaxRunBytes && pfn[page + run] == pfn[page + run - 1] + 1) ++run;
        const uint64_t bytes = run * kPageBytes < remaining ? run * kPageBytes : remaining;
        const uint64_t system = uint64_t{pfn[page]} * kPageBytes;
        const uint64_t local = local_base + done + t.TransferOffset;
        if (!Fits32(system, bytes) || !Fits32(local, bytes)) return Built::Invalid;
        if (!w.Fits(ChannelPacketWords(w, fetch))) break;
        ChannelPacket(w, channel, uint32_t(bytes), uint32_t(system), uint32_t(local), fetch);
        done += bytes;
    }
    *offset = static_cast<ULONG>(done);
    return done < size ? Built::Incomplete : Built::Complete;
}

// Whether [address, address + bytes) lies in the aperture segment: the
// chip's own aperture from 0, an AGP aperture where the kernel placed it. The
// channel takes the aperture side as a bus address, so one outside the
// segment would move system memory the segment does not own.
bool InApertureSegment(const AdapterContext* ctx, uint64_t address, uint64_t bytes) {
    const HwState* hw = ctx->hw;
    if (!hw) return false;
    const uint64_t base = ctx->segment_own_aperture ? 0 : hw->agp_aperture_base;
    const uint64_t size = ctx->segment_own_aperture ? OwnApertureSegmentBytes(hw) : hw->agp_aperture_size;
    return address >= base && address - base <= size && bytes <= size - (address - base);
}

// Transfer between the aperture and local video memory: one packet.
Built TransferAperture(const AdapterContext* ctx, Writer& w, const DXGK_BUILDPAGINGBUFFER_TRANSFER& t,
                       uint64_t system_base, uint64_t local_base, unsigned channel, bool fetch, ULONG* offset) {
    const uint64_t at = uint64_t{*offset} + t.TransferOffset;
    const uint64_t bytes = t.TransferSize - *offset;
    if (bytes > kMaxRunBytes || !Fits32(system_base + at, bytes) || !Fits32(local_base + at, bytes) ||
        !InApertureSegment(ctx, system_base + at, bytes)) {
        return Built::Invalid;
    }
    if (!w.Fits(ChannelPacketWords(w, fetch))) return Built::Incomplete;
    ChannelPacket(w, channel, uint32_t(bytes), uint32_t(system_base + at), uint32_t(local_base + at), fetch);
    *offset = static_cast<ULONG>(t.TransferSize);
    return Built::Complete;
}

Built Transfer(AdapterContext* ctx, Writer& w, const DXGK_BUILDPAGINGBUFFER_TRANSFER& t, ULONG* offset) {
    if (t.TransferSize > 0xFFFFFFFFull || *offset > t.TransferSize) return Built::Invalid;
    if (*offset == t.TransferSize) return Built::Complete;
    // When the engine fetches system memory itself the channels run in mode 0.
    const bool fetch = ctx->hw && (ctx->hw->feature_flags & kFeatureEngineFetchesSystemMemory) != 0;
    const ULONG system = ctx->segment_system;
    // Local video memory is segment 1 until a segment query says otherwise.
    const ULONG local = ctx->segment_local ? ctx->segment_local : 1;
    const ULONG aperture = ctx->segment_aperture;
    const ULONG src = t.Source.SegmentId, dst = t.Destination.SegmentId;
    const auto addr = [](const DXGK_TRANSFERLOCATION& l) { return static_cast<uint64_t>(l.SegmentAddress.QuadPart); };
    if (src == system && dst == local) {
        return TransferPages(w, t, t.Source.pMdl, addr(t.Destination), 0, fetch, offset);
    }
    if (src == local && dst == system) {
        return TransferPages(w, t, t.Destination.pMdl, addr(t.Source), 1, fetch, offset);
    }
    if (aperture != system && src == aperture && dst == local) {
        return TransferAperture(ctx, w, t, addr(t.Source), addr(t.Destination), 0, fetch, offset);
    }
    if (aperture != system && src == local && dst == aperture) {
        return TransferAperture(ctx, w, t, addr(t.Destination), addr(t.Source), 1, fetch, offset);
    }
    return Built::Complete;  // nothing this chip's channels move
}

// Fills address local video memory: whole lines of 4096 bytes, up to 2048
// per packet, then one partial line for what is left.
Built Fill(Writer& w, const DXGK_BUILDPAGINGBUFFER_FILL& f, ULONG* offset) {
    const uint64_t size = f.FillSize;
    const uint64_t base = static_cast<uint64_t>(f.Destination.SegmentAddress.QuadPart);
    if (size > 0xFFFFFFFFull || *offset > size || (base & 7) || base + size > 0x7FFFFFFFFull) {
        return Built::Invalid;
    }
    uint64_t done = *offset;
    while (done < size) {
        const uint64_t remaining = size - done;
        uint64_t lines = remaining / kPagingFillLineBytes;
        if (lines > kPagingFillMaxLines) lines = kPagingFillMaxLines;
        uint32_t size_word;
        uint64_t step;
        if (lines > 0) {
            size_word = uint32_t((lines - 1) << 16) | kFillFullLine;
            step = lines * kPagingFillLineBytes;
        } else {
            // The last line: whole 32-bit pixels, the final one rounded up.
            const uint32_t pixels = uint32_t((remaining + 3) / 4);
            size_word = pixels - 1;
            step = remaining;
        }
        if (!w.Fits(kPagingFillPacketWords)) break;
        FillPacket(w, size_word, f.FillPattern, uint32_t((base + done) >> 3));
        done += step;
    }
    *offset = static_cast<ULONG>(done);
    return done < size ? Built::Incomplete : Built::Complete;
}

}  // namespace

NTSTATUS DxgkDdiBuildPagingBuffer(HANDLE adapter, DXGKARG_BUILDPAGINGBUFFER* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    if (!ctx || !args) return STATUS_INVALID_PARAMETER;
    if (args->DmaSize < kPagingMinDmaSize) return STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER;
    auto* start = static_cast<uint32_t*>(args->pDmaBuffer);
    if (!start || Misalign(start, 4)) return STATUS_INVALID_PARAMETER;

    // The private data keeps the lowest start of the buffer.
    if (args->pDmaBufferPrivateData && args->DmaBufferPrivateDataSize >= 16) {
        uint64_t lowest = 0;
        std::memcpy(&lowest, args->pDmaBufferPrivateData, sizeof(lowest));
        const uint64_t here = reinterpret_cast<uintptr_t>(start);
        if (lowest == 0 || lowest > here) std::memcpy(args->pDmaBufferPrivateData, &here, sizeof(here));
    }

    Writer w{start, start + args->DmaSize / 4};
    if (Misalign(w.pos, 32)) w.EndBlock();

    ULONG offset = args->MultipassOffset;
    Built built;
    switch (args->Operation) {
        case DXGK_OPERATION_TRANSFER:
            if (args->Transfer.TransferSize == 0) return STATUS_SUCCESS;
            built = Transfer(ctx, w, args->Transfer, &offset);
            break;
        case DXGK_OPERATION_FILL:
            if (args->Fill.FillSize == 0) return STATUS_SUCCESS;
            built = Fill(w, args->Fill, &offset);
            break;
        default:
            return STATUS_SUCCESS;
    }
    if (built == Built::Invalid) {
        DbgPrint("NivraKMD: paging operation %u cannot be built\n", unsigned(args->Operation));
        return STATUS_INVALID_PARAMETER;
    }
    if (Misalign(w.pos, 32)) w.EndBlock();
    args->pDmaBuffer = w.pos;
    if (built == Built::Incomplete) {
        args->MultipassOffset = offset;
        return STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER;
    }
    args->MultipassOffset = 0;
    return STATUS_SUCCESS;
}
