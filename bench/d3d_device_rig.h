// What the Direct3D benchmarks share: a generation-4 device made through
// the runtime stand-in with the driver linked in (the process exits when
// it cannot be made).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "UserModeDX/front/open_adapter.h"
#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/d3d9rt/d3d9rt.h"
#include "tools/answering_kernel/answering_kernel.h"
#include "tools/d3d_host/linked_driver.h"

namespace nivra_bench {

struct D3dDeviceRig {
    std::unique_ptr<d3d9rt::Runtime> runtime;
    std::unique_ptr<d3d9rt::Device> device;
};

inline void MakeD3dDevice(D3dDeviceRig* rig) {
    plat::PlatformResetBase();
    nivra_test::LoadDirect3DDriver();
    rig->runtime = d3d9rt::Runtime::Attach(UmdOpenAdapter);
    rig->runtime->SetKernel(std::make_unique<nivra_test::AnsweringKernel>(nivra::kDevMolvarM400));
    HRESULT hr = rig->runtime->OpenAdapter(9, kD3dRuntimeVersionVista);
    if (hr == S_OK) rig->device = rig->runtime->CreateDevice({}, &hr);
    if (!rig->device) {
        std::fprintf(stderr, "no device\n");
        std::exit(1);
    }
}

}  // namespace nivra_bench
