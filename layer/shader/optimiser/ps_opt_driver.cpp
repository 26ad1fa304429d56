// The pixel optimiser drivers: the passes of the mask in their fixed order,
// each on a graph built from the program as it stands, and the decode of
// ALU records and texture words into graph descriptors.
#include <cstring>

#include "layer/shader/optimiser/ps_opt_internal.h"

namespace psopt {

// Source 0 lies in word 2, source 1 in word 1 and source 2 in word 0. In each the three-bit file
// sits directly above the six-bit number.
uint32_t SrcFile(const ScHwPsAluInst& a, uint32_t s) {
    static const uint32_t kWord[3] = {2, 1, 0}, kLo[3] = {14, 18, 22};
    return ScBits(a.w[kWord[s]], kLo[s], 3);
}
uint32_t SrcNum(const ScHwPsAluInst& a, uint32_t s) {
    static const uint32_t kWord[3] = {2, 1, 0}, kLo[3] = {8, 12, 16};
    return ScBits(a.w[kWord[s]], kLo[s], 6);
}
uint32_t SrcMod(const ScHwPsAluInst& a, uint32_t s) {
    return s == 0 ? ScBits(a.w[1], 24, 4) : s == 1 ? ScBits(a.w[0], 28, 4) : ScBits(a.w[0], 0, 4);
}
uint32_t SrcSwz(const ScHwPsAluInst& a, uint32_t s) {
    // Source 0's swizzle straddles two words: the low four bits end word 1 and the high eight
    // begin word 2. For 0x688, word 1 holds 8 and word 2 holds 0x68. SetSrcSwz has to split it the
    // same way.
    if (s == 0) return ScBits(a.w[1], 28, 4) | ScBits(a.w[2], 0, 8) << 4;
    return s == 1 ? ScBits(a.w[1], 0, 12) : ScBits(a.w[0], 4, 12);
}
void SetSrcSwz(ScHwPsAluInst& a, uint32_t s, uint32_t swz) {
    if (s == 0) {
        ScSetBits(&a.w[1], 28, 4, swz & 0xF);
        ScSetBits(&a.w[2], 0, 8, (swz >> 4) & 0xFF);
    } else if (s == 1) {
        ScSetBits(&a.w[1], 0, 12, swz);
    } else {
        ScSetBits(&a.w[0], 4, 12, swz);
    }
}
// Replaces file and number only; the swizzle and the modifier keep their old values, so a caller
// that needs others sets them separately.
void SetSrc(ScHwPsAluInst& a, uint32_t s, uint32_t file, uint32_t num) {
    static const uint32_t kWord[3] = {2, 1, 0}, kFileLo[3] = {14, 18, 22}, kNumLo[3] = {8, 12, 16};
    ScSetBits(&a.w[kWord[s]], kFileLo[s], 3, file);
    ScSetBits(&a.w[kWord[s]], kNumLo[s], 6, num);
}
void SetSrcMod(ScHwPsAluInst& a, uint32_t s, uint32_t mod) {
    if (s == 0) ScSetBits(&a.w[1], 24, 4, mod);
    else if (s == 1) ScSetBits(&a.w[0], 28, 4, mod);
    else ScSetBits(&a.w[0], 0, 4, mod);
}

bool HasEdge(ScDepGraph* g, uint32_t from, uint32_t to, int32_t kinds) {
    const ScDepGraphView v = ScDepGraphNodes(g);
    return ScDepGraphHasEdge(&v, from, to, kinds) != 0;
}

void PutBit(uint32_t* set, uint32_t i) { set[i / kScKindBitsPerWord] |= 1u << (i % kScKindBitsPerWord); }

}  // namespace psopt

using namespace psopt;

namespace {

bool TestBit(const uint32_t* set, uint32_t i) { return (set[i / kScKindBitsPerWord] >> (i % kScKindBitsPerWord)) & 1; }

void AddSource(ScHwInstDesc* d, uint16_t id, const uint8_t sel[4]) {
    // A source past the descriptor's array is dropped without notice.
    if (d->srcCount >= kScDescSources) return;
    ScHwInstSource& s = d->src[d->srcCount++];
    s.reg = id;
    std::memcpy(s.select, sel, 4);
}

void AddDest(ScHwInstDesc* d, uint16_t id, uint32_t mask) {
    if (d->dstCount >= kScDescRegDests) return;
    d->dst[d->dstCount++] = {id, 0, mask};
}

void DecodeTex(uint32_t index, const uint32_t* word, bool switchBit, ScHwInstDesc* d) {
    std::memset(d, 0, sizeof *d);
    d->index = static_cast<uint16_t>(index);
    d->flags = kScDescPsTex | (switchBit ? kScDescPsTexThenAlu : 0);
    d->inst = word;
    const uint32_t w = *word;
    // The selects run downwards in the word, x in bits 10 and 11 and w in bits 4 and 5, while
    // `sel` is in x, y, z, w order.
    uint8_t sel[4] = {static_cast<uint8_t>(ScBits(w, 10, 2)), static_cast<uint8_t>(ScBits(w, 8, 2)),
                      static_cast<uint8_t>(ScBits(w, 6, 2)), static_cast<uint8_t>(ScBits(w, 4, 2))};
    if (TexIsKill(w)) {
        // The kill tests x, y, z and, with a sampler field, w; else x again.
        sel[0] = 0, sel[1] = 1, sel[2] = 2, sel[3] = ScBits(w, 0, 4) ? 3 : 0;
        // A kill writes no register, so it returns before a destination is added. The flag is what
        // ScOptRemoveRedundants uses to keep it.
        d->flags |= kScDescPsKill;
        AddSource(d, static_cast<uint16_t>(16 + TexCoord(w)), sel);
        return;
    }
    AddSource(d, static_cast<uint16_t>(16 + TexCoord(w)), sel);
    // A texture load counts as writing all four components.
    AddDest(d, static_cast<uint16_t>(TexDst(w)), 0xF);
}

bool UsesUpperTemp(const ScHwPsAluInst& a) {
    for (uint32_t s = 0; s < 3; ++s)
        if (SrcFile(a, s) == 0 && (SrcNum(a, s) & 15) >= 12) return true;
    if (DstFile(a) == 0 && DstNum(a) >= 12) return true;
    return Dst2File(a) == 0 && Dst2Num(a) >= 12;
}

bool Build(ScOptimizerArgs* args, ScDepGraph* graph) {
    ScPsOptHooks* hooks = args->hooks;
    if (hooks) {
        // Every attempt is counted, including the ones made to fail. A failBuildMask of 5 fails
        // builds 0 and 2; from build 32 on the mask has no effect.
        const uint32_t n = hooks->builds++;
        if (n < 32 && ((hooks->failBuildMask >> n) & 1)) return false;
    }
    return ScBuildPixelDepGraph(args, graph);
}

// One graph pass: build, run when the build held, clear.
template <typename Pass>
void RunPass(ScOptimizerArgs* args, ScDepGraph* graph, uint32_t bit, uint32_t* result, Pass pass) {
    // A failed build skips this pass but not the later ones. The 4 it leaves in the result is not
    // cleared by a later success.
    if (Build(args, graph)) {
        pass();
        if (args->hooks) args->hooks->passesRun |= 1u << bit;
    } else {
        *result = 4;
    }
    // Also needed after a failed build, which can leave some nodes behind, since the next pass
    // fills the same graph.
    ScResetDepGraph(graph);
}

}  // namespace

// Records must be decoded in program order with one shared state, because a file 4 source means
// the register the preceding writes left in lastDest.
void ScDecodePixelAluInst(uint32_t index, const ScHwPsAluInst* r, const ScHwPsAluInst* next, ScHwInstDesc* d,
                          bool switchBit, ScPsDecodeState* state) {
    std::memset(d, 0, sizeof *d);
    d->index = static_cast<uint16_t>(index);
    d->flags = kScDescPsAlu | (switchBit ? kScDescPsAluThenTex : 0);
    d->inst = r->w;
    if (Op(*r) == 13) d->flags |= kScDescPsMove;
    for (uint32_t s = 0; s < 3; ++s) {
        const uint32_t file = SrcFile(*r, s), num = SrcNum(*r, s) & 15;
        int32_t id;
        if (file == 0) id = static_cast<int32_t>(num);
        else if (file == 3) id = static_cast<int32_t>(16 + num);
        else if (file == 4) id = state->lastDest;
        else continue;
        if (id < 0) continue;
        uint8_t sel[4];
        for (uint32_t c = 0; c < 4; ++c) sel[c] = static_cast<uint8_t>(Sel(SrcSwz(*r, s), c));
        AddSource(d, static_cast<uint16_t>(id), sel);
    }
    const uint32_t mask = Mask(*r);
    auto regId = [](uint32_t file, uint32_t num) -> int32_t {
        if (file == 0) return static_cast<int32_t>(num);
        if (file == 1) return static_cast<int32_t>(16 + num);
        // Number 6 gives 18 & 15, which is temp 2.
        if (file == 3) return static_cast<int32_t>((num + 12) & 15);  // (number - 4) mod 16
        return -1;
    };
    const int32_t main = regId(DstFile(*r), DstNum(*r));
    if (main >= 0) {
        AddDest(d, static_cast<uint16_t>(main), mask);
        // A record whose main destination is an output leaves lastDest alone, so a later file 4
        // source still resolves to the last main register written.
        state->lastDest = main;
    } else {
        // File 2: colour outputs 0-3 in slots 1-4, the depth output in slot 0.
        d->out[0] = {static_cast<uint16_t>((DstNum(*r) + 1) % 5), 0, mask};
        d->outCount = 1;
        d->flags |= kScDescPsWritesOutput;
    }
    const int32_t second = regId(Dst2File(*r), Dst2Num(*r));
    // The second destination is written with the same mask as the main one and does not become the
    // previous result.
    if (second >= 0) AddDest(d, static_cast<uint16_t>(second), mask);
    if (d->srcCount == 0) d->flags |= kScDescPsNoSource;
    if (next && Coissued(*next)) d->flags |= kScDescPsNextCoissued;
    if (Coissued(*r)) d->flags |= kScDescPsCoissued;
}

bool ScBuildPixelDepGraph(ScOptimizerArgs* args, ScDepGraph* graph) {
    if (!args || !graph || !args->aluCount || !args->texCount) return false;
    // Only the low 16 bits of each count are used, which also fits the 16-bit index in the
    // descriptor.
    const uint32_t alus = *args->aluCount & 0xFFFF, texs = *args->texCount & 0xFFFF;
    // Counts past the arrays or the graph cannot be described.
    if (alus > kScMaxAlu || texs > kScMaxTex || alus + texs > graph->capacity) return false;
    if ((alus && !args->aluRecords) || (texs && !args->texWords)) return false;
    // -1 says that no register has been written yet.
    ScPsDecodeState state{-1};
    bool alu = args->startsWithAlu != 0;
    uint32_t j = 0, k = 0;
    bool prevAlu = false;
    const bool odd = (args->hwLevel & 1) != 0;
    for (uint32_t i = 0; i < alus + texs; ++i) {
        // The order of the program walk: a list that has run out hands over
        // to the other, as the stream merge reads it.
        if (alu && j >= alus) alu = false;
        // The loop runs once per instruction, so at least one list still has entries here, and
        // after the two tests the chosen index is in range.
        if (!alu && k >= texs) alu = true;
        ScHwInstDesc d;
        if (alu) {
            const ScHwPsAluInst* r = &args->aluRecords[j];
            const bool sw = TestBit(args->aluSwitchBits, j);
            // A mark pairs a record only with an ALU record just before it.
            ScDecodePixelAluInst(i, r, j + 1 < alus && !sw ? r + 1 : nullptr, &d, sw, &state);
            if (!prevAlu) d.flags &= ~kScDescPsCoissued;
            if (odd && UsesUpperTemp(*r)) d.flags |= kScDescPsUpperTemp;
            if (sw) alu = false;
            ++j;
            prevAlu = true;
        } else {
            // The last texture word hands over to the ALU list even without a switch bit, but the
            // descriptor is told only about the bit itself.
            const bool sw = TestBit(args->texSwitchBits, k) || k + 1 == texs;
            DecodeTex(i, &args->texWords[k], TestBit(args->texSwitchBits, k), &d);
            if (sw) alu = true;
            ++k;
            prevAlu = false;
        }
        // On failure the nodes added so far stay in the graph; the caller clears them.
        if (ScDepGraphAddInst(graph, &d) != kScGraphOk) return false;
        // Records issued together share one level: the run of marked
        // records back to the one that starts it.
        if ((d.flags & kScDescPsCoissued) && i > 0) {
            uint32_t start = i;
            while (start > 0 && (graph->nodes[start].inst.flags & kScDescPsCoissued)) --start;
            uint16_t lvl = 0;
            for (uint32_t q = start; q <= i; ++q)
                if (graph->nodes[q].depthAll > lvl) lvl = graph->nodes[q].depthAll;
            // A pair whose records came out at depths 1 and 3 ends with both at 3.
            for (uint32_t q = start; q <= i; ++q) graph->nodes[q].depthAll = lvl;
        }
    }
    return true;
}

// Each graph pass builds anew because the one before may have moved or dropped records. The result
// is 4 if any build failed, even though the remaining passes still ran. Mask bit 0x80 is not
// handled here but in ScOptimizeRemap.
uint32_t ScOptimize(ScOptimizerArgs* args, ScDepGraph* graph) {
    if (!args || !graph) return 4;
    uint32_t result = 0;
    const uint32_t m = args->passMask;
    const bool even = (args->hwLevel & 1) == 0;
    if (m & 0x001) RunPass(args, graph, 0, &result, [&] { ScOptRemoveRedundants(args, graph); });
    if (m & 0x002) RunPass(args, graph, 1, &result, [&] { ScOptRemoveUnnecessaryMov(args, graph); });
    if ((m & 0x040) && even) RunPass(args, graph, 6, &result, [&] { ScOptMerge(args, graph); });
    if (m & 0x020) RunPass(args, graph, 5, &result, [&] { ScOptSecondDest(args, graph); });
    if (m & 0x010)
        RunPass(args, graph, 4, &result, [&] {
            if (args->hwLevel == 4 || args->hwLevel == 5)
                ScOptCoissueL4(args, graph);
            else
                ScOptCoissueL2(args, graph);
            ScFoldOutputMove(args, graph);
        });
    if ((m & 0x004) && even) RunPass(args, graph, 2, &result, [&] { ScOptInstReorder(args, graph); });
    if (m & 0x100) RunPass(args, graph, 8, &result, [&] { ScOptCoissueSimMov(args, graph); });
    // This pass works on the arguments alone, so it needs no build and cannot turn the result into
    // 4.
    if (m & 0x008) {
        ScOptMergeSimpleMove(args);
        if (args->hooks) args->hooks->passesRun |= 1u << 3;
    }
    return result;
}

uint32_t ScOptimizeRemap(ScOptimizerArgs* args, ScDepGraph* graph) {
    if (!args || !graph) return 4;
    // Returns 0 when the pass is not asked for or the level is neither 4 nor 5; nothing has been
    // touched then.
    if (!(args->passMask & 0x80) || (args->hwLevel != 4 && args->hwLevel != 5)) return 0;
    uint32_t result = 4;
    if (Build(args, graph)) {
        result = ScOptRemapRegisters(args, graph);
        if (args->hooks) args->hooks->passesRun |= 1u << 7;
    }
    ScResetDepGraph(graph);
    // Pairing runs again on a fresh graph because the register limits depend on register numbers,
    // so renumbering can let further pairs fit. Marks already present are kept, and the run takes
    // place even if the build for the remap failed.
    if (args->passMask & 0x10) {
        uint32_t ignored = 0;
        RunPass(args, graph, 4, &ignored, [&] { ScOptCoissueL4(args, graph); });
        if (ignored) result = 4;
    }
    return result;
}

uint32_t ScClassifyAluOp(uint32_t opcode, uint32_t* operands) {
    // An opcode in none of the lists, such as 1, keeps class 0 and an operand count of 0.
    // `operands` may be null when only the class is wanted.
    uint32_t cls = 0, count = 0;
    switch (opcode) {
    case 0: case 9: case 10: case 16: case 17: cls = 2; count = 3; break;
    case 2: case 3: case 11: case 12: cls = 2; count = 2; break;
    case 4: case 5: case 6: case 7: case 13: case 14: case 15: case 20: case 21: cls = 1; count = 1; break;
    default: break;
    }
    if (operands) *operands = count;
    return cls;
}
