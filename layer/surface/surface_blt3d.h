// Transfers drawn by the 3D engine as one textured quad. The surface
// manager keeps a private 3D context for them, created on first use; the
// draw switches to it and back, so the application's context stays current
// and its dirty state as it was.
#pragma once
#include <cstdint>
#include "layer/core/layer_status.h"
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

constexpr ULONG kBlt3DMaxSources = 16;  // the sampler count
constexpr ULONG kBlt3DMaxConstants = 32;

// Request flags.
constexpr ULONG kBlt3DPrepareAfter = 0x1 | 0x80 | 0x100;
constexpr ULONG kBlt3DRotate = 0x2 | 0x8;
constexpr ULONG kBlt3DRotateKeep = 0x10;
constexpr ULONG kBlt3DOptionBit2 = 0x20;
constexpr ULONG kBlt3DReloadProgram = 0x40;
constexpr ULONG kBlt3DForce82 = 0x200;
constexpr ULONG kBlt3DNoBlend = 0x400;

struct Blt3DSource {
    SurfaceObject* surface;
    ULONG sampler_state;
    ULONG saved_flags;
    float rect[4];  // texture coordinates: left, top, right, bottom
};

struct Blt3DRequest {
    ULONG flags;
    ULONG vs_selector;
    ULONG source_count;
    Blt3DSource sources[kBlt3DMaxSources];
    SurfaceObject* target;
    const LONG* target_rect;  // null: the whole target
    ULONG ps_index;
    const void* ps_tokens;
    ULONG ps_length;
    ULONG ps_flags;
    ULONG constant_count;
    const float* constants;  // four floats each
    ULONG whole_target;      // quad mode 2 and the full target
    ULONG filter;            // kBlt3DFilter*: the sources sampled so, clamped at their edges; 0 as the context has it
};
constexpr ULONG kBlt3DFilterPoint = 1, kBlt3DFilterLinear = 2;  // D3DTEXF_POINT, D3DTEXF_LINEAR

// One vertex of the quad: position and one coordinate pair per source.
struct Blt3DVertex {
    float x, y, z, w;
    float uv[kBlt3DMaxSources][2];
};

// 0, or 4 when the private context, the shaders or the draw fail.
LayerStatus Blt3DEngineDraw(LayerContext* ctx, Blt3DRequest* request);
void Blt3DSetDefaults(LayerContext* ctx);
LayerStatus Blt3DSetShadersAndTextures(LayerContext* ctx, Blt3DRequest* request);
void Blt3DBuildQuad(LayerContext* ctx, const Blt3DRequest* request, Blt3DVertex vertices[4]);
LayerStatus Blt3DDrawQuad(LayerContext* ctx, const Blt3DRequest* request, Blt3DVertex vertices[4]);
void Blt3DRestoreSourceFlags(LayerContext* ctx, Blt3DRequest* request);
