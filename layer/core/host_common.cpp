// What both hosts answer the same way: the operating-system class, the
// primary display device's registry key and the driver options under it,
// the page-block requests, and the plain system services.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layer/core/host_internal.h"
#include "layer/core/host_requests.h"
#include "layer/core/host_services.h"
#include "platform/base/log.h"
#include "platform/win32/win32.h"

namespace {

constexpr size_t kDebugBufferBytes = 0x10000;  // one 64 KB line at most
constexpr const char kMachinePrefix[] = "\\registry\\machine\\";

// Length of a wide name inside `bytes`, or -1 when it has no terminator there.
long WideLength(const void* in, ULONG bytes) {
    const WCHAR* s = static_cast<const WCHAR*>(in);
    const ULONG chars = bytes / sizeof(WCHAR);
    for (ULONG i = 0; i < chars; ++i)
        if (s[i] == 0) return static_cast<long>(i);
    return -1;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ULONG HostGetOsClass() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v)) return 0;
    if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (v.dwMajorVersion != 4) return 0;
        if (v.dwMinorVersion == 0) {
            const char* t = v.szCSDVersion;
            size_t i = 0;
            while (i < sizeof v.szCSDVersion && t[i] == ' ') ++i;
            char c = i < sizeof v.szCSDVersion ? t[i] : '\0';
            if (c == '\0' || c == 'A') return 1;
            if (c == 'B' || c == 'C') return 2;
            return 0;
        }
        return v.dwMinorVersion >= 10 ? 10 : 0;
    }
    if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (v.dwMajorVersion == 4) return 100;
        if (v.dwMajorVersion == 5) return 110;
        if (v.dwMajorVersion >= 6) return 120;
    }
    return 0;
}

int HostGetDisplayKey(char key[kHostDisplayKeyChars], ULONG* device_id) {
    if (!key) return 0;
    key[0] = '\0';
    DISPLAY_DEVICEA dev{};
    bool found = false;
    for (DWORD i = 0;; ++i) {
        std::memset(&dev, 0, sizeof dev);
        dev.cb = sizeof dev;
        if (!EnumDisplayDevicesA(nullptr, i, &dev, 0)) break;
        if (dev.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) {
            found = true;
            break;
        }
    }
    if (!found) return 0;
    dev.DeviceKey[sizeof dev.DeviceKey - 1] = '\0';
    dev.DeviceID[sizeof dev.DeviceID - 1] = '\0';
    std::string k = dev.DeviceKey;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const size_t prefix = sizeof kMachinePrefix - 1;
    if (k.compare(0, prefix, kMachinePrefix) == 0) k.erase(0, prefix);
    if (k.size() >= kHostDisplayKeyChars) k.resize(kHostDisplayKeyChars - 1);
    std::memcpy(key, k.c_str(), k.size() + 1);
    if (device_id) {
        *device_id = 0;
        const char* dev_text = std::strstr(dev.DeviceID, "&DEV_");
        if (dev_text) {
            ULONG id = 0;
            for (int i = 0; i < 4; ++i) {
                int d = HexDigit(dev_text[5 + i]);
                if (d < 0) break;
                id = (id << 4) | static_cast<ULONG>(d);
            }
            *device_id = id;
        }
    }
    return 1;
}

namespace host_internal {

void* OpenOptionKey(ULONG_PTR host) {
    char key[kHostDisplayKeyChars];
    ULONG device_id = 0;
    HostGetDisplayKey(key, &device_id);
    std::string path = key;
    if (HostGetOsClass() < 100) path += "\\OPTIONS";
    HKEY h = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &h) != ERROR_SUCCESS) return nullptr;
    return h;
}

int ReadOptionKey(void* key, const WCHAR* name, ULONG* value) {
    if (!key || !name) return 0;
    HKEY h = static_cast<HKEY>(key);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(h, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) return 0;
    // Any type: the value's first four bytes.
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(h, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS || size == 0) return 0;
    ULONG v = 0;
    std::memcpy(&v, data.data(), size < sizeof v ? size : sizeof v);
    if (value) *value = v;
    return 1;
}

void WriteOptionKey(void* key, const WCHAR* name, const void* data, ULONG size) {
    if (!key || !name || !data || size == 0) return;
    RegSetValueExW(static_cast<HKEY>(key), name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

void CloseOptionKey(void* key) {
    if (key) RegCloseKey(static_cast<HKEY>(key));
}

ULONG ReadOptionRequest(const void* in, ULONG in_size, void* out, ULONG out_size, ULONG* bytes_returned) {
    if (!in || WideLength(in, in_size) < 0 || !out || out_size < sizeof(ULONG)) return kHostReqNotServed;
    void* key = OpenOptionKey(0);
    if (!key) return kHostReqServed;  // absent: nothing answered
    ULONG value = 0;
    if (ReadOptionKey(key, static_cast<const WCHAR*>(in), &value)) {
        std::memcpy(out, &value, sizeof value);
        if (bytes_returned) *bytes_returned = sizeof value;
    }
    CloseOptionKey(key);
    return kHostReqServed;
}

ULONG WriteOptionRequest(const void* in, ULONG in_size) {
    if (!in || in_size != sizeof(HostWriteOptionIn)) return kHostReqNotServed;
    HostWriteOptionIn rec;
    std::memcpy(&rec, in, sizeof rec);
    if (!(rec.flags & kHostWriteOptionFlagWrite)) return kHostReqServed;
    if (!rec.name || !rec.data || rec.size == 0) return kHostReqServed;
    void* key = OpenOptionKey(0);
    if (!key) return kHostReqServed;
    WriteOptionKey(key, rec.name, rec.data, rec.size);
    CloseOptionKey(key);
    return kHostReqServed;
}

ULONG AllocPagesRequest(const void* in, ULONG in_size, void* out, ULONG out_size, ULONG* bytes_returned, bool gl) {
    constexpr ULONG kSize = sizeof(HostPageBlockRequest);
    if (!in || !out || in_size != kSize || out_size != kSize) {
        if (gl) plat::DebuggerStop("page block request of the wrong size");
        return kHostReqNotServed;
    }
    HostPageBlockRequest req;
    std::memcpy(&req, in, kSize);
    // The heap takes a 32-bit size: refuse what does not fit instead of wrapping.
    const uint64_t bytes = static_cast<uint64_t>(req.page_count) * 4096u;
    if (bytes > 0xFFFFFFFFu) return kHostReqNotServed;
    void* block = CrtAlloc(static_cast<size_t>(bytes));
    if (!block) return kHostReqNotServed;
    HostPageBlockRequest answer;
    std::memcpy(&answer, out, kSize);
    answer.page_count = req.page_count;
    answer.block = block;
    answer.block_copy = block;
    std::memcpy(out, &answer, kSize);
    if (bytes_returned) *bytes_returned = kSize;
    return kHostReqServed;
}

ULONG FreePagesRequest(const void* in, ULONG in_size) {
    if (!in || in_size != sizeof(HostPageBlockRequest)) return kHostReqNotServed;
    HostPageBlockRequest req;
    std::memcpy(&req, in, sizeof req);
    if (req.block) CrtFree(req.block);
    return kHostReqNotServed;  // this request answers 1 either way
}

void* CrtAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); }
bool CrtFree(void* block) { return block && HeapFree(GetProcessHeap(), 0, block); }

void QueryCounter(uint64_t* value) {
    LARGE_INTEGER li{};
    QueryPerformanceCounter(&li);
    *value = static_cast<uint64_t>(li.QuadPart);
}

void QueryFrequency(uint64_t* value) {
    LARGE_INTEGER li{};
    QueryPerformanceFrequency(&li);
    *value = static_cast<uint64_t>(li.QuadPart);
}

void DebugPrint(const char* prefix, const char* format, va_list args) {
    // Bounded: a long text is cut at the buffer's end, never written past it.
    std::unique_ptr<char[]> buf(new char[kDebugBufferBytes]);
    int n = 0;
    if (prefix) n = std::snprintf(buf.get(), kDebugBufferBytes, "%s", prefix);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) >= kDebugBufferBytes) n = kDebugBufferBytes - 1;
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buf.get() + n, kDebugBufferBytes - static_cast<size_t>(n), format, copy);
    va_end(copy);
    std::printf("%s\n", buf.get());
    OutputDebugStringA(buf.get());
}

void* MapFile(const WCHAR* name, ULONG size, HostFileMapping** record, void* (*alloc)(ULONG),
              void (*release)(void*)) {
    if (!name || !record) return nullptr;
    *record = nullptr;
    HANDLE file = CreateFileW(name, GENERIC_ALL, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, size, nullptr);
    // The mapping keeps the file; its own handle is not needed any more.
    CloseHandle(file);
    if (!mapping) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        return nullptr;
    }
    auto* rec = static_cast<HostFileMapping*>(alloc(sizeof(HostFileMapping)));
    if (!rec) {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return nullptr;
    }
    rec->mapping = mapping;
    rec->view = view;
    *record = rec;
    return view;
}

void UnmapFile(HostFileMapping* record, void (*release)(void*)) {
    if (!record) return;
    HANDLE mapping = record->mapping;
    void* view = record->view;
    release(record);
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
}

BOOL DeleteFile(const WCHAR* name) { return DeleteFileW(name); }
ULONG ProcessId() { return GetCurrentProcessId(); }
ULONG ThreadId() { return GetCurrentThreadId(); }

void FillStamp(uint16_t words[8]) {
    static constexpr uint16_t kStamp[8] = {2005, 2, 1, 0, 1, 1, 0, 1};
    std::memcpy(words, kStamp, sizeof kStamp);
}

void NoOp() {}

}  // namespace host_internal
