#include "miniport/adapter/capabilities.h"

#include "nivra/chip_ids.h"

namespace {

constexpr uint16_t kVendorSubsys10FC = 0x10FC;
constexpr uint16_t kVendorSubsys10CF = 0x10CF;
constexpr uint16_t kBoardA0A0 = 0xA0A0;

// Rows that name TV contraction lose bit 0x20000 again when the option is set.
uint32_t TvContraction(uint32_t flags, const CapabilityInputs& in) {
    return in.disable_tv_contraction ? flags & ~kCapTvContraction : flags;
}

uint32_t AgpOnlyFromCrtc37(const CapabilityInputs& in) { return (in.crtc37 & 0x10) ? kCapAgpOnly : 0; }

uint32_t OtherDevices(const CapabilityInputs& in) { return in.cmodel_clb ? 0x40u | 0x80u : 0u; }

uint32_t ParvexKind1(const CapabilityInputs& in) {
    uint32_t f = in.hardware_revision == 0 ? 0x37u : in.hardware_revision == 1 ? 0x8000u : 0u;
    f |= 0x8 | 0x400 | 0x800 | 0x40;
    if (in.subsystem_vendor_id == kVendorSubsys10FC) f |= 0x80;
    f |= 0x1000;
    f |= AgpOnlyFromCrtc37(in);
    f |= 0x10000 | kCapTvContraction | 0x80000;
    return TvContraction(f, in);
}

uint32_t ParvexKind8(const CapabilityInputs& in, bool first_device) {
    uint32_t f = 0;
    if (in.hardware_revision == 0 && in.subsystem_id == kBoardA0A0) f |= 0x2 | 0x4000;
    if (in.subsystem_vendor_id == kVendorSubsys10FC) f |= 0x80;
    if (first_device) f |= 0x800;
    f |= 0x1000 | 0x10000;
    f |= AgpOnlyFromCrtc37(in);
    f |= kCapTvContraction | 0x80000;
    return TvContraction(f, in);
}

uint32_t ParvexKind9(const CapabilityInputs& in) {
    uint32_t f = 0x800 | 0x1000 | 0x10000;
    if (in.hardware_revision >= 2) f |= 0x100000;
    f |= kCapTvContraction | 0x80000;
    f = TvContraction(f, in);
    // The host bridge's subsystem vendor is read before the table, so the
    // boards that must not get 0x400000 are recognised.
    if (in.host_bridge_subsystem_vendor != kVendorSubsys10CF) f |= 0x400000;
    return f;
}

}  // namespace

CapabilityResult ComputeCapabilityFlags(const CapabilityInputs& in) {
    if (in.family_code == nivra::kFamilyMolvar) {
        uint32_t f = 0x1000 | 0x800000 | kCapTvContraction | 0x80000;
        if (in.tv_native_simulation) f |= kCapTvNativeSimulation;
        return {f, false};
    }
    if (in.family_code == nivra::kFamilyParvex) {
        switch (in.chip_kind) {
        case nivra::kChipKindP100: return {ParvexKind1(in), false};
        case nivra::kChipKindP200:
            return {ParvexKind8(in, in.device_id != nivra::kDevParvexP210), false};
        case nivra::kChipKindS100: return {ParvexKind9(in), false};
        case nivra::kChipKindS200: return {0x1000 | 0x10000, false};
        case nivra::kChipKindS300: {
            uint32_t f = 0x1000 | 0x10000 | 0x800 | 0x100000 | kCapNoVbeModeSet | kCapTvContraction |
                         0x80000;
            f = TvContraction(f, in);
            return {f | OtherDevices(in), true};
        }
        default: break;
        }
    }
    return {OtherDevices(in), false};
}
