// CRC-32 in the non-reflected form (polynomial 0x04C11DB7, initial value and
// final complement 0xFFFFFFFF, most significant bit first), the key of the
// shader tables: fed with one byte per 32-bit token, its low byte.
#pragma once
#include <cstddef>
#include <cstdint>

// The 256-entry table (entry i: i << 24 shifted eight times through the
// polynomial); built at compile time, so it is never written at run time.
const uint32_t* Crc32MsbTable();
uint32_t Crc32MsbBytes(const uint8_t* bytes, size_t n);
// Hashes the low byte of each of `count` tokens.
uint32_t Crc32MsbTokenLowBytes(const uint32_t* tokens, size_t count);
