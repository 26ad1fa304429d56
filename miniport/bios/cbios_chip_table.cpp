/*
 * Resets a chip table to its defaults, then records the family code.
 */
#include "miniport/core/cbios_chip_table.h"

void CbiosFillChipTable(CbiosChipTable* table, uint32_t family_code) {
    if (!table) return;
    *table = CbiosChipTable{};
    table->family_code = family_code;
}
