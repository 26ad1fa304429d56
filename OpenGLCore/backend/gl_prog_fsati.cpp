// The fragment-shader extension's back end.
#include "OpenGLCore/backend/gl_prog_fsati.h"

#include <cstring>
#include <new>

#include "OpenGLCore/backend/gl_ff_layer.h"
#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_prog_arb.h"
#include "OpenGLCore/backend/gl_prog_bind.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/program/prog_state.h"

namespace {

// Direct3D 9 token values. In the version token the high word 0xFFFF marks a pixel shader and the
// low word holds major version 1 and minor version 4.
constexpr uint32_t kVersionPs14 = 0xFFFF0104;
constexpr uint32_t kOpMov = 1, kOpAdd = 2, kOpSub = 3, kOpMad = 4, kOpMul = 5, kOpDp3 = 8, kOpDp4 = 9, kOpLrp = 18,
                   kOpTexCoord = 64, kOpTex = 66, kOpCnd = 80, kOpDef = 81, kOpCmp = 88, kOpEnd = 0xFFFF;
constexpr uint32_t kRegTemp = 0, kRegInput = 1, kRegConst = 2, kRegTexture = 3;
// Bit 30 of an instruction token pairs it with the instruction before it, so an alpha operation
// can share a slot with a colour one.
constexpr uint32_t kCoIssue = 0x40000000u;
constexpr uint32_t kTemps = 6, kTexUnits = 6, kUserConstants = 8;
// Source modifier codes of a texture coordinate: divide by its third or by its fourth component.
constexpr uint32_t kSmDz = 9, kSmDw = 10;
// Indexes GlHwFsAtiShader::block. FsEnd joins the blocks in this same order.
enum Block { kTex1 = 0, kAlu1 = 1, kTex2 = 2, kAlu2 = 3 };

// Bit 31 is set in every parameter token, the register type sits in bits 28-30 and the number in
// the low 11 bits. Constant 7 gives 0xA0000007.
uint32_t Reg(uint32_t type, uint32_t n) { return 0x80000000u | (type & 7) << 28 | (n & 0x7FF); }
// `mod` must already be in place (saturate in bit 20, shift in bits 24-27), as DestModifier
// returns it. Temporary 2 with mask 0x7 gives 0x80070002.
uint32_t Dst(uint32_t type, uint32_t n, uint32_t mask, uint32_t mod = 0) { return Reg(type, n) | mask << 16 | mod; }
// Two swizzle bits per component from bit 16, the modifier code from bit 24. Temporary 1
// unswizzled with modifier 1 gives 0x81E40001.
uint32_t Src(uint32_t type, uint32_t n, uint32_t swizzle, uint32_t modifier = 0) {
    return Reg(type, n) | swizzle << 16 | modifier << 24;
}

// The slot word can hold a record of either shader extension, so the magic is compared before the
// pointer is used as this type. An empty slot, a null slot and a record of the other kind all give
// null.
GlHwFsAtiShader* RecordOf(uintptr_t* slot) {
    auto* r = slot ? reinterpret_cast<GlHwFsAtiShader*>(*slot) : nullptr;
    return r && r->magic == kGlFsAtiMagic ? r : nullptr;
}
GlHwFsAtiShader* RecordOf(GlContext* ctx, AtiFragmentShaderObject* sh) {
    return RecordOf(__glHwContextData(ctx, &sh->kind.head));
}

// The record goes along as owner so that the pixel stage can forget it when this shader is the
// current one. Clearing the handle makes a second call do nothing.
void DeleteLayerShader(GlContext* ctx, GlHwFsAtiShader* r) {
    if (!r->handle) return;
    __glHwDeleteStageShader(ctx, __glHwState(ctx), 1, r->handle, r);
    r->handle = 0;
}

// The layer shader goes first, while the record still exists to be named as its owner. Then the
// record leaves the context's list, and its slot is cleared so that RecordOf finds nothing there
// afterwards.
void FreeRecord(GlContext* ctx, GlHwProgState* ps, GlHwFsAtiShader* r, AtiFragmentShaderObject* sh) {
    DeleteLayerShader(ctx, r);
    // Walking the links rather than the records lets the head and a middle record be unlinked by
    // the same assignment.
    for (GlHwFsAtiShader** link = &ps->fs_shaders; *link; link = &(*link)->next)
        if (*link == r) {
            *link = r->next;
            break;
        }
    if (r->slot) *r->slot = 0;
    if (sh && sh->backend == r) sh->backend = nullptr;
    ctx->os.free(ctx, r);
}

// Appends an operation whole or not at all: with 256 tokens per block, four words fit at count 252
// and are refused at 253. A refusal sets only the record's error bit, which makes FsEnd return
// false.
void Emit(GlHwFsAtiShader* r, Block b, std::initializer_list<uint32_t> words) {
    GlFsAtiBlock& k = r->block[b];
    if (k.count + words.size() > kGlFsAtiPassTokens) {
        r->error |= 1;
        return;
    }
    for (uint32_t w : words) k.tokens[k.count++] = w;
}

// State 5 is the texture part of the second pass and state 4 its arithmetic part.
bool SecondPass(const GlHwFsAtiShader* r) { return r->state == 5 || r->state == 4; }

// The pass machine: false when the operation may not come here.
bool Step(GlHwFsAtiShader* r, bool texture) {
    // Texture, arithmetic, texture, arithmetic walks the states 1, 3, 2, 5, 4. A shader may open
    // with arithmetic (1 to 2), and it is a texture operation after arithmetic that opens the
    // second pass (2 to 5).
    switch (r->state) {
        case 1:
        case 3: r->state = texture ? 3 : 2; return true;
        case 2: r->state = texture ? 5 : 2; return true;
        case 5: r->state = texture ? 5 : 4; return true;
        // A texture operation here would need a third pass. State 0 has no case of its own, so
        // every later operation is refused too until FsBegin sets state 1 again.
        case 4: if (!texture) return true; r->state = 0; return false;
        default: return false;
    }
}

// The error bit stops FsEnd from creating a layer shader, and the status bit marks the object
// itself as invalid.
void Fail(AtiFragmentShaderObject* sh, GlHwFsAtiShader* r) {
    r->error |= 1;
    sh->status |= kFsStatusInvalid;
}

// One source argument {value, replicate, modifier}: its token, false when refused.
bool Argument(GlHwFsAtiShader* r, AtiFragmentShaderObject* sh, const GLuint* a, uint32_t* token, uint32_t* reads) {
    uint32_t swizzle;
    // The swizzle holds two bits per component, x lowest: 0xE4 keeps x, y, z, w in place and 0xAA
    // repeats z four times. `reads` is the matching component mask, used below to find reads of
    // unwritten components.
    switch (a[1]) {
        case GL_NONE: swizzle = 0xE4, *reads = 0xF; break;
        case GL_RED: swizzle = 0x00, *reads = 0x1; break;
        case GL_GREEN: swizzle = 0x55, *reads = 0x2; break;
        case GL_BLUE: swizzle = 0xAA, *reads = 0x4; break;
        case GL_ALPHA: swizzle = 0xFF, *reads = 0x8; break;
        default: return false;
    }
    // The argument's modifier bits combine into a single Direct3D source modifier code. Bias with
    // 2X is code 4, 2(x - 0.5), which turns 0.75 into 0.5 and 0 into -1.
    uint32_t modifier;
    switch (a[2]) {
        case 0: modifier = 0; break;
        case GL_2X_BIT_ATI: modifier = 7; break;
        case GL_COMP_BIT_ATI: modifier = 6; break;
        case GL_NEGATE_BIT_ATI: modifier = 1; break;
        case GL_2X_BIT_ATI | GL_NEGATE_BIT_ATI: modifier = 8; break;
        case GL_BIAS_BIT_ATI: modifier = 2; break;
        case GL_2X_BIT_ATI | GL_BIAS_BIT_ATI: modifier = 4; break;
        case GL_BIAS_BIT_ATI | GL_NEGATE_BIT_ATI: modifier = 3; break;
        case GL_2X_BIT_ATI | GL_BIAS_BIT_ATI | GL_NEGATE_BIT_ATI: modifier = 5; break;
        default: return false;  // combinations with no source modifier of the pixel model
    }
    const GLuint v = a[0];
    // ArithmeticOp calls this before Step. The pass is already right, since arithmetic leads
    // states 1, 3 and 2 to state 2 and keeps 5 and 4 in the second pass.
    const bool second = SecondPass(r);
    if (v >= GL_REG_0_ATI && v < GL_REG_0_ATI + kTemps) {
        const uint32_t n = v - GL_REG_0_ATI;
        // The masks below hold four bits per register, so alpha of register 2 is 0x8 << 8 = 0x800.
        const uint32_t p = second ? 1 : 0;
        // The second pass reads what the first wrote: only components
        // neither pass has written yet start as (0, 0, 0, 1).
        r->unwritten_read[p] |= (*reads << 4 * n) & ~r->written[p] & ~(p ? r->written[0] : 0u);
        *token = Src(kRegTemp, n, swizzle, modifier);
        return true;
    }
    *reads = 0;
    if (v >= GL_CON_0_ATI && v < GL_CON_0_ATI + kUserConstants) {
        const uint32_t n = v - GL_CON_0_ATI;
        // Constant 7 has one owner per shader. Once GL_ZERO or GL_ONE has claimed it, the
        // application can't read it, and the test further down refuses the reverse order.
        if (n == kGlFsAtiDriverConstant && r->driver_constant) return false;
        r->used |= 1u << n;
        *token = Src(kRegConst, n, swizzle, modifier);
        return true;
    }
    // Both values come from the constant (0, 0, 0, 1): repeating x gives 0 and repeating w gives
    // 1. The argument's own replicate is dropped, as every component is equal anyway.
    if (v == GL_ZERO || v == GL_ONE) {
        if ((r->used | r->defined) & (1u << kGlFsAtiDriverConstant)) return false;
        r->driver_constant = true;
        *token = Src(kRegConst, kGlFsAtiDriverConstant, v == GL_ZERO ? 0x00 : 0xFF, modifier);
        return true;
    }
    if (v == GL_PRIMARY_COLOR_ARB || v == GL_SECONDARY_INTERPOLATOR_ATI) {
        // Only reads in the first pass leave a mark in the object's status, a separate bit for
        // each interpolator.
        if (!second) sh->status |= v == GL_PRIMARY_COLOR_ARB ? 0x10 : 0x20;
        *token = Src(kRegInput, v == GL_PRIMARY_COLOR_ARB ? 0 : 1, swizzle, modifier);
        return true;
    }
    return false;
}

// The shift is a signed four-bit power of two, so 15, 14 and 13 stand for -1, -2 and -3: a half, a
// quarter and an eighth. GL_HALF_BIT_ATI with saturate gives 0x0F100000. Two scales at once, or an
// unknown bit, clear `ok`.
uint32_t DestModifier(uint32_t mod, bool* ok) {
    uint32_t token = (mod & GL_SATURATE_BIT_ATI) ? 1u << 20 : 0;
    uint32_t shift = 0, shifts = 0;
    const uint32_t kinds[6][2] = {{GL_2X_BIT_ATI, 1}, {GL_4X_BIT_ATI, 2}, {GL_8X_BIT_ATI, 3},
                                  {GL_HALF_BIT_ATI, 15}, {GL_QUARTER_BIT_ATI, 14}, {GL_EIGHTH_BIT_ATI, 13}};
    for (const auto& k : kinds)
        if (mod & k[0]) shift = k[1], ++shifts;
    *ok = shifts <= 1 && !(mod & ~(GL_SATURATE_BIT_ATI | 0x3Fu));
    return token | shift << 24;
}

// Translates one colour or alpha operation into the arithmetic block of the current pass.
// Everything is checked before Step, so an operation with a bad argument leaves the pass machine
// where it was.
void ArithmeticOp(GlContext* ctx, AtiFragmentShaderObject* sh, uint32_t arity, const GLuint* args, bool alpha) {
    GlHwFsAtiShader* r = RecordOf(ctx, sh);
    if (!r) return;
    const GLuint op = args[0], dst = args[1];
    // A colour operation's arguments start {op, dst, mask, modifier}; an alpha operation has no
    // mask. The modifier is therefore at head - 1, and the three-word sources follow from `head`.
    const uint32_t head = alpha ? 3 : 4;
    static constexpr uint32_t kOps[12] = {kOpMov, 0, kOpAdd, kOpMul, kOpSub, kOpDp3, kOpDp4, kOpMad, kOpLrp, kOpCnd, kOpCmp, 0};
    // An operation below GL_MOV_ATI wraps to a huge index and fails the range test; a 0 in the
    // table refuses the ones with no translation.
    const uint32_t index = op - GL_MOV_ATI;
    bool ok = index < 12 && kOps[index] && dst >= GL_REG_0_ATI && dst < GL_REG_0_ATI + kTemps && arity >= 1 && arity <= 3;
    // GL_NONE as the colour mask means all of red, green and blue. Alpha is written only by alpha
    // operations.
    uint32_t mask = alpha ? 0x8 : (args[2] == GL_NONE ? 0x7 : args[2] & 0x7);
    const uint32_t dmod = ok ? DestModifier(args[head - 1], &ok) : 0;
    uint32_t src[3] = {}, reads[3] = {};
    for (uint32_t i = 0; ok && i < arity; ++i) ok = Argument(r, sh, args + head + 3 * i, &src[i], &reads[i]);
    // Pairing with the colour operation before.
    uint32_t coissue = 0;
    if (ok && alpha) {
        // After a colour DOT4 only an alpha DOT4 may follow, and an alpha DOT3 needs a colour DOT3
        // just before it. Only a plain colour operation gets the pairing bit on its alpha partner.
        if ((r->pending == 4 && op != GL_DOT4_ATI) || (op == GL_DOT3_ATI && r->pending != 3)) ok = false;
        else if (r->pending == 1) coissue = kCoIssue;
    }
    if (!ok || !Step(r, false)) return Fail(sh, r);
    const uint32_t p = SecondPass(r) ? 1 : 0;
    GlFsState& f = Prog(ctx).fs;
    if (!alpha) {
        r->pending = op == GL_DOT3_ATI ? 3 : op == GL_DOT4_ATI ? 4 : 1;
        ++f.counters[p];
    } else {
        // An alpha operation that follows a colour one shares its count: colour then alpha counts
        // 1, two alphas in a row count 2.
        if (r->pending == 0) ++f.counters[p];
        r->pending = 0;
    }
    const uint32_t n = dst - GL_REG_0_ATI;
    const uint32_t d = Dst(kRegTemp, n, mask, dmod);
    const Block b = p ? kAlu2 : kAlu1;
    // Instruction tokens of this shader version carry no length, unlike those the vertex
    // translator builds.
    const uint32_t code = kOps[index] | coissue;
    // GL passes the tested value as the third argument and Direct3D wants it first, so the sources
    // rotate. cnd compares it with 0.5 and cmp with 0.
    if (op == GL_CND_ATI || op == GL_CND0_ATI) {
        if (arity != 3) return Fail(sh, r);
        Emit(r, b, {code, d, src[2], src[0], src[1]});
    } else if (arity == 1) {
        Emit(r, b, {code, d, src[0]});
    } else if (arity == 2) {
        Emit(r, b, {code, d, src[0], src[1]});
    } else {
        Emit(r, b, {code, d, src[0], src[1], src[2]});
    }
    // Marked only after the arguments were examined, so an operation that reads its own still
    // unwritten destination counts as reading an unwritten component.
    r->written[p] |= mask << 4 * n;
}

// Translates a texture coordinate pass or a texture sample into the texture block of its pass.
void TextureOp(GlContext* ctx, AtiFragmentShaderObject* sh, GLuint dst, GLuint coord, GLenum swizzle, bool sample) {
    GlHwFsAtiShader* r = RecordOf(ctx, sh);
    if (!r) return;
    // A name below GL_REG_0_ATI wraps to a large number, so a single comparison checks both ends.
    const uint32_t n = dst - GL_REG_0_ATI;
    uint32_t sw = 0xE4, modifier = 0;
    bool ok = n < kTemps;
    switch (swizzle - GL_SWIZZLE_STR_ATI) {
        case 0: break;
        // 0xF4 selects x, y, w, w and so puts q where r would be. The two cases below also divide,
        // by r and by q.
        case 1: sw = 0xF4; break;
        case 2: modifier = kSmDz; break;
        case 3: sw = 0xF4, modifier = kSmDw; break;
        default: ok = false; break;
    }
    uint32_t source = 0;
    if (coord >= GL_TEXTURE0 && coord < GL_TEXTURE0 + kTexUnits) source = Src(kRegTexture, coord - GL_TEXTURE0, sw, modifier);
    else if (coord >= GL_REG_0_ATI && coord < GL_REG_0_ATI + kTemps && (r->state == 2 || r->state == 5))  // second pass only
        source = Src(kRegTemp, coord - GL_REG_0_ATI, sw, modifier);
    else ok = false;
    if (!ok || !Step(r, true)) {
        sh->hook_error |= 1;
        return Fail(sh, r);
    }
    // Taken after Step, because a texture operation in state 2 is the one that moves the shader
    // into the second pass.
    const uint32_t p = SecondPass(r) ? 1 : 0;
    // A register may be the destination of only one texture operation per pass.
    if (r->tex_written[p] & (1u << n)) {
        sh->hook_error |= 1;
        return Fail(sh, r);
    }
    if (p) sh->status |= 0x8;
    r->tex_written[p] |= 1u << n;
    // A texture operation ends any pairing, so an alpha operation after it counts on its own.
    r->pending = 0;
    // One destination per register and pass limits this list to six entries. `at` is taken before
    // Emit and so points at the operation's opcode.
    if (p && r->tex2_count < sizeof r->tex2 / sizeof r->tex2[0]) {
        const bool reg = coord >= GL_REG_0_ATI && coord < GL_REG_0_ATI + kTemps;
        r->tex2[r->tex2_count++] = {uint8_t(n), reg ? uint8_t(coord - GL_REG_0_ATI) : kGlFsAtiNoRegister,
                                    uint16_t(r->block[kTex2].count)};
    }
    Emit(r, p ? kTex2 : kTex1, {sample ? kOpTex : kOpTexCoord, Dst(kRegTemp, n, sample ? 0xF : 0x7), source});
    r->written[p] |= 0xFu << 4 * n;
}

// The second pass's texture operations all read their coordinates as the
// first pass left them, but run one after another: an operation whose
// destination a later one takes as its coordinate first copies that
// register into a free one, which the later operation reads instead. A
// free register is one no second-pass texture operation names and no
// value of the first pass or read of an unwritten component needs; the
// search goes upward from the last one chosen. False when none is free.
bool CopySecondPassCoordinates(GlHwFsAtiShader* r, GlFsAtiBlock* out) {
    const GlFsAtiBlock& in = r->block[kTex2];
    // One bit per register that can't hold a copy. A register written only by the second pass's
    // arithmetic stays free, as the copy has been read by then.
    uint32_t busy = 0;
    for (uint32_t i = 0; i < r->tex2_count; ++i) {
        busy |= 1u << r->tex2[i].dest;
        if (r->tex2[i].coord != kGlFsAtiNoRegister) busy |= 1u << r->tex2[i].coord;
    }
    for (uint32_t reg = 0; reg < kTemps; ++reg)
        if (((r->written[0] | r->unwritten_read[0] | r->unwritten_read[1]) >> 4 * reg) & 0xF) busy |= 1u << reg;
    uint32_t tokens[kGlFsAtiPassTokens];
    // Sources are patched in this copy, which leaves the block in the record as it was recorded.
    std::memcpy(tokens, in.tokens, in.count * 4);
    out->count = 0;
    uint32_t next = 0;
    for (uint32_t i = 0; i < r->tex2_count; ++i) {
        const uint32_t dest = r->tex2[i].dest;
        bool read_later = false;
        // Only later operations count: one that uses its own destination as coordinate reads it
        // before writing it.
        for (uint32_t j = i + 1; j < r->tex2_count; ++j) read_later |= r->tex2[j].coord == dest;
        if (read_later) {
            while (next < kTemps && (busy >> next & 1)) ++next;
            if (next >= kTemps || out->count + 3 > kGlFsAtiPassTokens) return false;
            busy |= 1u << next;
            // Take "r0 from r1" followed by "r1 from r0", with r2 free: the result is mov r2, r0,
            // then r0 from r1, then r1 from r2.
            out->tokens[out->count++] = kOpMov;
            out->tokens[out->count++] = Dst(kRegTemp, next, 0xF);
            out->tokens[out->count++] = Src(kRegTemp, dest, 0xE4);
            for (uint32_t j = i + 1; j < r->tex2_count; ++j)
                if (r->tex2[j].coord == dest) {
                    // A texture operation is opcode, destination, source, so its source is two
                    // words in. Only the register number changes; swizzle and divide modifier
                    // stay.
                    uint32_t& src = tokens[r->tex2[j].at + 2];
                    src = (src & ~0x7FFu) | next;
                    // The later operation now depends on the copy, so it no longer matches when
                    // this destination is looked up.
                    r->tex2[j].coord = uint8_t(next);
                }
        }
        const uint32_t end = i + 1 < r->tex2_count ? r->tex2[i + 1].at : in.count;
        for (uint32_t k = r->tex2[i].at; k < end; ++k) {
            if (out->count >= kGlFsAtiPassTokens) return false;
            out->tokens[out->count++] = tokens[k];
        }
    }
    return true;
}

// ---- hooks ----

bool FsBind(GlContext* ctx, AtiFragmentShaderObject* sh, uintptr_t* data) {
    GlHwProgState* ps = __glHwProgState(ctx);
    if (!ps || !data) return false;
    // A slot that is already filled keeps its record, so binding the shader again doesn't lose its
    // translation.
    if (!*data) {
        void* block = ctx->os.calloc(ctx, 1, sizeof(GlHwFsAtiShader));
        if (!block) return false;
        auto* r = new (block) GlHwFsAtiShader{};
        r->magic = kGlFsAtiMagic;
        r->slot = data;
        r->next = ps->fs_shaders;
        ps->fs_shaders = r;
        *data = reinterpret_cast<uintptr_t>(r);
    }
    // Null when the slot holds a record of the other extension.
    sh->backend = RecordOf(data);
    return false;
}

void FsBegin(GlContext* ctx, AtiFragmentShaderObject* sh) {
    GlHwFsAtiShader* r = RecordOf(ctx, sh);
    if (!r) return;
    // Must come before the memset, which would wipe the handle and leave the layer shader without
    // an owner.
    DeleteLayerShader(ctx, r);
    const uint32_t magic = r->magic, version = r->version;
    uintptr_t* slot = r->slot;
    GlHwFsAtiShader* next = r->next;
    // Everything from the last definition goes, including the sent constants. The magic, slot and
    // list link are put back because the context's list and the slot still refer to this record.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->magic = magic;
    r->version = version + 1;
    r->slot = slot;
    r->next = next;
    r->state = 1;
}

void FsPass(GlContext* ctx, AtiFragmentShaderObject* sh, GLuint dst, GLuint coord, GLenum swizzle) {
    TextureOp(ctx, sh, dst, coord, swizzle, false);
}
void FsSample(GlContext* ctx, AtiFragmentShaderObject* sh, GLuint dst, GLuint interp, GLenum swizzle) {
    TextureOp(ctx, sh, dst, interp, swizzle, true);
}
void FsColor(GlContext* ctx, AtiFragmentShaderObject* sh, uint32_t arity, const GLuint* args) {
    ArithmeticOp(ctx, sh, arity, args, false);
}
void FsAlpha(GlContext* ctx, AtiFragmentShaderObject* sh, uint32_t arity, const GLuint* args) {
    ArithmeticOp(ctx, sh, arity, args, true);
}

void FsConstant(GlContext* ctx, AtiFragmentShaderObject* sh, uint32_t slot, const GLfloat value[4]) {
    GlHwFsAtiShader* r = RecordOf(ctx, sh);
    if (!r) return;
    // The driver's constant is not the application's.
    if (slot >= kUserConstants || (slot == kGlFsAtiDriverConstant && r->driver_constant)) return Fail(sh, r);
    // A constant set twice keeps its last value. FsEnd writes it into the stream, so it is not
    // uploaded at draw time.
    r->defined |= 1u << slot;
    std::memcpy(r->defined_value[slot], value, 16);
}

// Joins version, constant definitions, both passes and the end token into one stream and creates
// the layer shader. Each failure returns false with the handle still 0.
bool FsEnd(GlContext* ctx, AtiFragmentShaderObject* sh) {
    GlHwFsAtiShader* r = RecordOf(ctx, sh);
    GlHwBackEndState* s = __glHwState(ctx);
    if (!r || !s || (r->error & 1)) return false;
    const bool init = r->unwritten_read[0] || r->unwritten_read[1];
    // Tested again here because reads of unwritten components, which also need constant 7, are
    // only known in full once the definition is complete.
    if ((init || r->driver_constant) && ((r->used | r->defined) & (1u << kGlFsAtiDriverConstant))) return false;
    uint32_t* out = r->tokens;
    uint32_t n = 0;
    const uint32_t capacity = sizeof r->tokens / 4;
    // Counts words past the capacity without storing them, so one comparison at the end detects an
    // overflow.
    auto put = [&](uint32_t w) {
        if (n < capacity) out[n] = w;
        ++n;
    };
    auto def = [&](uint32_t reg, const float* v) {
        put(kOpDef);
        put(Dst(kRegConst, reg, 0xF));
        for (int k = 0; k < 4; ++k) {
            uint32_t bits;
            std::memcpy(&bits, &v[k], 4);
            put(bits);
        }
    };
    put(kVersionPs14);
    // Constant definitions have to stand ahead of the instructions that read them.
    for (uint32_t c = 0; c < kUserConstants; ++c)
        if (r->defined & (1u << c)) def(c, r->defined_value[c]);
    static constexpr float kDriverValue[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (init || r->driver_constant) def(kGlFsAtiDriverConstant, kDriverValue);
    GlFsAtiBlock tex2;
    if (!CopySecondPassCoordinates(r, &tex2)) return false;
    // Each pass: its texture block, the components it reads before writing
    // them set to (0, 0, 0, 1), then its arithmetic.
    for (uint32_t p = 0; p < 2; ++p) {
        const GlFsAtiBlock& tex = p ? tex2 : r->block[kTex1];
        for (uint32_t i = 0; i < tex.count; ++i) put(tex.tokens[i]);
        for (uint32_t reg = 0; reg < kTemps; ++reg) {
            // Only the missing components are set: a mask of 0x8 writes alpha alone and keeps the
            // colour already there.
            const uint32_t mask = (r->unwritten_read[p] >> 4 * reg) & 0xF;
            if (mask) {
                put(kOpMov);
                put(Dst(kRegTemp, reg, mask));
                put(Src(kRegConst, kGlFsAtiDriverConstant, 0xE4));
            }
        }
        const GlFsAtiBlock& alu = r->block[p ? kAlu2 : kAlu1];
        for (uint32_t i = 0; i < alu.count; ++i) put(alu.tokens[i]);
    }
    put(kOpEnd);
    if (n > capacity) return false;
    r->token_count = n;
    const int32_t handle = __glHwProgramHandle(3, sh->kind.name);
    if (handle <= 0 || __glHwLayerShaderOps().create_ps(s->device, handle, r->tokens, n * 4) != 0) return false;
    // Stored only once the layer has accepted the shader, so a nonzero handle means there is
    // something to bind and to delete.
    r->handle = handle;
    return true;
}

// Nothing to do: records are freed when a context's data is detached or through
// __glHwFreeFsAtiShaders.
void FsRelease(GlContext*, AtiFragmentShaderObject*) {}

}  // namespace

// No detach hook is set here. The vertex-shader extension's ShaderDetach serves both kinds of
// record.
void __glHwFsAtiHooks(GlProgramHooks* h) {
    h->fs_bind = &FsBind;
    h->fs_begin = &FsBegin;
    h->fs_end = &FsEnd;
    h->fs_pass_tex_coord = &FsPass;
    h->fs_sample_map = &FsSample;
    h->fs_color_op = &FsColor;
    h->fs_alpha_op = &FsAlpha;
    h->fs_constant = &FsConstant;
    h->fs_release = &FsRelease;
}

bool __glHwReleaseFsAtiRecord(GlContext* ctx, uintptr_t* data) {
    GlHwProgState* ps = __glHwProgState(ctx);
    GlHwFsAtiShader* r = ps ? RecordOf(data) : nullptr;
    if (!r) return false;
    FreeRecord(ctx, ps, r, nullptr);
    return true;
}

// FreeRecord unlinks the head each time, which is what ends the loop.
void __glHwFreeFsAtiShaders(GlContext* ctx, GlHwProgState* ps) {
    while (ps->fs_shaders) FreeRecord(ctx, ps, ps->fs_shaders, nullptr);
}

GlHwFsAtiShader* __glHwCurrentFsAtiShader(GlContext* ctx) {
    if (!ctx->prog) return nullptr;
    // Brings in_force up to date before it is read below.
    __glUpdateFragmentShaderActive(ctx);
    GlFsState& f = Prog(ctx).fs;
    if (!f.in_force || !f.current) return nullptr;
    GlHwFsAtiShader* r = RecordOf(ctx, f.current);
    return r && r->handle ? r : nullptr;
}

void __glHwUploadFsAtiShader(GlContext* ctx, GlHwBackEndState* s, GlHwFsAtiShader* r, bool all) {
    GlFsState& f = Prog(ctx).fs;
    // Constants defined in the shader are already in its stream. With c0-c2 used and c1 defined,
    // only c0 and c2 are sent.
    const uint32_t wanted = r->used & ~r->defined & ((1u << kUserConstants) - 1);
    for (uint32_t c = 0; c < kUserConstants; ++c) {
        if (!(wanted & (1u << c))) continue;
        // The comparison is by bits and against what this record sent last, so it doesn't depend
        // on the context's dirty mask, which is merely cleared at the end.
        if (all || std::memcmp(r->sent[c], f.constants[c], 16) != 0) {
            std::memcpy(r->sent[c], f.constants[c], 16);
            __glHwLayerShaderOps().ps_constants(s->device, c, 1, f.constants[c]);
        }
    }
    f.constant_dirty = 0;
}
