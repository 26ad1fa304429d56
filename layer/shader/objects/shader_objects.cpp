// Shader objects of a 3D context: its tables, the vertex-shader and
// declaration entry points and the pixel-shader entry points.
#include "layer/shader/objects/shader_objects.h"

#include <cstring>

#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/shader/objects/ps_operation.h"
#include "layer/shader/objects/shader_objects_internal.h"
#include "layer/vscodegen/jit_shader.h"

namespace {

ULONG Capped(ULONG n, ULONG limit) { return n < limit ? n : limit; }

// The constant store, in one block: floats, their change bytes, integers,
// booleans.
bool MakeConstants(LayerContext* ctx, ScConstantStore* c) {
    // Without a limits block the counts are 0. The store is then empty, which counts as success,
    // and ScStoreVertexConstants refuses any nonempty range.
    const ULONG* lim = static_cast<const ULONG*>(ctx->limits_block);
    c->float_count = lim ? Capped(lim[kLimitsVsFloatWord], kScMaxFloats) : 0;
    c->bool_count = lim ? Capped(lim[kLimitsVsBoolWord], kScMaxBools) : 0;
    c->int_count = lim ? Capped(lim[kLimitsVsIntWord], kScMaxInts) : 0;
    const uint64_t floats = 16ull * c->float_count;
    // The byte array is rounded up to 16 so that the integers start on a 16-byte offset. Ten
    // floats take 160 bytes, their change bytes 16, and the integers begin at 176.
    const uint64_t changed = (c->float_count + 15ull) & ~15ull;
    const uint64_t ints = ((sizeof(ScIntConstant) * c->int_count) + 15ull) & ~15ull;
    const uint64_t bools = sizeof(ScBoolConstant) * c->bool_count;
    const uint64_t total = floats + changed + ints + bools;
    if (total == 0) return true;
    void* block = nullptr;
    if (CtxAlloc(ctx, total, kTag3D, &block) != kLayerOk || !block) return false;
    std::memset(block, 0, total);
    uint8_t* p = static_cast<uint8_t*>(block);
    // The pointers are set even for arrays of length 0, so `floats` is the start of the block
    // whenever there is one.
    c->floats = reinterpret_cast<float(*)[4]>(p);
    c->float_changed = p + floats;
    c->ints = reinterpret_cast<ScIntConstant*>(p + floats + changed);
    c->bools = reinterpret_cast<ScBoolConstant*>(p + floats + changed + ints);
    // Each entry carries its own register number; the block was zeroed, so values and flags start
    // at 0.
    for (ULONG i = 0; i < c->int_count; ++i) c->ints[i].index = static_cast<uint16_t>(i);
    for (ULONG i = 0; i < c->bool_count; ++i) c->bools[i].index = static_cast<uint16_t>(i);
    return true;
}

// The block the constant store lives in (its first array).
void* ConstantBlock(ScConstantStore* c) {
    if (c->floats) return c->floats;
    if (c->float_changed) return c->float_changed;
    if (c->ints) return c->ints;
    return c->bools;
}

// A null context gives a null result, which ScTablesOf and ScRowCall both accept.
Hw3DContext* Hw(LayerContext* ctx) { return ctx ? ctx->current_3d : nullptr; }

// Handle 0 is not a table entry. The sign is tested before the cast, so a negative handle cannot
// pass as a large unsigned one.
bool InTable(const ScShaderTables* t, LONG handle, ULONG capacity) {
    return t && handle > 0 && ULONG(handle) < capacity;
}

VertexLayout* LayoutOf(ScShaderTables* t, LONG handle) {
    // The result is null for missing tables, a handle out of range and an empty slot alike.
    return InTable(t, handle, t ? t->decl_capacity : 0) ? t->decl_table[handle] : nullptr;
}

// The teardown of a declaration layout made by slot 26.
void FreeLayout(LayerContext* ctx, ScShaderTables* t, LONG handle) {
    // The slot must hold a layout; callers check that first. The current layout is dropped before
    // the memory goes, so it cannot be left pointing at freed memory.
    VertexLayout* layout = t->decl_table[handle];
    if (t->current_layout == layout) t->current_layout = nullptr;
    ScFreeLayoutBuffers(ctx, layout);
    HostFree(layout);
    t->decl_table[handle] = nullptr;
}

void RemoveActive(ScShaderTables* t, LONG handle) {
    for (ULONG i = 0; i < t->active_count; ++i) {
        if (t->active[i] != handle) continue;
        // Closes the gap and keeps the order of the rest. With 4 entries and a match at index 1,
        // two entries move down; a match at the end moves none.
        std::memmove(&t->active[i], &t->active[i + 1], (t->active_count - i - 1) * sizeof(LONG));
        --t->active_count;
        return;
    }
}

}  // namespace

ULONG_PTR ScRowCall(LayerContext* ctx, Hw3DContext* hw, ULONG slot, ULONG_PTR a, ULONG_PTR b, ULONG_PTR c) {
    // A missing row, a slot out of range and an empty slot all give 0. Callers that cast the
    // result to a status treat this like an answer from the row.
    if (!hw || !hw->row || slot >= kHw3DRowSlots || !hw->row->slot[slot]) return 0;
    return hw->row->slot[slot](ctx, a, b, c);
}

// ---- tables ----

ScShaderTables* ScTablesOf(Hw3DContext* hw) {
    if (!hw || !hw->layer) return nullptr;
    // The tables are made on first use and returned unchanged afterwards.
    if (hw->shader_tables) return hw->shader_tables;
    LayerContext* ctx = hw->layer;
    void* block = nullptr;
    if (CtxAlloc(ctx, sizeof(ScShaderTables), kTag3D, &block) != kLayerOk || !block) return nullptr;
    std::memset(block, 0, sizeof(ScShaderTables));
    ScShaderTables* t = static_cast<ScShaderTables*>(block);
    // The tables are hung on the context only once the constant store exists. A failure leaves the
    // pointer null, so the next call tries again.
    if (!MakeConstants(ctx, &t->constants)) {
        CtxFree(ctx, t);
        return nullptr;
    }
    hw->shader_tables = t;
    return t;
}

VertexShaderRecord* ScRecordOf(Hw3DContext* hw, LONG handle) {
    ScShaderTables* t = ScTablesIfAny(hw);
    // The pointer leads into the record array. ScCreateVertexShader can grow that array, so do not
    // keep the pointer across a create.
    return InTable(t, handle, t ? t->vs_capacity : 0) ? &t->vs_records[handle] : nullptr;
}

ScConstantStore* ScConstantsOf(Hw3DContext* hw) {
    ScShaderTables* t = ScTablesOf(hw);
    return t ? &t->constants : nullptr;
}

// Tears down in order of dependence: first the row's own objects, while the tables are still
// attached, then what the records and layouts own, then the arrays, and the table block last.
void ScDestroyShaderObjects(LayerContext* ctx, Hw3DContext* hw) {
    ScShaderTables* t = ScTablesIfAny(hw);
    if (!t) return;
    if (!ctx) ctx = hw->layer;
    if (t->gen5) t->release_gen5(ctx, hw);
    for (ULONG h = 1; h < t->vs_capacity; ++h) {
        VertexShaderRecord& r = t->vs_records[h];
        // The row is asked to delete only what it has a trace of. The second argument is the force
        // flag, as in ScDeleteVertexShader.
        if (r.created || r.context_data) {
            const ScVsDeleteArgs args = {LONG(h), 1};
            ScRowCall(ctx, hw, kScSlotDeleteVs, reinterpret_cast<ULONG_PTR>(&args));
        }
        // This and the token copy are released for every record, including those the row was not
        // asked about.
        ScFreeCpuShader(ctx, &r);
        if (r.tokens) CtxFree(ctx, r.tokens);
        r.tokens = nullptr;
    }
    for (ULONG h = 1; h < t->decl_capacity; ++h) {
        if (t->decl_table[h]) FreeLayout(ctx, t, LONG(h));
    }
    ScFreeFvfCache(hw);
    if (t->vs_records) CtxFree(ctx, t->vs_records);
    if (t->decl_table) CtxFree(ctx, t->decl_table);
    // The constant store's pointers lie inside the table block, so its memory must be freed before
    // the block itself.
    if (void* c = ConstantBlock(&t->constants)) CtxFree(ctx, c);
    CtxFree(ctx, t);
    // With the pointer cleared, a later ScTablesOf builds new tables instead of using freed ones.
    hw->shader_tables = nullptr;
}

// ---- vertex shaders ----

LayerStatus ScCreateVertexShader(LayerContext* ctx, const ScVsCreateArgs* args) {
    Hw3DContext* hw = Hw(ctx);
    if (!args || args->handle <= 0 || ULONG(args->handle) >= kScHandleLimit || !args->size || !args->tokens)
        return kLayerBadArgument;
    ScShaderTables* t = ScTablesOf(hw);
    if (!t) return kLayerOutOfMemory;
    const ULONG h = static_cast<ULONG>(args->handle);
    if (h >= t->vs_capacity) {
        // Grows by the larger of what is needed and the present capacity. With capacity 16, handle
        // 20 needs 5 and asks for 16 more; handle 100 needs 85 and asks for 85.
        const ULONG need = h - t->vs_capacity + 1;
        const ULONG add = need > t->vs_capacity ? need : t->vs_capacity;
        if (CtxGrowArray(ctx, reinterpret_cast<void**>(&t->vs_records), &t->vs_capacity, add,
                         sizeof(VertexShaderRecord)) != kLayerOk)
            return kLayerOutOfMemory;
    }
    // The reference is taken after the growth, which may have replaced the array.
    VertexShaderRecord& r = t->vs_records[h];
    // A copy made for a shorter stream is replaced by one of the new size.
    if (!r.tokens || r.token_size < args->size) {
        void* copy = nullptr;
        // The new copy is allocated before the old one is freed, so a failed allocation leaves the
        // record's tokens usable.
        if (CtxAlloc(ctx, args->size, kTag3D, &copy) != kLayerOk || !copy) return kLayerOutOfMemory;
        if (r.tokens) CtxFree(ctx, r.tokens);
        r.tokens = copy;
    }
    // CPU code of the handle's earlier shader would run the old tokens.
    ScReleaseCpuCode(ctx, &r);
    std::memcpy(r.tokens, args->tokens, args->size);
    r.token_size = args->size;
    // The decision belonged to the earlier tokens and has to be made again for the new ones.
    r.cull_decision = kCullUndecided;
    return static_cast<LayerStatus>(ScRowCall(ctx, hw, kScSlotCreateVs, reinterpret_cast<ULONG_PTR>(args)));
}

LayerStatus ScSetVertexShader(LayerContext* ctx, const ScHandleArgs* args) {
    Hw3DContext* hw = Hw(ctx);
    if (!args) return kLayerBadArgument;
    ScShaderTables* t = ScTablesOf(hw);
    if (!t) return kLayerOutOfMemory;
    const LONG handle = args->handle;
    // Handle 0 is accepted and selects no vertex shader.
    if (handle != 0 && !InTable(t, handle, t->vs_capacity)) return kLayerBadArgument;
    t->current_vs = static_cast<ULONG>(handle);
    const DriverOptions* o = ctx->options;
    VertexShaderRecord* r = handle ? &t->vs_records[handle] : nullptr;
    if (o && o->NivraDW_ForceSWTLPath && r && r->cpu) {
        CpuVertexShader* cpu = r->cpu;
        // CPU code is compiled at the first set that needs it, not at creation. Later sets reuse
        // it until the code is released.
        if (!cpu->compiled) {
            const LayerStatus st = ScCompileCpuShader(ctx, hw, r, o->NivraDW_SwCull ? 7 : 1);
            if (st != kLayerOk) return st;
        }
        // Done on every set, not just after compiling: the constant store is shared by all shaders
        // of the context, so other values may have been stored there since.
        JitApplyDefinedConstants(cpu->jit);
        ScCopyDefinedConstants(cpu->jit, &t->constants);
    }
    return static_cast<LayerStatus>(ScRowCall(ctx, hw, kScSlotSetVs, reinterpret_cast<ULONG_PTR>(args)));
}

LayerStatus ScDeleteVertexShader(LayerContext* ctx, const ScVsDeleteArgs* args) {
    Hw3DContext* hw = Hw(ctx);
    ScShaderTables* t = ScTablesIfAny(hw);
    if (!args || !InTable(t, args->handle, t ? t->vs_capacity : 0)) return kLayerBadArgument;
    VertexShaderRecord& r = t->vs_records[args->handle];
    // Without force, a record the row never created is refused. With force the delete goes through
    // and cleans up what the record holds.
    if (!args->force && !r.created) return kLayerBadArgument;
    // The handle leaves the active list before its objects are destroyed.
    RemoveActive(t, args->handle);
    ScRowCall(ctx, hw, kScSlotDeleteVs, reinterpret_cast<ULONG_PTR>(args));
    // What a row without a delete operation left of the CPU code.
    ScFreeCpuShader(ctx, &r);
    if (r.tokens) CtxFree(ctx, r.tokens);
    // The record stays in the table for reuse of the handle. The null pointer makes the next
    // create allocate a fresh copy.
    r.tokens = nullptr;
    r.token_size = 0;
    return kLayerOk;
}

// ---- declarations ----

LayerStatus ScCreateVertexDecl(LayerContext* ctx, const ScDeclCreateArgs* args) {
    Hw3DContext* hw = Hw(ctx);
    if (!args) return kLayerBadArgument;
    VertexLayout* layout = nullptr;
    LayerStatus st = ScGetOrCreateLayout(hw, args->handle, &layout);
    if (st != kLayerOk) return st;
    // The client kind decides how the element array is read; both decoders fill the same layout,
    // and it is the layout, not the arguments, that goes to the row.
    st = ctx->kind == kClientKindOpenGL ? ScDecodeDeclGl(ctx, args->elements, args->count, layout)
                                        : ScDecodeDecl9(ctx, args->elements, args->count, layout);
    if (st != kLayerOk) return st;
    return static_cast<LayerStatus>(ScRowCall(ctx, hw, kScSlotCreateDecl, reinterpret_cast<ULONG_PTR>(layout)));
}

VertexLayout* ScInputLayout(Hw3DContext* hw) {
    ScShaderTables* t = ScTablesIfAny(hw);
    if (!t) return nullptr;
    // Three cases are told apart by the value: 0 and odd values use the current layout, while an
    // even vertex format code is looked up unless the current layout already belongs to it.
    const ULONG input = t->current_input;
    // A declaration's layout holds its odd handle in the first word; the
    // current layout is the code's own when it holds the code.
    if (input == 0 || (input & 1) || (t->current_layout && t->current_layout->code == input)) return t->current_layout;
    VertexLayout* fvf = nullptr;
    return ScLayoutForFvf(hw, input, &fvf) == kLayerOk ? fvf : nullptr;
}

LayerStatus ScSetVertexDecl(LayerContext* ctx, const ScHandleArgs* args) {
    Hw3DContext* hw = Hw(ctx);
    if (!args) return kLayerBadArgument;
    ScShaderTables* t = ScTablesOf(hw);
    if (!t) return kLayerOutOfMemory;
    t->current_input = static_cast<ULONG>(args->handle);
    // An even code is a vertex format given in place of a declaration (the
    // runtime's SetFVF, and the draws' processed vertices): its layout is the
    // one the vertices have, not that of the declaration set before.
    VertexLayout* layout = nullptr;
    // Odd values are declaration handles and must have a layout. Even nonzero ones are format
    // codes, whose layout is obtained from the code.
    if (args->handle & 1) {
        layout = LayoutOf(t, args->handle);
        if (!layout) return kLayerBadArgument;
    } else if (args->handle != 0 && ScLayoutForFvf(hw, static_cast<ULONG>(args->handle), &layout) != kLayerOk) {
        return kLayerOutOfMemory;
    }
    // With handle 0 there is no new layout, and the previous one stays current.
    if (layout) {
        // Clearing the flag on a change makes the new layout count as not yet sent. Setting the
        // same layout again keeps the flag.
        if (layout != t->current_layout) layout->flags &= static_cast<uint8_t>(~kLayoutDeclSent);
        t->current_layout = layout;
    }
    return static_cast<LayerStatus>(ScRowCall(ctx, hw, kScSlotSetDecl, reinterpret_cast<ULONG_PTR>(args)));
}

LayerStatus ScSelectVertexInput(LayerContext* ctx, const ScHandleArgs* args) {
    Hw3DContext* hw = Hw(ctx);
    if (!args) return kLayerBadArgument;
    ScShaderTables* t = ScTablesOf(hw);
    if (!t) return kLayerOutOfMemory;
    t->current_input = static_cast<ULONG>(args->handle);
    // Zero clears the layout and the vertex shader together. An even format code changes only
    // current_input here; ScInputLayout finds its layout when asked.
    if (args->handle == 0) {
        t->current_layout = nullptr;
        t->current_vs = 0;
    } else if (args->handle & 1) {
        VertexLayout* layout = LayoutOf(t, args->handle);
        if (!layout) return kLayerBadArgument;
        t->current_layout = layout;
    }
    return static_cast<LayerStatus>(ScRowCall(ctx, hw, kScSlotSelectInput, reinterpret_cast<ULONG_PTR>(args)));
}

LayerStatus ScDeleteVertexDecl(LayerContext* ctx, const ScHandleArgs* args) {
    Hw3DContext* hw = Hw(ctx);
    if (!args) return kLayerBadArgument;
    // An even value is a format code with no entry of its own in the declaration table, so there
    // is nothing to delete.
    if (!(args->handle & 1)) return kLayerOk;
    // The row runs while the layout still exists; the layout is looked up again afterwards, before
    // it is freed.
    ScRowCall(ctx, hw, kScSlotDeleteDecl, reinterpret_cast<ULONG_PTR>(args));
    ScShaderTables* t = ScTablesIfAny(hw);
    if (!LayoutOf(t, args->handle)) return kLayerBadArgument;
    FreeLayout(ctx, t, args->handle);
    return kLayerOk;
}

// ---- older-style combined vertex shaders ----

LayerStatus ScCreateVertexShaderDx8(LayerContext* ctx, const ScDx8CreateArgs* args) {
    Hw3DContext* hw = Hw(ctx);
    // The declaration size is in bytes and must be a multiple of 4, since the decoder counts
    // 32-bit words. An empty declaration may come without a pointer.
    if (!args || (args->declaration_size & 3) || (args->declaration_size && !args->declaration)) return kLayerBadArgument;
    VertexLayout* layout = nullptr;
    LayerStatus st = ScGetOrCreateLayout(hw, args->handle, &layout);
    if (st != kLayerOk) return st;
    // A null function makes a declaration without shader code. It ends after the declaration's row
    // call, whose result is returned.
    const bool declaration_only = args->function == nullptr;
    st = ScDecodeDeclDx8(ctx, args->declaration, args->declaration_size / 4, layout, declaration_only);
    if (st != kLayerOk) return st;
    ULONG_PTR result = ScRowCall(ctx, hw, kScSlotCreateDecl, reinterpret_cast<ULONG_PTR>(layout));
    if (declaration_only) return static_cast<LayerStatus>(result);
    // The shader is stored under the same handle as the layout, one in each table, which lets
    // ScDeleteVertexShaderAndDecl remove both from one handle.
    const ScVsCreateArgs create = {args->handle, args->function, args->function_size};
    st = ScCreateVertexShader(ctx, &create);
    if (st != kLayerOk) return st;
    result = ScRowCall(ctx, hw, kScSlotAfterDx8Create, reinterpret_cast<ULONG_PTR>(args));
    return static_cast<LayerStatus>(result);
}

LayerStatus ScDeleteVertexShaderAndDecl(LayerContext* ctx, const ScHandleArgs* args) {
    Hw3DContext* hw = Hw(ctx);
    if (!args) return kLayerBadArgument;
    ScShaderTables* t = ScTablesIfAny(hw);
    const VertexLayout* layout = LayoutOf(t, args->handle);
    // The shader part is skipped only when the layout says there is none. A handle without a
    // layout still has its shader deleted.
    if (!layout || !layout->declaration_only) {
        // Forced like the host's own delete: the shader part was made here.
        const ScVsDeleteArgs del = {args->handle, 1};
        ScDeleteVertexShader(ctx, &del);
    }
    if (args->handle & 1) {
        ScRowCall(ctx, hw, kScSlotDeleteDecl, reinterpret_cast<ULONG_PTR>(args));
        // Looked up anew after the row call, because FreeLayout needs a layout that is still in
        // the table.
        if (LayoutOf(t, args->handle)) FreeLayout(ctx, t, args->handle);
    }
    ScRowCall(ctx, hw, kScSlotDeleteDx8Vs, reinterpret_cast<ULONG_PTR>(args));
    return kLayerOk;
}

// ---- pixel shaders and the rest ----

LayerStatus ScCreatePixelShader(LayerContext* ctx, const void* record) {
    return ScPixelShaderOperation(ctx, kScSlotCreatePs, record);
}
LayerStatus ScSetPixelShader(LayerContext* ctx, const void* record) {
    return ScPixelShaderOperation(ctx, kScSlotSetPs, record);
}
LayerStatus ScDeletePixelShader(LayerContext* ctx, const void* record) {
    // The operation's result is dropped, so a delete reports success to the caller in every case.
    ScPixelShaderOperation(ctx, kScSlotDeletePs, record);
    return kLayerOk;
}
LayerStatus ScInvalidatePixelShaderState(LayerContext* ctx, const void* record) {
    return ScPixelShaderOperation(ctx, kScSlotInvalidatePs, record);
}

ULONG ScGetActiveStageCount(LayerContext* ctx) {
    // The answer is 0 when the row has no such operation.
    return static_cast<ULONG>(ScRowCall(ctx, Hw(ctx), kScSlotActiveStages));
}

LayerStatus ScMarkVertexConstantsDirty(LayerContext* ctx, const ScConstRangeArgs*) {
    ScShaderTables* t = ScTablesOf(Hw(ctx));
    if (!t) return kLayerOutOfMemory;
    // The range is not used: one bit marks the vertex constants as a whole.
    t->dirty |= kShaderDirtyVertexConstants;
    return kLayerOk;
}

LayerStatus ScStoreVertexConstants(LayerContext* ctx, ULONG type, ULONG first, ULONG count, const void* values) {
    ScShaderTables* t = ScTablesOf(Hw(ctx));
    if (!t) return kLayerOutOfMemory;
    ScConstantStore& c = t->constants;
    // An unknown type gets limit 0, so any nonempty range is refused and the loop's last branch is
    // reached for booleans only.
    const ULONG limit = type == kScConstFloat ? c.float_count : type == kScConstInt ? c.int_count
                      : type == kScConstBool  ? c.bool_count : 0;
    // The sum is taken in 64 bits. In 32 bits, first = 0xFFFFFFFF with count = 2 would wrap to 1
    // and pass the test.
    if (uint64_t(first) + count > limit || (count && !values)) return kLayerBadArgument;
    for (ULONG i = 0; i < count; ++i) {
        const ULONG n = first + i;
        if (type == kScConstFloat) {
            // A float register is four floats, so the source advances 16 bytes per register.
            std::memcpy(c.floats[n], static_cast<const float*>(values) + 4 * i, 16);
            c.float_changed[n] |= kFloatChanged;
        } else if (type == kScConstInt) {
            std::memcpy(c.ints[n].value, static_cast<const int32_t*>(values) + 4 * i, 16);
            c.ints[n].flags |= kConstChanged;
        } else {
            ULONG v = 0;
            // Booleans arrive as 32-bit values, one per register, and only the low byte is kept.
            std::memcpy(&v, static_cast<const uint8_t*>(values) + 4 * i, 4);
            c.bools[n].value = static_cast<uint16_t>(v & 0xFF);
            c.bools[n].flags |= kConstChanged;
        }
    }
    // Only float changes raise the table-wide bit. Integers and booleans are marked by their own
    // entry flags alone.
    if (type == kScConstFloat && count) t->dirty |= kShaderDirtyVertexConstants;
    return kLayerOk;
}
