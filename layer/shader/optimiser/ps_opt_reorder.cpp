// Instruction reordering: ALU records and texture words issued by their
// dependency level, so that each stream runs as long as it can before
// handing over to the other. Every edge raises the level, so a merge that
// never lowers it keeps each instruction after the ones it depends on; a
// co-issued pair shares one level and stays together.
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

}  // namespace

uint32_t ScOptInstReorder(ScOptimizerArgs* args, ScDepGraph* g) {
    const uint32_t n = g->nodeCount;
    if (n == 0) return 1;
    uint16_t alu[kScGraphMaxNodes], tex[kScGraphMaxNodes];
    uint32_t na = 0, nt = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (IsTex(g, i)) Insert(tex, &nt, g, static_cast<uint16_t>(i));
        else Insert(alu, &na, g, static_cast<uint16_t>(i));
    }
    // The graph holds the program as built: the counts agree with the lists.
    if (na != (*args->aluCount & 0xFFFF) || nt != (*args->texCount & 0xFFFF)) return 1;

    ScHwPsAluInst records[kScMaxAlu];
    uint32_t words[kScMaxTex];
    uint32_t aluBits[kScAluKindWords] = {}, texBits[kScTexKindWords] = {};
    uint32_t a = 0, t = 0;
    bool inAlu = args->startsWithAlu != 0, seenAlu = false, texFirst = false;
    int32_t last = 0;  // 1 ALU, 2 texture
    auto level = [g](const uint16_t* list, uint32_t at, uint32_t count) -> uint32_t {
        return at < count ? g->nodes[list[at]].depthAll : 0xFFFFu;
    };
    while (a < na || t < nt) {
        if (inAlu) {
            if (a < na && (t >= nt || level(alu, a, na) <= level(tex, t, nt))) {
                if (last == 2) PutBit(texBits, t - 1);
                records[a] = *Rec(g, alu[a]);
                ++a;
                seenAlu = true;
                last = 1;
            } else {
                inAlu = false;
            }
        } else {
            if (t < nt && (a >= na || level(tex, t, nt) <= level(alu, a, na))) {
                if (last == 1) PutBit(aluBits, a - 1);
                if (!seenAlu) texFirst = true;
                words[t] = *TexWord(g, tex[t]);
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
