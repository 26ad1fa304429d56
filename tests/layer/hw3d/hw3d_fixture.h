// A layer context of a generation-4 chip on the fake host whose 3D context
// is the real one (the other sub-objects are the recording stand-ins), with
// the runtime's command buffer, so that tests read the words the 3D state
// writes.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_convert.h"
#include "layer/hw3d/g4_slots.h"
#include "layer/hw3d/g4_writer.h"
#include "layer/hw3d/hw3d_tables.h"
#include "nivra/chip_ids.h"
#include "nivra/command_words.h"
#include "platform/base/userguard.h"
#include "tests/layer/context/context_fixture.h"
#include "tools/layer_host/layer_runtime.h"

namespace hw3dtest {

class Hw3DTest : public ctxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        table_ = layer_stubs::Table();
        Hw3DFillSubObjects(&table_, 4);
        LayerInstallSubObjects(kSubObjectsAllRows, &table_);
    }
    void TearDown() override {
        if (ctx_) CtxDestroy(&ctx_);
        plat::UserRangeRemove(command_.data());
        EXPECT_EQ(Live(), 0u);
        ContextTest::TearDown();
    }
    // A context on a chip of `device` with the runtime's buffers.
    void Open(uint16_t device = nivra::kDevMolvarM400) {
        pai_ = ctxtest::Pai(device);
        ctx_ = Create();
        ASSERT_NE(ctx_, nullptr);
        hw_ = ctx_->current_3d;
        ASSERT_NE(hw_, nullptr);
        s_ = G4Of(hw_);
        img_ = G4Image(hw_);
        ASSERT_NE(s_, nullptr);
        ASSERT_NE(img_, nullptr);
        command_.Reset();
        seen_ = 0;
        nivra_test::HandRuntimeBuffers(ctx_, command_.data(), static_cast<ULONG>(command_.size() * 4), alloc_,
                                       patch_, 16);
    }
    // The words committed since the last call, without the commit tails
    // (and the filler in front of them) and the filler a commit that shares
    // its run's tail ends with.
    std::vector<ULONG> Written() {
        const ULONG used = ctx_->cmd_buf && ctx_->cmd_buf->wddm ? ctx_->cmd_buf->wddm->used : 0;
        std::vector<ULONG> all(command_.begin() + seen_, command_.begin() + used);
        seen_ = used;
        std::vector<ULONG> out;
        auto drop_filler = [&out] {
            while (!out.empty() && (out.back() & 0x00FFFFFFu) == 0 && nivra::CmdIsFiller(out.back())) out.pop_back();
        };
        for (size_t i = 0; i < all.size(); ++i) {
            if (i + 16 <= all.size() && all[i] == nivra::kCmdTailStreamHeader && all[i + 1] == 1 &&
                all[i + 4] == nivra::kCmdTailStreamValue) {
                drop_filler();
                i += 15;
                continue;
            }
            out.push_back(all[i]);
        }
        drop_filler();
        return out;
    }
    void Mark(ULONG id, ULONG sub = 0) { Hw3DMarkStateDirty(hw_, id, sub); }
    void SetRs(ULONG rs, ULONG value) { hw_->render_state[rs] = value; }
    void SetRsFloat(ULONG rs, float value) { hw_->render_state[rs] = FloatBits(value); }
    // Clears what creation and earlier steps left pending.
    void ClearPending() {
        CtxFlushPendingState(hw_);
        std::memset(&s_->dirty, 0, sizeof s_->dirty);
        s_->block_count = 0;
    }
    bool Pending(ULONG word) const { return G4WordPending(s_, word); }
    ULONG Value(ULONG word) const { return img_[word] & kG4ValueMask; }

    LayerSubObjects table_{};
    LayerContext* ctx_ = nullptr;
    Hw3DContext* hw_ = nullptr;
    G4State* s_ = nullptr;
    ULONG* img_ = nullptr;
    // The runtime's command buffer, on a 16-byte boundary as the runtime's are.
    struct Buffer {
        struct alignas(16) Words {
            ULONG w[1 << 15];
        };
        std::unique_ptr<Words> words = std::make_unique<Words>();
        void Reset() { std::memset(words->w, 0, sizeof words->w); }
        ULONG* data() { return words->w; }
        size_t size() const { return 1 << 15; }
        ULONG* begin() { return words->w; }
    } command_;
    ULONG seen_ = 0;
    CmdAllocListEntry alloc_[16] = {};
    CmdPatchListEntry patch_[16] = {};
};

}  // namespace hw3dtest
