// The typed state queries (glGetBooleanv, glGetIntegerv, glGetFloatv,
// glGetDoublev) over one worker and one conversion, glGetPointerv and
// glGetClipPlane.
#pragma once
#include <cstdint>
#include <vector>

#include "OpenGLCore/core/gl_entries.h"

struct GlContext;

// Where a query's values are gathered; fixes the conversion.
enum class GlSourceKind : uint32_t { Integer, Float, Boolean, Colour };
// Result types of the worker.
constexpr uint32_t kGlGetFloat = 1, kGlGetDouble = 2, kGlGetInteger = 3, kGlGetBoolean = 4;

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
