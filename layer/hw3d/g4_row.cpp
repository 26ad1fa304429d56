// The generation-4 row of the 3D context: creation and defaults, binding,
// stage bookkeeping, the device check, the shader slots' hardware side,
// the draw stamp after each draw and the surface-idle check.
#include <cstring>
#include <initializer_list>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/mem_alloc.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/hw_ops.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_convert.h"
#include "layer/hw3d/g4_shader_slots.h"
#include "layer/hw3d/g4_slots.h"
#include "layer/hw3d/g4_writer.h"
#include "layer/hw3d/hw3d_tables.h"

namespace {

Hw3DContext* Hw(LayerContext* ctx) { return ctx ? ctx->current_3d : nullptr; }

ULONG_PTR Empty(LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 0; }
ULONG_PTR ReturnsOne(LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 1; }
ULONG_PTR ReturnsTwo(LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 2; }

// The chip and option differences of a new context.
G4Features FeaturesOf(const Hw3DContext* hw, const LayerContext* ctx) {
    G4Features f{};
    f.shader_level = 5;
    f.lod_option = 0x40000000;
    // Kinds 4 and 6 write a stamp packet after each draw; kinds 5 and 7 none.
    f.stamp_packets = hw->chip_kind == 4 ? 2 : hw->chip_kind == 6 ? 1 : 0;
    f.coord_fix = hw->chip_kind == 6 ? 1 : 0;
    const DriverOptions* o = ctx ? ctx->options : nullptr;
    if (o) f.converted_constants = 0;
    return f;
}

// Slot 1: work-buffer sizes and the upload flags.
ULONG_PTR QuerySizes(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    if (!hw) return 0;
    hw->size_b = 1;  // the small blocks: 2 and 1 bytes
    hw->size_c = kG4RegImageBytes;
    hw->size_d = 0;
    hw->pipeline_bits = kHw3DPipeUpload | (hw->chip_kind == 5 ? kHw3DPipeShader : 0);
    return 0;
}

// Slot 0: the table again and the defaults of the state.
ULONG_PTR InitContext(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    G4State* s = G4Of(hw);
    ULONG* image = G4Image(hw);
    if (!s || !image) return kLayerOutOfMemory;
    hw->dirty_table = Hw3DGen4DirtyTable(hw->chip_kind);
    for (ULONG n = 0; n < kG4RegImageWords; ++n) image[n] = G4RegisterOf(n);
    s->features = FeaturesOf(hw, ctx);
    hw->render_state[kRsPointSize] = FloatBits(1.0f);
    hw->render_state[kRsPointSizeMax] = FloatBits(64.0f);
    s->w_range[0] = s->w_range[1] = 1.0f;
    for (ULONG i = 0; i < kG4Samplers; ++i) {
        s->tex_env_rgb_scale[i] = 1.0f;
        s->tex_env_alpha_scale[i] = 1.0f;
    }
    s->ff_program.version = 0;
    return 0;
}

// Slot 2: the command record of this build has no pointers to take.
ULONG_PTR BindCommandRecord(LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 0; }

ULONG_PTR UploadContextState(LayerContext* ctx, ULONG_PTR mode, ULONG_PTR, ULONG_PTR) {
    return G4UploadContextState(ctx, static_cast<ULONG>(mode));
}

// Active stages: from stage 0 up to the first whose colour operation is
// DISABLE (1).
ULONG ActiveStages(const Hw3DContext* hw) {
    ULONG n = 0;
    while (n < 8 && hw->stage_state[n][kTssColorOp] > 1) ++n;
    return n;
}

// Slot 4: the active stage count and the render-target format.
ULONG_PTR PrepareStageState(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    G4State* s = G4Of(hw);
    if (!s) return 0;
    s->stage_count_active = ActiveStages(hw);
    s->render_target_format = hw->render_target[0] ? hw->render_target[0]->format : 0;
    return 0;
}

// Slot 5: 1024 in the result word when a texture of an active stage lies in
// system memory.
ULONG_PTR ValidateDevice(LayerContext* ctx, ULONG_PTR out, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    ULONG result = 0;
    if (hw) {
        const ULONG n = ActiveStages(hw);
        for (ULONG i = 0; i < n; ++i) {
            const SurfaceObject* t = hw->sampler_texture[i];
            if (t && t->location == kG4LocationSystem) result = 1024;
        }
    }
    if (out) *reinterpret_cast<ULONG*>(out) = result;
    return result;
}

// Slot 32: a program record that goes away is unbound first.
ULONG_PTR UnbindPixelProgram(LayerContext* ctx, ULONG_PTR program, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    G4State* s = G4Of(hw);
    if (s && program && s->pixel_program == reinterpret_cast<const G4PixelProgram*>(program)) G4SetPixelShader(ctx, nullptr);
    if (s && s->last_sent == reinterpret_cast<const G4PixelProgram*>(program)) s->last_sent = nullptr;
    return 0;
}

// Slot 10: flags the vertex-shader record of an index as made from an FVF.
ULONG_PTR MarkFvfVertexShader(LayerContext* ctx, ULONG_PTR index, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    if (hw && hw->shader_slots && index < kHw3DShaderSlots) hw->shader_slots[index].reserved[0] |= 1;
    return 0;
}

// Slots 13, 14 and 15: a new vertex input, declaration or shader changes
// the vertex format.
ULONG_PTR SelectVertexInput(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    if (Hw3DContext* hw = Hw(ctx)) Hw3DMarkStateDirty(hw, HwStateVertexFormat, 0);
    return 0;
}
ULONG_PTR SetVertexShader(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    if (Hw3DContext* hw = Hw(ctx)) Hw3DMarkStateDirty(hw, HwStateVertexShader, 0);
    return 0;
}

// The software vertex pipeline asks before the draw's validation has run:
// counted from the current stage states, not the last validation's count.
ULONG_PTR GetActiveStageCount(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    return G4Of(hw) ? ActiveStages(hw) : 0;
}

// Slots 57 and 58: slot 0 of a given row (kind 5), else its slot 26.
ULONG_PTR DispatchByKind(LayerContext* ctx, ULONG_PTR row, ULONG_PTR a, ULONG_PTR b) {
    const Hw3DRow* r = reinterpret_cast<const Hw3DRow*>(row);
    Hw3DContext* hw = Hw(ctx);
    if (!r || !hw) return 0;
    const ULONG slot = hw->chip_kind == 5 ? 0 : 26;
    return r->slot[slot] ? r->slot[slot](ctx, a, b, 0) : 0;
}
ULONG_PTR ForwardOperation(LayerContext* ctx, ULONG_PTR row, ULONG_PTR a, ULONG_PTR b) {
    const Hw3DRow* r = reinterpret_cast<const Hw3DRow*>(row);
    return r && r->slot[0] ? r->slot[0](ctx, a, b, 0) : 0;
}

// Slot 59: the user clip record (at most 64 bytes) into the context.
ULONG_PTR StoreUserClipRecord(LayerContext* ctx, ULONG_PTR record, ULONG_PTR bytes, ULONG_PTR) {
    G4State* s = G4Of(Hw(ctx));
    if (!s || !record) return 0;
    const size_t n = bytes < sizeof s->clip_record ? bytes : sizeof s->clip_record;
    std::memcpy(s->clip_record, reinterpret_cast<const void*>(record), n);
    return 0;
}

ULONG_PTR AfterDraw(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return G4AfterDraw(ctx); }

// Slot 61: a surface no draw has stamped is idle; else a waiting caller
// waits for the engine, and a polling one hears that it is busy.
ULONG_PTR CheckSurfaceIdle(LayerContext* ctx, ULONG_PTR surface, ULONG_PTR wait, ULONG_PTR) {
    const SurfaceObject* s = reinterpret_cast<const SurfaceObject*>(surface);
    if (!s || s->last_use_stamp == 0) return 0;
    if (!wait) return 1;
    return CtxWaitIdle(ctx, nullptr) == kLayerOk ? 0 : 1;
}

Hw3DRow MakeRow() {
    Hw3DRow r = {};
    for (auto& slot : r.slot) slot = Empty;
    r.slot[0] = InitContext;
    r.slot[1] = QuerySizes;
    r.slot[2] = BindCommandRecord;
    r.slot[3] = UploadContextState;
    r.slot[4] = PrepareStageState;
    r.slot[5] = ValidateDevice;
    r.slot[6] = G4SlotSetupCompileWorkArea;
    r.slot[7] = G4SlotTeardownCompileWorkArea;
    r.slot[8] = ReturnsOne;  // no hardware vertex program in this build: the step goes on
    r.slot[9] = [](LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) -> ULONG_PTR {
        G4LoadFixedFunctionPixelProgram(ctx);
        return G4ValidateBeforeDraw(ctx);
    };
    r.slot[10] = MarkFvfVertexShader;
    r.slot[12] = G4SlotCreateVertexShader;
    r.slot[13] = SelectVertexInput;
    r.slot[14] = SelectVertexInput;
    r.slot[15] = SetVertexShader;
    r.slot[16] = ReturnsOne;
    r.slot[18] = G4SlotCompilePixelShader;
    r.slot[19] = G4SlotSetPixelShader;
    r.slot[22] = G4SlotDeleteVertexShader;
    r.slot[23] = G4SlotDeletePixelShader;
    r.slot[25] = nullptr;
    r.slot[26] = Hw3DAllocVertexLayoutRecord;
    r.slot[32] = UnbindPixelProgram;
    r.slot[33] = G4SlotVertexOutputFormat;
    r.slot[34] = ReturnsTwo;
    r.slot[37] = G4SlotMarkPixelShaderChanged;
    for (ULONG n : {38u, 39u, 40u, 43u, 44u, 45u, 47u, 48u, 49u, 50u, 51u, 52u, 53u, 54u, 55u, 56u}) r.slot[n] = nullptr;
    r.slot[41] = Hw3DQueryDrawPath;
    r.slot[42] = GetActiveStageCount;
    r.slot[57] = DispatchByKind;
    r.slot[58] = ForwardOperation;
    r.slot[59] = StoreUserClipRecord;
    r.slot[60] = AfterDraw;
    r.slot[61] = CheckSurfaceIdle;
    return r;
}

}  // namespace

LayerStatus G4AfterDraw(LayerContext* ctx) {
    Hw3DContext* hw = Hw(ctx);
    G4State* s = G4Of(hw);
    AdapterRecord* rec = ctx ? ctx->adapter_record : nullptr;
    if (!hw || !s || !rec) return kLayerBadArgument;
    ULONG stamp = (rec->draw_stamp + 1) & 0xFFFFFF;
    if (stamp == 0) stamp = 1;
    rec->draw_stamp = stamp;
    for (SurfaceObject* t : hw->sampler_texture)
        if (t) t->last_use_stamp = stamp;
    for (SurfaceObject* t : hw->render_target)
        if (t) t->last_use_stamp = stamp;
    if (!s->features.stream_stamps_off) {
        for (SurfaceObject* b : hw->stream_buffer)
            if (b) b->last_use_stamp = stamp;
        if (hw->index_buffer) hw->index_buffer->last_use_stamp = stamp;
    }
    if (s->features.stamp_packets == 0) return kLayerOk;
    const ULONG packets = s->features.stamp_packets;
    // The stamp opens with a block header and joins the draw's 3D run: the
    // run's one tail follows it.
    return G4WriteWords(ctx, [&](G4Writer& out) {
        if (packets == 1) {
            for (ULONG value : {0xC00000u, 0x800000u}) {
                out.FillTo16();
                for (ULONG w : {0xFE000000u, 2u, 0u, kG4Filler, 108u, value, 204u, kG4Filler}) out.Put(w);
            }
        } else {
            out.FillTo16();
            for (ULONG w : {0xFE04326Cu, 1u, 0u, 0u, 0x80000000u}) out.Put(w);
        }
        out.FillTo16();
        for (ULONG w : {0xFE020420u, 0x41Cu, 0xFE0000u, kG4Filler, stamp | 0xAA000000u, 0xCD00000Fu,
                        stamp | 0xAA000000u, 0xCF00000Fu})
            out.Put(w);
    });
}

// Slot 26: a zeroed 952-byte vertex layout record; 3 when out of memory.
ULONG_PTR Hw3DAllocVertexLayoutRecord(LayerContext*, ULONG_PTR out, ULONG_PTR, ULONG_PTR) {
    if (!out) return kLayerBadArgument;
    void** p = reinterpret_cast<void**>(out);
    *p = nullptr;
    if (HostAllocTagged(kHw3DVertexLayoutBytes, kTag3D, p) != kLayerOk || !*p) {
        *p = nullptr;
        return kLayerOutOfMemory;
    }
    std::memset(*p, 0, kHw3DVertexLayoutBytes);
    return 0;
}

// Slot 41: the draw-path flags (none in this build).
ULONG_PTR Hw3DQueryDrawPath(LayerContext*, ULONG_PTR out, ULONG_PTR, ULONG_PTR) {
    if (out) *reinterpret_cast<ULONG_PTR*>(out) = 0;
    return 0;
}

const Hw3DRow* Hw3DRowGen4() {
    static const Hw3DRow row = MakeRow();
    return &row;
}

void Hw3DFillSubObjects(LayerSubObjects* table, ULONG generation) {
    if (!table) return;
    if (generation == 4) {
        table->hw3d_row = Hw3DRowGen4();
        table->dirty_table = Hw3DDirtyTable(kHw3DTableG4);
    } else if (generation == 3) {
        table->hw3d_row = Hw3DRowGen3();
        table->dirty_table = Hw3DDirtyTable(kHw3DTableG3);
    }
}
