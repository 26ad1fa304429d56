#include "miniport/tv/tv_filter.h"

#include <cstring>
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"

const char16_t* const kTvFilterValueNames[kTvFilterCount] = {
    u"TVLumaFilterStatus",
    u"TVChromaFilterStatus",
    u"TVDotCrawlStatus",
};

BOOLEAN TvFilterRequest(AdapterContext* ctx, const void* input, uint32_t input_length, void* output,
                        uint32_t output_length) {
    if (!ctx || !ctx->hw || !input || input_length < kTvFilterInputSize) return FALSE;
    TvFilterInput in{};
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
    AdapterContext* first = hw->view0 ? hw->view0 : ctx;
    first->chip_ops.tv_set_aperture(first, p[0], p[1], p[2]);
    return 0;
}
