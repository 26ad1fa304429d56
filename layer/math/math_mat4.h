// Matrix routines of the vertex pipelines, the software one and the
// constants of the hardware one: matrices are 16 floats stored row by row
// and applied to row vectors.
#pragma once
#include "platform/base/types.h"

// D = A x B. D may be B (formed in a temporary), never A.
void VpMat4Mul(float* d, const float* a, const float* b);
// D = A x (B x C): B x C in single precision, the outer product in double.
void VpMat4MulChain3(float* d, const float* a, const float* b, const float* c);
// D = A x (B x (C x E)): C x E in single precision, the rest in double.
void VpMat4MulChain4(float* d, const float* a, const float* b, const float* c, const float* e);
// The adjugate of M into T; returns det(M).
float VpMat4Adjugate(float* t, const float* m);
// D = inverse of M; the identity when the determinant is exactly 0. D must not be M.
void VpMat4Inverse(float* d, const float* m);
// D[i] = S[i] x *s.
void VpMat4Scale(float* d, const float* s, const float* src);
