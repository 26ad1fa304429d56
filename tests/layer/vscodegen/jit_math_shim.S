// JitMathShim(routine, x, y, out, regs): calls a math routine with x in xmm0
// and y in xmm1 after putting canaries in every register the routine must
// preserve, stores its result to out and the preserved registers to regs
// (64-bit: rbx rsi rdi r9 r10 r11 r12 r13 r14 r15, then the low halves of
// xmm8-xmm15; 32-bit: ebx esi edi).
    .text
    .globl JitMathShim
    .type JitMathShim, @function
JitMathShim:
#if defined(__x86_64__)
    push %rbp
    mov %rsp, %rbp
    push %rbx
    push %r12
    push %r13
    push %r14
    push %r15
    push %rcx
    push %r8
    sub $8, %rsp
    movups (%rsi), %xmm0
    movups (%rdx), %xmm1
    mov %rdi, %rax
    mov $0xC0DE000000000003, %rbx
    mov $0xC0DE000000000006, %rsi
    mov $0xC0DE000000000007, %rdi
    mov $0xC0DE000000000009, %r9
    mov $0xC0DE00000000000A, %r10
    mov $0xC0DE00000000000B, %r11
    mov $0xC0DE00000000000C, %r12
    mov $0xC0DE00000000000D, %r13
    mov $0xC0DE00000000000E, %r14
    mov $0xC0DE00000000000F, %r15
    mov $0xFACE000000000008, %rcx
    movq %rcx, %xmm8
    inc %rcx
    movq %rcx, %xmm9
    inc %rcx
    movq %rcx, %xmm10
    inc %rcx
    movq %rcx, %xmm11
    inc %rcx
    movq %rcx, %xmm12
    inc %rcx
    movq %rcx, %xmm13
    inc %rcx
    movq %rcx, %xmm14
    inc %rcx
    movq %rcx, %xmm15
    call *%rax
    mov -48(%rbp), %rax
    movups %xmm0, (%rax)
    mov -56(%rbp), %rax
    mov %rbx, 0(%rax)
    mov %rsi, 8(%rax)
    mov %rdi, 16(%rax)
    mov %r9, 24(%rax)
    mov %r10, 32(%rax)
    mov %r11, 40(%rax)
    mov %r12, 48(%rax)
    mov %r13, 56(%rax)
    mov %r14, 64(%rax)
    mov %r15, 72(%rax)
    movq %xmm8, 80(%rax)
    movq %xmm9, 88(%rax)
    movq %xmm10, 96(%rax)
    movq %xmm11, 104(%rax)
    movq %xmm12, 112(%rax)
    movq %xmm13, 120(%rax)
    movq %xmm14, 128(%rax)
    movq %xmm15, 136(%rax)
    emms
    lea -40(%rbp), %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbx
    pop %rbp
    ret
#else
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    mov 12(%ebp), %eax
    movups (%eax), %xmm0
    mov 16(%ebp), %eax
    movups (%eax), %xmm1
    mov $0xC0DE0003, %ebx
    mov $0xC0DE0006, %esi
    mov $0xC0DE0007, %edi
    mov 8(%ebp), %eax
    call *%eax
    mov 20(%ebp), %eax
    movups %xmm0, (%eax)
    mov 24(%ebp), %eax
    mov %ebx, 0(%eax)
    mov %esi, 4(%eax)
    mov %edi, 8(%eax)
    emms
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
#endif
    .size JitMathShim, .-JitMathShim
    .section .note.GNU-stack,"",@progbits
