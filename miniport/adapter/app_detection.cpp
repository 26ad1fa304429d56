#include "miniport/adapter/app_detection.h"

#include <cstring>
#include "miniport/adapter/app_names.h"
#include "miniport/core/hw_state.h"

namespace {

// At most this many adapters receive the id (more are not added).
constexpr uint32_t kMaxAdapters = 8;

// Driver-wide detection state, guarded by `lock`. The notify routines run in
// the context of any process, possibly several at once.
struct Detection {
    KSPIN_LOCK lock;
    HwState* adapters[kMaxAdapters];
    uint32_t adapter_count;
    HANDLE process_id;
    uint8_t keep_once;
    uint8_t first_table;
    uint32_t second_table;
    uint32_t application_id;
};
Detection g_detection;

struct Lock {
    KIRQL old = 0;
    Lock() { KeAcquireSpinLock(&g_detection.lock, &old); }
    ~Lock() { KeReleaseSpinLock(&g_detection.lock, old); }
};

void PublishLocked(uint32_t id) {
    g_detection.application_id = id;
    for (uint32_t i = 0; i < g_detection.adapter_count; ++i) {
        g_detection.adapters[i]->application_id = id;
    }
}

// An upper-case narrow copy of chars [begin, end) of `s`; false when it does
// not fit the buffer (the name then matches nothing).
bool CopyUpper(const WCHAR* s, size_t begin, size_t end, char (&out)[kAppNameMax + 1],
               size_t* length) {
    const size_t n = end - begin;
    if (n > kAppNameMax) return false;
    for (size_t i = 0; i < n; ++i) {
        const WCHAR c = s[begin + i];
        out[i] = c < 0x80 ? static_cast<char>(AppUpper(static_cast<uint8_t>(c))) : '?';
    }
    out[n] = 0;
    *length = n;
    return true;
}

// File name (after the last backslash) and the name of its directory.
bool SplitImageName(const UNICODE_STRING* image, char (&file)[kAppNameMax + 1], size_t* file_len,
                    char (&dir)[kAppNameMax + 1], size_t* dir_len) {
    const size_t chars = image->Length / sizeof(WCHAR);
    const WCHAR* s = image->Buffer;
    size_t last = chars;  // index of the last backslash, or chars when none
    for (size_t i = chars; i-- > 0;) {
        if (s[i] == u'\\') {
            last = i;
            break;
        }
    }
    const size_t file_begin = last == chars ? 0 : last + 1;
    if (!CopyUpper(s, file_begin, chars, file, file_len) || *file_len == 0) return false;
    *dir_len = 0;
    dir[0] = 0;
    if (last != chars) {
        size_t dir_begin = 0;
        for (size_t i = last; i-- > 0;) {
            if (s[i] == u'\\') {
                dir_begin = i + 1;
                break;
            }
        }
        // A directory name too long for its buffer just takes part in no rename.
        if (!CopyUpper(s, dir_begin, last, dir, dir_len)) {
            *dir_len = 0;
            dir[0] = 0;
        }
    }
    return true;
}

void Rename(char (&file)[kAppNameMax + 1], size_t* file_len, const char* dir) {
    struct RenameRule {
        const char* file;
        const char* dir;
        const char* to;
    };
    static constexpr RenameRule kRules[] = {
        {"HL2.EXE", "HALF-LIFE 2", "HALF-LIFE2.EXE"},
        {"CLIENT.EXE", "CLIENT", "REXUE.EXE"},
    };
    for (const RenameRule& r : kRules) {
        if (std::strcmp(file, r.file) == 0 && std::strcmp(dir, r.dir) == 0) {
            const size_t n = std::strlen(r.to);
            std::memcpy(file, r.to, n + 1);
            *file_len = n;
            return;
        }
    }
}

bool Matches(const AppNameEntry& e, const uint8_t* scrambled, size_t length) {
    return e.length == length && std::memcmp(e.name, scrambled, length) == 0;
}

// The entry of `table` that matches, or null.
const AppNameEntry* Find(const AppNameEntry* table, const uint8_t* scrambled, size_t length) {
    for (const AppNameEntry* e = table; e->name; ++e) {
        if (Matches(*e, scrambled, length)) return e;
    }
    return nullptr;
}

// Table 5 also takes 8.3 short names ("HALF-L~1.EXE"): the first six
// characters decide.
const AppNameEntry* FindShortName(const AppNameEntry* table, const uint8_t* scrambled,
                                  const char* plain, size_t length) {
    if ((length != 11 && length != 12) || plain[6] != '~') return nullptr;
    for (const AppNameEntry* e = table; e->name; ++e) {
        const size_t n = e->length < 6 ? e->length : 6;
        if (std::memcmp(e->name, scrambled, n) == 0) return e;
    }
    return nullptr;
}

}  // namespace

NTSTATUS AppDetectionRegister(HwState* hw) {
    if (!hw) return STATUS_INVALID_PARAMETER;
    bool first = false;
    {
        Lock lock;
        for (uint32_t i = 0; i < g_detection.adapter_count; ++i) {
            if (g_detection.adapters[i] == hw) return STATUS_SUCCESS;
        }
        if (g_detection.adapter_count == kMaxAdapters) return STATUS_INSUFFICIENT_RESOURCES;
        g_detection.adapters[g_detection.adapter_count++] = hw;
        hw->application_id = g_detection.application_id;
        first = g_detection.adapter_count == 1;
    }
    if (!first) return STATUS_SUCCESS;
    // Start and stop are serialised, so only this thread installs or removes.
    NTSTATUS status = PsSetLoadImageNotifyRoutine(AppDetectionLoadImageNotify);
    if (NT_SUCCESS(status)) {
        status = PsSetCreateProcessNotifyRoutine(AppDetectionProcessNotify, FALSE);
        if (!NT_SUCCESS(status)) PsRemoveLoadImageNotifyRoutine(AppDetectionLoadImageNotify);
    }
    if (!NT_SUCCESS(status)) {
        Lock lock;
        g_detection.adapter_count = 0;
        g_detection.adapters[0] = nullptr;
    }
    return status;
}

void AppDetectionUnregister(HwState* hw) {
    bool last = false;
    {
        Lock lock;
        for (uint32_t i = 0; i < g_detection.adapter_count; ++i) {
            if (g_detection.adapters[i] != hw) continue;
            for (uint32_t j = i + 1; j < g_detection.adapter_count; ++j) {
                g_detection.adapters[j - 1] = g_detection.adapters[j];
            }
            g_detection.adapters[--g_detection.adapter_count] = nullptr;
            last = g_detection.adapter_count == 0;
            break;
        }
    }
    if (last) {
        PsRemoveLoadImageNotifyRoutine(AppDetectionLoadImageNotify);
        PsSetCreateProcessNotifyRoutine(AppDetectionProcessNotify, TRUE);
    }
}

void AppDetectionReset() {
    std::memset(&g_detection, 0, sizeof(g_detection));
    KeInitializeSpinLock(&g_detection.lock);
}

AppDetectionState AppDetectionSnapshot() {
    Lock lock;
    return AppDetectionState{g_detection.process_id, g_detection.keep_once,
                             g_detection.first_table, g_detection.second_table,
                             g_detection.application_id, g_detection.adapter_count};
}

void AppDetectionLoadImageNotify(UNICODE_STRING* image, HANDLE process_id, IMAGE_INFO* info) {
    // Runs for every image the system loads: no allocation, no registry, a
    // short lock.
    if (!image || !image->Buffer || !info) return;
    {
        Lock lock;
        if (g_detection.adapter_count == 0) return;
        if (g_detection.process_id && process_id == g_detection.process_id &&
            !g_detection.first_table) {
            return;
        }
    }

    char file[kAppNameMax + 1];
    char dir[kAppNameMax + 1];
    size_t file_len = 0, dir_len = 0;
    if (!SplitImageName(image, file, &file_len, dir, &dir_len)) return;
    Rename(file, &file_len, dir);

    uint8_t scrambled[kAppNameMax + 1];
    for (size_t i = 0; i < file_len; ++i) {
        scrambled[i] = static_cast<uint8_t>(static_cast<uint8_t>(file[i]) ^ AppNameKey(i));
    }

    const AppNameEntry* const* tables = kAppNameTables;
    const bool first_hit = Find(tables[0], scrambled, file_len) != nullptr;
    const AppNameEntry* second = Find(tables[1], scrambled, file_len);
    const AppNameEntry* tracked = Find(tables[2], scrambled, file_len);
    const AppNameEntry* keep = Find(tables[3], scrambled, file_len);
    uint32_t id = 0;
    if (tracked) id = tracked->id;
    if (keep) id = keep->id;
    if (id == 0) {
        const AppNameEntry* e = Find(tables[4], scrambled, file_len);
        if (!e) e = FindShortName(tables[4], scrambled, file, file_len);
        if (e) id = e->id;
    }

    Lock lock;
    if (g_detection.adapter_count == 0) return;
    if (first_hit) g_detection.first_table = 1;
    if (second) g_detection.second_table = second->id;
    if (keep) g_detection.keep_once = 1;
    if (g_detection.first_table && g_detection.second_table) {
        id = g_detection.second_table == 1 ? kAppIdCombined1 : kAppIdCombined2;
        g_detection.first_table = 0;
        g_detection.second_table = 0;
        tracked = nullptr;
    }
    if (id == kAppIdIgnored) id = 0;
    if (id == 0) return;
    if (!tracked) PublishLocked(id);
    g_detection.process_id = process_id;
}

void AppDetectionProcessNotify(HANDLE, HANDLE process_id, BOOLEAN create) {
    if (create) return;
    Lock lock;
    if (!g_detection.process_id || process_id != g_detection.process_id) return;
    if (g_detection.keep_once) {
        g_detection.keep_once = 0;
    } else {
        g_detection.process_id = nullptr;
    }
    PublishLocked(0);
}
