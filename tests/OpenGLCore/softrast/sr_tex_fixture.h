// Texture levels filled directly for the software texturing tests: one
// texture object with a level array, levels made from raw stored bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <array>
#include <cstring>
#include <vector>

#include "OpenGLCore/objects/gl_texformat.h"
#include "OpenGLCore/objects/gl_texture.h"

namespace nivra_test {

struct TexFixture {
    GlTextureLevel levels[kGlTextureLevels]{};
    std::vector<uint8_t> memory[kGlTextureLevels];
    GlTextureObject tex{};

    TexFixture() {
        tex.faces[0] = levels;
        for (auto& l : levels) l.desc = __glEmptyTextureFormat();
        tex.params.wrap[0] = tex.params.wrap[1] = tex.params.wrap[2] = 0x2901;  // GL_REPEAT
        tex.params.min_filter = 0x2600;
        tex.params.mag_filter = 0x2600;
        tex.params.max_lod = 1000;
        tex.params.min_lod = -1000;
        tex.params.max_level = 1000;
    }
    static int Log2(uint32_t v) {
        int k = 0;
        while (v > 1) v >>= 1, ++k;
        return k;
    }
    // Level `n` of format row `row`, inner sizes w x h x d, with `border`,
    // from `bytes` (the stored texels, border included).
    GlTextureLevel& Make(uint32_t n, uint32_t row, uint32_t w, uint32_t h, uint32_t d, uint32_t border,
                         const std::vector<uint8_t>& bytes, GLenum base) {
        GlTextureLevel& l = levels[n];
        memory[n] = bytes;
        if (memory[n].empty()) memory[n].resize(1);
        l.memory = memory[n].data();
        l.bytes = int32_t(bytes.size());
        l.inner[0] = w, l.inner[1] = h, l.inner[2] = d;
        l.inner_f[0] = float(w), l.inner_f[1] = float(h), l.inner_f[2] = float(d);
        l.width = w + 2 * border;
        l.height = h > 1 || border == 0 ? h + 2 * border : 1;
        l.depth = d > 1 ? d + 2 * border : 1;
        l.area = l.width * l.height;
        l.log2[0] = Log2(w), l.log2[1] = Log2(h), l.log2[2] = Log2(d);
        l.border = border;
        l.desc = __glTextureFormat(row);
        l.compressed = uint8_t(l.desc->compressed);
        l.base_format = base;
        return l;
    }
    // An RGBA8 (row 18) level of w x h texels given as R, G, B, A quads.
    GlTextureLevel& MakeRgba(uint32_t n, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
        std::vector<uint8_t> bgra(rgba.size());
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            bgra[i] = rgba[i + 2], bgra[i + 1] = rgba[i + 1], bgra[i + 2] = rgba[i], bgra[i + 3] = rgba[i + 3];
        }
        return Make(n, 18, w, h, 1, 0, bgra, 0x1908);
    }
    void Border(float r, float g, float b, float a) {
        tex.params.border[0] = r, tex.params.border[1] = g, tex.params.border[2] = b, tex.params.border[3] = a;
    }
};

}  // namespace nivra_test
