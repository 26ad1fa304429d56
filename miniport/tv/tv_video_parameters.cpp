#include "miniport/tv/tv_video_parameters.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"
#include "miniport/tv/tv_devices.h"
#include "miniport/tv/tv_encoder.h"
#include "miniport/tv/tv_position.h"
#include "miniport/tv/tv_settings.h"
#include "miniport/tv/tv_window.h"
#include "platform/base/status.h"

using namespace nivra;

namespace {

constexpr uint32_t kPresenceTv = 0x04;
constexpr uint32_t kPresenceHdtv = 0x80;
constexpr uint32_t kActiveTv = 0x04;
constexpr uint32_t kActiveHdtv = 0x08;
constexpr uint32_t kMode1024x768 = 1024u << 16 | 768;
constexpr uint32_t kMode800x600 = 800u << 16 | 600;
constexpr uint32_t kFlickerLevels = 7;  // a request's 0-1000 maps onto levels 0-7
constexpr uint32_t kGraphicsFlickerLevel = 7;
constexpr uint32_t kGraphicsContraction = 5;
constexpr uint32_t kPercent = 100;
constexpr uint32_t kPerMille = 1000;

struct OverscanStep {
    uint32_t up_to;  // per mille
    uint32_t level;
};
constexpr OverscanStep kOverscan[] = {{800, 0}, {833, 1}, {875, 2}, {900, 3}, {916, 4}};
constexpr uint32_t kOverscanFull = 1000;
constexpr uint32_t kLevelFull = 5;

// Range and current value of a colour item through slot 38.
uint32_t Colour(AdapterContext* ctx, uint32_t item, uint32_t* range, uint32_t* value) {
    const ChipOps& ops = ctx->chip_ops;
    uint32_t status = ops.tv_colour_get(ctx, item, kTvTypeRange, range);
    if (status == NO_ERROR) status = ops.tv_colour_get(ctx, item, kTvTypeCurrent, value);
    return status;
}

uint32_t Percent(uint32_t value, uint32_t range) {
    return range == 0 ? 0 : static_cast<uint32_t>(uint64_t{value} * kPercent / range);
}

// A percentage (0-100) onto a range: at most range - 1; a range of 0 has
// no value to store.
uint32_t StoreColour(AdapterContext* ctx, uint32_t item, uint32_t percent) {
    if (percent > kPercent) return ERROR_INVALID_PARAMETER;
    uint32_t range = 0;
    const uint32_t status = ctx->chip_ops.tv_colour_get(ctx, item, kTvTypeRange, &range);
    if (status != NO_ERROR) return status;
    if (range == 0) return ERROR_INVALID_PARAMETER;
    uint64_t value = uint64_t{percent} * range / kPercent;
    if (value > range - 1) value = range - 1;
    return ctx->chip_ops.tv_colour_set(ctx, item, static_cast<uint32_t>(value));
}

// A device switch of the display paths (the set-active-devices switch).
uint32_t SwitchDevices(AdapterContext* ctx, uint32_t devices) {
    const auto sw = ctx->hw->display.routines.switch_devices;
    return sw ? sw(ctx, devices) : ERROR_INVALID_FUNCTION;
}

void FillTemplate(TvHwState& tv) {
    if (tv.available_modes != 0) return;
    tv.template_flags = kVpMode | kVpTvStandard | kVpFlickerFilter | kVpOverscan | kVpMaxUnscaled | kVpPosition |
                        kVpBrightness | kVpContrast;
    tv.available_modes = 3;
    tv.available_standards = kVpStandardNtscM | kVpStandardNtscJ | kVpStandardPalB;
}

}  // namespace

uint32_t TvLevelToOverscan(uint32_t level) {
    for (const OverscanStep& s : kOverscan) {
        if (s.level == level) return s.up_to;
    }
    return kOverscanFull;
}

uint32_t TvOverscanToLevel(uint32_t overscan) {
    for (const OverscanStep& s : kOverscan) {
        if (overscan <= s.up_to) return s.level;
    }
    return kLevelFull;
}

uint32_t TvStandardWord(uint32_t index) {
    switch (index) {
        case 2: return kVpStandardPalB;
        case 0: return kVpStandardNtscJ;
        default: return kVpStandardNtscM;
    }
}

uint32_t TvStandardIndex(uint32_t word) {
    switch (word) {
        case kVpStandardNtscJ: return 0;
        case kVpStandardPalB: return 2;
        default: return 1;
    }
}

uint32_t TvGetVideoParameters(AdapterContext* ctx, const VideoParameters*, VideoParameters* out) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !out) return ERROR_INVALID_PARAMETER;
    TvHwState& tv = hw->tv;
    FillTemplate(tv);
    out->flags = 0;
    const uint32_t presence = hw->display.supported_devices;
    if (!(presence & (kPresenceTv | kPresenceHdtv))) {
        out->tv_standard = kVpStandardNone;
        out->available_standards = kVpStandardNone;
        return NO_ERROR;
    }
    const uint32_t active = hw->display.active_devices;
    if (!(active & (kActiveTv | kActiveHdtv))) {
        out->flags = kVpMode | kVpTvStandard;
        out->available_modes = 3;
        out->mode = 0;
        out->available_standards = tv.available_standards;
        out->tv_standard = TvStandardWord(tv.standard);
        return NO_ERROR;
    }
    const bool on_tv = (active & kActiveTv) != 0;
    out->flags = kVpMode | kVpTvStandard | kVpMaxUnscaled | kVpBrightness | kVpContrast;
    out->available_modes = on_tv ? 3 : 1;
    out->mode = on_tv && !tv.flicker_status ? 2 : 1;
    out->available_standards = on_tv ? tv.available_standards : 1;
    out->tv_standard = on_tv ? TvStandardWord(tv.standard) : 1;
    if (!on_tv) {
        out->max_unscaled_x = tv.hdtv_size >> 16;
        out->max_unscaled_y = tv.hdtv_size & 0xFFFF;
    } else if (tv.mode_size == kMode1024x768) {
        out->max_unscaled_x = 1024, out->max_unscaled_y = 768;
    } else if (tv.standard == 2) {
        out->max_unscaled_x = 800, out->max_unscaled_y = 600;
    } else {
        out->max_unscaled_x = 640, out->max_unscaled_y = 480;
    }
    uint32_t range = 0, value = 0;
    uint32_t status = Colour(ctx, kTvItemCodeBrightness, &range, &value);
    if (status != NO_ERROR) return status;
    out->brightness = Percent(value, range);
    status = Colour(ctx, kTvItemCodeContrast, &range, &value);
    if (status != NO_ERROR) return status;
    out->contrast = Percent(value, range);
    if (!on_tv) return NO_ERROR;

    out->flags |= kVpFlickerFilter | kVpPosition;
    const uint32_t flicker_range = TvFlickerRange(ctx);
    if (!tv.flicker_status) {
        out->flicker_filter = 0;
    } else {
        out->flicker_filter = flicker_range > 1 ? static_cast<uint32_t>(uint64_t{tv.flicker_level} * kPerMille /
                                                                         (flicker_range - 1))
                                                : kPerMille;
    }
    const TvWindow& w = tv.window[kTvPathTv];
    if (tv.mode_size != kMode1024x768 && tv.mode_size != kMode800x600) {
        out->flags |= kVpOverscan;
        out->overscan_x = TvLevelToOverscan(w.h_level);
        out->overscan_y = TvLevelToOverscan(w.v_level);
    } else {
        out->overscan_x = out->overscan_y = 0;
    }
    out->position_x = w.h_position;
    out->position_y = w.v_position;
    return NO_ERROR;
}

uint32_t TvSetVideoParameters(AdapterContext* ctx, const VideoParameters* in, VideoParameters*) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !in) return ERROR_INVALID_PARAMETER;
    TvHwState& tv = hw->tv;
    const uint32_t flags = in->flags;
    const uint32_t active = hw->display.active_devices;
    bool on_tv = (active & kActiveTv) != 0;
    bool on_hdtv = !on_tv && (active & kActiveHdtv) != 0;
    if ((flags & kVpBrightness) && in->brightness > kPercent) return ERROR_INVALID_PARAMETER;
    if ((flags & kVpContrast) && in->contrast > kPercent) return ERROR_INVALID_PARAMETER;
    if ((flags & kVpFlickerFilter) && in->flicker_filter > kPerMille) return ERROR_INVALID_PARAMETER;
    if ((flags & kVpOverscan) && (in->overscan_x > kPerMille || in->overscan_y > kPerMille)) {
        return ERROR_INVALID_PARAMETER;
    }
    uint32_t status = NO_ERROR;
    TvWindow& w = tv.window[kTvPathTv];
    if (flags & kVpMode) {
        // Mode 0 turns the output in use off; another mode turns the TV on
        // (else the HDTV output) when the board has one and neither is on.
        if (on_tv || on_hdtv) {
            if (in->mode == 0) return SwitchDevices(ctx, active & ~(on_tv ? kActiveTv : kActiveHdtv));
        } else if (in->mode == 0) {
            return NO_ERROR;
        } else if (const uint32_t attached = TvQuerySupportedDevices(ctx); attached & (kActiveTv | kActiveHdtv)) {
            on_tv = (attached & kActiveTv) != 0;
            on_hdtv = !on_tv;
            status = SwitchDevices(ctx, active | (on_tv ? kActiveTv : kActiveHdtv));
            if (status != NO_ERROR) return status;
        }
    }
    if ((flags & kVpMode) && on_tv) {
        const bool playback = (in->mode & 2) != 0;
        tv.flicker_status = playback ? 0 : 1;
        tv.flicker_level = playback ? 0 : kGraphicsFlickerLevel;
        status = TvStoreFlickerFilter(ctx);
        if (status != NO_ERROR) return status;
        w.h_level = w.v_level = playback ? 0 : kGraphicsContraction;
        w.levels_valid = 1;
    }
    if ((flags & kVpTvStandard) && on_tv) {
        tv.standard = TvStandardIndex(in->tv_standard);
        status = TvStoreTechnology(ctx);
        if (status != NO_ERROR) return status;
        // The display paths choose and program their outputs again for the
        // new standard.
        ctx->chip_ops.choose_active_devices(ctx);
        ctx->chip_ops.recompute_configuration(ctx);
    } else if ((flags & kVpTvStandard) && on_hdtv) {
        return NO_ERROR;
    }
    if (flags & kVpBrightness) {
        status = StoreColour(ctx, kTvItemCodeBrightness, in->brightness);
        if (status != NO_ERROR) return status;
    }
    if (flags & kVpContrast) {
        status = StoreColour(ctx, kTvItemCodeContrast, in->contrast);
        if (status != NO_ERROR) return status;
    }
    if ((flags & kVpFlickerFilter) && on_tv) {
        const uint32_t a = static_cast<uint32_t>(uint64_t{in->flicker_filter} * kFlickerLevels / kPerMille);
        if (TvFlickerRange(ctx) != 0) {
            tv.flicker_status = a > 0 ? 1 : 0;
            tv.flicker_level = a;
        } else {
            tv.flicker_status = in->flicker_filter < kPerMille / 2 ? 0 : 1;
            tv.flicker_level = 0;
        }
        status = TvStoreFlickerFilter(ctx);
        if (status != NO_ERROR) return status;
    }
    if ((flags & kVpOverscan) && on_tv) {
        w.h_level = TvOverscanToLevel(in->overscan_x);
        w.v_level = TvOverscanToLevel(in->overscan_y);
        w.levels_valid = 0;
    }
    if (flags & kVpPosition) {
        // A position outside the window is refused and changes nothing.
        TvUpdateWindowLimits(ctx, kTvPathTv);
        if (in->position_x < w.h_min || in->position_x > w.h_max || in->position_y < w.v_min ||
            in->position_y > w.v_max) {
            return ERROR_INVALID_PARAMETER;
        }
        w.h_position = in->position_x;
        w.v_position = in->position_y;
        TvStorePosition(ctx, kTvPathTv);
    }
    return NO_ERROR;
}

uint32_t TvGetVideoParametersShort(AdapterContext* ctx, const VideoParameters*, VideoParameters* out) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !out) return ERROR_INVALID_PARAMETER;
    TvHwState& tv = hw->tv;
    FillTemplate(tv);
    const uint32_t active = hw->display.active_devices;
    out->flags = tv.template_flags;
    out->available_modes = tv.available_modes;
    out->available_standards = tv.available_standards;
    out->mode = (active & kActiveTv) ? 2 : 0;
    out->tv_standard = (active & kActiveTv)     ? TvStandardWord(tv.standard)
                       : (active & kActiveHdtv) ? kVpStandardNtscM
                                                : kVpStandardNone;
    out->max_unscaled_x = tv.standard == 2 ? 800 : 640;
    out->max_unscaled_y = tv.standard == 2 ? 600 : 480;
    return NO_ERROR;
}

uint32_t TvSetVideoParametersRefused(AdapterContext*, const VideoParameters*, VideoParameters*) {
    return ERROR_INVALID_PARAMETER;
}
