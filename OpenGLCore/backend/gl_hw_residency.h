// Texture residency of the GL back end: the process-wide list of textures
// whose surfaces live in graphics memory, the frame stamps of the textures
// a frame uses, eviction of the least recently used ones when an allocation
// fails, the move of all of them back to system memory on a drawable or
// display-mode change, and making a texture resident (its surface placed
// and the levels it lacks uploaded) before a draw samples it.
#pragma once
#include <cstdint>

#include "OpenGLCore/backend/gl_hw_surface.h"

struct GlContext;
struct GlHwBackEndState;
struct GlTextureObject;
struct GlHwTexture;

constexpr uint32_t kGlHwFaces = 6;
constexpr uint32_t kGlHwMaxLevels = 12;
constexpr int32_t kGlHwNotListed = -1, kGlHwListEnd = -2;
constexpr uint32_t kGlHwResidencyGrowth = 20;

// One level of one face of a texture's surface.
struct GlHwLevelRecord {
    uint32_t words[3];
    uint32_t value;    // 28
    uint32_t source;   // non-zero: the level's content was rendered or copied, not given by the client
    GlHwTexture* owner;
};

// The hardware record of a texture (the texture object's surface word).
struct GlHwTexture {
    GlHwTextureRecord hw;       // surface, size, format index and pool (0 system, 1 local, 2 non-local)
    uint32_t level_mask;        // bit n: level n of every face holds current data in the surface
    uint32_t level_count;       // levels allocated in a graphics-memory pool
    uint32_t faces;             // 1, or 6 for a cube map
    GlHwLevelRecord level[kGlHwFaces][kGlHwMaxLevels];
    GlTextureObject* object;
    int32_t link;               // next list index; kGlHwNotListed, kGlHwListEnd
    int32_t slot;               // its index in the list's slot array, -1 when not listed
    uint32_t stamp;             // frame of its last use
};

// The process-wide list (one per process, guarded by its own lock).
struct GlHwResidencySnapshot {
    int32_t references, count, capacity, head, tail;
    uint32_t frame;
};
GlHwResidencySnapshot __glHwResidencySnapshot();
// The list's textures from the head on (at most `max`); the count.
uint32_t __glHwResidentTextures(GlHwTexture** out, uint32_t max);
// Test seams: the frame counter, and a failure of the slot array's next growth.
void __glHwSetResidencyFrame(uint32_t frame);
void __glHwFailResidencyGrowth(bool fail);

void __glHwAttachResidencyList(GlContext* ctx, GlHwBackEndState* state);
void __glHwDetachResidencyList(GlContext* ctx, GlHwBackEndState* state);

// The texture's record (made on first use); null when out of memory.
GlHwTexture* __glHwInitTextureSurfaceRecord(GlContext* ctx, GlTextureObject* texture);
GlHwTexture* __glHwTextureRecord(const GlTextureObject* texture);
// Frees the texture's surface and record (the texture-freed hook).
void __glHwFreeTextureSurfaceRecord(GlContext* ctx, GlHwBackEndState* state, GlTextureObject* texture);

void __glHwStampBoundTextures(GlContext* ctx, GlHwBackEndState* state);
void __glHwAgeTextures(GlContext* ctx, GlHwBackEndState* state);
bool __glHwAddResident(GlContext* ctx, GlHwBackEndState* state, GlHwTexture* texture);
void __glHwRemoveResident(GlContext* ctx, GlHwBackEndState* state, GlHwTexture* texture);
bool __glHwPlaceTextureSurface(GlContext* ctx, GlHwBackEndState* state, GlHwTexture* texture, uint32_t pool,
                               uint32_t level_count);
bool __glHwEvictTextures(GlContext* ctx, GlHwBackEndState* state);
void __glHwEvictAllTextures(GlHwBackEndState* state);
bool __glHwMakeTextureResident(GlContext* ctx, GlHwBackEndState* state, GlTextureObject* texture, bool upload);

// The sub-resource surface of a face and level of a texture's chain, or null.
SurfaceObject* __glHwFindSubresource(SurfaceObject* texture, uint32_t face, uint32_t level);

// Hooks 15 (drawable configuration changed), 63 (texture bound), 64
// (texture freed) and 65 (residency query).
void __glHwInstallResidencyHooks(GlContext* ctx);
