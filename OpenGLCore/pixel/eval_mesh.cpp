// Evaluation of the maps: Bernstein bases, one map at a point, the point
// of every enabled map sent through the dispatch table in force, generated
// normals, and the meshes of glEvalMesh1 and glEvalMesh2.
#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_transform.h"
#include "OpenGLCore/pixel/eval_state.h"
#include "OpenGLCore/pixel/pixel_state.h"
#include "OpenGLCore/vertex/gl_vertex_module.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

using GlFv = void(GLAPIENTRY*)(const GLfloat*);
using GlEnumFn = void(GLAPIENTRY*)(GLenum);
using GlVoidFn = void(GLAPIENTRY*)();

// The slot is looked up again on each call, so a table switched between two sends takes effect at
// once. Nothing checks that Fn matches the slot's real signature; the caller must pair them
// correctly.
template <class Fn, class... A>
void Send(GlContext* ctx, GlSlot slot, A... args) {
    reinterpret_cast<Fn>(const_cast<void*>(GlSlotsInForce(ctx)[slot]))(args...);
}
void SendFv(GlContext* ctx, GlSlot slot, const float* v) { Send<GlFv>(ctx, slot, v); }
void Begin(GlContext* ctx, GLenum mode) { Send<GlEnumFn>(ctx, kSlot_glBegin, mode); }
void End(GlContext* ctx) { Send<GlVoidFn>(ctx, kSlot_glEnd); }

// Indexed by texture map kind minus kEvalTexture1, so the four texture kinds must stay consecutive
// and in order of component count.
constexpr GlSlot kTexCoordSlots[4] = {kSlot_glTexCoord1fv, kSlot_glTexCoord2fv, kSlot_glTexCoord3fv,
                                      kSlot_glTexCoord4fv};

// The mask keeps the unit within 0 to 7, so the result stays inside eight consecutive texture
// attributes.
uint32_t TextureAttribute(const GlContext* ctx) { return kAttrTexture0 + (ctx->state.enables.active_unit & 7); }

// The current colour, normal and active-unit texture coordinates, kept
// across an evaluation that must leave them as they were.
struct SavedCurrent {
    float color[4], normal[4], texture[4];
    // Fixed at construction, so Restore writes back to the same unit that was read.
    uint32_t texture_attribute;
    explicit SavedCurrent(GlContext* ctx) : texture_attribute(TextureAttribute(ctx)) {
        __glGetCurrent(ctx, kAttrColor, color);
        __glGetCurrent(ctx, kAttrNormal, normal);
        __glGetCurrent(ctx, texture_attribute, texture);
    }
    void Restore(GlContext* ctx) const {
        __glSetCurrent(ctx, kAttrColor, color);
        __glSetCurrent(ctx, kAttrNormal, normal);
        __glSetCurrent(ctx, texture_attribute, texture);
    }
};

// The first enabled texture map of the highest component count, or -1.
int32_t TextureMap(const uint8_t* enabled) {
    // The counter is signed and the search runs downwards, so a map with more components wins when
    // several are enabled.
    for (int32_t k = kEvalTexture4; k >= static_cast<int32_t>(kEvalTexture1); --k)
        if (enabled[k]) return k;
    return -1;
}

// A basis of the cache refreshed for (order, t); `derivs` asks for kind 1.
void Refresh(float* cached_t, int32_t* cached_order, int32_t* kind, float* basis, float* deriv_values, int32_t order,
             float t, bool derivs) {
    // Kind 1 means values and derivatives are both valid, kind 2 values only. A basis with
    // derivatives also serves a request for values, but not the reverse. A NaN parameter compares
    // unequal to itself and is recomputed each time.
    if (t == *cached_t && order == *cached_order && (!derivs || *kind == 1)) return;
    if (derivs) __glEvalBasisWithDerivs(order, t, basis, deriv_values);
    else __glEvalBasis(order, t, basis);
    *cached_t = t;
    *cached_order = order;
    *kind = derivs ? 1 : 2;
}

}  // namespace

// ---- bases ----

void __glEvalBasis(int32_t order, float t, float* b) {
    // An order of n means degree n - 1 and fills n entries of b. Order 1 is the constant 1, and
    // returning early avoids writing b[1].
    if (order <= 1) {
        b[0] = 1.0f;
        return;
    }
    const float s = 1.0f - t;
    b[0] = s;
    b[1] = t;
    // Each pass raises the degree by one in place, with p holding the old left neighbour that was
    // just overwritten. For order 3 and t = 0.25, the start 0.75, 0.25 becomes 0.5625, 0.375,
    // 0.0625, which still sums to 1.
    for (int32_t d = 2; d <= order - 1; ++d) {
        float p = b[0];
        b[0] = s * p;
        for (int32_t j = 1; j <= d - 1; ++j) {
            const float q = b[j];
            b[j] = t * p + s * q;
            p = q;
        }
        b[d] = t * p;
    }
}

void __glEvalBasisWithDerivs(int32_t order, float t, float* b, float* d) {
    if (order <= 1) {
        b[0] = 1.0f;
        d[0] = 0.0f;
        return;
    }
    // A linear basis has constant slopes, so it is written out directly without the lower-degree
    // step.
    if (order == 2) {
        d[0] = -1.0f;
        d[1] = 1.0f;
        b[0] = 1.0f - t;
        b[1] = t;
        return;
    }
    __glEvalBasis(order - 1, t, b);  // degree order - 2
    // Derivatives are differences of the basis one degree lower, so they must be taken before b is
    // raised below. For order 3 and t = 0.25, b is 0.75, 0.25 and d becomes -0.75, 0.5, 0.25. The
    // factor order - 1 is left out, so d is proportional to the true derivative; the normal
    // computed from it needs the direction, not the length.
    d[0] = -b[0];
    for (int32_t j = 1; j <= order - 2; ++j) d[j] = b[j - 1] - b[j];
    d[order - 1] = b[order - 2];
    // One more recurrence step raises the values to degree order - 1.
    const float s = 1.0f - t;
    // Same in-place step as in __glEvalBasis: p must hold the old b[j - 1] when b[j] is replaced.
    float p = b[0];
    b[0] = s * p;
    for (int32_t j = 1; j <= order - 2; ++j) {
        const float q = b[j];
        b[j] = t * p + s * q;
        p = q;
    }
    b[order - 1] = t * p;
}

// ---- one map at a point ----

void __glEvalMap1Point(GlEvalBasisCache* cache, float u, const GlEvalMap1* map, float* out, const float* points) {
    // A domain of zero width would divide by zero. Returning here leaves out as the caller filled
    // it, so callers preset it with the current value or a default point.
    if (map->u1 == map->u2) return;
    const float t = (u - map->u1) / (map->u2 - map->u1);
    // The one- and two-dimensional maps share this u basis. Marking it kind 2 stops a later
    // derivative request from using derivatives that belong to another parameter.
    if (t != cache->u || map->order != cache->u_order) {
        __glEvalBasis(map->order, t, cache->u_basis);
        cache->u = t;
        cache->u_order = map->order;
        cache->u_kind = 2;
    }
    const int32_t k = map->components;
    for (int32_t c = 0; c < k; ++c) {
        float sum = 0.0f;
        // Control points are packed without gaps, components together: with three components, the
        // y of point 2 is at 2 * 3 + 1 = 7.
        for (int32_t j = 0; j < map->order; ++j) sum += cache->u_basis[j] * points[j * k + c];
        out[c] = sum;
    }
}

void __glEvalMap2Point(GlEvalBasisCache* cache, float u, float v, const GlEvalMap2* map, float* out,
                       const float* points) {
    // Either axis of zero width leaves out untouched, as in the one-dimensional case.
    if (map->u1 == map->u2 || map->v1 == map->v2) return;
    const float t = (u - map->u1) / (map->u2 - map->u1);
    const float s = (v - map->v1) / (map->v2 - map->v1);
    // The two axes are cached separately, so walking along v at a fixed u recomputes the v basis
    // alone, as long as the same cache is used.
    Refresh(&cache->u, &cache->u_order, &cache->u_kind, cache->u_basis, cache->u_derivs, map->uorder, t, false);
    Refresh(&cache->v, &cache->v_order, &cache->v_kind, cache->v_basis, cache->v_derivs, map->vorder, s, false);
    const int32_t k = map->components;
    for (int32_t c = 0; c < k; ++c) {
        float sum = 0.0f;
        // Points are stored with v varying fastest. For a 4 by 4 map with three components, i = 1
        // and j = 2 start at (1 * 4 + 2) * 3 = 18. Each line of v points is summed first, then
        // weighted by the u basis.
        for (int32_t i = 0; i < map->uorder; ++i) {
            float inner = 0.0f;
            for (int32_t j = 0; j < map->vorder; ++j) inner += cache->v_basis[j] * points[(i * map->vorder + j) * k + c];
            sum += cache->u_basis[i] * inner;
        }
        out[c] = sum;
    }
}

void __glEvalMap2PointWithDerivs(GlEvalBasisCache* cache, float u, float v, const GlEvalMap2* map, float* position,
                                 float* du, float* dv, const float* points) {
    if (map->u1 == map->u2 || map->v1 == map->v2) return;
    const float t = (u - map->u1) / (map->u2 - map->u1);
    const float s = (v - map->v1) / (map->v2 - map->v1);
    // Asking for derivatives recomputes a basis cached as values only, even when parameter and
    // order are unchanged.
    Refresh(&cache->u, &cache->u_order, &cache->u_kind, cache->u_basis, cache->u_derivs, map->uorder, t, true);
    Refresh(&cache->v, &cache->v_order, &cache->v_kind, cache->v_basis, cache->v_derivs, map->vorder, s, true);
    const int32_t k = map->components;
    for (int32_t c = 0; c < k; ++c) {
        float p = 0.0f, pu = 0.0f, pv = 0.0f;
        for (int32_t i = 0; i < map->uorder; ++i) {
            // One pass over the points gives all three results: the u derivative reuses the v sum
            // of values, and the v derivative needs a second sum with the v slopes. The
            // derivatives are per unit of the normalised parameter, not of the map's own domain.
            float inner = 0.0f, inner_dv = 0.0f;
            for (int32_t j = 0; j < map->vorder; ++j) {
                const float x = points[(i * map->vorder + j) * k + c];
                inner += cache->v_basis[j] * x;
                inner_dv += cache->v_derivs[j] * x;
            }
            p += cache->u_basis[i] * inner;
            pu += cache->u_derivs[i] * inner;
            pv += cache->u_basis[i] * inner_dv;
        }
        position[c] = p;
        du[c] = pu;
        dv[c] = pv;
    }
}

// Applies the quotient rule to x / w, y / w and z / w but leaves out the division by w squared,
// which is positive and does not change the direction of the normal.
void __glEvalHomogeneousDerivs(const float* position, float* du, float* dv) {
    // The loop stops before component 3 because du[3] and dv[3] are read on each pass and must
    // keep their original values.
    for (int c = 0; c < 3; ++c) {
        du[c] = du[c] * position[3] - du[3] * position[c];
        dv[c] = dv[c] * position[3] - dv[3] * position[c];
    }
}

// Takes du cross dv, so swapping the two arguments flips the normal. It also makes the result the
// current normal, which leaves the caller only the send. Elements of out beyond the normalised
// three are passed on to __glSetCurrent, so out must hold four initialised floats.
void __glEvalCrossNormal(GlContext* ctx, float* out, const float* du, const float* dv) {
    const float n[3] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0]};
    __glNormalize3(out, n);
    __glSetCurrent(ctx, kAttrNormal, out);
}

// ---- every enabled map at a point ----

void __glDoEvalCoord1(GlContext* ctx, float u) {
    GlEvalState* e = __glEvalState(ctx);
    if (!e) return;
    GlEvalBasisCache cache = e->cache;  // the context's record is not written back
    const uint8_t* on = ctx->state.enables.map1;
    float saved_color[4];
    const bool color = on[kEvalColor4];
    if (color) {
        float c[4];
        __glGetCurrent(ctx, kAttrColor, saved_color);
        // Starting from the current colour gives c defined contents even when the map's domain has
        // zero width and nothing is evaluated.
        std::memcpy(c, saved_color, sizeof c);
        __glEvalMap1Point(&cache, u, &e->map1[kEvalColor4], c, e->points1[kEvalColor4]);
        __glSetCurrent(ctx, kAttrColor, c);
        SendFv(ctx, kSlot_glColor4fv, c);
    }
    const int32_t tex = TextureMap(on);
    if (tex >= 0) {
        const uint32_t a = TextureAttribute(ctx);
        float t[4];
        // Preloaded with the current coordinates, because a map with fewer than four components
        // overwrites only the first ones.
        __glGetCurrent(ctx, a, t);
        __glEvalMap1Point(&cache, u, &e->map1[tex], t, e->points1[tex]);
        __glSetCurrent(ctx, a, t);
        SendFv(ctx, kTexCoordSlots[tex - kEvalTexture1], t);
    }
    if (on[kEvalNormal]) {
        float n[4];
        __glGetCurrent(ctx, kAttrNormal, n);
        __glEvalMap1Point(&cache, u, &e->map1[kEvalNormal], n, e->points1[kEvalNormal]);
        __glSetCurrent(ctx, kAttrNormal, n);
        SendFv(ctx, kSlot_glNormal3fv, n);
    }
    // The four-component vertex map takes precedence over the three-component one. With neither
    // enabled, attributes are still sent but no vertex follows.
    const int32_t vertex = on[kEvalVertex4] ? int32_t{kEvalVertex4} : on[kEvalVertex3] ? int32_t{kEvalVertex3} : -1;
    if (vertex >= 0) {
        // The preset w of 1 stays in place for a three-component map.
        float p[4] = {0, 0, 0, 1};
        __glEvalMap1Point(&cache, u, &e->map1[vertex], p, e->points1[vertex]);
        // Sent after the attributes, because the vertex call is what takes up the current colour,
        // normal and texture coordinates.
        SendFv(ctx, vertex == kEvalVertex4 ? kSlot_glVertex4fv : kSlot_glVertex3fv, p);
    }
    // Colour is put back here, but normal and texture coordinates keep their evaluated values.
    // Callers that must preserve those use SavedCurrent.
    if (color) __glSetCurrent(ctx, kAttrColor, saved_color);
}

// Besides sending the point, it can record what was sent, so that a mesh can repeat a shared point
// with __glEvalReplayMeshPoint without evaluating it again.
void __glDoEvalCoord2(GlContext* ctx, float u, float v, GlEvalMeshPoint* record) {
    GlEvalState* e = __glEvalState(ctx);
    if (!e) return;
    GlEvalBasisCache cache = e->cache;
    GlEvalMeshPoint scratch;
    // The scratch record lets the code below write results without testing for a null record each
    // time.
    GlEvalMeshPoint& r = record ? *record : scratch;
    // Clearing the flags matters when a record is reused: fields from an earlier point then count
    // only if they are set again here.
    r.flags = 0;
    const uint8_t* on = ctx->state.enables.map2;
    const int32_t vertex = on[kEvalVertex4] ? int32_t{kEvalVertex4} : on[kEvalVertex3] ? int32_t{kEvalVertex3} : -1;
    float p[4] = {0, 0, 0, 1};
    // Automatic normals replace the normal map instead of adding to it. When they are on and no
    // vertex map is enabled, no normal is sent.
    if (!ctx->state.enables.auto_normal) {
        if (on[kEvalNormal]) {
            float n[4];
            __glGetCurrent(ctx, kAttrNormal, n);
            __glEvalMap2Point(&cache, u, v, &e->map2[kEvalNormal], n, e->points2[kEvalNormal]);
            __glSetCurrent(ctx, kAttrNormal, n);
            SendFv(ctx, kSlot_glNormal3fv, n);
            std::memcpy(r.normal, n, sizeof r.normal);
            r.flags |= kMeshNormal;
        }
        if (vertex >= 0) __glEvalMap2Point(&cache, u, v, &e->map2[vertex], p, e->points2[vertex]);
    } else if (vertex >= 0) {
        // Zeros keep the cross product defined when the vertex map's domain has zero width and no
        // derivatives are written.
        float du[4] = {0, 0, 0, 0}, dv[4] = {0, 0, 0, 0};
        __glEvalMap2PointWithDerivs(&cache, u, v, &e->map2[vertex], p, du, dv, e->points2[vertex]);
        // A four-component map yields derivatives in homogeneous space, which must be turned into
        // those of the projected point before the cross product.
        if (vertex == kEvalVertex4) __glEvalHomogeneousDerivs(p, du, dv);
        float n[4];
        // Fills all four elements; the cross product then replaces the normal part.
        __glGetCurrent(ctx, kAttrNormal, n);
        __glEvalCrossNormal(ctx, n, du, dv);
        SendFv(ctx, kSlot_glNormal3fv, n);
        std::memcpy(r.normal, n, sizeof r.normal);
        r.flags |= kMeshNormal;
    }
    // The position is recorded here but sent at the end, once colour and texture coordinates are
    // in place.
    if (vertex >= 0) {
        std::memcpy(r.position, p, sizeof r.position);
        r.flags |= vertex == kEvalVertex4 ? kMeshVertex4 : kMeshVertex3;
    }
    float saved_color[4];
    const bool color = on[kEvalColor4];
    if (color) {
        __glGetCurrent(ctx, kAttrColor, saved_color);
        // The colour is evaluated straight into the record, starting from the current colour.
        std::memcpy(r.color, saved_color, sizeof r.color);
        __glEvalMap2Point(&cache, u, v, &e->map2[kEvalColor4], r.color, e->points2[kEvalColor4]);
        __glSetCurrent(ctx, kAttrColor, r.color);
        SendFv(ctx, kSlot_glColor4fv, r.color);
        r.flags |= kMeshColor;
    }
    const int32_t tex = TextureMap(on);
    if (tex >= 0) {
        const uint32_t a = TextureAttribute(ctx);
        float t[4];
        __glGetCurrent(ctx, a, t);
        __glEvalMap2Point(&cache, u, v, &e->map2[tex], t, e->points2[tex]);
        __glSetCurrent(ctx, a, t);
        SendFv(ctx, kTexCoordSlots[tex - kEvalTexture1], t);
        // Read back after the send instead of copied from t, so the record holds a full set of
        // four coordinates. Replay can then use glTexCoord4fv whatever the map's component count.
        __glGetCurrent(ctx, a, r.texture);
        r.flags |= kMeshTexture;
    }
    if (vertex >= 0) SendFv(ctx, vertex == kEvalVertex4 ? kSlot_glVertex4fv : kSlot_glVertex3fv, p);
    if (color) __glSetCurrent(ctx, kAttrColor, saved_color);
}

// Used for single points. The wrapper is needed for normal and texture coordinates, which
// __glDoEvalCoord1 leaves changed.
void __glEvalCoord1Saved(GlContext* ctx, float u) {
    const SavedCurrent saved(ctx);
    __glDoEvalCoord1(ctx, u);
    saved.Restore(ctx);
}

void __glEvalCoord2Saved(GlContext* ctx, float u, float v) {
    // Meshes call __glDoEvalCoord2 directly and save once around all their points instead of at
    // each one.
    const SavedCurrent saved(ctx);
    __glDoEvalCoord2(ctx, u, v, nullptr);
    saved.Restore(ctx);
}

// Sends a recorded point again, with the vertex last as in evaluation. It leaves the current
// values at the recorded ones, so the caller must restore them afterwards, as Mesh2 does.
void __glEvalReplayMeshPoint(GlContext* ctx, const GlEvalMeshPoint* r) {
    if (r->flags & kMeshColor) {
        __glSetCurrent(ctx, kAttrColor, r->color);
        SendFv(ctx, kSlot_glColor4fv, r->color);
    }
    if (r->flags & kMeshTexture) {
        __glSetCurrent(ctx, TextureAttribute(ctx), r->texture);
        SendFv(ctx, kSlot_glTexCoord4fv, r->texture);
    }
    // An attribute whose flag is clear is not sent, so a replay touches the same attributes as the
    // recorded evaluation.
    if (r->flags & kMeshNormal) {
        __glSetCurrent(ctx, kAttrNormal, r->normal);
        SendFv(ctx, kSlot_glNormal3fv, r->normal);
    }
    // At most one vertex flag is set in a record, and with none set the replay sends attributes
    // alone.
    if (r->flags & kMeshVertex3) SendFv(ctx, kSlot_glVertex3fv, r->position);
    else if (r->flags & kMeshVertex4) SendFv(ctx, kSlot_glVertex4fv, r->position);
}

// ---- grids and meshes ----

float __glEvalGridValue(const GlEvalGrid& axis, int32_t i) {
    // An axis of 0 steps has no step: its only point is the start.
    if (axis.steps == 0) return axis.start;
    // The last point is returned exactly, because start + steps * step may round to a slightly
    // different value and open a gap to a neighbouring surface. From 2 to 4 in 4 steps, i = 3
    // gives 3.5 and i = 4 gives the stored end. An index outside 0 to steps extrapolates.
    if (i == axis.steps) return axis.end;
    const float step = (axis.end - axis.start) / static_cast<float>(axis.steps);
    return static_cast<float>(axis.start + static_cast<float>(i) * step);
}

namespace {

// A mesh over axes of no points (0 or negative steps) draws nothing.
bool Empty(const GlEvalGrid& axis) { return axis.steps <= 0; }

void Mesh1(GlContext* ctx, GLenum primitive, int32_t i1, int32_t i2) {
    GlEvalState* e = __glEvalState(ctx);
    if (!e || Empty(e->grid1)) return;
    // The grid is copied, so all points of the mesh use the same axis even if a dispatched call
    // changes the state.
    const GlEvalGrid axis = e->grid1;
    const SavedCurrent saved(ctx);
    Begin(ctx, primitive);
    // Both ends are included. If i1 is greater than i2, an empty begin/end pair is still sent.
    for (int32_t i = i1; i <= i2; ++i) __glDoEvalCoord1(ctx, __glEvalGridValue(axis, i));
    End(ctx);
    saved.Restore(ctx);
}

// A two-dimensional mesh: nothing over an empty grid; the current values
// saved around what `body` (given the u and v axes) sends.
template <class F>
void Mesh2(GlContext* ctx, F body) {
    GlEvalState* e = __glEvalState(ctx);
    // This test comes before the current values are saved and before any primitive is begun, so an
    // empty grid has no effect at all.
    if (!e || Empty(e->grid2u) || Empty(e->grid2v)) return;
    const GlEvalGrid ua = e->grid2u, va = e->grid2v;
    const SavedCurrent saved(ctx);
    body(ua, va);
    saved.Restore(ctx);
}

}  // namespace

void __glEvalMesh1Point(GlContext* ctx, int32_t i1, int32_t i2) { Mesh1(ctx, GL_POINTS, i1, i2); }
void __glEvalMesh1Line(GlContext* ctx, int32_t i1, int32_t i2) { Mesh1(ctx, GL_LINE_STRIP, i1, i2); }

void __glEvalMesh2Point(GlContext* ctx, int32_t i1, int32_t j1, int32_t i2, int32_t j2) {
    Mesh2(ctx, [&](const GlEvalGrid& ua, const GlEvalGrid& va) {
        Begin(ctx, GL_POINTS);
        // The v index varies fastest and both ranges include their ends: 0 to 2 by 0 to 3 sends 3
        // * 4 = 12 points.
        for (int32_t i = i1; i <= i2; ++i)
            for (int32_t j = j1; j <= j2; ++j)
                __glDoEvalCoord2(ctx, __glEvalGridValue(ua, i), __glEvalGridValue(va, j), nullptr);
        End(ctx);
    });
}

void __glEvalMesh2Fill(GlContext* ctx, int32_t i1, int32_t j1, int32_t i2, int32_t j2) {
    Mesh2(ctx, [&](const GlEvalGrid& ua, const GlEvalGrid& va) {
        // The points of the row's upper edge, replayed as the next row's lower edge.
        GlEvalMeshPoint records[kEvalMeshCacheSize];
        // Each pass draws one strip between u(i) and u(i + 1), so equal i1 and i2 draw nothing.
        for (int32_t i = i1; i < i2; ++i) {
            const float u0 = __glEvalGridValue(ua, i), u1 = __glEvalGridValue(ua, i + 1);
            Begin(ctx, GL_QUAD_STRIP);
            uint32_t p = 0;
            // p restarts at 0 with j2 in each row, so a given p stands for the same v throughout
            // the mesh. That is what makes a record from one row valid in the next.
            for (int32_t j = j2; j >= j1; --j, ++p) {
                const float v = __glEvalGridValue(va, j);
                // The replay must come before the evaluation that overwrites records[p] with the
                // new upper edge. With rows 0 to 2 and columns 0 to 1, the first row evaluates
                // four points, and the second replays two and evaluates two.
                if (p < kEvalMeshCacheSize) {
                    if (i == i1) __glDoEvalCoord2(ctx, u0, v, nullptr);
                    else __glEvalReplayMeshPoint(ctx, &records[p]);
                    __glDoEvalCoord2(ctx, u1, v, &records[p]);
                } else {
                    __glDoEvalCoord2(ctx, u0, v, nullptr);
                    __glDoEvalCoord2(ctx, u1, v, nullptr);
                }
            }
            End(ctx);
        }
    });
}

// Draws each grid cell as a strip of A, B and C, an L along two of its sides, so that neighbouring
// cells do not draw the same edge twice. The far u edge belongs to no cell and is drawn as one
// strip at the end.
void __glEvalMesh2Line(GlContext* ctx, int32_t i1, int32_t j1, int32_t i2, int32_t j2) {
    Mesh2(ctx, [&](const GlEvalGrid& ua, const GlEvalGrid& va) {
        GlEvalMeshPoint records[kEvalMeshCacheSize];
        constexpr int64_t kSize = kEvalMeshCacheSize;
        int64_t p = 0;
        int32_t i = i1;
        for (; i < i2; ++i) {
            const float u0 = __glEvalGridValue(ua, i), u1 = __glEvalGridValue(ua, i + 1);
            // On entry to row i after the first, records[p] holds the previous row's point C,
            // which lies at u(i) and v(j1 + p). Point A reads records[p + 1] before this row
            // replaces it, and C then stores the point at u(i + 1).
            p = 0;
            for (int32_t j = j1; j <= j2; ++j, ++p) {
                const float v = __glEvalGridValue(va, j);
                Begin(ctx, GL_LINE_STRIP);
                if (j != j2) {  // A: (u(i), v(j + 1))
                    const float v_next = __glEvalGridValue(va, j + 1);
                    // A uses the entry after p, so its limit is one lower than the limit for B and
                    // C. In the first row there is nothing to replay yet, so the point is
                    // evaluated.
                    if (p >= kSize - 1) __glDoEvalCoord2(ctx, u0, v_next, nullptr);
                    else if (i == i1) __glDoEvalCoord2(ctx, u0, v_next, &records[p + 1]);
                    else __glEvalReplayMeshPoint(ctx, &records[p + 1]);
                }
                // B: (u(i), v(j))
                if (p >= kSize || i == i1 || j == j1) __glDoEvalCoord2(ctx, u0, v, nullptr);
                else __glEvalReplayMeshPoint(ctx, &records[p]);
                // C: (u(i + 1), v(j))
                __glDoEvalCoord2(ctx, u1, v, p >= kSize ? nullptr : &records[p]);
                End(ctx);
            }
        }
        // The last row's upper edge, from its recorded points.
        --p;
        // The loop leaves i at i2, the edge not yet drawn. When i1 equals i2 no row ran, p is -1,
        // and this strip alone is drawn with every point evaluated.
        const float u = __glEvalGridValue(ua, i);
        Begin(ctx, GL_LINE_STRIP);
        // After the decrement p is the index of j2: columns 0 to 3 leave p at 4, then 3. Both
        // counters fall together, so records[p] matches v(j). Points beyond the cache are
        // evaluated instead.
        for (int32_t j = j2; j >= j1; --j, --p) {
            if (p >= 0 && p < kSize) __glEvalReplayMeshPoint(ctx, &records[p]);
            else __glDoEvalCoord2(ctx, u, __glEvalGridValue(va, j), nullptr);
        }
        End(ctx);
    });
}

// ---- entry points ----

namespace {

GLAPIENTRY void EvalCoord1f(GLfloat u) { __glEvalCoord1Saved(__glGetCurrentContext(), u); }
// The vector forms ignore a null pointer, as the vertex entries do.
GLAPIENTRY void EvalCoord1fv(const GLfloat* u) {
    if (u) __glEvalCoord1Saved(__glGetCurrentContext(), u[0]);
}
// The double forms narrow to float before evaluation, so they give no more precision than the
// float ones.
GLAPIENTRY void EvalCoord1d(GLdouble u) { __glEvalCoord1Saved(__glGetCurrentContext(), static_cast<float>(u)); }
GLAPIENTRY void EvalCoord1dv(const GLdouble* u) {
    if (u) __glEvalCoord1Saved(__glGetCurrentContext(), static_cast<float>(u[0]));
}
GLAPIENTRY void EvalCoord2f(GLfloat u, GLfloat v) { __glEvalCoord2Saved(__glGetCurrentContext(), u, v); }
GLAPIENTRY void EvalCoord2fv(const GLfloat* uv) {
    if (uv) __glEvalCoord2Saved(__glGetCurrentContext(), uv[0], uv[1]);
}
GLAPIENTRY void EvalCoord2d(GLdouble u, GLdouble v) {
    __glEvalCoord2Saved(__glGetCurrentContext(), static_cast<float>(u), static_cast<float>(v));
}
GLAPIENTRY void EvalCoord2dv(const GLdouble* uv) {
    if (uv) __glEvalCoord2Saved(__glGetCurrentContext(), static_cast<float>(uv[0]), static_cast<float>(uv[1]));
}

// Evaluates one grid point without the mesh preamble, since glEvalPoint, like glEvalCoord, is
// allowed between glBegin and glEnd.
GLAPIENTRY void EvalPoint1(GLint i) {
    GlContext* ctx = __glGetCurrentContext();
    if (const GlEvalState* e = __glEvalState(ctx)) __glEvalCoord1Saved(ctx, __glEvalGridValue(e->grid1, i));
}
GLAPIENTRY void EvalPoint2(GLint i, GLint j) {
    GlContext* ctx = __glGetCurrentContext();
    if (const GlEvalState* e = __glEvalState(ctx))
        __glEvalCoord2Saved(ctx, __glEvalGridValue(e->grid2u, i), __glEvalGridValue(e->grid2v, j));
}

// The meshes' preamble: GL_INVALID_OPERATION inside glBegin/glEnd, pending
// work drawn, deferred attributes applied; then the mode is tested.
GlContext* MeshPreamble() {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return nullptr;
    // Pending work is flushed before deferred attributes are applied, so drawing that was already
    // queued is finished before the current values change.
    __glFlushPendingWork(ctx);
    if (ctx->imm.deferred) __glApplyDeferredAttributes(ctx);
    return ctx;
}

GLAPIENTRY void EvalMesh1(GLenum mode, GLint i1, GLint i2) {
    // The preamble runs before the mode is checked, so a call with a bad mode still flushes
    // pending work.
    GlContext* ctx = MeshPreamble();
    if (!ctx) return;
    switch (mode) {
    // The mode is the polygon-mode constant GL_POINT or GL_LINE, which the mesh functions
    // translate to the primitives GL_POINTS and GL_LINE_STRIP. GL_FILL is an error for a
    // one-dimensional mesh.
    case GL_POINT: __glEvalMesh1Point(ctx, i1, i2); break;
    case GL_LINE: __glEvalMesh1Line(ctx, i1, i2); break;
    default: __glSetError(GL_INVALID_ENUM); break;
    }
}

GLAPIENTRY void EvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
    GlContext* ctx = MeshPreamble();
    if (!ctx) return;
    switch (mode) {
    // The GL call passes both i limits and then both j limits, while the mesh functions take the
    // lower pair and then the upper pair, so j1 and i2 trade places here.
    case GL_POINT: __glEvalMesh2Point(ctx, i1, j1, i2, j2); break;
    case GL_LINE: __glEvalMesh2Line(ctx, i1, j1, i2, j2); break;
    case GL_FILL: __glEvalMesh2Fill(ctx, i1, j1, i2, j2); break;
    default: __glSetError(GL_INVALID_ENUM); break;
    }
}

// Erases the signature so that functions of different types fit one table. The pointer must be
// cast back to its real type before it is called, as Send does.
template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}

}  // namespace

// Writes twelve entries and leaves the rest of the table alone. The array must be large enough to
// be indexed by these slot constants.
void __glEvalMeshFillEntries(GlEntry* slots) {
    slots[kSlot_glEvalCoord1f] = E(&EvalCoord1f);
    slots[kSlot_glEvalCoord1fv] = E(&EvalCoord1fv);
    slots[kSlot_glEvalCoord1d] = E(&EvalCoord1d);
    slots[kSlot_glEvalCoord1dv] = E(&EvalCoord1dv);
    slots[kSlot_glEvalCoord2f] = E(&EvalCoord2f);
    slots[kSlot_glEvalCoord2fv] = E(&EvalCoord2fv);
    slots[kSlot_glEvalCoord2d] = E(&EvalCoord2d);
    slots[kSlot_glEvalCoord2dv] = E(&EvalCoord2dv);
    slots[kSlot_glEvalPoint1] = E(&EvalPoint1);
    slots[kSlot_glEvalPoint2] = E(&EvalPoint2);
    slots[kSlot_glEvalMesh1] = E(&EvalMesh1);
    slots[kSlot_glEvalMesh2] = E(&EvalMesh2);
}
