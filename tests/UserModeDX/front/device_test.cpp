// OpenAdapter, device construction for every chip family, the defaults a
// new device starts with, construction failures and the function table the
// runtime receives.
#include <gtest/gtest.h>

#include <string>

#include "UserModeDX/front/device_funcs.h"
#include "layer/core/hw3d_context.h"
#include "tests/support/d3d_device.h"

namespace {

using nivra_test::D3dDeviceTest;

// Boots simulated adapters, opens them, builds devices and checks the state, the function table
// and the answers that result. Boot selects the chip and, where it matters, the runtime version;
// Open makes the adapter, and OpenAndCreate returns a device whose internals are reached through
// Core. Failure tests arm a named fault, then compare the count of live tracked allocations with a
// count taken beforehand to show that nothing was left behind. The query tests follow work from
// the command buffer through a flush to the fence.
struct FamilyCase {
    uint16_t device_id;
    ULONG family;
    bool accepted;
};

// One device of each chip family code.
const FamilyCase kFamilies[] = {
    {nivra::kDevParvexP100, 1, false},      {nivra::kDevCModel, 2, true},
    {nivra::kDevKetrinK100, 3, true},       {nivra::kDevMolvarM400, 4, true},
    {nivra::kDevBrenixHP, 5, true},         {nivra::kDevBrenixHD, 6, true},
    {nivra::kDevBrenixHC, 7, true},         {nivra::kDevParvexP200, 8, false},
    {nivra::kDevSondrelS100, 9, false},     {nivra::kDevSondrelS200, 10, false},
    {nivra::kDevSondrelS300, 11, false},    {nivra::kDevBrenixEvolution, 12, true},
};

class DeviceTest : public D3dDeviceTest {};

TEST_F(DeviceTest, EveryFamilyCodeBuildsItsDeviceOrFailsWithoutLeaks) {
    for (const FamilyCase& c : kFamilies) {
        SCOPED_TRACE(c.family);
        Boot(c.device_id);
        HRESULT hr = S_OK;
        // Counted after Boot and before Open, so that it covers exactly what a failing Open would
        // have to give back.
        const size_t before = plat::TrackedLiveCount();
        const HRESULT open = Open();
        if (!c.accepted) {
            // The internal caps device is a device of the same family.
            EXPECT_EQ(open, E_OUTOFMEMORY);
            EXPECT_EQ(runtime->adapter(), nullptr);
            EXPECT_EQ(plat::TrackedLiveCount(), before);
            // Nothing was opened in this case, so it skips the Shutdown that the accepted families
            // need before the next Boot.
            continue;
        }
        ASSERT_EQ(open, S_OK);
        d3d9rt::Device* d = OpenAndCreate(&hr);
        ASSERT_NE(d, nullptr) << std::hex << hr;
        D3dDevice* core = Core(d);
        EXPECT_EQ(core->family, c.family);
        EXPECT_EQ(core->resource_slots, 1024u);
        EXPECT_EQ(core->resource_allocations, 0u);
        const Hw3DContext* hw = core->hw3d;
        ASSERT_NE(hw, nullptr);
        // The indices are Direct3D 9's own D3DRS numbers, and stage_state is indexed by stage and
        // then by D3DTSS number, so the values can be compared with the documented defaults.
        EXPECT_EQ(hw->render_state[8], 3u);   // FILLMODE solid
        EXPECT_EQ(hw->render_state[23], 4u);  // ZFUNC less or equal
        EXPECT_EQ(hw->render_state[22], 3u);  // CULLMODE counter-clockwise
        EXPECT_EQ(hw->render_state[7], 1u);   // ZENABLE
        // State 58 is the stencil mask, which starts with all bits set.
        EXPECT_EQ(hw->render_state[58], 0xFFFFFFFFu);
        // Float states are kept as their raw 32 bits; 0x3F800000 is the pattern of 1.0.
        EXPECT_EQ(hw->render_state[37], 0x3F800000u);  // FOGEND 1.0
        EXPECT_EQ(hw->stage_state[0][1], 4u);  // stage 0 COLOROP modulate
        EXPECT_EQ(hw->stage_state[1][1], 1u);  // stage 1 disabled
        EXPECT_EQ(hw->stage_state[1][11], 1u); // TEXCOORDINDEX = the stage
        EXPECT_EQ(hw->viewport.max_z, 1.0f);
        EXPECT_EQ(hw->interface_index, 5u);
        EXPECT_EQ(hw->mode, 34u);
        EXPECT_EQ(hw->render_state[14], 1u);  // ZWRITEENABLE TRUE, as Direct3D 9 defines it, on every family
        EXPECT_EQ(core->ff_pixel->stage_mask, 255u);
        EXPECT_EQ(core->ff_vertex->start_word, 0x00FAC688u);
        EXPECT_TRUE(d->GuardsIntact());
        Shutdown();
    }
}

TEST_F(DeviceTest, AFailureAtEveryAllocationOfConstructionLeavesNothing) {
    ASSERT_EQ(Open(), S_OK);
    // The adapter is already open, so it is part of the baseline and only what the device
    // allocates is measured.
    const size_t before = plat::TrackedLiveCount();
    bool built = false;
    // Each round makes a later allocation fail. If construction makes k allocations, rounds 1 to k
    // fail and round k + 1 builds the device, which ends the loop. 400 is only an upper bound.
    for (uint32_t n = 1; n < 400 && !built; ++n) {
        SCOPED_TRACE(n);
        plat::FaultArm("alloc.heap", n);
        HRESULT hr = S_OK;
        auto d = runtime->CreateDevice({}, &hr);
        // Disarmed straight after the call, because in the round that succeeds the fault has not
        // fired and would hit some later allocation.
        plat::FaultDisarm("alloc.heap");
        if (d) {
            built = true;
            runtime->DestroyDevice(d.get());
        } else {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
        }
        // Holds in every round: a failed construction has undone itself, and a finished device has
        // just been destroyed.
        EXPECT_EQ(plat::TrackedLiveCount(), before);
    }
    // Without this, a construction that failed in all 399 rounds would pass the test.
    EXPECT_TRUE(built);
}

TEST_F(DeviceTest, AFailedAdapterQueryLeavesNoAdapter) {
    const size_t before = plat::TrackedLiveCount();
    plat::FaultArm("d3d9rt.QueryAdapterInfoCb", 1, E_FAIL);
    // The callback fails with E_FAIL, but Open reports every failure seen in these tests as
    // E_OUTOFMEMORY.
    EXPECT_EQ(Open(), E_OUTOFMEMORY);
    EXPECT_EQ(runtime->adapter(), nullptr);
    EXPECT_EQ(plat::TrackedLiveCount(), before);
}

TEST_F(DeviceTest, TheLegacyInterfaceFlagFollowsTheInterfaceOnFamily2) {
    Boot(nivra::kDevCModel);
    ASSERT_EQ(Open(), S_OK);
    for (ULONG interface_number : {7u, 9u}) {
        SCOPED_TRACE(interface_number);
        d3d9rt::DeviceConfig config;
        config.interface_number = interface_number;
        d3d9rt::Device* d = OpenAndCreate(nullptr, config);
        ASSERT_NE(d, nullptr);
        // Both devices come from the same chip, so only the interface number can make the
        // difference: 7 sets the flag, 9 leaves it 0.
        EXPECT_EQ(Core(d)->hw3d->legacy_interface, interface_number == 7 ? 1 : 0);
    }
}

TEST_F(DeviceTest, AnUnknownInterfaceNumberStopsAndTakesIndexZero) {
    ASSERT_EQ(Open(), S_OK);
    plat::DebuggerStopsClear();
    d3d9rt::DeviceConfig config;
    config.interface_number = 4;
    d3d9rt::Device* d = OpenAndCreate(nullptr, config);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Core(d)->version_index, 0u);
    // The unknown number raises one debugger stop, yet creation goes on and yields a device with
    // index 0.
    EXPECT_EQ(plat::DebuggerStopCount(), 1u);
}

TEST_F(DeviceTest, TheTableCopiedFitsTheRuntimesInterfaceVersion) {
    struct Case {
        ULONG version;
        ULONG slots;
    };
    for (const Case c : {Case{kD3dRuntimeVersionVista, 96}, Case{kD3dRuntimeVersionAsync, 99}}) {
        SCOPED_TRACE(c.version);
        Boot(nivra::kDevMolvarM400, c.version);
        d3d9rt::Device* d = OpenAndCreate();
        ASSERT_NE(d, nullptr);
        // The runtime's guard right behind its table stays untouched.
        EXPECT_TRUE(d->GuardsIntact());
        // 96 entries are copied for both versions, even though the newer runtime's table has room
        // for 99.
        EXPECT_EQ(d->SlotsCopied(), 96u);
        // Slot numbers start at 1 and the array at 0, so slot 97 is element 96. The slots beyond
        // the copied ones must stay null.
        for (ULONG slot = 97; slot <= 99; ++slot) EXPECT_EQ(d->funcs().slot[slot - 1], nullptr);
        EXPECT_EQ(D3dDeviceFuncsImage().slot[kSlotDestroyDevice - 1], d->funcs().slot[kSlotDestroyDevice - 1]);
        Shutdown();
    }
}

struct FixedAnswer {
    ULONG slot;
    HRESULT answer;
};

TEST_F(DeviceTest, SlotsWithAFixedAnswer) {
    d3d9rt::Device* d = OpenAndCreate();
    ASSERT_NE(d, nullptr);
    // The answers 1 and 0 are S_FALSE and S_OK.
    const FixedAnswer cases[] = {{kSlotDrawRectPatch, 1}, {kSlotDrawTriPatch, 1}, {kSlotMultiplyTransform, 1},
                                 {kSlotGetInfo, E_NOTIMPL}, {kSlotComposeRects, 0},
                                 {kSlotCaptureToSysMem, 0}};
    for (const FixedAnswer& c : cases) {
        SCOPED_TRACE(c.slot);
        // The null argument also shows that these slots answer without reading their argument.
        EXPECT_EQ(d->Call(c.slot, nullptr), c.answer);
    }
}

TEST_F(DeviceTest, AFailedRenderIsReportedAsALostDeviceAndTheNewBuffersAreKept) {
    d3d9rt::Device* d = OpenAndCreate();
    ASSERT_NE(d, nullptr);
    D3DDDIARG_CREATEQUERY q = {D3DDDIQUERYTYPE_EVENT, nullptr};
    ASSERT_EQ(d->Call(kSlotCreateQuery, &q), S_OK);
    // Ending a query writes into the command buffer, which gives the flush something to submit and
    // so makes it reach the render callback.
    D3DDDIARG_ISSUEQUERY issue = {q.hQuery, D3DDDIISSUE_END};
    ASSERT_EQ(d->Call(kSlotIssueQuery, &issue), S_OK);
    plat::FaultArm("d3d9rt.RenderCb", 1, E_FAIL);
    EXPECT_EQ(d->Call(kSlotFlush, nullptr), D3DERR_DEVICELOST);
    EXPECT_TRUE(plat::LogContains("LH_KickoffDMA::pfnRenderCb Fail...\r\n"));
    // Even after a failed render the layer must use the runtime's current command buffer, or later
    // commands would be written to the old one.
    EXPECT_EQ(Core(d)->layer->cmd_buffer, d->command_buffer());
    // The next flush with nothing written answers again.
    EXPECT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
}

TEST_F(DeviceTest, AnEventQueryReportsTheWorkDone) {
    d3d9rt::Device* d = OpenAndCreate();
    ASSERT_NE(d, nullptr);
    D3DDDIARG_CREATEQUERY q = {D3DDDIQUERYTYPE_EVENT, nullptr};
    ASSERT_EQ(d->Call(kSlotCreateQuery, &q), S_OK);
    // Without a data pointer the call only asks whether the result is ready.
    D3DDDIARG_GETQUERYDATA get = {q.hQuery, nullptr};
    EXPECT_EQ(d->Call(kSlotGetQueryData, &get), S_FALSE);  // never issued
    // Flags of 0 mean neither begin nor end, so there is nothing to issue.
    D3DDDIARG_ISSUEQUERY neither = {q.hQuery, 0};
    EXPECT_EQ(d->Call(kSlotIssueQuery, &neither), E_INVALIDARG);
    D3DDDIARG_ISSUEQUERY issue = {q.hQuery, D3DDDIISSUE_END};
    ASSERT_EQ(d->Call(kSlotIssueQuery, &issue), S_OK);
    EXPECT_EQ(d->Call(kSlotGetQueryData, &get), S_FALSE);  // written, not submitted
    ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
    ASSERT_EQ(kernel->fences_written.size(), 1u);
    // Nothing was issued between the two reads; the flush and the fence it caused turn S_FALSE
    // into S_OK.
    EXPECT_EQ(d->Call(kSlotGetQueryData, &get), S_OK);
    D3DDDIARG_GETQUERYDATA unknown = {reinterpret_cast<HANDLE>(77), nullptr};
    EXPECT_EQ(d->Call(kSlotGetQueryData, &unknown), E_INVALIDARG);
    D3DDDIARG_CREATEQUERY occlusion = {9, nullptr};
    ASSERT_EQ(d->Call(kSlotCreateQuery, &occlusion), S_OK);
    D3DDDIARG_GETQUERYDATA other = {occlusion.hQuery, nullptr};
    // Creating the occlusion query succeeds; it is refused only when its data is asked for, and
    // with a different error than an unknown handle gets.
    EXPECT_EQ(d->Call(kSlotGetQueryData, &other), E_OUTOFMEMORY);
    EXPECT_TRUE(d->GuardsIntact());
}

}  // namespace
