// The words the video operations compose for the video processor and the
// overlay engines (layouts in nivra/video_engine_words.h): the scaling and
// origin words of a scaled copy, the colour-space words of the colour
// controls and of a blit's ProcAmp values, and the overlay's colour keys.
#pragma once
#include "layer/core/subobjects.h"
#include "layer/video/video_proc_ops.h"

// Engine flags of the last scaling computation.
constexpr ULONG kVideoScaleUpH = 0x1000000, kVideoScaleUpV = 0x2000000, kVideoScaleDownH = 0x4000000,
                kVideoScaleDownV = 0x8000000, kVideoScaleFlagsKeep = 0xF0FFFFFF;

// The scaling word of a copy from `source` to `dest`; `one_less` takes the
// source height one line less. *flags loses the four scaling flags and
// gains those of the axes that scale. False (nothing changed) for a
// rectangle that is empty or one pixel wide or high on either side.
bool VideoScalingWord(const VideoRect& source, const VideoRect& dest, bool one_less, ULONG* word, ULONG* flags);
// The origin word of a source rectangle in a surface of layer format
// `format` (0 at (0, 0)).
ULONG VideoOriginWord(const VideoRect& source, ULONG format);
// Bytes a pixel of a layer format (the code's second byte: 32 bits 4,
// 16 bits 2, else 1).
ULONG VideoFormatBytes(ULONG format);

// Colour controls of the overlay: brightness (neutral 750), contrast and
// saturation (neutral 10000), hue in degrees (neutral 0).
struct VideoColourControls {
    LONG brightness, contrast, hue, saturation;
};
constexpr VideoColourControls kVideoColourNeutral = {750, 10000, 0, 10000};
void VideoColourControlWords(const VideoColourControls& controls, ULONG words[2]);
// The colour-adjust words of a blit's ProcAmp values (brightness -100..100,
// contrast and saturation 0..10, hue -180..180 degrees).
struct VideoProcAmp {
    float brightness, contrast, hue, saturation;
};
void VideoColourAdjustWords(const VideoProcAmp& amp, ULONG words[2]);
// The words of a luma offset (brightness offset already applied), contrast
// and saturation gains and hue angle in radians.
void VideoPackColourWords(double brightness, double contrast, double saturation, double angle, ULONG words[2]);

// Colour-key forms of the overlay's key flags.
constexpr ULONG kVideoKey8 = 4, kVideoKey555 = 8, kVideoKey565 = 0x10, kVideoKey32 = 0x20, kVideoKeyYuv = 0x40;
// A key in the engine's order (green, red, blue); `ten_bit` the 10-bit
// component form. Other forms are kept as given.
ULONG VideoColourKeyWord(ULONG form, ULONG key, bool ten_bit);
