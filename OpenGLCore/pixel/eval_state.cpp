// Evaluator maps and grids: their life with the context, glMap1 and glMap2,
// glMapGrid1 and glMapGrid2, glGetMap and the grid queries.
#include "OpenGLCore/pixel/eval_state.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_query.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/pixel/pixel_state.h"

namespace {

// Keeps the control points, domains and grids that later evaluation reads, and installs the GL
// entries that set and query them. A map call flushes pending work, checks its arguments, has the
// setup function resize the array and store the order and domain, then copies the client's points
// in as tightly packed floats. Descriptors and point arrays share one index per target, and the
// two must agree, since the stored order is what gives an array its length. Initialisation has to
// come first, because it gives each map one default point and so something to query or resize.
constexpr int32_t kComponents[kEvalTargets] = {4, 1, 3, 1, 2, 3, 4, 3, 4};
// One default control point per target, in index order. Only the first kComponents[k] floats of a
// row are used, so the index map takes just the 1 of {1, 0, 0, 0}.
constexpr float kDefaultPoint[kEvalTargets][4] = {
    {1, 1, 1, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1},
};

// The index of a one-dimensional (dims 1) or two-dimensional target, or -1.
int32_t TargetIndex(GLenum target, int dims) {
    const GLenum first = dims == 1 ? GL_MAP1_COLOR_4 : GL_MAP2_COLOR_4;
    // Relies on the nine targets of a dimension having consecutive enum values in the order of
    // kComponents. GL_MAP1_VERTEX_3, for example, is seven above GL_MAP1_COLOR_4, giving index 7
    // and 3 components.
    if (target < first || target >= first + kEvalTargets) return -1;
    return static_cast<int32_t>(target - first);
}

// glMap and glMapGrid: GL_INVALID_OPERATION inside glBegin/glEnd, else
// the pending list run or batch is drawn first.
GlContext* FullPreamble() {
    GlContext* ctx = __glSetterContext();
    // Work queued earlier has to be drawn with the maps and grids it was issued under, so this
    // runs before the caller changes anything.
    if (ctx) __glFlushPendingWork(ctx);
    return ctx;
}

// Resizes a control-point array; false (the old array kept) when it cannot.
bool Resize(GlContext* ctx, float** points, int32_t floats) {
    // The result goes into a separate pointer so that a failure does not overwrite *points, which
    // would lose the old array while its descriptor still describes it.
    void* grown = ctx->os.realloc(ctx, *points, static_cast<size_t>(floats) * sizeof(float));
    if (!grown) {
        __glSetError(GL_OUT_OF_MEMORY);
        return false;
    }
    *points = static_cast<float*>(grown);
    return true;
}

// The upper bound also keeps sizes small: at most 4 * 30 * 30 = 3600 floats for a two-dimensional
// map, so the int32_t products cannot overflow.
bool OrderInRange(int32_t order) { return order >= 1 && order <= kEvalMaxOrder; }

}  // namespace

GlEvalState* __glEvalState(GlContext* ctx) { return ctx->pixel ? ctx->pixel->eval : nullptr; }

int __glInitEvaluatorState(GlContext* ctx) {
    // Zeroed memory matters here: every point pointer starts null, so the free function can tell
    // which arrays were allocated if a later step fails.
    auto* e = static_cast<GlEvalState*>(ctx->os.calloc(ctx, 1, sizeof(GlEvalState)));
    if (!e) return 0;
    // Attached before the arrays are allocated, so that after a failure below the caller's free
    // can find the partly built state.
    ctx->pixel->eval = e;
    for (uint32_t k = 0; k < kEvalTargets; ++k) {
        // Order 1 is a constant map: a single control point over the domain 0 to 1.
        e->map1[k] = {kComponents[k], 1, 0.0f, 1.0f};
        e->map2[k] = {kComponents[k], 1, 1, 0.0f, 1.0f, 0.0f, 1.0f};
        for (float** p : {&e->points1[k], &e->points2[k]}) {
            *p = static_cast<float*>(ctx->os.alloc(ctx, sizeof(float) * kComponents[k]));
            if (!*p) return 0;
            std::memcpy(*p, kDefaultPoint[k], sizeof(float) * kComponents[k]);
        }
    }
    // Order 0 marks both axes of the basis cache as empty.
    e->cache.u_order = e->cache.v_order = 0;
    e->grid1 = e->grid2u = e->grid2v = {0.0f, 1.0f, 1};
    return 1;
}

// Copes with a partly initialised state, where some arrays are still null, and with a repeated
// call, which finds no state and returns.
void __glFreeEvaluatorState(GlContext* ctx) {
    GlEvalState* e = __glEvalState(ctx);
    if (!e) return;
    for (uint32_t k = 0; k < kEvalTargets; ++k) {
        for (float** p : {&e->points1[k], &e->points2[k]}) {
            if (*p) ctx->os.free(ctx, *p);
            *p = nullptr;
        }
    }
    ctx->os.free(ctx, e);
    ctx->pixel->eval = nullptr;
}

// Sizes are counted in floats, not bytes: 3 components at order 4 need 12.
int32_t __glMap1StoreSize(int32_t k, int32_t order) { return k * order; }
int32_t __glMap2StoreSize(int32_t k, int32_t uorder, int32_t vorder) { return k * uorder * vorder; }

int32_t __glEvalTargetComponents(GLenum target) {
    // Both dimensions use the same component table, so it does not matter which range the target
    // was found in.
    int32_t i = TargetIndex(target, 1);
    if (i < 0) i = TargetIndex(target, 2);
    return i < 0 ? -1 : kComponents[i];
}

// Strides count floats from the start of one point to the start of the next. With k = 3 and stride
// 5, points are read at 0, 5, 10 and written at 0, 3, 6. The destination must hold k * order
// floats.
void __glCopyMap1f(int32_t k, int32_t order, int32_t stride, const float* src, float* dst) {
    if (stride == k) {
        std::memcpy(dst, src, sizeof(float) * static_cast<size_t>(k * order));
        return;
    }
    for (int32_t i = 0; i < order; ++i) std::memcpy(dst + i * k, src + static_cast<size_t>(i) * stride, sizeof(float) * k);
}

// Each value has to be narrowed to float, so even packed input goes through the loop.
void __glCopyMap1d(int32_t k, int32_t order, int32_t stride, const double* src, float* dst) {
    for (int32_t i = 0; i < order; ++i)
        for (int32_t c = 0; c < k; ++c) dst[i * k + c] = static_cast<float>(src[static_cast<size_t>(i) * stride + c]);
}

void __glCopyMap2f(int32_t k, int32_t uorder, int32_t vorder, int32_t ustride, int32_t vstride, const float* src,
                   float* dst) {
    // One block copy is right only when the source is already packed and u-major: for k = 3 and
    // vorder = 4 that means vstride 3 and ustride 12.
    if (vstride == k && ustride == k * vorder) {
        std::memcpy(dst, src, sizeof(float) * static_cast<size_t>(k * uorder * vorder));
        return;
    }
    // The strides may describe either axis as the faster one; the result is u-major regardless.
    // With k = 3, uorder 2, vorder 4, ustride 3 and vstride 6, point (1, 2) is read at 3 + 12 = 15
    // and written at (4 + 2) * 3 = 18.
    for (int32_t i = 0; i < uorder; ++i)
        for (int32_t j = 0; j < vorder; ++j)
            std::memcpy(dst + (i * vorder + j) * k, src + static_cast<size_t>(i) * ustride + static_cast<size_t>(j) * vstride,
                        sizeof(float) * k);
}

void __glCopyMap2d(int32_t k, int32_t uorder, int32_t vorder, int32_t ustride, int32_t vstride, const double* src,
                   float* dst) {
    for (int32_t i = 0; i < uorder; ++i)
        for (int32_t j = 0; j < vorder; ++j)
            for (int32_t c = 0; c < k; ++c)
                dst[(i * vorder + j) * k + c] =
                    static_cast<float>(src[static_cast<size_t>(i) * ustride + static_cast<size_t>(j) * vstride + c]);
}

// Leaves the contents of the resized array to the caller, which must copy order points into it
// before the map is used.
GlEvalMap1* __glSetupMap1(GlContext* ctx, GLenum target, int32_t order, float u1, float u2) {
    GlEvalState* e = __glEvalState(ctx);
    const int32_t i = TargetIndex(target, 1);
    if (i < 0) {
        __glSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    // The ends are compared as floats, so two doubles that round to the same float are refused
    // too. A reversed domain, u1 > u2, is accepted.
    if (u1 == u2 || !OrderInRange(order)) {
        __glSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    if (!e) return nullptr;
    GlEvalMap1& m = e->map1[i];
    // The resize is the last step that can fail, so it comes before the descriptor is touched;
    // otherwise the old array could be left with a new order.
    if (!Resize(ctx, &e->points1[i], __glMap1StoreSize(m.components, order))) return nullptr;
    m.order = order;
    m.u1 = u1;
    m.u2 = u2;
    return &m;
}

GlEvalMap2* __glSetupMap2(GlContext* ctx, GLenum target, int32_t uorder, int32_t vorder, float u1, float u2,
                          float v1, float v2) {
    GlEvalState* e = __glEvalState(ctx);
    const int32_t i = TargetIndex(target, 2);
    if (i < 0) {
        __glSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    if (u1 == u2 || v1 == v2 || !OrderInRange(uorder) || !OrderInRange(vorder)) {
        __glSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    if (!e) return nullptr;
    GlEvalMap2& m = e->map2[i];
    // As for one dimension, both orders are stored only once the array has room for uorder *
    // vorder points.
    if (!Resize(ctx, &e->points2[i], __glMap2StoreSize(m.components, uorder, vorder))) return nullptr;
    m.uorder = uorder;
    m.vorder = vorder;
    m.u1 = u1;
    m.u2 = u2;
    m.v1 = v1;
    m.v2 = v2;
    return &m;
}

namespace {

// glMap1: every check before any change.
template <class T>
void Map1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
    GlContext* ctx = FullPreamble();
    if (!ctx) return;
    const int32_t i = TargetIndex(target, 1);
    if (i < 0) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // The setup function is not given the stride, so it is checked here. A stride below the
    // component count, including zero or a negative one, would make points overlap or run
    // backwards.
    if (stride < __glEvalTargetComponents(target)) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (!points) return;  // nothing to define a map from
    GlEvalMap1* m = __glSetupMap1(ctx, target, order, static_cast<float>(u1), static_cast<float>(u2));
    if (!m) return;
    // Read after the setup, because the resize may have moved the array.
    float* dst = __glEvalState(ctx)->points1[i];
    // The choice is made at compile time, since the copy function not chosen would not accept a
    // pointer to T.
    if constexpr (sizeof(T) == sizeof(float)) __glCopyMap1f(m->components, order, stride, points, dst);
    else __glCopyMap1d(m->components, order, stride, points, dst);
}

template <class T>
void Map2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride, GLint vorder,
          const T* points) {
    GlContext* ctx = FullPreamble();
    if (!ctx) return;
    const int32_t i = TargetIndex(target, 2);
    if (i < 0) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    const int32_t k = __glEvalTargetComponents(target);
    // Each stride only has to clear one point; neither has to span a whole row, which lets the
    // client interleave the axes either way.
    if (ustride < k || vstride < k) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (!points) return;
    GlEvalMap2* m = __glSetupMap2(ctx, target, uorder, vorder, static_cast<float>(u1), static_cast<float>(u2),
                                  static_cast<float>(v1), static_cast<float>(v2));
    if (!m) return;
    // Fetched after the setup for the same reason as in Map1.
    float* dst = __glEvalState(ctx)->points2[i];
    if constexpr (sizeof(T) == sizeof(float)) __glCopyMap2f(k, uorder, vorder, ustride, vstride, points, dst);
    else __glCopyMap2d(k, uorder, vorder, ustride, vstride, points, dst);
}

GLAPIENTRY void Map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points) {
    Map1(target, u1, u2, stride, order, points);
}
GLAPIENTRY void Map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points) {
    Map1(target, u1, u2, stride, order, points);
}
GLAPIENTRY void Map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                      GLint vstride, GLint vorder, const GLfloat* points) {
    Map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
GLAPIENTRY void Map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2,
                      GLint vstride, GLint vorder, const GLdouble* points) {
    Map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

// The member pointer selects which grid to set. Note the order change: GL passes the step count
// first, while GlEvalGrid stores it last.
void Grid(GlEvalGrid GlEvalState::*axis, GLint n, float a, float b) {
    GlContext* ctx = FullPreamble();
    if (!ctx) return;
    if (GlEvalState* e = __glEvalState(ctx)) e->*axis = {a, b, n};
}
GLAPIENTRY void MapGrid1f(GLint un, GLfloat u1, GLfloat u2) { Grid(&GlEvalState::grid1, un, u1, u2); }
GLAPIENTRY void MapGrid1d(GLint un, GLdouble u1, GLdouble u2) {
    Grid(&GlEvalState::grid1, un, static_cast<float>(u1), static_cast<float>(u2));
}
// Sets both axes after a single flush, so no drawing happens between the two writes.
void Grid2(GLint un, float u1, float u2, GLint vn, float v1, float v2) {
    GlContext* ctx = FullPreamble();
    if (!ctx) return;
    if (GlEvalState* e = __glEvalState(ctx)) {
        e->grid2u = {u1, u2, un};
        e->grid2v = {v1, v2, vn};
    }
}
GLAPIENTRY void MapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2) {
    Grid2(un, u1, u2, vn, v1, v2);
}
GLAPIENTRY void MapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
    Grid2(un, static_cast<float>(u1), static_cast<float>(u2), vn, static_cast<float>(v1), static_cast<float>(v2));
}

// glGetMap: the values of a map as stored, then converted to the result type.
void GetMap(GLenum target, GLenum query, void* v, uint32_t type) {
    GlContext* ctx = __glGetCurrentContext();
    // A query changes no state, so it checks for glBegin/glEnd itself and skips the flush that
    // FullPreamble would do.
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    GlEvalState* e = __glEvalState(ctx);
    // The two target ranges do not overlap, so at most one index is non-negative; below, i1 < 0
    // therefore means a two-dimensional map.
    const int32_t i1 = TargetIndex(target, 1), i2 = TargetIndex(target, 2);
    if ((i1 < 0 && i2 < 0) || !e) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (!v) return;
    float domain[4];
    int32_t orders[2];
    const float* values = nullptr;
    uint32_t count = 0;
    switch (query) {
    case GL_COEFF:
        if (i1 >= 0) values = e->points1[i1], count = __glMap1StoreSize(e->map1[i1].components, e->map1[i1].order);
        else {
            const GlEvalMap2& m = e->map2[i2];
            // Coefficients come back packed and u-major, whatever strides the client defined the
            // map with. The count for GL_MAP2_VERTEX_3 with orders 2 and 4 is 3 * 2 * 4 = 24.
            values = e->points2[i2], count = __glMap2StoreSize(m.components, m.uorder, m.vorder);
        }
        break;
    case GL_DOMAIN:
        if (i1 >= 0) domain[0] = e->map1[i1].u1, domain[1] = e->map1[i1].u2, count = 2;
        else {
            const GlEvalMap2& m = e->map2[i2];
            domain[0] = m.u1, domain[1] = m.u2, domain[2] = m.v1, domain[3] = m.v2, count = 4;
        }
        values = domain;
        break;
    case GL_ORDER:
        if (i1 >= 0) orders[0] = e->map1[i1].order, count = 1;
        else orders[0] = e->map2[i2].uorder, orders[1] = e->map2[i2].vorder, count = 2;
        // Orders are integers while the other results are floats, so this case converts with its
        // own source kind and returns before the shared float conversion.
        __glConvertGetValues(GlSourceKind::Integer, orders, type, v, count);
        return;
    default: __glSetError(GL_INVALID_ENUM); return;
    }
    if (values) __glConvertGetValues(GlSourceKind::Float, values, type, v, count);
}

GLAPIENTRY void GetMapfv(GLenum target, GLenum query, GLfloat* v) { GetMap(target, query, v, kGlGetFloat); }
GLAPIENTRY void GetMapdv(GLenum target, GLenum query, GLdouble* v) { GetMap(target, query, v, kGlGetDouble); }
GLAPIENTRY void GetMapiv(GLenum target, GLenum query, GLint* v) { GetMap(target, query, v, kGlGetInteger); }

}  // namespace

// Returns 1 once values have been appended to out, and 0 with out untouched when the name is not a
// grid query or there is no evaluator state.
int __glEvalQueryState(GlContext* ctx, GLenum name, GlQueryValues* out) {
    const GlEvalState* e = __glEvalState(ctx);
    if (!e) return 0;
    switch (name) {
    case GL_MAP1_GRID_DOMAIN: out->Float(e->grid1.start), out->Float(e->grid1.end); return 1;
    case GL_MAP1_GRID_SEGMENTS: out->Int(e->grid1.steps); return 1;
    case GL_MAP2_GRID_DOMAIN:
        out->Float(e->grid2u.start), out->Float(e->grid2u.end);
        out->Float(e->grid2v.start), out->Float(e->grid2v.end);
        return 1;
    case GL_MAP2_GRID_SEGMENTS: out->Int(e->grid2u.steps), out->Int(e->grid2v.steps); return 1;
    default: return 0;
    }
}

namespace {
template <class F>
GlEntry E(F f) {
    // The table holds one generic function type, so a slot must be cast back to the entry's real
    // signature before it is called.
    return reinterpret_cast<GlEntry>(f);
}
}  // namespace

void __glEvalFillEntries(GlEntry* slots, int table) {
    // Any other table is left as it was, including the slots the mesh function would fill.
    if (table != kGlExecuteEntries) return;
    slots[kSlot_glMap1f] = E(&Map1f);
    slots[kSlot_glMap1d] = E(&Map1d);
    slots[kSlot_glMap2f] = E(&Map2f);
    slots[kSlot_glMap2d] = E(&Map2d);
    slots[kSlot_glMapGrid1f] = E(&MapGrid1f);
    slots[kSlot_glMapGrid1d] = E(&MapGrid1d);
    slots[kSlot_glMapGrid2f] = E(&MapGrid2f);
    slots[kSlot_glMapGrid2d] = E(&MapGrid2d);
    slots[kSlot_glGetMapfv] = E(&GetMapfv);
    slots[kSlot_glGetMapdv] = E(&GetMapdv);
    slots[kSlot_glGetMapiv] = E(&GetMapiv);
    __glEvalMeshFillEntries(slots);
}
