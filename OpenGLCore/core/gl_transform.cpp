// Matrix stacks and transforms, and the matrix and vector helpers.
#include "OpenGLCore/core/gl_transform.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_marks.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_state_enums.h"

// ---- helpers ----

void __glCopyMatrix(GlMatrix* dst, const GlMatrix* src) {
    dst->kind = src->kind;
    std::memcpy(dst->m, src->m, sizeof dst->m);
}

void __glMakeIdentity(GlMatrix* m) {
    std::memset(m->m, 0, sizeof m->m);
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
    m->kind = kMatrixIdentity;
}

void __glTransformVectors4(GlMatrix* result, const GlMatrix* a, const GlMatrix* b) {
    float bb[16];
    std::memcpy(bb, b->m, sizeof bb);
    for (int i = 0; i < 4; ++i) {
        const float r0 = a->m[4 * i], r1 = a->m[4 * i + 1], r2 = a->m[4 * i + 2], r3 = a->m[4 * i + 3];
        for (int j = 0; j < 4; ++j) result->m[4 * i + j] = r0 * bb[j] + r1 * bb[4 + j] + r2 * bb[8 + j] + r3 * bb[12 + j];
    }
}

void __glTransposeMatrix(GlMatrix* dst, const GlMatrix* src) {
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[4 * c + r] = src->m[4 * r + c];
    std::memcpy(dst->m, t, sizeof t);
}

namespace {

void InvertAffine(GlMatrix* dst, const float* s) {
    // Cofactors of the 3x3 part; element (r, c) is s[4c + r].
    auto e = [s](int r, int c) { return s[4 * c + r]; };
    float c00 = e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1);
    float c01 = e(1, 2) * e(2, 0) - e(1, 0) * e(2, 2);
    float c02 = e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0);
    float det = e(0, 0) * c00 + e(0, 1) * c01 + e(0, 2) * c02;
    if (det == 0.0f) return;
    float inv = 1.0f / det;
    // Inverse element (r, c) = cofactor (c, r) / det; the transpose of the
    // inverse, element (r, c), is cofactor (r, c) / det.
    float cof[3][3];
    cof[0][0] = c00;
    cof[0][1] = c01;
    cof[0][2] = c02;
    cof[1][0] = e(0, 2) * e(2, 1) - e(0, 1) * e(2, 2);
    cof[1][1] = e(0, 0) * e(2, 2) - e(0, 2) * e(2, 0);
    cof[1][2] = e(0, 1) * e(2, 0) - e(0, 0) * e(2, 1);
    cof[2][0] = e(0, 1) * e(1, 2) - e(0, 2) * e(1, 1);
    cof[2][1] = e(0, 2) * e(1, 0) - e(0, 0) * e(1, 2);
    cof[2][2] = e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0);
    float* d = dst->m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) d[4 * c + r] = cof[r][c] * inv;
    const float t0 = s[12], t1 = s[13], t2 = s[14];
    for (int c = 0; c < 3; ++c) d[4 * c + 3] = -(d[4 * c] * t0 + d[4 * c + 1] * t1 + d[4 * c + 2] * t2);
    d[12] = d[13] = d[14] = 0.0f;
    d[15] = 1.0f;
}

void InvertGeneral(GlMatrix* dst, const float* m) {
    // Shared 2x2 sub-determinants of the lower and upper row pairs.
    auto e = [m](int r, int c) { return m[4 * c + r]; };
    float s0 = e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1);
    float s1 = e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2);
    float s2 = e(0, 0) * e(1, 3) - e(1, 0) * e(0, 3);
    float s3 = e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2);
    float s4 = e(0, 1) * e(1, 3) - e(1, 1) * e(0, 3);
    float s5 = e(0, 2) * e(1, 3) - e(1, 2) * e(0, 3);
    float c5 = e(2, 2) * e(3, 3) - e(3, 2) * e(2, 3);
    float c4 = e(2, 1) * e(3, 3) - e(3, 1) * e(2, 3);
    float c3 = e(2, 1) * e(3, 2) - e(3, 1) * e(2, 2);
    float c2 = e(2, 0) * e(3, 3) - e(3, 0) * e(2, 3);
    float c1 = e(2, 0) * e(3, 2) - e(3, 0) * e(2, 2);
    float c0 = e(2, 0) * e(3, 1) - e(3, 0) * e(2, 1);
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0.0f) return;
    float k = 1.0f / det;
    float inv[4][4];  // inv[r][c] of the inverse
    inv[0][0] = (e(1, 1) * c5 - e(1, 2) * c4 + e(1, 3) * c3) * k;
    inv[0][1] = (-e(0, 1) * c5 + e(0, 2) * c4 - e(0, 3) * c3) * k;
    inv[0][2] = (e(3, 1) * s5 - e(3, 2) * s4 + e(3, 3) * s3) * k;
    inv[0][3] = (-e(2, 1) * s5 + e(2, 2) * s4 - e(2, 3) * s3) * k;
    inv[1][0] = (-e(1, 0) * c5 + e(1, 2) * c2 - e(1, 3) * c1) * k;
    inv[1][1] = (e(0, 0) * c5 - e(0, 2) * c2 + e(0, 3) * c1) * k;
    inv[1][2] = (-e(3, 0) * s5 + e(3, 2) * s2 - e(3, 3) * s1) * k;
    inv[1][3] = (e(2, 0) * s5 - e(2, 2) * s2 + e(2, 3) * s1) * k;
    inv[2][0] = (e(1, 0) * c4 - e(1, 1) * c2 + e(1, 3) * c0) * k;
    inv[2][1] = (-e(0, 0) * c4 + e(0, 1) * c2 - e(0, 3) * c0) * k;
    inv[2][2] = (e(3, 0) * s4 - e(3, 1) * s2 + e(3, 3) * s0) * k;
    inv[2][3] = (-e(2, 0) * s4 + e(2, 1) * s2 - e(2, 3) * s0) * k;
    inv[3][0] = (-e(1, 0) * c3 + e(1, 1) * c1 - e(1, 2) * c0) * k;
    inv[3][1] = (e(0, 0) * c3 - e(0, 1) * c1 + e(0, 2) * c0) * k;
    inv[3][2] = (-e(3, 0) * s3 + e(3, 1) * s1 - e(3, 2) * s0) * k;
    inv[3][3] = (e(2, 0) * s3 - e(2, 1) * s1 + e(2, 2) * s0) * k;
    // Transposed: element (r, c) of the destination is inverse (c, r).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) dst->m[4 * c + r] = inv[c][r];
}

// The fast inverse square root of the normalisations.
float FastInverseSqrt(float s) {
    uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    uint32_t y_bits = 0x5F375A00u - (bits >> 1);
    float y0;
    std::memcpy(&y0, &y_bits, sizeof y0);
    float c = s * y0 * y0;
    float e = static_cast<float>(3.0 - c);
    return static_cast<float>(y0 * 0.0625 * e * (12.0 - c * e * e));
}

}  // namespace

void __glInvertMatrix(GlMatrix* dst, const GlMatrix* src) {
    dst->kind = src->kind;
    float s[16];
    std::memcpy(s, src->m, sizeof s);  // dst may be src
    if (src->kind != kMatrixGeneral)
        InvertAffine(dst, s);
    else
        InvertGeneral(dst, s);
}

void __glTransformPoint(float result[4], const float v[4], const GlMatrix* m) {
    const float* a = m->m;
    float x = v[0], y = v[1], z = v[2], w = v[3];
    float r[4];
    for (int i = 0; i < 4; ++i) {
        r[i] = x * a[i] + y * a[4 + i] + z * a[8 + i];
        r[i] += (w == 1.0f) ? a[12 + i] : w * a[12 + i];
    }
    std::memcpy(result, r, sizeof r);
}

void __glNormalize3(float dst[3], const float src[3]) {
    float s = static_cast<float>(static_cast<long double>(src[0]) * src[0] + static_cast<long double>(src[1]) * src[1] +
                                 static_cast<long double>(src[2]) * src[2]);
    if (s <= 0.0f) {
        dst[0] = dst[1] = dst[2] = 0.0f;
        return;
    }
    if (s == 1.0f) {
        if (dst != src) std::memcpy(dst, src, 3 * sizeof(float));
        return;
    }
    float r = FastInverseSqrt(s);  // a NaN sum comes here too
    dst[0] = src[0] * r;
    dst[1] = src[1] * r;
    dst[2] = src[2] * r;
}

void __glNormalizeWithHalfVector(const float src[3], float unit[3], float half[3]) {
    __glNormalize3(unit, src);
    if (unit[0] == 0.0f && unit[1] == 0.0f && unit[2] == 0.0f) {
        half[0] = half[1] = 0.0f;
        half[2] = 1.0f;
        return;
    }
    float d = unit[2] + 1.0f;
    float e = 2.0f * d;
    if (!(e > 0.0f)) {
        half[0] = half[1] = half[2] = 0.0f;
    } else if (e == 1.0f) {
        half[0] = unit[0];
        half[1] = unit[1];
        half[2] = d;
    } else {
        float g = FastInverseSqrt(e);
        half[0] = unit[0] * g;
        half[1] = unit[1] * g;
        half[2] = d * g;
    }
}

void __glTransformEyeVector(GlContext* ctx, float result[4], const float v[4], GlMatrixRecord* rec, int normalise) {
    if (rec->inverse_stale) {
        ctx->xform.invert(&rec->inverse_transpose, &rec->matrix);
        rec->inverse_stale = 0;
    }
    __glTransformPoint(result, v, &rec->inverse_transpose);
    if (normalise) __glNormalize3(result, result);
}

void __glSetProductMatrixType(GlMatrix* result, const GlMatrix* right, uint32_t b) {
    uint32_t k;
    switch (right->kind) {
    case kMatrixGeneral: k = kMatrixGeneral; break;
    case kMatrixAffine: k = b == kMatrixGeneral ? kMatrixGeneral : kMatrixAffine; break;
    case kMatrixAffineXY: k = b <= kMatrixAffine ? b : kMatrixAffineXY; break;
    case kMatrixScaleTranslate: k = b <= kMatrixAffineXY ? b : kMatrixScaleTranslate; break;
    case kMatrixIdentity: k = b; break;
    default:  // the viewport orthographic projection
        k = b == kMatrixIdentity ? kMatrixViewportOrtho : b <= kMatrixAffineXY ? b : kMatrixScaleTranslate;
        break;
    }
    result->kind = k;
}

// ---- the stacks ----

namespace {

void MarkModelview(GlContext* ctx) { __glMarkWord(ctx, 3, 0x2); }
void MarkProjection(GlContext* ctx) { __glMarkWord(ctx, 3, 0x4); }
void MarkTexture(GlContext* ctx, uint32_t unit) { __glMarkUnit(ctx, unit, 0x8); }
void MarkProgram(GlContext* ctx, uint32_t k) {
    __glMarkWord(ctx, 9, 0x400);
    ctx->xform.program_matrix_dirty |= 1u << k;
}

uint32_t ActiveUnit(GlContext* ctx) { return ctx->state.enables.active_unit % kGlTextureUnits; }

// The modelview top's product from the projection in force.
void RefreshProduct(GlContext* ctx) {
    GlTransformState& x = ctx->xform;
    GlMatrixRecord* mv = x.modelview_top;
    mv->serial = x.projection_top->serial;
    x.multiply(&mv->product, &mv->matrix, &x.projection_top->matrix);
    __glSetProductMatrixType(&mv->product, &mv->matrix, x.projection_top->matrix.kind);
}

void AdvanceSerial(GlContext* ctx) {
    GlTransformState& x = ctx->xform;
    if (++x.serial_counter != 0)
        x.projection_top->serial = x.serial_counter;
    else
        __glRenumberMatrixSerials(ctx);
}

void PushRecord(GlContext* ctx, GlMatrixRecord*& top, GlMatrixRecord* base, uint32_t depth, bool whole) {
    (void)ctx;
    if (top == base + depth - 1) {
        __glSetError(GL_STACK_OVERFLOW);
        return;
    }
    if (whole)
        top[1] = top[0];
    else {
        __glCopyMatrix(&top[1].matrix, &top[0].matrix);
        top[1].serial = top[0].serial;
    }
    ++top;
}
bool PopRecord(GlMatrixRecord*& top, GlMatrixRecord* base) {
    if (top == base) {
        __glSetError(GL_STACK_UNDERFLOW);
        return false;
    }
    --top;
    return true;
}

void PushModelview(GlContext* ctx) {
    PushRecord(ctx, ctx->xform.modelview_top, ctx->xform.modelview_base, kGlModelviewDepth, true);
}
void PopModelview(GlContext* ctx) {
    GlTransformState& x = ctx->xform;
    if (!PopRecord(x.modelview_top, x.modelview_base)) return;
    if (x.modelview_top->serial != x.projection_top->serial) RefreshProduct(ctx);
    MarkModelview(ctx);
}
void IdentityModelview(GlContext* ctx) {
    GlMatrixRecord* mv = ctx->xform.modelview_top;
    ctx->xform.identity(&mv->matrix);
    ctx->xform.identity(&mv->inverse_transpose);
    mv->inverse_stale = 0;
    MarkModelview(ctx);
    RefreshProduct(ctx);
}

void PushProjection(GlContext* ctx) {
    PushRecord(ctx, ctx->xform.projection_top, ctx->xform.projection_base, kGlProjectionDepth, false);
}
void PopProjection(GlContext* ctx) {
    GlTransformState& x = ctx->xform;
    if (!PopRecord(x.projection_top, x.projection_base)) return;
    if (x.modelview_top->serial != x.projection_top->serial) RefreshProduct(ctx);
    MarkProjection(ctx);
}
void IdentityProjection(GlContext* ctx) {
    ctx->xform.identity(&ctx->xform.projection_top->matrix);
    AdvanceSerial(ctx);
    MarkProjection(ctx);
    RefreshProduct(ctx);
}

void PushTexture(GlContext* ctx) {
    uint32_t u = ActiveUnit(ctx);
    PushRecord(ctx, ctx->xform.texture_top[u], ctx->xform.texture_base[u], kGlTextureDepth, false);
}
void PopTexture(GlContext* ctx) {
    uint32_t u = ActiveUnit(ctx);
    if (PopRecord(ctx->xform.texture_top[u], ctx->xform.texture_base[u])) MarkTexture(ctx, u);
}
void IdentityTexture(GlContext* ctx) {
    uint32_t u = ActiveUnit(ctx);
    ctx->xform.identity(&ctx->xform.texture_top[u]->matrix);
    MarkTexture(ctx, u);
}

uint32_t ProgramIndex(GlContext* ctx) { return (ctx->xform.mode - GL_MATRIX0_ARB) % kGlProgramMatrices; }
void PushProgram(GlContext* ctx) {
    uint32_t k = ProgramIndex(ctx);
    PushRecord(ctx, ctx->xform.program_top[k], ctx->xform.program_base[k], kGlProgramDepth, false);
}
void PopProgram(GlContext* ctx) {
    uint32_t k = ProgramIndex(ctx);
    if (PopRecord(ctx->xform.program_top[k], ctx->xform.program_base[k])) MarkProgram(ctx, k);
}
void IdentityProgram(GlContext* ctx) {
    uint32_t k = ProgramIndex(ctx);
    ctx->xform.identity(&ctx->xform.program_top[k]->matrix);
    MarkProgram(ctx, k);
}

// The top matrix of the current mode (null for a mode outside the table).
GlMatrixRecord* CurrentTop(GlContext* ctx) {
    GlTransformState& x = ctx->xform;
    switch (x.mode) {
    case GL_MODELVIEW: return x.modelview_top;
    case GL_PROJECTION: return x.projection_top;
    case GL_TEXTURE: return x.texture_top[ActiveUnit(ctx)];
    default:
        return x.mode >= GL_MATRIX0_ARB && x.mode <= GL_MATRIX15_ARB ? x.program_top[x.mode - GL_MATRIX0_ARB] : nullptr;
    }
}

GlMatrixRecord* AllocStack(GlContext* ctx, uint32_t depth) {
    auto* s = static_cast<GlMatrixRecord*>(ctx->os.calloc(ctx, depth, sizeof(GlMatrixRecord)));
    if (s) __glMakeIdentity(&s->matrix);
    return s;
}

}  // namespace

int __glInitTransformState(GlContext* ctx) {
    GlTransformState& x = ctx->xform;
    ctx->state.current_normal[2] = 1.0f;
    x.mode = GL_MODELVIEW;
    ctx->state.raster.depth_near = 0.0f;
    ctx->state.raster.depth_far = 1.0f;
    x.drawable_word = 0;
    x.copy = &__glCopyMatrix;
    x.invert = &__glInvertMatrix;
    x.identity = &__glMakeIdentity;
    x.multiply = &__glTransformVectors4;
    x.push = &PushModelview;
    x.pop = &PopModelview;
    x.load_identity = &IdentityModelview;
    bool ok = (x.modelview_base = AllocStack(ctx, kGlModelviewDepth)) != nullptr;
    ok = (x.projection_base = AllocStack(ctx, kGlProjectionDepth)) != nullptr && ok;
    for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
        ok = (x.texture_base[u] = AllocStack(ctx, kGlTextureDepth)) != nullptr && ok;
        x.texture_top[u] = x.texture_base[u];
    }
    for (uint32_t k = 0; k < kGlProgramMatrices; ++k) {
        ok = (x.program_base[k] = AllocStack(ctx, kGlProgramDepth)) != nullptr && ok;
        x.program_top[k] = x.program_base[k];
    }
    x.modelview_top = x.modelview_base;
    x.projection_top = x.projection_base;
    if (!ok) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    __glMakeIdentity(&x.modelview_base->inverse_transpose);
    __glMakeIdentity(&x.modelview_base->product);
    x.modelview_base->inverse_stale = 0;
    return 1;
}

void __glFreeTransformState(GlContext* ctx) {
    GlTransformState& x = ctx->xform;
    for (GlMatrixRecord** p : {&x.modelview_base, &x.projection_base}) {
        ctx->os.free(ctx, *p);
        *p = nullptr;
    }
    for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
        ctx->os.free(ctx, x.texture_base[u]);
        x.texture_base[u] = x.texture_top[u] = nullptr;
    }
    for (uint32_t k = 0; k < kGlProgramMatrices; ++k) {
        ctx->os.free(ctx, x.program_base[k]);
        x.program_base[k] = x.program_top[k] = nullptr;
    }
    x.modelview_top = x.projection_top = nullptr;
}

void __glRenumberMatrixSerials(GlContext* ctx) {
    GlTransformState& x = ctx->xform;
    for (uint32_t i = 0; i < kGlModelviewDepth; ++i) x.modelview_base[i].serial = 0;
    uint32_t depth = static_cast<uint32_t>(x.projection_top - x.projection_base) + 1;
    for (uint32_t i = 0; i < depth; ++i) x.projection_base[i].serial = i + 1;
    x.serial_counter = depth + 1;
}

void __glMultMatrixStep(GlContext* ctx, GlMatrix* target, const void* arg) {
    const auto* a = static_cast<const GlMatrix*>(arg);
    uint32_t before = target->kind;
    ctx->xform.multiply(target, a, target);
    __glSetProductMatrixType(target, a, before);
}

void __glScaleMatrixStep(GlContext*, GlMatrix* target, const void* arg) {
    const auto* v = static_cast<const float*>(arg);
    if (target->kind > kMatrixScaleTranslate) target->kind = kMatrixScaleTranslate;
    for (int i = 0; i < 4; ++i) {
        target->m[i] *= v[0];
        target->m[4 + i] *= v[1];
        target->m[8 + i] *= v[2];
    }
}

void __glTranslateMatrixStep(GlContext*, GlMatrix* target, const void* arg) {
    const auto* v = static_cast<const float*>(arg);
    if (target->kind > kMatrixScaleTranslate) target->kind = kMatrixScaleTranslate;
    for (int i = 0; i < 4; ++i) target->m[12 + i] += v[0] * target->m[i] + v[1] * target->m[4 + i] + v[2] * target->m[8 + i];
}

void __glLoadCurrentMatrix(GlContext* ctx, const GlMatrix* m) {
    GlTransformState& x = ctx->xform;
    switch (x.mode) {
    case GL_MODELVIEW: {
        GlMatrixRecord* mv = x.modelview_top;
        if (std::memcmp(mv->matrix.m, m->m, sizeof m->m) == 0) return;
        x.copy(&mv->matrix, m);
        mv->inverse_stale = 1;
        MarkModelview(ctx);
        RefreshProduct(ctx);
        return;
    }
    case GL_PROJECTION:
        if (std::memcmp(x.projection_top->matrix.m, m->m, sizeof m->m) == 0) return;
        x.copy(&x.projection_top->matrix, m);
        AdvanceSerial(ctx);
        MarkProjection(ctx);
        RefreshProduct(ctx);
        return;
    case GL_TEXTURE:
        x.copy(&x.texture_top[ActiveUnit(ctx)]->matrix, m);
        MarkTexture(ctx, ActiveUnit(ctx));
        return;
    default:
        if (GlMatrixRecord* top = CurrentTop(ctx)) {
            x.copy(&top->matrix, m);
            MarkProgram(ctx, ProgramIndex(ctx));
        }
        return;
    }
}

void __glApplyToCurrentMatrix(GlContext* ctx, const void* arg, GlMatrixStep step) {
    GlTransformState& x = ctx->xform;
    switch (x.mode) {
    case GL_MODELVIEW:
        step(ctx, &x.modelview_top->matrix, arg);
        x.modelview_top->inverse_stale = 1;
        MarkModelview(ctx);
        step(ctx, &x.modelview_top->product, arg);
        return;
    case GL_PROJECTION:
        step(ctx, &x.projection_top->matrix, arg);
        AdvanceSerial(ctx);
        MarkProjection(ctx);
        RefreshProduct(ctx);
        return;
    case GL_TEXTURE:
        step(ctx, &x.texture_top[ActiveUnit(ctx)]->matrix, arg);
        MarkTexture(ctx, ActiveUnit(ctx));
        return;
    default:
        if (GlMatrixRecord* top = CurrentTop(ctx)) {
            step(ctx, &top->matrix, arg);
            MarkProgram(ctx, ProgramIndex(ctx));
        }
        return;
    }
}

void __glRotate(GlContext* ctx, float angle, float x, float y, float z) {
    float axis[3] = {x, y, z};
    __glNormalize3(axis, axis);
    float rad = static_cast<float>(angle * 0.01745329238474369);
    float s = static_cast<float>(std::sin(static_cast<double>(rad)));
    float c = static_cast<float>(std::cos(static_cast<double>(rad)));
    const float ax = axis[0], ay = axis[1], az = axis[2], t = 1.0f - c;
    GlMatrix r;
    __glMakeIdentity(&r);
    r.m[0] = ax * ax + (1.0f - ax * ax) * c;
    r.m[1] = ax * ay * t + az * s;
    r.m[2] = ax * az * t - ay * s;
    r.m[4] = ax * ay * t - az * s;
    r.m[5] = ay * ay + (1.0f - ay * ay) * c;
    r.m[6] = ay * az * t + ax * s;
    r.m[8] = ax * az * t + ay * s;
    r.m[9] = ay * az * t - ax * s;
    r.m[10] = az * az + (1.0f - az * az) * c;
    r.kind = (x == 0.0f && y == 0.0f) ? kMatrixAffineXY : kMatrixAffine;
    __glApplyToCurrentMatrix(ctx, &r, &__glMultMatrixStep);
}

void __glScale(GlContext* ctx, float x, float y, float z) {
    const float v[3] = {x, y, z};
    __glApplyToCurrentMatrix(ctx, v, &__glScaleMatrixStep);
}

void __glTranslate(GlContext* ctx, float x, float y, float z) {
    const float v[3] = {x, y, z};
    __glApplyToCurrentMatrix(ctx, v, &__glTranslateMatrixStep);
}

void __glGetCurrentMatrix(GlContext* ctx, float out[16]) {
    if (GlMatrixRecord* top = CurrentTop(ctx)) std::memcpy(out, top->matrix.m, sizeof top->matrix.m);
}
void __glGetCurrentMatrixTransposed(GlContext* ctx, float out[16]) {
    if (GlMatrixRecord* top = CurrentTop(ctx)) {
        GlMatrix t;
        __glTransposeMatrix(&t, &top->matrix);
        std::memcpy(out, t.m, sizeof t.m);
    }
}
uint32_t __glGetCurrentMatrixStackDepth(GlContext* ctx) {
    GlTransformState& x = ctx->xform;
    switch (x.mode) {
    case GL_MODELVIEW: return static_cast<uint32_t>(x.modelview_top - x.modelview_base) + 1;
    case GL_PROJECTION: return static_cast<uint32_t>(x.projection_top - x.projection_base) + 1;
    case GL_TEXTURE: {
        uint32_t u = ActiveUnit(ctx);
        return static_cast<uint32_t>(x.texture_top[u] - x.texture_base[u]) + 1;
    }
    default:
        if (x.mode < GL_MATRIX0_ARB || x.mode > GL_MATRIX15_ARB) return 0;
        return static_cast<uint32_t>(x.program_top[x.mode - GL_MATRIX0_ARB] - x.program_base[x.mode - GL_MATRIX0_ARB]) + 1;
    }
}

// ---- entries ----

namespace {

// The setter preamble: context, error inside glBegin/glEnd, flush.
GlContext* Enter() {
    GlContext* ctx = __glSetterContext();
    if (ctx) __glFlushPendingWork(ctx);
    return ctx;
}

GLAPIENTRY void ExecMatrixMode(GLenum mode) {
    GlContext* ctx = Enter();
    if (!ctx) return;
    GlTransformState& x = ctx->xform;
    if (mode == GL_MODELVIEW) {
        x.push = &PushModelview, x.pop = &PopModelview, x.load_identity = &IdentityModelview;
    } else if (mode == GL_PROJECTION) {
        x.push = &PushProjection, x.pop = &PopProjection, x.load_identity = &IdentityProjection;
    } else if (mode == GL_TEXTURE) {
        x.push = &PushTexture, x.pop = &PopTexture, x.load_identity = &IdentityTexture;
    } else if (mode >= GL_MATRIX0_ARB && mode <= GL_MATRIX15_ARB) {
        x.push = &PushProgram, x.pop = &PopProgram, x.load_identity = &IdentityProgram;
    } else {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    x.mode = mode;
}

GLAPIENTRY void ExecLoadIdentity() {
    if (GlContext* ctx = Enter()) ctx->xform.load_identity(ctx);
}
GLAPIENTRY void ExecPushMatrix() {
    if (GlContext* ctx = Enter()) ctx->xform.push(ctx);
}
GLAPIENTRY void ExecPopMatrix() {
    if (GlContext* ctx = Enter()) ctx->xform.pop(ctx);
}

// A temporary matrix of kind 0 from 16 application values.
template <class T>
bool TakeMatrix(GlMatrix* m, const T* v, bool transpose) {
    if (!v) return false;  // a null array names no matrix
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m->m[4 * c + r] = static_cast<float>(transpose ? v[4 * r + c] : v[4 * c + r]);
    m->kind = kMatrixGeneral;
    return true;
}
template <class T, bool Transpose>
GLAPIENTRY void ExecLoad(const T* v) {
    GlContext* ctx = Enter();
    GlMatrix m;
    if (ctx && TakeMatrix(&m, v, Transpose)) __glLoadCurrentMatrix(ctx, &m);
}
template <class T, bool Transpose>
GLAPIENTRY void ExecMult(const T* v) {
    GlContext* ctx = Enter();
    GlMatrix m;
    if (ctx && TakeMatrix(&m, v, Transpose)) __glApplyToCurrentMatrix(ctx, &m, &__glMultMatrixStep);
}

template <class T>
GLAPIENTRY void ExecRotate(T angle, T x, T y, T z) {
    if (GlContext* ctx = Enter())
        __glRotate(ctx, static_cast<float>(angle), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
template <class T>
GLAPIENTRY void ExecScale(T x, T y, T z) {
    if (GlContext* ctx = Enter()) __glScale(ctx, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
template <class T>
GLAPIENTRY void ExecTranslate(T x, T y, T z) {
    if (GlContext* ctx = Enter())
        __glTranslate(ctx, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

GLAPIENTRY void ExecFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    float dx = static_cast<float>(r - l), dy = static_cast<float>(t - b), dz = static_cast<float>(f - n);
    // A NaN fails these tests like a value out of range.
    if (!(n > 0.0) || !(f > 0.0) || !(dx != 0.0f) || !(dy != 0.0f) || !(dz != 0.0f) || std::isnan(dx) ||
        std::isnan(dy) || std::isnan(dz)) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glFlushPendingWork(ctx);
    GlMatrix m;
    __glMakeIdentity(&m);
    m.m[0] = static_cast<float>(2.0 * n / dx);
    m.m[5] = static_cast<float>(2.0 * n / dy);
    m.m[8] = static_cast<float>((r + l) / dx);
    m.m[9] = static_cast<float>((t + b) / dy);
    m.m[10] = static_cast<float>(-(f + n) / dz);
    m.m[11] = -1.0f;
    m.m[14] = static_cast<float>(-2.0 * f * n / dz);
    m.m[15] = 0.0f;
    m.kind = kMatrixGeneral;
    __glApplyToCurrentMatrix(ctx, &m, &__glMultMatrixStep);
}

GLAPIENTRY void ExecOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    double dx = r - l, dy = t - b, dz = f - n;
    if (dx == 0.0 || dy == 0.0 || dz == 0.0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glFlushPendingWork(ctx);
    GlMatrix m;
    __glMakeIdentity(&m);
    m.m[0] = static_cast<float>(2.0 / dx);
    m.m[12] = static_cast<float>(-(r + l) / dx);
    m.m[5] = static_cast<float>(2.0 / dy);
    m.m[13] = static_cast<float>(-(t + b) / dy);
    m.m[10] = static_cast<float>(-2.0 / dz);
    m.m[14] = static_cast<float>(-(f + n) / dz);
    const int32_t* vp = ctx->state.viewport;
    bool onto_viewport = l == 0.0 && b == 0.0 && r == static_cast<double>(vp[2]) && t == static_cast<double>(vp[3]) &&
                         n <= 0.0 && f >= 0.0;
    m.kind = onto_viewport ? kMatrixViewportOrtho : kMatrixScaleTranslate;
    __glApplyToCurrentMatrix(ctx, &m, &__glMultMatrixStep);
}

}  // namespace

GLAPIENTRY void __glim_Rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) { ExecRotate<GLfloat>(angle, x, y, z); }
GLAPIENTRY void __glim_MultMatrixf(const GLfloat* m) { ExecMult<GLfloat, false>(m); }

const std::vector<GlExecEntry>& __glTransformEntries() {
    static const std::vector<GlExecEntry> v = {
        {kSlot_glMatrixMode, __glEntryOf(&ExecMatrixMode)},
        {kSlot_glLoadIdentity, __glEntryOf(&ExecLoadIdentity)},
        {kSlot_glPushMatrix, __glEntryOf(&ExecPushMatrix)},
        {kSlot_glPopMatrix, __glEntryOf(&ExecPopMatrix)},
        {kSlot_glLoadMatrixf, __glEntryOf(&ExecLoad<GLfloat, false>)},
        {kSlot_glLoadMatrixd, __glEntryOf(&ExecLoad<GLdouble, false>)},
        {kSlot_glLoadTransposeMatrixf, __glEntryOf(&ExecLoad<GLfloat, true>)},
        {kSlot_glLoadTransposeMatrixd, __glEntryOf(&ExecLoad<GLdouble, true>)},
        {kSlot_glMultMatrixf, __glEntryOf(&__glim_MultMatrixf)},
        {kSlot_glMultMatrixd, __glEntryOf(&ExecMult<GLdouble, false>)},
        {kSlot_glMultTransposeMatrixf, __glEntryOf(&ExecMult<GLfloat, true>)},
        {kSlot_glMultTransposeMatrixd, __glEntryOf(&ExecMult<GLdouble, true>)},
        {kSlot_glRotatef, __glEntryOf(&__glim_Rotatef)},
        {kSlot_glRotated, __glEntryOf(&ExecRotate<GLdouble>)},
        {kSlot_glScalef, __glEntryOf(&ExecScale<GLfloat>)},
        {kSlot_glScaled, __glEntryOf(&ExecScale<GLdouble>)},
        {kSlot_glTranslatef, __glEntryOf(&ExecTranslate<GLfloat>)},
        {kSlot_glTranslated, __glEntryOf(&ExecTranslate<GLdouble>)},
        {kSlot_glFrustum, __glEntryOf(&ExecFrustum)},
        {kSlot_glOrtho, __glEntryOf(&ExecOrtho)},
    };
    return v;
}
