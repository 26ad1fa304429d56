// DxgkDdiPresent: a blit, a colour fill or a flip of the graphics kernel
// becomes a DMA buffer, with one packet sequence per destination
// sub-rectangle, ended by the tail that Render uses (render.h).
//
// A blit between allocations of the same depth, not stretched, whose pitches
// the 2D engine can take (multiples of 8 bytes) is a 2D screen-to-screen
// copy; stretching, depth conversion, the layer's video formats and other
// pitches go to the 3D engine, which draws the destination rectangle as a
// textured quad. Both read the allocations' addresses from the allocation
// list: placed allocations are written at once, and a patch location is
// emitted for every address word when the graphics kernel gives a patch
// list, so that DxgkDdiPatch can write them again.
//
// 2D registers (register-window offsets): 0x00 command, 0x04 mode (bit 31
// and the depth field), 0x08 source position, 0x0C destination position
// (y << 16 | x), 0x10 size ((height - 1) << 16 | (width - 1)), 0x18 colour
// (fill colour or colour key), 0x30 / 0x34 source / destination base
// (video-memory offset / 8), 0x38 pitches (destination / 8 in bits 16-29,
// source / 8 in bits 0-13).
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_display.h"

// Below this the buffer is not looked at.
constexpr uint32_t kPresentMinDmaSize = 80;
// Space that must remain before each sub-rectangle.
constexpr uint32_t kPresentBltSpace = 204;
constexpr uint32_t kPresentFillSpace = 172;

// Depth fields of the 2D engine by the layer's format codes.
constexpr uint32_t kPresentDepth8 = 0x000;
constexpr uint32_t kPresentDepth16 = 0x100;
constexpr uint32_t kPresentDepth32 = 0x300;
constexpr uint32_t kFormatP8 = 0x802;
constexpr uint32_t kFormatR5G6B5 = 0x1018;
constexpr uint32_t kFormatA8R8G8B8 = 0x2030;
constexpr uint32_t kFormatStaging = 0x2031;
constexpr uint32_t kFormatVideo1 = 0x1024;  // the layer's video formats: always the 3D engine
constexpr uint32_t kFormatVideo2 = 0x102A;

// 2D registers and command words.
constexpr uint32_t kReg2dCommand = 0x00;
constexpr uint32_t kReg2dMode = 0x04;
constexpr uint32_t kReg2dSourcePos = 0x08;
constexpr uint32_t kReg2dDestPos = 0x0C;
constexpr uint32_t kReg2dSize = 0x10;
constexpr uint32_t kReg2dColour = 0x18;
constexpr uint32_t kReg2dPattern = 0x2C;
constexpr uint32_t kReg2dSourceBase = 0x30;
constexpr uint32_t kReg2dDestBase = 0x34;
constexpr uint32_t kReg2dPitch = 0x38;
constexpr uint32_t k2dModeEnable = 0x80000000u;
constexpr uint32_t k2dCopy = 0xCC000001u;           // source copy, start
constexpr uint32_t k2dRightToLeft = 0x4000;         // positions name the right column
constexpr uint32_t k2dBottomToTop = 0x8000;         // positions name the bottom row
constexpr uint32_t k2dSourceColourKey = 0x10000;    // source pixels equal to the colour are not copied
constexpr uint32_t k2dDestColourKey = 0x20000;      // only destination pixels equal to the colour change
constexpr uint32_t k2dSolidFill = 0xF0002001u;
// The 2D flush after each copy: one value for register 0x326C.
constexpr uint32_t k2dFlushHeader = 0xFE04326Cu;
constexpr uint32_t k2dFlushValue = 0xC2C00000u;

// 3D engine: state and vertex tables through the table port.
constexpr uint32_t k3dStateHeader = 0xFE03043Cu;
constexpr uint32_t k3dVertexHeader = 0xFE020440u;
constexpr uint32_t k3dStateSelect = 0x20030000u;
constexpr uint32_t k3dVertexSelect = 0x21030000u;
constexpr uint32_t k3dStateWords = 8;  // destination base, pitch, format; source base, pitch, format, size; filter
constexpr uint32_t k3dVertexWords = 16;  // four corners of x, y, u, v (floats)

// The 2D depth field of a format code (bits per pixel for codes the table
// does not name); false when the depth cannot be drawn.
bool PresentDepthField(uint32_t format, uint32_t bits_per_pixel, uint32_t* depth);

// STATUS_SUCCESS; STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER when the space (or
// the patch list) runs out before the last sub-rectangle: what was written
// is ended with the tail and handed back, and MultipassOffset names the next
// sub-rectangle; STATUS_ILLEGAL_INSTRUCTION for a request that cannot be
// built (allocations missing or outside local video memory, rectangles
// outside them, a depth the engines do not draw); STATUS_INVALID_PARAMETER
// for missing arguments. A flip without a buffer succeeds at once.
NTSTATUS DxgkDdiPresent(HANDLE context, DXGKARG_PRESENT* args);
