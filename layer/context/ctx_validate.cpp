// Binding of the current 3D context to the command stream, the pre-draw
// validation entry and the flush of pending dirty state.
#include <cstring>

#include "layer/hal/adapter_record.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d_internal.h"
#include "layer/core/options.h"

namespace {

// Binding; `pass_parameter` false hands slot 2 a null parameter.
void Bind(LayerContext* ctx, Hw3DContext* hw, bool pass_parameter) {
    AdapterRecord* rec = ctx->adapter_record;
    ctx->binding_parameter = rec ? rec->binding_parameter : nullptr;
    hw->ps_bound = hw->pixel_shader ? 1 : 0;
    hw->ff_wanted = (!(hw->mode & kHw3DModeNoFixedFunction) && !hw->ps_bound && hw->ff_stages) ? 1 : 0;
    Hw3DCall(hw, kHw3DBind, ctx, pass_parameter ? reinterpret_cast<ULONG_PTR>(ctx->binding_parameter) : 0);
    if (hw != ctx->stream_3d || (rec && rec->forced_reemit)) hw->reemit = 1;
}

// Remembers a changed engine state; true when it changed. Gaining bits sets
// the grew flag.
bool TrackEngineState(Hw3DContext* hw) {
    if (hw->engine_state == hw->last_engine_state) return false;
    if (static_cast<ULONG>(hw->engine_state) & ~static_cast<ULONG>(hw->last_engine_state)) hw->engine_grew = 1;
    hw->last_engine_state = hw->engine_state;
    return true;
}

// With the grew flag or the re-emit mark: the stream carries this context
// from now on, and the previous stream context lets go of its bound surface.
void Finish(LayerContext* ctx, Hw3DContext* hw, Hw3DContext* previous_stream) {
    if (!hw->engine_grew && !hw->reemit) return;
    if (previous_stream) CtxReleaseBoundSurface(previous_stream);
    ctx->stream_3d = hw;
    Hw3DCall(hw, kHw3DEmitAndFinish, ctx, 1);
    // Ids a handler marked into a group processed before it stay listed:
    // the next validation must process them without waiting for a mark.
    hw->dirty = Hw3DDirtyPending(hw) ? 1 : 0;
    hw->reemit = 0;
    hw->engine_grew = 0;
}

LayerStatus ValidateLinked(LayerContext* ctx, Hw3DContext* hw) {
    hw->linked_validation = 0;
    if (hw->dirty) CtxFlushPendingState(hw);
    const bool changed = TrackEngineState(hw);
    Hw3DCall(hw, kHw3DValidate, ctx);
    Hw3DCall(hw, kHw3DPostValidate, ctx);
    Hw3DContext* previous_stream = ctx->stream_3d;
    const bool switched = hw->reemit != 0;
    if (switched) ctx->stream_3d = hw;

    if (changed || hw->reemit) {
        if (hw->ff_wanted) Hw3DCall(hw, kHw3DFixedPixel, ctx);
        Hw3DCall(hw, kHw3DShaders, ctx);
        if (Hw3DCall(hw, kHw3DShaderStage, ctx, 0, 0, 0, 1) == 0) {
            if (switched) ctx->stream_3d = previous_stream;
            return kLayerOk;
        }
    }
    if (Hw3DHasSlot(hw, kHw3DUploadStage)) {
        bool upload = true;
        if (Hw3DHasSlot(hw, kHw3DLinkedFixed) && Hw3DCall(hw, kHw3DLinkedFixed, ctx) != 0) {
            const DriverOptions* o = ctx->options;
            const LayerSubObjects* subs = CtxSubObjects(ctx);
            const bool generated = o && o->NivraDW_MSFFPS && subs && subs->GenerateFixedFunctionPixelShader &&
                                   subs->GenerateFixedFunctionPixelShader(hw) == 0;
            upload = !generated;
        }
        if (upload) Hw3DCall(hw, kHw3DUploadStage, ctx);
    }
    if (Hw3DCall(hw, kHw3DEmitState, ctx, reinterpret_cast<ULONG_PTR>(hw->row)) == 0) hw->reemit = 0;
    Finish(ctx, hw, previous_stream);
    return kLayerOk;
}

}  // namespace

LayerStatus CtxBindCurrentHw3DContext(LayerContext* ctx) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (hw) Bind(ctx, hw, true);
    return kLayerOk;
}

LayerStatus CtxValidateState(LayerContext* ctx) {
    if (!ctx) return kLayerOk;
    ctx->validated = 1;
    Hw3DContext* hw = ctx->current_3d;
    if (hw) {
        hw->error_word = 0;
        Bind(ctx, hw, false);
        if (ctx->kind == kClientKindOpenGL && hw->linked_validation) return ValidateLinked(ctx, hw);
        hw->linked_validation = 0;
        // The row's fixed-function query: with NivraDW_MSFFPS the stages'
        // pixel shader is generated from tokens (ahead of the flush, so the
        // state its binding marks goes with this draw); a failed generation
        // skips the validation operation.
        bool validate = true;
        const DriverOptions* o = ctx->options;
        const LayerSubObjects* subs = CtxSubObjects(ctx);
        if (o && o->NivraDW_MSFFPS && subs && subs->GenerateFixedFunctionPixelShader &&
            Hw3DHasSlot(hw, kHw3DLinkedFixed) && Hw3DCall(hw, kHw3DLinkedFixed, ctx) != 0)
            validate = subs->GenerateFixedFunctionPixelShader(hw) == 0;
        if (hw->dirty) {
            CtxFlushPendingState(hw);
            if (hw->error_word) return kLayerFailed;
        }
        TrackEngineState(hw);
        if (validate) Hw3DCall(hw, kHw3DValidate, ctx);
        Hw3DCall(hw, kHw3DPostValidate, ctx);

        Hw3DContext* previous_stream = ctx->stream_3d;
        const bool switched = hw->reemit != 0;
        if (switched) ctx->stream_3d = hw;
        if (Hw3DCall(hw, kHw3DEmitState, ctx, reinterpret_cast<ULONG_PTR>(hw->row)) == 0) hw->reemit = 0;

        for (int pass = 0; pass < 2; ++pass) {
            if (hw->pipeline_bits & kHw3DPipeShader) {
                if (hw->ff_wanted) Hw3DCall(hw, kHw3DFixedPixel, ctx);
                Hw3DCall(hw, kHw3DShaders, ctx);
                if (Hw3DCall(hw, kHw3DShaderStage, ctx, 0, 0, 0, 1) == 0) {
                    if (switched) ctx->stream_3d = previous_stream;
                    return hw->error_word ? kLayerFailed : kLayerOk;
                }
            }
            if (hw->pipeline_bits & kHw3DPipeUpload) Hw3DCall(hw, kHw3DUploadStage, ctx);
            if (pass == 0 && Hw3DCall(hw, kHw3DRepeat, ctx) == 0) break;
        }
        Finish(ctx, hw, previous_stream);
    }
    if (ctx->adapter_record) ctx->adapter_record->forced_reemit = 0;
    return kLayerOk;
}

LayerStatus CtxFlushIfSubmitted(LayerContext* ctx) {
    if (!ctx) return kLayerOk;
    if (ctx->flags & 1) {
        ctx->stream_3d = nullptr;
        ctx->flags &= ~1u;
    }
    LayerStatus status = CtxValidateState(ctx);
    if (ctx->flags & 1) {
        ctx->flags &= ~1u;
        CmdBufManager* m = ctx->cmd_buf;
        if (m && m->row && m->row->FlushAndReset) m->row->FlushAndReset(ctx);
        ctx->stream_3d = nullptr;
        status = CtxValidateState(ctx);
    }
    return status;
}

void CtxFlushPendingState(Hw3DContext* hw) {
    if (!hw || !hw->dirty_table || !hw->layer) return;
    const DirtyStateTable* table = hw->dirty_table;
    ULONG groups = hw->layer->dirty_group_count;
    if (groups > kHw3DDirtyGroups) groups = kHw3DDirtyGroups;
    const bool per_word = hw->generation <= 2;
    const ULONG empty = table->entry[0].handler_id;
    for (ULONG g = 0; g < groups; ++g) {
        Hw3DDirtyList& list = hw->dirty_list[g];
        // The count is read again after each id: ids that handlers add to
        // this group meanwhile are processed in the same pass.
        for (ULONG i = 0; i < list.count && i < kHw3DDirtyListIds; ++i) {
            const ULONG id = list.ids[i];
            if (id >= kHw3DStateIds) continue;
            ULONG& word = list.bit_words[list.word_index[id] % kHw3DDirtyListIds];
            // Cleared before the handler runs, so that a handler that marks
            // its own word again has the id listed afresh, not lost.
            const ULONG bits = word;
            word = 0;
            const DirtyStateEntry& entry = table->entry[id];
            if (!entry.handler || entry.handler_id == empty) continue;
            if (per_word) {
                if (bits) entry.handler(id, bits, hw, table);
            } else {
                for (ULONG rest = bits; rest; rest &= rest - 1)
                    entry.handler(id, static_cast<ULONG>(__builtin_ctz(rest)), hw, table);
            }
        }
        list.count = 0;
    }
}

LayerStatus CtxIsBoundRenderTarget(LayerContext* ctx, SurfaceObject* surface) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !surface) return kLayerOk;
    const SurfaceObject* target = (hw->rt_face || hw->rt_level) ? hw->rt_subresource : hw->render_target[0];
    if (surface == target) {
        Hw3DMarkStateDirty(hw, kHw3DStateRenderTarget, 0);
        hw->dirty = 1;
    }
    return kLayerOk;
}
