/*
 * Reads the video BIOS mode list and turns it into entries with one refresh rate each. The walk
 * fills a temporary work list, from which the builder drops 8-bit modes and adds the line pitch.
 * Both steps stop quietly when their capacity is reached.
 */
#include "miniport/tv/tv_mode_list.h"

#include "miniport/bios/cbios_call.h"
#include "miniport/bios/cbios_oem.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/kernel_services.h"
#include "miniport/tv/tv_encoder.h"
#include "platform/base/status.h"

namespace {

constexpr uint32_t kModeWalk = 0x0202, kModeDescribe = 0x0302;
constexpr uint32_t kTypeGraphics = 4, kTypeGraphicsExtended = 6;
constexpr uint32_t kWalkLimit = 0x10000;  // a list that never ends is cut here

bool Marker(uint32_t rate) { return rate == 0 || rate == 43 || rate == 48; }

uint32_t BytesPerPixel(uint32_t bpp) { return (bpp + 7) / 8; }

}  // namespace

uint32_t DispEnumBiosModes(AdapterContext* ctx, BiosModeEntry* work, uint32_t capacity) {
    if (!ctx || !work) return 0;
    uint32_t kept = 0;
    uint32_t index = 0;
    for (uint32_t step = 0; step < kWalkLimit && kept < capacity; ++step) {
        BiosCallBlock walk{};
        walk.eax = kVbeOemFunction;
        walk.ebx = kModeWalk;
        walk.ecx = index;
        if (TvCallBios(ctx, &walk) != NO_ERROR) break;
        const uint32_t number = walk.edx & 0xFFFF;
        BiosCallBlock mode{};
        mode.eax = kVbeOemFunction;
        mode.ebx = kModeDescribe;
        mode.ecx = number;
        if (TvCallBios(ctx, &mode) == NO_ERROR) {
            const uint32_t bpp = mode.edx & 0xFF;
            const uint32_t type = (mode.esi >> 16) & 0xFF;
            if (bpp >= 8 && (type == kTypeGraphics || type == kTypeGraphicsExtended)) {
                for (uint32_t r = 0; r < 4 && kept < capacity; ++r) {
                    // EDI packs four rates, lowest byte first: 0x00554B3C yields 60, 75 and 85,
                    // and the zero byte is skipped.
                    const uint32_t rate = (mode.edi >> (8 * r)) & 0xFF;
                    if (Marker(rate)) continue;
                    work[kept++] = {number, mode.ecx >> 16, mode.ecx & 0xFFFF, bpp, rate, 0};
                }
            }
        }
        // The walk moves on even if this mode could not be described, so one bad entry does not
        // end the list.
        index = walk.ecx;
        if (index == 0) break;
    }
    return kept;
}

uint32_t DispBuildModeList(AdapterContext* ctx, BiosModeEntry* out, uint32_t capacity, uint32_t* count) {
    // A null output is accepted only with capacity 0.
    if (!ctx || !count || (!out && capacity)) return ERROR_INVALID_PARAMETER;
    *count = 0;
    auto* work = static_cast<BiosModeEntry*>(
        AllocateTaggedPool(NonPagedPool, sizeof(BiosModeEntry) * kBiosModeListLimit));
    if (!work) return kModeListNoMemory;
    const uint32_t kept = DispEnumBiosModes(ctx, work, kBiosModeListLimit);
    const bool round = ctx->chip_features.tv_encoder_bus != 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < kept && n < capacity; ++i) {
        BiosModeEntry e = work[i];
        if (e.bits_per_pixel == 8) continue;
        e.pitch = e.width * BytesPerPixel(e.bits_per_pixel);
        // At 1400 pixels and 16 bits, 2800 bytes become 2816.
        if (round) e.pitch = (e.pitch + 31) & ~31u;
        out[n++] = e;
    }
    FreeTaggedPool(work);
    *count = n;
    // The test uses the walk's count, so a BIOS offering only 8-bit modes gives success with a
    // count of 0.
    return kept == 0 ? ERROR_INVALID_PARAMETER : NO_ERROR;
}
