// The ARB program back end: compile, bind and release hooks, the binding
// builder and the per-context records.
#include "OpenGLCore/backend/gl_prog_arb.h"

#include <cstring>
#include <mutex>
#include <new>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_prog_bind.h"
#include "OpenGLCore/backend/gl_prog_fsati.h"
#include "OpenGLCore/backend/gl_prog_vsext.h"
#include "OpenGLCore/program/fp_grammar.h"
#include "OpenGLCore/program/pc_state.h"
#include "OpenGLCore/program/prog_state.h"
#include "OpenGLCore/program/vp_grammar.h"
#include "layer/core/layer_context.h"

namespace {

// Turns the text of a vertex or fragment program into a layer shader plus a record of which
// constant register holds which GL state, one record per program and context. The compile and bind
// hooks both end in CompileText, which drops the old shader, runs the text compiler and passes the
// returned constant slots to __glHwBuildArbBinding. A record hangs from the object's per-context
// data word and from the list in GlHwProgState, so freeing it undoes both links.
// __glHwInitProgramState must attach that state before the hooks can work, and
// __glHwFreeProgramState drops the records while it is still attached.
constexpr int32_t kStatusTooManyInstructions = 14, kStatusTooManyTemporaries = 15, kStatusTooManyConstants = 19;

GlHwProgState* ProgOf(GlContext* ctx) { return __glHwProgState(ctx); }
uintptr_t* DataSlot(GlContext* ctx, const ProgramObject* p) {
    return __glHwContextData(ctx, const_cast<GlSharedObjectHeader*>(&p->kind.head));
}

// Deletes the record's layer shader; the stage forgets it when current.
void ReleaseShader(GlContext* ctx, GlHwProgState*, GlHwArbProgram* r) {
    // Handle 0 means there is no shader or it is already gone, so a second call does nothing.
    if (!r->handle) return;
    __glHwDeleteStageShader(ctx, __glHwState(ctx), r->target, r->handle, r);
    r->handle = 0;
}

// Leaves the record with nothing bound, so partial results of an earlier or failed compile cannot
// reach the next one. The shader handle, version and fold register stay as they are.
void ClearBindings(GlContext* ctx, GlHwArbProgram* r) {
    for (int32_t& e : r->map) e = -1;
    r->usage = {};
    r->fixed_state = r->fog_depth_point = 0;
    r->light_count = r->unit_count = 0;
    ctx->os.free(ctx, r->bindings);
    ctx->os.free(ctx, r->sent);
    r->bindings = nullptr;
    r->sent = nullptr;
    r->binding_count = 0;
}

GlHwArbProgram* MakeRecord(GlContext* ctx, GlHwProgState* ps, const ProgramObject* p, uintptr_t* slot) {
    void* block = ctx->os.calloc(ctx, 1, sizeof(GlHwArbProgram));
    if (!block) return nullptr;
    auto* r = new (block) GlHwArbProgram{};
    // The upload code takes a register of 0 or more as bound, so a zero-filled map would send
    // everything to register 0.
    for (int32_t& e : r->map) e = -1;
    r->target = p->target;
    r->status = uint32_t(-1);
    // Kept so that FreeRecord can zero the data word without finding the object again.
    r->slot = slot;
    r->next = ps->records;
    ps->records = r;
    *slot = reinterpret_cast<uintptr_t>(r);
    return r;
}

// The shader goes first, because the stage bookkeeping compares the record's address to forget it.
void FreeRecord(GlContext* ctx, GlHwProgState* ps, GlHwArbProgram* r) {
    ReleaseShader(ctx, ps, r);
    for (GlHwArbProgram** link = &ps->records; *link; link = &(*link)->next)
        if (*link == r) {
            *link = r->next;
            break;
        }
    // With the word zeroed, a later lookup finds no record and RecordFor makes a new one.
    if (r->slot) *r->slot = 0;
    ClearBindings(ctx, r);
    ctx->os.free(ctx, r);
}

// The one text substitution of application 277's fragment program 11.
void SubstituteText(GlContext* ctx, GlHwBackEndState* s, ProgramObject* p) {
    static constexpr char kFind[] = "TEX\tR1, specular, texture[6], 2D;";
    // Replaces a texture lookup by the square of 4x - 3 clamped to 0..1: x = 1 gives 1, x = 0.875
    // gives 0.5 and then 0.25, and x = 0.75 or less gives 0.
    static constexpr char kWith[] = "MAD_SAT R1, specular, 4.0, -3.0;\nMUL     R1, R1, R1;";
    // The terminating zeros are left out: 33 characters are replaced by 52, so the text grows by
    // 19.
    constexpr size_t kFindLen = sizeof kFind - 1, kWithLen = sizeof kWith - 1;
    if (!s->device || s->device->application_id != 277 || p->target != 1 || p->kind.name != 11 || !p->text) return;
    // The search stays inside the counted text.
    const char* at = nullptr;
    for (size_t i = 0; i + kFindLen <= p->text_length && !at; ++i)
        if (std::memcmp(p->text + i, kFind, kFindLen) == 0) at = p->text + i;
    if (!at) return;
    const size_t before = size_t(at - p->text), after = p->text_length - before - kFindLen;
    const size_t length = before + kWithLen + after;
    // The extra zeroed byte terminates the text and is not counted in text_length.
    auto* text = static_cast<char*>(ctx->os.calloc(ctx, 1, length + 1));
    if (!text) return;  // the text compiles unchanged
    std::memcpy(text, p->text, before);
    std::memcpy(text + before, kWith, kWithLen);
    std::memcpy(text + before + kWithLen, at + kFindLen, after);
    // The old text can go only now, since the match pointer and the copies above read from it.
    ctx->os.free(ctx, p->text);
    p->text = text;
    p->text_length = uint32_t(length);
}

// Compiles the program's text into the record: true when the layer holds
// the new program and every binding found its place.
bool CompileText(GlContext* ctx, GlHwProgState* ps, ProgramObject* p, GlHwArbProgram* r) {
    // The old bindings and shader go before the new text is tried, so a failed compile leaves
    // handle 0 and the draw code passes the record over.
    ClearBindings(ctx, r);
    ReleaseShader(ctx, ps, r);
    r->fold_register = -1;
    // Noted before the outcome is known, so a text that fails is not compiled again at later binds
    // until its version changes.
    r->compiled_version = p->version;
    ProgramCompileResult& out = p->result;
    std::memset(out.error_string, 0, sizeof out.error_string);
    out.error_position = -1;
    out.under_native_limits = 1;
    const int32_t handle = __glHwProgramHandle(1, p->kind.name);
    // Either case fails with an empty error string and position -1.
    if (handle <= 0 || !p->text) return false;

    const uint32_t capacity = kGlHwMaxBindings;
    auto* slots = static_cast<PcConstantSlot*>(ctx->os.alloc(ctx, capacity * sizeof(PcConstantSlot)));
    if (!slots) return false;
    ProgramCompileRequest q{};
    q.handle = handle;
    q.text = p->text;
    q.text_length = p->text_length;
    q.error_text = out.error_string;
    q.error_buffer_size = sizeof out.error_string;
    q.slots = slots;
    q.slot_capacity = capacity;
    // A vertex program alone asks for the window fold; its constant comes back in fold_register.
    q.fold_clip = r->target == 0 ? 1 : 0;
    const int rc = r->target == 0 ? __glCompileVertexProgramText(&ps->owner, &q)
                                  : __glCompileFragmentProgramText(&ps->owner, &q);
    out.error_string[sizeof out.error_string - 1] = 0;
    r->status = uint32_t(q.error_number);
    // These three errors also report the program as over the native limits; other errors leave the
    // flag at 1.
    if (q.error_number == kStatusTooManyInstructions || q.error_number == kStatusTooManyTemporaries ||
        q.error_number == kStatusTooManyConstants)
        out.under_native_limits = 0;
    // The record's handle is still 0 here, so the slot array is what has to be given back.
    if (rc != 0) {
        out.error_position = q.error_position;
        ctx->os.free(ctx, slots);
        return false;
    }
    // Set before the bindings are checked, so that the failure path below can delete the shader
    // through ReleaseShader.
    r->handle = handle;
    r->fold_register = q.fold_register;
    // Every binding must find its register: a program with constants
    // missing is refused, not run.
    bool ok = q.slot_count <= capacity;
    uint32_t rows = 0;
    for (uint32_t i = 0; ok && i < q.slot_count; ++i) {
        ok = __glHwBuildArbBinding(r, slots[i]);
        // Environment and local slots count too, because the upload steps through the sent rows
        // with the same running total: slots of 2, 4 and 1 registers need 7 rows.
        rows += slots[i].count;
    }
    // One row is asked for when there are none, so that null means out of memory and not an empty
    // request.
    if (ok) ok = (r->sent = static_cast<float(*)[4]>(ctx->os.calloc(ctx, rows ? rows : 1, 16))) != nullptr;
    if (!ok) {
        // The slots are not in the record yet, so ClearBindings would miss them; it does drop the
        // half-filled map and the sent rows.
        ctx->os.free(ctx, slots);
        ClearBindings(ctx, r);
        ReleaseShader(ctx, ps, r);
        std::strncpy(out.error_string, "program binding not supported", sizeof out.error_string - 1);
        return false;
    }
    // The record owns the slot array from here on, and ClearBindings frees it.
    r->bindings = slots;
    r->binding_count = q.slot_count;
    return true;
}

GlHwArbProgram* RecordFor(GlContext* ctx, GlHwProgState* ps, ProgramObject* p, uintptr_t* slot) {
    if (!slot) return nullptr;
    if (*slot) return reinterpret_cast<GlHwArbProgram*>(*slot);
    return MakeRecord(ctx, ps, p, slot);
}

// Compiles without comparing versions, unlike the bind path.
int CompileHook(GlContext* ctx, ProgramObject* p) {
    GlHwBackEndState* s = __glHwState(ctx);
    GlHwProgState* ps = s ? s->prog : nullptr;
    if (!ps) return 0;
    SubstituteText(ctx, s, p);
    GlHwArbProgram* r = RecordFor(ctx, ps, p, DataSlot(ctx, p));
    // Without a record CompileText is not reached, so the error fields it would reset are reset
    // here.
    if (!r) {
        std::memset(p->result.error_string, 0, sizeof p->result.error_string);
        p->result.error_position = -1;
        return 0;
    }
    return CompileText(ctx, ps, p, r) ? 1 : 0;
}

bool BoundHook(GlContext* ctx, ProgramObject* p, uintptr_t* data) {
    return __glHwEnsureArbProgram(ctx, p, data);
}

void ReleaseHook(GlContext* ctx, uintptr_t* data) {
    GlHwProgState* ps = ProgOf(ctx);
    if (!ps || !data || !*data) return;
    FreeRecord(ctx, ps, reinterpret_cast<GlHwArbProgram*>(*data));
}

// The two extension modules add their entries to the same table after the ARB ones are set.
GlProgramHooks MakeHooks() {
    GlProgramHooks h = __glEmptyProgramHooks();
    h.compile = &CompileHook;
    h.program_bound = &BoundHook;
    h.release_program_data = &ReleaseHook;
    __glHwVsExtHooks(&h);
    __glHwFsAtiHooks(&h);
    return h;
}
// Contexts share this one table, and detaching compares its address to see whether the installed
// hooks are still these.
const GlProgramHooks kHooks = MakeHooks();

// ---- the binding builder ----

struct Builder {
    GlHwArbProgram* r;
    const PcConstantSlot& b;
    // Binds an item that takes exactly one register, adds its bits to the usage word and raises
    // one of the two state flags. A refused item changes nothing here.
    bool Put(uint32_t entry, uint32_t* word, uint32_t bits, bool fixed) {
        if (b.count != 1 || entry >= kGlHwMapEntries) return false;
        r->map[entry] = b.reg;
        *word |= bits;
        (fixed ? r->fixed_state : r->fog_depth_point) = 1;
        return true;
    }
};

bool BuildParameters(GlHwArbProgram* r, const PcConstantSlot& b, uint32_t base, uint32_t* mask) {
    const uint32_t first = b.key[1];
    // Comparing against 256 - first avoids a sum that could wrap: from parameter 250, 6 registers
    // fit and 7 are refused.
    if (b.count == 0 || first >= 256 || b.count > 256 - first) return false;
    for (uint32_t i = 0; i < b.count; ++i) {
        r->map[base + first + i] = int32_t(b.reg + i);
        // Parameters 30 to 33 set bits 30 and 31 of word 0 and bits 0 and 1 of word 1.
        mask[(first + i) / 32] |= 1u << ((first + i) % 32);
    }
    return true;
}

bool BuildMatrix(GlHwArbProgram* r, const PcConstantSlot& b, uint32_t property, uint32_t index, uint32_t mod) {
    const uint32_t row = b.key[1];
    // The rows must stay inside one matrix: starting at row 1, at most 3 fit. Testing row first
    // keeps 4 - row from wrapping.
    if (mod > 3 || row > 3 || b.count == 0 || b.count > 4 - row) return false;
    GlHwArbUsage& u = r->usage;
    uint32_t base = 0;
    const uint32_t bit = 1u << mod;
    switch (property) {
        case 1: base = kGlHwMapModelview; if (index) return false; u.matrix |= bit; break;
        case 2: base = kGlHwMapProjection; if (index) return false; u.matrix |= bit << 16; break;
        case 3: base = kGlHwMapMvp; if (index) return false; u.matrix |= bit << 20; break;
        case 4:
            if (index >= kGlHwMaxUnits) return false;
            base = kGlHwMapTexture + 16 * index;
            // Eight matrices share a word with four modifier bits each: texture matrix 2 with
            // modifier 1 sets 0x2 << 8 = 0x200 in word 0, and unit_count becomes at least 3.
            u.texture_matrix[index / 8] |= bit << (4 * (index % 8));
            if (index + 1 > r->unit_count) r->unit_count = index + 1;
            break;
        case 5: base = kGlHwMapPalette; if (index) return false; u.matrix |= bit << 24; break;
        case 6:
            if (index >= kGlHwMaxProgramMatrices) return false;
            base = kGlHwMapProgram + 16 * index;
            u.program_matrix[index / 8] |= bit << (4 * (index % 8));
            break;
        default: return false;
    }
    // Entries run by matrix, then modifier, then row: the four rows of texture matrix 2 with
    // modifier 1 land at 1000 + 32 + 4 = 1036 to 1039.
    for (uint32_t i = 0; i < b.count; ++i) r->map[base + 4 * mod + row + i] = int32_t(b.reg + i);
    r->fixed_state = 1;
    return true;
}

// Holds the highest light index plus one, not a number of lights: light 5 alone gives 6.
void GrowLights(GlHwArbProgram* r, uint32_t n) {
    if (n + 1 > r->light_count) r->light_count = n + 1;
}
void GrowUnits(GlHwArbProgram* r, uint32_t n) {
    if (n + 1 > r->unit_count) r->unit_count = n + 1;
}

}  // namespace

GlHwProgState* __glHwProgState(GlContext* ctx) {
    GlHwBackEndState* s = __glHwState(ctx);
    return s ? s->prog : nullptr;
}

// The record of `ctx` on the object's in-use list (the default objects keep theirs first).
uintptr_t* __glHwContextData(GlContext* ctx, GlSharedObjectHeader* object) {
    // The address points into the list entry, so it is good for as long as that entry exists.
    for (GlObjectContextRef* r = object ? object->in_use : nullptr; r; r = r->next)
        if (r->context == ctx) return &r->data;
    return nullptr;
}

int32_t __glHwProgramHandle(uint32_t kind, uint32_t name) {
    if (kind < 1 || kind > 3) return 0;
    // Names are 3 apart and the kind fills the gap: name 11 gives 36, 37 and 38, and name 12
    // starts at 39. The 64-bit product lets a large name fail the range test instead of wrapping
    // to a small handle.
    const uint64_t h = 3ull * name + 2 + kind;
    // Handles past the layer's table are no handles at all.
    return h < (1u << 24) ? int32_t(h) : 0;
}

bool __glHwBuildArbBinding(GlHwArbProgram* r, const PcConstantSlot& b) {
    const uint32_t word = b.key[0];
    const uint32_t item = word >> 24, property = (word >> 16) & 0xFF, index = (word >> 4) & 0xFFF, low = word & 0xF;
    GlHwArbUsage& u = r->usage;
    Builder put{r, b};
    // key[1] is a first row or parameter number, which these three kinds take; elsewhere a nonzero
    // value is refused.
    if (b.key[1] != 0 && item != kPcStateMatrix && item != kPcStateEnv && item != kPcStateLocal) return false;
    switch (item) {
        case kPcStateEnv: return BuildParameters(r, b, kGlHwMapEnv, u.env);
        case kPcStateLocal: return BuildParameters(r, b, kGlHwMapLocal, u.local);
        case kPcStateMaterial: {
            static constexpr uint32_t kFront[5] = {0x400, 0x800, 0x100, 0x80, 0x200};
            static constexpr uint32_t kBack[5] = {0x10000, 0x20000, 0x4000, 0x2000, 0x8000};
            if (property < 1 || property > 5 || low > 1) return false;
            // Front entries come before back ones: back with property 3 goes to 512 + 5 + 2 = 519
            // with bit 0x4000.
            return put.Put(kGlHwMapMaterial + 5 * low + property - 1, &u.material,
                           (low ? kBack : kFront)[property - 1], true);
        }
        case kPcStateLight: {
            static constexpr uint32_t kBits[6] = {0x2, 0x4, 0x8, 0x10, 0x2E0, 0x500};
            if (property < 1 || property > 7 || index >= kGlHwMaxLights) return false;
            GrowLights(r, index);
            // Property 7 sits among the light's seven map entries but keeps its usage bit in
            // light_product, and kBits has no element for it.
            if (property == 7) return put.Put(kGlHwMapLight + 7 * index + 6, &u.light_product[index], 0x40, true);
            return put.Put(kGlHwMapLight + 7 * index + property - 1, &u.light[index], kBits[property - 1], true);
        }
        case kPcStateLightModel:
            if (property == 1 && low == 0) return put.Put(kGlHwMapLightModel, &u.material, 0x4, true);
            if (property == 2 && low <= 1) return put.Put(kGlHwMapLightModel + 1 + low, &u.scene, 1u << low, true);
            return false;
        case kPcStateLightProd:
            if (property < 1 || property > 3 || low > 1 || index >= kGlHwMaxLights) return false;
            GrowLights(r, index);
            // Six entries a light, front before back: light 1, back, property 3 goes to 749 + 6 +
            // 3 + 2 = 760 with bit 1 << 5 = 0x20.
            return put.Put(kGlHwMapLightProduct + 6 * index + 3 * low + property - 1, &u.light_product[index],
                           1u << (3 * low + property - 1), true);
        case kPcStateTexEnv:
            if (property != 1 || index >= kGlHwMaxUnits) return false;
            GrowUnits(r, index);
            return put.Put(kGlHwMapTexEnv + index, &u.unit[index], 0x4000, true);
        case kPcStateFog:
            if (property == 1) return put.Put(kGlHwMapFog, &u.fog_point, 0x1, false);
            if (property == 2) return put.Put(kGlHwMapFog + 1, &u.scene, 0x4, false);
            return false;
        case kPcStateDepth:
            return property == 1 && put.Put(kGlHwMapDepth, &u.depth, 0x2, false);
        case kPcStateMatrix: return BuildMatrix(r, b, property, index, low);
        case kPcStateTexGen:
            if (property < 1 || property > 2 || low > 3 || index >= kGlHwMaxUnits) return false;
            GrowUnits(r, index);
            // The usage bit depends on the coordinate alone, so both plane kinds share it while
            // their entries differ: unit 1, property 2, coordinate 3 goes to 1400 + 8 + 4 + 3 =
            // 1415 with bit 0x1000.
            return put.Put(kGlHwMapTexGen + 8 * index + 4 * (property - 1) + low, &u.unit[index], 0x200u << low, true);
        case kPcStateClip:
            if (property != 1 || index >= kGlHwMaxClipPlanes) return false;
            return put.Put(kGlHwMapClip + index, &u.clip, 1u << index, true);
        case kPcStatePoint:
            if (property == 1) return put.Put(kGlHwMapPoint, &u.fog_point, 0xE800000, false);
            if (property == 2) return put.Put(kGlHwMapPoint + 1, &u.fog_point, 0x8129, false);
            return false;
        default: return false;
    }
}

GlHwArbProgram* __glHwArbProgramOf(GlContext* ctx, const ProgramObject* program) {
    const uintptr_t* slot = program ? DataSlot(ctx, program) : nullptr;
    return slot ? reinterpret_cast<GlHwArbProgram*>(*slot) : nullptr;
}

bool __glHwEnsureArbProgram(GlContext* ctx, ProgramObject* p, uintptr_t* slot) {
    GlHwProgState* ps = ProgOf(ctx);
    if (!ps || !p) return false;
    GlHwArbProgram* r = RecordFor(ctx, ps, p, slot);
    // A new record starts at compiled_version 0, so a program whose version is still 0 is not
    // compiled here.
    if (!r || r->compiled_version == p->version) return false;
    // A text given while another context had the program current.
    const bool ok = CompileText(ctx, ps, p, r);
    if (ok) p->program_flags |= kProgramCompiled; else p->program_flags &= ~kProgramCompiled;
    // True says that a compile was tried, even one that failed; kProgramCompiled carries the
    // outcome.
    return true;
}

int __glHwInitProgramState(GlContext* ctx, GlHwBackEndState* s) {
    if (!ctx->prog) return 1;  // no program module: nothing to serve
    // The two program languages of the compiler, once per process.
    static std::once_flag languages;
    std::call_once(languages, [] {
        __glArbVpInstall();
        __glArbFpInstall();
    });
    void* block = ctx->os.calloc(ctx, 1, sizeof(GlHwProgState));
    if (!block) return 0;
    // Stored before the default programs are handled, because __glHwEnsureArbProgram finds the
    // state through ProgOf.
    s->prog = new (block) GlHwProgState{};
    s->prog->owner.layer = s->device;
    __glSetProgramHooks(ctx, &kHooks);
    GlArbProgramState& a = Prog(ctx).arb;
    // The results are not checked: a default left without a record does not fail the attach, and a
    // later bind tries again.
    for (ProgramObject& d : a.defaults) __glHwEnsureArbProgram(ctx, &d, DataSlot(ctx, &d));
    return 1;
}

void __glHwFreeProgramState(GlContext* ctx, GlHwBackEndState* s) {
    GlHwProgState* ps = s->prog;
    // Releasing a shader reaches the stage bookkeeping through the attached state, so s->prog is
    // cleared last.
    if (!ps) return;
    while (ps->records) FreeRecord(ctx, ps, ps->records);
    __glHwFreeVsExtShaders(ctx, ps);
    __glHwFreeFsAtiShaders(ctx, ps);
    __glFreeProgramTable(&ps->owner);
    // Hooks that someone else installed since then are left in place.
    if (ctx->prog && ctx->prog->hooks == &kHooks) __glSetProgramHooks(ctx, nullptr);
    // The state was built by placement new in the context's own memory, so its destructor is
    // called by hand before the block is freed.
    ps->~GlHwProgState();
    ctx->os.free(ctx, ps);
    s->prog = nullptr;
}
