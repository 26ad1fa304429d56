// The machine of the Direct3D end-to-end tests: the driver library loaded
// by the runtime stand-in, which opens the adapter and creates a device. In
// the host tree its command buffers pass the real kernel-mode driver to the
// chip model; in the 32-bit tree, which has no kernel-mode driver, the
// runtime's kernel side answers on its own and completes the fences it
// finds in the stream.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/d3d9rt/d3d9rt.h"

#ifdef NIVRA_E2E_REAL_KERNEL
#include "tests/support/scheduled_adapter.h"
#else
#include "platform/win32/win32.h"
#include "tools/answering_kernel/answering_kernel.h"
#endif

namespace nivra_test {

#ifdef NIVRA_E2E_REAL_KERNEL
using D3dMachineBase = ScheduledAdapterTest;
#else
using D3dMachineBase = ::testing::Test;
#endif

class D3dEndToEnd : public D3dMachineBase {
protected:
    void SetUp() override {
#ifdef NIVRA_E2E_REAL_KERNEL
        D3dMachineBase::SetUp();
        BootScheduled(device_id);
#else
        plat::PlatformResetBase();
        Win32Reset();
#endif
        std::string error;
        runtime = d3d9rt::Runtime::Load(NIVRA_UMD_PATH, &error);
        ASSERT_NE(runtime, nullptr) << error;
#ifdef NIVRA_E2E_REAL_KERNEL
        runtime->SetKernel(d3d9rt::MakeGraphicsKernel(device, chip->FrameBuffer(), FrameBufferBus()));
#else
        runtime->SetKernel(std::make_unique<AnsweringKernel>(device_id));
#endif
        ASSERT_EQ(runtime->OpenAdapter(), S_OK);
        HRESULT hr = E_FAIL;
        d = runtime->CreateDevice({}, &hr);
        ASSERT_NE(d, nullptr) << std::hex << hr;
    }

    void TearDown() override {
        if (runtime) runtime->DestroyDevice(d.get());
        d.reset();
        runtime.reset();  // closes the adapter and unloads the library
#ifdef NIVRA_E2E_REAL_KERNEL
        D3dMachineBase::TearDown();
#endif
    }

    // Lets the machine run the submission with `fence`.
    bool Complete(ULONG fence) {
#ifdef NIVRA_E2E_REAL_KERNEL
        return dxgk::WaitForFence(device, fence);
#else
        return fence != 0;
#endif
    }

    // The chip of the machine; a fixture of another chip sets it in its
    // constructor.
    uint16_t device_id = nivra::kDevMolvarM400;
    std::unique_ptr<d3d9rt::Runtime> runtime;
    std::unique_ptr<d3d9rt::Device> d;
};

}  // namespace nivra_test
