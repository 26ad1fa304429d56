/*
 * Draws triangle lists into an in-memory image in double precision and compares a rendered frame
 * with the result. DrawTriangles hands three vertices at a time to Triangle, which finds the
 * covered pixels in integer arithmetic and passes an interpolated Fragment to Pixel for shading,
 * fog, the depth test, blending and the write. The owner number stored with a written pixel is
 * what later lets Compare tell a triangle's edge from its interior. Clip-space input goes through
 * Transformed and ClipToScreen first, whose output is the screen-space list DrawTriangles takes.
 * Image::Clear has to run before depth-tested drawing, as the buffers start at zero.
 */
#include "tests/support/ref_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ref_raster {

namespace {

// A NaN fails the first test and comes out as 0, so the integer casts of the callers get a number
// in range.
double Saturate(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Adding a half before the floor rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint32_t Byte(double v) { return static_cast<uint32_t>(std::floor(Saturate(v) * 255.0 + 0.5)); }

// The size must be at least 1. It is widened to a signed type first, as an unsigned remainder
// would be wrong for negative indices.
int64_t Address1(int64_t i, uint32_t size, Address mode) {
    const int64_t n = size;
    switch (mode) {
    case Address::Clamp:
        return std::clamp<int64_t>(i, 0, n - 1);
    case Address::Mirror: {
        // The pattern repeats after 2n texels, with the second half running backwards. The
        // remainder keeps the sign of i, hence the added 2n. With n = 4, index 4 gives m = 4 and
        // texel 3, and index -1 gives m = 7 and texel 0.
        const int64_t m = ((i % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    }
    case Address::Wrap:
    default:
        // Moves a negative remainder into range: with n = 4, index -1 becomes -1 + 4 = 3.
        return ((i % n) + n) % n;
    }
}

// The incoming depth is the left operand, so Less passes a pixel nearer than the stored one.
bool Passes(Cmp f, uint32_t value, uint32_t stored) {
    switch (f) {
    case Cmp::Never: return false;
    case Cmp::Less: return value < stored;
    case Cmp::Equal: return value == stored;
    case Cmp::LessEqual: return value <= stored;
    case Cmp::Greater: return value > stored;
    case Cmp::NotEqual: return value != stored;
    case Cmp::GreaterEqual: return value >= stored;
    case Cmp::Always: return true;
    }
    return false;
}

uint32_t DepthValue(double z, int bits) {
    // The shift is done in 64 bits so that a depth of 32 bits does not overflow it. For 24 bits
    // top is 16777215, and z = 0.5 is stored as 8388608.
    const double top = static_cast<double>((uint64_t{1} << bits) - 1);
    return static_cast<uint32_t>(std::floor(Saturate(z) * top + 0.5));
}

// The factor of one channel: c is 0-2 for red, green, blue, 3 for alpha.
double Factor(Blend f, const Color& s, const Color& d, int c) {
    const double sc[4] = {s.r, s.g, s.b, s.a}, dc[4] = {d.r, d.g, d.b, d.a};
    switch (f) {
    case Blend::Zero: return 0;
    case Blend::One: return 1;
    case Blend::SrcColor: return sc[c];
    case Blend::InvSrcColor: return 1 - sc[c];
    case Blend::SrcAlpha: return s.a;
    case Blend::InvSrcAlpha: return 1 - s.a;
    case Blend::DestAlpha: return d.a;
    case Blend::InvDestAlpha: return 1 - d.a;
    case Blend::DestColor: return dc[c];
    case Blend::InvDestColor: return 1 - dc[c];
    // Colour channels share one factor and alpha gets 1: with source alpha 0.75 and destination
    // alpha 0.5, colour is scaled by min(0.75, 0.5) = 0.5.
    case Blend::SrcAlphaSat: return c == 3 ? 1 : std::min(s.a, 1 - d.a);
    }
    return 0;
}

// Results may leave 0-1, as with Add of two bright colours; ToArgb clamps them when the pixel is
// stored.
Color Blended(const State& st, const Color& s, const Color& d) {
    const double sc[4] = {s.r, s.g, s.b, s.a}, dc[4] = {d.r, d.g, d.b, d.a};
    double out[4] = {};
    for (int c = 0; c < 4; ++c) {
        const double a = sc[c] * Factor(st.src, s, d, c), b = dc[c] * Factor(st.dst, s, d, c);
        switch (st.op) {
        case BlendOp::Add: out[c] = a + b; break;
        case BlendOp::Subtract: out[c] = a - b; break;
        case BlendOp::RevSubtract: out[c] = b - a; break;
        // Min and Max compare the unscaled colours; the blend factors have no effect on them.
        case BlendOp::Min: out[c] = std::min(sc[c], dc[c]); break;
        case BlendOp::Max: out[c] = std::max(sc[c], dc[c]); break;
        }
    }
    return {out[0], out[1], out[2], out[3]};
}

struct Snapped {
    int64_t x, y;  // 1/16 pixel
};

// From here on coverage is exact integer arithmetic, so neighbouring triangles with a common
// vertex agree on where it lies.
Snapped Snap(const Vertex& v) { return {std::llround(v.x * 16.0), std::llround(v.y * 16.0)}; }

// For the edge p -> q of a clockwise triangle (y down): positive inside.
int64_t EdgeAt(const Snapped& p, const Snapped& q, int64_t x, int64_t y) {
    // This is twice the signed area of p, q and the point. With p = (0, 0), q = (16, 0) and the
    // point (0, 16) below the edge it is 16 * 16 = 256, so inside.
    return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
}

// A top edge is horizontal with the inside below it, so it runs to the
// right; a left edge has the inside on its right, so it runs upwards.
bool TopOrLeft(const Snapped& p, const Snapped& q) { return (q.y == p.y && q.x > p.x) || q.y < p.y; }

void Pixel(Image* im, const State& st, const Fragment& f, int32_t id) {
    Color c = f.diffuse;
    // The shader finds the diffuse colour already in c, so one that returns true without writing
    // keeps it. A discarded pixel leaves colour, depth and owner untouched.
    if (st.shader && !st.shader(f, &c)) return;
    // Clamped before the specular colour is added, so an excess in one term cannot hide a negative
    // value in the other. Alpha takes no part in the specular sum or in the fog.
    c = {Saturate(c.r), Saturate(c.g), Saturate(c.b), Saturate(c.a)};
    if (st.specular) c = {Saturate(c.r + f.specular.r), Saturate(c.g + f.specular.g), Saturate(c.b + f.specular.b), c.a};
    if (st.fog != Fog::None) {
        const double d = st.fog_of_w ? f.w : f.z;
        // k is the share of the pixel's own colour that remains: linear fog from 10 to 20 at
        // distance 15 gives (20 - 15) / 10 = 0.5. Beyond the end the quotient is negative and
        // clamps to 0, full fog.
        const double k = Saturate(st.fog == Fog::Linear ? (st.fog_end - d) / (st.fog_end - st.fog_start)
                                  : st.fog == Fog::Exp  ? std::exp(-st.fog_density * d)
                                                        : std::exp(-(st.fog_density * d) * (st.fog_density * d)));
        c = {k * c.r + (1 - k) * st.fog_color.r, k * c.g + (1 - k) * st.fog_color.g, k * c.b + (1 - k) * st.fog_color.b,
             c.a};
    }
    const size_t at = static_cast<size_t>(f.y) * im->width + f.x;
    // The write is nested in the test, so with the test off the depth buffer keeps its values.
    if (st.depth_test) {
        const uint32_t z = DepthValue(f.z, im->depth_bits);
        if (!Passes(st.depth_func, z, im->depth[at])) return;
        if (st.depth_write) im->depth[at] = z;
    }
    if (st.blend) {
        Color d = FromArgb(im->argb[at]);
        // Makes the DestAlpha factors see an opaque target, whatever the stored byte is.
        if (!im->has_alpha) d.a = 1;
        c = Blended(st, c, d);
    }
    uint32_t v = ToArgb(c);
    if (!im->has_alpha) v |= 0xFF000000u;
    im->argb[at] = v;
    // Reached just by pixels that passed the shader and the depth test, so owner names the
    // triangle whose colour is visible or was blended last.
    im->owner[at] = id;
}

// The vertices are taken by value because the winding step below may swap them.
void Triangle(Image* im, const State& st, Vertex a, Vertex b, Vertex c, int32_t id) {
    Snapped sa = Snap(a), sb = Snap(b), sc = Snap(c);
    // Twice the signed area in 1/16 pixel units; with y pointing down, positive means clockwise.
    // Leaving at zero also protects the divisions by area further down.
    int64_t area = (sb.x - sa.x) * (sc.y - sa.y) - (sc.x - sa.x) * (sb.y - sa.y);
    if (area == 0) return;
    const bool clockwise = area > 0;
    if ((st.cull == Cull::Cw && clockwise) || (st.cull == Cull::Ccw && !clockwise)) return;
    // Turns the triangle clockwise so that inside is positive for all three edges. Vertices and
    // snapped positions must be swapped together, or the weights would go to the wrong attributes.
    if (!clockwise) {
        std::swap(b, c);
        std::swap(sb, sc);
        area = -area;
    }
    const bool tl_bc = TopOrLeft(sb, sc), tl_ca = TopOrLeft(sc, sa), tl_ab = TopOrLeft(sa, sb);
    const double lo_x = std::min({sa.x, sb.x, sc.x}) / 16.0, hi_x = std::max({sa.x, sb.x, sc.x}) / 16.0;
    const double lo_y = std::min({sa.y, sb.y, sc.y}) / 16.0, hi_y = std::max({sa.y, sb.y, sc.y}) / 16.0;
    // Pixel centres lie on whole numbers, so the first candidate is the low bound rounded up (2.25
    // starts at 3) and the last is the high bound rounded down. Subtracting 1.0 keeps the limit in
    // floating point, where an empty image gives -1 and no loop.
    const int x0 = static_cast<int>(std::max(0.0, std::ceil(lo_x)));
    const int x1 = static_cast<int>(std::min(im->width - 1.0, std::floor(hi_x)));
    const int y0 = static_cast<int>(std::max(0.0, std::ceil(lo_y)));
    const int y1 = static_cast<int>(std::min(im->height - 1.0, std::floor(hi_y)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const int64_t px = int64_t{x} * 16, py = int64_t{y} * 16;
            const int64_t ea = EdgeAt(sb, sc, px, py), eb = EdgeAt(sc, sa, px, py), ec = EdgeAt(sa, sb, px, py);
            if (ea < 0 || eb < 0 || ec < 0) continue;
            // A centre exactly on an edge counts if that edge is top or left. Two triangles on
            // either side of a shared edge run along it in opposite directions, so just one of
            // them takes the pixel, and blending does not hit it twice.
            if ((ea == 0 && !tl_bc) || (eb == 0 && !tl_ca) || (ec == 0 && !tl_ab)) continue;
            // Screen-space weights; depth takes them as they are, the rest
            // weighted again by each vertex's 1/w.
            const double la = double(ea) / area, lb = double(eb) / area, lc = double(ec) / area;
            // Halfway between two vertices with 1/w of 1 and 0.5, pa = 0.5 and pb = 0.25, so the
            // first weighs 2/3 and the second 1/3, and f.w is 1 / 0.75.
            const double pa = la * a.rhw, pb = lb * b.rhw, pc = lc * c.rhw, sum = pa + pb + pc;
            auto mix = [&](double va, double vb, double vc) { return (pa * va + pb * vb + pc * vc) / sum; };
            Fragment f;
            f.x = x;
            f.y = y;
            f.z = la * a.z + lb * b.z + lc * c.z;
            f.w = 1 / sum;
            f.diffuse = {mix(a.diffuse.r, b.diffuse.r, c.diffuse.r), mix(a.diffuse.g, b.diffuse.g, c.diffuse.g),
                         mix(a.diffuse.b, b.diffuse.b, c.diffuse.b), mix(a.diffuse.a, b.diffuse.a, c.diffuse.a)};
            f.specular = {mix(a.specular.r, b.specular.r, c.specular.r), mix(a.specular.g, b.specular.g, c.specular.g),
                          mix(a.specular.b, b.specular.b, c.specular.b), mix(a.specular.a, b.specular.a, c.specular.a)};
            for (int s = 0; s < kTexSets; ++s)
                for (int k = 0; k < 2; ++k) f.tex[s][k] = mix(a.tex[s][k], b.tex[s][k], c.tex[s][k]);
            Pixel(im, st, f, id);
        }
    }
}

}  // namespace

Color FromArgb(uint32_t v) {
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, (v >> 24) / 255.0};
}

uint32_t ToArgb(const Color& c) { return Byte(c.a) << 24 | Byte(c.r) << 16 | Byte(c.g) << 8 | Byte(c.b); }

Color Texture::Texel(int64_t x, int64_t y) const {
    const int64_t tx = Address1(x, width, address_u), ty = Address1(y, height, address_v);
    return FromArgb(argb[static_cast<size_t>(ty) * width + static_cast<size_t>(tx)]);
}

Color Texture::Sample(double u, double v) const {
    const double x = u * width, y = v * height;
    // Floor, not a plain cast, which would round towards zero and send x = -0.2 to texel 0 instead
    // of -1.
    if (filter == Filter::Point) return Texel(static_cast<int64_t>(std::floor(x)), static_cast<int64_t>(std::floor(y)));
    // Texel centres sit at halves, hence the shift. With width 4 and u = 0, bx is -1 and fx is
    // 0.5. Each neighbour goes through the address mode by itself, so Wrap blends texels 3 and 0
    // equally, while Clamp takes texel 0 twice.
    const double bx = std::floor(x - 0.5), by = std::floor(y - 0.5);
    const double fx = x - 0.5 - bx, fy = y - 0.5 - by;
    const int64_t ix = static_cast<int64_t>(bx), iy = static_cast<int64_t>(by);
    const Color t00 = Texel(ix, iy), t10 = Texel(ix + 1, iy), t01 = Texel(ix, iy + 1), t11 = Texel(ix + 1, iy + 1);
    auto lerp2 = [&](double c00, double c10, double c01, double c11) {
        return (c00 * (1 - fx) + c10 * fx) * (1 - fy) + (c01 * (1 - fx) + c11 * fx) * fy;
    };
    return {lerp2(t00.r, t10.r, t01.r, t11.r), lerp2(t00.g, t10.g, t01.g, t11.g), lerp2(t00.b, t10.b, t01.b, t11.b),
            lerp2(t00.a, t10.a, t01.a, t11.a)};
}

// The returned function keeps the pointer, not a copy, so the texture must outlive it; set must be
// below kTexSets.
Shader Modulate(const Texture* texture, int set) {
    return [texture, set](const Fragment& f, Color* out) {
        const Color t = texture->Sample(f.tex[set][0], f.tex[set][1]);
        *out = {t.r * f.diffuse.r, t.g * f.diffuse.g, t.b * f.diffuse.b, t.a * f.diffuse.a};
        return true;
    };
}

// Depth starts at 0, the nearest value, so under LessEqual a pixel with a greater depth fails
// until Clear sets a farther one.
Image::Image(uint32_t w, uint32_t h, bool alpha, int bits)
    : width(w), height(h), has_alpha(alpha), depth_bits(bits), argb(size_t{w} * h, 0), depth(size_t{w} * h, 0),
      owner(size_t{w} * h, -1) {}

// The triangle counter is not reset, so numbers go on rising over several clears.
void Image::Clear(uint32_t argb_value, double z) {
    std::fill(argb.begin(), argb.end(), has_alpha ? argb_value : argb_value | 0xFF000000u);
    std::fill(depth.begin(), depth.end(), DepthValue(z, depth_bits));
    std::fill(owner.begin(), owner.end(), -1);
}

void DrawTriangles(Image* image, const State& state, const std::vector<Vertex>& list) {
    // One or two leftover vertices are ignored. A number is used up even when the triangle is
    // culled or has no area, so numbers follow list positions.
    for (size_t i = 0; i + 3 <= list.size(); i += 3) Triangle(image, state, list[i], list[i + 1], list[i + 2], image->triangles++);
}

Comparison Compare(const Image& ref, const std::vector<uint32_t>& frame, const Tolerance& t) {
    Comparison out;
    if (frame.size() != ref.argb.size()) {
        // One interior pixel is enough to make Within fail under any tolerance, and the pixel loop
        // never indexes a frame of the wrong size.
        out.interior = 1;
        out.report = "the frame has " + std::to_string(frame.size()) + " pixels, the reference " +
                     std::to_string(ref.argb.size());
        return out;
    }
    const int w = static_cast<int>(ref.width), h = static_cast<int>(ref.height);
    std::vector<std::string> rows(h, std::string(w, '.'));
    std::string first;
    int listed = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t want = ref.At(x, y), got = frame[static_cast<size_t>(y) * w + x];
            int worst = 0;
            for (int s = 0; s < 32; s += 8)
                worst = std::max(worst, std::abs(int((want >> s) & 0xFF) - int((got >> s) & 0xFF)));
            // Taken before the tolerance check, so the largest difference is known even when no
            // pixel is reported.
            out.max_channel = std::max(out.max_channel, worst);
            if (worst <= t.channel) continue;
            bool edge = false;
            const int32_t own = ref.owner[static_cast<size_t>(y) * w + x];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // Neighbours beyond the image are skipped, so the image border alone does not
                    // make an edge. The shared diagonal of a two-triangle quad does, as its halves
                    // have different owners.
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && ref.owner[static_cast<size_t>(ny) * w + nx] != own)
                        edge = true;
                }
            ++(edge ? out.edge : out.interior);
            rows[y][x] = edge ? 'e' : 'X';
            // The text lists the first 12 pixels; the counts and the row map cover the rest.
            if (listed++ < 12) {
                char line[96];
                std::snprintf(line, sizeof line, "  (%d, %d)%s: reference %08X, frame %08X\n", x, y, edge ? " edge" : "",
                              want, got);
                first += line;
            }
        }
    }
    if (out.edge + out.interior == 0) return out;
    out.report = std::to_string(out.interior) + " interior and " + std::to_string(out.edge) +
                 " edge pixels off by more than " + std::to_string(t.channel) + " (largest " +
                 std::to_string(out.max_channel) + "):\n" + first + "rows with differences (X interior, e edge):\n";
    for (int y = 0; y < h; ++y)
        if (rows[y].find_first_not_of('.') != std::string::npos) out.report += "  " + std::to_string(y) + "\t" + rows[y] + "\n";
    return out;
}

namespace {

// Plain linear mixing is right here because the values have not been divided by w yet.
ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, double t) {
    auto mix = [t](double p, double q) { return p + t * (q - p); };
    ClipVertex r;
    r.x = mix(a.x, b.x), r.y = mix(a.y, b.y), r.z = mix(a.z, b.z), r.w = mix(a.w, b.w);
    r.diffuse = {mix(a.diffuse.r, b.diffuse.r), mix(a.diffuse.g, b.diffuse.g), mix(a.diffuse.b, b.diffuse.b),
                 mix(a.diffuse.a, b.diffuse.a)};
    for (int k = 0; k < kTexSets; ++k)
        for (int c = 0; c < 2; ++c) r.tex[k][c] = mix(a.tex[k][c], b.tex[k][c]);
    return r;
}

// One plane of a convex polygon (Sutherland-Hodgman): keeps d >= 0.
template <typename Distance>
std::vector<ClipVertex> ClipPlane(const std::vector<ClipVertex>& in, Distance d) {
    std::vector<ClipVertex> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const ClipVertex& a = in[i];
        const ClipVertex& b = in[(i + 1) % in.size()];
        const double da = d(a), db = d(b);
        if (da >= 0) out.push_back(a);
        // The signs differ, so da - db is not zero: da = 1 and db = -3 cut at t = 1/4. Adding a
        // before the crossing keeps the winding, which culling depends on later. A vertex exactly
        // on the plane may appear twice; the resulting zero-area piece is dropped by Triangle.
        if ((da >= 0) != (db >= 0)) out.push_back(Lerp(a, b, da / (da - db)));
    }
    return out;
}

}  // namespace

ClipVertex Transformed(double x, double y, double z, const Matrix& m, const Color& diffuse) {
    const double in[4] = {x, y, z, 1};
    double out[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) out[j] += in[i] * m[i][j];
    ClipVertex c;
    c.x = out[0], c.y = out[1], c.z = out[2], c.w = out[3];
    // Texture coordinates stay at zero for the caller to fill in.
    c.diffuse = diffuse;
    return c;
}

std::vector<Vertex> ClipToScreen(const std::vector<ClipVertex>& list, const Viewport& vp) {
    std::vector<Vertex> out;
    for (size_t t = 0; t + 2 < list.size(); t += 3) {
        std::vector<ClipVertex> poly(list.begin() + static_cast<std::ptrdiff_t>(t),
                                     list.begin() + static_cast<std::ptrdiff_t>(t + 3));
        poly = ClipPlane(poly, [](const ClipVertex& v) { return v.z; });
        // Each plane can add one corner, so a triangle leaves with at most five. Both cuts come
        // before the division by w, which would spoil the linear mixing.
        poly = ClipPlane(poly, [](const ClipVertex& v) { return v.w - v.z; });
        std::vector<Vertex> screen;
        for (const ClipVertex& c : poly) {
            Vertex v;
            v.rhw = 1.0 / c.w;
            // For a viewport 640 wide at X = 0, x / w = 0 lands on 320. The y line subtracts
            // because clip space points up and the screen down.
            v.x = vp.x + (1 + c.x * v.rhw) * vp.width / 2;
            v.y = vp.y + (1 - c.y * v.rhw) * vp.height / 2;
            v.z = vp.min_z + c.z * v.rhw * (vp.max_z - vp.min_z);
            v.diffuse = c.diffuse;
            for (int k = 0; k < kTexSets; ++k)
                for (int i = 0; i < 2; ++i) v.tex[k][i] = c.tex[k][i];
            screen.push_back(v);
        }
        // A fan from the first corner suits the convex polygon and keeps its winding: five corners
        // give three triangles. Writing i + 1 on the left avoids an unsigned wrap when everything
        // was clipped away.
        for (size_t i = 1; i + 1 < screen.size(); ++i) out.insert(out.end(), {screen[0], screen[i], screen[i + 1]});
    }
    return out;
}

}  // namespace ref_raster
