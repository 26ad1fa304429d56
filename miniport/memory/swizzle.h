// Swizzling ranges: the chip's 16 unswizzling apertures that give the CPU a
// linear view of a tiled or rotated allocation (or of one level, cube face
// or volume slice of it). Range r is programmed at 0x1E00 + 32 r: control,
// +4 start, +8 end, +0xC reciprocal of the pitch, +0x10 pitch word, +0x14
// size word.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_display.h"

constexpr uint32_t kRegSwizzleBase = 0x1E00;
constexpr uint32_t kSwizzleStride = 32;
constexpr uint32_t kSwizzleControl = 0x00;
constexpr uint32_t kSwizzleStart = 0x04;
constexpr uint32_t kSwizzleEnd = 0x08;
constexpr uint32_t kSwizzleReciprocal = 0x0C;
constexpr uint32_t kSwizzlePitch = 0x10;
constexpr uint32_t kSwizzleSize = 0x14;
constexpr uint32_t SwizzleRegister(uint32_t range, uint32_t field) {
    return kRegSwizzleBase + kSwizzleStride * range + field;
}

// PrivateDriverData: the sub-surface a range shows.
constexpr uint32_t kSwizzleLevelShift = 12;      // bits 12-19: mip level
constexpr uint32_t kSwizzleLevelMask = 0xFF;
constexpr uint32_t kSwizzleDepthShift = 20;      // bits 20-27: volume depth
constexpr uint32_t kSwizzleDepthMask = 0xFF;
constexpr uint32_t kSwizzleIndexMask = 0xF;      // bits 0-3: cube face or volume slice
constexpr uint32_t kSwizzleCube = 1u << 28;
constexpr uint32_t kSwizzleVolume = 1u << 29;
constexpr uint32_t kCubeFaces = 6;

// Control word.
constexpr uint32_t kSwizzleEnable = 0x1;
constexpr uint32_t kSwizzleDepth16 = 0x3;
constexpr uint32_t kSwizzleDepth32 = 0x5;
constexpr uint32_t kSwizzleRotate90 = 0x08;
constexpr uint32_t kSwizzleRotate180 = 0x10;
constexpr uint32_t kSwizzleRotate270 = 0x18;
constexpr uint32_t kSwizzleTiledRotated = 0x40;
constexpr uint32_t kSwizzleTiled = 0x20;

// 2^22 / x as the chip takes it, from the single-precision value of 1 / x;
// 0 for x = 0.
uint32_t SwizzleReciprocal(uint32_t x);

// STATUS_SUCCESS (also for a range already in use, left unchanged);
// STATUS_GRAPHICS_UNSWIZZLING_APERTURE_UNSUPPORTED outside local video
// memory; STATUS_INVALID_PARAMETER for a range id of 16 or more, no
// allocation, a pitch of 0, an address outside the frame buffer, or a
// sub-surface outside the allocation.
NTSTATUS DxgkDdiAcquireSwizzlingRange(HANDLE adapter, DXGKARG_ACQUIRESWIZZLINGRANGE* args);
// STATUS_SUCCESS; STATUS_INVALID_PARAMETER for a range id of 16 or more.
NTSTATUS DxgkDdiReleaseSwizzlingRange(HANDLE adapter, const DXGKARG_RELEASESWIZZLINGRANGE* args);
