// The generation-4 pixel-shader compiler's row operations: the work area,
// create (parse, analyse, lower, passes), set, delete, the constants mark,
// and the variant compiler.
#include "layer/shader/pixel/ps_compile.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "layer/context/ctx_hw3d.h"
#include "layer/context/ctx_hw3d_internal.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/hal/adapter_record.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_slots.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/pixel/program_pool.h"
#include "layer/shader/pixel/ps_front.h"
#include "layer/shader/pixel/ps_lower_members.h"
#include "layer/shader/optimiser/sc_depgraph.h"
#include "layer/shader/pixel/sc_passes.h"
#include "layer/shader/pixel/sc_substitute.h"

namespace {

// Runs the life of a pixel shader on a context, from tokens to the program image bound to the
// hardware state. Set-up builds one work area per context, holding the handle table, a single
// scratch record area and a single image. A compile takes a table slot, installs the callbacks of
// the shader's version and chip, then parses, analyses, lowers and runs the passes; a clone does
// the same for a record outside the table, chained to its base. Setting a shader merges its
// constant definitions with the application's values before the image is filled, so compile must
// come before set.
std::atomic<uint32_t> g_workAreas{0};

// Pixel shader version tokens carry 0xFFFF in the high half and major and minor below it, so a
// plain comparison orders the versions.
constexpr uint32_t kPs14 = 0xFFFF0104, kPs20 = 0xFFFF0200;
constexpr uint32_t kStages = 8;

Hw3DContext* Hw(LayerContext* ctx) { return ctx ? ctx->current_3d : nullptr; }

bool Gen4Kind(uint32_t kind) { return kind >= 4 && kind <= 7; }

uint32_t Bit0(ULONG v) { return v & 1; }

// Only the lowest bit of each option counts, so a value of 2 reads as off. With redundants and
// coissue on and the rest off, psPassMask is 0x11. Without options vsPassMask and coarseZEnabled
// keep the zeros of the fresh work area.
void ReadPassMasks(ScCompileWorkArea* wa, const DriverOptions* o) {
    if (!o) {
        wa->psPassMask = 0x7;  // the defaults: redundants, moves, reorder
        return;
    }
    wa->coarseZEnabled = o->TalvexCoarseZEnable;
    wa->psPassMask = Bit0(o->TalvexPSOptRemoveRedundants) | Bit0(o->TalvexPSOptRemoveUnnecessaryMOV) << 1 |
                     Bit0(o->TalvexPSOptInstReorder) << 2 | Bit0(o->TalvexPSOptMergeSimpleMove) << 3 |
                     Bit0(o->TalvexPSOptCoissue) << 4 | Bit0(o->TalvexPSOptSecondDest) << 5 |
                     Bit0(o->TalvexPSOptMerge) << 6 | Bit0(o->TalvexPSOptRemap) << 7 |
                     Bit0(o->TalvexPSOptCoissueSimMov) << 8;
    wa->vsPassMask = Bit0(o->TalvexVSOptRemoveRedundants) | Bit0(o->TalvexVSOptRemoveUnnecessaryMOV) << 1 |
                     Bit0(o->TalvexVSOptInstReorder) << 2;
}

// Frees what the area owns and then the area itself. Pointers from the G4State into wa->image are
// not touched here; ScTeardownCompileWorkArea clears them beforehand.
void ReleaseWorkArea(Hw3DContext* hw, ScCompileWorkArea* wa) {
    if (!wa) return;
    ScFreePixelShaderTable(wa);
    ScFreeCompiledProgramPool(wa);
    if (wa->vsContextPools) {
        wa->releaseVsContextPools(wa->vsContextPools);
        wa->vsContextPools = nullptr;
    }
    ScFreeDepGraph(wa->depGraph);
    wa->depGraph = nullptr;
    // The row may be the copy inside the area, which is about to be freed, so the context goes
    // back to the shared one.
    if (hw && hw->row == &wa->row) hw->row = Hw3DRowGen4();
    if (hw) hw->sc_work_area = nullptr;
    HostFree(wa);
    g_workAreas.fetch_sub(1);
}

// The area is one scratch buffer shared by each compile and clone of the context. Starting another
// wipes it, so two cannot overlap, and a record must drop its ir pointer when it is done.
ScIrArea* ClearIr(ScCompileWorkArea* wa) {
    std::memset(&wa->ir, 0, sizeof wa->ir);
    return &wa->ir;
}

uint32_t Revision(const ScCompileWorkArea* wa) { return ScCapsPixelRevision(wa->capsWord ? *wa->capsWord : 0); }

// Steps after lowering shared by compile and clone.
void RunPasses(ScCompileWorkArea* wa, ScShaderProgram* r, bool variant) {
    const uint32_t rev = Revision(wa);
    const ScPassPlan plan = ScPixelPassPlan(wa->chipKind, rev, variant);
    ScRunPixelOptimizer(wa, &r->state);
    ScMergeInstructionStreams(&r->state);
    ScRunPixelRemapPass(wa, &r->state);
    if (plan.fixupAB) {
        ScChipFixupPassA(&r->state);
        ScChipFixupPassB(&r->state);
    }
    if (plan.altProgram) {
        // Built while r->state is still unfinished; each program then gets its own finishing call.
        ScBuildAltPixelProgram(r);
        if (r->hasAltProgram) ScFinishPixelProgram(&r->altProgram, rev);
    }
    ScFinishPixelProgram(&r->state, rev);
    if (plan.fixupC) ScChipFixupPassC(&r->state);
}

bool InstallVersion(LayerContext* ctx, ScShaderProgram* r, uint32_t version) {
    // A version that matches no branch leaves parse, analyse and lower null after ClearIr, and
    // ParseAndLower then reports failure. That is how unsupported versions are refused, since this
    // function returns true regardless.
    if (version >= 0xFFFF0100 && version <= 0xFFFF0103) {
        ScSetupPs1xCallbacks(ctx, r);
    } else if (version == kPs14) {
        ScSetupPs14Callbacks(ctx, r);
        r->stageMask = 255;
    } else if (version == kPs20) {
        ScSetupPs20Callbacks(ctx, r);
        r->stageMask = 255;
    }
    ScSetupPixelBackEnd(ctx, r);
    return true;
}

// A lowering that met a refused append produced a truncated program; the
// record then holds no program.
bool Truncated(const ScShaderProgram* r) { return r->state.refusedAppends != 0; }

bool ParseAndLower(const ScPsCreateRecord* cr, ScShaderProgram* r) {
    ScIrArea* ir = r->ir;
    // The three steps depend on each other in this order: analysis reads the parsed records, and
    // lowering works with the slots and limits it leaves behind.
    if (!ir->parse || !ir->analyse || !ir->lower) return false;
    if (!ir->parse(cr, r)) return false;
    ir->analyse(r);
    if (!ir->lower(r)) return false;
    return !Truncated(r);
}

// Builds the one image of the work area from the record. It copies ps.constants as they stand, so
// definitions and application values have to be in place before the call.
void FillImage(ScCompileWorkArea* wa, const ScShaderProgram* r) {
    G4PixelProgram& g = wa->image;
    std::memset(&g, 0, sizeof g);
    const ScProgramState& p = r->state;
    // The image has fixed arrays, so the counts are cut to their size before anything is copied.
    g.alu_count = p.aluCount <= kG4MaxAluInstructions ? p.aluCount : kG4MaxAluInstructions;
    for (uint32_t i = 0; i < g.alu_count; ++i) std::memcpy(g.alu[i], p.aluData[i].w, 16);
    g.tex_count = p.texCount <= kG4MaxTexInstructions ? p.texCount : kG4MaxTexInstructions;
    for (uint32_t i = 0; i < g.tex_count; ++i) g.tex[i] = p.texData[i];
    for (ULONG* control : g.control) ScProgramOrderControl(&p, control);
    g.version = p.version;
    g.first_constant = 0;
    g.constant_count = p.version >= kPs20 ? kScPixelConstants : 8;
    g.has_second_variant = r->hasAltProgram;
    g.depth_output = p.depthWritten;
    std::memcpy(g.constants, wa->ps.constants, sizeof g.constants);
    // The counter itself runs on; the stamp keeps its low 24 bits, so a count of 0x1000001 gives
    // stamp 1.
    g.stamp = ++wa->programCounter & 0xFFFFFF;
}

// NaN compares unequal to itself; here it is made to count as different explicitly, so a register
// holding NaN is reported as changed each time.
bool Differs(float a, float b) { return std::isnan(a) || std::isnan(b) || a != b; }

// Register reg of the context's constants takes the application's value;
// true when that changed it.
bool TakeAppConstant(ScCompileWorkArea* wa, uint32_t reg) {
    float* c = wa->ps.constants[reg];
    const float* v = wa->ps.appConstants[reg];
    bool changed = false;
    for (uint32_t k = 0; k < 4; ++k) changed = changed || Differs(c[k], v[k]);
    if (changed) wa->constantsChanged = 1;
    // The copy and the register number are written even when nothing changed; only the flag and
    // the result depend on the comparison.
    std::memcpy(c, v, 4 * sizeof(float));
    wa->ps.constantReg[reg] = reg;
    return changed;
}

void MarkStages(Hw3DContext* hw) {
    for (uint32_t s = 0; s < kStages; ++s) Hw3DMarkStateDirty(hw, HwStateTexTransformFlags, s);
}

}  // namespace

uint32_t ScWorkAreaCount() { return g_workAreas.load(); }

ScCompileWorkArea* ScWorkAreaOf(LayerContext* ctx) {
    Hw3DContext* hw = Hw(ctx);
    return hw ? hw->sc_work_area : nullptr;
}

// A context without a work area yields null, because the record lookup accepts a null area.
ScShaderProgram* ScPixelProgramOf(LayerContext* ctx, int64_t handle) {
    return ScPixelShaderRecord(ScWorkAreaOf(ctx), handle);
}

// Builds the work area once per context; a second call finds it and returns 0 without changes. A
// failure on the way undoes the area, and also the state block if this call made it, so the
// context can try again.
uint32_t ScSetupCompileWorkAreaWith(LayerContext* ctx, ScInstallVsFn installVs) {
    Hw3DContext* hw = Hw(ctx);
    if (!hw) return kLayerOutOfMemory;
    if (hw->sc_work_area) return 0;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(ScCompileWorkArea), kTag3D, &block) != kLayerOk || !block) return kLayerOutOfMemory;
    std::memset(block, 0, sizeof(ScCompileWorkArea));
    auto* wa = static_cast<ScCompileWorkArea*>(block);
    g_workAreas.fetch_add(1);
    hw->sc_work_area = wa;
    wa->layer = ctx;
    wa->chipKind = hw->chip_kind;
    // Unlike the rest of the area, which starts at zero, the bytes of this map start as 0xFF.
    std::memset(wa->registerMap, 0xFF, sizeof wa->registerMap);
    wa->ps.registerCount = 0;
    wa->programUploadBuffer = nullptr;
    wa->constantsDirty = 1;
    wa->stageFixupMask = 0;
    // The adapter's capability word (a record that has none filled in, as
    // a bare test record, counts as an adapter without hardware vertex
    // shaders).
    const AdapterRecord* rec = ctx->adapter_record;
    wa->capsValue = rec && rec->shader_caps ? rec->shader_caps : kScDefaultCapsWord;
    // capsWord points at the copy inside the area, so it stays valid exactly as long as the area
    // does.
    wa->capsWord = &wa->capsValue;
    wa->loadedHandle = 0;

    // The per-generation state block and the dirty-state table of the kind.
    hw->dirty_table = Hw3DGen4DirtyTable(hw->chip_kind);
    // Remembers whether the state block came from this call, so that the failure path does not
    // free one that was there before.
    bool madeState = false;
    if (!hw->second_image) {
        void* s = nullptr;
        if (HostAllocTagged(sizeof(G4State), kTag3D, &s) != kLayerOk || !s) {
            ReleaseWorkArea(hw, wa);
            return kLayerOutOfMemory;
        }
        std::memset(s, 0, sizeof(G4State));
        hw->second_image = s;
        madeState = true;
    }

    // A set-up that patches the row patches the context's own copy, never
    // the row every context of the process shares. The hardware vertex
    // operations (vertex level 2) and the alternative slot 36 come with
    // their own subsystems; until then the copy keeps the shared slots.
    const uint32_t caps = *wa->capsWord;
    const bool generatedFf = ctx->options && ctx->options->NivraDW_MSFFPS;
    if (ScCapsVertexLevel(caps) == 2 || ScCapsSlot36(caps) == 1 || generatedFf) {
        wa->row = hw->row ? *hw->row : *Hw3DRowGen4();
        hw->row = &wa->row;
    }
    // The condition above includes generatedFf, so hw->row is already the private copy when this
    // slot is replaced.
    if (generatedFf) wa->row.slot[kHw3DLinkedFixed] = ScFfPixelShaderQuery;

    ReadPassMasks(wa, ctx->options);
    // One graph serves both kinds of shader, and any vertex pass selects the vertex size. Without
    // options the masks are 0 for vertex and 7 for pixel, which gives kScGraphPixelNodes; with
    // both at 0 no graph is allocated.
    const uint32_t nodes = wa->vsPassMask ? kScGraphMaxNodes : wa->psPassMask ? kScGraphPixelNodes : 0;
    bool ok = true;
    if (nodes) ok = (wa->depGraph = ScAllocDepGraph(nodes)) != nullptr;
    // The chain stops at the first failure. ReleaseWorkArea then runs on a partly built area whose
    // remaining members are still zero.
    ok = ok && ScAllocPixelShaderTable(wa) == 0 && ScAllocCompiledProgramPool(wa) == 0;
    // Hardware vertex shaders: the compile driver's operations and pools.
    if (ok && ScCapsVertexLevel(caps) == 2) ok = installVs(ctx, &wa->row) == 0;
    wa->programCounter = 0;
    const DriverOptions* o = ctx->options;
    if (ok && (!o || o->TalvexEnableVS) && !hw->machine) {
        const LayerSubObjects* subs = CtxSubObjects(ctx);
        // A missing sub-object table or creation function is no error and leaves machine null.
        // Only a creation that was tried and failed, or gave no machine, fails the set-up.
        if (subs && subs->JitCreateMachine && (subs->JitCreateMachine(&hw->machine) != 0 || !hw->machine)) {
            hw->machine = nullptr;
            ok = false;
        }
    }
    if (!ok) {
        if (madeState) {
            HostFree(hw->second_image);
            hw->second_image = nullptr;
        }
        ReleaseWorkArea(hw, wa);
        return kLayerOutOfMemory;
    }
    return 0;
}

// The hardware state may still point at the image inside the area, so those pointers are cleared
// before the memory goes. The shader binding is dropped only when it is this image.
void ScTeardownCompileWorkArea(LayerContext* ctx) {
    Hw3DContext* hw = Hw(ctx);
    if (!hw || !hw->sc_work_area) return;
    G4State* s = G4Of(hw);
    if (s && s->pixel_program == &hw->sc_work_area->image) {
        s->pixel_program = nullptr;
        hw->pixel_shader = nullptr;
        hw->ps_bound = 0;
    }
    if (s && s->last_sent == &hw->sc_work_area->image) s->last_sent = nullptr;
    ReleaseWorkArea(hw, hw->sc_work_area);
}

void ScSetupPs1xCallbacks(LayerContext* ctx, ScShaderProgram* r) {
    ScCompileWorkArea* wa = ScWorkAreaOf(ctx);
    // When a check fails the callbacks stay as they were, null after ClearIr, and the later
    // ParseAndLower returns false.
    if (!wa || !r || !r->ir || !Gen4Kind(wa->chipKind)) return;
    r->ir->parse = ScParsePs1Tokens;
    r->ir->analyse = ScAnalysePs1x;
    r->ir->lower = ScLowerPs1xProgram;
}

void ScSetupPs14Callbacks(LayerContext* ctx, ScShaderProgram* r) {
    ScCompileWorkArea* wa = ScWorkAreaOf(ctx);
    if (!wa || !r || !r->ir || !Gen4Kind(wa->chipKind)) return;
    r->ir->parse = ScParsePs14Tokens;
    r->ir->analyse = ScAnalysePs14;
    r->ir->lower = ScLowerPs14Program;
}

void ScSetupPs20Callbacks(LayerContext* ctx, ScShaderProgram* r) {
    ScCompileWorkArea* wa = ScWorkAreaOf(ctx);
    if (!wa || !r || !r->ir || !Gen4Kind(wa->chipKind)) return;
    r->ir->parse = ScParsePs2Tokens;
    r->ir->analyse = ScAnalysePs20;
    // Negative handles are the internal shaders and have their own lowering. The handle therefore
    // has to be in the record before this call, as both the table slot and the clone ensure.
    r->ir->lower = r->handle < 0 ? ScLowerPs2ProgramInternal : ScLowerPs2Program;
}

void ScSetupPixelBackEnd(LayerContext* ctx, ScShaderProgram* r) {
    ScCompileWorkArea* wa = ScWorkAreaOf(ctx);
    if (!wa || !r || !r->ir) return;
    ScIrArea& ir = *r->ir;
    // Everything is cleared first, so a chip kind outside 4 to 7 is left with no allocator and no
    // slots.
    ir.allocTex = ir.allocTemp = nullptr;
    ir.freeTex = ir.freeTemp = nullptr;
    ir.findTex = ir.findTemp = nullptr;
    ir.chooseBudget = nullptr;
    ir.tempSlotCount = ir.tempExtraCount = ir.tempDirectBase = ir.texSlotCount = 0;
    if (!Gen4Kind(wa->chipKind)) return;
    ir.allocTex = ScAllocTexCommon;
    ir.freeTex = ScFreeTexCommon;
    ir.findTex = ScFindTexCommon;
    ir.texSlotCount = 10;
    if (wa->chipKind == 4) {
        ir.allocTemp = ScAllocTempFamily4;
        ir.freeTemp = ScFreeTempFamily4;
        ir.findTemp = ScFindTempFamily4;
        ir.chooseBudget = ScChooseRegisterBudgetFamily4;
        ir.tempSlotCount = 16;
    } else {
        ir.allocTemp = ScAllocTempFamily5;
        ir.freeTemp = ScFreeTempFamily5;
        ir.findTemp = ScFindTempFamily5;
        ir.chooseBudget = ScChooseRegisterBudgetFamily5;
        ir.tempSlotCount = 12;
        // Twelve ordinary temporaries plus four extra ones starting at 12 fill the same 16 slot
        // entries that kind 4 uses as ordinary ones.
        ir.tempExtraCount = 4;
        ir.tempDirectBase = 12;
    }
    // The limits start at the full slot counts; chooseBudget may lower them during analysis, so
    // this has to run before it.
    ir.texLimit = ir.texSlotCount;
    ir.tempLimit = ir.tempSlotCount;
}

bool ScRunVersionCallbacks(const ScPsCreateRecord* record, ScShaderProgram* program) {
    return program && program->ir && ParseAndLower(record, program);
}

// Compiles into the slot of the record's handle. Taking the slot empties it, so a program compiled
// earlier for the same handle is gone even if this compile fails. Returns 0 on success, 1 when the
// shader is unreadable or refused, and out of memory when there is no work area, record or slot.
uint32_t ScCompilePixelShader(LayerContext* ctx, const ScCreateRecord* record) {
    ScCompileWorkArea* wa = ScWorkAreaOf(ctx);
    if (!wa || !record) return kLayerOutOfMemory;
    ScShaderProgram* r = ScGetPixelShaderSlot(wa, record->handle);
    if (!r) return kLayerOutOfMemory;
    const ScPsCreateRecord cr{record->handle, static_cast<const uint32_t*>(record->data), record->size};
    // The length is in bytes, and the first token, read below as the version, takes four of them.
    const bool readable = cr.tokens && cr.length >= 4;
    r->ir = ClearIr(wa);
    r->isInternal = record->handle < 0 ? 1 : 0;
    r->state.version = readable ? cr.tokens[0] : 0xFFFFFFFFu;
    r->nextVariant = r->prevVariant = nullptr;
    r->variantKey = {};
    // Points into the record itself, which is why growing the table has to re-aim it.
    r->keyPointer = &r->variantKey;
    r->keyLength = 3;
    uint32_t status = 0;
    const DriverOptions* o = ctx->options;
    // A substitute that is found takes the place of the whole path: version set-up, parsing,
    // lowering and passes are skipped.
    const bool substituted = readable && o && o->TalvexSPSEnable &&
                             ScFindSubstitutePixelShader(wa, cr.tokens, cr.length, r, 1) == 1;
    if (!substituted) {
        if (readable) InstallVersion(ctx, r, r->state.version);
        if (!readable || !ParseAndLower(&cr, r)) {
            status = 1;
        } else {
            RunPasses(wa, r, false);
        }
    }
    if (status != 0) {
        // The record stays allocated but holds no program.
        r->state.aluCount = r->state.texCount = 0;
    } else if (record->handle == wa->loadedHandle) {
        // The image still holds the program from before this compile, so the loaded handle is
        // flagged for a reload.
        wa->reloadProgram = 1;
    }
    // The scratch area belongs to wa and is wiped by the next compile, so the finished record must
    // not keep pointing at it.
    r->ir = nullptr;
    return status;
}

uint32_t ScHwSetPixelShader(LayerContext* ctx, const ScHandleRecord* record) {
    ScCompileWorkArea* wa = ScWorkAreaOf(ctx);
    Hw3DContext* hw = Hw(ctx);
    if (!wa || !hw || !record) return kLayerBadArgument;
    ScPixelState& ps = wa->ps;
    const int64_t h = record->handle;
    const uint32_t wasActive = ps.active;
    // With NivraDW_MSFFPS handle 0 holds the shader generated for the stages.
    const ScShaderProgram* generated = ctx->options && ctx->options->NivraDW_MSFFPS ? ScPixelShaderRecord(wa, 0) : nullptr;
    // Handle 0 normally means no shader. It counts as one only with NivraDW_MSFFPS on and when its
    // record is in use and holds at least one instruction.
    const bool none = h == 0 && !(generated && generated->inUse && (generated->state.aluCount || generated->state.texCount));
    if (none) {
        if (ps.active) MarkStages(hw);
        ps.currentHandle = 0;
        ps.currentVersion = 0;
        wa->pixelShaderWasActive = wasActive;
        ps.active = 0;
        G4SetPixelShader(ctx, nullptr);
    } else {
        ScShaderProgram* r = ScPixelShaderRecord(wa, h);
        // Rejected before any state is touched, so the shader set earlier stays current.
        if (!r || !r->inUse) return kLayerBadArgument;
        // Registers the previous shader defined and this one does not take
        // the application's values back.
        uint8_t defines[kScPixelConstants] = {};
        for (uint32_t i = 0; i < r->defCount && r->defs; ++i)
            if (r->defs[i].reg < kScPixelConstants) defines[r->defs[i].reg] = 1;
        // If the previous shader defined c3 and c5 and this one defines only c3, c5 goes back to
        // the application's value here, while c3 is left for the loop below to overwrite.
        for (uint32_t reg = 0; reg < kScPixelConstants; ++reg) {
            if (!ps.definedByShader[reg] || defines[reg]) continue;
            TakeAppConstant(wa, reg);
            ps.definedByShader[reg] = 0;
        }
        for (uint32_t i = 0; i < r->defCount && r->defs; ++i) {
            const ScConstDef& d = r->defs[i];
            if (d.reg >= kScPixelConstants) continue;
            float* c = ps.constants[d.reg];
            // The comparison has to come before the copy below, and is skipped once the flag is
            // set since it could add nothing.
            if (!wa->constantsChanged)
                for (uint32_t k = 0; k < 4; ++k)
                    if (Differs(c[k], d.v[k])) wa->constantsChanged = 1;
            std::memcpy(c, d.v, sizeof d.v);
            ps.constantReg[d.reg] = d.reg;
            ps.definedByShader[d.reg] = 1;
        }
        const uint32_t v = r->state.version;
        // The stages are marked when a shader replaces none and when the version crosses 1.4,
        // which itself belongs to the upper side: 1.1 to 1.4 marks them, 1.1 to 1.3 does not. The
        // test needs the old currentVersion, so it precedes the assignment.
        if (ps.currentVersion == 0 || ((ps.currentVersion < kPs14) != (v < kPs14))) MarkStages(hw);
        ps.currentHandle = static_cast<int32_t>(h);
        ps.currentVersion = v;
        wa->pixelShaderWasActive = wasActive;
        ps.active = 1;
        ps.registerCount = r->state.registerCount;
        // Overwrites the single image of the work area; it comes after both definition loops so
        // that the image gets the merged constants.
        FillImage(wa, r);
        wa->loadedHandle = static_cast<int32_t>(h);
        G4SetPixelShader(ctx, &wa->image);
    }
    // wasActive is included so that switching a shader off marks the flush too.
    if (wa->coarseZEnabled && (ps.active || wasActive)) Hw3DMarkStateDirty(hw, HwStateStateFlush, 0);
    Hw3DMarkStateDirty(hw, HwStateSpecularEnable, 0);
    return 0;
}

// Replaces the definitions of a compiled shader: values[i] goes to register first + i. A count of
// 0 removes them all. The constants of a bound shader do not change until it is set again.
uint32_t ScSetPixelShaderDefinitions(ScCompileWorkArea* wa, int64_t h, uint32_t first, uint32_t count,
                                     const float (*values)[4]) {
    ScShaderProgram* r = ScPixelShaderRecord(wa, h);
    if (!r || !r->inUse || (count && !values)) return kLayerBadArgument;
    void* block = nullptr;
    if (count && (HostAllocTagged(sizeof(ScConstDef) * count, kTag3D, &block) != kLayerOk || !block))
        return kLayerOutOfMemory;
    auto* defs = static_cast<ScConstDef*>(block);
    for (uint32_t i = 0; i < count; ++i) {
        defs[i].reg = first + i;
        std::memcpy(defs[i].v, values[i], sizeof defs[i].v);
    }
    // The old list is freed only now, after the new one has been allocated and filled, so running
    // out of memory leaves the record as it was.
    if (r->defs) HostFree(r->defs);
    r->defs = defs;
    r->defCount = r->defCapacity = count;
    return 0;
}

ULONG_PTR ScFfPixelShaderQuery(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    const ScCompileWorkArea* wa = ScWorkAreaOf(ctx);
    return wa && wa->ps.currentHandle == 0 ? 1 : 0;
}

uint32_t ScHwDeletePixelShader(LayerContext* ctx, const ScHandleRecord* record) {
    ScCompileWorkArea* wa = ScWorkAreaOf(ctx);
    if (!wa || !record) return kLayerBadArgument;
    ScShaderProgram* r = ScPixelShaderRecord(wa, record->handle);
    if (!r) return kLayerBadArgument;
    // Worked out before the deletion, which resets currentHandle to 0 and would hide that the
    // shader was bound.
    const bool bound = wa->ps.currentHandle == record->handle && record->handle != 0;
    // The variants go first, because releasing the record clears the link to them.
    if (r->nextVariant) ScFreeProgramVariants(r);
    ScDeletePixelShaderSlot(wa, record->handle);
    if (bound) {
        G4State* s = G4Of(Hw(ctx));
        // The binding is removed only if it still points at this area's image; a program from
        // elsewhere stays bound.
        if (s && s->pixel_program == &wa->image) G4SetPixelShader(ctx, nullptr);
        if (s && s->last_sent == &wa->image) s->last_sent = nullptr;
        wa->ps.active = 0;
        wa->ps.currentVersion = 0;
    }
    if (wa->loadedHandle == record->handle) wa->loadedHandle = 0;
    return 0;
}

uint32_t ScHwMarkPixelShaderChanged(LayerContext* ctx) {
    if (ScCompileWorkArea* wa = ScWorkAreaOf(ctx)) wa->constantsChanged = 1;
    if (G4State* s = G4Of(Hw(ctx))) s->last_sent = nullptr;
    return 0;
}

uint32_t ScStorePixelConstants(LayerContext* ctx, ULONG first, ULONG count, const float* values) {
    ScCompileWorkArea* wa = ScWorkAreaOf(ctx);
    if (!wa || (count && !values)) return kLayerBadArgument;
    // A range that starts past the last register is accepted and ignored, and one that runs over
    // the end is cut: starting two registers before the end with a count of 5 stores 2. The
    // subtraction cannot wrap after this test.
    if (first >= kScPixelConstants) return 0;
    const ULONG n = count < kScPixelConstants - first ? count : kScPixelConstants - first;
    G4State* s = G4Of(Hw(ctx));
    const bool bound = wa->ps.active && s && s->pixel_program == &wa->image;
    bool resend = false;
    for (ULONG i = 0; i < n; ++i) {
        const uint32_t reg = first + i;
        std::memcpy(wa->ps.appConstants[reg], values + 4 * i, 4 * sizeof(float));
        // A register the shader defines keeps the shader's value; the application's value waits in
        // appConstants until a later set hands the register back. An unchanged value needs no
        // resend either.
        if (wa->ps.definedByShader[reg] || !TakeAppConstant(wa, reg)) continue;
        if (!bound || reg < wa->image.first_constant || reg - wa->image.first_constant >= wa->image.constant_count)
            continue;
        std::memcpy(wa->image.constants[reg], wa->ps.constants[reg], sizeof wa->image.constants[reg]);
        resend = true;
    }
    // resend can only be true when bound was, and bound includes the null test of s.
    if (resend) s->shader_constants_dirty = 1;
    return 0;
}

// Compiles the base's stored tokens again for another key. The new record lives outside the table
// and belongs to the base's chain, so ScFreeProgramVariants has to release it. On failure nothing
// is linked and *out is null.
uint32_t ScClonePixelShader(LayerContext* ctx, ScShaderProgram* base, const ScVariantKey* key, ScShaderProgram** out) {
    ScCompileWorkArea* wa = ScWorkAreaOf(ctx);
    if (out) *out = nullptr;
    if (!wa || !base || !base->tokens || base->tokenLength < 4) return 1;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(ScShaderProgram), kTag3D, &block) != kLayerOk || !block) return 1;
    std::memset(block, 0, sizeof(ScShaderProgram));
    auto* v = static_cast<ScShaderProgram*>(block);
    v->state.self = v;
    v->state.version = base->tokens[0];
    // The handle is copied before InstallVersion because the 2.0 set-up chooses its lowering by
    // the sign.
    v->handle = v->handleCopy = base->handle;
    v->isInternal = base->isInternal;
    v->inUse = 1;
    if (!ScAllocProgramLists(&v->state, kScAluInitial, kScTexInitial)) {
        HostFree(v);
        return 1;
    }
    v->ir = ClearIr(wa);
    InstallVersion(ctx, v, v->state.version);
    const ScPsCreateRecord cr{base->handle, base->tokens, base->tokenLength};
    v->variantKey = key ? *key : ScVariantKey{};
    v->keyPointer = &v->variantKey;
    v->keyLength = 3;
    if (!ParseAndLower(&cr, v)) {
        ScReleaseProgramStorage(v);
        HostFree(v);
        return 1;
    }
    v->nextVariant = base->nextVariant;
    if (base->nextVariant) base->nextVariant->prevVariant = v;
    // The head of the chain has a null prevVariant rather than a pointer to its base. The base is
    // a table record that may move, and nothing re-aims such a pointer.
    v->prevVariant = nullptr;
    base->nextVariant = v;
    RunPasses(wa, v, true);
    v->ir = nullptr;
    if (out) *out = v;
    return 0;
}

uint32_t ScFindOrClonePixelShader(LayerContext* ctx, ScShaderProgram* base, const ScVariantKey* key,
                                  ScShaderProgram** out) {
    if (!base || !key) return 1;
    for (ScShaderProgram* v = base->nextVariant; v; v = v->nextVariant) {
        if (v->variantKey.key != key->key || v->variantKey.flag != key->flag) continue;
        // A hit moves to the front, so recently used variants are found first: with the chain A,
        // B, C a hit on C leaves C, A, B. A variant that is not the head has a predecessor, and
        // the head it displaces exists.
        if (v != base->nextVariant) {
            // Unlink and put at the head (newest first).
            if (v->prevVariant) v->prevVariant->nextVariant = v->nextVariant;
            if (v->nextVariant) v->nextVariant->prevVariant = v->prevVariant;
            v->nextVariant = base->nextVariant;
            base->nextVariant->prevVariant = v;
            v->prevVariant = nullptr;
            base->nextVariant = v;
        }
        if (out) *out = v;
        return 0;
    }
    // No variant matches both key and flag, so a new one is compiled and becomes the head.
    return ScClonePixelShader(ctx, base, key, out);
}
