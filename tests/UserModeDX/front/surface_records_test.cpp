// The front end's surface records: queries and sets by id, descriptions
// for the host, dirty regions, and the requests forwarded to the manager.
#include <gtest/gtest.h>

#include <vector>

#include "UserModeDX/front/surface_records.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"
#include "layer/surface/format_codes.h"

namespace {

// Exercises the surface records on plain structures, with no device behind them. Fixture fills one
// surface with distinct values, so that a query or set that reaches the wrong field shows up as a
// wrong number. Requests adds a layer context whose surface manager row points at small logging
// functions, and the tests compare the order of the calls, the flags passed and the value
// returned. The logs are globals, which Requests empties before each test.
uint64_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct Fixture : testing::Test {
    SurfaceObject s{}, parent{}, companion{};
    SurfaceShadowRecord shadow{};
    int pixels = 0, parent_pixels = 0, info = 0;
    void SetUp() override {
        s.requested_pitch = 640;
        s.data = &pixels;
        s.kind_flags = 0x20;
        s.width = 160;
        s.height = 120;
        s.format = LF_A8R8G8B8;
        s.manager_slot = 7;
        s.location = kSurfLocationLocal;
        s.info_word = 9;
        s.info_record = &info;
        s.video_offset = 0x1000;
        // The dimension is stored shifted inside layout_bits, while query id 13 returns it shifted
        // back down as plain kSurfDimVolume.
        s.layout_bits = kSurfDimVolume << kSurfLayoutDimShift;
        s.pitch_bytes = 704;
        s.aligned_width = 176;
        s.aligned_height = 128;
        s.word444 = 444;
        s.kind_flags2 = 0x23;
        parent.data = &parent_pixels;
    }
    // Puts a marker in the value before the query, so an id that writes nothing is told apart from
    // one that writes 0. The call must succeed in both cases.
    uint64_t Query(ULONG id, uint64_t start = 0xDEAD) {
        SurfaceInfoRecord r{&s, id, start};
        EXPECT_EQ(QuerySurfaceInfo(nullptr, &r), kLayerOk);
        return r.value;
    }
};

TEST_F(Fixture, QueryById) {
    struct Case {
        ULONG id;
        uint64_t value;
    };
    // No parent, companion or shadow record is attached yet, so ids 11, 19, 20, 21 and 25 must
    // give 0 and not follow a null pointer. Ids 1 and 24 both give the data address here.
    const Case cases[] = {
        {0, 640}, {1, Addr(&pixels)}, {2, 0x20}, {3, 160}, {4, 120}, {5, LF_A8R8G8B8}, {6, Addr(s.rect_block)},
        {7, 7}, {8, kSurfLocationLocal}, {9, 9}, {10, Addr(&info)}, {11, 0}, {12, 0x1000}, {13, kSurfDimVolume},
        {14, 704}, {15, 176}, {16, 128}, {19, 0}, {20, 0}, {21, 0}, {22, 444}, {23, 0x23}, {24, Addr(&pixels)},
        {25, 0},
        // Ids that leave the value as it was.
        {17, 0xDEAD}, {18, 0xDEAD}, {26, 0xDEAD}, {1000, 0xDEAD},
    };
    for (const Case& c : cases) EXPECT_EQ(Query(c.id), c.value) << c.id;

    // With a parent, a companion and a shadow record.
    s.parent = &parent;
    companion.width = 33;
    companion.height = 44;
    s.companion = &companion;
    // Id 21 reads this word and id 25 the filled flag, both through the surface's shadow_record
    // pointer.
    shadow.word[kShadowUseWord] = 5;
    shadow.shadow_filled = 1;
    s.shadow_record = &shadow;
    EXPECT_EQ(Query(11), Addr(&parent_pixels));
    EXPECT_EQ(Query(19), 33u);
    EXPECT_EQ(Query(20), 44u);
    EXPECT_EQ(Query(21), 5u);
    EXPECT_EQ(Query(25), 1u);

    // A missing surface is the one case here that returns an error; an unknown id still returns
    // kLayerOk.
    SurfaceInfoRecord none{nullptr, 3, 0};
    EXPECT_EQ(QuerySurfaceInfo(nullptr, &none), kLayerBadArgument);
}

TEST_F(Fixture, HalfPitchPlanarCodesReportHalfTheirPitch) {
    // The requested pitch is 640, so these two codes report 640 / 2 = 320, while LF_NV12 reports
    // it whole.
    for (ULONG code : {LF_NV21, LF_KM40}) {
        s.format = code;
        EXPECT_EQ(Query(0), 320u) << code;
    }
    s.format = LF_NV12;
    EXPECT_EQ(Query(0), 640u);
}

TEST_F(Fixture, SetById) {
    int host = 0, record = 0;
    // Ids 2 and 23 add bits to what is there: 0x20 becomes 0x1000020, and 0x23 becomes 0x423 once
    // the bit above 32 has been dropped. Ids 7, 9, 10 and 17 replace the old value.
    const SurfaceInfoRecord sets[] = {
        {&s, 2, 0x1000000},  {&s, 23, 0x100000000ull | 0x400}, {&s, 7, 70},  {&s, 9, 90},
        {&s, 10, Addr(&record)}, {&s, 17, Addr(&host)},        {&s, 3, 999}, {&s, 30, 1},
    };
    // Iterates by value because the call takes a pointer to a record that is not const. Ids 3 and
    // 30 also return kLayerOk, so success does not mean that anything was stored.
    for (SurfaceInfoRecord r : sets) EXPECT_EQ(SetSurfaceInfo(nullptr, &r), kLayerOk);
    EXPECT_EQ(s.kind_flags, 0x1000020u);      // ORed
    EXPECT_EQ(s.kind_flags2, 0x423u);         // ORed, low word only
    EXPECT_EQ(s.manager_slot, 70u);
    EXPECT_EQ(s.info_word, 90u);
    EXPECT_EQ(s.info_record, &record);
    EXPECT_EQ(s.host_record, &host);
    EXPECT_EQ(s.width, 160u);                 // not settable
}

TEST_F(Fixture, DescribeForTheHost) {
    struct Case {
        ULONG format;
        ULONG layout_byte;
        ULONG element_class;
        ULONG rotation;
    };
    // Layout bytes 3, 16 and 19 stand for 180, 90 and 270 degrees, and the others here, such as 5,
    // give 0. The element class follows the format alone.
    const Case cases[] = {
        {LF_DXT1, 0, 0, 0},       {LF_P8, 3, 1, 180},      {LF_DXT23, 16, 4, 90}, {LF_DXT45, 19, 4, 270},
        {LF_DXT_20808, 0, 4, 0},  {LF_R5G6B5, 5, 2, 0},    {LF_B8G8R8, 0, 3, 0},  {LF_A8R8G8B8, 0, 3, 0},
    };
    s.word80 = 80;
    s.kind_flags = kSurfKindTiled;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        s.format = c.format;
        s.layout_bits = c.layout_byte << kSurfLayoutByteShift;
        HostSurfaceDescription d{};
        // A nonzero value planted to prove that the call clears the field.
        d.reserved = 77;
        ASSERT_EQ(DescribeSurfaceForHost(nullptr, &s, &d), kLayerOk);
        EXPECT_EQ(d.reserved, 0u);
        EXPECT_EQ(d.tiled, 1u);
        EXPECT_EQ(d.element_class, c.element_class);
        EXPECT_EQ(d.rotation, c.rotation);
        EXPECT_EQ(d.pitch_bytes, 704u);
        EXPECT_EQ(d.video_offset, 0x1000u);
        EXPECT_EQ(d.word80, 80u);
        EXPECT_EQ(d.aligned_width, 176u);
        EXPECT_EQ(d.aligned_height, 128u);
    }
}

TEST_F(Fixture, DirtyRegionsAndLevelOfDetail) {
    s.layout_bits = 0;
    // Starts at a value that is neither answer, so the function has to write 0 itself.
    ULONG has = 9;
    HasSurfaceDirtyRegion(&s, &has);
    EXPECT_EQ(has, 0u);
    SetSurfaceDirtyRegion(&s, 11, 22);
    EXPECT_EQ(s.word436, 11u);
    EXPECT_EQ(s.word440, 22u);
    // Setting a region raises both bits, but clearing it drops only the dirty-region bit. Bit 17
    // stays until a level-of-detail call removes it.
    EXPECT_EQ(s.layout_bits, kSurfLayoutDirtyRegion | kSurfLayoutBit17);
    HasSurfaceDirtyRegion(&s, &has);
    EXPECT_EQ(has, 1u);
    ClearSurfaceDirtyRegion(&s);
    EXPECT_EQ(s.layout_bits, kSurfLayoutBit17);

    // A texture with a level of 0 or more only clears bit 17.
    SurfaceLodRecord lod{&s, 1, 2, 0};
    SetSurfaceLod(&lod);
    EXPECT_EQ(s.layout_bits, 0u);
    EXPECT_EQ(s.word436, 11u);
    lod.value = -1;  // a negative level records the region
    SetSurfaceLod(&lod);
    EXPECT_EQ(s.word436, 1u);
    EXPECT_EQ(s.layout_bits, kSurfLayoutDirtyRegion | kSurfLayoutBit17);
    s.kind_flags = kSurfKindRenderTarget;  // not a texture: records it whatever the level
    lod = {&s, 5, 6, 3};
    SetSurfaceLod(&lod);
    EXPECT_EQ(s.word440, 6u);

    SurfaceObject next{};
    s.next = &next;
    SurfaceNextRecord n{&s, nullptr};
    GetNextSurfaceInRecord(&n);
    EXPECT_EQ(n.out, &next);
}

// ---- requests forwarded to the manager ----

std::vector<std::string> g_calls;
// Grows in step with g_calls for the functions that take flags. Slot 38 takes none and adds
// nothing here.
std::vector<ULONG> g_flags;
LONG g_side = 0;
// Returns a number of its own, so that a test can see the manager's result handed back unchanged.
ULONG Slot9(LayerContext*, void* r) {
    g_calls.push_back("slot 9");
    g_flags.push_back(static_cast<SurfaceRequest*>(r)->flags);
    return 21;
}
// Also notes the engine state in force during the copy, because the caller restores it before
// returning and a test could not see it afterwards.
ULONG Slot39(LayerContext* ctx, void*, ULONG flags) {
    g_calls.push_back("slot 39");
    g_flags.push_back(flags);
    g_side = ctx->current_3d ? ctx->current_3d->engine_state : 0;
    return 39;
}
ULONG Slot50(LayerContext*, SurfaceObject*, ULONG flags) {
    g_calls.push_back("slot 50");
    g_flags.push_back(flags);
    return 0;
}
ULONG Slot38(LayerContext*, SurfaceObject*) {
    g_calls.push_back("slot 38");
    return 38;
}

// Only four entries of the row are filled. The rest stay null through value initialisation, which
// gives the forwarder test its missing slots.
struct Requests : Fixture {
    SurfaceManagerRow row{};
    SurfaceManager sm{};
    LayerContext ctx{};
    Hw3DContext hw{};
    void SetUp() override {
        // Must run as well, since this override would otherwise leave the surface unfilled.
        Fixture::SetUp();
        g_calls.clear();
        g_flags.clear();
        row.SmBltExtra9 = Slot9;
        row.SmCopyRegion = Slot39;
        row.SmSyncLinkedCopy = Slot50;
        row.SmSurfaceHook38 = Slot38;
        sm.row = &row;
        ctx.surface_manager = &sm;
    }
};

TEST_F(Requests, RotationBitsByTheLayoutByte) {
    const std::pair<ULONG, ULONG> cases[] = {{3, 0x8000}, {16, 0x4000}, {19, 0x10000}, {0, 0}, {4, 0}};
    for (const auto& [byte, bit] : cases) {
        s.layout_bits = byte << kSurfLayoutByteShift;
        // The request's own flag 0x1 must survive, so byte 3 gives 0x8001 and byte 0 leaves 0x1.
        SurfaceRequest r{&s, 0x1};
        EXPECT_EQ(RotateSurfaceRequest(&ctx, &r), 21u);
        EXPECT_EQ(r.flags, 0x1 | bit) << byte;
    }
    EXPECT_EQ(g_calls.size(), 5u);
}

TEST_F(Requests, CopyWithoutALinkedAdapterIsSlot39Alone) {
    SurfaceRequest r{&s, 0};
    EXPECT_EQ(CopySurfaceRegion(&ctx, &r, 6), 39u);  // no 3D context
    ctx.current_3d = &hw;
    hw.linked_mode = kHw3DLinkedNone;
    EXPECT_EQ(CopySurfaceRegion(&ctx, &r, 6), 39u);
    // Linked by alternate frames, but already current on the active side.
    hw.linked_mode = kHw3DLinkedAlternate;
    hw.engine_state = kHw3DEngineFirst;
    s.kind_flags = kSurfKindKernelShared;
    s.layout_bits = kSurfDim2D << kSurfLayoutDimShift;
    // The first engine is active and the surface is current on GPU 0, so no sync comes before the
    // copy. With kSurfFlagGpu1 in the same set-up, two slot 50 calls do, as the next test shows.
    s.flags = kSurfFlagGpu0;
    EXPECT_EQ(CopySurfaceRegion(&ctx, &r, 6), 39u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"slot 39", "slot 39", "slot 39"}));
}

// The bit of sync_flags that marks a resolve still to be done. The tests set a low bit beside it
// to show that the rest of the word is kept.
constexpr ULONG kPendingResolve = 1u << 21;

TEST_F(Requests, LinkedCopiesAreSyncedAndTheCopyRunsOnEveryProcessor) {
    ctx.current_3d = &hw;
    hw.linked_mode = kHw3DLinkedSplit;
    hw.engine_state = kHw3DEngineSecond;
    s.kind_flags = kSurfKindTexture | kSurfKindLaterLevel;
    SurfaceRequest r{&s, 0};
    EXPECT_EQ(CopySurfaceRegion(&ctx, &r, 6), 39u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"slot 50", "slot 50", "slot 39"}));
    // The first sync carries bits 16 and 18 (0x10000 + 0x40000), the second carries 0, and the 6
    // is the caller's flags reaching the copy unchanged.
    EXPECT_EQ(g_flags, (std::vector<ULONG>{0x50000, 0, 6}));
    // During the copy the state covers both engines, although the second alone was selected before
    // the call.
    EXPECT_EQ(g_side, kHw3DEngineBoth);
    EXPECT_EQ(hw.engine_state, kHw3DEngineSecond);  // restored
    // A pending resolve of the surface's sync count runs once and is cleared;
    // an unlinked copy leaves it pending.
    s.sync_flags = kPendingResolve | 1;
    CopySurfaceRegion(&ctx, &r, 6);
    EXPECT_EQ(s.sync_flags, 1u);
    hw.linked_mode = kHw3DLinkedNone;
    s.sync_flags = kPendingResolve;
    CopySurfaceRegion(&ctx, &r, 6);
    EXPECT_EQ(s.sync_flags, kPendingResolve);
    hw.linked_mode = kHw3DLinkedSplit;

    // A cube map: one call with bit 17, and bit 18 from kind bit 16.
    g_calls.clear();
    g_flags.clear();
    s.kind_flags = kSurfKindCubeMap | kSurfKindLaterLevel;
    CopySurfaceRegion(&ctx, &r, 1);
    // 0x60000 is bit 17 plus bit 18; the 1 belongs to the copy that follows.
    EXPECT_EQ(g_flags, (std::vector<ULONG>{0x60000, 1}));
    // Alternate frames with the surface not current on the active side.
    g_calls.clear();
    hw.linked_mode = kHw3DLinkedAlternate;
    hw.engine_state = kHw3DEngineFirst;
    s.kind_flags = kSurfKindKernelShared;
    s.layout_bits = kSurfDim2D << kSurfLayoutDimShift;
    s.flags = kSurfFlagGpu1;
    CopySurfaceRegion(&ctx, &r, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"slot 50", "slot 50", "slot 39"}));
}

TEST_F(Requests, ForwardersReachTheirSlots) {
    EXPECT_EQ(CallSurfaceManagerSlot38(&ctx, &s), 38u);
    // An empty entry in the row and a null context both give 0 without a call.
    EXPECT_EQ(CallSurfaceManagerSlot16(&ctx, &s), 0u);  // no slot
    EXPECT_EQ(CallSurfaceManagerSlot38(nullptr, &s), 0u);
    ULONG lag = 5;
    EXPECT_EQ(CallSurfaceManagerSlot11(&ctx, &lag), 0u);
    SurfaceRequest r{&s, 0};
    EXPECT_EQ(PresentSurfaceRequest(&ctx, &r), 0u);  // slot 8 missing in this row
    // One entry proves that the call with the null context never reached the slot.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"slot 38"}));
}

}  // namespace
