// Small emitters shared by the fetch and output generators, over the
// assembler: pointer-wide moves (64-bit forms, or 32-bit ones in 32-bit
// mode) and the prefixed SSE forms.
#pragma once
#include <cstdint>
#include "layer/vscodegen/jit_asm.h"

namespace jitemit {

constexpr ULONG kPtr = sizeof(void*);

inline void MovImm(JitCodeBuffer* b, ULONG reg, const void* p) {
    JitEmitMovImm64(b, reg, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)));
}
inline void MovImmValue(JitCodeBuffer* b, ULONG reg, uint64_t v) { JitEmitMovImm64(b, reg, v); }
inline void LoadPtr(JitCodeBuffer* b, ULONG reg, ULONG base, LONG disp) { JitEmitRegMem(b, 0x8B, reg, base, disp, 1, 0); }
inline void StorePtr(JitCodeBuffer* b, ULONG base, LONG disp, ULONG reg) { JitEmitRegMem(b, 0x89, reg, base, disp, 1, 0); }
inline void Load32(JitCodeBuffer* b, ULONG reg, ULONG base, LONG disp) { JitEmitRegMem(b, 0x8B, reg, base, disp, 0, 0); }
inline void Store32(JitCodeBuffer* b, ULONG base, LONG disp, ULONG reg) { JitEmitRegMem(b, 0x89, reg, base, disp, 0, 0); }
inline void AddPtr(JitCodeBuffer* b, ULONG dst, ULONG src) { JitEmitRegReg(b, 0x01, src, dst, 1, 0); }
// cmp dword [base], imm8
inline void CmpMem32Imm8(JitCodeBuffer* b, ULONG base, uint8_t imm) { JitEmitGroupImm8(b, 0x83, 0, 7, base, imm, 0, 0); }
// op reg32, imm32 through group 0x81 (ext: 0 add, 1 or, 4 and, 5 sub, 7 cmp)
inline void Group32(JitCodeBuffer* b, ULONG ext, ULONG reg, uint32_t imm) {
    JitEmitByte(b, 0x81);
    JitEmitByte(b, static_cast<uint8_t>(0xC0 | (ext << 3) | (reg & 7)));
    JitEmitDword(b, imm);
}
inline void Shift32(JitCodeBuffer* b, ULONG ext, ULONG reg, uint8_t count) {  // ext 4 shl, 5 shr, 7 sar
    JitEmitGroupImm8(b, 0xC1, 3, ext, reg, count, 0, 0);
}
// SSE with an optional mandatory prefix (F3, F2, 66 or 0), memory form.
inline void SseMem(JitCodeBuffer* b, uint8_t prefix, uint8_t op, ULONG xmm, ULONG base, LONG disp, ULONG w = 0) {
    if (prefix) JitEmitByte(b, prefix);
    JitEmitRegMem(b, op, xmm, base, disp, w, 1);
}
inline void SseReg(JitCodeBuffer* b, uint8_t prefix, uint8_t op, ULONG xmm, ULONG rm, ULONG w = 0) {
    if (prefix) JitEmitByte(b, prefix);
    JitEmitRegReg(b, op, xmm, rm, w, 1);
}
inline void SseAbs(JitCodeBuffer* b, uint8_t prefix, uint8_t op, ULONG xmm, const void* address) {
    JitEmitAbsolute(b, prefix, 1, op, xmm, address);
}
// movzx / movsx reg32, byte or word [base + disp]
inline void LoadExtend(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG base, LONG disp) {
    JitEmitRegMem(b, op, reg, base, disp, 0, 1);
}

}  // namespace jitemit
