// The driver's entry: registers the callback table with the display-miniport
// loader library.
#pragma once
#include "platform/base/status.h"
#include "platform/dxgkrnl/dxgkrnl.h"

// Fills the table the driver registers (all 496 bytes zeroed first).
void KmdFillInitializationData(DRIVER_INITIALIZATION_DATA* data);

// DriverEntry: fills the table, calls DxgkInitialize and returns its status.
NTSTATUS KmdDriverEntry(DRIVER_OBJECT* driver_object, UNICODE_STRING* registry_path);
