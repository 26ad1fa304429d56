// The parts of the generation-4 3D engine and what they hand each other:
//   engines_3d.cpp      the table port (selects, register banks, loads, draw
//                       commands and data), vertex fetch, primitive assembly;
//   engine3d_raster.cpp triangle set-up and rasterization into fragments;
//   engine3d_pixel.cpp  the draw's targets and the per-fragment operations
//                       (program colour, tests, blending, writes);
//   engine3d_program.cpp the loaded pixel program run for one fragment.
// All of it runs with plat::BusMutex() held, like the other engines.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "nivra/g4_engine_words.h"
#include "platform/chip/engines_internal.h"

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

    Engine3dStats stats;
};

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
};

// One pixel a primitive covers, with its interpolated values.
struct Eng3dFragment {
    int64_t x = 0, y = 0;
    float z = 0.0f;
    bool back = false;  // the triangle is counter-clockwise on screen
    float color[2][4] = {};
    float tex[kEng3dTexCoords][4] = {};
    // --- per-fragment side (engine3d_pixel.cpp) ---
    // The vertex fog factor (1 no fog, 0 the fog colour): for pre-transformed
    // vertices the interpolated specular alpha of a vertex that has a
    // specular colour; the primitive side fills it.
    float fog = 1.0f;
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

// engine3d_program.cpp
// The pixel program the loads and the control words hold; *out stays null
// when the fragment's diffuse colour is taken as it is. False (with a fault
// logged) when the program cannot be run.
bool Eng3dProgramBegin(EngState& s, const Eng3d& e, std::shared_ptr<Eng3dProgramState>* out);
// Runs it for one fragment: false when the fragment is discarded.
bool Eng3dProgramRun(const Eng3dProgramState& p, const Eng3dFragment& f, float out[4]);

#define FAULT3D(s, kind, ...) EngFault(s, EngineFaultKind::kind, 0, "3d: " __VA_ARGS__)

}  // namespace plat
