// The register allocator of the pixel back end (texture-register and
// temporary pools with a staged budget, per chip family) and the two fixed
// sequences that close a ps_1_x / ps_1_4 program.
//
// Pool counters in the IR area: [0] first entry the allocator may hand
// out, [1] rover, [2] entries in use, [3] allocations made; the temporary
// pool's [4] is the rover of the upper temporaries. An exhausted pool
// answers -1, which fails the compile.
#include "layer/shader/pixel/ps_hw.h"
#include "layer/shader/pixel/ps_lower_members.h"
#include "layer/shader/pixel/sc_work_area.h"

namespace {

// Hands out hardware registers from two slot arrays in the IR area and emits the sequences that
// close a ps_1_x program. Allocation goes through Scan, which moves a rover round the pool's
// current limits; when a pool runs out, the allocators may lower the budget class, which widens
// the limits, and scan again. A slot keeps its id after release, so the find functions can still
// map a token to its index. Both closing sequences look up r0 by id 0; the second changes r0 in
// place, so a copy to the output has to follow it.
ScIrArea* Ir(ScShaderProgram* p) { return p ? p->ir : nullptr; }

struct Pool {
    ScRegSlot* slots;
    uint32_t* counters;
    uint32_t end;
};

// Runs from the rover to the end, then once more from the start. With start 2, end 4, rover 4 and
// only entry 3 in use, the first pass finds nothing, the rover returns to 2, and entry 2 is taken.
int32_t Scan(Pool pool) {
    uint32_t& start = pool.counters[0];
    uint32_t& rover = pool.counters[1];
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = rover; i < pool.end && i < 16; ++i) {
            if (pool.slots[i].inUse) continue;
            // The id 32 + i is the number ScHwScratchToken writes into a token, which keeps
            // scratch registers apart from shader registers numbered below 32.
            pool.slots[i] = {32 + i, 1};
            ++pool.counters[2];
            ++pool.counters[3];
            rover = i + 1;
            return static_cast<int32_t>(i);
        }
        if (pass == 1 || pool.end < start || pool.counters[2] >= pool.end - start) break;
        rover = start;
    }
    return -1;
}

// Stage ends of the families 5-7: texture pool, temporary pool.
void SetStage5(ScShaderProgram* p, uint32_t stage) {
    ScIrArea& ir = *p->ir;
    // Indexed by budget class; entry 0 is unused because class 0 takes the full slot counts. Class
    // 3 allows 3 temporaries, class 1 allows 6.
    static const uint32_t kTex[4] = {0, 8, 5, 4}, kTemp[4] = {0, 6, 4, 3};
    p->budgetClass = stage;
    ir.texLimit = stage == 0 ? ir.texSlotCount : kTex[stage];
    ir.tempLimit = stage == 0 ? ir.tempSlotCount : kTemp[stage];
}

void WidenToZero(ScShaderProgram* p) {
    p->budgetClass = 0;
    p->ir->texLimit = p->ir->texSlotCount;
    p->ir->tempLimit = p->ir->tempSlotCount;
}

Pool TexPool(ScIrArea& ir) { return {ir.texSlots, ir.texCounters, ir.texLimit < 10 ? ir.texLimit : 10}; }
Pool TempPool(ScIrArea& ir) { return {ir.tempSlots, ir.tempCounters, ir.tempLimit < 16 ? ir.tempLimit : 16}; }

void Release(ScRegSlot* slots, uint32_t room, uint32_t* inUse, int32_t hw, bool counted) {
    if (hw < 0 || static_cast<uint32_t>(hw) >= room || !slots[hw].inUse) return;
    // Only the flag is cleared. The id stays, and FindId does not look at inUse, so tokens naming
    // a released register still resolve.
    slots[hw].inUse = 0;
    if (counted && *inUse) --*inUse;
}

int32_t FindId(const ScRegSlot* slots, uint32_t count, int32_t id) {
    for (uint32_t i = 0; i < count && i < 16; ++i)
        if (static_cast<int32_t>(slots[i].reg) == id) return static_cast<int32_t>(i);
    return -1;
}

// Temporary 0 (the shader's r0) with identity selects, filtered.
ScHwSrc R0(ScShaderProgram* p, uint32_t* hw) {
    const ScIrArea* ir = Ir(p);
    const int32_t found = ir && ir->findTemp ? ir->findTemp(p, 0) : -1;
    if (found < 0 || found >= 16) {
        // Index 0 stands in after the fault, so callers can go on emitting without a check of
        // their own.
        ScHwFault(p);
        *hw = 0;
    } else {
        *hw = static_cast<uint32_t>(found);
    }
    return {kHwFileTemp, *hw, ScFilterUnwrittenSelects(p, *hw, kHwSwzIdentity), 0};
}

}  // namespace

int32_t ScAllocTexCommon(ScShaderProgram* p, int32_t) {
    ScIrArea* ir = Ir(p);
    if (!ir) return -1;
    int32_t hw = Scan(TexPool(*ir));
    if (hw < 0 && p->budgetClass == 1) {
        // Lifts the limits of both pools, so temporaries gain room as well; class 0 then rules out
        // a second retry.
        WidenToZero(p);
        hw = Scan(TexPool(*ir));
    }
    return hw;
}

void ScFreeTexCommon(ScShaderProgram* p, int32_t hw) {
    if (ScIrArea* ir = Ir(p)) Release(ir->texSlots, 10, &ir->texCounters[2], hw, true);
}

int32_t ScFindTexCommon(ScShaderProgram* p, int32_t id) {
    ScIrArea* ir = Ir(p);
    return ir ? FindId(ir->texSlots, ir->texSlotCount, id) : -1;
}

int32_t ScAllocTempFamily4(ScShaderProgram* p, int32_t) {
    ScIrArea* ir = Ir(p);
    if (!ir) return -1;
    int32_t hw = Scan(TempPool(*ir));
    if (hw < 0 && p->budgetClass == 1) {
        WidenToZero(p);
        hw = Scan(TempPool(*ir));
    }
    return hw;
}

void ScFreeTempFamily4(ScShaderProgram* p, int32_t hw) {
    if (ScIrArea* ir = Ir(p)) Release(ir->tempSlots, 16, &ir->tempCounters[2], hw, true);
}

int32_t ScFindTempFamily4(ScShaderProgram* p, int32_t id) {
    ScIrArea* ir = Ir(p);
    return ir ? FindId(ir->tempSlots, ir->tempSlotCount, id) : -1;
}

int32_t ScAllocTempFamily5(ScShaderProgram* p, int32_t upper) {
    ScIrArea* ir = Ir(p);
    if (!ir) return -1;
    int32_t hw = Scan(TempPool(*ir));
    // Each failed scan goes down one class, for instance from 2 to 1, which raises the temporary
    // limit from 4 to 6, until a register is found or class 0 is exhausted too.
    while (hw < 0 && p->budgetClass > 0 && p->budgetClass <= 3) {
        SetStage5(p, p->budgetClass - 1);
        hw = Scan(TempPool(*ir));
    }
    if (hw >= 0 || !upper || p->budgetClass != 0) return hw;
    // The upper temporaries, from the upper rover round to it again.
    const uint32_t start = ir->tempDirectBase, end = start + ir->tempExtraCount;
    uint32_t& rover = ir->tempCounters[4];
    if (rover < start || rover >= end) rover = start;
    for (uint32_t k = 0; k < ir->tempExtraCount; ++k) {
        // With start 12, four extra entries and the rover at 14, the order tried is 14, 15, 12,
        // 13.
        const uint32_t i = start + (rover - start + k) % ir->tempExtraCount;
        if (i >= 16 || ir->tempSlots[i].inUse) continue;
        // An upper entry's id is its own index, not 32 + i, and it stays out of the in-use count,
        // so ScFreeTempFamily5 releases it uncounted.
        ir->tempSlots[i] = {i, 1};
        rover = i + 1 >= end ? start : i + 1;
        return static_cast<int32_t>(i);
    }
    return -1;
}

void ScFreeTempFamily5(ScShaderProgram* p, int32_t hw) {
    ScIrArea* ir = Ir(p);
    if (!ir) return;
    const bool upper = hw >= 0 && static_cast<uint32_t>(hw) >= ir->tempDirectBase;
    Release(ir->tempSlots, 16, &ir->tempCounters[2], hw, !upper);
}

int32_t ScFindTempFamily5(ScShaderProgram* p, int32_t id) {
    ScIrArea* ir = Ir(p);
    if (!ir) return -1;
    if (ir->tempDirectBase && id >= static_cast<int32_t>(ir->tempDirectBase) && id < 32) return id;
    return FindId(ir->tempSlots, ir->tempSlotCount, id);
}

void ScEmitPs1FixedInstA(ScShaderProgram* p, const ScIrInst*) {
    if (!p || !p->ir) return;
    if (p->ir->matrixRows) {
        // A texm3x2 / texm3x3 sequence without its closing instruction.
        ScHwReleaseTemp(p, p->ir->matrixAcc);
        p->ir->matrixRows = p->ir->matrixAcc = 0;
        ScHwFault(p);
    }
    uint32_t hw = 0;
    const ScHwSrc r0 = R0(p, &hw);
    ScHwEmitAlu(p, ScHwMakeAlu(kHwMov, {kHwDstOut, 0, 0xF, 0, 0}, r0));
}

void ScEmitPs1FixedInstB(ScShaderProgram* p) {
    if (!p) return;
    uint32_t hw = 0;
    R0(p, &hw);
    const ScHwSrc r0 = ScHwTempSrc(hw);
    const ScHwSrc gamma{kHwFileConst, kHwConst22, ScHwSwzAll(kSelZ), 0};
    // Raises r0.xyz to the power c22.z as exp(c22.z * log(x)), one channel per log and exp. In
    // base 2, the value 0.25 with c22.z at 0.5 goes to -2, -1 and then 0.5. Mask 7 on the multiply
    // leaves alpha alone.
    for (uint32_t c = 0; c < 3; ++c)
        ScHwEmitAlu(p, ScHwMakeAlu(kHwLog, ScHwTempDst(hw, 1u << c), ScHwWithSwz(r0, ScHwSwzAll(c))));
    ScHwEmitAlu(p, ScHwMakeAlu(kHwMad, ScHwTempDst(hw, 7), r0, gamma, kHwZero));
    for (uint32_t c = 0; c < 3; ++c)
        ScHwEmitAlu(p, ScHwMakeAlu(kHwExp, ScHwTempDst(hw, 1u << c), ScHwWithSwz(r0, ScHwSwzAll(c))));
}
