// Growable arrays, the two instruction lists of a program state, their
// kind-bit sets and the register-range bookkeeping.
#include "layer/shader/program/sc_program.h"

#include <cstring>

#include "layer/core/mem_alloc.h"

namespace {

// Stores a program's ALU and texture instructions in two separate growable arrays and keeps their
// interleaving as bit sets. A set kind bit on an instruction means that the next one in program
// order comes from the other list. The two emit functions append to a list and set those bits as
// the kind changes, with lastKind carrying the state between calls. ScProgramOrder and
// ScProgramOrderControl read the bits and the start flag back. Register ranges are separate: reset
// them, note registers, then convert them to counts.
void* Alloc(uint64_t bytes) {
    void* p = nullptr;
    if (bytes == 0 || HostAllocTagged(bytes, kTag3D, &p) != kLayerOk || !p) return nullptr;
    std::memset(p, 0, static_cast<size_t>(bytes));
    return p;
}

}  // namespace

ScArray* ScAllocArray(uint32_t elementSize, uint32_t count) {
    // The product is taken in 64 bits so that it can't wrap before the check; the cap also keeps
    // capacityBytes and the signed capacity in range.
    if (elementSize == 0 || count == 0 || static_cast<uint64_t>(elementSize) * count > 0x7FFFFFFFu) return nullptr;
    auto* a = static_cast<ScArray*>(Alloc(sizeof(ScArray)));
    if (!a) return nullptr;
    a->data = static_cast<uint8_t*>(Alloc(static_cast<uint64_t>(elementSize) * count));
    if (!a->data) {
        HostFree(a);
        return nullptr;
    }
    a->elementSize = elementSize;
    a->capacityBytes = elementSize * count;
    a->capacity = static_cast<int32_t>(count);
    return a;
}

void ScFreeArray(ScArray* array) {
    if (!array) return;
    if (array->data) HostFree(array->data);
    HostFree(array);
}

int ScGrowArray(ScArray* array) {
    // Above 0x3FFFFFFF bytes, doubling would pass the 0x7FFFFFFF limit that ScAllocArray sets.
    if (!array || array->capacityBytes == 0 || array->capacityBytes > 0x3FFFFFFFu) return 0;
    const uint32_t bytes = array->capacityBytes * 2;
    auto* data = static_cast<uint8_t*>(Alloc(bytes));
    if (!data) return 0;
    // Only the old half is copied, since Alloc has already zeroed the rest. The old block is freed
    // after the copy, so pointers into it die here.
    std::memcpy(data, array->data, array->capacityBytes);
    HostFree(array->data);
    array->data = data;
    array->capacityBytes = bytes;
    array->capacity *= 2;
    return 1;
}

void* ScArrayAt(ScArray* array, uint32_t index) {
    if (!array) return nullptr;
    // Capacity doubles until the index fits: index 100 in a 32-element array goes 32, 64, 128. If
    // a later doubling fails, the earlier ones stay and the array remains usable.
    while (index >= static_cast<uint32_t>(array->capacity))
        if (!ScGrowArray(array)) return nullptr;
    return array->data + static_cast<size_t>(index) * array->elementSize;
}

void* ScArrayAtIfPresent(ScArray* array, uint32_t index) {
    if (!array || index >= static_cast<uint32_t>(array->capacity)) return nullptr;
    return array->data + static_cast<size_t>(index) * array->elementSize;
}

int ScKindBitTest(const uint32_t* set, uint32_t words, uint32_t i) {
    // A word holds 24 bits, so index 25 is bit 1 of word 1. An index beyond the set reads as 0,
    // and ScKindBitPut ignores it.
    if (i / kScKindBitsPerWord >= words) return 0;
    return (set[i / kScKindBitsPerWord] >> (i % kScKindBitsPerWord)) & 1;
}

void ScKindBitPut(uint32_t* set, uint32_t words, uint32_t i, int value) {
    if (i / kScKindBitsPerWord >= words) return;
    const uint32_t bit = 1u << (i % kScKindBitsPerWord);
    if (value)
        set[i / kScKindBitsPerWord] |= bit;
    else
        set[i / kScKindBitsPerWord] &= ~bit;
}

int ScTestAluKindBit(const ScProgramState* p, uint32_t i) { return ScKindBitTest(p->aluKindBits, kScAluKindWords, i); }
void ScSetAluKindBit(ScProgramState* p, uint32_t i) { ScKindBitPut(p->aluKindBits, kScAluKindWords, i, 1); }
void ScClearAluKindBit(ScProgramState* p, uint32_t i) { ScKindBitPut(p->aluKindBits, kScAluKindWords, i, 0); }
int ScTestTexKindBit(const ScProgramState* p, uint32_t i) { return ScKindBitTest(p->texKindBits, kScTexKindWords, i); }
void ScSetTexKindBit(ScProgramState* p, uint32_t i) { ScKindBitPut(p->texKindBits, kScTexKindWords, i, 1); }
void ScClearTexKindBit(ScProgramState* p, uint32_t i) { ScKindBitPut(p->texKindBits, kScTexKindWords, i, 0); }

namespace {

void InsertKindBit(ScProgramState* p, uint32_t i, int value) {
    const uint32_t total = kScAluKindWords * kScKindBitsPerWord;
    if (i >= total) return;
    // Walks from the top down so that each bit is read before it is overwritten. The highest bit
    // drops out, and the instruction list itself is not moved.
    for (uint32_t b = total - 1; b > i; --b) ScKindBitPut(p->aluKindBits, kScAluKindWords, b, ScTestAluKindBit(p, b - 1));
    ScKindBitPut(p->aluKindBits, kScAluKindWords, i, value);
}

}  // namespace

void ScInsertAluKindBit(ScProgramState* p, uint32_t i) { InsertKindBit(p, i, 0); }
void ScInsertAluKindBitSet(ScProgramState* p, uint32_t i) { InsertKindBit(p, i, 1); }

ScHwPsAluInst* ScEmitAluInst(ScProgramState* p, const ScHwPsAluInst* inst) {
    if (!p || !inst) return nullptr;
    // The slot is obtained before any flag or kind bit changes, so a refused append only raises
    // refusedAppends.
    auto* slot = p->aluCount < kScMaxAlu ? static_cast<ScHwPsAluInst*>(ScArrayAt(p->aluArray, p->aluCount)) : nullptr;
    if (!slot) {
        ++p->refusedAppends;
        return nullptr;
    }
    // ScArrayAt may have moved the storage, so the cached pointer is refreshed on each append.
    p->aluData = reinterpret_cast<ScHwPsAluInst*>(p->aluArray->data);
    *slot = *inst;
    // The first instruction fixes which list the program starts with. Later, a change of kind
    // marks the last texture instruction as the end of its run. Emitting ALU, ALU, TEX, ALU sets
    // the start flag, ALU bit 1 and TEX bit 0.
    if (p->lastKind == kScKindNone)
        p->programFlags |= kScFlagBeginsWithAlu;
    else if (p->lastKind == kScKindTex && p->texCount > 0)
        ScSetTexKindBit(p, p->texCount - 1);
    p->lastKind = kScKindAlu;
    // Whether this instruction ends a run is known only when the next one arrives, so its bit
    // starts clear.
    ScClearAluKindBit(p, p->aluCount);
    ++p->aluCount;
    return slot;
}

uint32_t* ScEmitTexInst(ScProgramState* p, uint32_t word) {
    if (!p) return nullptr;
    auto* slot = p->texCount < kScMaxTex ? static_cast<uint32_t*>(ScArrayAt(p->texArray, p->texCount)) : nullptr;
    if (!slot) {
        ++p->refusedAppends;
        return nullptr;
    }
    p->texData = reinterpret_cast<uint32_t*>(p->texArray->data);
    *slot = word;
    if (p->lastKind == kScKindNone)
        p->programFlags &= ~kScFlagBeginsWithAlu;
    else if (p->lastKind == kScKindAlu && p->aluCount > 0)
        ScSetAluKindBit(p, p->aluCount - 1);
    p->lastKind = kScKindTex;
    ScClearTexKindBit(p, p->texCount);
    ++p->texCount;
    return slot;
}

// Ranges: c16-22, c48-54, c0-7, c8-15, c32-47.
void ScResetRegRanges(ScProgramState* p) {
    // Each pair is {min, max} with the bounds crossed, which marks the range as empty. The first
    // register noted pulls both to itself: c3 turns {7, 0} into {3, 3}.
    static const ScRegRange kStart[5] = {{22, 16}, {54, 48}, {7, 0}, {15, 8}, {47, 32}};
    std::memcpy(p->regRanges, kStart, sizeof kStart);
}

void ScNoteRegister(ScProgramState* p, uint32_t n) {
    int pair = -1;
    // Bits 4-7 select the bank of 16, and bit 3 splits the lowest bank into c0-7 and c8-15. With
    // folding on, c35 is noted as c3 and c40-47 are skipped.
    switch ((n >> 4) & 0xF) {
    case 0: pair = (n & 8) ? 3 : 2; break;
    case 1: pair = 0; break;
    case 2:
        if (p->programFlags & kScFlagFoldConstants) {
            if (n & 8) return;
            n -= 32;
            pair = 2;
        } else {
            pair = 4;
        }
        break;
    case 3: pair = 1; break;
    default: return;
    }
    ScRegRange& r = p->regRanges[pair];
    if (n < r.min) r.min = n;
    if (n > r.max) r.max = n;
}

uint32_t ScRegRangeCounts(ScProgramState* p) {
    uint32_t last = 0;
    for (ScRegRange& r : p->regRanges) {
        // Overwrites max with the count: {3, 5} becomes 3, and a still crossed {7, 0} becomes 0.
        // Call it once per reset, as a second pass would take the counts for register numbers. The
        // value returned is the count of the last range, c32-47.
        r.max = r.max < r.min ? 0 : r.max - r.min + 1;
        last = r.max;
    }
    return last;
}

void ScNoOp() {}

static_assert(kScMaxAlu <= 4 * kScKindBitsPerWord && kScMaxTex <= 2 * kScKindBitsPerWord, "the order fits six words");

void ScProgramOrderControl(const ScProgramState* p, uint32_t control[32]) {
    control[31] = (p->programFlags & kScFlagBeginsWithAlu) ? 1u : 0u;
    for (uint32_t i = 0; i < 2; ++i) control[27 + i] = p->texKindBits[i] & 0xFFFFFFu;
    // Four words of 24 bits cover the 96 ALU instructions; the set's last two words are not
    // copied.
    for (uint32_t i = 0; i < 4; ++i) control[23 + i] = p->aluKindBits[i] & 0xFFFFFFu;
}

uint32_t ScProgramOrder(const ScProgramState* p, ScOrderEntry* out) {
    // Clamping both counts keeps the output within kScMaxOrder entries.
    const uint32_t alus = p->aluCount < kScMaxAlu ? p->aluCount : kScMaxAlu;
    const uint32_t texs = p->texCount < kScMaxTex ? p->texCount : kScMaxTex;
    uint32_t a = 0, t = 0, n = 0;
    bool alu = (p->programFlags & kScFlagBeginsWithAlu) != 0;
    while (a < alus || t < texs) {
        // An exhausted list hands over to the other whatever its bits say; the loop condition
        // guarantees that the other still has entries.
        if (alu && a >= alus) alu = false;
        if (!alu && t >= texs) alu = true;
        if (alu) {
            out[n++] = {static_cast<uint8_t>(kScKindAlu), static_cast<uint8_t>(a)};
            // The bit is tested before the index advances, because it belongs to the instruction
            // just written. With ALU bit 1 and TEX bit 0 set and an ALU start, three ALUs and one
            // texture come out as A0, A1, T0, A2.
            if (ScTestAluKindBit(p, a)) alu = false;
            ++a;
        } else {
            out[n++] = {static_cast<uint8_t>(kScKindTex), static_cast<uint8_t>(t)};
            if (ScTestTexKindBit(p, t) || t + 1 == texs) alu = true;
            ++t;
        }
    }
    return n;
}
