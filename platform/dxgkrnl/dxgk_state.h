// Internal state of the graphics-kernel stand-in, shared by its source files.
// One mutex guards it; driver routines are called with the mutex released.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/dxgkrnl/dxgkrnl.h"
#include "platform/dxgkrnl/harness.h"

// The objects the driver only passes back: each names its stand-in record.
struct DRIVER_OBJECT {
    dxgk::Driver* driver;
};
struct DEVICE_OBJECT {
    dxgk::Device* device;
};

namespace dxgk {

struct Driver {
    DRIVER_OBJECT object{};
    DRIVER_INITIALIZATION_DATA table{};
    bool initialized = false;  // DxgkInitialize accepted a table
    void* library = nullptr;   // dlopen handle, or null for a linked driver
    std::u16string registry_path_text;
    UNICODE_STRING registry_path{};
};

struct Mapping {
    void* address;
    ULONG length;
    bool io_space;   // a port range: the "address" is the port number
    bool user;       // made valid for the current user process as well
};

struct AgpBlock {
    void* address;
    uint64_t physical;
    size_t size;
};

struct Device {
    Driver* driver = nullptr;
    DEVICE_OBJECT pdo{};
    DeviceConfig config;
    PVOID context = nullptr;  // the miniport device context from AddDevice
    bool started = false;
    ULONG sources = 0;
    ULONG children = 0;

    DXGKRNL_INTERFACE iface{};  // the loader library's copy, taken at start
    CM_RESOURCE_LIST resources{};
    std::u16string registry_path_text;

    std::vector<Mapping> mappings;
    std::vector<AgpBlock> agp;
    std::vector<DXGK_CHILD_STATUS> indicated;
    size_t dpcs_queued = 0;
};

struct State {
    std::mutex mu;
    std::vector<std::unique_ptr<Driver>> drivers;
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<CallRecord> log;
    size_t leaked = 0;
    size_t misuse = 0;
};

State& S();

// Expect the mutex held.
Device* FindDeviceLocked(HANDLE handle);
Driver* FindDriverLocked(const DRIVER_OBJECT* object);
void LogLocked(const char* name, const Device* device, NTSTATUS status, uint64_t a0 = 0,
               uint64_t a1 = 0, uint64_t a2 = 0, std::string text = {});

// Fills the callbacks of an interface handed to the driver.
void FillInterface(Device* device, DXGKRNL_INTERFACE* iface);
// Reads the adapter's configuration space and builds its resource list.
void BuildResources(Device* device);
// Releases what the driver still holds through the callbacks; returns the
// number of resources released. Mutex held.
size_t ReleaseDeviceResourcesLocked(Device* device);

// UTF-8 copy of a wide value name of at most `max_chars` characters; false
// when there is no terminator within that bound.
bool NarrowName(PCWSTR name, std::string* out, size_t max_chars = 512);

}  // namespace dxgk
