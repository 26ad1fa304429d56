// Texture images through the entry stubs: argument checks, proxies, the
// level store and its 64-bit sizes, mipmap generation, compressed images
// and sub-images against their level.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "OpenGLCore/objects/gl_teximage.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "tests/OpenGLCore/objects/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

constexpr GLenum k2D = 0x0DE1, k3D = 0x806F, kRect = 0x84F5, kProxy2D = 0x8064, kRgba = 0x1908, kRgb8 = 0x8051;
constexpr GLenum kRgba8 = 0x8058, kUByte = 0x1401, kDepth = 0x1902, kDxt1 = 0x83F0, kDxt5 = 0x83F3;
constexpr GLenum kWidth = 0x1000, kHeight = 0x1001, kCompressedSize = 0x86A0, kGenerateMipmap = 0x8191;
constexpr uint32_t kRowBgra8 = 18, kRowDxt1 = 24, kRowDxt5 = 27;

void TexImage2D(GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLint border, GLenum format, GLenum type,
                const void* pixels) {
    GlCall(kSlot_glTexImage2D, target, level, ifmt, w, h, border, format, type, pixels);
}
void CompressedTexImage2D(GLenum target, GLint level, GLenum ifmt, GLsizei w, GLsizei h, GLsizei size,
                          const void* data) {
    GlCall(kSlot_glCompressedTexImage2D, target, level, ifmt, w, h, GLint{0}, size, data);
}
GLint LevelParam(GLenum target, GLint level, GLenum pname) {
    GLint v = -7;
    GlCall(kSlot_glGetTexLevelParameteriv, target, level, pname, &v);
    return v;
}

class GlTexImageTest : public ::testing::Test {
protected:
    GlTexImageTest() {
        backend.SetAnswer(kHookChooseTexFormat, kRowBgra8);
        backend.SetAnswer(kHookCompressedFormats, 4);
        backend.SetAnswer(kHookGenerateMipmaps, 1);
        GlCall(kSlot_glBindTexture, k2D, GLuint{1});
    }
    GlTextureObject* Tex() { return c.ctx->tex->unit[0].bound[kGlTexTarget2D].object; }
    GlRecordingBackEnd backend;
    GlTestContext c;
};

TEST_F(GlTexImageTest, SizesAndArgumentsByTable) {
    struct Case {
        const char* what;
        GLint level, ifmt;
        GLsizei w, h;
        GLint border;
        GLenum format, error;
        GLint width_after;
    };
    const Case cases[] = {
        {"2049 at level 0", 0, kRgba8, 2049, 4, 0, kRgba, GL_INVALID_VALUE, 0},
        {"1025 at level 1", 1, kRgba8, 1025, 4, 0, kRgba, GL_INVALID_VALUE, 0},
        {"300 wide: no power-of-two rule", 0, kRgba8, 300, 4, 0, kRgba, GL_NO_ERROR, 300},
        {"width 0: nothing, no error", 0, kRgba8, 0, 4, 0, kRgba, GL_NO_ERROR, 0},
        {"border 2", 0, kRgba8, 4, 4, 2, kRgba, GL_INVALID_VALUE, 0},
        {"level 12", 12, kRgba8, 1, 1, 0, kRgba, GL_INVALID_VALUE, 0},
        {"negative level", -1, kRgba8, 1, 1, 0, kRgba, GL_INVALID_VALUE, 0},
        {"colour format from depth", 0, kRgb8, 4, 4, 0, kDepth, GL_INVALID_OPERATION, 0},
        {"GL_RGB2 is not a format", 0, 0x804E, 4, 4, 0, kRgba, GL_INVALID_ENUM, 0},
        {"a border of one", 0, kRgba8, 6, 6, 1, kRgba, GL_NO_ERROR, 6},
    };
    for (const Case& k : cases) {
        GlCall(kSlot_glBindTexture, k2D, GLuint{0});
        GlCall(kSlot_glDeleteTextures, GLsizei{1}, static_cast<const GLuint*>(std::vector<GLuint>{1}.data()));
        GlCall(kSlot_glBindTexture, k2D, GLuint{1});
        TexImage2D(k2D, k.level, k.ifmt, k.w, k.h, k.border, k.format, kUByte, nullptr);
        EXPECT_EQ(GlError(), k.error) << k.what;
        if (k.level >= 0 && k.level < 12) {
            EXPECT_EQ(LevelParam(k2D, k.level, kWidth), k.width_after) << k.what;
        }
    }
    GlCall(kSlot_glTexImage3D, k3D, GLint{0}, GLint{kDepth}, GLsizei{4}, GLsizei{4}, GLsizei{4}, GLint{0}, kDepth,
           kUByte, static_cast<const void*>(nullptr));
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);  // depth textures are 1D, 2D and rectangle only
    TexImage2D(0x1234, 0, kRgba8, 4, 4, 0, kRgba, kUByte, nullptr);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
}

TEST_F(GlTexImageTest, AProxyOfOversizeWidthReadsBackWidthZero) {
    TexImage2D(kProxy2D, 0, kRgba8, 64, 64, 0, kRgba, kUByte, nullptr);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(LevelParam(kProxy2D, 0, kWidth), 64);
    EXPECT_EQ(c.ctx->tex->proxies[kGlTexTarget2D]->faces[0][0].memory, nullptr);  // proxies hold no memory
    TexImage2D(kProxy2D, 0, kRgba8, 4096, 64, 0, kRgba, kUByte, nullptr);
    EXPECT_EQ(LevelParam(kProxy2D, 0, kWidth), 0);
    EXPECT_EQ(LevelParam(kProxy2D, 0, kHeight), 0);
}

TEST_F(GlTexImageTest, LevelBytesAre64BitWithACap) {
    // 1024 cubed texels of four bytes: 4 GiB, past 32 bits.
    GlCall(kSlot_glBindTexture, k3D, GLuint{2});
    const size_t live = GlRecordingBackEnd::LiveBlocks();
    GlCall(kSlot_glTexImage3D, k3D, GLint{1}, GLint{kRgba8}, GLsizei{1024}, GLsizei{1024}, GLsizei{1024}, GLint{0}, kRgba,
           kUByte, static_cast<const void*>(nullptr));
    EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), live);
    const GlTextureLevel& l = c.ctx->tex->unit[0].bound[kGlTexTarget3D].object->faces[0][1];
    EXPECT_EQ(l.width, 0u);
    EXPECT_EQ(l.memory, nullptr);
    // A level that fits gets its bytes.
    GlCall(kSlot_glTexImage3D, k3D, GLint{0}, GLint{kRgba8}, GLsizei{16}, GLsizei{8}, GLsizei{4}, GLint{0}, kRgba,
           kUByte, static_cast<const void*>(nullptr));
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(c.ctx->tex->unit[0].bound[kGlTexTarget3D].object->faces[0][0].bytes, 16 * 8 * 4 * 4);
}

TEST_F(GlTexImageTest, MipGenerationOf64By16) {
    GlCall(kSlot_glTexParameteri, k2D, kGenerateMipmap, GLint{1});
    TexImage2D(k2D, 0, kRgba8, 64, 16, 0, kRgba, kUByte, nullptr);
    ASSERT_EQ(GlError(), GL_NO_ERROR);
    const uint32_t sizes[7][2] = {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (GLint level = 0; level < 7; ++level) {
        EXPECT_EQ(LevelParam(k2D, level, kWidth), static_cast<GLint>(sizes[level][0])) << level;
        EXPECT_EQ(LevelParam(k2D, level, kHeight), static_cast<GLint>(sizes[level][1])) << level;
    }
    EXPECT_EQ(LevelParam(k2D, 7, kWidth), 0);
    auto gen = backend.CallsOf(kHookGenerateMipmaps);
    ASSERT_EQ(gen.size(), 1u);
    EXPECT_EQ(gen[0].c, 6u);  // the last level made
    EXPECT_EQ(Tex()->level_mask, 1u);  // only level 0 holds its contents in memory
    EXPECT_TRUE(__glCheckTextureCompleteness(c.ctx, Tex()));
    // The back end refusing the generation keeps the texture at its base level.
    backend.FailHook(kHookGenerateMipmaps);
    TexImage2D(k2D, 0, kRgba8, 64, 16, 0, kRgba, kUByte, nullptr);
    EXPECT_EQ(Tex()->last_level, 0);
}

TEST_F(GlTexImageTest, CompressedImagesAndTheirSize) {
    backend.SetAnswer(kHookChooseTexFormat, kRowDxt1);
    std::vector<uint8_t> blocks(8 * 4 * 2, 0x5A);  // 16 x 8 texels: 4 x 2 blocks
    CompressedTexImage2D(k2D, 0, kDxt1, 16, 8, static_cast<GLsizei>(blocks.size()), blocks.data());
    ASSERT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(LevelParam(k2D, 0, kCompressedSize), 64);
    std::vector<uint8_t> back(64);
    GlCall(kSlot_glGetCompressedTexImage, k2D, GLint{0}, static_cast<void*>(back.data()));
    EXPECT_EQ(back, blocks);
    // One byte off: GL_INVALID_VALUE and the level memory goes.
    CompressedTexImage2D(k2D, 0, kDxt1, 16, 8, 63, blocks.data());
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    EXPECT_EQ(Tex()->faces[0][0].memory, nullptr);
    EXPECT_EQ(Tex()->faces[0][0].compressed_size, 0u);
    CompressedTexImage2D(k2D, 0, kRgba8, 16, 8, 64, blocks.data());
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    GlCall(kSlot_glCompressedTexImage3D, k3D, GLint{0}, kDxt1, GLsizei{4}, GLsizei{4}, GLsizei{4}, GLint{0}, GLsizei{8},
           static_cast<const void*>(blocks.data()));
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
}

TEST_F(GlTexImageTest, CompressedSubImagesAreCheckedAgainstTheLevel) {
    backend.SetAnswer(kHookChooseTexFormat, kRowDxt5);
    std::vector<uint8_t> level(16 * 4 * 2, 0);  // 16 x 8 of 16-byte blocks
    CompressedTexImage2D(k2D, 0, kDxt5, 16, 8, static_cast<GLsizei>(level.size()), level.data());
    ASSERT_EQ(GlError(), GL_NO_ERROR);
    std::vector<uint8_t> one(16, 0xEE);
    struct Case {
        const char* what;
        GLint x, y;
        GLsizei w, h;
        GLenum format;
        GLsizei size;
        GLenum error;
    };
    const Case cases[] = {
        {"x not a multiple of 4", 2, 0, 4, 4, kDxt5, 16, GL_INVALID_VALUE},
        {"beyond the level", 16, 0, 4, 4, kDxt5, 16, GL_INVALID_VALUE},
        {"rows beyond the level", 0, 8, 4, 4, kDxt5, 16, GL_INVALID_VALUE},
        {"a size off by one", 4, 4, 4, 4, kDxt5, 15, GL_INVALID_VALUE},
        {"another format than the level's", 4, 4, 4, 4, kDxt1, 8, GL_INVALID_OPERATION},
        {"not a block format", 4, 4, 4, 4, kRgba8, 16, GL_INVALID_ENUM},
        {"the last block", 12, 4, 4, 4, kDxt5, 16, GL_NO_ERROR},
    };
    for (const Case& k : cases) {
        GlCall(kSlot_glCompressedTexSubImage2D, k2D, GLint{0}, k.x, k.y, k.w, k.h, k.format, k.size,
               static_cast<const void*>(one.data()));
        EXPECT_EQ(GlError(), k.error) << k.what;
    }
    const uint8_t* mem = Tex()->faces[0][0].memory;
    EXPECT_EQ(mem[(1 * 4 + 3) * 16], 0xEE);  // block row 1, block 3
    EXPECT_EQ(mem[(1 * 4 + 2) * 16], 0x00);
    EXPECT_EQ(mem[0], 0x00);
}

// The stored layout of row 18 is blue, green, red, alpha bytes: an RGBA
// upload lands swapped, texel for texel, in rows of the level's width.
TEST_F(GlTexImageTest, ImagesGoThroughThePixelPathTexelForTexel) {
    const uint8_t image[3 * 2 * 4] = {
        1, 2, 3, 4,    5, 6, 7, 8,    9, 10, 11, 12,   // row 0
        13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,  // row 1
    };
    TexImage2D(k2D, 0, kRgba8, 3, 2, 0, kRgba, kUByte, image);
    ASSERT_EQ(GlError(), GL_NO_ERROR);
    const GlTextureLevel& l = Tex()->faces[0][0];
    ASSERT_NE(l.memory, nullptr);
    ASSERT_EQ(l.bytes, 3 * 2 * 4);
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(l.memory[4 * t + 0], image[4 * t + 2]) << t;  // blue
        EXPECT_EQ(l.memory[4 * t + 1], image[4 * t + 1]) << t;
        EXPECT_EQ(l.memory[4 * t + 2], image[4 * t + 0]) << t;  // red
        EXPECT_EQ(l.memory[4 * t + 3], image[4 * t + 3]) << t;
    }
    EXPECT_EQ(Tex()->level_mask & 1u, 1u);
    EXPECT_EQ(backend.CallsOf(kHookTexImage2D).size(), 1u);

    // A sub-image of one texel at (2, 1), and the whole level read back.
    const uint8_t one[4] = {100, 101, 102, 103};
    GlCall(kSlot_glTexSubImage2D, k2D, GLint{0}, GLint{2}, GLint{1}, GLsizei{1}, GLsizei{1}, kRgba, kUByte,
           static_cast<const void*>(one));
    ASSERT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(l.memory[(1 * 3 + 2) * 4 + 0], 102);
    EXPECT_EQ(l.memory[(1 * 3 + 2) * 4 + 2], 100);
    EXPECT_EQ(l.memory[(1 * 3 + 1) * 4 + 0], image[(1 * 3 + 1) * 4 + 2]);  // its neighbour untouched
    uint8_t back[3 * 2 * 4] = {};
    GlCall(kSlot_glGetTexImage, k2D, GLint{0}, kRgba, kUByte, static_cast<void*>(back));
    ASSERT_EQ(GlError(), GL_NO_ERROR);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(back[i], image[i]) << i;
    EXPECT_EQ(back[20], 100);
    EXPECT_EQ(back[23], 103);

    // Sub-images outside the level, and bad reads.
    GlCall(kSlot_glTexSubImage2D, k2D, GLint{0}, GLint{2}, GLint{1}, GLsizei{2}, GLsizei{1}, kRgba, kUByte,
           static_cast<const void*>(one));
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    GlCall(kSlot_glGetTexImage, kRect, GLint{1}, kRgba, kUByte, static_cast<void*>(back));
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    GlCall(kSlot_glGetTexImage, k2D, GLint{0}, kRgba, GLenum{0x8363}, static_cast<void*>(back));  // 5_6_5 with RGBA
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
}

TEST_F(GlTexImageTest, CopiesTryTheHardwareFirst) {
    backend.SetAnswer(kHookCopyTexImage2D, 1);
    GlCall(kSlot_glCopyTexImage2D, k2D, GLint{0}, GLenum{kRgba8}, GLint{3}, GLint{5}, GLsizei{8}, GLsizei{4}, GLint{0});
    ASSERT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(LevelParam(k2D, 0, kWidth), 8);
    EXPECT_EQ(LevelParam(k2D, 0, kHeight), 4);
    auto copies = backend.CallsOf(kHookCopyTexImage2D);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].a, reinterpret_cast<uintptr_t>(Tex()));
    EXPECT_EQ(Tex()->level_mask & 1u, 0u);  // the contents are in the hardware copy only
    backend.SetAnswer(kHookCopyTexSubImage2D, 1);
    GlCall(kSlot_glCopyTexSubImage2D, k2D, GLint{0}, GLint{4}, GLint{0}, GLint{0}, GLint{0}, GLsizei{4}, GLsizei{4});
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    const auto* box = reinterpret_cast<const GlSubImageBox*>(backend.CallsOf(kHookCopyTexSubImage2D)[0].c);
    (void)box;  // read during the call only
    GlCall(kSlot_glCopyTexSubImage2D, k2D, GLint{0}, GLint{5}, GLint{0}, GLint{0}, GLint{0}, GLsizei{4}, GLsizei{4});
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);  // past the level
    GlCall(kSlot_glCopyTexImage2D, k2D, GLint{0}, GLenum{3}, GLint{0}, GLint{0}, GLsizei{4}, GLsizei{4}, GLint{0});
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);  // component counts are not copy formats
    GlCall(kSlot_glCopyTexImage2D, kProxy2D, GLint{0}, GLenum{kRgba8}, GLint{0}, GLint{0}, GLsizei{4}, GLsizei{4},
           GLint{0});
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    // Without the hardware copy the read buffer is read; a context with no
    // read surface leaves the level stored and its contents unchanged.
    backend.SetAnswer(kHookCopyTexImage2D, 0);
    GlCall(kSlot_glCopyTexImage2D, k2D, GLint{1}, GLenum{kRgba8}, GLint{0}, GLint{0}, GLsizei{4}, GLsizei{2}, GLint{0});
    EXPECT_EQ(LevelParam(k2D, 1, kWidth), 4);
}

}  // namespace
}  // namespace nivra_test
