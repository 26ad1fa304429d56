// The second per-chip table of the adapter context, filled by the video-BIOS
// services for the chip family: the family's I2C transfer, mode-register
// group and palette routines. A slot stays null until the family's routine
// exists; callers test it.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

struct CbiosChipTable {
    uint32_t family_code;
    // (adapter context, input block, input length, output block, output length) -> status
    ULONG (*i2c_transfer)(AdapterContext* ctx, const void* in, ULONG in_length, void* out,
                          ULONG out_length);
    // (adapter context, group number, value or output address) -> TRUE on success
    BOOLEAN (*mode_group_set)(AdapterContext* ctx, ULONG group, ULONG_PTR value);
    BOOLEAN (*mode_group_get)(AdapterContext* ctx, ULONG group, ULONG_PTR out);
    BOOLEAN (*mode_group_query)(AdapterContext* ctx, ULONG group, ULONG_PTR out);
    // (adapter context, colour table, length) -> status
    ULONG (*palette_load)(AdapterContext* ctx, const void* table, ULONG length);
};

// Fills `table` for `family_code`; every routine slot is cleared first.
void CbiosFillChipTable(CbiosChipTable* table, uint32_t family_code);
