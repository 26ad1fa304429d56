// The generation-3 two-pass draw: with the per-application workaround bit
// set, a draw whose stage-0 texture is flagged is made twice, the second
// time with the render target as the stage-0 texture; a flagged legacy
// texture with the pass word set draws once with both pass flags.
#include "layer/draw/draw_internal.h"
#include "layer/hw3d/g4_state.h"

namespace {

constexpr uint64_t kWorkaroundTwoPass = 0x80;  // bit 7 of the first workaround word
constexpr ULONG kSurfTwoPassFlag = kSurfFlagAlternate;  // 0x100000 of the surface's flags word
constexpr ULONG kCompanionModeNone = 2;

// The six stage-0 words state 1 saves, in the order of the record.
constexpr ULONG kSaved[6] = {kTssAddressU, kTssAddressV, kTssBorderColor, kTssMagFilter, kTssMinFilter,
                             kTssColorOp};
constexpr ULONG kSavedSampling = 6;  // the stage-0 texture's sampling word (state 2)

bool Active(LayerContext* ctx) { return (ctx->app_values[0] & kWorkaroundTwoPass) != 0; }
bool Flagged(const SurfaceObject* s) { return s && (s->flags & kSurfTwoPassFlag); }

void MarkStageIds(Hw3DContext* hw) {
    DrawMark(hw, kDrawIdTexture);
    DrawMark(hw, kDrawIdFilter);
    DrawMark(hw, kDrawIdAddressU);
    DrawMark(hw, kDrawIdAddressV);
    DrawMark(hw, kDrawIdColorOp, 1);
    DrawMark(hw, kDrawIdColorOp, 2);
    DrawMark(hw, kDrawIdDepthFunc);
}

void Restore(Hw3DContext* hw, G3TwoPass& tp) {
    ULONG* st = hw->stage_state[0];
    hw->sampler_texture[0] = static_cast<SurfaceObject*>(tp.saved_surface);
    hw->draw.stage0_companion = static_cast<SurfaceObject*>(tp.saved_companion);
    for (ULONG i = 0; i < 6; ++i) st[kSaved[i]] = tp.saved[i];
    hw->draw.stage0_sampling = tp.saved[kSavedSampling];
    MarkStageIds(hw);
}

}  // namespace

void Gen3TwoPassBegin(LayerContext* ctx, Hw3DContext* hw) {
    if (!Active(ctx)) return;
    DrawOps* ops = ctx->draw_ops;
    G3TwoPass& tp = ops->two_pass;
    if (tp.state == 0) {
        if (Flagged(hw->draw.legacy_texture) && hw->draw.g3_pass_word && hw->draw.g3_companion_mode != kCompanionModeNone) {
            ops->pass_flags |= kDrawPassFirst | kDrawPassSecond;
            tp.state = 3;
            DrawMark(hw, kDrawIdAlphaBlend);
            return;
        }
        if (hw->draw.g3_pass_word) return;
        if (!Flagged(hw->sampler_texture[0])) return;
        ops->pass_flags = (ops->pass_flags | kDrawPassFirst) & ~kDrawPassSecond;
        tp.state = 1;
        tp.saved_surface = hw->sampler_texture[0];
        tp.saved_companion = hw->draw.stage0_companion;
        for (ULONG i = 0; i < 6; ++i) tp.saved[i] = hw->stage_state[0][kSaved[i]];
        DrawMark(hw, kDrawIdTexture);
        DrawMark(hw, kDrawIdTexture, 1);
        return;
    }
    if (tp.state == 2) {
        SurfaceObject* target = hw->render_target[0];
        hw->sampler_texture[0] = target;
        hw->draw.stage0_companion = target ? target->companion : nullptr;
        tp.saved[kSavedSampling] = hw->draw.stage0_sampling;
        hw->draw.stage0_sampling = 1;
        ULONG* st = hw->stage_state[0];
        st[kTssAddressU] = 1;
        st[kTssAddressV] = 1;
        st[kTssBorderColor] = 0;
        st[kTssMagFilter] = 3;
        st[kTssMinFilter] = 3;
        st[kTssColorOp] = 3;
        MarkStageIds(hw);
    }
}

ULONG Gen3TwoPassNext(LayerContext* ctx, Hw3DContext* hw) {
    if (!Active(ctx)) return 0;
    DrawOps* ops = ctx->draw_ops;
    G3TwoPass& tp = ops->two_pass;
    switch (tp.state) {
    case 1:
        ops->pass_flags = (ops->pass_flags & ~kDrawPassFirst) | kDrawPassSecond;
        tp.state = 2;
        return 1;
    case 2:
        Restore(hw, tp);
        tp.state = 0;
        return 0;
    case 3:
        ops->pass_flags &= ~(kDrawPassFirst | kDrawPassSecond);
        DrawMark(hw, kDrawIdAlphaBlend);
        tp.state = 0;
        return 0;
    default: return 0;
    }
}

void Gen3TwoPassAbandon(LayerContext* ctx, Hw3DContext* hw) {
    DrawOps* ops = ctx->draw_ops;
    G3TwoPass& tp = ops->two_pass;
    // State 1 changed only the pass flags; state 2 also the stage-0 state.
    if (tp.state == 2) Restore(hw, tp);
    if (tp.state != 0) {
        if (tp.state == 3) DrawMark(hw, kDrawIdAlphaBlend);
        ops->pass_flags &= ~(kDrawPassFirst | kDrawPassSecond);
    }
    tp.state = 0;
}
