// State blocks through pfnStateSet: create, capture and apply by kind,
// recorded blocks captured from the current state, the table growing, and
// the guards of delete and begin.
#include <gtest/gtest.h>

#include "tests/UserModeDX/front/state_fixture.h"

namespace {

using nivra_test::StateTest;

constexpr ULONG kBegin = 0, kEnd = 1, kDelete = 2, kApply = 3, kCapture = 4, kCreate = 5;

class StateBlockTest : public StateTest {
protected:
    ULONG Create(ULONG kind) {
        ULONG h = 0;
        EXPECT_EQ(StateSet(kCreate, kind, &h), S_OK);
        EXPECT_NE(D3dGetStateBlock(core, h), nullptr);
        return h;
    }
    void Op(ULONG op, ULONG h) {
        ULONG handle = h;
        ASSERT_EQ(StateSet(op, 0, &handle), S_OK);
    }
};

struct KindCase {
    const char* name;
    ULONG kind;
    ULONG render_states;
    ULONG stage_states;  // per stage record
    bool scissor;
};

TEST_F(StateBlockTest, CaptureTakesEachKindsStates) {
    const KindCase cases[] = {
        {"vertex", kSbKindVertex, 38, 2, false},
        {"pixel", kSbKindPixel, 40, 27, false},
        {"all", kSbKindAll, 74, 27, true},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ULONG h = Create(c.kind);
        Op(kCapture, h);
        const D3dStateBlock* b = D3dGetStateBlock(core, h);
        EXPECT_EQ(b->rs_count, c.render_states);
        EXPECT_EQ(b->tss_count, c.stage_states * 16);
        EXPECT_EQ(b->samp_count, c.stage_states * 4);
        EXPECT_EQ((b->mask_a & kSbScissor) != 0, c.scissor);
        // A second capture replaces values, it adds no entries.
        Op(kCapture, h);
        EXPECT_EQ(b->rs_count, c.render_states);
    }
}

TEST_F(StateBlockTest, ApplyRestoresWhatWasCaptured) {
    Rs(27, 1);        // ALPHABLENDENABLE, a pixel state
    Tss(0, 13, 3);    // ADDRESSU clamp
    Tss(257, 16, 2);  // sampler 0 MAGFILTER
    const ULONG h = Create(kSbKindPixel);
    Op(kCapture, h);
    Rs(27, 0);
    Tss(0, 13, 1);
    Tss(257, 16, 1);
    ClearDirty();
    Op(kApply, h);
    EXPECT_EQ(hw->render_state[27], 1u);
    EXPECT_EQ(hw->stage_state[0][13], 3u);
    EXPECT_EQ(hw->stage_state[16][16], 2u);  // sampler states 13-20 are replayed
    EXPECT_TRUE(Dirty(18) && Dirty(100) && Dirty(103, 16));
}

struct ApplyCase {
    const char* name;
    ULONG kind;
    bool vertex, pixel;  // which kind's states the apply restores
};

TEST_F(StateBlockTest, ApplyOfEachKindRestoresOnlyItsStates) {
    const ApplyCase cases[] = {
        {"vertex", kSbKindVertex, true, false},
        {"pixel", kSbKindPixel, false, true},
        {"all", kSbKindAll, true, true},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rs(22, 1);      // CULLMODE none: a vertex state
        Rs(27, 1);      // ALPHABLENDENABLE: a pixel state
        Tss(0, 13, 3);  // ADDRESSU clamp: a pixel stage state
        const ULONG h = Create(c.kind);
        Op(kCapture, h);
        Rs(22, 3);
        Rs(27, 0);
        Tss(0, 13, 1);
        Op(kApply, h);
        EXPECT_EQ(hw->render_state[22], c.vertex ? 1u : 3u);
        EXPECT_EQ(hw->render_state[27], c.pixel ? 1u : 0u);
        EXPECT_EQ(hw->stage_state[0][13], c.pixel ? 3u : 1u);
        Op(kDelete, h);
    }
}

TEST_F(StateBlockTest, SamplerTexturesAreNotReplayed) {
    ULONG h = 0;
    ASSERT_EQ(StateSet(kBegin, 7, &h), S_OK);
    Tss(258, 0, 5);   // sampler 1 texture
    Tss(258, 13, 3);  // sampler 1 address U
    Op(kEnd, h);
    Op(kApply, h);
    EXPECT_EQ(hw->stage_state[17][0], 0u);
    EXPECT_EQ(hw->stage_state[17][13], 3u);
}

TEST_F(StateBlockTest, CaptureOfARecordedBlockTakesTheValueLastApplied) {
    ULONG h = 0;
    ASSERT_EQ(StateSet(kBegin, 7, &h), S_OK);
    Rs(7, 0);
    const D3DDDIARG_VIEWPORTINFO vp = {0, 0, 10, 10};
    ASSERT_EQ(dev->Call(kSlotSetViewport, &vp), S_OK);
    Op(kEnd, h);
    Rs(7, 2);
    const D3DDDIARG_VIEWPORTINFO now = {1, 1, 20, 30};
    ASSERT_EQ(dev->Call(kSlotSetViewport, &now), S_OK);
    Op(kCapture, h);
    const D3dStateBlock* b = D3dGetStateBlock(core, h);
    ASSERT_EQ(b->rs_count, 1u);
    EXPECT_EQ(b->rs_list[0].Value, 2u);
    EXPECT_EQ(b->viewport[3], 30u);
    Rs(7, 0);
    Op(kApply, h);
    EXPECT_EQ(hw->render_state[7], 2u);
    EXPECT_EQ(hw->depth_enable, 1u);
}

TEST_F(StateBlockTest, ALargeHandleGrowsTheTableToTheNextStep) {
    // Hand out handles up to 1199 so that the next block gets 1200.
    ULONG last = 0;
    static const ULONG kEmptyShader[] = {0xFFFF0200, 0x0000FFFF};
    while (last < 1199) {
        D3DDDIARG_CREATESHADER a = {nullptr, sizeof kEmptyShader, kEmptyShader};
        ASSERT_EQ(dev->Call(kSlotCreatePixelShader, &a), S_OK);
        last = static_cast<ULONG>(reinterpret_cast<uintptr_t>(a.hShader));
    }
    const ULONG h = Create(kSbKindAll);
    EXPECT_EQ(h, 1200u);
    EXPECT_EQ(core->state_block_count, 1500u);
}

TEST_F(StateBlockTest, DeleteAndBeginAreGuarded) {
    // Block 0 cannot be deleted, recorded into or applied.
    Op(kDelete, 0);
    ASSERT_NE(core->state_block, nullptr);
    EXPECT_EQ(D3dGetStateBlock(core, 0), core->state_block);
    D3dBeginStateBlock(core, 0, 7);
    EXPECT_EQ(core->recording, 0u);
    // A handle the wrapper never handed out grows no table.
    D3dBeginStateBlock(core, 100000, 7);
    EXPECT_EQ(core->recording, 0u);
    EXPECT_EQ(core->state_block_count, 0u);

    // The block being recorded survives a delete until the end.
    ULONG h = 0;
    ASSERT_EQ(StateSet(kBegin, 7, &h), S_OK);
    Rs(8, 1);
    Op(kDelete, h);
    Rs(9, 1);
    Op(kEnd, h);
    const D3dStateBlock* b = D3dGetStateBlock(core, h);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->rs_count, 2u);
    // A second begin while recording changes nothing.
    ULONG second = 0;
    ASSERT_EQ(StateSet(kBegin, 7, &second), S_OK);
    ASSERT_EQ(StateSet(kBegin, 7, &h), S_OK);
    Op(kEnd, 0);
    Op(kDelete, h);
    EXPECT_EQ(D3dGetStateBlock(core, h), nullptr);
    Op(kApply, h);     // unknown handles are ignored
    Op(kCapture, h);
}

TEST_F(StateBlockTest, TheShadowBlockFollowsTheAppliedState) {
    const auto* shadow = static_cast<const D3dStateBlock*>(core->state_block);
    EXPECT_EQ(shadow->rs_value[22], 3u);  // the default cull mode
    Rs(22, 2);
    EXPECT_EQ(shadow->rs_value[22], 2u);
    ULONG h = 0;
    ASSERT_EQ(StateSet(kBegin, 7, &h), S_OK);
    Rs(22, 1);
    Op(kEnd, h);
    EXPECT_EQ(shadow->rs_value[22], 2u);
}

// A recorded block holds stream bindings, their dividers and the z range
// without applying them; apply binds them; capture takes the current ones.
TEST_F(StateBlockTest, StreamsDividersAndTheZRangeAreRecordedCapturedAndReplayed) {
    const HANDLE vb = CreateBuffer(D3DDDIRF_VERTEXBUFFER, false);
    auto stream = [&](ULONG n, HANDLE b, ULONG offset, ULONG stride) {
        const D3DDDIARG_SETSTREAMSOURCE a = {n, b, offset, stride};
        ASSERT_EQ(dev->Call(kSlotSetStreamSource, &a), S_OK);
    };
    auto freq = [&](ULONG n, ULONG divider) {
        const D3DDDIARG_SETSTREAMSOURCEFREQ a = {n, divider};
        ASSERT_EQ(dev->Call(kSlotSetStreamSourceFreq, &a), S_OK);
    };
    auto zrange = [&](float lo, float hi) {
        const D3DDDIARG_ZRANGE a = {lo, hi};
        ASSERT_EQ(dev->Call(kSlotSetZRange, &a), S_OK);
    };
    ULONG h = 0;
    ASSERT_EQ(StateSet(kBegin, 7, &h), S_OK);
    stream(2, vb, 16, 32);
    freq(2, 0x40000003);
    zrange(0.25f, 0.75f);
    Op(kEnd, h);
    EXPECT_EQ(hw->stream_buffer[2], nullptr);
    EXPECT_EQ(hw->stream[2].divider, 0u);
    EXPECT_EQ(hw->viewport.min_z, 0.0f);
    // Stream 2 bound to the buffer with these values, and the z range.
    auto applied = [&](ULONG offset, ULONG stride, ULONG divider, float lo, float hi) {
        EXPECT_NE(hw->stream_buffer[2], nullptr);
        EXPECT_EQ(hw->stream[2].offset, offset);
        EXPECT_EQ(hw->stream[2].stride, stride);
        EXPECT_EQ(hw->stream[2].divider, divider);
        EXPECT_EQ(hw->viewport.min_z, lo);
        EXPECT_EQ(hw->viewport.max_z, hi);
    };
    Op(kApply, h);
    applied(16, 32, 0x40000003, 0.25f, 0.75f);
    EXPECT_EQ(hw->stream_buffer[1], nullptr) << "an unrecorded stream stays as it is";

    // Capture takes the values in force, apply puts them back.
    stream(2, vb, 48, 12);
    freq(2, 5);
    zrange(0.125f, 0.5f);
    Op(kCapture, h);
    stream(2, nullptr, 0, 0);
    freq(2, 1);
    zrange(0.0f, 1.0f);
    Op(kApply, h);
    applied(48, 12, 5, 0.125f, 0.5f);
}

// Every sampler state of a pixel stage is replayed; of a vertex sampler the
// addressing, filter, level-of-detail, sRGB and element states are.
TEST_F(StateBlockTest, EverySamplerStateIsReplayed) {
    struct State {
        ULONG state, value;
    };
    const State states[] = {{13, 3}, {14, 2}, {15, 0x11223344}, {16, 2}, {17, 2}, {18, 1}, {19, 0xBF800000},
                            {20, 2}, {25, 4}, {29, 1}, {30, 1}};
    ULONG h = 0;
    ASSERT_EQ(StateSet(kBegin, 7, &h), S_OK);
    for (const State& st : states) {
        Tss(3, st.state, st.value);
        Tss(258, st.state, st.value);  // vertex sampler 1
    }
    Tss(3, 21, 4);  // MAXANISOTROPY of the pixel stage
    Op(kEnd, h);
    for (const State& st : states) {
        EXPECT_NE(hw->stage_state[3][st.state], st.value) << "recorded, not applied: " << st.state;
    }
    Op(kApply, h);
    for (const State& st : states) {
        SCOPED_TRACE(st.state);
        EXPECT_EQ(hw->stage_state[3][st.state], st.value);
        EXPECT_EQ(hw->stage_state[17][st.state], st.value);
    }
    EXPECT_EQ(hw->stage_state[3][21], 4u);
}

TEST_F(StateBlockTest, BlocksLeftOpenOrStoredAreFreedWithTheDevice) {
    Create(kSbKindAll);
    ULONG h = 0;
    ASSERT_EQ(StateSet(kBegin, 7, &h), S_OK);
    Rs(8, 1);
    // The fixture destroys the device; the leak checks of the asan tree
    // see anything left behind.
}

}  // namespace
