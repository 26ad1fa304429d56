// A Direct3D device creates and sets a ps_2_0 shader; the layer compiles it
// at create time and the draw's validation loads its instructions.
#include <gtest/gtest.h>

#include <vector>

#include "UserModeDX/front/shaders.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/hw3d/g4_slots.h"
#include "layer/hw3d/g4_state.h"
#include "layer/shader/ps_compile.h"
#include "layer/shader/shader_objects.h"
#include "tests/support/d3d_device.h"
#include "tests/support/ps_hw_disasm.h"
#include "tests/support/shader_asm.h"

namespace {

using nivra_test::D3dDeviceTest;

TEST_F(D3dDeviceTest, APixelShaderIsCompiledAtCreateAndLoadedByTheDrawValidation) {
    // The layer's shader services, as the driver's OpenAdapter installs
    // them, over the fixture's stand-ins.
    ShaderInstallSubObjects();
    d3d9rt::Device* dev = OpenAndCreate();
    ASSERT_NE(dev, nullptr);
    D3dDevice* core = Core(dev);
    const std::vector<uint32_t> tokens = shader_asm::Tokens(
        "ps_2_0; dcl t0; dcl_2d s0; def c1, 0.5, 0.5, 0.5, 1; texld r0, t0, s0; mul r0, r0, c1; mov oC0, r0");
    ASSERT_EQ(D3dCreatePixelShader(core, 3, static_cast<ULONG>(tokens.size() * 4), tokens.data()), S_OK);
    LayerContext* layer = core->layer;
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->current_3d, nullptr);
    ASSERT_EQ(layer->subobjects->shaders, ScHostServices());
    ScCompileWorkArea* wa = layer->current_3d->sc_work_area;
    ASSERT_NE(wa, nullptr);

    // The front end may hand the layer a shared handle of its own.
    ASSERT_EQ(D3dSetPixelShader(core, 3), S_OK);
    const int32_t handle = wa->ps.currentHandle;
    ASSERT_NE(handle, 0);
    const ScShaderProgram* r = ScPixelProgramOf(layer, handle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->inUse, 1u);
    EXPECT_EQ(r->state.version, 0xFFFF0200u);
    EXPECT_EQ(r->state.texCount, 1u);
    EXPECT_EQ(r->state.aluCount, 2u);

    G4State* s = G4Of(layer->current_3d);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixel_program, &wa->image);
    EXPECT_EQ(wa->ps.constants[1][0], 0.5f);
    ASSERT_EQ(CtxValidateState(layer), kLayerOk);
    EXPECT_EQ(s->last_sent, &wa->image);
    EXPECT_EQ(wa->image.alu[0][3], r->state.aluData[0].w[3]);
    // The words the draw loads: the sample, then MAD r0, r0, c1, 0 and the
    // move to the colour output.
    ASSERT_EQ(wa->image.tex_count, 1u);
    EXPECT_EQ(ps_hw_disasm::Tex(wa->image.tex[0]), "TEX r0 <- t0, s0");
    // The layout marks the last read of the sampled register (bit 31).
    EXPECT_EQ(wa->image.tex[0], 0xA01001B0u);
    ASSERT_EQ(wa->image.alu_count, 2u);
    EXPECT_EQ(ps_hw_disasm::Alu(wa->image.alu[0]), "MAD r0, r0, c1, 0");
    EXPECT_EQ(ps_hw_disasm::Alu(wa->image.alu[1]), "MOV oC0, r0");
    // W3 bit 29 comes from the layout's last-read marks.
    const uint32_t mad[4] = {0x0140B6D0, 0x30081053, 0x00F00005, 0x20000020};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(wa->image.alu[0][k], mad[k]) << k;

    D3dDeletePixelShader(core, 3);
    EXPECT_EQ(ScPixelProgramOf(layer, handle)->inUse, 0u);
    EXPECT_EQ(s->pixel_program, nullptr);
}

}  // namespace
