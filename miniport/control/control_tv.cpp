// The TV and HDTV requests of the control interface. Every one answers
// ERROR_INVALID_FUNCTION on an adapter without a TV or HDTV output.
//
// Layouts chosen here (all dwords unless said):
//   0x232450-0x232494  picture attributes: the twelve codes in order, four
//                      per attribute (brightness, contrast, saturation):
//                      current, default, range, set; gets answer one
//                      dword, a set takes one.
//   0x232498 / 0x23249C  position {x, y}: get / set
//   0x2324A0 / 0x2324A4  size {width, height}: get / set
//   0x2324A8 / 0x2324AC  overscan {value}: get / set
//   0x2324B0             {x, y, width, height, overscan}
//   0x2324B4 / 0x2324B8  TV encoder register {register, value, mask}: read / write
//   0x2324BC / 0x2324C0  HDTV encoder register: read / write
//   0x2324C4 / 0x2324C8  the encoder's status query / reset
#include <cmath>
#include <cstring>
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/control/control_display.h"
#include "miniport/control/control_internal.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/outputs/output_settings.h"
#include "miniport/display/power/screen.h"
#include "miniport/bios/tv_encoder_io.h"
#include "miniport/tv/tv_attributes.h"
#include "miniport/tv/tv_encoder.h"
#include "miniport/tv/tv_devices.h"
#include "miniport/tv/tv_filter.h"
#include "miniport/tv/tv_settings.h"
#include "miniport/tv/tv_window.h"
#include "nivra/chip_ids.h"
#include "nivra/control_codes.h"
#include "nivra/video_parameters.h"

using namespace nivra;

namespace control {
namespace {

// Pixels taken off each side of the width. They are multiples of 16, so that step * 9 / 16 in
// HdtvModes comes out without a remainder.
constexpr uint32_t kSubmodeSteps[] = {0, 16, 32, 48, 64};
// Bounds the loops over kSubmodeSteps, so it must change together with that array.
constexpr uint32_t kSubmodeCount = 5;
constexpr uint32_t kHdtvStandards[] = {0, 0x10, 0x20};
// Five dwords, 20 bytes, are stored as one registry value; the same number bounds the index a
// caller may read.
constexpr uint32_t kEnhancementSettings = 5;
constexpr char16_t kEnhancementValue[] = u"NivraDW_TVEnhancement";
constexpr float kMaxTvScaling = 4.0f;


// The attribute codes: four per attribute (current, default, range, set).
constexpr uint32_t kAttributeCodes[] = {0x232450, 0x232454, 0x232458, 0x23245C, 0x232460, 0x232464,
                                        0x232480, 0x232484, 0x232488, 0x23248C, 0x232490, 0x232494};
// The place of the set code within each group of four; 0 to 2 are the gets.
constexpr uint32_t kAttributeSet = 3;

// A search is used because the codes are not evenly spaced: after 0x232464 comes 0x232480. An
// unlisted code would end at the last index, 11, so the result stays inside the array; the request
// table sends only the twelve listed codes here.
uint32_t AttributeIndex(uint32_t code) {
    uint32_t i = 0;
    while (i + 1 < sizeof(kAttributeCodes) / sizeof(kAttributeCodes[0]) && kAttributeCodes[i] != code) ++i;
    return i;
}

void Attribute(AdapterContext* ctx, ControlRequest& r) {
    static const uint32_t kAttributes[] = {kTvBrightness, kTvContrast, kTvSaturation};
    const uint32_t index = AttributeIndex(r.code);
    // 0x232484 has index 7: 7 / 4 = 1 selects contrast and 7 % 4 = 3 the set operation. The array
    // must keep the order of the code groups.
    const uint32_t attribute = kAttributes[index / 4];
    const uint32_t op = index % 4;
    if (op == kAttributeSet) {
        // The value is stored first and then applied with the others; when storing fails, nothing
        // is applied and the caller gets that status.
        const uint32_t status = TvStoreAttribute(ctx, attribute, InDword(r, 0));
        if (status != NO_ERROR) return Done(r, status);
        return Done(r, TvApplyAttributes(ctx));
    }
    uint32_t value = 0;
    // op is passed on as the kind of value wanted: 0 current, 1 default, 2 range. The view flag is
    // reduced to 0 or 1.
    const uint32_t status = TvGetAttribute(ctx, ctx->view_flag ? 1 : 0, attribute, op, &value);
    if (status != NO_ERROR) return Done(r, status);
    Out32(r, 0, value);
    Done(r, NO_ERROR, 4);
}

// All seven codes work on one array of five dwords: x, y, width, height, overscan. A code is just
// a start and a count in it, so 0x2324A4 writes elements 2 and 3, and 0x2324B0 reads all five.
void Position(AdapterContext* ctx, ControlRequest& r) {
    ControlTvRecord& tv = ctx->hw->control.tv;
    // index of the first field, field count, set or get
    struct Op {
        uint32_t code, first, count;
        bool set;
    };
    static const Op kOps[] = {
        {0x232498, 0, 2, false}, {0x23249C, 0, 2, true}, {0x2324A0, 2, 2, false}, {0x2324A4, 2, 2, true},
        {0x2324A8, 4, 1, false}, {0x2324AC, 4, 1, true}, {0x2324B0, 0, 5, false},
    };
    for (const Op& op : kOps) {
        if (op.code != r.code) continue;
        if (!op.set) {
            // The size follows from the count, and the output minimum in the request table must
            // match it: 5 fields are 20 bytes for 0x2324B0.
            OutBytes(r, 0, &tv.position[op.first], 4 * op.count);
            return Done(r, NO_ERROR, 4 * op.count);
        }
        // A position is a pair of offsets into the TV window: one beyond it
        // is refused and nothing changes.
        if (op.first == 0 &&
            !TvSetPositionFromRequest(ctx, static_cast<int32_t>(InDword(r, 0)), static_cast<int32_t>(InDword(r, 1)),
                                      kTvPathTv)) {
            return Done(r, ERROR_INVALID_PARAMETER);
        }
        // An overscan the chip refused is not kept.
        if (op.first == 4) {
            // The chip is asked before the array is changed, so that a later get reports what is
            // in effect.
            const uint32_t status = ctx->chip_ops.tv_set_contraction(ctx, InDword(r, 0));
            if (status != NO_ERROR) return Done(r, status);
        }
        // Reached after the position or overscan has been accepted. A size has no such step and is
        // just stored.
        for (uint32_t i = 0; i < op.count; ++i) tv.position[op.first + i] = InDword(r, i);
        return Done(r, NO_ERROR);
    }
}

// The TV and HDTV forms reach the one encoder of the board.
void Encoder(AdapterContext* ctx, ControlRequest& r) {
    // The codes are 4 apart, so the distance from the first one numbers the operations. Even
    // numbers up to 2 read a register and odd ones up to 3 write it, for the TV and the HDTV form
    // alike.
    const uint32_t op = (r.code - kCtlTvEncoderFirst) / 4;  // 0..5
    switch (op) {
        case 0:
        case 2: {
            uint32_t value = 0;
            // A failed read returns its status without writing the output.
            const uint32_t status = TvEncoderRegisterRead(ctx, InDword(r, 0), &value);
            if (status != NO_ERROR) return Done(r, status);
            Out32(r, 0, value);
            return Done(r, NO_ERROR, 4);
        }
        case 1:
        // The three dwords are register, value and mask, which is why the write rows in the table
        // demand 12 bytes.
        case 3: return Done(r, TvEncoderRegisterWrite(ctx, InDword(r, 0), InDword(r, 1), InDword(r, 2)));
        case 4:
            // The encoder keeps no status of its own to report.
            Out32(r, 0, 0);
            return Done(r, NO_ERROR, 4);
        default: return Done(r, NO_ERROR);  // nothing to reset
    }
}

// The request words are 256 apart and start at 256, so 768 stands for step 32. The result needs
// the separate `ok`, because step 0 is itself valid.
uint32_t StepOfRequest(uint32_t word, bool* ok) {
    *ok = true;
    switch (word) {
        case 256: return 0;
        case 512: return 16;
        case 768: return 32;
        case 1024: return 48;
        case 1280: return 64;
        default: *ok = false; return 0;
    }
}

// Stores a new overscan step; only a change recomputes the submode and
// writes the step's submode size to "HDTVSubmode" (through the first view's
// key), the form the adapter start reads.
void StoreSubmode(AdapterContext* ctx, uint32_t step) {
    HwState* hw = ctx->hw;
    // An unchanged step costs neither a recomputation nor a registry write.
    if (hw->display.hdtv_submode == step) return;
    // Set before TvInitHdtvSubmode, which receives just the context and so has to find the new
    // step in the state.
    hw->display.hdtv_submode = step;
    TvInitHdtvSubmode(ctx);
    uint32_t size = 0;
    // The registry gets the size and not the step, and only when the selection succeeds; otherwise
    // the old value stays there.
    if (TvSelectHdtvSubmodeStep(ctx, step, &size)) WriteRegistryDword(FirstView(ctx), u"HDTVSubmode", size);
}

void SetHdtvSubmode(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    bool ok = false;
    // The step word is the second dword of the input; the first is kept as the request. An unknown
    // word is refused before either of them changes anything.
    const uint32_t step = StepOfRequest(InDword(r, 1), &ok);
    if (!ok) return Done(r, ERROR_INVALID_PARAMETER);
    hw->control.hdtv.request = InDword(r, 0);
    StoreSubmode(ctx, step);
    const bool scaler = hw->control.hdtv.source == 1 || ctx->chip_features.hdtv_always_scaled;
    // The step is stored in any case, but the caller is told 0 when the source is 1 or the chip
    // always scales.
    Out32(r, 0, scaler ? 0 : step);
    Done(r, NO_ERROR, 4);
}

void ListSubmodes(AdapterContext* ctx, ControlRequest& r) {
    // A stored step that matches no table entry is reported as index 0.
    uint32_t current = 0;
    for (uint32_t i = 0; i < kSubmodeCount; ++i) {
        if (kSubmodeSteps[i] == ctx->hw->display.hdtv_submode) current = i;
    }
    // The two leading dwords are taken off first; the table's minimum of 16 bytes keeps this from
    // wrapping. 16 bytes leave room for 2 steps, and 28 or more for all 5.
    const uint32_t room = (r.out_len - 8) / 4;
    const uint32_t count = room < kSubmodeCount ? room : kSubmodeCount;
    Out32(r, 0, current);
    Out32(r, 4, count);
    for (uint32_t i = 0; i < count; ++i) Out32(r, 8 + 4 * i, kSubmodeSteps[i]);
    Done(r, NO_ERROR, 4 * count + 4);
}

void SelectSubmode(AdapterContext* ctx, ControlRequest& r) {
    // The third dword holds the step itself, such as 32, and not the 256-based word that
    // SetHdtvSubmode takes.
    const uint32_t value = InDword(r, 2);
    // Comparing with the table means that only a listed step reaches StoreSubmode.
    for (uint32_t step : kSubmodeSteps) {
        if (step != value) continue;
        StoreSubmode(ctx, step);
        return Done(r, NO_ERROR);
    }
    Done(r, ERROR_INVALID_FUNCTION);
}

void Standards(AdapterContext* ctx, ControlRequest& r) {
    // Nine dwords are the 36 bytes the table demands. The whole list is sent, so it starts zeroed
    // and unused places go out as 0.
    uint32_t list[9] = {};
    uint32_t n = 0;
    switch (InDword(r, 0)) {
        case 4: {
            const uint32_t mask = ctx->chip_ops.tv_caps_mask(ctx);
            // Each set bit is turned into its number, lowest first: a mask of 0x5 gives 0 and 2.
            // The limit of 9 keeps a fuller mask from running over the list.
            for (uint32_t bit = 0; bit < 32 && n < 9; ++bit) {
                if (mask & (1u << bit)) list[n++] = bit;
            }
            break;
        }
        case 64:
            for (uint32_t s : kHdtvStandards) list[n++] = s;
            break;
        default:
            return Done(r, ERROR_INVALID_PARAMETER);
    }
    OutBytes(r, 0, list, sizeof(list));
    Done(r, NO_ERROR, sizeof(list));
}

void HdtvModes(AdapterContext* ctx, ControlRequest& r) {
    // The first dword is kept for the count. With the minimum of 8 bytes one mode fits, and a
    // larger buffer gets up to five.
    const uint32_t room = (r.out_len - 4) / 4;
    const uint32_t count = room < kSubmodeCount ? room : kSubmodeCount;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t step = kSubmodeSteps[i];
        // The step comes off both sides, and 9/16 of it off the top and bottom, which keeps a 16:9
        // shape. Step 64 takes 128 from the width and 2 * 36 = 72 from the height.
        const uint32_t width = kHdtvWidth - 2 * step;
        const uint32_t height = kHdtvHeight - 2 * (step * 9 / 16);
        // Width in the high 16 bits, height in the low 16.
        Out32(r, 4 + 4 * i, (width << 16) | height);
    }
    // Tells the caller how many modes fitted, which may be fewer than five.
    Out32(r, 0, count);
    Done(r, NO_ERROR, 4 * (count + 1));
}

// Reads the stored settings on first use and keeps them in memory. A failed read leaves
// enhancement_valid clear, so the next request tries again. The first view's key is used whichever
// view asks, so both views share one set.
void LoadEnhancement(AdapterContext* ctx) {
    ControlTvRecord& tv = ctx->hw->control.tv;
    if (tv.enhancement_valid) return;
    RegistryDestination dest{tv.enhancement, sizeof(tv.enhancement), 0};
    if (GetRegistryParameters(FirstView(ctx), kEnhancementValue, 0, RegistryCopyCallback, &dest) == 0) {
        tv.enhancement_valid = 1;
    }
}

void Enhancement(AdapterContext* ctx, ControlRequest& r) {
    ControlTvRecord& tv = ctx->hw->control.tv;
    // The input is optional: without a full dword the first setting is answered.
    const uint32_t index = HasIn(r, 4) ? InDword(r, 0) : 0;
    // The index comes from the caller and selects an array element, so it is bounded before use.
    if (index >= kEnhancementSettings) return Done(r, ERROR_INVALID_PARAMETER);
    LoadEnhancement(ctx);
    Out32(r, 0, tv.enhancement[index]);
    Done(r, NO_ERROR, 4);
}

// The input holds four or all five settings.
void WriteEnhancement(AdapterContext* ctx, ControlRequest& r) {
    ControlTvRecord& tv = ctx->hw->control.tv;
    // Must come before the copy below: a 16-byte input replaces four settings, and the fifth has
    // to come from the loaded ones.
    LoadEnhancement(ctx);
    uint32_t settings[kEnhancementSettings];
    std::memcpy(settings, tv.enhancement, sizeof(settings));
    // The table admits 16 or 20 bytes only, so this runs 4 or 5 times and stays inside `settings`.
    for (uint32_t i = 0; i < r.in_len / 4; ++i) settings[i] = InDword(r, i);
    // Settings equal to the ones already held are not written again. When none were valid they are
    // written even if they match, since the registry may have no value yet.
    if (!tv.enhancement_valid || std::memcmp(settings, tv.enhancement, sizeof(settings)) != 0) {
        std::memcpy(tv.enhancement, settings, sizeof(settings));
        tv.enhancement_valid = 1;
        SetRegistryParameters(FirstView(ctx), kEnhancementValue, settings, sizeof(settings));
    }
    Done(r, NO_ERROR);
}

// Sends sharpness, saturation and flicker straight to the chip. The stored settings are neither
// read nor changed, so a later read through Enhancement does not show these values.
void ApplyEnhancement(AdapterContext* ctx, ControlRequest& r) {
    ctx->chip_ops.tv_set_sharpness(ctx, InDword(r, 0));
    ctx->chip_ops.tv_colour_set(ctx, kTvItemCodeSaturation, InDword(r, 1));
    ctx->chip_ops.tv_set_flicker(ctx, InDword(r, 2), 0, 0);
    Done(r, NO_ERROR);
}

void Scaling(AdapterContext* ctx, ControlRequest& r, bool set) {
    ControlTvRecord& tv = ctx->hw->control.tv;
    if (!set) {
        // Answers the raw bits of the float, in the form SetScaling accepts.
        Out32(r, 0, tv.scaling_factor);
        return Done(r, NO_ERROR, 4);
    }
    const uint32_t bits = InDword(r, 0);
    float factor;
    // Copying the bits gives the float without an aliasing violation; 0x3F800000 becomes 1.0.
    std::memcpy(&factor, &bits, sizeof(factor));
    // Infinity and NaN have to be ruled out explicitly, as a NaN would pass both comparisons. Zero
    // and negative factors are refused, while exactly 4.0 is allowed.
    if (!std::isfinite(factor) || factor <= 0.0f || factor > kMaxTvScaling) return Done(r, ERROR_INVALID_PARAMETER);
    tv.scaling_factor = bits;
    ctx->chip_ops.tv_apply_contraction(ctx, bits);
    Done(r, NO_ERROR);
}

// {standard code, mode word}: a code the chip does not know changes nothing.
void SetStandard(AdapterContext* ctx, ControlRequest& r) {
    ControlTvRecord& tv = ctx->hw->control.tv;
    const uint32_t status = ctx->chip_ops.tv_set_standard(ctx, InDword(r, 0));
    if (status != NO_ERROR) return Done(r, status);
    // Kept in a byte, with the mode word in 16 bits, so higher bits of the input are dropped;
    // StateWords reports these shortened values.
    tv.standard = static_cast<uint8_t>(InDword(r, 0));
    tv.mode_word = static_cast<uint16_t>(InDword(r, 1));
    // Comes after the standard and the mode word are recorded, because the routine gets them
    // through the context alone.
    ctx->chip_ops.tv_set_window_for_mode(ctx);
    Done(r, NO_ERROR);
}

void Standard(AdapterContext* ctx, ControlRequest& r) {
    Out32(r, 0, ctx->chip_ops.tv_get_standard(ctx));
    Done(r, NO_ERROR, 4);
}

// {attribute, value}
void SetAttribute(AdapterContext* ctx, ControlRequest& r) {
    // The table asks for just 4 bytes here, so the second dword must be checked before it is read.
    // Any failure to store is answered as an invalid parameter, unlike in Attribute, which passes
    // the status on.
    if (!HasIn(r, 8) || TvStoreAttribute(ctx, InDword(r, 0), InDword(r, 1)) != 0) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    Done(r, TvApplyAttributes(ctx));
}

void OutputState(AdapterContext* ctx, ControlRequest& r) {
    Out32(r, 0, ctx->hw->control.tv.output_state);
    Done(r, NO_ERROR, 4);
}

void SetOutputState(AdapterContext* ctx, ControlRequest& r) {
    ControlTvRecord& tv = ctx->hw->control.tv;
    // The state changes while the screen is off, and DispScreenOn then runs with the new value
    // already in place.
    DispScreenOff(ctx);
    tv.output_state = InDword(r, 0);
    DispScreenOn(ctx);
    Done(r, NO_ERROR);
}

void EncoderId(AdapterContext* ctx, ControlRequest& r) {
    Out32(r, 0, ctx->chip_ops.tv_get_technology(ctx));
    Out32(r, 4, ctx->chip_ops.tv_caps_mask(ctx));
    Done(r, NO_ERROR, 8);
}

void StateWords(AdapterContext* ctx, ControlRequest& r) {
    const ControlTvRecord& tv = ctx->hw->control.tv;
    // Three packed 16-bit words, 6 bytes in all: the standard is widened from a byte, and the
    // output state is cut to its low 16 bits.
    Out16(r, 0, tv.standard);
    Out16(r, 2, tv.mode_word);
    Out16(r, 4, static_cast<uint16_t>(tv.output_state));
    Done(r, NO_ERROR, 6);
}

void Flags(AdapterContext* ctx, ControlRequest& r) {
    // The flags word is brought up to date first; reading it before this call would report an
    // older state.
    ctx->chip_ops.update_output_flags(ctx);
    Out32(r, 0, ctx->hw->control.tv.flags);
    Done(r, NO_ERROR, 4);
}

void SetSource(AdapterContext* ctx, ControlRequest& r) {
    // Stored before the update, which takes no source argument and works from the state.
    ctx->hw->control.tv.source = InDword(r, 0);
    DispUpdateIgaOutputSettings(ctx);
    Done(r, NO_ERROR);
}

void FlickerFilter(AdapterContext* ctx, ControlRequest& r) {
    Out32(r, 0, ctx->hw->control.tv.flicker_filter);
    Done(r, NO_ERROR, 4);
}

// The adaptive flicker filter on or off; a switch the chip refused is not kept.
void SetFlickerFilter(AdapterContext* ctx, ControlRequest& r) {
    ControlTvRecord& tv = ctx->hw->control.tv;
    // Reduced to 0 or 1, so FlickerFilter later reports one of these two whatever nonzero value
    // was sent.
    const uint32_t on = InDword(r, 0) ? 1 : 0;
    const uint32_t status = TvSetAdaptiveFlickerStatus(ctx, on);
    if (status != NO_ERROR) return Done(r, status);
    tv.flicker_filter = on;
    Done(r, NO_ERROR);
}

void OutputOperation(AdapterContext* ctx, ControlRequest& r) {
    ctx->chip_ops.tv_device_switch(ctx, InDword(r, 0));
    Done(r, NO_ERROR);
}

void GetScaling(AdapterContext* ctx, ControlRequest& r) { Scaling(ctx, r, false); }
void SetScaling(AdapterContext* ctx, ControlRequest& r) { Scaling(ctx, r, true); }

void Query(AdapterContext* ctx, ControlRequest& r) {
    // The TV attribute get: its flags word.
    VideoParameters record{};
    record.guid = kVideoParametersGuid;
    record.command = kVpCommandGet;
    const uint32_t status = ctx->chip_ops.tv_get_video_parameters(ctx, &record, &record);
    if (status != NO_ERROR) return Done(r, status);
    Out32(r, 0, record.flags);
    Done(r, NO_ERROR, 4);
}

void FlickerParameters(AdapterContext* ctx, ControlRequest& r) {
    // Input and length go on unparsed, and the status comes back as the answer; the table
    // guarantees at least 12 bytes.
    Done(r, TvSetAdaptiveFlickerFilter(ctx, r.in, r.in_len));
}

void Filter(AdapterContext* ctx, ControlRequest& r) {
    // Decided before the call, which is handed the output buffer, so the choice rests on the
    // request as it was sent. An input under 4 bytes counts as no read.
    const bool read = HasIn(r, 4) && InDword(r, 0) == kTvFilterRead;
    if (!TvFilterRequest(ctx, r.in, r.in_len, r.out, r.out_len)) return Done(r, ERROR_INVALID_PARAMETER);
    // For a read at least 4 bytes count as written; a larger number already recorded is kept.
    if (read) r.written = r.written > 4 ? r.written : 4;
    Done(r, NO_ERROR, read ? 4 : 0);
}

// A get ignores its input, so any input length will do.
constexpr Length kGet = kAnyLength;
constexpr Length kDword = AtLeast(4);

// 0x2324DC and 0x2324E0 are absent features: they answer as unknown codes do.
constexpr RequestDescriptor kRequests[] = {
    {kCtlSetTvStandard, AtLeast(8), kAnyLength, Gate::kTvOutput, SetStandard},
    {kCtlTvStandard, kGet, kDword, Gate::kTvOutput, Standard},
    {kCtlSetTvAttribute, kDword, kAnyLength, Gate::kTvOutput, SetAttribute},
    {kCtlTvOutputState, kGet, kDword, Gate::kTvOutput, OutputState},
    {kCtlSetTvOutputState, kDword, kAnyLength, Gate::kTvOutput, SetOutputState},
    {0x232450, kGet, kDword, Gate::kTvOutput, Attribute},
    {0x232454, kGet, kDword, Gate::kTvOutput, Attribute},
    {0x232458, kGet, kDword, Gate::kTvOutput, Attribute},
    {0x23245C, kDword, kAnyLength, Gate::kTvOutput, Attribute},
    {0x232460, kGet, kDword, Gate::kTvOutput, Attribute},
    {0x232464, kGet, kDword, Gate::kTvOutput, Attribute},
    {0x232480, kGet, kDword, Gate::kTvOutput, Attribute},
    {0x232484, kDword, kAnyLength, Gate::kTvOutput, Attribute},
    {0x232488, kGet, kDword, Gate::kTvOutput, Attribute},
    {0x23248C, kGet, kDword, Gate::kTvOutput, Attribute},
    {0x232490, kGet, kDword, Gate::kTvOutput, Attribute},
    {0x232494, kDword, kAnyLength, Gate::kTvOutput, Attribute},
    {0x232498, kGet, AtLeast(8), Gate::kTvOutput, Position},
    {0x23249C, AtLeast(8), kAnyLength, Gate::kTvOutput, Position},
    {0x2324A0, kGet, AtLeast(8), Gate::kTvOutput, Position},
    {0x2324A4, AtLeast(8), kAnyLength, Gate::kTvOutput, Position},
    {0x2324A8, kGet, kDword, Gate::kTvOutput, Position},
    {0x2324AC, kDword, kAnyLength, Gate::kTvOutput, Position},
    {0x2324B0, kGet, AtLeast(20), Gate::kTvOutput, Position},
    {0x2324B4, kDword, kDword, Gate::kTvOutput, Encoder},             // TV encoder register: read
    {0x2324B8, AtLeast(12), kAnyLength, Gate::kTvOutput, Encoder},   // write
    {0x2324BC, kDword, kDword, Gate::kTvOutput, Encoder},             // HDTV encoder register: read
    {0x2324C0, AtLeast(12), kAnyLength, Gate::kTvOutput, Encoder},   // write
    {0x2324C4, kGet, kDword, Gate::kTvOutput, Encoder},               // status
    {0x2324C8, kAnyLength, kAnyLength, Gate::kTvOutput, Encoder},     // reset
    {kCtlTvEncoderId, kGet, AtLeast(8), Gate::kTvOutput, EncoderId},
    {kCtlTvStateWords, kGet, AtLeast(6), Gate::kTvOutput, StateWords},
    {kCtlTvFlags, kGet, kDword, Gate::kTvOutput, Flags},
    {kCtlSetTvSource, kDword, kAnyLength, Gate::kTvOutput, SetSource},
    {kCtlFlickerFilter, kGet, kDword, Gate::kTvOutput, FlickerFilter},
    {kCtlSetFlickerFilter, kDword, kAnyLength, Gate::kTvOutput, SetFlickerFilter},
    {kCtlTvOutputOperation, kDword, kAnyLength, Gate::kTvOutput, OutputOperation},
    {kCtlSetHdtvSubmode, AtLeast(8), kDword, Gate::kTvOutput, SetHdtvSubmode},
    {kCtlHdtvSubmodes, AtLeast(12), AtLeast(16), Gate::kTvOutput, ListSubmodes},
    {kCtlSelectHdtvSubmode, AtLeast(12), kAnyLength, Gate::kTvOutput, SelectSubmode},
    {kCtlTvStandards, kDword, AtLeast(36), Gate::kTvOutput, Standards},
    {kCtlTvScaling, kGet, kDword, Gate::kTvOutput, GetScaling},
    {kCtlSetTvScaling, kDword, kAnyLength, Gate::kTvOutput, SetScaling},
    {kCtlTvQuery, kGet, kDword, Gate::kTvOutput, Query},
    {kCtlHdtvModes, kGet, AtLeast(8), Gate::kTvOutput, HdtvModes},
    {kCtlFlickerParameters, AtLeast(12), kAnyLength, Gate::kTvOutput, FlickerParameters},
    {kCtlTvEnhancement, kAnyLength, kDword, Gate::kTvOutput, Enhancement},
    {kCtlWriteTvEnhancement, Either(20, 16), kAnyLength, Gate::kTvOutput, WriteEnhancement},
    {kCtlApplyTvEnhancement, Exactly(12), kAnyLength, Gate::kTvOutput, ApplyEnhancement},
    {kCtlTvFilter, kAnyLength, kAnyLength, Gate::kTvOutput, Filter},
};
// Codes must rise from row to row without repeats, so a new request goes in at its numeric place
// or the build fails.
static_assert(StrictlyRising(kRequests));

}  // namespace

RequestTable TvRequests() { return kRequests; }

}  // namespace control
