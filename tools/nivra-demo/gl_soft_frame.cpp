// The OpenGL software frame: the GL driver's software rasterizer draws a
// frame on its own, into a drawable in memory, from processed vertices
// handed to its device the way the GL back end hands it the draws it does
// not take (smooth, antialiased, wide and fogged primitives): a smooth
// triangle, an antialiased triangle blended over it, a flat triangle fogged
// by its vertices, a wide line, an antialiased line and smooth points.
// With --frames DIR it is written as DIR/gl/soft-frame.png.
#include <filesystem>

#include "tools/gl_host/gl_soft_host.h"
#include "tools/nivra-demo/demo.h"

namespace demo {

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr uint32_t kClear = 0xFF202830;

}  // namespace

void GlSoftFrame(Demo& d) {
    nivra_tools::SoftHost host(kWidth, kHeight);
    GlContext* ctx = host.ctx();
    host.Clear(kClear);
    GlEnableState& e = ctx->state.enables;
    GlRasterState& r = ctx->state.raster;
    host.Validate();
    host.Draw(GL_TRIANGLES, {{10.5f, 10.5f, 0.5f, 0xFFFF0000}, {90.5f, 20.5f, 0.5f, 0xFF00FF00}, {30.5f, 100.5f, 0.5f, 0xFF0000FF}});
    // Antialiased and blended by its coverage.
    e.polygon_smooth = 1, e.blend = 1;
    r.blend_src_rgb = r.blend_src_alpha = GL_SRC_ALPHA;
    r.blend_dst_rgb = r.blend_dst_alpha = GL_ONE_MINUS_SRC_ALPHA;
    host.Validate();
    host.Draw(GL_TRIANGLES, {{60.3f, 30.7f, 0.5f, 0xFFFFFF00}, {150.2f, 50.1f, 0.5f, 0xFFFFFF00}, {80.6f, 110.4f, 0.5f, 0xFFFFFF00}});
    e.polygon_smooth = 0, e.blend = 0;
    // Flat, three quarters of its red fogged into the fog colour (blue).
    e.fog = 1;
    ctx->state.fog.color[0] = 0, ctx->state.fog.color[1] = 0, ctx->state.fog.color[2] = 1;
    ctx->state.lighting.shade_model = GL_FLAT;
    host.Validate();
    host.Draw(GL_TRIANGLES, {{110.5f, 5.5f, 0.5f, 0xFFFF0000, 0.25f}, {155.5f, 5.5f, 0.5f, 0xFFFF0000, 0.25f},
                             {155.5f, 40.5f, 0.5f, 0xFFFF0000, 0.25f}},
              true);
    e.fog = 0;
    ctx->state.lighting.shade_model = GL_SMOOTH;
    r.line_rounded = 5, r.line_width = 5;
    host.Validate();
    host.Draw(GL_LINES, {{5.5f, 112.0f, 0.5f, 0xFFFFFFFF}, {100.5f, 112.0f, 0.5f, 0xFFFFFFFF}});
    r.line_rounded = 1, r.line_width = 1.5f;
    e.line_smooth = 1, e.blend = 1;
    host.Validate();
    host.Draw(GL_LINES, {{5.5f, 60.5f, 0.5f, 0xFF00FFFF}, {150.5f, 5.5f, 0.5f, 0xFF00FFFF}});
    e.line_smooth = 0;
    e.point_smooth = 1;
    r.point_size = 8;
    host.Validate();
    host.Draw(GL_POINTS, {{120.0f, 80.0f, 0.5f, 0xFFFF00FF}, {140.0f, 95.0f, 0.5f, 0xFFFF00FF}, {125.0f, 105.0f, 0.5f, 0xFFFF00FF}});

    size_t changed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) changed += (host.Pixel(x, y) & 0xFFFFFF) != (kClear & 0xFFFFFF);
    // Pixels the frame's check compares: inside the smooth triangle's
    // corner region, inside the antialiased triangle (full coverage: its
    // colour), the fogged triangle (0.25 red, 0.75 blue) and the wide line.
    std::printf("OpenGL software frame: %zu of %d pixels drawn by the software rasterizer; at (40,40) 0x%06X, (90,70) "
                "0x%06X, (150,10) 0x%06X, (50,112) 0x%06X\n",
                changed, kWidth * kHeight, host.Pixel(40, 40) & 0xFFFFFF, host.Pixel(90, 70) & 0xFFFFFF,
                host.Pixel(150, 10) & 0xFFFFFF, host.Pixel(50, 112) & 0xFFFFFF);
    Check(d, (host.Pixel(90, 70) & 0xFFFFFF) == 0xFFFF00 && (host.Pixel(50, 112) & 0xFFFFFF) == 0xFFFFFF,
          "the software rasterizer's frame");
    if (d.opt.frames_dir.empty()) return;
    const std::filesystem::path dir = std::filesystem::path(d.opt.frames_dir) / "gl";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / "soft-frame.png").string();
    std::string error;
    if (!Check(d, !ec && WritePng(path, host.memory[0].data(), kWidth, kHeight, kWidth * 4, &error),
               ("writing " + path + ": " + error).c_str()))
        return;
    std::printf("OpenGL software image: %s %dx%d, clear colour 0x%06X, %zu pixel(s) changed\n", path.c_str(), kWidth,
                kHeight, kClear & 0xFFFFFFu, changed);
}

}  // namespace demo
