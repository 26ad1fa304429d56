// The compile driver and the vertex programs' table.
#include "OpenGLCore/program/program_compile.h"

#include <cstring>

#include "OpenGLCore/program/pc_emit.h"
#include "OpenGLCore/program/pc_format.h"
#include "OpenGLCore/program/program_outputs.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/subobjects.h"

namespace {

constexpr uint32_t kRowCreateVertex = 12;
constexpr uint32_t kRowCreatePixel = 18;
constexpr uint32_t kRowDeleteVertex = 22;
constexpr uint32_t kRowForward = 32;

Hw3DSlotFn RowSlot(const ProgramLayerOwner* owner, uint32_t slot) {
    const LayerContext* ctx = owner ? owner->layer : nullptr;
    const Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    return hw && hw->row ? hw->row->slot[slot] : nullptr;
}

// The layer's create operation of the kind, as the Direct3D driver calls it:
// through the shader services of the context's sub-objects (which make the
// shader object and run the row's create operation on it).
int CreateShader(const ProgramLayerOwner* owner, bool vertex, const ScCreateRecord* record) {
    LayerContext* ctx = owner->layer;
    const ShaderServices* s = ctx && ctx->subobjects ? ctx->subobjects->shaders : nullptr;
    if (s && (vertex ? s->CreateVertexShader : s->CreatePixelShader))
        return int(vertex ? s->CreateVertexShader(ctx, record) : s->CreatePixelShader(ctx, record));
    const Hw3DSlotFn create = RowSlot(owner, vertex ? kRowCreateVertex : kRowCreatePixel);
    return create ? int(create(ctx, reinterpret_cast<ULONG_PTR>(record), 0, 0)) : 1;
}

ProgramTableEntry* EntryOf(ProgramTable* t, int32_t handle) {
    if (!t->zero) return nullptr;
    if (handle >= 0 ? uint32_t(handle) >= t->positive : uint64_t(-int64_t(handle)) > t->negative) return nullptr;
    return t->zero + handle;
}

// Results 1-7 of the request: the constant registers, the constant slots,
// the temporaries, the built-in declarations, the address registers, the
// texture-unit map entries and the texture units used.
void FetchResults(const ProgramCompiler* pc, ProgramCompileRequest* request, uint32_t count) {
    uintptr_t slots = 0, builtins = 0, units = 0, used = 0;
    __glPcGetResult(pc, 2, &slots);
    __glPcGetResult(pc, 4, &builtins);
    __glPcGetResult(pc, 6, &units);
    __glPcGetResult(pc, 7, &used);
    const PcProgramStats& s = pc->stats;
    const uint32_t r[7] = {s.constant_count, uint32_t(slots), s.temp_count, uint32_t(builtins), s.address_count,
                           uint32_t(units), uint32_t(used)};
    for (uint32_t i = 0; i < count; ++i) request->results[i] = r[i];
    // The constant slots outlive the compiler only as the caller's copy.
    request->slot_count = 0;
    for (const PcConstantSlot* c = s.first_slot; c && s.last_slot && c <= s.last_slot; ++c, ++request->slot_count)
        if (request->slots && request->slot_count < request->slot_capacity) request->slots[request->slot_count] = *c;
}

// The window fold of a vertex stream into a block of its own that the
// description then names (freed by the caller after the create). A stream
// with no temporary or constant register left for it is refused as over
// the temporaries' limit. 0, 1 refused, 3 out of memory.
int Fold(ProgramCompiler* pc, ProgramShaderDesc* desc, ProgramCompileRequest* request, uint32_t** folded) {
    const uint32_t count = desc->token_bytes / 4;
    void* block = nullptr;
    if (HostAllocTagged((count + kClipFoldExtraTokens) * 4, kTag3D, &block) != kLayerOk) return 3;
    *folded = static_cast<uint32_t*>(block);
    const uint32_t n = __glFoldClipPosition(desc->tokens, count, pc->stats.constant_count, *folded,
                                            &request->fold_register);
    if (!n) {
        __glPcSetError(pc, kPcErrTemporaries);
        return 1;
    }
    desc->tokens = *folded;
    desc->token_bytes = n * 4;
    return 0;
}

// A pixel stream writing the depth output: a copy of it with the depth
// where the chip takes it, which the description then names. 0, or 3 out
// of memory.
int PlaceDepth(ProgramShaderDesc* desc, uint32_t** copy) {
    const uint32_t count = desc->token_bytes / 4;
    void* block = nullptr;
    if (HostAllocTagged(desc->token_bytes, kTag3D, &block) != kLayerOk) return 3;
    std::memcpy(block, desc->tokens, desc->token_bytes);
    if (!__glPlaceDepthOutput(static_cast<uint32_t*>(block), count)) {
        HostFree(block);
        return 0;
    }
    *copy = static_cast<uint32_t*>(block);
    desc->tokens = *copy;
    return 0;
}

int Compile(ProgramLayerOwner* owner, ProgramCompileRequest* request, uint32_t kind) {
    if (!owner || !request) return 1;
    request->error_number = kPcNoError;
    request->fold_register = -1;
    ProgramCompiler* pc = __glPcCreateCompiler(kind, request);
    if (!pc) return 1;
    const bool vertex = kind == kPcKindVertex;
    int result = 0;
    ProgramTableEntry* entry = nullptr;
    if (__glPcParse(pc) != 0 || __glPcCheckLimits(pc) != 0) {
        result = 1;
    } else {
        owner->running = pc;
        if (vertex) {
            if (__glGrowProgramTable(&owner->table, request->handle) != 0) {
                result = 3;
                goto done;
            }
            entry = EntryOf(&owner->table, request->handle);
        }
        const uint32_t* tokens = nullptr;
        uint32_t bytes = 0;
        result = __glPcEmitTokens(pc, &tokens, &bytes);
        if (result == 0) {
            ProgramShaderDesc desc{};
            desc.handle = request->handle;
            desc.tokens = tokens;
            desc.token_bytes = bytes;
            desc.text = request->text;
            desc.text_length = request->text_length;
            ProgramLegalizeState* st = nullptr;
            result = __glLegalizeProgramTokens(&desc, &__glTokDefaultLegalise, &st);
            if (result == 1) result = 0;  // a stream the legaliser leaves alone
            uint32_t* folded = nullptr;
            if (result == 0 && vertex && request->fold_clip) result = Fold(pc, &desc, request, &folded);
            if (result == 0 && !vertex) result = PlaceDepth(&desc, &folded);
            if (result == 0 && entry) {
                void* copy = nullptr;
                if (HostAllocTagged(desc.token_bytes, kTag3D, &copy) != kLayerOk) {
                    result = 3;
                } else {
                    std::memcpy(copy, desc.tokens, desc.token_bytes);
                    HostFree(entry->tokens);
                    entry->tokens = static_cast<uint32_t*>(copy);
                    entry->token_bytes = desc.token_bytes;
                }
            }
            if (result == 0) {
                const ScCreateRecord record{request->handle, entry ? entry->tokens : desc.tokens, desc.token_bytes};
                result = CreateShader(owner, vertex, &record);
                if (entry) entry->compiled = result == 0 ? 1 : 0;
            }
            __glReleaseLegalizeState(&desc, st);
            HostFree(folded);
        }
        FetchResults(pc, request, vertex ? 4 : 7);
    }
done:
    // One exit: the error text and number, the compiler freed, the pointer
    // to it cleared, whatever failed.
    __glReportProgramError(pc, request);
    __glPcFreeCompiler(pc);
    owner->running = nullptr;
    return result;
}

}  // namespace

int __glGrowProgramTable(ProgramTable* t, int32_t handle) {
    if (!t) return 3;
    uint64_t pos = t->positive, neg = t->negative;
    if (handle >= 0 && uint32_t(handle) >= pos) {
        const uint64_t need = uint64_t(handle) - pos + 1;
        pos += need > pos ? need : pos;
    } else if (handle < 0 && uint64_t(-int64_t(handle)) > neg) {
        const uint64_t need = uint64_t(-int64_t(handle)) - neg;
        neg += need > neg ? need : neg;
    } else {
        return 0;
    }
    if (pos + neg > kProgramTableMaxEntries) return 3;
    void* p = nullptr;
    if (HostAllocTagged((pos + neg) * sizeof(ProgramTableEntry), kTag3D, &p) != kLayerOk) return 3;
    auto* base = static_cast<ProgramTableEntry*>(p);
    ProgramTableEntry* zero = base + neg;
    if (t->zero) std::memcpy(zero - t->negative, t->base, (size_t(t->positive) + t->negative) * sizeof(ProgramTableEntry));
    HostFree(t->base);
    t->base = base;
    t->zero = zero;
    t->positive = uint32_t(pos);
    t->negative = uint32_t(neg);
    return 0;
}

int __glCompileVertexProgramText(ProgramLayerOwner* owner, ProgramCompileRequest* request) {
    return Compile(owner, request, kPcKindVertex);
}

int __glCompileFragmentProgramText(ProgramLayerOwner* owner, ProgramCompileRequest* request) {
    return Compile(owner, request, kPcKindFragment);
}

int __glReleaseProgramCode(ProgramLayerOwner* owner, int32_t handle) {
    ProgramTableEntry* e = owner ? EntryOf(&owner->table, handle) : nullptr;
    if (!e || !e->compiled) return 1;
    if (const Hw3DSlotFn del = RowSlot(owner, kRowDeleteVertex)) {
        const ScHandleRecord record{handle};
        del(owner->layer, reinterpret_cast<ULONG_PTR>(&record), 0, 0);
    }
    HostFree(e->tokens);
    e->tokens = nullptr;
    e->token_bytes = 0;
    e->compiled = 0;
    return 0;
}

uintptr_t __glForwardProgramSlot(ProgramLayerOwner* owner, int32_t handle) {
    const Hw3DSlotFn fwd = RowSlot(owner, kRowForward);
    return fwd ? fwd(owner->layer, static_cast<ULONG_PTR>(static_cast<intptr_t>(handle)), 0, 0) : 0;
}

void __glFreeProgramTable(ProgramLayerOwner* owner) {
    if (!owner || !owner->table.base) return;
    const uint32_t n = owner->table.positive + owner->table.negative;
    for (uint32_t i = 0; i < n; ++i) HostFree(owner->table.base[i].tokens);
    HostFree(owner->table.base);
    owner->table = {};
}
