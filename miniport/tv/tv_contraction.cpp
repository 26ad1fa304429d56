/*
 * Turns an overscan value into a contraction level and brings it to the TV encoder's registers or
 * the TV path's window. TvSetContractionEncoder chooses by encoder type: types 14 and 15 move
 * relative to the stored level, the integrated one only stores it, and the rest get base and scale
 * computed afresh. TvSetContractionLevels works through the window and the position write instead.
 */
#include "miniport/tv/tv_contraction.h"

#include "miniport/bios/tv_encoder_io.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"
#include "miniport/tv/tv_encoder.h"
#include "miniport/tv/tv_video_parameters.h"
#include "miniport/tv/tv_window.h"
#include "platform/base/status.h"

namespace {

constexpr uint8_t kScaleSourceLow = 81, kScaleSourceHigh = 82, kScaleLow = 86, kScaleHigh = 88;
constexpr uint8_t kBaseLow = 95, kBaseHigh = 96, kWidthHigh = 97;
constexpr uint32_t kPixelsPerStep = 5;

// ok latches the first failure: later reads and writes skip the transfer, so callers run a whole
// sequence and test ok once. A failed read inside a Put's argument also stops that Put.
struct Regs {
    HwState* hw;
    uint8_t type;
    bool ok = true;
    uint32_t Get(uint8_t index) {
        uint32_t v = 0;
        ok = ok && TvEncoderGet(hw, type, index, &v);
        return v & 0xFF;
    }
    void Put(uint8_t index, uint32_t value) { ok = ok && TvEncoderPut(hw, type, index, value & 0xFF); }
};

}  // namespace

bool TvApplyContractionLevel(AdapterContext* ctx, uint32_t level) {
    Regs r{ctx->hw, ctx->hw->tv.encoder_type};
    const uint32_t a = level > kTvContractionSteps ? kTvContractionSteps : level;
    // A higher level gives a smaller base: level 0 gives 0xE0, level 8, the last, gives 0x60.
    const uint32_t base = kTvContractionFirst + kTvContractionStep * (kTvContractionSteps - a);
    r.Put(kBaseLow, base);
    r.Put(kBaseHigh, (r.Get(kBaseHigh) & ~0x30u) | ((base >> 8) & 0x3) << 4);
    const uint32_t source = (((r.Get(kScaleSourceHigh) >> 4) << 8) & 0x3FF) | r.Get(kScaleSourceLow);
    // With source 500 and base 0xE0 this is 512000 / 1248 = 410. The divisor is at least 1120, so
    // the result fits the ten bits stored.
    const uint32_t g = source * 1024 / (base + 1024);
    r.Put(kScaleLow, g);
    r.Put(kScaleHigh, (r.Get(kScaleHigh) & ~0x30u) | ((g >> 8) & 0x3) << 4);
    return r.ok;
}

bool TvReadContractionLevel(AdapterContext* ctx, uint32_t* level) {
    Regs r{ctx->hw, ctx->hw->tv.encoder_type};
    const uint32_t base = ((r.Get(kBaseHigh) >> 4) & 0x3) << 8 | r.Get(kBaseLow);
    const uint32_t count = kTvContractionSteps + 1;
    // Inverse of the base formula: 0xE0 is 8 steps and reads as level 0; 0x60 or less is 0 steps
    // and reads as level 8.
    const uint32_t steps = base > kTvContractionFirst ? (base - kTvContractionFirst) / kTvContractionStep : 0;
    *level = steps + 1 > count ? 0 : count - steps - 1;
    return r.ok;
}

bool TvSteppedContraction(AdapterContext* ctx, uint32_t target, uint32_t previous) {
    Regs r{ctx->hw, ctx->hw->tv.encoder_type};
    const uint32_t a = target > kTvSteppedLevelLimit ? kTvSteppedLevelLimit : target;
    const uint32_t b = previous > kTvSteppedLevelLimit ? kTvSteppedLevelLimit : previous;
    uint32_t w = (r.Get(kWidthHigh) & 0x0F) << 8 | r.Get(kBaseLow);
    if (!r.ok || w == 0) return r.ok;
    uint32_t s = (r.Get(kScaleHigh) >> 4) << 8 | r.Get(kScaleLow);
    if (a >= b) {
        const uint32_t less = (a - b) * kPixelsPerStep;
        if (less <= w) w -= less;
        s += 1;
    } else {
        // From level 3 to 1 the width grows by 10, while the scale drops by one unit whatever the
        // distance and stops at 0.
        w += (b - a) * kPixelsPerStep;
        s = s ? s - 1 : 0;
    }
    r.Put(kBaseLow, w);
    r.Put(kWidthHigh, (r.Get(kWidthHigh) & 0xF0) | ((w >> 8) & 0x0F));
    r.Put(kScaleLow, s);
    r.Put(kScaleHigh, (r.Get(kScaleHigh) & 0x0F) | ((s >> 8) & 0x0F) << 4);
    return r.ok;
}

uint32_t TvSetContractionEncoder(AdapterContext* ctx, uint32_t overscan) {
    if (!ctx || !ctx->hw || !TvEnsureEncoder(ctx)) return ERROR_INVALID_PARAMETER;
    TvHwState& tv = ctx->hw->tv;
    const uint32_t level = TvOverscanToLevel(overscan);
    bool ok = true;
    if (tv.encoder_type == 14 || tv.encoder_type == 15) {
        ok = TvSteppedContraction(ctx, level, tv.contraction_level);
        // The limited level is kept, and only after success, since the next call steps from it.
        if (ok) tv.contraction_level = level > kTvSteppedLevelLimit ? kTvSteppedLevelLimit : level;
    } else if (tv.encoder_type != kTvEncoderIntegrated) {
        ok = TvApplyContractionLevel(ctx, level);
    } else {
        tv.contraction_level = level;
    }
    if (!ok) return kTvStatusEncoderIo;
    // Reached only on success, so a refused transfer leaves the window's old levels.
    TvWindow& w = tv.window[kTvPathTv];
    w.h_level = w.v_level = level;
    w.levels_valid = 1;
    return NO_ERROR;
}

uint32_t TvSetContractionLevels(AdapterContext* ctx, uint32_t overscan) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    TvWindow& w = ctx->hw->tv.window[kTvPathTv];
    w.h_level = w.v_level = TvOverscanToLevel(overscan);
    w.levels_valid = 1;
    TvUpdateWindowLimits(ctx, kTvPathTv);
    ctx->chip_ops.tv_write_position(ctx);
    return NO_ERROR;
}
