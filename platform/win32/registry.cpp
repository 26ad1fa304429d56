// The Win32 registry calls over the shared registry store. An opened key is
// a handle that remembers its path and access; handles are counted so that
// tests see a key left open.
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/base/registry.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

struct Win32Key {
    std::string path;  // normalised store path
    REGSAM access;
};

namespace {

struct KeyState {
    std::mutex mu;
    std::unordered_map<Win32Key*, std::unique_ptr<Win32Key>> keys;
};

KeyState& State() {
    static KeyState* s = new KeyState;
    return *s;
}

// Path and access of an open key or the machine root; false for anything else.
bool KeyPath(HKEY key, std::string* path, REGSAM* access) {
    if (key == HKEY_LOCAL_MACHINE) {
        *path = "HKLM";
        *access = KEY_ALL_ACCESS;
        return true;
    }
    KeyState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.keys.find(key);
    if (it == s.keys.end()) return false;
    *path = it->second->path;
    *access = it->second->access;
    return true;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

LONG OpenKey(HKEY parent, LPCSTR sub_key, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string path;
    REGSAM parent_access;
    if (!KeyPath(parent, &path, &parent_access)) return ERROR_INVALID_HANDLE;
    if (sub_key && *sub_key) {
        if (sub_key[0] == '\\') return ERROR_BAD_PATHNAME;
        path += "\\";
        path += sub_key;
    }
    int32_t status = 0;
    if (!plat::RegOpenKey(path, &status)) return ERROR_FILE_NOT_FOUND;
    auto key = std::make_unique<Win32Key>();
    key->path = plat::RegNormalizeKey(path);
    key->access = access;
    Win32Key* k = key.get();
    KeyState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.keys.emplace(k, std::move(key));
    *result = k;
    return ERROR_SUCCESS;
}

// Answers one value into the caller's buffer.
LONG Answer(const plat::RegValue& v, const std::vector<uint8_t>& data, LPDWORD type, LPBYTE out,
            LPDWORD out_size) {
    if (type) *type = v.type;
    if (!out_size) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD need = static_cast<DWORD>(data.size());
    if (!out) {
        *out_size = need;
        return ERROR_SUCCESS;
    }
    if (*out_size < need) {
        *out_size = need;
        return ERROR_MORE_DATA;
    }
    if (need) std::memcpy(out, data.data(), need);
    *out_size = need;
    return ERROR_SUCCESS;
}

LONG Query(HKEY key, const std::string& name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size,
           bool narrow) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    std::string path;
    REGSAM access;
    if (!KeyPath(key, &path, &access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    std::optional<plat::RegValue> v = plat::RegGetValue(path, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (narrow && IsStringType(v->type)) {
        // UTF-16LE units to 8-bit characters.
        std::vector<uint8_t> text;
        for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
            unsigned u = v->data[i] | (v->data[i + 1] << 8);
            text.push_back(u <= 0xFF ? static_cast<uint8_t>(u) : '?');
        }
        return Answer(*v, text, type, data, size);
    }
    return Answer(*v, v->data, type, data, size);
}

LONG Set(HKEY key, const std::string& name, DWORD reserved, DWORD type, const BYTE* data, DWORD size,
         bool narrow) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    if (!data && size) return ERROR_NOACCESS;
    std::string path;
    REGSAM access;
    if (!KeyPath(key, &path, &access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (narrow && IsStringType(type)) {
        std::vector<uint8_t> wide;
        for (DWORD i = 0; i < size; ++i) {
            wide.push_back(data[i]);
            wide.push_back(0);
        }
        plat::RegSetValue(path, name, type, wide.data(), wide.size());
    } else {
        plat::RegSetValue(path, name, type, data, size);
    }
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyA(HKEY parent, LPCSTR sub_key, PHKEY result) {
    return OpenKey(parent, sub_key, KEY_ALL_ACCESS, result);
}

LONG RegOpenKeyExA(HKEY parent, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result) {
    if (options != 0) return ERROR_INVALID_PARAMETER;
    return OpenKey(parent, sub_key, access, result);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    return Query(key, name ? name : "", reserved, type, data, size, true);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    return Query(key, win32_internal::WideToNarrow(name), reserved, type, data, size, false);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    return Set(key, name ? name : "", reserved, type, data, size, true);
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    return Set(key, win32_internal::WideToNarrow(name), reserved, type, data, size, false);
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    KeyState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.keys.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

size_t Win32OpenKeys() {
    KeyState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.keys.size();
}

namespace win32_internal {

void ResetRegistry() {
    KeyState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.keys.clear();
}

}  // namespace win32_internal
