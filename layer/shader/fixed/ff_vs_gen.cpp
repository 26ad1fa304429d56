// The fixed-function vertex program generator (see ff_vs_gen.h).
#include "layer/shader/fixed/ff_vs_gen.h"

#include <cstring>

namespace {

// Selectors from a four-character pattern: x y z w, 1 and 0.
constexpr ULONG S(const char (&p)[5]) {
    // Selector codes 0-3 pick a lane, 4 the constant 1 and 5 the constant 0, so "xyz1" becomes 0,
    // 1, 2, 4. A character outside xyzw1 counts as 0.
    ULONG v[4] = {};
    for (int i = 0; i < 4; ++i)
        v[i] = p[i] == 'x' ? 0 : p[i] == 'y' ? 1 : p[i] == 'z' ? 2 : p[i] == 'w' ? 3 : p[i] == '1' ? 4 : 5;
    return VsSelectors(v[0], v[1], v[2], v[3]);
}
constexpr ULONG kX = 1, kY = 2, kZ = 4, kW = 8, kXyz = 7, kAll = 15;

// A source operand before encoding. Sel and Neg return changed copies; Neg sets the sign rather
// than toggling it, so negating twice still gives a negated operand.
struct Src {
    ULONG file, index, sel, neg;
    Src Sel(ULONG s) const { return {file, index, s, neg}; }
    Src Neg() const { return {file, index, sel, 1}; }
};
constexpr Src kNoSrc{0, 0, 0, 0};
Src Tmp(ULONG n, ULONG sel = kVsSelXyzw) { return {kVsFileTemp, n, sel, 0}; }
// Constants are addressed in banks of 32, each its own register file: constant 40 is index 8 of
// the second bank.
Src Cst(ULONG n, ULONG sel = kVsSelXyzw) { return {kVsFileConst + n / 32, n % 32, sel, 0}; }
Src Drv(ULONG n, ULONG sel = kVsSelXyzw) { return {kVsFileDriver, n, sel, 0}; }
// Used here with selectors of 0 and 1 only, so the lanes come from the selector constants and not
// from the register's contents.
Src K(ULONG sel) { return {kVsFileSpecial, 1, sel, 0}; }

struct Dst {
    ULONG kind, index, mask;
};
Dst T(ULONG n, ULONG mask = kAll) { return {kVsKindTemp, n, mask}; }
Dst O(ULONG n, ULONG mask = kAll) { return {kVsKindOutput, n, mask}; }

// Appends instructions to the build's program. It keeps no state besides the build pointer, so
// each generator step makes its own and continues where the previous one stopped.
class W {
public:
    explicit W(ScFfVsBuild* b) : b_(b) {}
    // The input register for a vertex element comes from the low five bits of its map entry, so
    // the program does not depend on a fixed vertex layout.
    Src In(ULONG kind, ULONG sel) const { return {kVsFileInput, b_->inputMap[kind] & 0x1F, sel, 0}; }
    void I(ULONG op, const Dst& d, const Src& a, const Src& b = kNoSrc, const Src& c = kNoSrc, bool sat = false,
           ULONG extra = 0) {
        ScVsProgram& p = b_->program;
        // A full program drops the instruction and marks the build as failed. Callers go on
        // emitting without checks; ScGenFfVertexProgram tests the mark once at the end.
        if (p.inst_count >= kVsProgramSlots) {
            b_->failed = 1;
            return;
        }
        ScVsHwInst& in = p.inst[p.inst_count++];
        const auto word = [](const Src& s) {
            return s.file || s.sel ? VsSrcWord(0, s.file, s.index, s.sel, s.neg) : 0;
        };
        in.w[0] = word(a);
        in.w[1] = word(b);
        in.w[2] = word(c);
        // The extra bits are merged into the finished destination word, for modifiers VsDstWord is
        // not given.
        in.w[3] = VsDstWord(0, d.kind, d.index, d.mask, 0, sat ? 1 : 0, op, 0, 0) | extra;
    }
    void Dp4(const Dst& d, const Src& a, const Src& b) { I(kVsOpDot, d, a, b); }
    void Mad(const Dst& d, const Src& a, const Src& b, const Src& c, bool sat = false) { I(kVsOpMad, d, a, b, c, sat); }
    void Mov(const Dst& d, const Src& a) { I(kVsOpMov, d, a); }
    ScFfVsBuild* b_;
};

ULONG BlendCount(const ScFfVsKey& k) { return (k.flags >> kFfVsBlendShift) & 3; }
// Matrix j is weighted by lane j of r4, where the transform step has put the weights, the computed
// last one included.
const ULONG kWeightSel[4] = {S("xxxx"), S("yyyy"), S("zzzz"), S("wwww")};

// These wrappers give the row lookups the plain function-pointer type that Blend and ThreeRows
// take.
ULONG EyeRow(ULONG j) { return ScFfVsEyeRow(j); }
ULONG ClipRow(ULONG j) { return ScFfVsClipRow(j); }
ULONG NormalRow(ULONG j) { return ScFfVsNormalRow(j); }
// Turns a coordinate count into the two-bit size code of the vertex format, where 0 means two
// floats, 1 three, 2 four and 3 one. Counts 1 to 4 thus map to 3, 0, 1, 2.
const ULONG kDimOfCount[6] = {0, 3, 0, 1, 2, 0};

// Blends rows of matrices 0..N into acc: per matrix `rows` dp4 into r2,
// then acc (+)= r2 times the matrix's weight.
void Blend(W& w, ULONG n, ULONG rows, ULONG (*row)(ULONG), const Src& src, ULONG acc) {
    // The source is read again for every matrix while acc is written after each, so with n > 0 it
    // must not live in acc or r2. The first matrix adds zero, so acc needs no clearing. With three
    // rows r2.w is not computed and acc.w means nothing; readers select 0 or 1 for w.
    for (ULONG j = 0; j <= n; ++j) {
        for (ULONG r = 0; r < rows; ++r) w.Dp4(T(2, 1u << r), src, Cst(row(j) + r));
        w.Mad(T(acc), Tmp(2), Tmp(4, kWeightSel[j]), j == 0 ? K(S("0000")) : Tmp(acc));
    }
}

// A three-row transform into acc: without blending two dp4 into r2 and the
// matrix-last step for z, else the blend of matrices 0..N.
void ThreeRows(W& w, ULONG n, ULONG (*row)(ULONG), const Src& src, ULONG acc) {
    if (n) {
        Blend(w, n, 3, row, src, acc);
        return;
    }
    // acc is written by the last instruction alone, which also reads the source for the final
    // time. The source may therefore be acc itself, as it is for a tweened position in r0 or
    // normal in r1.
    w.Dp4(T(2, kX), src, Cst(row(0)));
    w.Dp4(T(2, kY), src, Cst(row(0) + 1));
    w.I(kVsOpMatrixLast, T(acc, kXyz), src, Cst(row(0) + 2), Tmp(2));
}

}  // namespace

// Leaves the results later steps build on: the eye position in r0 and the eye normal in r1 when
// the key needs them, and the clip position in r3. It has to run first, and later steps must keep
// r3 intact until the clip planes are done.
void ScGenFfVsTransform(ScFfVsContext*, void*, ScFfVsBuild* b) {
    W w(b);
    const ScFfVsKey& k = b->key;
    ScVsProgram& p = b->program;
    // Bits outside the keep mask are dropped, so flags from an earlier run do not leak into the
    // ones the steps add below.
    p.shader_flags = (p.shader_flags & kFfVsFlagKeep) | kFfVsFlagPosition;
    const ULONG n = BlendCount(k);
    const bool eye = (k.needs & kFfVsNeedEyePos) != 0, normal = (k.needs & kFfVsNeedEyeNormal) != 0;
    const bool tweenPos = (k.flags & kFfVsTweenPos) != 0, tweenNormal = (k.flags & kFfVsTweenNormal) && normal;
    // 1. Tweening.
    if (tweenPos) {
        // r0 = p1 (1 - t), then p2 t is added. The w lanes are held at 0 here and replaced by 1
        // when the position is read; a normal keeps 0 so that translation cannot touch it.
        w.Mad(T(0), w.In(kFfVsInPosition, S("xyz0")), Cst(kFfVsRegTween, S("xxxx")), K(S("0000")));
        w.Mad(T(0), w.In(kFfVsInPosition2, S("xyz0")), Cst(kFfVsRegTween, S("yyyy")), Tmp(0, S("xyz0")));
    }
    if (tweenNormal) {
        w.Mad(T(1), w.In(kFfVsInNormal, S("xyz0")), Cst(kFfVsRegTween, S("xxxx")), K(S("0000")));
        w.Mad(T(1), w.In(kFfVsInNormal2, S("xyz0")), Cst(kFfVsRegTween, S("yyyy")), Tmp(1, S("xyz0")));
    }
    const Src pos = tweenPos ? Tmp(0, S("xyz1")) : w.In(kFfVsInPosition, S("xyz1"));
    const Src nrm = tweenNormal ? Tmp(1, S("xyz0")) : w.In(kFfVsInNormal, S("xyz0"));
    // 2. Blend weights: the last one is 1 minus the others.
    if (n > 0) {
        // The weights are copied to a temporary because the missing one is computed into the next
        // free lane.
        w.Mov(T(4), w.In(kFfVsInWeights, kVsSelXyzw));
        if (n == 1) {
            // y = 1 * 1 - x, with the ones taken from selector constants.
            w.Mad(T(4, kY), K(S("0100")), K(S("0100")), Tmp(4, S("xxxx")).Neg());
        } else if (n == 2) {
            // The dot product with (1, 1, 0, 0) sums x and y, then z becomes 1 minus the sum:
            // weights 0.5 and 0.3 give 0.8 and then 0.2.
            w.Dp4(T(4, kZ), K(S("1100")), Tmp(4, S("xyyy")));
            w.Mad(T(4, kZ), K(S("0010")), K(S("0010")), Tmp(4, S("zzzz")).Neg());
        } else {
            w.Dp4(T(4, kW), K(S("1110")), Tmp(4, S("xyzz")));
            w.Mad(T(4, kW), K(S("0001")), K(S("0001")), Tmp(4, S("wwww")).Neg());
        }
    }
    // 3. Position.
    if (eye) {
        ThreeRows(w, n, EyeRow, pos, 0);
        // The projection reads r0 with w forced to 1, since the three-row transform yields no
        // usable w.
        for (ULONG r = 0; r < 4; ++r) w.Dp4(T(3, 1u << r), Tmp(0, S("xyz1")), Cst(kFfVsRegProjection + r));
    } else if (n == 0) {
        for (ULONG r = 0; r < 4; ++r) w.Dp4(T(3, 1u << r), pos, Cst(ScFfVsClipRow(0) + r));
    } else {
        // Each matrix goes straight to clip space, so all four rows are blended into r3 and r0
        // never receives an eye position.
        Blend(w, n, 4, ClipRow, pos, 3);
    }
    // 4. Normal.
    if (normal) {
        ThreeRows(w, n, NormalRow, nrm, 1);
        if (k.flags & kFfVsNormalise) {
            // The squared length goes through the reciprocal square root to 1 / length, which
            // scales the normal. A scaled world matrix would otherwise change the brightness of
            // lighting.
            w.Dp4(T(2, kW), Tmp(1, S("xyz0")), Tmp(1, S("xyz0")));
            w.I(kVsOpRsq, T(2, kW), Tmp(2, S("wwww")));
            w.Mad(T(1), Tmp(1), Tmp(2, S("wwww")), K(S("0000")));
        }
    }
    // 5. Position outputs: clip position, and the projected position.
    w.Mov(O(kVsOutPosition), Tmp(3));
    // 1 / w stays in r2.w because the projection step writes only xyz. The final mad multiplies
    // that lane by 1 and adds 0, so the projected output carries 1 / w beside the screen position.
    w.I(kVsOpRcp, T(2, kW), Tmp(3, S("wwww")));
    w.I(kVsOpProject, T(2, kXyz), Tmp(3), Tmp(2, S("wwww")), Tmp(3, S("wwww")));
    // The blend weights in r4 are no longer needed after the normal transform, so the register is
    // free for the viewport scale.
    w.Mov(T(4), Drv(kFfVsDrvScale, S("xyz1")));
    w.Mad(O(kVsOutProjected), Tmp(2), Tmp(4, S("xyz1")), Drv(kFfVsDrvOffset, S("xyz0")));
    // 6. Point size.
    if (k.flags & kFfVsPointSize) {
        const bool fromVertex = (k.formats & kFfVsSizeFromVertex) != 0;
        if (k.flags & kFfVsPointScale) {
            // The size is size * height / sqrt(A + B d + C d^2), where d is the eye distance from
            // r0, so point scaling relies on the key asking for eye positions.
            w.Dp4(T(2), Tmp(0, S("xyz0")), Tmp(0, S("xyz0")));
            w.I(kVsOpRsq, T(2, kW), Tmp(2, S("wwww")));
            // d^2 times 1 / d gives d without a separate square root.
            w.Mad(T(2, kX), Tmp(2, S("xxxx")), Tmp(2, S("wwww")), K(S("0000")));
            // (1, 1, d, 0) times (1, d, d, 0) gives (1, d, d^2, 0), ready for the dot product with
            // A, B and C. For d = 2 and factors 0, 0, 1 the sum is 4, so a size of 1 at height 480
            // becomes 240 before clamping.
            w.Mad(T(2), Tmp(2, S("11x0")), Tmp(2, S("1xx0")), K(S("0000")));
            w.Dp4(T(2), Tmp(2, S("xyz0")), Cst(kFfVsRegPointScale, S("xyz0")));
            w.I(kVsOpRsq, T(2), Tmp(2, S("xxxx")));
            w.Mad(T(2), Tmp(2, S("xxxx")), Cst(kFfVsRegPointSize, S("yyyy")), K(S("0000")));
            w.Mad(T(2), Tmp(2, S("xxxx")), fromVertex ? w.In(kFfVsInPointSize, S("xxxx")) : Cst(kFfVsRegPointSize, S("xxxx")),
                  K(S("0000")));
            // The minimum is applied first and the maximum last, so the maximum wins if the two
            // are in conflict.
            w.I(kVsOpMax, T(2), Tmp(2, S("xxxx")), Cst(kFfVsRegPointSize, S("wwww")));
            w.I(kVsOpMin, O(kVsOutPointSize), Tmp(2, S("xxxx")), Cst(kFfVsRegPointSize, S("zzzz")));
            p.shader_flags |= kFfVsFlagPointSize;
        } else if (fromVertex) {
            w.Mov(O(kVsOutPointSize), w.In(kFfVsInPointSize, S("xxxx")));
            p.shader_flags |= kFfVsFlagPointSize;
        }
    }
}

// Runs after the transform, whose r0 and r1 feed the generated coordinates, and before the clip
// planes, which are placed behind the outputs counted here. Scratch use stays within r2 and r4-r6,
// so r3 survives.
void ScGenFfVsTexCoords(ScFfVsContext* ctx, void*, ScFfVsBuild* b) {
    // Every stage below the count is written, pass-through stages without
    // a transform included: their coordinates reach the pixel stage too.
    const ScFfVsKey& k = b->key;
    W w(b);
    ScVsProgram& p = b->program;
    const ULONG stages = ctx->stageCount > 8 ? 8 : ctx->stageCount;
    // Indexed by the size code. A constant 1 follows the last supplied coordinate, so for a pair
    // (u, v, 1, 0) the third matrix row acts as the translation.
    static const ULONG kSetSel[4] = {S("xy10"), S("xyz1"), S("xyzw"), S("x100")};
    for (ULONG i = 0; i < stages; ++i) {
        const ULONG set = ctx->texCoordSet[i] & 7;
        const ULONG setDim = (k.formats >> (16 + 2 * set)) & 3;
        ULONG m = k.texGen[i];
        // Unknown generation modes fall back to the vertex's own coordinates.
        if (m > 4) m = 0;
        ULONG t = k.texCount[i];
        if (t > 4) t = 4;
        const ULONG out = kVsOutTexCoord0 + i;
        // A generated coordinate that is also transformed is first built in r4, because each of
        // the four dot products needs the whole vector. Otherwise one instruction writes the
        // output directly.
        const bool staged = t != 0 && m != 0;
        const Dst dst = staged ? T(4) : O(out);
        const auto transform = [&](const Src& src) {
            for (ULONG r = 0; r < 4; ++r) w.Dp4(O(out, 1u << r), src, Cst(kFfVsTexMatrix[i] + r));
        };
        switch (m) {
        case 0: {
            const Src in = w.In(kFfVsInTexCoord0 + set, kSetSel[setDim]);
            if (t == 0) w.Mov(dst, in); else transform(in);
            break;
        }
        case 1: w.Mov(dst, Tmp(1, S("xyz1"))); break;
        case 2: w.Mov(dst, Tmp(0, S("xyz1"))); break;
        case 3:
            // The reflection of a fixed view direction E = (0, 0, 1): E - 2 (N.E) N, where N.E is
            // simply n.z. A normal of (0, 0, -1) gives (0, 0, -1), straight back to the viewer.
            if (!(k.viewer & kFfVsLocalViewer)) {
                w.Mad(T(2, kXyz), Tmp(1), Drv(kFfVsDrvFactors, S("xxxx")), K(S("0000")));
                w.Mad(dst, Tmp(1, S("zzz0")), Tmp(2, S("xyz0")).Neg(), K(S("0011")));
            } else {
                // With a local viewer E is the normalised eye position, kept in r5, and N.E needs
                // a real dot product. The same reflection formula follows, with w set to 1.
                w.Dp4(T(2), Tmp(0, S("xyz0")), Tmp(0, S("xyz0")));
                w.I(kVsOpRsq, T(2, kW), Tmp(2, S("wwww")));
                w.Mad(T(5), Tmp(0), Tmp(2, S("wwww")), K(S("0000")));
                w.Mad(T(2, kXyz), Tmp(1), Drv(kFfVsDrvFactors, S("xxxx")), K(S("0000")));
                w.Dp4(T(2, kW), Tmp(5, S("xyz0")), Tmp(1, S("xyz0")));
                w.Mad(dst, Tmp(2, S("wwww")), Tmp(2, S("xyz0")).Neg(), Tmp(5, S("xyz1")));
            }
            break;
        default:  // 4: sphere map
            // r2 becomes the reflection of the fixed view direction, and r6 the reflection minus
            // (0, 0, 1). Doubling r6 before taking its reciprocal length yields 1 / (2 length),
            // the sphere-map scale; 0.5 then centres u and v. A normal of (0, 0, -1) gives r6
            // length 4 after doubling, scale 0.25 and the map's centre (0.5, 0.5).
            w.Mad(T(2, kXyz), Tmp(1), Drv(kFfVsDrvFactors, S("xxxx")), K(S("0000")));
            w.Mad(T(2), Tmp(1, S("zzzz")), Tmp(2, S("xyz0")).Neg(), K(S("0010")));
            w.Mad(T(6), Tmp(2), K(S("1110")), K(S("0010")).Neg());
            w.Mad(T(6), Tmp(6), Drv(kFfVsDrvFactors, S("xxxx")), K(S("0000")));
            w.Dp4(T(6), Tmp(6, S("xyz0")), Tmp(6, S("xyz0")));
            w.I(kVsOpRsq, T(6, kX | kY), Tmp(6, S("wwww")), kNoSrc, kNoSrc, false, kVsDstAux);
            w.Mad(dst, Tmp(2), Tmp(6), Drv(kFfVsDrvFactors, S("zz10")));
            break;
        }
        if (staged) transform(Tmp(4, S("xyz1")));
        // The size declared for the output: the transform's count if there is one, three floats
        // for normal, position and reflection, two for a sphere map, else the size of the vertex's
        // own set.
        const ULONG dim = t ? kDimOfCount[t] : m >= 1 && m <= 3 ? 1 : m == 4 ? 0 : setDim;
        // The count lives in the flags and rises by one per stage, starting from zero because the
        // program is cleared beforehand.
        const ULONG count = ((p.shader_flags >> kFfVsFlagTexCountShift) & 0xF) + 1;
        p.shader_flags = (p.shader_flags & ~(0xFu << kFfVsFlagTexCountShift)) | (count & 0xF) << kFfVsFlagTexCountShift;
        p.shader_flags = (p.shader_flags & ~(3u << (16 + 2 * i))) | dim << (16 + 2 * i);
    }
}

// Writes the clip position's dot product with each enabled plane into the outputs after the
// texture coordinates. It must follow ScGenFfVsTexCoords, whose count gives the first free output.
void ScGenFfVsClipPlanes(ScFfVsContext* ctx, void*, ScFfVsBuild* b) {
    const ScFfVsKey& k = b->key;
    if (!(k.flags & kFfVsClip)) return;
    W w(b);
    const ULONG c = (b->program.shader_flags >> kFfVsFlagTexCountShift) & 0xF;
    ULONG n = 0;
    for (ULONG p = 0; p < 6; ++p) {
        if (!((k.flags >> (kFfVsClipMaskShift + p)) & 1)) continue;
        // Three distances share an output, in lanes x, y and z. With two texture stages, planes 0,
        // 2, 3 and 5 go to coordinate 2 lanes x, y, z and coordinate 3 lane x.
        const ULONG out = kVsOutTexCoord0 + c + n / 3;
        // A plane past the last texture-coordinate output cannot be drawn here.
        if (out > 15) {
            b->failed = 1;
            return;
        }
        w.Dp4(O(out, 1u << (n % 3)), Tmp(3), Drv(kFfVsDrvClipPlane0 + p));
        ++n;
    }
    // Set only when clipping is on and all enabled planes fitted.
    ctx->clipPlaneCount = n;
}

// The unlit counterpart of ScGenFfVsLighting: both write the two colour outputs and set both
// flags, which the fog step tests.
void ScGenFfVsColours(ScFfVsContext*, void*, ScFfVsBuild* b) {
    W w(b);
    // A vertex without a colour gives Direct3D's defaults: diffuse white,
    // specular black.
    const ULONG formats = b->key.formats;
    w.Mov(O(kVsOutColour0), formats & kFfVsNoDiffuse ? K(S("1111")) : w.In(kFfVsInDiffuse, kVsSelXyzw));
    w.Mov(O(kVsOutColour0 + 1), formats & kFfVsNoSpecular ? K(S("0000")) : w.In(kFfVsInSpecular, kVsSelXyzw));
    b->program.shader_flags |= kFfVsFlagColour0 | kFfVsFlagColour1;
}

// Sums ambient, diffuse and highlight terms over the lights, then applies the material colours
// once at the end. It reads r0 and r1 from the transform and the registers laid out by
// ScFillFfVsLightConstants.
void ScGenFfVsLighting(ScFfVsContext*, void*, ScFfVsBuild* b) {
    W w(b);
    const ScFfVsKey& k = b->key;
    const ScFfVsLights& l = b->lights;
    const bool specular = l.specular != 0;
    // A vertex without a normal lights with a zero one: ambient terms only.
    if (!(k.needs & kFfVsNeedEyeNormal)) w.Mov(T(1), K(S("0000")));
    const Src n = Tmp(1, S("xyz0"));
    // r8: the unit vector from the vertex to the viewer (a local viewer at
    // the eye, else the fixed direction).
    if (specular) {
        if (k.viewer & kFfVsLocalViewer) {
            w.Dp4(T(2, kW), Tmp(0, S("xyz0")), Tmp(0, S("xyz0")));
            w.I(kVsOpRsq, T(2, kW), Tmp(2, S("wwww")));
            // The eye is the origin, so the way to the viewer is the negated position divided by
            // its length.
            w.Mad(T(8), Tmp(0, S("xyz0")).Neg(), Tmp(2, S("wwww")), K(S("0000")));
        } else {
            w.Mov(T(8), Cst(kFfVsRegViewer, S("xyz0")));
        }
    }
    // Accumulators: r5 the lights' ambient, r6 their diffuse, r7 their
    // highlights.
    w.Mov(T(5), K(S("0000")));
    w.Mov(T(6), K(S("0000")));
    if (specular) w.Mov(T(7), K(S("0000")));
    const ULONG count = l.count > 8 ? 8 : l.count;
    for (ULONG j = 0; j < count; ++j) {
        const ULONG type = l.type[j], c = ScFfVsLightReg(j);
        // A light of unknown type adds nothing, but its registers stay reserved: they are numbered
        // by j, not by the lights actually emitted.
        if (type < 1 || type > 3) continue;
        const bool positional = type != 3;
        // L: the unit vector towards the light (r4 for point and spot lights).
        const Src toLight = positional ? Tmp(4, S("xyz0")) : Cst(c, S("xyz0"));
        if (positional) {
            // r4 = light - vertex; r9.x the attenuation 1 / (a0 + a1 d + a2 d^2),
            // 0 at or beyond the range.
            w.Mad(T(4, kXyz), Tmp(0, S("xyz0")).Neg(), K(S("1111")), Cst(c, S("xyz0")));
            // r4.w keeps d^2 while r2.w receives 1 / d, which both normalises the direction and
            // gives d in the next step.
            w.Dp4(T(4, kW), Tmp(4, S("xyz0")), Tmp(4, S("xyz0")));
            w.I(kVsOpRsq, T(2, kW), Tmp(4, S("wwww")));
            w.Mad(T(4, kXyz), Tmp(4, S("xyz0")), Tmp(2, S("wwww")), K(S("0000")));
            // (1, d^2, d^2) times (1, 1 / d, 1): for d = 4 that is (1, 16, 16) times (1, 0.25, 1),
            // giving (1, 4, 16).
            w.Mad(T(9, kXyz), Tmp(4, S("1ww0")), Tmp(2, S("1w10")), K(S("0000")));  // 1, d, d^2
            w.Dp4(T(9, kX), Tmp(9, S("xyz0")), Cst(c + 4, S("xyz0")));
            // The range test turns r9.y from d into 1 or 0, so it has to come after the dot
            // product that still needs d.
            w.I(kVsOpSlt, T(9, kY), Tmp(9, S("yyyy")), Cst(c + 4, S("wwww")));
            w.I(kVsOpRcp, T(9, kX), Tmp(9, S("xxxx")));
            w.Mad(T(9, kX), Tmp(9, S("xxxx")), Tmp(9, S("yyyy")), K(S("0000")));
            if (type == 2) {
                // The cone: the spot ratio (rho - cos(phi / 2)) s, saturated,
                // to the falloff through lit, which gives 0 for a ratio of 0
                // (outside phi) and 1 from theta in.
                w.Dp4(T(10, kX), Tmp(4, S("xyz0")), Cst(c + 5, S("xyz0")));
                w.Mad(T(10, kY), Tmp(10, S("xxxx")), Cst(c + 6, S("xxxx")), Cst(c + 6, S("yyyy")), true);
                w.Mov(T(10, kW), Cst(c + 6, S("wwww")));
                // The first lane is a constant 1, so lit's diffuse test passes and only the spot
                // ratio decides the result, raised to the falloff from w.
                w.I(kVsOpLit, T(10), Tmp(10, S("1yyw")));
                w.Mad(T(9, kX), Tmp(9, S("xxxx")), Tmp(10, S("zzzz")), K(S("0000")));
            }
        }
        // r2 = lit(N.L, N.H, -, power): .y the diffuse factor, .z the highlight.
        w.Dp4(T(2, kX), n, toLight);
        if (specular) {
            // The half vector is viewer plus light, left unnormalised. N.H is divided by its
            // length afterwards, which saves scaling the vector itself.
            w.Mad(T(4, kXyz), Tmp(8, S("xyz0")), K(S("1111")), toLight);
            w.Dp4(T(4, kW), Tmp(4, S("xyz0")), Tmp(4, S("xyz0")));
            w.I(kVsOpRsq, T(4, kW), Tmp(4, S("wwww")));
            w.Dp4(T(2, kY), n, Tmp(4, S("xyz0")));
            w.Mad(T(2, kY), Tmp(2, S("yyyy")), Tmp(4, S("wwww")), K(S("0000")));
            w.Mov(T(2, kW), Cst(kFfVsRegViewer, S("wwww")));
            w.I(kVsOpLit, T(2), Tmp(2));
        } else {
            // A zero second lane makes lit return no highlight.
            w.I(kVsOpLit, T(2), Tmp(2, S("x000")));
        }
        if (positional) {
            // Attenuation, including the cone of a spot light, dims the light's ambient term as
            // well as its diffuse and highlight factors.
            w.Mad(T(5, kXyz), Tmp(9, S("xxxx")), Cst(c + 3), Tmp(5));
            w.Mad(T(2, kY | kZ), Tmp(2), Tmp(9, S("xxxx")), K(S("0000")));
        } else {
            w.Mad(T(5, kXyz), Cst(c + 3), K(S("1111")), Tmp(5));
        }
        w.Mad(T(6, kXyz), Tmp(2, S("yyyy")), Cst(c + 1), Tmp(6));
        if (specular) w.Mad(T(7, kXyz), Tmp(2, S("zzzz")), Cst(c + 2), Tmp(7));
    }
    // Picks the vertex colour or the material register for a slot. The slot number doubles as the
    // register offset, so the slots must keep the order in which ScFillFfVsLightConstants copies
    // the material.
    const auto colour = [&](ULONG slot) {
        switch (l.source[slot]) {
        case kFfVsFromDiffuse: return w.In(kFfVsInDiffuse, kVsSelXyzw);
        case kFfVsFromSpecular: return w.In(kFfVsInSpecular, kVsSelXyzw);
        default: return Cst(kFfVsRegMaterial + slot);
        }
    };
    const Src ambient = colour(kFfVsSrcAmbient), diffuse = colour(kFfVsSrcDiffuse);
    // The global ambient is added once, after the loop, and before the material's ambient colour
    // multiplies the sum. The emissive colour is added after that product and so is not scaled by
    // any light.
    w.Mad(T(5, kXyz), Tmp(5), K(S("1111")), Cst(kFfVsRegGlobalAmbient));
    w.Mad(T(5, kXyz), Tmp(5), ambient, colour(kFfVsSrcEmissive));
    w.Mad(O(kVsOutColour0, kXyz), Tmp(6), diffuse, Tmp(5), true);
    // Alpha comes from the diffuse source unchanged by lighting; only the saturation applies.
    w.I(kVsOpMov, O(kVsOutColour0, kW), diffuse.Sel(S("wwww")), kNoSrc, kNoSrc, true);
    const Src spec = colour(kFfVsSrcSpecular);
    if (specular)
        w.Mad(O(kVsOutColour0 + 1, kXyz), Tmp(7), spec, K(S("0000")), true);
    else
        w.Mov(O(kVsOutColour0 + 1, kXyz), K(S("0000")));
    w.I(kVsOpMov, O(kVsOutColour0 + 1, kW), spec.Sel(S("wwww")), kNoSrc, kNoSrc, true);
    b->program.shader_flags |= kFfVsFlagColour0 | kFfVsFlagColour1;
}

// Must run after the colour step: it tests the second colour's flag and replaces that output's
// alpha with the fog factor. Depth is taken from r0, so fog relies on an eye-space position.
void ScGenFfVsFog(ScFfVsContext* ctx, void*, ScFfVsBuild* b) {
    W w(b);
    const ScFfVsKey& k = b->key;
    ScVsProgram& p = b->program;
    const bool staged = (p.shader_flags & kFfVsFlagColour1) != 0;
    const Dst f = staged ? T(4) : O(kVsOutFog);
    if (k.flags & kFfVsRangeFog) {
        w.Dp4(T(2), Tmp(0, S("xyz0")), Tmp(0, S("xyz0")));
        w.I(kVsOpRsq, T(2, kW), Tmp(2, S("wwww")));
        w.Mad(T(2, kX), Tmp(2, S("xxxx")), Tmp(2, S("wwww")), K(S("0000")));
    } else {
        // The larger of z and -z is the absolute depth, so points behind the eye fog like those in
        // front.
        w.I(kVsOpMax, T(2, kX), Tmp(0, S("zzzz")), Tmp(0, S("zzzz")).Neg());
    }
    const ULONG mode = (k.flags >> kFfVsFogShift) & 3;
    if (mode == 1 || mode == 2) {
        // The density already holds the base-2 scaling. Density 0.5 at distance 2 gives an
        // exponent of -1.4427 in mode 1, and 2 to that power is e^-1, about 0.37. Mode 2 squares
        // the product first.
        w.Mad(T(2, kX), Tmp(2, S("xxxx")), Cst(kFfVsRegFog, S("zzzz")), K(S("0000")));
        if (mode == 2) w.Mad(T(2, kX), Tmp(2, S("xxxx")), Tmp(2, S("xxxx")), K(S("0000")));
        w.I(kVsOpExp, f, Tmp(2, S("xxxx")).Neg());
    } else if (mode == 3) {
        // The linear factor leaves 0 to 1 outside the start and end distances; it is saturated
        // here only for generations below 5.
        w.Mad(f, Tmp(2, S("xxxx")), Cst(kFfVsRegFog, S("yyyy")), Cst(kFfVsRegFog, S("xxxx")), ctx->generation < 5);
    }
    // The factor is needed in two outputs, so it is computed once in r4 and copied to both.
    if (staged) {
        w.Mov(O(kVsOutColour0 + 1, kW), Tmp(4, S("xxxx")));
        w.Mov(O(kVsOutFog), Tmp(4, S("xxxx")));
    }
    p.shader_flags |= kFfVsFlagFog;
}

// Builds the whole program in a fixed order, since each step uses registers or flags left by
// earlier ones. Returns 1 on success and 0 if the program overflowed or a clip plane found no
// output; the partial program is then not to be used.
uint32_t ScGenFfVertexProgram(ScFfVsContext* ctx, ScFfVsBuild* b) {
    std::memset(&b->program, 0, sizeof b->program);
    b->failed = 0;
    const bool lit = (b->key.viewer & kFfVsLighting) != 0;
    ScGenFfVsTransform(ctx, nullptr, b);
    ScGenFfVsTexCoords(ctx, nullptr, b);
    ScGenFfVsClipPlanes(ctx, nullptr, b);
    if (lit)
        ScGenFfVsLighting(ctx, nullptr, b);
    else
        ScGenFfVsColours(ctx, nullptr, b);
    if ((b->key.flags >> kFfVsFogShift) & 3) ScGenFfVsFog(ctx, nullptr, b);
    ScVsProgram& p = b->program;
    // Lighting uses temporaries up to r10, hence 11; the unlit steps stay below r8. Using a higher
    // register in a step means raising these numbers.
    p.temp_count = lit ? 11 : 8;
    p.body_length = p.inst_count;
    // Names r3, where the transform step leaves the clip position.
    p.position_temp = 3;
    return b->failed ? 0 : 1;
}
