// The shader entry points: record and declaration tables, handle checks,
// the current selection and the row slots each call reaches.
#include "shader_fixture.h"

#include "platform/base/fault.h"

namespace shadertest {
namespace {

const uint8_t kBytes[64] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(ShaderTest, RecordTableGrowsToTheHandleAndAtLeastDoubles) {
    Open();
    ASSERT_EQ(CreateVs(5, kBytes, 8), kLayerOk);
    EXPECT_EQ(Tables()->vs_capacity, 6u);
    ASSERT_EQ(CreateVs(6, kBytes, 8), kLayerOk);
    EXPECT_EQ(Tables()->vs_capacity, 12u);
    ASSERT_EQ(CreateVs(40, kBytes, 8), kLayerOk);
    EXPECT_EQ(Tables()->vs_capacity, 41u);
    // Each create copied the tokens and reached slot 12 with its record.
    const VertexShaderRecord* r = ScRecordOf(hw_, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->tokens, kBytes);
    EXPECT_EQ(std::memcmp(r->tokens, kBytes, 8), 0);
    EXPECT_EQ(r->token_size, 8u);
    EXPECT_EQ(r->created, 1u);
    EXPECT_EQ(Called({kScSlotCreateVs}).size(), 3u);
}

TEST_F(ShaderTest, RecreatingUnderAHandleWithALongerStreamTakesANewCopy) {
    Open();
    ASSERT_EQ(CreateVs(3, kBytes, 4), kLayerOk);
    const void* first = ScRecordOf(hw_, 3)->tokens;
    ASSERT_EQ(CreateVs(3, kBytes, sizeof kBytes), kLayerOk);
    const VertexShaderRecord* r = ScRecordOf(hw_, 3);
    EXPECT_EQ(r->token_size, sizeof kBytes);
    EXPECT_EQ(std::memcmp(r->tokens, kBytes, sizeof kBytes), 0);
    // A shorter stream fits the copy it has.
    const void* second = r->tokens;
    EXPECT_NE(second, first);
    ASSERT_EQ(CreateVs(3, kBytes + 1, 4), kLayerOk);
    EXPECT_EQ(ScRecordOf(hw_, 3)->tokens, second);
    EXPECT_EQ(ScRecordOf(hw_, 3)->token_size, 4u);
}

TEST_F(ShaderTest, HandlesOutsideTheTablesAreRefusedBeforeAnySlot) {
    Open();
    ASSERT_EQ(CreateVs(2, kBytes, 8), kLayerOk);
    ASSERT_EQ(CreateDecl(3, SimpleDecl()), kLayerOk);
    layer_stubs::ClearLogs();
    const LONG bad[] = {-1, -2, 0x7FFFFFFF, LONG(kScHandleLimit), 9};
    for (LONG h : bad) {
        SCOPED_TRACE(h);
        const ScHandleArgs a = {h};
        EXPECT_EQ(CreateVs(h == 9 ? -9 : h, kBytes, 8), kLayerBadArgument);
        EXPECT_EQ(DeleteVs(h, 1), kLayerBadArgument);
        EXPECT_EQ(SetVs(h), kLayerBadArgument);
        EXPECT_EQ(CreateDecl(h == 9 ? -9 : h, SimpleDecl()), kLayerBadArgument);
        if (h & 1) {
            EXPECT_EQ(ScSetVertexDecl(ctx_, &a), kLayerBadArgument);
            EXPECT_EQ(ScSelectVertexInput(ctx_, &a), kLayerBadArgument);
        }
    }
    EXPECT_TRUE(Called({kScSlotCreateVs, kScSlotSetVs, kScSlotDeleteVs, kScSlotCreateDecl, kScSlotSetDecl,
                        kScSlotSelectInput}).empty());
    // No table grew.
    EXPECT_EQ(Tables()->vs_capacity, 3u);
    EXPECT_EQ(Tables()->decl_capacity, 16u);
}

TEST_F(ShaderTest, DeleteNeedsACreatedRecordUnlessForced) {
    Open();
    ASSERT_EQ(CreateVs(4, kBytes, 8), kLayerOk);
    ScRecordOf(hw_, 4)->created = 0;  // the row did not take it
    layer_stubs::ClearLogs();
    EXPECT_EQ(DeleteVs(4), kLayerBadArgument);
    EXPECT_NE(ScRecordOf(hw_, 4)->tokens, nullptr);
    EXPECT_EQ(DeleteVs(4, 1), kLayerOk);
    EXPECT_EQ(ScRecordOf(hw_, 4)->tokens, nullptr);
    EXPECT_EQ(Called({kScSlotDeleteVs}).size(), 1u);
    // A created one: slot 22, whose result is not returned, then the copy goes.
    ASSERT_EQ(CreateVs(4, kBytes, 8), kLayerOk);
    layer_stubs::Cfg().slot_result[kScSlotDeleteVs] = 4;
    EXPECT_EQ(DeleteVs(4), kLayerOk);
    EXPECT_EQ(ScRecordOf(hw_, 4)->tokens, nullptr);
    EXPECT_EQ(ScRecordOf(hw_, 4)->created, 0u);
}

TEST_F(ShaderTest, DeclarationsBecomeCurrentBySetAndSelect) {
    Open();
    ASSERT_EQ(CreateDecl(5, SimpleDecl()), kLayerOk);
    ASSERT_EQ(CreateDecl(7, SimpleDecl()), kLayerOk);
    VertexLayout* five = Tables()->decl_table[5];
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->code, 5u);
    EXPECT_EQ(layer_stubs::LastCall(kScSlotCreateDecl).a, reinterpret_cast<ULONG_PTR>(Tables()->decl_table[7]));

    // Set: current input and layout; the sent flag is cleared only when the
    // layout was not already current.
    const ScHandleArgs h5 = {5}, h7 = {7}, zero = {0}, fvf = {0x142};
    ASSERT_EQ(ScSetVertexDecl(ctx_, &h5), kLayerOk);
    EXPECT_EQ(Tables()->current_layout, five);
    EXPECT_EQ(Tables()->current_input, 5u);
    five->flags |= kLayoutDeclSent;
    ASSERT_EQ(ScSetVertexDecl(ctx_, &h5), kLayerOk);
    EXPECT_TRUE(five->flags & kLayoutDeclSent);
    ASSERT_EQ(ScSetVertexDecl(ctx_, &h7), kLayerOk);
    ASSERT_EQ(ScSetVertexDecl(ctx_, &h5), kLayerOk);
    EXPECT_FALSE(five->flags & kLayoutDeclSent);

    // Select: an even code leaves the layout to the slot, 0 clears layout and shader.
    ASSERT_EQ(CreateVs(2, kBytes, 8), kLayerOk);
    ASSERT_EQ(SetVs(2), kLayerOk);
    EXPECT_EQ(Tables()->current_vs, 2u);
    ASSERT_EQ(ScSelectVertexInput(ctx_, &fvf), kLayerOk);
    EXPECT_EQ(Tables()->current_layout, five);
    EXPECT_EQ(Tables()->current_input, 0x142u);
    // The vertices are still those of the code: the input's layout is its own.
    VertexLayout* code = ScInputLayout(hw_);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->code, 0x142u);
    EXPECT_EQ(code->vertex_size, 12 + 4 + 8);
    ASSERT_EQ(ScSelectVertexInput(ctx_, &h7), kLayerOk);
    EXPECT_EQ(Tables()->current_layout, Tables()->decl_table[7]);
    EXPECT_EQ(ScInputLayout(hw_), Tables()->decl_table[7]);
    ASSERT_EQ(ScSelectVertexInput(ctx_, &zero), kLayerOk);
    EXPECT_EQ(Tables()->current_layout, nullptr);
    EXPECT_EQ(Tables()->current_vs, 0u);

    // Set with a format code in place of a declaration (the runtime's SetFVF,
    // and the format of a draw's processed vertices): the code's layout
    // becomes current, its sent flag cleared; a declaration again after it.
    code->flags |= kLayoutDeclSent;
    ASSERT_EQ(ScSetVertexDecl(ctx_, &h5), kLayerOk);
    ASSERT_EQ(ScSetVertexDecl(ctx_, &fvf), kLayerOk);
    EXPECT_EQ(Tables()->current_layout, code);
    EXPECT_EQ(Tables()->current_input, 0x142u);
    EXPECT_FALSE(code->flags & kLayoutDeclSent);
    EXPECT_EQ(ScInputLayout(hw_), code);
    ASSERT_EQ(ScSetVertexDecl(ctx_, &h5), kLayerOk);
    EXPECT_EQ(ScInputLayout(hw_), five);
    EXPECT_EQ(Called({kScSlotSetDecl, kScSlotSelectInput}),
              (std::vector<ULONG>{14, 14, 14, 14, 13, 13, 13, 14, 14, 14}));
}

TEST_F(ShaderTest, DeletingDeclarations) {
    Open();
    ASSERT_EQ(CreateDecl(5, SimpleDecl()), kLayerOk);
    const ScHandleArgs h5 = {5}, even = {6}, unknown = {9};
    ASSERT_EQ(ScSetVertexDecl(ctx_, &h5), kLayerOk);
    layer_stubs::ClearLogs();
    EXPECT_EQ(ScDeleteVertexDecl(ctx_, &even), kLayerOk);
    EXPECT_TRUE(layer_stubs::Slots().empty());
    EXPECT_EQ(ScDeleteVertexDecl(ctx_, &unknown), kLayerBadArgument);
    EXPECT_EQ(Called({kScSlotDeleteDecl}).size(), 1u);
    EXPECT_EQ(ScDeleteVertexDecl(ctx_, &h5), kLayerOk);
    EXPECT_EQ(Tables()->decl_table[5], nullptr);
    EXPECT_EQ(Tables()->current_layout, nullptr);
    EXPECT_EQ(ScDeleteVertexDecl(ctx_, &h5), kLayerBadArgument);
}

TEST_F(ShaderTest, OlderCombinedShaders) {
    Open();
    // Stream 0: position and diffuse; a function of four words.
    const ULONG decl[] = {0x20000000, 0x40020000, 0x40040005, 0xFFFFFFFF};
    const ULONG function[] = {0xFFFE0101, 0, 0, 0x0000FFFF};
    const ScDx8CreateArgs only = {3, nullptr, 0, decl, sizeof decl};
    ASSERT_EQ(ScCreateVertexShaderDx8(ctx_, &only), kLayerOk);
    const VertexLayout* l3 = Tables()->decl_table[3];
    ASSERT_NE(l3, nullptr);
    EXPECT_EQ(l3->declaration_only, 1u);
    EXPECT_EQ(l3->derived_code, uint64_t(kFvfXyz | kFvfDiffuse));
    EXPECT_EQ(Called({10, 11, 12}), (std::vector<ULONG>{11}));

    layer_stubs::ClearLogs();
    const ScDx8CreateArgs full = {5, function, sizeof function, decl, sizeof decl};
    ASSERT_EQ(ScCreateVertexShaderDx8(ctx_, &full), kLayerOk);
    EXPECT_EQ(Called({10, 11, 12}), (std::vector<ULONG>{11, 12, 10}));
    EXPECT_EQ(Tables()->decl_table[5]->derived_code, 0u);  // worked out only without a function
    EXPECT_EQ(ScRecordOf(hw_, 5)->token_size, sizeof function);

    // Deleting: the shader only when the layout is not declaration-only,
    // then the declaration, slot 20 last; always 0.
    layer_stubs::ClearLogs();
    const ScHandleArgs h3 = {3}, h5 = {5};
    EXPECT_EQ(ScDeleteVertexShaderAndDecl(ctx_, &h3), kLayerOk);
    EXPECT_EQ(Called({20, 21, 22}), (std::vector<ULONG>{21, 20}));
    layer_stubs::ClearLogs();
    ScRecordOf(hw_, 5)->created = 0;  // the shader part goes even when the row did not mark it
    EXPECT_EQ(ScDeleteVertexShaderAndDecl(ctx_, &h5), kLayerOk);
    EXPECT_EQ(Called({20, 21, 22}), (std::vector<ULONG>{22, 21, 20}));
    EXPECT_EQ(Tables()->decl_table[5], nullptr);
    EXPECT_EQ(ScRecordOf(hw_, 5)->tokens, nullptr);
}

TEST_F(ShaderTest, PixelShaderDeleteAnswersZeroWhateverItsSlotSays) {
    Open();
    layer_stubs::Cfg().slot_result[kScSlotDeletePs] = 4;
    const ScHandleRecord r = {7};
    EXPECT_EQ(ScDeletePixelShader(ctx_, &r), kLayerOk);
    EXPECT_EQ(layer_stubs::LastCall(kScSlotDeletePs).a, reinterpret_cast<ULONG_PTR>(&r));
    layer_stubs::Cfg().slot_result[kScSlotActiveStages] = 3;
    EXPECT_EQ(ScGetActiveStageCount(ctx_), 3u);
}

TEST_F(ShaderTest, HostServicesReachTheRow) {
    Open();
    const ShaderServices* sc = ctx_->subobjects->shaders;
    ASSERT_EQ(sc, ScHostServices());
    const ScCreateRecord vs = {2, kBytes, 8};
    EXPECT_EQ(sc->CreateVertexShader(ctx_, &vs), 0u);
    EXPECT_EQ(ScRecordOf(hw_, 2)->created, 1u);
    const std::vector<D3dVertexElement9> e = SimpleDecl();
    const ScCreateRecord decl = {1, e.data(), ULONG(e.size())};
    EXPECT_EQ(sc->CreateVertexDecl(ctx_, &decl), 0u);
    const ScHandleRecord h1 = {1}, h2 = {2};
    sc->SetVertexDecl(ctx_, &h1);
    EXPECT_EQ(ScCurrentLayout(hw_), Tables()->decl_table[1]);
    EXPECT_EQ(sc->SetVertexShader(ctx_, &h2), 0u);
    EXPECT_EQ(Tables()->current_vs, 2u);
    sc->ConstantsChanged(ctx_, 1, 0, 4);
    EXPECT_EQ(Tables()->dirty & kShaderDirtyVertexConstants, kShaderDirtyVertexConstants);
    // The host's delete is forced: a record the row never marked created
    // loses its copy too; a handle never made is refused.
    ScRecordOf(hw_, 2)->created = 0;
    EXPECT_EQ(ctx_->subobjects->ScDeleteVertexShader(ctx_, &h2), 0u);
    EXPECT_EQ(ScRecordOf(hw_, 2)->tokens, nullptr);
    const ScHandleRecord h9 = {9};
    EXPECT_EQ(ctx_->subobjects->ScDeleteVertexShader(ctx_, &h9), kLayerBadArgument);
    // Constant values reach the store, marked.
    const float f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const LONG i4[4] = {-1, 2, -3, 4};
    const ULONG b[2] = {0x100, 0x1};
    sc->StoreVertexConstants(ctx_, kScConstFloat, 254, 2, f);
    sc->StoreVertexConstants(ctx_, kScConstInt, 15, 1, i4);
    sc->StoreVertexConstants(ctx_, kScConstBool, 14, 2, b);
    sc->StoreVertexConstants(ctx_, kScConstFloat, 255, 2, f);  // past the store: nothing
    const ScConstantStore* c = ScConstantsOf(hw_);
    EXPECT_EQ(c->floats[255][3], 8.0f);
    EXPECT_EQ(c->float_changed[254] & c->float_changed[255], kFloatChanged);
    EXPECT_EQ(c->ints[15].value[2], -3);
    EXPECT_EQ(c->ints[15].flags, kConstChanged);
    EXPECT_EQ(c->bools[14].value, 0u);
    EXPECT_EQ(c->bools[15].value, 1u);
    EXPECT_EQ(c->bools[14].flags & c->bools[15].flags, kConstChanged);
    EXPECT_EQ(ScStoreVertexConstants(ctx_, kScConstFloat, 255, 2, f), kLayerBadArgument);
    EXPECT_EQ(ScStoreVertexConstants(ctx_, 3, 0, 1, f), kLayerBadArgument);
}

TEST_F(ShaderTest, AllocationFailureAtEveryStepLeavesNothingBehind) {
    const ULONG decl[] = {0x20000000, 0x40020000, 0x40000001, 0x82000010, 1, 2, 3, 4, 0xFFFFFFFF};
    bool reached_end = false;
    for (uint32_t n = 1; n < 64 && !reached_end; ++n) {
        SCOPED_TRACE(n);
        Open(1);
        plat::FaultArm("alloc", n);
        const ScDx8CreateArgs dx8 = {3, jittest::kTokens, sizeof(jittest::kTokens), decl, sizeof decl};
        std::vector<LayerStatus> st = {CreateSynthetic(2), CreateDecl(5, SimpleDecl()),
                                       ScCreateVertexShaderDx8(ctx_, &dx8), ScEnsureCpuVertexShader(ctx_, 2, 1)};
        reached_end = plat::FaultArmed("alloc");
        plat::FaultDisarm("alloc");
        for (size_t i = 0; i < st.size(); ++i) {
            // A compile that cannot get its memory fails as a compile.
            EXPECT_TRUE(st[i] == kLayerOk || st[i] == kLayerOutOfMemory || (i == 3 && (st[i] == kLayerFailed || st[i] == kLayerBadArgument))) << i;
        }
        if (reached_end) {
            EXPECT_EQ(st, std::vector<LayerStatus>(4, kLayerOk));
        }
        Close();
        EXPECT_EQ(Live(), 0u);
        SetUp();
    }
    EXPECT_TRUE(reached_end);
}

}  // namespace
}  // namespace shadertest
