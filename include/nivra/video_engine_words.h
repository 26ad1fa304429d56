// The video window's processor and overlay words: the registers the
// driver's video operations (layer/video) write for the scaled,
// colour-converted copy and for the two overlay engines, and the layouts
// of the words the driver composes. The chip model's video processor and
// overlay engines (platform/chip) read the same words.
//
// Registers are byte offsets of the video window; a register packet whose
// base flag is set adds kVwWindowBase to each.
#pragma once
#include <cstdint>

namespace nivra {

constexpr uint32_t kVwWindowBase = 0x2000;

// The video processor, bank 1 (0x380-0x3FC with the colour pair
// 0x284/0x288) and bank 2 (0x13C0-0x13F8 with 0x2C4/0x2C8): one register
// block each, at the same offsets from its start.
struct VwProcessorBank {
    uint32_t colour[2];     // colour-space words A, B
    uint32_t sub_pitch;     // sub-picture pitch word (kVwSubValid)
    uint32_t sub_offset;    // sub-picture video-memory offset
    uint32_t sub_palette;   // written 16 times: the sub-picture palette
    uint32_t origin;        // origin word
    uint32_t start;         // control word | kVwStart, then | kVwLatch
    uint32_t luma;          // source (or reference) luma offset
    uint32_t chroma;        // source (or reference) chroma offset
    uint32_t source_format;
    uint32_t source_size;
    uint32_t control2;
    uint32_t scaling;
    uint32_t dest_offset;
    uint32_t dest_pitch;
    uint32_t source_pitch;  // pitch word (kVwReference: the reference pitch)
};
constexpr VwProcessorBank kVwBank1 = {{0x284, 0x288}, 0x3C0, 0x3C4, 0x3C8, 0x3CC, 0x3D0, 0x3D4, 0x3D8,
                                      0x3DC, 0x3E0, 0x3E4, 0x3E8, 0x3EC, 0x3F4, 0x3F8};
constexpr VwProcessorBank kVwBank2 = {{0x2C4, 0x2C8}, 0x13C0, 0x13C4, 0x13C8, 0x13CC, 0x13D0, 0x13D4, 0x13D8,
                                      0x13DC, 0x13E0, 0x13E4, 0x13E8, 0x13EC, 0x13F4, 0x13F8};
// The scaled copy's second scaler pair (new scaler) and its pitch-less
// destination register.
constexpr uint32_t kVwScaleH = 0x3B0, kVwScaleV = 0x3B4;

// Start register: bit 0 starts the copy, bit 4 latches the next frame.
constexpr uint32_t kVwStart = 0x1, kVwLatch = 0x10;
// Control word bits.
constexpr uint32_t kVwControlReference = 0x800000;
constexpr uint32_t kVwControlBobEven = 0x170000, kVwControlBobOdd = 0x170020;
constexpr uint32_t kVwControlFieldEven = 0x130000, kVwControlFieldOdd = 0x130020;
constexpr uint32_t kVwControlOddBit = 0x20;  // the field taken is the odd (bottom) one
constexpr uint32_t kVwControlFieldMask = 0x170020;

// Pitch words: pitch & 0x1FF0 in the low bits.
constexpr uint32_t kVwPitchMask = 0x1FF0;
constexpr uint32_t kVwSubValid = 0x10000;          // sub-picture pitch word: the palette is valid
constexpr uint32_t kVwPitchReference = 0xC0000000; // source pitch word with a reference sample
constexpr uint32_t kVwOffsetMask = 0x1FFFFFF0;

// Source-format word: the destination's pixel form in bits 28-29, the
// source's in bits 30-31.
constexpr uint32_t kVwDestMask = 0x30000000;
constexpr uint32_t kVwDestYuy2 = 0x00000000, kVwDestR5G6B5 = 0x10000000, kVwDestX8R8G8B8 = 0x30000000;
constexpr uint32_t kVwSourceNv12 = 0x80000000;  // 0xC0000000 also names NV12 (a field-ordered form)
constexpr uint32_t kVwSourceMask = 0xC0000000;

// Source-size word: (height - 1) | (width in bytes - 1) << 16.
constexpr uint32_t VwSourceSize(uint32_t width_bytes, uint32_t height) {
    return (height - 1) | (width_bytes - 1) << 16;
}
constexpr uint32_t VwSourceHeight(uint32_t word) { return (word & 0xFFFF) + 1; }
constexpr uint32_t VwSourceWidthBytes(uint32_t word) { return (word >> 16) + 1; }

// Origin word: the source's first byte column (even pixel × bytes a
// pixel) in bits 16-31, its first row in bits 0-15.
constexpr uint32_t VwOriginX(uint32_t word) { return word >> 16; }
constexpr uint32_t VwOriginY(uint32_t word) { return word & 0xFFFF; }

// Scaling word: the horizontal half in bits 0-12, the vertical half in
// bits 16-28. A half is 0 (no scaling), 0x800 | f (enlarging) or
// 0x1800 | f (reducing) with f the 11-bit step: source pixels a
// destination pixel advances, in units of 1/2048 (enlarging:
// f = (S - 1) / (D - 1) × 2048; reducing: f = D / S × 2048, the inverse step).
constexpr uint32_t kVwScaleUp = 0x800, kVwScaleDown = 0x1800, kVwScaleStep = 0x7FF, kVwScaleKind = 0x1800;
constexpr uint32_t kVwScaleVerticalShift = 16;

// Destination-pitch word: pitch & 0x1FF0, the destination height - 1 in
// bits 16-27. Second control word: the destination width - 1 in bits
// 16-27, 0x11 in the low bits with a reference picture.
constexpr uint32_t VwDestPitch(uint32_t pitch, uint32_t height) {
    return (pitch & kVwPitchMask) | ((height - 1) & 0xFFF) << 16;
}
constexpr uint32_t VwControl2(uint32_t width) { return ((width - 1) & 0xFFF) << 16; }
constexpr uint32_t VwDestHeight(uint32_t word) { return ((word >> 16) & 0xFFF) + 1; }
constexpr uint32_t VwDestWidth(uint32_t word) { return ((word >> 16) & 0xFFF) + 1; }
// The engine's filter (enlarging and reducing alike): a destination pixel
// at position p takes the source at p × step / 2048 (enlarging) or
// p × 2048 / step (reducing), linear between its two neighbours, with
// the source edge repeated. Chroma is filtered on its own grid, co-sited
// with the even luma samples (half the luma position); a 4:2:0 source's
// chroma row is the one of the luma row's half.

// Colour-space words (A into colour[0], B into colour[1]). Chroma
// terms are sign (top bit of the field) and magnitude in eighths; the luma
// gain is in sixteenths; the luma offset is a signed byte with three
// fraction bits.
//   A: bits 0-7 luma offset (two's complement integer), 8-13 Cr to R,
//      14-19 Cb to R, 20-22 offset fraction, 24-28 luma gain.
//   B: bits 0-5 Cr to B, 8-13 Cb to B, 16-20 Cr to G, 24-28 Cb to G.
// R = gain × Y + offset + CrR × Cr + CbR × Cb, and so on, with Cb and Cr
// less 128. The neutral words are the BT.601 studio-range conversion.
constexpr uint32_t kVwColourNeutralA = 0x13000DED, kVwColourNeutralB = 0x13171000;
struct VwColourField {
    uint32_t word, shift, bits;
};
constexpr VwColourField kVwCrR = {0, 8, 6}, kVwCbR = {0, 14, 6}, kVwCrB = {1, 0, 6}, kVwCbB = {1, 8, 6},
                        kVwCrG = {1, 16, 5}, kVwCbG = {1, 24, 5};
constexpr uint32_t kVwGainShift = 24, kVwGainBits = 5, kVwOffsetFractionShift = 20;
// The value of a sign-magnitude chroma field, in eighths.
constexpr int32_t VwChromaEighths(const uint32_t words[2], VwColourField f) {
    const uint32_t v = (words[f.word] >> f.shift) & ((1u << f.bits) - 1);
    const int32_t magnitude = static_cast<int32_t>(v & ((1u << (f.bits - 1)) - 1));
    return (v >> (f.bits - 1)) ? -magnitude : magnitude;
}
constexpr uint32_t VwGainSixteenths(const uint32_t words[2]) { return (words[0] >> kVwGainShift) & 0x1F; }
// The luma offset in eighths.
constexpr int32_t VwOffsetEighths(const uint32_t words[2]) {
    return static_cast<int32_t>(static_cast<int8_t>(words[0] & 0xFF)) * 8 +
           static_cast<int32_t>((words[0] >> kVwOffsetFractionShift) & 7);
}

// Overlay engines. The primary's control 0x230 (bit 0 on, bit 31 output 1,
// bit 25 through the processor), window 0x234-0x26C with the start
// address 0x254; the secondary's control 0x2A0, window 0x2A4-0x2C0. The
// update register 0x298 latches the primary on bit 31, the secondary on
// bit 30.
constexpr uint32_t kOvPrimaryControl = 0x230, kOvPrimaryStart = 0x254, kOvSecondaryControl = 0x2A0,
                   kOvSecondaryStart = 0x2A4, kOvUpdate = 0x298;
constexpr uint32_t kOvUpdatePrimary = 0x80000000, kOvUpdateSecondary = 0x40000000;
constexpr uint32_t kOvControlOn = 0x1, kOvControlOutput1 = 0x80000000, kOvControlProcessor = 0x2000000;
// Either engine's control word also mirrors the window left-right (bit 4)
// or up-down (bit 5) and shows one field of the surface (bit 27; bit 26
// names the odd, bottom one).
constexpr uint32_t kOvControlMirrorX = 0x10, kOvControlMirrorY = 0x20, kOvControlField = 0x8000000,
                   kOvControlOddField = 0x4000000;
// The window words, primary / secondary.
constexpr uint32_t kOvPrimaryPitch = 0x23C, kOvPrimaryWindowStart = 0x240, kOvPrimaryWindowEnd = 0x244,
                   kOvPrimarySource = 0x24C;
constexpr uint32_t kOvSecondaryPitch = 0x2AC, kOvSecondaryWindowStart = 0x2B0, kOvSecondaryWindowEnd = 0x2B4,
                   kOvSecondarySource = 0x2B8;
// Window corner words: x in bits 16-31, y in bits 0-15. Source word: the
// source width in pixels in bits 16-31, its height in bits 0-15.
constexpr uint32_t OvCorner(uint32_t x, uint32_t y) { return x << 16 | (y & 0xFFFF); }
// Colour keys: destination 0x220 / 0x264 (secondary 0x280), source low
// 0x228 and high 0x22C. Key words hold green in bits 16-23, red in 8-15,
// blue in 0-7 (the 10-bit form: green 20-29, red 10-19, blue 0-9).
constexpr uint32_t kOvDestKey = 0x220, kOvDestKey2 = 0x264, kOvSecondaryDestKey = 0x280, kOvSourceKeyLow = 0x228,
                   kOvSourceKeyHigh = 0x22C;
constexpr uint32_t kOvKeyHighSecondary = 0x80000000, kOvKeyHighTenBit = 0x40000000;

}  // namespace nivra
