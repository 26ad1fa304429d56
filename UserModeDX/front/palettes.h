// The device's palettes: SetPalette and UpdatePalette on top of the
// surface manager's palette objects, kept in a table indexed by the
// palette handle.
#pragma once
#include "UserModeDX/front/d3d_device.h"

constexpr ULONG kPaletteTableStep = 1024;
constexpr ULONG kPaletteHandleLimit = 0x10000;  // handles the table grows for
constexpr ULONG kPaletteFlagAlpha = 0x2000;     // entries carry alpha
constexpr ULONG kPaletteFormatRgb = 0x1018, kPaletteFormatAlpha = 0x101B;
constexpr ULONG kPaletteEntries = 256;

// 0, E_INVALIDARG (no surface), E_OUTOFMEMORY (no palette object or the
// table cannot take it). Handle 0 detaches the surface's palette.
HRESULT D3dSetPalette(D3dDevice* device, ULONG handle, ULONG flags, SurfaceObject* surface);
// 0, E_INVALIDARG (an unknown handle, or entries beyond the 256 of a
// palette), E_FAIL (the entries were not stored).
HRESULT D3dUpdatePalette(D3dDevice* device, ULONG handle, ULONG first, ULONG count, const ULONG* entries);
// Stores a palette under a handle, growing the table: 0, or E_OUTOFMEMORY
// (also for handle 0 and handles at or above kPaletteHandleLimit).
HRESULT D3dSetPaletteSlot(D3dDevice* device, ULONG handle, void* palette);
void* D3dGetPalette(const D3dDevice* device, ULONG handle);
void D3dClearPaletteSlot(D3dDevice* device, ULONG handle);
// Destroys every palette and frees the table (device teardown).
void D3dFreeAllPalettes(D3dDevice* device);
