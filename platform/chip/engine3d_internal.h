// The parts of the generation-4 3D engine and what they hand each other:
//   engines_3d.cpp      the table port (selects, register banks, loads, draw
//                       commands and data), vertex fetch, primitive assembly;
//   engine3d_raster.cpp triangle set-up and rasterization into fragments;
//   engine3d_pixel.cpp  the draw's targets and the per-fragment operations
//                       (program colour, tests, blending, writes);
//   engine3d_program.cpp the loaded pixel program run for one fragment;
//   engine3d_vertex.cpp  the loaded vertex program run for one vertex, and
//                       the clipping and viewport mapping of its primitives.
// All of it runs with plat::BusMutex() held, like the other engines.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "nivra/g4_engine_words.h"
#include "platform/chip/engines_internal.h"
#include "platform/vertex/vs_hw_interp.h"

namespace plat {

constexpr uint32_t kEng3dImageWords = nivra::kG4Banks * nivra::kG4BankWords;
constexpr uint32_t kEng3dTexCoords = 8;

struct Eng3d {
    // Register values (bits 0-23) by image word: register r of bank b is
    // word b * 0xC0 + r.
    uint32_t image[kEng3dImageWords] = {};
    uint32_t viewport[kEng3dViewportWords] = {};
    std::unordered_map<uint32_t, std::vector<uint32_t>> memory;  // loads by memory number (bits 24-31 of the select)
    Engine3dBinding binding;

    // The select and how far its words went.
    uint32_t select = 0;
    uint64_t index = 0;        // words since the select
    uint64_t announced = 0;    // words a block announced (0: none)
    bool refused = false;      // this select's words were reported once already

    // The draw command waiting for its data.
    bool draw_pending = false;
    uint32_t count = 0;
    uint32_t setup = 0;        // the last set-up word (edge flags in bits 9-11)
    std::vector<uint32_t> data;
    // A set-up word counts for the draw command after it only.
    bool setup_pending = false;  // a set-up word came after the last draw command
    uint32_t edges = 7;          // the pending draw's drawn edges: bit 0 v0-v1, 1 v1-v2, 2 v2-v0

    Engine3dStats stats;
};

// An IEEE half float.
inline float Eng3dHalf(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1F, man = h & 0x3FF;
    const float v = exp == 0    ? std::ldexp(float(man), -24)
                    : exp == 31 ? (man ? NAN : INFINITY)
                                : std::ldexp(float(man | 0x400), int(exp) - 25);
    return sign ? -v : v;
}

// Image word n (bits 0-23), 0 past the image.
inline uint32_t Eng3dWord(const Eng3d& e, uint32_t n) { return n < kEng3dImageWords ? e.image[n] : 0; }

// A vertex after fetch: the position snapped to 1/16 pixel, depth and 1/w,
// and what is interpolated. Colours are red, green, blue, alpha in 0-1.
struct Eng3dVertex {
    int64_t x = 0, y = 0;
    float z = 0.0f;
    float rhw = 1.0f;
    float color[2][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};  // diffuse, specular
    float tex[kEng3dTexCoords][4] = {};
    float point_size = 1.0f;
    float fog = 1.0f;  // the vertex fog factor (specular alpha; 1 without a specular colour)
};

struct Eng3dTexPlanes;  // below: the texture side's block

// One pixel a primitive covers, with its interpolated values.
struct Eng3dFragment {
    int64_t x = 0, y = 0;
    float z = 0.0f;
    bool back = false;  // the triangle is counter-clockwise on screen
    float color[2][4] = {};
    float tex[kEng3dTexCoords][4] = {};
    // The coordinate planes of the fragment's triangle (Eng3dTexPlanesOf,
    // once a triangle), for the derivatives that pick mip levels; null: the
    // derivatives are taken as 0.
    const Eng3dTexPlanes* planes = nullptr;
    // --- per-fragment side (engine3d_pixel.cpp) ---
    // The vertex fog factor (1 no fog, 0 the fog colour): for pre-transformed
    // vertices the interpolated specular alpha of a vertex that has a
    // specular colour; the primitive side fills it.
    float fog = 1.0f;
    // The fragment's w: the reciprocal of its interpolated 1/w (its depth z
    // when the primitive's 1/w are not positive finite numbers).
    float w = 1.0f;
    // The triangle's maximum depth slope, max(|dz/dx|, |dz/dy|) of z per
    // pixel, for the slope-scaled depth bias (0 for lines and points).
    float depth_slope = 0.0f;
};

// A surface of video memory the draw writes or reads.
struct Eng3dSurface {
    uint8_t* base = nullptr;
    uint64_t offset = 0;
    uint32_t pitch = 0;
    uint32_t width = 0, height = 0;
    uint32_t format = 0;  // layer format code
    // --- per-fragment side (engine3d_pixel.cpp) ---
    bool tiled = false;   // tiles of 32 bytes by 8 rows (engine3d.h); the pitch is not read
};

struct Eng3dProgramState;  // engine3d_program.cpp
struct Eng3dFragmentOps;   // engine3d_pixel.cpp

// What every fragment of a draw goes through, prepared once a draw.
struct Eng3dPixelState {
    Eng3dSurface color;
    bool has_depth = false;
    Eng3dSurface depth;
    int64_t left = 0, top = 0, right = 0, bottom = 0;  // clip rectangle, right and bottom exclusive
    uint32_t mask = 0xF;                               // colour write mask, bit 0 blue .. 3 alpha
    std::shared_ptr<Eng3dProgramState> program;        // null: the diffuse colour is the pixel's
    // --- per-fragment side (engine3d_pixel.cpp) ---
    std::shared_ptr<const Eng3dFragmentOps> ops;       // formats, tests, fog and blending of the draw
};

// engine3d_pixel.cpp
// The draw's targets and per-fragment state from the binding or the image
// words; false (with a fault logged) when the draw cannot be drawn.
bool Eng3dPixelBegin(EngState& s, Eng3d& e, Eng3dPixelState* ps);
// Colours, tests and writes one fragment.
void Eng3dShade(Eng3d& e, const Eng3dPixelState& ps, const Eng3dFragment& f);
// Byte offset of pixel (x, y) of `bytes` bytes in a linear or tiled surface
// (x and y inside it).
uint64_t Eng3dPixelOffset(const Eng3dSurface& s, uint32_t bytes, uint32_t x, uint32_t y);
// Bytes a surface of `bytes`-byte pixels spans from its offset; 0 when its
// pitch is less than a row or a tiled surface has pixels of another size.
uint64_t Eng3dSurfaceSpan(const Eng3dSurface& s, uint32_t bytes);

// engine3d_raster.cpp
// One triangle of fetched vertices; v0 gives the flat colour.
void Eng3dTriangle(Eng3d& e, const Eng3dPixelState& ps, Eng3dVertex v0, Eng3dVertex v1, Eng3dVertex v2, bool flat);

// engine3d_raster.cpp: lines, points and the point and wireframe
// fills of triangles, with what a draw's primitives share.
struct Eng3dPrimState {
    bool flat = false;                        // word 2 bit 0
    uint32_t fill = 3;                        // word 2 bits 4-5: 1 point, 2 wireframe, 3 solid
    float point_min = 1.0f, point_max = 1.0f; // words 2138 and 2137
    bool sprite = false;                      // word 1 bit 21: point sprites
};
// One triangle in the draw's fill mode; `edges` (bit 0 v0-v1, 1 v1-v2, 2
// v2-v0) says which edges a wireframe draws.
void Eng3dTriangleFill(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, Eng3dVertex v0, Eng3dVertex v1,
                       Eng3dVertex v2, uint32_t edges);
void Eng3dLine(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVertex& a,
               const Eng3dVertex& b);
void Eng3dPoint(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVertex& v);

// engine3d_program.cpp
// The pixel program the loads and the control words hold; *out stays null
// when the fragment's diffuse colour is taken as it is. False (with a fault
// logged) when the program cannot be run.
bool Eng3dProgramBegin(EngState& s, const Eng3d& e, std::shared_ptr<Eng3dProgramState>* out);
// Runs it for one fragment: false when the fragment is discarded. *depth
// (when given) takes the depth output's x when the program writes it, and
// stays as it is when it does not.
bool Eng3dProgramRun(const Eng3dProgramState& p, const Eng3dFragment& f, float out[4], float* depth = nullptr);

// ---- The pixel program's texture side (engine3d_program.cpp, engine3d_texture.cpp) ----

// The texture coordinates of a triangle as planes in pixel coordinates:
// q(x, y) = q[0] + q[1] x + q[2] y is the weight the coordinates are
// interpolated with (1/w, or 1 without perspective), tex[k][c] the same for
// coordinate k, component c, times the weight; the coordinate at (x, y) is
// tex / q.
struct Eng3dTexPlanes {
    double q[3] = {1.0, 0.0, 0.0};
    double tex[kEng3dTexCoords][4][3] = {};
};
// The planes of a triangle, with the weights the rasterizer takes
// (perspective: each vertex's 1/w, else 1); false for one of no area.
bool Eng3dTexPlanesOf(const Eng3dVertex& v0, const Eng3dVertex& v1, const Eng3dVertex& v2, bool perspective,
                      Eng3dTexPlanes* out);

// One level of a texture in video memory (checked to lie inside it).
struct Eng3dTexLevel {
    const uint8_t* base = nullptr;
    uint32_t pitch = 0, width = 0, height = 0;
    bool tiled = false;  // in the tiles of render targets (engine3d.h); the pitch is not read
    uint64_t slice = 0;  // of a volume: bytes from one slice to the next
    uint32_t depth = 1;  // of a volume: its slices
};

// What a sampler reads, prepared once a draw (engine3d.h says how).
struct Eng3dSampler {
    bool bound = false;  // unbound samplers return (0, 0, 0, 1)
    uint32_t format = 0; // layer format code, bits 0-15
    uint32_t levels = 1;
    Eng3dTexLevel level[nivra::kG4MaxLevels];
    uint32_t mag = 0, min = 0;  // 0 point, 1 bilinear
    uint32_t mip = 0;           // 0 none, 1 nearest level, 2 linear between levels
    uint32_t address_u = 2, address_v = 2;  // WRAP 2, MIRROR 3, CLAMP 1, BORDER 0, MIRRORONCE 7
    uint32_t min_level = 0, max_level = 0;
    float bias = 0.0f;
    float border[4] = {};  // red, green, blue, alpha
    bool cube = false;            // a cube map: the levels are face 0's
    uint64_t face_stride = 0;     // bytes from a face's level to the next face's
    bool volume = false;          // a volume: the levels are slice 0's (Eng3dTexLevel::slice)
    uint32_t address_w = 2;       // the volume's W addressing
};

// engine3d_texture.cpp
// Sampler `sampler`'s texture and state from the binding or the image
// words; false (with a fault logged) when it cannot be sampled.
bool Eng3dSamplerBegin(EngState& s, const Eng3d& e, uint32_t sampler, Eng3dSampler* out);
// A sample at (u, v) with the coordinates' derivatives {du/dx, dv/dx,
// du/dy, dv/dy} and an extra level-of-detail bias; red, green, blue, alpha.
// w is the third coordinate of a volume.
void Eng3dSample(const Eng3dSampler& t, float u, float v, const float derivatives[4], float bias, float out[4],
                 float w = 0.0f);
// A sample of a cube map in direction (x, y, z), derivatives as above of x
// and y (engine3d.h: the face of the major axis).
void Eng3dSampleCube(const Eng3dSampler& t, const float dir[3], const float derivatives[4], float bias, float out[4]);

// ---- The vertex program (engine3d_vertex.cpp) ----

// A vertex after the program: its outputs (clip-space position, colours,
// fog, point size, texture coordinates) by output number; lanes it did not
// write hold (0, 0, 0, 1), the colours white and black.
struct Eng3dVsVertex {
    float out[vs_hw_interp::kVsOutputs][4];
    bool fog = false, point_size = false;  // outputs 6 and 7 written
};
struct Eng3dVsState;  // the draw's program, constants and inputs
// The program of word 1890, its constants and the input words; *out stays
// null when the vertices are screen-space. False (with a fault logged) when
// the program cannot be run.
bool Eng3dVertexBegin(EngState& s, const Eng3d& e, std::shared_ptr<const Eng3dVsState>* out);
// Bytes of a vertex of inline data the inputs read (their last byte + 1).
uint32_t Eng3dVertexSpan(const Eng3dVsState& p);
// The element of each fed input: in the inline vertex at `vertex`, or (index
// data, `vertex` null) of vertex `index` in the input's stream (words 1908 +
// 4 k) in video memory. False, with a BusAddress fault, when one lies outside
// it; `element` names the vertex in the fault.
bool Eng3dVertexInputs(EngState& s, const Eng3dVsState& p, const uint8_t* vertex, uint32_t index, uint32_t element,
                       const uint8_t* in[vs_hw_interp::kVsInputs]);
// Runs the program on the elements Eng3dVertexInputs found.
void Eng3dVertexRun(EngState& s, const Eng3dVsState& p, const uint8_t* const in[vs_hw_interp::kVsInputs],
                    Eng3dVsVertex* out);
// Primitives of program vertices: clipped in clip space (0 <= z <= w and the
// guard band), divided by w, mapped to the viewport by the driver registers
// D0 and D1, and handed to the rasterizer.
void Eng3dVsTriangle(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVsState& vs,
                     const Eng3dVsVertex& v0, const Eng3dVsVertex& v1, const Eng3dVsVertex& v2, uint32_t edges);
void Eng3dVsLine(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVsState& vs,
                 const Eng3dVsVertex& a, const Eng3dVsVertex& b);
void Eng3dVsPoint(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVsState& vs,
                  const Eng3dVsVertex& v);

#define FAULT3D(s, kind, ...) EngFault(s, EngineFaultKind::kind, 0, "3d: " __VA_ARGS__)

}  // namespace plat
