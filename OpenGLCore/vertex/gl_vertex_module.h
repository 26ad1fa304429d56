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
