// The per-application option values and the context's one-line accessors.
#include "layer/core/layer_context.h"

#include <cstring>

#include "layer/core/app_detect.h"
#include "layer/core/option_readers.h"
#include "nivra/chip_ids.h"
#include "layer/core/options.h"
#include "layer/core/subobjects.h"

// ---- per-application options ----

const OptionReaderRow* CtxOptionRow(LayerContext* ctx) {
    LayerContext* owner = ctx ? CtxOwner(ctx) : nullptr;
    const OptionReaderRow* row = owner && owner->option_row ? owner->option_row : ctx ? ctx->option_row : nullptr;
    return row ? row : OptionReaderRowFor(nivra::kChipGen0, nivra::kChipKindNone);  // the empty row
}

void CtxReadAppValues(LayerContext* ctx) {
    if (!ctx) return;
    const DriverOptions* o = ctx->options;
    auto pair = [](ULONG lo, ULONG hi) { return static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32); };
    if (!o || o->NivraDW_GamePatchDisableRegOverride) {
        ctx->app_flags = 0;
        for (uint64_t& v : ctx->app_values) v = 0;
    } else {
        ctx->app_flags = o->NivraDW_GamePatchFlags_Global;
        ctx->app_values[0] = pair(o->NivraDW_GamePatchFlags_0L, o->NivraDW_GamePatchFlags_0H);
        ctx->app_values[1] = pair(o->NivraDW_GamePatchFlags_1L, o->NivraDW_GamePatchFlags_1H);
        ctx->app_values[2] = pair(o->NivraDW_GamePatchFlags_2L, o->NivraDW_GamePatchFlags_2H);
        ctx->app_values[3] = pair(o->NivraDW_GamePatchDataL, o->NivraDW_GamePatchDataH);
    }
    ctx->application_id = CtxGetApplicationId();
}

LayerStatus CtxSetAppValues(LayerContext* ctx, uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4) {
    if (!ctx) return kLayerOk;
    ctx->app_values[0] = v1;
    ctx->app_values[1] = v2;
    ctx->app_values[2] = v3;
    ctx->app_values[3] = v4;
    return kLayerOk;
}

LONG OptReadWithBlockDefault(LayerContext* ctx, const WCHAR* name, ULONG* value, const void* defaults,
                             ULONG byte_index) {
    if (!value) return 1;
    ULONG v = 0;
    if (OptReadValue(ctx, name, &v) == kLayerOk) {
        *value = v;
    } else if (defaults) {
        std::memcpy(value, static_cast<const UCHAR*>(defaults) + byte_index, sizeof(ULONG));
    }
    return 1;
}

LONG OptWriteFromValue(LayerContext* ctx, ULONG flags, const WCHAR* name, ULONG value, void* block,
                       ULONG byte_index) {
    const OptWriteRecord record = {flags, name, &value, sizeof(value)};
    if (OptWriteValue(ctx, &record) != kLayerOk) return -1;
    if (block) std::memcpy(static_cast<UCHAR*>(block) + byte_index, &value, sizeof(value));
    return 1;
}

// ---- accessors ----

LayerStatus CtxStorePointer(void** slot, void* value) {
    if (slot) *slot = value;
    return kLayerOk;
}

#define CTX_SETTER(Name, field, Type)                         \
    LayerStatus CtxSet##Name(LayerContext* ctx, Type* value) { \
        if (ctx) ctx->field = value;                          \
        return kLayerOk;                                      \
    }                                                         \
    LayerStatus CtxClear##Name(LayerContext* ctx) {           \
        if (ctx) ctx->field = nullptr;                        \
        return kLayerOk;                                      \
    }
CTX_SETTER(CmdBufManager, cmd_buf, CmdBufManager)
CTX_SETTER(SysMemPool, sys_mem_pool, SysMemPool)
CTX_SETTER(SurfaceManager, surface_manager, SurfaceManager)
CTX_SETTER(AdapterRecord, adapter_record, AdapterRecord)
CTX_SETTER(SharedCounter, shared_cell, SharedCell)
#undef CTX_SETTER

LayerStatus CtxSetVideoObject(LayerContext* ctx, VideoObject* video) {
    if (ctx) ctx->video = video;
    return kLayerOk;
}

void* CtxGetDevice(LayerContext* ctx) { return ctx ? ctx->device : nullptr; }

LayerStatus CtxEmptyAccessor1(LayerContext*) { return kLayerOk; }
LayerStatus CtxEmptyAccessor2(LayerContext*) { return kLayerOk; }
LayerStatus CtxEmptyAccessor3(LayerContext*) { return kLayerOk; }

uint64_t CtxOptGetAppValue(LayerContext* ctx, ULONG selector) { return CtxOptionRow(ctx)->OptGetAppValue(ctx, selector); }

LayerStatus CtxOptSpare(LayerContext* ctx) {
    CtxOptionRow(ctx)->OptSpare(ctx);
    return kLayerOk;
}

LayerStatus CtxOptSettingsRequest(LayerContext* ctx, OptSettingsRecord* request) {
    CtxOptionRow(ctx)->OptSettingsRequest(ctx, request);
    return kLayerOk;
}

ULONG_PTR CtxVideoCall22(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    VideoObject* video = ctx ? ctx->video : nullptr;
    if (!video || !video->row || !video->row->SetupStep) return 0;
    return video->row->SetupStep(ctx, a, b);
}
