// A layer context on the fake host whose 3D context has the recording row
// (slots 12 and 22 set and clear the record's created word, slot 26 makes a
// layout record), the layer's shader objects and a real vertex machine, with
// the code generator's test table holding one synthetic vs_1_1 shader in
// its three variants.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layer/core/mem_alloc.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/vscodegen/jit_precompiled.h"
#include "layer/vscodegen/jit_shader.h"
#include "tests/layer/context/context_fixture.h"
#include "tests/layer/vscodegen/jit_fixture.h"

namespace shadertest {

class ShaderTest : public ctxtest::ContextTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A Direct3D (or OpenGL) context; the options are set before creation.
    void Open(ULONG force_sw = 0, ULONG sw_cull = 0, ULONG kind = kClientKindDirect3D);
    void Close();

    ScShaderTables* Tables() { return ScTablesIfAny(hw_); }
    LayerStatus CreateVs(LONG handle, const void* tokens, ULONG size) {
        const ScVsCreateArgs a = {handle, tokens, size};
        return ScCreateVertexShader(ctx_, &a);
    }
    LayerStatus CreateSynthetic(LONG handle);
    LayerStatus SetVs(LONG handle) {
        const ScHandleArgs a = {handle};
        return ScSetVertexShader(ctx_, &a);
    }
    LayerStatus DeleteVs(LONG handle, ULONG force = 0) {
        const ScVsDeleteArgs a = {handle, force};
        return ScDeleteVertexShader(ctx_, &a);
    }
    LayerStatus CreateDecl(LONG handle, const std::vector<D3dVertexElement9>& e) {
        const ScDeclCreateArgs a = {handle, e.data(), ULONG(e.size())};
        return ScCreateVertexDecl(ctx_, &a);
    }
    // Slots of the row called since the last ClearLogs, in order.
    static std::vector<ULONG> Called(std::initializer_list<ULONG> only);

    LayerContext* ctx_ = nullptr;
    Hw3DContext* hw_ = nullptr;
    LayerSubObjects table_{};
    std::vector<uint8_t> code_;
    ULONG refs_[1] = {};
    ULONG vector_at_ = 0;
    JitPrecompiledEntry entry_[3] = {};  // variants 0, 1 and 2 of the synthetic shader
    alignas(16) uint8_t info_[3][kJitRoutineInfoBytes] = {};
    JitPrecompiledTable precompiled_ = {};
};

// Three elements of stream 0: position, diffuse, one 2-float texture set.
std::vector<D3dVertexElement9> SimpleDecl();

}  // namespace shadertest
