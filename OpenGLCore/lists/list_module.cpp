#include "OpenGLCore/lists/list_module.h"

#include "OpenGLCore/lists/list_state.h"

int __glInitListModule(GlContext* ctx) { return __glCreateListNamespace(ctx); }
void __glFreeListModule(GlContext* ctx) { __glFreeListState(ctx); }
int __glShareListModule(GlContext* ctx, GlContext* source) { return __glShareListNamespace(ctx, source); }
// The hardware resources of every list; the list vertex cache has none to free yet.
void __glReleaseListModule(GlContext* ctx) { __glReleaseAllListResources(ctx); }
