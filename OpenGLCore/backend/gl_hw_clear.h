// Clears of the GL back end: glClear's colour, depth and stencil buffers of
// the current drawable or framebuffer object through the layer's colour
// fill and clear, with the clear colour packed into the target's format and
// the GL write masks turned into the layer's.
#pragma once
#include <cstdint>

struct GlContext;
struct GlHwBackEndState;
struct SurfaceObject;

// The clear colour packed for a layer format code (16-bit 5-6-5, 1-5-5-5,
// 4-4-4-4, 32-bit 8-8-8-8 and 2-10-10-10) with the write mask of the
// enabled colour channels; false (mask 0) for another format.
bool __glHwPackClearColor(GlContext* ctx, uint32_t format, uint32_t* packed, uint32_t* write_mask);
// The clear colour packed for a window's colour surface by the drawable's
// channel description (alpha only with alpha bits).
void __glHwPackWindowColor(GlContext* ctx, GlHwBackEndState* state, uint32_t bits, uint32_t* packed,
                           uint32_t* write_mask);

// One colour fill through the layer's blit: 0, or the layer's status. A
// null rectangle fills the whole surface.
uint32_t __glHwFillSurface(GlHwBackEndState* state, SurfaceObject* destination, uint32_t color, uint32_t write_mask,
                           const int32_t* rect);
// A colour clear of a rectangle (the layer's clear when every bit is
// written, else a masked fill).
uint32_t __glHwClearSurfaceRect(GlContext* ctx, GlHwBackEndState* state, SurfaceObject* target, const int32_t* rect,
                                uint32_t color, uint32_t write_mask);
// Depth (flag 2) and stencil (flag 4) of a depth-stencil surface; the
// stencil value and mask use their low 8 bits.
uint32_t __glHwClearDepthStencilRect(GlHwBackEndState* state, SurfaceObject* surface, const int32_t* rect, float depth,
                                     uint32_t stencil, uint32_t stencil_mask, uint32_t flags);

// The clear hook (glClear's mask: 0x4000 colour, 0x100 depth, 0x400 stencil).
uint64_t __glHwClear(GlContext* ctx, uintptr_t mask, uintptr_t, uintptr_t, uintptr_t);
