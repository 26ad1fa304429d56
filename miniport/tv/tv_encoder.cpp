/*
 * Queries the video BIOS for the TV encoder and adjusts its colour, sharpness and raw registers.
 * The first query caches encoder type, capability, item limits and starting values in hw->tv, the
 * state that the later calls share. The direct path clamps a level, records it and writes minimum
 * plus level to the encoder, turning saturation and hue into U and V gains on some types. The BIOS
 * path sends the value in an OEM call and records it once the BIOS has accepted it.
 */
#include "miniport/tv/tv_encoder.h"

#include "miniport/bios/cbios_call.h"
#include "miniport/bios/cbios_oem.h"
#include "miniport/bios/tv_encoder_io.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"
#include "platform/base/status.h"

const int32_t kHueCos[kHueSteps] = {
    86603, 87462, 88295, 89101, 89879, 90631, 91355, 92050,
    92718, 93358, 93969, 94552, 95106, 95630, 96126, 96593,
    97030, 97437, 97815, 98163, 98481, 98769, 99027, 99255,
    99452, 99619, 99756, 99863, 99939, 99985, 100000, 99985,
    99939, 99863, 99756, 99619, 99452, 99255, 99027, 98769,
    98481, 98163, 97815, 97437, 97030, 96593, 96126, 95630,
    95106, 94552, 93969, 93358, 92718, 92050, 91355, 90631,
    89879, 89101, 88295, 87462, 86603,
};
const int32_t kHueSin[kHueSteps] = {
    -50000, -48481, -46947, -45399, -43837, -42262, -40674, -39073,
    -37461, -35837, -34202, -32557, -30902, -29237, -27564, -25882,
    -24192, -22495, -20791, -19081, -17365, -15643, -13917, -12187,
    -10453, -8716, -6976, -5234, -3490, -1745, 0, 1745,
    3490, 5234, 6976, 8716, 10453, 12187, 13917, 15643,
    17365, 19081, 20791, 22495, 24192, 25882, 27564, 29237,
    30902, 32557, 34202, 35837, 37461, 39073, 40674, 42262,
    43837, 45399, 46947, 48481, 50000,
};

namespace {

constexpr uint32_t kVbeAnswerMask = 0xFFFF;
constexpr uint32_t kSharpnessFunction = 0x0807;

HwState* Hw(AdapterContext* ctx) { return ctx ? ctx->hw : nullptr; }

// The item's index (0-3) from its code; false for an unknown code.
bool ItemIndex(uint32_t item, uint32_t* index) {
    // The low byte must be 0x07 and the high byte 3 to 6, so 0x407 gives index 1 and 0x408 is
    // refused.
    if ((item & 0xFF) != 0x07 || item < kTvItemCodeContrast || item > kTvItemCodeBrightness) return false;
    *index = (item >> 8) - 3;
    return true;
}

// Types 14 and 15 with the TV in use or any of capability bits 0xBC take
// saturation and hue through the gain registers.
bool UsesGains(const TvHwState& tv) {
    return (tv.encoder_type == 14 || tv.encoder_type == 15) && (tv.tv_in_use || (tv.capability & 0xBC));
}

// The layout describes the encoder type, but the maximum comes from hw->tv because TvEnsureEncoder
// may replace it for brightness. It must therefore have run before this is called.
TvEncoderItem ItemOf(const TvHwState& tv, uint32_t index) {
    TvEncoderItem item = TvEncoderLayoutFor(tv.encoder_type).colour[index];
    item.maximum = tv.colour_maximum[index];
    return item;
}

bool WriteGains(HwState* hw, uint32_t saturation, uint32_t hue) {
    const TvEncoderLayout& layout = TvEncoderLayoutFor(hw->tv.encoder_type);
    int32_t u = 0, v = 0;
    TvSaturationGains(saturation, hue, &u, &v);
    const uint8_t type = hw->tv.encoder_type;
    // U goes first, and a refused transfer there leaves V unwritten. The masks cut the gains to
    // the bits the layout allows.
    return TvEncoderPut(hw, type, layout.u_gain, static_cast<uint32_t>(u) & layout.u_mask) &&
           TvEncoderPut(hw, type, layout.v_gain, static_cast<uint32_t>(v) & layout.v_mask);
}

}  // namespace

uint32_t TvCallBios(AdapterContext* ctx, BiosCallBlock* block) {
    HwState* hw = Hw(ctx);
    const uint32_t result = CbiosCallInt10(hw ? hw->cbios : nullptr, block);
    if (result != NO_ERROR) return result;
    // Only the low 16 bits of EAX carry the answer, so whatever the upper half holds is ignored.
    return (block->eax & kVbeAnswerMask) == kVbeSuccess ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

uint32_t TvCallOem(AdapterContext* ctx, uint32_t sub_function, uint32_t ecx, uint32_t edx, uint32_t* ecx_out) {
    BiosCallBlock block{};
    block.eax = kVbeOemFunction;
    block.ebx = sub_function;
    block.ecx = ecx;
    block.edx = edx;
    const uint32_t status = TvCallBios(ctx, &block);
    // The caller's variable is left untouched on failure, so it must hold a sensible value
    // beforehand.
    if (status == NO_ERROR && ecx_out) *ecx_out = block.ecx;
    return status;
}

bool TvEnsureEncoder(AdapterContext* ctx) {
    HwState* hw = Hw(ctx);
    if (!hw) return false;
    TvHwState& tv = hw->tv;
    // The flag is also set after a failed query, so a board without an encoder answers false from
    // here without calling the BIOS again while the flag stays set.
    if (tv.desc_valid) return tv.encoder_type != 0;
    BiosCallBlock block{};
    block.eax = kVbeOemFunction;
    block.ebx = 0x0107;
    if (TvCallBios(ctx, &block) == NO_ERROR) {
        tv.encoder_type = static_cast<uint8_t>(block.edx);
        // Bits 8-14 of ECX form the capability byte. Bit 15 is split off as the adaptive flag, and
        // bit 3 tells whether the TV is in use.
        tv.capability = static_cast<uint8_t>((block.ecx >> 8) & 0x7F);
        tv.adaptive_present = (block.ecx & 0x8000) ? 1 : 0;
        tv.tv_in_use = (block.ecx & 0x8) ? 1 : 0;
    } else {
        tv.encoder_type = 0;
        tv.capability = 1;
    }
    const TvEncoderLayout& layout = TvEncoderLayoutFor(tv.encoder_type);
    for (uint32_t i = 0; i < kTvColourCount; ++i) tv.colour_maximum[i] = layout.colour[i].maximum;
    if (UsesGains(tv)) {
        // Brightness on the gain encoders: 60 steps, starting in the middle.
        tv.colour_maximum[kTvItemBrightness] = layout.colour[kTvItemBrightness].minimum + 59;
        tv.colour[kTvItemBrightness] = 30;
    }
    // The TV path's stored contraction level: 8 on the integrated encoder, else 0.
    tv.contraction_level = tv.encoder_type == kTvEncoderIntegrated ? 8 : 0;
    // This must be set before the reads below: the colour getters in this file call
    // TvEnsureEncoder themselves, and without the flag they would start the query again and
    // recurse.
    tv.desc_valid = 1;
    // The chip's values at set-up, contrast last; a failed read keeps 0.
    static const uint32_t kItems[kTvColourCount] = {kTvItemCodeBrightness, kTvItemCodeHue, kTvItemCodeSaturation,
                                                    kTvItemCodeContrast};
    for (uint32_t item : kItems) {
        uint32_t value = 0;
        if (ctx->chip_ops.tv_colour_get(ctx, item, kTvTypeCurrent, &value) == NO_ERROR) {
            tv.colour_default[(item >> 8) - 3] = value;
        }
    }
    return tv.encoder_type != 0;
}

void TvSaturationGains(uint32_t saturation, uint32_t hue, int32_t* u, int32_t* v) {
    if (hue >= kHueSteps) {
        *u = *v = 0;
        return;
    }
    const int64_t s = saturation;
    // The product needs 64 bits, since a saturation above 21474 times 100000 no longer fits in 32.
    // With saturation 100 and hue 60, c is 86 and d is 50, giving U 136 and V 36. Hue 30 has a
    // sine of 0, so both gains equal the saturation.
    const int64_t c = s * kHueCos[hue] / 100000;
    const int64_t d = s * kHueSin[hue] / 100000;
    *u = static_cast<int32_t>(c + d);
    *v = static_cast<int32_t>(c - d);
}

uint32_t TvAdjust(AdapterContext* ctx, uint32_t item, uint32_t type, uint32_t* value) {
    uint32_t index = 0;
    if (!value || !ItemIndex(item, &index) || !TvEnsureEncoder(ctx)) return ERROR_INVALID_PARAMETER;
    HwState* hw = Hw(ctx);
    TvHwState& tv = hw->tv;
    const TvEncoderItem it = ItemOf(tv, index);
    if (type == kTvTypeRange) {
        *value = (it.maximum - it.minimum + 1) & 0xFFFF;
        return NO_ERROR;
    }
    if (type == kTvTypeRewrite) {
        // The stored level is written first, then control falls through to the read below, so the
        // caller gets what the encoder reports where the item can be read back.
        const uint32_t status = TvAdjustSet(ctx, item, tv.colour[index]);
        if (status != NO_ERROR) return status;
    } else if (type != kTvTypeCurrent) {
        return ERROR_INVALID_PARAMETER;
    }
    // Saturation through the gains, and brightness on the gain encoders,
    // have no register to read back: the stored value stands.
    const bool stored = UsesGains(tv) && (index == kTvItemSaturation || index == kTvItemBrightness);
    if (!stored) {
        uint32_t field = 0;
        if (!TvEncoderItemGet(hw, tv.encoder_type, it, &field)) return kTvStatusEncoderIo;
        // Registers hold minimum plus level. A field below the minimum reads as level 0 instead of
        // wrapping to a huge unsigned number.
        tv.colour[index] = field > it.minimum ? field - it.minimum : 0;
    }
    *value = tv.colour[index] & 0xFFFF;
    return NO_ERROR;
}

uint32_t TvAdjustSet(AdapterContext* ctx, uint32_t item, uint32_t value) {
    uint32_t index = 0;
    if (!ItemIndex(item, &index) || !TvEnsureEncoder(ctx)) return ERROR_INVALID_PARAMETER;
    HwState* hw = Hw(ctx);
    TvHwState& tv = hw->tv;
    const TvEncoderItem it = ItemOf(tv, index);
    const uint32_t range = it.maximum - it.minimum;
    const uint32_t clamped = value > range ? range : value;
    // The level is recorded before the encoder is written, so it stays recorded even if the
    // transfer is refused, and a later rewrite pass sends it again.
    tv.colour[index] = clamped;
    // An item without a register of its own is only remembered, which counts as success.
    if (it.reg == 0) return NO_ERROR;
    bool ok = true;
    if (UsesGains(tv) && index == kTvItemSaturation) {
        // The gains depend on both saturation and hue, so changing one needs the stored level of
        // the other.
        ok = WriteGains(hw, clamped, tv.colour[kTvItemHue]);
    } else {
        ok = TvEncoderItemPut(hw, tv.encoder_type, it, it.minimum + clamped);
        // Hue has its own register and also turns the gains, so they are recomputed with the
        // stored saturation once the register write has succeeded.
        if (ok && UsesGains(tv) && index == kTvItemHue) ok = WriteGains(hw, tv.colour[kTvItemSaturation], clamped);
    }
    return ok ? NO_ERROR : kTvStatusEncoderIo;
}

uint32_t TvBiosColourGet(AdapterContext* ctx, uint32_t item, uint32_t type, uint32_t* value) {
    uint32_t index = 0;
    if (!value || !ItemIndex(item, &index)) return ERROR_INVALID_PARAMETER;
    if (type != kTvTypeCurrent && type != kTvTypeRange && type != kTvTypeRewrite) return ERROR_INVALID_PARAMETER;
    HwState* hw = Hw(ctx);
    if (!hw) return ERROR_INVALID_PARAMETER;
    // The result is ignored because the BIOS does the work here and needs no known encoder type.
    // The call still fills the descriptor, including the stored levels that the rewrite pass
    // sends.
    TvEnsureEncoder(ctx);
    if (type == kTvTypeRewrite) {
        const uint32_t status = TvBiosColourSet(ctx, item, hw->tv.colour[index]);
        if (status != NO_ERROR) return status;
    }
    uint32_t answer = 0;
    // EDX selects the BIOS operation: 0 sets, 1 reads the current value and 2 asks for the range.
    // A range answer is not a level, so it is kept out of the stored colour.
    const uint32_t status = TvCallOem(ctx, item, 0, type == kTvTypeRange ? 2 : 1, &answer);
    if (status != NO_ERROR) return status;
    if (type != kTvTypeRange) hw->tv.colour[index] = answer;
    *value = answer & 0xFFFF;
    return NO_ERROR;
}

uint32_t TvBiosColourSet(AdapterContext* ctx, uint32_t item, uint32_t value) {
    uint32_t index = 0;
    if (!ItemIndex(item, &index) || !Hw(ctx)) return ERROR_INVALID_PARAMETER;
    const uint32_t status = TvCallOem(ctx, item, value, 0, nullptr);
    // Unlike the direct form, the level is recorded only after the BIOS accepted it, and it is not
    // clamped here.
    if (status == NO_ERROR) ctx->hw->tv.colour[index] = value;
    return status;
}

uint32_t TvBiosSharpnessSet(AdapterContext* ctx, uint32_t value) {
    return Hw(ctx) ? TvCallOem(ctx, kSharpnessFunction, value, 0, nullptr) : ERROR_INVALID_PARAMETER;
}

uint32_t TvBiosSharpnessGet(AdapterContext* ctx, uint32_t type, uint32_t* value) {
    HwState* hw = Hw(ctx);
    if (!hw || !value || (type != kTvTypeCurrent && type != kTvTypeRewrite)) return ERROR_INVALID_PARAMETER;
    if (type == kTvTypeRewrite) {
        // With sharpness switched off, 0 is sent in place of the stored level.
        const uint32_t status = TvBiosSharpnessSet(ctx, hw->tv.sharpness_status ? hw->tv.sharpness : 0);
        if (status != NO_ERROR) return status;
    }
    return TvCallOem(ctx, kSharpnessFunction, 0, 1, value);
}

uint32_t TvEncoderRegisterRead(AdapterContext* ctx, uint32_t index, uint32_t* value) {
    if (!value || index >= kTvEncoderRegisterCount || !TvEnsureEncoder(ctx)) return ERROR_INVALID_PARAMETER;
    HwState* hw = Hw(ctx);
    return TvEncoderGet(hw, hw->tv.encoder_type, static_cast<uint8_t>(index), value) ? NO_ERROR : kTvStatusEncoderIo;
}

uint32_t TvEncoderRegisterWrite(AdapterContext* ctx, uint32_t index, uint32_t value, uint32_t mask) {
    uint32_t old = 0;
    // The read supplies the bits to keep and also checks context, index and encoder, so the lines
    // below can rely on them. With old 0xA5, value 0x0F and mask 0x3C, the register gets 0x8D.
    const uint32_t status = TvEncoderRegisterRead(ctx, index, &old);
    if (status != NO_ERROR) return status;
    HwState* hw = Hw(ctx);
    const uint32_t next = (old & ~mask) | (value & mask);
    return TvEncoderPut(hw, hw->tv.encoder_type, static_cast<uint8_t>(index), next) ? NO_ERROR : kTvStatusEncoderIo;
}
