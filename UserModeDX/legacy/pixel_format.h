// Translation of the older driver model's pixel-format descriptions into the
// layer's surface format codes (bits per pixel in bits 8-15).
#pragma once
#include <cstdint>
#include "UserModeDX/front/surface_formats.h"
#include "layer/core/layer_context.h"

// The code of a format the layer has no surface for; its bit count is 255.
constexpr ULONG kLegacyFormatNotServed = 0xFFFFFFFF;
constexpr ULONG kLegacyNotServedBits = 255;
// Flag the out description gains for a FOURCC format.
constexpr ULONG kLegacyPfTranslatedFourCc = 0x100000;
// Private FOURCC codes: motion-compensation data and its companion.
constexpr ULONG kLegacyFourCcMotionComp = D3dFourCc('M', 'C', 'D', 'A');
constexpr ULONG kLegacyFourCcMotionCompAux = D3dFourCc('M', 'C', 'D', 'B');

// Copies `in` to `out`, sets the out bit count and returns the layer code,
// or kLegacyFormatNotServed (bit count 255). `force_alpha` asks for an
// alpha channel where the description names none.
ULONG D3dTranslatePixelFormat(const LegacyPixelFormat* in, LegacyPixelFormat* out, bool force_alpha);
// The same, then the substitutions the context's option words ask for.
ULONG D3dTranslateSurfacePixelFormat(const LayerContext* ctx, const LegacyPixelFormat* in, LegacyPixelFormat* out,
                                     bool force_alpha);

// Option bits the substitutions read.
constexpr ULONG kLegacyOptNv12AsMotionAux = 0x400;        // driver option flags
constexpr uint64_t kLegacyAppFormat111As114 = 0x800000;    // per-application option flags
constexpr uint64_t kLegacyAppDepth16As24 = 0x2000000;
