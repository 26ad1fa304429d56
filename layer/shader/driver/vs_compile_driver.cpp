// The hardware vertex-shader compile driver (see vs_compile_driver.h).
#include "layer/shader/driver/vs_compile_driver.h"

#include <cstring>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_convert.h"
#include "layer/hw3d/g4_state.h"
#include "layer/hw3d/g4_vertex_upload.h"
#include "layer/hal/adapter_record.h"
#include "layer/shader/fixed/ff_ps_hw.h"
#include "layer/shader/fixed/ff_vs_constants.h"
#include "layer/shader/program/sc_program.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/pixel/ps_compile.h"
#include "layer/shader/pixel/sc_substitute.h"
#include "layer/shader/pixel/sc_work_area.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/objects/vertex_layout.h"
#include "nivra/g4_engine_words.h"

namespace {

// Compiles vertex shaders for the chip, keeps them by handle and loads the program and constants a
// draw needs. SlotCreate compiles tokens into a pooled context and SlotSet selects one;
// SlotValidate then fetches the selected program, or a cached fixed-function one, and gives it to
// ScLoadVertexProgram, which uploads what differs from the copy of the chip's memory in the
// compiler's sent state. One ScVsCompiler in the work area holds pools, cache, selection and sent
// state, so ScInstallHwVertexShaders must run before the slots can work. Stamps tell a new program
// from an older one at the same address.
template <typename T>
T* Alloc(uint64_t bytes) {
    void* p = nullptr;
    if (HostAllocTagged(bytes, kTag3D, &p) != kLayerOk || !p) return nullptr;
    // Callers rely on the zero fill: it makes a new context unused and without buffers, and a new
    // cache entry free (key 0).
    std::memset(p, 0, bytes);
    return static_cast<T*>(p);
}

// The pointers are cleared because the context outlives its buffers: a later delete, recompile or
// FreePool looks at them again.
void FreeContextBuffers(ScVsHandleContext* h) {
    if (h->program) HostFree(h->program);
    if (h->state) HostFree(h->state);
    h->program = nullptr;
    h->state = nullptr;
}

// A pool of `count` contexts in one block with its pointer array.
bool MakePool(ScVsHandleContext*** array, ULONG count) {
    ScVsHandleContext* block = Alloc<ScVsHandleContext>(uint64_t(count) * sizeof(ScVsHandleContext));
    ScVsHandleContext** ptrs = Alloc<ScVsHandleContext*>(uint64_t(count) * sizeof(void*));
    // Either allocation may have failed alone, so each is released on its own and *array stays as
    // it was.
    if (!block || !ptrs) {
        if (block) HostFree(block);
        if (ptrs) HostFree(ptrs);
        return false;
    }
    // Marks the context whose address is the address of the whole allocation; FreePool may hand
    // only such addresses to HostFree.
    block[0].blockStart = 1;
    for (ULONG i = 0; i < count; ++i) ptrs[i] = &block[i];
    *array = ptrs;
    return true;
}

// Takes two passes: first the buffers of each context, then the blocks the contexts lie in. The
// capacity must be the length of the pointer array, as the entries are read without a null test.
void FreePool(ScVsHandleContext** ptrs, ULONG capacity) {
    if (!ptrs) return;
    for (ULONG i = 0; i < capacity; ++i) FreeContextBuffers(ptrs[i]);
    // Blocks are freed by their first context (growth blocks need not be
    // 40 long), last block first, so that no context of a freed block is
    // read again.
    for (ULONG i = capacity; i-- > 0;)
        if (ptrs[i]->blockStart) HostFree(ptrs[i]);
    HostFree(ptrs);
}

Hw3DContext* Hw(LayerContext* ctx) { return ctx ? ctx->current_3d : nullptr; }
ScCompileWorkArea* Wa(LayerContext* ctx) {
    Hw3DContext* hw = Hw(ctx);
    return hw ? hw->sc_work_area : nullptr;
}
// Null when any link is missing: context, current 3D context, work area or pools. The slots and
// entry points test for that instead of checking the links themselves.
ScVsCompiler* Compiler(LayerContext* ctx) {
    ScCompileWorkArea* wa = Wa(ctx);
    return wa ? static_cast<ScVsCompiler*>(wa->vsContextPools) : nullptr;
}

// The forced software path: the shared row's own operations serve.
bool ForcedSoftware(LayerContext* ctx) {
    const Hw3DContext* hw = Hw(ctx);
    // The option alone is not enough: there must also be a current 3D context and its mode must be
    // 4.
    return ctx && ctx->options && ctx->options->NivraDW_ForceSWTLPath && hw && hw->mode == 4;
}
ULONG_PTR Shared(LayerContext* ctx, ULONG slot, ULONG_PTR a) {
    const Hw3DRow* r = Hw3DRowGen4();
    // An operation the shared row lacks answers 0.
    return r && r->slot[slot] ? r->slot[slot](ctx, a, 0, 0) : 0;
}

ULONG_PTR SlotNop(LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 0; }

// The software queries of slots 11 and 21 (the entry points call them as
// a declaration is made and deleted): on the forced software path the
// shared row's own operations answer; else nothing (null).
ULONG_PTR SlotSwQuery(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    return ForcedSoftware(ctx) ? Shared(ctx, kScSlotCreateDecl, a) : 0;
}
ULONG_PTR SlotSwQuery2(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    return ForcedSoftware(ctx) ? Shared(ctx, kScSlotDeleteDecl, a) : 0;
}

ULONG_PTR SlotCreate(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    if (ForcedSoftware(ctx)) return Shared(ctx, kScSlotCreateVs, a);
    const ScVsCreateArgs* args = reinterpret_cast<const ScVsCreateArgs*>(a);
    ScVsCompiler* c = Compiler(ctx);
    if (!args || !c) return kLayerBadArgument;
    const ScVsCompileRequest req{args->handle, args->size, static_cast<const ULONG*>(args->tokens), &c->device};
    // The sign of the handle picks the pool: negative handles go to the second one.
    const ULONG_PTR st = ScCompileVertexShaderHw(c, &req, args->handle < 0);
    // The record is made: a draw the caller processes on the CPU compiles
    // its CPU code from the kept tokens on first use.
    VertexShaderRecord* r = st == kLayerOk ? ScRecordOf(Hw(ctx), args->handle) : nullptr;
    if (r) r->created = 1;
    return st;
}

// Slot 15: handle 0 is the fixed-function path; else the handle's context
// is selected and its constant definitions reach the constant store.
ULONG_PTR SlotSet(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    // On the forced software path nothing of the compiler is touched, so the selection kept here
    // does not follow the shared row's.
    if (ForcedSoftware(ctx)) return Shared(ctx, kScSlotSetVs, a);
    const ScHandleArgs* args = reinterpret_cast<const ScHandleArgs*>(a);
    ScVsCompiler* c = Compiler(ctx);
    if (!args || !c) return kLayerBadArgument;
    if (args->handle == 0) {
        // Handle 0 needs no context: SlotValidate sees it and asks for the fixed-function program
        // instead.
        c->currentHandle = 0;
        c->currentProgram = nullptr;
    } else {
        ScVsHandleContext* h = ScVsContextOf(c, args->handle);
        // An unknown handle returns before anything changes, so the earlier selection stays in
        // force.
        if (!h) return kLayerBadArgument;
        c->currentHandle = args->handle;
        c->currentProgram = h->program;
        const ScVsContext* s = h->state;
        // Definitions are written one register at a time into the same store as the application's
        // constants, so on selection they replace what the application had set in those registers.
        // A context without state has none to write.
        for (ULONG i = 0; s && i < s->float_def_count; ++i)
            ScStoreVertexConstants(ctx, kScConstFloat, s->float_defs[i].reg, 1, s->float_defs[i].v);
        for (ULONG i = 0; s && i < s->int_def_count; ++i)
            ScStoreVertexConstants(ctx, kScConstInt, s->int_defs[i].reg, 1, s->int_defs[i].v);
        for (ULONG i = 0; s && i < s->bool_def_count; ++i)
            ScStoreVertexConstants(ctx, kScConstBool, s->bool_defs[i].reg, 1, &s->bool_defs[i].value);
    }
    // Reached for handle 0 and for a shader alike, and also when the same handle is selected
    // again.
    if (Hw3DContext* hw = Hw(ctx)) Hw3DMarkStateDirty(hw, HwStateVertexShader, 0);
    return 0;
}

ULONG_PTR Delete(LayerContext* ctx, ULONG slot, ULONG_PTR a) {
    if (ForcedSoftware(ctx)) return Shared(ctx, slot, a);
    const LONG* handle = reinterpret_cast<const LONG*>(a);  // both argument records start with the handle
    ScVsCompiler* c = Compiler(ctx);
    if (!handle || !c) return kLayerBadArgument;
    ScVsHandleContext* h = ScVsContextOf(c, *handle);
    // A handle that was never made or is already deleted answers 0, not an error.
    if (!h) return 0;
    // Only the buffers go; the context stays in its pool, and the next compile for this handle
    // allocates new ones.
    FreeContextBuffers(h);
    h->inUse = 0;
    // Deleting the selected shader falls back to handle 0, so currentProgram does not keep
    // pointing at freed memory.
    if (c->currentHandle == *handle) {
        c->currentHandle = 0;
        c->currentProgram = nullptr;
    }
    return 0;
}
// The slot number matters only on the forced software path, where it picks the shared row's
// operation; otherwise both deletes do the same.
ULONG_PTR SlotDelete20(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) { return Delete(ctx, 20, a); }
ULONG_PTR SlotDelete22(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) { return Delete(ctx, 22, a); }

// The light block: the enabled lights' types, the material sources
// (a vertex colour only with colour-vertex on and the colour in the
// format) and the specular switch.
void BuildFfLights(const Hw3DContext* hw, ULONG fvf, ScFfVsLights* l) {
    constexpr ULONG kRsSpecularEnable = 29, kRsColorVertex = 141, kRsDiffuseSource = 145;
    const ULONG* rs = hw->render_state;
    // The count is limited to the size of the type array's source, kHw3DVpLights, before the loop
    // indexes by it.
    l->count = hw->vp_light_count > kHw3DVpLights ? kHw3DVpLights : hw->vp_light_count;
    for (ULONG j = 0; j < l->count; ++j) {
        const ULONG type = hw->vp_light[j].type;
        // A type above 3 is stored as 0, so the generator sees only 0 to 3.
        l->type[j] = static_cast<uint8_t>(type <= 3 ? type : 0);
    }
    // Render states 145-148: the diffuse, specular, ambient and emissive sources.
    static const ULONG kSlotOfState[4] = {kFfVsSrcDiffuse, kFfVsSrcSpecular, kFfVsSrcAmbient, kFfVsSrcEmissive};
    for (ULONG i = 0; i < 4; ++i) {
        const ULONG source = rs[kRsDiffuseSource + i];
        // Bits 0x40 and 0x80 of the format say that the vertex has a diffuse and a specular
        // colour. A state that asks for the specular colour of a vertex with only bit 0x40
        // therefore falls back to the material.
        const bool present = rs[kRsColorVertex] && ((source == kFfVsFromDiffuse && (fvf & 0x40)) ||
                                                    (source == kFfVsFromSpecular && (fvf & 0x80)));
        // The render states and the source array have different orders, hence the lookup through
        // kSlotOfState.
        l->source[kSlotOfState[i]] = static_cast<uint8_t>(present ? source : ULONG{kFfVsFromMaterial});
    }
    l->specular = rs[kRsSpecularEnable] ? 1 : 0;
}

// The fixed-function key of a vertex format and the 3D state.
void BuildFfKey(const Hw3DContext* hw, ULONG fvf, ScFfVsBuild* b, ScFfVsContext* fc) {
    // The clearing matters beyond defaults: SameState compares the key byte by byte, so padding
    // and unset fields must be equal from one build to the next.
    std::memset(&b->key, 0, sizeof b->key);
    std::memset(fc, 0, sizeof *fc);
    ScFfVsKey& k = b->key;
    constexpr ULONG kRsFogVertexMode = 140, kRsVertexBlend = 151, kRsClipPlaneEnable = 152, kRsNormalize = 143;
    constexpr ULONG kRsFogEnable = 28, kRsLighting = 137, kRsLocalViewer = 142;
    k.needs = 1;
    if (fvf & 0x10) k.needs |= 1u << 16;  // normals
    if (hw->render_state[kRsLocalViewer]) k.viewer |= kFfVsLocalViewer;
    // Cleared even with lighting off, so that lights left from an earlier build cannot make an
    // otherwise equal cache entry look different.
    std::memset(&b->lights, 0, sizeof b->lights);
    if (hw->render_state[kRsLighting]) {
        k.viewer |= kFfVsLighting;
        BuildFfLights(hw, fvf, &b->lights);
    }
    // With fog disabled the mode counts as 0, whatever the fog mode state holds, so changing that
    // state alone then causes no new program.
    const ULONG fogMode = hw->render_state[kRsFogEnable] ? hw->render_state[kRsFogVertexMode] & 3 : 0;
    static const ULONG kFogCode[4] = {0, 1, 2, 3};  // none, exp, exp2, linear
    // One to three weights blend two to four matrices; the other values
    // (disabled, tweening, no weight) draw with world matrix 0.
    const ULONG vertexBlend = hw->render_state[kRsVertexBlend];
    const ULONG blend = vertexBlend >= 1 && vertexBlend <= 3 ? vertexBlend : 0;
    const ULONG planes = hw->render_state[kRsClipPlaneEnable] & 0x3F;
    // Everything that changes the generated code is packed here. The clip planes go in twice, as a
    // switch and as a mask: planes 0 and 2 give the mask 5.
    k.flags = kFogCode[fogMode] << kFfVsFogShift | blend << kFfVsBlendShift | (planes ? kFfVsClip : 0) |
              planes << kFfVsClipMaskShift | (hw->render_state[kRsNormalize] ? kFfVsNormalise : 0);
    // Bits 8 to 11 of the format hold the number of texture coordinate sets: 0x212 has 2. Values
    // above 8 are cut to 8.
    const ULONG sets = (fvf >> 8) & 0xF;
    fc->stageCount = sets > 8 ? 8 : sets;
    for (ULONG i = 0; i < 8; ++i) {
        // This stage state carries two values: the coordinate set in its low bits and the
        // generation mode in its upper half. 0x20001 means set 1 with mode 2. Modes of 4 and more
        // are treated as 0.
        const ULONG index = hw->stage_state[i][11];
        fc->texCoordSet[i] = static_cast<uint8_t>(index & 7);
        static const uint8_t kGen[4] = {0, 1, 2, 3};
        const ULONG gen = (index >> 16) & 0xFFFF;
        k.texGen[i] = gen < 4 ? kGen[gen] : 0;
        // Only the low byte is the coordinate count, so 0x103 gives 3; a count above 4 is stored
        // as 0.
        const ULONG count = hw->stage_state[i][24] & 0xFF;
        k.texCount[i] = static_cast<uint8_t>(count <= 4 ? count : 0);
    }
    // This assignment must come before the flags below, which are added to the same word. The
    // upper half of the format keeps the sizes of the texture coordinate sets.
    k.formats = fvf & 0xFFFF0000u;
    if (fvf & 0x20) k.flags |= kFfVsPointSize, k.formats |= kFfVsSizeFromVertex;
    // These two flags record absence: they are set when the vertex lacks the colour.
    if (!(fvf & 0x40)) k.formats |= kFfVsNoDiffuse;
    if (!(fvf & 0x80)) k.formats |= kFfVsNoSpecular;
    // Each input kind reads the register of its own number, wrapped to 16 registers.
    for (ULONG i = 0; i < kFfVsInKinds; ++i) b->inputMap[i] = i & 15;
    fc->generation = 4;
}

// Decides whether a cached program still fits the state. Key and lights are compared as raw bytes,
// which works because BuildFfKey clears both before filling them. The format itself is matched by
// the caller through the entry's key.
bool SameState(const ScFfVsCacheEntry& e, const ScFfVsBuild& b, const ScFfVsContext& fc) {
    const ScFfVsKey& k = b.key;
    return std::memcmp(&e.state, &k, sizeof k) == 0 && e.stages.stageCount == fc.stageCount &&
           std::memcmp(&e.lights, &b.lights, sizeof b.lights) == 0 &&
           std::memcmp(e.stages.texCoordSet, fc.texCoordSet, sizeof fc.texCoordSet) == 0 &&
           e.stages.generation == fc.generation;
}

// The fixed-function format of the draw: the current input's, else the
// declaration record's.
ULONG DrawFormat(const Hw3DContext* hw) {
    const ULONG f = ScInputFormat(hw);
    return f ? f : static_cast<ULONG>(hw->vp_decl.input_format);
}

// A stamp of a new program: never 0 (0 is "nothing sent").
ULONG NextStamp(ScVsCompiler* c) {
    // After 0xFFFFFFFF the counter wraps to 0 and is moved on to 1.
    if (++c->nextStamp == 0) c->nextStamp = 1;
    return c->nextStamp;
}

// The constant registers as the chip takes them (see g4_vertex_upload.h):
// the application's constants from the context's constant store (0 past
// its counts), then what the program reads of the driver's.
struct ConstantImage {
    ULONG words[4 * kG4VertexConstantRegisters];
};

// The fixed-function cache entry of a program, or null.
const ScFfVsCacheEntry* FfEntryOf(const ScVsCompiler* c, const ScVsProgram* p) {
    // A program is recognised by its address inside the cache, not by its contents; entries with
    // key 0 are free and skipped.
    for (const ScFfVsCacheEntry& e : c->ff)
        if (e.key && &e.program == p) return &e;
    return nullptr;
}

// Builds the full register image in memory, so that ScLoadVertexProgram can compare it with what
// was last sent. It uploads nothing itself.
void FillConstantImage(ScVsCompiler* c, const Hw3DContext* hw, const ScConstantStore& store,
                       const ScVsProgram* p, ConstantImage* img) {
    std::memset(img, 0, sizeof *img);
    // A missing array counts as empty, and a store larger than the register file is cut to it;
    // registers past the count stay 0.
    const ULONG floats = store.floats ? (store.float_count < kVsFloatRegisters ? store.float_count : kVsFloatRegisters) : 0;
    const ULONG ints = store.ints ? (store.int_count < 16 ? store.int_count : 16) : 0;
    const ULONG bools = store.bools ? (store.bool_count < 16 ? store.bool_count : 16) : 0;
    ScVsConstantFile file;
    std::memset(file.c, 0, sizeof file.c);
    if (floats) std::memcpy(file.c, store.floats, 16 * floats);
    // Driver registers this program does not read keep what the chip holds.
    if (c->sent.constantsValid)
        std::memcpy(file.d, &c->sent.words[4 * kG4VertexDriverRegister], sizeof file.d);
    else
        std::memset(file.d, 0, sizeof file.d);
    // The general driver constants go in first, so whatever the fixed-function or compiled-shader
    // part below writes has the last word.
    ScFillVsDriverConstants(hw, &file);
    if (const ScFfVsCacheEntry* e = FfEntryOf(c, p)) {
        // The pass-through program of pre-transformed vertices needs no matrices or lights, so its
        // entry adds nothing here.
        if (e->transformed) {
            ScFillFfVsConstants(hw, e->state, e->stages.stageCount, &file);
            if (e->state.viewer & kFfVsLighting) ScFillFfVsLightConstants(hw, e->lights, &file);
        }
    } else if (const ScVsHandleContext* h = ScVsContextOf(c, c->currentHandle);
               h && h->state && (h->program == p || h->alt == p)) {
        // The compiled program's large bases: base k in lane k % 4 of D(10 + k / 4).
        const ULONG count = h->state->large_base_count < kVsMaxLargeBases ? h->state->large_base_count : kVsMaxLargeBases;
        // Base 5, for example, goes to lane 1 of D11. The second condition stops the loop at the
        // end of the driver registers.
        for (ULONG k = 0; k < count && 10 + k / 4 < kVsDriverRegisters; ++k)
            file.d[10 + k / 4][k % 4] = static_cast<float>(h->state->large_bases[k].base);
    }
    std::memcpy(img->words, file.c, sizeof file.c);
    for (ULONG i = 0; i < ints; ++i) std::memcpy(&img->words[4 * (kG4VertexIntRegister + i)], store.ints[i].value, 16);
    // A bool takes a whole register: its low byte goes into the first word and the other three
    // words stay 0.
    for (ULONG i = 0; i < bools; ++i) img->words[4 * (kG4VertexBoolRegister + i)] = store.bools[i].value & 0xFF;
    std::memcpy(&img->words[4 * kG4VertexDriverRegister], file.d, sizeof file.d);
}

// The engine's program word (nivra/g4_engine_words.h): the program's
// instruction count and the last instruction of its main part, or 0 when
// the vertices are screen-space (no program, or the pass-through program
// of pre-transformed vertices, whose positions the engine takes as they
// are).
void SetProgramWord(Hw3DContext* hw, const ScVsProgram* p) {
    G4State* s = G4Of(hw);
    ULONG* image = G4Image(hw);
    // Without the generation-4 state or its word image there is nowhere to record the value.
    if (!s || !image) return;
    ULONG value = 0;
    if (p && p->inst_count) {
        const ULONG n = p->inst_count < kVsProgramSlots ? p->inst_count : kVsProgramSlots;
        // Limited to the last valid index: 20 instructions with a body_length of 10 give 11, and
        // 12 instructions with a body_length of 12 give 11 as well.
        const ULONG last = p->body_length + 1 < n ? p->body_length + 1 : n - 1;
        value = n | last << nivra::kG4VertexProgramLastShift;
    }
    // An unchanged value returns before the mark, so the word is not queued again for nothing.
    if ((image[nivra::kG4WordVertexProgram] & kG4ValueMask) == value) return;
    G4SetField(image, nivra::kG4WordVertexProgram, 0, 24, value);
    G4MarkWord(s, nivra::kG4WordVertexProgram);
}

// Slot 9 of a row with hardware vertex shaders: before the shared
// validation (which loads the fixed-function pixel program), the vertex
// program of the draw (the current shader's, else the fixed-function one)
// is loaded.
ULONG_PTR SlotValidate(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b, ULONG_PTR c3) {
    ScVsCompiler* c = Compiler(ctx);
    if (c) {
        const ScVsProgram* p = nullptr;
        // The two sources report success differently: a compiled shader answers 0, a
        // fixed-function program 1. Both also leave the program's stamp in fetchedStamp, which the
        // load below takes.
        const ULONG st = c->currentHandle ? ScGetCurrentVertexProgram(ctx, &p) : ScGetFixedFunctionVertexProgram(ctx, &p);
        if ((st == 0 || st == 1) && p) {
            ScLoadVertexProgram(ctx, p, c->fetchedStamp);
        } else {
            // With no program, the word is set to 0 so that the engine does not go on using the
            // last program's count.
            c->loaded = nullptr;
            SetProgramWord(Hw(ctx), nullptr);
        }
    }
    const Hw3DRow* shared = Hw3DRowGen4();
    return shared && shared->slot[9] ? shared->slot[9](ctx, a, b, c3) : 0;
}

}  // namespace

// A program for pre-transformed vertices: the inputs pass through.
void ScGenFfVertexProgramRhw(ULONG fvf, ScFfVsBuild* b) {
    ScVsProgram& p = b->program;
    // The instruction count must start at 0, as each mov appends at p.inst_count.
    std::memset(&p, 0, sizeof p);
    const auto mov = [&](ULONG out, ULONG in) {
        ScVsHwInst& i = p.inst[p.inst_count++];
        i.w[0] = VsSrcWord(0, kVsFileInput, in, kVsSelXyzw, 0);
        i.w[3] = VsDstWord(0, kVsKindOutput, out, 0xF, 0, 0, kVsOpMov, 0, 0);
    };
    // The position is always copied, the rest only if the format has it: 0x1C4 (diffuse, specular,
    // one coordinate set) gives four instructions.
    mov(kVsOutPosition, kFfVsInPosition);
    if (fvf & 0x40) mov(kVsOutColour0, kFfVsInDiffuse);
    if (fvf & 0x80) mov(kVsOutColour0 + 1, kFfVsInSpecular);
    if (fvf & 0x20) mov(kVsOutPointSize, kFfVsInPointSize);
    const ULONG sets = (fvf >> 8) & 0xF;
    for (ULONG k = 0; k < sets && k < 8; ++k) mov(kVsOutTexCoord0 + k, (kFfVsInTexCoord0 + k) & 15);
    p.temp_count = 0;
    // Storing the format here puts its coordinate set count in bits 8 to 11, the bits outputCount
    // is later read from.
    p.shader_flags = fvf;
    p.body_length = p.inst_count;
}

LayerStatus ScCreateVsContextPools(const ScVsPoolRequest* request) {
    if (!request || !request->out) return kLayerBadArgument;
    *request->out = nullptr;
    ScVsCompiler* c = Alloc<ScVsCompiler>(sizeof(ScVsCompiler));
    if (!c) return kLayerOutOfMemory;
    if (!MakePool(&c->pool[0], kVsPoolBlock) || !MakePool(&c->pool[1], kVsPoolBlock)) {
        // MakePool frees its own leftovers, so only a first pool that was completed remains to be
        // released. The zeroed compiler makes the test valid when the first one failed.
        if (c->pool[0]) FreePool(c->pool[0], kVsPoolBlock);
        HostFree(c);
        return kLayerOutOfMemory;
    }
    c->row = &ScVsStageTable[0];
    c->creation[0] = request->word;
    c->creation[1] = request->level;
    c->capacity[0] = c->capacity[1] = kVsPoolBlock;
    // ScInstallHwVertexShaders later writes the work area's pass mask and graph into this record;
    // compile requests point at it.
    c->device = {c->driverConstants, kVsLargeBaseFloat + kVsMaxLargeBases, 0, nullptr};
    *request->out = c;
    return kLayerOk;
}

// Frees each pool with its recorded capacity, so growth has to update the array and the capacity
// together.
void ScDestroyVsContextPools(ScVsCompiler* c) {
    if (!c) return;
    FreePool(c->pool[0], c->capacity[0]);
    FreePool(c->pool[1], c->capacity[1]);
    HostFree(c);
}

// Turns a handle into its context. Positive handles index the first pool directly and negative
// ones the second by complement: 3 is entry 3, -1 is entry 0, -5 is entry 4.
ScVsHandleContext* ScVsContextOf(ScVsCompiler* c, LONG handle) {
    if (!c || handle == 0) return nullptr;
    const ULONG neg = handle < 0 ? 1 : 0;
    const ULONG index = handle < 0 ? ~static_cast<ULONG>(handle) : static_cast<ULONG>(handle);
    if (index >= c->capacity[neg]) return nullptr;
    ScVsHandleContext* h = c->pool[neg][index];
    // A deleted context, or one whose last compile failed, still lies in the pool but does not
    // resolve.
    return h->inUse ? h : nullptr;
}

LayerStatus ScCompileVertexShaderHw(ScVsCompiler* c, const ScVsCompileRequest* r, bool negative) {
    // At least one whole token is required, because the version is read from tokens[0] below.
    if (!c || !r || !r->tokens || r->token_bytes < 4) return kLayerBadArgument;
    const ULONG pool = negative ? 1 : 0;
    const ULONG index = r->handle < 0 ? ~static_cast<ULONG>(r->handle) : static_cast<ULONG>(r->handle);
    if (index >= kVsMaxHandleIndex) return kLayerOutOfMemory;
    ScVsProgram* fresh = nullptr;
    ScVsContext* freshState = nullptr;
    if (index >= c->capacity[pool]) {
        // Grow to a block past the index (index < the cap bounds the sum).
        const ULONG cap = c->capacity[pool];
        // With a capacity and a kVsPoolBlock of 40, index 100 gives a new capacity of 140 and a
        // block of 100 contexts.
        const ULONG newCap = index + kVsPoolBlock;
        const ULONG add = newCap - cap;
        ScVsHandleContext* block = Alloc<ScVsHandleContext>(uint64_t(add) * sizeof(ScVsHandleContext));
        ScVsHandleContext** ptrs = Alloc<ScVsHandleContext*>(uint64_t(newCap) * sizeof(void*));
        fresh = Alloc<ScVsProgram>(sizeof(ScVsProgram));
        freshState = Alloc<ScVsContext>(sizeof(ScVsContext));
        // All four allocations are made before the pool is touched, so a failure here leaves the
        // old pool in use unchanged.
        if (!block || !ptrs || !fresh || !freshState) {
            if (block) HostFree(block);
            if (ptrs) HostFree(ptrs);
            if (fresh) HostFree(fresh);
            if (freshState) HostFree(freshState);
            return kLayerOutOfMemory;
        }
        block[0].blockStart = 1;
        // Only the pointer array is replaced. The contexts stay where they are, so pointers to
        // them remain valid after growth.
        std::memcpy(ptrs, c->pool[pool], cap * sizeof(void*));
        for (ULONG i = 0; i < add; ++i) ptrs[cap + i] = &block[i];
        HostFree(c->pool[pool]);
        c->pool[pool] = ptrs;
        c->capacity[pool] = newCap;
    }
    ScVsHandleContext* h = c->pool[pool][index];
    if (!h->program || !h->state) {
        if (!fresh) fresh = Alloc<ScVsProgram>(sizeof(ScVsProgram));
        if (!freshState) freshState = Alloc<ScVsContext>(sizeof(ScVsContext));
        if (!fresh || !freshState) {
            if (fresh) HostFree(fresh);
            if (freshState) HostFree(freshState);
            return kLayerOutOfMemory;
        }
        // Releases a buffer left alone without its partner before both are replaced.
        FreeContextBuffers(h);
        h->program = fresh;
        h->state = freshState;
    } else {
        if (fresh) HostFree(fresh);
        if (freshState) HostFree(freshState);
        // A recompile reuses the buffers, so the program keeps its address; the new stamp below is
        // what makes the loader send it again.
        std::memset(h->program, 0, sizeof(ScVsProgram));
        std::memset(h->state, 0, sizeof(ScVsContext));
    }
    // Cleared before the compile and set again only at its end, so a shader that fails to compile
    // cannot be selected through its handle.
    h->inUse = 0;
    h->handle = r->handle;
    h->hasAlt = 0;
    const ULONG version = r->tokens[0];
    if (version == kVsVersion10 || version == kVsVersion11 || version == kVsVersion20) {
        const ULONG level = c->creation[1];
        // Level 2 gives row 1 for version 2.0 and row 0 for the 1.x versions. The arithmetic is
        // unsigned: level 1 wraps to a huge number and fails the range test.
        const ULONG rowIndex = 2 * level - (version == kVsVersion20 ? 3 : 4);
        if (rowIndex < 2) c->row = &ScVsStageTable[rowIndex];
    }
    const ScVsStageRow& row = *c->row;
    LayerStatus st = row.parse(h->state, r);
    if (st == kLayerOk) st = row.bind(h->state, r);
    // Encode needs the program buffer through the state, so the link is set before it; the first
    // stage that fails keeps the later ones from running.
    h->state->program = h->program;
    if (st == kLayerOk) st = row.encode(h->state, r);
    if (st == kLayerOk) st = row.finish(h->state, r);
    if (st != kLayerOk) return st;
    h->inUse = 1;
    h->stamp = NextStamp(c);
    return kLayerOk;
}

// Hands out the selected shader's program, preferring its alternative when there is one, and notes
// its stamp for the load. On failure *out is not written.
ULONG ScGetCurrentVertexProgram(LayerContext* ctx, const ScVsProgram** out) {
    ScVsCompiler* c = Compiler(ctx);
    ScVsHandleContext* h = c ? ScVsContextOf(c, c->currentHandle) : nullptr;
    if (!h || !h->program) return kLayerNoSpace;
    const ScVsProgram* p = h->hasAlt && h->alt ? h->alt : h->program;
    c->outputCount = (p->shader_flags >> 8) & 0xF;
    c->instCount = p->inst_count;
    c->fetchedStamp = h->stamp;
    *out = p;
    return 0;
}

// The generated program's fog reads the fog start and end from register
// words 42 and 43: signed fixed point with 15 fraction bits in 24 bits
// (saturated). A word is marked only when its value changed.
static void FogRangeWords(Hw3DContext* hw, const ScFfVsKey& key) {
    constexpr ULONG kRsFogStart = 36, kFirstWord = 42;
    G4State* s = G4Of(hw);
    ULONG* image = G4Image(hw);
    // Without fog in the key the program does not read the two words, so they are left alone.
    if (!s || !image || ((key.flags >> kFfVsFogShift) & 3) == 0) return;
    for (ULONG i = 0; i < 2; ++i) {
        LONG v = StateFloatToFixedG4(hw->render_state[kRsFogStart + i], 15);
        // The 24-bit range with 15 fraction bits ends just below 256: a fog end of 300 would be
        // 9830400 and is cut to 0x7FFFFF. A value of 1.0 is 0x8000.
        v = v < -0x800000 ? -0x800000 : v > 0x7FFFFF ? 0x7FFFFF : v;
        // The mask drops the sign extension, so the comparison with the stored 24-bit field also
        // works for negative values.
        const ULONG word = static_cast<ULONG>(v) & kG4ValueMask;
        if (G4Field(image, kFirstWord + i, 0, 24) == word) continue;
        G4SetField(image, kFirstWord + i, 0, 24, word);
        G4MarkWord(s, kFirstWord + i);
    }
}

ULONG ScGetFixedFunctionVertexProgram(LayerContext* ctx, const ScVsProgram** out) {
    ScVsCompiler* c = Compiler(ctx);
    Hw3DContext* hw = Hw(ctx);
    if (!c || !hw || !out) return kLayerNoSpace;
    const ULONG fvf = DrawFormat(hw);
    const ULONG key = fvf ? fvf : 0x2;  // a format code is never 0 in the cache
    // The masked bits give the position type, and 4 means pre-transformed: 0x144 yields 4, while
    // 0x142 yields 2 and needs a transforming program.
    const bool transformed = (fvf & 0x400E) != 4;
    if (transformed) {
        BuildFfKey(hw, fvf, &c->build, &c->ffContext);
        // Done before the cache lookup because the fog range is not part of the key: a cached
        // program must still get new start and end values.
        FogRangeWords(hw, c->build.key);
    }
    // An entry of the format made for other state is made again in place.
    ScFfVsCacheEntry* slot = nullptr;
    for (ScFfVsCacheEntry& e : c->ff) {
        if (e.key != key) continue;
        // For pre-transformed vertices the format alone decides the program, so no state is
        // compared.
        if (!transformed || SameState(e, c->build, c->ffContext)) {
            ++e.useCount;
            c->fetchedStamp = e.stamp;
            *out = &e.program;
            return 1;
        }
        slot = &e;
    }
    if (!transformed) {
        ScGenFfVertexProgramRhw(fvf, &c->build);
    } else if (!ScGenFfVertexProgram(&c->ffContext, &c->build)) {
        // A state the generator cannot handle leaves the cache as it was.
        return kLayerNoSpace;
    }
    const ScVsProgram& p = c->build.program;
    c->outputCount = (p.shader_flags >> 8) & 0xF;
    c->instCount = p.inst_count;
    // The first free entry, else the first of the least used.
    for (ScFfVsCacheEntry& e : c->ff)
        if (!slot && !e.key) slot = &e;
    if (!slot) {
        // Runs only when no entry was stale or free. The strict comparison keeps the earliest of
        // several equally little used entries.
        slot = &c->ff[0];
        for (ScFfVsCacheEntry& e : c->ff)
            if (e.useCount < slot->useCount) slot = &e;
    }
    slot->key = key;
    slot->useCount = 1;
    // The entry keeps its address when it is filled again, so a new stamp is needed for the loader
    // to notice the change.
    slot->stamp = NextStamp(c);
    slot->transformed = transformed ? 1 : 0;
    if (transformed) {
        slot->state = c->build.key;
        slot->stages = c->ffContext;
        slot->lights = c->build.lights;
    } else {
        std::memset(&slot->state, 0, sizeof slot->state);
        std::memset(&slot->stages, 0, sizeof slot->stages);
        std::memset(&slot->lights, 0, sizeof slot->lights);
    }
    c->fetchedStamp = slot->stamp;
    // The copy frees the shared build area for the next format. The pointer handed out leads into
    // the cache and shows another program once this entry is reused.
    std::memcpy(&slot->program, &p, sizeof p);
    *out = &slot->program;
    return 1;
}

// True when a fixed-function draw has no chip program and must go elsewhere. It finds out by
// really fetching the program, so a call may fill a cache entry, raise its use count and write the
// fog words.
bool ScFixedFunctionOnSoftwareRoad(LayerContext* ctx) {
    ScVsCompiler* c = Compiler(ctx);
    Hw3DContext* hw = Hw(ctx);
    if (!c || !hw || c->currentHandle != 0) return false;
    const ULONG fvf = DrawFormat(hw);
    if ((fvf & 0x400E) == 4) return false;
    const ScVsProgram* p = nullptr;
    return ScGetFixedFunctionVertexProgram(ctx, &p) != 1;
}

// Sends the program and the constants to the chip, limited to what differs from the sent state.
// That record is updated only after the upload succeeded, so after a failure the next call tries
// the same parts again.
LayerStatus ScLoadVertexProgram(LayerContext* ctx, const ScVsProgram* p, ULONG stamp) {
    ScVsCompiler* c = Compiler(ctx);
    Hw3DContext* hw = Hw(ctx);
    if (!c || !hw || !p) return kLayerBadArgument;
    c->loaded = p;
    c->loadedStamp = stamp;
    ScVsSentState& sent = c->sent;
    // After a switch or loss of the context the chip's memories are not ours.
    const bool resend = hw->reemit != 0 || hw->linked_mode != 0 ||
                        (ctx->adapter_record && ctx->adapter_record->forced_reemit);
    // The address alone does not prove that a program is unchanged, as buffers and cache entries
    // are reused; the stamp settles it. A stamp of 0 forces the upload.
    const bool program = resend || sent.program != p || sent.stamp != stamp || stamp == 0;
    const ULONG count = program ? (p->inst_count < kVsProgramSlots ? p->inst_count : kVsProgramSlots) : 0;

    ConstantImage img;
    // Without shader tables an empty store stands in, so the application's constants are all 0.
    const ScShaderTables* t = ScTablesIfAny(hw);
    static const ScConstantStore kNone{};
    FillConstantImage(c, hw, t ? t->constants : kNone, p, &img);
    const bool all = resend || !sent.constantsValid;
    // Separate runs have at least one unchanged register between them, so half the registers plus
    // one is enough even if every second one changed.
    G4VertexConstantRun runs[kG4VertexConstantRegisters / 2 + 1];
    ULONG run_count = 0;
    for (ULONG n = 0; n < kG4VertexConstantRegisters; ++n) {
        if (!all && std::memcmp(&img.words[4 * n], &sent.words[4 * n], 16) == 0) continue;
        G4VertexConstantRun* last = run_count ? &runs[run_count - 1] : nullptr;
        // A changed register next to the last run extends it: changes in 4, 5, 6 and 9 become one
        // run of three from 4 and one run of one from 9.
        if (last && last->first + last->count == n)
            ++last->count;
        else
            runs[run_count++] = {n, 1, &img.words[4 * n]};
    }
    LayerStatus st = kLayerOk;
    // When neither program nor constants differ, the upload is skipped.
    if (count || run_count) {
        static_assert(sizeof(ScVsHwInst) == 4 * sizeof(ULONG));
        st = G4UploadVertexProgram(ctx, reinterpret_cast<const ULONG*>(p->inst), count, runs, run_count);
        if (st != kLayerOk) return st;
    }
    if (program) {
        sent.program = p;
        sent.stamp = stamp;
    }
    const ScFfVsCacheEntry* ff = FfEntryOf(c, p);
    // A pass-through program is loaded like the others, but its program word is 0, which marks
    // screen-space vertices.
    SetProgramWord(hw, ff && !ff->transformed ? nullptr : p);
    std::memcpy(sent.words, img.words, sizeof sent.words);
    sent.constantsValid = 1;
    return kLayerOk;
}

// Finds the chip input that a vertex element feeds, or -1 if the current program takes none. The
// answer depends on the selected shader, so it has to be asked again after a change.
LONG ScVertexInputOf(LayerContext* ctx, const VertexElement& e) {
    ScVsCompiler* c = Compiler(ctx);
    if (!c || e.filler) return -1;
    // Fixed-function programs use fixed inputs, so the element's own register number serves.
    if (!c->currentHandle) return e.reg < nivra::kG4VertexInputs ? static_cast<LONG>(e.reg) : -1;
    const ScVsHandleContext* h = ScVsContextOf(c, c->currentHandle);
    if (!h || !h->state) return -1;
    const ULONG n = h->state->decl_count < kVsMaxDecls ? h->state->decl_count : kVsMaxDecls;
    // The input number is the position of the matching declaration in the shader: if texture
    // coordinate 0 is declared second, it is input 1.
    for (ULONG i = 0; i < n && i < nivra::kG4VertexInputs; ++i)
        if (h->state->decls[i].usage == e.usage && h->state->decls[i].usage_index == e.usage_index)
            return static_cast<LONG>(i);
    return -1;
}

LayerStatus ScInstallHwVertexShaders(LayerContext* ctx, Hw3DRow* row) {
    ScCompileWorkArea* wa = Wa(ctx);
    if (!wa || !row) return kLayerBadArgument;
    // Existing pools are kept, with their compiled shaders, and only the row's slots are written
    // again.
    if (!wa->vsContextPools) {
        ScVsCompiler* c = nullptr;
        const ScVsPoolRequest req{0, 2, &c};
        if (ScCreateVsContextPools(&req) != kLayerOk) return kLayerOutOfMemory;
        c->device.vs_pass_mask = wa->vsPassMask;
        c->device.graph = wa->depGraph;
        wa->vsContextPools = c;
        // The work area knows the pools only as void*, so it gets a routine that casts them back
        // to free them.
        wa->releaseVsContextPools = [](void* pools) { ScDestroyVsContextPools(static_cast<ScVsCompiler*>(pools)); };
    }
    // These entries replace what the row held; SlotValidate reaches the shared validation through
    // Hw3DRowGen4.
    row->slot[9] = SlotValidate;
    row->slot[10] = SlotNop;
    row->slot[kScSlotCreateDecl] = SlotSwQuery;
    row->slot[kScSlotDeleteDecl] = SlotSwQuery2;
    row->slot[kScSlotCreateVs] = SlotCreate;
    row->slot[kScSlotSetVs] = SlotSet;
    row->slot[kScSlotDeleteDx8Vs] = SlotDelete20;
    row->slot[kScSlotDeleteVs] = SlotDelete22;
    return kLayerOk;
}

// The row is patched through the callback, which needs the work area to be in place already.
uint32_t ScSetupCompileWorkArea(LayerContext* ctx) { return ScSetupCompileWorkAreaWith(ctx, ScInstallHwVertexShaders); }

void ScRemoveHwVertexShaders(LayerContext* ctx) {
    ScCompileWorkArea* wa = Wa(ctx);
    if (!wa || !wa->vsContextPools) return;
    ScDestroyVsContextPools(static_cast<ScVsCompiler*>(wa->vsContextPools));
    // With the pointer cleared a second call does nothing, and Compiler returns null: on the
    // hardware path create and set then report a bad argument, while validation goes straight to
    // the shared row.
    wa->vsContextPools = nullptr;
}
