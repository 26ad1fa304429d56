// GL scalar types, the calling convention of GL entry points, the enums the
// core uses, and the dispatch table with its slot numbers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/opengl32/icd_table.h"

using GLenum = uint32_t;
using GLboolean = uint8_t;
using GLbitfield = uint32_t;
using GLbyte = int8_t;
using GLshort = int16_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLubyte = uint8_t;
using GLushort = uint16_t;
using GLuint = uint32_t;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;
using GLclampd = double;

// GL entry points remove their own arguments in the 32-bit tree (the
// platform's convention for GL functions); the host tree uses its own ABI.
#if defined(__i386__)
#define GLAPIENTRY __attribute__((stdcall))
#else
#define GLAPIENTRY
#endif

constexpr GLenum GL_NO_ERROR = 0;
constexpr GLenum GL_INVALID_ENUM = 0x0500;
constexpr GLenum GL_INVALID_VALUE = 0x0501;
constexpr GLenum GL_INVALID_OPERATION = 0x0502;
constexpr GLenum GL_STACK_OVERFLOW = 0x0503;
constexpr GLenum GL_STACK_UNDERFLOW = 0x0504;
constexpr GLenum GL_OUT_OF_MEMORY = 0x0505;

constexpr GLenum GL_POINTS = 0x0000;
constexpr GLenum GL_POLYGON = 0x0009;
constexpr GLenum GL_COMPILE = 0x1300;
constexpr GLenum GL_COMPILE_AND_EXECUTE = 0x1301;
constexpr GLenum GL_FRONT = 0x0404;
constexpr GLenum GL_BACK = 0x0405;
constexpr GLenum GL_RENDER = 0x1C00;
// Component types every GL folder names.
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_UNSIGNED_SHORT = 0x1403;
constexpr GLenum GL_FLOAT = 0x1406;

// The slot numbers, named after their GL functions (kSlot_glBegin, ...).
enum GlSlot : uint32_t {
#define GL_SLOT(name, words) kSlot_##name,
#include "OpenGLCore/core/gl_slots.def"
#undef GL_SLOT
    kGlSlotCount
};
static_assert(kGlSlotCount == 702);
static_assert(kSlot_glNewList == 0 && kSlot_glBegin == 7 && kSlot_glEnd == 43 && kSlot_glVertex3f == 136);
static_assert(kSlot_glArrayElement == 306 && kSlot_glBindTexture == 307 && kSlot_glPushClientAttrib == 335);
static_assert(kSlot_glBlendColor == 336 && kSlot_glGenerateMipmapEXT == 701);

// Slots the OpenGL runtime takes from a table (the OpenGL 1.1 table).
constexpr uint32_t kGlRuntimeSlotCount = 336;

// Argument words of each slot's function, in slot order.
extern const uint8_t kGlSlotArgWords[kGlSlotCount];
// The GL name of each slot ("glBegin"); slot 485 has none (null).
extern const char* const kGlSlotNames[kGlSlotCount];

using GlEntry = const void*;

// A dispatch table: the count the runtime reads, then one entry per slot.
struct GlDispatchTable {
    uint32_t count;
    GlEntry slots[kGlSlotCount];
};
constexpr size_t kGlDispatchSlotsOffset = offsetof(GlDispatchTable, slots);
static_assert(kGlDispatchSlotsOffset == gl32::kIcdTableEntriesOffset, "the runtime reads the table this way");
static_assert(kGlRuntimeSlotCount == gl32::kTableSlots);
#if defined(__i386__)
static_assert(kGlDispatchSlotsOffset == 4 && sizeof(GlDispatchTable) == 4 + 702 * 4);
#endif
