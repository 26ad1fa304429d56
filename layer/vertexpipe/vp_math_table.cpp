// The layer's math and copy routines (products in single and double
// precision, transposes, inverses, vector transforms, power, exponential
// and word copies) and the filling of the process-wide table with them.
#include <cfenv>
#include <cmath>
#include <cstring>

#include "layer/core/layer_context.h"
#include "layer/vertexpipe/vp_math_table.h"

namespace {

// Element (r, c) of A x B in the precision of T, stored as D.
template <typename D, typename T, typename A, typename B, bool Transposed>
void Mul(D* d, const A* a, const B* b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const T v = T(a[4 * r]) * T(b[c]) + T(a[4 * r + 1]) * T(b[4 + c]) + T(a[4 * r + 2]) * T(b[8 + c]) +
                        T(a[4 * r + 3]) * T(b[12 + c]);
            d[Transposed ? 4 * c + r : 4 * r + c] = static_cast<D>(v);
        }
}

template <typename D, typename S>
void Transpose(D* d, const S* s) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d[4 * c + r] = static_cast<D>(s[4 * r + c]);
}

// Adjugate over determinant, cofactors from the 2x2 minors of the two
// leftmost and the two rightmost columns; the identity for a determinant of
// exactly 0.
template <typename D, typename T>
void Inverse(D* d, const T* m) {
    const T s0 = m[0] * m[5] - m[4] * m[1], s1 = m[0] * m[9] - m[8] * m[1], s2 = m[0] * m[13] - m[12] * m[1];
    const T s3 = m[4] * m[9] - m[8] * m[5], s4 = m[4] * m[13] - m[12] * m[5], s5 = m[8] * m[13] - m[12] * m[9];
    const T c5 = m[10] * m[15] - m[14] * m[11], c4 = m[6] * m[15] - m[14] * m[7], c3 = m[6] * m[11] - m[10] * m[7];
    const T c2 = m[2] * m[15] - m[14] * m[3], c1 = m[2] * m[11] - m[10] * m[3], c0 = m[2] * m[7] - m[6] * m[3];
    const T det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == T(0)) {
        for (int i = 0; i < 16; ++i) d[i] = (i % 5 == 0) ? D(1) : D(0);
        return;
    }
    const T k = T(1) / det;
    const T t[16] = {m[5] * c5 - m[9] * c4 + m[13] * c3,   -m[1] * c5 + m[9] * c2 - m[13] * c1,
                     m[1] * c4 - m[5] * c2 + m[13] * c0,   -m[1] * c3 + m[5] * c1 - m[9] * c0,
                     -m[4] * c5 + m[8] * c4 - m[12] * c3,  m[0] * c5 - m[8] * c2 + m[12] * c1,
                     -m[0] * c4 + m[4] * c2 - m[12] * c0,  m[0] * c3 - m[4] * c1 + m[8] * c0,
                     m[7] * s5 - m[11] * s4 + m[15] * s3,  -m[3] * s5 + m[11] * s2 - m[15] * s1,
                     m[3] * s4 - m[7] * s2 + m[15] * s0,   -m[3] * s3 + m[7] * s1 - m[11] * s0,
                     -m[6] * s5 + m[10] * s4 - m[14] * s3, m[2] * s5 - m[10] * s2 + m[14] * s1,
                     -m[2] * s4 + m[6] * s2 - m[14] * s0,  m[2] * s3 - m[6] * s1 + m[10] * s0};
    for (int i = 0; i < 16; ++i) d[i] = static_cast<D>(t[i] * k);
}

void Vec3TransformNormal(float* out, const float* v, const float* m) {
    float r[3];
    for (int c = 0; c < 3; ++c) r[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c];
    std::memcpy(out, r, sizeof r);
}
void Vec3TransformPoint(float* out, const float* v, const float* m) {
    float r[3];
    for (int c = 0; c < 3; ++c) r[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + m[12 + c];
    std::memcpy(out, r, sizeof r);
}
void Vec4Transform(float* out, const float* v, const float* m) {
    float r[4];
    for (int c = 0; c < 4; ++c) r[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
    std::memcpy(out, r, sizeof r);
}
void Vec4TransformTransposed(float* out, const float* v, const float* m) {
    float r[4];
    for (int i = 0; i < 4; ++i) r[i] = m[4 * i] * v[0] + m[4 * i + 1] * v[1] + m[4 * i + 2] * v[2] + m[4 * i + 3] * v[3];
    std::memcpy(out, r, sizeof r);
}
void Vec3Normalize(float* v) {
    const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (s == 0.0f) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    const float l = std::sqrt(s);
    for (int i = 0; i < 3; ++i) v[i] = v[i] / l;
}

[[maybe_unused]] float LibraryPow(float a, float b) { return std::pow(a, b); }
[[maybe_unused]] float LibraryExp(float x) { return std::exp(x); }
[[maybe_unused]] float ZeroPow(float, float) { return 0.0f; }
[[maybe_unused]] float ZeroExp(float) { return 0.0f; }

// 2^y with y = b log2 a, split into fraction and integer and rounded to
// single precision while rounding toward minus infinity is in force; a
// base of zero or below gives a NaN.
[[maybe_unused]] float DownwardPow2(long double y) {
    const int saved = std::fegetround();
    std::fesetround(FE_DOWNWARD);
    const long double i = std::floor(y);
    volatile float r = static_cast<float>(std::exp2(y - i) * std::exp2(i));
    std::fesetround(saved);
    return r;
}
[[maybe_unused]] float UnitPow(float a, float b) {
    if (!(a > 0.0f)) return NAN;
    return DownwardPow2(static_cast<long double>(b) * std::log2(static_cast<long double>(a)));
}
[[maybe_unused]] float UnitExp(float x) { return DownwardPow2(static_cast<long double>(x) * 1.4426950408889634074L); }

ULONG* CopyWords(ULONG* d, const ULONG* s, ULONG n) {
    if (n) std::memmove(d, s, 4ull * n);
    return d + n;
}
ULONG CopyWordsIfChanged(ULONG* d, const ULONG* s, ULONG n) {
    ULONG changed = 0;
    for (ULONG i = n; i-- > 0;)
        if (d[i] != s[i]) {
            d[i] = s[i];
            changed = 1;
        }
    return changed;
}
ULONG SwapWordsIfChanged(ULONG* a, ULONG* b, ULONG n) {
    ULONG changed = 0;
    for (ULONG i = n; i-- > 0;)
        if (a[i] != b[i]) {
            const ULONG t = a[i];
            a[i] = b[i];
            b[i] = t;
            changed = 1;
        }
    return changed;
}
ULONG* CopyVec4s(ULONG* d, const ULONG* s, ULONG n) {
    if (n) std::memmove(d, s, 16ull * n);
    return d + 4ull * n;
}

template <typename F>
void Both(F (&entry)[2], F fn) {
    entry[0] = entry[1] = fn;
}

}  // namespace

void VpFillMathRoutines(MathRoutineTable* t, ULONG features) {
    Both(t->Mat4TransposeF, Transpose<float, float>);
    Both(t->Mat4TransposeFromD, Transpose<float, double>);
    Both(t->Mat4MulF_FF, Mul<float, float, float, float, false>);
    Both(t->Mat4MulD_DD, Mul<double, double, double, double, false>);
    Both(t->Mat4MulF_DD, Mul<float, double, double, double, false>);
    Both(t->Mat4MulD_FF, Mul<double, float, float, float, false>);
    Both(t->Mat4MulD_FD, Mul<double, double, float, double, false>);
    Both(t->Mat4MulF_FD, Mul<float, double, float, double, false>);
    Both(t->Mat4MulTF_FF, Mul<float, float, float, float, true>);
    Both(t->Mat4MulTD_DD, Mul<double, double, double, double, true>);
    Both(t->Mat4MulTF_DD, Mul<float, double, double, double, true>);
    Both(t->Mat4MulTD_FF, Mul<double, float, float, float, true>);
    Both(t->Mat4MulTD_FD, Mul<double, double, float, double, true>);
    Both(t->Mat4MulTF_FD, Mul<float, double, float, double, true>);
    Both(t->Mat4InverseD_D, Inverse<double, double>);
    Both(t->Mat4InverseF_D, Inverse<float, double>);
    Both(t->Mat4InverseF_F, Inverse<float, float>);
    t->Vec3TransformNormal = Vec3TransformNormal;
    t->Vec3TransformPoint = Vec3TransformPoint;
    t->Vec4Transform = Vec4Transform;
    t->Vec4TransformTransposed = Vec4TransformTransposed;
    t->Vec3Normalize = Vec3Normalize;
    t->CopyWords = CopyWords;
    t->CopyWordsIfChanged = CopyWordsIfChanged;
    t->SwapWordsIfChanged = SwapWordsIfChanged;
    t->CopyVec4s = CopyVec4s;
#if defined(__i386__)
    // The 32-bit builds: power and exponential only with the identification
    // instruction, then in the floating-point unit's downward-rounded form.
    // (The unrolled and non-temporal copy forms give the same results as
    // the routines above, which serve every processor here.)
    t->MathPow = (features & kCpuId) ? UnitPow : ZeroPow;
    t->MathExp = (features & kCpuId) ? UnitExp : ZeroExp;
#else
    (void)features;
    t->MathPow = LibraryPow;
    t->MathExp = LibraryExp;
#endif
}
