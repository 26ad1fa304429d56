// Driver options: defaults, write-back, the reading rules, one open key.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "layer/core/options.h"
#include "platform/base/registry.h"
#include "tools/layer_host/fake_host.h"

namespace {

class Options : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { fake::Reset(GetParam()); }
    DriverOptions Read(LayerContext* ctx = nullptr) {
        DriverOptions block;
        std::memset(&block, 0, sizeof(block));
        LayerContext* c = ctx ? ctx : &ctx_;
        EXPECT_EQ(OptReadAll(c, 0, &block, CtxFirstIdentity(c)), kLayerOk);
        return block;
    }
    LayerContext ctx_ = {};
};

// The nonzero defaults, field by field.
struct FieldDefault {
    ULONG DriverOptions::*field;
    ULONG value;
};
const FieldDefault kNonZero[] = {
    {&DriverOptions::NivraDW_HWTnLEnable, 1}, {&DriverOptions::NivraDW_AutoZClear, 0x40000000},
    {&DriverOptions::NivraDW_AutoDClear, 0x40000000}, {&DriverOptions::NivraDW_QueuedFrames, 3},
    {&DriverOptions::NivraDW_Vsync, 0x80000000}, {&DriverOptions::NivraDW_VsyncOGL, 0x80000000},
    {&DriverOptions::NivraDW_DMASize, 0x800000}, {&DriverOptions::NivraDW_DMAType, 4},
    {&DriverOptions::NivraDW_COBOff, 1}, {&DriverOptions::NivraDW_FastTriLinear, 0x40000000},
    {&DriverOptions::NivraDW_MultiSampleCount, 0x80000000}, {&DriverOptions::NivraDW_MultiSampleCountOGL, 0x80000000},
    {&DriverOptions::NivraDW_AnisotropicFilter, 0x80000000}, {&DriverOptions::NivraDW_AnisotropicFilterOGL, 0x80000000},
    {&DriverOptions::NivraDW_MipmapLOD, 0x40000000}, {&DriverOptions::NivraDW_MipmapLODOGL, 0x40000000},
    {&DriverOptions::NivraDW_ForceZDepth, 0x80000000}, {&DriverOptions::NivraDW_PerPixelGamma, 0x80000000},
    {&DriverOptions::NivraDW_GamePatchDisableRegOverride, 1}, {&DriverOptions::NivraDW_VMRStretchBlt, 1},
    {&DriverOptions::NivraDW_MaxSWVSVBSize, 0x1000000}, {&DriverOptions::NivraDW_SWVSCreateOnFly, 1},
    {&DriverOptions::NivraDW_ZL1Buffer, 0x40000000}, {&DriverOptions::NivraDW_SL1Buffer, 1},
    {&DriverOptions::NivraDW_ZL2Enable, 1}, {&DriverOptions::NivraDW_VSReorder, 1},
    {&DriverOptions::NivraDW_PPS_PostOptimization, 1}, {&DriverOptions::NivraDW_SSV_Optimization, 1},
    {&DriverOptions::NivraDW_CLB_TexClampTo, 4}, {&DriverOptions::NivraDW_PatchZL1Hang, 1},
    {&DriverOptions::NivraDW_HWReset, 1}, {&DriverOptions::NivraDW_SWCULLRATIOSWVS, 50},
    {&DriverOptions::NivraDW_SWCULLCONSTSWVS, 16}, {&DriverOptions::NivraDW_SWCULLMAXOPOSHWVS, 1536},
    {&DriverOptions::NivraDW_VShaderAlias, 1}, {&DriverOptions::NivraDW_PShaderAlias, 1},
    {&DriverOptions::NivraDW_RemoveVCacheGaps, 1}, {&DriverOptions::NivraDW_SUBPICTYPE, 1},
    {&DriverOptions::NivraDW_DXVAType, 1}, {&DriverOptions::NivraDW_TinctoColor, 0x80808080},
    {&DriverOptions::NivraDW_TonalAdjustment, 0x1EE11E}, {&DriverOptions::NivraDW_DeinterlaceBltEx, 1},
    {&DriverOptions::NivraDW_FrontEndBlend, 1}, {&DriverOptions::NivraDW_FrontEndBlendDeFlicker, 1},
    {&DriverOptions::NivraDW_NonlinearScaleControl, 1200}, {&DriverOptions::TalvexCoarseZEnable, 1},
    {&DriverOptions::TalvexEnableTnL, 1}, {&DriverOptions::TalvexEnableVS, 1},
    {&DriverOptions::TalvexFastZ16IndexLen, 2}, {&DriverOptions::TalvexFastZ24IndexLen, 3},
    {&DriverOptions::TalvexFastZ32IndexLen, 4}, {&DriverOptions::TalvexPSOptRemoveRedundants, 1},
    {&DriverOptions::TalvexPSOptRemoveUnnecessaryMOV, 1}, {&DriverOptions::TalvexPSOptInstReorder, 1},
    {&DriverOptions::TalvexFFPSCacheEnable, 1}, {&DriverOptions::TalvexDumpStart, 1},
    {&DriverOptions::TalvexDumpEnd, 1}, {&DriverOptions::TalvexDumpStride, 1},
    {&DriverOptions::TalvexZReadFIFOThreshold, 4}, {&DriverOptions::TalvexZWriteFIFOThreshold, 8},
    {&DriverOptions::TalvexCoarseZReadThreshold, 4}, {&DriverOptions::TalvexCoarseZWriteThreshold, 4},
    {&DriverOptions::TalvexZWritePriMSK, 0xFB}, {&DriverOptions::TalvexZReadPriMSK, 0x49},
    {&DriverOptions::TalvexColorWritePriMSK, 0xDB}, {&DriverOptions::TalvexColorReadPriMSK, 0xCB},
    {&DriverOptions::TalvexStencilBufReadPriMSK, 0x4B}, {&DriverOptions::TalvexStencilBufWritePriMSK, 0xFF},
    {&DriverOptions::TalvexCZReadWritePriMSK, 0x09}, {&DriverOptions::TalvexCZWritePriMSK, 0x49},
    {&DriverOptions::TalvexTexReadPriMSK, 0x01}, {&DriverOptions::NivraDW_Use_SmartCPUSync, 1},
    {&DriverOptions::NivraDW_AFR_Triple_Buffer, 1}, {&DriverOptions::NivraDW_SFR_SPLIT_TEX, 1},
    {&DriverOptions::NivraDW_SFR_BLT_MERGE_TEX, 1}, {&DriverOptions::NivraDW_SFR_NOT_SPLIT_MIPLEVEL, 1},
    {&DriverOptions::NivraDW_SFR_ALTERNATE_CUBE, 1}, {&DriverOptions::NivraDW_AFR_BLT_MERGE_TEX, 1},
    {&DriverOptions::NivraDW_AFR_RENDER_MIP_BOTH, 1},
};

TEST_P(Options, EmptyRegistryGivesTheDefaults) {
    const DriverOptions block = Read();
    // Every word: the listed nonzero default, else 0.
    DriverOptions expected;
    std::memset(&expected, 0, sizeof(expected));
    for (const FieldDefault& f : kNonZero) expected.*f.field = f.value;
    const DriverOptions& want = expected;
    for (ULONG w = 0; w < kDriverOptionWords; ++w) EXPECT_EQ(OptWord(&block, w), OptWord(&want, w)) << "word " << w;
    // And the table agrees with it, name by name.
    std::set<std::u16string> names;
    for (ULONG i = 0; i < kOptDefaultCount; ++i) {
        const OptDefaultEntry& e = kOptDefaults[i];
        names.insert(e.name);
        EXPECT_EQ(OptWord(&block, e.word), e.value) << fake::Narrow(e.name);
    }
    names.insert(kOptWriteRegOptionsName);
    EXPECT_EQ(names.size(), 309u);  // distinct registry names read
    if (GetParam()) {
        EXPECT_EQ(fake::GetHost().key_opens, 1);
        EXPECT_EQ(fake::GetHost().option_requests, 0);
    }
}

TEST_P(Options, WriteBackCreatesEveryDefaultedValue) {
    fake::SetOption("NivraDW_WriteRegOptions", 1);
    Read();
    std::set<std::string> never = {"TalvexVistaTiledEnable",   "NivraDW_Use_SmartCPUSync",
                                   "NivraDW_AFR_Triple_Buffer", "NivraDW_FORCE_DEFAULTMODE",
                                   "NivraDW_DEFAULT_MULTIG_MODE", "NivraDW_SFR_SPLIT_TEX",
                                   "NivraDW_SFR_BLT_MERGE_TEX", "NivraDW_SFR_NOT_SPLIT_MIPLEVEL",
                                   "NivraDW_SFR_ALTERNATE_CUBE", "NivraDW_AFR_RENDER_TEX_BOTH",
                                   "NivraDW_AFR_BLT_MERGE_TEX", "NivraDW_AFR_RENDER_MIP_BOTH",
                                   "NivraDW_MULTIG_Skip_FMerge"};
    size_t written = 0;
    for (ULONG i = 0; i < kOptDefaultCount; ++i) {
        const std::string name = fake::Narrow(kOptDefaults[i].name);
        auto v = plat::RegGetValue(fake::kOptionsKey, name);
        if (never.count(name)) {
            EXPECT_FALSE(v.has_value()) << name;
            continue;
        }
        ASSERT_TRUE(v.has_value()) << name;
        EXPECT_EQ(v->type, plat::REG_BINARY) << name;
        ASSERT_EQ(v->data.size(), 4u) << name;
        ULONG x = 0;
        std::memcpy(&x, v->data.data(), 4);
        EXPECT_EQ(x, kOptDefaults[i].value) << name;
        ++written;
    }
    EXPECT_GT(written, 0u);
    if (GetParam()) {
        EXPECT_EQ(fake::GetHost().option_requests, 0);  // written through the open key
    }
    EXPECT_EQ(plat::RegGetValue(fake::kOptionsKey, "NivraDW_WriteRegOptions")->type, plat::REG_DWORD);
    // A second reading finds them present and writes nothing more.
    plat::RegClearChangeLog();
    Read();
    EXPECT_TRUE(plat::RegChangeLogCopy().empty());
}

TEST_P(Options, WriteBackNeedsTheSwitchOnAndTheVideoWordsStartCleared) {
    fake::SetOption("NivraDW_WriteRegOptions", 0);  // present but off
    DriverOptions block;
    std::memset(&block, 0, sizeof(block));
    block.DxvaClearedWord0 = 5;
    block.DxvaClearedWord1 = 6;
    ASSERT_EQ(OptReadAll(&ctx_, 0, &block, nullptr), kLayerOk);
    EXPECT_EQ(block.DxvaClearedWord0, 0u);
    EXPECT_EQ(block.DxvaClearedWord1, 0u);
    EXPECT_FALSE(fake::HasValue("NivraDW_HWTnLEnable"));  // nothing written back
}

struct RuleCase {
    const char* name;
    std::vector<std::pair<std::string, uint32_t>> stored;
    std::vector<std::pair<ULONG DriverOptions::*, ULONG>> expect;
};

TEST_P(Options, ReadingRules) {
    const RuleCase cases[] = {
        {"queued frames 0", {{"NivraDW_QueuedFrames", 0}}, {{&DriverOptions::NivraDW_QueuedFrames, 3}}},
        {"queued frames 5", {{"NivraDW_QueuedFrames", 5}}, {{&DriverOptions::NivraDW_QueuedFrames, 5}}},
        {"decode conflict",
         {{"NivraDW_ForceAGPDecodeBuffer", 1}, {"NivraDW_ForceLocalDecodeBuffer", 1}},
         {{&DriverOptions::NivraDW_ForceAGPDecodeBuffer, 0}, {&DriverOptions::NivraDW_ForceLocalDecodeBuffer, 0}}},
        {"decode one", {{"NivraDW_ForceLocalDecodeBuffer", 1}}, {{&DriverOptions::NivraDW_ForceLocalDecodeBuffer, 1}}},
        {"mixer conflict",
         {{"NivraDW_ForceAGPMixerBufrer", 2}, {"NivraDW_ForceLocalMixerBuffer", 1}},
         {{&DriverOptions::NivraDW_ForceAGPMixerBufrer, 0}, {&DriverOptions::NivraDW_ForceLocalMixerBuffer, 0}}},
        {"deflicker without blend",
         {{"NivraDW_FrontEndBlend", 0}, {"NivraDW_FrontEndBlendDeFlicker", 0}},
         {{&DriverOptions::NivraDW_FrontEndBlend, 0}, {&DriverOptions::NivraDW_FrontEndBlendDeFlicker, 1}}},
        {"deflicker with blend", {{"NivraDW_FrontEndBlendDeFlicker", 0}}, {{&DriverOptions::NivraDW_FrontEndBlendDeFlicker, 0}}},
        {"tiling without vista", {{"TalvexTiledRTEnable", 1}}, {{&DriverOptions::TalvexTiledRTEnable, 0}}},
        {"tiling with vista",
         {{"TalvexVistaTiledEnable", 2}},
         {{&DriverOptions::TalvexTiledTexEnable, 1}, {&DriverOptions::TalvexTiledRTEnable, 1},
          {&DriverOptions::TalvexTiledZWEnable, 1}, {&DriverOptions::TalvexTiledDisplayEnable, 1},
          {&DriverOptions::TalvexVistaTiledEnable, 2}}},
        {"guard band", {{"TalvexGuardBandL", 0x12345}, {"TalvexGuardBandR", 0xFFFFFFFF}},
         {{&DriverOptions::TalvexGuardBandL, 0x345}, {&DriverOptions::TalvexGuardBandR, 0x1FFF}}},
        {"multi-adapter without links", {{"NivraDW_SFR_SPLIT_TEX", 0}}, {{&DriverOptions::NivraDW_SFR_SPLIT_TEX, 1}}},
        {"hang dump fills two words", {{"NivraDW_HWHangDumpEnable", 6}},
         {{&DriverOptions::NivraDW_HWHangDumpEnable, 6}, {&DriverOptions::NivraDW_HWHangDumpEnable2, 6}}},
        {"zero stored", {{"NivraDW_HWTnLEnable", 0}}, {{&DriverOptions::NivraDW_HWTnLEnable, 0}}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset(GetParam());
        for (const auto& s : c.stored) fake::SetOption(s.first, s.second);
        const DriverOptions block = Read();
        for (const auto& e : c.expect) EXPECT_EQ(block.*e.first, e.second);
    }
}

TEST_P(Options, LinkedAdaptersReadTheMultiAdapterOptions) {
    HostAdapterRecord host = {};
    host.linked_adapters = 1;
    HostRecord record = {0, &host};
    ctx_.host_record = &record;
    fake::SetOption("NivraDW_SFR_SPLIT_TEX", 0);
    const DriverOptions block = Read();
    EXPECT_EQ(block.LinkedAdapters, 1u);
    EXPECT_EQ(block.NivraDW_SFR_SPLIT_TEX, 0u);
    EXPECT_EQ(block.NivraDW_AFR_Triple_Buffer, 1u);
}

TEST_P(Options, CinematicModeFollowsTheChipKind) {
    fake::Adapter a(1, 0x8E05, 1);
    EXPECT_EQ(Read(&a.ctx).NivraDW_CinematicMode, 1u);
    a.info->identity.chip_kind = 4;
    a.record.features = ChipFeaturesOf(4, 0);
    EXPECT_EQ(Read(&a.ctx).NivraDW_CinematicMode, 0u);
    // Without an adapter record the field keeps what it held.
    DriverOptions block;
    std::memset(&block, 0, sizeof(block));
    block.NivraDW_CinematicMode = 1;
    OptReadAll(&ctx_, 0, &block, nullptr);  // no adapter record
    EXPECT_EQ(block.NivraDW_CinematicMode, 1u);
}

TEST_P(Options, ReloadAppliesTheCreationFlags) {
    fake::Adapter a(4, 0x4A40);
    fake::SetOption("NivraDW_ForceSWTLPath", 1);
    fake::SetOption("TalvexSeparateStencilEnable", 1);
    a.ctx.options = nullptr;
    a.ctx.kind = 8;
    ASSERT_EQ(OptReload(&a.ctx), kLayerOk);
    EXPECT_EQ(a.ctx.options, HwInfoOptions(a.info.get(), 0));
    EXPECT_EQ(a.ctx.options->NivraDW_ForceSWTLPath, 0u);
    EXPECT_EQ(a.ctx.options->TalvexSeparateStencilEnable, 0u);
    a.ctx.kind = 4;
    ASSERT_EQ(OptReload(&a.ctx), kLayerOk);
    EXPECT_EQ(a.ctx.options->NivraDW_ForceSWTLPath, 1u);
    LayerContext bare = {};
    EXPECT_EQ(OptReload(&bare), kLayerNoAdapterRecord);
}

INSTANTIATE_TEST_SUITE_P(Host, Options, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OneOpenKey" : "PerValueRequests"; });

class OptionValues : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

TEST_F(OptionValues, ReadAndWriteSingleValues) {
    LayerContext ctx = {};
    ULONG v = 99;
    EXPECT_EQ(OptReadValue(&ctx, u"NivraDW_Vsync", &v), kLayerBadArgument);
    EXPECT_EQ(v, 99u);
    fake::SetOption("NivraDW_Vsync", 0);
    EXPECT_EQ(OptReadValue(&ctx, u"NivraDW_Vsync", &v), kLayerOk);
    EXPECT_EQ(v, 0u);

    const ULONG data = 5;
    OptWriteRecord none = {1, u"NivraDW_Scratch", nullptr, 4};
    OptWriteRecord empty = {1, u"NivraDW_Scratch", &data, 0};
    OptWriteRecord good = {1, u"NivraDW_Scratch", &data, 4};
    EXPECT_EQ(OptWriteValue(&ctx, &none), kLayerBadArgument);
    EXPECT_EQ(OptWriteValue(&ctx, &empty), kLayerBadArgument);
    EXPECT_FALSE(fake::HasValue("NivraDW_Scratch"));
    EXPECT_EQ(OptWriteValue(&ctx, &good), kLayerOk);
    EXPECT_EQ(OptReadValue(&ctx, u"NivraDW_Scratch", &v), kLayerOk);
    EXPECT_EQ(v, 5u);

    ULONG field = 7;
    OptReadWithDefault(&ctx, 0, 1, u"NivraDW_Scratch2", &field);
    EXPECT_EQ(field, 7u);
    EXPECT_TRUE(fake::HasValue("NivraDW_Scratch2"));
    OptReadWithDefault(&ctx, 0, 0, u"NivraDW_Scratch3", &field);
    EXPECT_FALSE(fake::HasValue("NivraDW_Scratch3"));
}

}  // namespace
