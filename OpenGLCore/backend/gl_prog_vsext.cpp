// The vertex-shader extension's back end: translation, symbol hooks and
// constant upload.
#include "OpenGLCore/backend/gl_prog_vsext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "OpenGLCore/backend/gl_ff_layer.h"
#include "OpenGLCore/backend/gl_ff_shaders.h"
#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_prog_arb.h"
#include "OpenGLCore/backend/gl_prog_bind.h"
#include "OpenGLCore/backend/gl_prog_fsati.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/program/pc_state.h"
#include "OpenGLCore/program/program_outputs.h"
#include "OpenGLCore/program/prog_state.h"

namespace {

// Direct3D 9 token pieces.
constexpr uint32_t kOpMov = 1, kOpAdd = 2, kOpMad = 4, kOpMul = 5, kOpRcp = 6, kOpRsq = 7, kOpDp3 = 8, kOpDp4 = 9,
                   kOpMin = 10, kOpMax = 11, kOpSlt = 12, kOpSge = 13, kOpExp = 14, kOpLog = 15, kOpFrc = 19,
                   kOpM4x4 = 20, kOpDcl = 31, kOpPow = 32, kOpCrs = 33, kOpMova = 46, kOpEnd = 0xFFFF;
// Output registers come in three types: position and fog (kRegRastOut), colours (kRegAttrOut) and
// texture coordinates (kRegTexCrdOut).
constexpr uint32_t kRegTemp = 0, kRegInput = 1, kRegConst = 2, kRegAddr = 3, kRegRastOut = 4, kRegAttrOut = 5,
                   kRegTexCrdOut = 6;
constexpr uint32_t kVersionVs20 = 0xFFFE0200;
// Two bits per component, x lowest: x, y, z, w each in its own place.
constexpr uint32_t kIdentity = 0xE4;
// Marks a symbol that got no register. Translator::Of fails the translation when it meets one.
constexpr uint32_t kNoRegister = 256;

// The register type is split: its low three bits go to bits 28-30 and the upper two to bits 11-12.
// Texture coordinate output 2 gives 0xE0000002.
uint32_t RegBits(uint32_t type, uint32_t reg) { return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | (reg & 0x7FF); }
uint32_t Dst(uint32_t type, uint32_t reg, uint32_t mask) { return RegBits(type, reg) | (mask & 0xF) << 16; }
// Negation is source modifier 1, in the field that starts at bit 24.
uint32_t Src(uint32_t type, uint32_t reg, uint32_t swizzle, bool negate = false) {
    return RegBits(type, reg) | (swizzle & 0xFF) << 16 | (negate ? 1u : 0u) << 24;
}

// A symbol resolved to a register: the swizzle counts when it is read, the mask when it is
// written.
struct Operand {
    uint32_t type, reg, swizzle, mask;
};

GlHwProgState* ProgOf(GlContext* ctx) { return __glHwProgState(ctx); }
uintptr_t* DataSlot(GlContext* ctx, ExtVertexShaderObject* sh) { return __glHwContextData(ctx, &sh->kind.head); }

// Null for an empty slot and for one that holds a fragment-shader record, which the magic tells
// apart.
GlHwVsExtShader* RecordOf(uintptr_t* slot) {
    auto* r = slot ? reinterpret_cast<GlHwVsExtShader*>(*slot) : nullptr;
    return r && r->magic == kGlVsExtMagic ? r : nullptr;
}

// Returns the record already in the slot, or makes one and links it into the context's list. The
// result is null without a slot, without memory, or when the slot belongs to the other extension.
GlHwVsExtShader* MakeRecord(GlContext* ctx, GlHwProgState* ps, uintptr_t* slot) {
    if (!slot || *slot) return RecordOf(slot);
    void* block = ctx->os.calloc(ctx, 1, sizeof(GlHwVsExtShader));
    if (!block) return nullptr;
    auto* r = new (block) GlHwVsExtShader{};
    r->magic = kGlVsExtMagic;
    r->slot = slot;
    r->next = ps->vs_shaders;
    ps->vs_shaders = r;
    *slot = reinterpret_cast<uintptr_t>(r);
    return r;
}

// Stage 0 is the vertex stage. The record is named as owner so that the stage can drop it if it is
// current.
void DeleteLayerShader(GlContext* ctx, GlHwVsExtShader* r) {
    if (!r->handle) return;
    __glHwDeleteStageShader(ctx, __glHwState(ctx), 0, r->handle, r);
    r->handle = 0;
}

// The layer shader is deleted while the record is still whole. The list link and the slot are then
// cleared so that neither points at freed memory.
void FreeRecord(GlContext* ctx, GlHwProgState* ps, GlHwVsExtShader* r) {
    DeleteLayerShader(ctx, r);
    for (GlHwVsExtShader** link = &ps->vs_shaders; *link; link = &(*link)->next)
        if (*link == r) {
            *link = r->next;
            break;
        }
    if (r->slot) *r->slot = 0;
    ctx->os.free(ctx, r);
}

// ---- translation ----

struct Translator {
    GlContext* ctx;
    // The recorded operations and the symbol tables shared by shaders live in the context's state;
    // constants and locals belong to the shader object.
    GlVsState& v;
    ExtVertexShaderObject* sh;
    GlHwVsExtShader* rec;
    // Registers by table (kNoRegister: none).
    uint16_t input_reg[kVsInputs], variant_reg[kVsMaxVariants], invariant_reg[kVsMaxInvariants],
        constant_reg[kVsMaxLocalConstants], local_reg[kVsMaxLocals], state_reg[kVsMaxStateSymbols];
    // Indexed by symbol class minus 1, then by position in that class's table. Outputs have no
    // row, as their registers are fixed.
    bool used[6][kVsMaxStateSymbols > kVsMaxLocalConstants ? kVsMaxStateSymbols : kVsMaxLocalConstants] = {};
    // Declarations collect in `head` and instructions in `body`, because the stream needs all
    // declarations first; Run joins the two.
    uint32_t head[kGlVsExtMaxTokens], body[kGlVsExtMaxTokens];
    uint32_t head_count = 0, body_count = 0;
    uint32_t next_const = 0, next_input = 0, next_temp = 0;
    uint32_t scratch = 0;  // first scratch temporary
    int32_t k_reg = -1;    // the driver constant (0, 0.5, 1, -1)
    // Once false it stays false, so helpers can fail deep inside a translation and Run tests it
    // between operations.
    bool ok = true;

    Translator(GlContext* c, ExtVertexShaderObject* s, GlHwVsExtShader* r) : ctx(c), v(Prog(c).vs), sh(s), rec(r) {}

    // The table and index of a symbol: class 1-7 as the front end's, -1 none.
    int Where(const VertexShaderSymbol* s, uint32_t* index) const {
        // A symbol carries no class that is read here; the table whose address range holds the
        // pointer gives both class and index.
        auto in = [&](const VertexShaderSymbol* table, uint32_t count, int cls) {
            if (s >= table && s < table + count) {
                *index = uint32_t(s - table);
                return cls;
            }
            return 0;
        };
        int c;
        if ((c = in(v.inputs, kVsInputs, kVsClassInput)) || (c = in(v.variants, kVsMaxVariants, kVsClassVariant)) ||
            (c = in(v.invariants, kVsMaxInvariants, kVsClassInvariant)) ||
            (c = in(sh->constants, kVsMaxLocalConstants, kVsClassLocalConstant)) ||
            (c = in(sh->locals, kVsMaxLocals, kVsClassLocal)) ||
            (c = in(v.state_symbols, kVsMaxStateSymbols, kVsClassState)) ||
            (c = in(v.outputs, kVsOutputs, kVsClassOutput)))
            return c;
        return -1;
    }
    // Symbol type 1 is a scalar, 2 a vector and 3 a matrix, which takes four registers.
    static uint32_t Rows(const VertexShaderSymbol& s) { return VsSymType(s) == 3 ? 4 : 1; }
    // Accepts null, so unused source fields of an operation can be passed as they are.
    void Mark(const VertexShaderSymbol* s) {
        uint32_t i;
        const int c = s ? Where(s, &i) : -1;
        if (c >= 1 && c <= 6) used[c - 1][i] = true;
    }
    void Emit(uint32_t word) {
        if (body_count + 2 >= kGlVsExtMaxTokens) ok = false;  // the end token keeps its place
        else body[body_count++] = word;
    }
    // Declarations may fill at most a quarter of the token limit.
    void EmitHead(uint32_t word) {
        if (head_count + 1 >= kGlVsExtMaxTokens / 4) ok = false;
        else head[head_count++] = word;
    }

    // The driver constant is needed by rounding, for 0.5, and by a swizzle whose third word has a
    // mask, meaning a component set to 0, 1 or -1.
    bool NeedsK() const {
        for (uint32_t i = 0; i < v.op_count; ++i) {
            const VertexShaderOpRecord& r = v.ops[i];
            if (r.code == GL_OP_ROUND_EXT - GL_OP_INDEX_EXT || (r.code == kVsOpSwizzle && (r.word[2] >> 16))) return true;
        }
        return false;
    }

    // Gives registers only to symbols the recorded operations refer to. All usage must be marked
    // before the first register is handed out, since numbers follow table order.
    void Assign() {
        for (uint32_t i = 0; i < kVsInputs; ++i) input_reg[i] = kNoRegister;
        for (uint32_t i = 0; i < kVsMaxVariants; ++i) variant_reg[i] = kNoRegister;
        for (uint32_t i = 0; i < kVsMaxInvariants; ++i) invariant_reg[i] = constant_reg[i] = kNoRegister;
        for (uint32_t i = 0; i < kVsMaxLocals; ++i) local_reg[i] = kNoRegister;
        for (uint32_t i = 0; i < kVsMaxStateSymbols; ++i) state_reg[i] = kNoRegister;
        for (uint32_t i = 0; i < v.op_count; ++i) {
            const VertexShaderOpRecord& r = v.ops[i];
            // A recorded value is no register use: it is stored for the upload and emits nothing.
            if (r.code != kVsOpSetValue) Mark(r.result);
            for (uint32_t k = 0; k < 3; ++k) Mark(r.source[k]);
            // Marking every member lets a group of vector constants land in consecutive registers,
            // which relative addressing requires.
            if (r.code == 0 && r.source[1])  // an index reads the whole group
                for (uint32_t k = 1; k < r.source[1]->group_remainder; ++k) Mark(r.source[1] + k);
        }
        // Inputs: the built-in positions, then the variants.
        static constexpr uint8_t kUsage[16][2] = {{0, 0}, {1, 0}, {3, 0}, {10, 0}, {10, 1}, {11, 0}, {18, 0}, {18, 0},
                                                  {5, 0}, {5, 1},  {5, 2}, {5, 3},  {5, 4},  {5, 5},  {5, 6}, {5, 7}};
        // A declaration is three words: the opcode with length 2, usage and usage index, then the
        // input register. Built-in inputs and variants share the 16 registers, and a seventeenth
        // fails the translation.
        auto declare = [&](uint32_t usage, uint32_t index) {
            if (next_input >= 16) return ok = false, uint16_t(kNoRegister);
            EmitHead(kOpDcl | 2u << 24);
            EmitHead(0x80000000u | usage | index << 16);
            EmitHead(Dst(kRegInput, next_input, 0xF));
            return uint16_t(next_input++);
        };
        // Registers are packed while the mask keeps the original positions: inputs 0 and 8 get
        // registers 0 and 1, and input_mask becomes 0x101.
        for (uint32_t p = 0; p < kVsInputs; ++p)
            if (used[kVsClassInput - 1][p]) {
                input_reg[p] = declare(kUsage[p][0], kUsage[p][1]);
                rec->input_mask |= 1u << p;
            }
        // Variants share usage 2 and differ by usage index; their mask bits start at 16.
        for (uint32_t p = 0; p < v.variant_count && p < kVsMaxVariants; ++p)
            if (used[kVsClassVariant - 1][p]) {
                variant_reg[p] = declare(2, p);
                rec->input_mask |= 1u << (16 + p);
            }
        // Constants: invariants, local constants, bound state (one register per key).
        auto take = [&](uint32_t rows, uint8_t kind, uint32_t source, uint32_t word) {
            if (next_const + rows > kGlVsExtConstants) return ok = false, uint16_t(kNoRegister);
            const uint32_t first = next_const;
            // Each row gets its own entry and the next register. Rows of a state matrix repeat the
            // binding word and differ in `row`, while the other kinds advance `source` by one
            // value slot.
            for (uint32_t k = 0; k < rows; ++k) {
                GlVsExtConstant& c = rec->constants[rec->constant_count++];
                c = {};
                c.reg = uint16_t(next_const++);
                c.kind = kind;
                c.row = uint8_t(k);
                c.source = kind == 2 ? word : source + k;
            }
            return uint16_t(first);
        };
        // The second argument is the kind that __glHwUploadVsExtShader later switches on: 0
        // invariant, 1 local constant, 2 bound state, 3 the driver constant.
        for (uint32_t i = 0; i < v.invariant_count; ++i)
            if (used[kVsClassInvariant - 1][i]) invariant_reg[i] = take(Rows(v.invariants[i]), 0, v.invariants[i].value_slot, 0);
        for (uint32_t i = 0; i < sh->constant_count; ++i)
            if (used[kVsClassLocalConstant - 1][i])
                constant_reg[i] = take(Rows(sh->constants[i]), 1, sh->constants[i].value_slot, 0);
        for (uint32_t i = 0; i < v.state_count; ++i) {
            if (!used[kVsClassState - 1][i]) continue;
            // Symbols with the same address share one register and differ only in swizzle, as a
            // light's three attenuation factors do.
            for (uint32_t j = 0; j < i && state_reg[i] == kNoRegister; ++j)
                if (state_reg[j] != kNoRegister && v.state_keys[j].address == v.state_keys[i].address) state_reg[i] = state_reg[j];
            if (state_reg[i] != kNoRegister) continue;
            uint32_t row = 0;
            const uint32_t word = __glHwVsExtStateWord(uint32_t(v.state_keys[i].address), &row);
            // No binding word means the key names no state the upload can fetch, so the shader
            // fails.
            if (!word) {
                ok = false;
                continue;
            }
            state_reg[i] = take(Rows(v.state_symbols[i]), 2, 0, word);
        }
        if (NeedsK()) k_reg = take(1, 3, 0, 0);
        // Temporaries: the referenced locals, then three scratch ones.
        for (uint32_t i = 0; i < sh->local_count; ++i)
            if (used[kVsClassLocal - 1][i]) local_reg[i] = uint16_t(next_temp++);
        scratch = next_temp;
        // The scratch registers are reserved whether or not an operation ends up needing them.
        if (scratch + 3 > kGlVsExtTemporaries) ok = false;
    }

    // The register of a symbol as a source (swizzle from the symbol) or a
    // destination (mask from its type).
    bool Of(const VertexShaderSymbol* s, Operand* o, uint32_t row = 0) {
        uint32_t i;
        const int c = s ? Where(s, &i) : -1;
        // Bits 6-13 of the symbol's flags hold its swizzle, which lets a scalar symbol pick one
        // component of a shared register.
        o->swizzle = (s ? (s->flags >> 6) & 0xFF : kIdentity);
        // Scalars live in x, so writing one leaves the other components alone.
        o->mask = s && VsSymType(*s) == 1 ? 0x1 : 0xF;
        uint16_t reg = kNoRegister;
        switch (c) {
            case kVsClassInput: o->type = kRegInput, reg = input_reg[i]; break;
            case kVsClassVariant: o->type = kRegInput, reg = variant_reg[i]; break;
            case kVsClassInvariant: o->type = kRegConst, reg = invariant_reg[i]; break;
            case kVsClassLocalConstant: o->type = kRegConst, reg = constant_reg[i]; break;
            case kVsClassState: o->type = kRegConst, reg = state_reg[i]; break;
            case kVsClassLocal: o->type = kRegTemp, reg = local_reg[i]; break;
            case kVsClassOutput:
                o->swizzle = kIdentity;
                // Output 0 is the position, 1 and 2 the colours, 3-10 the texture coordinates and
                // the last one fog.
                if (i == 0) o->type = kRegRastOut, reg = 0;
                else if (i == 1 || i == 2) o->type = kRegAttrOut, reg = uint16_t(i - 1);
                else if (i >= 3 && i < 11) o->type = kRegTexCrdOut, reg = uint16_t(i - 3);
                else if (i == kVsOutputs - 1) o->type = kRegRastOut, reg = 1, o->mask = 0x1;  // fog: x only
                break;
            default: break;
        }
        // Reached for an unknown symbol and for one without a register; either ends the
        // translation.
        if (reg == kNoRegister) return ok = false;
        // `row` steps to a later register of a matrix.
        o->reg = reg + row;
        return true;
    }
    // Bits 24-27 of an instruction token count the words after it, the destination plus the
    // sources: an add with two sources starts with 0x03000002.
    void Op(uint32_t opcode, const Operand& d, uint32_t dmask, std::initializer_list<uint32_t> sources) {
        Emit(opcode | uint32_t(sources.size() + 1) << 24);
        Emit(Dst(d.type, d.reg, dmask));
        for (uint32_t w : sources) Emit(w);
    }
    uint32_t S(const Operand& o, bool neg = false) const { return Src(o.type, o.reg, o.swizzle, neg); }
    Operand Temp(uint32_t k) const { return {kRegTemp, scratch + k, kIdentity, 0xF}; }

    // Turns one recorded operation into instructions. Codes below 24 are the operation's distance
    // from GL_OP_INDEX_EXT; the kVsOp codes are the front end's own records.
    void Translate(const VertexShaderOpRecord& r) {
        // Operations that map to one instruction with the sources in the same order. A 0 is either
        // handled by a case below or refused.
        static constexpr uint32_t kGeneric[24] = {0,     0,     0,     kOpDp4, kOpMul, kOpAdd, kOpMad, kOpFrc,
                                                  kOpMax, kOpMin, kOpSge, kOpSlt, 0,     0,      0,      kOpExp,
                                                  kOpLog, kOpPow, kOpRcp, kOpRsq, 0,     kOpCrs, 0,      kOpMov};
        Operand d{}, a{}, b{}, c{};
        if (r.code == kVsOpSetValue) {
            // A value given while recording: kept for the upload.
            uint32_t i;
            const int cls = Where(r.result, &i);
            float values[4];
            // The record stores four floats across `count` and `word`, 4 and 12 bytes, so they are
            // copied as raw bits.
            std::memcpy(&values[0], &r.count, 4);
            std::memcpy(&values[1], r.word, 12);
            // For a matrix the argument picks the row, each row having its own value slot.
            const uint32_t slot = r.result->value_slot + (r.arg & 3);
            if (cls == kVsClassLocalConstant && slot < kVsMaxLocalConstants) std::memcpy(sh->constant_values[slot], values, 16);
            else if (cls == kVsClassInvariant && slot < kVsMaxInvariants) std::memcpy(v.invariant_values[slot], values, 16);
            return;
        }
        if (!Of(r.result, &d)) return;
        // For codes from 24 up only the first source is resolved, whatever `count` holds.
        const uint32_t n = r.code < 24 ? r.count : 1;
        if (n > 3 || (n >= 1 && !Of(r.source[0], &a)) || (n >= 2 && !Of(r.source[1], &b)) ||
            (n >= 3 && !Of(r.source[2], &c)))
            return;
        switch (r.code) {
            case 0: {  // index: B[A]
                if (VsSymType(*r.result) == 3) {
                    ok = false;
                    return;
                }
                // The index goes into the address register first. Bit 13 of the source then asks
                // for relative addressing, and the extra word after it names the address register,
                // which makes the length 3.
                Emit(kOpMova | 2u << 24);
                Emit(Dst(kRegAddr, 0, 0x1));
                Emit(S(a));
                Emit(kOpMov | 3u << 24);
                Emit(Dst(d.type, d.reg, d.mask));
                Emit(S(b) | 1u << 13);
                Emit(Src(kRegAddr, 0, 0x00));
                return;
            }
            case 1: return Op(kOpMov, d, d.mask, {S(a, true)});
            // A full mask is narrowed to x, y and z, so w of a vector result keeps its value.
            case 2: return Op(kOpDp3, d, d.mask == 0xF ? 0x7 : d.mask, {S(a), S(b)});
            case 12: {  // clamp
                // The intermediate goes to a scratch register because the result may be the same
                // register as the upper bound, and an output can't be read back.
                const Operand t = Temp(0);
                Op(kOpMax, t, 0xF, {S(a), S(b)});
                return Op(kOpMin, d, d.mask, {S(t), S(c)});
            }
            case 13: {  // floor: A - frac(A)
                // 2.75 - 0.75 gives 2. The fraction of -1.25 is 0.75, so negative values also go
                // down, to -2.
                const Operand t = Temp(0);
                Op(kOpFrc, t, 0xF, {S(a)});
                return Op(kOpAdd, d, d.mask, {S(a), S(t, true)});
            }
            case 14: {  // round: floor(A + 0.5)
                // Swizzle 0x55 repeats y of the driver constant, 0.5. A value of 2.4 becomes 2.9,
                // less its fraction 0.9 is 2.
                const Operand t0 = Temp(0), t1 = Temp(1);
                Op(kOpAdd, t0, 0xF, {S(a), Src(kRegConst, uint32_t(k_reg), 0x55)});
                Op(kOpFrc, t1, 0xF, {S(t0)});
                return Op(kOpAdd, d, d.mask, {S(t0), S(t1, true)});
            }
            case 20: return Op(kOpAdd, d, d.mask, {S(a), S(b, true)});
            // GL names the matrix first and Direct3D the vector, so the sources swap. The
            // instruction reads four consecutive registers from the one given.
            case 22: return Op(kOpM4x4, d, d.mask, {S(b), Src(a.type, a.reg, kIdentity)});
            case kVsOpSwizzle:
                // One move per group that has components: group 0 copies, group 1 negates and
                // group 2 reads the driver constant. The high half of each word is the write mask
                // and the low byte the swizzle, as VsSwizzle builds them.
                for (uint32_t g = 0; g < 3; ++g) {
                    const uint32_t mask = (r.word[g] >> 16) & 0xF, swizzle = r.word[g] & 0xFF;
                    if (!mask) continue;
                    const uint32_t src = g == 2 ? Src(kRegConst, uint32_t(k_reg), swizzle) : Src(a.type, a.reg, swizzle, g == 1);
                    Op(kOpMov, d, mask & d.mask, {src});
                }
                return;
            case kVsOpWriteMask: return Op(kOpMov, d, r.arg & d.mask, {S(a)});
            case kVsOpInsert: {
                const uint32_t t = VsSymType(*r.result), s = VsSymType(*r.source[0]);
                // A scalar goes into one component of a vector, a vector into one row of a matrix;
                // other type pairs fail.
                if (t == 2 && s == 1) return Op(kOpMov, d, 1u << (r.arg & 3), {S(a)});
                if (t == 3 && s == 2 && Of(r.result, &d, r.arg & 3)) return Op(kOpMov, d, 0xF, {S(a)});
                ok = false;
                return;
            }
            case kVsOpExtract: {
                const uint32_t t = VsSymType(*r.result), s = VsSymType(*r.source[0]);
                // Multiplying by 0x55 repeats the two-bit code in all four places: component 2
                // gives 0xAA.
                if (t == 1 && s == 2) return Op(kOpMov, d, 0x1, {Src(a.type, a.reg, (r.arg & 3) * 0x55)});
                if (t == 2 && s == 3 && Of(r.source[0], &a, r.arg & 3)) return Op(kOpMov, d, 0xF, {Src(a.type, a.reg, kIdentity)});
                ok = false;
                return;
            }
            default:
                // An unknown code fails the whole shader instead of leaving a gap in the
                // instructions.
                if (r.code >= 24 || !kGeneric[r.code]) {
                    ok = false;
                    return;
                }
                if (n == 1) return Op(kGeneric[r.code], d, d.mask, {S(a)});
                if (n == 2) return Op(kGeneric[r.code], d, d.mask, {S(a), S(b)});
                return Op(kGeneric[r.code], d, d.mask, {S(a), S(b), S(c)});
        }
    }

    bool Run() {
        // The record outlives a definition, so the lists of the previous one are emptied before
        // Assign appends to them.
        rec->constant_count = 0;
        rec->input_mask = 0;
        Assign();
        for (uint32_t i = 0; ok && i < v.op_count && i < kVsMaxOps; ++i) Translate(v.ops[i]);
        if (!ok) return false;
        rec->token_count = 0;
        rec->tokens[rec->token_count++] = kVersionVs20;
        for (uint32_t i = 0; i < head_count; ++i) rec->tokens[rec->token_count++] = head[i];
        // Leaves room for the end token after the instructions.
        if (rec->token_count + body_count + 1 > kGlVsExtMaxTokens) return false;
        for (uint32_t i = 0; i < body_count; ++i) rec->tokens[rec->token_count++] = body[i];
        rec->tokens[rec->token_count++] = kOpEnd;
        return true;
    }
};

// The window fold of the stream's position, its constant last in the
// record's list; false when the stream has no room or register for it.
constexpr uint8_t kConstantWindowFold = 4;
// The stream is rewritten into a separate buffer and copied back only on success, so a failed fold
// leaves the record's tokens as they were.
bool FoldPosition(GlContext* ctx, GlHwVsExtShader* r) {
    if (r->constant_count >= kGlVsExtConstants || r->token_count + kClipFoldExtraTokens > kGlVsExtMaxTokens) return false;
    auto* folded = static_cast<uint32_t*>(ctx->os.alloc(ctx, (r->token_count + kClipFoldExtraTokens) * 4));
    if (!folded) return false;
    // Past every register the record's constants take.
    uint32_t first = 0;
    // The fold's constant must not land on a register already in use, so the search starts one
    // past the highest.
    for (uint32_t i = 0; i < r->constant_count; ++i) first = std::max<uint32_t>(first, r->constants[i].reg + 1u);
    int32_t reg = -1;
    const uint32_t n = __glFoldClipPosition(r->tokens, r->token_count, first, folded, &reg);
    if (n) {
        std::memcpy(r->tokens, folded, n * 4);
        r->token_count = n;
        // Entered in the list like any other constant, so the upload loop fills it without a path
        // of its own.
        GlVsExtConstant& c = r->constants[r->constant_count++];
        c = GlVsExtConstant{};
        c.reg = uint16_t(reg);
        c.kind = kConstantWindowFold;
    }
    ctx->os.free(ctx, folded);
    return n != 0;
}

// ---- hooks ----

bool VsBind(GlContext* ctx, ExtVertexShaderObject*, uintptr_t* data) {
    GlHwProgState* ps = ProgOf(ctx);
    if (ps) MakeRecord(ctx, ps, data);
    return false;
}

// With its handle gone, the shader no longer counts as current for drawing while it is being
// redefined.
void VsBegin(GlContext* ctx, ExtVertexShaderObject* sh) {
    GlHwProgState* ps = ProgOf(ctx);
    if (GlHwVsExtShader* r = ps ? RecordOf(DataSlot(ctx, sh)) : nullptr) DeleteLayerShader(ctx, r);
}

// Translates the recorded operations, folds the position and creates the layer shader. Whichever
// step fails, the object becomes invalid and the handle stays 0.
void VsEnd(GlContext* ctx, ExtVertexShaderObject* sh) {
    GlHwProgState* ps = ProgOf(ctx);
    GlHwVsExtShader* r = ps ? MakeRecord(ctx, ps, DataSlot(ctx, sh)) : nullptr;
    if (!r) {
        sh->status |= kVsStatusInvalid;
        return;
    }
    DeleteLayerShader(ctx, r);
    ++r->version;
    // The translator holds two full token arrays and all register tables, so it is taken from the
    // context's allocator rather than the stack.
    auto* t = static_cast<Translator*>(ctx->os.alloc(ctx, sizeof(Translator)));
    if (!t) {
        sh->status |= kVsStatusInvalid;
        return;
    }
    new (t) Translator(ctx, sh, r);
    bool ok = t->Run();
    // The storage came from the context's allocator, so it is destroyed and freed in two steps.
    t->~Translator();
    ctx->os.free(ctx, t);
    if (ok) ok = FoldPosition(ctx, r);
    const int32_t handle = __glHwProgramHandle(2, sh->kind.name);
    GlHwBackEndState* s = __glHwState(ctx);
    if (!ok || handle <= 0 ||
        __glHwLayerShaderOps().create_vs(s->device, handle, r->tokens, r->token_count * 4) != 0) {
        sh->status |= kVsStatusInvalid;
        return;
    }
    r->handle = handle;
    sh->status |= kVsStatusValid;
}

// Sorts the four selectors into plain, negated and constant groups, each with a write mask in
// `high` and two-bit codes in `low`. For (X, -Y, 0, 1) the masks are 1, 2 and 0xC and the codes 0,
// 4 and 0x80.
void VsSwizzle(GlContext* ctx, const GLenum sel[4], uint16_t high[3], uint16_t low[3]) {
    for (int g = 0; g < 3; ++g) high[g] = low[g] = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const GLenum s = sel[k];
        uint32_t group, code;
        if (s >= GL_X_EXT && s <= GL_W_EXT) group = 0, code = s - GL_X_EXT;
        else if (s >= GL_NEGATIVE_X_EXT && s <= GL_NEGATIVE_W_EXT) group = 1, code = s - GL_NEGATIVE_X_EXT;
        else if (s == GL_ZERO_EXT) group = 2, code = 0;
        else if (s == GL_ONE_EXT) group = 2, code = 2;
        else if (s == GL_NEGATIVE_ONE_EXT) group = 2, code = 3;
        else {
            __glSetError(GL_INVALID_ENUM);
            if (ctx->prog) Prog(ctx).vs.current->status |= kVsStatusInvalid;
            // Drops what earlier selectors had already put in, so a bad enum leaves no partial
            // swizzle.
            for (int g = 0; g < 3; ++g) high[g] = low[g] = 0;
            return;
        }
        low[group] = uint16_t(low[group] | code << (2 * k));
        high[group] = uint16_t(high[group] | 1u << k);
    }
}

uint32_t VsWriteMask(GlContext*, const GLenum sel[4]) {
    uint32_t mask = 0;
    for (uint32_t k = 0; k < 4; ++k)
        if (sel[k]) mask |= 1u << k;
    return mask;
}

// Finds or adds the symbol for one piece of GL state. Base, stride, index and offset form the key
// that __glHwVsExtStateWord takes apart, so the strides used here must match the divisors there.
uint32_t State(GlContext* ctx, uintptr_t base, uint32_t stride, uint32_t index, uint32_t offset, GLenum type,
               uint32_t swizzle) {
    const uint32_t regs = type == GL_MATRIX_EXT ? 4 : 1;
    return __glVsFindOrAddStateSymbol(ctx, 0, base, stride, index, offset, uint16_t(kNoRegister), regs, type, swizzle);
}

// Sets the error and returns 0 in place of a symbol.
uint32_t Enum(GlContext*) {
    __glSetError(GL_INVALID_ENUM);
    return 0;
}

// Each light has a stride of 7 rows. Row 4 packs the attenuation factors in x, y, z and the spot
// exponent in w; row 5 holds the spot direction with the cutoff in w, so scalars differ by swizzle
// alone.
uint32_t VsLight(GlContext* ctx, ExtVertexShaderObject*, GLenum light, GLenum value) {
    const uint32_t n = light - GL_LIGHT0;
    switch (value) {
        case GL_AMBIENT: return State(ctx, kGlHwMapLight, 7, n, 0, GL_VECTOR_EXT, kIdentity);
        case GL_DIFFUSE: return State(ctx, kGlHwMapLight, 7, n, 1, GL_VECTOR_EXT, kIdentity);
        case GL_SPECULAR: return State(ctx, kGlHwMapLight, 7, n, 2, GL_VECTOR_EXT, kIdentity);
        case GL_POSITION: return State(ctx, kGlHwMapLight, 7, n, 3, GL_VECTOR_EXT, kIdentity);
        case GL_SPOT_DIRECTION: return State(ctx, kGlHwMapLight, 7, n, 5, GL_VECTOR_EXT, kIdentity);
        case GL_SPOT_EXPONENT: return State(ctx, kGlHwMapLight, 7, n, 4, GL_SCALAR_EXT, 0xFF);
        case GL_SPOT_CUTOFF: return State(ctx, kGlHwMapLight, 7, n, 5, GL_SCALAR_EXT, 0xFF);
        case GL_CONSTANT_ATTENUATION: return State(ctx, kGlHwMapLight, 7, n, 4, GL_SCALAR_EXT, 0x00);
        case GL_LINEAR_ATTENUATION: return State(ctx, kGlHwMapLight, 7, n, 4, GL_SCALAR_EXT, 0x55);
        case GL_QUADRATIC_ATTENUATION: return State(ctx, kGlHwMapLight, 7, n, 4, GL_SCALAR_EXT, 0xAA);
        default: return Enum(ctx);
    }
}

uint32_t VsTexGen(GlContext* ctx, ExtVertexShaderObject*, uint32_t coord, GLenum value, GLenum unit) {
    // `unit` counts from 0 here, unlike in VsTextureUnit, which subtracts GL_TEXTURE0.
    if (coord > 3 || unit >= kGlHwMaxUnits) return Enum(ctx);
    // Each unit has eight rows, the four eye planes followed by the four object planes.
    if (value == GL_EYE_PLANE) return State(ctx, kGlHwMapTexGen + coord, 8, unit, 0, GL_VECTOR_EXT, kIdentity);
    if (value == GL_OBJECT_PLANE) return State(ctx, kGlHwMapTexGen + coord, 8, unit, 4, GL_VECTOR_EXT, kIdentity);
    return Enum(ctx);
}

uint32_t VsTextureUnit(GlContext* ctx, ExtVertexShaderObject*, GLenum unit, GLenum) {
    const uint32_t u = unit - GL_TEXTURE0;
    if (u >= kGlHwMaxUnits) return Enum(ctx);
    return State(ctx, kGlHwMapTexture, 16, u, 0, GL_MATRIX_EXT, kIdentity);
}

uint32_t VsParameter(GlContext* ctx, ExtVertexShaderObject*, GLenum value) {
    switch (value) {
        case GL_LIGHT_MODEL_AMBIENT: return State(ctx, kGlHwMapLightModel, 0, 0, 0, GL_VECTOR_EXT, kIdentity);
        // Density, start and end are x, y and z of one fog row; the colour is a row of its own.
        case GL_FOG_DENSITY: return State(ctx, kGlHwMapFog + 1, 0, 0, 0, GL_SCALAR_EXT, 0x00);
        case GL_FOG_START: return State(ctx, kGlHwMapFog + 1, 0, 0, 0, GL_SCALAR_EXT, 0x55);
        case GL_FOG_END: return State(ctx, kGlHwMapFog + 1, 0, 0, 0, GL_SCALAR_EXT, 0xAA);
        case GL_FOG_COLOR: return State(ctx, kGlHwMapFog, 0, 0, 0, GL_VECTOR_EXT, kIdentity);
        case GL_MODELVIEW_MATRIX: return State(ctx, kGlHwMapModelview, 0, 0, 0, GL_MATRIX_EXT, kIdentity);
        case GL_PROJECTION_MATRIX: return State(ctx, kGlHwMapProjection, 0, 0, 0, GL_MATRIX_EXT, kIdentity);
        case GL_MVP_MATRIX_EXT: return State(ctx, kGlHwMapMvp, 0, 0, 0, GL_MATRIX_EXT, kIdentity);
        default:
            if (value >= GL_CLIP_PLANE0 && value < GL_CLIP_PLANE0 + kGlHwMaxClipPlanes)
                return State(ctx, kGlHwMapClip, 1, value - GL_CLIP_PLANE0, 0, GL_VECTOR_EXT, kIdentity);
            return Enum(ctx);
    }
}

void ShaderDetach(GlContext* ctx, uintptr_t* data) {
    GlHwProgState* ps = ProgOf(ctx);
    // One hook serves both extensions: data that is not a vertex-shader record is offered to the
    // fragment-shader side.
    if (GlHwVsExtShader* r = ps ? RecordOf(data) : nullptr) FreeRecord(ctx, ps, r);
    else __glHwReleaseFsAtiRecord(ctx, data);
}

}  // namespace

// Turns a state key back into the compiler's binding word, or 0 when the key matches no range. For
// light 2's spot direction the key is 7 * 2 + 5 = 19 past the base, giving item 19 % 7 + 1 = 6 of
// light 19 / 7 = 2.
uint32_t __glHwVsExtStateWord(uint32_t key, uint32_t* row) {
    *row = 0;
    auto in = [key](uint32_t base, uint32_t count) { return key >= base && key < base + count; };
    if (in(kGlHwMapMaterial, 10))
        return PcStateWord(kPcStateMaterial, (key - kGlHwMapMaterial) % 5 + 1, 0, (key - kGlHwMapMaterial) / 5);
    if (in(kGlHwMapLight, 7 * kGlHwMaxLights))
        return PcStateWord(kPcStateLight, (key - kGlHwMapLight) % 7 + 1, (key - kGlHwMapLight) / 7, 0);
    if (key == kGlHwMapLightModel) return PcStateWord(kPcStateLightModel, 1, 0, 0);
    if (key == kGlHwMapFog) return PcStateWord(kPcStateFog, 1, 0, 0);
    if (key == kGlHwMapFog + 1) return PcStateWord(kPcStateFog, 2, 0, 0);
    if (key == kGlHwMapModelview) return PcStateWord(kPcStateMatrix, 1, 0, 0);
    if (key == kGlHwMapProjection) return PcStateWord(kPcStateMatrix, 2, 0, 0);
    if (key == kGlHwMapMvp) return PcStateWord(kPcStateMatrix, 3, 0, 0);
    // Only the first key of a texture matrix is accepted; its rows are told apart later by the
    // constant's `row`.
    if (in(kGlHwMapTexture, 16 * kGlHwMaxUnits) && (key - kGlHwMapTexture) % 16 == 0)
        return PcStateWord(kPcStateMatrix, 4, (key - kGlHwMapTexture) / 16, 0);
    if (in(kGlHwMapTexGen, 8 * kGlHwMaxUnits)) {
        // For k = 13 the unit is 1, the item 5 / 4 + 1 = 2 (object plane) and the coordinate 13 %
        // 4 = 1.
        const uint32_t k = key - kGlHwMapTexGen;
        return PcStateWord(kPcStateTexGen, (k % 8) / 4 + 1, k / 8, k % 4);
    }
    if (in(kGlHwMapClip, kGlHwMaxClipPlanes)) return PcStateWord(kPcStateClip, 1, key - kGlHwMapClip, 0);
    return 0;
}

void __glHwVsExtHooks(GlProgramHooks* h) {
    h->vs_bind = &VsBind;
    h->vs_begin = &VsBegin;
    h->vs_end = &VsEnd;
    h->vs_swizzle = &VsSwizzle;
    h->vs_write_mask = &VsWriteMask;
    h->vs_light_parameter = &VsLight;
    h->vs_texgen_parameter = &VsTexGen;
    h->vs_texture_unit_parameter = &VsTextureUnit;
    h->vs_parameter = &VsParameter;
    h->shader_detach = &ShaderDetach;
}

// Each call unlinks the head, so the loop ends with an empty list.
void __glHwFreeVsExtShaders(GlContext* ctx, GlHwProgState* ps) {
    while (ps->vs_shaders) FreeRecord(ctx, ps, ps->vs_shaders);
}

GlHwVsExtShader* __glHwCurrentVsExtShader(GlContext* ctx) {
    if (!ctx->prog) return nullptr;
    // in_force is read only after this call has refreshed it.
    __glUpdateVertexShaderActive(ctx);
    GlVsState& v = Prog(ctx).vs;
    if (!v.in_force || !v.current) return nullptr;
    GlHwVsExtShader* r = RecordOf(DataSlot(ctx, v.current));
    return r && r->handle ? r : nullptr;
}

// Works out each constant's present value and sends it if it differs from the last one sent, or
// regardless when `all` is set. The record must belong to the current shader, as local constants
// are read through v.current.
void __glHwUploadVsExtShader(GlContext* ctx, GlHwBackEndState* s, GlHwVsExtShader* r, bool all) {
    static constexpr float kDriverConstant[4] = {0.0f, 0.5f, 1.0f, -1.0f};
    const GlFfLayerOps& ops = __glHwLayerShaderOps();
    GlVsState& v = Prog(ctx).vs;
    for (uint32_t i = 0; i < r->constant_count; ++i) {
        GlVsExtConstant& c = r->constants[i];
        float value[4];
        switch (c.kind) {
            case kConstantWindowFold: __glHwWindowFold(ctx, s, value); break;
            // The remainder keeps the index inside the table.
            case 0: std::memcpy(value, v.invariant_values[c.source % kVsMaxInvariants], 16); break;
            case 1: std::memcpy(value, v.current->constant_values[c.source % kVsMaxLocalConstants], 16); break;
            case 2: __glHwStateBindingValue(ctx, c.source, c.row, value); break;
            default: std::memcpy(value, kDriverConstant, 16); break;
        }
        // A comparison of bits, so a NaN that hasn't changed is not sent again.
        if (all || std::memcmp(value, c.sent, 16) != 0) {
            std::memcpy(c.sent, value, 16);
            ops.vs_constants(s->device, c.reg, 1, value);
        }
    }
}
