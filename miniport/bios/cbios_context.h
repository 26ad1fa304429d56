// CbiosContext: the context of the video-BIOS services, one contiguous block
// per adapter from start to stop. The services are the chip's video-BIOS
// routines rewritten as ordinary code; they work on a 64 KB copy of the video
// ROM and reach the chip through the adapter's register accessors.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

constexpr uint32_t kCbiosRomImageSize = 0x10000;
constexpr size_t kCbiosContextSize = 66448;

// Offsets inside the ROM image that the services read.
constexpr uint32_t kRomSignatureOffset = 0;          // 0xAA55 (bytes 0x55, 0xAA)
constexpr uint32_t kRomEntryOffset = 3;              // the initialisation entry
constexpr uint32_t kRomBoardSignatureOffset = 0x58;  // 32-bit board signature, after the
                                                     // PCI data structure at 0x40
constexpr uint16_t kRomSignature = 0xAA55;

// Header filled by adapter initialisation.
struct CbiosHeader {
    AdapterContext* view0;
    uint8_t* register_window;     // CPU mapping of the register aperture
    uint8_t* vga_window;          // register window + 0x8000 (the VGA register mirror)
    uint32_t enabled_at_boot;
    uint32_t family_code;
    uint32_t device_id;
    uint32_t bus_type;
    uint32_t chip_kind;
    uint32_t hardware_revision;
    uint32_t parvex_sub_code;     // 9/8 for the Parvex family, else 0
    uint8_t parvex_sub_code2;     // 6, 0x46 or 4 for the Parvex family, else 0
    uint64_t frame_buffer_base;
    uint32_t memory_size;
    void* display_path_block;     // view 0's display-path block
};

// Register snapshot of the Molvar family taken at start.
constexpr uint32_t kCbiosSnapshotSeqFirst = 0x10;
constexpr uint32_t kCbiosSnapshotSeqCount = 0x40;   // sequencer 0x10-0x4F
constexpr uint32_t kCbiosSnapshotCrtcFirst = 0x30;
constexpr uint32_t kCbiosSnapshotCrtcCount = 0x50;  // CRTC 0x30-0x7F

// Display devices with a refresh of their own: device bits 0-8.
constexpr uint32_t kCbiosRefreshDevices = 9;

// State the services keep between calls.
struct CbiosState {
    uint8_t rom_valid;            // the image starts with the 0xAA55 signature
    uint8_t secondary_installed;  // the image has its initialisation entry
    uint8_t snapshot_valid;
    uint8_t i2c_bus;              // bus selected for the I2C routines (GPIO port index)
    uint32_t board_signature;     // from the ROM image
    uint8_t seq_snapshot[kCbiosSnapshotSeqCount];
    uint8_t crtc_snapshot[kCbiosSnapshotCrtcCount];
    uint16_t device_refresh[kCbiosRefreshDevices];  // refresh per device bit (0 = none set)
    uint8_t panel_expanded;       // the panel's image is expanded (else centred)
    uint8_t panel_dithering;      // the panel dithers its input
};

struct CbiosContext {
    CbiosHeader header;
    CbiosState state;
    uint8_t reserved[kCbiosContextSize - kCbiosRomImageSize - sizeof(CbiosHeader) -
                     sizeof(CbiosState)];
    uint8_t rom[kCbiosRomImageSize];  // the copy of the video ROM
};
static_assert(sizeof(CbiosContext) == kCbiosContextSize, "video-BIOS context block size");

// The ROM image handed to CbiosInitialize.
struct CbiosRomImage {
    const void* data;
    uint32_t size;  // must be kCbiosRomImageSize
};

// Copies the 64 KB ROM image into the context and reads what the services
// need from it. 0, or 87 (ERROR_INVALID_PARAMETER) without a context, an
// image or with another size; nothing is copied then.
uint32_t CbiosInitialize(CbiosContext* cbios, const CbiosRomImage* image);
