// A current context with the recording back end, GL calls through the
// entry stubs of the runtime's table, and the descriptor helpers the
// pixel tests share.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/pixel/pixel_convert.h"
#include "OpenGLCore/pixel/pixel_transfer.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {

// Lets pixel tests call the GL through the runtime's procedure table and run image transfers on a
// fresh context. GlStub turns a table slot into a typed function pointer, and PixelGl wraps the
// calls the tests need. PixelTest owns one context and one descriptor per test; its Transfer
// resets that descriptor, sets up source and destination, then runs. State set through P() or
// PixelGl lasts until the context is torn down.
template <class F>
F GlStub(GlSlot slot) {
    // The const_cast is needed because reinterpret_cast may not drop const. Nothing checks F
    // against the slot, so a wrong signature compiles and fails only when called.
    return reinterpret_cast<F>(const_cast<void*>(__glGetProcTable()->slots[slot]));
}

// The GL calls of the pixel state, as the runtime makes them.
struct PixelGl {
    static void PixelStorei(GLenum p, GLint v) { GlStub<void(GLAPIENTRY*)(GLenum, GLint)>(kSlot_glPixelStorei)(p, v); }
    static void PixelStoref(GLenum p, GLfloat v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLfloat)>(kSlot_glPixelStoref)(p, v);
    }
    static void PixelTransferf(GLenum p, GLfloat v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLfloat)>(kSlot_glPixelTransferf)(p, v);
    }
    static void PixelTransferi(GLenum p, GLint v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLint)>(kSlot_glPixelTransferi)(p, v);
    }
    static void PixelZoom(GLfloat x, GLfloat y) { GlStub<void(GLAPIENTRY*)(GLfloat, GLfloat)>(kSlot_glPixelZoom)(x, y); }
    static void PixelMapfv(GLenum m, GLsizei n, const GLfloat* v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLsizei, const GLfloat*)>(kSlot_glPixelMapfv)(m, n, v);
    }
    static void PixelMapuiv(GLenum m, GLsizei n, const GLuint* v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLsizei, const GLuint*)>(kSlot_glPixelMapuiv)(m, n, v);
    }
    static void PixelMapusv(GLenum m, GLsizei n, const GLushort* v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLsizei, const GLushort*)>(kSlot_glPixelMapusv)(m, n, v);
    }
    static void GetPixelMapfv(GLenum m, GLfloat* v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLfloat*)>(kSlot_glGetPixelMapfv)(m, v);
    }
    static void GetPixelMapuiv(GLenum m, GLuint* v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLuint*)>(kSlot_glGetPixelMapuiv)(m, v);
    }
    static void GetPixelMapusv(GLenum m, GLushort* v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLushort*)>(kSlot_glGetPixelMapusv)(m, v);
    }
    // Returns the pending error and clears it, so a second call does not see the same one.
    static GLenum GetError() { return GlStub<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(); }
    // Must be paired with End before GetError is used: glGetError is itself an error between
    // glBegin and glEnd.
    static void Begin(GLenum m) { GlStub<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin)(m); }
    static void End() { GlStub<void(GLAPIENTRY*)()>(kSlot_glEnd)(); }
};

class PixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts with no current context, so nothing left current by an earlier test is picked up.
        __glSetCurrentContext(nullptr);
        ctx_ = std::make_unique<GlTestContext>();
        ASSERT_NE(ctx_->ctx, nullptr);
        ctx = ctx_->ctx;
        desc = __glAllocPixelOpDesc(ctx);
        ASSERT_NE(desc, nullptr);
    }
    void TearDown() override {
        // The descriptor goes first, while its context still exists. The leak check has to follow
        // both releases, or their blocks would still count as live.
        __glFreePixelOpDesc(ctx, desc);
        ctx_.reset();
        EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u);
        __glSetCurrentContext(nullptr);
    }
    GlPixelState& P() { return PixState(ctx); }

    // An image transfer between two memory images with the context's
    // unpack and pack modes; false when the run refused.
    bool Transfer(int32_t w, int32_t h, int32_t d, GLenum sf, GLenum st, const void* src, GLenum df, GLenum dt, void* dst,
                  uint8_t applyTransfer = 1) {
        __glResetPixelOpDesc(desc);
        // The source must be set up before the destination, which relies on the width and height
        // this call stores in the descriptor.
        if (!__glInitImageSource(ctx, desc, w, h, d, sf, st, src)) return false;
        if (!__glInitImageDest(ctx, desc, df, dt, dst)) return false;
        return __glRunImageTransfer(ctx, desc, applyTransfer);
    }

    // Declared before ctx_, so it is built earlier and destroyed later than the context.
    GlRecordingBackEnd backend;
    std::unique_ptr<GlTestContext> ctx_;
    GlContext* ctx = nullptr;
    PixelOpDesc* desc = nullptr;
};

}  // namespace nivra_test
