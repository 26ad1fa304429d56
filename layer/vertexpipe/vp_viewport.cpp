// The viewport and guard-band block of a 3D context.
#include "layer/core/layer_context.h"
#include "layer/core/options.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "nivra/chip_ids.h"

ULONG VpInitGuardBand(Hw3DContext* hw) {
    VpViewportBlock* b = hw ? hw->draw.viewport_block : nullptr;
    if (!b) return 0;
    // The generation-4 engine clips against a fixed band; earlier chips take
    // the band from the options (left and top from the first value, right
    // and bottom from the second), or the widest band when none is given.
    if (hw->generation >= nivra::kChipGen4) {
        b->guardLeft = b->guardTop = -2047.0f;
        b->guardRight = b->guardBottom = 2046.0f;
        return 1;
    }
    const DriverOptions* o = hw->layer ? hw->layer->options : nullptr;
    const LONG l = o ? static_cast<LONG>(o->TalvexGuardBandL) : 0;
    const LONG r = o ? static_cast<LONG>(o->TalvexGuardBandR) : 0;
    if (l || r) {
        b->guardLeft = b->guardTop = static_cast<float>(l);
        b->guardRight = b->guardBottom = static_cast<float>(r);
    } else {
        b->guardLeft = b->guardTop = -32677.0f;
        b->guardRight = b->guardBottom = 32676.0f;
    }
    return 1;
}

ULONG VpUpdateViewportTransform(Hw3DContext* hw) {
    VpViewportBlock* b = hw ? hw->draw.viewport_block : nullptr;
    if (!b) return 0;
    const Hw3DViewport& v = hw->viewport;
    const float x = static_cast<float>(v.x), y = static_cast<float>(v.y);
    const float w = static_cast<float>(v.width), h = static_cast<float>(v.height);
    b->scaleX = w;
    b->scaleY = -h;
    b->scaleZ = v.max_z - v.min_z;
    b->offsetX = x;
    b->offsetY = y + h;
    b->offsetZ = v.min_z;
    b->valid = 1;
    // A zero-sized viewport maps nothing: keep the band at the viewport.
    if (v.width == 0 || v.height == 0) {
        b->guardScaleX = b->guardScaleY = 1.0f;
        b->guardOffsetX = b->guardOffsetY = 0.0f;
        b->guardMinX = b->guardMinY = 0.0f;
        b->guardMaxX = b->guardMaxY = 1.0f;
        return 1;
    }
    const float R = (b->guardRight - x) * 2.0f / w - 1.0f;
    const float L = 1.0f - (b->guardLeft - x) * 2.0f / w;
    const float T = 1.0f - (b->guardTop - y) * 2.0f / h;
    const float B = (b->guardBottom - y) * 2.0f / h - 1.0f;
    b->guardScaleX = 2.0f / (R + L);
    b->guardOffsetX = (L - 1.0f) * b->guardScaleX * 0.5f;
    b->guardScaleY = 2.0f / (T + B);
    b->guardOffsetY = (B - 1.0f) * b->guardScaleY * 0.5f;
    b->guardMinX = (1.0f - L) * 0.5f;
    b->guardMaxX = (R + 1.0f) * 0.5f;
    b->guardMinY = (1.0f - B) * 0.5f;
    b->guardMaxY = (T + 1.0f) * 0.5f;
    return 1;
}

void VpSetClipFormat(Hw3DContext* hw, uint64_t format) {
    if (hw && hw->draw.viewport_block) hw->draw.viewport_block->clipFormat = format;
}

bool VpGetClipView(Hw3DContext* hw, VpClipView* out) {
    VpViewportBlock* b = hw ? hw->draw.viewport_block : nullptr;
    if (!b || !out) return false;
    if (!b->valid) VpUpdateViewportTransform(hw);
    if (b->scaleX == 0.0f || b->scaleY == 0.0f || b->guardScaleX == 0.0f || b->guardScaleY == 0.0f) return false;
    *out = VpClipView{{b->scaleX, b->scaleY, b->scaleZ},
                      {b->offsetX, b->offsetY, b->offsetZ},
                      0,
                      0,
                      0,
                      0,
                      {b->guardScaleX, b->guardOffsetX, b->guardScaleY, b->guardOffsetY}};
    // The pipeline's guard-band codes test x x gsx + w x gox against 0 and w.
    out->guard_left = -b->guardOffsetX / b->guardScaleX;
    out->guard_right = (1.0f - b->guardOffsetX) / b->guardScaleX;
    out->guard_lower = -b->guardOffsetY / b->guardScaleY;
    out->guard_upper = (1.0f - b->guardOffsetY) / b->guardScaleY;
    return true;
}

void VpSetLargeTexCoord(Hw3DContext* hw, bool large) {
    if (hw && hw->pipeline) hw->pipeline->largeTexCoord = large ? 1 : 0;
}
