// Locks and the other device functions that map onto one runtime callback:
// the lock-flag translation, the discard retry, dynamic buffers, unlocks,
// residency, priority and display mode.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layer/memory/sysmem_pool.h"
#include "nivra/allocation_private_data.h"

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "tests/support/d3d_device.h"

namespace {

using nivra_test::D3dDeviceTest;

// Drives the device's lock, unlock, residency, priority, display mode and present slots and checks
// which runtime callbacks they make and with what arguments. Most tests create a resource, call a
// slot and read the recorded callbacks by name, clearing the record first where a count matters.
// Armed faults make a chosen callback or layer stub fail, which shows how its error is translated.
// The stub logs show work done inside the layer that makes no callback.
TEST(LockFlags, LayerFlagsToRuntimeFlags) {
    struct Case {
        ULONG layer;
        ULONG runtime;
    };
    // LOCKENTIRE is part of each result, even for layer flags of 0. Other flags are added to it,
    // as the combined read-only and write-only case shows.
    const Case cases[] = {
        {0, D3DDDICB_LOCK_LOCKENTIRE},
        {kSurfLockReadOnly, D3DDDICB_LOCK_LOCKENTIRE | D3DDDICB_LOCK_READONLY},
        {kSurfLockWriteOnly, D3DDDICB_LOCK_LOCKENTIRE | D3DDDICB_LOCK_WRITEONLY},
        {kSurfLockDoNotWait, D3DDDICB_LOCK_LOCKENTIRE | D3DDDICB_LOCK_DONOTWAIT},
        {kSurfLockAperture, D3DDDICB_LOCK_LOCKENTIRE | D3DDDICB_LOCK_ACQUIREAPERTURE},
        {kSurfLockNoOverwrite, D3DDDICB_LOCK_LOCKENTIRE | D3DDDICB_LOCK_DISCARD},
        {kSurfLockDiscard, D3DDDICB_LOCK_LOCKENTIRE | D3DDDICB_LOCK_DISCARD},
        {kSurfLockReadOnly | kSurfLockWriteOnly,
         D3DDDICB_LOCK_LOCKENTIRE | D3DDDICB_LOCK_READONLY | D3DDDICB_LOCK_WRITEONLY},
        // The kind of resource locked says nothing about how.
        {kSurfLockTexture | kSurfLockRenderTarget | kSurfLockZBuffer, D3DDDICB_LOCK_LOCKENTIRE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        EXPECT_EQ(D3dLockCbFlags(c.layer), c.runtime);
    }
}

// Makes single-surface resources and wraps the lock and unlock slots. Lock checks the result
// itself and returns the argument struct, so a test can look at the pointer it got; Unlock returns
// the result, because several tests expect a refusal.
class LocksTest : public D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        d = OpenAndCreate();
        ASSERT_NE(d, nullptr);
    }
    HANDLE Create(D3DDDIFORMAT format, ULONG flags, ULONG width, ULONG height, ULONG pool = D3DDDIPOOL_VIDEOMEMORY) {
        // The surface description is a member because the create argument points at it. The next
        // Create overwrites it.
        surface = {width, height, 1, nullptr, 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = pool;
        r.pSurfList = &surface;
        r.SurfCount = 1;
        r.MipLevels = 1;
        // A new serial gives each resource its own runtime-side handle. The create replaces it
        // with the device's handle, which is what the function returns.
        r.hResource = reinterpret_cast<HANDLE>(0x6000 + ++serial);
        r.Flags = flags;
        EXPECT_EQ(d->Call(kSlotCreateResource, &r), S_OK);
        return r.hResource;
    }
    D3DDDIARG_LOCK Lock(HANDLE h, ULONG flags, HRESULT expected = S_OK) {
        // Zeroed first, so pSurfData stays null unless the driver fills it in.
        D3DDDIARG_LOCK l = {};
        l.hResource = h;
        l.Flags = flags;
        EXPECT_EQ(d->Call(kSlotLock, &l), expected);
        return l;
    }
    HRESULT Unlock(HANDLE h, ULONG flags = 0) {
        D3DDDIARG_UNLOCK u = {h, 0, flags};
        return d->Call(kSlotUnlock, &u);
    }
    D3DDDI_SURFACEINFO surface = {};
    d3d9rt::Device* d = nullptr;
    ULONG serial = 0;
};

TEST_F(LocksTest, ADiscardLockThatFailsOnceIsRetriedAfterAFlushWithoutReferences) {
    // A dynamic buffer in non-local memory: its lock flags are the
    // application's alone.
    HANDLE h = Create(D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER | D3DDDIRF_DYNAMIC, 4096, 1);
    d->ClearCalls();
    // One failure only: the first LockCb fails and the retry goes through, so the application's
    // lock succeeds.
    plat::FaultArm("d3d9rt.LockCb", 1, E_FAIL);
    const D3DDDIARG_LOCK l = Lock(h, D3DDDILOCK_DISCARD);
    EXPECT_NE(l.pSurfData, nullptr);
    const auto locks = d->CallsNamed("LockCb");
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks[0].b & D3DDDICB_LOCK_DISCARD, D3DDDICB_LOCK_DISCARD);
    // The first try may not claim that the buffer has no references, since commands not yet
    // flushed could still name it. Only the retry after the flush adds that flag.
    EXPECT_EQ(locks[0].b & D3DDDICB_LOCK_NOEXISTINGREFERENCE, 0u);
    EXPECT_EQ(locks[1].b & D3DDDICB_LOCK_NOEXISTINGREFERENCE, D3DDDICB_LOCK_NOEXISTINGREFERENCE);
    EXPECT_EQ(locks[1].result, S_OK);
    // A lock without discard is not retried.
    HANDLE plain = Create(D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER, 4096, 1);
    // The earlier fault was used up by the first lock, so it is armed again.
    plat::FaultArm("d3d9rt.LockCb", 1, E_FAIL);
    d->ClearCalls();
    // The runtime's E_FAIL comes back to the application as E_OUTOFMEMORY, after a single LockCb.
    Lock(plain, 0, E_OUTOFMEMORY);
    EXPECT_EQ(d->CallsNamed("LockCb").size(), 1u);
    EXPECT_TRUE(plat::LogContains("LH_LockAllocation::LockCb Fail...\r\n"));
}

TEST_F(LocksTest, AStillDrawingLockIsPassedOnAndOtherFailuresAreOutOfMemory) {
    HANDLE h = Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, 16, 16);
    // This fault sits in the layer's surface lock, not in the runtime callback. With DONOTWAIT its
    // failure reaches the application as still drawing, which tells it to try again later.
    plat::FaultArm("stub.SurfLock", 1);
    const D3DDDIARG_LOCK busy = Lock(h, D3DDDILOCK_DONOTWAIT, D3DERR_WASSTILLDRAWING);
    EXPECT_TRUE(plat::LogContains("LH_Lock::Lock Fail...\r\n"));
    EXPECT_EQ(busy.pSurfData, nullptr);
    HANDLE buffer = Create(D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER, 256, 1);
    // Here the runtime callback itself fails, and its E_FAIL turns into E_OUTOFMEMORY.
    plat::FaultArm("d3d9rt.LockCb", 1, E_FAIL);
    Lock(buffer, 0, E_OUTOFMEMORY);
}

TEST_F(LocksTest, NotifyOnlyLocksNothing) {
    HANDLE h = Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, 16, 16);
    d->ClearCalls();
    // The lock succeeds yet returns no pointer and makes no LockCb, so a caller must not write
    // through the result.
    const D3DDDIARG_LOCK l = Lock(h, D3DDDILOCK_NOTIFYONLY);
    EXPECT_EQ(l.pSurfData, nullptr);
    EXPECT_TRUE(d->CallsNamed("LockCb").empty());
    // Resource checks come before anything is locked: the application's
    // error, not a lack of memory.
    Lock(reinterpret_cast<HANDLE>(900), 0, D3DERR_INVALIDCALL);
    D3DDDIARG_UNLOCK u = {reinterpret_cast<HANDLE>(900), 0, 0};
    // An unknown handle gets a different answer from unlock than from lock: not locked, rather
    // than an invalid call.
    EXPECT_EQ(d->Call(kSlotUnlock, &u), D3DDDIERR_NOTLOCKED);
    D3DDDIARG_LOCK past = {};
    past.hResource = h;
    // The texture has one surface, index 0, so index 1 is the first past the end.
    past.SubResourceIndex = 1;
    EXPECT_EQ(d->Call(kSlotLock, &past), D3DERR_INVALIDCALL);
}

// Follows one mapping through repeated no-overwrite locks, a range lock and a discard. The
// callback counts run from the single ClearCalls after creation, so each expectation is a running
// total.
TEST_F(LocksTest, ADynamicVertexBufferKeepsItsMappingAcrossNoOverwriteLocks) {
    HANDLE h = Create(D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER | D3DDDIRF_DYNAMIC, 4096, 1);
    // The stand-in surface's bytes, which bound a range lock.
    D3dSetSurfParam(D3dDeviceOf(d->handle())->layer,
                    D3dResourceSurface(D3dUsableResource(D3dDeviceOf(d->handle()), h), 0), kSurfParamByteSize, 4096);
    d->ClearCalls();
    const D3DDDIARG_LOCK first = Lock(h, D3DDDILOCK_NOOVERWRITE);
    ASSERT_NE(first.pSurfData, nullptr);
    EXPECT_EQ(Unlock(h), S_OK);
    const D3DDDIARG_LOCK second = Lock(h, D3DDDILOCK_NOOVERWRITE);
    EXPECT_EQ(second.pSurfData, first.pSurfData);
    // Two locks but one LockCb: the second was answered from the kept mapping.
    EXPECT_EQ(d->CallsNamed("LockCb").size(), 1u);
    EXPECT_TRUE(d->CallsNamed("UnlockCb").empty());  // unlocking keeps the mapping
    // A range lock is the mapping plus the offset.
    D3DDDIARG_LOCK range = {};
    range.hResource = h;
    range.Flags = D3DDDILOCK_NOOVERWRITE | D3DDDILOCK_RANGEVALID;
    // The offset is in bytes: 256 into the 4096 set above as the surface's size, so the range
    // starts within bounds.
    range.Range[0] = 256;
    ASSERT_EQ(d->Call(kSlotLock, &range), S_OK);
    EXPECT_EQ(static_cast<uint8_t*>(range.pSurfData), static_cast<uint8_t*>(first.pSurfData) + 256);
    // A discard lock gives the mapping up and locks again.
    Lock(h, D3DDDILOCK_DISCARD);
    // The discard must release the kept mapping before it locks again, which makes this the first
    // UnlockCb and the second LockCb of the test.
    EXPECT_EQ(d->CallsNamed("UnlockCb").size(), 1u);
    EXPECT_EQ(d->CallsNamed("LockCb").size(), 2u);
}

TEST_F(LocksTest, UnlockOfASurfaceNotLockedIsRefusedAndATextureMarksItsBindings) {
    HANDLE h = Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, 16, 16);
    // Cleared after the create, so that only what the unlock does is counted.
    layer_stubs::ClearLogs();
    EXPECT_EQ(Unlock(h), D3DDDIERR_SURFACENOTLOCKED);
    EXPECT_TRUE(plat::LogContains("LH_Unlock::Unlock_Helper Failed...\r\n"));
    EXPECT_EQ(layer_stubs::Count("SurfBindingsDirty"), 0);  // the refused unlock changes nothing
    Lock(h, 0);
    // Cleared again after the lock, so the one dirty mark counted below comes from the unlock.
    layer_stubs::ClearLogs();
    EXPECT_EQ(Unlock(h), S_OK);
    EXPECT_EQ(layer_stubs::Count("SurfBindingsDirty"), 1);
    // An ordinary texture format skips the video step.
    EXPECT_EQ(layer_stubs::Count("VideoCall 1"), 0);
    HANDLE video = Create(D3DDDIFMT_YUY2, D3DDDIRF_TEXTURE, 16, 16);
    layer_stubs::ClearLogs();
    Lock(video, 0);
    // For a YUY2 texture the video call is already made at the lock, before any unlock.
    EXPECT_EQ(layer_stubs::Count("VideoCall 1"), 1);
}

TEST_F(LocksTest, ResidencyAnswers) {
    HANDLE a = Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, 16, 16);
    HANDLE b = Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, 16, 16);
    const ULONG km_b = d->CallsNamed("AllocateCb").back().c;
    const HANDLE both[] = {a, b};
    D3DDDIARG_QUERYRESOURCERESIDENCY q = {both, 2};
    EXPECT_EQ(d->Call(kSlotQueryResourceResidency, &q), S_OK);
    // Only b changes; a stays resident. The answer for the list is therefore that of its least
    // resident member: shared memory here, not resident in the next step.
    kernel->SetResidency(km_b, D3DDDI_RESIDENCYSTATUS_RESIDENTINSHAREDMEMORY);
    EXPECT_EQ(d->Call(kSlotQueryResourceResidency, &q), D3DDDI_RESIDENT_IN_SHARED);
    kernel->SetResidency(km_b, D3DDDI_RESIDENCYSTATUS_NOTRESIDENT);
    EXPECT_EQ(d->Call(kSlotQueryResourceResidency, &q), D3DDDI_NOT_RESIDENT);
    // A status the driver has no answer for is a failure, not a guess at residency.
    kernel->SetResidency(km_b, 7);
    EXPECT_EQ(d->Call(kSlotQueryResourceResidency, &q), E_FAIL);
    D3DDDIARG_QUERYRESOURCERESIDENCY empty = {both, 0};
    // A count of 0 fails even though the list pointer is valid.
    EXPECT_EQ(d->Call(kSlotQueryResourceResidency, &empty), E_FAIL);
    const HANDLE unknown[] = {reinterpret_cast<HANDLE>(999)};
    D3DDDIARG_QUERYRESOURCERESIDENCY bad = {unknown, 1};
    EXPECT_EQ(d->Call(kSlotQueryResourceResidency, &bad), E_INVALIDARG);
    // b still has the status 7, which alone would give E_FAIL. Getting E_OUTOFMEMORY shows that
    // the callback's own error is passed on unchanged.
    plat::FaultArm("d3d9rt.QueryResidencyCb", 1, static_cast<int32_t>(E_OUTOFMEMORY));
    EXPECT_EQ(d->Call(kSlotQueryResourceResidency, &q), E_OUTOFMEMORY);
}

TEST_F(LocksTest, PriorityDisplayModeAndPresentNameTheRightAllocations) {
    HANDLE primary = Create(D3DDDIFMT_X8R8G8B8, D3DDDIRF_PRIMARY | D3DDDIRF_RENDERTARGET, 64, 64);
    // Copied before the texture is created, since after that the last AllocateCb would be the
    // texture's.
    const d3d9rt::CallbackCall alloc = d->CallsNamed("AllocateCb").back();
    HANDLE texture = Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, 16, 16);

    D3DDDIARG_SETPRIORITY p = {primary, 3};
    EXPECT_EQ(d->Call(kSlotSetPriority, &p), S_OK);
    // Priority is set by the resource's handle, while the display mode and present checks below
    // compare the allocation's own.
    EXPECT_EQ(d->CallsNamed("SetPriorityCb").back().handle, alloc.handle);
    EXPECT_EQ(d->CallsNamed("SetPriorityCb").back().a, 3u);
    // Goes through the function table directly to pass a null device. Slot numbers start at 1 and
    // the table at 0, hence the subtraction.
    EXPECT_EQ(d->funcs().slot[kSlotSetPriority - 1](nullptr, &p), E_INVALIDARG);

    D3DDDIARG_SETDISPLAYMODE mode = {primary, 0};
    EXPECT_EQ(d->Call(kSlotSetDisplayMode, &mode), S_OK);
    EXPECT_EQ(d->CallsNamed("SetDisplayModeCb").back().a, alloc.b);
    D3DDDIARG_SETDISPLAYMODE not_primary = {texture, 0};
    EXPECT_EQ(d->Call(kSlotSetDisplayMode, &not_primary), S_OK);
    // A resource that is not a primary is accepted but sends nothing on, so the count stays at the
    // one call made for the primary.
    EXPECT_EQ(d->CallsNamed("SetDisplayModeCb").size(), 1u);
    // The primary has a single surface, so index 1 is out of range and is refused.
    D3DDDIARG_SETDISPLAYMODE past = {primary, 1};
    EXPECT_EQ(d->Call(kSlotSetDisplayMode, &past), E_INVALIDARG);

    D3DDDIARG_PRESENT present = {};
    present.hSrcResource = primary;
    EXPECT_EQ(d->Call(kSlotPresent, &present), S_OK);
    EXPECT_EQ(d->CallsNamed("PresentCb").back().a, alloc.b);
    // No destination was given, and the callback's destination is 0.
    EXPECT_EQ(d->CallsNamed("PresentCb").back().b, 0u);
    present.hSrcResource = reinterpret_cast<HANDLE>(999);
    EXPECT_EQ(d->Call(kSlotPresent, &present), E_INVALIDARG);
}

TEST_F(LocksTest, AllocationsAreRefusedWhileACallbackErrorIsPending) {
    LayerContext* ctx = Core(d)->layer;
    SurfCreateDesc desc = {};
    desc.placement = kSurfLocationLocal;
    SysMemSurfaceAllocation surface_allocation = {};
    nivra::AllocationPrivateData head = {};
    head.Size = 4096;
    std::memcpy(surface_allocation.record, &head, sizeof surface_allocation.record);
    surface_allocation.description = &desc;
    SysMemBlock block = {};
    SysMemRequest req = {};
    req.size = 4096;
    req.block = &block;
    // The request only points at the block, the surface allocation and, through that, the
    // description. All of them must outlive the calls below.
    req.surface = &surface_allocation;
    d->ClearCalls();
    // Set by hand to stand for an earlier callback failure. While it is nonzero, both the
    // allocation and the free return before reaching the runtime.
    ctx->error_word = static_cast<ULONG>(E_FAIL);
    EXPECT_EQ(LH_Allocate(ctx, &req), kLayerOutOfMemory);
    EXPECT_EQ(LH_Deallocate(ctx, &block), kLayerOutOfMemory);
    EXPECT_TRUE(d->calls().empty());
    // A flush clears the word; the next allocation reaches the runtime.
    EXPECT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
    EXPECT_EQ(LH_Allocate(ctx, &req), 0u);
    ASSERT_EQ(d->CallsNamed("AllocateCb").size(), 1u);
    // The runtime's allocation handle ends up in the block, where the later free finds it.
    EXPECT_EQ(block.handles[1], d->CallsNamed("AllocateCb")[0].b);
    // A block naming neither a resource nor an allocation is nothing to free.
    SysMemBlock empty = {};
    EXPECT_EQ(LH_Deallocate(ctx, &empty), 0u);
    EXPECT_EQ(LH_Deallocate(ctx, &block), 0u);
    // Two frees succeeded but only the one for the filled block made a callback.
    EXPECT_EQ(d->CallsNamed("DeallocateCb").size(), 1u);
    // Without a surface the block comes from the layer's own heap.
    SysMemRequest plain = {};
    plain.size = 64;
    plain.block = &block;
    EXPECT_EQ(LH_Allocate(ctx, &plain), kSysMemNotImplemented);
}

}  // namespace
