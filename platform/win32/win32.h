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
constexpr uint32_t ERROR_NOT_OWNER = 288;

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
    // The monitor of a device attached to the desktop: its origin on the
    // desktop and its size (0 x 0: the current display mode's).
    LONG left = 0, top = 0;
    DWORD width = 0, height = 0;
};
void Win32SetDisplayDevices(const std::vector<Win32DisplayDevice>& devices);
// The list after Win32Reset: one primary device of ours whose key is
// kWin32DefaultDisplayKey.
std::vector<Win32DisplayDevice> Win32DefaultDisplayDevices();
extern const char* const kWin32DefaultDisplayKey;

// ---- monitors ----

// The monitors are the display devices attached to the desktop, in list
// order; the primary one is the device with DISPLAY_DEVICE_PRIMARY_DEVICE.
#ifndef NIVRA_RECT_DEFINED
#define NIVRA_RECT_DEFINED
// A rectangle of pixels: left and top inside, right and bottom one past.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
#endif
struct POINT {
    LONG x;
    LONG y;
};
struct Win32Monitor;
using HMONITOR = Win32Monitor*;
constexpr DWORD MONITOR_DEFAULTTONULL = 0, MONITOR_DEFAULTTOPRIMARY = 1, MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;
struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
static_assert(sizeof(MONITORINFO) == 40);
struct MONITORINFOEXA : MONITORINFO {
    char szDevice[32];
};
static_assert(sizeof(MONITORINFOEXA) == 72);

// The monitor that holds `point`; outside every monitor: null, the primary
// or the nearest one by `flags` (null as well when no monitor exists).
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// Fills info (cbSize the size of MONITORINFO, or of MONITORINFOEXA for the
// device name as well); FALSE for an unknown monitor or another cbSize.
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);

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
constexpr DWORD FILE_APPEND_DATA = 0x4;  // write at the end only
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
// The same with an 8-bit name (characters taken as Latin-1).
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition, DWORD attributes,
                   HANDLE template_file);
// Writes all the bytes at the file's position (its end when opened with
// FILE_APPEND_DATA); overlapped writes are not modelled.
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, void* overlapped);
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

// ---- thread-local storage, critical sections, named mutexes ----

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

DWORD TlsAlloc();  // TLS_OUT_OF_INDEXES when none is left (64 slots)
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

// A re-entrant lock: a thread that holds it may enter it again.
struct CRITICAL_SECTION {
    void* impl;
};
BOOL InitializeCriticalSection(CRITICAL_SECTION* cs);  // FALSE when the fault point fires
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);

// Named mutexes are one object per name for the whole machine: a second
// create of a name opens the same mutex (ERROR_ALREADY_EXISTS). Security
// attributes are not modelled and must be null. CloseHandle closes a handle.
HANDLE CreateMutexA(void* security, BOOL initial_owner, LPCSTR name);
// A new handle of an existing named mutex; null with ERROR_FILE_NOT_FOUND
// when no mutex has the name.
constexpr DWORD MUTEX_QUERY_STATE = 0x1;
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
// Waits at most `ms` milliseconds (INFINITE is capped at one minute, then
// WAIT_TIMEOUT); a mutex is re-entrant for its owner thread.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
BOOL ReleaseMutex(HANDLE mutex);

// ---- environment ----

// Copies the value; returns its length, or the size needed (with the
// terminator) when the buffer is too small; 0 with ERROR_ENVVAR_NOT_FOUND.
constexpr uint32_t ERROR_ENVVAR_NOT_FOUND = 203;
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);  // null value removes it

// ---- the thread's GL-context word ----

// The word of the thread environment block that the OpenGL runtime and the
// driver's entry stubs read (an initial-exec thread-local word, so that
// assembler can reach it from the thread pointer).
extern "C" __thread void* Win32TebGlContext __attribute__((tls_model("initial-exec")));

// ---- windows, device contexts, bitmaps, pixel formats ----

struct Win32Window;
struct Win32Gdi;
using HWND = Win32Window*;
using HDC = Win32Gdi*;
using HBITMAP = Win32Gdi*;
using HGDIOBJ = Win32Gdi*;
using HINSTANCE = HMODULE;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_MEMDC = 10;

// A window owned by a thread (0: the calling thread), of a client size.
HWND Win32CreateWindow(DWORD thread_id, int width, int height);
// Destroys a window and the DC of its own (a window of a CS_OWNDC class);
// the other DCs stay until released, without a window.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id);
BOOL Win32GetClientSize(HWND window, int* width, int* height);

HDC GetDC(HWND window);                 // a window DC
int ReleaseDC(HWND window, HDC dc);     // 1 when released
HWND WindowFromDC(HDC dc);
DWORD GetObjectType(HGDIOBJ object);    // OBJ_DC, OBJ_MEMDC, OBJ_BITMAP, 0 when none
HDC CreateCompatibleDC(HDC dc);         // a memory DC
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);  // a display DC (OBJ_DC, no window)
std::string Win32DcDeviceName(HDC dc);  // the device a display DC was made for ("" when none)
BOOL DeleteDC(HDC dc);
HBITMAP Win32CreateBitmap(int width, int height, int bits_per_pixel);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // previous bitmap of a memory DC
HGDIOBJ GetCurrentObject(HDC dc, DWORD type);  // the memory DC's bitmap
BOOL DeleteObject(HGDIOBJ object);

struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift, cAlphaBits, cAlphaShift;
    BYTE cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
    BYTE cDepthBits, cStencilBits, cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask, dwVisibleMask, dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
constexpr DWORD PFD_DOUBLEBUFFER = 0x1;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x4;
constexpr DWORD PFD_DRAW_TO_BITMAP = 0x8;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x20;
constexpr DWORD PFD_NEED_PALETTE = 0x80;

// The pixel format of a DC: its window's (a window has one format for
// life), or a memory DC's own; 0 when none was set.
int GetPixelFormat(HDC dc);
BOOL Win32SetDcPixelFormat(HDC dc, int format);  // what gdi32's GdiSetPixelFormat stores

// ---- window classes and windows made by class ----

using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
struct Win32Resource;
using HICON = Win32Resource*;
using HCURSOR = Win32Resource*;
using HBRUSH = Win32Resource*;
using HMENU = Win32Resource*;
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
constexpr UINT CS_OWNDC = 0x20;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr uint16_t kIdiWinLogo = 32517, kIdcArrow = 32512;  // the system icon and cursor ids
constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr uint32_t ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr uint32_t ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
// A system icon or cursor by id (module null); null for another module.
HICON LoadIconA(HINSTANCE module, uint16_t id);
HCURSOR LoadCursorA(HINSTANCE module, uint16_t id);
// Registers a class by name and module (0 with ERROR_CLASS_ALREADY_EXISTS
// when the pair is taken); unregistering refuses a class with windows.
ATOM RegisterClassA(const WNDCLASSA* window_class);
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE module);
// A window of a registered class, owned by the calling thread, of the
// given size (also its client size); null when the class is unknown.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE module, LPVOID param);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// What the stand-in keeps of a window made by class: its style, its
// class's window procedure (null for a window of Win32CreateWindow).
DWORD Win32WindowStyle(HWND window);
WNDPROC Win32WindowProc(HWND window);
bool Win32IsClassRegistered(const char* class_name, HINSTANCE module);

// ---- window hooks ----

using HOOKPROC = LRESULT (*)(int code, WPARAM wparam, LPARAM lparam);
struct Win32Hook;
using HHOOK = Win32Hook*;
constexpr int WH_CALLWNDPROC = 4;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
struct CWPSTRUCT {
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
};
HHOOK SetWindowsHookExA(int id, HOOKPROC proc, HINSTANCE module, DWORD thread_id);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);
// Delivers a message to a window: runs the WH_CALLWNDPROC hooks of the
// window's thread (on the calling thread); returns how many ran.
int Win32SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// ---- modules ----

using FARPROC = void (*)();
// "gdi32" exports GdiDescribePixelFormat, GdiSetPixelFormat and
// GdiSwapBuffers after Win32Reset; a test removes one at a time.
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
void Win32RemoveModuleExport(const char* module, const char* name);
void Win32AddModuleExport(const char* module, const char* name, FARPROC entry);

// ---- display settings ----

struct DEVMODEA {
    char dmDeviceName[32];
    WORD dmSpecVersion, dmDriverVersion, dmSize, dmDriverExtra;
    DWORD dmFields;
    BYTE dmPosition[16];
    int16_t dmColor, dmDuplex, dmYResolution, dmTTOption, dmCollate;
    char dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel, dmPelsWidth, dmPelsHeight, dmDisplayFlags, dmDisplayFrequency;
    DWORD dmICMMethod, dmICMIntent, dmMediaType, dmDitherType, dmReserved1, dmReserved2;
    DWORD dmPanningWidth, dmPanningHeight;
};
static_assert(sizeof(DEVMODEA) == 156 && offsetof(DEVMODEA, dmBitsPerPel) == 104);
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
// Only the current settings of the default display are modelled.
BOOL EnumDisplaySettingsA(LPCSTR device, DWORD mode, DEVMODEA* devmode);
void Win32SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel);  // after Win32Reset 1024x768x32

// ---- live objects of the window side ----

size_t Win32LiveWindows();
size_t Win32LiveClasses();
size_t Win32LiveDcs();          // window, memory and display DCs
size_t Win32LiveHooks();
size_t Win32LiveMutexHandles();
size_t Win32LiveTlsSlots();
size_t Win32LiveCriticalSections();
size_t Win32LoadedModules();    // LoadLibraryA references not yet freed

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
