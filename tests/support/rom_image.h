// A video ROM image for the chip model, as the tests of the video-BIOS
// services and of adapter initialisation build it.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "miniport/bios/cbios_context.h"

namespace nivra_test {

// `size` bytes of `fill`; when `signed_image`, the ROM signature, the length
// byte (0x80 blocks of 512 bytes) and a far return at the entry; `board` as
// the board signature.
inline std::vector<uint8_t> VideoRomImage(size_t size, uint8_t fill, bool signed_image, uint32_t board) {
    std::vector<uint8_t> rom(size, fill);
    if (signed_image) {
        rom[0] = 0x55;
        rom[1] = 0xAA;
        rom[2] = 0x80;
        rom[3] = 0xCB;
    }
    std::memcpy(&rom[kRomBoardSignatureOffset], &board, 4);
    return rom;
}

}  // namespace nivra_test
