// The process-wide adapter of the GL hardware back end: open and close,
// the chip code and the per-chip operations, the implementation record,
// the host record with its file services, and the flush wrappers.
#include <cstring>
#include <string>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/context_create.h"
#include "layer/core/layer_context.h"
#include "layer/hal/adapter_record.h"
#include "platform/win32/win32.h"

namespace {

GlHwAdapterState g_adapter;
std::mutex g_device_lock;
GlHwSlotEntry g_slots[kGlHwSlotEntries];
int32_t g_injected_chip = -1;
// The directory of the driver's own error log (empty: the current one).
std::string g_log_directory;
const GlBackEndProcs* g_saved_backend = nullptr;  // the default the back end replaced

constexpr uint32_t kRequestConfigure = 113;

// ---- host record ----

GlHwHostRecord* g_host_slot = nullptr;
// What the OpenGL host's shared state points at.
void* g_shared_table = nullptr;
ULONG g_shared_count = 0;

void FreeHostRecord(const GlOsServices* os, GlHwHostRecord* host) {
    if (!host) return;
    os->free(nullptr, host->hw_info);
    os->free(nullptr, host);
}

GlHwHostRecord* CreateHostRecord(const GlOsServices* os) {
    auto* host = static_cast<GlHwHostRecord*>(os->calloc(nullptr, 1, sizeof(GlHwHostRecord)));
    if (!host) return nullptr;
    host->hw_info = static_cast<uint32_t*>(os->calloc(nullptr, 1, kGlHwInfoBlockBytes));
    if (!host->hw_info) {
        os->free(nullptr, host);
        return nullptr;
    }
    host->back = &g_host_slot;
    host->process_word = g_adapter.adapter_index;
    host->version = 1537;
    host->channel_mask[0] = 0xFF;
    host->channel_mask[1] = 0xFF00;
    host->channel_mask[2] = 0xFF0000;
    host->flag = 1;
    __glHwFillCallbacks();
    const GlHwCallbackTable& cb = __glHwCallbacks();
    host->open_file = reinterpret_cast<GlHwFileOpen>(cb.entry[0]);
    host->close_file = reinterpret_cast<GlHwFileClose>(cb.entry[1]);
    host->write_file = reinterpret_cast<GlHwFileWrite>(cb.entry[3]);
    host->hw_info[0] = 0x4000000;  // the surface budget
    host->hw_info[1] = 64;         // the alignment of the description area
    g_host_slot = host;
    return host;
}

// A plain file name: no directory, drive or parent part.
bool PlainName(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// ---- the default back end's procedures, wrapped ----

int OpenProc(const GlOsServices* os, uint32_t process_id) {
    // An adapter whose kernel interface or device cannot be opened runs
    // without the hardware path (chip code 0): the process still loads.
    __glHwOpenAdapter(os, process_id);
    return 1;
}
void CloseProc(uint32_t) {
    if (g_adapter.open) __glHwCloseAdapter();
}
const GlBackEndProcs kProcs = {&OpenProc, &CloseProc, &__glHwInitAdapterOps};

uint32_t MemoryValue() { return g_adapter.answer[4]; }

}  // namespace

GlHwAdapterState& __glHwAdapter() { return g_adapter; }
std::mutex& __glHwDeviceLock() { return g_device_lock; }
const GlHwSlotEntry* __glHwSlotTable() { return g_slots; }
void __glHwInjectChipCode(int32_t code) { g_injected_chip = code; }
void __glHwSetLogDirectory(const char* directory) { g_log_directory = directory ? directory : ""; }

bool GlHwIsHardwareChip(uint32_t code) { return (code >= 4 && code <= 7) || code == 13; }

// ---- file services ----

uint32_t __glHwFileOpen(const char* name, uint32_t flags, HANDLE* handle) {
    if (!handle || !name) return 1;
    *handle = INVALID_HANDLE_VALUE;
    const size_t prefix = sizeof kGlHwLogPrefix - 1;
    if (std::strncmp(name, kGlHwLogPrefix, prefix) != 0) return 1;
    const char* rest = name + prefix;
    if (flags & kGlHwOpenDirectory) return 1;  // only the log directory exists: nothing else is made
    if (!PlainName(rest)) return 1;
    const std::string path = g_log_directory.empty() ? std::string(rest) : g_log_directory + "\\" + rest;
    HANDLE h = (flags & kGlHwOpenCreate)
                   ? CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)
                   : CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    *handle = h;
    return 0;
}

uint32_t __glHwFileClose(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return 1;
    return CloseHandle(handle) ? 0 : 1;
}

uint32_t __glHwFileWrite(HANDLE handle, const void* buffer, uint32_t length) {
    if (!handle || handle == INVALID_HANDLE_VALUE || !buffer || !length) return 1;
    DWORD written = 0;
    return WriteFile(handle, buffer, length, &written, nullptr) && written == length ? 0 : 1;
}

// ---- requests ----

uint32_t __glHwAdapterRequest(uint32_t, const void*, void*, uint32_t) { return kGlHwRequestNotSupported; }

uint64_t __glHwNoOpTrue(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 1; }

// ---- open and close ----

int __glHwOpenAdapter(const GlOsServices* os, uint32_t adapter_index) {
    if (g_adapter.open) return 0;
    g_adapter = GlHwAdapterState{};
    g_adapter.adapter_index = adapter_index;
    g_adapter.os = os;
    int done = 0;
    // Undoes the steps done so far, last first.
    auto fail = [&]() {
        if (done >= 4) {
            os->destroy_kernel_context(nullptr, &g_adapter.kernel.context);
            g_adapter.kernel = GlKernelContextInfo{};
        }
        if (done >= 3) CtxDestroy(&g_adapter.device);
        if (done >= 2) {
            HostResetSharedState();
            FreeHostRecord(os, g_adapter.host);
            g_adapter.host = nullptr;
            g_host_slot = nullptr;
        }
        if (done >= 1) os->close_kernel_interface();
        const uint32_t index = g_adapter.adapter_index;
        g_adapter = GlHwAdapterState{};
        g_adapter.adapter_index = index;
        return 0;
    };

    if (os->open_kernel_interface() != 0) return 0;
    done = 1;
    uint8_t info[kGlHwPrivateInfoBytes] = {};
    if (os->query_adapter_info(info, sizeof info) != 0) return fail();
    std::memcpy(g_adapter.private_info, info, sizeof info);
    const GlAdapterRecord* front = os->adapter;
    if (front) {
        const uint64_t luid = (uint64_t{front->luid_high} << 32) | front->luid_low;
        g_adapter.adapter_words[0] = g_adapter.adapter_words[1] = luid;
    }
    __glHwAdapterRequest(kRequestConfigure, nullptr, nullptr, 0);  // answered "not supported"; nothing to take

    GlHwHostRecord* host = CreateHostRecord(os);
    if (!host) return fail();
    g_adapter.host = host;
    done = 2;
    std::memcpy(&host->hw_info[2], g_adapter.private_info + 2, 8);  // the adapter's two first words
    __glHwInstallLayerRows();
    HostSetSharedState(&g_shared_table, &g_shared_count, g_adapter.private_info);

    GlHwCreateRequest request{};
    request.kind = kClientKindOpenGL;
    request.host = host;
    request.host_second_word = host->second_word;
    request.description = &host->hw_info[kGlHwInfoDescriptionWord];
    std::memcpy(request.private_info, g_adapter.private_info, kGlHwPrivateInfoBytes);
    request.adapter_word = &g_adapter.host_word;
    {
        std::lock_guard<std::mutex> lock(g_device_lock);
        if (__glHwCreateLayerDevice(kClientKindOpenGL, &g_adapter.device, &request, 0) != 0) return fail();
    }
    done = 3;

    // Adapter query 13: the whole hardware information, the chip kind first.
    static HwInfo whole;
    std::memset(&whole, 0, sizeof whole);
    HwInfoRequest query{kHwInfoWhole, 0, &whole, sizeof whole};
    if (CtxGetHwInfo(g_adapter.device, &query) == kLayerOk)
        std::memcpy(g_adapter.answer, &whole, sizeof g_adapter.answer);
    if (g_injected_chip >= 0) g_adapter.answer[0] = static_cast<uint32_t>(g_injected_chip);
    host->second_word = g_adapter.answer[1];
    std::memcpy(&host->hw_info[kGlHwInfoDescriptionWord + 64], g_adapter.answer, sizeof g_adapter.answer);

    if (os->create_kernel_context(nullptr, &g_adapter.kernel) == static_cast<int32_t>(0x80004005u)) return fail();
    done = 4;
    LayerContext* device = g_adapter.device;
    device->runtime_device = g_adapter.kernel.context;
    CtxTakeNewBuffers(device, g_adapter.kernel.command_buffer, g_adapter.kernel.command_buffer_size,
                      g_adapter.kernel.allocation_list, g_adapter.kernel.allocation_list_size,
                      g_adapter.kernel.patch_list, g_adapter.kernel.patch_list_size);

    g_adapter.command_space =
        static_cast<uint32_t*>(os->calloc(nullptr, kGlHwCommandSpaceEntries, sizeof(uint32_t)));
    if (!g_adapter.command_space || CmdBufSetMarker(device, 7, g_adapter.command_space) != kLayerOk) {
        os->free(nullptr, g_adapter.command_space);
        g_adapter.command_space = nullptr;
        return fail();
    }

    uint32_t words[2];
    std::memcpy(words, g_adapter.private_info + 2, sizeof words);
    g_adapter.memory[0] = g_adapter.answer[4];
    g_adapter.memory[1] = words[0];
    g_adapter.memory[2] = words[1];
    g_adapter.memory[3] = 34;
    g_adapter.memory[4] = 1u << (g_adapter.host_word & 31);
    g_adapter.open = true;
    return 1;
}

int __glHwCloseAdapter() {
    const GlOsServices* os = g_adapter.os;
    if (!g_adapter.open || !os) return 1;
    __glHwFlushDevice(g_adapter.device);
    os->destroy_kernel_context(nullptr, &g_adapter.kernel.context);
    {
        std::lock_guard<std::mutex> lock(g_device_lock);
        CmdBufSetMarker(g_adapter.device, 7, nullptr);
        os->free(nullptr, g_adapter.command_space);
        CtxDestroy(&g_adapter.device);
    }
    os->close_kernel_interface();
    HostResetSharedState();
    FreeHostRecord(os, g_adapter.host);
    g_adapter.host = nullptr;
    g_host_slot = nullptr;
    const uint32_t index = g_adapter.adapter_index;
    g_adapter = GlHwAdapterState{};
    g_adapter.adapter_index = index;
    return 1;
}

uint32_t __glHwGetChipCode(uint32_t) { return g_adapter.open ? g_adapter.answer[0] : kGlChipNone; }

void __glHwInitAdapterOps(GlAdapterRecord* record) {
    if (g_saved_backend) g_saved_backend->init_adapter_ops(record);  // the defaults of every slot
    const uint32_t code = __glHwGetChipCode(0);
    // Without an adapter the default attach stays: no hardware, the
    // extension rows every context offers.
    if (GlHwIsHardwareChip(code)) {
        record->attach_context = &__glHwAttachContext;
        record->fill_implementation = &__glHwFillImplementationRecord;
        record->memory_value = &MemoryValue;
    }
    for (GlHwSlotEntry& e : g_slots) e = {0, -1};
}

int __glHwFillImplementationRecord(GlContext* ctx) {
    GlImplementationRecord& r = ctx->impl;
    r.vendor = "Nivra Graphics, Incorporated";
    r.renderer = "Nivra Graphics Parvex";
    r.version = "1.4 15.51.09.01";
    // Field order of the limits: lights, clip planes, modelview/projection
    // and texture stack depths, texture size, attribute stack depths, ...
    // The chip's values replace the defaults where the chip differs.
    r.limits[kImplLimitMaxLights] = 8;
    r.limits[3] = 2048;  // maximum texture size
    r.limits[8] = 12;    // mipmap levels: one more than log2(2048)
    r.max_lights = r.limits[kImplLimitMaxLights];
    r.max_clip_planes = r.limits[kImplLimitClipPlanes];
    r.point_size_max = 64.0f;
    r.line_width_max = 128.0f;
    return 1;
}

// ---- flush wrappers ----

int __glHwFlushCommandBuffer(LayerContext* device) {
    if (device) FlushCmdBuffer(device);
    return 1;
}

int __glHwFlushDevice(LayerContext* device) {
    std::lock_guard<std::mutex> lock(g_device_lock);
    if (device) FlushCmdBuffer(device);
    return 1;
}

// ---- install ----

const GlBackEndProcs& __glHwBackEndProcs() { return kProcs; }

void __glHwInstallBackEnd() {
    if (&__glBackEnd() != &__glDefaultBackEnd()) return;  // a test's back end stays in force
    g_saved_backend = &__glBackEnd();
    __glSetBackEnd(&kProcs);
}

void __glHwUninstallBackEnd() {
    if (&__glBackEnd() != &kProcs) return;
    __glSetBackEnd(nullptr);
    g_saved_backend = nullptr;
}
