// Interim lowering of ps_1_x and ps_1_4 records: every member appends one
// deterministic hardware record per intermediate record (an ALU record with
// the opcode in W3 bits 16-20, or one texture word for a texture opcode).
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

}  // namespace

#define SC_DEFINE_LOWER(name) \
    uint32_t name(ScShaderProgram* program, const ScIrInst* record) { return Lower(program, record); }
SC_PS1_MEMBERS(SC_DEFINE_LOWER)
SC_PS14_MEMBERS(SC_DEFINE_LOWER)
#undef SC_DEFINE_LOWER
