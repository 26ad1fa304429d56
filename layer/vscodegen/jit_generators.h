// The fetch and output generators of one shader variant: each emits a small
// routine for the current declaration, strides, output format and flags,
// keeps a copy of it, and regenerates only when a setter marked it.
#pragma once
#include <cstdint>
#include "layer/vscodegen/jit_asm.h"
#include "layer/vscodegen/jit_shader.h"

// A generated routine's copy, shared by both generators.
struct JitCodeCopy {
    uint8_t* block = nullptr;
    ULONG capacity = 0;
    ULONG size = 0;
};

class JitFetchGenerator {
public:
    JitFetchGenerator(JitMachine* machine, ULONG variant, JitCodeBuffer* code);
    virtual ~JitFetchGenerator();
    static JitFetchGenerator* Create(JitMachine* machine, ULONG variant);  // null when out of memory
    static void Destroy(JitFetchGenerator* g);

    ULONG variant;
    JitRunParams* params = nullptr;
    JitCodeBuffer* code;
    JitMachine* machine;
    ULONG regenerate = 1;
    JitCodeCopy copy;
};

class JitOutputGenerator {
public:
    JitOutputGenerator(JitMachine* machine, JitShader* shader, const JitRoutineInfo* info, ULONG variant,
                       JitCodeBuffer* code);
    virtual ~JitOutputGenerator();
    static JitOutputGenerator* Create(JitMachine* machine, JitShader* shader, const JitRoutineInfo* info,
                                      ULONG variant);
    static void Destroy(JitOutputGenerator* g);

    JitRunParams* params = nullptr;
    JitCodeBuffer* code;
    JitMachine* machine;
    JitRoutineInfo info = {};
    JitShader* shader;
    ULONG variant;
    ULONG regenerate = 1;
    JitCodeCopy copy;
};

// 1 on success (the machine's entry word then holds the copy's address), 0 on failure.
ULONG JitGenerateFetchCode(JitFetchGenerator* g);
ULONG JitGenerateOutputCode(JitOutputGenerator* g);
void JitApplyOutputDeclarations(JitOutputGenerator* g);

// Emits the load and conversion of one element of type `type` and `size`
// bytes: lane addresses in rax, rcx, rsi, rdi (eax ... in 32-bit mode), the
// destination input register's address in rdx. Every load stays inside the
// element.
void JitEmitElementConversion(JitCodeBuffer* b, ULONG type, ULONG size);
// Finishes `b` and keeps its bytes in `copy` (`extra` spare bytes); false on failure.
bool JitKeepCode(JitCodeBuffer* b, JitCodeCopy* copy, ULONG extra);
