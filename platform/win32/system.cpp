// Display devices, version information, module path, process and thread
// ids, the performance counter, debug output, the last-error word, and the
// reset of the whole stand-in.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

const char* const kWin32DefaultDisplayKey =
    "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\"
    "{5A51D000-4E49-5652-4100-000000000001}\\0000";

namespace {

struct SystemState {
    std::mutex mu;
    std::vector<Win32DisplayDevice> displays;
    OSVERSIONINFOA version{};
    std::string module_path;
    SystemState() { SetDefaults(); }
    void SetDefaults() {
        displays = Win32DefaultDisplayDevices();
        version = OSVERSIONINFOA{};
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        version.dwMajorVersion = 6;
        version.dwMinorVersion = 0;
        version.dwBuildNumber = 6000;
        version.dwPlatformId = VER_PLATFORM_WIN32_NT;
        module_path = "C:\\Nivra\\nivra-demo.exe";
    }
};

SystemState& State() {
    static SystemState* s = new SystemState;
    return *s;
}

thread_local DWORD t_last_error = 0;

void CopyText(char* dst, size_t cap, const std::string& src) {
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

}  // namespace

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD error) { t_last_error = error; }

std::vector<Win32DisplayDevice> Win32DefaultDisplayDevices() {
    return {Win32DisplayDevice{"\\\\.\\DISPLAY1", "Nivra Graphics Brenix HD",
                               DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE,
                               "PCI\\VEN_5A51&DEV_4A60&SUBSYS_00000000&REV_01", kWin32DefaultDisplayKey}};
}

void Win32SetDisplayDevices(const std::vector<Win32DisplayDevice>& devices) {
    SystemState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.displays = devices;
}

BOOL EnumDisplayDevicesA(LPCSTR device_name, DWORD index, DISPLAY_DEVICEA* device, DWORD flags) {
    if (!device || device->cb < sizeof(DISPLAY_DEVICEA) || device_name) return FALSE;
    SystemState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (index >= s.displays.size()) return FALSE;
    const Win32DisplayDevice& d = s.displays[index];
    DWORD cb = device->cb;
    std::memset(device, 0, sizeof(DISPLAY_DEVICEA));
    device->cb = cb;
    CopyText(device->DeviceName, sizeof device->DeviceName, d.name);
    CopyText(device->DeviceString, sizeof device->DeviceString, d.description);
    device->StateFlags = d.state_flags;
    CopyText(device->DeviceID, sizeof device->DeviceID, d.device_id);
    CopyText(device->DeviceKey, sizeof device->DeviceKey, d.device_key);
    return TRUE;
}

// ---- monitors ----

namespace {

// Handles are 1 + the index of the device in the list.
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index) + 1); }

RECT MonitorRect(const Win32DisplayDevice& d) {
    DWORD width = d.width, height = d.height;
    if (!width || !height) {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
            width = mode.dmPelsWidth;
            height = mode.dmPelsHeight;
        }
    }
    return RECT{d.left, d.top, d.left + static_cast<LONG>(width), d.top + static_cast<LONG>(height)};
}

bool OnDesktop(const Win32DisplayDevice& d) { return (d.state_flags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0; }

int64_t DistanceSquared(const RECT& r, POINT p) {
    const int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    const int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

}  // namespace

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    SystemState& s = State();
    std::vector<Win32DisplayDevice> displays;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        displays = s.displays;
    }
    size_t primary = displays.size(), nearest = displays.size();
    int64_t best = INT64_MAX;
    for (size_t i = 0; i < displays.size(); ++i) {
        if (!OnDesktop(displays[i])) continue;
        const int64_t d = DistanceSquared(MonitorRect(displays[i]), point);
        if (d == 0) return MonitorHandle(i);
        if (d < best) {
            best = d;
            nearest = i;
        }
        if ((displays[i].state_flags & DISPLAY_DEVICE_PRIMARY_DEVICE) && primary == displays.size()) primary = i;
    }
    if (flags == MONITOR_DEFAULTTOPRIMARY) {
        if (primary == displays.size()) primary = nearest;  // no device marked primary: the first one found
        return primary < displays.size() ? MonitorHandle(primary) : nullptr;
    }
    if (flags == MONITOR_DEFAULTTONEAREST && nearest < displays.size()) return MonitorHandle(nearest);
    return nullptr;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA))) return FALSE;
    const size_t index = reinterpret_cast<uintptr_t>(monitor) - 1;
    Win32DisplayDevice d;
    {
        SystemState& s = State();
        std::lock_guard<std::mutex> lock(s.mu);
        if (!monitor || index >= s.displays.size() || !OnDesktop(s.displays[index])) return FALSE;
        d = s.displays[index];
    }
    info->rcMonitor = MonitorRect(d);
    info->rcWork = info->rcMonitor;
    info->dwFlags = (d.state_flags & DISPLAY_DEVICE_PRIMARY_DEVICE) ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXA))
        CopyText(static_cast<MONITORINFOEXA*>(info)->szDevice, sizeof(MONITORINFOEXA::szDevice), d.name);
    return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (plat::FaultHit("win32.GetVersionExA")) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    SystemState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    *info = s.version;
    return TRUE;
}

void Win32SetVersion(DWORD platform, DWORD major, DWORD minor, DWORD build, const char* service_text) {
    SystemState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.version = OSVERSIONINFOA{};
    s.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    s.version.dwPlatformId = platform;
    s.version.dwMajorVersion = major;
    s.version.dwMinorVersion = minor;
    s.version.dwBuildNumber = build;
    CopyText(s.version.szCSDVersion, sizeof s.version.szCSDVersion, service_text ? service_text : "");
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (plat::FaultHit("win32.GetModuleFileNameA")) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    if (module != nullptr) {  // only the executable's own module is modelled
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    SystemState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    const std::string& p = s.module_path;
    if (p.size() >= size) {
        std::memcpy(buffer, p.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, p.data(), p.size());
    buffer[p.size()] = '\0';
    return static_cast<DWORD>(p.size());
}

void Win32SetModuleFileName(const std::string& path) {
    SystemState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.module_path = path;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
    if (!counter) return FALSE;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    counter->QuadPart = static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = 10000000;
    return TRUE;
}

void OutputDebugStringA(LPCSTR text) { plat::LogWrite(plat::LogSource::User, text ? text : ""); }

void Win32Reset() {
    win32_internal::ResetFiles();
    win32_internal::ResetRegistry();
    win32_internal::ResetExecMemory();
    win32_internal::ResetHeaps();
    win32_internal::ResetSystem();
    win32_internal::ResetSync();
    win32_internal::ResetGdi();
    win32_internal::ResetKmt();
    SetLastError(0);
}

namespace win32_internal {

std::string Utf16ToUtf8(const WCHAR* s) {
    std::string out;
    if (!s) return out;
    for (size_t i = 0; s[i]; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = '?';
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string WideToNarrow(const WCHAR* s) {
    std::string out;
    if (!s) return out;
    for (size_t i = 0; s[i]; ++i) out += s[i] <= 0xFF ? static_cast<char>(s[i]) : '?';
    return out;
}

void ResetSystem() {
    SystemState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.SetDefaults();
}

}  // namespace win32_internal
