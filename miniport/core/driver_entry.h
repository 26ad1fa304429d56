#pragma once
#include "platform/base/status.h"

// Registers the miniport's callback table with the display-miniport loader.
NTSTATUS KmdDriverEntry(void* driver_object, void* registry_path);
