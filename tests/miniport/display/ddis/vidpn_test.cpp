// The VidPN callbacks of a driver without a mode list, called through the
// driver's table: the statuses for the empty and other VidPNs, the source
// and target checks, the scan-out address on the chip's registers and the
// visibility on the sequencer's screen-off bit.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "miniport/display/outputs/children.h"
#include "miniport/display/scanout/scanout.h"
#include "miniport/display/power/screen.h"
#include "miniport/display/scanout/vidpn.h"
#include "platform/dxgkrnl/dxgk_display.h"
#include "tests/miniport/display/ddis/ddis_fixture.h"

namespace ddi_test {
namespace {

// Any VidPN the kernel built with paths in it.
const D3DKMDT_HVIDPN kSomeVidPn = reinterpret_cast<D3DKMDT_HVIDPN>(0x1234);

// Fixture that starts each test with a single view, so that source 0 is the only valid source. A
// test that needs source 1 calls AddSecondView and thereby makes the same request valid, which is
// how the tables tell a missing source from a wrong one.
class VidPnTest : public DdiTest {
protected:
    // The base set-up runs first because Hw() is used right after it. The view it put in place is
    // remembered and then detached.
    void SetUp() override {
        DdiTest::SetUp();
        saved_view1_ = Hw()->view1;
        Hw()->view1 = nullptr;
    }
    // Puts the saved view back before the base tear-down, in the reverse order of SetUp, so the
    // base class finds the adapter as it left it.
    void TearDown() override {
        Hw()->view1 = saved_view1_;
        DdiTest::TearDown();
    }
    // A second view driving source 1 on controller 1.
    void AddSecondView() {
        // The neighbouring context becomes the second view. It has to share the first view's
        // hardware state, since both drive the same chip, and it gets its own source and
        // controller numbers. Setting view1 last makes the view visible to the driver only when it
        // is filled in.
        AdapterContext* second = Ctx() + 1;
        second->hw = Hw();
        second->display.vidpn_source_id = 1;
        second->display.controller = 1;
        Hw()->view1 = second;
    }

    AdapterContext* saved_view1_ = nullptr;
};

TEST_F(VidPnTest, EverySlotIsRegistered) {
    struct Slot {
        const char* name;
        // The callbacks have different signatures, so they are held as untyped pointers to fit one
        // table. Comparing with the routine itself, and not only with null, catches a slot that
        // was given another callback.
        const void* registered;
        const void* routine;
    };
    const Slot slots[] = {
        {"IsSupportedVidPn", reinterpret_cast<const void*>(table->DxgkDdiIsSupportedVidPn),
         reinterpret_cast<const void*>(&DxgkDdiIsSupportedVidPn)},
        {"RecommendFunctionalVidPn", reinterpret_cast<const void*>(table->DxgkDdiRecommendFunctionalVidPn),
         reinterpret_cast<const void*>(&DxgkDdiRecommendFunctionalVidPn)},
        {"EnumVidPnCofuncModality", reinterpret_cast<const void*>(table->DxgkDdiEnumVidPnCofuncModality),
         reinterpret_cast<const void*>(&DxgkDdiEnumVidPnCofuncModality)},
        {"SetVidPnSourceAddress", reinterpret_cast<const void*>(table->DxgkDdiSetVidPnSourceAddress),
         reinterpret_cast<const void*>(&DxgkDdiSetVidPnSourceAddress)},
        {"SetVidPnSourceVisibility", reinterpret_cast<const void*>(table->DxgkDdiSetVidPnSourceVisibility),
         reinterpret_cast<const void*>(&DxgkDdiSetVidPnSourceVisibility)},
        {"CommitVidPn", reinterpret_cast<const void*>(table->DxgkDdiCommitVidPn),
         reinterpret_cast<const void*>(&DxgkDdiCommitVidPn)},
        {"UpdateActiveVidPnPresentPath", reinterpret_cast<const void*>(table->DxgkDdiUpdateActiveVidPnPresentPath),
         reinterpret_cast<const void*>(&DxgkDdiUpdateActiveVidPnPresentPath)},
        {"RecommendVidPnTopology", reinterpret_cast<const void*>(table->DxgkDdiRecommendVidPnTopology),
         reinterpret_cast<const void*>(&DxgkDdiRecommendVidPnTopology)},
    };
    for (const Slot& s : slots) {
        EXPECT_NE(s.registered, nullptr) << s.name;
        EXPECT_EQ(s.registered, s.routine) << s.name;
    }
}

TEST_F(VidPnTest, IsSupportedOnlyForTheEmptyVidPn) {
    struct Case {
        D3DKMDT_HVIDPN vidpn;
        BOOLEAN supported;
    };
    // Only the empty VidPN is supported. Any other handle gets FALSE, and the handle used here
    // points at nothing real, so the driver must decide by its value without looking behind it.
    const Case cases[] = {{D3DKMDT_HVIDPN_EMPTY, TRUE}, {kSomeVidPn, FALSE}};
    for (const Case& c : cases) {
        // 0x55 is neither TRUE nor FALSE, so an answer that was never written cannot pass for one.
        DXGKARG_ISSUPPORTEDVIDPN args{c.vidpn, 0x55};
        // An unsupported VidPN is no error: the call succeeds and the answer is in the field.
        EXPECT_EQ(table->DxgkDdiIsSupportedVidPn(Ctx(), &args), STATUS_SUCCESS) << c.vidpn;
        EXPECT_EQ(args.IsVidPnSupported, c.supported) << c.vidpn;
    }
    DXGKARG_ISSUPPORTEDVIDPN args{D3DKMDT_HVIDPN_EMPTY, 0x55};
    EXPECT_EQ(table->DxgkDdiIsSupportedVidPn(nullptr, &args), STATUS_INVALID_PARAMETER);
    // With no adapter the call fails and the answer keeps its filler.
    EXPECT_EQ(args.IsVidPnSupported, 0x55);
    EXPECT_EQ(table->DxgkDdiIsSupportedVidPn(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
}

TEST_F(VidPnTest, StatusesByCase) {
    const DXGKARG_RECOMMENDFUNCTIONALVIDPN recommend{0, nullptr, kSomeVidPn};
    const DXGKARG_RECOMMENDVIDPNTOPOLOGY topology{kSomeVidPn, 0, 0};
    const DXGKARG_COMMITVIDPN commit_empty{D3DKMDT_HVIDPN_EMPTY, 0, 0, 0};
    const DXGKARG_COMMITVIDPN commit_other{kSomeVidPn, 0, 0, 0};
    // Takes the adapter as a parameter so that a row can pass null, and leaves the pivot, source
    // and target to the row because which of them is checked depends on the pivot.
    auto enumerate = [&](HANDLE adapter, ULONG pivot, ULONG source, ULONG target) {
        const DXGKARG_ENUMVIDPNCOFUNCMODALITY args{kSomeVidPn, pivot, source, target};
        return table->DxgkDdiEnumVidPnCofuncModality(adapter, &args);
    };
    // Builds a path from source to target; the remaining fields are the same in each row that uses
    // it.
    auto update = [&](HANDLE adapter, ULONG source, ULONG target) {
        const DXGKARG_UPDATEACTIVEVIDPNPRESENTPATH args{{source, target, 1, 0, 0}};
        return table->DxgkDdiUpdateActiveVidPnPresentPath(adapter, &args);
    };
    AdapterContext* const ctx = Ctx();
    struct Case {
        const char* what;
        bool second_view;
        // Holds a whole call, so that callbacks with different argument structures share one
        // table. The lambdas capture the locals above by reference, which works because they are
        // run within this function.
        std::function<NTSTATUS()> call;
        NTSTATUS want;
    };
    // The enumerate rows show which identifiers count for each pivot. Without a pivot neither is
    // checked, so 7 and 7 pass. The source pivot ignores target 7 and the target pivot ignores
    // source 9. A pivot on rotation still needs a valid source. Pivot values outside the known
    // ones are refused at both ends, 0 as uninitialised and 6 as one past the last. Source 1 is
    // valid only with a second view, and source 2 is refused even then.
    const Case cases[] = {
        {"recommend functional", false, [&] { return table->DxgkDdiRecommendFunctionalVidPn(ctx, &recommend); },
         STATUS_GRAPHICS_NO_RECOMMENDED_FUNCTIONAL_VIDPN},
        {"recommend functional, no args", false, [&] { return table->DxgkDdiRecommendFunctionalVidPn(ctx, nullptr); },
         STATUS_INVALID_PARAMETER},
        {"recommend functional, no adapter", false,
         [&] { return table->DxgkDdiRecommendFunctionalVidPn(nullptr, &recommend); }, STATUS_INVALID_PARAMETER},
        {"recommend topology", false, [&] { return table->DxgkDdiRecommendVidPnTopology(ctx, &topology); },
         STATUS_GRAPHICS_NO_RECOMMENDED_VIDPN_TOPOLOGY},
        {"recommend topology, no args", false, [&] { return table->DxgkDdiRecommendVidPnTopology(ctx, nullptr); },
         STATUS_INVALID_PARAMETER},
        {"recommend topology, no adapter", false,
         [&] { return table->DxgkDdiRecommendVidPnTopology(nullptr, &topology); }, STATUS_INVALID_PARAMETER},
        {"commit the empty VidPN", false, [&] { return table->DxgkDdiCommitVidPn(ctx, &commit_empty); },
         STATUS_SUCCESS},
        {"commit a VidPN with paths", false, [&] { return table->DxgkDdiCommitVidPn(ctx, &commit_other); },
         STATUS_NOT_SUPPORTED},
        {"commit, no args", false, [&] { return table->DxgkDdiCommitVidPn(ctx, nullptr); }, STATUS_INVALID_PARAMETER},
        {"commit, no adapter", false, [&] { return table->DxgkDdiCommitVidPn(nullptr, &commit_empty); },
         STATUS_INVALID_PARAMETER},
        {"enumerate, no pivot", false, [&] { return enumerate(ctx, D3DKMDT_EPT_NOPIVOT, 7, 7); }, STATUS_SUCCESS},
        {"enumerate, source 0", false, [&] { return enumerate(ctx, D3DKMDT_EPT_VIDPNSOURCE, 0, 7); },
         STATUS_SUCCESS},
        {"enumerate, source 1 alone", false, [&] { return enumerate(ctx, D3DKMDT_EPT_VIDPNSOURCE, 1, 7); },
         STATUS_INVALID_PARAMETER},
        {"enumerate, source 1 of a second view", true,
         [&] { return enumerate(ctx, D3DKMDT_EPT_VIDPNSOURCE, 1, 7); }, STATUS_SUCCESS},
        {"enumerate, source 2", true, [&] { return enumerate(ctx, D3DKMDT_EPT_VIDPNSOURCE, 2, 7); },
         STATUS_INVALID_PARAMETER},
        {"enumerate, target", false, [&] { return enumerate(ctx, D3DKMDT_EPT_VIDPNTARGET, 9, kChildUidDvi); },
         STATUS_SUCCESS},
        {"enumerate, unknown target", false, [&] { return enumerate(ctx, D3DKMDT_EPT_VIDPNTARGET, 0, 0x5A510003); },
         STATUS_INVALID_PARAMETER},
        {"enumerate, scaling of a path", false,
         [&] { return enumerate(ctx, D3DKMDT_EPT_SCALING, 0, kChildUidCrt); }, STATUS_SUCCESS},
        {"enumerate, rotation of a bad source", false,
         [&] { return enumerate(ctx, D3DKMDT_EPT_ROTATION, 1, kChildUidCrt); }, STATUS_INVALID_PARAMETER},
        {"enumerate, uninitialised pivot", false, [&] { return enumerate(ctx, D3DKMDT_EPT_UNINITIALIZED, 0, 0); },
         STATUS_INVALID_PARAMETER},
        {"enumerate, pivot past the last", false, [&] { return enumerate(ctx, 6, 0, 0); }, STATUS_INVALID_PARAMETER},
        {"enumerate, no args", false, [&] { return table->DxgkDdiEnumVidPnCofuncModality(ctx, nullptr); },
         STATUS_INVALID_PARAMETER},
        {"enumerate, no adapter", false, [&] { return enumerate(nullptr, D3DKMDT_EPT_NOPIVOT, 0, 0); },
         STATUS_INVALID_PARAMETER},
        {"update path 0 to the CRT", false, [&] { return update(ctx, 0, kChildUidCrt); }, STATUS_SUCCESS},
        {"update path of source 1 alone", false, [&] { return update(ctx, 1, kChildUidCrt); },
         STATUS_INVALID_PARAMETER},
        {"update path of source 1, second view", true, [&] { return update(ctx, 1, kChildUidDvi); },
         STATUS_SUCCESS},
        {"update path to no child", false, [&] { return update(ctx, 0, 0); }, STATUS_INVALID_PARAMETER},
        {"update path, no args", false,
         [&] { return table->DxgkDdiUpdateActiveVidPnPresentPath(ctx, nullptr); }, STATUS_INVALID_PARAMETER},
        {"update path, no adapter", false, [&] { return update(nullptr, 0, kChildUidCrt); },
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Detaches the view a previous row may have added, so that each row's second_view alone
        // decides whether source 1 exists.
        Hw()->view1 = nullptr;
        if (c.second_view) AddSecondView();
        chip->TraceClear();
        EXPECT_EQ(c.call(), c.want) << c.what;
        EXPECT_TRUE(Writes().empty()) << c.what;  // none of these touches the chip
    }
}

TEST_F(VidPnTest, ArgumentChecksOfAnAdapterNotStarted) {
    // The context is there but its hardware state is not. The arguments below are otherwise well
    // formed, so a refusal can come only from the adapter, and each callback has to check for the
    // state before it reads the views or the display fields through it.
    auto blank = std::make_unique<AdapterContext>();  // no hardware state, as before start
    const DXGKARG_ENUMVIDPNCOFUNCMODALITY enumerate{kSomeVidPn, D3DKMDT_EPT_NOPIVOT, 0, 0};
    const DXGKARG_UPDATEACTIVEVIDPNPRESENTPATH update{{0, kChildUidCrt, 1, 0, 0}};
    const DXGKARG_SETVIDPNSOURCEADDRESS address{0, 1, MakePhysical(0x100000), nullptr, 0};
    const DXGKARG_SETVIDPNSOURCEVISIBILITY visibility{0, TRUE};
    // The same request without a pivot succeeds on a started adapter in StatusesByCase, so here it
    // is the missing hardware state that is refused.
    EXPECT_EQ(table->DxgkDdiEnumVidPnCofuncModality(blank.get(), &enumerate), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(table->DxgkDdiUpdateActiveVidPnPresentPath(blank.get(), &update), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(table->DxgkDdiSetVidPnSourceAddress(blank.get(), &address), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(table->DxgkDdiSetVidPnSourceVisibility(blank.get(), &visibility), STATUS_INVALID_PARAMETER);
}

TEST_F(VidPnTest, SourceAddressReachesTheControllersAddressRegister) {
    // The mode in force on both controllers: its pitch and format stay.
    DisplayHwState& d = Hw()->display;
    for (uint32_t c = 0; c < 2; ++c) {
        d.scanout_format[c] = 0x3404;
        d.scanout_format_set[c] = 1;
        d.scanout_pitch[c] = 4096;
    }
    struct Case {
        const char* what;
        bool second_view;
        ULONG source;
        int64_t address;
        NTSTATUS want;
        std::vector<std::string> writes;
    };
    // Controller 0 takes half the address: 0x200000 is written as 0x100000 and 0xFFFFFFFE as
    // 0x7FFFFFFF. Controller 1 takes it unchanged. The address must fit in 32 bits, and the check
    // has to be made on the full 64: the lower half of -2 is 0xFFFFFFFE, the very address accepted
    // two rows into the table, and the lower half of 0x100000000 is 0.
    const Case cases[] = {
        {"source 0", false, 0, 0x200000, STATUS_SUCCESS,
         {"W32 0x41C, 0x110000", "W32 0x420, 0x12000000", "W32 0x214, 0x100000"}},
        {"source 0, highest address", false, 0, 0xFFFFFFFE, STATUS_SUCCESS,
         {"W32 0x41C, 0x110000", "W32 0x420, 0x12000000", "W32 0x214, 0x7FFFFFFF"}},
        {"source 1 of a second view", true, 1, 0x300000, STATUS_SUCCESS,
         {"W32 0x41C, 0x110000", "W32 0x420, 0x12000000", "W32 0x218, 0x300000"}},
        {"source 1 alone", false, 1, 0x300000, STATUS_INVALID_PARAMETER, {}},
        {"source 2", true, 2, 0x300000, STATUS_INVALID_PARAMETER, {}},
        {"address past 32 bits", false, 0, 0x100000000LL, STATUS_INVALID_PARAMETER, {}},
        {"negative address", false, 0, -2, STATUS_INVALID_PARAMETER, {}},
    };
    for (const Case& c : cases) {
        Hw()->view1 = nullptr;
        if (c.second_view) AddSecondView();
        chip->TraceClear();
        // The cast turns the negative row into a very large unsigned address, which is how it
        // reaches the driver.
        const DXGKARG_SETVIDPNSOURCEADDRESS args{c.source, 1, MakePhysical(static_cast<uint64_t>(c.address)),
                                                 nullptr, 0};
        EXPECT_EQ(table->DxgkDdiSetVidPnSourceAddress(Ctx(), &args), c.want) << c.what;
        EXPECT_EQ(Writes(), c.writes) << c.what;
        if (c.want == STATUS_SUCCESS) {
            // The record keeps the address as it was passed, not the halved register value. The
            // source number can serve as the index because source 0 is on controller 0 and source
            // 1 on controller 1 in these rows.
            EXPECT_EQ(d.scanout_address[c.source], static_cast<uint32_t>(c.address)) << c.what;
            EXPECT_EQ(d.scanout_pitch[c.source], 4096u) << c.what;
            EXPECT_EQ(d.scanout_format[c.source], 0x3404u) << c.what;
        }
    }
    // The registers still hold the last accepted address of each controller, so none of the
    // refused rows that followed reached them.
    EXPECT_EQ(chip->Register(kRegScanoutAddress0), 0x7FFFFFFFu);
    EXPECT_EQ(chip->Register(kRegScanoutAddress1), 0x300000u);
    // Starts a fresh trace, so that the empty check at the end covers both null calls.
    chip->TraceClear();
    EXPECT_EQ(table->DxgkDdiSetVidPnSourceAddress(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
    const DXGKARG_SETVIDPNSOURCEADDRESS args{0, 1, MakePhysical(0x100000), nullptr, 0};
    EXPECT_EQ(table->DxgkDdiSetVidPnSourceAddress(nullptr, &args), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(VidPnTest, VisibilityTogglesTheScreen) {
    struct Case {
        const char* what;
        bool second_view;
        ULONG source;
        BOOLEAN visible;
        NTSTATUS want;
        uint8_t screen_off;  // sequencer 0x01 bit 5 afterwards
    };
    // The order matters, since the screen bit carries over. The two refused rows ask to show a
    // source while the screen is off, so a request that was wrongly carried out would clear the
    // bit and fail. Both sources act on the same bit: hiding source 1 of the second view turns off
    // the screen that source 0 had just turned on.
    const Case cases[] = {
        {"source 0 hidden", false, 0, FALSE, STATUS_SUCCESS, kSeqScreenOff},
        {"source 1 alone shown: refused", false, 1, TRUE, STATUS_INVALID_PARAMETER, kSeqScreenOff},
        {"source 2 shown: refused", true, 2, TRUE, STATUS_INVALID_PARAMETER, kSeqScreenOff},
        {"source 0 shown", false, 0, TRUE, STATUS_SUCCESS, 0},
        {"source 1 of a second view hidden", true, 1, FALSE, STATUS_SUCCESS, kSeqScreenOff},
        {"source 1 of a second view shown", true, 1, TRUE, STATUS_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        Hw()->view1 = nullptr;
        if (c.second_view) AddSecondView();
        chip->TraceClear();
        const DXGKARG_SETVIDPNSOURCEVISIBILITY args{c.source, c.visible};
        EXPECT_EQ(table->DxgkDdiSetVidPnSourceVisibility(Ctx(), &args), c.want) << c.what;
        EXPECT_EQ(Seq(kSeqClockingMode) & kSeqScreenOff, c.screen_off) << c.what;
        // The adapter's own record has to agree with the sequencer bit, in the refused rows too,
        // where both keep their earlier value.
        EXPECT_EQ(Hw()->display.screen_off, c.screen_off ? 1 : 0) << c.what;
        // An accepted request has to write, so only the refused ones are held to an empty trace.
        if (c.want != STATUS_SUCCESS) {
            EXPECT_TRUE(Writes().empty()) << c.what;
        }
    }
    // Asks to hide while the screen is on after the last row, so that a call with a null argument
    // or adapter that still took effect would set the bit checked at the end.
    const DXGKARG_SETVIDPNSOURCEVISIBILITY args{0, FALSE};
    EXPECT_EQ(table->DxgkDdiSetVidPnSourceVisibility(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(table->DxgkDdiSetVidPnSourceVisibility(nullptr, &args), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Seq(kSeqClockingMode) & kSeqScreenOff, 0);
}

}  // namespace
}  // namespace ddi_test
