// The MPEG-2 decoder's register words on the row-B chips (0x4A60, 0x4A61,
// 0x4A70): the registers the driver's decoder programming (layer/video)
// writes and the layouts of the words it chooses itself. The chip model's
// decode engine (platform/chip) reads the same words.
//
// Level 1 (motion compensation with host residuals), per macroblock:
// vector words to kVdRegVector (two for frame motion, four for field
// motion: first forward, first backward, second forward, second backward),
// the four reference-selection words, the control word, then the residual
// of every coded block, block 0 first (16 words of 8-bit samples, 32 of
// 16-bit ones, four or two samples a word, little-endian, raster order).
#pragma once
#include <cstdint>

namespace nivra {

// Registers (byte addresses of the register window).
constexpr uint32_t kVdRegControl = 0xC00;      // picture control
constexpr uint32_t kVdRegMacroblock = 0xC04;   // macroblock control word
constexpr uint32_t kVdRegMode = 0xC0C;         // reset and mode
constexpr uint32_t kVdRegRefSel[4] = {0xC10, 0xC14, 0xC20, 0xC24};
constexpr uint32_t kVdRegVector = 0xC40;
constexpr uint32_t kVdRegTargetLuma = 0xC44;   // then target chroma, forward luma, chroma, backward luma, chroma
constexpr uint32_t kVdRegPitch = 0xC6C;
constexpr uint32_t kVdRegResetLast = 0xC78;
constexpr uint32_t kVdRegResidual = 0xC80;
constexpr uint32_t kVdRegTargetAgain = 0xCD4;  // target luma and chroma again
constexpr uint32_t kVdRegRunLevel = 0xD00;
constexpr uint32_t kVdRegMatrixSelect = 0xD80, kVdRegMatrixData = 0xD84;
constexpr uint32_t kVdRegFirst = 0xC00, kVdRegLast = 0xDA0;

// Pitch word: pitch >> 3 | pitch << 13.
constexpr uint32_t VdPitchWord(uint32_t pitch) { return pitch >> 3 | pitch << 13; }
constexpr uint32_t VdPitchOf(uint32_t word) { return word >> 13; }

// Picture control word: structure << 28 (1 top field, 2 bottom field,
// 3 frame) | prediction kind << 4 (1 intra, 2 forward, 3 backward).
constexpr uint32_t kVdControlStructureShift = 28;
constexpr uint32_t kVdFramePicture = 3;

// Macroblock control word.
constexpr uint32_t kVdMbColumnMask = 0xFF;          // bits 0-7
constexpr uint32_t kVdMbRowShift = 8;               // bits 8-15
constexpr uint32_t kVdMbIntra = 1u << 16;
constexpr uint32_t kVdMbMotionTypeShift = 17;       // bits 17-18: 1 field, 2 frame, 3 dual prime
constexpr uint32_t kVdMbForward = 1u << 19;
constexpr uint32_t kVdMbBackward = 1u << 20;
constexpr uint32_t kVdMbFieldResidual = 1u << 21;   // field DCT: luma blocks 0, 1 top field, 2, 3 bottom
constexpr uint32_t kVdMbPatternShift = 22;          // bits 22-27: bit 27 block 0 .. bit 22 block 5
constexpr uint32_t kVdMbSkipped = 1u << 28;
constexpr uint32_t kVdMbWideResidual = 1u << 29;    // 16-bit residual samples
constexpr uint32_t kVdMotionField = 1, kVdMotionFrame = 2, kVdMotionDual = 3;

// Vector word: horizontal in bits 0-15, vertical in bits 16-31, signed
// half samples (the vertical one in field lines for field motion).
constexpr int32_t VdVectorX(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
constexpr int32_t VdVectorY(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// Reference-selection word i (vector i): bit 0 the reference field
// (0 top, 1 bottom), bits 1-2 the picture structure, bits 3-4 the motion type.
constexpr uint32_t kVdRefSelBottom = 1;

}  // namespace nivra
