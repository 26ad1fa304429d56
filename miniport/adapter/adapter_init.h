// Adapter initialisation: brings a starting adapter to the point where the
// rest of the driver can work (hardware state and video-BIOS context, chip
// identification, family, capability flags, per-chip table, register window
// and accessors, video ROM copy, kernel registry values), and the
// initialisation run after start (clocks, power callback, timer, EDID check).
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

// One access-range record as initialisation works on them.
struct AccessRange {
    uint64_t start;
    uint32_t length;
    uint8_t in_io_space;
    uint8_t visible;
    uint8_t shareable;
    uint8_t passive;
};
static_assert(sizeof(AccessRange) == 16);

constexpr uint32_t kAccessRangeCount = 10;
constexpr uint32_t kFirstBarRange = 4;   // records 4-9 receive the memory BARs
constexpr uint32_t kBarRangeCount = 6;
constexpr uint64_t kLegacyRomWindow = 0xC0000;
constexpr uint32_t kLegacyRomWindowLength = 0x8000;
constexpr uint32_t kRomImageLength = 0x10000;
constexpr uint32_t kOtherRegisterWindowLength = 0x50000;  // families other than Molvar
constexpr uint32_t kCommandRingSize = 4u << 20;

// Results of AdapterInitialize.
constexpr uint32_t kInitOk = 0;
constexpr uint32_t kInitNoDevice = 55;       // no usable device (ERROR_DEV_NOT_EXIST)
constexpr uint32_t kInitMappingFailed = 87;  // a mapping failed (ERROR_INVALID_PARAMETER)

// Runs the adapter initialisation on view 0 (`ctx`). On any failure every
// mapping, the video-BIOS context and the hardware state are released, the
// CRTC lock registers are written back and view 0's hardware-state pointer
// is cleared.
uint32_t AdapterInitialize(AdapterContext* ctx);

// The initialisation after start; false when the adapter is the second
// adapter of a two-adapter configuration and was not enabled at boot.
bool AdapterPostStartInitialize(AdapterContext* ctx);

// Undoes what initialisation registered outside the hardware state (the
// power-state callback, the link of a two-adapter configuration); the stop
// sequence calls it before the hardware state is freed, after releasing the
// aperture (ApertureRelease) while the register window is still mapped.
void AdapterInitRelease(AdapterContext* ctx);

// Reads the first 64 bytes of configuration space, accepts or refuses the
// device, applies the C-model options and enables a device that was not
// enabled at boot; then fills up to *count BAR records from the translated
// resources and sets *count to the records with a non-zero length.
bool IdentifyPciDevice(AdapterContext* ctx, uint32_t* count, AccessRange* bars);

// Chooses the register window and frame buffer from the BAR records, maps
// the register window and installs the memory-mapped accessors. 0, 55 when
// the BARs cannot hold both windows, 87 when the mapping fails.
// Families other than Molvar save the CRTC index and lock registers 0x38 and
// 0x39 once the window is in use, before the unlock.
uint32_t InstallRegisterWindow(AdapterContext* ctx, const AccessRange* bars, uint32_t count);

// Saves the CRTC index and lock registers into the hardware state.
struct HwState;
void SaveCrtcLocks(HwState* hw);
