// OpenAdapter, the adapter object with its internal caps device, the device
// wrapper around the runtime's callbacks and buffers, device destruction
// and the wrapper's handle map.
#include "UserModeDX/front/open_adapter.h"

#include <cstring>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/device_funcs.h"
#include "UserModeDX/front/runtime_callbacks.h"
#include "layer/draw/draw_ops.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/surface/surface_manager.h"
#include "layer/vscodegen/jit_machine.h"
#include "layer/rows/install_rows.h"
#include "layer/core/chip_row.h"
#include "layer/core/host_services.h"
#include "layer/core/subobjects.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/vertexpipe/vp_math_table.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "nivra/chip_ids.h"
#include "platform/win32/win32.h"

namespace {

// The adapter and the wrappers come from the process's C runtime store
// (the process heap), not from the layer's heap.
void* RuntimeAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); }
void RuntimeFree(void* p) {
    if (p) HeapFree(GetProcessHeap(), 0, p);
}

// Builds a wrapper from the create-device arguments; hDevice is left 0
// when the adapter information query fails or the core device cannot be
// built.
void ConstructWrapper(D3dDeviceWrapper* w, D3dAdapter* adapter, D3DDDIARG_CREATEDEVICE* args) {
    w->adapter = adapter;
    w->runtime_device = args->hDevice;
    w->interface_number = args->Interface;
    w->runtime_version = args->Version;
    w->command_buffer = args->pCommandBuffer;
    w->command_buffer_size = args->CommandBufferSize;
    w->allocation_list = args->pAllocationList;
    w->allocation_list_size = args->AllocationListSize;
    w->patch_list = args->pPatchLocationList;
    w->patch_list_size = args->PatchLocationListSize;
    if (args->pCallbacks) w->callbacks = *args->pCallbacks;

    // A map that cannot be allocated starts empty and grows on first use.
    w->handle_map = static_cast<uint8_t*>(RuntimeAlloc(kHandleMapStep));
    w->handle_map_size = w->handle_map ? kHandleMapStep : 0;

    std::memset(w->adapter_info, 0, sizeof w->adapter_info);
    D3DDDICB_QUERYADAPTERINFO query = {w->adapter_info, sizeof w->adapter_info};
    if (!adapter->query_adapter_info || adapter->query_adapter_info(adapter->runtime_adapter, &query) != 0) {
        args->hDevice = nullptr;
        return;
    }
    if (D3dBuildDevice(w, args) != S_OK) {
        args->hDevice = nullptr;
        return;
    }
    D3dCopyDeviceFuncs(args->pDeviceFuncs, w->runtime_version);
    args->hDevice = w;
}

// Flushes and tears down the core device, frees the map and the wrapper.
void DestroyWrapper(D3dDeviceWrapper* w) {
    if (!w) return;
    if (w->device) {
        D3dFlush(w->device);
        D3dTeardownDevice(w->device);
        w->device = nullptr;
    }
    RuntimeFree(w->handle_map);
    RuntimeFree(w);
}

D3dDeviceWrapper* NewWrapper(D3dAdapter* adapter, D3DDDIARG_CREATEDEVICE* args) {
    auto* w = static_cast<D3dDeviceWrapper*>(RuntimeAlloc(sizeof(D3dDeviceWrapper)));
    if (!w) return nullptr;
    ConstructWrapper(w, adapter, args);
    if (!args->hDevice) {
        DestroyWrapper(w);
        return nullptr;
    }
    return w;
}

}  // namespace

HRESULT UmdOpenAdapter(D3DDDIARG_OPENADAPTER* args) {
    if (!args) return E_INVALIDARG;
    auto* adapter = static_cast<D3dAdapter*>(RuntimeAlloc(sizeof(D3dAdapter)));
    if (!adapter) return E_OUTOFMEMORY;
    adapter->runtime_adapter = args->hAdapter;
    adapter->interface_number = args->Interface;
    adapter->runtime_version = args->Version;
    if (args->pAdapterCallbacks) {
        adapter->query_adapter_info = args->pAdapterCallbacks->pfnQueryAdapterInfoCb;
        adapter->second_callback = args->pAdapterCallbacks->pfnGetMultiSampleMethodListCb;
    }

    // The internal caps device: interface 9, no callbacks and no buffers.
    D3DDDI_DEVICECALLBACKS no_callbacks = {};
    D3DDDI_DEVICEFUNCS scratch = {};
    D3DDDIARG_CREATEDEVICE caps_args = {};
    caps_args.hDevice = reinterpret_cast<HANDLE>(1);
    caps_args.Interface = 9;
    caps_args.Version = args->Version;
    caps_args.pCallbacks = &no_callbacks;
    caps_args.pDeviceFuncs = &scratch;
    adapter->caps_device = NewWrapper(adapter, &caps_args);
    if (!adapter->caps_device) {
        RuntimeFree(adapter);
        return E_OUTOFMEMORY;
    }
    args->hAdapter = adapter;
    if (args->pAdapterFuncs) {
        args->pAdapterFuncs->pfnGetCaps = UmdGetCaps;
        args->pAdapterFuncs->pfnCreateDevice = UmdCreateDevice;
        args->pAdapterFuncs->pfnCloseAdapter = UmdCloseAdapter;
    }
    return S_OK;
}

HRESULT UmdGetCaps(HANDLE handle, const D3DDDIARG_GETCAPS* args) {
    auto* adapter = static_cast<D3dAdapter*>(handle);
    if (!adapter || !adapter->caps_device || !adapter->caps_device->device || !args) return E_INVALIDARG;
    return D3dGetCaps(adapter->caps_device->device, args);
}

HRESULT UmdCreateDevice(HANDLE handle, D3DDDIARG_CREATEDEVICE* args) {
    auto* adapter = static_cast<D3dAdapter*>(handle);
    if (!adapter || !args) return E_INVALIDARG;
    return NewWrapper(adapter, args) ? S_OK : E_OUTOFMEMORY;
}

HRESULT UmdCloseAdapter(HANDLE handle) {
    auto* adapter = static_cast<D3dAdapter*>(handle);
    if (!adapter) return S_OK;
    DestroyWrapper(adapter->caps_device);
    RuntimeFree(adapter);
    return S_OK;
}

HRESULT D3dDestroyDeviceEntry(HANDLE handle) {
    DestroyWrapper(static_cast<D3dDeviceWrapper*>(handle));
    return S_OK;
}

D3dDevice* D3dDeviceOf(HANDLE handle) {
    auto* w = static_cast<D3dDeviceWrapper*>(handle);
    return w ? w->device : nullptr;
}

// ---- handle map ----

ULONG D3dAllocHandle(D3dDeviceWrapper* w, ULONG step) {
    if (!w || step == 0) return 0;
    ULONG i = 1;
    for (; i < w->handle_map_size; i += step) {
        if (!w->handle_map[i]) {
            w->handle_map[i] = 1;
            return i;
        }
    }
    // Grow by one step; the first index the search reached past the old end
    // is the handle. A map that cannot grow hands out nothing, so that no
    // handle is ever given twice.
    const ULONG new_size = w->handle_map_size + kHandleMapStep;
    auto* grown = static_cast<uint8_t*>(RuntimeAlloc(new_size));
    if (!grown) return 0;
    if (w->handle_map) std::memcpy(grown, w->handle_map, w->handle_map_size);
    RuntimeFree(w->handle_map);
    w->handle_map = grown;
    w->handle_map_size = new_size;
    grown[i] = 1;
    return i;
}

void D3dFreeHandle(D3dDeviceWrapper* w, ULONG handle) {
    if (w && handle < w->handle_map_size) w->handle_map[handle] = 0;
}

// ---- module load ----

void UmdProcessAttach() {
    HostInstallServices(&FrontHostServices());
    if (!HostCreateHeap()) HostDestroyHeap();
    LayerInstallDriverRows();
}

void UmdProcessDetach() { HostDestroyHeap(); }
