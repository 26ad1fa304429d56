// The surface manager: creation and destruction per generation, the
// surface-size statistics and failures during creation.
#include <gtest/gtest.h>

#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/surface/surface_manager.h"
#include "platform/base/registry.h"
#include "tests/layer/context/context_fixture.h"

namespace {

// Runs surface managers through creation, use and destruction against a faked host and registry,
// and compares live allocations before and after. Make chooses a device and stores the new context
// in ctx_, whose own manager the tests read; several tests also create a second manager on that
// context and destroy it themselves. The statistics tests set the registry option first and build
// the context by hand, so that they can watch the block through their own host record. Fields
// changed on the shared context are put back before it is destroyed. The last tests need no
// context at all.
class SurfaceManagerTest : public ctxtest::ContextTest {
protected:
    // Also runs after tests that destroyed ctx_ themselves, so CtxDestroy is then called again on
    // the same variable. The context goes before the base fixture is torn down.
    void TearDown() override {
        CtxDestroy(&ctx_);
        ContextTest::TearDown();
    }
    // Sets pai_ before Create is called, so the choice of device must come first. ctx_ is
    // overwritten without destroying what it held, which is why the tests that call this in a loop
    // destroy the context at the end of each pass.
    LayerContext* Make(uint16_t device) {
        pai_ = ctxtest::Pai(device);
        ctx_ = Create();
        return ctx_;
    }
    // Empty when the registry has no such value, which is how a test tells that nothing was
    // written.
    static std::optional<plat::RegValue> Value(const std::string& name) {
        return plat::RegGetValue(fake::kOptionsKey, name);
    }
    LayerContext* ctx_ = nullptr;
};

TEST_F(SurfaceManagerTest, EachGenerationCreatesAndDestroysItsManager) {
    struct Case {
        const char* what;
        uint16_t device;
        const SurfaceManagerRow* row;
        bool private_block;
    };
    // Both generation 4 devices expect a private block, but the kind 7 device expects a row of its
    // own and not the one SurfaceRowFor(4) returns.
    const Case cases[] = {
        {"generation 3", nivra::kDevKetrinK100, SurfaceRowFor(3), false},
        {"generation 4", nivra::kDevBrenixHD, SurfaceRowFor(4), true},
        {"generation 4, kind 7", nivra::kDevBrenixHC, &kSurfaceRowGen4Kind7, true},
        {"generation 5", nivra::kDevBrenixEvolution, SurfaceRowFor(5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh host, so that nothing set up for one device reaches the
        // next.
        fake::Reset();
        // Counted before Make, so the comparison at the end covers the whole context and not just
        // its manager.
        const size_t before = Live();
        ASSERT_NE(Make(c.device), nullptr);
        SurfaceManager* sm = ctx_->surface_manager;
        ASSERT_NE(sm, nullptr);
        EXPECT_EQ(sm->row, c.row);
        EXPECT_EQ(sm->gen_private != nullptr, c.private_block);
        EXPECT_NE(sm->fence, nullptr);
        EXPECT_EQ(sm->adapter_fence, ctx_->adapter_record->adapter_sync);  // a WDDM host shares the adapter's
        EXPECT_EQ(sm->statistics, nullptr);  // statistics are off
        EXPECT_EQ(GetSurfaceManagerFlags(ctx_), 2u);
        // The manager is not destroyed by hand here: destroying the context has to take it along,
        // or the live count would stay higher.
        ASSERT_EQ(CtxDestroy(&ctx_), kLayerOk);
        EXPECT_EQ(Live(), before);
    }
}

// Compares the rows slot by slot. The entries called here get null arguments, so they must answer
// without touching the context or the descriptor.
TEST_F(SurfaceManagerTest, RowsOfTheGenerations) {
    const SurfaceManagerRow* g3 = SurfaceRowFor(3);
    const SurfaceManagerRow* g4 = SurfaceRowFor(4);
    const SurfaceManagerRow* g5 = SurfaceRowFor(5);
    // Generations 0 and 6 are included to show that numbers outside 3 to 5 still get a complete
    // row, not a null pointer.
    for (const SurfaceManagerRow* r : {g3, g4, g5, SurfaceRowFor(0), SurfaceRowFor(6)}) {
        EXPECT_EQ(r->SmBltExtra8(nullptr, nullptr), 2u);
        EXPECT_EQ(r->SmBltExtra9(nullptr, nullptr), 2u);
        EXPECT_EQ(r->SmSurfaceHook38(nullptr, nullptr), 0u);
        EXPECT_EQ(r->SmFormatMinWidth(nullptr, 0), 1u);
        EXPECT_EQ(r->SmBltHook47(nullptr, nullptr), 0u);
        EXPECT_EQ(r->SmSyncLinkedCopy(nullptr, nullptr, 0), 0u);
        // Every slot is set.
        const auto* slots = reinterpret_cast<void* const*>(r);
        // Reads the row as a plain array of pointers. This holds as long as the row consists of
        // function pointers alone and kSurfaceRowSlots matches their number; the printed index
        // names the empty slot.
        for (ULONG i = 0; i < kSurfaceRowSlots; ++i) EXPECT_NE(slots[i], nullptr) << i;
    }
    EXPECT_EQ(g3->SmLayoutFlag25(nullptr), 0u);
    EXPECT_EQ(g4->SmLayoutFlag25(nullptr), 1u);
    EXPECT_EQ(g5->SmLayoutFlag25(nullptr), 1u);
    EXPECT_EQ(g3->SmBltThroughEngine(nullptr, nullptr), 2u);
    // Volume copies are the CPU's on every generation.
    EXPECT_EQ(g3->SmBltEngine2, g4->SmBltEngine2);
    EXPECT_EQ(g5->SmBltEngine2, g4->SmBltEngine2);
    EXPECT_EQ(g5->SmLockHook(nullptr, nullptr, 0), 0u);
    // The flag functions themselves differ, not just their answers: generation 3 returns 0 and
    // generation 4 returns 1.
    EXPECT_NE(g3->SmLayoutFlag25, g4->SmLayoutFlag25);
    EXPECT_EQ(g3->SmUnlockWriteBack(nullptr, nullptr), 2u);
    EXPECT_EQ(g5->SmStretchCopy(nullptr, nullptr), 2u);
    // The engine copies and stretches are generation 4's 3D engine's.
    EXPECT_EQ(g4->SmBltEngine, g4->SmBltVideoFormat);
    EXPECT_NE(g4->SmStretchCopy, g3->SmStretchCopy);
    // Generations 3 and 5 answer 2 in all three slots, the same value their other unavailable
    // copies return above.
    for (const SurfaceManagerRow* r : {g3, g5}) {
        EXPECT_EQ(r->SmBltEngine(nullptr, nullptr), 2u);
        EXPECT_EQ(r->SmBltVideoFormat(nullptr, nullptr), 2u);
        EXPECT_EQ(r->SmStretchCopy(nullptr, nullptr), 2u);
    }
    // Generation 2 has no row of its own and shares the one given for 0.
    EXPECT_EQ(SurfaceRowFor(2), SurfaceRowFor(0));
}

TEST_F(SurfaceManagerTest, ModeWordFromTheHardwareInformation) {
    struct Case {
        ULONG first, second, mode;
    };
    // Two equal words give mode 2 and two different ones give 10, which is 2 with 8 added. The
    // pair {0, 0} shows that zero words count as equal, and {2, 5} that the rule is not about 0
    // and 1 alone.
    const Case cases[] = {{1, 1, 2}, {0, 1, 10}, {0, 0, 2}, {2, 5, 10}};
    ASSERT_NE(Make(nivra::kDevBrenixHD), nullptr);
    HwInfo* hw = CtxFirstHwInfo(ctx_);
    for (const Case& c : cases) {
        // The words are changed in the context's own hardware information, so they must be written
        // before the manager is created: mode_word is worked out during creation.
        hw->two_words[0] = c.first;
        hw->two_words[1] = c.second;
        SurfaceManager* sm = nullptr;
        ASSERT_EQ(CreateSurfaceManager(ctx_, &sm), kLayerOk);
        EXPECT_EQ(sm->mode_word, c.mode);
        DestroySurfaceManager(ctx_, &sm);
        // Destruction clears the caller's pointer as well as freeing the manager.
        EXPECT_EQ(sm, nullptr);
    }
}

TEST_F(SurfaceManagerTest, AHostThatSharesNoAdapterFenceGetsItsOwn) {
    ASSERT_NE(Make(nivra::kDevBrenixHD), nullptr);
    // Taken after Make, so that just the second manager and its fences are counted.
    const size_t before = Live();
    // Creation looks at the host mode at the time of the call, so changing it on an existing
    // context is enough to get a manager with a fence of its own.
    ctx_->host_mode = 0;
    SurfaceManager* sm = nullptr;
    ASSERT_EQ(CreateSurfaceManager(ctx_, &sm), kLayerOk);
    ASSERT_NE(sm->adapter_fence, nullptr);
    EXPECT_NE(sm->adapter_fence, ctx_->adapter_record->adapter_sync);
    // The two fences must be separate objects, since each is released with the manager.
    EXPECT_NE(sm->adapter_fence, sm->fence);
    DestroySurfaceManager(ctx_, &sm);
    // Put back before TearDown, so that the context is destroyed in the host mode it had when it
    // was created.
    ctx_->host_mode = kHostModeWddm;
    EXPECT_EQ(Live(), before);
}

TEST_F(SurfaceManagerTest, FenceLagOfTheManagersFence) {
    ASSERT_NE(Make(nivra::kDevBrenixHD), nullptr);
    SurfaceManager* sm = ctx_->surface_manager;
    // Starts at a value the query would not produce here, which proves that the 0 below was
    // written.
    ULONG lag = 99;
    ASSERT_EQ(sm->row->SmQueryFenceLag(ctx_, &lag), kLayerOk);
    EXPECT_EQ(lag, 0u);  // nothing signalled: done
    struct Case {
        ULONG first, second, lag;
    };
    // The lag is the first counter less the second: 5 - 2 = 3. When the second is ahead, the
    // result is one less than the wrapped difference: 2 - 5 would wrap to 0xFFFFFFFD, but
    // 0xFFFFFFFF - 5 + 2 = 0xFFFFFFFC is expected.
    const Case cases[] = {{5, 2, 3}, {2, 5, 0xFFFFFFFC}, {7, 7, 0}};
    // The first counter is the fence's last signalled value, the second the
    // fence word the poll reads from the shared fence page.
    for (const Case& c : cases) {
        sm->fence->fence_value = c.first;
        // The fence's index selects its word in the page, so both sides of the comparison are in
        // place before the query runs.
        fake::GetHost().page[sm->fence->index] = c.second;
        sm->row->SmQueryFenceLag(ctx_, &lag);
        EXPECT_EQ(lag, c.lag) << c.first << " " << c.second;
    }
}

TEST_F(SurfaceManagerTest, AContextWithoutARuntimeDeviceGetsAManagerWithoutFences) {
    ASSERT_NE(Make(nivra::kDevBrenixHD), nullptr);
    const size_t before = Live();
    ctx_->runtime_device = 0;  // the front end's internal caps device
    // The host mode is cleared too, because a WDDM host would hand over the adapter's fence.
    ctx_->host_mode = 0;
    SurfaceManager* sm = nullptr;
    ASSERT_EQ(CreateSurfaceManager(ctx_, &sm), kLayerOk);
    EXPECT_EQ(sm->fence, nullptr);
    EXPECT_EQ(sm->adapter_fence, nullptr);
    // SmQueryFenceLag takes a context and finds the manager through it, so the manager without
    // fences has to be installed there for the call.
    SurfaceManager* saved = ctx_->surface_manager;
    ctx_->surface_manager = sm;
    ULONG lag = 9;
    EXPECT_EQ(sm->row->SmQueryFenceLag(ctx_, &lag), kLayerOk);
    EXPECT_EQ(lag, 0u);
    // The context's own manager goes back before the temporary one is destroyed; otherwise the
    // context would be left pointing at freed memory.
    ctx_->surface_manager = saved;
    DestroySurfaceManager(ctx_, &sm);
    ctx_->runtime_device = 1;
    ctx_->host_mode = kHostModeWddm;
    EXPECT_EQ(Live(), before);
}

TEST_F(SurfaceManagerTest, StatisticsOffWriteNothing) {
    ASSERT_NE(Make(nivra::kDevBrenixHD), nullptr);
    // Counted once the context exists, so that a difference later can come only from the
    // accounting call or the destruction.
    const size_t values = plat::RegValueNames(fake::kOptionsKey).size();
    SurfaceStatisticsAccount(ctx_->surface_manager, 5, kSurfLocationLocal, 100, +1);  // no block: nothing
    ASSERT_EQ(CtxDestroy(&ctx_), kLayerOk);
    EXPECT_EQ(plat::RegValueNames(fake::kOptionsKey).size(), values);
    EXPECT_FALSE(Value("SurfaceSize\\TEXTURE"));
}

TEST_F(SurfaceManagerTest, StatisticsOnWriteTheSeventeenPeaksAtDestruction) {
    // Set before the context is created, because the manager decides at creation whether it gets a
    // statistics block.
    fake::SetOption("NivraDW_DbgMemorySize", 1);
    // The record belongs to the test, so it can still be examined once the context is gone.
    HostRecord host{};
    host.service_handle = 1;
    CtxCreateRecord r = Record();
    r.host_record = &host;
    ASSERT_EQ(CtxCreate(&ctx_, &r), kLayerOk);
    SurfaceManager* sm = ctx_->surface_manager;
    ASSERT_NE(sm->statistics, nullptr);
    EXPECT_EQ(host.surface_statistics, sm->statistics);

    // Two textures in local memory, one released; a non-local primary; a
    // kind bit without a name.
    SurfaceStatisticsAccount(sm, 5, kSurfLocationLocal, 4096, +1);
    SurfaceStatisticsAccount(sm, 5, kSurfLocationLocal, 1024, +1);
    SurfaceStatisticsAccount(sm, 5, kSurfLocationLocal, 4096, -1);
    SurfaceStatisticsAccount(sm, 3, kSurfLocationNonLocal, 300, +1);
    SurfaceStatisticsAccount(sm, 3, kSurfLocationNonLocal, 500, -1);  // never below 0
    SurfaceStatisticsAccount(sm, 0, kSurfLocationSystem, 8, +1);
    SurfaceStatisticsAccount(sm, kSurfStatTotalMemory, kSurfLocationSystem, 77, +1);
    // 4096 + 1024 - 4096 leaves 1024 in use, while the peak stays at 5120 and is what the registry
    // receives.
    EXPECT_EQ(sm->statistics->current[5][0], 1024u);
    // Word 4 holds the non-local bytes. Releasing 500 from 300 stops at 0 and does not wrap to a
    // huge count.
    EXPECT_EQ(sm->statistics->current[3][4], 0u);
    ASSERT_EQ(CtxDestroy(&ctx_), kLayerOk);

    int written = 0;
    for (ULONG n = 0; n < kSurfStatCount; ++n) {
        const char* name = SurfaceStatisticName(n);
        // A record without a name has no registry value, so the 8 bytes accounted to record 0 are
        // not looked for.
        if (!name) continue;
        ++written;
        const auto v = Value(name);
        ASSERT_TRUE(v) << name;
        EXPECT_EQ(v->data.size(), 24u) << name;
    }
    EXPECT_EQ(written, 17);
    // Copies a value's 24 bytes into six words. It relies on the loop above having shown that each
    // named value exists with that size.
    auto words = [&](const char* name) {
        std::vector<ULONG> w(6);
        std::memcpy(w.data(), Value(name)->data.data(), 24);
        return w;
    };
    // The words are pairs of bytes and surface count: all locations, then local, then non-local.
    // Both textures were alive together, which makes the peak 5120 bytes in 2 surfaces.
    EXPECT_EQ(words("SurfaceSize\\TEXTURE"), (std::vector<ULONG>{5120, 2, 5120, 2, 0, 0}));
    EXPECT_EQ(words("SurfaceSize\\PRIMARY"), (std::vector<ULONG>{300, 1, 0, 0, 300, 1}));
    // System memory has no pair of its own and shows up in the first pair alone.
    EXPECT_EQ(words("SurfaceSize\\TOTALMEM"), (std::vector<ULONG>{77, 1, 0, 0, 0, 0}));
    // A kind that was not accounted is still written, as six zeros.
    EXPECT_EQ(words("SurfaceSize\\RT&TEXTURE"), (std::vector<ULONG>(6, 0)));
    // The last manager of the device frees the block.
    EXPECT_EQ(host.surface_statistics, nullptr);
    EXPECT_EQ(host.surface_statistics_users, 0u);
}

TEST_F(SurfaceManagerTest, TheDevicesManagersShareOneStatisticsBlock) {
    fake::SetOption("NivraDW_DbgMemorySize", 1);
    HostRecord host{};
    CtxCreateRecord r = Record();
    r.host_record = &host;
    ASSERT_EQ(CtxCreate(&ctx_, &r), kLayerOk);
    SurfaceManager* second = nullptr;
    // A second manager on the same context reaches the same host record, so it joins the existing
    // block and raises the user count to 2.
    ASSERT_EQ(CreateSurfaceManager(ctx_, &second), kLayerOk);
    EXPECT_EQ(second->statistics, ctx_->surface_manager->statistics);
    EXPECT_EQ(host.surface_statistics_users, 2u);
    SurfaceStatisticsAccount(second, 7, kSurfLocationLocal, 64, +1);
    DestroySurfaceManager(ctx_, &second);
    // Written and zeroed, but kept for the device's other manager.
    ASSERT_NE(host.surface_statistics, nullptr);
    EXPECT_EQ(host.surface_statistics->peak[7][0], 0u);
    // Checks the lowest byte of the first word, which is enough for a peak of 64 bytes.
    EXPECT_EQ(Value("SurfaceSize\\RT")->data[0], 64);
    ASSERT_EQ(CtxDestroy(&ctx_), kLayerOk);
    EXPECT_EQ(host.surface_statistics, nullptr);
}

// Every allocation creation makes (the manager, the generation's private
// block, the statistics block) failing in turn: the creation reports it and
// nothing stays allocated.
TEST_F(SurfaceManagerTest, AFailureAtEveryAllocationLeavesNothing) {
    for (const bool statistics : {false, true}) {
        SCOPED_TRACE(statistics ? "statistics on" : "statistics off");
        // Written on both passes, since the option left by one pass would otherwise carry over
        // into the next.
        fake::SetOption("NivraDW_DbgMemorySize", statistics ? 1 : 0);
        ASSERT_NE(Make(nivra::kDevBrenixHD), nullptr);
        bool created = false;
        int failures = 0;
        // Moves the failure one allocation further each time until creation succeeds. Without
        // statistics the 1st and 2nd fail and the 3rd try succeeds; with them the 4th does. The
        // limit of 20 ends the loop if creation keeps failing.
        for (ULONG nth = 1; nth < 20 && !created; ++nth) {
            const size_t before = Live();
            // A non-null start value, so that the null check after a failure proves that creation
            // cleared the output.
            SurfaceManager* sm = reinterpret_cast<SurfaceManager*>(0x1);
            plat::FaultArm("alloc.heap", nth);
            const LayerStatus status = CreateSurfaceManager(ctx_, &sm);
            // Disarmed at once: after a success the fault has not fired yet and could otherwise
            // hit a later allocation.
            plat::FaultDisarm("alloc.heap");
            if (status == kLayerOk) {
                created = true;
                DestroySurfaceManager(ctx_, &sm);
            } else {
                ++failures;
                // Failing to allocate the manager itself reports 5; failing at a later block
                // reports 3.
                EXPECT_EQ(status, nth == 1 ? 5u : 3u) << nth;
                EXPECT_EQ(sm, nullptr);
            }
            EXPECT_EQ(Live(), before) << nth;
        }
        EXPECT_TRUE(created);
        EXPECT_EQ(failures, statistics ? 3 : 2);
        CtxDestroy(&ctx_);
    }
}

TEST_F(SurfaceManagerTest, DestroyAcceptsNothingAndFreesTheIdList) {
    EXPECT_EQ(DestroySurfaceManager(nullptr, nullptr), kLayerOk);
    SurfaceManager* none = nullptr;
    EXPECT_EQ(DestroySurfaceManager(nullptr, &none), kLayerOk);
    ASSERT_NE(Make(nivra::kDevBrenixHD), nullptr);
    const size_t before = Live();
    SurfaceManager* sm = nullptr;
    ASSERT_EQ(CreateSurfaceManager(ctx_, &sm), kLayerOk);
    // Gives the manager an id list on the heap, which a new one may not have yet. The live count
    // then shows that destruction frees the list too.
    ASSERT_EQ(HostGrowArray(reinterpret_cast<void**>(&sm->id_list), &sm->id_capacity, 64, 4), kLayerOk);
    DestroySurfaceManager(ctx_, &sm);
    EXPECT_EQ(Live(), before);
}

// The surface subsystem replaces only its members of what is installed.
TEST_F(SurfaceManagerTest, InstallingKeepsTheOtherSubsystemsMembers) {
    LayerSubObjects other = layer_stubs::Table();
    // Both surface members are cleared, so a non-null pointer found later must come from
    // SurfaceInstallSubObjects.
    other.CreateSurfaceManager = nullptr;
    other.DestroySurfaceManager = nullptr;
    LayerInstallSubObjects(kSubObjectsAllRows, &other);
    // Empties row 6 after the call that fills all rows; in the other order it would be filled
    // again. Row 6 then shows what installing does where no table was set.
    LayerInstallSubObjects(6, nullptr);
    SurfaceInstallSubObjects();
    for (ULONG row = 0; row < 7; ++row) {
        SCOPED_TRACE(row);
        const LayerSubObjects* t = LayerSubObjectsFor(row, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->CreateSurfaceManager, &CreateSurfaceManager);
        EXPECT_EQ(t->surfaces, SurfaceHostServices());
        EXPECT_NE(t->DestroySurfaceManager, nullptr);
        // Members of other subsystems survive in rows 0 to 5, and row 6 gains nothing beyond the
        // surface members.
        EXPECT_EQ(t->CreateDrawOps, row == 6 ? nullptr : other.CreateDrawOps);
        EXPECT_EQ(t->hw3d_row, row == 6 ? nullptr : other.hw3d_row);
    }
    // A context of generation 4 now gets the manager without the stand-in.
    layer_stubs::ClearLogs();
    // The logs were cleared just before, so a count of 0 means that creating this context did not
    // go through the logged replacement.
    ASSERT_NE(Make(nivra::kDevBrenixHD), nullptr);
    EXPECT_EQ(layer_stubs::Count("CreateSurfaceManager"), 0);
    EXPECT_EQ(ctx_->surface_manager->row, SurfaceRowFor(4));
    CtxDestroy(&ctx_);
}

TEST(SurfaceServicesTable, ThePropertiesAndMarksAreTheSurfaceObjects) {
    const SurfaceServices* sv = SurfaceHostServices();
    SurfaceObject s{};
    // Property 6 is the width: the table's setter and getter must reach the same field as direct
    // access.
    sv->SetParam(&s, 6, 640);
    EXPECT_EQ(s.width, 640u);
    EXPECT_EQ(sv->GetParam(&s, 6), 640u);
    int data = 0;
    sv->SetPointer(&s, 38, &data);
    EXPECT_EQ(sv->GetPointer(&s, 38), &data);
    sv->SetLayoutFlag(&s, 1);
    EXPECT_EQ(s.layout_bits, kSurfLayoutFlag20);
    // Without a context there are no bindings to look through, and the surface's own state is
    // still marked.
    sv->MarkBindingsDirty(nullptr, &s);
    EXPECT_EQ(s.dirty_state, kSurfStateChanged);
    EXPECT_NE(sv->Create, nullptr);  // creation, release and application locks are the layer's
    EXPECT_NE(sv->LockForApp, nullptr);
    // Blits, clears, palettes and colour keys reach the layer's own paths.
    for (const void* entry : {reinterpret_cast<const void*>(sv->Blt), reinterpret_cast<const void*>(sv->ClearSurfaces),
                              reinterpret_cast<const void*>(sv->CreatePalette),
                              reinterpret_cast<const void*>(sv->DestroyPalette),
                              reinterpret_cast<const void*>(sv->SetPaletteEntries),
                              reinterpret_cast<const void*>(sv->SetPaletteFormat),
                              reinterpret_cast<const void*>(sv->SetSurfacePalette),
                              reinterpret_cast<const void*>(sv->SetColorKey)})
        EXPECT_NE(entry, nullptr);
}

TEST(SurfaceManagerUtilities, Bits) {
    // Both functions return 0 for an empty word. That equals the answer for a word with bit 0 set,
    // or with bit 31 set in the second function, so callers have to test for zero themselves.
    EXPECT_EQ(SurfLowestSetBit(0), 0u);
    // 0x50 is binary 0101 0000, whose lowest set bit is bit 4.
    EXPECT_EQ(SurfLowestSetBit(0x50), 4u);
    EXPECT_EQ(SurfLowestSetBit(0x80000000), 31u);
    EXPECT_EQ(SurfLeadingZeroBits(0), 0u);
    EXPECT_EQ(SurfLeadingZeroBits(1), 31u);
    EXPECT_EQ(SurfLeadingZeroBits(0xFFFF), 16u);
    ULONG words[4] = {};
    // The last argument counts words, not bytes.
    EXPECT_EQ(SurfWordAddress(words, 0, 3), &words[3]);
}

}  // namespace
