// The fields of a layer surface object and of its 128-byte surface
// description that the kernel-mode driver reads when user mode creates an
// allocation for the surface (the allocation private data carries their
// user-mode addresses). Only these offsets are fixed across the boundary;
// the rest of the surface object is the layer's own business. The kernel
// probes kSurfaceObjectProbeSize bytes of the object before it reads.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nivra {

constexpr uint32_t kSurfaceObjectProbeSize = 1152;
constexpr uint32_t kSurfaceDescriptionSize = 128;

// Byte offsets inside the surface object.
constexpr uint32_t kSurfFlagsOffset = 48;
constexpr uint32_t kSurfFormatOffset = 60;
constexpr uint32_t kSurfWidthOffset = 380;
constexpr uint32_t kSurfHeightOffset = 384;
constexpr uint32_t kSurfPitchPixelsOffset = 396;
constexpr uint32_t kSurfAlignedHeightOffset = 400;
constexpr uint32_t kSurfPitchBytesOffset = 408;
constexpr uint32_t kSurfBitsPerPixelOffset = 412;
constexpr uint32_t kSurfTilesPerRowOffset = 420;

// Bits of the flags word.
constexpr uint32_t kSurfFlagTiled = 1u << 1;
constexpr uint32_t kSurfFlagOverlay = 1u << 4;
constexpr uint32_t kSurfFlagNotCpuVisible = 1u << 28;

// Layer format codes the kernel meets.
constexpr uint32_t kSurfFormatP8 = 0x802;
constexpr uint32_t kSurfFormatR5G6B5 = 0x1018;
constexpr uint32_t kSurfFormatA8R8G8B8 = 0x2030;
constexpr uint32_t kSurfFormatStaging = 0x2031;  // X8R8G8B8-style staging surface
constexpr uint32_t kSurfFormatVideo1 = 0x1024;
constexpr uint32_t kSurfFormatVideo2 = 0x102A;

// The surface object as far as the kernel reads it (the probed span).
struct SurfaceKernelFields {
    uint8_t Reserved0[48];
    uint32_t Flags;            // 48: kSurfFlag*
    uint8_t Reserved1[8];
    uint32_t FormatCode;       // 60: layer format code
    uint8_t Reserved2[316];
    uint32_t Width;            // 380: pixels
    uint32_t Height;           // 384: rows
    uint8_t Reserved3[8];
    uint32_t PitchPixels;      // 396
    uint32_t AlignedHeight;    // 400: height rounded up to whole tiles
    uint8_t Reserved4[4];
    uint32_t PitchBytes;       // 408
    uint32_t BitsPerPixel;     // 412
    uint8_t Reserved5[4];
    uint32_t TilesPerRow;      // 420
    uint8_t Reserved6[kSurfaceObjectProbeSize - 424];
};

static_assert(sizeof(SurfaceKernelFields) == kSurfaceObjectProbeSize);
static_assert(offsetof(SurfaceKernelFields, Flags) == kSurfFlagsOffset);
static_assert(offsetof(SurfaceKernelFields, FormatCode) == kSurfFormatOffset);
static_assert(offsetof(SurfaceKernelFields, Width) == kSurfWidthOffset);
static_assert(offsetof(SurfaceKernelFields, Height) == kSurfHeightOffset);
static_assert(offsetof(SurfaceKernelFields, PitchPixels) == kSurfPitchPixelsOffset);
static_assert(offsetof(SurfaceKernelFields, AlignedHeight) == kSurfAlignedHeightOffset);
static_assert(offsetof(SurfaceKernelFields, PitchBytes) == kSurfPitchBytesOffset);
static_assert(offsetof(SurfaceKernelFields, BitsPerPixel) == kSurfBitsPerPixelOffset);
static_assert(offsetof(SurfaceKernelFields, TilesPerRow) == kSurfTilesPerRowOffset);

// Byte offsets inside the 128-byte surface description.
constexpr uint32_t kSurfDescVidPnSourceIdOffset = 60;
constexpr uint32_t kSurfDescRefreshNumeratorOffset = 96;
constexpr uint32_t kSurfDescRefreshDenominatorOffset = 100;

struct SurfaceDescriptionFields {
    uint8_t Reserved0[60];
    uint32_t VidPnSourceId;        // 60
    uint8_t Reserved1[32];
    uint32_t RefreshNumerator;     // 96
    uint32_t RefreshDenominator;   // 100
    uint8_t Reserved2[kSurfaceDescriptionSize - 104];
};

static_assert(sizeof(SurfaceDescriptionFields) == kSurfaceDescriptionSize);
static_assert(offsetof(SurfaceDescriptionFields, VidPnSourceId) == kSurfDescVidPnSourceIdOffset);
static_assert(offsetof(SurfaceDescriptionFields, RefreshNumerator) ==
              kSurfDescRefreshNumeratorOffset);
static_assert(offsetof(SurfaceDescriptionFields, RefreshDenominator) ==
              kSurfDescRefreshDenominatorOffset);

}  // namespace nivra
