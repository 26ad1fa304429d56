// Texture sampling of the generation-4 3D engine: a sampler's texture from
// the binding or its texture words, its filter, level-of-detail and address
// words (engine3d.h), and one filtered sample of it.
#include <algorithm>
#include <cstring>
#include <cmath>

#include "platform/chip/engine3d_internal.h"

namespace plat {

// Decodes a sampler's state into a checked Eng3dSampler and reads filtered RGBA colours through
// it. Eng3dSamplerBegin has to succeed first: it validates format, size, modes and memory range
// once, and the sampling code relies on that without checking again. Eng3dSample then picks a
// level of detail and goes down through SampleLevel, SamplePlane and Fetch, where Address folds an
// index into range and Texel decodes the bytes to floats. Eng3dSampleCube first reduces a
// direction to one face and then takes the same path. Eng3dTexPlanesOf stands apart, preparing the
// plane equations from which texture coordinates are interpolated across a triangle.
static_assert(kEng3dMaxLevels == nivra::kG4MaxLevels, "one level count");
// A sampler index tested against kEng3dSamplers is then handed to nivra::G4SamplerWord, so both
// sides have to count alike.
static_assert(kEng3dSamplers == nivra::kG4EngineSamplers, "one sampler count");

namespace {

// Layer format codes (bits 0-15; the block-compressed codes lose their
// bits 16-17 in the format word).
constexpr uint32_t kFmtA8R8G8B8 = 0x2030, kFmtX8R8G8B8 = 0x2031, kFmtR5G6B5 = 0x1018, kFmtA1R5G5B5 = 0x1019,
                   kFmtX1R5G5B5 = 0x101A, kFmtA4R4G4B4 = 0x101B, kFmtX4R4G4B4 = 0x101C, kFmtL8 = 0x805,
                   kFmtA8 = 0x806, kFmtA8L8 = 0x1029, kFmtDxt1 = 0x0400, kFmtDxt3 = 0x0807, kFmtDxt5 = 0x0809,
                   kFmtL16 = 0x1028, kFmtR16F = 0x102C, kFmtA8B8G8R8 = 0x2038, kFmtX8B8G8R8 = 0x2039,
                   kFmtA2R10G10B10 = 0x203A, kFmtA2B10G10R10 = 0x203B, kFmtG16R16 = 0x203C, kFmtG16R16F = 0x203D,
                   kFmtR32F = 0x203E;

// These are the raw values of the 3-bit mode fields in the address word; 4, 5 and 6 have no
// meaning here and are refused by KnownAddress.
constexpr uint32_t kAddrBorder = 0, kAddrClamp = 1, kAddrWrap = 2, kAddrMirror = 3, kAddrMirrorOnce = 7;

// Bytes of a texel, or of a 4x4 block (block formats); 0 for a format the
// engine does not sample.
uint32_t UnitBytes(uint32_t f, bool* block) {
    *block = f == kFmtDxt1 || f == kFmtDxt3 || f == kFmtDxt5;
    // A new format needs an entry here as well as a decoding case in Texel: the size alone would
    // let it pass Eng3dSamplerBegin and then read as opaque black.
    switch (f) {
    case kFmtA8R8G8B8: case kFmtX8R8G8B8: case kFmtA8B8G8R8: case kFmtX8B8G8R8: case kFmtA2R10G10B10:
    case kFmtA2B10G10R10: case kFmtG16R16: case kFmtG16R16F: case kFmtR32F: return 4;
    case kFmtR5G6B5: case kFmtA1R5G5B5: case kFmtX1R5G5B5: case kFmtA4R4G4B4: case kFmtX4R4G4B4: case kFmtA8L8:
    case kFmtL16: case kFmtR16F: return 2;
    case kFmtL8: case kFmtA8: return 1;
    case kFmtDxt1: return 8;
    case kFmtDxt3: case kFmtDxt5: return 16;
    default: return 0;
    }
}

// Eng3dSamplerBegin asks this before it accepts a mode, because Address treats a value it does not
// know as clamp and would hide the error.
bool KnownAddress(uint32_t a) {
    return a == kAddrBorder || a == kAddrClamp || a == kAddrWrap || a == kAddrMirror || a == kAddrMirrorOnce;
}

// Maps an unsigned field of the given width to 0..1 so that all ones gives exactly 1: a 5-bit 31
// is 31 / 31. The width must stay below 32 for the shift to be defined.
float Unit(uint32_t v, uint32_t bits) { return static_cast<float>(v) / static_cast<float>((1u << bits) - 1); }

// Assembled byte by byte, so the result is little-endian on any host and the pointer needs no
// alignment.
uint32_t Load16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Load32(const uint8_t* p) { return Load16(p) | Load16(p + 2) << 16; }

// The R5G6B5 end colours of a colour block and its palette of four.
void Palette(const uint8_t* b, bool four, float pal[4][4]) {
    // The raw 16-bit words are kept because their order, not the decoded colours, selects the
    // palette mode below.
    const uint32_t c[2] = {Load16(b), Load16(b + 2)};
    for (int k = 0; k < 2; ++k) {
        pal[k][0] = Unit(c[k] >> 11, 5);
        pal[k][1] = Unit((c[k] >> 5) & 0x3F, 6);
        pal[k][2] = Unit(c[k] & 0x1F, 5);
        pal[k][3] = 1.0f;
    }
    for (int ch = 0; ch < 3; ++ch) {
        // The first word being greater selects four opaque colours, with entries 2 and 3 at one
        // and two thirds of the way. Otherwise entry 2 is the midpoint and entry 3 is transparent
        // black. Equal words take the second path. With `four` set the order is ignored.
        if (four || c[0] > c[1]) {
            pal[2][ch] = (2 * pal[0][ch] + pal[1][ch]) / 3;
            pal[3][ch] = (pal[0][ch] + 2 * pal[1][ch]) / 3;
        } else {
            pal[2][ch] = (pal[0][ch] + pal[1][ch]) / 2;
            pal[3][ch] = 0.0f;
        }
    }
    pal[2][3] = 1.0f;
    // Must use the same condition as the colour loop, or entry 3 would get a blended colour with
    // zero alpha, or black with full alpha.
    pal[3][3] = (four || c[0] > c[1]) ? 1.0f : 0.0f;
}

void BlockTexel(uint32_t f, const uint8_t* b, uint32_t x, uint32_t y, float out[4]) {
    // DXT3 and DXT5 blocks hold 8 bytes of alpha before the colour half; a DXT1 block is the
    // colour half alone.
    const uint8_t* colour = f == kFmtDxt1 ? b : b + 8;
    float pal[4][4];
    Palette(colour, f != kFmtDxt1, pal);
    // Two bits per texel, row by row from the lowest bit: texel (1, 2) is number 4 * 2 + 1 = 9, so
    // its index sits at bit 18.
    const uint32_t index = (Load32(colour + 4) >> (2 * (4 * y + x))) & 3;
    for (int c = 0; c < 4; ++c) out[c] = pal[index][c];
    if (f == kFmtDxt3) {
        // DXT3 stores alpha directly, 16 bits to a row and 4 to a texel, and it replaces the
        // palette's alpha of 1.
        out[3] = Unit((Load16(b + 2 * y) >> (4 * x)) & 0xF, 4);
    } else if (f == kFmtDxt5) {
        const uint32_t a0 = b[0], a1 = b[1];
        // The sixteen 3-bit alpha indices fill bytes 2 to 7 and straddle byte and word boundaries,
        // so all 48 bits are gathered before shifting.
        const uint64_t bits = uint64_t{Load16(b + 2)} | uint64_t{Load32(b + 4)} << 16;
        const uint32_t k = static_cast<uint32_t>(bits >> (3 * (4 * y + x))) & 7;
        float a;
        // Index 0 and 1 are the end values themselves. When a0 > a1 the other six are steps of a
        // seventh: a0 = 200, a1 = 60 and k = 2 give (6 * 200 + 60) / 7 = 180. Otherwise 2 to 5 are
        // steps of a fifth, and 6 and 7 are the fixed extremes 0 and 255.
        if (k == 0) a = float(a0);
        else if (k == 1) a = float(a1);
        else if (a0 > a1) a = (float(8 - k) * a0 + float(k - 1) * a1) / 7.0f;
        else if (k == 6) a = 0.0f;
        else if (k == 7) a = 255.0f;
        else a = (float(6 - k) * a0 + float(k - 1) * a1) / 5.0f;
        out[3] = a / 255.0f;
    }
}

// Texel (x, y) of a level, inside it.
void Texel(const Eng3dSampler& t, const Eng3dTexLevel& l, uint32_t x, uint32_t y, float out[4]) {
    bool block = false;
    const uint32_t unit = UnitBytes(t.format, &block);
    if (block) {
        // Pitch counts bytes per row of blocks here, not per row of texels. Blocks are addressed
        // linearly, which holds because Eng3dSamplerBegin refuses tiled block formats.
        BlockTexel(t.format, l.base + uint64_t{y / 4} * l.pitch + uint64_t{x / 4} * unit, x % 4, y % 4, out);
        return;
    }
    // Just the fields set here describe the level to Eng3dPixelOffset, which turns (x, y) into a
    // byte offset for linear and tiled layouts alike.
    Eng3dSurface tiles;
    tiles.width = l.width;
    tiles.pitch = l.pitch;
    tiles.tiled = l.tiled;
    const uint8_t* p = l.base + Eng3dPixelOffset(tiles, unit, x, y);
    const uint32_t v = unit == 4 ? Load32(p) : unit == 2 ? Load16(p) : p[0];
    // Alpha starts at 1 so that formats without an alpha channel come out opaque; the cases with
    // alpha overwrite it and fall through to share the colour decoding of their X twin.
    float r = 0, g = 0, b = 0, a = 1;
    switch (t.format) {
    case kFmtA8R8G8B8: a = Unit(v >> 24, 8); [[fallthrough]];
    case kFmtX8R8G8B8: r = Unit((v >> 16) & 0xFF, 8); g = Unit((v >> 8) & 0xFF, 8); b = Unit(v & 0xFF, 8); break;
    case kFmtR5G6B5: r = Unit(v >> 11, 5); g = Unit((v >> 5) & 0x3F, 6); b = Unit(v & 0x1F, 5); break;
    case kFmtA1R5G5B5: a = float(v >> 15); [[fallthrough]];
    case kFmtX1R5G5B5: r = Unit((v >> 10) & 0x1F, 5); g = Unit((v >> 5) & 0x1F, 5); b = Unit(v & 0x1F, 5); break;
    case kFmtA4R4G4B4: a = Unit(v >> 12, 4); [[fallthrough]];
    case kFmtX4R4G4B4: r = Unit((v >> 8) & 0xF, 4); g = Unit((v >> 4) & 0xF, 4); b = Unit(v & 0xF, 4); break;
    case kFmtL8: r = g = b = Unit(v, 8); break;
    case kFmtA8: a = Unit(v, 8); break;  // colour 0, as Direct3D 9 samples it
    case kFmtA8L8: r = g = b = Unit(v & 0xFF, 8); a = Unit(v >> 8, 8); break;
    // The formats of fewer channels read the missing ones as 1, as Direct3D 9
    // samples them.
    case kFmtA8B8G8R8: a = Unit(v >> 24, 8); [[fallthrough]];
    case kFmtX8B8G8R8: r = Unit(v & 0xFF, 8); g = Unit((v >> 8) & 0xFF, 8); b = Unit((v >> 16) & 0xFF, 8); break;
    case kFmtA2R10G10B10:
        a = Unit(v >> 30, 2), r = Unit((v >> 20) & 0x3FF, 10), g = Unit((v >> 10) & 0x3FF, 10), b = Unit(v & 0x3FF, 10);
        break;
    case kFmtA2B10G10R10:
        a = Unit(v >> 30, 2), b = Unit((v >> 20) & 0x3FF, 10), g = Unit((v >> 10) & 0x3FF, 10), r = Unit(v & 0x3FF, 10);
        break;
    case kFmtL16: r = g = b = Unit(v, 16); break;
    case kFmtG16R16: r = Unit(v & 0xFFFF, 16), g = Unit(v >> 16, 16), b = 1; break;
    case kFmtR16F: r = Eng3dHalf(uint16_t(v)), g = b = 1; break;
    case kFmtG16R16F: r = Eng3dHalf(uint16_t(v)), g = Eng3dHalf(uint16_t(v >> 16)), b = 1; break;
    // The 32 bits already are the float, so they are copied as bits; a cast would convert the
    // integer's value instead.
    case kFmtR32F: std::memcpy(&r, &v, 4), g = b = 1; break;
    default: break;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// Texel index i of a row or column of n under an address mode; false for
// the border colour.
bool Address(uint32_t mode, int64_t i, uint32_t n, uint32_t* out) {
    const int64_t m = n;
    switch (mode) {
    // The remainder of a negative number is negative in C++, so n is added and the remainder taken
    // again: with n = 4, index -1 gives -1, then 3.
    case kAddrWrap: i = ((i % m) + m) % m; break;
    case kAddrMirror: {
        // The pattern repeats every 2n texels, the second half running backwards. With n = 4,
        // index 5 reads texel 8 - 1 - 5 = 2, and index -1 becomes 7 and reads texel 0, so edge
        // texels appear twice.
        const int64_t k = ((i % (2 * m)) + 2 * m) % (2 * m);
        i = k < m ? k : 2 * m - 1 - k;
        break;
    }
    // Mirrors about 0 a single time and then clamps: with n = 4, index -2 reads texel 1, while -9
    // and 9 both read texel 3.
    case kAddrMirrorOnce: i = std::clamp<int64_t>(i < 0 ? -1 - i : i, 0, m - 1); break;
    case kAddrBorder:
        if (i < 0 || i >= m) return false;
        break;
    default: i = std::clamp<int64_t>(i, 0, m - 1); break;
    }
    *out = static_cast<uint32_t>(i);
    return true;
}

void Fetch(const Eng3dSampler& t, const Eng3dTexLevel& l, int64_t x, int64_t y, float out[4]) {
    uint32_t ax = 0, ay = 0;
    // One axis falling outside under border mode is enough to make the whole texel the border
    // colour, whatever the other axis does.
    if (!Address(t.address_u, x, l.width, &ax) || !Address(t.address_v, y, l.height, &ay)) {
        for (int c = 0; c < 4; ++c) out[c] = t.border[c];
        return;
    }
    Texel(t, l, ax, ay, out);
}

// Texel coordinates stay where their floor fits comfortably: far values
// wrap and clamp the same as the limit.
double Scaled(float c, uint32_t n) {
    // NaN and infinity become 0, because std::clamp cannot bound a NaN and converting one to an
    // integer is undefined.
    const double v = std::isfinite(c) ? double(c) * n : 0.0;
    return std::clamp(v, -double(1 << 24), double(1 << 24));
}

void SamplePlane(const Eng3dSampler& t, const Eng3dTexLevel& l, bool linear, float u, float v, float out[4]) {
    const double x = Scaled(u, l.width), y = Scaled(v, l.height);
    if (!linear) {
        // Floor rather than truncation, so that -0.25 belongs to texel -1 and not to texel 0.
        Fetch(t, l, static_cast<int64_t>(std::floor(x)), static_cast<int64_t>(std::floor(y)), out);
        return;
    }
    // Texel centres lie at half positions, so half a texel is taken off to find the left and upper
    // neighbours. At width 4, u = 0.5 gives x = 2 and fx = 1.5: texels 1 and 2 weigh one half
    // each. At u = 0, x0 is -1 and the address mode decides what lies there.
    const double fx = x - 0.5, fy = y - 0.5;
    const int64_t x0 = static_cast<int64_t>(std::floor(fx)), y0 = static_cast<int64_t>(std::floor(fy));
    const float ax = static_cast<float>(fx - double(x0)), ay = static_cast<float>(fy - double(y0));
    float t00[4], t10[4], t01[4], t11[4];
    // Each of the four neighbours is addressed on its own, so a footprint across an edge can blend
    // wrapped texels or the border colour with texels inside.
    Fetch(t, l, x0, y0, t00);
    Fetch(t, l, x0 + 1, y0, t10);
    Fetch(t, l, x0, y0 + 1, t01);
    Fetch(t, l, x0 + 1, y0 + 1, t11);
    for (int c = 0; c < 4; ++c) {
        const float top = t00[c] + (t10[c] - t00[c]) * ax, bottom = t01[c] + (t11[c] - t01[c]) * ax;
        out[c] = top + (bottom - top) * ay;
    }
}

// Level `level` at (u, v), of a volume at w too: point sampling takes the
// slice under w, bilinear the two around it (slice centres at (k + 0.5) /
// depth) and blends them, so a linear mip filter makes it trilinear in w.
void SampleLevel(const Eng3dSampler& t, uint32_t level, bool linear, float u, float v, float w, float out[4]) {
    const Eng3dTexLevel& l = t.level[level];
    if (!t.volume) {
        SamplePlane(t, l, linear, u, v, out);
        return;
    }
    auto plane = [&](int64_t k, float o[4]) {
        uint32_t z = 0;
        // Border mode applies in depth too: a slice outside the volume contributes the plain
        // border colour without reading memory.
        if (!Address(t.address_w, k, l.depth, &z)) {
            for (int c = 0; c < 4; ++c) o[c] = t.border[c];
            return;
        }
        // A copy of the level with its base moved to slice z lets SamplePlane treat the slice as
        // an ordinary 2D level.
        Eng3dTexLevel slice = l;
        slice.base += z * l.slice;
        SamplePlane(t, slice, linear, u, v, o);
    };
    const double zc = Scaled(w, l.depth);
    if (!linear) {
        plane(static_cast<int64_t>(std::floor(zc)), out);
        return;
    }
    const double fz = zc - 0.5;
    const int64_t k0 = static_cast<int64_t>(std::floor(fz));
    const float a = static_cast<float>(fz - double(k0));
    float p0[4], p1[4];
    plane(k0, p0);
    plane(k0 + 1, p1);
    for (int c = 0; c < 4; ++c) out[c] = p0[c] + (p1[c] - p0[c]) * a;
}

// The size fields have 12 bits and cannot hold 4096, so 0 stands for it.
uint32_t SizeField(uint32_t v) { return v ? v : 4096; }

}  // namespace

bool Eng3dTexPlanesOf(const Eng3dVertex& v0, const Eng3dVertex& v1, const Eng3dVertex& v2, bool perspective,
                      Eng3dTexPlanes* out) {
    const double x0 = v0.x / 16.0, y0 = v0.y / 16.0, x1 = v1.x / 16.0, y1 = v1.y / 16.0, x2 = v2.x / 16.0,
                 y2 = v2.y / 16.0;
    const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    // det is twice the signed area of the triangle; zero means its corners lie on a line and no
    // unique plane exists. The planes in *out are then not written. Either winding is accepted, as
    // the sign cancels in the division.
    if (det == 0.0) return false;
    // The plane c + a x + b y through the three values.
    auto plane = [&](double f0, double f1, double f2, double p[3]) {
        const double a = ((f1 - f0) * (y2 - y0) - (f2 - f0) * (y1 - y0)) / det;
        const double b = ((f2 - f0) * (x1 - x0) - (f1 - f0) * (x2 - x0)) / det;
        p[0] = f0 - a * x0 - b * y0;
        p[1] = a;
        p[2] = b;
    };
    // Coordinates are not linear on screen under perspective, but coordinate times rhw and rhw
    // itself are, so those get the planes. Dividing the one by the other at a pixel gives the
    // coordinate back. Without perspective q is 1 everywhere and the division changes nothing.
    const double q0 = perspective ? v0.rhw : 1.0, q1 = perspective ? v1.rhw : 1.0, q2 = perspective ? v2.rhw : 1.0;
    plane(q0, q1, q2, out->q);
    for (uint32_t k = 0; k < kEng3dTexCoords; ++k)
        for (int c = 0; c < 4; ++c)
            plane(q0 * v0.tex[k][c], q1 * v1.tex[k][c], q2 * v2.tex[k][c], out->tex[k][c]);
    return true;
}

// False means a fault was raised. True does not mean there is a texture: an unbound sampler also
// succeeds, with `bound` left false, and samples as opaque black.
bool Eng3dSamplerBegin(EngState& s, const Eng3d& e, uint32_t sampler, Eng3dSampler* out) {
    *out = Eng3dSampler{};
    if (sampler >= kEng3dSamplers) {
        FAULT3D(s, Unsupported3d, "sampler %u has no texture words", sampler);
        return false;
    }
    const auto word = [&](uint32_t k) { return Eng3dWord(e, nivra::G4SamplerWord(sampler, k)); };
    // Where each level lies: from the binding, else the texture words.
    uint64_t offset[kEng3dMaxLevels] = {};
    uint32_t pitch[kEng3dMaxLevels] = {};
    uint32_t width = 0, height = 0, levels = 1;
    bool tiled = false;
    const Engine3dTexture& b = e.binding.texture[sampler];
    if (b.bound) {
        // A binding supplies layout only, and always a linear 2D one; filters, level limits,
        // addressing and border still come from the sampler's words further down.
        out->format = b.format & 0xFFFF;
        width = b.width;
        height = b.height;
        levels = b.levels;
        for (uint32_t l = 0; l < kEng3dMaxLevels; ++l) {
            offset[l] = b.offset[l];
            pitch[l] = b.pitch[l];
        }
    } else {
        const uint32_t t = nivra::kG4SamplerTexture;
        const uint32_t format = word(t + nivra::kG4SurfFormat);
        if (!(format & nivra::kG4SurfBound)) return true;  // unbound
        tiled = (format & nivra::kG4SurfTiled) != 0;
        out->format = format & 0xFFFF;
        const uint32_t size = word(t + nivra::kG4SurfSize);
        width = SizeField(size & 0xFFF);
        height = SizeField((size >> 12) & 0xFFF);
        levels = word(nivra::kG4SamplerLevels) & 0xF;
        if (levels == 0) levels = 1;
        // The high word supplies the address bits from 24 upwards, as it does for the other levels
        // and for the face stride.
        offset[0] = uint64_t{word(t + nivra::kG4SurfAddressLow)} | uint64_t{word(t + nivra::kG4SurfAddressHigh)} << 24;
        pitch[0] = word(t + nivra::kG4SurfPitch);
        // Read for all levels without regard to `levels`; entries above max_level go unused.
        for (uint32_t l = 1; l < kEng3dMaxLevels; ++l) {
            const uint32_t k = nivra::G4SamplerLevelWord(l);
            offset[l] = uint64_t{word(k)} | uint64_t{word(k + 1)} << 24;
            pitch[l] = word(k + 2);
        }
    }
    bool block = false;
    const uint32_t unit = UnitBytes(out->format, &block);
    if (unit == 0) {
        FAULT3D(s, Unsupported3d, "sampler %u: texture format 0x%X is not sampled", sampler, out->format);
        return false;
    }
    // Texel addresses blocks linearly, so a tiled block texture would be read from the wrong
    // places.
    if (tiled && block) {
        FAULT3D(s, Unsupported3d, "sampler %u: a tiled texture of block format 0x%X", sampler, out->format);
        return false;
    }
    // Keeps the level loop inside the fixed arrays and the size arithmetic small. The test for 0
    // matters for a binding, since SizeField cannot return it.
    if (levels > kEng3dMaxLevels || width == 0 || height == 0 || width > 4096 || height > 4096) {
        FAULT3D(s, BadDraw, "sampler %u: a texture of %ux%u with %u levels", sampler, width, height, levels);
        return false;
    }
    out->levels = levels;

    // Level of detail, filters, addressing, border.
    const uint32_t lod = word(0), filter = word(1), address = word(2);
    // The limits are held to the levels that exist: with 4 levels, a field of 63 becomes 3. The
    // maximum is settled first and caps the minimum, because std::clamp in Eng3dSample needs
    // min_level <= max_level.
    out->max_level = std::min((lod >> 6) & 0x3F, levels - 1);
    out->min_level = std::min(lod & 0x3F, out->max_level);
    // Shifting the field up to bit 31 and back down copies its sign bit. The unit is 1/32 of a
    // level: 0x3E0 becomes -32, a bias of -1.0, and 0x020 becomes +1.0.
    const int32_t bias = static_cast<int32_t>(((lod >> 12) & 0x3FF) << 22) >> 22;  // 10-bit two's complement
    out->bias = static_cast<float>(bias) / 32.0f;
    // Any nonzero magnify or minify field means linear. The mip field has three outcomes: 0 stays
    // at min_level, 1 takes the nearest level, and 2 or more blends two levels.
    out->mag = ((filter >> 7) & 7) ? 1 : 0;
    out->min = ((filter >> 4) & 7) ? 1 : 0;
    out->mip = std::min(filter & 0xF, 2u);
    out->address_u = address & 7;
    out->address_v = (address >> 3) & 7;
    if (!KnownAddress(out->address_u) || !KnownAddress(out->address_v)) {
        FAULT3D(s, Unsupported3d, "sampler %u: address word 0x%06X has an unknown mode", sampler, address);
        return false;
    }
    const uint32_t rgb = word(3), alpha = word(4) & 0xFF;
    out->border[0] = Unit((rgb >> 16) & 0xFF, 8);
    out->border[1] = Unit((rgb >> 8) & 0xFF, 8);
    out->border[2] = Unit(rgb & 0xFF, 8);
    out->border[3] = Unit(alpha, 8);

    // Cube and volume layouts are described by the texture words, so they are considered just when
    // those words supplied the texture.
    if (!b.bound) {
        const uint32_t kind = word(nivra::kG4SamplerKind) & 3;
        if (kind == nivra::kG4SamplerKindCube) {
            out->cube = true;
            out->face_stride = uint64_t{word(nivra::kG4SamplerFaceStride)} |
                               uint64_t{word(nivra::kG4SamplerFaceStride + 1)} << 24;
            // Replaces the modes read above, though those were already checked, so a cube map with
            // an unknown U or V mode still faults.
            out->address_u = out->address_v = kAddrClamp;  // a face's edge is its neighbour's
        } else if (kind == nivra::kG4SamplerKindVolume) {
            out->volume = true;
            out->address_w = (address >> 6) & 7;
            if (!KnownAddress(out->address_w)) {
                FAULT3D(s, Unsupported3d, "sampler %u: address word 0x%06X has an unknown W mode", sampler, address);
                return false;
            }
        } else if (kind != nivra::kG4SamplerKind2d) {
            FAULT3D(s, Unsupported3d, "sampler %u: a cube map whose faces are not at one stride (kind %u)", sampler,
                    kind);
            return false;
        }
    }
    // Every level that can be sampled lies inside video memory (of a cube
    // map, in every face: faces 0 and 5 bound the others).
    for (uint32_t l = 0; l <= out->max_level; ++l) {
        Eng3dTexLevel& lv = out->level[l];
        // Each level halves the size, rounding down but not below 1: level 5 of a 256x16 texture
        // is 8x1.
        lv.width = std::max(width >> l, 1u);
        lv.height = std::max(height >> l, 1u);
        lv.pitch = pitch[l];
        lv.tiled = tiled;
        // Block formats count in 4x4 blocks, and a partial block takes up a whole one: a DXT1
        // level 10 texels wide has 3 blocks, 24 bytes to a row.
        const uint64_t row = block ? uint64_t{(lv.width + 3) / 4} * unit : uint64_t{lv.width} * unit;
        const uint64_t rows = block ? (lv.height + 3) / 4 : lv.height;
        if (!tiled && lv.pitch < row) {
            FAULT3D(s, BadDraw, "sampler %u level %u: pitch %u is less than a row of %llu bytes", sampler, l, lv.pitch,
                    static_cast<unsigned long long>(row));
            return false;
        }
        Eng3dSurface span;
        span.width = lv.width;
        span.height = lv.height;
        span.pitch = lv.pitch;
        span.tiled = true;
        // The last row of a linear level needs its own bytes but not a full pitch, so a texture
        // ending right at the end of memory is accepted: pitch 256, 64 rows of 200 bytes make 256
        // * 63 + 200 = 16328.
        uint64_t bytes = tiled ? Eng3dSurfaceSpan(span, unit) : uint64_t{lv.pitch} * (rows - 1) + row;
        if (out->volume) {
            // Slices the pitch times the level's rows apart: level 0's halved.
            const uint32_t depth0 = (word(nivra::kG4SamplerKind) >> nivra::kG4SamplerDepthShift) & nivra::kG4SamplerDepthBits;
            // For a volume, the word that holds a cube map's face stride gives the rows between
            // level 0's slices instead.
            const uint32_t rows0 = std::max(word(nivra::kG4SamplerFaceStride), 1u);
            // Rounds up, unlike the level's height: 10 rows at level 2 give (10 + 3) >> 2 = 3.
            // Block formats then turn texel rows into block rows.
            const uint64_t slice_rows = std::max<uint64_t>(1, (uint64_t{rows0} + (uint64_t{1} << l) - 1) >> l);
            lv.depth = std::max(std::max(depth0, 1u) >> l, 1u);
            lv.slice = uint64_t{lv.pitch} * (block ? (slice_rows + 3) / 4 : slice_rows);
            // A single slice has no successor to overlap, so its distance does not matter.
            if (lv.slice < bytes && lv.depth > 1) {
                FAULT3D(s, BadDraw, "sampler %u level %u: slices of %llu bytes overlap", sampler, l,
                        static_cast<unsigned long long>(lv.slice));
                return false;
            }
            // The last slice adds just its own bytes, like the last row within a slice, so that
            // the range check covers what can be read and no more.
            bytes += lv.slice * (lv.depth - 1);
        }
        lv.base = EngLocal(s, offset[l], bytes);
        // A failed check on the last face clears the base, so both failures share the fault below.
        if (out->cube && lv.base && !EngLocal(s, offset[l] + 5 * out->face_stride, bytes)) lv.base = nullptr;
        if (!lv.base) {
            EngFault(s, EngineFaultKind::BusAddress, offset[l],
                     "3d: sampler %u level %u at 0x%llX + 0x%llX is outside video memory", sampler, l,
                     static_cast<unsigned long long>(offset[l]), static_cast<unsigned long long>(bytes));
            return false;
        }
    }
    // Set last, so a sampler abandoned at any earlier return still reads as unbound.
    out->bound = true;
    return true;
}

// d holds the change of (u, v) along one screen axis in its first pair and along the other in its
// second. r is the W coordinate and matters to volumes alone; it plays no part in the level of
// detail.
void Eng3dSample(const Eng3dSampler& t, float u, float v, const float d[4], float bias, float out[4], float r) {
    if (!t.bound) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    // The level of detail: log2 of the longer of the footprint's two axes in
    // level-0 texels.
    const double w = t.level[0].width, h = t.level[0].height;
    // Scaling by level 0's size turns the derivatives into texels: 1/64 in u on a width of 256 is
    // 4 texels, and log2 of 4 selects level 2.
    const double rx = std::hypot(double(d[0]) * w, double(d[1]) * h), ry = std::hypot(double(d[2]) * w, double(d[3]) * h);
    const double rho = std::max(rx, ry);
    // A footprint of zero or one that is not finite has no usable logarithm; -64 stands in as
    // strong magnification.
    double lambda = (std::isfinite(rho) && rho > 0.0 ? std::log2(rho) : -64.0) + t.bias + bias;
    // The bias argument can itself be NaN or infinite; without this the level below could not be
    // converted to an integer.
    if (!std::isfinite(lambda)) lambda = 0.0;
    // Decided before the clamp to the level limits, so a high min_level does not turn
    // magnification into minification.
    const bool magnify = lambda <= 0.0;
    const bool linear = magnify ? t.mag != 0 : t.min != 0;
    if (magnify || t.mip == 0) {
        SampleLevel(t, t.min_level, linear, u, v, r, out);
        return;
    }
    const double l = std::clamp(lambda, double(t.min_level), double(t.max_level));
    if (t.mip == 1) {
        // Rounds to the nearest level, halves upwards: 1.5 takes level 2. As l is at most
        // max_level, a whole number, rounding cannot pass it.
        SampleLevel(t, static_cast<uint32_t>(std::floor(l + 0.5)), linear, u, v, r, out);
        return;
    }
    // l = 2.25 blends levels 2 and 3 with weight 0.25 on level 3. At max_level both indices are
    // the same and the weight is 0, so no level past the last is read.
    const uint32_t l0 = static_cast<uint32_t>(std::floor(l)), l1 = std::min(l0 + 1, t.max_level);
    const float f = static_cast<float>(l - l0);
    float a[4], b[4];
    SampleLevel(t, l0, linear, u, v, r, a);
    SampleLevel(t, l1, linear, u, v, r, b);
    for (int c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * f;
}

void Eng3dSampleCube(const Eng3dSampler& t, const float dir[3], const float d[4], float bias, float out[4]) {
    if (!t.bound) {
        Eng3dSample(t, 0, 0, d, bias, out);
        return;
    }
    // The face of the major axis (x before y before z when equal) and its
    // coordinates, as Direct3D 9 defines them: (sc / ma + 1) / 2, (tc / ma + 1) / 2.
    const float x = dir[0], y = dir[1], z = dir[2];
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    uint32_t face;
    float sc, tc, ma;
    // Example: (2, 1, -1) has x as its major axis and selects face 0 with sc = 1, tc = -1, ma = 2,
    // hence u = 0.75 and v = 0.25.
    if (ax >= ay && ax >= az) {
        face = x >= 0 ? 0 : 1, sc = x >= 0 ? -z : z, tc = -y, ma = ax;
    } else if (ay >= az) {
        face = y >= 0 ? 2 : 3, sc = x, tc = y >= 0 ? z : -z, ma = ay;
    } else {
        face = z >= 0 ? 4 : 5, sc = z >= 0 ? x : -x, tc = -y, ma = az;
    }
    // A zero direction, or a major axis that is not finite, has no face; the centre of face 0 is
    // used so that the divisions below stay defined.
    if (!(ma > 0.0f) || !std::isfinite(ma)) {
        face = 0, sc = tc = 0.0f, ma = 1.0f;
    }
    // The sampler is copied because its bases are moved to the chosen face while the caller's is
    // const. After that Eng3dSample sees a plain 2D texture with clamped edges.
    Eng3dSampler f = t;
    f.cube = false;
    for (uint32_t l = 0; l <= t.max_level && l < nivra::kG4MaxLevels; ++l)
        if (f.level[l].base) f.level[l].base += face * t.face_stride;
    // The footprint on the face: the direction's derivatives over 2 ma.
    const float k = 0.5f / ma;
    const float fd[4] = {d[0] * k, d[1] * k, d[2] * k, d[3] * k};
    Eng3dSample(f, (sc / ma + 1.0f) * 0.5f, (tc / ma + 1.0f) * 0.5f, fd, bias, out);
}

}  // namespace plat
