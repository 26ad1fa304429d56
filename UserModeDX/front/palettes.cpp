// Palettes.
#include "UserModeDX/front/palettes.h"

#include "UserModeDX/front/layer_calls.h"
#include "layer/core/mem_alloc.h"

namespace {

// Keeps the device's palettes in a table indexed by handle and passes palette work to the surface
// manager's services. D3dSetPalette creates a palette object the first time a handle is used,
// stores it through D3dSetPaletteSlot and attaches it to a surface, while D3dUpdatePalette accepts
// just handles that already have one. Both mark a hardware state id once the change has gone
// through. D3dFreeAllPalettes needs d->layer to be alive, because the palettes are destroyed
// through it.
constexpr ULONG kIdPaletteBound = 143, kIdPaletteEntries = 144;
constexpr ULONG kPaletteKindA = 2, kPaletteKindB = 4;

}  // namespace

void* D3dGetPalette(const D3dDevice* d, ULONG handle) {
    return d && d->palettes && handle < d->palette_slots ? d->palettes[handle] : nullptr;
}

// The table grows in whole steps: handle 1500 gives (1500 / 1024 + 1) * 1024 = 2048 slots. An old
// palette in the slot is overwritten without being destroyed, so the caller must have dealt with
// it.
HRESULT D3dSetPaletteSlot(D3dDevice* d, ULONG handle, void* palette) {
    if (!d || handle == 0 || handle >= kPaletteHandleLimit) return E_OUTOFMEMORY;
    if (handle >= d->palette_slots) {
        const uint64_t slots = (uint64_t{handle} / kPaletteTableStep + 1) * kPaletteTableStep;
        void* grown = nullptr;
        // The grown table goes to a local first, so a failed reallocation leaves the device's
        // pointer and slot count as they were.
        if (HostRealloc(d->palettes, uint64_t{d->palette_slots} * sizeof(void*), slots * sizeof(void*), &grown) !=
            kLayerOk)
            return E_OUTOFMEMORY;
        d->palettes = static_cast<void**>(grown);
        d->palette_slots = static_cast<ULONG>(slots);
    }
    d->palettes[handle] = palette;
    return S_OK;
}

void D3dClearPaletteSlot(D3dDevice* d, ULONG handle) {
    if (d && d->palettes && handle < d->palette_slots) d->palettes[handle] = nullptr;
}

void D3dFreeAllPalettes(D3dDevice* d) {
    if (!d || !d->palettes) return;
    const SurfaceServices* sv = D3dSurfaces(d->layer);
    for (ULONG i = 0; i < d->palette_slots; ++i) {
        if (d->palettes[i] && sv && sv->DestroyPalette) sv->DestroyPalette(d->layer, d->palettes[i]);
    }
    HostFree(d->palettes);
    d->palettes = nullptr;
    d->palette_slots = 0;
}

HRESULT D3dSetPalette(D3dDevice* d, ULONG handle, ULONG flags, SurfaceObject* surface) {
    if (!d || !surface) return E_INVALIDARG;
    LayerContext* ctx = d->layer;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (handle == 0) {
        if (sv && sv->SetSurfacePalette) sv->SetSurfacePalette(ctx, surface, nullptr);
        return S_OK;
    }
    const ULONG format = (flags & kPaletteFlagAlpha) ? kPaletteFormatAlpha : kPaletteFormatRgb;
    void* palette = D3dGetPalette(d, handle);
    if (!palette) {
        if (!sv || !sv->CreatePalette || handle >= kPaletteHandleLimit) return E_OUTOFMEMORY;
        // The second kind is tried only when the first is refused.
        if (sv->CreatePalette(ctx, kPaletteKindA, format, 0, &palette) != 0 &&
            sv->CreatePalette(ctx, kPaletteKindB, format, 0, &palette) != 0)
            return E_OUTOFMEMORY;
        if (!palette) return E_OUTOFMEMORY;
        // A palette that found no slot could not be reached again by its handle, so it is
        // destroyed here.
        if (D3dSetPaletteSlot(d, handle, palette) != S_OK) {
            if (sv->DestroyPalette) sv->DestroyPalette(ctx, palette);
            return E_OUTOFMEMORY;
        }
    }
    if (sv && sv->SetSurfacePalette) sv->SetSurfacePalette(ctx, surface, palette);
    if (sv && sv->SetPaletteFormat) sv->SetPaletteFormat(ctx, palette, format);
    D3dMarkHwStateDirty(d->hw3d, kIdPaletteBound);
    return S_OK;
}

HRESULT D3dUpdatePalette(D3dDevice* d, ULONG handle, ULONG first, ULONG count, const ULONG* entries) {
    void* palette = D3dGetPalette(d, handle);
    if (!palette) return E_INVALIDARG;
    // The entries come from the application: a palette holds 256.
    if (first > kPaletteEntries || count > kPaletteEntries - first || (count && !entries)) return E_INVALIDARG;
    const SurfaceServices* sv = D3dSurfaces(d->layer);
    if (!sv || !sv->SetPaletteEntries || sv->SetPaletteEntries(d->layer, palette, first, count, entries) != 0)
        return E_FAIL;
    D3dMarkHwStateDirty(d->hw3d, kIdPaletteEntries);
    return S_OK;
}
