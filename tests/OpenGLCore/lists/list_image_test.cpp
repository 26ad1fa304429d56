// Compile entries of the image-carrying commands: images stored tightly
// packed and replayed unchanged after the application changes its unpack
// modes or frees its memory, the packed-pixel capture form, proxies,
// compressed sizes, the texture checks of GL_COMPILE, evaluator maps and
// bad input (sizes beyond 32 bits, null images, sizes other than the
// blocks').
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "OpenGLCore/lists/list_state.h"
#include "tests/OpenGLCore/lists/list_test_support.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

constexpr GLenum kTex1D = 0x0DE0, kTex2D = 0x0DE1, kTex3D = 0x806F, kProxy2D = 0x8064, kDxt1 = 0x83F0, kDxt5 = 0x83F3;

// The bytes the image recorders read behind the pointer they get, and
// whether the context was replaying a list then (the pixel path reads
// images as tightly packed only then).
size_t g_image_bytes = 0;
bool g_listExecuting = false;

template <class... A>
void LogImage(uint32_t slot, const void* image, A... a) {
    Logged l{slot, {Bits(a)...}};
    const auto* b = static_cast<const uint8_t*>(image);
    for (size_t i = 0; i < g_image_bytes && b; ++i) l.words.push_back(b[i]);
    g_listExecuting = __glGetCurrentContext()->list_executing != nullptr;
    g_log.push_back(l);
}
template <uint32_t S, class... A>
GLAPIENTRY void RecImage(A... a, const void* image) {
    LogImage(S, image, a...);
}
GLAPIENTRY void RecBitmap(GLsizei w, GLsizei h, GLfloat x0, GLfloat y0, GLfloat xm, GLfloat ym, const GLubyte* b) {
    LogImage(kSlot_glBitmap, b, w, h, x0, y0, xm, ym);
}
GLAPIENTRY void RecSeparable(GLenum target, GLenum ifmt, GLsizei w, GLsizei h, GLenum format, GLenum type,
                             const void* row, const void* column) {
    LogImage(kSlot_glSeparableFilter2D, row, target, ifmt, w, h, format, type);
    LogImage(kSlot_glSeparableFilter2D, column);
}
GLAPIENTRY void RecMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* p) {
    Logged l{kSlot_glMap1f, {target, Bits(u1), Bits(u2), Bits(stride), Bits(order)}};
    for (GLint i = 0; i < order * stride; ++i) l.words.push_back(Bits(p[i]));
    g_log.push_back(l);
}

using N = GLenum;
using I = GLint;
using Z = GLsizei;

std::vector<std::pair<uint32_t, GlEntry>> Recorders() {
    return {
        {kSlot_glDrawPixels, E(&RecImage<kSlot_glDrawPixels, Z, Z, N, N>)},
        {kSlot_glTexImage1D, E(&RecImage<kSlot_glTexImage1D, N, I, I, Z, I, N, N>)},
        {kSlot_glTexImage2D, E(&RecImage<kSlot_glTexImage2D, N, I, I, Z, Z, I, N, N>)},
        {kSlot_glTexImage3D, E(&RecImage<kSlot_glTexImage3D, N, I, I, Z, Z, Z, I, N, N>)},
        {kSlot_glTexSubImage2D, E(&RecImage<kSlot_glTexSubImage2D, N, I, I, I, Z, Z, N, N>)},
        {kSlot_glCompressedTexImage2D, E(&RecImage<kSlot_glCompressedTexImage2D, N, I, N, Z, Z, I, Z>)},
        {kSlot_glCompressedTexSubImage2D, E(&RecImage<kSlot_glCompressedTexSubImage2D, N, I, I, I, Z, Z, N, Z>)},
        {kSlot_glCompressedTexImage1D, E(&RecImage<kSlot_glCompressedTexImage1D, N, I, N, Z, I, Z>)},
        {kSlot_glColorTable, E(&RecImage<kSlot_glColorTable, N, N, Z, N, N>)},
        {kSlot_glConvolutionFilter2D, E(&RecImage<kSlot_glConvolutionFilter2D, N, N, Z, Z, N, N>)},
        {kSlot_glSeparableFilter2D, E(&RecSeparable)},
        {kSlot_glBitmap, E(&RecBitmap)},
        {kSlot_glMap1f, E(&RecMap1f)},
        {kSlot_glHistogram, E(&Rec<kSlot_glHistogram, GLenum, GLsizei, GLenum, GLboolean>)},
        {kSlot_glResetMinmax, E(&Rec<kSlot_glResetMinmax, GLenum>)},
        {kSlot_glCopyTexSubImage2D, E(&Rec<kSlot_glCopyTexSubImage2D, N, I, I, I, I, I, Z, Z>)},
    };
}

class ListImageTest : public ListFixture {
protected:
    void SetUp() override {
        ListFixture::SetUp();
        g_image_bytes = 0;
    }
    void Record() { Install(Recorders()); }
    static void Store(GLenum name, GLint value) { Gl(kSlot_glPixelStorei, name, value); }
};

std::vector<uint64_t> Words(std::initializer_list<uint64_t> head, const std::vector<uint8_t>& bytes) {
    std::vector<uint64_t> w(head);
    w.insert(w.end(), bytes.begin(), bytes.end());
    return w;
}

// A 5 x 3 RGB image with rows padded to 4 bytes is stored as its 45
// bytes; the replay hands them over unchanged, tightly packed, after the
// application changed its alignment and freed the image.
TEST_F(ListImageTest, ImagesAreStoredPackedAndOutliveTheClientMemory) {
    Record();
    std::vector<uint8_t> packed;
    auto client = std::make_unique<std::vector<uint8_t>>(48, 0xEE);  // rows of 15 bytes padded to 16
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 15; ++i) {
            const uint8_t v = static_cast<uint8_t>(16 * y + i + 1);
            (*client)[16 * y + i] = v;
            packed.push_back(v);
        }
    Store(GL_UNPACK_ALIGNMENT, 4);
    NewList(1, GL_COMPILE);
    Gl(kSlot_glDrawPixels, GLsizei{5}, GLsizei{3}, GLenum{GL_RGB}, GLenum{GL_UNSIGNED_BYTE},
       static_cast<const void*>(client->data()));
    Gl(kSlot_glTexSubImage2D, kTex2D, GLint{0}, GLint{1}, GLint{2}, GLsizei{5}, GLsizei{3}, GLenum{GL_RGB},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(client->data()));
    EndList();
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    EXPECT_TRUE(Take().empty());
    client.reset();
    Store(GL_UNPACK_ALIGNMENT, 8);
    Store(GL_UNPACK_SKIP_ROWS, 1);
    g_image_bytes = 45;
    for (int replay = 0; replay < 2; ++replay) {
        CallList(1);
        const std::vector<Logged> got = Take();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], (Logged{kSlot_glDrawPixels, Words({5, 3, GL_RGB, GL_UNSIGNED_BYTE}, packed)}));
        EXPECT_EQ(got[1], (Logged{kSlot_glTexSubImage2D,
                                  Words({kTex2D, 0, 1, 2, 5, 3, GL_RGB, GL_UNSIGNED_BYTE}, packed)}));
        EXPECT_TRUE(g_listExecuting);
    }
    // 20 argument bytes and 48 image bytes behind the replay word.
    const DisplayList* list = __glLookupList(ctx, 1);
    uint32_t imageBytes = 0;
    std::memcpy(&imageBytes, list->code + sizeof(GlReplayFn) + 16, 4);
    EXPECT_EQ(imageBytes, 48u);
}

// Packed pixel types are captured as one element of their own width (byte
// swapping applies per element, never per component); a packed type with
// a format of other components is refused.
TEST_F(ListImageTest, PackedTypesAreCapturedWhole) {
    Record();
    static const uint8_t rgb565[4] = {0x12, 0x34, 0x56, 0x78};
    Store(GL_UNPACK_SWAP_BYTES, 1);
    NewList(1, GL_COMPILE_AND_EXECUTE);
    Gl(kSlot_glTexImage3D, kTex3D, GLint{0}, GLint{GL_RGB}, GLsizei{2}, GLsizei{1}, GLsizei{1}, GLint{0},
       GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_SHORT_5_6_5}, static_cast<const void*>(rgb565));
    Gl(kSlot_glTexImage3D, kTex3D, GLint{0}, GLint{GL_RGB}, GLsizei{2}, GLsizei{1}, GLsizei{1}, GLint{0},
       GLenum{GL_RGB}, GLenum{GL_UNSIGNED_SHORT_5_6_5}, static_cast<const void*>(rgb565));
    EndList();
    EXPECT_EQ(Take().size(), 2u);  // both executed at once
    Store(GL_UNPACK_SWAP_BYTES, 0);
    g_image_bytes = 4;
    CallList(1);
    EXPECT_EQ(GetError(), GL_INVALID_OPERATION);  // the RGBA one's node
    const std::vector<Logged> got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Logged{kSlot_glTexImage3D, Words({kTex3D, 0, GL_RGB, 2, 1, 1, 0, GL_RGB, 0x8363},
                                                         {0x34, 0x12, 0x78, 0x56})}));
    // glDrawPixels refuses the mismatch at once and records nothing.
    NewList(2, GL_COMPILE);
    Gl(kSlot_glDrawPixels, GLsizei{2}, GLsizei{1}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_SHORT_5_6_5},
       static_cast<const void*>(rgb565));
    EXPECT_EQ(GetError(), GL_INVALID_OPERATION);
    Gl(kSlot_glDrawPixels, GLsizei{2}, GLsizei{1}, GLenum{GL_RGB}, GLenum{GL_BITMAP}, static_cast<const void*>(rgb565));
    Gl(kSlot_glDrawPixels, GLsizei{2}, GLsizei{1}, GLenum{GL_RGB}, GLenum{0x1234}, static_cast<const void*>(rgb565));
    static const uint8_t stencil[8] = {0x12, 0, 0, 0, 0x34};  // two rows of one byte, aligned to 4
    Gl(kSlot_glDrawPixels, GLsizei{8}, GLsizei{2}, GLenum{GL_STENCIL_INDEX}, GLenum{GL_BITMAP},
       static_cast<const void*>(stencil));
    EndList();
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    g_image_bytes = 2;
    CallList(2);
    EXPECT_EQ(GetError(), GL_INVALID_ENUM);
    const std::vector<Logged> drawn = Take();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], (Logged{kSlot_glDrawPixels, Words({8, 2, GL_STENCIL_INDEX, GL_BITMAP}, {0x12, 0x34})}));
}

// Proxies run at once in GL_COMPILE and leave nothing in the list; in
// GL_COMPILE_AND_EXECUTE texture proxies run and are recorded, imaging
// proxies only run.
TEST_F(ListImageTest, ProxiesExecuteAtOnce) {
    Record();
    NewList(1, GL_COMPILE);
    Gl(kSlot_glTexImage2D, kProxy2D, GLint{0}, GLint{GL_RGBA}, GLsizei{4}, GLsizei{4}, GLint{0}, GLenum{GL_RGBA},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(nullptr));
    Gl(kSlot_glCompressedTexImage2D, kProxy2D, GLint{0}, GLenum{kDxt1}, GLsizei{4}, GLsizei{4}, GLint{0}, GLsizei{8},
       static_cast<const void*>(nullptr));
    Gl(kSlot_glColorTable, GLenum{GL_PROXY_COLOR_TABLE}, GLenum{GL_RGB}, GLsizei{4}, GLenum{GL_RGB},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(nullptr));
    Gl(kSlot_glHistogram, GLenum{GL_PROXY_HISTOGRAM}, GLsizei{8}, GLenum{GL_RGB}, GLboolean{0});
    EndList();
    const std::vector<Logged> compiled = Take();
    ASSERT_EQ(compiled.size(), 4u);
    EXPECT_EQ(compiled[0].slot, kSlot_glTexImage2D);
    EXPECT_EQ(compiled[3].slot, kSlot_glHistogram);
    EXPECT_EQ(__glLookupList(ctx, 1)->code, nullptr);
    NewList(2, GL_COMPILE_AND_EXECUTE);
    Gl(kSlot_glTexImage2D, kProxy2D, GLint{0}, GLint{GL_RGBA}, GLsizei{4}, GLsizei{4}, GLint{0}, GLenum{GL_RGBA},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(nullptr));
    Gl(kSlot_glColorTable, GLenum{GL_PROXY_COLOR_TABLE}, GLenum{GL_RGB}, GLsizei{4}, GLenum{GL_RGB},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(nullptr));
    EndList();
    EXPECT_EQ(Take().size(), 2u);  // each ran once
    CallList(2);
    const std::vector<Logged> replayed = Take();
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0].slot, kSlot_glTexImage2D);
}

// DXT sizes: the blocks of a 5 x 5 DXT1 image take 32 bytes; 31 (or a
// sub-image whose size is not its blocks') is an invalid-value node and
// the data are not read; a format without blocks an invalid-enum node;
// the one- and three-dimensional commands an invalid-operation node that
// runs nothing, even in GL_COMPILE_AND_EXECUTE.
TEST_F(ListImageTest, CompressedImagesAreSizedByTheirBlocks) {
    Record();
    GlRecordingBackEnd::Instance()->SetAnswer(69, 4);  // the four DXT formats
    std::vector<uint8_t> blocks(32);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(3 * i + 1);
    const std::vector<uint8_t> short31(blocks.begin(), blocks.begin() + 31);
    const std::vector<uint8_t> ten(10, 0x5A);
    NewList(1, GL_COMPILE);
    Gl(kSlot_glCompressedTexImage2D, kTex2D, GLint{0}, GLenum{kDxt1}, GLsizei{5}, GLsizei{5}, GLint{0}, GLsizei{32},
       static_cast<const void*>(blocks.data()));
    EndList();
    NewList(2, GL_COMPILE);
    Gl(kSlot_glCompressedTexImage2D, kTex2D, GLint{0}, GLenum{kDxt1}, GLsizei{5}, GLsizei{5}, GLint{0}, GLsizei{31},
       static_cast<const void*>(short31.data()));
    EndList();
    NewList(3, GL_COMPILE);
    Gl(kSlot_glCompressedTexSubImage2D, kTex2D, GLint{0}, GLint{0}, GLint{0}, GLsizei{8}, GLsizei{8}, GLenum{kDxt5},
       GLsizei{10}, static_cast<const void*>(ten.data()));
    EndList();
    NewList(4, GL_COMPILE);
    Gl(kSlot_glCompressedTexImage2D, kTex2D, GLint{0}, GLenum{GL_RGBA}, GLsizei{4}, GLsizei{4}, GLint{0}, GLsizei{16},
       static_cast<const void*>(blocks.data()));
    EndList();
    NewList(5, GL_COMPILE_AND_EXECUTE);
    Gl(kSlot_glCompressedTexImage1D, kTex1D, GLint{0}, GLenum{kDxt1}, GLsizei{4}, GLint{0}, GLsizei{8},
       static_cast<const void*>(blocks.data()));
    EndList();
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    EXPECT_TRUE(Take().empty());
    g_image_bytes = 32;
    blocks.assign(32, 0);
    CallList(1);
    std::vector<uint8_t> want;
    for (size_t i = 0; i < 32; ++i) want.push_back(static_cast<uint8_t>(3 * i + 1));
    const std::vector<Logged> got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Logged{kSlot_glCompressedTexImage2D, Words({kTex2D, 0, kDxt1, 5, 5, 0, 32}, want)}));
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    for (GLuint list : {2u, 3u}) {
        CallList(list);
        EXPECT_EQ(GetError(), GL_INVALID_VALUE) << list;
    }
    CallList(4);
    EXPECT_EQ(GetError(), GL_INVALID_ENUM);
    CallList(5);
    EXPECT_EQ(GetError(), GL_INVALID_OPERATION);
    EXPECT_TRUE(Take().empty());
}

// GL_COMPILE leaves the context's error alone: a texture image its checks
// refuse becomes an error node in place of the command (an earlier error
// stays the one reported); a sub-image is checked against the texture
// bound when the list runs, so it is recorded whatever is bound now.
TEST_F(ListImageTest, TextureChecksOfCompileModeBecomeErrorNodes) {
    Record();
    static const uint8_t texels[16 * 4] = {9};
    Gl(kSlot_glCullFace, GLenum{0x1234});  // an error before the list
    NewList(1, GL_COMPILE);
    Gl(kSlot_glTexImage2D, kTex2D, GLint{-1}, GLint{GL_RGBA}, GLsizei{4}, GLsizei{4}, GLint{0}, GLenum{GL_RGBA},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texels));
    Gl(kSlot_glTexImage2D, kTex3D, GLint{0}, GLint{GL_RGBA}, GLsizei{4}, GLsizei{4}, GLint{0}, GLenum{GL_RGBA},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texels));
    Gl(kSlot_glTexImage2D, kTex2D, GLint{0}, GLint{GL_RGBA}, GLsizei{4}, GLsizei{4}, GLint{0}, GLenum{GL_RGBA},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texels));
    Gl(kSlot_glTexSubImage2D, kTex2D, GLint{3}, GLint{0}, GLint{0}, GLsizei{1}, GLsizei{1}, GLenum{GL_RGBA},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texels));
    Gl(kSlot_glCopyTexSubImage2D, kTex2D, GLint{0}, GLint{0}, GLint{0}, GLint{0}, GLint{0}, GLsizei{2}, GLsizei{2});
    EndList();
    EXPECT_EQ(GetError(), GL_INVALID_ENUM);  // the glCullFace error, nothing of the list's
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    EXPECT_TRUE(Take().empty());
    g_image_bytes = 4;
    CallList(1);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);  // the bad level's node, first of the replay
    const std::vector<Logged> got = Take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Logged{kSlot_glTexImage2D, Words({kTex2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE},
                                                         {9, 0, 0, 0})}));
    EXPECT_EQ(got[1].slot, kSlot_glTexSubImage2D);
    EXPECT_EQ(got[2], (Logged{kSlot_glCopyTexSubImage2D, {kTex2D, 0, 0, 0, 0, 0, 2, 2}}));
}

// A bitmap of no size and no data only moves the raster position at
// replay, as the direct call does.
TEST_F(ListImageTest, EmptyBitmapMovesTheRasterPosition) {
    auto position = [] {
        GLfloat pos[4] = {};
        Gl(kSlot_glGetFloatv, GLenum{0x0B07}, pos);  // GL_CURRENT_RASTER_POSITION
        return std::vector<float>(pos, pos + 4);
    };
    Gl(kSlot_glWindowPos2f, 0.0f, 0.0f);
    Gl(kSlot_glBitmap, GLsizei{0}, GLsizei{0}, 0.0f, 0.0f, 3.0f, -2.0f, static_cast<const GLubyte*>(nullptr));
    const std::vector<float> direct = position();
    Gl(kSlot_glWindowPos2f, 0.0f, 0.0f);
    const std::vector<float> start = position();
    ASSERT_NE(direct, start);
    NewList(1, GL_COMPILE);
    Gl(kSlot_glBitmap, GLsizei{0}, GLsizei{0}, 0.0f, 0.0f, 3.0f, -2.0f, static_cast<const GLubyte*>(nullptr));
    EndList();
    EXPECT_EQ(position(), start);
    CallList(1);
    EXPECT_EQ(position(), direct);
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    Record();
    CallList(1);
    const std::vector<Logged> got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Logged{kSlot_glBitmap, {0, 0, Bits(0.0f), Bits(0.0f), Bits(3.0f), Bits(-2.0f)}}));
}

// The stipple captured under the unpack modes of compile time replays
// as the direct call under the same modes.
TEST_F(ListImageTest, StippleReplaysAsTheDirectCall) {
    std::vector<uint8_t> mask(128);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i * 37 + 1);
    auto stipple = [] {
        std::vector<uint8_t> out(128);
        Gl(kSlot_glGetPolygonStipple, out.data());
        return out;
    };
    Store(GL_UNPACK_LSB_FIRST, 1);
    Gl(kSlot_glPolygonStipple, static_cast<const GLubyte*>(mask.data()));
    const std::vector<uint8_t> direct = stipple();
    NewList(1, GL_COMPILE);
    Gl(kSlot_glPolygonStipple, static_cast<const GLubyte*>(mask.data()));
    EndList();
    Store(GL_UNPACK_LSB_FIRST, 0);
    const std::vector<uint8_t> zero(128, 0);
    Gl(kSlot_glPolygonStipple, static_cast<const GLubyte*>(zero.data()));
    mask.assign(128, 0xFF);
    CallList(1);
    EXPECT_EQ(stipple(), direct);
    EXPECT_NE(direct, zero);
}

// Control points are stored packed as floats (u-major for two dimensions)
// and replay through the float forms with packed strides; the map state
// after the replay is the direct call's.
TEST_F(ListImageTest, MapsStorePackedControlPoints) {
    Record();
    // Two points of four components, six doubles apart.
    static const GLdouble p1[12] = {1, 2, 3, 4, -1, -1, 5, 6, 7, 8, -1, -1};
    NewList(1, GL_COMPILE);
    Gl(kSlot_glMap1d, GLenum{GL_MAP1_COLOR_4}, 0.0, 2.0, GLint{6}, GLint{2}, p1);
    Gl(kSlot_glMap1d, GLenum{GL_MAP1_COLOR_4}, 0.0, 2.0, GLint{3}, GLint{2}, p1);  // stride below k
    Gl(kSlot_glMap1f, GLenum{0x1234}, 0.0f, 1.0f, GLint{3}, GLint{2}, static_cast<const GLfloat*>(nullptr));
    Gl(kSlot_glMap1d, GLenum{GL_MAP1_COLOR_4}, 1.0, 1.0, GLint{4}, GLint{2}, p1);  // empty domain
    EndList();
    CallList(1);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
    const std::vector<Logged> got = Take();
    ASSERT_EQ(got.size(), 1u);
    std::vector<uint64_t> want = {GL_MAP1_COLOR_4, Bits(0.0f), Bits(2.0f), 4, 2};
    for (int i = 1; i <= 8; ++i) want.push_back(Bits(static_cast<float>(i)));
    EXPECT_EQ(got[0], (Logged{kSlot_glMap1f, want}));
}

TEST_F(ListImageTest, TwoDimensionalMapMatchesTheDirectCall) {
    // uorder 2, vorder 3 colour points (k 4), u stride 16, v stride 5.
    std::vector<GLdouble> points(40);
    for (size_t i = 0; i < points.size(); ++i) points[i] = 0.25 * static_cast<double>(i) - 3.0;
    auto coeff = [] {
        std::vector<GLfloat> c(24);
        Gl(kSlot_glGetMapfv, GLenum{GL_MAP2_COLOR_4}, GLenum{GL_COEFF}, c.data());
        return c;
    };
    Gl(kSlot_glMap2d, GLenum{GL_MAP2_COLOR_4}, 0.0, 1.0, GLint{16}, GLint{2}, 0.5, 2.0, GLint{5}, GLint{3},
       static_cast<const GLdouble*>(points.data()));
    const std::vector<GLfloat> direct = coeff();
    const std::vector<GLdouble> flat(24, 0.0);
    Gl(kSlot_glMap2d, GLenum{GL_MAP2_COLOR_4}, 0.0, 1.0, GLint{12}, GLint{2}, 0.5, 2.0, GLint{4}, GLint{3}, flat.data());
    NewList(1, GL_COMPILE);
    Gl(kSlot_glMap2d, GLenum{GL_MAP2_COLOR_4}, 0.0, 1.0, GLint{16}, GLint{2}, 0.5, 2.0, GLint{5}, GLint{3},
       static_cast<const GLdouble*>(points.data()));
    Gl(kSlot_glMap2d, GLenum{GL_MAP2_COLOR_4}, 0.0, 1.0, GLint{16}, GLint{2}, 0.5, 2.0, GLint{5}, GLint{0},
       static_cast<const GLdouble*>(points.data()));  // v order 0
    EndList();
    points.assign(40, 9.0);
    EXPECT_NE(coeff(), direct);
    CallList(1);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
    EXPECT_EQ(coeff(), direct);
}

// Sizes beyond what a node holds are refused with GL_OUT_OF_MEMORY at
// once and nothing is read; negative sizes are invalid-value nodes; a
// null image is recorded with a zeroed image part.
TEST_F(ListImageTest, BadImageInput) {
    Record();
    static const uint8_t small[16] = {1, 2, 3};
    NewList(1, GL_COMPILE);
    Gl(kSlot_glDrawPixels, GLsizei{65536}, GLsizei{65536}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
       static_cast<const void*>(small));
    EXPECT_EQ(GetError(), GL_OUT_OF_MEMORY);
    Gl(kSlot_glTexSubImage2D, kTex2D, GLint{0}, GLint{0}, GLint{0}, GLsizei{40000}, GLsizei{40000}, GLenum{GL_RGBA},
       GLenum{GL_FLOAT}, static_cast<const void*>(small));
    EXPECT_EQ(GetError(), GL_OUT_OF_MEMORY);
    Gl(kSlot_glConvolutionFilter2D, GLenum{0x8011}, GLenum{GL_RGBA}, GLsizei{0x7FFFFFFF}, GLsizei{2}, GLenum{GL_RGBA},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(small));
    EXPECT_EQ(GetError(), GL_OUT_OF_MEMORY);
    EndList();
    EXPECT_EQ(__glLookupList(ctx, 1)->code, nullptr);
    // The compile arena is reused list after list: leave an image's bytes in it.
    const std::vector<uint8_t> ink(64 * 64 * 4, 0xAB);
    NewList(3, GL_COMPILE);
    Gl(kSlot_glDrawPixels, GLsizei{64}, GLsizei{64}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
       static_cast<const void*>(ink.data()));
    EndList();
    NewList(2, GL_COMPILE);
    Gl(kSlot_glDrawPixels, GLsizei{-1}, GLsizei{2}, GLenum{GL_RGB}, GLenum{GL_UNSIGNED_BYTE},
       static_cast<const void*>(small));
    Gl(kSlot_glBitmap, GLsizei{2}, GLsizei{-2}, 0.0f, 0.0f, 1.0f, 1.0f, static_cast<const GLubyte*>(small));
    Gl(kSlot_glDrawPixels, GLsizei{2}, GLsizei{2}, GLenum{GL_RGB}, GLenum{GL_UNSIGNED_BYTE},
       static_cast<const void*>(nullptr));
    Gl(kSlot_glColorTable, GLenum{GL_COLOR_TABLE}, GLenum{GL_RGB}, GLsizei{4}, GLenum{GL_RGB}, GLenum{GL_UNSIGNED_BYTE},
       static_cast<const void*>(nullptr));
    Gl(kSlot_glColorTable, GLenum{GL_COLOR_TABLE}, GLenum{GL_RGB}, GLsizei{3}, GLenum{GL_RGB}, GLenum{GL_UNSIGNED_BYTE},
       static_cast<const void*>(small));
    EndList();
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    g_image_bytes = 12;
    CallList(2);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
    const std::vector<uint8_t> zeros(12, 0);
    const std::vector<Logged> got = Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Logged{kSlot_glDrawPixels, Words({2, 2, GL_RGB, GL_UNSIGNED_BYTE}, zeros)}));
    EXPECT_EQ(got[1], (Logged{kSlot_glColorTable, Words({GL_COLOR_TABLE, GL_RGB, 4, GL_RGB, GL_UNSIGNED_BYTE}, zeros)}));
    // A table beyond the limit is recorded; the execute entry refuses it at replay.
    const std::vector<uint8_t> big(65536 * 4, 7);
    NewList(4, GL_COMPILE);
    Gl(kSlot_glColorTable, GLenum{GL_COLOR_TABLE}, GLenum{GL_RGBA}, GLsizei{65536}, GLenum{GL_RGBA},
       GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(big.data()));
    EndList();
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    g_image_bytes = 4;
    CallList(4);
    const std::vector<Logged> table = Take();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0], (Logged{kSlot_glColorTable, Words({GL_COLOR_TABLE, GL_RGBA, 65536, GL_RGBA, GL_UNSIGNED_BYTE},
                                                          {7, 7, 7, 7})}));
}

// A separable filter keeps its row and its column (each a one-row image,
// whatever the row alignment), each padded to 4 bytes; histogram and
// minmax targets are checked while compiling.
TEST_F(ListImageTest, SeparableFilterAndStatisticsTargets) {
    Record();
    static const uint8_t row[3] = {1, 2, 3}, column[5] = {4, 5, 6, 7, 8};
    NewList(1, GL_COMPILE);
    Gl(kSlot_glSeparableFilter2D, GLenum{GL_SEPARABLE_2D}, GLenum{GL_LUMINANCE}, GLsizei{3}, GLsizei{5},
       GLenum{GL_LUMINANCE}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(row), static_cast<const void*>(column));
    Gl(kSlot_glResetMinmax, GLenum{GL_HISTOGRAM});
    Gl(kSlot_glResetMinmax, GLenum{GL_MINMAX});
    EndList();
    CallList(1);
    EXPECT_EQ(GetError(), GL_INVALID_ENUM);
    g_image_bytes = 0;
    const std::vector<Logged> got = Take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], (Logged{kSlot_glResetMinmax, {GL_MINMAX}}));
    g_image_bytes = 5;
    CallList(1);
    GetError();
    const std::vector<Logged> again = Take();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0], (Logged{kSlot_glSeparableFilter2D,
                                Words({GL_SEPARABLE_2D, GL_LUMINANCE, 3, 5, GL_LUMINANCE, GL_UNSIGNED_BYTE}, {1, 2, 3, 0, 4})}));
    EXPECT_EQ(again[1], (Logged{kSlot_glSeparableFilter2D, {4, 5, 6, 7, 8}}));
}

}  // namespace
}  // namespace nivra_test
