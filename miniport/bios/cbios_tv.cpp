// TV sub-functions of the OEM function 0x4F14 that the video-BIOS services
// serve from their ROM copy's TV record, programming the board's encoder,
// and the walk of the ROM copy's mode list.
//
// Colour items (0x0307 contrast, 0x0407 saturation, 0x0507 hue, 0x0607
// brightness), the flicker filter (0x0707) and sharpness (0x0807) take
// EDX = 0 to set ECX (the value above the item's minimum, limited to its
// range), 1 to read it into ECX, 2 for the range in ECX. The mode list of
// the ROM's mode table is walked with 0x0202 (ECX = index: ECX the next
// index, 0 after the last, EDX the mode number) and each mode described
// with 0x0302 (ECX = mode number: ECX width << 16 | height, EDX bits per
// pixel, ESI the type in bits 16-23, EDI four refresh rates, one per byte).
// Every sub-function has a fault point "cbios.4f14.<EBX in four hex
// digits>" that makes it answer 0x014F.
#include <cstdio>
#include "miniport/bios/cbios_oem.h"
#include "miniport/bios/tv_encoder_io.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "nivra/rom_board_record.h"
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

constexpr uint32_t kModeWalk = 0x0202, kModeDescribe = 0x0302;
using nivra::kRomModeRecordSize;
using nivra::kRomModeTable;
using nivra::kRomModeTableMark;

uint32_t RomWord(const CbiosContext* cbios, uint32_t at) { return cbios->rom[at] | cbios->rom[at + 1] << 8; }

uint32_t ModeCount(const CbiosContext* cbios) {
    if (cbios->rom[kRomModeTableMark] != 'M' || cbios->rom[kRomModeTableMark + 1] != 'T') return 0;
    const uint32_t room = (kCbiosRomImageSize - kRomModeTable - 2) / kRomModeRecordSize;
    const uint32_t n = RomWord(cbios, kRomModeTable);
    return n < room ? n : room;
}

uint32_t ModeRecord(uint32_t i) { return kRomModeTable + 2 + i * kRomModeRecordSize; }

bool ServeModeList(const CbiosContext* cbios, BiosCallBlock* block) {
    const uint32_t count = ModeCount(cbios);
    if ((block->ebx & 0xFFFF) == kModeWalk) {
        if (block->ecx >= count) return false;
        block->edx = RomWord(cbios, ModeRecord(block->ecx));
        block->ecx = block->ecx + 1 < count ? block->ecx + 1 : 0;
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t r = ModeRecord(i);
        if (RomWord(cbios, r) != (block->ecx & 0xFFFF)) continue;
        block->ecx = RomWord(cbios, r + 2) << 16 | RomWord(cbios, r + 4);
        block->edx = cbios->rom[r + 6];
        block->esi = static_cast<uint32_t>(cbios->rom[r + 7]) << 16;
        block->edi = cbios->rom[r + 8] | cbios->rom[r + 9] << 8 | cbios->rom[r + 10] << 16 |
                     static_cast<uint32_t>(cbios->rom[r + 11]) << 24;
        return true;
    }
    return false;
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
    if (sub == kModeWalk || sub == kModeDescribe) {
        Answer(block, !Faulted(sub) && ServeModeList(cbios, block) ? kVbeSuccess : kVbeFailed);
        return true;
    }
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
