/*
 * Moves the overlay window by programming the engine again with the recorded surface, pitch and
 * source rectangle, and records the new window only once the engine has accepted it.
 */
#include "layer/video/video_overlay_position.h"

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/layer_context.h"
#include "layer/video/video_engine_blt.h"
#include "layer/video/video_object.h"
#include "layer/video/video_overlay.h"

ULONG VideoSetOverlayPosition(LayerContext* ctx, LONG x, LONG y) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    const VideoOps* row = ctx && ctx->video ? ctx->video->row : nullptr;
    if (!s || !row || !row->Overlay9 || !s->active || !s->shown || !s->shown_surface) return kVideoRefused;
    constexpr int64_t kCornerMost = 0xFFFF;
    // The sums are 64-bit so that x + width cannot wrap before the limit test: a window 640 wide
    // may start at x = 64895 at most, as 64895 + 640 = 65535.
    const int64_t width = int64_t{s->shown_dest.right} - s->shown_dest.left;
    const int64_t height = int64_t{s->shown_dest.bottom} - s->shown_dest.top;
    if (x < 0 || y < 0 || x + width > kCornerMost || y + height > kCornerMost) return kVideoRefused;
    const OverlayRect moved = {x, y, LONG(x + width), LONG(y + height)};
    OverlayProgramRequest q{s->shown_surface, s->desc.pitch, s->shown_source, moved};
    if (const ULONG r = row->Overlay9(ctx, &q)) return r;
    s->shown_dest = moved;
    s->desc.dest = moved;
    return CmdBufFlushAndReset(ctx) == kLayerOk ? 0 : kVideoRefused;
}
