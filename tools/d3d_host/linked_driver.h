// The Direct3D driver's core linked into a program (a test or a benchmark)
// instead of loaded as a module: its module load and unload, with the
// layer's sub-objects replaced by the recording stand-ins.
#pragma once
#include "UserModeDX/front/open_adapter.h"
#include "UserModeDX/front/runtime_callbacks.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/context/context_create.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "tools/layer_host/layer_stubs.h"

namespace nivra_test {

// Loads the driver's core as its module load does, with the recording
// stand-ins installed (their locks go through the driver's lock adapters),
// after resetting the user-mode stand-ins; and unloads it again.
void LoadDirect3DDriver();
void UnloadDirect3DDriver();

}  // namespace nivra_test
