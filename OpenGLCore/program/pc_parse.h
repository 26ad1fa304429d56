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
    int integer;
    int real;
};

struct PcParseBase {
    ProgramCompiler* pc;
    const PcTokenCodes* codes;
    int tok = 0;
    PcTokenValue v{};
    SourceLocation loc{};
    char text[kPcTokenTextBytes] = {};

    PcParseBase(ProgramCompiler* c, const PcTokenCodes* k) : pc(c), codes(k) {}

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

private:
    uint32_t implied_ = 0;
    int32_t prev_line_ = 0, prev_column_ = 0;
};
