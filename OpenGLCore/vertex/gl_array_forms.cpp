// The array draw forms chosen for the current array combination: the
// specialised glArrayElement forms of the common combinations, each calling
// the attribute entries of the table in force for its arrays, texture
// coordinate first and position last; and with caching on the captured
// glDrawArrays forms that copy small array draws into the capture.
#include <cstring>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/vertex/gl_arrays.h"
#include "OpenGLCore/vertex/gl_attrib_workers.h"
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

// ---- captured glDrawArrays ----

// What a captured form copies into the immediate-mode capture: positions
// (with a deferred normal or colour in every vertex, see below), positions
// and normals, or those and texture unit 0's pairs.
enum class Captured { V3, N3V3, T2N3V3 };

// A small array draw copied vertex by vertex into the capture, so that a
// run of them becomes one batch; while a replay runs the same calls are
// compared with the recording instead (a mismatch leaves the replay and
// the rest is captured). The array addresses go with the values, so a
// replay can match an unchanged page without comparing.
template <Captured F, bool ReplayForm>
GLAPIENTRY void CapturedDrawArrays(GLenum mode, GLint first, GLsizei count) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (count > static_cast<GLsizei>(kMaxBatchVertices)) {
        __glDrawArraysEntry()(mode, first, count);
        return;
    }
    if (first < 0 || count < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (mode > GL_POLYGON) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    const uint32_t n = __glWholePrimitives(mode, static_cast<uint32_t>(count));
    if (!n) return;
    const uint32_t start = static_cast<uint32_t>(first);
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    // Positions alone carry a deferred normal or colour (given since the
    // last draw, or the one this form wrote into the pending batch's last
    // vertex) into every vertex, so that draws with a glNormal or glColor
    // between them merge; with both pending neither is carried (the glBegin
    // rules apply them). Chosen at each call: a choice kept in the table
    // would stop merging as soon as the other value is given.
    uint16_t kCarry = 0;
    if constexpr (F == Captured::V3) {
        const uint32_t pending = ctx->imm.begin_mode == 3 ? c.array_supplied : 0;
        const uint32_t carried = (ctx->imm.deferred | pending) & c.capture_set & (kFmtNormal | kFmtColor);
        kCarry = carried == kFmtNormal || carried == kFmtColor ? static_cast<uint16_t>(carried) : 0;
    }
    const bool carry = kCarry != 0;
    float carried[4];
    std::memcpy(carried, kCarry == 0x4 ? c.deferred_normal : c.deferred_color, sizeof carried);
    const uint32_t carried_kind = kCarry == 0x4 ? kKindNormal : kKindColor4;
    const uint64_t kinds = Bit(kKindVertex3) | (carry ? Bit(carried_kind) : 0) |
                           (F == Captured::N3V3 || F == Captured::T2N3V3 ? Bit(kKindNormal) : 0) |
                           (F == Captured::T2N3V3 ? Bit(kKindTex2) : 0);
    // Begins in the capture, or matches the draw-begin record of a replay.
    // A start whose flush began a replay matches it; a replay left, or a
    // cached batch drawn first, starts again (each step moves the batch on).
    bool replaying = c.gc.replay != 0;
    bool begun = false;
    for (int step = 0; step < 8 && !begun; ++step) {
        if (!replaying) {
            if (__glBeginCapturedArrays(ctx, mode, start, n, kinds) != 2) begun = true;
            else replaying = true;
        } else if (__glMatchReplayDrawBegin(ctx, mode, start, n)) {
            begun = true;
        } else {
            replaying = c.gc.replay != 0;
        }
    }
    if (!begun) {
        __glDrawArraysEntry()(mode, first, count);
        return;
    }
    const GlArrayRecord* a = vs.arrays.array;
    auto at = [&](uint32_t j, uint32_t i) { return a[j].pointer + static_cast<size_t>(i) * a[j].stride; };
    auto put = [&](uint32_t kind, const float v[4], const void* src) {
        if (replaying) __glReplayValue(ctx, kind, v, 0, src);
        else __glCaptureValue(ctx, kind, v, 0, src);
    };
    auto value = [&](uint32_t kind, const uint8_t* p, uint32_t components) {
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(v, p, components * sizeof(float));
        put(kind, v, p);
    };
    if (kCarry == 0x4) carried[3] = 1.0f;
    for (uint32_t i = start; i < start + n; ++i) {
        if (carry) put(carried_kind, carried, nullptr);
        if constexpr (F == Captured::T2N3V3) value(kKindTex2, at(kAttrTexture0, i), 2);
        if constexpr (F == Captured::N3V3 || F == Captured::T2N3V3) value(kKindNormal, at(kAttrNormal, i), 3);
        float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(p, at(kAttrPosition, i), 3 * sizeof(float));
        if (replaying) __glReplayVertex(ctx, kKindVertex3, p, at(kAttrPosition, i));
        else __glCaptureVertex(ctx, kKindVertex3, p, at(kAttrPosition, i));
    }
    if (replaying) __glEndReplayDraw(ctx);
    else __glEndCapturedArrays(ctx);
    if (carry && ctx->imm.begin_mode == 3) c.array_supplied |= kCarry;
}

}  // namespace

// The recording and replay forms: one code, the replay flag deciding when
// the draw runs how its calls are handled; the replay instantiations are
// the ones selected while a replay is active.
const GlDrawArraysFn __glRecordDrawArraysV3 = &CapturedDrawArrays<Captured::V3, false>;
const GlDrawArraysFn __glRecordDrawArraysN3V3Tracked = &CapturedDrawArrays<Captured::N3V3, false>;
const GlDrawArraysFn __glRecordDrawArraysT2N3V3 = &CapturedDrawArrays<Captured::T2N3V3, false>;
const GlDrawArraysFn __glReplayDrawArraysV3 = &CapturedDrawArrays<Captured::V3, true>;
const GlDrawArraysFn __glReplayDrawArraysN3V3Tracked = &CapturedDrawArrays<Captured::N3V3, true>;
const GlDrawArraysFn __glReplayDrawArraysT2N3V3 = &CapturedDrawArrays<Captured::T2N3V3, true>;

namespace {

// The captured glDrawArrays form of a combination of client arrays, null
// for none: caching on, float positions of three alone, with float
// normals, or with those and texture unit 0's float pairs.
GlDrawArraysFn CapturedForm(GlContext* ctx, uint32_t read) {
    const GlArrayRecord* a = Vtx(ctx).arrays.array;
    if (!ctx->imm.caching[0] || !ctx->imm.record_stream) return nullptr;
    if (!Matches(a[kAttrPosition], 3, kFloat)) return nullptr;
    const bool replay = Vtx(ctx).cap.gc.replay != 0;
    if (read == kFmtPosition) return replay ? __glReplayDrawArraysV3 : __glRecordDrawArraysV3;
    if (!Matches(a[kAttrNormal], 3, kFloat)) return nullptr;
    if (read == (kFmtPosition | kFmtNormal))
        return replay ? __glReplayDrawArraysN3V3Tracked : __glRecordDrawArraysN3V3Tracked;
    if (read == (kFmtPosition | kFmtNormal | kTex0) && Matches(a[kAttrTexture0], 2, kFloat))
        return replay ? __glReplayDrawArraysT2N3V3 : __glRecordDrawArraysT2N3V3;
    return nullptr;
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
    if (GlDrawArraysFn captured = CapturedForm(ctx, read)) d.selected_draw_arrays = reinterpret_cast<GlEntry>(captured);
    for (const FormRow& f : kForms) {
        if (f.arrays != read) continue;
        if (!Matches(a.array[kAttrPosition], f.pos, kFloat) || !Matches(a.array[kAttrNormal], f.normal, kFloat) ||
            !Matches(a.array[kAttrColor], f.color, f.color_type) || !Matches(a.array[kAttrTexture0], f.tex, kFloat))
            continue;
        d.selected_array_element = f.form;
        return;
    }
}
