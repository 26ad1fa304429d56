/*
 * Answers, stores and re-sends the TV picture attributes, which take two roads. The colour
 * attributes live in the chip and go through the chip operations of the first view; the others
 * live in the display state's array, which Attributes fills with the table's defaults on first
 * use. Storing one of the latter changes only that array, so the encoder gets it when
 * TvApplyAttributes runs.
 */
#include "miniport/tv/tv_attributes.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"
#include "miniport/tv/tv_encoder.h"

// The colour attributes' rows are not used: their ranges and values come
// from the chip (ChipOps slots 38 and 41).
const TvAttributeInfo kTvAttributeInfo[kTvAttributeCount] = {
    {0, 0, 0},     // brightness
    {0, 0, 0},     // contrast
    {0, 0, 0},     // saturation
    {0, 0, 0},     // hue
    {0, 8, 4},     // sharpness
    {0, 3, 1},     // flicker filter
    {0, 3, 1},     // luma bandwidth
    {0, 3, 1},     // chroma bandwidth
};

namespace {

// The colour item code of a colour attribute, 0 for the others.
uint32_t ColourItem(uint32_t attribute) {
    switch (attribute) {
        case kTvBrightness: return kTvItemCodeBrightness;
        case kTvContrast: return kTvItemCodeContrast;
        case kTvSaturation: return kTvItemCodeSaturation;
        case kTvHue: return kTvItemCodeHue;
        default: return 0;
    }
}

// Needs a non-null ctx->hw; the exported functions make sure of it by calling Attributes first.
AdapterContext* First(AdapterContext* ctx) { return ctx->hw->view0 ? ctx->hw->view0 : ctx; }

// A colour attribute through the chip: current value, the value the
// encoder held when the descriptor was set up, or minimum | maximum << 16.
uint32_t GetColour(AdapterContext* ctx, uint32_t item, uint32_t kind, uint32_t* out) {
    AdapterContext* first = First(ctx);
    uint32_t value = 0;
    // A default query also asks the chip for the current value: the answer is dropped, but a
    // failing status still ends the call.
    const uint32_t type = kind == kTvAttributeRange ? kTvTypeRange : kTvTypeCurrent;
    if (kind > kTvAttributeRange) return 87;
    const uint32_t status = first->chip_ops.tv_colour_get(first, item, type, &value);
    if (status != 0) return status;
    if (kind == kTvAttributeRange) {
        // The chip answers with a count of values, so 256 becomes minimum 0 and maximum 255,
        // 0x00FF0000. A count of 0 would wrap in the subtraction and is refused.
        if (value == 0) return 87;
        *out = (value - 1) << 16;
    } else if (kind == kTvAttributeDefault) {
        *out = ctx->hw->tv.colour_default[(item >> 8) - 3];
    } else {
        *out = value;
    }
    return 0;
}

uint32_t* Attributes(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return nullptr;
    DisplayHwState& d = hw->display;
    // The flag keeps later calls from overwriting stored values with the defaults.
    if (!d.tv_attributes_ready) {
        for (uint32_t i = 0; i < kTvAttributeCount; ++i) d.tv_attribute[i] = kTvAttributeInfo[i].default_value;
        d.tv_attributes_ready = 1;
    }
    return d.tv_attribute;
}

}  // namespace

uint32_t TvGetAttribute(AdapterContext* ctx, uint32_t view_flag, uint32_t attribute, uint32_t kind,
                        uint32_t* out) {
    uint32_t* values = Attributes(ctx);
    // The view flag is only range-checked; it selects nothing here.
    if (!values || !out || attribute >= kTvAttributeCount || view_flag > 1) return 87;
    if (const uint32_t item = ColourItem(attribute)) return GetColour(ctx, item, kind, out);
    const TvAttributeInfo& info = kTvAttributeInfo[attribute];
    switch (kind) {
        case kTvAttributeCurrent: *out = values[attribute]; return 0;
        case kTvAttributeDefault: *out = info.default_value; return 0;
        case kTvAttributeRange: *out = info.minimum | info.maximum << 16; return 0;
        default: return 87;
    }
}

uint32_t TvStoreAttribute(AdapterContext* ctx, uint32_t attribute, uint32_t value) {
    uint32_t* values = Attributes(ctx);
    if (!values || attribute >= kTvAttributeCount) return 87;
    if (const uint32_t item = ColourItem(attribute)) {
        AdapterContext* first = First(ctx);
        uint32_t range = 0;
        uint32_t status = first->chip_ops.tv_colour_get(first, item, kTvTypeRange, &range);
        // The range is a count, so a value equal to it is already too large; a failed query also
        // skips the write.
        if (status == 0 && value >= range) status = 87;
        if (status == 0) status = first->chip_ops.tv_colour_set(first, item, value);
        return status;
    }
    const TvAttributeInfo& info = kTvAttributeInfo[attribute];
    if (value < info.minimum || value > info.maximum) return 87;
    values[attribute] = value;
    return 0;
}

uint32_t TvApplyAttributes(AdapterContext* ctx) {
    uint32_t* v = Attributes(ctx);
    if (!v) return 87;
    AdapterContext* first = First(ctx);
    const ChipOps& ops = first->chip_ops;
    ops.tv_set_flicker(first, v[kTvFlickerFilter], v[kTvLumaBandwidth], v[kTvChromaBandwidth]);
    ops.tv_set_sharpness(first, v[kTvSharpness]);
    return 0;
}
