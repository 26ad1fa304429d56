// The identity of a graphics processor as the adapter record keeps it for
// each processor: chip kind, device id, generation and revision. In the
// layer core because the options and the option readers read it; the record
// that holds it is in layer/hal/adapter_record.h.
#pragma once
#include <cstddef>
#include "platform/base/types.h"

// Identity of one graphics processor (56 bytes).
struct HwIdentity {
    ULONG chip_kind;        // +0
    ULONG device_id;        // +4
    ULONG chip_generation;  // +8
    ULONG revision;         // +12
    ULONG word16;           // +16
    ULONG kind9_word;       // +20 copied from the private adapter information (kind 9)
    ULONG words24[3];       // +24
    UCHAR kind9_bytes[4];   // +36 copied from the private adapter information (kind 9)
    UCHAR kind9_byte;       // +40
    UCHAR reserved41[15];
};
static_assert(sizeof(HwIdentity) == 56);
static_assert(offsetof(HwIdentity, kind9_word) == 20);
static_assert(offsetof(HwIdentity, kind9_bytes) == 36);
static_assert(offsetof(HwIdentity, kind9_byte) == 40);
