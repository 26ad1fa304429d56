// The display-list module's members of the GL module set.
#pragma once
#include "OpenGLCore/core/gl_context.h"

int __glInitListModule(GlContext* ctx);
void __glFreeListModule(GlContext* ctx);
int __glShareListModule(GlContext* ctx, GlContext* source);
void __glReleaseListModule(GlContext* ctx);
void __glFlushListModule(GlContext* ctx);  // begin-mode word 2: the pending list runs drawn
// The list commands' execute entries, and the compile entries over the compile table.
void __glListFillEntries(GlEntry* slots, int table);
void __glListFillCompileEntries(GlEntry* slots);
void __glListFillArrayCompileEntries(GlEntry* slots);  // the vertex-array draws
