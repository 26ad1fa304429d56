// CPU code of vertex shaders: the first-use compile, the list of shaders
// that hold code (least recently used first, 256 at most), its release, and
// the upload of changed constants before a run.
#include <cstring>

#include "layer/core/layer_context.h"
#include "layer/hw3d/g4_shader_slots.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/objects/shader_objects_internal.h"
#include "layer/vscodegen/jit_shader.h"

// Turns a vertex shader's token copy into CPU code, hangs the result on the shader's record and
// drops it again on delete, failure or eviction. The generation-4 create slot goes through
// ScEnsureCpuVertexShader to ScCompileCpuShader, which compiles, has the row's output-format slot
// lay out the output vertex and hands that layout to the compiled shader. Release has two depths:
// ScReleaseCpuCode empties the CPU block but leaves it on the record for a later compile, while
// ScFreeCpuShader removes the block as well. The active list and the constant store belong to the
// 3D context's tables, not to a shader.
static_assert(sizeof(JitOutputFormat) <= kCpuOutputFormatBytes);

// Leaves r->cpu in place with compiled at 0, which is what makes the next ScEnsureCpuVertexShader
// compile again. A null record or one without a CPU block is a no-op, and fields already cleared
// are skipped, so half-built state from a failed compile can be passed in.
void ScReleaseCpuCode(LayerContext* ctx, VertexShaderRecord* r) {
    CpuVertexShader* cpu = r ? r->cpu : nullptr;
    if (!cpu) return;
    if (cpu->jit) JitDestroyShader(&cpu->jit);
    cpu->jit = nullptr;
    cpu->compiled = 0;
    if (cpu->output_format) CtxFree(ctx, cpu->output_format);
    cpu->output_format = nullptr;
    cpu->variant_mask = 0;
}

// The generation-4 row's software vertex-shader operations (see
// layer/hw3d/g4_shader_slots.h): the record's CPU shader made and freed.
ULONG_PTR G4SlotCreateVertexShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    const auto* args = reinterpret_cast<const ScVsCreateArgs*>(a);
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    VertexShaderRecord* r = args ? ScRecordOf(hw, args->handle) : nullptr;
    if (!r) return kLayerBadArgument;
    const LONG handle = args->handle;
    // Cleared before compiling so that a failed create leaves the record marked as not created.
    r->created = 0;
    // Without a vertex machine no draw runs CPU code: nothing to compile.
    if (!hw->machine) {
        r->created = 1;
        return kLayerOk;
    }
    // Mask 7 asks for variants 0, 1 and 2; mask 1 asks for variant 0 alone.
    const ULONG mask = ctx->options && ctx->options->NivraDW_SwCull ? 7 : 1;
    const LayerStatus st = ScEnsureCpuVertexShader(ctx, handle, mask);
    if (st != kLayerOk) {
        ScFreeCpuShader(ctx, r);
        return st == kLayerOutOfMemory ? kLayerOutOfMemory : kLayerFailed;
    }
    r->created = 1;
    return kLayerOk;
}

ULONG_PTR G4SlotDeleteVertexShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    const auto* args = reinterpret_cast<const ScVsDeleteArgs*>(a);
    VertexShaderRecord* r = args ? ScRecordOf(ctx ? ctx->current_3d : nullptr, args->handle) : nullptr;
    if (!r) return kLayerOk;  // nothing made under the handle
    ScFreeCpuShader(ctx, r);
    r->created = 0;
    return kLayerOk;
}

// Hands out byte offsets in the output vertex from a running position that starts at 16; an offset
// of 0 therefore means the member is absent. With a point size, the first colour and two texture
// sets of 2 and 3 components, the offsets are 16, 20, 24 and 32, and the stride is 44.
ULONG_PTR G4SlotVertexOutputFormat(LayerContext* ctx, ULONG_PTR notice, ULONG_PTR, ULONG_PTR) {
    const auto* n = reinterpret_cast<const ScOutputFormatNotice*>(notice);
    if (!n || !n->info || !n->format) return 0;
    const ULONG* w = n->info->word;
    JitOutputFormat* f = n->format;
    ULONG at = 16;
    auto place = [&at](ULONG bytes) {
        const ULONG offset = at;
        at += bytes;
        return static_cast<uint16_t>(offset);
    };
    f->point_size = w[1] ? place(4) : 0;
    // An OpenGL shader that writes back colours (oD2, oD3: two-sided
    // lighting) has two colour sets of one shape, the back set right after
    // the front set. Direct3D vertices have one set.
    const bool back = ctx && ctx->kind == kClientKindOpenGL && (w[4] || w[5]);
    // A front colour gets room even when the shader writes only its back counterpart, which keeps
    // both sets the same shape. With w[2] and w[5] set, no point size and back true, the four
    // colours land at 16, 20, 24 and 28.
    for (ULONG k = 0; k < 2; ++k) f->color[k] = w[2 + k] || (back && w[4 + k]) ? place(4) : 0;
    for (ULONG k = 0; k < 2; ++k) f->color[2 + k] = back && f->color[k] ? place(4) : 0;
    // Texture sets are numbered densely: the sets up to the last written one.
    ULONG sets = 0;
    for (ULONG t = 0; t < 8; ++t)
        if (w[7 + t]) sets = t + 1;
    for (ULONG t = 0; t < sets; ++t) {
        // An unwritten set below the last written one still takes space: a count of 0 is laid out
        // as 1 component, and counts above 4 as 4.
        const ULONG components = w[15 + t] == 0 ? 1 : w[15 + t] > 4 ? 4 : w[15 + t];
        f->texture[t] = place(4 * components);
    }
    f->layout = sets ? 0x10000u : 0;
    f->stride = static_cast<uint16_t>(at);
    return 0;
}

void ScFreeCpuShader(LayerContext* ctx, VertexShaderRecord* r) {
    if (!r || !r->cpu) return;
    ScReleaseCpuCode(ctx, r);
    CtxFree(ctx, r->cpu);
    r->cpu = nullptr;
}

// Needs r->cpu to be allocated already. Failures after the compile starts go through
// ScReleaseCpuCode, so the block never keeps compiled set without a shader and an output format.
LayerStatus ScCompileCpuShader(LayerContext* ctx, Hw3DContext* hw, VertexShaderRecord* r, ULONG mask) {
    CpuVertexShader* cpu = r->cpu;
    if (!r->tokens || !hw->machine) return kLayerFailed;
    if (JitCreateShader(ctx, hw->machine, &cpu->jit, static_cast<const uint32_t*>(r->tokens), r->token_size, mask,
                        cpu->code_size) != 0 ||
        !cpu->jit) {
        ScReleaseCpuCode(ctx, r);
        return kLayerFailed;
    }
    cpu->variant_mask |= mask;
    const JitRoutineInfo* info = nullptr;
    if (JitGetRoutineInfo(cpu->jit, &info) != 0 || !info) {
        ScReleaseCpuCode(ctx, r);
        return kLayerFailed;
    }
    cpu->compiled = 1;
    if (!cpu->output_format) {
        void* block = nullptr;
        if (CtxAlloc(ctx, kCpuOutputFormatBytes, kTag3D, &block) != kLayerOk || !block) {
            ScReleaseCpuCode(ctx, r);
            return kLayerOutOfMemory;
        }
        // Zeroed because the slot may be missing or leave members unwritten, and those must read
        // as 0.
        std::memset(block, 0, kCpuOutputFormatBytes);
        cpu->output_format = static_cast<JitOutputFormat*>(block);
    }
    // The notice lives on the stack, so it is valid only during the slot call. The format has to
    // be filled before JitSetOutputFormat receives it.
    const ScOutputFormatNotice notice = {r, info, cpu->output_format};
    ScRowCall(ctx, hw, kScSlotOutputFormat, reinterpret_cast<ULONG_PTR>(&notice));
    JitSetOutputFormat(cpu->jit, cpu->output_format);
    return kLayerOk;
}

// Copies the values a shader defines for itself into the store, skipping indices beyond the
// store's counts. Change marks are left as they are.
void ScCopyDefinedConstants(JitShader* s, ScConstantStore* c) {
    if (!s || !c) return;
    for (ULONG i = 0; i < s->float_def_count && i < 256; ++i) {
        const ULONG n = s->float_defs[i].index;
        if (n < c->float_count) std::memcpy(c->floats[n], s->float_defs[i].value, 16);
    }
    for (ULONG i = 0; i < s->int_def_count && i < 16; ++i) {
        const ULONG n = s->int_defs[i].index;
        if (n < c->int_count) std::memcpy(c->ints[n].value, s->int_defs[i].value, 16);
    }
    for (ULONG i = 0; i < s->bool_def_count && i < 16; ++i) {
        const ULONG n = s->bool_defs[i].index;
        if (n < c->bool_count) c->bools[n].value = s->bool_defs[i].value[0];
    }
}

LayerStatus ScEnsureCpuVertexShader(LayerContext* ctx, LONG handle, ULONG mask) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    VertexShaderRecord* r = ScRecordOf(hw, handle);
    if (!r) return kLayerBadArgument;
    if (!r->cpu) {
        void* block = nullptr;
        if (CtxAlloc(ctx, sizeof(CpuVertexShader), kTag3D, &block) != kLayerOk || !block) return kLayerOutOfMemory;
        std::memset(block, 0, sizeof(CpuVertexShader));
        r->cpu = static_cast<CpuVertexShader*>(block);
    }
    // After an eviction the block is still here but compiled is 0, so control falls through to a
    // fresh compile.
    if (r->cpu->compiled) return kLayerOk;
    return ScCompileCpuShader(ctx, hw, r, mask);
}

void ScTouchActiveShader(Hw3DContext* hw, LONG handle) {
    ScShaderTables* t = ScTablesIfAny(hw);
    if (!t) return;
    for (ULONG i = 0; i < t->active_count; ++i) {
        if (t->active[i] != handle) continue;
        // Closes the gap, then the handle goes last: touching 5 in {5, 7, 9} moves two entries and
        // gives {7, 9, 5}.
        std::memmove(&t->active[i], &t->active[i + 1], (t->active_count - i - 1) * sizeof(LONG));
        t->active[t->active_count - 1] = handle;
        return;
    }
    if (t->active_count < kActiveShaderMax) {
        t->active[t->active_count++] = handle;
        return;
    }
    // The oldest handle must be released before the shift overwrites entry 0. The count stays at
    // 256.
    ScReleaseCpuVertexShader(hw, t->active[0]);
    std::memmove(&t->active[0], &t->active[1], (kActiveShaderMax - 1) * sizeof(LONG));
    t->active[kActiveShaderMax - 1] = handle;
}

// Does not take the handle off the active list; ScTouchActiveShader overwrites the entry itself.
LayerStatus ScReleaseCpuVertexShader(Hw3DContext* hw, LONG handle) {
    VertexShaderRecord* r = ScRecordOf(hw, handle);
    if (!r || !r->cpu || !r->created) return kLayerBadArgument;
    ScReleaseCpuCode(hw->layer, r);
    return kLayerOk;
}

void UploadShaderConstants(JitShader* shader, Hw3DContext* hw) {
    ScShaderTables* t = ScTablesIfAny(hw);
    if (!shader || !t) return;
    ScConstantStore& c = t->constants;
    for (ULONG i = 0; i < c.float_count; ++i) {
        if (!(c.float_changed[i] & kFloatChanged)) continue;
        JitSetFloatConstants(shader, i, 1, c.floats[i]);
        // Clears just the changed bit and keeps the others; an unmarked constant is not sent
        // again.
        c.float_changed[i] &= static_cast<UCHAR>(~kFloatChanged);
    }
    for (ULONG i = 0; i < c.int_count; ++i) {
        if (!(c.ints[i].flags & kConstChanged)) continue;
        JitSetIntConstants(shader, i, 1, c.ints[i].value);
        c.ints[i].flags &= static_cast<uint16_t>(~kConstChanged);
    }
    for (ULONG i = 0; i < c.bool_count; ++i) {
        if (!(c.bools[i].flags & kConstChanged)) continue;
        // Narrowed to the low byte before the call, so a stored 0x0100 is sent as 0.
        const uint8_t value = static_cast<uint8_t>(c.bools[i].value & 0xFF);
        JitSetBoolConstants(shader, i, 1, &value);
        c.bools[i].flags &= static_cast<uint16_t>(~kConstChanged);
    }
}
