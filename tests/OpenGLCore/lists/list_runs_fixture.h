// What the tests of the list vertex runs share: GL calls through the
// runtime's entry stubs, and a context of the recording back end made
// current for each test (its blocks all freed when it goes).
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/lists/list_state.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {

template <class... A>
void Gl(GlSlot slot, A... a) {
    reinterpret_cast<void(GLAPIENTRY*)(A...)>(const_cast<void*>(__glGetProcTable()->slots[slot]))(a...);
}
inline GLenum GetError() {
    return reinterpret_cast<GLenum(GLAPIENTRY*)()>(const_cast<void*>(__glGetProcTable()->slots[kSlot_glGetError]))();
}

class ListRunsFixture : public ::testing::Test {
protected:
    // `memory`: the adapter's memory value when not 0 (list caching is on from 128 MB).
    explicit ListRunsFixture(uint32_t memory = 0) : memory_(memory) {}
    void SetUp() override {
        __glSetCurrentContext(nullptr);
        backend_ = std::make_unique<GlRecordingBackEnd>();
        backend_->SetAnswer(104, 1);  // the back end takes buffer data
        if (memory_) backend_->SetMemoryValue(memory_);
        t_ = std::make_unique<GlTestContext>();
        ASSERT_NE(t_->ctx, nullptr);
        ctx = t_->ctx;
    }
    void TearDown() override {
        t_.reset();
        EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u);
        __glSetCurrentContext(nullptr);
        backend_.reset();
    }
    std::unique_ptr<GlRecordingBackEnd> backend_;
    std::unique_ptr<GlTestContext> t_;
    GlContext* ctx = nullptr;

private:
    uint32_t memory_;
};

}  // namespace nivra_test
