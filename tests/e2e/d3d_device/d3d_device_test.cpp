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

#include "nivra/chip_ids.h"
#include "platform/base/log.h"
#include "platform/base/platform_reset.h"
#include "platform/d3d9rt/d3d9rt.h"
#include "tools/decoder/command_decoder.h"

#ifdef NIVRA_E2E_REAL_KERNEL
#include "tests/support/scheduled_adapter.h"
#else
#include "platform/win32/win32.h"
#include "tests/support/answering_kernel.h"
#endif

namespace {

using nivra_test::DecodeCommands;
using nivra_test::PortEvent;

constexpr ULONG kStateFillMode = 8;
constexpr ULONG kFillWireframe = 2;

#ifdef NIVRA_E2E_REAL_KERNEL
using MachineBase = nivra_test::ScheduledAdapterTest;
#else
using MachineBase = ::testing::Test;
#endif

class D3dDeviceEndToEnd : public MachineBase {
protected:
    void SetUp() override {
#ifdef NIVRA_E2E_REAL_KERNEL
        MachineBase::SetUp();
        BootScheduled(nivra::kDevMolvarM400);
#else
        plat::PlatformResetBase();
        Win32Reset();
#endif
        std::string error;
        runtime = d3d9rt::Runtime::Load(NIVRA_UMD_PATH, &error);
        ASSERT_NE(runtime, nullptr) << error;
#ifdef NIVRA_E2E_REAL_KERNEL
        runtime->SetKernel(d3d9rt::MakeGraphicsKernel(device, chip->FrameBuffer(), FrameBufferBus()));
#else
        runtime->SetKernel(std::make_unique<nivra_test::AnsweringKernel>(nivra::kDevMolvarM400));
#endif
        ASSERT_EQ(runtime->OpenAdapter(), S_OK);
        HRESULT hr = E_FAIL;
        d = runtime->CreateDevice({}, &hr);
        ASSERT_NE(d, nullptr) << std::hex << hr;
    }

    void TearDown() override {
        if (runtime) runtime->DestroyDevice(d.get());
        d.reset();
        runtime.reset();  // closes the adapter and unloads the library
#ifdef NIVRA_E2E_REAL_KERNEL
        MachineBase::TearDown();
#endif
    }

    // Lets the machine run the submission with `fence`.
    bool Complete(ULONG fence) {
#ifdef NIVRA_E2E_REAL_KERNEL
        return dxgk::WaitForFence(device, fence);
#else
        return fence != 0;
#endif
    }

    std::unique_ptr<d3d9rt::Runtime> runtime;
    std::unique_ptr<d3d9rt::Device> d;
};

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

}  // namespace
