// The host-code assembler: a growable code buffer with the x86 encoders the
// generators need, forward labels, fixups for jumps, calls and absolute
// addresses, and a final pass that resolves the fixups and shortens jumps
// whose targets are near. The buffer emits x86-64 forms, or in 32-bit mode
// the same encodings without REX prefixes and with 4-byte addresses. The
// finished bytes are copied out and never run in place.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct JitLabelNode {
    uint64_t id, position;
};
struct JitFixupNode {
    uint64_t patch, target;
    ULONG kind;  // 0 absolute value, 1 label-relative
    ULONG form;  // 0 jmp E9, 1 jcc 0F 8x, 2 call or not shortenable
    ULONG start, shortened;
};
constexpr ULONG kJitFixupAbsolute = 0, kJitFixupLabel = 1;
constexpr ULONG kJitFormJmp = 0, kJitFormJcc = 1, kJitFormFixed = 2;
constexpr ULONG kJitInitialCapacity = 8192;

class JitCodeBuffer {
public:
    explicit JitCodeBuffer(bool mode32 = sizeof(void*) == 4);
    virtual ~JitCodeBuffer();
    JitCodeBuffer(const JitCodeBuffer&) = delete;
    JitCodeBuffer& operator=(const JitCodeBuffer&) = delete;
    static JitCodeBuffer* Create(bool mode32 = sizeof(void*) == 4);  // from the layer heap; null when out of memory
    static void Destroy(JitCodeBuffer* buffer);

    const uint32_t* tokens = nullptr;
    ULONG token_bytes = 0;
    ULONG capacity = kJitInitialCapacity;
    uint8_t* start;
    uint8_t* pos;
    ULONG label_counter = 0;
    ULONG finished = 0;
    ULONG failed = 0;
    ULONG frame_size = 0;
    ULONG frame_imm = 0;           // position of the pending frame-size immediate (0 none)
    ULONG frame_range[2][2] = {};  // removable frame instructions {from, to}
    LONG sp_disp = 0;
    ULONG sp_base = 5;
    JitLabelNode* labels = nullptr;
    ULONG label_count = 0, label_cap = 0;
    JitFixupNode* fixups = nullptr;
    ULONG fixup_count = 0, fixup_cap = 0;
    bool mode32;
    uint8_t inline_area[kJitInitialCapacity];
};

// ---- buffer management ----
ULONG JitCodeSize(const JitCodeBuffer* b);
const uint8_t* JitCodeStart(const JitCodeBuffer* b);
void JitEnsureSpace(JitCodeBuffer* b);
void JitEnsureSpaceFor(JitCodeBuffer* b, ULONG n);
void JitGrowCodeBuffer(JitCodeBuffer* b, ULONG n);
void JitResetFailed(JitCodeBuffer* b);
void JitClearFixups(JitCodeBuffer* b);
// Rewinds to an empty buffer (fixups, labels, finished and failed cleared).
void JitRewind(JitCodeBuffer* b);

// ---- raw emission ----
void JitEmitByte(JitCodeBuffer* b, uint8_t v);
void JitEmitWord(JitCodeBuffer* b, uint16_t v);
void JitEmitDword(JitCodeBuffer* b, uint32_t v);
void JitEmitQword(JitCodeBuffer* b, uint64_t v);
void JitEmitBytes(JitCodeBuffer* b, const uint8_t* bytes, ULONG n);

// ---- encoders (register numbers 0-15: rax rcx rdx rbx rsp rbp rsi rdi r8-r15) ----
void JitEmitRegReg(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG rm, ULONG w, ULONG two_byte);
void JitEmitRegMem(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG base, LONG disp, ULONG w, ULONG two_byte);
void JitEmitRegMemIndex(JitCodeBuffer* b, uint8_t op, ULONG reg, LONG disp, ULONG base, ULONG index, ULONG w,
                        ULONG two_byte);
void JitEmitMovImm64(JitCodeBuffer* b, ULONG reg, uint64_t value);  // mov r32, imm32 in 32-bit mode
void JitEmitModRmDisp(JitCodeBuffer* b, uint8_t op, ULONG mod, ULONG reg, ULONG rm, LONG disp);
void JitEmitGroupImm32(JitCodeBuffer* b, uint8_t op, ULONG mod, ULONG ext, ULONG rm, uint32_t imm);
void JitEmitGroupImm8(JitCodeBuffer* b, uint8_t op, ULONG mod, ULONG ext, ULONG rm, uint8_t imm, ULONG w,
                      ULONG form);
void JitEmitTwoByteImm8(JitCodeBuffer* b, uint8_t op, ULONG mod, ULONG reg, ULONG rm, uint8_t imm);
void JitEmitSse2Imm8(JitCodeBuffer* b, uint8_t op, ULONG mod, ULONG reg, ULONG rm, uint8_t imm);
void JitEmitOpByte(JitCodeBuffer* b, uint8_t op, uint8_t v);
void JitEmitOpDword(JitCodeBuffer* b, uint8_t op, uint32_t v);
void JitEmitOpWordDword(JitCodeBuffer* b, uint16_t op, uint32_t v);
void JitEmitPush(JitCodeBuffer* b, ULONG reg);
void JitEmitPop(JitCodeBuffer* b, ULONG reg);
// Shorthands.
void JitEmitRegRegW(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG rm, uint8_t imm);  // REX.W form + imm8
void JitEmit0F(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG rm);                    // 0F op, register form
void JitEmit660F(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG rm);                  // 66 0F op, register form
void JitEmit0FMem(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG base, LONG disp);
void JitEmit0FMemIndex(JitCodeBuffer* b, uint8_t op, ULONG reg, LONG disp, ULONG base, ULONG index);
void JitEmit0FImm8(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG rm, uint8_t imm);
void JitEmit0FMemImm8(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG base, LONG disp, uint8_t imm);
// An operation on an absolute address: in 64-bit mode the address goes to r8
// first and the operation works on [r8]; in 32-bit mode it is a disp32
// operand. `prefix` 0x66 or 0 before the (optionally two-byte) opcode; `imm`
// appended when has_imm.
void JitEmitAbsolute(JitCodeBuffer* b, uint8_t prefix, ULONG two_byte, uint8_t op, ULONG reg, const void* address,
                     ULONG w = 0, bool has_imm = false, uint8_t imm = 0);

// ---- labels and fixups ----
ULONG JitNewLabel(JitCodeBuffer* b);
void JitBindLabel(JitCodeBuffer* b, ULONG id);
void JitEmitCallAbsolute(JitCodeBuffer* b, const void* address);
void JitEmitCallLabel(JitCodeBuffer* b, ULONG id);
void JitEmitJccLabel(JitCodeBuffer* b, uint16_t opcode, ULONG id);  // opcode as the word 0x8x0F
void JitEmitJmpLabel(JitCodeBuffer* b, uint8_t opcode, ULONG id);
ULONG JitLabelPosition(const JitCodeBuffer* b, ULONG id);
void JitFinishCode(JitCodeBuffer* b);
void JitDeleteCodeBytes(JitCodeBuffer* b, ULONG from, ULONG to);

// ---- frames ----
void JitEmitAlignedFrame(JitCodeBuffer* b, LONG disp, ULONG base);
void JitEmitAlignedFrameEnd(JitCodeBuffer* b);
void JitEmitFrame(JitCodeBuffer* b);
void JitEmitFrameEnd(JitCodeBuffer* b);
void JitSetFrameSize(JitCodeBuffer* b, ULONG n);

// Register numbers.
enum : ULONG { kRax = 0, kRcx, kRdx, kRbx, kRsp, kRbp, kRsi, kRdi, kR8, kR9, kR10, kR11, kR12, kR13, kR14, kR15 };
