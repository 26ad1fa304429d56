// The entry stubs: one per dispatch slot, named after its GL function. A
// stub reads the thread's GL-context word, adds the context's selector and
// jumps through the slot of the copy in force; it keeps no frame, so the
// entry gets the caller's arguments and return address unchanged. Also the
// null entries, which return 0 and remove their argument words.
//
// A thread that existed before the driver was loaded never got its thread
// attach and has no context in its word: the stub sends it to the null
// entry of the slot (what the null context would run).
#include "OpenGLCore/core/gl_stub_abi.h"

    .text

#if defined(__i386__)

// The thread's GL-context word is an initial-exec TLS word of the Win32
// stand-in; its offset from the thread pointer comes from the GOT.
    .p2align 4
    .type __glStubPc, @function
__glStubPc:
    movl (%esp), %ecx
    ret
    .size __glStubPc, .-__glStubPc

#define GL_SLOT(name, words) GL_STUB name, __COUNTER__
.macro GL_STUB name, k
    .p2align 4
    .globl \name
    .type \name, @function
\name:
    call __glStubPc
    addl $_GLOBAL_OFFSET_TABLE_, %ecx
    movl Win32TebGlContext@gotntpoff(%ecx), %eax
    movl %gs:(%eax), %eax
    testl %eax, %eax
    jz 1f
    movl GL_CONTEXT_SELECTOR_OFFSET(%eax), %ecx
    addl %ecx, %eax
    jmp *(4 * \k)(%eax)
1:  jmp *(__glStubNullSlots@GOTOFF + 4 * \k)(%ecx)
    .size \name, .-\name
.endm


#else  // x86-64: the host ABI passes arguments in registers; r10 and r11 are free.

#define GL_SLOT(name, words) GL_STUB name, __COUNTER__
.macro GL_STUB name, k
    .p2align 4
    .globl \name
    .type \name, @function
\name:
    movq Win32TebGlContext@gottpoff(%rip), %r11
    movq %fs:(%r11), %r11
    testq %r11, %r11
    jz 1f
    movl GL_CONTEXT_SELECTOR_OFFSET(%r11), %r10d
    addq %r10, %r11
    jmp *(8 * \k)(%r11)
1:  jmp *(__glStubNullSlots + 8 * \k)(%rip)
    .size \name, .-\name
.endm


#endif

#include "OpenGLCore/core/gl_slots.def"

// __glNopN: returns 0; in the 32-bit tree it removes N argument words.
#if defined(__i386__)
#define GL_NOP_POP(n) (4 * n)
#else
#define GL_NOP_POP(n) 0
#endif
.macro GL_NOP n
    .p2align 4
    .globl __glNop\n
    .type __glNop\n, @function
__glNop\n:
    xorl %eax, %eax
    .if GL_NOP_POP(\n)
    ret $GL_NOP_POP(\n)
    .else
    ret
    .endif
    .size __glNop\n, .-__glNop\n
.endm

    GL_NOP 0
    GL_NOP 1
    GL_NOP 2
    GL_NOP 3
    GL_NOP 4
    GL_NOP 5
    GL_NOP 6
    GL_NOP 7
    GL_NOP 8
    GL_NOP 9
    GL_NOP 10
    GL_NOP 11
    GL_NOP 12
    GL_NOP 13
    GL_NOP 14

    .section .note.GNU-stack,"",@progbits
