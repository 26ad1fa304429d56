/*
 * Builds a batch of already processed vertices for the clip stage and records what the stage hands
 * back. The builder collects clip-space vertices, then Build turns them into window coordinates
 * and clip codes and points the context's batch record at its own buffers, so the builder must
 * outlive the use of that batch. The recorder installs two hooks that reach it through one
 * file-level pointer, because the hooks receive only the back end state. Each emitted group is
 * copied out, which leaves it readable after the stage refills its arrays.
 */
#include "tests/support/gl_clip_batch.h"

#include <cmath>
#include <cstring>

namespace nivra_test {

namespace {
constexpr uint32_t kGuardWord = 0xC1A5F00Du;
constexpr size_t kGuardWords = 64;
ClipHandBackRecorder* g_recorder = nullptr;
}  // namespace

uint32_t ClipBatchBuilder::Add(const ClipInputVertex& v) {
    inputs_.push_back(v);
    return uint32_t(inputs_.size() - 1);
}

// Positions are first moved from -w..w to 0..w, so inside means 0 <= x <= w and no division by w
// is needed. With x = -3 and w = 1 the moved x is -1, which sets the left bit. With a negative w
// both bits of an axis can be set at once: x = 0, w = -1 moves to -0.5, below 0 and above w.
uint32_t ClipBatchBuilder::CodeOf(const ClipStageState* s, uint32_t userPlanes, const float c[4]) {
    const double x = (double(c[0]) + c[3]) / 2, y = (double(c[1]) + c[3]) / 2, z = (double(c[2]) + c[3]) / 2,
                 w = c[3];
    uint32_t code = 0;
    if (x < 0) code |= kClipLeft;
    if (x > w) code |= kClipRight;
    if (y > w) code |= kClipTop;
    if (y < 0) code |= kClipBottom;
    if (z < 0) code |= kClipNear;
    if (z > w) code |= kClipFar;
    for (uint32_t i = 0; i < kClipUserPlanes; ++i) {
        // The plane is evaluated on the moved coordinates, so its coefficients have to be
        // expressed in that 0..w space.
        const float* p = s->userPlanesClip[i];
        if ((userPlanes & (1u << i)) && p[0] * x + p[1] * y + p[2] * z + p[3] * w < 0) code |= kClipUserPlane0 << i;
    }
    if (x < w * s->guardXMinN) code |= kClipGuardLeft;
    if (x > w * s->guardXMaxN) code |= kClipGuardRight;
    // Window y runs from the top, so the guard band's minimum y is its upper edge here and is
    // crossed by a large y.
    if (y > w * s->guardYMinN) code |= kClipGuardYMin;
    if (y < w * s->guardYMaxN) code |= kClipGuardYMax;
    return code;
}

void ClipBatchBuilder::Build(GlContext* ctx, uint32_t room) {
    const ClipStageState* s = ctx->clip_stage;
    const ClipVertexLayout l = __glClipVertexLayout(format_, ctx->state.enables.lighting && ctx->state.lighting.two_side);
    stride_ = l.words;
    const size_t n = inputs_.size();
    // Counted in floats: the vertices, then the spare room left at zero, then the guard words that
    // GuardIntact compares bit for bit.
    guard_at_ = (n + room) * stride_;
    buffer_.assign(guard_at_ + kGuardWords, 0.0f);
    for (size_t i = guard_at_; i < buffer_.size(); ++i) std::memcpy(&buffer_[i], &kGuardWord, 4);
    codes_.resize(n);
    uint32_t all = ~0u, any = 0;
    for (size_t i = 0; i < n; ++i) {
        const ClipInputVertex& v = inputs_[i];
        float* out = &buffer_[i * stride_];
        // Window coordinates by the GL viewport rules, y from the top.
        const double w = v.clip[3];
        // The y scale is stored negative. With drawableHeight 100, offset 100 and scale -100,
        // height is 100 and vy is 0, so y/w = 1 lands on window y 0, the top.
        const double vx = s->viewportOffsetX, width = s->viewportScaleX, height = -s->viewportScaleY;
        const double vy = s->viewportOffsetY - height;
        out[0] = float(vx + (v.clip[0] / w + 1) / 2 * width);
        out[1] = float(s->drawableHeight - (vy + (v.clip[1] / w + 1) / 2 * height));
        out[2] = float(s->depthOffset + (v.clip[2] / w + 1) / 2 * s->depthScale);
        out[3] = float(1 / w);
        auto word = [](float* at, uint32_t value) { std::memcpy(at, &value, 4); };
        if (format_ & kVtxPointSize) out[l.point_size] = v.point_size;
        if (format_ & kVtxColor0) word(out + l.color0, v.color0);
        if (format_ & kVtxColor1) word(out + l.color1, v.color1);
        // Back colours are the front ones with the low 24 bits inverted, so a test can tell the
        // sides apart: 0xFF102030 becomes 0xFFEFDFCF. An offset of 0 means the layout has no such
        // field.
        if (l.back0) word(out + l.back0, v.color0 ^ 0xFFFFFF);
        if (l.back1) word(out + l.back1, v.color1 ^ 0xFFFFFF);
        if (format_ & kVtxFog) out[l.fog] = v.fog;
        for (uint32_t k = 0; k < l.tex_floats; ++k) out[l.tex + k] = v.tex[k % 4];
        codes_[i] = v.code >= 0 ? uint32_t(v.code) : CodeOf(s, ctx->state.enables.clip_plane_mask, v.clip);
        all &= codes_[i];
        any |= codes_[i];
    }
    GlSoftBatch& b = ctx->soft_batch;
    b = {};
    b.valid = 1;
    b.vertex_format = format_;
    b.vertices = buffer_.data();
    b.clip_codes = codes_.data();
    b.vertex_count = uint32_t(n);
    b.stride = 4 * stride_;
    // With no vertices the running AND is still all ones, which would read as a batch wholly
    // rejected, so 0 is stored instead.
    b.clip_and = n ? all : 0;
    b.clip_or = any;
    b.nothing_to_draw = (b.clip_and & kClipRejectMask) != 0;
    b.needs_clipping = (any & kClipForceMask) != 0;
    b.append_room = room;
}

bool ClipBatchBuilder::GuardIntact() const {
    for (size_t i = guard_at_; i < buffer_.size(); ++i) {
        uint32_t w;
        std::memcpy(&w, &buffer_[i], 4);
        if (w != kGuardWord) return false;
    }
    return true;
}

ClipHandBackRecorder::ClipHandBackRecorder(GlBackEndState* be) : be_(be) {
    g_recorder = this;
    be->clip_hand_back = {&Source, &Emit};
}

ClipHandBackRecorder::~ClipHandBackRecorder() {
    be_->clip_hand_back = {};
    g_recorder = nullptr;
}

void ClipHandBackRecorder::Source(GlBackEndState*) { ++g_recorder->source_calls; }

void ClipHandBackRecorder::Emit(GlBackEndState* be) {
    const ClipStageState* s = be->clip_stage;
    ClipGroup g;
    g.indices.assign(s->outIndices, s->outIndices + s->outIndexCount);
    g.edges.assign(s->outEdgeFlags, s->outEdgeFlags + s->outIndexCount);
    // Slots from the batch's own count up to the next free one hold the vertices the stage
    // appended; the stride here counts floats, unlike the byte stride in the batch record.
    for (uint32_t v = s->vertexCount; v < s->nextVertexSlot; ++v) {
        const float* at = s->outVertexBase + size_t(v) * s->vertexStride;
        g.appended.emplace_back(at, at + s->vertexStride);
    }
    g_recorder->groups.push_back(std::move(g));
}

std::vector<uint32_t> ClipHandBackRecorder::AllIndices() const {
    std::vector<uint32_t> all;
    for (const ClipGroup& g : groups) all.insert(all.end(), g.indices.begin(), g.indices.end());
    return all;
}

}  // namespace nivra_test
