// Pieces both host implementations share: the option key of the primary
// display device, the option and page-block requests, and the system
// services that do not depend on the host's heap.
#pragma once
#include <cstdarg>
#include "layer/core/host_services.h"

namespace host_internal {

// The registry key of the driver options (steps 1-5 of an option read), or
// null when it cannot be opened.
void* OpenOptionKey(ULONG_PTR host);
int ReadOptionKey(void* key, const WCHAR* name, ULONG* value);
void WriteOptionKey(void* key, const WCHAR* name, const void* data, ULONG size);
void CloseOptionKey(void* key);

// 0x23201C and 0x232020.
ULONG ReadOptionRequest(const void* in, ULONG in_size, void* out, ULONG out_size, ULONG* bytes_returned);
ULONG WriteOptionRequest(const void* in, ULONG in_size);

// 0x232620 and 0x232624; `gl` adds the OpenGL host's debugger stop on a size
// mismatch.
ULONG AllocPagesRequest(const void* in, ULONG in_size, void* out, ULONG out_size, ULONG* bytes_returned, bool gl);
ULONG FreePagesRequest(const void* in, ULONG in_size);

// Blocks of the C run-time heap (the process heap), zero-filled.
void* CrtAlloc(size_t size);
bool CrtFree(void* block);

void QueryCounter(uint64_t* value);
void QueryFrequency(uint64_t* value);
void DebugPrint(const char* prefix, const char* format, va_list args);
void* MapFile(const WCHAR* name, ULONG size, HostFileMapping** record, void* (*alloc)(ULONG), void (*release)(void*));
void UnmapFile(HostFileMapping* record, void (*release)(void*));
BOOL DeleteFile(const WCHAR* name);
ULONG ProcessId();
ULONG ThreadId();
void FillStamp(uint16_t words[8]);
void NoOp();

}  // namespace host_internal
