// The adapter's children: relations by "_DOD" or by the detected outputs,
// connection status with its reports to the graphics kernel, and the device
// descriptor read from the display's EDID over the chip's I2C model.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "miniport/display/outputs/children.h"
#include "platform/chip/engines.h"
#include "tests/support/started_adapter.h"

namespace {

using nivra_test::StartedAdapterTest;
using nivra_test::TestEdid;

class ChildrenTest : public StartedAdapterTest {
protected:
    NTSTATUS Relations(std::vector<DXGK_CHILD_DESCRIPTOR>* out, ULONG size) {
        out->assign(size / sizeof(DXGK_CHILD_DESCRIPTOR) + 1, DXGK_CHILD_DESCRIPTOR{});
        std::memset(out->data(), 0xAB, out->size() * sizeof(DXGK_CHILD_DESCRIPTOR));
        return dxgk::QueryChildRelations(device, out->data(), size);
    }
    NTSTATUS Status(ULONG uid, DXGK_CHILD_STATUS* s) {
        std::memset(s, 0, sizeof(*s));
        s->Type = StatusConnection;
        s->ChildUid = uid;
        return dxgk::QueryChildStatus(device, s, FALSE);
    }
    NTSTATUS Descriptor(ULONG uid, std::vector<uint8_t>* buffer, ULONG length, ULONG offset = 0) {
        buffer->assign(length + 16, 0xEE);
        DXGK_DEVICE_DESCRIPTOR d{offset, length, buffer->data()};
        return dxgk::QueryDeviceDescriptor(device, uid, &d);
    }
};

TEST_F(ChildrenTest, RelationsBufferSizeIsCountPlusOneEntries) {
    Boot();
    const ULONG count = Hw()->child_count;
    ASSERT_GT(count, 0u);
    std::vector<DXGK_CHILD_DESCRIPTOR> buffer;
    EXPECT_EQ(Relations(&buffer, (count + 1) * 28), STATUS_SUCCESS);
    EXPECT_EQ(Relations(&buffer, (count + 1) * 28 - 1), STATUS_BUFFER_TOO_SMALL);
    // A refused request leaves the buffer as it was.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(buffer.data())[0], 0xAB);
    EXPECT_EQ(dxgk::QueryChildRelations(device, nullptr, 1000), STATUS_INVALID_PARAMETER);
    auto query = dxgk::DriverTable(driver)->DxgkDdiQueryChildRelations;
    EXPECT_EQ(query(nullptr, buffer.data(), 1000), STATUS_INVALID_PARAMETER);
}

TEST_F(ChildrenTest, DetectedOutputsCrtPanelHdtv) {
    Boot();
    Hw()->detected_outputs = 0x83;
    Hw()->child_count = 3;
    std::vector<DXGK_CHILD_DESCRIPTOR> d;
    ASSERT_EQ(Relations(&d, 4 * 28), STATUS_SUCCESS);
    struct Want {
        ULONG uid;
        ULONG technology;
        DXGK_CHILD_DEVICE_HPD_AWARENESS hpd;
        BOOLEAN sdtv;
    };
    const Want want[] = {
        {0x5A510001, D3DKMDT_VOT_HD15, HpdAwarenessPolled, FALSE},
        {0x5A510002, D3DKMDT_VOT_INTERNAL, HpdAwarenessAlwaysConnected, FALSE},
        {0x5A510008, D3DKMDT_VOT_COMPONENT_VIDEO, HpdAwarenessPolled, TRUE},
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d[i].ChildUid, want[i].uid) << i;
        EXPECT_EQ(d[i].ChildDeviceType, TypeVideoOutput) << i;
        EXPECT_EQ(d[i].AcpiUid, 0u) << i;
        EXPECT_EQ(d[i].ChildCapabilities.Type.VideoOutput.InterfaceTechnology, want[i].technology) << i;
        EXPECT_EQ(d[i].ChildCapabilities.Type.VideoOutput.MonitorOrientationAwareness,
                  D3DKMDT_MOA_NONE)
            << i;
        EXPECT_EQ(d[i].ChildCapabilities.Type.VideoOutput.SupportsSdtvModes, want[i].sdtv) << i;
        EXPECT_EQ(d[i].ChildCapabilities.HpdAwareness, want[i].hpd) << i;
    }
    // The entry after the children is zero.
    EXPECT_EQ(d[3].ChildUid, 0u);
    EXPECT_EQ(d[3].ChildDeviceType, TypeUninitialized);
}

TEST_F(ChildrenTest, MoreDetectedOutputsThanChildrenAreCut) {
    Boot();
    Hw()->detected_outputs = 0x07;  // CRT, panel, TV
    Hw()->child_count = 2;
    std::vector<DXGK_CHILD_DESCRIPTOR> d;
    ASSERT_EQ(Relations(&d, 3 * 28), STATUS_SUCCESS);
    EXPECT_EQ(d[0].ChildUid, 0x5A510001u);
    EXPECT_EQ(d[1].ChildUid, 0x5A510002u);
    EXPECT_EQ(d[2].ChildUid, 0u);
}

TEST_F(ChildrenTest, TvAndDviChildren) {
    Boot();
    Hw()->detected_outputs = 0x24;  // TV, DVI
    Hw()->child_count = 2;
    chip->TraceClear();
    std::vector<DXGK_CHILD_DESCRIPTOR> d;
    ASSERT_EQ(Relations(&d, 3 * 28), STATUS_SUCCESS);
    EXPECT_EQ(d[0].ChildUid, 0x5A510004u);
    EXPECT_EQ(d[0].ChildCapabilities.Type.VideoOutput.InterfaceTechnology, D3DKMDT_VOT_SVIDEO);
    EXPECT_TRUE(d[0].ChildCapabilities.Type.VideoOutput.SupportsSdtvModes);
    EXPECT_EQ(d[1].ChildUid, 0x5A510020u);
    EXPECT_EQ(d[1].ChildCapabilities.Type.VideoOutput.InterfaceTechnology, D3DKMDT_VOT_DVI);
    EXPECT_EQ(d[1].ChildCapabilities.HpdAwareness, HpdAwarenessInterruptible);
    // The DVI output's hot-plug interrupt sources are switched on.
    EXPECT_EQ(chip->Register(0x200) & 0xC0010000u, 0xC0010000u);
}

TEST_F(ChildrenTest, EnablingDviHotPlugKeepsPendingInterrupts) {
    Boot();
    plat::ChipAddEngines(chip);
    plat::ChipEngines* engines = plat::ChipEnginesOf(chip);
    ASSERT_NE(engines, nullptr);
    // A vertical sync and a DMA completion are pending when the outputs are enumerated.
    engines->RaiseInterruptStatus(plat::kEngIrqVsync1 | plat::kEngIrqDma0);
    Hw()->detected_outputs = 0x20;
    Hw()->child_count = 1;
    std::vector<DXGK_CHILD_DESCRIPTOR> d;
    ASSERT_EQ(Relations(&d, 2 * 28), STATUS_SUCCESS);
    const uint32_t v = chip->WindowRead(0x200);
    EXPECT_EQ(v & 0xC0010000u, 0xC0010000u);
    // Turning the sources on acknowledges nothing: both are still pending.
    EXPECT_EQ(v & (plat::kEngIrqVsync1 | plat::kEngIrqDma0), plat::kEngIrqVsync1 | plat::kEngIrqDma0);
}

TEST_F(ChildrenTest, AcpiOutputsGiveTheChildren) {
    dxgk::DeviceConfig config;
    config.acpi_dod = std::vector<uint32_t>{0x80000100, 0x80010410, 0x00020003};
    Boot(plat::ChipConfig(), config);
    ASSERT_EQ(children, 3u);
    std::vector<DXGK_CHILD_DESCRIPTOR> d;
    ASSERT_EQ(Relations(&d, 4 * 28), STATUS_SUCCESS);
    EXPECT_EQ(d[0].ChildUid, 0x100u);
    EXPECT_EQ(d[0].AcpiUid, 0x100u);
    EXPECT_EQ(d[0].ChildDeviceType, TypeVideoOutput);
    EXPECT_EQ(d[0].ChildCapabilities.Type.VideoOutput.InterfaceTechnology, D3DKMDT_VOT_HD15);
    EXPECT_EQ(d[0].ChildCapabilities.HpdAwareness, HpdAwarenessPolled);
    EXPECT_EQ(d[1].ChildUid, 0x410u);
    EXPECT_EQ(d[1].ChildDeviceType, TypeVideoOutput);
    // Bit 17 marks an output that is not a video output.
    EXPECT_EQ(d[2].ChildUid, 0x3u);
    EXPECT_EQ(d[2].ChildDeviceType, TypeOther);
    EXPECT_EQ(d[2].ChildCapabilities.HpdAwareness, HpdAwarenessAlwaysConnected);
    EXPECT_EQ(d[3].ChildUid, 0u);
}

TEST_F(ChildrenTest, WithoutAcpiTheSupportedOutputsCount) {
    Boot();
    EXPECT_EQ(Hw()->dod_copy, nullptr);
    EXPECT_EQ(children, 2u);  // the board's CRT and DVI outputs
    struct Case {
        uint8_t supported;
        ULONG count;
    };
    const Case cases[] = {{0x01, 1}, {0x21, 2}, {0xFF, 7}, {0x08, 0}, {0x80, 1}};
    for (const Case& c : cases) {
        Hw()->display.supported_devices = c.supported;
        ULONG count = 99;
        ASSERT_EQ(CountChildren(Ctx(), &count), STATUS_SUCCESS);
        EXPECT_EQ(count, c.count) << int(c.supported);
    }
}

TEST_F(ChildrenTest, AcpiCopyThatCannotBeAllocated) {
    dxgk::DeviceConfig config;
    config.acpi_dod = std::vector<uint32_t>{0x80000100};
    Boot(plat::ChipConfig(), config);
    ReleaseChildren(Ctx());
    plat::FaultArm("alloc", 1);
    ULONG count = 0;
    EXPECT_EQ(CountChildren(Ctx(), &count), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Hw()->dod_copy, nullptr);
    EXPECT_EQ(CountChildren(nullptr, &count), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(CountChildren(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
}

TEST_F(ChildrenTest, StatusChangesAreReportedOnce) {
    Boot();
    ASSERT_EQ(Hw()->connected_devices & 0x01, 0u);  // no display on the CRT at start
    DXGK_CHILD_STATUS s;
    // Unchanged: nothing reported.
    ASSERT_EQ(Status(0x5A510001, &s), STATUS_SUCCESS);
    EXPECT_FALSE(s.HotPlug.Connected);
    EXPECT_TRUE(dxgk::IndicatedChildStatus(device).empty());

    I2c()->ConnectDisplay(plat::kI2cBusCrt, TestEdid(1));
    ASSERT_EQ(Status(0x5A510001, &s), STATUS_SUCCESS);
    EXPECT_TRUE(s.HotPlug.Connected);
    ASSERT_EQ(Status(0x5A510001, &s), STATUS_SUCCESS);
    auto reports = dxgk::IndicatedChildStatus(device);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].ChildUid, 0x5A510001u);
    EXPECT_EQ(reports[0].Type, StatusConnection);
    EXPECT_TRUE(reports[0].HotPlug.Connected);
    EXPECT_EQ(Hw()->connected_devices & 0x01, 0x01u);

    I2c()->DisconnectDisplay(plat::kI2cBusCrt);
    ASSERT_EQ(Status(0x5A510001, &s), STATUS_SUCCESS);
    EXPECT_FALSE(s.HotPlug.Connected);
    reports = dxgk::IndicatedChildStatus(device);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1].HotPlug.Connected);
    EXPECT_EQ(Hw()->connected_devices & 0x01, 0u);
}

TEST_F(ChildrenTest, StatusOfOutputsThatAreNotSensed) {
    Boot();
    struct Case {
        const char* what;
        ULONG uid;
        BOOLEAN connected;
    };
    const Case cases[] = {
        {"panel always connected", 0x5A510002, TRUE},
        {"TV reads as disconnected", 0x5A510004, FALSE},
        {"HDTV reads as disconnected", 0x5A510008, FALSE},
        {"not a child uid", 0x12345678, FALSE},
    };
    for (const Case& c : cases) {
        DXGK_CHILD_STATUS s;
        EXPECT_EQ(Status(c.uid, &s), STATUS_SUCCESS) << c.what;
        EXPECT_EQ(s.HotPlug.Connected, c.connected) << c.what;
    }
    // Only the panel's change was reported.
    EXPECT_EQ(dxgk::IndicatedChildStatus(device).size(), 1u);

    DXGK_CHILD_STATUS rotation{};
    rotation.Type = StatusRotation;
    rotation.ChildUid = 0x5A510002;
    rotation.Rotation.Angle = 90;
    EXPECT_EQ(dxgk::QueryChildStatus(device, &rotation, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(rotation.Rotation.Angle, 90);
    EXPECT_EQ(dxgk::QueryChildStatus(device, nullptr, TRUE), STATUS_INVALID_PARAMETER);
}

TEST_F(ChildrenTest, DviHotPlugIsSensed) {
    Boot();
    I2c()->ConnectDisplay(plat::kI2cBusDvi, TestEdid(2, true));
    DXGK_CHILD_STATUS s;
    ASSERT_EQ(Status(0x5A510020, &s), STATUS_SUCCESS);
    EXPECT_TRUE(s.HotPlug.Connected);
    EXPECT_EQ(dxgk::IndicatedChildStatus(device).size(), 1u);
}

TEST_F(ChildrenTest, DescriptorIsTheDisplaysEdid) {
    Boot();
    const std::vector<uint8_t> crt = TestEdid(0x1234);
    const std::vector<uint8_t> dvi = TestEdid(0x5678, true);
    I2c()->ConnectDisplay(plat::kI2cBusCrt, crt);
    I2c()->ConnectDisplay(plat::kI2cBusDvi, dvi);
    struct Case {
        ULONG uid;
        const std::vector<uint8_t>* edid;
        ULONG length;
    };
    const Case cases[] = {
        {0x5A510001, &crt, 128},
        {0x5A510020, &dvi, 128},
        {0x5A510001, &crt, 16},
        {0x5A510001, &crt, 300},  // at most the 256 bytes of the descriptor area
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf;
        ASSERT_EQ(Descriptor(c.uid, &buf, c.length), STATUS_SUCCESS) << std::hex << c.uid;
        const ULONG copied = c.length < 256 ? c.length : 256;
        const size_t edid_bytes = std::min<size_t>(copied, c.edid->size());
        EXPECT_TRUE(std::equal(c.edid->begin(), c.edid->begin() + edid_bytes, buf.begin()))
            << std::hex << c.uid << " " << c.length;
        // Nothing past what was asked for (or past the 256 bytes) is written.
        EXPECT_EQ(buf[copied], 0xEE) << c.length;
    }
}

TEST_F(ChildrenTest, DescriptorRefusals) {
    Boot();
    struct Case {
        const char* what;
        ULONG uid;
        ULONG offset;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {"offset other than 0", 0x5A510001, 128, STATUS_MONITOR_NO_MORE_DESCRIPTOR_DATA},
        {"panel", 0x5A510002, 0, STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED},
        {"TV", 0x5A510004, 0, STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED},
        {"HDTV", 0x5A510008, 0, STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED},
        {"CRT without a display", 0x5A510001, 0, STATUS_MONITOR_NO_DESCRIPTOR},
        {"DVI without a display", 0x5A510020, 0, STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED},
        {"output the board lacks", 0x5A510040, 0, STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED},
        {"not a child uid", 0x77, 0, STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf;
        EXPECT_EQ(Descriptor(c.uid, &buf, 128, c.offset), c.expected) << c.what;
        EXPECT_EQ(buf[0], 0xEE) << c.what;
    }
    // The offset is checked before anything else.
    DXGK_DEVICE_DESCRIPTOR d{4, 128, nullptr};
    EXPECT_EQ(dxgk::QueryDeviceDescriptor(device, 0x5A510002, &d), STATUS_MONITOR_NO_MORE_DESCRIPTOR_DATA);
    EXPECT_EQ(dxgk::QueryDeviceDescriptor(device, 0x5A510001, nullptr),
              STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED);
    // A failed block allocation is refused the same way and leaves nothing.
    I2c()->ConnectDisplay(plat::kI2cBusCrt, TestEdid(3));
    const size_t blocks = plat::TrackedLiveCount();
    plat::FaultArm("alloc", 1);
    std::vector<uint8_t> buf;
    EXPECT_EQ(Descriptor(0x5A510001, &buf, 128), STATUS_GRAPHICS_CHILD_DESCRIPTOR_NOT_SUPPORTED);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks);
    EXPECT_EQ(Descriptor(0x5A510001, &buf, 128), STATUS_SUCCESS);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks);
}

TEST_F(ChildrenTest, BrokenEdidOnTheCrtGivesNoDescriptor) {
    Boot();
    std::vector<uint8_t> broken = TestEdid(4);
    broken[1] = 0x00;  // not the EDID header
    I2c()->ConnectDisplay(plat::kI2cBusCrt, broken);
    std::vector<uint8_t> buf;
    EXPECT_EQ(Descriptor(0x5A510001, &buf, 128), STATUS_MONITOR_NO_DESCRIPTOR);
    EXPECT_EQ(Hw()->display.crt_edid_valid, 0);
}

TEST_F(ChildrenTest, DigitalDisplayWithoutEdidGetsAGenericDescriptor) {
    Boot();
    std::vector<uint8_t> broken = TestEdid(5, true);
    broken[0] = 0x42;
    I2c()->ConnectDisplay(plat::kI2cBusDvi, broken);
    std::vector<uint8_t> buf;
    ASSERT_EQ(Descriptor(0x5A510020, &buf, 408), STATUS_SUCCESS);
    auto field = [&](size_t byte, size_t chars) {
        std::u16string s(chars, u'\0');
        std::memcpy(s.data(), buf.data() + byte, chars * 2);
        return s;
    };
    EXPECT_EQ(field(0, 21), u"NIVRA_DIGITAL_DISPLAY");
    EXPECT_EQ(field(42, 1), std::u16string(1, u'\0'));
    EXPECT_EQ(field(102, 8), u"5a510020");
    EXPECT_EQ(field(306, 20), u"Display Child Device");
    EXPECT_EQ(buf[408], 0xEE);
    // A shorter buffer receives only what fits.
    ASSERT_EQ(Descriptor(0x5A510020, &buf, 100), STATUS_SUCCESS);
    EXPECT_EQ(field(0, 5), u"NIVRA");
    EXPECT_EQ(buf[100], 0xEE);
}

TEST_F(ChildrenTest, UidMaps) {
    struct Case {
        ULONG in;
        ULONG bit, uid_of_bit, uid_of_type, index;
    };
    const Case cases[] = {
        {0x5A510001, 1, 0, 0, 4},  {0x5A510002, 2, 0, 0, 1},  {0x5A510008, 8, 0, 0, 6},
        {0x5A510040, 64, 0, 0, 7}, {0x5A510003, 0, 0, 0, 0},  {0x00000001, 0, 0x5A510001, 0x5A510001, 0},
        {0x00000008, 0, 0x5A510008, 0, 0}, {0x00000080, 0, 0, 0x5A510008, 0},
        {0x00000040, 0, 0x5A510040, 0x5A510040, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChildUidToDeviceBit(c.in), c.bit) << std::hex << c.in;
        EXPECT_EQ(DeviceBitToChildUid(c.in), c.uid_of_bit) << std::hex << c.in;
        EXPECT_EQ(DeviceTypeToChildUid(c.in), c.uid_of_type) << std::hex << c.in;
        EXPECT_EQ(ChildUidToDescriptorIndex(c.in), c.index) << std::hex << c.in;
    }
}

}  // namespace

namespace {

// The per-chip output queries of a started adapter: an output's EDID over
// its DDC bus, and a device's refresh kept by the video BIOS.
TEST_F(ChildrenTest, PerChipOutputQueries) {
    Boot();
    AdapterContext* ctx = Ctx();
    const ChipOps& ops = ctx->chip_ops;
    const std::vector<uint8_t> edid = TestEdid(1);
    I2c()->ConnectDisplay(plat::kI2cBusCrt, edid);
    uint8_t block[128] = {};
    ASSERT_TRUE(ops.read_edid(ctx, kDevCrt, block, sizeof(block)));
    EXPECT_EQ(std::memcmp(block, edid.data(), sizeof(block)), 0);
    EXPECT_FALSE(ops.read_edid(ctx, kDevPanel, block, sizeof(block))) << "no DDC bus";
    EXPECT_FALSE(ops.read_edid(ctx, kDevDvi, block, sizeof(block))) << "nothing attached";

    EXPECT_EQ(ops.set_refresh(ctx, kDevCrt, 60), 0u);
    EXPECT_EQ(ops.set_refresh(ctx, kDevTv, 75), 0u);
    EXPECT_EQ(ops.get_refresh(ctx, kDevCrt), 60u);
    EXPECT_EQ(ops.get_refresh(ctx, kDevTv), 75u);
    EXPECT_EQ(ops.set_refresh(ctx, kDevCrt | kDevTv, 70), 87u);
    EXPECT_EQ(ops.set_refresh(ctx, kDevCrt, 0), 87u);
    EXPECT_EQ(ops.get_refresh(ctx, kDevCrt), 60u);
}

}  // namespace
