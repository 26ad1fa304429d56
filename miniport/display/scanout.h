// Helpers of the adapter core for the display paths: setting a mode from an
// entry of the mode list through the private control interface, and
// programming the address a VidPN source scans out from
// (DxgkDdiSetVidPnSourceAddress).
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;
struct ModeListEntry;

constexpr uint32_t kRegScanoutAddress0 = 0x214;  // controller 0: address / 2
constexpr uint32_t kRegScanoutAddress1 = 0x218;  // controller 1: the address
constexpr uint8_t kCrtcScanoutFormat0 = 0x32;
constexpr uint8_t kCrtcScanoutFormat1 = 0x88;
constexpr uint32_t kScanoutFlipSelect = 0x110000;
constexpr uint32_t kScanoutFlipWord = 0x12000000;
constexpr uint32_t kScanoutFormatBit = 0x4;  // bit 2 of the format word

// Waits for the engines, sends the entry as IOCTL_VIDEO_SET_CURRENT_MODE
// through the private control interface and re-applies the interrupt
// enables. 0, or -1 when the request fails (or without an entry).
int SetModeFromList(AdapterContext* ctx, const ModeListEntry* entry);

// Programs the scan-out of `source` (0 or 1): the command port's flip word,
// the address and pitch recorded for its controller (both controllers when
// the one source is shown on both), the format register of the controller
// when the format word changed, then the address register. False without a
// started adapter or for an unknown source.
bool ProgramScanoutAddress(AdapterContext* ctx, ULONG source, uint32_t address, uint32_t pitch,
                           uint32_t format_word);
