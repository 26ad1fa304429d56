// The substitute lookup by token checksum and the swizzle masking.
#include "layer/shader/pixel/sc_substitute.h"

#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/shader/pixel/ps_front.h"
#include "layer/shader/pixel/sc_work_area.h"

namespace {

const ScSubstituteTable kEmptyTable = {nullptr, 0};

uint32_t HighestBit(uint32_t mask, uint32_t bits) {
    uint32_t h = 0;
    for (uint32_t b = 0; b < bits; ++b)
        if ((mask >> b) & 1) h = b + 1;
    return h;
}

uint32_t AdjustFlags(uint32_t flags, uint32_t kind, uint32_t inputMask, uint32_t regs) {
    if (kind == 4) {
        const uint32_t h = HighestBit(inputMask, 16);
        return (h <= 8 && regs <= 5) ? flags | 0x10000 : flags & ~0x10000u;
    }
    if (kind >= 5 && kind <= 7) {
        const uint32_t h = HighestBit(inputMask, 12);
        if (h <= 3 && regs <= 4) return flags | 0x18000;
        if (h > 4 || regs > 5) {
            if (h > 6 || regs > 8) return flags & ~0x18000u;
            return (flags | 0x8000) & ~0x10000u;
        }
        return (flags & ~0x8000u) | 0x10000;
    }
    return flags;
}

void* Copy(const void* src, uint32_t bytes) {
    void* p = nullptr;
    if (bytes == 0 || HostAllocTagged(bytes, kTag3D, &p) != kLayerOk || !p) return nullptr;
    std::memcpy(p, src, bytes);
    return p;
}

bool Install(ScCompileWorkArea* wa, const ScSubstituteEntry& e, const uint32_t* tokens, uint32_t length,
             ScShaderProgram* r) {
    if (e.aluCount > kScMaxAlu || e.texCount > kScMaxTex || e.constCount > 32) return false;
    void* tokenCopy = Copy(tokens, length & ~3u);
    void* consts = e.constCount ? Copy(e.consts, e.constCount * sizeof(ScConstDef)) : nullptr;
    const bool listsOk = (!e.aluCount || ScArrayAt(r->state.aluArray, e.aluCount - 1)) &&
                         (!e.texCount || ScArrayAt(r->state.texArray, e.texCount - 1));
    if (!tokenCopy || (e.constCount && !consts) || !listsOk) {
        if (tokenCopy) HostFree(tokenCopy);
        if (consts) HostFree(consts);
        return false;
    }
    if (r->tokens) HostFree(r->tokens);
    if (r->defs) HostFree(r->defs);
    r->stageMask = e.params12[11];
    r->tokens = static_cast<uint32_t*>(tokenCopy);
    r->tokenLength = length & ~3u;
    r->defs = static_cast<ScConstDef*>(consts);
    r->defCount = r->defCapacity = e.constCount;
    ScProgramState& p = r->state;
    p.aluData = reinterpret_cast<ScHwPsAluInst*>(p.aluArray->data);
    p.texData = reinterpret_cast<uint32_t*>(p.texArray->data);
    for (uint32_t i = 0; i < e.aluCount; ++i) std::memcpy(p.aluData[i].w, e.alu[i], 16);
    std::memcpy(p.texData, e.tex, e.texCount * 4);
    p.aluCount = e.aluCount;
    p.texCount = e.texCount;
    std::memcpy(r->substituteParams, e.params6, 24);
    std::memcpy(r->substituteParams + 24, e.block8, 8);
    std::memcpy(r->substituteParams + 32, e.block40, 40);
    p.registerCount = e.params12[0];
    p.texRegMask = e.params12[2];
    p.programFlags = AdjustFlags(e.params12[1], wa ? wa->chipKind : 0, e.params12[2], e.params12[0]);
    return true;
}

}  // namespace

const ScSubstituteTable* ScPixelSubstituteTable() { return &kEmptyTable; }

void ScBuildCrcTable(uint32_t* table) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
}

uint32_t ScSubstituteTokenCount(const uint32_t* tokens, uint32_t length, int wholeStream) {
    const uint32_t n = length / 4;
    if (!tokens || n == 0) return 0;
    uint32_t count = n;
    if (wholeStream) {
        if (((tokens[0] >> 8) & 0xFF) < 4) {
            count = 0;
            for (uint32_t i = 0; i < n; ++i)
                if (tokens[i] == kD3dEndToken) {
                    count = i + 1;
                    break;
                }
        } else {
            count = n > 1 ? tokens[1] : 0;
            if (count > n) count = 0;
        }
    }
    return count;
}

uint32_t ScCrcTokens(uint32_t* table, const uint32_t* tokens, uint32_t maxTokens, uint32_t* count, int wholeStream) {
    if (table[1] == 0) ScBuildCrcTable(table);
    const uint32_t n = wholeStream ? ScSubstituteTokenCount(tokens, maxTokens * 4, 1) : maxTokens;
    if (count) *count = n;
    if (!tokens || n == 0) return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ (tokens[i] & 0xFF)) & 0xFF];
    return ~crc;
}

bool ScTokensEqual(const uint32_t* a, const uint32_t* b, uint32_t count) {
    return a && b && std::memcmp(a, b, static_cast<size_t>(count) * 4) == 0;
}

uint32_t ScFindSubstitutePixelShader(ScCompileWorkArea* wa, const uint32_t* tokens, uint32_t length,
                                     ScShaderProgram* program, int wholeStream, const ScSubstituteTable* table) {
    if (!table) table = ScPixelSubstituteTable();
    if (!table->count || !table->entries || !tokens || !program) return 0;
    uint32_t local[256];
    uint32_t* crcTable = wa ? wa->crcTable : local;
    if (!wa) local[1] = 0;
    // With the whole-stream flag the length is in bytes, else in tokens.
    const uint32_t maxTokens = wholeStream ? length / 4 : length;
    uint32_t count = 0;
    const uint32_t crc = ScCrcTokens(crcTable, tokens, maxTokens, &count, wholeStream);
    if (count == 0 || count > kScSubstituteTokens) return 0;
    for (uint32_t i = 0; i < table->count; ++i) {
        const ScSubstituteEntry& e = table->entries[i];
        if (e.checksum != crc || !ScTokensEqual(e.tokens, tokens, count)) continue;
        return Install(wa, e, tokens, wholeStream ? length : length * 4, program) ? 1 : 0;
    }
    return 0;
}

uint32_t ScFindSubstituteVertexShader(ScCompileWorkArea*, const uint32_t*, uint32_t, void*, int) { return 0; }

uint32_t ScMaskSwizzleToWriteMask(uint32_t mask, uint32_t token) {
    uint32_t s = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) {
            s = (token >> (16 + 2 * c)) & 3;
            break;
        }
    for (uint32_t c = 0; c < 4; ++c)
        if (!((mask >> c) & 1)) token = (token & ~(3u << (16 + 2 * c))) | (s << (16 + 2 * c));
    return token;
}

void ScMaskSourceSwizzles(ScShaderProgram*, ScIrInst* inst) {
    if (!inst) return;
    uint32_t mask;
    switch (D3dOpcode(inst->w[0])) {
    case kOpMov: case kOpAdd: case kOpSub: case kOpMad: case kOpMul: case kOpMin: case kOpMax: case kOpSge:
    case kOpLrp: case kOpFrc: case kOpAbs: case kOpCmp:
        mask = D3dWriteMask(inst->w[1]);
        break;
    case kOpDp3: mask = 7; break;
    case kOpDp4: mask = 15; break;
    default: return;
    }
    const uint32_t n = inst->w[6] < 4 ? inst->w[6] : 4;
    for (uint32_t i = 0; i < n; ++i) inst->w[2 + i] = ScMaskSwizzleToWriteMask(mask, inst->w[2 + i]);
}
