// Texture-address handlers of ps_1_0 - ps_1_3. Texture register t(n) reads
// texture-coordinate input n + 2 until a handler has written it, and the
// hardware register bound to it afterwards. The dot products of a 3x2 or
// 3x3 block gather in the components of the first pad's register.
#include "layer/shader/frontend/fe_front.h"
#include "layer/shader/frontend/fe_handler_util.h"

using namespace fe_util;

namespace {

// The register number is the low 11 bits of a parameter token. The write mask and type bits above
// them are dropped.
ULONG RegOf(ULONG token) { return token & 0x7FF; }

// Bump-matrix registers by stage; the luminance pair of stage n sits at
// the stage's entry + 4 + n / 2 (scale in x, offset in y).
constexpr ULONG kBumpConst[8] = {0x10, 0x11, 0x12, 0x13, 0x30, 0x31, 0x32, 0x33};
// Masking n with 7 keeps any register number inside the table.
ULONG BumpReg(ULONG n) { return kBumpConst[n & 7]; }
// Stages share entries in pairs for the added half, so stage 2 gives 0x12 + 4 + 1 = 0x17 and stage
// 3 gives 0x13 + 4 + 1 = 0x18.
ULONG LuminanceReg(ULONG n) { return kBumpConst[n & 7] + 4 + (n & 7) / 2; }

// Hardware index bound to t(n): 1 with it, 0 when refused.
ULONG Bind(ScFrontEnd* fe, ULONG n, ULONG* index) {
    ScFeRegRequest r = {kFeRegTexture, n, 0, 0, 0, 0};
    // A nonzero result from the register file is a refusal. *index is then left as it was.
    if (ScRegFileUse(&fe->regs, &r) != 0) return 0;
    *index = r.ans_index;
    return 1;
}

// Whether t(n) was written: the texture file's entry bound to register n.
ULONG Query(ScFrontEnd* fe, ULONG n, ULONG* written) {
    const ScFeRegFile& f = fe->regs.texture;
    // The file is searched by link because ScRegFileIsWritten is asked with the entry's position
    // i, not with the register number n.
    for (ULONG i = 0; i < f.entry_count; ++i) {
        if (f.entries[i].link != n || !f.entries[i].in_use) continue;
        ScFeRegRequest r = {kFeRegTexture, i, 0, 0, 0, 0};
        if (ScRegFileIsWritten(&fe->regs, &r) != 0) return 0;
        *written = r.ans_written;
        return 1;
    }
    // No entry in use for t(n) is a failure, not "unwritten", so a handler that asks about such a
    // register is refused.
    return 0;
}

// Where the coordinate of t(n) comes from, as settled by CoordOf. The field alone does not tell
// MarkInput that an input is read, so the flag and n travel with it.
struct Coord {
    uint64_t field;  // identity selects
    bool input;      // reads texture-coordinate input n + 2
    ULONG bound;     // hardware index of t(n)
    ULONG n;
};

// Query then bind t(n); the coordinate source is the input until written.
ULONG CoordOf(ScFrontEnd* fe, ULONG n, Coord* c) {
    ULONG written = 0;
    // The written state is read before Bind makes its own request for the register, so it reflects
    // the handlers that ran earlier.
    if (!Query(fe, n, &written) || !Bind(fe, n, &c->bound)) return 0;
    c->n = n;
    c->input = !written;
    // An unwritten t1 reads input 3. Once written, t1 reads the hardware register in c->bound.
    c->field = c->input ? ScFeSrcField(9, n + 2, 0, 1, 2, 3, 0) : Temp(c->bound);
    return 1;
}

// Marks a record that reads texture-coordinate input n + 2. A texture
// record keeps w3 bits 28-31: they hold its sampler stage.
void MarkInput(ScFeRecord* r, const Coord& c, bool texture = false) {
    // A coordinate held in a temporary needs no mark, and the record stays as it was.
    if (!c.input) return;
    // An arithmetic record clears bits 22-31 and a texture record only bits 23-27. For t1 the
    // value then set is 3 << 24 | 1 << 22 = 0x03400000.
    const ULONG clear = texture ? 0x1Fu << 23 : 0x3FFu << 22;
    r->w[3] = (r->w[3] & ~clear) | (1u << 22) | (((c.n + 2) & 0xF) << 24);
}

// The record is taken by value, so the mark goes on a copy and the caller's record is unchanged.
ULONG PutMarked(ScFeRecord r, ULONG dst, const uint64_t* slots, ULONG count, const Coord& c, ScFeCompileState* s) {
    MarkInput(&r, c);
    return PutAlu(r, dst, slots, count, s);
}

// Appends one texture record with two operands, the coordinate and the sampler of `stage`. `mark`
// is passed when `coord` may come straight from an input; callers that sample a computed temporary
// leave it null.
ULONG PutTex(ULONG op, ULONG dst, uint64_t coord, ULONG stage, ScFeCompileState* s, const Coord* mark = nullptr) {
    ScFeRecord r;
    ScFeTexSkeleton(&r, op);
    ScFeSetTexDest(dst, &r);
    const uint64_t ops[2] = {coord, Sampler(stage)};
    ScFePackTexOperands(ops, 2, &r);
    // The mark follows the packing so that it is set over the finished word and leaves the stage
    // bits in place.
    if (mark) MarkInput(&r, *mark, true);
    return ScFeAppendTex(&r, s);
}

// dot(coord(n).xyz1, source with w = one) into `dst`.
ULONG Dot(const ScFeInstNode* node, ScFeRecord r, ULONG dst, const Coord& c, uint64_t src, bool w_one,
          ScFeCompileState* s) {
    // With w_one false the source keeps its own w select; the coordinate's w is one in either
    // case.
    const uint64_t slots[2] = {WithW(c.field, kOne), w_one ? WithW(src, kOne) : src};
    (void)node;
    return PutMarked(r, dst, slots, 2, c, s);
}

// The compile state's `extra` points to the count of 3x3 pads seen in the open block.
// ScFeTexM3x3Pad raises it, and Row3 and Spec set it back to 0 when they close the block. Without
// the counter those handlers refuse the instruction.
ULONG Pad(ScFeCompileState* s, ULONG** counter) {
    *counter = static_cast<ULONG*>(s->extra);
    return *counter != nullptr;
}

// Shared front of the handlers that read t(n) and one source.
struct Front {
    ULONG n;
    Coord c;
    uint64_t src;
};
// Checks the pointers and the source count, then fills in the register number, the coordinate and
// the first source. On 0 the contents of `f` may be half filled and must not be used.
ULONG Begin(ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe, Front* f) {
    if (!s || !node || !fe || node->src_count < 1) return 0;
    f->n = RegOf(node->dst);
    return CoordOf(fe, f->n, &f->c) && ScFeSrcFromToken(node->src[0], s, fe, &f->src);
}

// The register of t(k) as a destination with `mask`.
ULONG TexDst(ScFrontEnd* fe, ULONG k, ULONG mask, ULONG* field, ULONG* index) {
    // The register is bound here even when no earlier handler did so, and its index is handed back
    // so the caller can read the result again.
    if (!Bind(fe, k, index)) return 0;
    *field = TempDst(*index, mask);
    return 1;
}

// N = p.xyz, E = eye: t.xyz = 2 N (N.E) / (N.N) - E, sampled at stage n.
ULONG Reflect(ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe, ULONG p, uint64_t eye, ULONG n, ULONG a,
              ULONG b) {
    // N need not have unit length, since the division by N.N takes its scale out. For N = (0, 0,
    // 2) and E = (1, 0, 1), N.E is 2, N.N is 4, k is 0.5, and 2kN - E is (-1, 0, 1).
    const uint64_t nf = Temp(p, 0, 1, 2, kZero);
    const uint64_t ne[2] = {nf, eye}, nn[2] = {nf, nf};
    const uint64_t rcp[1] = {Temp(a, 1, 1, 1, 1)};
    const uint64_t k[3] = {Temp(a, 0, 0, 0, 0), Temp(a, 1, 1, 1, 1), kFeConstZero};
    const uint64_t r[3] = {nf, Temp(a, 0, 0, 0, 0, 4), ScFeToggleNegate(eye)};  // 2k x N - E
    ULONG dst = 0;
    // Each record reads what the one before it wrote: a.x = N.E, a.y = N.N, a.y = 1 / a.y, a.x =
    // a.x x a.y, then b.xyz = 2 a.x N - E. The && chain keeps that order and stops at the first
    // record that cannot be appended.
    return PutAlu(Plain(2), TempDst(a, 1), ne, 2, s) && PutAlu(Plain(2), TempDst(a, 2), nn, 2, s) &&
           PutAlu(Plain(10), TempDst(a, 2), rcp, 1, s) && PutAlu(Plain(1), TempDst(a, 1), k, 3, s) &&
           PutAlu(Plain(1), TempDst(b, 0x7), r, 3, s) && ScFeTexRegFromToken(node->dst, s, fe, &dst) &&
           PutTex(26, dst, Temp(b, 0, 1, 2, kZero), n, s);
}

// Closes a 3x3 block with a reflected lookup: the third row goes to p.z, p being the register of
// t(n - 2), and Reflect then uses p.xyz as the normal. The eye vector is the second source, or
// with vspec the w components of three coordinate inputs.
ULONG Spec(ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe, bool vspec) {
    Front f;
    ULONG* pad = nullptr;
    // The block spans t(n - 2) to t(n), so n below 2 is refused before the subtraction could wrap.
    if (!Pad(s, &pad) || !Begin(s, node, fe, &f) || f.n < 2) return 0;
    uint64_t eye = 0;
    if (!vspec && (node->src_count < 2 || !ScFeSrcFromToken(node->src[1], s, fe, &eye))) return 0;
    ULONG p = 0, pdst = 0;
    if (!TexDst(fe, f.n - 2, 4, &pdst, &p)) return 0;
    ULONG a = 0, b = 0;
    // From here on both temporaries must be given back on every path. Later failures are therefore
    // gathered in `ok` instead of returning at once.
    if (!TakeTemp(fe, &a)) return 0;
    if (!TakeTemp(fe, &b)) {
        GiveTemp(fe, a);
        return 0;
    }
    bool ok = Dot(node, FromInst(2, node), pdst, f.c, f.src, true, s);
    if (ok && vspec) {
        // The eye vector from the w of the block's three coordinate sets.
        for (ULONG i = 0; ok && i < 3; ++i) {
            // Row i belongs to t(n - 2 + i), whose input number is 2 higher. With n = 3 the eye is
            // built from the w of inputs 3, 4 and 5.
            const uint64_t w[1] = {ScFeSrcField(9, f.n - 2 + i + 2, 3, 3, 3, 3, 0)};
            ok = PutAlu(Plain(16), TempDst(b, 1u << i), w, 1, s);
        }
        // The eye stays in b until Reflect's last arithmetic record, which reads it and overwrites
        // b with the reflected vector.
        eye = Temp(b, 0, 1, 2, kZero);
    }
    ok = ok && Reflect(s, node, fe, p, eye, f.n, a, b);
    *pad = 0;
    // The plain & runs both releases. With && a failed release of b would leave a taken.
    const bool released = GiveTemp(fe, b) & GiveTemp(fe, a);
    return ok && released;
}

// Shifts the coordinate by the source's x and y times the stage's 2x2 matrix, samples at the
// result and copies the sample to the destination. The luminance form then scales the colour.
ULONG Bem(ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe, bool luminance) {
    if (!s || !node || !fe || node->src_count < 1) return 0;
    const ULONG n = RegOf(node->dst);
    uint64_t src = 0;
    // The source is resolved before the temporary is taken, so this early return has nothing to
    // release.
    if (!ScFeSrcFromToken(node->src[0], s, fe, &src)) return 0;
    ULONG t = 0;
    if (!TakeTemp(fe, &t)) return 0;
    Coord c;
    ULONG dst = 0, dkind = 0, dnum = 0;
    bool ok = CoordOf(fe, n, &c) && ScFeDstFromToken(node->dst, s, fe, &dst) &&
              ScFeMapDstRegister(node->dst, s, fe, &dkind, &dnum);
    const ULONG B = BumpReg(n);
    if (ok) {
        // First half of the sum: t.x = coord.x + src.x x B.x and t.y = coord.y + src.y x B.y.
        // SelectOf carries over the source's own swizzle.
        const uint64_t a[3] = {WithSelects(src, SelectOf(src, 0), SelectOf(src, 1), kZero, kZero),
                               HwConst(B, 0, 1, kZero, kZero), WithSelects(c.field, 0, 1, kZero, kZero)};
        // The second half adds the crossed terms src.y x B.w and src.x x B.z. With src = (0.5,
        // 0.25) and B = (1, 2, 3, 4) the total shift is (1.5, 2).
        const uint64_t b[3] = {WithSelects(src, SelectOf(src, 1), SelectOf(src, 0), kZero, kZero),
                               HwConst(B, 3, 2, kZero, kZero), Temp(t, 0, 1, kZero, kZero)};
        const uint64_t m[1] = {Temp(t)};
        ok = PutMarked(Plain(1), TempDst(t, 3), a, 3, c, s) && PutAlu(Plain(1), TempDst(t, 3), b, 3, s) &&
             PutTex(26, TempDst(t, 0xF), Temp(t, 0, 1, kZero, kZero), n, s) &&
             PutAlu(FromInst(16, node), dst, m, 1, s);
    }
    if (ok && luminance) {
        // rgb x (t(m).z x scale + offset), the alpha kept.
        const ULONG L = LuminanceReg(n);
        const ULONG z = SelectOf(src, 2);
        // The factor goes into t.x, which is free again because the sampled colour was already
        // copied out. With z = 0.5, scale 2 and offset 0.25 it is 1.25.
        const uint64_t l[3] = {WithSelects(src, z, z, z, z), HwConst(L, 0, 0, 0, 0), HwConst(L, 1, 1, 1, 1)};
        // The destination is read back and multiplied in place. The mask dst & 7 drops the w bit
        // and keeps whatever the instruction's mask allows of x, y and z.
        const uint64_t d[3] = {ScFeSrcField(dkind, dnum, 0, 1, 2, 3, 0), Temp(t, 0, 0, 0, 0), kFeConstZero};
        ok = PutAlu(Plain(1), TempDst(t, 1), l, 3, s) && PutAlu(Plain(1), ScFeDstField(dkind, dnum, dst & 7), d, 3, s);
    }
    const bool released = GiveTemp(fe, t);
    return ok && released;
}

}  // namespace

ULONG ScFeTexCoord(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    if (!s || !node || !fe) return 0;
    Coord c;
    ULONG kind = 0, num = 0;
    if (!CoordOf(fe, RegOf(node->dst), &c) || !ScFeMapDstRegister(node->dst, s, fe, &kind, &num)) return 0;
    ScFeRecord r = FromInst(16, node);
    r.w[2] |= 0x80000000u;
    // The coordinate's w is replaced by one, and all four components are written whatever mask the
    // token carries.
    const uint64_t slots[1] = {WithW(c.field, kOne)};
    return PutMarked(r, ScFeDstField(kind, num, 0xF), slots, 1, c, s);
}

ULONG ScFePs1TexKill(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    if (!s || !node || !fe) return 0;
    // The components to test come from the write mask in bits 16-19 of the destination token.
    ULONG sel[4];
    if (!KillSelects((node->dst >> 16) & 0xF, sel)) return 0;  // an empty mask tests nothing
    // The register type is split in the token: bits 28-30 are its low three bits and bits 11-12
    // its upper two. Token 0xB00F0001 gives type 3, the texture type, with register 1.
    const ULONG type = ((node->dst >> 28) & 7) | ((node->dst >> 8) & 0x18);
    ScFeRecord r = FromInst(20, node);
    uint64_t field = 0;
    // Cleared so that `input` is false for other register types and PutMarked then leaves their
    // record unmarked.
    Coord c = {};
    if (type == 3) {
        if (!CoordOf(fe, RegOf(node->dst), &c)) return 0;
        field = c.field;
    } else {
        ULONG kind = 0, num = 0;
        if (!ScFeMapSrcRegister(node->dst, s, fe, &kind, &num)) return 0;
        field = ScFeSrcField(kind, num, 0, 1, 2, 3, 0);
    }
    const uint64_t slots[1] = {WithSelects(field, sel[0], sel[1], sel[2], sel[3])};
    return PutMarked(r, 0, slots, 1, c, s);
}

ULONG ScFePs1Tex(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    if (!s || !node || !fe) return 0;
    // The instruction's control bits choose the texture operation. A result of 0 means there is
    // none for them, and the instruction is refused.
    const ULONG op = ScFeTexOpCode(ControlOf(node));
    Coord c;
    ULONG dst = 0;
    if (!op || !CoordOf(fe, RegOf(node->dst), &c) || !ScFeTexRegFromToken(node->dst, s, fe, &dst)) return 0;
    return PutTex(op, dst, c.field, c.n, s, &c);
}

namespace {
// The coordinate comes from the source register, while the sampler stage and the destination come
// from the destination register. With destination t2 and source t1, the selects 3, 0 sample stage
// 2 at (t1.w, t1.x).
ULONG Reg2(ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe, ULONG x, ULONG y, ULONG z) {
    if (!s || !node || !fe || node->src_count < 1) return 0;
    Coord c;
    ULONG dst = 0;
    if (!CoordOf(fe, RegOf(node->src[0]), &c) || !ScFeTexRegFromToken(node->dst, s, fe, &dst)) return 0;
    return PutTex(26, dst, WithSelects(c.field, x, y, z, kZero), RegOf(node->dst), s, &c);
}
}  // namespace

ULONG ScFeTexReg2Ar(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Reg2(s, n, fe, 3, 0, kZero); }
ULONG ScFeTexReg2Gb(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Reg2(s, n, fe, 1, 2, kZero); }
ULONG ScFeTexReg2Rgb(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Reg2(s, n, fe, 0, 1, 2); }

ULONG ScFeTexM3x2Pad(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    Front f;
    ULONG kind = 0, num = 0;
    if (!Begin(s, node, fe, &f) || !ScFeMapDstRegister(node->dst, s, fe, &kind, &num)) return 0;
    // The first row lands in x of the pad's own register. ScFeTexM3x2Tex and ScFeTexM3x2Depth find
    // it there as t(n - 1) and add the second row in y.
    return Dot(node, FromInst(2, node), ScFeDstField(kind, num, 1), f.c, f.src, true, s);
}

ULONG ScFeTexM3x3Pad(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    ULONG* pad = nullptr;
    if (!s || !node || !fe || node->src_count < 1 || !Pad(s, &pad)) return 0;
    const ULONG n = RegOf(node->dst);
    ULONG written = 0, b = 0;
    uint64_t src = 0;
    if (!Query(fe, n, &written) || !Bind(fe, n, &b) || !ScFeSrcFromToken(node->src[0], s, fe, &src)) return 0;
    // An unwritten t(n) is first copied whole from its input into its own register, so the dot
    // product below can read b in both cases.
    if (!written) {
        const Coord in = {ScFeSrcField(9, n + 2, 0, 1, 2, 3, 0), true, b, n};
        const uint64_t m[1] = {in.field};
        if (!PutMarked(Plain(16), TempDst(b, 0xF), m, 1, in, s)) return 0;
    }
    ULONG dst = 0, p = 0;
    // The count tells the rows apart: at 0 the result goes to x of this register, otherwise to y
    // of t(n - 1). In a block on t1, t2, t3 the pads write t1.x and t1.y, and the closing handler
    // writes t1.z.
    if (*pad == 0) {
        ULONG kind = 0, num = 0;
        if (!ScFeMapDstRegister(node->dst, s, fe, &kind, &num)) return 0;
        dst = ScFeDstField(kind, num, 1);
    } else if (n < 1 || !TexDst(fe, n - 1, 2, &dst, &p)) {
        return 0;
    }
    const uint64_t slots[2] = {Temp(b, 0, 1, 2, kOne), WithW(src, kOne)};
    if (!PutAlu(FromInst(2, node), dst, slots, 2, s)) return 0;
    // Counted only once the record is in, so a refused pad does not move the block on.
    ++*pad;
    return 1;
}

ULONG ScFeTexM3x2Tex(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    // Register 0 has no predecessor to hold the first row, and n - 1 would wrap.
    if (!s || !node || !fe || RegOf(node->dst) < 1) return 0;
    ULONG p = 0, pdst = 0, dst = 0;
    if (!TexDst(fe, RegOf(node->dst) - 1, 2, &pdst, &p)) return 0;
    Front f;
    if (!Begin(s, node, fe, &f) || !ScFeTexRegFromToken(node->dst, s, fe, &dst)) return 0;
    // The second row must be in p.y before the lookup reads p.xy. The sampler stage is that of
    // this instruction, not of the pad.
    return Dot(node, FromInst(2, node), pdst, f.c, f.src, true, s) && PutTex(26, dst, Temp(p, 0, 1, kOne, kOne), f.n, s);
}

namespace {
// The third row of a 3x3 block into p.z, p = the register of t(n - 2).
ULONG Row3(ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe, Front* f, ULONG* p) {
    ULONG* pad = nullptr;
    if (!Pad(s, &pad) || !node || RegOf(node->dst) < 2) return 0;
    ULONG pdst = 0;
    // The third row completes p.xyz. Past this point the pad count is cleared, so the next 3x3 pad
    // starts a new block.
    if (!TexDst(fe, RegOf(node->dst) - 2, 4, &pdst, p) || !Begin(s, node, fe, f)) return 0;
    *pad = 0;
    return Dot(node, FromInst(2, node), pdst, f->c, f->src, true, s);
}
}  // namespace

ULONG ScFeTexM3x3Tex(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    Front f;
    ULONG p = 0, dst = 0;
    // Row3 tests node itself but reads through s at once, so s and fe are tested first.
    if (!s || !fe || !Row3(s, node, fe, &f, &p) || !ScFeTexRegFromToken(node->dst, s, fe, &dst)) return 0;
    return PutTex(26, dst, Temp(p), f.n, s);
}

ULONG ScFeTexM3x3(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    Front f;
    ULONG p = 0, dst = 0;
    if (!s || !fe || !Row3(s, node, fe, &f, &p) || !ScFeDstFromToken(node->dst, s, fe, &dst)) return 0;
    // No lookup here: the three row results are the value, with w set to one.
    const uint64_t m[1] = {Temp(p, 0, 1, 2, kOne)};
    return PutAlu(Plain(16), dst, m, 1, s);
}

ULONG ScFeTexDp3(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    Front f;
    ULONG dst = 0;
    if (!Begin(s, node, fe, &f) || !ScFeDstFromToken(node->dst, s, fe, &dst)) return 0;
    return Dot(node, FromInst(2, node), dst, f.c, f.src, true, s);
}

ULONG ScFeTexDp3Tex(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    Front f;
    ULONG dst = 0, tdst = 0, b = 0;
    if (!Begin(s, node, fe, &f) || !ScFeDstFromToken(node->dst, s, fe, &dst) ||
        !ScFeTexRegFromToken(node->dst, s, fe, &tdst))
        return 0;
    // The dot product goes to the destination first; its register is then bound again to read the
    // result back as a one-dimensional coordinate.
    if (!Dot(node, FromInst(2, node), dst, f.c, f.src, false, s) || !Bind(fe, f.n, &b)) return 0;
    return PutTex(26, tdst, Temp(b, 0, kZero, kZero, kZero), f.n, s);
}

ULONG ScFeTexBem(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Bem(s, n, fe, false); }
ULONG ScFeTexBemL(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Bem(s, n, fe, true); }

// z = p.x, w = dot(coord(n), source); the destination gets 1 when w is 0,
// else z / w, through p.y (w), p.w (1 / w, then 0 when w is 0) and p.z.
ULONG ScFeTexM3x2Depth(void*, ScFeCompileState* s, ScFeInstNode* node, ScFrontEnd* fe) {
    if (!s || !node || !fe || RegOf(node->dst) < 1) return 0;
    ULONG p = 0, pdst = 0, dst = 0;
    if (!TexDst(fe, RegOf(node->dst) - 1, 2, &pdst, &p)) return 0;
    Front f;
    if (!Begin(s, node, fe, &f) || !ScFeDstFromToken(node->dst, s, fe, &dst)) return 0;
    // With z = 0.5 and w = 2, p.w becomes 0.5, the guard gives (0, 0.5) and the result is 0.5 x
    // 0.5 + 0 = 0.25. With w = 0 the guard discards the reciprocal and the result is 0.5 x 0 + 1 =
    // 1.
    const uint64_t rcp[1] = {Temp(p, 1, 1, 1, 1)};
    // -|w| >= 0 only for w = 0: then (z, w) = (1, 0), else (0, 1 / w).
    const uint64_t guard[3] = {Temp(p, 1, 1, 1, 1, 15), Const(kZero, kZero, kOne, kZero), Temp(p, 0, 1, kZero, 3)};
    const uint64_t div[3] = {Temp(p, 0, 0, 0, 0), Temp(p, 3, 3, 3, 3), Temp(p, 2, 2, 2, 2)};
    const uint64_t mov[1] = {Temp(p, 2, 2, 2, 2)};
    // The five records depend on each other in this order, since p.z and p.w are reused. Only the
    // last one is built from the instruction and writes the real destination.
    return Dot(node, Plain(2), pdst, f.c, f.src, true, s) && PutAlu(Plain(10), TempDst(p, 8), rcp, 1, s) &&
           PutAlu(Plain(12), TempDst(p, 0xC), guard, 3, s) && PutAlu(Plain(1), TempDst(p, 4), div, 3, s) &&
           PutAlu(FromInst(16, node), dst, mov, 1, s);
}

ULONG ScFeTexM3x3Spec(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Spec(s, n, fe, false); }
ULONG ScFeTexM3x3VSpec(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Spec(s, n, fe, true); }
