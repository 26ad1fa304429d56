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
//   0x00000000  draw data: the vertices or indices of the draw command
//               before it.
//   0x00030000  the viewport block: 16 words (values in bits 0-23) x, y,
//               width, height, min z and max z (sign-less floats), scissor
//               on, scissor left, top, right, bottom (right and bottom
//               exclusive, as Direct3D 9's scissor rectangle), five zeros.
//   0xMM03OOOO  other loads: memory MM (0x20 pixel instructions, 0x21
//               texture instructions, 0x22 pixel constants, 0x10-0x14 and
//               0x30 up the other blocks of the state upload, 0x40 vertex
//               instructions, 0x41 vertex constants) from word OOOO; kept;
//               the pixel program reads 0x20-0x22, the vertex program 0x40
//               and 0x41 (below), the others are not interpreted.
//   0x00FE0000, 0xFE020000 and every select with 0x02 in bits 16-23: the
//               tables the kernel's engine reinitialisation writes; accepted,
//               nothing kept.
// Any other select, or data for a select with nothing to feed, is a fault.
// When a 0xFE03 block announces the draw data, the draw runs at its last
// word; draw data the CPU writes word by word run at the next select.
//
// The generation-3 front (a chip of generation 3, ChipAddEngine3d): the
// table port takes the generation-3 packets instead (nivra/g3_engine_words.h:
// the select is the packet's target, the data its words). The general,
// stage and set-up register words are kept by register number; each draw
// packet is drawn at its closing word through the engine above, with the
// words its registers stand for: the render target of registers 0x10-0x12
// (16-byte units, pitch, 32-bit or 5-6-5 pixels) clipped to the rectangle of
// registers 0x70 and 0x71, the depth buffer of 0x40-0x42 with the test and
// writes of mode-word bits 0x2000 and 0x1000 and the function of register
// 0x15, the colour write mask of 0x43 and 0x44, blending (mode bit 0x1, the
// factor codes and operations of 0x34-0x37, the blend factor of 0x39 and
// 0x3C), flat shading when the primitive word names a provoking vertex, the
// wireframe class, table fog of z (mode, colour, start, end and density
// of registers 0x50-0x58), and the vertices the vertex-format word lays
// out (position, diffuse, specular). Texture coordinates and the stencil
// test are faults; the alpha test, the texture stages, specular and depth
// bias are not read.
//
// Register readings (from what the emit handlers put into each image word,
// and from Direct3D 9's definition of the state they come from):
//   0x00 (word 0)     bit 2 depth write (ZENABLE and ZWRITEENABLE with a
//                     depth surface); bit 20 alpha test on; bits 8-11 fog
//                     on; bits 12-15 specular on (SPECULARENABLE without a
//                     pixel shader): the specular colour's red, green and
//                     blue are added to the colour after the pixel program
//                     (the texture stages), before the alpha test and fog,
//                     the sum clamped to 0-1.
//   0x01 (word 1)     bit 4 stencil on; bit 7 culling on (D3DCULL_CW or
//                     D3DCULL_CCW).
//   0x02 (word 2)     bit 0 flat shading (D3DSHADE_FLAT, the colour of the
//                     triangle's first vertex); bits 4-5 the fill mode
//                     (D3DFILLMODE: 1 point, 2 wireframe, 3 solid; 0, never
//                     written, is taken as solid).
//   word 2130         bits 0-3 the blend mode (0 off, 1 one blend, 6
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
//   word 0            bit 3 a depth surface is bound (the dither bit shares
//                     it: without a depth buffer it tests nothing); bit 2
//                     depth writes, tested too (needs a depth buffer:
//                     without one a fault, written nowhere). The test itself
//                     is on when the depth buffer's format word has bit 17
//                     (ZENABLE), so dither never turns it on.
//   word 19           bits 16-18 ZFUNC - 1: the fragment's depth FUNC the
//                     stored depth passes (D3DCMPFUNC - 1: 0 never, 1 less,
//                     2 equal, 3 less-equal, 4 greater, 5 not-equal, 6
//                     greater-equal, 7 always; the same codes below).
//   viewport 4, 5     min z and max z, sign-less floats with 15 fraction
//                     bits (bits 0-22 are the float's bits 8-30): the depth
//                     is min z + z (max z - min z), z the fragment's, plus
//                     the depth bias (words 22-24), clamped to 0-1; stored as an unsigned value of the
//                     format's bits rounded to the nearest (D32F: the float).
//   words 22-24       the depth bias, two singles: DEPTHBIAS in word 22 bits
//                     0-23 and word 23 bits 0-7 (its top byte), the slope
//                     scale SLOPESCALEDEPTHBIAS in word 24 bits 0-23 and word
//                     23 bits 8-15. As Direct3D 9 defines it, the depth is
//                     offset by DEPTHBIAS + SLOPESCALEDEPTHBIAS m, m the
//                     triangle's maximum depth slope max(|dz/dx|, |dz/dy|) in
//                     the viewport's depth range per pixel (0 for lines and
//                     points; the point and wireframe fills of a triangle
//                     take the triangle's). A float that is not finite is 0.
//                     A depth the pixel program writes is not biased.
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
//   word 83           bits 4 and 6 sRGB writes: red, green and blue (clamped
//                     to 0-1) become sRGB, c <= 0.0031308 ? 12.92 c : 1.055
//                     c^(1/2.4) - 0.055, before blending (which takes the
//                     target's values as they are) and the write; alpha is
//                     not converted.
//   word 0 bits 8-11  fog on: the colour becomes f C + (1 - f) fog colour.
//   word 112          bits 0-2 the table fog mode: 0 none (vertex fog: f is
//                     the fragment's vertex fog factor, the specular alpha
//                     of pre-transformed vertices, the fog output of a
//                     vertex program), 3 EXP, 2 EXP2, 5 LINEAR, others a
//                     fault; bit 4 the depth of table fog is z; clear, it is
//                     w (the projection's w, the reciprocal of the
//                     fragment's interpolated 1/w; z when the vertices' 1/w
//                     are not positive finite numbers).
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
//   word 1907         bit 0 dither: on a 16-bit target each colour channel
//                     of b bits is floor(c (2^b - 1) + t) with t the
//                     threshold kEng3dDither[y % 4][x % 4] (an ordered 4x4
//                     matrix) instead of the nearest; alpha is not
//                     dithered, nor are targets of more bits.
//   targets           A8R8G8B8 (0x2030), X8R8G8B8 (0x2031), R5G6B5 (0x1018),
//                     A1R5G5B5 (0x1019), X1R5G5B5 (0x101A), A4R4G4B4
//                     (0x101B), A8B8G8R8 (0x2038), X8B8G8R8 (0x2039),
//                     A2R10G10B10 (0x203A), A2B10G10R10 (0x203B); each
//                     channel rounded to the nearest of its bits; the X bits
//                     are written as ones under the alpha bit of the mask.
//                     Luminance targets L8 (0x805), A8L8 (0x1029), L16
//                     (0x1028) take the red channel as their luminance; the
//                     float targets R32F (0x203E), G16R16F (0x203D), R16F
//                     (0x102C) take red (and green) as singles or halves,
//                     not clamped to 0-1 (nor dithered); channels a target
//                     lacks read 1 for blending.
//   tiled surfaces    (surface word 4 bit 16, or the binding): tiles of 32
//                     bytes by 8 rows (256 bytes), tile rows of ceil(width /
//                     pixels per tile row); pixel (x, y) at tile x / p + row
//                     length (y / 8), byte b (x % p + p (y % 8)) within it,
//                     p = 32 / b pixels of b bytes.
//
// Cylindrical wrap (D3DRS_WRAP0-7): words 1830 and 1831 hold coordinate
// sets 0-3 and 4-7, set k in bits 2-3 of its nibble k % 4: bit 3 (of the
// nibble's bits 2-3, the higher) wraps u, bit 2 v. A wrapped component of a
// triangle's (a line's) other vertices is moved by whole units to within
// half a unit of the first vertex's before interpolation, so that it goes
// the shorter way round the cylinder; the sampler's addressing then maps it.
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
// the image words of nivra/g4_engine_words.h. The engine renders every
// primitive type of pre-transformed vertices in every fill mode. State it
// does not render becomes a fault entry of the draw, so a picture it cannot
// make right is never taken for one it made.
//
// Vertex fetch and primitive assembly (from the layout words 1882-1889 when
// the binding has no target; the binding's road reads its own primitive
// type, vertex size and diffuse word, and has no stream for index data):
//   - A vertex is x, y, z, 1/w (floats, words 0-3), then what the layout
//     names: the diffuse and specular D3DCOLORs (white, and 0, when the
//     vertex has none), texture coordinate i's components from its word
//     (components it lacks 0, the fourth 1), the point size (a float). The
//     vertex fog factor is the specular alpha (1 without a specular colour),
//     interpolated like the colours.
//   - Index data: 16-bit indices two a word, the first in bits 0-15, in
//     exactly (N + 1) / 2 words (an odd N leaves the last word's second half
//     unread); 32-bit ones in N words. Index i names the vertex at the stream
//     address + i * stride of video memory. Every element of a draw is
//     fetched and checked before anything is drawn: a vertex outside video
//     memory is a BusAddress fault and drops the draw.
//   - An unknown data form, a primitive type outside 1-6, a vertex of fewer
//     than 4 words, a word the layout names past the vertex, more than 8
//     texture coordinates, or data of another length than the count says are
//     BadDraw faults; the draw is dropped.
//   - Each draw command is a batch of its own: lists, strips and fans begin
//     anew with its data. The writers restart a strip two vertices back after
//     an even number of triangles, a fan with the centre and the last vertex,
//     a line strip one vertex back, so a split draw draws what one would.
//   - Lines follow the major-axis rule of Direct3D's reference rasterizer,
//     not the diamond-exit rule: the axis of the larger extent (x when they
//     are equal) takes the pixel centres from the first vertex's on, the
//     second's left out (a strip draws a shared vertex once; the driver sends
//     nothing for LASTPIXEL); across it the pixel whose centre is nearest the
//     line, half way going to the greater coordinate. One pixel wide; colours,
//     texture coordinates and fog perspective-correct with 1/w, depth linear;
//     flat shading gives the first vertex's colours.
//   - Points: the vertex's size when the layout has one, else word 2137,
//     clamped to word 2138 (minimum) and word 2137 (maximum). Both words hold
//     a reduced float, a single's bits 8-30 ("15 fraction bits": the
//     mantissa's), as the point-size handler writes them. The square of that
//     size around the vertex covers the pixel centres with left <= x < right
//     and top <= y < bottom (the top-left rule of the two triangles Direct3D 9
//     draws for a point); size 0 draws nothing. With point sprites (word 1 bit
//     21) every texture coordinate is (u, v, 0, 1), u and v running 0-1 over
//     the square from its top left, taken at the pixel centres.
//   - The fill mode (word 2 bits 4-5) applies to triangles after set-up and
//     culling: wireframe draws the edges v0-v1, v1-v2, v2-v0 as lines in the
//     triangle's order, point fill its three vertices as points; flat shading
//     gives them the first vertex's colours; their fragments keep the
//     triangle's facing.
//   - The set-up word's bits 11, 10 and 9 draw the edges 0-1, 1-2 and 2-0 of
//     the triangles of the next draw command, in the order of its data (a
//     fan's triangle: the centre, then its two vertices); a draw without a
//     set-up word before it draws every edge.
//
// The vertex program (engine3d_vertex.cpp; the chip with hardware vertex
// programs). Word 1890 bits 0-8 give the number of instructions n of the
// program in load memory 0x40 (four words each, instruction i at word 4i),
// bits 9-17 the last instruction of its main part; n = 0: the vertices are
// screen-space (above). Otherwise the program (platform/vertex) runs on
// every element's vertex:
//   - input register i (words 1891 + i) reads its element at the word's byte
//     offset (bits 0-9) of the vertex: of the inline data, or for index data
//     of the vertex the index names in the word's stream k (bits 15-18),
//     words 1908 + 4 k: the address of its vertex 0 (low, high; bits 0-23
//     and 24-47), its stride, its frequency (bit 23 instance data: the
//     stream is read at vertex 0 whatever the index, the draw being one
//     instance; bits 0-22 not read), so element i of the draw at address +
//     index * stride + offset. Every element of every vertex of the draw
//     must lie in video memory (its type's bytes), checked before anything
//     is drawn, else a BusAddress fault drops the draw; the stream words
//     1887-1889 are not read with a program. Decoded by its declaration
//     type (bits 10-14) as
//     Direct3D 9 expands it: FLOAT1-4, D3DCOLOR as (red, green, blue,
//     alpha), UBYTE4 and SHORT2/4 as integers, UBYTE4N, SHORT2N/4N (-32767
//     to 32767, -32768 read as -1), USHORT2N/4N normalised, UDEC3 and DEC3N
//     (10 bits a component), FLOAT16_2/4; missing components 0, the fourth
//     1; an input not fed (bit 23 clear) reads (0, 0, 0, 1). An input past
//     the inline vertex, a type above 16 or a program not all loaded is a
//     fault of the draw; the layout word's vertex size may be below 4 words.
//   - the constants come from load memory 0x41 (nivra/g4_engine_words.h:
//     c0-c255, i0-i15, b0-b15, D0-D31), registers not loaded read 0.
//   - output 0 is the clip-space position, 2 and 3 the diffuse and specular
//     colours (clamped to 0-1; unwritten: white and black), 6 the fog factor
//     (x; unwritten: 1), 7 the point size (x; unwritten: word 2137), 8-15
//     texture coordinates 0-7 (lanes not written are 0, w 1).
//   - primitives are clipped against 0 <= z <= w, w > 0 and a guard band of
//     |x|, |y| <= 64 w (beyond the viewport, so it never cuts a visible
//     pixel), every output linear in clip space; a clipped triangle is drawn
//     as a fan from its first remaining vertex, the edges the clip made not
//     drawn by a wireframe; a point is dropped when its position is outside.
//   - then divided by w and mapped as the compile driver's registers say
//     (layer/shader/ff_vs_constants.h): x' = x / w D0.x + D1.x, y' = y / w
//     D0.y + D1.y, 1/w; the depth is z / w, which the per-fragment side maps
//     to the viewport's depth range (viewport words 4 and 5).
//
// The pixel program (engine3d_program.cpp, engine3d_texture.cpp). Control
// word 0x92 (image word 146) gives the loaded program's counts: texture
// words in bits 16-23, ALU instructions in bits 0-15; both 0 (no program):
// the pixel takes its diffuse colour. Otherwise the ALU instructions are
// words 0 .. 4n-1 of load memory 0x20 (four words each), the texture words
// words 0 .. m-1 of memory 0x21, and the program order the control words
// 0x91, 0x93-0x94 and 0x97-0x9A of nivra/g4_engine_words.h. Constant n is
// words 4n .. 4n+3 of memory 0x22 (n below 64; c32-c47 are the upper bank
// the driver loads at 0x22030080); a word with bits 24-31 clear is the
// driver's converted form (24-bit two's complement, 12 fraction bits),
// any other an IEEE single. Inputs: v0 the diffuse colour, v1 the specular
// colour, texture registers t0-t7 the eight texture coordinates (t8-t15
// start at 0); the pixel is colour output 0. A texture kill discards the
// fragment. A program of more words than the chip holds, words not all
// loaded, an opcode, register file, destination or texture operation the
// interpreter does not know, or a sampler from 8 up is one fault for the
// draw, and the draw is dropped. An ALU instruction that writes output 4
// (the depth output) makes its x the fragment's depth for the depth test
// and write, as it stands (no viewport mapping; clamped to 0-1); a kill
// leaves it unused.
//
// Textures. Sampler s (0-7) reads the texture its binding gives, else its
// texture words (from 987 + 55 s + 5, g4_engine_words.h); an unbound
// sampler (bit 23 of its format word clear) samples (0, 0, 0, 1). Formats
// (layer codes): A8R8G8B8, X8R8G8B8, A8B8G8R8, X8B8G8R8, A2R10G10B10,
// A2B10G10R10, R5G6B5, A1R5G5B5, X1R5G5B5, A4R4G4B4, X4R4G4B4, L8, L16, A8
// (colour 0), A8L8, G16R16, the floats R16F, G16R16F and R32F (channels
// they lack read 1), and the block-compressed DXT1, DXT2/3 and DXT4/5
// (codes 0x400, 0x807, 0x809 as bits 0-15 of the format word leave them);
// linear, or tiled (format word bit 16: every level in the tiles of render
// targets, the pitch not read; a tiled block format is a fault). A cube map
// (kind word 987 + 55 s + 45 = 1, g4_engine_words.h): the texture words are
// face 0's, face f lies f times the face stride (words +46, +47) after it;
// a sample of direction (x, y, z), the texture word's first three
// coordinates, takes the face of the major axis (+X 0, -X 1, +Y 2, -Y 3, +Z
// 4, -Z 5; x before y before z when equal) at ((sc / ma + 1) / 2, (tc / ma +
// 1) / 2) as Direct3D 9 defines sc, tc and ma, clamped at the face's edges,
// its level from the direction's derivatives over 2 ma; kind 2 (faces not
// at one stride) is a fault. A volume (kind 3, its depth in bits 2-13):
// each level's slices its pitch times its rows apart (level 0's rows in
// word +46, halved for each level; g4_engine_words.h), the third
// coordinate w picking them as u and v pick texels (slice k centred at (k +
// 0.5) / depth, point: the slice under w, bilinear: the two around it
// blended, trilinear with the linear mip filter), addressed by the address
// word's bits 6-8 (W); the level from u and v alone. Every
// level that can be sampled (0 up to the LOD word's maximum) must lie in
// video memory with a pitch of at least one row, else the draw is dropped
// with a fault; the engine never reads outside video memory.
//   987 + 55 s (LOD word): bits 0-5 the most detailed level used (Direct3D
//     9's MAXMIPLEVEL), bits 6-11 the least detailed, bits 12-21 the bias
//     (10-bit two's complement, 5 fraction bits); both levels are clamped
//     to the texture's levels.
//   988 + 55 s (filter word): bits 7-9 the magnification filter, bits 4-6
//     the minification filter (0 point; 1 linear, 2 anisotropic and 3 the
//     kernel filters all sampled bilinear); bits 0-3 the mip filter (0 none,
//     1 the nearest level, 2 linear between the two nearest). Bits 10-15
//     repeat the filters and are not read.
//   989 + 55 s (address word): bits 0-2 U, bits 3-5 V: 2 wrap, 3 mirror,
//     1 clamp, 0 border, 7 mirror once; any other code is a fault.
//   990, 991 + 55 s: the border colour, red, green and blue in bits 16-23,
//     8-15, 0-7 of the first, alpha in bits 0-7 of the second.
// Texels are sampled as Direct3D 9 does: texel i covers [i, i + 1) / size;
// point sampling takes the texel under the coordinate, bilinear the four
// around it at texel centres. The level of detail is log2 of the longer of
// the footprint's two axes in level-0 texels (the coordinates' screen
// derivatives, from the triangle's coordinate planes; 0 for a dependent
// read or a primitive without planes), plus the LOD word's bias and, for a
// biased sample (operation 3), the coordinate's w. At most 0 the
// magnification filter samples the most detailed level; above it the
// minification filter samples that level without a mip filter, else the
// level of detail clamped to the two levels picks one level or blends two.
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
constexpr uint32_t kEng3dRegDepthFunc = 0x13;
constexpr uint32_t kEng3dRegColorWrite0 = 0x53;
constexpr uint32_t kEng3dDepthWrite = 1u << 2;   // register 0x00
constexpr uint32_t kEng3dFogOn = 0xFu << 8;      // register 0x00
constexpr uint32_t kEng3dSpecularOn = 0xFu << 12; // register 0x00
constexpr uint32_t kEng3dAlphaTestOn = 1u << 20; // register 0x00
constexpr uint32_t kEng3dStencilOn = 1u << 4;    // register 0x01
constexpr uint32_t kEng3dCullOn = 1u << 7;       // register 0x01
constexpr uint32_t kEng3dFlatShade = 1u << 0;    // register 0x02
constexpr uint32_t kEng3dCullCcw = 1u << 8;      // word 2130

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
constexpr uint32_t kEng3dWordDepthBias = 22;        // 22-24: DEPTHBIAS and SLOPESCALEDEPTHBIAS
constexpr uint32_t kEng3dWordWrap = 1830;            // 1830-1831: cylindrical wrap of sets 0-3, 4-7
// The ordered dither of 16-bit targets (word 1907 bit 0): a channel of b
// bits at pixel (x, y) is floor(c (2^b - 1) + kEng3dDither[y % 4][x % 4]),
// the thresholds of the 4x4 Bayer matrix, (m + 0.5) / 16.
constexpr float kEng3dDither[4][4] = {
    {0.5f / 16, 8.5f / 16, 2.5f / 16, 10.5f / 16},
    {12.5f / 16, 4.5f / 16, 14.5f / 16, 6.5f / 16},
    {3.5f / 16, 11.5f / 16, 1.5f / 16, 9.5f / 16},
    {15.5f / 16, 7.5f / 16, 13.5f / 16, 5.5f / 16},
};

// Render-target formats, then depth-buffer formats (the layer format codes
// the engine reads from the image words, engine3d_pixel.cpp).
enum class Engine3dFormat : uint8_t {
    A8R8G8B8, X8R8G8B8,
    R5G6B5, A1R5G5B5, X1R5G5B5, A4R4G4B4, A8B8G8R8, X8B8G8R8, A2R10G10B10, A2B10G10R10,
    R32F, G16R16F, R16F, L8, A8L8, L16,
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

// A texture the binding gives a sampler (tests): level 0's size and format,
// and each level's address and pitch (level l is level 0 halved l times, at
// least 1). It stands for the sampler's texture words; the sampler's LOD,
// filter, address and border words still come from the image.
constexpr uint32_t kEng3dSamplers = 8;
constexpr uint32_t kEng3dMaxLevels = 12;
struct Engine3dTexture {
    bool bound = false;
    uint32_t format = 0x2030;  // layer format code (0x2030 A8R8G8B8)
    uint32_t width = 0, height = 0;
    uint32_t levels = 1;
    uint64_t offset[kEng3dMaxLevels] = {};  // in video memory
    uint32_t pitch[kEng3dMaxLevels] = {};   // bytes per row (of 4x4 blocks for DXT formats)
};
struct Eng3dFragment;  // engine3d_internal.h

struct Engine3dBinding {
    bool has_target = false;
    Engine3dTarget target;
    uint32_t primitive = kEng3dTriangleList;
    uint32_t vertex_words = 0;  // 0: the data words over the element count
    uint32_t diffuse_word = 4;  // word of the diffuse colour in a vertex
    Engine3dTexture texture[kEng3dSamplers];  // bound ones replace their sampler's texture words
    bool indexed = false;       // the draw data are indices (the binding has no stream for them: a fault)
    // Tests: called with every fragment the rasterizer hands on, before the
    // per-fragment operations (whatever the target's road).
    void (*probe)(void* user, const Eng3dFragment& f) = nullptr;
    void* probe_user = nullptr;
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
