// The adapter's registry values as the miniport reads and writes them:
// through the display-miniport loader library's registry routines, under the
// adapter's key (the DeviceHandle of the view's graphics-kernel interface).
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

// Where a read value goes: the caller's variable and its size.
struct RegistryDestination {
    void* data;         // null: only test whether the value's first word is 0
    uint32_t capacity;  // bytes
    uint32_t length;    // bytes copied (set by the read callback)
};

// Receives the data of one value read by GetRegistryParameters; its result
// becomes GetRegistryParameters' result.
using RegistryReadCallback = uint32_t (*)(RegistryDestination* destination, const void* data,
                                          uint32_t length);

// Reads `value_name` of the adapter's key and hands its data to `callback`.
// Non-zero when the value is absent or cannot be read (callers then use
// their default), otherwise the callback's result. `is_file` must be 0.
uint32_t GetRegistryParameters(AdapterContext* ctx, const char16_t* value_name, uint32_t is_file,
                               RegistryReadCallback callback, RegistryDestination* destination);

// Writes `value_name` as REG_BINARY under the adapter's key; the library's
// status.
uint32_t SetRegistryParameters(AdapterContext* ctx, const char16_t* value_name, const void* data,
                               uint32_t length);

// The read callback of adapter initialisation: copies the value into the
// destination, at most its capacity, and returns 0; without a destination
// buffer returns 0 when the value's first 32-bit word is 0 and 87 otherwise
// (a shorter value is read as if padded with zeros); 87 for an empty value.
uint32_t RegistryCopyCallback(RegistryDestination* destination, const void* data, uint32_t length);

// Reads a 32-bit value with the copy callback; `fallback` when it is absent
// or empty. Shorter values fill the low bytes.
uint32_t ReadRegistryDword(AdapterContext* ctx, const char16_t* value_name, uint32_t fallback);
// Writes a 4-byte REG_BINARY value; the result is ignored by every caller.
void WriteRegistryDword(AdapterContext* ctx, const char16_t* value_name, uint32_t value);
