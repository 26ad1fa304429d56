#pragma once
#include "platform/base/types.h"

// Process attach/detach of the installable client driver.
BOOL IcdDllMain(void* module, DWORD reason, void* reserved);
// Version handshake with the OpenGL runtime.
BOOL IcdValidateVersion(ULONG version);
