// The layer's shader services as the fixed-function generators call them
// (one record per context, so that a test can stand in for the layer).
#pragma once
#include <cstdint>

struct LayerContext;

struct GlFfLayerOps {
    // 0 on success; non-zero when the layer refuses the stream.
    uint32_t (*create_ps)(LayerContext* device, int32_t handle, const uint32_t* tokens, uint32_t bytes);
    void (*delete_ps)(LayerContext* device, int32_t handle);
    uint32_t (*set_ps)(LayerContext* device, int32_t handle);
    void (*ps_constants)(LayerContext* device, uint32_t first, uint32_t count, const float* values);
    uint32_t (*create_vs)(LayerContext* device, int32_t handle, const uint32_t* tokens, uint32_t bytes);
    void (*delete_vs)(LayerContext* device, int32_t handle);
    uint32_t (*set_vs)(LayerContext* device, int32_t handle);
    void (*vs_constants)(LayerContext* device, uint32_t first, uint32_t count, const float* values);
};
// The layer's own services.
const GlFfLayerOps& __glHwLayerShaderOps();
