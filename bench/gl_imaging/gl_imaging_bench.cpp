// Convolution of a 1024x1024 RGBA float image through the transfer path
// (GL_REDUCE; a 3x3 and a 7x7 filter, and a separable 7x7 one), each as a
// ratio to a direct convolution loop over the same image in the same run;
// and a 1024x1024 RGBA8 image transfer with GL_COLOR_TABLE on as a ratio to
// the same transfer with it off.
#include <cstdio>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/pixel/pixel_desc.h"
#include "OpenGLCore/pixel/pixel_transfer.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

constexpr int32_t kSize = 1024;

struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::GlTestContext context;
};
Rig* g = nullptr;
volatile float g_sink = 0;

template <class F>
F Entry(GlSlot s) {
    return reinterpret_cast<F>(GlSlotsInForce(g->context.ctx)[s]);
}

std::vector<float> g_image, g_out;
std::vector<float> g_filter;  // W x H RGBA taps (row-major), or the product of row and column
int g_w = 0, g_h = 0;

// The direct loop: out(x, y) = sum F(j, k) in(x + j, y + k).
void Direct() {
    const int ow = kSize - g_w + 1, oh = kSize - g_h + 1;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            float s[4] = {0, 0, 0, 0};
            for (int k = 0; k < g_h; ++k)
                for (int j = 0; j < g_w; ++j) {
                    const float* p = &g_image[(static_cast<size_t>(y + k) * kSize + x + j) * 4];
                    const float* f = &g_filter[(static_cast<size_t>(k) * g_w + j) * 4];
                    for (int c = 0; c < 4; ++c) s[c] += f[c] * p[c];
                }
            float* o = &g_out[(static_cast<size_t>(y) * kSize + x) * 4];
            for (int c = 0; c < 4; ++c) o[c] = s[c];
        }
    g_sink = g_sink + g_out[0];
}

void Transfer(GLenum srcType, const void* src, void* dst, int32_t dims) {
    GlContext* ctx = g->context.ctx;
    PixelOpDesc* d = ctx->pixel->desc;
    __glResetPixelOpDesc(d);
    __glInitImageSource(ctx, d, kSize, kSize, 1, GL_RGBA, srcType, src);
    __glInitImageDest(ctx, d, GL_RGBA, srcType, dst);
    d->dstDimensions = dims;
    __glRunImageTransfer(ctx, d, 1);
}

void Convolve() { Transfer(GL_FLOAT, g_image.data(), g_out.data(), 2); }

using Filter2D = void(GLAPIENTRY*)(GLenum, GLenum, GLsizei, GLsizei, GLenum, GLenum, const void*);
using Separable = void(GLAPIENTRY*)(GLenum, GLenum, GLsizei, GLsizei, GLenum, GLenum, const void*, const void*);
using Toggle = void(GLAPIENTRY*)(GLenum);
using Table = void(GLAPIENTRY*)(GLenum, GLenum, GLsizei, GLenum, GLenum, const void*);

}  // namespace

int main() {
    g = new Rig;
    g_image.resize(static_cast<size_t>(kSize) * kSize * 4);
    for (size_t i = 0; i < g_image.size(); ++i) g_image[i] = static_cast<float>(i % 251) / 251.0f;
    g_out.resize(g_image.size());
    struct Case {
        const char* name;
        int w, h;
        bool separable;
    };
    for (const Case& c : {Case{"3x3", 3, 3, false}, Case{"7x7", 7, 7, false}, Case{"separable 7x7", 7, 7, true}}) {
        g_w = c.w;
        g_h = c.h;
        std::vector<float> row(c.w * 4), column(c.h * 4);
        for (size_t i = 0; i < row.size(); ++i) row[i] = 1.0f / c.w;
        for (size_t i = 0; i < column.size(); ++i) column[i] = 1.0f / c.h;
        g_filter.assign(static_cast<size_t>(c.w) * c.h * 4, 0.0f);
        for (int k = 0; k < c.h; ++k)
            for (int j = 0; j < c.w; ++j)
                for (int e = 0; e < 4; ++e) g_filter[(k * c.w + j) * 4 + e] = row[j * 4 + e] * column[k * 4 + e];
        Entry<Toggle>(kSlot_glDisable)(GL_CONVOLUTION_2D);
        Entry<Toggle>(kSlot_glDisable)(GL_SEPARABLE_2D);
        if (c.separable) {
            Entry<Separable>(kSlot_glSeparableFilter2D)(GL_SEPARABLE_2D, GL_RGBA, c.w, c.h, GL_RGBA, GL_FLOAT,
                                                         row.data(), column.data());
            Entry<Toggle>(kSlot_glEnable)(GL_SEPARABLE_2D);
        } else {
            Entry<Filter2D>(kSlot_glConvolutionFilter2D)(GL_CONVOLUTION_2D, GL_RGBA, c.w, c.h, GL_RGBA, GL_FLOAT,
                                                         g_filter.data());
            Entry<Toggle>(kSlot_glEnable)(GL_CONVOLUTION_2D);
        }
        const nivra_bench::Side s = nivra_bench::SideBySide(Convolve, Direct, 2, 3);
        std::printf("%-14s convolution of %dx%d RGBA float: transfer %.2f ms; direct loop %.2f ms; ratio %.2f\n",
                    c.name, kSize, kSize, s.ns / 1e6, s.floor_ns / 1e6, s.Ratio());
    }
    Entry<Toggle>(kSlot_glDisable)(GL_CONVOLUTION_2D);
    Entry<Toggle>(kSlot_glDisable)(GL_SEPARABLE_2D);

    std::vector<uint8_t> bytes(static_cast<size_t>(kSize) * kSize * 4), back(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    std::vector<float> table(256 * 4);
    for (size_t i = 0; i < table.size(); ++i) table[i] = 1.0f - static_cast<float>(i / 4) / 255.0f;
    Entry<Table>(kSlot_glColorTable)(GL_COLOR_TABLE, GL_RGBA, 256, GL_RGBA, GL_FLOAT, table.data());
    GlContext* ctx = g->context.ctx;
    auto with = [&] {
        ctx->state.enables.color_table = 1;
        Transfer(GL_UNSIGNED_BYTE, bytes.data(), back.data(), 2);
    };
    auto without = [&] {
        ctx->state.enables.color_table = 0;
        Transfer(GL_UNSIGNED_BYTE, bytes.data(), back.data(), 2);
    };
    const nivra_bench::Side s = nivra_bench::SideBySide(with, without, 4, 3);
    std::printf("%dx%d RGBA8 transfer: with GL_COLOR_TABLE %.2f ms; without %.2f ms; ratio %.2f\n", kSize, kSize,
                s.ns / 1e6, s.floor_ns / 1e6, s.Ratio());
    delete g;
    return 0;
}
