// Primitives drawn the way the back end hands them to the software device:
// processed vertices (window x and y with y from the top, depth 0..1,
// reciprocal w, packed colours, optional secondary colour, fog factor and
// one texture-coordinate set) in the context's batch record, the draw
// through the context's draw runner and the back end's hand-over. Pixels
// are read back from the guarded memory drawable and compared as rows of
// characters; a failed case prints both images and writes the colour
// buffers as PNG.
#pragma once
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "OpenGLCore/objects/gl_teximage.h"
#include "tests/OpenGLCore/objects/gl_call.h"
#include "tests/OpenGLCore/softrast/sr_store_fixture.h"
#include "tools/gl_host/gl_soft_host.h"

namespace nivra_test {

struct RasterVertex {
    float x, y, z = 0.5f, rhw = 1.0f;
    uint32_t color = 0xFFFFFFFF;  // A R G B
    uint32_t specular = 0xFF000000;
    float fog = 1.0f;
    float s = 0, t = 0, r = 0, q = 1;
};

inline MemoryDrawable::Options RasterOptions(int width = 16, int height = 16, bool rgb565 = false) {
    MemoryDrawable::Options o;
    o.width = width, o.height = height;
    o.double_buffered = false;
    o.rgb565 = rgb565;
    return o;
}

// What a batch carries beside position and colour.
struct RasterExtras {
    bool specular = false, fog = false, texture = false;
};

class SoftRasterTest : public SoftStoreTest {
public:
    explicit SoftRasterTest(const MemoryDrawable::Options& o = RasterOptions()) : SoftStoreTest(o) {}

    void SetUp() override {
        SoftStoreTest::SetUp();
        if (HasFatalFailure()) return;
        Fill(0, 0);
        if (drawable.d.slot[2].record) Fill(2, 0);
    }

    // One draw of `mode` with the vertices as the back end's CPU vertex
    // processing leaves them.
    void DrawVertices(uint32_t mode, const std::vector<RasterVertex>& v, RasterExtras e = {}) {
        uint32_t words = 5;
        const uint32_t spec = words;
        if (e.specular) ++words;
        const uint32_t fog = words;
        if (e.fog) ++words;
        const uint32_t tex = words;
        if (e.texture) words += 4;
        words_.assign(v.size() * words + 1, 0.0f);
        codes_.assign(v.size(), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            float* o = &words_[i * words];
            o[0] = v[i].x, o[1] = v[i].y, o[2] = v[i].z, o[3] = v[i].rhw;
            std::memcpy(o + 4, &v[i].color, 4);
            if (e.specular) std::memcpy(o + spec, &v[i].specular, 4);
            if (e.fog) o[fog] = v[i].fog;
            if (e.texture) o[tex] = v[i].s, o[tex + 1] = v[i].t, o[tex + 2] = v[i].r, o[tex + 3] = v[i].q;
        }
        GlSoftBatch& b = ctx()->soft_batch;
        nivra_tools::FillSoftBatch(&b, words_.data(), codes_.data(), uint32_t(v.size()), 4 * words);
        b.has_specular = e.specular;
        b.specular_offset = 4 * spec;
        b.has_fog = e.fog;
        b.fog_offset = 4 * fog;
        b.has_texture[0] = e.texture;
        b.texture_offset[0] = 4 * tex;
        b.texture_components[0] = 4;
        Describe(uint32_t(v.size()), {}, {});
        SoftDeviceTest::Draw(mode);
    }

    // The image of a colour slot as rows of characters, one a pixel, by `key`.
    std::vector<std::string> Image(const std::function<char(uint32_t)>& key, uint32_t slot = 0, int x0 = 0, int y0 = 0,
                                   int w = -1, int h = -1) {
        if (w < 0) w = drawable.d.width - x0;
        if (h < 0) h = drawable.d.height - y0;
        std::vector<std::string> rows;
        for (int y = y0; y < y0 + h; ++y) {
            std::string r;
            for (int x = x0; x < x0 + w; ++x) r += key(Get(slot, x, y));
            rows.push_back(r);
        }
        return rows;
    }
    static std::string Rows(const std::vector<std::string>& rows) {
        std::ostringstream o;
        for (const std::string& r : rows) o << "    " << r << "\n";
        return o.str();
    }
    void ExpectImage(const std::vector<std::string>& expected, const std::function<char(uint32_t)>& key,
                     uint32_t slot = 0, int x0 = 0, int y0 = 0) {
        const int w = expected.empty() ? 0 : int(expected[0].size());
        const std::vector<std::string> got = Image(key, slot, x0, y0, w, int(expected.size()));
        EXPECT_EQ(got, expected) << "expected\n" << Rows(expected) << "drawn\n" << Rows(got);
    }
    // '.' for an untouched (zero) pixel, 'X' for any other.
    static char Written(uint32_t p) { return p ? 'X' : '.'; }

    // The 8-bit channel c (0 blue, 1 green, 2 red, 3 alpha) of an 8-8-8-8 pixel.
    static int Channel(uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }

    // A width x height RGBA8 texture on unit 0 with `filter` for both filters.
    void Texture(int width, int height, const std::vector<uint8_t>& rgba, GLint filter = GL_NEAREST,
                 GLint env = GL_REPLACE) {
        ctx()->hooks.slot[kHookChooseTexFormat] = &ChooseRgba8;
        GlCall(kSlot_glTexParameteri, GLenum(GL_TEXTURE_2D), GLenum(0x2801), filter);  // GL_TEXTURE_MIN_FILTER
        GlCall(kSlot_glTexParameteri, GLenum(GL_TEXTURE_2D), GLenum(0x2800), filter == GL_NEAREST ? filter : GLint(GL_LINEAR));
        GlCall(kSlot_glTexImage2D, GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA), GLsizei(width), GLsizei(height),
               GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(rgba.data()));
        GlCall(kSlot_glTexEnvi, GLenum(0x2300), GLenum(0x2200), env);  // GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE
        ASSERT_EQ(GlError(), GLenum(GL_NO_ERROR));
        enable(GL_TEXTURE_2D);
    }
    static uint64_t ChooseRgba8(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 18; }

    void shade_model(GLenum m) { Gl<void, GLenum>(kSlot_glShadeModel)(m); }
    void line_width(float w) { Gl<void, GLfloat>(kSlot_glLineWidth)(w); }
    void point_size(float v) { Gl<void, GLfloat>(kSlot_glPointSize)(v); }
    void line_stipple(GLint factor, GLushort pattern) { Gl<void, GLint, GLushort>(kSlot_glLineStipple)(factor, pattern); }
    void polygon_stipple(const uint8_t* mask) { Gl<void, const GLubyte*>(kSlot_glPolygonStipple)(mask); }
    void fog_i(GLenum p, GLint v) { Gl<void, GLenum, GLint>(kSlot_glFogi)(p, v); }
    void fog_f(GLenum p, GLfloat v) { Gl<void, GLenum, GLfloat>(kSlot_glFogf)(p, v); }
    void fog_color(const float* c) { Gl<void, GLenum, const GLfloat*>(kSlot_glFogfv)(GL_FOG_COLOR, c); }
    void scissor(int x, int y, int w, int h) { Gl<void, GLint, GLint, GLsizei, GLsizei>(kSlot_glScissor)(x, y, w, h); }
    void light_model(GLenum p, GLint v) { Gl<void, GLenum, GLint>(kSlot_glLightModeli)(p, v); }
};

}  // namespace nivra_test
