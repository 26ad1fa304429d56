// The runtime's side of a layer context on the simulated machine, shared by
// the end-to-end tests and the demonstration: the create record of a
// Direct3D device's context, the runtime's buffers handed to the context, a
// direct allocation reference, and the render request the runtime makes of
// the graphics kernel stand-in from the buffers the layer filled.
#pragma once
#include <vector>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "platform/base/status.h"
#include "platform/base/userguard.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/scheduler.h"

namespace nivra_test {

// The record a Direct3D device creates its first context with.
inline CtxCreateRecord Direct3DCreateRecord(HostRecord* host, LayerContext** owner_slot,
                                            const uint8_t* private_adapter_info) {
    CtxCreateRecord record{};
    record.kind = kClientKindDirect3D;
    record.runtime_device = 1;
    record.host_record = host;
    record.owner_slot = owner_slot;
    record.private_adapter_info = private_adapter_info;
    return record;
}

// Hands the runtime's buffers to the context: the command buffer (registered
// as readable user memory; the caller removes it) and the allocation and
// patch lists of `list_entries` entries each.
inline void HandRuntimeBuffers(LayerContext* ctx, void* command, ULONG command_size, CmdAllocListEntry* alloc_list,
                               CmdPatchListEntry* patch_list, ULONG list_entries) {
    plat::UserRangeAdd(command, command_size, plat::USER_READ);
    ctx->cmd_buffer = command;
    ctx->cmd_buffer_size = command_size;
    ctx->alloc_list = alloc_list;
    ctx->alloc_list_size = list_entries;
    ctx->patch_list = patch_list;
    ctx->patch_list_size = list_entries;
}

// A reference to `offset` in the allocation `handle`, patched (form 0: the
// 32-bit address) into the command-buffer word `value`.
inline CmdAllocRef DirectAllocationRef(D3DKMT_HANDLE handle, ULONG offset, const ULONG* value) {
    CmdAllocRef ref = {};
    ref.direct = 1;
    ref.handle = handle;
    ref.offset = offset;
    ref.slot = 0;
    ref.patch = ref.split = value;
    return ref;
}

// The render request for the first `length` bytes of the context's command
// buffer: the layer's allocation list becomes the kernel's (entry 0 is
// reserved and names no allocation), the patch list goes as it is. Returns
// the status of the first handle the graphics kernel does not know.
inline NTSTATUS LayerRenderRequest(const dxgk::Device* device, const LayerContext* ctx, ULONG length,
                                   ULONG allocations, ULONG patches, dxgk::RenderRequest* request) {
    request->command = ctx->cmd_buffer;
    request->length = length;
    const auto* list = static_cast<const CmdAllocListEntry*>(ctx->alloc_list);
    for (ULONG i = 0; i < allocations; ++i) {
        DXGK_ALLOCATIONLIST e{};
        if (list[i].handle) {
            const bool write = (list[i].flags & kCmdAllocWrite) != 0;
            const D3DKMT_HANDLE handle = list[i].handle;
            const NTSTATUS s = dxgk::BuildAllocationList(device, &handle, &write, 1, &e);
            if (!NT_SUCCESS(s)) return s;
        }
        request->allocations.push_back(e);
    }
    const auto* p = static_cast<const D3DDDI_PATCHLOCATIONLIST*>(ctx->patch_list);
    request->patches.assign(p, p + patches);
    return STATUS_SUCCESS;
}

// A runtime whose host callbacks send the layer's escapes and renders to one
// device of the graphics kernel stand-in, keeping each render's submission
// and allocation list. The host services take no context, so there is one
// per process: a test resets it and names its device at start.
struct KernelRoad {
    dxgk::Device* device = nullptr;
    std::vector<dxgk::Submission> submissions;
    std::vector<std::vector<DXGK_ALLOCATIONLIST>> lists;
};
inline KernelRoad& CurrentKernelRoad() {
    static KernelRoad road;
    return road;
}
inline int32_t KernelRoadEscape(LayerContext*, void* data, ULONG size) {
    return dxgk::Escape(CurrentKernelRoad().device, data, size);
}
// The graphics kernel runs Render, Patch and SubmitCommand on the layer's
// buffers; the runtime then hands the same buffers back.
inline int32_t KernelRoadRender(LayerContext* ctx, ULONG length, ULONG allocations, ULONG patches) {
    KernelRoad& road = CurrentKernelRoad();
    dxgk::RenderRequest r;
    const NTSTATUS s = LayerRenderRequest(road.device, ctx, length, allocations, patches, &r);
    if (s != STATUS_SUCCESS) return s;
    road.lists.push_back(r.allocations);
    road.submissions.push_back(dxgk::Render(road.device, r));
    return road.submissions.back().status;
}

}  // namespace nivra_test
