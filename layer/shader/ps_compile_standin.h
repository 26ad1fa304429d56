// The pixel-shader operations the shader entry points hand their records to
// (create, set, delete, invalidate: row slots 18, 19, 23 and 37). The pixel
// compile pipeline provides them; until it does, a stand-in keeps the
// fixed-function program in force.
#pragma once
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;

LayerStatus ScPixelShaderOperation(LayerContext* ctx, ULONG slot, const void* record);
