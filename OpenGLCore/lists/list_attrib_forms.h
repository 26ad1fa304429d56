// The entry forms of the attribute-like commands (vertex attributes,
// secondary colours, window positions): each scalar and vector entry
// executes first in GL_COMPILE_AND_EXECUTE mode and hands its components
// to its family's recorder, which stores them converted to floats.
#pragma once
#include <utility>

#include "OpenGLCore/lists/list_record.h"
#include "OpenGLCore/vertex/gl_attrib_workers.h"

namespace gllist {

// Stored components: those given, converted, then 0, 0, 0, 1 for the rest.
template <bool Normalised, class T>
float Convert(T c) {
    if constexpr (Normalised) return __glNorm(c);
    else return __glRaw(c);
}
template <bool Normalised, class T>
void PutFloats(uint8_t*& p, const T* c, int given, int stored) {
    for (int i = 0; i < stored; ++i) Put(p, i < given ? Convert<Normalised>(c[i]) : (i == 3 ? 1.0f : 0.0f));
}

// ---- the entries: execute first (GL_COMPILE_AND_EXECUTE), then record ----

template <class Fam, uint32_t S, class T, class Seq>
struct Scalars;
template <class Fam, uint32_t S, class T, size_t... I>
struct Scalars<Fam, S, T, std::index_sequence<I...>> {
    GLAPIENTRY static void Call(GlArg<T, I>... a) {
        GlContext* ctx = Ctx();
        if (Executes(ctx)) __glListCallSlot(ctx, S, a...);
        const T c[] = {a...};
        Fam::Rec(ctx, 0, c, sizeof...(I));
    }
    // With the leading texture unit or attribute index, stored unchanged.
    GLAPIENTRY static void Lead(GLuint lead, GlArg<T, I>... a) {
        GlContext* ctx = Ctx();
        if (Executes(ctx)) __glListCallSlot(ctx, S, lead, a...);
        const T c[] = {a...};
        Fam::Rec(ctx, lead, c, sizeof...(I));
    }
};
template <class Fam, uint32_t S, class T, int N>
GLAPIENTRY void Vector(const T* c) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, c);
    if (c) Fam::Rec(ctx, 0, c, N);
}
template <class Fam, uint32_t S, class T, int N>
GLAPIENTRY void LeadVector(GLuint lead, const T* c) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, lead, c);
    if (c) Fam::Rec(ctx, lead, c, N);
}

template <class Fam, bool Lead, int N, uint32_t S, class T>
GlEntry ScalarEntry() {
    using Form = Scalars<Fam, S, T, std::make_index_sequence<N>>;
    if constexpr (Lead) return E(&Form::Lead);
    else return E(&Form::Call);
}
template <class Fam, bool Lead, int N, uint32_t S, class T>
GlEntry VectorEntry() {
    if constexpr (Lead) return E(&LeadVector<Fam, S, T, N>);
    else return E(&Vector<Fam, S, T, N>);
}

// The scalar and vector entries of each type in slot order from slot S.
template <class Fam, bool Lead, int N, uint32_t S>
void Forms(GlEntry*) {}
template <class Fam, bool Lead, int N, uint32_t S, class T, class... Rest>
void Forms(GlEntry* s) {
    s[S] = ScalarEntry<Fam, Lead, N, S, T>();
    s[S + 1] = VectorEntry<Fam, Lead, N, S + 1, T>();
    Forms<Fam, Lead, N, S + 2, Rest...>(s);
}

// Short names of the argument types, for the entry tables.
namespace argtypes {
using B = GLbyte;
using D = GLdouble;
using F = GLfloat;
using I = GLint;
using Sh = GLshort;
using UB = GLubyte;
using UI = GLuint;
using US = GLushort;

}  // namespace argtypes

}  // namespace gllist
