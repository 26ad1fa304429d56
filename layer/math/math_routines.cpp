// The math and copy routine table: filled once per process by the
// subsystem that provides the routines, with the layer's own word copies
// where it provides none, and on the 32-bit OpenGL build for the
// processor's features.
#include "layer/math/math_routines.h"

#include <atomic>
#include <mutex>

#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"

#if defined(__i386__)
#include <cpuid.h>
#endif

namespace {

ULONG OwnCopyIfChanged(ULONG* d, const ULONG* s, ULONG n) {
    ULONG changed = 0;
    for (ULONG i = n; i-- > 0;) {
        if (d[i] != s[i]) {
            d[i] = s[i];
            changed = 1;
        }
    }
    return changed;
}
ULONG OwnSwapIfChanged(ULONG* a, ULONG* b, ULONG n) {
    ULONG changed = 0;
    for (ULONG i = n; i-- > 0;) {
        if (a[i] != b[i]) {
            const ULONG t = a[i];
            a[i] = b[i];
            b[i] = t;
            changed = 1;
        }
    }
    return changed;
}

MathRoutineTable g_table;
std::atomic<bool> g_filled{false};
std::mutex g_fill_lock;

const MathRoutineTable* Table() { return g_filled.load(std::memory_order_acquire) ? &g_table : nullptr; }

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
    std::lock_guard<std::mutex> guard(g_fill_lock);
    ULONG features = 0;
#if defined(__i386__)
    // Only the OpenGL build picks routines by processor feature.
    if (HostGetServices() == &kHostServicesGl) features = LayerDetectCpuFeatures();
#endif
    if (cell) cell->cpu_features = features;
    if (g_filled.load(std::memory_order_acquire)) return;
    MathRoutineTable t = {};
    if (MathTableFill fill = LayerProvidedMathRoutines()) fill(&t, features);
    if (!t.CopyWordsIfChanged) t.CopyWordsIfChanged = OwnCopyIfChanged;
    if (!t.SwapWordsIfChanged) t.SwapWordsIfChanged = OwnSwapIfChanged;
    g_table = t;
    g_filled.store(true, std::memory_order_release);
}

const MathRoutineTable& LayerMathTable() {
    static const MathRoutineTable kEmpty = {};
    const MathRoutineTable* t = Table();
    return t ? *t : kEmpty;
}

void LayerResetMathRoutines() {
    std::lock_guard<std::mutex> guard(g_fill_lock);
    g_filled.store(false, std::memory_order_release);
    g_table = {};
}

ULONG CopyFloatsFast(float* out, const float* source, ULONG count) {
    const MathRoutineTable* t = Table();
    auto fn = t ? t->CopyWordsIfChanged : OwnCopyIfChanged;
    return fn(reinterpret_cast<ULONG*>(out), reinterpret_cast<const ULONG*>(source), count);
}
ULONG CopyBytesFast(void* first, void* second, ULONG count) {
    const MathRoutineTable* t = Table();
    auto fn = t ? t->SwapWordsIfChanged : OwnSwapIfChanged;
    return fn(static_cast<ULONG*>(first), static_cast<ULONG*>(second), count);
}

#define MATH_FORWARD(entry, ...)                          \
    const MathRoutineTable* t = Table();                  \
    if (t && t->entry) t->entry(__VA_ARGS__);

void MathTrampoline01(float* d, const double* s) { MATH_FORWARD(Mat4TransposeFromD[0], d, s) }
void MathTrampoline02(float* d, const float* s) { MATH_FORWARD(Mat4TransposeF[0], d, s) }
void MathTrampoline03(float* d, const double* s) { MATH_FORWARD(Mat4InverseF_D[0], d, s) }
void MathTrampoline04(double* d, const double* s) { MATH_FORWARD(Mat4InverseD_D[0], d, s) }
void MathTrampoline05(double* d, const float* a, const double* b) { MATH_FORWARD(Mat4MulD_FD[0], d, a, b) }
void MathTrampoline06(double* d, const float* a, const float* b) { MATH_FORWARD(Mat4MulD_FF[0], d, a, b) }
void MathTrampoline07(float* d, const float* a, const double* b) { MATH_FORWARD(Mat4MulTF_FD[0], d, a, b) }
void MathTrampoline08(float* out, const float* v, const float* m) { MATH_FORWARD(Vec3TransformNormal, out, v, m) }
void MathTrampoline09(float* out, const float* v, const float* m) { MATH_FORWARD(Vec3TransformPoint, out, v, m) }
void MathTrampoline10(float* v) { MATH_FORWARD(Vec3Normalize, v) }
void MathTrampoline11(float* out, float a, float b) {
    const MathRoutineTable* t = Table();
    if (t && t->MathPow && out) *out = t->MathPow(a, b);
}
#undef MATH_FORWARD
