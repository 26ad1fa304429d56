// A current context on the recording back end for the state setters'
// tests: GL calls through the entry stubs the runtime gets, a pending batch
// or display-list run to see whether a setter flushed, and the change
// words a setter marked.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_state_enums.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {

// The entry stub of a slot, as the application calls it.
template <class F>
F Gl(GlSlot slot) {
    return reinterpret_cast<F>(const_cast<void*>(__glGetProcTable()->slots[slot]));
}

// A module set changed for one test: installed by Install(), the set in
// force before comes back when the test ends (the context is destroyed
// with the modules that made it).
struct ModulesForTest {
    const GlModuleServices* before = &__glModules();
    GlModuleServices m = __glModules();
    void Install() { __glSetModuleServices(&m); }
    ~ModulesForTest() { __glSetModuleServices(before); }
};

class GlStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        __glSetCurrentContext(nullptr);
        t_ = std::make_unique<GlTestContext>(Config());
        ctx = t_->ctx;
        ASSERT_NE(ctx, nullptr);
        Clean();
    }
    void TearDown() override {
        t_.reset();
        __glSetCurrentContext(nullptr);
    }
    virtual GlDrawableConfig Config() { return GlTestContext::DefaultConfig(); }

    // No marks, no error, nothing pending.
    void Clean() {
        __glValidateState(ctx);
        ctx->state.summary = 0;
        for (auto& g : ctx->state.group) g = 0;
        ctx->state.error = 0;
        ctx->imm.begin_mode = 0;
        backend.ClearCalls();
    }
    // A captured batch waits for the next state change (the empty module
    // drops it: begin-mode word 0 afterwards means it was flushed).
    void PendBatch() {
        ctx->imm.begin_mode = 3;
        ctx->imm.vertex_count = 3;
    }
    bool Flushed() const { return ctx->imm.begin_mode == 0; }
    uint32_t Word(int n) const { return ctx->state.group[n - 1]; }
    GLenum Error() {
        GLenum e = ctx->state.error;
        ctx->state.error = 0;
        return e;
    }
    void Inside() { ctx->imm.begin_mode = 1; }

    GlRecordingBackEnd backend;
    GlContext* ctx = nullptr;

private:
    std::unique_ptr<GlTestContext> t_;
};

// The same on a colour-index drawable of 8 index bits.
class GlIndexStateTest : public GlStateTest {
    GlDrawableConfig Config() override {
        GlDrawableConfig c = GlTestContext::DefaultConfig();
        c.pixel_type = 1;
        c.color_bits = 8;
        return c;
    }
};

using V1e = void(GLAPIENTRY*)(GLenum);
using V2e = void(GLAPIENTRY*)(GLenum, GLenum);
using V1f = void(GLAPIENTRY*)(GLfloat);
using Vef = void(GLAPIENTRY*)(GLenum, GLfloat);
using Vei = void(GLAPIENTRY*)(GLenum, GLint);
using Vefv = void(GLAPIENTRY*)(GLenum, const GLfloat*);
using Veiv = void(GLAPIENTRY*)(GLenum, const GLint*);
using Veef = void(GLAPIENTRY*)(GLenum, GLenum, GLfloat);
using Veefv = void(GLAPIENTRY*)(GLenum, GLenum, const GLfloat*);
using Veeiv = void(GLAPIENTRY*)(GLenum, GLenum, const GLint*);
using V0 = void(GLAPIENTRY*)();
using V3f = void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat);
using V4f = void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat);
using V4i = void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei);
using V6d = void(GLAPIENTRY*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
using Vfv = void(GLAPIENTRY*)(const GLfloat*);

}  // namespace nivra_test
