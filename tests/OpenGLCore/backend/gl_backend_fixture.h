// The fixture of the GL back end's tests: the driver linked in and loaded
// by the OpenGL runtime stand-in over gdi32's thunks on a kernel side that
// answers on its own for a chosen device, with a context made current on a
// window.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/icd/icd_process.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/d3dkmt.h"
#include "tools/gl_host/gl_icd_exports.h"
#include "tools/answering_kernel/answering_kernel.h"

namespace nivra_test {

class GlBackEndTest : public ::testing::Test {
protected:
    void TearDown() override {
        Unload();
        plat::FaultResetAll();
        __glHwInjectChipCode(-1);
    }
    // Loads the driver on a kernel side answering for `device_id`.
    void Load(uint16_t device_id) {
        Unload();
        plat::PlatformResetBase();
        Win32Reset();
        kernel = std::make_unique<AnsweringKernel>(device_id);
        Win32SetGraphicsKernel(kernel.get());
        tracked_before = plat::TrackedLiveCount();
        __glMakeCurrentCount = 0;  // the process's make-currents: none in a fresh process
        std::string error;
        runtime = gl32::Runtime::Attach(IcdExports(), &error);
        ASSERT_TRUE(runtime) << error;
        window = Win32CreateWindow(0, 64, 48);
        dc = GetDC(window);
        ASSERT_TRUE(runtime->SetPixelFormat(dc, 1));
    }
    void Unload() {
        if (runtime) {
            runtime->MakeCurrent(dc, 0);
            runtime.reset();
        }
        Win32SetGraphicsKernel(nullptr);
        kernel.reset();
    }
    // A context made current on the window: its GL context.
    GlContext* Current(gl32::HGLRC* out = nullptr) {
        gl32::HGLRC rc = runtime->CreateContext(dc);
        EXPECT_NE(rc, 0u);
        EXPECT_TRUE(runtime->MakeCurrent(dc, rc));
        if (out) *out = rc;
        return __glGetCurrentContext();
    }

    std::unique_ptr<AnsweringKernel> kernel;
    std::unique_ptr<gl32::Runtime> runtime;
    HWND window = nullptr;
    HDC dc = nullptr;
    size_t tracked_before = 0;
};

}  // namespace nivra_test
