// The layer a compiled program is handed to in the grammar tests: a
// generation-4 context whose sub-objects carry the layer's own shader
// services (not the host stand-in's recording ones), so every stream the
// driver compiles reaches the layer's pixel and vertex compilers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "OpenGLCore/program/program_compile.h"
#include "layer/core/subobjects.h"
#include "layer/shader/objects/shader_objects.h"
#include "tests/OpenGLCore/program/pc_compile_text.h"
#include "tests/layer/shader/ps_compile_fixture.h"

namespace pc_test {

class ProgramLayerTest : public shadertest::CompileTest {
protected:
    void OpenWithLayerServices() {
        Open();
        saved_ = ctx_->subobjects;
        if (saved_) own_ = *saved_;
        own_.shaders = ScHostServices();
        ctx_->subobjects = &own_;
        Wa()->psPassMask = 0;
    }
    void TearDown() override {
        // The layer's shader objects made here go with the services that made them.
        if (saved_ && ctx_) {
            ScDestroyShaderObjects(ctx_, ctx_->current_3d);
            ctx_->subobjects = saved_;
        }
        __glFreeProgramTable(&owner_);
        shadertest::CompileTest::TearDown();
    }
    // Compiles one program text of `kind` through the driver into the
    // layer, which must accept it.
    void ExpectCompilesInLayer(uint32_t kind, int32_t handle, const char* text) {
        InstallLanguages();
        owner_.layer = ctx_;
        char err[128] = {};
        ProgramCompileRequest r{};
        r.handle = handle;
        r.text = text;
        r.text_length = uint32_t(std::strlen(text));
        r.error_text = err;
        r.error_buffer_size = sizeof err;
        const int rc = kind == kPcKindVertex ? __glCompileVertexProgramText(&owner_, &r)
                                             : __glCompileFragmentProgramText(&owner_, &r);
        EXPECT_EQ(rc, 0) << err;
        EXPECT_EQ(r.error_number, -1);
        EXPECT_EQ(owner_.running, nullptr);
        if (kind == kPcKindFragment) {
            const ScShaderProgram* rec = Record(handle);
            ASSERT_NE(rec, nullptr);
            EXPECT_NE(rec->tokens, nullptr);  // the layer kept and compiled the stream
            EXPECT_NE(rec->state.aluCount, 0u);
        }
    }
    ProgramLayerOwner owner_{};

private:
    const LayerSubObjects* saved_ = nullptr;
    LayerSubObjects own_{};
};

}  // namespace pc_test
