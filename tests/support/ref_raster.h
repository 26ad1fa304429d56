// A small reference rasterizer for the tests that compare rendered frames
// with an image made in the test. It writes out Direct3D 9's rules plainly,
// on its own (nothing of the chip model or the driver): vertices snapped to
// 1/16 pixel, pixel centres at integer coordinates, the top-left fill
// convention, depth interpolated linearly in screen space and colours and
// texture coordinates perspective-correct with the vertices' 1/w; point and
// bilinear sampling with wrap, mirror and clamp addressing; the pixel's
// program as a function of the test; the depth test and write; alpha
// blending with Direct3D 9's factors and operations. Double precision, one
// pixel at a time: for small images.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ref_raster {

constexpr int kTexSets = 2;

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
};

Color FromArgb(uint32_t argb);
// Each channel clamped to 0-1 and rounded to the nearest of 255 steps.
uint32_t ToArgb(const Color& c);

// A pre-transformed vertex: screen position, depth, 1/w, what is
// interpolated.
struct Vertex {
    double x = 0, y = 0, z = 0, rhw = 1;
    Color diffuse = {1, 1, 1, 1};
    Color specular = {0, 0, 0, 0};
    double tex[kTexSets][2] = {};
};

enum class Filter { Point, Linear };
enum class Address { Wrap = 1, Mirror = 2, Clamp = 3 };  // D3DTEXTUREADDRESS

struct Texture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;  // rows from the top
    Filter filter = Filter::Point;
    Address address_u = Address::Wrap, address_v = Address::Wrap;

    // Texel (x, y) after the address modes.
    Color Texel(int64_t x, int64_t y) const;
    // At (u, v): texel centres at (i + 0.5) / width.
    Color Sample(double u, double v) const;
};

// What the pixel's program gets.
struct Fragment {
    int x = 0, y = 0;
    double z = 0;
    double w = 1;  // 1 / the interpolated 1/w
    Color diffuse, specular;
    double tex[kTexSets][2] = {};
};
// Writes the pixel's colour; false discards the pixel.
using Shader = std::function<bool(const Fragment&, Color*)>;
// Texture times diffuse colour, coordinates of set `set`.
Shader Modulate(const Texture* texture, int set = 0);

enum class Cmp { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };  // D3DCMPFUNC
enum class Blend {  // D3DBLEND
    Zero = 1, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha, DestColor, InvDestColor,
    SrcAlphaSat
};
enum class BlendOp { Add = 1, Subtract, RevSubtract, Min, Max };  // D3DBLENDOP
enum class Cull { None = 1, Cw, Ccw };                          // D3DCULL
enum class Fog { None = 0, Exp, Exp2, Linear };                 // D3DFOGMODE

struct State {
    Cull cull = Cull::None;
    bool depth_test = false;   // ZENABLE
    bool depth_write = false;  // ZWRITEENABLE (with the test on)
    Cmp depth_func = Cmp::LessEqual;
    bool blend = false;
    Blend src = Blend::One, dst = Blend::Zero;
    BlendOp op = BlendOp::Add;
    Shader shader;  // empty: the diffuse colour
    // SPECULARENABLE: the specular colour added after the shader.
    bool specular = false;
    // Table fog (FOGTABLEMODE) of the pixel's z, or of its w (the eye
    // distance of a perspective projection): the colour becomes
    // f C + (1 - f) fog colour, f of LINEAR (end - d) / (end - start), EXP
    // e^-(density d), EXP2 e^-((density d)^2), clamped to 0-1.
    Fog fog = Fog::None;
    bool fog_of_w = false;
    double fog_start = 0, fog_end = 1, fog_density = 1;
    Color fog_color;
};

// A render target with its depth buffer. Without alpha (X8R8G8B8) the
// alpha byte is written as 0xFF and reads as 1.
struct Image {
    Image(uint32_t w, uint32_t h, bool alpha = true, int depth_bits = 24);
    void Clear(uint32_t argb_value, double z);
    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }

    uint32_t width, height;
    bool has_alpha;
    int depth_bits;            // depth values are stored in this many bits
    std::vector<uint32_t> argb;
    std::vector<uint32_t> depth;
    std::vector<int32_t> owner;  // the triangle that wrote the pixel last, -1 none
    int32_t triangles = 0;       // triangles drawn, the next one's number
};

// Draws a triangle list, three vertices a triangle.
void DrawTriangles(Image* image, const State& state, const std::vector<Vertex>& list);

// A vertex as a vertex shader leaves it: the clip-space position and what
// is interpolated.
struct ClipVertex {
    double x = 0, y = 0, z = 0, w = 1;
    Color diffuse = {1, 1, 1, 1};
    double tex[kTexSets][2] = {};
};
// Row-vector matrices as Direct3D keeps them, m[row][column].
using Matrix = std::array<std::array<float, 4>, 4>;
// The clip-space vertex of a model-space position: (x, y, z, 1) M.
ClipVertex Transformed(double x, double y, double z, const Matrix& m, const Color& diffuse);
// D3DVIEWPORT9.
struct Viewport {
    double x = 0, y = 0, width = 0, height = 0, min_z = 0, max_z = 1;
};
// Direct3D 9's clipping and viewport transform of a triangle list: each
// triangle clipped against 0 <= z <= w (the values linear in clip space;
// the rectangle of the viewport needs no clipping, the target clips the
// pixels), then x' = X + (1 + x / w) W / 2, y' = Y + (1 - y / w) H / 2,
// z' = MinZ + (z / w) (MaxZ - MinZ), 1 / w; the pieces as a triangle list.
std::vector<Vertex> ClipToScreen(const std::vector<ClipVertex>& list, const Viewport& viewport);

// How far a frame may be from the reference: every channel within
// `channel` steps of 255, except at most `edge_pixels` pixels on the edge of
// a triangle (a pixel of its 3x3 neighbourhood in the reference was written
// by another triangle, or by none); no pixel inside a triangle.
struct Tolerance {
    int channel = 2;
    uint32_t edge_pixels = 4;
};

struct Comparison {
    uint32_t interior = 0;  // pixels off by more than the tolerance inside a triangle
    uint32_t edge = 0;      // and on an edge
    int max_channel = 0;    // the largest channel difference
    std::string report;     // the first differences and a map of the rows with any
    bool Within(const Tolerance& t) const { return interior == 0 && edge <= t.edge_pixels; }
};

// `frame` holds width * height pixels, rows from the top.
Comparison Compare(const Image& reference, const std::vector<uint32_t>& frame, const Tolerance& t);

}  // namespace ref_raster
