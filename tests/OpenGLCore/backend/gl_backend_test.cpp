// The GL hardware back end with the driver linked in and loaded by the
// OpenGL runtime stand-in, over gdi32's thunks on a kernel side that answers
// on its own with the private adapter information of a chosen device: the
// adapter open and close, the chip code and the operations it selects, the
// context attach with its hooks and layer device, the dirty-state marks and
// the failures injected at each step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/OpenGLCore/backend/gl_backend_fixture.h"
#include "OpenGLCore/icd/icd_process.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/hw3d/dirty_ids.h"
#include "nivra/chip_ids.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/d3dkmt.h"
#include "tools/gl_host/gl_icd_exports.h"
#include "tools/answering_kernel/answering_kernel.h"

namespace nivra_test {
namespace {

// ---- chip codes ----

TEST_F(GlBackEndTest, TheChipCodeChoosesTheOperationsAndTheContextsPerChipValues) {
    // Each row pairs a device with the code the driver must report and what follows from that
    // code. Rows one and five use the same device: without injection it answers 4, with 13
    // injected it answers 13, so the code and not the device decides. Codes 3 and 12 are real
    // answers that still get no hardware path, which keeps "known chip" and "hardware chip" apart.
    const struct {
        uint16_t device;
        int32_t injected;  // -1: the layer's own answer
        uint32_t code;
        bool hardware;
        uint8_t caching;
        uint32_t context_flag;
    } cases[] = {
        {nivra::kDevMolvarM400, -1, 4, true, 0, 1},  {nivra::kDevBrenixHP, -1, 5, true, 1, 0},
        {nivra::kDevBrenixHD, -1, 6, true, 0, 1},    {nivra::kDevBrenixHC, -1, 7, true, 0, 1},
        {nivra::kDevMolvarM400, 13, 13, true, 0, 1}, {nivra::kDevMolvarM400, 0, 0, false, 0, 0},
        {nivra::kDevKetrinK100, -1, 3, false, 0, 0}, {nivra::kDevBrenixEvolution, -1, 12, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The injection comes before Load because the driver opens its adapter while the runtime
        // attaches, inside Load. Every row sets its own value, -1 included, so the row before
        // leaves nothing behind.
        __glHwInjectChipCode(c.injected);
        ASSERT_NO_FATAL_FAILURE(Load(c.device));
        EXPECT_EQ(__glHwGetChipCode(7), c.code);
        const GlAdapterRecord* r = __glAdapterRecord();
        // Comparing the test's outcome with c.hardware checks both directions: a hardware row must
        // install this function and any other row must not.
        EXPECT_EQ(r->attach_context == &__glHwAttachContext, c.hardware);
        EXPECT_EQ(r->fill_implementation == &__glHwFillImplementationRecord, c.hardware);
        if (c.code == 0) {
            // No hardware attach offered: the default one, which attaches
            // nothing but the extension rows every context offers.
            EXPECT_NE(r->attach_context, nullptr);
            EXPECT_NE(r->attach_context, &__glHwAttachContext);
        }
        // No context has been attached yet in this load, so every slot entry must still hold -1,
        // on hardware and other chips alike.
        for (uint32_t i = 0; i < kGlHwSlotEntries; ++i) EXPECT_EQ(__glHwSlotTable()[i].value, -1);

        GlContext* ctx = Current();
        ASSERT_NE(ctx, nullptr);
        GlHwBackEndState* s = __glHwState(ctx);
        // A context without the hardware path is still created and made current; it just has no
        // back end state, and the checks inside the block are skipped for it.
        EXPECT_EQ(s != nullptr, c.hardware);
        if (s) {
            EXPECT_EQ(ctx->imm.caching[0], c.caching);
            EXPECT_EQ(s->context_flag, c.context_flag);
            EXPECT_EQ(s->lighting_stage, 1u);
            EXPECT_STREQ(ctx->impl.vendor, "Nivra Graphics, Incorporated");
            EXPECT_STREQ(ctx->impl.renderer, "Nivra Graphics Parvex");
            EXPECT_STREQ(ctx->impl.version, "1.4 15.51.09.01");
            // The two limits belong together: 2048 is 2 to the 11th, and halving it down to 1
            // gives 12 levels.
            EXPECT_EQ(ctx->impl.limits[3], 2048u);  // texture size
            EXPECT_EQ(ctx->impl.limits[8], 12u);    // mipmap levels
            EXPECT_EQ(ctx->impl.max_lights, 8u);
        }
        // The driver goes away before the next row injects its code. Load would unload it too, but
        // only after the injected code had already changed under a loaded driver.
        Unload();
    }
}

// ---- open and close ----

TEST_F(GlBackEndTest, OpenAndCloseCallTheKernelInOrderAndGiveEverythingBack) {
    // The steps of Load are written out here because the test needs to clear the call record
    // between installing the kernel side and attaching, and wants no window or pixel format calls
    // in it.
    plat::PlatformResetBase();
    Win32Reset();
    kernel = std::make_unique<AnsweringKernel>(nivra::kDevMolvarM400);
    Win32SetGraphicsKernel(kernel.get());
    Win32KmtClearCalls();
    std::string error;
    runtime = gl32::Runtime::Attach(IcdExports(), &error);
    ASSERT_TRUE(runtime) << error;
    std::vector<std::string> names;
    for (const Win32KmtCall& c : Win32KmtCalls()) names.push_back(c.name);
    // The order is forced by the handles: the device is created on the adapter just opened, and
    // the context on that device.
    EXPECT_EQ(names, (std::vector<std::string>{"D3DKMTOpenAdapterFromHdc", "D3DKMTCreateDevice",
                                               "D3DKMTQueryAdapterInfo", "D3DKMTCreateContext"}));
    // The one live kernel context belongs to the adapter's own device; no GL context exists at
    // this point.
    EXPECT_EQ(Win32KmtLiveContexts(), 1u);
    ASSERT_NE(__glHwAdapter().device, nullptr);
    EXPECT_EQ(__glHwAdapter().device->runtime_device, __glHwAdapter().kernel.context);
    EXPECT_EQ(__glHwAdapter().host->version, 1537u);

    Win32KmtClearCalls();
    // Detach is called directly, and the runtime object kept, so that its result can be checked
    // and the call record read before the fixture tears anything down.
    ASSERT_TRUE(runtime->Detach());
    names.clear();
    for (const Win32KmtCall& c : Win32KmtCalls()) names.push_back(c.name);
    // Three calls undo four: the adapter query leaves nothing to give back. The rest go in reverse
    // order, the context before its device and the device before its adapter.
    EXPECT_EQ(names, (std::vector<std::string>{"D3DKMTDestroyContext", "D3DKMTDestroyDevice", "D3DKMTCloseAdapter"}));
    EXPECT_EQ(Win32KmtLiveContexts(), 0u);
    EXPECT_EQ(__glHwAdapter().device, nullptr);
    EXPECT_EQ(__glHwAdapter().host, nullptr);
}

TEST_F(GlBackEndTest, AFailingOpenStepUndoesTheStepsBeforeItAndTheDriverLoadsWithoutTheHardwarePath) {
    // One row for each kernel call of a successful open, in the order in which the open makes
    // them; nth 1 fails the first call of that name after arming.
    const struct {
        const char* point;
        uint32_t nth;
    } steps[] = {
        {"win32.D3DKMTOpenAdapterFromHdc", 1}, {"win32.D3DKMTCreateDevice", 1},
        {"win32.D3DKMTQueryAdapterInfo", 1},   {"win32.D3DKMTCreateContext", 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.point) + " " + std::to_string(s.nth));
        // Load resets and attaches in one go and leaves no place to arm a failure between the two,
        // so the steps are repeated here. The status has its top bit set, which makes it negative
        // and therefore a failure as an NTSTATUS.
        plat::PlatformResetBase();
        Win32Reset();
        kernel = std::make_unique<AnsweringKernel>(nivra::kDevMolvarM400);
        Win32SetGraphicsKernel(kernel.get());
        plat::FaultArm(s.point, s.nth, static_cast<int32_t>(0xC0000001u));
        std::string error;
        runtime = gl32::Runtime::Attach(IcdExports(), &error);
        // A failing open must not fail the load: the runtime still attaches, and only the hardware
        // path is absent.
        ASSERT_TRUE(runtime) << error;
        // Shows that the armed call was really made, so the row tests the step it names.
        EXPECT_GE(plat::FaultCalls(s.point), s.nth);
        EXPECT_EQ(__glHwGetChipCode(0), kGlChipNone);
        EXPECT_NE(__glAdapterRecord()->attach_context, &__glHwAttachContext);
        EXPECT_EQ(__glHwAdapter().device, nullptr);
        EXPECT_EQ(__glHwAdapter().host, nullptr);
        // Nothing of a half-finished open may remain, whichever step failed: no device, no host,
        // no kernel context and no mutex handle.
        EXPECT_EQ(Win32KmtLiveContexts(), 0u);
        EXPECT_EQ(Win32LiveMutexHandles(), 0u);
        // The failure is disarmed before the runtime goes, so that unloading runs undisturbed.
        plat::FaultResetAll();
        runtime.reset();
    }
}

// ---- attach and detach ----

TEST_F(GlBackEndTest, AttachFillsTheHooksAndDetachGivesTheDeviceBack) {
    ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevBrenixHD));
    // Both counts are taken after Load and compared as differences, because the adapter already
    // holds a kernel context of its own.
    const int32_t before = __glHwAdapter().open_contexts;
    const size_t kernel_contexts = Win32KmtLiveContexts();
    gl32::HGLRC rc = 0;
    GlContext* ctx = Current(&rc);
    GlHwBackEndState* s = __glHwState(ctx);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(__glHwAdapter().open_contexts, before + 1);
    EXPECT_EQ(Win32KmtLiveContexts(), kernel_contexts + 1);
    // This slot carries the state pointer and not a function, hence the cast from the hook type.
    EXPECT_EQ(reinterpret_cast<void*>(ctx->hooks.slot[kHookBackEndState]), s);

    for (uint32_t k = 5; k <= 8; ++k) EXPECT_EQ(ctx->hooks.slot[k](ctx, 0, 0, 0, 0), 0u) << k;
    EXPECT_EQ(ctx->hooks.slot[kHookSwapInterval](ctx, 1, 1, 0, 0), 1u);
    // A recognisable value is planted, read back through the hook, which writes to the address
    // passed as an integer, and then cleared again for the rest of the test.
    s->capability = 0x1234;
    uint32_t answer = 0;
    ctx->hooks.slot[kHookDrawableSupport](ctx, reinterpret_cast<uintptr_t>(&answer), 0, 0, 0);
    EXPECT_EQ(answer, 0x1234u);
    s->capability = 0;

    // Pixel operations run on the software device and leave the hardware
    // one active afterwards.
    for (uintptr_t kind = 1; kind <= 4; ++kind) {
        // Begin and end are paired with the same kind. In between, the active hooks must be the
        // state's own copy of the software set; afterwards they must be the context's hooks again.
        ctx->hooks.slot[kHookPixelsBegin](ctx, kind, 0, 0, 0);
        EXPECT_EQ(ctx->be.active_hooks, &s->soft_device);
        ctx->hooks.slot[kHookPixelsEnd](ctx, kind, 0, 0, 0);
        EXPECT_EQ(ctx->be.active_hooks, &ctx->hooks);
    }
    ASSERT_NE(ctx->soft.device, nullptr);  // the software device's set is the one switched to
    EXPECT_EQ(std::memcmp(&s->soft_device, ctx->soft.device, sizeof(GlDeviceHooks)), 0);

    // The context's own layer device with its 3D context linked and current
    // in the OpenGL mode, on its own kernel context.
    LayerContext* device = s->device;
    ASSERT_NE(device, nullptr);
    // Each context gets a layer device apart from the adapter's, which accounts for the second
    // kernel context counted above.
    EXPECT_NE(device, __glHwAdapter().device);
    Hw3DContext* hw = nullptr;
    ASSERT_EQ(CtxGetCurrentHw3DContext(device, &hw), kLayerOk);
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(hw->layer, device);
    EXPECT_EQ(hw->mode, 8u);
    EXPECT_EQ(device->runtime_device, s->kernel.context);
    EXPECT_EQ(device->host_handle, reinterpret_cast<ULONG_PTR>(ctx));
    // The first nine floats start at 0.5 and the rest at 1.0: index 8 still expects 0.5, index 9
    // expects 1.0.
    for (uint32_t i = 0; i < kGlHwFloatWords; ++i) EXPECT_EQ(s->view_floats[i], i < 9 ? 0.5f : 1.0f) << i;
    EXPECT_EQ(s->first_validation, 1u);

    // The context is released from the thread before it is deleted; both counts must then be back
    // at the values read before it was created.
    ASSERT_TRUE(runtime->MakeCurrent(dc, 0));
    ASSERT_TRUE(runtime->DeleteContext(rc));
    EXPECT_EQ(__glHwAdapter().open_contexts, before);
    EXPECT_EQ(Win32KmtLiveContexts(), kernel_contexts);
}

TEST_F(GlBackEndTest, TheApplicationIdSetsTheChipFlags) {
    ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevMolvarM400));
    GlHwBackEndState* s = __glHwState(Current());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->engine, -1);
    // The device outlives the loop and is detached later, so its own id is kept and put back at
    // the end.
    const ULONG own = s->device->application_id;
    // Neighbouring ids mark the edges: 97 sets the device flag and 98 does not, 351 sets the
    // application flag and 350 does not. Ids 225 and 226 touch only the generator flags.
    const struct {
        ULONG id;
        uint32_t chip_flags, generator_flags;
    } cases[] = {
        {0, 0, 0},          {95, kGlHwChipFlagDevice, 0}, {96, kGlHwChipFlagDevice, 0}, {97, kGlHwChipFlagDevice, 0},
        {98, 0, 0},         {225, 0, 0x10},               {226, 0, 0x10},
        {277, kGlHwChipFlagApplication, 0},               {351, kGlHwChipFlagApplication, 0}, {350, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        s->device->application_id = c.id;
        // Both words are cleared for each row so that bits set for the previous id cannot carry
        // over.
        s->chip_flags = s->generator_flags = 0;
        __glHwSetChipFlags(s);
        // The capability bit is masked out because the table makes no claim about it.
        EXPECT_EQ(s->chip_flags & ~kGlHwChipFlagCapability, c.chip_flags);
        EXPECT_EQ(s->generator_flags, c.generator_flags);
    }
    s->device->application_id = own;
}

// ---- dirty-state marks ----

TEST_F(GlBackEndTest, MarkStateDirtyAppendsAGroupOnceAndOrsItsBits) {
    ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevMolvarM400));
    GlHwBackEndState* s = __glHwState(Current());
    ASSERT_NE(s, nullptr);
    Hw3DContext* hw = nullptr;
    ASSERT_EQ(CtxGetCurrentHw3DContext(s->device, &hw), kLayerOk);
    // The state the context's validation marked is sent first: the lists start empty.
    ASSERT_EQ(CtxValidateState(s->device), kLayerOk);
    const ULONG id = HwStateFogColor;
    // The group is looked up in the context's own table; a value outside the range falls back to 0
    // and keeps the indexing below within the array.
    const ULONG g = hw->state_group[id] < kHw3DDirtyGroups ? hw->state_group[id] : 0;
    // A copy of every list is taken before the marks, so that the end of the test can compare
    // whole structures and not just the fields expected to change.
    std::vector<Hw3DDirtyList> before(hw->dirty_list, hw->dirty_list + kHw3DDirtyGroups);
    hw->state_changed = 0;

    // The low half of the argument is the state id and the high half a bit number: 3 sets 0x08 and
    // 5 sets 0x20, which together give the 0x28 expected below.
    const uint32_t slot = __glHwMarkStateDirty(hw, id | (3u << 16));
    EXPECT_EQ(__glHwMarkStateDirty(hw, id | (5u << 16)), slot);
    EXPECT_EQ(slot, hw->dirty_list[g].word_index[id]);
    EXPECT_EQ(hw->state_changed, 1u);
    Hw3DDirtyList& list = hw->dirty_list[g];
    // Two marks of one id add a single entry; the second only sets its bit in the word the first
    // one got.
    EXPECT_EQ(list.count, before[g].count + 1);
    EXPECT_EQ(list.ids[list.count - 1], id);
    EXPECT_EQ(list.bit_words[slot % kHw3DDirtyListIds], before[g].bit_words[slot % kHw3DDirtyListIds] | 0x28u);
    // Nothing else changed: the other groups' lists, and this list but for
    // the one id and its bit word.
    for (ULONG other = 0; other < kHw3DDirtyGroups; ++other) {
        if (other == g) continue;
        EXPECT_EQ(std::memcmp(&hw->dirty_list[other], &before[other], sizeof(Hw3DDirtyList)), 0) << other;
    }
    // The expected changes are undone by hand, after which the list must equal its copy byte for
    // byte. A change in any other field would show up here.
    list.count--;
    list.ids[list.count] = before[g].ids[list.count];
    list.bit_words[slot % kHw3DDirtyListIds] = before[g].bit_words[slot % kHw3DDirtyListIds];
    EXPECT_EQ(std::memcmp(&list, &before[g], sizeof list), 0);
    EXPECT_EQ(__glHwMarkStateDirty(hw, kHw3DStateIds), 0u);  // an id past the table is refused
}

// ---- layer devices ----

TEST_F(GlBackEndTest, AFilledCallbackEntryIsKeptAndTheEmptyOnesAreFilled) {
    // The table is shared by the whole process, so it is saved first and restored at the end. The
    // checks between are EXPECT and not ASSERT, so the restore is reached even when one fails.
    GlHwCallbackTable& table = __glHwCallbacks();
    const GlHwCallbackTable saved = table;
    static int marker;
    table = GlHwCallbackTable{};
    // The address of a static stands for an entry somebody filled earlier. Entry 2 stays null
    // because the fill has nothing to put there.
    table.entry[1] = &marker;
    __glHwFillCallbacks();
    EXPECT_EQ(table.entry[0], reinterpret_cast<void*>(&__glHwFileOpen));
    EXPECT_EQ(table.entry[1], &marker);
    EXPECT_EQ(table.entry[2], nullptr);
    EXPECT_EQ(table.entry[3], reinterpret_cast<void*>(&__glHwFileWrite));
    table = saved;
}

TEST_F(GlBackEndTest, TheFileServicesTakeOnlyPlainNamesBehindTheLogPrefix) {
    ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevMolvarM400));
    HANDLE h = nullptr;
    // Result 0 is a successful open and 1 a refusal. The creating row comes before the one that
    // opens the same name with no flags. The refused names cover a wrong prefix of the right
    // length, a parent directory, both kinds of separator, a colon, an empty name, the directory
    // flag and a name shorter than the prefix.
    const struct {
        const char* name;
        uint32_t flags;
        uint32_t result;
    } cases[] = {
        {"log:trace.txt", kGlHwOpenCreate, 0}, {"log:trace.txt", 0, 0},     {"abcdtrace.txt", 0, 1},
        {"log:..\\x.txt", 0, 1},              {"log:sub/x.txt", 0, 1},       {"log:C:x", 0, 1},
        {"log:", 0, 1},                        {"log:dir", kGlHwOpenDirectory, 1}, {"lo", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(__glHwFileOpen(c.name, c.flags, &h), c.result);
        // Only a successful open yields a handle to write to, and it is closed before the next row
        // opens the same name.
        if (c.result == 0) {
            EXPECT_EQ(__glHwFileWrite(h, "ab", 2), 0u);
            EXPECT_EQ(__glHwFileClose(h), 0u);
        }
    }
    // Null arguments are answered with the same refusal value 1: no name, no place for the handle,
    // no handle to write to.
    EXPECT_EQ(__glHwFileOpen(nullptr, 0, &h), 1u);
    EXPECT_EQ(__glHwFileOpen("log:x", 0, nullptr), 1u);
    EXPECT_EQ(__glHwFileWrite(nullptr, "ab", 2), 1u);
}

TEST_F(GlBackEndTest, TheAdapterRequestsAnswerNotSupportedAndWriteNothing) {
    for (uint32_t code : {113u, 107u, 108u, 110u, 105u, 106u}) {
        uint8_t answer[64];
        // The buffer is filled with a pattern so that a request writing even one byte would be
        // seen. No driver is loaded here, so the answer cannot depend on one.
        std::memset(answer, 0xAB, sizeof answer);
        EXPECT_EQ(__glHwAdapterRequest(code, nullptr, answer, sizeof answer), kGlHwRequestNotSupported);
        for (uint8_t b : answer) EXPECT_EQ(b, 0xAB);
    }
}

// ---- failures injected at attach ----

TEST_F(GlBackEndTest, AFailureAtEveryAttachStepLeavesNothingAllocatedAndTheCountsBalanced) {
    ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevMolvarM400));
    const int32_t contexts = __glHwAdapter().open_contexts;
    const size_t kernel_contexts = Win32KmtLiveContexts();
    // Each allocation of context creation in turn, until creation succeeds.
    uint32_t failed = 0;
    // The n-th allocation of one creation fails in each round. If creation makes ten allocations,
    // rounds 1 to 10 fail and round 11 succeeds and ends the loop; 400 only bounds it.
    for (uint32_t nth = 1; nth < 400; ++nth) {
        SCOPED_TRACE(nth);
        const size_t tracked = plat::TrackedLiveCount();
        plat::FaultArm("alloc.heap", nth);
        gl32::HGLRC rc = runtime->CreateContext(dc);
        // The failure is disarmed before anything else runs, so neither the deletion nor the
        // checks can trip over it.
        plat::FaultResetAll();
        // Success means the armed allocation was never reached. Deleting the context must bring
        // the count back as well, so both the failing and the working path are balanced.
        if (rc) {
            ASSERT_TRUE(runtime->DeleteContext(rc));
            EXPECT_EQ(plat::TrackedLiveCount(), tracked);
            break;
        }
        ++failed;
        EXPECT_EQ(plat::TrackedLiveCount(), tracked);
        EXPECT_EQ(__glHwAdapter().open_contexts, contexts);
        EXPECT_EQ(Win32KmtLiveContexts(), kernel_contexts);
    }
    EXPECT_GT(failed, 3u);  // the core's, the state's and the layer device's allocations were reached

    // E_FAIL from the kernel context: the layer device is undone.
    const size_t tracked = plat::TrackedLiveCount();
    // The adapter's kernel context has existed since Load, so the first call after arming is the
    // one for the new context.
    plat::FaultArm("win32.D3DKMTCreateContext", 1, static_cast<int32_t>(0xC0000017u));
    EXPECT_EQ(runtime->CreateContext(dc), 0u);
    plat::FaultResetAll();
    EXPECT_EQ(plat::TrackedLiveCount(), tracked);
    EXPECT_EQ(__glHwAdapter().open_contexts, contexts);
    EXPECT_EQ(Win32KmtLiveContexts(), kernel_contexts);
}

// Two contexts attached, flushed and detached on two threads at once.
TEST_F(GlBackEndTest, ContextsOnTwoThreadsShareTheDevicesSafely) {
    ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevMolvarM400));
    const int32_t contexts = __glHwAdapter().open_contexts;
    // Each thread has its own window, device context and GL contexts; what the two share is the
    // runtime, the driver and the adapter's device.
    auto body = [this] {
        HWND w = Win32CreateWindow(0, 32, 32);
        HDC d = GetDC(w);
        ASSERT_TRUE(runtime->SetPixelFormat(d, 1));
        for (int i = 0; i < 8; ++i) {
            gl32::HGLRC rc = runtime->CreateContext(d);
            ASSERT_NE(rc, 0u);
            ASSERT_TRUE(runtime->MakeCurrent(d, rc));
            gl32::glFlush();
            // This flushes the adapter's device, which both threads use, and not the device of the
            // context just made current.
            __glHwFlushDevice(__glHwAdapter().device);
            ASSERT_TRUE(runtime->MakeCurrent(d, 0));
            ASSERT_TRUE(runtime->DeleteContext(rc));
        }
    };
    std::thread a([&] { runtime->RunOnThread(body); });
    std::thread b([&] { runtime->RunOnThread(body); });
    // Both threads are joined before the count is read and before body, which they hold by
    // reference, goes out of scope. Sixteen attaches and as many detaches must then cancel out.
    a.join();
    b.join();
    EXPECT_EQ(__glHwAdapter().open_contexts, contexts);
}

}  // namespace
}  // namespace nivra_test
