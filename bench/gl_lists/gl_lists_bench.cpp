// A list of 1000 state nodes (line width, point size, depth function,
// load name in turn) replayed by glCallList, as a ratio to the same 1000
// calls made directly through the entry stubs; reserving and defining
// 10^5 lists under scattered names (a stride of 7919) as a ratio to dense
// names; and compiling 1000 glColor4f/glNormal3f/glVertex3f triples into a
// list as a ratio to appending the same floats to a plain vector, in the
// same run.
#include <cstdio>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::GlTestContext context;
};

template <class... A>
void Gl(GlSlot slot, A... a) {
    reinterpret_cast<void(GLAPIENTRY*)(A...)>(const_cast<void*>(__glGetProcTable()->slots[slot]))(a...);
}

void StateCalls() {
    for (int i = 0; i < 250; ++i) {
        Gl(kSlot_glLineWidth, 1.0f + float(i & 3));
        Gl(kSlot_glPointSize, 2.0f);
        Gl(kSlot_glDepthFunc, static_cast<GLenum>(0x0201 + (i & 3)));
        Gl(kSlot_glLoadName, GLuint(i));
    }
}

// 10^5 names (10^4 in a quick run: the used-name ranges are walked per
// marked name, so scattered names cost the square of their count).
uint32_t Names() { return nivra_bench::Quick() ? 10000 : 100000; }

// Defines Names() empty lists at `stride` apart, then deletes them all.
void DefineLists(uint32_t stride) {
    for (uint32_t i = 0; i < Names(); ++i) {
        const GLuint name = 1 + static_cast<GLuint>((uint64_t{i} * stride) % 0x7FFFFFFFu);
        Gl(kSlot_glNewList, name, GLenum{0x1300});
        Gl(kSlot_glEndList);
    }
    Gl(kSlot_glDeleteLists, GLuint{1}, GLsizei{0x7FFFFFFF});
}

// 1000 vertices of a colour, a normal and a position.
void Triples() {
    Gl(kSlot_glBegin, GLenum{0x0004});
    for (int i = 0; i < 1000; ++i) {
        const float f = static_cast<float>(i);
        Gl(kSlot_glColor4f, f, 0.5f, 0.25f, 1.0f);
        Gl(kSlot_glNormal3f, 0.0f, 0.0f, f);
        Gl(kSlot_glVertex3f, f, f, 0.0f);
    }
    Gl(kSlot_glEnd);
}
void CompileTriples() {
    Gl(kSlot_glNewList, GLuint{2}, GLenum{0x1300});
    Triples();
    Gl(kSlot_glEndList);
}
// The floor: the same ten floats per vertex appended to a vector.
std::vector<float> g_floats;
void AppendTriples() {
    g_floats.clear();
    for (int i = 0; i < 1000; ++i) {
        const float f = static_cast<float>(i);
        for (float v : {f, 0.5f, 0.25f, 1.0f, 0.0f, 0.0f, f, f, f, 0.0f}) g_floats.push_back(v);
    }
    benchmark::DoNotOptimize(g_floats.data());
}

}  // namespace

int main() {
    auto* rig = new Rig;
    if (!rig->context.ctx) return 1;
    Gl(kSlot_glNewList, GLuint{1}, GLenum{0x1300});
    StateCalls();
    Gl(kSlot_glEndList);
    const nivra_bench::Side replay =
        nivra_bench::SideBySide([] { Gl(kSlot_glCallList, GLuint{1}); }, StateCalls, 2000);
    std::printf("replay of 1000 state nodes %.0f ns; the calls made directly %.0f ns; ratio %.2f\n", replay.ns,
                replay.floor_ns, replay.Ratio());
    Gl(kSlot_glDeleteLists, GLuint{1}, GLsizei{1});
    const nivra_bench::Side names =
        nivra_bench::SideBySide([] { DefineLists(7919); }, [] { DefineLists(1); }, 1, 3);
    std::printf("%u lists under scattered names %.2f ms; under dense names %.2f ms; ratio %.2f\n", Names(),
                names.ns / 1e6, names.floor_ns / 1e6, names.Ratio());
    const nivra_bench::Side compile = nivra_bench::SideBySide(CompileTriples, AppendTriples, 200);
    std::printf("compiling 1000 colour/normal/vertex triples %.0f ns; appending their floats to a vector %.0f ns; "
                "ratio %.2f\n",
                compile.ns, compile.floor_ns, compile.Ratio());
    delete rig;
    return 0;
}
