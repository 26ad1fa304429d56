// The board record of the video ROM image: what the video BIOS knows of the
// board's display devices, at fixed offsets of the image; and its mode table.
//   0x78  video BIOS version word (32-bit, low byte first; bits 12-15 the
//         board's OEM code)
//   0x7C  attached devices (device bits: 0x01 CRT, 0x02 panel, 0x04 TV,
//         0x08 HDTV, 0x10 second DVI, 0x20 DVI, 0x40 second CRT)
//   0x7D  device-presence byte (the same bits, HDTV as 0x80)
#pragma once
#include <cstddef>
#include <cstdint>

namespace nivra {

struct RomBoardRecord {
    uint8_t version[4];
    uint8_t attached_devices;
    uint8_t device_presence;
};
constexpr uint32_t kRomBoardRecord = 0x78;
static_assert(offsetof(RomBoardRecord, attached_devices) == 4);
static_assert(offsetof(RomBoardRecord, device_presence) == 5);
static_assert(sizeof(RomBoardRecord) == 6);

constexpr uint32_t kRomBoardVersion = kRomBoardRecord + offsetof(RomBoardRecord, version);
constexpr uint32_t kRomBoardAttached = kRomBoardRecord + offsetof(RomBoardRecord, attached_devices);
constexpr uint32_t kRomBoardPresence = kRomBoardRecord + offsetof(RomBoardRecord, device_presence);

// The video BIOS's mode table, when the board has one: "MT" at 0x1FE, the
// count (16 bits, low byte first) at 0x200, then one record per mode,
// 16-bit fields low byte first.
struct RomModeRecord {
    uint8_t number[2];
    uint8_t width[2];
    uint8_t height[2];
    uint8_t bits_per_pixel;
    uint8_t type;      // 4 and 6: graphics modes the driver lists
    uint8_t rates[4];  // refresh rates in Hz; 0 = none
};
static_assert(offsetof(RomModeRecord, width) == 2);
static_assert(offsetof(RomModeRecord, height) == 4);
static_assert(offsetof(RomModeRecord, bits_per_pixel) == 6);
static_assert(offsetof(RomModeRecord, type) == 7);
static_assert(offsetof(RomModeRecord, rates) == 8);
static_assert(sizeof(RomModeRecord) == 12);
constexpr uint32_t kRomModeTableMark = 0x1FE;
constexpr uint32_t kRomModeTable = 0x200;
constexpr uint32_t kRomModeRecordSize = sizeof(RomModeRecord);

}  // namespace nivra
