// A generation-4 layer context on the fake host with its real 3D context and
// draw operations, the runtime's command buffer (of a size the test picks)
// and a render callback that keeps every submitted buffer, so that tests
// decode the draw packets a draw wrote into each buffer.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/draw/draw_internal.h"
#include "layer/draw/g4_draw_packets.h"
#include "layer/hw3d/g4_state.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/objects/shader_objects.h"
#include "platform/base/userguard.h"
#include "tests/layer/context/context_fixture.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"
#include "tools/layer_host/layer_runtime.h"

namespace drawpk {

// Buffers handed to the render callback, in order.
std::vector<std::vector<ULONG>>& Submitted();

class G4PacketTest : public ctxtest::ContextTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A context of a generation-4 chip with a command buffer of `words`.
    void Open(ULONG words = 1 << 16, uint16_t device = nivra::kDevMolvarM400);
    // A layout of `size` bytes a vertex; stream 0 over the vertices with
    // stride `stride` in memory `placement` (2 video: hardware fetch).
    void UseVertices(ULONG count, ULONG size, ULONG stride, USHORT placement);
    // The words committed to the current buffer since the last call (all of
    // it after a submission).
    std::vector<ULONG> Fresh();
    ULONG Used() const { return ctx_->cmd_buf && ctx_->cmd_buf->wddm ? ctx_->cmd_buf->wddm->used : 0; }
    const DrawOpsRow& Row() const { return *ctx_->draw_ops->row; }
    DrawPrimFn SlotOfType(ULONG type) const { return DrawPrimSlot(ctx_->draw_ops->row, type); }
    // The draw packets of `words`.
    static std::vector<nivra_test::DrawPacketInfo> Packets(const std::vector<ULONG>& words) {
        return nivra_test::DecodeDrawPackets(words);
    }
    // Vertex v's words: its number, then v + 0.5 as x / y, then filler.
    float* VertexAt(ULONG v) { return reinterpret_cast<float*>(vertices_.data() + uint64_t{v} * stride_ / 4); }

    LayerSubObjects table_{};
    LayerSubObjects table3_{};
    LayerContext* ctx_ = nullptr;
    Hw3DContext* hw_ = nullptr;
    std::vector<ULONG> command_;
    ULONG* start_ = nullptr;
    std::vector<ULONG> vertices_;
    ULONG stride_ = 0;
    ULONG seen_ = 0;
    size_t submits_seen_ = 0;
    VertexLayout layout_{};
    SurfaceObject buffer_{};
    CmdAllocListEntry alloc_[16] = {};
    CmdPatchListEntry patch_[16] = {};
    HostServices services_{};
    const HostServices* saved_services_ = nullptr;
};

}  // namespace drawpk
