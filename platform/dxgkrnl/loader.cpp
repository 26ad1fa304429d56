// The display-miniport loader library: DxgkInitialize and the registry
// routines a miniport reaches through its adapter's DeviceHandle.
#include <algorithm>
#include <cstring>
#include <optional>
#include "platform/base/fault.h"
#include "platform/base/registry.h"
#include "platform/dxgkrnl/dxgk_state.h"

namespace dxgk {

// The state is a function-local static, built on the first call, so the order in which source
// files are initialized does not matter. Its lists are read and changed with S().mu held.
State& S() {
    static State state;
    return state;
}

// A device's handle is its own address, and the search compares addresses without dereferencing
// the handle, so a stale or made-up one gives null. The caller holds S().mu, which keeps the
// returned pointer's device in the list.
Device* FindDeviceLocked(HANDLE handle) {
    if (!handle) return nullptr;
    for (auto& d : S().devices) {
        if (static_cast<HANDLE>(d.get()) == handle) return d.get();
    }
    return nullptr;
}

Driver* FindDriverLocked(const DRIVER_OBJECT* object) {
    if (!object) return nullptr;
    for (auto& d : S().drivers) {
        if (&d->object == object) return d.get();
    }
    return nullptr;
}

// Takes no lock itself: S().mu is not recursive and the callers already hold it. A null device is
// recorded as it is, so refused calls show up too.
void LogLocked(const char* name, const Device* device, NTSTATUS status, uint64_t a0, uint64_t a1,
               uint64_t a2, std::string text) {
    S().log.push_back(CallRecord{name, device, status, {a0, a1, a2}, std::move(text)});
}

// Converts to UTF-8 and returns true once the terminator is found within max_chars units. 0xE9
// takes two bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. A null name fails with *out empty.
bool NarrowName(PCWSTR name, std::string* out, size_t max_chars) {
    out->clear();
    if (!name) return false;
    for (size_t i = 0; i < max_chars; ++i) {
        const uint32_t c = name[i];
        if (c == 0) return true;
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    // No terminator within the limit: the call fails, but *out keeps the part converted so far.
    return false;
}

}  // namespace dxgk

using namespace dxgk;

NTSTATUS IoGetDeviceProperty(DEVICE_OBJECT* device_object, DEVICE_REGISTRY_PROPERTY property,
                             ULONG buffer_length, PVOID buffer, ULONG* result_length) {
    std::lock_guard<std::mutex> lock(S().mu);
    NTSTATUS status = STATUS_SUCCESS;
    Device* device = device_object ? FindDeviceLocked(device_object->device) : nullptr;
    // An armed fault is tested before the arguments, so it decides the result even of a call that
    // would be refused anyway.
    if (plat::FaultHit("io.GetDeviceProperty", &status)) {
        // armed status
    } else if (!device || !result_length || property != DevicePropertyBusNumber) {
        status = STATUS_INVALID_PARAMETER;
    } else {
        *result_length = sizeof(ULONG);
        // The needed length is already stored here, so a call with a zero length or no buffer
        // learns that it needs sizeof(ULONG) bytes.
        if (buffer_length < sizeof(ULONG) || !buffer) {
            status = STATUS_BUFFER_TOO_SMALL;
        } else {
            const ULONG bus = device->config.pci_bus;
            std::memcpy(buffer, &bus, sizeof(bus));
        }
    }
    LogLocked("IoGetDeviceProperty", device, status, property);
    return status;
}

NTSTATUS DxgkInitialize(DRIVER_OBJECT* driver_object, UNICODE_STRING* registry_path,
                        DRIVER_INITIALIZATION_DATA* data) {
    std::lock_guard<std::mutex> lock(S().mu);
    NTSTATUS status = STATUS_SUCCESS;
    Driver* driver = FindDriverLocked(driver_object);
    if (plat::FaultHit("dxgk.DxgkInitialize", &status)) {
        // armed status
    } else if (!driver || !registry_path || !data) {
        status = STATUS_INVALID_PARAMETER;
    } else if (data->Version != DXGKDDI_INTERFACE_VERSION) {
        // The version is compared before any routine pointer is looked at, since another version
        // may lay the table out differently.
        status = STATUS_REVISION_MISMATCH;
    } else if (!data->DxgkDdiAddDevice || !data->DxgkDdiStartDevice ||
               !data->DxgkDdiStopDevice || !data->DxgkDdiRemoveDevice) {
        status = STATUS_INVALID_PARAMETER;
    } else {
        // The table is copied, so the driver may build it on its stack. Only the four routines
        // tested above are mandatory; code that uses others has to test them for null.
        driver->table = *data;
        driver->initialized = true;
    }
    LogLocked("DxgkInitialize", nullptr, status, data ? data->Version : 0);
    return status;
}

VP_STATUS DxgkLibGetRegistryParameters(HANDLE device_handle, PCWSTR value_name,
                                       BOOLEAN is_parameter_file_name,
                                       PDXGKLIB_GET_REGISTRY_ROUTINE callback, PVOID context) {
    std::string name;
    std::optional<plat::RegValue> value;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        Device* device = FindDeviceLocked(device_handle);
        // The name is converted before the checks so that the log entry carries it even when the
        // call is refused.
        const bool named = NarrowName(value_name, &name);
        int32_t armed = 0;
        VP_STATUS result = NO_ERROR;
        if (plat::FaultHit("dxgk.GetRegistryParameters", &armed)) {
            result = armed;
        } else if (!device || !named || !callback || is_parameter_file_name) {
            result = ERROR_INVALID_PARAMETER;
        } else {
            value = plat::RegGetValue(device->config.registry_key, name);
            if (!value) result = ERROR_FILE_NOT_FOUND;
        }
        LogLocked("DxgkLibGetRegistryParameters", device, result, 0, 0, 0, name);
        // Failures, a missing value included, return here without reaching the driver's callback.
        // On success the block ends and frees the mutex, so the callback may call back into these
        // routines without deadlock.
        if (result != NO_ERROR) return result;
    }
    // The callback runs without the stand-in's lock, on a copy of the data.
    return callback(context, value_name, value->data.empty() ? nullptr : value->data.data(),
                    static_cast<ULONG>(value->data.size()));
}

VP_STATUS DxgkLibSetRegistryParameters(HANDLE device_handle, PCWSTR value_name,
                                       const void* value_data, ULONG value_length) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* device = FindDeviceLocked(device_handle);
    std::string name;
    const bool named = NarrowName(value_name, &name);
    int32_t armed = 0;
    VP_STATUS result = NO_ERROR;
    if (plat::FaultHit("dxgk.SetRegistryParameters", &armed)) {
        result = armed;
    } else if (!device || !named || (!value_data && value_length != 0)) {
        // Null data is accepted with a zero length, which stores an empty value; null with a
        // non-zero length is refused before anything is written.
        result = ERROR_INVALID_PARAMETER;
    } else {
        plat::RegSetBinary(device->config.registry_key, name, value_data, value_length);
    }
    LogLocked("DxgkLibSetRegistryParameters", device, result, value_length, 0, 0, name);
    return result;
}
