// Render targets and drawable surfaces of the GL back end: the buffer
// records of the current drawable and their layer surfaces, the colour,
// read, depth and stencil surfaces chosen from the draw buffer, read buffer
// or bound framebuffer object and handed to the layer's 3D state, the
// copies between screen, front and back buffers, and the display-mode probe
// of the primary surfaces.
#pragma once
#include <cstdint>

#include "OpenGLCore/backend/gl_hw_surface.h"

struct GlContext;
struct GlHwBackEndState;
struct Hw3DContext;
struct SurfaceObject;

// ---- the drawable ----

// The colour records of a drawable, in order. A pbuffer's colour buffer is
// its first record; drawing never goes to a primary surface directly.
enum : uint32_t {
    kGlHwPrimary0 = 0,
    kGlHwPrimary1 = 1,
    kGlHwFrontRender = 2,
    kGlHwBackColor = 3,
    kGlHwBackColor2 = 4,
    kGlHwColorRecords = 5,
};
constexpr uint32_t kGlHwDrawDouble = 0x1, kGlHwDrawTriple = 0x2, kGlHwDrawDepth = 0x4, kGlHwDrawStencil = 0x8;
constexpr uint32_t kGlHwDrawableWindow = 0, kGlHwDrawablePbuffer = 1;

struct GlHwRenderTexture {
    uint32_t bound;
    uint32_t target;     // GL_TEXTURE_2D, or a cube face's target with cube_map set
    uint32_t cube_map;   // the texture is GL_TEXTURE_CUBE_MAP
    uint32_t format;     // GL_RGB or GL_RGBA
    uint32_t mipmapped;
    uint32_t level;
};
// What the drawable's hardware record remembers: the size its surfaces were
// made for and the surfaces handed to the layer.
struct GlHwDrawableHw {
    int32_t width, height;
    SurfaceObject* color;
    void* color_address;
    SurfaceObject* depth;
    SurfaceObject* stencil;
    SurfaceObject* aux;
};
struct GlHwDrawable {
    GlHwBufferRequest color[kGlHwColorRecords];
    GlHwBufferRequest depth, stencil;  // masks: depth {depth mask, stencil bits}, stencil {0, stencil mask}
    uint32_t flags;       // kGlHwDraw*
    uint32_t depth_bits;  // 16 or 24
    uint32_t color_bits, alpha_bits;
    // The colour surfaces' channels as clears pack them: full-scale value
    // and bit shift of r, g, b, a.
    float scale[4];
    uint32_t shift[4];
    int32_t width, height;
    uint32_t kind;        // kGlHwDrawable*
    int32_t x, y;         // the window's position on the screen
    GlHwRenderTexture render_texture;
    GlHwDrawableHw hw;
};

// ---- framebuffer objects ----

// An attachment: type 0 none, GL_TEXTURE (the texture's face and level) or
// GL_RENDERBUFFER_EXT (the renderbuffer's surface).
struct GlHwAttachment {
    uint32_t type;
    GlHwTextureRecord* texture;
    SurfaceObject* renderbuffer;
    uint32_t face, level;
};
struct GlHwFramebuffer {
    GlHwAttachment color, depth, stencil;
    uint32_t width, height;
};

// ---- the targets of a context ----

constexpr uint32_t kGlHwTargetFrontDrawing = 0x1, kGlHwTargetStencil = 0x2, kGlHwTargetNoColorWrites = 0x4;
struct GlHwTargets {
    GlHwDrawable drawable;               // the draw drawable's buffers
    const GlHwFramebuffer* framebuffer;  // the bound framebuffer object, null: the drawable
    GlHwBufferRequest* draw_record;
    GlHwBufferRequest* read_record;
    SurfaceObject* color_target;
    SurfaceObject* read_surface;
    SurfaceObject* depth[2];             // as chosen, as bound
    SurfaceObject* stencil[2];
    uint32_t face, level;                // of the colour target
    uint32_t flags;                      // kGlHwTarget*
};

// ---- display modes ----

// The adapter's display modes are the layer's two format blocks (width,
// height, pitch, bits per pixel, graphics-memory offset, two more words);
// the monitors say how many there are and whether the second is primary.
struct GlHwDisplayMode {
    uint32_t width, height, pitch, bits, offset;
    uint32_t words[2];
};
constexpr uint32_t kGlHwModeOffsetWord = 4;
struct GlHwDisplayProbe {
    uint32_t modes;           // 1 or 2
    uint32_t second_primary;  // the primary monitor is the adapter's second display device
};
GlHwDisplayProbe __glHwProbeDisplayModes();
// The display mode a primary buffer (index 0 or 1) shows.
uint32_t __glHwDisplayModeIndex(uint32_t buffer_index);
bool __glHwGetDisplayMode(GlHwBackEndState* state, uint32_t index, GlHwDisplayMode* mode);

// ---- interfaces ----


void __glHwValidateRenderTargets(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state);
void __glHwEmitColorTarget(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state);
void __glHwEmitFramebufferColorTarget(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state);
void __glHwResolveColorSurface(GlContext* ctx, GlHwBackEndState* state);
void __glHwResolveDepthStencilSurfaces(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state);
void __glHwDescribeDrawableSurfaces(GlHwDrawable* drawable, GlHwDrawableHw* hw);

// Fills the drawable's records from the context's drawable configuration
// (a window), keeping its surfaces; 24-bit depth when the chip asks for it.
void __glHwDescribeWindowDrawable(GlContext* ctx, GlHwBackEndState* state, GlHwDrawable* drawable);
// On a size change: the drawable's surfaces made anew (1), or nothing to do
// (1); 0 when a buffer got no surface.
int __glHwAllocDrawableSurfaces(GlContext* ctx);
int __glHwAllocPbufferSurfaces(GlContext* ctx, GlHwDrawable* drawable);
// The drawable's surfaces checked against its size, and the targets chosen again.
int __glHwRevalidateDrawable(GlContext* ctx);
void __glHwReleaseDrawableSurfaces(GlHwBackEndState* state, GlHwDrawable* drawable);

void __glHwLoadFrontRenderSurface(GlContext* ctx, GlHwBackEndState* state);
void __glHwSyncFrontBuffer(GlContext* ctx, GlHwBackEndState* state);
uint32_t __glHwPresentRect(GlContext* ctx, GlHwDrawable* drawable, SurfaceObject* destination);
void __glHwSwapBufferPointers(GlContext* ctx, GlHwDrawable* drawable);
// The colour buffers a window drawable presents from: front render surface,
// back buffer, second back buffer (null where there is none; all null for
// a pbuffer or without a back-end state).
void __glHwWindowColorBuffers(GlContext* ctx, SurfaceObject* out[3]);

// The hooks of this file in the context's hook table (make-current runs the
// drawable's allocation and the target choice).
void __glHwInstallTargetHooks(GlContext* ctx);
int __glHwTargetsMakeCurrent(GlContext* ctx, GlHwBackEndState* state);
// The layer's current 3D context of the state's device, or null.
Hw3DContext* __glHwCurrent3D(GlHwBackEndState* state);
