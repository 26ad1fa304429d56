// Programming the address a VidPN source scans out from
// (DxgkDdiSetVidPnSourceAddress). Setting a mode from a mode-list entry
// goes through the control interface (control/mode_from_list.h).
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

constexpr uint32_t kRegScanoutAddress0 = 0x214;  // controller 0: address / 2
constexpr uint32_t kRegScanoutAddress1 = 0x218;  // controller 1: the address
constexpr uint8_t kCrtcScanoutFormat0 = 0x32;
constexpr uint8_t kCrtcScanoutFormat1 = 0x88;
constexpr uint32_t kScanoutFlipSelect = 0x110000;
constexpr uint32_t kScanoutFlipWord = 0x12000000;
constexpr uint32_t kScanoutFormatBit = 0x4;  // bit 2 of the format word

// Programs the scan-out of `source` (0 or 1): the command port's flip word,
// the address and pitch recorded for its controller (both controllers when
// the one source is shown on both), the format register of the controller
// when the format word changed, then the address register. False without a
// started adapter or for an unknown source.
bool ProgramScanoutAddress(AdapterContext* ctx, ULONG source, uint32_t address, uint32_t pitch,
                           uint32_t format_word);
