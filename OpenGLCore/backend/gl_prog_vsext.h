// The back end of the vertex-shader extension: the recorded operations of
// a shader translated into a vs_2_0 token stream created in the layer under
// 3 name + 4, the registers of its symbols, the symbol hooks (swizzles,
// write masks, bound GL state), and the values behind its invariants, local
// constants and bound state sent to the layer's vertex constants at draw
// time.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"

struct GlContext;
struct GlHwBackEndState;
struct GlHwProgState;
struct GlProgramHooks;
struct ExtVertexShaderObject;

constexpr uint32_t kGlVsExtMaxTokens = 4096;     // head and body of one stream
constexpr uint32_t kGlVsExtConstants = 256;      // vs_2_0 constant registers
constexpr uint32_t kGlVsExtTemporaries = 12;     // vs_2_0 temporaries

// One constant register of a translated shader and where its value comes
// from: kind 0 invariant, 1 local constant (value slot), 2 bound GL state
// (the state word and row of the ARB bindings), 3 the driver constant.
struct GlVsExtConstant {
    uint16_t reg;
    uint8_t kind;
    uint8_t row;
    uint32_t source;  // value slot, or the state word
    float sent[4];
};

struct GlHwVsExtShader {
    uint32_t magic;           // kGlVsExtMagic
    int32_t handle;           // 0: nothing created in the layer
    uint32_t version;         // incremented by every translation
    GlVsExtConstant constants[kGlVsExtConstants];
    uint32_t constant_count;
    uint32_t input_mask;      // built-in input positions 0-15 and variants 16-30 declared
    uintptr_t* slot;
    GlHwVsExtShader* next;
    uint32_t tokens[kGlVsExtMaxTokens];  // the last stream
    uint32_t token_count;
};
constexpr uint32_t kGlVsExtMagic = 0x56534558;

// The state word (of the ARB bindings) of a bound-state key, 0 none.
uint32_t __glHwVsExtStateWord(uint32_t key, uint32_t* row);

// Fills the extension's members of a hook record.
void __glHwVsExtHooks(GlProgramHooks* hooks);
// Frees every shader record of the context (detach).
void __glHwFreeVsExtShaders(GlContext* ctx, GlHwProgState* ps);
// The record of the context's current shader when the extension is in
// force and the shader was created in the layer, else null.
GlHwVsExtShader* __glHwCurrentVsExtShader(GlContext* ctx);
// Sends the shader's constants (all, or those whose values changed).
void __glHwUploadVsExtShader(GlContext* ctx, GlHwBackEndState* s, GlHwVsExtShader* shader, bool all);
