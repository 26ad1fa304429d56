#pragma once
#include "platform/d3d9rt/d3d9_ddi.h"

// The driver's one export: builds the adapter object and hands the runtime
// the three adapter functions.
HRESULT UmdOpenAdapter(D3DDDIARG_OPENADAPTER* args);

// The adapter functions (also reachable through the table OpenAdapter
// returns).
HRESULT UmdGetCaps(HANDLE adapter, const D3DDDIARG_GETCAPS* args);
HRESULT UmdCreateDevice(HANDLE adapter, D3DDDIARG_CREATEDEVICE* args);
HRESULT UmdCloseAdapter(HANDLE adapter);

// Module load and unload: the layer's private heap and the host table.
// Attach reports success whatever happens (as the library entry does).
void UmdProcessAttach();
void UmdProcessDetach();
