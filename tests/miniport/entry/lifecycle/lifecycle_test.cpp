// Driver entry and the adapter's start and stop through the graphics kernel
// stand-in: a table of chips, the counts the start reports, failures
// injected at every allocation and callback, the ring drain at stop, and the
// shared library loaded as the graphics kernel loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "miniport/entry/adapter_lifecycle.h"
#include "miniport/adapter/app_detection.h"
#include "miniport/display/outputs/children.h"
#include "nivra/chip_ids.h"
#include "platform/base/registry.h"
#include "tests/miniport/submit/ring/ring_fixture.h"
#include "tests/support/started_adapter.h"

namespace {

using nivra_test::Holdings;
using nivra_test::StartedAdapterTest;

using nivra_test::ChipWithBars;

// Starts and stops the adapter on modelled chips and checks that each way out, a stop, a removal
// or a failed start, gives back what the start took. The usual pattern takes a Holdings snapshot
// after Add, runs the start, with a fault armed where a failure is wanted, and compares the
// holdings at the end. RingDrainTest answers the ring registers itself, to show the stop a chosen
// ring state; StopWithEnginesTest lets the engine model read the ring. Loops over cases call SetUp
// and TearDown for each case on top of gtest's own calls, so both must bear running twice in a
// row.
class LifecycleTest : public StartedAdapterTest {
protected:
    // (offset, value) pairs of the CPU's 32-bit writes to the given registers.
    std::vector<uint32_t> RegisterWrites(const std::vector<uint32_t>& offsets) {
        // Follows the trace in its recorded order, so the result shows the order between registers
        // as well as the values. Offset and value alternate in one flat list.
        std::vector<uint32_t> v;
        for (const plat::TraceEntry& e : chip->Trace()) {
            if (e.kind != plat::TraceEntry::RegWrite || !e.has_offset) continue;
            for (uint32_t o : offsets) {
                if (e.offset == o) {
                    v.push_back(o);
                    v.push_back(static_cast<uint32_t>(e.value));
                }
            }
        }
        return v;
    }
};

TEST_F(LifecycleTest, DriverEntryRegistersTheCallbackTable) {
    // The adapter is added but not started, so the checks below see only what driver entry and
    // AddDevice set up.
    Add();
    const DRIVER_INITIALIZATION_DATA* t = dxgk::DriverTable(driver);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Version, 0x1052u);
    EXPECT_NE(t->DxgkDdiAddDevice, nullptr);
    EXPECT_NE(t->DxgkDdiStartDevice, nullptr);
    EXPECT_NE(t->DxgkDdiStopDevice, nullptr);
    EXPECT_NE(t->DxgkDdiRemoveDevice, nullptr);
    EXPECT_NE(t->DxgkDdiQueryChildRelations, nullptr);
    EXPECT_NE(t->DxgkDdiQueryChildStatus, nullptr);
    EXPECT_NE(t->DxgkDdiQueryDeviceDescriptor, nullptr);
    EXPECT_NE(t->DxgkDdiUnload, nullptr);
    // Entries the driver leaves null, in contrast to the ones above.
    EXPECT_EQ(t->DxgkDdiLinkDevice, nullptr);
    EXPECT_EQ(t->DxgkDdiSetDisplayPrivateDriverFormat, nullptr);
    // An arbitrary value that must come back unchanged: the driver accepts the event without
    // touching the flags.
    ULONG flags = 7;
    EXPECT_EQ(t->DxgkDdiNotifyAcpiEvent(Ctx(), DxgkAcpiEvent, 0x80, nullptr, &flags), STATUS_SUCCESS);
    EXPECT_EQ(flags, 7u);
    // The adapter context: both views in one zeroed block of the driver's tag.
    EXPECT_EQ(plat::TrackedSize(Ctx()), kAdapterContextBlockSize);
    EXPECT_EQ(plat::TagName(plat::TrackedTag(Ctx())), "DKmg");
    EXPECT_EQ(Ctx()->hw, nullptr);
}

TEST_F(LifecycleTest, AddDeviceWithoutPoolFails) {
    // Chip and driver are set up by hand, since AddDevice itself has to fail here.
    ASSERT_NE(CreateChip(), nullptr);
    driver = dxgk::LoadDriver(KmdDriverEntry);
    ASSERT_NE(driver, nullptr);
    // Counted after the driver is loaded, so only blocks left by the failed AddDevice can change
    // the number.
    const size_t blocks = plat::TrackedLiveCount();
    plat::FaultArm("alloc", 1);
    // Starts as success, so the check below also shows that the failed call reported a status.
    NTSTATUS status = 0;
    EXPECT_EQ(dxgk::AddDevice(driver, dxgk::DeviceConfig(), &status), nullptr);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks);
}

TEST_F(LifecycleTest, StartAndStopOnChips) {
    struct Case {
        const char* what;
        plat::ChipConfig chip;
    };
    std::vector<Case> cases = {
        {"Ketrin, enabled at boot", ChipWithBars(nivra::kDevKetrinK100)},
        {"Parvex kind 1", ChipWithBars(nivra::kDevParvexP100)},
        {"Sondrel kind 9", ChipWithBars(nivra::kDevSondrelS100)},
        {"Molvar kind 4", ChipWithBars(nivra::kDevMolvarM400)},
        {"Brenix HP kind 5", ChipWithBars(nivra::kDevBrenixHP)},
        {"Brenix Evolution, generation 5", ChipWithBars(nivra::kDevBrenixEvolution)},
    };
    // This chip differs from the others in not being enabled at boot, so the start has to do that
    // too.
    Case off = {"Ketrin, not enabled at boot", ChipWithBars(nivra::kDevKetrinK200)};
    off.chip.enabled_at_boot = false;
    cases.push_back(off);

    for (const Case& c : cases) {
        SetUp();
        Add(c.chip);
        // A stop must return to this state, not to an empty one: the adapter context lives on
        // until RemoveDevice.
        const Holdings added = Holdings::Now();
        ASSERT_EQ(Start(), STATUS_SUCCESS) << c.what;
        ASSERT_NE(Hw(), nullptr) << c.what;
        // Kind and generation are compared with DecideChipAtStart, so this shows that the start
        // stored that decision, not that the decision is right.
        const nivra::ChipDecision d = nivra::DecideChipAtStart(c.chip.device_id);
        EXPECT_EQ(Ctx()->chip_kind, d.kind) << c.what;
        EXPECT_EQ(Ctx()->chip_generation, d.generation) << c.what;
        EXPECT_EQ(children, Hw()->child_count) << c.what;
        // One child or none gives one source, more than one gives two.
        EXPECT_EQ(sources, children > 1 ? 2u : 1u) << c.what;
        EXPECT_EQ(Hw()->source_count, sources) << c.what;
        EXPECT_NE(Ctx()->frame_buffer_map, nullptr) << c.what;
        EXPECT_NE(Hw()->display.cursor_image[2], nullptr) << c.what;
        EXPECT_EQ(Ctx()->device_handle, dxgk::DeviceHandle(device)) << c.what;
        // Both views carry their own copy of the kernel interface; the second view directly
        // follows the first in memory.
        EXPECT_EQ(std::memcmp(&Ctx()->dxgk, &dxgk::Interface(device), sizeof(DXGKRNL_INTERFACE)), 0);
        EXPECT_EQ(std::memcmp(&Ctx()[1].dxgk, &dxgk::Interface(device), sizeof(DXGKRNL_INTERFACE)), 0);
        EXPECT_EQ(NtosGetCounters().image_notify_routines, 1u) << c.what;
        if (d.kind == nivra::kChipKindBrenixHP) {
            // The table select and its data, written in this order.
            const uint32_t data = ((Hw()->memory_size >> 20) << 12) | 0x01000000u;
            // The data holds the memory size in megabytes from bit 12 up. With 128 MB that is 128
            // << 12 = 0x80000, so the word is 0x01080000.
            const std::vector<uint32_t> want = {0x43C, 0x00FE0000u, 0x440, data};
            EXPECT_EQ(RegisterWrites({0x43C, 0x440}), want) << c.what;
        }

        EXPECT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS) << c.what;
        // The context can still be read after the stop, but its hardware state must be gone.
        EXPECT_EQ(Ctx()->hw, nullptr) << c.what;
        EXPECT_EQ(Ctx()->shared_fence_page, nullptr) << c.what;
        EXPECT_EQ(Holdings::Now(), added) << c.what;
        EXPECT_EQ(dxgk::LiveMappings(device), 0u) << c.what;
        EXPECT_EQ(dxgk::LiveAgpAllocations(device), 0u) << c.what;

        // A stop followed by a new start repeats the whole start (a chip
        // that was not enabled at boot is enabled by then).
        if (c.chip.enabled_at_boot) {
            // The adapter is left running on purpose here, so the RemoveDevice below also has to
            // undo a start. The chip not enabled at boot is removed in its stopped state.
            EXPECT_EQ(Start(), STATUS_SUCCESS) << c.what;
        }
        EXPECT_EQ(dxgk::RemoveDevice(device), STATUS_SUCCESS) << c.what;
        // The handle is dead after the removal and must not be left for TearDown.
        device = nullptr;
        EXPECT_EQ(dxgk::LeakedResources(), 0u) << c.what;
        TearDown();
    }
}

// Each refusal gives the status of its cause.
TEST_F(LifecycleTest, RefusedDevicesFailTheStartAndLeaveNothing) {
    struct Case {
        const char* what;
        plat::ChipConfig chip;
        NTSTATUS status;
        // Null for the cases that the chip's own configuration refuses; only the mapping case
        // needs an injected failure.
        const char* fault = nullptr;  // failed at its first call
    };
    std::vector<Case> cases;
    cases.push_back({"unlisted device id", ChipWithBars(0x1234), STATUS_NO_SUCH_DEVICE});
    Case foreign = {"another vendor", ChipWithBars(nivra::kDevKetrinK100), STATUS_NO_SUCH_DEVICE};
    foreign.chip.vendor_id = 0x1111;
    cases.push_back(foreign);
    Case no_rom = {"video ROM without signature", ChipWithBars(nivra::kDevKetrinK100), STATUS_NO_SUCH_DEVICE};
    no_rom.chip.rom_signature = false;
    cases.push_back(no_rom);
    Case one_bar = {"no memory BARs", ChipWithBars(nivra::kDevKetrinK100), STATUS_NO_SUCH_DEVICE};
    // No BAR is left at all, not even one.
    one_bar.chip.bar_count = 0;
    cases.push_back(one_bar);
    cases.push_back({"the video-ROM window cannot be mapped", ChipWithBars(nivra::kDevKetrinK100),
                     STATUS_INSUFFICIENT_RESOURCES, "dxgk.DxgkCbMapMemory"});
    Case small = {"too little video memory for the reserved area", ChipWithBars(nivra::kDevKetrinK100), kStartFailed};
    small.chip.memory_size = 8u << 20;
    cases.push_back(small);

    for (const Case& c : cases) {
        SetUp();
        Add(c.chip);
        const Holdings added = Holdings::Now();
        // Armed after Add, so the first call counted is one made by the start.
        if (c.fault) plat::FaultArm(c.fault, 1);
        EXPECT_EQ(Start(), c.status) << c.what;
        // Disarmed at once, so the checks and the teardown do not run into the fault.
        if (c.fault) plat::FaultDisarm(c.fault);
        EXPECT_EQ(Ctx()->hw, nullptr) << c.what;
        EXPECT_EQ(Ctx()->shared_fence_page, nullptr) << c.what;
        // No stop is called in this test, so a refused start has to release everything by itself.
        EXPECT_EQ(Holdings::Now(), added) << c.what;
        EXPECT_EQ(dxgk::LiveMappings(device), 0u) << c.what;
        TearDown();
    }
}

TEST_F(LifecycleTest, VideoPresentSourcesFollowTheChildCount) {
    struct Case {
        const char* what;
        // An empty list and no value differ: an empty _DOD gives no children, while a missing one
        // falls back to the board's own outputs.
        std::optional<std::vector<uint32_t>> dod;
        ULONG children;
        // Stays at 1 even without children, and at 2 with three of them.
        ULONG sources;
    };
    const Case cases[] = {
        {"one ACPI output", std::vector<uint32_t>{0x80000100}, 1, 1},
        {"three ACPI outputs", std::vector<uint32_t>{0x80000100, 0x80000110, 0x80000200}, 3, 2},
        {"no ACPI outputs", std::vector<uint32_t>{}, 0, 1},
        {"no _DOD: CRT and DVI of the board", std::nullopt, 2, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        dxgk::DeviceConfig config;
        config.acpi_dod = c.dod;
        Boot(plat::ChipConfig(), config);
        EXPECT_EQ(children, c.children) << c.what;
        EXPECT_EQ(sources, c.sources) << c.what;
        // The copy exists whenever the method does, also for the empty list.
        EXPECT_EQ(Hw()->dod_copy != nullptr, c.dod.has_value()) << c.what;
        TearDown();
    }
}

TEST_F(LifecycleTest, StartPreparesFencePageAndRegistry) {
    Boot();
    const uint64_t phys = Ctx()->shared_fence_page_phys;
    EXPECT_GE(phys, 0x1000u);
    // The whole page has to lie below 4 GB, so its end is checked and not just its start.
    EXPECT_LE(phys + kSharedFencePageSize, 0x100000000ull);
    EXPECT_EQ(phys % kSharedFencePageSize, 0u);
    const auto* page = static_cast<const uint8_t*>(Ctx()->shared_fence_page);
    for (uint32_t i = 0; i < kSharedFencePageSize; ++i) ASSERT_EQ(page[i], 0) << i;
    const auto samm = plat::RegGetValue(kDxgkAdapterRegistryKey, "SupportSAMM");
    ASSERT_TRUE(samm.has_value());
    // Stored as four binary bytes holding a little-endian 1, not as a DWORD value.
    EXPECT_EQ(samm->type, plat::REG_BINARY);
    EXPECT_EQ(samm->data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(Hw()->agp_aperture_base, dxgk::DeviceConfig().agp_aperture_base);
    EXPECT_EQ(Hw()->agp_aperture_size, dxgk::DeviceConfig().agp_aperture_size);
}

TEST_F(LifecycleTest, FenceShortageFailsTheStartCleanly) {
    Add();
    const Holdings added = Holdings::Now();
    plat::FaultArm("ntos.MmAllocateContiguousMemorySpecifyCache", 1);
    EXPECT_EQ(Start(), STATUS_INSUFFICIENT_RESOURCES);
    // The page is refused after the adapter was added, so the comparison is with the added state.
    EXPECT_EQ(Holdings::Now(), added);
}

// Every fault point the start reaches, failed at each of its calls in turn:
// whether the start then fails or goes on, nothing stays allocated or mapped
// once the adapter is stopped or the start has failed.
TEST_F(LifecycleTest, EveryFailureDuringStartLeavesNothingBehind) {
    const std::vector<std::string> points = {
        "alloc",
        "phys.alloc",
        "dxgk.DxgkCbGetDeviceInformation",
        "dxgk.DxgkCbReadDeviceSpace",
        "dxgk.DxgkCbWriteDeviceSpace",
        "dxgk.DxgkCbMapMemory",
        "dxgk.DxgkCbQueryServices",
        "dxgk.AgpAllocatePool",
        "dxgk.DxgkCbEvalAcpiMethod",
        "dxgk.GetRegistryParameters",
        "dxgk.SetRegistryParameters",
        "ntos.MmAllocateContiguousMemorySpecifyCache",
        "ntos.MmMapIoSpace",
        "ntos.ExCreateCallback",
        "ntos.ExRegisterCallback",
        "ntos.PsSetLoadImageNotifyRoutine",
        "ntos.PsSetCreateProcessNotifyRoutine",
        "hal.PciConfigRead",
        "hal.PciConfigWrite",
    };
    struct Setup {
        const char* what;
        plat::ChipConfig chip;
        dxgk::DeviceConfig config;
    };
    // The setups differ in chip, in _DOD and in being enabled at boot, so their starts can reach
    // different points. The calls are therefore counted for each setup.
    std::vector<Setup> setups;
    dxgk::DeviceConfig with_dod;
    with_dod.acpi_dod = std::vector<uint32_t>{0x80000100, 0x80000110};
    setups.push_back({"Ketrin with _DOD", ChipWithBars(nivra::kDevKetrinK100), with_dod});
    setups.push_back({"Molvar AGP part", ChipWithBars(nivra::kDevMolvarM400), dxgk::DeviceConfig()});
    plat::ChipConfig cold = ChipWithBars(nivra::kDevParvexP100);
    cold.enabled_at_boot = false;
    setups.push_back({"Parvex not enabled at boot", cold, dxgk::DeviceConfig()});

    size_t runs = 0;
    for (const Setup& s : setups) {
        // A clean start tells how often each point is reached.
        SetUp();
        Add(s.chip, s.config);
        // A point still armed would break the clean start that is to be counted.
        for (const std::string& p : points) plat::FaultDisarm(p);
        std::map<std::string, uint32_t> before, reached;
        for (const std::string& p : points) before[p] = plat::FaultCalls(p);
        ASSERT_EQ(Start(), STATUS_SUCCESS) << s.what;
        // The counters run on across starts, so only the difference belongs to this one. If
        // "alloc" goes from 2 to 7, it was reached five times and gets five runs, failing call 1
        // to call 5.
        for (const std::string& p : points) reached[p] = plat::FaultCalls(p) - before[p];
        TearDown();

        for (const std::string& p : points) {
            for (uint32_t n = 1; n <= reached[p]; ++n) {
                // Each run gets a fresh machine, so that the n-th call is the same one as in the
                // counted start.
                SetUp();
                Add(s.chip, s.config);
                const Holdings added = Holdings::Now();
                // Armed after Add, because n counts the calls made by the start alone.
                plat::FaultArm(p, n);
                const NTSTATUS status = Start();
                plat::FaultDisarm(p);
                EXPECT_NE(status, static_cast<NTSTATUS>(0xFFFFFFFF)) << s.what << " " << p << " #" << n;
                if (NT_SUCCESS(status)) {
                    EXPECT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
                } else {
                    // StopDevice is not called on this path: a failed start has to have cleaned up
                    // when it returns.
                    EXPECT_EQ(Ctx()->hw, nullptr) << s.what << " " << p << " #" << n;
                }
                EXPECT_EQ(Holdings::Now(), added) << s.what << " " << p << " #" << n;
                EXPECT_EQ(dxgk::LiveMappings(device), 0u) << s.what << " " << p << " #" << n;
                EXPECT_EQ(dxgk::LiveAgpAllocations(device), 0u) << s.what << " " << p << " #" << n;
                EXPECT_EQ(dxgk::RemoveDevice(device), STATUS_SUCCESS);
                device = nullptr;
                ++runs;
                TearDown();
            }
        }
    }
    // If no point were reached, the loops would check nothing and still pass.
    EXPECT_GT(runs, 0u);
}

TEST_F(LifecycleTest, RemoveOfAStartedAdapterStopsIt) {
    ASSERT_NE(CreateChip(), nullptr);
    // Taken before the driver is loaded, so the comparison at the end covers driver, device and
    // start together.
    const Holdings empty = Holdings::Now();
    driver = dxgk::LoadDriver(KmdDriverEntry);
    ASSERT_NE(driver, nullptr);
    device = dxgk::AddDevice(driver, dxgk::DeviceConfig());
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // There is no StopDevice before this, so the removal has to do the stop's work.
    EXPECT_EQ(dxgk::RemoveDevice(device), STATUS_SUCCESS);
    dxgk::UnloadDriver(driver);
    driver = nullptr;
    device = nullptr;
    EXPECT_EQ(dxgk::LeakedResources(), 0u);
    EXPECT_EQ(Holdings::Now(), empty);
}

// The tests steer the stop through `running` and `position` and look at two results: the ring
// words caught in `ring` and the command-port writes in the trace. The handlers are added after
// the first boot, so they also see the later starts and stops.
class RingDrainTest : public StartedAdapterTest {
protected:
    // A Molvar AGP part has the command ring. The ring's state registers are
    // answered here (as if the front end were running at `position`), and
    // the ring's words are kept as they are when the drain starts its
    // register sequence.
    void SetUp() override {
        StartedAdapterTest::SetUp();
        Boot(ChipWithBars(nivra::kDevMolvarM400));
        ASSERT_NE(Hw()->ring_virtual, nullptr);
        // The range also covers 0x440, for which the read handler returns false and gives no
        // answer of its own.
        chip->AddMmioHandler(
            0x43C, 0x444,
            [this](uint32_t offset, unsigned, uint32_t* value) {
                // Bit 31 is what tells the stop that the ring is running.
                if (offset == 0x444) *value = running ? 0x80000000u : 0;
                if (offset == 0x43C) *value = position;
                return offset == 0x444 || offset == 0x43C;
            },
            [](uint32_t, unsigned, uint32_t) { return false; });
        chip->AddMmioHandler(
            0x41C, 0x41C, [](uint32_t, unsigned, uint32_t*) { return false; },
            [this](uint32_t, unsigned, uint32_t value) {
                // The stop frees the ring before it returns, so the words must be copied during
                // the sequence. The checks for null cover writes that come while no ring exists.
                // The write itself is not taken over.
                if (value == 0x00100000 && Hw() && Hw()->ring_virtual) {
                    const auto* w = static_cast<const uint32_t*>(Hw()->ring_virtual);
                    // 64 words are 0x100 bytes, more than the farthest end block and its padding
                    // reach, which is 0x60.
                    ring.assign(w, w + 64);
                }
                return false;
            });
        // Drops the writes made by the start, so that CommandWrites shows only those of the stop.
        chip->TraceClear();
    }
    std::vector<uint32_t> CommandWrites() {
        std::vector<uint32_t> v;
        for (const plat::TraceEntry& e : chip->Trace()) {
            if (e.kind == plat::TraceEntry::RegWrite && e.has_offset && e.offset == 0x420) {
                v.push_back(static_cast<uint32_t>(e.value));
            }
        }
        return v;
    }
    bool running = false;
    // A physical address, not an offset: the tests add the ring's base to it.
    uint32_t position = 0;
    // Stays empty when the stop does not begin its register sequence.
    std::vector<uint32_t> ring;
};

TEST_F(RingDrainTest, IdleRingIsLeftAlone) {
    // The position lies inside the ring, so only the cleared running bit can keep the drain from
    // writing.
    position = static_cast<uint32_t>(Hw()->ring_physical + 0x40);
    EXPECT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    EXPECT_TRUE(ring.empty());
    // Only the stop's own command-port write.
    EXPECT_EQ(CommandWrites(), std::vector<uint32_t>{0x12000000});
}

TEST_F(RingDrainTest, RunningRingIsEndedWithAnEndBlockAtTheReadPosition) {
    // Ring offsets: the engine's read position, where the end block goes,
    // and where the padding pairs (at least one) stop at 32 bytes. The drain
    // tail names the unit before the end block: the engine, idle at the read
    // position, fetches nothing it has not read.
    struct Case {
        uint32_t position, end_block, pairs_end;
    };
    // From 0x14 three filler words lead to 0x20, the end block fills 0x20 to 0x2F and two pairs
    // follow up to 0x40. From 0x10 no filler is needed and four pairs follow. From 0x30 the end
    // block stops at 0x40, already a multiple of 32, but at least one pair is due, so four run on
    // to 0x60.
    for (const Case c : {Case{0x14, 0x20, 0x40}, Case{0x10, 0x10, 0x40}, Case{0x30, 0x30, 0x60}}) {
        // Read anew in each round, because the restart below sets up another ring.
        const uint64_t ring_phys = Hw()->ring_physical;
        running = true;
        position = static_cast<uint32_t>(ring_phys + c.position);
        EXPECT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS) << c.position;
        ASSERT_EQ(ring.size(), 64u) << c.position;
        // Words outside the drain's range are expected to be 0, so a stray write within the 64
        // words shows up.
        std::vector<uint32_t> expected(64, 0);
        for (uint32_t o = c.position; o < c.end_block; o += 4) expected[o / 4] = nivra::kCmdFiller;
        for (uint32_t i = 0; i < 4; ++i) expected[c.end_block / 4 + i] = nivra::kCmdEndBlock[i];
        for (uint32_t o = c.end_block + 16; o < c.pairs_end; o += 8) {
            expected[o / 4] = nivra::kCmdDrainPad0;
            expected[o / 4 + 1] = nivra::kCmdDrainPad1;
        }
        EXPECT_EQ(ring, expected) << c.position;
        // The tail names the 16 bytes before the end block. For position 0x14 that is offset 0x10,
        // where the engine has already read.
        const uint64_t tail = ring_phys + c.end_block - 16;
        // The address is split over two words, 24 low bits and the rest. A tail at 0xD0000010
        // gives 0x64000010 and 0x650002D0. The last write is the stop's own, as for an idle ring.
        const std::vector<uint32_t> writes = {
            static_cast<uint32_t>((tail & 0xFFFFFF) | 0x64000000),
            static_cast<uint32_t>((tail >> 24) | 0x65000200), 0x12000000};
        EXPECT_EQ(CommandWrites(), writes) << c.position;
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        // The next start's ring memory is fresh.
        std::memset(Hw()->ring_virtual, 0, 0x100);
        // Emptied so that a next stop that catches nothing fails the size check instead of passing
        // on old words.
        ring.clear();
        chip->TraceClear();
    }
}

TEST_F(RingDrainTest, PositionOutsideTheRingWritesNothing) {
    running = true;
    // Taken against a ring of 4 MB: eight bytes before its end, where an end block of 16 bytes no
    // longer fits, just below its start, and just past its end.
    const int64_t offsets[] = {(4 << 20) - 8, -4, 4 << 20};
    for (int64_t o : offsets) {
        // The sum is signed because one offset is negative.
        position = static_cast<uint32_t>(static_cast<int64_t>(Hw()->ring_physical) + o);
        EXPECT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
        EXPECT_TRUE(ring.empty()) << o;
        EXPECT_EQ(CommandWrites(), std::vector<uint32_t>{0x12000000}) << o;
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        chip->TraceClear();
    }
}

TEST_F(RingDrainTest, BusyEnginesDoNotHangTheStop) {
    // The engine status register never shows idle.
    chip->AddMmioHandler(
        0x400, 0x400, [](uint32_t, unsigned, uint32_t* v) { *v = 0x1000; return true; },
        [](uint32_t, unsigned, uint32_t) { return false; });
    // A wait for idle without a limit would keep this call from returning.
    EXPECT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(Ctx()->hw, nullptr);
    EXPECT_EQ(dxgk::LiveAgpAllocations(device), 0u);
}

// The stop on a chip whose engines run the ring: a submission the engine has
// not read yet is left to it, and the ring is ended only afterwards, so no
// unread ring word is overwritten.
class StopWithEnginesTest : public ring_test::RingAdapterTest {};

TEST_F(StopWithEnginesTest, EngineReadsItsWordsBeforeTheRingIsEnded) {
    BootRing();
    const dxgk::Submission s = Submit(ring_test::PairsPacket({{0x2100, 7}, {0x2104, 8}}));
    ASSERT_EQ(s.status, STATUS_SUCCESS);
    // If the engine had read the packet already, the stop would have nothing to wait for and the
    // test would show nothing.
    ASSERT_GT(eng->Ring().pending_words, 0u);
    // The engine moves while the driver polls its status, as a running one does.
    eng->SetPollAdvance(4);
    EXPECT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(eng->FaultText(), "");
    // Both values come from the submitted packet, so they prove that the engine ran it before the
    // ring was ended.
    EXPECT_EQ(chip->Register(0x2100), 7u);
    EXPECT_EQ(chip->Register(0x2104), 8u);
    EXPECT_EQ(eng->LastFence(), s.fence);
    EXPECT_TRUE(eng->Idle());
}

TEST_F(StopWithEnginesTest, HungEngineKeepsItsRingAndDoesNotHangTheStop) {
    BootRing();
    ASSERT_EQ(Submit(ring_test::PairsPacket({{0x2100, 7}})).status, STATUS_SUCCESS);
    eng->SetStuck(true);
    const uint32_t* words = Hw()->ring.start;
    // Taken after the submission, so the copy holds the packet that the stuck engine leaves
    // unread.
    const std::vector<uint32_t> before(words, words + 0x400);
    // The stop's drain would overwrite unread words: it leaves the ring alone.
    chip->AddMmioHandler(
        0x41C, 0x41C, [](uint32_t, unsigned, uint32_t*) { return false; },
        [&](uint32_t, unsigned, uint32_t value) {
            // Reported from inside the handler, because the stop would go on after such a write.
            if (value == 0x00100000 && Hw()) ADD_FAILURE() << "ring control written during the stop";
            return false;
        });
    chip->AddMmioHandler(
        0x200, 0x200, [](uint32_t, unsigned, uint32_t*) { return false; },
        [&](uint32_t, unsigned, uint32_t) {
            // The stop's first write after the drain: the ring is as it was.
            if (Hw() && Hw()->ring.start) {
                // The comparison has to happen during the stop, while the ring is still there;
                // after StopDevice its memory is gone.
                EXPECT_EQ(std::vector<uint32_t>(words, words + 0x400), before);
            }
            return false;
        });
    EXPECT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(Ctx()->hw, nullptr);
    EXPECT_EQ(eng->FaultText(), "");
}

#ifdef NIVRA_KMD_LIBRARY
TEST_F(LifecycleTest, SharedLibraryStartsThroughItsExport) {
    ASSERT_NE(CreateChip(), nullptr);
    std::string error;
    NTSTATUS status = 0;
    driver = dxgk::LoadDriverLibrary(NIVRA_KMD_LIBRARY, &status, &error);
    ASSERT_NE(driver, nullptr) << error;
    dxgk::DeviceConfig config;
    // The device has to name the bus the modelled chip sits on, or the driver would look for its
    // chip elsewhere.
    config.pci_bus = chip->Config().bus;
    device = dxgk::AddDevice(driver, config, &status);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(dxgk::StartDevice(device, &sources, &children), STATUS_SUCCESS);
    EXPECT_EQ(children, 2u);
    std::vector<DXGK_CHILD_DESCRIPTOR> kids;
    EXPECT_EQ(dxgk::QueryChildRelations(device, &kids), STATUS_SUCCESS);
    EXPECT_FALSE(kids.empty());
    EXPECT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(dxgk::RemoveDevice(device), STATUS_SUCCESS);
    // The library goes last, after the stop and the removal, which still run its code.
    dxgk::UnloadDriver(driver);
    driver = nullptr;
    device = nullptr;
    EXPECT_EQ(dxgk::LeakedResources(), 0u);
    EXPECT_EQ(plat::MmioLiveMappings(), 0u);
}
#endif

}  // namespace
