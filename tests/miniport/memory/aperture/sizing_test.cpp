// Aperture sizing through the AGP bus services, the probe and its
// unwinding, and the small helpers of the control interface.
#include "tests/miniport/memory/aperture/aperture_fixture.h"

#include <string>
#include "miniport/bios/registry_params.h"
#include "miniport/core/hw_state.h"
#include "miniport/memory/memory_sizing.h"
#include "platform/dxgkrnl/agp_bus.h"

namespace {

using aperture_test::ApertureTest;
using aperture_test::ChipWithBars;

// Boots the adapter with an AGP aperture of a chosen size, which is what the sizing and probe
// tests vary.
class SizingTest : public ApertureTest {
protected:
    void BootWithAperture(uint64_t bytes) {
        dxgk::DeviceConfig config;
        config.agp_aperture_size = bytes;
        Boot(ChipWithBars(nivra::kDevBrenixHD), config);
    }
};

TEST_F(SizingTest, LargestProbeThatFits) {
    struct Case {
        uint64_t aperture_bytes;
        uint32_t mb;
    };
    // The result is the largest probe that succeeds, not the aperture's own size. 48 MB are 12288
    // pages, so the 8192-page probe is the one that counts and gives 32 MB. 300 pages come out as
    // 256, or 1 MB, and 255 pages are below the smallest probe, so the result is 0.
    const Case cases[] = {
        {0x10000000, 256},   // 65536 pages at once
        {300 * 4096, 1},     // ends at 256 pages
        {0x3000000, 32},     // 48 MB: 8192 pages
        {255 * 4096, 0},     // nothing of 256 pages
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aperture_bytes);
        nivra_test::ResetMachine();
        BootWithAperture(c.aperture_bytes);
        // 77 matches none of the expected results, so a sizing that stores nothing cannot pass,
        // not even in the case that expects 0.
        Hw()->aperture_size_mb = 77;
        ApertureSizing(Ctx());
        EXPECT_EQ(Hw()->aperture_size_mb, c.mb);
        EXPECT_EQ(dxgk::LiveAgpBusReservations(device), 0u) << "the probe is released at once";
        dxgk::Reset();
        plat::ChipDestroy(chip);
        chip = nullptr;
    }
}

// A failure at each step gives back what the probe took, in reverse order.
TEST_F(SizingTest, ProbeFailuresUnwind) {
    // 1 MB is 256 pages, so the 16-page probe below has room and fails only through the armed
    // fault.
    BootWithAperture(0x100000);
    const size_t pages = plat::PhysLivePages();
    // The points are listed in the order the probe takes its steps, so each later one leaves more
    // to undo.
    const char* points[] = {"dxgk.AgpReservePhysical", "dxgk.AgpCommitPhysical", "dxgk.AgpReserveVirtual",
                            "dxgk.AgpCommitVirtual"};
    for (const char* p : points) {
        SCOPED_TRACE(p);
        // The fault has to outlast the first probe, because ApertureSizing probes again before it
        // is disarmed.
        plat::FaultArm(p, 1, STATUS_INSUFFICIENT_RESOURCES, true);
        AgpProbe probe{};
        probe.pages = 16;
        EXPECT_FALSE(AgpProbeTake(Ctx(), &probe));
        EXPECT_EQ(dxgk::LiveAgpBusReservations(device), 0u);
        EXPECT_EQ(plat::PhysLivePages(), pages);
        ApertureSizing(Ctx());
        EXPECT_EQ(Hw()->aperture_size_mb, 0u) << "every probe fails";
        plat::FaultDisarm(p);
    }
    EXPECT_EQ(dxgk::Misuse(), 0u) << "nothing freed that was not taken";
    // The same 16-page probe succeeds with no fault armed, which ties the failures above to their
    // fault points.
    AgpProbe probe{};
    probe.pages = 16;
    ASSERT_TRUE(AgpProbeTake(Ctx(), &probe));
    EXPECT_EQ(static_cast<uint64_t>(probe.aperture.QuadPart), 0xD0000000u);
    EXPECT_NE(probe.address, nullptr);
    AgpProbeRelease(Ctx(), &probe);
    EXPECT_EQ(dxgk::LiveAgpBusReservations(device), 0u);
}

TEST_F(SizingTest, InterfaceVersionTwoThenOne) {
    BootWithAperture(0x10000000);
    ASSERT_TRUE(AgpInterfaceQuery(Ctx()));
    EXPECT_EQ(Hw()->agp_bus_version, 2u);
    EXPECT_NE(Hw()->agp_bus.SetRate, nullptr);

    nivra_test::ResetMachine();
    plat::ChipDestroy(chip);
    chip = nullptr;
    BootWithAperture(0x10000000);
    // The offer is withdrawn after the boot, since it belongs to the device, and before the query
    // that has to fall back to version 1. SetRate is filled in only with version 2, so callers
    // have to expect it to be null.
    dxgk::SetAgpBusVersion2Offered(device, false);
    ASSERT_TRUE(AgpInterfaceQuery(Ctx()));
    EXPECT_EQ(Hw()->agp_bus_version, 1u);
    EXPECT_EQ(Hw()->agp_bus.SetRate, nullptr);
}

TEST_F(SizingTest, NoAgpServices) {
    dxgk::DeviceConfig config;
    config.agp_services = false;
    Boot(ChipWithBars(nivra::kDevBrenixHD), config);
    EXPECT_FALSE(AgpInterfaceQuery(Ctx()));
    // Without the bus services the sizing still stores a result, 0, and does not stop halfway.
    ApertureSizing(Ctx());
    EXPECT_EQ(Hw()->aperture_size_mb, 0u);
}

TEST(ApertureHelpers, RegistryDwordCallback) {
    uint32_t value = 0;
    RegistryDestination d{&value, sizeof(value), 0};
    const uint8_t data[8] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(RegistryDwordCallback(&d, data, 4), 0u);
    EXPECT_EQ(value, 0x12345678u);
    // Only a length of exactly 4 is accepted. Even 8 is refused, though the data has that many
    // bytes, and a refusal leaves the destination untouched.
    for (uint32_t length : {0u, 3u, 5u, 8u}) {
        value = 0;
        EXPECT_EQ(RegistryDwordCallback(&d, data, length), 87u) << length;
        EXPECT_EQ(value, 0u);
    }
}

TEST(ApertureHelpers, CountSetBits) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {0x80000001u, 2}, {0xFFFFFFFFu, 32}, {0xF0F0, 8}};
    for (const auto& [v, n] : cases) EXPECT_EQ(CountSetBits(v), n) << std::hex << v;
}

TEST(ApertureHelpers, VersionText) {
    char16_t buf[32] = u"v";
    // The second argument packs two numbers: the high half 0x0002 is the 2 and the low half 0x0F00
    // is 3840. The text is added after the "v" already in the buffer.
    ASSERT_TRUE(AppendVersionText(6, 0x00020F00, buf, std::size(buf)));
    EXPECT_EQ(std::u16string(buf), u"v6.2.3840");
    ASSERT_TRUE(AppendVersionText(0, 0x00010001, buf, std::size(buf)));
    EXPECT_EQ(std::u16string(buf), u"v6.2.3840") << "a major of 0 appends nothing";
    char16_t small[8] = u"ab";
    // The text would be "10.100.100", ten characters after the "ab", and the buffer holds eight in
    // all. Nothing is written, not even the part that would fit.
    EXPECT_FALSE(AppendVersionText(10, 0x00640064, small, std::size(small)));
    EXPECT_EQ(std::u16string(small), u"ab") << "a text that does not fit leaves the buffer";
    char16_t exact[8] = u"";
    // "1.2.3" is five characters, so with its terminator it fills a capacity of 6 exactly.
    EXPECT_TRUE(AppendVersionText(1, 0x00020003, exact, 6));
    EXPECT_EQ(std::u16string(exact), u"1.2.3");
    EXPECT_FALSE(AppendVersionText(1, 0x00020003, exact, 5));
}

}  // namespace
