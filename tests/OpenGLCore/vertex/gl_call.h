// GL calls through the entry stubs of the table the runtime receives, and
// the primitives of a recorded draw.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {

template <class F>
F GlStub(GlSlot slot) {
    return reinterpret_cast<F>(const_cast<void*>(__glGetProcTable()->slots[slot]));
}
#define GLCALL(name, sig) ::nivra_test::GlStub<sig>(kSlot_##name)
using GlV = void(GLAPIENTRY*)();
using GlE = void(GLAPIENTRY*)(GLenum);
using Gl2f = void(GLAPIENTRY*)(GLfloat, GLfloat);
using Gl3f = void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat);
using Gl4f = void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat);

inline void Begin(GLenum mode) { GLCALL(glBegin, GlE)(mode); }
inline void End() { GLCALL(glEnd, GlV)(); }
inline void Vertex3(float x, float y, float z) { GLCALL(glVertex3f, Gl3f)(x, y, z); }
inline void Color3(float r, float g, float b) { GLCALL(glColor3f, Gl3f)(r, g, b); }
inline void Flush() { GLCALL(glFlush, GlV)(); }
inline GLenum Error() { return GLCALL(glGetError, GLenum(GLAPIENTRY*)())(); }

// A context over a fresh recording back end, with geometry caching on (an
// adapter of 128 MB) or off, current on the calling thread.
struct CachingContext {
    void Make(bool caching) {
        t.reset();
        backend.reset();
        backend = std::make_unique<GlRecordingBackEnd>();
        backend->SetMemoryValue(caching ? 0x8000000 : 0x7FFFFFF);
        t = std::make_unique<GlTestContext>();
        __glSetCurrentContext(t->ctx);
    }
    std::unique_ptr<GlRecordingBackEnd> backend;
    std::unique_ptr<GlTestContext> t;
};

// The primitives of a draw as lists of vertex numbers (x of the position
// when `by_x`), in the order the back end would draw them.
inline std::vector<std::vector<int>> Primitives(const GlDrawSnapshot& d, bool by_x = true) {
    std::vector<std::vector<int>> out;
    uint32_t per = d.desc.primitive == 1 ? 2 : d.desc.primitive == 7 ? 4 : 3;
    auto id = [&](uint32_t v) { return by_x ? static_cast<int>(d.Attribute(v, 0)[0]) : static_cast<int>(v); };
    if (d.desc.index_count) {
        for (size_t i = 0; i + per <= d.indices.size(); i += per) {
            std::vector<int> p;
            for (uint32_t k = 0; k < per; ++k) p.push_back(id(d.indices[i + k]));
            out.push_back(p);
        }
    } else {
        for (uint32_t v = d.desc.first_vertex; v + per <= d.desc.vertex_count; v += per) {
            std::vector<int> p;
            for (uint32_t k = 0; k < per; ++k) p.push_back(id(v + k));
            out.push_back(p);
        }
    }
    return out;
}

// A triangle rotated so that its smallest vertex comes first (winding kept).
inline std::vector<int> Normalised(std::vector<int> t) {
    while (t.size() == 3 && (t[0] > t[1] || t[0] > t[2])) t = {t[1], t[2], t[0]};
    return t;
}

}  // namespace nivra_test
