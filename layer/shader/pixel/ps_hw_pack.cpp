// Hardware pixel instruction records and texture words: assembly, operand
// packing, written-channel tracking and the pre-passes every lowering runs.
#include "layer/shader/pixel/ps_hw.h"

#include "layer/shader/pixel/sc_work_area.h"

namespace {

// Turns Direct3D 9 parameter tokens into packed operand words, unpacks those into ScHwSrc and
// ScHwDst for editing, and assembles them into hardware instruction words. Emitting an ALU record
// also notes the channels it writes in backEndWords, which ScFilterUnwrittenSelects consults when
// a later source is packed, so sources must be packed in program order. Failures set lowerFault
// and carry on with register 0, so the result counts only if ScHwFaulted is false at the end. The
// pre-passes emit helper instructions and rewrite the source tokens of a record copy to name the
// scratch registers that hold the results.
ScIrArea* Ir(ScShaderProgram* p) { return p ? p->ir : nullptr; }

// The token keeps x in its lowest two bits, the texture word in its highest, so the order is
// reversed: identity 0xE4 becomes 0x1B.
uint32_t TexSwzOfToken(uint32_t token) {
    const uint32_t s = D3dSwizzle(token);
    return (s & 3) << 6 | ((s >> 2) & 3) << 4 | ((s >> 4) & 3) << 2 | ((s >> 6) & 3);
}

// Widens each 2-bit select to 3 bits, which leaves room for the ONE and ZERO selects; identity
// 0xE4 becomes 0x053.
uint32_t AluSwzOfToken(uint32_t token) {
    const uint32_t s = D3dSwizzle(token);
    return ScHwSwz(s & 3, (s >> 2) & 3, (s >> 4) & 3, (s >> 6) & 3);
}

// Hardware index of a register id through a find callback; a miss or a
// missing callback faults the compile.
uint32_t Find(ScShaderProgram* p, bool texture, uint32_t id) {
    ScIrArea* ir = Ir(p);
    ScFindRegFn f = ir ? (texture ? ir->findTex : ir->findTemp) : nullptr;
    const int32_t hw = f ? f(p, static_cast<int32_t>(id)) : -1;
    if (hw < 0 || hw >= 16) {
        ScHwFault(p);
        return 0;
    }
    return static_cast<uint32_t>(hw);
}

// The token's shift is a signed 4-bit power of two: 1 to 3 multiply by 2, 4 and 8, while 15, 14
// and 13 divide by 2, 4 and 8. The divisions become codes 5, 6 and 7; other values give no
// scaling.
uint32_t ShiftCode(uint32_t shift) {
    switch (shift) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 13: return 7;
    case 14: return 6;
    case 15: return 5;
    default: return 0;
    }
}

// The token with its register replaced by (type, number), swizzle and
// modifier kept.
uint32_t Retarget(uint32_t token, uint32_t type, uint32_t num) {
    // The register type is split in a token, its low three bits at 28 and its high two at 11. Type
    // 10 puts 2 at bit 28 and sets bit 11. Only bits 16 to 27 of the old token survive.
    return kD3dParamBit | (token & 0x0FFF0000u) | (type & 7) << 28 | (type & 0x18) << 8 | (num & 0x7FF);
}

// Swizzle and modifier are ignored, so t0.x and -t0 count as one register.
bool SameReg(uint32_t a, uint32_t b) { return D3dRegTypeOf(a) == D3dRegTypeOf(b) && D3dRegNum(a) == D3dRegNum(b); }

}  // namespace

// ---- operands ----

ScHwSrc ScHwCompose(const ScHwSrc& s, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    const uint32_t in[4] = {x, y, z, w};
    uint32_t out[4];
    // Selects 0 to 3 go through the swizzle s already has, while ONE and ZERO pass straight
    // through. If s selects wzyx, asking for x, x, ONE, ZERO gives w, w, ONE, ZERO.
    for (uint32_t c = 0; c < 4; ++c) out[c] = in[c] < 4 ? ScHwSel(s.swz, in[c]) : in[c];
    return ScHwWithSwz(s, ScHwSwz(out[0], out[1], out[2], out[3]));
}

ScHwSrc ScHwWithSwz(const ScHwSrc& s, uint32_t swz) {
    ScHwSrc r = s;
    r.swz = swz & 0xFFF;
    return r;
}

ScHwSrc ScHwNegated(const ScHwSrc& s) {
    ScHwSrc r = s;
    // Toggling the bit makes a second negation cancel the first.
    r.mod ^= kHwModNeg;
    return r;
}

ScHwSrc ScHwTempSrc(uint32_t hw) { return {kHwFileTemp, hw & 0x3F, kHwSwzIdentity, 0}; }
ScHwDst ScHwTempDst(uint32_t hw, uint32_t mask) { return {kHwDstTemp, hw & 0xF, mask & 0xF, 0, 0}; }

ScHwSrc ScHwZeroOutside(const ScHwSrc& s, uint32_t mask) {
    uint32_t sel[4];
    for (uint32_t c = 0; c < 4; ++c) sel[c] = (mask >> c) & 1 ? ScHwSel(s.swz, c) : kSelZero;
    return ScHwWithSwz(s, ScHwSwz(sel[0], sel[1], sel[2], sel[3]));
}

// ---- records ----

ScHwPsAluInst ScHwMakeAlu(uint32_t op, const ScHwDst& d, const ScHwSrc& s0, const ScHwSrc& s1, const ScHwSrc& s2,
                          bool coissue) {
    // Source 0's swizzle straddles two words: its low four bits end w[1] and its high eight begin
    // w[2]. ScHwAluSrc and ScHwAluDst read the same positions, so a layout change must be made in
    // both directions.
    ScHwPsAluInst a{};
    a.w[0] = (s2.mod & 0xF) | (s2.swz & 0xFFF) << 4 | (s2.num & 0x3F) << 16 | (s2.file & 7) << 22 | (s1.mod & 0xF) << 28;
    a.w[1] = (s1.swz & 0xFFF) | (s1.num & 0x3F) << 12 | (s1.file & 7) << 18 | (s0.mod & 0xF) << 24 | (s0.swz & 0xF) << 28;
    a.w[2] = ((s0.swz >> 4) & 0xFF) | (s0.num & 0x3F) << 8 | (s0.file & 7) << 14 | (d.mask & 0xF) << 20;
    a.w[3] = 1u << 5 | (d.num & 0xF) << 6 | (d.file & 3) << 10 | (d.sat & 1) << 12 | (d.scale & 7) << 13 |
             (op & 0x1F) << 16 | (coissue ? 1u : 0u) << 26;
    return a;
}

ScHwPsTexWord ScHwMakeTex(uint32_t op, uint32_t sampler, uint32_t texSwz, uint32_t coord, uint32_t dst) {
    return {(sampler & 0xF) | (texSwz & 0xFF) << 4 | (coord & 0xF) << 12 | (dst & 0xF) << 16 | (op & 7) << 20 |
            (sampler & 0xF) << 24 | 2u << 28};
}

ScHwSrc ScHwAluSrc(const ScHwPsAluInst& a, uint32_t i) {
    switch (i) {
    case 0:
        return {ScBits(a.w[2], 14, 3), ScBits(a.w[2], 8, 6), ScBits(a.w[1], 28, 4) | ScBits(a.w[2], 0, 8) << 4,
                ScBits(a.w[1], 24, 4)};
    case 1: return {ScBits(a.w[1], 18, 3), ScBits(a.w[1], 12, 6), ScBits(a.w[1], 0, 12), ScBits(a.w[0], 28, 4)};
    default: return {ScBits(a.w[0], 22, 3), ScBits(a.w[0], 16, 6), ScBits(a.w[0], 4, 12), ScBits(a.w[0], 0, 4)};
    }
}

ScHwDst ScHwAluDst(const ScHwPsAluInst& a) {
    return {ScBits(a.w[3], 10, 2), ScBits(a.w[3], 6, 4), ScBits(a.w[2], 20, 4), ScBits(a.w[3], 13, 3),
            ScBits(a.w[3], 12, 1)};
}

uint32_t ScHwAluOp(const ScHwPsAluInst& a) { return ScBits(a.w[3], 16, 5); }
bool ScHwAluCoissue(const ScHwPsAluInst& a) { return ScBits(a.w[3], 26, 1) != 0; }

void ScHwMarkWritten(ScShaderProgram* p, uint32_t hw, uint32_t mask) {
    ScIrArea* ir = Ir(p);
    if (!ir || hw >= ir->tempSlotCount + ir->tempExtraCount || hw >= 16) return;
    // Four bits per temporary, eight temporaries per word: temporary 10 with mask 7 sets bits 8 to
    // 10 of word 1. Bits are only added here, never cleared.
    ir->backEndWords[hw / 8] |= (mask & 0xF) << (4 * (hw % 8));
}

void ScHwEmitAlu(ScShaderProgram* p, const ScHwPsAluInst& a, bool allChannels) {
    if (!p) return;
    ScEmitAluInst(&p->state, &a);
    // Marking comes after the append and reads the destination back from the record itself. An
    // instruction's own sources were packed earlier, so they were filtered against the channels
    // written before it.
    const ScHwDst d = ScHwAluDst(a);
    if (d.file == kHwDstTemp) ScHwMarkWritten(p, d.num, allChannels ? 0xF : d.mask);
}

void ScHwEmitTex(ScShaderProgram* p, const ScHwPsTexWord& t) {
    // Unlike ScHwEmitAlu, this marks no channels. A sample into a temporary needs its own
    // ScHwMarkWritten, or later filtered reads of it may become constants.
    if (p) ScEmitTexInst(&p->state, t.w);
}

void ScHwFault(ScShaderProgram* p) {
    if (ScIrArea* ir = Ir(p)) ir->lowerFault = 1;
}
// A program without an IR area counts as faulted, because ScHwFault has nowhere to record anything
// for it.
bool ScHwFaulted(const ScShaderProgram* p) { return !p || !p->ir || p->ir->lowerFault != 0; }

// ---- allocator calls ----

uint32_t ScHwTakeTemp(ScShaderProgram* p, bool upper) {
    ScIrArea* ir = Ir(p);
    const int32_t hw = ir && ir->allocTemp ? ir->allocTemp(p, upper ? 1 : 0) : -1;
    if (hw < 0 || hw >= 16) {
        ScHwFault(p);
        return 0;
    }
    return static_cast<uint32_t>(hw);
}

uint32_t ScHwTakeTex(ScShaderProgram* p) {
    ScIrArea* ir = Ir(p);
    const int32_t hw = ir && ir->allocTex ? ir->allocTex(p, 1) : -1;
    if (hw < 0 || hw >= 16) {
        ScHwFault(p);
        return 0;
    }
    return static_cast<uint32_t>(hw);
}

void ScHwReleaseTemp(ScShaderProgram* p, uint32_t hw) {
    ScIrArea* ir = Ir(p);
    if (ir && ir->freeTemp) ir->freeTemp(p, static_cast<int32_t>(hw));
}

void ScHwReleaseTex(ScShaderProgram* p, uint32_t hw) {
    ScIrArea* ir = Ir(p);
    if (ir && ir->freeTex) ir->freeTex(p, static_cast<int32_t>(hw));
}

uint32_t ScHwScratchToken(uint32_t type, uint32_t hw, uint32_t mod) {
    // 0xE4 is the identity swizzle. Hardware index 3 gives id 35, which the find callback matches
    // against the id the allocator stored in slot 3.
    return Retarget((0xE4u << 16) | (mod & 0xF) << 24, type, 32 + hw);
}

uint32_t ScHwSourceCount(ScShaderProgram* p, const ScIrInst& r) {
    // The sources sit in w[2] to w[4], and the pre-passes keep arrays of three, so a larger count
    // must not reach their loops.
    if (r.w[6] > 3) {
        ScHwFault(p);
        return 0;
    }
    return r.w[6];
}

int32_t ScAbsInt(int32_t v) {
    // Negation is done unsigned because negating the most negative int would overflow.
    const uint32_t u = static_cast<uint32_t>(v);
    return static_cast<int32_t>(v < 0 ? 0u - u : u);
}

int32_t ScHighestSetBit(uint32_t v) {
    for (int32_t i = 31; i >= 0; --i)
        if ((v >> i) & 1) return i;
    return -1;
}

// ---- packing ----

void ScPackSrcOperand(ScShaderProgram* p, uint32_t token, uint32_t* out, bool textureForm) {
    if (!out) return;
    const uint32_t type = D3dRegTypeOf(token);
    uint32_t file = kHwFileTemp;
    if (type == kD3dRegInput) file = kHwFileInput;
    else if (type == kD3dRegConst) file = kHwFileConst;
    else if (type == kD3dRegTexture || type == kD3dRegMisc) file = kHwFileTex;
    const uint32_t m = D3dSrcMod(token);
    // Negate is code 1 in the token but a separate bit in the hardware word. Other codes go
    // through unchanged, so codes 2 to 10 are to be expanded by ScExpandSourceModifiers first
    // where they need arithmetic.
    const uint32_t mod = m == 1 ? kHwModNeg : m;
    uint32_t swz = textureForm ? TexSwzOfToken(token) : AluSwzOfToken(token);
    uint32_t num;
    if (type == kD3dRegTemp) {
        num = Find(p, false, D3dRegNum(token)) & 0x3F;
        // Skipped for the texture form, whose 2-bit selects cannot express ONE or ZERO.
        if (!textureForm) swz = ScFilterUnwrittenSelects(p, num, swz);
    } else if (type == kD3dRegTexture) {
        num = Find(p, true, D3dRegNum(token)) & 0x3F;
    } else if (type == kD3dRegMisc) {
        num = 15;
    } else {
        num = token & 0x3F;
    }
    *out = file | num << 3 | swz << 9 | mod << 21;
}

void ScPackDstOperand(ScShaderProgram* p, uint32_t token, uint32_t* out) {
    if (!out) return;
    const uint32_t type = D3dRegTypeOf(token);
    uint32_t file = kHwDstOut, num = D3dRegNum(token) & 0xF;
    if (type == kD3dRegTemp) {
        file = kHwDstTemp;
        num = Find(p, false, D3dRegNum(token)) & 0xF;
    } else if (type == kD3dRegTexture) {
        file = kHwDstTex;
        num = Find(p, true, D3dRegNum(token)) & 0xF;
    } else if (type == 9) {
        // Type 9 is the depth output, placed at entry 4 of the output file. Packing it also
        // updates the program state, as a colour output does: oC2 sets colorOutputCount to 3.
        num = 4;
        if (p) p->state.depthWritten = 1;
    } else if (type == kD3dRegColorOut) {
        if (p) p->state.colorOutputCount = num + 1;
    }
    *out = file | num << 2 | D3dWriteMask(token) << 6 | ShiftCode((token >> 24) & 0xF) << 10 | ((token >> 20) & 1) << 13;
}

// Packed source layout: file in bits 0 to 2, number in 3 to 8, swizzle in 9 to 20, modifier in 21
// to 24.
ScHwSrc ScHwSrcFromPacked(uint32_t w) { return {w & 7, (w >> 3) & 0x3F, (w >> 9) & 0xFFF, (w >> 21) & 0xF}; }
ScHwDst ScHwDstFromPacked(uint32_t w) { return {w & 3, (w >> 2) & 0xF, (w >> 6) & 0xF, (w >> 10) & 7, (w >> 13) & 1}; }
uint32_t ScHwTexSwzFromPacked(uint32_t w) {
    const uint32_t s = (w >> 9) & 0xFF;  // w lowest in the packed form
    return s;
}

ScHwSrc ScHwPackSrc(ScShaderProgram* p, uint32_t token) {
    uint32_t w = 0;
    ScPackSrcOperand(p, token, &w, false);
    return ScHwSrcFromPacked(w);
}

ScHwDst ScHwPackDst(ScShaderProgram* p, uint32_t token) {
    uint32_t w = 0;
    ScPackDstOperand(p, token, &w);
    return ScHwDstFromPacked(w);
}

uint32_t ScFilterUnwrittenSelects(ScShaderProgram* p, uint32_t hw, uint32_t swz) {
    ScIrArea* ir = Ir(p);
    if (!ir || hw >= ir->tempSlotCount + ir->tempExtraCount || hw >= 16) return 0;
    // An unwritten channel reads as 0 in the first three positions and as 1 in the fourth. With
    // only xyz written, the swizzle wwww becomes ZERO, ZERO, ZERO, ONE. What counts is the
    // position in the swizzle, not the channel selected.
    const uint32_t written = (ir->backEndWords[hw / 8] >> (4 * (hw % 8))) & 0xF;
    uint32_t sel[4];
    for (uint32_t c = 0; c < 4; ++c) {
        sel[c] = ScHwSel(swz, c);
        // With keepW set, the fourth position keeps its select even if that channel was never
        // written.
        if (c == 3 && ir->keepW) continue;
        if (sel[c] < 4 && !((written >> sel[c]) & 1)) sel[c] = c == 3 ? kSelOne : kSelZero;
    }
    return ScHwSwz(sel[0], sel[1], sel[2], sel[3]);
}

// ---- pre-passes ----

void ScResolveReadPorts(ScShaderProgram* p, ScIrInst* copy) {
    if (!p || !copy) return;
    const uint32_t n = ScHwSourceCount(p, *copy);
    uint32_t tex[3], con[3];
    uint32_t nt = 0, nc = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t tok = copy->w[2 + i];
        uint32_t* list = D3dRegTypeOf(tok) == kD3dRegTexture ? tex : D3dRegTypeOf(tok) == kD3dRegConst ? con : nullptr;
        uint32_t* count = list == tex ? &nt : &nc;
        if (!list) continue;
        bool seen = false;
        for (uint32_t k = 0; k < *count; ++k) seen = seen || SameReg(list[k], tok);
        if (!seen) list[(*count)++] = tok;
    }
    if (nt >= 2) {
        // Leaves a single distinct texture register in the record. For sources t0, t0, t1 the list
        // holds two, so t0 is copied to a temporary and both its uses are redirected, each keeping
        // its swizzle and modifier.
        const uint32_t copies = nt == 3 ? 2 : 1;
        uint32_t temps[2] = {0, 0};
        for (uint32_t k = 0; k < copies; ++k) {
            temps[k] = ScHwTakeTemp(p);
            const ScHwSrc from{kHwFileTex, Find(p, true, D3dRegNum(tex[k])), kHwSwzIdentity, 0};
            ScHwEmitAlu(p, ScHwMakeAlu(kHwMov, ScHwTempDst(temps[k]), from), true);
        }
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = 0; k < copies; ++k)
                if (SameReg(copy->w[2 + i], tex[k])) {
                    copy->w[2 + i] = Retarget(copy->w[2 + i], kD3dRegTemp, 32 + temps[k]);
                    break;
                }
        // The ids outlive the release, so the rewritten tokens still resolve, but the record has
        // to be packed before these registers are handed out again.
        for (uint32_t k = 0; k < copies; ++k) ScHwReleaseTemp(p, temps[k]);
    }
    // Two different constants are read from separate banks: c3 and c7 become c35 and c7. This
    // relies on the upper 32 entries mirroring the lower ones.
    if (nc == 2 && D3dRegNum(con[0]) <= 31 && D3dRegNum(con[1]) <= 31)
        for (uint32_t i = 0; i < n; ++i)
            if (SameReg(copy->w[2 + i], con[0]))
                copy->w[2 + i] = Retarget(copy->w[2 + i], kD3dRegConst, D3dRegNum(con[0]) + 32);
}

void ScExpandSourceModifiers(ScShaderProgram* p, const ScIrInst* ir, ScIrInst* copy, bool textureStage) {
    if (!p || !ir || !copy) return;
    const uint32_t n = ScHwSourceCount(p, *copy);
    uint32_t held[3];
    uint32_t nh = 0;
    const ScHwSrc c22y{kHwFileConst, kHwConst22, ScHwSwzAll(kSelY), 0};
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t& tok = copy->w[2 + i];
        const uint32_t m = D3dSrcMod(tok);
        // No modifier and plain negate need no extra instruction, since the hardware source has a
        // negate bit; codes above 10 are left to the packer.
        if (m < 2 || m > 10) continue;
        // The modifier is stripped but the swizzle is applied here, so the temporary receives
        // swizzled channels and the new token can use identity selects.
        ScHwSrc src = ScHwPackSrc(p, tok & ~(0xFu << 24));
        if (src.file == kHwFileConst) src.num = (src.num + 32) % 64;  // beside c22: the other bank
        const uint32_t t = ScHwTakeTemp(p);
        const ScHwDst td = ScHwTempDst(t);
        uint32_t type = kD3dRegTemp, reg = t, mod = 0;
        switch (m) {
        case 2: case 3:
            // Bias is x - 0.5, formed as x * 1 + c22.y, so c22.y has to hold -0.5. The negated
            // form leaves its minus on the new token.
            ScHwEmitAlu(p, ScHwMakeAlu(kHwMad, td, src, kHwOne, c22y), true);
            mod = m == 3 ? 1 : 0;
            break;
        case 4: case 5: {
            ScHwDst x2 = td;
            // Scale 1 doubles the result, giving 2 * (x - 0.5): 0.75 becomes 0.25, then 0.5.
            x2.scale = 1;
            ScHwEmitAlu(p, ScHwMakeAlu(kHwMad, x2, src, kHwOne, c22y), true);
            if (m == 5) {
                mod = 1;
            } else if (textureStage && D3dRegTypeOf(tok) == kD3dRegTexture) {
                // In a texture stage the expanded value moves on into a texture register, so the
                // new token still names the texture file.
                const uint32_t h = ScHwTakeTex(p);
                ScHwEmitAlu(p, ScHwMakeAlu(kHwMov, {kHwDstTex, h, 0xF, 0, 0}, ScHwTempSrc(t)));
                ScHwReleaseTex(p, h);
                type = kD3dRegTexture;
                reg = h;
            }
            break;
        }
        // Complement, 1 - x, as x * -1 + 1: 0.25 becomes 0.75.
        case 6: ScHwEmitAlu(p, ScHwMakeAlu(kHwMad, td, src, ScHwNegated(kHwOne), kHwOne), true); break;
        case 7: case 8: {
            ScHwDst x2 = td;
            x2.scale = 1;
            ScHwEmitAlu(p, ScHwMakeAlu(kHwMov, x2, src), true);
            mod = m == 8 ? 1 : 0;
            break;
        }
        default: {  // 9 DZ, 10 DW: divide by the z (w) channel
            const uint32_t u = ScHwTakeTemp(p);
            const uint32_t c = m == 9 ? kSelZ : kSelW;
            // The divisor is picked through the source's own swizzle, and the reciprocal is then
            // multiplied in. For DZ, (4, 2, 2, 1) gives 0.5 and then (2, 1, 1, 0.5).
            ScHwEmitAlu(p, ScHwMakeAlu(kHwRcp, td, ScHwCompose(src, c, c, c, c)), true);
            ScHwEmitAlu(p, ScHwMakeAlu(kHwMad, ScHwTempDst(u), src, ScHwTempSrc(t), kHwZero), true);
            ScHwReleaseTemp(p, t);
            ScHwReleaseTemp(p, u);
            tok = ScHwScratchToken(kD3dRegTemp, u);
            continue;
        }
        }
        // Held until the loop ends, so that a later source of the same record cannot be given this
        // register.
        held[nh++] = t;
        tok = ScHwScratchToken(type, reg, mod);
    }
    for (uint32_t k = 0; k < nh; ++k) ScHwReleaseTemp(p, held[k]);
}

void ScEmitTexProjection(ScShaderProgram* p, uint32_t stage, uint32_t hwTex) {
    if (!p || stage >= 16) return;
    // Two bits per stage, hence the limit of 16 stages. Codes 0, 1 and 2 divide by y, z and w;
    // code 3 means no projection.
    const uint32_t code = (p->state.projectionCodes >> (2 * stage)) & 3;
    if (code == 3) return;
    const uint32_t d = code + 1;  // y, z or w
    const ScHwSrc r{kHwFileTex, hwTex & 0x3F, kHwSwzIdentity, 0};
    // The reciprocal overwrites the divisor channel in place, so no temporary is needed, but the
    // original divisor is lost.
    ScHwEmitAlu(p, ScHwMakeAlu(kHwRcp, {kHwDstTex, hwTex, 1u << d, 0, 0}, ScHwCompose(r, d, d, d, d)));
    ScHwSrc a, b;
    if (code == 0) {
        a = ScHwCompose(r, kSelX, kSelOne, kSelZero, kSelZero);
        b = ScHwCompose(r, kSelY, kSelOne, kSelZero, kSelZero);
    } else if (code == 1) {
        // With (4, 6, 2) in xyz, z has become 0.5, and the multiply gives (2, 3, 1, 0). The ONE
        // selects put 1 in the divisor's place, and channels beyond it become 0.
        a = ScHwCompose(r, kSelX, kSelY, kSelOne, kSelZero);
        b = ScHwCompose(r, kSelZ, kSelZ, kSelOne, kSelZero);
    } else {
        a = ScHwCompose(r, kSelX, kSelY, kSelZ, kSelOne);
        b = ScHwCompose(r, kSelW, kSelW, kSelW, kSelOne);
    }
    ScHwEmitAlu(p, ScHwMakeAlu(kHwMad, {kHwDstTex, hwTex, 0xF, 0, 0}, a, b, kHwZero));
}
