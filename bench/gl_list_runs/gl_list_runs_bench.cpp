// Each fast fetcher against the general array element fetch on the same
// arrays (1000 elements per round), and a frame of 1000 cacheable lists of
// one triangle each: called again, the kept batch drawn whole, against its
// first call (the runs copied into a batch and the batch kept), in the
// same run.
#include <cstdio>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/lists/list_fetch.h"
#include "OpenGLCore/lists/list_vcache.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

struct Rig {
    Rig() { backend.SetMemoryValue(256u << 20); }
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::GlTestContext context{};
};

template <class... A>
void Gl(GlSlot slot, A... a) {
    reinterpret_cast<void(GLAPIENTRY*)(A...)>(const_cast<void*>(__glGetProcTable()->slots[slot]))(a...);
}

constexpr uint32_t kElements = 1000;
float g_out[kGlFetchMaxFloats * kElements];
float g_box[6];

// The layouts of the fast fetchers: words of normal, colour (1: packed), texture unit 0, position.
struct Layout {
    uint32_t normal, color, tex, pos;
};
constexpr Layout kLayouts[] = {
    {0, 0, 0, 2}, {0, 0, 0, 3}, {0, 1, 0, 2}, {0, 1, 0, 3}, {0, 3, 0, 3}, {3, 0, 0, 3}, {0, 0, 2, 3},
    {0, 0, 4, 4}, {3, 4, 0, 3}, {0, 3, 2, 3}, {0, 1, 2, 3}, {3, 0, 2, 3}, {3, 4, 2, 3}, {3, 4, 4, 4},
};

void SetArrays(GlContext* ctx, const Layout& l, const std::vector<float>& data) {
    for (GLenum a : {GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY})
        Gl(kSlot_glDisableClientState, a);
    const void* p = data.data();
    if (l.normal) Gl(kSlot_glNormalPointer, GLenum{GL_FLOAT}, GLsizei{0}, p), Gl(kSlot_glEnableClientState, GLenum{GL_NORMAL_ARRAY});
    if (l.color) {
        Gl(kSlot_glColorPointer, GLint(l.color == 1 ? 4 : l.color), GLenum{l.color == 1 ? GL_UNSIGNED_BYTE : GL_FLOAT},
           GLsizei{0}, p);
        Gl(kSlot_glEnableClientState, GLenum{GL_COLOR_ARRAY});
    }
    if (l.tex) Gl(kSlot_glTexCoordPointer, GLint(l.tex), GLenum{GL_FLOAT}, GLsizei{0}, p), Gl(kSlot_glEnableClientState, GLenum{GL_TEXTURE_COORD_ARRAY});
    Gl(kSlot_glVertexPointer, GLint(l.pos), GLenum{GL_FLOAT}, GLsizei{0}, p);
    Gl(kSlot_glEnableClientState, GLenum{GL_VERTEX_ARRAY});
    (void)ctx;
}

}  // namespace

int main() {
    auto* rig = new Rig;
    GlContext* ctx = rig->context.ctx;
    if (!ctx) return 1;
    std::vector<float> data(4 * 4 * kElements, 0.5f);
    for (const Layout& l : kLayouts) {
        SetArrays(ctx, l, data);
        const uint64_t key = __glArrayFormatKey(ctx, false);
        const GlFastFetch fast = __glChooseFastFetcher(ctx, key);
        if (!fast) return 1;
        const nivra_bench::Side s = nivra_bench::SideBySide(
            [&] {
                float* f = g_out;
                for (uint32_t i = 0; i < kElements; ++i) fast(ctx, i, g_box, &f);
            },
            [&] {
                float* f = g_out;
                uint32_t tokens[kGlFetchMaxTokens];
                uint8_t* e = nullptr;
                for (uint32_t i = 0; i < kElements; ++i) {
                    uint32_t* t = tokens;
                    __glCompileArrayVertices(ctx, i, g_box, &f, &e, &t);
                }
            },
            200);
        std::printf("fast fetcher of key %5llu: %.1f ns an element; general fetch %.1f ns; ratio %.2f\n",
                    static_cast<unsigned long long>(key), s.ns / kElements, s.floor_ns / kElements, s.Ratio());
    }

    // 1000 lists of one triangle each, the arrays positions only.
    SetArrays(ctx, Layout{0, 0, 0, 3}, data);
    for (GLuint n = 1; n <= 1000; ++n) {
        Gl(kSlot_glNewList, n, GLenum{GL_COMPILE});
        Gl(kSlot_glDrawArrays, GLenum{GL_TRIANGLES}, GLint(n % 300), GLsizei{3});
        Gl(kSlot_glEndList);
    }
    auto frame = [] {
        for (GLuint n = 1; n <= 1000; ++n) Gl(kSlot_glCallList, n);
        Gl(kSlot_glFlush);
        nivra_test::GlRecordingBackEnd::Instance()->draws.clear();
        nivra_test::GlRecordingBackEnd::Instance()->ClearCalls();
    };
    frame();  // the first call keeps the sequence: the measured path draws it from the cache
    const nivra_bench::Side s = nivra_bench::SideBySide(
        frame,
        [&] {
            __glFreeListVertexCache(ctx);  // the next frame is a first call again
            frame();
        },
        50);
    std::printf("1000 cacheable lists called again %.1f us; at their first call %.1f us; ratio %.2f\n", s.ns / 1e3,
                s.floor_ns / 1e3, s.Ratio());
    delete rig;
    return 0;
}
