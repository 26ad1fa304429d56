/*
 * Plays the Direct3D 9 runtime's side of the user-mode driver interface, so that a driver can be
 * run against a kernel object supplied to the Runtime. Control goes from Runtime into the driver's
 * function tables, and the driver comes back in through the static functions of Callbacks, which
 * log the call, may inject a fault, and otherwise pass the work to the kernel. The handles given
 * to the driver are plain Runtime and Device pointers, so both objects must stay alive and in
 * place while the driver holds them. OpenAdapter has to succeed before CreateDevice, because it
 * stores the interface version that sizes the device function table.
 */
#include "platform/d3d9rt/d3d9rt.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "platform/base/fault.h"
#include "platform/base/userguard.h"

namespace d3d9rt {

namespace {

constexpr size_t kGuardBytes = 256;
// Differs from the zero fill of the usable part, so a driver that clears too many bytes still
// shows up in the guard zone.
constexpr uint8_t kGuardByte = 0xA5;

// A block of `size` bytes followed by a guard zone; the usable part is
// 16-byte aligned.
void* MakeGuarded(std::vector<uint8_t>* block, size_t size) {
    // The extra 16 bytes pay for the alignment step, which moves the start by at most 15. For size
    // 100 the block has 372 bytes; if its data begins at an address ending in 8, the usable part
    // begins 8 bytes in and its guard ends at byte 364. Filling all of it first means that only
    // the usable part needs clearing afterwards.
    block->assign(size + kGuardBytes + 16, kGuardByte);
    auto base = reinterpret_cast<uintptr_t>(block->data());
    auto* p = reinterpret_cast<uint8_t*>((base + 15) & ~uintptr_t{15});
    std::memset(p, 0, size);
    return p;
}

// `start` and `size` must be the values used with MakeGuarded, since the guard is found by adding
// them. An empty block was never set up and counts as intact. Bytes in front of `start` are not
// looked at.
bool GuardIntact(const std::vector<uint8_t>& block, const void* start, size_t size) {
    if (block.empty()) return true;
    const auto* g = static_cast<const uint8_t*>(start) + size;
    for (size_t i = 0; i < kGuardBytes; ++i) {
        if (g[i] != kGuardByte) return false;
    }
    return true;
}

bool Fails(const char* name, HRESULT* status) {
    // E_FAIL is the status of an injected fault unless FaultHit writes another one. Without a hit,
    // *status stays as the caller had it.
    int32_t s = E_FAIL;
    if (!plat::FaultHit(std::string("d3d9rt.") + name, &s)) return false;
    *status = s;
    return true;
}

}  // namespace

// The callbacks the runtime hands the driver.
struct Callbacks {
    // CreateDevice passes the Device pointer as hDevice, so the cast only undoes that. It does not
    // hold for the adapter handle, which is a Runtime.
    static Device* Dev(HANDLE h) { return static_cast<Device*>(h); }
    // Null when the device, its runtime or the kernel is absent; the callbacks turn that into an
    // error status or a default answer.
    static Kernel* K(Device* d) { return d && d->runtime_ ? d->runtime_->kernel() : nullptr; }

    static HRESULT Record(Device* d, CallbackCall c) {
        // Read before the move below, which hands the record over to the log. With a null device
        // the status is still returned, but nothing is logged.
        const HRESULT r = c.result;
        if (d) d->calls_.push_back(std::move(c));
        return r;
    }

    static HRESULT QueryAdapterInfo(HANDLE adapter, const D3DDDICB_QUERYADAPTERINFO* args) {
        auto* rt = static_cast<Runtime*>(adapter);
        CallbackCall c{"QueryAdapterInfoCb"};
        c.a = args ? args->PrivateDriverDataSize : 0;
        if (!Fails("QueryAdapterInfoCb", &c.result)) {
            c.result = !rt || !rt->kernel() || !args || !args->pPrivateDriverData
                           ? E_FAIL
                           : rt->kernel()->QueryAdapterInfo(args->pPrivateDriverData, args->PrivateDriverDataSize);
        }
        if (rt) rt->adapter_calls_.push_back(c);
        return c.result;
    }

    // Fills the log record from the arguments before the fault check, so an injected failure still
    // shows what the driver asked for. Only the first allocation's private data and flags are
    // logged.
    static HRESULT Allocate(HANDLE h, D3DDDICB_ALLOCATE* args) {
        Device* d = Dev(h);
        CallbackCall c{"AllocateCb"};
        if (args) {
            c.handle = reinterpret_cast<uintptr_t>(args->hResource);
            if (args->pPrivateDriverData && args->PrivateDriverDataSize >= 4)
                std::memcpy(&c.a, args->pPrivateDriverData, 4);
            if (args->NumAllocations && args->pAllocationInfo) {
                const D3DDDI_ALLOCATIONINFO& i = args->pAllocationInfo[0];
                const auto* p = static_cast<const uint8_t*>(i.pPrivateDriverData);
                if (p) c.data.assign(p, p + i.PrivateDriverDataSize);
                c.d = i.Flags;
            }
        }
        if (Fails("AllocateCb", &c.result)) return Record(d, c);
        Kernel* k = K(d);
        if (!k || !args || !args->pAllocationInfo || args->NumAllocations == 0) {
            c.result = E_INVALIDARG;
            return Record(d, c);
        }
        // One kernel resource per runtime resource, made with its first
        // allocation.
        Device::Resource* resource = nullptr;
        if (auto it = d->resources_.find(c.handle); it != d->resources_.end()) resource = &it->second;
        // Zero means that no kernel resource exists yet. A later call for the same hResource finds
        // the earlier one here and adds to it.
        ULONG km = resource ? resource->km : 0;
        for (ULONG n = 0; n < args->NumAllocations; ++n) {
            D3DDDI_ALLOCATIONINFO& i = args->pAllocationInfo[n];
            ULONG allocation = 0;
            ULONG made = 0;
            // The flag asks for a kernel resource only while there is a runtime handle and no km.
            // For a new handle with three allocations it is true, false, false: the first sets km
            // and creates the map entry, the other two go into `later`. With a null hResource it
            // is false throughout.
            c.result = k->CreateAllocation(i.pPrivateDriverData, i.PrivateDriverDataSize, c.handle != 0 && km == 0,
                                           &allocation, &made);
            if (c.result != S_OK) return Record(d, c);
            if (made) {
                km = made;
                resource = &(d->resources_[c.handle] = Device::Resource{km, {}});
            } else if (resource) {
                resource->later.push_back(allocation);
            }
            i.hAllocation = allocation;
            if (n == 0) c.b = allocation;
        }
        args->hKMResource = km;
        c.c = km;
        return Record(d, c);
    }

    // With an hResource the whole resource goes and HandleList is used only for the log; without
    // one, the listed allocations are destroyed one by one.
    static HRESULT Deallocate(HANDLE h, const D3DDDICB_DEALLOCATE* args) {
        Device* d = Dev(h);
        CallbackCall c{"DeallocateCb"};
        if (args) {
            c.handle = reinterpret_cast<uintptr_t>(args->hResource);
            c.a = args->NumAllocations;
            c.b = args->NumAllocations && args->HandleList ? args->HandleList[0] : 0;
        }
        if (Fails("DeallocateCb", &c.result)) return Record(d, c);
        Kernel* k = K(d);
        if (!k || !args) {
            c.result = E_INVALIDARG;
            return Record(d, c);
        }
        if (c.handle) {
            auto it = d->resources_.find(c.handle);
            if (it == d->resources_.end()) {
                c.result = E_INVALIDARG;
                return Record(d, c);
            }
            c.result = k->DestroyResource(it->second.km);
            // Allocations added after the first are tracked apart from the kernel resource and
            // need their own destroy calls. The loop goes on after a failure, and c.result keeps
            // the first error.
            for (ULONG later : it->second.later) {
                const HRESULT r = k->DestroyAllocation(later);
                if (c.result == S_OK) c.result = r;
            }
            // The entry goes even if a destroy call failed, so a second Deallocate for this handle
            // gets E_INVALIDARG.
            d->resources_.erase(it);
        } else {
            // Stops at the first failure, leaving the remaining handles untouched.
            for (ULONG n = 0; n < args->NumAllocations && c.result == S_OK; ++n)
                c.result = k->DestroyAllocation(args->HandleList[n]);
        }
        return Record(d, c);
    }

    static HRESULT Render(HANDLE h, D3DDDICB_RENDER* args) {
        Device* d = Dev(h);
        CallbackCall c{"RenderCb"};
        // Leaves before Record, so a call without a device or arguments does not appear in the
        // log.
        if (!d || !args) return E_INVALIDARG;
        c.a = args->CommandLength;
        c.b = args->NumAllocations;
        c.c = args->NumPatchLocations;
        // The sizes come from the driver and are checked against the buffers it was given. Only
        // when they fit are the commands copied to the log or passed to the kernel; the requested
        // sizes are logged either way.
        const bool fits = args->CommandLength <= d->config_.command_bytes &&
                          args->NumAllocations <= d->config_.allocation_entries &&
                          args->NumPatchLocations <= d->config_.patch_entries;
        if (fits) {
            const auto* p = static_cast<const uint8_t*>(d->command_);
            c.data.assign(p, p + args->CommandLength);
        }
        // The runtime hands the same buffers back, also after a failure.
        args->pNewCommandBuffer = d->command_;
        args->NewCommandBufferSize = d->config_.command_bytes;
        args->pNewAllocationList = d->allocation_list_;
        args->NewAllocationListSize = d->config_.allocation_entries;
        args->pNewPatchLocationList = d->patch_list_;
        args->NewPatchLocationListSize = d->config_.patch_entries;
        // Comes after the new buffer fields are filled in, so the driver can go on recording after
        // an injected failure too.
        if (Fails("RenderCb", &c.result)) return Record(d, c);
        Kernel* k = K(d);
        if (!k || !fits) {
            c.result = E_INVALIDARG;
            return Record(d, c);
        }
        c.result = k->Render(d->command_, args->CommandLength, d->allocation_list_, args->NumAllocations,
                             d->patch_list_, args->NumPatchLocations, &c.d);
        return Record(d, c);
    }

    static HRESULT Lock(HANDLE h, D3DDDICB_LOCK* args) {
        Device* d = Dev(h);
        CallbackCall c{"LockCb"};
        if (!args) return E_INVALIDARG;
        c.a = args->hAllocation;
        c.b = args->Flags;
        c.c = args->PrivateDriverData;
        if (Fails("LockCb", &c.result)) return Record(d, c);
        Kernel* k = K(d);
        // A null pointer from the kernel is what marks a failed lock; the status below is derived
        // from it.
        args->pData = k ? k->Lock(args->hAllocation) : nullptr;
        c.result = args->pData ? S_OK : E_INVALIDARG;
        // A discard lock hands out memory whose old contents are gone (the
        // runtime renames the allocation): they read as kDiscardedByte.
        if (args->pData && (args->Flags & D3DDDICB_LOCK_DISCARD))
            std::memset(args->pData, kDiscardedByte, static_cast<size_t>(k->AllocationBytes(args->hAllocation)));
        return Record(d, c);
    }

    static HRESULT Unlock(HANDLE h, const D3DDDICB_UNLOCK* args) {
        Device* d = Dev(h);
        CallbackCall c{"UnlockCb"};
        if (!args) return E_INVALIDARG;
        c.a = args->NumAllocations;
        c.b = args->NumAllocations && args->phAllocations ? args->phAllocations[0] : 0;
        if (Fails("UnlockCb", &c.result)) return Record(d, c);
        Kernel* k = K(d);
        c.result = k && args->NumAllocations && args->phAllocations ? k->Unlock(c.b) : E_INVALIDARG;
        return Record(d, c);
    }

    // Takes the adapter handle although it sits in the device callback table, so the call is
    // logged with the runtime and not with a device.
    static HRESULT Escape(HANDLE adapter, const D3DDDICB_ESCAPE* args) {
        auto* rt = static_cast<Runtime*>(adapter);
        CallbackCall c{"EscapeCb"};
        if (!rt || !args) return E_INVALIDARG;
        c.a = args->PrivateDriverDataSize;
        const auto* p = static_cast<const uint8_t*>(args->pPrivateDriverData);
        if (p) c.data.assign(p, p + args->PrivateDriverDataSize);
        if (!Fails("EscapeCb", &c.result))
            c.result = rt->kernel() && p ? rt->kernel()->Escape(args->pPrivateDriverData, args->PrivateDriverDataSize)
                                         : E_INVALIDARG;
        // Injected failures reach this line too and are logged with their status.
        rt->adapter_calls_.push_back(c);
        return c.result;
    }

    static HRESULT Present(HANDLE h, D3DDDICB_PRESENT* args) {
        Device* d = Dev(h);
        CallbackCall c{"PresentCb"};
        if (!args) return E_INVALIDARG;
        c.a = args->hSrcAllocation;
        c.b = args->hDstAllocation;
        if (!Fails("PresentCb", &c.result)) c.result = K(d) ? K(d)->Present(c.a, c.b) : E_INVALIDARG;
        return Record(d, c);
    }

    static HRESULT SetDisplayMode(HANDLE h, D3DDDICB_SETDISPLAYMODE* args) {
        Device* d = Dev(h);
        CallbackCall c{"SetDisplayModeCb"};
        if (!args) return E_INVALIDARG;
        c.a = args->hPrimaryAllocation;
        if (!Fails("SetDisplayModeCb", &c.result)) c.result = K(d) ? K(d)->SetDisplayMode(c.a) : E_INVALIDARG;
        return Record(d, c);
    }

    static HRESULT QueryResidency(HANDLE h, const D3DDDICB_QUERYRESIDENCY* args) {
        Device* d = Dev(h);
        CallbackCall c{"QueryResidencyCb"};
        if (!args || !args->pResidencyStatus) return E_INVALIDARG;
        c.handle = reinterpret_cast<uintptr_t>(args->hResource);
        if (Fails("QueryResidencyCb", &c.result)) return Record(d, c);
        // A whole resource is as resident as its first allocation.
        ULONG status = D3DDDI_RESIDENCYSTATUS_RESIDENTINGPUMEMORY;
        if (Kernel* k = K(d)) {
            if (auto it = d->resources_.find(c.handle); it != d->resources_.end()) {
                status = k->Residency(it->second.km);
            } else {
                // The handle may also be the kernel's own number. If runtime handle 0x1000 was
                // given km 7, a query for 0x1000 matches above and one for 7 matches here. A
                // handle that matches neither keeps the resident default.
                for (const auto& [runtime, r] : d->resources_)
                    if (r.km == c.handle) status = k->Residency(r.km);
            }
        }
        *args->pResidencyStatus = status;
        c.a = status;
        return Record(d, c);
    }

    static HRESULT SetPriority(HANDLE h, D3DDDICB_SETPRIORITY* args) {
        Device* d = Dev(h);
        CallbackCall c{"SetPriorityCb"};
        if (!args) return E_INVALIDARG;
        c.handle = reinterpret_cast<uintptr_t>(args->hResource);
        c.a = args->pPriorities ? args->pPriorities[0] : 0;
        // The return value can be dropped because a hit has already written c.result. Priorities
        // are only logged; the kernel is not called.
        Fails("SetPriorityCb", &c.result);
        return Record(d, c);
    }
};

// ---- the runtime ----

std::unique_ptr<Runtime> Runtime::Load(const std::string& path, std::string* error) {
    // RTLD_NOW resolves the driver's undefined functions at once, so a missing one is reported
    // here through dlerror and not in the middle of a later call.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        if (error) *error = dlerror();
        return nullptr;
    }
    auto fn = reinterpret_cast<PFND3DDDI_OPENADAPTER>(dlsym(lib, "OpenAdapter"));
    if (!fn) {
        if (error) *error = "the library has no OpenAdapter";
        dlclose(lib);
        return nullptr;
    }
    std::unique_ptr<Runtime> rt(new Runtime);
    // From here the Runtime owns the library handle and closes it in its destructor. Attach leaves
    // it unset, as the entry point then belongs to the caller's own code.
    rt->library_ = lib;
    rt->open_adapter_ = fn;
    return rt;
}

std::unique_ptr<Runtime> Runtime::Attach(PFND3DDDI_OPENADAPTER open_adapter) {
    std::unique_ptr<Runtime> rt(new Runtime);
    rt->open_adapter_ = open_adapter;
    return rt;
}

Runtime::~Runtime() {
    // Must come before dlclose, because the driver's close function lives in that library. Devices
    // call into it as well and have to be destroyed earlier.
    CloseAdapter();
    if (library_) dlclose(library_);
}

HRESULT Runtime::OpenAdapter(ULONG interface_number, ULONG version) {
    // Static because the driver is given a pointer to the table and may keep it after this call
    // returns.
    static const D3DDDI_ADAPTERCALLBACKS kCallbacks = {Callbacks::QueryAdapterInfo, nullptr};
    version_ = version;
    D3DDDIARG_OPENADAPTER args = {};
    // In and out: the driver reads the runtime's handle here and replaces it with its own, which
    // is kept only on S_OK.
    args.hAdapter = this;
    args.Interface = interface_number;
    args.Version = version;
    args.pAdapterCallbacks = &kCallbacks;
    args.pAdapterFuncs = &adapter_funcs_;
    const HRESULT hr = open_adapter_ ? open_adapter_(&args) : E_FAIL;
    if (hr == S_OK) driver_adapter_ = args.hAdapter;
    return hr;
}

HRESULT Runtime::CloseAdapter() {
    if (!driver_adapter_ || !adapter_funcs_.pfnCloseAdapter) return S_OK;
    const HRESULT hr = adapter_funcs_.pfnCloseAdapter(driver_adapter_);
    // Cleared whatever the driver answered, so a second close, such as the one from the
    // destructor, does nothing and returns S_OK.
    driver_adapter_ = nullptr;
    return hr;
}

HRESULT Runtime::GetCaps(ULONG type, void* data, ULONG size, const void* info) {
    if (!driver_adapter_ || !adapter_funcs_.pfnGetCaps) return E_FAIL;
    D3DDDIARG_GETCAPS args = {type, info, data, size};
    return adapter_funcs_.pfnGetCaps(driver_adapter_, &args);
}

std::unique_ptr<Device> Runtime::CreateDevice(const DeviceConfig& config, HRESULT* status) {
    // The initializers are positional and must follow the member order of D3DDDI_DEVICECALLBACKS.
    static const D3DDDI_DEVICECALLBACKS kCallbacks = {
        Callbacks::Allocate, Callbacks::Deallocate, Callbacks::SetPriority, Callbacks::QueryResidency,
        Callbacks::SetDisplayMode, Callbacks::Present, Callbacks::Render, Callbacks::Lock, Callbacks::Unlock,
        Callbacks::Escape,
    };
    std::unique_ptr<Device> d(new Device);
    d->runtime_ = this;
    d->config_ = config;
    d->command_ = MakeGuarded(&d->command_block_, config.command_bytes);
    d->allocation_list_ = static_cast<D3DDDI_ALLOCATIONLIST*>(
        MakeGuarded(&d->allocation_block_, config.allocation_entries * sizeof(D3DDDI_ALLOCATIONLIST)));
    d->patch_list_ = static_cast<D3DDDI_PATCHLOCATIONLIST_UM*>(
        MakeGuarded(&d->patch_block_, config.patch_entries * sizeof(D3DDDI_PATCHLOCATIONLIST_UM)));
    // The runtime's function table has the slots of its interface version;
    // the guard zone follows right behind them.
    const size_t table_bytes = D3dDdiDeviceFuncSlots(version_) * sizeof(PFND3DDDI_DEVICEFUNC);
    auto* table = static_cast<uint8_t*>(MakeGuarded(&d->funcs_block_, table_bytes));
    d->funcs_guard_ = table + table_bytes;
    // Registered before the driver is called. Each registration needs a matching UserRangeRemove,
    // made either on the failure path below or in DestroyDevice.
    plat::UserRangeAdd(d->command_, config.command_bytes, plat::USER_RW);

    D3DDDIARG_CREATEDEVICE args = {};
    args.hDevice = d.get();
    args.Interface = config.interface_number;
    args.Version = version_;
    args.pCallbacks = &kCallbacks;
    args.pCommandBuffer = d->command_;
    args.CommandBufferSize = config.command_bytes;
    args.pAllocationList = d->allocation_list_;
    args.AllocationListSize = config.allocation_entries;
    args.pPatchLocationList = d->patch_list_;
    args.PatchLocationListSize = config.patch_entries;
    args.pDeviceFuncs = reinterpret_cast<D3DDDI_DEVICEFUNCS*>(table);
    const HRESULT hr =
        adapter_funcs_.pfnCreateDevice ? adapter_funcs_.pfnCreateDevice(driver_adapter_, &args) : E_FAIL;
    if (status) *status = hr;
    // S_OK with a null driver handle also counts as failure. *status then still says S_OK, so
    // callers should test the returned pointer.
    if (hr != S_OK || !args.hDevice) {
        plat::UserRangeRemove(d->command_);
        return nullptr;
    }
    d->driver_device_ = args.hDevice;
    // Later calls go through this copy. Slots the driver left alone are still zero from
    // MakeGuarded and make Device::Call return E_NOTIMPL.
    std::memcpy(d->funcs_.slot, table, table_bytes);
    return d;
}

// Ends the driver's side only; the Device object stays with its owner, so its log and guards can
// still be examined. Repeating the call is harmless and returns S_OK.
HRESULT Runtime::DestroyDevice(Device* d) {
    if (!d || !d->driver_device_) return S_OK;
    const HRESULT hr = d->Call(kSlotDestroyDevice, nullptr);
    // Cleared only after the call above, which passes this handle to the driver.
    d->driver_device_ = nullptr;
    plat::UserRangeRemove(d->command_);
    return hr;
}

// ---- the device ----

HRESULT Device::Call(ULONG slot, const void* args) const {
    // Slot numbers start at 1, so slot 1 is index 0 and kD3dDeviceFuncSlots is the last valid
    // number.
    if (slot == 0 || slot > kD3dDeviceFuncSlots || !funcs_.slot[slot - 1]) return E_NOTIMPL;
    return funcs_.slot[slot - 1](driver_device_, args);
}

bool Device::GuardsIntact() const {
    // Recomputed from the runtime's version, which must still be the one CreateDevice used;
    // otherwise the step back from funcs_guard_ misses the start of the table.
    const size_t table_bytes = D3dDdiDeviceFuncSlots(runtime_->version()) * sizeof(PFND3DDDI_DEVICEFUNC);
    return GuardIntact(command_block_, command_, config_.command_bytes) &&
           GuardIntact(allocation_block_, allocation_list_, config_.allocation_entries * sizeof(D3DDDI_ALLOCATIONLIST)) &&
           GuardIntact(patch_block_, patch_list_, config_.patch_entries * sizeof(D3DDDI_PATCHLOCATIONLIST_UM)) &&
           GuardIntact(funcs_block_, funcs_guard_ - table_bytes, table_bytes);
}

// Returns copies in the order the calls were made, so the result stays valid when more calls are
// logged.
std::vector<CallbackCall> Device::CallsNamed(const std::string& name) const {
    std::vector<CallbackCall> out;
    for (const CallbackCall& c : calls_) {
        if (c.name == name) out.push_back(c);
    }
    return out;
}

ULONG Device::SlotsCopied() const {
    ULONG n = 0;
    // The comparison adds 1 for a filled slot and 0 for a null one.
    for (PFND3DDDI_DEVICEFUNC f : funcs_.slot) n += f != nullptr;
    return n;
}

}  // namespace d3d9rt
