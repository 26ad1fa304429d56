// The adapter record: creation from the private adapter information, the
// chip decision, sharing between contexts, release, allocation failures,
// and the typed access to the hardware information.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_record.h"
#include "layer/core/host_services.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/option_readers.h"
#include "nivra/chip_ids.h"
#include "nivra/escape_fence.h"
#include "nivra/shared_fence_page.h"
#include "layer/core/options.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/platform_reset.h"
#include "platform/base/registry.h"
#include "platform/win32/win32.h"
#include "tests/support/layer_heap_test.h"

namespace {

// A private adapter information block as the kernel hands it out.
struct Pai {
    uint8_t b[120] = {};
    explicit Pai(uint16_t device) {
        Put16(2, 0x5A51);
        Put16(4, device);
        Put16(6, 0x0007);   // command
        Put16(8, 0x0290);   // status
        b[10] = 0x03;       // revision
        b[11] = 0x00;       // programming interface
        b[13] = 0x03;       // base class
        b[14] = 0x10, b[15] = 0x40, b[16] = 0x80, b[17] = 0x01;
        for (int i = 0; i < 6; ++i) Put32(20 + 4 * i, 0xE0000000u + 0x1000000u * i);
        Put16(48, 0x1458);
        Put16(50, 0xD000);
        Put32(68, 0x11111111);  // copied words
        Put32(72, 0x22222222);
        Put32(76, 0x33333333);
        Put32(80, 0x42);        // bus number
        Put32(84, 0x07);        // slot
    }
    void Put16(size_t off, uint16_t v) { std::memcpy(b + off, &v, 2); }
    void Put32(size_t off, uint32_t v) { std::memcpy(b + off, &v, 4); }
};

const std::string kOptionsKey = std::string("HKLM\\") + (kWin32DefaultDisplayKey + 18);

class AdapterRecordTest : public nivra_test::LayerHeapTest {
protected:
    void TearDown() override {
        HostDestroyHeap();
        Win32Reset();
        plat::PlatformResetBase();
    }
    // A context that owns itself, as a Direct3D device's first context.
    void Init(LayerContext* ctx, LayerContext** slot, const Pai* pai, ULONG kind = kClientKindDirect3D) {
        *ctx = LayerContext{};
        ctx->kind = kind;
        ctx->host_mode = kHostModeWddm;
        ctx->marker = kLayerContextMarker;
        ctx->owner_slot = slot;
        *slot = ctx;
        ctx->private_adapter_info = pai ? pai->b : nullptr;
    }
    AdapterRecord* Create(LayerContext* ctx, uint16_t device, LayerStatus want = kLayerOk) {
        pai_ = std::make_unique<Pai>(device);
        Init(ctx, &slot_, pai_.get());
        EXPECT_EQ(CtxCreateAdapterRecord(ctx, &ctx->adapter_record), want);
        return ctx->adapter_record;
    }
    static size_t Live() { return plat::TrackedLiveCountKind("heap"); }

    LayerContext ctx_{};
    LayerContext* slot_ = nullptr;
    std::unique_ptr<Pai> pai_;
};

// ---- the chip decision ----

TEST(ChipDecisionTest, ByDeviceId) {
    struct Case {
        uint32_t device;
        uint32_t kind;
        uint32_t generation;
    };
    const Case cases[] = {
        {nivra::kDevParvexP100, 1, 1},  {nivra::kDevParvexP200, 8, 1},  {nivra::kDevParvexP210, 8, 1},
        {nivra::kDevSondrelS100, 9, 1}, {nivra::kDevSondrelS110, 9, 1}, {nivra::kDevSondrelS200, 10, 1},
        {nivra::kDevSondrelS300, 11, 1},
        {0x8E00, 0, 1},  // low byte inside the table, no kind
        {0x8E49, 0, 1},  // the table's last entry
        {0x8E4A, 0, 1},  // low byte 74: past the table
        {0x8EFF, 0, 1},
        {0xFF00, 2, 2},  {0xFFFF, 2, 2},  {nivra::kDevCModel, 2, 2},
        {nivra::kDevKetrinK100, 3, 3},  {nivra::kDevKetrinK200, 3, 3},  {nivra::kDevKetrinK300, 3, 3},
        {0x3100, 3, 3},  {0x31FF, 3, 3},  {nivra::kDevKetrinK400, 3, 3},
        {nivra::kDevMolvarM400, 4, 4},  {nivra::kDevBrenixHP, 5, 4},    {nivra::kDevBrenixHD, 6, 4},
        {nivra::kDevBrenixHD2, 6, 4},   {nivra::kDevBrenixHC, 7, 4},    {nivra::kDevBrenixEvolution, 12, 5},
        {0x4A62, 0, 0},  {0x7206, 0, 0},  {0x0000, 0, 0},  {0x8D05, 0, 0},
    };
    for (const Case& c : cases) {
        nivra::ChipDecision d = nivra::DecideChip(c.device, 0);
        EXPECT_EQ(d.kind, c.kind) << std::hex << c.device;
        EXPECT_EQ(d.generation, c.generation) << std::hex << c.device;
        EXPECT_EQ(d.device_id, c.device);
    }
}

TEST(ChipDecisionTest, ForcedSimulationCodes) {
    struct Case {
        uint32_t code;
        uint32_t kind;
        uint32_t generation;
        uint32_t device;
    };
    const Case cases[] = {
        {1, 1, 0, nivra::kDevBrenixHD}, {2, 8, 0, nivra::kDevBrenixHD},  {3, 9, 0, nivra::kDevBrenixHD},
        {4, 10, 0, nivra::kDevBrenixHD}, {5, 2, 2, 0xFFFF},              {6, 11, 0, nivra::kDevBrenixHD},
        {7, 1, 0, nivra::kDevBrenixHD}, {0xFFFFFFFF, 1, 0, nivra::kDevBrenixHD},
    };
    for (const Case& c : cases) {
        nivra::ChipDecision d = nivra::DecideChip(nivra::kDevBrenixHD, c.code);
        EXPECT_EQ(d.kind, c.kind) << c.code;
        EXPECT_EQ(d.generation, c.generation) << c.code;
        EXPECT_EQ(d.device_id, c.device) << c.code;
    }
}

TEST(ChipDecisionTest, FamiliesAndTheStartTable) {
    for (uint32_t id : {nivra::kDevParvexP100, nivra::kDevSondrelS300})
        EXPECT_EQ(nivra::ChipFamilyOf(id), nivra::kFamilyParvex);
    EXPECT_EQ(nivra::ChipFamilyOf(nivra::kDevKetrinK400), nivra::kFamilyKetrin);
    for (uint32_t id : {nivra::kDevMolvarM400, nivra::kDevBrenixHP, nivra::kDevBrenixEvolution})
        EXPECT_EQ(nivra::ChipFamilyOf(id), nivra::kFamilyMolvar);
    EXPECT_EQ(nivra::ChipFamilyOf(0x3100), nivra::kFamilyNone);
    EXPECT_EQ(nivra::ChipFamilyOf(nivra::kDevCModel), nivra::kFamilyNone);

    EXPECT_EQ(nivra::DecideChipAtStart(nivra::kDevBrenixHP).kind, 5u);
    EXPECT_EQ(nivra::DecideChipAtStart(nivra::kDevBrenixEvolution).generation, 5u);
    EXPECT_EQ(nivra::DecideChipAtStart(nivra::kDevParvexP100).kind, 3u);  // outside the table: 3, 3
    EXPECT_EQ(nivra::DecideChipAtStart(nivra::kDevParvexP100).generation, 3u);
}

// ---- creation ----

TEST_F(AdapterRecordTest, CreationCopiesTheAdapterInformationAndDecidesTheChip) {
    AdapterRecord* rec = Create(&ctx_, nivra::kDevBrenixHD);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(slot_->adapter_record, rec);
    ASSERT_EQ(rec->processor_count, 1u);
    const HwAdapterInfo& ai = rec->hw_info[0].adapter_info;
    EXPECT_EQ(ai.vendor_id, 0x5A51);
    EXPECT_EQ(ai.device_id, nivra::kDevBrenixHD);
    EXPECT_EQ(ai.id_word4, 0x0007);
    EXPECT_EQ(ai.id_word6, 0x0290);
    EXPECT_EQ(ai.revision_word, 0x0003);
    EXPECT_EQ(ai.class_word, 0x0003);
    EXPECT_EQ(ai.word12, 0x4010);
    EXPECT_EQ(ai.word14, 0x0180);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ai.bars[i], 0xE0000000u + 0x1000000u * i);
    EXPECT_EQ(ai.subsystem_vendor_id, 0x1458);
    EXPECT_EQ(ai.subsystem_id, 0xD000);
    EXPECT_EQ(ai.words64[0], 0x11111111u);
    EXPECT_EQ(ai.words64[2], 0x33333333u);
    EXPECT_EQ(ai.byte76, 0x42);
    EXPECT_EQ(ai.byte77, 0x07);
    EXPECT_EQ(ai.ranges[0].size, kHwMemRangeDefaultSize);
    EXPECT_EQ(ai.ranges[1].size, kHwMemRangeDefaultSize);

    const HwIdentity& id = rec->hw_info[0].identity;
    EXPECT_EQ(id.chip_kind, 6u);
    EXPECT_EQ(id.chip_generation, 4u);
    EXPECT_EQ(id.device_id, nivra::kDevBrenixHD);
    EXPECT_EQ(id.revision, 3u);

    EXPECT_EQ(rec->counter_a_ptr, &rec->counter_a);
    EXPECT_EQ(rec->counter_b_ptr, &rec->counter_b);
    EXPECT_EQ(ctx_.options, HwInfoOptions(&rec->hw_info[0], 0));
    EXPECT_EQ(ctx_.options->NivraDW_HWTnLEnable, 1u);  // the options were read
    EXPECT_EQ(ctx_.option_row, OptionReaderRowFor(4, 6));
    EXPECT_NE(rec->hal, nullptr);
    EXPECT_EQ(TypedBlockStatsOf(kTypedAdapterRecord).count, 1u);
    EXPECT_EQ(TypedBlockStatsOf(kTypedHwInfo).count, 1u);

    EXPECT_EQ(CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record), kLayerOk);
    EXPECT_EQ(ctx_.adapter_record, nullptr);
    EXPECT_EQ(ctx_.options, nullptr);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(AdapterRecordTest, KindNineTakesItsWordsFromTheAdapterInformation) {
    for (uint32_t word96 : {0u, 5u}) {
        pai_ = std::make_unique<Pai>(nivra::kDevSondrelS100);
        pai_->Put32(96, word96);
        pai_->Put32(100, 0xCAFE0001);
        pai_->Put32(104, 0x44332211);
        Init(&ctx_, &slot_, pai_.get());
        ASSERT_EQ(CtxCreateAdapterRecord(&ctx_, &ctx_.adapter_record), kLayerOk);
        const HwInfo& hw = ctx_.adapter_record->hw_info[0];
        EXPECT_EQ(hw.identity.chip_kind, 9u);
        EXPECT_EQ(hw.identity.kind9_word, 0xCAFE0001u);
        EXPECT_EQ(hw.identity.kind9_bytes[0], 0x11);
        EXPECT_EQ(hw.identity.kind9_bytes[3], 0x44);
        EXPECT_EQ(hw.identity.kind9_byte, word96 ? 0 : 1);
        EXPECT_EQ(hw.kind9_flag, word96 ? 1u : 0u);
        CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
    }
    EXPECT_EQ(Live(), 0u);
}

TEST_F(AdapterRecordTest, KindElevenClearsTheResetOption) {
    Create(&ctx_, nivra::kDevSondrelS300);
    EXPECT_EQ(ctx_.adapter_record->hw_info[0].identity.chip_kind, 11u);
    EXPECT_EQ(ctx_.options->NivraDW_HWReset, 0u);
    CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
    Create(&ctx_, nivra::kDevSondrelS200);
    EXPECT_EQ(ctx_.options->NivraDW_HWReset, 1u);
    CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
}

// Only the Brenix HP runs vertex programs on the chip; every adapter has
// pixel revision 1.
TEST_F(AdapterRecordTest, TheShaderCapabilityWordFollowsTheChip) {
    const std::pair<uint16_t, ULONG> cases[] = {{nivra::kDevBrenixHP, 0x12}, {nivra::kDevMolvarM400, 0x10},
                                                {nivra::kDevBrenixHD, 0x10}, {nivra::kDevBrenixHC, 0x10}};
    for (const auto& [id, word] : cases) {
        SCOPED_TRACE(id);
        Create(&ctx_, id);
        EXPECT_EQ(ctx_.adapter_record->shader_caps, word);
        CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
    }
}

TEST_F(AdapterRecordTest, SimulationOptionReplacesTheDecision) {
    plat::RegSetDword(kOptionsKey, "NivraDW_CModelCLBOnQUT", 5);
    AdapterRecord* rec = Create(&ctx_, nivra::kDevKetrinK100);
    const HwIdentity& id = rec->hw_info[0].identity;
    EXPECT_EQ(id.device_id, 0xFFFFu);
    EXPECT_EQ(id.chip_kind, 2u);
    EXPECT_EQ(id.chip_generation, 2u);
    CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);

    plat::RegSetDword(kOptionsKey, "NivraDW_CModelCLBOnQUT", 3);
    rec = Create(&ctx_, nivra::kDevKetrinK100);
    EXPECT_EQ(rec->hw_info[0].identity.chip_kind, 9u);
    EXPECT_EQ(rec->hw_info[0].identity.chip_generation, 0u);
    EXPECT_EQ(rec->hw_info[0].identity.device_id, nivra::kDevKetrinK100);
    CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
}

TEST_F(AdapterRecordTest, OpenGlContextsDropTwoOptions) {
    plat::RegSetDword(kOptionsKey, "NivraDW_ForceSWTLPath", 1);
    plat::RegSetDword(kOptionsKey, "TalvexSeparateStencilEnable", 1);
    for (ULONG kind : {kClientKindDirect3D, kClientKindOpenGL}) {
        Pai pai(nivra::kDevBrenixHC);
        Init(&ctx_, &slot_, &pai, kind);
        ASSERT_EQ(CtxCreateAdapterRecord(&ctx_, &ctx_.adapter_record), kLayerOk);
        const ULONG want = kind == kClientKindOpenGL ? 0 : 1;
        EXPECT_EQ(ctx_.options->NivraDW_ForceSWTLPath, want);
        EXPECT_EQ(ctx_.options->TalvexSeparateStencilEnable, want);
        CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
    }
}

TEST_F(AdapterRecordTest, UnknownDeviceGetsKindAndGenerationZero) {
    AdapterRecord* rec = Create(&ctx_, 0x1234);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->hw_info[0].identity.chip_kind, 0u);
    EXPECT_EQ(rec->hw_info[0].identity.chip_generation, 0u);
    CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(AdapterRecordTest, SecondContextSharesTheRecord) {
    AdapterRecord* rec = Create(&ctx_, nivra::kDevBrenixHD);
    ASSERT_NE(rec, nullptr);

    // The second context names the first as its owner; its own adapter
    // information differs and must not be read.
    Pai other(nivra::kDevKetrinK200);
    LayerContext ctx2{};
    ctx2.kind = kClientKindDirect3D;
    ctx2.host_mode = kHostModeWddm;
    ctx2.owner_slot = &slot_;
    ctx2.private_adapter_info = other.b;
    ctx_.next = &ctx2;
    ASSERT_EQ(CtxCreateAdapterRecord(&ctx2, &ctx2.adapter_record), kLayerOk);
    EXPECT_EQ(ctx2.adapter_record, rec);
    EXPECT_EQ(rec->hw_info[0].adapter_info.device_id, nivra::kDevBrenixHD);
    EXPECT_EQ(TypedBlockStatsOf(kTypedAdapterRecord).count, 1u);

    // The first release only lets go; the last one frees.
    EXPECT_EQ(CtxDestroyAdapterRecord(&ctx2, &ctx2.adapter_record), kLayerOk);
    EXPECT_EQ(ctx2.adapter_record, nullptr);
    EXPECT_TRUE(Win32IsLiveHeapBlock(rec));
    EXPECT_EQ(CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record), kLayerOk);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(AdapterRecordTest, ContextOutsideTheOwnerChainDoesNotFreeTheOwnersRecord) {
    AdapterRecord* rec = Create(&ctx_, nivra::kDevBrenixHD);
    LayerContext ctx2{};
    ctx2.host_mode = kHostModeWddm;
    ctx2.owner_slot = &slot_;
    ASSERT_EQ(CtxCreateAdapterRecord(&ctx2, &ctx2.adapter_record), kLayerOk);
    EXPECT_EQ(CtxDestroyAdapterRecord(&ctx2, &ctx2.adapter_record), kLayerOk);
    EXPECT_TRUE(Win32IsLiveHeapBlock(rec));
    EXPECT_EQ(ctx_.adapter_record, rec);
    CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(AdapterRecordTest, EveryFailedAllocationLeavesNothingBehind) {
    // How many heap allocations one creation makes.
    Create(&ctx_, nivra::kDevBrenixHD);
    const uint32_t calls = plat::FaultCalls("alloc.heap");
    CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
    ASSERT_GE(calls, 2u);
    ASSERT_EQ(Live(), 0u);

    int refused = 0;
    for (uint32_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE(n);
        plat::FaultResetAll();
        plat::FaultArm("alloc.heap", n);
        Pai pai(nivra::kDevBrenixHD);
        Init(&ctx_, &slot_, &pai);
        const LayerStatus st = CtxCreateAdapterRecord(&ctx_, &ctx_.adapter_record);
        if (n <= 2) {
            EXPECT_EQ(st, kLayerNoSpace);  // the record and the HwInfo array
        }
        if (st == kLayerNoSpace) {
            ++refused;
            EXPECT_EQ(ctx_.adapter_record, nullptr);
            EXPECT_EQ(ctx_.options, nullptr);
        } else {
            ASSERT_EQ(st, kLayerOk);  // a failure after the row's initialisation is not fatal
            CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
        }
        EXPECT_EQ(Live(), 0u);
    }
    EXPECT_GE(refused, 2);
}

TEST_F(AdapterRecordTest, ProcessorCountComesFromTheHostAdapterRecord) {
    HostAdapterRecord host{};
    host.processor_count = 2;
    HostRecord hr{0, &host};
    Pai pai(nivra::kDevBrenixHD);
    Init(&ctx_, &slot_, &pai);
    ctx_.host_record = &hr;
    ASSERT_EQ(CtxCreateAdapterRecord(&ctx_, &ctx_.adapter_record), kLayerOk);
    AdapterRecord* rec = ctx_.adapter_record;
    ASSERT_EQ(rec->processor_count, 2u);
    EXPECT_EQ(rec->hw_info[1].identity.device_id, nivra::kDevBrenixHD);
    EXPECT_EQ(rec->hw_info[1].identity.revision, 3u);
    rec->hw_info[1].adapter_info.vendor_id = 0x2222;

    HwAdapterInfo got{};
    HwInfoRequest req{kHwInfoAdapterInfo, 2, &got, sizeof got};
    EXPECT_EQ(CtxGetHwInfo(&ctx_, &req), kLayerOk);
    EXPECT_EQ(got.vendor_id, 0x2222);  // sub-index bit 1: the second processor's
    req.sub_index = 0;
    EXPECT_EQ(CtxGetHwInfo(&ctx_, &req), kLayerOk);
    EXPECT_EQ(got.vendor_id, 0x5A51);
    ULONG count = 0;
    HwInfoRequest creq{kHwInfoProcessorCount, 0, &count, sizeof count};
    CtxGetHwInfo(&ctx_, &creq);
    EXPECT_EQ(count, 2u);
    CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
    EXPECT_EQ(Live(), 0u);
}

// A host whose escape callback answers the fence-page escapes as the
// kernel-mode driver does.
struct FenceHost {
    alignas(4096) ULONG page[1024] = {};
    std::vector<ULONG> ops;
    std::vector<ULONG> released;
};
FenceHost* g_fence = nullptr;

int32_t FenceEscape(LayerContext* ctx, void* data, ULONG size) {
    if (size != sizeof(nivra::FencePageEscape)) return -1;
    auto* esc = static_cast<nivra::FencePageEscape*>(data);
    g_fence->ops.push_back(esc->Operation);
    switch (esc->Operation) {
    case nivra::kFenceEscapeMapPage:
        esc->Result = reinterpret_cast<uintptr_t>(g_fence->page);
        esc->PhysicalAddress = 0x00ABC000;
        return 0;
    case nivra::kFenceEscapeAllocSlot: esc->Result = nivra::kFenceFirstUserSlot; return 0;
    case nivra::kFenceEscapeReleaseSlot: g_fence->released.push_back(esc->Slot); return 0;
    default: return -1;
    }
}

TEST_F(AdapterRecordTest, TheAdapterFenceObjectLivesWithTheRecord) {
    FenceHost fence;
    g_fence = &fence;
    HostServices host = kHostServicesD3d;
    host.Escape = FenceEscape;
    HostInstallServices(&host);
    Pai pai(nivra::kDevBrenixHD);
    Init(&ctx_, &slot_, &pai);
    ctx_.runtime_device = 0x1000;
    ASSERT_EQ(CtxCreateAdapterRecord(&ctx_, &ctx_.adapter_record), kLayerOk);
    AdapterRecord* rec = ctx_.adapter_record;
    ASSERT_NE(rec->adapter_sync, nullptr);
    EXPECT_EQ(static_cast<SyncObject*>(rec->adapter_sync)->index, nivra::kFenceFirstUserSlot);
    EXPECT_EQ(fence.ops, (std::vector<ULONG>{nivra::kFenceEscapeMapPage, nivra::kFenceEscapeAllocSlot}));
    CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
    EXPECT_EQ(fence.released, std::vector<ULONG>{nivra::kFenceFirstUserSlot});
    EXPECT_EQ(Live(), 0u);
    HostInstallServices(nullptr);
    g_fence = nullptr;
}

TEST_F(AdapterRecordTest, UnitOutsideZeroAndOneIsRefused) {
    Pai pai(nivra::kDevBrenixHD);
    Init(&ctx_, &slot_, &pai);
    ctx_.unit = 2;
    EXPECT_EQ(CtxCreateAdapterRecord(&ctx_, &ctx_.adapter_record), kLayerBadRequest);
    EXPECT_EQ(Live(), 0u);
}

// ---- typed access ----

class HwInfoTest : public AdapterRecordTest {
protected:
    void SetUp() override {
        AdapterRecordTest::SetUp();
        rec_ = Create(&ctx_, nivra::kDevBrenixHD);
        ASSERT_NE(rec_, nullptr);
        raw_ = reinterpret_cast<uint8_t*>(&rec_->hw_info[0]);
    }
    void TearDown() override {
        CtxDestroyAdapterRecord(&ctx_, &ctx_.adapter_record);
        EXPECT_EQ(Live(), 0u);
        AdapterRecordTest::TearDown();
    }
    LayerStatus Get(ULONG type, ULONG sub, void* buf, ULONG size) {
        HwInfoRequest r{type, sub, buf, size};
        return CtxGetHwInfo(&ctx_, &r);
    }
    LayerStatus Set(ULONG type, ULONG sub, void* buf, ULONG size) {
        HwInfoRequest r{type, sub, buf, size};
        return CtxSetHwInfo(&ctx_, &r);
    }
    void SetFourthWord(ULONG block, ULONG value) {
        uint8_t f[56] = {};
        std::memcpy(f + 12, &value, 4);
        ASSERT_EQ(Set(kHwInfoFormat, block, f, sizeof f), kLayerOk);
    }
    AdapterRecord* rec_ = nullptr;
    uint8_t* raw_ = nullptr;
};

TEST_F(HwInfoTest, BlocksByType) {
    struct Case {
        ULONG type;
        ULONG sub;
        size_t offset;
        size_t bytes;
        bool get;
        bool set;
    };
    const Case cases[] = {
        {kHwInfoIdentity, 0, 0, 56, true, true},
        {kHwInfoMemRanges, 0, 280, 16, true, true},
        {kHwInfoMemRanges, 1, 296, 16, true, true},
        {kHwInfoMemRanges, 2, 280, 32, true, true},
        {kHwInfoAdapterInfo, 0, 56, 472, true, true},
        {kHwInfoThreeWords, 0, 528, 12, true, true},
        {kHwInfoCapability, 0, 544, 352, true, true},
        {kHwInfoFormat, 0, 896, 56, true, true},
        {kHwInfoFormat, 1, 952, 56, true, true},
        {kHwInfoFormat, 7, 896, 112, true, true},
        {kHwInfoState, 0, 1008, 160, true, true},
        {kHwInfoState, 1, 1168, 160, true, true},
        {kHwInfoState, 2, 1008, 320, true, true},
        {kHwInfoTwoWords, 0, 1456, 8, true, true},
        {kHwInfoParameter, 1, 1392, 64, true, true},
        {kHwInfoParameter, 3, 1328, 128, true, true},
        {kHwInfoTable, 0, 2040, 128, true, false},
        {kHwInfoWord12, 0, 2176, 4, true, false},
        {kHwInfoKind9Flag, 0, 1512, 4, true, false},
        {kHwInfoWord17, 0, 2184, 4, true, true},
        {kHwInfoWord17, 1, 2188, 4, true, true},
        {kHwInfoWord17, 2, 2184, 8, true, true},
        {kHwInfoOptions, 0, 2232, 1312, false, true},
        {kHwInfoOptions, 1, 3544, 1312, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " sub " << c.sub);
        std::vector<uint8_t> pattern(c.bytes), buf(c.bytes + 8, 0xEE);
        for (size_t i = 0; i < c.bytes; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + c.type + 1);

        // Get: the block as it stands; a short buffer gets nothing.
        std::memcpy(raw_ + c.offset, pattern.data(), c.bytes);
        EXPECT_EQ(Get(c.type, c.sub, buf.data(), static_cast<ULONG>(c.bytes - 1)), c.get ? kLayerBadArgument : kLayerOk);
        EXPECT_EQ(buf[0], 0xEE);
        EXPECT_EQ(Get(c.type, c.sub, buf.data(), static_cast<ULONG>(buf.size())), kLayerOk);
        EXPECT_EQ(std::memcmp(buf.data(), pattern.data(), c.bytes) == 0, c.get);
        EXPECT_EQ(buf[c.bytes], 0xEE);  // nothing past the block

        // Set: the block takes the buffer; a short buffer changes nothing.
        std::memset(raw_ + c.offset, 0, c.bytes);
        EXPECT_EQ(Set(c.type, c.sub, pattern.data(), static_cast<ULONG>(c.bytes - 1)),
                  c.set ? kLayerBadArgument : kLayerOk);
        EXPECT_EQ(raw_[c.offset], 0);
        EXPECT_EQ(Set(c.type, c.sub, pattern.data(), static_cast<ULONG>(c.bytes)), kLayerOk);
        EXPECT_EQ(std::memcmp(raw_ + c.offset, pattern.data(), c.bytes) == 0, c.set);
    }
}

TEST_F(HwInfoTest, DerivedWordsFromTheFormatBlocks) {
    struct Case {
        ULONG fourth;
        ULONG derived;
    };
    const Case cases[] = {{32, 3}, {0, 3}, {8, 0}, {5, 0} /* would be -1 */, {64, 7}, {0xFFFFFFF8, 0x1FFFFFFE}};
    for (const Case& c : cases) {
        for (ULONG block : {0u, 1u}) {
            SetFourthWord(block, c.fourth);
            EXPECT_EQ(rec_->hw_info[0].derived[block], c.derived) << c.fourth << " block " << block;
        }
    }

    // Type 16 sets both formats and both states through two pointers, without
    // the zero rule.
    uint8_t formats[112] = {}, states[320];
    const ULONG f0 = 0, f1 = 40;
    std::memcpy(formats + 12, &f0, 4);
    std::memcpy(formats + 56 + 12, &f1, 4);
    std::memset(states, 0x3C, sizeof states);
    void* ptrs[2] = {formats, states};
    ASSERT_EQ(Set(kHwInfoFormatAndState, 0, ptrs, sizeof ptrs), kLayerOk);
    EXPECT_EQ(rec_->hw_info[0].derived[0], 0u);
    EXPECT_EQ(rec_->hw_info[0].derived[1], 4u);
    EXPECT_EQ(rec_->hw_info[0].state[1][159], 0x3C);
    EXPECT_EQ(Set(kHwInfoFormatAndState, 0, ptrs, sizeof ptrs - 1), kLayerBadArgument);
}

TEST_F(HwInfoTest, WordsFromTheRequestItselfAndAddresses) {
    HwInfoRequest r{kHwInfoWord18, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(0x12345678)), 0};
    EXPECT_EQ(CtxSetHwInfo(&ctx_, &r), kLayerOk);
    EXPECT_EQ(rec_->hw_info[0].word18, 0x12345678u);
    r.type = kHwInfoWord19;
    r.buffer = reinterpret_cast<void*>(static_cast<uintptr_t>(1));
    EXPECT_EQ(CtxSetHwInfo(&ctx_, &r), kLayerOk);
    EXPECT_EQ(rec_->hw_info[0].word19, 1u);

    void* area = nullptr;
    EXPECT_EQ(Get(kHwInfoListArea, 0, &area, sizeof area), kLayerOk);
    EXPECT_EQ(area, rec_->hw_info[0].list_area);

    ULONG opts[328] = {};
    EXPECT_EQ(Set(kHwInfoOptions, 2, opts, sizeof opts), kLayerBadArgument);  // only units 0 and 1
    EXPECT_EQ(Get(kHwInfoIdentity, 0, nullptr, 56), kLayerBadArgument);
    EXPECT_EQ(Get(99, 0, opts, sizeof opts), kLayerOk);  // a type without an entry does nothing
    EXPECT_EQ(CtxGetHwInfo(&ctx_, nullptr), kLayerMissingPointer);
    LayerContext none{};
    HwInfoRequest q{kHwInfoIdentity, 0, opts, sizeof opts};
    EXPECT_EQ(CtxGetHwInfo(&none, &q), kLayerBadArgument);
}

TEST_F(HwInfoTest, FenceTableAndSharedPair) {
    ASSERT_NE(rec_->fence_table, nullptr);
    FenceEntry& e = rec_->fence_table[700];
    std::memset(&e, 0x77, sizeof e);
    EXPECT_EQ(Set(kHwInfoFenceTable, 0, nullptr, 0), kLayerOk);
    EXPECT_EQ(e.words[0], kSyncObjectMarker);
    EXPECT_EQ(e.words[3], 700u);
    for (int w : {2, 4, 6, 11}) EXPECT_EQ(e.words[w], 0u) << w;
    EXPECT_EQ(e.words[5], 0x77777777u);  // the other words stay

    uint64_t v = 9;
    EXPECT_EQ(Get(kHwInfoSharedFirst, 0, &v, sizeof v), kLayerOk);  // no pair: nothing
    EXPECT_EQ(v, 9u);
    uint64_t pair[2] = {0, 0};
    rec_->shared_pair = pair;
    v = 0xAAAA;
    EXPECT_EQ(Set(kHwInfoSharedSecond, 0, &v, sizeof v), kLayerOk);
    EXPECT_EQ(pair[1], 0xAAAAu);
    EXPECT_EQ(Get(kHwInfoSharedSecond, 0, &v, sizeof v), kLayerOk);
    EXPECT_EQ(v, 0xAAAAu);
    rec_->shared_pair = nullptr;
}

// Builds an entry of the first processor's list (at the head).
void AddEntry(HwInfo* hw, ULONG_PTR key) {
    void* entry = nullptr;
    void* block = nullptr;
    ASSERT_EQ(HostAllocTagged(sizeof(HwListEntry), kTagLayer, &entry), kLayerOk);
    ASSERT_EQ(HostAllocZeroed(32, kTagLayer, &block), kLayerOk);
    auto* e = static_cast<HwListEntry*>(entry);
    e->block = block;
    e->key = key;
    e->next = hw->list_head;
    if (hw->list_head) hw->list_head->previous = e;
    hw->list_head = e;
    ++hw->list_count;
}

TEST_F(HwInfoTest, RemoveListEntriesByKey) {
    HwInfo* hw = &rec_->hw_info[0];
    const size_t base = Live();
    for (ULONG_PTR key : {5, 0, 7, 5, 9}) AddEntry(hw, key);
    EXPECT_EQ(Live(), base + 10);
    EXPECT_EQ(CtxRemoveListEntries(&ctx_, 5), kLayerOk);  // key 5 and key 0
    EXPECT_EQ(hw->list_count, 2u);
    EXPECT_EQ(Live(), base + 4);
    ASSERT_NE(hw->list_head, nullptr);
    EXPECT_EQ(hw->list_head->key, 9u);
    EXPECT_EQ(hw->list_head->previous, nullptr);
    ASSERT_NE(hw->list_head->next, nullptr);
    EXPECT_EQ(hw->list_head->next->key, 7u);
    EXPECT_EQ(hw->list_head->next->previous, hw->list_head);
    EXPECT_EQ(hw->list_head->next->next, nullptr);

    // A whole-record set keeps the layer's own list links.
    std::vector<uint8_t> whole(sizeof(HwInfo), 0xAB);
    HwListEntry* head = hw->list_head;
    EXPECT_EQ(Set(kHwInfoWhole, 0, whole.data(), static_cast<ULONG>(whole.size())), kLayerOk);
    EXPECT_EQ(hw->list_head, head);
    EXPECT_EQ(hw->list_count, 2u);
    EXPECT_EQ(hw->identity.chip_kind, 0xABABABABu);

    EXPECT_EQ(CtxRemoveListEntries(&ctx_, 9), kLayerOk);
    EXPECT_EQ(CtxRemoveListEntries(&ctx_, 7), kLayerOk);
    EXPECT_EQ(hw->list_head, nullptr);
    EXPECT_EQ(hw->list_count, 0u);
    EXPECT_EQ(Live(), base);
}

TEST_F(HwInfoTest, ResetAndCounters) {
    std::memset(rec_->adapter_state, 0x5A, sizeof rec_->adapter_state);
    rec_->hw_info[0].adapter_info.ranges[1].size = 1;
    EXPECT_EQ(CtxResetAdapterRecord(&ctx_), kLayerOk);
    for (UCHAR b : rec_->adapter_state) ASSERT_EQ(b, 0);
    EXPECT_EQ(rec_->hw_info[0].adapter_info.ranges[1].size, kHwMemRangeDefaultSize);
    LayerContext none{};
    EXPECT_EQ(CtxResetAdapterRecord(&none), kLayerNoAdapterRecord);

    EXPECT_EQ(CtxGetCounterPointer(&ctx_), &rec_->counter_a);
    ULONG shared = 3;
    EXPECT_EQ(CtxSetCounterPointer(&ctx_, &shared), kLayerOk);
    EXPECT_EQ(CtxGetCounterPointer(&ctx_), &shared);
    EXPECT_EQ(CtxSetCounterPointer(&ctx_, nullptr), kLayerOk);
    EXPECT_EQ(CtxGetCounterPointer(&ctx_), &rec_->counter_a);
    EXPECT_EQ(CtxIsCounterBZero(&ctx_), 1u);
    rec_->counter_b = 2;
    EXPECT_EQ(CtxIsCounterBZero(&ctx_), 0u);
    EXPECT_EQ(CtxGetContextCountAddress(&ctx_), &rec_->context_count);
}

}  // namespace
