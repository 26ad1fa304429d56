// The compile entries of the per-vertex attribute commands (colour,
// normal, texture coordinates, vertex, multitexture, fog coordinate and
// the generic attributes): each stores its attribute already converted to
// floats (byte colours as four bytes), with the components the command
// does not give filled, so that replay passes them straight to the float
// vector entry of its size. The conversions are immediate mode's.
#include "OpenGLCore/lists/list_attrib_forms.h"

using namespace gllist;
using namespace gllist::argtypes;

namespace {

// A colour byte as stored: unsigned as it is, signed c as 2c + 1 (0 when negative).
uint8_t ColorByte(GLubyte c) { return c; }
// 127 becomes 255 and 0 becomes 1. As an unsigned byte over 255 this is GL's signed conversion (2c
// + 1) / 255, so one byte form can serve both signs.
uint8_t ColorByte(GLbyte c) { return c < 0 ? 0 : static_cast<uint8_t>(2 * c + 1); }

// ---- the families: the node of n components of type T ----

struct Color {
    // Byte colours share opcode 13 and fill four bytes whatever n is, with a missing alpha stored
    // as 255, which is fully opaque. Wider types become normalised floats under opcode 11 or 12,
    // so three components are replayed as three and GL supplies the alpha.
    template <class T>
    static void Rec(GlContext* ctx, uint32_t, const T* c, int n) {
        if constexpr (sizeof(T) == 1) {
            Record(ctx, 13, 4, 0, [&](uint8_t* p) {
                for (int i = 0; i < 4; ++i) p[i] = i < n ? ColorByte(c[i]) : 255;
            });
        } else {
            Record(ctx, n == 3 ? 11 : 12, 4 * static_cast<size_t>(n), 0, [&](uint8_t* p) { PutFloats<true>(p, c, n, n); });
        }
    }
};
struct Normal {
    // Normals have three components in all forms, so n is ignored. Bytes are widened to floats
    // here too, unlike colours, which keeps a single opcode for normals.
    template <class T>
    static void Rec(GlContext* ctx, uint32_t, const T* c, int) {
        Record(ctx, 17, 12, 0, [&](uint8_t* p) { PutFloats<true>(p, c, 3, 3); });
    }
};
// Texture coordinates of unit 0 (one component stored as s, 0) and vertices.
struct TexCoord {
    template <class T>
    static void Rec(GlContext* ctx, uint32_t, const T* c, int n) {
        // The opcode follows from the stored size: 22, 23 or 24 for two, three or four floats. A
        // single coordinate is stored as two, so opcode 21 does not occur here.
        const int stored = n < 2 ? 2 : n;
        Record(ctx, static_cast<int16_t>(20 + stored), 4 * static_cast<size_t>(stored), 0,
               [&](uint8_t* p) { PutFloats<false>(p, c, n, stored); });
    }
};
struct Vertex {
    template <class T>
    static void Rec(GlContext* ctx, uint32_t, const T* c, int n) {
        // Sizes 2, 3 and 4 give opcodes 25, 26 and 27. Nothing is filled in, because the replayed
        // vector command has the same size as the recorded one.
        Record(ctx, static_cast<int16_t>(23 + n), 4 * static_cast<size_t>(n), 0, [&](uint8_t* p) { PutFloats<false>(p, c, n, n); });
    }
};
struct MultiTexCoord {
    template <class T>
    static void Rec(GlContext* ctx, uint32_t target, const T* c, int n) {
        // The unit goes in front of the floats, so two coordinates take 4 + 8 = 12 bytes under
        // opcode 159. ReplayLeadVector depends on this order.
        const int stored = n < 2 ? 2 : n;
        Record(ctx, static_cast<int16_t>(157 + stored), 4 + 4 * static_cast<size_t>(stored), 0, [&](uint8_t* p) {
            Put(p, target);
            PutFloats<false>(p, c, n, stored);
        });
    }
};
struct FogCoord {
    template <class T>
    static void Rec(GlContext* ctx, uint32_t, const T* c, int) {
        // The double form is narrowed to float here, so both forms replay through glFogCoordf.
        Record(ctx, 174, 4, 0, [&](uint8_t* p) { Put(p, static_cast<float>(c[0])); });
    }
};
template <bool Normalised>
struct Generic {
    template <class T>
    static void Rec(GlContext* ctx, uint32_t index, const T* c, int n) {
        // The node has one size, an index and four floats in 20 bytes, whatever the command gave.
        // Normalising is done at this point, so the replay need not know which kind of command it
        // was.
        Record(ctx, 207, 20, 0, [&](uint8_t* p) {
            Put(p, index);
            PutFloats<Normalised>(p, c, n, 4);
        });
    }
};

// Replay of a stored unit or index and N values through the vector form.
template <uint32_t S, int N>
const uint8_t* ReplayLeadVector(const uint8_t* p) {
    // Take moves p past the lead word, so the values start at p. The step returned, 4 + 4N bytes,
    // must equal what the recording stored, or the next command would be read from the wrong
    // place.
    const GLuint lead = Take<GLuint>(p);
    GLfloat v[N];
    std::memcpy(v, p, sizeof v);
    Call<S>(lead, static_cast<const GLfloat*>(v));
    return p + sizeof v;
}

}  // namespace

// Both macros write to a table named s, which must be in scope where they are used. The `true`
// marks a command whose first argument is an index.
#define ATTRIB_S(name, n, T, norm) s[kSlot_##name] = ScalarEntry<Generic<norm>, true, n, kSlot_##name, T>()
#define ATTRIB_V(name, n, T, norm) s[kSlot_##name] = VectorEntry<Generic<norm>, true, n, kSlot_##name, T>()

void __glListFillAttribEntries(GlEntry* s) {
    // A Forms call names the slot of its first type alone, so the order of the type list has to
    // match the order of the slots that follow. The flag before the count tells whether the
    // command has a leading unit or index.
    Forms<Color, false, 3, kSlot_glColor3b, B, D, F, I, Sh, UB, UI, US>(s);
    Forms<Color, false, 4, kSlot_glColor4b, B, D, F, I, Sh, UB, UI, US>(s);
    Forms<Normal, false, 3, kSlot_glNormal3b, B, D, F, I, Sh>(s);
    Forms<TexCoord, false, 1, kSlot_glTexCoord1d, D, F, I, Sh>(s);
    Forms<TexCoord, false, 2, kSlot_glTexCoord2d, D, F, I, Sh>(s);
    Forms<TexCoord, false, 3, kSlot_glTexCoord3d, D, F, I, Sh>(s);
    Forms<TexCoord, false, 4, kSlot_glTexCoord4d, D, F, I, Sh>(s);
    Forms<Vertex, false, 2, kSlot_glVertex2d, D, F, I, Sh>(s);
    Forms<Vertex, false, 3, kSlot_glVertex3d, D, F, I, Sh>(s);
    Forms<Vertex, false, 4, kSlot_glVertex4d, D, F, I, Sh>(s);
    Forms<MultiTexCoord, true, 1, kSlot_glMultiTexCoord1d, D, F, I, Sh>(s);
    Forms<MultiTexCoord, true, 2, kSlot_glMultiTexCoord2d, D, F, I, Sh>(s);
    Forms<MultiTexCoord, true, 3, kSlot_glMultiTexCoord3d, D, F, I, Sh>(s);
    Forms<MultiTexCoord, true, 4, kSlot_glMultiTexCoord4d, D, F, I, Sh>(s);
    Forms<FogCoord, false, 1, kSlot_glFogCoordf, F, D>(s);
    Forms<Generic<false>, true, 1, kSlot_glVertexAttrib1d, D, F, Sh>(s);
    Forms<Generic<false>, true, 2, kSlot_glVertexAttrib2d, D, F, Sh>(s);
    Forms<Generic<false>, true, 3, kSlot_glVertexAttrib3d, D, F, Sh>(s);
    // Four-component generic attributes are listed singly because their forms are irregular:
    // normalised integers come as vectors, except unsigned bytes, which also have a scalar form.
    ATTRIB_V(glVertexAttrib4Nbv, 4, B, true);
    ATTRIB_V(glVertexAttrib4Niv, 4, I, true);
    ATTRIB_V(glVertexAttrib4Nsv, 4, Sh, true);
    ATTRIB_S(glVertexAttrib4Nub, 4, UB, true);
    ATTRIB_V(glVertexAttrib4Nubv, 4, UB, true);
    ATTRIB_V(glVertexAttrib4Nuiv, 4, UI, true);
    ATTRIB_V(glVertexAttrib4Nusv, 4, US, true);
    ATTRIB_V(glVertexAttrib4bv, 4, B, false);
    ATTRIB_S(glVertexAttrib4d, 4, D, false);
    ATTRIB_V(glVertexAttrib4dv, 4, D, false);
    ATTRIB_S(glVertexAttrib4f, 4, F, false);
    ATTRIB_V(glVertexAttrib4fv, 4, F, false);
    ATTRIB_V(glVertexAttrib4iv, 4, I, false);
    ATTRIB_S(glVertexAttrib4s, 4, Sh, false);
    ATTRIB_V(glVertexAttrib4sv, 4, Sh, false);
    ATTRIB_V(glVertexAttrib4ubv, 4, UB, false);
    ATTRIB_V(glVertexAttrib4uiv, 4, UI, false);
    ATTRIB_V(glVertexAttrib4usv, 4, US, false);
}
#undef ATTRIB_S
#undef ATTRIB_V

// The indices are the opcodes the Rec functions compute, and the component count and type give the
// bytes to step over. A change to either side must be made on both.
void __glListAttribReplays(GlReplayFn* t) {
    t[11] = &ReplayVector<kSlot_glColor3fv, 3, GLfloat>;
    t[12] = &ReplayVector<kSlot_glColor4fv, 4, GLfloat>;
    t[13] = &ReplayVector<kSlot_glColor4ubv, 4, GLubyte>;
    t[17] = &ReplayVector<kSlot_glNormal3fv, 3, GLfloat>;
    t[22] = &ReplayVector<kSlot_glTexCoord2fv, 2, GLfloat>;
    t[23] = &ReplayVector<kSlot_glTexCoord3fv, 3, GLfloat>;
    t[24] = &ReplayVector<kSlot_glTexCoord4fv, 4, GLfloat>;
    t[25] = &ReplayVector<kSlot_glVertex2fv, 2, GLfloat>;
    t[26] = &ReplayVector<kSlot_glVertex3fv, 3, GLfloat>;
    t[27] = &ReplayVector<kSlot_glVertex4fv, 4, GLfloat>;
    t[159] = &ReplayLeadVector<kSlot_glMultiTexCoord2fv, 2>;
    t[160] = &ReplayLeadVector<kSlot_glMultiTexCoord3fv, 3>;
    t[161] = &ReplayLeadVector<kSlot_glMultiTexCoord4fv, 4>;
    t[174] = &ReplayFixed<kSlot_glFogCoordf, GLfloat>;
    t[207] = &ReplayLeadVector<kSlot_glVertexAttrib4fv, 4>;
}
