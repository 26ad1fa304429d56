// The initialisation after start: clocks, the power-state callback, the
// display timer, the aperture step, the usable memory and the two-adapter
// rule.
#include "tests/miniport/adapter/adapter_init/init_fixture.h"

#include "miniport/bios/cbios_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/adapter/capabilities.h"
#include "tests/support/rom_image.h"

namespace {

// Builds a 64 KB ROM image that carries the given board number.
std::vector<uint8_t> SignedRom(uint32_t board) { return nivra_test::VideoRomImage(0x10000, 0, true, board); }

// Separates the clocks recorded as defaults from the memory clock that ends up running. A board
// vendor, a host bridge vendor or a kind-9 device each lead to defaults of 300 and 200.
TEST_F(AdapterInitTest, DefaultClocksByBoard) {
    struct Case {
        const char* name;
        uint16_t device;
        uint16_t subsystem_vendor;
        uint16_t bridge_vendor;
        uint32_t board;
        // The default and the final memory clock can differ: with board vendor 0x10CF the default
        // is 300 while the memory stays at 266. Only the signed Sondrel board is really moved to
        // 300; the same ROM on a Ketrin changes nothing.
        uint32_t default_memory, default_engine, memory_after;
    } cases[] = {
        {"plain board", nivra::kDevKetrinK100, 0x5A51, 0x5A51, 0, 266, 0, 266},
        {"board vendor 0x10CF", nivra::kDevKetrinK100, 0x10CF, 0x5A51, 0, 300, 200, 266},
        {"host bridge 0x10CF", nivra::kDevParvexP100, 0x5A51, 0x10CF, 0, 300, 200, 266},
        {"kind-9 device", nivra::kDevSondrelS110, 0x5A51, 0x5A51, 0, 300, 200, 266},
        {"signed board reprograms", nivra::kDevSondrelS100, 0x5A51, 0x5A51, 0x0578041A, 300, 200, 300},
        {"signed plain board keeps", nivra::kDevKetrinK100, 0x5A51, 0x5A51, 0x0578041A, 266, 0, 266},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ChipConfig config = ChipFor(c.device);
        config.subsystem_vendor_id = c.subsystem_vendor;
        config.host_bridge_subsystem_vendor_id = c.bridge_vendor;
        // Board 0 means that the case keeps the ROM image ChipFor supplied.
        if (c.board) config.rom_image = SignedRom(c.board);
        Boot(config);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        EXPECT_EQ(Hw()->memory_clock, c.memory_after);
        EXPECT_EQ(Hw()->engine_clock, 200u);
        EXPECT_EQ(Hw()->default_memory_clock, c.default_memory);
        EXPECT_EQ(Hw()->default_engine_clock, c.default_engine);
        // Reads the clock from the chip itself, so a driver that only updated its own record would
        // fail here.
        EXPECT_EQ(plat::ChipClocksOf(chip)->Clock(0), c.memory_after);
        // A default engine clock of 0 marks the plain cases, the only ones where the current
        // clocks are checked.
        if (c.default_engine == 0) {
            EXPECT_EQ(Hw()->current_memory_clock, 266u);  // type 5, the strapped clock
            EXPECT_EQ(Hw()->current_engine_clock, 200u);
        }
        Remove();
    }
}

TEST_F(AdapterInitTest, PostStartRegistersThePowerCallbackAndStopRemovesIt) {
    Boot(ChipFor(nivra::kDevKetrinK100));
    // Has to be set before Start, which carries the value into edid_check.
    plat::RegSetDword(kDxgkAdapterRegistryKey, "EDIDCheck", 1);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(TestDriver().post_start_result, 1);
    EXPECT_NE(Hw()->power_registration, nullptr);
    EXPECT_EQ(NtosGetCounters().callback_registrations, 1u);
    EXPECT_EQ(Hw()->edid_check, 1u);
    EXPECT_EQ(View(0)->display_timer.Header.Type, NtosTimerSynchronizationObject);
    EXPECT_EQ(chip->VgaIndex(plat::VgaFile::Sequencer), 8);  // families other than Molvar
    // The notification reaches the hardware state's power bytes.
    NtosNotifyCallback(u"\\Callback\\PowerState", reinterpret_cast<PVOID>(PO_CB_AC_STATUS), nullptr);
    EXPECT_EQ(Hw()->power_state.changed, 1);
    EXPECT_EQ(Hw()->power_state.on_battery, 1);
    ASSERT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(NtosGetCounters().callback_registrations, 0u);
    EXPECT_EQ(dxgk::LiveMappings(device), 0u);
}

TEST_F(AdapterInitTest, AFailedApertureInitialisationClearsTheParvexKindFlag) {
    Boot(ChipFor(nivra::kDevSondrelS300));
    // Post-start is held back so that the flag can be seen at 1 first, and so that the fault armed
    // below hits the first mapping of the call made by hand.
    TestDriver().run_post_start = false;
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_EQ(Hw()->parvex_kind_flag, 1);
    plat::FaultArm("dxgk.DxgkCbMapMemory", 1);  // the page table cannot be mapped
    // The failed aperture does not fail post-start: the call still returns true, and the cleared
    // flag is the visible effect.
    EXPECT_TRUE(AdapterPostStartInitialize(View(0)));
    EXPECT_EQ(Hw()->parvex_kind_flag, 0);
}

TEST_F(AdapterInitTest, UsableMemoryFromSequencer4D) {
    struct Case {
        // In these rows bits 4 and 5 give the number of quarters, with 0 standing for all four:
        // 0x28 gives 2, or 32 MB of 64 MB. The flag equals bit 3 except at full size, where it is
        // inverted: 0x00 gives 1 and 0x08 gives 0.
        uint8_t seq4d;
        uint32_t size_quarters;
        uint32_t flag;
    } cases[] = {{0x00, 4, 1}, {0x08, 4, 0}, {0x10, 1, 0}, {0x18, 1, 1}, {0x28, 2, 1}, {0x30, 3, 0}};
    plat::ChipConfig config = ChipFor(nivra::kDevKetrinK100);
    config.memory_size = 64u << 20;  // sized again by the post-start initialisation
    Boot(config);
    TestDriver().run_post_start = false;
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // Set after the start and before post-start is called by hand, since this bit enables the
    // check under test. Each pass then works the size out afresh from the register.
    Hw()->hw_config |= kHwConfigUsableMemoryCheck;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seq4d);
        chip->SetVga(plat::VgaFile::Sequencer, 0x4D, c.seq4d);
        ASSERT_TRUE(AdapterPostStartInitialize(View(0)));
        EXPECT_EQ(Hw()->usable_memory_size, (64u << 20) / 4 * c.size_quarters);
        EXPECT_EQ(Hw()->usable_memory_flag, c.flag);
    }
}

TEST_F(AdapterInitTest, TwoAdapterModeLinksTheAdaptersAndRefusesASecondOneNotEnabledAtBoot) {
    const std::string key = "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\Nivra\\MultiG";
    plat::RegSetDword(key, "MultiG_Enabled", 1);
    ASSERT_TRUE(IsMultiAdapterEnabled());
    Boot(ChipFor(nivra::kDevKetrinK100));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    AdapterContext* first = View(0);
    EXPECT_NE(first->capability_flags & kCapTwoAdapter, 0u);
    EXPECT_EQ(Hw()->view1, nullptr);  // no SAMM view in two-adapter mode

    // The first adapter stays started through both passes, so the second pass also shows that a
    // new adapter can arrive after the previous one was unlinked.
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        plat::ChipConfig second = ChipFor(nivra::kDevKetrinK200);
        second.bus = 2;
        second.host_bridge = false;
        second.enabled_at_boot = enabled;
        // The second chip needs BAR addresses and a bus number of its own, or its windows would
        // collide with those of the first.
        second.bars[0].base = 0xFE000000;
        second.bars[1].base = 0xB0000000;
        plat::ChipModel* chip2 = plat::ChipCreate(second);
        dxgk::DeviceConfig dc;
        dc.pci_bus = 2;
        dc.registry_key = std::string(kDxgkAdapterRegistryKey) + "1";
        dxgk::Device* device2 = dxgk::AddDevice(driver, dc);
        ASSERT_NE(device2, nullptr);
        const NTSTATUS status = dxgk::StartDevice(device2);
        auto* ctx2 = static_cast<AdapterContext*>(dxgk::MiniportContext(device2));
        if (enabled) {
            ASSERT_EQ(status, STATUS_SUCCESS);
            EXPECT_EQ(first->companion, ctx2);
            EXPECT_EQ(ctx2->companion, first);
            EXPECT_EQ(first->hw->companion, ctx2->hw);
            EXPECT_EQ(ctx2->hw->companion, first->hw);
        } else {
            EXPECT_EQ(status, static_cast<NTSTATUS>(0xFFFFFFFF));
            // The refusal comes from post-start, so the links may already have been made; they
            // must be gone by the time the failed start returns.
            EXPECT_EQ(TestDriver().post_start_result, 0);
            EXPECT_EQ(first->companion, nullptr);  // unlinked again when it went away
            EXPECT_EQ(first->hw->companion, nullptr);
        }
        // The device goes before its chip model, because removing the device may still access the
        // chip. Afterwards the survivor must not point at the freed contexts.
        dxgk::RemoveDevice(device2);
        plat::ChipDestroy(chip2);
        EXPECT_EQ(first->companion, nullptr);
        EXPECT_EQ(first->hw->companion, nullptr);
    }
}

}  // namespace
