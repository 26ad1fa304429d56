// The scene word and the registry of legacy driver-context records, device
// records and surface directories.
#include <gtest/gtest.h>

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/core/mem_alloc.h"
#include "tests/support/d3d_device.h"

namespace {

using nivra_test::D3dDeviceTest;

// Exercises the process-wide state behind the older model: the scene word, the owner id list with
// its current owner, the track nodes, and the links between context records, device records and
// directories. Most tests make a context record with NewContext, let D3dGetLayerContext attach a
// layer context, register stack-built device records against it, and then take everything down in
// the order unlink, release. Several compare the tracked allocation count before and after, so
// whatever a call makes must be gone by the end. Because the state outlives a single call, some
// tests start from D3dLegacyReset.
class LegacyRegistryTest : public D3dDeviceTest {
protected:
    // The record comes from the tagged heap, not the stack, because D3dReleaseLegacyContext gives
    // it back: the tests see the live count return to its earlier value.
    D3dLegacyContextRecord* NewContext() {
        void* p = nullptr;
        EXPECT_EQ(HostAllocTagged(sizeof(D3dLegacyContextRecord), kTagLayer, &p), kLayerOk);
        auto* c = static_cast<D3dLegacyContextRecord*>(p);
        c->in_use = 1;
        c->owner_value = 7;
        c->adapter_info = kernel->adapter_info.data();
        return c;
    }
};

TEST_F(LegacyRegistryTest, TheSceneWordStartsClear) {
    EXPECT_EQ(D3dLegacySceneWord(), 0u);
    D3dSetLegacySceneWord(1);
    EXPECT_EQ(D3dLegacySceneWord(), 1u);
    // The reset has to clear a word that was really set, which is why 1 is stored and read back
    // first.
    D3dLegacyReset();
    EXPECT_EQ(D3dLegacySceneWord(), 0u);
}

TEST_F(LegacyRegistryTest, AContextGetsItsLayerContextOnFirstUseAndKeepsIt) {
    // Taken before NewContext, so the count matches again only when both the record and its layer
    // context are gone.
    const size_t before = plat::TrackedLiveCount();
    D3dLegacyContextRecord* c = NewContext();
    LayerContext* first = D3dGetLayerContext(c);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, kClientKindLegacy);
    // The second call must return the stored pointer; a fresh layer context here would also upset
    // the final count.
    EXPECT_EQ(D3dGetLayerContext(c), first);
    D3dReleaseLegacyContext(c);
    EXPECT_EQ(plat::TrackedLiveCount(), before);
}

TEST_F(LegacyRegistryTest, ARecordStillReferringToAContextDefersItsRelease) {
    const size_t before = plat::TrackedLiveCount();
    D3dLegacyContextRecord* c = NewContext();
    ASSERT_NE(D3dGetLayerContext(c), nullptr);
    D3dLegacyDirectory directory = {};
    // The second field ties the record to the context and the third to the directory. The first is
    // what holds back the release, the second is the key that D3dFindDeviceRecord searches by.
    D3dLegacyDeviceRecord record = {nullptr, c, &directory};
    D3dRegisterDeviceRecord(&record);
    EXPECT_EQ(D3dFindDeviceRecord(&directory), &record);
    D3dReleaseLegacyContext(c);
    // Reading c after the release is valid only because the registered record postponed it.
    EXPECT_EQ(c->release_pending, 1u);  // still alive: the record refers to it
    EXPECT_NE(c->layer, nullptr);
    // This frees c as well, so nothing below may touch it.
    D3dUnlinkDeviceRecord(c, &record);   // the last reference: released now
    EXPECT_EQ(D3dFindDeviceRecord(&directory), nullptr);
    EXPECT_EQ(plat::TrackedLiveCount(), before);
}

TEST_F(LegacyRegistryTest, ForgettingADirectoryDropsItsReferencesOwnerAndPalettes) {
    D3dLegacyContextRecord* c = NewContext();
    ASSERT_NE(D3dGetLayerContext(c), nullptr);
    void* p = nullptr;
    ASSERT_EQ(HostAllocTagged(sizeof(D3dLegacyDirectory), kTagLayer, &p), kLayerOk);
    auto* directory = static_cast<D3dLegacyDirectory*>(p);
    directory->owner = c;
    void* palettes = nullptr;
    ASSERT_EQ(HostAllocTagged(2 * sizeof(void*), kTagLayer, &palettes), kLayerOk);
    directory->palettes = static_cast<void**>(palettes);
    directory->palettes[0] = directory;  // any non-null palette
    // Two slots are declared but only slot 0 is filled by the test, and one DestroyPalette is
    // expected below.
    directory->palette_count = 2;
    D3dRegisterDirectory(directory);
    D3dLegacyDeviceRecord record = {nullptr, c, directory};
    D3dRegisterDeviceRecord(&record);
    // The id must be registered before it becomes the current owner, since D3dRegisterOwnerId does
    // not list an id that is already current. In this order it sits in both places, and forgetting
    // the directory has to remove it from both.
    D3dRegisterOwnerId(HostGetOwnerId());
    D3dSetCurrentOwner(HostGetOwnerId());
    // Empties the call log so that the DestroyPalette count covers D3dForgetSurface alone.
    layer_stubs::ClearLogs();

    D3dForgetSurface(directory);
    EXPECT_EQ(record.directory, nullptr);
    EXPECT_FALSE(D3dHasOwnerId(HostGetOwnerId()));
    EXPECT_EQ(D3dCurrentOwner(), 0u);
    EXPECT_EQ(layer_stubs::Count("DestroyPalette"), 1);
    // Forgetting the directory cleared the record's directory but did not unlink the record. It
    // must go before the context, or the release would be deferred.
    D3dUnlinkDeviceRecord(c, &record);
    D3dReleaseLegacyContext(c);
}

TEST_F(LegacyRegistryTest, ALegacyLockRecordsWhatItHandsOutInTheOwnerRecord) {
    D3dLegacyContextRecord* c = NewContext();
    LayerContext* ctx = D3dGetLayerContext(c);
    ASSERT_NE(ctx, nullptr);
    const SurfaceServices* sv = D3dSurfaces(ctx);
    SurfCreateDesc desc = {};
    desc.placement = kSurfLocationSystem;
    desc.width = 16;
    desc.height = 4;
    desc.depth = 1;
    desc.format = 0x2030;
    SurfaceObject* s = nullptr;
    ASSERT_EQ(sv->Create(ctx, &desc, &s), 0u);
    ASSERT_EQ(sv->Place(ctx, s), 0u);
    D3dLegacyDirectory directory = {};
    D3dLegacySurfaceOwner owner = {};
    D3dLegacySurface surface = {s, &directory, &owner, 0};
    EXPECT_EQ(D3dLegacySurfaceObject(&surface), s);
    // The rectangle covers the whole 16 x 4 surface. The same lock record is reused for every
    // attempt below; only the state around it changes.
    D3dLegacyLockRecord lock = {c, &surface, 0, 1, {0, 0, 16, 4}, nullptr, 0};

    // No device record serves the directory yet: refused, nothing recorded.
    EXPECT_EQ(D3dLegacyLock(&lock), E_FAIL);
    EXPECT_EQ(owner.locked_data, nullptr);
    D3dLegacyDeviceRecord record = {nullptr, c, &directory};
    D3dRegisterDeviceRecord(&record);
    layer_stubs::ClearLogs();
    ASSERT_EQ(D3dLegacyLock(&lock), S_OK);
    EXPECT_EQ(layer_stubs::Count("SurfLock 0"), 1);
    ASSERT_NE(lock.data, nullptr);
    EXPECT_EQ(owner.locked_data, lock.data);
    // 16 pixels of 4 bytes each give a pitch of 64.
    EXPECT_EQ(owner.locked_pitch, 64u);
    SurfLockRequest unlock = {};
    unlock.surface = s;
    EXPECT_EQ(sv->Evict(ctx, &unlock), 0u);

    // A failed lock leaves the owner record as it was.
    owner = {};
    // The injected failure of the layer's lock reaches the caller as D3DERR_WASSTILLDRAWING. The
    // owner record was zeroed just before, so a null locked_data shows that the failed call wrote
    // nothing there.
    plat::FaultArm("stub.SurfLock", 1, 0);
    EXPECT_EQ(D3dLegacyLock(&lock), D3DERR_WASSTILLDRAWING);
    EXPECT_EQ(owner.locked_data, nullptr);
    // Without a surface or a record: refused.
    surface.surface = nullptr;
    EXPECT_EQ(D3dLegacyLock(&lock), E_FAIL);
    EXPECT_EQ(D3dLegacyLock(nullptr), E_FAIL);

    // The local pointer s is still needed here, because the legacy surface's own pointer was
    // cleared for the refusal check.
    sv->Free(ctx, s);
    D3dUnlinkDeviceRecord(c, &record);
    D3dReleaseLegacyContext(c);
}

TEST_F(LegacyRegistryTest, OwnerIdsAreListedOnceUpTo128AndUnregisteringClosesTheGap) {
    // Runs one id past the limit, offering 1 to 129 to a list that holds 128.
    for (ULONG id = 1; id <= kD3dMaxOwnerIds + 1; ++id) D3dRegisterOwnerId(id);
    EXPECT_EQ(D3dOwnerIdCount(), kD3dMaxOwnerIds);
    EXPECT_TRUE(D3dHasOwnerId(kD3dMaxOwnerIds));
    EXPECT_FALSE(D3dHasOwnerId(kD3dMaxOwnerIds + 1));  // the 129th is not listed
    D3dRegisterOwnerId(5);                              // already listed: nothing
    EXPECT_EQ(D3dOwnerIdCount(), kD3dMaxOwnerIds);

    // Removing one closes the gap, so there is room for one more.
    D3dUnregisterOwnerId(5);
    EXPECT_FALSE(D3dHasOwnerId(5));
    EXPECT_EQ(D3dOwnerIdCount(), kD3dMaxOwnerIds - 1);
    // The neighbour of the removed id and the last one listed must both still be found after the
    // gap is closed.
    EXPECT_TRUE(D3dHasOwnerId(6));
    EXPECT_TRUE(D3dHasOwnerId(kD3dMaxOwnerIds));
    D3dRegisterOwnerId(kD3dMaxOwnerIds + 1);
    EXPECT_TRUE(D3dHasOwnerId(kD3dMaxOwnerIds + 1));

    // The current owner is not listed again, and unregistering clears it.
    D3dLegacyReset();
    // Being current and being listed are separate states: id 9 is current, so registering it
    // leaves the list alone. Once unregistering has cleared the current owner, the same call does
    // list it.
    D3dSetCurrentOwner(9);
    D3dRegisterOwnerId(9);
    EXPECT_FALSE(D3dHasOwnerId(9));
    D3dUnregisterOwnerId(9);
    EXPECT_EQ(D3dCurrentOwner(), 0u);
    D3dRegisterOwnerId(9);
    EXPECT_TRUE(D3dHasOwnerId(9));
}

TEST_F(LegacyRegistryTest, ATrackNodeIsMadeOncePerOwnerAndRegistersTheCaller) {
    D3dLegacyReset();
    const size_t before = plat::TrackedLiveCount();
    // Only the addresses of these two variables matter; they serve as distinct owner keys.
    int owner_a = 0, owner_b = 0;
    EXPECT_EQ(D3dFindSurfaceTrackNode(nullptr), nullptr);
    D3dSurfaceTrackNode* a = D3dFindSurfaceTrackNode(&owner_a);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->first_capacity, kD3dTrackTableEntries);
    EXPECT_EQ(a->second_capacity, kD3dTrackTableEntries);
    // Writing the last entry of each table touches the far end of what the stated capacity
    // promises.
    a->first_table[kD3dTrackTableEntries - 1] = 1;  // the tables are whole
    a->second_table[kD3dTrackTableEntries - 1] = 1;
    EXPECT_TRUE(D3dHasOwnerId(HostGetOwnerId()));
    EXPECT_EQ(D3dFindSurfaceTrackNode(&owner_a), a);
    D3dSurfaceTrackNode* b = D3dFindSurfaceTrackNode(&owner_b);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->next, a);  // newest first
    D3dLegacyReset();
    EXPECT_EQ(plat::TrackedLiveCount(), before);

    // A failed table allocation leaves nothing behind.
    plat::FaultArm("alloc.heap", 3);
    // The node and any table already allocated when the fault hits must be given back, as the
    // unchanged count shows.
    EXPECT_EQ(D3dFindSurfaceTrackNode(&owner_a), nullptr);
    plat::FaultDisarm("alloc.heap");
    EXPECT_EQ(plat::TrackedLiveCount(), before);
}

TEST_F(LegacyRegistryTest, ADriverGlobalsRecordThatCannotBeMadeLeavesNothing) {
    // A layer context of the older model reaches the kernel only through the
    // older model's runtime, which is not there: its synchronisation object
    // cannot be made, and the layer context made for it is destroyed again.
    const size_t before = plat::TrackedLiveCount();
    D3dLegacyDriverGlobal global = {};
    global.adapter_info = kernel->adapter_info.data();
    EXPECT_EQ(D3dGetLegacyContext(&global), nullptr);
    // An empty slot matters as much as the null result, since a pointer left here would refer to a
    // record that no longer exists.
    EXPECT_EQ(global.private_slot, nullptr);
    EXPECT_EQ(plat::TrackedLiveCount(), before);
    plat::FaultArm("alloc.heap", 1);  // the record itself
    EXPECT_EQ(D3dCreateLegacyContext(&global), nullptr);
    plat::FaultDisarm("alloc.heap");
    EXPECT_EQ(plat::TrackedLiveCount(), before);
    EXPECT_EQ(D3dGetLegacyContext(nullptr), nullptr);
}

TEST_F(LegacyRegistryTest, DevicesAreModernWhenEveryRecordIsAtVersionFourOrMore) {
    D3dLegacyDeviceRecord first = {};
    D3dLegacyDeviceRecord second = {};
    first.interface_version = 4;
    second.interface_version = 5;
    // With no records there is nothing below version 4, so the answer is 1.
    EXPECT_EQ(D3dAllDevicesModern(), 1u);  // none at all
    D3dRegisterDeviceRecord(&first);
    D3dRegisterDeviceRecord(&second);
    EXPECT_EQ(D3dAllDevicesModern(), 1u);
    // The record is already registered when its version drops. The registry therefore has to read
    // the caller's record itself and not a value saved at registration.
    second.interface_version = 3;
    EXPECT_EQ(D3dAllDevicesModern(), 0u);
    D3dUnlinkDeviceRecord(nullptr, &second);
    EXPECT_EQ(D3dAllDevicesModern(), 1u);
    // Both records live on this stack frame, so they have to leave the registry before the test
    // returns.
    D3dUnlinkDeviceRecord(nullptr, &first);
}

}  // namespace
