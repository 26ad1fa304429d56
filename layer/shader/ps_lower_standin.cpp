// Interim back end of the pixel compile: every lowering member appends one
// deterministic hardware record per intermediate record (an ALU record with
// the opcode in W3 bits 16-20, or one texture word for a texture opcode),
// the fixed instructions are single marker records, and the register
// allocator hands out slots of the IR area. The real back end replaces this
// file with definitions of the same names.
#include "layer/shader/ps_front.h"
#include "layer/shader/ps_lower_members.h"

namespace {

bool IsTextureOp(uint32_t op) { return op >= kOpTexCoord && op <= kOpTexDepth && op != kOpCnd && op != kOpDef; }

// Register file codes of the hardware source fields (temporary 0, input 1,
// constant 2, texture 3).
uint32_t FileOf(uint32_t token) {
    switch (D3dRegTypeOf(token)) {
    case kD3dRegTemp: return 0;
    case kD3dRegInput: return 1;
    case kD3dRegConst: return 2;
    case kD3dRegTexture: return 3;
    default: return 7;
    }
}

uint32_t Lower(ScShaderProgram* p, const ScIrInst* rec) {
    if (!p || !rec) return 0;
    const uint32_t op = D3dOpcode(rec->w[0]);
    const uint32_t dst = rec->w[1];
    if (IsTextureOp(op)) {
        uint32_t word = (op == kOpTexKill ? 4u : op == kOpTexCoord ? 0u : op == kOpTexDepth ? 3u : 1u) << 21;
        if (op != kOpTexKill) word |= (1u << 20) | ((D3dRegNum(dst) & 0xF) << 16);
        word |= (D3dRegNum(rec->w[2]) & 0xF) << 12;
        ScEmitTexInst(&p->state, word);
        return 0;
    }
    ScHwPsAluInst a{};
    ScSetBits(&a.w[3], 16, 5, op);
    ScSetBits(&a.w[3], 6, 4, D3dRegNum(dst));
    ScSetBits(&a.w[3], 10, 2, D3dRegTypeOf(dst) == kD3dRegColorOut ? 2 : 0);
    ScSetBits(&a.w[2], 20, 4, D3dWriteMask(dst));
    if (rec->w[8] & kScPairHwCoissue) a.w[3] |= 1u << 26;
    const uint32_t srcs = rec->w[6] < 3 ? rec->w[6] : 3;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t t = i < srcs ? rec->w[2 + i] : 0;
        const uint32_t file = i < srcs ? FileOf(t) : 7;
        const uint32_t num = D3dRegNum(t) & 0x3F;
        if (i == 0) {
            ScSetBits(&a.w[2], 14, 3, file);
            ScSetBits(&a.w[2], 8, 6, num);
        } else if (i == 1) {
            ScSetBits(&a.w[1], 18, 3, file);
            ScSetBits(&a.w[1], 12, 6, num);
        } else {
            ScSetBits(&a.w[0], 22, 3, file);
            ScSetBits(&a.w[0], 16, 6, num);
        }
    }
    ScEmitAluInst(&p->state, &a);
    return 0;
}

ScIrArea* Ir(ScShaderProgram* p) { return p ? p->ir : nullptr; }

int32_t AllocSlot(ScRegSlot* slots, uint32_t limit, uint32_t room) {
    const uint32_t n = limit < room ? limit : room;
    for (uint32_t i = 0; i < n; ++i) {
        if (slots[i].inUse) continue;
        slots[i].inUse = 1;
        slots[i].reg = 32 + i;
        return static_cast<int32_t>(slots[i].reg);
    }
    return -1;
}

int32_t FindSlot(const ScRegSlot* slots, uint32_t room, int32_t reg) {
    for (uint32_t i = 0; i < room; ++i)
        if (slots[i].inUse && static_cast<int32_t>(slots[i].reg) == reg) return static_cast<int32_t>(i);
    return -1;
}

void FreeSlot(ScRegSlot* slots, uint32_t room, int32_t reg) {
    const int32_t i = FindSlot(slots, room, reg);
    if (i >= 0) slots[i].inUse = 0;
}

}  // namespace

#define SC_DEFINE_LOWER(name) \
    uint32_t name(ScShaderProgram* program, const ScIrInst* record) { return Lower(program, record); }
SC_PS1_MEMBERS(SC_DEFINE_LOWER)
SC_PS14_MEMBERS(SC_DEFINE_LOWER)
SC_PS2_MEMBERS(SC_DEFINE_LOWER)
#undef SC_DEFINE_LOWER

void ScEmitPs1FixedInstA(ScShaderProgram* program, const ScIrInst*) {
    if (!program) return;
    ScHwPsAluInst a{};
    ScSetBits(&a.w[3], 16, 5, 31);
    ScEmitAluInst(&program->state, &a);
}

void ScEmitPs1FixedInstB(ScShaderProgram* program) {
    if (!program) return;
    ScHwPsAluInst a{};
    ScSetBits(&a.w[3], 16, 5, 30);
    ScEmitAluInst(&program->state, &a);
    ScEmitAluInst(&program->state, &a);
}

int32_t ScAllocTexCommon(ScShaderProgram* p, int32_t) {
    ScIrArea* ir = Ir(p);
    return ir ? AllocSlot(ir->texSlots, ir->texLimit, 10) : -1;
}
void ScFreeTexCommon(ScShaderProgram* p, int32_t reg) {
    if (ScIrArea* ir = Ir(p)) FreeSlot(ir->texSlots, 10, reg);
}
int32_t ScFindTexCommon(ScShaderProgram* p, int32_t reg) {
    ScIrArea* ir = Ir(p);
    return ir ? FindSlot(ir->texSlots, 10, reg) : -1;
}
int32_t ScAllocTempFamily4(ScShaderProgram* p, int32_t) {
    ScIrArea* ir = Ir(p);
    return ir ? AllocSlot(ir->tempSlots, ir->tempLimit, 16) : -1;
}
void ScFreeTempFamily4(ScShaderProgram* p, int32_t reg) {
    if (ScIrArea* ir = Ir(p)) FreeSlot(ir->tempSlots, 16, reg);
}
int32_t ScFindTempFamily4(ScShaderProgram* p, int32_t reg) {
    ScIrArea* ir = Ir(p);
    return ir ? FindSlot(ir->tempSlots, 16, reg) : -1;
}
int32_t ScAllocTempFamily5(ScShaderProgram* p, int32_t reg) { return ScAllocTempFamily4(p, reg); }
void ScFreeTempFamily5(ScShaderProgram* p, int32_t reg) { ScFreeTempFamily4(p, reg); }
int32_t ScFindTempFamily5(ScShaderProgram* p, int32_t reg) {
    ScIrArea* ir = Ir(p);
    if (ir && reg >= static_cast<int32_t>(ir->tempDirectBase) && ir->tempDirectBase && reg <= 31) return reg;
    return ScFindTempFamily4(p, reg);
}
