// JitCallRoutine(code, register_file, count, max_calls): calls generated code
// with the register file in rcx (ecx) and the stack aligned to 16 bytes while
// the word at `count` is not 0, at most `max_calls` times; the callee-saved
// registers, xmm6-xmm15, MXCSR and the x87 control word and environment are
// saved once around the loop; leaves MMX state with emms before restoring.
    .text
    .globl JitCallRoutine
    .hidden JitCallRoutine
    .type JitCallRoutine, @function
JitCallRoutine:
#if defined(__x86_64__)
    push %rbp
    mov %rsp, %rbp
    push %rbx
    push %r12
    push %r13
    push %r14
    push %r15
    sub $232, %rsp
    and $-16, %rsp
    movdqa %xmm6, 0(%rsp)
    movdqa %xmm7, 16(%rsp)
    movdqa %xmm8, 32(%rsp)
    movdqa %xmm9, 48(%rsp)
    movdqa %xmm10, 64(%rsp)
    movdqa %xmm11, 80(%rsp)
    movdqa %xmm12, 96(%rsp)
    movdqa %xmm13, 112(%rsp)
    movdqa %xmm14, 128(%rsp)
    movdqa %xmm15, 144(%rsp)
    stmxcsr 160(%rsp)
    fnstcw 164(%rsp)
    fnstenv 168(%rsp)
    fldcw 164(%rsp)
    // The loop's state lives in the frame: the routine may use any register.
    mov %rdi, 200(%rsp)
    mov %rsi, 208(%rsp)
    mov %rdx, 216(%rsp)
    mov %rcx, 224(%rsp)
1:  cmpq $0, 224(%rsp)
    je 2f
    mov 216(%rsp), %rax
    cmpl $0, (%rax)
    je 2f
    mov 208(%rsp), %rcx
    call *200(%rsp)
    decq 224(%rsp)
    jmp 1b
2:  emms
    fldenv 168(%rsp)
    fldcw 164(%rsp)
    ldmxcsr 160(%rsp)
    movdqa 0(%rsp), %xmm6
    movdqa 16(%rsp), %xmm7
    movdqa 32(%rsp), %xmm8
    movdqa 48(%rsp), %xmm9
    movdqa 64(%rsp), %xmm10
    movdqa 80(%rsp), %xmm11
    movdqa 96(%rsp), %xmm12
    movdqa 112(%rsp), %xmm13
    movdqa 128(%rsp), %xmm14
    movdqa 144(%rsp), %xmm15
    lea -40(%rbp), %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbx
    pop %rbp
    ret
#elif defined(__i386__)
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    sub $64, %esp
    and $-16, %esp
    stmxcsr 0(%esp)
    fnstcw 4(%esp)
    fnstenv 8(%esp)
    fldcw 4(%esp)
    mov 20(%ebp), %eax
    mov %eax, 36(%esp)
1:  cmpl $0, 36(%esp)
    je 2f
    mov 16(%ebp), %eax
    cmpl $0, (%eax)
    je 2f
    mov 12(%ebp), %ecx
    call *8(%ebp)
    decl 36(%esp)
    jmp 1b
2:  emms
    fldenv 8(%esp)
    fldcw 4(%esp)
    ldmxcsr 0(%esp)
    lea -12(%ebp), %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
#else
#error "generated vertex code needs an x86 host"
#endif
    .size JitCallRoutine, .-JitCallRoutine
    .section .note.GNU-stack,"",@progbits
