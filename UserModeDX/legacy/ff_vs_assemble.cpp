/*
 * Builds the token stream of a vertex shader that performs the fixed-function work described by
 * the state's key words. D3dFfVsAssemble declares the inputs, derives the eye-space values needed,
 * then emits transform, point size, lighting, fog and texture coordinates in that order. The
 * stages communicate through temporaries: R0 holds the eye position, R1 the eye normal and R2 the
 * distance terms, while R3 to R7 are reused. Transform or Blend fills R0 to R2 on request, so a
 * stage that reads them depends on its requirement bit. Input registers, used blocks and the
 * coordinate map are written back to the state.
 */
#include "UserModeDX/legacy/ff_vs_assemble.h"

#include "UserModeDX/legacy/ff_tokens.h"

namespace {

constexpr ULONG kRastPosition = 0, kRastFog = 1, kRastPointSize = 2;
constexpr ULONG kGenPosition = 2, kGenNormal = 4, kGenReflection = 6, kGenSphere = 8;

FfOperand OPos() { return FfReg(kFfRastOut, kRastPosition); }
FfOperand OFog() { return FfReg(kFfRastOut, kRastFog).M("x"); }
FfOperand OPts() { return FfReg(kFfRastOut, kRastPointSize).M("x"); }
FfOperand OD(ULONG n) { return FfReg(kFfAttrOut, n); }
FfOperand OT(ULONG n) { return FfReg(kFfTexCoordOut, n); }
// The register holds (0, 0.5, 1, -1), so the swizzle "xxwx" reads (0, 0, -1, 0) and "xxxz" reads
// (0, 0, 0, 1).
const FfOperand c122 = C(kFfRegConstants);
FfOperand c32x() { return C(kFfRegTweenPoint).S("x"); }
FfOperand c32y() { return C(kFfRegTweenPoint).S("y"); }

// Mask of a coordinate of `count` components (1-4).
const char* CountMask(ULONG count) {
    switch (count) {
    case 1: return "x";
    case 3: return "xyz";
    case 4: return "xyzw";
    default: return "xy";
    }
}
// Components of a declared set of size code 0-3.
ULONG SetSize(uint64_t flags, ULONG set) {
    static constexpr ULONG kSizes[4] = {2, 3, 4, 1};
    return kSizes[(flags >> (16 + 2 * set)) & 3];
}

// Holds the working state of one assembly. P and N name the object-space position and normal:
// input registers at first, temporaries once tweening has replaced them.
struct Program {
    FfVertexState* s;
    FfTokenWriter w;
    uint64_t flags;
    ULONG k2, k3;
    ULONG req;
    FfOperand P, N;
    bool has_normal;
    bool specular;

    ULONG In(ULONG element) const { return s->input[element]; }
    bool Has(ULONG element) const { return s->input[element] != kFfNoInput; }
    // Numbers blocks as Upload::Matrix does for nan_blocks, one bit per four registers, so the two
    // masks line up bit for bit.
    void UseBlock(ULONG reg) { s->used_constants[(reg / 4) / 32] |= 1u << ((reg / 4) % 32); }

    // M(x): the vertex colour chosen for material colour x (0 diffuse, 1
    // specular, 2 ambient, 3 emissive), or its material constant.
    bool FromVertex(ULONG x) const { return s->material_register[x] != kFfNoInput; }
    FfOperand Mat(ULONG x) const {
        static constexpr ULONG kConst[4] = {kFfRegMaterialDiffuse, kFfRegMaterialSpecular, kFfRegMaterialAmbient,
                                            kFfRegMaterialEmissive};
        return FromVertex(x) ? V(s->material_register[x]) : C(kConst[x]);
    }

    void Declarations();
    void Transform();
    void Blend(ULONG weights);
    // Leaves (1, d, d*d, 1/d) in R2, where d is the distance to the eye. For eye position (0, 3,
    // 4) the dot product is 25 and rsq gives 0.2, so dst builds (1, 5, 25, 0.2). Range fog reads
    // y, point scaling xyz, and the unit vector to the eye uses w.
    void EyeDistance() {
        w.Ins(kOpDp3, R(2).M("yz"), {R(0), R(0)});
        w.Ins(kOpRsq, R(7).M("yw"), {R(2).S("y")});
        w.Ins(kOpDst, R(2), {R(2), R(7)});
    }
    void Normalize() {
        w.Ins(kOpDp3, R(1).M("w"), {R(1), R(1)});
        w.Ins(kOpRsq, R(1).M("w"), {R(1).S("w")});
        w.Ins(kOpMul, R(1).M("xyz"), {R(1), R(1).S("w")});
    }
    void PointSize();
    void Lighting();
    void Directional(ULONG i);
    void PointSpot(ULONG i, bool spot);
    void Fog();
    void TexCoords();
    void TexCoord(ULONG stage, ULONG set_count);
};

void Program::Declarations() {
    ULONG next = 0;
    // Inputs take consecutive registers in the order of the tests below, and absent elements stay
    // kFfNoInput. Flags 0x152 give v0 position, v1 normal, v2 diffuse and v3 texture set 0.
    for (ULONG& r : s->input) r = kFfNoInput;
    const ULONG kind = static_cast<ULONG>(flags) & 0x400E;
    auto decl = [&](ULONG element, ULONG usage, ULONG index) {
        s->input[element] = next;
        w.Dcl(usage, index, V(next));
        ++next;
    };
    decl(kFfInPosition, kFfUsagePosition, 0);
    // Kinds 6 to 14 carry weights. The mask also lets 0x4002 through, which exceeds 14 and carries
    // none; BlendWeights applies the same range.
    if (kind > 4 && kind <= 14) decl(kFfInWeights, kFfUsageBlendWeight, 0);
    if (flags & (uint64_t{1} << 34)) decl(kFfInPosition2, kFfUsagePosition, 1);
    if (flags & (uint64_t{1} << 36)) decl(kFfInIndices, kFfUsageBlendIndices, 0);
    if (flags & 0x10) decl(kFfInNormal, kFfUsageNormal, 0);
    if (flags & (uint64_t{1} << 35)) decl(kFfInNormal2, kFfUsageNormal, 1);
    if (flags & 0x20) decl(kFfInPointSize, kFfUsagePointSize, 0);
    if (flags & 0x40) decl(kFfInDiffuse, kFfUsageColour, 0);
    if (flags & 0x80) decl(kFfInSpecular, kFfUsageColour, 1);
    if (flags & 0x2000) decl(kFfInFog, kFfUsageFogCoord, 0);
    const ULONG sets = (static_cast<ULONG>(flags) >> 8) & 0xF;
    for (ULONG i = 0; i < sets && i < 8; ++i) decl(kFfInTexture0 + i, kFfUsageTexCoord, i);
}

// Number of blend weights the draw blends with: the key's count when the
// declaration carries weights, else 0 (drawn unblended).
ULONG BlendWeights(const FfVertexState* s) {
    const ULONG kind = static_cast<ULONG>(s->key[0]) & 0x400E;
    if (kind <= 4 || kind > 14) return 0;
    return (s->key[2] >> kFfKeyBlendShift) & 3;
}

void Program::Transform() {
    const ULONG E = req & kFfReqEyePosition, Nb = req & kFfReqEyeNormal, D = req & kFfReqEyeDistance;
    const bool Z = (s->texcoord_processing & 4) != 0;
    if (k2 & (kFfKeyTweenPosition | kFfKeyTweenNormal)) {
        // The mix is first * (1 - t) + second * t, with t in c32.x and 1 - t in c32.y. R3 and R4
        // can hold the results because lighting starts to use them later. A key with a tween bit
        // never reaches Blend.
        if ((k2 & kFfKeyTweenNormal) && Has(kFfInNormal) && Has(kFfInNormal2)) {
            w.Ins(kOpMul, R(4), {V(In(kFfInNormal)), c32y()});
            w.Ins(kOpMad, R(4), {V(In(kFfInNormal2)), c32x(), R(4)});
            N = R(4);
        }
        if ((k2 & kFfKeyTweenPosition) && Has(kFfInPosition2)) {
            w.Ins(kOpMul, R(3), {P, c32y()});
            w.Ins(kOpMad, R(3), {V(In(kFfInPosition2)), c32x(), R(3)});
            P = R(3);
        }
    } else if (const ULONG n = BlendWeights(s)) {
        Blend(n);
        return;
    }
    // Depth fog needs eye z alone, so one dot product replaces the whole eye position.
    if ((req & kFfReqEyeZ) && !E) {
        w.Ins(kOpDp4, R(0).M("z"), {P, C(kFfRegWorldView0 + 2)});
        UseBlock(kFfRegWorldView0);
    }
    const FfOperand eye = R(0).M("xyz"), normal = R(1).M("xyz");
    auto m4x3 = [&] {
        w.Ins(kOpM4x3, eye, {P, C(kFfRegWorldView0)});
        UseBlock(kFfRegWorldView0);
    };
    auto m3x3 = [&] { w.Ins(kOpM3x3, normal, {N, C(kFfRegNormal0)}); };
    auto m4x4 = [&] {
        w.Ins(kOpM4x4, OPos(), {P, C(kFfRegClip0)});
        UseBlock(kFfRegClip0);
    };
    // The branches differ in instruction order, not in what they leave in R0, R1, R2 and the
    // output position. A change to one sequence must be carried to the others.
    if (E && Nb && D && Z) {
        m3x3();
        m4x3();
        m4x4();
        w.Ins(kOpDp3, R(2).M("yz"), {R(0), R(0)});
        w.Ins(kOpDp3, R(1).M("w"), {R(1), R(1)});
        w.Ins(kOpRsq, R(7).M("yw"), {R(2).S("y")});
        w.Ins(kOpRsq, R(1).M("w"), {R(1).S("w")});
        w.Ins(kOpDst, R(2), {R(2), R(7)});
        w.Ins(kOpMul, R(1).M("xyz"), {R(1), R(1).S("w")});
    } else if (E && Nb && D) {
        m4x3();
        w.Ins(kOpDp3, R(2).M("yz"), {R(0), R(0)});
        m3x3();
        w.Ins(kOpRsq, R(7).M("yw"), {R(2).S("y")});
        w.Ins(kOpDst, R(2), {R(2), R(7)});
        m4x4();
    } else {
        if (E) m4x3();
        if (Nb) m3x3();
        m4x4();
        if (E && D) EyeDistance();
        if (Nb && Z) Normalize();
    }
}

void Program::Blend(ULONG n) {
    static const char* kOneMinus[3] = {"wxxz", "wwxz", "wwwz"};
    static const char* kWeight[4] = {"x", "y", "z", "w"};
    const ULONG E = req & kFfReqEyePosition, Nb = req & kFfReqEyeNormal, D = req & kFfReqEyeDistance;
    // Derives the last weight as 1 minus the stored ones. For n = 2 the swizzle reads (-1, -1, 0,
    // 1), so weights 0.5 and 0.3 give 0.2. This relies on the input's w reading 1, the default for
    // a component the vertex does not supply.
    w.Ins(kOpDp4, R(6).M("w"), {V(In(kFfInWeights)), c122.S(kOneMinus[n - 1])});
    w.Ins(kOpMov, R(6).M("xyz"), {V(In(kFfInWeights))});
    auto eye = [](ULONG k) { return k ? kFfRegWorldView1 + 4 * (k - 1) : kFfRegWorldView0; };
    auto clip = [](ULONG k) { return k ? kFfRegClip1 + 4 * (k - 1) : kFfRegClip0; };
    auto nrm = [](ULONG k) { return k ? kFfRegNormal1 + 4 * (k - 1) : kFfRegNormal0; };
    // Matrices 0 to n - 1 take the stored weights; the last one, k == n, takes the derived w.
    auto weight = [&](ULONG k) { return R(6).S(kWeight[k < n ? k : 3]); };
    const bool eye_space = E || (req & kFfReqEyeZ);
    // When eye space is needed anyway, positions are blended there and projected once. R0 starts
    // as (0, 0, 0, 1) because the mads write just xyz and the projection needs w = 1. Otherwise
    // the clip positions are blended directly in R5.
    if (eye_space) {
        w.Ins(kOpMov, R(0), {c122.S("xxxz")});
        for (ULONG k = 0; k <= n; ++k) {
            w.Ins(kOpM4x3, R(7).M("xyz"), {P, C(eye(k))});
            w.Ins(kOpMad, R(0).M("xyz"), {weight(k), R(7), R(0)});
            UseBlock(eye(k));
        }
    } else {
        w.Ins(kOpMov, R(5), {c122.S("x")});
        for (ULONG k = 0; k <= n; ++k) {
            w.Ins(kOpM4x4, R(7), {P, C(clip(k))});
            w.Ins(kOpMad, R(5), {weight(k), R(7), R(5)});
            UseBlock(clip(k));
        }
    }
    if (Nb) {
        w.Ins(kOpMov, R(1).M("xyz"), {c122.S("x")});
        for (ULONG k = 0; k <= n; ++k) {
            w.Ins(kOpM3x3, R(7).M("xyz"), {N, C(nrm(k))});
            w.Ins(kOpMad, k == n ? R(1).M("xyz") : R(1), {weight(k), R(7), R(1)});
        }
    }
    if (eye_space) {
        w.Ins(kOpM4x4, OPos(), {R(0), C(kFfRegProjection)});
        UseBlock(kFfRegProjection);
    } else {
        w.Ins(kOpMov, OPos(), {R(5)});
    }
    if (Nb && (k2 & kFfKeyNormalize)) Normalize();
    if (D && E) EyeDistance();
}

void Program::PointSize() {
    if (k2 & kFfKeyPointScale) {
        // The result is size * viewport height / sqrt(A + B*d + C*d*d). With size 2, height 480, C
        // = 1, the other factors 0 and d = 4, that is 960 * 0.25 = 240. A size in the vertex takes
        // precedence over the one in the constant.
        const FfOperand size = Has(kFfInPointSize) ? V(In(kFfInPointSize)).S("x") : C(kFfRegTweenPoint).S("z");
        w.Ins(kOpDp3, R(3).M("w"), {R(2), C(kFfRegPointScale)});
        w.Ins(kOpRsq, R(3).M("w"), {R(3).S("w")});
        w.Ins(kOpMul, R(3).M("x"), {size, C(kFfRegTweenPoint).S("w")});
        w.Ins(kOpMul, OPts(), {R(3).S("x"), R(3).S("w")});
    } else if (Has(kFfInPointSize)) {
        w.Ins(kOpMov, OPts(), {V(In(kFfInPointSize)).S("x")});
    }
}

void Program::Directional(ULONG i) {
    // Negated, the vector points toward the light. Each light adds ambient and diffuse to R3 and
    // specular to R4, saturating as it goes.
    const FfOperand dir = C(kFfRegLightDirection + i).Neg();
    if (FromVertex(2)) {
        w.Ins(kOpMad, R(3).M("xyz").Sat(), {Mat(2), C(kFfRegLightAmbientRaw + i), R(3)});
    } else {
        w.Ins(kOpAdd, R(3).M("xyz").Sat(), {R(3), C(kFfRegLightAmbient + i)});
    }
    if (!has_normal) return;
    if (specular) {
        // The half vector: the unit vector to the eye (local viewer), else
        // (0, 0, -1), plus the one to the light.
        if (req & (1u << 30)) {
            w.Ins(kOpMad, R(7).M("xyz"), {R(0).Neg(), R(2).S("w"), dir});
        } else {
            w.Ins(kOpMov, R(7).M("xyz"), {dir});
            w.Ins(kOpAdd, R(7).M("xyz"), {c122.S("xxwx"), R(7)});
        }
        w.Ins(kOpDp3, R(5).M("x"), {R(7), R(7)});
        w.Ins(kOpRsq, R(5).M("x"), {R(5).S("x")});
        w.Ins(kOpDp3, R(6).M("x"), {R(1), dir});
        w.Ins(kOpMul, R(7).M("xyz"), {R(7), R(5).S("x")});
        w.Ins(kOpMov, R(6).M("w"), {C(kFfRegMaterialPower).S("x")});
        w.Ins(kOpDp3, R(6).M("y"), {R(1), R(7)});
    } else {
        w.Ins(kOpDp3, R(6).M("x"), {R(1), dir});
    }
    // lit takes the normal-light dot product in x, the normal-half-vector one in y and the power
    // in w. It returns the diffuse factor in y and the specular factor in z, which is 0 when x is
    // not positive.
    w.Ins(kOpLit, R(6), {R(6)});
    if (FromVertex(0)) {
        w.Ins(kOpMul, R(5).M("xyz"), {Mat(0), R(6).S("y")});
        w.Ins(kOpMad, R(3).M("xyz").Sat(), {R(5), C(kFfRegLightDiffuseRaw + i), R(3)});
    } else {
        w.Ins(kOpMad, R(3).M("xyz").Sat(), {R(6).S("y"), C(kFfRegLightDiffuse + i), R(3)});
    }
    if (!specular) return;
    if (FromVertex(1)) {
        w.Ins(kOpMul, R(5).M("xyz"), {Mat(1), R(6).S("z")});
        w.Ins(kOpMad, R(4).M("xyz").Sat(), {R(5), C(kFfRegLightSpecularRaw + i), R(4)});
    } else {
        w.Ins(kOpMad, R(4).M("xyz").Sat(), {R(6).S("z"), C(kFfRegLightSpecular + i), R(4)});
    }
}

void Program::PointSpot(ULONG i, bool spot) {
    const FfOperand atten = C(kFfRegAttenuation + i);
    // R7 becomes (1, d, d*d, 1/d) for the distance d to the light, and R5.w the attenuation.
    // Factors (1, 0, 0.25) at d = 2 give 1 / 2 = 0.5. The slt result then zeroes it unless d*d is
    // below the squared range.
    w.Ins(kOpAdd, R(6), {R(0).Neg(), C(kFfRegLightPosition + i)});
    w.Ins(kOpDp3, R(7).M("yz"), {R(6), R(6)});
    w.Ins(kOpRsq, R(5).M("yw"), {R(7).S("y")});
    w.Ins(kOpDst, R(7), {R(7), R(5)});
    w.Ins(kOpDp3, R(5).M("w"), {R(7), atten});
    w.Ins(kOpMul, R(6).M("xyz"), {R(6), R(7).S("w")});
    w.Ins(kOpRcp, R(6).M("w"), {R(5).S("w")});
    w.Ins(kOpSlt, R(5).M("w"), {R(7).S("z"), atten.S("w")});
    w.Ins(kOpMul, R(5).M("w"), {R(5).S("w"), R(6).S("w")});
    if (spot) {
        const FfOperand cone = C(kFfRegSpot + i);
        // R6.w can be reused because the attenuation has already been folded into R5.w. lit leaves
        // the cone factor raised to the falloff in z and does not write x, which then takes the
        // normal-light dot product.
        w.Ins(kOpDp3, R(6).M("w"), {R(6), C(kFfRegLightDirection + i).Neg()});
        w.Ins(kOpMad, R(7).M("xy").Sat(), {R(6).S("w"), cone.S("w"), cone.S("x").Neg()});
        w.Ins(kOpMov, R(7).M("w"), {cone.S("z")});
        w.Ins(kOpLit, R(7).M("yzw"), {R(7)});
        if (has_normal) w.Ins(kOpDp3, R(7).M("x"), {R(1), R(6)});
        w.Ins(kOpMul, R(5).M("w"), {R(5).S("w"), R(7).S("z")});
    } else if (has_normal) {
        w.Ins(kOpDp3, R(7).M("x"), {R(1), R(6)});
    }
    if (FromVertex(2)) {
        // R7.x still holds the normal-light dot product, so the scaled ambient colour is packed
        // into yzw and rotated back by the "yzwx" swizzle.
        w.Ins(kOpMul, R(7).M("yzw"), {R(5).S("w"), Mat(2).S("xxyz")});
        w.Ins(kOpMad, R(3).M("xyz").Sat(), {R(7).S("yzwx"), C(kFfRegLightAmbientRaw + i), R(3)});
    } else {
        w.Ins(kOpMad, R(3).M("xyz").Sat(), {R(5).S("w"), C(kFfRegLightAmbient + i), R(3)});
    }
    if (!has_normal) return;
    // The half vector is confined to R5.xyz because R5.w carries the attenuation until the
    // specular term. R7.w serves as scratch for the length, so the power is loaded into it last.
    if (specular) {
        if (req & (1u << 30)) {
            w.Ins(kOpMad, R(5).M("xyz"), {R(0).Neg(), R(2).S("w"), R(6)});
        } else {
            w.Ins(kOpAdd, R(5).M("xyz"), {R(6), c122.S("xxwx")});
        }
        w.Ins(kOpDp3, R(7).M("w"), {R(5), R(5)});
        w.Ins(kOpRsq, R(7).M("w"), {R(7).S("w")});
        w.Ins(kOpMul, R(5).M("xyz"), {R(5), R(7).S("w")});
        w.Ins(kOpDp3, R(7).M("y"), {R(1), R(5)});
        w.Ins(kOpMov, R(7).M("w"), {C(kFfRegMaterialPower).S("x")});
    }
    w.Ins(kOpLit, R(7), {R(7)});
    // R1.w is the spare component here; R1.xyz must survive as the normal for the next light.
    w.Ins(kOpMul, R(1).M("w"), {R(5).S("w"), R(7).S("y")});
    if (FromVertex(0)) {
        w.Ins(kOpMul, R(5).M("xyz"), {Mat(0), R(1).S("w")});
        w.Ins(kOpMad, R(3).M("xyz").Sat(), {R(5), C(kFfRegLightDiffuseRaw + i), R(3)});
    } else {
        w.Ins(kOpMad, R(3).M("xyz").Sat(), {R(1).S("w"), C(kFfRegLightDiffuse + i), R(3)});
    }
    if (!specular) return;
    w.Ins(kOpMul, R(1).M("w"), {R(7).S("z"), R(5).S("w")});
    if (FromVertex(1)) {
        w.Ins(kOpMul, R(7), {Mat(1), R(1).S("w")});
        w.Ins(kOpMad, R(4).M("xyz").Sat(), {R(7), C(kFfRegLightSpecularRaw + i), R(4)});
    } else {
        w.Ins(kOpMad, R(4).M("xyz").Sat(), {R(1).S("w"), C(kFfRegLightSpecular + i), R(4)});
    }
}

void Program::Lighting() {
    const bool ambient_vertex = FromVertex(2), emissive_vertex = FromVertex(3);
    if (ambient_vertex) {
        w.Ins(kOpMul, R(3).M("xyz"), {C(kFfRegGlobalAmbient), Mat(2)});
        w.Ins(kOpAdd, R(3).M("xyz").Sat(), {Mat(3), R(3)});
    } else if (emissive_vertex) {
        // Global ambient is copied to a temporary first so that the mad reads a single constant
        // register. When neither colour comes from the vertex, the scene colour that Lights
        // computed already holds the whole sum.
        w.Ins(kOpMov, R(3).M("xyz"), {C(kFfRegGlobalAmbient)});
        w.Ins(kOpMad, R(3).M("xyz").Sat(), {R(3), C(kFfRegMaterialAmbient), Mat(3)});
    } else {
        w.Ins(kOpMov, R(3).M("xyz").Sat(), {C(kFfRegSceneColour)});
    }
    if (specular) w.Ins(kOpMov, R(4).M("xyz"), {c122.S("x")});
    // Packed order: directional, spot, point, each kind in slot order.
    ULONG i = 0;
    for (ULONG kind = 0; kind < 3; ++kind) {
        for (ULONG slot = 0; slot < kFfLights; ++slot) {
            if (!(s->light_masks[kind] & (1u << slot))) continue;
            if (kind == 0) {
                Directional(i);
            } else {
                PointSpot(i, kind == 1);
            }
            ++i;
        }
    }
    w.Ins(kOpMov, R(3).M("w").Sat(), {Mat(0).S("w")});
    w.Ins(kOpMov, OD(0), {R(3)});
    if (specular) {
        w.Ins(kOpMov, R(4).M("w").Sat(), {Mat(1).S("w")});
        w.Ins(kOpMov, OD(1), {R(4)});
    }
}

void Program::Fog() {
    const ULONG mode = k3 & 3;
    const bool range = (k2 & kFfKeyRangeFog) != 0;
    if (mode == 0) {
        w.Ins(kOpMov, OFog(), {c122.S("z")});
        return;
    }
    // Range fog uses the distance in R2.y; depth fog uses the absolute eye z. R3 is free as
    // scratch because Lighting has already moved its colour to the output.
    FfOperand t = R(2).S("y");
    if (!range) {
        w.Ins(kOpMax, R(3).M("w"), {R(0).S("z"), R(0).S("z").Neg()});
        t = R(3).S("w");
    }
    const FfOperand fog = C(kFfRegFog);
    if (mode == 1) {
        w.Ins(kOpMad, R(3).M("w"), {t.Neg(), fog.S("w"), fog.S("y")});
    } else {
        w.Ins(kOpMul, R(3).M("w"), {t, fog.S("z")});
        if (mode == 2 && !range) w.Ins(kOpMax, R(3).M("w"), {R(3).S("w"), R(3).S("w").Neg()});
        if (mode == 3) w.Ins(kOpMul, R(3).M("w"), {R(3).S("w"), R(3).S("w")});
        w.Ins(kOpExp, R(3).M("w"), {R(3).S("w").Neg()});
    }
    w.Ins(kOpMov, OFog(), {R(3).S("w")});
}

void Program::TexCoord(ULONG stage, ULONG set_count) {
    const bool active = stage < s->active_stages;
    // Per stage, key word 4 holds a nibble with the transform flag in bit 0 and the generator
    // above it, word 5 the transform's output count minus one in two bits, and word 6 the source
    // set in three. Inactive stages are treated as plain copies.
    const ULONG nibble = active ? (s->key[4] >> (4 * stage)) & 0xF : 0;
    const ULONG gen = nibble & 0xE;
    const bool transform = (nibble & 1) != 0;
    const ULONG set = (s->key[6] >> (3 * stage)) & 7;
    const bool present = set < set_count;
    const FfOperand src = present ? V(In(kFfInTexture0 + set)) : c122;
    ULONG c = present ? SetSize(flags, set) : 4;
    if (!gen && !transform) {
        w.Ins(kOpMov, OT(stage).M(CountMask(c)), {present ? src : c122.S("xxxz")});
        s->texcoord_count |= c << (4 * stage);
        return;
    }
    if (gen == kGenNormal) {
        w.Ins(kOpMov, R(3).M("xyz"), {R(1)});
    } else if (gen == kGenPosition) {
        w.Ins(kOpMov, R(3).M("xyz"), {R(0)});
    } else if (gen == kGenReflection || gen == kGenSphere) {
        if (!has_normal) w.Ins(kOpMov, R(1).M("xyz"), {c122.S("x")});
        // Reflects the unit vector E toward the eye about the normal: 2 * dot(E, N) * N - E.
        // Without a local viewer E is fixed at (0, 0, -1), so the dot product reduces to -N.z and
        // subtracting E adds 1 to z.
        if (k2 & kFfKeyLocalViewer) {
            w.Ins(kOpMul, R(3).M("xyz"), {R(0).Neg(), R(2).S("w")});
            w.Ins(kOpDp3, R(3).M("w"), {R(3), R(1)});
            w.Ins(kOpAdd, R(3).M("w"), {R(3).S("w"), R(3).S("w")});
            w.Ins(kOpMad, R(3).M("xyz"), {R(1), R(3).S("w"), R(3).Neg()});
        } else {
            w.Ins(kOpAdd, R(3).M("w"), {R(1).S("z").Neg(), R(1).S("z").Neg()});
            w.Ins(kOpMul, R(3).M("xyz"), {R(1), R(3).S("w")});
            w.Ins(kOpAdd, R(3).M("xyz"), {R(3), c122.S("xxwx").Neg()});
        }
        if (gen == kGenSphere) {
            // Subtracts 1 from z, then maps xy to 0.5 * xy / length + 0.5. Reflection (0, 0, -1)
            // becomes (0, 0, -2) and lands at (0.5, 0.5); (1, 0, 0) lands at about (0.854, 0.5).
            w.Ins(kOpAdd, R(3).M("z"), {R(3).S("z"), c122.S("w")});
            w.Ins(kOpDp3, R(3).M("w"), {R(3), R(3)});
            w.Ins(kOpRsq, R(3).M("w"), {R(3).S("w")});
            w.Ins(kOpMul, R(3).M("w"), {R(3).S("w"), c122.S("y")});
            w.Ins(kOpMad, R(3).M("xy"), {R(3), R(3).S("w"), c122.S("y")});
        }
    } else if (gen) {
        w.Ins(kOpMov, R(3).M(CountMask(c)), {src});
    }
    if (gen) c = gen == kGenSphere ? 2 : 3;
    if (transform) {
        const ULONG n = ((s->key[5] >> (2 * stage)) & 3) + 1;
        if (gen) {
            if (c == 1) w.Ins(kOpMov, R(3).M("yzw"), {c122.S("xzxx")});
            if (c == 2) w.Ins(kOpMov, R(3).M("zw"), {c122.S("xxzx")});
            if (c == 3) w.Ins(kOpMov, R(3).M("w"), {c122.S("z")});
        } else {
            // kA keeps the components the set has and kB puts a 1 right after them, so a
            // two-component set becomes (u, v, 1, 0) and its translation comes from the third
            // matrix row. A missing set becomes all zeros.
            static const char* kA[4] = {"zxxx", "zzxx", "zzzx", "zzzz"};
            static const char* kB[4] = {"xzxx", "xxzx", "xxxz", "xxxx"};
            const ULONG k = c - 1;
            w.Ins(kOpMad, R(3), {src, present ? c122.S(kA[k]) : c122.S("xxxx"), c122.S(kB[k])});
        }
        const ULONG base = stage < 4 ? kFfRegTexture0 + 4 * stage : kFfRegTexture4 + 4 * (stage - 4);
        static const char* kComp[4] = {"x", "y", "z", "w"};
        // The results collect in R4 because each dot product still needs the untransformed
        // coordinate in R3.
        for (ULONG k = n; k-- > 0;) w.Ins(kOpDp4, R(4).M(kComp[k]), {R(3), C(base + k)});
        w.Ins(kOpMov, R(3), {R(4)});
        c = n;
    }
    w.Ins(kOpMov, OT(stage).M(CountMask(c)), {R(3)});
    s->texcoord_count |= c << (4 * stage);
}

void Program::TexCoords() {
    const ULONG sets = (static_cast<ULONG>(flags) >> 8) & 0xF;
    s->texcoord_count = 0;
    // With no generation or transform, each set is output under its own number and the map tells
    // which set a stage reads. Otherwise outputs are already arranged by stage, so the map below
    // is the identity, one nibble per stage.
    if (!(s->texcoord_processing & 3)) {
        for (ULONG i = 0; i < sets && i < 8; ++i) {
            const ULONG c = SetSize(flags, i);
            w.Ins(kOpMov, OT(i).M(CountMask(c)), {V(In(kFfInTexture0 + i))});
            s->texcoord_count |= c << (4 * i);
        }
        s->texcoord_map = D3dFfTexCoordIndexMap(s);
        return;
    }
    s->texcoord_map = 0x76543210;
    const ULONG stages = sets > s->active_stages ? sets : s->active_stages;
    for (ULONG st = 0; st < stages && st < kFfStages; ++st) TexCoord(st, sets > 8 ? 8 : sets);
}

}  // namespace

ULONG D3dFfTexCoordIndexMap(const FfVertexState* s) {
    ULONG map = 0;
    // Stages reading sets 1, 0 and then 2 to 7 in order give 0x76543201.
    for (ULONG st = 0; st < kFfStages; ++st) map |= (s->stage_texcoord_index[st] & 0xF) << (4 * st);
    return map;
}

ULONG D3dFfVsRequirements(const FfVertexState* s) {
    const ULONG k2 = s->key[2];
    const ULONG lights = (k2 >> kFfKeyPointShift) & 0xFFF;
    ULONG req = 0;
    // Each reason has its own bit: from 0 up for eye position, from 11 for the normal, from 20 for
    // the distance. A reflection generator on stage 2 sets bits 5 and 14, plus 22 with a local
    // viewer.
    if ((k2 & kFfKeyLighting) && lights) req |= 1u | (1u << 11);
    if ((k2 & kFfKeyVertexFog) && (k2 & kFfKeyRangeFog)) req |= (1u << 1) | (1u << 28);
    if (k2 & kFfKeyPointScale) req |= (1u << 2) | (1u << 29);
    for (ULONG st = 0; st < s->active_stages && st < kFfStages; ++st) {
        const ULONG gen = (s->key[4] >> (4 * st)) & 0xE;
        if (gen == kGenPosition || gen == kGenReflection || gen == kGenSphere) req |= 1u << (3 + st);
        if (gen == kGenNormal || gen == kGenReflection || gen == kGenSphere) req |= 1u << (12 + st);
        if ((gen == kGenReflection || gen == kGenSphere) && (k2 & kFfKeyLocalViewer)) req |= 1u << (20 + st);
    }
    // Tests the position bits gathered above, so it must come after them.
    if ((k2 & kFfKeyLocalViewer) && (k2 & kFfKeySpecular) && (k2 & kFfKeyLighting) && (req & kFfReqEyePosition))
        req |= 1u << 30;
    if ((k2 & kFfKeyVertexFog) && !(k2 & kFfKeyRangeFog) && (s->key[3] & 3)) req |= kFfReqEyeZ;
    // Runs last so that no reason can bring back a normal the vertex does not have.
    if (!(s->key[0] & 0x10)) req &= ~kFfReqEyeNormal;
    return req;
}

bool D3dFfVsAssemble(FfVertexState* s, ULONG* words, ULONG capacity, ULONG* size_bytes) {
    if (!s || !words || !size_bytes) return false;
    *size_bytes = 0;
    // The size is already zero here, so a failed call reports an empty program. A failure at the
    // end still leaves the state fields written on the way changed.
    const uint64_t flags = (uint64_t{s->key[1]} << 32) | s->key[0];
    // Indexed blending has no program: the draw is refused.
    if (s->indexed_blend && BlendWeights(s)) return false;
    Program p{s, FfTokenWriter(words, capacity), flags, s->key[2], s->key[3], 0, {}, {}, false, false};
    p.w.Word(kFfVsVersion);
    p.Declarations();
    // Requirements and texture-coordinate processing.
    p.req = D3dFfVsRequirements(s);
    s->requirements = p.req;
    ULONG processing = 0;
    for (ULONG st = 0; st < s->active_stages && st < kFfStages; ++st) {
        const ULONG nibble = (s->key[4] >> (4 * st)) & 0xF;
        if (nibble & 1) processing |= 1;
        if (nibble & 0xE) processing |= 2;
    }
    if ((p.k2 & kFfKeyNormalize) && (p.req & kFfReqEyeNormal)) processing |= 4;
    s->texcoord_processing = processing;
    // Material sources (key word 3 bits 2-9, set only with colour vertex).
    static constexpr ULONG kSource[4][2] = {{kFfMatDiffuse1, kFfMatDiffuse2}, {kFfMatSpecular1, kFfMatSpecular2},
                                            {kFfMatAmbient1, kFfMatAmbient2}, {kFfMatEmissive1, kFfMatEmissive2}};
    for (ULONG x = 0; x < 4; ++x) {
        s->material_register[x] = kFfNoInput;
        // The second source wins if both bits are set. An undeclared colour has kFfNoInput as its
        // register, so Mat falls back to the material constant.
        if (p.k3 & kSource[x][0]) s->material_register[x] = s->input[kFfInDiffuse];
        if (p.k3 & kSource[x][1]) s->material_register[x] = s->input[kFfInSpecular];
    }
    s->used_constants[0] = s->used_constants[1] = 0;
    p.P = V(s->input[kFfInPosition]);
    p.has_normal = p.Has(kFfInNormal);
    // R(1) is a placeholder: without a normal the eye-normal requirement is dropped, so no normal
    // transform reads it.
    p.N = p.has_normal ? V(s->input[kFfInNormal]) : R(1);
    p.specular = (p.k2 & kFfKeySpecular) != 0;
    // Transform reads the requirements and the processing bits, so both are set before it. It
    // comes first because the later steps use the eye-space registers it fills.
    p.Transform();
    if (p.k2 & kFfKeyPointList) p.PointSize();
    if (p.k2 & kFfKeyLighting) {
        p.Lighting();
    } else {
        if (p.Has(kFfInDiffuse)) p.w.Ins(kOpMov, OD(0), {V(p.In(kFfInDiffuse))});
        if (p.Has(kFfInSpecular)) p.w.Ins(kOpMov, OD(1), {V(p.In(kFfInSpecular))});
    }
    if (p.k2 & kFfKeyVertexFog) p.Fog();
    p.TexCoords();
    p.w.Word(kFfEndToken);
    if (p.w.failed()) return false;
    *size_bytes = p.w.count() * 4;
    return true;
}
