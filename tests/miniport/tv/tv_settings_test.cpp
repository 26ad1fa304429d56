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
