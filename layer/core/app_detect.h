// Application detection: the id of the running executable, found from its
// file name, for the layer's per-application workarounds. Names are kept and
// compared only in scrambled form (upper-cased, then each byte combined with
// a mask that depends on its position).
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

constexpr ULONG kAppNameMaxChars = 1024;
constexpr ULONG kAppIdNone = 0;
constexpr ULONG kAppIdReportedAsNone = 166;   // a stored id that is reported as 0
constexpr ULONG kAppIdMarkedValue1 = 176;     // flag 3 with value 1
constexpr ULONG kAppIdMarkedValue2 = 177;     // flag 3 with value 2

// Ids of the applications the tables recognise.
constexpr ULONG kAppIdTideforge = 0x101;      // table C
constexpr ULONG kAppIdEmberline = 0x102;      // table D
constexpr ULONG kAppIdGlassHarbor = 0x110;    // table E
constexpr ULONG kAppIdVoltMeadow = 0x111;     // table E
constexpr ULONG kAppIdCinderPeak = 0x112;     // table E

// Mask byte of position `i` (its top bit is set, so a character below 0x80
// never scrambles to 0).
constexpr uint8_t AppScrambleMask(size_t i) { return static_cast<uint8_t>(0x80 | ((i * 37 + 0x5B) & 0x7F)); }
constexpr uint8_t AppScrambleChar(char c, size_t i) {
    uint8_t u = static_cast<uint8_t>(c);
    if (u >= 'a' && u <= 'z') u = static_cast<uint8_t>(u - 'a' + 'A');
    return static_cast<uint8_t>(u ^ AppScrambleMask(i));
}

// Scrambles `name` (up to its terminator or kAppNameMaxChars characters)
// into `out`, which gets a terminating 0; returns the length.
size_t AppScrambleName(const char* name, uint8_t out[kAppNameMaxChars + 1]);

// Id of the running executable; 0 when its path cannot be read or the name
// is unknown.
ULONG CtxGetApplicationId();
// Looks `name` up in the tables; each output is optional and written only
// when given (flags 1 and 2 are cleared first).
ULONG CtxMatchApplication(const char* name, ULONG* flag1, ULONG* flag2, ULONG* flag3, ULONG* value4);
// 1 when `raw_name` is an 11-character short name with '~' as its seventh
// character and the first min(6, length of the table name) bytes of the
// scrambled table name equal those of the scrambled name; else 0.
ULONG CtxMatchShortName(const uint8_t* scrambled_name, const uint8_t* table_name, const char* raw_name);
