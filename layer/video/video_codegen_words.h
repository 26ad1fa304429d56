// The per-macroblock words of the extended-picture (14, 15) and WMV9/VC-1
// decode modes that the driver chooses itself: the macroblock header word,
// the mode 14/15 macroblock record and its register words. The vector,
// motion-flags, edge-mask and overlap words of VC-1 are in video_vc1.h.
#pragma once
#include "platform/base/types.h"

// Decoder registers of these modes (byte addresses of the register window).
constexpr ULONG kVdecRegControl = 0xC00;
constexpr ULONG kVdecRegHeader = 0xC04;     // macroblock header word
constexpr ULONG kVdecRegFlags = 0xC08;      // motion flags (VC-1), coded pattern (14/15)
constexpr ULONG kVdecRegOptions = 0xC0C;
constexpr ULONG kVdecRegSlotFirst = 0xC44;  // five pairs 0xC44/0xC48 .. 0xC64/0xC68
constexpr ULONG kVdecRegPitch = 0xC6C;
constexpr ULONG kVdecRegIntensity = 0xC74;
constexpr ULONG kVdecRegFiller = 0xCA4;
constexpr ULONG kVdecRegSize = 0xCA0;
constexpr ULONG kVdecRegCd0 = 0xCD0;
constexpr ULONG kVdecRegTargetLuma = 0xCD4, kVdecRegTargetChroma = 0xCD8;
constexpr ULONG kVdecRegWork = 0xD14;
constexpr ULONG kVdecRegListIndex = 0xD1C, kVdecRegListData = 0xD20;
constexpr ULONG kVdecRegStart = 0xD98;

// Macroblock header word (0xC04) of the WMV9/VC-1 writers.
constexpr ULONG kVdecMbMaskBits = 0x3F;        // bits 0-5: the block mask of the vector encoder (block 0 in bit 5)
constexpr ULONG kVdecMbIntra = 1u << 6;
constexpr ULONG kVdecMbForward = 1u << 8;
constexpr ULONG kVdecMbBackward = 1u << 9;
constexpr ULONG kVdecMbFourVectors = 1u << 10;
constexpr ULONG kVdecMbColumnShift = 16;       // bits 16-23
constexpr ULONG kVdecMbRowShift = 24;          // bits 24-31

// Macroblock control record of the WMV9/VC-1 modes (the published host
// residual records): address, type, skip and residual word, pattern code,
// overflow word, then four vectors of two signed 16-bit components. Intra
// pictures use the first 12 bytes only.
constexpr ULONG kVc1RecordIntraBytes = 12;
constexpr ULONG kVc1RecordInterBytes = 28;
constexpr ULONG kVc1RecordVectors = 12;        // offset of the first vector

// Mode 14/15 macroblock record (232 bytes for P and B slices, 96 for I):
//   0 u16 address, 2 u16 type, 4 u32 coded-block pattern,
//   8 sixteen list-0 vectors (s16 horizontal, s16 vertical),
//   72 sixteen list-1 vectors, 136 four list-0 reference positions (one
//   per 8x8 partition), 140 four list-1 positions; the rest is reserved.
constexpr ULONG kMode14RecordInterBytes = 232;
constexpr ULONG kMode14RecordIntraBytes = 96;
constexpr ULONG kMode14Vectors0 = 8, kMode14Vectors1 = 72;
constexpr ULONG kMode14Refs0 = 136, kMode14Refs1 = 140;
constexpr ULONG kMode14NoReference = 0xFF;     // a position beyond its list

// Register words of one mode 14/15 macroblock:
//   {0xC04, column | row << 8 | (type & 0xFF) << 16 | slice type << 24},
//   {0xC08, coded-block pattern}; for P and B slices then four
//   {0xC10 + 4p, list-0 slot | list-1 slot << 8} (kMode14NoReference for a
//   partition without a reference of that list) and the 32 vectors as
//   {0xC40, horizontal & 0xFFFF | vertical << 16}, list 0 first.
constexpr ULONG kMode14RegRefs = 0xC10;
constexpr ULONG kMode14RegVector = 0xC40;
constexpr ULONG Mode14HeaderWord(ULONG column, ULONG row, ULONG type, ULONG slice_type) {
    return (column & 0xFF) | (row & 0xFF) << 8 | (type & 0xFF) << 16 | (slice_type & 0xFF) << 24;
}
