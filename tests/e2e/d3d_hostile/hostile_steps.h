// The device steps of the hostile-input tests, for any machine that has a
// device `d` of the runtime stand-in: resources, state, streams and draws,
// each through the device functions only; the draw cases of buffers too
// small for their draws; and application memory that ends at an untouchable
// page. `HostileFrameTest` (hostile_fixture.h) adds the chip's 3D engine,
// the guard targets and the frame checks; the 32-bit tree uses the steps on
// the kernel side that answers on its own.
#pragma once
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "platform/d3d9rt/d3d9rt.h"

namespace hostile {


constexpr ULONG kSize = 64;
constexpr uint32_t kGuardColour = 0xFF5A5AA5;
constexpr uint32_t kClearColour = 0xFF102030;
constexpr uint32_t kQuadColour = 0xFF20C040;
// The ordinary frame's rectangle: pixels [8, 40) x [16, 48).
constexpr ULONG kQuadLeft = 8, kQuadTop = 16, kQuadRight = 40, kQuadBottom = 48;

// Render states, texture-stage states and their values.
constexpr ULONG kRsZEnable = 7, kRsSrcBlend = 19, kRsDestBlend = 20, kRsCullMode = 22, kRsAlphaBlendEnable = 27,
                kRsLighting = 137, kRsBlendOp = 171, kRsSeparateAlphaBlend = 206, kRsSrcBlendAlpha = 207,
                kRsDestBlendAlpha = 208, kRsBlendOpAlpha = 209;
constexpr ULONG kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5,
                kTssAlphaArg2 = 6;
constexpr ULONG kOpDisable = 1, kOpSelectArg1 = 2, kArgDiffuse = 0;
constexpr ULONG kTriangleList = 4;

// Declaration types and usages.
constexpr UCHAR kTypeFloat3 = 2, kTypeFloat4 = 3, kTypeColor = 4;
constexpr UCHAR kUsePosition = 0, kUsePositionT = 9, kUseColor = 10;
constexpr D3DDDIVERTEXELEMENT kEnd = {0xFF, 0, 17, 0, 0, 0};

// A pre-transformed vertex: x, y, z, 1/w and a D3DCOLOR (20 bytes).
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
// An untransformed vertex: x, y, z and a D3DCOLOR (16 bytes).
struct ModelVertex {
    float x, y, z;
    uint32_t colour;
};

// Two clockwise triangles covering the rectangle (x0, y0) - (x1, y1).
inline std::vector<ScreenVertex> Rectangle(float x0, float y0, float x1, float y1, uint32_t colour) {
    const ScreenVertex tl = {x0, y0, 0.5f, 1, colour}, tr = {x1, y0, 0.5f, 1, colour}, br = {x1, y1, 0.5f, 1, colour},
                       bl = {x0, y1, 0.5f, 1, colour};
    return {tl, tr, br, tl, br, bl};
}

// The ordinary rectangle as untransformed vertices under identity
// transforms: x and y in [-1, 1] over the 64 x 64 viewport.
inline std::vector<ModelVertex> ModelQuad(uint32_t colour) {
    auto nx = [](ULONG px) { return float(px) / float(kSize) * 2.0f - 1.0f; };
    auto ny = [](ULONG py) { return 1.0f - float(py) / float(kSize) * 2.0f; };
    const ModelVertex tl = {nx(kQuadLeft), ny(kQuadTop), 0.5f, colour}, tr = {nx(kQuadRight), ny(kQuadTop), 0.5f, colour},
                      br = {nx(kQuadRight), ny(kQuadBottom), 0.5f, colour},
                      bl = {nx(kQuadLeft), ny(kQuadBottom), 0.5f, colour};
    return {tl, tr, br, tl, br, bl};
}

// The pixels of a rectangle with integer corners over a cleared target, by
// the Direct3D 9 rules: a pixel is drawn when its centre lies inside, or on
// a top or left edge (the fill convention), so [x0, x1) x [y0, y1).
inline std::vector<uint32_t> RectangleFrame(ULONG x0, ULONG y0, ULONG x1, ULONG y1, uint32_t colour,
                                            uint32_t background) {
    std::vector<uint32_t> frame(kSize * kSize, background);
    for (ULONG y = y0; y < y1; ++y)
        for (ULONG x = x0; x < x1; ++x) frame[y * kSize + x] = colour;
    return frame;
}

// Application memory whose last byte is followed by a page no one may
// touch: a read one byte past the end stops the test at once (with or
// without the address sanitizer).
class GuardedBytes {
public:
    explicit GuardedBytes(size_t bytes) : bytes_(bytes) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        span_ = (bytes + page_ - 1) / page_ * page_ + page_;
        void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
        if (base_) mprotect(base_ + span_ - page_, page_, PROT_NONE);
    }
    template <typename T>
    GuardedBytes(const std::vector<T>& v) : GuardedBytes(v.size() * sizeof(T)) {
        if (data() && bytes_) std::memcpy(data(), v.data(), bytes_);
    }
    ~GuardedBytes() {
        if (base_) munmap(base_, span_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    uint8_t* data() const { return base_ ? base_ + span_ - page_ - bytes_ : nullptr; }
    ULONG size() const { return ULONG(bytes_); }

private:
    size_t bytes_, page_ = 0, span_ = 0;
    uint8_t* base_ = nullptr;
};

// A draw of the six vertices of the rectangle (20 bytes each) from a buffer
// of exactly their size, and whether the layer must refuse it.
enum class Pool { System, Video };
struct DrawCase {
    const char* what;
    Pool pool;
    bool indexed;
    ULONG offset;  // stream offset (bytes)
    ULONG start;   // first vertex, or first index
    ULONG primitives;
    LONG base;                      // indexed: base vertex
    ULONG min, count;               // indexed: the vertex range the draw names
    std::vector<uint16_t> indices;  // indexed: the index buffer (system memory)
    bool refused;
};
inline std::vector<DrawCase> DrawCases() {
    const std::vector<uint16_t> six = {0, 1, 2, 3, 4, 5};
    return {
        {"the whole buffer (system memory)", Pool::System, false, 0, 0, 2, 0, 0, 0, {}, false},
        {"the whole buffer (video memory)", Pool::Video, false, 0, 0, 2, 0, 0, 0, {}, false},
        {"start and count past a system-memory buffer", Pool::System, false, 0, 3, 2, 0, 0, 0, {}, true},
        {"start and count past a video-memory buffer", Pool::Video, false, 0, 4, 1, 0, 0, 0, {}, true},
        {"a stream offset past the buffer", Pool::System, false, 20, 0, 2, 0, 0, 0, {}, true},
        {"a start that wraps 32 bits", Pool::System, false, 0, 0xFFFFFFFE, 1, 0, 0, 0, {}, true},
        {"more vertices than 32 bits count", Pool::System, false, 0, 0, 0x55555556, 0, 0, 0, {}, true},
        {"indices inside", Pool::System, true, 0, 0, 2, 0, 0, 6, six, false},
        {"an index past a system-memory buffer", Pool::System, true, 0, 0, 2, 0, 0, 9, {0, 1, 2, 3, 4, 8}, true},
        {"an index past a video-memory buffer", Pool::Video, true, 0, 0, 2, 0, 0, 7, {0, 1, 2, 3, 4, 6}, true},
        {"an index range past the buffer", Pool::System, true, 0, 0, 2, 0, 2, 6, six, true},
        {"a base vertex past the buffer", Pool::System, true, 0, 0, 2, 1, 0, 6, six, true},
        {"a negative base vertex", Pool::System, true, 0, 0, 2, -1, 0, 6, six, true},
        {"an index outside the draw's range", Pool::System, true, 0, 0, 2, 0, 0, 5, six, true},
        {"indices past the index buffer", Pool::System, true, 0, 3, 2, 0, 0, 6, six, true},
    };
}

template <typename Machine>
class HostileSteps : public Machine {
protected:
    // ---- resources ----

    HANDLE Create(D3DDDIFORMAT format, ULONG pool, ULONG flags, ULONG width, ULONG height,
                  const void* sysmem = nullptr) {
        const D3DDDI_SURFACEINFO info = {width, height, 1, sysmem, sysmem ? width : 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = pool;
        r.pSurfList = &info;
        r.SurfCount = 1;
        r.MipLevels = 1;
        r.Flags = flags;
        r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x7100} + ++resources);
        EXPECT_EQ(this->d->Call(kSlotCreateResource, &r), S_OK);
        return r.hResource;
    }
    // A buffer of `bytes` in `pool` holding `data` (written through a lock).
    HANDLE Buffer(ULONG flags, D3DDDIFORMAT format, ULONG pool, const void* data, ULONG bytes) {
        HANDLE h = Create(format, pool, flags, bytes, 1);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        EXPECT_EQ(this->d->Call(kSlotLock, &lock), S_OK);
        if (!lock.pSurfData) return h;
        std::memcpy(lock.pSurfData, data, bytes);
        const D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        EXPECT_EQ(this->d->Call(kSlotUnlock, &unlock), S_OK);
        return h;
    }
    HANDLE VertexBuffer(ULONG pool, const void* data, ULONG bytes) {
        return Buffer(D3DDDIRF_VERTEXBUFFER, D3DDDIFMT_VERTEXDATA, pool, data, bytes);
    }
    HANDLE IndexBuffer(ULONG pool, const std::vector<uint16_t>& indices) {
        return Buffer(D3DDDIRF_INDEXBUFFER, D3DDDIFMT_INDEX16, pool, indices.data(), ULONG(indices.size() * 2));
    }
    // The pixels of a 64 x 64 A8R8G8B8 surface, read through a lock.
    std::vector<uint32_t> ReadSurface(HANDLE h) {
        std::vector<uint32_t> pixels(kSize * kSize);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        lock.Flags = D3DDDILOCK_READONLY;
        EXPECT_EQ(this->d->Call(kSlotLock, &lock), S_OK);
        if (!lock.pSurfData) return {};
        for (ULONG y = 0; y < kSize; ++y)
            std::memcpy(&pixels[y * kSize], static_cast<const uint8_t*>(lock.pSurfData) + y * lock.Pitch, kSize * 4);
        const D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        EXPECT_EQ(this->d->Call(kSlotUnlock, &unlock), S_OK);
        return pixels;
    }

    // ---- state ----

    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(this->d->Call(kSlotSetRenderState, &r), S_OK);
    }
    void Tss(ULONG stage, ULONG state, ULONG value) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {stage, state, value};
        ASSERT_EQ(this->d->Call(kSlotSetTextureStageState, &r), S_OK);
    }
    void BindTarget(HANDLE h) {
        const D3DDDIARG_SETRENDERTARGET bind = {0, h, 0};
        ASSERT_EQ(this->d->Call(kSlotSetRenderTarget, &bind), S_OK);
    }
    void Clear(uint32_t colour) {
        const D3DDDI_RECT all = {0, 0, LONG(kSize), LONG(kSize)};
        const D3DDDIARG_CLEAR_UM clear = {0x1, colour, 1.0f, 0, 1, &all};
        ASSERT_EQ(this->d->Call(kSlotClear, &clear), S_OK);
    }
    // The whole target as the viewport; no culling, lighting, depth or
    // blending; stage 0 takes the diffuse colour, stage 1 is off.
    void PlainState() {
        const D3DDDIARG_VIEWPORTINFO viewport = {0, 0, kSize, kSize};
        ASSERT_EQ(this->d->Call(kSlotSetViewport, &viewport), S_OK);
        const D3DDDIARG_ZRANGE z = {0.0f, 1.0f};
        ASSERT_EQ(this->d->Call(kSlotSetZRange, &z), S_OK);
        Rs(kRsCullMode, 1);
        Rs(kRsLighting, 0);
        Rs(kRsZEnable, 0);
        Rs(kRsAlphaBlendEnable, 0);
        Tss(0, kTssColorOp, kOpSelectArg1);
        Tss(0, kTssColorArg1, kArgDiffuse);
        Tss(0, kTssColorArg2, kArgDiffuse);
        Tss(0, kTssAlphaOp, kOpSelectArg1);
        Tss(0, kTssAlphaArg1, kArgDiffuse);
        Tss(0, kTssAlphaArg2, kArgDiffuse);
        Tss(1, kTssColorOp, kOpDisable);
        Tss(1, kTssAlphaOp, kOpDisable);
    }
    // Creates a declaration of `elements` (the end element appended) and
    // sets it; its handle, or null when the driver refused it.
    HANDLE Declaration(std::vector<D3DDDIVERTEXELEMENT> elements, HRESULT want = S_OK) {
        elements.push_back(kEnd);
        D3DDDIARG_CREATEVERTEXSHADERDECL create = {};
        create.NumVertexElements = ULONG(elements.size() - 1);
        create.pVertexElements = elements.data();
        EXPECT_EQ(this->d->Call(kSlotCreateVertexShaderDecl, &create), want);
        if (want != S_OK) return nullptr;
        SetDeclaration(create.hShader);
        return create.hShader;
    }
    void SetDeclaration(HANDLE h) { EXPECT_EQ(this->d->Call(kSlotSetVertexShaderDecl, h), S_OK); }

    // ---- streams and draws ----

    void StreamUm(ULONG stream, const void* data, ULONG stride) {
        const D3DDDIARG_SETSTREAMSOURCEUM s = {stream, stride, data};
        ASSERT_EQ(this->d->Call(kSlotSetStreamSourceUm, &s), S_OK);
    }
    void Stream(ULONG stream, HANDLE buffer, ULONG offset, ULONG stride) {
        const D3DDDIARG_SETSTREAMSOURCE s = {stream, buffer, offset, stride};
        ASSERT_EQ(this->d->Call(kSlotSetStreamSource, &s), S_OK);
    }
    void Indices(HANDLE buffer, ULONG stride) {
        const D3DDDIARG_SETINDICES s = {buffer, stride};
        ASSERT_EQ(this->d->Call(kSlotSetIndices, &s), S_OK);
    }
    void IndicesUm(const void* data, ULONG size) {
        const D3DDDIARG_SETINDICESUM s = {size, data};
        ASSERT_EQ(this->d->Call(kSlotSetIndicesUm, &s), S_OK);
    }
    void DrawPrimitive(ULONG type, ULONG start, ULONG primitives) {
        const ULONG draw[3] = {type, start, primitives};
        ASSERT_EQ(this->d->Call(kSlotDrawPrimitive, draw), S_OK);
    }
    // BaseVertexIndex, MinIndex, NumVertices, StartIndex, PrimitiveCount.
    void DrawIndexed(ULONG type, LONG base, ULONG min, ULONG vertices, ULONG start, ULONG primitives) {
        const ULONG draw[6] = {type, static_cast<ULONG>(base), min, vertices, start, primitives};
        ASSERT_EQ(this->d->Call(kSlotDrawIndexedPrimitive, draw), S_OK);
    }

    // DrawIndexedPrimitive2: the base vertex and the first index as byte
    // offsets, the `size`-byte indices handed with the draw.
    void DrawIndexed2(ULONG type, LONG base_offset, ULONG min, ULONG vertices, ULONG start_offset, ULONG primitives,
                      const void* indices, ULONG size) {
        D3DDDIARG_DRAWINDEXEDPRIMITIVE2_UM draw = {};
        draw.Draw = {type, base_offset, min, vertices, start_offset, primitives};
        draw.IndicesSize = size;
        draw.pIndexBuffer = indices;
        ASSERT_EQ(this->d->Call(kSlotDrawIndexedPrimitive2, &draw), S_OK);
    }

    // ---- the draw cases ----

    // Binds the case's buffers (the vertices and indices in guarded
    // memory, a system-memory buffer made over them or a video-memory copy)
    // and draws; the caller unbinds them before the memory goes.
    void DrawTheCase(const DrawCase& c, const GuardedBytes& vertices, const GuardedBytes& indices) {
        HANDLE vb = c.pool == Pool::System ? Create(D3DDDIFMT_VERTEXDATA, D3DDDIPOOL_SYSTEMMEM, D3DDDIRF_VERTEXBUFFER,
                                                    vertices.size(), 1, vertices.data())
                                           : VertexBuffer(D3DDDIPOOL_VIDEOMEMORY, vertices.data(), vertices.size());
        ASSERT_NO_FATAL_FAILURE(Stream(0, vb, c.offset, sizeof(ScreenVertex)));
        SetDeclaration(pretransformed);
        if (!c.indexed) {
            ASSERT_NO_FATAL_FAILURE(DrawPrimitive(kTriangleList, c.start, c.primitives));
            return;
        }
        HANDLE ib = Create(D3DDDIFMT_INDEX16, D3DDDIPOOL_SYSTEMMEM, D3DDDIRF_INDEXBUFFER, indices.size(), 1,
                           indices.data());
        ASSERT_NO_FATAL_FAILURE(Indices(ib, 2));
        ASSERT_NO_FATAL_FAILURE(DrawIndexed(kTriangleList, c.base, c.min, c.count, c.start, c.primitives));
    }
    void UnbindTheCase() {
        ASSERT_NO_FATAL_FAILURE(Stream(0, nullptr, 0, sizeof(ScreenVertex)));
        ASSERT_NO_FATAL_FAILURE(Indices(nullptr, 2));
    }
    // The pre-transformed declaration (position with 1/w, colour).
    HANDLE MakePretransformed() {
        return pretransformed =
                   Declaration({{0, 0, kTypeFloat4, 0, kUsePositionT, 0}, {0, 16, kTypeColor, 0, kUseColor, 0}});
    }
    // True when the layer logged a refused draw since the last clear.
    static bool DrawRefused() { return plat::LogContains("draw refused (D3DERR_INVALIDCALL)"); }

    HANDLE pretransformed = nullptr;
    ULONG resources = 0;
};

}  // namespace hostile
