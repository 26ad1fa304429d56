/*
 * Copies the ROM image into the context and derives from that copy the flags and board signature
 * that later calls rely on.
 */
#include "miniport/bios/cbios_context.h"

#include <cstring>
#include "platform/base/status.h"

uint32_t CbiosInitialize(CbiosContext* cbios, const CbiosRomImage* image) {
    if (!cbios || !image || !image->data || image->size != kCbiosRomImageSize)
        return ERROR_INVALID_PARAMETER;
    std::memcpy(cbios->rom, image->data, kCbiosRomImageSize);

    CbiosState& st = cbios->state;
    // Low byte first, so 0x55, 0xAA gives 0xAA55. An unsigned image still returns NO_ERROR; only
    // rom_valid tells.
    const uint16_t signature =
        static_cast<uint16_t>(cbios->rom[kRomSignatureOffset] | cbios->rom[kRomSignatureOffset + 1] << 8);
    st.rom_valid = signature == kRomSignature;
    // A signed image carries its initialisation entry at offset 3, where the
    // boot firmware calls it.
    st.secondary_installed = st.rom_valid;
    std::memcpy(&st.board_signature, cbios->rom + kRomBoardSignatureOffset, sizeof(uint32_t));
    if (!st.rom_valid) st.board_signature = 0;
    return NO_ERROR;
}
