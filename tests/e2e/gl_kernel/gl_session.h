// A GL context on the simulated machine, as the frame tests open it: the
// chip booted, the driver loaded by the OpenGL runtime stand-in, a window of
// the given size with a pixel format of the driver and a context made
// current on it; Close undoes all of it. Open asserts (call it under
// ASSERT_NO_FATAL_FAILURE).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "OpenGLCore/core/gl_context.h"
#include "platform/win32/d3dkmt.h"
#include "tests/e2e/gl_kernel/gl_machine.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace nivra_test {

struct GlWindowSession {
    std::unique_ptr<gl32::Runtime> runtime;
    HWND window = nullptr;
    HDC dc = nullptr;
    gl32::HGLRC rc = 0;

    // `through` may put a kernel of the test's in front of the booted one.
    void Open(uint16_t device, int width, int height, int format, bool engine3d = false,
              const std::function<plat::GraphicsKernel*(plat::GraphicsKernel*)>& through = {}) {
        plat::GraphicsKernel* kernel = gl_machine::Boot(device, engine3d);
        if (through) kernel = through(kernel);
        ASSERT_NE(kernel, nullptr);
        Win32Reset();
        Win32SetGraphicsKernel(kernel);
        __glMakeCurrentCount = 0;
        std::string error;
        runtime = gl32::Runtime::Attach(IcdExports(), &error);
        ASSERT_TRUE(runtime) << error;
        window = Win32CreateWindow(0, width, height);
        dc = GetDC(window);
        ASSERT_TRUE(runtime->SetPixelFormat(dc, format));
        rc = runtime->CreateContext(dc);
        ASSERT_NE(rc, 0u);
        ASSERT_TRUE(runtime->MakeCurrent(dc, rc));
    }
    void Close() {
        if (runtime) {
            runtime->MakeCurrent(dc, 0);
            if (rc) {
                EXPECT_TRUE(runtime->DeleteContext(rc));
            }
            EXPECT_TRUE(runtime->Detach());
            runtime.reset();
        }
        Win32SetGraphicsKernel(nullptr);
        gl_machine::Shutdown();
    }
};

}  // namespace nivra_test
