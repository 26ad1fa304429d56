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

// Key paths are normalised: separators collapsed, "HKLM" and
// "\Registry\Machine" unified, compared without regard to case.
std::string RegNormalizeKey(const std::string& path);

bool RegKeyExists(const std::string& key);
void RegCreateKey(const std::string& key);

// Opening a key runs through fault point "reg.open" (and "reg.open:<key>"
// for one key): an armed point makes the open fail.
bool RegOpenKey(const std::string& key);

void RegSetValue(const std::string& key, const std::string& name, uint32_t type,
                 const void* data, size_t size);
void RegSetDword(const std::string& key, const std::string& name, uint32_t value);
void RegSetBinary(const std::string& key, const std::string& name, const void* data, size_t size);
void RegSetWideString(const std::string& key, const std::string& name, const std::u16string& s);
bool RegDeleteValue(const std::string& key, const std::string& name);

std::optional<RegValue> RegGetValue(const std::string& key, const std::string& name);
std::optional<uint32_t> RegGetDword(const std::string& key, const std::string& name);
std::vector<std::string> RegValueNames(const std::string& key);

const std::vector<RegChange>& RegChangeLog();
void RegClearChangeLog();
void RegClearAll();  // empties the store and the log

// Loads values from a small text file:
//   [HKLM\System\CurrentControlSet\...]   a key
//   "Name"=dword:0000000a                 REG_DWORD (hex)
//   "Name"=hex:01,02,ff                   REG_BINARY
//   "Name"="text"                         wide string (REG_SZ)
// Blank lines and lines starting with ';' or '#' are skipped.
// Returns false (with a message in *error) on the first malformed line.
bool RegLoadText(const std::string& text, std::string* error = nullptr);
bool RegLoadFile(const std::string& path, std::string* error = nullptr);

}  // namespace plat
