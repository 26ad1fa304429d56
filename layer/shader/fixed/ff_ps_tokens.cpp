// The fixed-function pixel-shader token generator (see ff_ps_tokens.h).
#include "layer/shader/fixed/ff_ps_tokens.h"

#include <cstring>
#include <initializer_list>

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/subobjects.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/pixel/ps_compile.h"
#include "layer/shader/pixel/sc_work_area.h"
#include "layer/surface/surface_layout.h"
#include "layer/surface/surface_object.h"

namespace {

// ---- Direct3D values ----
enum : uint32_t {
    // The low four bits of an argument choose its source and the two bits above modify it: 0x32 is
    // the texture (2) with both complement and alpha replicate.
    kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3, kTaSpecular = 4, kTaTemp = 5,
    kTaConstant = 6, kTaSelectMask = 0xF, kTaComplement = 0x10, kTaAlphaReplicate = 0x20,
};
enum : uint32_t {
    // The numeric order matters: Pass and StageOps test ranges such as kOpModAlphaAddColor to
    // kOpDot3 (18 to 24), and FfPsReadState counts a stage as active when its colour operation is
    // above kOpDisable.
    kOpDisable = 1, kOpSelect1 = 2, kOpSelect2 = 3, kOpModulate = 4, kOpModulate2x = 5, kOpModulate4x = 6,
    kOpAdd = 7, kOpAddSigned = 8, kOpAddSigned2x = 9, kOpSubtract = 10, kOpAddSmooth = 11,
    kOpBlendDiffuse = 12, kOpBlendTexture = 13, kOpBlendFactor = 14, kOpBlendTexturePm = 15,
    kOpBlendCurrent = 16, kOpPremodulate = 17, kOpModAlphaAddColor = 18, kOpModColorAddAlpha = 19,
    kOpModInvAlphaAddColor = 20, kOpModInvColorAddAlpha = 21, kOpBump = 22, kOpBumpLum = 23, kOpDot3 = 24,
    kOpMultiplyAdd = 25, kOpLerp = 26,
};
// A flag carried beside a component count of 1 to 4, so it must be masked off before the count is
// read.
constexpr uint32_t kTtffProjected = 0x100;
constexpr uint32_t kSurfKindVolume = 0x80000, kSurfKindCube = 0x100000;
constexpr uint32_t kFmtL8 = 0x805, kFmtR5G6B5 = 0x1018, kFmtA1R5G5B5 = 0x1019, kFmtX1R5G5B5 = 0x101A,
                   kFmtA4R4G4B4 = 0x101B, kFmtX4R4G4B4 = 0x101C, kFmtA8R8G8B8 = 0x2030, kFmtX8R8G8B8 = 0x2031;
// The first character goes in the lowest byte, so the digit of a DXT code ends up in the top byte,
// where FfPsDxtCode tests it.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// ---- ps_2_0 tokens ----
enum : uint32_t { kRegTemp = 0, kRegInput = 1, kRegConst = 2, kRegTexture = 3, kRegColorOut = 8, kRegSampler = 10 };
enum : uint32_t {
    kIMov = 1, kIAdd = 2, kISub = 3, kIMad = 4, kIMul = 5, kIRcp = 6, kIDp3 = 8, kILrp = 18, kIDcl = 31,
    kIAbs = 35, kITexKill = 65, kITexLd = 66, kIDp2Add = 90,
};
constexpr uint32_t kVersion = 0xFFFF0200, kEnd = 0x0000FFFF;
constexpr uint32_t kModSat = 1, kModPp = 2;
// Two bits per component, x lowest: 0xE4 is 0, 1, 2, 3 read upwards, and 0x55 selects component 1
// four times.
constexpr uint32_t kSwzIdentity = 0xE4, kSwzX = 0x00, kSwzY = 0x55, kSwzZ = 0xAA, kSwzW = 0xFF;
constexpr uint32_t kMaskX = 1, kMaskXyz = 7, kMaskW = 8, kMaskXyzw = 15;

// The register type is split: its low three bits go to bits 28-30 and its high two bits to bits
// 11-12. Sampler 1 (type 10) gives 0x80000000 | 0x20000000 | 0x800 | 1 = 0xA0000801.
constexpr uint32_t RegBits(uint32_t type, uint32_t num) {
    return 0x80000000u | ((type & 7) << 28) | ((type & 0x18) << 8) | (num & 0x7FF);
}
constexpr uint32_t Swz(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 2 | z << 4 | w << 6; }

// A register with a source swizzle. It also names destinations, where Ins uses just the type and
// number and drops the swizzle.
struct Opnd {
    uint32_t type, num, swz;
    bool Temp() const { return type == kRegTemp; }
    // Replaces the swizzle instead of composing it with the one already there.
    Opnd Rep(uint32_t s) const { return {type, num, s}; }
};
constexpr Opnd R(uint32_t n) { return {kRegTemp, n, kSwzIdentity}; }
constexpr Opnd C(uint32_t n) { return {kRegConst, n, kSwzIdentity}; }
constexpr Opnd V(uint32_t n) { return {kRegInput, n, kSwzIdentity}; }
constexpr Opnd T(uint32_t n) { return {kRegTexture, n, kSwzIdentity}; }
constexpr Opnd S(uint32_t n) { return {kRegSampler, n, kSwzIdentity}; }
// No source modifier is encoded, which is why negation and complement are built from explicit
// kISub instructions.
uint32_t SrcTok(const Opnd& o) { return RegBits(o.type, o.num) | (o.swz << 16); }

struct Dst {
    Opnd reg;
    uint32_t mask;
    bool sat;
};

// Turns one state into the body of a ps_2_0 program. r0 holds the texture, r1 current, r2 TEMP, r3
// and r4 are scratch, and r5-r7 hold modified arguments. Whether v0 and v1 are read is known only
// once Run has finished, so their declarations are left to FfPsBuildTokens. The state is held by
// reference and must outlive the object.
class Gen {
public:
    Gen(const FfPsState& s, uint32_t* body, uint32_t cap) : s_(s), body_(body), cap_(cap) {}

    // ---- emission; a token past the buffer marks the program as failed ----
    void Put(uint32_t t) {
        // Once the buffer is full pos_ stays put and later tokens are dropped, so emitters need no
        // check of their own; Run reports the failure at the end.
        if (pos_ < cap_) body_[pos_++] = t; else overflow_ = true;
    }
    void Ins(uint32_t op, const Dst& d, std::initializer_list<Opnd> src, uint32_t control = 0) {
        // Bits 24 and up hold the number of tokens after the opcode: the destination plus the
        // sources, so a mul with two sources stores 3.
        Put(op | control | (uint32_t(1 + src.size()) << 24));
        // Every destination is written with partial precision; saturation is added on request.
        Put(RegBits(d.reg.type, d.reg.num) | (d.mask << 16) | ((kModPp | (d.sat ? kModSat : 0)) << 20));
        for (const Opnd& o : src) Put(SrcTok(o));
    }
    void Dcl(uint32_t usage, const Opnd& reg, uint32_t mask) {
        Put(kIDcl | (2u << 24));
        Put(usage);
        Put(RegBits(reg.type, reg.num) | (mask << 16) | (kModPp << 20));
    }

    // Meant to be called once per object, since the position and the flags below are not reset.
    LayerStatus Run();
    // overflow_ means a token did not fit, refused_ that a stage named a coordinate set above 7.
    // Emission goes on after either, and Run turns them into kLayerFailed.
    bool overflow_ = false, refused_ = false;
    // The first two record reads of v0 and v1. currentR1_ turns true when a stage has written r1;
    // until then CURRENT means the diffuse colour.
    bool diffuse_ = false, specular_ = false, currentR1_ = false;
    uint32_t pos_ = 0;

private:
    const FfPsStage& St(uint32_t i) const { return s_.stage[i]; }
    // The clamp keeps every loop over stages inside the stage array, whatever count the state
    // carries.
    uint32_t Count() const { return s_.stageCount > kFfPsMaxStages ? kFfPsMaxStages : s_.stageCount; }
    bool ReadsTexture(uint32_t i) const;
    bool ReadsSource(uint32_t i, uint32_t src) const;
    uint32_t CoordCount(uint32_t i) const;
    // The low half of the index picks the set, the high half a generation mode: 0x20003 gives t3.
    // For 9 the result is t1, a valid register that lets emission continue, but the program is
    // refused.
    uint32_t CoordReg(uint32_t i) {
        const uint32_t r = St(i).texCoordIndex & 0xFFFF;
        if (r >= 8) refused_ = true;
        return r & 7;
    }
    // True for both stages of a bump pair. A bump on the last stage has no partner and makes no
    // pair: with three stages, a bump on stage 0 covers stages 0 and 1, while one on stage 2
    // covers none.
    bool BumpSampled(uint32_t i) const {
        const uint32_t n = Count();
        const auto bump = [&](uint32_t j) { return (St(j).colorOp == kOpBump || St(j).colorOp == kOpBumpLum) && j + 1 < n; };
        return bump(i) || (i > 0 && bump(i - 1));
    }
    void Declarations();
    void TempInit();
    void Sample(uint32_t stage, const Opnd& coords, uint32_t projectedCount, bool projected, bool always);
    void AlphaFix(uint32_t stage);
    void ColorKey(uint32_t k);
    Opnd Resolve(uint32_t stage, uint32_t arg, bool alphaPass, uint32_t temp);
    void StageOps(uint32_t i);
    void Pass(uint32_t i, uint32_t op, const uint32_t* args, uint32_t mask, bool alphaPass, const Opnd& res);

    const FfPsState& s_;
    uint32_t* body_;
    // Counted in tokens, not bytes.
    uint32_t cap_;
    // One bit per t register already declared, since several stages may share a coordinate set.
    uint32_t declaredTex_ = 0;
};

// Compares the selector alone, so a complemented or alpha-replicated texture argument still
// counts.
bool UsesTexture(uint32_t arg) { return (arg & kTaSelectMask) == kTaTexture; }

// Decides whether a stage needs its texture in r0. Declarations and Run both ask it, so that a
// texture Run samples has had its coordinates and sampler declared.
bool Gen::ReadsTexture(uint32_t i) const {
    const FfPsStage& st = St(i);
    // A premodulate takes effect at the start of the next stage, where StageOps multiplies r1 by
    // r0. That stage must therefore load its texture even if its own arguments do not name it.
    if (i > 0 && (St(i - 1).colorOp == kOpPremodulate || St(i - 1).alphaOp == kOpPremodulate)) return true;
    const auto byOp = [&](uint32_t op, const uint32_t* a, bool alpha) {
        switch (op) {
        // These operations use the texture implicitly, whatever their arguments say.
        case kOpBlendTexture: case kOpBlendTexturePm: case kOpBump: case kOpBumpLum: return true;
        case kOpSelect1: case kOpPremodulate: return UsesTexture(a[1]);
        case kOpSelect2: return UsesTexture(a[2]);
        case kOpMultiplyAdd: case kOpLerp: return UsesTexture(a[0]) || UsesTexture(a[1]) || UsesTexture(a[2]);
        case kOpModAlphaAddColor: case kOpModColorAddAlpha: case kOpModInvAlphaAddColor:
        case kOpModInvColorAddAlpha: case kOpDot3:
            // Pass emits nothing for these in the alpha pass, so their alpha arguments cannot
            // require a texture.
            return !alpha && (UsesTexture(a[1]) || UsesTexture(a[2]));
        case kFfPsAlphaByTexture: {
            if (!alpha) return false;
            // Must make the same choice as the kFfPsAlphaByTexture case in Pass, or the operation
            // could read an r0 that was not loaded.
            return UsesTexture(FfPsAlphaTakesSecond(s_) ? a[2] : a[1]);
        }
        default: return UsesTexture(a[1]) || UsesTexture(a[2]);
        }
    };
    return byOp(st.colorOp, st.colorArg, false) || byOp(st.alphaOp, st.alphaArg, true);
}

// Asks whether a stage reads a given source, through its arguments or implicitly through a blend
// factor. TempInit uses it to find a read of TEMP. A stage with its colour operation off reads
// nothing.
bool Gen::ReadsSource(uint32_t i, uint32_t src) const {
    const FfPsStage& st = St(i);
    if (st.colorOp == 0 || st.colorOp == kOpDisable) return false;
    const auto blendRead = [&](uint32_t op) {
        switch (op) {
        case kOpBlendDiffuse: return src == kTaDiffuse;
        case kOpBlendCurrent: return src == kTaCurrent;
        case kOpBlendTexture: case kOpBlendTexturePm: return src == kTaTexture;
        case kOpBlendFactor: return src == kTaTFactor;
        default: return false;
        }
    };
    if (src == kTaTexture && i >= 1 && St(i - 1).colorOp == kOpPremodulate) return true;
    if (blendRead(st.colorOp) || blendRead(st.alphaOp)) return true;
    const auto byOp = [&](uint32_t op, const uint32_t* a, bool alpha) {
        switch (op) {
        case 0: case kOpDisable: return false;
        case kOpSelect1: case kOpPremodulate: return a[1] == src;
        case kOpSelect2: return a[2] == src;
        case kOpModAlphaAddColor: case kOpModColorAddAlpha: case kOpModInvAlphaAddColor:
        case kOpModInvColorAddAlpha: case kOpDot3:
            if (alpha) return false;
            return a[1] == src || a[2] == src;
        case kOpMultiplyAdd: case kOpLerp: return a[0] == src || a[1] == src || a[2] == src;
        default: return a[1] == src || a[2] == src;
        }
    };
    return byOp(st.colorOp, st.colorArg, false) || byOp(st.alphaOp, st.alphaArg, true);
}

// The number of components in a stage's coordinates. The result stays within 1 to 4, which
// Declarations relies on to index its mask table and Run to form the swizzle of the last
// component.
uint32_t Gen::CoordCount(uint32_t i) const {
    const FfPsStage& st = St(i);
    uint32_t n;
    if (st.texCoordIndex < 0x10000) {
        static const uint32_t kSize[4] = {2, 3, 4, 1};
        const uint32_t set = st.texCoordIndex & 7;
        // The FVF keeps a two-bit size code per set from bit 16 up, and the codes are not in
        // numeric order: for set 1, bits 18-19 equal to 1 mean three components, and 0 means two.
        n = kSize[(s_.fvf >> (16 + 2 * set)) & 3];
    } else {
        // Generated coordinates have no size in the FVF: the three modes listed yield three
        // components, the others two.
        const uint32_t high = st.texCoordIndex & 0xFFFF0000u;
        n = (high == 0x10000 || high == 0x20000 || high == 0x30000) ? 3 : 2;
    }
    // A transform count overrides both cases: flags of 0x103 leave 3 after the projected bit is
    // removed.
    const uint32_t flags = st.transformFlags & ~kTtffProjected;
    if (flags >= 1 && flags <= 4) n = flags;
    return n;
}

// Runs before any instruction is emitted, because ps_2_0 wants its declarations first.
void Gen::Declarations() {
    for (uint32_t i = 0; i < Count(); ++i) {
        const bool bump = BumpSampled(i);
        if (!ReadsTexture(i) && !bump) continue;
        const uint32_t reg = CoordReg(i);
        // A shared register is declared once, with the width of the first stage that uses it.
        if (!(declaredTex_ & (1u << reg))) {
            static const uint32_t kMask[5] = {0, 1, 3, 7, 15};
            Dcl(0x80000000u, T(reg), kMask[CoordCount(i)]);
            declaredTex_ |= 1u << reg;
        }
        // The bump pair samples both of its stages whether or not a texture
        // is bound, so their samplers are declared in any case.
        if (St(i).hasTexture || bump) {
            const uint32_t kind = St(i).texKind;
            // The sampler type sits at bit 27: 2 for a 2D texture, 3 for a cube, 4 for a volume. A
            // 2D sampler thus gets 0x90000000.
            const uint32_t type = (kind & kSurfKindVolume) ? 4 : (kind & kSurfKindCube) ? 3 : 2;
            Dcl(0x80000000u | (type << 27), S(i), kMaskXyzw);
        }
    }
}

// Clears r2 from c1.y, which FfPsConstant leaves at 0, when a stage reads TEMP before one has
// written it. ps_2_0 does not allow reading a temporary that was never written.
void Gen::TempInit() {
    for (uint32_t i = 0; i < Count(); ++i) {
        // The read is tested before the write because a stage that does both reads r2 first. If
        // stage 0 writes TEMP and stage 1 reads it, the walk ends at stage 0 and no clear is
        // emitted.
        if (ReadsSource(i, kTaTemp)) {
            Ins(kIMov, {R(2), kMaskXyzw, false}, {C(1).Rep(kSwzY)});
            return;
        }
        if (St(i).resultArg == kTaTemp) return;
    }
}

// texld (or its projected form) of a stage's texture into r0.
void Gen::Sample(uint32_t stage, const Opnd& coords, uint32_t n, bool projected, bool always) {
    (void)always;
    // The projected form divides by w, so the swizzle moves the last component there: with n = 3
    // it is x, y, z, z, and with n = 4 the identity.
    Opnd c = coords;
    uint32_t control = 0;
    if (projected) {
        control = 1u << 16;
        c.swz = Swz(0, 1, 2, n ? n - 1 : 0);
    }
    Ins(kITexLd, {R(0), kMaskXyzw, false}, {c, S(stage)}, control);
}

// These formats store no alpha, so r0.w is set to c0.y, which is 1. It must follow the texld and
// precede the stage operations that read r0.
void Gen::AlphaFix(uint32_t stage) {
    const FfPsStage& st = St(stage);
    if (st.hasTexture && (st.texFormat == kFmtX8R8G8B8 || st.texFormat == kFmtX1R5G5B5))
        Ins(kIMov, {R(0), kMaskW, false}, {C(0).Rep(kSwzY)});
}

// Discards pixels whose texel matches the key. The absolute channel differences are summed by a
// dot product with 1, then 1/512 (c1.x) is subtracted, and texkill drops the pixel if the result
// is negative. An exact match gives -1/512 and is dropped; one step in an 8-bit channel gives
// 1/255 - 1/512, which is positive, and is kept. Alpha takes no part.
void Gen::ColorKey(uint32_t k) {
    if (!s_.colorKeyEnable || !St(k).texColorKey) return;
    Ins(kISub, {R(3), kMaskXyz, false}, {R(0), C(27 + k)});
    Ins(kIAbs, {R(3), kMaskXyz, false}, {R(3)});
    Ins(kIDp3, {R(3), kMaskXyzw, true}, {R(3), C(0).Rep(kSwzY)});
    Ins(kISub, {R(3), kMaskXyz, false}, {R(3), C(1).Rep(kSwzX)});
    // The operand of texkill goes as a source (identity swizzle), as the
    // layer's ps_2_0 parser reads it.
    Put(kITexKill | (1u << 24));
    Put(SrcTok(R(3)));
}

// Returns the operand for an argument, first emitting the instructions its modifiers need into
// `temp`. Arguments of one operation must get different temporaries (Pass uses r5, r6 and r7), or
// the second would overwrite the first. It also records the use of v0 and v1 for the header.
Opnd Gen::Resolve(uint32_t stage, uint32_t arg, bool alphaPass, uint32_t temp) {
    Opnd r;
    switch (arg & kTaSelectMask) {
    case kTaDiffuse: r = V(0); diffuse_ = true; break;
    case kTaCurrent:
        if (currentR1_) r = R(1);
        else { r = V(0); diffuse_ = true; }
        break;
    case kTaTFactor: r = C(2); break;
    case kTaSpecular: r = V(1); specular_ = true; break;
    case kTaTemp: r = R(2); break;
    case kTaConstant: r = C(3 + stage); break;
    default: r = R(0); break;  // the texture, and selectors 7-15
    }
    // Complement goes before alpha replicate, so an argument with both becomes 1 - alpha in all
    // components. In the alpha pass just w is computed, and replication is skipped since w is what
    // gets read.
    if (arg & kTaComplement) {
        Ins(kISub, {R(temp), alphaPass ? kMaskW : kMaskXyzw, false}, {C(0).Rep(kSwzY), r});
        r = R(temp);
    }
    if ((arg & kTaAlphaReplicate) && !alphaPass) {
        Ins(kIMov, {R(temp), kMaskXyzw, false}, {r.Rep(kSwzW)});
        r = R(temp);
    }
    return r;
}

// Emits one operation into `res` under mask `m`. The first switch resolves the arguments, so that
// their modifier instructions precede the operation, and the second writes the operation itself.
// Constant c0 supplies 0.5, 1, 2 and 4 through x, y, z and w.
void Gen::Pass(uint32_t i, uint32_t op, const uint32_t* args, uint32_t m, bool alphaPass, const Opnd& res) {
    // Operations 18-21 and the dot product are expressed in the colour pass alone; for alpha they
    // leave the result as it is.
    const bool colorOnly = op >= kOpModAlphaAddColor && op <= kOpDot3 && op != kOpBump && op != kOpBumpLum;
    if (alphaPass && colorOnly) return;
    const bool resolvePass = colorOnly ? false : alphaPass;
    Opnd a0{}, a1{}, a2{};
    switch (op) {
    case kOpDisable: case kOpBump: case kOpBumpLum: break;
    case kOpSelect2: a2 = Resolve(i, args[2], resolvePass, 7); break;
    case kOpSelect1: case kOpPremodulate: a1 = Resolve(i, args[1], resolvePass, 6); break;
    case kOpMultiplyAdd: case kOpLerp:
        a0 = Resolve(i, args[0], resolvePass, 5);
        a1 = Resolve(i, args[1], resolvePass, 6);
        a2 = Resolve(i, args[2], resolvePass, 7);
        break;
    // Resolved later, in the second switch, because just one of its two arguments is used.
    case kFfPsAlphaByTexture: break;
    default:
        // Operation 0 and unknown values emit nothing, so the result register keeps its contents.
        if (op == 0 || op > kOpLerp) return;
        a1 = Resolve(i, args[1], resolvePass, 6);
        a2 = Resolve(i, args[2], resolvePass, 7);
        break;
    }
    const Dst out{res, m, true};
    // Intermediate results stay unclamped. For add-signed, 0.8 + 0.6 - 0.5 is 0.9; clamping the
    // sum to 1 first would give 0.5.
    const Dst mid{res, m, false};
    const Dst r3{R(3), m, false};
    const Opnd one = C(0).Rep(kSwzY);
    // Computes x * y + z. When all three operands are temporaries it splits the mad into a mul and
    // an add through r3, so no instruction reads three of them. x may be r3 itself, but z must not
    // be, as the mul overwrites r3 before z is added.
    const auto madOrSplit = [&](const Dst& d, const Opnd& x, const Opnd& y, const Opnd& z, bool allTemp) {
        if (!allTemp) { Ins(kIMad, d, {x, y, z}); return; }
        Ins(kIMul, {R(3), d.mask, false}, {x, y});
        Ins(kIAdd, d, {R(3), z});
    };
    switch (op) {
    case kOpDisable:
        if (alphaPass) Ins(kIMov, {res, kMaskW, true}, {one});
        break;
    case kOpSelect1: case kOpPremodulate: Ins(kIMov, out, {a1}); break;
    case kOpSelect2: Ins(kIMov, out, {a2}); break;
    case kOpModulate: Ins(kIMul, out, {a1, a2}); break;
    case kOpModulate2x: case kOpModulate4x:
        // The product goes to the result register and is scaled there: 0.6 * 0.7 = 0.42 becomes
        // 0.84 for 2x, while 4x gives 1.68, clamped to 1.
        Ins(kIMul, mid, {a1, a2});
        Ins(kIMul, out, {res, C(0).Rep(op == kOpModulate2x ? kSwzZ : kSwzW)});
        break;
    case kOpAdd: Ins(kIAdd, out, {a1, a2}); break;
    case kOpAddSigned:
        Ins(kIAdd, mid, {a1, a2});
        Ins(kISub, out, {res, C(0).Rep(kSwzX)});
        break;
    case kOpAddSigned2x:
        Ins(kIAdd, mid, {a1, a2});
        Ins(kISub, mid, {res, C(0).Rep(kSwzX)});
        Ins(kIMul, out, {res, C(0).Rep(kSwzZ)});
        break;
    case kOpSubtract: Ins(kISub, out, {a1, a2}); break;
    case kOpAddSmooth:
        // Computes a1 + a2 * (1 - a1), so two halves give 0.75.
        Ins(kISub, r3, {one, a1});
        madOrSplit(out, R(3), a2, a1, a1.Temp() && a2.Temp());
        break;
    case kOpBlendDiffuse: case kOpBlendTexture: case kOpBlendFactor: case kOpBlendCurrent: {
        Opnd f;
        if (op == kOpBlendDiffuse) { f = V(0); diffuse_ = true; }
        else if (op == kOpBlendTexture) f = R(0);
        else if (op == kOpBlendFactor) f = C(2);
        // Current: r1 once a stage wrote it, else the diffuse colour (r1
        // is never read before it is written).
        else if (currentR1_) f = R(1);
        else { f = V(0); diffuse_ = true; }
        // Blends as (a1 - a2) * f.w + a2, which needs the factor once: a1 = 1, a2 = 0 and a factor
        // alpha of 0.25 give 0.25.
        Ins(kISub, r3, {a1, a2});
        madOrSplit(out, R(3), f.Rep(kSwzW), a2, f.Temp() && a2.Temp());
        break;
    }
    case kOpBlendTexturePm:
        // Here a1 is added unscaled and a2 is weighted by 1 - texture alpha.
        Ins(kISub, r3, {one, R(0).Rep(kSwzW)});
        madOrSplit(out, R(3), a2, a1, a1.Temp() && a2.Temp());
        break;
    case kOpModAlphaAddColor:
        if (!(a1.Temp() && a2.Temp())) Ins(kIMad, {res, kMaskXyz, true}, {a1.Rep(kSwzW), a2, a1});
        else { Ins(kIMul, {R(3), kMaskXyz, false}, {a1.Rep(kSwzW), a2}); Ins(kIAdd, {res, kMaskXyz, true}, {R(3), a1}); }
        break;
    case kOpModColorAddAlpha:
        if (!(a1.Temp() && a2.Temp())) Ins(kIMad, {res, kMaskXyz, true}, {a1, a2, a1.Rep(kSwzW)});
        else { Ins(kIMul, {R(3), kMaskXyz, false}, {a1, a2}); Ins(kIAdd, {res, kMaskXyz, true}, {R(3), a1.Rep(kSwzW)}); }
        break;
    case kOpModInvAlphaAddColor: case kOpModInvColorAddAlpha: {
        const bool inv = op == kOpModInvAlphaAddColor;
        // r3 becomes 1 minus the alpha or the colour of a1, and the other part of a1 is what gets
        // added after the multiply by a2.
        Ins(kISub, {R(3), kMaskXyz, false}, {one, inv ? a1.Rep(kSwzW) : a1});
        const Opnd add = inv ? a1 : a1.Rep(kSwzW);
        madOrSplit({res, kMaskXyz, true}, R(3), a2, add, a1.Temp() && a2.Temp());
        break;
    }
    case kOpDot3:
        // Both arguments are expanded from 0..1 to -1..1 as (x - 0.5) * 2, in r3 and r4. The
        // saturated dot product is written to all four components, which is why StageOps runs no
        // alpha pass after it.
        Ins(kISub, {R(3), kMaskXyz, false}, {a1, C(0).Rep(kSwzX)});
        Ins(kIMul, {R(3), kMaskXyz, false}, {R(3), C(0).Rep(kSwzZ)});
        Ins(kISub, {R(4), kMaskXyz, false}, {a2, C(0).Rep(kSwzX)});
        Ins(kIMul, {R(4), kMaskXyz, false}, {R(4), C(0).Rep(kSwzZ)});
        Ins(kIDp3, {res, kMaskXyzw, true}, {R(3), R(4)});
        break;
    case kOpMultiplyAdd: madOrSplit(out, a1, a2, a0, a0.Temp() && a1.Temp() && a2.Temp()); break;
    case kOpLerp:
        // lrp gives a0 * a1 + (1 - a0) * a2. With three temporaries the same value is built as (a1
        // - a2) * a0 + a2 through r3.
        if (!(a0.Temp() && a1.Temp() && a2.Temp())) { Ins(kILrp, out, {a0, a1, a2}); break; }
        Ins(kISub, r3, {a1, a2});
        Ins(kIMul, r3, {R(3), a0});
        Ins(kIAdd, out, {R(3), a2});
        break;
    case kFfPsAlphaByTexture: {
        if (!alphaPass) break;
        const Opnd src = FfPsAlphaTakesSecond(s_) ? Resolve(i, args[2], true, 7) : Resolve(i, args[1], true, 6);
        Ins(kIMov, {res, kMaskW, true}, {src});
        break;
    }
    default: break;
    }
}

// Emits the operations of one stage; r0 must already hold its texture if the stage needs one.
void Gen::StageOps(uint32_t i) {
    const FfPsStage& st = St(i);
    if (i > 0) {
        const bool c = St(i - 1).colorOp == kOpPremodulate, a = St(i - 1).alphaOp == kOpPremodulate;
        // Completes the premodulate of the stage before, now that r0 holds this stage's texture.
        // The mask limits it to the half, colour or alpha, that asked for it.
        if (c || a) Ins(kIMul, {R(1), c && a ? kMaskXyzw : c ? kMaskXyz : kMaskW, false}, {R(1), R(0)});
    }
    const Opnd res = st.resultArg == kTaTemp ? R(2) : R(1);
    // Equal operations on equal arguments fit in one pass over all four components, saving the
    // separate alpha instructions.
    const bool same = st.alphaOp == st.colorOp && std::memcmp(st.alphaArg, st.colorArg, sizeof st.colorArg) == 0;
    const bool fixedXyz = st.colorOp >= kOpModAlphaAddColor && st.colorOp <= kOpModInvColorAddAlpha;
    if (same) {
        Pass(i, st.colorOp, st.colorArg, fixedXyz ? kMaskXyz : kMaskXyzw, false, res);
    } else {
        // Colour goes first because it may read the alpha of the register being written, through
        // alpha replicate or a blend by current. Its xyz mask leaves the old alpha in place for
        // the alpha pass to read.
        Pass(i, st.colorOp, st.colorArg, kMaskXyz, false, res);
        if (st.colorOp != kOpDot3) Pass(i, st.alphaOp, st.alphaArg, kMaskW, true, res);
    }
    // Set after both passes, so that CURRENT in the first stage writing r1 still resolves to the
    // diffuse colour.
    if (res.num == 1) currentR1_ = true;
}

// Emits declarations, the TEMP clear, then for each stage the texture load, colour key and
// operations, and last the colour output. Failure is reported at the end, when pos_ may already
// cover a partial body.
LayerStatus Gen::Run() {
    const uint32_t n = Count();
    Declarations();
    TempInit();
    for (uint32_t j = 0; j < n; ++j) {
        const FfPsStage& st = St(j);
        // The stage whose operations run in this round. For a bump pair it is the second one; the
        // bump stage contributes the perturbation and its own arguments are not evaluated.
        uint32_t current = j;
        bool sampled = false;
        if (st.colorOp == kOpBump || st.colorOp == kOpBumpLum) {
            if (j + 1 >= n) break;  // a bump stage with nothing to perturb ends the emission
            const bool lum = st.colorOp == kOpBumpLum;
            Sample(j, T(CoordReg(j)), CoordCount(j), (st.transformFlags & kTtffProjected) != 0, true);
            AlphaFix(j);
            const Opnd bm = C(11 + j), lm = C(19 + j);
            // Multiplies the sampled offsets by the 2x2 bump matrix: r4.x uses the matrix
            // constant's x and y, and r4.y its z and w. lm.w is 0, so it serves as the zero addend
            // here and clears r4.zw below.
            Ins(kIDp2Add, {R(4), kMaskX, false}, {R(0), bm, lm.Rep(kSwzW)});
            Ins(kIDp2Add, {R(4), 2, false}, {R(0), bm.Rep(Swz(2, 3, 2, 3)), lm.Rep(kSwzW)});
            Ins(kIMov, {R(4), 12, false}, {lm.Rep(kSwzW)});
            const FfPsStage& nx = St(j + 1);
            const uint32_t u = CoordReg(j + 1), cn = CoordCount(j + 1);
            if (nx.transformFlags & kTtffProjected) {
                // The division is done by hand, before the offset is added, so that the
                // perturbation is not divided too. rcp takes w, hence the swizzle that places the
                // last component there; the texld that follows is then unprojected.
                Ins(kIRcp, {R(3), kMaskW, false}, {T(u).Rep(Swz(0, 1, 2, cn - 1))});
                Ins(kIMul, {R(3), kMaskXyzw, false}, {T(u), R(3).Rep(kSwzW)});
                Ins(kIAdd, {R(4), kMaskXyzw, false}, {R(4), R(3)});
            } else {
                Ins(kIAdd, {R(4), kMaskXyzw, false}, {R(4), T(u)});
            }
            // Luminance comes from the bump sample's z, so it has to be saved in r3.z before the
            // next texld overwrites r0.
            if (lum) Ins(kIMad, {R(3), 4, true}, {R(0).Rep(kSwzZ), lm.Rep(kSwzX), lm.Rep(kSwzY)});
            Ins(kITexLd, {R(0), kMaskXyzw, false}, {R(4), S(j + 1)});
            if (lum) Ins(kIMul, {R(0), kMaskXyz, false}, {R(0), R(3).Rep(kSwzZ)});
            AlphaFix(j + 1);
            current = j + 1;
            // The colour key applies to the second texture of the pair, and only if one is bound.
            sampled = nx.hasTexture != 0;
            // Skips the second stage, which this round has already handled.
            ++j;
        } else if (ReadsTexture(j)) {
            if (st.hasTexture) {
                Sample(j, T(CoordReg(j)), CoordCount(j), (st.transformFlags & kTtffProjected) != 0, false);
                AlphaFix(j);
                sampled = true;
            } else {
                // With no texture bound, the diffuse colour takes the texture's place in r0.
                Ins(kIMov, {R(0), kMaskXyzw, false}, {V(0)});
                diffuse_ = true;
            }
        }
        if (sampled) ColorKey(current);
        StageOps(current);
    }
    // If no stage wrote r1, including when there are no stages at all, the output is the plain
    // diffuse colour.
    if (currentR1_) Ins(kIMov, {{kRegColorOut, 0, 0}, kMaskXyzw, false}, {R(1)});
    else {
        Ins(kIMov, {{kRegColorOut, 0, 0}, kMaskXyzw, false}, {V(0)});
        diffuse_ = true;
    }
    Put(kEnd);
    return overflow_ || refused_ ? kLayerFailed : kLayerOk;
}

float Byte(uint32_t c, uint32_t shift) { return float((c >> shift) & 0xFF) / 255.0f; }
// Unpacks ARGB into red, green, blue, alpha order: 0x80FF0000 becomes 1, 0, 0 and about 0.502.
void Color(uint32_t c, float out[4]) {
    out[0] = Byte(c, 16);
    out[1] = Byte(c, 8);
    out[2] = Byte(c, 0);
    out[3] = Byte(c, 24);
}
// Scales a field to 0..1 by its own maximum: five bits divide by 31, six by 63.
float Bits(uint32_t v, uint32_t shift, uint32_t width) {
    const uint32_t max = (1u << width) - 1;
    return float((v >> shift) & max) / float(max);
}

// Unpacks the key by the texture's own format, so that it lines up with what texld returns. In
// R5G6B5, 0xF81F becomes 1, 0, 1. Formats not listed yield zeros.
void KeyColor(const FfPsStage& st, float out[4]) {
    const uint32_t k = st.texKeyValue;
    for (int i = 0; i < 4; ++i) out[i] = 0;
    switch (st.texFormat) {
    case kFmtL8: for (int i = 0; i < 4; ++i) out[i] = Byte(k, 0); break;
    case kFmtR5G6B5: out[0] = Bits(k, 11, 5); out[1] = Bits(k, 5, 6); out[2] = Bits(k, 0, 5); break;
    case kFmtA1R5G5B5: case kFmtX1R5G5B5:
        out[0] = Bits(k, 10, 5); out[1] = Bits(k, 5, 5); out[2] = Bits(k, 0, 5); out[3] = Bits(k, 15, 1);
        break;
    case kFmtA4R4G4B4: case kFmtX4R4G4B4:
        out[0] = Bits(k, 8, 4); out[1] = Bits(k, 4, 4); out[2] = Bits(k, 0, 4); out[3] = Bits(k, 12, 4);
        break;
    case kFmtA8R8G8B8: case kFmtX8R8G8B8: Color(k, out); break;
    default: break;
    }
}

}  // namespace

// Generates the body first, since that tells which colour inputs are read, then writes the version
// and those declarations to `header` and appends the body. `header` must have room for the clamped
// capacity, and `count` is set on success alone, in tokens.
LayerStatus FfPsBuildTokens(const FfPsState& s, uint32_t* header, uint32_t* body, uint32_t capacity,
                            uint32_t* count) {
    if (capacity > kFfPsBufferTokens) capacity = kFfPsBufferTokens;
    Gen g(s, body, capacity);
    const LayerStatus st = g.Run();
    if (st != kLayerOk) return st;
    uint32_t h = 0;
    header[h++] = kVersion;
    // v0 is declared for diffuse and v1 for specular, and an input the body does not read is left
    // out.
    for (uint32_t v = 0; v < 2; ++v) {
        if (!(v ? g.specular_ : g.diffuse_)) continue;
        header[h++] = kIDcl | (2u << 24);
        header[h++] = 0x80000000u;
        header[h++] = RegBits(kRegInput, v) | (kMaskXyzw << 16) | (kModPp << 20);
    }
    // The whole program must fit in the header buffer.
    if (g.pos_ > capacity - h) return kLayerFailed;
    std::memcpy(header + h, body, g.pos_ * sizeof(uint32_t));
    *count = h + g.pos_;
    return kLayerOk;
}

// The register layout the generator assumes: c0 and c1 helper values, c2 the texture factor, then
// eight registers each for stage constants, bump matrices and luminance, and from c27 the key
// colours. A change here must be matched in Gen. An out-of-range register returns 1 and leaves
// `out` untouched.
uint32_t FfPsConstant(const FfPsState& s, uint32_t reg, float out[4]) {
    if (reg >= kFfPsConstants) return 1;
    float v[4] = {0, 0, 0, 0};
    if (reg == 0) { v[0] = 0.5f; v[1] = 1.0f; v[2] = 2.0f; v[3] = 4.0f; }
    else if (reg == 1) v[0] = 1.0f / 512.0f;
    else if (reg == 2) Color(s.textureFactor, v);
    else if (reg < 11) Color(s.stage[reg - 3].constant, v);
    else if (reg < 19) {
        const FfPsStage& st = s.stage[reg - 11];
        // The two middle entries are swapped, so that each row of the transform lies in adjacent
        // components, x and y, then z and w, as dp2add reads them.
        v[0] = st.bump[0]; v[1] = st.bump[2]; v[2] = st.bump[1]; v[3] = st.bump[3];
    } else if (reg < 27) {
        // z and w stay 0; the bump code in Run depends on w being zero.
        v[0] = s.stage[reg - 19].lumScale;
        v[1] = s.stage[reg - 19].lumOffset;
    } else KeyColor(s.stage[reg - 27], v);
    std::memcpy(out, v, sizeof v);
    return 0;
}

// Accepts the codes DXT1 to DXT5: the low three bytes must match and the top byte must be a digit
// from 1 to 5.
bool FfPsDxtCode(uint32_t code) {
    return (code & 0x00FFFFFFu) == (FourCc('D', 'X', 'T', '1') & 0x00FFFFFFu) && (code >> 24) >= '1' &&
           (code >> 24) <= '5';
}

// True when stage 0 has a texture with no alpha flag, no block kind bit and no DXT request. Stage
// 0 decides for every stage, and ReadsTexture and Pass share the answer.
bool FfPsAlphaTakesSecond(const FfPsState& s) {
    const FfPsStage& s0 = s.stage[0];
    return s0.hasTexture && !s0.texHasAlpha && !(s0.texKind & (kSurfKindBlock4Bit | kSurfKindBlock8Bit)) &&
           !FfPsDxtCode(s0.texRequestedFormat);
}

// Takes a snapshot of the stage, sampler and render state, so the generator and the constants work
// from plain values. `hw` must not be null. Everything is zeroed first, which leaves unused stages
// and absent textures at 0.
void FfPsReadState(const Hw3DContext* hw, FfPsState* out) {
    std::memset(out, 0, sizeof *out);
    enum : uint32_t {
        kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5,
        kTssAlphaArg2 = 6, kTssBump00 = 7, kTssTexCoordIndex = 11, kTssLumScale = 22, kTssLumOffset = 23,
        kTssTransformFlags = 24, kTssColorArg0 = 26, kTssAlphaArg0 = 27, kTssResultArg = 28, kTssConstant = 32,
    };
    constexpr uint32_t kRsTextureFactor = 60;
    uint32_t n = 0;
    while (n < kFfPsMaxStages && hw->stage_state[n][kTssColorOp] > kOpDisable) ++n;
    out->stageCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        const ULONG* ss = hw->stage_state[i];
        FfPsStage& st = out->stage[i];
        st.colorOp = ss[kTssColorOp];
        st.colorArg[0] = ss[kTssColorArg0]; st.colorArg[1] = ss[kTssColorArg1]; st.colorArg[2] = ss[kTssColorArg2];
        st.alphaOp = ss[kTssAlphaOp];
        st.alphaArg[0] = ss[kTssAlphaArg0]; st.alphaArg[1] = ss[kTssAlphaArg1]; st.alphaArg[2] = ss[kTssAlphaArg2];
        st.resultArg = ss[kTssResultArg];
        // Float states are kept as raw bits in integer words, so they are copied bytewise; a
        // conversion would change their values. The four matrix entries are consecutive states.
        std::memcpy(st.bump, &ss[kTssBump00], sizeof st.bump);
        std::memcpy(&st.lumScale, &ss[kTssLumScale], 4);
        std::memcpy(&st.lumOffset, &ss[kTssLumOffset], 4);
        st.texCoordIndex = ss[kTssTexCoordIndex];
        st.transformFlags = ss[kTssTransformFlags];
        st.constant = ss[kTssConstant];
        if (const SurfaceObject* t = hw->sampler_texture[i]) {
            st.hasTexture = 1;
            st.texKind = GetSurfaceParam(t, kSurfParamKind);
            st.texFormat = GetSurfaceParam(t, kSurfParamFormat);
            st.texColorKey = GetSurfaceParam(t, kSurfParamColorKeyFlag);
            st.texKeyValue = GetSurfaceParam(t, kSurfParamColorKey);
            st.texHasAlpha = GetSurfaceParam(t, kSurfParamExtraFlags) & kSurfExtraHasAlpha;
            st.texRequestedFormat = GetSurfaceParam(t, kSurfParamRequestedFormat);
        }
    }
    out->textureFactor = hw->render_state[kRsTextureFactor];
    out->colorKeyEnable = hw->colorkey_enable;
    out->fvf = static_cast<uint32_t>(hw->vp_decl.input_format);
}

// Builds the program for the current state, creates it, gives it its constants and then sets it,
// each step running only if the one before succeeded.
LayerStatus GenerateFixedFunctionPixelShader(LayerContext* ctx) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw) return kLayerBadArgument;
    void* header = nullptr;
    void* body = nullptr;
    if (HostAllocTagged(kFfPsBufferBytes, kTagLayer, &header) != kLayerOk || !header) return kLayerOutOfMemory;
    if (HostAllocTagged(kFfPsBufferBytes, kTagLayer, &body) != kLayerOk || !body) {
        // The first buffer must be released here, as this return bypasses the common cleanup at
        // the end.
        HostFree(header);
        return kLayerOutOfMemory;
    }
    FfPsState s;
    FfPsReadState(hw, &s);
    uint32_t count = 0;
    LayerStatus result =
        FfPsBuildTokens(s, static_cast<uint32_t*>(header), static_cast<uint32_t*>(body), kFfPsBufferTokens, &count);
    if (result == kLayerOk) {
        // The size is passed in bytes, four per token.
        const ScCreateRecord create = {0, header, count * 4};
        if (ScCreatePixelShader(ctx, &create) != kLayerOk) result = kLayerFailed;
        else {
            // The program's constants are the values of this state, given it
            // as its own definitions: the application's pixel constants stay
            // as the application set them. The compiler keeps c0-c31.
            constexpr uint32_t kKept = kFfPsConstants < kScPixelConstants ? kFfPsConstants : kScPixelConstants;
            float values[kKept][4];
            // Uses the same snapshot as the tokens, so program and constants agree even though
            // both derive from live state.
            for (uint32_t k = 0; k < kKept; ++k) FfPsConstant(s, k, values[k]);
            result = static_cast<LayerStatus>(ScSetPixelShaderDefinitions(hw->sc_work_area, 0, 0, kKept, values));
            const ScHandleRecord set = {0};
            if (result == kLayerOk) result = ScSetPixelShader(ctx, &set);
        }
    }
    // Reached on success and failure alike once both buffers exist, so nothing may rely on the
    // token memory after this.
    HostFree(body);
    HostFree(header);
    return result;
}

// Computes the value afresh from the state as it is now, not as it was when a program was last
// generated. Without a current context it returns 1 and leaves `out` untouched.
uint32_t GetFfPixelShaderConstant(LayerContext* ctx, uint32_t reg, float out[4]) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || reg >= kFfPsConstants) return 1;
    FfPsState s;
    FfPsReadState(hw, &s);
    return FfPsConstant(s, reg, out);
}

void ScFfPixelShaderNoop(void*, uint32_t) {}
