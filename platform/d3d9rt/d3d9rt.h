// The Direct3D runtime stand-in: loads a user-mode display driver (dlopen
// of its library, or its OpenAdapter given directly), opens the adapter
// with the adapter callbacks, asks the caps, and creates devices with real
// command, allocation and patch-location buffers, each followed by a guard
// zone that must stay untouched. The device callbacks go to a kernel side:
// the graphics kernel stand-in with the real kernel-mode driver
// (MakeGraphicsKernel), or one a test provides. Every callback records its
// arguments and can be told to fail: fault point "d3d9rt.<callback>" (for
// example "d3d9rt.RenderCb") with the status it answers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9rt/d3d9_ddi.h"
#include "platform/d3d9rt/kernel_side.h"

namespace d3d9rt {

// One callback call.
struct CallbackCall {
    std::string name;          // "RenderCb", "AllocateCb", ...
    HRESULT result = 0;
    ULONG a = 0, b = 0, c = 0, d = 0;  // per callback (below)
    uint64_t handle = 0;       // the resource handle the call names
    std::vector<uint8_t> data; // private data or the command bytes
};
// RenderCb: a = CommandLength, b = NumAllocations, c = NumPatchLocations,
//   d = the submission's fence; data = the command bytes.
// AllocateCb: a = the resource-level data word, b = the allocation handle,
//   c = the kernel resource, d = allocation flags; handle = hResource; data
//   = the allocation's private data.
// DeallocateCb: a = NumAllocations, b = the first handle; handle = hResource.
// LockCb: a = hAllocation, b = Flags, c = PrivateDriverData. A discard
//   lock's memory reads kDiscardedByte in every byte.
// UnlockCb: a = NumAllocations, b = the first handle.
// EscapeCb: a = the size; data = the escape bytes as sent.
// PresentCb: a = hSrcAllocation, b = hDstAllocation.
// SetDisplayModeCb: a = hPrimaryAllocation.
// QueryResidencyCb: a = the status answered; handle = hResource.
// SetPriorityCb: a = the priority; handle = hResource.
// QueryAdapterInfoCb: a = the size.

// What the memory of a discard lock holds: the old contents are gone.
constexpr uint8_t kDiscardedByte = 0xDD;

struct DeviceConfig {
    ULONG interface_number = 9;
    ULONG command_bytes = 0x10000;
    ULONG allocation_entries = 256;
    ULONG patch_entries = 512;
};

class Runtime;

// A device the runtime created: the driver's handle and function table,
// the runtime's buffers with their guard zones, and the callback records.
class Device {
public:
    HANDLE handle() const { return driver_device_; }
    const D3DDDI_DEVICEFUNCS& funcs() const { return funcs_; }
    // A device function by slot (1-99).
    HRESULT Call(ULONG slot, const void* args) const;
    // True while every guard zone (behind the buffers and behind the
    // runtime's function table) is untouched.
    bool GuardsIntact() const;
    const std::vector<CallbackCall>& calls() const { return calls_; }
    std::vector<CallbackCall> CallsNamed(const std::string& name) const;
    void ClearCalls() { calls_.clear(); }
    void* command_buffer() const { return command_; }
    ULONG command_bytes() const { return config_.command_bytes; }
    ULONG SlotsCopied() const;  // non-null slots the driver wrote

private:
    friend class Runtime;
    friend struct Callbacks;
    Runtime* runtime_ = nullptr;
    DeviceConfig config_;
    HANDLE driver_device_ = nullptr;
    D3DDDI_DEVICEFUNCS funcs_ = {};
    uint8_t* funcs_guard_ = nullptr;  // the bytes behind the runtime's table
    std::vector<uint8_t> command_block_, allocation_block_, patch_block_, funcs_block_;
    void* command_ = nullptr;
    D3DDDI_ALLOCATIONLIST* allocation_list_ = nullptr;
    D3DDDI_PATCHLOCATIONLIST_UM* patch_list_ = nullptr;
    std::vector<CallbackCall> calls_;
    // The runtime's resources: the kernel resource made with the first
    // allocation, and the allocations made for it later.
    struct Resource {
        ULONG km;
        std::vector<ULONG> later;
    };
    std::unordered_map<uint64_t, Resource> resources_;  // by runtime handle
};

class Runtime {
public:
    // Loads the driver library and finds its OpenAdapter.
    static std::unique_ptr<Runtime> Load(const std::string& path, std::string* error);
    // Uses an OpenAdapter of the calling program.
    static std::unique_ptr<Runtime> Attach(PFND3DDDI_OPENADAPTER open_adapter);
    ~Runtime();

    // The kernel side the callbacks go to (kept by the runtime).
    void SetKernel(std::unique_ptr<Kernel> kernel) { kernel_ = std::move(kernel); }
    Kernel* kernel() const { return kernel_.get(); }

    // OpenAdapter with the runtime's adapter callbacks; the interface
    // version decides how many device-function slots the runtime has.
    HRESULT OpenAdapter(ULONG interface_number = 9, ULONG version = kD3dRuntimeVersionVista);
    HRESULT CloseAdapter();
    HRESULT GetCaps(ULONG type, void* data, ULONG size, const void* info = nullptr);
    // Creates a device (null on failure, the status in *status).
    std::unique_ptr<Device> CreateDevice(const DeviceConfig& config, HRESULT* status);
    // pfnDestroyDevice; the device object stays for its records.
    HRESULT DestroyDevice(Device* device);

    HANDLE adapter() const { return driver_adapter_; }
    ULONG version() const { return version_; }
    // Calls of the adapter callbacks.
    const std::vector<CallbackCall>& adapter_calls() const { return adapter_calls_; }

private:
    friend struct Callbacks;
    Runtime() = default;
    void* library_ = nullptr;
    PFND3DDDI_OPENADAPTER open_adapter_ = nullptr;
    std::unique_ptr<Kernel> kernel_;
    HANDLE driver_adapter_ = nullptr;
    D3DDDI_ADAPTERFUNCS adapter_funcs_ = {};
    ULONG version_ = kD3dRuntimeVersionVista;
    std::vector<CallbackCall> adapter_calls_;
};

}  // namespace d3d9rt
