// The per-generation option-reader rows.
#include "layer/core/option_readers.h"

#include <cstddef>

#include "layer/core/chip_features.h"
#include "layer/core/chip_row.h"
#include "layer/core/hw_identity.h"
#include "layer/core/layer_context.h"
#include "layer/core/options.h"
#include "layer/core/slot_noop.h"

namespace {

#define OPT_BYTE(field) static_cast<ULONG>(offsetof(DriverOptions, field))

// Per-application value n (1-3) and the patch data word (4).
uint64_t& AppValue(LayerContext* ctx, int n) { return ctx->app_values[n - 1]; }

void NoOp(LayerContext*) {}

void InitZL1(LayerContext* ctx) {
    if (ctx && ctx->options) ctx->options->NivraDW_ZL1Buffer = ctx->options->TalvexCoarseZEnable;
}

bool DriverOverrideOff(const LayerContext* ctx) {
    return !ctx || !ctx->options || ctx->options->NivraDW_GamePatchDisableDrvOverride != 0;
}

void WorkaroundsGen4(LayerContext* ctx, const HwIdentity* identity, ULONG) {
    if (DriverOverrideOff(ctx)) return;
    DriverOptions* o = ctx->options;
    uint64_t& v1 = AppValue(ctx, 1);
    const bool sps_chip = identity && ChipFeaturesOf(identity->chip_kind, identity->device_id).sps_workaround;
    auto sps = [&] { o->TalvexSPSEnable = sps_chip ? 1 : 0; };
    switch (ctx->application_id) {
    case 12: ctx->app_flags |= 0x400000000ull; break;
    case 26: case 28: case 322: case 327: case 339: sps(); break;
    case 184: v1 |= 0x20; sps(); break;
    case 35: ctx->driver_patch |= 1; break;
    case 41: ctx->driver_patch |= 2; break;
    case 44: ctx->driver_patch |= 4; break;
    case 45: ctx->driver_patch |= 8; break;
    case 48: case 49: case 50: case 51: v1 |= 0x1; break;
    case 53: case 132: case 143: case 144: case 152: case 255: case 279: case 280: case 293: case 335:
    case 337: case 338: case 340: case 341: case 347: case 348: case 352: v1 |= 0x20; break;
    case 60: AppValue(ctx, 3) |= 0x400; break;
    case 89: v1 |= 0x200; break;
    case 92: case 342: case 349: case 350: ctx->app_flags |= 0x1; break;
    case 121: case 122: case 343: ctx->app_flags |= 0x100000000ull; break;
    case 150: case 151: v1 |= 0x40; ctx->app_flags |= 0x4; break;
    case 205: v1 |= 0x10; break;
    case 224: ctx->app_flags |= 0x200000000ull; break;
    case 231: o->TalvexEnableTnL = 0; o->TalvexEnableVS = 0; break;
    case 232: ctx->app_flags |= 0x4000000; break;
    case 275: v1 |= 0xA0; break;
    case 321: v1 |= 0xC; o->TalvexEnableSWCulling = 0; o->TalvexEnableHWClip = 1; break;
    case 345: v1 |= 0x120; break;
    default:
        ctx->app_flags = 0;
        ctx->driver_patch = 0;
        break;
    }
    if (o->TalvexAutoDClear) v1 |= 0x2;
}

void WorkaroundsGen3(LayerContext* ctx, const HwIdentity*, ULONG) {
    if (DriverOverrideOff(ctx)) return;
    uint64_t& v1 = AppValue(ctx, 1);
    switch (ctx->application_id) {
    case 30: v1 |= 0x40; break;
    case 31: v1 |= 0x2; break;
    case 32: v1 |= 0x4; break;
    case 35: ctx->driver_patch |= 0x1; break;
    case 36: case 37: v1 |= 0x1; break;
    case 41: ctx->driver_patch |= 0x2; break;
    case 50: v1 |= 0x80; break;
    case 57: case 62: case 147: case 232: v1 |= 0x10; break;
    case 254: v1 |= 0x8; break;
    default:
        v1 = 0;
        ctx->app_flags = 0;
        ctx->driver_patch = 0;
        break;
    }
}

void WorkaroundsGen5(LayerContext* ctx, const HwIdentity*, ULONG) {
    if (DriverOverrideOff(ctx)) return;
    ULONG patch = 0;
    if (ctx->application_id >= 48 && ctx->application_id <= 51) patch |= 0x1;
    if (ctx->options->TalvexAutoDClear) patch |= 0x4;
    ctx->gen5_patch = patch;
}

uint64_t AppValueGen4(LayerContext* ctx, ULONG selector) {
    if (!ctx) return 0;
    switch (selector) {
    case 0: return AppValue(ctx, 1);
    case 1: return AppValue(ctx, 2);
    case 2: return AppValue(ctx, 3);
    case kOptAppValuePatchData: return AppValue(ctx, 4);
    case kOptAppValueFlags: return ctx->app_flags;
    default: return 0;
    }
}
uint64_t AppValueZero(LayerContext*, ULONG) { return 0; }

// ---- the settings request ----

// The registry value when present, else the unit's current option value. 1.
LONG GetSetting(LayerContext* ctx, const WCHAR* name, ULONG byte_index, OptSettingsOutput* out) {
    return OptReadWithBlockDefault(ctx, name, &out->value, ctx->options, byte_index);
}

// Writes the value under the name with the unit mask as flags; on success
// the unit's option takes it too. 1 or -1.
LONG SetSetting(LayerContext* ctx, const WCHAR* name, ULONG byte_index, ULONG value) {
    return OptWriteFromValue(ctx, 1u << (ctx->unit & 1), name, value, ctx->options, byte_index);
}

const OptSettingEntry& Setting(ULONG i) { return kOptSettings[i]; }

void Settings(LayerContext* ctx, OptSettingsRecord* req, bool gen3) {
    if (!req || !req->result) return;
    LONG* result = req->result;
    *result = -1;
    const OptSettingsInput* in = req->input;
    OptSettingsOutput* out = req->output;
    if (!in || !out || !ctx || !ctx->options) return;
    const bool d3d = in->api & kOptApiD3d;
    const bool gl = in->api & kOptApiGl;
    const bool any = d3d || gl;

    // Gets and sets of one setting: `entry` by API where the two differ.
    auto get = [&](ULONG kind, ULONG entry) {
        out->kind = kind;
        if (!any) { *result = 0; return false; }
        *result = GetSetting(ctx, Setting(entry).name, Setting(entry).byte_index, out);
        return true;
    };
    auto set = [&](ULONG entry) { *result = SetSetting(ctx, Setting(entry).name, Setting(entry).byte_index, in->value); };

    switch (in->code) {
    case 0:
        if (gen3) *out = {1, 1, 0, out->step};
        else *out = {3, 1, 1, out->step};
        *result = 1;
        break;
    case 1:
        if (d3d) { out->kind = 21; out->value = 4; out->limit = 0; *result = 1; }
        else if (gl && gen3) { out->kind = 0; out->value = 0; out->limit = 0; *result = 1; }
        else if (gl) { out->kind = 5; out->value = 1024; out->limit = 0; *result = 1; }
        else *result = 0;
        break;
    case 4:
        if (!any) { *result = 0; break; }
        for (ULONG i = 0; i < kOptSettingsResetCount; ++i) {
            const ULONG reset = Setting(i).reset;
            const OptWriteRecord record = {1u << (ctx->unit & 1), Setting(i).name, &reset, sizeof(reset)};
            *result = OptWriteValue(ctx, &record) == kLayerOk ? 1 : -1;
        }
        break;
    case 10: get(2, gl && !d3d && !gen3 ? 9 : 0); break;
    case 11:
        if (gen3) set(0);
        else if (d3d) set(0);
        else if (gl) set(9);
        else *result = 0;
        break;
    case 12: get(3, 1); break;
    case 13: set(1); break;
    case 14: get(1, 2); break;
    case 15: set(2); break;
    case 16: out->limit = 0; get(1, 3); break;
    case 17: set(3); break;
    case 20:
        out->kind = 6;
        if (any) { out->value = 1; *result = 1; } else *result = 0;
        break;
    case 22: out->limit = 0x80000001; get(6, 4); break;
    case 23: set(4); break;
    case 24: out->limit = 0x80007FFF; get(6, 5); break;
    case 25: set(5); break;
    case 26: get(2, 6); break;
    case 27: set(6); break;
    case 30:
        if (get(5, gl && !d3d && !gen3 ? 10 : 7)) { out->limit = 0; out->step = 8; }
        break;
    case 31:
        if (gen3) set(7);
        else if (d3d) set(7);
        else if (gl) set(10);
        else *result = 0;
        break;
    case 32:
        if (get(6, 8)) out->limit = d3d ? (gen3 ? 0x80000001 : 0x80000007) : 7;
        break;
    case 33: set(8); break;
    default: break;  // -1
    }
}

void SettingsGen45(LayerContext* ctx, OptSettingsRecord* req) { Settings(ctx, req, false); }
void SettingsGen3(LayerContext* ctx, OptSettingsRecord* req) { Settings(ctx, req, true); }

template <typename Fn>
constexpr Fn kNoOp = kSlotNoOp<Fn>;
using Row = OptionReaderRow;
const OptionReaderRow kEmptyRow = {kNoOp<decltype(Row::OptRowInit)>, kNoOp<decltype(Row::OptRowRelease)>,
                                   kNoOp<decltype(Row::OptApplyAppWorkarounds)>, kNoOp<decltype(Row::OptGetAppValue)>,
                                   kNoOp<decltype(Row::OptSpare)>, kNoOp<decltype(Row::OptSettingsRequest)>};
const OptionReaderRow kRowGen3 = {NoOp, NoOp, WorkaroundsGen3, AppValueZero, NoOp, SettingsGen3};
const OptionReaderRow kRowGen4 = {InitZL1, NoOp, WorkaroundsGen4, AppValueGen4, NoOp, SettingsGen45};
const OptionReaderRow kRowGen5 = {InitZL1, NoOp, WorkaroundsGen5, AppValueZero, NoOp, SettingsGen45};

const OptionReaderRow* const kRows[kOptionReaderRows] = {
    &kEmptyRow, &kEmptyRow, &kEmptyRow, &kRowGen3, &kRowGen4, &kRowGen5, &kEmptyRow, &kEmptyRow,
};

}  // namespace

extern const OptSettingEntry kOptSettings[kOptSettingsEntries] = {
    {u"NivraDW_Vsync", 0x80000000, OPT_BYTE(NivraDW_Vsync)},
    {u"NivraDW_FastTriLinear", 0x40000000, OPT_BYTE(NivraDW_FastTriLinear)},
    {u"NivraDW_AutoDClear", 0x40000000, OPT_BYTE(NivraDW_AutoDClear)},
    {u"NivraDW_AutoZClear", 0x40000000, OPT_BYTE(NivraDW_AutoZClear)},
    {u"NivraDW_MultiSampleCount", 0x80000000, OPT_BYTE(NivraDW_MultiSampleCount)},
    {u"NivraDW_AnisotropicFilter", 0x80000000, OPT_BYTE(NivraDW_AnisotropicFilter)},
    {u"NivraDW_PerPixelGamma", 0x80000000, OPT_BYTE(NivraDW_PerPixelGamma)},
    {u"NivraDW_MipmapLOD", 0x40000000, OPT_BYTE(NivraDW_MipmapLOD)},
    {u"NivraDW_ForceZDepth", 0x80000000, OPT_BYTE(NivraDW_ForceZDepth)},
    {u"NivraDW_VsyncOGL", 0x80000000, OPT_BYTE(NivraDW_VsyncOGL)},
    {u"NivraDW_MipmapLODOGL", 0x40000000, OPT_BYTE(NivraDW_MipmapLODOGL)},
    {u"NivraDW_AnisotropicFilterOGL", 0x80000000, OPT_BYTE(NivraDW_AnisotropicFilterOGL)},
};

const OptionReaderRow* OptionReaderRowFor(ULONG generation, ULONG kind) {
    const ULONG row = ChipEffectiveGeneration(generation, kind);
    return row < kOptionReaderRows ? kRows[row] : &kEmptyRow;
}
