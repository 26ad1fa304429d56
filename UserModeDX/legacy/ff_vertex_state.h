// The device's fixed-function vertex state as the generated vertex programs
// read it, the constant registers they share, and the upload of the values
// that changed into those registers.
#pragma once
#include <cstdint>
#include "UserModeDX/front/ff_vertex_record.h"
#include "layer/core/layer_context.h"

// Copies the dirty values into the constant registers, clearing the bits
// it serves; the node (or none) gates the eye-space and feature groups.
void D3dFfUploadVertexConstants(LayerContext* ctx, FfVertexState* state, const FfProgramCacheNode* node);
