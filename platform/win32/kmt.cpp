// gdi32's graphics-kernel thunks over the graphics kernel's side a test
// installs: one adapter with one video source, kernel devices and
// contexts (each context with two sets of command buffer and lists that
// a render hands back in turn), allocations and resources with their
// private data, shared resources by global handle (the shared primary
// among them), present, display mode and the source's exclusive owner.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/fault.h"
#include "platform/base/userguard.h"
#include "platform/win32/d3dkmt.h"
#include "platform/win32/win32_internal.h"

namespace {

// Stands in for the thunk layer under a driver: it checks handles and arguments, keeps the
// bookkeeping for devices, contexts and shares, and passes the actual work to the installed kernel
// object. KmtExports builds the name-to-function table through which callers reach the thunks. A
// thunk taking an argument block opens with KMT_BEGIN, which locks the single KmtState, logs the
// call and gives fault injection its chance before any checks run. Tests install the kernel first
// with Win32SetGraphicsKernel, then read the log and the state back through the Win32Kmt
// functions. ResetKmt returns everything to its starting values between runs.
constexpr D3DKMT_HANDLE_UM kAdapter = 0x40000040;
constexpr D3DKMT_LUID kAdapterLuid = {0x0000C3A1, 0};
constexpr ULONG kCommandBytes = 0x10000;
constexpr ULONG kAllocationEntries = 512;
constexpr ULONG kAllocationEntryBytes = 8;
constexpr ULONG kPatchEntries = 1024;
constexpr ULONG kPatchEntryBytes = 24;

// Buffers handed to the caller as raw pointers. The vectors are sized once and not resized
// afterwards, so those pointers stay good for as long as the set lives. The list sizes are entries
// times entry bytes: 512 * 8 = 4096 bytes of allocations and 1024 * 24 = 24576 bytes of patches.
struct BufferSet {
    std::vector<uint8_t> command = std::vector<uint8_t>(kCommandBytes);
    std::vector<uint8_t> allocations = std::vector<uint8_t>(kAllocationEntries * kAllocationEntryBytes);
    std::vector<uint8_t> patches = std::vector<uint8_t>(kPatchEntries * kPatchEntryBytes);
};

// The command buffers are user memory the kernel reads.
struct Context {
    // Members are built before this body runs, so the command vectors already have their final
    // addresses when they are registered.
    Context() {
        for (BufferSet& b : sets) plat::UserRangeAdd(b.command.data(), kCommandBytes, plat::USER_READ);
    }
    // The body runs before the vectors are released, so a range is withdrawn while its memory
    // still exists. The address passed must be the one that was added, which is why the command
    // vectors must not reallocate.
    ~Context() {
        for (BufferSet& b : sets) plat::UserRangeRemove(b.command.data());
    }
    // A copy would own new vectors that were not registered, and its destructor would still try to
    // withdraw them. Contexts are therefore held by unique_ptr in KmtState and stay where they
    // were made.
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    D3DKMT_HANDLE_UM device = 0;
    BufferSet sets[2];
    int current = 0;
};

// What a second opener needs to know about a resource. The private data is copied, since the
// creator's buffers belong to the caller and may be gone by the time OpenResource runs.
struct Shared {
    D3DKMT_HANDLE_UM resource;
    D3DKMT_HANDLE_UM allocation;
    std::vector<uint8_t> allocation_data;
    std::vector<uint8_t> resource_data;
};

// All members are guarded by mu. The mutex is recursive because the thunks call the kernel object
// while holding it: code on the same thread may come back into this state, while other threads
// wait until the thunk is done.
struct KmtState {
    std::recursive_mutex mu;
    // Borrowed, not owned. While it is null, thunks that need the kernel side answer
    // STATUS_DEVICE_NOT_READY.
    plat::GraphicsKernel* kernel = nullptr;
    std::vector<Win32KmtCall> calls;
    // A flag, not a count: opening twice still needs just one close. Devices do not depend on it
    // once made, as their thunks test the device handle alone.
    bool adapter_open = false;
    std::string adapter_device;  // the device name of the DC the adapter was opened from
    // One set per device, held by pointer so that the addresses given out by CreateDevice do not
    // move when the map changes. Render uses the sets of a context, not these.
    std::map<D3DKMT_HANDLE_UM, std::unique_ptr<BufferSet>> devices;
    std::map<D3DKMT_HANDLE_UM, std::unique_ptr<Context>> contexts;
    std::map<D3DKMT_HANDLE_UM, Shared> shared;  // by global handle
    // Key into shared, or 0 when no primary is shared. ForgetShared clears it together with its
    // entry, so it does not name an erased one.
    D3DKMT_HANDLE_UM shared_primary = 0;
    // Device handle that holds the source exclusively, 0 for nobody.
    D3DKMT_HANDLE_UM owner = 0;
    std::vector<D3DKMT_RECT> present_rects;  // the source rectangles of the last present
    // Devices and contexts draw from this one counter, so their handles differ from each other: a
    // device made first gets 0x40000100 and its context 0x40000101. Values are not reused before
    // ResetKmt, so a destroyed handle stays unknown. ResetKmt repeats both start values and must
    // be changed along with them.
    D3DKMT_HANDLE_UM next_handle = 0x40000100;
    D3DKMT_HANDLE_UM next_share = 0xC0000200;
};

KmtState& State() {
    // Allocated once and not deleted, so the state is still usable by code that runs during static
    // destruction at exit.
    static KmtState* s = new KmtState;
    return *s;
}

// Records the call and runs its fault point: true with *status set when
// the call must fail.
template <typename T>
bool Enter(KmtState& s, const char* name, const T* args, NTSTATUS* status) {
    // The bytes are copied before the thunk writes any results, so the log holds the arguments as
    // the caller passed them. The call is logged ahead of the fault point and the null check, so
    // refused calls count as well; a null block is logged with empty args.
    Win32KmtCall call{name, {}};
    if (args) {
        call.args.resize(sizeof(T));
        std::memcpy(call.args.data(), args, sizeof(T));
    }
    s.calls.push_back(std::move(call));
    int32_t injected = 0;
    // An injected fault wins over the null check, so it can be set off even with a null block. The
    // injected number becomes the thunk's return value as it is.
    if (plat::FaultHit(std::string("win32.") + name, &injected)) {
        *status = injected;
        return true;
    }
    if (!args) {
        *status = STATUS_INVALID_PARAMETER;
        return true;
    }
    return false;
}

// Handle 0 is not live, because the counter starts far above it.
bool LiveDevice(KmtState& s, D3DKMT_HANDLE_UM device) { return s.devices.count(device) != 0; }

// The graphics kernel's answer as a status (its failures are negative).
NTSTATUS FromKernel(HRESULT hr) { return hr >= 0 ? STATUS_SUCCESS : static_cast<NTSTATUS>(hr); }

// Needs the thunk's parameter to be called raw, and leaves args, s, lock and status in scope. Past
// this line args is not null. The lock lasts until the thunk returns, so its checks, the kernel
// call and the writes to the state form one step for other threads.
#define KMT_BEGIN(Type, name)                                  \
    auto* args = static_cast<Type*>(raw);                      \
    KmtState& s = State();                                     \
    std::lock_guard<std::recursive_mutex> lock(s.mu);          \
    NTSTATUS status = STATUS_SUCCESS;                          \
    if (Enter(s, name, args, &status)) return status;

NTSTATUS OpenAdapterFromHdc(void* raw) {
    KMT_BEGIN(D3DKMT_OPENADAPTERFROMHDC, "D3DKMTOpenAdapterFromHdc");
    // Only an ordinary device context is taken; a memory one reports OBJ_MEMDC and is refused.
    if (!args->hDc || GetObjectType(args->hDc) != OBJ_DC) return STATUS_INVALID_PARAMETER;
    s.adapter_open = true;
    s.adapter_device = Win32DcDeviceName(args->hDc);
    args->hAdapter = kAdapter;
    args->AdapterLuid = kAdapterLuid;
    args->VidPnSourceId = 0;
    return STATUS_SUCCESS;
}

NTSTATUS CloseAdapter(void* raw) {
    KMT_BEGIN(D3DKMT_CLOSEADAPTER, "D3DKMTCloseAdapter");
    if (args->hAdapter != kAdapter || !s.adapter_open) return STATUS_INVALID_HANDLE;
    // The device name is kept, so Win32KmtAdapterDevice still answers after the close.
    s.adapter_open = false;
    return STATUS_SUCCESS;
}

NTSTATUS CreateDevice(void* raw) {
    KMT_BEGIN(D3DKMT_CREATEDEVICE, "D3DKMTCreateDevice");
    if (args->hAdapter != kAdapter || !s.adapter_open) return STATUS_INVALID_HANDLE;
    const D3DKMT_HANDLE_UM h = s.next_handle++;
    // A reference to the map's slot, filled on the next line; the results below then point
    // straight into the stored set.
    auto& buffers = s.devices[h];
    buffers = std::make_unique<BufferSet>();
    args->hDevice = h;
    args->pCommandBuffer = buffers->command.data();
    // The command size is in bytes, while the two list sizes below are numbers of entries.
    args->CommandBufferSize = kCommandBytes;
    args->pAllocationList = buffers->allocations.data();
    args->AllocationListSize = kAllocationEntries;
    args->pPatchLocationList = buffers->patches.data();
    args->PatchLocationListSize = kPatchEntries;
    return STATUS_SUCCESS;
}

NTSTATUS DestroyDevice(void* raw) {
    KMT_BEGIN(D3DKMT_DESTROYDEVICE, "D3DKMTDestroyDevice");
    if (!s.devices.erase(args->hDevice)) return STATUS_INVALID_HANDLE;
    // Contexts go with their device, otherwise Render and Present would still accept their
    // handles. The loop goes on from the iterator erase returns, as the erased one is no longer
    // valid.
    for (auto it = s.contexts.begin(); it != s.contexts.end();)
        it = it->second->device == args->hDevice ? s.contexts.erase(it) : std::next(it);
    // Without this a dead device would keep the source, and another device's claim would get
    // STATUS_ACCESS_DENIED with nobody left to release it.
    if (s.owner == args->hDevice) s.owner = 0;
    return STATUS_SUCCESS;
}

NTSTATUS QueryAdapterInfo(void* raw) {
    KMT_BEGIN(D3DKMT_QUERYADAPTERINFO, "D3DKMTQueryAdapterInfo");
    if (args->hAdapter != kAdapter || !s.adapter_open) return STATUS_INVALID_HANDLE;
    if (args->Type != KMTQAITYPE_UMDRIVERPRIVATE || !args->pPrivateDriverData) return STATUS_INVALID_PARAMETER;
    if (!s.kernel) return STATUS_DEVICE_NOT_READY;
    // FromKernel folds non-negative results into STATUS_SUCCESS, so S_FALSE (1) comes back as 0,
    // while a failure such as E_INVALIDARG keeps its bits.
    return FromKernel(s.kernel->QueryAdapterInfo(args->pPrivateDriverData, args->PrivateDriverDataSize));
}

// Gives out the set that current selects, so Render must switch current before calling it.
// CreateContext calls it with current at 0.
void HandOut(Context& c, void** command, ULONG* command_size, void** allocations, ULONG* allocation_size,
             void** patches, ULONG* patch_size) {
    BufferSet& b = c.sets[c.current];
    *command = b.command.data();
    *command_size = kCommandBytes;
    *allocations = b.allocations.data();
    *allocation_size = kAllocationEntries;
    *patches = b.patches.data();
    *patch_size = kPatchEntries;
}

NTSTATUS CreateContext(void* raw) {
    KMT_BEGIN(D3DKMT_CREATECONTEXT, "D3DKMTCreateContext");
    if (!LiveDevice(s, args->hDevice)) return STATUS_INVALID_HANDLE;
    // There is a single node, number 0.
    if (args->NodeOrdinal != 0) return STATUS_INVALID_PARAMETER;
    const D3DKMT_HANDLE_UM h = s.next_handle++;
    auto& c = s.contexts[h];
    c = std::make_unique<Context>();
    c->device = args->hDevice;
    args->hContext = h;
    HandOut(*c, &args->pCommandBuffer, &args->CommandBufferSize, &args->pAllocationList,
            &args->AllocationListSize, &args->pPatchLocationList, &args->PatchLocationListSize);
    return STATUS_SUCCESS;
}

// Erasing the context runs its destructor, which withdraws both command buffers from the user
// ranges.
NTSTATUS DestroyContext(void* raw) {
    KMT_BEGIN(D3DKMT_DESTROYCONTEXT, "D3DKMTDestroyContext");
    return s.contexts.erase(args->hContext) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

// Submits the current set, then swaps. The caller writes commands and lists into the buffers it
// was last given and passes only offset, length and counts, so the data is read from the context's
// own set and not from a pointer in the arguments.
NTSTATUS Render(void* raw) {
    KMT_BEGIN(D3DKMT_RENDER, "D3DKMTRender");
    auto it = s.contexts.find(args->hContext);
    if (it == s.contexts.end()) return STATUS_INVALID_HANDLE;
    Context& c = *it->second;
    // Added in 64 bits so that the sum can't wrap: offset 0xFFFFFFF0 with length 0x20 gives
    // 0x100000010 and is refused, where a 32-bit sum would be 0x10 and pass. An end of exactly
    // 0x10000 is allowed.
    const uint64_t end = static_cast<uint64_t>(args->CommandOffset) + args->CommandLength;
    if (end > kCommandBytes || args->AllocationCount > kAllocationEntries ||
        args->PatchLocationCount > kPatchEntries)
        return STATUS_INVALID_PARAMETER;
    if (!s.kernel) return STATUS_DEVICE_NOT_READY;
    BufferSet& b = c.sets[c.current];
    ULONG fence = 0;
    status = FromKernel(s.kernel->Render(b.command.data() + args->CommandOffset, args->CommandLength,
                                         b.allocations.data(), args->AllocationCount, b.patches.data(),
                                         args->PatchLocationCount, &fence));
    // On failure current stays put and the new-buffer fields are not written, so the caller still
    // holds the same set and can submit it again.
    if (status < 0) return status;
    // Flips 0 to 1 and 1 to 0. The set just submitted is left alone during the next recording and
    // comes back after one more successful render.
    c.current ^= 1;
    HandOut(c, &args->pNewCommandBuffer, &args->NewCommandBufferSize, &args->pNewAllocationList,
            &args->NewAllocationListSize, &args->pNewPatchLocationList, &args->NewPatchLocationListSize);
    args->QueuedBufferCount = 0;
    return STATUS_SUCCESS;
}

NTSTATUS Lock(void* raw) {
    KMT_BEGIN(D3DKMT_LOCK, "D3DKMTLock");
    if (!LiveDevice(s, args->hDevice)) return STATUS_INVALID_HANDLE;
    if (!s.kernel) return STATUS_DEVICE_NOT_READY;
    // The allocation handle is not checked here; a null pointer from the kernel side is what marks
    // it as bad.
    args->pData = s.kernel->Lock(args->hAllocation);
    return args->pData ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS Unlock(void* raw) {
    KMT_BEGIN(D3DKMT_UNLOCK, "D3DKMTUnlock");
    if (!LiveDevice(s, args->hDevice)) return STATUS_INVALID_HANDLE;
    if (!s.kernel) return STATUS_DEVICE_NOT_READY;
    if (args->NumAllocations && !args->phAllocations) return STATUS_INVALID_PARAMETER;
    // Stops at the first failure, and entries before it stay unlocked. With handles A, B, C and a
    // failure on B, A is unlocked and C is not tried. A count of 0 succeeds without touching the
    // list.
    for (ULONG i = 0; i < args->NumAllocations; ++i) {
        status = FromKernel(s.kernel->Unlock(args->phAllocations[i]));
        if (status < 0) return status;
    }
    return STATUS_SUCCESS;
}

// Makes exactly one allocation per call, and publishes the first primary under a global handle.
// Results are written only after the kernel side has succeeded.
NTSTATUS CreateAllocation(void* raw) {
    KMT_BEGIN(D3DKMT_CREATEALLOCATION, "D3DKMTCreateAllocation");
    if (!LiveDevice(s, args->hDevice)) return STATUS_INVALID_HANDLE;
    if (!s.kernel) return STATUS_DEVICE_NOT_READY;
    if (args->NumAllocations != 1 || !args->pAllocationInfo) return STATUS_INVALID_PARAMETER;
    D3DDDI_ALLOCATIONINFO& info = args->pAllocationInfo[0];
    const bool primary = (info.Flags & D3DDDI_ALLOCINFO_PRIMARY) != 0;
    // The shared primary is made as a resource of its own, shared by handle.
    const bool resource = (args->Flags & D3DKMT_CREATEALLOCATION_RESOURCE) || primary;
    // Both start at 0, so hResource reads 0 unless the kernel side fills km in.
    ULONG allocation = 0, km = 0;
    status = FromKernel(s.kernel->CreateAllocation(info.pPrivateDriverData, info.PrivateDriverDataSize, resource,
                                                   &allocation, &km));
    if (status < 0) return status;
    info.hAllocation = allocation;
    args->hResource = km;
    args->hGlobalShare = 0;
    // Only one primary is shared at a time. A further one made while the first is still shared is
    // created normally, but gets hGlobalShare 0 and leaves the existing share as it was.
    if (primary && !s.shared_primary) {
        Shared sh{km, allocation, {}, {}};
        const auto* a = static_cast<const uint8_t*>(info.pPrivateDriverData);
        if (a) sh.allocation_data.assign(a, a + info.PrivateDriverDataSize);
        const auto* r = static_cast<const uint8_t*>(args->pPrivateDriverData);
        if (r) sh.resource_data.assign(r, r + args->PrivateDriverDataSize);
        s.shared_primary = s.next_share++;
        s.shared[s.shared_primary] = std::move(sh);
        args->hGlobalShare = s.shared_primary;
    }
    return STATUS_SUCCESS;
}

// Drops the shares that point at a destroyed resource, so QueryResourceInfo and OpenResource no
// longer find them. Clearing shared_primary lets the next primary that is created be shared in
// turn.
void ForgetShared(KmtState& s, D3DKMT_HANDLE_UM km) {
    for (auto it = s.shared.begin(); it != s.shared.end();) {
        if (it->second.resource != km) {
            ++it;
            continue;
        }
        // Must come before the erase, which invalidates the iterator and its key.
        if (it->first == s.shared_primary) s.shared_primary = 0;
        it = s.shared.erase(it);
    }
}

NTSTATUS DestroyAllocation(void* raw) {
    KMT_BEGIN(D3DKMT_DESTROYALLOCATION, "D3DKMTDestroyAllocation");
    if (!LiveDevice(s, args->hDevice)) return STATUS_INVALID_HANDLE;
    if (!s.kernel) return STATUS_DEVICE_NOT_READY;
    // A resource handle takes precedence: the allocation list is then neither read nor checked.
    // Shares are forgotten only if the kernel side really destroyed the resource, so after a
    // failure it can still be opened.
    if (args->hResource) {
        status = FromKernel(s.kernel->DestroyResource(args->hResource));
        if (status >= 0) ForgetShared(s, args->hResource);
        return status;
    }
    if (args->AllocationCount && !args->phAllocationList) return STATUS_INVALID_PARAMETER;
    // As in Unlock, the first failure ends the loop and the entries before it are already
    // destroyed.
    for (ULONG i = 0; i < args->AllocationCount; ++i) {
        status = FromKernel(s.kernel->DestroyAllocation(args->phAllocationList[i]));
        if (status < 0) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS GetSharedPrimaryHandle(void* raw) {
    KMT_BEGIN(D3DKMT_GETSHAREDPRIMARYHANDLE, "D3DKMTGetSharedPrimaryHandle");
    if (args->hAdapter != kAdapter || !s.adapter_open) return STATUS_INVALID_HANDLE;
    if (args->VidPnSourceId != 0) return STATUS_INVALID_PARAMETER;
    // Having no shared primary is not an error: the call succeeds and the handle is 0, so callers
    // must test the handle as well as the status.
    args->hSharedPrimary = s.shared_primary;
    return STATUS_SUCCESS;
}

// First half of opening a share: the caller learns the two private data sizes here, provides
// buffers of at least that size, and then calls OpenResource with the same global handle.
NTSTATUS QueryResourceInfo(void* raw) {
    KMT_BEGIN(D3DKMT_QUERYRESOURCEINFO, "D3DKMTQueryResourceInfo");
    if (!LiveDevice(s, args->hDevice)) return STATUS_INVALID_HANDLE;
    auto it = s.shared.find(args->hGlobalShare);
    if (it == s.shared.end()) return STATUS_INVALID_PARAMETER;
    args->PrivateRuntimeDataSize = 0;
    args->TotalPrivateDriverDataSize = static_cast<ULONG>(it->second.allocation_data.size());
    args->ResourcePrivateDriverDataSize = static_cast<ULONG>(it->second.resource_data.size());
    args->NumAllocations = 1;
    return STATUS_SUCCESS;
}

// Opening makes no new objects: the opener gets the same allocation and resource handles the
// creator has.
NTSTATUS OpenResource(void* raw) {
    KMT_BEGIN(D3DKMT_OPENRESOURCE, "D3DKMTOpenResource");
    if (!LiveDevice(s, args->hDevice)) return STATUS_INVALID_HANDLE;
    auto it = s.shared.find(args->hGlobalShare);
    if (it == s.shared.end()) return STATUS_INVALID_PARAMETER;
    const Shared& sh = it->second;
    // Everything is checked before the first copy, so a refused call leaves the caller's buffers
    // untouched. Larger buffers are fine, and a null buffer is accepted where the stored data is
    // empty.
    if (args->NumAllocations < 1 || !args->pOpenAllocationInfo ||
        args->TotalPrivateDriverDataBufferSize < sh.allocation_data.size() ||
        args->ResourcePrivateDriverDataSize < sh.resource_data.size() ||
        (!sh.allocation_data.empty() && !args->pTotalPrivateDriverDataBuffer) ||
        (!sh.resource_data.empty() && !args->pResourcePrivateDriverData))
        return STATUS_INVALID_PARAMETER;
    if (!sh.allocation_data.empty())
        std::memcpy(args->pTotalPrivateDriverDataBuffer, sh.allocation_data.data(), sh.allocation_data.size());
    if (!sh.resource_data.empty())
        std::memcpy(args->pResourcePrivateDriverData, sh.resource_data.data(), sh.resource_data.size());
    D3DDDI_OPENALLOCATIONINFO& e = args->pOpenAllocationInfo[0];
    e.hAllocation = sh.allocation;
    // Points into the caller's own buffer, not into the stored copy, so it stays valid as long as
    // the caller keeps that buffer.
    e.pPrivateDriverData = args->pTotalPrivateDriverDataBuffer;
    e.PrivateDriverDataSize = static_cast<ULONG>(sh.allocation_data.size());
    args->hResource = sh.resource;
    return STATUS_SUCCESS;
}

NTSTATUS Escape(void* raw) {
    KMT_BEGIN(D3DKMT_ESCAPE, "D3DKMTEscape");
    if (args->hAdapter != kAdapter || !s.adapter_open) return STATUS_INVALID_HANDLE;
    if (args->Type != D3DKMT_ESCAPE_DRIVERPRIVATE || !args->pPrivateDriverData) return STATUS_INVALID_PARAMETER;
    if (!s.kernel) return STATUS_DEVICE_NOT_READY;
    return FromKernel(s.kernel->Escape(args->pPrivateDriverData, args->PrivateDriverDataSize));
}

NTSTATUS Present(void* raw) {
    KMT_BEGIN(D3DKMT_PRESENT, "D3DKMTPresent");
    if (!s.contexts.count(args->hContext)) return STATUS_INVALID_HANDLE;
    if (args->SubRectCnt && !args->pSrcSubRects) return STATUS_INVALID_PARAMETER;
    // Recorded before the kernel is looked at, so a present that then fails still replaces the
    // rectangles. With a count of 0 the range is empty and the list from the previous present is
    // cleared.
    s.present_rects.assign(args->pSrcSubRects, args->pSrcSubRects + args->SubRectCnt);
    if (!s.kernel) return STATUS_DEVICE_NOT_READY;
    return FromKernel(s.kernel->Present(args->hSource, args->hDestination));
}

NTSTATUS SetDisplayMode(void* raw) {
    KMT_BEGIN(D3DKMT_SETDISPLAYMODE, "D3DKMTSetDisplayMode");
    if (!LiveDevice(s, args->hDevice)) return STATUS_INVALID_HANDLE;
    if (!s.kernel) return STATUS_DEVICE_NOT_READY;
    return FromKernel(s.kernel->SetDisplayMode(args->hPrimaryAllocation));
}

NTSTATUS SetVidPnSourceOwner(void* raw) {
    KMT_BEGIN(D3DKMT_SETVIDPNSOURCEOWNER, "D3DKMTSetVidPnSourceOwner");
    if (!LiveDevice(s, args->hDevice)) return STATUS_INVALID_HANDLE;
    // A release from a device that isn't the owner succeeds and changes nothing.
    if (args->VidPnSourceCount == 0) {  // release
        if (s.owner == args->hDevice) s.owner = 0;
        return STATUS_SUCCESS;
    }
    if (args->VidPnSourceCount != 1 || !args->pType || !args->pVidPnSourceId || *args->pVidPnSourceId != 0)
        return STATUS_INVALID_PARAMETER;
    if (*args->pType != D3DKMT_VIDPNSOURCEOWNER_EXCLUSIVE) return STATUS_INVALID_PARAMETER;
    // The owner may claim again; only a different device is turned away while the source is held.
    if (s.owner && s.owner != args->hDevice) return STATUS_ACCESS_DENIED;
    s.owner = args->hDevice;
    return STATUS_SUCCESS;
}

// Takes no argument block and returns a BOOLEAN, so it can't use KMT_BEGIN and logs by hand. An
// injected fault reads as "not owned", since there is no status to return. The answer is true
// whichever device is the owner.
BOOLEAN CheckExclusiveOwnership() {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    s.calls.push_back({"D3DKMTCheckExclusiveOwnership", {}});
    if (plat::FaultHit("win32.D3DKMTCheckExclusiveOwnership")) return 0;
    return s.owner != 0;
}

// The thunks the drivers of this system do not call: recorded, then
// refused.
template <int N>
NTSTATUS NotServed(void*) {
    // Each N gives a function of its own, which is how a refused call knows the name to log. The
    // argument block is ignored, so these calls are logged with empty args.
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    s.calls.push_back({kWin32KmtThunkNames[N], {}});
    int32_t injected = 0;
    if (plat::FaultHit(std::string("win32.") + kWin32KmtThunkNames[N], &injected)) return injected;
    return STATUS_NOT_SUPPORTED;
}

// Expands the sequence 0, 1, 2 and so on into one table entry per name, each pointing at the
// NotServed instance with the same index.
template <int... N>
std::map<std::string, FARPROC> Unserved(std::integer_sequence<int, N...>) {
    return {{kWin32KmtThunkNames[N], reinterpret_cast<FARPROC>(&NotServed<N>)}...};
}

}  // namespace

// The spelling matters in three places: as the export key, as the logged name and, behind
// "win32.", as the fault point. The number of names must match kWin32KmtThunkCount: more won't
// compile, and fewer leave null pointers from which Unserved would build its string keys.
const char* const kWin32KmtThunkNames[kWin32KmtThunkCount] = {
    "D3DKMTCreateAllocation", "D3DKMTQueryResourceInfo", "D3DKMTOpenResource", "D3DKMTDestroyAllocation",
    "D3DKMTSetAllocationPriority", "D3DKMTQueryAllocationResidency", "D3DKMTCreateDevice", "D3DKMTDestroyDevice",
    "D3DKMTQueryAdapterInfo", "D3DKMTLock", "D3DKMTUnlock", "D3DKMTGetDisplayModeList", "D3DKMTSetDisplayMode",
    "D3DKMTGetMultisampleMethodList", "D3DKMTPresent", "D3DKMTRender", "D3DKMTOpenAdapterFromHdc",
    "D3DKMTOpenAdapterFromDeviceName", "D3DKMTCloseAdapter", "D3DKMTGetSharedPrimaryHandle", "D3DKMTEscape",
    "D3DKMTSetVidPnSourceOwner", "D3DKMTReleaseProcessVidPnSourceOwners", "D3DKMTCreateOverlay",
    "D3DKMTUpdateOverlay", "D3DKMTFlipOverlay", "D3DKMTDestroyOverlay", "D3DKMTWaitForVerticalBlankEvent",
    "D3DKMTSetGammaRamp", "D3DKMTGetDeviceState", "D3DKMTCreateDCFromMemory", "D3DKMTDestroyDCFromMemory",
    "D3DKMTSetContextSchedulingPriority", "D3DKMTGetContextSchedulingPriority",
    "D3DKMTSetProcessSchedulingPriorityClass", "D3DKMTGetProcessSchedulingPriorityClass", "D3DKMTGetScanLine",
    "D3DKMTChangeSurfacePointer", "D3DKMTSetQueuedLimit", "D3DKMTPollDisplayChildren",
    "D3DKMTInvalidateActiveVidPn", "D3DKMTCheckOcclusion", "D3DKMTCheckExclusiveOwnership",
    "D3DKMTSetDisplayPrivateDriverFormat", "D3DKMTCreateContext", "D3DKMTDestroyContext",
    "D3DKMTCreateSynchronizationObject", "D3DKMTDestroySynchronizationObject",
    "D3DKMTWaitForSynchronizationObject", "D3DKMTSignalSynchronizationObject",
};

// The caller keeps ownership and must keep the object alive until it is replaced here or dropped
// by ResetKmt. Devices, contexts and shares already made are not touched by a change of kernel.
void Win32SetGraphicsKernel(plat::GraphicsKernel* kernel) {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    s.kernel = kernel;
}

// Returns a copy, so the caller can walk it without the lock while further calls are logged.
std::vector<Win32KmtCall> Win32KmtCalls() {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return s.calls;
}

void Win32KmtClearCalls() {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    s.calls.clear();
}

// Searches from the newest call backwards and looks at the latest one of that name only. If its
// size differs, the answer is false, even if an older call would fit, and out is left unwritten.
bool Win32KmtLastArgBytes(const char* name, void* out, size_t size) {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    for (auto it = s.calls.rbegin(); it != s.calls.rend(); ++it) {
        if (it->name != name) continue;
        if (it->args.size() != size) return false;
        std::memcpy(out, it->args.data(), size);
        return true;
    }
    return false;
}

size_t Win32KmtCallCount(const char* name) {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    size_t n = 0;
    for (const Win32KmtCall& c : s.calls) n += c.name == name;
    return n;
}

// Lets a test set up a shared resource as if another process had made it. It needs an installed
// kernel but no adapter or device, and it is neither logged nor subject to a fault point. The
// share does not become the shared primary. Returns 0 on failure, in which case *allocation is not
// written.
D3DKMT_HANDLE_UM Win32KmtShareResource(const void* private_data, ULONG size, const void* resource_data,
                                       ULONG resource_size, D3DKMT_HANDLE_UM* allocation) {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!s.kernel) return 0;
    ULONG a = 0, km = 0;
    if (s.kernel->CreateAllocation(private_data, size, true, &a, &km) < 0) return 0;
    Shared sh{km, a, {}, {}};
    if (private_data) sh.allocation_data.assign(static_cast<const uint8_t*>(private_data),
                                                static_cast<const uint8_t*>(private_data) + size);
    if (resource_data) sh.resource_data.assign(static_cast<const uint8_t*>(resource_data),
                                               static_cast<const uint8_t*>(resource_data) + resource_size);
    const D3DKMT_HANDLE_UM share = s.next_share++;
    s.shared[share] = std::move(sh);
    if (allocation) *allocation = a;
    return share;
}

std::vector<D3DKMT_RECT> Win32KmtLastPresentRects() {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return s.present_rects;
}

D3DKMT_HANDLE_UM Win32KmtExclusiveOwner() {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return s.owner;
}

std::string Win32KmtAdapterDevice() {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return s.adapter_device;
}

size_t Win32KmtLiveContexts() {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return s.contexts.size();
}

namespace win32_internal {

void ResetKmt() {
    KmtState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    s.kernel = nullptr;
    s.calls.clear();
    s.adapter_open = false;
    s.adapter_device.clear();
    s.devices.clear();
    // Runs the context destructors, which withdraw their command buffers from the user ranges.
    s.contexts.clear();
    s.shared.clear();
    s.shared_primary = 0;
    s.owner = 0;
    s.present_rects.clear();
    // Restarting the counters makes handle values repeat from run to run; handles from before the
    // reset must not be used, as they may soon name new objects.
    s.next_handle = 0x40000100;
    s.next_share = 0xC0000200;
}

std::map<std::string, FARPROC> KmtExports() {
    // Starts with a refusing entry for every name, so a lookup of a listed thunk finds a function
    // even where nothing serves it.
    std::map<std::string, FARPROC> table = Unserved(std::make_integer_sequence<int, kWin32KmtThunkCount>());
    const std::pair<const char*, NTSTATUS (*)(void*)> served[] = {
        {"D3DKMTOpenAdapterFromHdc", &OpenAdapterFromHdc}, {"D3DKMTCloseAdapter", &CloseAdapter},
        {"D3DKMTCreateDevice", &CreateDevice}, {"D3DKMTDestroyDevice", &DestroyDevice},
        {"D3DKMTQueryAdapterInfo", &QueryAdapterInfo}, {"D3DKMTCreateContext", &CreateContext},
        {"D3DKMTDestroyContext", &DestroyContext}, {"D3DKMTRender", &Render}, {"D3DKMTLock", &Lock},
        {"D3DKMTUnlock", &Unlock}, {"D3DKMTCreateAllocation", &CreateAllocation},
        {"D3DKMTDestroyAllocation", &DestroyAllocation}, {"D3DKMTGetSharedPrimaryHandle", &GetSharedPrimaryHandle},
        {"D3DKMTQueryResourceInfo", &QueryResourceInfo}, {"D3DKMTOpenResource", &OpenResource},
        {"D3DKMTEscape", &Escape}, {"D3DKMTPresent", &Present}, {"D3DKMTSetDisplayMode", &SetDisplayMode},
        {"D3DKMTSetVidPnSourceOwner", &SetVidPnSourceOwner},
    };
    // Replaces the refusing entry under the same name. A name spelled differently from the list
    // would add a new key instead, and the listed thunk would go on refusing.
    for (const auto& e : served) table[e.first] = reinterpret_cast<FARPROC>(e.second);
    // Set separately because its signature doesn't fit the served array's function pointer type.
    table["D3DKMTCheckExclusiveOwnership"] = reinterpret_cast<FARPROC>(&CheckExclusiveOwnership);
    return table;
}

}  // namespace win32_internal
