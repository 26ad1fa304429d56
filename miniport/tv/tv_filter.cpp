/*
 * Keeps the TV filter switches in the registry and moves the adaptive flicker filter's level and
 * status between registry, hw->tv and encoder. Load reads the registry and ends in the apply step;
 * store goes the other way, from encoder to registry. The apply step limits the level, writes the
 * encoder and then saves both values. These functions look up the layout from hw->tv.encoder_type
 * without running the encoder query, so the descriptor has to be filled before they are called.
 */
#include "miniport/tv/tv_filter.h"

#include <cstring>
#include "miniport/bios/registry_params.h"
#include "miniport/bios/tv_encoder_io.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"
#include "miniport/tv/tv_encoder.h"

const char16_t* const kTvFilterValueNames[kTvFilterCount] = {
    u"TVLumaFilterStatus",
    u"TVChromaFilterStatus",
    u"TVDotCrawlStatus",
};

BOOLEAN TvFilterRequest(AdapterContext* ctx, const void* input, uint32_t input_length, void* output,
                        uint32_t output_length) {
    if (!ctx || !ctx->hw || !input || input_length < kTvFilterInputSize) return FALSE;
    TvFilterInput in{};
    // The block is copied out since the raw pointer promises no alignment. Longer input is
    // accepted and its tail ignored.
    std::memcpy(&in, input, sizeof(in));
    if (in.filter >= kTvFilterCount) return FALSE;
    const char16_t* name = kTvFilterValueNames[in.filter];
    switch (in.operation) {
        case kTvFilterRead: {
            if (!output || output_length < 4) return FALSE;
            const uint32_t value = ReadRegistryDword(ctx, name, 0);
            std::memcpy(output, &value, sizeof(value));
            return TRUE;
        }
        case kTvFilterWrite:
            return SetRegistryParameters(ctx, name, &in.value, sizeof(in.value)) == 0 ? TRUE : FALSE;
        default:
            return FALSE;
    }
}

uint32_t TvSetAdaptiveFlickerFilter(AdapterContext* ctx, const void* input, uint32_t input_length) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !input || input_length < sizeof(hw->display.tv_flicker_params)) return 87;
    std::memcpy(hw->display.tv_flicker_params, input, sizeof(hw->display.tv_flicker_params));
    const uint32_t* p = hw->display.tv_flicker_params;
    // The operation runs on the view0 context when there is one, whichever context made the
    // request. The parameters themselves live in the hardware state.
    AdapterContext* first = hw->view0 ? hw->view0 : ctx;
    first->chip_ops.tv_set_aperture(first, p[0], p[1], p[2]);
    return 0;
}

namespace {

constexpr uint32_t kAbsent = 0xFFFFFFFFu;
constexpr uint32_t kNoAdaptiveFilter = 1;
constexpr uint32_t kStandardLastNtsc = 1;
constexpr uint32_t kStandardLastPal = 7;
constexpr const char16_t* kAdaptiveStatusName = u"TvAdaptiveFlickerFilterStatus";

// The level's value name for the standard and TV mode; null for a standard
// that is neither NTSC nor PAL.
const char16_t* AdaptiveLevelName(const TvHwState& tv) {
    static const char16_t* const kNtsc[] = {u"TvAdaptiveFlickerFilterNTSC", u"TvAdaptiveFlickerFilterNTSC2",
                                            u"TvAdaptiveFlickerFilterNTSC3"};
    static const char16_t* const kPal[] = {u"TvAdaptiveFlickerFilterPAL1", u"TvAdaptiveFlickerFilterPAL2",
                                           u"TvAdaptiveFlickerFilterPAL3"};
    if (tv.standard > kStandardLastPal) return nullptr;
    // The mode size is packed as width << 16 | height. Standard 3 at 1024 x 768 gives step 2 and
    // so the PAL3 name; sizes other than the two tested use the first name.
    const uint32_t step = tv.mode_size == (800u << 16 | 600u) ? 1 : tv.mode_size == (1024u << 16 | 768u) ? 2 : 0;
    return tv.standard <= kStandardLastNtsc ? kNtsc[step] : kPal[step];
}

// The encoder's adaptive-filter layout and the level's value name; status
// 0, or 1 for an encoder without the filter, 87 for a standard without a
// name.
struct AdaptiveTarget {
    uint32_t status;
    const TvEncoderLayout* layout;
    const char16_t* name;
};
AdaptiveTarget TargetOf(const TvHwState& tv) {
    const TvEncoderLayout& l = TvEncoderLayoutFor(tv.encoder_type);
    if (l.adaptive_level.reg == 0) return {kNoAdaptiveFilter, nullptr, nullptr};
    const char16_t* name = AdaptiveLevelName(tv);
    // The name is usable only with status 0, so callers test the status before touching the other
    // fields.
    return {name ? NO_ERROR : ERROR_INVALID_PARAMETER, &l, name};
}

// Both values under their names.
void WriteAdaptive(AdapterContext* ctx, const char16_t* name) {
    const TvHwState& tv = ctx->hw->tv;
    WriteRegistryDword(ctx, name, tv.adaptive_level);
    // The status has a single name shared by the standards and modes, while the level is kept
    // separately under the name passed in.
    WriteRegistryDword(ctx, kAdaptiveStatusName, tv.adaptive_status);
}

}  // namespace

uint32_t TvLoadAdaptiveFlicker(AdapterContext* ctx) {
    TvHwState& tv = ctx->hw->tv;
    const AdaptiveTarget t = TargetOf(tv);
    if (t.status != NO_ERROR) return t.status;
    // A stored level of 0xFFFFFFFF is the "not yet read" level; a missing
    // value is told from it by reading with two fallbacks.
    const uint32_t level = ReadRegistryDword(ctx, t.name, kAbsent);
    const bool level_present = level != kAbsent || ReadRegistryDword(ctx, t.name, 0) == kAbsent;
    const uint32_t status = ReadRegistryDword(ctx, kAdaptiveStatusName, kAbsent);
    // The status gets no second read, so a stored 0xFFFFFFFF counts as missing. Nothing in hw->tv
    // changes until both values are known to be present.
    if (!level_present || status == kAbsent) return kTvAdaptiveMissing;
    tv.adaptive_level = level;
    tv.adaptive_status = status ? 1 : 0;
    return TvApplyAdaptiveFlicker(ctx);
}

uint32_t TvStoreAdaptiveFlicker(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    TvHwState& tv = hw->tv;
    const AdaptiveTarget t = TargetOf(tv);
    if (t.status != NO_ERROR) return t.status;
    uint32_t level = 0, status = 0;
    // Both reads must succeed before the stored pair is replaced, so a refused transfer cannot
    // leave a new level beside an old status.
    if (!TvEncoderItemGet(hw, tv.encoder_type, t.layout->adaptive_level, &level) ||
        !TvEncoderItemGet(hw, tv.encoder_type, t.layout->adaptive_status, &status)) {
        return ERROR_GEN_FAILURE;
    }
    const uint32_t minimum = t.layout->adaptive_level.minimum;
    tv.adaptive_level = level > minimum ? level - minimum : 0;
    tv.adaptive_status = status ? 1 : 0;
    WriteAdaptive(ctx, t.name);
    return NO_ERROR;
}

uint32_t TvApplyAdaptiveFlicker(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    TvHwState& tv = hw->tv;
    const AdaptiveTarget t = TargetOf(tv);
    if (t.status != NO_ERROR) return t.status;
    const TvEncoderItem& item = t.layout->adaptive_level;
    const uint8_t type = tv.encoder_type;
    if (tv.adaptive_level == kTvAdaptiveNotRead) {
        // Not read yet: the encoder's own level and status stand.
        uint32_t level = 0, status = 0;
        if (!TvEncoderItemGet(hw, type, item, &level) ||
            !TvEncoderItemGet(hw, type, t.layout->adaptive_status, &status)) {
            return ERROR_GEN_FAILURE;
        }
        tv.adaptive_level = level > item.minimum ? level - item.minimum : 0;
        tv.adaptive_status = status ? 1 : 0;
    }
    const uint32_t top = item.maximum - item.minimum;
    // The limit is an offset, not a register value: with a minimum of 2 and a maximum of 9, level
    // 12 becomes 7 and the register gets 9.
    if (tv.adaptive_level > top) tv.adaptive_level = top;
    // The level goes in before the status bit, so a filter being switched on already has its
    // level. A failed level write leaves the status bit alone.
    bool ok = TvEncoderItemPut(hw, type, item, item.minimum + tv.adaptive_level) &&
              TvEncoderItemPut(hw, type, t.layout->adaptive_status, tv.adaptive_status);
    if (ok && tv.adaptive_status) {
        // The adaptive filter replaces the ordinary one.
        ok = TvEncoderItemPut(hw, type, t.layout->flicker, 0);
        tv.flicker_level = 0;
        tv.flicker_status = 0;
    }
    if (!ok) return ERROR_GEN_FAILURE;
    // The registry is written only after the encoder took the values, and it receives the limited
    // level rather than the one asked for.
    WriteAdaptive(ctx, t.name);
    return NO_ERROR;
}

uint32_t TvAdaptiveFlickerRange(AdapterContext* ctx, uint32_t type, uint32_t* range) {
    if (!ctx || !ctx->hw || !range) return ERROR_INVALID_PARAMETER;
    const TvEncoderItem& item = TvEncoderLayoutFor(ctx->hw->tv.encoder_type).adaptive_level;
    // This test comes before the type check, so an encoder without the filter answers 1 for any
    // type.
    if (item.reg == 0) return kNoAdaptiveFilter;
    if (type != 2) return ERROR_INVALID_PARAMETER;
    *range = item.maximum - item.minimum + 1;
    return NO_ERROR;
}

uint32_t TvSetAdaptiveFlickerStatus(AdapterContext* ctx, uint32_t on) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    constexpr uint32_t kStatusSet = 0x0007, kStatusMask = 0x8000, kStatusShift = 15;
    if (!ctx->chip_features.tv_encoder_bus) {
        // On sends ECX 0x8000 and off sends 0, both with EDX 0x8000. This path leaves
        // hw->tv.adaptive_status unchanged.
        return TvCallOem(ctx, kStatusSet, (on ? 1u : 0u) << kStatusShift, kStatusMask, nullptr);
    }
    TvHwState& tv = ctx->hw->tv;
    const uint32_t previous = tv.adaptive_status;
    tv.adaptive_status = on ? 1 : 0;
    const uint32_t status = TvApplyAdaptiveFlicker(ctx);
    // Only the recorded status is put back after a failure; encoder writes that already went
    // through are not undone.
    if (status != NO_ERROR) tv.adaptive_status = previous;
    return status;
}
