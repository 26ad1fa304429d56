// Surfaces on the simulated machine: a Direct3D device of the real driver
// with the layer's own surfaces, its allocations made by the kernel-mode
// driver through the runtime's callbacks, and an application lock that
// writes into the chip's video memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/resources.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/surface/surface_blt.h"
#include "layer/core/subobjects.h"
#include "layer/surface/surface_manager.h"
#include "nivra/standard_allocation_data.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/scheduler.h"
#include "tests/support/d3d_device.h"
#include "tests/support/scheduled_adapter.h"

namespace {

class SurfacesOnTheMachine : public nivra_test::ScheduledAdapterTest {
protected:
    void SetUp() override {
        ScheduledAdapterTest::SetUp();
        BootScheduled(nivra::kDevMolvarM400);
        nivra_test::LoadDirect3DDriver();
        SurfaceInstallSubObjects();  // the layer's surfaces instead of the recording ones
        runtime = d3d9rt::Runtime::Attach(UmdOpenAdapter);
        runtime->SetKernel(d3d9rt::MakeGraphicsKernel(device, chip->FrameBuffer(), FrameBufferBus()));
        ASSERT_EQ(runtime->OpenAdapter(), S_OK);
        HRESULT hr = E_FAIL;
        d = runtime->CreateDevice({}, &hr);
        ASSERT_NE(d, nullptr) << std::hex << hr;
    }
    void TearDown() override {
        if (runtime) runtime->DestroyDevice(d.get());
        d.reset();
        runtime.reset();
        nivra_test::UnloadDirect3DDriver();
        ScheduledAdapterTest::TearDown();
    }
    // The frame-buffer bytes of an allocation, or null when it is not in
    // CPU-visible video memory.
    uint8_t* VideoBytes(ULONG allocation) {
        dxgk::AllocationView v;
        if (!dxgk::FindAllocation(device, allocation, &v)) return nullptr;
        for (const dxgk::Segment& seg : dxgk::Segments(device).segments) {
            if (seg.id != v.segment || !seg.cpu_translated) continue;
            const uint64_t bus = seg.cpu_translated + v.offset;
            if (bus >= FrameBufferBus()) return chip->FrameBuffer() + (bus - FrameBufferBus());
        }
        return nullptr;
    }
    HRESULT CreateTexture(ULONG width, ULONG height, ULONG levels, HANDLE* out) {
        const D3DDDI_SURFACEINFO surface = {width, height, 1, nullptr, 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = D3DDDIFMT_A8R8G8B8;
        r.Pool = D3DDDIPOOL_VIDEOMEMORY;
        r.pSurfList = &surface;
        r.SurfCount = 1;
        r.MipLevels = levels;
        r.Flags = D3DDDIRF_TEXTURE;
        r.hResource = reinterpret_cast<HANDLE>(0x5150);
        const HRESULT hr = d->Call(kSlotCreateResource, &r);
        *out = r.hResource;
        return hr;
    }
    std::unique_ptr<d3d9rt::Runtime> runtime;
    std::unique_ptr<d3d9rt::Device> d;
};

TEST_F(SurfacesOnTheMachine, AnApplicationLockOfATextureWritesTheChipsVideoMemory) {
    HANDLE texture = nullptr;
    ASSERT_EQ(CreateTexture(64, 32, 3, &texture), S_OK);
    // One allocation for the chain, made by the kernel-mode driver from the
    // layer's surface: 64 x 32 x 4 bytes, then 32 x 16 and 16 x 8.
    const auto calls = d->CallsNamed("AllocateCb");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].result, S_OK);
    const ULONG allocation = calls[0].b;
    dxgk::AllocationView view;
    ASSERT_TRUE(dxgk::FindAllocation(device, allocation, &view));
    EXPECT_GE(view.size, uint64_t{256} * 32 + 128 * 16 + 64 * 8);
    uint8_t* video = VideoBytes(allocation);
    ASSERT_NE(video, nullptr);

    // Level 1 written through the pointer the lock returns.
    D3DDDIARG_LOCK lock = {};
    lock.hResource = texture;
    lock.SubResourceIndex = 1;
    ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
    ASSERT_NE(lock.pSurfData, nullptr);
    EXPECT_EQ(lock.Pitch, 128u);
    auto* p = static_cast<uint8_t*>(lock.pSurfData);
    for (ULONG y = 0; y < 16; ++y)
        for (ULONG x = 0; x < 32 * 4; ++x) p[y * lock.Pitch + x] = static_cast<uint8_t>(x * 7 + y);
    D3DDDIARG_UNLOCK unlock = {texture, 1, 0};
    ASSERT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
    EXPECT_EQ(d->CallsNamed("LockCb").size(), 1u);
    EXPECT_EQ(d->CallsNamed("UnlockCb").size(), 1u);

    // The bytes are in video memory at level 1's offset (after level 0's
    // 256 x 32 bytes).
    const uint8_t* level1 = video + 256 * 32;
    for (ULONG y = 0; y < 16; ++y)
        for (ULONG x = 0; x < 32 * 4; ++x)
            ASSERT_EQ(level1[y * 128 + x], static_cast<uint8_t>(x * 7 + y)) << x << "," << y;

    const size_t live = dxgk::LiveAllocations(device);
    ASSERT_EQ(d->Call(kSlotDestroyResource, texture), S_OK);
    EXPECT_EQ(dxgk::LiveAllocations(device), live - 1);
}

TEST_F(SurfacesOnTheMachine, ALevelInTheCallersMemoryIsLockedThere) {
    std::vector<uint8_t> level0(64 * 4 * 8), level1(32 * 4 * 4);
    const D3DDDI_SURFACEINFO surfaces[2] = {{64, 8, 1, level0.data(), 256, 0}, {32, 4, 1, level1.data(), 128, 0}};
    D3DDDIARG_CREATERESOURCE r = {};
    r.Format = D3DDDIFMT_A8R8G8B8;
    r.Pool = D3DDDIPOOL_SYSTEMMEM;
    r.pSurfList = surfaces;
    r.SurfCount = 2;
    r.MipLevels = 2;
    r.Flags = D3DDDIRF_TEXTURE;
    ASSERT_EQ(d->Call(kSlotCreateResource, &r), S_OK);
    EXPECT_TRUE(d->CallsNamed("AllocateCb").empty());  // the caller's memory, no allocation
    for (ULONG level = 0; level < 2; ++level) {
        D3DDDIARG_LOCK lock = {};
        lock.hResource = r.hResource;
        lock.SubResourceIndex = level;
        ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
        EXPECT_EQ(lock.pSurfData, level ? level1.data() : level0.data()) << level;
        EXPECT_EQ(lock.Pitch, level ? 128u : 256u);
        D3DDDIARG_UNLOCK unlock = {r.hResource, level, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
    }
    EXPECT_EQ(d->Call(kSlotDestroyResource, r.hResource), S_OK);
}

TEST_F(SurfacesOnTheMachine, AnEngineFillReachesTheChipsVideoMemory) {
    HANDLE texture = nullptr;
    ASSERT_EQ(CreateTexture(64, 32, 1, &texture), S_OK);
    const auto calls = d->CallsNamed("AllocateCb");
    ASSERT_EQ(calls.size(), 1u);
    uint8_t* video = VideoBytes(calls[0].b);
    ASSERT_NE(video, nullptr);
    std::memset(video, 0x11, 256 * 32);
    D3dDevice* core = D3dDeviceOf(d->handle());
    ASSERT_NE(core, nullptr);
    LayerContext* ctx = core->layer;
    SurfaceObject* s = D3dSubresourceSurface(D3dUsableResource(core, texture), 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->location, kSurfLocationLocal);
    // The engine fills the rectangle; the mask keeps the alpha byte.
    BltParams params = {kBltOpColorFill, 0, 0, 0};
    LONG rect[4] = {4, 2, 20, 10};
    BltRequest r = {};
    r.fill_color = 0xAABBCCDD;
    r.write_mask = 0x00FFFFFF;
    r.destination = s;
    r.dest_rect = rect;
    r.params = &params;
    ASSERT_EQ(BltSurface(ctx, &r), 0u);
    ASSERT_EQ(FlushCmdBuffer(ctx), 0u);
    ASSERT_TRUE(dxgk::WaitForFence(device, dxgk::SubmittedFence(device)));
    const ULONG pitch = s->pitch_bytes;
    for (ULONG y = 0; y < 12; ++y)
        for (ULONG x = 0; x < 24; ++x) {
            ULONG v;
            std::memcpy(&v, video + y * pitch + x * 4, 4);
            const bool inside = x >= 4 && x < 20 && y >= 2 && y < 10;
            ASSERT_EQ(v, inside ? 0x11BBCCDDu : 0x11111111u) << x << "," << y;
        }
    ASSERT_EQ(d->Call(kSlotDestroyResource, texture), S_OK);
}

// Standard allocations the graphics kernel made (the kernel-mode driver's
// data describes them), opened by the device: each surface is the one of
// that data, at the pitch the kernel gave it, so what an application writes
// through a lock of row y lands at y times that pitch in the chip's video
// memory. The shared primary of a 100-pixel mode at 32 bits has rows of 416
// bytes (whole 32-byte units) and is a primary; a shadow surface of 100
// pixels at 16 bits has rows of 200 (whole 4-byte units), not the 224 the
// layer would give a surface of its own.
TEST_F(SurfacesOnTheMachine, AnOpenedStandardAllocationIsTheKernelsAtItsPitch) {
    constexpr ULONG kWidth = 100, kHeight = 50;
    struct Case {
        const char* what;
        D3DKMDT_STANDARDALLOCATION_TYPE type;
        ULONG bytes, pitch;
        bool primary;
    };
    const Case cases[] = {
        {"shared primary", D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE, 4, 416, true},
        {"shadow", D3DKMDT_STANDARDALLOCATION_SHADOWSURFACE, 2, 200, false},
    };
    D3dDevice* core = D3dDeviceOf(d->handle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const D3DDDIFORMAT format = c.bytes == 4 ? D3DDDIFMT_A8R8G8B8 : D3DDDIFMT_R5G6B5;
        D3DKMDT_SHAREDPRIMARYSURFACEDATA primary = {kWidth, kHeight, format, {60, 1}, 0};
        D3DKMDT_SHADOWSURFACEDATA shadow = {kWidth, kHeight, format, 0};
        D3DKMT_HANDLE allocation = 0;
        ASSERT_EQ(dxgk::CreateStandardAllocation(device, c.type, c.primary ? static_cast<void*>(&primary) : &shadow,
                                                 &allocation),
                  STATUS_SUCCESS);
        dxgk::AllocationView view;
        ASSERT_TRUE(dxgk::FindAllocation(device, allocation, &view));
        // The runtime hands the driver the private data the allocation was made with.
        nivra::StandardAllocationData data;
        std::memcpy(&data, view.driver_allocation, sizeof data);
        ASSERT_EQ(data.pitch, c.pitch);
        D3DDDI_OPENALLOCATIONINFO info = {allocation, &data, sizeof data};
        D3DDDIARG_OPENRESOURCE open = {};
        open.NumAllocations = 1;
        open.pOpenAllocationInfo = &info;
        ASSERT_EQ(d->Call(kSlotOpenResource, &open), S_OK);
        EXPECT_TRUE(d->CallsNamed("AllocateCb").empty());
        SurfaceObject* s = D3dSubresourceSurface(D3dUsableResource(core, open.hResource), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ((s->kind_flags & kSurfKindPrimary) != 0, c.primary);
        EXPECT_EQ(s->width, kWidth);
        EXPECT_EQ(s->height, kHeight);

        D3DDDIARG_LOCK lock = {};
        lock.hResource = open.hResource;
        ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
        ASSERT_NE(lock.pSurfData, nullptr);
        EXPECT_EQ(lock.Pitch, c.pitch);
        for (ULONG y = 0; y < kHeight; ++y) {
            const ULONG v = 0xFF000000u | y << 8 | y;
            std::memcpy(static_cast<uint8_t*>(lock.pSurfData) + y * lock.Pitch + c.bytes * (kWidth - 1), &v, c.bytes);
        }
        const D3DDDIARG_UNLOCK unlock = {open.hResource, 0, 0};
        ASSERT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        const uint8_t* video = VideoBytes(allocation);
        ASSERT_NE(video, nullptr);
        for (ULONG y = 0; y < kHeight; ++y) {
            ULONG v = 0;
            std::memcpy(&v, video + y * c.pitch + c.bytes * (kWidth - 1), c.bytes);
            ASSERT_EQ(v, (0xFF000000u | y << 8 | y) & (c.bytes == 4 ? ~0u : 0xFFFFu)) << "row " << y;
        }
        EXPECT_EQ(d->Call(kSlotDestroyResource, open.hResource), S_OK);
        EXPECT_EQ(dxgk::DestroyAllocations(device, {allocation}), STATUS_SUCCESS);
    }
}

}  // namespace
