// Generic vertex attributes, the raster and window positions and the
// variant calls of the vertex-shader extension.
#include <cmath>
#include <cstring>
#include <utility>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_pipeline.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/vertex/gl_attrib_workers.h"

namespace {

using Form = GlAttribForm;
// Converts the arguments of the generic attribute, raster position, window position and variant
// calls to floats and installs the entries in a dispatch table. Generic attributes go to the
// capture or outside worker, except index 0, which becomes a position call. A raster position is
// described as a draw of one vertex and handed to the back end, while a window position fills the
// raster state directly. Variant calls look up their symbol and pass on to a generic attribute
// entry in force. The tables are filled by running slot numbers, so the order of the lists
// matters.
constexpr uint32_t kGenericCount = 16;

using Vertex4fv = void(GLAPIENTRY*)(const GLfloat*);

// The form is fixed at compile time, so one template serves both the capture and the outside
// tables.
template <Form F>
void Generic(GLuint index, const float v[4]) {
    GlContext* ctx = __glGetCurrentContext();
    // Sixteen generic attributes: a larger index would pass the current values.
    if (index >= kGenericCount) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (index == 0) {  // aliases the position
        // Goes through the slot in force, so whatever glVertex4fv entry is installed at the moment
        // handles the vertex.
        reinterpret_cast<Vertex4fv>(GlSlotsInForce(ctx)[kSlot_glVertex4fv])(v);
        return;
    }
    if (F == Form::Capture) __glCaptureValue(ctx, kKindGeneric + index, v, 0);
    else __glOutsideValue(ctx, kKindGeneric + index, v);
}

template <Form F, class T, bool N, class Seq>
struct AttribScalars;
// Unpacks the index sequence so that Call takes exactly as many arguments of type T as the GL
// function it stands for.
template <Form F, class T, bool N, size_t... I>
struct AttribScalars<F, T, N, std::index_sequence<I...>> {
    GLAPIENTRY static void Call(GLuint index, GlArg<T, I>... a) {
        const T c[] = {a...};
        // Components that are not given default to 0, 0, 0, 1: a two-component call with 5 and 6
        // yields (5, 6, 0, 1).
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (size_t i = 0; i < sizeof...(I); ++i) v[i] = N ? __glNorm(c[i]) : __glRaw(c[i]);
        Generic<F>(index, v);
    }
};
template <Form F, class T, bool N, int Count>
GLAPIENTRY void AttribVector(GLuint index, const T* c) {
    // A null pointer is ignored without a GL error.
    if (!c) return;
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < Count; ++i) v[i] = N ? __glNorm(c[i]) : __glRaw(c[i]);
    Generic<F>(index, v);
}

template <Form F, class T, bool N, int Count>
GlEntry S() {
    return GlEntryOf(&AttribScalars<F, T, N, std::make_index_sequence<Count>>::Call);
}
template <Form F, class T, bool N, int Count>
GlEntry V() {
    return GlEntryOf(&AttribVector<F, T, N, Count>);
}

template <Form F>
void FillGeneric(GlEntry* s) {
    using D = GLdouble;
    using Fl = GLfloat;
    using Sh = GLshort;
    // The list below must follow the slot numbering from glVertexAttrib1d on without gaps; one
    // entry out of place would shift all those after it.
    uint32_t k = kSlot_glVertexAttrib1d;
    for (auto e : {S<F, D, false, 1>(), V<F, D, false, 1>(), S<F, Fl, false, 1>(), V<F, Fl, false, 1>(),
                   S<F, Sh, false, 1>(), V<F, Sh, false, 1>(), S<F, D, false, 2>(), V<F, D, false, 2>(),
                   S<F, Fl, false, 2>(), V<F, Fl, false, 2>(), S<F, Sh, false, 2>(), V<F, Sh, false, 2>(),
                   S<F, D, false, 3>(), V<F, D, false, 3>(), S<F, Fl, false, 3>(), V<F, Fl, false, 3>(),
                   S<F, Sh, false, 3>(), V<F, Sh, false, 3>(), V<F, GLbyte, true, 4>(), V<F, GLint, true, 4>(),
                   V<F, Sh, true, 4>(), S<F, GLubyte, true, 4>(), V<F, GLubyte, true, 4>(), V<F, GLuint, true, 4>(),
                   V<F, GLushort, true, 4>(), V<F, GLbyte, false, 4>(), S<F, D, false, 4>(), V<F, D, false, 4>(),
                   S<F, Fl, false, 4>(), V<F, Fl, false, 4>(), V<F, GLint, false, 4>(), S<F, Sh, false, 4>(),
                   V<F, Sh, false, 4>(), V<F, GLubyte, false, 4>(), V<F, GLuint, false, 4>(),
                   V<F, GLushort, false, 4>()})
        s[k++] = e;
}

// ---- raster and window positions ----

constexpr uint32_t GL_SELECT = 0x1C02;

// Flushes pending vertex work; GL_INVALID_OPERATION inside glBegin/glEnd.
GlContext* RasterContext() {
    // Null tells the callers to return at once. Pending work is flushed first because RasterPos
    // then overwrites the shared draw description.
    GlContext* ctx = __glSetterContext();
    if (ctx) __glFlushPendingWork(ctx);
    return ctx;
}

void RasterPos(const float p[4]) {
    GlContext* ctx = RasterContext();
    if (!ctx) return;
    // Deferred values must become current first, since this draw supplies nothing but the
    // position.
    if (ctx->imm.deferred & 0xC) __glApplyDeferredAttributes(ctx);
    GlVertexState& vs = Vtx(ctx);
    if (ctx->imm.in_use_stale) __glComputeAttributesInUse(ctx);
    vs.cap.capture_set = vs.cap.in_use & ~kFmtEdge;
    // One array element of four floats.
    GlDrawDescription& d = vs.draw;
    d.stream_count = 1;
    d.kind = kDrawArrays;
    d.index_count = 0;
    d.index_pointer = nullptr;
    d.first_vertex = 0;
    d.vertex_count = 1;
    d.declaration = 0;
    d.supplied = kFmtPosition;
    d.not_supplied = vs.cap.capture_set & ~kFmtPosition;
    d.edge_flags = nullptr;
    GlStreamDesc& s = d.stream[0];
    s.element_count = 1;
    s.stride = 16;
    // Points at the caller's local array, which is valid only during this call; the back end gets
    // the position before it returns.
    s.base = p;
    s.buffer = nullptr;
    s.element[0] = {0, kAttrPosition, 0, 4, GL_FLOAT, 0};
    __glValidatePendingState(ctx);
    // Leaves before raster_begin, so begin and end stay paired.
    if (ctx->be.raster_disabled) return;
    ctx->be.raster_begin(ctx, 0, 0, 0, 0);
    ctx->be.raster_pos(ctx, reinterpret_cast<uintptr_t>(p), 0, 0, 0);
    ctx->be.raster_end(ctx, 0, 0, 0, 0);
}

void WindowPos(float x, float y, float z) {
    GlContext* ctx = RasterContext();
    if (!ctx) return;
    if (ctx->imm.deferred & 0xC) __glApplyDeferredAttributes(ctx);
    GlVertexState& vs = Vtx(ctx);
    GlRasterPos& r = vs.raster;
    GlPipelineReads pipe = __glPipelineReads(ctx);
    r.window[0] = x;
    // With a height of 600, a y of 20 becomes 580.
    r.window[1] = static_cast<float>(ctx->config.height) - y;  // the drawable's rows run from the top
    // Depth is clamped to 0..1 and then mapped to the depth range: near 0.2 and far 0.6 turn a z
    // of 0.5 into 0.4. Writing the second test as !(z < 1) is what sends a NaN to the far value.
    if (z <= 0.0f) r.window[2] = pipe.depth_near;
    else if (!(z < 1.0f)) r.window[2] = pipe.depth_far;  // also a NaN
    else r.window[2] = z * pipe.depth_far + (1.0f - z) * pipe.depth_near;
    r.fog = pipe.fog_source_coordinate ? vs.current[kAttrFog][0] : 0.0f;
    __glGetCurrent(ctx, kAttrColor, r.color);
    std::memcpy(r.secondary, vs.current[kAttrSecondary], 16);
    for (int u = 0; u < 5; ++u) std::memcpy(r.texture[u], vs.current[kAttrTexture0 + u], 16);
    // No transformation or clipping takes place here, so the position is valid whatever the
    // coordinates.
    r.valid = 1;
    (void)GL_SELECT;  // the selection hit of a window position belongs to the software rasterizer
}

template <class T, int N>
GLAPIENTRY void RasterScalars2(T x, T y) {
    const float p[4] = {__glRaw(x), __glRaw(y), 0.0f, 1.0f};
    RasterPos(p);
}
template <class T>
GLAPIENTRY void RasterScalars3(T x, T y, T z) {
    const float p[4] = {__glRaw(x), __glRaw(y), __glRaw(z), 1.0f};
    RasterPos(p);
}
template <class T>
GLAPIENTRY void RasterScalars4(T x, T y, T z, T w) {
    const float p[4] = {__glRaw(x), __glRaw(y), __glRaw(z), __glRaw(w)};
    RasterPos(p);
}
template <class T, int N>
GLAPIENTRY void RasterVector(const T* c) {
    if (!c) return;
    float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < N; ++i) p[i] = __glRaw(c[i]);
    RasterPos(p);
}
template <class T>
GLAPIENTRY void Window2(T x, T y) {
    WindowPos(__glRaw(x), __glRaw(y), 0.0f);
}
template <class T>
GLAPIENTRY void Window3(T x, T y, T z) {
    WindowPos(__glRaw(x), __glRaw(y), __glRaw(z));
}
template <class T, int N>
GLAPIENTRY void WindowVector(const T* c) {
    if (!c) return;
    // The third element is read only in the three-component form, as the caller's array may hold
    // just two; z is then 0 and gives the near depth.
    WindowPos(__glRaw(c[0]), __glRaw(c[1]), N == 3 ? __glRaw(c[2]) : 0.0f);
}

// The order of the types in the pack must match the slot order. Each type contributes its scalar
// entry and then its vector entry, and k runs on through the groups of two, three and four
// components.
template <class... T>
void RasterForms(GlEntry* s) {
    uint32_t k = kSlot_glRasterPos2d;
    ((s[k++] = GlEntryOf(&RasterScalars2<T, 2>), s[k++] = GlEntryOf(&RasterVector<T, 2>)), ...);
    ((s[k++] = GlEntryOf(&RasterScalars3<T>), s[k++] = GlEntryOf(&RasterVector<T, 3>)), ...);
    ((s[k++] = GlEntryOf(&RasterScalars4<T>), s[k++] = GlEntryOf(&RasterVector<T, 4>)), ...);
    k = kSlot_glWindowPos2d;
    ((s[k++] = GlEntryOf(&Window2<T>), s[k++] = GlEntryOf(&WindowVector<T, 2>)), ...);
    ((s[k++] = GlEntryOf(&Window3<T>), s[k++] = GlEntryOf(&WindowVector<T, 3>)), ...);
}

// ---- variants ----

template <class T, GlSlot Attrib4v>
GLAPIENTRY void Variant(GLuint id, const T* address) {
    GlContext* ctx = __glGetCurrentContext();
    // Only ids whose top three bits are 1 are looked up. Unlike the vector forms above, a null
    // address raises GL_INVALID_VALUE here.
    const uint8_t* record = (id >> 29) == 1 ? __glLookupVertexShaderSymbol(Vtx(ctx).symbols, id) : nullptr;
    if (!record || !address) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    uint16_t index;
    // The attribute index is a 16-bit value two bytes into the record; memcpy reads it without
    // relying on alignment.
    std::memcpy(&index, record + 2, 2);
    using Fn = void(GLAPIENTRY*)(GLuint, const T*);
    reinterpret_cast<Fn>(GlSlotsInForce(ctx)[Attrib4v])(index, address);
}

}  // namespace

// The top three bits of an id choose one of six tables and the low 29 bits a 16-byte record. Id
// 0x20000003 is class 1, index 3, and lies 48 bytes into the first table. Null is returned for
// classes 0 and 7, a missing table or an index above the highest one.
const uint8_t* __glLookupVertexShaderSymbol(const GlVsSymbolTables& tables, uint32_t id) {
    uint32_t cls = id >> 29, index = id & 0x1FFFFFFF;
    if (cls == 0 || cls == 7) return nullptr;
    const uint8_t* table = tables.table[cls - 1];
    if (!table || index > tables.highest[cls - 1]) return nullptr;
    // The multiplication is done in size_t, since 16 times a 29-bit index does not fit in 32 bits.
    return table + 16 * static_cast<size_t>(index);
}

void __glRasterFillEntries(GlEntry* slots, int table) {
    if (table == static_cast<int>(GlEntryVariant::Outside)) {
        FillGeneric<Form::Outside>(slots);
        return;
    }
    FillGeneric<Form::Capture>(slots);
    // Raster positions and variants are installed in the execute table alone; other tables keep
    // what their slots already hold.
    if (table != kGlExecuteEntries) return;
    RasterForms<GLdouble, GLfloat, GLint, GLshort>(slots);
    slots[kSlot_glVariantbvEXT] = GlEntryOf(&Variant<GLbyte, kSlot_glVertexAttrib4bv>);
    slots[kSlot_glVariantsvEXT] = GlEntryOf(&Variant<GLshort, kSlot_glVertexAttrib4sv>);
    slots[kSlot_glVariantivEXT] = GlEntryOf(&Variant<GLint, kSlot_glVertexAttrib4iv>);
    slots[kSlot_glVariantfvEXT] = GlEntryOf(&Variant<GLfloat, kSlot_glVertexAttrib4fv>);
    slots[kSlot_glVariantdvEXT] = GlEntryOf(&Variant<GLdouble, kSlot_glVertexAttrib4dv>);
    slots[kSlot_glVariantubvEXT] = GlEntryOf(&Variant<GLubyte, kSlot_glVertexAttrib4ubv>);
    slots[kSlot_glVariantusvEXT] = GlEntryOf(&Variant<GLushort, kSlot_glVertexAttrib4usv>);
    slots[kSlot_glVariantuivEXT] = GlEntryOf(&Variant<GLuint, kSlot_glVertexAttrib4uiv>);
}
