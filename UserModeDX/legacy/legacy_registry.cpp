#include "UserModeDX/legacy/legacy_registry.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/scene_word.h"
#include "layer/context/context_create.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/mem_alloc.h"

namespace {

struct Registry {
    std::mutex mu;
    D3dLegacyDeviceRecord* devices = nullptr;
    D3dLegacyDirectory* directories = nullptr;
    std::vector<ULONG> owners;
    ULONG current_owner = 0;
};
Registry& Reg() {
    // Released with the library (a driver the runtime unloads leaves nothing).
    static Registry state;
    return state;
}

bool ReferencedLocked(const Registry& r, const D3dLegacyContext* context) {
    for (const D3dLegacyDeviceRecord* d = r.devices; d; d = d->next) {
        if (d->context == context) return true;
    }
    return false;
}

void DestroyContext(D3dLegacyContext* record) {
    if (record->layer) CtxDestroy(&record->layer);
    HostFree(record);
}

}  // namespace

ULONG D3dLegacySceneWord() { return D3dSceneWord(); }
void D3dSetLegacySceneWord(ULONG value) { D3dSetSceneWord(value); }

LayerContext* D3dGetLayerContext(D3dLegacyContext* record) {
    if (!record) return nullptr;
    std::lock_guard<std::mutex> lock(Reg().mu);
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
        record->layer = ctx;
    }
    return record->layer;
}

void D3dReleaseLegacyContext(D3dLegacyContext* record) {
    if (!record || !(record->flags & 1)) return;
    bool destroy = false;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        if (record->sync_object && record->layer) {
            CtxDestroySyncObject(record->layer, static_cast<SyncObject*>(record->sync_object));
        }
        record->sync_object = nullptr;
        if (ReferencedLocked(Reg(), record)) {
            record->deferred_release = 1;
        } else {
            destroy = true;
        }
    }
    if (destroy) DestroyContext(record);
}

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

void D3dUnlinkDeviceRecord(D3dLegacyContext* context, D3dLegacyDeviceRecord* record) {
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
        destroy = context && context->deferred_release && !ReferencedLocked(r, context);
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
    ctx->error_word = 0;
    sv->LockForApp(ctx, &lock);
    const HRESULT hr = static_cast<HRESULT>(ctx->error_word);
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
        for (D3dLegacyDeviceRecord* d = r.devices; d; d = d->next) {
            if (d->directory == directory) d->directory = nullptr;
        }
        const ULONG owner = HostGetOwnerId();
        std::erase(r.owners, owner);
        if (r.current_owner == owner) r.current_owner = 0;
    }
    const SurfaceServices* sv = D3dSurfaces(ctx);
    for (ULONG i = 0; i < directory->palette_count && directory->palettes; ++i) {
        if (directory->palettes[i] && sv && sv->DestroyPalette) sv->DestroyPalette(ctx, directory->palettes[i]);
    }
    if (directory->palettes) HostFree(directory->palettes);
    if (directory->tables) HostFree(directory->tables);
    HostFree(directory);
}

void D3dAddOwnerId(ULONG id) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    Reg().owners.push_back(id);
}

bool D3dHasOwnerId(ULONG id) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    for (ULONG o : Reg().owners) {
        if (o == id) return true;
    }
    return false;
}

ULONG D3dCurrentOwner() {
    std::lock_guard<std::mutex> lock(Reg().mu);
    return Reg().current_owner;
}

void D3dSetCurrentOwner(ULONG id) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    Reg().current_owner = id;
}

void D3dLegacyReset() {
    std::lock_guard<std::mutex> lock(Reg().mu);
    Registry& r = Reg();
    r.devices = nullptr;
    r.directories = nullptr;
    r.owners.clear();
    r.current_owner = 0;
    D3dSetSceneWord(0);
}
