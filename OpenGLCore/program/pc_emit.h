// The compiler's post-parse limits and its token-stream output: the program
// as a Direct3D 9 format stream (vs_2_0 or ps_2_0) in the token pool, with
// its literal constants as DEF, its input and texture declarations, and
// without the writes of temporaries nobody reads.
#pragma once
#include <cstdint>

#include "OpenGLCore/program/pc_core.h"

// Program limits of both languages.
constexpr uint32_t kPcMaxConstantRegisters = 320;
constexpr uint32_t kPcMaxTemporaries = 16;
constexpr uint32_t kPcMaxAddressRegisters = 1;

// Register files of the Direct3D 9 token format.
constexpr uint32_t kFileTemp = 0, kFileInput = 1, kFileConst = 2, kFileAddress = 3, kFileTexture = 3,
                   kFileRastOut = 4, kFileAttrOut = 5, kFileTexCoordOut = 6, kFileColorOut = 8, kFileDepthOut = 9,
                   kFileSampler = 10;

// Driver opcodes beside the Direct3D 9 ones.
constexpr uint32_t kPcOpFloor = 101;
constexpr uint32_t kPcOpSwizzle = 104;
constexpr uint32_t kPcOpEnd = 0xFFFF;

// The limits over the statistics: 0, or 1 with error 14, 15 or 19. Then,
// for fragment programs, each TEX's sampler declaration token, coordinate
// mask and texture-unit map entry (target << 8 | sampler), and the
// partial-precision modifier where it is asked for.
int __glPcCheckLimits(ProgramCompiler* pc);

// Writes the stream; 0 with its start and length in bytes, 3 out of
// memory, 4 a TEX with a target outside 1-5.
int __glPcEmitTokens(ProgramCompiler* pc, const uint32_t** out, uint32_t* out_bytes);

// Adds a literal vector in constant register `reg` to the DEF list.
int __glPcAddLiteral(ProgramCompiler* pc, int32_t reg, const float v[4]);

// The compiler's results by code: 1 the constant-slot array, 2 its count,
// 3 the built-in declaration records, 4 their count, 5 the texture-unit map,
// 6 its count (16 for fragment programs, else 0), 7 the texture units used
// (one bit per unit). The arrays live in the compiler's pools 7, 13 and 17
// until the compiler is freed. 0 with *out set, or -1 for an unknown code
// (*out untouched).
int __glPcGetResult(const ProgramCompiler* pc, uint32_t code, uintptr_t* out);

// Parameter elements: word[0] kPcElemLiteral (comp the four float bits) or
// kPcElemState (comp[0] the packed state word, comp[1] the row).
constexpr uint32_t kPcElemLiteral = 0, kPcElemState = 1;

// Gives element `e` constant register `reg`: a literal joins the DEF list;
// a state row extends the last constant slot when it is the next row of the
// same binding in the next register, else starts a slot. 0, or 1 out of
// memory (error 16 when the slot pool is full).
int __glPcPlaceConstant(ProgramCompiler* pc, PcBindingElement* e, int32_t reg);
// Whether some instruction reads element `element` of `s`.
bool __glPcElementRead(const ProgramCompiler* pc, const PcSymbol* s, int32_t element);
// Points every direct read of a parameter element at that element's
// register (the emitter adds the operand's element to the symbol's
// register, and the elements of a parameter need not be consecutive).
void __glPcPointElementReads(ProgramCompiler* pc);
// Whether two parameter elements stand for the same constant (the same
// literal bits, or the same state word and row).
bool __glPcSameConstant(const PcBindingElement* a, const PcBindingElement* b);
