// Stand-ins of the back end's side of the clip stage: a batch builder that
// writes processed vertices (window x and y from the top, z, 1/w, colours,
// fog, texture coordinates) with their clip codes into a guarded buffer,
// with the room for appended vertices after them, and fills the context's
// batch record; and a recording hand-back (source hook, then emitter) that
// keeps every group of indices, edge flags and appended vertices.
#pragma once
#include <cstdint>
#include <vector>

#include "OpenGLCore/softrast/clip_stage.h"

namespace nivra_test {

struct ClipInputVertex {
    float clip[4];              // clip-space x, y, z, w
    uint32_t color0 = 0xFFFFFFFF;
    uint32_t color1 = 0;
    float fog = 0;
    float point_size = 1;
    float tex[4] = {};
    int64_t code = -1;          // -1: computed from the position
};

class ClipBatchBuilder {
public:
    // `format`: the processed-vertex format word (texture sets of 4 floats
    // only when bits 8-11 say so).
    explicit ClipBatchBuilder(uint32_t format) : format_(format) {}
    uint32_t Add(const ClipInputVertex& v);
    // The code the back end's vertex processing gives a clip-space position
    // against the stage's viewport, guard band and user planes.
    static uint32_t CodeOf(const ClipStageState* s, uint32_t userPlanes, const float clip[4]);
    // Writes the vertices (window coordinates through the stage's viewport
    // transform) with `room` spare vertices and a guard after them, and fills
    // ctx->soft_batch. The stage's viewport transform must be current.
    void Build(GlContext* ctx, uint32_t room);
    bool GuardIntact() const;
    uint32_t Stride() const { return stride_; }  // words
    const float* Vertex(uint32_t i) const { return &buffer_[size_t(i) * stride_]; }
    uint32_t Count() const { return uint32_t(inputs_.size()); }

private:
    uint32_t format_;
    uint32_t stride_ = 0;
    std::vector<ClipInputVertex> inputs_;
    std::vector<float> buffer_;
    std::vector<uint32_t> codes_;
    size_t guard_at_ = 0;
};

struct ClipGroup {
    std::vector<uint32_t> indices;
    std::vector<uint8_t> edges;
    std::vector<std::vector<float>> appended;  // vertices numbered from the batch's count, in order
};

// Installs its hooks as the back end's hand-back; one recorder at a time.
class ClipHandBackRecorder {
public:
    explicit ClipHandBackRecorder(GlBackEndState* be);
    ~ClipHandBackRecorder();
    std::vector<ClipGroup> groups;
    uint32_t source_calls = 0;
    // All groups' indices in order, appended vertex numbers as in their group.
    std::vector<uint32_t> AllIndices() const;

private:
    GlBackEndState* be_;
    static void Source(GlBackEndState* be);
    static void Emit(GlBackEndState* be);
};

}  // namespace nivra_test
