// What the core calls of the object module: the buffer and texture state
// of a context with their namespaces, sharing, and the GL entries.
#pragma once
#include "OpenGLCore/core/gl_context.h"

int __glInitObjectState(GlContext* ctx);
void __glFreeObjectState(GlContext* ctx);
// Takes the source's texture and buffer namespaces (in that order).
int __glShareObjectState(GlContext* ctx, GlContext* source);
void __glObjectFillEntries(GlEntry* slots, int table);
