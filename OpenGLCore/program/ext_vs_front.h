// The vertex-shader extension's front end: shader objects, symbol tables,
// the recording of shader operations into the operation buffer, invariant
// and local-constant values, bound GL state and the queries. The back end
// translates the recorded operations (its end hook reads the buffer and
// the tables kept here).
#pragma once
#include <cstdint>

#include "OpenGLCore/program/prog_namespace.h"

// Symbol ids: class in the top three bits, index below.
constexpr uint32_t kVsClassVariant = 1, kVsClassInvariant = 2, kVsClassLocalConstant = 3, kVsClassLocal = 4,
                   kVsClassInput = 5, kVsClassState = 6, kVsClassOutput = 7;
constexpr uint32_t kVsMaxVariants = 15, kVsMaxInvariants = 256, kVsMaxLocalConstants = 256, kVsMaxLocals = 16;
constexpr uint32_t kVsInputs = 16, kVsMaxStateSymbols = 256, kVsOutputs = 36, kVsMaxOps = 300;
constexpr uint32_t kVsTempUnused = 256, kVsTempMaking = 257;

// Flag word: bits 0-1 data type (1 scalar, 2 vector, 3 matrix), 2-4 class,
// 5 normalized range, 6-13 swizzle, 14-17 write mask, 18-20 registers,
// 21 used, 22-31 register index.
struct VertexShaderSymbol {
    uint32_t flags;
    uint16_t reg;         // local constants 256 + slot; inputs their number; outputs the enum
    uint16_t value_slot;  // where invariant and local-constant values are kept
    uint8_t backend;
    uint8_t group_remainder;  // symbols from this one to the end of its group
    uint16_t reserved;
    uint32_t components;  // 1, 4 or 16
};
static_assert(sizeof(VertexShaderSymbol) == 16, "the vertex module reads 16-byte records");

constexpr uint32_t kVsSymUsed = 1u << 21;
inline uint32_t VsSymType(const VertexShaderSymbol& s) { return s.flags & 3; }
inline uint32_t VsSymClass(const VertexShaderSymbol& s) { return (s.flags >> 2) & 7; }
inline uint32_t VsMakeFlags(uint32_t type, uint32_t cls, bool normalized, uint32_t swizzle, uint32_t regs) {
    return type | cls << 2 | (normalized ? 0x20u : 0u) | (swizzle & 0xFF) << 6 | (regs & 7) << 18;
}

// Record codes beyond the shader operations (0-23).
constexpr uint32_t kVsOpSwizzle = 24, kVsOpWriteMask = 25, kVsOpInsert = 26, kVsOpExtract = 27, kVsOpSetValue = 28;

// One recorded operation. Set-value records keep their four floats in
// `count` and `word[0..2]`.
struct VertexShaderOpRecord {
    uint32_t code;
    uint32_t arg;                   // result id, encoded write mask, or component index
    VertexShaderSymbol* result;     // the target symbol
    uint32_t count;                 // sources (1-3), or the first value
    uint32_t word[3];               // source ids, swizzle words, or values 1-3
    VertexShaderSymbol* source[3];  // unused ones null
};

constexpr uint32_t kVsStatusInvalid = 0x1, kVsStatusValid = 0x4;

struct ExtVertexShaderObject {
    GlProgramKindHeader kind;
    uint32_t status;
    float constant_values[kVsMaxLocalConstants][4];
    uint32_t constant_dirty[8];
    VertexShaderSymbol constants[kVsMaxLocalConstants];
    uint32_t constant_count;
    VertexShaderSymbol locals[kVsMaxLocals];
    uint32_t local_count;
    uint32_t constant_slot_count;  // value slots taken (a matrix takes four)
    // Temporaries: [1] the local that carries the normal as (x, y, z, 1).
    uint32_t temp_cache[2];
};

// The key a bound-state symbol was made for.
struct VsStateKey {
    uintptr_t address;
    uint32_t swizzle;
};

struct GlVsState {
    ExtVertexShaderObject* current;  // never null
    ExtVertexShaderObject default_shader;
    uint32_t flags;                  // bit 0 recording
    uint32_t op_count;
    VertexShaderOpRecord ops[kVsMaxOps];
    float invariant_values[kVsMaxInvariants][4];
    uint32_t invariant_dirty[8];
    VertexShaderSymbol variants[kVsMaxVariants];
    uint32_t variant_count;
    VertexShaderSymbol invariants[kVsMaxInvariants];
    uint32_t invariant_count;
    uint32_t invariant_slot_count;
    VertexShaderSymbol inputs[kVsInputs];
    uint32_t input_count;
    VertexShaderSymbol state_symbols[kVsMaxStateSymbols];
    VsStateKey state_keys[kVsMaxStateSymbols];
    uint32_t state_count;
    VertexShaderSymbol outputs[kVsOutputs];
    uint8_t in_force;
};

int __glCreateVertexShaderNamespace(GlContext* ctx);
void __glFreeVertexShaderState(GlContext* ctx);
void __glShareVertexShaderNamespace(GlContext* ctx, GlContext* other);
void __glUpdateVertexShaderActive(GlContext* ctx);

// The symbol record of an id (the current shader's tables for local
// constants and locals), null for none.
VertexShaderSymbol* __glVsLookupSymbol(GlContext* ctx, uint32_t id);
// The table fill of glGenSymbolsEXT: `count` symbols of one kind.
uint32_t __glVsGenerateSymbols(GlContext* ctx, ExtVertexShaderObject* shader, GLenum datatype, GLenum storage,
                               GLenum range, GLuint count);
// The bound-state symbol of a piece of GL state, made on first use; 0 when
// the table is full (GL_OUT_OF_MEMORY recorded, the shader invalid).
uint32_t __glVsFindOrAddStateSymbol(GlContext* ctx, uint8_t extra, uintptr_t base, uint32_t stride, uint32_t index,
                                    uint32_t offset, uint16_t reg, uint32_t reg_count, GLenum datatype,
                                    uint32_t swizzle);

void __glVertexShaderFillEntries(GlEntry* slots, int table);
