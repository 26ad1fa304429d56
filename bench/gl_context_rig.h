// What the GL back end's benchmarks share: the driver loaded by the OpenGL
// runtime stand-in over gdi32's thunks on the answering kernel side, and a
// context made current on a window of pixel format 1.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/d3dkmt.h"
#include "tools/answering_kernel/answering_kernel.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace nivra_bench {

struct GlContextRig {
    nivra_test::AnsweringKernel kernel;
    std::unique_ptr<gl32::Runtime> runtime;
    GlContext* ctx = nullptr;
    GlHwBackEndState* state = nullptr;
    const char* name;

    GlContextRig(const char* bench, int width, int height, uint16_t device = 0x4A40) : kernel(device), name(bench) {
        plat::PlatformResetBase();
        Win32Reset();
        Win32SetGraphicsKernel(&kernel);
        std::string error;
        runtime = gl32::Runtime::Attach(nivra_test::IcdExports(), &error);
        if (!runtime) Fail("the driver's load");
        HDC dc = GetDC(Win32CreateWindow(0, width, height));
        if (!runtime->SetPixelFormat(dc, 1)) Fail("the pixel format");
        gl32::HGLRC rc = runtime->CreateContext(dc);
        if (!rc || !runtime->MakeCurrent(dc, rc)) Fail("the context");
        ctx = __glGetCurrentContext();
        state = __glHwState(ctx);
        if (!state) Fail("the back-end state");
    }
    [[noreturn]] void Fail(const char* what) const {
        std::fprintf(stderr, "%s: %s failed\n", name, what);
        std::exit(1);
    }
};

}  // namespace nivra_bench
