// The vertex-shader extension's front end.
#include "OpenGLCore/program/ext_vs_front.h"

#include <cstring>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/program/prog_state.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

// Records vertex-shader definitions as a list of checked operations over typed symbols, and keeps
// those symbols and their values. A symbol id carries its class in the top three bits and its
// index below them, and __glVsLookupSymbol turns it into a table entry. Between BeginVertexShader
// and EndVertexShader the operation calls resolve their symbols, check the type combination and
// append to `ops`, which the end hook then receives with the shader. A mistake marks the shader
// invalid and mutes the calls after it. SyncTables must follow each change of a symbol table or of
// the bound shader, because the vertex module reads the tables directly.
constexpr uint32_t kDirtyBinding = 0x1000, kDirtyInvariants = 0x40, kDirtyConstants = 0x100;
// The symbol types as stored in the flags: scalar, vector and matrix. They fit in two bits and are
// never zero, which lets zero mean an empty entry in the rule lists below.
constexpr uint32_t S = 1, V = 2, M = 3;

GlNamespace* Ns(GlContext* ctx) { return ProgNs(ctx->ns.vertex_shaders); }
GlVsState& Vs(GlContext* ctx) { return Prog(ctx).vs; }

// The vertex module reads the tables of the variants (and the others) here.
void SyncTables(GlContext* ctx) {
    GlVsState& v = Vs(ctx);
    // Nothing to publish to without the vertex module, and without a bound shader the constant and
    // local tables have no owner.
    if (!ctx->vtx || !v.current) return;
    // The order follows the class numbers in symbol ids: entry c holds class c + 1, from variants
    // (1) to state symbols (6). The counts below must keep the same order.
    const VertexShaderSymbol* tables[6] = {v.variants,        v.invariants,  v.current->constants,
                                           v.current->locals, v.inputs,      v.state_symbols};
    const uint32_t counts[6] = {v.variant_count,       v.invariant_count, v.current->constant_count,
                                v.current->local_count, v.input_count,     v.state_count};
    GlVsSymbolTables& t = Vtx(ctx).symbols;
    for (int c = 0; c < 6; ++c) {
        t.table[c] = counts[c] ? reinterpret_cast<const uint8_t*>(tables[c]) : nullptr;
        // The highest index is inclusive, so an empty table and a table of one entry both give 0;
        // the null pointer above tells them apart.
        t.highest[c] = counts[c] ? counts[c] - 1 : 0;
    }
}

void InitShader(GlProgramKindHeader* object, uint32_t name, uintptr_t) {
    auto* s = reinterpret_cast<ExtVertexShaderObject*>(object);
    s->kind.name = name;
    // Marks that no temporary has been made for this shader yet, so ResolveSource creates one on
    // first need.
    s->temp_cache[0] = s->temp_cache[1] = kVsTempUnused;
}
bool ShaderBound(GlContext* ctx, GlProgramKindHeader* object, uintptr_t* data) {
    return ProgHooks(ctx).vs_bind(ctx, reinterpret_cast<ExtVertexShaderObject*>(object), data);
}
// Constants and locals belong to the shader, so a new binding means new tables for the vertex
// module.
void ShaderCurrent(GlContext* ctx, GlProgramKindHeader*, uintptr_t, bool) { SyncTables(ctx); }
const GlProgramKind kKind = {sizeof(ExtVertexShaderObject), kDirtyBinding, &InitShader, nullptr, &ShaderBound,
                             &ShaderCurrent};

GlProgramKindHeader** Current(GlContext* ctx) { return reinterpret_cast<GlProgramKindHeader**>(&Vs(ctx).current); }
// The address from Current lets the shared code swap the bound shader, and kKind's last callback
// then republishes the tables.
void BindShader(GlContext* ctx, uint32_t name) {
    __glBindProgramKind(ctx, Ns(ctx), Current(ctx), &Vs(ctx).default_shader.kind, kKind, name, 0);
}
void BindDefault(GlContext* ctx) { BindShader(ctx, 0); }

// Deleting the bound shader returns to the default one, so code that follows `current` still finds
// a shader.
void UnbindShader(GlContext* ctx, GlProgramKindHeader*) { BindDefault(ctx); }
void ReleaseShader(GlContext* ctx, GlProgramKindHeader* object) {
    ProgHooks(ctx).vs_release(ctx, reinterpret_cast<ExtVertexShaderObject*>(object));
}
const GlKindDelete kDelete = {&UnbindShader, &__glDetachShaderRecord, &ReleaseShader};

bool DeleteShader(GlContext* ctx, void* object) {
    auto* s = static_cast<ExtVertexShaderObject*>(object);
    return __glDeleteProgramKindObject(ctx, Ns(ctx), &s->kind, Vs(ctx).current == s, kDelete);
}

// Fills the input and output symbols, which no GenSymbols call creates. Each is a four-component
// vector standing alone, hence a group remainder of 1.
void MakeFixedSymbols(GlVsState& v) {
    v.input_count = kVsInputs;
    for (uint32_t i = 0; i < kVsInputs; ++i) {
        VertexShaderSymbol& s = v.inputs[i];
        s = {};
        s.flags = VsMakeFlags(V, kVsClassInput, false, 0xE4, 1);
        // An input's register is its index, and the same index forms the low bits of the ids that
        // BindParameter returns.
        s.reg = static_cast<uint16_t>(i);
        s.group_remainder = 1;
        s.components = 4;
    }
    for (uint32_t i = 0; i < kVsOutputs; ++i) {
        VertexShaderSymbol& s = v.outputs[i];
        s = {};
        s.flags = VsMakeFlags(V, kVsClassOutput, false, 0xE4, 1);
        // An output keeps its GL enum as register. Outputs have no class of their own in
        // __glVsLookupSymbol; ResolveResult finds them by that enum.
        s.reg = static_cast<uint16_t>(GL_OUTPUT_VERTEX_EXT + i);
        s.group_remainder = 1;
        s.components = 4;
    }
}

}  // namespace

int __glCreateVertexShaderNamespace(GlContext* ctx) {
    GlVsState& v = Vs(ctx);
    InitShader(&v.default_shader.kind, 0, 0);
    if (!__glMakeKindNamespace(ctx, &ctx->ns.vertex_shaders, 0, 0, 2048, &DeleteShader, &__glDetachShaderRecord) ||
        !__glBindDefaultObject(ctx, &v.default_shader.kind, Current(ctx)))
        return 0;
    MakeFixedSymbols(v);
    // Has to follow MakeFixedSymbols, since tables published before it would show no inputs.
    SyncTables(ctx);
    return 1;
}

void __glFreeVertexShaderState(GlContext* ctx) {
    GlVsState& v = Vs(ctx);
    __glFreeShaderKind(ctx, &ctx->ns.vertex_shaders, Current(ctx), &v.default_shader.kind, &BindDefault,
                       &__glDetachShaderRecord);
    ProgHooks(ctx).vs_release(ctx, &v.default_shader);
    // Done last, so that the vertex module keeps no pointers to tables whose shaders are gone.
    if (ctx->vtx) Vtx(ctx).symbols = {};
}

void __glShareVertexShaderNamespace(GlContext* ctx, GlContext* other) {
    __glShareKindNamespace(ctx, &ctx->ns.vertex_shaders, other->ns.vertex_shaders, &BindDefault);
}

void __glUpdateVertexShaderActive(GlContext* ctx) {
    GlVsState& v = Vs(ctx);
    // Cached like the fragment side's flag: enable, bound shader and valid bit all have to agree,
    // and a change to one of them calls for a new update.
    v.in_force = ctx->state.enables.vertex_shader && v.current && (v.current->status & kVsStatusValid) ? 1 : 0;
}

// The top three bits select the class and the low 29 the index: 0xA0000003 is class 5, an input,
// at index 3. An index past the table's count gives null, as does an unknown class. Constants and
// locals are looked up in the bound shader, so the same id can name another symbol after a new
// binding.
VertexShaderSymbol* __glVsLookupSymbol(GlContext* ctx, uint32_t id) {
    GlVsState& v = Vs(ctx);
    const uint32_t index = id & 0x1FFFFFFFu;
    auto pick = [index](VertexShaderSymbol* table, uint32_t count) { return index < count ? &table[index] : nullptr; };
    switch (id >> 29) {
    case kVsClassVariant: return pick(v.variants, v.variant_count);
    case kVsClassInvariant: return pick(v.invariants, v.invariant_count);
    case kVsClassLocalConstant: return pick(v.current->constants, v.current->constant_count);
    case kVsClassLocal: return pick(v.current->locals, v.current->local_count);
    case kVsClassInput: return pick(v.inputs, v.input_count);
    case kVsClassState: return pick(v.state_symbols, v.state_count);
    default: return nullptr;
    }
}

// Adds `count` consecutive symbols of one type and class and returns the id of the first; the
// others follow by adding to it. Nothing changes on failure, and 0 is free to mean failure because
// the class numbers start at 1.
uint32_t __glVsGenerateSymbols(GlContext* ctx, ExtVertexShaderObject* shader, GLenum datatype, GLenum storage,
                               GLenum range, GLuint count) {
    if (datatype < GL_SCALAR_EXT || datatype > GL_MATRIX_EXT || storage < GL_VARIANT_EXT ||
        storage > GL_LOCAL_EXT || (range != GL_NORMALIZED_RANGE_EXT && range != GL_FULL_RANGE_EXT)) {
        __glSetError(GL_INVALID_ENUM);
        return 0;
    }
    GlVsState& v = Vs(ctx);
    // Maps the enum to 1, 2 or 3: GL_SCALAR_EXT gives 1. The storage class below is derived in the
    // same way.
    const uint32_t type = datatype - (GL_SCALAR_EXT - 1);
    const uint32_t cls = storage - (GL_VARIANT_EXT - 1);
    // A matrix takes four value slots, one for each row; other types take one.
    const uint32_t rows = type == M ? 4 : 1;
    VertexShaderSymbol* table;
    uint32_t* total;
    uint32_t limit;
    uint32_t* slots = nullptr;  // the value slots of invariants and local constants
    switch (cls) {
    case kVsClassVariant: table = v.variants, total = &v.variant_count, limit = kVsMaxVariants; break;
    case kVsClassInvariant:
        table = v.invariants, total = &v.invariant_count, limit = kVsMaxInvariants, slots = &v.invariant_slot_count;
        break;
    case kVsClassLocalConstant:
        table = shader->constants, total = &shader->constant_count, limit = kVsMaxLocalConstants,
        slots = &shader->constant_slot_count;
        break;
    default: table = shader->locals, total = &shader->local_count, limit = kVsMaxLocals; break;
    }
    // The totals stay below the class limits, and a class's values fit its slots.
    if (count == 0 || count >= limit - *total || (slots && uint64_t{count} * rows > limit - *slots)) {
        // A request that would exactly fill the class is refused too: with 3 entries left, 2 pass
        // and 3 do not. The product is taken in 64 bits so that a huge count cannot wrap past the
        // slot test.
        __glSetError(GL_INVALID_VALUE);
        return 0;
    }
    const uint32_t first = *total;
    for (uint32_t i = 0; i < count; ++i) {
        VertexShaderSymbol& s = table[first + i];
        s = {};
        // The symbol's index also goes into the flags from bit 22 up, which leaves it ten bits.
        s.flags = VsMakeFlags(type, cls, range == GL_NORMALIZED_RANGE_EXT, 0xE4, rows) | (first + i) << 22;
        s.reg = static_cast<uint16_t>(first + i);
        if (slots) {
            s.value_slot = static_cast<uint16_t>(*slots);
            // Local constants are numbered by value slot and not by symbol. A vector at slot 0
            // gets register 256, a matrix after it 257, and the next symbol 261, since the matrix
            // covers four slots.
            if (cls == kVsClassLocalConstant) s.reg = static_cast<uint16_t>(256 + *slots);
            *slots += rows;
        }
        // Counts the symbols from this one to the end of the group, capped at 255: a group of
        // three holds 3, 2, 1. ShaderOp uses it to find how far an indexed access can reach.
        s.group_remainder = static_cast<uint8_t>(count - i > 255 ? 255 : count - i);
        s.components = type == S ? 1 : type == V ? 4 : 16;
    }
    *total += count;
    // Only after the total has grown, as the published highest index comes from it.
    SyncTables(ctx);
    // For example a local (class 4) created at index 5 gets the id 0x80000005.
    return cls << 29 | first;
}

// Gives a piece of GL state one symbol however often it is bound. Address and swizzle together
// form the identity; on a match the other arguments are ignored and the existing id is returned.
uint32_t __glVsFindOrAddStateSymbol(GlContext* ctx, uint8_t extra, uintptr_t base, uint32_t stride, uint32_t index,
                                    uint32_t offset, uint16_t reg, uint32_t reg_count, GLenum datatype,
                                    uint32_t swizzle) {
    GlVsState& v = Vs(ctx);
    // The stride is widened before the multiplication, so the offset is computed at pointer width.
    const VsStateKey key{base + offset + uintptr_t{stride} * index, swizzle & 0xFF};
    for (uint32_t i = 0; i < v.state_count; ++i)
        if (v.state_keys[i].address == key.address && v.state_keys[i].swizzle == key.swizzle)
            return i | 0xC0000000u;
    if (v.state_count >= kVsMaxStateSymbols) {
        // The table is full: refused, and the shader cannot be right.
        __glSetError(GL_OUT_OF_MEMORY);
        // Returning 0 alone would not stop the definition; the invalid bit mutes the calls after
        // it and makes EndVertexShader fail.
        v.current->status |= kVsStatusInvalid;
        return 0;
    }
    const uint32_t i = v.state_count++;
    VertexShaderSymbol& s = v.state_symbols[i];
    s = {};
    // Recovers the type from the low byte of the enum: GL_SCALAR_EXT ends in 0xBE, and (0xBE - 1)
    // & 3 = 1. The vector and matrix enums give 2 and 3 in the same way.
    s.flags = VsMakeFlags(((datatype & 0xFF) - 1) & 3, kVsClassState, false, swizzle, reg_count);
    s.reg = reg;
    s.backend = extra;
    s.group_remainder = 1;
    s.components = (((datatype & 0xFF) - 1) & 3) == M ? 16 : ((((datatype & 0xFF) - 1) & 3) == S ? 1 : 4);
    // Keys run parallel to the symbols, so both must be written at the same index for the search
    // above to return the right id.
    v.state_keys[i] = key;
    SyncTables(ctx);
    return i | 0xC0000000u;
}

namespace {

// ---- recording ----

// The context of a definition call: outside glBegin/glEnd and recording,
// null after GL_INVALID_OPERATION; `muted` when the shader is invalid.
GlContext* DefinitionContext(bool* muted) {
    GlContext* ctx = __glGetCurrentContext();
    *muted = false;
    if (ctx->imm.begin_mode == 1 || !(Vs(ctx).flags & 1)) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    *muted = (Vs(ctx).current->status & kVsStatusInvalid) != 0;
    // Callers need just the null test: either the error has been raised already, or the shader is
    // invalid and the call is dropped without a new one.
    return *muted ? nullptr : ctx;
}

// Records the error and mutes the rest of the definition.
void Fail(GlContext* ctx, GLenum error) {
    __glSetError(error);
    Vs(ctx).current->status |= kVsStatusInvalid;
}

// The next record, null when the buffer is full (GL_OUT_OF_MEMORY, invalid).
VertexShaderOpRecord* NextRecord(GlContext* ctx) {
    GlVsState& v = Vs(ctx);
    if (v.op_count >= kVsMaxOps) {
        Fail(ctx, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    // The slot may still hold a record of an earlier definition, because BeginVertexShader resets
    // the count and not the buffer. Clearing it keeps fields that the caller does not set at zero.
    VertexShaderOpRecord* r = &v.ops[v.op_count++];
    *r = {};
    return r;
}

VertexShaderSymbol* ResolveResult(GlContext* ctx, uint32_t id) {
    // Output enums are small numbers without the top bit, so they have to be recognised before the
    // test below refuses them.
    if (id >= GL_OUTPUT_VERTEX_EXT && id <= GL_OUTPUT_FOG_EXT) return &Vs(ctx).outputs[id - GL_OUTPUT_VERTEX_EXT];
    // Classes 1 to 3 leave the top bit clear: 0x40000002 is class 2, an invariant.
    if (!(id & 0x80000000u)) return nullptr;  // variants, invariants and local constants are read-only
    VertexShaderSymbol* s = __glVsLookupSymbol(ctx, id);
    if (s) s->flags |= kVsSymUsed;
    return s;
}

// Declared ahead because ResolveSource and RecordSwizzle call each other.
bool RecordSwizzle(GlContext* ctx, uint32_t res, uint32_t in, const GLenum sel[4]);

// Finds a source symbol and marks it used. The normal, inputs[2], is swapped for a four-component
// copy held in a local. Making that copy records a swizzle, whose own source comes back through
// here.
VertexShaderSymbol* ResolveSource(GlContext* ctx, uint32_t id) {
    VertexShaderSymbol* s = __glVsLookupSymbol(ctx, id);
    if (!s) return nullptr;
    s->flags |= kVsSymUsed;
    GlVsState& v = Vs(ctx);
    ExtVertexShaderObject* sh = v.current;
    // While the copy is being made, the raw input is returned. Without this state the swizzle's
    // request for the normal would recurse without end.
    if (s != &v.inputs[2] || sh->temp_cache[1] == kVsTempMaking) return s;
    if (sh->temp_cache[1] == kVsTempUnused) {
        // The normal arrives with three components: operations read a local
        // holding (x, y, z, 1), made once per shader.
        sh->temp_cache[1] = kVsTempMaking;
        const uint32_t temp =
            ProgHooks(ctx).vs_gen_symbols(ctx, sh, GL_VECTOR_EXT, GL_LOCAL_EXT, GL_FULL_RANGE_EXT, 1);
        static const GLenum kXyz1[4] = {GL_X_EXT, GL_Y_EXT, GL_Z_EXT, GL_ONE_EXT};
        if (!temp || !RecordSwizzle(ctx, temp, id, kXyz1)) {
            // Back to unused, so that a failed attempt does not leave the shader handing out the
            // raw normal.
            sh->temp_cache[1] = kVsTempUnused;
            return nullptr;
        }
        // Just the index is kept; the class bits are put back at the lookup below.
        sh->temp_cache[1] = temp & 0x1FFFFFFFu;
    }
    VertexShaderSymbol* t = __glVsLookupSymbol(ctx, kVsClassLocal << 29 | sh->temp_cache[1]);
    if (t) t->flags |= kVsSymUsed;
    return t;
}

// Packs the types two bits at a time: the result lowest, then the sources in order. A vector
// result from one scalar is 2 | 1 << 2 = 6.
uint32_t Combination(const VertexShaderSymbol* r, VertexShaderSymbol* const* src, uint32_t n) {
    uint32_t c = VsSymType(*r);
    for (uint32_t i = 0; i < n; ++i) c |= VsSymType(*src[i]) << (2 + 2 * i);
    return c;
}
// The compile-time twin of Combination. The two must pack alike, or the rule lists would match
// nothing.
constexpr uint32_t C(uint32_t r, uint32_t a, uint32_t b = 0, uint32_t c = 0) { return r | a << 2 | b << 4 | c << 6; }

// The number of sources an operation takes and the type combinations it accepts. Unused places in
// `allowed` are zero.
struct OpRule {
    uint32_t args;
    uint32_t allowed[9];
};
// In these lists the result type comes first, then the sources.
constexpr OpRule kUnary = {1, {C(S, S), C(V, S), C(V, V)}};
constexpr OpRule kScalarUnary = {1, {C(S, S)}};
constexpr OpRule kDot = {2, {C(S, V, V), C(V, V, V)}};
constexpr OpRule kBinary = {2, {C(S, S, S), C(V, S, S), C(V, S, V), C(V, V, S), C(V, V, V)}};
// Indexed by op - GL_OP_INDEX_EXT.
constexpr OpRule kOpRules[24] = {
    {2, {C(S, S, S), C(V, S, V), C(M, S, M)}},  // index
    kUnary,                                      // negate
    kDot, kDot,                                  // dot3, dot4
    kBinary, kBinary,                            // mul, add
    {3, {C(S, S, S, S), C(V, S, S, S), C(V, S, V, V), C(V, V, S, V), C(V, S, S, V), C(V, V, V, S),
         C(V, V, S, S), C(V, S, V, S), C(V, V, V, V)}},  // madd
    kUnary,                                                // frac
    kBinary, kBinary, kBinary, kBinary,                    // max, min, set_ge, set_lt
    {3, {C(S, S, S, S), C(V, S, S, S), C(V, V, S, S), C(V, V, V, S), C(V, V, S, V), C(V, V, V, V)}},  // clamp
    kUnary, kUnary,                              // floor, round
    kScalarUnary, kScalarUnary,                  // exp, log
    {2, {C(S, S, S)}},                           // power
    kScalarUnary, kScalarUnary,                  // recip, recip_sqrt
    kBinary,                                     // sub
    {2, {C(V, V, V)}},                           // cross product
    {2, {C(V, M, V)}},                           // multiply matrix
    kUnary,                                      // mov
};

bool Allowed(const uint32_t* list, size_t n, uint32_t combination) {
    for (size_t i = 0; i < n; ++i)
        if (list[i] && list[i] == combination) return true;
    return false;
}

// Records one operation: the code and source count are checked, then the symbols are resolved,
// then their types are matched. A failure on the way marks the shader invalid and appends no
// record for the operation.
void ShaderOp(GLenum op, GLuint res, uint32_t n, const GLuint* src) {
    bool muted;
    GlContext* ctx = DefinitionContext(&muted);
    if (!ctx) return;
    // The range test comes first because it guards the table index. An operation sent through the
    // entry point for another number of sources is refused as well.
    if (op < GL_OP_INDEX_EXT || op > GL_OP_MOV_EXT || kOpRules[op - GL_OP_INDEX_EXT].args != n) {
        Fail(ctx, GL_INVALID_OPERATION);
        return;
    }
    const OpRule& rule = kOpRules[op - GL_OP_INDEX_EXT];
    VertexShaderSymbol* result = ResolveResult(ctx, res);
    if (!result) return Fail(ctx, GL_INVALID_OPERATION);
    VertexShaderSymbol* sources[3] = {};
    for (uint32_t i = 0; i < n; ++i) {
        sources[i] = ResolveSource(ctx, src[i]);
        if (!sources[i]) {
            // A failed normal temporary has recorded its own error.
            if (!(Vs(ctx).current->status & kVsStatusInvalid)) Fail(ctx, GL_INVALID_OPERATION);
            // Stops at the first bad source, so Combination never meets a null pointer.
            return;
        }
    }
    if (!Allowed(rule.allowed, 9, Combination(result, sources, n))) return Fail(ctx, GL_INVALID_OPERATION);
    // The second source is the base of an indexed group. Which member is read is decided when the
    // shader runs, so the base and all that follow it in the group are marked used; a base with
    // remainder 3 marks three symbols.
    if (op == GL_OP_INDEX_EXT)
        for (uint32_t k = 0; k < sources[1]->group_remainder; ++k) sources[1][k].flags |= kVsSymUsed;
    // Taken after the sources are resolved: a first use of the normal appends its swizzle there,
    // and that record has to stand before the operation that reads its result.
    VertexShaderOpRecord* r = NextRecord(ctx);
    if (!r) return;
    r->code = op - GL_OP_INDEX_EXT;
    // The record keeps the ids as given and, beside them, the resolved symbols.
    r->arg = res;
    r->result = result;
    r->count = n;
    for (uint32_t i = 0; i < n; ++i) {
        r->word[i] = src[i];
        r->source[i] = sources[i];
    }
}

GLAPIENTRY void ShaderOp1(GLenum op, GLuint res, GLuint a) { ShaderOp(op, res, 1, &a); }
GLAPIENTRY void ShaderOp2(GLenum op, GLuint res, GLuint a, GLuint b) {
    const GLuint s[2] = {a, b};
    ShaderOp(op, res, 2, s);
}
GLAPIENTRY void ShaderOp3(GLenum op, GLuint res, GLuint a, GLuint b, GLuint c) {
    const GLuint s[3] = {a, b, c};
    ShaderOp(op, res, 3, s);
}

// The two symbols of a swizzle, mask, insert or extract with their
// combination checked; false after the error.
bool ResolvePair(GlContext* ctx, GLuint res, GLuint in, const uint32_t* allowed, size_t n,
                 VertexShaderSymbol** r, VertexShaderSymbol** s) {
    *r = ResolveResult(ctx, res);
    *s = *r ? ResolveSource(ctx, in) : nullptr;
    if (!*r || !*s || !Allowed(allowed, n, C(VsSymType(**r), VsSymType(**s)))) {
        // When the normal's temporary could not be made, the shader is invalid and the error
        // already raised, so a second one is not added.
        if (!(Vs(ctx).current->status & kVsStatusInvalid)) Fail(ctx, GL_INVALID_VALUE);
        return false;
    }
    return true;
}

// Shared by the public swizzle call and by ResolveSource when it builds the normal's copy. It
// takes no context check of its own, so its caller must already be inside a valid definition.
bool RecordSwizzle(GlContext* ctx, uint32_t res, uint32_t in, const GLenum sel[4]) {
    static const uint32_t kAllowed[] = {C(V, V)};
    VertexShaderSymbol *r, *s;
    if (!ResolvePair(ctx, res, in, kAllowed, 1, &r, &s)) return false;
    uint16_t high[3], low[3];
    ProgHooks(ctx).vs_swizzle(ctx, sel, high, low);
    VertexShaderOpRecord* rec = NextRecord(ctx);
    if (!rec) return false;
    rec->code = kVsOpSwizzle;
    rec->result = r;
    rec->count = 1;
    // Each word joins two 16-bit halves from the hook: high 1 and low 2 become 0x00010002.
    for (int k = 0; k < 3; ++k) rec->word[k] = uint32_t{high[k]} << 16 | low[k];
    rec->source[0] = s;
    return true;
}

GLAPIENTRY void Swizzle(GLuint res, GLuint in, GLenum x, GLenum y, GLenum z, GLenum w) {
    bool muted;
    GlContext* ctx = DefinitionContext(&muted);
    if (!ctx) return;
    const GLenum sel[4] = {x, y, z, w};
    RecordSwizzle(ctx, res, in, sel);
}

GLAPIENTRY void WriteMask(GLuint res, GLuint in, GLenum x, GLenum y, GLenum z, GLenum w) {
    bool muted;
    GlContext* ctx = DefinitionContext(&muted);
    if (!ctx) return;
    // Unlike the swizzle, a masked write also works between two scalars. Mixed types are refused.
    static const uint32_t kAllowed[] = {C(V, V), C(S, S)};
    VertexShaderSymbol *r, *s;
    if (!ResolvePair(ctx, res, in, kAllowed, 2, &r, &s)) return;
    const GLenum sel[4] = {x, y, z, w};
    const uint32_t mask = ProgHooks(ctx).vs_write_mask(ctx, sel);
    VertexShaderOpRecord* rec = NextRecord(ctx);
    if (!rec) return;
    rec->code = kVsOpWriteMask;
    rec->arg = mask;
    rec->result = r;
    rec->count = 1;
    rec->source[0] = s;
}

// Both directions share this code. Insert puts a scalar into a vector or a vector into a matrix;
// extract does the reverse, so its type pairs are mirrored.
void Component(uint32_t code, GLuint res, GLuint src, GLuint num) {
    bool muted;
    GlContext* ctx = DefinitionContext(&muted);
    if (!ctx) return;
    static const uint32_t kInsert[] = {C(V, S), C(M, V)}, kExtract[] = {C(S, V), C(V, M)};
    VertexShaderSymbol *r, *s;
    if (!ResolvePair(ctx, res, src, code == kVsOpInsert ? kInsert : kExtract, 2, &r, &s)) return;
    // `num` picks one of four components or one of four matrix rows, so 3 is the last valid value.
    if (num >= 4) return Fail(ctx, GL_INVALID_VALUE);
    VertexShaderOpRecord* rec = NextRecord(ctx);
    if (!rec) return;
    rec->code = code;
    rec->arg = num;
    rec->result = r;
    rec->count = 1;
    rec->source[0] = s;
}
GLAPIENTRY void InsertComponent(GLuint res, GLuint src, GLuint num) { Component(kVsOpInsert, res, src, num); }
GLAPIENTRY void ExtractComponent(GLuint res, GLuint src, GLuint num) { Component(kVsOpExtract, res, src, num); }

GLAPIENTRY void BeginVertexShader() {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // Queued work goes out before the status is cleared, while the shader's previous definition
    // still stands.
    __glFlushPendingWork(ctx);
    GlVsState& v = Vs(ctx);
    v.current->status = 0;  // a new definition: neither valid nor invalid yet
    ProgHooks(ctx).vs_begin(ctx, v.current);
    v.op_count = 0;
    // Set after the hook has run and the record count is back at zero, so the new definition
    // starts from an empty list.
    v.flags |= 1;
}

GLAPIENTRY void EndVertexShader() {
    GlContext* ctx = __glGetCurrentContext();
    GlVsState& v = Vs(ctx);
    if (ctx->imm.begin_mode == 1 || !(v.flags & 1)) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    __glFlushPendingWork(ctx);
    // Recording ends whatever the outcome, so that a failed definition does not block the one
    // after it.
    v.flags &= ~1u;
    if (v.current->status & kVsStatusInvalid) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    ProgHooks(ctx).vs_end(ctx, v.current);
    // The end hook returns nothing here; it reports a failure through the invalid bit, which is
    // why the status is read a second time.
    if (v.current->status & kVsStatusInvalid) __glSetError(GL_INVALID_OPERATION);
    __glMarkProgramState(ctx, kDirtyBinding);
}

GLAPIENTRY GLuint GenSymbols(GLenum datatype, GLenum storage, GLenum range, GLuint components) {
    GlContext* ctx = __glGetCurrentContext();
    // Uses the same hook that ResolveSource calls for its temporary.
    return ProgHooks(ctx).vs_gen_symbols(ctx, Vs(ctx).current, datatype, storage, range, components);
}

// ---- values ----

template <class T>
float Read(const void* addr, size_t i) {
    T v;
    // Copied by bytes, so the caller's address needs no alignment for T. The conversion is a plain
    // cast without scaling: an unsigned byte of 255 becomes 255.0.
    std::memcpy(&v, static_cast<const uint8_t*>(addr) + i * sizeof(T), sizeof v);
    return static_cast<float>(v);
}
// The enums from GL_BYTE to GL_FLOAT are consecutive, but GL_DOUBLE stands apart with other enums
// between, so it is tested separately.
bool ValueType(GLenum type) { return type >= GL_BYTE && (type <= GL_FLOAT || type == GL_DOUBLE); }
float Element(GLenum type, const void* addr, size_t i) {
    switch (type) {
    case GL_BYTE: return Read<int8_t>(addr, i);
    case GL_UNSIGNED_BYTE: return Read<uint8_t>(addr, i);
    case GL_SHORT: return Read<int16_t>(addr, i);
    case GL_UNSIGNED_SHORT: return Read<uint16_t>(addr, i);
    case GL_INT: return Read<int32_t>(addr, i);
    case GL_UNSIGNED_INT: return Read<uint32_t>(addr, i);
    case GL_FLOAT: return Read<float>(addr, i);
    // Stands for GL_DOUBLE, which holds as long as ValueType has accepted the type first.
    default: return Read<double>(addr, i);
    }
}

// glSetInvariantEXT and glSetLocalConstantEXT.
void SetValue(GLuint id, GLenum type, const void* addr, bool constant) {
    // While recording, the value becomes records that belong to the definition. Otherwise it is
    // written at once to the stored values and marked dirty.
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    GlVsState& v = Vs(ctx);
    ExtVertexShaderObject* sh = v.current;
    // With an invalid shader the call is dropped without an error, as in the rest of a muted
    // definition.
    if (sh->status & kVsStatusInvalid) return;
    const bool recording = (v.flags & 1) != 0;
    VertexShaderSymbol* s = __glVsLookupSymbol(ctx, id);
    if (!s || (id >> 29) != (constant ? kVsClassLocalConstant : kVsClassInvariant) || !addr) {
        if (constant) __glSetError(GL_INVALID_VALUE);
        else Fail(ctx, GL_INVALID_VALUE);
        return;
    }
    if (!ValueType(type)) {
        if (recording) Fail(ctx, GL_INVALID_ENUM);
        else __glSetError(GL_INVALID_ENUM);
        return;
    }
    // A matrix is four rows of four, a vector one row of four, a scalar one value.
    const uint32_t rows = VsSymType(*s) == M ? 4 : 1, per_row = VsSymType(*s) == S ? 1 : 4;
    if (!recording) __glFlushPendingWork(ctx);
    for (uint32_t row = 0; row < rows; ++row) {
        float values[4] = {};
        // Rows are four elements apart in the caller's data, so row 2 of a matrix reads elements 8
        // to 11. A scalar fills the first place and leaves the others zero.
        for (uint32_t k = 0; k < per_row; ++k) values[k] = Element(type, addr, 4 * row + k);
        if (recording) {
            // One record for each row. If the buffer fills partway, the rows already recorded
            // stay, but NextRecord has made the shader invalid.
            VertexShaderOpRecord* rec = NextRecord(ctx);
            if (!rec) return;
            rec->code = kVsOpSetValue;
            rec->arg = row;
            rec->result = s;
            // The four floats are stored as raw bits in `count` and the three words, so a reader
            // of kVsOpSetValue must not take `count` for a number of sources.
            std::memcpy(&rec->count, &values[0], 4);
            std::memcpy(rec->word, &values[1], 12);
            continue;
        }
        // A matrix occupies consecutive slots, reserved together by __glVsGenerateSymbols.
        const uint32_t slot = s->value_slot + row;
        if (constant) {
            std::memcpy(sh->constant_values[slot], values, sizeof values);
            // One dirty bit for each slot, 32 to a word: slot 37 is bit 5 of word 1.
            sh->constant_dirty[slot >> 5] |= 1u << (slot & 31);
            ProgHooks(ctx).vs_local_constant_changed(ctx, sh);
        } else {
            std::memcpy(v.invariant_values[slot], values, sizeof values);
            v.invariant_dirty[slot >> 5] |= 1u << (slot & 31);
        }
    }
    // Recorded values change no live state, so nothing is marked for them here.
    if (!recording) __glMarkProgramState(ctx, constant ? kDirtyConstants : kDirtyInvariants);
}
GLAPIENTRY void SetInvariant(GLuint id, GLenum type, const void* addr) { SetValue(id, type, addr, false); }
GLAPIENTRY void SetLocalConstant(GLuint id, GLenum type, const void* addr) { SetValue(id, type, addr, true); }

// ---- bound GL state ----

GlContext* ParameterContext() {
    GlContext* ctx = __glSetterContext();
    if (ctx) __glFlushPendingWork(ctx);
    return ctx;
}

GLAPIENTRY GLuint BindLightParameter(GLenum light, GLenum value) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return 0;
    // Checked before the flush, so a refused light leaves queued work alone.
    if (light < GL_LIGHT0 || light > GL_LIGHT0 + 7) {
        __glSetError(GL_INVALID_ENUM);
        return 0;
    }
    __glFlushPendingWork(ctx);
    return ProgHooks(ctx).vs_light_parameter(ctx, Vs(ctx).current, light, value);
}

GLAPIENTRY GLuint BindMaterialParameter(GLenum, GLenum) {
    if (__glSetterContext()) __glSetError(GL_INVALID_ENUM);
    return 0;
}

GLAPIENTRY GLuint BindTexGenParameter(GLenum unit, GLenum coord, GLenum value) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return 0;
    // The coordinate first (unit 0), or the published order: unit, coordinate.
    uint32_t c, u = 0;
    // In the first form `coord` is not consulted. In the second, GL_TEXTURE2 with GL_T gives unit
    // 2 and coordinate 1.
    if (unit >= GL_S && unit <= GL_Q) {
        c = unit - GL_S;
    } else if (unit >= GL_TEXTURE0 && unit <= GL_TEXTURE7 && coord >= GL_S && coord <= GL_Q) {
        c = coord - GL_S;
        u = unit - GL_TEXTURE0;
    } else {
        __glSetError(GL_INVALID_ENUM);
        return 0;
    }
    __glFlushPendingWork(ctx);
    return ProgHooks(ctx).vs_texgen_parameter(ctx, Vs(ctx).current, c, value, u);
}

GLAPIENTRY GLuint BindTextureUnitParameter(GLenum unit, GLenum value) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return 0;
    if (unit < GL_TEXTURE0 || unit > GL_TEXTURE7) {
        __glSetError(GL_INVALID_ENUM);
        return 0;
    }
    __glFlushPendingWork(ctx);
    // Texture coordinates are the inputs from index 8 on, so unit 3 gives 0xA000000B. The matrix,
    // by contrast, needs a symbol from the hook.
    if (value == GL_CURRENT_TEXTURE_COORDS) return 0xA0000008u + (unit - GL_TEXTURE0);
    if (value == GL_TEXTURE_MATRIX) return ProgHooks(ctx).vs_texture_unit_parameter(ctx, Vs(ctx).current, unit, value);
    __glSetError(GL_INVALID_ENUM);
    return 0;
}

// Current vertex values map to fixed input ids and need no new symbol. Matrices, fog, ambient
// light and clip planes go through the hook instead.
GLAPIENTRY GLuint BindParameter(GLenum value) {
    GlContext* ctx = ParameterContext();
    if (!ctx) return 0;
    switch (value) {
    case GL_CURRENT_VERTEX_EXT: return 0xA0000000u;
    // Index 2 is the input that ResolveSource replaces with its four-component copy.
    case GL_CURRENT_NORMAL: return 0xA0000002u;
    case GL_CURRENT_COLOR: return 0xA0000003u;
    case GL_LIGHT_MODEL_AMBIENT:
    case GL_FOG_DENSITY:
    case GL_FOG_START:
    case GL_FOG_END:
    case GL_FOG_COLOR:
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
    case GL_MVP_MATRIX_EXT: return ProgHooks(ctx).vs_parameter(ctx, Vs(ctx).current, value);
    default:
        // Six clip planes, GL_CLIP_PLANE0 to GL_CLIP_PLANE0 + 5; other values raise an error.
        if (value >= GL_CLIP_PLANE0 && value <= GL_CLIP_PLANE0 + 5)
            return ProgHooks(ctx).vs_parameter(ctx, Vs(ctx).current, value);
        __glSetError(GL_INVALID_ENUM);
        return 0;
    }
}

// ---- objects ----

GLAPIENTRY GLuint GenVertexShaders(GLuint range) {
    GlContext* ctx = __glGetCurrentContext();
    return __glGenShaderKindNames(ctx, Ns(ctx), range);
}

GLAPIENTRY void BindVertexShader(GLuint id) {
    GlContext* ctx = __glSetterContext();
    if (ctx) BindShader(ctx, id);
}

GLAPIENTRY void DeleteVertexShader(GLuint id) {
    if (GlContext* ctx = __glSetterContext()) __glDeleteShaderKindName(ctx, Ns(ctx), id);
}

// ---- queries ----

GLAPIENTRY GLboolean IsVariantEnabled(GLuint id, GLenum cap) {
    GlContext* ctx = __glGetCurrentContext();
    if (cap != GL_VARIANT_ARRAY_EXT) {
        __glSetError(GL_INVALID_ENUM);
        return 0;
    }
    const VertexShaderSymbol* s = (id >> 29) == kVsClassVariant ? __glVsLookupSymbol(ctx, id) : nullptr;
    if (!s) {
        __glSetError(GL_INVALID_VALUE);
        return 0;
    }
    return (s->flags & kVsSymUsed) ? 1 : 0;
}

GLAPIENTRY void GetVariantBoolean(GLuint, GLenum, GLboolean* data) {
    if (__glSetterContext() && data) *data = 0;
}
GLAPIENTRY void GetVariantInteger(GLuint, GLenum pname, GLint* data) {
    if (!__glSetterContext()) return;
    if (pname != GL_VARIANT_DATATYPE_EXT && pname != GL_VARIANT_ARRAY_STRIDE_EXT && pname != GL_VARIANT_ARRAY_TYPE_EXT) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (data) *data = 1;
}
GLAPIENTRY void GetVariantFloat(GLuint, GLenum pname, GLfloat* data) {
    if (!__glSetterContext()) return;
    const bool known = pname == GL_VARIANT_VALUE_EXT;
    if (data) *data = known ? 1.0f : 0.0f;
    if (!known) __glSetError(GL_INVALID_ENUM);
}
GLAPIENTRY void GetVariantPointer(GLuint id, GLenum pname, void** data) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (pname != GL_VARIANT_ARRAY_POINTER_EXT) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // The module is asked for an array just when the id names an existing variant and the vertex
    // state is there; otherwise -1 leads to the error below.
    const int array = (id >> 29) == kVsClassVariant && __glVsLookupSymbol(ctx, id) && ctx->vtx
                          ? __glModules().variant_array_index(ctx, id)
                          : -1;
    // Guards the array index used below, and catches a negative answer from the module as well as
    // the -1 above.
    if (array < 0 || array >= 32) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (data) *data = const_cast<uint8_t*>(Vtx(ctx).arrays.array[array].pointer);
}

GLAPIENTRY void GetValueBoolean(GLuint, GLenum, GLboolean*) { __glSetterContext(); }

// The symbol of an invariant or local-constant query, null after the error.
const VertexShaderSymbol* ValueSymbol(GlContext** out, GLuint id, GLenum pname, GLenum want, uint32_t cls) {
    GlContext* ctx = __glSetterContext();
    *out = ctx;
    if (!ctx) return nullptr;
    if (pname != want) {
        __glSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    // The class is compared before the lookup because the lookup accepts ids of several classes;
    // an invariant id must not answer a local-constant query.
    const VertexShaderSymbol* s = (id >> 29) == cls ? __glVsLookupSymbol(ctx, id) : nullptr;
    if (!s) __glSetError(GL_INVALID_VALUE);
    return s;
}
void GetValueInteger(GLuint id, GLenum pname, GLint* data, GLenum want, uint32_t cls) {
    GlContext* ctx;
    const VertexShaderSymbol* s = ValueSymbol(&ctx, id, pname, want, cls);
    // Reverses the mapping in __glVsGenerateSymbols: type 1 becomes GL_SCALAR_EXT again.
    if (s && data) *data = static_cast<GLint>(GL_SCALAR_EXT - 1 + VsSymType(*s));
}
void GetValueFloat(GLuint id, GLenum pname, GLfloat* data, GLenum want, uint32_t cls) {
    GlContext* ctx;
    const VertexShaderSymbol* s = ValueSymbol(&ctx, id, pname, want, cls);
    // The id and pname have been checked by now, so a null `data` still reports their errors and
    // merely skips the copy.
    if (!s || !data) return;
    // Invariant values live in the context and are shared by its shaders, while local constants
    // are read from the bound shader.
    const float(*values)[4] = cls == kVsClassInvariant ? Vs(ctx).invariant_values : Vs(ctx).current->constant_values;
    const uint32_t type = VsSymType(*s);
    // A scalar writes one float, a vector four. A matrix copies sixteen, running on through the
    // three slots after its first.
    if (type == S) data[0] = values[s->value_slot][0];
    else std::memcpy(data, values[s->value_slot], (type == M ? 16 : 4) * sizeof(float));
}
GLAPIENTRY void GetInvariantInteger(GLuint id, GLenum pname, GLint* data) {
    GetValueInteger(id, pname, data, GL_INVARIANT_DATATYPE_EXT, kVsClassInvariant);
}
GLAPIENTRY void GetLocalConstantInteger(GLuint id, GLenum pname, GLint* data) {
    GetValueInteger(id, pname, data, GL_LOCAL_CONSTANT_DATATYPE_EXT, kVsClassLocalConstant);
}
GLAPIENTRY void GetInvariantFloat(GLuint id, GLenum pname, GLfloat* data) {
    GetValueFloat(id, pname, data, GL_INVARIANT_VALUE_EXT, kVsClassInvariant);
}
GLAPIENTRY void GetLocalConstantFloat(GLuint id, GLenum pname, GLfloat* data) {
    GetValueFloat(id, pname, data, GL_LOCAL_CONSTANT_VALUE_EXT, kVsClassLocalConstant);
}

}  // namespace

void __glVertexShaderFillEntries(GlEntry* slots, int table) {
    // These functions execute the calls, so just the execute table receives them; other tables
    // pass through unchanged.
    if (table != kGlExecuteEntries) return;
    static const GlExecEntry kEntries[] = {
        {kSlot_glShaderOp1EXT, __glEntryOf(&ShaderOp1)},
        {kSlot_glShaderOp2EXT, __glEntryOf(&ShaderOp2)},
        {kSlot_glShaderOp3EXT, __glEntryOf(&ShaderOp3)},
        {kSlot_glSwizzleEXT, __glEntryOf(&Swizzle)},
        {kSlot_glWriteMaskEXT, __glEntryOf(&WriteMask)},
        {kSlot_glInsertComponentEXT, __glEntryOf(&InsertComponent)},
        {kSlot_glExtractComponentEXT, __glEntryOf(&ExtractComponent)},
        {kSlot_glGenSymbolsEXT, __glEntryOf(&GenSymbols)},
        {kSlot_glSetInvariantEXT, __glEntryOf(&SetInvariant)},
        {kSlot_glSetLocalConstantEXT, __glEntryOf(&SetLocalConstant)},
        {kSlot_glBindLightParameterEXT, __glEntryOf(&BindLightParameter)},
        {kSlot_glBindMaterialParameterEXT, __glEntryOf(&BindMaterialParameter)},
        {kSlot_glBindTexGenParameterEXT, __glEntryOf(&BindTexGenParameter)},
        {kSlot_glBindTextureUnitParameterEXT, __glEntryOf(&BindTextureUnitParameter)},
        {kSlot_glBindParameterEXT, __glEntryOf(&BindParameter)},
        {kSlot_glBeginVertexShaderEXT, __glEntryOf(&BeginVertexShader)},
        {kSlot_glEndVertexShaderEXT, __glEntryOf(&EndVertexShader)},
        {kSlot_glBindVertexShaderEXT, __glEntryOf(&BindVertexShader)},
        {kSlot_glGenVertexShadersEXT, __glEntryOf(&GenVertexShaders)},
        {kSlot_glDeleteVertexShaderEXT, __glEntryOf(&DeleteVertexShader)},
        {kSlot_glIsVariantEnabledEXT, __glEntryOf(&IsVariantEnabled)},
        {kSlot_glGetVariantBooleanvEXT, __glEntryOf(&GetVariantBoolean)},
        {kSlot_glGetVariantIntegervEXT, __glEntryOf(&GetVariantInteger)},
        {kSlot_glGetVariantFloatvEXT, __glEntryOf(&GetVariantFloat)},
        {kSlot_glGetVariantPointervEXT, __glEntryOf(&GetVariantPointer)},
        {kSlot_glGetInvariantBooleanvEXT, __glEntryOf(&GetValueBoolean)},
        {kSlot_glGetInvariantIntegervEXT, __glEntryOf(&GetInvariantInteger)},
        {kSlot_glGetInvariantFloatvEXT, __glEntryOf(&GetInvariantFloat)},
        {kSlot_glGetLocalConstantBooleanvEXT, __glEntryOf(&GetValueBoolean)},
        {kSlot_glGetLocalConstantIntegervEXT, __glEntryOf(&GetLocalConstantInteger)},
        {kSlot_glGetLocalConstantFloatvEXT, __glEntryOf(&GetLocalConstantFloat)},
    };
    for (const GlExecEntry& e : kEntries) slots[e.slot] = e.entry;
}
