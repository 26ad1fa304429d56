// The TV start sequence against the adapter's registry key and the encoder
// model: values missing from the registry are read from the chip and written
// under their names, stored values reach the encoder's registers, and a
// failing video-BIOS step ends the sequence with 87.
#include <array>
#include <cstring>

#include "miniport/tv/tv_settings.h"
#include "platform/base/fault.h"
#include "platform/base/registry.h"
#include "tests/miniport/tv/tv_fixture.h"

namespace nivra_test {
namespace {

class TvSettingsTest : public TvTest {
protected:
    static std::optional<uint32_t> Stored(const char* name) {
        const auto v = plat::RegGetValue(kDxgkAdapterRegistryKey, name);
        if (!v || v->data.size() < 4) return std::nullopt;
        uint32_t d = 0;
        std::memcpy(&d, v->data.data(), 4);
        return d;
    }
    std::array<uint8_t, 256> Registers() {
        std::array<uint8_t, 256> r{};
        for (uint32_t i = 0; i < 256; ++i) r[i] = Encoders()->I2c()->Reg(static_cast<uint8_t>(i));
        return r;
    }
    // A new machine for the next case of a table.
    void Fresh() {
        TearDown();
        StartedAdapterTest::SetUp();
    }
    // Writes an item's register field in the encoder model, as a loss of
    // power would leave it.
    void SetEncoderField(const TvEncoderItem& it, uint32_t field) {
        if (Encoders()->I2c()) {
            const uint8_t old = Encoders()->I2c()->Reg(it.reg);
            Encoders()->I2c()->SetReg(it.reg, static_cast<uint8_t>((old & ~it.mask) | ((field << it.shift) & it.mask)));
        }
    }
    // The item's field as the encoder model holds it, above its minimum.
    uint32_t Field(uint32_t index) {
        const TvEncoderItem& it = TvEncoderLayoutFor(1).colour[index];
        return ((EncoderReg(it.reg) & it.mask) >> it.shift) - it.minimum;
    }
};

TEST_F(TvSettingsTest, EmptyRegistryIsFilledFromTheChipAndASecondStartChangesNothing) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    // Saturation is mirrored into 0x14; the board starts with the two agreeing.
    Encoders()->I2c()->SetReg(0x14, Encoders()->I2c()->Reg(0x11));
    for (const char* name : {"TvContrast", "TvSaturation", "TvHue", "HDTVContrast", "HDTVBrightness",
                             "TvTechnology", "HDTVSubmode", "NivraFlagsInRegistry"}) {
        plat::RegDeleteValue(kDxgkAdapterRegistryKey, name);
    }
    ASSERT_EQ(TvInitSettings(Ctx()), 0u);
    EXPECT_EQ(Stored("TvContrast"), Field(kTvItemContrast));
    EXPECT_EQ(Stored("TvHue"), Field(kTvItemHue));
    EXPECT_EQ(Stored("HDTVBrightness"), Field(kTvItemBrightness));
    EXPECT_TRUE(Stored("TvSaturation").has_value());
    EXPECT_TRUE(Stored("HDTVContrast").has_value());
    EXPECT_EQ(Stored("TvTechnology"), Hw()->tv.standard);
    EXPECT_EQ(Stored("NivraFlagsInRegistry"), 3u);
    // HDTV code 0 (1080p): the base size is selected.
    EXPECT_EQ(Stored("HDTVSubmode"), (1920u << 16) | 1080u);

    const auto before = Registers();
    ASSERT_EQ(TvInitSettings(Ctx()), 0u);
    EXPECT_EQ(Registers(), before);
}

TEST_F(TvSettingsTest, RegistryValuesReachTheEncoderRegisters) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    const uint32_t contrast = Field(kTvItemContrast) == 5 ? 6 : 5;
    plat::RegSetDword(kDxgkAdapterRegistryKey, "TvContrast", contrast);
    plat::RegSetDword(kDxgkAdapterRegistryKey, "TvHue", 40);
    plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVTechnology", 32);
    plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVSubmode", (1200u << 16) | 672u);
    ASSERT_EQ(TvInitSettings(Ctx()), 0u);
    EXPECT_EQ(Field(kTvItemContrast), contrast);
    EXPECT_EQ(Field(kTvItemHue), 40u);
    EXPECT_EQ(Hw()->tv.hdtv_size, (1200u << 16) | 672u);

    // A size that is none of the code's submodes is replaced by the base.
    plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVSubmode", (1000u << 16) | 600u);
    ASSERT_EQ(TvInitSettings(Ctx()), 0u);
    EXPECT_EQ(Stored("HDTVSubmode"), (1280u << 16) | 720u);
}

// The adapter start runs the sequence itself: a value stored before the start
// is in the encoder's register once DxgkDdiStartDevice returns, and the
// registry flags word is there.
TEST_F(TvSettingsTest, AdapterStartAppliesTheStoredSettings) {
    Add(TvBoard(nivra::kDevMolvarM400, 1));
    plat::RegSetDword(kDxgkAdapterRegistryKey, "TvContrast", 9);
    plat::RegSetDword(kDxgkAdapterRegistryKey, "TvHue", 44);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(Field(kTvItemContrast), 9u);
    EXPECT_EQ(Field(kTvItemHue), 44u);
    EXPECT_EQ(Stored("NivraFlagsInRegistry"), 3u);
    EXPECT_EQ(Hw()->tv.refresh[kTvPathTv], 60u);
}

// "NivraFlagsInRegistry" from an empty registry by chip: bit 0 is left out on
// model 11 only, and an adapter without the settings-stored flag (model 10)
// writes the word with both bits clear.
TEST_F(TvSettingsTest, RegistryFlagsWordByChip) {
    struct Case {
        uint16_t device;
        uint32_t word;
    };
    const Case kCases[] = {{nivra::kDevMolvarM400, 3},
                           {nivra::kDevParvexP100, 3},
                           {nivra::kDevSondrelS300, 2},
                           {nivra::kDevSondrelS200, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.device);
        Fresh();
        BootTv(TvBoard(c.device, 17));
        EXPECT_EQ(Stored("NivraFlagsInRegistry"), c.word);
    }
}

// Leaving full power and coming back restores the encoder from the registry
// as the start does. The standards in force stand over the registry where the
// graphics kernel restores the device state (the encoder-bus chips' flag
// 0x800000); elsewhere the registry's standard is taken again.
TEST_F(TvSettingsTest, PowerUpRestoresTheEncoderSettings) {
    struct Case {
        uint16_t device;
        uint32_t standard_after;
    };
    const Case kCases[] = {{nivra::kDevMolvarM400, 1}, {nivra::kDevParvexP100, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.device);
        Fresh();
        Add(TvBoard(c.device, 1));
        plat::RegSetDword(kDxgkAdapterRegistryKey, "TvContrast", 9);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "TvTechnology", 1);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        ASSERT_EQ(Hw()->tv.standard, 1u);
        const TvEncoderItem& contrast = TvEncoderLayoutFor(1).colour[kTvItemContrast];
        auto* table = dxgk::DriverTable(driver);
        ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD3, PowerActionSleep),
                  STATUS_SUCCESS);
        // The encoder lost its picture settings; the user's standard changed.
        SetEncoderField(contrast, contrast.minimum);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "TvTechnology", 0);
        ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD0, PowerActionNone),
                  STATUS_SUCCESS);
        EXPECT_EQ(Field(kTvItemContrast), 9u);
        EXPECT_EQ(Hw()->tv.standard, c.standard_after);
    }
}

// Each video-BIOS step of the start: its failure is 87 and the later steps
// do not run (no colour written back, no refresh set).
class TvSettingsFailureTest : public TvSettingsTest {
protected:
    void ExpectFailure(const char* point, bool colours_written) {
        SCOPED_TRACE(point);
        plat::RegDeleteValue(kDxgkAdapterRegistryKey, "TvContrast");
        plat::RegDeleteValue(kDxgkAdapterRegistryKey, "HDTVContrast");
        Hw()->tv.refresh[0] = 0;
        plat::FaultArm(point, 1, -1, true);
        EXPECT_EQ(TvInitSettings(Ctx()), 87u);
        plat::FaultResetAll();
        EXPECT_EQ(Stored("TvContrast").has_value(), colours_written);
        EXPECT_EQ(Hw()->tv.refresh[0], 0u);
    }
};

TEST_F(TvSettingsFailureTest, EncoderBusSteps) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    ExpectFailure("cbios.4f14.0207", false);  // output capabilities
    ExpectFailure("cbios.4f14.8107", false);  // HDTV capabilities
    ExpectFailure("cbios.4f14.0007", true);   // dot crawl, the last step
}

TEST_F(TvSettingsFailureTest, ColourStepThroughTheBios) {
    BootTv(TvBoard(nivra::kDevParvexP100, 17));
    ExpectFailure("cbios.4f14.0307", false);
}

}  // namespace
}  // namespace nivra_test
