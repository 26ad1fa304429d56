// Evaluators: the nine one- and two-dimensional polynomial maps of a
// context (glMap1, glMap2), the evaluation grids (glMapGrid1, glMapGrid2),
// the map queries (glGetMap) and the evaluation of the maps at a point, a
// grid point or over a mesh (glEvalCoord, glEvalPoint, glEvalMesh), whose
// results go to the vertex entries of the dispatch table in force.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

constexpr int32_t kEvalMaxOrder = 30;  // GL_MAX_EVAL_ORDER
constexpr uint32_t kEvalTargets = 9;   // per dimension, GL_MAP1_COLOR_4 .. GL_MAP1_VERTEX_4
constexpr uint32_t kEvalBasisSize = 40;
constexpr uint32_t kEvalMeshCacheSize = 1024;

// Map indices (target - GL_MAP1_COLOR_4 or target - GL_MAP2_COLOR_4).
enum GlEvalIndex : uint32_t {
    kEvalColor4 = 0,
    kEvalIndex = 1,
    kEvalNormal = 2,
    kEvalTexture1 = 3,
    kEvalTexture2 = 4,
    kEvalTexture3 = 5,
    kEvalTexture4 = 6,
    kEvalVertex3 = 7,
    kEvalVertex4 = 8,
};

struct GlEvalMap1 {
    int32_t components;
    int32_t order;
    float u1, u2;
};

struct GlEvalMap2 {
    int32_t components;
    int32_t uorder, vorder;
    float u1, u2, v1, v2;
};

struct GlEvalGrid {
    float start, end;
    int32_t steps;
};

// The Bernstein values (and derivatives) last computed, per axis.
struct GlEvalBasisCache {
    float u, v;  // normalised parameters
    float u_basis[kEvalBasisSize], v_basis[kEvalBasisSize];
    float u_derivs[kEvalBasisSize], v_derivs[kEvalBasisSize];
    int32_t u_order, v_order;  // 0: nothing cached
    int32_t u_kind, v_kind;    // 2 values only, 1 values and derivatives
};

struct GlEvalState {
    GlEvalMap1 map1[kEvalTargets];
    GlEvalMap2 map2[kEvalTargets];
    // Control points, components floats a point; two-dimensional maps are
    // u-major: point (i, j) at ((i * vorder) + j) * components.
    float* points1[kEvalTargets];
    float* points2[kEvalTargets];
    GlEvalBasisCache cache;
    GlEvalGrid grid1, grid2u, grid2v;
};

// One evaluated grid point kept by the two-dimensional meshes.
constexpr int32_t kMeshColor = 1, kMeshNormal = 2, kMeshTexture = 4, kMeshVertex3 = 8, kMeshVertex4 = 16;
struct GlEvalMeshPoint {
    int32_t flags;
    float color[4];
    float normal[4];
    float texture[4];
    float position[4];
};

// ---- state life (the pixel module's init and free) ----
int __glInitEvaluatorState(GlContext* ctx);  // 0 when out of memory (the caller frees)
void __glFreeEvaluatorState(GlContext* ctx);
GlEvalState* __glEvalState(GlContext* ctx);

// ---- helpers the display-list compiler shares ----
int32_t __glMap1StoreSize(int32_t k, int32_t order);
int32_t __glMap2StoreSize(int32_t k, int32_t uorder, int32_t vorder);
// Components of a GL_MAP1_ or GL_MAP2_ target, -1 for any other value.
int32_t __glEvalTargetComponents(GLenum target);
void __glCopyMap1f(int32_t k, int32_t order, int32_t stride, const float* src, float* dst);
void __glCopyMap1d(int32_t k, int32_t order, int32_t stride, const double* src, float* dst);
void __glCopyMap2f(int32_t k, int32_t uorder, int32_t vorder, int32_t ustride, int32_t vstride, const float* src,
                   float* dst);
void __glCopyMap2d(int32_t k, int32_t uorder, int32_t vorder, int32_t ustride, int32_t vstride, const double* src,
                   float* dst);
// The checks of glMap1/glMap2 (errors recorded, null when refused), then
// the descriptor with its order and domain stored and its array resized;
// null with GL_OUT_OF_MEMORY and the previous map kept when the array
// cannot be resized.
GlEvalMap1* __glSetupMap1(GlContext* ctx, GLenum target, int32_t order, float u1, float u2);
GlEvalMap2* __glSetupMap2(GlContext* ctx, GLenum target, int32_t uorder, int32_t vorder, float u1, float u2,
                          float v1, float v2);

// ---- evaluation ----
void __glEvalBasis(int32_t order, float t, float* values);
void __glEvalBasisWithDerivs(int32_t order, float t, float* values, float* derivs);
void __glEvalMap1Point(GlEvalBasisCache* cache, float u, const GlEvalMap1* map, float* out, const float* points);
void __glEvalMap2Point(GlEvalBasisCache* cache, float u, float v, const GlEvalMap2* map, float* out,
                       const float* points);
void __glEvalMap2PointWithDerivs(GlEvalBasisCache* cache, float u, float v, const GlEvalMap2* map, float* position,
                                 float* du, float* dv, const float* points);
void __glEvalHomogeneousDerivs(const float* position, float* du, float* dv);
void __glEvalCrossNormal(GlContext* ctx, float* out, const float* du, const float* dv);
void __glDoEvalCoord1(GlContext* ctx, float u);
void __glDoEvalCoord2(GlContext* ctx, float u, float v, GlEvalMeshPoint* record);
void __glEvalCoord1Saved(GlContext* ctx, float u);
void __glEvalCoord2Saved(GlContext* ctx, float u, float v);
void __glEvalReplayMeshPoint(GlContext* ctx, const GlEvalMeshPoint* record);
void __glEvalMesh1Point(GlContext* ctx, int32_t i1, int32_t i2);
void __glEvalMesh1Line(GlContext* ctx, int32_t i1, int32_t i2);
void __glEvalMesh2Point(GlContext* ctx, int32_t i1, int32_t j1, int32_t i2, int32_t j2);
void __glEvalMesh2Line(GlContext* ctx, int32_t i1, int32_t j1, int32_t i2, int32_t j2);
void __glEvalMesh2Fill(GlContext* ctx, int32_t i1, int32_t j1, int32_t i2, int32_t j2);
// The grid value of point i of an axis: the end exactly at i = steps; the
// start for an axis of 0 steps.
float __glEvalGridValue(const GlEvalGrid& axis, int32_t i);

// The grid queries (GL_MAP1_GRID_DOMAIN and friends); 0 for another name.
struct GlQueryValues;
int __glEvalQueryState(GlContext* ctx, GLenum name, GlQueryValues* out);
// The entries of the evaluators, written into the execute table.
void __glEvalFillEntries(GlEntry* slots, int table);
void __glEvalMeshFillEntries(GlEntry* slots);  // the evaluation entries (called by the one above)
