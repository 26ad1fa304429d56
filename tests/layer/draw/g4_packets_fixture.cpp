/*
 * Builds a layer context on substituted host services and captures the command words its draws
 * produce. SetUp installs the services and sub-object tables, Open then creates the context and
 * gives it a command buffer, and UseVertices binds stream 0, so it has to follow Open. Submitted
 * buffers pile up in one process-wide list, while Fresh returns what has been written to the
 * current buffer since it was last called.
 */
#include "tests/layer/draw/g4_packets_fixture.h"

namespace drawpk {

std::vector<std::vector<ULONG>>& Submitted() {
    static std::vector<std::vector<ULONG>> s;
    return s;
}

namespace {
// The length is in bytes, hence the division by 4. The words are copied, so they stay readable
// after the command buffer is written again.
int32_t KeepBuffer(LayerContext* ctx, ULONG length, ULONG, ULONG) {
    const ULONG* w = static_cast<const ULONG*>(ctx->cmd_buffer);
    Submitted().emplace_back(w, w + length / 4);
    return 0;
}
}  // namespace

void G4PacketTest::SetUp() {
    ContextTest::SetUp();
    Submitted().clear();
    saved_services_ = HostGetServices();
    // A copy is installed, so a test can replace single hooks in services_ while the saved table
    // stays intact for TearDown.
    services_ = *saved_services_;
    services_.Render = KeepBuffer;
    HostInstallServices(&services_);
    table_ = layer_stubs::Table();
    Hw3DFillSubObjects(&table_, 4);
    DrawFillSubObjects(&table_);
    LayerInstallSubObjects(kSubObjectsAllRows, &table_);
    table3_ = layer_stubs::Table();
    Hw3DFillSubObjects(&table3_, 3);
    DrawFillSubObjects(&table3_);
    LayerInstallSubObjects(nivra::kChipGen3, &table3_);
}

void G4PacketTest::TearDown() {
    if (ctx_) {
        if (hw_) {
            // The layout bound by UseVertices is a member of the fixture, so the pointer is
            // dropped before the shader objects are destroyed.
            ScTablesOf(hw_)->current_layout = nullptr;
            ScDestroyShaderObjects(ctx_, hw_);
        }
        CtxDestroy(&ctx_);
    }
    hw_ = nullptr;
    if (!command_.empty()) plat::UserRangeRemove(start_);
    command_.clear();
    HostInstallServices(saved_services_);
    EXPECT_EQ(Live(), 0u);
    ContextTest::TearDown();
}

void G4PacketTest::Open(ULONG words, uint16_t device) {
    pai_ = ctxtest::Pai(device);
    ctx_ = Create();
    ASSERT_NE(ctx_, nullptr);
    hw_ = ctx_->current_3d;
    ASSERT_NE(hw_, nullptr);
    ASSERT_NE(ctx_->draw_ops, nullptr);
    // The runtime's buffer starts on a 16-byte boundary (4 spare words).
    command_.assign(words + 4, 0);
    ULONG* start = command_.data();
    while (reinterpret_cast<uintptr_t>(start) & 15) ++start;
    start_ = start;
    nivra_test::HandRuntimeBuffers(ctx_, start, words * 4, alloc_, patch_, 16);
    hw_->render_state[kRsFillMode] = 3;
    hw_->render_state[kRsCullMode] = 1;
    ScTablesOf(hw_)->current_input = 0x44;  // pre-transformed vertices with diffuse
    // Whatever creation left pending goes now.
    CtxFlushIfSubmitted(ctx_);
    // Starts the count after the words already in the buffer, so the first Fresh returns only what
    // the test itself adds.
    seen_ = Used();
    submits_seen_ = Submitted().size();
}

void G4PacketTest::UseVertices(ULONG count, ULONG size, ULONG stride, USHORT placement) {
    stride_ = stride;
    // Strides are bytes and storage is words: 3 vertices of stride 16 take 12 words, plus 4 spare.
    vertices_.assign(uint64_t{count} * stride / 4 + 4, 0);
    for (ULONG v = 0; v < count; ++v) {
        ULONG* w = vertices_.data() + uint64_t{v} * stride / 4;
        w[0] = v;
        // The number and two floats fill 12 bytes; smaller vertices carry the number alone.
        if (size >= 12) {
            const float xy[2] = {static_cast<float>(v) + 0.5f, static_cast<float>(v % 7)};
            std::memcpy(w + 1, xy, 8);
        }
    }
    layout_ = VertexLayout{};
    layout_.code = ScTablesOf(hw_)->current_input;  // the layout of the format code in force
    layout_.vertex_size = static_cast<uint16_t>(size);
    layout_.stream0_stride = static_cast<uint16_t>(stride);
    layout_.stream_count = 1;
    ScTablesOf(hw_)->current_layout = &layout_;
    hw_->stream_buffer[0] = placement == kHw3DPlacementNone ? nullptr : &buffer_;
    hw_->stream[0] = Hw3DStreamRecord{};
    hw_->stream[0].stride = stride;
    hw_->stream[0].size = count * stride;
    hw_->stream[0].placement = placement;
    hw_->stream[0].address = reinterpret_cast<uintptr_t>(vertices_.data());
}

std::vector<ULONG> G4PacketTest::Fresh() {
    // A submission since the last call: the current buffer starts over.
    if (Submitted().size() != submits_seen_) {
        submits_seen_ = Submitted().size();
        seen_ = 0;
    }
    const ULONG used = Used();
    const ULONG* base = static_cast<const ULONG*>(ctx_->cmd_buffer);
    // The clamp yields an empty result, not a reversed range, if the used count has dropped below
    // seen_.
    std::vector<ULONG> out(base + (seen_ < used ? seen_ : used), base + used);
    seen_ = used;
    return out;
}

}  // namespace drawpk
