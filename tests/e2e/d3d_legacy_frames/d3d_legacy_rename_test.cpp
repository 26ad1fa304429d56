// Renaming of the older model's vertex and index buffers through its
// runtime stand-in over a device of the Direct3D runtime stand-in on the
// real kernel-mode driver: a lock of a buffer the engine may still read
// hands out another buffer of its rename chain (an idle one again, or a new
// one while the chain may grow) with the old contents unless the lock
// discards them, and every stream and index binding of the device's 3D
// context follows it. The buffers are drawn from through the Direct3D 9
// device functions; the engine runs when the test lets it or a lock of the
// kernel waits for the work sent before it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/legacy/legacy_callbacks.h"
#include "UserModeDX/legacy/legacy_exec_buffers.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/core/options.h"
#include "miniport/submit/fence_page.h"
#include "platform/ddrt/ddrt.h"
#include "platform/dxgkrnl/scheduler.h"
#include "tests/e2e/d3d_legacy_frames/legacy_records.h"
#include "tests/support/d3d_linked_road.h"

namespace {

using nivra_test::OldBuffer;
constexpr ULONG kVbHandle = 9, kIbHandle = 10;

class LegacyRenameTest : public nivra_test::OldRuntimeTest {
protected:
    void SetUp() override {
        OldRuntimeTest::SetUp();
        if (HasFatalFailure()) return;
        umd = D3dDeviceOf(d->handle());
        ASSERT_NE(umd, nullptr);
        ASSERT_NE(umd->hw3d, nullptr);
        ASSERT_EQ(nivra_test::CreateBuffers(*old, {&vb, &ib}), DD_OK);
        ASSERT_NE(vb.Object(), nullptr);
        ASSERT_NE(ib.Object(), nullptr);
    }
    void TearDown() override {
        for (OldBuffer* b : {&vb, &ib}) {
            if (!b->global.dwReserved1 || !old) continue;
            DD_DESTROYSURFACEDATA x = {};
            x.lpDD = old->dd();
            x.lpDDSurface = &b->local;
            old->callbacks().DestroyExecuteBuffer(&x);
        }
        OldRuntimeTest::TearDown();
    }

    // Binds the buffers as the runtime does: each under its surface handle
    // (CreateSurfaceEx), then a DrawPrimitives2 buffer naming the vertex
    // buffer at streams 1 and 3 and the index buffer as indices.
    void Bind() {
        ASSERT_EQ(nivra_test::SurfaceEx(*old, vb.local, kVbHandle), DD_OK);
        ASSERT_EQ(nivra_test::SurfaceEx(*old, ib.local, kIbHandle), DD_OK);
        ddrt::CommandBuffer b;
        b.Command(D3DDP2OP_SETSTREAMSOURCE, 2);
        b.Record(D3DHAL_DP2SETSTREAMSOURCE{1, kVbHandle, 16});
        b.Record(D3DHAL_DP2SETSTREAMSOURCE{3, kVbHandle, 16});
        b.Command(D3DDP2OP_SETINDICES, 1);
        b.Record(D3DHAL_DP2SETINDICES{kIbHandle, 2});
        ASSERT_EQ(old->DrawPrimitives2(b, ddrt::Dp2Call{}).ddrval, DD_OK);
        ASSERT_EQ(umd->hw3d->stream_buffer[1], vb.Object());
        ASSERT_EQ(umd->hw3d->stream_buffer[3], vb.Object());
        ASSERT_EQ(umd->hw3d->index_buffer, ib.Object());
    }
    // One triangle from the caller's memory: the draw stamps every bound buffer.
    void Draw() {
        static const float v[3][4] = {{0, 0, 0.5f, 1}, {8, 0, 0.5f, 1}, {0, 8, 0.5f, 1}};
        ASSERT_NO_FATAL_FAILURE(UseVertices(0x4 /* XYZRHW */, v, 16));
        const ULONG draw[3] = {4, 0, 1};
        ASSERT_EQ(d->Call(kSlotDrawPrimitive, draw), S_OK);
    }
    // Sends the device's work and lets the engine finish it (the draws
    // have no render target: what they drew does not matter here).
    void RunEngine() {
        ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        EXPECT_TRUE(dxgk::WaitForFence(device, dxgk::SubmittedFence(device)));
    }

    // Locks a buffer through the callback table, writes `fill` (unless 0)
    // and unlocks it; the pointer of the lock.
    uint8_t* Lock(OldBuffer& b, ULONG flags, uint8_t fill = 0, std::vector<uint8_t>* contents = nullptr) {
        uint8_t* p = nivra_test::LockBuffer(*old, b, flags);
        if (!p) return nullptr;
        if (contents) contents->assign(p, p + b.global.lPitch);
        if (fill) std::memset(p, fill, static_cast<size_t>(b.global.lPitch));
        nivra_test::UnlockBuffer(*old, b);
        return p;
    }

    D3dDevice* umd = nullptr;  // the driver's Direct3D device
    OldBuffer vb{256, DDSCAPS2_VERTEXBUFFER}, ib{64, DDSCAPS2_INDEXBUFFER};
};

bool All(const std::vector<uint8_t>& bytes, uint8_t value) {
    for (uint8_t b : bytes)
        if (b != value) return false;
    return !bytes.empty();
}

// The chain as the engine's progress lets it: a buffer not drawn from is
// locked in place; one the engine may read is renamed (a new buffer with
// its contents, every binding following it); once the engine has finished,
// the first buffer is idle and used again.
TEST_F(LegacyRenameTest, BusyBuffersAreRenamedAndIdleOnesReused) {
    ASSERT_NO_FATAL_FAILURE(Bind());
    SurfaceObject* first = vb.Object();
    uint8_t* first_data = Lock(vb, 0, 0x11);
    ASSERT_NE(first_data, nullptr);
    EXPECT_EQ(vb.Object(), first);  // never drawn from: no rename
    EXPECT_FALSE(D3dIsSurfaceBusy(umd, first));

    ASSERT_NO_FATAL_FAILURE(Draw());
    EXPECT_TRUE(D3dIsSurfaceBusy(umd, first));
    std::vector<uint8_t> seen;
    uint8_t* second_data = Lock(vb, 0, 0x22, &seen);
    SurfaceObject* second = vb.Object();
    ASSERT_NE(second, first);
    EXPECT_NE(second_data, first_data);
    EXPECT_TRUE(All(seen, 0x11)) << "the new buffer starts with the old contents";
    EXPECT_EQ(vb.global.fpVidMem, reinterpret_cast<ULONG_PTR>(second_data)) << "the global names the new memory";
    const Hw3DContext* hw = umd->hw3d;
    EXPECT_EQ(hw->stream_buffer[1], second);
    EXPECT_EQ(hw->stream_buffer[3], second);
    EXPECT_EQ(hw->stream_buffer[0], nullptr);
    EXPECT_EQ(hw->index_buffer, ib.Object()) << "another chain's binding stays";
    EXPECT_TRUE(D3dIsSurfaceBusy(umd, first));  // its draw has not run

    // Drawn again and discarded: a third buffer (the first is still busy).
    ASSERT_NO_FATAL_FAILURE(Draw());
    Lock(vb, DDLOCK_DISCARDCONTENTS, 0x33);
    SurfaceObject* third = vb.Object();
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(hw->stream_buffer[1], third);

    // The engine finishes: the next rename takes the first buffer again.
    ASSERT_NO_FATAL_FAILURE(Draw());
    RunEngine();
    EXPECT_FALSE(D3dIsSurfaceBusy(umd, first));
    EXPECT_FALSE(D3dIsSurfaceBusy(umd, second));
    uint8_t* again = Lock(vb, 0, 0, &seen);
    EXPECT_EQ(vb.Object(), first);
    EXPECT_EQ(again, first_data);
    EXPECT_TRUE(All(seen, 0x33)) << "the reused buffer gets the current contents";
    EXPECT_EQ(hw->stream_buffer[3], first);

    // The index buffer renames on its own.
    SurfaceObject* indices = ib.Object();
    ASSERT_NO_FATAL_FAILURE(Draw());
    Lock(ib, 0, 0x44);
    EXPECT_NE(ib.Object(), indices);
    EXPECT_EQ(hw->index_buffer, ib.Object());
    EXPECT_EQ(hw->stream_buffer[1], vb.Object());
}

// A lock that keeps the buffer the engine reads, and a driver or an
// application that never renames, lock the current buffer in place.
TEST_F(LegacyRenameTest, NoOverwriteAndNoRenamingKeepTheBuffer) {
    ASSERT_NO_FATAL_FAILURE(Bind());
    LayerContext* layer = umd->layer;
    const struct {
        const char* what;
        ULONG flags;
        ULONG option;
        uint64_t app;
    } cases[] = {
        {"no overwrite", DDLOCK_NOOVERWRITE, 0, 0},
        {"the option", DDLOCK_DISCARDCONTENTS, 1, 0},
        {"the application bit", 0, 0, kD3dAppNoRenaming},
    };
    for (const auto& c : cases) {
        SurfaceObject* before = vb.Object();
        layer->options->NivraDW_DisableVBRenaming = c.option;
        const uint64_t app = layer->app_flags;
        layer->app_flags |= c.app;
        ASSERT_NO_FATAL_FAILURE(Draw());
        Lock(vb, c.flags, 0x55);
        EXPECT_EQ(vb.Object(), before) << c.what;
        EXPECT_EQ(umd->hw3d->stream_buffer[1], before) << c.what;
        layer->options->NivraDW_DisableVBRenaming = 0;
        layer->app_flags = app;
    }
}

// The chain is bounded: with every buffer busy the lock waits on the
// current one (the engine then finishes), after which the oldest buffer is
// the idle one taken; destroying the buffer frees the whole chain and
// leaves no binding naming any of it.
TEST_F(LegacyRenameTest, FullChainWaitsAndDestroyUnbindsEveryBuffer) {
    ASSERT_NO_FATAL_FAILURE(Bind());
    std::vector<SurfaceObject*> chain = {vb.Object()};
    for (ULONG i = 1; i < kD3dRenameChainMost; ++i) {
        ASSERT_NO_FATAL_FAILURE(Draw());
        Lock(vb, DDLOCK_DISCARDCONTENTS, 0x66);
        for (SurfaceObject* b : chain) EXPECT_NE(vb.Object(), b) << i;
        chain.push_back(vb.Object());
    }
    ASSERT_NO_FATAL_FAILURE(Draw());
    Lock(vb, DDLOCK_DISCARDCONTENTS, 0x77);
    EXPECT_EQ(vb.Object(), chain.back()) << "a full chain of busy buffers grows no further";
    ASSERT_NO_FATAL_FAILURE(Draw());
    Lock(vb, DDLOCK_DISCARDCONTENTS, 0x88);
    EXPECT_EQ(vb.Object(), chain.front()) << "the oldest idle buffer comes back first";
    EXPECT_EQ(umd->hw3d->stream_buffer[1], chain.front());

    const size_t freed = d->CallsNamed("DeallocateCb").size();
    DD_DESTROYSURFACEDATA x = {};
    x.lpDD = old->dd();
    x.lpDDSurface = &vb.local;
    ASSERT_EQ(old->callbacks().DestroyExecuteBuffer(&x), DDHAL_DRIVER_HANDLED);
    EXPECT_GE(d->CallsNamed("DeallocateCb").size() - freed, chain.size()) << "every buffer of the chain is freed";
    EXPECT_EQ(x.ddRVal, DD_OK);
    EXPECT_EQ(vb.global.dwReserved1, 0u);
    for (ULONG s = 0; s < kHw3DStreams; ++s)
        for (SurfaceObject* b : chain) EXPECT_NE(umd->hw3d->stream_buffer[s], b) << s;
}

// The runtime hands the buffer's records over for a new buffer again: the
// chain of the old buffer is stale and is dropped at the next rename, and
// its fence slot goes back to the kernel, so that however often this
// happens one chain's slot stays taken.
TEST_F(LegacyRenameTest, ADroppedStaleChainGivesItsFenceSlotBack) {
    ASSERT_NO_FATAL_FAILURE(Bind());
    const uint32_t held = FencePageSlotsHeld(Ctx(), nullptr);
    for (ULONG round = 0; round < 3 * kD3dRenameChainMost; ++round) {
        if (round) {
            ASSERT_EQ(nivra_test::CreateBuffers(*old, {&vb}), DD_OK);
            ASSERT_NO_FATAL_FAILURE(Bind());
        }
        SurfaceObject* drawn = vb.Object();
        ASSERT_NO_FATAL_FAILURE(Draw());
        Lock(vb, DDLOCK_DISCARDCONTENTS, 0x11);
        EXPECT_NE(vb.Object(), drawn) << round;
        EXPECT_EQ(FencePageSlotsHeld(Ctx(), nullptr), held + 1) << round;
    }
}

// The application destroys the Direct3D device while a buffer's chain waits
// on fences of its stream, with a second device and its own older runtime
// alive: the first device's chain and the legacy context give their fence
// slots back with it, a later lock of the buffer and a command buffer for
// the device are refused, and destroying the buffer and
// the driver's context reaches nothing of the device. The second device
// goes on as before.
TEST_F(LegacyRenameTest, ChainsAndTheLegacyContextLetGoOfADestroyedDevice) {
    HRESULT hr = E_FAIL;
    std::unique_ptr<d3d9rt::Device> other = runtime->CreateDevice({}, &hr);
    ASSERT_NE(other, nullptr) << std::hex << hr;
    std::unique_ptr<ddrt::Runtime> other_old;
    ASSERT_NO_FATAL_FAILURE(nivra_test::StartOldRuntimeX8R8G8B8(other->handle(), &other_old));
    OldBuffer other_vb{256, DDSCAPS2_VERTEXBUFFER};
    ASSERT_EQ(nivra_test::CreateBuffers(*other_old, {&other_vb}), DD_OK);

    ASSERT_NO_FATAL_FAILURE(Bind());
    SurfaceObject* drawn = vb.Object();
    ASSERT_NO_FATAL_FAILURE(Draw());
    Lock(vb, DDLOCK_DISCARDCONTENTS, 0x11);
    SurfaceObject* renamed = vb.Object();
    ASSERT_NE(renamed, drawn);
    const uint32_t held = FencePageSlotsHeld(Ctx(), nullptr);

    ASSERT_EQ(runtime->DestroyDevice(d.get()), S_OK);
    umd = nullptr;
    // The chain's slot and the legacy context's go back (and the device's own).
    EXPECT_LE(FencePageSlotsHeld(Ctx(), nullptr) + 2, held);
    // The legacy context reached the kernel through the device: a lock
    // answers DDERR_GENERIC, and nothing is renamed.
    DD_LOCKDATA l = {};
    l.lpDD = old->dd();
    l.lpDDSurface = &vb.local;
    ASSERT_EQ(old->callbacks().LockExecuteBuffer(&l), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(l.ddRVal, DDERR_GENERIC);
    EXPECT_EQ(vb.Object(), renamed);
    ddrt::CommandBuffer empty;
    EXPECT_EQ(old->DrawPrimitives2(empty, ddrt::Dp2Call{}).ddrval, D3DERR_INVALIDCALL);
    EXPECT_EQ(other_old->DrawPrimitives2(empty, ddrt::Dp2Call{}).ddrval, DD_OK);
    EXPECT_NE(nivra_test::LockBuffer(*other_old, other_vb, 0), nullptr);
    nivra_test::UnlockBuffer(*other_old, other_vb);

    DD_DESTROYSURFACEDATA x = {};
    x.lpDD = old->dd();
    for (OldBuffer* b : {&vb, &ib}) {
        x.lpDDSurface = &b->local;
        ASSERT_EQ(old->callbacks().DestroyExecuteBuffer(&x), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(x.ddRVal, DD_OK);
        EXPECT_EQ(b->global.dwReserved1, 0u);
    }
    old.reset();
    x.lpDD = other_old->dd();
    x.lpDDSurface = &other_vb.local;
    ASSERT_EQ(other_old->callbacks().DestroyExecuteBuffer(&x), DDHAL_DRIVER_HANDLED);
    other_old.reset();
    EXPECT_EQ(runtime->DestroyDevice(other.get()), S_OK);
    EXPECT_EQ(FencePageSlotsHeld(Ctx(), nullptr), 0u) << "every fence slot is given back";
}

}  // namespace
