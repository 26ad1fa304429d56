// The pixel-program handle table: records for handles -negCap .. posCap-1 in
// one block, grown on the side a new handle overflows; the preparation of a
// record for a new shader and its release.
#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/shader/pixel/program_pool.h"

namespace {

// Keeps the records for both signs of handle in one zeroed block, with table.zero pointing negCap
// records in, so that a handle indexes it directly. ScGetPixelShaderSlot enlarges the block when
// needed: Grow moves the records, FixSelf re-aims the pointers they hold into themselves, and the
// slot is then emptied for a new shader. Lookup and deletion go through InTable and never grow the
// table. Because growth moves the records, a pointer into the table is good only until the next
// ScGetPixelShaderSlot call.
constexpr uint32_t kInitialCap = 16;
// A table larger than this many records is refused (handles that far out
// are not ones the runtime hands out).
constexpr uint64_t kMaxRecords = 1u << 16;

ScShaderProgram* AllocRecords(uint64_t count) {
    if (count == 0 || count > kMaxRecords) return nullptr;
    void* p = nullptr;
    const uint64_t bytes = count * sizeof(ScShaderProgram);
    if (HostAllocTagged(bytes, kTag3D, &p) != kLayerOk || !p) return nullptr;
    // The zero fill is needed because inUse == 0 is what marks a record as empty.
    std::memset(p, 0, static_cast<size_t>(bytes));
    return static_cast<ScShaderProgram*>(p);
}

// The pointers a record holds into itself, set again after it moved.
void FixSelf(ScShaderProgram* r) {
    if (r->state.self) r->state.self = r;
    if (r->altProgram.self) r->altProgram.self = r;
    if (r->keyPointer) r->keyPointer = &r->variantKey;
}

bool InTable(const ScCompileWorkArea* wa, int64_t h) {
    if (!wa || !wa->table.zero) return false;
    // The negative side is strict as well: with negCap 16 the lowest handle accepted is -15, which
    // agrees with Grow, where -16 already asks for more room.
    return h >= 0 ? h < static_cast<int64_t>(wa->table.posCap) : -h < static_cast<int64_t>(wa->table.negCap);
}

bool Grow(ScCompileWorkArea* wa, int64_t h) {
    ScProgramTable& t = wa->table;
    uint64_t growPos = 0, growNeg = 0;
    if (h >= 0 && static_cast<uint64_t>(h) >= t.posCap) {
        const uint64_t need = static_cast<uint64_t>(h) - t.posCap + 1;
        // A side at least doubles: with posCap 16, handle 20 needs 5 more records and gets 16
        // (posCap 32), while handle 100 needs 85 and gets exactly those (posCap 101).
        growPos = need > t.posCap ? need : t.posCap;
    } else if (h < 0 && static_cast<uint64_t>(-h) >= t.negCap) {
        const uint64_t need = static_cast<uint64_t>(1 - h) - t.negCap;
        growNeg = need > t.negCap ? need : t.negCap;
    } else {
        return true;
    }
    const uint64_t total = static_cast<uint64_t>(t.negCap) + t.posCap + growPos + growNeg;
    ScShaderProgram* block = AllocRecords(total);
    if (!block) return false;
    ScShaderProgram* oldBase = t.zero - t.negCap;
    const uint64_t oldCount = static_cast<uint64_t>(t.negCap) + t.posCap;
    // The old records land growNeg places into the new block, so each keeps its distance from
    // zero, and thus its handle, whichever side grew.
    std::memcpy(block + growNeg, oldBase, static_cast<size_t>(oldCount * sizeof(ScShaderProgram)));
    for (uint64_t i = 0; i < oldCount; ++i) FixSelf(&block[growNeg + i]);
    std::memset(oldBase, 0, static_cast<size_t>(oldCount * sizeof(ScShaderProgram)));
    HostFree(oldBase);
    t.negCap = static_cast<uint32_t>(t.negCap + growNeg);
    t.posCap = static_cast<uint32_t>(t.posCap + growPos);
    t.zero = block + t.negCap;
    return true;
}

}  // namespace

uint32_t ScAllocPixelShaderTable(ScCompileWorkArea* wa) {
    if (!wa) return kLayerOutOfMemory;
    if (wa->table.zero) return 0;
    ScShaderProgram* block = AllocRecords(2 * kInitialCap);
    if (!block) return kLayerOutOfMemory;
    wa->table.posCap = wa->table.negCap = kInitialCap;
    wa->table.zero = block + kInitialCap;
    return 0;
}

bool ScAllocProgramLists(ScProgramState* p, uint32_t aluCount, uint32_t texCount) {
    p->aluArray = ScAllocArray(sizeof(ScHwPsAluInst), aluCount);
    p->texArray = ScAllocArray(sizeof(uint32_t), texCount);
    if (!p->aluArray || !p->texArray) {
        // A state ends up with both arrays or neither. Arrays that p held before the call have
        // been overwritten by now, not freed.
        ScFreeProgramLists(p);
        return false;
    }
    p->aluData = reinterpret_cast<ScHwPsAluInst*>(p->aluArray->data);
    p->texData = reinterpret_cast<uint32_t*>(p->texArray->data);
    return true;
}

void ScFreeProgramLists(ScProgramState* p) {
    ScFreeArray(p->aluArray);
    ScFreeArray(p->texArray);
    p->aluArray = p->texArray = nullptr;
    p->aluData = nullptr;
    p->texData = nullptr;
}

ScShaderProgram* ScGetPixelShaderSlot(ScCompileWorkArea* wa, int32_t h) {
    if (!wa || !wa->table.zero || !Grow(wa, h)) return nullptr;
    ScShaderProgram* r = &wa->table.zero[h];
    ScArray* alu = nullptr;
    ScArray* tex = nullptr;
    if (r->inUse) {
        ScFreeProgramVariants(r);
        ScFreeAltPixelProgram(r);
        // A record in use holds both arrays. They are taken out before the clear and put back
        // below, so a handle compiled again keeps the capacity they have reached.
        alu = r->state.aluArray;
        tex = r->state.texArray;
        r->state.aluArray = r->state.texArray = nullptr;
        if (r->tokens) HostFree(r->tokens);
        if (r->defs) HostFree(r->defs);
        std::memset(r, 0, sizeof *r);
        std::memset(alu->data, 0, alu->capacityBytes);
        std::memset(tex->data, 0, tex->capacityBytes);
    } else {
        ScReleaseProgramStorage(r);
        alu = ScAllocArray(sizeof(ScHwPsAluInst), kScAluInitial);
        tex = ScAllocArray(sizeof(uint32_t), kScTexInitial);
        if (!alu || !tex) {
            ScFreeArray(alu);
            ScFreeArray(tex);
            return nullptr;
        }
    }
    r->state.aluArray = alu;
    r->state.texArray = tex;
    r->state.aluData = reinterpret_cast<ScHwPsAluInst*>(alu->data);
    r->state.texData = reinterpret_cast<uint32_t*>(tex->data);
    r->inUse = 1;
    r->state.version = 0xFFFFFFFFu;
    r->state.variantFlag = 0;
    r->state.readsMiscRegister = 0;
    r->handle = r->handleCopy = h;
    r->state.self = r;
    return r;
}

ScShaderProgram* ScPixelShaderRecord(ScCompileWorkArea* wa, int64_t h) {
    return InTable(wa, h) ? &wa->table.zero[h] : nullptr;
}

void ScReleaseProgramStorage(ScShaderProgram* r) {
    if (!r) return;
    ScFreeAltPixelProgram(r);
    if (r->tokens) HostFree(r->tokens);
    if (r->defs) HostFree(r->defs);
    ScFreeProgramLists(&r->state);
    std::memset(r, 0, sizeof *r);
}

void ScDeletePixelShaderSlot(ScCompileWorkArea* wa, int64_t h) {
    if (!InTable(wa, h)) return;
    // The release does not follow nextVariant and then clears it, so the caller has to free the
    // variant chain first, as ScHwDeletePixelShader does.
    ScReleaseProgramStorage(&wa->table.zero[h]);
    if (wa->ps.currentHandle == h) wa->ps.currentHandle = 0;
}
