// The generation-4 operations that drive the 2D engine: the rectangle fill
// (one register packet and a fence packet), the copy of a rectangle that
// chooses between the CPU and host data sent through the command stream,
// and the Clear of render targets, depth and stencil built on colour fills.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/hal/adapter_record.h"
#include "layer/surface/converters.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_gen4_blt.h"
#include "layer/surface/surface_internal.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_manager.h"

namespace {

// Serves both as padding up to a 16-byte boundary and as the fourth word of the packet headers
// built below.
constexpr ULONG kFiller = 0xCC000000;
constexpr ULONG kPairsHeader = 0xFE000000;
constexpr ULONG kHostDataHeader = 0xFE010000;
constexpr ULONG kRefKindSurface = 5;
constexpr ULONG kLockRead = 16, kLockWrite = 32;
// A fence number fits in 24 bits because FencePacket ORs 0xAA000000 into the same word.
constexpr ULONG kFenceMask = 0xFFFFFF;
constexpr ULONG kEngineFlushId = 238;

// Words written into one reservation.
class Writer {
public:
    Writer(ULONG* base, ULONG capacity) : base_(base), cap_(capacity) {}
    // A word that does not fit is dropped, and the calls below ignore the result, so the
    // reservation must be sized for its packets beforehand, alignment filler included.
    bool Put(ULONG w) {
        if (n_ >= cap_) return false;
        base_[n_++] = w;
        return true;
    }
    // Alignment goes by the address in the command buffer and not by the count of words, so the
    // same packet can take 0 to 3 filler words depending on where the reservation begins.
    void FillTo16() {
        while ((reinterpret_cast<uintptr_t>(base_ + n_) & 15) && n_ < cap_) base_[n_++] = kFiller;
    }
    ULONG* At() { return base_ + n_; }
    ULONG Count() const { return n_; }
    // A register packet of the given pairs; the patch location of the
    // destination's allocation is recorded for register 0x34.
    void Pairs(LayerContext* ctx, SurfaceObject* d, std::initializer_list<std::pair<ULONG, ULONG>> pairs) {
        Pairs(ctx, d, pairs.begin(), pairs.size());
    }
    void Pairs(LayerContext* ctx, SurfaceObject* d, const std::pair<ULONG, ULONG>* pairs, size_t count) {
        FillTo16();
        // The header is four words (code, pair count, 0, filler), so the pairs start on a 16-byte
        // boundary again.
        Put(kPairsHeader);
        Put(static_cast<ULONG>(count));
        Put(0);
        Put(kFiller);
        for (size_t i = 0; i < count; ++i) {
            const auto& [reg, value] = pairs[i];
            Put(reg);
            // The address is taken before Put moves the cursor, so it points at the value word and
            // not at the register number.
            ULONG* at = At();
            Put(value);
            // The reference ties the written base address to the allocation through its patch
            // pointer. Packets that pass a null surface, such as the flip, write their values
            // without one.
            if (reg == kG4RegDestBase && d) {
                CmdAllocRef ref = {};
                ref.surface = d;
                ref.handle = d->allocation_handle;
                ref.offset = d->video_offset;
                ref.slot = kRefKindSurface;
                ref.patch = at;
                CmdBufReferenceAllocation(ctx, &ref);
            }
        }
    }

private:
    ULONG* base_;
    ULONG cap_;
    ULONG n_ = 0;
};

// Reserves `words` (the refused form asks for 5 to learn nothing more).
ULONG* Reserve(LayerContext* ctx, ULONG words) {
    // A refusal and a success without a pointer both come back as null, so callers have a single
    // case to test.
    ULONG* p = nullptr;
    CmdSpaceRequest r = {words, kCmdClassPacket, &p, 0};
    if (AcquireCmdSpace(ctx, &r) != kLayerOk || !p) return nullptr;
    return p;
}
LayerStatus Commit(LayerContext* ctx, const Writer& w) {
    // The count covers filler as well as packet words and may be smaller than what was reserved.
    CmdCommitRecord c = {w.Count()};
    return CommitCmdSpace(ctx, &c);
}

ULONG NextFence(LayerContext* ctx) {
    AdapterRecord* rec = ctx ? ctx->adapter_record : nullptr;
    if (!rec) return 1;
    // The stamp is shared through the adapter record and wraps within 24 bits, leaving out 0:
    // after 0xFFFFFF the sum masks to 0 and becomes 1. Without an adapter record the result is 1
    // and nothing is stored.
    ULONG f = (rec->draw_stamp + 1) & kFenceMask;
    if (f == 0) f = 1;
    rec->draw_stamp = f;
    return f;
}

void FencePacket(Writer& w, ULONG fence) {
    w.FillTo16();
    for (ULONG v : {0xFE020420u, 0x41Cu, 0xFE0000u, kFiller, fence | 0xAA000000u, 0xCD00000Fu, fence | 0xAA000000u,
                    0xCF00000Fu})
        w.Put(v);
}

// Bit 31 is the caller's choice: fills set it, and uploads set it except in the kind-7 form. A
// depth other than 16 or 32, such as 8, adds no further bits.
ULONG DepthWord(ULONG bpp, bool high_bit) {
    const ULONG base = high_bit ? 0x80000000u : 0;
    if (bpp == 16) return base | 0x100;
    if (bpp == 32) return base | 0x300;
    return base;
}

bool Tiled(const SurfaceObject* s) { return (s->kind_flags & kSurfKindTiled) && !(s->kind_flags & kSurfKindHalfPitch); }
// The engine reaches a surface through its kernel allocation in video
// memory; a block the layer keeps for a host without the runtime's
// allocations (allocation handle 0) is the CPU's to fill and copy.
bool InVideo(const SurfaceObject* s) {
    // Both conditions are needed: a location in video memory does not count without an allocation
    // handle.
    return s->allocation_handle != 0 && (s->location == kSurfLocationLocal || s->location == kSurfLocationNonLocal);
}

Gen4Private* Priv(LayerContext* ctx) {
    return ctx && ctx->surface_manager ? static_cast<Gen4Private*>(ctx->surface_manager->gen_private) : nullptr;
}

}  // namespace

ULONG G4WriteDisableWord(ULONG mask, bool* ok) {
    ULONG word = 0;
    *ok = true;
    // Each byte of the mask must be all ones or all zeros. 0xFFFFFF00 gives 0x10000000 (byte 0
    // kept), 0x00FFFFFF gives 0x80000000 (byte 3 kept), and 0xFFFFFFFF gives 0. A byte such as
    // 0x0F fails the whole mask.
    for (ULONG byte = 0; byte < 4; ++byte) {
        const ULONG b = (mask >> (8 * byte)) & 0xFF;
        if (b == 0) {
            word |= 0x10000000u << byte;
        } else if (b != 0xFF) {
            *ok = false;
            return 0;
        }
    }
    return word;
}

ULONG Gen4FillRect(LayerContext* ctx, void* record) {
    auto* rec = static_cast<BltOpRecord*>(record);
    if (!rec || !rec->request || !rec->request->destination) return kLayerBadArgument;
    SurfaceObject* d = rec->request->destination;
    // A local copy, so that scaling to the companion leaves the caller's record unchanged.
    LONG rect[4];
    std::memcpy(rect, rec->dest_rect, sizeof(rect));
    // A surface drawn through a companion is filled at the companion's scale.
    if ((d->kind_flags & kSurfKindResampled) && d->companion && d->width && d->height) {
        SurfaceObject* c = d->companion;
        // The product is formed in 64 bits before the division. With a surface 200 wide and a
        // companion 400 wide, an edge at 50 moves to 100. From here on the format, pitch and
        // address are the companion's too.
        rect[0] = static_cast<LONG>(int64_t{rect[0]} * c->width / d->width);
        rect[2] = static_cast<LONG>(int64_t{rect[2]} * c->width / d->width);
        rect[1] = static_cast<LONG>(int64_t{rect[1]} * c->height / d->height);
        rect[3] = static_cast<LONG>(int64_t{rect[3]} * c->height / d->height);
        d = c;
    }
    // Tested after the scaling, so a rectangle that truncates to nothing at the companion's scale
    // is refused as well.
    if (rect[0] >= rect[2] || rect[1] >= rect[3]) return kLayerBadArgument;
    // The engine reaches video memory only; the CPU fills the rest.
    if (!InVideo(d) || NIVRA_SURF_OPT(ctx, NivraDW_UseCPUBlt)) return kSurfNotHandled;
    const ULONG bpp = d->bits_per_pixel;
    if (bpp != 8 && bpp != 16 && bpp != 32) return kSurfNotHandled;
    ULONG depth = DepthWord(bpp, true);
    ULONG left = static_cast<ULONG>(rect[0]), width = static_cast<ULONG>(rect[2] - rect[0]);
    // Two YUY2 pixels share four bytes, so the fill runs in 32-bit units: left 10 and width 6
    // become 5 and 3. The mode bits become 0x300, as for 32 bits, and a single pixel still fills
    // one unit.
    if (d->format == LF_YUY2) {
        left /= 2;
        width = std::max<ULONG>(width / 2, 1);
        depth |= 0x300;
    }
    const ULONG mask = static_cast<ULONG>(rec->request->write_mask);
    bool whole_bytes = true;
    ULONG disable = 0;
    // Only 32-bit surfaces can keep single bytes here. The narrower depths need all their mask
    // bits set, and bits above the pixel are ignored.
    if (bpp == 32) {
        disable = G4WriteDisableWord(mask, &whole_bytes);
    } else {
        const ULONG all = bpp == 16 ? 0xFFFFu : 0xFFu;
        whole_bytes = (mask & all) == all;
    }
    // A mask the engine cannot keep: the caller fills by the CPU.
    if (!whole_bytes) return kSurfNotHandled;
    // The register packet takes at most 3 filler, 4 header and 18 pair words, the fence at most 3
    // filler and 8 words: 36 in all, within the 58 reserved.
    ULONG* p = Reserve(ctx, kG4FillWords);
    if (!p) {
        Reserve(ctx, 5);
        return kSurfAllocationFailed;
    }
    Writer w(p, kG4FillWords);
    const ULONG height = static_cast<ULONG>(rect[3] - rect[1]);
    // Top goes into the high half and left into the low half, so left 16, top 2 gives 0x00020010.
    // Bit 31 marks a tiled destination, which means top has to stay below 0x8000.
    const ULONG pos = (static_cast<ULONG>(rect[1]) << 16 | left) + (Tiled(d) ? 0x80000000u : 0);
    // After the shift, only bit 18 of the OR constant survives in the low 32 bits, as bit 31. A
    // pitch of 0x1000 becomes 0x82000000. The pitch has to stay below 0x40000 bytes to fit under
    // that bit.
    const ULONG pitch = static_cast<ULONG>((uint64_t{d->pitch_bytes | 0xFFFC0000u} << 13) & 0xFFFFFFFFu);
    // Order matters: the command follows the registers it depends on, and the last pair sets
    // write-disable back to 0 so that this mask does not carry over into later engine work. Width
    // and height are sent less one.
    w.Pairs(ctx, d,
            {{kG4RegMode, depth},
             {kG4RegWriteDisable, disable},
             {kG4RegColor, static_cast<ULONG>(rec->request->fill_color)},
             {kG4RegDestBase, d->video_offset / 8},
             {kG4RegSize, (width - 1) | (height - 1) << 16},
             {kG4RegDestPos, pos},
             {kG4RegPitch, pitch},
             {kG4RegCommand, 0xF0002001u},
             {kG4RegWriteDisable, 0}});
    // The packet went around the 3D context that shares this command stream, so that context is
    // told its state is dirty.
    if (Hw3DContext* hw = ctx->current_3d) Hw3DMarkStateDirty(hw, kEngineFlushId, 0);
    const ULONG fence = NextFence(ctx);
    FencePacket(w, fence);
    // Remembers on the surface actually filled, the companion if there was one, which fence
    // follows this fill.
    surf::BltTail(d)->last_fence = fence;
    return Commit(ctx, w);
}

LayerStatus G4WriteFlip(LayerContext* ctx, ULONG address, bool display_type2, bool second_controller) {
    // Enough for both packets: each has 6 words of header and pair plus at most 3 of filler, 18
    // together.
    constexpr ULONG kFlipWords = 20;
    ULONG* p = Reserve(ctx, kFlipWords);
    if (!p) {
        Reserve(ctx, 5);
        return kSurfAllocationFailed;
    }
    Writer w(p, kFlipWords);
    if (display_type2) {
        // The first register counts in units of 2 bytes and the second in bytes, hence the halving
        // here and not below.
        w.Pairs(ctx, nullptr, {{kG4RegStartAddress, address / 2}});
        w.Pairs(ctx, nullptr, {{kG4RegStartAddress2, address}});
    } else if (second_controller) {
        w.Pairs(ctx, nullptr, {{kG4RegStartAddress2, address}});
    } else {
        w.Pairs(ctx, nullptr, {{kG4RegStartAddress, address / 2}});
    }
    return Commit(ctx, w);
}

// ---- copies ----

namespace {

// Any one of the block kind bits on each side is enough; the two surfaces need not have the same
// block kind.
bool BothBlocks(const SurfaceObject* s, const SurfaceObject* d) {
    return (s->kind_flags & kSurfKindBlockMask) && (d->kind_flags & kSurfKindBlockMask);
}

BltSurfaceDesc DescOf(const SurfaceObject* s, void* data) {
    BltSurfaceDesc d = {};
    d.location = s->location;
    d.format = s->format;
    d.data = data;
    d.width = s->width;
    d.height = s->height;
    d.pitch = s->pitch_bytes;
    d.kind_flags = s->kind_flags;
    return d;
}

// The CPU road: both surfaces locked, the rows copied (or converted).
LayerStatus CpuRoad(LayerContext* ctx, BltOpRecord* rec) {
    SurfaceObject* s = rec->request->source;
    SurfaceObject* d = rec->request->destination;
    // The destination is locked first, so a source lock that fails has to release it before
    // returning. The normal path unlocks in the reverse order.
    LayerStatus st = LockSurface(ctx, d, kLockWrite);
    if (st != kLayerOk) return st;
    st = LockSurface(ctx, s, kLockRead);
    if (st != kLayerOk) {
        UnlockSurface(ctx, d);
        return st;
    }
    // Built after both locks, since the descriptors take the data pointers as they stand while the
    // surfaces are locked.
    const BltSurfaceDesc sd = DescOf(s, s->data), dd = DescOf(d, d->data);
    const BltRect a = {rec->source_rect[0], rec->source_rect[1], rec->source_rect[2], rec->source_rect[3]};
    const BltRect b = {rec->dest_rect[0], rec->dest_rect[1], rec->dest_rect[2], rec->dest_rect[3]};
    st = BltSameFormat(s->format, d->format) ? BltCopyRows(&sd, &a, &dd, &b, nullptr) : BltConvertRows(&sd, &a, &dd, &b, nullptr);
    UnlockSurface(ctx, s);
    UnlockSurface(ctx, d);
    return st;
}

}  // namespace

ULONG G4HostDataRowsPerPacket(ULONG words_per_row) {
    // Integer division: rows of 100 words go 20 to a packet, and rows above 2054 words give 0. A
    // row of no words also gives 0 and avoids the division by zero.
    return words_per_row ? kG4HostDataMaxWords / words_per_row : 0;
}

namespace {

// One rectangle of host data: its register values and its rows.
struct HostRect {
    // For the block form, left, width_sent and words_per_row count 32-bit words and top and rows
    // count rows of blocks; otherwise they follow the pixel rectangle. width_sent already holds
    // the value for the size register, normally the width less one.
    ULONG depth, write, dpitch, tiled;
    ULONG left, top, width_sent, rows;
    ULONG words_per_row, rows_per_packet;
    bool keyed;
    ULONG key, rop;
};

// Packets of at most `rows_per_packet` rows; `row(i, out)` writes row i's
// words. 0, or 5 without command space.
template <typename RowFn>
LayerStatus SendHostRows(LayerContext* ctx, SurfaceObject* d, const HostRect& h, RowFn row) {
    // rows_per_packet must not be 0 here, or n would be 0 and the loop would make no progress.
    const ULONG f = h.words_per_row;
    ULONG top = h.top;
    for (ULONG done = 0; done < h.rows;) {
        const ULONG n = std::min(h.rows_per_packet, h.rows - done);
        // The 160 extra words cover the two register packets, the host-data header and the
        // alignment filler around them.
        const ULONG words = f * n + 160;
        ULONG* p = Reserve(ctx, words);
        if (!p) return kSurfAllocationFailed;
        Writer out(p, words);
        const ULONG pitch = static_cast<ULONG>((uint64_t{h.dpitch} << 13) & 0xFFFFFFFFu) & ~7u;
        // A keyed copy puts the key first.
        const std::pair<ULONG, ULONG> regs[9] = {
            {kG4RegKey, h.key},
            {kG4RegMode, h.depth},
            {kG4RegDestBase, d->video_offset / 8},
            {kG4RegPitch, pitch},
            {kG4RegWriteDisable, h.write},
            {kG4RegSourcePos, 0},
            {kG4RegDestPos, h.left | top << 16 | h.tiled},
            {kG4RegSize, h.width_sent | (n - 1) << 16},
            {kG4RegCommand, h.rop << 24 | 0x2041}};
        // The key is the first entry, so an unkeyed copy skips it by starting one pair later with
        // 8 pairs instead of 9.
        out.Pairs(ctx, d, h.keyed ? regs : regs + 1, h.keyed ? 9 : 8);
        out.FillTo16();
        for (ULONG v : {kHostDataHeader, f * n, 0u, kFiller}) out.Put(v);
        for (ULONG i = 0; i < n; ++i) {
            ULONG* dst = out.At();
            // A row need not fill its last word; clearing first keeps stale command-buffer bytes
            // out of the padding.
            std::memset(dst, 0, uint64_t{f} * 4);
            row(done + i, dst);
            // The row was written in place at the cursor. Putting each word over itself moves the
            // cursor on and brings the row into the committed count.
            for (ULONG k = 0; k < f; ++k) out.Put(dst[k]);
        }
        out.Pairs(ctx, d, {{kG4RegWriteDisable, 0}});
        // Packets are committed one by one, so when a later one fails, the rows of the earlier
        // ones have already been sent.
        const LayerStatus st = Commit(ctx, out);
        if (st != kLayerOk) return st;
        done += n;
        top += n;
    }
    return kLayerOk;
}

// Row bytes of a block surface: its blocks a row times the block size,
// rounded up to 32 outside system memory.
ULONG BlockRowBytes(const SurfaceObject* s, ULONG block) {
    // A width that is not a multiple of 4 still takes a whole block: width 20 with 8-byte blocks
    // is 40 bytes in system memory and 64 elsewhere.
    const uint64_t bytes = uint64_t{(s->width + 3) / 4} * block;
    const bool system = s->location == kSurfLocationSystem || s->location == kSurfLocationSystemPages;
    return static_cast<ULONG>(system ? bytes : surf::RoundUp(surf::AtLeast(bytes, 32), 32));
}

// The compressed form: rectangles widened to whole blocks, rows of blocks
// sent as 32-bit words; a row above 2048 bytes goes in pieces of 512 words,
// four rows a packet.
LayerStatus HostDataUploadBlocks(LayerContext* ctx, BltOpRecord* rec, const uint8_t* data, HostRect h) {
    SurfaceObject* s = rec->request->source;
    SurfaceObject* d = rec->request->destination;
    const ULONG block = (d->kind_flags & kSurfKindBlock8Bit) ? 16 : 8;
    // Left and top round down, right and bottom round up, and negative edges count as 0. Pixels 3
    // to 9 thus become blocks 0 to 3, three columns.
    const auto down = [](LONG v) { return static_cast<ULONG>(std::max<LONG>(v, 0)) / 4; };
    const auto up = [](LONG v) { return (static_cast<ULONG>(std::max<LONG>(v, 0)) + 3) / 4; };
    const ULONG sx = down(rec->source_rect[0]), sy = down(rec->source_rect[1]);
    const ULONG dx = down(rec->dest_rect[0]), dy = down(rec->dest_rect[1]);
    const ULONG cols = up(rec->dest_rect[2]) - dx, rows = up(rec->dest_rect[3]) - dy;
    if (!cols || !rows) return kLayerOk;
    // The source step is computed from width and block size, not read from pitch_bytes.
    const ULONG spitch = BlockRowBytes(s, block);
    h.dpitch = BlockRowBytes(d, block);
    // The blocks travel as plain 32-bit data whatever the format, so the depth is replaced; only
    // bit 31, which tells the two kinds apart, is kept.
    h.depth = DepthWord(32, (h.depth & 0x80000000u) != 0);
    h.top = dy;
    h.rows = rows;
    const uint8_t* src = data + uint64_t{sy} * spitch + uint64_t{sx} * block;
    const ULONG words = cols * block / 4;
    constexpr ULONG kPieceWords = 512;
    // A row of 300 blocks of 8 bytes is 600 words and goes as columns of 512 and 88 words, each
    // sent over the full height before the next. Four rows of 512 words make 2048, under the limit
    // of 2054.
    for (ULONG piece = 0; piece < words; piece += kPieceWords) {
        const ULONG f = std::min(kPieceWords, words - piece);
        h.left = dx * block / 4 + piece;
        h.width_sent = f - 1;
        h.words_per_row = f;
        h.rows_per_packet = words > kPieceWords ? 4 : G4HostDataRowsPerPacket(f);
        const LayerStatus st = SendHostRows(ctx, d, h, [&](ULONG i, ULONG* out) {
            std::memcpy(out, src + uint64_t{i} * spitch + uint64_t{piece} * 4, uint64_t{f} * 4);
        });
        if (st != kLayerOk) return st;
    }
    return kLayerOk;
}

}  // namespace

LayerStatus G4HostDataUpload(LayerContext* ctx, BltOpRecord* rec, bool kind7) {
    BltRequest* r = rec->request;
    SurfaceObject* s = r->source;
    SurfaceObject* d = r->destination;
    const bool blocks = BothBlocks(s, d);
    HostRect h = {};
    h.keyed = r->params && (r->params->operation & kBltOpSourceKey);
    h.key = h.keyed ? r->params->color_key : 0;
    // The raster operation is the byte in bits 16 to 23 of the code; without one the engine gets
    // 0xCC, a plain source copy.
    h.rop = r->params && (r->params->operation & kBltOpRop) ? (r->params->rop >> 16) & 0xFF : 0xCC;
    h.tiled = Tiled(d) ? 0x80000000u : 0;
    h.write = h.keyed ? (kind7 ? 0x6000u : 0x4000u) : 0;
    // A linear destination has its pitch rounded up to 32 bytes, so 100 is sent as 128. A tiled
    // pitch is passed unchanged.
    h.dpitch = Tiled(d) ? d->pitch_bytes : static_cast<ULONG>(surf::RoundUp(surf::AtLeast(d->pitch_bytes, 32), 32));
    const ULONG bpp = d->bits_per_pixel;
    h.depth = DepthWord(bpp, !kind7);
    const ULONG w = static_cast<ULONG>(rec->dest_rect[2] - rec->dest_rect[0]);
    h.rows = static_cast<ULONG>(rec->dest_rect[3] - rec->dest_rect[1]);
    // Both forms round a row up to whole words: 5 pixels of 16 bits are 10 bytes and take 3 words.
    // They differ in starting from bytes per pixel or from bits per pixel.
    h.words_per_row = kind7 ? static_cast<ULONG>((uint64_t{d->bytes_per_pixel} * w + 3) / 4)
                            : static_cast<ULONG>(((uint64_t{bpp} * w + 7) / 8 + 3) / 4);
    h.rows_per_packet = G4HostDataRowsPerPacket(h.words_per_row);
    // Rows too wide for one packet take another road.
    if (!blocks && (h.rows_per_packet == 0 || h.rows == 0)) return kSurfNotHandled;
    bool locked = false;
    const uint8_t* base = static_cast<const uint8_t*>(r->source_data);
    // Data given in the request is read from its start, with no source offset added. A block copy
    // locks the surface even then, and adds its offset in blocks later.
    if (!base || blocks) {
        if (LockSurface(ctx, s, kLockRead) != kLayerOk) return kLayerTimeout;  // 6: the source lock failed
        locked = true;
        base = static_cast<const uint8_t*>(s->data);
        if (!base) {
            UnlockSurface(ctx, s);
            return kLayerTimeout;
        }
        if (!blocks)
            base += uint64_t{static_cast<ULONG>(rec->source_rect[1])} * s->pitch_bytes +
                    uint64_t{static_cast<ULONG>(rec->source_rect[0])} * s->bits_per_pixel / 8;
    }
    LayerStatus result;
    if (blocks) {
        result = HostDataUploadBlocks(ctx, rec, base, h);
    } else {
        h.left = static_cast<ULONG>(rec->dest_rect[0]);
        h.top = static_cast<ULONG>(rec->dest_rect[1]);
        // The size field holds the width less one, so sending an odd YUY2 width unreduced rounds
        // it up to a whole pixel pair: 7 is sent as 7, meaning 8 pixels.
        h.width_sent = (d->format == LF_YUY2 && (w & 1)) ? w : w - 1;
        PixelConverter convert = nullptr;
        // Only pairs of depth formats are converted here. If no converter is found, the rows are
        // copied as they are.
        if (s->format != d->format && BltInDepthGroup(s->format) && BltInDepthGroup(d->format)) {
            convert = LookupFormatConverter(s->format, d->format);
            // An S8 source disables bytes 1 to 3, so only the stencil byte of the destination
            // changes; other sources disable byte 0 and leave the stencil alone. These bits do not
            // overlap the keyed write word, so adding them is the same as ORing.
            if (d->format == LF_D24S8) h.write += s->format == LF_S8 ? 0xE0000000u : 0x10000000u;
        }
        const ULONG sbytes = LfBytesPerPixel(s->format), dbytes = LfBytesPerPixel(d->format);
        const ULONG spitch = s->pitch_bytes;
        result = SendHostRows(ctx, d, h, [&](ULONG i, ULONG* dst) {
            const uint8_t* src = base + uint64_t{i} * spitch;
            if (convert && sbytes && dbytes) {
                for (ULONG x = 0; x < w; ++x)
                    StorePixel(reinterpret_cast<uint8_t*>(dst) + uint64_t{x} * dbytes, dbytes,
                               convert(LoadPixel(src + uint64_t{x} * sbytes, sbytes), 0, 0, 0));
            } else {
                // The length comes from the destination's depth and is at most the words_per_row
                // cleared and reserved for the row.
                std::memcpy(dst, src, (uint64_t{bpp} * w + 7) / 8);
            }
        });
    }
    if (locked) UnlockSurface(ctx, s);
    return result;
}

namespace {

ULONG CopySurface(LayerContext* ctx, BltOpRecord* rec, bool kind7) {
    if (!rec || !rec->request || !rec->request->source || !rec->request->destination) return kLayerBadArgument;
    SurfaceObject* s = rec->request->source;
    SurfaceObject* d = rec->request->destination;
    const ULONG sl = s->location, dl = d->location;
    bool cpu = NIVRA_SURF_OPT(ctx, NivraDW_UseCPUBlt) ||
               (sl == 8 && dl == 4) || (sl == 1 && dl == 4) || (sl == 4 && dl == 4) || (sl == 4 && dl == 8) ||
               (sl == 4 && dl == 1);
    if (d->rect_block[2] && d->rect_block[3]) {
        // The block replaces both rectangles in the caller's record, so source and destination
        // coordinates become the same and stay so after the return.
        for (int i = 0; i < 4; ++i) rec->source_rect[i] = rec->dest_rect[i] = static_cast<LONG>(d->rect_block[i]);
    }
    const Gen4Private* priv = Priv(ctx);
    // Without the private data or its host_data setting, the upload is ruled out and the CPU
    // copies.
    if (!priv || !priv->host_data) cpu = true;
    if (sl == kSurfLocationNonLocal && dl == kSurfLocationLocal && !cpu) {
        const SurfaceManagerRow* row = surf::Row(ctx);
        // For this pair of locations, the row's 3D blit is tried first; if it is absent or fails,
        // the CPU copies and the host-data upload is not attempted.
        if (row && row->SmBlt3D && row->SmBlt3D(ctx, rec) == kLayerOk) return kLayerOk;
        cpu = true;
    }
    if ((sl == kSurfLocationSystem || sl == kSurfLocationSystemPages) && dl == kSurfLocationNonLocal) cpu = true;
    if (!InVideo(d) || !InVideo(s)) {
        // The engine only writes video memory and reads host data.
        if (!InVideo(d)) cpu = true;
    }
    if (cpu) return CpuRoad(ctx, rec);
    const LayerStatus st = G4HostDataUpload(ctx, rec, kind7);
    // Only "not handled" falls back to the CPU. Other failures, such as missing command space, go
    // to the caller, and by then some packets may have been sent.
    return st == kSurfNotHandled ? CpuRoad(ctx, rec) : st;
}

}  // namespace

ULONG Gen4CopySurface(LayerContext* ctx, void* record) {
    return CopySurface(ctx, static_cast<BltOpRecord*>(record), false);
}

ULONG Gen4CopySurfaceKind7(LayerContext* ctx, void* record) {
    auto* rec = static_cast<BltOpRecord*>(record);
    // Tested before the surfaces are looked at, so an empty rectangle succeeds whatever the
    // request holds; a null record still reaches the argument check.
    if (rec && (rec->dest_rect[2] <= rec->dest_rect[0] || rec->dest_rect[3] <= rec->dest_rect[1])) return kLayerOk;
    return CopySurface(ctx, rec, true);
}

// ---- clears ----

ULONG G4DepthClearWord(const SurfaceObject* depth, float value, ULONG* mask) {
    // NaN clears to 0; the rest is clamped to [0, 1].
    double v = std::isnan(value) ? 0.0 : std::clamp<double>(value, 0.0, 1.0);
    *mask = 0xFFFFFFFFu;
    if (depth->bits_per_pixel == 16) {
        // 1.0 is treated apart because 65536 does not fit in 16 bits. The value is repeated in
        // both halves, so 0.5 gives 0x80008000.
        const ULONG h = v >= 1.0 ? 0xFFFFu : static_cast<ULONG>(v * 65536.0);
        return h | h << 16;
    }
    if (depth->format == LF_D32F) {
        const float f = static_cast<float>(v);
        ULONG bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    if ((depth->kind_flags & kSurfKindPlanar) || depth->format == LF_D24X8 || depth->format == LF_D24S8) {
        *mask = 0xFFFFFF00u;
        // The depth sits in the upper 24 bits: 0.5 gives 0x800000, shifted to 0x80000000. The mask
        // leaves out the low byte, so a fill with it keeps the stencil.
        return v >= 1.0 ? 0xFFFFFF00u : static_cast<ULONG>(v * 16777216.0) << 8;
    }
    // The scaling is done in double, and 1.0 is handled separately because 4294967296 would
    // overflow the word.
    return v >= 1.0 ? 0xFFFFFFFFu : static_cast<ULONG>(v * 4294967296.0);
}

ULONG G4StencilByteOffset(ULONG x, ULONG y, ULONG aligned_width) {
    // A tile holds 64 bytes, 8 to a row, and a row of tiles takes aligned_width * 8 bytes. For x
    // 9, y 10 and width 64: 1 + 512 + 16 + 64 = 593. aligned_width must be a multiple of 8 or tile
    // rows would overlap.
    return (x & 7) + (y / 8) * aligned_width * 8 + (y & 7) * 8 + (x / 8) * 64;
}

namespace {

LayerStatus FillThrough(LayerContext* ctx, SurfaceObject* d, LONG* rect, ULONG color, ULONG mask) {
    // The params and the request live on the stack, so they are valid only for the duration of the
    // blit call.
    BltParams params = {kBltOpColorFill, 0, 0, 0};
    BltRequest r = {};
    r.fill_color = color;
    r.write_mask = mask;
    r.destination = d;
    r.dest_rect = rect;
    r.params = &params;
    return BltSurface(ctx, &r);
}

}  // namespace

ULONG Gen4Clear(LayerContext* ctx, void* record) {
    auto* c = static_cast<ClearRequest*>(record);
    if (!c) return kLayerBadArgument;
    Gen4Private* priv = Priv(ctx);
    LayerStatus first = kLayerOk;
    // Keeps the first failure and lets the remaining rectangles and surfaces be cleared all the
    // same.
    const auto note = [&](LayerStatus st) {
        if (st != kLayerOk && first == kLayerOk) first = st;
    };
    // No rectangle list means one pass with a null rectangle, and a list with a count of 0 is
    // still read for one rectangle.
    const ULONG count = c->rects ? std::max<ULONG>(c->rect_count, 1) : 1;
    for (ULONG i = 0; i < count; ++i) {
        LONG* rect = c->rects ? c->rects + 4 * i : nullptr;
        if (c->flags & kClearTarget) {
            for (SurfaceObject* t : c->targets) {
                if (!t) continue;
                // Bit 0x20 forces a real fill even where clears may be deferred, and the fill
                // takes the bit away. Otherwise the colour is only noted on the surface as
                // pending.
                if (!(priv && priv->deferred_color_clears) || (t->kind_flags2 & 0x20)) {
                    t->kind_flags2 &= ~0x20u;
                    note(FillThrough(ctx, t, rect, c->color, 0xFFFFFFFFu));
                } else {
                    surf::BltTail(t)->pending_clear = 1;
                    surf::BltTail(t)->pending_color = c->color;
                }
            }
        }
        SurfaceObject* z = c->depth_surface;
        if (z && (c->flags & (kClearDepth | kClearStencil))) {
            SurfaceBltTail* tail = surf::BltTail(z);
            const LONG whole_rect[4] = {0, 0, static_cast<LONG>(z->width), static_cast<LONG>(z->height)};
            const LONG* cr = rect ? rect : whole_rect;
            const bool whole = cr[0] == 0 && cr[1] == 0 && static_cast<ULONG>(cr[2]) == z->width &&
                               static_cast<ULONG>(cr[3]) == z->height;
            ULONG word = 0, mask = 0;
            // Starts from the stored bit and is only ever raised below, so once a surface is
            // marked partial, later clears here keep the mark.
            bool partial = (tail->status_word & 0x4) != 0;
            bool needed = false;
            if (c->flags & kClearDepth) {
                word = G4DepthClearWord(z, c->depth, &mask);
                needed = true;
                if (priv) priv->depth_clear_word = word;
                // Stored before the clear id is merged in, so the remembered word is the pure
                // depth value.
                tail->depth_clear_word = word;
                const ULONG id_mask = priv ? priv->clear_id_mask : 0;
                if (id_mask) {
                    if (whole) {
                        const bool shifted = z->format == LF_D24X8 || z->format == LF_D24S8;
                        const ULONG m = shifted ? id_mask << 8 : id_mask;
                        word = (word & ~m) | ((shifted ? tail->clear_id << 8 : tail->clear_id) & m);
                        // A whole clear with a nonzero id skips the depth fill; id 0 performs it.
                        // With an id mask of 3, the ids run 0, 1, 2, 3 and back to 0, so one whole
                        // clear in four writes the depth.
                        if (tail->clear_id) {
                            needed = false;
                            mask = 0;
                        }
                    } else {
                        partial = true;
                    }
                    // The id also advances on a partial clear, although such a clear is filled in
                    // full and carries no id.
                    tail->clear_id = (tail->clear_id + 1) & id_mask;
                }
                if (!whole) partial = true;
            }
            const bool stencil = (c->flags & kClearStencil) && LfIsDepthStencil(z->format) && z->format == LF_D24S8;
            // Stencil in the low byte joins the depth in one fill: masks 0xFFFFFF00 and 0xFF add
            // up to a full word. If the depth fill was skipped, the mask is just 0xFF and only the
            // stencil byte is written.
            if (stencil && !tail->stencil_plane) {
                word |= c->stencil & 0xFF;
                mask |= 0xFF;
                needed = true;
            }
            tail->status_word = (tail->status_word & ~0x4u) | (partial ? 0x4u : 0);
            if (needed) note(FillThrough(ctx, z, const_cast<LONG*>(cr), word, mask));
            if (stencil && tail->stencil_plane) {
                // The separate plane: 8x8 tiles in rows of the aligned width.
                CtxWaitSurfaceIdle(ctx, z);
                const ULONG aw = static_cast<ULONG>(surf::RoundUp(std::max(z->aligned_width, z->width), 8));
                const uint64_t bytes = tail->stencil_plane_bytes;
                // The loops are clipped to the surface, so a rectangle reaching outside it cannot
                // produce a coordinate beyond its width or height.
                for (LONG y = std::max<LONG>(cr[1], 0); y < cr[3] && static_cast<ULONG>(y) < z->height; ++y)
                    for (LONG x = std::max<LONG>(cr[0], 0); x < cr[2] && static_cast<ULONG>(x) < z->width; ++x) {
                        const uint64_t off = G4StencilByteOffset(static_cast<ULONG>(x), static_cast<ULONG>(y), aw);
                        // The offset is also checked against the size of the plane, since the last
                        // tiles can reach past it.
                        if (off < bytes) tail->stencil_plane[off] = static_cast<uint8_t>(c->stencil);
                    }
            }
        }
    }
    if ((c->flags & kClearAux) && c->aux_surface) {
        SurfaceObject* a = c->aux_surface;
        SurfaceObject* companion = a->companion;
        // Gen4FillRect redirects a resampled surface to its companion. Detaching the companion for
        // the call makes the fill land on the surface itself, and the pointer must be put back
        // afterwards, whatever the fill returned.
        a->companion = nullptr;
        note(FillThrough(ctx, a, nullptr, 0, 0xFFFFFFFFu));
        a->companion = companion;
    }
    return first;
}
