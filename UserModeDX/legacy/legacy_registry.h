// What the front end keeps for the legacy command path: the process-wide
// scene word, and the registry of legacy driver-context records, device
// records and surface directories that the older surface interface uses.
// Every change of the registry is made under one process-wide lock.
#pragma once
#include <cstdint>
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "platform/base/status.h"

// The scene word: 0 at start; the legacy flip sets it to 1.
ULONG D3dLegacySceneWord();
void D3dSetLegacySceneWord(ULONG value);

struct D3dLegacyDirectory;

// The record of the older driver model through which the legacy path calls
// the front end.
struct D3dLegacyContext {
    ULONG flags;                 // bit 0: registered with the registry
    ULONG deferred_release;      // released when the last device record lets go
    LayerContext* layer;         // created on first use
    void* sync_object;
    ULONG owner_value;
    const uint8_t* adapter_info; // the private adapter information for the layer context
};

struct D3dLegacyDeviceRecord {
    D3dLegacyDeviceRecord* next;
    D3dLegacyContext* context;
    D3dLegacyDirectory* directory;
};

struct D3dLegacyDirectory {
    D3dLegacyDirectory* next;
    D3dLegacyContext* owner;
    void** palettes;
    ULONG palette_count;
    void* tables;
};

// What the older surface interface holds for a surface: its first field
// leads to the layer surface; the owner record keeps what a lock handed out.
struct D3dLegacySurfaceOwner {
    void* locked_data;  // the address of the last lock
    ULONG locked_pitch;
};
struct D3dLegacySurface {
    SurfaceObject* surface;
    D3dLegacyDirectory* directory;
    D3dLegacySurfaceOwner* owner;
    ULONG sub_surface;
};
SurfaceObject* D3dLegacySurfaceObject(const D3dLegacySurface* record);

// The lock callback of the older surface interface.
struct D3dLegacyLockRecord {
    D3dLegacyContext* context;
    D3dLegacySurface* surface;
    ULONG flags;        // layer lock flags
    ULONG area_valid;   // the rectangle is given
    LONG area[4];       // left, top, right, bottom
    void* data;         // out
    ULONG pitch;        // out
};
// Locks the surface for the caller: E_FAIL without a layer context, a
// surface or a device record serving its directory; else the lock's result.
HRESULT D3dLegacyLock(D3dLegacyLockRecord* record);

// The context's layer context, created on first use with the owner's value
// (null when it cannot be created).
LayerContext* D3dGetLayerContext(D3dLegacyContext* record);
void D3dReleaseLegacyContext(D3dLegacyContext* record);
void D3dRegisterDeviceRecord(D3dLegacyDeviceRecord* record);
D3dLegacyDeviceRecord* D3dFindDeviceRecord(const D3dLegacyDirectory* directory);
void D3dUnlinkDeviceRecord(D3dLegacyContext* context, D3dLegacyDeviceRecord* record);
// Adds a directory to the registry (the legacy path's surface creation).
void D3dRegisterDirectory(D3dLegacyDirectory* directory);
void D3dForgetSurface(D3dLegacyDirectory* directory);
// Owner identifiers of the registry.
void D3dAddOwnerId(ULONG id);
bool D3dHasOwnerId(ULONG id);
ULONG D3dCurrentOwner();
void D3dSetCurrentOwner(ULONG id);
// Forgets the whole registry (module unload and tests).
void D3dLegacyReset();
