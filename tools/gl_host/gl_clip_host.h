// A bare GL context that holds only what the clip stage reads (state
// groups, the identity projection, the draw description and the batch
// record) with its clip stage, for the clip stage's fuzz target and
// benchmark: no back end, no dispatch, no drawable services.
#pragma once
#include <cstdlib>
#include <cstring>

#include "OpenGLCore/softrast/clip_stage.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace nivra_tools {

class ClipHostContext {
public:
    ClipHostContext() {
        ctx = static_cast<GlContext*>(std::calloc(1, sizeof(GlContext)));
        vtx_ = static_cast<GlVertexState*>(std::calloc(1, sizeof(GlVertexState)));
        ctx->vtx = vtx_;
        ctx->os.alloc = [](GlContext*, size_t bytes) { return std::malloc(bytes); };
        ctx->os.free = [](GlContext*, void* p) { std::free(p); };
        __glMakeIdentity(&projection_.matrix);
        ctx->xform.projection_top = &projection_;
        ctx->config.height = 480;
        ctx->draw_config = &ctx->config;
        SetViewport(0, 0, 640, 480, 0, 1);
        if (!__glCreateContextClipStage(ctx)) std::abort();
        stage = ctx->clip_stage;
        __glComputeViewportXform(ctx, stage);
    }
    ~ClipHostContext() {
        __glDestroyContextClipStage(ctx);
        std::free(vtx_);
        std::free(ctx);
    }
    ClipHostContext(const ClipHostContext&) = delete;
    ClipHostContext& operator=(const ClipHostContext&) = delete;

    void SetViewport(int x, int y, int w, int h, float n, float f) {
        int32_t* v = ctx->state.viewport;
        v[0] = x, v[1] = y, v[2] = w, v[3] = h;
        ctx->state.raster.depth_near = n;
        ctx->state.raster.depth_far = f;
    }
    GlDrawDescription& Draw() { return vtx_->draw; }

    GlContext* ctx = nullptr;
    ClipStageState* stage = nullptr;

private:
    GlVertexState* vtx_ = nullptr;
    GlMatrixRecord projection_{};
};

}  // namespace nivra_tools
