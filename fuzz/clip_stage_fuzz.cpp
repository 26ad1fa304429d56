// The GL clip stage over arbitrary processed vertices, clip codes, index
// lists, formats, primitive modes and table rows, viewports and user
// planes (the vertices and indices come from applications): the stage
// never writes past the room after the batch, and every index it hands
// back names a vertex of the batch or one it appended.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OpenGLCore/softrast/clip_tests.h"
#include "tools/gl_host/gl_clip_host.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t left;
    uint32_t U32() {
        uint32_t v = 0;
        const size_t n = left < 4 ? left : 4;
        std::memcpy(&v, p, n);
        p += n;
        left -= n;
        return v;
    }
    uint8_t U8() { return uint8_t(U32() & 0xFF); }
    float F32() {
        const uint32_t w = U32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
};

void CheckHandBack(GlBackEndState* be) {
    const ClipStageState* s = be->clip_stage;
    if (s->outIndexCount > kClipIndexCapacity) std::abort();
    for (uint32_t i = 0; i < s->outIndexCount; ++i)
        if (s->outIndices[i] >= s->nextVertexSlot) std::abort();
    if (s->nextVertexSlot - s->vertexCount > s->appendRoom) std::abort();
}
void NoSource(GlBackEndState*) {}

constexpr uint32_t kGuard = 0xA5A5A5A5u;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nivra_tools::ClipHostContext host;
    GlContext* ctx = host.ctx;
    ClipStageState* s = host.stage;
    Reader r{data, size};
    // Header: format, mode and row, counts, state switches, viewport.
    const uint32_t format = r.U32();
    const uint8_t mode = r.U8() % 10, row = r.U8() % 4, n = r.U8() % 64, idx_n = r.U8();
    const uint8_t flags = r.U8();
    ctx->state.lighting.shade_model = (flags & 1) ? 0x1D00 : 0x1D01;
    ctx->state.enables.lighting = (flags >> 1) & 1;
    ctx->state.lighting.two_side = (flags >> 2) & 1;
    ctx->state.enables.clip_plane_mask = r.U8() & 0x3F;
    host.SetViewport(int8_t(r.U8()), int8_t(r.U8()), r.U8() % 8 == 0 ? 0 : 640, r.U8() % 8 == 0 ? 0 : 480,
                     (r.U8() & 1) ? 0.5f : 0.0f, (flags & 8) ? 0.5f : 1.0f);
    __glComputeViewportXform(ctx, s);
    for (uint32_t i = 0; i < kClipUserPlanes; ++i)
        for (float& c : ctx->state.raster.clip_planes[i]) c = float(int8_t(r.U8())) / 16;
    s->projectionChanged = s->viewportChanged = 1;
    __glUpdateClipTransforms(ctx, s);

    const ClipVertexLayout l = __glClipVertexLayout(format, ctx->state.enables.lighting && ctx->state.lighting.two_side);
    const uint32_t stride = l.words + (flags >> 4 & 1);  // now and then a stride longer than the layout
    const uint32_t room = 3 * n + 27;
    std::vector<float> vertices(size_t(n + room) * stride + 16);
    for (size_t i = size_t(n) * stride; i < vertices.size(); ++i) std::memcpy(&vertices[i], &kGuard, 4);
    std::vector<uint32_t> codes(n);
    for (uint32_t v = 0; v < n; ++v) {
        for (uint32_t k = 0; k < l.words && k < stride; ++k) vertices[size_t(v) * stride + k] = r.F32();
        codes[v] = r.U32();
    }
    std::vector<uint32_t> indices(row & 1 ? idx_n : 0);
    for (uint32_t& i : indices) i = r.U8() % (n + 2);  // now and then beyond the batch

    GlSoftBatch& b = ctx->soft_batch;
    b = {};
    b.vertex_format = format;
    b.vertices = vertices.data();
    b.clip_codes = codes.data();
    b.vertex_count = n;
    b.stride = 4 * stride;
    b.append_room = room;
    GlDrawDescription& d = host.Draw();
    d.primitive = mode;
    d.kind = kDrawImmediate;
    d.first_vertex = 0;
    d.vertex_count = n;
    d.index_count = uint32_t(indices.size());
    d.index_type = 0x1405;
    d.index_pointer = indices.empty() ? nullptr : indices.data();
    d.index_offset = 0;
    std::vector<uint8_t> edge_flags(n);
    for (uint8_t& e : edge_flags) e = r.U8() & 1;
    d.edge_flags = (flags & 0x20) ? edge_flags.data() : nullptr;

    __glClipStagePrepare(ctx, s);
    ctx->be.clip_hand_back = {&NoSource, &CheckHandBack};
    __glClipTestTable[row][mode](&ctx->be);
    if (s->outIndexCount != 0) std::abort();  // the last flush leaves the output empty
    for (size_t i = size_t(n + room) * stride; i < vertices.size(); ++i) {
        uint32_t w;
        std::memcpy(&w, &vertices[i], 4);
        if (w != kGuard) std::abort();
    }
    return 0;
}
