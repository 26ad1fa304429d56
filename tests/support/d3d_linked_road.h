// The machine of the Direct3D end-to-end tests that link the driver's core
// library: a scheduled adapter on the real kernel-mode driver, the layer's
// draw operations and shader objects installed as the driver's OpenAdapter
// installs them (over the stand-ins of the loader), the runtime stand-in
// attached to the driver's OpenAdapter, and one device.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "layer/core/chip_row.h"
#include "layer/core/subobjects.h"
#include "layer/draw/draw_ops.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/surface/surface_manager.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "platform/chip/engines.h"
#include "tests/support/d3d_device.h"
#include "tests/support/scheduled_adapter.h"

namespace nivra_test {

class D3dLinkedRoadTest : public ScheduledAdapterTest {
protected:
    // Runs after the sub-objects are installed, before the adapter opens:
    // the place for options and further sub-objects a test needs.
    virtual void BeforeOpen() {}
    // The chip of the machine.
    virtual uint16_t DeviceId() const { return nivra::kDevMolvarM400; }

    void SetUp() override {
        ScheduledAdapterTest::SetUp();
        BootScheduled(DeviceId());
        LoadDirect3DDriver();
        DrawInstallSubObjects();
        ShaderInstallSubObjects();
        BeforeOpen();
        runtime = d3d9rt::Runtime::Attach(UmdOpenAdapter);
        runtime->SetKernel(d3d9rt::MakeGraphicsKernel(device, chip->FrameBuffer(), FrameBufferBus()));
        ASSERT_EQ(runtime->OpenAdapter(), S_OK);
        HRESULT hr = E_FAIL;
        d = runtime->CreateDevice({}, &hr);
        ASSERT_NE(d, nullptr) << std::hex << hr;
    }
    void TearDown() override {
        if (runtime) runtime->DestroyDevice(d.get());
        d.reset();
        runtime.reset();
        UnloadDirect3DDriver();
        ScheduledAdapterTest::TearDown();
    }

    // For BeforeOpen: the layer's own surfaces (render targets, depth
    // buffers and textures in video memory, clears through the chip) and its
    // software vertex pipeline, as the driver's module load installs them.
    static void InstallSurfacesAndVertexPipeline() {
        SurfaceInstallSubObjects();
        static LayerSubObjects tables[kChipRowCount];
        LayerRefillSubObjects(tables, VpFillSubObjects);
    }
    // The chip model's 3D engine on the chip, rendering what the driver sends.
    void AddEngine3d() {
        plat::ChipAddEngine3d(chip);
        ASSERT_TRUE(plat::ChipEnginesOf(chip)->Has3d());
    }

    // A texture-stage state of the device.
    void Tss(ULONG stage, ULONG state, ULONG value) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {stage, state, value};
        ASSERT_EQ(d->Call(kSlotSetTextureStageState, &r), S_OK);
    }
    // A vertex format, given as the declaration handle (the runtime's
    // SetFVF), and stream 0 from the caller's memory.
    void UseVertices(ULONG fvf, const void* vertices, ULONG stride) {
        ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, FvfHandle(fvf)), S_OK);
        const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, stride, vertices};
        ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &stream), S_OK);
    }
    static const void* FvfHandle(ULONG fvf) { return reinterpret_cast<const void*>(uintptr_t{fvf}); }
    // Creates a vertex declaration of `elements`; its handle goes to *out.
    void CreateDecl(const std::vector<D3DDDIVERTEXELEMENT>& elements, HANDLE* out) {
        D3DDDIARG_CREATEVERTEXSHADERDECL create = {nullptr, static_cast<ULONG>(elements.size()), elements.data()};
        ASSERT_EQ(d->Call(kSlotCreateVertexShaderDecl, &create), S_OK);
        *out = create.hShader;
    }
    // One triangle of a triangle list from vertex 0.
    void Draw() {
        const ULONG draw[3] = {4, 0, 1};
        ASSERT_EQ(d->Call(kSlotDrawPrimitive, draw), S_OK);
    }

    // Creates a vertex-shader function of `tokens` and a declaration of a
    // float3 position and a D3DCOLOR in stream 0, and sets both.
    void BindVertexShader(const std::vector<uint32_t>& tokens) {
        HANDLE decl = nullptr;
        ASSERT_NO_FATAL_FAILURE(CreateDecl({{0, 0, 2, 0, 0, 0}, {0, 12, 4, 0, 10, 0}}, &decl));
        D3DDDIARG_CREATESHADER create = {nullptr, static_cast<ULONG>(tokens.size() * 4), tokens.data()};
        ASSERT_EQ(d->Call(kSlotCreateVertexShaderFunc, &create), S_OK);
        ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, decl), S_OK);
        ASSERT_EQ(d->Call(kSlotSetVertexShaderFunc, create.hShader), S_OK);
    }

    // Flushes the draws made since the last flush and lets the chip run
    // them: the words of the buffer, which the chip ran without a fault.
    std::vector<uint32_t> FlushAndRun() {
        EXPECT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        const d3d9rt::CallbackCall render = d->CallsNamed("RenderCb").back();
        EXPECT_EQ(render.result, S_OK);
        std::vector<uint32_t> words(render.data.size() / 4);
        std::memcpy(words.data(), render.data.data(), words.size() * 4);
        EXPECT_TRUE(dxgk::WaitForFence(device, render.d));
        EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");
        return words;
    }

    std::unique_ptr<d3d9rt::Runtime> runtime;
    std::unique_ptr<d3d9rt::Device> d;
};

}  // namespace nivra_test
