// The generation-5 shader side on a 3D context: the front end's life with
// failures injected, the slot table, the definition scan and the three
// vertex-shader operations through the code generator.
#include "shader_fixture.h"

#include "layer/core/mem_alloc.h"
#include "layer/shader/frontend/fe_gen5.h"
#include "platform/base/fault.h"

namespace shadertest {
namespace {

TEST_F(ShaderTest, FrontEndLivesOnTheContextAndFailsCleanly) {
    Open();
    const LONG before = ScFeLiveBlockCount();
    ASSERT_EQ(ScCreateFrontEnd(ctx_), 0u);
    ASSERT_NE(ScGetFrontEnd(ctx_), nullptr);
    EXPECT_EQ(ScDestroyFrontEnd(ctx_), 0u);
    EXPECT_EQ(ScGetFrontEnd(ctx_), nullptr);
    EXPECT_EQ(ScFeLiveBlockCount(), before);
    bool finished = false;
    for (uint32_t n = 1; !finished && n < 50; ++n) {
        plat::FaultArm("alloc", n);
        const ULONG st = ScGen5CreateShaderSide(ctx_);
        finished = plat::FaultArmed("alloc");
        plat::FaultDisarm("alloc");
        if (!finished) {
            EXPECT_EQ(st, 3u) << n;
            EXPECT_EQ(ScGetFrontEnd(ctx_), nullptr) << n;
        } else {
            EXPECT_EQ(st, 0u);
            EXPECT_NE(ScGen5SlotOf(hw_, -1), nullptr);
        }
        ScGen5DestroyShaderSide(ctx_);
        EXPECT_EQ(ScFeLiveBlockCount(), before) << n;
    }
    EXPECT_TRUE(finished);
    Close();
}

TEST_F(ShaderTest, SlotTableFreesEveryPositiveAndNegativeSlot) {
    Open();
    ASSERT_EQ(ScAllocShaderSlotTable(hw_), 0u);
    for (LONG h : {0L, 15L, -1L, -15L}) {
        ScGen5ShaderSlot* s = ScGen5SlotOf(hw_, h);
        ASSERT_NE(s, nullptr) << h;
        for (void*& b : s->buffer) ASSERT_EQ(HostAllocTagged(8, 0, &b), kLayerOk);
    }
    EXPECT_EQ(ScGen5SlotOf(hw_, 16), nullptr);
    EXPECT_EQ(ScGen5SlotOf(hw_, -16), nullptr);
    ScFreeShaderSlot(hw_, -15);
    EXPECT_EQ(ScGen5SlotOf(hw_, -15)->buffer[0], nullptr);
    ScFreeShaderSlotTable(hw_);
    EXPECT_EQ(ScGen5SlotOf(hw_, 0), nullptr);
    Close();  // the heap check of the fixture sees no leak
}

TEST_F(ShaderTest, DefinitionScanInBothLengthForms) {
    const float one = 1.0f;
    ULONG f;
    std::memcpy(&f, &one, 4);
    const ULONG vs11[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,     // dcl v0
                          0x0001FFFE, 0x12345678,                             // comment
                          0x00000051, 0xA00F0003, f, f, f, f,                 // def c3
                          0x00000001, 0xC00F0000, 0x90E40000,                 // mov oPos, v0
                          0x0000FFFF};
    ScGen5ScanBlock b = {};
    ASSERT_EQ(ScGen5ScanDefinitions(vs11, sizeof(vs11), &b), 0u);
    EXPECT_EQ(b.float_count, 1u);
    EXPECT_EQ(b.floats[0].reg, 3u);
    const ULONG vs20[] = {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000,     // dcl v0
                          0x0001FFFE, 0x00000051,                             // comment
                          0x05000030, 0xF00F0002, 1, 2, 3, 4,                 // defi i2
                          0x0200002F, 0xE00F0001, 1,                           // defb b1
                          0x02000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
    ScGen5ScanBlock c = {};
    ASSERT_EQ(ScGen5ScanDefinitions(vs20, sizeof(vs20), &c), 0u);
    EXPECT_EQ(c.int_count, 1u);
    EXPECT_EQ(c.bool_count, 1u);
    EXPECT_EQ(c.bools[0].reg, 1u);
    // vs_1_x: the parameters of an opcode outside the table (here a source
    // c81, whose low word reads as DEF) go with it, not as instructions.
    const ULONG vs11u[] = {0xFFFE0101, 0x00000026, 0xA0E40051, 0x00000051, 0xA00F0000, f, f, f, f,
                           0x0000FFFF};
    ScGen5ScanBlock u = {};
    ASSERT_EQ(ScGen5ScanDefinitions(vs11u, sizeof(vs11u), &u), 0u);
    ASSERT_EQ(u.float_count, 1u);
    EXPECT_EQ(u.floats[0].reg, 0u);
    // Without an end token inside the size the scan fails.
    ScGen5ScanBlock d = {};
    EXPECT_EQ(ScGen5ScanDefinitions(vs20, sizeof(vs20) - 4, &d), 1u);
}

TEST_F(ShaderTest, Gen5VertexShaderCompilesSelectsAndDeletes) {
    Open();
    ASSERT_EQ(CreateSynthetic(2), kLayerOk);
    const ScVsCreateArgs a = {2, jittest::kTokens, sizeof(jittest::kTokens)};
    VertexShaderRecord* r = ScRecordOf(hw_, 2);
    // A Direct3D client's routine record: mode 1 below interface index 5.
    for (UCHAR index : {UCHAR(5), UCHAR(4)}) {
        hw_->interface_index = index;
        ASSERT_EQ(ScGen5CreateVertexShader(ctx_, &a), kLayerOk);
        EXPECT_EQ(r->cpu->mode, index < 5 ? 1u : 0u);
    }
    ASSERT_NE(r->cpu, nullptr);
    EXPECT_NE(r->cpu->jit, nullptr);
    EXPECT_NE(r->cpu->output_format, nullptr);
    // A definition that differs from the store is copied and marked.
    auto* scan = static_cast<ScGen5ScanBlock*>(r->context_data);
    scan->float_count = 1;
    scan->floats[0] = {4, {1, 2, 3, 4}};
    ScConstantStore* c = ScConstantsOf(hw_);
    c->float_changed[4] = 0;
    const ScHandleArgs h = {2};
    ASSERT_EQ(ScGen5SelectVertexShader(ctx_, &h), kLayerOk);
    EXPECT_EQ(c->floats[4][2], 3.0f);
    EXPECT_EQ(c->float_changed[4], kFloatChanged);
    c->float_changed[4] = 0;
    ASSERT_EQ(ScGen5SelectVertexShader(ctx_, &h), kLayerOk);
    EXPECT_EQ(c->float_changed[4], 0);  // unchanged: not marked again
    // A handle without a scan block: vertex processing on the CPU, 1.
    ScGen5BlockOf(hw_)->vp_flag = 0;
    const ScHandleArgs none = {7};
    EXPECT_EQ(ScGen5SelectVertexShader(ctx_, &none), kLayerBadArgument);
    EXPECT_EQ(ScGen5BlockOf(hw_)->vp_flag, 1u);
    for (LONG bad : {0L, -1L, 999L}) {
        const ScHandleArgs x = {bad};
        EXPECT_EQ(ScGen5DeleteVertexShader(ctx_, &x), kLayerBadArgument) << bad;
    }
    EXPECT_EQ(ScGen5DeleteVertexShader(ctx_, &h), kLayerOk);
    EXPECT_EQ(r->cpu, nullptr);
    EXPECT_EQ(ScGen5DeleteVertexShader(ctx_, &h), kLayerBadArgument);
    Close();
}

TEST_F(ShaderTest, RowSlotsReachTheGen5Operations) {
    Open();
    Hw3DRow row = *hw_->row;
    ScGen5FillRowSlots(&row);
    hw_->row = &row;
    ASSERT_EQ(CreateSynthetic(3), kLayerOk);
    VertexShaderRecord* r = ScRecordOf(hw_, 3);
    ASSERT_NE(r->cpu, nullptr);
    EXPECT_NE(r->cpu->jit, nullptr);
    EXPECT_NE(r->context_data, nullptr);
    EXPECT_EQ(SetVs(3), kLayerOk);
    EXPECT_EQ(ScGen5BlockOf(hw_)->current_vs, 3);
    EXPECT_EQ(DeleteVs(3), kLayerOk);
    EXPECT_EQ(r->cpu, nullptr);
    // A vertex shader the code generator cannot compile frees both blocks.
    const ULONG bad[] = {0xFFFE0101, 0x00000001, 0xC00F0000, 0x0000FFFF};
    EXPECT_NE(CreateVs(4, bad, sizeof(bad)), kLayerOk);
    EXPECT_EQ(ScRecordOf(hw_, 4)->cpu, nullptr);
    EXPECT_EQ(ScRecordOf(hw_, 4)->context_data, nullptr);
    ASSERT_EQ(CreateSynthetic(5), kLayerOk);  // left for the teardown to free through slot 22
    Close();
}

}  // namespace
}  // namespace shadertest
