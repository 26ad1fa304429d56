/*
 * Carries a path's picture position between the TV state's window, the chip and a registry value.
 * TvStorePosition sends the window's position to both; TvApplyPosition goes from registry to
 * window to chip, or from chip to registry when nothing is stored. The standard and mode size must
 * be set beforehand, since they choose the value's name.
 */
#include "miniport/tv/tv_position.h"

#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"
#include "miniport/tv/tv_names.h"
#include "miniport/tv/tv_window.h"
#include "platform/base/status.h"

namespace {

constexpr uint32_t kAbsent = 0xFFFFFFFFu;

// The base is copied with its zero because the standard's name is appended at that zero, giving
// for example TvPositionNTSC640x480.
bool PositionName(const TvHwState& tv, uint32_t path, char16_t (&name)[kTvNameBufferChars]) {
    static constexpr char16_t kBase[] = u"TvPosition";
    for (uint32_t i = 0; i < sizeof(kBase) / sizeof(kBase[0]); ++i) name[i] = kBase[i];
    return TvGetStandardNameWithMode(tv, path, name, kTvNameBufferChars) != 0;
}

void WritePosition(AdapterContext* ctx, uint32_t path) {
    if (path == kTvPathTv) {
        ctx->chip_ops.tv_write_position(ctx);
    } else {
        ctx->chip_ops.hdtv_write_position(ctx);
    }
}

// The mask keeps the vertical part out of the horizontal half: 40 and 20 pack to 0x00280014.
uint32_t Packed(const TvWindow& w) { return w.h_position << 16 | (w.v_position & 0xFFFF); }

}  // namespace

uint32_t TvStorePosition(AdapterContext* ctx, uint32_t path) {
    if (!ctx || !ctx->hw || path > kTvPathHdtv) return ERROR_INVALID_PARAMETER;
    const TvHwState& tv = ctx->hw->tv;
    WritePosition(ctx, path);
    char16_t name[kTvNameBufferChars];
    if (!PositionName(tv, path, name)) return ERROR_INVALID_PARAMETER;
    const uint32_t value = Packed(tv.window[path]);
    return SetRegistryParameters(ctx, name, &value, sizeof(value));
}

uint32_t TvApplyPosition(AdapterContext* ctx, uint32_t path) {
    if (!ctx || !ctx->hw || path > kTvPathHdtv) return ERROR_INVALID_PARAMETER;
    TvHwState& tv = ctx->hw->tv;
    TvWindow& w = tv.window[path];
    char16_t name[kTvNameBufferChars];
    if (!PositionName(tv, path, name)) return NO_ERROR;
    const uint32_t stored = ReadRegistryDword(ctx, name, kAbsent);
    if (stored == kAbsent) {
        if (path == kTvPathTv) {
            ctx->chip_ops.tv_read_position(ctx);
        } else {
            ctx->chip_ops.hdtv_read_position(ctx);
        }
        // Packed only after the chip read, so that whatever the read put into the window is what
        // gets stored.
        WriteRegistryDword(ctx, name, Packed(w));
        return NO_ERROR;
    }
    TvUpdateWindowLimits(ctx, path);
    const uint32_t h = stored >> 16, v = stored & 0xFFFF;
    // Both ends are inclusive, and one bad axis resets both: with a vertical maximum of 50, a
    // stored 0x0014003C (20, 60) gives both defaults.
    const bool inside = h >= w.h_min && h <= w.h_max && v >= w.v_min && v <= w.v_max;
    w.h_position = inside ? h : w.h_default;
    w.v_position = inside ? v : w.v_default;
    WritePosition(ctx, path);
    if (inside) return NO_ERROR;
    WriteRegistryDword(ctx, name, Packed(w));
    return ERROR_INVALID_PARAMETER;
}
