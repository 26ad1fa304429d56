/*
 * Turns a description of up to eight texture stages into a pixel shader token stream. The
 * assembler first checks the operations and arguments of the active stages, then emits the body at
 * a fixed word offset, and last fills in the header just before it, because the input declarations
 * depend on what the body turned out to read. One Shader object carries the shared state through
 * that walk: the token writer, the flags of inputs read, and whether the current and temp
 * registers hold a result yet. Stages must be emitted in ascending order, since each may read what
 * earlier ones left in those registers.
 */
#include "UserModeDX/legacy/ff_ps_assemble.h"

#include "UserModeDX/legacy/ff_tokens.h"

namespace {

// The order carries meaning: ColourOnly, KnownStage and the merge test in Stage compare these
// values as ranges, so an operation inserted in the middle changes all three.
enum : ULONG {
    kDisable = 1, kSelect1, kSelect2, kModulate, kModulate2x, kModulate4x, kAdd, kAddSigned, kAddSigned2x, kSubtract,
    kAddSmooth, kBlendDiffuseAlpha, kBlendTextureAlpha, kBlendFactorAlpha, kBlendTextureAlphaPm, kBlendCurrentAlpha,
    kPremodulate, kModAlphaAddColour, kModColourAddAlpha, kModInvAlphaAddColour, kModInvColourAddAlpha, kBumpEnvMap,
    kBumpEnvMapLuminance, kDotProduct3, kMultiplyAdd, kLerp,
};
enum : ULONG { kArgDiffuse = 0, kArgCurrent, kArgTexture, kArgFactor, kArgSpecular, kArgTemp, kArgConstant };
constexpr ULONG kArgComplement = 0x10, kArgAlphaReplicate = 0x20;
constexpr ULONG kProjected = 0x100;
// r0 to r7 hold the texel of the stage with the same number, so the working registers start at r8.
constexpr ULONG kRegCurrent = 8, kRegTemp = 9, kRegScratch = 10, kRegBump = 11;

bool ColourOnly(ULONG op) { return (op >= kModAlphaAddColour && op <= kModInvColourAddAlpha) || op == kDotProduct3; }
bool Bump(ULONG op) { return op == kBumpEnvMap || op == kBumpEnvMapLuminance; }
// The low four bits select the source and 0x10 and 0x20 modify it. 0x32 (texture, complemented,
// alpha replicated) passes; 0x07 has no such source and 0x42 has a stray bit, so both fail.
bool KnownArg(ULONG a) { return (a & 0xF) <= kArgConstant && (a & ~0x3Fu) == 0; }
bool IsTexture(ULONG a) { return (a & 0xF) == kArgTexture; }

// Whether the pair (op, a1, a2, a0) reads the stage's texture.
bool PairSamples(ULONG op, ULONG a1, ULONG a2, ULONG a0, bool alpha) {
    // As an alpha operation these just keep the current alpha, so their arguments are not read.
    // Pair makes the same exception; if the two disagreed, a stage could read a texel register
    // that was not loaded.
    if (alpha && ColourOnly(op)) return false;
    switch (op) {
    case kBlendTextureAlpha: case kBlendTextureAlphaPm: case kBumpEnvMap: case kBumpEnvMapLuminance: return true;
    case kSelect1: case kPremodulate: return IsTexture(a1);
    case kSelect2: return IsTexture(a2);
    case kMultiplyAdd: case kLerp: return IsTexture(a0) || IsTexture(a1) || IsTexture(a2);
    case kDisable: return false;
    default: return IsTexture(a1) || IsTexture(a2);
    }
}

FfOperand T(ULONG n) { return FfReg(kFfAddrTexture, n); }
FfOperand Sampler(ULONG n) { return FfReg(kFfSampler, n); }
FfOperand Pp(FfOperand o) {
    // Bit 2 is the partial-precision modifier. It is ORed in so that a saturate set earlier on the
    // operand survives.
    o.result_modifier |= 2;
    return o;
}

struct Shader {
    const FfPsInput& in;
    FfTokenWriter w;
    ULONG flags = 0;
    // While false, "current" means the diffuse input v0, and r8 must not be read.
    bool current_written = false;
    bool temp_written = false;
    bool ok = true;

    void Ins(ULONG op, FfOperand dst, std::initializer_list<FfOperand> src, ULONG controls = 0) {
        w.Ins(op, Pp(dst), src, true, controls);
    }
    // Four bits per stage: with a map of 0x010, stage 1 reads coordinate set 1 while stages 0 and
    // 2 share set 0.
    ULONG Map(ULONG stage) const { return (in.texcoord_map >> (4 * stage)) & 0xF; }
    FfOperand Current() {
        if (current_written) return R(kRegCurrent);
        flags |= kFfPsUsesDiffuse;
        return V(0);
    }
    // Translates an argument and records the input it reads in the flags. It may emit an
    // instruction of its own, so it has to run before the instruction that uses the result is
    // written.
    FfOperand Arg(ULONG a, ULONG stage, bool colour) {
        FfOperand r;
        switch (a & 0xF) {
        case kArgDiffuse: flags |= kFfPsUsesDiffuse; r = V(0); break;
        case kArgCurrent: r = Current(); break;
        case kArgTexture: r = R(stage); break;
        case kArgFactor: flags |= kFfPsUsesFactor; r = C(2); break;
        case kArgSpecular: flags |= kFfPsUsesSpecular; r = V(1); break;
        case kArgTemp:
            // No earlier stage has written temp, so r9 gets a defined value from c1.z once, ahead
            // of its first read.
            if (!temp_written) {
                Ins(kOpMov, R(kRegTemp), {C(1).S("z")});
                temp_written = true;
            }
            r = R(kRegTemp);
            break;
        // The per-stage constant blocks start at c3, c11, c19 and c27, eight registers apart, so a
        // stage index of 8 or more would run into the next block.
        case kArgConstant: flags |= kFfPsUsesConstant0 << stage; r = C(3 + stage); break;
        default: ok = false; r = R(0); break;
        }
        if (a & kArgComplement) r = r.Complement();
        if (colour && (a & kArgAlphaReplicate)) r = r.S("w");
        return r;
    }
    // One pair of a stage: the operation on its arguments into dst.
    void Pair(ULONG s, ULONG op, ULONG a1v, ULONG a2v, ULONG a0v, FfOperand dst, bool colour) {
        // Deferred because Current() can mark diffuse as used; calling it for operations that
        // don't need it would declare an unread input.
        auto cur = [&] { return Current(); };
        // Only the arguments the operation reads are translated (a read
        // marks its input used).
        const bool none = op == kDisable || Bump(op) || (!colour && ColourOnly(op));
        const bool reads1 = !none && op != kSelect2, reads2 = !none && op != kSelect1 && op != kPremodulate;
        const FfOperand a1 = reads1 ? Arg(a1v, s, colour) : FfOperand{};
        const FfOperand a2 = reads2 ? Arg(a2v, s, colour) : FfOperand{};
        const bool three = op == kMultiplyAdd || op == kLerp;
        const FfOperand a0 = three ? Arg(a0v, s, colour) : FfOperand{};
        switch (op) {
        // A disabled colour pair emits nothing; a disabled alpha pair carries the current alpha
        // over to the destination.
        case kDisable: if (!colour) Ins(kOpMov, dst, {cur().S("w")}); break;
        case kSelect1: case kPremodulate: Ins(kOpMov, dst, {a1}); break;
        case kSelect2: Ins(kOpMov, dst, {a2}); break;
        case kModulate: Ins(kOpMul, dst.Sat(), {a1, a2}); break;
        // The shift scales the result by a power of two: 0.5 times 0.75 gives 0.75 when doubled,
        // and 1.5, clamped to 1, when quadrupled.
        case kModulate2x: Ins(kOpMul, dst.Sat().Shift(1), {a1, a2}); break;
        case kModulate4x: Ins(kOpMul, dst.Sat().Shift(2), {a1, a2}); break;
        case kAdd: Ins(kOpAdd, dst.Sat(), {a1, a2}); break;
        // Biasing one argument by -0.5 is enough for a1 + a2 - 0.5: 0.75 and 0.5 give 0.75.
        case kAddSigned: Ins(kOpAdd, dst.Sat(), {a1.Bias(), a2}); break;
        case kAddSigned2x: Ins(kOpAdd, dst.Sat().Shift(1), {a1.Bias(), a2}); break;
        case kSubtract: Ins(kOpSub, dst.Sat(), {a1, a2}); break;
        // a1 + a2 - a1 * a2, rearranged to fit one multiply-add: 0.5 and 0.5 give 0.5 * 0.5 + 0.5
        // = 0.75.
        case kAddSmooth: Ins(kOpMad, dst.Sat(), {a1.Complement(), a2, a1}); break;
        case kBlendDiffuseAlpha:
            flags |= kFfPsUsesDiffuse;
            // The first source is the weight of a1: an alpha of 0.25 gives a quarter of a1 and
            // three quarters of a2.
            Ins(kOpLrp, dst.Sat(), {V(0).S("w"), a1, a2});
            break;
        case kBlendTextureAlpha: Ins(kOpLrp, dst.Sat(), {R(s).S("w"), a1, a2}); break;
        case kBlendFactorAlpha:
            flags |= kFfPsUsesFactor;
            Ins(kOpLrp, dst.Sat(), {C(2).S("w"), a1, a2});
            break;
        // a1 is added unscaled because its colour is taken as already multiplied by alpha; only a2
        // is weighted, by one minus the texel's alpha.
        case kBlendTextureAlphaPm: Ins(kOpMad, dst.Sat(), {R(s).S("w").Complement(), a2, a1}); break;
        case kBlendCurrentAlpha: Ins(kOpLrp, dst.Sat(), {cur().S("w"), a1, a2}); break;
        case kModAlphaAddColour: case kModColourAddAlpha: case kModInvAlphaAddColour: case kModInvColourAddAlpha:
            if (!colour) {
                // Colour-only as an alpha operation: the alpha stays.
                Ins(kOpMov, dst, {cur().S("w")});
            } else if (op == kModAlphaAddColour) {
                Ins(kOpMad, dst.Sat(), {a1.S("w"), a2, a1});
            } else if (op == kModColourAddAlpha) {
                Ins(kOpMad, dst.Sat(), {a1, a2, a1.S("w")});
            } else if (op == kModInvAlphaAddColour) {
                Ins(kOpMad, dst.Sat(), {a1.S("w").Complement(), a2, a1});
            } else {
                Ins(kOpMad, dst.Sat(), {a1.Complement(), a2, a1.S("w")});
            }
            break;
        case kDotProduct3:
            if (colour) {
                // The mask is widened to all four channels, replacing the xyz mask Stage passed
                // in. Stage relies on this and emits no alpha pair after a colour dot product.
                Ins(kOpDp3, dst.M("xyzw").Sat(), {a1.SignedScale(), a2.SignedScale()});
            } else {
                Ins(kOpMov, dst, {cur().S("w")});
            }
            break;
        case kMultiplyAdd: Ins(kOpMad, dst.Sat(), {a1, a2, a0}); break;
        case kLerp: Ins(kOpLrp, dst.Sat(), {a0, a1, a2}); break;
        case kBumpEnvMap: case kBumpEnvMapLuminance: break;
        default: ok = false; break;
        }
    }
    void Stage(ULONG s) {
        const FfPsStage& st = in.stage[s];
        // Premodulate completes one stage late: the stage itself only copies its first argument,
        // and here the next one multiplies r8 by its own texel. If only the colour operation of
        // stage 0 is premodulate, stage 1 opens with r8.xyz = r8 * r1.
        if (s > 0) {
            const FfPsStage& prev = in.stage[s - 1];
            const bool c = prev.colour_op == kPremodulate, a = prev.alpha_op == kPremodulate;
            if (c || a) w.Ins(kOpMul, Pp(R(kRegCurrent).M(c && a ? "xyzw" : c ? "xyz" : "w")), {R(kRegCurrent), R(s)}, true);
        }
        const bool to_temp = (st.result_arg & 0xF) == kArgTemp;
        const FfOperand dst = R(to_temp ? kRegTemp : kRegCurrent);
        const ULONG op = st.colour_op;
        // Colour and alpha can share one unmasked instruction when operation and arguments match.
        // The operations left out are the colour-only ones, whose alpha half differs from their
        // colour half.
        const bool merged = st.alpha_op == op && st.alpha_arg1 == st.colour_arg1 && st.alpha_arg2 == st.colour_arg2 &&
                            st.alpha_arg0 == st.colour_arg0 &&
                            ((op >= kDisable && op <= kPremodulate) || Bump(op) || op == kMultiplyAdd || op == kLerp);
        if (merged) {
            if (op != kDisable) Pair(s, op, st.colour_arg1, st.colour_arg2, st.colour_arg0, dst, true);
        } else {
            Pair(s, op, st.colour_arg1, st.colour_arg2, st.colour_arg0, dst.M("xyz"), true);
            // A dot product has already written w, so the stage's alpha operation is dropped.
            if (op != kDotProduct3) Pair(s, st.alpha_op, st.alpha_arg1, st.alpha_arg2, st.alpha_arg0, dst.M("w"), false);
        }
        if (to_temp) {
            temp_written = true;
        } else if (!(merged && op == kDisable)) {
            current_written = true;
        }
    }
    FfOperand Coord(ULONG stage) const { return T(Map(stage)); }
    // t(m).xyzw' of a projected load: w taken from the last component.
    FfOperand Projective(ULONG stage) const {
        // The load divides by w, so the last supplied component is replicated there: three
        // coordinates give xyzz and divide by z. Counts outside 1 to 4 use all four as they are.
        static const char* kSwz[4] = {"xyzx", "xyzy", "xyzz", "xyzw"};
        const ULONG c = in.stage[stage].coord_count;
        return Coord(stage).S(kSwz[c >= 1 && c <= 4 ? c - 1 : 3]);
    }
    void Load(ULONG j) {
        const FfPsStage& st = in.stage[j];
        // With no texture bound the register is filled from diffuse, so later reads of this
        // stage's texel still find a value.
        if (st.texture == kFfNoTexture) {
            flags |= kFfPsUsesDiffuse;
            Ins(kOpMov, R(j), {V(0)});
        } else if (st.transform_flags & kProjected) {
            Ins(kOpTexLd, R(j), {Projective(j), Sampler(j)}, 1);
        } else {
            Ins(kOpTexLd, R(j), {Coord(j), Sampler(j)});
        }
    }
    // Discards pixels whose texel is close to the key colour. The absolute differences from the
    // key are summed, scaled by c0.y and clamped, then c1.x is subtracted; a negative result kills
    // the pixel. The w channel keeps the clamped sum, which cannot be negative, so xyz decide.
    // Overwrites r10.
    void ColourKey(ULONG j) {
        if (!in.stage[j].colour_key) return;
        Ins(kOpSub, R(kRegScratch).M("xyz"), {R(j), C(27 + j)});
        Ins(kOpAbs, R(kRegScratch).M("xyz"), {R(kRegScratch)});
        Ins(kOpDp3, R(kRegScratch).Sat(), {R(kRegScratch), C(0).S("y")});
        Ins(kOpSub, R(kRegScratch).M("xyz"), {R(kRegScratch), C(1).S("x")});
        w.InsDst(kOpTexKill, R(kRegScratch), true);
    }
    void Declarations(ULONG active) {
        ULONG declared = 0;
        for (ULONG s = 0; s < active; ++s) {
            if (!D3dFfPsStageUsesTexture(in, s)) continue;
            const FfPsStage& st = in.stage[s];
            const ULONG m = Map(s);
            // Several stages may share a coordinate set, which may be declared once only; samplers
            // are declared per stage.
            if (!(declared & (1u << m))) {
                declared |= 1u << m;
                const ULONG c = st.coord_count;
                // The 2 in bits 24 to 27 is the instruction length, the two words that follow.
                w.Word(kOpDcl | (2u << 24));
                w.Word(0x80000000u);
                w.Word(T(m).M(c == 1 ? "x" : c == 3 ? "xyz" : c == 4 ? "xyzw" : "xy").DestinationToken());
            }
            if (st.texture != kFfNoTexture) {
                // The texture type sits from bit 27 up: 2D gives 0x90000000, cube 0x98000000,
                // volume 0xA0000000.
                const ULONG kind = st.texture == kFfTextureCube ? 3 : st.texture == kFfTextureVolume ? 4 : 2;
                w.Word(kOpDcl | (2u << 24));
                w.Word(0x80000000u | (kind << 27));
                w.Word(Sampler(s).DestinationToken());
            }
        }
    }
    void Stages(ULONG active) {
        Declarations(active);
        for (ULONG j = 0; j < active; ++j) {
            const FfPsStage& st = in.stage[j];
            // A bump stage consumes two stages: its texel offsets the coordinates of stage n,
            // which is loaded and combined here, and j then moves past it.
            if (Bump(st.colour_op)) {
                if (j + 1 >= active) continue;  // nothing to perturb
                const ULONG n = j + 1;
                flags |= kFfPsUsesBump;
                if (st.transform_flags & kProjected) {
                    Ins(kOpTexLd, R(j), {Projective(j), Sampler(j)}, 1);
                } else {
                    Ins(kOpTexLd, R(j), {Coord(j), Sampler(j)});
                }
                FfOperand base = Coord(n);
                // The offset must be added to coordinates already divided, and the load below is
                // not a projected one, so the division is done by hand into r10.
                if (in.stage[n].transform_flags & kProjected) {
                    Ins(kOpRcp, R(kRegScratch).M("w"), {Projective(n).S("w")});
                    Ins(kOpMul, R(kRegScratch), {Coord(n), R(kRegScratch).S("w")});
                    base = R(kRegScratch);
                }
                // Adds the 2x2 matrix in c(11+j) times the bump texel to the base coordinates.
                // Texel (0.5, 0.25), matrix (0.1, 0, 0, 0.2) and base (0.3, 0.4) give (0.35,
                // 0.45).
                Ins(kOpDp2Add, R(kRegBump).M("x"), {R(j), C(11 + j), base.S("x")});
                Ins(kOpDp2Add, R(kRegBump).M("y"), {R(j), C(11 + j).S("zwzw"), base.S("y")});
                const bool luminance = st.colour_op == kBumpEnvMapLuminance;
                // Reuses r10.z, which is free because the base coordinates read above were just x
                // and y. It must be consumed before ColourKey(n), which overwrites r10.
                if (luminance) Ins(kOpMad, R(kRegScratch).M("z").Sat(), {R(j).S("z"), C(19 + j).S("x"), C(19 + j).S("y")});
                Ins(kOpTexLd, R(n), {R(kRegBump), Sampler(n)});
                if (luminance) Ins(kOpMul, R(n).M("xyz"), {R(n), R(kRegScratch).S("z")});
                ColourKey(n);
                Stage(n);
                j = n;
                continue;
            }
            if (D3dFfPsStageUsesTexture(in, j)) Load(j);
            ColourKey(j);
            Stage(j);
        }
    }
};

// Checks all six arguments, including those the operation does not read, so a stray value in an
// unused one still rejects the stage.
bool KnownStage(const FfPsStage& st) {
    return st.colour_op >= kDisable && st.colour_op <= kLerp && st.alpha_op >= kDisable && st.alpha_op <= kLerp &&
           KnownArg(st.colour_arg0) && KnownArg(st.colour_arg1) && KnownArg(st.colour_arg2) &&
           KnownArg(st.alpha_arg0) && KnownArg(st.alpha_arg1) && KnownArg(st.alpha_arg2);
}

}  // namespace

bool D3dFfPsStageUsesTexture(const FfPsInput& in, ULONG s) {
    if (s >= 8) return false;
    // The previous stage's premodulate multiplies by this stage's texel, so it must be loaded even
    // if this stage's own operations ignore it.
    if (s > 0 && (in.stage[s - 1].colour_op == kPremodulate || in.stage[s - 1].alpha_op == kPremodulate)) return true;
    const FfPsStage& st = in.stage[s];
    return PairSamples(st.colour_op, st.colour_arg1, st.colour_arg2, st.colour_arg0, false) ||
           PairSamples(st.alpha_op, st.alpha_arg1, st.alpha_arg2, st.alpha_arg0, true);
}

// On success the shader starts at words[*first_word], and the size covers header and body. On
// failure the three outputs are left untouched, though the buffer may already hold part of a body.
bool D3dFfPsAssemble(const FfPsInput& in, ULONG* words, ULONG capacity, ULONG* first_word, ULONG* size_bytes,
                     ULONG* build_flags) {
    if (!words || capacity <= kFfPsBodyOffsetWords || !first_word || !size_bytes) return false;
    const ULONG active = in.active_stages > 8 ? 8 : in.active_stages;
    for (ULONG s = 0; s < active; ++s)
        if (!KnownStage(in.stage[s])) return false;
    Shader sh{in, FfTokenWriter(words + kFfPsBodyOffsetWords, capacity - kFfPsBodyOffsetWords)};
    FfOperand colour = V(0);
    if (active) {
        sh.Stages(active);
        colour = sh.Current();
    } else {
        sh.flags |= kFfPsUsesDiffuse;
    }
    if (in.specular) {
        sh.flags |= kFfPsUsesSpecular;
        // Alpha is picked separately so that specular is added to the colour alone. If r8 is
        // unwritten, diffuse supplies it and has already been flagged by one of the branches
        // above.
        const FfOperand alpha = sh.current_written ? R(kRegCurrent) : V(0);
        sh.Ins(kOpAdd, R(kRegCurrent).M("xyz").Sat(), {colour, V(1)});
        sh.Ins(kOpMov, R(kRegCurrent).M("w"), {alpha});
        colour = R(kRegCurrent);
    }
    sh.w.Ins(kOpMov, Pp(FfReg(kFfColorOut, 0)), {colour}, true);
    sh.w.Word(kFfEndToken);
    // Errors met while emitting are collected and tested once here, before the header is written.
    if (!sh.ok || sh.w.failed()) return false;
    // The header directly before the body.
    ULONG header[7];
    // One version word plus up to two declarations of three words each fills the seven entries
    // exactly.
    ULONG n = 0;
    header[n++] = kFfPsVersion;
    for (ULONG reg = 0; reg < 2; ++reg) {
        if (!(sh.flags & (reg ? kFfPsUsesSpecular : kFfPsUsesDiffuse))) continue;
        header[n++] = kOpDcl | (2u << 24);
        header[n++] = 0x80000000u;
        header[n++] = Pp(V(reg)).DestinationToken();
    }
    // The header is right-aligned against the body: with one input declared n is 4 and the shader
    // starts four words before the body offset. That offset must therefore be at least 7.
    const ULONG first = kFfPsBodyOffsetWords - n;
    for (ULONG i = 0; i < n; ++i) words[first + i] = header[i];
    *first_word = first;
    *size_bytes = (n + sh.w.count()) * 4;
    if (build_flags) *build_flags = sh.flags;
    return true;
}
