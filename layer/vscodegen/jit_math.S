// Runtime math routines called by generated code. Contract: the argument is
// four floats in xmm0 (the exponent of a power routine in xmm1), the result
// four floats in xmm0; the routines may change xmm1-xmm7, eax/rax, ecx/rcx,
// edx/rdx (the base of the constant table) and r8, and touch no memory but
// their own constants. One body serves both builds: only the load of the
// constant base and the index register differ.
#if defined(__x86_64__)
#define BASE %rdx
#define IDX %rcx
#define LOADBASE lea jit_math_consts(%rip), %rdx
#elif defined(__i386__)
#define BASE %edx
#define IDX %ecx
#define LOADBASE call 8f; 8: pop %edx; add $(jit_math_consts - 8b), %edx
#else
#error "the math routines need an x86 host"
#endif
#if defined(__x86_64__)
#define SP %rsp
#else
#define SP %esp
#endif
#define K(name) (M_##name - jit_math_consts)(BASE)

    .text

// s = h - h^3/6 + h^5/120 - h^7/5040 of xmm0, into xmm0 (uses xmm1-xmm3).
.macro SINPOLY
    movaps %xmm0, %xmm1
    mulps %xmm1, %xmm1
    movaps %xmm1, %xmm2
    mulps %xmm0, %xmm2
    movaps K(S3), %xmm3
    mulps %xmm2, %xmm3
    addps %xmm3, %xmm0
    mulps %xmm1, %xmm2
    movaps K(S5), %xmm3
    mulps %xmm2, %xmm3
    addps %xmm3, %xmm0
    mulps %xmm1, %xmm2
    movaps K(S7), %xmm3
    mulps %xmm2, %xmm3
    addps %xmm3, %xmm0
.endm

// c = 1 - h^2/2 + h^4/24 - h^6/720 + h^8/40320 of xmm4, into xmm5 (uses xmm3, xmm6, xmm7).
.macro COSPOLY
    movaps %xmm4, %xmm6
    mulps %xmm6, %xmm6
    movaps K(ONE), %xmm5
    movaps %xmm6, %xmm7
    movaps K(C2), %xmm3
    mulps %xmm7, %xmm3
    addps %xmm3, %xmm5
    mulps %xmm6, %xmm7
    movaps K(C4), %xmm3
    mulps %xmm7, %xmm3
    addps %xmm3, %xmm5
    mulps %xmm6, %xmm7
    movaps K(C6), %xmm3
    mulps %xmm7, %xmm3
    addps %xmm3, %xmm5
    mulps %xmm6, %xmm7
    movaps K(C8), %xmm3
    mulps %xmm7, %xmm3
    addps %xmm3, %xmm5
.endm

// The end of log2: f = mantissa - 1 of xmm0, the exponent e already in xmm1 and the
// zero-lane mask in xmm7; p(f) / ln 2 + e, zero lanes about -3.4e38, into xmm0
// (uses xmm2, xmm3). p has no constant term (p(0) = 0), so log2 of 1, and of
// every power of 2, is exact.
.macro LOG2TAIL
    movaps %xmm0, %xmm2
    andps K(MANTMASK), %xmm2
    orps K(ONE), %xmm2
    subps K(ONE), %xmm2
    movaps K(L8), %xmm3
    mulps %xmm2, %xmm3
    addps K(L7), %xmm3
    mulps %xmm2, %xmm3
    addps K(L6), %xmm3
    mulps %xmm2, %xmm3
    addps K(L5), %xmm3
    mulps %xmm2, %xmm3
    addps K(L4), %xmm3
    mulps %xmm2, %xmm3
    addps K(L3), %xmm3
    mulps %xmm2, %xmm3
    addps K(L2), %xmm3
    mulps %xmm2, %xmm3
    addps K(L1), %xmm3
    mulps %xmm2, %xmm3
    addps K(L0), %xmm3
    mulps K(LOG2E), %xmm3
    addps %xmm1, %xmm3
    andps K(NEGMAX), %xmm7
    addps %xmm7, %xmm3
    movaps %xmm3, %xmm0
.endm

// The start of 2^x: the mask of the lanes that need the slow fix (|x| > 125.992188
// or NaN) into eax, and t = x + 1.5 * 2^17, whose low mantissa bits hold x in 1/64
// steps, into xmm1 (uses xmm6).
.macro EXP2SPLIT
    movaps %xmm0, %xmm6
    andps K(ABSMASK), %xmm6
    cmpnleps K(BIG), %xmm6
    movmskps %xmm6, %eax
    movaps %xmm0, %xmm1
    addps K(MAGIC), %xmm1
.endm

// r = x - (t - 1.5 * 2^17) into xmm4, r^2 + 2.885 r + 4.163 into xmm5; xmm1 ends
// as t - 1.5 * 2^17 and \tmp is changed.
.macro EXP2POLY tmp
    subps K(MAGIC), %xmm1
    movaps %xmm0, %xmm4
    subps %xmm1, %xmm4
    movaps %xmm4, %xmm5
    mulps %xmm5, %xmm5
    movaps K(K1), \tmp
    mulps %xmm4, \tmp
    addps \tmp, %xmm5
    addps K(K0), %xmm5
.endm

// The end of 2^x for the lanes past the fast range: xmm5 the polynomial times T[i],
// xmm3 the scale three powers smaller, xmm1 the fast result, xmm6 the mask of
// 125.992188 <= x; the result into xmm0 (uses xmm5-xmm7).
// x >= 128 gives the largest float, x < -126 gives 0, NaN gives all one bits.
.macro EXP2FIX
    mulps %xmm3, %xmm5
    mulps K(EIGHT), %xmm5
    andps %xmm6, %xmm5
    andnps %xmm1, %xmm6
    orps %xmm6, %xmm5
    movaps %xmm0, %xmm6
    cmpnltps K(F128), %xmm6
    movaps K(MAXF), %xmm7
    andps %xmm6, %xmm7
    andnps %xmm5, %xmm6
    orps %xmm7, %xmm6
    movaps %xmm0, %xmm7
    cmpnltps K(FM126), %xmm7
    andps %xmm7, %xmm6
    cmpunordps %xmm0, %xmm0
    orps %xmm6, %xmm0
.endm

.macro ENTRY name
    .globl \name
    .hidden \name
    .type \name, @function
\name:
.endm

ENTRY JitMathSinPoly
    LOADBASE
    SINPOLY
    ret

ENTRY JitMathCosPoly
    LOADBASE
    movaps %xmm0, %xmm4
    COSPOLY
    movaps %xmm5, %xmm0
    ret

// sin x = 2 sin(x/2) cos(x/2)
ENTRY JitMathSin
    LOADBASE
    mulps K(HALF), %xmm0
    movaps %xmm0, %xmm4
    SINPOLY
    COSPOLY
    mulps %xmm5, %xmm0
    addps %xmm0, %xmm0
    ret

// cos x = 1 - 2 sin^2(x/2)
ENTRY JitMathCos
    LOADBASE
    mulps K(HALF), %xmm0
    SINPOLY
    mulps %xmm0, %xmm0
    addps %xmm0, %xmm0
    movaps K(ONE), %xmm1
    subps %xmm0, %xmm1
    movaps %xmm1, %xmm0
    ret

// 2^x: 2^n * T[i] * (r^2 + 2.885 r + 4.163) with x = n + i/64 + r.
ENTRY JitMathExp2Sse2
    LOADBASE
    // Zero and denormal inputs become 0.
    movaps %xmm0, %xmm1
    andps K(EXPMASK), %xmm1
    pxor %xmm2, %xmm2
    pcmpeqd %xmm2, %xmm1
    andnps %xmm0, %xmm1
    movaps %xmm1, %xmm0
    EXP2SPLIT
    movaps %xmm1, %xmm2
    pand K(MASK63), %xmm2
    movaps %xmm1, %xmm3
    paddd K(ADD1FC0), %xmm3
    pand K(MASK3FC0), %xmm3
    pslld $17, %xmm3
    EXP2POLY %xmm7
    // T[i] of the four lanes.
    movd %xmm2, %ecx
    movss (M_T2 - jit_math_consts)(BASE, IDX, 8), %xmm7
    pshufd $0x55, %xmm2, %xmm1
    movd %xmm1, %ecx
    movss (M_T2 - jit_math_consts)(BASE, IDX, 8), %xmm1
    unpcklps %xmm1, %xmm7
    pshufd $0xAA, %xmm2, %xmm1
    movd %xmm1, %ecx
    movss (M_T2 - jit_math_consts)(BASE, IDX, 8), %xmm4
    pshufd $0xFF, %xmm2, %xmm1
    movd %xmm1, %ecx
    movss (M_T2 - jit_math_consts)(BASE, IDX, 8), %xmm1
    unpcklps %xmm1, %xmm4
    movlhps %xmm4, %xmm7
    mulps %xmm7, %xmm5
    movaps %xmm5, %xmm1
    mulps %xmm3, %xmm1
    test %eax, %eax
    jnz 1f
    movaps %xmm1, %xmm0
    ret
1:  // 125.992188 <= x < 128: the scale three powers smaller, times 8.
    movaps %xmm0, %xmm6
    cmpnltps K(BIG), %xmm6
    psubd K(SUB3), %xmm3
    EXP2FIX
    ret

// log2 |x| = p(f) / ln 2 + e, with x = 2^e (1 + f); x = 0 gives about -3.4e38.
// The emms just before it is a second entry that leaves MMX state first.
    emms
ENTRY JitMathLog2Sse2
    LOADBASE
    xorps %xmm7, %xmm7
    cmpeqps %xmm0, %xmm7
    movaps %xmm0, %xmm1
    andps K(EXPMASK), %xmm1
    psrld $23, %xmm1
    psubd K(I127), %xmm1
    cvtdq2ps %xmm1, %xmm1
    LOG2TAIL
    ret

// x^y = 2^(y log2 x); y waits in xmm6, which the logarithm leaves alone.
    emms
ENTRY JitMathPowSse2
    movaps %xmm1, %xmm6
    call JitMathLog2Sse2
    mulps %xmm6, %xmm0
    jmp JitMathExp2Sse2

// max(x, 0)^y for lit, self-contained, from reciprocal estimates.
ENTRY JitMathPowLit
    LOADBASE
    xorps %xmm2, %xmm2
    maxps %xmm2, %xmm0
    movaps %xmm0, %xmm3
    cmpneqps %xmm2, %xmm3
    movmskps %xmm3, %eax
    test %eax, %eax
    jnz 1f
    ret
1:  // m in [1, 2); s = 2 (m - 1) / (m + 1)
    movaps %xmm0, %xmm2
    andps K(SIGNMANT), %xmm2
    orps K(ONE), %xmm2
    movaps %xmm2, %xmm4
    addps K(ONE), %xmm4
    rcpps %xmm4, %xmm5
    movaps %xmm5, %xmm6
    mulps %xmm5, %xmm6
    mulps %xmm4, %xmm6
    addps %xmm5, %xmm5
    subps %xmm6, %xmm5
    subps K(ONE), %xmm2
    mulps %xmm5, %xmm2
    addps %xmm2, %xmm2
    // ln m = s + s^3 P(s^2) / Q(s^2)
    movaps %xmm2, %xmm4
    mulps %xmm4, %xmm4
    movaps K(P2), %xmm5
    mulps %xmm4, %xmm5
    addps K(P1), %xmm5
    mulps %xmm4, %xmm5
    addps K(P0), %xmm5
    movaps K(Q2), %xmm6
    mulps %xmm4, %xmm6
    addps K(Q1), %xmm6
    mulps %xmm4, %xmm6
    addps K(Q0), %xmm6
    rcpps %xmm6, %xmm6
    mulps %xmm2, %xmm4
    mulps %xmm5, %xmm4
    mulps %xmm6, %xmm4
    addps %xmm2, %xmm4
    // log2 x = ln m / ln 2 + (biased exponent - 127)
    movaps %xmm0, %xmm5
    psrld $23, %xmm5
    pand K(I255), %xmm5
    psubd K(I127), %xmm5
    cvtdq2ps %xmm5, %xmm5
    mulps K(LOG2E), %xmm4
    addps %xmm5, %xmm4
    // t = y log2 x = n + f
    mulps %xmm1, %xmm4
    movaps %xmm4, %xmm5
    addps K(HALF), %xmm5
    cvttps2dq %xmm5, %xmm6
    xorps %xmm2, %xmm2
    cmpltps %xmm2, %xmm5
    paddd %xmm5, %xmm6
    cvtdq2ps %xmm6, %xmm7
    subps %xmm7, %xmm4
    // 2^n from n + 127 clamped to 0..255
    paddd K(I127), %xmm6
    cvtdq2ps %xmm6, %xmm6
    maxps K(ZERO), %xmm6
    minps K(F255), %xmm6
    cvttps2dq %xmm6, %xmm6
    pslld $23, %xmm6
    // 2^f = 1 + 2 P2 / (Q2 - P2)
    movaps %xmm4, %xmm5
    mulps %xmm5, %xmm5
    movaps K(A2), %xmm7
    mulps %xmm5, %xmm7
    addps K(A1), %xmm7
    mulps %xmm5, %xmm7
    addps K(A0), %xmm7
    mulps %xmm4, %xmm7
    movaps K(B1), %xmm2
    mulps %xmm5, %xmm2
    addps K(B0), %xmm2
    subps %xmm7, %xmm2
    rcpps %xmm2, %xmm2
    mulps %xmm7, %xmm2
    addps %xmm2, %xmm2
    addps K(ONE), %xmm2
    mulps %xmm6, %xmm2
    andps %xmm3, %xmm2
    movaps %xmm2, %xmm0
    ret

// The MMX forms: the same results, with the integer steps in MMX registers
// (through 16 bytes of the routine's own stack) and only SSE1 on the xmm side.

ENTRY JitMathExp2Mmx
    LOADBASE
    sub $16, SP
    movaps %xmm0, %xmm1
    andps K(EXPMASK), %xmm1
    xorps %xmm2, %xmm2
    cmpeqps %xmm2, %xmm1
    andnps %xmm0, %xmm1
    movaps %xmm1, %xmm0
    EXP2SPLIT
    // T[i] per lane, the indices read back from the stack.
    movaps %xmm1, %xmm2
    andps K(MASK63), %xmm2
    movups %xmm2, (SP)
    mov 0(SP), %ecx
    movss (M_T1 - jit_math_consts)(BASE, IDX, 4), %xmm7
    mov 4(SP), %ecx
    movss (M_T1 - jit_math_consts)(BASE, IDX, 4), %xmm2
    unpcklps %xmm2, %xmm7
    mov 8(SP), %ecx
    movss (M_T1 - jit_math_consts)(BASE, IDX, 4), %xmm4
    mov 12(SP), %ecx
    movss (M_T1 - jit_math_consts)(BASE, IDX, 4), %xmm2
    unpcklps %xmm2, %xmm4
    movlhps %xmm4, %xmm7
    // 2^n
    movaps %xmm1, %xmm3
    movups %xmm3, (SP)
    movq (SP), %mm0
    movq 8(SP), %mm1
    paddd K(ADD1FC0), %mm0
    paddd K(ADD1FC0), %mm1
    pand K(MASK3FC0), %mm0
    pand K(MASK3FC0), %mm1
    pslld $17, %mm0
    pslld $17, %mm1
    movq %mm0, (SP)
    movq %mm1, 8(SP)
    movups (SP), %xmm3
    EXP2POLY %xmm2
    mulps %xmm7, %xmm5
    movaps %xmm5, %xmm1
    mulps %xmm3, %xmm1
    test %eax, %eax
    jnz 1f
    movaps %xmm1, %xmm0
    add $16, SP
    emms
    ret
1:  movaps %xmm0, %xmm6
    cmpnltps K(BIG), %xmm6
    movups %xmm3, (SP)
    movq (SP), %mm0
    movq 8(SP), %mm1
    psubd K(SUB3), %mm0
    psubd K(SUB3), %mm1
    movq %mm0, (SP)
    movq %mm1, 8(SP)
    movups (SP), %xmm3
    EXP2FIX
    add $16, SP
    emms
    ret

ENTRY JitMathLog2Mmx
    LOADBASE
    sub $16, SP
    xorps %xmm7, %xmm7
    cmpeqps %xmm0, %xmm7
    movaps %xmm0, %xmm1
    andps K(EXPMASK), %xmm1
    movups %xmm1, (SP)
    movq (SP), %mm0
    movq 8(SP), %mm1
    psrld $23, %mm0
    psrld $23, %mm1
    psubd K(I127), %mm0
    psubd K(I127), %mm1
    cvtpi2ps %mm1, %xmm4
    cvtpi2ps %mm0, %xmm1
    movlhps %xmm4, %xmm1
    LOG2TAIL
    add $16, SP
    emms
    ret

ENTRY JitMathPowMmx
    movaps %xmm1, %xmm6
    call JitMathLog2Mmx
    mulps %xmm6, %xmm0
    jmp JitMathExp2Mmx

#include "jit_math_consts.inc"
    .section .note.GNU-stack,"",@progbits
