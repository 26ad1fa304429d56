// The fragment program grammar and the fragment register assignment.
#include "OpenGLCore/program/fp_grammar.h"

#include <cstring>
#include <utility>
#include <vector>

#include "OpenGLCore/program/pc_emit.h"
#include "OpenGLCore/program/pc_parse.h"
#include "OpenGLCore/program/pc_scan.h"
#include "OpenGLCore/program/pc_state.h"

namespace {

// Each kind is a single bit, yet the code compares kinds with == and switch, so a symbol holds
// exactly one at a time. Changing the kind, as FinishColour does, replaces it instead of adding a
// bit.
constexpr uint32_t kKindOption = 1, kKindAttrib = 2, kKindParam = 4, kKindTemp = 8, kKindOutput = 16,
                   kKindAlias = 32;

// Attribute rows (the built-in declaration rows): 0 position, 1 primary
// colour, 2 secondary colour, 3 fog coordinate, 4 + n texture coordinate n.
constexpr uint32_t kRowPosition = 0, kRowColor0 = 1, kRowColor1 = 2, kRowFog = 3, kRowTexcoord = 4;
// Output bindings: the colour and the depth.
constexpr uint32_t kOutColor = 1, kOutDepth = 13;

// Member and keyword codes of the fragment scanner.
enum : int {
    // These values must equal what the scanner returns for the keywords. Names without a value
    // count up from the last explicit one, so kFDepth is 275 + 19 = 294; inserting a name shifts
    // those after it, up to the next explicit value.
    kFColor = 265, kFPrimary, kFSecondary, kFTexcoord, kFFogcoord, kFPosition, kFEnv = 272, kFLocal,
    kFMaterial = 275, kFAmbient, kFDiffuse, kFSpecular, kFEmission, kFShininess, kFFront, kFBack, kFLight,
    kFLightModel, kFLightProd, kFAttenuation, kFSpot, kFDirection, kFHalf, kFSceneColor, kFTexEnv, kFFog,
    kFParams, kFDepth, kFRange, kFMatrix, kFModelview, kFProjection, kFMvp, kFPalette = 301, kFInverse,
    // Only the first texture target has a name. The kTex case accepts the five consecutive codes
    // from here, 372 to 376.
    kFTranspose, kFInvtrans, kFRow, kFTarget1D = 372,
};

// The operand layout that Instruction parses after the opcode. kSinCos reads one scalar like
// kScalar but gains two constant sources; kPower reads two scalars; kKill is the one form without
// a destination.
enum Form { kVector, kScalar, kSinCos, kPower, kTwo, kThree, kTex, kKill, kSwz };

// The instruction keywords by groups: the plain keywords from `first`, the
// "_SAT" ones from `sat` (0: none), in the order of `ops`.
struct OpGroup {
    // Both runs hold `count` consecutive token codes in the same order, so one index into `ops`
    // serves the plain and the saturating keyword.
    int first, sat;
    Form form;
    uint32_t count;
    // The kTwo group fills all twelve places; a longer group needs a larger array.
    uint32_t ops[12];
};
const OpGroup kGroups[] = {
    {307, 312, kVector, 5, {35, 103, 19, 16, 1}},
    {317, 329, kTwo, 12, {2, 8, 9, 102, 17, 11, 10, 5, 13, 107, 3, 33}},
    {341, 344, kThree, 3, {88, 18, 4}},
    {347, 354, kScalar, 7, {106, 14, 15, 6, 7, 105, 37}},
    {361, 362, kPower, 1, {32}},
    {363, 366, kTex, 3, {66, 66, 66}},
    {369, 0, kKill, 1, {65}},
    {370, 371, kSwz, 1, {104}},
};

struct OpInfo {
    uint32_t opcode;
    Form form;
    bool sat;
    uint32_t mode;  // TEX 0, TXP 1, TXB 2
};

// Writes *out only on a match. Statement relies on the false return to go on to the declaration
// keywords.
bool LookupOp(int tok, OpInfo* out) {
    for (const OpGroup& g : kGroups) {
        const bool plain = tok >= g.first && tok < g.first + int(g.count);
        const bool sat = g.sat && tok >= g.sat && tok < g.sat + int(g.count);
        if (!plain && !sat) continue;
        // Token 331 lies in the saturating run that starts at 329, so i = 2 and the opcode is
        // ops[2] = 9 of the two-source group.
        const uint32_t i = uint32_t(tok - (plain ? g.first : g.sat));
        Form form = g.form;
        const uint32_t op = g.ops[i];
        // These three share the token run of the scalar instructions but need the series constants
        // as extra sources, so their form is changed here instead of splitting the run.
        if (form == kScalar && (op == 105 || op == 106 || op == 37)) form = kSinCos;
        *out = OpInfo{op, form, sat, form == kTex ? i : 0};
        return true;
    }
    return false;
}

// Both tables are filled by position, so their order has to follow the fields of PcTokenCodes and
// PcMemberCodes. Through them the shared parser base recognises this scanner's codes.
const PcTokenCodes kFpCodes = {&__glArbFpLex, kFpInteger, kFpFloat, kFpSelector, kFpDotDot, kFpState, kFpProgram};
const PcMemberCodes kFpMembers = {
    kFMatrix, kFModelview, kFProjection, kFMvp, kFpTexture, kFPalette, kFInverse, kFInvtrans, kFRow,
    kFMaterial, kFAmbient, kFSpecular, kFShininess, kFFront, kFBack,
    kFLight, kFPosition, kFHalf, kFAttenuation, kFSpot, kFDirection,
    kFLightModel, kFSceneColor, kFLightProd, kFFog, kFColor, kFParams, kFEnv, kFLocal,
};

// The series constants the sine and cosine instructions read.
const float kSinCos1[4] = {-1.5500992e-06f, -2.1701389e-05f, 0.0026041667f, 0.00026041668f};
const float kSinCos2[4] = {-0.020833334f, -0.125f, 1.0f, 0.5f};

struct Parser : PcParseBase {
    // Set once a destination writes the colour output with less than the full mask; FinishColour
    // reads it after the last statement.
    bool colour_partial = false;

    explicit Parser(ProgramCompiler* c) : PcParseBase(c, &kFpCodes, &kFpMembers) {}

    // Follows a chain of aliases to the real symbol, since an ALIAS may name another alias. Gives
    // null for a null symbol, a broken chain, or one still unresolved after 4096 steps, so callers
    // must test the result before using its kind.
    PcSymbol* Resolve(PcSymbol* s) {
        for (int i = 0; s && s->kind == kKindAlias && i < 4096; ++i) s = s->alias;
        return s && s->kind != kKindAlias ? s : nullptr;
    }

    // ---- bindings ----

    // fragment.<...>: the attribute row.
    bool FragAttrib(uint32_t* row) {
        // Used both by ATTRIB declarations and by operands that name a binding directly. On
        // success the whole binding has been consumed and the current token is the one after it.
        if (!Expect(kFpFragment) || !Expect('.')) return false;
        const int m = tok;
        Next();
        int32_t n = 0;
        switch (m) {
            case kFColor:
                *row = kRowColor0;
                // The part after the colour is optional: a bare fragment.color is the primary
                // colour, row 1, and fragment.color.secondary is row 2.
                if (tok == '.') {
                    Next();
                    if (tok != kFPrimary && tok != kFSecondary) return Fail(kPcErrUnrecognised);
                    *row = tok == kFSecondary ? kRowColor1 : kRowColor0;
                    Next();
                }
                return true;
            case kFTexcoord:
                // The index is limited to 7, which keeps the row below the 12 entries of `rows` in
                // FinishFragmentSymbols. For example, fragment.texcoord[3] becomes row 4 + 3 = 7.
                if (!OptIndex(&n, 7)) return false;
                *row = kRowTexcoord + uint32_t(n);
                return true;
            case kFFogcoord: *row = kRowFog; return true;
            case kFPosition: *row = kRowPosition; return true;
            default: return Fail(kPcErrUnrecognised);
        }
    }
    // result.color or result.depth.
    bool ResultBinding(uint32_t* out) {
        if (!Expect(kFpResult) || !Expect('.')) return false;
        if (tok != kFColor && tok != kFDepth) return Fail(kPcErrUnrecognised);
        *out = tok == kFColor ? kOutColor : kOutDepth;
        Next();
        return true;
    }
    // The program's colour output, made on first use.
    PcSymbol* ColourOutput() {
        // There must be just one colour symbol: each result.color and each name declared for it
        // leads here, so FinishColour can redirect all colour writes by changing this one symbol.
        if (pc->stats.output) return pc->stats.output;
        PcSymbol* s = __glPcDeclareSymbol(pc, "OUTPUT");
        if (!s || __glPcSetSymbolField(pc, s, kSymKind, kKindOutput) != 0) return nullptr;
        s->builtin_row = kOutColor;
        pc->stats.output = s;
        return s;
    }
    // The fragment language's own state items: texture environment
    // colours and the depth range.
    bool ExtraState(int item, uint32_t* word) override {
        // Called through the base parser for state items it leaves to the language. The texture
        // environment takes a unit up to 7 and must end in .color; the depth item must end in
        // .range.
        int32_t n = 0;
        if (item == kFTexEnv) {
            if (!OptIndex(&n, 7) || !Expect('.') || !Expect(kFColor)) return false;
            *word = PcStateWord(kPcStateTexEnv, 1, uint32_t(n), 0);
            return true;
        }
        if (item == kFDepth) {
            if (!Expect('.') || !Expect(kFRange)) return false;
            *word = PcStateWord(kPcStateDepth, 1, 0, 0);
            return true;
        }
        return Fail(kPcErrUnrecognised);
    }
    // Makes an unnamed parameter with one literal element. No register is chosen here;
    // FinishFragmentSymbols later lets equal elements share one, so repeated sine instructions
    // need not use new constants each time.
    PcSymbol* Literal(const float c[4]) {
        PcSymbol* s = Implied('p', kKindParam);
        PcBindingElement* e = s ? AddElement(s) : nullptr;
        if (!e) return nullptr;
        e->word[0] = kPcElemLiteral;
        std::memcpy(e->comp, c, 16);
        return s;
    }

    // ---- operands ----

    bool SrcReg(PcSymbol** sym, int32_t* element) {
        *element = 0;
        // A named operand must already be declared and resolve to an attribute, parameter or
        // temporary. Outputs and option names are refused, so a program can't read back its
        // result.
        if (tok == kFpIdent) {
            PcSymbol* s = __glPcFindSymbol(pc, text);
            if (!s) return Fail(kPcErrUndefined);
            s = Resolve(s);
            Next();
            if (!s || (s->kind != kKindAttrib && s->kind != kKindParam && s->kind != kKindTemp))
                return FailBack(kPcErrKindConflict);
            if (tok == '[') {
                // Only parameters may be indexed, and only by an integer within the declared
                // elements. As the index is known while parsing, the elements need no consecutive
                // registers later.
                if (s->kind != kKindParam) return FailBack(kPcErrKindConflict);
                Next();
                int32_t n = 0;
                if (!Integer(&n, 0, int32_t(s->element_count) - 1) || !Expect(']')) return false;
                *element = n;
            }
            *sym = s;
            return true;
        }
        if (tok == kFpFragment) {
            uint32_t row = 0;
            if (!FragAttrib(&row)) return false;
            // Each direct use of a binding makes its own attribute symbol. Several symbols may
            // therefore carry the same row; the row flags in FinishFragmentSymbols still yield one
            // declaration.
            PcSymbol* s = Implied('v', kKindAttrib);
            if (!s) return Fail(kPcErrFixedPool);
            s->builtin_row = row;
            *sym = s;
            return true;
        }
        return ImpliedParam(sym);
    }
    bool Source(PcInstruction* in, bool scalar) {
        // The order follows the operand's text: sign, register, then selector. The operand is
        // attached only after all three have parsed.
        const uint32_t negate = Sign();
        PcSymbol* s = nullptr;
        int32_t element = 0;
        if (!SrcReg(&s, &element)) return false;
        uint32_t swizzle = 0;
        if (!SourceSelector(scalar, &swizzle)) return false;
        return AddSource(in, s, element, swizzle, negate);
    }
    bool AddSource(PcInstruction* in, PcSymbol* s, int32_t element, uint32_t swizzle, uint32_t negate) {
        PcSourceOperand* op = __glPcNewSourceOperand(pc, s, element);
        if (!op) return Fail(kPcErrFixedPool);
        op->swizzle = swizzle;
        op->negate = negate;
        // Sources are appended, so the order of AddSource calls fixes their positions. The forms
        // here add three at most.
        in->src[in->source_count++] = op;
        return true;
    }
    bool Dest(PcInstruction* in) {
        PcSymbol* s = nullptr;
        // A name must resolve to a temporary or an output. Without a name the operand must be a
        // result binding, where the colour gives the shared symbol and each depth use an output
        // symbol of its own.
        if (tok == kFpIdent) {
            s = __glPcFindSymbol(pc, text);
            if (!s) return Fail(kPcErrUndefined);
            s = Resolve(s);
            Next();
            if (!s || (s->kind != kKindTemp && s->kind != kKindOutput)) return FailBack(kPcErrKindConflict);
        } else {
            uint32_t out = 0;
            if (!ResultBinding(&out)) return false;
            s = out == kOutColor ? ColourOutput() : Implied('r', kKindOutput);
            if (!s) return Fail(kPcErrFixedPool);
            s->builtin_row = out;
        }
        uint32_t mask = 0xF;
        if (tok == kFpSelector) {
            if (!__glPcParseWriteMask(text, &mask)) return Fail(kPcErrWriteMask);
            Next();
        }
        // Names declared for result.color have been resolved by now, so comparing with the shared
        // symbol also catches a partial write through such a name.
        if (s == pc->stats.output && mask != 0xF) colour_partial = true;
        in->dest = __glPcNewDestOperand(pc, s, 0);
        if (!in->dest) return Fail(kPcErrFixedPool);
        in->dest->mask = mask;
        return true;
    }

    // ---- instructions ----

    bool Instruction(const OpInfo& op) {
        Next();
        // The instruction joins the program before its operands are parsed, so a later error
        // leaves it incomplete; the false return is what marks the program as failed.
        PcInstruction* in = __glPcNewInstruction(pc, op.opcode);
        if (!in) return Fail(kPcErrFixedPool);
        if (op.sat) in->result_modifier = 1;
        // Kill has a source but no destination, so it must leave before Dest, which would refuse
        // an attribute or parameter.
        if (op.form == kKill) return Source(in, false);
        if (!Dest(in) || !Expect(',')) return false;
        switch (op.form) {
            case kVector: return Source(in, false);
            case kScalar: return Source(in, true);
            case kPower: return Source(in, true) && Expect(',') && Source(in, true);
            case kTwo:
                if (op.opcode == 33 && (in->dest->mask & 7)) in->dest->mask &= 7;  // XPD writes x, y, z
                return Source(in, false) && Expect(',') && Source(in, false);
            // For CMP the sources are first stored as written and then reordered: a, b, c ends up
            // as a, c, b. The other two instructions of this form keep their order.
            case kThree:
                if (!Source(in, false) || !Expect(',') || !Source(in, false) || !Expect(',') || !Source(in, false))
                    return false;
                // CMP chooses the second source where the first is negative;
                // the stream's compare chooses its second where it is not.
                if (op.opcode == 88) std::swap(in->src[1], in->src[2]);
                return true;
            case kSinCos: {
                if (op.opcode == 37 && (in->dest->mask & 3)) in->dest->mask &= 3;  // SCS writes x and y
                if (!Source(in, true)) return false;
                // The two literals follow the angle, so src[0] is the angle, src[1] kSinCos1 and
                // src[2] kSinCos2.
                PcSymbol* a = Literal(kSinCos1);
                PcSymbol* b = Literal(kSinCos2);
                if (!a || !b) return Fail(kPcErrFixedPool);
                return AddSource(in, a, 0, kPcIdentitySwizzle, 0) && AddSource(in, b, 0, kPcIdentitySwizzle, 0);
            }
            case kTex: {
                // All three texture keywords share opcode 66; the mode taken from their place in
                // the group is what tells them apart.
                in->control = op.mode;
                int32_t unit = 0;
                if (!Source(in, false) || !Expect(',') || !Expect(kFpTexture) || !OptIndex(&unit, 7) ||
                    !Expect(','))
                    return false;
                if (tok < kFTarget1D || tok > kFTarget1D + 4) return Fail(kPcErrUnrecognised);
                in->tex_unit = uint8_t(unit);
                // The target is stored counting from 1: token 372 gives 1 and token 376 gives 5.
                in->tex_target = uint8_t(tok - kFTarget1D + 1);
                Next();
                return true;
            }
            case kSwz: {
                PcSymbol* s = nullptr;
                int32_t element = 0;
                uint32_t word = 0;
                // SrcReg is called directly because the signs and component choices come from the
                // extended swizzle, not from a sign or selector on the register. They go into
                // `word`, while the operand itself keeps the identity swizzle and no negation.
                if (!SrcReg(&s, &element) || !ExtSwizzle(kFpIdent, true, &word)) return false;
                if (!AddSource(in, s, element, kPcIdentitySwizzle, 0)) return false;
                in->src[0]->word = word;
                return true;
            }
            default: return Fail(kPcErrUnrecognised);
        }
    }

    // ---- declarations ----

    bool Statement() {
        OpInfo op{};
        // Instructions are tried first, as their keywords need no further test. What remains is a
        // TEMP list or one of the four declarations that share the shape "name = ...".
        if (LookupOp(tok, &op)) return Instruction(op);
        const int t = tok;
        if (t == kFpTemp) {
            Next();
            for (;;) {
                if (tok != kFpIdent) return Fail(kPcErrUnrecognised);
                if (!Declare(text, kKindTemp)) return false;
                Next();
                if (tok != ',') return true;
                Next();
            }
        }
        if (t != kFpAttrib && t != kFpParam && t != kFpOutput && t != kFpAlias) return Fail(kPcErrUnrecognised);
        Next();
        if (tok != kFpIdent) return Fail(kPcErrUnrecognised);
        char name[kPcTokenTextBytes];
        // `text` holds the current token only, so the name is copied before Next replaces it. The
        // symbol is declared after the right side has parsed.
        std::memcpy(name, text, sizeof name);
        if (__glPcFindSymbol(pc, name)) return Fail(kPcErrDuplicate);
        Next();
        // Three cases reach ParamInit: -1 for no brackets, 0 for empty brackets, and the written
        // count, at least 1, for a sized array.
        int32_t size = -1;
        if (t == kFpParam && tok == '[') {
            Next();
            size = 0;
            if (tok == kFpInteger && !Integer(&size, 1, int32_t(kPcMaxConstantRegisters))) return false;
            if (!Expect(']')) return false;
        }
        if (!Expect('=')) return false;
        if (t == kFpAttrib) {
            uint32_t row = 0;
            if (!FragAttrib(&row)) return false;
            PcSymbol* s = Declare(name, kKindAttrib);
            if (!s) return false;
            s->builtin_row = row;
            return true;
        }
        if (t == kFpOutput) {
            uint32_t out = 0;
            if (!ResultBinding(&out)) return false;
            // An alias is used instead of a second output symbol, so that writes by this name and
            // by result.color reach the same symbol.
            if (out == kOutColor) {  // a name for the shared colour output
                PcSymbol* colour = ColourOutput();
                PcSymbol* s = colour ? Declare(name, kKindAlias) : nullptr;
                if (!s) return Fail(kPcErrFixedPool);
                s->alias = colour;
                return true;
            }
            PcSymbol* s = Declare(name, kKindOutput);
            if (!s) return false;
            s->builtin_row = out;
            return true;
        }
        if (t == kFpAlias) {
            if (tok != kFpIdent) return Fail(kPcErrUnrecognised);
            // The target must exist before the new name is declared. An alias therefore can't name
            // itself or a later symbol, and chains can't form a loop.
            PcSymbol* target = __glPcFindSymbol(pc, text);
            if (!target) return Fail(kPcErrUndefined);
            Next();
            PcSymbol* s = Declare(name, kKindAlias);
            if (!s) return false;
            s->alias = target;
            return true;
        }
        PcSymbol* s = Declare(name, kKindParam);
        if (!s) return false;
        return ParamInit(s, size, kPcMaxConstantRegisters);
    }

    // A colour output written with a partial mask becomes a temporary of
    // its own, copied whole into a new colour output at the end.
    bool FinishColour() {
        // Runs after all statements, when each colour write already points at the former symbol.
        // Changing that symbol's kind turns those writes into writes of a temporary:
        // result.color.xyz and result.color.w both fill it, and one move then copies it to the new
        // output.
        if (!colour_partial) return true;
        PcSymbol* former = pc->stats.output;
        PcSymbol* out = __glPcDeclareSymbol(pc, "_OUTPUT_C");
        if (!out || __glPcSetSymbolField(pc, former, kSymKind, kKindTemp) != 0 ||
            __glPcSetSymbolField(pc, out, kSymKind, kKindOutput) != 0)
            return Fail(kPcErrFixedPool);
        out->builtin_row = kOutColor;
        // Later users of the colour output must find the new symbol, as the former one is now a
        // temporary.
        pc->stats.output = out;
        PcInstruction* mov = __glPcNewInstruction(pc, 1);
        if (!mov) return Fail(kPcErrFixedPool);
        mov->dest = __glPcNewDestOperand(pc, out, 0);
        return mov->dest && AddSource(mov, former, 0, kPcIdentitySwizzle, 0);
    }

    bool Program() {
        Next();
        // Options are accepted only ahead of the first statement. Each is stored as a symbol, so
        // naming one twice fails, and its name can't be declared again by the program.
        while (tok == kFpOption) {
            Next();
            if (tok != kFpIdent) return Fail(kPcErrUnrecognised);
            if (__glPcFindSymbol(pc, text)) return Fail(kPcErrKeyword);
            PcSymbol* option = __glPcDeclareSymbol(pc, text);
            if (!option || __glPcSetSymbolField(pc, option, kSymKind, kKindOption) != 0)
                return Fail(kPcErrFixedPool);
            Next();
            if (!Expect(';')) return false;
        }
        while (tok != kFpEnd) {
            if (tok == 0) return Fail(kPcErrUnrecognised);
            if (!Statement() || !Expect(';')) return false;
        }
        // The colour copy has to be added before the end instruction, which must come last.
        if (!FinishColour()) return false;
        return __glPcNewInstruction(pc, kPcOpEnd) != nullptr || Fail(kPcErrFixedPool);
    }
};

// ---- register assignment ----

bool Used(const ProgramCompiler* pc, const PcSymbol* s) {
    // A plain walk over the instructions. A temporary that is written but never read still counts
    // as used and needs a register.
    for (const PcInstruction* in = pc->instructions.first; in; in = in->next) {
        if (in->dest && in->dest->symbol == s) return true;
        for (uint32_t i = 0; i < in->source_count && i < 4; ++i)
            if (in->src[i] && in->src[i]->symbol == s) return true;
    }
    return false;
}

// The declaration of each attribute row: usage | index << 16.
uint32_t RowDecl(uint32_t row) {
    // The secondary colour, row 2, gives 10 | 1 << 16 = 0x1000A; texture coordinate 2, row 6,
    // gives 5 | 2 << 16 = 0x20005.
    if (row == kRowPosition) return 0;
    if (row == kRowColor0 || row == kRowColor1) return 10 | (row - kRowColor0) << 16;
    if (row == kRowFog) return 11;
    return 5 | (row - kRowTexcoord) << 16;
}

// Constants c0 and c1 the fixed literals, then each read parameter element
// the register of an equal one or the next register; attributes by their
// row; used temporaries the next temporary; outputs the colour or depth
// output; the rows of the attributes read declared once, in row order.
int FinishFragmentSymbols(ProgramCompiler* pc) {
    static const float kFixed0[4] = {0, -1, 1, 0.5f};
    // Given as raw bit patterns and copied bytewise into the float components, so no conversion
    // changes them.
    static const uint32_t kFixed1[4] = {0x40490FDB, 0x3F000000, 0x40C90FDB, 0x3E22F983};
    PcBindingElement fixed[2]{};
    std::memcpy(fixed[0].comp, kFixed0, 16);
    std::memcpy(fixed[1].comp, kFixed1, 16);
    std::vector<const PcBindingElement*> placed;
    int32_t next_const = 0;
    // The fixed literals are placed first and take registers 0 and 1, so the program's own
    // constants start at 2.
    for (PcBindingElement& f : fixed) {
        if (__glPcPlaceConstant(pc, &f, next_const++) != 0) return 1;
        placed.push_back(&f);
    }
    uint32_t temp = 0;
    bool rows[kRowTexcoord + 8] = {};
    for (PcSymbol* s = pc->symbols.first; s; s = s->next) {
        switch (s->kind) {
            case kKindAttrib: {
                // A row outside the table falls back to the primary colour, which keeps the `rows`
                // index in bounds.
                const uint32_t row = s->builtin_row < kRowTexcoord + 8 ? s->builtin_row : kRowColor0;
                if (row >= kRowTexcoord) {
                    s->reg_file = kFileTexture;
                    s->reg = int32_t(row - kRowTexcoord);
                } else if (row == kRowPosition) {
                    s->reg_file = 17;
                    s->reg = 0;
                } else {
                    s->reg_file = kFileInput;
                    s->reg = row == kRowFog ? 2 : int32_t(row - kRowColor0);
                }
                // A declared attribute that no instruction reads gets its register fields but no
                // row flag, and so no declaration or texture unit bit.
                if (__glPcElementRead(pc, s, 0)) {
                    rows[row] = true;
                    if (row >= kRowTexcoord) pc->stats.tex_units_used |= 1u << (row - kRowTexcoord);
                }
                break;
            }
            case kKindParam: {
                s->reg_file = kFileConst;
                int32_t i = 0;
                for (PcBindingElement* e = s->elements; e; e = e->next, ++i) {
                    // -1 marks an element without a register. Unread elements keep it and use up
                    // no constant.
                    e->index = -1;
                    if (!__glPcElementRead(pc, s, i)) continue;
                    // If two parameters hold equal values, the first takes, say, register 2 and
                    // the second gets 2 as well, leaving next_const at 3.
                    for (const PcBindingElement* f : placed)
                        if (__glPcSameConstant(e, f)) {
                            e->index = f->index;
                            break;
                        }
                    if (e->index >= 0) continue;
                    if (__glPcPlaceConstant(pc, e, next_const++) != 0) return 1;
                    placed.push_back(e);
                }
                // Covers the first element only. Skipped and shared elements can scatter an array
                // over the registers, so the others must be found through their own index.
                s->reg = s->elements ? s->elements->index : -1;
                break;
            }
            case kKindTemp:
                s->reg_file = kFileTemp;
                // With temporaries a, b and c where b is unused, a gets 0, b gets -1 and c gets 1,
                // so the count below has no gaps.
                s->reg = Used(pc, s) ? int32_t(temp++) : -1;
                break;
            case kKindOutput:
                s->reg_file = s->builtin_row == kOutDepth ? kFileDepthOut : kFileColorOut;
                s->reg = 0;
                break;
            default: break;
        }
    }
    // Walking the flags instead of the symbols gives one declaration per row, in row order,
    // however many symbols read it.
    for (uint32_t row = 0; row < kRowTexcoord + 8; ++row) {
        if (!rows[row]) continue;
        auto* d = static_cast<uint32_t*>(__glPcAlloc(pc, kPoolBuiltinDecls));
        if (!d) return 1;
        *d = RowDecl(row);
        if (!pc->stats.first_builtin) pc->stats.first_builtin = d;
        pc->stats.last_builtin = d;
    }
    // Includes the two fixed literals, so it is at least 2 even for a program without parameters.
    pc->stats.constant_count = uint32_t(next_const);
    pc->stats.temp_count = temp;
    // Comes last because it needs the register index of each element, settled only after the
    // symbol walk.
    __glPcPointElementReads(pc);
    return 0;
}

const PcLanguage kFragmentLanguage = {&__glArbFpParse, &__glArbFpScanRestart};

}  // namespace

// The parser object lives for this call only; symbols and instructions stay in `pc`, which is all
// the register assignment needs. That step is handed to PcParseResult along with the parse
// outcome.
int __glArbFpParse(ProgramCompiler* pc) {
    Parser p(pc);
    const bool parsed = p.Program();
    return PcParseResult(pc, parsed, &FinishFragmentSymbols);
}

// Registers a constant with static lifetime, so the pointer stays valid for as long as the
// language table holds it.
void __glArbFpInstall() { __glPcSetLanguage(kPcKindFragment, &kFragmentLanguage); }
