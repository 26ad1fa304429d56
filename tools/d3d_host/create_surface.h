// Creating a resource through the runtime stand-in's device function, as a
// test or a benchmark does.
#pragma once
#include "platform/d3d9rt/d3d9rt.h"

namespace nivra_test {

// Creates a single-surface resource (A8R8G8B8 unless `format` says) in video
// memory on `d`; its handle goes to *out.
inline HRESULT CreateSurfaceResource(d3d9rt::Device* d, ULONG flags, ULONG width, ULONG height, ULONG mips,
                                     HANDLE* out, D3DDDIFORMAT format = D3DDDIFMT_A8R8G8B8) {
    const D3DDDI_SURFACEINFO surface = {width, height, 1, nullptr, 0, 0};
    D3DDDIARG_CREATERESOURCE r = {};
    r.Format = format;
    r.Pool = D3DDDIPOOL_VIDEOMEMORY;
    r.pSurfList = &surface;
    r.SurfCount = 1;
    r.MipLevels = mips;
    r.Flags = flags;
    const HRESULT hr = d->Call(kSlotCreateResource, &r);
    *out = r.hResource;
    return hr;
}

}  // namespace nivra_test
