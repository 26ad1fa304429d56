// The adapter's PCI configuration space and expansion ROM through the
// graphics kernel's device-space callbacks, and mappings of physical ranges
// through its memory-mapping callback.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

// Bytes transferred; 0 when the callback fails or is missing.
uint32_t ReadDeviceSpace(AdapterContext* ctx, uint32_t space, uint32_t unused, void* buffer,
                         uint32_t offset, uint32_t length);
uint32_t WriteDeviceSpace(AdapterContext* ctx, uint32_t space, uint32_t unused, void* buffer,
                          uint32_t offset, uint32_t length);

// Flags of MapRegisterRange.
constexpr uint32_t kMapIoSpace = 0x1;
constexpr uint32_t kMapUser = 0x2;
constexpr uint32_t kMapWriteCombined = 0x8;

// Maps [start, start + length) through DxgkCbMapMemory: bit 0 I/O space,
// bit 1 a user mapping, bit 3 write-combined, else cached. Null on failure.
void* MapRegisterRange(AdapterContext* ctx, uint64_t start, uint32_t length, uint32_t flags);
// Undoes a mapping of MapRegisterRange (null is ignored).
void UnmapRegisterRange(AdapterContext* ctx, void* address);
