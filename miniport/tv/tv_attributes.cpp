#include "miniport/tv/tv_attributes.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"

const TvAttributeInfo kTvAttributeInfo[kTvAttributeCount] = {
    {0, 100, 50},  // brightness
    {0, 100, 50},  // contrast
    {0, 100, 50},  // saturation
    {0, 100, 50},  // hue
    {0, 8, 4},     // sharpness
    {0, 3, 1},     // flicker filter
    {0, 3, 1},     // luma bandwidth
    {0, 3, 1},     // chroma bandwidth
};

namespace {

uint32_t* Attributes(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return nullptr;
    DisplayHwState& d = hw->display;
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
    if (!values || !out || attribute >= kTvAttributeCount || view_flag > 1) return 87;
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
    const TvAttributeInfo& info = kTvAttributeInfo[attribute];
    if (value < info.minimum || value > info.maximum) return 87;
    values[attribute] = value;
    return 0;
}

uint32_t TvApplyAttributes(AdapterContext* ctx) {
    uint32_t* v = Attributes(ctx);
    if (!v) return 87;
    AdapterContext* first = ctx->hw->view0 ? ctx->hw->view0 : ctx;
    const uint32_t colour = v[kTvBrightness] | v[kTvContrast] << 8 | v[kTvSaturation] << 16 | v[kTvHue] << 24;
    const ChipOps& ops = first->chip_ops;
    ops.tv_set_colour(first, colour);
    ops.tv_set_flicker(first, v[kTvFlickerFilter], v[kTvLumaBandwidth], v[kTvChromaBandwidth]);
    ops.tv_set_sharpness(first, v[kTvSharpness]);
    return 0;
}
