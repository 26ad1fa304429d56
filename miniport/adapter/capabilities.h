// Per-device capability flags chosen at start (AdapterContext::capability_flags):
// the table by family, chip kind, revision and board, and the options that
// change it.
#pragma once
#include <cstdint>

// Flags whose role the adapter core itself relies on; the display, TV and
// power code define the others.
constexpr uint32_t kCapUncachedFrameBuffer = 0x200;  // map the frame buffer uncached
constexpr uint32_t kCapAgpOnly = 0x2000;             // removed off AGP
constexpr uint32_t kCapTvContraction = 0x20000;      // removed by "NivraDW_DisableTVContraction"
constexpr uint32_t kCapTwoAdapter = 0x200000;        // two-adapter mode
constexpr uint32_t kCapNoVbeModeSet = 0x1000000;     // VBE mode sets are not performed
constexpr uint32_t kCapTvNativeSimulation = 0x4000000;

// Everything the table looks at.
struct CapabilityInputs {
    uint32_t family_code;
    uint32_t chip_kind;
    uint32_t device_id;
    uint32_t hardware_revision;
    uint16_t subsystem_id;
    uint16_t subsystem_vendor_id;
    uint16_t host_bridge_subsystem_vendor;  // withholds 0x400000 on kind 9 when 0x10CF
    uint8_t crtc37;                         // CRTC register 0x37: bit 4 gives 0x2000
    uint32_t disable_tv_contraction;        // "NivraDW_DisableTVContraction"
    uint32_t cmodel_clb;                    // "NivraDW_CModelCLBOnQUT"
    uint32_t tv_native_simulation;          // "ENABLE_TV_NATIVE_MODE_SIMULATION"
};

struct CapabilityResult {
    uint32_t flags;
    bool kind11;  // the Parvex-kind-11 flag of the hardware state
};

CapabilityResult ComputeCapabilityFlags(const CapabilityInputs& in);
