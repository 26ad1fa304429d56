/*
 * Writes the command stream for a present into the DMA buffer, one destination sub-rectangle at a
 * time. The surfaces are looked up and checked once, then each rectangle becomes a 2D copy, a 3D
 * textured quad or a solid fill. Every surface address goes through one routine that records a
 * patch location when the caller supplied a list. When buffer space or patch entries run out, the
 * call returns with the index to resume from. The caller's buffer and list pointers move forward
 * only at the end, so an error return leaves them where they were.
 */
#include "miniport/display/scanout/present.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_info.h"
#include "miniport/memory/allocations.h"
#include "miniport/submit/engine_reset.h"
#include "miniport/submit/render.h"
#include "miniport/submit/ring.h"
#include "miniport/submit/patch_location.h"
#include "nivra/command_words.h"
#include "platform/dxgkrnl/dxgk_memory.h"
#include "platform/dxgkrnl/dxgk_submit.h"

namespace {

using namespace nivra;

constexpr uint32_t k2dFieldMax = 0xFFF;     // positions and sizes of the 2D engine
constexpr uint32_t k2dPitchMax = 0x3FFF;    // pitch / 8
// Each count goes into the pairs header and must equal the number of register pairs that PutCopy
// or PutFill writes after it, address pairs included.
constexpr uint32_t kCopyPairs = 10;
constexpr uint32_t kFillPairs = 8;

struct Surface {
    // The index is the position in the caller's allocation list and is copied into patch
    // locations. Both pointers are borrowed from the caller's data and serve only for the current
    // call.
    ULONG index;
    const DXGK_ALLOCATIONLIST* entry;
    const KmdAllocation* a;
    uint32_t depth;
    uint32_t bytes;  // per pixel, as the depth field draws it
};

struct Rect {
    // The coordinates are widened to 64 bits so that widths and the source-to-destination shifts
    // cannot overflow. Right and bottom are exclusive.
    int64_t left, top, right, bottom;
    int64_t Width() const { return right - left; }
    int64_t Height() const { return bottom - top; }
};

Rect ToRect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

bool Inside(const Rect& r, const KmdAllocation* a) {
    // Empty and inverted rectangles fail here too, not just those that leave the surface.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= a->width &&
           r.bottom <= a->height;
}

uint32_t BytesOfDepth(uint32_t depth) { return depth == kPresentDepth32 ? 4 : depth == kPresentDepth16 ? 2 : 1; }

// The DMA buffer being written.
struct Builder {
    AdapterContext* ctx;
    DXGKARG_PRESENT* args;
    // This stays at the buffer's beginning because patch offsets are measured from it; p is the
    // pointer that moves.
    uint32_t* start;
    uint8_t* limit;
    uint32_t* p;
    ULONG patches;  // patch entries written
};

// The result is unsigned, so it is meaningful only while p has not passed limit.
uint64_t SpaceLeft(const Builder& b) { return static_cast<uint64_t>(b.limit - reinterpret_cast<uint8_t*>(b.p)); }

ULONG PatchRoomLeft(const Builder& b) {
    // 0 means either a full list or no list at all, so the present loop tests the list pointer
    // before it relies on this.
    return b.args->pPatchLocationListOut ? b.args->PatchLocationListOutSize - b.patches : 0;
}

bool LoadSurface(AdapterContext* ctx, const DXGKARG_PRESENT* args, ULONG index, Surface* s) {
    if (!args->pAllocationList || index >= args->AllocationListSize) return false;
    const DXGK_ALLOCATIONLIST* e = &args->pAllocationList[index];
    const auto* a = static_cast<const KmdAllocation*>(e->hDeviceSpecificAllocation);
    if (!a) return false;
    // The engines address local video memory only.
    const ULONG segment = e->SegmentId ? e->SegmentId : a->segment_id;
    if (segment != kSegmentLocal) return false;
    uint32_t depth = 0;
    if (!PresentDepthField(a->format, a->bits_per_pixel, &depth)) return false;
    *s = Surface{index, e, a, depth, BytesOfDepth(depth)};
    return true;
}

// An address word of `s` at b.p: the address now when the allocation is
// placed, and a patch location for DxgkDdiPatch when there is a list.
NTSTATUS PutAddress(Builder& b, const Surface& s) {
    // The position is saved before PutWord moves p, since the patch offset refers to this word. An
    // address in the ninth word of the buffer gets offset 32.
    uint32_t* word = b.p;
    PutWord(b.p, 0);
    D3DDDI_PATCHLOCATIONLIST patch{};
    patch.AllocationIndex = s.index;
    patch.DriverId = kPatchForm2dBase;
    patch.AllocationOffset = 0;
    patch.PatchOffset = static_cast<ULONG>(reinterpret_cast<uint8_t*>(word) - reinterpret_cast<uint8_t*>(b.start));
    // The same patch record serves both uses: it is applied at once for a placed allocation and
    // then copied to the list for later patching.
    if (s.entry->SegmentId != 0) {
        if (PatchLocation(b.ctx, b.start, b.args->DmaSize, b.args->pDmaBufferPrivateData, &patch, s.entry) !=
            STATUS_SUCCESS) {
            return STATUS_ILLEGAL_INSTRUCTION;
        }
    }
    if (b.args->pPatchLocationListOut) {
        // No room check is made here. The present loop must have reserved two entries for a blit
        // or one for a fill.
        std::memcpy(&b.args->pPatchLocationListOut[b.patches], &patch, sizeof(patch));
        ++b.patches;
    } else if (s.entry->SegmentId == 0) {
        return STATUS_ILLEGAL_INSTRUCTION;  // nowhere to say where the address goes
    }
    return STATUS_SUCCESS;
}

// The filler goes in before the four header words, so the pairs follow the header without a gap.
void PutPairsHeader(Builder& b, uint32_t pairs) {
    PutFillerTo(b.p, 16);
    PutWord(b.p, CmdHeader(kCmdFormPairs, 0));
    PutWord(b.p, pairs);
    PutWord(b.p, 0);
    PutWord(b.p, kCmdFiller);
}

void PutPair(Builder& b, uint32_t reg, uint32_t value) {
    PutWord(b.p, reg);
    PutWord(b.p, value);
}

NTSTATUS PutAddressPair(Builder& b, uint32_t reg, const Surface& s) {
    PutWord(b.p, reg);
    return PutAddress(b, s);
}

// y takes the high half: (100, 50) gives 0x00320064. Callers must rule out negative values, which
// would spill across the fields.
uint32_t Pos(int64_t x, int64_t y) { return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x); }
// Both fields hold the size minus one, so 640x480 becomes 0x01DF027F. An empty rectangle would
// wrap, so it must be dropped earlier.
uint32_t Size(int64_t w, int64_t h) { return static_cast<uint32_t>(h - 1) << 16 | static_cast<uint32_t>(w - 1); }

// Whether the 2D engine can address the rectangle of `s` (positions and
// sizes in its pixels, pitch in eighths).
bool Fits2d(const Surface& s, const Rect& r) {
    // The pitch must be a multiple of 8 and at most 131064 bytes. As right is exclusive, a right
    // edge of 4096 still fits: its last pixel is 4095, or 0xFFF.
    return s.a->pitch % 8 == 0 && s.a->pitch / 8 <= k2dPitchMax && r.right - 1 <= int64_t{k2dFieldMax} &&
           r.bottom - 1 <= int64_t{k2dFieldMax};
}

// One 2D copy of `src_rect` to `dst_rect` (the same size) and the flush.
NTSTATUS PutCopy(Builder& b, const Surface& src, const Surface& dst, const Rect& sr, const Rect& dr) {
    const int64_t w = dr.Width(), h = dr.Height();
    uint32_t command = k2dCopy;
    int64_t sx = sr.left, sy = sr.top, dx = dr.left, dy = dr.top;
    // Overlapping copies inside one surface run away from the destination.
    if (sr.left < dr.left) {
        command |= k2dRightToLeft;
        sx += w - 1;
        dx += w - 1;
    }
    if (sr.top < dr.top) {
        command |= k2dBottomToTop;
        sy += h - 1;
        dy += h - 1;
    }
    if (b.args->Flags & DXGK_PRESENTFLAGS_SRCCOLORKEY) command |= k2dSourceColourKey;
    if (b.args->Flags & DXGK_PRESENTFLAGS_DSTCOLORKEY) command |= k2dDestColourKey;

    PutPairsHeader(b, kCopyPairs);
    PutPair(b, kReg2dMode, k2dModeEnable | dst.depth);
    PutPair(b, kReg2dSourcePos, Pos(sx, sy));
    PutPair(b, kReg2dDestPos, Pos(dx, dy));
    PutPair(b, kReg2dSize, Size(w, h));
    PutPair(b, kReg2dColour, b.args->Color);
    PutPair(b, kReg2dPattern, 0);
    // A failure here leaves a partial command in the buffer, but DxgkDdiPresent then returns
    // without moving the caller's buffer pointer past it.
    if (NTSTATUS s = PutAddressPair(b, kReg2dSourceBase, src); s != STATUS_SUCCESS) return s;
    if (NTSTATUS s = PutAddressPair(b, kReg2dDestBase, dst); s != STATUS_SUCCESS) return s;
    // The destination pitch is in the high half: two pitches of 4096 bytes give 0x02000200.
    PutPair(b, kReg2dPitch, (dst.a->pitch / 8) << 16 | (src.a->pitch / 8));
    PutPair(b, kReg2dCommand, command);

    PutWord(b.p, k2dFlushHeader);
    PutWord(b.p, 1);
    PutWord(b.p, kCmdStreamWord2);
    PutWord(b.p, 0);
    PutWord(b.p, k2dFlushValue);
    PutWord(b.p, 0);
    PutWord(b.p, 0);
    PutWord(b.p, 0);
    return STATUS_SUCCESS;
}

uint32_t FloatWord(double v) {
    const float f = static_cast<float>(v);
    uint32_t w = 0;
    // Copying the bytes yields the float's bit pattern without breaking aliasing rules; 1.0
    // becomes 0x3F800000.
    std::memcpy(&w, &f, sizeof(w));
    return w;
}

// The 3D engine draws `dr` as a quad textured with the part of the source
// that the sub-rectangle maps to (SrcRect scaled onto DstRect).
NTSTATUS PutStretch(Builder& b, const Surface& src, const Surface& dst, const Rect& s, const Rect& d,
                    const Rect& dr) {
    // This can be false, because equal-sized blits also come here when the formats or limits rule
    // out the 2D engine.
    const bool stretched = s.Width() != d.Width() || s.Height() != d.Height();
    PutFillerTo(b.p, 16);
    PutWord(b.p, k3dStateHeader);
    PutWord(b.p, k3dStateWords);
    PutWord(b.p, k3dStateSelect);
    PutWord(b.p, 0);
    if (NTSTATUS st = PutAddress(b, dst); st != STATUS_SUCCESS) return st;
    PutWord(b.p, dst.a->pitch);
    PutWord(b.p, dst.a->format);
    if (NTSTATUS st = PutAddress(b, src); st != STATUS_SUCCESS) return st;
    PutWord(b.p, src.a->pitch);
    PutWord(b.p, src.a->format);
    // Width and height share one word, the height in the upper 16 bits.
    PutWord(b.p, src.a->width | src.a->height << 16);
    PutWord(b.p, (stretched ? 1u : 0u) |
                     (b.args->Flags & (DXGK_PRESENTFLAGS_SRCCOLORKEY | DXGK_PRESENTFLAGS_DSTCOLORKEY)));

    PutWord(b.p, k3dVertexHeader);
    PutWord(b.p, kRegTableSelect);
    PutWord(b.p, k3dVertexSelect);
    PutWord(b.p, kCmdFiller);
    // Source pixels per destination pixel. A 320-pixel source on a 640-pixel destination gives
    // 0.5, so a corner 100 pixels into DstRect samples 50 pixels into SrcRect. Dividing by the
    // texture size then scales the coordinate to the range 0 to 1.
    const double sx = double(s.Width()) / double(d.Width()), sy = double(s.Height()) / double(d.Height());
    const double tw = src.a->width, th = src.a->height;
    const int64_t xs[2] = {dr.left, dr.right}, ys[2] = {dr.top, dr.bottom};
    // The corners go out as top left, top right, bottom left, bottom right, each with a position
    // followed by a texture coordinate.
    for (int64_t y : ys) {
        for (int64_t x : xs) {
            PutWord(b.p, FloatWord(double(x)));
            PutWord(b.p, FloatWord(double(y)));
            PutWord(b.p, FloatWord((s.left + (x - d.left) * sx) / tw));
            PutWord(b.p, FloatWord((s.top + (y - d.top) * sy) / th));
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS PutFill(Builder& b, const Surface& dst, const Rect& r) {
    PutPairsHeader(b, kFillPairs);
    PutPair(b, kReg2dMode, k2dModeEnable | dst.depth);
    PutPair(b, kReg2dDestPos, Pos(r.left, r.top));
    PutPair(b, kReg2dSize, Size(r.Width(), r.Height()));
    PutPair(b, kReg2dColour, b.args->Color);
    PutPair(b, kReg2dPattern, 0);
    if (NTSTATUS s = PutAddressPair(b, kReg2dDestBase, dst); s != STATUS_SUCCESS) return s;
    // Only the destination half of the pitch word is filled, as a fill reads no surface.
    PutPair(b, kReg2dPitch, (dst.a->pitch / 8) << 16);
    PutPair(b, kReg2dCommand, k2dSolidFill);
    return STATUS_SUCCESS;
}

bool IsVideoFormat(uint32_t format) { return format == kFormatVideo1 || format == kFormatVideo2; }

// One blit sub-rectangle: the 2D copy when the engine can do it, else the
// 3D engine.
NTSTATUS PutBlt(Builder& b, const Surface& src, const Surface& dst, const Rect& r) {
    const Rect s = ToRect(b.args->SrcRect), d = ToRect(b.args->DstRect);
    // PutStretch divides by the width and height of DstRect, so zero must not get past this test.
    if (s.Width() <= 0 || s.Height() <= 0 || d.Width() <= 0 || d.Height() <= 0) return STATUS_ILLEGAL_INSTRUCTION;
    if (!Inside(r, dst.a)) return STATUS_ILLEGAL_INSTRUCTION;
    const bool stretched = s.Width() != d.Width() || s.Height() != d.Height();
    if (!stretched && !IsVideoFormat(src.a->format) && src.depth == dst.depth) {
        // The sub-rectangle is shifted by the distance from DstRect to SrcRect. With SrcRect at
        // 20, DstRect at 100 and a sub-rectangle starting at 130, the source starts at 50.
        const Rect sr{r.left + s.left - d.left, r.top + s.top - d.top, r.right + s.left - d.left,
                      r.bottom + s.top - d.top};
        if (!Inside(sr, src.a)) return STATUS_ILLEGAL_INSTRUCTION;
        // Exceeding the 2D limits is not an error; the rectangle goes on to the 3D path.
        if (Fits2d(src, sr) && Fits2d(dst, r)) return PutCopy(b, src, dst, sr, r);
    }
    // The quad samples inside SrcRect only when the sub-rectangle lies in DstRect.
    if (!Inside(s, src.a) || r.left < d.left || r.top < d.top || r.right > d.right || r.bottom > d.bottom) {
        return STATUS_ILLEGAL_INSTRUCTION;
    }
    return PutStretch(b, src, dst, s, d, r);
}

}  // namespace

bool PresentDepthField(uint32_t format, uint32_t bits_per_pixel, uint32_t* depth) {
    // A known format code decides alone, whatever the bit count says. On a false return the output
    // is not written.
    switch (format) {
        case kFormatP8: *depth = kPresentDepth8; return true;
        case kFormatR5G6B5: *depth = kPresentDepth16; return true;
        case kFormatA8R8G8B8:
        case kFormatStaging: *depth = kPresentDepth32; return true;
        default: break;
    }
    // Other codes are drawn at their own depth, so that a row moves its
    // whole width.
    switch (bits_per_pixel) {
        case 8: *depth = kPresentDepth8; return true;
        case 16: *depth = kPresentDepth16; return true;
        case 32: *depth = kPresentDepth32; return true;
        default: return false;
    }
}

NTSTATUS DxgkDdiPresent(HANDLE context, DXGKARG_PRESENT* args) {
    const auto* device = static_cast<const KmdDevice*>(context);
    if (!device || !device->adapter || !args) return STATUS_INVALID_PARAMETER;
    const bool flip = (args->Flags & DXGK_PRESENTFLAGS_FLIP) != 0;
    const bool blt = (args->Flags & DXGK_PRESENTFLAGS_BLT) != 0;
    // When both flags are set the blit wins and the fill is ignored.
    const bool fill = !blt && (args->Flags & DXGK_PRESENTFLAGS_COLORFILL) != 0;
    if (!args->pDmaBuffer || args->DmaSize < kPresentMinDmaSize) {
        // A flip needs no drawing commands, so a missing or small buffer counts as success and
        // nothing is written. Other presents ask for a larger buffer.
        return flip ? STATUS_SUCCESS : STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER;
    }
    auto* start = static_cast<uint32_t*>(args->pDmaBuffer);
    if (!Aligned(start, 4)) return STATUS_INVALID_PARAMETER;
    if (!blt && !fill && !flip) return STATUS_ILLEGAL_INSTRUCTION;
    if ((blt || fill) && args->SubRectCnt && !args->pDstSubRects) return STATUS_INVALID_PARAMETER;

    Builder b{device->adapter, args, start, reinterpret_cast<uint8_t*>(start) + args->DmaSize, start, 0};
    Surface src{}, dst{};
    // A pure flip loads no surfaces and skips the rectangle loop, so it emits only the filler and
    // the tail.
    if (blt || fill) {
        if (!LoadSurface(b.ctx, args, DXGK_PRESENT_DESTINATION_INDEX, &dst)) return STATUS_ILLEGAL_INSTRUCTION;
        if (blt && !LoadSurface(b.ctx, args, DXGK_PRESENT_SOURCE_INDEX, &src)) return STATUS_ILLEGAL_INSTRUCTION;
    }
    PutFillerTo(b.p, 16);
    // The result is kept because the private data pointer may advance at the end only if a record
    // was written.
    const bool record = WriteDmaPrivateRecord(args->pDmaBufferPrivateData, args->DmaBufferPrivateDataSize, start);

    NTSTATUS status = STATUS_SUCCESS;
    ULONG next = 0;
    if (blt || fill) {
        const uint32_t space = blt ? kPresentBltSpace : kPresentFillSpace;
        const ULONG addresses = blt ? 2 : 1;
        // A continued present starts at the rectangle where the previous call stopped. If room ran
        // out at index 6, that call stored 6 and this one begins there.
        for (ULONG i = args->MultipassOffset; i < args->SubRectCnt; ++i) {
            const Rect r = ToRect(args->pDstSubRects[i]);
            if (r.Width() <= 0 || r.Height() <= 0) continue;  // nothing to draw
            // Room is checked before a rectangle is started because the Put routines make no such
            // test. A rectangle is thus written whole or not at all.
            if (SpaceLeft(b) < space || (args->pPatchLocationListOut && PatchRoomLeft(b) < addresses)) {
                status = STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER;
                next = i;
                break;
            }
            NTSTATUS s = STATUS_SUCCESS;
            if (blt) {
                s = PutBlt(b, src, dst, r);
            } else if (!Inside(r, dst.a) || !Fits2d(dst, r)) {
                s = STATUS_ILLEGAL_INSTRUCTION;
            } else {
                s = PutFill(b, dst, r);
            }
            // One bad rectangle fails the whole present, including those already written, as no
            // output pointer has moved yet.
            if (s != STATUS_SUCCESS) return s;
        }
    }

    // The tail is added after a partial pass too, so the rectangles that fit form a finished
    // buffer.
    uint32_t* end = RenderAppendTail(b.p);
    args->pDmaBuffer = end;
    if (record) {
        args->pDmaBufferPrivateData = static_cast<uint8_t*>(args->pDmaBufferPrivateData) + kDmaPrivateRecordSize;
    }
    if (args->pPatchLocationListOut) {
        // The pointer and the remaining size move together, so the caller sees just the unused
        // part of the list.
        args->pPatchLocationListOut += b.patches;
        args->PatchLocationListOutSize -= b.patches;
    }
    // A finished present resets the offset to 0, so the next one starts from its first rectangle.
    args->MultipassOffset = status == STATUS_SUCCESS ? 0 : next;
    return status;
}
