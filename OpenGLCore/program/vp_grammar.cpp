// The vertex program grammar and the vertex register assignment.
//
// The whole language: OPTION ARB_position_invariant, ATTRIB, PARAM (single
// and arrays of literals, program.env/local and state bindings), TEMP,
// ADDRESS, OUTPUT, ALIAS, the arithmetic instructions, ARL, SWZ and
// relative addressing of parameter arrays through the address register.
#include "OpenGLCore/program/vp_grammar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "OpenGLCore/program/pc_emit.h"
#include "OpenGLCore/program/pc_parse.h"
#include "OpenGLCore/program/pc_scan.h"
#include "OpenGLCore/program/pc_state.h"

namespace {

constexpr uint32_t kKindOption = 1, kKindAttrib = 2, kKindParam = 4, kKindTemp = 8, kKindOutput = 16, kKindAlias = 32, kKindAddress = 64;
constexpr uint32_t kElemLiteral = kPcElemLiteral, kElemState = kPcElemState;
// Symbol flag: a parameter array read through the address register.
constexpr uint32_t kSymReadRelative = 2;

// The form fixes the operand count and kind that Instruction parses: kVector one source, kScalar
// one source with a single component, kPower two such scalars, kTwo two vectors, kThree three.
enum Form { kVector, kScalar, kPower, kTwo, kThree };
struct OpInfo {
    int token;
    uint32_t opcode;
    Form form;
};
// Statement searches this table by scanner token, and the opcode goes into the instruction record
// as it stands. ARL and SWZ are absent because their operands follow another syntax; AddressLoad
// and ExtendedSwizzle parse them.
const OpInfo kOps[] = {
    {kVpAbs, 35, kVector}, {kVpFlr, 103, kVector}, {kVpFrc, 19, kVector}, {kVpLit, 16, kVector},
    {kVpMov, 1, kVector},  {kVpEx2, 14, kScalar},  {kVpExp, 78, kScalar}, {kVpLg2, 15, kScalar},
    {kVpLog, 79, kScalar}, {kVpRcp, 6, kScalar},   {kVpRsq, 7, kScalar},  {kVpPow, 32, kPower},
    {kVpAdd, 2, kTwo},     {kVpDp3, 8, kTwo},      {kVpDp4, 9, kTwo},     {kVpDph, 102, kTwo},
    {kVpDst, 17, kTwo},    {kVpMax, 11, kTwo},     {kVpMin, 10, kTwo},    {kVpMul, 5, kTwo},
    {kVpSge, 13, kTwo},    {kVpSlt, 107, kTwo},    {kVpSub, 3, kTwo},     {kVpXpd, 33, kTwo},
    {kVpMad, 4, kThree},
};

// Member keyword codes of the scanner.
enum : int {
    // These values must equal the codes the scanner returns. Enumerators without a number count on
    // from the last explicit one, so a name inserted in the middle of a run shifts the rest of
    // that run: kMPosition is 288 and kMMatrixIndex ends the run at 296.
    kMPosition = 288, kMWeight, kMNormal, kMColor, kMPrimary, kMSecondary, kMFogcoord, kMTexcoord, kMMatrixIndex,
    kMMaterial = 299, kMLight, kMLightModel, kMLightProd, kMTexgen, kMFog, kMClip, kMPlane, kMPoint,
    kMRow = 308, kMAmbient, kMDiffuse, kMSpecular, kMEmission, kMShininess, kMAttenuation, kMSpot, kMHalf,
    kMDirection, kMSceneColor, kMEye, kMObject, kMParams, kMSize, kMMatrix = 323, kMInverse, kMTranspose, kMInvtrans, kMModelview, kMProjection, kMMvp, kMTexture,
    kMPalette, kMLocal = 333, kMEnv, kMPointsize = 336, kMFront, kMBack,
};

const PcTokenCodes kVpCodes = {&__glArbVpLex, kVpInteger, kVpFloat, kVpSelector, kVpDotDot, kVpState, kVpProgram};
// Filled by position, so the order here has to follow the field order of PcMemberCodes.
const PcMemberCodes kVpMembers = {
    kMMatrix, kMModelview, kMProjection, kMMvp, kMTexture, kMPalette, kMInverse, kMInvtrans, kMRow,
    kMMaterial, kMAmbient, kMSpecular, kMShininess, kMFront, kMBack,
    kMLight, kMPosition, kMHalf, kMAttenuation, kMSpot, kMDirection,
    kMLightModel, kMSceneColor, kMLightProd, kMFog, kMColor, kMParams, kMEnv, kMLocal,
};

// Recursive descent with one token of lookahead: a method starts with tok on the first token of
// its construct, consumes through Next and leaves tok on the token after it. False means that an
// error was already recorded, so callers just pass it up. FailBack appears where the name or
// binding at fault has already been consumed, Fail mostly where tok is still on it.
struct Parser : PcParseBase {
    uint32_t temps = 0;
    uint32_t addresses = 0;
    // One bit per row: bit n of conventional stands for index n, bit n of generic for index 16 +
    // n. The bits are set by ATTRIB declarations as well as by direct uses in instructions.
    uint32_t conventional = 0, generic = 0;  // attribute rows 0-15 used each way

    explicit Parser(ProgramCompiler* c) : PcParseBase(c, &kVpCodes, &kVpMembers) {}

    // ---- bindings ----

    // vertex.<...>: the attribute index. A conventional attribute and the
    // generic one it aliases (attrib[n] on row n) are not both usable.
    bool AttribBinding(int32_t* index) {
        if (!AttribName(index)) return false;
        // Indices 0-15 are conventional and 16-31 generic, and both fold to a bit with & 15.
        // vertex.normal gives index 2 and vertex.attrib[2] gives 18; both are bit 2, so whichever
        // comes second fails. Naming the same binding twice is fine, since only the other set is
        // tested.
        uint32_t& mine = *index >= 16 ? generic : conventional;
        const uint32_t& other = *index >= 16 ? conventional : generic;
        const uint32_t bit = 1u << (*index & 15);
        if (other & bit) return FailBack(kPcErrAttribMix);
        mine |= bit;
        return true;
    }
    bool AttribName(int32_t* index) {
        if (!Expect(kVpVertex) || !Expect('.')) return false;
        const int m = tok;
        Next();
        int32_t n = 0;
        // The index is the attribute row that RowDecl later turns into a declaration, so the two
        // numberings must change together. Rows 6 and 7 have no name in this switch.
        switch (m) {
            case kMPosition: *index = 0; return true;
            case kMNormal: *index = 2; return true;
            case kMFogcoord: *index = 5; return true;
            case kMWeight:
                // The weight index is optional, but if it is written only 0 is accepted.
                if (tok == '[' && !Index(&n, 0, 0)) return false;
                *index = 1;
                return true;
            case kMColor:
                *index = 3;
                // Without a suffix the colour is the primary one, row 3; .secondary selects row 4.
                if (tok == '.') {
                    Next();
                    if (tok != kMPrimary && tok != kMSecondary) return Fail(kPcErrUnrecognised);
                    *index = tok == kMSecondary ? 4 : 3;
                    Next();
                }
                return true;
            case kMTexcoord:
                // Texture coordinate sets take rows 8-15: vertex.texcoord[3] is row 11.
                if (!OptIndex(&n, 7)) return false;
                *index = 8 + n;
                return true;
            // The scanner gives the member attrib the same token as the keyword that opens an
            // ATTRIB statement; its place after the dot tells them apart.
            case kVpAttrib:
                if (!Index(&n, 0, 15)) return false;
                *index = 16 + n;
                return true;
            // The name is known to the language but not implemented, hence an error code of its
            // own instead of the one for unknown names.
            case kMMatrixIndex: return Fail(kPcErrUnsupported);
            default: return Fail(kPcErrUnrecognised);
        }
    }
    // result.<...>: the output index.
    bool ResultBinding(int32_t* index) {
        if (!Expect(kVpResult) || !Expect('.')) return false;
        const int m = tok;
        Next();
        int32_t n = 0;
        // The result index, 0-14, is the subscript of kOutFile and kOutReg in AssignRegisters, so
        // a new output needs an entry in both tables as well.
        switch (m) {
            case kMPosition: *index = 0; return true;
            case kMFogcoord: *index = 5; return true;
            case kMPointsize: *index = 6; return true;
            case kMTexcoord:
                if (!OptIndex(&n, 7)) return false;
                *index = 7 + n;
                return true;
            case kMColor: {
                // Front and primary are the defaults. The colours take indices 1-4: result.color
                // is 1, result.color.secondary 2, result.color.back 3 and
                // result.color.back.secondary 1 + 2 + 1 = 4.
                int32_t face = 0, type = 0;
                while (tok == '.') {
                    Next();
                    if (tok == kMFront || tok == kMBack) face = tok == kMBack;
                    else if (tok == kMPrimary || tok == kMSecondary) type = tok == kMSecondary;
                    else return Fail(kPcErrUnrecognised);
                    Next();
                }
                *index = 1 + 2 * face + type;
                return true;
            }
            default: return Fail(kPcErrUnrecognised);
        }
    }
    // The vertex language's own state items: clip planes, point
    // parameters and texture-coordinate generation planes.
    bool ExtraState(int item, uint32_t* word) override {
        int32_t n = 0;
        uint32_t prop = 0;
        switch (item) {
            case kMClip:
                if (!Index(&n, 0, 5) || !Expect('.') || !Expect(kMPlane)) return false;
                *word = PcStateWord(kPcStateClip, 0, uint32_t(n), 0);
                return true;
            case kMPoint:
                if (!Expect('.')) return false;
                if (tok != kMSize && tok != kMAttenuation) return Fail(kPcErrUnrecognised);
                prop = tok == kMSize ? 1 : 2;
                Next();
                *word = PcStateWord(kPcStatePoint, prop, 0, 0);
                return true;
            case kMTexgen: {
                if (!OptIndex(&n, 7) || !Expect('.')) return false;
                if (tok != kMEye && tok != kMObject) return Fail(kPcErrUnrecognised);
                prop = tok == kMEye ? 1 : 2;
                Next();
                const char* at = tok == kVpSelector && !text[1] ? std::strchr("strq", text[0]) : nullptr;
                // strchr also matches the terminating null, so an empty selector would give a
                // non-null pointer; the test of text[0] rejects it.
                if (!at || !text[0]) return Fail(kPcErrUnrecognised);
                Next();
                *word = PcStateWord(kPcStateTexGen, prop, uint32_t(n), uint32_t(at - "strq"));
                return true;
            }
            default: return Fail(kPcErrUnrecognised);
        }
    }

    // ---- operands ----

    PcSymbol* Resolve(PcSymbol* s) {
        // Null passes straight through, so callers can wrap a lookup directly and test the result
        // once. The limit of 64 steps ends a chain that closes on itself; what comes back then is
        // still an alias, which the kind tests of the callers refuse.
        for (int i = 0; s && s->kind == kKindAlias && i < 64; ++i) s = s->alias;
        return s;
    }
    // srcReg: a name, name[n], an attribute binding or a parameter binding.
    // name[a0.x], name[a0.x + n] (n 0-63) or name[a0.x - n] (n 0-64): the
    // relative address, the array marked as read relatively.
    bool RelativeIndex(PcSymbol* array, PcRelativeAddress** out) {
        // Entered with tok on the name inside the brackets; returns with tok on the closing
        // bracket, which SrcReg consumes.
        PcSymbol* a = Resolve(__glPcFindSymbol(pc, text));
        Next();
        if (!a) return FailBack(kPcErrUndefined);
        if (a->kind != kKindAddress) return FailBack(kPcErrRegisterType);
        uint32_t c = 0;
        if (tok != kVpSelector) return Fail(kPcErrUnrecognised);
        // Only component x of an address register can index an array, so any other valid component
        // is refused as well.
        if (!__glPcParseComponent(text, &c) || c != 0) return Fail(kPcErrScalarSuffix);
        Next();
        int32_t offset = 0;
        if (tok == '+' || tok == '-') {
            const bool minus = tok == '-';
            Next();
            // The sign is read apart from the number, so the range is checked on the magnitude and
            // the negation follows: a0.x - 3 stores offset -3, and a0.x alone keeps 0.
            if (!Integer(&offset, 0, minus ? 64 : 63)) return false;
            if (minus) offset = -offset;
        }
        PcSourceOperand* addr = __glPcNewSourceOperand(pc, a, 0);
        PcRelativeAddress* rel = __glPcNewRelativeAddress(pc);
        if (!addr || !rel) return Fail(kPcErrFixedPool);
        addr->swizzle = 0;  // .x
        rel->address = addr;
        rel->offset = offset;
        // Which element is read is known only at run time, so one such read marks the whole array.
        // AssignConstants then places all its elements side by side, including those that no
        // direct read names.
        array->flags |= kSymReadRelative;
        *out = rel;
        return true;
    }
    bool SrcReg(PcSymbol** sym, int32_t* element, PcRelativeAddress** rel = nullptr) {
        *element = 0;
        if (tok == kVpIdent) {
            PcSymbol* s = Resolve(__glPcFindSymbol(pc, text));
            Next();
            if (!s) return FailBack(kPcErrUndefined);
            // Address registers and outputs cannot be read as sources; a name bound to either one
            // ends here.
            if (s->kind != kKindAttrib && s->kind != kKindParam && s->kind != kKindTemp) return FailBack(kPcErrRegisterType);
            if (tok == '[') {
                // Only parameters can be subscripted; a temporary or attribute followed by a
                // bracket is an error.
                if (s->kind != kKindParam) return FailBack(kPcErrRegisterType);
                Next();
                if (tok == kVpIdent) {
                    PcRelativeAddress* r = nullptr;
                    // A failure inside RelativeIndex has already recorded its error, so only a
                    // caller that passed no rel gets one recorded here.
                    if (!rel || !RelativeIndex(s, &r)) return rel ? false : Fail(kPcErrUnrecognised);
                    *rel = r;
                    *element = r->offset;
                } else {
                    if (tok != kVpInteger) return Fail(kPcErrUnrecognised);
                    int32_t n = v.integer;
                    Next();
                    // The sign is tested before the cast, because a negative n would turn into a
                    // large unsigned value. For an array of 4 elements, 0-3 are accepted and 4
                    // fails.
                    if (n < 0 || uint32_t(n) >= s->element_count) return FailBack(kPcErrArrayNotFilled);
                    *element = n;
                }
                if (!Expect(']')) return false;
            }
            *sym = s;
            return true;
        }
        if (tok == kVpVertex) {
            int32_t index = 0;
            if (!AttribBinding(&index)) return false;
            // A binding written directly in an instruction gets a symbol of its own at each use.
            // Several symbols may therefore carry the same row; DeclareAttributes merges them by
            // builtin_row.
            PcSymbol* s = Implied('v', kKindAttrib);
            if (!s) return Fail(kPcErrFixedPool);
            s->builtin_row = uint32_t(index);
            *sym = s;
            return true;
        }
        // Whatever is neither a name nor a vertex binding is left to ImpliedParam as a parameter
        // binding written in place.
        return ImpliedParam(sym);
    }
    bool Source(PcInstruction* in, bool scalar) {
        // The order follows the source text: sign, register with optional subscript, then
        // selector. The operand is made last, once its parts have parsed.
        const uint32_t negate = Sign();
        PcSymbol* s = nullptr;
        int32_t element = 0;
        PcRelativeAddress* rel = nullptr;
        if (!SrcReg(&s, &element, &rel)) return false;
        uint32_t swizzle = 0;
        if (!SourceSelector(scalar, &swizzle)) return false;
        PcSourceOperand* op = __glPcNewSourceOperand(pc, s, element);
        if (!op) return Fail(kPcErrFixedPool);
        op->swizzle = swizzle;
        op->negate = negate;
        op->relative = rel;
        in->src[in->source_count++] = op;
        return true;
    }
    // ARL a.x, scalar: the floor of the source into the address register
    // (opcode 101, expanded by the legaliser).
    bool AddressLoad() {
        Next();
        if (tok != kVpIdent) return Fail(kPcErrUnrecognised);
        PcSymbol* a = Resolve(__glPcFindSymbol(pc, text));
        Next();
        if (!a) return FailBack(kPcErrUndefined);
        if (a->kind != kKindAddress) return FailBack(kPcErrRegisterType);
        if (tok != kVpSelector) return Fail(kPcErrUnrecognised);
        // The suffix must be exactly x and cannot be left out, unlike the write mask in Dest,
        // which defaults to all four components.
        if (std::strcmp(text, "x") != 0) return Fail(kPcErrWriteMask);
        Next();
        PcInstruction* in = __glPcNewInstruction(pc, kPcOpFloor);
        if (!in) return Fail(kPcErrFixedPool);
        in->dest = __glPcNewDestOperand(pc, a, 0);
        if (!in->dest) return Fail(kPcErrFixedPool);
        // Mask bit 0 is x, the one component that RelativeIndex reads back.
        in->dest->mask = 1;
        return Expect(',') && Source(in, true);
    }
    // SWZ d, src, c, c, c, c: each component 0, 1 or a component letter,
    // negated by '-'; the four bytes become the source's raw swizzle word.
    bool ExtendedSwizzle() {
        Next();
        PcInstruction* in = __glPcNewInstruction(pc, kPcOpSwizzle);
        if (!in) return Fail(kPcErrFixedPool);
        if (!Dest(in) || !Expect(',')) return false;
        PcSymbol* s = nullptr;
        int32_t element = 0;
        PcRelativeAddress* rel = nullptr;
        if (!SrcReg(&s, &element, &rel)) return false;
        uint32_t word = 0;
        if (!ExtSwizzle(kVpIdent, false, &word)) return false;
        PcSourceOperand* op = __glPcNewSourceOperand(pc, s, element);
        if (!op) return Fail(kPcErrFixedPool);
        // SWZ fills word rather than swizzle and negate, because each component can be a constant
        // 0 or 1 and has its own sign, which one swizzle plus one negate cannot express.
        op->word = word;
        op->relative = rel;
        in->src[0] = op;
        in->source_count = 1;
        return true;
    }
    bool Dest(PcInstruction* in) {
        PcSymbol* s = nullptr;
        if (tok == kVpIdent) {
            s = Resolve(__glPcFindSymbol(pc, text));
            Next();
            if (!s) return FailBack(kPcErrUndefined);
            // Only temporaries and outputs can be written. Address registers are refused too,
            // which leaves ARL as the way to load one.
            if (s->kind != kKindTemp && s->kind != kKindOutput) return FailBack(kPcErrRegisterType);
        } else {
            int32_t index = 0;
            if (!ResultBinding(&index)) return false;
            s = Implied('r', kKindOutput);
            if (!s) return Fail(kPcErrFixedPool);
            s->builtin_row = uint32_t(index);
        }
        // Without a mask all four components are written; bit 0 is x and bit 3 is w.
        uint32_t mask = 0xF;
        if (tok == kVpSelector) {
            if (!__glPcParseWriteMask(text, &mask)) return Fail(kPcErrWriteMask);
            Next();
        }
        in->dest = __glPcNewDestOperand(pc, s, 0);
        if (!in->dest) return Fail(kPcErrFixedPool);
        in->dest->mask = mask;
        return true;
    }
    bool Instruction(const OpInfo& op) {
        Next();
        PcInstruction* in = __glPcNewInstruction(pc, op.opcode);
        if (!in) return Fail(kPcErrFixedPool);
        if (!Dest(in)) return false;
        // POW falls into the last case with two sources, and the next line makes both scalar; MAD
        // takes three.
        const int count = op.form == kVector || op.form == kScalar ? 1 : op.form == kThree ? 3 : 2;
        const bool scalar = op.form == kScalar || op.form == kPower;
        for (int i = 0; i < count; ++i)
            if (!Expect(',') || !Source(in, scalar)) return false;
        return true;
    }

    // ---- declarations ----

    bool NameList(uint32_t kind) {
        for (;;) {
            if (tok != kVpIdent) return Fail(kPcErrUnrecognised);
            // The count runs over the whole program, not per statement: two TEMP lines with three
            // names each count as six.
            if (kind == kKindTemp && ++temps > kPcMaxTemporaries) return Fail(kPcErrTemporaries);
            if (kind == kKindAddress && ++addresses > kPcMaxAddressRegisters) return Fail(kPcErrAddress);
            if (!Declare(text, kind)) return false;
            Next();
            if (tok != ',') return true;
            Next();
        }
    }
    // Parses one statement up to, but not including, its semicolon, which Program expects.
    // Instruction tokens are tried first, then ARL and SWZ, then the declarations.
    bool Statement() {
        for (const OpInfo& op : kOps)
            if (op.token == tok) return Instruction(op);
        const int t = tok;
        if (t == kVpArl) return AddressLoad();
        if (t == kVpSwz) return ExtendedSwizzle();
        if (t == kVpTemp || t == kVpAddress) {
            Next();
            return NameList(t == kVpTemp ? kKindTemp : kKindAddress);
        }
        if (t != kVpAttrib && t != kVpParam && t != kVpOutput && t != kVpAlias) return Fail(kPcErrUnrecognised);
        Next();
        if (tok != kVpIdent) return Fail(kPcErrUnrecognised);
        // Tested while tok is still on the name, so the error refers to the duplicate itself. It
        // also stops a program from redeclaring the name of an option, which Program enters as a
        // symbol.
        if (__glPcFindSymbol(pc, text)) return Fail(kPcErrDuplicate);
        char name[kPcTokenTextBytes];
        // The name has to be copied because Next replaces text with the following token, and
        // Declare needs it only after the '='.
        std::memcpy(name, text, sizeof name);
        Next();
        const uint32_t kind = t == kVpAttrib ? kKindAttrib : t == kVpParam ? kKindParam : t == kVpOutput ? kKindOutput : kKindAlias;
        // size tells ParamInit the shape: -1 for a single parameter, 0 for an array with empty
        // brackets, otherwise the declared element count.
        int32_t size = -1;
        if (kind == kKindParam && tok == '[') {
            Next();
            size = 0;
            if (tok == kVpInteger && !Integer(&size, 1, int32_t(kPcMaxConstantRegisters))) return false;
            if (!Expect(']')) return false;
        }
        if (!Expect('=')) return false;
        PcSymbol* s = Declare(name, kind);
        if (!s) return false;
        int32_t index = 0;
        switch (kind) {
            case kKindAttrib:
                if (!AttribBinding(&index)) return false;
                s->builtin_row = uint32_t(index);
                return true;
            case kKindOutput:
                if (!ResultBinding(&index)) return false;
                s->builtin_row = uint32_t(index);
                return true;
            case kKindAlias: {
                if (tok != kVpIdent) return Fail(kPcErrUnrecognised);
                PcSymbol* target = __glPcFindSymbol(pc, text);
                // The target must already be declared, but may itself be an alias; the link is
                // kept as written and Resolve follows it on use.
                if (!target) return Fail(kPcErrUndefined);
                Next();
                s->alias = target;
                return true;
            }
            default: break;
        }
        return ParamInit(s, size, kPcMaxConstantRegisters);
    }
    // The option ARB_position_invariant: the position transformed by the
    // model-view-projection rows, one DP4 per component.
    bool PositionInvariant() {
        // Setting the bit here makes a later vertex.attrib[0] in the program fail in
        // AttribBinding, just as if the program had named vertex.position itself.
        conventional |= 1;  // vertex.position
        if (generic & 1) return FailBack(kPcErrAttribMix);
        PcSymbol* pos = Implied('v', kKindAttrib);
        PcSymbol* out = Implied('r', kKindOutput);
        if (!pos || !out) return Fail(kPcErrFixedPool);
        pos->builtin_row = 0;
        out->builtin_row = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            // Each row gets its own parameter symbol with a single state element. Rows that the
            // program also binds can then share a register in AssignConstants, like any other
            // parameter.
            PcSymbol* row = Implied('p', kKindParam);
            if (!row) return Fail(kPcErrFixedPool);
            PcBindingElement* e = AddElement(row);
            // Opcode 9 is the one kOps gives DP4. Each DP4 reads one parameter and one attribute,
            // so Conflict finds nothing to split.
            PcInstruction* in = __glPcNewInstruction(pc, 9);
            if (!e || !in) return Fail(kPcErrFixedPool);
            e->word[0] = kElemState;
            e->comp[0] = 16u << 24 | 3u << 16;  // state.matrix.mvp
            e->comp[1] = i;
            in->dest = __glPcNewDestOperand(pc, out, 0);
            in->src[0] = __glPcNewSourceOperand(pc, row, 0);
            in->src[1] = __glPcNewSourceOperand(pc, pos, 0);
            if (!in->dest || !in->src[0] || !in->src[1]) return Fail(kPcErrFixedPool);
            // Row i writes component i alone: row 2 gives mask 4, which is z.
            in->dest->mask = 1u << i;
            in->source_count = 2;
        }
        return true;
    }

    bool Program() {
        // Loads the first token; the parsing methods expect tok to be valid on entry.
        Next();
        while (tok == kVpOption) {
            Next();
            if (tok != kVpIdent) return Fail(kPcErrUnrecognised);
            if (std::strcmp(text, "ARB_position_invariant") != 0) return Fail(kPcErrUnsupported);
            // An accepted option is declared as a symbol under its own name, which is how a repeat
            // is noticed.
            if (__glPcFindSymbol(pc, text)) return Fail(kPcErrKeyword);  // the same option twice
            PcSymbol* option = __glPcDeclareSymbol(pc, text);
            if (!option || __glPcSetSymbolField(pc, option, kSymKind, kKindOption) != 0) return Fail(kPcErrFixedPool);
            Next();
            if (!Expect(';') || !PositionInvariant()) return false;
        }
        while (tok != kVpEnd) {
            if (tok == 0) return Fail(kPcErrUnrecognised);
            if (!Statement() || !Expect(';')) return false;
        }
        // The end instruction closes the list. Parsing stops at END, so nothing after it is looked
        // at here.
        return __glPcNewInstruction(pc, kPcOpEnd) != nullptr || Fail(kPcErrFixedPool);
    }
};

// ---- register assignment ----

bool ConstLess(const PcBindingElement* a, const PcBindingElement* b) {
    if (a->word[0] != b->word[0]) return a->word[0] < b->word[0];
    if (a->word[0] == kElemLiteral) {
        // Literals are ordered as floats, component by component, so (0, 0, 0, 1) comes before (0,
        // 1, 0, 0). comp holds raw bits, hence the memcpy; comparing the integers would put
        // negative values after positive ones.
        for (int i = 0; i < 4; ++i) {
            float x, y;
            std::memcpy(&x, &a->comp[i], 4);
            std::memcpy(&y, &b->comp[i], 4);
            if (x != y) return x < y;
        }
        return false;
    }
    // State elements are ordered by item first and by comp[1] second, so the four rows
    // PositionInvariant makes, equal in comp[0], sort as 0, 1, 2, 3.
    return a->comp[0] != b->comp[0] ? a->comp[0] < b->comp[0] : a->comp[1] < b->comp[1];
}


// The most negative offset of the relative reads of `s` (0 when none).
int32_t LowestOffset(const ProgramCompiler* pc, const PcSymbol* s) {
    // Starting at 0 leaves positive offsets without effect: reads at -3 and +5 give -3, reads at
    // +5 alone give 0.
    int32_t low = 0;
    for (const PcInstruction* in = pc->instructions.first; in; in = in->next)
        for (uint32_t i = 0; i < in->source_count; ++i)
            if (in->src[i] && in->src[i]->symbol == s && in->src[i]->relative)
                low = std::min(low, in->src[i]->relative->offset);
    return low;
}

// Constant registers: c0 the fixed literal; arrays read relatively take
// consecutive registers at once, based no lower than their most negative
// offset so that every base register stays valid; the other read elements
// share an equal fixed one's register or are sorted (literals, then state
// rows) into the lowest free registers, equal neighbours sharing one.
int AssignConstants(ProgramCompiler* pc) {
    static const float kFixed[4] = {0, -1, 1, 0.5f};
    if (__glPcAddLiteral(pc, 0, kFixed) != 0) return 1;
    // Represents c0 in the search for equal constants; its index is 0 from the initialisation.
    PcBindingElement fixed{};
    std::memcpy(fixed.comp, kFixed, 16);
    std::vector<const PcBindingElement*> placed{&fixed};
    std::vector<bool> taken{true};
    int32_t next = 1;
    for (PcSymbol* s = pc->symbols.first; s; s = s->next) {
        if (s->kind != kKindParam || !(s->flags & kSymReadRelative)) continue;
        // With next at 1 and a lowest offset of -6, an array of 4 elements takes c6-c9 and next
        // becomes 10. c1-c5 stay marked free, and the single elements placed later fill them.
        int32_t reg = std::max(next, -LowestOffset(pc, s));
        for (PcBindingElement* e = s->elements; e; e = e->next, ++reg) {
            if (__glPcPlaceConstant(pc, e, reg) != 0) return 1;
            if (taken.size() <= size_t(reg)) taken.resize(size_t(reg) + 1);
            taken[size_t(reg)] = true;
            placed.push_back(e);
        }
        next = reg;
    }
    std::vector<PcBindingElement*> list;
    for (PcSymbol* s = pc->symbols.first; s; s = s->next) {
        if (s->kind != kKindParam || (s->flags & kSymReadRelative)) continue;
        int32_t i = 0;
        for (PcBindingElement* e = s->elements; e; e = e->next, ++i) {
            // -1 means no register. Elements that are never read keep it and use up none.
            e->index = -1;
            if (!__glPcElementRead(pc, s, i)) continue;
            for (const PcBindingElement* f : placed)
                if (__glPcSameConstant(e, f)) {
                    e->index = f->index;
                    break;
                }
            if (e->index < 0) list.push_back(e);
        }
    }
    // Sorting brings equal constants together, so the loop below finds duplicates by comparing
    // with prev alone.
    std::stable_sort(list.begin(), list.end(), ConstLess);
    size_t free_reg = 1;
    const PcBindingElement* prev = nullptr;
    for (PcBindingElement* e : list) {
        // Only the first of a run of equal elements is placed; the others copy its index, and prev
        // stays on the first.
        if (prev && __glPcSameConstant(prev, e)) {
            e->index = prev->index;
            continue;
        }
        while (free_reg < taken.size() && taken[free_reg]) ++free_reg;
        if (free_reg >= taken.size()) taken.resize(free_reg + 1);
        taken[free_reg] = true;
        if (__glPcPlaceConstant(pc, e, int32_t(free_reg)) != 0) return 1;
        prev = e;
    }
    // This is the highest register in use plus one, not the number of constants: gaps left below a
    // relative array are counted too.
    pc->stats.constant_count = uint32_t(taken.size());
    return 0;
}

// The declaration of each attribute row: usage | index << 16.
uint32_t RowDecl(uint32_t row) {
    // The pairs must differ between rows so that an input can be told from its declaration. Row 4
    // gives usage 10 with index 1, and row 18, vertex.attrib[2], usage 2 with index 2.
    if (row == 0) return 0;
    if (row == 1) return 1;
    if (row == 2) return 3;
    if (row == 3 || row == 4) return 10 | (row - 3) << 16;
    if (row <= 7) return 11 | (row - 5) << 16;
    if (row <= 15) return 5 | (row - 8) << 16;
    return 2 | (row - 16) << 16;
}

// Gives the rows that are read consecutive input registers in ascending order: if rows 0, 3 and 8
// are read, they become inputs 0, 1 and 2, and the other entries of input_of_row are -1.
// Attributes that are declared but never read cost nothing; more than 16 that are read fail.
int DeclareAttributes(ProgramCompiler* pc, int32_t input_of_row[32]) {
    bool used[32] = {};
    for (PcSymbol* s = pc->symbols.first; s; s = s->next)
        if (s->kind == kKindAttrib && s->builtin_row < 32 && __glPcElementRead(pc, s, 0)) used[s->builtin_row] = true;
    int32_t next = 0;
    for (uint32_t row = 0; row < 32; ++row) {
        input_of_row[row] = -1;
        if (!used[row]) continue;
        if (next >= 16) return 1;
        auto* d = static_cast<uint32_t*>(__glPcAlloc(pc, kPoolBuiltinDecls));
        if (!d) return 1;
        *d = RowDecl(row);
        if (!pc->stats.first_builtin) pc->stats.first_builtin = d;
        pc->stats.last_builtin = d;
        input_of_row[row] = next++;
    }
    return 0;
}

void AssignRegisters(ProgramCompiler* pc, const int32_t input_of_row[32]) {
    // Register file and number by result index. result.texcoord[2] is index 9, so file 6, register
    // 2; result.color.back is index 3, so file 5, register 2.
    static const uint8_t kOutFile[15] = {4, 5, 5, 5, 5, 4, 4, 6, 6, 6, 6, 6, 6, 6, 6};
    static const uint8_t kOutReg[15] = {0, 0, 1, 2, 3, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7};
    uint32_t temp = 0, address = 0;
    for (PcSymbol* s = pc->symbols.first; s; s = s->next) {
        switch (s->kind) {
            case kKindAttrib:
                s->reg_file = kFileInput;
                // An attribute that is never read has no input and gets -1.
                s->reg = s->builtin_row < 32 ? input_of_row[s->builtin_row] : -1;
                break;
            case kKindParam:
                s->reg_file = kFileConst;
                // The register of the first element only. The elements of an array without
                // relative reads may be scattered, and each element keeps its own index.
                s->reg = s->elements ? s->elements->index : -1;
                break;
            case kKindTemp:
                s->reg_file = kFileTemp;
                s->reg = int32_t(temp++);
                break;
            case kKindOutput:
                if (s->builtin_row < 15) {
                    s->reg_file = kOutFile[s->builtin_row];
                    s->reg = kOutReg[s->builtin_row];
                    // Registers 2 and 3 of file 5 are the back colours. The flag is set as soon as
                    // such an output has a symbol, through an OUTPUT declaration or a direct
                    // write.
                    if (s->reg_file == 5 && s->reg >= 2) pc->back_colour = 1;
                }
                break;
            case kKindAddress:
                s->reg_file = kFileAddress;
                s->reg = int32_t(address++);
                break;
            default: break;
        }
    }
    // Split continues numbering from this count, so it has to be stored before FixConstantReads
    // runs.
    pc->stats.temp_count = temp;
    pc->stats.address_count = address;
}

// True when two sources would need two different constants, or two different inputs, in one
// instruction. c4 with c4 is fine and c4 with c5 conflicts; a constant beside an input does not,
// and temporaries never do.
bool Conflict(const PcSourceOperand* a, const PcSourceOperand* b) {
    const uint32_t ka = a->symbol->kind, kb = b->symbol->kind;
    if (ka != kb || (ka != kKindParam && ka != kKindAttrib)) return false;
    // Two reads through the address register count as one; a relative read
    // and a direct one are apart.
    if (a->relative || b->relative) return !(a->relative && b->relative);
    return a->symbol->reg + a->element != b->symbol->reg + b->element;
}

// Moves source `slot` into internal temporary `which` (0 or 1, shared by
// all instructions; made on first need) and reads that instead.
int Split(ProgramCompiler* pc, PcInstruction* in, uint32_t slot, int which) {
    // A program identifier cannot begin with a digit, so these names cannot clash with a declared
    // one, and the lookup finds the temporary again for later instructions.
    const char* name = which ? "1internal_temp" : "0internal_temp";
    PcSymbol* temp = __glPcFindSymbol(pc, name);
    if (!temp) {
        temp = __glPcDeclareSymbol(pc, name);
        if (!temp || __glPcSetSymbolField(pc, temp, kSymKind, kKindTemp) != 0) return 1;
        temp->reg_file = kFileTemp;
        temp->reg = int32_t(pc->stats.temp_count++);
    }
    PcInstruction* mov = __glPcInsertInstruction(pc, in->kind, 1, in);
    if (!mov) return 1;
    mov->dest = __glPcNewDestOperand(pc, temp, 0);
    PcSourceOperand* read = __glPcNewSourceOperand(pc, temp, 0);
    if (!mov->dest || !read) return 1;
    mov->dest->mask = 0xF;
    // The operand itself moves to the MOV with its swizzle, sign and relative address, so the
    // temporary receives the finished value and the instruction reads it through a new plain
    // operand.
    mov->src[0] = in->src[slot];
    mov->source_count = 1;
    in->src[slot] = read;
    return 0;
}

int FixConstantReads(ProgramCompiler* pc) {
    // A MOV added by Split has a single source and needs no treatment of its own. One-source
    // instructions are skipped for the same reason: there is no pair to conflict.
    for (PcInstruction* in = pc->instructions.first; in; in = in->next) {
        // MUL r, c1, c2 becomes MOV t, c2 followed by MUL r, c1, t.
        if (in->source_count == 2 && Conflict(in->src[0], in->src[1])) {
            if (Split(pc, in, 1, 0)) return 1;
        } else if (in->source_count == 3) {
            PcSourceOperand** s = in->src;
            const bool temp[3] = {s[0]->symbol->kind == kKindTemp, s[1]->symbol->kind == kKindTemp,
                                  s[2]->symbol->kind == kKindTemp};
            const int temps = temp[0] + temp[1] + temp[2];
            const bool c12 = Conflict(s[0], s[1]), c13 = Conflict(s[0], s[2]), c23 = Conflict(s[1], s[2]);
            int a = -1, b = -1;
            if (temps == 0) {
                // If all three differ, two must move. If two pairs conflict, the source common to
                // both is the odd one out: in MAD r, c1, c2, c2 only c1 moves and the two reads of
                // c2 stay. A single conflicting pair means that the third source is of the other
                // kind, and moving slot 0 or the first of the pair would do.
                if (c12 && c13 && c23) a = 1, b = 2;
                else if (c12 && c13) a = 0;
                else if (c12 && c23) a = 1;
                else if (c13 && c23) a = 2;
                else if (c12 || c13 || c23) a = 0;
            } else if (temps == 1) {
                // With one temporary only the other two sources can conflict, and moving either
                // settles it. With two or three temporaries no pair is left.
                if (temp[0] && c23) a = 1;
                if (temp[1] && c13) a = 0;
                if (temp[2] && c12) a = 0;
            }
            if (a >= 0 && Split(pc, in, uint32_t(a), 0)) return 1;
            // The second move needs the other temporary, because the first still holds a value
            // this same instruction reads.
            if (b >= 0 && Split(pc, in, uint32_t(b), 1)) return 1;
        }
    }
    return 0;
}

int FinishVertexSymbols(ProgramCompiler* pc) {
    int32_t input_of_row[32];
    // The order is fixed: AssignRegisters needs the constant indices and the input table, and
    // FixConstantReads compares the registers it assigns and takes new temporaries above its
    // count.
    if (AssignConstants(pc) != 0 || DeclareAttributes(pc, input_of_row) != 0) return 1;
    AssignRegisters(pc, input_of_row);
    __glPcPointElementReads(pc);
    return FixConstantReads(pc);
}

const PcLanguage kVertexLanguage = {&__glArbVpParse, &__glArbVpScanRestart};

}  // namespace

int __glArbVpParse(ProgramCompiler* pc) {
    Parser p(pc);
    const bool parsed = p.Program();
    return PcParseResult(pc, parsed, &FinishVertexSymbols);
}

void __glArbVpInstall() { __glPcSetLanguage(kPcKindVertex, &kVertexLanguage); }
