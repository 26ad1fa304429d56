// Texture image transfers of the GL back end: client images and sub-images
// written into a face and level of a texture's surface, level refreshes
// from the level's linked source, copies from a render surface, the clipped
// rectangle of a framebuffer copy, and the CPU path that brings levels the
// chip holds back into the client images; with the texture-image hooks.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"

struct GlContext;
struct GlHwBackEndState;
struct GlTextureObject;
struct GlTextureLevel;
struct SurfaceObject;

constexpr uint32_t kGlHwUploadKindImage = 194, kGlHwUploadKindSubImage = 64;
constexpr uint32_t kGlHwSurfParamLinkedSize = 65, kGlHwSurfParamUploadMarker = 67;
constexpr uint32_t kGlHwSurfPointerLinked = 66;

// Rows of a level as the surface holds them: bytes of one row of texels
// (of 4x4 blocks for a compressed format) and the number of such rows;
// false for a format without a texel size or a level with a border.
struct GlHwTexelLayout {
    uint32_t block_w, block_h, block_bytes;
};
bool __glHwTexelLayout(const GlTextureLevel& level, GlHwTexelLayout* out);
// The bytes a level's rows of `pitch` span (of 4-row blocks when block_h is 4).
uint64_t __glHwLevelBytes(const SurfaceObject* level, uint32_t pitch, uint32_t block_h);

// Rectangles are left, top, right, bottom in texels of the level.
bool __glHwUploadTextureImage(GlHwBackEndState* state, const int32_t dest_rect[4], const void* source,
                              SurfaceObject* texture, uint32_t source_pitch, uint32_t face, uint32_t level,
                              const GlHwTexelLayout& layout);
bool __glHwUploadTextureSubImage(GlHwBackEndState* state, const int32_t dest_rect[4], const void* source,
                                 SurfaceObject* texture, uint32_t source_pitch, uint32_t face, uint32_t level,
                                 const GlHwTexelLayout& layout);
// The whole level from the texture's client image.
bool __glHwUploadClientLevel(GlHwBackEndState* state, GlTextureObject* texture, uint32_t face, uint32_t level);
bool __glHwCopyIntoTextureLevel(GlHwBackEndState* state, SurfaceObject* texture, uint32_t face, uint32_t level);
bool __glHwBlitToTextureLevel(GlHwBackEndState* state, int32_t dest_rect[4], int32_t source_rect[4],
                              SurfaceObject* texture, SurfaceObject* source, uint32_t face, uint32_t level);
// The read area's part of a framebuffer copy of width x height at (x, y)
// into the level at (dest_x, dest_y); false when nothing is left.
bool __glHwClipCopyRect(GlContext* ctx, const GlHwBackEndState* state, int32_t out_source[4], int32_t out_dest[4],
                        int32_t dest_x, int32_t dest_y, int32_t x, int32_t y, int32_t width, int32_t height);
// Copies the levels the surface holds and the client images lack back into
// the client images; false when a level cannot be read.
bool __glHwSetupTexturePixelPath(GlContext* ctx, GlHwBackEndState* state, GlTextureObject* texture);

// The texture format row (0-27) of an internal format.
uint32_t __glHwChooseTextureFormat(GLenum internal_format);

// Hooks 68 (format choice), 71-73 (images), 77-78 and 85-86 (copies from
// the read buffer), 79-81 (sub-images) and 90 (level brought back for the
// CPU).
void __glHwInstallTexImageHooks(GlContext* ctx);
