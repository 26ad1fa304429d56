// Indexed frames on the chip that runs vertex programs (Brenix HP), entering
// only through the Direct3D device functions: positions in one vertex
// buffer (stream 0), colours in another (stream 1), both in video memory,
// drawn with DrawIndexedPrimitive from a 16- or 32-bit index buffer through
// a vs_1_1 shader. The engine fetches each vertex's elements from the two
// streams through the indices; the frame, read back through a lock of the
// render target, is compared with the reference rasterizer's picture of the
// same vertices transformed, clipped and mapped by Direct3D 9's rules, and
// the engine's fault log stays empty.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/d3d_linked_road.h"
#include "tests/support/d3d_scene_device.h"
#include "tests/support/ref_raster.h"
#include "tests/support/vs_asm.h"

namespace {

constexpr ULONG kSize = 64;
constexpr ULONG kPrimTriangleList = 4;
constexpr UCHAR kFloat3 = 2, kColor = 4, kPosition = 0, kUsageColor = 10;
constexpr ref_raster::Tolerance kTolerance = {2, 6};

using ref_raster::Matrix;

// A move of 0.5 along x, then D3DXMatrixPerspectiveFovLH of 90 degrees,
// aspect 1, near 1, far 20.
Matrix Projection() {
    const float zn = 1, zf = 20;
    Matrix m{};
    m[0][0] = 1, m[1][1] = 1, m[2][2] = zf / (zf - zn), m[2][3] = 1, m[3][2] = -zn * zf / (zf - zn);
    m[3][0] = 0.5f;  // the move times the projection's x scale of 1
    return m;
}

struct ModelVertex {
    float x, y, z;
    uint32_t color;
};

// The mesh: a quad at z = 4 of four corners and a triangle reaching from z =
// 0.5 (before the near plane, so that it is cut) to z = 6; six vertices
// the quad's two triangles share and three of the triangle.
const std::vector<ModelVertex> kVertices = {
    {-3, 3, 4, 0xFFFF2020u}, {3, 3, 4, 0xFF20FF20u},      {-3, -3, 4, 0xFF2020FFu}, {3, -3, 4, 0xFFF0F0F0u},
    {-0.3f, 0.2f, 0.5f, 0xFFF0F0F0u}, {2, 2, 6, 0xFFFF2020u}, {1.5f, -2.5f, 6, 0xFF20FF20u}};
const std::vector<uint32_t> kIndices = {0, 1, 2, 1, 3, 2, 4, 5, 6};

// Direct3D 9's picture: v x M, clipped, mapped to the 64 x 64 viewport.
ref_raster::Image Expected(const std::vector<ModelVertex>& list, const Matrix& m) {
    std::vector<ref_raster::ClipVertex> clip;
    for (const ModelVertex& v : list) clip.push_back(ref_raster::Transformed(v.x, v.y, v.z, m, ref_raster::FromArgb(v.color)));
    ref_raster::Image img(kSize, kSize);
    img.Clear(0xFF000000u, 1.0);
    ref_raster::DrawTriangles(&img, {}, ref_raster::ClipToScreen(clip, {0, 0, kSize, kSize, 0, 1}));
    return img;
}

// One frame: the index size, the base vertex (that many vertices of other
// colours lie before the mesh in both buffers), the start index (that many
// indices before the mesh's) and the offset of the colours in their buffer.
struct StreamFrame {
    const char* name;
    ULONG index_size;
    ULONG base_vertex;
    ULONG start_index;
    ULONG colour_offset;
};

class D3dStreamFrames : public nivra_test::D3dLinkedRoadTest, public ::testing::WithParamInterface<StreamFrame> {
protected:
    uint16_t DeviceId() const override { return nivra::kDevBrenixHP; }
    void BeforeOpen() override { InstallSurfacesAndVertexPipeline(); }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(AddEngine3d());
        target = Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, kSize, kSize);
        const D3DDDIARG_SETRENDERTARGET bind = {0, target, 0};
        ASSERT_EQ(d->Call(kSlotSetRenderTarget, &bind), S_OK);
        scenes::SceneDevice(d.get(), kSize).DiffuseFrame();
        ASSERT_FALSE(HasFailure());
    }

    // A resource of one surface in video memory (a buffer: `width` bytes).
    HANDLE Create(D3DDDIFORMAT format, ULONG flags, ULONG width, ULONG height) {
        const D3DDDI_SURFACEINFO info = {width, height, 1, nullptr, 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = D3DDDIPOOL_VIDEOMEMORY;
        r.pSurfList = &info;
        r.SurfCount = 1;
        r.MipLevels = 1;
        r.Flags = flags;
        r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x7201} + ++resources);
        EXPECT_EQ(d->Call(kSlotCreateResource, &r), S_OK);
        return r.hResource;
    }
    // A video-memory buffer holding `bytes`, written through a lock.
    HANDLE Buffer(D3DDDIFORMAT format, ULONG flags, const std::vector<uint8_t>& bytes) {
        const HANDLE h = Create(format, flags, ULONG(bytes.size()), 1);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        EXPECT_EQ(d->Call(kSlotLock, &lock), S_OK);
        if (!lock.pSurfData) return h;
        std::memcpy(lock.pSurfData, bytes.data(), bytes.size());
        const D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        return h;
    }
    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(d->Call(kSlotSetRenderState, &r), S_OK);
    }
    // vs_1_1: v0 x c0-c3 into the position, v1 into the diffuse colour; the
    // position in stream 0, the colour in stream 1.
    void ShaderAndDeclaration(const Matrix& m) {
        HANDLE decl = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            CreateDecl({{0, 0, kFloat3, 0, kPosition, 0}, {1, 0, kColor, 0, kUsageColor, 0}}, &decl));
        ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, decl), S_OK);
        std::string error;
        const std::vector<uint32_t> tokens = nivra_test::AssembleVs(
            "vs_1_1; dcl_position v0; dcl_color v1;"
            "dp4 oPos.x, v0, c0; dp4 oPos.y, v0, c1; dp4 oPos.z, v0, c2; dp4 oPos.w, v0, c3; mov oD0, v1",
            &error);
        ASSERT_FALSE(tokens.empty()) << error;
        D3DDDIARG_CREATESHADER create = {nullptr, ULONG(tokens.size() * 4), tokens.data()};
        ASSERT_EQ(d->Call(kSlotCreateVertexShaderFunc, &create), S_OK);
        ASSERT_EQ(d->Call(kSlotSetVertexShaderFunc, create.hShader), S_OK);
        float columns[16];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) columns[4 * j + i] = m[i][j];
        const D3DDDIARG_SETSHADERCONST c = {0, 4, columns};
        ASSERT_EQ(d->Call(kSlotSetVertexShaderConst, &c), S_OK);
    }
    // Presents, lets the chip run the buffer (no engine fault) and reads the
    // target back through a lock.
    std::vector<uint32_t> PresentAndRead() {
        D3DDDIARG_PRESENT present = {};
        present.hSrcResource = target;
        EXPECT_EQ(d->Call(kSlotPresent, &present), S_OK);
        FlushAndRun();
        std::vector<uint32_t> frame(kSize * kSize);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = target;
        lock.Flags = D3DDDILOCK_READONLY;
        EXPECT_EQ(d->Call(kSlotLock, &lock), S_OK);
        if (!lock.pSurfData) return {};
        for (ULONG y = 0; y < kSize; ++y)
            std::memcpy(&frame[y * kSize], static_cast<const uint8_t*>(lock.pSurfData) + y * lock.Pitch, kSize * 4);
        const D3DDDIARG_UNLOCK unlock = {target, 0, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        return frame;
    }

    HANDLE target = nullptr;
    ULONG resources = 0;
};

template <typename T>
void Append(std::vector<uint8_t>* out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out->insert(out->end(), p, p + sizeof v);
}

TEST_P(D3dStreamFrames, AnIndexedDrawFetchesEachElementFromItsVertexBuffer) {
    const StreamFrame& f = GetParam();
    const Matrix m = Projection();
    ASSERT_NO_FATAL_FAILURE(ShaderAndDeclaration(m));
    // Stream 0: float3 positions, stride 12; stream 1: D3DCOLORs, stride 4,
    // after `colour_offset` bytes. The base vertex's vertices before the
    // mesh are far off and yellow: a fetch from the wrong vertex shows.
    std::vector<uint8_t> positions, colours(f.colour_offset, 0xEE);
    for (ULONG i = 0; i < f.base_vertex; ++i) {
        for (float c : {40.0f, 40.0f, 4.0f}) Append(&positions, c);
        Append(&colours, 0xFFFFFF00u);
    }
    for (const ModelVertex& v : kVertices) {
        for (float c : {v.x, v.y, v.z}) Append(&positions, c);
        Append(&colours, v.color);
    }
    // The indices, after `start_index` of the last vertex.
    std::vector<uint8_t> indices;
    for (ULONG i = 0; i < f.start_index + kIndices.size(); ++i) {
        const uint32_t index = i < f.start_index ? uint32_t(kVertices.size() - 1) : kIndices[i - f.start_index];
        if (f.index_size == 2) Append(&indices, uint16_t(index));
        else Append(&indices, index);
    }
    const HANDLE vb0 = Buffer(D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER, positions);
    const HANDLE vb1 = Buffer(D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER, colours);
    // A dynamic index buffer, as applications that write their indices each
    // frame make it: the driver reads it to put the indices in the packet.
    const HANDLE ib = Buffer(f.index_size == 2 ? D3DDDIFMT_INDEX16 : D3DDDIFMT_INDEX32,
                             D3DDDIRF_INDEXBUFFER | D3DDDIRF_DYNAMIC, indices);
    const D3DDDIARG_SETSTREAMSOURCE s0 = {0, vb0, 0, 12}, s1 = {1, vb1, f.colour_offset, 4};
    ASSERT_EQ(d->Call(kSlotSetStreamSource, &s0), S_OK);
    ASSERT_EQ(d->Call(kSlotSetStreamSource, &s1), S_OK);
    const D3DDDIARG_SETINDICES set = {ib, f.index_size};
    ASSERT_EQ(d->Call(kSlotSetIndices, &set), S_OK);
    // Type, base vertex, minimum index, vertices, start index, primitives.
    const ULONG draw[6] = {kPrimTriangleList, f.base_vertex, 0, ULONG(kVertices.size()), f.start_index,
                           ULONG(kIndices.size() / 3)};
    ASSERT_EQ(d->Call(kSlotDrawIndexedPrimitive, draw), S_OK);
    std::vector<ModelVertex> list;
    for (uint32_t i : kIndices) list.push_back(kVertices[i]);
    const std::vector<uint32_t> frame = PresentAndRead();
    const ref_raster::Comparison c = ref_raster::Compare(Expected(list, m), frame, kTolerance);
    EXPECT_TRUE(c.Within(kTolerance)) << c.report;
    EXPECT_TRUE(d->GuardsIntact());
}
INSTANTIATE_TEST_SUITE_P(
    Indices, D3dStreamFrames,
    ::testing::Values(StreamFrame{"Indices16", 2, 0, 0, 0}, StreamFrame{"Indices32", 4, 0, 0, 0},
                      StreamFrame{"Indices16FromABaseVertexAndStartIndex", 2, 2, 3, 8},
                      StreamFrame{"Indices32FromABaseVertexAndStartIndex", 4, 3, 2, 12}),
    [](const ::testing::TestParamInfo<StreamFrame>& i) { return i.param.name; });

}  // namespace
