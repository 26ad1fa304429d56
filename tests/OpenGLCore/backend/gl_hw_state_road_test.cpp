// GL state and texture images on the road to the chip: the driver loaded by
// the OpenGL runtime stand-in on a started adapter (the miniport under the
// graphics kernel stand-in, the chip model behind it). State set through
// the runtime's table leaves, once the emitters have run as the draw-time
// validation runs them and the layer has validated, exactly the changed
// state's register words in the buffer the chip runs, and nothing when
// nothing changed; a texture image given through the table and made
// resident reads back from its surface after the chip ran.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/backend/gl_hw_validate.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"
#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/d3dkmt.h"
#include "tests/e2e/gl_kernel/gl_machine.h"
#include "tests/e2e/gl_kernel/gl_session.h"
#include "tools/decoder/g4_register_words.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace nivra_test {
namespace {

// Positions in the OpenGL 1.1 dispatch table the runtime keeps.
constexpr uint32_t kSlotTexParameteri = 180, kSlotTexImage2D = 183, kSlotEnable = 215, kSlotAlphaFunc = 240,
                   kSlotDepthFunc = 245, kSlotBindTexture = 307, kSlotGenTextures = 328;
constexpr uint32_t kGlLequal = 0x203, kGlGequal = 0x206, kGlAlphaTest = 0x0BC0, kGlTexture2D = 0x0DE1,
                   kGlRgba = 0x1908, kGlUnsignedByte = 0x1401, kGlMinFilter = 0x2801, kGlNearest = 0x2600;

template <class F>
F Entry(uint32_t slot) {
    return reinterpret_cast<F>(const_cast<void*>(gl32::TableEntry(slot)));
}

// The back end's state validation over the core's change words, as the
// core runs it; the words are cleared.
void RunEmitters(GlContext* ctx, GlHwBackEndState* s) {
    ASSERT_NE(__glHwContext3D(s), nullptr);
    __glHwValidateState(ctx, 0, 0, 0, 0);
    for (uint32_t& w : ctx->state.group) w = 0;
}

struct Chip {
    uint16_t device;
    uint32_t code;
};

class GlHwStateRoad : public ::testing::TestWithParam<Chip> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(session.Open(GetParam().device, 64, 48, 1));
        ctx = __glGetCurrentContext();
        state = __glHwState(ctx);
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(__glHwGetChipCode(0), GetParam().code);
    }
    void TearDown() override { session.Close(); }
    // Validation as before a draw, then glFlush: the image words the 3D
    // port received in the buffer the chip ran.
    std::vector<G4ImageWrite> ValidateAndRun() {
        RunEmitters(ctx, state);
        EXPECT_EQ(CtxValidateState(state->device), kLayerOk);
        const uint8_t* base = static_cast<const uint8_t*>(state->device->cmd_buffer);
        Win32KmtClearCalls();
        gl32::glFlush();
        std::vector<uint32_t> words;
        D3DKMT_RENDER sent{};
        if (Win32KmtCallCount("D3DKMTRender") == 0 || !Win32KmtLastArgs("D3DKMTRender", &sent)) return {};
        const auto* at = reinterpret_cast<const uint32_t*>(base + sent.CommandOffset);
        words.assign(at, at + sent.CommandLength / 4);
        if (const uint32_t fence = gl_machine::SubmittedFence(); fence && GetParam().code == 7) {
            EXPECT_TRUE(gl_machine::WaitForFence(fence)) << gl_machine::EngineFaults();
        }
        return DecodeG4ImageWrites(words);
    }
    static std::set<uint32_t> Words(const std::vector<G4ImageWrite>& writes) {
        std::set<uint32_t> out;
        for (const G4ImageWrite& w : writes) out.insert(w.word);
        return out;
    }

    GlWindowSession session;
    GlContext* ctx = nullptr;
    GlHwBackEndState* state = nullptr;
};

TEST_P(GlHwStateRoad, ChangedStateSendsExactlyItsWordsAndUnchangedStateNone) {
    ValidateAndRun();  // the first validation sends everything
    EXPECT_TRUE(ValidateAndRun().empty());

    Entry<void(GL32_APIENTRY*)(uint32_t)>(kSlotDepthFunc)(kGlLequal);
    Entry<void(GL32_APIENTRY*)(uint32_t, float)>(kSlotAlphaFunc)(kGlGequal, 0.5f);
    Entry<void(GL32_APIENTRY*)(uint32_t)>(kSlotEnable)(kGlAlphaTest);
    ASSERT_EQ(gl32::glGetError(), 0u);
    const std::vector<G4ImageWrite> writes = ValidateAndRun();
    // Depth function LEQUAL is Direct3D's 4 (word 19 bits 16-18: code - 1);
    // alpha GEQUAL is 7 with the reference 0.5 x 255 + 0.5 = 128 in ten
    // bits (128 << 2 | 128 >> 6); the alpha test is word 0 bit 20.
    EXPECT_EQ(Words(writes), (std::set<uint32_t>{0, 19, 51})) << testing::PrintToString(Words(writes));
    const G4ImageWrite* depth = LastG4ImageWrite(writes, 19);
    const G4ImageWrite* alpha = LastG4ImageWrite(writes, 51);
    const G4ImageWrite* control = LastG4ImageWrite(writes, 0);
    ASSERT_TRUE(depth && alpha && control);
    EXPECT_EQ((depth->value >> 16) & 7, 3u);
    EXPECT_EQ(alpha->value & 0x7FFF, (6u << 12) | (128u << 2) | (128u >> 6));
    EXPECT_EQ((control->value >> 20) & 1, 1u);
    EXPECT_TRUE(ValidateAndRun().empty());
    EXPECT_EQ(gl_machine::EngineFaults(), "");
}

TEST_P(GlHwStateRoad, ATextureImageMadeResidentReadsBackAfterTheChipRan) {
    uint32_t name = 0;
    Entry<void(GL32_APIENTRY*)(int32_t, uint32_t*)>(kSlotGenTextures)(1, &name);
    Entry<void(GL32_APIENTRY*)(uint32_t, uint32_t)>(kSlotBindTexture)(kGlTexture2D, name);
    Entry<void(GL32_APIENTRY*)(uint32_t, uint32_t, int32_t)>(kSlotTexParameteri)(kGlTexture2D, kGlMinFilter, kGlNearest);
    // 4 x 4 texels (r, g, b, a) = (x, y, 40 + x, 200 + y).
    uint8_t texels[4 * 4 * 4];
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            uint8_t* p = texels + 4 * (4 * y + x);
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(40 + x);
            p[3] = static_cast<uint8_t>(200 + y);
        }
    Entry<void(GL32_APIENTRY*)(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, const void*)>(
        kSlotTexImage2D)(kGlTexture2D, 0, kGlRgba, 4, 4, 0, kGlRgba, kGlUnsignedByte, texels);
    ASSERT_EQ(gl32::glGetError(), 0u);
    GlTextureObject* t = ctx->tex->unit[0].bound[kGlTexTarget2D].object;
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(__glHwMakeTextureResident(ctx, state, t, true));  // as the draw-time validation does
    GlHwTexture* r = __glHwTextureRecord(t);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->hw.pool, 0u);
    ValidateAndRun();
    SurfaceObject* s = __glHwFindSubresource(r->hw.surface, 0, 0);
    ASSERT_NE(s, nullptr);
    void* data = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(__glHwLockSurface(state, s, &data, &pitch));
    // A8R8G8B8 holds blue, green, red, alpha in memory order.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint8_t* p = static_cast<uint8_t*>(data) + y * pitch + 4 * x;
            const uint8_t* c = texels + 4 * (4 * y + x);
            EXPECT_EQ(p[0], c[2]) << x << "," << y;
            EXPECT_EQ(p[1], c[1]) << x << "," << y;
            EXPECT_EQ(p[2], c[0]) << x << "," << y;
            EXPECT_EQ(p[3], c[3]) << x << "," << y;
        }
    __glHwUnlockSurface(state, s);
    EXPECT_EQ(gl_machine::EngineFaults(), "");
}

INSTANTIATE_TEST_SUITE_P(ChipCodes4To7, GlHwStateRoad,
                         ::testing::Values(Chip{nivra::kDevMolvarM400, 4}, Chip{nivra::kDevBrenixHD, 6},
                                           Chip{nivra::kDevBrenixHC, 7}),
                         [](const ::testing::TestParamInfo<Chip>& info) {
                             return "ChipCode" + std::to_string(info.param.code);
                         });

}  // namespace
}  // namespace nivra_test
