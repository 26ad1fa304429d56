// What the older runtime holds for the legacy frame tests: an execute
// buffer's records as the runtime asks for one, a surface's records with
// their creation, handle and pixels through the callback table, and layer
// surfaces placed in local video memory as the driver's surface creation
// places them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "layer/core/layer_context.h"
#include "layer/surface/surface_place.h"

#include "UserModeDX/legacy/legacy_callbacks.h"
#include "platform/ddrt/ddrt.h"
#include "tests/support/d3d_linked_road.h"

namespace nivra_test {

// Starts the older runtime for the Direct3D device `device` over a 32-bit
// X8R8G8B8 display.
inline void StartOldRuntimeX8R8G8B8(HANDLE device, std::unique_ptr<ddrt::Runtime>* old) {
    DdrtDisplayInfo display = {};
    display.bits_per_pixel = 32;
    display.pixel_format = {32, DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    HRESULT hr = E_FAIL;
    *old = ddrt::Runtime::Start(D3dLegacyDriverInit, D3dLegacyDriverFree, device, display, nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
}

// A Direct3D device on the linked road with the 3D engine, and the older
// runtime started for it over a 32-bit X8R8G8B8 display.
class OldRuntimeTest : public D3dLinkedRoadTest {
protected:
    void BeforeOpen() override { InstallSurfacesAndVertexPipeline(); }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(AddEngine3d());
        ASSERT_NO_FATAL_FAILURE(StartOldRuntimeX8R8G8B8(d->handle(), &old));
    }
    void TearDown() override {
        old.reset();
        D3dLinkedRoadTest::TearDown();
    }
    std::unique_ptr<ddrt::Runtime> old;
};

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

// A surface of the older model with its global and extra records and the
// attachments the runtime lists for it.
struct OldSurface {
    DD_SURFACE_GLOBAL global = {};
    DD_SURFACE_MORE more = {};
    DD_SURFACE_LOCAL local = {};
    std::deque<DD_ATTACHLIST> attached;
    std::vector<uint8_t> memory;  // a system-memory surface's
    OldSurface(ULONG caps, ULONG width, ULONG height, const DDPIXELFORMAT& format, ULONG caps2 = 0) {
        local.lpGbl = &global;
        local.lpSurfMore = &more;
        local.ddsCaps.dwCaps = caps;
        more.ddsCapsEx.dwCaps2 = caps2;
        global.wWidth = width;
        global.wHeight = height;
        global.ddpfSurface = format;
    }
    // The caller's memory of a system-memory surface: `bytes` of it (the
    // size the runtime records), rows `pitch` apart.
    void Memory(size_t bytes, LONG pitch, ULONG_PTR recorded) {
        memory.assign(bytes, 0);
        global.fpVidMem = reinterpret_cast<ULONG_PTR>(memory.data());
        global.lPitch = pitch;
        global.dwUserMemSize = recorded;
    }
    void Attach(OldSurface& other) {
        attached.push_back({local.lpAttachList, &other.local});
        local.lpAttachList = &attached.back();
    }
    SurfaceObject* object() const { return reinterpret_cast<SurfaceObject*>(global.dwReserved1); }
};

// CreateSurface of one surface through the callback table (with a test
// failure when it fails).
inline void CreateSurface(ddrt::Runtime& old, OldSurface& s) {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwWidth = s.global.wWidth;
    desc.dwHeight = s.global.wHeight;
    desc.ddpfPixelFormat = s.global.ddpfSurface;
    desc.ddsCaps.dwCaps = s.local.ddsCaps.dwCaps;
    DD_SURFACE_LOCAL* list[] = {&s.local};
    DD_CREATESURFACEDATA data = {old.dd(), &desc, list, 1, E_FAIL, nullptr};
    ASSERT_EQ(old.callbacks().CreateSurface(&data), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(data.ddRVal, DD_OK);
    ASSERT_NE(s.object(), nullptr);
    // The runtime's memory word of a video-memory surface is never 0.
    if (!s.global.fpVidMem) s.global.fpVidMem = 1;
}

// CreateSurfaceEx of a surface (or an execute buffer) under `handle` for
// the runtime's local: its ddRVal.
inline HRESULT SurfaceEx(ddrt::Runtime& old, DD_SURFACE_LOCAL& s, ULONG handle) {
    s.lpSurfMore->dwSurfaceHandle = handle;
    DD_CREATESURFACEEXDATA data = {0, old.local(), &s, E_FAIL};
    EXPECT_EQ(old.callbacks().CreateSurfaceEx(&data), DDHAL_DRIVER_HANDLED);
    return data.ddRVal;
}

// The 32-bit pixels of a surface, read through the Lock callback.
inline std::vector<uint32_t> ReadPixels(ddrt::Runtime& old, OldSurface& s) {
    DD_LOCKDATA l = {};
    l.lpDD = old.dd();
    l.lpDDSurface = &s.local;
    EXPECT_EQ(old.callbacks().Lock(&l), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(l.ddRVal, DD_OK);
    std::vector<uint32_t> pixels;
    if (l.ddRVal != DD_OK || !l.lpSurfData) return pixels;
    for (ULONG y = 0; y < s.global.wHeight; ++y)
        for (ULONG x = 0; x < s.global.wWidth; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(l.lpSurfData) + y * s.global.lPitch + 4 * x, 4);
            pixels.push_back(v);
        }
    DD_UNLOCKDATA u = {old.dd(), &s.local, E_FAIL, nullptr};
    EXPECT_EQ(old.callbacks().Unlock(&u), DDHAL_DRIVER_HANDLED);
    return pixels;
}

// LockExecuteBuffer of a buffer with `flags`: the pointer it gave (null,
// with a test failure, when the lock failed); UnlockExecuteBuffer ends it.
inline uint8_t* LockBuffer(ddrt::Runtime& old, OldBuffer& b, ULONG flags) {
    DD_LOCKDATA l = {};
    l.lpDD = old.dd();
    l.lpDDSurface = &b.local;
    l.dwFlags = flags;
    EXPECT_EQ(old.callbacks().LockExecuteBuffer(&l), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(l.ddRVal, DD_OK);
    EXPECT_NE(l.lpSurfData, nullptr);
    return l.ddRVal == DD_OK ? static_cast<uint8_t*>(l.lpSurfData) : nullptr;
}
inline void UnlockBuffer(ddrt::Runtime& old, OldBuffer& b) {
    DD_UNLOCKDATA u = {};
    u.lpDD = old.dd();
    u.lpDDSurface = &b.local;
    EXPECT_EQ(old.callbacks().UnlockExecuteBuffer(&u), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(u.ddRVal, DD_OK);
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
