// The entry preamble every GL state setter shares: the thread's context,
// GL_INVALID_OPERATION inside glBegin/glEnd, and the flush of pending vertex
// work before a value changes.
#pragma once

#include "OpenGLCore/core/gl_context.h"

// The calling thread's context, or null after recording
// GL_INVALID_OPERATION when called inside glBegin/glEnd.
GlContext* __glSetterContext();
// Draws what is pending before state changes: a deferred display-list run
// (begin-mode word 2) or the captured batch glEnd left (word 3).
void __glFlushPendingWork(GlContext* ctx);
// Draws only a deferred display-list run (begin-mode word 2).
void __glFlushPendingListRun(GlContext* ctx);
// Applies the requested-state word (the deferred depth test, polygon-offset
// fill, line stipple, depth and colour masks) and clears deferred flag 0x1;
// the next glBegin, draw or query calls it when the flag is set.
void __glApplyRequestedEnables(GlContext* ctx);
