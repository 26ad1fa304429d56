// The lowering drivers of the pixel compile and the dispatchers that hand
// each intermediate record to the lowering member of its opcode.
#include "layer/shader/pixel/ps_front.h"
#include "layer/shader/pixel/ps_lower_members.h"

namespace {

constexpr uint32_t kListRoom = 8;  // a pair with all six sources split, plus the pair
// One slot for each source of a pair, three per record, since a split source takes exactly one
// temporary.
constexpr uint32_t kTempRoom = 6;

// A scratch temporary of hardware index hw is register 32 + hw in tokens.
constexpr uint32_t ScratchId(uint32_t hw) { return 32 + hw; }
// The type bits stay zero, which is the temporary file. Hardware temporary 2 becomes register
// number 34, which keeps scratch registers apart from the shader's own numbers below 32.
constexpr uint32_t TempToken(uint32_t hw) { return kD3dParamBit | (ScratchId(hw) & 0x7FF); }
constexpr uint32_t kFullMask = 0xFu << 16;
// Shares bit 16 with the write mask because destination tokens keep a mask there and source tokens
// a swizzle. 0xE4 is 11 10 01 00 in binary, two bits per component from the low end, so x, y, z
// and w each select themselves.
constexpr uint32_t kIdentity = 0xE4u << 16;

// The case values are the Direct3D opcode numbers. An opcode without a case yields null, which the
// dispatcher turns into false and the driver into lowerFault.
ScLowerFn Ps1Member(uint32_t op) {
    switch (op) {
    case 1: return ScLowerPs1Mov;
    case 2: return ScLowerPs1Add;
    case 3: return ScLowerPs1Sub;
    case 4: return ScLowerPs1Mad;
    case 5: return ScLowerPs1Mul;
    case 8: return ScLowerPs1Dp3;
    case 9: return ScLowerPs1Dp4;
    case 18: return ScLowerPs1Lrp;
    case 64: return ScLowerPs1TexCoord;
    case 65: return ScLowerPs1TexKill;
    case 66: return ScLowerPs1Tex;
    case 67: return ScLowerPs1TexBem;
    case 68: return ScLowerPs1TexBemL;
    case 69: return ScLowerPs1TexReg2Ar;
    case 70: return ScLowerPs1TexReg2Gb;
    case 71: return ScLowerPs1TexM3x2Pad;
    case 72: return ScLowerPs1TexM3x2Tex;
    case 73: return ScLowerPs1TexM3x3Pad;
    case 74: return ScLowerPs1TexM3x3Tex;
    case 76: return ScLowerPs1TexM3x3Spec;
    case 77: return ScLowerPs1TexM3x3VSpec;
    case 80: return ScLowerPs1Cnd;
    case 82: return ScLowerPs1TexReg2Rgb;
    case 83: return ScLowerPs1TexDp3Tex;
    case 84: return ScLowerPs1TexM3x2Depth;
    case 85: return ScLowerPs1TexDp3;
    case 86: return ScLowerPs1TexM3x3;
    case 88: return ScLowerPs1Cmp;
    default: return nullptr;
    }
}

// A separate table because the same opcode number can need other code here: 64, 65 and 66 address
// textures differently in ps_1_4, while 87 and 89 have no entry in the table above.
ScLowerFn Ps14Member(uint32_t op) {
    switch (op) {
    case 1: return ScLowerPs14Mov;
    case 2: return ScLowerPs14Add;
    case 3: return ScLowerPs14Sub;
    case 4: return ScLowerPs14Mad;
    case 5: return ScLowerPs14Mul;
    case 8: return ScLowerPs14Dp3;
    case 9: return ScLowerPs14Dp4;
    case 18: return ScLowerPs14Lrp;
    case 64: return ScLowerPs14TexCoord;
    case 65: return ScLowerPs14TexKill;
    case 66: return ScLowerPs14Tex;
    case 80: return ScLowerPs14Cnd;
    case 87: return ScLowerPs14TexDepth;
    case 88: return ScLowerPs14Cmp;
    case 89: return ScLowerPs14Bem;
    default: return nullptr;
    }
}

// Takes the whole instruction token rather than the opcode, because opcode 66 is told apart by
// control bits above it.
ScLowerFn Ps2Member(uint32_t token, bool internal) {
    const uint32_t op = D3dOpcode(token);
    if (internal) {
        switch (op) {
        case 1: return ScLowerPs2MovInternal;
        case 2: return ScLowerPs2AddInternal;
        case 3: return ScLowerPs2SubInternal;
        case 4: return ScLowerPs2MadInternal;
        case 5: return ScLowerPs2MulInternal;
        case 8: return ScLowerPs2Dp3Internal;
        case 18: return ScLowerPs2LrpInternal;
        case 90: return ScLowerPs2Dp2AddInternal;
        // Leaves the inner switch only, so an opcode with no internal form falls through to the
        // common table. Opcode 6, for example, gives ScLowerPs2Rcp in both modes.
        default: break;
        }
    }
    switch (op) {
    case 1: return ScLowerPs2Mov;
    case 2: return ScLowerPs2Add;
    case 3: return ScLowerPs2Sub;
    case 4: return ScLowerPs2Mad;
    case 5: return ScLowerPs2Mul;
    case 6: return ScLowerPs2Rcp;
    case 7: return ScLowerPs2Rsq;
    case 8: return ScLowerPs2Dp3;
    case 9: return ScLowerPs2Dp4;
    case 10: return ScLowerPs2Min;
    case 11: return ScLowerPs2Max;
    case 13: return ScLowerPs2Sge;
    case 14: return ScLowerPs2Exp;
    case 15: return ScLowerPs2Log;
    case 17: return ScLowerPs2Dst;
    case 18: return ScLowerPs2Lrp;
    case 19: return ScLowerPs2Frc;
    case 20: return ScLowerPs2M4x4;
    case 21: return ScLowerPs2M4x3;
    case 22: return ScLowerPs2M3x4;
    case 23: return ScLowerPs2M3x3;
    case 24: return ScLowerPs2M3x2;
    case 32: return ScLowerPs2Pow;
    case 33: return ScLowerPs2Crs;
    case 35: return ScLowerPs2Abs;
    case 36: return ScLowerPs2Nrm;
    case 37: return ScLowerPs2SinCos;
    case 65: return ScLowerPs2TexKill;
    case 66:
        // Bit 16 is the projected form and bit 17 the biased one. Projection is tested first, so
        // it wins if both bits are set.
        if (token & 0x10000) return ScLowerPs2TexProj;
        if (token & 0x20000) return ScLowerPs2TexBias;
        return ScLowerPs2Tex;
    case 88: return ScLowerPs2Cmp;
    case 90: return ScLowerPs2Dp2Add;
    case 102: return ScLowerPs2PrivateOp102;
    case 103: return ScLowerPs2PrivateOp103;
    case 104: return ScLowerPs2PrivateOp104;
    case 105: case 106: return ScLowerPs2PrivateOp105;
    case 107: return ScLowerPs2PrivateOp107;
    default: return nullptr;
    }
}

ScIrInst MovInto(uint32_t tempReg, uint32_t srcToken, uint32_t dstExtra) {
    // Zeroing the record leaves w[8] without pair or co-issue flags, so the copy is lowered as a
    // plain single instruction.
    ScIrInst m{};
    m.w[0] = kOpMov;
    // dstExtra carries further destination bits; 1 << 24 there asks for a result scaled by two.
    m.w[1] = TempToken(tempReg) | kFullMask | dstExtra;
    m.w[2] = srcToken;
    m.w[6] = 1;
    return m;
}

// Swizzle, mask and modifier bits are ignored, so a negated or swizzled read of r0 still counts as
// r0.
bool SameReg(uint32_t a, uint32_t b) {
    return D3dRegTypeOf(a) == D3dRegTypeOf(b) && D3dRegNum(a) == D3dRegNum(b);
}

// Slots holding -1 are skipped, so a caller can pass its whole array as long as it filled it with
// -1 first.
void ReleaseTemps(ScShaderProgram* p, const int32_t* temps, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (temps[i] != -1 && p->ir->freeTemp) p->ir->freeTemp(p, temps[i]);
}

using Dispatch = bool (*)(ScShaderProgram*, const ScIrInst*);

// Expands and lowers one pair starting at record i.
void LowerPair(ScShaderProgram* p, const ScIrInst& a, const ScIrInst& b, Dispatch dispatch) {
    ScIrInst list[kListRoom];
    int32_t temps[kTempRoom];
    for (int32_t& t : temps) t = -1;
    uint32_t n = 0;
    // A pair kept for co-issue must stay adjacent, so its source modifiers are first moved out
    // into MOVs placed ahead of both halves.
    if (a.w[8] & kScPairHwCoissue) {
        n = ScSplitSourceModifiers(p, &a, &b, list, kListRoom, temps, kTempRoom);
        // The co-issue flag belongs on the second half alone. With one split source the list is
        // MOV, a, b: the flag is cleared on entry 1 and set on entry 2. A return of 0 from the
        // split leaves nothing to dispatch.
        if (n >= 2) {
            list[n - 2].w[8] &= ~kScPairHwCoissue;
            list[n - 1].w[8] |= kScPairHwCoissue;
        }
    } else {
        // The pair is emitted one after the other. The order code sits in the first record and
        // says how to keep the meaning of a pair, whose halves both read their sources before
        // either writes.
        const uint32_t code = (a.w[8] & kScPairCodeMask) >> kScPairCodeShift;
        if (code == kScOrderReversed) {
            list[n++] = b;
            list[n++] = a;
        } else if (code == kScOrderThroughTemp) {
            // Here b reads the register that a writes. The old value is saved before a runs, and b
            // is then pointed at the saved copy.
            const int32_t t = p->ir->allocTemp ? p->ir->allocTemp(p, -1) : -1;
            ScIrInst bb = b;
            if (t >= 0) {
                temps[0] = t;
                // 0x70001FFF covers the register type (bits 28 to 30 and 11 to 12) and the number
                // (bits 0 to 10), so a's destination token becomes a plain source token.
                const uint32_t from = (a.w[1] & 0x70001FFFu) | kD3dParamBit | kIdentity;  // register, identity swizzle
                list[n++] = MovInto(static_cast<uint32_t>(t), from, 0);
                // Only the register fields of a matching source change; its swizzle and modifier
                // stay. If a writes r0 and the temporary is 2, a read of r0.x in b becomes a read
                // of register 34's x.
                for (uint32_t s = 0; s < bb.w[6] && s < 3; ++s)
                    if (SameReg(bb.w[2 + s], a.w[1]))
                        bb.w[2 + s] = (bb.w[2 + s] & ~0x70001FFFu) | (ScratchId(static_cast<uint32_t>(t)) & 0x7FF);
            }
            list[n++] = a;
            list[n++] = bb;
        } else {
            list[n++] = a;
            list[n++] = b;
        }
        // The halves now run in sequence, so neither may still claim co-issue. Every branch above
        // has added at least two records, which keeps n - 2 in range.
        list[n - 1].w[8] &= ~kScPairHwCoissue;
        list[n - 2].w[8] &= ~kScPairHwCoissue;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (!dispatch(p, &list[i])) p->ir->lowerFault = 1;
    // Released only after the last dispatch, because the pair at the end of the list still reads
    // these temporaries.
    ReleaseTemps(p, temps, kTempRoom);
}

bool LowerPs1Family(ScShaderProgram* p, Dispatch dispatch) {
    if (!p || !p->ir) return false;
    ScIrArea& ir = *p->ir;
    const ScIrInst* last = nullptr;
    for (uint32_t i = 0; i < ir.recordCount; ++i) {
        const ScIrInst& r = ir.records[i];
        // A first-of-pair flag on the very last record has no partner, so that record is lowered
        // alone.
        if ((r.w[8] & kScPairFirst) && i + 1 < ir.recordCount) {
            LowerPair(p, r, ir.records[i + 1], dispatch);
            last = &ir.records[i + 1];
            // Together with the loop's own increment this steps over both records of the pair.
            ++i;
            continue;
        }
        // A failed record does not stop the loop. lowerFault stays set and decides the result at
        // the end.
        if (!dispatch(p, &r)) p->ir->lowerFault = 1;
        last = &r;
    }
    if (p->state.variantFlag) ScEmitPs1FixedInstB(p);
    // Comes after the optional sequence because it closes the program. last is the final record in
    // stream order, even if its pair was emitted reversed, and null for an empty program.
    ScEmitPs1FixedInstA(p, last);
    p->state.colorOutputCount = 1;
    p->state.lowered = 1;
    return !p->ir->lowerFault;
}

// Unlike the ps_1_x driver, this one looks at no pair flags, adds no closing instruction and sets
// no program state. It returns false as well when lowerFault was already set on entry.
bool LowerPs2Family(ScShaderProgram* p, Dispatch dispatch) {
    if (!p || !p->ir) return false;
    for (uint32_t i = 0; i < p->ir->recordCount; ++i)
        if (!dispatch(p, &p->ir->records[i])) p->ir->lowerFault = 1;
    return !p->ir->lowerFault;
}

}  // namespace

// True means only that a member was found and called. The member's return value is dropped, so its
// errors have to travel through the program's fault state.
bool ScLowerPs1Dispatch(ScShaderProgram* program, const ScIrInst* record) {
    ScLowerFn f = record ? Ps1Member(D3dOpcode(record->w[0])) : nullptr;
    if (!f) return false;  // nothing to emit for the record: the compile fails
    f(program, record);
    return true;
}
bool ScLowerPs14Dispatch(ScShaderProgram* program, const ScIrInst* record) {
    ScLowerFn f = record ? Ps14Member(D3dOpcode(record->w[0])) : nullptr;
    if (!f) return false;  // nothing to emit for the record: the compile fails
    f(program, record);
    return true;
}
bool ScLowerPs2Dispatch(ScShaderProgram* program, const ScIrInst* record) {
    ScLowerFn f = record ? Ps2Member(record->w[0], false) : nullptr;
    if (!f) return false;  // nothing to emit for the record: the compile fails
    f(program, record);
    return true;
}
// Differs from the dispatcher above only in letting the internal forms take precedence in
// Ps2Member.
bool ScLowerPs2DispatchInternal(ScShaderProgram* program, const ScIrInst* record) {
    ScLowerFn f = record ? Ps2Member(record->w[0], true) : nullptr;
    if (!f) return false;  // nothing to emit for the record: the compile fails
    f(program, record);
    return true;
}

// The ps_1_x and ps_1_4 entries share one driver, including pairing and closing code, and differ
// only in the dispatcher passed in.
bool ScLowerPs1xProgram(ScShaderProgram* program) { return LowerPs1Family(program, ScLowerPs1Dispatch); }
bool ScLowerPs14Program(ScShaderProgram* program) { return LowerPs1Family(program, ScLowerPs14Dispatch); }
bool ScLowerPs2Program(ScShaderProgram* program) { return LowerPs2Family(program, ScLowerPs2Dispatch); }
bool ScLowerPs2ProgramInternal(ScShaderProgram* program) {
    return LowerPs2Family(program, ScLowerPs2DispatchInternal);
}

// Lowers one hand-built record straight through the dispatcher, so it needs no records in the IR
// area. In the destination, bit 11 is the high part of the register type and gives type 8, colour
// output; bit 28 in the source gives type 1, input.
bool ScLowerPassThroughPs2(ScShaderProgram* program) {
    ScIrInst r{};
    // mov oC0, v0
    ScMakeIrInst(program, &r, kOpMov, kD3dParamBit | kFullMask | (0x0u << 28) | (1u << 11), kD3dParamBit | kIdentity | (1u << 28),
                 0, 0, 1, 0);
    return ScLowerPs2Dispatch(program, &r);
}

uint32_t ScSplitSourceModifiers(ScShaderProgram* p, const ScIrInst* a, const ScIrInst* b, ScIrInst* list,
                                uint32_t room, int32_t* temps, uint32_t tempRoom) {
    // The pair itself needs two entries, so less room than that is refused. The caller sees 0 and
    // emits nothing.
    if (!p || !a || !b || !list || room < 2) return 0;
    // Works on copies, so the records in the IR area keep their modifiers.
    ScIrInst pair[2] = {*a, *b};
    uint32_t n = 0, nt = 0, consts = 0;
    for (ScIrInst& r : pair) {
        for (uint32_t s = 0; s < r.w[6] && s < 3; ++s) {
            uint32_t& tok = r.w[2 + s];
            const uint32_t mod = D3dSrcMod(tok);
            // Values above 8 are not arithmetic modifiers and stay in the token.
            if (mod > 8) continue;
            if (mod <= 1) {
                // Plain and negated reads need no split, but the second constant among them has
                // its number raised by 32: c1 followed by c3 becomes c1 and c35. Constants with
                // other modifiers are not counted, as a MOV reads them instead.
                if (D3dRegTypeOf(tok) == kD3dRegConst && ++consts == 2)
                    tok = (tok & ~0x7FFu) | ((D3dRegNum(tok) + 32) & 0x7FF);
                continue;
            }
            // Keeps two entries free for the pair. With room for 8, a sixth MOV is accepted at n =
            // 5 and a seventh would be refused.
            if (n + 2 >= room || nt >= tempRoom || !p->ir->allocTemp) continue;
            const int32_t t = p->ir->allocTemp(p, -1);
            if (t < 0) continue;
            // Ownership passes to the caller, which releases the temporaries once the pair is
            // lowered.
            temps[nt++] = t;
            const bool negated = mod == 3 || mod == 5 || mod == 8;
            const bool x2 = mod == 7 || mod == 8;
            // The MOV applies the positive form and the later read adds the negation. Negated bias
            // (3) is copied as bias (2), negated signed scaling (5) as 4, and times two uses the
            // destination scale with no source modifier.
            const uint32_t srcMod = x2 ? 0 : (mod == 3 ? 2 : mod == 5 ? 4 : mod);
            // Copies all four components unswizzled, so the rewritten operand can keep its own
            // swizzle when it reads the temporary.
            const uint32_t src = (tok & ~(0xFFu << 16) & ~(0xFu << 24)) | kIdentity | (srcMod << 24);
            list[n++] = MovInto(static_cast<uint32_t>(t), src, x2 ? (1u << 24) : 0);
            // Read the temporary, keeping the swizzle and only the negation.
            tok = kD3dParamBit | (tok & (0xFFu << 16)) | ((negated ? 1u : 0u) << 24) |
                  (ScratchId(static_cast<uint32_t>(t)) & 0x7FF);
        }
    }
    // The pair always ends the list, and LowerPair relies on this when it moves the co-issue flag.
    list[n++] = pair[0];
    list[n++] = pair[1];
    return n;
}
