// ARB vertex and fragment program objects: the object record, the
// context's program state (current and default programs, environment and
// local parameters, error position and string, limits), the namespace's
// creation, sharing and release, and the programs-in-force flags.
#pragma once
#include <cstdint>

#include "OpenGLCore/program/prog_namespace.h"

constexpr uint32_t kProgramSpecified = 0x1, kProgramCompiled = 0x4;
constexpr uint32_t kProgramErrorBytes = 2048;
constexpr uint32_t kProgramParameterSlots = 256;

// What the compile hook writes back, as one block.
struct ProgramCompileResult {
    char error_string[kProgramErrorBytes];
    int32_t error_position;
    uint32_t under_native_limits;
    uint32_t native_instructions;
};

struct ProgramObject {
    GlProgramKindHeader kind;   // lists, deletion pending, name (0: a default program)
    uint32_t version;           // incremented by every glProgramString
    uint32_t local_version;     // incremented by every local-parameter change
    uint32_t format;            // GL_PROGRAM_FORMAT_ASCII_ARB once a string was given
    uint32_t target;            // 0 vertex, 1 fragment
    uint32_t program_flags;     // kProgramSpecified, kProgramCompiled
    char* text;                 // the string with a NUL after it
    uint32_t text_length;       // without the NUL
    float local[kProgramParameterSlots][4];
    ProgramCompileResult result;
};

struct GlProgramLimits {
    uint32_t native_instructions, temporaries, parameters, address_registers, local_parameters, env_parameters;
};

struct GlArbProgramState {
    ProgramObject* current[2];  // never null once the context exists
    ProgramObject defaults[2];
    float env[2][kProgramParameterSlots][4];
    uint32_t env_dirty[2][8];
    float local_cache[2][kProgramParameterSlots][4];  // the current program's local parameters
    uint32_t local_dirty[2][8];
    uint32_t local_cache_version[2];
    int32_t error_position;     // GL_PROGRAM_ERROR_POSITION_ARB
    char error_string[kProgramErrorBytes];
    uint8_t in_force[2];
    GlProgramLimits limits[2];  // the back end may install others
    uint32_t max_alu_instructions, max_tex_instructions, max_tex_indirections;
};

// Context life.
int __glCreateProgramNamespace(GlContext* ctx);
void __glShareProgramNamespace(GlContext* ctx, GlContext* other);
void __glFreeProgramState(GlContext* ctx);
// glBindProgram's bind after its checks (target 0 vertex, 1 fragment).
bool __glBindArbProgram(GlContext* ctx, uint32_t target, uint32_t name);
// The in-force flags read by the back end's validation.
void __glUpdateVertexProgramActive(GlContext* ctx);
void __glUpdateFragmentProgramActive(GlContext* ctx);

// The ARB entry points' table.
void __glArbProgramFillEntries(GlEntry* slots, int table);
// glGetProgramivARB, also reached from glGetProgramiv.
GLAPIENTRY void __glim_GetProgramivARB(GLenum target, GLenum pname, GLint* params);
// The error position and string of glGetIntegerv and glGetString.
int32_t __glProgramErrorPosition(GlContext* ctx);
const char* __glProgramErrorString(GlContext* ctx);
