// The analysis step of the pixel compile: register use, the slot tables of
// the register allocator, the register budget, and (ps_1_x, ps_1_4) the
// pairing of co-issued instructions.
#include <cstring>
#include <initializer_list>

#include "layer/shader/pixel/ps_front.h"

namespace {

// Turns parsed instruction records into the facts that lowering needs. Analyse walks the records
// once to collect masks of the temporary and texture registers in use, packs those registers into
// the allocator's slot tables, and lets the chooseBudget callback pick limits from the masks. For
// the versions with co-issue it then orders and classifies each pair in the flag word w[8]. The
// record area must already be parsed and its slot counts and callback installed, since Analyse
// reads them.
uint32_t PopCount(uint32_t v) {
    uint32_t n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// Number of consecutive registers the second source of a matrix instruction covers: one per row,
// so m3x4 reads four and m4x3 three.
uint32_t MatrixRows(uint32_t op) {
    switch (op) {
    case kOpM4x4: case kOpM3x4: return 4;
    case kOpM4x3: case kOpM3x3: return 3;
    case kOpM3x2: return 2;
    default: return 1;
    }
}

void Mark(uint32_t token, uint32_t rows, uint32_t* temps, uint32_t* texs) {
    const uint32_t type = D3dRegTypeOf(token);
    const uint32_t n = D3dRegNum(token);
    for (uint32_t k = 0; k < rows; ++k) {
        // Registers past 31 have no bit in the masks, and a shift that far would be undefined. A
        // three-row matrix at r2 marks bits 2 to 4, that is 0x1C.
        if (n + k >= 32) break;
        if (type == kD3dRegTemp) *temps |= 1u << (n + k);
        if (type == kD3dRegTexture) *texs |= 1u << (n + k);
    }
}

// Compares type and number only; write masks, swizzles and modifiers play no part, so r0.a and -r0
// count as the same register.
bool SameReg(uint32_t a, uint32_t b) {
    return D3dRegTypeOf(a) == D3dRegTypeOf(b) && D3dRegNum(a) == D3dRegNum(b);
}

// In a record w[0] is the opcode token, w[1] the destination, w[2] onwards the sources and w[6]
// their count. A record without a destination reads nothing here unless it is texkill.
bool Reads(const ScIrInst& r, uint32_t dstToken) {
    if (!r.w[1] && D3dOpcode(r.w[0]) != kOpTexKill) return false;
    const uint32_t n = r.w[6] < 4 ? r.w[6] : 4;
    for (uint32_t i = 0; i < n; ++i)
        if (SameReg(r.w[2 + i], dstToken)) return true;
    return false;
}

bool IsPlainOrNegated(uint32_t token) { return D3dSrcMod(token) <= 1; }

// Whether a pair can run as one hardware co-issue.
bool HwCoissue(const ScIrInst& a, const ScIrInst& b) {
    const uint32_t oa = D3dOpcode(a.w[0]), ob = D3dOpcode(b.w[0]);
    for (uint32_t o : {oa, ob})
        if (o == kOpDp3 || o == kOpDp4 || o == kOpLrp) return false;
    auto arith = [](uint32_t o) { return o == kOpAdd || o == kOpSub || o == kOpMad || o == kOpMul; };
    // Mask 7 is red, green and blue: two arithmetic instructions qualify only when the first
    // writes exactly those channels.
    if (arith(oa) && arith(ob) && D3dWriteMask(a.w[1]) != 7) return false;
    if (!SameReg(a.w[1], b.w[1])) return false;
    // Distinct reads of the two instructions together.
    uint32_t reads[8];
    uint32_t count = 0, tex = 0, consts = 0, inputs = 0;
    auto add = [&](uint32_t t, bool second) {
        // Only the second instruction's operands are merged with earlier ones, and only when both
        // uses are plain or negated. For mul r0.rgb, t0, v0 with mul r0.a, t0, c0 the reads are
        // t0, v0 and c0, which gives one texture, one constant and one input.
        if (second && IsPlainOrNegated(t)) {
            for (uint32_t i = 0; i < count; ++i)
                if (SameReg(reads[i], t) && IsPlainOrNegated(reads[i])) return;
        }
        reads[count++] = t;
        switch (D3dRegTypeOf(t)) {
        case kD3dRegTexture: ++tex; break;
        case kD3dRegConst: ++consts; break;
        case kD3dRegInput: ++inputs; break;
        default: break;
        }
    };
    for (uint32_t i = 0; i < a.w[6] && i < 3; ++i) add(a.w[2 + i], false);
    for (uint32_t i = 0; i < b.w[6] && i < 3; ++i) add(b.w[2 + i], true);
    uint32_t others = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = D3dRegTypeOf(reads[i]);
        const bool cheap = IsPlainOrNegated(reads[i]) &&
                           (type == kD3dRegInput || type == kD3dRegConst || type == kD3dRegTexture);
        // Temporaries land here, and so does any operand with a modifier beyond negation, even one
        // already counted as a texture, constant or input.
        if (!cheap) ++others;
    }
    return others <= 3 && tex < 2 && consts <= 2 && inputs < 3;
}

void ClassifyPair(ScIrInst& a, ScIrInst& b) {
    a.w[8] = (a.w[8] & ~(kScPairCodeMask | kScPairHwCoissue)) | kScPairFirst;
    b.w[8] |= kScPairSecond;
    if (HwCoissue(a, b)) {
        a.w[8] |= kScPairHwCoissue;
        return;
    }
    const bool bReadsA = Reads(b, a.w[1]);
    const bool aReadsB = Reads(a, b.w[1]);
    uint32_t code = kScOrderInOrder;
    // If b reads what a writes, b has to run first to see the old value. If each reads the other's
    // destination, neither order works and one result must pass through a temporary. When only a
    // reads b's destination, the given order is already right.
    if (bReadsA && !aReadsB) code = kScOrderReversed;
    else if (bReadsA && aReadsB) code = kScOrderThroughTemp;
    a.w[8] |= code << kScPairCodeShift;
}

void PairCoissued(ScIrArea& ir) {
    for (uint32_t i = 1; i < ir.recordCount; ++i) {
        if (!ScIsCoissuedToken(ir.records[i].w[0])) continue;
        if (ir.records[i - 1].w[8] & (kScPairFirst | kScPairSecond)) continue;  // already in a pair
        // Mask 8 is alpha alone. The swap puts the alpha half second, so ClassifyPair receives the
        // colour half as its first argument.
        if (D3dWriteMask(ir.records[i].w[1]) != 8) {
            const ScIrInst t = ir.records[i];
            ir.records[i] = ir.records[i - 1];
            ir.records[i - 1] = t;
        }
        ClassifyPair(ir.records[i - 1], ir.records[i]);
    }
}

bool Analyse(ScShaderProgram* p, uint32_t texScan, uint32_t tempScan, bool pairs) {
    if (!p || !p->ir) return true;
    ScIrArea& ir = *p->ir;
    uint32_t temps = 0, texs = 0;
    // All ones means that no instruction writes the texture register; otherwise the entry ends up
    // as the index of the last one that does.
    for (uint32_t i = 0; i < 8; ++i) ir.lastTexWriter[i] = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < ir.recordCount; ++i) {
        const ScIrInst& r = ir.records[i];
        const uint32_t op = D3dOpcode(r.w[0]);
        if (r.w[1]) {
            Mark(r.w[1], 1, &temps, &texs);
            if (D3dRegTypeOf(r.w[1]) == kD3dRegTexture && D3dRegNum(r.w[1]) < 8) ir.lastTexWriter[D3dRegNum(r.w[1])] = i;
        }
        const uint32_t n = r.w[6] < 4 ? r.w[6] : 4;
        for (uint32_t s = 0; s < n; ++s) Mark(r.w[2 + s], s == 1 ? MatrixRows(op) : 1, &temps, &texs);
    }
    p->state.texRegMask = texs;
    p->state.tempRegMask = temps;
    uint32_t nt = 0, nr = 0;
    // Slots are packed without gaps: mask 0xB with a scan of 4 fills three slots, for registers 0,
    // 1 and 3. Registers beyond the scan limit stay in the mask but get no slot.
    for (uint32_t t = 0; t < texScan && nt < 10; ++t)
        if ((texs >> t) & 1) ir.texSlots[nt++] = {t, 1};
    for (uint32_t r = 0; r < tempScan && nr < 16; ++r)
        if ((temps >> r) & 1) ir.tempSlots[nr++] = {r, 1};
    ir.texCounters[0] = ir.texCounters[1] = nt;
    ir.tempCounters[0] = ir.tempCounters[1] = nr;
    for (uint32_t i = nt; i < ir.texSlotCount && i < 10; ++i) ir.texSlots[i] = {0, 0};
    for (uint32_t i = nr; i < ir.tempSlotCount && i < 16; ++i) ir.tempSlots[i] = {0, 0};
    for (uint32_t i = 0; i < ir.tempExtraCount && ir.tempSlotCount + i < 16; ++i) ir.tempSlots[ir.tempSlotCount + i] = {0, 0};
    // Runs after the masks are stored, because the budget functions count their bits.
    if (ir.chooseBudget) ir.chooseBudget(p);
    if (pairs) PairCoissued(ir);
    return true;
}

void SetBudget(ScShaderProgram* p, uint32_t cls, uint32_t texLimit, uint32_t tempLimit) {
    p->budgetClass = cls;
    p->ir->texLimit = texLimit;
    p->ir->tempLimit = tempLimit;
}

}  // namespace

bool ScAnalysePs1x(ScShaderProgram* program) { return Analyse(program, 4, 2, true); }
bool ScAnalysePs14(ScShaderProgram* program) { return Analyse(program, 8, 12, true); }
bool ScAnalysePs20(ScShaderProgram* program) { return Analyse(program, 8, 12, false); }

void ScChooseRegisterBudgetFamily4(ScShaderProgram* p) {
    if (!p || !p->ir) return;
    const uint32_t t = PopCount(p->state.texRegMask), r = PopCount(p->state.tempRegMask);
    if (t > 2 || r > 4)
        SetBudget(p, 0, p->ir->texSlotCount, p->ir->tempSlotCount);
    else
        SetBudget(p, 1, 5, 8);
}

void ScChooseRegisterBudgetFamily5(ScShaderProgram* p) {
    if (!p || !p->ir) return;
    const uint32_t t = PopCount(p->state.texRegMask), r = PopCount(p->state.tempRegMask);
    // The tests run from small to large. Two textures and one temporary give class 3, two and two
    // give class 2, three and one fall through to class 1, and five textures give class 0 with
    // every slot allowed.
    if (t <= 2 && r < 2)
        SetBudget(p, 3, 4, 3);
    else if (t <= 2 && r == 2)
        SetBudget(p, 2, 5, 4);
    else if (t > 4 || r > 3)
        SetBudget(p, 0, p->ir->texSlotCount, p->ir->tempSlotCount);
    else
        SetBudget(p, 1, 8, 6);
}
