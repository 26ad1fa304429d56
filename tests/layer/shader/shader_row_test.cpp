// The host's shader calls on a generation-4 chip with the layer's own 3D
// context row: each reaches the row, and everything the row and the shader
// objects made is gone with the context.
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/hw3d_tables.h"
#include "shader_fixture.h"

namespace shadertest {
namespace {

class Gen4RowTest : public ShaderTest {
protected:
    void SetUp() override {
        ShaderTest::SetUp();
        pai_ = ctxtest::Pai(nivra::kDevMolvarM400);
        Hw3DFillSubObjects(&table_, 4);
        LayerInstallSubObjects(kSubObjectsAllRows, &table_);
        Open();
        ASSERT_EQ(hw_->row, Hw3DRowGen4());
        CtxFlushPendingState(hw_);
    }
};

TEST_F(Gen4RowTest, TheHostsShaderCallsReachTheRow) {
    const ShaderServices* sc = ctx_->subobjects->shaders;
    ASSERT_EQ(sc, ScHostServices());
    const std::vector<D3dVertexElement9> e = SimpleDecl();
    const ScCreateRecord decl = {1, e.data(), ULONG(e.size())};
    ASSERT_EQ(sc->CreateVertexDecl(ctx_, &decl), 0u);  // the row's slot 26 made the layout
    const ScHandleRecord h1 = {1}, h2 = {2}, h3 = {3}, fvf = {0x142};
    sc->SetVertexDecl(ctx_, &h1);
    EXPECT_EQ(ScCurrentLayout(hw_)->vertex_size, 24u);

    const ULONG tokens[] = {0xFFFE0101, 0x0000FFFF};
    const ScCreateRecord vs = {2, tokens, sizeof tokens};
    ASSERT_EQ(sc->CreateVertexShader(ctx_, &vs), 0u);
    ASSERT_EQ(sc->SetVertexShader(ctx_, &h2), 0u);
    EXPECT_TRUE(Hw3DDirtyPending(hw_));  // slot 15 marked the vertex shader
    CtxFlushPendingState(hw_);
    ASSERT_EQ(sc->SelectVertexInput(ctx_, &fvf), 0u);
    EXPECT_TRUE(Hw3DDirtyPending(hw_));  // slot 13 marked the vertex format

    // An older combined shader: declaration tokens, then the function.
    const ULONG combined[] = {0x20000000, 0x40020000, 0xFFFFFFFF, 0xFFFE0101, 0x0000FFFF};
    const ScCreateRecord dx8 = {3, combined, sizeof combined};
    ASSERT_EQ(sc->CreateVertexShaderFromFvf(ctx_, &dx8, 12, 8), 0u);
    EXPECT_EQ(Tables()->decl_table[3]->vertex_size, 12u);
    EXPECT_EQ(ScRecordOf(hw_, 3)->token_size, 8u);
    // A declaration and function that do not fit the record are refused.
    EXPECT_NE(sc->CreateVertexShaderFromFvf(ctx_, &dx8, 16, 8), 0u);

    // Pixel shaders reach the row's compiler: a ps_2_0 stream compiles and
    // binds; a vertex stream is no pixel shader.
    const ULONG ps_tokens[] = {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};  // mov oC0, c0
    const ScCreateRecord ps = {4, ps_tokens, sizeof ps_tokens};
    const ScHandleRecord h4 = {4};
    EXPECT_EQ(sc->CreatePixelShader(ctx_, &ps), 0u);
    EXPECT_EQ(sc->SetPixelShader(ctx_, &h4), 0u);
    const ScCreateRecord not_ps = {5, tokens, sizeof tokens};
    EXPECT_EQ(sc->CreatePixelShader(ctx_, &not_ps), 1u);
    sc->InvalidatePixelShaderState(ctx_);

    sc->DeleteVertexShaderAndDecl(ctx_, &h3);
    EXPECT_EQ(Tables()->decl_table[3], nullptr);
    EXPECT_EQ(ctx_->subobjects->ScDeleteVertexShader(ctx_, &h2), 0u);
    EXPECT_EQ(ScRecordOf(hw_, 2)->tokens, nullptr);
    // The declaration is left for the context's teardown to free.
}

}  // namespace
}  // namespace shadertest
