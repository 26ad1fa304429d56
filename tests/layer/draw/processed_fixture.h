// Processed vertices with chosen clip words for the software assembly and
// the clip stage: x y z rhw, diffuse, specular and one set of two texture
// coordinates (32 bytes), stream 0 pointing at them and the clip words in
// the draw scratch. A clipped vertex has screen z -1 and an unclipped one
// z 1, both with reciprocal w 1, so that every near-plane crossing lies half
// way.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <vector>

#include "tests/layer/draw/draw_fixture.h"

namespace drawtest {

constexpr ULONG kStride = 32;  // x y z rhw, diffuse, specular, one set of two floats
constexpr uint16_t kDiffuse = 16, kSpecular = 20, kTex = 24;

struct Pos {
    float x, y;
    bool operator==(const Pos& o) const { return x == o.x && y == o.y; }
};
inline std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << "(" << p.x << "," << p.y << ")"; }

// Positions equal within rounding.
inline void ExpectNear(const std::vector<Pos>& got, const std::vector<Pos>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-3f) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-3f) << i;
    }
}

inline float FloatAt(const uint8_t* v, size_t off) {
    float f;
    std::memcpy(&f, v + off, 4);
    return f;
}
inline ULONG WordAt(const uint8_t* v, size_t off) {
    ULONG w;
    std::memcpy(&w, v + off, 4);
    return w;
}

class ProcessedTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        Open();
        layout_ = VertexLayout{};
        layout_.derived_code = 0x1C4;  // XYZRHW, diffuse, specular, one set
        layout_.diffuse_offset = kDiffuse;
        layout_.specular_offset = kSpecular;
        layout_.tex_offset[0] = kTex;
        layout_.tex_floats[0] = 2;
        layout_.stream0_stride = kStride;
        layout_.vertex_size = kStride;
        T().current_layout = &layout_;
        Stride(kStride);
    }
    void Stride(ULONG stride) {
        stride_ = stride;
        hw_->stream[0] = Hw3DStreamRecord{};
        hw_->stream[0].stride = stride;
        hw_->stream_buffer[0] = nullptr;
    }
    // `n` vertices; vertex i at (x, y) = positions[i] or (i, 0).
    void Vertices(ULONG n, const std::vector<Pos>& positions = {}) {
        data_.assign(size_t{n} * stride_ + 16, 0);
        for (ULONG i = 0; i < n; ++i) {
            const Pos p = i < positions.size() ? positions[i] : Pos{static_cast<float>(i), 0};
            Set(i, 0, p.x), Set(i, 4, p.y), Set(i, 8, 1.0f), Set(i, 12, 1.0f);
        }
        hw_->stream[0].address = reinterpret_cast<uintptr_t>(data_.data());
        ASSERT_EQ(DrawReserveScratch(ctx_, n), 1u);
        std::memset(DrawScratch(ctx_), 0, size_t{n} * 4);
        record_ = SwDrawRecord{};
        record_.output_size = n * stride_;
        record_.vertex_count = n;
        Rec().drawn.clear();
        Rec().log.clear();
    }
    void Set(ULONG i, size_t off, float f) { std::memcpy(&data_[size_t{i} * stride_ + off], &f, 4); }
    void SetWord(ULONG i, size_t off, ULONG w) { std::memcpy(&data_[size_t{i} * stride_ + off], &w, 4); }
    void Clip(std::initializer_list<ULONG> which) {
        for (ULONG i : which) {
            DrawScratch(ctx_)[i] = 0x10;
            Set(i, 8, -1.0f);
        }
    }
    void Draw(ULONG type, ULONG prims, void (*member)(LayerContext*, ULONG, SwDrawRecord*, DrawRequest*)) {
        DrawRequest r = {};
        r.primitive_count = prims;
        record_.primitive_type = type;
        member(ctx_, type, &record_, &r);
    }
    // The positions of the vertices a non-indexed call was given.
    std::vector<Pos> Positions(const Drawn& d) const {
        std::vector<Pos> out;
        for (size_t o = 0; o + stride_ <= d.vertices.size(); o += stride_)
            out.push_back({FloatAt(&d.vertices[o], 0), FloatAt(&d.vertices[o], 4)});
        return out;
    }
    std::vector<ULONG> Slots() const {
        std::vector<ULONG> s;
        for (const Drawn& d : Rec().drawn) s.push_back(d.slot);
        return s;
    }

    ULONG stride_ = kStride;
    std::vector<uint8_t> data_;
    SwDrawRecord record_ = {};
};

}  // namespace drawtest
