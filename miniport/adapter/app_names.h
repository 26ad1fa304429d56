// The name tables of application detection, stored scrambled (see
// AppNameKey). Each table ends with an entry whose name is null.
#pragma once
#include <cstddef>
#include <cstdint>
#include "miniport/adapter/app_detection.h"

struct AppNameEntry {
    uint32_t id;
    const uint8_t* name;  // scrambled, not terminated
    uint32_t length;
};

// A name scrambled at compile time: the plain text does not reach the data.
template <size_t N>
struct ScrambledName {
    uint8_t bytes[N - 1];
    constexpr ScrambledName(const char (&text)[N]) : bytes{} {
        for (size_t i = 0; i + 1 < N; ++i) {
            bytes[i] = static_cast<uint8_t>(AppUpper(static_cast<uint8_t>(text[i])) ^ AppNameKey(i));
        }
    }
};

constexpr uint32_t kAppNameTableCount = 5;
// Tables 1 to 5 (index 0 to 4): 1 first-table modules, 2 second-table
// modules (id = value), 3 tracked processes, 4 keep-once applications,
// 5 applications also matched by their short name.
extern const AppNameEntry* const kAppNameTables[kAppNameTableCount];
