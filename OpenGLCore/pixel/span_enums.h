// The GL formats, types and internal type codes that the compressed-format
// and direct span converters are chosen by.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"
#include "OpenGLCore/core/gl_enums.h"

// Internal type codes of the block formats (a 4x4 block per element).
constexpr uint32_t kPixelTypeDxt1Rgb = 0x2ffff;
constexpr uint32_t kPixelTypeDxt1Rgba = 0x3ffff;
constexpr uint32_t kPixelTypeDxt3 = 0x4ffff;
constexpr uint32_t kPixelTypeDxt5 = 0x5ffff;
