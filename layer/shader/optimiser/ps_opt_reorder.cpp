// Instruction reordering: ALU records and texture words issued by their
// dependency level, so that each stream runs as long as it can before
// handing over to the other. Every edge raises the level, so a merge that
// never lowers it keeps each instruction after the ones it depends on; a
// co-issued pair shares one level and stays together. At an odd hardware
// level (instructions that use temporaries 12-15 marked), runs of such
// instructions are kept as level intervals, and a texture word whose level
// falls inside one with the next ALU record's does not split the run.
#include <cstring>

#include "layer/shader/optimiser/ps_opt_internal.h"

using namespace psopt;

namespace {

// Stable insertion by level: after every entry of a lower or equal level.
void Insert(uint16_t* list, uint32_t* count, const ScDepGraph* g, uint16_t node) {
    uint32_t at = *count;
    while (at > 0 && g->nodes[list[at - 1]].depthAll > g->nodes[node].depthAll) {
        list[at] = list[at - 1];
        --at;
    }
    list[at] = node;
    ++*count;
}

// The level intervals of runs of ALU records that use temporaries 12-15.
constexpr uint32_t kMaxIntervals = 48;
struct Intervals {
    struct Span {
        uint32_t low, high;
    } span[kMaxIntervals];
    uint32_t count = 0;
    bool open = false;

    bool Upper(const ScDepGraph* g, uint32_t i) const { return (g->nodes[i].inst.flags & kScDescPsUpperTemp) != 0; }
    // A marked node widens the open interval when one of its predecessors
    // is marked, else starts one; a texture word closes it.
    void Note(const ScDepGraph* g, uint32_t i) {
        const ScDepNode& d = g->nodes[i];
        if (d.inst.flags & kScDescPsTex) {
            open = false;
            return;
        }
        if (!Upper(g, i)) return;
        bool chained = false;
        for (uint32_t k = 0; k < d.predCount && k < kScGraphMaxPreds; ++k)
            chained = chained || (d.preds[k].node < g->nodeCount && Upper(g, d.preds[k].node));
        const uint32_t level = d.depthAll;
        if (chained && open) {
            Span& s = span[count - 1];
            if (level < s.low) s.low = level;
            if (level > s.high) s.high = level;
            return;
        }
        if (count == kMaxIntervals) {
            open = false;
            return;
        }
        span[count++] = {level, level};
        open = true;
    }
    // Both levels inside one interval, not both at its lowest.
    bool Holds(uint32_t a, uint32_t b) const {
        for (uint32_t k = 0; k < count; ++k) {
            const Span& s = span[k];
            if (a >= s.low && a <= s.high && b >= s.low && b <= s.high && !(a == s.low && b == s.low)) return true;
        }
        return false;
    }
};

// Whether node i depends, directly or through others, on a texture word
// not emitted yet (such a record cannot go ahead of the texture words).
bool WaitsForTexture(const ScDepGraph* g, uint32_t i, const bool* emitted) {
    bool seen[kScGraphMaxNodes] = {};
    uint16_t stack[kScGraphMaxNodes];
    uint32_t top = 0;
    stack[top++] = static_cast<uint16_t>(i);
    seen[i] = true;
    while (top) {
        const ScDepNode& d = g->nodes[stack[--top]];
        for (uint32_t k = 0; k < d.predCount && k < kScGraphMaxPreds; ++k) {
            const uint32_t p = d.preds[k].node;
            if (p >= g->nodeCount || seen[p]) continue;
            if ((g->nodes[p].inst.flags & kScDescPsTex) && !emitted[p]) return true;
            seen[p] = true;
            stack[top++] = static_cast<uint16_t>(p);
        }
    }
    return false;
}

}  // namespace

uint32_t ScOptInstReorder(ScOptimizerArgs* args, ScDepGraph* g) {
    const uint32_t n = g->nodeCount;
    if (n == 0) return 1;
    uint16_t alu[kScGraphMaxNodes], tex[kScGraphMaxNodes];
    uint32_t na = 0, nt = 0;
    const bool odd = (args->hwLevel & 1) != 0;
    Intervals runs;
    for (uint32_t i = 0; i < n; ++i) {
        if (IsTex(g, i)) Insert(tex, &nt, g, static_cast<uint16_t>(i));
        else Insert(alu, &na, g, static_cast<uint16_t>(i));
        if (odd) runs.Note(g, i);
    }
    // The graph holds the program as built: the counts agree with the lists.
    if (na != (*args->aluCount & 0xFFFF) || nt != (*args->texCount & 0xFFFF)) return 1;

    ScHwPsAluInst records[kScMaxAlu];
    uint32_t words[kScMaxTex];
    uint32_t aluBits[kScAluKindWords] = {}, texBits[kScTexKindWords] = {};
    uint32_t a = 0, t = 0;
    bool inAlu = args->startsWithAlu != 0, seenAlu = false, texFirst = false;
    int32_t last = 0;  // 1 ALU, 2 texture
    bool forced = false;  // the next ALU step takes its record
    bool texEmitted[kScGraphMaxNodes] = {};
    auto level = [g](const uint16_t* list, uint32_t at, uint32_t count) -> uint32_t {
        return at < count ? g->nodes[list[at]].depthAll : 0xFFFFu;
    };
    while (a < na || t < nt) {
        if (inAlu) {
            if (a < na && (forced || t >= nt || level(alu, a, na) <= level(tex, t, nt))) {
                if (last == 2) PutBit(texBits, t - 1);
                records[a] = *Rec(g, alu[a]);
                ++a;
                seenAlu = true;
                last = 1;
                forced = false;
            } else {
                inAlu = false;
                forced = false;
            }
        } else {
            if (odd && t < nt && a < na && runs.Holds(level(tex, t, nt), level(alu, a, na)) &&
                !WaitsForTexture(g, alu[a], texEmitted)) {
                inAlu = true;
                forced = true;
            } else if (t < nt && (a >= na || level(tex, t, nt) <= level(alu, a, na))) {
                if (last == 1) PutBit(aluBits, a - 1);
                if (!seenAlu) texFirst = true;
                words[t] = *TexWord(g, tex[t]);
                texEmitted[tex[t]] = true;
                ++t;
                last = 2;
            } else {
                inAlu = true;
            }
        }
    }
    std::memcpy(args->aluRecords, records, sizeof(ScHwPsAluInst) * na);
    std::memcpy(args->texWords, words, sizeof(uint32_t) * nt);
    // The first four ALU switch words and two texture words hold every bit.
    std::memcpy(args->aluSwitchBits, aluBits, 4 * sizeof(uint32_t));
    std::memcpy(args->texSwitchBits, texBits, 2 * sizeof(uint32_t));
    const bool beginsAlu = !texFirst;
    args->startsWithAlu = beginsAlu ? kScFlagBeginsWithAlu : 0;
    if (beginsAlu) *args->programFlags |= kScFlagBeginsWithAlu;
    else *args->programFlags &= ~kScFlagBeginsWithAlu;
    return 1;
}
