// The process's own memory mappings as /proc/self/maps lists them, for tests
// of what a mapping may do.
#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace nivra_test {

// Calls `f(lo, hi, perms)` for each mapping until it returns true; returns
// whether one did.
template <typename F>
bool AnyMapping(F f) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && f(lo, hi, perms)) return true;
    }
    return false;
}

// Permissions ("rw-p", "r-xs", ...) of the mapping that holds `p` (empty: none).
inline std::string MappingPerms(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    std::string found;
    AnyMapping([&](unsigned long lo, unsigned long hi, const char* perms) {
        if (a < lo || a >= hi) return false;
        found = perms;
        return true;
    });
    return found;
}

// Whether any mapping is writable and executable at once.
inline bool AnyWritableExecutableMapping() {
    return AnyMapping([](unsigned long, unsigned long, const char* perms) { return perms[1] == 'w' && perms[2] == 'x'; });
}

}  // namespace nivra_test
