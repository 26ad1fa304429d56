// Byte-level converters between 8-bit RGBA layouts and the 16- and 32-bit
// layouts of common texture uploads, so that those take one stage and never
// pass through floats, and the byte base-format fixes that may precede them.
// Every converter takes a pixel count, the source span and the destination.
#pragma once
#include <cstddef>
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"

using DirectSpanConverter = void (*)(int pixels, const uint8_t* in, uint8_t* out);

void __glRgbBytesTo565(int pixels, const uint8_t* in, uint8_t* out);
void __glBgrBytesTo565(int pixels, const uint8_t* in, uint8_t* out);
void __glRgbaBytesTo1555(int pixels, const uint8_t* in, uint8_t* out);
void __glBgraBytesTo1555(int pixels, const uint8_t* in, uint8_t* out);
void __glRgbaBytesTo4444(int pixels, const uint8_t* in, uint8_t* out);
void __glBgraBytesTo4444(int pixels, const uint8_t* in, uint8_t* out);
void __glRgbaBytesToBgra(int pixels, const uint8_t* in, uint8_t* out);
void __glRgbBytesToBgra(int pixels, const uint8_t* in, uint8_t* out);
void __glBgrBytesToBgra(int pixels, const uint8_t* in, uint8_t* out);
void __glRgba16ToBgra(int pixels, const uint8_t* in, uint8_t* out);
void __glRgb16ToBgra(int pixels, const uint8_t* in, uint8_t* out);
void __glRgbaWordToBgra(int pixels, const uint8_t* in, uint8_t* out);
void __glBgraWordToBgra(int pixels, const uint8_t* in, uint8_t* out);
void __glRgbaBytesToRed(int pixels, const uint8_t* in, uint8_t* out);
void __glCopyBgraPixels(int pixels, const uint8_t* in, uint8_t* out);

// The plain copy stage: `bytes` bytes unchanged.
void __glCopySpanBytes(size_t bytes, const uint8_t* in, uint8_t* out);

// A direct path: the optional byte base-format fix, then the converter
// (null when no converter is needed at all).
struct DirectSpanPath {
    DirectSpanConverter baseFix;
    DirectSpanConverter convert;
};

// The direct path for a source and destination format and type and the
// base internal format of the image written; false when the pair takes the
// general stage lists. The caller has already ruled out zoom, transfer,
// misalignment and clamping.
bool __glPickDirectSpanPath(GLenum srcFormat, GLenum srcType, GLenum dstFormat, GLenum dstType, GLenum baseFormat,
                            DirectSpanPath* path);

// The byte base-format fix for a source layout and base format, or null
// when the base format needs none or has none for that source.
DirectSpanConverter __glPickDirectBaseFix(GLenum srcFormat, GLenum srcType, GLenum baseFormat);
