/*
 * Works out which chip model and outputs the board has and how large the visible HDTV picture is.
 * Device answers start from fields of the shared hardware state, and a registry switch can add the
 * HDTV output. The submode sizes are plain arithmetic on a mode code.
 */
#include "miniport/tv/tv_devices.h"

#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/device_bits.h"
#include "nivra/chip_ids.h"

uint32_t TvChipModel(const AdapterContext* ctx) {
    return ctx && ctx->hw ? nivra::DecideChipFromDeviceId(ctx->hw->device_id).kind : 0;
}

uint32_t TvQuerySupportedDevices(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return 0;
    uint32_t devices = DetectedToDeviceBits(hw->display.supported_devices);
    if (ReadRegistryDword(ctx, u"TV_HDTVAlwaysOn", 0) != 0) devices |= kDevHdtv;
    return devices;
}

void TvInitHdtvSubmode(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    const uint32_t step = hw->display.hdtv_submode > kHdtvMaxStep ? kHdtvMaxStep : hw->display.hdtv_submode;
    hw->display.hdtv_width = kHdtvWidth - 2 * step;
    // The division drops the fraction before doubling, so the height stays even: step 10 gives
    // 1900 x 1070, step 64 gives 1792 x 1008.
    hw->display.hdtv_height = kHdtvHeight - 2 * (step * 9 / 16);
}

bool TvHdtvSubmodeSizes(uint32_t* code, bool encoder_bus, uint32_t sizes[3]) {
    if (!code || !sizes || *code > 64) return false;
    uint32_t w = 720, h = 480;
    switch (*code) {
        case 0:
        case 16: w = 1920, h = 1080; break;
        case 32: w = 1280, h = 720; break;
        case 64: break;
        default:
            *code = 48;
            if (encoder_bus) w = 1024, h = 768;
            break;
    }
    static const uint32_t kPercent[] = {93, 86};
    sizes[0] = w << 16 | h;
    for (uint32_t i = 0; i < 2; ++i) {
        // For 1920 x 1080, 93 percent is 1785 x 1004, which becomes 1792 x 1008 here.
        const uint32_t sw = (w * kPercent[i] / 100 + 12) & ~15u;
        const uint32_t sh = (h * kPercent[i] / 100 + 12) & ~15u;
        sizes[i + 1] = sw << 16 | sh;
    }
    return true;
}
