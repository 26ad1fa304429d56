// The cube-mapped frame: a cube texture whose six faces, each one colour,
// are filled face by face through locks of the texture's sub-resources, and
// six bands drawn through a vs_1_1 shader, each with one direction as its
// texture coordinate, so that each band shows the face of that direction's
// major axis (Direct3D 9's face selection). Generation-4 chips only: the
// generation-3 engine samples no textures.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9rt/d3d9rt.h"
#include "tools/nivra-demo/demo.h"
#include "tools/shader_asm/shader_asm.h"

namespace demo {

namespace {

constexpr uint32_t kFaceSide = 4;
constexpr ULONG kTssColorOp = 1, kTssColorArg1 = 2, kTssAlphaOp = 4, kTssAlphaArg1 = 5, kTssMagFilter = 16,
                kTssMinFilter = 17, kTssMipFilter = 18;
constexpr ULONG kOpSelectArg1 = 2, kArgTexture = 2, kFilterPoint = 1, kFilterNone = 0;
constexpr UCHAR kDeclFloat3 = 2, kUsagePosition = 0, kUsageTexCoord = 5;

bool Call(Demo& d, d3d9rt::Device& dev, ULONG slot, const void* args, const char* what) {
    const HRESULT hr = dev.Call(slot, args);
    return Check(d, hr == S_OK, what, hr);
}

}  // namespace

// Face colours in the order of the cube's faces (+X, -X, +Y, -Y, +Z, -Z)
// and the band directions, both also written out in the demonstration's
// check.
const uint32_t kCubeFaceColours[6] = {0xFFE00000u, 0xFF00E0E0u, 0xFF00E000u, 0xFFE000E0u, 0xFF0000E0u, 0xFFE0E000u};

void CubeMappedFrame(Demo& d, d3d9rt::Device& dev, FrameTarget& target) {
    if (!target.engine) return;
    // One level of six faces, each kFaceSide square.
    D3DDDI_SURFACEINFO faces[6];
    for (D3DDDI_SURFACEINFO& f : faces) f = {kFaceSide, kFaceSide, 1, nullptr, 0, 0};
    D3DDDIARG_CREATERESOURCE r = {};
    r.Format = D3DDDIFMT_A8R8G8B8;
    r.Pool = D3DDDIPOOL_VIDEOMEMORY;
    r.pSurfList = faces;
    r.SurfCount = 6;
    r.MipLevels = 1;
    r.Flags = D3DDDIRF_TEXTURE | D3DDDIRF_CUBEMAP;
    r.hResource = reinterpret_cast<HANDLE>(d.next_resource++);
    HRESULT hr = dev.Call(kSlotCreateResource, &r);
    if (!Check(d, hr == S_OK && r.hResource, "CreateResource of the cube texture", hr)) return;
    const HANDLE cube = r.hResource;
    bool ok = true;
    for (uint32_t f = 0; ok && f < 6; ++f) {
        D3DDDIARG_LOCK lock = {};
        lock.hResource = cube;
        lock.SubResourceIndex = f;
        lock.Flags = D3DDDILOCK_WRITEONLY;
        hr = dev.Call(kSlotLock, &lock);
        ok = Check(d, hr == S_OK && lock.pSurfData && lock.Pitch >= kFaceSide * 4, "Lock of a cube face", hr);
        if (!ok) break;
        for (uint32_t y = 0; y < kFaceSide; ++y)
            for (uint32_t x = 0; x < kFaceSide; ++x)
                std::memcpy(static_cast<uint8_t*>(lock.pSurfData) + size_t{y} * lock.Pitch + 4 * x,
                            &kCubeFaceColours[f], 4);
        const D3DDDIARG_UNLOCK unlock = {cube, f, 0};
        ok = Call(d, dev, kSlotUnlock, &unlock, "Unlock of a cube face");
    }
    const D3DDDIARG_SETTEXTURE bind = {0, cube};
    ok = ok && Call(d, dev, kSlotSetTexture, &bind, "SetTexture of the cube texture");
    const D3DDDIARG_TEXTURESTAGESTATE stages[] = {
        {0, kTssColorOp, kOpSelectArg1}, {0, kTssColorArg1, kArgTexture}, {0, kTssAlphaOp, kOpSelectArg1},
        {0, kTssAlphaArg1, kArgTexture}, {0, kTssMagFilter, kFilterPoint}, {0, kTssMinFilter, kFilterPoint},
        {0, kTssMipFilter, kFilterNone}};
    for (const D3DDDIARG_TEXTURESTAGESTATE& s : stages) ok = ok && Call(d, dev, kSlotSetTextureStageState, &s, "SetTextureStageState");
    // The shader passes the position and the direction through.
    // v0 is declared as the position (usage 0); v1's declaration, a texture
    // coordinate (usage 5), is written as its tokens.
    char dcl_texcoord[96];
    std::snprintf(dcl_texcoord, sizeof dcl_texcoord, "raw 0x1F; raw 0x80000005; raw 0x%08X;",
                  shader_asm::Dst(1, 1));  // register type 1: an input
    const shader_asm::Result tokens = shader_asm::Assemble(
        std::string("vs_1_1; dcl v0;") + dcl_texcoord +
        "dp4 oPos.x, v0, c0; dp4 oPos.y, v0, c1; dp4 oPos.z, v0, c2; dp4 oPos.w, v0, c3; mov oT0.xyz, v1");
    ok = ok && Check(d, tokens.ok(), ("assembling the cube frame's vertex shader: " + tokens.error).c_str());
    const D3DDDIVERTEXELEMENT elements[2] = {{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                                             {0, 12, kDeclFloat3, 0, kUsageTexCoord, 0}};
    D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 2, elements};
    D3DDDIARG_CREATESHADER shader = {nullptr, static_cast<ULONG>(tokens.tokens.size() * 4), tokens.tokens.data()};
    ok = ok && Call(d, dev, kSlotCreateVertexShaderDecl, &decl, "CreateVertexShaderDecl") &&
         Call(d, dev, kSlotCreateVertexShaderFunc, &shader, "CreateVertexShaderFunc") &&
         Call(d, dev, kSlotSetVertexShaderDecl, decl.hShader, "SetVertexShaderDecl") &&
         Call(d, dev, kSlotSetVertexShaderFunc, shader.hShader, "SetVertexShaderFunc");
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const D3DDDIARG_SETSHADERCONST constants = {0, 4, identity};
    ok = ok && Call(d, dev, kSlotSetVertexShaderConst, &constants, "SetVertexShaderConst");
    // Six bands across the viewport, one direction each (the same at its
    // corners): the major axis of each picks +X, -X, +Y, -Y, +Z, -Z.
    const float dirs[6][3] = {{1, 0.2f, -0.3f}, {-1, 0.3f, 0.2f}, {0.2f, 1, 0.1f},
                              {0.1f, -1, 0.3f}, {0.3f, 0.2f, 1},  {-0.2f, 0.1f, -1}};
    std::vector<float> vertices;
    for (int band = 0; band < 6; ++band) {
        const float x0 = -1 + 2 * float(band) / 6, x1 = -1 + 2 * float(band + 1) / 6;
        const float corners[6][2] = {{x0, 1}, {x1, 1}, {x0, -1}, {x1, 1}, {x1, -1}, {x0, -1}};
        for (const auto& c : corners) vertices.insert(vertices.end(), {c[0], c[1], 0.5f, dirs[band][0], dirs[band][1], dirs[band][2]});
    }
    if (ok) {
        BeginFrame(d, target);
        const D3DDDIARG_SETSTREAMSOURCEUM source = {0, 24, vertices.data()};
        const ULONG draw[3] = {4, 0, 12};
        ok = Call(d, dev, kSlotSetStreamSourceUm, &source, "SetStreamSourceUm") &&
             Call(d, dev, kSlotDrawPrimitive, draw, "DrawPrimitive") && Call(d, dev, kSlotFlush, nullptr, "Flush");
    }
    if (ok) {
        const d3d9rt::CallbackCall render = dev.CallsNamed("RenderCb").back();
        Check(d, render.result == S_OK && dxgk::WaitForFence(d.device, render.d), "Direct3D cube-mapped frame");
        std::printf("Direct3D cube-mapped frame: a cube texture of six %ux%u faces filled face by face through "
                    "locks, six bands each sampling the face of its direction's major axis\n",
                    kFaceSide, kFaceSide);
        EndFrame(d, target, "Direct3D cube-mapped frame");
    }
    // Back to the fixed function; the texture is let go of and destroyed.
    Call(d, dev, kSlotSetVertexShaderFunc, nullptr, "SetVertexShaderFunc");
    if (shader.hShader) Call(d, dev, kSlotDeleteVertexShaderFunc, shader.hShader, "DeleteVertexShaderFunc");
    const D3DDDIARG_SETTEXTURE unbind = {0, nullptr};
    Call(d, dev, kSlotSetTexture, &unbind, "SetTexture");
    Call(d, dev, kSlotDestroyResource, cube, "DestroyResource of the cube texture");
}

}  // namespace demo
