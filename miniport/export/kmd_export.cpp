// The miniport's only export: the graphics kernel's loader calls DriverEntry.
#include "miniport/core/driver_entry.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(void* driver_object, void* registry_path) {
    return KmdDriverEntry(driver_object, registry_path);
}
