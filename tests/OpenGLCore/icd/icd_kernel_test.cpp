// The kernel-thunk services of the process frame, linked in, over gdi32's
// thunks on a kernel side that answers on its own: the binding and the
// adapter open, then every service slot by table (what it sends, what it
// copies back, what it answers when its thunk fails).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_host.h"
#include "OpenGLCore/icd/icd_kernel.h"
#include "OpenGLCore/icd/icd_process.h"
#include "nivra/allocation_private_data.h"
#include "nivra/escape_fence.h"
#include "nivra/gl_alloc_request.h"
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/d3dkmt.h"
#include "tools/answering_kernel/answering_kernel.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// The status that armed thunks return. It differs from E_FAIL and E_OUTOFMEMORY, so the tables
// below can tell a service that passes the kernel's status on from one that replaces it.
constexpr NTSTATUS kInjected = STATUS_NO_MEMORY;

// Attaches the process frame over a simulated kernel and fetches its service table, but leaves the
// kernel interface closed. Tests of the open itself need it that way; the others call Open()
// first.
class GlKernelServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PlatformResetBase();
        Win32Reset();
        // Set after the resets and before the process attach, so the frame runs over this kernel
        // from its first call.
        Win32SetGraphicsKernel(&kernel);
        ASSERT_TRUE(__wglDllMain(nullptr, kDllProcessAttach, nullptr));
        os = __wglServices();
    }
    void TearDown() override {
        // A bound CloseAdapter entry is taken as the sign that the interface is open, so tests
        // that closed it or never opened it skip the call. The order is the reverse of SetUp:
        // interface, process frame, then the kernel beneath both.
        if (__wglKernelThunks().entries[kKmtCloseAdapter]) os->close_kernel_interface();
        if (__wglLoaded()) {
            EXPECT_TRUE(__wglDllMain(nullptr, kDllProcessDetach, nullptr));
        }
        Win32SetGraphicsKernel(nullptr);
    }
    void Open() { ASSERT_EQ(os->open_kernel_interface(), 0); }
    // A 200-byte private data block of an allocation of `bytes`.
    static std::vector<uint8_t> PrivateData(uint32_t bytes) {
        // The vector starts zeroed and only its head is filled in, so the part after the
        // AllocationPrivateData stays zero.
        std::vector<uint8_t> block(nivra::kAllocationPrivateDataSize);
        nivra::AllocationPrivateData pd{};
        pd.Size = bytes;
        pd.Alignment = 4096;
        std::memcpy(block.data(), &pd, sizeof pd);
        return block;
    }
    // Creates a 4096-byte allocation through the service itself, so the interface must be open.
    // The caller gets the allocation handle, and through `resource` the resource made around it;
    // releasing them is up to the caller.
    uint32_t MakeAllocation(uint32_t* resource = nullptr) {
        std::vector<uint8_t> data = PrivateData(4096);
        D3DDDI_ALLOCATIONINFO info{};
        info.pPrivateDriverData = data.data();
        info.PrivateDriverDataSize = static_cast<ULONG>(data.size());
        uint32_t allocation = 0, res = 0;
        EXPECT_EQ(os->create_allocation(nullptr, &allocation, &res, &info), 0);
        if (resource) *resource = res;
        return allocation;
    }

    GlRecordingBackEnd backend;
    // A member and not a local of SetUp: gtest destroys the fixture after TearDown, so the kernel
    // is still alive when TearDown withdraws it.
    AnsweringKernel kernel{0x4A60};
    GlOsServices* os = nullptr;
};

// Takes one export away per round, tries the open and puts the export back, so that in each round
// exactly one thunk is missing.
TEST_F(GlKernelServicesTest, TheOpenNeedsEveryThunkButChangeSurfacePointer) {
    HMODULE gdi = LoadLibraryA("gdi32");
    for (int i = 0; i < kGlKernelThunkCount; ++i) {
        const char* name = kGlKernelThunkNames[i];
        FARPROC entry = GetProcAddress(gdi, name);
        ASSERT_NE(entry, nullptr) << name;
        Win32RemoveModuleExport("gdi32", name);
        // Calls of earlier rounds would otherwise count in the check that no adapter was opened.
        Win32KmtClearCalls();
        const int32_t result = os->open_kernel_interface();
        // Restored before the result is examined, so a failed expectation does not leave the next
        // round with two exports missing.
        Win32AddModuleExport("gdi32", name, entry);
        if (i == kKmtChangeSurfacePointer) {
            EXPECT_EQ(result, 0) << name;
            // The missing optional thunk is left as a null entry while the interface is open, so
            // whoever wants to call it has to test the entry first.
            EXPECT_EQ(__wglKernelThunks().entries[i], nullptr);
            // This is the one round in which the open succeeds, and it has to be undone so that
            // the next round starts from a closed interface.
            EXPECT_EQ(os->close_kernel_interface(), 0);
        } else {
            EXPECT_EQ(result, E_FAIL) << name;
            // All required thunks have to be found before the first is used; an adapter opened
            // earlier would need closing on this path.
            EXPECT_EQ(Win32KmtCallCount("D3DKMTOpenAdapterFromHdc"), 0u) << name;  // nothing opened
        }
    }
    FreeLibrary(gdi);
    // Armed only now, because the test's own LoadLibraryA at the top would have used up the fault.
    plat::FaultArm("win32.LoadLibraryA", 1);
    EXPECT_EQ(os->open_kernel_interface(), E_FAIL);
}

TEST_F(GlKernelServicesTest, ThePrimaryDisplayByItsStateFlagWithTheLastAsFallback) {
    const auto dev = [](const char* name, DWORD flags) {
        // Starts from a default device, so the fields the test does not care about keep usable
        // values.
        Win32DisplayDevice d = Win32DefaultDisplayDevices()[0];
        d.name = name;
        d.state_flags = flags;
        return d;
    };
    // State flag 4 marks the primary display and 1 one attached to the desktop. Row one picks
    // DISPLAY2, whose 5 contains the 4, although DISPLAY3 comes later; row two has no primary and
    // takes the last; with no devices the name is empty and the open still succeeds.
    const struct {
        std::vector<Win32DisplayDevice> devices;
        const char* opened;
    } cases[] = {
        {{dev("\\\\.\\DISPLAY1", 1), dev("\\\\.\\DISPLAY2", 5), dev("\\\\.\\DISPLAY3", 1)}, "\\\\.\\DISPLAY2"},
        {{dev("\\\\.\\DISPLAY1", 1), dev("\\\\.\\DISPLAY2", 1)}, "\\\\.\\DISPLAY2"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        Win32SetDisplayDevices(c.devices);
        const size_t dcs = Win32LiveDcs();
        ASSERT_EQ(os->open_kernel_interface(), 0) << c.opened;
        EXPECT_EQ(Win32KmtAdapterDevice(), c.opened);
        EXPECT_EQ(Win32LiveDcs(), dcs);  // the DC is deleted again
        // A reference to the global record and not a copy, so the checks after the close see the
        // handles being cleared.
        const GlAdapterRecord& a = *__glAdapterRecord();
        D3DKMT_OPENADAPTERFROMHDC open{};
        ASSERT_TRUE(Win32KmtLastArgs("D3DKMTOpenAdapterFromHdc", &open));
        EXPECT_NE(a.adapter_handle, 0u);
        EXPECT_NE(a.device_handle, 0u);
        EXPECT_NE(a.excl_check_mutex, nullptr);
        EXPECT_NE(a.excl_mutex, nullptr);
        EXPECT_EQ(a.luid_low, 0x0000C3A1u);
        D3DKMT_CREATEDEVICE device{};
        ASSERT_TRUE(Win32KmtLastArgs("D3DKMTCreateDevice", &device));
        // The device has to be created on the adapter that was just opened, so the handle from the
        // first thunk must reach the second.
        EXPECT_EQ(device.hAdapter, a.adapter_handle);
        EXPECT_EQ(os->close_kernel_interface(), 0);
        EXPECT_EQ(a.adapter_handle, 0u);
        EXPECT_EQ(a.device_handle, 0u);
    }
}

// Each step of the open is made to fail on its own. The caller gets E_FAIL in each case and not
// the injected status.
TEST_F(GlKernelServicesTest, AFailedAdapterOpenOrDeviceCreationFailsTheOpen) {
    for (const char* point : {"win32.D3DKMTOpenAdapterFromHdc", "win32.D3DKMTCreateDevice", "win32.CreateDCA"}) {
        plat::FaultArm(point, 1, kInjected);
        EXPECT_EQ(os->open_kernel_interface(), E_FAIL) << point;
        // When the adapter itself cannot be opened, the record must hold nothing that looks like
        // an open adapter.
        if (std::string(point) == "win32.D3DKMTOpenAdapterFromHdc") {
            EXPECT_EQ(__glAdapterRecord()->adapter_handle, 0u);
            EXPECT_EQ(__glAdapterRecord()->video_source_id, 0u);
        }
    }
    // Each fault was armed for one call and is spent, so this open succeeds after three failures:
    // they left nothing behind that blocks it.
    Open();
    // A failed close leaves the interface open.
    plat::FaultArm("win32.D3DKMTCloseAdapter", 1, kInjected);
    EXPECT_EQ(os->close_kernel_interface(), E_FAIL);
    EXPECT_NE(__glAdapterRecord()->adapter_handle, 0u);
    // The thunks have to stay bound as well. TearDown finds the CloseAdapter entry and closes
    // again, this time without the fault.
    EXPECT_NE(__wglKernelThunks().entries[kKmtRender], nullptr);
}

// Every service: the thunk it calls, the call, what the call answers
// when that thunk fails with kInjected.
TEST_F(GlKernelServicesTest, EveryServiceSlotSendsCopiesBackAndAnswersAFailure) {
    Open();
    const GlAdapterRecord& a = *__glAdapterRecord();
    uint32_t resource = 0;
    // Shared by the lock and unlock rows, so no row may destroy it. It goes after the loop,
    // through its resource.
    const uint32_t allocation = MakeAllocation(&resource);
    ASSERT_NE(allocation, 0u);
    WglRenderContext rc{};
    GlKernelContextInfo info{};
    // Filled once before the loop: the render row submits on this context, and the context row's
    // check reads these fields.
    ASSERT_EQ(os->create_kernel_context(&rc, &info), 0);
    nivra::FencePageEscape escape_block{};
    escape_block.Kind = nivra::kFenceEscapeKind;
    escape_block.Operation = nivra::kFenceEscapeMapPage;
    // Sized from the kernel's own answer, so that the row can compare the whole block and would
    // notice a copy that stops short.
    std::vector<uint8_t> adapter_info(kernel.adapter_info.size());

    // One row for each service. The call runs twice, first normally and then with its thunk
    // failing, so it must be repeatable and must not use up anything another row needs.
    const struct Case {
        const char* thunk;
        std::function<int32_t()> call;
        // E_FAIL where the service hides the kernel's status, kInjected where it hands the status
        // through. Callers see the difference, so changing a service from one to the other breaks
        // its row.
        int32_t on_failure;
        std::function<void()> check;  // after the successful call
    } cases[] = {
        {"D3DKMTQueryAdapterInfo",
         [&] { return os->query_adapter_info(adapter_info.data(), static_cast<uint32_t>(adapter_info.size())); },
         E_FAIL,
         [&] {
             D3DKMT_QUERYADAPTERINFO q{};
             ASSERT_TRUE(Win32KmtLastArgs("D3DKMTQueryAdapterInfo", &q));
             EXPECT_EQ(q.hAdapter, a.adapter_handle);
             // Type 0 asks for the driver's private adapter data, which comes back as an
             // uninterpreted block.
             EXPECT_EQ(q.Type, 0u);
             EXPECT_EQ(adapter_info, kernel.adapter_info);
         }},
        {"D3DKMTCreateContext",
         [&] {
             // A context of its own, so neither the successful nor the failing run disturbs the
             // one the render row uses.
             WglRenderContext other{};
             GlKernelContextInfo fresh{};
             fresh.context = 0xAAAA;
             const int32_t r = os->create_kernel_context(&other, &fresh);
             if (r) {
                 EXPECT_EQ(fresh.context, 0xAAAAu);  // nothing written on failure
             }
             return r;
         },
         E_FAIL,
         [&] {
             // These values come from the creation before the loop, since the row's own `fresh` is
             // gone by now. The new handle has to appear both in the info and in the render
             // context.
             EXPECT_EQ(info.adapter, a.adapter_handle);
             EXPECT_EQ(info.device, a.device_handle);
             EXPECT_EQ(rc.kernel_context, info.context);
             EXPECT_NE(info.command_buffer, nullptr);
             EXPECT_GT(info.command_buffer_size, 0u);
             EXPECT_GT(info.allocation_list_size, 0u);
             EXPECT_GT(info.patch_list_size, 0u);
         }},
        {"D3DKMTRender",
         [&] {
             GlRenderRequest r{};
             r.context = info.context;
             r.command_length = 16;
             const int32_t s = os->render(&rc, &r);
             if (s == 0) {
                 EXPECT_NE(r.new_command_buffer, nullptr);
                 EXPECT_NE(r.new_command_buffer, info.command_buffer);  // the other buffer set
                 EXPECT_GT(r.new_allocation_list_size, 0u);
                 EXPECT_NE(r.new_patch_list, nullptr);
             } else {
                 // A refused render hands out no buffer, so the caller has to go on with the one
                 // it has. LH_KickoffDMA is tested for exactly that further down.
                 EXPECT_EQ(r.new_command_buffer, nullptr);
             }
             return s;
         },
         kInjected,
         [&] {
             D3DKMT_RENDER r{};
             ASSERT_TRUE(Win32KmtLastArgs("D3DKMTRender", &r));
             EXPECT_EQ(r.hContext, info.context);
             EXPECT_EQ(r.CommandLength, 16u);
             EXPECT_EQ(r.BroadcastContextCount, 0u);
         }},
        {"D3DKMTLock",
         [&] {
             uint32_t h = allocation;
             // Starts as the non-null value 1, so on failure the check below holds only if the
             // service has overwritten it with null.
             void* address = reinterpret_cast<void*>(1);
             const int32_t s = os->lock_allocation(nullptr, &h, &address, D3DDDILOCK_LOCKENTIRE | D3DDDILOCK_DISCARD);
             EXPECT_EQ(h, allocation);
             EXPECT_EQ(address != nullptr, s == 0);  // written whatever the outcome
             return s;
         },
         kInjected,
         [&] {
             D3DKMT_LOCK l{};
             ASSERT_TRUE(Win32KmtLastArgs("D3DKMTLock", &l));
             EXPECT_EQ(l.hDevice, a.device_handle);
             EXPECT_EQ(l.Flags, D3DDDILOCK_LOCKENTIRE | D3DDDILOCK_DISCARD);
         }},
        {"D3DKMTUnlock", [&] { return os->unlock_allocation(nullptr, &allocation, 1); }, kInjected,
         [&] {
             D3DKMT_UNLOCK u{};
             ASSERT_TRUE(Win32KmtLastArgs("D3DKMTUnlock", &u));
             EXPECT_EQ(u.hDevice, a.device_handle);
             EXPECT_EQ(u.NumAllocations, 1u);
         }},
        {"D3DKMTCreateAllocation",
         [&] {
             std::vector<uint8_t> data = PrivateData(4096);
             D3DDDI_ALLOCATIONINFO alloc{};
             alloc.pPrivateDriverData = data.data();
             alloc.PrivateDriverDataSize = static_cast<ULONG>(data.size());
             uint32_t h = 0, r = 0;
             return os->create_allocation(nullptr, &h, &r, &alloc);
         },
         kInjected,
         [&] {
             D3DKMT_CREATEALLOCATION c{};
             ASSERT_TRUE(Win32KmtLastArgs("D3DKMTCreateAllocation", &c));
             // The flag asks for a new resource around the allocation, which is where the second
             // handle of MakeAllocation comes from. The private data travels with the allocation,
             // so the resource-level pointer stays null.
             EXPECT_EQ(c.Flags, D3DKMT_CREATEALLOCATION_RESOURCE);
             EXPECT_EQ(c.NumAllocations, 1u);
             EXPECT_EQ(c.pPrivateDriverData, nullptr);
         }},
        {"D3DKMTEscape", [&] { return os->escape(nullptr, &escape_block, sizeof escape_block); }, E_FAIL,
         [&] {
             D3DKMT_ESCAPE e{};
             ASSERT_TRUE(Win32KmtLastArgs("D3DKMTEscape", &e));
             EXPECT_EQ(e.hAdapter, a.adapter_handle);
             EXPECT_EQ(e.hDevice, a.device_handle);
             EXPECT_EQ(e.PrivateDriverDataSize, 32u);
             EXPECT_EQ(e.hContext, 0u);
         }},
        {"D3DKMTDestroyAllocation",
         [&] {
             // A new allocation for each run: the failing run does not destroy its own, and the
             // shared one is still needed after the loop. The fault names the destroy thunk, so
             // this creation still works.
             const uint32_t h = MakeAllocation();
             return os->destroy_allocation(nullptr, nullptr, &h, 1);
         },
         kInjected,
         [&] {
             D3DKMT_DESTROYALLOCATION d{};
             ASSERT_TRUE(Win32KmtLastArgs("D3DKMTDestroyAllocation", &d));
             // Destroying by list leaves the resource handle 0; the block after the loop covers
             // the opposite form.
             EXPECT_EQ(d.hResource, 0u);
             EXPECT_EQ(d.AllocationCount, 1u);
         }},
        {"D3DKMTDestroyContext",
         [&] {
             GlKernelContextInfo fresh{};
             // The render context is optional, both here and in the destruction below; the handle
             // in `fresh` is enough to name the context.
             EXPECT_EQ(os->create_kernel_context(nullptr, &fresh), 0);
             return os->destroy_kernel_context(nullptr, &fresh.context);
         },
         kInjected, [] {}},
    };
    for (const Case& c : cases) {
        Win32KmtClearCalls();
        EXPECT_EQ(c.call(), 0) << c.thunk;
        EXPECT_GE(Win32KmtCallCount(c.thunk), 1u) << c.thunk;
        // Runs between the two calls, so the arguments it looks up are those of the successful
        // one.
        c.check();
        plat::FaultArm(std::string("win32.") + c.thunk, 1, kInjected);
        EXPECT_EQ(c.call(), c.on_failure) << c.thunk;
        // Drops a fault that the call did not reach, which would otherwise strike in a later row
        // that uses the same thunk.
        plat::FaultDisarm(std::string("win32.") + c.thunk);
    }
    // A resource goes by its handle, without a list.
    Win32KmtClearCalls();
    EXPECT_EQ(os->destroy_allocation(nullptr, &resource, nullptr, 0), 0);
    D3DKMT_DESTROYALLOCATION d{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTDestroyAllocation", &d));
    EXPECT_EQ(d.hResource, resource);
    EXPECT_EQ(d.phAllocationList, nullptr);
    // Destroying the resource also removed the allocation inside it, although the call did not
    // name the allocation.
    EXPECT_EQ(kernel.allocations.count(allocation), 0u);
}

TEST_F(GlKernelServicesTest, RenderCarriesTheDrawablesPresentTokenAndFlag) {
    Open();
    WglRenderContext rc{};
    WglDrawable draw{};
    // The service finds the token and the flag through this link from the context to its drawable,
    // not through the request.
    rc.draw = &draw;
    GlKernelContextInfo info{};
    ASSERT_EQ(os->create_kernel_context(&rc, &info), 0);
    // Round 0 sends token 0 without the flag; round 1 sends 0x1122334455667788 with it. The caller
    // sets the bit in both rounds, so round 0 proves that the service removes it when the drawable
    // is not redirected.
    for (uint32_t redirected : {0u, 1u}) {
        draw.present_history_token = 0x1122334455667788ull * redirected;
        draw.present_redirected = redirected;
        GlRenderRequest r{};
        r.context = info.context;
        r.flags = D3DKMT_RENDER_PRESENT_REDIRECTED;  // the caller's bit is not the one sent
        ASSERT_EQ(os->render(&rc, &r), 0);
        D3DKMT_RENDER sent{};
        ASSERT_TRUE(Win32KmtLastArgs("D3DKMTRender", &sent));
        EXPECT_EQ(sent.PresentHistoryToken, draw.present_history_token);
        EXPECT_EQ((sent.Flags & D3DKMT_RENDER_PRESENT_REDIRECTED) != 0, redirected != 0);
    }
}

// The first call finds no shared primary and creates one. The second finds it and takes the open
// path, query then open, which ends in the same two handles.
TEST_F(GlKernelServicesTest, TheSharedPrimaryIsMadeOnceThenOpened) {
    Open();
    std::vector<uint8_t> data = PrivateData(1024 * 768 * 4);
    uint32_t first = 0, first_resource = 0;
    ASSERT_EQ(os->create_shared_primary(nullptr, &first, &first_resource, data.data(), 200), 0);
    D3DKMT_CREATEALLOCATION c{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTCreateAllocation", &c));
    // The resource flag that create_allocation sends is absent here.
    EXPECT_EQ(c.Flags, 0u);
    EXPECT_EQ(c.PrivateDriverDataSize, 200u);  // also the resource's private data
    EXPECT_EQ(Win32KmtCallCount("D3DKMTQueryResourceInfo"), 0u);
    uint32_t second = 0, second_resource = 0;
    ASSERT_EQ(os->create_shared_primary(nullptr, &second, &second_resource, data.data(), 200), 0);
    EXPECT_EQ(Win32KmtCallCount("D3DKMTQueryResourceInfo"), 1u);
    EXPECT_EQ(Win32KmtCallCount("D3DKMTOpenResource"), 1u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second_resource, first_resource);
    // The shared primary exists by now, so each failure strikes on the open path. The status of
    // the open thunk is passed on, the two lookups turn into E_FAIL, and a failed heap block gives
    // E_OUTOFMEMORY.
    const struct {
        const char* point;
        int32_t result;
    } failures[] = {{"win32.D3DKMTGetSharedPrimaryHandle", E_FAIL},
                    {"win32.D3DKMTQueryResourceInfo", E_FAIL},
                    {"win32.D3DKMTOpenResource", kInjected},
                    {"alloc.heap", E_OUTOFMEMORY}};
    for (const auto& f : failures) {
        plat::FaultArm(f.point, 1, kInjected);
        // Preset to 7, so the zeros below prove that a failure clears the outputs instead of
        // leaving what the caller had there.
        uint32_t h = 7, r = 7;
        EXPECT_EQ(os->create_shared_primary(nullptr, &h, &r, data.data(), 200), f.result) << f.point;
        EXPECT_EQ(h, 0u) << f.point;
        EXPECT_EQ(r, 0u) << f.point;
        plat::FaultDisarm(f.point);
    }
}

TEST_F(GlKernelServicesTest, ExclusiveOwnershipFollowsTheKernelsAnswer) {
    Open();
    WglDrawable draw{};
    // Giving up what the process does not own only asks.
    Win32KmtClearCalls();
    // The result is 1 for success and 0 for a refusal. Having nothing to give up counts as
    // success.
    EXPECT_EQ(os->set_exclusive_owner(&draw, 0), 1);
    EXPECT_EQ(Win32KmtCallCount("D3DKMTCheckExclusiveOwnership"), 1u);
    EXPECT_EQ(Win32KmtCallCount("D3DKMTSetVidPnSourceOwner"), 0u);
    // A refused take is reported and leaves the flag clear.
    plat::FaultArm("win32.D3DKMTSetVidPnSourceOwner", 1, kInjected);
    EXPECT_EQ(os->set_exclusive_owner(&draw, 1), 0);
    EXPECT_EQ(draw.exclusive_owner, 0u);
    // The fault is spent, so the same request goes through. The flag on the drawable changes only
    // once the kernel has agreed.
    EXPECT_EQ(os->set_exclusive_owner(&draw, 1), 1);
    EXPECT_EQ(draw.exclusive_owner, 1u);
    // Ownership is held by the device handle, so the kernel must be given the handle from the
    // adapter record.
    EXPECT_EQ(Win32KmtExclusiveOwner(), __glAdapterRecord()->device_handle);
    D3DKMT_SETVIDPNSOURCEOWNER o{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTSetVidPnSourceOwner", &o));
    EXPECT_EQ(o.VidPnSourceCount, 1u);
    EXPECT_EQ(os->set_exclusive_owner(&draw, 0), 1);
    EXPECT_EQ(draw.exclusive_owner, 0u);
    EXPECT_EQ(Win32KmtExclusiveOwner(), 0u);
}

TEST_F(GlKernelServicesTest, TheOpenSlotsCallNothing) {
    Open();
    // The interface is open and its thunks are bound, so an empty call list at the end shows that
    // these slots use none of them.
    Win32KmtClearCalls();
    const uint32_t handles[2] = {1, 2};
    EXPECT_EQ(os->query_allocation(nullptr, nullptr, handles, 2), E_NOTIMPL);  // not a made-up success
    EXPECT_EQ(os->stub_zero(nullptr, nullptr), 0);
    EXPECT_EQ(os->nop0_31(), 0);
    EXPECT_EQ(os->nop0_32(), 0);
    EXPECT_TRUE(Win32KmtCalls().empty());
}

// ---- the layer's host calls ----

TEST(GlHostCalls, LockFlagsTranslate) {
    // LOCKENTIRE is part of each result, even for no flags at all. DoNotWait and KeepLayout add
    // nothing. The last row uses plain numbers, which pins the constants themselves: 0x13030 sets
    // five layer flags at once and becomes 0xDB.
    const struct {
        ULONG layer;
        uint32_t kernel;
    } cases[] = {
        {0, D3DDDILOCK_LOCKENTIRE},
        {kSurfLockReadOnly, D3DDDILOCK_LOCKENTIRE | D3DDDILOCK_READONLY},
        {kSurfLockWriteOnly, D3DDDILOCK_LOCKENTIRE | D3DDDILOCK_WRITEONLY},
        {kSurfLockNoOverwrite, D3DDDILOCK_LOCKENTIRE | D3DDDILOCK_IGNORESYNC},
        {kSurfLockDiscard, D3DDDILOCK_LOCKENTIRE | D3DDDILOCK_DISCARD},
        {kSurfLockAperture, D3DDDILOCK_LOCKENTIRE | D3DDDILOCK_ACQUIREAPERTURE},
        {kSurfLockDoNotWait | kSurfLockKeepLayout, D3DDDILOCK_LOCKENTIRE},
        {0x10 | 0x20 | 0x1000 | 0x2000 | 0x10000, 0x10 | 0x1 | 0x2 | 0x8 | 0x80 | 0x40},
    };
    for (const auto& c : cases) EXPECT_EQ(GlKernelLockFlags(c.layer), c.kernel) << std::hex << c.layer;
}

// Puts a layer context on top of an open interface and a kernel context, so the LH_ calls run
// through the real services down to the simulated kernel.
class GlHostCallsTest : public GlKernelServicesTest {
protected:
    void SetUp() override {
        GlKernelServicesTest::SetUp();
        Open();
        ASSERT_EQ(os->create_kernel_context(nullptr, &info), 0);
        // The host calls get their kernel context from this field; the kick-off test checks that
        // the same handle arrives in the render call.
        layer.runtime_device = info.context;
        layer.cmd_buffer = info.command_buffer;
        layer.cmd_buffer_size = info.command_buffer_size;
        layer.alloc_list = info.allocation_list;
        layer.alloc_list_size = info.allocation_list_size;
        layer.patch_list = info.patch_list;
        layer.patch_list_size = info.patch_list_size;
        // Cleared last, so that Logged() cannot match a line written during set-up.
        plat::LogClear();
    }
    // Looks for the text anywhere in a line, so a prefix or values printed around it do not
    // matter.
    bool Logged(const char* text) {
        for (const plat::LogLine& line : plat::LogLines())
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }
    GlKernelContextInfo info{};
    LayerContext layer{};
};

TEST_F(GlHostCallsTest, AFailedDiscardLockIsRetriedWithNoExistingReference) {
    ULONG h = MakeAllocation();
    void* address = nullptr;
    plat::FaultArm("win32.D3DKMTLock", 1, kInjected);
    Win32KmtClearCalls();
    EXPECT_EQ(LH_LockAllocation(&layer, &h, &address, kSurfLockDiscard, 0), 0);
    EXPECT_NE(address, nullptr);
    // One host call makes two kernel calls: the first takes the fault, the second goes out with
    // the extra flag and succeeds.
    ASSERT_EQ(Win32KmtCallCount("D3DKMTLock"), 2u);
    D3DKMT_LOCK l{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTLock", &l));
    EXPECT_EQ(l.Flags, D3DDDILOCK_LOCKENTIRE | D3DDDILOCK_DISCARD | D3DDDILOCK_NOEXISTINGREFERENCE);
    // The retry succeeded, so no failure is remembered. A status left here would make the next
    // LH_CreateAlloc refuse to run.
    EXPECT_EQ(layer.error_word, 0u);
    // Without Discard a failure is final, logged and remembered.
    plat::FaultArm("win32.D3DKMTLock", 1, kInjected);
    Win32KmtClearCalls();
    EXPECT_EQ(LH_LockAllocation(&layer, &h, &address, kSurfLockWriteOnly, 0), kInjected);
    EXPECT_EQ(Win32KmtCallCount("D3DKMTLock"), 1u);
    EXPECT_EQ(layer.error_word, static_cast<ULONG>(kInjected));
    EXPECT_TRUE(Logged(kLhLockFail));
}

TEST_F(GlHostCallsTest, UnlockAndReleaseReportTheKernelsAnswer) {
    ULONG h = MakeAllocation();
    plat::FaultArm("win32.D3DKMTUnlock", 1, kInjected);
    EXPECT_EQ(LH_UnlockAllocation(&layer, h), kInjected);  // not 0
    EXPECT_EQ(layer.error_word, static_cast<ULONG>(kInjected));
    EXPECT_TRUE(Logged(kLhUnlockFail));
    EXPECT_EQ(LH_UnlockAllocation(&layer, h), 0);
    // A successful unlock replaces the earlier status with 0. A successful kick-off does not, so
    // the two must not be given a common way of storing their result.
    EXPECT_EQ(layer.error_word, 0u);

    // A missing record is an error, while an existing record with no handles in it is simply
    // nothing to release.
    EXPECT_EQ(LH_Deallocate(&layer, nullptr), E_FAIL);
    GlHostAllocation none{};
    Win32KmtClearCalls();
    EXPECT_EQ(LH_Deallocate(&layer, &none), 0);
    EXPECT_TRUE(Win32KmtCalls().empty());
    GlHostAllocation record{};
    record.allocation = h;
    plat::FaultArm("win32.D3DKMTDestroyAllocation", 1, kInjected);
    EXPECT_EQ(LH_Deallocate(&layer, &record), kInjected);
    EXPECT_EQ(record.allocation, h);  // kept: it still exists
    // The kept handle is what makes this second attempt possible. Success then sets it to 0, and
    // that turns a further release into a no-op.
    EXPECT_EQ(LH_Deallocate(&layer, &record), 0);
    EXPECT_EQ(record.allocation, 0u);
    EXPECT_EQ(kernel.allocations.count(h), 0u);
    Win32KmtClearCalls();
    EXPECT_EQ(LH_Deallocate(&layer, &record), 0);  // a second release calls nothing
    EXPECT_TRUE(Win32KmtCalls().empty());
}

TEST_F(GlHostCallsTest, TheKickOffInstallsWhatTheKernelHandsBackAndKeepsAFailure) {
    void* const first = layer.cmd_buffer;
    ASSERT_EQ(LH_KickoffDMA(&layer, 8, 0, 0), 0);
    D3DKMT_RENDER r{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTRender", &r));
    EXPECT_EQ(r.hContext, info.context);
    EXPECT_EQ(r.CommandOffset, 0u);
    EXPECT_EQ(r.CommandLength, 8u);
    // The layer must write its next commands into the buffer the kernel handed back, not into the
    // one just submitted.
    EXPECT_NE(layer.cmd_buffer, first);
    EXPECT_EQ(kernel.submissions.size(), 1u);

    // Both statuses are remembered and logged as a failed render; the second one must also log the
    // driver mismatch, and the first must not.
    const struct {
        NTSTATUS status;
        bool mismatch;
    } failures[] = {{kInjected, false}, {static_cast<NTSTATUS>(0xC000001Du), true}};
    for (const auto& f : failures) {
        plat::LogClear();
        void* const before = layer.cmd_buffer;
        plat::FaultArm("win32.D3DKMTRender", 1, f.status);
        EXPECT_EQ(LH_KickoffDMA(&layer, 8, 0, 0), f.status);
        EXPECT_EQ(layer.cmd_buffer, before);  // nothing handed back: the buffer stays
        EXPECT_EQ(layer.error_word, static_cast<ULONG>(f.status));
        EXPECT_TRUE(Logged(kLhRenderFailed));
        EXPECT_EQ(Logged(kLhDriverMismatch), f.mismatch);
        // A later successful render does not clear the status.
        ASSERT_EQ(LH_KickoffDMA(&layer, 8, 0, 0), 0);
        EXPECT_EQ(layer.error_word, static_cast<ULONG>(f.status));
        // Cleared by hand because a successful kick-off keeps the old status; otherwise the next
        // round would start with it.
        layer.error_word = 0;
    }
}

TEST_F(GlHostCallsTest, TheEscapeGoesThroughTheOwnersTable) {
    nivra::FencePageEscape block{};
    block.Kind = nivra::kFenceEscapeKind;
    block.Operation = nivra::kFenceEscapeMapPage;
    EXPECT_EQ(LH_Escape(&layer, &block, sizeof block), 0);
    EXPECT_EQ(Win32KmtCallCount("D3DKMTEscape"), 1u);
    EXPECT_EQ(block.PhysicalAddress, kernel.fence_page_gpu);  // the answer comes back in the block
    plat::FaultArm("win32.D3DKMTEscape", 1, kInjected);
    // E_FAIL and not the injected status, in line with what the escape service itself answers.
    EXPECT_EQ(LH_Escape(&layer, &block, sizeof block), E_FAIL);
}

// A layer surface table that keeps the properties it is given and, like the
// layer's own surface creation, asks the host for the allocation of each
// surface it creates.
struct FakeSurfaces {
    // Keyed by surface and property id. Reading a property that was not set inserts and returns 0,
    // which the tests use as the answer for "not written".
    static inline std::map<std::pair<SurfaceObject*, ULONG>, ULONG> params;
    static inline std::vector<std::vector<uint8_t>> created;  // the descriptions given
    // Owns the surfaces. Free() only notes the pointer, so a freed surface can still be compared
    // until Reset() destroys it.
    static inline std::vector<std::unique_ptr<SurfaceObject>> objects;
    static inline std::vector<SurfaceObject*> freed;
    // Static because the request carries a pointer to it and the test reads it after Create has
    // returned.
    static inline GlHostAllocation record{};
    static inline nivra::GlAllocRequest request{};

    static ULONG Create(LayerContext* ctx, const SurfCreateDesc* desc, SurfaceObject** out) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(desc);
        created.emplace_back(bytes, bytes + sizeof(SurfCreateDesc));
        objects.push_back(std::make_unique<SurfaceObject>());
        request = {};
        request.Kind = nivra::kPlacementLocal;
        request.Size = 4096;
        request.Alignment = 256;
        request.Record = &record;
        // A recognisable word that is no real handle, so the wrap test can tell the layer's
        // request word from the resource the kernel knows.
        request.Resource = 0x55;
        request.Surface = objects.back().get();
        request.Description = const_cast<SurfCreateDesc*>(desc);
        LH_CreateAlloc(ctx, &request);
        *out = objects.back().get();
        return 0;
    }
    static void Free(LayerContext*, SurfaceObject* surface) { freed.push_back(surface); }
    static ULONG GetParam(SurfaceObject* surface, ULONG id) { return params[{surface, id}]; }
    static void SetParam(SurfaceObject* surface, ULONG id, ULONG value) { params[{surface, id}] = value; }
    // These members are static and outlive a test, so each fixture has to call this in SetUp. The
    // request is not reset here because Create clears it before use.
    static void Reset() {
        params.clear();
        created.clear();
        objects.clear();
        freed.clear();
        record = {};
    }
};

// Copies bytewise because the target is a plain byte array with no alignment promised for a 32-bit
// word.
void SetWordAt(uint8_t* bytes, uint32_t offset, uint32_t w) { std::memcpy(bytes + offset, &w, sizeof w); }

// Gives the layer a surface table and a description to send, so LH_CreateAlloc can be followed
// from the request to the kernel's private data and back into the host's record and the surface's
// properties.
class GlCreateAllocTest : public GlHostCallsTest {
protected:
    void SetUp() override {
        GlHostCallsTest::SetUp();
        FakeSurfaces::Reset();
        table.Create = &FakeSurfaces::Create;
        table.Free = &FakeSurfaces::Free;
        table.GetParam = &FakeSurfaces::GetParam;
        table.SetParam = &FakeSurfaces::SetParam;
        subs.surfaces = &table;
        layer.subobjects = &subs;
        // Neighbouring bytes differ (1, 2, 3 and so on), so a description that arrives shifted or
        // cut short does not compare equal.
        for (uint32_t i = 0; i < sizeof desc; ++i) desc[i] = static_cast<uint8_t>(i + 1);
        // The host has to read the pitch from the surface and put it into the description it
        // sends. The pattern bytes there do not spell 1024, so a missed step shows.
        FakeSurfaces::params[{&surface, kSurfParamPitchBytes}] = 1024;
        FakeSurfaces::params[{&surface, kSurfParamLocation}] = kSurfLocationLocal;
    }
    // A request whose description has the kind flags given and no create
    // flags.
    nivra::GlAllocRequest Request(bool with_surface, bool with_description, uint32_t kind) {
        // Both words are set explicitly, because the byte pattern would otherwise switch on
        // arbitrary kind and creation flags, such as the primary one.
        SetWordAt(desc, offsetof(SurfCreateDesc, kind), kind);
        SetWordAt(desc, offsetof(SurfCreateDesc, create_flags), 0);
        nivra::GlAllocRequest r{};
        r.Kind = nivra::kPlacementAperture;
        r.Size = 8192;
        r.Alignment = 4096;
        r.Layer[0] = 0x5A;
        r.Record = &record;
        r.Surface = with_surface ? &surface : nullptr;
        r.Description = with_description ? desc : nullptr;
        return r;
    }
    // The description as the kernel must receive it.
    std::vector<uint8_t> Sent(bool with_surface, bool with_description) const {
        // Starts from zeros, which is what goes out when there is no description. A surface then
        // contributes its pitch of 1024 in either case, so a surface without a description sends
        // zeros and that one word.
        std::vector<uint8_t> d(sizeof(SurfCreateDesc));
        if (with_description) std::memcpy(d.data(), desc, d.size());
        if (with_surface) SetWordAt(d.data(), offsetof(SurfCreateDesc, pitch), 1024);
        return d;
    }
    void ExpectRecord(const nivra::GlAllocRequest& r) const {
        // Words the host does not use hold all ones and not zero, even though the tests hand in a
        // zeroed record.
        for (uint32_t w : record.unset) EXPECT_EQ(w, 0xFFFFFFFFu);
        EXPECT_EQ(record.size, r.Size);
        EXPECT_EQ(record.kind, r.Kind);
        EXPECT_EQ(record.alignment, r.Alignment);
    }
    ULONG Param(ULONG id) { return FakeSurfaces::params[{&surface, id}]; }

    SurfaceServices table{};
    LayerSubObjects subs{};
    SurfaceObject surface{};
    GlHostAllocation record{};
    uint8_t desc[sizeof(SurfCreateDesc)];
};

TEST_F(GlCreateAllocTest, TheKernelReceivesTheRequestThenItsDescription) {
    // The back-buffer row expects the same as the plain one: it must not take the shared-primary
    // path, which would show up as private data on the resource.
    const struct {
        const char* name;
        bool surface, description;
        uint32_t kind;
    } cases[] = {
        {"surface and description", true, true, 0},
        {"a back buffer flagged primary", true, true, kSurfKindBackBuffer},
        {"no description", true, false, 0},
        {"no surface", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Properties written in an earlier row would otherwise make the "no surface" row see old
        // values where it expects 0.
        for (ULONG id : {kSurfParamRuntimeResource, kSurfParamAllocation, kSurfParamKernelResource})
            FakeSurfaces::params.erase({&surface, id});
        record = {};
        nivra::GlAllocRequest r = Request(c.surface, c.description, c.kind);
        // Copied before the call, so the comparison is against what was asked for even if the host
        // changes the request.
        const nivra::GlAllocRequest asked = r;
        ASSERT_EQ(LH_CreateAlloc(&layer, &r), 0);
        ASSERT_EQ(kernel.allocations.count(record.allocation), 1u);
        const std::vector<uint8_t>& pd = kernel.allocations[record.allocation].private_data;
        ASSERT_EQ(pd.size(), nivra::kAllocationPrivateDataSize);
        // The private data is the request's first kGlAllocRequestSize bytes followed directly by
        // the description; both parts together fill the block exactly, so neither can grow
        // unnoticed.
        EXPECT_EQ(std::memcmp(pd.data(), &asked, nivra::kGlAllocRequestSize), 0);
        EXPECT_EQ(std::vector<uint8_t>(pd.begin() + nivra::kGlAllocRequestSize, pd.end()),
                  Sent(c.surface, c.description));
        D3DKMT_CREATEALLOCATION k{};
        ASSERT_TRUE(Win32KmtLastArgs("D3DKMTCreateAllocation", &k));
        EXPECT_EQ(k.PrivateDriverDataSize, 0u);  // no resource-level private data
        ExpectRecord(asked);
        EXPECT_EQ(record.resource, 0u);  // the request named no existing resource
        // Taken from the kernel, because the host's record keeps 0 for a resource it was not
        // given. The surface gets the real handle under both resource properties.
        const ULONG resource = kernel.allocations[record.allocation].resource;
        EXPECT_EQ(record.surface_word, c.surface ? kSurfLocationLocal : 0u);
        EXPECT_EQ(Param(kSurfParamAllocation), c.surface ? record.allocation : 0u);
        EXPECT_EQ(Param(kSurfParamRuntimeResource), c.surface ? resource : 0u);
        EXPECT_EQ(Param(kSurfParamKernelResource), c.surface ? resource : 0u);
        EXPECT_EQ(layer.error_word, 0u);
        EXPECT_EQ(LH_Deallocate(&layer, &record), 0);
    }
}

TEST_F(GlCreateAllocTest, AFailedCreationIsPassedBackAndRefusesTheNext) {
    const struct {
        const char* point;
        uint32_t kind;
        int32_t result;
        const char* logged;
    } cases[] = {
        {"win32.D3DKMTCreateAllocation", 0, kInjected, nullptr},
        {"win32.D3DKMTGetSharedPrimaryHandle", kSurfKindPrimary, E_FAIL, kLhPrimaryFail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        plat::LogClear();
        // The previous row leaves its status behind, and with it set LH_CreateAlloc would refuse
        // before reaching the armed fault.
        layer.error_word = 0;
        // The values 9 stand for an earlier allocation, so the zeros afterwards show that a
        // failure clears the record and does not leave old handles to be released.
        record.resource = record.allocation = 9;
        FakeSurfaces::params[{&surface, kSurfParamAllocation}] = 9;
        nivra::GlAllocRequest r = Request(true, true, c.kind);
        r.Resource = 0x77;
        plat::FaultArm(c.point, 1, kInjected);
        EXPECT_EQ(LH_CreateAlloc(&layer, &r), c.result);
        plat::FaultDisarm(c.point);
        EXPECT_EQ(record.resource, 0u);
        EXPECT_EQ(record.allocation, 0u);
        EXPECT_EQ(layer.error_word, static_cast<ULONG>(c.result));
        // The shared-primary row logs the failure and must also reset the surface's allocation
        // property, which held 9.
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged));
            EXPECT_EQ(Param(kSurfParamAllocation), 0u);
        }
        // Refused without a kernel call until the status is cleared.
        Win32KmtClearCalls();
        nivra::GlAllocRequest again = Request(true, true, 0);
        // The refusal has its own result, 3, but the remembered status stays that of the first
        // failure, so the original cause is not lost.
        EXPECT_EQ(LH_CreateAlloc(&layer, &again), 3);
        EXPECT_TRUE(Win32KmtCalls().empty());
        EXPECT_EQ(layer.error_word, static_cast<ULONG>(c.result));
    }
}

TEST_F(GlCreateAllocTest, TheSharedPrimaryGoesAsPrivateDataOfItsResource) {
    nivra::GlAllocRequest r = Request(true, true, kSurfKindPrimary);
    r.Resource = 0x77;
    ASSERT_EQ(LH_CreateAlloc(&layer, &r), 0);
    D3DKMT_CREATEALLOCATION k{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTCreateAllocation", &k));
    // In the ordinary case this size is 0. For the shared primary the block goes to the resource
    // too, which lets a later opener query it.
    EXPECT_EQ(k.PrivateDriverDataSize, nivra::kAllocationPrivateDataSize);
    ASSERT_EQ(kernel.allocations.count(record.allocation), 1u);
    const std::vector<uint8_t>& pd = kernel.allocations[record.allocation].private_data;
    EXPECT_EQ(std::vector<uint8_t>(pd.begin() + nivra::kGlAllocRequestSize, pd.end()), Sent(true, true));
    ExpectRecord(r);
    // The 0x77 in the request is not taken over: the shared primary is found or made by the
    // service, so no given resource belongs to the record.
    EXPECT_EQ(record.resource, 0u);
    EXPECT_EQ(Param(kSurfParamAllocation), record.allocation);
    EXPECT_EQ(Param(kSurfParamRuntimeResource), kernel.allocations[record.allocation].resource);
}

// Prepares an allocation together with private data whose description differs from what this
// process may use, so that a wrap shows which fields are kept, replaced or cleared.
class GlWrapTest : public GlCreateAllocTest {
protected:
    void SetUp() override {
        GlCreateAllocTest::SetUp();
        allocation = MakeAllocation(&resource);
        // The creator's description, as another process wrote it.
        theirs.placement = kSurfLocationLocal;
        theirs.width = 640;
        theirs.height = 480;
        theirs.depth = 1;
        theirs.levels = 1;
        theirs.format = nivra::kSurfFormatA8R8G8B8;
        // 640 pixels of 4 bytes each make 2560 bytes a row.
        theirs.pitch = 2560;
        theirs.kind = kSurfKindTexture | kSurfKindRenderTarget;
        theirs.flags2 = kSurfFlag2Dynamic;
        theirs.faces = 1;
        theirs.system_memory = 0x7FFF12340000ull;  // an address in the creator's process
        theirs.system_pitch = 2560;
        theirs.system_slice_pitch = 2560 * 480;
        // The creator's handle means nothing in this process; the wrap has to replace it with the
        // resource passed in.
        theirs.runtime_resource = 0x9999;
        theirs.vidpn_source = 0;
        for (uint32_t i = 0; i < sizeof theirs.pixel_format; ++i) theirs.pixel_format[i] = static_cast<UCHAR>(0xC0 + i);
        theirs.refresh_numerator = 60;
        theirs.refresh_denominator = 1;
        // The request part in front stays zero, and the description sits behind it at the same
        // offset where LH_CreateAlloc writes it.
        source.assign(nivra::kAllocationPrivateDataSize, 0);
        std::memcpy(source.data() + nivra::kGlAllocRequestSize, &theirs, sizeof theirs);
    }
    // The size is separate from the vector's own, so a test can claim a shorter block while the
    // bytes stay readable.
    SurfaceObject* Wrap(uint32_t size, SurfaceObject* old = nullptr) {
        return __glHwWrapAllocation(&layer, source.data(), size, allocation, resource, old);
    }
    SurfCreateDesc theirs{};
    std::vector<uint8_t> source;
    uint32_t allocation = 0, resource = 0;
};

TEST_F(GlWrapTest, AnExistingAllocationBecomesASurfaceWithoutAKernelCall) {
    SurfaceObject old{};
    // Left in place, this status would make the LH_CreateAlloc inside the surface creation return
    // 3, so the wrap has to clear it first.
    layer.error_word = static_cast<ULONG>(kInjected);  // the wrap starts afresh
    Win32KmtClearCalls();
    SurfaceObject* s = Wrap(nivra::kAllocationPrivateDataSize, &old);
    ASSERT_NE(s, nullptr);
    // The surface creation does ask the host for an allocation; during a wrap that request must be
    // answered with the given handles instead of reaching the kernel.
    EXPECT_TRUE(Win32KmtCalls().empty());
    // The surface being replaced is released through the layer's own table, once.
    EXPECT_EQ(FakeSurfaces::freed, (std::vector<SurfaceObject*>{&old}));
    ASSERT_EQ(FakeSurfaces::created.size(), 1u);
    // The layer gets the creator's description, marked as an existing
    // allocation that is no texture, with this process's resource and none
    // of the creator's memory.
    SurfCreateDesc expected = theirs;
    // The creator's kind had the texture and render-target bits; the texture bit goes and the
    // other stays.
    expected.kind = kSurfKindRenderTarget;
    expected.create_flags = kSurfCreateExisting;
    expected.runtime_resource = resource;
    expected.system_memory = 0;
    expected.system_pitch = expected.system_slice_pitch = 0;
    SurfCreateDesc given;
    std::memcpy(&given, FakeSurfaces::created[0].data(), sizeof given);
    EXPECT_EQ(std::memcmp(&given, &expected, sizeof given), 0);

    EXPECT_EQ(layer.error_word, 0u);
    EXPECT_EQ((FakeSurfaces::params[{s, kSurfParamAllocation}]), allocation);
    EXPECT_EQ((FakeSurfaces::params[{s, kSurfParamRuntimeResource}]), 0x55u);  // the layer's request word
    GlHostAllocation& rec = FakeSurfaces::record;
    for (uint32_t w : rec.unset) EXPECT_EQ(w, 0xFFFFFFFFu);
    EXPECT_EQ(rec.size, 4096u);
    EXPECT_EQ(rec.alignment, 256u);
    // The record names the resource but no allocation, so the release below goes by resource
    // handle and takes the wrapped allocation with it.
    EXPECT_EQ(rec.allocation, 0u);
    EXPECT_EQ(rec.resource, resource);
    // Releasing the surface's record destroys the given resource.
    EXPECT_EQ(LH_Deallocate(&layer, &rec), 0);
    EXPECT_EQ(kernel.allocations.count(allocation), 0u);
}

TEST_F(GlWrapTest, ShortPrivateDataIsRefused) {
    const struct {
        const char* name;
        bool null_source;
        uint32_t size;
    } refused[] = {{"null", true, nivra::kAllocationPrivateDataSize},
                   {"short", false, nivra::kAllocationPrivateDataSize - 1},
                   {"the kernel's part only", false, nivra::kAllocationPrivateDataMinSize}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(__glHwWrapAllocation(&layer, c.null_source ? nullptr : source.data(), c.size, allocation, resource,
                                       nullptr),
                  nullptr);
        // The size is checked before the layer is asked for anything, so a refusal leaves no
        // surface to clean up.
        EXPECT_TRUE(FakeSurfaces::created.empty());
    }
}

TEST_F(GlWrapTest, AFailedSurfaceCreationGivesNoSurface) {
    // The surface object does get made before the failure is reported, which is the case that
    // could leak. The table belongs to this fixture, so the replacement ends with the test.
    table.Create = [](LayerContext* ctx, const SurfCreateDesc* desc, SurfaceObject** out) -> ULONG {
        FakeSurfaces::Create(ctx, desc, out);
        ctx->error_word = 3;  // the layer could not place it
        return 3;
    };
    EXPECT_EQ(Wrap(nivra::kAllocationPrivateDataSize), nullptr);
    ASSERT_EQ(FakeSurfaces::objects.size(), 1u);
    // The half-made surface has to be handed back to the layer, exactly once, although the caller
    // receives null and never learns of it.
    EXPECT_EQ(FakeSurfaces::freed, (std::vector<SurfaceObject*>{FakeSurfaces::objects[0].get()}));
}

}  // namespace
}  // namespace nivra_test
