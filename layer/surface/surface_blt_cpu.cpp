// The CPU side of blits: the descriptors handed to the conversion engine,
// the engine itself (copy, convert and nearest-sample a scale between two
// described surfaces), and the two plain copiers (same format row by row,
// different formats pixel by pixel). Every byte they touch lies inside the
// rectangles, and the rectangles inside their surfaces.
#include <algorithm>
#include <cstring>

#include "layer/core/layer_context.h"
#include "layer/surface/converters.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_internal.h"

namespace {

// A block covers 4 by 4 pixels: 16 pixels at 4 bits take 8 bytes, at 8 bits 16 bytes.
constexpr ULONG kBlockBytes8 = 8, kBlockBytes16 = 16;
constexpr ULONG kPixelPairFormatRect = 3;  // rectangle sides of a YUY2 descriptor below this become 2
constexpr ULONG kPixelPairMinPitch = 5;    // pitches below this become 4

// Zero means the format is not stored in blocks; BltCopyRows uses that to choose between its block
// path and its pixel path.
ULONG BlockBytes(ULONG format) {
    if (format & kLfBlock4Bit) return kBlockBytes8;
    if (format & kLfBlock8Bit) return kBlockBytes16;
    return 0;
}

// Right and bottom are exclusive: on a surface 64 wide a right edge of 64 passes and 65 does not.
// Empty and reversed rectangles are refused. The sign tests come first, so the casts to ULONG see
// only positive edges.
bool Inside(const BltSurfaceDesc* d, const BltRect* r) {
    return r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom &&
           static_cast<ULONG>(r->right) <= d->width && static_cast<ULONG>(r->bottom) <= d->height;
}

// The format's size limits (surface-manager operations 31 and 32); a row
// without a limit gives 0 or 1 there, which means none.
ULONG Limit(ULONG v) { return v > 1 ? v : 0xFFFFFFFFu; }
// The row's value is used as an upper limit here, whatever the entry's name says. Without a row or
// the entry, 0 goes to Limit and comes back as 0xFFFFFFFF, so the std::min in the staged fill
// changes nothing.
ULONG MaxWidth(LayerContext* ctx, ULONG format) {
    const SurfaceManagerRow* row = surf::Row(ctx);
    return Limit(row && row->SmFormatMinWidth ? row->SmFormatMinWidth(ctx, format) : 0);
}
ULONG MaxHeight(LayerContext* ctx, ULONG format) {
    const SurfaceManagerRow* row = surf::Row(ctx);
    return Limit(row && row->SmFormatMinHeight ? row->SmFormatMinHeight(ctx, format) : 0);
}

// The pixel-pair rules of LF_YUY2.
void PairRules(BltDescriptor* d, bool destination) {
    // The descriptor's rectangle is left, top, width, height. YUY2 stores two pixels in four
    // bytes, so a width of 1 becomes 2 and a pitch of 3 becomes 4; only a destination has its
    // height raised too.
    if (d->format != LF_YUY2) return;
    if (d->rect[2] < kPixelPairFormatRect) d->rect[2] = 2;
    if (destination && d->rect[3] < kPixelPairFormatRect) d->rect[3] = 2;
    if (d->pitch < kPixelPairMinPitch) d->pitch = 4;
}

void BlockPitch(BltDescriptor* d) {
    // The pitch here is bytes per pixel row, a quarter of a row of blocks. At 64 pixels wide, 16
    // blocks of 8 bytes make 128 bytes for four rows, so 32. Up to 4 pixels there is one block: 8
    // / 4 = 2, or 16 / 4 = 4. Other surfaces keep the pitch they came with.
    if (d->kind_flags & kSurfKindBlock4Bit) d->pitch = d->width < 5 ? 2 : d->width / 2;
    if (d->kind_flags & kSurfKindBlock8Bit) d->pitch = d->width < 5 ? 4 : d->width;
}

void FromDescription(BltDescriptor* d, const BltSurfaceDesc* s, const ULONG rect[4]) {
    // Fields not copied below stay 0. With a null rectangle the descriptor's own rectangle is
    // therefore empty, which DescriptorRect refuses.
    std::memset(d, 0, sizeof(*d));
    d->kind = kBltDescSurface;
    d->format = s->format;
    d->video_base = s->video_base;
    // Only the pointer is taken: the pixels still belong to the surface and have to stay valid
    // until the engine has run.
    d->data = s->data;
    d->width = s->width;
    d->height = s->height;
    d->pitch = s->pitch;
    d->kind_flags = s->kind_flags;
    if (rect) std::memcpy(d->rect, rect, sizeof(d->rect));
}

// The record keeps pointers to the caller's status, rectangle, descriptor and scales, so these
// must live until BltRunEngine is done. With a null rectangle the caller's dest_rect keeps what it
// held. The scales start at 1; BltRunEngine does not read them but works out the scaling from the
// two rectangles.
void LinkRecord(BltEngineRecord* record, ULONG* status, ULONG dest_rect[4], BltDescriptor* destination,
                float* x_scale, float* y_scale, const ULONG rect[4]) {
    record->destination = destination;
    record->dest_rect = dest_rect;
    record->x_scale = x_scale;
    record->y_scale = y_scale;
    record->status = status;
    if (rect) std::memcpy(dest_rect, rect, 4 * sizeof(ULONG));
    *x_scale = 1.0f;
    *y_scale = 1.0f;
}

// The descriptor's rectangle as left, top, right, bottom (64-bit sums).
bool DescriptorRect(const BltDescriptor* d, const ULONG* rect, BltRect* out) {
    // In 32 bits a left of 0xFFFFFFFF plus a width of 2 would wrap to 1 and pass the test below;
    // in 64 bits the sum stays above any surface width and is refused.
    const uint64_t right = uint64_t{rect[0]} + rect[2], bottom = uint64_t{rect[1]} + rect[3];
    // A zero width or height is refused here, and out is then left unwritten.
    if (rect[2] == 0 || rect[3] == 0 || right > d->width || bottom > d->height) return false;
    *out = {static_cast<LONG>(rect[0]), static_cast<LONG>(rect[1]), static_cast<LONG>(right),
            static_cast<LONG>(bottom)};
    return true;
}

// Carries over just what the two copiers read; video_base stays 0, since they reach the pixels
// through data.
BltSurfaceDesc AsDescription(const BltDescriptor* d) {
    BltSurfaceDesc s = {};
    s.format = d->format;
    s.data = d->data;
    s.width = d->width;
    s.height = d->height;
    s.pitch = d->pitch;
    s.kind_flags = d->kind_flags;
    return s;
}

}  // namespace

// Fills the source half of a transfer and also changes the caller's description, whose aperture
// bit is made to follow video_base. The caller's rectangle is copied first and not written. Fill
// the source before the destination: the destination functions apply the pair rules to
// record->source.
void BltFillSourceDescriptor(LayerContext* ctx, BltDescriptor* descriptor, BltSurfaceDesc* description,
                             const ULONG rect[4]) {
    const SurfaceManagerRow* row = surf::Row(ctx);
    ULONG r[4] = {};
    if (rect) std::memcpy(r, rect, sizeof(r));
    // Operation 33 may adjust the description and the rectangle; it works
    // on surface objects, which the description does not carry here.
    (void)row;
    // The bit is set or cleared in both cases, so a description used twice keeps no old value.
    // This has to come before FromDescription, which copies kind_flags.
    if (description->video_base) {
        description->kind_flags |= kBltDescAperture;
    } else {
        description->kind_flags &= ~kBltDescAperture;
    }
    FromDescription(descriptor, description, r);
    // Must follow FromDescription, which would otherwise overwrite the block pitch with the
    // description's.
    BlockPitch(descriptor);
    if (description->format == LF_A4R4G4B4 && description->video_base) {
        // A row spanning more than one pitch unit takes whole units.
        ULONG wu = 0, hu = 0;
        // Both units stay 0 when the row lacks this entry, and the test of wu below then keeps the
        // pitch as it is.
        if (row && row->SmFormatAlignUnits) row->SmFormatAlignUnits(ctx, description->format, &wu, &hu);
        const ULONG unit = 64;
        // Rounded up to whole units of 64 bytes: a pitch of 200 gives 263 / 64 = 4. With wu at 32
        // the new pitch is 4 * 32 * 16 / 8 = 256. A pitch of 64 or less is one unit and stays.
        const ULONG units = (descriptor->pitch + unit - 1) / unit;
        if (units > 1 && wu) descriptor->pitch = units * wu * 16 / 8;
    }
}

// Describes a destination the engine reaches directly through its data pointer. record->source has
// to be filled already, because the pair rules are applied to it here as well.
void BltFillDestDescriptor(LayerContext* ctx, BltEngineRecord* record, ULONG* status, ULONG dest_rect[4],
                           BltDescriptor* destination, float* x_scale, float* y_scale,
                           const BltSurfaceDesc* description, const ULONG rect[4], ULONG mode) {
    (void)ctx;
    LinkRecord(record, status, dest_rect, destination, x_scale, y_scale, rect);
    record->mode = mode;
    FromDescription(destination, description, rect);
    // The base address and, at the end, the aperture bit are dropped, so the descriptor presents
    // the destination as plain memory whatever the description said.
    destination->video_base = 0;
    *status = 0;
    PairRules(&record->source, false);
    PairRules(destination, true);
    // The block formats' create flags give their kind bits.
    if (LfIsBlockCompressed(description->format))
        destination->kind_flags |= (description->format & kLfBlock4Bit) ? kSurfKindBlock4Bit : kSurfKindBlock8Bit;
    destination->kind_flags &= ~kBltDescAperture;
}

// The staged form of the destination: size held to the format's limits, pitch widened for the GPU,
// and both the descriptor's kind and the status set to kBltDescStaged. As above, the source must
// be filled first.
void BltFillStagedDestDescriptor(LayerContext* ctx, BltEngineRecord* record, ULONG* status, ULONG dest_rect[4],
                                 BltDescriptor* destination, float* x_scale, float* y_scale,
                                 const BltSurfaceDesc* description, const ULONG rect[4], ULONG row_multiple) {
    LinkRecord(record, status, dest_rect, destination, x_scale, y_scale, rect);
    record->mode = 1;
    FromDescription(destination, description, rect);
    destination->kind = kBltDescStaged;
    const ULONG max_w = MaxWidth(ctx, description->format), max_h = MaxHeight(ctx, description->format);
    // The width is cut before the row size is computed from it below; the other way round the
    // pitch would be that of the uncut width.
    destination->width = std::min(destination->width, max_w);
    destination->height = std::min(destination->height, max_h);
    const ULONG bpp = LfBitsPerPixel(description->format), bytes = LfBytesPerPixel(description->format);
    constexpr ULONG kPitchAlign = 64;  // the GPU's pitch alignment of every bytes-per-pixel class
    // Bits are rounded up to whole bytes: 100 pixels at 16 bits make 200.
    const uint64_t row = (uint64_t{bpp} * destination->width + 7) / 8;
    // Cases that keep their own pitch: block formats, surfaces with a video base, formats without
    // a whole byte size, pitches under 64 bytes, and low surfaces. Low depends on the pixel size:
    // under 16 rows at 4 bytes, under 32 at 2.
    if (LfIsBlockCompressed(description->format) || description->video_base || bytes == 0 ||
        description->pitch < kPitchAlign || description->height < kPitchAlign / std::max<ULONG>(bytes, 1)) {
        // The pitch is held to one row of the widest surface allowed: 32 bits at a limit of 4096
        // gives 16384. Without a limit the cap is the pitch itself.
        const uint64_t cap = max_w == 0xFFFFFFFFu ? description->pitch : uint64_t{bpp} * max_w / 8;
        destination->pitch = static_cast<ULONG>(std::min<uint64_t>(description->pitch, cap));
    } else {
        // 100 pixels of 4 bytes are 400, rounded up to 448; a row multiple of 2 makes 896, and a
        // multiple of 0 counts as 1.
        const uint64_t p = surf::RoundUp(row, kPitchAlign) * std::max<ULONG>(row_multiple, 1);
        // Never less than the description's pitch, and held to 32 bits before the narrowing cast.
        destination->pitch = static_cast<ULONG>(std::max<uint64_t>(std::min<uint64_t>(p, 0xFFFFFFFFu), description->pitch));
    }
    *status = kBltDescStaged;
    PairRules(&record->source, false);
    PairRules(destination, true);
}

// Copies between surfaces of one format: the source's format is used for both sides, so the caller
// must have matched them, as BltRunEngine does. All checks come before the first write, so a
// refused call leaves the destination untouched. Rows go through memcpy and must not overlap. A
// mask, if given, is laid out like the destination, and each byte written there is marked 0xFF.
LayerStatus BltCopyRows(const BltSurfaceDesc* source, const BltRect* source_rect, const BltSurfaceDesc* destination,
                        const BltRect* dest_rect, uint8_t* mask) {
    if (!source || !destination || !source_rect || !dest_rect) return kLayerBadArgument;
    if (source_rect->right - source_rect->left != dest_rect->right - dest_rect->left ||
        source_rect->bottom - source_rect->top != dest_rect->bottom - dest_rect->top)
        return kLayerFailed + 1;  // 5: sizes differ
    if (!Inside(source, source_rect) || !Inside(destination, dest_rect) || !source->data || !destination->data)
        return kLayerBadArgument;
    const auto* src = static_cast<const uint8_t*>(source->data);
    auto* dst = static_cast<uint8_t*>(destination->data);

    if (const ULONG block = BlockBytes(source->format)) {
        // Whole 4x4 blocks; pitches of the block rows of each surface.
        const uint64_t sp = uint64_t{(source->width + 3) / 4} * block;
        // Block rows are measured from the widths, not from the pitch fields. The source is packed
        // tightly, the destination rounded up to 32 bytes: 100 pixels in 8-byte blocks are 25
        // blocks, 200 bytes in the source and 224 in the destination.
        const uint64_t dp = surf::RoundUp(uint64_t{(destination->width + 3) / 4} * block, 32);
        // Left and top round down to a block, right and bottom up, so partly covered blocks are
        // copied whole: 5 to 11 becomes blocks 1 and 2, pixels 4 to 11.
        const auto down = [](LONG v) { return static_cast<uint64_t>(v) / 4; };
        const auto up = [](LONG v) { return (static_cast<uint64_t>(v) + 3) / 4; };
        const uint64_t sx = down(source_rect->left), sy = down(source_rect->top);
        const uint64_t dx = down(dest_rect->left), dy = down(dest_rect->top);
        // Equal pixel sizes can still touch different numbers of blocks: 0 to 4 is one block, 2 to
        // 6 is two. The smaller count keeps both sides within their rectangles' blocks.
        const uint64_t cols = std::min(up(source_rect->right) - sx, up(dest_rect->right) - dx);
        const uint64_t rows = std::min(up(source_rect->bottom) - sy, up(dest_rect->bottom) - dy);
        for (uint64_t r = 0; r < rows; ++r) {
            std::memcpy(dst + (dy + r) * dp + dx * block, src + (sy + r) * sp + sx * block, cols * block);
            if (mask) std::memset(mask + (dy + r) * dp + dx * block, 0xFF, cols * block);
        }
        return kLayerOk;
    }

    const ULONG bytes = LfBitsPerPixel(source->format) / 8;
    // Formats of less than 8 bits per pixel come out as 0 bytes and are refused.
    if (bytes == 0) return kLayerBadArgument;
    uint64_t width = static_cast<uint64_t>(source_rect->right - source_rect->left);
    const uint64_t soff = uint64_t{static_cast<ULONG>(source_rect->left)} * bytes;
    const uint64_t doff = uint64_t{static_cast<ULONG>(dest_rect->left)} * bytes;
    uint64_t row = width * bytes;
    if (source->format == LF_YUY2 || source->format == LF_UYVY) {
        // Two pixels share their colour values in these formats, so an odd width is raised to the
        // next even one: 3 becomes 4.
        width = (width + 1) & ~uint64_t{1};
        row = width * bytes;
        if (source->format == LF_YUY2) row = std::max<uint64_t>(row, 4);
        // Never past the end of either row.
        row = std::min({row, uint64_t{destination->pitch} - std::min<uint64_t>(doff, destination->pitch),
                        uint64_t{source->pitch} - std::min<uint64_t>(soff, source->pitch)});
    }
    const uint64_t rows = static_cast<uint64_t>(source_rect->bottom - source_rect->top);
    for (uint64_t r = 0; r < rows; ++r) {
        uint8_t* d = dst + (static_cast<uint64_t>(dest_rect->top) + r) * destination->pitch + doff;
        std::memcpy(d, src + (static_cast<uint64_t>(source_rect->top) + r) * source->pitch + soff, row);
        if (mask) std::memset(mask + (d - dst), 0xFF, row);
    }
    return kLayerOk;
}

LayerStatus BltConvertRows(const BltSurfaceDesc* source, const BltRect* source_rect,
                           const BltSurfaceDesc* destination, const BltRect* dest_rect, uint8_t* mask) {
    if (!source || !destination || !source_rect || !dest_rect) return kLayerBadArgument;
    // Needed even where a run converter exists: without a pixel converter the pair counts as
    // unsupported and nothing is written.
    const PixelConverter fn = LookupFormatConverter(source->format, destination->format);
    if (!fn) return kLayerFailed;
    if (source_rect->right - source_rect->left != dest_rect->right - dest_rect->left ||
        source_rect->bottom - source_rect->top != dest_rect->bottom - dest_rect->top)
        return kLayerFailed + 1;
    const ULONG sb = LfBytesPerPixel(source->format), db = LfBytesPerPixel(destination->format);
    // A pixel travels through one ULONG between LoadPixel and StorePixel, so neither side may have
    // more than four bytes.
    if (sb == 0 || sb > 4 || db == 0 || db > 4) return kLayerFailed;
    if (!Inside(source, source_rect) || !Inside(destination, dest_rect) || !source->data || !destination->data)
        return kLayerBadArgument;
    const auto* src = static_cast<const uint8_t*>(source->data);
    auto* dst = static_cast<uint8_t*>(destination->data);
    const ULONG width = static_cast<ULONG>(source_rect->right - source_rect->left);
    const ULONG rows = static_cast<ULONG>(source_rect->bottom - source_rect->top);
    // The pair's run converter where it has one (the same conversion).
    const SpanConverter span = LookupSpanConverter(source->format, destination->format);
    for (ULONG r = 0; r < rows; ++r) {
        // The edges are widened to 64 bits before the multiplication, so the offset of a far row
        // cannot wrap at 32 bits.
        const uint8_t* s = src + (uint64_t{static_cast<ULONG>(source_rect->top)} + r) * source->pitch +
                           uint64_t{static_cast<ULONG>(source_rect->left)} * sb;
        uint8_t* d = dst + (uint64_t{static_cast<ULONG>(dest_rect->top)} + r) * destination->pitch +
                     uint64_t{static_cast<ULONG>(dest_rect->left)} * db;
        // Each pixel is read and written with exactly its own bytes: the
        // last pixel of a row never reaches past the buffer.
        if (span) {
            span(s, d, width);
        } else {
            for (ULONG x = 0; x < width; ++x)
                StorePixel(d + uint64_t{x} * db, db, fn(LoadPixel(s + uint64_t{x} * sb, sb), 0, 0, 0));
        }
        // d - dst is the row's offset in the destination, and the mask is written at the same
        // place.
        if (mask) std::memset(mask + (d - dst), 0xFF, uint64_t{width} * db);
    }
    return kLayerOk;
}

// Runs a filled record. Equal rectangle sizes go to BltCopyRows or BltConvertRows, depending on
// the formats; different sizes are sampled here. The result is returned and also stored through
// record->status, except when the record or its destination is null.
LayerStatus BltRunEngine(const BltEngineRecord* record) {
    if (!record || !record->destination) return kLayerFailed;
    const BltDescriptor* sd = &record->source;
    const BltDescriptor* dd = record->destination;
    // The linked rectangle takes precedence over the one in the descriptor, so a caller may change
    // dest_rect after filling the record.
    const ULONG* drect_words = record->dest_rect ? record->dest_rect : dd->rect;
    BltRect sr = {}, dr = {};
    LayerStatus status = kLayerFailed;
    if (DescriptorRect(sd, sd->rect, &sr) && DescriptorRect(dd, drect_words, &dr) && sd->data && dd->data) {
        const BltSurfaceDesc s = AsDescription(sd), d = AsDescription(dd);
        const bool same_size = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
        if (same_size) {
            status = sd->format == dd->format ? BltCopyRows(&s, &sr, &d, &dr, nullptr)
                                              : BltConvertRows(&s, &sr, &d, &dr, nullptr);
        } else {
            // Nearest sampling of the source for each destination pixel.
            const PixelConverter fn = sd->format == dd->format ? nullptr : LookupFormatConverter(sd->format, dd->format);
            const ULONG sb = LfBytesPerPixel(sd->format), db = LfBytesPerPixel(dd->format);
            // A null converter is accepted only when the formats are equal; the loop then stores
            // the loaded value unchanged.
            if ((sd->format == dd->format || fn) && sb && sb <= 4 && db && db <= 4) {
                const uint64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
                const uint64_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
                const auto* src = static_cast<const uint8_t*>(sd->data);
                auto* dst = static_cast<uint8_t*>(dd->data);
                for (uint64_t y = 0; y < dh; ++y) {
                    // Division rounds down: 4 source rows onto 8 give 0, 0, 1, 1, 2, 2, 3, 3, and
                    // 4 onto 2 give 0 and 2. As y stays below dh, the result stays below sh and
                    // the last source row is never passed. Columns work the same way.
                    const uint64_t syy = sr.top + y * sh / dh;
                    for (uint64_t x = 0; x < dw; ++x) {
                        const uint64_t sxx = sr.left + x * sw / dw;
                        const ULONG v = LoadPixel(src + syy * sd->pitch + sxx * sb, sb);
                        StorePixel(dst + (dr.top + y) * dd->pitch + (dr.left + x) * db, db, fn ? fn(v, 0, 0, 0) : v);
                    }
                }
                status = kLayerOk;
            }
        }
        // The copiers' other codes, such as 5 for differing sizes, are folded into one, so callers
        // see success or kLayerFailed.
        if (status != kLayerOk) status = kLayerFailed;
    }
    // Replaces the value the fill functions put there.
    if (record->status) *record->status = status;
    return status;
}
