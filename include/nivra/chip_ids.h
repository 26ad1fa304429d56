// PCI identity of the supported chips: vendor ids, device ids, the three
// chip family codes, the chip kinds and chip generations, and the decision
// of kind and generation from a PCI device id. Used by the kernel-mode
// driver (family, identification, start) and by the layer (adapter record);
// everything here is constexpr so both can call it without linking anything.
#pragma once
#include <cstdint>

namespace nivra {

constexpr uint16_t kVendorId = 0x5A51;        // our own PCI vendor id
constexpr uint16_t kParentVendorId = 0x5A50;  // the parent company's id (listed devices only)

// Chip family codes (16-bit) as the kernel keeps them; 0 for an unlisted device.
enum ChipFamily : uint16_t {
    kFamilyNone = 0,
    kFamilyParvex = 0x0A01,  // Parvex and Sondrel devices
    kFamilyKetrin = 0x0A02,  // Ketrin devices
    kFamilyMolvar = 0x0A03,  // Molvar and Brenix devices
};

// Device ids.
enum DeviceId : uint16_t {
    // Generation 1 (Parvex family): high byte 0x8E, kind from the low byte.
    kDevParvexP100 = 0x8E05,  // kind 1
    kDevParvexP200 = 0x8E12,  // kind 8, first device
    kDevParvexP210 = 0x8E13,  // kind 8, second device
    kDevSondrelS100 = 0x8E21, // kind 9
    kDevSondrelS110 = 0x8E22, // kind 9
    kDevSondrelS200 = 0x8E30, // kind 10
    kDevSondrelS300 = 0x8E41, // kind 11
    // Generation 3 (Ketrin family), all kind 3.
    kDevKetrinK100 = 0x3104,  // chip label G3A
    kDevKetrinK200 = 0x3108,  // chip label G3B
    kDevKetrinK300 = 0x3110,  // chip label G3C
    kDevKetrinK400 = 0x7205,  // chip label G3D (the generation-3 id outside 0x31xx)
    // Generation 4 and 5 (Molvar family).
    kDevMolvarM400 = 0x4A40,      // kind 4
    kDevBrenixHP = 0x4A50,        // kind 5
    kDevBrenixHD = 0x4A60,        // kind 6, the lower kind-6 id
    kDevBrenixHD2 = 0x4A61,       // kind 6, the higher kind-6 id
    kDevBrenixHC = 0x4A70,        // kind 7
    kDevBrenixEvolution = 0x4B20, // kind 12, generation 5
    // Simulation model of the chip (C-model); the kernel presents it as a
    // Brenix HD device. Its high byte 0xFF is the generation-2 group.
    kDevCModel = 0xFF10,
    // Device id the layer takes when the C-model option forces code 5.
    kDevForcedCModel = 0xFFFF,
};

// Chip kinds: one code per chip model or model group.
enum ChipKind : uint32_t {
    kChipKindNone = 0,
    kChipKindP100 = 1,
    kChipKindSim = 2,        // simulation model / generation-2 group
    kChipKindKetrin = 3,
    kChipKindM400 = 4,
    kChipKindBrenixHP = 5,
    kChipKindBrenixHD = 6,
    kChipKindBrenixHC = 7,
    kChipKindP200 = 8,
    kChipKindS100 = 9,
    kChipKindS200 = 10,
    kChipKindS300 = 11,
    kChipKindBrenixEvolution = 12,
};

// Chip generations select the row of every per-generation table (0..6).
enum ChipGeneration : uint32_t {
    kChipGen0 = 0,
    kChipGen1 = 1,
    kChipGen2 = 2,
    kChipGen3 = 3,
    kChipGen4 = 4,
    kChipGen5 = 5,
    kChipGen6 = 6,  // only reachable through a forced value
};

// Kind of a generation-1 device by the low byte of its id (74 entries).
constexpr uint32_t kGen1LowByteEntries = 74;
constexpr uint8_t kGen1KindByLowByte[kGen1LowByteEntries] = {
    0, 0, 0, 0, 0, 1, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,   // 0x00-0x0F: 0x05
    0, 0, 8, 8, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,   // 0x10-0x1F: 0x12, 0x13
    0, 9, 9, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,   // 0x20-0x2F: 0x21, 0x22
    10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 0x30-0x3F: 0x30
    0, 11, 0, 0, 0, 0, 0, 0, 0, 0,                     // 0x40-0x49: 0x41
};

struct ChipDecision {
    uint32_t kind;
    uint32_t generation;
    uint32_t device_id;  // the device id in use (replaced by a forced C-model code 5)
};

// Kind and generation of a PCI device id.
constexpr ChipDecision DecideChipFromDeviceId(uint32_t device_id) {
    const uint32_t high = (device_id >> 8) & 0xFF;
    const uint32_t low = device_id & 0xFF;
    if (high == 0x8E) {
        const uint32_t kind = low < kGen1LowByteEntries ? kGen1KindByLowByte[low] : 0;
        return {kind, kChipGen1, device_id};
    }
    if (high == 0xFF) return {kChipKindSim, kChipGen2, device_id};
    if (high == 0x31 || device_id == kDevKetrinK400) return {kChipKindKetrin, kChipGen3, device_id};
    switch (device_id) {
    case kDevBrenixHD:
    case kDevBrenixHD2: return {kChipKindBrenixHD, kChipGen4, device_id};
    case kDevBrenixHC: return {kChipKindBrenixHC, kChipGen4, device_id};
    case kDevMolvarM400: return {kChipKindM400, kChipGen4, device_id};
    case kDevBrenixHP: return {kChipKindBrenixHP, kChipGen4, device_id};
    case kDevBrenixEvolution: return {kChipKindBrenixEvolution, kChipGen5, device_id};
    default: return {kChipKindNone, kChipGen0, device_id};
    }
}

// The same decision with the C-model option ("NivraDW_CModelCLBOnQUT")
// applied first: a nonzero code stands for a simulation model instead of a chip.
constexpr ChipDecision DecideChip(uint32_t device_id, uint32_t cmodel_code) {
    if (cmodel_code == 0) return DecideChipFromDeviceId(device_id);
    switch (cmodel_code) {
    case 2: return {kChipKindP200, kChipGen0, device_id};
    case 3: return {kChipKindS100, kChipGen0, device_id};
    case 4: return {kChipKindS200, kChipGen0, device_id};
    case 5: return {kChipKindSim, kChipGen2, kDevForcedCModel};
    case 6: return {kChipKindS300, kChipGen0, device_id};
    default: return {kChipKindP100, kChipGen0, device_id};
    }
}

// Kind and generation the kernel sets again when the adapter starts: the
// Molvar-family devices by table, every other device kind 3, generation 3.
constexpr ChipDecision DecideChipAtStart(uint32_t device_id) {
    switch (device_id) {
    case kDevMolvarM400:
    case kDevBrenixHP:
    case kDevBrenixHD:
    case kDevBrenixHD2:
    case kDevBrenixHC:
    case kDevBrenixEvolution: return DecideChipFromDeviceId(device_id);
    default: return {kChipKindKetrin, kChipGen3, device_id};
    }
}

// Family code of a listed device id; kFamilyNone otherwise.
constexpr ChipFamily ChipFamilyOf(uint32_t device_id) {
    switch (device_id) {
    case kDevParvexP100:
    case kDevParvexP200:
    case kDevParvexP210:
    case kDevSondrelS100:
    case kDevSondrelS110:
    case kDevSondrelS200:
    case kDevSondrelS300: return kFamilyParvex;
    case kDevKetrinK100:
    case kDevKetrinK200:
    case kDevKetrinK300:
    case kDevKetrinK400: return kFamilyKetrin;
    case kDevMolvarM400:
    case kDevBrenixHP:
    case kDevBrenixHD:
    case kDevBrenixHD2:
    case kDevBrenixHC:
    case kDevBrenixEvolution: return kFamilyMolvar;
    default: return kFamilyNone;
    }
}

constexpr bool IsListedDevice(uint32_t device_id) { return ChipFamilyOf(device_id) != kFamilyNone; }

static_assert(DecideChipFromDeviceId(kDevSondrelS300).kind == kChipKindS300);
static_assert(DecideChipFromDeviceId(0x8E4A).generation == kChipGen1 &&
              DecideChipFromDeviceId(0x8E4A).kind == kChipKindNone);
static_assert(DecideChip(kDevBrenixHD, 5).device_id == kDevForcedCModel);

}  // namespace nivra
