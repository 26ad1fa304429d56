// The TV start sequence against the adapter's registry key and the encoder
// model: values missing from the registry are read from the chip and written
// under their names, stored values reach the encoder's registers, and a
// failing video-BIOS step ends the sequence with 87.
#include <array>
#include <cstring>
#include <optional>

#include "miniport/core/hw_access.h"
#include "miniport/tv/tv_settings.h"
#include "platform/base/fault.h"
#include "platform/base/registry.h"
#include "tests/miniport/tv/tv_fixture.h"

namespace nivra_test {
namespace {

class TvSettingsTest : public TvTest {
protected:
    static std::optional<uint32_t> Stored(const char* name) { return StoredDword(name); }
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

// "HDTVSubmode" has one stored form, the packed submode size, on both roads:
// a step chosen through the private request is stored as its submode's size
// and selects that submode again when the adapter comes back to full power;
// a size stored before the start is reported by the submode list as its step.
TEST_F(TvSettingsTest, HdtvSubmodeKeepsOneStoredFormOnBothRoads) {
    const uint32_t k720p[] = {(1280u << 16) | 720u, (1200u << 16) | 672u, (1104u << 16) | 624u};
    auto current_step = [this]() {
        std::vector<uint8_t> out;
        EXPECT_EQ(Request(nivra::kCtlHdtvSubmodes, {0, 0, 0}, 12, 28, &out).status, 0u);
        return DwordAt(out, 2 + DwordAt(out, 0));
    };
    Add(TvBoard(nivra::kDevMolvarM400, 1));
    plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVTechnology", 32);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    Hw()->display.supported_devices |= 0x04;  // the board's TV output, as BootTv
    EXPECT_EQ(Stored("HDTVSubmode"), k720p[0]);

    ASSERT_EQ(Request(nivra::kCtlSetHdtvSubmode, {7, 512}, 8, 4).status, 0u);
    EXPECT_EQ(Stored("HDTVSubmode"), k720p[1]);
    auto* table = dxgk::DriverTable(driver);
    ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD3, PowerActionSleep),
              STATUS_SUCCESS);
    Hw()->display.hdtv_submode = 0;
    ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD0, PowerActionNone),
              STATUS_SUCCESS);
    EXPECT_EQ(Hw()->tv.hdtv_size, k720p[1]);
    EXPECT_EQ(Stored("HDTVSubmode"), k720p[1]);
    EXPECT_EQ(current_step(), 16u);

    // Selecting by value: the steps past the third submode keep the smallest.
    ASSERT_EQ(Request(nivra::kCtlSelectHdtvSubmode, {0, 0, 64}, 12, 4).status, 0u);
    EXPECT_EQ(Stored("HDTVSubmode"), k720p[2]);

    Fresh();
    Add(TvBoard(nivra::kDevMolvarM400, 1));
    plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVTechnology", 32);
    plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVSubmode", k720p[2]);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    Hw()->display.supported_devices |= 0x04;
    EXPECT_EQ(Hw()->tv.hdtv_size, k720p[2]);
    EXPECT_EQ(current_step(), 32u);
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

// The flicker filter at start, on a board whose encoder has no adaptive
// filter to override it (the integrated-encoder family with a plain I2C
// encoder, register 0x20 bits 0-2, range 8): NTSC at 640x480 names the level
// "TvFlickerFilterNTSC".
TEST_F(TvSettingsTest, FlickerFilterFromTheRegistryReachesTheEncoder) {
    struct Case {
        const char* what;
        std::optional<uint32_t> level, on;
        uint32_t signal;
        uint32_t reg;                     // bits 0-2 of register 0x20 after the start
        std::optional<uint32_t> stored;   // "TvFlickerFilterNTSC" after the start
    };
    constexpr uint32_t kBefore = 3;       // the register as the board comes up
    const Case kCases[] = {
        {"stored level, on", 5, 1, 0, 5, 5},
        {"stored level, off", 5, 0, 0, 0, 5},
        {"level beyond the range: limited and rewritten", 12, 1, 0, 7, 7},
        {"signal bits 0x30: not applied", 5, 1, 0x30, kBefore, 5},
        {"nothing stored: the chip's level written", std::nullopt, std::nullopt, 0, kBefore, kBefore},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Add(TvBoard(nivra::kDevParvexP100, 1));
        Encoders()->I2c()->SetReg(0x20, kBefore);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "TvTechnology", 1);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVTechnology", 0);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "TvSignal", c.signal);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVSignal", 0);
        if (c.level) plat::RegSetDword(kDxgkAdapterRegistryKey, "TvFlickerFilterNTSC", *c.level);
        if (c.on) plat::RegSetDword(kDxgkAdapterRegistryKey, "TvFlickerFilterStatus", *c.on);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        EXPECT_EQ(Encoders()->I2c()->Reg(0x20) & 7u, c.reg);
        EXPECT_EQ(Stored("TvFlickerFilterNTSC"), c.stored);
    }
}

// The adaptive flicker filter of the encoder-bus chips (plain layout: level in
// register 0x21 bits 0-3 from minimum 2 to 9, status in register 0x22 bit 0),
// named after the standard: NTSC at 640x480 "...NTSC", PAL index 4 "...PAL1".
TEST_F(TvSettingsTest, AdaptiveFlickerFilterAtStart) {
    struct Case {
        const char* what;
        uint32_t standard;
        const char* name;
        std::optional<uint32_t> level, on;
        uint32_t level_reg, status_reg, flicker_reg;
        uint32_t stored_level, stored_on;
    };
    // The board comes up with level register 6 (level 4), status off, flicker 3.
    const Case kCases[] = {
        {"stored, on: the ordinary filter is cleared", 1, "TvAdaptiveFlickerFilterNTSC", 1, 1, 3, 1, 0, 1, 1},
        {"stored, off: the ordinary filter stays", 1, "TvAdaptiveFlickerFilterNTSC", 1, 0, 3, 0, 3, 1, 0},
        {"level beyond the range: limited to 7", 1, "TvAdaptiveFlickerFilterNTSC", 20, 0, 9, 0, 3, 7, 0},
        {"nothing stored: the encoder's values written", 4, "TvAdaptiveFlickerFilterPAL1", std::nullopt,
         std::nullopt, 6, 0, 3, 4, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Add(TvBoard(nivra::kDevMolvarM400, 1));
        Encoders()->I2c()->SetReg(0x20, 3);
        Encoders()->I2c()->SetReg(0x21, 6);
        Encoders()->I2c()->SetReg(0x22, 0);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "TvTechnology", c.standard);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVTechnology", 0);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "TvSignal", 0);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVSignal", 0);
        if (c.level) plat::RegSetDword(kDxgkAdapterRegistryKey, c.name, *c.level);
        if (c.on) plat::RegSetDword(kDxgkAdapterRegistryKey, "TvAdaptiveFlickerFilterStatus", *c.on);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        EXPECT_EQ(Encoders()->I2c()->Reg(0x21) & 0xFu, c.level_reg);
        EXPECT_EQ(Encoders()->I2c()->Reg(0x22) & 1u, c.status_reg);
        EXPECT_EQ(Encoders()->I2c()->Reg(0x20) & 7u, c.flicker_reg);
        EXPECT_EQ(Stored(c.name), c.stored_level);
        EXPECT_EQ(Stored("TvAdaptiveFlickerFilterStatus"), c.stored_on);
    }
}

// A stored level of 0xFFFFFFFF has not been read yet: the encoder's level
// and status stand (status on: the ordinary filter is cleared) and are
// written under the names.
TEST_F(TvSettingsTest, AdaptiveFlickerLevelNotYetRead) {
    Add(TvBoard(nivra::kDevMolvarM400, 1));
    Encoders()->I2c()->SetReg(0x20, 3);
    Encoders()->I2c()->SetReg(0x21, 6);
    Encoders()->I2c()->SetReg(0x22, 1);
    for (const char* name : {"TvTechnology", "HDTVTechnology", "TvSignal", "HDTVSignal"}) {
        plat::RegSetDword(kDxgkAdapterRegistryKey, name, 0);
    }
    plat::RegSetDword(kDxgkAdapterRegistryKey, "TvAdaptiveFlickerFilterNTSC", 0xFFFFFFFFu);
    plat::RegSetDword(kDxgkAdapterRegistryKey, "TvAdaptiveFlickerFilterStatus", 0);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(Encoders()->I2c()->Reg(0x21) & 0xFu, 6u);
    EXPECT_EQ(Encoders()->I2c()->Reg(0x22) & 1u, 1u);
    EXPECT_EQ(Encoders()->I2c()->Reg(0x20) & 7u, 0u);
    EXPECT_EQ(Stored("TvAdaptiveFlickerFilterNTSC"), 4u);
    EXPECT_EQ(Stored("TvAdaptiveFlickerFilterStatus"), 1u);
}

// The adaptive flicker filter's switch request: on an
// encoder-bus chip it reaches the encoder's status bit (on clears the
// ordinary filter) and the registry; a refused transfer fails the request
// and the switch reads as before. Elsewhere it goes to the video BIOS, whose
// refusal is 87.
TEST_F(TvSettingsTest, AdaptiveFlickerSwitchRequest) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    Encoders()->I2c()->SetReg(0x20, 3);
    auto state = [&] {
        std::vector<uint8_t> out;
        EXPECT_EQ(Request(nivra::kCtlFlickerFilter, {}, 0, 4, &out).status, 0u);
        return DwordAt(out, 0);
    };
    ASSERT_EQ(Request(nivra::kCtlSetFlickerFilter, {1}, 4, 0).status, 0u);
    EXPECT_EQ(Encoders()->I2c()->Reg(0x22) & 1u, 1u);
    EXPECT_EQ(Encoders()->I2c()->Reg(0x20) & 7u, 0u);
    EXPECT_EQ(Stored("TvAdaptiveFlickerFilterStatus"), 1u);
    EXPECT_EQ(state(), 1u);
    Encoders()->I2c()->SetNack(true);
    EXPECT_NE(Request(nivra::kCtlSetFlickerFilter, {0}, 4, 0).status, 0u);
    Encoders()->I2c()->SetNack(false);
    EXPECT_EQ(state(), 1u);
    ASSERT_EQ(Request(nivra::kCtlSetFlickerFilter, {0}, 4, 0).status, 0u);
    EXPECT_EQ(Encoders()->I2c()->Reg(0x22) & 1u, 0u);
    EXPECT_EQ(Stored("TvAdaptiveFlickerFilterStatus"), 0u);
    EXPECT_EQ(state(), 0u);

    Fresh();
    BootTv(TvBoard(nivra::kDevParvexP100, 17));
    ASSERT_EQ(Request(nivra::kCtlSetFlickerFilter, {1}, 4, 0).status, 0u);
    EXPECT_EQ(state(), 1u);
    plat::FaultArm("cbios.4f14.0007", 1, -1, true);
    EXPECT_EQ(Request(nivra::kCtlSetFlickerFilter, {0}, 4, 0).status, 87u);
    plat::FaultResetAll();
    EXPECT_EQ(state(), 1u);
}

// "TvPosition" with the standard's name and the TV mode at the return to
// full power of a Parvex P100 (NTSC, 640x480, no hardware level: window
// 154..187 horizontally, 15..19 vertically, defaults 177 and 17): a stored
// position inside reaches sequencer 0x8A/0x89; one left of the window is
// replaced by the default and rewritten; without one the chip's position is
// written under the name.
TEST_F(TvSettingsTest, PositionSettingAtPowerUp) {
    BootTv(TvBoard(nivra::kDevParvexP100, 17));
    for (const char* name : {"TvTechnology", "HDTVTechnology", "TvSignal", "HDTVSignal"}) {
        plat::RegSetDword(kDxgkAdapterRegistryKey, name, 0);
    }
    const char* kName = "TvPositionNTSC640x480";
    auto* table = dxgk::DriverTable(driver);
    auto power_cycle = [&] {
        ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD3, PowerActionSleep),
                  STATUS_SUCCESS);
        WriteSequencerRegister(Hw(), 0x70, 0x00);
        ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD0, PowerActionNone),
                  STATUS_SUCCESS);
    };
    const struct {
        std::optional<uint32_t> stored;
        uint8_t seq8a, seq89;  // the chip's position before the power-up
        uint8_t h, v;          // after it
    } kCases[] = {
        {160u << 16 | 16, 0, 0, 160, 16},
        {187u << 16 | 19, 0, 0, 187, 19},   // the maxima are inside
        {153u << 16 | 16, 0, 0, 177, 17},   // left of the window: the default
        {160u << 16 | 20, 0, 0, 177, 17},   // below it
        {std::nullopt, 170, 18, 170, 18},   // none: the chip's
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.stored ? *c.stored : 0);
        if (c.stored) {
            plat::RegSetDword(kDxgkAdapterRegistryKey, kName, *c.stored);
        } else {
            plat::RegDeleteValue(kDxgkAdapterRegistryKey, kName);
        }
        WriteSequencerRegister(Hw(), 0x8A, c.seq8a);
        WriteSequencerRegister(Hw(), 0x89, c.seq89);
        power_cycle();
        EXPECT_EQ(ReadSequencerRegister(Hw(), 0x8A), c.h);
        EXPECT_EQ(ReadSequencerRegister(Hw(), 0x89), c.v);
        EXPECT_EQ(Stored(kName), uint32_t{c.h} << 16 | c.v);
    }
}

// A position request stores the new position under the same name; the
// HDTV path's name is the HDTV standard's (720p on model 1: the low nibble of
// sequencer 0x5D, window 0..15 counted down from the maximum).
TEST_F(TvSettingsTest, PositionRequestsAndTheHdtvPositionAreStored) {
    BootTv(TvBoard(nivra::kDevParvexP100, 17));
    Hw()->tv.standard = 0;
    Hw()->tv.mode_size = 640u << 16 | 480;
    WriteSequencerRegister(Hw(), 0x70, 0x00);
    ASSERT_EQ(Request(0x23249C, {10, 1}, 8, 0).status, 0u);
    EXPECT_EQ(Stored("TvPositionNTSC640x480"), 164u << 16 | 18);

    plat::RegSetDword(kDxgkAdapterRegistryKey, "HDTVTechnology", 32);
    plat::RegSetDword(kDxgkAdapterRegistryKey, "TvPositionHDTV720P", 9u << 16);
    WriteSequencerRegister(Hw(), 0x5D, 0x30);
    auto* table = dxgk::DriverTable(driver);
    ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD3, PowerActionSleep),
              STATUS_SUCCESS);
    ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD0, PowerActionNone),
              STATUS_SUCCESS);
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x5D), 0x39);
}

// Sharpness at start: on the integrated-encoder chips through the video
// BIOS into the encoder (register 0x23 bits 0-2; off writes 0), without
// stored values the encoder's level written under both names; the
// encoder-bus chips cannot set it, and the settings after it still apply.
TEST_F(TvSettingsTest, SharpnessAtStart) {
    const struct {
        uint16_t device;
        std::optional<uint32_t> level, on;
        uint32_t reg;
        uint32_t stored_level, stored_on;
    } kCases[] = {
        {nivra::kDevParvexP100, 5, 1, 5, 5, 1},
        {nivra::kDevParvexP100, 5, 0, 0, 5, 0},
        {nivra::kDevParvexP100, std::nullopt, std::nullopt, 2, 2, 1},  // the power-on level
        {nivra::kDevMolvarM400, 5, 1, 2, 5, 1},                        // not settable: unchanged
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device << " " << c.level.value_or(99));
        Fresh();
        Add(TvBoard(c.device, c.device == nivra::kDevMolvarM400 ? 1 : 17));
        plat::RegDeleteValue(kDxgkAdapterRegistryKey, "TvPositionNTSC640x480");
        if (c.level) plat::RegSetDword(kDxgkAdapterRegistryKey, "TvSharpness", *c.level);
        if (c.on) plat::RegSetDword(kDxgkAdapterRegistryKey, "TvSharpnessStatus", *c.on);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "TvContrast", 9);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        EXPECT_EQ(EncoderReg(0x23) & 7u, c.reg);
        EXPECT_EQ(Stored("TvSharpness"), c.stored_level);
        EXPECT_EQ(Stored("TvSharpnessStatus"), c.stored_on);
        EXPECT_EQ(EncoderReg(0x10) & 0xFFu, 9u);                         // contrast before it
        EXPECT_TRUE(Stored("TvPositionNTSC640x480").has_value());        // the position after it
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
