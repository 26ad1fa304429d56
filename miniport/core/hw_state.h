// HwState: the kernel-mode driver's hardware state, one block shared by both
// views of an adapter from start to stop. Fields are added by the code that
// owns them; keep related fields together and comment what sets them.
#pragma once
#include <cstddef>
#include <cstdint>
#include "miniport/core/aperture_state.h"
#include "miniport/core/control_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/core/ring_state.h"
#include "miniport/core/display_state.h"
#include "miniport/core/output_sense_state.h"
#include "miniport/core/tv_state.h"
#include "platform/dxgkrnl/agp_bus.h"
#include "platform/dxgkrnl/dxgkrnl.h"
#include "platform/base/types.h"

struct AdapterContext;
struct CbiosContext;

// Register accessor slots, in their fixed order (see hw_access.h).
using HwWrite8Fn = void (*)(volatile void* address, uint8_t value);
using HwWrite16Fn = void (*)(volatile void* address, uint16_t value);
using HwWrite32Fn = void (*)(volatile void* address, uint32_t value);
using HwWriteRun16Fn = void (*)(volatile void* address, const uint16_t* words, uint32_t count);
using HwRead8Fn = uint8_t (*)(volatile void* address);
using HwRead16Fn = uint16_t (*)(volatile void* address);

struct HwAccessors {
    HwWrite8Fn write8;
    HwWrite16Fn write16;
    HwWrite32Fn write32;  // null in the port set
    HwWriteRun16Fn write_run16;
    HwRead8Fn read8;
    HwRead16Fn read16;
};

constexpr uint32_t kMaxMemoryBars = 6;

// Bits of HwState::hw_config read by the display code.
constexpr uint32_t kHwConfigUsableMemoryCheck = 1u << 25;  // sequencer 0x4D limits memory
constexpr uint32_t kHwConfigNotAgp = 1u << 27;             // Parvex kinds 1/8 on a PCI bus

// Bits of HwState::feature_flags (the driver's feature-flag word).
constexpr uint32_t kFeatureFencesInMemory = 0x800;                 // fences land in the shared fence page
constexpr uint32_t kFeatureEngineFetchesSystemMemory = 0x4000000;  // the engine fetches system-memory buffers

// Bytes of Render's reused data-word map: one bit per word of the largest
// DMA buffer the driver asks for (64 KB).
constexpr uint32_t kRenderDataWordsBytes = 0x10000 / 4 / 8;

struct HwState {
    // --- adapter initialisation (adapter_init.cpp) ---
    CbiosContext* cbios;              // video-BIOS services context (contiguous block)
    AdapterContext* view0;            // the adapter's first view
    AdapterContext* view1;            // the second view when SAMM is on, else null

    // Frame-buffer aperture (physical base and length) and how it is mapped.
    uint64_t frame_buffer_base;
    uint64_t frame_buffer_length;
    uint32_t frame_buffer_map_flags;  // 0, or 8 (write-combined) when caps bit 0x200 is clear

    // Memory-mapped register aperture.
    uint64_t register_window_base;
    uint32_t register_window_length;
    uint8_t register_window_in_io_space;

    // PCI identity as read from the configuration header (the C-model
    // options can replace device id and subsystem id).
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_id;
    uint16_t subsystem_vendor_id;
    uint16_t revision;
    uint8_t agp_capability[3];        // id, next pointer, revision of the AGP capability
    uint8_t enabled_at_boot;          // memory decoding was on when the driver found it
    uint8_t parvex_kind_flag;         // Parvex kind-9 / kind-11 device (cleared at post-start
                                      // when the aperture initialisation fails)
    uint8_t parvex_kind11_flag;       // set by the capability table for kind 11
    uint8_t cmodel_flag;              // 7 when the C-model presents the second Brenix HD
    uint8_t cbios_rom_valid;          // copied from the video-BIOS context after its init

    uint8_t private_adapter_info[120];  // the block user mode queries (adapter information)

    uint32_t family_code;             // nivra::ChipFamily, 0 for an unlisted device
    uint16_t bus_type;                // 1 AGP, 2 for kinds 9 and 11, else 0
    uint32_t pci_bus_number;
    uint32_t hardware_revision;
    uint32_t hw_config;               // kHwConfig* bits
    uint32_t memory_size;             // bytes of video memory (memory sizing)
    uint32_t memory_layout_flags;     // bit 0: memory sizing asks for register 0x8574 = 0x1E0
    uint32_t usable_memory_size;      // post-start, from sequencer 0x4D
    uint32_t usable_memory_flag;
    uint32_t agp_reg_8080;            // AGP register copies (AGP parts of other families)
    uint32_t agp_reg_8088;
    uint32_t agp_reg_8084;

    // Legacy video-ROM window at 0xC0000 while initialisation runs.
    void* rom_window;
    uint32_t rom_window_length;

    // --- register access (hw_access.cpp) ---
    uint8_t* port_window;             // legacy registers at port - 0x3C0
    uint32_t register_window_mode;    // 1 once the window is mapped and the memory set is in
    HwAccessors access;
    uint8_t* register_window;         // CPU mapping of the register aperture

    // CRTC lock registers saved before the register window is installed
    // (families other than Molvar) and written back on failure and at the end.
    uint8_t saved_crtc_index;
    uint8_t saved_crtc_38;
    uint8_t saved_crtc_39;
    uint8_t crtc_lock_saved;          // the three bytes above are valid

    // --- display outputs (lifecycle, children) ---
    uint8_t detected_outputs;         // detected-output byte (HDTV is bit 0x80)
    uint32_t connected_devices;       // connected-device mask
    OutputSenseState sense;           // board devices from the video BIOS, the last sense
    uint32_t child_count;
    void* dod_copy;                   // the ACPI "_DOD" result kept at start, or null
    uint32_t source_count;
    DisplayHwState display;           // display paths (miniport/display)
    TvHwState tv;                     // TV output (miniport/tv)
    uint32_t application_id;          // the recognised application (app_detection.cpp), 0 = none

    // --- clocks (post-start) ---
    uint32_t memory_clock;            // type 0 at post-start
    uint32_t engine_clock;            // type 4 at post-start
    uint32_t current_memory_clock;    // type 5 when the default is not fixed
    uint32_t current_engine_clock;
    uint32_t default_memory_clock;    // 300 on listed boards, else the current one
    uint32_t default_engine_clock;    // 200 on listed boards

    // Memory BARs of the adapter in resource order.
    uint64_t bar_start[kMaxMemoryBars];
    uint32_t bar_length[kMaxMemoryBars];
    uint32_t bar_count;

    uint32_t edid_check;              // "EDIDCheck"
    uint32_t os_version;              // 0x600
    uint32_t host_bridge_subsystem_vendor;  // read by HwInitializeChip
    uint8_t crtc_c2_flag;             // HwSetCrtcFlagC2 / HwClearCrtcFlagC2

    HwState* companion;               // the other adapter's state (two-adapter mode)
    uint8_t two_adapter;              // "MultiG_Enabled" is on

    uint64_t agp_aperture_size;       // from the device information at start
    uint64_t agp_aperture_base;

    // The 4 MB command ring (AGP Molvar-family parts; 0 when not allocated),
    // from the AGP services of this adapter (stop returns it through agp).
    uint64_t ring_physical;
    void* ring_virtual;
    DXGK_AGP_INTERFACE agp;
    uint8_t agp_valid;

    // Power-state callback registered at post-start (AdapterInitRelease removes it).
    PowerStateContext power_state;
    void* power_registration;

    const struct ModeListEntry* default_mode_table;  // attached at post-start
    uint32_t default_mode_count;
    uint8_t new_bios;                 // the new-BIOS option (adapter/init_services.h)

    // --- kernel service wrappers (kernel_services.cpp) ---
    struct KernelUserMapping* user_mappings;  // live MapBufferForUser mappings
    ULONG_PTR user_mappings_lock;             // spin lock over the list

    // --- device properties (adapter_info.cpp, from the device id at identification) ---
    uint32_t feature_flags;           // kFeature* bits; reported at offset 108 of the adapter information
    uint8_t own_gart_aperture;        // the chip's own page table manages a GART aperture segment
    uint8_t tiling;                   // the tiling switch: shared primaries at 16/32 bpp are tiled

    // --- graphics aperture (aperture*.cpp, memory_sizing.cpp) ---
    ApertureRecord aperture;
    uint32_t aperture_size_mb;
    uint64_t page_table_physical;     // the chip's page table (A, B); chosen at slot 52 when 0
    uint32_t page_table_size;         // bytes
    uint8_t aperture_initialized;
    uint32_t page_table_control;      // variant A: 24
    ApertureTableC aperture_c;        // variant C
    ApertureMappingC* aperture_c_mappings;
    KernelBlockTable kernel_blocks;
    AGP_BUS_INTERFACE agp_bus;        // the platform's AGP bus services
    uint16_t agp_bus_version;         // 2 or 1 once queried, 0 before
    KMUTEX aperture_lock;             // serialises the aperture state
    uint8_t aperture_lock_ready;

    // --- command ring, submission and interrupts (ring.cpp, submit.cpp, interrupts.cpp) ---
    RingState ring;
    uint8_t ring_restart_request;     // set by the display initialisation after it re-initialised the chip
    uint32_t vsync_reporting;         // 1 while vertical syncs are reported (DxgkDdiControlInterrupt)

    // --- Render's map of a user command's data words (render.cpp): reused by
    // one Render at a time (the one whose claim set `render_data_words_busy`),
    // so that a command with a patch list needs no allocation ---
    uint8_t render_data_words[kRenderDataWordsBytes];
    uint32_t render_data_words_busy;

    // --- shared fence page slots and user mappings (fence_page.cpp) ---
    struct FencePageState* fence_page;

    // --- private control interface and escapes (control_*.cpp, escape.cpp) ---
    ControlState control;
};

constexpr size_t kHwStateBlockSize = 18944;
static_assert(sizeof(HwState) <= kHwStateBlockSize, "HwState must fit its contiguous block");
