// Fixed-function hardware pixel programs (see ff_ps_hw.h).
#include "layer/shader/fixed/ff_ps_hw.h"

#include <cstring>

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/options.h"
#include "layer/hw3d/g4_state.h"
#include "layer/shader/pixel/program_pool.h"
#include "layer/shader/pixel/ps_hw.h"
#include "layer/shader/pixel/sc_passes.h"
#include "layer/shader/pixel/sc_work_area.h"

namespace {

// Turns the fixed-function texture stage state into a hardware pixel program and caches the
// results. ScLoadFfPixelProgram gets its program from ScFfPixelProgramFor, which reads the state,
// packs it into a key, looks that up and, on a miss, has ScGenFfPixelProgram run an Emitter. The
// Emitter fills separate texture and arithmetic lists, which are merged only once the whole
// program has fitted. The key must be built before the lookup, which reads it from the shared work
// area. In the programs r0 holds the texture sample, r1 the current colour and r2 the temp result.
enum : uint32_t { kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3, kTaSpecular = 4, kTaTemp = 5, kTaConstant = 6 };
// Flags on top of the four-bit argument selector: 0x12 is one minus the texture, 0x32 the same
// with the texture's alpha in all channels.
constexpr uint32_t kTaComplement = 0x10, kTaAlphaReplicate = 0x20;
// Separate bits, so they combine (bias with doubling for the dot product) and the complement can
// be toggled with an exclusive or.
constexpr uint32_t kModBias = 1, kModComplement = 2, kModTimes2 = 4, kModNeg = 8;
constexpr uint32_t kScale2 = 1, kScale4 = 2;
constexpr uint32_t kMaskXyz = 7, kMaskW = 8, kMaskAll = 15;
constexpr uint32_t kFixedRev1TexWord = 0x101101B0;
constexpr uint32_t kFmtX8R8G8B8 = 0x2031, kFmtX1R5G5B5 = 0x101A;

// The key and the generator must both clamp through here, or a key could describe a different
// number of stages than its program has.
uint32_t Clamp(uint32_t n) { return n > kFfPsMaxStages ? kFfPsMaxStages : n; }

// The work lists of one generation.
struct TexEntry {
    uint32_t word;
    bool present, deferred;
};
// An arithmetic record plus the index of the deferred sample that has to be emitted just ahead of
// it, when needsTex is set.
struct AluEntry {
    ScHwPsAluInst a;
    bool needsTex;
    uint32_t tex;
};

class Emitter {
public:
    // Keeps a reference to the state, which must outlive the emitter.
    Emitter(const FfPsState& s, uint32_t revision) : s_(s), rev_(revision) {}
    bool Run();
    TexEntry tex_[kScMaxTex]{};
    uint32_t texCount_ = 0;
    AluEntry alu_[kScMaxAlu]{};
    uint32_t aluCount_ = 0;
    // full_ is sticky: once a record or sample did not fit, Run fails as a whole, so no truncated
    // program is used.
    bool tempUsed_ = false, full_ = false;
    bool bumped_ = false;  // a bump pair was written (a stage preamble)

private:
    void Alu(uint32_t op, const ScHwDst& d, const ScHwSrc& a, const ScHwSrc& b, const ScHwSrc& c, bool alpha) {
        if (aluCount_ >= kScMaxAlu) { full_ = true; return; }
        // An alpha record co-issues only right behind its colour record.
        if (alpha && aluCount_ != colourEnd_) alpha = false;
        // The first record after a deferred sample takes it over, whichever helper emits it;
        // clearing pendingTex_ afterwards keeps the sample from being emitted twice.
        AluEntry& e = alu_[aluCount_++];
        e.a = ScHwMakeAlu(op, d, a, b, c, alpha);
        e.needsTex = pendingTex_ >= 0;
        e.tex = pendingTex_ >= 0 ? uint32_t(pendingTex_) : 0;
        pendingTex_ = -1;
    }
    void Texture(uint32_t stage, bool deferred) {
        const FfPsStage& st = s_.stage[stage];
        TextureFrom(stage, st.texCoordIndex & 7, 0, (st.transformFlags & 0x100) != 0, deferred);
    }
    // A sample of `stage` at texture register `coord` into temporary `dst`.
    void TextureFrom(uint32_t stage, uint32_t coord, uint32_t dst, bool projected, bool deferred) {
        if (texCount_ >= kScMaxTex) { full_ = true; return; }
        tex_[texCount_] = {ScHwMakeTex(projected ? kHwTexProj : kHwTexSample, stage, kHwTexSwzIdentity, coord, dst).w,
                           true, deferred};
        // Only a deferred sample waits for a record; the others are all emitted ahead of the
        // arithmetic.
        if (deferred) pendingTex_ = int32_t(texCount_);
        ++texCount_;
    }
    void Bump(uint32_t i);
    // These two formats carry no alpha, so r0.w is set to 0 * 1 + 1 = 1. Call it right after the
    // sample: if that was deferred, this record carries it, and in any other order the sample
    // would overwrite the 1.
    void AlphaFix(uint32_t stage) {
        const FfPsStage& st = s_.stage[stage];
        if (st.hasTexture && (st.texFormat == kFmtX8R8G8B8 || st.texFormat == kFmtX1R5G5B5))
            Alu(kHwMadMod, ScHwTempDst(0, kMaskW), kHwZero, kHwOne, kHwOne, false);
    }
    ScHwSrc Arg(uint32_t stage, uint32_t arg, bool alphaPass) const;
    // An exclusive or rather than a set, so an argument that is already complemented comes back
    // plain: 1 - (1 - x) = x.
    ScHwSrc Toggled(const ScHwSrc& s) const { ScHwSrc r = s; r.mod ^= kModComplement; return r; }
    // Replicates whatever the source's swizzle now delivers in w, not the register's own w, so it
    // also works on a source that is already swizzled. The modifier is kept.
    ScHwSrc W(const ScHwSrc& s) const { return ScHwWithSwz(s, ScHwSwzAll(ScHwSel(s.swz, 3))); }
    // A source with a modifier added: in place when it has none, else
    // through a move into the argument temporary.
    ScHwSrc WithMod(const ScHwSrc& s, uint32_t mod, uint32_t temp, uint32_t mask) {
        if (!s.mod) { ScHwSrc r = s; r.mod = mod; return r; }
        // The move applies the modifier the source already has, leaving the temporary free for the
        // new one. It is an extra record, so an alpha pass that needs it no longer follows its
        // colour record directly and is issued unpaired.
        Alu(kHwMadMod, ScHwTempDst(temp, mask), kHwZero, kHwOne, s, false);
        ScHwSrc r = ScHwTempSrc(temp);
        r.mod = mod;
        return r;
    }
    bool Pass(uint32_t i, uint32_t op, const uint32_t* args, uint32_t mask, bool alphaPass, uint32_t res);
    // The select class: 0 * 1 + argument, or on revision 2 without a
    // complement a move of the argument.
    void Select(const ScHwDst& d, const ScHwSrc& a, bool alpha) {
        constexpr ScHwSrc kNone{kHwFileNone, 0, kHwSwzZero, 0};
        if (rev_ == 2 && a.mod != kModComplement) Alu(kHwMov, d, a, kNone, kNone, alpha);
        else Alu(kHwMadMod, d, kHwZero, kHwOne, a, alpha);
    }

    const FfPsState& s_;
    uint32_t rev_;
    // While false, "current" reads input colour 0, as no stage has yet been directed at r1.
    bool currentInR1_ = false;
    // Index into tex_ of a deferred sample no record has claimed yet, -1 for none.
    int32_t pendingTex_ = -1;
    uint32_t colourEnd_ = ~0u;  // the record count right after a colour pass
};

// The bump pair of stages i and i + 1: stage i's texture (the bump map,
// sampled whether or not one is bound) into r3; stage i + 1's coordinates
// moved by the stage's bump matrix times (du, dv) into a texture register
// of their own; stage i + 1's texture sampled there into r0, for
// BUMPENVMAPLUMINANCE scaled by saturate(lu x scale + offset). The matrix
// is read as the stage constants hold it, (M00, M11, M01, M10) at c16 + i
// (c48 + i - 4 from stage 4), the luminance scale and offset two stages to
// a register (c20, c21, c52, c53; even stage in .xy, odd in .zw).
void Emitter::Bump(uint32_t i) {
    const FfPsStage& st = s_.stage[i];
    const FfPsStage& next = s_.stage[i + 1];
    // The program now uses r3 and r4, and ScGenFfPixelProgram withholds the class flags from it.
    bumped_ = true;
    TextureFrom(i, st.texCoordIndex & 7, 3, (st.transformFlags & 0x100) != 0, aluCount_ != 0);
    // Stage 2 reads c18, stage 5 reads c49 (48 + 5 - 4).
    const ScHwSrc m{kHwFileConst, i < 4 ? 16 + i : 48 + i - 4, kHwSwzIdentity, 0};
    const ScHwSrc t{kHwFileTex, next.texCoordIndex & 7, kHwSwzIdentity, 0};
    const ScHwSrc r3 = ScHwTempSrc(3), r4 = ScHwTempSrc(4);
    const auto xy00 = [](const ScHwSrc& x, uint32_t a, uint32_t b) { return ScHwCompose(x, a, b, kSelZero, kSelZero); };
    ScHwSrc coord = t;
    if (next.transformFlags & 0x100) {
        // A projected coordinate set divides by its last coordinate first.
        uint32_t count = next.transformFlags & 0xFF;
        // The count names the divisor: 3 divides by the third coordinate, z. Anything outside 1 to
        // 4 is taken as 4 and divides by w, which also keeps the swizzle index below within 0 to
        // 3.
        if (count < 1 || count > 4) count = 4;
        Alu(kHwRcp, ScHwTempDst(4, kMaskW), ScHwWithSwz(t, ScHwSwzAll(count - 1)), kHwUnused, kHwUnused, false);
        Alu(kHwMad, ScHwTempDst(4), t, W(r4), kHwZero, false);
        coord = r4;
    }
    // u' = u + M00 du + M10 dv, v' = v + M01 du + M11 dv; z and w as they are.
    Alu(kHwMad, ScHwTempDst(4), xy00(r3, kSelX, kSelY), xy00(m, kSelX, kSelY), coord, false);
    // Coordinate sets occupy registers 0 to 7, so the moved coordinates go to 8 to 15 (stage 1's
    // to 9) and leave a set that another stage reads intact.
    const uint32_t reg = 8 + ((i + 1) & 7);
    Alu(kHwMad, ScHwDst{kHwDstTex, reg, kMaskAll, 0, 0}, xy00(r3, kSelY, kSelX), xy00(m, kSelW, kSelZ), r4, false);
    const bool lum = st.colorOp == 23;
    if (lum) {
        static const uint32_t kLum[4] = {20, 21, 52, 53};
        const ScHwSrc l{kHwFileConst, kLum[(i / 2) & 3], kHwSwzIdentity, 0};
        const bool odd = (i & 1) != 0;
        ScHwDst d = ScHwTempDst(4, kMaskW);
        d.sat = 1;
        // r4.w can be reused because the record above has already consumed the coordinates in r4.
        // Stage 5 takes c52 (5 / 2 = 2) and, being odd, its z and w.
        Alu(kHwMad, d, ScHwWithSwz(r3, ScHwSwzAll(kSelZ)), ScHwWithSwz(l, ScHwSwzAll(odd ? kSelZ : kSelX)),
            ScHwWithSwz(l, ScHwSwzAll(odd ? kSelW : kSelY)), false);
    }
    // Must be deferred: the coordinates exist only after the arithmetic above. The next record
    // carries the sample, be it the luminance scale, the alpha fix or the next stage's first one.
    TextureFrom(i + 1, reg, 0, false, true);
    // Only the colour is scaled; the sample's alpha stays as it was read.
    if (lum) Alu(kHwMad, ScHwTempDst(0, kMaskXyz), ScHwTempSrc(0), W(r4), kHwZero, false);
    AlphaFix(i + 1);
}

ScHwSrc Emitter::Arg(uint32_t stage, uint32_t arg, bool alphaPass) const {
    ScHwSrc r;
    switch (arg & 0xF) {
    case kTaDiffuse: r = {kHwFileInput, 0, kHwSwzIdentity, 0}; break;
    case kTaCurrent: r = currentInR1_ ? ScHwTempSrc(1) : ScHwSrc{kHwFileInput, 0, kHwSwzIdentity, 0}; break;
    case kTaTFactor: r = {kHwFileConst, 2, kHwSwzIdentity, 0}; break;
    case kTaSpecular: r = {kHwFileInput, 1, kHwSwzIdentity, 0}; break;
    case kTaTemp: r = ScHwTempSrc(2); break;
    case kTaConstant: r = {kHwFileConst, 3 + stage, kHwSwzIdentity, 0}; break;
    // The texture argument, and any selector without a case of its own, reads the sample in r0.
    default: r = ScHwTempSrc(0); break;
    }
    if (arg & kTaComplement) r.mod = kModComplement;
    // The alpha pass writes only w and so already reads the argument's alpha; replicating matters
    // only for colour.
    if ((arg & kTaAlphaReplicate) && !alphaPass) r = W(r);
    return r;
}

// One pass of a stage's operation; false when the pass wrote nothing.
bool Emitter::Pass(uint32_t i, uint32_t op, const uint32_t* args, uint32_t mask, bool alphaPass, uint32_t res) {
    const bool colorOnly = op >= 18 && op <= 24 && op != 22 && op != 23;
    // Operations 18 to 21 and 24 have no alpha form, so as an alpha operation they write nothing.
    if (alphaPass && colorOnly) return false;
    const bool ap = colorOnly ? false : alphaPass;
    const ScHwSrc a0 = Arg(i, args[0], ap), a1 = Arg(i, args[1], ap), a2 = Arg(i, args[2], ap);
    ScHwDst d = ScHwTempDst(res, mask);
    d.sat = 1;
    const bool pair = alphaPass;  // the alpha pass co-issues with the colour pass
    switch (op) {
    case 1:
        if (!alphaPass) return false;
        Alu(kHwMadMod, d, kHwZero, kHwOne, kHwOne, pair);
        return true;
    case 2: case 17: Select(d, a1, pair); return true;
    case 3: Select(d, a2, pair); return true;
    case 4: case 5: case 6:
        d.scale = op == 5 ? kScale2 : op == 6 ? kScale4 : 0;
        Alu(kHwMad, d, a1, a2, kHwZero, pair);
        return true;
    case 7: Alu(kHwMad, d, a1, kHwOne, a2, pair); return true;
    case 8: case 9:
        d.scale = op == 9 ? kScale2 : 0;
        Alu(kHwMad, d, a1, kHwOne, WithMod(a2, kModBias, 7, mask), pair);
        return true;
    case 10: Alu(kHwMad, d, WithMod(a2, kModNeg, 7, mask), kHwOne, a1, pair); return true;
    case 11: Alu(kHwMad, d, a2, Toggled(a1), a1, pair); return true;  // a1 + a2 (1 - a1)
    case 12: case 13: case 14: case 16: {
        // Only the source of the blend factor differs between these four: input colour 0, the
        // texture, the texture factor or current, each through its alpha.
        ScHwSrc f = op == 12 ? ScHwSrc{kHwFileInput, 0, kHwSwzIdentity, 0}
                  : op == 13 ? ScHwTempSrc(0)
                  : op == 14 ? ScHwSrc{kHwFileConst, 2, kHwSwzIdentity, 0}
                  : currentInR1_ ? ScHwTempSrc(1) : ScHwSrc{kHwFileInput, 0, kHwSwzIdentity, 0};
        Alu(kHwLrp, d, a1, a2, W(f), pair);
        return true;
    }
    // a1 + a2 (1 - texture alpha): with a1 = 0.5, a2 = 0.4 and a texture alpha of 0.25 the result
    // is 0.5 + 0.4 x 0.75 = 0.8.
    case 15: Alu(kHwMad, d, a2, Toggled(W(ScHwTempSrc(0))), a1, pair); return true;
    case 18: d.mask = kMaskXyz; Alu(kHwMad, d, W(a1), a2, a1, false); return true;
    case 19: d.mask = kMaskXyz; Alu(kHwMad, d, a1, a2, W(a1), false); return true;
    case 20: d.mask = kMaskXyz; Alu(kHwMad, d, Toggled(W(a1)), a2, a1, false); return true;
    case 21: d.mask = kMaskXyz; Alu(kHwMad, d, Toggled(a1), a2, W(a1), false); return true;
    case 24: {
        // Each operand has its own temporary, r6 and r7, since both may need a move in the same
        // operation.
        const ScHwSrc x = WithMod(a1, kModBias | kModTimes2, 6, kMaskAll);
        const ScHwSrc y = WithMod(a2, kModBias | kModTimes2, 7, kMaskAll);
        // The dot product fills all four channels, which is why Run skips the alpha operation of
        // such a stage.
        d.mask = kMaskAll;
        Alu(kHwDp3, d, x, y, kHwUnused, false);
        return true;
    }
    case 25: Alu(kHwMad, d, a1, a2, a0, pair); return true;
    case 26: Alu(kHwLrp, d, a1, a2, a0, pair); return true;
    case kFfPsAlphaByTexture: {
        if (!alphaPass || i != 0) return false;
        const ScHwSrc src = FfPsAlphaTakesSecond(s_) ? a2 : a1;
        // This takes only the alpha of the chosen argument, and which argument that is goes into
        // the key as well.
        Alu(kHwMadMod, d, kHwZero, kHwOne, W(src), true);
        if (res == 2) tempUsed_ = true;
        return true;
    }
    default: return false;  // 0, the bump operations and values outside the table
    }
}

bool Emitter::Run() {
    const uint32_t n = Clamp(s_.stageCount);
    bool completed = false, bumpSampled = false;
    for (uint32_t i = 0; i < n; ++i) {
        const FfPsStage& st = s_.stage[i];
        if (st.colorOp == 22 || st.colorOp == 23) {
            if (i + 1 >= n) break;  // a bump stage with nothing to perturb ends the stages
            Bump(i);
            bumpSampled = true;  // the next stage's texture is in r0
            continue;
        }
        const bool sampled = bumpSampled;
        bumpSampled = false;
        // Once a stage has completed, a disabled one is passed over, not treated as the end. After
        // a bump pair it is still processed.
        if (st.colorOp == 1 && completed && !sampled) continue;
        // The texture of a stage that reads it: the first one ahead of all
        // arithmetic, later ones just ahead of their stage's first record.
        const bool reads = (st.colorArg[1] & 0xF) == kTaTexture || (st.colorArg[2] & 0xF) == kTaTexture ||
                           (st.colorArg[0] & 0xF) == kTaTexture || (st.alphaArg[1] & 0xF) == kTaTexture ||
                           (st.alphaArg[2] & 0xF) == kTaTexture || (st.alphaArg[0] & 0xF) == kTaTexture ||
                           st.colorOp == 13 || st.colorOp == 15 || st.alphaOp == 13 || st.alphaOp == 15 ||
                           (i > 0 && (s_.stage[i - 1].colorOp == 17 || s_.stage[i - 1].alphaOp == 17));
        // With no arithmetic so far the sample can lead the program. Later ones must wait, because
        // each overwrites r0 while earlier stages may still need its old contents.
        if (reads && st.hasTexture && !sampled) {
            Texture(i, aluCount_ != 0);
            AlphaFix(i);
        } else if (reads && !sampled) {
            // No texture is bound, so r0 gets input colour 0; otherwise the stage would read what
            // an earlier one left there.
            Alu(kHwMadMod, ScHwTempDst(0), kHwZero, kHwOne, ScHwSrc{kHwFileInput, 0, kHwSwzIdentity, 0}, false);
        }
        if (i > 0) {
            const bool c = s_.stage[i - 1].colorOp == 17, a = s_.stage[i - 1].alphaOp == 17;
            // Operation 17 takes effect one stage late: the stage after it first multiplies r1 by
            // its own texture, only in the channels whose operation was 17.
            if (c || a) Alu(kHwMad, ScHwTempDst(1, c && a ? kMaskAll : c ? kMaskXyz : kMaskW), ScHwTempSrc(1),
                            ScHwTempSrc(0), kHwZero, false);
        }
        const uint32_t res = st.resultArg == kTaTemp ? 2 : 1;
        if (res == 2) tempUsed_ = true;
        const bool same = st.alphaOp == st.colorOp && std::memcmp(st.alphaArg, st.colorArg, sizeof st.colorArg) == 0;
        // A colour select whose alpha selects the same argument is one
        // four-channel select; selecting current into current writes
        // nothing once current is in r1.
        const uint32_t chosen = st.colorOp == 2 ? st.colorArg[1] : st.colorArg[2];
        // Compares the whole argument, flags included, so a colour and an alpha that differ only
        // in a complement stay separate.
        const bool selectBoth = (st.colorOp == 2 || st.colorOp == 3) &&
                                ((st.alphaOp == 2 && st.alphaArg[1] == chosen) || (st.alphaOp == 3 && st.alphaArg[2] == chosen));
        if (selectBoth) {
            // Only the bare selector is skipped; a complemented or replicated current changes the
            // value and is still written.
            if (!(chosen == kTaCurrent && i > 0 && res == 1 && currentInR1_)) {
                ScHwDst d = ScHwTempDst(res, kMaskAll);
                d.sat = 1;
                Select(d, Arg(i, chosen, false), false);
            }
        } else if (same) {
            // Identical colour and alpha operations become a single four-channel pass, which saves
            // a record.
            Pass(i, st.colorOp, st.colorArg, kMaskAll, false, res);
        } else {
            // Set only when the colour pass wrote something, so the alpha record pairs with a
            // colour record of its own stage. The reset below stops a later stage from pairing
            // with it.
            if (Pass(i, st.colorOp, st.colorArg, kMaskXyz, false, res)) colourEnd_ = aluCount_;
            if (st.colorOp != 24) Pass(i, st.alphaOp, st.alphaArg, kMaskW, true, res);
            colourEnd_ = ~0u;
        }
        if (res == 1) currentInR1_ = true;
        completed = true;
    }
    const ScHwSrc out = currentInR1_ ? ScHwTempSrc(1) : ScHwSrc{kHwFileInput, 0, kHwSwzIdentity, 0};
    // The output move needs a slot too, so stages that exactly fill the arithmetic list still make
    // Run fail.
    Alu(kHwMov, ScHwDst{kHwDstOut, 0, kMaskAll, 0, 0}, out, kHwUnused, kHwUnused, false);
    return !full_;
}

}  // namespace

// A count of zero compares as equal, so callers compare the lengths first.
bool ScKeysDiffer(const uint32_t* a, const uint32_t* b, uint32_t count) {
    return count && std::memcmp(a, b, count * sizeof(uint32_t)) != 0;
}

void ScFfPsBuildKey(const FfPsState& s, ScFfPsCache* cache) {
    const uint32_t n = Clamp(s.stageCount);
    // Clears the words of stages past the count, so nothing of the previous state's key remains.
    std::memset(cache->key, 0, sizeof cache->key);
    cache->stageCount = n;
    const auto arg = [](uint32_t a) { return a & 0x3F; };
    for (uint32_t i = 0; i < n; ++i) {
        const FfPsStage& st = s.stage[i];
        const bool projected = (st.transformFlags & 0x100) != 0;
        const bool fix = st.hasTexture && (st.texFormat == kFmtX8R8G8B8 || st.texFormat == kFmtX1R5G5B5);
        // Operation 4 with arguments 2, 1 and 1 (first, second, zeroth) packs as 4 + (2 << 5) + (1
        // << 11) + (1 << 17) = 0x20844; a bound texture adds bit 24. Constant values stay out of
        // the key because programs read them from registers.
        cache->key[2 * i] = (st.colorOp & 0x1F) | arg(st.colorArg[1]) << 5 | arg(st.colorArg[2]) << 11 |
                            arg(st.colorArg[0]) << 17 | uint32_t(st.resultArg == kTaTemp) << 23 |
                            uint32_t(st.hasTexture != 0) << 24 | uint32_t(projected) << 25 |
                            (st.texCoordIndex & 7) << 26 | uint32_t(fix) << 29;
        // The alpha-by-texture operation is stored as 31 to fit the five-bit field; the operations
        // Pass knows by number end at 26.
        const uint32_t aop = st.alphaOp == kFfPsAlphaByTexture ? 0x1F : st.alphaOp & 0x1F;
        cache->key[2 * i + 1] = aop | arg(st.alphaArg[1]) << 5 | arg(st.alphaArg[2]) << 11 | arg(st.alphaArg[0]) << 17 |
                                uint32_t(st.alphaOp == kFfPsAlphaByTexture && i == 0 && !FfPsAlphaTakesSecond(s)) << 24;
    }
}

// Returns 0 for a hit, and 1 when the caller must generate the program into *out. The key is taken
// from the work area, as ScFfPsBuildKey left it.
uint32_t ScLookupFfPixelShaderCache(ScCompileWorkArea* wa, uint32_t cacheEnable, ScShaderProgram** out) {
    ScFfPsCache& c = wa->ffPs;
    ScShaderProgram* pool = wa->pool;
    // Without the cache the first record is reused and reported as a miss, so the program is
    // generated again on each call.
    if (!cacheEnable) {
        *out = &pool[0];
        return 1;
    }
    if (!c.started) {
        for (ScLruPair& p : c.lru) p = {kScLruEnd, kScLruEnd};
        c.used = 0;
        c.started = 1;
    }
    const uint32_t len = 2 * Clamp(c.stageCount);
    uint32_t tail = kScLruEnd;
    if (c.used) {
        uint32_t steps = 0;
        // Entries are numbered from 1, with lru[0] as the list head, so entry e lives in pool[e -
        // 1]. The step limit ends the walk even if the links form a loop.
        for (uint32_t e = c.lru[0].next; e != kScLruEnd && steps < kScFfCacheEntries; e = c.lru[e].next, ++steps) {
            ScShaderProgram* r = &pool[e - 1];
            if (!r->inUse) break;
            // The length is tested first: a two-stage key (4 words) could otherwise match the
            // beginning of a three-stage one.
            if (r->keyLength == len && !ScKeysDiffer(static_cast<const uint32_t*>(r->keyPointer), c.key, len)) {
                if (e != c.lru[0].next) ScLruMoveToFront(c.lru, e, c.lru[e].next == kScLruEnd ? 1 : 0);
                *out = r;
                return 0;
            }
            tail = e;
        }
    }
    uint32_t e;
    if (c.used < kScFfCacheEntries) {
        e = ++c.used;
        if (e == 1) ScLruSetHead(c.lru, 1); else ScLruPushFront(c.lru, e);
    } else {
        e = tail != kScLruEnd ? tail : ScLruTail(c.lru);
        ScLruRemove(c.lru, e);
    }
    ScShaderProgram* r = &pool[e - 1];
    // The entry gets its key and is marked in use before it holds a program, so a caller that
    // receives 1 must fill it at once or clear inUse on failure.
    r->keyLength = len;
    std::memcpy(r->keyPointer, c.key, len * sizeof(uint32_t));
    r->inUse = 1;
    *out = r;
    return 1;
}

uint32_t ScGenFfPixelProgram(const FfPsState& s, uint32_t revision, ScShaderProgram* record) {
    ScProgramState* p = &record->state;
    ScResetFfPixelProgram(nullptr, p);
    const uint32_t n = Clamp(s.stageCount);
    Emitter e(s, revision);
    const bool ok = e.Run();
    if (!ok) {
        // Leaves an empty program rather than a partial one; the caller sees the 4 and drops the
        // entry.
        p->aluCount = p->texCount = 0;
        return 4;
    }
    for (uint32_t i = 0; i < e.texCount_; ++i)
        if (e.tex_[i].present && !e.tex_[i].deferred) ScEmitTexInst(p, e.tex_[i].word);
    if (e.texCount_ == 0 && revision == 1) ScEmitTexInst(p, kFixedRev1TexWord);
    uint32_t& f = p->programFlags;
    if (revision == 1) {
        if (!e.tempUsed_ && !e.bumped_ && n <= 4) f |= kScFlagClassHigh; else f &= ~kScFlagClassHigh;
    } else if (revision == 2) {
        // Past this test, 4 or 5 stages get the low flag alone, 3 the high flag alone, and fewer
        // both. Both bits are written in each case, so no earlier value survives.
        if (e.tempUsed_ || e.bumped_ || n > 5) f &= ~(kScFlagClassLow | kScFlagClassHigh);
        else if (n >= 4) { f |= kScFlagClassLow; f &= ~kScFlagClassHigh; }
        else if (n < 3) f |= kScFlagClassLow | kScFlagClassHigh;
        else { f &= ~kScFlagClassLow; f |= kScFlagClassHigh; }
    }
    for (uint32_t i = 0; i < e.aluCount_; ++i) {
        const AluEntry& a = e.alu_[i];
        // A deferred sample goes in directly before the record that claimed it: after the
        // arithmetic that prepares its coordinates, and before the first use of its result.
        if (a.needsTex && e.tex_[a.tex].present && e.tex_[a.tex].deferred) ScEmitTexInst(p, e.tex_[a.tex].word);
        ScEmitAluInst(p, &a.a);
    }
    // The highest temporary the emitter uses is r7, in WithMod, so eight registers cover r0 to r7
    // for any stage state.
    p->registerCount = 8;
    ScFinishPixelProgram(p, revision);
    return 0;
}

ScShaderProgram* ScFfPixelProgramFor(LayerContext* ctx) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    ScCompileWorkArea* wa = hw ? hw->sc_work_area : nullptr;
    if (!wa || !wa->pool) return nullptr;
    FfPsState s;
    FfPsReadState(hw, &s);
    ScFfPsBuildKey(s, &wa->ffPs);
    // The cache is on when the context has no options.
    const uint32_t enable = ctx->options ? ctx->options->TalvexFFPSCacheEnable : 1;
    ScShaderProgram* r = nullptr;
    if (ScLookupFfPixelShaderCache(wa, enable, &r) == 0) return r;
    if (ScGenFfPixelProgram(s, ScCapsPixelRevision(wa->capsValue), r) != 0) {
        r->inUse = 0;  // an entry without a program never hits
        return nullptr;
    }
    return r;
}

const ScShaderProgram* ScLoadFfPixelProgram(LayerContext* ctx) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    G4State* s = G4Of(hw);
    // An application pixel shader with a program takes precedence, so there is nothing to load
    // here.
    if (!s || (hw->ps_bound && s->pixel_program)) return nullptr;
    const ScShaderProgram* r = ScFfPixelProgramFor(ctx);
    if (!r) return nullptr;
    G4PixelProgram& g = s->ff_program;
    const ScProgramState& p = r->state;
    // Clamped to what the chip state's arrays can hold, since the comparison and the copies below
    // index them with these counts.
    const ULONG alu = p.aluCount <= kG4MaxAluInstructions ? p.aluCount : kG4MaxAluInstructions;
    const ULONG tex = p.texCount <= kG4MaxTexInstructions ? p.texCount : kG4MaxTexInstructions;
    bool same = g.alu_count == alu && g.tex_count == tex;
    for (ULONG i = 0; same && i < alu; ++i) same = std::memcmp(g.alu[i], p.aluData[i].w, 16) == 0;
    for (ULONG i = 0; same && i < tex; ++i) same = g.tex[i] == p.texData[i];
    ULONG order[32];
    // The order words are worked out on a copy of the first control block, so the comparison shows
    // whether this program would change it without touching the live state.
    std::memcpy(order, g.control[0], sizeof order);
    ScProgramOrderControl(&p, order);
    same = same && std::memcmp(order, g.control[0], sizeof order) == 0;
    FfPsState fs;
    FfPsReadState(hw, &fs);
    // Constants are refreshed even for an unchanged program, because a new texture factor does not
    // alter the key. Stage constants start at c3, so eleven registers reach stage 7's at c10.
    for (ULONG k = 0; k < 11; ++k) FfPsConstant(fs, k, g.constants[k]);
    g.first_constant = 0;
    g.constant_count = 11;
    if (same) return r;  // the program the chip holds: its stamp stays, nothing is sent again
    g.alu_count = alu;
    for (ULONG i = 0; i < alu; ++i) std::memcpy(g.alu[i], p.aluData[i].w, 16);
    g.tex_count = tex;
    for (ULONG i = 0; i < tex; ++i) g.tex[i] = p.texData[i];
    // Only the first control block was compared, but each one gets the new order, which keeps them
    // in step.
    for (ULONG* control : g.control) ScProgramOrderControl(&p, control);
    // Moves only when the program changed, and wraps from 0xFFFFFF to 0 to stay within 24 bits.
    g.stamp = (g.stamp + 1) & 0xFFFFFF;
    return r;
}
