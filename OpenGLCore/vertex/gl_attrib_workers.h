// The attribute workers the thin GL entries call with converted values:
// four floats with the default fill applied (and, for the packed colour,
// the four bytes as one word).
#pragma once
#include <cstddef>

#include "OpenGLCore/vertex/gl_vertex_state.h"

// Inside glBegin/glEnd.
void __glCaptureValue(GlContext* ctx, uint32_t kind, const float v[4], uint32_t packed);
void __glCaptureVertex(GlContext* ctx, uint32_t kind, const float v[4]);
void __glCaptureEdge(GlContext* ctx, uint8_t flag);
// Outside glBegin/glEnd (a vertex there does nothing).
void __glOutsideValue(GlContext* ctx, uint32_t kind, const float v[4]);
void __glOutsideEdge(GlContext* ctx, uint8_t flag);

// Argument conversions: as given (positions, texture coordinates) or
// normalised (colours, normals, the N generic forms).
template <class T>
inline float __glRaw(T c) {
    return static_cast<float>(c);
}
constexpr double kGlK8 = static_cast<double>(1.0f / 255.0f), kGlK16 = static_cast<double>(1.0f / 65535.0f);
inline float __glNorm(GLfloat c) { return c; }
inline float __glNorm(GLdouble c) { return static_cast<float>(c); }
inline float __glNorm(GLint c) { return static_cast<float>((2.0 * c + 1.0) * (1.0 / 4294967295.0)); }
inline float __glNorm(GLuint c) { return static_cast<float>(c * (1.0 / 4294967295.0)); }
inline float __glNorm(GLshort c) { return static_cast<float>((2.0 * c + 1.0) * kGlK16); }
inline float __glNorm(GLushort c) { return static_cast<float>(c * kGlK16); }
inline float __glNorm(GLbyte c) { return static_cast<float>((2.0 * c + 1.0) * kGlK8); }
inline float __glNorm(GLubyte c) { return __glUbyteToFloat[c]; }

// The entry forms and what the thin entries share.
enum class GlAttribForm { Capture, Outside };
template <class T, size_t>
using GlArg = T;  // one argument of type T per index of a sequence
template <class Fn>
GlEntry GlEntryOf(Fn f) {
    return reinterpret_cast<GlEntry>(f);
}
