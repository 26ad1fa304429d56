// The fragment-shader extension's front end: shader objects, the checks of
// every definition call and the recording state; each accepted instruction
// goes at once to the back end's hooks, which keep the instruction lists.
#pragma once
#include <cstdint>

#include "OpenGLCore/program/prog_namespace.h"

constexpr uint32_t kFsStatusInvalid = 0x1, kFsStatusValid = 0x4;
constexpr uint32_t kFsConstantSlots = 9, kFsMaxInstructions = 8;

struct AtiFragmentShaderObject {
    GlProgramKindHeader kind;
    void* backend;               // made by the bind hook; null when that failed
    uint32_t status;             // invalid, valid, and bits 3-5 of the op hooks
    uint8_t recorded[152];       // the hooks' recorded state
    uint32_t constant_mask;      // bit k: constant k defined inside the definition
    uint32_t hook_error;         // bit 0: a pass or sample hook refused
};

struct GlFsState {
    AtiFragmentShaderObject* current;  // never null
    AtiFragmentShaderObject default_shader;
    float constants[kFsConstantSlots][4];
    uint32_t constant_dirty;
    uint32_t counters[2];              // kept by the op hooks
    uint32_t flags;                    // bit 0 recording
    uint8_t in_force;
};

int __glCreateFragmentShaderNamespace(GlContext* ctx);
void __glFreeFragmentShaderState(GlContext* ctx);
void __glShareFragmentShaderNamespace(GlContext* ctx, GlContext* other);
void __glUpdateFragmentShaderActive(GlContext* ctx);

void __glFragmentShaderFillEntries(GlEntry* slots, int table);
