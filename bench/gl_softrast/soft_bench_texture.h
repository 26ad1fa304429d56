// A square mipmapped texture for the software benchmarks: every level of
// one format row down to 1 x 1, filled with scattered bytes, GL_REPEAT.
#pragma once
#include <cstdint>
#include <vector>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/objects/gl_texformat.h"
#include "OpenGLCore/objects/gl_texture.h"

namespace nivra_bench {

// Builds a complete texture in its constructor: each pass of the loop allocates one level's bytes,
// fills them and describes them in levels, halving the size until it reaches 0. The texture object
// points at levels, and each level points into memory, so a copy would still refer to the source's
// storage.
struct SoftBenchTexture {
    GlTextureLevel levels[kGlTextureLevels]{};
    std::vector<uint8_t> memory[kGlTextureLevels];
    GlTextureObject tex{};

    SoftBenchTexture(uint32_t row, uint32_t size) {
        tex.faces[0] = levels;
        tex.params.wrap[0] = tex.params.wrap[1] = tex.params.wrap[2] = GL_REPEAT;
        tex.params.max_lod = 1000, tex.params.min_lod = -1000, tex.params.max_level = 1000;
        const TextureFormatDesc* d = __glTextureFormat(row);
        for (uint32_t k = 0, n = size; n; ++k, n /= 2) {
            GlTextureLevel& l = levels[k];
            // Compressed formats are sized in 4 x 4 blocks, rounded up: the 2 x 2 level still
            // takes one whole block.
            const size_t bytes = d->compressed ? size_t((n + 3) / 4) * ((n + 3) / 4) * (d->bits / 8)
                                               : size_t(n) * n * (d->bits / 8);
            memory[k].resize(bytes);
            // The bytes depend only on i, so each run samples the same data; byte 1 is 187.
            for (size_t i = 0; i < bytes; ++i) memory[k][i] = uint8_t(i * 2654435761u >> 13);
            l.memory = memory[k].data();
            l.width = l.height = l.inner[0] = l.inner[1] = n;
            l.depth = l.inner[2] = 1;
            l.area = n * n;
            l.inner_f[0] = l.inner_f[1] = float(n), l.inner_f[2] = 1;
            int lg = 0;
            for (uint32_t m = n; m > 1; m >>= 1) ++lg;
            l.log2[0] = l.log2[1] = lg;
            l.desc = d;
            l.base_format = GL_RGBA;
        }
    }
};

}  // namespace nivra_bench
