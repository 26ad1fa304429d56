// The fixture of the pixel-shader compiler tests through a context: a
// generation-4 context whose row reaches the compiler (create, set, delete).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layer/shader/pixel/program_pool.h"
#include "layer/shader/pixel/ps_compile.h"
#include "tests/layer/hw3d/hw3d_fixture.h"
#include "tools/shader_asm/shader_asm.h"

namespace shadertest {

// A generation-4 context of a given device with the compiler installed.
class CompileTest : public hw3dtest::Hw3DTest {
protected:
    ScCompileWorkArea* Wa() { return hw_ ? hw_->sc_work_area : nullptr; }
    ULONG_PTR Row(ULONG slot, ULONG_PTR a = 0) { return hw_->row->slot[slot](ctx_, a, 0, 0); }
    uint32_t Create(int32_t handle, const std::vector<uint32_t>& tokens) {
        const ScCreateRecord r{handle, tokens.data(), static_cast<ULONG>(tokens.size() * 4)};
        return static_cast<uint32_t>(Row(18, reinterpret_cast<ULONG_PTR>(&r)));
    }
    uint32_t Create(int32_t handle, const std::string& text) { return Create(handle, shader_asm::Tokens(text)); }
    uint32_t Set(int32_t handle) {
        const ScHandleRecord r{handle};
        return static_cast<uint32_t>(Row(19, reinterpret_cast<ULONG_PTR>(&r)));
    }
    uint32_t Delete(int32_t handle) {
        const ScHandleRecord r{handle};
        return static_cast<uint32_t>(Row(23, reinterpret_cast<ULONG_PTR>(&r)));
    }
    ScShaderProgram* Record(int32_t handle) { return ScPixelShaderRecord(Wa(), handle); }
    // Whether state id `id` has sub-index `bit` pending.
    bool Dirty(ULONG id, ULONG bit) const {
        const Hw3DDirtyList& list = hw_->dirty_list[hw_->state_group[id] % kHw3DDirtyGroups];
        return (list.bit_words[list.word_index[id] % kHw3DDirtyListIds] >> bit) & 1;
    }
    void ClearDirty() {
        for (Hw3DDirtyList& l : hw_->dirty_list) {
            std::memset(l.bit_words, 0, sizeof l.bit_words);
            l.count = 0;
        }
    }
};

}  // namespace shadertest
