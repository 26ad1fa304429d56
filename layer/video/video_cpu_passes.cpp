/*
 * Does video picture work on the CPU: it converts NV12 to YUY2 and YUY2 to RGB, adjusts brightness
 * and colour, rebuilds the missing lines of a field and blends palette sub-pictures. The surface
 * forms turn their surfaces into planes first, and a surface that cannot hold its rows becomes an
 * empty plane, which the plane forms refuse. YUY2 is handled as macropixels of four bytes, Y0 U Y1
 * V, so left edges are rounded down to an even column. The bob blit writes from a source into the
 * destination, while the field blit rebuilds the destination in place and loads a palette instead
 * of blending.
 */
#include "layer/video/video_cpu_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/video/video_object.h"

namespace {

constexpr ULONG kFormatR5G6B5 = 0x1018, kFormatA8R8G8B8 = 0x2030, kFormatX8R8G8B8 = 0x2031, kFormatYuy2 = 0x1023,
                kFormatNv12 = 0x80B;

// Clamping comes before rounding, so the value always fits the byte: 254.6 becomes 255 and -3
// becomes 0.
UCHAR Byte(double v) { return static_cast<UCHAR>(std::lround(std::clamp(v, 0.0, 255.0))); }

// Row does no checking of its own, so a plane has to pass this test before its rows are touched.
// The product is 64-bit so that a huge width cannot wrap below the pitch.
bool Fits(const VideoPlane& p, ULONG bytes) {
    return p.data && uint64_t{p.width} * bytes <= p.pitch;
}
UCHAR* Row(const VideoPlane& p, ULONG y) { return p.data + uint64_t{y} * p.pitch; }

// Clips a rectangle to a plane; false when nothing is left.
bool Clip(const VideoPlane& p, const VideoRect& r, ULONG* x0, ULONG* y0, ULONG* x1, ULONG* y1) {
    *x0 = static_cast<ULONG>(std::clamp<LONG>(r.left, 0, static_cast<LONG>(p.width)));
    *x1 = static_cast<ULONG>(std::clamp<LONG>(r.right, 0, static_cast<LONG>(p.width)));
    *y0 = static_cast<ULONG>(std::clamp<LONG>(r.top, 0, static_cast<LONG>(p.height)));
    *y1 = static_cast<ULONG>(std::clamp<LONG>(r.bottom, 0, static_cast<LONG>(p.height)));
    // A reversed rectangle also ends here as nothing left.
    return *x0 < *x1 && *y0 < *y1;
}

// Line n of the missing field from the kept field's lines around it,
// (9a + 9b - c - d) / 16 held to 0..255; lines beyond the picture reuse
// the nearest line of the kept field.
void InterpolateLine(const VideoPlane& from, ULONG n, ULONG keep, UCHAR* out, ULONG bytes) {
    const LONG lo = static_cast<LONG>(keep);
    const LONG last = static_cast<LONG>(from.height) - 1;
    // The last line of the kept field: with 480 lines and keep 0, last is 479 and hi is 478. A
    // height without any kept line would put hi below lo, which is why callers ask HasField first.
    const LONG hi = (last % 2) == lo ? last : last - 1;
    // The offsets of 1 and 3 from a missing line, and both clamp limits, have the kept field's
    // parity, so a missing line is never read.
    auto line = [&](LONG y) { return Row(from, static_cast<ULONG>(std::clamp(y, lo, hi))); };
    const LONG y = static_cast<LONG>(n);
    const UCHAR *a = line(y - 1), *b = line(y + 1), *c = line(y - 3), *d = line(y + 3);
    for (ULONG i = 0; i < bytes; ++i) {
        const int sum = 9 * a[i] + 9 * b[i] - c[i] - d[i];
        // The sum can leave the byte range on both sides: a = b = 255 with c = d = 0 gives 4590 >>
        // 4 = 286, held to 255, and the reverse gives -510, held to 0 before the shift.
        out[i] = static_cast<UCHAR>(std::min(std::max(sum, 0) >> 4, 255));
    }
}

// The result is the parity of the kept lines: 0 keeps the even lines, 1 the odd ones.
ULONG Kept(ULONG flags) { return (flags & kVideoFieldTop) ? 0 : 1; }

// Has the kept field a line in a plane of `height` lines?
bool HasField(ULONG height, ULONG keep) { return height > keep; }

}  // namespace

VideoPlane VideoSurfacePlane(const SurfaceObject* s, ULONG bytes) {
    if (!s || !s->data || uint64_t{s->width} * bytes > s->pitch_bytes) return {};
    return {static_cast<UCHAR*>(s->data), s->pitch_bytes, s->width, s->height};
}

bool VideoNv12ToYuy2(const UCHAR* luma, const UCHAR* chroma, ULONG source_pitch, const VideoPlane& d) {
    if (!luma || !chroma || !Fits(d, 2) || d.width > source_pitch) return false;
    // Four luma bytes and one chroma pair make two macropixels.
    for (ULONG y = 0; y < d.height; ++y) {
        const UCHAR* l = luma + uint64_t{y} * source_pitch;
        // Two luma rows share one chroma row, so rows 6 and 7 both read chroma row 3.
        const UCHAR* c = chroma + uint64_t{y / 2} * source_pitch;
        UCHAR* o = Row(d, y);
        for (ULONG x = 0; x + 1 < d.width; x += 2) {
            o[2 * x] = l[x];
            o[2 * x + 1] = c[x];
            o[2 * x + 2] = l[x + 1];
            o[2 * x + 3] = c[x + 1];
        }
    }
    return true;
}

bool VideoConvertNv12ToYuy2(const SurfaceObject* s, SurfaceObject* d) {
    if (!s || !d || s->format != kFormatNv12 || d->format != kFormatYuy2 || !s->data) return false;
    VideoPlane out = VideoSurfacePlane(d, 2);
    out.width = std::min(out.width, s->width);
    out.height = std::min(out.height, s->height);
    // The chroma plane starts after the aligned luma rows, not after the visible ones. With pitch
    // 64, aligned height 48 and 46 rows to convert, it starts at byte 3072 and the surface must
    // hold (48 + 23) * 64 = 4544 bytes.
    const uint64_t luma_rows = std::max(s->aligned_height, s->height);
    const uint64_t chroma_rows = (uint64_t{out.height} + 1) / 2;
    if ((luma_rows + chroma_rows) * s->pitch_bytes > VideoSurfaceBytes(s)) return false;
    const auto* base = static_cast<const UCHAR*>(s->data);
    return VideoNv12ToYuy2(base, base + luma_rows * s->pitch_bytes, s->pitch_bytes, out);
}

bool VideoYuy2ToRgb(const VideoPlane& s, const VideoPlane& d, ULONG format) {
    const ULONG bytes = format == kFormatR5G6B5 ? 2 : 4;
    if (format != kFormatR5G6B5 && format != kFormatA8R8G8B8 && format != kFormatX8R8G8B8) return false;
    if (!Fits(s, 2) || !Fits(d, bytes)) return false;
    // An odd last column has only half a macropixel and is left out.
    const ULONG w = std::min(s.width, d.width) & ~1u, h = std::min(s.height, d.height);
    for (ULONG y = 0; y < h; ++y) {
        const UCHAR* in = Row(s, y);
        UCHAR* out = Row(d, y);
        for (ULONG x = 0; x < w; ++x) {
            // Both pixels of a pair read the same macropixel: the even one takes its luma from
            // m[0], the odd one from m[2], and U and V are shared.
            const UCHAR* m = in + (x & ~1u) * 2;
            // Luma 16 becomes 0 and 235 becomes 1.164 * 219 = 254.9, stored as 255; chroma 128
            // adds no colour.
            const double yy = 1.164 * (m[(x & 1) * 2] - 16.0), u = m[1] - 128.0, v = m[3] - 128.0;
            const UCHAR r = Byte(yy + 1.793 * v), g = Byte(yy - 0.534 * v - 0.213 * u), b = Byte(yy + 2.115 * u);
            if (bytes == 2) {
                // The low bits are cut off, not rounded: r = 255, g = 128, b = 0 packs to 0xF800 |
                // 0x0400 = 0xFC00.
                const uint16_t p = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
                std::memcpy(out + 2 * x, &p, 2);
            } else {
                // The bytes lie in memory as blue, green, red, and the fourth is 0xFF for both
                // 32-bit formats.
                out[4 * x] = b, out[4 * x + 1] = g, out[4 * x + 2] = r, out[4 * x + 3] = 0xFF;
            }
        }
    }
    return true;
}

bool VideoConvertYuy2ToRgb(const SurfaceObject* s, SurfaceObject* d) {
    if (!s || !d || s->format != kFormatYuy2) return false;
    return VideoYuy2ToRgb(VideoSurfacePlane(s, 2), VideoSurfacePlane(d, VideoFormatBytes(d->format)), d->format);
}

bool VideoProcAmpInRange(const VideoProcAmp& a) {
    return a.brightness >= -100 && a.brightness <= 100 && a.contrast >= 0 && a.contrast <= 10 && a.saturation >= 0 &&
           a.saturation <= 10 && a.hue >= -180 && a.hue <= 180;
}

void VideoCpuProcAmp(const VideoPlane& p, const VideoRect& rect, const VideoProcAmp& a) {
    ULONG x0, y0, x1, y1;
    if (!Fits(p, 2) || !Clip(p, rect, &x0, &y0, &x1, &y1)) return;
    x0 &= ~1u;
    const double angle = a.hue * 3.14159265358979323846 / 180.0;
    // Contrast scales chroma along with luma, so k carries both factors; hue turns the U/V pair by
    // the angle.
    const double k = a.contrast * a.saturation, c = std::cos(angle), s = std::sin(angle);
    for (ULONG y = y0; y < y1; ++y) {
        UCHAR* row = Row(p, y);
        for (ULONG x = x0; x < x1; x += 2) {
            UCHAR* m = row + 2 * x;
            // Contrast works around black level 16: luma 66 with contrast 2 and brightness 10
            // becomes 50 * 2 + 10 + 16 = 126.
            m[0] = Byte((m[0] - 16.0) * a.contrast + a.brightness + 16.0);
            if (x + 1 < x1) m[2] = Byte((m[2] - 16.0) * a.contrast + a.brightness + 16.0);
            // Both values are read before either is stored, since each result needs the old U and
            // the old V.
            const double u = m[1] - 128.0, v = m[3] - 128.0;
            m[1] = Byte((u * c - v * s) * k + 128.0);
            m[3] = Byte((v * c + u * s) * k + 128.0);
        }
    }
}

ULONG VideoCpuFieldInterpolate(const VideoPlane& p, ULONG flags) {
    const ULONG keep = Kept(flags);
    if (!Fits(p, 2) || !HasField(p.height, keep)) return kVideoRefused;
    // The missing lines start at 1 - keep. Working in place is possible because InterpolateLine
    // reads kept lines only, so no line written here feeds a later one.
    for (ULONG n = 1 - keep; n < p.height; n += 2) InterpolateLine(p, n, keep, Row(p, n), p.width * 2);
    return 0;
}

void VideoSubpictureBlend(const VideoPlane& d, const VideoSubpicture* list, ULONG count) {
    if (!list || !Fits(d, 2)) return;
    for (ULONG i = 0; i < count; ++i) {
        const VideoSubpicture& sp = list[i];
        if (!sp.data) continue;
        ULONG x0, y0, x1, y1;
        if (!Clip(d, sp.dest, &x0, &y0, &x1, &y1)) continue;
        x0 &= ~1u;
        const LONG sw = sp.source.right - sp.source.left, sh = sp.source.bottom - sp.source.top;
        if (sw <= 0 || sh <= 0 || sp.source.left < 0 || sp.source.top < 0 ||
            uint64_t(sp.source.right) > sp.pitch)
            continue;
        // There is no scaling: the blended area is the smaller of the clipped destination and the
        // source size, with one source byte per pixel.
        x1 = std::min<ULONG>(x1, x0 + static_cast<ULONG>(sw));
        y1 = std::min<ULONG>(y1, y0 + static_cast<ULONG>(sh));
        // One blend of a component with a palette entry's component at alpha a.
        auto mix = [](UCHAR dst, ULONG pal, ULONG a) {
            // The weights a + 1 and 15 - a add up to 16, so 15 gives the palette value alone. With
            // a = 8, palette 200 over 100 gives (1800 + 700 + 8) >> 4 = 156. Alpha 0 would still
            // mix in a sixteenth, so the callers below skip it.
            return static_cast<UCHAR>((pal * (a + 1) + dst * (15 - a) + 8) >> 4);
        };
        for (ULONG y = y0; y < y1; ++y) {
            const UCHAR* src = sp.data + uint64_t(sp.source.top + (y - y0)) * sp.pitch + sp.source.left;
            UCHAR* row = Row(d, y);
            for (ULONG x = x0; x < x1; x += 2) {
                // Two sub-picture bytes over one macropixel: each its luma,
                // the first its chroma.
                const UCHAR b0 = src[x - x0], b1 = x + 1 < x1 ? src[x - x0 + 1] : 0;
                UCHAR* m = row + 2 * x;
                const ULONG e0 = sp.palette[b0 & 15], e1 = sp.palette[b1 & 15];
                // The high half of a byte is its alpha and the low half its palette entry: 0xF3 is
                // entry 3 at alpha 15.
                const ULONG a0 = b0 >> 4, a1 = b1 >> 4;
                // Chroma follows the first byte alone; if that is transparent, the macropixel
                // keeps its chroma even when the second byte changes its luma.
                if (a0) {
                    m[0] = mix(m[0], (e0 >> 16) & 0xFF, a0);
                    m[1] = mix(m[1], (e0 >> 8) & 0xFF, a0);
                    m[3] = mix(m[3], e0 & 0xFF, a0);
                }
                if (a1) m[2] = mix(m[2], (e1 >> 16) & 0xFF, a1);
            }
        }
    }
}

ULONG VideoCpuBobBlit(LayerContext*, const VideoCpuBltRequest* q, const VideoSubpicture* list, ULONG count) {
    if (!q || !Fits(q->source, 2) || !Fits(q->dest, 2)) return kVideoRefused;
    const VideoPlane& d = q->dest;
    ULONG x0, y0, x1, y1;
    // The fill is written first, so the picture and then the sub-pictures cover it where they
    // overlap.
    if (q->has_fill && Clip(d, q->fill_rect, &x0, &y0, &x1, &y1)) {
        for (ULONG y = y0; y < y1; ++y)
            for (ULONG x = x0 & ~1u; x < x1; x += 2) std::memcpy(Row(d, y) + 2 * x, &q->fill_word, 4);
    }
    VideoPlane from = q->source;
    void* scratch = nullptr;
    // Only an exact doubling in both directions is scaled; other sizes are copied unscaled from
    // the top left corner over the common area.
    if (d.width == 2 * from.width && d.height == 2 * from.height) {
        // Each macropixel Y0 U Y1 V becomes Y0 U Y0 V, Y1 U Y1 V, each row twice.
        const uint64_t pitch = uint64_t{from.width} * 4;
        // A 360 x 240 source needs a pitch of 1440 and 480 rows, 691200 bytes.
        if (HostAllocTagged(pitch * from.height * 2, kTagVideo, &scratch) != kLayerOk || !scratch) return kVideoRefused;
        VideoPlane big{static_cast<UCHAR*>(scratch), static_cast<ULONG>(pitch), from.width * 2, from.height * 2};
        for (ULONG y = 0; y < from.height; ++y) {
            const UCHAR* in = Row(from, y);
            UCHAR* out = Row(big, 2 * y);
            for (ULONG x = 0; x + 1 < from.width; x += 2) {
                const UCHAR* m = in + 2 * x;
                const UCHAR px[8] = {m[0], m[1], m[0], m[3], m[2], m[1], m[2], m[3]};
                std::memcpy(out + 4 * x, px, 8);
            }
            // Rows 2y and 2y + 1 are equal, so whichever field is kept below still holds every
            // source row.
            std::memcpy(Row(big, 2 * y + 1), out, pitch);
        }
        from = big;
    }
    const ULONG keep = Kept(q->field_flags);
    const ULONG w = std::min(from.width, d.width), h = std::min(from.height, d.height);
    if (HasField(h, keep)) {
        // InterpolateLine takes its last line from the plane's height, so the height is cut to the
        // copied part to keep it from reading lines below.
        const VideoPlane part{from.data, from.pitch, w, h};
        for (ULONG n = 0; n < h; ++n) {
            if (n % 2 == keep) std::memcpy(Row(d, n), Row(part, n), uint64_t{w} * 2);
            else InterpolateLine(part, n, keep, Row(d, n), w * 2);
        }
    }
    HostFree(scratch);
    // Blending follows the interpolation, so the sub-pictures' own lines are not interpolated.
    if (count) VideoSubpictureBlend(d, list, count);
    return 0;
}

ULONG VideoSubpictureLoad(LayerContext*, const VideoCpuBltRequest* q, const VideoSubpicture* list, ULONG count) {
    if (!q || (count && !list)) return kVideoRefused;
    for (ULONG i = 0; i < count; ++i) {
        bool active = false;
        // A sub-picture counts as active when at least one palette entry has 1 in its top byte.
        // The first active one in the list supplies the palette and the rest are ignored.
        for (ULONG e : list[i].palette) active = active || (e >> 24) == 1;
        if (!active) continue;
        if (q->palette_words)
            for (ULONG e = 0; e < 16; ++e) q->palette_words[e] = 0xFF000000 | (list[i].palette[e] & 0xFFFFFF);
        break;
    }
    // The answer is the same when no sub-picture is active or the request has no place for the
    // palette.
    return kVideoSubpictureLoaded;
}

ULONG VideoCpuFieldBlit(LayerContext* ctx, const VideoCpuBltRequest* q, const VideoSubpicture* list, ULONG count) {
    // The picture is rebuilt before the list is looked at, so a refused list returns 3 with the
    // destination already changed.
    if (!q || VideoCpuFieldInterpolate(q->dest, q->field_flags) != 0) return 3;
    // The load answers 1 when it succeeds: only a refusal is a failure.
    return VideoSubpictureLoad(ctx, q, list, count) == kVideoRefused ? 3 : 0;
}
