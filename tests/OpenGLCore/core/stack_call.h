// Calls an entry the way a GL application does: with `words` zero argument
// words on the stack (32-bit tree) or zero register arguments (host tree);
// reports the entry's result and, in the 32-bit tree, whether the stack was
// left as it was before the arguments were pushed.
#pragma once
#include <cstdint>

namespace nivra_test {

struct StackCall {
    uintptr_t result;
    bool balanced;
};

#if defined(__i386__)
inline StackCall CallWithWords(const void* fn, uint32_t words) {
    static const void* volatile s_fn;
    static volatile uint32_t s_expected, s_after;
    s_fn = fn;
    uint32_t r;
    uint32_t n = words;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "leal 0(,%%ecx,4), %%edx\n\t"
        "negl %%edx\n\t"
        "andl $15, %%edx\n\t"
        "subl %%edx, %%esp\n\t"
        "movl %%esp, %[exp]\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl $0\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%[fn]\n\t"
        "movl %%esp, %[after]\n\t"
        "movl %%esi, %%esp\n\t"
        : "=&a"(r), "+c"(n), [exp] "=m"(s_expected), [after] "=m"(s_after)
        : [fn] "m"(s_fn)
        : "edx", "esi", "memory", "cc");
    return {r, s_after == s_expected};
}
#else
inline StackCall CallWithWords(const void* fn, uint32_t) {
    using Fn = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    return {reinterpret_cast<Fn>(const_cast<void*>(fn))(0, 0, 0, 0, 0, 0), true};
}
#endif

}  // namespace nivra_test
