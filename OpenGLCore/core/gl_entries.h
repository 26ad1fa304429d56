// The GL commands the core carries out itself: glNewList/glEndList (the
// compile copy) and glGetError; glClear, glFlush, glFinish and glRect are
// in gl_clear.h. Every other slot holds the empty entry of its argument
// count until its subsystem is built.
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
GLAPIENTRY GLenum __glim_GetError();
