// A GL frame on the simulated machine for the frame tests of the hardware
// back end's later features: the driver loaded by the OpenGL runtime
// stand-in on a started adapter of one chip code, GL called through the
// entry stubs the runtime received, the window's projection set to window
// coordinates, and the back buffer read back by GL window row after
// glFinish and the chip's fence. Expect judges the frame against a rule
// the test works out from the GL rules (pixels it leaves unjudged are not
// compared) and writes a PNG of a failed frame.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_types.h"
#include "OpenGLCore/icd/icd_host.h"
#include "nivra/chip_ids.h"
#include "platform/win32/d3dkmt.h"
#include "tests/e2e/gl_kernel/gl_machine.h"
#include "tests/e2e/gl_kernel/gl_png.h"
#include "tests/e2e/gl_kernel/gl_session.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace nivra_test::gl_frame {

constexpr int kWidth = 64, kHeight = 48;
// Of 255: rounding of interpolated and converted values.
constexpr int kTolerance = 3;

// The entry stub the runtime received for a slot.
template <class F>
F Gl(uint32_t slot) {
    return reinterpret_cast<F>(const_cast<void*>(gl32::TableEntry(slot)));
}

struct Chip {
    uint16_t device;
    uint32_t code;
};
constexpr Chip kChip5{nivra::kDevBrenixHP, 5};

// A pixel the frame must hold, in 0-1 channels; unjudged by default.
struct Want {
    bool judged = false;
    float rgb[3] = {0, 0, 0};
};
inline Want Colour(float r, float g, float b) {
    Want w;
    w.judged = true;
    w.rgb[0] = r, w.rgb[1] = g, w.rgb[2] = b;
    return w;
}
// Inside a rectangle of window coordinates by a pixel (1), outside by a
// pixel (-1), else 0 (coverage there is the sample point's to decide).
inline int RectSide(float x0, float y0, float x1, float y1, float px, float py) {
    const float m = std::fmin(std::fmin(px - x0, x1 - px), std::fmin(py - y0, y1 - py));
    return m >= 1.0f ? 1 : m <= -1.0f ? -1 : 0;
}

using Rule = std::function<Want(float px, float py)>;

// The chip is chip code 5 unless a derived fixture sets `chip` in its
// constructor (from its parameter).
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(session.Open(chip.device, kWidth, kHeight, 1, true, through));  // 32-bit colour, 24-bit depth
        ASSERT_EQ(__glHwGetChipCode(0), chip.code);
        // Object coordinates are window coordinates: x 0-64, y 0-48, z in
        // -1..1 to depth (1 - z) / 2.
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glMatrixMode)(GL_PROJECTION);
        Gl<void(GLAPIENTRY*)()>(kSlot_glLoadIdentity)();
        Gl<void(GLAPIENTRY*)(double, double, double, double, double, double)>(kSlot_glOrtho)(0, kWidth, 0, kHeight,
                                                                                           -1, 1);
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glMatrixMode)(GL_MODELVIEW);
        Gl<void(GLAPIENTRY*)()>(kSlot_glLoadIdentity)();
        ClearTo(0, 0, 0);
    }
    void TearDown() override {
        session.Close();
    }

    void ClearTo(float r, float g, float b) {
        Gl<void(GLAPIENTRY*)(float, float, float, float)>(kSlot_glClearColor)(r, g, b, 1);
        Gl<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // glFinish and the chip run to its fence: what the frame drew so far is
    // in memory. (The graphics kernel stand-in's lock does not wait for the
    // chip as a kernel's lock does, so a copy the CPU reads waits here.)
    void RenderedNow() {
        Gl<void(GLAPIENTRY*)()>(kSlot_glFinish)();
        if (const uint32_t fence = gl_machine::SubmittedFence()) {
            EXPECT_TRUE(gl_machine::WaitForFence(fence)) << gl_machine::EngineFaults();
        }
    }

    // glFinish, the chip's fence, and the back buffer by GL window row
    // (row 0 at the bottom), each pixel 0x00RRGGBB.
    std::vector<uint32_t> Finish() {
        RenderedNow();
        EXPECT_EQ(Gl<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), 0u);
        std::vector<uint32_t> out(size_t{kWidth} * kHeight);
        GlHwBackEndState* s = __glHwState(__glGetCurrentContext());
        SurfaceObject* back = s ? s->targets.drawable.color[kGlHwBackColor].surface : nullptr;
        void* at = nullptr;
        uint32_t pitch = 0;
        EXPECT_TRUE(back && __glHwLockSurface(s, back, &at, &pitch));
        if (!at) return out;
        for (int row = 0; row < kHeight; ++row) {
            const int y = kHeight - 1 - row;  // the surface's rows run from the top
            std::memcpy(&out[size_t(y) * kWidth], static_cast<uint8_t*>(at) + size_t(row) * pitch, kWidth * 4);
        }
        __glHwUnlockSurface(s, back);
        return out;
    }

    // The frame against the pixels the rule gives, within `tolerance`.
    void Expect(const std::string& name, const Rule& rule, int tolerance = kTolerance) {
        Judge(name, Finish(), rule, tolerance);
    }
    // Pixels by GL window row (as Finish gives them) against the rule.
    void Judge(const std::string& name, const std::vector<uint32_t>& got, const Rule& rule,
               int tolerance = kTolerance) {
        int wrong = 0, judged = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Want w = rule(x + 0.5f, y + 0.5f);
                if (!w.judged) continue;
                ++judged;
                const uint32_t p = got[size_t(y) * kWidth + x];
                const int c[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
                bool ok = true;
                for (int i = 0; i < 3; ++i) ok = ok && std::abs(c[i] - int(std::lround(w.rgb[i] * 255.0f))) <= tolerance;
                if (!ok && wrong++ < 5)
                    ADD_FAILURE() << name << " at " << x << "," << y << ": " << std::hex << (p & 0xFFFFFF) << std::dec
                                  << " not " << std::lround(w.rgb[0] * 255) << "," << std::lround(w.rgb[1] * 255) << ","
                                  << std::lround(w.rgb[2] * 255);
            }
        EXPECT_GT(judged, 0);
        EXPECT_EQ(gl_machine::EngineFaults(), "");
        if (wrong) {
            ADD_FAILURE() << name << ": " << wrong << " pixels wrong; the 3D engine ran " << gl_machine::Engine3dCounts();
            std::vector<uint8_t> rgb(got.size() * 3);
            for (size_t i = 0; i < got.size(); ++i) {
                rgb[3 * i] = static_cast<uint8_t>(got[i] >> 16);
                rgb[3 * i + 1] = static_cast<uint8_t>(got[i] >> 8);
                rgb[3 * i + 2] = static_cast<uint8_t>(got[i]);
            }
            WriteRgbPng(::testing::TempDir() + "gl_frame_" + name + "_chip" + std::to_string(chip.code) + ".png",
                        kWidth, kHeight, rgb);
        }
    }

    // A rectangle in window coordinates with a colour at each corner
    // (counter-clockwise from x0, y0) and texture coordinates 0-1 across it.
    void Quad(float x0, float y0, float x1, float y1, const float (*corner)[3] = nullptr) {
        auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
        auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
        auto color = Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glColor3f);
        auto tex = Gl<void(GLAPIENTRY*)(float, float)>(kSlot_glTexCoord2f);
        auto vertex = Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glVertex3f);
        const float at[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
        begin(GL_QUADS);
        for (int i = 0; i < 4; ++i) {
            if (corner) color(corner[i][0], corner[i][1], corner[i][2]);
            tex(at[i][2], at[i][3]);
            vertex(at[i][0], at[i][1], 0);
        }
        end();
    }

    Chip chip = kChip5;
    // A kernel a derived fixture puts in front of the booted one (set in
    // its constructor), none by default.
    std::function<plat::GraphicsKernel*(plat::GraphicsKernel*)> through;
    GlWindowSession session;
};

}  // namespace nivra_test::gl_frame
