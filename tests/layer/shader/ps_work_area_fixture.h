// The fixture of the pixel-shader compiler tests that need no context: a
// bare work area on the layer heap (records, parsers, passes).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layer/core/mem_alloc.h"
#include "layer/shader/pixel/program_pool.h"
#include "layer/shader/pixel/ps_compile.h"
#include "layer/shader/pixel/ps_front.h"
#include "tests/support/layer_heap_test.h"
#include "tools/shader_asm/shader_asm.h"

namespace shadertest {

// A zeroed work area with its handle table, outside any context.
class WorkAreaTest : public nivra_test::LayerHeapTest {
protected:
    void SetUp() override {
        LayerHeapTest::SetUp();
        wa_ = static_cast<ScCompileWorkArea*>(std::calloc(1, sizeof(ScCompileWorkArea)));
        wa_->chipKind = 4;
        wa_->capsValue = kScDefaultCapsWord;
        wa_->capsWord = &wa_->capsValue;
        ASSERT_EQ(ScAllocPixelShaderTable(wa_), 0u);
    }
    void TearDown() override {
        ScFreePixelShaderTable(wa_);
        ScFreeCompiledProgramPool(wa_);
        std::free(wa_);
    }
    // A prepared record of handle h with the IR area attached.
    ScShaderProgram* Slot(int32_t h = 1) {
        ScShaderProgram* r = ScGetPixelShaderSlot(wa_, h);
        if (r) {
            std::memset(&wa_->ir, 0, sizeof wa_->ir);
            r->ir = &wa_->ir;
        }
        return r;
    }
    ScCompileWorkArea* wa_ = nullptr;
};

}  // namespace shadertest
