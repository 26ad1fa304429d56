// The generation-5 3D context's shader side: the table-driven front end's
// life on the context, the pixel-shader slot table, and the vertex-shader
// create, select and delete that compile on the CPU.
#include "layer/shader/frontend/fe_gen5.h"

#include <cstring>

#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/shader/objects/shader_objects_internal.h"
#include "layer/vscodegen/jit_machine.h"
#include "layer/vscodegen/jit_shader.h"

namespace {

// Keeps one ScGen5Block per 3D context, held by the context's shader tables, with the front end,
// the slot table and the current selection in it. MakeBlock adds the block on first need, while
// lookups and releases accept that it is absent. Creating a vertex shader scans its tokens for
// constant definitions, stores them on the record and then compiles the shader for the CPU.
// Selecting it copies those definitions into the constant store, so a nonzero handle needs a
// successful create first. The row slots reach these operations through small adapters that unpack
// the arguments.
Hw3DContext* HwOf(LayerContext* ctx) { return ctx ? ctx->current_3d : nullptr; }

ScGen5Block* MakeBlock(Hw3DContext* hw) {
    ScShaderTables* t = ScTablesOf(hw);
    if (!t) return nullptr;
    if (t->gen5) return t->gen5;
    void* p = nullptr;
    if (HostAllocTagged(sizeof(ScGen5Block), kTag3D, &p) != kLayerOk || !p) return nullptr;
    // The zero fill matters: a null front_end or slot0 is how the other functions tell that the
    // part has not been created.
    std::memset(p, 0, sizeof(ScGen5Block));
    t->gen5 = static_cast<ScGen5Block*>(p);
    // The tables carry the release function along with the block, so teardown can free it through
    // this pointer.
    t->release_gen5 = ScGen5ReleaseBlock;
    return t->gen5;
}

// Does no range check, so callers pass a handle that SlotInRange accepts or that comes from a loop
// over the capacities. Negative handles index below slot0, which points into the middle of the
// allocation.
void FreeSlotBuffers(ScGen5Block* b, LONG handle) {
    ScGen5ShaderSlot& s = b->slot0[handle];
    for (void*& buf : s.buffer) {
        HostFree(buf);
        buf = nullptr;
    }
    // A freed slot must not stay current, so the selection falls back to handle 0.
    if (b->current_ps == handle) b->current_ps = 0;
}

bool SlotInRange(const ScGen5Block* b, LONG h) {
    if (!b || !b->slot0) return false;
    if (h >= 0) return ULONG(h) < b->positive_capacity;
    // 0x80000000 has no positive counterpart, so it is refused before the negation. With a
    // capacity of 16 the accepted handles run from -15 to 15.
    return h != LONG(0x80000000) && ULONG(-h) < b->negative_capacity;
}

// Parameter tokens of a vs_1_x instruction by opcode; -1 = not listed.
int Vs1Params(ULONG op) {
    // The count leaves out the instruction token itself, and the scan adds 1 for it: mov (1) has 2
    // parameters and takes 3 tokens, mad (4) takes 5.
    switch (op) {
        case 1: case 6: case 7: case 14: case 15: case 16: case 19: case 78: case 79: return 2;
        case 2: case 3: case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 17: case 20: case 21:
        case 22: case 23: case 24: return 3;
        case 4: return 4;
        default: return -1;
    }
}

// The high word 0xFFFE marks a vertex shader and the low word holds the version, so 0xFFFE0101 is
// vs_1_1.
bool IsVs(ULONG version) { return (version & 0xFFFF0000u) == 0xFFFE0000u; }

VertexShaderRecord* RecordOf(Hw3DContext* hw, LONG handle) { return handle > 0 ? ScRecordOf(hw, handle) : nullptr; }

// Undoes what a create attached to the record. Create also calls it before starting and on its
// later failure exits, so it has to cope with a partly built shader.
void FreeRecordBlocks(LayerContext* ctx, VertexShaderRecord* r) {
    ScFreeCpuShader(ctx, r);
    if (r->context_data) HostFree(r->context_data);
    r->context_data = nullptr;
}

}  // namespace

// ---- the front end on the 3D context ----

ScGen5Block* ScGen5BlockOf(Hw3DContext* hw) {
    ScShaderTables* t = ScTablesIfAny(hw);
    return t ? t->gen5 : nullptr;
}

ULONG ScCreateFrontEnd(LayerContext* ctx) {
    Hw3DContext* hw = HwOf(ctx);
    ScGen5Block* b = MakeBlock(hw);
    if (!b) return 3;
    // A repeated call keeps the existing front end and reports success.
    if (b->front_end) return 0;
    b->front_end = ScFeNewObject(hw->chip_kind);
    return b->front_end ? 0 : 3;
}

ULONG ScDestroyFrontEnd(LayerContext* ctx) {
    ScGen5Block* b = ScGen5BlockOf(HwOf(ctx));
    if (!b || !b->front_end) return 0;
    ScFeDeleteObject(b->front_end);
    b->front_end = nullptr;
    return 0;
}

ScFrontEnd* ScGetFrontEnd(LayerContext* ctx) {
    ScGen5Block* b = ScGen5BlockOf(HwOf(ctx));
    return b ? b->front_end : nullptr;
}

void ScGen5ReleaseBlock(LayerContext* ctx, Hw3DContext* hw) {
    ScShaderTables* t = ScTablesIfAny(hw);
    if (!t || !t->gen5) return;
    ScGen5Block* b = t->gen5;
    ScFeDeleteObject(b->front_end);
    b->front_end = nullptr;
    // Must run while t->gen5 is still set, because the slot table is found through it. The block
    // is freed and the pointer cleared only afterwards.
    ScFreeShaderSlotTable(hw);
    (void)ctx;
    HostFree(b);
    t->gen5 = nullptr;
}

// ---- the slot table ----

ULONG ScAllocShaderSlotTable(Hw3DContext* hw) {
    ScGen5Block* b = MakeBlock(hw);
    if (!b) return 3;
    if (b->slot0) return 0;
    void* p = nullptr;
    const ULONG n = 2 * kGen5SlotCapacity;
    if (HostAllocTagged(uint64_t(n) * sizeof(ScGen5ShaderSlot), kTag3D, &p) != kLayerOk || !p) return 3;
    std::memset(p, 0, n * sizeof(ScGen5ShaderSlot));
    // slot0 points at the middle of the 32 slots, so signed handles index it directly: handle -15
    // is element 1, handle 0 is element 16 and handle 15 is element 31.
    b->slot0 = static_cast<ScGen5ShaderSlot*>(p) + kGen5SlotCapacity;
    b->positive_capacity = b->negative_capacity = kGen5SlotCapacity;
    return 0;
}

void ScFreeShaderSlotTable(Hw3DContext* hw) {
    ScGen5Block* b = ScGen5BlockOf(hw);
    if (!b || !b->slot0) return;
    for (ULONG h = 0; h < b->positive_capacity; ++h) FreeSlotBuffers(b, LONG(h));
    // Starts at 1 because the loop above has already emptied handle 0.
    for (ULONG h = 1; h < b->negative_capacity; ++h) FreeSlotBuffers(b, -LONG(h));
    // Steps back to the address the allocator returned. This needs negative_capacity, so the
    // capacities are cleared last.
    HostFree(b->slot0 - b->negative_capacity);
    b->slot0 = nullptr;
    b->positive_capacity = b->negative_capacity = 0;
}

void ScFreeShaderSlot(Hw3DContext* hw, LONG handle) {
    ScGen5Block* b = ScGen5BlockOf(hw);
    if (SlotInRange(b, handle)) FreeSlotBuffers(b, handle);
}

// The pointer refers into the table itself and is valid until ScFreeShaderSlotTable runs.
ScGen5ShaderSlot* ScGen5SlotOf(Hw3DContext* hw, LONG handle) {
    ScGen5Block* b = ScGen5BlockOf(hw);
    return SlotInRange(b, handle) ? &b->slot0[handle] : nullptr;
}

// ---- vertex shaders ----

ULONG ScGen5ScanDefinitions(const ULONG* tokens, ULONG size, ScGen5ScanBlock* out) {
    // size is in bytes, and fewer than 4 cannot hold the version token. The counts in out must be
    // zero on entry, since definitions are appended to them.
    if (!tokens || !out || size < 4) return 1;
    const ULONG n = size / 4, version = tokens[0];
    const bool v2 = ((version >> 8) & 0xFF) >= 2;
    ULONG pos = 1;
    // True when k tokens starting at pos lie inside the stream. Subtracting instead of adding
    // keeps a large k from wrapping; with n = 10 and pos = 5, 5 tokens fit and 6 do not.
    auto has = [&](ULONG k) { return pos <= n && k <= n - pos; };
    while (pos < n) {
        const ULONG tok = tokens[pos], op = tok & 0xFFFF;
        // The end token is the one way to succeed; running out of tokens without it returns 1.
        if (tok == 0x0000FFFF) return 0;
        ULONG skip = 1;
        if (op == 0xFFFE) {
            // Bits 16 to 30 of a comment token give its length, so 0x0003FFFE skips 4 tokens. The
            // comment's contents are never read as instructions.
            skip = 1 + ((tok >> 16) & 0x7FFF);
        } else if (op == 81 || op == 48) {
            // def and defi take six tokens: the instruction, the register and four values. The
            // check comes before the reads.
            if (!has(6)) return 1;
            const ULONG reg = tokens[pos + 1] & 0x7FF;
            if (op == 81) {
                if (out->float_count >= kGen5MaxFloatDefs) return 1;
                ScGen5FloatDef& d = out->floats[out->float_count++];
                d.reg = reg;
                std::memcpy(d.value, &tokens[pos + 2], 16);
            } else {
                if (out->int_count >= kGen5MaxIntDefs) return 1;
                ScGen5IntDef& d = out->ints[out->int_count++];
                d.reg = reg;
                std::memcpy(d.value, &tokens[pos + 2], 16);
            }
            skip = 6;
        } else if (op == 47) {
            if (!has(3)) return 1;
            if (out->bool_count >= kGen5MaxBoolDefs) return 1;
            out->bools[out->bool_count++] = {tokens[pos + 1] & 0x7FF, tokens[pos + 2]};
            skip = 3;
        } else if (op == 31) {
            skip = 3;
        } else if (v2) {
            // From version 2 on, bits 24 to 27 count the tokens after the instruction: 0x02000001
            // skips 3.
            skip = 1 + ((tok >> 24) & 0xF);
        } else {
            const int p = Vs1Params(op);
            if (p >= 0) {
                skip = ULONG(p) + 1;
            } else {
                // Unlisted: its parameter tokens (bit 31 set) go with it.
                while (pos + skip < n && (tokens[pos + skip] & 0x80000000u)) ++skip;
            }
        }
        if (!has(skip)) return 1;
        pos += skip;
    }
    return 1;
}

LayerStatus ScGen5CreateVertexShader(LayerContext* ctx, const ScVsCreateArgs* args) {
    Hw3DContext* hw = HwOf(ctx);
    if (!hw || !args) return kLayerBadArgument;
    VertexShaderRecord* r = RecordOf(hw, args->handle);
    if (!r) return kLayerBadArgument;
    // Creating again on the same handle replaces the earlier shader, so its blocks are released
    // first.
    FreeRecordBlocks(ctx, r);
    void* scan = nullptr;
    void* cpu = nullptr;
    if (HostAllocTagged(sizeof(ScGen5ScanBlock), kTag3D, &scan) != kLayerOk || !scan) return kLayerOutOfMemory;
    std::memset(scan, 0, sizeof(ScGen5ScanBlock));
    if (CtxAlloc(ctx, sizeof(CpuVertexShader), kTag3D, &cpu) != kLayerOk || !cpu) {
        HostFree(scan);
        return kLayerOutOfMemory;
    }
    std::memset(cpu, 0, sizeof(CpuVertexShader));
    // From here the record owns both blocks, and the failure exits below can use FreeRecordBlocks.
    r->context_data = scan;
    r->cpu = static_cast<CpuVertexShader*>(cpu);
    if (ctx->kind & kClientKindDirect3D) r->cpu->mode = hw->interface_index < 5 ? 1 : 0;
    const ULONG* tokens = static_cast<const ULONG*>(r->tokens);
    // Takes the smaller of the caller's size and the stored one, so neither reaches past the
    // other: 100 against 80 gives 80.
    const ULONG size = r->tokens ? (args->size < r->token_size ? args->size : r->token_size) : 0;
    if (tokens && (!IsVs(tokens[0]) || ScGen5ScanDefinitions(tokens, size, static_cast<ScGen5ScanBlock*>(scan)))) {
        FreeRecordBlocks(ctx, r);
        return kLayerFailed;
    }
    // The machine is made by the first create that needs it and stays on the 3D context for later
    // ones, even if this compile fails.
    if (!hw->machine && JitCreateMachine(&hw->machine) != 0) {
        hw->machine = nullptr;
        FreeRecordBlocks(ctx, r);
        return kLayerOutOfMemory;
    }
    const ULONG saved = r->token_size;
    // The record carries the limited size just for the compile; the stored size returns before the
    // status is examined, so both outcomes restore it.
    r->token_size = size;
    const LayerStatus st = ScCompileCpuShader(ctx, hw, r, 1);
    r->token_size = saved;
    if (st != kLayerOk) {
        FreeRecordBlocks(ctx, r);
        return st == kLayerOutOfMemory ? kLayerOutOfMemory : kLayerFailed;
    }
    r->created = 1;
    return kLayerOk;
}

LayerStatus ScGen5SelectVertexShader(LayerContext* ctx, const ScHandleArgs* args) {
    Hw3DContext* hw = HwOf(ctx);
    ScGen5Block* b = MakeBlock(hw);
    if (!b || !args) return kLayerBadArgument;
    ScShaderTables* t = ScTablesIfAny(hw);
    const LONG h = args->handle;
    b->current_vs = h;
    t->current_vs = ULONG(h);
    if (h == 0) {
        b->vp_flag = 1;
        return kLayerOk;
    }
    VertexShaderRecord* r = RecordOf(hw, h);
    // context_data is null until a create succeeds and again after a delete, so it doubles as the
    // test for a selectable shader.
    const ScGen5ScanBlock* scan = r ? static_cast<const ScGen5ScanBlock*>(r->context_data) : nullptr;
    if (!scan) {
        b->vp_flag = 1;
        return kLayerBadArgument;
    }
    if (t->current_layout) b->vp_flag = 0;
    ULONG nibbles = 0;
    const JitOutputFormat* f = r->cpu ? r->cpu->output_format : nullptr;
    for (ULONG i = 0; i < 8; ++i) {
        // Packs eight format bytes into one nibble each, lowest first, with 2 standing in for
        // zero. Bytes 3, 0, 4 and then zeros give 0x22222423; no format gives 0x22222222.
        const ULONG byte = f ? (f->texture[i] & 0xFF) : 0;
        nibbles |= ((byte ? byte : 2) & 0xF) << (4 * i);
    }
    b->output_nibbles = nibbles;
    ScConstantStore& c = t->constants;
    for (ULONG i = 0; i < scan->float_count; ++i) {
        const ScGen5FloatDef& d = scan->floats[i];
        // Registers beyond the store are skipped, and equal values leave the change marks alone.
        // The comparison is bitwise, so 0.0 and -0.0 count as different.
        if (d.reg >= c.float_count || std::memcmp(c.floats[d.reg], d.value, 16) == 0) continue;
        std::memcpy(c.floats[d.reg], d.value, 16);
        c.float_changed[d.reg] = kFloatChanged;
        t->dirty |= kShaderDirtyVertexConstants;
    }
    for (ULONG i = 0; i < scan->int_count; ++i) {
        const ScGen5IntDef& d = scan->ints[i];
        if (d.reg >= c.int_count || std::memcmp(c.ints[d.reg].value, d.value, 16) == 0) continue;
        std::memcpy(c.ints[d.reg].value, d.value, 16);
        c.ints[d.reg].flags |= kConstChanged;
    }
    for (ULONG i = 0; i < scan->bool_count; ++i) {
        const ScGen5BoolDef& d = scan->bools[i];
        // Any nonzero definition is stored as 1, so 5 and 1 compare as the same value.
        const uint16_t v = d.value ? 1 : 0;
        if (d.reg >= c.bool_count || (c.bools[d.reg].value & 0xFF) == v) continue;
        c.bools[d.reg].value = v;
        c.bools[d.reg].flags |= kConstChanged;
    }
    return kLayerOk;
}

LayerStatus ScGen5DeleteVertexShader(LayerContext* ctx, const ScHandleArgs* args) {
    Hw3DContext* hw = HwOf(ctx);
    VertexShaderRecord* r = args ? RecordOf(hw, args->handle) : nullptr;
    if (!r || !r->cpu) return kLayerBadArgument;
    // The record itself stays, and a new create on the same handle can fill it again.
    FreeRecordBlocks(ctx, r);
    r->created = 0;
    return kLayerOk;
}

// ---- the row's side ----

ULONG ScGen5CreateShaderSide(LayerContext* ctx) {
    Hw3DContext* hw = HwOf(ctx);
    if (ScCreateFrontEnd(ctx) != 0 || ScAllocShaderSlotTable(hw) != 0) {
        // Either step may have failed, so this relies on the release functions accepting parts
        // that were never made.
        ScGen5DestroyShaderSide(ctx);
        return 3;
    }
    return 0;
}

void ScGen5DestroyShaderSide(LayerContext* ctx) {
    Hw3DContext* hw = HwOf(ctx);
    ScDestroyFrontEnd(ctx);
    ScFreeShaderSlotTable(hw);
    ScGen5ReleaseBlock(ctx, hw);
}

namespace {

// The row passes untyped words; the first carries the argument pointer and the other two go
// unused.
ULONG_PTR SlotCreate(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    return ScGen5CreateVertexShader(ctx, reinterpret_cast<const ScVsCreateArgs*>(a));
}
ULONG_PTR SlotSelect(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    return ScGen5SelectVertexShader(ctx, reinterpret_cast<const ScHandleArgs*>(a));
}
// Slot 22 takes {handle, force}; the handle leads as in ScHandleArgs.
ULONG_PTR SlotDelete(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    const ScVsDeleteArgs* d = reinterpret_cast<const ScVsDeleteArgs*>(a);
    if (!d) return kLayerBadArgument;
    // Only the handle is passed on; the force member has no effect here.
    const ScHandleArgs h = {d->handle};
    return ScGen5DeleteVertexShader(ctx, &h);
}

}  // namespace

void ScGen5FillRowSlots(Hw3DRow* row) {
    if (!row) return;
    row->slot[kScSlotCreateVs] = SlotCreate;
    row->slot[kScSlotSetVs] = SlotSelect;
    row->slot[kScSlotDeleteVs] = SlotDelete;
}
