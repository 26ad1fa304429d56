#include "OpenGLCore/icd/icd_entry.h"

BOOL IcdDllMain(void* module, DWORD reason, void* reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}

BOOL IcdValidateVersion(ULONG version) {
    return version == 1 ? TRUE : FALSE;
}
