// What the core calls of the object module: the buffer and texture state
// of a context with their namespaces, sharing, and the GL entries.
#pragma once
#include "OpenGLCore/core/gl_context.h"

int __glInitObjectState(GlContext* ctx);
void __glFreeObjectState(GlContext* ctx);
// Takes the source's texture and buffer namespaces (in that order).
int __glShareObjectState(GlContext* ctx, GlContext* source);
void __glObjectFillEntries(GlEntry* slots, int table);

struct GlQueryValues;
// GL_TEXTURE_BIT's save and restore of the texture units (module members
// save_texture_units and restore_texture_units).
size_t __glSaveTextureUnits(GlContext* ctx, void* out);
void __glRestoreTextureUnits(GlContext* ctx, const void* saved, int copy);
// The texture bindings of the active unit; 0 for another name.
int __glObjectQueryState(GlContext* ctx, GLenum name, GlQueryValues* out);
