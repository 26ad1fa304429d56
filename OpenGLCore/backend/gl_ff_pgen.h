// The fixed-function pixel shader generator: a ps_2_0 stream for the
// texture environment, colour sum, fog and polygon stipple of a
// GlPixelShaderKey, created in the layer under a negative handle and
// cached by key.
#pragma once
#include <cstdint>

#include "OpenGLCore/backend/gl_ff_cache.h"
#include "OpenGLCore/backend/gl_ff_layer.h"
#include "OpenGLCore/backend/gl_ff_texenv.h"

struct GlContext;
struct LayerContext;

constexpr uint32_t kGlFfPixelTokenBytes = 12290;
constexpr uint32_t kGlFfPixelTokenWords = kGlFfPixelTokenBytes / 4;
constexpr uint32_t kGlFfPixelConstants = 11;
// Generator flags.
constexpr uint32_t kGlFfPsDiffuse = 2, kGlFfPsSpecular = 4;

struct GlFfPixelGenerator {
    uint32_t tokens[kGlFfPixelTokenWords];
    uint32_t token_count;  // of the last generated stream
    GlPixelShaderKey key;  // the current key
    int32_t current;       // the cache entry in use, -1 none
    int32_t current_handle;  // the layer shader in use, 0 none
    uint32_t flags;
    bool stage_wrote_r8;
    bool regenerate;       // the key may have changed
    int32_t next_handle;   // -1 first, one lower after each creation
    uint32_t stipple_sampler;  // the sampler the polygon stipple reads
    float constants[kGlFfPixelConstants][4];
    uint32_t constant_dirty;  // bits 0-7 units (c1-c8), bit 8 c9, bit 9 c10, bit 10 c0
    LayerContext* device;
    const GlFfLayerOps* ops;
    GlFfCache<sizeof(GlPixelShaderKey)> cache;
};

// Attach: the cache empty, the constants set and all marked dirty.
void __glHwInitPixelShaderGenerator(GlFfPixelGenerator* g, LayerContext* device, const GlFfLayerOps* ops);
// Detach: deletes the layer shader of every cached entry.
void __glHwFreePixelShaderCache(GlFfPixelGenerator* g);
// Writes the stream of `key` into the generator's buffer: its length in
// words, 0 when it does not fit.
uint32_t __glHwWritePixelShader(GlFfPixelGenerator* g, GlPixelShaderKey* key);
// True when the current pixel shader handle is valid afterwards: a cache
// hit reuses its shader, a miss generates and creates one. A refused
// create returns the entry to the free list and keeps the previous
// shader; its handle is never used again.
bool __glHwGenPixelShader(GlFfPixelGenerator* g);
// Sends the dirty constants (all of c0-c10 when `application_shader`).
void __glHwUploadPixelShaderConstants(GlFfPixelGenerator* g, bool application_shader);
// Constant setters of the environment colours and fog.
void __glHwSetPixelEnvColor(GlFfPixelGenerator* g, uint32_t unit, const float color[4]);
void __glHwSetPixelFog(GlFfPixelGenerator* g, const float color[4], float density);
