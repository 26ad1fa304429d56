// The board record of the video ROM image: what the video BIOS knows of the
// board's display devices, at fixed offsets of the image.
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

}  // namespace nivra
