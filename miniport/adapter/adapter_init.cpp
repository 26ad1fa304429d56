// Adapter initialisation, run by the start routine before anything else
// touches the chip.
#include "miniport/adapter/adapter_init.h"

#include <string>
#include <cstring>
#include <mutex>

#include "miniport/core/bios_regs.h"
#include "miniport/bios/cbios_call.h"
#include "miniport/bios/cbios_context.h"
#include "miniport/bios/device_space.h"
#include "miniport/bios/hw_init.h"
#include "miniport/bios/hw_registers.h"
#include "miniport/bios/hw_unlock.h"
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/adapter/capabilities.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/adapter/init_services.h"
#include "nivra/adapter_names.h"
#include "nivra/chip_ids.h"
#include "platform/hal/io.h"

namespace {

constexpr uint64_t kBelow4G = 0xFFFFFFFFull;
constexpr uint32_t kOsVersion = 0x600;
constexpr uint16_t kBoardA0A0 = 0xA0A0;
constexpr uint32_t kAgpRegisterIdent = 0x8080;
constexpr uint32_t kAgpRegisterStatus = 0x8084;
constexpr uint32_t kAgpRegisterCommand = 0x8088;
constexpr uint32_t kPciCommandRegister = 0x8004;
constexpr uint16_t kPciCommandBusMaster = 0x4;
constexpr uint32_t kAgpCommandSideBand = 1u << 9;
constexpr uint8_t kPciCapabilityAgp = 2;
constexpr uint32_t kDescriptionChars = 128;

// The first adapter that started, for the link of a two-adapter
// configuration. Starts are serialised by the graphics kernel, but the
// adapters' stops are not tied to them: the pointer is guarded and cleared
// when that adapter goes away.
std::mutex g_first_adapter_mu;
AdapterContext* g_first_adapter = nullptr;

bool IsMolvar(const HwState* hw) { return hw->family_code == nivra::kFamilyMolvar; }

uint32_t WideBytes(const char16_t* s) {
    return static_cast<uint32_t>((std::char_traits<char16_t>::length(s) + 1) * sizeof(char16_t));
}

void WriteWideString(AdapterContext* ctx, const char16_t* name, const char16_t* text) {
    SetRegistryParameters(ctx, name, text, WideBytes(text));
}

}  // namespace

// Saved through the register window: a device that was not enabled at boot
// does not decode its I/O ports, so reads through them would give 0xFF and
// a failed start would write that back.
void SaveCrtcLocks(HwState* hw) {
    hw->saved_crtc_index = BiosReadPort(hw, kPwCrtcIndex);
    hw->saved_crtc_38 = BiosReadCrtc(hw, kCrtcLock1);
    hw->saved_crtc_39 = BiosReadCrtc(hw, kCrtcLock2);
    hw->crtc_lock_saved = 1;
}

namespace {

void RestoreCrtcLocks(HwState* hw) {
    if (!hw->crtc_lock_saved) return;
    BiosWriteCrtc(hw, kCrtcLock1, hw->saved_crtc_38);
    BiosWriteCrtc(hw, kCrtcLock2, hw->saved_crtc_39);
    BiosWritePort(hw, kPwCrtcIndex, hw->saved_crtc_index);
}

void LinkCompanion(AdapterContext* ctx) {
    std::lock_guard<std::mutex> lock(g_first_adapter_mu);
    if (!g_first_adapter || g_first_adapter == ctx) {
        g_first_adapter = ctx;
        return;
    }
    AdapterContext* first = g_first_adapter;
    if (!first->hw) return;
    first->companion = ctx;
    ctx->companion = first;
    first->hw->companion = ctx->hw;
    ctx->hw->companion = first->hw;
}

void UnlinkCompanion(AdapterContext* ctx) {
    std::lock_guard<std::mutex> lock(g_first_adapter_mu);
    if (AdapterContext* other = ctx->companion) {
        other->companion = nullptr;
        if (other->hw) other->hw->companion = nullptr;
        // The remaining adapter becomes the first one for a later start.
        if (g_first_adapter == ctx) g_first_adapter = other;
    }
    if (g_first_adapter == ctx) g_first_adapter = nullptr;
    ctx->companion = nullptr;
    if (ctx->hw) ctx->hw->companion = nullptr;
}

void ReleaseRomWindow(AdapterContext* ctx, HwState* hw) {
    if (hw->rom_window) {
        UnmapRegisterRange(ctx, hw->rom_window);
        hw->rom_window = nullptr;
    }
}

void ReleaseFrameBufferMap(AdapterContext* ctx) {
    if (ctx->frame_buffer_map) {
        UnmapRegisterRange(ctx, ctx->frame_buffer_map);
        ctx->frame_buffer_map = nullptr;
    }
}

// The register window, after the port accessors are back in place.
void ReleaseRegisterWindow(AdapterContext* ctx, HwState* hw) {
    if (hw->register_window) {
        HwInstallPortAccessors(hw);
        UnmapRegisterRange(ctx, hw->register_window);
        hw->register_window = nullptr;
    }
}

// Every mapping initialisation may have made; the register window last.
void ReleaseMappings(AdapterContext* ctx, HwState* hw) {
    ReleaseRomWindow(ctx, hw);
    ReleaseFrameBufferMap(ctx);
    ReleaseRegisterWindow(ctx, hw);
}

void FreeHardwareState(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    if (hw->ring_virtual && hw->agp_valid && hw->agp.AgpFreePool)
        hw->agp.AgpFreePool(hw->agp.Context, hw->ring_virtual);
    hw->ring_virtual = nullptr;
    hw->ring_physical = 0;
    if (hw->cbios) FreeContiguous(ctx, hw->cbios, sizeof(CbiosContext), MmCached);
    hw->cbios = nullptr;
    FreeContiguous(ctx, hw, kHwStateBlockSize, MmCached);
    ctx->hw = nullptr;
}

// The common failure exit: lock registers back, mappings and blocks released.
uint32_t Fail(AdapterContext* ctx, uint32_t code) {
    if (HwState* hw = ctx->hw) {
        if (hw->access.write8) RestoreCrtcLocks(hw);
        UnlinkCompanion(ctx);
        ReleaseMappings(ctx, hw);
        FreeHardwareState(ctx);
    }
    return code;
}

// The legacy ROM window of a device enabled at boot must carry the ROM
// signature.
uint32_t CheckLegacyRom(AdapterContext* ctx, HwState* hw) {
    hw->rom_window = MapRegisterRange(ctx, kLegacyRomWindow, kLegacyRomWindowLength, 0);
    if (!hw->rom_window) return kInitMappingFailed;
    hw->rom_window_length = kLegacyRomWindowLength;
    if (plat::RegRead16(hw->rom_window) != kRomSignature) {
        UnmapRegisterRange(ctx, hw->rom_window);
        hw->rom_window = nullptr;
        return kInitNoDevice;
    }
    return kInitOk;
}

void SetParvexSubCodes(AdapterContext* ctx, const HwState* hw) {
    ctx->parvex_sub_code = 0;
    ctx->parvex_sub_code2 = 0;
    if (hw->family_code != nivra::kFamilyParvex) return;
    if (ctx->chip_kind == nivra::kChipKindS100) {
        ctx->parvex_sub_code = 9;
        ctx->parvex_sub_code2 = 6;
    } else if (ctx->chip_kind == nivra::kChipKindS300) {
        ctx->parvex_sub_code = 9;
        ctx->parvex_sub_code2 = 0x46;
    } else {
        ctx->parvex_sub_code = 8;
        ctx->parvex_sub_code2 = 4;
    }
}

// Revision, options and the capability table of a listed device.
void FillCapabilities(AdapterContext* ctx, HwState* hw) {
    if (ctx->chip_kind == nivra::kChipKindS100 && hw->revision == 0)
        hw->hardware_revision = HwReadRegister(ctx, kBankControl, 0x82);
    CapabilityInputs in{};
    in.family_code = hw->family_code;
    in.chip_kind = ctx->chip_kind;
    in.device_id = hw->device_id;
    in.hardware_revision = hw->hardware_revision;
    in.subsystem_id = hw->subsystem_id;
    in.subsystem_vendor_id = hw->subsystem_vendor_id;
    in.host_bridge_subsystem_vendor = HwReadHostBridgeSubsystemVendor(ctx);
    in.crtc37 = BiosReadCrtc(hw, 0x37);
    in.cmodel_clb = ReadRegistryDword(ctx, u"NivraDW_CModelCLBOnQUT", 0);
    in.disable_tv_contraction = ReadRegistryDword(ctx, u"NivraDW_DisableTVContraction", 0);
    if (IsMolvar(hw))
        in.tv_native_simulation = ReadRegistryDword(ctx, u"ENABLE_TV_NATIVE_MODE_SIMULATION", 0);
    const CapabilityResult r = ComputeCapabilityFlags(in);
    ctx->capability_flags = r.flags;
    if (r.kind11) hw->parvex_kind11_flag = 1;
}

uint32_t ReportedRevision(const AdapterContext* ctx, const HwState* hw) {
    switch (ctx->chip_kind) {
    case nivra::kChipKindS100:
    case nivra::kChipKindS200:
    case nivra::kChipKindS300: return 0;
    case nivra::kChipKindP200:
        if (hw->hardware_revision == 0) return hw->subsystem_id == kBoardA0A0 ? 0 : 1;
        return hw->hardware_revision;
    default: return hw->hardware_revision;
    }
}

// The adapter's description and the hardware information.
void WriteHardwareInformation(AdapterContext* ctx, HwState* hw, const char16_t* chip_name,
                              const char16_t* description) {
    const char16_t* dac = hw->family_code == nivra::kFamilyParvex   ? u"Parvex 10-bit 400 MHz DAC"
                          : hw->family_code == nivra::kFamilyMolvar ? u"Internal"
                                                                    : u"Nivra Graphics DAC";
    WriteWideString(ctx, u"HardwareInformation.ChipType", chip_name);
    WriteWideString(ctx, u"HardwareInformation.DacType", dac);
    WriteWideString(ctx, u"HardwareInformation.AdapterString", description);
}

void ReadDescription(AdapterContext* ctx, const HwState* hw, char16_t* out) {
    std::memset(out, 0, kDescriptionChars * sizeof(char16_t));
    RegistryDestination dest{out, (kDescriptionChars - 1) * sizeof(char16_t), 0};
    if (GetRegistryParameters(ctx, u"DeviceDescription", 0, RegistryCopyCallback, &dest) == 0 &&
        dest.length >= sizeof(char16_t) && out[0] != 0)
        return;  // the copy stops one character short of the buffer: always terminated
    const char16_t* fallback =
        IsMolvar(hw) ? nivra::kDefaultBrenixDescription : nivra::kDefaultAdapterDescription;
    std::memset(out, 0, kDescriptionChars * sizeof(char16_t));
    for (uint32_t i = 0; fallback[i] && i + 1 < kDescriptionChars; ++i) out[i] = fallback[i];
}

void SetBusType(AdapterContext* ctx, HwState* hw) {
    hw->bus_type = 0;
    if (IsMolvar(hw)) {
        hw->bus_type = 1;
    } else if (ctx->chip_kind == nivra::kChipKindP100 || ctx->chip_kind == nivra::kChipKindP200) {
        if (BiosReadCrtc(hw, 0x36) & 0x01)
            hw->bus_type = 1;
        else
            hw->hw_config |= kHwConfigNotAgp;
    } else if (ctx->chip_kind == nivra::kChipKindS100 || ctx->chip_kind == nivra::kChipKindS300) {
        hw->bus_type = 2;
    }
}

void FillCbiosHeader(AdapterContext* ctx, HwState* hw) {
    CbiosHeader& h = hw->cbios->header;
    h.view0 = ctx;
    h.register_window = hw->register_window;
    h.vga_window = hw->register_window ? hw->register_window + 0x8000 : nullptr;
    h.enabled_at_boot = hw->enabled_at_boot;
    h.family_code = hw->family_code;
    h.device_id = hw->device_id;
    h.bus_type = hw->bus_type;
    h.chip_kind = ctx->chip_kind;
    h.hardware_revision = hw->hardware_revision;
    h.parvex_sub_code = ctx->parvex_sub_code;
    h.parvex_sub_code2 = ctx->parvex_sub_code2;
    h.frame_buffer_base = hw->frame_buffer_base;
    h.memory_size = hw->memory_size;
    h.display_path_block = &ctx->display;
}

// A 64 KB image of the video ROM for the video-BIOS services.
uint32_t LoadRomImage(AdapterContext* ctx, HwState* hw) {
    if (hw->enabled_at_boot) {
        void* rom = MapRegisterRange(ctx, kLegacyRomWindow, kRomImageLength, 0);
        if (!rom) return kInitMappingFailed;
        const CbiosRomImage image{rom, kRomImageLength};
        CbiosInitialize(hw->cbios, &image);
        UnmapRegisterRange(ctx, rom);
        return kInitOk;
    }
    void* buffer = AllocateTaggedPool(NonPagedPool, kRomImageLength);
    if (!buffer) return kInitNoDevice;
    std::memset(buffer, 0, kRomImageLength);
    const uint32_t read = ReadDeviceSpace(ctx, DXGK_WHICHSPACE_ROM, 0, buffer, 0, kRomImageLength);
    if (read == 0) {
        // Without an image the video-BIOS services' second entry point, which
        // initialises a device the boot firmware left alone, would run on
        // zeros: the device is not started.
        FreeTaggedPool(buffer);
        return kInitNoDevice;
    }
    const CbiosRomImage image{buffer, kRomImageLength};
    CbiosInitialize(hw->cbios, &image);
    FreeTaggedPool(buffer);
    return kInitOk;
}

// The command ring of the AGP Molvar-family parts. Not an error when it
// cannot be had: the ring addresses stay 0.
void AllocateCommandRing(AdapterContext* ctx, HwState* hw) {
    if (!ctx->dxgk.DxgkCbQueryServices) return;
    DXGK_AGP_INTERFACE agp{};
    agp.Size = sizeof(DXGK_AGP_INTERFACE);
    agp.Version = DXGK_AGP_INTERFACE_VERSION_1;
    const NTSTATUS s = ctx->dxgk.DxgkCbQueryServices(ctx->dxgk.DeviceHandle, DxgkServicesAgp,
                                                     reinterpret_cast<INTERFACE*>(&agp));
    if (!NT_SUCCESS(s) || !agp.AgpAllocatePool) return;
    hw->agp = agp;
    hw->agp_valid = 1;
    PHYSICAL_ADDRESS phys{};
    PVOID va = nullptr;
    if (NT_SUCCESS(agp.AgpAllocatePool(agp.Context, kCommandRingSize, MmWriteCombined, &phys, &va)) && va) {
        hw->ring_physical = static_cast<uint64_t>(phys.QuadPart);
        hw->ring_virtual = va;
    }
}

// An AGP part of the families other than Molvar: the bus type says so, and
// a Ketrin part (which has no bus-type rule of its own) when its PCI header
// carries the AGP capability.
bool IsAgpPart(const HwState* hw) {
    if (hw->bus_type == 1) return true;
    return hw->family_code == nivra::kFamilyKetrin && hw->agp_capability[0] == kPciCapabilityAgp;
}

// AGP registers of the other families' AGP parts.
void SetUpAgp(AdapterContext* ctx, HwState* hw) {
    hw->agp_reg_8080 = EngineRead32(hw, kAgpRegisterIdent);
    hw->agp_reg_8088 = EngineRead32(hw, kAgpRegisterCommand);
    hw->agp_reg_8084 = EngineRead32(hw, kAgpRegisterStatus);
    uint8_t* command = hw->register_window + kPciCommandRegister;
    const uint16_t c = hw->access.read16(command);
    if (!(c & kPciCommandBusMaster)) hw->access.write16(command, static_cast<uint16_t>(c | kPciCommandBusMaster));
    if (hw->family_code == nivra::kFamilyKetrin && !hw->enabled_at_boot) {
        hw->agp_reg_8088 &= ~kAgpCommandSideBand;
        EngineWrite32(hw, kAgpRegisterCommand, hw->agp_reg_8088);
        AdapterSetAgpRate(ctx);
    }
}

// The second view of a SAMM configuration.
void CreateSecondView(AdapterContext* ctx, HwState* hw) {
    uint32_t samm = 0;
    RegistryDestination dest{&samm, sizeof(samm), 0};
    if (GetRegistryParameters(ctx, u"SupportSAMM", 0, RegistryCopyCallback, &dest) != 0) return;
    if (hw->two_adapter) return;
    AdapterContext* view1 = ViewOfSource(ctx, 1);
    *view1 = *ctx;
    view1->view_flag = 1;
    view1->frame_buffer_map = nullptr;  // a probe mapping stays view 0's alone
    view1->hw = hw;
    hw->view1 = view1;
    const char16_t* name = nivra::AdapterNameOf(hw->device_id, hw->subsystem_id);
    char16_t description[kDescriptionChars];
    ReadDescription(view1, hw, description);
    WriteHardwareInformation(view1, hw, name, description);
    WriteRegistryDword(view1, u"HardwareInformation.MemorySize", hw->memory_size);
}

}  // namespace

uint32_t AdapterInitialize(AdapterContext* ctx) {
    if (!ctx) return kInitNoDevice;

    // The hardware state and the video-BIOS context.
    auto* hw = static_cast<HwState*>(AllocateContiguous(ctx, kHwStateBlockSize, 0, kBelow4G, 0, MmCached));
    if (!hw) return kInitNoDevice;
    std::memset(hw, 0, kHwStateBlockSize);
    ctx->hw = hw;
    hw->view0 = ctx;
    hw->cbios = static_cast<CbiosContext*>(
        AllocateContiguous(ctx, sizeof(CbiosContext), 0, kBelow4G, 0, MmCached));
    if (!hw->cbios) return Fail(ctx, kInitNoDevice);
    std::memset(hw->cbios, 0, sizeof(CbiosContext));

    // The device, its ids and BARs.
    AccessRange ranges[kAccessRangeCount] = {
        {kLegacyRomWindow, kLegacyRomWindowLength, 0, 0, 0, 0},
        {0xA0000, 0x10000, 0, 0, 1, 0},
        {0x3C0, 0x10, 1, 1, 1, 0},
        {0x3D4, 0x8, 1, 1, 1, 0},
    };
    uint32_t bar_count = kBarRangeCount;
    if (!IdentifyPciDevice(ctx, &bar_count, ranges + kFirstBarRange)) return Fail(ctx, kInitNoDevice);
    hw->hardware_revision = hw->revision;

    // Bus number, system version, and port access until the window is mapped.
    ULONG bus = 0;
    ULONG bus_length = 0;
    if (!NT_SUCCESS(IoGetDeviceProperty(ctx->device_info.PhysicalDeviceObject, DevicePropertyBusNumber,
                                        sizeof(bus), &bus, &bus_length)))
        bus = 0;
    hw->pci_bus_number = bus;
    hw->os_version = kOsVersion;
    HwInstallPortAccessors(hw);

    if (hw->enabled_at_boot) {
        const uint32_t r = CheckLegacyRom(ctx, hw);
        if (r != kInitOk) return Fail(ctx, r);
    }

    // Family, name, kind and generation, per-chip table.
    hw->family_code = nivra::ChipFamilyOf(hw->device_id);
    const char16_t* chip_name = nivra::AdapterNameOf(hw->device_id, hw->subsystem_id);
    const nivra::ChipDecision chip = nivra::DecideChipFromDeviceId(hw->device_id);
    ctx->chip_kind = chip.kind;
    ctx->chip_generation = chip.generation;
    ChipOpsFill(ctx, hw->family_code);

    // The register window; the CRTC lock registers are saved on the way,
    // before the extended registers are unlocked.
    if (const uint32_t r = InstallRegisterWindow(ctx, ranges + kFirstBarRange, bar_count); r != kInitOk)
        return Fail(ctx, r);

    // Parvex sub-codes and the capability flags.
    SetParvexSubCodes(ctx, hw);
    const bool known = hw->family_code != nivra::kFamilyNone;
    if (known) FillCapabilities(ctx, hw);

    // Two-adapter mode.
    if (IsMultiAdapterEnabled()) {
        hw->two_adapter = 1;
        ctx->capability_flags |= kCapTwoAdapter;
        LinkCompanion(ctx);
    }

    AdapterNewBiosOption(ctx);
    WriteRegistryDword(ctx, u"HardwareRevision", ReportedRevision(ctx, hw));

    // Only a listed device with its register BAR goes on.
    if (!known || ranges[kFirstBarRange].length == 0) return Fail(ctx, kInitNoDevice);

    // Frame-buffer mapping flags, the adapter's registry strings, and the
    // ROM window is done with.
    hw->frame_buffer_map_flags = (ctx->capability_flags & kCapUncachedFrameBuffer) ? 0 : kMapWriteCombined;
    char16_t description[kDescriptionChars];
    ReadDescription(ctx, hw, description);
    WriteHardwareInformation(ctx, hw, chip_name, description);
    ReleaseRomWindow(ctx, hw);

    // Bus type, the video memory, the video-BIOS services and their ROM
    // image. Memory is sized here, not after start, so that the video-BIOS
    // header and "HardwareInformation.MemorySize" carry the real size.
    SetBusType(ctx, hw);
    ctx->chip_ops.size_memory(ctx);
    FillCbiosHeader(ctx, hw);
    if (const uint32_t r = LoadRomImage(ctx, hw); r != kInitOk) return Fail(ctx, r);
    hw->cbios_rom_valid = hw->cbios->state.rom_valid;
    if (!hw->enabled_at_boot) CbiosCallSecondaryEntry(hw->cbios, 0);
    if (IsMolvar(hw)) CbiosSnapshotRegisters(hw->cbios);

    // The chip's initialisation sequence.
    HwInitializeChip(ctx);
    if (ctx->chip_kind == nivra::kChipKindS100) {
        BiosModifySeq(hw, 0x2A, 0, 0x04);
        BiosModifyCrtc(hw, 0x71, 0, 0x03);
        BiosModifySeq(hw, 0x2A, 0x04, 0);
    }

    // AGP.
    if (IsMolvar(hw) && hw->bus_type == 1) AllocateCommandRing(ctx, hw);
    if (hw->bus_type != 1) ctx->capability_flags &= ~kCapAgpOnly;
    if (!IsMolvar(hw) && IsAgpPart(hw)) SetUpAgp(ctx, hw);
    WriteRegistryDword(ctx, u"XferRateAGP", hw->agp_reg_8088 & 7);
    WriteRegistryDword(ctx, u"VideoBusType", hw->bus_type);

    // Family set-up of a device enabled at boot; the CRTC index as it was.
    if (hw->enabled_at_boot) {
        if (hw->family_code == nivra::kFamilyParvex) HwClearBankControlBit(ctx);
        if (hw->family_code == nivra::kFamilyKetrin) HwKetrinEngineSetup(ctx);
    }
    if (!IsMolvar(hw)) BiosWritePort(hw, kPwCrtcIndex, hw->saved_crtc_index);

    CreateSecondView(ctx, hw);
    return kInitOk;
}

void AdapterInitRelease(AdapterContext* ctx) {
    if (!ctx) return;
    HwState* hw = ctx->hw;
    if (hw) UnregisterPowerStateCallback(&hw->power_registration);
    UnlinkCompanion(ctx);
    if (hw) {
        if (hw->family_code == nivra::kFamilyKetrin && !hw->display.windows_mapped) ReleaseFrameBufferMap(ctx);
        ReleaseRegisterWindow(ctx, hw);
    }
}
