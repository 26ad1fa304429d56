// The check of an application's shader token stream (see shader_tokens.h).
// The instruction sets and register files are those of the Direct3D shader
// versions; the caps narrow the versions, the float constants of vertex
// shaders, the temporaries of the 2.0 versions and the colour outputs.
#include "UserModeDX/front/shader_tokens.h"

#include <cstring>

namespace {

// Versions that share opcodes and register files form one class: vertex 1.0 and 1.1 are Vs1, pixel
// 1.0 to 1.3 are Ps1, and pixel 1.4 stands apart.
enum class Cls { Vs1, Vs2, Ps1, Ps14, Ps2 };

// The form tells D3dShaderTokensValid which operands to consume after the opcode; a new form needs
// a case in its switch.
enum Form : uint8_t {
    kArith,  // destination and `srcs` sources (a destination-only texture op has 0)
    kFlow,   // `srcs` sources, no destination
    kNone,   // no parameter token
    kDef,    // constant destination, four values
    kDefI,   // integer constant destination, four values
    kDefB,   // boolean constant destination, one value
    kDcl,    // usage token, declared register
    kKill,   // texkill: one operand in the destination's form
};

// One opcode row. `srcs` counts sources without the destination and is read for kArith and kFlow
// alone; the other forms have a fixed operand list.
struct Op {
    uint16_t code;
    uint8_t form, srcs;
};

constexpr Op kVs1[] = {
    {0, kNone, 0},   {1, kArith, 1},  {2, kArith, 2},  {3, kArith, 2},  {4, kArith, 3},  {5, kArith, 2},
    {6, kArith, 1},  {7, kArith, 1},  {8, kArith, 2},  {9, kArith, 2},  {10, kArith, 2}, {11, kArith, 2},
    {12, kArith, 2}, {13, kArith, 2}, {14, kArith, 1}, {15, kArith, 1}, {16, kArith, 1}, {17, kArith, 2},
    {19, kArith, 1}, {20, kArith, 2}, {21, kArith, 2}, {22, kArith, 2}, {23, kArith, 2}, {24, kArith, 2},
    {31, kDcl, 0},   {78, kArith, 1}, {79, kArith, 1}, {81, kDef, 0},
};
// What vs_2_0 adds to vs_1_1.
constexpr Op kVs2[] = {
    {18, kArith, 3}, {25, kFlow, 1},  {26, kFlow, 2},  {27, kFlow, 2},  {28, kNone, 0},  {29, kNone, 0},
    {30, kFlow, 1},  {32, kArith, 2}, {33, kArith, 2}, {34, kArith, 3}, {35, kArith, 1}, {36, kArith, 1},
    {37, kArith, 3}, {38, kFlow, 1},  {39, kNone, 0},  {40, kFlow, 1},  {42, kNone, 0},  {43, kNone, 0},
    {46, kArith, 1}, {47, kDefB, 0},  {48, kDefI, 0},
};
// Codes 64 and 66 take no source here, one source each in kPs14, and 66 takes two in kPs2, so the
// pixel classes cannot share a table.
constexpr Op kPs1[] = {
    {0, kNone, 0},   {1, kArith, 1},  {2, kArith, 2},  {3, kArith, 2},  {4, kArith, 3},  {5, kArith, 2},
    {8, kArith, 2},  {9, kArith, 2},  {18, kArith, 3}, {64, kArith, 0}, {65, kKill, 0},  {66, kArith, 0},
    {67, kArith, 1}, {68, kArith, 1}, {69, kArith, 1}, {70, kArith, 1}, {71, kArith, 1}, {72, kArith, 1},
    {73, kArith, 1}, {74, kArith, 1}, {76, kArith, 2}, {77, kArith, 1}, {80, kArith, 3}, {81, kDef, 0},
    {82, kArith, 1}, {83, kArith, 1}, {84, kArith, 1}, {85, kArith, 1}, {86, kArith, 1}, {88, kArith, 3},
};
// 0xFFFD fits the 16-bit code field and is looked up like other opcodes; the comment code 0xFFFE
// is handled before the lookup.
constexpr Op kPs14[] = {
    {0, kNone, 0},   {1, kArith, 1},  {2, kArith, 2},  {3, kArith, 2},  {4, kArith, 3},     {5, kArith, 2},
    {8, kArith, 2},  {9, kArith, 2},  {18, kArith, 3}, {64, kArith, 1}, {65, kKill, 0},     {66, kArith, 1},
    {80, kArith, 3}, {81, kDef, 0},   {87, kArith, 0}, {88, kArith, 3}, {89, kArith, 2},    {0xFFFD, kNone, 0},
};
constexpr Op kPs2[] = {
    {0, kNone, 0},   {1, kArith, 1},  {2, kArith, 2},  {3, kArith, 2},  {4, kArith, 3},  {5, kArith, 2},
    {6, kArith, 1},  {7, kArith, 1},  {8, kArith, 2},  {9, kArith, 2},  {10, kArith, 2}, {11, kArith, 2},
    {14, kArith, 1}, {15, kArith, 1}, {18, kArith, 3}, {19, kArith, 1}, {20, kArith, 2}, {21, kArith, 2},
    {22, kArith, 2}, {23, kArith, 2}, {24, kArith, 2}, {31, kDcl, 0},   {32, kArith, 2}, {33, kArith, 2},
    {35, kArith, 1}, {36, kArith, 1}, {37, kArith, 3}, {65, kKill, 0},  {66, kArith, 2}, {81, kDef, 0},
    {88, kArith, 3}, {90, kArith, 3},
};

// Linear search. `out` is written on a hit alone, so a caller must not read it after false.
template <size_t N>
bool Lookup(const Op (&table)[N], ULONG code, Op* out) {
    for (const Op& o : table)
        if (o.code == code) {
            *out = o;
            return true;
        }
    return false;
}

// Vs2 accepts the union of two tables, with kVs1 searched first: an opcode listed in both would
// get its kVs1 operands.
bool Find(Cls c, ULONG code, Op* out) {
    switch (c) {
    case Cls::Vs1: return Lookup(kVs1, code, out);
    case Cls::Vs2: return Lookup(kVs1, code, out) || Lookup(kVs2, code, out);
    case Cls::Ps1: return Lookup(kPs1, code, out);
    case Cls::Ps14: return Lookup(kPs14, code, out);
    case Cls::Ps2: return Lookup(kPs2, code, out);
    }
    return false;
}

// The top bit separates operand tokens from instruction tokens, which is how the parser finds the
// end of a 1.x instruction.
constexpr ULONG kEndToken = 0x0000FFFF, kCommentOp = 0xFFFE, kParamBit = 0x80000000u, kRelativeBit = 1u << 13;

// Register types of the token format.
enum : ULONG {
    kTemp = 0, kInput = 1, kConst = 2, kAddrOrTexture = 3, kRastOut = 4, kAttrOut = 5, kTexCrdOut = 6,
    kConstInt = 7, kColorOut = 8, kDepthOut = 9, kSampler = 10, kConstBool = 14, kLoop = 15, kLabel = 18,
};
// The type is split over the token: bits 28-30 hold its low three bits and bits 11-12 its upper
// two. For 0xA0000800 that is 2 | 8 = 10, a sampler.
ULONG TypeOf(ULONG t) { return ((t >> 28) & 7) | ((t >> 8) & 0x18); }
ULONG NumOf(ULONG t) { return t & 0x7FF; }

enum class Role { Dst, Src, Def, DefI, DefB, Dcl, Kill };

// Holds the limits by reference, so it must not outlive the caller's D3dShaderLimits.
struct Checker {
    Cls cls;
    const D3dShaderLimits& lim;

    bool Vertex() const { return cls == Cls::Vs1 || cls == Cls::Vs2; }

    // Temporaries, inputs, constants and texture registers a source may read.
    bool SourceFits(ULONG type, ULONG n) const {
        switch (cls) {
        case Cls::Vs1:
        case Cls::Vs2: {
            const bool v2 = cls == Cls::Vs2;
            switch (type) {
            // The 1.x versions have a fixed 12 temporaries; the caps count applies to 2.0 alone,
            // so it may stay 0 on a device without 2.0.
            case kTemp: return n < (v2 ? lim.vs_temps : 12);
            case kInput: return n < 16;
            case kConst: return n < lim.vs_floats;
            case kConstInt: case kConstBool: return v2 && n < 16;
            case kLoop: return v2 && n == 0;
            // Flow opcodes pass their label through the source check as well, which is why a label
            // counts as readable here.
            case kLabel: return v2 && n < 16;
            default: return false;
            }
        }
        case Cls::Ps1:
            return (type == kTemp && n < 2) || (type == kInput && n < 2) || (type == kConst && n < 8) ||
                   (type == kAddrOrTexture && n < 4);
        case Cls::Ps14:
            return (type == kTemp && n < 6) || (type == kInput && n < 2) || (type == kConst && n < 8) ||
                   (type == kAddrOrTexture && n < 6);
        case Cls::Ps2:
            return (type == kTemp && n < lim.ps_temps) || (type == kInput && n < 2) || (type == kConst && n < 32) ||
                   (type == kAddrOrTexture && n < 8) || (type == kSampler && n < 16);
        }
        return false;
    }

    // Register type 3 is the address register in vertex shaders, where just number 0 exists, but a
    // writable texture register in Ps1.
    bool DestFits(ULONG type, ULONG n) const {
        switch (cls) {
        case Cls::Vs1:
        case Cls::Vs2:
            switch (type) {
            case kTemp: return n < (cls == Cls::Vs2 ? lim.vs_temps : 12);
            case kAddrOrTexture: return n == 0;
            case kRastOut: return n < 3;
            case kAttrOut: return n < 2;
            case kTexCrdOut: return n < 8;
            default: return false;
            }
        case Cls::Ps1: return (type == kTemp && n < 2) || (type == kAddrOrTexture && n < 4);
        case Cls::Ps14: return type == kTemp && n < 6;
        case Cls::Ps2:
            return (type == kTemp && n < lim.ps_temps) || (type == kColorOut && n < lim.ps_outputs) ||
                   (type == kDepthOut && n == 0);
        }
        return false;
    }

    // Judges a token by its register type and number alone; relative addressing is handled by the
    // caller.
    bool Fits(Role role, ULONG t) const {
        const ULONG type = TypeOf(t), n = NumOf(t);
        switch (role) {
        case Role::Src: return SourceFits(type, n);
        case Role::Dst: return DestFits(type, n);
        case Role::Kill:
            // texkill names a texture coordinate register, or from 1.4 on a temporary. Ps14 thus
            // takes t0-t5 or r0-r5, while Ps1 takes t0-t3 and no temporary.
            return type == kAddrOrTexture ? n < (cls == Cls::Ps1 ? 4u : cls == Cls::Ps14 ? 6u : 8u)
                                          : type == kTemp && cls != Cls::Ps1 && DestFits(type, n);
        // A definition must land inside the constant file that sources may read, so these bounds
        // match those in SourceFits.
        case Role::Def: return type == kConst && (Vertex() ? n < lim.vs_floats : n < (cls == Cls::Ps2 ? 32u : 8u));
        case Role::DefI: return type == kConstInt && n < 16;
        case Role::DefB: return type == kConstBool && n < 16;
        case Role::Dcl:
            if (Vertex()) return type == kInput && n < 16;
            return (type == kAddrOrTexture && n < 8) || (type == kInput && n < 2) || (type == kSampler && n < 16);
        }
        return false;
    }
};

// `pos` is the next unread token and stays at or below `n`. Param tests the bound before it reads,
// so it is false at the end of the stream.
struct Reader {
    const ULONG* t;
    ULONG n, pos;
    bool Param() const { return pos < n && (t[pos] & kParamBit); }
};

}  // namespace

D3dShaderLimits D3dShaderLimitsOf(const D3DCAPS9* caps9, const D3DCAPS8* caps8, bool d3d9) {
    // Starts from zero: when the caps structure for the runtime is missing, both versions stay 0
    // and D3dShaderTokensValid refuses every shader.
    D3dShaderLimits l = {};
    if (d3d9 && caps9) {
        l.vs_version = caps9->common.VertexShaderVersion;
        l.vs_floats = caps9->common.MaxVertexShaderConst;
        l.vs_temps = caps9->VS20Caps.NumTemps;
        l.ps_version = caps9->common.PixelShaderVersion;
        l.ps_temps = caps9->PS20Caps.NumTemps;
        l.ps_outputs = caps9->NumSimultaneousRTs;
    } else if (!d3d9 && caps8) {
        l.vs_version = caps8->VertexShaderVersion;
        l.vs_floats = caps8->MaxVertexShaderConst;
        l.ps_version = caps8->PixelShaderVersion;
    }
    return l;
}

// Walks the stream one instruction at a time and succeeds only on reaching the end token; the
// first token, operand or length that does not fit ends the walk with false.
bool D3dShaderTokensValid(const D3dShaderLimits& lim, bool pixel, const void* tokens, ULONG bytes) {
    // The shortest stream is a version token and an end token, 8 bytes.
    if (!tokens || bytes < 8) return false;
    // A trailing partial token is left out: 11 bytes count as 2 tokens.
    const ULONG n = bytes / 4;
    const ULONG* t = static_cast<const ULONG*>(tokens);
    const ULONG version = t[0];
    Cls cls;
    if (pixel) {
        // The shader kind sits in the high half of the version token, so plain comparison orders
        // versions of one kind. With a limit of 0xFFFF0104, 0xFFFF0200 is refused; a limit of 0
        // refuses all.
        if (version < 0xFFFF0100 || version > lim.ps_version) return false;
        if (version <= 0xFFFF0103) cls = Cls::Ps1;
        else if (version == 0xFFFF0104) cls = Cls::Ps14;
        else if (version == 0xFFFF0200) cls = Cls::Ps2;
        else return false;
    } else {
        if (version < 0xFFFE0100 || version > lim.vs_version) return false;
        if (version <= 0xFFFE0101) cls = Cls::Vs1;
        else if (version == 0xFFFE0200) cls = Cls::Vs2;
        else return false;
    }
    const bool v2 = cls == Cls::Vs2 || cls == Cls::Ps2;
    const Checker check{cls, lim};
    // Parsing starts behind the version token.
    Reader r{t, n, 1};
    while (r.pos < n) {
        const ULONG tok = t[r.pos++];
        if (tok == kEndToken) return true;
        // Each instruction has consumed its operands by now, so a parameter token in this place
        // belongs to none.
        if (tok & kParamBit) return false;
        const ULONG code = tok & 0xFFFF;
        if (code == kCommentOp) {
            const ULONG skip = (tok >> 16) & 0x7FFF;
            // `pos` never exceeds `n`, so the subtraction cannot wrap, whereas adding first could
            // run past the end. With n = 10 and pos = 4, a skip of 6 is accepted and 7 is refused.
            if (skip > n - r.pos) return false;
            r.pos += skip;
            continue;
        }
        Op op;
        if (!Find(cls, code, &op)) return false;
        // Remembered so that the length check below can count the tokens consumed, address
        // registers included.
        const ULONG start = r.pos;
        // One register operand of a role; a relatively addressed source
        // reads a constant (vs_2_0: its address register follows).
        auto operand = [&](Role role) {
            if (!r.Param()) return false;
            const ULONG p = t[r.pos++];
            if (!check.Fits(role, p)) return false;
            if (!(p & kRelativeBit)) return true;
            // The base register has passed its range check above. Relative addressing is then
            // accepted for constants read by a vertex shader, and refused for destinations,
            // definitions and pixel shaders.
            if (role != Role::Src || !check.Vertex() || TypeOf(p) != kConst) return false;
            // vs_1_x has a single address register, implied by the bit, so no further token
            // follows.
            if (cls == Cls::Vs1) return true;
            if (!r.Param()) return false;
            const ULONG a = t[r.pos++];
            return NumOf(a) == 0 && (TypeOf(a) == kAddrOrTexture || TypeOf(a) == kLoop);
        };
        // Raw value tokens (definitions, declaration usage).
        auto values = [&](ULONG count) {
            // Values are counted, not tested for the parameter bit, because raw data may have any
            // top bit: the float -1.0 is 0xBF800000, while 1.0 is 0x3F800000.
            if (count > n - r.pos) return false;
            r.pos += count;
            return true;
        };
        bool ok = true;
        switch (op.form) {
        case kNone: break;
        case kArith:
            ok = operand(Role::Dst);
            // The loop stops at the first bad operand, so a failed read is not followed by others.
            for (ULONG i = 0; ok && i < op.srcs; ++i) ok = operand(Role::Src);
            break;
        case kFlow:
            for (ULONG i = 0; ok && i < op.srcs; ++i) ok = operand(Role::Src);
            break;
        case kKill: ok = operand(Role::Kill); break;
        case kDef: ok = operand(Role::Def) && values(4); break;
        case kDefI: ok = operand(Role::DefI) && values(4); break;
        case kDefB: ok = operand(Role::DefB) && values(1); break;
        // The usage token is skipped as a raw value, then checked through `start` for its
        // parameter bit; the declared register follows it.
        case kDcl: ok = values(1) && r.pos > start && (t[start] & kParamBit) && operand(Role::Dcl); break;
        }
        if (!ok) return false;
        // The instruction carries exactly its operands: the 2.0 versions
        // say how many in the instruction token, the earlier ones end at
        // the next instruction token.
        if (v2 ? ((tok >> 24) & 0xF) != r.pos - start : r.Param()) return false;
    }
    return false;  // no end token
}
