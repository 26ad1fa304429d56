#include "miniport/tv/tv_settings.h"

#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"
#include "miniport/tv/tv_devices.h"
#include "miniport/tv/tv_encoder.h"
#include "miniport/tv/tv_filter.h"
#include "miniport/tv/tv_names.h"
#include "miniport/tv/tv_position.h"
#include "miniport/tv/tv_window.h"
#include "platform/base/status.h"
#include "platform/ntos/ntos.h"

namespace {

constexpr uint32_t kStandardNtsc = 1;
constexpr uint32_t kCapsQuery = 0x0207;
constexpr uint32_t kHdtvCapsQuery = 0x8107;
constexpr uint32_t kDotCrawl = 0x0007;
constexpr uint32_t kStandardSet = 0x0007;
constexpr uint32_t kStandardMask = 0xF;
constexpr uint32_t kFlicker = 0x0707;
constexpr uint32_t kBiosItemSet = 0, kBiosItemGet = 1, kBiosItemRange = 2;
constexpr uint32_t kSignalNoFlicker = 0x30;  // signal bits: the flicker filter is not applied
constexpr uint32_t kAbsentValue = 0xFFFFFFFFu;
constexpr const char16_t* kFlickerStatusName = u"TvFlickerFilterStatus";

// Adapter option flags read here.
constexpr uint32_t kAdapterSettingsStored = 0x20000;
constexpr uint32_t kAdapterDeviceStateRestore = 0x800000;
// Chip kinds whose TV defaults differ, and the board vendor that keeps NTSC.
constexpr uint32_t kKindIntegratedFirst = 1;
constexpr uint32_t kKindIntegratedSecond = 8;
constexpr uint32_t kKindStandardsExtended = 11;
constexpr uint16_t kVendorKeepsNtsc = 4348;
constexpr uint32_t kStandardPal = 2;

bool EncoderBus(const AdapterContext* ctx) { return ctx->chip_features.tv_encoder_bus != 0; }

constexpr uint32_t Size(uint32_t w, uint32_t h) { return w << 16 | h; }

// Pass 1 of one colour item: the registry value goes to the chip; without
// one the chip's current value (type 1, else the rewrite of type 3) is
// read and written under the name.
uint32_t LoadColour(AdapterContext* ctx, const char16_t* name, uint32_t item) {
    constexpr uint32_t kAbsent = 0xFFFFFFFFu;
    const uint32_t stored = ReadRegistryDword(ctx, name, kAbsent);
    if (stored != kAbsent) return ctx->chip_ops.tv_colour_set(ctx, item, stored);
    uint32_t value = 0;
    uint32_t status = ctx->chip_ops.tv_colour_get(ctx, item, kTvTypeCurrent, &value);
    if (status != NO_ERROR) status = ctx->chip_ops.tv_colour_get(ctx, item, kTvTypeRewrite, &value);
    if (status == NO_ERROR) WriteRegistryDword(ctx, name, value);
    return status;
}

// "NivraFlagsInRegistry": without the adapter's settings-stored flag the
// word's two bits are cleared and written. Otherwise an absent word becomes
// 2, with bit 0 unless the chip is model 11; bit 1 is then always set and
// on the encoder-bus chips bit 0 too, each change written back.
void LoadRegistryFlags(AdapterContext* ctx) {
    TvHwState& tv = ctx->hw->tv;
    if (!(ctx->capability_flags & kAdapterSettingsStored)) {
        tv.registry_flags &= ~3u;
        WriteRegistryDword(ctx, u"NivraFlagsInRegistry", tv.registry_flags);
        return;
    }
    constexpr uint32_t kAbsent = 0xFFFFFFFFu;
    uint32_t word = ReadRegistryDword(ctx, u"NivraFlagsInRegistry", kAbsent);
    bool changed = false;
    if (word == kAbsent) {
        word = 2u | (TvChipModel(ctx) != kKindStandardsExtended ? 1u : 0u);
        changed = true;
    }
    const uint32_t wanted = word | 2u | (EncoderBus(ctx) ? 1u : 0u);
    if (wanted != word) word = wanted, changed = true;
    if (changed) WriteRegistryDword(ctx, u"NivraFlagsInRegistry", word);
    tv.registry_flags = word;
}

// "TvFlickerFilter" followed by the TV standard's name; false when the
// standard has none.
bool FlickerName(const TvHwState& tv, char16_t (&name)[kTvNameBufferChars]) {
    static constexpr char16_t kBase[] = u"TvFlickerFilter";
    static_assert(sizeof(kBase) <= sizeof(name), "the base name fits the buffer");
    for (uint32_t i = 0; i < sizeof(kBase) / sizeof(kBase[0]); ++i) name[i] = kBase[i];
    return TvStandardName(tv, kTvPathTv, name, kTvNameBufferChars) != 0;
}

// Pass 1 of the flicker filter: the stored level and status to the chip (a
// level beyond the range is limited to it and written back); without them
// the chip's level is read and written under both names.
uint32_t LoadFlicker(AdapterContext* ctx) {
    TvHwState& tv = ctx->hw->tv;
    char16_t name[kTvNameBufferChars];
    if (!FlickerName(tv, name)) return NO_ERROR;  // no standard: the setting is not loaded
    const uint32_t level = ReadRegistryDword(ctx, name, kAbsentValue);
    const uint32_t on = ReadRegistryDword(ctx, kFlickerStatusName, kAbsentValue);
    if (level != kAbsentValue && on != kAbsentValue) {
        const uint32_t range = TvFlickerRange(ctx);
        tv.flicker_level = range == 0 ? 0 : (level < range ? level : range - 1);
        tv.flicker_status = on ? 1 : 0;
        if (tv.flicker_level == level) {
            return TvCallOem(ctx, kFlicker, tv.flicker_status ? tv.flicker_level : 0, kBiosItemSet, nullptr);
        }
        return TvStoreFlickerFilter(ctx);
    }
    uint32_t current = 0;
    const uint32_t status = TvCallOem(ctx, kFlicker, 0, kBiosItemGet, &current);
    if (status != NO_ERROR) return status;
    tv.flicker_level = current;
    tv.flicker_status = current != 0 ? 1 : 0;
    WriteRegistryDword(ctx, name, tv.flicker_level);
    WriteRegistryDword(ctx, kFlickerStatusName, tv.flicker_status);
    return NO_ERROR;
}

// Pass 1 of sharpness: the stored level and status to the chip (the level
// when on, else 0); without them the chip's level (pass 1, else the rewrite
// of pass 3) is written under both names.
uint32_t LoadSharpness(AdapterContext* ctx) {
    TvHwState& tv = ctx->hw->tv;
    const uint32_t level = ReadRegistryDword(ctx, u"TvSharpness", kAbsentValue);
    const uint32_t on = ReadRegistryDword(ctx, u"TvSharpnessStatus", kAbsentValue);
    if (level != kAbsentValue && on != kAbsentValue) {
        tv.sharpness = level;
        tv.sharpness_status = on ? 1 : 0;
        return ctx->chip_ops.tv_set_sharpness(ctx, tv.sharpness_status ? level : 0);
    }
    uint32_t current = tv.sharpness;
    uint32_t status = ctx->chip_ops.tv_sharpness_default(ctx, kTvTypeCurrent, &current);
    if (status != NO_ERROR) status = ctx->chip_ops.tv_sharpness_default(ctx, kTvTypeRewrite, &current);
    if (status != NO_ERROR) return status;
    tv.sharpness = current;
    tv.sharpness_status = current != 0 ? 1 : 0;
    WriteRegistryDword(ctx, u"TvSharpness", tv.sharpness);
    WriteRegistryDword(ctx, u"TvSharpnessStatus", tv.sharpness_status);
    return NO_ERROR;
}

// The four standards in force under their names.
void WriteStandards(AdapterContext* ctx) {
    const TvHwState& tv = ctx->hw->tv;
    WriteRegistryDword(ctx, u"TvTechnology", tv.standard);
    WriteRegistryDword(ctx, u"HDTVTechnology", tv.hdtv_code);
    WriteRegistryDword(ctx, u"TvSignal", tv.signal);
    WriteRegistryDword(ctx, u"HDTVSignal", tv.hdtv_signal);
}

}  // namespace

uint32_t TvFlickerRange(AdapterContext* ctx) {
    uint32_t range = 0;
    return TvCallOem(ctx, kFlicker, 0, kBiosItemRange, &range) == NO_ERROR ? range : 0;
}

uint32_t TvStoreFlickerFilter(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    TvHwState& tv = ctx->hw->tv;
    const uint32_t status = TvCallOem(ctx, kFlicker, tv.flicker_status ? tv.flicker_level : 0, kBiosItemSet, nullptr);
    if (status != NO_ERROR) return status;
    char16_t name[kTvNameBufferChars];
    if (FlickerName(tv, name)) WriteRegistryDword(ctx, name, tv.flicker_level);
    WriteRegistryDword(ctx, kFlickerStatusName, tv.flicker_status);
    return NO_ERROR;
}

uint32_t TvQueryTechnology(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    TvHwState& tv = ctx->hw->tv;
    struct Standard {
        const char16_t* name;
        uint32_t* value;
    };
    const Standard kRead[] = {{u"HDTVTechnology", &tv.hdtv_code},
                              {u"TvTechnology", &tv.standard},
                              {u"TvSignal", &tv.signal},
                              {u"HDTVSignal", &tv.hdtv_signal}};
    if ((ctx->capability_flags & kAdapterDeviceStateRestore) && tv.kept_valid) {
        uint32_t* const kKept[] = {&tv.standard, &tv.signal, &tv.hdtv_code, &tv.hdtv_signal};
        for (uint32_t i = 0; i < 4; ++i) *kKept[i] = tv.kept_standards[i];
        tv.kept_valid = 0;
        return NO_ERROR;
    }
    constexpr uint32_t kAbsent = 0xFFFFFFFFu;
    bool missing = false;
    for (const Standard& s : kRead) {
        const uint32_t v = ReadRegistryDword(ctx, s.name, kAbsent);
        if (v == kAbsent) {
            missing = true;
            break;
        }
        *s.value = v;
    }
    if (!missing) return NO_ERROR;
    const uint32_t queried = ctx->chip_ops.tv_get_technology(ctx);
    if (queried != 0) {
        tv.standard = queried;
        // Boards of the first integrated-encoder kinds start in PAL unless
        // they come from the one vendor whose boards keep NTSC.
        const uint32_t model = TvChipModel(ctx);
        const bool integrated = model == kKindIntegratedFirst || model == kKindIntegratedSecond;
        if (integrated && ctx->hw->subsystem_vendor_id != kVendorKeepsNtsc) tv.standard = kStandardPal;
    }
    WriteStandards(ctx);
    return NO_ERROR;
}

uint32_t TvStoreTechnology(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    const uint32_t status = TvCallOem(ctx, kStandardSet, ctx->hw->tv.standard, kStandardMask, nullptr);
    if (status == NO_ERROR) WriteStandards(ctx);
    return status;
}

namespace {

constexpr uint32_t kTvIndexOfCode[] = {1, 2, 0, 3};          // codes 1-4
constexpr uint32_t kHdtvOfCode[] = {0, 16, 32, 48, 64};     // high bytes 1-5

}  // namespace

uint32_t TvSetStandardCode(AdapterContext* ctx, uint32_t code) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    TvHwState& tv = ctx->hw->tv;
    const uint32_t low = code & 0xFF, high = (code >> 8) & 0xFF;
    if (low >= 1 && low <= 4) {
        tv.standard = kTvIndexOfCode[low - 1];
        return NO_ERROR;
    }
    if (low != 0 || high < 1 || high > 5) return ERROR_INVALID_PARAMETER;
    tv.hdtv_code = kHdtvOfCode[high - 1];
    return NO_ERROR;
}

uint32_t TvGetStandardCode(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return 0;
    const TvHwState& tv = ctx->hw->tv;
    uint32_t code = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (kTvIndexOfCode[i] == tv.standard) code = i + 1;
    }
    for (uint32_t i = 0; i < 5; ++i) {
        if (kHdtvOfCode[i] == tv.hdtv_code) code |= (i + 1) << 8;
    }
    return code;
}

void TvKeepStandards(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    TvHwState& tv = ctx->hw->tv;
    tv.kept_standards[0] = tv.standard;
    tv.kept_standards[1] = tv.signal;
    tv.kept_standards[2] = tv.hdtv_code;
    tv.kept_standards[3] = tv.hdtv_signal;
    tv.kept_valid = 1;
}

uint32_t TvApplyHdtvSettings(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    struct Colour {
        const char16_t* name;
        uint32_t item;
    };
    static const Colour kColours[] = {{u"HDTVContrast", kTvItemCodeContrast},
                                      {u"HDTVSaturation", kTvItemCodeSaturation},
                                      {u"HDTVHue", kTvItemCodeHue},
                                      {u"HDTVBrightness", kTvItemCodeBrightness}};
    for (const Colour& c : kColours) {
        const uint32_t status = LoadColour(ctx, c.name, c.item);
        if (status != NO_ERROR) return status;
    }
    // A stored position outside the window is replaced and rewritten: logged,
    // the start goes on.
    const uint32_t status = TvApplyPosition(ctx, kTvPathHdtv);
    if (status != NO_ERROR) DbgPrint("NivraKMD: HDTV position replaced: %u\n", static_cast<unsigned>(status));
    return NO_ERROR;
}

uint32_t TvApplyTvSettings(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    // Encoders with any of capability bits 0x3C name their saturation and hue
    // after the standard-definition output.
    const bool sdtv = (ctx->hw->tv.capability & 0x3C) != 0;
    const char16_t* const kNames[] = {u"TvContrast", sdtv ? u"SDTVSaturation" : u"TvSaturation",
                                      sdtv ? u"SDTVHue" : u"TvHue"};
    const uint32_t kItems[] = {kTvItemCodeContrast, kTvItemCodeSaturation, kTvItemCodeHue};
    // A failure stops the path's sequence; the start goes on regardless.
    uint32_t status = NO_ERROR;
    for (uint32_t i = 0; i < 3 && status == NO_ERROR; ++i) status = LoadColour(ctx, kNames[i], kItems[i]);
    if (status == NO_ERROR) {
        // The encoder-bus chips cannot set sharpness (their slot answers 1):
        // logged, and the later settings still run.
        const uint32_t sharpness = LoadSharpness(ctx);
        if (sharpness != NO_ERROR) DbgPrint("NivraKMD: TV sharpness: %u\n", static_cast<unsigned>(sharpness));
    }
    if (status == NO_ERROR && !(ctx->hw->tv.signal & kSignalNoFlicker)) status = LoadFlicker(ctx);
    if (status == NO_ERROR) status = TvApplyPosition(ctx, kTvPathTv);
    if (status != NO_ERROR) DbgPrint("NivraKMD: TV settings: %u\n", static_cast<unsigned>(status));
    // Model 11 shows the new settings once the display paths' TV output
    // routine has brought the TV's scan-out path up to date.
    const auto tv_output = ctx->hw->display.routines.tv_output;
    if (TvChipModel(ctx) == kKindStandardsExtended && tv_output) {
        const uint32_t shown = tv_output(ctx, kTvPathTv);
        if (shown != NO_ERROR) DbgPrint("NivraKMD: TV output: %u\n", static_cast<unsigned>(shown));
    }
    // The adaptive flicker filter of the encoder-bus chips: the stored values,
    // else the encoder's written under their names.
    if (EncoderBus(ctx) && TvLoadAdaptiveFlicker(ctx) == kTvAdaptiveMissing) TvStoreAdaptiveFlicker(ctx);
    return NO_ERROR;
}

namespace {

constexpr uint32_t kSubmodeStepSize = 16;

// Submode i in force, with the overscan step the private requests report.
void SelectSubmode(AdapterContext* ctx, uint32_t i) {
    ctx->hw->tv.hdtv_size = ctx->hw->tv.hdtv_submodes[i];
    ctx->hw->display.hdtv_submode = i * kSubmodeStepSize;
    TvInitHdtvSubmode(ctx);
}

}  // namespace

void TvSetUpHdtvSubmodes(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    TvHwState& tv = ctx->hw->tv;
    if (!TvHdtvSubmodeSizes(&tv.hdtv_code, EncoderBus(ctx), tv.hdtv_submodes)) return;
    const uint32_t stored = ReadRegistryDword(ctx, u"HDTVSubmode", 0);
    for (uint32_t i = 0; i < 3; ++i) {
        if (stored == tv.hdtv_submodes[i]) return SelectSubmode(ctx, i);
    }
    SelectSubmode(ctx, 0);
    WriteRegistryDword(ctx, u"HDTVSubmode", tv.hdtv_size);
}

bool TvSelectHdtvSubmodeStep(AdapterContext* ctx, uint32_t step, uint32_t* size) {
    if (!ctx || !ctx->hw || !size) return false;
    TvHwState& tv = ctx->hw->tv;
    if (!TvHdtvSubmodeSizes(&tv.hdtv_code, EncoderBus(ctx), tv.hdtv_submodes)) return false;
    const uint32_t i = step / kSubmodeStepSize < 2 ? step / kSubmodeStepSize : 2;
    tv.hdtv_size = tv.hdtv_submodes[i];
    *size = tv.hdtv_size;
    return true;
}

uint32_t TvInitSettings(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    TvHwState& tv = ctx->hw->tv;
    const bool bus = EncoderBus(ctx);

    tv.capability_flags = 0x7C000;
    tv.output_mask = 15;
    uint32_t ecx = 0;
    uint32_t status = TvCallOem(ctx, kCapsQuery, 0, 0, &ecx);
    if (status != NO_ERROR) return status;
    tv.output_mask = ecx & 7;
    if (bus) {
        tv.capability_flags = ((ecx >> 25) & 1 ? 0x4000u : 0) | ((ecx >> 27) & 1 ? 0x8000u : 0) |
                              ((ecx >> 28) & 1 ? 0x10000u : 0) | ((ecx >> 29) & 1 ? 0x20000u : 0);
    } else {
        tv.capability_flags = (ecx & 0xF000) << 2 | ((ecx & 0x800) ? 0x40000u : 0);
    }

    if (bus) {
        status = TvCallOem(ctx, kHdtvCapsQuery, 1, 0, &ecx);
        if (status != NO_ERROR) return status;
        tv.hdtv_capability = ecx & 0x7F;
        if (tv.capability_flags & 0x4000) {
            tv.hdtv_capability += 0x30;
            tv.capability_flags &= ~0x4000u;
        }
        tv.hdtv_flags = ((ecx >> 19) & 1 ? 0x800u : 0) | ((ecx >> 18) & 1 ? 0x400u : 0);
        TvEnsureEncoder(ctx);
        TvSetUpEncoderWindow(ctx);
    }

    tv.standard = kStandardNtsc;
    tv.signal = bus ? 1 : 0;
    tv.mode_size = Size(640, 480);
    const uint32_t type = tv.encoder_type;
    tv.largest_mode = type == 1                                       ? Size(800, 600)
                      : (type == 0 || type == 16 || (type >= 18)) ? Size(640, 480)
                                                                      : Size(1024, 768);
    for (uint32_t i = 0; i < 256; ++i) tv.gamma[i] = static_cast<uint8_t>(i);

    LoadRegistryFlags(ctx);
    status = TvQueryTechnology(ctx);
    if (status == NO_ERROR) status = TvApplyHdtvSettings(ctx);
    if (status != NO_ERROR) return status;
    TvSetUpHdtvSubmodes(ctx);
    TvApplyTvSettings(ctx);

    if (bus && tv.standard == 1 && tv.signal == 1) {
        const uint32_t dot_crawl = ReadRegistryDword(ctx, u"TVDotCrawlStatus", 0);
        status = TvCallOem(ctx, kDotCrawl, dot_crawl << 15, 0x8000, nullptr);
        if (status != NO_ERROR) return status;
    }
    tv.refresh[kTvPathTv] = tv.refresh[kTvPathHdtv] = 60;
    tv.output_flags |= 0xC;
    return NO_ERROR;
}
