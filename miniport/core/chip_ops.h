// ChipOps: the per-chip operation table inside view 0's AdapterContext.
// Adapter initialisation fills it once per start from the chip family code;
// afterwards display, TV, clock and memory code calls an operation with the
// adapter context first and never tests the family itself.
//
// Every member has its own signature and is filled at every fill: an
// operation a family does not have holds a routine that does nothing, so a
// caller never tests for a missing one. The table keeps the slot layout the
// video-BIOS services and the control interface number their operations by
// (58 pointer-sized slots); the kOp* constants give those numbers and a
// static_assert ties each member to its slot.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;
struct ApertureRequest;
namespace nivra {
struct VideoParameters;
}

// The chip's feature flags, decided once from the family and device next to
// the table fill (ChipFeaturesFor): code that behaves differently per chip
// tests one of these, never the family, kind or device id itself.
struct ChipFeatures {
    uint8_t fences_in_memory;        // fences land in the shared fence page (Molvar family)
    uint8_t fence_completion_polled; // no fence interrupt: completion is read after every
                                     // submission and interrupt (Brenix HP)
    uint8_t tiling;                  // shared primaries at 16/32 bpp are tiled (Molvar family)
    uint8_t engine_fetches_system_memory;  // system-memory buffers go to the ring (Brenix EVOLUTION)
    uint8_t own_page_table;          // aperture variants A and B keep the chip's own page table
    uint8_t page_table_by_index;     // variant B: the table is placed through the I/O index pair
    uint8_t ring_window_at_start;    // start programs the ring position and set-up registers
    uint8_t hotkeys;                 // hot keys through sequencer 0x52 and 0x6B (not Molvar)
    uint8_t hdtv_always_scaled;      // the HDTV output always shows the scaler (Molvar family)
    uint8_t digital_outputs_sensed;  // active digital outputs are limited to connected ones (Ketrin)
    uint8_t digital_scaling_forwarded;  // digital outputs on controller 0 answer the scaling
                                        // escape (Parvex)
    uint8_t panel_description;       // the panel-description escape is served (Parvex)
    uint8_t register_snapshot;       // the video-BIOS services keep a register snapshot (Molvar)
    uint8_t mode_memory_check;       // a mode must fit the local video memory (not on the part
                                     // whose engine fetches from system memory)
    uint8_t mode_check_with_second_view;  // the check counts width x height at every depth and
                                          // adds the second view's mode (Brenix HC)
    uint8_t dac_select_bit;          // the DAC of a controller is chosen by bit 0 of the
                                     // family's own sequencer register (Molvar)
    uint8_t engine_register_dump;    // the hardware-information record carries 1 KB of engine
                                     // registers (Molvar), else 16 bytes at diagnostic_block
    uint32_t diagnostic_block;       // register-window offset of those 16 bytes
    uint8_t tv_encoder_bus;          // the TV encoder sits on a bus of its own (Molvar)
    uint8_t tv_window_tables;        // the TV window follows the integrated encoder's tables and
                                     // is renewed before a position request (Parvex)
};

// Operation slots the Parts number. Members below in this order.
enum ChipOpSlot : uint32_t {
    kOpDisplayInit = 0,
    kOpSaveDisplayRegs = 2,
    kOpReadEdid = 3,
    kOpOutputCaps = 4,
    kOpRecomputeConfig = 5,
    kOpChooseDevices = 6,
    kOpTvSetStandard = 7,
    kOpTvGetStandard = 8,
    kOpTvCapsMask = 9,
    kOpTvSetWindowForMode = 10,
    kOpHdtvSetWindowForMode = 11,
    kOpTvWritePosition = 12,
    kOpHdtvWritePosition = 13,
    kOpAlwaysZero = 14,
    kOpTvReadPosition = 15,
    kOpHdtvReadPosition = 16,
    kOpOutputFlags = 17,
    kOpTvSetVideoParameters = 18,
    kOpTvGetVideoParameters = 19,
    kOpGetRefresh = 27,
    kOpSetRefresh = 28,
    kOpTvSetContraction = 29,
    kOpTvContractionStatus = 30,
    kOpTvGetTechnology = 31,
    kOpTvSetTechnology = 32,
    kOpPanelTiming = 33,
    kOpPanelSize = 34,
    kOpCenterExpand = 35,
    kOpOutputSetting = 36,
    kOpApplyScaling = 37,
    kOpTvColourGet = 38,
    kOpTvSetFlicker = 39,
    kOpTvDeviceSwitch = 40,
    kOpTvColourSet = 41,
    kOpTvSetSharpness = 42,
    kOpTvAdaptiveRange = 43,
    kOpTvAuxiliarySet = 44,
    kOpTvAperture = 45,
    kOpSetClock = 46,
    kOpGetClock = 47,
    kOpTvApplyContraction = 48,
    kOpTvSharpnessDefault = 49,
    kOpTvAuxiliaryQuery = 50,
    kOpTvAuxiliaryControl = 51,
    kOpApertureInit = 52,
    kOpApertureMap = 53,
    kOpApertureRelease = 54,
    kOpModeCaps = 55,
    kOpDeviceRefresh = 56,
    kOpMemoryLayout = 57,
};

constexpr uint32_t kChipOpSlotCount = 58;

using ChipOpUnused = void (*)(AdapterContext*);

struct ChipOps {
    // Display paths.
    uint32_t (*display_init)(AdapterContext*, uint32_t output_id);  // status
    ChipOpUnused unused_1;
    void (*save_display_registers)(AdapterContext*);
    bool (*read_edid)(AdapterContext*, uint32_t device_bit, uint8_t* out, uint32_t length);
    uint32_t (*output_caps)(AdapterContext*, uint32_t output_type);
    void (*recompute_configuration)(AdapterContext*);
    void (*choose_active_devices)(AdapterContext*);
    // TV output.
    // The standard code: low byte 1-4 a TV standard, low byte 0 an HDTV mode
    // by the high byte (1-5). Set: 0 or 87; get: the code in force.
    uint32_t (*tv_set_standard)(AdapterContext*, uint32_t code);
    uint32_t (*tv_get_standard)(AdapterContext*);
    uint32_t (*tv_caps_mask)(AdapterContext*);
    uint32_t (*tv_set_window_for_mode)(AdapterContext*);  // the vertical maximum
    void (*hdtv_set_window_for_mode)(AdapterContext*);  // the HDTV path's window
    void (*tv_write_position)(AdapterContext*);  // the TV path's current position
    void (*hdtv_write_position)(AdapterContext*);  // the HDTV path's current position
    uint32_t (*always_zero)(AdapterContext*);
    uint32_t (*tv_read_position)(AdapterContext*);  // horizontal << 8 | vertical
    uint32_t (*hdtv_read_position)(AdapterContext*);  // horizontal << 8 | vertical
    // Display paths: the post-switch operation.
    void (*update_output_flags)(AdapterContext*);
    // TV attribute requests (VIDEOPARAMETERS set and get): 0 or a status.
    uint32_t (*tv_set_video_parameters)(AdapterContext*, const nivra::VideoParameters* in,
                                        nivra::VideoParameters* out);
    uint32_t (*tv_get_video_parameters)(AdapterContext*, const nivra::VideoParameters* in,
                                        nivra::VideoParameters* out);
    ChipOpUnused unused_20_26[7];
    uint32_t (*get_refresh)(AdapterContext*, uint32_t device_bit);
    uint32_t (*set_refresh)(AdapterContext*, uint32_t device_bit, uint32_t rate);
    // Contraction from an overscan value (per mille): 0 or a status.
    uint32_t (*tv_set_contraction)(AdapterContext*, uint32_t overscan);
    uint32_t (*tv_contraction_status)(AdapterContext*);
    uint32_t (*tv_get_technology)(AdapterContext*);
    void (*tv_set_technology)(AdapterContext*, uint32_t technology, uint32_t signal);
    uint32_t (*panel_timing_option)(AdapterContext*);
    uint32_t (*panel_size_option)(AdapterContext*);
    uint32_t (*centre_expand_mode)(AdapterContext*, uint32_t device_bit);
    void (*set_output_setting)(AdapterContext*, uint32_t controller, uint32_t devices, uint32_t scaled);
    void (*apply_scaling)(AdapterContext*);
    // Colour item (0x307 contrast, 0x407 saturation, 0x507 hue, 0x607
    // brightness) get for a pass type (1 current, 2 range, 3 rewrite) and set.
    uint32_t (*tv_colour_get)(AdapterContext*, uint32_t item, uint32_t type, uint32_t* value);
    void (*tv_set_flicker)(AdapterContext*, uint32_t filter, uint32_t luma_bandwidth,
                           uint32_t chroma_bandwidth);
    void (*tv_device_switch)(AdapterContext*, uint32_t devices);
    uint32_t (*tv_colour_set)(AdapterContext*, uint32_t item, uint32_t value);
    uint32_t (*tv_set_sharpness)(AdapterContext*, uint32_t sharpness);
    // The adaptive flicker filter's level range for pass type 2: 0 or a status.
    uint32_t (*tv_adaptive_range)(AdapterContext*, uint32_t type, uint32_t* range);
    void (*tv_auxiliary_set)(AdapterContext*, uint32_t value);
    void (*tv_set_aperture)(AdapterContext*, uint32_t a, uint32_t b, uint32_t c);
    // Clocks: status (0, or a Win32 error).
    uint32_t (*set_clock)(AdapterContext*, uint32_t type, uint32_t mhz);
    uint32_t (*get_clock)(AdapterContext*, uint32_t type, uint32_t* mhz);
    void (*tv_apply_contraction)(AdapterContext*, uint32_t bits);
    // Sharpness for a pass type (1 current, 3 rewrite): 0 or a status.
    uint32_t (*tv_sharpness_default)(AdapterContext*, uint32_t type, uint32_t* value);
    uint32_t (*tv_auxiliary_query)(AdapterContext*);
    uint32_t (*tv_auxiliary_control)(AdapterContext*);
    // Graphics aperture: true on success.
    bool (*aperture_init)(AdapterContext*);
    bool (*aperture_map)(AdapterContext*, ApertureRequest* request, uint32_t mode);
    bool (*aperture_release)(AdapterContext*, ApertureRequest* request);
    // Display paths.
    uint32_t (*mode_caps)(AdapterContext*, uint32_t mode, uint32_t devices);
    uint32_t (*device_refresh)(AdapterContext*, uint32_t device_type);
    bool (*size_memory)(AdapterContext*);
};
static_assert(sizeof(ChipOps) == kChipOpSlotCount * sizeof(void*));

#define NIVRA_CHIP_OP_AT(member, slot) \
    static_assert(offsetof(ChipOps, member) == (slot) * sizeof(void*), #member " sits in its slot")
NIVRA_CHIP_OP_AT(display_init, kOpDisplayInit);
NIVRA_CHIP_OP_AT(unused_1, 1);
NIVRA_CHIP_OP_AT(save_display_registers, kOpSaveDisplayRegs);
NIVRA_CHIP_OP_AT(read_edid, kOpReadEdid);
NIVRA_CHIP_OP_AT(output_caps, kOpOutputCaps);
NIVRA_CHIP_OP_AT(recompute_configuration, kOpRecomputeConfig);
NIVRA_CHIP_OP_AT(choose_active_devices, kOpChooseDevices);
NIVRA_CHIP_OP_AT(tv_set_standard, kOpTvSetStandard);
NIVRA_CHIP_OP_AT(tv_get_standard, kOpTvGetStandard);
NIVRA_CHIP_OP_AT(tv_caps_mask, kOpTvCapsMask);
NIVRA_CHIP_OP_AT(tv_set_window_for_mode, kOpTvSetWindowForMode);
NIVRA_CHIP_OP_AT(hdtv_set_window_for_mode, kOpHdtvSetWindowForMode);
NIVRA_CHIP_OP_AT(tv_write_position, kOpTvWritePosition);
NIVRA_CHIP_OP_AT(hdtv_write_position, kOpHdtvWritePosition);
NIVRA_CHIP_OP_AT(always_zero, kOpAlwaysZero);
NIVRA_CHIP_OP_AT(tv_read_position, kOpTvReadPosition);
NIVRA_CHIP_OP_AT(hdtv_read_position, kOpHdtvReadPosition);
NIVRA_CHIP_OP_AT(update_output_flags, kOpOutputFlags);
NIVRA_CHIP_OP_AT(tv_set_video_parameters, kOpTvSetVideoParameters);
NIVRA_CHIP_OP_AT(tv_get_video_parameters, kOpTvGetVideoParameters);
NIVRA_CHIP_OP_AT(unused_20_26, 20);
NIVRA_CHIP_OP_AT(get_refresh, kOpGetRefresh);
NIVRA_CHIP_OP_AT(set_refresh, kOpSetRefresh);
NIVRA_CHIP_OP_AT(tv_set_contraction, kOpTvSetContraction);
NIVRA_CHIP_OP_AT(tv_contraction_status, kOpTvContractionStatus);
NIVRA_CHIP_OP_AT(tv_get_technology, kOpTvGetTechnology);
NIVRA_CHIP_OP_AT(tv_set_technology, kOpTvSetTechnology);
NIVRA_CHIP_OP_AT(panel_timing_option, kOpPanelTiming);
NIVRA_CHIP_OP_AT(panel_size_option, kOpPanelSize);
NIVRA_CHIP_OP_AT(centre_expand_mode, kOpCenterExpand);
NIVRA_CHIP_OP_AT(set_output_setting, kOpOutputSetting);
NIVRA_CHIP_OP_AT(apply_scaling, kOpApplyScaling);
NIVRA_CHIP_OP_AT(tv_colour_get, kOpTvColourGet);
NIVRA_CHIP_OP_AT(tv_set_flicker, kOpTvSetFlicker);
NIVRA_CHIP_OP_AT(tv_device_switch, kOpTvDeviceSwitch);
NIVRA_CHIP_OP_AT(tv_colour_set, kOpTvColourSet);
NIVRA_CHIP_OP_AT(tv_set_sharpness, kOpTvSetSharpness);
NIVRA_CHIP_OP_AT(tv_adaptive_range, kOpTvAdaptiveRange);
NIVRA_CHIP_OP_AT(tv_auxiliary_set, kOpTvAuxiliarySet);
NIVRA_CHIP_OP_AT(tv_set_aperture, kOpTvAperture);
NIVRA_CHIP_OP_AT(set_clock, kOpSetClock);
NIVRA_CHIP_OP_AT(get_clock, kOpGetClock);
NIVRA_CHIP_OP_AT(tv_apply_contraction, kOpTvApplyContraction);
NIVRA_CHIP_OP_AT(tv_sharpness_default, kOpTvSharpnessDefault);
NIVRA_CHIP_OP_AT(tv_auxiliary_query, kOpTvAuxiliaryQuery);
NIVRA_CHIP_OP_AT(tv_auxiliary_control, kOpTvAuxiliaryControl);
NIVRA_CHIP_OP_AT(aperture_init, kOpApertureInit);
NIVRA_CHIP_OP_AT(aperture_map, kOpApertureMap);
NIVRA_CHIP_OP_AT(aperture_release, kOpApertureRelease);
NIVRA_CHIP_OP_AT(mode_caps, kOpModeCaps);
NIVRA_CHIP_OP_AT(device_refresh, kOpDeviceRefresh);
NIVRA_CHIP_OP_AT(size_memory, kOpMemoryLayout);
#undef NIVRA_CHIP_OP_AT

// Fills view `ctx`'s table and feature flags for `family_code` (Molvar,
// Ketrin, Parvex; any other code takes the variant of family 0), then hands
// the family code to the video-BIOS services' table fill. The Molvar variant
// reads the device id from the hardware state to choose its aperture
// routines. Every member is set.
void ChipOpsFill(AdapterContext* ctx, uint32_t family_code);

// The feature flags of a family and device (what ChipOpsFill stores in the
// view beside the table). Adding a chip changes this routine and the fill.
ChipFeatures ChipFeaturesFor(uint32_t family_code, uint32_t device_id);
