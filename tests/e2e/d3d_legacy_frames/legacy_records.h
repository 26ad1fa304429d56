// What the older runtime holds for the legacy frame tests: an execute
// buffer's records as the runtime asks for one, and layer surfaces placed
// in local video memory as the driver's surface creation places them.
#pragma once
#include <gtest/gtest.h>

#include "layer/core/layer_context.h"
#include "layer/surface/surface_place.h"
#include <vector>

#include "platform/ddrt/ddrt.h"

namespace nivra_test {

// An execute buffer as the older runtime asks for one.
struct OldBuffer {
    DD_SURFACE_GLOBAL global = {};
    DD_SURFACE_MORE more = {};
    DD_SURFACE_LOCAL local = {};
    explicit OldBuffer(LONG bytes, ULONG caps2 = DDSCAPS2_VERTEXBUFFER) {
        global.lPitch = bytes;  // dwLinearSize
        more.ddsCapsEx.dwCaps2 = caps2;
        local.lpGbl = &global;
        local.lpSurfMore = &more;
        local.ddsCaps.dwCaps = DDSCAPS_EXECUTEBUFFER | DDSCAPS_VIDEOMEMORY;
    }
    // The layer object the driver left in the global (the current buffer).
    SurfaceObject* Object() const { return reinterpret_cast<SurfaceObject*>(global.dwReserved1); }
};

// CreateExecuteBuffer of the buffers in one call: its ddRVal (E_FAIL when
// the driver did not handle it).
inline HRESULT CreateBuffers(ddrt::Runtime& old, std::vector<OldBuffer*> buffers) {
    std::vector<DD_SURFACE_LOCAL*> list;
    for (OldBuffer* b : buffers) list.push_back(&b->local);
    DD_CREATESURFACEDATA c = {};
    c.lpDD = old.dd();
    c.lplpSList = list.data();
    c.dwSCnt = static_cast<ULONG>(list.size());
    if (old.callbacks().CreateExecuteBuffer(&c) != DDHAL_DRIVER_HANDLED) return E_FAIL;
    return c.ddRVal;
}

// One level of `format` in local video memory on `ctx`, or null (with a
// test failure).
inline SurfaceObject* PlaceLocal(LayerContext* ctx, ULONG width, ULONG height, ULONG format, ULONG kind = 0) {
    SurfaceObject* object = nullptr;
    SurfacePlaceDesc desc = {};
    desc.location = kSurfLocationLocal;
    desc.width = width;
    desc.height = height;
    desc.levels = 1;
    desc.format = format;
    desc.kind = kind;
    desc.out = &object;
    EXPECT_EQ(PlaceSurface(ctx, &desc), kLayerOk);
    EXPECT_NE(object, nullptr);
    return object;
}

}  // namespace nivra_test
