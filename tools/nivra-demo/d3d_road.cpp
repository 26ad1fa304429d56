// The Direct3D road: the runtime stand-in loads the Direct3D driver library
// as the Direct3D runtime does, opens the adapter, reads its caps and
// creates a device; the device sets state and, frame by frame, draws two
// pre-transformed triangles, ends an event query and flushes. Each command buffer goes through the miniport's
// Render, Patch and SubmitCommand to the chip, whose fence the query then
// reports; its packets are printed by kind.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UserModeDX/front/d3d_caps.h"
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
constexpr ULONG kFvfXyzRhwDiffuse = 0x44;
constexpr ULONG kVertexWords = 5;

// Where the chip's frame buffer sits on the bus (0 when it has none).
uint64_t FrameBufferBus(const plat::ChipModel* chip) {
    for (const plat::ChipBarConfig& bar : chip->Config().bars) {
        if (bar.kind == plat::ChipBarKind::FrameBuffer) return bar.base;
    }
    return 0;
}

std::string Version(ULONG v) {
    return std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

void Frames(Demo& d, d3d9rt::Device& dev) {
    const D3DDDIARG_RENDERSTATE states[] = {{kStateFillMode, 2}, {kStateZFunc, 8}};
    for (const D3DDDIARG_RENDERSTATE& s : states) {
        const HRESULT hr = dev.Call(kSlotSetRenderState, &s);
        Check(d, hr == S_OK, "SetRenderState", hr);
    }
    std::printf("render states set: FILLMODE wireframe, ZFUNC always\n");
    D3DDDIARG_CREATEQUERY query = {D3DDDIQUERYTYPE_EVENT, nullptr};
    HRESULT hr = dev.Call(kSlotCreateQuery, &query);
    if (!Check(d, hr == S_OK, "CreateQuery", hr)) return;
    // Pre-transformed vertices with a diffuse colour: the flexible vertex
    // format goes in as the vertex-input handle.
    hr = dev.Call(kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{kFvfXyzRhwDiffuse}));
    if (!Check(d, hr == S_OK, "SetVertexShaderDecl", hr)) return;
    ULONG done = 0;
    for (ULONG frame = 1; frame <= kFrames; ++frame) {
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
        std::printf("; draw packets %zu\n", nivra_test::DecodeDrawPackets(words).size());
        D3DDDIARG_GETQUERYDATA get = {query.hQuery, nullptr};
        const HRESULT before = dev.Call(kSlotGetQueryData, &get);
        const bool ran = dxgk::WaitForFence(d.device, render.d);
        const HRESULT after = dev.Call(kSlotGetQueryData, &get);
        std::printf("Direct3D frame %u: command buffer of %u bytes with %zu fence(s), submission fence %u; "
                    "event query %s before the chip ran, %s after\n",
                    frame, render.a, fences, render.d, before == S_OK ? "done" : "pending",
                    after == S_OK ? "done" : "pending");
        Check(d, render.result == S_OK && ran && after == S_OK, "Direct3D frame");
        done += after == S_OK;
    }
    std::printf("Direct3D event queries done: %u of %u\n", done, kFrames);
    Check(d, dev.GuardsIntact(), "runtime buffer guard zones");
    std::printf("runtime buffers and function table: guard zones untouched\n");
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
        Frames(d, *dev);
        hr = rt->DestroyDevice(dev.get());
        Check(d, hr == S_OK, "DestroyDevice", hr);
    }
    hr = rt->CloseAdapter();
    Check(d, hr == S_OK, "CloseAdapter", hr);
}

}  // namespace demo
