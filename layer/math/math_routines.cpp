// Installation of the math and copy routines: the provided set, with the
// layer's own copies where the set has none, and on the 32-bit OpenGL build
// the faster routines the processor's features allow.
#include "layer/math/math_routines.h"

#include <atomic>
#include <cstring>

#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"

#if defined(__i386__)
#include <cpuid.h>
#endif

namespace {

void PlainCopyFloats(void* out, const void* source, const void*, ULONG count) {
    if (out && source && count) std::memmove(out, source, static_cast<size_t>(count) * sizeof(float));
}
void PlainCopyBytes(void* out, const void* source, const void*, ULONG bytes) {
    if (out && source && bytes) std::memmove(out, source, bytes);
}

std::atomic<LayerMathFn> g_routines[kMathRoutines] = {};

struct DefaultsInit {
    DefaultsInit() { LayerResetMathRoutines(); }
};
const DefaultsInit g_defaults_init;

void Call(ULONG index, void* out, const void* a, const void* b, ULONG count) {
    LayerMathFn fn = g_routines[index].load(std::memory_order_acquire);
    if (fn) fn(out, a, b, count);
}

[[maybe_unused]] void Replace(LayerMathFn* table, ULONG index, LayerMathFn fn) {
    if (fn && index < kMathRoutines) table[index] = fn;
}

}  // namespace

ULONG LayerDetectCpuFeatures() {
#if defined(__i386__)
    if (__get_cpuid_max(0, nullptr) == 0) return 0;
    ULONG features = kCpuId;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        if (d & (1u << 23)) features |= kCpuMmx;
        if (d & (1u << 25)) features |= kCpuSse;
        if (d & (1u << 26)) features |= kCpuSse2;
    }
    if (!(features & kCpuSse2) && __get_cpuid_max(0x80000000u, nullptr) >= 0x80000001u &&
        __get_cpuid(0x80000001u, &a, &b, &c, &d) && (d & (1u << 31)))
        features |= kCpu3DNow;
    return features;
#else
    return 0;
#endif
}

void LayerInstallMathRoutines(SharedCell* cell) {
    const MathRoutineSet* set = LayerProvidedMathRoutines();
    LayerMathFn table[kMathRoutines] = {};
    if (set)
        for (ULONG i = 0; i < kMathRoutines; ++i) table[i] = set->routine[i];
    if (!table[kMathCopyFloats]) table[kMathCopyFloats] = PlainCopyFloats;
    if (!table[kMathCopyBytes]) table[kMathCopyBytes] = PlainCopyBytes;

#if defined(__i386__)
    // Only the OpenGL build picks routines by processor feature.
    if (cell && HostGetServices() == &kHostServicesGl) {
        const ULONG features = LayerDetectCpuFeatures();
        cell->cpu_features = features;
        if (set) {
            if (features)
                for (ULONG i = 0; i < kMathFastAny; ++i) Replace(table, set->fast_any_index[i], set->fast_any[i]);
            if (features & kCpuId)
                for (ULONG i = 0; i < kMathFastId; ++i) Replace(table, set->fast_id_index[i], set->fast_id[i]);
            if (features & kCpuSse2) {
                Replace(table, kMathCopyFloats, set->fast_copy[0]);
                Replace(table, kMathCopyBytes, set->fast_copy[1]);
            }
        }
    }
#else
    (void)cell;
#endif
    for (ULONG i = 0; i < kMathRoutines; ++i) g_routines[i].store(table[i], std::memory_order_release);
}

LayerMathFn LayerMathRoutine(ULONG index) {
    return index < kMathRoutines ? g_routines[index].load(std::memory_order_acquire) : nullptr;
}

void LayerResetMathRoutines() {
    for (auto& r : g_routines) r.store(nullptr);
    g_routines[kMathCopyFloats].store(PlainCopyFloats);
    g_routines[kMathCopyBytes].store(PlainCopyBytes);
}

void CopyFloatsFast(float* out, const float* source, ULONG count) { Call(kMathCopyFloats, out, source, nullptr, count); }
void CopyBytesFast(void* out, const void* source, ULONG bytes) { Call(kMathCopyBytes, out, source, nullptr, bytes); }

#define MATH_TRAMPOLINE(NN, n)                                                     \
    void MathTrampoline##NN(void* out, const void* a, const void* b, ULONG count) { \
        Call(kMathTrampolineFirst + (n) - 1, out, a, b, count);                  \
    }
MATH_TRAMPOLINE(01, 1)
MATH_TRAMPOLINE(02, 2)
MATH_TRAMPOLINE(03, 3)
MATH_TRAMPOLINE(04, 4)
MATH_TRAMPOLINE(05, 5)
MATH_TRAMPOLINE(06, 6)
MATH_TRAMPOLINE(07, 7)
MATH_TRAMPOLINE(08, 8)
MATH_TRAMPOLINE(09, 9)
MATH_TRAMPOLINE(10, 10)
MATH_TRAMPOLINE(11, 11)
#undef MATH_TRAMPOLINE
