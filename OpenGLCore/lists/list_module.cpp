#include "OpenGLCore/lists/list_module.h"

#include "OpenGLCore/lists/list_state.h"
#include "OpenGLCore/lists/list_vcache.h"

int __glInitListModule(GlContext* ctx) { return __glCreateListNamespace(ctx); }
void __glFreeListModule(GlContext* ctx) {
    if (ctx->list_state) __glDestroyListVertexCache(ctx);
    __glFreeListState(ctx);
}
int __glShareListModule(GlContext* ctx, GlContext* source) { return __glShareListNamespace(ctx, source); }
// The hardware resources of every list, then the list vertex cache (what
// is pending drawn and the call slots put back first).
void __glReleaseListModule(GlContext* ctx) {
    __glReleaseAllListResources(ctx);
    if (ctx->list_state) __glFreeListVertexCache(ctx);
}
void __glFlushListModule(GlContext* ctx) { __glDrawPendingListRun(ctx); }
