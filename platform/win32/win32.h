// User-mode services of the simulated machine, in the shape the user-mode
// drivers call them: private heaps, executable memory, the registry over the
// shared store, display devices, the version information, files and file
// mappings inside the sandbox, the module path, process and thread ids, the
// performance counter and debug output. Types and constants are our own.
//
// Every injectable operation runs a fault point ("win32.<Function>"; heap
// blocks also run "alloc" / "alloc.heap" of the allocation tracker), and
// the accounting functions at the end report what is still open.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "platform/base/registry.h"
#include "platform/base/status.h"
#include "platform/base/types.h"

using UINT = uint32_t;
using UINT_PTR = uintptr_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using REGSAM = DWORD;

struct Win32Module;
using HMODULE = Win32Module*;
struct Win32Key;
using HKEY = Win32Key*;
using PHKEY = HKEY*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_BAD_PATHNAME = 161;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_FILE_INVALID = 1006;
constexpr uint32_t ERROR_INVALID_ADDRESS = 487;
constexpr uint32_t ERROR_NOACCESS = 998;

DWORD GetLastError();
void SetLastError(DWORD error);

// ---- heaps ----

constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
constexpr DWORD HEAP_GROWABLE = 0x00000002;
constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
constexpr DWORD HEAP_CREATE_ENABLE_EXECUTE = 0x00040000;

// A heap never hands out executable memory: HeapCreate refuses
// HEAP_CREATE_ENABLE_EXECUTE (ERROR_NOT_SUPPORTED); generated code goes to
// the executable memory below. Blocks are always zero-filled. A nonzero
// maximum caps the heap's live bytes.
HANDLE HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);
BOOL HeapDestroy(HANDLE heap);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);  // (SIZE_T)-1 when not a block
HANDLE GetProcessHeap();

// Checks whether memory can be read (and written) without touching it in a
// way that faults: a freed heap block and an unmapped or read-only page
// answer TRUE ("bad"). The write check rewrites the first byte with itself.
BOOL IsBadReadPtr(LPCVOID p, UINT_PTR size);
BOOL IsBadWritePtr(LPVOID p, UINT_PTR size);

// ---- executable memory ----

// Memory for generated code, with two views of the same pages: a writable
// one (read/write, never executable) to emit into and an executable one
// (read/execute, never writable) to run. No page is writable and executable
// at once.
struct ExecMemory {
    void* writable;
    const void* executable;
    SIZE_T size;  // rounded up to whole pages
};
BOOL ExecMemoryAlloc(SIZE_T size, ExecMemory* out);
BOOL ExecMemoryFree(ExecMemory* mem);  // clears *mem
// The executable address of a writable address inside a block, or null.
const void* ExecMemoryExecutableOf(const void* writable);

// ---- registry ----

inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
using plat::REG_NONE;
using plat::REG_SZ;
using plat::REG_EXPAND_SZ;
using plat::REG_BINARY;
using plat::REG_DWORD;
using plat::REG_MULTI_SZ;
using plat::REG_QWORD;

// Keys are opened below HKEY_LOCAL_MACHINE or below an opened key; the open
// runs the store's fault points ("reg.open"). Results are Win32 error codes.
LONG RegOpenKeyA(HKEY parent, LPCSTR sub_key, PHKEY result);
LONG RegOpenKeyExA(HKEY parent, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
// With `data` null only the size is answered; a buffer that is too small
// answers ERROR_MORE_DATA and the size needed. The A form converts string
// values to 8-bit text.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD data_size);
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD data_size);
// Needs a key opened with KEY_SET_VALUE (RegOpenKeyA opens for all access).
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegCloseKey(HKEY key);

// ---- display devices ----

constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;

struct DISPLAY_DEVICEA {
    DWORD cb;
    char DeviceName[32];
    char DeviceString[128];
    DWORD StateFlags;
    char DeviceID[128];
    char DeviceKey[128];
};
static_assert(sizeof(DISPLAY_DEVICEA) == 424);

// Fills `device` with entry `index` of the display-device list; FALSE past
// the end, for a nonzero `device_name` (monitors are not modelled) or when
// device->cb is below the record's size.
BOOL EnumDisplayDevicesA(LPCSTR device_name, DWORD index, DISPLAY_DEVICEA* device, DWORD flags);

struct Win32DisplayDevice {
    std::string name;       // "\\.\DISPLAY1"
    std::string description;
    DWORD state_flags;
    std::string device_id;  // "PCI\VEN_5A51&DEV_4A60&..."
    std::string device_key; // "\Registry\Machine\System\..."
};
void Win32SetDisplayDevices(const std::vector<Win32DisplayDevice>& devices);
// The list after Win32Reset: one primary device of ours whose key is
// kWin32DefaultDisplayKey.
std::vector<Win32DisplayDevice> Win32DefaultDisplayDevices();
extern const char* const kWin32DefaultDisplayKey;

// ---- version information ----

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// FALSE when dwOSVersionInfoSize is not the record's size.
BOOL GetVersionExA(OSVERSIONINFOA* info);
// Sets the version answered (after Win32Reset: NT 6.0, build 6000, no service text).
void Win32SetVersion(DWORD platform, DWORD major, DWORD minor, DWORD build, const char* service_text);

// ---- files and file mappings (inside the sandbox) ----

constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;
constexpr DWORD FILE_MAP_EXECUTE = 0x0020;

// Paths are confined to the sandbox (plat::SandboxResolve); a path that
// would leave it, or a symbolic link, is refused with ERROR_BAD_PATHNAME /
// ERROR_ACCESS_DENIED. Security attributes and templates are not modelled
// and must be null.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD attributes, HANDLE template_file);
// A read-write mapping larger than the file grows the file to its size;
// size 0 maps the whole file (an empty file cannot be mapped).
HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD size_high, DWORD size_low,
                          LPCWSTR name);
// Executable views are refused.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID view);
BOOL DeleteFileW(LPCWSTR name);
BOOL CloseHandle(HANDLE handle);

// ---- module, process, time, debug output ----

// Copies the executable's path (truncated to size - 1 characters and
// terminated when the buffer is short, with ERROR_INSUFFICIENT_BUFFER);
// returns the characters copied, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
void Win32SetModuleFileName(const std::string& path);  // after Win32Reset: "C:\Nivra\nivra-demo.exe"

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);  // 10 MHz

// Appends the text to the log capture (source User).
void OutputDebugStringA(LPCSTR text);

// ---- accounting and reset ----

size_t Win32HeapsLive();                       // heaps created and not destroyed (process heap excluded)
size_t Win32HeapBlocksLive(HANDLE heap);       // live blocks of one heap
bool Win32IsLiveHeapBlock(const void* p);      // a live block of any heap
size_t Win32OpenHandles();                     // files and mappings
size_t Win32OpenKeys();                        // registry keys
size_t Win32LiveViews();                       // mapped file views
size_t Win32ExecBlocksLive();

// Frees every heap, block, executable block, handle, key and view, and puts
// the display list, version and module path back to their defaults.
void Win32Reset();
