// Sizing of the graphics aperture through the platform's AGP bus services
// (for adapters whose aperture the chip's own page table does not manage),
// the AGP probe those services allow, and small helpers of the private
// control interface: the 4-byte registry read callback, the set-bit count
// and the version text.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;
struct RegistryDestination;

// Obtains the AGP bus services, version 2 and failing that version 1, into
// the hardware state (the version is kept beside them). True when the
// services are there (at once when already obtained).
bool AgpInterfaceQuery(AdapterContext* ctx);

// One probe of the aperture: `pages` reserved and committed on the physical
// side and mapped into system space on the virtual side.
struct AgpProbe {
    uint32_t pages;               // in
    PVOID physical_handle;
    PHYSICAL_ADDRESS aperture;    // aperture address of the reservation
    PVOID virtual_handle;
    PVOID address;                // system address of the committed range
};

// Reserve and commit physical pages, reserve and commit a system range; on
// any failure what was taken is given back in reverse order. The probe
// queries the services on first use.
bool AgpProbeTake(AdapterContext* ctx, AgpProbe* probe);
// Free virtual, release virtual, free physical, release physical.
void AgpProbeRelease(AdapterContext* ctx, AgpProbe* probe);

// Sets the aperture size in MB from the largest probe that succeeds,
// halving from 65536 pages down to 256; 0 when every probe fails.
constexpr uint32_t kAgpProbeFirstPages = 65536;
constexpr uint32_t kAgpProbeLastPages = 256;
void ApertureSizing(AdapterContext* ctx);

// Registry read callback for 4-byte values: copies the value (87 for any
// other length or no destination).
uint32_t RegistryDwordCallback(RegistryDestination* destination, const void* data, uint32_t length);

// Number of set bits of a 32-bit value.
uint32_t CountSetBits(uint32_t value);

// Appends the decimal text of `value` to the wide string in `buffer`
// (`capacity` characters with the terminator); false, leaving the buffer as
// it was, when it does not fit.
bool FormatDecimalWide(uint32_t value, char16_t* buffer, size_t capacity);
bool AppendWideString(char16_t* buffer, size_t capacity, const char16_t* text);
// Appends "major.minor.build" (minor the high 16 bits of `packed`, build the
// low 16 bits); a major of 0 appends nothing. False when it does not fit.
bool AppendVersionText(uint32_t major, uint32_t packed, char16_t* buffer, size_t capacity);
