// The pixel-shader operations the shader entry points hand their records to
// (create, set, delete, invalidate: row slots 18, 19, 23 and 37), where the
// pixel compile pipeline runs them.
#pragma once
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;

LayerStatus ScPixelShaderOperation(LayerContext* ctx, ULONG slot, const void* record);
