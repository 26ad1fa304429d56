// SwapBuffers and glFinish on the chip, through the runtime's entry stubs:
// each swap presents the window's back buffer with what was drawn before it
// (nothing waited for in between: the swap sends the gathered work first),
// and glFinish returns with the chip past the context's last commands, or,
// when the chip never gets there, after its bounded wait with the timeout
// reported, the next frame drawn right.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/core/gl_context.h"
#include "layer/core/subobjects.h"
#include "layer/surface/surface_object.h"
#include "platform/base/log.h"
#include "tests/e2e/gl_frames/gl_forwarding_kernel.h"
#include "tests/e2e/gl_frames/gl_frame_fixture.h"

namespace nivra_test::gl_frame {
namespace {

// The booted kernel behind one that keeps what each present showed: the
// source allocation and its bytes at the moment of the present (the lock
// waits for the chip's work submitted before, as a present is queued behind
// it). With `drop` set, command buffers are taken and never run.
class PresentingKernel : public ForwardingKernel {
public:
    using ForwardingKernel::ForwardingKernel;
    HRESULT Render(const void* command, ULONG length, const void* allocations, ULONG allocation_count,
                   const void* patches, ULONG patch_count, ULONG* fence) override {
        if (drop) {
            *fence = 0;
            return S_OK;
        }
        return k_->Render(command, length, allocations, allocation_count, patches, patch_count, fence);
    }
    HRESULT Present(ULONG source, ULONG destination) override {
        Shown shown{source, {}};
        if (const auto* at = static_cast<const uint8_t*>(k_->Lock(source))) {
            shown.bytes.assign(at, at + k_->AllocationBytes(source));
            k_->Unlock(source);
        }
        presents.push_back(std::move(shown));
        return k_->Present(source, destination);
    }

    struct Shown {
        ULONG source;
        std::vector<uint8_t> bytes;
    };
    std::vector<Shown> presents;
    std::atomic<bool> drop{false};
};

// One frame: the window cleared to one colour, a quad of another.
struct FrameCase {
    float clear[3];
    float quad[3];
    float x0, y0, x1, y1;
};
const FrameCase kFrames[] = {
    {{0, 0, 1}, {1, 1, 0}, 8, 8, 40, 30},
    {{0, 1, 0}, {1, 0, 1}, 20, 4, 60, 44},
    {{1, 0, 0}, {0, 1, 1}, 2, 24, 30, 46},
};

Want FrameRule(const FrameCase& f, float px, float py) {
    const int side = RectSide(f.x0, f.y0, f.x1, f.y1, px, py);
    if (side == 0) return Want{};
    const float* c = side > 0 ? f.quad : f.clear;
    return Colour(c[0], c[1], c[2]);
}

class SwapFrames : public Frame {
protected:
    SwapFrames() {
        through = [this](plat::GraphicsKernel* k) {
            kernel = std::make_unique<PresentingKernel>(k);
            return kernel.get();
        };
    }
    void Draw(const FrameCase& f) {
        ClearTo(f.clear[0], f.clear[1], f.clear[2]);
        Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glColor3f)(f.quad[0], f.quad[1], f.quad[2]);
        Quad(f.x0, f.y0, f.x1, f.y1);
    }
    SurfaceObject* Back() {
        GlHwBackEndState* s = __glHwState(__glGetCurrentContext());
        return s ? s->targets.drawable.color[kGlHwBackColor].surface : nullptr;
    }
    // The bytes of a present by GL window row, with the back buffer's pitch.
    std::vector<uint32_t> Rows(const PresentingKernel::Shown& shown) {
        GlHwBackEndState* s = __glHwState(__glGetCurrentContext());
        void* at = nullptr;
        uint32_t pitch = 0;
        EXPECT_TRUE(__glHwLockSurface(s, Back(), &at, &pitch));
        if (at) __glHwUnlockSurface(s, Back());
        std::vector<uint32_t> out(size_t{kWidth} * kHeight);
        if (!pitch || shown.bytes.size() < size_t(pitch) * kHeight) {
            ADD_FAILURE() << "a present of " << shown.bytes.size() << " bytes, pitch " << pitch;
            return out;
        }
        for (int row = 0; row < kHeight; ++row)
            std::memcpy(&out[size_t(kHeight - 1 - row) * kWidth], shown.bytes.data() + size_t(row) * pitch, kWidth * 4);
        return out;
    }
    static bool Logged(const std::string& text) {
        for (const plat::LogLine& l : plat::LogLines())
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }
    std::unique_ptr<PresentingKernel> kernel;
};

TEST_F(SwapFrames, EachSwapPresentsTheBackBufferWithTheFrameDrawnBeforeIt) {
    ASSERT_NE(Back(), nullptr);
    const ULONG back = GetSurfaceParam(Back(), kSurfParamAllocation);
    ASSERT_NE(back, 0u);
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const FrameCase& f = kFrames[i];
        Draw(f);  // no glFlush, no glFinish: the quad's vertices are still gathered
        ASSERT_TRUE(session.runtime->SwapBuffers(session.dc));
        ASSERT_EQ(kernel->presents.size(), i + 1);
        EXPECT_EQ(kernel->presents.back().source, back);
        Judge("swap" + std::to_string(i + 1), Rows(kernel->presents.back()),
              [&f](float px, float py) { return FrameRule(f, px, py); });
    }
}

TEST_F(SwapFrames, GlFinishReturnsWithTheChipPastTheLastCommands) {
    Draw(kFrames[0]);
    Gl<void(GLAPIENTRY*)()>(kSlot_glFinish)();
    EXPECT_GE(gl_machine::CompletedFence(), gl_machine::SubmittedFence());
    EXPECT_FALSE(Logged("did not complete in time"));
    // The fence comes back each time.
    Draw(kFrames[1]);
    Gl<void(GLAPIENTRY*)()>(kSlot_glFinish)();
    EXPECT_GE(gl_machine::CompletedFence(), gl_machine::SubmittedFence());
    Judge("finish", Finish(), [](float px, float py) { return FrameRule(kFrames[1], px, py); });
}

TEST_F(SwapFrames, AGlFinishTheChipNeverReachesTimesOutAndTheNextFrameIsRight) {
    plat::LogClear();
    kernel->drop = true;
    Draw(kFrames[0]);
    const auto start = std::chrono::steady_clock::now();
    Gl<void(GLAPIENTRY*)()>(kSlot_glFinish)();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(Logged("glFinish: the last submitted commands did not complete in time"));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(Gl<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), 0u);
    kernel->drop = false;
    plat::LogClear();
    Draw(kFrames[2]);
    Judge("after_timeout", Finish(), [](float px, float py) { return FrameRule(kFrames[2], px, py); });
    EXPECT_FALSE(Logged("did not complete in time"));
}

}  // namespace
}  // namespace nivra_test::gl_frame
