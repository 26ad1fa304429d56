// The textured frame: a checkerboard texture with a chain of mip levels and
// a depth-stencil buffer, both made, filled and bound through the device
// functions, and three kinds of draw of pre-transformed vertices into the
// device's render target: a large bilinear-filtered textured quad, two small
// quads whose footprint selects mip levels 1 and 2, an opaque quad behind
// the large one (the depth test hides it there) and a translucent quad in
// front, alpha-blended over the others and the clear colour. The frame is
// deterministic; the demonstration's check compares pixels of its image
// with colours worked out by hand.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9rt/d3d9rt.h"
#include "tools/decoder/draw_packets.h"
#include "tools/nivra-demo/demo.h"

namespace demo {
namespace {

constexpr uint32_t kTextureSize = 64, kTextureLevels = 7;  // 64x64 down to 1x1
constexpr uint32_t kSquareTexels = 8;                       // of level 0; halved each level, at least 1
constexpr uint32_t kLight = 0xFFFFFFFFu;
// The dark squares of levels 0, 1, 2 and the rest: red, green, blue, grey.
constexpr uint32_t kDark[4] = {0xFFC00000u, 0xFF00A000u, 0xFF0000C0u, 0xFF606060u};

// Render states, texture-stage states and their values.
constexpr ULONG kRsZEnable = 7, kRsZWriteEnable = 14, kRsSrcBlend = 19, kRsDestBlend = 20, kRsZFunc = 23;
constexpr ULONG kRsAlphaBlendEnable = 27;
constexpr ULONG kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kCmpLessEqual = 4;
constexpr ULONG kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5;
constexpr ULONG kTssAddressU = 13, kTssAddressV = 14, kTssMagFilter = 16, kTssMinFilter = 17, kTssMipFilter = 18;
constexpr ULONG kOpSelectArg1 = 2, kOpModulate = 4, kArgDiffuse = 0, kArgTexture = 2;
constexpr ULONG kAddressClamp = 3, kFilterPoint = 1, kFilterLinear = 2;
constexpr UCHAR kDeclFloat2 = 1, kDeclFloat4 = 3, kDeclColor = 4;
constexpr UCHAR kUsageTexCoord = 5, kUsagePositionT = 9, kUsageColor = 10;
constexpr ULONG kVertexWords = 7;  // x, y, z, rhw, diffuse, u, v

// A quad of two triangles from (x0, y0) to (x1, y1) at depth z, its texture
// coordinates 0-1 across it.
struct Quad {
    float x0, y0, x1, y1, z;
    uint32_t diffuse;
    bool textured;
    bool blended;
};

std::vector<uint32_t> QuadVertices(const Quad& q) {
    const float corners[6][4] = {{q.x0, q.y0, 0, 0}, {q.x1, q.y0, 1, 0}, {q.x0, q.y1, 0, 1},
                                 {q.x1, q.y0, 1, 0}, {q.x1, q.y1, 1, 1}, {q.x0, q.y1, 0, 1}};
    std::vector<uint32_t> v;
    for (const auto& c : corners) {
        const float f[7] = {c[0], c[1], q.z, 1.0f, 0, c[2], c[3]};
        uint32_t w[7];
        std::memcpy(w, f, sizeof w);
        w[4] = q.diffuse;
        v.insert(v.end(), w, w + 7);
    }
    return v;
}

// Writes level `level` of the checkerboard through a lock of the texture.
bool FillLevel(Demo& d, d3d9rt::Device& dev, HANDLE texture, uint32_t level) {
    const uint32_t size = kTextureSize >> level ? kTextureSize >> level : 1;
    const uint32_t square = kSquareTexels >> level ? kSquareTexels >> level : 1;
    const uint32_t dark = kDark[level < 3 ? level : 3];
    D3DDDIARG_LOCK lock = {};
    lock.hResource = texture;
    lock.SubResourceIndex = level;
    lock.Flags = D3DDDILOCK_WRITEONLY;
    HRESULT hr = dev.Call(kSlotLock, &lock);
    if (!Check(d, hr == S_OK && lock.pSurfData && lock.Pitch >= size * 4, "Lock of a texture level", hr))
        return false;
    for (uint32_t y = 0; y < size; ++y) {
        auto* row = static_cast<uint8_t*>(lock.pSurfData) + size_t{y} * lock.Pitch;
        for (uint32_t x = 0; x < size; ++x) {
            const uint32_t texel = (x / square + y / square) % 2 ? dark : kLight;
            std::memcpy(row + x * 4, &texel, 4);
        }
    }
    const D3DDDIARG_UNLOCK unlock = {texture, level, 0};
    hr = dev.Call(kSlotUnlock, &unlock);
    return Check(d, hr == S_OK, "Unlock of a texture level", hr);
}

bool RenderState(Demo& d, d3d9rt::Device& dev, ULONG state, ULONG value) {
    const D3DDDIARG_RENDERSTATE r = {state, value};
    const HRESULT hr = dev.Call(kSlotSetRenderState, &r);
    return Check(d, hr == S_OK, "SetRenderState", hr);
}
bool StageState(Demo& d, d3d9rt::Device& dev, ULONG state, ULONG value) {
    const D3DDDIARG_TEXTURESTAGESTATE r = {0, state, value};
    const HRESULT hr = dev.Call(kSlotSetTextureStageState, &r);
    return Check(d, hr == S_OK, "SetTextureStageState", hr);
}

// One quad: stage 0 takes the texture times the diffuse colour or the
// diffuse colour alone, blending on or off.
bool DrawQuad(Demo& d, d3d9rt::Device& dev, const Quad& q, std::vector<uint32_t>* vertices) {
    const std::pair<ULONG, ULONG> stage[] = {{kTssColorOp, q.textured ? kOpModulate : kOpSelectArg1},
                                             {kTssColorArg1, q.textured ? kArgTexture : kArgDiffuse},
                                             {kTssColorArg2, kArgDiffuse},
                                             {kTssAlphaOp, kOpSelectArg1},
                                             {kTssAlphaArg1, q.textured ? kArgTexture : kArgDiffuse}};
    for (const auto& s : stage)
        if (!StageState(d, dev, s.first, s.second)) return false;
    if (!RenderState(d, dev, kRsAlphaBlendEnable, q.blended)) return false;
    *vertices = QuadVertices(q);
    const D3DDDIARG_SETSTREAMSOURCEUM source = {0, kVertexWords * 4, vertices->data()};
    HRESULT hr = dev.Call(kSlotSetStreamSourceUm, &source);
    if (!Check(d, hr == S_OK, "SetStreamSourceUm", hr)) return false;
    const ULONG draw[3] = {4, 0, 2};
    hr = dev.Call(kSlotDrawPrimitive, draw);
    return Check(d, hr == S_OK, "DrawPrimitive", hr);
}

}  // namespace

void TexturedFrame(Demo& d, d3d9rt::Device& dev, FrameTarget& target) {
    if (!target.engine) return;
    const HANDLE texture = CreateVideoResource(d, dev, D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, kTextureSize,
                                               kTextureSize, kTextureLevels, "checkerboard texture");
    const HANDLE depth = CreateVideoResource(d, dev, D3DDDIFMT_D24S8, D3DDDIRF_ZBUFFER, kFrameWidth, kFrameHeight, 1,
                                             "depth-stencil buffer");
    bool ok = texture && depth;
    for (uint32_t l = 0; ok && l < kTextureLevels; ++l) ok = FillLevel(d, dev, texture, l);
    const D3DDDIARG_SETTEXTURE bind_texture = {0, texture};
    const D3DDDIARG_SETDEPTHSTENCIL bind_depth = {depth};
    HRESULT hr = S_OK;
    if (ok) {
        hr = dev.Call(kSlotSetTexture, &bind_texture);
        ok = Check(d, hr == S_OK, "SetTexture", hr);
    }
    if (ok) {
        hr = dev.Call(kSlotSetDepthStencil, &bind_depth);
        ok = Check(d, hr == S_OK, "SetDepthStencil", hr);
    }
    const std::pair<ULONG, ULONG> states[] = {{kRsZEnable, 1}, {kRsZWriteEnable, 1}, {kRsZFunc, kCmpLessEqual},
                                              {kRsSrcBlend, kBlendSrcAlpha}, {kRsDestBlend, kBlendInvSrcAlpha}};
    for (const auto& s : states) ok = ok && RenderState(d, dev, s.first, s.second);
    const std::pair<ULONG, ULONG> sampler[] = {{kTssAddressU, kAddressClamp}, {kTssAddressV, kAddressClamp},
                                               {kTssMagFilter, kFilterLinear}, {kTssMinFilter, kFilterLinear},
                                               {kTssMipFilter, kFilterPoint}};
    for (const auto& s : sampler) ok = ok && StageState(d, dev, s.first, s.second);
    // The declaration of the vertices: a pre-transformed position, the
    // diffuse colour and one pair of texture coordinates.
    const D3DDDIVERTEXELEMENT elements[3] = {{0, 0, kDeclFloat4, 0, kUsagePositionT, 0},
                                             {0, 16, kDeclColor, 0, kUsageColor, 0},
                                             {0, 20, kDeclFloat2, 0, kUsageTexCoord, 0}};
    D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 3, elements};
    if (ok) {
        hr = dev.Call(kSlotCreateVertexShaderDecl, &decl);
        ok = Check(d, hr == S_OK, "CreateVertexShaderDecl", hr);
    }
    if (ok) {
        hr = dev.Call(kSlotSetVertexShaderDecl, decl.hShader);
        ok = Check(d, hr == S_OK, "SetVertexShaderDecl", hr);
    }
    if (ok) {
        std::printf("Direct3D textured frame: a 64x64 checkerboard texture of %u levels and a 640x480 D24S8 "
                    "depth-stencil buffer made and bound through the device; ZFUNC less-equal, bilinear "
                    "filtering with the nearest mip level, blending source alpha over inverse source alpha\n",
                    kTextureLevels);
        BeginFrame(d, target);
        // Textured quads offset half a pixel, so pixel centres fall on texel
        // centres: 256 pixels over 64 texels (magnified, level 0), 32 pixels
        // (level 1) and 16 pixels (level 2). Then an opaque green quad behind
        // the large one and a translucent blue one in front of everything.
        const Quad quads[] = {
            {63.5f, 95.5f, 319.5f, 351.5f, 0.5f, 0xFFFFFFFFu, true, false},
            {351.5f, 191.5f, 383.5f, 223.5f, 0.5f, 0xFFFFFFFFu, true, false},
            {399.5f, 191.5f, 415.5f, 207.5f, 0.5f, 0xFFFFFFFFu, true, false},
            {256, 64, 576, 160, 0.75f, 0xFF00C000u, false, false},
            {192, 224, 448, 416, 0.25f, 0x800000FFu, false, true},
        };
        // The vertices stay in place until the buffer is flushed.
        std::vector<std::vector<uint32_t>> vertices(sizeof quads / sizeof quads[0]);
        for (size_t i = 0; ok && i < vertices.size(); ++i) ok = DrawQuad(d, dev, quads[i], &vertices[i]);
        if (ok) {
            hr = dev.Call(kSlotFlush, nullptr);
            ok = Check(d, hr == S_OK, "Flush", hr);
        }
        if (ok) {
            const d3d9rt::CallbackCall render = dev.CallsNamed("RenderCb").back();
            std::vector<uint32_t> words(render.data.size() / 4);
            std::memcpy(words.data(), render.data.data(), words.size() * 4);
            std::printf("Direct3D textured frame: draw packets %zu\n", nivra_test::DecodeDrawPackets(words).size());
            Check(d, render.result == S_OK && dxgk::WaitForFence(d.device, render.d), "Direct3D textured frame");
            EndFrame(d, target, "Direct3D textured frame");
        }
    }
    // The device lets go of both before they are destroyed.
    const D3DDDIARG_SETTEXTURE unbind_texture = {0, nullptr};
    const D3DDDIARG_SETDEPTHSTENCIL unbind_depth = {nullptr};
    hr = dev.Call(kSlotSetTexture, &unbind_texture);
    Check(d, hr == S_OK, "SetTexture", hr);
    hr = dev.Call(kSlotSetDepthStencil, &unbind_depth);
    Check(d, hr == S_OK, "SetDepthStencil", hr);
    for (const HANDLE h : {texture, depth}) {
        if (!h) continue;
        hr = dev.Call(kSlotDestroyResource, h);
        Check(d, hr == S_OK, "DestroyResource", hr);
    }
}

}  // namespace demo
