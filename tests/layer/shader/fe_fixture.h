// The fixture of the table-driven front end's tests: an object on the
// layer heap, compiles of assembled streams, the records they left and the
// leak count checked at the end of every test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer/shader/frontend/fe_front.h"
#include "platform/base/fault.h"
#include "tests/support/layer_heap_test.h"
#include "tools/shader_asm/shader_asm.h"

class FrontEndTest : public nivra_test::LayerHeapTest {
protected:
    void SetUp() override {
        LayerHeapTest::SetUp();
        plat::FaultResetAll();
        live_ = ScFeLiveBlockCount();
        fe_ = ScFeNewObject(12);
        ASSERT_NE(fe_, nullptr);
    }
    void TearDown() override {
        Drop();
        ScFeDeleteObject(fe_);
        EXPECT_EQ(ScFeLiveBlockCount(), live_);
        plat::FaultResetAll();
    }
    ScFeCompileState* Compile(const std::vector<uint32_t>& t) {
        Drop();
        tokens_ = t;
        const ScFeShaderDesc d = {0, reinterpret_cast<const ULONG*>(tokens_.data()), ULONG(tokens_.size() * 4)};
        state_ = ScFrontEndCompileOn(fe_, &d);
        return state_;
    }
    ScFeCompileState* Compile(const std::string& text) { return Compile(shader_asm::Tokens(text)); }
    void Drop() {
        if (state_) ScFreeCompileState(fe_, state_);
        state_ = nullptr;
    }
    const ULONG* Rec(ULONG i) { return &state_->flat[4 * i]; }
    static ULONG Op(const ULONG* w) { return (w[3] >> 3) & 0x1F; }
    // Source slot i (0-2) of an ALU record, 27 or 28 bits.
    static uint64_t Slot(const ULONG* w, ULONG i) {
        const uint64_t lo = w[0] | (uint64_t(w[1]) << 32), hi = w[2];
        if (i == 0) return ((lo >> 56) | (hi << 8)) & 0x7FFFFFF;
        if (i == 1) return (lo >> 28) & 0xFFFFFFF;
        return lo & 0xFFFFFFF;
    }
    static ULONG Dest(const ULONG* w) { return (w[2] >> 19) & 0xFFF; }

    LONG live_ = 0;
    ScFrontEnd* fe_ = nullptr;
    ScFeCompileState* state_ = nullptr;
    std::vector<uint32_t> tokens_;
};

