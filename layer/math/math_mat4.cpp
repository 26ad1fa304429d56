// Matrix routines shared by the vertex pipelines (see math_mat4.h).
#include "layer/math/math_mat4.h"

#include <cstring>

namespace {

// Innermost product in single precision, then one product in double.
void MulDouble(double* d, const float* a, const double* b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            d[4 * r + c] = double{a[4 * r]} * b[c] + double{a[4 * r + 1]} * b[4 + c] +
                           double{a[4 * r + 2]} * b[8 + c] + double{a[4 * r + 3]} * b[12 + c];
}

}  // namespace

void VpMat4Mul(float* d, const float* a, const float* b) {
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
    std::memcpy(d, t, sizeof t);
}

void VpMat4MulChain3(float* d, const float* a, const float* b, const float* c) {
    float bc[16];
    VpMat4Mul(bc, b, c);
    double wide[16], out[16];
    for (int i = 0; i < 16; ++i) wide[i] = bc[i];
    MulDouble(out, a, wide);
    for (int i = 0; i < 16; ++i) d[i] = static_cast<float>(out[i]);
}

void VpMat4MulChain4(float* d, const float* a, const float* b, const float* c, const float* e) {
    float ce[16];
    VpMat4Mul(ce, c, e);
    double wide[16], bce[16], out[16];
    for (int i = 0; i < 16; ++i) wide[i] = ce[i];
    MulDouble(bce, b, wide);
    MulDouble(out, a, bce);
    for (int i = 0; i < 16; ++i) d[i] = static_cast<float>(out[i]);
}

float VpMat4Adjugate(float* t, const float* m) {
    // 2x2 minors of the two leftmost and the two rightmost columns.
    const float s0 = m[0] * m[5] - m[4] * m[1], s1 = m[0] * m[9] - m[8] * m[1], s2 = m[0] * m[13] - m[12] * m[1];
    const float s3 = m[4] * m[9] - m[8] * m[5], s4 = m[4] * m[13] - m[12] * m[5], s5 = m[8] * m[13] - m[12] * m[9];
    const float c5 = m[10] * m[15] - m[14] * m[11], c4 = m[6] * m[15] - m[14] * m[7], c3 = m[6] * m[11] - m[10] * m[7];
    const float c2 = m[2] * m[15] - m[14] * m[3], c1 = m[2] * m[11] - m[10] * m[3], c0 = m[2] * m[7] - m[6] * m[3];
    // First row of the adjugate: the cofactors of column 0.
    t[0] = m[5] * c5 - m[9] * c4 + m[13] * c3;
    t[1] = -m[1] * c5 + m[9] * c2 - m[13] * c1;
    t[2] = m[1] * c4 - m[5] * c2 + m[13] * c0;
    t[3] = -m[1] * c3 + m[5] * c1 - m[9] * c0;
    t[4] = -m[4] * c5 + m[8] * c4 - m[12] * c3;
    t[5] = m[0] * c5 - m[8] * c2 + m[12] * c1;
    t[6] = -m[0] * c4 + m[4] * c2 - m[12] * c0;
    t[7] = m[0] * c3 - m[4] * c1 + m[8] * c0;
    t[8] = m[7] * s5 - m[11] * s4 + m[15] * s3;
    t[9] = -m[3] * s5 + m[11] * s2 - m[15] * s1;
    t[10] = m[3] * s4 - m[7] * s2 + m[15] * s0;
    t[11] = -m[3] * s3 + m[7] * s1 - m[11] * s0;
    t[12] = -m[6] * s5 + m[10] * s4 - m[14] * s3;
    t[13] = m[2] * s5 - m[10] * s2 + m[14] * s1;
    t[14] = -m[2] * s4 + m[6] * s2 - m[14] * s0;
    t[15] = m[2] * s3 - m[6] * s1 + m[10] * s0;
    // The determinant along the first column of M.
    return m[0] * t[0] + m[4] * t[1] + m[8] * t[2] + m[12] * t[3];
}

void VpMat4Inverse(float* d, const float* m) {
    float t[16];
    const float det = VpMat4Adjugate(t, m);
    if (det == 0.0f) {
        for (int i = 0; i < 16; ++i) d[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        return;
    }
    const float s = 1.0f / det;
    for (int i = 0; i < 16; ++i) d[i] = t[i] * s;
}

void VpMat4Scale(float* d, const float* s, const float* src) {
    const float f = *s;
    for (int i = 0; i < 16; ++i) d[i] = src[i] * f;
}
