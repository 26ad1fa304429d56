// glClear end to end on the simulated machine: the driver loaded by the
// OpenGL runtime stand-in on a started adapter (the real miniport, the chip
// model behind it), GL called through the entry stubs the runtime received,
// and the window's back buffer and depth-stencil surface read back through
// the layer's locks after glFinish, in every pixel format of the driver on
// each generation-4 chip. The expected pixels come from the GL clear rules
// worked out here: the clear colour in the format's channels under the
// colour mask, the scissor box (window coordinates from the bottom row),
// the depth mask and the stencil write mask.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_types.h"
#include "nivra/chip_ids.h"
#include "platform/win32/d3dkmt.h"
#include "tests/e2e/gl_kernel/gl_machine.h"
#include "tests/e2e/gl_kernel/gl_png.h"
#include "tests/e2e/gl_kernel/gl_session.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace nivra_test {
namespace {

constexpr int kWidth = 64, kHeight = 48;
// The scissor box of the second and third clears, in GL window coordinates.
constexpr int kBoxX = 8, kBoxY = 4, kBoxW = 20, kBoxH = 10;

struct Case {
    uint16_t device;
    uint32_t chip;
    int format;  // the driver's pixel format (1-4)
};

template <class F>
F Gl(uint32_t slot) {
    return reinterpret_cast<F>(const_cast<void*>(gl32::TableEntry(slot)));
}

bool InBox(int x, int row) {
    const int y = kHeight - 1 - row;  // the surface's rows run from the top
    return x >= kBoxX && x < kBoxX + kBoxW && y >= kBoxY && y < kBoxY + kBoxH;
}

// The colour (r, g, b, a in 0/1 values) as the surface's pixel: each
// channel's full value is all its bits.
uint32_t Pack(const int c[4], uint32_t bits, bool alpha) {
    if (bits == 16) return (c[0] ? 0xF800u : 0) | (c[1] ? 0x07E0u : 0) | (c[2] ? 0x001Fu : 0);
    return (c[0] ? 0xFF0000u : 0) | (c[1] ? 0xFF00u : 0) | (c[2] ? 0xFFu : 0) | (alpha && c[3] ? 0xFF000000u : 0);
}

// The frame of a failed case as PNG (through libpng), for a look at it.
void WriteFrame(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t bits) {
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        if (bits == 16) {
            rgb[3 * i] = static_cast<uint8_t>(((p >> 11) & 0x1F) * 255 / 31);
            rgb[3 * i + 1] = static_cast<uint8_t>(((p >> 5) & 0x3F) * 255 / 63);
            rgb[3 * i + 2] = static_cast<uint8_t>((p & 0x1F) * 255 / 31);
        } else {
            rgb[3 * i] = static_cast<uint8_t>(p >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t>(p);
        }
    }
    WriteRgbPng(path, kWidth, kHeight, rgb);
}

class GlClearEndToEnd : public ::testing::TestWithParam<Case> {
protected:
    // With the chip's 3D engine, which clears surfaces in video memory.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(session.Open(GetParam().device, kWidth, kHeight, GetParam().format, true));
    }
    void TearDown() override { session.Close(); }
    // The surface's pixels (bytes per pixel 2 or 4) through the layer's lock.
    std::vector<uint32_t> Read(GlHwBackEndState* s, SurfaceObject* surface, uint32_t bytes) {
        std::vector<uint32_t> out(size_t{kWidth} * kHeight);
        void* at = nullptr;
        uint32_t pitch = 0;
        EXPECT_TRUE(__glHwLockSurface(s, surface, &at, &pitch));
        if (!at) return out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                std::memcpy(&out[size_t{static_cast<size_t>(y)} * kWidth + x],
                            static_cast<uint8_t*>(at) + size_t{static_cast<size_t>(y)} * pitch + x * bytes, bytes);
        __glHwUnlockSurface(s, surface);
        return out;
    }
    GlWindowSession session;
};

TEST_P(GlClearEndToEnd, ClearsHoldTheColourDepthAndStencilTheGlRulesGive) {
    GlHwBackEndState* s = __glHwState(__glGetCurrentContext());
    ASSERT_NE(s, nullptr);
    const GlHwDrawable& d = s->targets.drawable;
    SurfaceObject* back = d.color[kGlHwBackColor].surface;
    SurfaceObject* depth = d.depth.surface;
    ASSERT_NE(back, nullptr);
    ASSERT_NE(depth, nullptr);
    const uint32_t bits = d.color_bits;
    const bool alpha = d.alpha_bits != 0;
    const bool stencil = (d.flags & kGlHwDrawStencil) != 0;

    auto clear_color = Gl<void(GLAPIENTRY*)(float, float, float, float)>(kSlot_glClearColor);
    auto clear_depth = Gl<void(GLAPIENTRY*)(double)>(kSlot_glClearDepth);
    auto clear_stencil = Gl<void(GLAPIENTRY*)(GLint)>(kSlot_glClearStencil);
    auto color_mask = Gl<void(GLAPIENTRY*)(GLboolean, GLboolean, GLboolean, GLboolean)>(kSlot_glColorMask);
    auto depth_mask = Gl<void(GLAPIENTRY*)(GLboolean)>(kSlot_glDepthMask);
    auto stencil_mask = Gl<void(GLAPIENTRY*)(GLuint)>(kSlot_glStencilMask);
    auto scissor = Gl<void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei)>(kSlot_glScissor);
    auto enable = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable);
    auto clear = Gl<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glClear);
    auto finish = Gl<void(GLAPIENTRY*)()>(kSlot_glFinish);

    // 1. Everything: magenta, depth 0, stencil 0x5A.
    clear_color(1, 0, 1, 1);
    clear_depth(0.0);
    clear_stencil(0x5A);
    clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // 2. The box, blue masked off: green over red 0, blue kept; depth 1.
    enable(GL_SCISSOR_TEST);
    scissor(kBoxX, kBoxY, kBoxW, kBoxH);
    color_mask(1, 1, 0, 1);
    clear_color(0, 1, 0, 1);
    clear_depth(1.0);
    clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // 3. The box again with the depth mask off and the stencil's low four
    // bits writable: the depth stays, the stencil becomes 0x53.
    depth_mask(0);
    stencil_mask(0x0F);
    clear_depth(0.0);
    clear_stencil(0xA3);
    clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    finish();
    const uint32_t fence = gl_machine::SubmittedFence();
    if (fence) {
        EXPECT_TRUE(gl_machine::WaitForFence(fence)) << gl_machine::EngineFaults();
    }

    const int magenta[4] = {1, 0, 1, 1}, cyan[4] = {0, 1, 1, 1};
    const uint32_t color_bits = bits == 16 ? 0xFFFFu : (alpha ? 0xFFFFFFFFu : 0x00FFFFFFu);
    const std::vector<uint32_t> pixels = Read(s, back, bits / 8);
    uint32_t wrong = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t want = Pack(InBox(x, row) ? cyan : magenta, bits, alpha);
            const uint32_t got = pixels[size_t{static_cast<size_t>(row)} * kWidth + x] & color_bits;
            if (got != want && wrong++ < 4)
                ADD_FAILURE() << "colour at " << x << "," << row << ": " << std::hex << got << " not " << want;
        }
    if (wrong) {
        const Case& c = GetParam();
        WriteFrame(::testing::TempDir() + "gl_clear_chip" + std::to_string(c.chip) + "_format" +
                       std::to_string(c.format) + ".png",
                   pixels, bits);
    }

    // Depth: 16 bits whole, or the top 24 bits of 32 with the stencil in
    // the low byte.
    const uint32_t zbytes = d.depth_bits == 24 ? 4 : 2;
    const uint32_t zmask = zbytes == 4 ? 0xFFFFFF00u : 0xFFFFu;
    const std::vector<uint32_t> z = Read(s, depth, zbytes);
    wrong = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t v = z[size_t{static_cast<size_t>(row)} * kWidth + x];
            const bool in = InBox(x, row);
            const uint32_t want_depth = in ? zmask : 0;
            const uint32_t want_stencil = in ? 0x53 : 0x5A;
            bool ok = (v & zmask) == want_depth;
            if (stencil && zbytes == 4) ok = ok && (v & 0xFF) == want_stencil;
            if (!ok && wrong++ < 4) ADD_FAILURE() << "depth at " << x << "," << row << ": " << std::hex << v;
        }
    EXPECT_EQ(gl_machine::EngineFaults(), "");
}

std::vector<Case> Cases() {
    std::vector<Case> v;
    const Case chips[] = {{nivra::kDevMolvarM400, 4, 0}, {nivra::kDevBrenixHP, 5, 0}, {nivra::kDevBrenixHD, 6, 0},
                          {nivra::kDevBrenixHC, 7, 0}};
    for (const Case& c : chips)
        for (int format = 1; format <= 4; ++format) v.push_back(Case{c.device, c.chip, format});
    return v;
}

INSTANTIATE_TEST_SUITE_P(ChipsAndFormats, GlClearEndToEnd, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "ChipCode" + std::to_string(info.param.chip) + "Format" +
                                    std::to_string(info.param.format);
                         });

}  // namespace
}  // namespace nivra_test
