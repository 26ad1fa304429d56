// The state and program bindings both program grammars share.
#include "OpenGLCore/program/pc_parse.h"

#include "OpenGLCore/program/pc_emit.h"
#include "OpenGLCore/program/pc_state.h"

bool PcParseBase::Face(uint32_t* face) {
    *face = 0;
    // The face is optional: without one nothing is consumed and the face stays 0, the same value
    // an explicit front gives.
    if (tok != members->front && tok != members->back) return true;
    *face = tok == members->back;
    Next();
    return Expect('.');
}

bool PcParseBase::MatrixBinding(uint32_t* word, int32_t* first, int32_t* last, bool range_ok) {
    const PcMemberCodes& m = *members;
    if (!Expect(m.matrix) || !Expect('.')) return false;
    // Kept because Next() replaces tok, and an index may follow the name.
    const int name_tok = tok;
    Next();
    int32_t n = 0;
    uint32_t name = 0;
    if (name_tok == m.modelview) {
        name = 1;
        // The index may be left out here and for texture, which then means 0; palette and program
        // matrices must have one.
        if (!OptIndex(&n, 254)) return false;
    } else if (name_tok == m.projection) {
        name = 2;
    } else if (name_tok == m.mvp) {
        name = 3;
    } else if (name_tok == m.texture) {
        name = 4;
        if (!OptIndex(&n, 7)) return false;
    } else if (name_tok == m.palette) {
        name = 5;
        if (!Index(&n, 0, 7)) return false;
    } else if (name_tok == codes->program) {
        name = 6;
        if (!Index(&n, 0, 31)) return false;
    } else {
        return Fail(kPcErrUnrecognised);
    }
    uint32_t modifier = 0;
    *first = 0;
    *last = 3;
    bool rows = false;
    // Takes at most one modifier and then at most one row selector. The row ends the loop, so
    // ".inverse.row[1]" is read whole, while in ".row[1].inverse" the second '.' is left as the
    // lookahead.
    while (tok == '.' && !rows) {
        Next();
        if (tok >= m.inverse && tok <= m.invtrans) {
            // Modifiers are numbered from 1 and 0 means none, so a nonzero value here is a second
            // modifier.
            if (modifier) return Fail(kPcErrUnrecognised);
            modifier = uint32_t(tok - m.inverse + 1);
            Next();
        } else if (tok == m.row) {
            Next();
            if (!Expect('[') || !Integer(first, 0, 3)) return false;
            *last = *first;
            if (tok == codes->dotdot) {
                if (!range_ok) return Fail(kPcErrUnrecognised);
                Next();
                if (!Integer(last, 0, 3)) return false;
                // The upper bound is already consumed, so FailBack places the error on it and not
                // on the token after it.
                if (*first > *last) return FailBack(kPcErrRangeOrder);
            }
            if (!Expect(']')) return false;
            rows = true;
        } else {
            return Fail(kPcErrUnrecognised);
        }
    }
    // Without a row selector the binding covers rows 0 to 3, which only a caller that accepts
    // ranges can take.
    if (!rows && !range_ok) return Fail(kPcErrUnrecognised);
    *word = PcStateWord(kPcStateMatrix, name, uint32_t(n), modifier);
    return true;
}

bool PcParseBase::StateSingle(uint32_t* word) {
    const PcMemberCodes& m = *members;
    // Each branch below consumes its tokens up to the last one of the binding, leaving the
    // lookahead on what follows, and writes the word only on success.
    const int item = tok;
    int32_t n = 0;
    uint32_t face = 0, prop = 0;
    if (item == m.material) {
        Next();
        if (!Expect('.') || !Face(&face)) return false;
        if (tok < m.ambient || tok > m.shininess) return Fail(kPcErrUnrecognised);
        // Relies on the property codes being consecutive: ambient gives 1, the next code 2, and so
        // on up to shininess.
        prop = uint32_t(tok - m.ambient + 1);
        Next();
        *word = PcStateWord(kPcStateMaterial, prop, 0, face);
        return true;
    }
    if (item == m.light) {
        Next();
        if (!Index(&n, 0, 7) || !Expect('.')) return false;
        if (tok == m.position) prop = 4;
        else if (tok == m.half) prop = 7;
        else if (tok == m.attenuation) prop = 5;
        else if (tok >= m.ambient && tok <= m.specular) prop = uint32_t(tok - m.ambient + 1);
        else if (tok == m.spot) {
            Next();
            // Stops on the direction token without consuming it; the Next() shared by the light
            // properties does that.
            if (!Expect('.') || tok != m.direction) return Fail(kPcErrUnrecognised);
            prop = 6;
        } else return Fail(kPcErrUnrecognised);
        Next();
        *word = PcStateWord(kPcStateLight, prop, uint32_t(n), 0);
        return true;
    }
    if (item == m.lightmodel) {
        Next();
        if (!Expect('.')) return false;
        // Tested before Face() because the ambient item takes no face; after a face only
        // scenecolor is accepted.
        if (tok == m.ambient) {
            Next();
            *word = PcStateWord(kPcStateLightModel, 1, 0, 0);
            return true;
        }
        if (!Face(&face) || tok != m.scenecolor) return Fail(kPcErrUnrecognised);
        Next();
        *word = PcStateWord(kPcStateLightModel, 2, 0, face);
        return true;
    }
    if (item == m.lightprod) {
        Next();
        if (!Index(&n, 0, 7) || !Expect('.') || !Face(&face)) return false;
        // A light product stops at specular, whereas a material goes on to shininess.
        if (tok < m.ambient || tok > m.specular) return Fail(kPcErrUnrecognised);
        prop = uint32_t(tok - m.ambient + 1);
        Next();
        *word = PcStateWord(kPcStateLightProd, prop, uint32_t(n), face);
        return true;
    }
    if (item == m.fog) {
        Next();
        if (!Expect('.')) return false;
        if (tok != m.color && tok != m.params) return Fail(kPcErrUnrecognised);
        prop = tok == m.color ? 1 : 2;
        Next();
        *word = PcStateWord(kPcStateFog, prop, 0, 0);
        return true;
    }
    // The item is consumed first, so an override of ExtraState gets its code as the argument and
    // finds the following token in tok.
    Next();
    return ExtraState(item, word);
}

bool PcParseBase::ProgramBinding(uint32_t* word, int32_t* first, int32_t* last, bool range_ok) {
    if (!Expect(codes->program) || !Expect('.')) return false;
    if (tok != members->env && tok != members->local) return Fail(kPcErrUnrecognised);
    const uint32_t item = tok == members->env ? kPcStateEnv : kPcStateLocal;
    Next();
    if (!Expect('[') || !Integer(first, 0, 255)) return false;
    *last = *first;
    // When ranges are not accepted, the ".." stays unread and the test for ']' rejects it.
    if (tok == codes->dotdot && range_ok) {
        Next();
        if (!Integer(last, 0, 255)) return false;
        if (*first > *last) return FailBack(kPcErrRangeOrder);
    }
    if (!Expect(']')) return false;
    *word = item << 24;
    return true;
}

bool PcParseBase::ParamItem(PcSymbol* s, bool multi, uint32_t limit) {
    uint32_t word = 0;
    // A literal or a single state leaves both at 0, so the loop below runs once for it.
    int32_t first = 0, last = 0;
    float c[4];
    bool state = true;
    if (tok == codes->state) {
        Next();
        if (!Expect('.')) return false;
        if (tok == members->matrix) {
            if (!MatrixBinding(&word, &first, &last, multi)) return false;
        } else if (!StateSingle(&word)) {
            return false;
        }
    } else if (tok == codes->program) {
        if (!ProgramBinding(&word, &first, &last, multi)) return false;
    } else {
        if (!Constant(c)) return false;
        state = false;
    }
    // One element per row or register: program.env[2..4] appends three, with comp[1] 2, 3 and 4.
    // The limit is tested before each append, so elements added earlier in the range remain on `s`
    // when it fails.
    for (int32_t r = first; r <= last; ++r) {
        if (s->element_count >= limit) return FailBack(kPcErrArrayTooSmall);
        PcBindingElement* e = AddElement(s);
        if (!e) return Fail(kPcErrFixedPool);
        e->word[0] = state ? kPcElemState : kPcElemLiteral;
        if (state) {
            e->comp[0] = word;
            e->comp[1] = uint32_t(r);
        } else {
            // Copies the bits of the four floats unchanged, as comp holds integers.
            std::memcpy(e->comp, c, 16);
        }
    }
    return true;
}

bool PcParseBase::SourceSelector(bool scalar, uint32_t* swizzle) {
    *swizzle = kPcIdentitySwizzle;
    // A missing selector means the identity swizzle for a vector source and error 0 for a scalar
    // one; error 12 is for a selector that is present but not a single component.
    if (tok != codes->selector) return !scalar || Fail(kPcErrUnrecognised);
    uint32_t c = 0;
    if (scalar) {
        if (!__glPcParseComponent(text, &c)) return Fail(kPcErrScalarSuffix);
        *swizzle = c * 0x01010101u;
    } else if (!__glPcParseSwizzle(text, swizzle)) {
        return Fail(kPcErrSwizzle);
    }
    // Comes after the parsing above because Next() overwrites text.
    Next();
    return true;
}
