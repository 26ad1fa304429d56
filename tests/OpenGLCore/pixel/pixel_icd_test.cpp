// The pixel state's GL entries end to end: the OpenGL runtime stand-in
// loads the driver, makes a context current and calls through the
// thread's table as an application does.
#include "tests/support/gl_icd_runtime.h"

namespace nivra_test {
namespace {

constexpr uint32_t kPixelMapAtoA = 0x0C79, kPixelMapItoR = 0x0C72, kUnpackAlignment = 0x0CF5;
constexpr uint32_t kInvalidValue = 0x501, kInvalidOperation = 0x502;
// Positions in the OpenGL 1.1 dispatch table the runtime keeps.
constexpr uint32_t kSlotPixelStorei = 250, kSlotPixelMapfv = 251, kSlotPixelMapuiv = 252, kSlotGetPixelMapfv = 271,
                   kSlotGetPixelMapusv = 273;

template <class F>
F Entry(uint32_t slot) {
    return reinterpret_cast<F>(const_cast<void*>(gl32::TableEntry(slot)));
}

using GlPixelIcdTest = GlIcdTest;

TEST_F(GlPixelIcdTest, PixelStoreAndMapsThroughTheRuntimesTable) {
    HDC dc = WindowDc(1);
    gl32::HGLRC rc = Current(dc);
    auto pixelStorei = Entry<void(GL32_APIENTRY*)(uint32_t, int32_t)>(kSlotPixelStorei);
    auto pixelMapuiv = Entry<void(GL32_APIENTRY*)(uint32_t, int32_t, const uint32_t*)>(kSlotPixelMapuiv);
    auto pixelMapfv = Entry<void(GL32_APIENTRY*)(uint32_t, int32_t, const float*)>(kSlotPixelMapfv);
    auto getPixelMapusv = Entry<void(GL32_APIENTRY*)(uint32_t, uint16_t*)>(kSlotGetPixelMapusv);
    auto getPixelMapfv = Entry<void(GL32_APIENTRY*)(uint32_t, float*)>(kSlotGetPixelMapfv);
    ASSERT_NE(pixelStorei, nullptr);

    pixelStorei(kUnpackAlignment, 3);
    EXPECT_EQ(gl32::glGetError(), kInvalidValue);
    pixelStorei(kUnpackAlignment, 8);
    EXPECT_EQ(gl32::glGetError(), 0u);

    const uint32_t full = 0xFFFFFFFFu;
    pixelMapuiv(kPixelMapAtoA, 1, &full);
    uint16_t back = 0;
    getPixelMapusv(kPixelMapAtoA, &back);
    EXPECT_EQ(back, 65535);
    EXPECT_EQ(gl32::glGetError(), 0u);

    // Index-to-colour maps need a power of two.
    const float three[3] = {0.5f, 0.5f, 0.5f};
    pixelMapfv(kPixelMapItoR, 3, three);
    EXPECT_EQ(gl32::glGetError(), kInvalidValue);

    // Inside glBegin/glEnd a map load is refused and changes nothing.
    gl32::glBegin(0);
    pixelMapfv(kPixelMapItoR, 2, three);
    gl32::glEnd();
    EXPECT_EQ(gl32::glGetError(), kInvalidOperation);
    float itor[2] = {-1, -1};
    getPixelMapfv(kPixelMapItoR, itor);
    EXPECT_EQ(itor[0], 0.0f);   // still the one-entry default
    EXPECT_EQ(itor[1], -1.0f);  // nothing written past it

    EXPECT_TRUE(runtime->exports().DrvReleaseContext(rc));
    EXPECT_TRUE(runtime->DeleteContext(rc));
}

}  // namespace
}  // namespace nivra_test
