// The per-fragment side of the generation-4 3D engine: the draw's render
// target and depth buffer (from the binding, or from the image words the
// driver sends), the clip rectangle, and for each fragment its colour (the
// pixel program, or its diffuse colour), the alpha test, fog, the stencil
// and depth tests and writes, blending and the write under the colour write
// mask (engine3d.h says which words say what).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/chip/engine3d_internal.h"

namespace plat {

namespace {

// A packed colour format: red, green, blue, alpha at these bits (0 bits: the
// channel is not stored, alpha reads 1); the X bits are written as ones.
struct ColorFormat {
    uint32_t code;
    Engine3dFormat format;
    uint32_t bytes;
    uint8_t shift[4], bits[4];
    uint8_t x_shift, x_bits;
    uint8_t kind;  // the channels: kUnorm, kHalf or kSingle
};
constexpr uint8_t kUnorm = 0, kHalf = 1, kSingle = 2;

constexpr ColorFormat kColorFormats[] = {
    {0x2030, Engine3dFormat::A8R8G8B8, 4, {16, 8, 0, 24}, {8, 8, 8, 8}, 0, 0},
    {0x2031, Engine3dFormat::X8R8G8B8, 4, {16, 8, 0, 0}, {8, 8, 8, 0}, 24, 8},
    {0x1018, Engine3dFormat::R5G6B5, 2, {11, 5, 0, 0}, {5, 6, 5, 0}, 0, 0},
    {0x1019, Engine3dFormat::A1R5G5B5, 2, {10, 5, 0, 15}, {5, 5, 5, 1}, 0, 0},
    {0x101A, Engine3dFormat::X1R5G5B5, 2, {10, 5, 0, 0}, {5, 5, 5, 0}, 15, 1},
    {0x101B, Engine3dFormat::A4R4G4B4, 2, {8, 4, 0, 12}, {4, 4, 4, 4}, 0, 0},
    {0x2038, Engine3dFormat::A8B8G8R8, 4, {0, 8, 16, 24}, {8, 8, 8, 8}, 0, 0},
    {0x2039, Engine3dFormat::X8B8G8R8, 4, {0, 8, 16, 0}, {8, 8, 8, 0}, 24, 8},
    {0x203A, Engine3dFormat::A2R10G10B10, 4, {20, 10, 0, 30}, {10, 10, 10, 2}, 0, 0},
    {0x203B, Engine3dFormat::A2B10G10R10, 4, {0, 10, 20, 30}, {10, 10, 10, 2}, 0, 0},
    {0x203E, Engine3dFormat::R32F, 4, {0, 0, 0, 0}, {32, 0, 0, 0}, 0, 0, kSingle},
    {0x203D, Engine3dFormat::G16R16F, 4, {0, 16, 0, 0}, {16, 16, 0, 0}, 0, 0, kHalf},
    {0x102C, Engine3dFormat::R16F, 2, {0, 0, 0, 0}, {16, 0, 0, 0}, 0, 0, kHalf},
    {0x805, Engine3dFormat::L8, 1, {0, 0, 0, 0}, {8, 0, 0, 0}, 0, 0},
    {0x1029, Engine3dFormat::A8L8, 2, {0, 0, 0, 8}, {8, 0, 0, 8}, 0, 0},
    {0x1028, Engine3dFormat::L16, 2, {0, 0, 0, 0}, {16, 0, 0, 0}, 0, 0},
};

// A depth format: the depth in `bits` bits from `shift` (or a float), the
// stencil in bits 0-7 when it has one.
struct DepthFormat {
    uint32_t code;
    Engine3dFormat format;
    uint32_t bytes, bits, shift;
    bool stencil, is_float;
};

constexpr DepthFormat kDepthFormats[] = {
    {0x101D, Engine3dFormat::D16, 2, 16, 0, false, false},
    {0x2032, Engine3dFormat::D24X8, 4, 24, 8, false, false},
    {0x2033, Engine3dFormat::D24S8, 4, 24, 8, true, false},
    {0x203F, Engine3dFormat::D32, 4, 32, 0, false, false},
    {0x2040, Engine3dFormat::D32F, 4, 32, 0, false, true},
};

const ColorFormat* ColorFormatOf(uint32_t code) {
    for (const ColorFormat& f : kColorFormats)
        if (f.code == code) return &f;
    return nullptr;
}

const DepthFormat* DepthFormatOf(uint32_t code) {
    for (const DepthFormat& f : kDepthFormats)
        if (f.code == code) return &f;
    return nullptr;
}

uint32_t CodeOf(Engine3dFormat format) {
    for (const ColorFormat& f : kColorFormats)
        if (f.format == format) return f.code;
    for (const DepthFormat& f : kDepthFormats)
        if (f.format == format) return f.code;
    return 0;
}

uint32_t Ones(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// D3DCMPFUNC - 1.
template <typename T>
bool Compare(uint32_t func, T a, T b) {
    switch (func & 7) {
        case 0: return false;
        case 1: return a < b;
        case 2: return a == b;
        case 3: return a <= b;
        case 4: return a > b;
        case 5: return a != b;
        case 6: return a >= b;
        default: return true;
    }
}

// A sign-less reduced float of `fraction` fraction bits (a float's bits from
// 23 - fraction up) back to a float.
float ReducedFloat(uint32_t v, uint32_t fraction) {
    const uint32_t bits = (v << (23 - fraction)) & 0x7FFFFFFFu;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN -> 0

uint32_t Load(const uint8_t* p, uint32_t bytes) {
    if (bytes == 1) return p[0];
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store(uint8_t* p, uint32_t bytes, uint32_t v) {
    if (bytes == 1) {
        p[0] = static_cast<uint8_t>(v);
    } else if (bytes == 2) {
        const uint16_t h = static_cast<uint16_t>(v);
        std::memcpy(p, &h, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

}  // namespace

// What every fragment of the draw goes through. Index 0 of the stencil
// arrays is the front (clockwise) face, 1 the back; of the blend arrays 0
// is colour, 1 alpha.
struct Eng3dFragmentOps {
    const ColorFormat* color = nullptr;
    uint32_t write_bits = 0;  // bits of a target pixel the colour write mask lets through
    uint32_t ones = 0;        // X bits, written as ones

    bool alpha_test = false;
    uint32_t alpha_func = 7, alpha_ref = 0;

    const DepthFormat* depth = nullptr;  // null: no depth buffer is used
    bool depth_test = false, depth_write = false;
    uint32_t depth_func = 7;
    double zmin = 0.0, zrange = 1.0;
    double depth_bias = 0.0, slope_bias = 0.0;  // words 22-24

    bool stencil = false;
    uint32_t ref[2] = {}, mask[2] = {}, write_mask[2] = {};
    uint32_t fail[2] = {}, zfail[2] = {}, pass[2] = {}, func[2] = {};

    bool specular = false;  // word 0 bits 12-15
    bool dither = false;    // word 1907 bit 0, on a target of 16 bits
    bool srgb = false;      // word 83 bits 4 and 6
    bool fog = false;
    uint32_t fog_mode = 0;  // word 112 bits 0-2
    bool fog_of_w = false;  // word 112 bit 4 clear
    float fog_start = 0, fog_end = 0, fog_density = 0, fog_color[3] = {};

    uint32_t blend_mode = 0;
    uint32_t src[2] = {}, dst[2] = {}, op[2] = {};
    float factor[4] = {};  // BLENDFACTOR red, green, blue, alpha
};

namespace {

constexpr uint32_t kFogNone = 0, kFogExp = 3, kFogExp2 = 2, kFogLinear = 5;
constexpr uint32_t kBlendOff = 0, kBlendOne = 1, kBlendSeparate = 6;
constexpr uint32_t kBlendBothSrcAlpha = 12, kBlendBothInvSrcAlpha = 13;
constexpr uint32_t kOpAdd = 1, kOpSubtract = 2, kOpMin = 4, kOpMax = 5;  // 3: reverse subtract

// A surface from six image words (nivra/g4_engine_words.h); false when not bound.
bool SurfaceFromWords(const Eng3d& e, uint32_t first, Eng3dSurface* t) {
    const uint32_t* w = e.image + first;
    if (!(w[nivra::kG4SurfFormat] & nivra::kG4SurfBound)) return false;
    t->offset = uint64_t{w[nivra::kG4SurfAddressLow]} | (uint64_t{w[nivra::kG4SurfAddressHigh]} << 24);
    t->pitch = w[nivra::kG4SurfPitch];
    t->width = w[nivra::kG4SurfSize] & 0xFFF;
    t->height = (w[nivra::kG4SurfSize] >> 12) & 0xFFF;
    if (t->width == 0) t->width = 4096;
    if (t->height == 0) t->height = 4096;
    t->format = w[nivra::kG4SurfFormat] & 0xFFFF;
    t->tiled = (w[nivra::kG4SurfFormat] & nivra::kG4SurfTiled) != 0;
    return true;
}

void SurfaceFromBinding(const Engine3dTarget& b, Eng3dSurface* t) {
    t->offset = b.offset;
    t->pitch = b.pitch;
    t->width = b.width;
    t->height = b.height;
    t->format = CodeOf(b.format);
    t->tiled = b.tiled;
}

// The surface's memory, or a fault: false when the draw cannot use it.
bool MapSurface(EngState& s, Eng3dSurface* t, uint32_t bytes, const char* what) {
    if (t->width == 0 || t->height == 0) return false;
    const uint64_t span = Eng3dSurfaceSpan(*t, bytes);
    if (span == 0) {
        FAULT3D(s, BadDraw, "%s pitch %u is less than %u pixels of %u bytes", what, t->pitch, t->width, bytes);
        return false;
    }
    t->base = EngLocal(s, t->offset, span);
    if (!t->base) {
        EngFault(s, EngineFaultKind::BusAddress, t->offset, "3d: %s 0x%llX + 0x%llX is outside video memory", what,
                 static_cast<unsigned long long>(t->offset), static_cast<unsigned long long>(span));
        return false;
    }
    return true;
}

// The render target the binding gives (the tests' road); without one the
// image words of render target 0 say it.
bool ColorTarget(EngState& s, const Eng3d& e, Eng3dSurface* t, const ColorFormat** format) {
    if (e.binding.has_target) {
        SurfaceFromBinding(e.binding.target, t);
    } else if (!SurfaceFromWords(e, nivra::kG4WordRenderTarget, t)) {
        FAULT3D(s, BadDraw, "a draw without a render target");
        return false;
    }
    *format = ColorFormatOf(t->format);
    if (!*format) {
        FAULT3D(s, Unsupported3d, "render-target format 0x%X is not rendered yet", t->format);
        return false;
    }
    return MapSurface(s, t, (*format)->bytes, "render target");
}

// A float of words 22-24 from its bits; 0 unless finite, so that a bias
// never turns the depth into a NaN.
double BiasFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return std::isfinite(f) ? double(f) : 0.0;
}

// The depth/stencil buffer of a draw that tests or writes depth or stencil.
// False when the draw is dropped; *o keeps no depth buffer when the draw
// goes on without one.
bool DepthBuffer(EngState& s, const Eng3d& e, Eng3dPixelState* ps, Eng3dFragmentOps* o) {
    const uint32_t c0 = Eng3dWord(e, 0), c1 = Eng3dWord(e, 1);
    const bool test = (c0 & kEng3dDepthTest) != 0;
    bool write = (c0 & kEng3dDepthWrite) != 0;
    const bool stencil = (c1 & kEng3dStencilOn) != 0;
    if (!test && !write && !stencil) return true;
    Eng3dSurface& d = ps->depth;
    if (e.binding.has_depth) {
        SurfaceFromBinding(e.binding.depth, &d);
    } else if (!SurfaceFromWords(e, nivra::kG4WordDepthBuffer, &d)) {
        // Bit 3 alone may be the dither bit: no buffer, nothing to test.
        if (write) FAULT3D(s, BadDraw, "depth writes without a depth buffer");
        if (stencil) FAULT3D(s, BadDraw, "the stencil test without a depth buffer");
        return true;
    }
    const DepthFormat* f = DepthFormatOf(d.format);
    if (!f) {
        FAULT3D(s, Unsupported3d, "depth-buffer format 0x%X is not rendered", d.format);
        return false;
    }
    if (d.width < ps->color.width || d.height < ps->color.height) {
        FAULT3D(s, BadDraw, "depth buffer %ux%u is smaller than the render target %ux%u", d.width, d.height,
                ps->color.width, ps->color.height);
        return false;
    }
    if (!MapSurface(s, &d, f->bytes, "depth buffer")) return false;
    ps->has_depth = true;
    o->depth = f;
    // On the words' road the depth buffer's format word says whether
    // ZENABLE is on; bit 3 alone only says a buffer is bound.
    const bool enabled =
        e.binding.has_depth || (Eng3dWord(e, nivra::kG4WordDepthBuffer + nivra::kG4SurfFormat) & nivra::kG4SurfDepthTest);
    o->depth_test = (test || write) && enabled;
    write = write && enabled;
    o->depth_write = write;
    o->depth_func = (Eng3dWord(e, kEng3dRegDepthFunc) >> 16) & 7;
    const float zmin = ReducedFloat(e.viewport[4], 15), zmax = ReducedFloat(e.viewport[5], 15);
    o->zmin = zmin;
    o->zrange = double(zmax) - double(zmin);
    const uint32_t top = Eng3dWord(e, kEng3dWordDepthBias + 1);
    o->depth_bias = BiasFloat(Eng3dWord(e, kEng3dWordDepthBias) | (top & 0xFF) << 24);
    o->slope_bias = BiasFloat(Eng3dWord(e, kEng3dWordDepthBias + 2) | (top >> 8 & 0xFF) << 24);
    if (stencil && !f->stencil) {
        FAULT3D(s, BadDraw, "the stencil test on depth format 0x%X, which has no stencil", d.format);
    } else if (stencil) {
        o->stencil = true;
        for (int side = 0; side < 2; ++side) {
            const uint32_t masks = Eng3dWord(e, kEng3dWordStencil + 2 * side);
            const uint32_t ops = Eng3dWord(e, kEng3dWordStencil + 2 * side + 1);
            o->ref[side] = (masks >> 16) & 0xFF;
            o->mask[side] = (masks >> 8) & 0xFF;
            o->write_mask[side] = masks & 0xFF;
            o->pass[side] = ops & 7;
            o->zfail[side] = (ops >> 3) & 7;
            o->fail[side] = (ops >> 6) & 7;
            o->func[side] = (ops >> 16) & 7;
        }
    }
    return true;
}

bool Fog(EngState& s, const Eng3d& e, Eng3dFragmentOps* o) {
    if (!(Eng3dWord(e, 0) & kEng3dFogOn)) return true;
    const uint32_t control = Eng3dWord(e, kEng3dWordFogMode);
    const uint32_t mode = control & 7;
    if (mode != kFogNone && mode != kFogExp && mode != kFogExp2 && mode != kFogLinear) {
        FAULT3D(s, Unsupported3d, "fog mode code %u is not a fog mode", mode);
        return false;
    }
    o->fog = true;
    o->fog_mode = mode;
    o->fog_of_w = !(control & kEng3dFogZ);
    o->fog_start = ReducedFloat(Eng3dWord(e, kEng3dWordFogStart), 7);
    o->fog_end = ReducedFloat(Eng3dWord(e, kEng3dWordFogEnd), 7);
    o->fog_density = ReducedFloat((Eng3dWord(e, kEng3dWordFogDensity) >> 8) & 0x1FFF, 5);
    const uint32_t gb = Eng3dWord(e, kEng3dWordFogColor), r = Eng3dWord(e, kEng3dWordFogColor + 1);
    o->fog_color[0] = Unit(float(r & 0x7FF) / 1024.0f);
    o->fog_color[1] = Unit(float((gb >> 12) & 0x7FF) / 1024.0f);
    o->fog_color[2] = Unit(float(gb & 0x7FF) / 1024.0f);
    return true;
}

bool ValidFactor(uint32_t f) { return f >= 1 && f <= 15; }
bool ValidOp(uint32_t op) { return op >= kOpAdd && op <= kOpMax; }

bool Blending(EngState& s, const Eng3d& e, Eng3dFragmentOps* o) {
    o->blend_mode = Eng3dWord(e, kEng3dWordBlendMode) & 0xF;
    if (o->blend_mode == kBlendOff) return true;
    if (o->blend_mode != kBlendOne && o->blend_mode != kBlendSeparate) {
        FAULT3D(s, Unsupported3d, "blend mode %u is not a blend mode", o->blend_mode);
        return false;
    }
    const uint32_t w = Eng3dWord(e, kEng3dWordBlend);
    o->src[0] = w & 0xF;
    o->dst[0] = (w >> 4) & 0xF;
    o->op[0] = (w >> 8) & 7;
    if (o->blend_mode == kBlendSeparate) {
        o->src[1] = (w >> 12) & 0xF;
        o->dst[1] = (w >> 16) & 0xF;
        o->op[1] = (w >> 20) & 7;
    } else {
        o->src[1] = o->src[0];
        o->dst[1] = o->dst[0];
        o->op[1] = o->op[0];
    }
    for (int k = 0; k < 2; ++k) {
        const bool factors = o->op[k] != kOpMin && o->op[k] != kOpMax;
        if (!ValidOp(o->op[k]) || (factors && (!ValidFactor(o->src[k]) || !ValidFactor(o->dst[k])))) {
            FAULT3D(s, Unsupported3d, "blend word 0x%06X: factors %u, %u and operation %u are not rendered", w,
                    o->src[k], o->dst[k], o->op[k]);
            return false;
        }
    }
    const uint32_t bgr = Eng3dWord(e, kEng3dWordBlendFactor), a = Eng3dWord(e, kEng3dWordBlendFactor + 1);
    o->factor[0] = float((bgr >> 16) & 0xFF) / 255.0f;
    o->factor[1] = float((bgr >> 8) & 0xFF) / 255.0f;
    o->factor[2] = float(bgr & 0xFF) / 255.0f;
    o->factor[3] = float(a & 0xFF) / 255.0f;
    return true;
}

// The colour write mask (bit 0 blue .. 3 alpha) as bits of a target pixel.
void WriteBits(const ColorFormat& f, uint32_t mask, Eng3dFragmentOps* o) {
    static constexpr uint32_t kMaskBit[4] = {4, 2, 1, 8};  // red, green, blue, alpha
    o->color = &f;
    o->write_bits = 0;
    for (int c = 0; c < 4; ++c)
        if (mask & kMaskBit[c]) o->write_bits |= Ones(f.bits[c]) << f.shift[c];
    o->ones = Ones(f.x_bits) << f.x_shift;
    if (mask & 8) o->write_bits |= o->ones;
}

// --- per fragment ------------------------------------------------------------------

uint32_t Unorm(float v, uint32_t bits) {
    const float max = float(Ones(bits));
    return static_cast<uint32_t>(std::floor(Unit(v) * max + 0.5f));
}

// A half float of v: rounded to the nearest, too large ones infinite.
uint32_t ToHalf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    const uint32_t sign = (b >> 16) & 0x8000;
    const int32_t exp = int32_t((b >> 23) & 0xFF) - 127 + 15;
    uint32_t man = b & 0x7FFFFF;
    if (((b >> 23) & 0xFF) == 0xFF) return sign | 0x7C00 | (man ? 0x200 : 0);  // inf, NaN
    if (exp >= 31) return sign | 0x7C00;
    if (exp <= 0) {  // a denormal half, or 0
        if (exp < -10) return sign;
        man |= 0x800000;
        const uint32_t shift = uint32_t(14 - exp);
        const uint32_t h = man >> shift, rest = man & ((1u << shift) - 1), half = 1u << (shift - 1);
        return sign | (h + (rest > half || (rest == half && (h & 1))));
    }
    const uint32_t h = uint32_t(exp) << 10 | man >> 13, rest = man & 0x1FFF;
    return sign | (h + (rest > 0x1000 || (rest == 0x1000 && (h & 1))));  // a carry into the exponent is right
}

// Channel k of a stored pixel as a number (unorm channels in 0-1).
float Decoded(const ColorFormat& cf, int k, uint32_t v) {
    const uint32_t raw = (v >> cf.shift[k]) & Ones(cf.bits[k]);
    if (cf.kind == kSingle) {
        float f;
        std::memcpy(&f, &raw, 4);
        return f;
    }
    if (cf.kind == kHalf) return Eng3dHalf(uint16_t(raw));
    return float(raw) / float(Ones(cf.bits[k]));
}

// A linear colour channel in sRGB (clamped to 0-1 first).
float Srgb(float c) {
    const float v = Unit(c);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// A colour channel of `bits` bits: floor(v (2^bits - 1) + bias), the bias
// 0.5 (the nearest) or the dither matrix's threshold.
uint32_t Dithered(float v, uint32_t bits, float bias) {
    const float max = float(Ones(bits));
    return std::min(static_cast<uint32_t>(std::floor(Unit(v) * max + bias)), Ones(bits));
}

// The alpha test's scale: 8 bits to 0-1024.
uint32_t AlphaScaled(float a) {
    const uint32_t a8 = Unorm(a, 8);
    return a8 == 255 ? 1024 : (a8 << 2) | (a8 >> 6);
}

float FogFactor(const Eng3dFragmentOps& o, const Eng3dFragment& f) {
    const float z = o.fog_of_w ? f.w : f.z;
    switch (o.fog_mode) {
        case kFogLinear: return o.fog_end == o.fog_start ? 0.0f : Unit((o.fog_end - z) / (o.fog_end - o.fog_start));
        case kFogExp: return Unit(std::exp(-o.fog_density * z));
        case kFogExp2: {
            const float d = o.fog_density * z;
            return Unit(std::exp(-d * d));
        }
        default: return Unit(f.fog);  // vertex fog
    }
}

uint32_t StencilOp(uint32_t op, uint32_t v, uint32_t ref) {
    switch (op) {
        case 0: return v;                         // keep
        case 1: return 0;                         // zero
        case 2: return ref;                       // replace
        case 3: return v < 255 ? v + 1 : 255;     // increment, clamped
        case 4: return v > 0 ? v - 1 : 0;         // decrement, clamped
        case 5: return ~v & 0xFF;                 // invert
        case 6: return (v + 1) & 0xFF;            // increment, wrapping
        default: return (v - 1) & 0xFF;           // decrement, wrapping
    }
}

// The stencil and depth tests and their writes: true when the fragment
// goes on.
// The depth tests and writes of a fragment of depth `d` (in the depth
// buffer's range, before the clamp to 0-1).
bool DepthStencil(const Eng3dFragmentOps& o, const Eng3dPixelState& ps, const Eng3dFragment& f, double d) {
    const DepthFormat& df = *o.depth;
    uint8_t* p = ps.depth.base + Eng3dPixelOffset(ps.depth, df.bytes, uint32_t(f.x), uint32_t(f.y));
    const uint32_t stored = Load(p, df.bytes);
    uint32_t out = stored;
    bool depth_pass = true;
    if (o.depth_test) {
        d = d > 0.0 ? (d < 1.0 ? d : 1.0) : 0.0;
        if (df.is_float) {
            float old;
            std::memcpy(&old, &stored, 4);
            const float z = static_cast<float>(d);
            depth_pass = Compare(o.depth_func, z, old);
            std::memcpy(&out, &z, 4);
        } else {
            const uint32_t field = Ones(df.bits) << df.shift;
            const uint32_t z = static_cast<uint32_t>(std::llround(d * double(Ones(df.bits))));
            depth_pass = Compare(o.depth_func, z, (stored & field) >> df.shift);
            out = (stored & ~field) | ((z << df.shift) & field);
        }
        if (!o.depth_write) out = stored;
    }
    bool stencil_pass = true;
    if (o.stencil) {
        const int side = f.back ? 1 : 0;
        const uint32_t v = stored & 0xFF, mask = o.mask[side];
        stencil_pass = Compare(o.func[side], o.ref[side] & mask, v & mask);
        const uint32_t op = !stencil_pass ? o.fail[side] : !depth_pass ? o.zfail[side] : o.pass[side];
        const uint32_t wm = o.write_mask[side];
        const uint32_t nv = (v & ~wm) | (StencilOp(op, v, o.ref[side]) & wm);
        if (!stencil_pass || !depth_pass) out = stored;  // no depth write
        out = (out & ~0xFFu) | nv;
    } else if (!depth_pass) {
        out = stored;
    }
    if (out != stored) Store(p, df.bytes, out);
    return stencil_pass && depth_pass;
}

float Factor(uint32_t code, int c, const float src[4], const float dst[4], const float bf[4]) {
    switch (code) {
        case 1: return 0.0f;
        case 2: return 1.0f;
        case 3: return src[c];
        case 4: return 1.0f - src[c];
        case 5: return src[3];
        case 6: return 1.0f - src[3];
        case 7: return dst[3];
        case 8: return 1.0f - dst[3];
        case 9: return dst[c];
        case 10: return 1.0f - dst[c];
        case 11: return c < 3 ? std::min(src[3], 1.0f - dst[3]) : 1.0f;
        case 12: return src[3];         // BOTHSRCALPHA
        case 13: return 1.0f - src[3];  // BOTHINVSRCALPHA
        case 14: return bf[c];
        default: return 1.0f - bf[c];   // 15, INVBLENDFACTOR
    }
}

void Blend(const Eng3dFragmentOps& o, uint32_t old, float c[4]) {
    const ColorFormat& cf = *o.color;
    float dst[4];
    for (int k = 0; k < 4; ++k)
        dst[k] = cf.bits[k] ? Decoded(cf, k, old) : 1.0f;
    const float src[4] = {c[0], c[1], c[2], c[3]};
    for (int k = 0; k < 4; ++k) {
        const int pair = k == 3 ? 1 : 0;
        const uint32_t op = o.op[pair], s = o.src[pair];
        float r;
        if (op == kOpMin) {
            r = std::min(src[k], dst[k]);
        } else if (op == kOpMax) {
            r = std::max(src[k], dst[k]);
        } else {
            const float sf = Factor(s, k, src, dst, o.factor);
            // The BOTH factors as the source decide the destination factor too.
            const float df = s == kBlendBothSrcAlpha      ? 1.0f - src[3]
                             : s == kBlendBothInvSrcAlpha ? src[3]
                             : o.dst[pair] == kBlendBothSrcAlpha    ? 1.0f - src[3]
                             : o.dst[pair] == kBlendBothInvSrcAlpha ? src[3]
                                                                    : Factor(o.dst[pair], k, src, dst, o.factor);
            const float a = src[k] * sf, b = dst[k] * df;
            r = op == kOpAdd ? a + b : op == kOpSubtract ? a - b : b - a;  // kOpRevSubtract: b - a
        }
        c[k] = Unit(r);
    }
}

}  // namespace

uint64_t Eng3dPixelOffset(const Eng3dSurface& s, uint32_t bytes, uint32_t x, uint32_t y) {
    if (!s.tiled) return uint64_t{y} * s.pitch + uint64_t{x} * bytes;
    const uint32_t per_row = 32 / bytes;  // pixels of one tile row
    const uint64_t tiles = (uint64_t{s.width} + per_row - 1) / per_row;
    const uint64_t tile = x / per_row + tiles * (y / 8);
    return tile * 256 + uint64_t{bytes} * (x % per_row + per_row * (y % 8));
}

uint64_t Eng3dSurfaceSpan(const Eng3dSurface& s, uint32_t bytes) {
    if (s.width == 0 || s.height == 0 || bytes == 0) return 0;
    if (s.tiled) {
        if (bytes != 1 && bytes != 2 && bytes != 4) return 0;
        const uint32_t per_row = 32 / bytes;
        return (uint64_t{s.width} + per_row - 1) / per_row * ((uint64_t{s.height} + 7) / 8) * 256;
    }
    if (s.pitch < uint64_t{s.width} * bytes) return 0;
    return uint64_t{s.pitch} * (s.height - 1) + uint64_t{s.width} * bytes;
}

bool Eng3dPixelBegin(EngState& s, Eng3d& e, Eng3dPixelState* ps) {
    auto ops = std::make_shared<Eng3dFragmentOps>();
    const ColorFormat* format = nullptr;
    if (!ColorTarget(s, e, &ps->color, &format)) return false;
    ps->left = 0;
    ps->top = 0;
    ps->right = ps->color.width;
    ps->bottom = ps->color.height;
    if (e.viewport[6] & 1) {  // the scissor rectangle
        ps->left = std::max<int64_t>(ps->left, e.viewport[7]);
        ps->top = std::max<int64_t>(ps->top, e.viewport[8]);
        ps->right = std::min<int64_t>(ps->right, e.viewport[9]);
        ps->bottom = std::min<int64_t>(ps->bottom, e.viewport[10]);
    }
    const uint32_t write = Eng3dWord(e, kEng3dRegColorWrite0);
    ps->mask = write & 0xF;
    ops->srgb = (write & kEng3dSrgbWrite) != 0;
    WriteBits(*format, ps->mask, ops.get());
    ops->alpha_test = (Eng3dWord(e, 0) & kEng3dAlphaTestOn) != 0;
    ops->alpha_func = (Eng3dWord(e, kEng3dWordAlphaTest) >> 12) & 7;
    ops->alpha_ref = Eng3dWord(e, kEng3dWordAlphaTest) & 0x7FF;
    ops->specular = (Eng3dWord(e, 0) & kEng3dSpecularOn) != 0;
    ops->dither = (Eng3dWord(e, nivra::kG4WordDither) & nivra::kG4DitherOn) != 0 && format->bytes == 2 &&
                  format->kind == kUnorm;
    if (!DepthBuffer(s, e, ps, ops.get()) || !Fog(s, e, ops.get()) || !Blending(s, e, ops.get())) return false;
    ps->ops = std::move(ops);
    return Eng3dProgramBegin(s, e, &ps->program);
}

void Eng3dShade(Eng3d& e, const Eng3dPixelState& ps, const Eng3dFragment& f) {
    if (f.x < ps.left || f.y < ps.top || f.x >= ps.right || f.y >= ps.bottom) return;
    const Eng3dFragmentOps& o = *ps.ops;
    float c[4] = {f.color[0][0], f.color[0][1], f.color[0][2], f.color[0][3]};
    // The depth: the fragment's mapped to the viewport's range plus the
    // depth bias, or what the program writes to its depth output, as it
    // stands.
    float written = NAN;
    if (ps.program && !Eng3dProgramRun(*ps.program, f, c, &written)) return;
    const double depth = std::isnan(written) ? o.zmin + double(f.z) * o.zrange + o.depth_bias +
                                                   o.slope_bias * double(f.depth_slope) * std::fabs(o.zrange)
                                             : double(written);
    if (o.specular)
        for (int i = 0; i < 3; ++i) c[i] = Unit(c[i]) + f.color[1][i];
    if (o.color->kind == kUnorm)
        for (float& v : c) v = Unit(v);
    if (o.alpha_test && !Compare(o.alpha_func, AlphaScaled(c[3]), o.alpha_ref)) return;
    if (o.fog) {
        const float k = FogFactor(o, f);
        for (int i = 0; i < 3; ++i) c[i] = k * c[i] + (1.0f - k) * o.fog_color[i];
    }
    if (o.depth && !DepthStencil(o, ps, f, depth)) return;
    const ColorFormat& cf = *o.color;
    uint8_t* p = ps.color.base + Eng3dPixelOffset(ps.color, cf.bytes, uint32_t(f.x), uint32_t(f.y));
    const uint32_t old = Load(p, cf.bytes);
    if (o.srgb)
        for (int i = 0; i < 3; ++i) c[i] = Srgb(c[i]);
    if (o.blend_mode != kBlendOff) Blend(o, old, c);
    uint32_t v = o.ones;
    const float bias = o.dither ? kEng3dDither[f.y & 3][f.x & 3] : 0.5f;
    for (int k = 0; k < 4; ++k) {
        if (!cf.bits[k]) continue;
        uint32_t x;
        if (cf.kind == kSingle) std::memcpy(&x, &c[k], 4);
        else if (cf.kind == kHalf) x = ToHalf(c[k]);
        else x = k < 3 ? Dithered(c[k], cf.bits[k], bias) : Unorm(c[k], cf.bits[k]);
        v |= x << cf.shift[k];
    }
    Store(p, cf.bytes, (old & ~o.write_bits) | (v & o.write_bits));
    ++e.stats.pixels;
}

}  // namespace plat
