// The table-driven front end's object: its allocator with the live-block
// count, the compile state, the per-version callbacks, the opcode tables,
// the compile entry and the object's life on a generation-5 3D context.
#include <cstring>

#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/shader/frontend/fe_front.h"
#include "layer/shader/frontend/fe_gen5.h"

// Builds the opcode tables at compile time and runs a pixel shader's tokens through parse, prepare
// and walk to give a compile state. The version token picks the three steps and the hooks for
// version-specific extra data, and these must be in place before the state is created. Register
// files and the flow tracker live in the front end and are reused from one compile to the next, so
// a front end serves one compile at a time. Blocks come from ScFeAlloc, which zeroes them, and go
// back through ScFeFree; both keep the shared live-block count.
std::atomic<LONG> ScFeLiveBlocks{0};

// Returns 0 on success and 1 on failure, with *out null after a failed allocation. Callers depend
// on the zero fill: a half-built compile state can be released because its unset pointers are
// null.
ULONG ScFeAlloc(uint64_t size, ULONG tag, void** out) {
    if (!out) return 1;
    *out = nullptr;
    if (HostAllocTagged(size, tag, out) != kLayerOk || !*out) {
        *out = nullptr;
        return 1;
    }
    std::memset(*out, 0, size_t(size));
    ++ScFeLiveBlocks;
    return 0;
}

ULONG ScFeFree(void* block) {
    if (!block) return 0;
    // The count drops only when the host accepts the free. Blocks that did not come from ScFeAlloc
    // must not pass through here, or the count no longer matches.
    if (HostFree(block) != kLayerOk) return 1;
    --ScFeLiveBlocks;
    return 0;
}

void ScFeCopy(void* dst, const void* src, size_t bytes) {
    // A zero length may come with null pointers, which memcpy does not allow even for no bytes.
    if (bytes) std::memcpy(dst, src, bytes);
}
LONG ScFeLiveBlockCount() { return ScFeLiveBlocks.load(); }

// The array helpers turn the result round: 1 means allocated and 0 means failed, the opposite of
// ScFeAlloc.
ULONG ScFeAllocArray20(void** out, ULONG n) { return ScFeAlloc(uint64_t(n) * 20, kTagLayer, out) == 0; }
ULONG ScFeAllocArray20b(void** out, ULONG n) { return ScFeAlloc(uint64_t(n) * 20, kTagLayer, out) == 0; }
ULONG ScFeAllocArray8(void** out, ULONG n) { return ScFeAlloc(uint64_t(n) * 8, kTagLayer, out) == 0; }
ULONG ScFeAllocBytes(void** out, ULONG n) { return ScFeAlloc(n, kTagLayer, out) == 0; }
ULONG ScFeTrue() { return 1; }

// ---- opcode tables ----

namespace {

// The kind depends on the opcode alone and is the same in all four tables. Whether a version
// supports the opcode shows in its handler instead.
constexpr ULONG KindOf(ULONG op) {
    switch (op) {
        case 31: case 47: case 48: case 81: return kFeKindDecl;
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
        case 14: case 15: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 32: case 33:
        case 35: case 36: case 37: case 65: case 80: case 88: case 90: case 91: case 92:
            return kFeKindArith;
        case 64: case 66: case 67: case 68: case 69: case 70: case 71: case 72: case 73: case 74: case 76:
        case 77: case 82: case 83: case 84: case 85: case 86: case 87: case 89: case 93: case 95:
            return kFeKindTexture;
        case 25: case 26: case 27: case 28: case 29: case 30: case 38: case 39: case 40: case 41: case 42:
        case 43: case 44: case 45: case 94: case 96:
            return kFeKindFlow;
        case 12: case 13: case 16: case 17: case 34: case 46: case 78: case 79: return kFeKindNotPixel;
        default: return kFeKindNone;
    }
}

enum TableId { kT1x, kT14, kT20, kTV3 };

// The ps_3_0 set is its own; ps_1_x, ps_1_4 and ps_2_0 share a handler
// where more than one has the row.
constexpr ScFeHandler HandlerOfV3(ULONG op) {
    switch (op) {
// Each name in the list becomes a case on kFeOp plus the name and a handler ScFeP30 plus the name,
// so a new entry needs both to exist.
#define FE_V3_ROW(name) case kFeOp##name: return ScFeP30##name;
        FE_HANDLERS_PS30(FE_V3_ROW)
#undef FE_V3_ROW
        default: return nullptr;
    }
}

// Picks in three stages: opcodes shared between versions, then those of ps_1_x, then those of
// ps_2_0. A null result means the table has no handler for the opcode. TexCoord, for example,
// gives ScFeTexCoord for kT1x, ScFePs14TexCoord for kT14 and null for kT20.
constexpr ScFeHandler HandlerOf(TableId t, ULONG op) {
    if (t == kTV3) return HandlerOfV3(op);
    const bool p1x = t == kT1x, p14 = t == kT14, p20 = t == kT20;
    switch (op) {
        case kFeOpNop: return ScFeNop;
        case kFeOpMov: return ScFeMov;
        case kFeOpAdd: return ScFeAdd;
        case kFeOpSub: return ScFeSub;
        case kFeOpMad: return ScFeMad;
        case kFeOpMul: return ScFeMul;
        case kFeOpDp3: return ScFeDp3;
        case kFeOpDp4: return ScFeDp4;
        case kFeOpLrp: return ScFeLrp;
        case kFeOpCnd: return p20 ? nullptr : ScFeCnd;
        case kFeOpCmp: return ScFeCmp;
        case kFeOpTexKill: return p1x ? ScFePs1TexKill : ScFeTexKill;
        case kFeOpTex: return p1x ? ScFePs1Tex : p14 ? ScFePs14Tex : ScFePs2Tex;
        case kFeOpTexCoord: return p1x ? ScFeTexCoord : p14 ? ScFePs14TexCoord : nullptr;
        case kFeOpTexDepth: return p14 ? ScFeTexDepth : nullptr;
        case kFeOpBem: return p14 ? ScFeBem : nullptr;
        default: break;
    }
    if (p1x) {
        switch (op) {
#define FE_1X_ROW(name) case kFeOp##name: return ScFe##name;
            FE_1X_ROW(TexBem) FE_1X_ROW(TexBemL) FE_1X_ROW(TexReg2Ar) FE_1X_ROW(TexReg2Gb) FE_1X_ROW(TexReg2Rgb)
            FE_1X_ROW(TexM3x2Pad) FE_1X_ROW(TexM3x2Tex) FE_1X_ROW(TexM3x2Depth) FE_1X_ROW(TexM3x3Pad)
            FE_1X_ROW(TexM3x3Tex) FE_1X_ROW(TexM3x3) FE_1X_ROW(TexM3x3Spec) FE_1X_ROW(TexM3x3VSpec)
            FE_1X_ROW(TexDp3Tex) FE_1X_ROW(TexDp3)
#undef FE_1X_ROW
            default: return nullptr;
        }
    }
    // kT14 ends here, since its whole set is in the first switch.
    if (!p20) return nullptr;
    switch (op) {
// SetP stands outside this macro because its handler is spelled ScFeSetp, which the name pasting
// would not produce.
#define FE_20_ROW(name) case kFeOp##name: return ScFe##name;
        FE_20_ROW(Rcp) FE_20_ROW(Rsq) FE_20_ROW(Min) FE_20_ROW(Max) FE_20_ROW(Exp) FE_20_ROW(Log) FE_20_ROW(Frc)
        FE_20_ROW(M4x4) FE_20_ROW(M4x3) FE_20_ROW(M3x4) FE_20_ROW(M3x3) FE_20_ROW(M3x2) FE_20_ROW(Pow)
        FE_20_ROW(Crs) FE_20_ROW(Abs) FE_20_ROW(Nrm) FE_20_ROW(SinCos) FE_20_ROW(Dp2Add) FE_20_ROW(Dsx)
        FE_20_ROW(Dsy) FE_20_ROW(Call) FE_20_ROW(CallNz) FE_20_ROW(Ret) FE_20_ROW(Label) FE_20_ROW(Rep)
        FE_20_ROW(EndRep) FE_20_ROW(If) FE_20_ROW(Ifc) FE_20_ROW(Else) FE_20_ROW(EndIf) FE_20_ROW(Break)
        FE_20_ROW(BreakC) FE_20_ROW(BreakP) FE_20_ROW(TexLdd)
#undef FE_20_ROW
        case kFeOpSetP: return ScFeSetp;
        default: return nullptr;
    }
}

template <TableId T>
struct Table {
    ScOpcodeTableRow rows[kFeTableRows];
    constexpr Table() : rows() {
        // Rows are indexed by opcode. Indexes 49 to 63 store opcode 0 and get kFeKindNone from
        // KindOf, while rows such as 64 keep their own number.
        for (ULONG i = 0; i < kFeTableRows; ++i)
            rows[i] = {(i >= 49 && i <= 63) ? 0u : i, HandlerOf(T, i), KindOf(i)};
    }
};

constexpr Table<kT1x> kT1xData;
constexpr Table<kT14> kT14Data;
constexpr Table<kT20> kT20Data;
constexpr Table<kTV3> kTV3Data;

}  // namespace

// Writes out seven groups of 16 rows, indexes 0 to 111, because an array cannot be initialized
// from another array. A change to kFeTableRows has to be matched here.
#define FE_COPY_TABLE(name, data) \
    const ScOpcodeTableRow name[kFeTableRows] = { \
        FE_ROWS(data, 0), FE_ROWS(data, 16), FE_ROWS(data, 32), FE_ROWS(data, 48), FE_ROWS(data, 64), \
        FE_ROWS(data, 80), FE_ROWS(data, 96)}
#define FE_ROW(d, i) d.rows[i]
#define FE_ROWS(d, b) \
    FE_ROW(d, b + 0), FE_ROW(d, b + 1), FE_ROW(d, b + 2), FE_ROW(d, b + 3), FE_ROW(d, b + 4), FE_ROW(d, b + 5), \
        FE_ROW(d, b + 6), FE_ROW(d, b + 7), FE_ROW(d, b + 8), FE_ROW(d, b + 9), FE_ROW(d, b + 10), \
        FE_ROW(d, b + 11), FE_ROW(d, b + 12), FE_ROW(d, b + 13), FE_ROW(d, b + 14), FE_ROW(d, b + 15)
FE_COPY_TABLE(kFeTablePs1x, kT1xData);
FE_COPY_TABLE(kFeTablePs14, kT14Data);
FE_COPY_TABLE(kFeTablePs20, kT20Data);
FE_COPY_TABLE(kFeTablePsV3, kTV3Data);
#undef FE_COPY_TABLE
#undef FE_ROWS
#undef FE_ROW

// ---- compile state ----

ScFeCompileState* ScCreateCompileState(ScFrontEnd* fe) {
    void* p = nullptr;
    if (ScFeAlloc(sizeof(ScFeCompileState), kTagLayer, &p) != 0) return nullptr;
    ScFeCompileState* s = static_cast<ScFeCompileState*>(p);
    void* a = nullptr;
    void* b = nullptr;
    // Both lists are attempted before either is checked; one that fails leaves its pointer null
    // for the test below.
    if (ScFeAlloc(sizeof(ScFeInstList), kTagLayer, &a) == 0) s->insts = static_cast<ScFeInstList*>(a);
    if (ScFeAlloc(sizeof(ScFeEmitList), kTagLayer, &b) == 0) s->emits = static_cast<ScFeEmitList*>(b);
    // alloc_extra runs only once both lists exist. The cleanup still calls free_extra when it is
    // set, so that hook must accept a state whose extra data was never allocated.
    if (!s->insts || !s->emits || (fe && fe->alloc_extra && !fe->alloc_extra(s))) {
        ScFreeCompileState(fe, s);
        return nullptr;
    }
    return s;
}

void ScFreeCompileState(ScFrontEnd* fe, ScFeCompileState* s) {
    if (!s) return;
    ScFeFree(s->defs);
    ScFeFree(s->ints);
    ScFeFree(s->bools);
    ScFeFree(s->tokens);
    if (s->insts) {
        ScFeInstNode* n = s->insts->first;
        // The walk stops at the count or at a null link, whichever comes first. The next pointer
        // is read before the node is freed.
        for (ULONG i = 0; i < s->insts->count && n; ++i) {
            ScFeInstNode* next = n->next;
            ScFeFree(n);
            n = next;
        }
        ScFeFree(s->insts);
    }
    if (s->emits) {
        ScFeEmitNode* n = s->emits->first;
        for (ULONG i = 0; i < s->emits->count && n; ++i) {
            ScFeEmitNode* next = n->next;
            ScFeFree(n);
            n = next;
        }
        ScFeFree(s->emits);
    }
    ScFeFree(s->flat);
    // Extra data may own further blocks, so a version's own hook takes precedence over the plain
    // free. The hook comes from fe, not from the state, so fe must still be set to the version
    // that built this state.
    if (fe && fe->free_extra) fe->free_extra(s);
    else ScFeFree(s->extra);
    ScFeFree(s);
}

// ---- the object ----

void ScInstallFrontEndCallbacks(ULONG owner, ScFrontEnd* fe) {
    // Installs the same two functions that ScFrontEndCompileOn falls back on when the pointers are
    // null, so a front end also works without this call.
    if (!fe) return;
    fe->owner = owner;
    fe->create_state = ScCreateCompileState;
    fe->free_state = ScFreeCompileState;
}

void ScSelectVersionParsers(ULONG version, ScFrontEnd* fe) {
    if (!fe) return;
    fe->version = version;
    // Cleared first because ps_1_4 and ps_2_0 set no hooks and would otherwise keep those of the
    // previous compile.
    fe->alloc_extra = nullptr;
    fe->free_extra = nullptr;
    if (version >= kFePs10 && version <= kFePs13) {
        fe->parse = ScParsePs1x, fe->prepare = ScPrepPs1x, fe->walk = ScWalkPs1x;
        fe->alloc_extra = ScAllocPs1Extra, fe->free_extra = ScFreePs1Extra;
    } else if (version == kFePs14) {
        fe->parse = ScParsePs14, fe->prepare = ScPrepPs14, fe->walk = ScWalkPs14;
    } else if (version == kFePs20) {
        fe->parse = ScParsePs20, fe->prepare = ScPrepPs20, fe->walk = ScWalkPs20;
    } else if (version == kFePs30) {
        fe->parse = ScParsePsV3, fe->prepare = ScPrepPsV3, fe->walk = ScWalkPsV3;
        fe->alloc_extra = ScAllocPsV3Extra, fe->free_extra = ScFreePsV3Extra;
    }
}

ScFeCompileState* ScFrontEndCompileOn(ScFrontEnd* fe, const ScFeShaderDesc* desc) {
    // The size is in bytes; at least 4 are needed before the version token can be read.
    if (!fe || !desc || !desc->tokens || desc->size < 4) return nullptr;
    const ULONG version = desc->tokens[0];
    // Unknown versions stop here: their callbacks would be the last compile's.
    if (ScSetupRegisterFiles(&fe->regs, version) != 0) {
        ScFreeRegisterFiles(&fe->regs);
        return nullptr;
    }
    // Has to come before create, which calls the alloc_extra hook chosen here.
    ScSelectVersionParsers(version, fe);
    // Drops flow data still held from earlier use, so the walk starts with an empty tracker.
    ScFlowTrackerFree(&fe->flow);
    auto create = fe->create_state ? fe->create_state : ScCreateCompileState;
    auto destroy = fe->free_state ? fe->free_state : ScFreeCompileState;
    ScFeCompileState* s = create(fe);
    // Each step runs only if the one before it succeeded, and a zero from a step means failure.
    // The chain does not return early, so the flow tracker and register files are released on both
    // outcomes.
    bool ok = s && fe->parse && fe->prepare && fe->walk;
    ok = ok && fe->parse(desc, s) != 0;
    ok = ok && fe->prepare(fe, s) != 0;
    ok = ok && fe->walk(s, fe) != 0;
    ScFlowTrackerFree(&fe->flow);
    ScFreeRegisterFiles(&fe->regs);
    // On failure the partial state is destroyed and the caller gets null. On success the caller
    // owns the state and has to free it.
    if (!ok && s) {
        destroy(fe, s);
        s = nullptr;
    }
    return s;
}

ScFeCompileState* ScFrontEndCompile(LayerContext* ctx, const ScFeShaderDesc* desc) {
    // Without a front end on the context the lookup gives null, which ScFrontEndCompileOn answers
    // with null.
    return ScFrontEndCompileOn(ScGetFrontEnd(ctx), desc);
}

ScFrontEnd* ScFeNewObject(ULONG chip_kind) {
    void* p = nullptr;
    if (ScFeAlloc(sizeof(ScFrontEnd), LayerTag('D', 'K', 'm', '5'), &p) != 0) return nullptr;
    ScFrontEnd* fe = static_cast<ScFrontEnd*>(p);
    // The chip kind is handed over once, here; later compiles set up the same register files by
    // version alone.
    ScInitRegisterFiles(&fe->regs, chip_kind);
    ScInitFlowTracker(&fe->flow);
    return fe;
}

// Accepts null, which ScGen5ReleaseBlock relies on when the front end has already been destroyed.
// The members are released before the object that contains them.
void ScFeDeleteObject(ScFrontEnd* fe) {
    if (!fe) return;
    ScFlowTrackerFree(&fe->flow);
    ScReleaseRegisterFiles(&fe->regs);
    ScFeFree(fe);
}
