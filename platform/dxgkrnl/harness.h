// The graphics kernel's side of the display miniport, for tests and tools:
// loading the driver (its DriverEntry, statically linked or from a shared
// library), creating adapters for chips on the simulated PCI bus and driving
// them through the Plug and Play and child callbacks as the graphics kernel
// does. Every graphics-kernel callback the driver makes is recorded in a call
// log and can be failed through a fault point named "dxgk.<Callback>"
// (plat::FaultArm), e.g. "dxgk.DxgkCbMapMemory".
//
// One mutex guards the stand-in; driver routines are always called with it
// released.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "platform/dxgkrnl/dxgkrnl.h"

namespace dxgk {

struct Driver;
struct Device;

using DriverEntryFn = NTSTATUS (*)(DRIVER_OBJECT* driver_object, UNICODE_STRING* registry_path);

// The driver's service key as the loader passes it to DriverEntry.
inline constexpr const char* kDriverServiceKey =
    "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\NivraKModeDX64";

// Loads a driver whose entry point is linked into the caller. Null (with the
// status of DriverEntry, or of DxgkInitialize not being called) on failure.
Driver* LoadDriver(DriverEntryFn entry, NTSTATUS* status = nullptr);
// Loads a driver from a shared library through its exported "DriverEntry".
// Null on failure; *error says why.
Driver* LoadDriverLibrary(const std::string& path, NTSTATUS* status = nullptr,
                          std::string* error = nullptr);
// Calls DxgkDdiUnload (when the driver filled it) and forgets the driver;
// its devices must have been removed (remaining ones are removed first).
void UnloadDriver(Driver* driver);
// The table the driver registered through DxgkInitialize.
const DRIVER_INITIALIZATION_DATA* DriverTable(const Driver* driver);

// A memory BAR given explicitly instead of sized from the configuration space.
struct BarOverride {
    uint64_t start;
    uint32_t length;
    bool prefetchable;
};

struct DeviceConfig {
    // PCI location of the adapter on the simulated bus.
    uint32_t pci_bus = 1;
    uint32_t pci_device = 0;
    uint32_t pci_function = 0;
    // The adapter's registry key (the loader library's registry routines).
    std::string registry_key = kDxgkAdapterRegistryKey;
    // ACPI "_DOD" of the adapter: its entries, or none when the method is absent.
    std::optional<std::vector<uint32_t>> acpi_dod;
    // AGP services: offered through DxgkCbQueryServices when set.
    bool agp_services = true;
    uint64_t agp_aperture_base = 0xD0000000;
    uint64_t agp_aperture_size = 0x10000000;
    // Memory BARs; empty: sized from the configuration space.
    std::vector<BarOverride> memory_bars;
    // Contents of the PCI expansion ROM for DxgkCbReadDeviceSpace; empty:
    // read through the ROM base address register of the device.
    std::vector<uint8_t> rom_image;
    uint64_t system_memory_size = 0x40000000;
};

// Creates the physical device object and calls DxgkDdiAddDevice. Null on
// failure (*status has the driver's status).
Device* AddDevice(Driver* driver, const DeviceConfig& config, NTSTATUS* status = nullptr);
// Builds the start records from the adapter's configuration space and calls
// DxgkDdiStartDevice. The outputs receive the driver's counts.
NTSTATUS StartDevice(Device* device, ULONG* sources = nullptr, ULONG* children = nullptr);
NTSTATUS StopDevice(Device* device);
// Calls DxgkDdiRemoveDevice and forgets the device. What the driver left
// mapped or allocated through the callbacks is released and counted in
// LeakedResources().
NTSTATUS RemoveDevice(Device* device);

// Child callbacks.
NTSTATUS QueryChildRelations(Device* device, DXGK_CHILD_DESCRIPTOR* relations, ULONG size);
// The same with a buffer of (children + 1) entries; the descriptors written
// (ChildUid non-zero) are returned.
NTSTATUS QueryChildRelations(Device* device, std::vector<DXGK_CHILD_DESCRIPTOR>* children);
NTSTATUS QueryChildStatus(Device* device, DXGK_CHILD_STATUS* status, BOOLEAN non_destructive);
NTSTATUS QueryDeviceDescriptor(Device* device, ULONG child_uid, DXGK_DEVICE_DESCRIPTOR* descriptor);

// Runs the driver's DPC routine when a DPC was queued through
// DxgkCbQueueDpc; returns whether it ran.
bool RunQueuedDpc(Device* device);

// What the device looks like from the graphics kernel.
PVOID MiniportContext(const Device* device);
HANDLE DeviceHandle(const Device* device);
DEVICE_OBJECT* PhysicalDeviceObject(const Device* device);
const Driver* DeviceDriver(const Device* device);
bool IsStarted(const Device* device);
ULONG SourceCount(const Device* device);  // as reported by the last start
ULONG ChildCount(const Device* device);
// The adapter's translated resource list as handed to the driver.
const CM_RESOURCE_LIST& Resources(const Device* device);
// The DXGKRNL_INTERFACE given to the driver at the last start.
const DXGKRNL_INTERFACE& Interface(const Device* device);
// The device whose DeviceHandle is `handle`, or null.
Device* FindDevice(HANDLE handle);

// Accounting of what the driver holds through the callbacks.
size_t LiveMappings(const Device* device);       // DxgkCbMapMemory not yet unmapped
size_t LiveAgpAllocations(const Device* device); // AgpAllocatePool not yet freed
size_t QueuedDpcs(const Device* device);
// Resources released by RemoveDevice because the driver had not; misuse
// (unknown handles, bad unmaps and frees) of every device.
size_t LeakedResources();
size_t Misuse();

// The child statuses reported through DxgkCbIndicateChildStatus, in order.
std::vector<DXGK_CHILD_STATUS> IndicatedChildStatus(const Device* device);

// The call log: one record per graphics-kernel callback or library routine
// the driver called.
struct CallRecord {
    std::string name;     // "DxgkCbMapMemory", "DxgkLibSetRegistryParameters", ...
    const Device* device; // null when the handle named no device
    NTSTATUS status;      // the result (or 0 for routines without one)
    uint64_t arg[3];      // the callback's leading scalar arguments, by callback
    std::string text;     // value names, ACPI method names
};
std::vector<CallRecord> CallLog();
size_t CallCount(const std::string& name);
void ClearCallLog();

// Forgets every driver and device (without calling them), releases what the
// stand-in allocated for them and clears the call log and counters.
void Reset();

}  // namespace dxgk
