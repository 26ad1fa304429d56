// Renderbuffer, framebuffer and buffer-region hooks of the GL back end:
// the surfaces of EXT_framebuffer_object renderbuffers (their storage by
// internal format), the work of a framebuffer bind, and the surfaces of
// buffer regions with their blits to and from the drawable's buffers.
#pragma once
#include <cstdint>

#include "OpenGLCore/backend/gl_hw_surface.h"
#include "OpenGLCore/core/gl_types.h"

struct GlContext;
struct GlHwBackEndState;
struct GlTextureObject;

// The back end's record of a renderbuffer or a buffer region (the GL
// object's surface word points to it).
struct GlHwRenderbuffer {
    GlHwBufferRequest buffer;  // width, height, bits per pixel and the surface
    int32_t kind;              // kGlHwSurfBackBuffer, kGlHwSurfDepth or kGlHwSurfDepthStencil; 0 no storage
    GLenum internal_format;
    GlHwPixelFormat masks;     // the format's masks and bit sizes
    uint32_t state;            // 4 once a framebuffer bind has given it its surface
    void* soft_copy;           // contents kept by the CPU until the next bind, and its size
    uint32_t soft_bytes;
    uint32_t region_type;      // buffer regions: 0 colour, 1 second colour, 2 depth, 3 stencil
};

// The storage format of a renderbuffer's internal format: the surface kind
// and bits per pixel with the masks (depth: mask[1] depth, mask[2]
// stencil); false for a refused format.
struct GlHwRenderbufferFormat {
    int32_t kind;
    uint32_t bits;
    uint32_t mask[4];
    uint32_t sizes[4];  // red, green, blue, alpha; or depth, stencil
};
bool __glHwRenderbufferFormat(GLenum internal_format, GlHwRenderbufferFormat* out);

// Null slot or allocation failure: null.
GlHwRenderbuffer* __glHwCreateRenderbufferSurface(GlContext* ctx, void** slot);
void __glHwDeleteRenderbufferSurface(GlContext* ctx, GlHwBackEndState* state, void** slot);
// Refused format or failed allocation: false, and the renderbuffer keeps
// the storage it had.
bool __glHwRenderbufferStorage(GlContext* ctx, GlHwBackEndState* state, GlHwRenderbuffer* rb, GLenum internal_format,
                               uint32_t width, uint32_t height);

// One attachment of a framebuffer binding.
struct GlHwBindingAttachment {
    GLenum type;  // 0, GL_TEXTURE or GL_RENDERBUFFER_EXT
    void* object; // the texture object or the renderbuffer record
    uint32_t face, level;
};
constexpr uint32_t kGlHwAttachments = 3;  // colour, depth, stencil
struct GlHwFramebufferBinding {
    uint32_t name;  // 0: the window-system framebuffer
    GlHwBindingAttachment attachment[kGlHwAttachments];
};
// The work of a framebuffer bind or change: false when an attached texture
// cannot be made resident.
bool __glHwFramebufferChanged(GlContext* ctx, GlHwBackEndState* state, const GlHwFramebufferBinding* old_binding,
                              const GlHwFramebufferBinding* new_binding);

// Buffer regions: the surface of a region of `type` over width x height of
// the drawable, its release, and the blits between it and the drawable's
// buffer of that type (a whole-surface rectangle).
bool __glHwAllocRegionSurface(GlContext* ctx, GlHwBackEndState* state, GlHwRenderbuffer* region, uint32_t type,
                              uint32_t width, uint32_t height);
void __glHwFreeRegionSurface(GlContext* ctx, GlHwBackEndState* state, void** slot);
bool __glHwReadBufferRegion(GlHwBackEndState* state, GlHwRenderbuffer* region, SurfaceObject* drawable_buffer,
                            int32_t rect[4]);
bool __glHwDrawBufferRegion(GlHwBackEndState* state, GlHwRenderbuffer* region, SurfaceObject* drawable_buffer,
                            int32_t rect[4]);

// Hooks 156-163; their words: 156 (old binding, new binding), 157 and 158
// (address of the renderbuffer's surface word), 159 (record, internal
// format, width, height), 160 (address of the region's surface word, type,
// width, height), 161 (address of the surface word), 162 and 163 (record,
// drawable buffer surface, rectangle).
void __glHwInstallFramebufferHooks(GlContext* ctx);
