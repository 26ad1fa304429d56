// Words of the generation-3 3D engine as the layer sends them and the chip
// reads them. A generation-3 packet is a target word and the words after
// it; the layer hands each one to the kernel as a counted block of the
// table port (nivra/command_words.h): the block header 0xFE03043C, the
// number of words, the target (written to the select register 0x43C), a
// filler word, then the words (each written to 0x440), padded to 16 bytes.
// So the kernel reads the generation-3 stream with the rules of every user
// buffer: the words are plain data of the table port.
//
// Targets:
//   0x00000000      a draw: the vertex-format word (register 0xEC), the
//                   primitive word (register 0xEE), the vertices, and the
//                   primitive word with bits 0x100300 as the closing word
//                   (written twice when the packet would end off an 8-byte
//                   boundary).
//   0x00010000      the general registers: register words (register number
//                   in bits 24-31, value in bits 0-23).
//   0x00020000 | k << 24  the register set of texture stage k (0-5).
//   0xFE020000      the chip set-up registers.
//   0x14030000      the sample-pattern block.
#pragma once
#include <cstdint>

#include "nivra/command_words.h"

namespace nivra {

constexpr uint32_t kG3PortRegister = 0x43Cu;  // the table port's select register; its data register follows
constexpr uint32_t kG3PortHeader = CmdHeader(kCmdFormIndexedStream, kG3PortRegister);
static_assert(kG3PortHeader == 0xFE03043Cu);
constexpr uint32_t kG3PortHeaderWords = kCmdHeaderWords;

constexpr uint32_t kG3TargetDraw = 0x00000000u;
constexpr uint32_t kG3TargetGeneralRegs = 0x00010000u;
constexpr uint32_t kG3TargetStageRegs = 0x00020000u;  // | stage << 24
constexpr uint32_t kG3TargetSetupRegs = 0xFE020000u;
constexpr uint32_t kG3TargetPattern = 0x14030000u;
constexpr uint32_t kG3Stages = 6;

// The surface address words (registers 0x10 and 0x40, and the texture
// level addresses) reach the chip through the kernel: the driver
// references the surface's allocation at each, and the kernel's patch
// writes (the allocation's address plus the offset the reference names) / 16
// into bits 0-23 of the word, keeping its register number. The address is
// 16-byte aligned and below 256 MiB, or the kernel refuses the buffer.
constexpr uint32_t kG3PatchAddress16 = 15;
constexpr uint64_t kG3AddressLimit = uint64_t{1} << 28;

constexpr uint32_t G3RegisterOf(uint32_t word) { return word >> 24; }
constexpr uint32_t G3ValueOf(uint32_t word) { return word & 0x00FFFFFFu; }

// General registers the engine reads.
constexpr uint32_t kG3RegMode = 0x00;         // main mode word
constexpr uint32_t kG3RegTargetAddress = 0x10;  // render target: offset in 16-byte units
constexpr uint32_t kG3RegTargetPitch = 0x11;    // bytes per row
constexpr uint32_t kG3RegTargetFormat = 0x12;   // bit 0: 32-bit pixels, else 16-bit (5-6-5)
constexpr uint32_t kG3RegDepthCompare = 0x15;   // bits 16-18: D3DCMPFUNC - 1
constexpr uint32_t kG3RegDepthAddress = 0x40;   // depth buffer: offset in 16-byte units
constexpr uint32_t kG3RegDepthPitch = 0x41;
constexpr uint32_t kG3RegDepthFormat = 0x42;    // bit 22: 32-bit depth (D24), else 16-bit
constexpr uint32_t kG3RegWriteMask = 0x43;      // colour write mask, low 24 bits (red, green, blue bytes)
constexpr uint32_t kG3RegWriteMaskAlpha = 0x44; // bits 0-7: the alpha byte of the mask
// Table fog: register 0x50 bits 0-3 the mode (0 none, 1 EXP, 2 EXP2, 3
// LINEAR, of the depth z); 0x51 the fog colour (D3DCOLOR red, green, blue);
// LINEAR's start and end as fractions of 24 bits (1.0 all ones) in 0x53
// and 0x57 (their bits 24-31 in 0x54 and 0x58 bits 0-7); the density times
// 1024 in 0x58 bits 8-20.
constexpr uint32_t kG3RegFogMode = 0x50;
constexpr uint32_t kG3RegFogColour = 0x51;
constexpr uint32_t kG3RegFogStart = 0x53, kG3RegFogStartHigh = 0x54;
constexpr uint32_t kG3RegFogEnd = 0x57, kG3RegFogEndHigh = 0x58;
constexpr uint32_t kG3FogNone = 0, kG3FogExp = 1, kG3FogExp2 = 2, kG3FogLinear = 3;
constexpr uint32_t kG3RegVertexFormat = 0xEC;
constexpr uint32_t kG3RegPrimitive = 0xEE;

// Mode-word bits.
constexpr uint32_t kG3ModeAlphaBlend = 0x1;
constexpr uint32_t kG3ModeBlendPair = 0x2;
constexpr uint32_t kG3ModeDepthWrite = 0x1000;  // with kG3ModeDepthTest
constexpr uint32_t kG3ModeDepthTest = 0x2000;
constexpr uint32_t kG3ModeStencil = 0x4000;
constexpr uint32_t kG3DepthFormat32 = 0x400000;

// Vertex-format word: the vertices of the draw that follows, as each
// primitive set-up writes it: bits 11-14 the words of a vertex after its
// four position words (x, y, z, 1/w), in which come, in this order, the
// diffuse colour when bit 10 is set, the specular colour when bit 9 is set,
// and bits 7-8 texture-coordinate sets (saturated at 3). Bits 0-5 are
// cleared by every primitive set-up.
constexpr uint32_t kG3FormatDiffuse = 1u << 10;
constexpr uint32_t kG3FormatSpecular = 1u << 9;
constexpr uint32_t kG3FormatTexShift = 7;
constexpr uint32_t kG3FormatTexBits = 3;
constexpr uint32_t kG3FormatExtraShift = 11;
constexpr uint32_t kG3FormatExtraBits = 0xF;
constexpr uint32_t kG3FormatLayoutMask = 0x7FFF80u;  // bits 7-14
constexpr uint32_t kG3PositionWords = 4;

// Primitive word: bits 16-19 the class, bits 0-8 the variant, bits 10-12
// the provoking vertex of flat shading; the closing word adds 0x100300.
constexpr uint32_t kG3PrimitiveClose = 0x100300u;
constexpr uint32_t kG3ClassPoints = 0, kG3ClassLines = 1, kG3ClassTriangles = 2, kG3ClassWire = 4;
constexpr uint32_t kG3VariantList = 0x000, kG3VariantLineStrip = 0x060, kG3VariantFan = 0x05C,
                   kG3VariantStripD3d = 0x063, kG3VariantStripGl = 0x078;
constexpr uint32_t G3ClassOf(uint32_t primitive_word) { return (primitive_word >> 16) & 0xF; }
constexpr uint32_t G3VariantOf(uint32_t primitive_word) { return primitive_word & 0x1FF; }
constexpr uint32_t G3ProvokingOf(uint32_t primitive_word) { return (primitive_word >> 10) & 7; }

}  // namespace nivra
