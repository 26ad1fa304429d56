// Layer devices of the GL hardware back end: the creation step shared by
// the adapter open and the context attach, the per-context device with its
// kernel context, and the configuration handed to the layer.
#include <cstring>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/rows/install_rows.h"
#include "layer/context/context_create.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/core/chip_row.h"
#include "layer/core/subobjects.h"
#include "layer/draw/draw_ops.h"
#include "layer/hw3d/g4_state.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/surface/surface_manager.h"
#include "layer/vertexpipe/vp_math_table.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "layer/vscodegen/jit_machine.h"
#include "nivra/chip_ids.h"

namespace {

GlHwCallbackTable g_callbacks;

constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

}  // namespace

GlHwCallbackTable& __glHwCallbacks() { return g_callbacks; }

void __glHwInstallLayerRows() { LayerInstallDriverRows(); }

// Fills only entries that are still null, so callbacks set earlier through __glHwCallbacks stay
// and a repeated call changes nothing. Entry 2 has no default and is left as it is.
void __glHwFillCallbacks() {
    void* const mine[4] = {reinterpret_cast<void*>(&__glHwFileOpen), reinterpret_cast<void*>(&__glHwFileClose),
                           nullptr, reinterpret_cast<void*>(&__glHwFileWrite)};
    for (uint32_t i : {0u, 1u, 3u})
        if (!g_callbacks.entry[i]) g_callbacks.entry[i] = mine[i];
}

// Returns 0, or 3 on failure; a failure after the layer was asked for a device first hands the
// slot to CtxDestroy. The request's host must be set, since the address of its layer record goes
// into the create record.
uint32_t __glHwCreateLayerDevice(uint32_t kind, LayerContext** slot, const GlHwCreateRequest* request,
                                 ULONG_PTR host_handle) {
    if (!slot || !request) return 3;
    *slot = nullptr;
    __glHwFillCallbacks();
    // The layer core builds the device and its sub-objects in its own
    // order (command-buffer manager, 3D context linked and current, surface
    // service, video object, shared cell).
    CtxCreateRecord record{};
    record.kind = kind;
    record.host_record = &request->host->layer;
    record.owner_slot = slot;
    record.private_adapter_info = request->private_info;
    if (CtxCreate(slot, &record) != kLayerOk) {
        CtxDestroy(slot);
        return 3;
    }
    LayerContext* device = *slot;
    device->host_handle = host_handle;
    Hw3DContext* hw = nullptr;
    // A device without a current 3D context counts as a failed creation, since
    // __glHwConfigureDevice and the state emitters work on that context.
    if (CtxGetCurrentHw3DContext(device, &hw) != kLayerOk || !hw) {
        CtxDestroy(slot);
        return 3;
    }
    return 0;
}

uint32_t __glHwConfigureDevice(LayerContext* device) {
    Hw3DContext* hw = nullptr;
    if (!device || CtxGetCurrentHw3DContext(device, &hw) != kLayerOk || !hw) return 1;
    // The 3D context runs in the layer's OpenGL mode.
    CtxSetHw3DMode(hw, kG4Mode8);
    __glHwMarkStateDirty(hw, HwStateDepthStencilBinding);
    GlHwAdapterState& a = __glHwAdapter();
    // These words belong to the adapter state, which the contexts share, so each configured device
    // writes them again.
    a.shared_words[0] = a.answer[4];
    a.shared_words[1] = 0;
    a.shared_words[2] = a.host_word;
    a.shared_words[3] = 0;
    // The layer takes the private adapter information through the create
    // record and the command-space table as stream marker 7.
    return a.command_space ? static_cast<uint32_t>(CmdBufSetMarker(device, 7, a.command_space)) : 0;
}

// Makes the layer device, then the kernel context, then hands the kernel's buffers to the device.
// Returns 1, or 0 if the adapter is not open, has no host record, or one of the two creations
// fails.
int __glHwCreateContextDevice(GlContext* ctx, GlHwBackEndState* state, const GlOsServices* head) {
    GlHwAdapterState& a = __glHwAdapter();
    if (!a.open || !a.host) return 0;
    state->head = *head;
    GlHwHostRecord* host = a.host;
    // Kept aside and written back once the device exists, so a change made to this word during
    // creation does not last.
    const uint32_t description = host->hw_info[kGlHwInfoDescriptionWord];
    GlHwCreateRequest request{};
    request.kind = kClientKindOpenGL;
    request.host_second_word = host->second_word;
    request.host = host;
    request.description = &host->hw_info[kGlHwInfoDescriptionWord];
    std::memcpy(request.private_info, a.private_info, kGlHwPrivateInfoBytes);
    request.adapter_word = &a.host_word;

    // Held to the end of the function, so device creation and the open-context count change under
    // the same lock that __glHwReleaseContextDevice takes.
    std::lock_guard<std::mutex> lock(__glHwDeviceLock());
    if (__glHwCreateLayerDevice(kClientKindOpenGL, &state->device, &request, reinterpret_cast<ULONG_PTR>(ctx)) != 0)
        return 0;
    host->hw_info[kGlHwInfoDescriptionWord] = description;

    GlKernelContextInfo info{};
    const int32_t status = state->head.create_kernel_context(ctx->os.rc, &info);
    // Any negative status is a failure: the layer device made just before is destroyed again and
    // the context count stays as it was.
    if (status == kEFail || status < 0) {
        CtxDestroy(&state->device);
        return 0;
    }
    state->kernel = info;
    LayerContext* device = state->device;
    device->runtime_device = info.context;
    // The device gets its command buffer and lists before __glHwConfigureDevice sets a stream
    // marker on it.
    CtxTakeNewBuffers(device, info.command_buffer, info.command_buffer_size, info.allocation_list,
                      info.allocation_list_size, info.patch_list, info.patch_list_size);

    state->command_space = a.command_space;
    for (uint32_t i = 0; i < kGlHwFloatWords; ++i) state->view_floats[i] = i < 9 ? 0.5f : 1.0f;
    state->view_flag = 0;
    __glHwConfigureDevice(device);
    ++a.open_contexts;
    return 1;
}

// Undoes __glHwCreateContextDevice: first the kernel context, through the services copied into
// state->head at creation, then the layer device. A state without a device returns early and
// leaves the count alone. The caller must not hold the device lock, as std::mutex is not
// recursive.
void __glHwReleaseContextDevice(GlHwBackEndState* state) {
    if (!state->device) return;
    std::lock_guard<std::mutex> lock(__glHwDeviceLock());
    if (state->kernel.context) state->head.destroy_kernel_context(state->head.rc, &state->kernel.context);
    state->kernel = GlKernelContextInfo{};
    CtxDestroy(&state->device);
    --__glHwAdapter().open_contexts;
}

// The low 16 bits of group are the state id, the high 16 bits a sub-index: 0x00020005 marks id 5
// with sub-index 2. The result is the id's word index in its dirty list, or 0 for a null context
// or an id out of range.
uint32_t __glHwMarkStateDirty(Hw3DContext* hw, uint32_t group) {
    const ULONG id = group & 0xFFFF;
    if (!hw || id >= kHw3DStateIds) return 0;
    Hw3DMarkStateDirty(hw, id, group >> 16);
    // A group number outside the lists falls back to list 0, which keeps the index within
    // dirty_list.
    const ULONG g = hw->state_group[id] < kHw3DDirtyGroups ? hw->state_group[id] : 0;
    return hw->dirty_list[g].word_index[id];
}
