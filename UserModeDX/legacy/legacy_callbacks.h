// The driver's callback list for the older driver model: the entry the
// runtime calls once per adapter to fill its callback table and to make the
// driver global, and the release of that global.
#pragma once
#include "platform/ddrt/ddrt_ddi.h"

// Fills the table, makes the driver global from the display information and
// the Direct3D device, and keeps the runtime's parse-unknown-command
// callback. E_INVALIDARG without a table or a device; E_OUTOFMEMORY.
HRESULT D3dLegacyDriverInit(DdrtDriverInit* init);
// Releases a driver global made by D3dLegacyDriverInit (its legacy context
// record with it).
void D3dLegacyDriverFree(void* global);
// Execute buffers are made in video memory only: DD_OK for caps with both
// DDSCAPS_VIDEOMEMORY and DDSCAPS_EXECUTEBUFFER, else DDERR_INVALIDCAPS.
ULONG D3dLegacyCanCreateExecuteBuffer(DD_CANCREATESURFACEDATA* data);
