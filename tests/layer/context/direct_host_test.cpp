// A host in direct mode: its contexts take the adapter and command-buffer
// rows of the chip generation, which keep their command ring and fence
// memory in the layer.
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/gen_cmdbuf.h"
#include "layer/hal/adapter_hal.h"
#include "layer/hal/hw_ops.h"
#include "tests/layer/context/context_fixture.h"

namespace {

class DirectHost : public ctxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        // The mode is set once the base fixture is up and before a test calls Create, because the
        // context takes its host_mode from it. TearDown puts kHostModeWddm back so that direct
        // mode does not carry over into later tests of the same process.
        fake::SetHostMode(kHostModeDirect);
    }
    void TearDown() override {
        fake::SetHostMode(kHostModeWddm);
        ContextTest::TearDown();
    }
};

TEST_F(DirectHost, ContextsTakeTheRowsOfTheChipGeneration) {
    struct Case {
        const char* name;
        uint16_t device;
        ULONG generation;
    };
    for (const Case c : {Case{"generation 3", nivra::kDevKetrinK200, 3}, Case{"generation 4", nivra::kDevMolvarM400, 4},
                         Case{"generation 5", nivra::kDevBrenixEvolution, 5}}) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        // Set again after Reset, since the loop rebuilds the host for each generation. The mode
        // and pai_ must both be in place before Create chooses the rows.
        fake::SetHostMode(kHostModeDirect);
        layer_stubs::Install();
        pai_ = ctxtest::Pai(c.device);
        LayerContext* ctx = Create();
        ASSERT_NE(ctx, nullptr);
        HalInstallCmdStream(CmdBufHalStream());
        EXPECT_EQ(ctx->host_mode, kHostModeDirect);
        ASSERT_NE(ctx->adapter_record, nullptr);
        ASSERT_NE(ctx->adapter_record->hal_state, nullptr);
        EXPECT_EQ(ctx->adapter_record->hal_state->base_row, AdapterHalRow(c.generation));
        ASSERT_NE(ctx->cmd_buf, nullptr);
        EXPECT_EQ(ctx->cmd_buf->base_row, CmdGenRow(c.generation));
        HalAdapterState* state = ctx->adapter_record->hal_state;
        ASSERT_NE(state->ring, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(state->ring) % 4096, 0u);  // the ring's alignment
        ASSERT_NE(ctx->cmd_buf->stream, nullptr);
        // The stream begins at the ring's first byte: the command stream and the adapter state
        // refer to the same memory, not to two buffers.
        EXPECT_EQ(ctx->cmd_buf->stream->start, state->ring);
        EXPECT_EQ(CtxDestroy(&ctx), kLayerOk);
        // Whatever the two rows allocated must be gone before the next case starts from Reset.
        EXPECT_EQ(Live(), 0u);
        layer_stubs::Uninstall();
    }
}

}  // namespace
