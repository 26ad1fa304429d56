// Texture objects and units: binding, generation and deletion of names,
// priorities and residency, parameters, environment and coordinate
// generation with their queries, level queries, and completeness.
#include "OpenGLCore/objects/gl_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_marks.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/objects/gl_namespace.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_tex_pbuffer.h"
#include "OpenGLCore/objects/gl_texformat.h"

using namespace globj;

namespace {

// The namespace pointer is kept untyped in the context. It may be shared with another context
// (__glShareTextureNamespace), so it is read afresh here instead of being kept in the texture
// state.
GlNamespace* Ns(GlContext* ctx) { return static_cast<GlNamespace*>(ctx->ns.textures); }
// The unit chosen by glActiveTexture. Parameters, environment, coordinate generation and their
// queries all go through this reference, so ctx->tex has to exist before any of those entries run.
GlTexUnit& Active(GlContext* ctx) { return ctx->tex->unit[__glActiveTextureUnit(ctx)]; }

// Calls a back-end hook with up to two arguments and passes zero for the remaining two. The slot
// is called without a null check, so the back end must have filled each slot used here.
uint64_t Hook(GlContext* ctx, uint32_t slot, uintptr_t a = 0, uintptr_t b = 0) {
    return ctx->hooks.slot[slot](ctx, a, b, 0, 0);
}

// Fields not named below, such as the border colour, the level-of-detail bias and mipmap
// generation, stay zero from the value initialisation.
GlTexParams DefaultParams(uint32_t target) {
    GlTexParams p{};
    p.wrap[0] = p.wrap[1] = p.wrap[2] = kRepeat;
    // Rectangle textures start with a filter that needs no mipmaps, because ApplyParam refuses the
    // mipmap filters for that target. The other targets start with a mipmap filter, so a texture
    // with just its base level filled is incomplete until the filter is changed or the further
    // levels are given.
    p.min_filter = target == kGlTexTargetRect ? kLinear : kNearestMipmapLinear;
    p.mag_filter = kLinear;
    p.priority = 1.0f;
    p.min_lod = -1000.0f;
    p.max_lod = 1000.0f;
    p.base_level = 0;
    p.max_level = 1000;
    p.max_anisotropy = 1.0f;
    p.depth_mode = kLuminance;
    p.compare_mode = 0;
    p.compare_func = kLequal;
    return p;
}

// True for the four filters that read more than the base level. __glComputeMipRange and
// __glCheckTextureCompleteness both branch on this, so they must agree on it.
bool Mipmapping(GLenum filter) { return filter != kNearest && filter != kLinear; }

// The level count a texture's face arrays hold.
uint32_t FaceCount(uint32_t target) { return target == kGlTexTargetCube ? 6 : 1; }

// Flush, and the context, for the entries that change state.
GlContext* StateContext() {
    // The flush happens before the caller has checked its arguments, so even a call that ends in
    // an error has flushed. Entries that want to flush just for a valid change take
    // __glSetterContext and flush later themselves.
    GlContext* ctx = __glSetterContext();
    if (ctx) __glFlushPendingWork(ctx);
    return ctx;
}

// ---- names ----

GLAPIENTRY void BindTexture(GLenum target, GLuint name) {
    // No flush here: __glBindTextureToUnit does it, and skips it when the same name is already
    // bound, which keeps repeated binds cheap.
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int t = __glTextureTargetIndex(target);
    if (t < 0) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    __glBindTextureToUnit(ctx, __glActiveTextureUnit(ctx), static_cast<uint32_t>(t), name);
}

GLAPIENTRY void GenTextures(GLsizei n, GLuint* names) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    __glGenObjectNames(ctx, Ns(ctx), n, names);  // a negative n hands out nothing, no error
}

GLAPIENTRY void DeleteTextures(GLsizei n, const GLuint* names) {
    GlContext* ctx = StateContext();
    if (!ctx || !names) return;
    // Name 0 stands for the default textures, which are not in the namespace and cannot be
    // deleted, so zeros in the list are passed over without an error.
    for (GLsizei i = 0; i < n; ++i)
        if (names[i]) __glDeleteNamedObject(ctx, Ns(ctx), names[i]);
}

GLAPIENTRY GLboolean IsTexture(GLuint name) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return 0;
    return __glIsNameUsed(ctx, Ns(ctx), name) ? 1 : 0;
}

// Name 0 gives null rather than the default texture. PrioritizeTextures therefore skips a zero,
// while AreTexturesResident reports it as GL_INVALID_VALUE.
GlTextureObject* LookupTexture(GlContext* ctx, uint32_t name) {
    return name ? static_cast<GlTextureObject*>(__glLookupName(ctx, Ns(ctx), name)) : nullptr;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

GLAPIENTRY void PrioritizeTextures(GLsizei n, const GLuint* names, const GLclampf* priorities) {
    GlContext* ctx = StateContext();
    if (!ctx || !names || !priorities) return;
    for (GLsizei i = 0; i < n; ++i) {
        // Names without a texture object are ignored silently, and the rest of the list is still
        // handled.
        GlTextureObject* tex = LookupTexture(ctx, names[i]);
        if (!tex) continue;
        tex->params.priority = Clamp01(priorities[i]);
        ++tex->change_counter;
        // Every cache keeps the value (a cache is written back at unbind);
        // the first unit that has it bound is marked.
        bool marked = false;
        for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
            // A texture can be bound to the slot of its own target alone, so one slot per unit is
            // enough to look at.
            GlTexUnitBinding& b = ctx->tex->unit[u].bound[tex->target];
            if (b.object != tex) continue;
            b.params.priority = tex->params.priority;
            // 0x40 is the kPriority bit of ParamBit, written out.
            if (!marked) __glMarkTextureUnit(ctx, u, 0, 0x40);
            marked = true;
        }
    }
}

GLAPIENTRY GLboolean AreTexturesResident(GLsizei n, const GLuint* names, GLboolean* residences) {
    GlContext* ctx = __glSetterContext();
    if (!ctx || !names) return 0;
    bool all = true;
    for (GLsizei i = 0; i < n; ++i) {
        GlTextureObject* tex = LookupTexture(ctx, names[i]);
        if (!tex) {
            // One unknown name ends the whole query. Answers already written for the names before
            // it stay in the caller's array.
            __glSetError(GL_INVALID_VALUE);
            return 0;
        }
        // The back end is asked about each texture even after one was found not resident, because
        // the caller wants the answer for every name and not just the combined one.
        GLboolean r = Hook(ctx, kHookTextureResident, reinterpret_cast<uintptr_t>(tex)) ? 1 : 0;
        if (residences) residences[i] = r;
        all = all && r;
    }
    return all ? 1 : 0;
}

// A unit index, or -1 after GL_INVALID_ENUM.
int UnitIndex(GlContext* ctx, GLenum unit) {
    // The advertised unit count may exceed the array, so the smaller of the two is the limit. With
    // 4 usable units, kTexture0 + 3 gives 3 and kTexture0 + 4 is refused. The test for unit <
    // kTexture0 comes first because the unsigned subtraction would otherwise wrap.
    uint32_t units = std::min<uint32_t>(ctx->impl.max_texture_units, kGlTextureUnits);
    if (unit < kTexture0 || unit - kTexture0 >= units) {
        __glSetError(GL_INVALID_ENUM);
        return -1;
    }
    return static_cast<int>(unit - kTexture0);
}

GLAPIENTRY void ActiveTexture(GLenum unit) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int u = UnitIndex(ctx, unit);
    if (u < 0) return;
    // The flush follows the check, so a bad unit costs nothing, and it precedes the change, so
    // pending work is finished under the old active unit.
    __glFlushPendingWork(ctx);
    ctx->state.enables.active_unit = static_cast<uint32_t>(u);
    Hook(ctx, kHookActiveTexture, static_cast<uintptr_t>(u));
}

GLAPIENTRY void ClientActiveTexture(GLenum unit) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int u = UnitIndex(ctx, unit);
    if (u < 0) return;
    __glFlushPendingWork(ctx);
    // The client unit is plain context state: unlike ActiveTexture, no hook is told about the
    // change.
    ctx->state.enables.client_active_unit = static_cast<uint32_t>(u);
}

// ---- parameters ----

// Word B bit of each parameter; 0 for a pname that is not one.
uint32_t ParamBit(GLenum pname) {
    // These bits are word B of __glMarkTextureUnit. They run without a gap from 1 to 0x20000, 18
    // in total, and the full mask 0x3FFFF is used when a bind replaces every parameter. A new
    // parameter needs its own bit here, a case in ApplyParam and a wider mask in
    // __glBindTextureToUnit.
    switch (pname) {
        case kWrapS: return 1;
        case kWrapT: return 2;
        case kWrapR: return 4;
        case kMinFilter: return 8;
        case kMagFilter: return 16;
        case kBorderColor: return 32;
        case kPriority: return 64;
        case kMinLod: return 128;
        case kMaxLod: return 256;
        case kBaseLevel: return 512;
        case kMaxLevel: return 1024;
        case kLodBias: return 2048;
        case kDepthTextureMode: return 4096;
        case kCompareMode: return 8192;
        case kCompareFunc: return 0x4000;
        case kCompareFailValue: return 0x8000;
        case kGenerateMipmap: return 0x10000;
        case kMaxAnisotropy: return 0x20000;
        default: return 0;
    }
}

// The bound is inclusive and values above it are refused, not clamped: 16.0 passes and 16.5 is an
// error.
constexpr float kMaxAnisotropyLimit = 16.0f;

// Checks a value and writes it into a block; false after the error.
bool ApplyParam(GlTexParams* p, uint32_t target, GLenum pname, const double* v) {
    // Enum values arrive as doubles because all entry forms share one path. Going through a signed
    // 64-bit integer keeps negative input defined: -1.0 becomes 0xFFFFFFFF, which matches no enum,
    // whereas a negative double converted straight to an unsigned type is undefined. Fractions are
    // cut off, so 9729.7 reads as 9729.
    const GLenum e = static_cast<GLenum>(static_cast<int64_t>(v[0]));
    const bool rect = target == kGlTexTargetRect;
    switch (pname) {
        case kWrapS:
        case kWrapT:
        case kWrapR:
            // Rectangle textures take the clamping modes but not the repeating ones.
            if (e != kClamp && e != kClampToEdge && e != kClampToBorder &&
                (rect || (e != kRepeat && e != kMirroredRepeat)))
                break;
            if (p) p->wrap[pname == kWrapS ? 0 : pname == kWrapT ? 1 : 2] = e;
            return true;
        case kMinFilter:
            // The four mipmap filters are consecutive enum values, which is what makes the range
            // test valid. A rectangle texture accepts just the two plain filters.
            if (e != kNearest && e != kLinear && (rect || e < kNearestMipmapNearest || e > kLinearMipmapLinear)) break;
            if (p) p->min_filter = e;
            return true;
        case kMagFilter:
            if (e != kNearest && e != kLinear) break;
            if (p) p->mag_filter = e;
            return true;
        case kBorderColor:
            if (p)
                for (int i = 0; i < 4; ++i) p->border[i] = Clamp01(static_cast<float>(v[i]));
            return true;
        case kPriority:
            if (p) p->priority = Clamp01(static_cast<float>(v[0]));
            return true;
        case kMinLod:
            if (p) p->min_lod = static_cast<float>(v[0]);
            return true;
        case kMaxLod:
            if (p) p->max_lod = static_cast<float>(v[0]);
            return true;
        case kBaseLevel:
        case kMaxLevel: {
            // Unlike the enum cases, a negative level is GL_INVALID_VALUE, so this case returns
            // instead of breaking to the shared error below.
            if (v[0] < 0) {
                __glSetError(GL_INVALID_VALUE);
                return false;
            }
            // Larger values saturate, since converting an out-of-range double to int32_t is
            // undefined. A level beyond the level array is legal to set; it is dealt with when the
            // mip range and completeness are worked out.
            int32_t level = v[0] > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(v[0]);
            if (p) (pname == kBaseLevel ? p->base_level : p->max_level) = level;
            return true;
        }
        case kLodBias:
            if (p) p->lod_bias = static_cast<float>(v[0]);
            return true;
        case kDepthTextureMode:
            if (e != kLuminance && e != kIntensity && e != kAlpha) break;
            if (p) p->depth_mode = e;
            return true;
        case kCompareMode:
            if (e != 0 && e != kCompareRToTexture) break;
            if (p) p->compare_mode = e;
            return true;
        case kCompareFunc:
            if (e < kNever || e > kAlways) break;
            if (p) p->compare_func = e;
            return true;
        case kCompareFailValue:
            if (p) p->compare_fail = Clamp01(static_cast<float>(v[0]));
            return true;
        case kGenerateMipmap:
            // Just exactly 0 and 1 count as booleans here; any other number is an error rather
            // than true.
            if (v[0] != 0 && v[0] != 1) break;
            if (p) p->generate_mipmap = v[0] != 0 ? 1 : 0;
            return true;
        case kMaxAnisotropy:
            if (v[0] < 0 || v[0] > kMaxAnisotropyLimit) break;
            if (p) p->max_anisotropy = static_cast<float>(v[0]);
            return true;
        default: break;
    }
    __glSetError(GL_INVALID_ENUM);
    return false;
}

// Common path of the four glTexParameter forms. It checks the names and the value, flushes, writes
// the object, and then brings the parameter cache of each unit that has the texture bound into
// line. The vector flag says whether the caller passed an array, which the border colour requires.
void SetTexParameter(GLenum target, GLenum pname, const double* v, bool vector) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int t = __glTextureTargetIndex(target);
    const bool pname_ok = ParamBit(pname) != 0 && (vector || pname != kBorderColor);
    // The scalar forms check the pname first, the vector forms the target.
    if (vector ? t < 0 : !pname_ok) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (vector ? !pname_ok : t < 0) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // Dry run without a block: an invalid value is reported here with no flush and no change made.
    // The second call below repeats the same checks on the same value, so it cannot fail.
    if (!ApplyParam(nullptr, static_cast<uint32_t>(t), pname, v)) return;
    __glFlushPendingWork(ctx);
    GlTextureObject* tex = Active(ctx).bound[t].object;
    const GlTexParams before = tex->params;
    ApplyParam(&tex->params, static_cast<uint32_t>(t), pname, v);
    // Any accepted set raises the counter, even one that stores the value already there.
    ++tex->change_counter;
    // These three parameters decide which levels are read, so the mip range and the remembered
    // completeness depend on them. On a 64x64 texture with base level 0, going from kLinear to a
    // mipmap filter moves last_level from 0 to 6, and levels 1 to 6 now have to be checked too.
    if (before.base_level != tex->params.base_level || before.max_level != tex->params.max_level ||
        before.min_filter != tex->params.min_filter) {
        __glComputeMipRange(tex);
        tex->flags &= ~(kGlTexCompleteKnown | kGlTexComplete);
    }
    // The texture may be bound to several units, each with its own copy of the parameters. All of
    // them must be refreshed, because unbinding writes the unit's copy back over the object and a
    // stale one would undo this change.
    for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
        GlTexUnitBinding& b = ctx->tex->unit[u].bound[t];
        if (b.object != tex) continue;
        b.params = tex->params;
        __glMarkTextureUnit(ctx, u, 0, ParamBit(pname));
    }
}

// Integer colours map their range onto [-1, 1] (2^31 - 1 is 1.0).
void IntsToValues(GLenum pname, const GLint* in, double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = pname == kBorderColor ? in[i] / 2147483647.0 : in[i];
}

GLAPIENTRY void TexParameterf(GLenum target, GLenum pname, GLfloat value) {
    double v[4] = {value, 0, 0, 0};
    SetTexParameter(target, pname, v, false);
}
GLAPIENTRY void TexParameteri(GLenum target, GLenum pname, GLint value) {
    double v[4] = {static_cast<double>(value), 0, 0, 0};
    SetTexParameter(target, pname, v, false);
}
GLAPIENTRY void TexParameterfv(GLenum target, GLenum pname, const GLfloat* values) {
    if (!values) return;
    double v[4] = {values[0], 0, 0, 0};
    // The further elements are read just for the border colour; for other parameters the caller
    // may have passed a pointer to a single value.
    if (pname == kBorderColor)
        for (int i = 1; i < 4; ++i) v[i] = values[i];
    SetTexParameter(target, pname, v, true);
}
GLAPIENTRY void TexParameteriv(GLenum target, GLenum pname, const GLint* values) {
    if (!values) return;
    double v[4] = {};
    // The count limits the read to what the caller must supply: four integers for the border
    // colour, one otherwise.
    IntsToValues(pname, values, v, pname == kBorderColor ? 4 : 1);
    SetTexParameter(target, pname, v, true);
}

// ---- environment ----

bool CombineMode(GLenum e, bool rgb) {
    switch (e) {
        case kAdd: case kReplace: case kModulate: case kSubtract: case kAddSigned: case kInterpolate:
        case kModulateAddAti: case kModulateSignedAddAti: case kModulateSubtractAti: return true;
        case kDot3Rgb: case kDot3Rgba: return rgb;
        default: return false;
    }
}
bool CombineSource(GLenum e) {
    // Besides the unit's own texture, the textures of eight units can be named as a source. That
    // eight is fixed here and does not follow the number of usable units.
    return e == kZero || e == kOne || e == kTextureTarget || (e >= kTexture0 && e < kTexture0 + 8) || e == kConstant ||
           e == kPrimaryColor || e == kPrevious;
}

// Stores one environment value of the active unit; false after the error.
void SetTexEnv(GLenum target, GLenum pname, const double* v, bool vector) {
    GlContext* ctx = StateContext();
    if (!ctx) return;
    // The environment belongs to the unit and not to the texture, so it survives a bind and there
    // is no cached copy to keep in step as there is for texture parameters.
    GlTexEnvRecord& env = Active(ctx).env;
    const GLenum e = static_cast<GLenum>(static_cast<int64_t>(v[0]));
    // The dirty bit in word A for the field that was stored. It is passed on just when ok is true,
    // so a branch may set it before the outcome is known.
    uint32_t bit = 0;
    bool ok = false;
    if (target == kFilterControl && pname == kLodBias) {
        env.lod_bias = static_cast<float>(v[0]);
        bit = 0x10, ok = true;
    } else if (target == kPointSprite && pname == kCoordReplace) {
        env.coord_replace = v[0] != 0 ? 1 : 0;
        bit = 0x80000000u, ok = true;
    } else if (target == kTextureEnv) {
        switch (pname) {
            case kTextureEnvMode:
                ok = e == kAdd || e == kBlend || e == kReplace || e == kModulate || e == kDecal || e == kCombine;
                if (ok) env.mode = e, bit = 0x2000;
                break;
            case kTextureEnvColor:
                // The colour needs four values, so the scalar forms are refused for it.
                ok = vector;
                if (ok)
                    for (int i = 0; i < 4; ++i) env.color[i] = static_cast<float>(v[i]);
                bit = 0x4000;
                break;
            case kCombineRgb:
                ok = CombineMode(e, true);
                if (ok) env.combine_rgb = e, bit = 0x10000;
                break;
            case kCombineAlpha:
                ok = CombineMode(e, false);
                if (ok) env.combine_alpha = e, bit = 0x8000;
                break;
            case kRgbScale:
                env.rgb_scale = static_cast<float>(v[0]);
                bit = 0x20000000, ok = true;
                break;
            case kAlphaScale:
                env.alpha_scale = static_cast<float>(v[0]);
                bit = 0x40000000, ok = true;
                break;
            default:
                // The three sources and operands of a combiner are consecutive enum values, so the
                // distance from the first is the array index and also the shift of the dirty bit.
                // For source 1 of the colour combiner the index is 1 and the bit is 0x20000 << 1 =
                // 0x40000. The four groups take three adjoining bits each, from 0x20000 up to
                // 0x10000000.
                if (pname >= kSource0Rgb && pname < kSource0Rgb + 3) {
                    ok = CombineSource(e);
                    if (ok) env.source_rgb[pname - kSource0Rgb] = e, bit = 0x20000u << (pname - kSource0Rgb);
                } else if (pname >= kSource0Alpha && pname < kSource0Alpha + 3) {
                    ok = CombineSource(e);
                    if (ok) env.source_alpha[pname - kSource0Alpha] = e, bit = 0x100000u << (pname - kSource0Alpha);
                } else if (pname >= kOperand0Rgb && pname < kOperand0Rgb + 3) {
                    // A colour operand may be the source colour, its alpha or the complement of
                    // either, four consecutive enums. The alpha operand below has no colour to
                    // take, so just the two alpha forms remain.
                    ok = e >= kSrcColor && e <= kOneMinusSrcAlpha;
                    if (ok) env.operand_rgb[pname - kOperand0Rgb] = e, bit = 0x800000u << (pname - kOperand0Rgb);
                } else if (pname >= kOperand0Alpha && pname < kOperand0Alpha + 3) {
                    ok = e == kSrcAlpha || e == kOneMinusSrcAlpha;
                    if (ok)
                        env.operand_alpha[pname - kOperand0Alpha] = e, bit = 0x4000000u << (pname - kOperand0Alpha);
                }
                break;
        }
    }
    if (!ok) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    __glMarkTextureUnit(ctx, __glActiveTextureUnit(ctx), bit, 0);
}

GLAPIENTRY void TexEnvf(GLenum target, GLenum pname, GLfloat value) {
    double v[4] = {value, 0, 0, 0};
    SetTexEnv(target, pname, v, false);
}
GLAPIENTRY void TexEnvi(GLenum target, GLenum pname, GLint value) {
    double v[4] = {static_cast<double>(value), 0, 0, 0};
    SetTexEnv(target, pname, v, false);
}
GLAPIENTRY void TexEnvfv(GLenum target, GLenum pname, const GLfloat* values) {
    if (!values) return;
    double v[4] = {values[0], 0, 0, 0};
    if (pname == kTextureEnvColor)
        for (int i = 1; i < 4; ++i) v[i] = values[i];
    SetTexEnv(target, pname, v, true);
}
GLAPIENTRY void TexEnviv(GLenum target, GLenum pname, const GLint* values) {
    if (!values) return;
    double v[4] = {static_cast<double>(values[0]), 0, 0, 0};
    if (pname == kTextureEnvColor)
        for (int i = 0; i < 4; ++i) v[i] = (2.0 * values[i] + 1.0) / 4294967295.0;
    SetTexEnv(target, pname, v, true);
}

// ---- coordinate generation ----

void SetTexGen(GLenum coord, GLenum pname, const double* v, bool vector) {
    GlContext* ctx = StateContext();
    if (!ctx) return;
    if (coord < kS || coord > kQ) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    const uint32_t c = coord - kS;
    GlTexGenRecord& gen = Active(ctx).gen[c];
    // Coordinates S, T, R and Q take the bits 0x200, 0x400, 0x800 and 0x1000 of word A, directly
    // below the 0x2000 of the environment mode.
    __glMarkTextureUnit(ctx, __glActiveTextureUnit(ctx), 512u << c, 0);
    if (c < 3) ctx->tex->texgen = 1;
    // The vertex path's generation functions, for Q as well: a Q-only
    // generation needs them as much as the others.
    const GlTexGenRecord* units[kGlTextureUnits];
    // Each entry points at the first of the four records of a unit, so the table covers every unit
    // and not just the active one.
    for (uint32_t u = 0; u < kGlTextureUnits; ++u) units[u] = ctx->tex->unit[u].gen;
    __glInstallTexGenFunctions(ctx, units);
    const GLenum e = static_cast<GLenum>(static_cast<int64_t>(v[0]));
    if (pname == kGenMode) {
        // The linear modes work for all four coordinates. Sphere mapping yields two values, so it
        // is limited to S and T; normal and reflection mapping yield a three-part vector, so they
        // stop at R.
        bool ok = e == kEyeLinear || e == kObjectLinear || (e == kSphereMap && c < 2) ||
                  ((e == kNormalMap || e == kReflectionMap) && c < 3);
        if (!ok) {
            __glSetError(GL_INVALID_ENUM);
            return;
        }
        gen.mode = e;
        return;
    }
    if (!vector || (pname != kObjectPlane && pname != kEyePlane)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (pname == kObjectPlane) {
        for (int i = 0; i < 4; ++i) gen.object_plane[i] = static_cast<float>(v[i]);
        return;
    }
    // The eye plane is kept in eye coordinates: the plane times the
    // inverse of the modelview matrix, that is its inverse-transpose times
    // the plane as a column.
    GlMatrixRecord* mv = ctx->xform.modelview_top;
    // Works on a local matrix: when the stored inverse is stale, one is computed for this call and
    // the record's own copy is left untouched.
    GlMatrix it;
    if (mv->inverse_stale) __glInvertMatrix(&it, &mv->matrix);
    else it = mv->inverse_transpose;
    for (int j = 0; j < 4; ++j) {
        double sum = 0;
        // Element 4 * i + j is column i, row j, so this is the matrix times the plane as a column.
        // With an identity modelview the plane comes out unchanged. The sum is kept in double and
        // narrowed once at the end.
        for (int i = 0; i < 4; ++i) sum += double{it.m[4 * i + j]} * v[i];
        gen.eye_plane[j] = static_cast<float>(sum);
    }
}

template <class T>
void TexGenVector(GLenum coord, GLenum pname, const T* values) {
    // A null array is ignored without an error. For the mode a single element is read, since the
    // caller need not supply more; otherwise four are read.
    if (!values) return;
    double v[4] = {static_cast<double>(values[0]), 0, 0, 0};
    if (pname != kGenMode)
        for (int i = 1; i < 4; ++i) v[i] = static_cast<double>(values[i]);
    SetTexGen(coord, pname, v, true);
}
GLAPIENTRY void TexGend(GLenum coord, GLenum pname, GLdouble value) {
    double v[4] = {value, 0, 0, 0};
    SetTexGen(coord, pname, v, false);
}
// The float and integer forms go through the double form, which holds any value of either type
// exactly.
GLAPIENTRY void TexGenf(GLenum coord, GLenum pname, GLfloat value) { TexGend(coord, pname, value); }
GLAPIENTRY void TexGeni(GLenum coord, GLenum pname, GLint value) { TexGend(coord, pname, value); }
GLAPIENTRY void TexGendv(GLenum coord, GLenum pname, const GLdouble* v) { TexGenVector(coord, pname, v); }
GLAPIENTRY void TexGenfv(GLenum coord, GLenum pname, const GLfloat* v) { TexGenVector(coord, pname, v); }
GLAPIENTRY void TexGeniv(GLenum coord, GLenum pname, const GLint* v) { TexGenVector(coord, pname, v); }

// ---- queries ----

// The values of a parameter (count, up to four); 0 for a pname it lacks.
int ParamValues(GlContext* ctx, GlTextureObject* tex, GLenum pname, double* v) {
    const GlTexParams& p = tex->params;
    switch (pname) {
        case kWrapS: v[0] = p.wrap[0]; return 1;
        case kWrapT: v[0] = p.wrap[1]; return 1;
        case kWrapR: v[0] = p.wrap[2]; return 1;
        case kMinFilter: v[0] = p.min_filter; return 1;
        case kMagFilter: v[0] = p.mag_filter; return 1;
        case kBorderColor:
            for (int i = 0; i < 4; ++i) v[i] = p.border[i];
            return 4;
        case kPriority: v[0] = p.priority; return 1;
        case kMinLod: v[0] = p.min_lod; return 1;
        case kMaxLod: v[0] = p.max_lod; return 1;
        case kBaseLevel: v[0] = p.base_level; return 1;
        case kMaxLevel: v[0] = p.max_level; return 1;
        case kLodBias: v[0] = p.lod_bias; return 1;
        case kDepthTextureMode: v[0] = p.depth_mode; return 1;
        case kCompareMode: v[0] = p.compare_mode; return 1;
        case kCompareFunc: v[0] = p.compare_func; return 1;
        case kGenerateMipmap: v[0] = p.generate_mipmap; return 1;
        case kMaxAnisotropy: v[0] = p.max_anisotropy; return 1;
        case kResident: v[0] = Hook(ctx, kHookTextureResident, reinterpret_cast<uintptr_t>(tex)) ? 1 : 0; return 1;
        default: return 0;
    }
}

template <class T>
void GetTexParameter(GLenum target, GLenum pname, T* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int t = __glTextureTargetIndex(target);
    double v[4];
    // The target is tested before the table is indexed, so a -1 is not used as an index. A bad
    // target and a bad name both end as a count of 0 and share the one error.
    int n = t < 0 ? 0 : ParamValues(ctx, Active(ctx).bound[t].object, pname, v);
    if (!n) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // A null destination is accepted, but after the checks, so a wrong name is still reported.
    if (!params) return;
    for (int i = 0; i < n; ++i) {
        // True for the integer form, where 0.5 is cut to 0, and false for float, where it stays
        // 0.5. The test is made at compile time, so each form holds one branch.
        if constexpr (sizeof(T) == 4 && static_cast<T>(0.5) == 0) {
            // Border components are scaled to the integer range and rounded: 1.0 gives 2147483647
            // and 0.5 gives 1073741824. Other fractional parameters are simply truncated, so a
            // priority of 0.5 reads as 0.
            params[i] = pname == kBorderColor ? static_cast<T>(v[i] * 2147483647.0 + 0.5) : static_cast<T>(v[i]);
        } else {
            params[i] = static_cast<T>(v[i]);
        }
    }
}
GLAPIENTRY void GetTexParameterfv(GLenum target, GLenum pname, GLfloat* params) { GetTexParameter(target, pname, params); }
GLAPIENTRY void GetTexParameteriv(GLenum target, GLenum pname, GLint* params) { GetTexParameter(target, pname, params); }

// The reading side of SetTexEnv, with the same targets and names; a field added to one needs its
// case in the other. It returns the number of values written to v, and 0 makes the caller record
// GL_INVALID_ENUM.
int EnvValues(const GlTexEnvRecord& env, GLenum target, GLenum pname, double* v) {
    if (target == kFilterControl && pname == kLodBias) return v[0] = env.lod_bias, 1;
    if (target == kPointSprite && pname == kCoordReplace) return v[0] = env.coord_replace, 1;
    if (target != kTextureEnv) return 0;
    switch (pname) {
        case kTextureEnvMode: v[0] = env.mode; return 1;
        case kTextureEnvColor:
            for (int i = 0; i < 4; ++i) v[i] = env.color[i];
            return 4;
        case kCombineRgb: v[0] = env.combine_rgb; return 1;
        case kCombineAlpha: v[0] = env.combine_alpha; return 1;
        case kRgbScale: v[0] = env.rgb_scale; return 1;
        case kAlphaScale: v[0] = env.alpha_scale; return 1;
        default: break;
    }
    if (pname >= kSource0Rgb && pname < kSource0Rgb + 3) return v[0] = env.source_rgb[pname - kSource0Rgb], 1;
    if (pname >= kSource0Alpha && pname < kSource0Alpha + 3) return v[0] = env.source_alpha[pname - kSource0Alpha], 1;
    if (pname >= kOperand0Rgb && pname < kOperand0Rgb + 3) return v[0] = env.operand_rgb[pname - kOperand0Rgb], 1;
    if (pname >= kOperand0Alpha && pname < kOperand0Alpha + 3)
        return v[0] = env.operand_alpha[pname - kOperand0Alpha], 1;
    return 0;
}

template <class T>
void GetTexEnv(GLenum target, GLenum pname, T* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    double v[4];
    int n = EnvValues(Active(ctx).env, target, pname, v);
    if (!n) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (!params) return;
    for (int i = 0; i < n; ++i) {
        if constexpr (static_cast<T>(0.5) == 0) {
            // The integer form maps the colour onto the integer range.
            params[i] = pname == kTextureEnvColor ? static_cast<T>(v[i] * 2147483647.0 + 0.5) : static_cast<T>(v[i]);
        } else {
            params[i] = static_cast<T>(v[i]);
        }
    }
}
GLAPIENTRY void GetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) { GetTexEnv(target, pname, params); }
GLAPIENTRY void GetTexEnviv(GLenum target, GLenum pname, GLint* params) { GetTexEnv(target, pname, params); }

template <class T>
void GetTexGen(GLenum coord, GLenum pname, T* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (coord < kS || coord > kQ || (pname != kGenMode && pname != kObjectPlane && pname != kEyePlane)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (!params) return;
    const GlTexGenRecord& gen = Active(ctx).gen[coord - kS];
    if (pname == kGenMode) {
        params[0] = static_cast<T>(gen.mode);
        return;
    }
    // The eye plane comes back as stored, already transformed by the modelview matrix that was
    // current when it was set, so it can differ from what the application passed in.
    const float* plane = pname == kObjectPlane ? gen.object_plane : gen.eye_plane;
    for (int i = 0; i < 4; ++i) params[i] = static_cast<T>(plane[i]);
}
GLAPIENTRY void GetTexGendv(GLenum coord, GLenum pname, GLdouble* params) { GetTexGen(coord, pname, params); }
GLAPIENTRY void GetTexGenfv(GLenum coord, GLenum pname, GLfloat* params) { GetTexGen(coord, pname, params); }
GLAPIENTRY void GetTexGeniv(GLenum coord, GLenum pname, GLint* params) { GetTexGen(coord, pname, params); }

// The texture and face a level query names; null after GL_INVALID_ENUM.
GlTextureObject* LevelTarget(GlContext* ctx, GLenum target, uint32_t* face, bool* proxy) {
    *face = 0;
    *proxy = false;
    // Stays -1 for anything not recognised. The cube map target itself is among these: a level
    // belongs to one face, so the caller has to name a face. The cube proxy has no face part and
    // uses face 0.
    int t = -1;
    switch (target) {
        case kProxy1D: t = kGlTexTarget1D, *proxy = true; break;
        case kProxy2D: t = kGlTexTarget2D, *proxy = true; break;
        case kProxy3D: t = kGlTexTarget3D, *proxy = true; break;
        case kProxyCube: t = kGlTexTargetCube, *proxy = true; break;
        case kProxyRect: t = kGlTexTargetRect, *proxy = true; break;
        case kTexture1D: t = kGlTexTarget1D; break;
        case kTexture2D: t = kGlTexTarget2D; break;
        case kTexture3D: t = kGlTexTarget3D; break;
        case kTextureRectangle: t = kGlTexTargetRect; break;
        default:
            if (target >= kCubeFaceFirst && target <= kCubeFaceLast) {
                t = kGlTexTargetCube;
                *face = target - kCubeFaceFirst;
            }
            break;
    }
    if (t < 0) {
        __glSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    // Proxies belong to the context as a whole, while real textures come from the active unit.
    return *proxy ? ctx->tex->proxies[t] : Active(ctx).bound[t].object;
}

template <class T>
void GetTexLevelParameter(GLenum target, GLint level, GLenum pname, T* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    uint32_t face;
    bool proxy;
    GlTextureObject* tex = LevelTarget(ctx, target, &face, &proxy);
    if (!tex) return;
    // Checked against the array before indexing. Any level inside it can be asked for, even one
    // that was not given an image: it answers with the values a fresh record holds.
    if (level < 0 || level >= static_cast<GLint>(kGlTextureLevels)) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    const GlTextureLevel& l = tex->faces[face][level];
    // A level without a format record answers with the empty format, so the size queries below
    // need no null checks.
    const TextureFormatDesc* d = l.desc ? l.desc : __glEmptyTextureFormat();
    int64_t v;
    switch (pname) {
        case kTexWidth: v = l.width; break;
        case kTexHeight: v = l.height; break;
        case kTexDepth: v = l.depth; break;
        case kTexInternalFormat: v = l.internal_format; break;
        case kTexBorder: v = l.border; break;
        case kTexDepthSize: v = d->depth_bits; break;
        case kTexCompressed: v = l.compressed; break;
        case kTexCompressedImageSize:
            // The stored size has a meaning just for a compressed image of a real texture, so a
            // proxy is refused even when its format is compressed.
            if (proxy || !l.compressed) {
                __glSetError(GL_INVALID_OPERATION);
                return;
            }
            v = l.compressed_size;
            break;
        default:
            if (pname >= kTexRedSize && pname <= kTexIntensitySize) {
                // The distance from kTexRedSize is the index, so the order of component_bits must
                // follow the order of the size enums: red is 0 and the alpha size, three enums on,
                // is index 3.
                v = d->component_bits[pname - kTexRedSize];
                break;
            }
            __glSetError(GL_INVALID_ENUM);
            return;
    }
    if (params) *params = static_cast<T>(v);
}
GLAPIENTRY void GetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params) {
    GetTexLevelParameter(target, level, pname, params);
}
GLAPIENTRY void GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
    GetTexLevelParameter(target, level, pname, params);
}

template <class F>
GlEntry E(F f) {
    // The table holds functions of many signatures as one pointer type. The cast drops the
    // compiler's check, so each row must pair a slot with a function of exactly the signature that
    // slot is called with.
    return reinterpret_cast<GlEntry>(f);
}

const GlExecEntry kEntries[] = {
    {kSlot_glBindTexture, E(&BindTexture)},
    {kSlot_glGenTextures, E(&GenTextures)},
    {kSlot_glDeleteTextures, E(&DeleteTextures)},
    {kSlot_glIsTexture, E(&IsTexture)},
    {kSlot_glPrioritizeTextures, E(&PrioritizeTextures)},
    {kSlot_glAreTexturesResident, E(&AreTexturesResident)},
    {kSlot_glActiveTexture, E(&ActiveTexture)},
    {kSlot_glClientActiveTexture, E(&ClientActiveTexture)},
    {kSlot_glTexParameterf, E(&TexParameterf)},
    {kSlot_glTexParameterfv, E(&TexParameterfv)},
    {kSlot_glTexParameteri, E(&TexParameteri)},
    {kSlot_glTexParameteriv, E(&TexParameteriv)},
    {kSlot_glTexEnvf, E(&TexEnvf)},
    {kSlot_glTexEnvfv, E(&TexEnvfv)},
    {kSlot_glTexEnvi, E(&TexEnvi)},
    {kSlot_glTexEnviv, E(&TexEnviv)},
    {kSlot_glTexGend, E(&TexGend)},
    {kSlot_glTexGendv, E(&TexGendv)},
    {kSlot_glTexGenf, E(&TexGenf)},
    {kSlot_glTexGenfv, E(&TexGenfv)},
    {kSlot_glTexGeni, E(&TexGeni)},
    {kSlot_glTexGeniv, E(&TexGeniv)},
    {kSlot_glGetTexParameterfv, E(&GetTexParameterfv)},
    {kSlot_glGetTexParameteriv, E(&GetTexParameteriv)},
    {kSlot_glGetTexEnvfv, E(&GetTexEnvfv)},
    {kSlot_glGetTexEnviv, E(&GetTexEnviv)},
    {kSlot_glGetTexGendv, E(&GetTexGendv)},
    {kSlot_glGetTexGenfv, E(&GetTexGenfv)},
    {kSlot_glGetTexGeniv, E(&GetTexGeniv)},
    {kSlot_glGetTexLevelParameterfv, E(&GetTexLevelParameterfv)},
    {kSlot_glGetTexLevelParameteriv, E(&GetTexLevelParameteriv)},
};

void InitUnit(GlTexUnit& u) {
    GlTexEnvRecord& e = u.env;
    e = {};
    e.mode = e.combine_rgb = e.combine_alpha = kModulate;
    // Default combiner inputs: the unit's texture, the result of the previous unit and the
    // constant colour. With kModulate as the mode, the first two are multiplied.
    e.source_rgb[0] = e.source_alpha[0] = kTextureTarget;
    e.source_rgb[1] = e.source_alpha[1] = kPrevious;
    e.source_rgb[2] = e.source_alpha[2] = kConstant;
    e.operand_rgb[0] = e.operand_rgb[1] = kSrcColor;
    e.operand_rgb[2] = kSrcAlpha;
    for (GLenum& op : e.operand_alpha) op = kSrcAlpha;
    e.rgb_scale = e.alpha_scale = 1.0f;
    for (uint32_t c = 0; c < 4; ++c) {
        u.gen[c] = {};
        u.gen[c].mode = kEyeLinear;
        // S starts with the plane (1, 0, 0, 0) and T with (0, 1, 0, 0), so each passes its own
        // coordinate through. R and Q keep planes of zero.
        if (c < 2) u.gen[c].eye_plane[c] = u.gen[c].object_plane[c] = 1.0f;
    }
    u.coord[0] = u.coord[1] = u.coord[2] = 0.0f;
    u.coord[3] = 1.0f;
}

bool SameLevelFormat(const GlTextureLevel& a, const GlTextureLevel& b) {
    return a.internal_format == b.internal_format && a.border == b.border;
}

}  // namespace

int __glTextureTargetIndex(GLenum target) {
    switch (target) {
        case kTexture1D: return kGlTexTarget1D;
        case kTexture2D: return kGlTexTarget2D;
        case kTexture3D: return kGlTexTarget3D;
        case kTextureCubeMap: return kGlTexTargetCube;
        case kTextureRectangle: return kGlTexTargetRect;
        default: return -1;
    }
}

// The code is a target index plus one, leaving 0 free for no texture: code 1 looks at target index
// 0. Null is returned for a code or unit out of range and also for a bound texture that is
// incomplete, so a caller need not test completeness again.
void* __glCompleteTexture(GlContext* ctx, uint32_t unit, uint32_t code) {
    if (!ctx->tex || code < 1 || code > kGlTextureTargets || unit >= kGlTextureUnits) return nullptr;
    GlTextureObject* tex = ctx->tex->unit[unit].bound[code - 1].object;
    return tex && __glCheckTextureCompleteness(ctx, tex) ? tex : nullptr;
}

int __glSameTextureSurface(GlContext*, void* a, void* b) {
    const auto* x = static_cast<GlTextureObject*>(a);
    const auto* y = static_cast<GlTextureObject*>(b);
    // Two textures without a surface do not count as the same, which is why the null test comes
    // before the comparison. Both arguments are dereferenced unchecked and must not be null.
    return x->surface && x->surface == y->surface ? 1 : 0;
}

void __glMarkTextureUnit(GlContext* ctx, uint32_t unit, uint32_t a, uint32_t b) {
    // Word-by-word marks are kept per unit; this extra mask tells which units have any, so they
    // can be found without visiting all of them.
    ctx->tex->dirty_units |= 1u << unit;
    __glMarkUnit(ctx, unit, a, b);
}

// Returns null when memory runs out but records no error; that is left to the caller. The object
// is not yet in the namespace and holds no context reference. Zeroed flags mean that its
// completeness is not yet known.
GlTextureObject* __glNewTextureObject(GlContext* ctx, uint32_t name, uint32_t target) {
    auto* tex = static_cast<GlTextureObject*>(ctx->os.calloc(ctx, 1, sizeof(GlTextureObject)));
    if (!tex) return nullptr;
    tex->change_counter = 1;
    tex->name = name;
    tex->target = target;
    tex->params = DefaultParams(target);
    for (uint32_t f = 0; f < FaceCount(target); ++f) {
        tex->faces[f] = static_cast<GlTextureLevel*>(ctx->os.calloc(ctx, kGlTextureLevels, sizeof(GlTextureLevel)));
        if (!tex->faces[f]) {
            // Faces not reached yet are still null from the calloc, and the free function skips
            // them, so a half-built cube map can be released the same way as a finished one.
            __glFreeTextureObject(ctx, tex);
            return nullptr;
        }
        for (uint32_t l = 0; l < kGlTextureLevels; ++l) {
            // An unused level counts as one slice deep, so an image of lower dimension need not
            // treat depth specially. Its width stays 0, and that is what marks the level as empty
            // for the completeness check.
            tex->faces[f][l].depth = 1;
            tex->faces[f][l].inner[2] = 1;
            tex->faces[f][l].desc = __glEmptyTextureFormat();
        }
    }
    // Has to come after the faces and parameters are set, since it reads the base level of face 0.
    // With all extents zero the range is just the base level.
    __glComputeMipRange(tex);
    return tex;
}

namespace {
constexpr uint32_t kSoftSlotTextureReleased = 18;
}  // namespace

void __glFreeTextureObject(GlContext* ctx, GlTextureObject* tex) {
    // The pbuffer buffer that gave the texture its image is bound no more.
    if (tex->pbuffer_buffer) {
        *tex->pbuffer_buffer = {};
        // The hooks run while the object and its levels still exist, because they are handed the
        // texture's address. Memory is released after them.
        Hook(ctx, kHookReleasePbufferImage, reinterpret_cast<uintptr_t>(tex));
    }
    if (tex->surface) Hook(ctx, kHookTextureDelete, reinterpret_cast<uintptr_t>(tex));
    // The software device's record of the texture (slot 18 of its set frees
    // it); an allocation of the context's allocator either way.
    if (tex->soft && ctx->soft.device) ctx->soft.device->slot[kSoftSlotTextureReleased](ctx, reinterpret_cast<uintptr_t>(tex), 0, 0, 0);
    // The pointer is read again after the slot call above, so a record that the slot released and
    // cleared is not freed a second time.
    if (tex->soft) ctx->os.free(ctx, tex->soft);
    for (GlTextureLevel* levels : tex->faces) {
        if (!levels) continue;
        // Each level owns its image memory separately from the level array, so it has to go before
        // the array that holds the pointers.
        for (uint32_t l = 0; l < kGlTextureLevels; ++l) ctx->os.free(ctx, levels[l].memory);
        ctx->os.free(ctx, levels);
    }
    __glFreeObjectContextRefs(ctx, &tex->head);
    ctx->os.free(ctx, tex);
}

void __glComputeMipRange(GlTextureObject* tex) {
    const GlTexParams& p = tex->params;
    // A base level past the level array is clamped for the read; such a
    // texture is never complete.
    const uint32_t base = std::min<uint32_t>(static_cast<uint32_t>(p.base_level), kGlTextureLevels - 1);
    int32_t last = static_cast<int32_t>(base);
    // Without a mipmap filter, or when the texture is rendered to, just the base level is used and
    // last equals base.
    if (Mipmapping(p.min_filter) && !tex->render_to_texture) {
        const GlTextureLevel& l = tex->faces[0][base];
        // The longest side decides how far the chain goes. A 256x64 image has logarithms 8 and 6,
        // so with base level 0 the last level is 8; a maximum level of 4 cuts that to 4. The sum
        // is made in 64 bits and then held inside the level array.
        int32_t e = std::max({l.log2[0], l.log2[1], l.log2[2], 0});
        int64_t top = std::min<int64_t>(int64_t{base} + e, p.max_level);
        last = static_cast<int32_t>(std::min<int64_t>(top, kGlTextureLevels - 1));
    }
    tex->last_level = last;
}

bool __glCheckTextureCompleteness(GlContext* ctx, GlTextureObject* tex) {
    // The answer is remembered in the flags, so repeated checks cost one test. Code that changes
    // what the answer depends on has to clear kGlTexCompleteKnown, as SetTexParameter does, and
    // bring last_level up to date first, since the loop below relies on it.
    if (tex->flags & kGlTexCompleteKnown) return (tex->flags & kGlTexComplete) != 0;
    auto decide = [tex](bool complete) {
        tex->flags |= kGlTexCompleteKnown | (complete ? kGlTexComplete : 0);
        return complete;
    };
    const GlTexParams& p = tex->params;
    if (p.base_level < 0 || p.base_level >= static_cast<int32_t>(kGlTextureLevels)) return decide(false);
    const uint32_t base = static_cast<uint32_t>(p.base_level);
    const GlTextureLevel& b = tex->faces[0][base];
    if (!b.width || !b.height || !b.depth) return decide(false);
    const uint32_t faces = FaceCount(tex->target);
    // The faces of a cube must be square and agree in size, format and border at the base level.
    // Once that holds, face 0 can stand for all faces as the starting size of the chains below.
    if (tex->target == kGlTexTargetCube) {
        if (b.width != b.height) return decide(false);
        for (uint32_t f = 1; f < faces; ++f) {
            const GlTextureLevel& o = tex->faces[f][base];
            if (!SameLevelFormat(o, b) || o.width != b.width || o.height != b.height) return decide(false);
        }
    }
    if (Active(ctx).env.mode == kDecal && b.base_format != kRgb && b.base_format != kRgba) return decide(false);
    if (!Mipmapping(p.min_filter)) return decide(true);
    for (uint32_t f = 0; f < faces; ++f) {
        // Each face restarts from the base size and halves it per level, never below 1. A base of
        // 8x4 needs 4x2, 2x1 and 1x1 at the next three levels. After 1x1x1 the chain is finished,
        // so later levels are not looked at even if last_level is higher.
        uint32_t size[3] = {b.inner[0], b.inner[1], b.inner[2]};
        for (int32_t l = static_cast<int32_t>(base) + 1; l <= tex->last_level; ++l) {
            if (size[0] == 1 && size[1] == 1 && size[2] == 1) break;
            for (uint32_t& s : size) s = s > 1 ? s / 2 : 1;
            const GlTextureLevel& lv = tex->faces[f][l];
            if (!SameLevelFormat(lv, b) || lv.inner[0] != size[0] || lv.inner[1] != size[1] || lv.inner[2] != size[2])
                return decide(false);
        }
    }
    return decide(true);
}

// Every change of a binding goes through here: glBindTexture, deletion and teardown. The new
// texture is found or made first and the slot is touched after that succeeded, so a failure leaves
// the old binding in place.
bool __glBindTextureToUnit(GlContext* ctx, uint32_t unit, uint32_t t, uint32_t name) {
    GlTexUnit& u = ctx->tex->unit[unit];
    GlTexUnitBinding& slot = u.bound[t];
    // Binding what is already bound does nothing: no flush, no marks and no hook call.
    if (name == slot.name && slot.object) return true;
    __glFlushPendingWork(ctx);
    GlNamespace* ns = Ns(ctx);
    GlTextureObject* tex = ctx->tex->defaults[t];
    if (name) {
        tex = LookupTexture(ctx, name);
        bool made = false;
        // The first bind fixes a texture's target. Binding its name to another target later is an
        // error, not a conversion.
        if (tex && tex->target != t) {
            __glSetError(GL_INVALID_OPERATION);
            return false;
        }
        if (!tex) {
            tex = __glNewTextureObject(ctx, name, t);
            if (!tex) {
                __glSetError(GL_OUT_OF_MEMORY);
                return false;
            }
            made = true;
        }
        if (!__glBindObjectInContext(&tex->head, ctx) || !__glMarkNameUsed(ctx, ns, name) ||
            (made && !__glStoreName(ctx, ns, name, tex))) {
            // Just a texture made by this call is freed. One that was found belongs to the
            // namespace and may be in use elsewhere.
            if (made) __glFreeTextureObject(ctx, tex);
            __glSetError(GL_OUT_OF_MEMORY);
            return false;
        }
    }
    GlTextureObject* old = slot.object;
    const uint32_t old_name = slot.name;
    // Copied before the slot is overwritten, because the old texture takes its parameters back
    // from this cache below.
    const GlTexParams old_cache = slot.params;
    slot.object = tex;
    slot.name = name;
    slot.params = tex->params;
    // The default textures have name 0 and skip this part: they belong to the texture state, carry
    // no context reference to drop and are not deleted through the namespace.
    if (old && old_name) {
        old->params = old_cache;
        bool elsewhere = false;
        for (uint32_t k = 0; k < kGlTextureUnits; ++k)
            elsewhere = elsewhere || ctx->tex->unit[k].bound[t].object == old;
        // The slot already holds the new texture here, so the search finds other units alone. The
        // context lets go of the old texture when its last unit does; if a deletion was waiting
        // for that and no context uses it any more, it is carried out now.
        if (!elsewhere && old != tex) {
            __glUnbindObjectInContext(&old->head, ctx);
            if (!old->head.in_use && (old->flags & kGlObjectDeletePending)) __glDeleteNamedObject(ctx, ns, old_name);
        }
    }
    // 0x3FFFF is every bit of ParamBit, since the new texture may differ from the old one in any
    // parameter.
    __glMarkTextureUnit(ctx, unit, 6, 0x3FFFF);
    Hook(ctx, kHookTextureBind, reinterpret_cast<uintptr_t>(tex), unit);
    return true;
}

// The delete function handed to the namespace in __glInitTextureState. It returns true when the
// object is gone, and false when it is still in use and the deletion has been put off.
bool __glDeleteTextureObject(GlContext* ctx, void* object) {
    auto* tex = static_cast<GlTextureObject*>(object);
    if (ctx->tex) {
        for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
            if (ctx->tex->unit[u].bound[tex->target].object != tex) continue;
            // The pending flag is cleared before unbinding. Otherwise the last unbind would see
            // it, delete the texture from inside __glBindTextureToUnit, and leave this loop and
            // the code below working on freed memory.
            tex->flags &= ~kGlObjectDeletePending;
            __glBindTextureToUnit(ctx, u, tex->target, 0);
        }
    }
    // The texture is no longer bound in this context, so a remaining use comes from elsewhere. The
    // flag leaves the deletion to the unbind that ends the last use.
    if (tex->head.in_use) {
        tex->flags |= kGlObjectDeletePending;
        return false;
    }
    if (GlNamespace* ns = Ns(ctx)) __glDeleteNames(ctx, ns, tex->name, 1);
    __glFreeTextureObject(ctx, tex);
    return true;
}

int __glInitTextureState(GlContext* ctx) {
    // A namespace already in place is kept, so one that was shared into this context is not
    // replaced.
    if (!ctx->ns.textures) {
        ctx->ns.textures = __glCreateNamespace(ctx, 1024, 8192, 8192, &__glDeleteTextureObject);
        if (!ctx->ns.textures) return 0;
    }
    ctx->tex = static_cast<GlTextureState*>(ctx->os.calloc(ctx, 1, sizeof(GlTextureState)));
    if (!ctx->tex) return 0;
    for (uint32_t t = 0; t < kGlTextureTargets; ++t) {
        ctx->tex->defaults[t] = __glNewTextureObject(ctx, 0, t);
        ctx->tex->proxies[t] = __glNewTextureObject(ctx, 0, t);
        // Returns with whatever was built still attached to the context. __glFreeTextureState
        // tests each pointer and can release such a partial state.
        if (!ctx->tex->defaults[t] || !ctx->tex->proxies[t]) return 0;
    }
    ctx->tex->image_flag = ctx->tex->depth_flag = 1;
    for (GlTexUnit& u : ctx->tex->unit) {
        InitUnit(u);
        for (uint32_t t = 0; t < kGlTextureTargets; ++t)
            u.bound[t] = {ctx->tex->defaults[t], 0, ctx->tex->defaults[t]->params};
    }
    return 1;
}

// Binds the defaults everywhere, so no object keeps a record of this context.
static void UnbindAllTextures(GlContext* ctx) {
    // Just named textures are replaced. Default textures hold no reference, and skipping them also
    // avoids touching units that were not set up yet.
    for (uint32_t u = 0; u < kGlTextureUnits; ++u)
        for (uint32_t t = 0; t < kGlTextureTargets; ++t)
            if (ctx->tex->unit[u].bound[t].name) __glBindTextureToUnit(ctx, u, t, 0);
}

void __glFreeTextureState(GlContext* ctx) {
    auto* ns = Ns(ctx);
    // Unbinding comes first, while the namespace and the default textures it binds in their place
    // still exist. The namespace goes next, and the defaults and proxies last.
    if (ctx->tex && ns) UnbindAllTextures(ctx);
    if (ns) {
        __glReleaseAllObjectContextRefs(ctx, ns);
        __glFreeNamespace(ctx, ns);
        ctx->ns.textures = nullptr;
    }
    if (!ctx->tex) return;
    for (uint32_t t = 0; t < kGlTextureTargets; ++t) {
        if (ctx->tex->defaults[t]) __glFreeTextureObject(ctx, ctx->tex->defaults[t]);
        if (ctx->tex->proxies[t]) __glFreeTextureObject(ctx, ctx->tex->proxies[t]);
    }
    ctx->os.free(ctx, ctx->tex);
    ctx->tex = nullptr;
}

int __glShareTextureNamespace(GlContext* ctx, GlContext* source) {
    auto** mine = reinterpret_cast<GlNamespace**>(&ctx->ns.textures);
    GlNamespace* theirs = static_cast<GlNamespace*>(source->ns.textures);
    // Nothing to do when the source has no namespace or both contexts use the same one already.
    // The latter must return early, or the code below would unbind textures for no reason.
    if (!theirs || *mine == theirs) return 1;
    // The units are emptied before the switch because their names belong to the old namespace.
    // After it, a name such as 5 could mean a different texture, and a deletion completed at
    // unbind would look it up in the wrong place.
    if (ctx->tex && *mine) UnbindAllTextures(ctx);
    if (*mine) __glReleaseAllObjectContextRefs(ctx, *mine);
    __glShareNamespace(ctx, mine, theirs);
    return 1;
}

void __glTextureFillEntries(GlEntry* slots, int table) {
    // Other entry tables are left untouched. In the execute table just the slots listed in
    // kEntries are written, so groups of entries can be filled one after another.
    if (table != kGlExecuteEntries) return;
    for (const GlExecEntry& e : kEntries) slots[e.slot] = e.entry;
}
