// The GL commands the core carries out itself: glBegin/glEnd and the
// current colour and vertex (the selector's road), glNewList/glEndList (the
// compile copy), glGetError, glFlush and glFinish. Every other slot holds
// the empty entry of its argument count until its subsystem is built.
#pragma once
#include <vector>

#include "OpenGLCore/core/gl_types.h"

struct GlExecEntry {
    GlSlot slot;
    GlEntry entry;
};
// The execute table's own entries (the plain-capture attribute forms).
const std::vector<GlExecEntry>& __glExecuteEntries();

// A GL entry function as a dispatch-table entry.
template <class F>
GlEntry __glEntryOf(F f) {
    return reinterpret_cast<GlEntry>(f);
}

enum class GlEntryVariant { Capture, CachingCapture, Replay, Outside };
// The attribute entries one initialiser writes over the execute ones.
const std::vector<GlExecEntry>& __glVariantEntries(GlEntryVariant variant);

// Entries by their GL signatures (the benchmark calls them directly too).
GLAPIENTRY void __glim_Begin(GLenum mode);
GLAPIENTRY void __glim_End();
GLAPIENTRY void __glim_Color3f(GLfloat r, GLfloat g, GLfloat b);
GLAPIENTRY void __glim_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
GLAPIENTRY void __glim_Vertex3f(GLfloat x, GLfloat y, GLfloat z);
GLAPIENTRY GLenum __glim_GetError();
