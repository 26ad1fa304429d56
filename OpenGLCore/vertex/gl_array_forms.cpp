// The array draw forms chosen for the current array combination: the
// specialised glArrayElement forms of the common combinations, each calling
// the attribute entries of the table in force for its arrays, texture
// coordinate first and position last.
#include <cstring>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/vertex/gl_arrays.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

constexpr GLenum kUByte = GL_UNSIGNED_BYTE, kFloat = GL_FLOAT;
constexpr uint32_t kTex0 = 1u << kAttrTexture0;

enum class Col { None, Ub4, F3, F4 };

using VecFn = GLAPIENTRY void (*)(const GLfloat*);
using UbVecFn = GLAPIENTRY void (*)(const GLubyte*);

template <class Fn, class T>
void Call(GlContext* ctx, GlSlot slot, const T* v) {
    reinterpret_cast<Fn>(const_cast<void*>(GlSlotsInForce(ctx)[slot]))(v);
}

// The element of array j at `index` (client memory; the arrays may be unaligned).
template <uint32_t N>
void Floats(const GlArrayRecord& r, uint32_t index, float out[N]) {
    std::memcpy(out, r.pointer + static_cast<size_t>(index) * r.stride, N * sizeof(float));
}

template <uint32_t Tex, Col C, bool Normal, uint32_t Pos>
GLAPIENTRY void ArrayElementForm(GLint index) {
    GlContext* ctx = __glGetCurrentContext();
    if (index < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    const uint32_t i = static_cast<uint32_t>(index);
    const GlArrayRecord* a = Vtx(ctx).arrays.array;
    if constexpr (Tex != 0) {
        float t[Tex];
        Floats<Tex>(a[kAttrTexture0], i, t);
        Call<VecFn>(ctx, Tex == 2 ? kSlot_glTexCoord2fv : kSlot_glTexCoord4fv, t);
    }
    if constexpr (C == Col::Ub4) {
        GLubyte c[4];
        std::memcpy(c, a[kAttrColor].pointer + static_cast<size_t>(i) * a[kAttrColor].stride, 4);
        Call<UbVecFn>(ctx, kSlot_glColor4ubv, c);
    } else if constexpr (C != Col::None) {
        constexpr uint32_t n = C == Col::F3 ? 3 : 4;
        float c[n];
        Floats<n>(a[kAttrColor], i, c);
        Call<VecFn>(ctx, n == 3 ? kSlot_glColor3fv : kSlot_glColor4fv, c);
    }
    if constexpr (Normal) {
        float n[3];
        Floats<3>(a[kAttrNormal], i, n);
        Call<VecFn>(ctx, kSlot_glNormal3fv, n);
    }
    float p[Pos];
    Floats<Pos>(a[kAttrPosition], i, p);
    Call<VecFn>(ctx, Pos == 2 ? kSlot_glVertex2fv : Pos == 3 ? kSlot_glVertex3fv : kSlot_glVertex4fv, p);
}

// One combination: the arrays it reads, their sizes (0: not read), the
// colour's type, and its form.
struct FormRow {
    uint32_t arrays;
    uint32_t pos, normal, color, tex;
    GLenum color_type;
    GlEntry form;
};
template <uint32_t Tex, Col C, bool Normal, uint32_t Pos>
constexpr FormRow Row() {
    constexpr uint32_t color = C == Col::None ? 0 : C == Col::F3 ? 3 : 4;
    return {kFmtPosition | (Normal ? kFmtNormal : 0u) | (color ? kFmtColor : 0u) | (Tex ? kTex0 : 0u),
            Pos,
            Normal ? 3u : 0u,
            color,
            Tex,
            C == Col::Ub4 ? kUByte : kFloat,
            reinterpret_cast<GlEntry>(&ArrayElementForm<Tex, C, Normal, Pos>)};
}
const FormRow kForms[] = {
    Row<0, Col::None, false, 2>(),  // V2
    Row<0, Col::None, false, 3>(),  // V3
    Row<0, Col::None, true, 3>(),   // N3V3
    Row<0, Col::Ub4, false, 2>(),   // C4ubV2
    Row<0, Col::Ub4, false, 3>(),   // C4ubV3
    Row<0, Col::F3, false, 3>(),    // C3V3
    Row<0, Col::F4, true, 3>(),     // C4N3V3
    Row<2, Col::None, false, 3>(),  // T2V3
    Row<4, Col::None, false, 4>(),  // T4V4
    Row<2, Col::None, true, 3>(),   // T2N3V3
    Row<2, Col::Ub4, false, 3>(),   // T2C4ubV3
    Row<2, Col::F3, false, 3>(),    // T2C3V3
    Row<2, Col::F4, true, 3>(),     // T2C4N3V3
    Row<4, Col::F4, true, 4>(),     // T4C4N3V4
};

// Bytes of a colour are read as normalized values by both forms.
bool Matches(const GlArrayRecord& r, uint32_t size, GLenum type) {
    return !size || (r.size == size && r.type == type && (type != kUByte || r.normalized));
}

}  // namespace

void __glSelectArrayPaths(GlContext* ctx) {
    GlVertexState& vs = Vtx(ctx);
    GlDrawDescription& d = vs.draw;
    d.selected_draw_arrays = reinterpret_cast<GlEntry>(__glDrawArraysEntry());
    d.selected_draw_elements = reinterpret_cast<GlEntry>(__glDrawElementsEntry());
    d.selected_array_element = reinterpret_cast<GlEntry>(&__glArrayElementEntry);
    // The generic glArrayElement reads every enabled array that was
    // specified; a form stands in for it only when those are exactly its
    // arrays, all in client memory, so both call the same entries with the
    // same values.
    const GlArrayState& a = vs.arrays;
    uint32_t read = 0;
    for (uint32_t j = 0; j < 32; ++j)
        if (((ctx->state.enables.enabled_arrays >> j) & 1u) && a.array[j].stride) read |= 1u << j;
    if (read & a.buffer_sourced) return;
    for (const FormRow& f : kForms) {
        if (f.arrays != read) continue;
        if (!Matches(a.array[kAttrPosition], f.pos, kFloat) || !Matches(a.array[kAttrNormal], f.normal, kFloat) ||
            !Matches(a.array[kAttrColor], f.color, f.color_type) || !Matches(a.array[kAttrTexture0], f.tex, kFloat))
            continue;
        d.selected_array_element = f.form;
        return;
    }
}
