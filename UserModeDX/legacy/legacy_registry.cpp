/*
 * Keeps the process-wide lists that tie legacy driver globals, their contexts, device records,
 * directories and surface tracking nodes together, and decides when each may be destroyed. One
 * mutex guards the lists and the owner ids. It is not recursive, so helpers ending in Locked
 * expect it to be held, while the public functions that take it must not be called under it.
 * Contexts are created on first request and can outlive their release while a device record still
 * points at them. Calls into devices and the destruction of contexts are generally made after the
 * lock is dropped, using pointers gathered under it.
 */
#include "UserModeDX/legacy/legacy_registry.h"

#include "UserModeDX/legacy/legacy_exec_buffers.h"
#include "UserModeDX/legacy/legacy_lock_blit.h"
#include "UserModeDX/legacy/legacy_overlay.h"
#include "UserModeDX/legacy/legacy_surface.h"
#include "UserModeDX/legacy/legacy_surface_ex.h"

#include <algorithm>
#include <mutex>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/scene_word.h"
#include "layer/context/context_create.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/mem_alloc.h"

namespace {

// The lists are intrusive, linked through each record's own next pointer. Only the tracking nodes
// are allocated and freed by the registry itself; borrowers holds plain pointers to driver globals
// it does not own.
struct Registry {
    std::mutex mu;
    D3dLegacyDeviceRecord* devices = nullptr;
    D3dLegacyDirectory* directories = nullptr;
    D3dSurfaceTrackNode* track_nodes = nullptr;
    std::vector<D3dLegacyDriverGlobal*> borrowers;  // driver globals with their Direct3D device
    ULONG owners[kD3dMaxOwnerIds] = {};
    ULONG owner_count = 0;
    ULONG current_owner = 0;
};
Registry& Reg() {
    // Released with the library (a driver the runtime unloads leaves nothing).
    static Registry state;
    return state;
}

// A context counts as in use while a listed device record names it. The caller holds the lock.
bool ReferencedLocked(const Registry& r, const D3dLegacyContextRecord* context) {
    for (const D3dLegacyDeviceRecord* d = r.devices; d; d = d->next) {
        if (d->context == context) return true;
    }
    return false;
}

// Called without the registry lock, once no listed device record names the context. The overlay
// and the caller levels go first because both may depend on the layer context that CtxDestroy then
// ends.
void DestroyContext(D3dLegacyContextRecord* record) {
    // The driver global no longer leads to the record.
    if (record->driver_global && record->driver_global->private_slot == record) {
        record->driver_global->private_slot = nullptr;
    }
    D3dLegacyFreeCallerLevelsOf(record->layer);
    // An overlay the record still shows goes off with it.
    D3dLegacyReleaseOverlay(record);
    if (record->layer) CtxDestroy(&record->layer);
    HostFree(record);
}

bool ListedLocked(const Registry& r, ULONG id) {
    for (ULONG i = 0; i < r.owner_count; ++i) {
        if (r.owners[i] == id) return true;
    }
    return false;
}

void RegisterOwnerLocked(Registry& r, ULONG id) {
    // Besides duplicates, the current owner is not listed, and a full table drops the id silently.
    // As current_owner starts at 0, id 0 is not added while no owner is set.
    if (id == r.current_owner || ListedLocked(r, id) || r.owner_count >= kD3dMaxOwnerIds) return;
    r.owners[r.owner_count++] = id;
}

void UnregisterOwnerLocked(Registry& r, ULONG id) {
    if (r.current_owner == id) r.current_owner = 0;
    // Compacts in place and keeps the order: removing 7 from {5, 7, 9} leaves {5, 9} with the old
    // third slot zeroed and a count of 2. An id that is not listed changes nothing there, but the
    // current owner is cleared if it matches.
    ULONG kept = 0;
    for (ULONG i = 0; i < r.owner_count; ++i) {
        if (r.owners[i] != id) r.owners[kept++] = r.owners[i];
    }
    for (ULONG i = kept; i < r.owner_count; ++i) r.owners[i] = 0;
    r.owner_count = kept;
}

void FreeTrackNode(D3dSurfaceTrackNode* node) {
    if (node->first_table) HostFree(node->first_table);
    if (node->second_table) HostFree(node->second_table);
    HostFree(node);
}

D3dSurfaceTrackNode* CreateTrackNode(void* owner) {
    constexpr uint64_t kTableBytes = uint64_t{kD3dTrackTableEntries} * sizeof(uint64_t);
    void* node = nullptr;
    void* first = nullptr;
    void* second = nullptr;
    // The allocations run in order and stop at the first failure. Pointers not reached stay null,
    // so the cleanup frees just what was obtained.
    if (HostAllocTagged(sizeof(D3dSurfaceTrackNode), kTagLayer, &node) != kLayerOk ||
        HostAllocTagged(kTableBytes, kTagLayer, &first) != kLayerOk ||
        HostAllocTagged(kTableBytes, kTagLayer, &second) != kLayerOk) {
        if (second) HostFree(second);
        if (first) HostFree(first);
        if (node) HostFree(node);
        return nullptr;
    }
    auto* n = static_cast<D3dSurfaceTrackNode*>(node);
    *n = {};
    n->owner = owner;
    n->first_table = static_cast<uint64_t*>(first);
    n->first_capacity = kD3dTrackTableEntries;
    n->second_table = static_cast<uint64_t*>(second);
    n->second_capacity = kD3dTrackTableEntries;
    return n;
}

}  // namespace

ULONG D3dLegacySceneWord() { return D3dSceneWord(); }
void D3dSetLegacySceneWord(ULONG value) { D3dSetSceneWord(value); }

// Returns null on failure and then leaves private_slot untouched, so a later D3dGetLegacyContext
// tries again. That function calls this with the registry lock held, so nothing called from here
// may take the lock.
D3dLegacyContextRecord* D3dCreateLegacyContext(D3dLegacyDriverGlobal* global) {
    if (!global) return nullptr;
    void* p = nullptr;
    if (HostAllocTagged(sizeof(D3dLegacyContextRecord), kTagLayer, &p) != kLayerOk) return nullptr;
    auto* record = static_cast<D3dLegacyContextRecord*>(p);
    *record = {};
    CtxCreateRecord create = {};
    create.kind = kClientKindLegacy;
    create.unit = global->unit;
    create.runtime_device = global->adapter_handle;
    create.host_record = &global->host_record;
    create.host_arg = reinterpret_cast<uintptr_t>(global);
    create.private_adapter_info = global->adapter_info;
    LayerContext* ctx = nullptr;
    SyncObject* sync = nullptr;
    const LayerStatus made = CtxCreate(&ctx, &create);
    // The layer context reaches the kernel through the runtime callbacks of
    // the Direct3D device the driver's initialisation named.
    if (made == kLayerOk && global->d3d_device) ctx->device = D3dDeviceOf(global->d3d_device);
    // The device link above has to be in place before the synchronisation object is made. If the
    // context itself failed, the short circuit skips that creation.
    if (made != kLayerOk || CtxCreateSyncObject(ctx, &sync) != kLayerOk) {
        if (ctx) CtxDestroy(&ctx);
        HostFree(record);
        return nullptr;
    }
    record->in_use = 1;
    record->driver_global = global;
    record->flip_interval = global->flip_interval;
    record->sync_object = sync;
    record->layer = ctx;
    record->owner_value = global->unit;
    record->adapter_info = global->adapter_info;
    ctx->legacy_driver = record;
    D3dLegacyFillDepthCaps(record);
    // Published last, when the record is complete, since D3dGetLegacyContext hands out whatever
    // this slot holds.
    global->private_slot = record;
    return record;
}

D3dLegacyContextRecord* D3dGetLegacyContext(D3dLegacyDriverGlobal* global) {
    if (!global) return nullptr;
    std::lock_guard<std::mutex> lock(Reg().mu);
    // Test and creation share one lock, so two threads asking at once get the same record.
    if (!global->private_slot) D3dCreateLegacyContext(global);
    return global->private_slot;
}

LayerContext* D3dGetLayerContext(D3dLegacyContextRecord* record) {
    if (!record) return nullptr;
    std::lock_guard<std::mutex> lock(Reg().mu);
    // Normally the layer context exists already. A record without one gets it here from the unit
    // and adapter information saved in the record; no synchronisation object is made on this path.
    if (!record->layer) {
        CtxCreateRecord create = {};
        create.kind = kClientKindLegacy;
        create.unit_value = record->owner_value;
        create.private_adapter_info = record->adapter_info;
        LayerContext* ctx = nullptr;
        if (CtxCreate(&ctx, &create) != kLayerOk) {
            CtxDestroy(&ctx);
            return nullptr;
        }
        ctx->legacy_driver = record;
        record->layer = ctx;
    }
    return record->layer;
}

// Ends the synchronisation object at once but may postpone the rest. If a device record still
// names the context, release_pending is set and D3dUnlinkDeviceRecord destroys it when the last
// such record goes.
void D3dReleaseLegacyContext(D3dLegacyContextRecord* record) {
    if (!record || !record->in_use) return;
    bool destroy = false;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        // The object is destroyed through the layer context, so this has to come before
        // DestroyContext. Clearing the pointer afterwards keeps a repeated release from destroying
        // it twice.
        if (record->sync_object && record->layer) {
            CtxDestroySyncObject(record->layer, static_cast<SyncObject*>(record->sync_object));
        }
        record->sync_object = nullptr;
        if (ReferencedLocked(Reg(), record)) {
            record->release_pending = 1;
        } else {
            destroy = true;
        }
    }
    if (destroy) DestroyContext(record);
}

// The record goes to the head of the list and stays owned by the caller. It must not be listed
// already: inserting the head again would make it its own successor and the walks would never end.
void D3dRegisterDeviceRecord(D3dLegacyDeviceRecord* record) {
    if (!record) return;
    std::lock_guard<std::mutex> lock(Reg().mu);
    record->next = Reg().devices;
    Reg().devices = record;
}

D3dLegacyDeviceRecord* D3dFindDeviceRecord(const D3dLegacyDirectory* directory) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    for (D3dLegacyDeviceRecord* d = Reg().devices; d; d = d->next) {
        if (d->directory == directory) return d;
    }
    return nullptr;
}

// Takes the record off the list without freeing it; that is left to the caller. An unlisted record
// is ignored. A null context skips the postponed destruction.
void D3dUnlinkDeviceRecord(D3dLegacyContextRecord* context, D3dLegacyDeviceRecord* record) {
    bool destroy = false;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        Registry& r = Reg();
        for (D3dLegacyDeviceRecord** p = &r.devices; *p; p = &(*p)->next) {
            if (*p == record) {
                *p = record->next;
                record->next = nullptr;
                break;
            }
        }
        // Tested after the removal, because the record being unlinked would otherwise count as a
        // reference and keep the context alive.
        destroy = context && context->release_pending && !ReferencedLocked(r, context);
    }
    if (destroy) DestroyContext(context);
}

SurfaceObject* D3dLegacySurfaceObject(const D3dLegacySurface* record) { return record ? record->surface : nullptr; }

HRESULT D3dLegacyLock(D3dLegacyLockRecord* record) {
    if (!record) return E_FAIL;
    LayerContext* ctx = D3dGetLayerContext(record->context);
    if (!ctx) return E_FAIL;
    D3dLegacySurface* legacy = record->surface;
    SurfaceObject* s = D3dLegacySurfaceObject(legacy);
    const SurfaceServices* sv = D3dSurfaces(ctx);
    // A directory no device serves any more may hold freed surfaces.
    if (!s || !sv || !sv->LockForApp || !D3dFindDeviceRecord(legacy->directory)) return E_FAIL;
    SurfLockRequest lock = {};
    lock.surface = s;
    lock.flags = record->flags;
    lock.sub_surface = legacy->sub_surface;
    lock.area_valid = record->area_valid;
    for (int i = 0; i < 4; ++i) lock.area[i] = record->area[i];
    // The lock service reports through this word, so it is cleared first; an error left from an
    // earlier call would otherwise be taken for this one's result.
    ctx->error_word = 0;
    sv->LockForApp(ctx, &lock);
    const HRESULT hr = static_cast<HRESULT>(ctx->error_word);
    // Only negative codes are failures. On failure the caller's data and pitch keep their old
    // values; other codes are returned along with the new ones.
    if (hr < 0) return hr;
    record->data = lock.data;
    record->pitch = lock.pitch;
    if (legacy->owner) {
        legacy->owner->locked_data = lock.data;
        legacy->owner->locked_pitch = lock.pitch;
    }
    return hr;
}

void D3dRegisterDirectory(D3dLegacyDirectory* directory) {
    if (!directory) return;
    std::lock_guard<std::mutex> lock(Reg().mu);
    directory->next = Reg().directories;
    Reg().directories = directory;
}

// Removes a directory and frees it with its palettes and tables; the pointer is invalid after a
// successful call. Nothing is freed when it has no owner, its owner has no layer context, or it is
// not listed.
void D3dForgetSurface(D3dLegacyDirectory* directory) {
    if (!directory || !directory->owner || !directory->owner->layer) return;
    LayerContext* ctx = directory->owner->layer;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        Registry& r = Reg();
        bool found = false;
        for (D3dLegacyDirectory** p = &r.directories; *p; p = &(*p)->next) {
            if (*p == directory) {
                *p = directory->next;
                found = true;
                break;
            }
        }
        if (!found) return;
        // Device records may outlive the directory, so their links are cleared before the memory
        // goes. D3dFindDeviceRecord then no longer finds a record for it.
        for (D3dLegacyDeviceRecord* d = r.devices; d; d = d->next) {
            if (d->directory == directory) d->directory = nullptr;
        }
        UnregisterOwnerLocked(r, HostGetOwnerId());
    }
    // The directory is off the list by now, so its palettes can be destroyed without holding the
    // lock.
    const SurfaceServices* sv = D3dSurfaces(ctx);
    for (ULONG i = 0; i < directory->palette_count && directory->palettes; ++i) {
        if (directory->palettes[i] && sv && sv->DestroyPalette) sv->DestroyPalette(ctx, directory->palettes[i]);
    }
    if (directory->palettes) HostFree(directory->palettes);
    if (directory->tables) HostFree(directory->tables);
    HostFree(directory);
}

// Gives 1 when no device record is listed, and 0 as soon as one has an interface version below 4.
ULONG D3dAllDevicesModern() {
    std::lock_guard<std::mutex> lock(Reg().mu);
    for (const D3dLegacyDeviceRecord* d = Reg().devices; d; d = d->next) {
        if (d->interface_version < 4) return 0;
    }
    return 1;
}

// Finds the owner's node or creates it. Search and insertion share one lock, so an owner cannot
// get two nodes. Nodes stay until D3dLegacyReset, and the calling owner id is registered only when
// a node is created.
D3dSurfaceTrackNode* D3dFindSurfaceTrackNode(void* owner) {
    if (!owner) return nullptr;
    std::lock_guard<std::mutex> lock(Reg().mu);
    Registry& r = Reg();
    for (D3dSurfaceTrackNode* n = r.track_nodes; n; n = n->next) {
        if (n->owner == owner) return n;
    }
    D3dSurfaceTrackNode* n = CreateTrackNode(owner);
    if (!n) return nullptr;
    n->next = r.track_nodes;
    r.track_nodes = n;
    RegisterOwnerLocked(r, HostGetOwnerId());
    return n;
}

void D3dMoveTrackedHandle(ULONG handle, const void* from, SurfaceObject* to) {
    std::vector<D3dDevice*> devices;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        Registry& r = Reg();
        for (D3dSurfaceTrackNode* n = r.track_nodes; n; n = n->next) {
            // The handle is an index into the first table. The entry must still hold the old
            // surface: with handle 7, a node whose entry 7 points elsewhere is passed over and its
            // devices are not rebound.
            const bool named = n->first_table && handle < n->first_capacity &&
                               n->first_table[handle] == reinterpret_cast<uintptr_t>(from);
            if (!named) continue;
            n->first_table[handle] = reinterpret_cast<uintptr_t>(to);
            for (const D3dLegacyDeviceRecord* d = r.devices; d; d = d->next)
                if (d->track_node == n && d->device) devices.push_back(d->device);
        }
    }
    // The devices' calls run outside the registry's lock.
    for (D3dDevice* d : devices) D3dLegacyBindDeviceHandle(d, handle, to);
}

// Moving the handle to null clears the table entries and device bindings first; the surface's
// caller levels are freed only after that.
void D3dForgetTrackedHandle(ULONG handle, const void* surface) {
    D3dMoveTrackedHandle(handle, surface, nullptr);
    D3dLegacyFreeCallerLevels(static_cast<const SurfaceObject*>(surface));
}

// A null node gives an empty list. The result is a snapshot: the lock is released on return and
// does not keep the devices alive.
std::vector<D3dDevice*> D3dDevicesOfTrackNode(const D3dSurfaceTrackNode* node) {
    std::vector<D3dDevice*> devices;
    std::lock_guard<std::mutex> lock(Reg().mu);
    for (const D3dLegacyDeviceRecord* d = Reg().devices; node && d; d = d->next)
        if (d->track_node == node && d->device) devices.push_back(d->device);
    return devices;
}

// Returns S_OK without registering anything when there is no device. A driver global without a
// local object gets no device record but still joins the borrowers, so D3dLegacyForgetDevice can
// find it.
HRESULT D3dRegisterGlobalDevice(D3dLegacyDriverGlobal* g) {
    D3dDevice* device = g ? D3dDeviceOf(g->d3d_device) : nullptr;
    if (!device) return S_OK;
    if (g->local) {
        D3dSurfaceTrackNode* node = D3dFindSurfaceTrackNode(g->local);
        void* p = nullptr;
        if (!node || HostAllocTagged(sizeof(D3dLegacyDeviceRecord), kTagLayer, &p) != kLayerOk || !p)
            return E_OUTOFMEMORY;
        auto* record = static_cast<D3dLegacyDeviceRecord*>(p);
        *record = {};
        record->interface_version = static_cast<ULONG>(device->version_index);
        record->track_node = node;
        record->device = device;
        g->device_record = record;
        D3dRegisterDeviceRecord(record);
    }
    // Taken only now because D3dFindSurfaceTrackNode and D3dRegisterDeviceRecord each take the
    // same lock themselves.
    std::lock_guard<std::mutex> lock(Reg().mu);
    Reg().borrowers.push_back(g);
    return S_OK;
}

// May be called again for the same global, since device_record is null after the first time.
void D3dUnregisterGlobalDevice(D3dLegacyDriverGlobal* g) {
    if (!g) return;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        auto& b = Reg().borrowers;
        b.erase(std::remove(b.begin(), b.end(), g), b.end());
    }
    if (!g->device_record) return;
    // Unlinked before it is freed, so no walk of the device list can reach freed memory. The
    // handle release below still reads the device from the record and therefore also precedes the
    // free.
    D3dUnlinkDeviceRecord(nullptr, g->device_record);
    // The device keeps no binding of the surfaces the driver global's
    // context owns.
    D3dLegacyReleaseDeviceHandles(g->device_record->device);
    HostFree(g->device_record);
    g->device_record = nullptr;
}

bool D3dLegacyDeviceBorrowed(HANDLE handle) {
    if (!handle) return false;
    std::lock_guard<std::mutex> lock(Reg().mu);
    const auto& b = Reg().borrowers;
    return std::any_of(b.begin(), b.end(), [&](const D3dLegacyDriverGlobal* g) { return g->d3d_device == handle; });
}

// Cuts the ties between a device and the driver globals that borrowed it, while the device can
// still be called.
void D3dLegacyForgetDevice(D3dDevice* d) {
    if (!d || !d->wrapper) return;
    const HANDLE handle = d->wrapper;
    // The matches are copied because D3dUnregisterGlobalDevice takes the lock and erases from
    // borrowers, which would deadlock or invalidate the iteration if done inside the loop.
    std::vector<D3dLegacyDriverGlobal*> globals;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        for (D3dLegacyDriverGlobal* g : Reg().borrowers)
            if (g->d3d_device == handle) globals.push_back(g);
    }
    for (D3dLegacyDriverGlobal* g : globals) {
        if (D3dLegacyContextRecord* r = g->private_slot) {
            // The overlay shown through the device's layer context goes off
            // while that context still reaches the chip, and the record's
            // fence slot goes back while the device's callbacks reach the
            // kernel; the record's layer context keeps no link to the device.
            if (r->overlay.held && r->overlay.held_on == d->layer) D3dLegacyReleaseOverlay(r);
            if (r->layer && r->layer->device == d) {
                if (r->sync_object) CtxDestroySyncObject(r->layer, static_cast<SyncObject*>(r->sync_object));
                r->sync_object = nullptr;
                r->layer->device = nullptr;
            }
        }
        // The device's bindings of the global's surfaces are returned.
        D3dUnregisterGlobalDevice(g);
        // With the handle cleared, OverlayContext falls back to the legacy context's own layer
        // context.
        g->d3d_device = nullptr;
    }
    D3dForgetRenameFences(d->layer);
}

void D3dRegisterOwnerId(ULONG id) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    RegisterOwnerLocked(Reg(), id);
}

void D3dUnregisterOwnerId(ULONG id) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    UnregisterOwnerLocked(Reg(), id);
}

// Looks only at the list, so the current owner is not reported unless it is listed as well.
bool D3dHasOwnerId(ULONG id) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    return ListedLocked(Reg(), id);
}

ULONG D3dOwnerIdCount() {
    std::lock_guard<std::mutex> lock(Reg().mu);
    return Reg().owner_count;
}

ULONG D3dCurrentOwner() {
    std::lock_guard<std::mutex> lock(Reg().mu);
    return Reg().current_owner;
}

void D3dSetCurrentOwner(ULONG id) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    Reg().current_owner = id;
}

// Returns the registry to its empty state. Device records and directories are only taken off their
// lists, while tracking nodes are freed because the registry allocated them. The lock is held to
// the end, so the reset functions called last must not take it.
void D3dLegacyReset() {
    std::lock_guard<std::mutex> lock(Reg().mu);
    Registry& r = Reg();
    r.devices = nullptr;
    r.directories = nullptr;
    r.borrowers.clear();
    while (D3dSurfaceTrackNode* n = r.track_nodes) {
        // The next pointer is read before FreeTrackNode releases the node that holds it.
        r.track_nodes = n->next;
        FreeTrackNode(n);
    }
    for (ULONG& id : r.owners) id = 0;
    r.owner_count = 0;
    r.current_owner = 0;
    D3dSetSceneWord(0);
    D3dSetPresentPending(0);
    D3dForgetRenameChains();
    D3dLegacyFreeCallerLevelsOf(nullptr);
}
