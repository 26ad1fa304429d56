// The front end's calls of the layer's surface, draw and video services:
// each goes through the sub-object table the layer context was created
// with, and answers as "nothing there" when the table has no such service.
#pragma once
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"

inline const SurfaceServices* D3dSurfaces(const LayerContext* ctx) {
    return ctx && ctx->subobjects ? ctx->subobjects->surfaces : nullptr;
}
inline const DrawServices* D3dDraws(const LayerContext* ctx) {
    return ctx && ctx->subobjects ? ctx->subobjects->draws : nullptr;
}
inline const VideoServices* D3dVideo(const LayerContext* ctx) {
    return ctx && ctx->subobjects ? ctx->subobjects->video_services : nullptr;
}

// A call of the video layer's services (VideoServiceCall); 0 when the
// table has no such service.
inline int32_t D3dVideoCall(LayerContext* ctx, ULONG call, const void* args) {
    const VideoServices* v = D3dVideo(ctx);
    return v && v->DeviceCall ? v->DeviceCall(ctx, call, args) : 0;
}

inline ULONG D3dSurfParam(const LayerContext* ctx, SurfaceObject* s, ULONG id) {
    const SurfaceServices* sv = D3dSurfaces(ctx);
    return sv && sv->GetParam && s ? sv->GetParam(s, id) : 0;
}
inline void D3dSetSurfParam(const LayerContext* ctx, SurfaceObject* s, ULONG id, ULONG value) {
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (sv && sv->SetParam && s) sv->SetParam(s, id, value);
}
inline void* D3dSurfPointer(const LayerContext* ctx, SurfaceObject* s, ULONG id) {
    const SurfaceServices* sv = D3dSurfaces(ctx);
    return sv && sv->GetPointer && s ? sv->GetPointer(s, id) : nullptr;
}
inline void D3dSetSurfPointer(const LayerContext* ctx, SurfaceObject* s, ULONG id, void* p) {
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (sv && sv->SetPointer && s) sv->SetPointer(s, id, p);
}
