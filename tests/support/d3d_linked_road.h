// The machine of the Direct3D end-to-end tests that link the driver's core
// library: a scheduled adapter on the real kernel-mode driver, the layer's
// draw operations and shader objects installed as the driver's OpenAdapter
// installs them (over the stand-ins of the loader), the runtime stand-in
// attached to the driver's OpenAdapter, and one device.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "layer/draw/draw_ops.h"
#include "layer/shader/shader_objects.h"
#include "tests/support/d3d_device.h"
#include "tests/support/scheduled_adapter.h"

namespace nivra_test {

class D3dLinkedRoadTest : public ScheduledAdapterTest {
protected:
    // Runs after the sub-objects are installed, before the adapter opens:
    // the place for options and further sub-objects a test needs.
    virtual void BeforeOpen() {}
    // The chip of the machine.
    virtual uint16_t DeviceId() const { return nivra::kDevMolvarM400; }

    void SetUp() override {
        ScheduledAdapterTest::SetUp();
        BootScheduled(DeviceId());
        LoadDirect3DDriver();
        DrawInstallSubObjects();
        ShaderInstallSubObjects();
        BeforeOpen();
        runtime = d3d9rt::Runtime::Attach(UmdOpenAdapter);
        runtime->SetKernel(d3d9rt::MakeGraphicsKernel(device, chip->FrameBuffer(), FrameBufferBus()));
        ASSERT_EQ(runtime->OpenAdapter(), S_OK);
        HRESULT hr = E_FAIL;
        d = runtime->CreateDevice({}, &hr);
        ASSERT_NE(d, nullptr) << std::hex << hr;
    }
    void TearDown() override {
        if (runtime) runtime->DestroyDevice(d.get());
        d.reset();
        runtime.reset();
        UnloadDirect3DDriver();
        ScheduledAdapterTest::TearDown();
    }

    std::unique_ptr<d3d9rt::Runtime> runtime;
    std::unique_ptr<d3d9rt::Device> d;
};

}  // namespace nivra_test
