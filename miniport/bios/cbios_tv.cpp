// TV sub-functions of the OEM function 0x4F14 that the video-BIOS services
// serve from their ROM copy's TV record, programming the board's encoder.
//
// Colour items (0x0307 contrast, 0x0407 saturation, 0x0507 hue, 0x0607
// brightness), the flicker filter (0x0707) and sharpness (0x0807) take EDX = 0 to set ECX (the
// value above the item's minimum, limited to its range), 1 to read it into
// ECX, 2 for the range in ECX. Every sub-function has a fault point
// "cbios.4f14.<EBX in four hex digits>" that makes it answer 0x014F.
#include <cstdio>
#include "miniport/bios/cbios_oem.h"
#include "miniport/bios/tv_encoder_io.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "platform/base/fault.h"

namespace {

constexpr uint32_t kColourFirst = 0x0307;
constexpr uint32_t kFlicker = 0x0707;
constexpr uint32_t kSharpness = 0x0807;
constexpr uint32_t kItemSet = 0, kItemGet = 1, kItemRange = 2;

void Answer(BiosCallBlock* block, uint16_t ax) { block->eax = (block->eax & 0xFFFF0000u) | ax; }

bool Faulted(uint32_t sub_function) {
    char name[24];
    std::snprintf(name, sizeof(name), "cbios.4f14.%04X", sub_function & 0xFFFF);
    return plat::FaultHit(name);
}

bool ServeItem(HwState* hw, uint8_t type, const TvEncoderItem& item, BiosCallBlock* block) {
    const uint32_t range = item.maximum - item.minimum + 1;
    switch (block->edx) {
        case kItemSet: {
            const uint32_t value = block->ecx < range ? block->ecx : range - 1;
            return TvEncoderItemPut(hw, type, item, item.minimum + value);
        }
        case kItemGet: {
            uint32_t field = 0;
            if (!TvEncoderItemGet(hw, type, item, &field)) return false;
            block->ecx = field > item.minimum ? field - item.minimum : 0;
            return true;
        }
        case kItemRange: block->ecx = range; return true;
        default: return false;
    }
}

}  // namespace

bool CbiosServeTvCall(CbiosContext* cbios, BiosCallBlock* block) {
    const uint32_t sub = block->ebx & 0xFFFF;
    const bool colour = sub >= kColourFirst && sub <= 0x0607 && (sub & 0xFF) == 0x07;
    if (!colour && sub != kFlicker && sub != kSharpness && sub != 0x0107 && sub != 0x0207 && sub != 0x8107 && sub != 0x0007) {
        return false;
    }
    AdapterContext* view0 = cbios->header.view0;
    HwState* hw = view0 ? view0->hw : nullptr;
    const uint8_t type = cbios->rom[kRomTvType];
    const uint8_t flags = cbios->rom[kRomTvFlags];
    if (!hw || type == 0 || Faulted(sub)) {
        Answer(block, kVbeFailed);
        return true;
    }
    const TvEncoderLayout& layout = TvEncoderLayoutFor(type);
    bool ok = true;
    switch (sub) {
        case 0x0107:
            block->ecx = static_cast<uint32_t>(cbios->rom[kRomTvCapability] & 0x7F) << 8 |
                         ((flags & kRomTvFlagAdaptive) ? 0x8000u : 0) | ((flags & kRomTvFlagInUse) ? 0x8u : 0);
            block->edx = type;
            break;
        case 0x0207: block->ecx = 0x7 | ((flags & kRomTvFlagAdaptive) ? 0x800u : 0); break;
        case 0x8107: block->ecx = (flags & kRomTvFlagHdtv) ? 0x7F : 0; break;
        case 0x0007: break;
        case kFlicker: ok = ServeItem(hw, type, layout.flicker, block); break;
        case kSharpness: ok = ServeItem(hw, type, layout.sharpness, block); break;
        default: ok = ServeItem(hw, type, layout.colour[(sub >> 8) - 3], block); break;
    }
    Answer(block, ok ? kVbeSuccess : kVbeFailed);
    return true;
}
