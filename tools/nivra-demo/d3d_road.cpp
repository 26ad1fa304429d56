// The Direct3D road: the runtime stand-in loads the Direct3D driver library
// as the Direct3D runtime does, opens the adapter, reads its caps and
// creates a device; frame by frame the device sets render and
// texture-stage state (the last frame by applying a state block recorded
// before the first), draws two pre-transformed triangles, ends an event
// query and flushes. Each command buffer goes through the miniport's
// Render, Patch and SubmitCommand to the chip, whose fence the query then
// reports; its packets are printed by kind. A last frame draws untransformed
// vertices with normals, lit by a directional light, through the software
// vertex pipeline; its draw packets are counted. A textured frame follows
// (textured_frame.cpp). Every frame is cleared
// through the device's Clear into the device's own render target, which the
// chip's 3D engine draws into where the driver's words say; the frame is
// read back through a lock and, with --frames, written as a PNG file. On a
// generation-3 chip (no command ring: the kernel's CPU runs the buffers) the
// engine's generation-3 front draws the frames, the textured one aside; on a
// chip for which the driver has no draw packets (generation 5: its draws
// fail) the road says what is not available and goes on.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nivra/chip_ids.h"
#include "platform/chip/chip_model.h"
#include "platform/d3d9rt/d3d9rt.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"
#include "tools/nivra-demo/demo.h"

namespace demo {
namespace {

constexpr ULONG kFrames = 3;
constexpr ULONG kStateFillMode = 8;
constexpr ULONG kStateZFunc = 23;
constexpr ULONG kStateCullMode = 22;
constexpr ULONG kFillWireframe = 2;
constexpr ULONG kFillSolid = 3;
constexpr ULONG kStageColorOp = 1;
constexpr ULONG kStageColorArg1 = 2;
constexpr ULONG kStageColorArg2 = 3;
constexpr ULONG kOpSelectArg1 = 2;
constexpr ULONG kOpModulate = 4;
constexpr ULONG kArgDiffuse = 0;
constexpr ULONG kArgCurrent = 1;
constexpr ULONG kStateSetBegin = 0, kStateSetEnd = 1, kStateSetDelete = 2, kStateSetApply = 3;
constexpr ULONG kFvfXyzRhwDiffuse = 0x44;
constexpr ULONG kVertexWords = 5;
constexpr UCHAR kDeclFloat3 = 2, kUsagePosition = 0, kUsageNormal = 3;
constexpr ULONG kStateLighting = 137;
constexpr ULONG kTransformView = 2, kTransformProjection = 3;

std::string Version(ULONG v) {
    return std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

// One frame's state: fill mode and stage 0's colour operation.
struct FrameState {
    ULONG fill;
    ULONG color_op;
};

// The driver has no draw packets for a generation-5 chip: its draws fail
// with D3DERR_NOTAVAILABLE. True (and said) when that is why a draw failed.
bool DrawsNotAvailable(const Demo& d, HRESULT hr, const char* what) {
    if (hr != D3DERR_NOTAVAILABLE || d.generation != nivra::kChipGen5) return false;
    std::printf("%s: not available on this chip (the driver has no draw packets for generation 5: its draws "
                "fail with D3DERR_NOTAVAILABLE)\n", what);
    return true;
}

// The vertex words of each draw packet of a command buffer, in the chip
// generation's packets.
std::vector<std::vector<uint32_t>> DrawPacketData(const Demo& d, const std::vector<uint32_t>& words) {
    std::vector<std::vector<uint32_t>> out;
    if (d.generation == nivra::kChipGen3) {
        for (const nivra_test::G3DrawPacketInfo& p : nivra_test::DecodeG3DrawPackets(words)) out.push_back(p.data);
    } else {
        for (const auto& p : nivra_test::DecodeDrawPackets(words)) out.push_back(p.data);
    }
    return out;
}

bool SetFrameState(Demo& d, d3d9rt::Device& dev, const FrameState& f) {
    const D3DDDIARG_RENDERSTATE fill = {kStateFillMode, f.fill};
    HRESULT hr = dev.Call(kSlotSetRenderState, &fill);
    if (!Check(d, hr == S_OK, "SetRenderState", hr)) return false;
    const D3DDDIARG_TEXTURESTAGESTATE stage[] = {
        {0, kStageColorOp, f.color_op}, {0, kStageColorArg1, kArgDiffuse}, {0, kStageColorArg2, kArgCurrent}};
    for (const D3DDDIARG_TEXTURESTAGESTATE& s : stage) {
        hr = dev.Call(kSlotSetTextureStageState, &s);
        if (!Check(d, hr == S_OK, "SetTextureStageState", hr)) return false;
    }
    return true;
}

void Frames(Demo& d, d3d9rt::Device& dev, FrameTarget& target) {
    const D3DDDIARG_RENDERSTATE states[] = {{kStateZFunc, 8}, {kStateCullMode, 1}};
    for (const D3DDDIARG_RENDERSTATE& s : states) {
        const HRESULT hr = dev.Call(kSlotSetRenderState, &s);
        Check(d, hr == S_OK, "SetRenderState", hr);
    }
    std::printf("render states set: ZFUNC always, CULLMODE none\n");
    // The first frame's state, recorded into a block the last frame applies.
    const FrameState first = {kFillSolid, kOpSelectArg1};
    D3DDDIARG_STATESET begin = {kStateSetBegin, 7, nullptr};
    HRESULT hr = dev.Call(kSlotStateSet, &begin);
    if (!Check(d, hr == S_OK, "StateSet begin", hr) || !SetFrameState(d, dev, first)) return;
    const D3DDDIARG_STATESET end = {kStateSetEnd, 0, begin.hStateBlock};
    hr = dev.Call(kSlotStateSet, &end);
    if (!Check(d, hr == S_OK, "StateSet end", hr)) return;
    D3DDDIARG_CREATEQUERY query = {D3DDDIQUERYTYPE_EVENT, nullptr};
    hr = dev.Call(kSlotCreateQuery, &query);
    if (!Check(d, hr == S_OK, "CreateQuery", hr)) return;
    // Pre-transformed vertices with a diffuse colour: the flexible vertex
    // format goes in as the vertex-input handle.
    hr = dev.Call(kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{kFvfXyzRhwDiffuse}));
    if (!Check(d, hr == S_OK, "SetVertexShaderDecl", hr)) return;
    ULONG done = 0;
    for (ULONG frame = 1; frame <= kFrames; ++frame) {
        BeginFrame(d, target);
        // Odd frames solid with the diffuse colour, even ones wireframe and
        // modulated; the last frame takes the first's from the block.
        const FrameState f = frame % 2 ? first : FrameState{kFillWireframe, kOpModulate};
        if (frame == kFrames) {
            const D3DDDIARG_STATESET apply = {kStateSetApply, 0, begin.hStateBlock};
            hr = dev.Call(kSlotStateSet, &apply);
            if (!Check(d, hr == S_OK, "StateSet apply", hr)) return;
        } else if (!SetFrameState(d, dev, f)) {
            return;
        }
        std::printf("Direct3D frame %u state: %s fill, colour op %s%s\n", frame,
                    f.fill == kFillSolid ? "solid" : "wireframe", f.color_op == kOpSelectArg1 ? "select" : "modulate",
                    frame == kFrames ? ", from the recorded state block" : "");
        // Two triangles a frame, moved one pixel on from the frame before.
        const float corners[6][2] = {{10, 10}, {200, 10}, {10, 150}, {200, 10}, {200, 150}, {10, 150}};
        std::vector<uint32_t> vertices;
        for (const auto& c : corners) {
            const float xyzw[4] = {c[0] + static_cast<float>(frame), c[1], 0.5f, 1.0f};
            uint32_t w[4];
            std::memcpy(w, xyzw, sizeof w);
            vertices.insert(vertices.end(), w, w + 4);
            vertices.push_back(0xFF00FF00u | frame);  // diffuse
        }
        const D3DDDIARG_SETSTREAMSOURCEUM source = {0, kVertexWords * 4, vertices.data()};
        hr = dev.Call(kSlotSetStreamSourceUm, &source);
        if (!Check(d, hr == S_OK, "SetStreamSourceUm", hr)) return;
        const ULONG draw[3] = {4, 0, 2};  // triangle list from vertex 0, two triangles
        hr = dev.Call(kSlotDrawPrimitive, draw);
        if (DrawsNotAvailable(d, hr, "Direct3D frames")) return;
        if (!Check(d, hr == S_OK, "DrawPrimitive", hr)) return;
        D3DDDIARG_ISSUEQUERY end = {query.hQuery, D3DDDIISSUE_END};
        hr = dev.Call(kSlotIssueQuery, &end);
        if (!Check(d, hr == S_OK, "IssueQuery", hr)) return;
        hr = dev.Call(kSlotFlush, nullptr);
        if (!Check(d, hr == S_OK, "Flush", hr)) return;
        const d3d9rt::CallbackCall render = dev.CallsNamed("RenderCb").back();
        std::vector<uint32_t> words(render.data.size() / 4);
        std::memcpy(words.data(), render.data.data(), words.size() * 4);
        const nivra_test::DecodedStream stream = nivra_test::DecodeCommands(words);
        size_t fences = 0;
        for (const nivra_test::PortEvent& e : stream.PortEvents()) fences += e.kind == nivra_test::PortEvent::Fence;
        std::map<std::string, size_t> kinds;
        for (const nivra_test::DecodedPacket& p : stream.Commands()) ++kinds[nivra_test::PacketKindName(p.kind)];
        std::printf("Direct3D frame %u packets by kind:", frame);
        for (const auto& k : kinds) std::printf(" %s %zu", k.first.c_str(), k.second);
        const size_t draw_packets = DrawPacketData(d, words).size();
        std::printf("; draw packets %zu\n", draw_packets);
        D3DDDIARG_GETQUERYDATA get = {query.hQuery, nullptr};
        const HRESULT before = dev.Call(kSlotGetQueryData, &get);
        const bool ran = dxgk::WaitForFence(d.device, render.d);
        const HRESULT after = dev.Call(kSlotGetQueryData, &get);
        std::printf("Direct3D frame %u: command buffer of %u bytes with %zu fence(s), submission fence %u; "
                    "event query %s before the chip ran, %s after\n",
                    frame, render.a, fences, render.d, before == S_OK ? "done" : "pending",
                    after == S_OK ? "done" : "pending");
        Check(d, render.result == S_OK && ran && after == S_OK, "Direct3D frame");
        EndFrame(d, target, "Direct3D frame " + std::to_string(frame));
        done += after == S_OK;
    }
    std::printf("Direct3D event queries done: %u of %u\n", done, kFrames);
    const D3DDDIARG_STATESET drop = {kStateSetDelete, 0, begin.hStateBlock};
    hr = dev.Call(kSlotStateSet, &drop);
    Check(d, hr == S_OK, "StateSet delete", hr);
    Check(d, dev.GuardsIntact(), "runtime buffer guard zones");
    std::printf("runtime buffers and function table: guard zones untouched\n");
    return;
}

// A quad of untransformed vertices facing the viewer, lit by a white
// directional light on a grey material: the software vertex pipeline
// transforms and lights it before the draw packets are written.
void LitFrame(Demo& d, d3d9rt::Device& dev, FrameTarget& target) {
    // A declaration of a position and a normal, three floats each.
    const D3DDDIVERTEXELEMENT elements[2] = {{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                                             {0, 12, kDeclFloat3, 0, kUsageNormal, 0}};
    D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 2, elements};
    HRESULT hr = dev.Call(kSlotCreateVertexShaderDecl, &decl);
    if (!Check(d, hr == S_OK, "CreateVertexShaderDecl", hr)) return;
    hr = dev.Call(kSlotSetVertexShaderDecl, decl.hShader);
    if (!Check(d, hr == S_OK, "SetVertexShaderDecl", hr)) return;
    D3DDDIARG_SETTRANSFORM view = {kTransformView, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}};
    D3DDDIARG_SETTRANSFORM proj = {kTransformProjection, {}};
    proj.Matrix[0] = 1.5f, proj.Matrix[5] = 2.0f, proj.Matrix[10] = 100.0f / 99.0f, proj.Matrix[11] = 1.0f;
    proj.Matrix[14] = -100.0f / 99.0f;
    const D3DDDIARG_VIEWPORTINFO viewport = {0, 0, 640, 480};
    const D3DDDIARG_SETMATERIAL material = {{0.8f, 0.8f, 0.8f, 1, 0.2f, 0.2f, 0.2f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    D3DDDI_LIGHT sun = {};
    sun.Type = 3;
    sun.Diffuse[0] = sun.Diffuse[1] = sun.Diffuse[2] = sun.Diffuse[3] = 1;
    sun.Direction[2] = 1;
    const D3DDDIARG_CREATELIGHT create = {0};
    const D3DDDIARG_SETLIGHT data = {0, 2, &sun}, enable = {0, 0, nullptr};
    const D3DDDIARG_RENDERSTATE lighting = {kStateLighting, 1};
    const std::pair<ULONG, const void*> calls[] = {
        {kSlotSetTransform, &view}, {kSlotSetTransform, &proj}, {kSlotSetViewport, &viewport},
        {kSlotSetMaterial, &material}, {kSlotCreateLight, &create}, {kSlotSetLight, &data},
        {kSlotSetLight, &enable}, {kSlotSetRenderState, &lighting}};
    for (const auto& c : calls) {
        hr = dev.Call(c.first, c.second);
        if (!Check(d, hr == S_OK, "lit frame state", hr)) return;
    }
    // Position and normal (0, 0, -1), towards the viewer.
    const float corners[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<float> vertices;
    for (const auto& c : corners) vertices.insert(vertices.end(), {c[0], c[1], 0, 0, 0, -1});
    BeginFrame(d, target);
    const D3DDDIARG_SETSTREAMSOURCEUM source = {0, 6 * 4, vertices.data()};
    hr = dev.Call(kSlotSetStreamSourceUm, &source);
    if (!Check(d, hr == S_OK, "SetStreamSourceUm", hr)) return;
    const ULONG draw[3] = {4, 0, 2};
    hr = dev.Call(kSlotDrawPrimitive, draw);
    if (DrawsNotAvailable(d, hr, "Direct3D lit frame")) return;
    if (!Check(d, hr == S_OK, "DrawPrimitive", hr)) return;
    hr = dev.Call(kSlotFlush, nullptr);
    if (!Check(d, hr == S_OK, "Flush", hr)) return;
    const d3d9rt::CallbackCall render = dev.CallsNamed("RenderCb").back();
    std::vector<uint32_t> words(render.data.size() / 4);
    std::memcpy(words.data(), render.data.data(), words.size() * 4);
    const std::vector<std::vector<uint32_t>> packets = DrawPacketData(d, words);
    // Each processed vertex: x, y, z, rhw and the lit diffuse colour.
    const bool lit = !packets.empty() && packets[0].size() >= 5;
    std::printf("Direct3D lit frame through the software vertex pipeline: draw packets %zu", packets.size());
    if (lit) std::printf(", first vertex diffuse 0x%08X", packets[0][4]);
    std::printf("\n");
    const bool ran = dxgk::WaitForFence(d.device, render.d);
    Check(d, render.result == S_OK && ran && lit, "Direct3D lit frame");
    EndFrame(d, target, "Direct3D lit frame");
}

}  // namespace

void Direct3DRoad(Demo& d) {
    std::string error;
    auto rt = d3d9rt::Runtime::Load(NIVRA_UMD_PATH, &error);
    if (!Check(d, rt != nullptr, ("loading the Direct3D driver: " + error).c_str())) return;
    rt->SetKernel(d3d9rt::MakeGraphicsKernel(d.device, d.chip->FrameBuffer(), FrameBufferBus(d.chip)));
    HRESULT hr = rt->OpenAdapter();
    if (!Check(d, hr == S_OK, "OpenAdapter", hr)) return;
    std::printf("OpenAdapter: adapter %p\n", rt->adapter());

    ULONG count = 0;
    hr = rt->GetCaps(D3DDDICAPS_GETFORMATCOUNT, &count, sizeof count);
    Check(d, hr == S_OK, "GetCaps format count", hr);
    D3DCAPS9 caps = {};
    hr = rt->GetCaps(D3DDDICAPS_GETD3D9CAPS, &caps, sizeof caps);
    Check(d, hr == S_OK, "GetCaps Direct3D 9 caps", hr);
    std::printf("caps: %u formats, pixel shader %s, textures up to %ux%u, %u texture stages\n", count,
                Version(caps.common.PixelShaderVersion).c_str(), caps.common.MaxTextureWidth,
                caps.common.MaxTextureHeight, caps.common.MaxTextureBlendStages);

    auto dev = rt->CreateDevice({}, &hr);
    if (Check(d, dev != nullptr, "CreateDevice", hr)) {
        std::printf("CreateDevice: device %p, %u device functions\n", dev->handle(), dev->SlotsCopied());
        FrameTarget target;
        OpenFrameTarget(d, *dev, &target);
        Frames(d, *dev, target);
        LitFrame(d, *dev, target);
        if (d.generation == nivra::kChipGen3)
            std::printf("Direct3D textured frame: not shown on this chip (the generation-3 engine samples no "
                        "textures yet)\n");
        else
            TexturedFrame(d, *dev, target);
        VertexShaderFrame(d, *dev, target);
        FoggedFrame(d, *dev, target);
        if (d.generation == nivra::kChipGen3)
            std::printf("Direct3D cube-mapped frame: not shown on this chip (the generation-3 engine samples no "
                        "textures yet)\n");
        else
            CubeMappedFrame(d, *dev, target);
        CloseFrameTarget(d, target);
        hr = rt->DestroyDevice(dev.get());
        Check(d, hr == S_OK, "DestroyDevice", hr);
    }
    hr = rt->CloseAdapter();
    Check(d, hr == S_OK, "CloseAdapter", hr);
}

}  // namespace demo
