// Display lists end to end on the simulated machine: the driver loaded by
// the OpenGL runtime stand-in on a started generation-4 adapter, lists of
// clear state and clears compiled and called through the entry stubs the
// runtime received (one list calling two others), and the window's back
// buffer and depth surface read back after glFinish. The expected pixels
// are the GL clear rules: the whole window in the first clear colour and
// depth, the scissor box (window coordinates from the bottom row) in the
// second colour under the colour mask and the second depth.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "nivra/chip_ids.h"
#include "platform/win32/d3dkmt.h"
#include "tests/e2e/gl_kernel/gl_machine.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace nivra_test {
namespace {

constexpr int kWidth = 32, kHeight = 24;
constexpr int kBoxX = 4, kBoxY = 2, kBoxW = 10, kBoxH = 6;

template <class... A>
void Gl(uint32_t slot, A... a) {
    reinterpret_cast<void(GLAPIENTRY*)(A...)>(const_cast<void*>(gl32::TableEntry(slot)))(a...);
}

class ListRoad : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        plat::GraphicsKernel* kernel = gl_machine::Boot(nivra::kDevMolvarM400, true);
        ASSERT_NE(kernel, nullptr);
        Win32Reset();
        Win32SetGraphicsKernel(kernel);
        __glMakeCurrentCount = 0;
        std::string error;
        runtime = gl32::Runtime::Attach(IcdExports(), &error);
        ASSERT_TRUE(runtime) << error;
        dc = GetDC(Win32CreateWindow(0, kWidth, kHeight));
        ASSERT_TRUE(runtime->SetPixelFormat(dc, GetParam()));
        rc = runtime->CreateContext(dc);
        ASSERT_NE(rc, 0u);
        ASSERT_TRUE(runtime->MakeCurrent(dc, rc));
    }
    void TearDown() override {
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
    std::vector<uint32_t> Read(GlHwBackEndState* s, SurfaceObject* surface, uint32_t bytes) {
        std::vector<uint32_t> out(size_t{kWidth} * kHeight);
        void* at = nullptr;
        uint32_t pitch = 0;
        EXPECT_TRUE(__glHwLockSurface(s, surface, &at, &pitch));
        if (!at) return out;
        for (size_t y = 0; y < kHeight; ++y)
            for (size_t x = 0; x < kWidth; ++x)
                std::memcpy(&out[y * kWidth + x], static_cast<uint8_t*>(at) + y * pitch + x * bytes, bytes);
        __glHwUnlockSurface(s, surface);
        return out;
    }
    std::unique_ptr<gl32::Runtime> runtime;
    HDC dc = nullptr;
    gl32::HGLRC rc = 0;
};

TEST_P(ListRoad, ClearListsCalledThroughTheRuntimeGiveTheClearRulesFrame) {
    GlHwBackEndState* s = __glHwState(__glGetCurrentContext());
    ASSERT_NE(s, nullptr);
    const GlHwDrawable& d = s->targets.drawable;
    ASSERT_NE(d.color[kGlHwBackColor].surface, nullptr);
    ASSERT_NE(d.depth.surface, nullptr);

    Gl(kSlot_glNewList, GLuint{1}, GLenum{GL_COMPILE});
    Gl(kSlot_glClearColor, 1.0f, 0.0f, 1.0f, 1.0f);
    Gl(kSlot_glClearDepth, 0.0);
    Gl(kSlot_glClear, GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
    Gl(kSlot_glEndList);
    Gl(kSlot_glNewList, GLuint{2}, GLenum{GL_COMPILE});
    Gl(kSlot_glScissor, GLint{kBoxX}, GLint{kBoxY}, GLsizei{kBoxW}, GLsizei{kBoxH});
    Gl(kSlot_glColorMask, GLboolean{1}, GLboolean{1}, GLboolean{0}, GLboolean{1});
    Gl(kSlot_glClearColor, 0.0f, 1.0f, 0.0f, 1.0f);
    Gl(kSlot_glClearDepth, 1.0);
    Gl(kSlot_glClear, GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
    Gl(kSlot_glEndList);
    // The scissor test is enabled between the two clears, outside the lists.
    GLuint both = 3;
    Gl(kSlot_glNewList, both, GLenum{GL_COMPILE});
    Gl(kSlot_glCallList, GLuint{1});
    Gl(kSlot_glEndList);
    Gl(kSlot_glCallList, both);
    Gl(kSlot_glEnable, GLenum{GL_SCISSOR_TEST});
    Gl(kSlot_glCallList, GLuint{2});
    Gl(kSlot_glFinish);
    const uint32_t fence = gl_machine::SubmittedFence();
    if (fence) {
        EXPECT_TRUE(gl_machine::WaitForFence(fence)) << gl_machine::EngineFaults();
    }

    // Magenta everywhere; in the box green over the red, blue kept: cyan.
    const uint32_t bits = d.color_bits;
    auto pack = [&](bool cyan) -> uint32_t {
        if (bits == 16) return cyan ? 0x07FFu : 0xF81Fu;
        return cyan ? 0x00FFFFu : 0xFF00FFu;
    };
    const uint32_t rgb = bits == 16 ? 0xFFFFu : 0x00FFFFFFu;
    const std::vector<uint32_t> pixels = Read(s, d.color[kGlHwBackColor].surface, bits / 8);
    const uint32_t zbytes = d.depth_bits == 24 ? 4 : 2;
    const uint32_t zmask = zbytes == 4 ? 0xFFFFFF00u : 0xFFFFu;
    const std::vector<uint32_t> z = Read(s, d.depth.surface, zbytes);
    uint32_t wrong = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            const int y = kHeight - 1 - row;
            const bool in = x >= kBoxX && x < kBoxX + kBoxW && y >= kBoxY && y < kBoxY + kBoxH;
            const size_t i = size_t{static_cast<size_t>(row)} * kWidth + static_cast<size_t>(x);
            if ((pixels[i] & rgb) != pack(in) && wrong++ < 4)
                ADD_FAILURE() << "colour at " << x << "," << row << ": " << std::hex << pixels[i];
            if ((z[i] & zmask) != (in ? zmask : 0u) && wrong++ < 4)
                ADD_FAILURE() << "depth at " << x << "," << row << ": " << std::hex << z[i];
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(gl_machine::EngineFaults(), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, ListRoad, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Format" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace nivra_test
