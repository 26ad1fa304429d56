// AdapterContext: the per-view context of the adapter that every callback of
// the miniport receives. AddDevice allocates two views in one pool block;
// view 0 is the miniport device context, view 1 is filled only when one
// adapter drives two independent desktops (SAMM). Both share one HwState.
#pragma once
#include <cstddef>
#include <cstdint>
#include "miniport/core/cbios_chip_table.h"
#include "miniport/core/standard_records.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/display_state.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgkrnl.h"
#include "platform/ntos/ntos.h"

struct HwState;

struct AdapterContext {
    uint8_t view_flag;                // 0 in view 0, 1 in the second view
    uint8_t* frame_buffer_map;        // CPU mapping of the frame-buffer aperture
    HwState* hw;                      // shared hardware state; null before start and after stop
    uint32_t capability_flags;        // per-device feature bits chosen at start
    KTIMER display_timer;             // synchronisation timer: initialised at start, cancelled at stop
    DisplayPathBlock display;         // display paths of this view
    uint32_t parvex_sub_code;         // 9/8 for the Parvex family, else 0
    uint8_t parvex_sub_code2;         // 6, 0x46 or 4 for the Parvex family, else 0
    uint32_t chip_kind;               // nivra::ChipKind
    uint32_t chip_generation;         // nivra::ChipGeneration
    ChipOps chip_ops;                 // per-chip operation table
    ChipFeatures chip_features;       // the chip's feature flags, filled with the table
    void* shared_fence_page;          // the 4 KB page shared with user mode
    uint64_t shared_fence_page_phys;
    // The engine's submission and preemption fences (words 0 and 1, as in
    // the shared page's layout): a page of their own that no process maps,
    // so no process can forge what the interrupt routine reports.
    void* kernel_fence_page;
    uint64_t kernel_fence_page_phys;
    DXGKRNL_INTERFACE dxgk;           // the graphics kernel's interface, copied at start
    DXGK_DEVICE_INFO device_info;     // from DxgkCbGetDeviceInformation at start
    CbiosChipTable second_table;      // second per-chip table (video-BIOS services)
    AdapterContext* companion;        // the other adapter of a two-adapter configuration
    HANDLE device_handle;             // second copy of dxgk.DeviceHandle

    // Segment ids, written by every segment query (adapter_info.cpp):
    // system memory 0, local video memory 1, the aperture and the driver's
    // own GART aperture 2 or 0 (none).
    uint32_t segment_system;
    uint32_t segment_local;
    uint32_t segment_aperture;
    uint32_t segment_own_aperture;
    uint32_t segment_count;           // NbSegment of the last query

    // Fences last reported to the graphics kernel (interrupts.cpp).
    uint32_t reported_completed_fence;
    uint32_t reported_preemption_fence;
    KDPC hot_plug_dpc;                // finishes a hot plug of the DVI output (interrupts.cpp)

    // Standard-allocation records handed out and not yet used (allocations.cpp).
    StandardRecordTable standard_records;

    // DPC of the display timer armed by the control interface (control_private.cpp);
    // here rather than in the hardware state, which goes away at stop.
    KDPC control_timer_dpc;
};

// Both views in one zero-filled pool block.
constexpr size_t kAdapterContextBlockSize = 17376;
constexpr uint32_t kAdapterViewCount = 2;
static_assert(kAdapterViewCount * sizeof(AdapterContext) <= kAdapterContextBlockSize,
              "two views must fit the AddDevice block");

// The view of a video-present source: element `source` of the array that
// starts at view 0; null for a source the adapter does not have.
inline AdapterContext* ViewOfSource(AdapterContext* view0, ULONG source) {
    return view0 && source < kAdapterViewCount ? view0 + source : nullptr;
}
