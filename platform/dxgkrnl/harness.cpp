// Drives a display miniport as the graphics kernel does: load, add, start,
// child queries, stop, remove, unload.
#include <dlfcn.h>
#include <algorithm>
#include <cstring>
#include "platform/base/log.h"
#include "platform/dxgkrnl/dxgk_state.h"
#include "platform/dxgkrnl/paging.h"
#include "platform/dxgkrnl/scheduler.h"

namespace dxgk {
namespace {

// Each byte becomes one UTF-16 unit with no UTF-8 decoding, so the result is right for ASCII text
// such as registry keys.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The string borrows the buffer of text, which must outlive it and must not be resized afterwards.
// Lengths count bytes without a terminator: "abc" gives Length 6 and MaximumLength 6.
void SetCounted(UNICODE_STRING* u, std::u16string* text) {
    u->Buffer = text->data();
    u->Length = static_cast<USHORT>(text->size() * sizeof(WCHAR));
    u->MaximumLength = u->Length;
}

// The device if it is still known, with the driver table entry looked up
// under the lock; the driver routine itself is then called without it.
template <typename Fn>
Fn Lookup(Device* device, Fn DRIVER_INITIALIZATION_DATA::*slot, PVOID* context) {
    std::lock_guard<std::mutex> lock(S().mu);
    for (auto& d : S().devices) {
        // Only the address is compared before anything is read through it, so a device already
        // removed gives null rather than a read of freed memory.
        if (d.get() == device) {
            *context = d->context;
            return d->driver->table.*slot;
        }
    }
    // Null has two meanings for callers: the device is not in the list, or its driver left this
    // slot empty.
    return nullptr;
}

Driver* NewDriver() {
    auto driver = std::make_unique<Driver>();
    // The object handed to DriverEntry points back to its record, so a call that receives only the
    // object can find the driver.
    driver->object.driver = driver.get();
    driver->registry_path_text = Widen(kDriverServiceKey);
    // The path points into the string held by the same Driver. Moving the unique_ptr into the list
    // later does not move the Driver itself, so the pointer stays good.
    SetCounted(&driver->registry_path, &driver->registry_path_text);
    Driver* raw = driver.get();
    std::lock_guard<std::mutex> lock(S().mu);
    S().drivers.push_back(std::move(driver));
    return raw;
}

// The caller must hold the state lock. Erasing the entry destroys the Driver, so its pointer is
// dead afterwards; an unknown pointer changes nothing.
void ForgetDriverLocked(Driver* driver) {
    auto& drivers = S().drivers;
    drivers.erase(std::remove_if(drivers.begin(), drivers.end(),
                                 [&](const std::unique_ptr<Driver>& d) { return d.get() == driver; }),
                  drivers.end());
}

// Shared tail of both load functions. The driver must already be listed, and on failure it is
// destroyed here, so callers may use only the returned pointer.
Driver* Enter(Driver* driver, DriverEntryFn entry, NTSTATUS* status_out) {
    // Called without the lock, because DriverEntry may call back into functions that take it and
    // std::mutex is not recursive.
    NTSTATUS status = entry(&driver->object, &driver->registry_path);
    std::lock_guard<std::mutex> lock(S().mu);
    // Success alone is not enough: an entry that returns success without the driver having been
    // marked initialized is turned into a failure and dropped.
    if (NT_SUCCESS(status) && !driver->initialized) status = STATUS_INVALID_DEVICE_STATE;
    if (status_out) *status_out = status;
    if (NT_SUCCESS(status)) return driver;
    ForgetDriverLocked(driver);
    return nullptr;
}

}  // namespace

Driver* LoadDriver(DriverEntryFn entry, NTSTATUS* status) {
    if (!entry) {
        if (status) *status = STATUS_INVALID_PARAMETER;
        return nullptr;
    }
    return Enter(NewDriver(), entry, status);
}

Driver* LoadDriverLibrary(const std::string& path, NTSTATUS* status, std::string* error) {
    // RTLD_NOW makes unresolved functions fail the load here instead of at a later driver call.
    // RTLD_LOCAL keeps each library's symbols to itself, so several drivers can export
    // DriverEntry.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (error) *error = dlerror();
        if (status) *status = STATUS_NO_SUCH_FILE;
        return nullptr;
    }
    auto entry = reinterpret_cast<DriverEntryFn>(dlsym(library, "DriverEntry"));
    if (!entry) {
        if (error) *error = "no DriverEntry export";
        if (status) *status = STATUS_NOT_FOUND;
        dlclose(library);
        return nullptr;
    }
    Driver* driver = NewDriver();
    {
        std::lock_guard<std::mutex> lock(S().mu);
        // Stored before DriverEntry runs, so that UnloadDriver and Reset can find the handle to
        // close.
        driver->library = library;
    }
    NTSTATUS st = STATUS_SUCCESS;
    Driver* loaded = Enter(driver, entry, &st);
    if (status) *status = st;
    if (!loaded) {
        if (error) *error = "DriverEntry failed";
        // Enter has already destroyed the Driver, so the local handle is used here. The library is
        // closed only now because DriverEntry ran from its code.
        dlclose(library);
    }
    return loaded;
}

// Takes the driver down in dependency order: its devices, its unload routine, its record, and last
// the library that holds the code. An unknown driver is ignored.
void UnloadDriver(Driver* driver) {
    std::vector<Device*> devices;
    DXGKDDI_UNLOAD unload = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        if (std::none_of(S().drivers.begin(), S().drivers.end(),
                         [&](const std::unique_ptr<Driver>& d) { return d.get() == driver; })) {
            return;
        }
        // Pointers are collected first because RemoveDevice takes the same lock and erases from
        // this list, which would deadlock or upset the iteration.
        for (auto& d : S().devices) {
            if (d->driver == driver) devices.push_back(d.get());
        }
        unload = driver->table.DxgkDdiUnload;
    }
    for (Device* d : devices) RemoveDevice(d);
    if (unload) unload();
    void* library = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        // The handle is copied out because the next line frees the Driver that holds it.
        library = driver->library;
        ForgetDriverLocked(driver);
    }
    if (library) dlclose(library);
}

const DRIVER_INITIALIZATION_DATA* DriverTable(const Driver* driver) {
    return driver ? &driver->table : nullptr;
}

Device* AddDevice(Driver* driver, const DeviceConfig& config, NTSTATUS* status_out) {
    DXGKDDI_ADD_DEVICE add = nullptr;
    Device* raw = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        const bool known =
            std::any_of(S().drivers.begin(), S().drivers.end(),
                        [&](const std::unique_ptr<Driver>& d) { return d.get() == driver; });
        if (!known) {
            if (status_out) *status_out = STATUS_INVALID_PARAMETER;
            return nullptr;
        }
        auto device = std::make_unique<Device>();
        device->driver = driver;
        // The driver is given only this physical device object, and the back pointer leads from it
        // to the device.
        device->pdo.device = device.get();
        device->config = config;
        device->registry_path_text = Widen(config.registry_key);
        raw = device.get();
        // Listed before the driver is called, so lookups made from inside its add routine can
        // already find the device.
        S().devices.push_back(std::move(device));
        add = driver->table.DxgkDdiAddDevice;
    }
    // The bus assigned the resources before the driver sees the device.
    BuildResources(raw);
    PVOID context = nullptr;
    const NTSTATUS status = add(&raw->pdo, &context);
    if (status_out) *status_out = status;
    std::lock_guard<std::mutex> lock(S().mu);
    // A device is kept only if the driver also returned a context, since that is the argument
    // later driver calls pass. Success with a null context is reported as STATUS_UNSUCCESSFUL and
    // the device is erased.
    if (NT_SUCCESS(status) && context) {
        raw->context = context;
        return raw;
    }
    if (NT_SUCCESS(status) && status_out) *status_out = STATUS_UNSUCCESSFUL;  // no context
    auto& devices = S().devices;
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [&](const std::unique_ptr<Device>& d) { return d.get() == raw; }),
                  devices.end());
    return nullptr;
}

// Requires a known device that is not started. The driver runs without the lock, and its result is
// recorded afterwards under a second one.
NTSTATUS StartDevice(Device* device, ULONG* sources, ULONG* children) {
    PVOID context = nullptr;
    auto start = Lookup(device, &DRIVER_INITIALIZATION_DATA::DxgkDdiStartDevice, &context);
    if (!start) return STATUS_INVALID_PARAMETER;
    DXGK_START_INFO info{};
    DXGKRNL_INTERFACE iface{};
    {
        std::lock_guard<std::mutex> lock(S().mu);
        if (device->started) return STATUS_INVALID_DEVICE_STATE;
        info.RequiredDxgkInterfaceVersion = DXGKRNL_INTERFACE_VERSION;
        info.AdapterGuid = GUID{0x5A51D0C1, 0x7E2B, 0x4B6A, {0x9C, 0x4D, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};
        // The LUID is the low 32 bits of the device's address: a device at 0x7f1200345678 gets
        // 0x00345678 with a high part of 0.
        info.AdapterLuid = LUID{static_cast<ULONG>(reinterpret_cast<uintptr_t>(device)), 0};
        FillInterface(device, &iface);
        // The library keeps its own copy from the start on.
        device->iface = iface;
    }
    ULONG s = 0, c = 0;
    // The driver must copy the interface; it gets a scratch copy of it.
    const NTSTATUS status = start(context, &info, &iface, &s, &c);
    std::lock_guard<std::mutex> lock(S().mu);
    device->started = NT_SUCCESS(status);
    // A failed start leaves both stored counts at 0, whatever the driver wrote.
    device->sources = NT_SUCCESS(status) ? s : 0;
    device->children = NT_SUCCESS(status) ? c : 0;
    // The caller gets the driver's raw numbers even on failure. If the driver writes 2 sources and
    // then fails, this returns 2 while SourceCount says 0.
    if (sources) *sources = s;
    if (children) *children = c;
    return status;
}

NTSTATUS StopDevice(Device* device) {
    PVOID context = nullptr;
    auto stop = Lookup(device, &DRIVER_INITIALIZATION_DATA::DxgkDdiStopDevice, &context);
    if (!stop) return STATUS_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        if (!device->started) return STATUS_INVALID_DEVICE_STATE;
    }
    const NTSTATUS status = stop(context);
    std::lock_guard<std::mutex> lock(S().mu);
    // Cleared even when the driver reports failure, so a second stop is refused and a new start is
    // accepted.
    device->started = false;
    return status;
}

// Does not stop a started device; that call belongs to the caller, before this one. The device is
// destroyed whatever status the driver returns, so the pointer must not be used again.
NTSTATUS RemoveDevice(Device* device) {
    PVOID context = nullptr;
    auto remove = Lookup(device, &DRIVER_INITIALIZATION_DATA::DxgkDdiRemoveDevice, &context);
    if (!remove) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = remove(context);
    std::lock_guard<std::mutex> lock(S().mu);
    // Counted after the driver's remove routine has had its chance to free things, so what remains
    // is what it left behind. It is released here and added to the running leak total.
    const size_t left = ReleaseDeviceResourcesLocked(device);
    if (left) {
        S().leaked += left;
        plat::LogPrintf(plat::LogSource::Platform,
                        "dxgkrnl: the driver left %zu mappings or AGP blocks at removal", left);
    }
    auto& devices = S().devices;
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [&](const std::unique_ptr<Device>& d) { return d.get() == device; }),
                  devices.end());
    return status;
}

// The size is in bytes, not entries. An unknown device and an empty slot both give
// STATUS_NOT_IMPLEMENTED.
NTSTATUS QueryChildRelations(Device* device, DXGK_CHILD_DESCRIPTOR* relations, ULONG size) {
    PVOID context = nullptr;
    auto query = Lookup(device, &DRIVER_INITIALIZATION_DATA::DxgkDdiQueryChildRelations, &context);
    if (!query) return STATUS_NOT_IMPLEMENTED;
    return query(context, relations, size);
}

NTSTATUS QueryChildRelations(Device* device, std::vector<DXGK_CHILD_DESCRIPTOR>* children) {
    ULONG count = 0;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        count = device->children;
    }
    // One entry more than the child count from the start leaves a zeroed terminator: 3 children
    // give 4 entries. With no children the driver still gets a valid one-entry buffer.
    std::vector<DXGK_CHILD_DESCRIPTOR> buffer(count + 1);
    const NTSTATUS status = QueryChildRelations(
        device, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(DXGK_CHILD_DESCRIPTOR)));
    children->clear();
    if (NT_SUCCESS(status)) {
        for (const DXGK_CHILD_DESCRIPTOR& d : buffer) {
            // Entries start out zeroed, so a ChildUid of 0 marks one the driver did not fill, and
            // it is dropped. On failure the caller's list is left empty.
            if (d.ChildUid != 0) children->push_back(d);
        }
    }
    return status;
}

NTSTATUS QueryChildStatus(Device* device, DXGK_CHILD_STATUS* status, BOOLEAN non_destructive) {
    PVOID context = nullptr;
    auto query = Lookup(device, &DRIVER_INITIALIZATION_DATA::DxgkDdiQueryChildStatus, &context);
    if (!query) return STATUS_NOT_IMPLEMENTED;
    return query(context, status, non_destructive);
}

NTSTATUS QueryDeviceDescriptor(Device* device, ULONG child_uid, DXGK_DEVICE_DESCRIPTOR* descriptor) {
    PVOID context = nullptr;
    auto query = Lookup(device, &DRIVER_INITIALIZATION_DATA::DxgkDdiQueryDeviceDescriptor, &context);
    if (!query) return STATUS_NOT_IMPLEMENTED;
    return query(context, child_uid, descriptor);
}

// Returns true only if the driver's routine ran. Queued requests are merged: with 3 queued, the
// routine runs once and the count goes to 0.
bool RunQueuedDpc(Device* device) {
    PVOID context = nullptr;
    auto dpc = Lookup(device, &DRIVER_INITIALIZATION_DATA::DxgkDdiDpcRoutine, &context);
    {
        std::lock_guard<std::mutex> lock(S().mu);
        // The device is checked again because a null routine from Lookup does not tell an unknown
        // device from an empty slot, and the count may be read only on a live device.
        if (!FindDeviceLocked(device) || device->dpcs_queued == 0) return false;
        // Cleared before the call, so a request queued while the routine runs is kept for the next
        // run.
        device->dpcs_queued = 0;
    }
    if (!dpc) return false;
    KIRQL old = 0;
    // A DPC routine expects to run at DISPATCH_LEVEL, so the level is raised around the call and
    // the old one restored.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    dpc(context);
    KeLowerIrql(old);
    return true;
}

PVOID MiniportContext(const Device* device) { return device ? device->context : nullptr; }
// The handle is simply the device's address, which FindDevice turns back into a device.
HANDLE DeviceHandle(const Device* device) { return const_cast<Device*>(device); }
DEVICE_OBJECT* PhysicalDeviceObject(const Device* device) {
    return device ? const_cast<DEVICE_OBJECT*>(&device->pdo) : nullptr;
}
const Driver* DeviceDriver(const Device* device) { return device ? device->driver : nullptr; }
bool IsStarted(const Device* device) { return device && device->started; }
ULONG SourceCount(const Device* device) { return device ? device->sources : 0; }
ULONG ChildCount(const Device* device) { return device ? device->children : 0; }
// This and Interface return references into the device, so they need a non-null device and end
// with its removal.
const CM_RESOURCE_LIST& Resources(const Device* device) { return device->resources; }
const DXGKRNL_INTERFACE& Interface(const Device* device) { return device->iface; }

Device* FindDevice(HANDLE handle) {
    std::lock_guard<std::mutex> lock(S().mu);
    return FindDeviceLocked(handle);
}

// Unlike FindDevice, this and the other per-device counters read straight through the pointer, so
// the device must still exist.
size_t LiveMappings(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    return device->mappings.size();
}

size_t LiveAgpAllocations(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    return device->agp.size();
}

size_t QueuedDpcs(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    return device->dpcs_queued;
}

// A total over all removals since the last Reset; ClearCallLog does not touch it.
size_t LeakedResources() {
    std::lock_guard<std::mutex> lock(S().mu);
    return S().leaked;
}

size_t Misuse() {
    std::lock_guard<std::mutex> lock(S().mu);
    return S().misuse;
}

std::vector<DXGK_CHILD_STATUS> IndicatedChildStatus(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    return device->indicated;
}

// Returns a copy, so the caller can walk it without the lock while later calls add records.
std::vector<CallRecord> CallLog() {
    std::lock_guard<std::mutex> lock(S().mu);
    return S().log;
}

size_t CallCount(const std::string& name) {
    std::lock_guard<std::mutex> lock(S().mu);
    return static_cast<size_t>(std::count_if(S().log.begin(), S().log.end(),
                                             [&](const CallRecord& r) { return r.name == name; }));
}

void ClearCallLog() {
    std::lock_guard<std::mutex> lock(S().mu);
    S().log.clear();
}

// Drops all state without calling the drivers' stop, remove or unload routines. Every device and
// driver pointer handed out before is dead afterwards.
void Reset() {
    std::vector<void*> libraries;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        // Resources are released while the devices still exist, and devices go before the drivers
        // they point to. Nothing released here counts as leaked, since that total is zeroed below.
        for (auto& d : S().devices) ReleaseDeviceResourcesLocked(d.get());
        SchedulerResetLocked();
        S().devices.clear();
        for (auto& d : S().drivers) {
            if (d->library) libraries.push_back(d->library);
        }
        S().drivers.clear();
        S().log.clear();
        S().leaked = 0;
        S().misuse = 0;
    }
    // Closed after the lock is dropped, because closing a library can run its destructors, and
    // these could call back into functions that take the lock.
    for (void* l : libraries) dlclose(l);
    PagingReset();
}

}  // namespace dxgk
