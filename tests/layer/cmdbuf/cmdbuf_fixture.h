// A layer context on the fake host with the runtime's buffers (command
// buffer, allocation list, patch-location list) and a render callback that
// records each submission and installs fresh buffers, as the runtime does.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "tools/layer_host/fake_host.h"

namespace cmdbuf_test {

struct Submission {
    std::vector<ULONG> words;
    std::vector<CmdAllocListEntry> allocations;
    std::vector<CmdPatchListEntry> patches;
};

// The runtime's side: two sets of buffers used in turn.
struct Runtime {
    ULONG buffer_words = 1024;
    ULONG alloc_entries = 16;
    ULONG patch_entries = 16;
    std::vector<ULONG> buffers[2];
    std::vector<CmdAllocListEntry> allocs[2];
    std::vector<CmdPatchListEntry> patches[2];
    int current = 0;
    int calls = 0;
    int32_t status = 0;              // returned by the render callback
    bool fresh_on_failure = false;   // a failing call still installs fresh buffers
    std::vector<Submission> submitted;
};

Runtime& GetRuntime();

// Resets the fake host and installs it with the render callback.
void ResetHost();

class CmdBufTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Gives the context the runtime's current buffers (the sizes of the
    // runtime record) and creates the manager.
    void Start();
    LayerContext& ctx() { return adapter->ctx; }
    CmdBufManager* manager() { return adapter->ctx.cmd_buf; }
    CmdBufWddmCounters& counters() { return *manager()->wddm; }
    ULONG* buffer() { return static_cast<ULONG*>(adapter->ctx.cmd_buffer); }
    // Reserves `words` of class `engine_class` with the request's `flags`:
    // the write pointer or null.
    ULONG* Reserve(ULONG words, ULONG engine_class = kCmdClassPacket, LayerStatus* status = nullptr,
                   ULONG flags = 0);
    LayerStatus Commit(ULONG words);
    // A reference of `handle` for the word at `location`.
    LayerStatus Reference(ULONG handle, const ULONG* location, ULONG offset = 0, ULONG slot = 0);

    std::unique_ptr<fake::Adapter> adapter;
};

// The commit tail behind `position` words, as the WDDM row writes it.
std::vector<ULONG> TailAt(ULONG position);

}  // namespace cmdbuf_test
