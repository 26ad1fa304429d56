/*
 * Plays the runtime's part for the command-buffer tests: the render callback copies what a flush
 * submits and then points the context at the other of two buffer sets. The callback receives just
 * the context, so its state lives in one global record. SetUp resets that record and the host; a
 * test may then change the sizes or the status in it before Start allocates the buffers and
 * creates the manager. TearDown destroys the manager and expects no tracked allocation to remain.
 */
#include "tests/layer/cmdbuf/cmdbuf_fixture.h"

#include "layer/core/host_services.h"
#include "platform/base/alloc.h"

namespace cmdbuf_test {
namespace {

Runtime g_runtime;
HostServices g_services;

// The command buffer's size is given in bytes, the two list sizes in entries.
void Install(LayerContext* ctx, Runtime& r, int set) {
    ctx->cmd_buffer = r.buffers[set].data();
    ctx->cmd_buffer_size = r.buffer_words * 4;
    ctx->alloc_list = r.allocs[set].data();
    ctx->alloc_list_size = r.alloc_entries;
    ctx->patch_list = r.patches[set].data();
    ctx->patch_list_size = r.patch_entries;
}

int32_t Render(LayerContext* ctx, ULONG length, ULONG allocations, ULONG patches) {
    Runtime& r = g_runtime;
    ++r.calls;
    if (r.status != 0) {
        // A failing call is counted but not recorded. The context keeps its old buffers unless the
        // test asked for fresh ones.
        if (r.fresh_on_failure) {
            r.current ^= 1;
            Install(ctx, r, r.current);
        }
        return r.status;
    }
    Submission s;
    // The copies come before Install, which redirects the context's pointers to the other set. The
    // length is in bytes, so 16 copies four words.
    const ULONG* words = static_cast<const ULONG*>(ctx->cmd_buffer);
    s.words.assign(words, words + length / 4);
    const auto* a = static_cast<const CmdAllocListEntry*>(ctx->alloc_list);
    s.allocations.assign(a, a + allocations);
    const auto* p = static_cast<const CmdPatchListEntry*>(ctx->patch_list);
    s.patches.assign(p, p + patches);
    r.submitted.push_back(std::move(s));
    r.current ^= 1;
    Install(ctx, r, r.current);
    return 0;
}

}  // namespace

Runtime& GetRuntime() { return g_runtime; }

void ResetHost() {
    fake::Reset();
    // Starting from the host's current services replaces the render entry alone. The record is
    // static because its address is handed to the host.
    g_services = *HostGetServices();
    g_services.Render = Render;
    HostInstallServices(&g_services);
    g_runtime = Runtime{};
}

void CmdBufTest::SetUp() {
    ResetHost();
    adapter = std::make_unique<fake::Adapter>(4, 0, 4);
}

void CmdBufTest::Start() {
    Runtime& r = g_runtime;
    for (int i = 0; i < 2; ++i) {
        r.buffers[i].assign(r.buffer_words, 0);
        // The filler makes list entries the manager never wrote easy to tell from real ones.
        r.allocs[i].assign(r.alloc_entries, CmdAllocListEntry{0xBAD, 0xFFFFFFFF});
        r.patches[i].assign(r.patch_entries, CmdPatchListEntry{});
    }
    Install(&adapter->ctx, r, 0);
    ASSERT_EQ(CmdBufCreate(&adapter->ctx, &adapter->ctx.cmd_buf), kLayerOk);
}

void CmdBufTest::TearDown() {
    // The manager goes first because its destruction works on the adapter's context. Leaks can be
    // counted only after both are gone.
    if (adapter) CmdBufDestroy(&adapter->ctx, &adapter->ctx.cmd_buf);
    adapter.reset();
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

ULONG* CmdBufTest::Reserve(ULONG words, ULONG engine_class, LayerStatus* status, ULONG flags) {
    ULONG* p = nullptr;
    CmdSpaceRequest req = {words, engine_class, &p, 0, flags};
    const LayerStatus s = AcquireCmdSpace(&ctx(), &req);
    if (status) *status = s;
    return p;
}

LayerStatus CmdBufTest::Commit(ULONG words) {
    const CmdCommitRecord c = {words};
    return CommitCmdSpace(&ctx(), &c);
}

LayerStatus CmdBufTest::Reference(ULONG handle, const ULONG* location, ULONG offset, ULONG slot) {
    CmdAllocRef ref = {};
    ref.direct = 1;
    ref.handle = handle;
    ref.offset = offset;
    ref.slot = slot;
    ref.patch = location;
    ref.split = location;
    return CmdBufReferenceAllocation(&ctx(), &ref);
}

// The tail is written at its real position because the writer is given that position. The 32 spare
// words are the room it has.
std::vector<ULONG> TailAt(ULONG position) {
    std::vector<ULONG> scratch(position + 32, 0);
    const ULONG n = CmdBufWriteCommitTail(scratch.data(), position);
    return std::vector<ULONG>(scratch.begin() + position, scratch.begin() + position + n);
}

}  // namespace cmdbuf_test
