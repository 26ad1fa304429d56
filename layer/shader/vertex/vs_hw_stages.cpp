// The stages of the hardware vertex-shader compile: parse the token stream
// into intermediate records, bind the large relative bases and renumber
// the inputs, encode every record, and finish the program (vs_hw_finish).
// The token stream is untrusted: every read is bounded by its length and
// every register, operand and list is checked; a refused stream answers 1
// and the shader takes the software road.
#include <cstring>
#include "layer/shader/vertex/vs_hw_encode.h"

// Drives a vertex shader from token stream to finished slots, with one row of stage functions for
// vs_1_x and one for vs_2_0. Parsing checks the tokens and fills the context with records,
// definitions, declarations and the lists of address loads and large constant bases. Binding then
// stores those bases in the driver constants and renumbers inputs by declaration; encoding turns
// records into slots, packs and renames temporaries and adds the position epilogue. The stages
// share the context and must run in that order, since each relies on the lists left by the one
// before.
const ScVsStageRow ScVsStageTable[2] = {
    {ScVsParseTokens1x, ScVsBindRelativeBases1x, ScVsEncode1x, ScVsFinishProgram},
    {ScVsParseTokens20, ScVsBindRelativeBases20, ScVsEncode20, ScVsFinishProgram},
};

// The result indexes ScVsStageTable; -1 stands for a version that has no row, so it has to be
// tested before use.
int ScVsStageRowOf(ULONG version) {
    if (version == kVsVersion10 || version == kVsVersion11) return 0;
    if (version == kVsVersion20) return 1;
    return -1;
}

namespace {

constexpr ULONG kParam = 0x80000000u;
constexpr ULONG kTokRelative = 1u << 13;

// The register type is split in the token: its low three bits sit at bit 28 and its upper two at
// bit 11. Type 10 is thus stored as 2 above and 1 below.
ULONG TokType(ULONG tok) { return ((tok >> 28) & 7) | (((tok >> 11) & 3) << 3); }

// What each accepted opcode reads: sources needed, whether it has a
// destination, and whether vs_1_x accepts it (vs_2_0 accepts all rows).
struct OpShape {
    ULONG op;
    // A minimum, not an exact count: the parser accepts further sources up to three and keeps
    // their number in rec.extra.
    UCHAR sources;
    UCHAR has_dst;
    UCHAR in_1x;
};
constexpr OpShape kShapes[] = {
    {kD3dNop, 0, 0, 1},    {kD3dMov, 1, 1, 1},     {kD3dAdd, 2, 1, 1},     {kD3dSub, 2, 1, 1},
    {kD3dMad, 3, 1, 1},    {kD3dMul, 2, 1, 1},     {kD3dRcp, 1, 1, 1},     {kD3dRsq, 1, 1, 1},
    {kD3dDp3, 2, 1, 1},    {kD3dDp4, 2, 1, 1},     {kD3dMin, 2, 1, 1},     {kD3dMax, 2, 1, 1},
    {kD3dSlt, 2, 1, 1},    {kD3dSge, 2, 1, 1},     {kD3dExp, 1, 1, 1},     {kD3dLog, 1, 1, 1},
    {kD3dLit, 1, 1, 1},    {kD3dDst, 2, 1, 1},     {kD3dLrp, 3, 1, 0},     {kD3dFrc, 1, 1, 1},
    {kD3dM4x4, 2, 1, 1},   {kD3dM4x3, 2, 1, 1},    {kD3dM3x4, 2, 1, 1},    {kD3dM3x3, 2, 1, 1},
    {kD3dM3x2, 2, 1, 1},   {kD3dCall, 1, 0, 0},    {kD3dCallNz, 2, 0, 0},  {kD3dLoopOp, 2, 0, 0},
    {kD3dRet, 0, 0, 0},    {kD3dEndLoop, 0, 0, 0}, {kD3dLabelOp, 1, 0, 0}, {kD3dPow, 2, 1, 0},
    {kD3dCrs, 2, 1, 1},    {kD3dSgn, 1, 1, 0},     {kD3dAbs, 1, 1, 0},     {kD3dNrm, 1, 1, 0},
    {kD3dSinCos, 1, 1, 0}, {kD3dRep, 1, 0, 0},     {kD3dEndRep, 0, 0, 0},  {kD3dIf, 1, 0, 0},
    {kD3dElse, 0, 0, 0},   {kD3dEndIf, 0, 0, 0},   {kD3dMova, 1, 1, 0},    {kD3dExpp, 1, 1, 1},
    {kD3dLogp, 1, 1, 1},   {kVsDrvLoadA0, 1, 1, 0}, {kVsDrvDph, 2, 1, 0},  {kVsDrvFloor, 1, 1, 0},
    {kVsDrvMovSwizzled, 2, 1, 0}, {kVsDrvSlt, 2, 1, 0},
};

// Null covers both an unknown opcode and one that vs_1_x does not have, and the parser refuses
// either way.
const OpShape* ShapeOf(ULONG op, bool v20) {
    for (const OpShape& s : kShapes)
        if (s.op == op) return (v20 || s.in_1x) ? &s : nullptr;
    return nullptr;
}

bool IsMatrix(ULONG op) { return op >= kD3dM4x4 && op <= kD3dM3x2; }
// Valid only after IsMatrix: the five matrix opcodes are consecutive, and the opcode's distance
// from M4x4 picks the row count.
ULONG MatrixRows(ULONG op) {
    static const UCHAR kRows[5] = {4, 3, 4, 3, 2};
    return kRows[op - kD3dM4x4];
}

struct Parser {
    ScVsContext* ctx;
    const ULONG* t;
    ULONG n;
    bool v20;
    // Write masks gathered per texture coordinate over the whole shader; sizes are worked out at
    // the end, as partial writes may complete one another.
    ULONG tex_mask[8];
    ULONG seen_outputs;  // bit per counted output: fog, point size, colours 0-3
    bool seen_ret;
    bool after_ret;  // the previous record was a RET: a LABEL or the end follows
};

LayerStatus Refuse() { return kLayerBadArgument; }

// The destination's output bookkeeping.
void NoteOutput(Parser& p, ULONG type, ULONG number, ULONG mask) {
    ScVsContext* c = p.ctx;
    // Counts an output on its first write only, so a fog value written twice still adds 4 to the
    // size. Each output has its own bit: fog 1, point size 2, and colours 0 to 3 the bits 4, 8, 16
    // and 32.
    auto once = [&](ULONG bit, ULONG flags) {
        if (p.seen_outputs & bit) return;
        p.seen_outputs |= bit;
        c->shader_flags |= flags;
        c->output_size += 4;
    };
    if (type == kD3dRastOut && number == 1) once(1, 1u << 13);
    if (type == kD3dRastOut && number == 2) once(2, 1u << 5);
    if (type == kD3dAttrOut) {
        // Colours 0 and 2 share one shader flag, and 1 and 3 the other, yet each colour adds its
        // own 4 to the output size.
        if (number == 0 || number == 2) once(4u << number, 1u << 6);
        if (number == 1 || number == 3) once(4u << number, 1u << 7);
        if (number == 2) c->colour2_option = 1;
        if (number == 3) c->colour3_option = 1;
    }
    // The index stays within tex_mask because DestAllowed has already refused numbers above 7.
    if (type == kD3dTexCrdOut) p.tex_mask[number] |= mask;
}

// Checks one source register against what the operand may name.
bool SourceAllowed(ULONG op, ULONG index, ULONG type, ULONG number, bool relative) {
    // Relative addressing is accepted for float constants alone; the index tells apart operands of
    // one instruction, such as the label and the boolean of CALLNZ.
    if (relative && type != kD3dConst) return false;
    switch (op) {
    case kD3dCall: case kD3dLabelOp:
        return type == kD3dLabel;
    case kD3dCallNz:
        return index == 0 ? type == kD3dLabel : type == kD3dConstBool && number < 16;
    case kD3dLoopOp:
        return index == 0 ? type == kD3dLoop : type == kD3dConstInt && number < 16;
    case kD3dRep:
        return type == kD3dConstInt && number < 16;
    case kD3dIf:
        return type == kD3dConstBool && number < 16;
    default:
        break;
    }
    if (type == kD3dTemp) return number < 16;
    if (type == kD3dInput) return number < 16;
    // A relative base may exceed 255 at this point; ParseInstruction then either moves it to the
    // large-base list or refuses it.
    if (type == kD3dConst) return relative || number < 256;
    return false;
}

bool DestAllowed(Parser& p, ULONG op, ULONG type, ULONG number) {
    ULONG kind, index;
    // The mapping is called only for its answer, so the parser accepts no destination that the
    // encoders could not map later; kind and index are dropped.
    if (!ScMapVsDestRegister(type, number, &kind, &index)) return false;
    if (type == kD3dAttrOut && !p.v20 && number > 1) return false;
    // a0 is loaded by MOV in vs_1_x, by MOVA (or the driver's floor load) in vs_2_0.
    if (type == kD3dAddr) return p.v20 ? op == kD3dMova || op == kVsDrvLoadA0 : op == kD3dMov;
    // The reverse rule: the opcodes reserved for a0 may not write to another register.
    return op != kD3dMova && op != kVsDrvLoadA0;
}

// One instruction: the record, the address-load and large-base lists.
LayerStatus ParseInstruction(Parser& p, ULONG& i) {
    ScVsContext* c = p.ctx;
    ULONG tok = p.t[i];
    ULONG op = tok & 0xFFFF;
    const OpShape* shape = ShapeOf(op, p.v20);
    if (!shape) return Refuse();
    if (c->record_count == kVsMaxRecords) return Refuse();
    // After a RET only a new subroutine may start, so an instruction that could never be reached
    // is refused here.
    if (p.after_ret && op != kD3dLabelOp) return Refuse();
    p.after_ret = op == kD3dRet;
    ScVsIrInst& rec = c->records[c->record_count];
    rec = {};
    // Drops bits 28 to 30 of the token and keeps the rest, including the control bits beside the
    // opcode.
    rec.op = tok & 0x8FFFFFFFu;
    ++i;
    if (shape->has_dst) {
        if (i >= p.n || !(p.t[i] & kParam)) return Refuse();
        ULONG d = p.t[i++];
        ULONG type = TokType(d), number = d & 0x7FF, mask = (d >> 16) & 0xF, mod = (d >> 20) & 0xF;
        // Relative destinations, result shifts, modifiers beyond saturate and partial precision,
        // and empty masks are refused. Only saturate is kept in the record; the precision hint is
        // dropped.
        if ((d & kTokRelative) || ((d >> 24) & 0xF) || (mod & ~0x3u) || mask == 0) return Refuse();
        if (!DestAllowed(p, op, type, number)) return Refuse();
        rec.dst = number | (type << 11) | (mask << 16) | ((mod & 1) << 20);
        NoteOutput(p, type, number, mask);
    }
    ULONG count = 0;
    // Parameter tokens have bit 31 set and instruction tokens do not, so the operand list ends by
    // itself; the bound on i covers a stream that stops in the middle.
    while (i < p.n && (p.t[i] & kParam)) {
        ULONG s = p.t[i++];
        if (count == 3) return Refuse();
        // This operand is data and not a register, so it bypasses the register checks. Later loops
        // over the sources must skip index 1 of this opcode as well.
        if (op == kVsDrvMovSwizzled && count == 1) {
            // The immediate of select bytes; selectors 6 and 7 do not exist.
            for (ULONG lane = 0; lane < 4; ++lane)
                if (((s >> (8 * lane)) & 7) > kVsSelZero) return Refuse();
            rec.src[count++] = s;
            continue;
        }
        ULONG type = TokType(s), number = s & 0x7FF, mod = (s >> 24) & 0xF;
        ULONG rel = 0;
        if (s & kTokRelative) {
            // vs_1_x has only a0.x, so the bit alone says enough. vs_2_0 names the address
            // register in a token of its own, and mode 1 + lane records it: a0.z gives 3, and the
            // loop register gives 5.
            if (!p.v20) {
                rel = 1;
            } else {
                if (i >= p.n || !(p.t[i] & kParam)) return Refuse();
                ULONG r = p.t[i++];
                ULONG rtype = TokType(r);
                if (rtype == kD3dAddr && (r & 0x7FF) == 0) rel = 1 + ((r >> 16) & 3);
                else if (rtype == kD3dLoop && (r & 0x7FF) == 0) rel = 5;
                else return Refuse();
            }
        }
        if (mod > 1 || !SourceAllowed(op, count, type, number, rel != 0)) return Refuse();
        // Packs number, type, swizzle, negate and relative mode at bits 0, 11, 16, 24 and 28, the
        // layout the VsIr accessors read back.
        rec.src[count++] = number | (type << 11) | (s & 0x00FF0000u) | (mod << 24) | (rel << 28);
    }
    if (count < shape->sources) return Refuse();
    rec.extra = count;
    if (IsMatrix(op)) {
        ULONG m = rec.src[1];
        ULONG last = VsIrRegNum(m) + MatrixRows(op) - 1;
        if (VsIrRegType(m) == kD3dInput) return Refuse();  // inputs are renumbered one by one
        // Each row of the matrix must exist: M4x4 at c252 ends at c255 and is accepted, while c253
        // is refused.
        if (VsIrRegType(m) == kD3dTemp ? last > 15 : (!VsIrRelMode(m) && last > 255)) return Refuse();
        // This also keeps large bases away from matrices, because every row adds its own offset to
        // a base that has to fit the file field.
        if (VsIrRelMode(m) && VsIrRegNum(m) > 255 - (MatrixRows(op) - 1)) return Refuse();
    }
    // Relatively addressed constants: large bases after an address load.
    for (ULONG k = 0; k < count; ++k) {
        ULONG& s = rec.src[k];
        if (op == kVsDrvMovSwizzled && k == 1) continue;
        if (VsIrRegType(s) != kD3dConst || VsIrRelMode(s) == 0) continue;
        // The base moves out of the operand and into the list, and the operand's number becomes 0:
        // c[300 + a0.x] turns into c[0 + a0.x], with 300 kept for the address load to add.
        if (VsIrRegNum(s) > 255 && c->a0_load_count > 0) {
            if (c->large_base_count == kVsMaxLargeBases) return Refuse();
            c->large_bases[c->large_base_count++] = {static_cast<USHORT>(VsIrRegNum(s)),
                                                     static_cast<USHORT>(c->record_count)};
            s &= ~0x7FFu;
        } else if (c->a0_load_count > 0) {
            // A relative read with a small base takes the latest load off the list, since that
            // load must leave a0 unbiased. If a large base had already claimed the load, the two
            // counts no longer match and LargeBasesPaired refuses the shader.
            --c->a0_load_count;
        }
        if (VsIrRegNum(s) > 255) return Refuse();  // no large base: the file field cannot hold it
    }
    if ((op == kD3dMov || op == kD3dMova) && VsIrRegType(rec.dst) == kD3dAddr)
        c->a0_loads[c->a0_load_count++] = c->record_count;
    if (VsIsFlowOpcode(op)) c->has_flow_control = 1;
    if (op == kD3dRet) p.seen_ret = true;
    if (op == kD3dLabelOp) {
        // Subroutines follow the main program's RET; one label a number.
        if (!p.seen_ret) return Refuse();
        for (ULONG r = 0; r < c->record_count; ++r)
            if (VsIrOpcode(c->records[r]) == kD3dLabelOp && VsIrRegNum(c->records[r].src[0]) == VsIrRegNum(rec.src[0]))
                return Refuse();
        c->has_labels = 1;
    }
    ++c->record_count;
    return kLayerOk;
}

LayerStatus ParseDeclaration(Parser& p, ULONG& i) {
    ScVsContext* c = p.ctx;
    ULONG op = p.t[i] & 0xFFFF;
    ++i;
    if (op == kD3dDcl) {
        // Subtracting i from n, instead of adding to i, cannot wrap, because i never passes n
        // here.
        if (p.n - i < 2 || !(p.t[i] & kParam) || !(p.t[i + 1] & kParam)) return Refuse();
        ULONG usage = p.t[i], reg = p.t[i + 1];
        i += 2;
        if (TokType(reg) != kD3dInput || (reg & 0x7FF) > 15 || c->decl_count == kVsMaxDecls) return Refuse();
        // A second declaration of a register is refused, since input renumbering looks
        // declarations up by register and needs a single match.
        for (ULONG d = 0; d < c->decl_count; ++d)
            if (c->decls[d].reg == (reg & 0x7FF)) return Refuse();
        c->decls[c->decl_count++] = {static_cast<LONG>(usage & 0xF), static_cast<LONG>((usage >> 16) & 0xF),
                                     reg & 0x7FF};
        return kLayerOk;
    }
    // The value tokens are taken by count and not tested for bit 31: a negative float has that bit
    // set just as a parameter token does.
    ULONG values = op == kD3dDefB ? 1 : 4;
    if (p.n - i < 1 + values || !(p.t[i] & kParam)) return Refuse();
    ULONG reg = p.t[i], number = reg & 0x7FF, type = TokType(reg);
    const ULONG* v = &p.t[i + 1];
    i += 1 + values;
    if (op == kD3dDef) {
        if (type != kD3dConst || number > 255 || c->float_def_count == kVsMaxFloatDefs) return Refuse();
        ScVsFloatDef& d = c->float_defs[c->float_def_count++];
        d.reg = number;
        // Copies the raw bits, so the float reaches the definition exactly as the stream holds it.
        std::memcpy(d.v, v, sizeof(d.v));
    } else if (op == kD3dDefI) {
        if (type != kD3dConstInt || number > 15 || c->int_def_count == kVsMaxIntDefs) return Refuse();
        ScVsIntDef& d = c->int_defs[c->int_def_count++];
        d.reg = number;
        std::memcpy(d.v, v, sizeof(d.v));
    } else {
        if (type != kD3dConstBool || number > 15 || c->bool_def_count == kVsMaxBoolDefs) return Refuse();
        c->bool_defs[c->bool_def_count++] = {number, v[0] != 0 ? 1u : 0u};
    }
    return kLayerOk;
}

// Every large-base read must be fed by its own address load, in order,
// reading a lane that load writes; otherwise a0 would carry another base.
bool LargeBasesPaired(const ScVsContext* c) {
    if (c->large_base_count == 0) return true;
    // The k-th load must feed the k-th read, so the lists need equal lengths before they can be
    // compared pairwise.
    if (c->a0_load_count != c->large_base_count) return false;
    for (ULONG k = 0; k < c->large_base_count; ++k) {
        ULONG load = c->a0_loads[k], read = c->large_bases[k].record;
        if (load >= read) return false;
        // A read has to come before the next load. Loads at records 2 and 6 with reads at 4 and 8
        // pass; reads at 7 and 8 fail, as the first would see the second load's value.
        if (k + 1 < c->large_base_count && read >= c->a0_loads[k + 1]) return false;
        const ScVsIrInst& r = c->records[read];
        ULONG lane = ~0u;
        for (ULONG s = 0; s < 3; ++s)
            if (VsIrRegType(r.src[s]) == kD3dConst && VsIrRelMode(r.src[s]) >= 1 && VsIrRelMode(r.src[s]) <= 4) {
                lane = VsIrRelMode(r.src[s]) - 1;
                break;
            }
        // A load that writes only a0.x cannot feed a read through a0.y, so the lane must be in the
        // load's mask.
        if (lane == ~0u || !((VsIrMask(c->records[load].dst) >> lane) & 1)) return false;
        for (ULONG m = load + 1; m < read; ++m)
            if (VsIrRegType(c->records[m].dst) == kD3dAddr && (VsIrMask(c->records[m].dst) >> lane & 1)) return false;
    }
    return true;
}

LayerStatus Parse(ScVsContext* ctx, const ScVsCompileRequest* req, bool v20) {
    if (!ctx) return kLayerBadArgument;
    // Clears the whole context, including the program pointer that Encode requires, so the program
    // has to be attached after parsing.
    std::memset(ctx, 0, sizeof(*ctx));
    if (!req || !req->tokens || req->token_bytes < 4) return Refuse();
    // The length is counted in whole tokens; a remainder of fewer than four bytes is left out.
    Parser p{ctx, req->tokens, req->token_bytes / 4, v20, {}, 0, false, false};
    ULONG version = p.t[0];
    // The caller must have picked the row that fits the stream: a vs_2_0 stream given to the
    // vs_1_x parser is refused, and the other way round.
    if (ScVsStageRowOf(version) != (v20 ? 1 : 0)) return Refuse();
    ctx->version = version;
    ctx->shader_flags = 4;
    ctx->output_size = 16;
    bool ended = false;
    ULONG i = 1;
    while (i < p.n) {
        ULONG tok = p.t[i];
        if ((tok & 0xFFFF) == kD3dComment) {
            ULONG len = (tok >> 16) & 0x7FFF;
            // i + 1 + len may at most reach n; comparing with what is left also guards against a
            // length that points past the stream.
            if (len > p.n - i - 1) return Refuse();
            i += 1 + len;
            continue;
        }
        if (tok == kD3dEnd) {
            ended = true;
            break;
        }
        if (tok & kParam) return Refuse();
        ULONG op = tok & 0xFFFF;
        LayerStatus st;
        // In vs_1_x the integer and boolean definitions fall through to ParseInstruction, which
        // refuses them for want of a row in the opcode table.
        if (op == kD3dDcl || op == kD3dDef || (v20 && (op == kD3dDefI || op == kD3dDefB)))
            st = ParseDeclaration(p, i);
        else
            st = ParseInstruction(p, i);
        if (st != kLayerOk) return st;
    }
    if (!ended) return Refuse();
    // Without large bases no load needs a bias, and an empty list makes Encode treat every address
    // load as a direct one.
    if (ctx->large_base_count == 0) ctx->a0_load_count = 0;
    if (!LargeBasesPaired(ctx)) return Refuse();
    ULONG highest = 0;
    for (ULONG k = 0; k < 8; ++k) {
        static const ULONG kSize[16] = {0, 4, 0, 8, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 16};
        static const ULONG kCode[16] = {0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
        ULONG m = p.tex_mask[k];
        if (!m) continue;
        // Counts up to the highest coordinate written, gaps included: a shader that writes only
        // oT2 gets 3.
        highest = k + 1;
        ctx->output_size += kSize[m];
        // The size code goes into two bits per coordinate from bit 16 on. Writing oT1.xyz adds 12
        // to the output size and sets code 1 at bit 18.
        if (kSize[m]) ctx->shader_flags |= kCode[m] << (16 + 2 * k);
    }
    ctx->shader_flags |= highest << 8;
    return kLayerOk;
}

LayerStatus Bind(ScVsContext* ctx, const ScVsCompileRequest* req) {
    if (!ctx || !req) return kLayerBadArgument;
    if (ctx->large_base_count) {
        ScVsDeviceState* d = req->device;
        // The device is needed only when there are bases to store, and its constant array must
        // reach past the last of them before the first is written.
        if (!d || !d->driver_constants || d->driver_constant_count < kVsLargeBaseFloat + ctx->large_base_count)
            return kLayerBadArgument;
        for (ULONG k = 0; k < ctx->large_base_count; ++k)
            d->driver_constants[kVsLargeBaseFloat + k] = static_cast<float>(ctx->large_bases[k].base);
    }
    // Runs after parsing because the declaration list must be complete; it reports a full list
    // through the failed flag, which is turned into a status here.
    ScVsRemapInputs(ctx);
    return ctx->enc.failed ? kLayerBadArgument : kLayerOk;
}

bool IsArithmetic(ULONG op) { return !VsIsFlowOpcode(op); }

// One block of straight-line code closes before a flow-control record.
void CloseBlock(ScVsContext* ctx) {
    ScVsEncodeState& e = ctx->enc;
    ScVsProgram* p = ctx->program;
    if (!e.block_open) return;
    e.block_open = 0;
    if (p->inst_count == e.block_first) return;
    if (p->block_count == kVsProgramBlocks) return VsFail(ctx);
    p->blocks[p->block_count++] = {e.block_first, p->inst_count - 1};
}

void Dispatch(ScVsContext* ctx, ULONG r, bool v20, bool load_direct) {
    const ScVsIrInst& in = ctx->records[r];
    // Neighbouring records are passed to the flow encoders that ask for them and are null at
    // either end of the list.
    const ScVsIrInst* prev = r > 0 ? &ctx->records[r - 1] : nullptr;
    const ScVsIrInst* next = r + 1 < ctx->record_count ? &ctx->records[r + 1] : nullptr;
    switch (VsIrOpcode(in)) {
    case kD3dNop: return ScEncodeVsNop(ctx, in);
    case kD3dMov: return ScEncodeVsMov(ctx, in, load_direct);
    case kD3dAdd: return ScEncodeVsAdd(ctx, in);
    case kD3dSub: return ScEncodeVsSub(ctx, in);
    case kD3dMad: return ScEncodeVsMad(ctx, in);
    case kD3dMul: return ScEncodeVsMul(ctx, in);
    case kD3dRcp: return ScEncodeVsRcp(ctx, in);
    case kD3dRsq: return ScEncodeVsRsq(ctx, in);
    case kD3dDp3: return ScEncodeVsDp3(ctx, in);
    case kD3dDp4: return ScEncodeVsDp4(ctx, in);
    case kD3dMin: return ScEncodeVsMin(ctx, in);
    case kD3dMax: return ScEncodeVsMax(ctx, in);
    case kD3dSlt: case kVsDrvSlt: return ScEncodeVsSlt(ctx, in);
    case kD3dSge: return ScEncodeVsSge(ctx, in);
    case kD3dExp: return ScEncodeVsExp(ctx, in);
    case kD3dLog: return ScEncodeVsLog(ctx, in);
    // vs_2_0 sends the partial-precision forms to the full-precision encoders, while vs_1_x has
    // separate ones.
    case kD3dExpp: return v20 ? ScEncodeVsExp(ctx, in) : ScEncodeVsExpp(ctx, in);
    case kD3dLogp: return v20 ? ScEncodeVsLog(ctx, in) : ScEncodeVsLogp(ctx, in);
    case kD3dLit: return ScEncodeVsLit(ctx, in);
    case kD3dDst: return ScEncodeVsDst(ctx, in);
    case kD3dFrc: return ScEncodeVsFrc(ctx, in);
    case kD3dM4x4: return ScEncodeVsM4x4(ctx, in);
    case kD3dM4x3: return ScEncodeVsM4x3(ctx, in);
    case kD3dM3x4: return ScEncodeVsM3x4(ctx, in);
    case kD3dM3x3: return ScEncodeVsM3x3(ctx, in);
    case kD3dM3x2: return ScEncodeVsM3x2(ctx, in);
    case kD3dCrs: return ScEncodeVsCrs(ctx, in);
    case kVsDrvFloor: return ScEncodeVsFloor(ctx, in);
    default: break;
    }
    // The opcodes below exist only in vs_2_0; a vs_1_x record that gets this far fails the
    // compile.
    if (!v20) return VsFail(ctx);
    switch (VsIrOpcode(in)) {
    case kD3dLrp: return ScEncodeVsLrp(ctx, in);
    case kD3dCall: return ScEncodeVsCall(ctx, in, next);
    case kD3dCallNz: return ScEncodeVsCallNz(ctx, in, next);
    case kD3dLoopOp: return ScEncodeVsLoop(ctx, in);
    case kD3dRet: return ScEncodeVsRet(ctx, in, prev);
    case kD3dEndLoop: return ScEncodeVsEndLoop(ctx, in, prev);
    case kD3dLabelOp: return ScEncodeVsLabel(ctx, in);
    case kD3dPow: return ScEncodeVsPow(ctx, in);
    case kD3dSgn: return ScEncodeVsSgn(ctx, in);
    case kD3dAbs: return ScEncodeVsAbs(ctx, in);
    case kD3dNrm: return ScEncodeVsNrm(ctx, in);
    case kD3dSinCos: return ScEncodeVsSinCos(ctx, in);
    case kD3dRep: return ScEncodeVsRep(ctx, in);
    case kD3dEndRep: return ScEncodeVsEndRep(ctx, in, prev);
    case kD3dIf: return ScEncodeVsIf(ctx, in);
    case kD3dElse: return ScEncodeVsElse(ctx, in);
    case kD3dEndIf: return ScEncodeVsEndIf(ctx, in);
    case kD3dMova: return ScEncodeVsMova(ctx, in, load_direct);
    case kVsDrvLoadA0: return ScEncodeVsLoadA0(ctx, in);
    case kVsDrvDph: return ScEncodeVsDph(ctx, in);
    case kVsDrvMovSwizzled: return ScEncodeVsMovSwizzled(ctx, in);
    default: return VsFail(ctx);
    }
}

// Encodes the records in order, then finishes the slots in a fixed sequence: number the
// temporaries, rename their uses, append the epilogue, patch the scratch. Slots are added from the
// program's current inst_count on, and only ctx->enc is cleared here; ctx->flow still depends on
// the clearing done by the parser.
LayerStatus Encode(ScVsContext* ctx, const ScVsCompileRequest* req, bool v20) {
    if (!ctx || !ctx->program) return kLayerBadArgument;
    ScVsProgram* p = ctx->program;
    std::memset(&ctx->enc, 0, sizeof(ctx->enc));
    ScVsEncodeState& e = ctx->enc;
    ULONG next_load = 0, next_base = 0;
    for (ULONG r = 0; r < ctx->record_count && !e.failed; ++r) {
        ScVsIrInst& in = ctx->records[r];
        ULONG op = VsIrOpcode(in);
        bool load_direct = true;
        // Only loads that feed a large base remain in this list, so a match means the base must be
        // added while a0 is loaded. Both lists are in record order, and one forward cursor each is
        // enough.
        if (next_load < ctx->a0_load_count && ctx->a0_loads[next_load] == r) {
            load_direct = false;
            ++next_load;
        }
        e.rel_marker = 0;
        if (next_base < ctx->large_base_count && ctx->large_bases[next_base].record == r) {
            e.rel_marker = 1;
            ++next_base;
        }
        // When the pair fuses, the FRC produces no slot of its own and the next record, which the
        // call may change, is encoded on the next turn.
        if (op == kD3dFrc && r + 1 < ctx->record_count && ScFuseFrcFloor(in, &ctx->records[r + 1])) continue;
        if (v20) {
            // The block opens before dispatch so that block_first is the slot the record is about
            // to fill.
            if (IsArithmetic(op) && !e.block_open) {
                e.block_open = 1;
                e.block_first = p->inst_count;
            } else if (!IsArithmetic(op)) {
                CloseBlock(ctx);
            }
        }
        Dispatch(ctx, r, v20, load_direct);
    }
    if (v20) CloseBlock(ctx);
    if (e.cond_depth || e.loop_depth) VsFail(ctx);  // an opener without its closer
    for (ULONG c = 0; c < ctx->flow.call_count; ++c)
        if (ctx->flow.calls[c].target_slot == ~0u) VsFail(ctx);  // a CALL without its LABEL
    if (e.failed) return kLayerBadArgument;
    // With branches or loops a later slot may run before an earlier one, so lifetimes cannot be
    // read from slot numbers and each temporary keeps its own register.
    if (!v20 || !ctx->has_flow_control) ScVsPackTemps(ctx);
    else e.hw_temps = e.temp_count;
    ScVsRenameTemps(ctx, p->inst, p->inst_count);
    ScVsAppendPositionEpilogue(ctx);
    if (e.addr_load_count || e.scratch_use_count) ScVsPatchAddressLoads(ctx);
    if (e.failed || e.hw_temps > kVsMaxHwTemps) return kLayerBadArgument;
    p->temp_count = e.hw_temps;
    p->shader_flags = ctx->shader_flags;
    if (!v20) {
        p->block_count = 1;
        // The end is inclusive, and the epilogue's last two moves stay outside. In the five-slot
        // form, n + 5 - 3 is n + 2, the last slot counted by body_length, and the six-slot form
        // gives n + 3 likewise.
        p->blocks[0] = {0, p->inst_count - 3};
    } else {
        p->option_bits = (ctx->colour2_option ? 1u << 6 : 0) | (ctx->colour3_option ? 1u << 7 : 0);
    }
    return kLayerOk;
}

}  // namespace

// Replaces each input register number by its place in the declaration list: with v3 declared first
// and v0 second, v0 becomes 1. An input without a declaration is appended with usage -1, so it
// still gets a place. Each source word is visited once, so a new number is never taken for an old
// one.
void ScVsRemapInputs(ScVsContext* ctx) {
    for (ULONG r = 0; r < ctx->record_count; ++r) {
        ScVsIrInst& in = ctx->records[r];
        // Only sources the parser filled are visited.
        for (ULONG s = 0; s < 3 && s < in.extra; ++s) {
            if (VsIrOpcode(in) == kVsDrvMovSwizzled && s == 1) continue;  // the immediate
            ULONG& w = in.src[s];
            if (VsIrRegType(w) != kD3dInput) continue;
            ULONG reg = VsIrRegNum(w), d = 0;
            while (d < ctx->decl_count && ctx->decls[d].reg != reg) ++d;
            if (d == ctx->decl_count) {
                if (ctx->decl_count == kVsMaxDecls) return VsFail(ctx);
                ctx->decls[ctx->decl_count++] = {-1, -1, reg};
            }
            w = (w & ~0x7FFu) | d;
        }
    }
}

// The entry points per version differ only in the flag they pass on, and the signature is shared
// so that they fit the stage table.
LayerStatus ScVsParseTokens1x(ScVsContext* ctx, const ScVsCompileRequest* r) { return Parse(ctx, r, false); }
LayerStatus ScVsParseTokens20(ScVsContext* ctx, const ScVsCompileRequest* r) { return Parse(ctx, r, true); }
LayerStatus ScVsBindRelativeBases1x(ScVsContext* ctx, const ScVsCompileRequest* r) { return Bind(ctx, r); }
LayerStatus ScVsBindRelativeBases20(ScVsContext* ctx, const ScVsCompileRequest* r) { return Bind(ctx, r); }
LayerStatus ScVsEncode1x(ScVsContext* ctx, const ScVsCompileRequest* r) { return Encode(ctx, r, false); }
LayerStatus ScVsEncode20(ScVsContext* ctx, const ScVsCompileRequest* r) { return Encode(ctx, r, true); }
