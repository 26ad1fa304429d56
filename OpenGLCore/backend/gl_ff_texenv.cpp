// Texture units of the fixed-function path: sampler values from texture
// parameters, and the texture environment into the pixel-shader key.
#include "OpenGLCore/backend/gl_ff_texenv.h"

#include <cmath>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_texture.h"

using namespace glff;

// Translates GL texture environment and sampler parameters into the compact codes the pixel-shader
// key and the sampler records use. __glHwSetUnitEnable is the entry for a unit: it stores the
// target code, then has __glHwTranslateTextureEnv fill the colour and alpha words, either from a
// table of classic modes or field by field from the combiner state. The key functions report
// whether a word changed. __glHwTranslateSampler is independent of the key: it updates the sampler
// fields selected by its flags and returns a mask of those it wrote.
uint32_t __glHwCombineOp(GLenum mode) {
    switch (mode) {
    case globj::kReplace: return kOpReplace;
    case globj::kModulate: return kOpModulate;
    case globj::kAdd: return kOpAdd;
    case globj::kAddSigned: return kOpAddSigned;
    case globj::kSubtract: return kOpSubtract;
    case globj::kDot3Rgb: return kOpDot3Rgb;
    case globj::kModulateAddAti: return kOpModulateAdd;
    case globj::kInterpolate: return kOpInterpolate;
    case globj::kModulateSignedAddAti: return kOpModulateSignedAdd;
    case globj::kModulateSubtractAti: return kOpModulateSubtract;
    case globj::kDot3Rgba: return kOpDot3Rgba;
    default: return 0;
    }
}

// GL has no dot product as an alpha combiner, so both give 0, the same as an unknown mode.
uint32_t __glHwCombineAlphaOp(GLenum mode) {
    const uint32_t op = __glHwCombineOp(mode);
    return op == kOpDot3Rgb || op == kOpDot3Rgba ? 0 : op;
}

uint32_t __glHwCombineSource(GLenum source) {
    // A unit named directly becomes a crossbar code: texture 3 gives kSrcUnit0 + 3, which the
    // pixel writer reads from r3, or replaces by the previous colour when unit 3 is disabled.
    if (source >= globj::kTexture0 && source < globj::kTexture0 + 8) return kSrcUnit0 + (source - globj::kTexture0);
    switch (source) {
    case globj::kPrevious: return kSrcPrevious;
    case globj::kTextureTarget: return kSrcTexture;
    case globj::kConstant: return kSrcConstant;
    // Takes in the primary colour itself and any unknown name.
    default: return kSrcPrimary;
    }
}

uint32_t __glHwCombineOperand(GLenum operand, bool alpha) {
    // The alpha pass reads w in any case, so the alpha bit is not needed here and only the
    // complement matters.
    if (alpha) return operand == GL_ONE_MINUS_SRC_ALPHA ? kArgComplement : 0;
    switch (operand) {
    case GL_ONE_MINUS_SRC_COLOR: return kArgComplement;
    case GL_SRC_ALPHA: return kArgAlpha;
    case GL_ONE_MINUS_SRC_ALPHA: return kArgAlpha | kArgComplement;
    default: return 0;
    }
}

// Picks the row of the classic table from the texture's base format. A depth texture behaves as
// its depth mode says, and an unknown depth mode keeps the row in use. Other formats, including 0
// for a texture without a base image, take the luminance row.
GlFfEnvFunction __glHwEnvFunctionOf(GLenum base_format, GLenum depth_mode, GlFfEnvFunction current) {
    switch (base_format) {
    case GL_RGB: return kGlFfEnvRgb;
    case GL_RGBA: return kGlFfEnvRgba;
    case GL_ALPHA: return kGlFfEnvAlpha;
    case GL_LUMINANCE_ALPHA: return kGlFfEnvLuminanceAlpha;
    case GL_INTENSITY: return kGlFfEnvIntensity;
    case GL_DEPTH_COMPONENT:
        if (depth_mode == GL_ALPHA) return kGlFfEnvAlpha;
        if (depth_mode == GL_LUMINANCE) return kGlFfEnvLuminance;
        if (depth_mode == GL_INTENSITY) return kGlFfEnvIntensity;
        return current;
    default: return kGlFfEnvLuminance;
    }
}

namespace {

// One classic mode: colour and alpha operation with arguments 0, 1, 2.
struct ClassicEntry {
    // The operation bytes go straight into Combiner::op, so the numbers in the table must agree
    // with the kOp codes; renumbering those means editing the rows too.
    uint8_t cop, c0, c1, c2, aop, a0, a1, a2;
};
constexpr uint8_t T = kSrcTexture, P = kSrcPrevious, K = kSrcConstant;
// Rows by function, columns REPLACE, MODULATE, DECAL, BLEND, ADD.
constexpr ClassicEntry kClassic[6][5] = {
    // RGB
    {{2, 0, T, 0, 2, 0, P, 0}, {4, 0, T, P, 2, 0, P, 0}, {2, 0, T, 0, 2, 0, P, 0}, {26, T, K, P, 2, 0, P, 0},
     {7, 0, T, P, 2, 0, P, 0}},
    // RGBA
    {{2, 0, T, 0, 2, 0, T, 0}, {4, 0, T, P, 4, 0, T, P}, {13, 0, T, P, 2, 0, P, 0}, {26, T, K, P, 4, 0, T, P},
     {7, 0, T, P, 4, 0, T, P}},
    // ALPHA
    {{2, 0, P, 0, 2, 0, T, 0}, {2, 0, P, 0, 4, 0, P, T}, {2, 0, P, 0, 2, 0, P, 0}, {2, 0, P, 0, 4, 0, P, T},
     {2, 0, P, 0, 4, 0, P, T}},
    // LUMINANCE
    {{2, 0, T, 0, 2, 0, P, 0}, {4, 0, T, P, 2, 0, P, 0}, {2, 0, P, 0, 2, 0, P, 0}, {26, T, K, P, 2, 0, P, 0},
     {7, 0, T, P, 2, 0, P, 0}},
    // LUMINANCE_ALPHA
    {{2, 0, T, 0, 2, 0, T, 0}, {4, 0, T, P, 4, 0, T, P}, {2, 0, P, 0, 2, 0, P, 0}, {26, T, K, P, 4, 0, T, P},
     {7, 0, T, P, 4, 0, T, P}},
    // INTENSITY
    {{2, 0, T, 0, 2, 0, T, 0}, {4, 0, T, P, 4, 0, T, P}, {2, 0, P, 0, 2, 0, P, 0}, {26, T, K, P, 26, T, K, P},
     {7, 0, T, P, 7, 0, T, P}},
};

int ClassicColumn(GLenum mode) {
    switch (mode) {
    case globj::kReplace: return 0;
    case globj::kModulate: return 1;
    case globj::kDecal: return 2;
    case globj::kBlend: return 3;
    case globj::kAdd: return 4;
    // Modes outside the table, such as combine, leave the unit record untouched in
    // __glHwClassicEnv.
    default: return -1;
    }
}

uint32_t ScaleCode(float scale) {
    // The bound of 8 keeps the result within the three-bit field. NaN, infinity, zero and negative
    // scales become 1; fractions are cut off, so 2.5 gives 2.
    const float s = std::isfinite(scale) && scale > 0 && scale < 8 ? scale : 1.0f;
    return static_cast<uint32_t>(s) & 7;
}

// Stores the value and tells whether it differed, so that callers can gather the result with |=.
bool Store(uint32_t* word, uint32_t value) {
    const bool changed = *word != value;
    *word = value;
    return changed;
}

// Replaces the bits of `mask` in `word` by `value`.
void Field(uint32_t* word, uint32_t shift, uint32_t width, uint32_t value) {
    // The value is masked as well, so an oversized one cannot spill into the neighbouring field.
    // Shift 11 and width 4 give the mask 0x7800.
    const uint32_t mask = ((1u << width) - 1) << shift;
    *word = (*word & ~mask) | ((value << shift) & mask);
}

// GL source index i (SOURCEi) goes to argument (i + 1) % 3.
constexpr uint32_t kColorArgShift[3] = {11, 17, 23};
// An argument takes six bits, four of source and two of operand. In the alpha word the operation
// fills bits 0 to 4, then come arguments 1, 2 and 0 at bits 5, 11 and 17.
constexpr uint32_t kAlphaArgShift[3] = {5, 11, 17};

}  // namespace

bool __glHwClassicEnv(GlFfEnvFunction f, GLenum mode, GlFfUnitRecord* unit) {
    const int col = ClassicColumn(mode);
    // Tested before the table is indexed; on false the record keeps its old words.
    if (col < 0 || static_cast<uint32_t>(f) > kGlFfEnvIntensity) return false;
    const ClassicEntry& e = kClassic[f][col];
    const Combiner c{e.cop, {e.c0, e.c1, e.c2}, 1};
    const Combiner a{e.aop, {e.a0, e.a1, e.a2}, 1};
    unit->color = PackColor(c, 1);
    unit->alpha = PackAlpha(a);
    return true;
}

bool __glHwTranslateTextureEnv(const GlTexEnvRecord& env, GlFfEnvFunction f, uint32_t unit_flags,
                               GlPixelShaderKey* key, uint32_t u) {
    if (u >= 8) return false;
    GlFfUnitRecord& r = key->unit[u];
    // Both words are compared as a whole at the end, so rewriting a field with the same value does
    // not count as a change.
    const uint32_t before_c = r.color, before_a = r.alpha;
    const bool combine = env.mode == globj::kCombine;
    if ((unit_flags & kGlFfUnitEnvMode) && !combine) {
        // Bits 0 to 2 hold the colour scale and bits 3 to 5 the alpha scale; 1 | 1 << 3 sets both
        // to 1, as classic modes do not scale.
        if (__glHwClassicEnv(f, env.mode, &r)) Field(&r.color, 0, 6, 1 | 1 << 3);
    } else if (combine) {
        // A mode change rewrites all combiner fields, because the words may still hold a classic
        // mode. Otherwise just the flagged fields are replaced.
        const uint32_t bits = (unit_flags & kGlFfUnitEnvMode) ? kGlFfUnitCombineAll : unit_flags;
        if (bits & 0x8000) Field(&r.alpha, 0, 5, __glHwCombineAlphaOp(env.combine_alpha));
        if (bits & 0x10000) Field(&r.color, 6, 5, __glHwCombineOp(env.combine_rgb));
        for (uint32_t i = 0; i < 3; ++i) {
            // The flags lie in runs of three, one bit per GL source index: colour sources from
            // 0x20000, alpha sources from 0x100000, colour operands from 0x800000 and alpha
            // operands from 0x4000000.
            if (bits & (0x20000u << i)) Field(&r.color, kColorArgShift[i], 4, __glHwCombineSource(env.source_rgb[i]));
            if (bits & (0x100000u << i)) Field(&r.alpha, kAlphaArgShift[i], 4, __glHwCombineSource(env.source_alpha[i]));
            // The operand codes sit above the four source bits, so >> 4 turns them into a two-bit
            // value for the field at shift + 4.
            if (bits & (0x800000u << i))
                Field(&r.color, kColorArgShift[i] + 4, 2, __glHwCombineOperand(env.operand_rgb[i], false) >> 4);
            if (bits & (0x4000000u << i))
                Field(&r.alpha, kAlphaArgShift[i] + 4, 2, __glHwCombineOperand(env.operand_alpha[i], true) >> 4);
        }
        if (bits & 0x20000000) Field(&r.color, 0, 3, ScaleCode(env.rgb_scale));
        if (bits & 0x40000000) Field(&r.color, 3, 3, ScaleCode(env.alpha_scale));
    }
    return r.color != before_c || r.alpha != before_a;
}

bool __glHwSetUnitEnable(const GlTexEnvRecord& env, GlFfEnvFunction f, uint32_t target_code,
                         GlPixelShaderKey* key, uint32_t u) {
    if (u >= 8) return false;
    uint32_t w0 = key->unit[0].w0;
    // The target codes of the eight units share unit 0's w0, three bits each: unit 2 uses bits 6
    // to 8. A code above 4 is stored as disabled.
    Field(&w0, 3 * u, 3, target_code > 4 ? 0 : target_code);
    bool changed = Store(&key->unit[0].w0, w0);
    if (GlFfUnitTarget(*key, u)) {
        changed |= __glHwTranslateTextureEnv(env, f, kGlFfUnitEnvMode | kGlFfUnitCombineAll, key, u);
    } else {
        // A disabled unit's words are cleared so that its leftover environment does not make two
        // otherwise equal keys differ and cost another shader.
        changed |= Store(&key->unit[u].color, 0);
        changed |= Store(&key->unit[u].alpha, 0);
    }
    return changed;
}

bool __glHwSetColorSumKey(bool color_sum, GlPixelShaderKey* key) {
    uint32_t w0 = key->unit[0].w0;
    // Bit 24 is the first one above the eight target codes.
    Field(&w0, 24, 1, color_sum ? 1 : 0);
    return Store(&key->unit[0].w0, w0);
}

// ---- samplers ----

uint32_t __glHwWrapCode(GLenum wrap) {
    // An unknown mode gives 0, which __glHwTranslateSampler stores and still reports as written.
    switch (wrap) {
    case globj::kRepeat: return 1;
    case globj::kMirroredRepeat: return 2;
    case globj::kClampToEdge: return 3;
    case globj::kClampToBorder: return 4;
    case globj::kClamp: return 6;
    default: return 0;
    }
}

uint32_t __glHwMagCode(GLenum filter) {
    return filter == globj::kNearest ? 1 : filter == globj::kLinear ? 2 : 0;
}

// min is 1 for nearest and 2 for linear; mip is 0 for no mipmaps, 1 for the nearest level and 2
// for blending levels. An unknown filter returns false and leaves both outputs as they were.
bool __glHwMinCodes(GLenum filter, uint32_t* min, uint32_t* mip) {
    switch (filter) {
    case globj::kNearest: *min = 1, *mip = 0; return true;
    case globj::kLinear: *min = 2, *mip = 0; return true;
    case globj::kNearestMipmapNearest: *min = 1, *mip = 1; return true;
    case globj::kLinearMipmapNearest: *min = 2, *mip = 1; return true;
    case globj::kNearestMipmapLinear: *min = 1, *mip = 2; return true;
    case globj::kLinearMipmapLinear: *min = 2, *mip = 2; return true;
    default: return false;
    }
}

uint32_t __glHwCompareCode(GLenum func) {
    // GL_NEVER..GL_ALWAYS are 0x200..0x207; the layer's codes are 1..8.
    return func >= 0x200 && func <= 0x207 ? func - 0x200 + 1 : 0;
}

namespace {

uint32_t ChannelByte(float c) {
    // NaN is caught first, since it would pass both comparisons and reach the integer conversion.
    // The product is truncated: 0.5 gives 127.
    const float v = std::isnan(c) ? 0.0f : c < 0 ? 0.0f : c > 1 ? 1.0f : c;
    return static_cast<uint32_t>(v * 255.0f) & 0xFF;
}

int32_t ToInt(float f) {
    if (std::isnan(f)) return 0;
    // Converting an out-of-range float to an integer is undefined in C++, so the ends are handled
    // first. 2147483520 is the largest float below 2^31.
    if (f >= 2147483520.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

}  // namespace

uint64_t __glHwTranslateSampler(const GlTexParams& p, float unit_lod_bias, uint32_t unit_flags, uint32_t bits,
                                uint32_t max_levels, const GlFfSamplerOptions* options, GlFfSampler* s) {
    uint64_t wrote = 0;
    constexpr uint32_t kAddressIds[3] = {kGlFfSampAddressU, kGlFfSampAddressV, kGlFfSampAddressW};
    for (uint32_t i = 0; i < 3; ++i)
        if (bits & (1u << i)) {
            s->address[i] = __glHwWrapCode(p.wrap[i]);
            wrote |= GlFfSamplerBit(kAddressIds[i]);
        }
    // The filters are translated before anisotropy, which reads s->mip and may replace min and
    // mag.
    if (bits & kGlFfParamMinFilter) {
        __glHwMinCodes(p.min_filter, &s->min, &s->mip);
        wrote |= GlFfSamplerBit(kGlFfSampMin);
    }
    if (bits & kGlFfParamMagFilter) {
        s->mag = __glHwMagCode(p.mag_filter);
        wrote |= GlFfSamplerBit(kGlFfSampMag);
    }
    if (bits & kGlFfParamAnisotropy) {
        const int32_t level = ToInt(p.max_anisotropy);
        s->anisotropy = level > 0 ? static_cast<uint32_t>(level) : 0;
        wrote |= GlFfSamplerBit(kGlFfSampAniso);
        // Brings back the parameter's own filters after an earlier call set min and mag to 3, the
        // anisotropic code.
        auto recompute = [&] {
            __glHwMinCodes(p.min_filter, &s->min, &s->mip);
            s->mag = __glHwMagCode(p.mag_filter);
        };
        if (s->mip == 0) {
            // Without mipmaps a level above 1 is dropped to 0, so 16 becomes 0 while 1 stays.
            if (s->anisotropy > 1) s->anisotropy = 0;
        } else if (!options) {
            if (s->anisotropy > 1) s->min = s->mag = 3;
            else recompute();
            wrote |= GlFfSamplerBit(kGlFfSampMin) | GlFfSamplerBit(kGlFfSampMag);
        } else if (options->forced_anisotropy) {
            // The lowest set bit chooses the forced level: bit 0 gives 2 and bit 2 gives 4. The
            // branch requires a non-zero mask, so the loop ends.
            uint32_t low = 0;
            while (!(options->forced_anisotropy & (1u << low))) ++low;
            const uint32_t forced = 2 + low;
            if (forced != s->anisotropy) {
                s->min = s->mag = 3;
                s->anisotropy = forced;
                wrote |= GlFfSamplerBit(kGlFfSampMin) | GlFfSamplerBit(kGlFfSampMag);
            }
        } else {
            uint32_t min = 0, mip = 0;
            // With options but nothing forced, an anisotropic filter falls back to linear;
            // otherwise the parameter's filter is used. The mip code found here is discarded.
            if (s->min == 3) s->min = 2;
            else if (__glHwMinCodes(p.min_filter, &min, &mip)) s->min = min;
            if (s->mag == 3) s->mag = 2;
            else s->mag = __glHwMagCode(p.mag_filter);
            wrote |= GlFfSamplerBit(kGlFfSampMin) | GlFfSamplerBit(kGlFfSampMag);
        }
    }
    if (bits & kGlFfParamBorder) {
        // The first channel goes into the low byte: (1, 0, 0, 1) packs to 0xFF0000FF.
        s->border = ChannelByte(p.border[0]) | ChannelByte(p.border[1]) << 8 | ChannelByte(p.border[2]) << 16 |
                    ChannelByte(p.border[3]) << 24;
        wrote |= GlFfSamplerBit(kGlFfSampBorder);
    }
    // Level numbers are clamped to 0..top, and a max_levels of 0 leaves level 0 alone.
    const int32_t top = max_levels ? static_cast<int32_t>(max_levels) - 1 : 0;
    if (bits & (kGlFfParamMinLod | kGlFfParamBaseLevel)) {
        // Adding 0.5 before truncation rounds to the nearest level, and the larger of this and the
        // base level wins: min_lod 1.6 with base level 1 gives 2.
        const float lod = p.min_lod + 0.5f;
        const float base = static_cast<float>(p.base_level);
        const int32_t level = ToInt(lod > base ? lod : base);
        s->min_level = static_cast<uint32_t>(level < 0 ? 0 : level > top ? top : level);
        wrote |= GlFfSamplerBit(kGlFfSampLevels);
    }
    if (bits & (kGlFfParamMaxLod | kGlFfParamMaxLevel)) {
        const float lod = p.max_lod + 0.5f;
        const float max = static_cast<float>(p.max_level);
        // Here the smaller one wins: max_lod 1000 with max_level 3 gives 3, if the texture may
        // have that many levels.
        const int32_t level = ToInt(lod < max ? lod : max);
        s->max_level = static_cast<uint32_t>(level < 0 ? 0 : level > top ? top : level);
        wrote |= GlFfSamplerBit(kGlFfSampLevels);
    }
    // The stored bias is the sum of the texture's and the unit's, so a change of either one has to
    // recompute it.
    if ((unit_flags & kGlFfUnitLodBias) || (bits & kGlFfParamLodBias)) {
        s->lod_bias = p.lod_bias + unit_lod_bias;
        wrote |= GlFfSamplerBit(kGlFfSampLodBias);
    }
    if (bits & kGlFfParamDepthMode) {
        s->depth_mode = p.depth_mode;
        wrote |= GlFfSamplerBit(kGlFfSampDepthMode);
    }
    if (bits & kGlFfParamCompareMode) {
        s->compare_mode = p.compare_mode;
        wrote |= GlFfSamplerBit(kGlFfSampCompareMode);
    }
    if (bits & kGlFfParamCompareFunc) {
        // The compare function is translated to the layer's code, whereas depth mode, compare mode
        // and compare fail value are kept as GL gave them.
        s->compare_func = __glHwCompareCode(p.compare_func);
        wrote |= GlFfSamplerBit(kGlFfSampCompareFunc);
    }
    if (bits & kGlFfParamCompareFail) {
        s->compare_fail = p.compare_fail;
        wrote |= GlFfSamplerBit(kGlFfSampCompareFail);
    }
    return wrote;
}
