// Field accessors of the 128-bit hardware ALU instruction that the passes
// use. Every getter answers all ones for a selector out of range (the
// destination register getter answers 0).
#include "layer/shader/pixel/sc_passes.h"

namespace {

// No field in these tables is wider than 6 bits, so this value cannot be mistaken for field
// contents.
constexpr uint32_t kNone = 0xFFFFFFFFu;
struct Field {
    uint32_t word, lo, width;
};
// One row per source, each a word, lowest bit and width: the file of source 1 is word 1, bits 18
// to 20.
constexpr Field kFile[3] = {{2, 14, 3}, {1, 18, 3}, {0, 22, 3}};
constexpr Field kReg[3] = {{2, 8, 6}, {1, 12, 6}, {0, 16, 6}};
constexpr Field kNibble[3] = {{1, 24, 4}, {0, 28, 4}, {0, 0, 4}};

}  // namespace

uint32_t ScAluGetSrcFile(const ScHwPsAluInst* a, uint32_t s) {
    return s < 3 ? ScBits(a->w[kFile[s].word], kFile[s].lo, kFile[s].width) : kNone;
}
// An s of 3 or more writes nothing.
void ScAluSetSrcFile(ScHwPsAluInst* a, uint32_t s, uint32_t file) {
    if (s < 3) ScSetBits(&a->w[kFile[s].word], kFile[s].lo, kFile[s].width, file);
}
uint32_t ScAluGetSrcReg(const ScHwPsAluInst* a, uint32_t s) {
    return s < 3 ? ScBits(a->w[kReg[s].word], kReg[s].lo, kReg[s].width) : kNone;
}
void ScAluSetSrcReg(ScHwPsAluInst* a, uint32_t s, uint32_t reg) {
    if (s < 3) ScSetBits(&a->w[kReg[s].word], kReg[s].lo, kReg[s].width, reg);
}

// The selects of source 0 straddle two words. Channel 2 has its upper two bits at the bottom of
// word 2 and its lowest in bit 31 of word 1, so 2 and 1 join to (2 << 1) | 1 = 5.
uint32_t ScAluGetSrcSwizzle(const ScHwPsAluInst* a, uint32_t s, uint32_t c) {
    if (s > 2 || c > 3) return kNone;
    if (s == 0) {
        switch (c) {
        case 0: return ScBits(a->w[2], 5, 3);
        case 1: return ScBits(a->w[2], 2, 3);
        case 2: return (ScBits(a->w[2], 0, 2) << 1) | ScBits(a->w[1], 31, 1);
        default: return ScBits(a->w[1], 28, 3);
        }
    }
    // Later channels lie lower: the selects of source 1 start at bits 9, 6, 3 and 0, those of
    // source 2 at 13, 10, 7 and 4.
    const uint32_t word = s == 1 ? 1 : 0;
    const uint32_t top = s == 1 ? 9 : 13;
    return ScBits(a->w[word], top - 3 * c, 3);
}

// File 7 has a class for sources 1 and 2 but none for source 0; file 6 has none at all.
uint32_t ScAluGetSrcClass(const ScHwPsAluInst* a, uint32_t s) {
    const uint32_t f = ScAluGetSrcFile(a, s);
    switch (f) {
    case 0: return 0x10000;
    case 1: return 0x50000;
    case 2: return 0x60000;
    case 3: return 0x20000;
    case 4: return 0x70000;
    case 5: return 0x80000;
    case 7: return s == 0 ? kNone : 0x40000;
    default: return kNone;
    }
}

uint32_t ScAluGetNibble(const ScHwPsAluInst* a, uint32_t sel) {
    return sel < 3 ? ScBits(a->w[kNibble[sel].word], kNibble[sel].lo, 4) : kNone;
}
uint32_t ScAluGetDstMode(const ScHwPsAluInst* a, uint32_t sel) {
    return sel == 0 ? ScBits(a->w[3], 10, 2) : sel == 1 ? ScBits(a->w[3], 4, 2) : kNone;
}
uint32_t ScAluGetDstSel(const ScHwPsAluInst* a, uint32_t sel) {
    return sel == 0 ? ScBits(a->w[3], 6, 4) : sel == 1 ? ScBits(a->w[3], 0, 4) : kNone;
}
// Kinds 0 and 3 share a class, while kind 2 gives a different one for each destination.
uint32_t ScAluGetDstClass(const ScHwPsAluInst* a, uint32_t sel) {
    if (sel == 0) {
        const uint32_t m = ScBits(a->w[3], 10, 2);
        return m == 1 ? 0x20000 : m == 2 ? 0x30000 : 0x10000;
    }
    if (sel == 1) {
        const uint32_t m = ScBits(a->w[3], 4, 2);
        return m == 1 ? 0x20000 : m == 2 ? 0x40000 : 0x10000;
    }
    return kNone;
}
// Kind 3 numbers start at 12, so a stored 2 gives 14. For the second destination, kind 2 answers
// 0.
uint32_t ScAluGetDstReg(const ScHwPsAluInst* a, uint32_t sel) {
    if (sel == 0) return ScBits(a->w[3], 6, 4) + (ScBits(a->w[3], 10, 2) == 3 ? 12 : 0);
    if (sel == 1) {
        if (ScBits(a->w[3], 5, 1)) return ScBits(a->w[3], 4, 2) == 3 ? ScBits(a->w[3], 0, 4) + 12 : 0;
        return ScBits(a->w[3], 0, 4);
    }
    return 0;
}
// The pairs run downward, from bits 10-11 for 0 to bits 4-5 for 3.
uint32_t ScAluGetWord0Pair(const ScHwPsAluInst* a, uint32_t sel) {
    return sel < 4 ? ScBits(a->w[0], 10 - 2 * sel, 2) : kNone;
}
