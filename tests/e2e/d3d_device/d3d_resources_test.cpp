// Resources of a Direct3D device on the real kernel-mode driver: the
// allocation the kernel builds from the driver's 200-byte private data.
#include <gtest/gtest.h>

#include <cstring>

#include "UserModeDX/front/resources.h"
#include "nivra/allocation_private_data.h"
#include "tests/support/d3d_device.h"
#include "tests/support/scheduled_adapter.h"

namespace {

// Creates one video-memory render target through the driver and follows it into the kernel: the
// recorded allocation callback gives the private data and the handles, the kernel's view and
// description are compared with the requested surface, and a lock and a destroy finish its life.
// SetUp boots the adapter and loads the driver before the runtime attaches to its entry point, and
// the kernel is set before the adapter opens; TearDown undoes this in reverse, with the device
// gone before the runtime.
class D3dResourcesOnTheKernel : public nivra_test::ScheduledAdapterTest {
protected:
    void SetUp() override {
        ScheduledAdapterTest::SetUp();
        BootScheduled(nivra::kDevMolvarM400);
        nivra_test::LoadDirect3DDriver();
        runtime = d3d9rt::Runtime::Attach(UmdOpenAdapter);
        runtime->SetKernel(d3d9rt::MakeGraphicsKernel(device, chip->FrameBuffer(), FrameBufferBus()));
        ASSERT_EQ(runtime->OpenAdapter(), S_OK);
        HRESULT hr = E_FAIL;
        d = runtime->CreateDevice({}, &hr);
        ASSERT_NE(d, nullptr) << std::hex << hr;
    }
    void TearDown() override {
        // A fatal failure in the base SetUp does not stop this one by itself, but TearDown runs
        // after any failed assertion, so the runtime may not exist yet.
        if (runtime) runtime->DestroyDevice(d.get());
        d.reset();
        runtime.reset();
        nivra_test::UnloadDirect3DDriver();
        ScheduledAdapterTest::TearDown();
    }
    std::unique_ptr<d3d9rt::Runtime> runtime;
    std::unique_ptr<d3d9rt::Device> d;
};

TEST_F(D3dResourcesOnTheKernel, TheKernelBuildsTheAllocationFromTheDriversPrivateData) {
    const D3DDDI_SURFACEINFO surface = {120, 40, 1, nullptr, 0, 0};
    D3DDDIARG_CREATERESOURCE r = {};
    r.Format = D3DDDIFMT_R5G6B5;
    r.Pool = D3DDDIPOOL_VIDEOMEMORY;
    r.pSurfList = &surface;
    r.SurfCount = 1;
    r.hResource = reinterpret_cast<HANDLE>(0x4321);
    r.Flags = D3DDDIRF_RENDERTARGET;
    ASSERT_EQ(d->Call(kSlotCreateResource, &r), S_OK);
    const auto calls = d->CallsNamed("AllocateCb");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].result, S_OK);
    ASSERT_EQ(calls[0].data.size(), nivra::kAllocationPrivateDataSize);
    ULONG pitch = 0;
    // The pitch is four bytes at offset 96 of the private data: 120 pixels of 2 bytes make 240.
    std::memcpy(&pitch, calls[0].data.data() + 96, 4);
    EXPECT_EQ(pitch, 240u);
    EXPECT_EQ(calls[0].a, 0xCAFEBABEu);

    // What the kernel-mode driver made of it.
    dxgk::AllocationView view;
    ASSERT_TRUE(dxgk::FindAllocation(device, calls[0].b, &view));
    EXPECT_NE(view.resource, 0u);
    EXPECT_EQ(view.resource, calls[0].c);
    // At least 240 * 40 = 9600 bytes; a larger size is accepted, so rounding up does not fail the
    // test.
    EXPECT_GE(view.size, uint64_t{240} * 40);
    DXGKARG_DESCRIBEALLOCATION desc = {};
    ASSERT_EQ(dxgk::DescribeAllocation(device, calls[0].b, &desc), STATUS_SUCCESS);
    EXPECT_EQ(desc.Width, 120u);
    EXPECT_EQ(desc.Height, 40u);

    // A lock reaches the allocation's memory; destroying frees it in the kernel.
    D3DDDIARG_LOCK lock = {};
    lock.hResource = r.hResource;
    ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
    EXPECT_NE(lock.pSurfData, nullptr);
    EXPECT_EQ(lock.Pitch, 240u);
    D3DDDIARG_UNLOCK unlock = {r.hResource, 0, 0};
    EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
    // Counted just before the destroy, so the device's other allocations do not matter: exactly
    // one has to go.
    const size_t live = dxgk::LiveAllocations(device);
    ASSERT_EQ(d->Call(kSlotDestroyResource, r.hResource), S_OK);
    EXPECT_EQ(dxgk::LiveAllocations(device), live - 1);
}

}  // namespace
