#include "miniport/core/driver_entry.h"

NTSTATUS KmdDriverEntry(void* driver_object, void* registry_path) {
    // The callback table is registered once adapter bring-up exists.
    (void)driver_object;
    (void)registry_path;
    return STATUS_SUCCESS;
}
