// The typed state queries (glGetBooleanv, glGetIntegerv, glGetFloatv,
// glGetDoublev) over one worker and one conversion, glGetPointerv and
// glGetClipPlane.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "OpenGLCore/core/gl_entries.h"

struct GlContext;

// Where a query's values are gathered; fixes the conversion.
enum class GlSourceKind : uint32_t { Integer, Float, Boolean, Colour };
// Result types of the worker.
constexpr uint32_t kGlGetFloat = 1, kGlGetDouble = 2, kGlGetInteger = 3, kGlGetBoolean = 4;

// The gathered values of one query: one kind, up to 16 values. The
// modules answer the names of the state they keep into it.
struct GlQueryValues {
    GlSourceKind kind = GlSourceKind::Integer;
    uint32_t count = 0;
    union {
        int32_t i[16];
        float f[16];
        uint8_t b[16];
    };
    GlQueryValues() { std::memset(i, 0, sizeof i); }
    void Int(int32_t v) { kind = GlSourceKind::Integer, i[count++] = v; }
    void Ints(const int32_t* v, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) Int(v[k]);
    }
    void Uint(uint32_t v) { Int(static_cast<int32_t>(v)); }
    void Float(float v) { kind = GlSourceKind::Float, f[count++] = v; }
    void Floats(const float* v, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) Float(v[k]);
    }
    void Bool(uint8_t v) { kind = GlSourceKind::Boolean, b[count++] = v; }
    void Colours(const float* v, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) kind = GlSourceKind::Colour, f[count++] = v[k];
    }
};

// Converts count values of a source kind to a result type. Float to
// integer rounds half away from zero, colour to integer scales to
// 2147483647; a result outside the 32-bit range is 0x80000000.
void __glConvertGetValues(GlSourceKind kind, const void* source, uint32_t type, void* destination, uint32_t count);
// Fills the destination with a query's values; GL_INVALID_ENUM for an
// unknown name (nothing written).
void __glGetValues(GLenum name, void* destination, uint32_t type);

const std::vector<GlExecEntry>& __glQueryEntries();
GLAPIENTRY void __glim_GetIntegerv(GLenum name, GLint* out);
GLAPIENTRY void __glim_GetFloatv(GLenum name, GLfloat* out);
