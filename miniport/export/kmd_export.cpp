// The miniport's only export: the graphics kernel's loader calls DriverEntry.
#include "miniport/entry/driver_entry.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(DRIVER_OBJECT* driver_object,
                                                                      UNICODE_STRING* registry_path) {
    return KmdDriverEntry(driver_object, registry_path);
}
