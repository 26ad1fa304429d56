// What the two program grammars share: the lookahead over a scanner, the
// error exits, integers and indices in a range, numbers and literal
// vectors. Each grammar gives its scanner and token codes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "OpenGLCore/program/pc_core.h"
#include "OpenGLCore/program/pc_scan.h"

struct PcTokenCodes {
    int (*lex)(PcTokenValue*, SourceLocation*, ProgramCompiler*);
    int integer, real, selector, dotdot, state, program;
};

// The member keywords the state and program bindings of both languages
// share. The properties ambient .. shininess, the modifiers inverse ..
// invtrans, and the light's ambient .. specular run consecutively.
struct PcMemberCodes {
    int matrix, modelview, projection, mvp, texture, palette, inverse, invtrans, row;
    int material, ambient, specular, shininess, front, back;
    int light, position, half, attenuation, spot, direction;
    int lightmodel, scenecolor, lightprod, fog, color, params, env, local;
};

struct PcParseBase {
    ProgramCompiler* pc;
    const PcTokenCodes* codes;
    int tok = 0;
    PcTokenValue v{};
    SourceLocation loc{};
    char text[kPcTokenTextBytes] = {};

    const PcMemberCodes* members;

    PcParseBase(ProgramCompiler* c, const PcTokenCodes* k, const PcMemberCodes* m) : pc(c), codes(k), members(m) {}
    virtual ~PcParseBase() = default;

    void Next() {
        prev_line_ = loc.last_line;
        prev_column_ = loc.last_column;
        tok = codes->lex(&v, &loc, pc);
        std::snprintf(text, sizeof text, "%s", v.text ? v.text : "");
    }
    // Records `error` at the end of the lookahead token (the offending
    // element when the check is made before it is consumed).
    bool Fail(int32_t error) { return FailAt(error, loc.last_line, loc.last_column); }
    // Records `error` at the end of the token just consumed.
    bool FailBack(int32_t error) { return FailAt(error, prev_line_, prev_column_); }
    bool FailAt(int32_t error, int32_t line, int32_t column) {
        if (pc->scan.error == kPcNoError) {
            pc->scan.line = line;
            pc->scan.column = column;
        }
        __glPcSetError(pc, error);
        return false;
    }
    bool Expect(int t) {
        if (tok != t) return Fail(kPcErrUnrecognised);
        Next();
        return true;
    }
    // An integer token from lo to hi (error 4 outside).
    bool Integer(int32_t* out, int32_t lo, int32_t hi) {
        if (tok != codes->integer) return Fail(kPcErrUnrecognised);
        const int32_t n = v.integer;
        Next();
        if (n < lo || n > hi) return FailBack(kPcErrIndexRange);
        *out = n;
        return true;
    }
    bool Index(int32_t* out, int32_t lo, int32_t hi) { return Expect('[') && Integer(out, lo, hi) && Expect(']'); }
    // [n] or nothing (0).
    bool OptIndex(int32_t* out, int32_t hi) {
        *out = 0;
        return tok != '[' || Index(out, 0, hi);
    }
    // [+|-] integer or float.
    bool Number(float* out) {
        float sign = 1;
        if (tok == '-' || tok == '+') {
            sign = tok == '-' ? -1.0f : 1.0f;
            Next();
        }
        if (tok == codes->integer) *out = sign * float(v.integer);
        else if (tok == codes->real) *out = sign * v.real;
        else return Fail(kPcErrUnrecognised);
        Next();
        return true;
    }
    // A literal vector: a number replicated, or {x[, y[, z[, w]]]} with the
    // missing components 0, 0, 1.
    bool Constant(float c[4]) {
        if (tok != '{') {
            if (!Number(&c[0])) return false;
            c[1] = c[2] = c[3] = c[0];
            return true;
        }
        Next();
        c[0] = c[1] = c[2] = 0;
        c[3] = 1;
        for (int i = 0; i < 4; ++i) {
            if (!Number(&c[i])) return false;
            if (tok != ',') break;
            Next();
        }
        return Expect('}');
    }
    // The four components of an extended swizzle, each after a comma:
    // [+|-] then 0, 1 or one component letter (x y z w, and r g b a where
    // `rgba`); anything else is error 10. The raw swizzle word has one byte
    // per component: 0-3 a component, 4 zero, 5 one, 0x10 negated.
    bool ExtSwizzle(int ident, bool rgba, uint32_t* out) {
        const char* letters = rgba ? "xyzwrgba" : "xyzw";
        uint32_t word = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            if (!Expect(',')) return false;
            uint32_t b = 0;
            if (tok == '-' || tok == '+') {
                b = tok == '-' ? 0x10 : 0;
                Next();
            }
            const char* at = tok == ident && text[0] && !text[1] ? std::strchr(letters, text[0]) : nullptr;
            if (tok == codes->integer && (v.integer == 0 || v.integer == 1)) b |= 4 + uint32_t(v.integer);
            else if (at) b |= uint32_t(at - letters) & 3;
            else return Fail(kPcErrSwizzle);
            Next();
            word |= b << (8 * i);
        }
        *out = word;
        return true;
    }
    // A symbol of the given kind under a generated name: '.', the letter
    // and eight hexadecimal digits of a running count (no identifier of a
    // program starts with '.', so no declared name meets a generated one).
    PcSymbol* Implied(char letter, uint32_t kind) {
        char name[16];
        std::snprintf(name, sizeof name, ".%c%08X", letter, implied_++);
        PcSymbol* s = __glPcDeclareSymbol(pc, name);
        return s && __glPcSetSymbolField(pc, s, kSymKind, kind) == 0 ? s : nullptr;
    }
    // A declared name: error 1 when it exists.
    PcSymbol* Declare(const char* name, uint32_t kind) {
        if (__glPcFindSymbol(pc, name)) {
            Fail(kPcErrDuplicate);
            return nullptr;
        }
        PcSymbol* s = __glPcDeclareSymbol(pc, name);
        if (!s || __glPcSetSymbolField(pc, s, kSymKind, kind) != 0) {
            Fail(kPcErrFixedPool);
            return nullptr;
        }
        return s;
    }
    // Appends one binding element to `s` (index -1).
    PcBindingElement* AddElement(PcSymbol* s) {
        auto* e = static_cast<PcBindingElement*>(__glPcAlloc(pc, kPoolElements));
        if (!e) return nullptr;
        *e = PcBindingElement{};
        e->index = -1;
        e->symbol = s;
        PcBindingElement** at = &s->elements;
        while (*at) at = &(*at)->next;
        *at = e;
        ++s->element_count;
        return e;
    }

    // ---- bindings (pc_parse.cpp) ----

    // [front. | back.]: the face (0 front, 1 back).
    bool Face(uint32_t* face);
    // state.matrix.<name>[.modifier][.row[a]] or, where `range_ok`,
    // .row[a..b] or no rows (rows 0-3): rows [first, last] of the word. The
    // current token is "matrix".
    bool MatrixBinding(uint32_t* word, int32_t* first, int32_t* last, bool range_ok);
    // The state after "state." other than matrices: the items both
    // languages have, and ExtraState for the rest.
    bool StateSingle(uint32_t* word);
    virtual bool ExtraState(int item, uint32_t* word) { return Fail(kPcErrUnrecognised); }
    // program.env[a] / program.local[a], or [a..b] where `range_ok`.
    bool ProgramBinding(uint32_t* word, int32_t* first, int32_t* last, bool range_ok);
    // One parameter item (a state or program binding or a literal) appended
    // to `s`, a range one element per row; past `limit` elements error 7.
    bool ParamItem(PcSymbol* s, bool multi, uint32_t limit);
    // A PARAM's initialiser after the '=': one item for a single parameter
    // (`size` < 0), else "{" items "}" at most `size` elements (0: any).
    bool ParamInit(PcSymbol* s, int32_t size, uint32_t any_limit) {
        if (size < 0) return ParamItem(s, false, 1);
        const uint32_t limit = size ? uint32_t(size) : any_limit;
        if (!Expect('{')) return false;
        for (;;) {
            if (!ParamItem(s, true, limit)) return false;
            if (tok != ',') break;
            Next();
        }
        return Expect('}');
    }
    // An optional sign: 1 after '-'.
    uint32_t Sign() {
        if (tok != '-' && tok != '+') return 0;
        const uint32_t negate = tok == '-';
        Next();
        return negate;
    }
    // A state, program or literal parameter used directly as a source: an
    // implied parameter of one element.
    bool ImpliedParam(PcSymbol** sym) {
        PcSymbol* s = Implied('p', 4);
        if (!s) return Fail(kPcErrFixedPool);
        if (!ParamItem(s, false, 1)) return false;
        *sym = s;
        return true;
    }
    // A source's selector, if any: four letters or one replicated (error
    // 10), or for a scalar source exactly one letter (error 12; required).
    bool SourceSelector(bool scalar, uint32_t* swizzle);

private:
    uint32_t implied_ = 0;
    int32_t prev_line_ = 0, prev_column_ = 0;
};

// A grammar's result: 1 with error 0 when the parse failed (unless an error
// is recorded already), 1 with error 16 when `finish` (the register
// assignment) failed, else 0.
inline int PcParseResult(ProgramCompiler* pc, bool parsed, int (*finish)(ProgramCompiler*)) {
    if (!parsed) {
        __glPcSetError(pc, kPcErrUnrecognised);
        return 1;
    }
    if (finish(pc) != 0) {
        __glPcSetError(pc, kPcErrFixedPool);
        return 1;
    }
    return 0;
}
