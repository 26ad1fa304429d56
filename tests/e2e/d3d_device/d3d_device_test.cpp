// The first frame of a Direct3D device, end to end.
//
// The runtime stand-in loads the driver library as the Direct3D runtime
// does, opens the adapter and creates a device with its command, allocation
// and patch-location buffers. The device sets state, ends an event query
// (a fence in the command stream) and flushes. In the host tree the
// command buffer passes the real kernel-mode driver's Render, Patch and
// SubmitCommand through the graphics kernel stand-in, the chip model runs
// it and writes the fence into the shared fence page; in the 32-bit tree,
// which has no kernel-mode driver, the runtime's kernel side answers on its
// own and completes the fences it finds in the stream. Either way the event
// query, asked through the device functions, reports the work done.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/log.h"
#include "tests/e2e/d3d_device/d3d_end_to_end.h"
#include "tools/decoder/command_decoder.h"

namespace {

using nivra_test::DecodeCommands;
using nivra_test::PortEvent;

constexpr ULONG kStateFillMode = 8;
constexpr ULONG kFillWireframe = 2;

using D3dDeviceEndToEnd = nivra_test::D3dEndToEnd;

TEST_F(D3dDeviceEndToEnd, TheFirstFrameTravelsToTheChipAndItsFenceComesBack) {
    // State, then an event query's end: a fence in the command stream.
    const D3DDDIARG_RENDERSTATE fill = {kStateFillMode, kFillWireframe};
    ASSERT_EQ(d->Call(kSlotSetRenderState, &fill), S_OK);
    D3DDDIARG_CREATEQUERY query = {D3DDDIQUERYTYPE_EVENT, nullptr};
    ASSERT_EQ(d->Call(kSlotCreateQuery, &query), S_OK);
    D3DDDIARG_ISSUEQUERY end = {query.hQuery, D3DDDIISSUE_END};
    ASSERT_EQ(d->Call(kSlotIssueQuery, &end), S_OK);
    D3DDDIARG_GETQUERYDATA data = {query.hQuery, nullptr};
    EXPECT_EQ(d->Call(kSlotGetQueryData, &data), S_FALSE);
    EXPECT_TRUE(d->CallsNamed("RenderCb").empty());

    ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
    const auto renders = d->CallsNamed("RenderCb");
    ASSERT_EQ(renders.size(), 1u);
    const d3d9rt::CallbackCall& render = renders[0];
    EXPECT_EQ(render.result, S_OK);
    ASSERT_GT(render.a, 0u);

    // The command words the driver wrote: the fence of the query.
    std::vector<uint32_t> words(render.data.size() / 4);
    std::memcpy(words.data(), render.data.data(), words.size() * 4);
    std::vector<PortEvent> fences;
    for (const PortEvent& e : DecodeCommands(words).PortEvents()) {
        if (e.kind == PortEvent::Fence) fences.push_back(e);
    }
    ASSERT_EQ(fences.size(), 1u) << DecodeCommands(words).ToString();
    EXPECT_EQ(fences[0].value, 1u);

    // The machine runs the buffer; the fence lands and the query reports.
    ASSERT_TRUE(Complete(render.d));
    EXPECT_EQ(d->Call(kSlotGetQueryData, &data), S_OK);
#ifdef NIVRA_E2E_REAL_KERNEL
    EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");
    EXPECT_EQ(dxgk::CompletedFence(device), render.d);
#endif
    // The fence page was mapped and a slot taken through escapes.
    EXPECT_GE(runtime->adapter_calls().size(), 3u);
    EXPECT_TRUE(d->GuardsIntact());
}

TEST_F(D3dDeviceEndToEnd, EveryFrameSignalsAgain) {
    D3DDDIARG_CREATEQUERY query = {D3DDDIQUERYTYPE_EVENT, nullptr};
    ASSERT_EQ(d->Call(kSlotCreateQuery, &query), S_OK);
    for (ULONG frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        D3DDDIARG_ISSUEQUERY end = {query.hQuery, D3DDDIISSUE_END};
        ASSERT_EQ(d->Call(kSlotIssueQuery, &end), S_OK);
        ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        const d3d9rt::CallbackCall render = d->CallsNamed("RenderCb").back();
        ASSERT_EQ(render.result, S_OK);
        ASSERT_TRUE(Complete(render.d));
        D3DDDIARG_GETQUERYDATA data = {query.hQuery, nullptr};
        EXPECT_EQ(d->Call(kSlotGetQueryData, &data), S_OK);
    }
    EXPECT_EQ(d->CallsNamed("RenderCb").size(), 3u);
    EXPECT_TRUE(d->GuardsIntact());
}

// A device on the generation-5 chip: its 3D row is the interim one, which
// still gives vertex declarations their layout records; it has no draw
// packets, so its draws fail with D3DERR_NOTAVAILABLE.
class D3dGeneration5EndToEnd : public nivra_test::D3dEndToEnd {
protected:
    D3dGeneration5EndToEnd() { device_id = nivra::kDevBrenixEvolution; }
};

TEST_F(D3dGeneration5EndToEnd, AVertexDeclarationIsMadeSetUsedAndDeleted) {
    constexpr UCHAR kFloat3 = 2, kPosition = 0, kNormal = 3;
    const D3DDDIVERTEXELEMENT elements[2] = {{0, 0, kFloat3, 0, kPosition, 0}, {0, 12, kFloat3, 0, kNormal, 0}};
    D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 2, elements};
    ASSERT_EQ(d->Call(kSlotCreateVertexShaderDecl, &decl), S_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(decl.hShader) & 1, 1u);
    ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, decl.hShader), S_OK);
    // A draw through it and the frame's fence back from the machine.
    const std::vector<float> vertices = {0, 0, 0, 0, 0, -1, 1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, -1};
    const D3DDDIARG_SETSTREAMSOURCEUM source = {0, 6 * 4, vertices.data()};
    ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &source), S_OK);
    const ULONG draw[3] = {4, 0, 1};  // one triangle of a list
    EXPECT_EQ(d->Call(kSlotDrawPrimitive, draw), D3DERR_NOTAVAILABLE);
    const uint16_t indices[3] = {0, 1, 2};
    const D3DDDIARG_SETINDICESUM ib = {2, indices};
    ASSERT_EQ(d->Call(kSlotSetIndicesUm, &ib), S_OK);
    {
        const ULONG indexed[6] = {4, 0, 0, 3, 0, 1};
        EXPECT_EQ(d->Call(kSlotDrawIndexedPrimitive, indexed), D3DERR_NOTAVAILABLE);
    }
    D3DDDIARG_CREATEQUERY query = {D3DDDIQUERYTYPE_EVENT, nullptr};
    ASSERT_EQ(d->Call(kSlotCreateQuery, &query), S_OK);
    D3DDDIARG_ISSUEQUERY end = {query.hQuery, D3DDDIISSUE_END};
    ASSERT_EQ(d->Call(kSlotIssueQuery, &end), S_OK);
    ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
    const d3d9rt::CallbackCall render = d->CallsNamed("RenderCb").back();
    ASSERT_EQ(render.result, S_OK);
    ASSERT_TRUE(Complete(render.d));
    D3DDDIARG_GETQUERYDATA data = {query.hQuery, nullptr};
    EXPECT_EQ(d->Call(kSlotGetQueryData, &data), S_OK);
    EXPECT_EQ(d->Call(kSlotDeleteVertexShaderDecl, decl.hShader), S_OK);
    EXPECT_TRUE(d->GuardsIntact());
}

}  // namespace
