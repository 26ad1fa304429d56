#pragma once
#include "platform/base/status.h"

// Builds the adapter object and hands the runtime its adapter functions.
HRESULT UmdOpenAdapter(void* open_data);
