// Application detection over five name tables kept in scrambled form: A
// (names: flag 3), B (value 4), C (flag 1 and an id), D (flag 2 and an id)
// and E (an id, also by short name).
#include "layer/core/app_detect.h"

#include <array>
#include <cstring>

#include "platform/win32/win32.h"

namespace {

constexpr size_t kMaxTableName = 32;

// A table name as the binary keeps it: scrambled at compile time.
struct ScrambledName {
    uint8_t bytes[kMaxTableName + 1];
    size_t length;
};

template <size_t N>
constexpr ScrambledName Scramble(const char (&plain)[N]) {
    static_assert(N - 1 <= kMaxTableName, "table names are short");
    ScrambledName s{};
    for (size_t i = 0; i + 1 < N; ++i) s.bytes[i] = AppScrambleChar(plain[i], i);
    s.bytes[N - 1] = 0;
    s.length = N - 1;
    return s;
}

struct AppEntry {
    ULONG id;
    const ScrambledName* name;  // null ends a table
};

constexpr ScrambledName kFlatTest = Scramble("FLATTEST.EXE");
constexpr ScrambledName kKestrelView = Scramble("KESTRELVIEW.EXE");
constexpr ScrambledName kQuarryDemo = Scramble("QUARRYDEMO.EXE");
constexpr ScrambledName kLanternMark = Scramble("LANTERNMARK.EXE");
constexpr ScrambledName kTideforge = Scramble("TIDEFORGE.EXE");
constexpr ScrambledName kEmberline = Scramble("EMBERLINE.EXE");
constexpr ScrambledName kGlassHarbor = Scramble("GLASSHARBOR.EXE");
constexpr ScrambledName kVoltMeadow = Scramble("VOLTMEADOW.EXE");
constexpr ScrambledName kCinderPeak = Scramble("CINDERPEAK.EXE");
constexpr ScrambledName kNullCheck = Scramble("NULLCHECK.EXE");

constexpr AppEntry kTableA[] = {{0, &kFlatTest}, {0, &kKestrelView}, {0, nullptr}};
constexpr AppEntry kTableB[] = {{1, &kQuarryDemo}, {2, &kLanternMark}, {0, nullptr}};
constexpr AppEntry kTableC[] = {{kAppIdTideforge, &kTideforge}, {0, nullptr}};
constexpr AppEntry kTableD[] = {{kAppIdEmberline, &kEmberline}, {0, nullptr}};
constexpr AppEntry kTableE[] = {{kAppIdGlassHarbor, &kGlassHarbor},
                                {kAppIdVoltMeadow, &kVoltMeadow},
                                {kAppIdCinderPeak, &kCinderPeak},
                                {kAppIdReportedAsNone, &kNullCheck},
                                {0, nullptr}};

// Equal scrambled bytes up to and including the terminating zero.
bool Exact(const uint8_t* name, size_t length, const ScrambledName& entry) {
    return length == entry.length && std::memcmp(name, entry.bytes, length) == 0;
}

const AppEntry* FindExact(const AppEntry* table, const uint8_t* name, size_t length) {
    for (const AppEntry* e = table; e->name; ++e)
        if (Exact(name, length, *e->name)) return e;
    return nullptr;
}

bool IsShortName(const char* raw) {
    return std::strlen(raw) == 11 && raw[6] == '~';
}

}  // namespace

size_t AppScrambleName(const char* name, uint8_t out[kAppNameMaxChars + 1]) {
    size_t n = 0;
    for (; n < kAppNameMaxChars && name[n]; ++n) out[n] = AppScrambleChar(name[n], n);
    out[n] = 0;
    return n;
}

ULONG CtxMatchShortName(const uint8_t* scrambled_name, const uint8_t* table_name, const char* raw_name) {
    if (!scrambled_name || !table_name || !raw_name || !IsShortName(raw_name)) return 0;
    size_t table_len = 0;
    while (table_len < 6 && table_name[table_len]) ++table_len;
    return std::memcmp(scrambled_name, table_name, table_len) == 0 ? 1 : 0;
}

ULONG CtxMatchApplication(const char* name, ULONG* flag1, ULONG* flag2, ULONG* flag3, ULONG* value4) {
    if (!name) return kAppIdNone;
    uint8_t s[kAppNameMaxChars + 1];
    const size_t len = AppScrambleName(name, s);
    ULONG id = kAppIdNone;
    if (flag3 && FindExact(kTableA, s, len)) *flag3 = 1;
    if (value4) {
        if (const AppEntry* e = FindExact(kTableB, s, len)) *value4 = e->id;
    }
    if (flag1) {
        *flag1 = 0;
        if (const AppEntry* e = FindExact(kTableC, s, len)) {
            id = e->id;
            *flag1 = 1;
        }
    }
    if (flag2) {
        *flag2 = 0;
        if (const AppEntry* e = FindExact(kTableD, s, len)) {
            id = e->id;
            *flag2 = 1;
        }
    }
    if (id == kAppIdNone) {
        for (const AppEntry* e = kTableE; e->name; ++e) {
            if (Exact(s, len, *e->name) || CtxMatchShortName(s, e->name->bytes, name)) {
                id = e->id;
                break;
            }
        }
    }
    if (flag3 && value4 && *flag3 && *value4) {
        const ULONG v = *value4;
        *flag3 = 0;
        *value4 = 0;
        if (v == 1) id = kAppIdMarkedValue1;
        if (v == 2) id = kAppIdMarkedValue2;
    }
    return id == kAppIdReportedAsNone ? kAppIdNone : id;
}

ULONG CtxGetApplicationId() {
    char path[kAppNameMaxChars] = {};
    if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) return kAppIdNone;
    path[sizeof path - 1] = '\0';
    const char* slash = std::strrchr(path, '\\');
    return CtxMatchApplication(slash ? slash + 1 : path, nullptr, nullptr, nullptr, nullptr);
}
