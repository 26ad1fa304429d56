#include "layer/math/math_crc.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

uint32_t Step(uint32_t crc, uint8_t v) { return (crc << 8) ^ kTable[((crc >> 24) ^ v) & 0xFF]; }

}  // namespace

const uint32_t* Crc32MsbTable() { return kTable.data(); }

uint32_t Crc32MsbBytes(const uint8_t* bytes, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) crc = Step(crc, bytes[i]);
    return ~crc;
}

uint32_t Crc32MsbTokenLowBytes(const uint32_t* tokens, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) crc = Step(crc, static_cast<uint8_t>(tokens[i] & 0xFF));
    return ~crc;
}
