// What the display-list tests share: GL calls through the entry stubs of
// the runtime's table, and recorders that log each call a replay makes
// (slot and argument bits, the pointed-to values for vector forms), to be
// put into the slots of the execute copy in force.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enums.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {

template <class F>
F Stub(GlSlot slot) {
    return reinterpret_cast<F>(const_cast<void*>(__glGetProcTable()->slots[slot]));
}
// A GL call through the runtime's entry stub of the slot.
template <class... A>
void Gl(GlSlot slot, A... a) {
    Stub<void(GLAPIENTRY*)(A...)>(slot)(a...);
}
inline GLenum GetError() { return Stub<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(); }
inline GLuint GenLists(GLsizei n) { return Stub<GLuint(GLAPIENTRY*)(GLsizei)>(kSlot_glGenLists)(n); }
inline GLboolean IsList(GLuint n) { return Stub<GLboolean(GLAPIENTRY*)(GLuint)>(kSlot_glIsList)(n); }
inline void NewList(GLuint n, GLenum mode) { Gl(kSlot_glNewList, n, mode); }
inline void EndList() { Gl(kSlot_glEndList); }
inline void CallList(GLuint n) { Gl(kSlot_glCallList, n); }
inline void CallLists(GLsizei n, GLenum type, const void* names) { Gl(kSlot_glCallLists, n, type, names); }

struct Logged {
    uint32_t slot;
    std::vector<uint64_t> words;  // each argument's bits; pointed-to values for vector forms
    bool operator==(const Logged&) const = default;
};
inline void PrintTo(const Logged& l, std::ostream* os) {
    *os << "slot " << l.slot << " {" << std::hex;
    for (uint64_t w : l.words) *os << " 0x" << w;
    *os << std::dec << " }";
}
inline std::vector<Logged> g_log;

template <class T>
uint64_t Bits(T v) {
    uint64_t w = 0;
    std::memcpy(&w, &v, sizeof v);
    return w;
}
template <uint32_t S, class... A>
GLAPIENTRY void Rec(A... a) {
    g_log.push_back({S, {Bits(a)...}});
}
// A vector form: the N values it points at.
template <uint32_t S, class T, int N>
GLAPIENTRY void RecV(const T* v) {
    Logged l{S, {}};
    for (int i = 0; i < N; ++i) l.words.push_back(Bits(v[i]));
    g_log.push_back(l);
}

template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}

// A context current on the recording back end; every block it had is
// freed when it goes.
class ListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        __glSetCurrentContext(nullptr);
        backend_ = std::make_unique<GlRecordingBackEnd>();
        t_ = std::make_unique<GlTestContext>();
        ASSERT_NE(t_->ctx, nullptr);
        ctx = t_->ctx;
        g_log.clear();
    }
    void TearDown() override {
        t_.reset();
        EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u);
        __glSetCurrentContext(nullptr);
        backend_.reset();
        g_log.clear();
    }
    // Recorders in the copy in force outside glBegin/glEnd (and inside,
    // for the commands glBegin makes current there).
    void Install(const std::vector<std::pair<uint32_t, GlEntry>>& recorders) {
        for (auto [slot, entry] : recorders) ctx->outside.slots[slot] = ctx->capture.slots[slot] = entry;
    }
    std::vector<Logged> Take() {
        std::vector<Logged> l;
        l.swap(g_log);
        return l;
    }
    std::unique_ptr<GlRecordingBackEnd> backend_;
    std::unique_ptr<GlTestContext> t_;
    GlContext* ctx = nullptr;
};

}  // namespace nivra_test
