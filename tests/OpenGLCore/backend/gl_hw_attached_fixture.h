// A context attached on a chip of code 7 (kDevBrenixHC): the fixture of
// the back end's emitter, residency and framebuffer tests.
#pragma once
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_backend_fixture.h"

namespace nivra_test {

class GlHwAttachedTest : public GlBackEndTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevBrenixHC));
        ctx = Current();
        state = __glHwState(ctx);
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(__glHwGetChipCode(0), 7u);
    }
    GlContext* ctx = nullptr;
    GlHwBackEndState* state = nullptr;
};

}  // namespace nivra_test
