// Registry keys opened for reading (ZwOpenKey, ZwQueryValueKey).
#include <cstring>
#include <set>
#include <string>
#include "platform/base/fault.h"
#include "platform/base/registry.h"
#include "platform/ntos/ntos_state.h"

using namespace ntos;

namespace {

// Key paths handed out as handle objects. Interned, so that a handle closed
// by ZwClose (which does not know the kind) leaves nothing to free.
const std::string* InternLocked(const std::string& path) {
    // Set nodes do not move when others are inserted, so the returned pointer stays valid for the
    // whole run. A path seen before yields the existing string. Callers hold the state mutex,
    // which also guards this set.
    static std::set<std::string> paths;
    return &*paths.insert(path).first;
}

}  // namespace

NTSTATUS ZwOpenKey(HANDLE* key, ACCESS_MASK desired, OBJECT_ATTRIBUTES* attributes) {
    if (key == nullptr || attributes == nullptr || attributes->ObjectName == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    *key = nullptr;
    int32_t armed = 0;
    if (plat::FaultHit("ntos.ZwOpenKey", &armed)) return armed;
    // Any bit outside the read masks refuses the open, so a request for reading and writing fails
    // as a whole.
    if (desired & ~(KEY_READ | GENERIC_READ)) return STATUS_ACCESS_DENIED;
    const std::string path = Narrow(attributes->ObjectName);
    if (path.empty()) return STATUS_OBJECT_NAME_INVALID;
    int32_t status = STATUS_SUCCESS;
    if (!plat::RegOpenKey(path, &status)) return status;
    // The handle keeps the normalised path, and spellings that normalise alike share one interned
    // string.
    const std::string normalised = plat::RegNormalizeKey(path);
    std::lock_guard<std::mutex> lock(S().mu);
    *key = NewHandleLocked(HandleKind::Key, const_cast<std::string*>(InternLocked(normalised)));
    return STATUS_SUCCESS;
}

// Copies a value's type, length and data into the caller's buffer. Once the value is found,
// `result_length` holds the full size needed, so a caller can ask with a small buffer first and
// come back with a larger one.
NTSTATUS ZwQueryValueKey(HANDLE key, UNICODE_STRING* value_name,
                         KEY_VALUE_INFORMATION_CLASS information_class, PVOID information,
                         ULONG length, ULONG* result_length) {
    if (value_name == nullptr || result_length == nullptr) return STATUS_INVALID_PARAMETER;
    *result_length = 0;
    if (information_class != KeyValuePartialInformation) return STATUS_INVALID_PARAMETER;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        auto it = S().handles.find(reinterpret_cast<uintptr_t>(key));
        if (it == S().handles.end()) return STATUS_INVALID_HANDLE;
        if (it->second.kind != HandleKind::Key) return STATUS_OBJECT_TYPE_MISMATCH;
        // The path is copied so that the registry can be asked after the mutex is released.
        path = *static_cast<const std::string*>(it->second.object);
    }
    const auto value = plat::RegGetValue(path, Narrow(value_name));
    if (!value) return STATUS_OBJECT_NAME_NOT_FOUND;
    const uint64_t needed = kKeyValuePartialHeader + value->data.size();
    *result_length = static_cast<ULONG>(needed);
    // Too small for the header: nothing is written but the needed size.
    if (information == nullptr || length < kKeyValuePartialHeader) return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<uint8_t*>(information);
    const ULONG header[3] = {0, value->type, static_cast<ULONG>(value->data.size())};
    // The header is copied bytewise, so the buffer needs no alignment. It goes out before the next
    // length test: a buffer that holds the header but not all data gets type and length with
    // STATUS_BUFFER_OVERFLOW, and no data.
    std::memcpy(out, header, sizeof(header));
    if (length < needed) return STATUS_BUFFER_OVERFLOW;
    // An empty value may have a null data pointer, which must not reach memcpy.
    if (!value->data.empty()) {
        std::memcpy(out + kKeyValuePartialHeader, value->data.data(), value->data.size());
    }
    return STATUS_SUCCESS;
}
