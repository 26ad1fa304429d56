// PCI identification of the adapter and the C-model options.
#include <cstring>

#include "miniport/bios/device_space.h"
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_info.h"
#include "miniport/adapter/adapter_init.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"

namespace {

constexpr uint32_t kHeaderSize = 64;
constexpr uint8_t kCapabilityAgp = 2;
constexpr uint16_t kCommandMemory = 0x2;
constexpr uint16_t kCommandBusMaster = 0x4;
constexpr uint16_t kCModelSubsystem = 0x7FFE;
constexpr uint8_t kCModelSecondHd = 7;

uint16_t Word(const uint8_t* h, uint32_t offset) {
    return static_cast<uint16_t>(h[offset] | h[offset + 1] << 8);
}

void StoreIds(HwState* hw, const uint8_t* h) {
    hw->vendor_id = Word(h, 0x00);
    hw->device_id = Word(h, 0x02);
    hw->revision = h[0x08];
    hw->subsystem_vendor_id = Word(h, 0x2C);
    hw->subsystem_id = Word(h, 0x2E);
}

bool Accepted(const uint8_t* h) {
    const uint16_t vendor = Word(h, 0x00);
    if (vendor == nivra::kVendorId) return true;
    const uint8_t class_code = h[0x0B];
    return vendor == nivra::kParentVendorId && nivra::IsListedDevice(Word(h, 0x02)) &&
           (class_code == 3 || class_code == 0);
}

// Walks the capability list to the AGP capability and records its first
// three bytes. The list lives in the device's own header: pointers must stay
// inside the 256-byte space and the walk is bounded.
void RecordAgpCapability(AdapterContext* ctx, HwState* hw, const uint8_t* h) {
    uint8_t pointer = h[0x34] & 0xFC;
    for (int hops = 0; pointer >= 0x40 && hops < 48; ++hops) {
        uint8_t cap[4] = {};
        if (ReadDeviceSpace(ctx, DXGK_WHICHSPACE_CONFIG, 0, cap, pointer, 4) != 4) return;
        if (cap[0] == kCapabilityAgp) {
            hw->agp_capability[0] = cap[0];
            hw->agp_capability[1] = cap[1];
            hw->agp_capability[2] = cap[2];
            return;
        }
        pointer = cap[1] & 0xFC;
    }
}

// The device id that a "TalvexCModelType" value presents, or 0 to keep it.
uint16_t CModelTypeDevice(uint32_t type) {
    switch (type) {
    case 1: return nivra::kDevBrenixHD;
    case 2: return nivra::kDevBrenixHD2;
    case 3: return nivra::kDevBrenixHC;
    case 4:
    case 5: return nivra::kDevBrenixHP;
    case 6: return nivra::kDevBrenixEvolution;
    default: return 0;
    }
}

// Fills the BAR records from the memory resources flagged as BARs, in list
// order. The resource list comes from the graphics kernel; its count is
// bounded by the array it describes.
uint32_t FillBars(AdapterContext* ctx, uint32_t capacity, AccessRange* bars) {
    for (uint32_t i = 0; i < capacity; ++i) bars[i] = AccessRange{};
    const CM_RESOURCE_LIST* list = ctx->device_info.TranslatedResourceList;
    if (!list || list->Count == 0) return 0;
    const CM_PARTIAL_RESOURCE_LIST& partial = list->List[0].PartialResourceList;
    const ULONG entries = partial.Count < kCmMaxPartialDescriptors ? partial.Count : kCmMaxPartialDescriptors;
    uint32_t filled = 0;
    for (ULONG i = 0; i < entries && filled < capacity; ++i) {
        const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = partial.PartialDescriptors[i];
        if (d.Type != CmResourceTypeMemory || !(d.Flags & CM_RESOURCE_MEMORY_BAR)) continue;
        AccessRange& r = bars[filled++];
        r.start = static_cast<uint64_t>(d.u.Memory.Start.QuadPart);
        r.length = d.u.Memory.Length;
    }
    uint32_t nonzero = 0;
    for (uint32_t i = 0; i < filled; ++i) nonzero += bars[i].length != 0;
    return nonzero;
}

}  // namespace

bool IdentifyPciDevice(AdapterContext* ctx, uint32_t* count, AccessRange* bars) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !count || !bars) return false;
    uint8_t h[kHeaderSize] = {};
    if (ReadDeviceSpace(ctx, DXGK_WHICHSPACE_CONFIG, 0, h, 0, kHeaderSize) != kHeaderSize) return false;
    if (!Accepted(h)) return false;

    StoreIds(hw, h);
    RecordAgpCapability(ctx, hw, h);
    const uint16_t read_id = hw->device_id;
    const uint32_t read_kind = nivra::DecideChipFromDeviceId(read_id).kind;
    hw->parvex_kind_flag = nivra::ChipFamilyOf(read_id) == nivra::kFamilyParvex &&
                           (read_kind == nivra::kChipKindS100 || read_kind == nivra::kChipKindS300);

    WriteRegistryDword(ctx, u"CModel_RealDeviceID", read_id);

    if (read_id == nivra::kDevCModel) {
        // The simulation model: presented as a Brenix HD device (the second
        // one when its revision says so), its own id kept as subsystem id.
        WriteRegistryDword(ctx, u"TalvexCModelType", 1);
        WriteRegistryDword(ctx, u"NivraDW_ENABLEQ9FPGA", 1);
        const bool second = (hw->revision & 1) != 0;
        hw->device_id = second ? nivra::kDevBrenixHD2 : nivra::kDevBrenixHD;
        if (second) hw->cmodel_flag = kCModelSecondHd;
        hw->subsystem_id = read_id;
    } else if (nivra::ChipFamilyOf(read_id) == nivra::kFamilyMolvar) {
        if (const uint16_t as = CModelTypeDevice(ReadRegistryDword(ctx, u"TalvexCModelType", 0))) {
            hw->device_id = as;
            hw->subsystem_id = kCModelSubsystem;
        }
        if (ReadRegistryDword(ctx, u"TalvexVideoLomarCModelType", 0) == 1 ||
            ReadRegistryDword(ctx, u"TalvexVideoDecoderCModelType", 0) == 1)
            hw->subsystem_id = kCModelSubsystem;
    }

    // The private adapter information keeps the header as found.
    AdapterInfoInitialize(hw, h);

    const uint16_t command = Word(h, 0x04);
    if (command & kCommandMemory) {
        hw->enabled_at_boot = 1;
    } else {
        // Not enabled by the boot firmware: only a supported device is
        // taken on; memory decoding and bus mastering are turned on. The ids
        // are not stored again from the header: that would undo the C-model
        // presentation above for exactly the devices the firmware left alone.
        if (!nivra::IsListedDevice(hw->device_id)) return false;
        const uint16_t enabled = command | kCommandMemory | kCommandBusMaster;
        h[0x04] = static_cast<uint8_t>(enabled);
        h[0x05] = static_cast<uint8_t>(enabled >> 8);
        if (WriteDeviceSpace(ctx, DXGK_WHICHSPACE_CONFIG, 0, h, 0, kHeaderSize) != kHeaderSize)
            return false;
        hw->enabled_at_boot = 0;
    }

    *count = FillBars(ctx, *count, bars);
    return true;
}
