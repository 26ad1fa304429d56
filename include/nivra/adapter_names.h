// Adapter names of the supported devices as the kernel-mode driver reports
// them ("HardwareInformation.ChipType"), the low-power variants chosen by
// board, and the default adapter descriptions.
#pragma once
#include <cstdint>

#include "nivra/chip_ids.h"

namespace nivra {

// Boards (subsystem ids) that carry the low-power version of a device.
constexpr uint16_t kSubsysLowPower = 0x4C50;

struct AdapterName {
    uint16_t device_id;
    const char16_t* name;
    const char16_t* low_power_name;  // null: the device has no low-power version
};

inline constexpr AdapterName kAdapterNames[] = {
    {kDevParvexP100, u"Nivra Parvex P100", nullptr},
    {kDevParvexP200, u"Nivra Parvex P200", u"Nivra Parvex P200 LP"},
    {kDevParvexP210, u"Nivra Parvex P210", nullptr},
    {kDevSondrelS100, u"Nivra Sondrel S100", nullptr},
    {kDevSondrelS110, u"Nivra Sondrel S110", u"Nivra Sondrel S110 LP"},
    {kDevSondrelS200, u"Nivra Sondrel S200", nullptr},
    {kDevSondrelS300, u"Nivra Sondrel S300", nullptr},
    {kDevKetrinK100, u"Nivra Ketrin K100", nullptr},
    {kDevKetrinK200, u"Nivra Ketrin K200", nullptr},
    {kDevKetrinK300, u"Nivra Ketrin K300", nullptr},
    {kDevKetrinK400, u"Nivra Ketrin K400", nullptr},
    {kDevMolvarM400, u"Nivra Molvar M400", nullptr},
    {kDevBrenixHP, u"Nivra Brenix HP", nullptr},
    {kDevBrenixHD, u"Nivra Brenix HD", nullptr},
    {kDevBrenixHD2, u"Nivra Brenix HD Plus", nullptr},
    {kDevBrenixHC, u"Nivra Brenix HC", nullptr},
    {kDevBrenixEvolution, u"Nivra Brenix EVOLUTION", nullptr},
};

// The name of a listed device (its low-power name on the boards that carry
// that version); null for an unlisted device.
constexpr const char16_t* AdapterNameOf(uint32_t device_id, uint16_t subsystem_id) {
    for (const AdapterName& n : kAdapterNames) {
        if (n.device_id == device_id)
            return subsystem_id == kSubsysLowPower && n.low_power_name ? n.low_power_name : n.name;
    }
    return nullptr;
}

// Descriptions used when the adapter's key has no "DeviceDescription".
inline constexpr const char16_t* kDefaultAdapterDescription =
    u"Nivra Graphics Compatible Display Adapter";
inline constexpr const char16_t* kDefaultBrenixDescription = u"Nivra Brenix Graphics Family";

static_assert(sizeof(kAdapterNames) / sizeof(kAdapterNames[0]) == 17, "one name per listed device");

}  // namespace nivra
