// The machine of the benchmarks that enter through the Direct3D device
// functions: the driver's core with the layer's own draw operations, shader
// objects, surfaces and software vertex pipeline installed as its module
// load and OpenAdapter install them, the
// runtime stand-in attached to the driver's OpenAdapter, a kernel side that
// answers on its own (allocations as host blocks, fences completed at
// once), and one device.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/open_adapter.h"
#include "layer/core/chip_row.h"
#include "layer/core/subobjects.h"
#include "layer/draw/draw_ops.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/surface/surface_manager.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/d3d9rt/d3d9rt.h"
#include "tools/answering_kernel/answering_kernel.h"
#include "tools/d3d_host/create_surface.h"
#include "tools/d3d_host/linked_driver.h"

namespace umd_bench {

struct Machine {
    std::unique_ptr<d3d9rt::Runtime> runtime;
    std::unique_ptr<d3d9rt::Device> device;
    nivra_test::AnsweringKernel* kernel = nullptr;

    Machine() {
        plat::PlatformResetBase();
        nivra_test::LoadDirect3DDriver();
        DrawInstallSubObjects();
        ShaderInstallSubObjects();
        SurfaceInstallSubObjects();
        static LayerSubObjects tables[kChipRowCount];
        LayerRefillSubObjects(tables, VpFillSubObjects);
        runtime = d3d9rt::Runtime::Attach(UmdOpenAdapter);
        auto k = std::make_unique<nivra_test::AnsweringKernel>(nivra::kDevMolvarM400);
        kernel = k.get();
        runtime->SetKernel(std::move(k));
        HRESULT hr = runtime->OpenAdapter(9, kD3dRuntimeVersionVista);
        if (hr == S_OK) device = runtime->CreateDevice({}, &hr);
        if (!device) {
            std::fprintf(stderr, "no device (0x%x)\n", static_cast<unsigned>(hr));
            std::exit(1);
        }
    }
    ~Machine() {
        runtime->DestroyDevice(device.get());
        device.reset();
        runtime.reset();
        nivra_test::UnloadDirect3DDriver();
    }
    D3dDevice* Core() const { return D3dDeviceOf(device->handle()); }
    HRESULT Call(ULONG slot, const void* args) { return device->Call(slot, args); }
};

}  // namespace umd_bench
