// What the driver's module set takes from the vertex module (no state
// types, so it can be included beside the other modules' headers).
#pragma once
#include "OpenGLCore/core/gl_context.h"

int __glInitVertexState(GlContext* ctx);
void __glFreeVertexState(GlContext* ctx);
void __glFlushVertexBuffer(GlContext* ctx);
void __glBreakImmediateBatch(GlContext* ctx, int final);
void __glApplyDeferredAttributes(GlContext* ctx);
void __glVertexFillEntries(GlEntry* slots, int table);
void __glReselectArrayEntries(GlContext* ctx, uint32_t what);
// The module member behind state changes that alter draws: 0x1 marks the
// attributes in use stale, 0x2 and 0x4 reselect as above.
void __glReselectDrawPaths(GlContext* ctx, uint32_t what);
int __glVariantArrayIndex(GlContext* ctx, uint32_t id);
