// The software rasterizer device: the second hook set of every GL context.
// It draws feedback and selection primitives, the render-mode primitives the
// hardware back end hands over, and owns the software records of the
// drawable's buffers, which it maps through the back end for each operation.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

// Attach: the state, its span buffers and the hook set; 0 after
// GL_OUT_OF_MEMORY with nothing left allocated (the context is not made).
int __glAttachSoftwareRasterizer(GlContext* ctx);

uint64_t __glSoftMakeCurrent(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glSoftLoseCurrent(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glSoftDetach(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glSoftDraw(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glSoftValidateBeforeDraw(GlContext* ctx, uintptr_t mode, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glSoftRasterPosHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glSoftDrawableResized(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glSoftDrawableChanged(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
// (ctx, width, height, format, type, pixels) and the copy's (x, y, width, height, type).
uint64_t __glSoftDrawPixelsHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glSoftReadPixelsHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glSoftCopyPixelsHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glSoftBitmapHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// The drawable's software records: made once per drawable (0 when an
// allocation failed, with nothing left made), described by its pixel
// format, freed by the drawable's release callback.
int __glSoftCreateBufferRecords(GlDrawableBuffers* d);
void __glSoftFreeBufferRecords(GlDrawableBuffers* d);
void __glSoftInitBufferRecords(GlContext* ctx, GlDrawableBuffers* d);
void __glSoftUpdateScales(GlContext* ctx);
// The draw drawable's colour records by the draw (read) buffer.
void __glSoftPickDrawColorBuffer(GlContext* ctx);
void __glSoftPickReadColorBuffer(GlContext* ctx);

// Maps (unmaps) the colour record in use (`GL_RGBA`; the read one with the
// read flag), the depth or the stencil buffer through the back end.
void __glSoftLockBuffer(GlContext* ctx, GLenum buffer, int read);
void __glSoftUnlockBuffer(GlContext* ctx, GLenum buffer, int read);

// Points the clip stage's output at its own areas before a clipped batch.
void __glSoftSetClipOutput(GlContext* ctx);

uint32_t __glFloorLog2(uint32_t v);
// The draw drawable's orientation (window y runs opposite to GL y) and height.
bool __glSoftDrawableBottomUp(const GlContext* ctx);
float __glSoftDrawableHeight(const GlContext* ctx);

template <typename T>
inline T* SoftRecord(const GlDrawableBuffers* d, uint32_t slot) {
    return d ? reinterpret_cast<T*>(static_cast<uintptr_t>(d->slot[slot].record)) : nullptr;
}
