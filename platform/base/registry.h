// The registry store shared by the kernel and user-mode stand-ins. Key paths
// are case-insensitive and use backslashes ("\Registry\Machine\System\..." or
// "HKLM\..."; both spellings of the machine root name the same keys). Values
// are typed; every change is appended to a change log that tests read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

enum RegType : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

struct RegValue {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;  // wide strings are stored as UTF-16LE with terminator
};

struct RegChange {
    std::string key;    // normalised key path
    std::string name;   // value name as written
    uint32_t type;
    std::vector<uint8_t> data;
    bool deleted;
};

// Key paths are normalised: separators ('\\' or '/') collapsed, the
// machine root spelled "\REGISTRY\MACHINE" whether written "HKLM",
// "HKEY_LOCAL_MACHINE" or "\Registry\Machine", and the whole path upper-cased,
// so that paths compare without regard to case.
// e.g. "HKLM\System\Foo" -> "\REGISTRY\MACHINE\SYSTEM\FOO".
std::string RegNormalizeKey(const std::string& path);

bool RegKeyExists(const std::string& key);
void RegCreateKey(const std::string& key);

// Opening a key runs through fault point "reg.open" (and
// "reg.open:" + RegNormalizeKey(key) for one key): an armed point makes the
// open fail. Both points count every open.
bool RegOpenKey(const std::string& key);
// The same, reporting why: STATUS_SUCCESS, the armed fault status, or
// STATUS_OBJECT_NAME_NOT_FOUND for a missing key.
bool RegOpenKey(const std::string& key, int32_t* status);

// Setting a value creates its key (and the parents) when missing. Value
// names compare without regard to case.
void RegSetValue(const std::string& key, const std::string& name, uint32_t type,
                 const void* data, size_t size);
void RegSetDword(const std::string& key, const std::string& name, uint32_t value);
void RegSetBinary(const std::string& key, const std::string& name, const void* data, size_t size);
void RegSetWideString(const std::string& key, const std::string& name, const std::u16string& s);
bool RegDeleteValue(const std::string& key, const std::string& name);

std::optional<RegValue> RegGetValue(const std::string& key, const std::string& name);
std::optional<uint32_t> RegGetDword(const std::string& key, const std::string& name);
std::vector<std::string> RegValueNames(const std::string& key);

// A snapshot of the log taken at the call (per thread; valid until the same
// thread calls again).
const std::vector<RegChange>& RegChangeLog();
std::vector<RegChange> RegChangeLogCopy();
void RegClearChangeLog();
void RegClearAll();  // empties the store and the log

// Loads values from a small text file:
//   [HKLM\System\CurrentControlSet\...]   a key
//   "Name"=dword:0000000a                 REG_DWORD (hex)
//   "Name"=hex:01,02,ff                   REG_BINARY
//   "Name"="text"                         wide string (REG_SZ)
// Blank lines and lines starting with ';' or '#' are skipped.
// Returns false (with a message in *error) on the first malformed line; a
// malformed text changes nothing in the store.
bool RegLoadText(const std::string& text, std::string* error = nullptr);
bool RegLoadFile(const std::string& path, std::string* error = nullptr);

}  // namespace plat
