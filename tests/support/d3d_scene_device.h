// A Direct3D device of the frame tests, driven only through the runtime
// stand-in's device functions, in the order and with the arguments the
// Direct3D 9 runtime uses: resources made and bound with CreateResource,
// SetRenderTarget and SetDepthStencil, a vertex format set as the
// declaration handle (SetFVF) or a declaration made and set, the vertices
// in user memory on stream 0, the draws, and the frame read back through a
// lock of the render target; the colours a frame must hold at its probe
// points.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/d3d9rt/d3d9rt.h"

namespace scenes {

constexpr ULONG kSize = 64;  // the scenes' render target is kSize x kSize

// A pixel the frame must hold: each channel within `tolerance` steps.
struct Probe {
    int x, y;
    uint32_t argb;
    int tolerance;
    std::string what;
};

class SceneDevice {
public:
    // `size`: the side of the render target MakeTarget makes, which Clear
    // fills and ReadTarget reads.
    explicit SceneDevice(d3d9rt::Device* d, ULONG size = kSize) : d_(d), size_(size) {}

    // ---- resources ----
    HANDLE Create(D3DDDIFORMAT format, ULONG flags, ULONG width, ULONG height) {
        const D3DDDI_SURFACEINFO info = {width, height, 1, nullptr, 0, 0};
        return Create(format, flags, &info, 1);
    }
    // A resource of `count` surfaces (one a level, the levels of each face
    // of a cube map in turn; a volume's depth in its surface), of `levels`
    // mip levels, in `pool`.
    HANDLE Create(D3DDDIFORMAT format, ULONG flags, const D3DDDI_SURFACEINFO* surfaces, ULONG count, ULONG levels = 1,
                  ULONG pool = D3DDDIPOOL_VIDEOMEMORY) {
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = pool;
        r.pSurfList = surfaces;
        r.SurfCount = count;
        r.MipLevels = levels;
        r.Flags = flags;
        r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x7100} + ++resources_);
        Ok(d_->Call(kSlotCreateResource, &r), "CreateResource");
        return r.hResource;
    }
    // The square render target (A8R8G8B8 unless said), bound as target 0.
    // Another one takes the start of video memory first: the target's
    // address is then one only the kernel's patch of the driver's words
    // gives.
    void MakeTarget(D3DDDIFORMAT format = D3DDDIFMT_A8R8G8B8) {
        Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, size_, size_);
        target_ = Create(format, D3DDDIRF_RENDERTARGET, size_, size_);
        const D3DDDIARG_SETRENDERTARGET bind = {0, target_, 0};
        Ok(d_->Call(kSlotSetRenderTarget, &bind), "SetRenderTarget");
    }
    void MakeDepth(D3DDDIFORMAT format) {
        const HANDLE z = Create(format, D3DDDIRF_ZBUFFER, size_, size_);
        const D3DDDIARG_SETDEPTHSTENCIL bind = {z};
        Ok(d_->Call(kSlotSetDepthStencil, &bind), "SetDepthStencil");
    }
    HANDLE target() const { return target_; }
    // An A8R8G8B8 texture of `texels` (rows of `width`), bound to `stage`.
    void Texture(ULONG stage, ULONG width, ULONG height, const std::vector<uint32_t>& texels) {
        const D3DDDIARG_SETTEXTURE set = {stage, MakeTexture(width, height, texels)};
        Ok(d_->Call(kSlotSetTexture, &set), "SetTexture");
    }
    // A texture of 32-bit texels (rows of `width`).
    HANDLE MakeTexture(ULONG width, ULONG height, const std::vector<uint32_t>& texels,
                       D3DDDIFORMAT format = D3DDDIFMT_A8R8G8B8) {
        const HANDLE h = Create(format, D3DDDIRF_TEXTURE, width, height);
        Fill(h, height, width * 4, texels.data());
        return h;
    }
    // Writes `rows` rows of `row_bytes` into a resource through its lock.
    void Fill(HANDLE h, ULONG rows, ULONG row_bytes, const void* data) {
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        Ok(d_->Call(kSlotLock, &lock), "Lock");
        if (lock.pSurfData)
            for (ULONG y = 0; y < rows; ++y)
                std::memcpy(static_cast<uint8_t*>(lock.pSurfData) + y * lock.Pitch,
                            static_cast<const uint8_t*>(data) + y * row_bytes, row_bytes);
        const D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        Ok(d_->Call(kSlotUnlock, &unlock), "Unlock");
    }

    // ---- state ----
    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        Ok(d_->Call(kSlotSetRenderState, &r), "SetRenderState");
    }
    void RsFloat(ULONG state, float value) {
        ULONG bits;
        std::memcpy(&bits, &value, 4);
        Rs(state, bits);
    }
    void Tss(ULONG stage, ULONG state, ULONG value) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {stage, state, value};
        Ok(d_->Call(kSlotSetTextureStageState, &r), "SetTextureStageState");
    }
    void Transform(ULONG state, const float (&m)[16]) {
        D3DDDIARG_SETTRANSFORM t = {state, {}};
        std::memcpy(t.Matrix, m, sizeof t.Matrix);
        Ok(d_->Call(kSlotSetTransform, &t), "SetTransform");
    }
    void Viewport(ULONG x, ULONG y, ULONG width, ULONG height) {
        const D3DDDIARG_VIEWPORTINFO vp = {x, y, width, height};
        Ok(d_->Call(kSlotSetViewport, &vp), "SetViewport");
        const D3DDDIARG_ZRANGE z = {0.0f, 1.0f};
        Ok(d_->Call(kSlotSetZRange, &z), "SetZRange");
    }
    // Diffuse, ambient, specular, emissive (RGBA) and power.
    void Material(const float (&value)[17]) {
        D3DDDIARG_SETMATERIAL m = {};
        std::memcpy(m.Value, value, sizeof m.Value);
        Ok(d_->Call(kSlotSetMaterial, &m), "SetMaterial");
    }
    void Light(ULONG index, const D3DDDI_LIGHT& light) {
        const D3DDDIARG_CREATELIGHT create = {index};
        Ok(d_->Call(kSlotCreateLight, &create), "CreateLight");
        const D3DDDIARG_SETLIGHT data = {index, 2, &light}, enable = {index, 0, nullptr};
        Ok(d_->Call(kSlotSetLight, &data), "SetLight");
        Ok(d_->Call(kSlotSetLight, &enable), "SetLight");
    }
    void PixelShader(const std::vector<uint32_t>& tokens) {
        D3DDDIARG_CREATESHADER create = {nullptr, static_cast<ULONG>(tokens.size() * 4), tokens.data()};
        Ok(d_->Call(kSlotCreatePixelShader, &create), "CreatePixelShader");
        Ok(d_->Call(kSlotSetPixelShader, create.hShader), "SetPixelShader");
    }
    void PixelConstant(ULONG reg, const float (&v)[4]) {
        const D3DDDIARG_SETSHADERCONST set = {reg, 1, v};
        Ok(d_->Call(kSlotSetPixelShaderConst, &set), "SetPixelShaderConst");
    }
    void Clear(ULONG flags, uint32_t colour, float depth, ULONG stencil) {
        const D3DDDI_RECT all = {0, 0, static_cast<LONG>(size_), static_cast<LONG>(size_)};
        const D3DDDIARG_CLEAR_UM clear = {flags, colour, depth, stencil, 1, &all};
        Ok(d_->Call(kSlotClear, &clear), "Clear");
    }

    // The state of a frame that shows the vertices' diffuse colour: the
    // whole target as viewport over z 0-1, no culling, lighting or depth,
    // stage 0 selecting the diffuse colour and alpha, stage 1 off, and a
    // black clear.
    void DiffuseFrame() {
        Viewport(0, 0, size_, size_);
        Rs(D3DRS_CULLMODE, 1);  // D3DCULL_NONE
        Rs(D3DRS_LIGHTING, 0);
        Rs(D3DRS_ZENABLE, 0);
        constexpr ULONG kColorOp = 1, kColorArg1 = 2, kAlphaOp = 4, kAlphaArg1 = 5;
        constexpr ULONG kDisable = 1, kSelectArg1 = 2, kDiffuse = 0;
        Tss(0, kColorOp, kSelectArg1);
        Tss(0, kColorArg1, kDiffuse);
        Tss(0, kAlphaOp, kSelectArg1);
        Tss(0, kAlphaArg1, kDiffuse);
        Tss(1, kColorOp, kDisable);
        Tss(1, kAlphaOp, kDisable);
        Clear(0x1, 0xFF000000u, 1.0f, 0);  // the target only
    }

    // ---- vertices and draws ----
    // SetFVF: the runtime passes the format code as the declaration handle.
    void Fvf(ULONG code) {
        Ok(d_->Call(kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{code})), "SetVertexShaderDecl");
    }
    // SetVertexDeclaration of a declaration made here.
    void Declaration(const std::vector<D3DDDIVERTEXELEMENT>& elements) {
        D3DDDIARG_CREATEVERTEXSHADERDECL create = {nullptr, static_cast<ULONG>(elements.size()), elements.data()};
        Ok(d_->Call(kSlotCreateVertexShaderDecl, &create), "CreateVertexShaderDecl");
        Ok(d_->Call(kSlotSetVertexShaderDecl, create.hShader), "SetVertexShaderDecl");
    }
    // DrawPrimitiveUP of a triangle list: the vertices in user memory on
    // stream 0 (kept alive until the frame ran). Untransformed vertices go
    // through DrawPrimitive, pre-transformed ones through DrawPrimitive2;
    // with `skip`, both through DrawPrimitive2 from that vertex's offset.
    // DrawPrimitive2 starts `skip` vertices into the words.
    void Triangles(const std::vector<uint32_t>& words, ULONG stride_words, bool pre_transformed, ULONG skip = 0) {
        const std::vector<uint32_t>& held = streams_.emplace_back(words);
        const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, stride_words * 4, held.data()};
        Ok(d_->Call(kSlotSetStreamSourceUm, &stream), "SetStreamSourceUm");
        const ULONG triangles = static_cast<ULONG>(words.size() / stride_words - skip) / 3;
        if (pre_transformed || skip) {
            const D3DDDIARG_DRAWPRIMITIVE2 draw = {4, skip * stride_words * 4, triangles};
            Ok(d_->Call(kSlotDrawPrimitive2, &draw), "DrawPrimitive2");
        } else {
            const ULONG draw[3] = {4, 0, triangles};
            Ok(d_->Call(kSlotDrawPrimitive, draw), "DrawPrimitive");
        }
    }
    // A triangle list from a vertex buffer in video memory (made, filled
    // through a lock and set with SetStreamSource) through DrawPrimitive.
    void BufferTriangles(const std::vector<uint32_t>& words, ULONG stride_words) {
        const ULONG bytes = static_cast<ULONG>(words.size() * 4);
        const HANDLE h = Create(D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER, bytes, 1);
        Fill(h, 1, bytes, words.data());
        const D3DDDIARG_SETSTREAMSOURCE stream = {0, h, 0, stride_words * 4};
        Ok(d_->Call(kSlotSetStreamSource, &stream), "SetStreamSource");
        const ULONG draw[3] = {4, 0, static_cast<ULONG>(words.size() / stride_words / 3)};
        Ok(d_->Call(kSlotDrawPrimitive, draw), "DrawPrimitive");
    }
    // DrawIndexedPrimitiveUP of a triangle list with 16-bit indices.
    void IndexedTriangles(const std::vector<uint32_t>& words, ULONG stride_words, const std::vector<uint16_t>& indices) {
        const std::vector<uint32_t>& held = streams_.emplace_back(words);
        const std::vector<uint8_t>& held_indices = IndexBytes(std::vector<uint32_t>(indices.begin(), indices.end()), 2);
        const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, stride_words * 4, held.data()};
        Ok(d_->Call(kSlotSetStreamSourceUm, &stream), "SetStreamSourceUm");
        const D3DDDIARG_SETINDICESUM set = {2, held_indices.data()};
        Ok(d_->Call(kSlotSetIndicesUm, &set), "SetIndicesUm");
        DrawIndexed(static_cast<ULONG>(words.size() / stride_words), 0, 0, static_cast<ULONG>(indices.size() / 3));
    }
    // DrawIndexedPrimitive of a triangle list from a vertex buffer and an
    // index buffer of `index_size`-byte indices, both in video memory (made,
    // filled through a lock and set with SetStreamSource and SetIndices):
    // `primitives` triangles from index `start`, index 0 naming vertex `base`.
    void BufferIndexedTriangles(const std::vector<uint32_t>& words, ULONG stride_words,
                                const std::vector<uint32_t>& indices, ULONG index_size, ULONG base, ULONG start,
                                ULONG primitives) {
        const ULONG bytes = static_cast<ULONG>(words.size() * 4);
        const HANDLE vb = Create(D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER, bytes, 1);
        Fill(vb, 1, bytes, words.data());
        const std::vector<uint8_t>& packed = IndexBytes(indices, index_size);
        const ULONG index_bytes = static_cast<ULONG>(packed.size());
        const HANDLE ib = Create(index_size == 4 ? D3DDDIFMT_INDEX32 : D3DDDIFMT_INDEX16, D3DDDIRF_INDEXBUFFER,
                                 index_bytes, 1);
        Fill(ib, 1, index_bytes, packed.data());
        const D3DDDIARG_SETSTREAMSOURCE stream = {0, vb, 0, stride_words * 4};
        Ok(d_->Call(kSlotSetStreamSource, &stream), "SetStreamSource");
        const D3DDDIARG_SETINDICES set = {ib, index_size};
        Ok(d_->Call(kSlotSetIndices, &set), "SetIndices");
        DrawIndexed(static_cast<ULONG>(words.size() / stride_words) - base, base, start, primitives);
    }
    // DrawIndexedPrimitiveUP through DrawIndexedPrimitive2: the vertices in
    // user memory on stream 0 and the `index_size`-byte indices handed with
    // the draw, the first vertex and the first index given as byte offsets
    // (`base` vertices and `start` indices in).
    void IndexedTriangles2(const std::vector<uint32_t>& words, ULONG stride_words, const std::vector<uint32_t>& indices,
                           ULONG index_size, ULONG base, ULONG start, ULONG primitives) {
        const std::vector<uint32_t>& held = streams_.emplace_back(words);
        const std::vector<uint8_t>& packed = IndexBytes(indices, index_size);
        const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, stride_words * 4, held.data()};
        Ok(d_->Call(kSlotSetStreamSourceUm, &stream), "SetStreamSourceUm");
        D3DDDIARG_DRAWINDEXEDPRIMITIVE2_UM draw = {};
        draw.Draw = {4, static_cast<LONG>(base * stride_words * 4), 0,
                     static_cast<ULONG>(words.size() / stride_words) - base, start * index_size, primitives};
        draw.IndicesSize = index_size;
        draw.pIndexBuffer = packed.data();
        Ok(d_->Call(kSlotDrawIndexedPrimitive2, &draw), "DrawIndexedPrimitive2");
    }

    // ---- the frame ----
    void Expect(int x, int y, uint32_t argb, int tolerance, const std::string& what) {
        probes_.push_back({x, y, argb, tolerance, what});
    }
    const std::vector<Probe>& probes() const { return probes_; }
    // Presents the target (the flush is the caller's).
    void Present() {
        D3DDDIARG_PRESENT present = {};
        present.hSrcResource = target_;
        Ok(d_->Call(kSlotPresent, &present), "Present");
    }
    // The target's pixels of `bytes` bytes through a lock (rows of its side).
    std::vector<uint32_t> ReadTarget(ULONG bytes = 4) { return ReadSurface(target_, size_, size_, bytes); }
    // The pixels of a surface of `bytes`-byte pixels through a lock (rows of
    // `width`), each in the low bytes of its word.
    std::vector<uint32_t> ReadSurface(HANDLE h, ULONG width, ULONG height, ULONG bytes = 4) {
        std::vector<uint32_t> frame(size_t{width} * height);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        Ok(d_->Call(kSlotLock, &lock), "Lock");
        if (!lock.pSurfData) return {};
        for (ULONG y = 0; y < height; ++y)
            for (ULONG x = 0; x < width; ++x)
                std::memcpy(&frame[size_t{y} * width + x],
                            static_cast<const uint8_t*>(lock.pSurfData) + y * lock.Pitch + x * bytes, bytes);
        const D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        Ok(d_->Call(kSlotUnlock, &unlock), "Unlock");
        return frame;
    }

private:
    // Type, base vertex, minimum index 0, vertex count, start index, count.
    void DrawIndexed(ULONG vertices, ULONG base, ULONG start, ULONG primitives) {
        const ULONG draw[6] = {4, base, 0, vertices, start, primitives};
        Ok(d_->Call(kSlotDrawIndexedPrimitive, draw), "DrawIndexedPrimitive");
    }
    // The indices as `size`-byte values (kept alive until the frame ran).
    const std::vector<uint8_t>& IndexBytes(const std::vector<uint32_t>& indices, ULONG size) {
        std::vector<uint8_t>& out = indices_.emplace_back(indices.size() * size);
        for (size_t i = 0; i < indices.size(); ++i) std::memcpy(&out[i * size], &indices[i], size);
        return out;
    }
    static void Ok(HRESULT hr, const char* what) {
        if (hr != S_OK) ADD_FAILURE() << what << " answered 0x" << std::hex << hr;
    }

    d3d9rt::Device* d_;
    ULONG size_;
    HANDLE target_ = nullptr;
    ULONG resources_ = 0;
    std::deque<std::vector<uint32_t>> streams_;
    std::deque<std::vector<uint8_t>> indices_;
    std::vector<Probe> probes_;
};

// "x, y: got 0x..., expected 0x... (what)" for every probe the frame misses;
// empty when all hold.
inline std::string MissedProbes(const std::vector<uint32_t>& frame, const std::vector<Probe>& probes) {
    std::string out;
    for (const Probe& p : probes) {
        const bool whole = frame.size() == kSize * kSize;
        const uint32_t got = whole ? frame[p.y * kSize + p.x] : 0;
        bool ok = whole;
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = int(got >> shift & 0xFF), b = int(p.argb >> shift & 0xFF);
            if (a - b > p.tolerance || b - a > p.tolerance) ok = false;
        }
        if (ok) continue;
        char line[160];
        std::snprintf(line, sizeof line, "%d, %d: got 0x%08X, expected 0x%08X (%s)\n", p.x, p.y, got, p.argb,
                      p.what.c_str());
        out += line;
    }
    return out;
}

}  // namespace scenes
