// Detection of the running application from the images processes load: a
// load-image notify routine recognises executables (and companion modules)
// by name and records an application id in the hardware state of every
// started adapter; a process notify routine forgets it when the recognised
// process exits. The notify routines are installed with the first adapter
// that starts and removed with the last one that stops.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/ntos/ntos.h"

struct HwState;

// Ids with a meaning of their own.
constexpr uint32_t kAppIdNone = 0;
constexpr uint32_t kAppIdIgnored = 166;      // recognised, but counts as none
constexpr uint32_t kAppIdCombined1 = 176;    // first-table module with second-table value 1
constexpr uint32_t kAppIdCombined2 = 177;    // ... with second-table value 2

// Longest file or directory name examined (the name buffers hold 256 bytes).
constexpr size_t kAppNameMax = 255;

// Adds the adapter to those that receive the application id, installing the
// notify routines for the first one. The kernel's status of the
// installation; the adapter is not added when it fails.
NTSTATUS AppDetectionRegister(HwState* hw);
// Removes the adapter (nothing when it was not added); the notify routines
// go with the last one.
void AppDetectionUnregister(HwState* hw);
// Forgets every adapter and the detection state; the driver's load starts
// from here. The notify routines must not be installed.
void AppDetectionReset();

void AppDetectionLoadImageNotify(UNICODE_STRING* full_image_name, HANDLE process_id,
                                 IMAGE_INFO* image_info);
void AppDetectionProcessNotify(HANDLE parent_id, HANDLE process_id, BOOLEAN create);

// The driver-wide detection state.
struct AppDetectionState {
    HANDLE process_id;      // the recognised (or tracked) process, or null
    uint8_t keep_once;      // its first exit keeps it remembered
    uint8_t first_table;    // a first-table module was seen
    uint32_t second_table;  // value of the last second-table module, or 0
    uint32_t application_id;
    uint32_t adapters;      // adapters that receive the id
};
AppDetectionState AppDetectionSnapshot();

// The scrambling of names: character c at position i becomes
// upper(c) ^ AppNameKey(i).
constexpr uint8_t AppNameKey(size_t position) {
    return static_cast<uint8_t>(((position * 7 + 5) & 0x0F) | 0x10);
}
constexpr uint8_t AppUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
