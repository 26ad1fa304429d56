// The clip stage record: creation and destruction, the viewport and clip
// transforms it keeps, the preparation for a hardware draw, the output
// writers, the projection of clipped vertices back to window coordinates
// and the hand-back to the back end.
#include "OpenGLCore/softrast/clip_stage.h"

#include <cstring>

#include "OpenGLCore/core/gl_state_enums.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

using Real = long double;  // the stage computes in extended precision and stores floats

constexpr uint32_t kGlUnsignedInt = 0x1405;
// Slightly below 1/255, so byte 255 unpacks to about 0.99998 rather than 1. Packing still returns
// every byte unchanged: 255 gives 254.9955 plus a half, truncated to 255.
constexpr float kColorUnit = 0.0039215f;

// 1/v, or 0 where v is 0: a viewport without area or an empty depth range
// must leave the transforms finite.
Real SafeReciprocal(Real v) { return v == 0 ? 0 : 1 / v; }

// A float colour channel as a byte: times 255 plus a half, truncated, low
// eight bits (values out of any sane range give 0). Double holds the
// product and the sum exactly, as extended precision would, and converts
// without the x87 rounding-mode switch.
uint32_t ChannelByte(float f) {
    // 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, truncated to 255.
    const double v = double(f) * 255 + 0.5;
    // Written as a negated range test so that a NaN, which fails both comparisons, also returns 0.
    // Outside this range the cast to int32_t would be undefined.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFF;
}

// Copies the bits into the float slot without converting the value, so a packed colour survives as
// an integer word in the vertex.
void PutWord(float* at, uint32_t word) { std::memcpy(at, &word, 4); }

}  // namespace

// Byte 0 of the result comes from bits 24 to 31: 0xFF000080 unpacks to about (1, 0, 0, 0.502).
void __glClipUnpackColor(uint32_t packed, float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = float((packed >> (24 - 8 * i)) & 0xFF) * kColorUnit;
}

// The inverse order of the unpacking: (1, 0, 0, 0.5) packs to 0xFF000080.
uint32_t __glClipPackColor(const float c[4]) {
    return ChannelByte(c[0]) << 24 | ChannelByte(c[1]) << 16 | ChannelByte(c[2]) << 8 | ChannelByte(c[3]);
}

// ---- creation ----

int __glCreateClipStage(GlContext* ctx, ClipStageState** slot) {
    // One allocation holds everything, the vertex, index and edge flag areas included, so
    // destruction is a single free.
    auto* s = static_cast<ClipStageState*>(ctx->os.alloc(ctx, sizeof(ClipStageState)));
    *slot = s;
    // The slot has already been written, so after a failure it holds null and not a stale pointer.
    if (!s) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    std::memset(s, 0, sizeof *s);
    // The guard limits are set only here. __glComputeViewportXform reads them, so it must run on a
    // record that has been through this function.
    s->guardXMin = s->guardYMin = kClipGuardMin;
    s->guardXMax = s->guardYMax = kClipGuardMax;
    // These pointers lead into the record itself, so a byte copy of the record would still write
    // to the old one. __glClipStagePrepare later points the vertex output at the batch's own
    // buffer.
    s->outVertexBase = reinterpret_cast<float*>(s->internalVertexArea);
    s->outIndices = s->internalIndexArea;
    s->outEdgeFlags = s->internalEdgeFlagArea;
    return 1;
}

// Accepts an empty slot and clears it afterwards, so a second call does nothing.
void __glDestroyClipStage(GlContext* ctx, ClipStageState** slot) {
    if (*slot) ctx->os.free(ctx, *slot);
    *slot = nullptr;
}

int __glCreateContextClipStage(GlContext* ctx) {
    const int ok = __glCreateClipStage(ctx, &ctx->clip_stage);
    // Copied even when creation failed: the back end then sees null, which __glClipFlush and the
    // clip tests treat as nothing to do.
    ctx->be.clip_stage = ctx->clip_stage;
    return ok;
}

void __glDestroyContextClipStage(GlContext* ctx) {
    __glDestroyClipStage(ctx, &ctx->clip_stage);
    // The back end holds a second copy of the pointer, which would dangle if only the context's
    // slot were cleared.
    ctx->be.clip_stage = nullptr;
}

// ---- transforms ----

void __glComputeViewportXform(GlContext* ctx, ClipStageState* s) {
    const int32_t x = ctx->state.viewport[0], y = ctx->state.viewport[1];
    const int32_t w = ctx->state.viewport[2], h = ctx->state.viewport[3];
    const float near = ctx->state.raster.depth_near, far = ctx->state.raster.depth_far;
    // Added in 64 bits because y + h can exceed the int32_t range.
    const float top = float(int64_t(y) + h);
    // The scales are the full width and height, not half of them, because the biased positions
    // divided by w run from 0 to 1. A viewport (0, 0, 640, 480) gives scales 640 and -480 and
    // offsets 0 and 480.
    s->viewportScaleX = float(w);
    s->viewportScaleY = -float(h);
    s->depthScale = float(Real(far) - near);
    s->viewportOffsetX = float(x);
    s->viewportOffsetY = top;
    s->depthOffset = near;
    s->drawableHeight = ctx->draw_config ? float(ctx->config.height) : -1.0f;
    s->viewportEmpty = w <= 0 || h <= 0;
    // A size of zero or less becomes 0 here, which makes the four normalised guard limits 0
    // instead of infinite.
    const float invW = float(SafeReciprocal(w > 0 ? w : 0)), invH = float(SafeReciprocal(h > 0 ? h : 0));
    // Brings the window guard limits into the 0 to 1 scale of the biased positions. For x 0 and
    // width 640 the range is about -51.06 to 51.06.
    s->guardXMinN = float((Real(s->guardXMin) - x) * invW);
    s->guardXMaxN = float((Real(s->guardXMax) - x) * invW);
    // The y axis is flipped, so the Min limit becomes the larger number: with top and height 480
    // it is about 69.08, and the Max limit about -67.08.
    s->guardYMinN = float((Real(top) - s->guardYMin) * invH);
    s->guardYMaxN = float((Real(top) - s->guardYMax) * invH);
}

void __glUpdateClipTransforms(GlContext* ctx, ClipStageState* s) {
    const uint32_t planes = ctx->state.enables.clip_plane_mask & ((1u << kClipUserPlanes) - 1);
    // The matrices and planes are kept lazily: while no plane is enabled
    // the changed flags stay set and the next enable recomputes them.
    if (!planes || !(s->projectionChanged | s->viewportChanged | s->clipPlanesChanged)) return;
    GlMatrix inv;
    // When only the viewport changed, this stored inverse is also the one combined with the window
    // matrix below.
    std::memcpy(inv.m, s->inverseBiasedProjection, sizeof inv.m);  // a singular projection keeps the last inverse
    if (s->projectionChanged) {
        // Maps each of x, y and z from -w..w to 0..w: half the coordinate plus half of w.
        static const GlMatrix kBias = {{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1}, kMatrixGeneral};
        GlMatrix m;
        __glTransformVectors4(&m, &ctx->xform.projection_top->matrix, &kBias);
        m.kind = kMatrixGeneral;
        __glInvertMatrix(&inv, &m);
        std::memcpy(s->inverseBiasedProjection, inv.m, sizeof inv.m);
    }
    // windowToEye contains the inverse projection as well as the viewport, so a change of either
    // one rebuilds it.
    if (s->projectionChanged || s->viewportChanged) {
        // viewportScaleY holds the negated height, so negating it again gives 1/height.
        const Real iw = SafeReciprocal(s->viewportScaleX), ih = SafeReciprocal(-Real(s->viewportScaleY));
        const Real id = SafeReciprocal(s->depthScale);
        const Real vy = Real(s->viewportOffsetY) + s->viewportScaleY;  // viewport y
        // Undoes the viewport mapping, with window y counted from the top. For a drawable and
        // viewport both 480 high at y 0, window y 0 gives 1 and window y 480 gives 0.
        GlMatrix w = {};
        w.m[0] = float(iw);
        w.m[5] = float(-ih);
        w.m[10] = float(id);
        w.m[3] = float(-Real(s->viewportOffsetX) * iw);
        w.m[7] = float(-(vy - s->drawableHeight) * ih);
        w.m[11] = float(-Real(s->depthOffset) * id);
        w.m[15] = 1;
        GlMatrix out;
        __glTransformVectors4(&out, &inv, &w);
        std::memcpy(s->windowToEye, out.m, sizeof out.m);
    }
    // Cleared only after both matrices are rebuilt, since the tests above read these flags.
    s->projectionChanged = s->viewportChanged = 0;
    s->clipPlanesChanged = 0;
    for (uint32_t i = 0; i < kClipUserPlanes; ++i) {
        // A disabled plane keeps its old coefficients, so whoever enables one must also see that a
        // changed flag is set.
        if (!(planes & (1u << i))) continue;
        const float* p = ctx->state.raster.clip_planes[i];
        for (int k = 0; k < 4; ++k) {
            // Each coefficient k is the sum over j of p[j] times element (j, k). The same loop
            // makes the plane for clip space and for window space.
            Real c = 0, win = 0;
            for (int j = 0; j < 4; ++j) {
                c += Real(p[j]) * s->inverseBiasedProjection[4 * j + k];
                win += Real(p[j]) * s->windowToEye[4 * j + k];
            }
            s->userPlanesClip[i][k] = float(c);
            s->userPlanesWindow[i][k] = float(win);
        }
    }
}

// ---- preparation ----

ClipVertexLayout __glClipVertexLayout(uint32_t format, int twoSided) {
    // Zeroed first, so an absent attribute has offset 0. That cannot be mistaken for a real
    // offset, because word 0 is the position's x.
    ClipVertexLayout l{};
    uint32_t w = 4;
    // Hands out the next word only if the attribute is present, so the order of the calls below is
    // the storage order. Format 0x140 puts colour 0 at word 4 and two texture floats at 5, 7 words
    // in all; two-sided adds a back colour at 5 and moves the texture to 6.
    auto take = [&w](bool present) { return present ? w++ : 0u; };
    l.point_size = take(format & kVtxPointSize);
    l.color0 = take(format & kVtxColor0);
    l.color1 = take(format & kVtxColor1);
    l.back0 = take(twoSided && (format & kVtxColor0));
    l.back1 = take(twoSided && (format & kVtxColor1));
    l.fog = take(format & kVtxFog);
    l.tex = w;
    const uint32_t sets = (format >> 8) & 0xF;
    // Indexed by the two-bit size code of a texture set; code 3 means one float, not five.
    static const uint32_t kSetFloats[4] = {2, 3, 4, 1};
    for (uint32_t k = 0; k < sets && k < kClipMaxTexSets; ++k) l.tex_floats += kSetFloats[(format >> (16 + 2 * k)) & 3];
    l.words = l.tex + l.tex_floats;
    // Eight sets of at most four floats are 32, exactly what ClipVertex::tex holds. With more sets
    // the sum above is incomplete, so the layout is refused.
    l.usable = sets <= kClipMaxTexSets;
    return l;
}

void __glClipStagePrepare(GlContext* ctx, ClipStageState* s) {
    const GlDrawDescription& d = Vtx(ctx).draw;
    const GlSoftBatch& b = ctx->soft_batch;
    // An array draw without indices: the batch numbers its vertices from 0, whatever first_vertex
    // is.
    const bool rebased = d.kind == kDrawArrays && d.index_count == 0;
    s->twoSided = ctx->state.enables.lighting && ctx->state.lighting.two_side;
    s->flatShading = ctx->state.lighting.shade_model == GL_FLAT;
    s->userPlaneMask = ctx->state.enables.clip_plane_mask & ((1u << kClipUserPlanes) - 1);
    s->vertexFormat = b.vertex_format;
    // Bytes to words, because the vertex pointers are float pointers.
    s->vertexStride = b.stride / 4;
    s->vertexData = b.vertices;
    s->codeData = b.clip_codes;
    s->vertexCount = b.vertex_count;
    s->indexData = nullptr;
    s->indexSize = 0;
    s->indexCount = 0;
    if (d.index_count) {
        s->indexData = static_cast<const uint8_t*>(d.index_pointer) + d.index_offset;
        // An unknown index type gives size 0, which makes the layout unusable at the end of this
        // function.
        s->indexSize = d.index_type == GL_UNSIGNED_BYTE ? 1 : d.index_type == GL_UNSIGNED_SHORT ? 2
                       : d.index_type == kGlUnsignedInt ? 4 : 0;
        s->indexCount = d.index_count;
    }
    // Batch vertex 0 is then array element first_vertex, so the flag pointer moves by the same
    // amount.
    s->edgeFlagData = d.edge_flags && rebased ? d.edge_flags + d.first_vertex : d.edge_flags;
    // Clipped vertices are appended behind the batch's own, in the same buffer, so one index list
    // can name both kinds.
    s->outVertexBase = b.vertices;
    s->outIndices = s->internalIndexArea;
    s->outEdgeFlags = s->internalEdgeFlagArea;
    s->nextVertexSlot = s->vertexCount;
    s->outIndexCount = 0;
    s->appendRoom = b.append_room;
    // Reset for each draw, so a caller that uses clip positions must set them after this call.
    s->clipPositions = nullptr;
    const uint32_t end = d.vertex_count, first = d.first_vertex;
    // vertex_count is used as an end position. With first 10 and end 110, a rebased draw gets 4 *
    // 100 = 400 and any other 440 - 30 = 410.
    const uint32_t threshold = rebased ? 4u * (end - first) : 4u * end - 3u * first;
    // The index and edge flag areas are sized from this cap, so a larger threshold would let a
    // group overrun them.
    s->flushThreshold = threshold > kClipMaxFlushThreshold ? kClipMaxFlushThreshold : threshold;
    switch (d.primitive) {
    case 1: case 2: case 3: s->provokingVertex = 1; break;   // lines, loop, strip
    case 4: case 5: case 6: s->provokingVertex = 2; break;   // triangles, strip, fan
    case 7: s->provokingVertex = 3; break;                   // quads
    case 8: s->provokingVertex = 2; break;                   // quad strip, passed 2k, 2k+1, 2k+3, 2k+2
    case 9: s->provokingVertex = 0; break;                   // polygon
    default: break;                                          // points keep it
    }
    // Must follow the assignments of vertexFormat and twoSided, which it reads.
    s->layout = __glClipVertexLayout(s->vertexFormat, s->twoSided);
    // The appended vertices are written in the processed layout at the
    // batch's stride: a layout longer than the stride, or a batch without
    // its arrays, is not drawn.
    if (s->layout.words > s->vertexStride || (s->vertexCount && (!s->vertexData || !s->codeData)) ||
        (s->indexCount && (!s->indexSize || !d.index_pointer)))
        s->layout.usable = 0;
}

// ---- output ----

bool __glClipHasVertexRoom(const ClipStageState* s) {
    // Asks for a full list of 27 whatever the primitive needs: with room for 100, 73 appended
    // vertices pass and 74 do not. The 64-bit sum cannot wrap.
    return uint64_t(s->nextVertexSlot) - s->vertexCount + kClipListSize <= s->appendRoom;
}

void __glClipFlush(GlBackEndState* be) {
    ClipStageState* s = be->clip_stage;
    if (!s || s->outIndexCount == 0) return;
    // Either hook may be absent. The source hook runs first.
    if (be->clip_hand_back.source) be->clip_hand_back.source(be);
    if (be->clip_hand_back.emitter) be->clip_hand_back.emitter(be);
    s->outIndexCount = 0;
    // The appended slots are reused from here on, so the hooks must be finished with those
    // vertices when they return.
    s->nextVertexSlot = s->vertexCount;
}

// The emitters do not test the capacity; they rely on the caller checking the flush threshold
// after every primitive.
void __glClipEmitPoint(ClipStageState* s, uint32_t v) { s->outIndices[s->outIndexCount++] = v; }

void __glClipEmitLineIndices(ClipStageState* s, uint32_t a, uint32_t b) {
    uint32_t* o = s->outIndices + s->outIndexCount;
    o[0] = a;
    o[1] = b;
    s->outIndexCount += 2;
}

void __glClipEmitTriangleIndices(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c) {
    uint32_t* o = s->outIndices + s->outIndexCount;
    o[0] = a;
    o[1] = b;
    o[2] = c;
    s->outIndexCount += 3;
}

namespace {

// Projects the clipped vertices to the next appended slots; their first
// vertex number.
uint32_t AppendVertices(ClipStageState* s, ClipVertex* const* list, uint32_t count) {
    // Room is not tested here: the caller must have had a yes from __glClipHasVertexRoom.
    const uint32_t b = s->nextVertexSlot;
    __glClipProjectVertices(s, list, s->outVertexBase + size_t(b) * s->vertexStride, count);
    s->nextVertexSlot += count;
    return b;
}

// The fan over the polygon; the flags of triangle i from `flag(i, k)`.
template <typename Flags>
void EmitFan(ClipStageState* s, ClipVertex* const* list, uint32_t count, Flags flag) {
    // Clipped away or degenerate. Returning before the append keeps vertices without indices out
    // of the buffer.
    if (count < 3) return;
    const uint32_t b = AppendVertices(s, list, count);
    uint32_t n = s->outIndexCount;
    for (uint32_t i = 0; i + 2 < count; ++i, n += 3) {
        // Five vertices from slot 100 give (100, 101, 102), (100, 102, 103) and (100, 103, 104).
        const uint32_t v[3] = {b, b + i + 1, b + i + 2};
        for (int k = 0; k < 3; ++k) {
            s->outIndices[n + k] = v[k];
            s->outEdgeFlags[n + k] = flag(i, k);
        }
    }
    s->outIndexCount = n;
}

}  // namespace

void __glClipEmitLine(ClipStageState* s, ClipVertex* const* list, uint32_t count) {
    const uint32_t b = AppendVertices(s, list, count);
    // Names the first two projected vertices, so the list must hold both ends of the line.
    __glClipEmitLineIndices(s, b, b + 1);
}

void __glClipEmitPolygon(ClipStageState* s, ClipVertex* const* list, uint32_t count) {
    EmitFan(s, list, count, [](uint32_t, int) -> uint8_t { return 1; });
}

void __glClipEmitPolygonEdges(ClipStageState* s, ClipVertex* const* list, uint32_t count) {
    // Boundary edges keep their flags; the fan's inner diagonals get 0.
    const uint8_t* f = s->polygonEdgeFlags;
    // Flag k belongs to the edge that starts at vertex k. With five vertices the triangles get
    // (f0, f1, 0), (0, f2, 0) and (0, f3, f4); with three, the one triangle is first and last and
    // gets all its flags.
    EmitFan(s, list, count, [f, count](uint32_t i, int k) -> uint8_t {
        if (k == 0) return i == 0 ? f[0] : 0;
        if (k == 1) return f[i + 1];
        return i == count - 3 ? f[i + 2] : 0;
    });
}

void __glClipProjectVertices(ClipStageState* s, ClipVertex* const* list, float* destination, uint32_t count) {
    const ClipVertexLayout& l = s->layout;
    const uint32_t format = s->vertexFormat;
    // Equals the drawable height minus the viewport's y, the viewport's lower edge counted from
    // the top. Height 600, y 20 and viewport height 400 give 580, and y' = w then lands on 180.
    const Real yBase = Real(s->drawableHeight) - s->viewportOffsetY - s->viewportScaleY;
    for (uint32_t i = 0; i < count; ++i) {
        const ClipVertex& v = *list[i];
        float* out = destination + size_t(i) * s->vertexStride;
        // Needs a nonzero w. The same rounded reciprocal scales the position and is stored as word
        // 3.
        const float r = float(1 / Real(v.pos[3]));
        out[0] = float(s->viewportOffsetX + Real(s->viewportScaleX) * v.pos[0] * r);
        out[1] = float(yBase + Real(s->viewportScaleY) * v.pos[1] * r);
        float z = float(s->depthOffset + Real(s->depthScale) * v.pos[2] * r);
        // Keeps depth within 0 to 1 when rounding carries a vertex on the near or far plane
        // slightly past it.
        out[2] = z < 0 ? 0.0f : z > 1 ? 1.0f : z;
        out[3] = r;
        // Every optional write is guarded by its format bit, since the offset of an absent
        // attribute is 0 and would overwrite x.
        if (format & kVtxPointSize) out[l.point_size] = v.point_size;
        // Colour 1 carries the fog value in its most significant byte.
        auto secondary = [&](const float* c) {
            uint32_t packed = __glClipPackColor(c);
            if (format & kVtxFog) packed = (packed & 0xFFFFFF) | ChannelByte(v.fog) << 24;
            return packed;
        };
        if (format & kVtxColor0) PutWord(out + l.color0, __glClipPackColor(v.color0));
        if (format & kVtxColor1) PutWord(out + l.color1, secondary(v.color1));
        if (s->twoSided && (format & kVtxColor0)) PutWord(out + l.back0, __glClipPackColor(v.back0));
        if (s->twoSided && (format & kVtxColor1)) PutWord(out + l.back1, secondary(v.back1));
        if (format & kVtxFog) out[l.fog] = v.fog;
        // The sets lie packed one after another in both records, so one copy moves them all.
        std::memcpy(out + l.tex, v.tex, 4 * l.tex_floats);
    }
}
