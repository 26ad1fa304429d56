// Two more frames of the Direct3D road: a quad drawn through a vs_1_1
// vertex shader (on the CPU code generator, or on the chip with hardware
// vertex programs through the program the driver compiles and loads), and
// a quad fogged by depth (linear table fog).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nivra/chip_ids.h"
#include "platform/d3d9rt/d3d9rt.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"
#include "tools/nivra-demo/demo.h"
#include "tools/shader_asm/shader_asm.h"

namespace demo {

namespace {

// Render states, texture-stage states and their values.
constexpr ULONG kRsZEnable = 7, kRsAlphaBlendEnable = 27, kRsFogEnable = 28, kRsFogColor = 34,
                kRsFogTableMode = 35, kRsFogStart = 36, kRsFogEnd = 37, kRsLighting = 137;
constexpr ULONG kFogLinear = 3;
constexpr ULONG kTssColorOp = 1, kTssColorArg1 = 2, kTssAlphaOp = 4, kTssAlphaArg1 = 5;
constexpr ULONG kOpDisable = 1, kOpSelectArg1 = 2, kArgDiffuse = 0;
constexpr UCHAR kDeclFloat3 = 2, kDeclColor = 4, kUsagePosition = 0, kUsageColor = 10;
constexpr ULONG kFvfXyzRhwDiffuse = 0x44;
// The chip's vertex-program memory, where a hardware vertex program loads.
constexpr uint32_t kVertexProgramTarget = 0x40030000;

// The shader: the position through c0-c3, the vertex colour as it is. v0
// is declared as the position (usage 0); v1's declaration, the colour
// (usage 10), is written as its tokens.
std::string VertexShaderText() {
    char dcl_color[96];
    std::snprintf(dcl_color, sizeof dcl_color, "raw 0x1F; raw 0x8000000A; raw 0x%08X;",
                  shader_asm::Dst(1, 1));  // register type 1: an input
    return std::string("vs_1_1; dcl v0;") + dcl_color +
           "dp4 oPos.x, v0, c0; dp4 oPos.y, v0, c1; dp4 oPos.z, v0, c2; dp4 oPos.w, v0, c3; mov oD0, v1";
}
// Colours of the two quads.
constexpr uint32_t kShaderQuadColour = 0xFF2080C0u;
constexpr uint32_t kFoggedColour = 0xFFFF0000u, kFogColour = 0xFF0000FFu;

bool Call(Demo& d, d3d9rt::Device& dev, ULONG slot, const void* args, const char* what) {
    const HRESULT hr = dev.Call(slot, args);
    return Check(d, hr == S_OK, what, hr);
}

bool RenderState(Demo& d, d3d9rt::Device& dev, ULONG state, ULONG value) {
    const D3DDDIARG_RENDERSTATE r = {state, value};
    return Call(d, dev, kSlotSetRenderState, &r, "SetRenderState");
}
bool RenderStateFloat(Demo& d, d3d9rt::Device& dev, ULONG state, float value) {
    ULONG bits;
    std::memcpy(&bits, &value, 4);
    return RenderState(d, dev, state, bits);
}

// The state both frames start from: stage 0 passes the diffuse colour, no
// blending, depth test or lighting.
bool DiffuseState(Demo& d, d3d9rt::Device& dev) {
    const D3DDDIARG_TEXTURESTAGESTATE stages[] = {{0, kTssColorOp, kOpSelectArg1}, {0, kTssColorArg1, kArgDiffuse},
                                                   {0, kTssAlphaOp, kOpSelectArg1}, {0, kTssAlphaArg1, kArgDiffuse},
                                                   {1, kTssColorOp, kOpDisable}};
    for (const D3DDDIARG_TEXTURESTAGESTATE& s : stages)
        if (!Call(d, dev, kSlotSetTextureStageState, &s, "SetTextureStageState")) return false;
    return RenderState(d, dev, kRsAlphaBlendEnable, 0) && RenderState(d, dev, kRsZEnable, 0) &&
           RenderState(d, dev, kRsLighting, 0);
}

// Flushes the frame's draws and waits for its fence: the command buffer's
// words, or none when the flush failed.
std::vector<uint32_t> FlushFrame(Demo& d, d3d9rt::Device& dev, const char* what) {
    if (!Call(d, dev, kSlotFlush, nullptr, "Flush")) return {};
    const auto renders = dev.CallsNamed("RenderCb");
    if (!Check(d, !renders.empty(), what)) return {};
    const d3d9rt::CallbackCall& render = renders.back();
    std::vector<uint32_t> words(render.data.size() / 4);
    std::memcpy(words.data(), render.data.data(), words.size() * 4);
    Check(d, render.result == S_OK && dxgk::WaitForFence(d.device, render.d), what);
    return words;
}

// The vertex-program words the buffer loads into the chip.
size_t VertexProgramWords(const std::vector<uint32_t>& words) {
    size_t n = 0;
    for (const nivra_test::DecodedPacket& p : nivra_test::DecodeCommands(words).Commands())
        if (p.word2 == kVertexProgramTarget) n += p.data.size();
    return n;
}

}  // namespace

void VertexShaderFrame(Demo& d, d3d9rt::Device& dev, FrameTarget& target) {
    if (!target.engine) return;
    const shader_asm::Result tokens = shader_asm::Assemble(VertexShaderText());
    if (!Check(d, tokens.ok(), ("assembling the vertex shader: " + tokens.error).c_str())) return;
    if (!DiffuseState(d, dev)) return;
    const D3DDDIVERTEXELEMENT elements[2] = {{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                                             {0, 12, kDeclColor, 0, kUsageColor, 0}};
    D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 2, elements};
    D3DDDIARG_CREATESHADER shader = {nullptr, static_cast<ULONG>(tokens.tokens.size() * 4), tokens.tokens.data()};
    if (!Call(d, dev, kSlotCreateVertexShaderDecl, &decl, "CreateVertexShaderDecl")) return;
    const HRESULT created = dev.Call(kSlotCreateVertexShaderFunc, &shader);
    if (created != S_OK && d.generation == nivra::kChipGen3) {
        std::printf("Direct3D vertex-shader frame: not shown on this chip (the driver takes no vertex shaders on "
                    "generation 3: CreateVertexShaderFunc answers %s)\n",
                    Status(created).c_str());
        return;
    }
    if (!Check(d, created == S_OK, "CreateVertexShaderFunc", created) ||
        !Call(d, dev, kSlotSetVertexShaderDecl, decl.hShader, "SetVertexShaderDecl") ||
        !Call(d, dev, kSlotSetVertexShaderFunc, shader.hShader, "SetVertexShaderFunc")) {
        return;
    }
    // c0-c3: the identity, so the positions are clip-space ones.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const D3DDDIARG_SETSHADERCONST constants = {0, 4, identity};
    if (!Call(d, dev, kSlotSetVertexShaderConst, &constants, "SetVertexShaderConst")) return;
    // A quad from -0.5 to 0.5: pixels 160-479 by 120-359 of the 640x480
    // viewport.
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    const float corners[6][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    std::vector<Vertex> vertices;
    for (const auto& c : corners) vertices.push_back({c[0], c[1], 0.5f, kShaderQuadColour});
    BeginFrame(d, target);
    const D3DDDIARG_SETSTREAMSOURCEUM source = {0, sizeof(Vertex), vertices.data()};
    const ULONG draw[3] = {4, 0, 2};
    if (!Call(d, dev, kSlotSetStreamSourceUm, &source, "SetStreamSourceUm") ||
        !Call(d, dev, kSlotDrawPrimitive, draw, "DrawPrimitive")) {
        return;
    }
    const std::vector<uint32_t> words = FlushFrame(d, dev, "Direct3D vertex-shader frame");
    const size_t program = VertexProgramWords(words);
    if (program)
        std::printf("Direct3D vertex-shader frame: a vs_1_1 shader through a hardware vertex program (%zu program "
                    "words loaded into the chip)\n",
                    program);
    else
        std::printf("Direct3D vertex-shader frame: a vs_1_1 shader on the CPU code generator (the draw packets carry "
                    "the shaded vertices)\n");
    EndFrame(d, target, "Direct3D vertex-shader frame");
    // Back to the fixed function.
    Call(d, dev, kSlotSetVertexShaderFunc, nullptr, "SetVertexShaderFunc");
    Call(d, dev, kSlotDeleteVertexShaderFunc, shader.hShader, "DeleteVertexShaderFunc");
}

void FoggedFrame(Demo& d, d3d9rt::Device& dev, FrameTarget& target) {
    if (!target.engine) return;
    if (!DiffuseState(d, dev)) return;
    // Linear table fog over depth 0 to 1: a quad at depth 0.5 is half fogged.
    if (!RenderState(d, dev, kRsFogEnable, 1) || !RenderState(d, dev, kRsFogColor, kFogColour) ||
        !RenderState(d, dev, kRsFogTableMode, kFogLinear) || !RenderStateFloat(d, dev, kRsFogStart, 0.0f) ||
        !RenderStateFloat(d, dev, kRsFogEnd, 1.0f)) {
        return;
    }
    if (!Call(d, dev, kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{kFvfXyzRhwDiffuse}),
              "SetVertexShaderDecl")) {
        return;
    }
    // Pixels 160-479 by 120-359, at depth 0.5.
    const float corners[6][2] = {{160, 120}, {480, 120}, {160, 360}, {480, 120}, {480, 360}, {160, 360}};
    std::vector<uint32_t> vertices;
    for (const auto& c : corners) {
        const float xyzw[4] = {c[0], c[1], 0.5f, 1.0f};
        uint32_t w[4];
        std::memcpy(w, xyzw, sizeof w);
        vertices.insert(vertices.end(), w, w + 4);
        vertices.push_back(kFoggedColour);
    }
    BeginFrame(d, target);
    const D3DDDIARG_SETSTREAMSOURCEUM source = {0, 5 * 4, vertices.data()};
    const ULONG draw[3] = {4, 0, 2};
    if (!Call(d, dev, kSlotSetStreamSourceUm, &source, "SetStreamSourceUm") ||
        !Call(d, dev, kSlotDrawPrimitive, draw, "DrawPrimitive")) {
        return;
    }
    FlushFrame(d, dev, "Direct3D fogged frame");
    std::printf("Direct3D fogged frame: a red quad at depth 0.5 under linear table fog from 0 to 1 towards blue\n");
    EndFrame(d, target, "Direct3D fogged frame");
    RenderState(d, dev, kRsFogEnable, 0);
}

}  // namespace demo
