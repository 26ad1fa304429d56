// Shared pieces of the pixel optimiser passes: record field access, the
// graph build and the passes themselves. The passes take the graph built
// for them (its node array, counts and edge operations).
#pragma once
#include <cstdint>

#include "layer/shader/optimiser/sc_optimize.h"

// ---- ALU record fields ----
namespace psopt {

// Gives the optimiser passes one way to reach packed instruction words: small readers and setters
// for single bit fields, and lookups that go from a graph node to the words it describes. Setters
// work in place, and Rec and TexWord hand out writable pointers to the node's own words, so a
// change through them alters those words and not a copy. The node's descriptor keeps facts such as
// the destination mask separately, and a pass has to update them alongside the record. The passes
// declared at the end take the program in args, together with a graph where they need one.
inline uint32_t Op(const ScHwPsAluInst& a) { return ScBits(a.w[3], 16, 5); }
inline uint32_t DstFile(const ScHwPsAluInst& a) { return ScBits(a.w[3], 10, 2); }
inline uint32_t DstNum(const ScHwPsAluInst& a) { return ScBits(a.w[3], 6, 4); }
inline uint32_t Dst2File(const ScHwPsAluInst& a) { return ScBits(a.w[3], 4, 2); }
inline uint32_t Dst2Num(const ScHwPsAluInst& a) { return ScBits(a.w[3], 0, 4); }
// File value 2 stands for no second destination. A cleared field is not empty: file 0 with number
// 0 names a temporary.
inline bool HasDst2(const ScHwPsAluInst& a) { return Dst2File(a) != 2; }
inline uint32_t Mask(const ScHwPsAluInst& a) { return ScBits(a.w[2], 20, 4); }
inline void SetMask(ScHwPsAluInst& a, uint32_t m) { ScSetBits(&a.w[2], 20, 4, m); }
inline uint32_t Sat(const ScHwPsAluInst& a) { return ScBits(a.w[3], 12, 1); }
inline uint32_t Scale(const ScHwPsAluInst& a) { return ScBits(a.w[3], 13, 3); }
inline bool Coissued(const ScHwPsAluInst& a) { return ScBits(a.w[3], 26, 1) != 0; }
inline void SetCoissued(ScHwPsAluInst& a, bool on) { ScSetBits(&a.w[3], 26, 1, on ? 1 : 0); }
inline void SetDst(ScHwPsAluInst& a, uint32_t file, uint32_t num) {
    ScSetBits(&a.w[3], 10, 2, file);
    ScSetBits(&a.w[3], 6, 4, num);
}
inline void SetDst2(ScHwPsAluInst& a, uint32_t file, uint32_t num) {
    ScSetBits(&a.w[3], 4, 2, file);
    ScSetBits(&a.w[3], 0, 4, num);
}
uint32_t SrcFile(const ScHwPsAluInst& a, uint32_t s);
uint32_t SrcNum(const ScHwPsAluInst& a, uint32_t s);
uint32_t SrcMod(const ScHwPsAluInst& a, uint32_t s);
uint32_t SrcSwz(const ScHwPsAluInst& a, uint32_t s);  // 12 bits
void SetSrcSwz(ScHwPsAluInst& a, uint32_t s, uint32_t swz);
void SetSrc(ScHwPsAluInst& a, uint32_t s, uint32_t file, uint32_t num);
void SetSrcMod(ScHwPsAluInst& a, uint32_t s, uint32_t mod);
// Component 0 sits in the top three of the 12 bits, so c must be 0 to 3; a larger c would make the
// shift count wrap.
inline uint32_t Sel(uint32_t swz, uint32_t c) { return (swz >> (9 - 3 * c)) & 7; }
// Returns the changed selects, which the caller must store. WithSel(0x053, 3, 5) shifts by 0 and
// gives 0x055.
inline uint32_t WithSel(uint32_t swz, uint32_t c, uint32_t s) {
    const uint32_t sh = 9 - 3 * c;
    return (swz & ~(7u << sh)) | ((s & 7) << sh);
}
// In three-bit groups this is 0, 1, 2, 3: each component selects itself.
constexpr uint32_t kIdentity = 0x053;

// Texture word fields.
inline uint32_t TexCoord(uint32_t w) { return ScBits(w, 12, 4); }
inline uint32_t TexDst(uint32_t w) { return ScBits(w, 16, 4); }
inline uint32_t TexOp(uint32_t w) { return ScBits(w, 20, 3); }
// Bit 20 is left out of the test, so TexOp values 4 and 5 both match.
inline bool TexIsKill(uint32_t w) { return ScBits(w, 21, 2) == 2; }

// ---- graph access ----
inline ScDepNode& Node(ScDepGraph* g, uint32_t i) { return g->nodes[i]; }
// Valid only for a node that IsAlu accepts, since a texture node points at a single word while a
// record has at least four.
inline ScHwPsAluInst* Rec(ScDepGraph* g, uint32_t i) {
    return reinterpret_cast<ScHwPsAluInst*>(const_cast<uint32_t*>(g->nodes[i].inst.inst));
}
inline uint32_t* TexWord(ScDepGraph* g, uint32_t i) { return const_cast<uint32_t*>(g->nodes[i].inst.inst); }
inline bool IsAlu(ScDepGraph* g, uint32_t i) { return (g->nodes[i].inst.flags & kScDescPsAlu) != 0; }
inline bool IsTex(ScDepGraph* g, uint32_t i) { return (g->nodes[i].inst.flags & kScDescPsTex) != 0; }
bool HasEdge(ScDepGraph* g, uint32_t from, uint32_t to, int32_t kinds);

// The switch-bit sets of a rebuilt program.
void PutBit(uint32_t* set, uint32_t i);
inline void ClearBit(uint32_t* set, uint32_t i) { set[i / kScKindBitsPerWord] &= ~(1u << (i % kScKindBitsPerWord)); }

}  // namespace psopt

// Set on a node's descriptor while the record stays in the array; it shares the flags word with
// the kind and pairing bits.
constexpr uint32_t kScDescPsRemoved = 0x400;

// Builds the graph of the program as it stands; false when an insertion
// failed (the graph then holds a partial build and must be reset).
bool ScBuildPixelDepGraph(ScOptimizerArgs* args, ScDepGraph* graph);
struct ScPsDecodeState {
    int32_t lastDest;  // register id of the last register-writing ALU record, -1 none
};
void ScDecodePixelAluInst(uint32_t index, const ScHwPsAluInst* record, const ScHwPsAluInst* next, ScHwInstDesc* desc,
                          bool switchBit, ScPsDecodeState* state);

// The passes.
uint32_t ScOptRemoveRedundants(ScOptimizerArgs* args, ScDepGraph* graph);
uint32_t ScOptRemoveUnnecessaryMov(ScOptimizerArgs* args, ScDepGraph* graph);
uint32_t ScMovReadersCovered(uint32_t move, ScDepGraph* graph);
uint32_t ScOptCoissueL4(ScOptimizerArgs* args, ScDepGraph* graph);
uint32_t ScOptCoissueL2(ScOptimizerArgs* args, ScDepGraph* graph);
uint32_t ScTryCoissuePair(uint32_t first, uint32_t second, ScDepGraph* graph);
uint32_t ScPairRegLimitsOk(const ScHwPsAluInst* first, const ScHwPsAluInst* second);
uint32_t ScScalarPairOk(const ScHwPsAluInst* first, const ScHwPsAluInst* second);
uint32_t ScVectorPairOk(const ScHwPsAluInst* first, const ScHwPsAluInst* second);
uint32_t ScWritesDepth(const ScHwPsAluInst* a, const ScHwPsAluInst* b);
uint32_t ScSameSrc0(const ScHwPsAluInst* a, const ScHwPsAluInst* b);
uint32_t ScSameSrc1(const ScHwPsAluInst* a, const ScHwPsAluInst* b);
uint32_t ScOptCoissueSimMov(ScOptimizerArgs* args, ScDepGraph* graph);
void ScFoldOutputMove(ScOptimizerArgs* args, ScDepGraph* graph);
uint32_t ScMovReadsDest(const ScHwPsAluInst* inst, const ScHwPsAluInst* move);
uint32_t ScOptInstReorder(ScOptimizerArgs* args, ScDepGraph* graph);
// True means at least one merge was made and the ALU array rebuilt; false means no record was
// touched.
bool ScOptMerge(ScOptimizerArgs* args, ScDepGraph* graph);
// Returns 1 on every path, so the result does not tell whether a move was dropped.
uint32_t ScOptMergeSimpleMove(ScOptimizerArgs* args);
void ScRebuildPixelAluArray(ScOptimizerArgs* args, ScDepGraph* graph);
bool ScOptSecondDest(ScOptimizerArgs* args, ScDepGraph* graph);
// The register remap: kScRemapDone, or kScRemapNoWorkArea / kScRemapGaveUp
// with the program unchanged.
constexpr uint32_t kScRemapDone = 1, kScRemapNoWorkArea = 2, kScRemapGaveUp = 3;
// Each outcome is nonzero, so compare the result with kScRemapDone instead of testing it as a
// truth value.
uint32_t ScOptRemapRegisters(ScOptimizerArgs* args, ScDepGraph* graph);
