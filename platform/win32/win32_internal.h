// Helpers shared by the parts of the Win32 stand-in.
#pragma once
#include <map>
#include <string>
#include "platform/win32/win32.h"

namespace win32_internal {

// UTF-16 text (up to its terminator) as UTF-8; unpaired surrogates become '?'.
std::string Utf16ToUtf8(const WCHAR* s);
// 8-bit text of a wide value name: characters above 0xFF become '?'.
std::string WideToNarrow(const WCHAR* s);

void ResetHeaps();
void ResetExecMemory();
void ResetRegistry();
void ResetFiles();
void ResetSystem();  // display list, version, module path
void ResetSync();    // TLS slots, critical sections, mutexes, environment
void ResetGdi();     // windows, DCs, bitmaps, hooks, modules, display mode
void ResetKmt();     // graphics-kernel thunks: calls, handles, shared resources
// gdi32's kernel thunks by name.
std::map<std::string, FARPROC> KmtExports();
// Closes a mutex handle; false when the handle is not one.
bool CloseSyncHandle(HANDLE handle);

}  // namespace win32_internal
