// The fixed-function vertex program generator: a vs_2_0 stream for a
// GlFfVertexKey (transform, point size, fog, texture coordinates with
// generation and matrices, lighting of one or both faces), created in the
// layer and cached by key.
#pragma once
#include <cstdint>

#include "OpenGLCore/backend/gl_ff_cache.h"
#include "OpenGLCore/backend/gl_ff_layer.h"
#include "OpenGLCore/backend/gl_ff_vkey.h"

struct LayerContext;

constexpr uint32_t kGlFfVertexTokenBytes = 10242;
constexpr uint32_t kGlFfVertexTokenWords = kGlFfVertexTokenBytes / 4;
// The layer takes vertex shaders under positive handles only: a generated
// program of cache entry i lives under this base + i (its own negative
// handle names it in the cache).
constexpr int32_t kGlFfVertexLayerHandleBase = 0x4000;

struct GlFfVertexGenerator {
    uint32_t tokens[kGlFfVertexTokenWords];
    uint32_t token_count;
    GlFfVertexKeyState ks;
    int32_t next_handle;     // -1 first, one lower after each creation
    uint32_t output_word;    // components written per unit, 3 bits each
    int32_t current;         // the cache entry in use, -1 none
    int32_t current_layer_handle;  // 0 none
    LayerContext* device;
    const GlFfLayerOps* ops;
    GlFfCache<sizeof(GlFfVertexKey)> cache;
};

void __glHwInitVertexProgramGenerator(GlFfVertexGenerator* g, LayerContext* device, const GlFfLayerOps* ops);
void __glHwFreeVertexShaderCache(GlFfVertexGenerator* g);
// The stream of `key` into the buffer: its length in words (0 when it does
// not fit) and the output-layout word.
uint32_t __glHwWriteVertexProgram(GlFfVertexGenerator* g, const GlFfVertexKey& key, uint32_t* output_word);
// The program of the current key: found or generated and created; false
// when none could be made (a refused create frees its entry).
bool __glHwGetFixedFunctionVertexProgram(GlFfVertexGenerator* g);
// Sends the registers marked changed and clears the marks.
void __glHwUploadFixedFunctionConstants(GlFfVertexGenerator* g);
