#include "OpenGLCore/icd/icd_kernel.h"

#include <cstring>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_drawable.h"
#include "OpenGLCore/icd/icd_process.h"
#include "platform/base/status.h"
#include "platform/win32/d3dkmt.h"

// The names are gdi32's export names, in the order of GlKernelThunk.
static_assert(kGlKernelThunkCount == kWin32KmtThunkCount);
const char* const* const kGlKernelThunkNames = kWin32KmtThunkNames;

namespace {

const char* const kExclCheckMutex = "Local\\__DDrawCheckExclMode_";
const char* const kExclMutex = "Local\\__DDrawExclMode__";

struct KernelState {
    GlKernelThunkTable thunks{};
    HMODULE gdi32 = nullptr;
};
KernelState k;

GlAdapterRecord& Adapter() { return *__glAdapterRecord(); }

NTSTATUS Call(GlKernelThunk thunk, void* args) {
    auto fn = reinterpret_cast<PFND3DKMT_GENERIC>(k.thunks.entries[thunk]);
    return fn ? fn(args) : STATUS_NOT_SUPPORTED;
}

void UnbindThunks() {
    k.thunks = GlKernelThunkTable{};
    if (k.gdi32) FreeLibrary(k.gdi32);
    k.gdi32 = nullptr;
}

// A table with a required entry missing is not kept half bound.
bool BindThunks() {
    if (!k.gdi32) k.gdi32 = LoadLibraryA("gdi32.dll");
    if (!k.gdi32) return false;
    for (int i = 0; i < kGlKernelThunkCount; ++i) {
        k.thunks.entries[i] = reinterpret_cast<void*>(GetProcAddress(k.gdi32, kGlKernelThunkNames[i]));
        if (!k.thunks.entries[i] && i != kKmtChangeSurfacePointer) {
            UnbindThunks();
            return false;
        }
    }
    return true;
}

HDC PrimaryDisplayDc() {
    DISPLAY_DEVICEA dev{};
    char name[sizeof dev.DeviceName] = {};
    for (DWORD i = 0;; ++i) {
        std::memset(&dev, 0, sizeof dev);
        dev.cb = sizeof dev;
        if (!EnumDisplayDevicesA(nullptr, i, &dev, 0)) break;
        std::memcpy(name, dev.DeviceName, sizeof name);
        name[sizeof name - 1] = 0;
        if (dev.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) break;
    }
    return CreateDCA(nullptr, name, nullptr, nullptr);
}

HANDLE OpenOrCreateMutex(const char* name) {
    HANDLE h = OpenMutexA(MUTEX_QUERY_STATE, FALSE, name);
    if (!h && GetLastError() == ERROR_FILE_NOT_FOUND) h = CreateMutexA(nullptr, FALSE, name);
    return h;
}

// ---- slot 18 and 19 ----

int32_t OpenKernelInterface() {
    if (!BindThunks()) return E_FAIL;
    GlAdapterRecord& a = Adapter();
    HDC dc = PrimaryDisplayDc();
    if (!dc) {
        UnbindThunks();
        return E_FAIL;
    }
    D3DKMT_OPENADAPTERFROMHDC open{};
    open.hDc = dc;
    const NTSTATUS s = Call(kKmtOpenAdapterFromHdc, &open);
    DeleteDC(dc);
    if (s < 0) {
        a.adapter_handle = 0;
        a.video_source_id = 0;
        UnbindThunks();
        return E_FAIL;
    }
    a.adapter_handle = open.hAdapter;
    a.video_source_id = open.VidPnSourceId;
    a.luid_low = open.AdapterLuid.LowPart;
    a.luid_high = static_cast<uint32_t>(open.AdapterLuid.HighPart);
    D3DKMT_CREATEDEVICE device{};
    device.hAdapter = a.adapter_handle;
    if (Call(kKmtCreateDevice, &device) < 0) {
        // A failed open leaves nothing open behind it.
        D3DKMT_CLOSEADAPTER close{a.adapter_handle};
        Call(kKmtCloseAdapter, &close);
        a.adapter_handle = 0;
        UnbindThunks();
        return E_FAIL;
    }
    a.device_handle = device.hDevice;
    a.excl_check_mutex = OpenOrCreateMutex(kExclCheckMutex);
    a.excl_mutex = OpenOrCreateMutex(kExclMutex);
    return 0;
}

int32_t CloseKernelInterface() {
    GlAdapterRecord& a = Adapter();
    D3DKMT_DESTROYDEVICE device{a.device_handle};
    Call(kKmtDestroyDevice, &device);
    a.device_handle = 0;
    D3DKMT_CLOSEADAPTER close{a.adapter_handle};
    if (Call(kKmtCloseAdapter, &close) < 0) return E_FAIL;
    // The exclusive-ownership mutexes go with the interface: the next open
    // finds or creates them again.
    for (HANDLE* m : {&a.excl_check_mutex, &a.excl_mutex}) {
        if (!*m) continue;
        ReleaseMutex(*m);
        CloseHandle(*m);
        *m = nullptr;
    }
    a.adapter_handle = 0;
    UnbindThunks();
    return 0;
}

// ---- slots 20-34 ----

int32_t QueryAdapterInfo(void* buffer, uint32_t size) {
    D3DKMT_QUERYADAPTERINFO q{Adapter().adapter_handle, KMTQAITYPE_UMDRIVERPRIVATE, buffer, size};
    return Call(kKmtQueryAdapterInfo, &q) < 0 ? E_FAIL : 0;
}

int32_t CreateKernelContext(WglRenderContext* rc, GlKernelContextInfo* info) {
    if (!info) return E_FAIL;
    D3DKMT_CREATECONTEXT c{};
    c.hDevice = Adapter().device_handle;
    if (Call(kKmtCreateContext, &c) < 0) return E_FAIL;
    info->adapter = Adapter().adapter_handle;
    info->device = Adapter().device_handle;
    info->context = c.hContext;
    info->command_buffer = c.pCommandBuffer;
    info->command_buffer_size = c.CommandBufferSize;
    info->allocation_list = c.pAllocationList;
    info->allocation_list_size = c.AllocationListSize;
    info->patch_list = c.pPatchLocationList;
    info->patch_list_size = c.PatchLocationListSize;
    if (rc) rc->kernel_context = c.hContext;
    return 0;
}

int32_t DestroyKernelContext(WglRenderContext*, const uint32_t* context) {
    if (!context) return STATUS_INVALID_PARAMETER;
    D3DKMT_DESTROYCONTEXT d{*context};
    return Call(kKmtDestroyContext, &d);
}

int32_t Render(WglRenderContext* rc, GlRenderRequest* request) {
    if (!request) return STATUS_INVALID_PARAMETER;
    D3DKMT_RENDER r{};
    r.hContext = request->context;
    r.CommandOffset = request->command_offset;
    r.CommandLength = request->command_length;
    r.AllocationCount = request->allocation_count;
    r.PatchLocationCount = request->patch_count;
    r.Flags = request->flags & ~D3DKMT_RENDER_PRESENT_REDIRECTED;
    if (rc && rc->draw) {
        r.PresentHistoryToken = rc->draw->present_history_token;
        if (rc->draw->present_redirected) r.Flags |= D3DKMT_RENDER_PRESENT_REDIRECTED;
    }
    r.BroadcastContextCount = 0;
    const NTSTATUS s = Call(kKmtRender, &r);
    if (s < 0) return s;
    request->new_command_buffer = r.pNewCommandBuffer;
    request->new_command_buffer_size = r.NewCommandBufferSize;
    request->new_allocation_list = r.pNewAllocationList;
    request->new_allocation_list_size = r.NewAllocationListSize;
    request->new_patch_list = r.pNewPatchLocationList;
    request->new_patch_list_size = r.NewPatchLocationListSize;
    return 0;
}

int32_t LockAllocation(WglRenderContext*, uint32_t* allocation, void** address, uint32_t flags) {
    if (!allocation || !address) return STATUS_INVALID_PARAMETER;
    D3DKMT_LOCK l{};
    l.hDevice = Adapter().device_handle;
    l.hAllocation = *allocation;
    l.Flags = flags;
    const NTSTATUS s = Call(kKmtLock, &l);
    *allocation = l.hAllocation;
    *address = l.pData;
    return s;
}

int32_t UnlockAllocation(WglRenderContext*, const uint32_t* allocations, uint32_t count) {
    D3DKMT_UNLOCK u{Adapter().device_handle, count, allocations};
    return Call(kKmtUnlock, &u);
}

int32_t CreateSharedPrimary(WglRenderContext*, uint32_t* allocation, uint32_t* resource, void* data,
                            uint32_t size) {
    if (!allocation || !resource) return E_FAIL;
    *allocation = *resource = 0;
    GlAdapterRecord& a = Adapter();
    D3DKMT_GETSHAREDPRIMARYHANDLE g{a.adapter_handle, a.video_source_id, 0};
    if (Call(kKmtGetSharedPrimaryHandle, &g) < 0) return E_FAIL;
    if (g.hSharedPrimary == 0) {
        D3DDDI_ALLOCATIONINFO info{};
        info.pPrivateDriverData = data;
        info.PrivateDriverDataSize = size;
        info.Flags = D3DDDI_ALLOCINFO_PRIMARY;
        D3DKMT_CREATEALLOCATION c{};
        c.hDevice = a.device_handle;
        c.pPrivateDriverData = data;
        c.PrivateDriverDataSize = size;
        c.NumAllocations = 1;
        c.pAllocationInfo = &info;
        const NTSTATUS s = Call(kKmtCreateAllocation, &c);
        if (s < 0) return s;
        *resource = c.hResource;
        *allocation = info.hAllocation;
        return 0;
    }
    WglOpenedResource opened;
    const int32_t s = __wglOpenSharedResource(a.device_handle, g.hSharedPrimary, &opened);
    if (s < 0) return s;
    *resource = opened.open.hResource;
    *allocation = opened.open.pOpenAllocationInfo[0].hAllocation;
    return 0;
}

int32_t CreateAllocation(WglRenderContext*, uint32_t* allocation, uint32_t* resource, D3DDDI_ALLOCATIONINFO* info) {
    if (!allocation || !resource || !info) return STATUS_INVALID_PARAMETER;
    D3DKMT_CREATEALLOCATION c{};
    c.hDevice = Adapter().device_handle;
    c.NumAllocations = 1;
    c.pAllocationInfo = info;
    c.Flags = D3DKMT_CREATEALLOCATION_RESOURCE;
    const NTSTATUS s = Call(kKmtCreateAllocation, &c);
    if (s < 0) return s;
    *allocation = info->hAllocation;
    *resource = c.hResource;
    return 0;
}

// Returns the kernel's status: a destroy that failed is not reported as
// done.
int32_t DestroyAllocation(WglRenderContext*, const uint32_t* resource, const uint32_t* allocations, uint32_t count) {
    D3DKMT_DESTROYALLOCATION d{};
    d.hDevice = Adapter().device_handle;
    if (resource) {
        d.hResource = *resource;
    } else {
        d.phAllocationList = allocations;
        d.AllocationCount = count;
    }
    const NTSTATUS s = Call(kKmtDestroyAllocation, &d);
    return s < 0 ? s : 0;
}

// No kernel query stands behind it: it says so rather than answering
// success.
int32_t QueryAllocation(WglRenderContext*, void*, const uint32_t*, uint32_t) { return E_NOTIMPL; }
int32_t StubZero(WglRenderContext*, void*) { return 0; }
int32_t Nop0() { return 0; }

// Returns 1 when the ownership changed as asked, else 0; the drawable's
// flag follows what the kernel answered.
int32_t SetExclusiveOwner(WglDrawable* drawable, int32_t take) {
    GlAdapterRecord& a = Adapter();
    D3DKMT_SETVIDPNSOURCEOWNER o{};
    o.hDevice = a.device_handle;
    if (take) {
        const ULONG type = D3DKMT_VIDPNSOURCEOWNER_EXCLUSIVE;
        const ULONG source = a.video_source_id;
        o.pType = &type;
        o.pVidPnSourceId = &source;
        o.VidPnSourceCount = 1;
        const NTSTATUS s = Call(kKmtSetVidPnSourceOwner, &o);
        if (s < 0) return 0;
        if (drawable) drawable->exclusive_owner = 1;
        return 1;
    }
    auto check = reinterpret_cast<PFND3DKMT_CHECKEXCLUSIVEOWNERSHIP>(k.thunks.entries[kKmtCheckExclusiveOwnership]);
    if (check && check() == 1) {
        if (Call(kKmtSetVidPnSourceOwner, &o) < 0) return 0;
    }
    if (drawable) drawable->exclusive_owner = 0;
    return 1;
}

int32_t Escape(WglRenderContext*, void* data, uint32_t size) {
    GlAdapterRecord& a = Adapter();
    D3DKMT_ESCAPE e{};
    e.hAdapter = a.adapter_handle;
    e.hDevice = a.device_handle;
    e.Type = D3DKMT_ESCAPE_DRIVERPRIVATE;
    e.pPrivateDriverData = data;
    e.PrivateDriverDataSize = size;
    return Call(kKmtEscape, &e) < 0 ? E_FAIL : 0;
}

}  // namespace

const GlKernelThunkTable& __wglKernelThunks() { return k.thunks; }

NTSTATUS __wglCallThunk(GlKernelThunk thunk, void* args) { return Call(thunk, args); }

WglOpenedResource::~WglOpenedResource() {
    __wglHeapFree(open.pOpenAllocationInfo);
    __wglHeapFree(open.pPrivateRuntimeData);
    __wglHeapFree(open.pResourcePrivateDriverData);
    __wglHeapFree(open.pTotalPrivateDriverDataBuffer);
}

int32_t __wglOpenSharedResource(uint32_t device, uint32_t share, WglOpenedResource* opened) {
    D3DKMT_QUERYRESOURCEINFO q{};
    q.hDevice = device;
    q.hGlobalShare = share;
    if (Call(kKmtQueryResourceInfo, &q) < 0 || q.NumAllocations == 0) return E_FAIL;
    D3DKMT_OPENRESOURCE& o = opened->open;
    // The whole private data is always asked for (an empty one still
    // gets a block).
    o.pTotalPrivateDriverDataBuffer = __wglHeapAlloc(q.TotalPrivateDriverDataSize ? q.TotalPrivateDriverDataSize : 1);
    if (!o.pTotalPrivateDriverDataBuffer) return E_OUTOFMEMORY;
    o.TotalPrivateDriverDataBufferSize = q.TotalPrivateDriverDataSize;
    o.pOpenAllocationInfo = static_cast<D3DDDI_OPENALLOCATIONINFO*>(
        __wglHeapAlloc(static_cast<size_t>(q.NumAllocations) * sizeof(D3DDDI_OPENALLOCATIONINFO)));
    if (!o.pOpenAllocationInfo) return E_OUTOFMEMORY;
    o.NumAllocations = q.NumAllocations;
    if (q.ResourcePrivateDriverDataSize) {
        if (!(o.pResourcePrivateDriverData = __wglHeapAlloc(q.ResourcePrivateDriverDataSize))) return E_OUTOFMEMORY;
        o.ResourcePrivateDriverDataSize = q.ResourcePrivateDriverDataSize;
    }
    if (q.PrivateRuntimeDataSize) {
        if (!(o.pPrivateRuntimeData = __wglHeapAlloc(q.PrivateRuntimeDataSize))) return E_OUTOFMEMORY;
        o.PrivateRuntimeDataSize = q.PrivateRuntimeDataSize;
    }
    o.hDevice = device;
    o.hGlobalShare = share;
    return Call(kKmtOpenResource, &o);
}

void __wglFillKernelServices(GlOsServices* os) {
    os->open_kernel_interface = &OpenKernelInterface;
    os->close_kernel_interface = &CloseKernelInterface;
    os->query_adapter_info = &QueryAdapterInfo;
    os->create_kernel_context = &CreateKernelContext;
    os->destroy_kernel_context = &DestroyKernelContext;
    os->render = &Render;
    os->lock_allocation = &LockAllocation;
    os->unlock_allocation = &UnlockAllocation;
    os->create_shared_primary = &CreateSharedPrimary;
    os->create_allocation = &CreateAllocation;
    os->destroy_allocation = &DestroyAllocation;
    os->query_allocation = &QueryAllocation;
    os->stub_zero = &StubZero;
    os->nop0_31 = &Nop0;
    os->nop0_32 = &Nop0;
    os->set_exclusive_owner = &SetExclusiveOwner;
    os->escape = &Escape;
}
