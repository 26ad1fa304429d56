// The compiled-program pool of the fixed-function program cache, the
// alternative program of pixel hardware revision 2, and the release of the
// whole handle table.
#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/shader/pixel/program_pool.h"

namespace {

constexpr uint32_t kKeyBlockBytes = 64;

// Works on a partly built record as well: a key block that was never allocated is null and is
// skipped. The record itself belongs to the pool block and is not freed here.
void ReleasePoolRecord(ScShaderProgram* r) {
    if (r->keyPointer) HostFree(r->keyPointer);
    r->keyPointer = nullptr;
    ScFreeProgramLists(&r->state);
}

}  // namespace

uint32_t ScAllocCompiledProgramPool(ScCompileWorkArea* wa) {
    if (!wa) return kLayerOutOfMemory;
    // An existing pool is kept and reported as success, so repeated calls are harmless.
    if (wa->pool) return 0;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(ScShaderProgram) * kScPoolRecords, kTag3D, &block) != kLayerOk || !block)
        return kLayerOutOfMemory;
    std::memset(block, 0, sizeof(ScShaderProgram) * kScPoolRecords);
    auto* pool = static_cast<ScShaderProgram*>(block);
    for (uint32_t i = 0; i < kScPoolRecords; ++i) {
        ScShaderProgram* r = &pool[i];
        void* key = nullptr;
        // The key is stored in the record before the lists are allocated, so that if the lists
        // fail the cleanup below still finds the key and frees it.
        if (HostAllocTagged(kKeyBlockBytes, kTag3D, &key) != kLayerOk || !key ||
            (std::memset(key, 0, kKeyBlockBytes), r->keyPointer = key, !ScAllocProgramLists(&r->state, kScMaxAlu, kScMaxTex))) {
            // Record i is included because it may already own its key block; the records after it
            // have not been touched.
            for (uint32_t k = 0; k <= i; ++k) ReleasePoolRecord(&pool[k]);
            HostFree(block);
            return kLayerOutOfMemory;
        }
        r->state.self = r;
        r->state.version = 0xFFFFFFFFu;
    }
    wa->pool = pool;
    return 0;
}

void ScFreeCompiledProgramPool(ScCompileWorkArea* wa) {
    if (!wa || !wa->pool) return;
    for (uint32_t i = 0; i < kScPoolRecords; ++i) ReleasePoolRecord(&wa->pool[i]);
    HostFree(wa->pool);
    wa->pool = nullptr;
}

// Empties the program but keeps its instruction arrays for reuse, since only counts, kind bits and
// state fields are reset. Either argument may be null, and the other is still handled.
void ScResetFfPixelProgram(ScCompileWorkArea* wa, ScProgramState* p) {
    if (wa) std::memset(wa->ffWorkCounts, 0, sizeof wa->ffWorkCounts);
    if (!p) return;
    p->programFlags &= ~kScFlagBeginsWithAlu;
    p->aluCount = p->texCount = 0;
    std::memset(p->aluKindBits, 0, sizeof p->aluKindBits);
    std::memset(p->texKindBits, 0, sizeof p->texKindBits);
    // The same value that ScAllocCompiledProgramPool gives a new record.
    p->version = 0xFFFFFFFFu;
    p->lastKind = 0;
    p->colorOutputCount = p->depthWritten = 0;
}

// ---- alternative program ----

// T0-T5, words 0-3 each.
const ScHwPsAluInst kScAltTemplates[6] = {
    {{0x00970528, 0x20140924, 0x00700005, 0x00000060}}, {{0x00000528, 0x20140924, 0x0070B705, 0x000000A0}},
    {{0x0140B6D0, 0x40002054, 0x00F00105, 0x00000060}}, {{0x81409240, 0x40140924, 0x00700105, 0x00090060}},
    {{0x01C00530, 0x30140924, 0x00100105, 0x00030060}}, {{0x01C00520, 0x001C0052, 0x00700100, 0x00140FE0}},
};

namespace {

// Collecting and emitting must use this same test, because the emitter matches snapshots to
// texture instructions purely by counting the qualifying ones.
bool Qualifies(uint32_t texWord) {
    const uint32_t kind = ScBits(texWord, 21, 3);
    return kind == 0 || kind == 1 || kind == 3;
}

void ClearAltArea(ScShaderProgram* r) {
    r->hasAltProgram = 0;
    std::memset(&r->altProgram, 0, sizeof r->altProgram);
    std::memset(&r->altWork, 0, sizeof r->altWork);
}

}  // namespace

// Walks the program in execution order and records, at each qualifying texture instruction, which
// of the 16 temporaries have been written so far. Results add to altWork, so the caller has to
// clear it first.
void ScCollectAltRegisterMasks(ScShaderProgram* r) {
    ScAltWork& w = r->altWork;
    ScOrderEntry order[kScMaxOrder];
    const uint32_t n = ScProgramOrder(&r->state, order);
    for (uint32_t i = 0; i < n; ++i) {
        if (order[i].kind == kScKindAlu) {
            const uint32_t w3 = r->state.aluData[order[i].index].w[3];
            // An ALU record has two destination fields in word 3, and each counts only when its
            // two file bits are 0.
            if (ScBits(w3, 10, 2) == 0) w.writtenMask |= 1u << ScBits(w3, 6, 4);
            if (ScBits(w3, 4, 2) == 0) w.writtenMask |= 1u << ScBits(w3, 0, 4);
        } else {
            const uint32_t t = r->state.texData[order[i].index];
            // The instruction's own destination enters the mask before the snapshot, so the
            // emitter will not pick it as a scratch register.
            if (t & (1u << 20)) w.writtenMask |= 1u << ScBits(t, 16, 4);
            if (Qualifies(t) && w.count < 128) {
                w.snapshot[w.count] = w.writtenMask;
                w.texReg[w.count] = ScBits(t, 0, 4);
                ++w.count;
            }
        }
    }
}

// Copies the program in order and appends six patched template instructions after each qualifying
// texture instruction. Returns 0 as soon as an append fails or two free temporaries cannot be
// found, leaving the partial result to the caller.
uint32_t ScEmitAltPixelProgram(ScShaderProgram* r) {
    ScProgramState& alt = r->altProgram;
    ScOrderEntry order[kScMaxOrder];
    const uint32_t n = ScProgramOrder(&r->state, order);
    uint32_t snap = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (order[i].kind == kScKindAlu) {
            if (!ScEmitAluInst(&alt, &r->state.aluData[order[i].index])) return 0;
            continue;
        }
        const uint32_t word = r->state.texData[order[i].index];
        if (!ScEmitTexInst(&alt, word)) return 0;
        if (!Qualifies(word)) continue;
        // Only 128 snapshots are kept. A qualifying instruction beyond them gets a full mask,
        // finds no free register and so ends the attempt.
        const uint32_t m = snap < r->altWork.count ? r->altWork.snapshot[snap] : 0xFFFF;
        ++snap;
        int32_t k = -1, j = -1;
        // k and j are the two lowest temporaries not yet written. With mask 0x000B, registers 0, 1
        // and 3 are taken, so k is 2 and j is 4.
        for (int32_t b = 0; b < 16 && k < 0; ++b)
            if (!((m >> b) & 1)) k = b;
        for (int32_t b = k + 1; k >= 0 && b < 16 && j < 0; ++b)
            if (!((m >> b) & 1)) j = b;
        if (k < 0 || j < 0) return 0;
        const uint32_t t = ScBits(word, 16, 4);
        // Patches go into a local copy, since the register numbers differ for each expansion and
        // the shared table must stay as it is.
        ScHwPsAluInst tp[6];
        std::memcpy(tp, kScAltTemplates, sizeof tp);
        ScSetBits(&tp[0].w[3], 6, 4, k);
        ScSetBits(&tp[0].w[2], 8, 6, t);
        ScSetBits(&tp[1].w[3], 6, 4, j);
        ScSetBits(&tp[1].w[0], 16, 6, t);
        ScSetBits(&tp[2].w[3], 6, 4, k);
        ScSetBits(&tp[2].w[2], 8, 6, k);
        ScSetBits(&tp[2].w[1], 12, 6, j);
        for (int x = 3; x <= 4; ++x) {
            ScSetBits(&tp[x].w[3], 6, 4, k);
            ScSetBits(&tp[x].w[2], 8, 6, k);
        }
        ScSetBits(&tp[5].w[2], 8, 6, k);
        for (const ScHwPsAluInst& inst : tp)
            if (!ScEmitAluInst(&alt, &inst)) return 0;
    }
    alt.lowered = r->state.lowered;
    alt.registerCount = r->state.registerCount;
    alt.texRegMask = r->state.texRegMask;
    alt.version = r->state.version;
    alt.variantFlag = r->state.variantFlag;
    alt.readsMiscRegister = r->state.readsMiscRegister;
    alt.isAltProgram = 1;
    return 1;
}

void ScBuildAltPixelProgram(ScShaderProgram* r) {
    if (!r) return;
    ScFreeAltPixelProgram(r);
    ClearAltArea(r);
    ScCollectAltRegisterMasks(r);
    // The count must be known before allocation because it sizes the ALU list. With no qualifying
    // instruction, hasAltProgram simply stays 0.
    const uint32_t count = r->altWork.count;
    if (count == 0) return;
    ScProgramState& alt = r->altProgram;
    const uint32_t texRoom = r->state.texCount ? r->state.texCount : 1;
    // Six extra records per qualifying instruction, plus six spare: 10 ALU records and 2 such
    // instructions give room for 28, of which 22 are used.
    if (!ScAllocProgramLists(&alt, r->state.aluCount + 6 * count + 6, texRoom)) {
        ClearAltArea(r);
        return;
    }
    alt.self = r;
    if (ScEmitAltPixelProgram(r)) {
        r->hasAltProgram = 1;
        return;
    }
    // A refused append or no two free temporaries: no alternative program.
    ScFreeProgramLists(&alt);
    ClearAltArea(r);
}

void ScFreeAltPixelProgram(ScShaderProgram* r) {
    if (!r) return;
    // The array pointers are tested as well as the flag, so lists that were allocated without a
    // finished program are released too. The clear that follows makes a second call harmless.
    if (r->hasAltProgram || r->altProgram.aluArray || r->altProgram.texArray) ScFreeProgramLists(&r->altProgram);
    ClearAltArea(r);
}

// ---- whole table ----

void ScFreeProgramVariants(ScShaderProgram* base) {
    if (!base) return;
    // Goes to the far end of the nextVariant chain and frees back along prevVariant, reading each
    // link before its record is freed. The walk stops at a null prevVariant, so the variant next
    // to the base must not link back to it; the base itself is not freed here.
    ScShaderProgram* v = base->nextVariant;
    while (v && v->nextVariant) v = v->nextVariant;  // the oldest
    while (v) {
        ScShaderProgram* newer = v->prevVariant;
        ScReleaseProgramStorage(v);
        HostFree(v);
        v = newer;
    }
    base->nextVariant = nullptr;
}

// zero points inside the block, at handle 0, with negative handles below it. With a negCap of 4
// the second loop covers -1 to -3, and entry -4 is the start of the allocation, which is the
// address HostFree needs.
void ScFreePixelShaderTable(ScCompileWorkArea* wa) {
    if (!wa || !wa->table.zero) return;
    for (int64_t h = 0; h < static_cast<int64_t>(wa->table.posCap); ++h) {
        ScFreeProgramVariants(&wa->table.zero[h]);
        ScDeletePixelShaderSlot(wa, h);
    }
    for (int64_t h = -1; -h < static_cast<int64_t>(wa->table.negCap); --h) {
        ScFreeProgramVariants(&wa->table.zero[h]);
        ScDeletePixelShaderSlot(wa, h);
    }
    // The entry of -negCap is outside the addressable handles but part of
    // the block: release it too.
    ScShaderProgram* base = wa->table.zero - wa->table.negCap;
    ScFreeProgramVariants(base);
    ScReleaseProgramStorage(base);
    HostFree(base);
    // Clears the zero pointer along with the capacities, so a repeated call returns at the first
    // check.
    wa->table = {};
}
