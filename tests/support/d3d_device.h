// A Direct3D driver under test, driven through the runtime stand-in as an
// application's runtime drives it: the driver's core library linked in (its
// module load run by the fixture), the layer's sub-objects replaced by the
// recording stand-ins, and a kernel side that answers on its own for a
// chosen device id. Each test starts from reset stand-ins.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/open_adapter.h"
#include "UserModeDX/front/runtime_callbacks.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/context/context_create.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "nivra/chip_ids.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/platform_reset.h"
#include "platform/d3d9rt/d3d9rt.h"
#include "tools/answering_kernel/answering_kernel.h"
#include "tools/d3d_host/create_surface.h"
#include "tools/d3d_host/linked_driver.h"
#include "tools/layer_host/layer_stubs.h"

namespace nivra_test {

class D3dDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { Boot(nivra::kDevMolvarM400); }

    // Resets the stand-ins and loads the driver for a chip of `device_id`.
    void Boot(uint16_t device_id, ULONG version = kD3dRuntimeVersionVista) {
        Shutdown();
        plat::PlatformResetBase();
        LoadDirect3DDriver();
        runtime = d3d9rt::Runtime::Attach(UmdOpenAdapter);
        auto k = std::make_unique<AnsweringKernel>(device_id);
        kernel = k.get();
        runtime->SetKernel(std::move(k));
        version_ = version;
    }

    void TearDown() override { Shutdown(); }

    void Shutdown() {
        if (runtime) {
            for (auto& d : devices) runtime->DestroyDevice(d.get());
            devices.clear();
            runtime.reset();
        }
        UnloadDirect3DDriver();
    }

    HRESULT Open() { return runtime->OpenAdapter(9, version_); }

    // Opens the adapter and creates a device; null when either fails.
    d3d9rt::Device* OpenAndCreate(HRESULT* status = nullptr, d3d9rt::DeviceConfig config = {}) {
        if (!runtime->adapter() && Open() != S_OK) return nullptr;
        HRESULT hr = S_OK;
        auto d = runtime->CreateDevice(config, &hr);
        if (status) *status = hr;
        if (!d) return nullptr;
        devices.push_back(std::move(d));
        return devices.back().get();
    }

    D3dDevice* Core(const d3d9rt::Device* d) const { return D3dDeviceOf(d->handle()); }

    static HRESULT CreateSurface(d3d9rt::Device* d, ULONG flags, ULONG width, ULONG height, ULONG mips,
                                 HANDLE* out, D3DDDIFORMAT format = D3DDDIFMT_A8R8G8B8) {
        return CreateSurfaceResource(d, flags, width, height, mips, out, format);
    }

    std::unique_ptr<d3d9rt::Runtime> runtime;
    AnsweringKernel* kernel = nullptr;
    std::vector<std::unique_ptr<d3d9rt::Device>> devices;
    ULONG version_ = kD3dRuntimeVersionVista;
};

}  // namespace nivra_test
