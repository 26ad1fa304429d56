// The line and polygon clippers: one line, triangle or quad of the batch
// (by vertex number) is loaded into working vertices, clipped plane by
// plane against the planes its vertices' codes name, and the surviving
// line or polygon written to the stage's output.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/clip_stage.h"

// The planes, in the order of their distance functions.
enum ClipPlaneId : uint32_t {
    kPlaneNear,
    kPlaneFar,
    kPlaneLeft,
    kPlaneRight,
    kPlaneBottom,
    kPlaneTop,
    kPlaneGuardLeft,
    kPlaneGuardRight,
    kPlaneGuardYMax,
    kPlaneGuardYMin,
    kPlaneUser0,  // + plane index
};
// Distance of a biased clip-space position from a plane, rounded to float;
// inside when >= 0.
float __glClipPlaneDistance(const ClipStageState* s, uint32_t plane, const float pos[4]);

// Hardware path: near, far, guard band, user planes. Software path: near,
// far, view volume, user planes. Lines return 2 when emitted, polygons the
// emitted vertex count; 0 when nothing is left.
uint32_t __glClipLine(ClipStageState* s, uint32_t a, uint32_t b);
uint32_t __glClipPolygon(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, int isQuad);
uint32_t __glClipPolygonEdges(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, int isQuad);
uint32_t __glSoftClipLine(ClipStageState* s, uint32_t a, uint32_t b);
uint32_t __glSoftClipPolygon(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, int isQuad);
uint32_t __glSoftClipPolygonEdges(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, int isQuad);

void __glClipInterpolate(ClipVertex* newVertex, const ClipVertex* from, const ClipVertex* to, uint32_t vertexFormat,
                         float t, int twoSided);
// Fills inputVertices from the batch's vertices `sources`; `positions`
// (clip-space x, y, z, w per vertex) or null to convert window positions.
void __glClipLoadVertices(ClipStageState* s, const uint32_t* sources, uint32_t count, const float* positions);
uint32_t __glClipComputeCodeHw(const ClipStageState* s, ClipVertex* v);
uint32_t __glClipComputeCodeSoft(const ClipStageState* s, ClipVertex* v);

// ---- per-plane functions ----
// Polygon form (Sutherland-Hodgman): the new count, 0 when the working
// lists or the vertex pool would overflow.
using ClipPolygonPlaneFn = uint32_t (*)(ClipStageState* s, ClipVertex** in, ClipVertex** out, uint32_t count,
                                        int twoSided);
using ClipLinePlaneFn = uint32_t (*)(ClipStageState* s, ClipVertex** list, int twoSided);
uint32_t __glClipPolygonLeft(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonRight(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonBottom(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonTop(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonFar(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonNear(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonGuardLeft(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonGuardRight(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonGuardYMax(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonGuardYMin(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonUserPlane(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, uint32_t plane, int);
// Edge-flag form: as the polygon form, with polygonEdgeFlags replaced by
// the flags of the new list.
uint32_t __glClipPolygonEdgesLeft(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonEdgesRight(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonEdgesBottom(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonEdgesTop(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonEdgesFar(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonEdgesNear(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonEdgesGuardLeft(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonEdgesGuardRight(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonEdgesGuardYMax(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonEdgesGuardYMin(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, int);
uint32_t __glClipPolygonEdgesUserPlane(ClipStageState*, ClipVertex**, ClipVertex**, uint32_t, uint32_t plane, int);
// Line form: 2 kept (an endpoint outside moved onto the plane), 0 rejected.
uint32_t __glClipLineLeft(ClipStageState*, ClipVertex**, int);
uint32_t __glClipLineRight(ClipStageState*, ClipVertex**, int);
uint32_t __glClipLineBottom(ClipStageState*, ClipVertex**, int);
uint32_t __glClipLineTop(ClipStageState*, ClipVertex**, int);
uint32_t __glClipLineFar(ClipStageState*, ClipVertex**, int);
uint32_t __glClipLineNear(ClipStageState*, ClipVertex**, int);
uint32_t __glClipLineGuardLeft(ClipStageState*, ClipVertex**, int);
uint32_t __glClipLineGuardRight(ClipStageState*, ClipVertex**, int);
uint32_t __glClipLineGuardYMax(ClipStageState*, ClipVertex**, int);
uint32_t __glClipLineGuardYMin(ClipStageState*, ClipVertex**, int);
uint32_t __glClipLineUserPlane(ClipStageState*, ClipVertex**, uint32_t count, uint32_t plane, int);
