// How the generation-4 driver's register image reaches the 3D engine, and the
// image words this driver gives the state whose register layout it chooses
// itself (render target, depth buffer, texture binding, vertex layout,
// primitive type). The driver (layer/hw3d, layer/draw) writes these words;
// the chip model's 3D engine (platform/chip) reads them.
//
// Register banks. The image has more words than a register word can number
// (eight bits): image word n is register n % 0xC0 of bank n / 0xC0. A run of
// register words goes in a 0xFE020440 block whose target word (the value
// written to 0x43C) is 0x10000 + bank, so words of bank 0 keep the target
// 0x10000 and two words of different banks never share a register. Numbers
// 0x90-0x9B of bank 0 are the pixel program's control words (image words
// 144-155 carry nothing else).
//
// Addresses are video-memory offsets split into a low word (bits 0-23) and a
// high word (bits 24-47); sizes are in the low 24 bits of their word.
#pragma once
#include <cstdint>

namespace nivra {

constexpr uint32_t kG4BankWords = 0xC0;
constexpr uint32_t kG4RegisterBlockTarget = 0x10000;  // + bank
constexpr uint32_t kG4ImageWordCount = 2347;
constexpr uint32_t kG4Banks = (kG4ImageWordCount + kG4BankWords - 1) / kG4BankWords;
constexpr uint32_t kG4ProgramControlFirst = 0x90;  // bank 0, twelve words
constexpr uint32_t kG4ProgramControlWords = 12;

// The pixel program's control words (bank 0). 0x92: the texture word count
// in bits 16-23, the ALU instruction count in bits 0-15. The program order,
// which the instruction words do not carry: 0x91 bit 0 set when the program
// begins with an ALU instruction (else with a texture word); 0x93-0x94 the
// texture set and 0x97-0x9A the ALU set, 24 bits a word (bit i of a set in
// bit i % 24 of its word i / 24): after texture word i the program goes on
// with ALU instructions (it always does after the last texture word), after
// ALU instruction i with texture words.
constexpr uint32_t kG4ProgramStart = 0x91;
constexpr uint32_t kG4ProgramCounts = 0x92;
constexpr uint32_t kG4ProgramTexOrder = 0x93;  // two words
constexpr uint32_t kG4ProgramAluOrder = 0x97;  // four words
constexpr uint32_t kG4ProgramOrderBits = 24;

constexpr uint32_t G4BankOf(uint32_t word) { return word / kG4BankWords; }
constexpr uint32_t G4NumberOf(uint32_t word) { return word % kG4BankWords; }
constexpr uint32_t G4WordOf(uint32_t bank, uint32_t number) { return bank * kG4BankWords + number; }

// A surface the engine draws into or reads: six words.
constexpr uint32_t kG4SurfAddressLow = 0;   // bits 0-23 of the offset
constexpr uint32_t kG4SurfAddressHigh = 1;  // bits 24-47
constexpr uint32_t kG4SurfPitch = 2;        // bytes per row
constexpr uint32_t kG4SurfSize = 3;         // width in bits 0-11, height in bits 12-23 (4096 stored as 0)
constexpr uint32_t kG4SurfFormat = 4;       // layer format code in bits 0-15; bit 16 tiled; bit 17 (depth buffer) the depth test on; bit 23 bound
constexpr uint32_t kG4SurfWords = 6;
constexpr uint32_t kG4SurfTiled = 1u << 16;
// The depth buffer's format word: the depth test is on (Direct3D's ZENABLE).
// Word 0 bit 3 says a depth buffer of a testable kind is bound whatever
// ZENABLE is (and dither sets it too), so the test itself is told here;
// the stencil test still uses the buffer with the depth test off.
constexpr uint32_t kG4SurfDepthTest = 1u << 17;
constexpr uint32_t kG4SurfBound = 1u << 23;

// Render target 0 and the depth/stencil buffer.
constexpr uint32_t kG4WordRenderTarget = 1870;  // six words
constexpr uint32_t kG4WordDepthBuffer = 1876;   // six words

// The vertex layout of the draw data and the primitive type.
//   1882: bits 0-7 the vertex size in words; bits 8-11 the primitive type
//         (Direct3D 9 numbering, 1 point list .. 6 triangle fan); bits 12-14
//         the data form: 0 inline vertices, 2 16-bit indices, 4 32-bit
//         indices (then the vertices come from the stream words below).
//   1883: bits 0-7 the word of the diffuse colour, bits 8-15 of the specular
//         colour (0xFF: the vertex has none); bits 16-19 the number of
//         texture coordinates; bits 20-23 the word of the point size (0xF:
//         none).
//   1884, 1885: the word of texture coordinates 0-3 and 4-7, six bits each
//         (coordinate i at bits 6 (i % 4)).
//   1886: the components of each coordinate minus one, two bits each
//         (coordinate i at bits 2i).
//   1887, 1888: the address of stream 0's vertex 0 (low, high); 1889 its
//         stride in bytes. Read only for index data.
constexpr uint32_t kG4WordVertexLayout = 1882;
constexpr uint32_t kG4WordVertexColors = 1883;
constexpr uint32_t kG4WordTexCoordWords = 1884;  // two words
constexpr uint32_t kG4WordTexCoordSizes = 1886;
constexpr uint32_t kG4WordStreamLow = 1887;
constexpr uint32_t kG4WordStreamHigh = 1888;
constexpr uint32_t kG4WordStreamStride = 1889;
constexpr uint32_t kG4VertexNone = 0xFF;
constexpr uint32_t kG4DataInline = 0, kG4DataIndex16 = 2, kG4DataIndex32 = 4;

// The vertex program of the draws (the chip with hardware vertex programs).
//   1890: bits 0-8 the number of instructions of the program in the vertex
//         instruction memory (load memory 0x40, four words an instruction)
//         that runs on every vertex; 0: none, the vertices are screen-space
//         as the layout words above say. Bits 9-17 the last instruction of
//         its main part (subroutines follow it).
//   1891 + i: what feeds input register i of the program (i = 0-15): bits
//         0-9 the byte offset of its element in the vertex (of the draw data,
//         or for index data in a vertex of its stream); bits 10-14 the
//         element's Direct3D 9 declaration type (D3DDECLTYPE 0-16); bits
//         15-18 the element's stream (index data; 0 for inline data); bit 23
//         fed (an input not fed reads (0, 0, 0, 1)).
//   1908 + 4 k (k = 0-15): stream k of index data for the program's inputs,
//         four words: the address of its vertex 0 (low, high), its stride in
//         bytes, and its frequency: bits 0-21 the divider the application
//         set, bit 22 indexed data, bit 23 instance data (D3D9's
//         D3DSTREAMSOURCE_INDEXEDDATA and _INSTANCEDATA; a stream of instance
//         data is read at vertex 0, the draw's one instance). Read only for
//         index data with a program (1887-1889 stay the screen-space road's).
// The constants are load memory 0x41, four words a register: float c0-c255
// at registers 0-255, integer i0-i15 at 256-271, boolean b0-b15 at 272-287
// (the value in x), the driver's registers D0-D31 at 288-319.
constexpr uint32_t kG4WordVertexProgram = 1890;
constexpr uint32_t kG4WordVertexInputs = 1891;  // sixteen words
constexpr uint32_t kG4VertexInputs = 16;
constexpr uint32_t kG4VertexProgramCountBits = 0x1FF, kG4VertexProgramLastShift = 9;
constexpr uint32_t kG4VertexInputTypeShift = 10, kG4VertexInputOffsetBits = 0x3FF;
constexpr uint32_t kG4VertexInputFed = 1u << 23;
constexpr uint32_t kG4VertexInputStreamShift = 15, kG4VertexInputStreamBits = 0xF;
constexpr uint32_t kG4WordStreams = 1908;  // four words a stream
constexpr uint32_t kG4Streams = 16, kG4StreamWords = 4;
constexpr uint32_t kG4StreamAddressLow = 0, kG4StreamAddressHigh = 1, kG4StreamStride = 2, kG4StreamFrequency = 3;
constexpr uint32_t kG4StreamDividerBits = 0x3FFFFF;
constexpr uint32_t kG4StreamIndexedData = 1u << 22, kG4StreamInstanceData = 1u << 23;
constexpr uint32_t G4StreamWord(uint32_t stream, uint32_t k) { return kG4WordStreams + kG4StreamWords * stream + k; }

// 1907: bit 0 dither (Direct3D's DITHERENABLE). Word 0 bit 3 carries it too,
// where it shares the bit with "a depth buffer is bound"; this word is the
// dither alone.
constexpr uint32_t kG4WordDither = 1907;
constexpr uint32_t kG4DitherOn = 1u << 0;

// The texture of sampler s: words from the sampler's block (55 words from
// 987 + 55 s; words 0-4 are its LOD, filter, address and border words).
//   +5 .. +10: level 0 as a surface (the six words above);
//   +11: bits 0-3 the number of levels (1-12);
//   +12 + 3 (l - 1) .. +14 + 3 (l - 1) for levels l = 1-11 (G4SamplerLevelWord):
//   address low, address high, pitch (each level's size is the one above
//   halved, at least 1).
//   +45: bits 0-1 the texture's kind: 0 a 2D texture, 1 a cube map (the
//   words above are face 0's; face f's level l lies f times the face stride
//   after face 0's), 2 a cube map or volume whose faces or slices do not
//   lie as these words say, 3 a volume (the words above are slice 0's of
//   each level; bits 2-13 the depth of level 0, level l's being it halved l
//   times, at least 1; the slices of level l follow each other its pitch
//   times its rows apart, its rows those of level 0 halved l times, rounded
//   up, at least 1, in 4-row units for the block formats); +46, +47 the face
//   stride in bytes (low, high), of a volume +46 the rows of level 0.
constexpr uint32_t kG4SamplerKind = 45;
constexpr uint32_t kG4SamplerFaceStride = 46;  // two words
constexpr uint32_t kG4SamplerKind2d = 0, kG4SamplerKindCube = 1, kG4SamplerKindCubeApart = 2, kG4SamplerKindVolume = 3;
constexpr uint32_t kG4SamplerDepthShift = 2, kG4SamplerDepthBits = 0xFFF;
constexpr uint32_t kG4SamplerBlockFirst = 987;
constexpr uint32_t kG4SamplerBlockWords = 55;
constexpr uint32_t kG4SamplerTexture = 5;
constexpr uint32_t kG4SamplerLevels = 11;
constexpr uint32_t kG4SamplerLevelFirst = 12;
constexpr uint32_t kG4MaxLevels = 12;
// Only samplers 0-7 carry texture words: the blocks of samplers 8-15 share
// words with the coordinate, wrap and viewport words (1819-1854).
constexpr uint32_t kG4EngineSamplers = 8;
constexpr uint32_t G4SamplerWord(uint32_t s, uint32_t k) { return kG4SamplerBlockFirst + kG4SamplerBlockWords * s + k; }
// The first of level l's three words within a sampler block (l = 1-11).
constexpr uint32_t G4SamplerLevelWord(uint32_t l) { return kG4SamplerLevelFirst + 3 * (l - 1); }

// The address words reach the chip through the kernel: the driver sends them
// in a counted block (0xFE03043C, count, 0x10000 + bank) and references the
// surface's allocation at each; the kernel's patch writes the allocation's
// address plus the offset the reference names into bits 0-23 of the word,
// keeping its register number: bits 0-23 of the address in the low word
// (this patch form), bits 24-47 in the high word (the next form).
constexpr uint32_t kG4PatchAddressLow = 13;
constexpr uint32_t kG4PatchAddressHigh = 14;

static_assert(kG4SamplerLevelFirst + 3 * (kG4MaxLevels - 1) <= kG4SamplerKind &&
                  kG4SamplerFaceStride + 2 <= kG4SamplerBlockWords,
              "levels and kind fit the sampler block");
static_assert(G4SamplerWord(kG4EngineSamplers, 0) <= 1819, "texture words stay below the coordinate words");
static_assert(kG4WordRenderTarget >= kG4SamplerBlockFirst + kG4SamplerBlockWords * 16, "after the samplers");
static_assert(kG4WordVertexInputs + kG4VertexInputs <= kG4WordDither && kG4WordDither < 1999, "before the stipple pattern");
static_assert(kG4WordDither < kG4WordStreams && G4StreamWord(kG4Streams, 0) <= 1999, "stream words before the stipple pattern");
static_assert(kG4VertexInputStreamBits + 1 == kG4Streams &&
                  (kG4VertexInputStreamBits << kG4VertexInputStreamShift) < kG4VertexInputFed &&
                  (kG4VertexInputOffsetBits >> kG4VertexInputTypeShift) == 0 &&
                  (0x1Fu << kG4VertexInputTypeShift) < (1u << kG4VertexInputStreamShift),
              "an input word's fields do not overlap");
static_assert(G4WordOf(G4BankOf(2346), G4NumberOf(2346)) == 2346 && G4BankOf(2346) < kG4Banks, "banks cover the image");

}  // namespace nivra
