#include "shader_fixture.h"

#include "layer/core/mem_alloc.h"
#include "layer/vscodegen/jit_machine.h"
#include "tests/layer/vscodegen/jit_fixture.h"

namespace shadertest {

namespace {

ULONG_PTR CreateSlot(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    layer_stubs::Slots().push_back(kScSlotCreateVs);
    const auto* args = reinterpret_cast<const ScVsCreateArgs*>(a);
    if (VertexShaderRecord* r = ScRecordOf(ctx->current_3d, args->handle)) r->created = 1;
    return layer_stubs::Cfg().slot_result[kScSlotCreateVs];
}

// What a generation row's delete does: the CPU shader goes, the created word
// is cleared.
ULONG_PTR DeleteSlot(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    layer_stubs::Slots().push_back(kScSlotDeleteVs);
    const auto* args = reinterpret_cast<const ScVsDeleteArgs*>(a);
    VertexShaderRecord* r = ScRecordOf(ctx->current_3d, args->handle);
    if (!r) return 0;
    if (r->cpu) {
        if (r->cpu->jit) JitDestroyShader(&r->cpu->jit);
        CtxFree(ctx, r->cpu->output_format);
        CtxFree(ctx, r->cpu);
        r->cpu = nullptr;
    }
    r->created = 0;
    return 0;
}

ULONG_PTR AllocLayoutSlot(LayerContext*, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    layer_stubs::Slots().push_back(kScSlotAllocLayout);
    void** entry = reinterpret_cast<void**>(a);
    if (HostAllocTagged(kVertexLayoutBytes, kTag3D, entry) != kLayerOk) *entry = nullptr;
    return 0;
}

}  // namespace

void ShaderTest::SetUp() {
    ContextTest::SetUp();
    Hw3DRow& row = layer_stubs::Row();
    row.slot[kScSlotCreateVs] = CreateSlot;
    row.slot[kScSlotDeleteVs] = DeleteSlot;
    row.slot[kScSlotAllocLayout] = AllocLayoutSlot;
    table_ = layer_stubs::Table();
    ShaderFillSubObjects(&table_);
    table_.JitInitialize = JitInitializeEntry;
    table_.JitCreateMachine = JitCreateMachine;
    table_.JitDestroyMachine = JitDestroyMachineEntry;
    LayerInstallSubObjects(kSubObjectsAllRows, &table_);

    code_ = jittest::SyntheticCode(&vector_at_, &refs_[0]);
    for (ULONG v = 0; v < 3; ++v) {
        JitPrecompiledEntry& e = entry_[v];
        e = {};
        e.token_bytes = sizeof(jittest::kTokens);
        e.code_size = ULONG(code_.size());
        e.hash = JitHashTokens(jittest::kTokens, sizeof(jittest::kTokens));
        e.variant = v;
        e.ref_count = 1;
        e.input_masks[0] = 3;
        e.input_masks[1] = 1;
        e.input_masks[2] = 2;
        e.refs = refs_;
        e.tokens = jittest::kTokens;
        e.code = code_.data();
        reinterpret_cast<JitRoutineInfo*>(info_[v])->word[0] = 1;
        reinterpret_cast<JitRoutineInfo*>(info_[v])->word[2] = 1;
    }
    precompiled_ = {entry_, info_, 3};
    JitSetPrecompiledTable(&precompiled_);
}

void ShaderTest::TearDown() {
    Close();
    JitSetPrecompiledTable(nullptr);
    EXPECT_EQ(Live(), 0u);
    plat::FaultResetAll();
    ContextTest::TearDown();
}

void ShaderTest::Open(ULONG force_sw, ULONG sw_cull, ULONG kind) {
    fake::SetOption("NivraDW_ForceSWTLPath", force_sw);
    fake::SetOption("NivraDW_SwCull", sw_cull);
    ctx_ = Create(kind);
    ASSERT_NE(ctx_, nullptr);
    hw_ = ctx_->current_3d;
    ASSERT_NE(hw_, nullptr);
    // The options block is read once per process: the test's values go in
    // afterwards, with the vertex machine the software path needs.
    ctx_->options->NivraDW_ForceSWTLPath = force_sw;
    ctx_->options->NivraDW_SwCull = sw_cull;
    if (force_sw && !hw_->machine) {
        ASSERT_EQ(JitCreateMachine(&hw_->machine), 0u);
    }
    layer_stubs::ClearLogs();
}

void ShaderTest::Close() {
    if (ctx_) CtxDestroy(&ctx_);
    ctx_ = nullptr;
    hw_ = nullptr;
}

LayerStatus ShaderTest::CreateSynthetic(LONG handle) {
    return CreateVs(handle, jittest::kTokens, sizeof(jittest::kTokens));
}

std::vector<ULONG> ShaderTest::Called(std::initializer_list<ULONG> only) {
    std::vector<ULONG> out;
    for (ULONG s : layer_stubs::Slots()) {
        for (ULONG o : only) {
            if (s == o) out.push_back(s);
        }
    }
    return out;
}

std::vector<D3dVertexElement9> SimpleDecl() {
    return {{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
            {0, 12, kDeclColor, 0, kUsageColor, 0},
            {0, 16, kDeclFloat2, 0, kUsageTexCoord, 0}};
}

}  // namespace shadertest
