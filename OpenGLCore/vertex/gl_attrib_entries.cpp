// The thin GL entries of the attribute calls: each converts its arguments
// into four floats (or the packed colour bytes) and calls the worker of its
// form; the capture forms fill the execute and inside copies, the outside
// forms the outside copy.
#include <cmath>
#include <cstring>
#include <utility>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/vertex/gl_attrib_workers.h"

namespace {

using Form = GlAttribForm;


// A signed colour byte as the byte the packed worker takes.
inline uint32_t ColorByte(GLbyte c) { return c < 0 ? 0u : static_cast<uint32_t>(2 * c + 1); }
inline uint32_t ColorByte(GLubyte c) { return c; }

// The form is fixed at compile time, so an instantiation reaches one worker. The outside worker
// has no parameter for the packed word, so a caller that packs a colour must fill v as well.
template <Form F>
void Value(uint32_t kind, const float v[4], uint32_t packed = 0) {
    GlContext* ctx = __glGetCurrentContext();
    if (F == Form::Capture) __glCaptureValue(ctx, kind, v, packed);
    else __glOutsideValue(ctx, kind, v);
}

// ---- families: how N values of type T become a worker call ----

struct Position {
    // Skips Value and calls the capture worker whatever F is; FillForm installs these entries in
    // the capture table alone. The kind follows from the count: three coordinates give
    // kKindVertex2 + 1, and a missing z or w keeps its fill of 0 or 1.
    template <Form F, class T>
    static void Do(const T* c, int n) {
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < n; ++i) v[i] = __glRaw(c[i]);
        __glCaptureVertex(__glGetCurrentContext(), static_cast<uint32_t>(kKindVertex2 + n - 2), v);
    }
};

struct Color {
    template <Form F, class T>
    static void Do(const T* c, int n) {
        if constexpr (sizeof(T) == 1) {
            // Alpha starts at 255, so a three-component call ends opaque. glColor3ub(255, 128, 0)
            // goes from 0xFF000000 to 0xFF0000FF, then 0xFF0080FF, and the zero blue leaves that
            // unchanged. The mask clears the byte first because a fourth component has to replace
            // the initial 0xFF, not be ORed into it.
            uint32_t packed = 0xFF000000u;
            for (int i = 0; i < n; ++i) packed = (packed & ~(0xFFu << (8 * i))) | (ColorByte(c[i]) << (8 * i));
            float v[4];
            // The floats are needed beside the packed word: the outside worker reads nothing else,
            // and the capture worker falls back to them when the batch already stores colour as
            // four floats.
            __glUnpackColor(packed, v);
            Value<F>(kKindColorPacked, v, packed);
        } else {
            float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            for (int i = 0; i < n; ++i) v[i] = __glNorm(c[i]);
            // Three components keep their own kind, so the batch need not store an alpha; v[3] is
            // still 1 for the paths that copy four floats into the current colour.
            Value<F>(n == 3 ? kKindColor3 : kKindColor4, v);
        }
    }
};

template <uint32_t Kind, bool Normalized, int Fill>
struct Fixed {
    template <Form F, class T>
    static void Do(const T* c, int n) {
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // Signed integers map so that both ends of the range are reached: for a GLbyte, 127 gives
        // 255/255 = 1 and -128 gives -255/255 = -1. Zero therefore becomes 1/255, not 0.
        for (int i = 0; i < n; ++i) v[i] = Normalized ? __glNorm(c[i]) : __glRaw(c[i]);
        (void)Fill;
        Value<F>(Kind, v);
    }
};
using Normal = Fixed<kKindNormal, true, 0>;
using Secondary = Fixed<kKindSecondary, true, 0>;
using FogCoord = Fixed<kKindFog, false, 0>;

// One coordinate shares the two-coordinate kind, with t left at 0. The unit is added to the kind,
// so three coordinates on unit 2 give kKindTex3 + 2; the caller must have checked the unit's
// range.
void TexValue(Form form, uint32_t unit, const float v[4], int n) {
    uint32_t kind = (n <= 2 ? kKindTex2 : n == 3 ? kKindTex3 : kKindTex4) + unit;
    if (form == Form::Capture) Value<Form::Capture>(kind, v);
    else Value<Form::Outside>(kind, v);
}

struct Tex0 {
    template <Form F, class T>
    static void Do(const T* c, int n) {
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < n; ++i) v[i] = __glRaw(c[i]);
        TexValue(F, 0, v, n);
    }
};

template <Form F, class Fam, class T, class Seq>
struct Scalars;
// Expands the index sequence into a real parameter list: GLshort with three indices gives
// Call(GLshort, GLshort, GLshort). The entry must have this exact signature because it is stored
// as an untyped GlEntry and called with the GL command's arguments.
template <Form F, class Fam, class T, size_t... I>
struct Scalars<F, Fam, T, std::index_sequence<I...>> {
    GLAPIENTRY static void Call(GlArg<T, I>... a) {
        const T c[] = {a...};
        Fam::template Do<F, T>(c, sizeof...(I));
    }
};
template <Form F, class Fam, class T, int N>
GLAPIENTRY void Vector(const T* p) {
    // A null pointer makes the call a no-op: no worker runs and no GL error is set.
    if (p) Fam::template Do<F, T>(p, N);
}

// Writes the scalar and vector entries of each type, in slot order.
template <Form F, class Fam, int N, class... T>
void Forms(GlEntry* slots, uint32_t slot) {
    ((slots[slot++] = GlEntryOf(&Scalars<F, Fam, T, std::make_index_sequence<N>>::Call),
      slots[slot++] = GlEntryOf(&Vector<F, Fam, T, N>)),
     ...);
}

// glMultiTexCoord: the target must name a unit of the implementation.
template <Form F, class T>
void MultiTex(GLenum target, const T* c, int n) {
    GlContext* ctx = __glGetCurrentContext();
    // The subtraction is unsigned, so a target below GL_TEXTURE0 wraps to a huge unit and the
    // upper-bound test rejects it too. GL_TEXTURE2 (0x84C2) gives unit 2. The fixed bound of 8
    // holds even when the implementation reports more units.
    uint32_t unit = target - 0x84C0u;
    if (unit >= ctx->impl.max_texture_units || unit >= 8) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < n; ++i) v[i] = __glRaw(c[i]);
    TexValue(F, unit, v, n);
}
template <Form F, class T, class Seq>
struct MultiScalars;
template <Form F, class T, size_t... I>
struct MultiScalars<F, T, std::index_sequence<I...>> {
    // The target stays outside the expanded pack, so it comes first in the signature and is not
    // converted with the coordinates.
    GLAPIENTRY static void Call(GLenum target, GlArg<T, I>... a) {
        const T c[] = {a...};
        MultiTex<F, T>(target, c, sizeof...(I));
    }
};
template <Form F, class T, int N>
GLAPIENTRY void MultiVector(GLenum target, const T* p) {
    if (p) MultiTex<F, T>(target, p, N);
}
template <Form F, int N, class... T>
void MultiForms(GlEntry* slots, uint32_t slot) {
    ((slots[slot++] = GlEntryOf(&MultiScalars<F, T, std::make_index_sequence<N>>::Call),
      slots[slot++] = GlEntryOf(&MultiVector<F, T, N>)),
     ...);
}

// Any nonzero flag is reduced to 1, because the workers compare edge flags with == to detect a
// change.
GLAPIENTRY void CaptureEdgeFlag(GLboolean flag) { __glCaptureEdge(__glGetCurrentContext(), flag ? 1 : 0); }
GLAPIENTRY void CaptureEdgeFlagv(const GLboolean* flag) {
    if (flag) CaptureEdgeFlag(*flag);
}
GLAPIENTRY void OutsideEdgeFlag(GLboolean flag) { __glOutsideEdge(__glGetCurrentContext(), flag ? 1 : 0); }
GLAPIENTRY void OutsideEdgeFlagv(const GLboolean* flag) {
    if (flag) OutsideEdgeFlag(*flag);
}

// The order of the type arguments is the slot order. Forms and MultiForms take consecutive slots,
// a scalar entry and then its vector entry per type, so eight types fill 16 slots: glColor3b,
// glColor3bv, glColor3d and so on. Swapping or inserting a type shifts the entries after it onto
// the wrong commands.
template <Form F>
void FillForm(GlEntry* s) {
    using B = GLbyte;
    using D = GLdouble;
    using Fl = GLfloat;
    using I = GLint;
    using S = GLshort;
    using UB = GLubyte;
    using UI = GLuint;
    using US = GLushort;
    Forms<F, Color, 3, B, D, Fl, I, S, UB, UI, US>(s, kSlot_glColor3b);
    Forms<F, Color, 4, B, D, Fl, I, S, UB, UI, US>(s, kSlot_glColor4b);
    Forms<F, Normal, 3, B, D, Fl, I, S>(s, kSlot_glNormal3b);
    Forms<F, Tex0, 1, D, Fl, I, S>(s, kSlot_glTexCoord1d);
    Forms<F, Tex0, 2, D, Fl, I, S>(s, kSlot_glTexCoord2d);
    Forms<F, Tex0, 3, D, Fl, I, S>(s, kSlot_glTexCoord3d);
    Forms<F, Tex0, 4, D, Fl, I, S>(s, kSlot_glTexCoord4d);
    MultiForms<F, 1, D, Fl, I, S>(s, kSlot_glMultiTexCoord1d);
    MultiForms<F, 2, D, Fl, I, S>(s, kSlot_glMultiTexCoord2d);
    MultiForms<F, 3, D, Fl, I, S>(s, kSlot_glMultiTexCoord3d);
    MultiForms<F, 4, D, Fl, I, S>(s, kSlot_glMultiTexCoord4d);
    Forms<F, Secondary, 3, B, D, Fl, I, S, UB, UI, US>(s, kSlot_glSecondaryColor3b);
    // Float precedes double here, unlike in the other families, since this run of slots begins at
    // glFogCoordf.
    Forms<F, FogCoord, 1, Fl, D>(s, kSlot_glFogCoordf);
    if (F == Form::Capture) {
        Forms<F, Position, 2, D, Fl, I, S>(s, kSlot_glVertex2d);
        Forms<F, Position, 3, D, Fl, I, S>(s, kSlot_glVertex3d);
        Forms<F, Position, 4, D, Fl, I, S>(s, kSlot_glVertex4d);
        s[kSlot_glEdgeFlag] = GlEntryOf(&CaptureEdgeFlag);
        s[kSlot_glEdgeFlagv] = GlEntryOf(&CaptureEdgeFlagv);
        // glBegin is written for the capture form alone; filling an outside table leaves its
        // glBegin slot as it was, while glEnd is set in both.
        s[kSlot_glBegin] = GlEntryOf(&__glim_Begin);
        s[kSlot_glEnd] = GlEntryOf(&__glim_End);
    } else {
        // A vertex outside glBegin/glEnd does nothing: the empty entry of
        // its argument size.
        for (uint32_t k = kSlot_glVertex2d; k <= kSlot_glVertex4sv; ++k) s[k] = __glNopEntry(kGlSlotArgWords[k]);
        s[kSlot_glEdgeFlag] = GlEntryOf(&OutsideEdgeFlag);
        s[kSlot_glEdgeFlagv] = GlEntryOf(&OutsideEdgeFlagv);
        s[kSlot_glEnd] = GlEntryOf(&__glEndOutside);
    }
}

}  // namespace

// Any table value other than Outside receives the capture entries, so a new variant gets them too
// unless it is tested for here.
void __glAttribFillEntries(GlEntry* slots, int table) {
    if (table == static_cast<int>(GlEntryVariant::Outside)) FillForm<Form::Outside>(slots);
    else FillForm<Form::Capture>(slots);
}
