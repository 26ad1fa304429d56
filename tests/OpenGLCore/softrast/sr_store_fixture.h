// The per-fragment and span functions driven directly: a current context
// over a guarded memory drawable (5-6-5 or 8-8-8-8 colour, pitch wider
// than the row), GL state set through the GL entries and validated, the
// colour and depth buffers mapped as a draw maps them. Helpers read and
// write pixels, check that the row padding stays untouched, and write the
// colour buffers as PNG files when a case failed.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "OpenGLCore/softrast/sr_blend.h"
#include "OpenGLCore/softrast/sr_color.h"
#include "OpenGLCore/softrast/sr_depth.h"
#include "OpenGLCore/softrast/sr_stencil.h"
#include "tests/OpenGLCore/softrast/sr_fixture.h"

#if NIVRA_TEST_PNG
#include <png.h>
#endif

namespace nivra_test {

// Runs each case against a locked 40 x 12 drawable. SetUp validates the GL state and maps the
// buffers; a case then changes state through the GL wrappers, calls Revalidate so that the
// renderer's derived state in s() follows, and calls the store functions directly. Pixels are set
// up and checked in the drawable's memory by slot number: 0 and 2 hold colour, 6 the depth-stencil
// words. TearDown unlocks first and then looks at the row padding, so a store that runs past a row
// fails its case.
inline MemoryDrawable::Options StoreOptions(bool rgb565, uint32_t depth_bits = 24, uint32_t stencil_bits = 8) {
    MemoryDrawable::Options o;
    o.width = 40, o.height = 12;
    o.rgb565 = rgb565;
    o.depth_bits = depth_bits;
    o.stencil_bits = stencil_bits;
    return o;
}

class SoftStoreTest : public SoftDeviceTest {
public:
    explicit SoftStoreTest(const MemoryDrawable::Options& o) : SoftDeviceTest(o) {}

    void SetUp() override {
        SoftDeviceTest::SetUp();
        // A failed ASSERT only leaves the base SetUp, not this one, so s() must not be touched
        // before this check.
        if (HasFatalFailure()) return;
        s()->recorder = nullptr;
        Validate();
        Map();
    }
    void TearDown() override {
        // Order matters here: unlock, then test the padding, then write the images, so damaged
        // padding also produces them. The base TearDown goes last because the steps above still
        // use the drawable.
        Unmap();
        for (uint32_t slot : {0u, 2u, 6u}) EXPECT_TRUE(PaddingIntact(slot)) << "row padding of slot " << slot;
        if (HasFailure()) WritePngs();
        SoftDeviceTest::TearDown();
    }

    void Validate() {
        // Bit 0 marks enables requested but not yet applied. They go in first, then the general
        // validation, then the software renderer's, which builds on the result.
        if (ctx()->imm.deferred & 0x1) __glApplyRequestedEnables(ctx());
        __glValidateState(ctx());
        __glSoftValidate(ctx());
    }
    // The draw's mapping: the draw colour record (and the front one when
    // drawing to both), the depth-stencil words.
    void Map() {
        // The flag makes a repeated Map or Unmap do nothing, so each lock gets one unlock.
        if (mapped_) return;
        __glSoftLockBuffer(ctx(), GL_RGBA, 0);
        // A drawable without a depth record skips this lock; Unmap tests the same condition to
        // stay paired.
        if (drawable.d.slot[6].record) __glSoftLockBuffer(ctx(), GL_DEPTH_COMPONENT, 0);
        mapped_ = true;
    }
    void Unmap() {
        if (!mapped_) return;
        __glSoftUnlockBuffer(ctx(), GL_RGBA, 0);
        if (drawable.d.slot[6].record) __glSoftUnlockBuffer(ctx(), GL_DEPTH_COMPONENT, 0);
        mapped_ = false;
    }
    // State changed after SetUp: validate again and map what is drawn now.
    void Revalidate() {
        // The unlock is given no buffer, only a context and a format, so it has to run before
        // validation can change which buffer is drawn, as after draw_buffer.
        Unmap();
        Validate();
        Map();
    }

    SoftColorBuffer* Draw() { return s()->drawColorBuffer; }
    SoftColorBuffer* Slot(uint32_t k) { return SoftRecord<SoftColorBuffer>(&drawable.d, k); }
    SoftDepthBuffer* Depth() { return SoftRecord<SoftDepthBuffer>(&drawable.d, 6); }
    // The record has its own slot 7, but the stencil values sit in the top byte of slot 6's 32-bit
    // words.
    SoftStencilBuffer* Stencil() { return SoftRecord<SoftStencilBuffer>(&drawable.d, 7); }

    int Bpp(uint32_t slot) const { return drawable.d.slot[slot].bytes_per_pixel; }
    // Rows are a pitch apart, not a width apart: pixel (3, 2) at 4 bytes is 2 * pitch + 12 bytes
    // in. Nothing clamps x and y, so they must lie inside the drawable.
    uint8_t* At(uint32_t slot, int x, int y) {
        return drawable.Base(slot) + size_t(y) * drawable.Pitch(slot) + size_t(x) * size_t(Bpp(slot));
    }
    uint32_t Get(uint32_t slot, int x, int y) {
        // Cleared first because a 16-bit pixel fills only two of the four bytes; 5-6-5 white then
        // reads as 0x0000FFFF.
        uint32_t v = 0;
        std::memcpy(&v, At(slot, x, y), size_t(Bpp(slot)));
        return v;
    }
    // On a 16-bit slot only the low half of v is stored: 0x12345678 leaves 0x5678.
    void Put(uint32_t slot, int x, int y, uint32_t v) { std::memcpy(At(slot, x, y), &v, size_t(Bpp(slot))); }
    // Every visible pixel of `slot` set to v.
    void Fill(uint32_t slot, uint32_t v) {
        for (int y = 0; y < drawable.d.height; ++y)
            for (int x = 0; x < drawable.d.width; ++x) Put(slot, x, y, v);
    }
    bool PaddingIntact(uint32_t slot) {
        // Bytes from the end of the visible row up to the pitch must still hold the 0xA5 guard
        // value. At 40 pixels the row ends at byte 80 in 5-6-5 and at byte 160 in 8-8-8-8.
        const size_t row = size_t(drawable.d.width) * size_t(Bpp(slot));
        for (int y = 0; y < drawable.d.height; ++y)
            for (size_t k = row; k < drawable.Pitch(slot); ++k)
                if (drawable.Base(slot)[size_t(y) * drawable.Pitch(slot) + k] != 0xA5) return false;
        return true;
    }

    // The colour buffers of a failed case, for a look at them.
    void WritePngs() {
#if NIVRA_TEST_PNG
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterised tests contain slashes, which would be taken as directories in the
        // path.
        for (char& ch : name)
            if (ch == '/' || ch == ' ') ch = '_';
        for (uint32_t slot : {0u, 2u}) {
            if (!drawable.d.slot[slot].record) continue;
            const int w = drawable.d.width, h = drawable.d.height;
            std::vector<uint8_t> rgb(size_t(w) * h * 3);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t p = Get(slot, x, y);
                    uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
                    if (Bpp(slot) == 2) {
                        // Widens 5 and 6 bits to 8 with truncation, keeping both ends exact: 31
                        // gives 255, 0 gives 0, and 16 gives 131.
                        o[0] = uint8_t(((p >> 11) & 0x1F) * 255 / 31);
                        o[1] = uint8_t(((p >> 5) & 0x3F) * 255 / 63);
                        o[2] = uint8_t((p & 0x1F) * 255 / 31);
                    } else {
                        o[0] = uint8_t(p >> 16), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p);
                    }
                }
            png_image image;
            // libpng's simplified interface wants the structure zeroed, its opaque pointer
            // included, before the version is set.
            std::memset(&image, 0, sizeof image);
            image.version = PNG_IMAGE_VERSION;
            image.width = uint32_t(w);
            image.height = uint32_t(h);
            image.format = PNG_FORMAT_RGB;
            const std::string path = ::testing::TempDir() + name + "-slot" + std::to_string(slot) + ".png";
            if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), w * 3, nullptr))
                std::fprintf(stderr, "the buffer is in %s\n", path.c_str());
        }
#endif
    }

    // GL entries.
    void blend_func(GLenum s, GLenum d) { Gl<void, GLenum, GLenum>(kSlot_glBlendFunc)(s, d); }
    void blend_func_separate(GLenum a, GLenum b, GLenum c, GLenum d) {
        Gl<void, GLenum, GLenum, GLenum, GLenum>(kSlot_glBlendFuncSeparate)(a, b, c, d);
    }
    void blend_equation(GLenum e) { Gl<void, GLenum>(kSlot_glBlendEquation)(e); }
    void blend_color(float r, float g, float b, float a) {
        Gl<void, GLclampf, GLclampf, GLclampf, GLclampf>(kSlot_glBlendColor)(r, g, b, a);
    }
    void logic_op(GLenum op) { Gl<void, GLenum>(kSlot_glLogicOp)(op); }
    void color_mask(bool r, bool g, bool b, bool a) {
        Gl<void, GLboolean, GLboolean, GLboolean, GLboolean>(kSlot_glColorMask)(r, g, b, a);
    }
    void draw_buffer(GLenum b) { Gl<void, GLenum>(kSlot_glDrawBuffer)(b); }
    void depth_func(GLenum f) { Gl<void, GLenum>(kSlot_glDepthFunc)(f); }
    void depth_mask(bool on) { Gl<void, GLboolean>(kSlot_glDepthMask)(on); }
    void stencil_func(GLenum f, GLint ref, GLuint mask) { Gl<void, GLenum, GLint, GLuint>(kSlot_glStencilFunc)(f, ref, mask); }
    void stencil_op(GLenum a, GLenum b, GLenum c) { Gl<void, GLenum, GLenum, GLenum>(kSlot_glStencilOp)(a, b, c); }
    void stencil_mask(GLuint m) { Gl<void, GLuint>(kSlot_glStencilMask)(m); }

private:
    // True from Map until the matching Unmap.
    bool mapped_ = false;
};

// The two colour layouts every store table runs on.
class SoftStoreFormatTest : public SoftStoreTest, public ::testing::WithParamInterface<bool> {
public:
    // The parameter can be read this early because gtest sets it before it constructs the fixture.
    SoftStoreFormatTest() : SoftStoreTest(StoreOptions(GetParam())) {}
    bool Is565() const { return GetParam(); }
};

// gtest appends this to the test name; it must be unique and made of letters, digits and
// underscores.
inline std::string FormatName(const ::testing::TestParamInfo<bool>& i) { return i.param ? "rgb565" : "argb8888"; }

}  // namespace nivra_test
