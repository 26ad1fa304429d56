// glEvalMesh2 (GL_FILL) of a 64x64 grid over a patch of order 4 and of
// order 30, with GL_AUTO_NORMAL off and on, each as a ratio to evaluating
// the same grid points with a plain de Casteljau loop in the same run. The
// mesh's vertex calls go to sinks, so the figures are the evaluation's own.
#include <cmath>
#include <cstdio>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/pixel/eval_state.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

constexpr int32_t kGrid = 64;

struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::GlTestContext context;
};
Rig* g = nullptr;
volatile float g_sink = 0;

GLAPIENTRY void SinkMode(GLenum) {}
GLAPIENTRY void SinkEnd() {}
GLAPIENTRY void SinkVector(const GLfloat* v) { g_sink = g_sink + v[0]; }

std::vector<float> Points(int order) {
    std::vector<float> p(3 * order * order);
    for (size_t k = 0; k < p.size(); ++k) p[k] = std::sin(0.37f * float(k));
    return p;
}

void Define(int order) {
    GlContext* ctx = g->context.ctx;
    const std::vector<float> p = Points(order);
    const GLenum target = GL_MAP2_COLOR_4 + kEvalVertex3;
    if (__glSetupMap2(ctx, target, order, order, 0, 1, 0, 1))
        __glCopyMap2f(3, order, order, 3 * order, 3, p.data(), __glEvalState(ctx)->points2[kEvalVertex3]);
}

void Mesh() { __glEvalMesh2Fill(g->context.ctx, 0, 0, kGrid, kGrid); }

// The floor: every grid point by de Casteljau (repeated interpolation) in float.
std::vector<float> g_scratch;
void DeCasteljauGrid(const std::vector<float>& p, int order) {
    g_scratch.resize(p.size());
    for (int i = 0; i <= kGrid; ++i) {
        for (int j = 0; j <= kGrid; ++j) {
            const float s = float(i) / kGrid, t = float(j) / kGrid;
            g_scratch = p;
            for (int row = 0; row < order; ++row)  // along v in each row of u
                for (int level = order - 1; level > 0; --level)
                    for (int k = 0; k < level; ++k)
                        for (int c = 0; c < 3; ++c) {
                            float* a = &g_scratch[(row * order + k) * 3 + c];
                            *a = (1 - t) * *a + t * a[3];
                        }
            for (int level = order - 1; level > 0; --level)  // then along u
                for (int k = 0; k < level; ++k)
                    for (int c = 0; c < 3; ++c) {
                        float* a = &g_scratch[(k * order) * 3 + c];
                        *a = (1 - s) * *a + s * a[3 * order];
                    }
            g_sink = g_sink + g_scratch[0];
        }
    }
}

}  // namespace

int main() {
    g = new Rig;
    GlContext* ctx = g->context.ctx;
    GlEntry* slots = const_cast<GlEntry*>(GlSlotsInForce(ctx));
    slots[kSlot_glBegin] = reinterpret_cast<GlEntry>(&SinkMode);
    slots[kSlot_glEnd] = reinterpret_cast<GlEntry>(&SinkEnd);
    for (GlSlot s : {kSlot_glVertex3fv, kSlot_glVertex4fv, kSlot_glNormal3fv, kSlot_glColor4fv})
        slots[s] = reinterpret_cast<GlEntry>(&SinkVector);
    ctx->state.enables.map2[kEvalVertex3] = 1;
    __glEvalState(ctx)->grid2u = __glEvalState(ctx)->grid2v = {0.0f, 1.0f, kGrid};
    for (int order : {4, 30}) {
        Define(order);
        const std::vector<float> p = Points(order);
        for (int normals : {0, 1}) {
            ctx->state.enables.auto_normal = static_cast<uint8_t>(normals);
            const nivra_bench::Side s = nivra_bench::SideBySide(Mesh, [&] { DeCasteljauGrid(p, order); }, 20, 5);
            std::printf("order %2d, auto normal %-3s: glEvalMesh2 of %dx%d %.3f ms; de Casteljau of the points "
                        "%.3f ms; ratio %.2f\n",
                        order, normals ? "on" : "off", kGrid, kGrid, s.ns / 1e6, s.floor_ns / 1e6, s.Ratio());
        }
    }
    delete g;
    return 0;
}
