// The standard-allocation records the driver handed to the graphics kernel
// (DxgkDdiGetStandardAllocationDriverData) that no allocation was made from
// yet. CreateAllocation takes private data as a standard record only when it
// is one of these (compared up to the links, which the driver sets itself),
// and uses each once: a record of the right size from anywhere else is user
// private data. Per adapter (AdapterContext::standard_records), cleared at
// every start; the oldest goes first when the table is full.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/ntos/ntos.h"

constexpr uint32_t kStandardRecordsKept = 8;
// Bytes of the 136-byte record compared: everything before its resource link.
constexpr size_t kStandardRecordCompared = 112;

struct StandardRecordTable {
    KSPIN_LOCK lock;
    uint32_t next;  // the slot the next record takes
    uint8_t held[kStandardRecordsKept];
    uint8_t record[kStandardRecordsKept][kStandardRecordCompared];
};
