#include "miniport/adapter/init_services.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "platform/hal/io.h"

namespace {

constexpr uint32_t kRomPciDataPointer = 0x18;  // word: offset of the PCI data structure
constexpr uint32_t kPciDataRevision = 12;      // byte inside the structure
constexpr uint8_t kNewBiosRevision = 3;

constexpr uint32_t kAgpRegisterStatus = 0x8084;
constexpr uint32_t kAgpRegisterCommand = 0x8088;
constexpr uint32_t kAgpRateMask = 0x7;

}  // namespace

uint32_t AdapterNewBiosOption(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return 0;
    hw->new_bios = 0;
    const uint8_t* rom = static_cast<const uint8_t*>(hw->rom_window);
    const uint32_t length = hw->rom_window_length;
    if (!rom || length < kRomPciDataPointer + 2) return 0;
    const uint32_t data = plat::RegRead16(rom + kRomPciDataPointer);
    if (data + kPciDataRevision >= length) return 0;
    const uint8_t* p = rom + data;
    const bool pcir = plat::RegRead8(p) == 'P' && plat::RegRead8(p + 1) == 'C' && plat::RegRead8(p + 2) == 'I' &&
                      plat::RegRead8(p + 3) == 'R';
    hw->new_bios = pcir && plat::RegRead8(p + kPciDataRevision) >= kNewBiosRevision ? 1 : 0;
    return hw->new_bios;
}

uint32_t AdapterSetAgpRate(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !hw->register_window) return 0;
    const uint32_t offered = EngineRead32(hw, kAgpRegisterStatus) & kAgpRateMask;
    const uint32_t rate = (offered & 4) ? 4 : (offered & 2) ? 2 : (offered & 1);
    if (!rate) return 0;
    hw->agp_reg_8088 = (hw->agp_reg_8088 & ~kAgpRateMask) | rate;
    EngineWrite32(hw, kAgpRegisterCommand, hw->agp_reg_8088);
    return rate;
}
