// Lighting, material and fog setters and queries, colour material and the
// selection-hit recorder.
#include "OpenGLCore/core/gl_lighting.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_marks.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_state_enums.h"

namespace {

GlLightingState& L(GlContext* ctx) { return ctx->state.lighting; }
// The smaller of the context's limit and kGlLightSlots. The setter, the query and the initialiser
// all use it, so they agree on which light records are in use.
uint32_t LightCount(const GlContext* ctx) {
    return ctx->impl.max_lights < kGlLightSlots ? ctx->impl.max_lights : kGlLightSlots;
}

// An enumerant or index from an application float: truncated toward zero,
// clamped into the int range first (a NaN gives 0).
int32_t Truncate(double v) {
    // The NaN and range tests must come before the cast, because converting a NaN or an
    // out-of-range double to int32_t is undefined. 2.9 gives 2, -2.9 gives -2 and 1e20 gives
    // INT32_MAX.
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}
// A range test a NaN fails.
bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

void Copy(float* dst, const float* v, int n) { std::memcpy(dst, v, static_cast<size_t>(n) * sizeof(float)); }
// Reads four integers in every case, so it suits only parameters with four components.
void IntColors(float out[4], const GLint* v) {
    for (int i = 0; i < 4; ++i) out[i] = __glIntColorToFloat(v[i]);
}
void Ints(float* out, const GLint* v, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(v[i]);
}

// ---- lights ----

// A direction in eye space: the modelview's 3x3 part applied, normalised,
// w 0. A zero direction stays zero.
void EyeDirection(float out[4], const float* v, const GlMatrixRecord* mv) {
    // The w of 0 keeps the matrix's translation out of the result, and v needs only three readable
    // values. w is cleared again at the end because a matrix with an unusual last row could leave
    // it non-zero.
    const float d[4] = {v[0], v[1], v[2], 0.0f};
    __glTransformPoint(out, d, &mv->matrix);
    __glNormalize3(out, out);
    out[3] = 0.0f;
}

// The subtraction is unsigned, so an enumerant below GL_LIGHT0 wraps to a huge index and fails the
// same upper-bound test as one that is too high: GL_LIGHT0 + 3 gives 3, GL_LIGHT0 - 1 gives
// 4294967295.
uint32_t LightOf(GLenum light) { return light - GL_LIGHT0; }

GLAPIENTRY void ExecLightfv(GLenum light, GLenum pname, const GLfloat* v) {
    GlContext* ctx = __glSetterContext();
    // A null v skips the setter, so neither the light nor the name is checked in that case.
    if (ctx && v) __glSetLight(ctx, LightOf(light), pname, v);
}
GLAPIENTRY void ExecLightf(GLenum light, GLenum pname, GLfloat param) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // Only single-valued names may pass: for the others __glSetLight would read three or four
    // floats starting at the address of this one param. The range test works because
    // GL_SPOT_EXPONENT to GL_QUADRATIC_ATTENUATION are consecutive enumerants.
    if (pname < GL_SPOT_EXPONENT || pname > GL_QUADRATIC_ATTENUATION) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    __glSetLight(ctx, LightOf(light), pname, &param);
}
GLAPIENTRY void ExecLighti(GLenum light, GLenum pname, GLint param) { ExecLightf(light, pname, static_cast<float>(param)); }
GLAPIENTRY void ExecLightiv(GLenum light, GLenum pname, const GLint* v) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // The name is checked before v is read because it decides how many integers are read: four for
    // colours and position, three for the spot direction, one for the rest.
    if (pname < GL_AMBIENT || pname > GL_QUADRATIC_ATTENUATION) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (!v) return;
    float f[4] = {};
    // The three colours have the lowest enumerants of the accepted range, so one comparison picks
    // them out. Only they are scaled; a cutoff of 45 stays 45.0.
    if (pname <= GL_SPECULAR)
        IntColors(f, v);
    else
        Ints(f, v, pname == GL_POSITION ? 4 : pname == GL_SPOT_DIRECTION ? 3 : 1);
    __glSetLight(ctx, LightOf(light), pname, f);
}

// ---- light model ----

bool ScalarModelName(GLenum p) {
    return p == GL_LIGHT_MODEL_LOCAL_VIEWER || p == GL_LIGHT_MODEL_TWO_SIDE || p == GL_LIGHT_MODEL_COLOR_CONTROL;
}
GLAPIENTRY void ExecLightModelfv(GLenum pname, const GLfloat* v) {
    GlContext* ctx = __glSetterContext();
    if (ctx && v) __glSetLightModel(ctx, pname, v);
}
GLAPIENTRY void ExecLightModelf(GLenum pname, GLfloat param) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // GL_LIGHT_MODEL_AMBIENT is turned away here because its setter copies four floats and param
    // is only one.
    if (!ScalarModelName(pname)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    __glSetLightModel(ctx, pname, &param);
}
// Enumerants survive the trip through float, which holds integers exactly up to 2^24:
// GL_SEPARATE_SPECULAR_COLOR is 33274, and __glSetLightModel truncates it back to the same value.
GLAPIENTRY void ExecLightModeli(GLenum pname, GLint param) { ExecLightModelf(pname, static_cast<float>(param)); }
GLAPIENTRY void ExecLightModeliv(GLenum pname, const GLint* v) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (!ScalarModelName(pname) && pname != GL_LIGHT_MODEL_AMBIENT) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (!v) return;
    float f[4] = {};
    if (pname == GL_LIGHT_MODEL_AMBIENT)
        IntColors(f, v);
    else
        f[0] = static_cast<float>(v[0]);
    __glSetLightModel(ctx, pname, f);
}

// ---- colour material and materials ----

bool IsMaterialFace(GLenum f) { return f == GL_FRONT || f == GL_BACK || f == GL_FRONT_AND_BACK; }
// Each accepted mode is also a material parameter name taking four floats, which lets
// __glApplyColorMaterial pass the mode on as the pname of __glSetMaterial.
bool IsColorMaterialMode(GLenum m) {
    return m == GL_AMBIENT || m == GL_DIFFUSE || m == GL_SPECULAR || m == GL_EMISSION || m == GL_AMBIENT_AND_DIFFUSE;
}

GLAPIENTRY void ExecColorMaterial(GLenum face, GLenum mode) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (!IsMaterialFace(face) || !IsColorMaterialMode(mode)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // Work captured so far is flushed before the tracked face and mode change, since
    // __glSetMaterial below does no flush of its own.
    __glFlushPendingWork(ctx);
    GlLightingState& l = L(ctx);
    const bool on = ctx->state.enables.color_material != 0;
    // A colour still deferred belongs to the old face and mode, so it is written to those
    // materials before they are replaced. When tracking moves from GL_FRONT to GL_BACK, the front
    // keeps the last colour set while it was tracked.
    if (on && (ctx->imm.deferred & 0x8)) __glApplyDeferredColor(ctx, l.cm_face, l.cm_mode);
    l.cm_face = face;
    l.cm_mode = mode;
    // With tracking on, the newly chosen materials take the current colour at once, without
    // waiting for the next colour command.
    if (on) __glApplyColorMaterial(ctx, face, mode, ctx->state.current_color);
    __glMarkWord(ctx, 4, 0x40000);
}

// glMaterial is legal inside glBegin/glEnd: with lighting on, the vertices
// captured so far are drawn with the old material first.
GlContext* EnterMaterial() {
    // The material entries flush here because __glSetMaterial does not, unlike __glSetLight and
    // __glSetLightModel. With lighting off neither branch runs and the batch goes on unbroken.
    // This happens before the arguments are checked, so a call that ends in an error may still
    // have split the batch.
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->state.enables.lighting) {
        if (ctx->imm.begin_mode == 1)
            __glModules().break_immediate_batch(ctx, 0);
        else
            __glFlushPendingWork(ctx);
    }
    return ctx;
}
bool IsMaterialName(GLenum p) {
    return p == GL_AMBIENT || p == GL_DIFFUSE || p == GL_SPECULAR || p == GL_EMISSION || p == GL_SHININESS ||
           p == GL_AMBIENT_AND_DIFFUSE || p == GL_COLOR_INDEXES;
}
GLAPIENTRY void ExecMaterialfv(GLenum face, GLenum pname, const GLfloat* v) {
    GlContext* ctx = EnterMaterial();
    if (v) __glSetMaterial(ctx, face, pname, v);
}
GLAPIENTRY void ExecMaterialf(GLenum face, GLenum pname, GLfloat param) {
    GlContext* ctx = EnterMaterial();
    // Shininess is the one material parameter with a single value; any other name would make
    // __glSetMaterial read past param.
    if (pname != GL_SHININESS) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    __glSetMaterial(ctx, face, pname, &param);
}
GLAPIENTRY void ExecMateriali(GLenum face, GLenum pname, GLint param) {
    ExecMaterialf(face, pname, static_cast<float>(param));
}
GLAPIENTRY void ExecMaterialiv(GLenum face, GLenum pname, const GLint* v) {
    GlContext* ctx = EnterMaterial();
    // Checked before v is read, since the name decides whether one, three or four integers are
    // taken from it.
    if (!IsMaterialName(pname)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (!v) return;
    float f[4] = {};
    // Shininess and colour indexes keep their numeric value. Scaled like a colour, a shininess of
    // 64 would become 129 / 4294967295, about 3e-8.
    if (pname == GL_SHININESS)
        f[0] = static_cast<float>(v[0]);
    else if (pname == GL_COLOR_INDEXES)
        Ints(f, v, 3);
    else
        IntColors(f, v);
    __glSetMaterial(ctx, face, pname, f);
}

// ---- fog ----

bool ScalarFogName(GLenum p) {
    return p == GL_FOG_INDEX || p == GL_FOG_DENSITY || p == GL_FOG_START || p == GL_FOG_END || p == GL_FOG_MODE ||
           p == GL_FOG_COORDINATE_SOURCE;
}
GLAPIENTRY void ExecFogfv(GLenum pname, const GLfloat* v) {
    GlContext* ctx = __glSetterContext();
    if (ctx && v) __glSetFog(ctx, pname, v);
}
GLAPIENTRY void ExecFogf(GLenum pname, GLfloat param) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // The fog colour is refused here because __glSetFog reads four floats for it.
    if (!ScalarFogName(pname)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    __glSetFog(ctx, pname, &param);
}
// The fog mode and coordinate source pass through float as well; GL_EXP2 travels as 2049.0 and is
// truncated back in __glSetFog.
GLAPIENTRY void ExecFogi(GLenum pname, GLint param) { ExecFogf(pname, static_cast<float>(param)); }
GLAPIENTRY void ExecFogiv(GLenum pname, const GLint* v) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (!ScalarFogName(pname) && pname != GL_FOG_COLOR) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (!v) return;
    float f[4] = {};
    if (pname == GL_FOG_COLOR)
        IntColors(f, v);
    else
        f[0] = static_cast<float>(v[0]);
    __glSetFog(ctx, pname, f);
}

// ---- queries ----

// Colours as integers: value times 2^31 - 1 plus 0.5, toward zero, clamped.
GLint ColorToInt(float v) { return Truncate(static_cast<double>(v) * 2147483647.0 + 0.5); }
// Other values round to the nearest integer, clamped.
GLint ValueToInt(float v) { return Truncate(std::floor(static_cast<double>(v) + 0.5)); }

// The values of a light parameter; 0 for a name outside the list.
int LightValues(const GlLight& l, GLenum pname, const float** out) {
    // Position and spot direction come back in eye space, as fixed by the modelview in force when
    // they were set, not as the application passed them. The pointer goes straight into the light
    // record; nothing is copied here.
    switch (pname) {
    case GL_AMBIENT: *out = l.ambient; return 4;
    case GL_DIFFUSE: *out = l.diffuse; return 4;
    case GL_SPECULAR: *out = l.specular; return 4;
    case GL_POSITION: *out = l.eye_position; return 4;
    case GL_SPOT_DIRECTION: *out = l.eye_direction; return 3;
    case GL_SPOT_EXPONENT: *out = &l.exponent; return 1;
    case GL_SPOT_CUTOFF: *out = &l.cutoff; return 1;
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    // The three enumerants are consecutive, so their difference is the array index:
    // GL_QUADRATIC_ATTENUATION gives 2.
    case GL_QUADRATIC_ATTENUATION: *out = &l.attenuation[pname - GL_CONSTANT_ATTENUATION]; return 1;
    default: return 0;
    }
}
// GL_AMBIENT_AND_DIFFUSE can be set but not queried, because it names two separate colours; it
// falls to the default, and the count of 0 becomes GL_INVALID_ENUM in QueryMaterial.
int MaterialValues(const GlMaterial& m, GLenum pname, const float** out) {
    switch (pname) {
    case GL_AMBIENT: *out = m.ambient; return 4;
    case GL_DIFFUSE: *out = m.diffuse; return 4;
    case GL_SPECULAR: *out = m.specular; return 4;
    case GL_EMISSION: *out = m.emission; return 4;
    case GL_SHININESS: *out = &m.shininess; return 1;
    case GL_COLOR_INDEXES: *out = m.indexes; return 3;
    default: return 0;
    }
}

// The values asked for, or null after the error; `colour` tells whether
// integers are colour-scaled.
const float* QueryLight(GLenum light, GLenum pname, int* n, bool* colour) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return nullptr;
    uint32_t i = LightOf(light);
    const float* v = nullptr;
    *n = i < LightCount(ctx) ? LightValues(L(ctx).light[i], pname, &v) : 0;
    // A count of 0 stands both for a light out of range and for an unknown name, so one test
    // raises the error for either.
    if (!*n) {
        __glSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    *colour = pname <= GL_SPECULAR;
    // The pointer refers to live context state, so the callers copy the values out at once; a
    // later setter call would change what it points at.
    return v;
}
const float* QueryMaterial(GLenum face, GLenum pname, int* n, bool* colour) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return nullptr;
    const float* v = nullptr;
    *n = (face == GL_FRONT || face == GL_BACK) ? MaterialValues(face == GL_FRONT ? L(ctx).front : L(ctx).back, pname, &v)
                                               : 0;
    // GL_FRONT_AND_BACK ends here too: the two faces may hold different values, so a query has to
    // name one of them.
    if (!*n) {
        __glSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    *colour = pname != GL_SHININESS && pname != GL_COLOR_INDEXES;
    return v;
}
// A null v means the query gave no values, and the application's array is then left untouched.
void AsFloats(const float* v, int n, GLfloat* out) {
    if (v && out) Copy(out, v, n);
}
void AsInts(const float* v, int n, bool colour, GLint* out) {
    // A colour of 1.0 scales to 2147483647.5 and clamps to INT32_MAX, while a shininess of 12.5
    // rounds to 13.
    for (int k = 0; v && out && k < n; ++k) out[k] = colour ? ColorToInt(v[k]) : ValueToInt(v[k]);
}
GLAPIENTRY void ExecGetLightfv(GLenum light, GLenum pname, GLfloat* out) {
    int n = 0;
    bool colour = false;
    const float* v = QueryLight(light, pname, &n, &colour);
    AsFloats(v, n, out);
}
GLAPIENTRY void ExecGetLightiv(GLenum light, GLenum pname, GLint* out) {
    int n = 0;
    bool colour = false;
    const float* v = QueryLight(light, pname, &n, &colour);
    AsInts(v, n, colour, out);
}
GLAPIENTRY void ExecGetMaterialfv(GLenum face, GLenum pname, GLfloat* out) {
    int n = 0;
    bool colour = false;
    const float* v = QueryMaterial(face, pname, &n, &colour);
    AsFloats(v, n, out);
}
GLAPIENTRY void ExecGetMaterialiv(GLenum face, GLenum pname, GLint* out) {
    int n = 0;
    bool colour = false;
    const float* v = QueryMaterial(face, pname, &n, &colour);
    AsInts(v, n, colour, out);
}

}  // namespace

// Maps the whole integer range onto -1 to 1 with both ends reached: INT32_MAX gives 4294967295 /
// 4294967295 = 1.0 and INT32_MIN gives -1.0. Zero has no exact image and becomes about 2.3e-10.
float __glIntColorToFloat(int32_t i) {
    // In 64 bits: 2i + 1 does not overflow at INT_MAX.
    return static_cast<float>((2.0L * i + 1.0L) * 2.3283064370807974e-10L);
}

// v must be non-null and hold as many floats as pname takes. A rejected name or value returns
// before the mark at the end, so the stored state and the change bits stay as they were.
void __glSetLight(GlContext* ctx, uint32_t light, GLenum pname, const float* v) {
    if (light >= LightCount(ctx)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // Flushed before anything is stored, so that pending vertices are drawn with the light as it
    // was.
    __glFlushPendingWork(ctx);
    GlLight& l = L(ctx).light[light];
    uint32_t bit;
    switch (pname) {
    case GL_AMBIENT: Copy(l.ambient, v, 4), bit = 0x2; break;
    case GL_DIFFUSE: Copy(l.diffuse, v, 4), bit = 0x4; break;
    case GL_SPECULAR: Copy(l.specular, v, 4), bit = 0x8; break;
    case GL_POSITION: {
        // The given value is kept, while the eye-space one is computed from the current modelview;
        // changing the modelview later does not move the light.
        Copy(l.position, v, 4);
        GlMatrixRecord* mv = ctx->xform.modelview_top;
        // An all-zero position has no direction to normalise, so the +z axis with w 0 stands in
        // for it, the same value __glInitLightingState gives.
        if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f) {
            const float z[4] = {0.0f, 0.0f, 1.0f, 0.0f};
            Copy(l.eye_position, z, 4);
        } else if (v[3] != 0.0f) {
            // With a non-zero w the light is a point and translation counts: (1, 2, 3, 1) under a
            // translation by (10, 0, 0) becomes (11, 2, 3, 1).
            __glTransformPoint(l.eye_position, v, &mv->matrix);
        } else {
            // A direction: by the modelview's 3x3 part (as a point of w 0),
            // normalised; the inverse-transpose would bend it under a
            // non-uniform scale.
            EyeDirection(l.eye_position, v, mv);
        }
        bit = 0x10;
        break;
    }
    case GL_SPOT_DIRECTION:
        EyeDirection(l.eye_direction, v, ctx->xform.modelview_top);
        bit = 0x100;
        break;
    case GL_SPOT_EXPONENT:
        if (!InRange(v[0], 0.0f, 128.0f)) return void(__glSetError(GL_INVALID_VALUE));
        l.exponent = v[0], bit = 0x200;
        break;
    case GL_SPOT_CUTOFF:
        // 180 is GL's value for a light without a cone, so it is accepted beside the range 0 to
        // 90. 120 is rejected, and so is a NaN, which differs from 180 and fails InRange.
        if (v[0] != 180.0f && !InRange(v[0], 0.0f, 90.0f)) return void(__glSetError(GL_INVALID_VALUE));
        l.cutoff = v[0], bit = 0x400;
        break;
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
        // Written as a negated >= so that a NaN is rejected along with negative values; a plain
        // v[0] < 0 would let it through.
        if (!(v[0] >= 0.0f)) return void(__glSetError(GL_INVALID_VALUE));
        l.attenuation[pname - GL_CONSTANT_ATTENUATION] = v[0];
        // Gives 0x20, 0x40 and 0x80 for constant, linear and quadratic, the bits between
        // position's 0x10 and spot direction's 0x100.
        bit = 0x20u << (pname - GL_CONSTANT_ATTENUATION);
        break;
    default: __glSetError(GL_INVALID_ENUM); return;
    }
    __glMarkLight(ctx, light, bit);
}

void __glSetLightModel(GlContext* ctx, GLenum pname, const float* v) {
    __glFlushPendingWork(ctx);
    GlLightingState& l = L(ctx);
    // A case that succeeds marks its own bit and returns. Whatever breaks out of the switch, an
    // unknown name or a bad colour control value, reaches the error at the end.
    switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER: l.local_viewer = v[0] != 0.0f, __glMarkWord(ctx, 4, 0x8); return;
    case GL_LIGHT_MODEL_TWO_SIDE: l.two_side = v[0] != 0.0f, __glMarkWord(ctx, 4, 0x10); return;
    case GL_LIGHT_MODEL_AMBIENT: Copy(l.model_ambient, v, 4), __glMarkWord(ctx, 4, 0x4); return;
    case GL_LIGHT_MODEL_COLOR_CONTROL: {
        GLenum c = static_cast<GLenum>(Truncate(v[0]));
        if (c != GL_SINGLE_COLOR && c != GL_SEPARATE_SPECULAR_COLOR) break;
        l.color_control = c;
        __glMarkWord(ctx, 4, 0x20);
        return;
    }
    default: break;
    }
    __glSetError(GL_INVALID_ENUM);
}

// Face, name and shininess range are all checked before either record is written, so an error
// changes no material. Callers must have dealt with pending vertices first.
void __glSetMaterial(GlContext* ctx, GLenum face, GLenum pname, const float* v) {
    GlLightingState& l = L(ctx);
    // Bits 6 to 11 belong to the front material and bits 12 to 17 to the back. Each two_face value
    // below pairs a parameter's front bit with the bit six places higher: GL_SPECULAR is 0x4100,
    // so a front change marks 0x100 and a back change 0x4000.
    uint32_t face_mask = face == GL_FRONT ? 0xFC0u : face == GL_BACK ? 0x3F000u : face == GL_FRONT_AND_BACK ? 0x3FFC0u : 0;
    if (!face_mask) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    uint32_t two_face;
    switch (pname) {
    case GL_COLOR_INDEXES: two_face = 0x1040; break;
    case GL_EMISSION: two_face = 0x2080; break;
    case GL_SPECULAR: two_face = 0x4100; break;
    case GL_SHININESS: two_face = 0x8200; break;
    case GL_AMBIENT: two_face = 0x10400; break;
    case GL_DIFFUSE: two_face = 0x20800; break;
    case GL_AMBIENT_AND_DIFFUSE: two_face = 0x30C00; break;
    default: __glSetError(GL_INVALID_ENUM); return;
    }
    if (pname == GL_SHININESS && !InRange(v[0], 0.0f, 128.0f)) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    for (GlMaterial* m : {&l.front, &l.back}) {
        if (!(face_mask & (m == &l.front ? 0xFC0u : 0x3F000u))) continue;
        switch (pname) {
        case GL_AMBIENT: Copy(m->ambient, v, 4); break;
        case GL_DIFFUSE: Copy(m->diffuse, v, 4); break;
        case GL_SPECULAR: Copy(m->specular, v, 4); break;
        case GL_EMISSION: Copy(m->emission, v, 4); break;
        case GL_SHININESS: m->shininess = v[0]; break;
        case GL_COLOR_INDEXES: Copy(m->indexes, v, 3); break;
        // Only GL_AMBIENT_AND_DIFFUSE gets here, because the first switch has already turned away
        // unknown names.
        default:
            Copy(m->ambient, v, 4);
            Copy(m->diffuse, v, 4);
            break;
        }
    }
    __glMarkWord(ctx, 4, two_face & face_mask);
}

void __glApplyColorMaterial(GlContext* ctx, GLenum face, GLenum mode, const float* color) {
    __glSetMaterial(ctx, face, mode, color);
}

void __glApplyDeferredColor(GlContext* ctx, GLenum face, GLenum mode) {
    // The deferred colour is already the current colour; it reaches the
    // materials now.
    ctx->imm.deferred &= static_cast<uint16_t>(~0x8u);
    __glApplyColorMaterial(ctx, face, mode, ctx->state.current_color);
}

void __glClampColor(float dst[4], const float* v) {
    // 1.5 becomes 1.0 and -0.2 becomes 0.0. A NaN fails both comparisons and is copied as it is.
    for (int i = 0; i < 4; ++i) dst[i] = v[i] < 0.0f ? 0.0f : v[i] > 1.0f ? 1.0f : v[i];
}

void __glSetFog(GlContext* ctx, GLenum pname, const float* v) {
    GlFogState& f = ctx->state.fog;
    uint32_t bit;
    // Each accepted case does its own flush, so an unknown name raises the error without
    // disturbing pending work.
    switch (pname) {
    case GL_FOG_COLOR: __glFlushPendingWork(ctx), __glClampColor(f.color, v), bit = 0x1; break;
    case GL_FOG_INDEX: {
        __glFlushPendingWork(ctx);
        uint32_t bits = ctx->config.pixel_type == 1 ? ctx->config.color_bits : 0;
        // A shift by 32 would be undefined, hence the separate case for 32 bits or more. With 8
        // colour bits the mask is 255 and an index of 300 is stored as 44; when pixel_type is not
        // 1, the mask is 0 and so is the index.
        uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        f.index = static_cast<float>(static_cast<uint32_t>(Truncate(v[0])) & mask);
        bit = 0x2;
        break;
    }
    case GL_FOG_DENSITY:
        __glFlushPendingWork(ctx);
        if (!(v[0] >= 0.0f)) return void(__glSetError(GL_INVALID_VALUE));
        f.density = v[0], bit = 0x4;
        break;
    case GL_FOG_START: __glFlushPendingWork(ctx), f.start = v[0], bit = 0x8; break;
    case GL_FOG_END: __glFlushPendingWork(ctx), f.end = v[0], bit = 0x10; break;
    case GL_FOG_MODE: {
        GLenum m = static_cast<GLenum>(Truncate(v[0]));
        // Tested before the flush, so a bad mode leaves pending work alone.
        if (m != GL_EXP && m != GL_EXP2 && m != GL_LINEAR) return void(__glSetError(GL_INVALID_ENUM));
        __glFlushPendingWork(ctx);
        f.mode = m, bit = 0x20;
        break;
    }
    case GL_FOG_COORDINATE_SOURCE: {
        __glFlushPendingWork(ctx);
        GLenum s = static_cast<GLenum>(Truncate(v[0]));
        if (s != GL_FOG_COORDINATE && s != GL_FRAGMENT_DEPTH) return void(__glSetError(GL_INVALID_ENUM));
        f.coord_source = s, bit = 0x40;
        // Called once the new source is stored, so a path selection that reads coord_source sees
        // the new value.
        __glModules().reselect_draw_paths(ctx, 0x1);
        break;
    }
    default: __glSetError(GL_INVALID_ENUM); return;
    }
    __glMarkWord(ctx, 2, bit);
}

void __glSelectHit(GlContext* ctx, float window_z, float depth_scale) {
    GlSelectHit& h = ctx->state.select_hit;
    float z = window_z / depth_scale;
    h.pending = 1;
    // The range only widens here: hits at 0.25 and 0.75 leave 0.25 and 0.75. The two tests are
    // separate, not an else-if, because the first hit on an empty range, with min above max, has
    // to set both ends.
    if (z < h.min_depth) h.min_depth = z;
    if (z > h.max_depth) h.max_depth = z;
}

void __glInitLightingState(GlContext* ctx) {
    GlLightingState& l = L(ctx);
    const float model_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f}, black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    Copy(l.model_ambient, model_ambient, 4);
    l.color_control = GL_SINGLE_COLOR;
    l.shade_model = GL_SMOOTH;
    l.cm_face = GL_FRONT_AND_BACK;
    l.cm_mode = GL_AMBIENT_AND_DIFFUSE;
    GlMaterial& m = l.front;
    Copy(m.ambient, model_ambient, 4);
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    Copy(m.diffuse, diffuse, 4);
    Copy(m.specular, black, 4);
    Copy(m.emission, black, 4);
    m.shininess = 0.0f;
    const float indexes[3] = {0.0f, 1.0f, 1.0f};
    Copy(m.indexes, indexes, 3);
    // Copies the whole front record, so it has to follow the last front field set above.
    l.back = l.front;
    const float z_axis[4] = {0.0f, 0.0f, 1.0f, 0.0f}, down[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    // The loop bound comes from impl.max_lights, so that limit must be set before this runs;
    // records past it are not written.
    for (uint32_t i = 0; i < LightCount(ctx); ++i) {
        GlLight& g = l.light[i];
        ctx->state.enables.light[i] = 0;
        Copy(g.ambient, black, 4);
        // Light 0 alone starts with white diffuse and specular. The others start black and add no
        // light when enabled until the application gives them colours.
        Copy(g.diffuse, i == 0 ? white : black, 4);
        Copy(g.specular, i == 0 ? white : black, 4);
        Copy(g.position, z_axis, 4);
        Copy(g.eye_position, z_axis, 4);
        Copy(g.eye_direction, down, 4);
        g.exponent = 0.0f;
        g.cutoff = 180.0f;
        g.attenuation[0] = 1.0f;
        g.attenuation[1] = g.attenuation[2] = 0.0f;
    }
}

void __glInitFogState(GlContext* ctx) {
    GlFogState& f = ctx->state.fog;
    // Start and end are used only by GL_LINEAR fog; under the initial GL_EXP the density sets the
    // falloff.
    f.mode = GL_EXP;
    std::memset(f.color, 0, sizeof f.color);
    f.density = 1.0f;
    f.start = 0.0f;
    f.end = 1.0f;
    f.index = 0.0f;
    f.coord_source = GL_FRAGMENT_DEPTH;
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. __glEntryOf casts the signature away and the compiler cannot catch a mismatch: each
// function has to stand beside the slot of the GL command whose arguments it takes.
const std::vector<GlExecEntry>& __glLightingEntries() {
    static const std::vector<GlExecEntry> v = {
        {kSlot_glLightf, __glEntryOf(&ExecLightf)},
        {kSlot_glLightfv, __glEntryOf(&ExecLightfv)},
        {kSlot_glLighti, __glEntryOf(&ExecLighti)},
        {kSlot_glLightiv, __glEntryOf(&ExecLightiv)},
        {kSlot_glLightModelf, __glEntryOf(&ExecLightModelf)},
        {kSlot_glLightModelfv, __glEntryOf(&ExecLightModelfv)},
        {kSlot_glLightModeli, __glEntryOf(&ExecLightModeli)},
        {kSlot_glLightModeliv, __glEntryOf(&ExecLightModeliv)},
        {kSlot_glColorMaterial, __glEntryOf(&ExecColorMaterial)},
        {kSlot_glMaterialf, __glEntryOf(&ExecMaterialf)},
        {kSlot_glMaterialfv, __glEntryOf(&ExecMaterialfv)},
        {kSlot_glMateriali, __glEntryOf(&ExecMateriali)},
        {kSlot_glMaterialiv, __glEntryOf(&ExecMaterialiv)},
        {kSlot_glFogf, __glEntryOf(&ExecFogf)},
        {kSlot_glFogfv, __glEntryOf(&ExecFogfv)},
        {kSlot_glFogi, __glEntryOf(&ExecFogi)},
        {kSlot_glFogiv, __glEntryOf(&ExecFogiv)},
        {kSlot_glGetLightfv, __glEntryOf(&ExecGetLightfv)},
        {kSlot_glGetLightiv, __glEntryOf(&ExecGetLightiv)},
        {kSlot_glGetMaterialfv, __glEntryOf(&ExecGetMaterialfv)},
        {kSlot_glGetMaterialiv, __glEntryOf(&ExecGetMaterialiv)},
    };
    return v;
}
