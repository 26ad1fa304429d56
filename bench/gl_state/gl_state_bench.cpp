// The cost of GL state: glBlendFunc with a changed and an unchanged value
// against a plain store of the two values; validation with every group
// changed against validation with nothing changed; glRotatef and
// glMultMatrixf against a plain 4x4 float multiply.
#include <cmath>
#include <cstdio>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_state_enums.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

// Sets up one context over a recording back end and times GL state calls on it through small
// parameterless functions, which the registered benchmarks and main's side-by-side comparisons
// share. The blend functions alternate through g_flip, and the plain multiply accumulates in
// g_acc. The back end is declared before the context, so it is built first and destroyed last.
struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::GlTestContext context;
};
Rig* g = nullptr;

// Volatile, so that the compiler must perform both stores on each call.
volatile GLenum g_store[2];
int g_flip = 0;
void PlainStore() {
    g_flip ^= 1;
    g_store[0] = g_flip ? GL_SRC_ALPHA : GL_ONE;
    g_store[1] = g_flip ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO;
}
// Flipping first means two calls in a row never pass the same pair. PlainStore flips the same
// variable, so a single call of it in between would bring the previous pair back.
void BlendChanged() {
    g_flip ^= 1;
    __glim_BlendFunc(g_flip ? GL_SRC_ALPHA : GL_ONE, g_flip ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
}
void BlendUnchanged() { __glim_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }

// Relies on nothing having changed since the last validation; ValidateAll ends with one, so the
// two can be timed in turn.
void ValidateClean() { __glValidateState(g->context.ctx); }
void ValidateAll() {
    __glMarkAllStateDirty(g->context.ctx);
    __glValidateState(g->context.ctx);
}

// A small rotation: the products stay of unit size however often applied.
float g_rotation[16];
// Starts as the identity and is never reset, so it carries the product of all the plain multiplies
// so far.
float g_acc[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Column-major, r = a * b: element 0 is a[0]*b[0] + a[4]*b[1] + a[8]*b[2] + a[12]*b[3]. Kept out
// of line so that the floor includes a call.
__attribute__((noinline)) void Multiply4x4(float* r, const float* a, const float* b) {
    // The result is gathered here first because PlainMultiply passes g_acc as both r and a;
    // writing r directly would spoil inputs still to be read.
    float t[16];
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i)
            t[4 * c + i] = a[i] * b[4 * c] + a[4 + i] * b[4 * c + 1] + a[8 + i] * b[4 * c + 2] + a[12 + i] * b[4 * c + 3];
    for (int i = 0; i < 16; ++i) r[i] = t[i];
}
void PlainMultiply() { Multiply4x4(g_acc, g_acc, g_rotation); }
// The axis has length about 0.71, not 1, so the time includes normalising it.
void Rotate() { __glim_Rotatef(0.5f, 0.3f, 0.4f, 0.5f); }
void MultMatrix() { __glim_MultMatrixf(g_rotation); }

void BM_BlendFuncChanged(benchmark::State& state) {
    for (auto _ : state) BlendChanged();
}
void BM_BlendFuncUnchanged(benchmark::State& state) {
    for (auto _ : state) BlendUnchanged();
}
void BM_ValidateNothingChanged(benchmark::State& state) {
    for (auto _ : state) ValidateClean();
}
void BM_ValidateEverythingChanged(benchmark::State& state) {
    for (auto _ : state) ValidateAll();
}
void BM_Rotatef(benchmark::State& state) {
    for (auto _ : state) Rotate();
}
void BM_MultMatrixf(benchmark::State& state) {
    for (auto _ : state) MultMatrix();
}
BENCHMARK(BM_BlendFuncChanged);
BENCHMARK(BM_BlendFuncUnchanged);
BENCHMARK(BM_ValidateNothingChanged);
BENCHMARK(BM_ValidateEverythingChanged);
BENCHMARK(BM_Rotatef);
BENCHMARK(BM_MultMatrixf);

}  // namespace

int main(int argc, char** argv) {
    g = new Rig;
    const float a = 0.01f, c = std::cos(a), s = std::sin(a);
    const float rot[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Must be filled before any benchmark runs: while it is all zeros, the first plain multiply
    // would turn g_acc to zeros for good.
    for (int i = 0; i < 16; ++i) g_rotation[i] = rot[i];
    nivra_bench::RunBenchmarks(&argc, argv);
    const auto changed = nivra_bench::SideBySide(&BlendChanged, &PlainStore, 1000000);
    const auto unchanged = nivra_bench::SideBySide(&BlendUnchanged, &PlainStore, 1000000);
    const auto validate = nivra_bench::SideBySide(&ValidateAll, &ValidateClean, 100000);
    const auto rotate = nivra_bench::SideBySide(&Rotate, &PlainMultiply, 1000000);
    const auto mult = nivra_bench::SideBySide(&MultMatrix, &PlainMultiply, 1000000);
    std::printf("glBlendFunc changed: %.2f ns, plain store %.2f ns, ratio %.2f\n", changed.ns, changed.floor_ns,
                changed.Ratio());
    std::printf("glBlendFunc unchanged: %.2f ns, plain store %.2f ns, ratio %.2f\n", unchanged.ns,
                unchanged.floor_ns, unchanged.Ratio());
    std::printf("validation, every group changed: %.2f ns, nothing changed %.2f ns, ratio %.2f\n", validate.ns,
                validate.floor_ns, validate.Ratio());
    std::printf("glRotatef: %.2f ns, plain 4x4 multiply %.2f ns, ratio %.2f\n", rotate.ns, rotate.floor_ns,
                rotate.Ratio());
    std::printf("glMultMatrixf: %.2f ns, plain 4x4 multiply %.2f ns, ratio %.2f\n", mult.ns, mult.floor_ns,
                mult.Ratio());
    delete g;
    return 0;
}
