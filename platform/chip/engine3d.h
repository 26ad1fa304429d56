// The generation-4 3D engine of the chip model: what it reads of the command
// stream, and how it reads it. Opt-in per chip (ChipAddEngine3d, after the
// engines), deterministic, and it renders only what the words say.
//
// The 3D port. Every word of the generation-4 driver reaches the engine
// through the table port: a write of register 0x43C selects what the words
// written to register 0x440 feed (a 0xFE02 block with register word 0x43C
// and the select, then a stream into 0x440; a 0xFE03 block with register
// 0x43C, its count of words and the select, then the words). The selects:
//   0x0001000B  register words of bank B (0x10000 + B, B below 13):
//               register number in bits 24-31, value in bits 0-23. Register
//               r of bank B is the driver's image word B * 0xC0 + r
//               (nivra/g4_engine_words.h); a number from 0xC0 up is a fault.
//               Below, "word n" is image word n; words 0-0xBF are bank 0.
//   0x00040000  draw commands: 0x24000000 | count draws `count` elements
//               from the data that follow; 0x23000000 | image is the set-up
//               word (edge flags in bits 9-11 of one-triangle packets).
//   0x00000000  draw data: the vertices of the draw command before it.
//   0x00030000  the viewport block: 16 words (values in bits 0-23) x, y,
//               width, height, min z and max z (sign-less floats), scissor
//               on, scissor left, top, right, bottom (right and bottom
//               exclusive, as Direct3D 9's scissor rectangle), five zeros.
//   0xMM03OOOO  other loads: memory MM (0x20 pixel instructions, 0x21
//               texture instructions, 0x22 pixel constants, 0x10-0x14 and
//               0x30 up the other blocks of the state upload) from word OOOO;
//               kept, not interpreted yet.
//   0x00FE0000, 0xFE020000 and every select with 0x02 in bits 16-23: the
//               tables the kernel's engine reinitialisation writes; accepted,
//               nothing kept.
// Any other select, or data for a select with nothing to feed, is a fault.
// When a 0xFE03 block announces the draw data, the draw runs at its last
// word; draw data the CPU writes word by word run at the next select.
//
// Register readings (from what the emit handlers put into each image word,
// and from Direct3D 9's definition of the state they come from):
//   0x00 (word 0)     bit 2 depth write (ZENABLE and ZWRITEENABLE with a
//                     depth surface); bit 20 alpha test on; bits 8-11 fog
//                     on; bits 12-15 specular on.
//   0x01 (word 1)     bit 4 stencil on; bit 7 culling on (D3DCULL_CW or
//                     D3DCULL_CCW).
//   0x02 (word 2)     bit 0 flat shading (D3DSHADE_FLAT, the colour of the
//                     triangle's first vertex); bits 4-5 the fill mode
//                     (D3DFILLMODE: 1 point, 2 wireframe, 3 solid; 0, never
//                     written, is taken as solid).
//   0x12 (word 2130)  bits 0-3 the blend mode (0 off, 1 one blend, 6
//                     separate alpha); bit 8 the culled winding is
//                     counter-clockwise (D3DCULL_CCW), else clockwise.
//   0x13 (word 19)    bits 16-18 the depth function minus 1 (D3DCMPFUNC).
//   0x53 (word 83)    the colour write mask of render target 0, bit 0 blue,
//                     1 green, 2 red, 3 alpha (D3DCOLORWRITEENABLE with red
//                     and blue exchanged: the bytes of an X8R8G8B8 pixel in
//                     memory order).
// Per-fragment readings (engine3d_pixel.cpp). Every fragment goes through:
// its colour (the pixel program, else the diffuse colour; clamped to 0-1),
// the alpha test, fog, the stencil and depth tests with their writes,
// blending and the write under the colour write mask, in Direct3D 9's order.
//   word 0            bit 3 the depth test (a depth surface is bound; the
//                     dither bit shares it, so without a depth buffer it
//                     tests nothing); bit 2 depth writes, tested too
//                     (needs a depth buffer: without one a fault, written
//                     nowhere). ZENABLE off with a depth surface bound
//                     leaves bit 3 set: the engine then still tests.
//   word 19           bits 16-18 ZFUNC - 1: the fragment's depth FUNC the
//                     stored depth passes (D3DCMPFUNC - 1: 0 never, 1 less,
//                     2 equal, 3 less-equal, 4 greater, 5 not-equal, 6
//                     greater-equal, 7 always; the same codes below).
//   viewport 4, 5     min z and max z, sign-less floats with 15 fraction
//                     bits (bits 0-22 are the float's bits 8-30): the depth
//                     is min z + z (max z - min z), clamped to 0-1, z the
//                     fragment's; stored as an unsigned value of the format's
//                     bits rounded to the nearest (D32F: the float).
//   depth buffer      words 1876-1881 (a surface, nivra/g4_engine_words.h)
//                     or the binding; D16 (0x101D) 16 bits, D24X8 and D24S8
//                     (0x2032, 0x2033) depth in bits 8-31 and D24S8's
//                     stencil in bits 0-7, D32 (0x203F) 32 bits, D32F
//                     (0x2040) a float. Not smaller than the render target;
//                     a buffer outside video memory drops the draw.
//   word 1            bit 4 the stencil test (only on D24S8, else a fault and
//                     no stencil).
//   words 35, 37      front and back: bits 16-23 STENCILREF, 8-15
//                     STENCILMASK, 0-7 STENCILWRITEMASK. Words 36, 38 front
//                     and back: bits 0-2 PASS - 1, 3-5 ZFAIL - 1, 6-8 FAIL -
//                     1 (D3DSTENCILOP - 1: 0 keep, 1 zero, 2 replace, 3
//                     increment clamped, 4 decrement clamped, 5 invert, 6
//                     increment wrapping, 7 decrement wrapping), bits 16-18
//                     FUNC - 1. Back is a counter-clockwise triangle (the
//                     CCW_ states of two-sided stencil). The test is (ref &
//                     mask) FUNC (stencil & mask); FAIL when it fails, ZFAIL
//                     when the depth test fails, else PASS; the new value
//                     goes in under the write mask.
//   word 0 bit 20, 51 the alpha test: word 51 bits 12-14 ALPHAFUNC - 1, bits
//                     0-10 ALPHAREF scaled (1024 for 255, else (ref << 2) |
//                     (ref >> 6)); the fragment's alpha, rounded to 8 bits
//                     and scaled the same way, FUNC the reference passes.
//   word 2130         bits 0-3 the blend mode: 0 off, 1 one blend (the
//                     colour's factors and operation for alpha too), 6
//                     separate alpha; others a fault.
//   word 52           bits 0-3 SRCBLEND, 4-7 DESTBLEND, 8-10 BLENDOP, 12-15
//                     SRCBLENDALPHA, 16-19 DESTBLENDALPHA, 20-22 BLENDOPALPHA
//                     (bits 11 and 23, blending on and separate alpha, are
//                     word 2130's mode again). Factors D3DBLEND 1-15 (16 and
//                     17 do not fit four bits: 0 is a fault); BOTHSRCALPHA
//                     and BOTHINVSRCALPHA as the source factor set the
//                     destination factor too; operations D3DBLENDOP 1-5 (MIN
//                     and MAX take no factors), others a fault. The source
//                     and the result are clamped to 0-1; a target without
//                     alpha reads alpha 1.
//   words 53, 54      BLENDFACTOR: word 53 bits 0-23 its blue, green and red
//                     bytes, word 54 bits 0-7 its alpha.
//   word 83           bits 4 and 6 sRGB writes (not rendered: a fault).
//   word 0 bits 8-11  fog on: the colour becomes f C + (1 - f) fog colour.
//   word 112          bits 0-2 the table fog mode: 0 none (vertex fog: f is
//                     the fragment's vertex fog factor, the specular alpha
//                     of pre-transformed vertices), 3 EXP, 2 EXP2, 5
//                     LINEAR, others a fault; bit 4 the depth of table fog
//                     is z (w-based fog, bit 4 clear, is not rendered: a
//                     fault).
//   words 113, 114    the fog colour: word 113 bits 0-10 blue, 12-22 green,
//                     word 114 bits 0-10 red, each 10 fraction bits.
//   words 115, 119    FOGSTART, FOGEND: sign-less floats with 7 fraction
//                     bits (bits 0-23 are the float's bits 16-30). LINEAR
//                     f = (end - z) / (end - start) (0 when they are equal;
//                     words 117-118 carry the reciprocal to 4 fraction bits,
//                     not read); f clamped to 0-1.
//   word 120          bits 8-20 FOGDENSITY, a sign-less float with 5
//                     fraction bits (the float's bits 18-30): EXP f =
//                     e^-(density z), EXP2 f = e^-((density z)^2).
//   targets           A8R8G8B8 (0x2030), X8R8G8B8 (0x2031), R5G6B5 (0x1018),
//                     A1R5G5B5 (0x1019), X1R5G5B5 (0x101A), A4R4G4B4
//                     (0x101B), A8B8G8R8 (0x2038), X8B8G8R8 (0x2039),
//                     A2R10G10B10 (0x203A), A2B10G10R10 (0x203B); each
//                     channel rounded to the nearest of its bits; the X bits
//                     are written as ones under the alpha bit of the mask.
//   tiled surfaces    (surface word 4 bit 16, or the binding): tiles of 32
//                     bytes by 8 rows (256 bytes), tile rows of ceil(width /
//                     pixels per tile row); pixel (x, y) at tile x / p + row
//                     length (y / 8), byte b (x % p + p (y % 8)) within it,
//                     p = 32 / b pixels of b bytes.
//
// Winding: in screen space (y down) a triangle whose signed area
// (x1-x0)(y2-y0) - (x2-x0)(y1-y0) is positive is clockwise; D3DCULL_CW drops
// it, D3DCULL_CCW drops the negative ones.
//
// Rasterization follows Direct3D 9: vertices snapped to 1/16 pixel, pixel
// centres at integer coordinates, a pixel whose centre lies on an edge drawn
// only when the edge is a top or a left edge, so triangles that share an edge
// draw each pixel of it once. Pixels are clipped to the render target and,
// when the scissor is on, to the scissor rectangle. Colours are interpolated
// perspective-correct with the vertices' reciprocal w (linearly when one is
// not a positive finite number), each channel rounded to the nearest.
//
// The render target comes from the binding when it has one (has_target:
// target, primitive type and vertex layout all from the binding), else from
// the image words of nivra/g4_engine_words.h. The engine renders triangle
// lists, strips and fans of pre-transformed vertices (x, y, z, 1/w floats,
// then the D3DCOLOR diffuse colour, white when the vertex has none) in solid
// fill. State it does not render yet (the point and wireframe fill modes,
// lines, points, index data) becomes a fault entry of the draw, so a picture
// it cannot make right is never taken for one it made.
//
// The parts of the engine: engine3d_internal.h.
#pragma once
#include <cstdint>

namespace plat {

class ChipModel;

constexpr uint32_t kEng3dSelectRegisters = 0x00010000u;
constexpr uint32_t kEng3dSelectCommands = 0x00040000u;
constexpr uint32_t kEng3dSelectData = 0x00000000u;
constexpr uint32_t kEng3dSelectViewport = 0x00030000u;
constexpr uint32_t kEng3dLoadClass = 0x00030000u;  // bits 16-23 of a load select
constexpr uint32_t kEng3dDrawTag = 0x24;
constexpr uint32_t kEng3dSetupTag = 0x23;
constexpr uint32_t kEng3dViewportWords = 16;

// Image words and fields the engine reads.
constexpr uint32_t kEng3dRegControl0 = 0x00;
constexpr uint32_t kEng3dRegControl1 = 0x01;
constexpr uint32_t kEng3dRegRaster = 0x02;
constexpr uint32_t kEng3dRegBlendMode = 0x12;
constexpr uint32_t kEng3dRegDepthFunc = 0x13;
constexpr uint32_t kEng3dRegColorWrite0 = 0x53;
constexpr uint32_t kEng3dDepthWrite = 1u << 2;   // register 0x00
constexpr uint32_t kEng3dFogOn = 0xFu << 8;      // register 0x00
constexpr uint32_t kEng3dAlphaTestOn = 1u << 20; // register 0x00
constexpr uint32_t kEng3dStencilOn = 1u << 4;    // register 0x01
constexpr uint32_t kEng3dCullOn = 1u << 7;       // register 0x01
constexpr uint32_t kEng3dFlatShade = 1u << 0;    // register 0x02
constexpr uint32_t kEng3dCullCcw = 1u << 8;      // register 0x12

// Per-fragment words (engine3d_pixel.cpp): image word numbers.
constexpr uint32_t kEng3dDepthTest = 1u << 3;        // word 0
constexpr uint32_t kEng3dWordStencil = 35;           // 35-38: front masks, ops; back masks, ops
constexpr uint32_t kEng3dWordAlphaTest = 51;
constexpr uint32_t kEng3dWordBlend = 52;
constexpr uint32_t kEng3dWordBlendFactor = 53;       // 53-54
constexpr uint32_t kEng3dWordBlendMode = 2130;
constexpr uint32_t kEng3dWordFogMode = 112;
constexpr uint32_t kEng3dWordFogColor = 113;         // 113-114
constexpr uint32_t kEng3dWordFogStart = 115;
constexpr uint32_t kEng3dWordFogEnd = 119;
constexpr uint32_t kEng3dWordFogDensity = 120;
constexpr uint32_t kEng3dFogZ = 1u << 4;             // word 112: table fog of z
constexpr uint32_t kEng3dSrgbWrite = 0x50;           // word 83 bits 4 and 6

// Render-target formats, then depth-buffer formats (the layer format codes
// the engine reads from the image words, engine3d_pixel.cpp).
enum class Engine3dFormat : uint8_t {
    A8R8G8B8, X8R8G8B8,
    R5G6B5, A1R5G5B5, X1R5G5B5, A4R4G4B4, A8B8G8R8, X8B8G8R8, A2R10G10B10, A2B10G10R10,
    D16, D24X8, D24S8, D32, D32F,
};

struct Engine3dTarget {
    uint64_t offset = 0;  // in video memory
    uint32_t pitch = 0;   // bytes per row
    uint32_t width = 0, height = 0;
    Engine3dFormat format = Engine3dFormat::X8R8G8B8;
    bool tiled = false;   // in tiles of 32 bytes by 8 rows (the pitch is not read)
};

// Direct3D 9 primitive types.
constexpr uint32_t kEng3dPointList = 1, kEng3dLineList = 2, kEng3dLineStrip = 3, kEng3dTriangleList = 4,
                   kEng3dTriangleStrip = 5, kEng3dTriangleFan = 6;

struct Engine3dBinding {
    bool has_target = false;
    Engine3dTarget target;
    uint32_t primitive = kEng3dTriangleList;
    uint32_t vertex_words = 0;  // 0: the data words over the element count
    uint32_t diffuse_word = 4;  // word of the diffuse colour in a vertex
    bool indexed = false;       // the draw data are indices (not rendered yet)
    // The depth/stencil buffer; without one the image words of the depth
    // buffer say it (also when the binding gives the render target).
    bool has_depth = false;
    Engine3dTarget depth;
};

struct Engine3dStats {
    uint64_t draws = 0;      // draw commands run
    uint64_t triangles = 0;  // triangles set up
    uint64_t culled = 0;     // dropped by the cull mode
    uint64_t degenerate = 0; // of no area
    uint64_t pixels = 0;     // pixels past the tests, written under the colour write mask
};

}  // namespace plat
