// The normal-and-vertex fast path of the recording and replay tables.
#pragma once
#include "OpenGLCore/vertex/gl_vertex_state.h"

// Run by the outside normal entries when the normal is in use and caching
// is on: the combined glVertex3fv and the restoring entries go into the
// recording and replay tables whose glVertex3fv is still their own.
void __glInstallNormalVertexPath(GlContext* ctx);
// After a replay was left: the recording table's glVertex3fv follows the
// replay table's (combined or regular).
void __glAlignNormalVertexPath(GlContext* ctx);
bool __glNormalVertexPathInstalled(const GlContext* ctx, int replay);
// Whether a combined call (normal n, position p from src) matches its
// record (opcode 1074) in the cached vertex data.
bool __glVertexNormalMatches(const GlGeometryCache& g, const GlRecord& r, const float n[4], const float p[4],
                             const void* src);
