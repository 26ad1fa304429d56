/*
 * Turns a request for a CPU view of part of an allocation into the register values of one hardware
 * range, and later switches that range off. Acquiring first locates the chosen face, slice or
 * level inside the allocation, then derives pitch, rotation and address values from it, and writes
 * registers only after every check has passed. The swizzle_range_used flag in the hardware state
 * links the two entry points: acquiring sets it once the range is programmed, releasing clears it,
 * and a range whose flag is set is not reprogrammed.
 */
#include "miniport/memory/swizzle.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_info.h"
#include "miniport/memory/allocations.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"

namespace {

struct RangeGeometry {
    uint64_t offset;      // of the sub-surface in the allocation
    uint32_t rows;        // c: aligned height of the level
    uint32_t pitch;       // d: bytes per row of the level
    uint32_t pixels;      // e: pixels per row of the level
};

// The sub-surface that PrivateDriverData selects: the face or slice first,
// then the mip levels before the chosen one.
bool SubSurface(const KmdAllocation* a, uint32_t selection, RangeGeometry* g) {
    uint32_t c = a->aligned_height, d = a->pitch, e = a->pitch_pixels;
    if (c == 0 || d == 0 || e == 0) return false;
    uint64_t offset = 0;
    if (selection & kSwizzleCube) {
        const uint32_t face = selection & kSwizzleIndexMask;
        if (face >= kCubeFaces) return false;
        // Faces are taken as equal sixths of the allocation, so the level offsets added below
        // count from the start of the chosen face.
        offset = uint64_t{face} * (a->size / kCubeFaces);
    } else if (selection & kSwizzleVolume) {
        const uint32_t depth = (selection >> kSwizzleDepthShift) & kSwizzleDepthMask;
        const uint32_t slice = selection & kSwizzleIndexMask;
        if (depth == 0 || slice >= depth) return false;
        offset = uint64_t{slice} * (a->size / depth);
    }
    const uint32_t levels = (selection >> kSwizzleLevelShift) & kSwizzleLevelMask;
    // Each pass steps over one whole level and then halves the geometry. With 256 rows of 1024
    // bytes, level 1 starts at 262144 and has 128 rows of 512 bytes. Once the pitch is down to 32
    // bytes nothing shrinks further, though the offset still advances; the row count stops at 1.
    for (uint32_t i = 0; i < levels; ++i) {
        offset += uint64_t{c} * d;
        if (d > 32) {
            e /= 2;
            if (c >= 2) c /= 2;
            d /= 2;
        }
    }
    // Rejects a level count that has halved the pixels to 0 or moved the sub-surface past the end
    // of the allocation, so callers can rely on the geometry lying within a->size.
    if (e == 0 || offset + uint64_t{c} * d > a->size) return false;
    *g = RangeGeometry{offset, c, d, e};
    return true;
}

}  // namespace

// Works on the float's bits: the mantissa with its implicit leading 1 is scaled by the exponent
// and cut to an integer. For x = 64 the exponent field is 121, so 2^31 is shifted right by 5 and
// then by 10, giving 65536.
uint32_t SwizzleReciprocal(uint32_t x) {
    if (x == 0) return 0;
    const float f = 1.0f / static_cast<float>(x);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    const uint32_t mantissa = bits & 0x7FFFFF;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    // 64 bits are needed because x = 1 shifts left, to 2^32, before the final shift brings it to
    // 2^22.
    uint64_t v = uint64_t{mantissa | 0x800000} << 8;
    const int shift = 126 - exponent;  // -1 for x = 1
    v = shift >= 0 ? v >> shift : v << -shift;
    return static_cast<uint32_t>(v >> 10);
}

NTSTATUS DxgkDdiAcquireSwizzlingRange(HANDLE adapter, DXGKARG_ACQUIRESWIZZLINGRANGE* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !args || args->RangeId >= kSwizzleRangeCount || !BiosWindowReady(hw)) {
        return STATUS_INVALID_PARAMETER;
    }
    if (args->SegmentId != kSegmentLocal) return STATUS_GRAPHICS_UNSWIZZLING_APERTURE_UNSUPPORTED;
    const uint32_t r = args->RangeId;
    // A range in use returns before the allocation is looked at, so the new request's geometry is
    // neither checked nor applied.
    if (hw->display.swizzle_range_used[r]) return STATUS_SUCCESS;
    auto* a = static_cast<KmdAllocation*>(args->hAllocation);
    if (!a) return STATUS_INVALID_PARAMETER;

    RangeGeometry g{};
    if (!SubSurface(a, args->PrivateDriverData, &g)) return STATUS_INVALID_PARAMETER;
    uint32_t pitch_word = 0;
    uint32_t rotation_bits = 0;
    // Unrotated, both halves hold the pitch in 32-byte units: 4096 bytes give 0x00800080. Rotated
    // surfaces count in pixels instead, with the row count in the high half for 90 and 270
    // degrees.
    switch (a->rotation) {
        case 0: pitch_word = (g.pitch / 32) | (g.pitch / 32) << 16; break;
        case 90: pitch_word = g.pixels | g.rows << 16; rotation_bits = kSwizzleRotate90; break;
        case 180: pitch_word = g.pixels | g.pixels << 16; rotation_bits = kSwizzleRotate180; break;
        case 270: pitch_word = g.pixels | g.rows << 16; rotation_bits = kSwizzleRotate270; break;
        default: return STATUS_INVALID_PARAMETER;
    }
    // The fields are 16 bits wide, and the reciprocal needs a pitch.
    if (g.pixels > 0xFFFF || g.rows > 0xFFFF || g.pitch / 32 > 0xFFFF || (pitch_word & 0xFFFF) == 0) {
        return STATUS_INVALID_PARAMETER;
    }

    // The range lies inside the frame buffer the CPU reaches.
    const uint64_t cpu = static_cast<uint64_t>(args->CPUTranslatedAddress.QuadPart);
    // Must come before the subtraction, which is unsigned and would wrap for an address below the
    // base.
    if (cpu < hw->frame_buffer_base) return STATUS_INVALID_PARAMETER;
    const uint64_t start = cpu - hw->frame_buffer_base + g.offset;
    const uint64_t bytes = uint64_t{g.rows} * g.pitch;
    // The start and end registers take 32-bit values, so the end must fit as well as lie within
    // the frame buffer.
    if (start + bytes > hw->frame_buffer_length || start + bytes > 0xFFFFFFFFull) {
        return STATUS_INVALID_PARAMETER;
    }

    // All three depth choices include the enable bit. A tiled 32-bit surface turned by 90 degrees
    // gets 0x5 | 0x08 | 0x40 = 0x4D.
    uint32_t control = a->bits_per_pixel == 16 ? kSwizzleDepth16 : a->bits_per_pixel == 32 ? kSwizzleDepth32
                                                                                           : kSwizzleEnable;
    control |= rotation_bits;
    if (a->tiled) control |= rotation_bits ? kSwizzleTiledRotated : kSwizzleTiled;

    EngineWrite32(hw, SwizzleRegister(r, kSwizzleStart), static_cast<uint32_t>(start));
    EngineWrite32(hw, SwizzleRegister(r, kSwizzleEnd), static_cast<uint32_t>(start + bytes));
    EngineWrite32(hw, SwizzleRegister(r, kSwizzlePitch), pitch_word);
    EngineWrite32(hw, SwizzleRegister(r, kSwizzleReciprocal), SwizzleReciprocal(pitch_word & 0xFFFF));
    EngineWrite32(hw, SwizzleRegister(r, kSwizzleSize), g.pixels | g.rows << 16);
    // Written last because it carries the enable bit: the range goes live only when its address,
    // pitch and size are in place.
    EngineWrite32(hw, SwizzleRegister(r, kSwizzleControl), control);
    hw->display.swizzle_range_used[r] = 1;
    a->swizzle_range = r;
    a->swizzle_address = cpu;
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiReleaseSwizzlingRange(HANDLE adapter, const DXGKARG_RELEASESWIZZLINGRANGE* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !args || args->RangeId >= kSwizzleRangeCount) return STATUS_INVALID_PARAMETER;
    const uint32_t r = args->RangeId;
    // Releasing a range that is not in use touches no register and still succeeds.
    if (hw->display.swizzle_range_used[r]) {
        const uint32_t reg = SwizzleRegister(r, kSwizzleControl);
        // Only the enable bit is cleared; the depth, rotation and tiling bits stay until the next
        // acquire rewrites the whole word.
        EngineWrite32(hw, reg, EngineRead32(hw, reg) & ~kSwizzleEnable);
        hw->display.swizzle_range_used[r] = 0;
    }
    return STATUS_SUCCESS;
}
