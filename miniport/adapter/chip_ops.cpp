#include "miniport/core/chip_ops.h"

#include "miniport/core/cbios_chip_table.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/chip_ops_routines.h"
#include "miniport/bios/chip_clock.h"
#include "miniport/bios/device_refresh.h"
#include "miniport/bios/panel_ops.h"
#include "miniport/core/hw_state.h"
#include "miniport/tv/tv_contraction.h"
#include "miniport/tv/tv_devices.h"
#include "miniport/tv/tv_encoder.h"
#include "miniport/tv/tv_filter.h"
#include "miniport/tv/tv_settings.h"
#include "miniport/tv/tv_video_parameters.h"
#include "miniport/tv/tv_window.h"
#include "nivra/chip_ids.h"

namespace {

// What a member does on a family without the operation: nothing, or the
// constant the family answers.
void Nothing(AdapterContext*) {}
uint32_t AnswerZero(AdapterContext*) { return 0; }
uint32_t AnswerOne(AdapterContext*) { return 1; }

uint32_t NoDisplayInit(AdapterContext*, uint32_t) { return 0; }
uint32_t NoOutputCaps(AdapterContext*, uint32_t) { return 0; }
uint32_t NoDeviceQuery(AdapterContext*, uint32_t) { return 0; }
uint32_t NoModeCaps(AdapterContext*, uint32_t, uint32_t) { return 0; }

// TV output: the encoder is not programmed in this build; each operation
// does nothing and answers 0.
void NoTvStandard(AdapterContext*, uint32_t, uint32_t) {}
void NoTvValue(AdapterContext*, uint32_t) {}
void NoTvFlicker(AdapterContext*, uint32_t, uint32_t, uint32_t) {}
uint32_t SharpnessFixed(AdapterContext*, uint32_t) { return 1; }
uint32_t SharpnessDefaultFixed(AdapterContext*, uint32_t, uint32_t*) { return 0; }
void NoTvAperture(AdapterContext*, uint32_t, uint32_t, uint32_t) {}

// 0x31FF for chip model 11, else 0x1FF (every family).
uint32_t TvCapsMask(AdapterContext* ctx) {
    return TvChipModel(ctx) == nivra::kChipKindS300 ? 0x31FF : 0x1FF;
}

// The video BIOS's adaptive flicker filter has 256 levels.
uint32_t BiosAdaptiveRange(AdapterContext*, uint32_t, uint32_t* range) {
    if (range) *range = 0x100;
    return 0;
}

// Members every family shares: the display-path operations built here, the
// no-op TV operations, the clocks and the memory sizing.
void FillCommon(ChipOps& t) {
    t.display_init = NoDisplayInit;
    t.unused_1 = Nothing;
    t.save_display_registers = Nothing;
    t.read_edid = DispReadOutputEdid;
    t.output_caps = NoOutputCaps;
    t.recompute_configuration = DispRecomputeConfiguration;
    t.choose_active_devices = DispChooseActiveDevices;
    t.tv_set_standard = TvSetStandardCode;
    t.tv_get_standard = TvGetStandardCode;
    t.tv_caps_mask = TvCapsMask;
    t.tv_set_window_for_mode = TvSetWindowForModeFurther;
    t.hdtv_set_window_for_mode = Nothing;
    t.tv_write_position = TvWritePosition;
    t.hdtv_write_position = Nothing;
    t.always_zero = AnswerZero;
    t.tv_read_position = TvReadPosition;
    t.hdtv_read_position = AnswerZero;
    t.update_output_flags = DispUpdateOutputFlags;
    t.tv_set_video_parameters = TvSetVideoParameters;
    t.tv_get_video_parameters = TvGetVideoParameters;
    for (ChipOpUnused& u : t.unused_20_26) u = Nothing;
    t.get_refresh = BiosGetDeviceRefresh;
    t.set_refresh = BiosSetDeviceRefresh;
    t.tv_set_contraction = TvSetContractionLevels;
    t.tv_contraction_status = AnswerZero;
    t.tv_get_technology = AnswerZero;
    t.tv_set_technology = NoTvStandard;
    t.panel_timing_option = BiosPanelSetUp;
    t.panel_size_option = BiosPanelQueryState;
    t.centre_expand_mode = NoDeviceQuery;
    t.set_output_setting = BiosPanelOutputSetting;
    t.apply_scaling = BiosPanelCurrentMode;
    t.tv_colour_get = TvBiosColourGet;
    t.tv_set_flicker = NoTvFlicker;
    t.tv_device_switch = NoTvValue;
    t.tv_colour_set = TvBiosColourSet;
    t.tv_set_sharpness = TvBiosSharpnessSet;
    t.tv_adaptive_range = BiosAdaptiveRange;
    t.tv_auxiliary_set = NoTvValue;
    t.tv_set_aperture = NoTvAperture;
    t.set_clock = ChipClockProgram;
    t.get_clock = ChipClockRead;
    t.tv_apply_contraction = NoTvValue;
    t.tv_sharpness_default = TvBiosSharpnessGet;
    t.tv_auxiliary_query = AnswerZero;
    t.tv_auxiliary_control = AnswerZero;
    t.aperture_init = ApertureInitA;
    t.aperture_map = ApertureMapA;
    t.aperture_release = ApertureReleaseA;
    t.mode_caps = NoModeCaps;
    t.device_refresh = NoDeviceQuery;
    t.size_memory = DispSizeMemory;
}

// The Molvar family's own answers.
// The Ketrin family's encoder behind the video BIOS moves the picture with
// sequencer 0x7E too.
void ApplyKetrin(ChipOps& t) { t.tv_write_position = TvWritePositionBiosEncoder; }

void ApplyMolvar(ChipOps& t, const ChipFeatures& f) {
    t.tv_set_sharpness = SharpnessFixed;
    t.tv_sharpness_default = SharpnessDefaultFixed;
    t.tv_set_video_parameters = TvSetVideoParametersRefused;
    t.tv_get_video_parameters = TvGetVideoParametersShort;
    t.tv_colour_get = TvAdjust;
    t.tv_set_window_for_mode = TvSetWindowForModeEncoderBus;
    t.tv_write_position = TvWritePositionEncoder;
    t.tv_read_position = TvReadPositionEncoder;
    t.tv_set_contraction = TvSetContractionEncoder;
    t.hdtv_set_window_for_mode = HdtvSetWindowForModeEncoderBus;
    t.hdtv_write_position = HdtvWritePositionEncoder;
    t.hdtv_read_position = HdtvReadPositionEncoder;
    t.tv_colour_set = TvAdjustSet;
    t.get_refresh = BiosGetDeviceRefreshIndexed;
    t.set_refresh = BiosSetDeviceRefreshIndexed;
    t.panel_timing_option = BiosPanelSetUpBus;
    t.tv_adaptive_range = TvAdaptiveFlickerRange;
    t.tv_auxiliary_query = AnswerOne;
    t.tv_auxiliary_control = AnswerOne;
    t.aperture_init = f.page_table_by_index ? ApertureInitB : ApertureInitC;
    t.aperture_map = f.page_table_by_index ? ApertureMapB : ApertureMapC;
    t.aperture_release = f.page_table_by_index ? ApertureReleaseB : ApertureReleaseC;
}

// The integrated-encoder chips' window tables and HDTV position registers.
void ApplyIntegratedWindows(ChipOps& t) {
    t.tv_set_window_for_mode = TvSetWindowForModeIntegrated;
    t.hdtv_set_window_for_mode = HdtvSetWindowForModeIntegrated;
    t.hdtv_write_position = HdtvWritePositionIntegrated;
    t.hdtv_read_position = HdtvReadPositionIntegrated;
}

}  // namespace

ChipFeatures ChipFeaturesFor(uint32_t family_code, uint32_t device_id) {
    const bool molvar = family_code == nivra::kFamilyMolvar;
    const bool hp = molvar && device_id == nivra::kDevBrenixHP;
    ChipFeatures f{};
    f.fences_in_memory = molvar;
    f.fence_completion_polled = hp;
    f.tiling = molvar;
    f.engine_fetches_system_memory = device_id == nivra::kDevBrenixEvolution;
    f.own_page_table = !molvar || hp;
    f.page_table_by_index = hp;
    f.ring_window_at_start = hp;
    f.hotkeys = !molvar;
    f.hdtv_always_scaled = molvar;
    f.tv_encoder_bus = molvar;
    f.digital_outputs_sensed = family_code == nivra::kFamilyKetrin;
    f.digital_scaling_forwarded = family_code == nivra::kFamilyParvex;
    f.panel_description = family_code == nivra::kFamilyParvex;
    f.register_snapshot = molvar;
    f.mode_memory_check = !f.engine_fetches_system_memory;
    f.mode_check_with_second_view = device_id == nivra::kDevBrenixHC;
    f.dac_select_bit = molvar;
    f.engine_register_dump = molvar;
    f.tv_window_tables = family_code == nivra::kFamilyParvex;
    f.diagnostic_block = molvar ? 0 : family_code == nivra::kFamilyKetrin ? 0x48C60 : 0x31C90;
    return f;
}

void ChipOpsFill(AdapterContext* ctx, uint32_t family_code) {
    if (!ctx) return;
    ctx->chip_features = ChipFeaturesFor(family_code, ctx->hw ? ctx->hw->device_id : 0);
    FillCommon(ctx->chip_ops);
    if (family_code == nivra::kFamilyMolvar) ApplyMolvar(ctx->chip_ops, ctx->chip_features);
    if (family_code == nivra::kFamilyKetrin) ApplyKetrin(ctx->chip_ops);
    if (ctx->chip_features.tv_window_tables) ApplyIntegratedWindows(ctx->chip_ops);
    CbiosFillChipTable(&ctx->second_table, family_code);
}
