// Texture units of the fixed-function path: GL texture parameters turned
// into the layer's per-unit sampler values, and the texture environment
// turned into the unit's part of the pixel-shader key.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"

struct GlTexParams;
struct GlTexEnvRecord;

// ---- the pixel-shader key ----

// Eight 16-byte unit records and 8 zero bytes, compared and hashed whole.
// Words 0 and 1 of record 0 are the global words; those of the other
// records stay 0.
struct GlFfUnitRecord {
    uint32_t w0, w1, color, alpha;
};
struct GlPixelShaderKey {
    GlFfUnitRecord unit[8];
    uint32_t zero[2];
};
static_assert(sizeof(GlPixelShaderKey) == 136);

// Global word 0: target code of unit u at bit 3u (0 disabled, 1 1D, 2 2D,
// 3 3D, 4 cube map); colour sum; polygon stipple; pixel fog mode (1
// linear, 2 exp, 3 exp2).
constexpr uint32_t kGlFfKeyColorSum = 1u << 24, kGlFfKeyStipple = 1u << 25;
constexpr uint32_t kGlFfKeyFogShift = 27, kGlFfKeyFogMask = 3u << 27;
inline uint32_t GlFfUnitTarget(const GlPixelShaderKey& k, uint32_t u) { return (k.unit[0].w0 >> (3 * u)) & 7; }
// The lowest unit without a texture (8: none); the pixel fog's coordinate.
inline uint32_t __glHwFirstFreeUnit(const GlPixelShaderKey& k) {
    uint32_t u = 0;
    while (u < 8 && GlFfUnitTarget(k, u)) ++u;
    return u;
}
// Global word 1: coordinate code of unit u at bit 3u (1 one component, 3
// three, 4 four and projective, else two).
inline uint32_t GlFfUnitCoord(const GlPixelShaderKey& k, uint32_t u) { return (k.unit[0].w1 >> (3 * u)) & 7; }

// Colour word: scale 0-2, alpha scale 3-5, operation 6-10, arguments 1, 2,
// 0 at 11, 17, 23. Alpha word: operation 0-4, arguments 1, 2, 0 at 5, 11,
// 17. An argument: source 0-3, complement 0x10, alpha replicate 0x20.
namespace glff {
constexpr uint32_t kOpReplace = 2, kOpModulate = 4, kOpAdd = 7, kOpAddSigned = 8, kOpSubtract = 10,
                   kOpDecalBlend = 13, kOpDot3Rgb = 24, kOpModulateAdd = 25, kOpInterpolate = 26,
                   kOpModulateSignedAdd = 27, kOpModulateSubtract = 28, kOpDot3Rgba = 29;
constexpr uint32_t kSrcPrimary = 0, kSrcPrevious = 1, kSrcTexture = 2, kSrcSpecular = 4, kSrcTemp = 5,
                   kSrcConstant = 6, kSrcUnit0 = 7;
constexpr uint32_t kArgComplement = 0x10, kArgAlpha = 0x20;

struct Combiner {
    uint32_t op, arg[3];  // arg[0] is argument 0 (GL SOURCE2), [1] argument 1 (SOURCE0), [2] argument 2 (SOURCE1)
    uint32_t scale;
};
inline uint32_t PackColor(const Combiner& c, uint32_t alpha_scale) {
    return (c.scale & 7) | (alpha_scale & 7) << 3 | (c.op & 0x1F) << 6 | (c.arg[1] & 0x3F) << 11 |
           (c.arg[2] & 0x3F) << 17 | (c.arg[0] & 0x3F) << 23;
}
inline uint32_t PackAlpha(const Combiner& c) {
    return (c.op & 0x1F) | (c.arg[1] & 0x3F) << 5 | (c.arg[2] & 0x3F) << 11 | (c.arg[0] & 0x3F) << 17;
}
inline Combiner ColorOf(uint32_t w) {
    return {(w >> 6) & 0x1F, {(w >> 23) & 0x3F, (w >> 11) & 0x3F, (w >> 17) & 0x3F}, w & 7};
}
inline Combiner AlphaOf(uint32_t color_word, uint32_t w) {
    return {w & 0x1F, {(w >> 17) & 0x3F, (w >> 5) & 0x3F, (w >> 11) & 0x3F}, (color_word >> 3) & 7};
}
}  // namespace glff

uint32_t __glHwCombineOp(GLenum mode);
uint32_t __glHwCombineAlphaOp(GLenum mode);
uint32_t __glHwCombineSource(GLenum source);
uint32_t __glHwCombineOperand(GLenum operand, bool alpha);

// The environment function of a texture: the base internal format of its
// base level (a depth texture by its depth mode).
enum GlFfEnvFunction : uint32_t {
    kGlFfEnvRgb, kGlFfEnvRgba, kGlFfEnvAlpha, kGlFfEnvLuminance, kGlFfEnvLuminanceAlpha, kGlFfEnvIntensity,
};
// `current` is kept for a depth texture whose depth mode is none of
// GL_ALPHA, GL_LUMINANCE and GL_INTENSITY.
GlFfEnvFunction __glHwEnvFunctionOf(GLenum base_format, GLenum depth_mode, GlFfEnvFunction current);
// One classic mode (GL_REPLACE, GL_MODULATE, GL_DECAL, GL_BLEND, GL_ADD)
// into the unit's colour and alpha words (scales 1); false, words
// unchanged, for another mode.
bool __glHwClassicEnv(GlFfEnvFunction f, GLenum mode, GlFfUnitRecord* unit);

// Unit-flag bits of the environment.
constexpr uint32_t kGlFfUnitEnvMode = 0x2000, kGlFfUnitEnvColor = 0x4000, kGlFfUnitCombineAll = 0x7FFF8000;

// The environment of unit `u` into the key: a mode change (or the full
// translation) sets both words, in GL_COMBINE each changed parameter alone.
// True when the key changed.
bool __glHwTranslateTextureEnv(const GlTexEnvRecord& env, GlFfEnvFunction f, uint32_t unit_flags,
                               GlPixelShaderKey* key, uint32_t u);
// The target code of unit `u` (0 disables it and clears its words; else
// the environment is translated in full). True when the key changed.
bool __glHwSetUnitEnable(const GlTexEnvRecord& env, GlFfEnvFunction f, uint32_t target_code,
                         GlPixelShaderKey* key, uint32_t u);
bool __glHwSetColorSumKey(bool color_sum, GlPixelShaderKey* key);

// ---- samplers ----

// Sampler value ids of unit u's layer state group (u << 16) + id.
enum GlFfSamplerId : uint32_t {
    kGlFfSampAddressU = 100, kGlFfSampAddressV = 101, kGlFfSampBorder = 102, kGlFfSampMag = 103,
    kGlFfSampMin = 104, kGlFfSampLodBias = 106, kGlFfSampLevels = 107, kGlFfSampAniso = 108,
    kGlFfSampAddressW = 112, kGlFfSampDepthMode = 134, kGlFfSampCompareMode = 135,
    kGlFfSampCompareFunc = 136, kGlFfSampCompareFail = 137, kGlFfSampSurface = 87,
};
// The unit's sampler record as the translation keeps it.
struct GlFfSampler {
    uint32_t address[3];  // U, V, W
    uint32_t border;      // A << 24 | B << 16 | G << 8 | R
    uint32_t mag, min, mip;
    float lod_bias;
    uint32_t min_level, max_level;
    uint32_t anisotropy;
    uint32_t depth_mode, compare_mode, compare_func;
    float compare_fail;
};
// Option record of the layer: a forced anisotropy (a power of two, 0 none).
struct GlFfSamplerOptions {
    uint32_t forced_anisotropy;
};
// Parameter bits of glTexParameter.
constexpr uint32_t kGlFfParamWrapS = 0x1, kGlFfParamMinFilter = 0x8, kGlFfParamMagFilter = 0x10,
                   kGlFfParamBorder = 0x20, kGlFfParamMinLod = 0x80, kGlFfParamMaxLod = 0x100,
                   kGlFfParamBaseLevel = 0x200, kGlFfParamMaxLevel = 0x400, kGlFfParamLodBias = 0x800,
                   kGlFfParamDepthMode = 0x1000, kGlFfParamCompareMode = 0x2000,
                   kGlFfParamCompareFunc = 0x4000, kGlFfParamCompareFail = 0x8000,
                   kGlFfParamAnisotropy = 0x20000;
constexpr uint32_t kGlFfUnitLodBias = 0x10;

uint32_t __glHwWrapCode(GLenum wrap);
uint32_t __glHwMagCode(GLenum filter);
// False (both left) for a value that is no minification filter.
bool __glHwMinCodes(GLenum filter, uint32_t* min, uint32_t* mip);
uint32_t __glHwCompareCode(GLenum func);

// The sampler values the given parameter bits drive; returns the bit set
// of the ids written (bit i of a 64-bit mask for id 100 + i, 87 and 134-137
// at bits 40-44). `max_levels` is the implementation's level count.
uint64_t __glHwTranslateSampler(const GlTexParams& p, float unit_lod_bias, uint32_t unit_flags, uint32_t bits,
                                uint32_t max_levels, const GlFfSamplerOptions* options, GlFfSampler* s);
constexpr uint64_t GlFfSamplerBit(uint32_t id) {
    return id >= 100 && id < 140 ? 1ull << (id - 100) : id == kGlFfSampSurface ? 1ull << 40 : 0;
}
