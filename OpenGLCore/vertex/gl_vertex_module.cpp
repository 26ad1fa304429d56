// The vertex module's entries in the dispatch tables.
#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/vertex/gl_arrays.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

void __glVertexFillEntries(GlEntry* slots, int table) {
    __glAttribFillEntries(slots, table);
    __glRasterFillEntries(slots, table);
    __glArrayFillEntries(slots, table);
}
