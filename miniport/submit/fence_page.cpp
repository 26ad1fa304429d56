/*
 * Serves the fence-page escape and takes back what a process held when it exits.
 * HandleFencePageEscape works on a local copy of the block and passes it to one of three
 * operations, which keep mappings and slot owners in the adapter's state under that state's spin
 * lock. FencePageStart also enters the adapter in a global registry with its own lock, which the
 * process notify routine walks to reach each state. Where both locks are held, the registry's is
 * taken first. Mappings are unlinked under a lock and undone after it is released. FencePageReset
 * must run before the first start, because it initialises the registry lock.
 */
#include "miniport/submit/fence_page.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "nivra/escape_fence.h"
#include "nivra/user_mapping.h"

namespace {

using nivra::FencePageEscape;

// The adapters whose mappings and slots a process exit must release.
struct Registry {
    KSPIN_LOCK lock;
    AdapterContext* adapters[kFencePageMaxAdapters];
    uint32_t count;
    // Set under the lock before the routine is really installed, and cleared again if the
    // installation fails.
    bool notify_installed;
};
Registry g_registry;

FencePageState* StateOf(AdapterContext* ctx) {
    return ctx && ctx->hw ? ctx->hw->fence_page : nullptr;
}

// Holds a spin lock for one scope. The thread runs at dispatch level until the closing brace, so
// calls that need a lower level belong after it. A copy would release the lock twice, hence the
// deleted operations.
class Locked {
public:
    explicit Locked(KSPIN_LOCK* lock) : lock_(lock) { KeAcquireSpinLock(lock_, &old_); }
    ~Locked() { KeReleaseSpinLock(lock_, old_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    KSPIN_LOCK* lock_;
    KIRQL old_ = 0;
};

// Undoes a mapping taken off its list. When its process has exited the
// address space is gone already: only the pages and the descriptor remain.
void ReleaseMapping(FencePageMapping* m, bool process_ended) {
    // The MDL describes the locked pages, so it is freed only after the unmap and the unlock that
    // need it.
    if (!process_ended) UnmapLockedPagesInProcess(m->process, m->user_address, m->mdl);
    UnlockPages(m->mdl);
    FreeMdl(m->mdl);
    FreeTaggedPool(m);
}

void ReleaseList(FencePageMapping* m, bool process_ended) {
    while (m) {
        FencePageMapping* next = m->next;
        ReleaseMapping(m, process_ended);
        m = next;
    }
}

// The caller must hold the state's lock, and may follow the returned pointer only while it does: a
// process exit or an adapter stop can free the record afterwards.
FencePageMapping* FindMapping(FencePageState* st, HANDLE process) {
    for (FencePageMapping* m = st->mappings; m; m = m->next) {
        if (m->process == process) return m;
    }
    return nullptr;
}

// Operation 0: the page in the calling process, one mapping per process.
NTSTATUS MapPage(AdapterContext* ctx, FencePageState* st, FencePageEscape* e) {
    const HANDLE process = PsGetCurrentProcessId();
    {
        Locked lock(&st->lock);
        if (FencePageMapping* m = FindMapping(st, process)) {
            e->Result = reinterpret_cast<uintptr_t>(m->user_address);
            e->PhysicalAddress = static_cast<ULONG>(ctx->shared_fence_page_phys);
            return STATUS_SUCCESS;
        }
    }
    // Mapping runs below dispatch level, outside the lock.
    nivra::UserMappingRecord record{};
    void* user = MapBufferToUserSpace(ctx->shared_fence_page, nivra::kFencePageBytes, &record);
    if (!user) {
        e->Result = 0;
        return STATUS_UNSUCCESSFUL;
    }
    // The record is read while a spin lock is held, so it has to come from nonpaged pool.
    auto* m = static_cast<FencePageMapping*>(AllocateTaggedPool(NonPagedPool, sizeof(FencePageMapping)));
    MDL* mdl = reinterpret_cast<MDL*>(static_cast<uintptr_t>(record.Mdl));
    if (!m) {
        MmUnmapLockedPages(user, mdl);
        UnlockPages(mdl);
        FreeMdl(mdl);
        e->Result = 0;
        return STATUS_UNSUCCESSFUL;
    }
    *m = FencePageMapping{nullptr, process, mdl, user};
    FencePageMapping* existing = nullptr;
    {
        Locked lock(&st->lock);
        // The lock was dropped while mapping, so the search is repeated. If two threads both
        // missed at first, the second to arrive here returns the first one's address and discards
        // its own mapping.
        existing = FindMapping(st, process);
        if (!existing) {
            m->next = st->mappings;
            st->mappings = m;
        } else {
            user = existing->user_address;
        }
    }
    // Another thread of the process mapped it meanwhile: keep that one.
    if (existing) ReleaseMapping(m, false);
    e->Result = reinterpret_cast<uintptr_t>(user);
    e->PhysicalAddress = static_cast<ULONG>(ctx->shared_fence_page_phys);
    return STATUS_SUCCESS;
}

// Operation 1: the first free slot from 2 upward, found and taken as one step.
NTSTATUS AllocateSlot(AdapterContext* ctx, FencePageState* st, FencePageEscape* e) {
    const HANDLE process = PsGetCurrentProcessId();
    Locked lock(&st->lock);
    for (ULONG i = nivra::kFenceFirstUserSlot; i < nivra::kFenceSlotCount; ++i) {
        if (st->owner[i]) continue;
        // Owner and word change under the same lock, so the new holder starts from zero and not
        // from the value a former holder left.
        st->owner[i] = process;
        *nivra::FencePageWord(ctx->shared_fence_page, i) = 0;
        e->Result = i;
        return STATUS_SUCCESS;
    }
    return STATUS_UNSUCCESSFUL;
}

// Operation 2: only a slot the calling process holds.
NTSTATUS ReleaseSlot(FencePageState* st, const FencePageEscape* e) {
    const ULONG slot = e->Slot;
    if (slot < nivra::kFenceFirstUserSlot || slot >= nivra::kFenceSlotCount) return STATUS_INVALID_PARAMETER;
    const HANDLE process = PsGetCurrentProcessId();
    Locked lock(&st->lock);
    // A free slot has a null owner, which matches no caller, so releasing a slot twice is refused
    // as well.
    if (st->owner[slot] != process) return STATUS_INVALID_PARAMETER;
    st->owner[slot] = nullptr;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS FencePageStart(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return STATUS_INVALID_PARAMETER;
    if (hw->fence_page) return STATUS_SUCCESS;
    auto* st = static_cast<FencePageState*>(AllocateTaggedPool(NonPagedPool, sizeof(FencePageState)));
    if (!st) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(st, 0, sizeof(*st));
    KeInitializeSpinLock(&st->lock);
    bool install = false;
    {
        Locked lock(&g_registry.lock);
        if (g_registry.count == kFencePageMaxAdapters) {
            FreeTaggedPool(st);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        // The adapter is registered before its state is published; a process exit in between finds
        // a null state and skips it.
        g_registry.adapters[g_registry.count++] = ctx;
        install = !g_registry.notify_installed;
        g_registry.notify_installed = true;
    }
    hw->fence_page = st;
    if (install) {
        // Adapter starts and stops are serialised: nothing else installs
        // or removes the routine meanwhile.
        const NTSTATUS s = PsSetCreateProcessNotifyRoutine(FencePageProcessNotify, FALSE);
        if (!NT_SUCCESS(s)) {
            {
                // Clearing the flag first makes FencePageStop leave the routine alone, since it
                // was never installed.
                Locked lock(&g_registry.lock);
                g_registry.notify_installed = false;
            }
            FencePageStop(ctx);
            return s;
        }
    }
    return STATUS_SUCCESS;
}

void FencePageStop(AdapterContext* ctx) {
    FencePageState* st = StateOf(ctx);
    if (!st) return;
    bool remove = false;
    {
        // The notify routine holds this lock for its whole walk. Once the adapter is taken out
        // here, no walk is still using its state and no later one can find it, so the state can be
        // freed below.
        Locked lock(&g_registry.lock);
        for (uint32_t i = 0; i < g_registry.count; ++i) {
            if (g_registry.adapters[i] != ctx) continue;
            // The last entry fills the gap, which keeps the array packed but not in order:
            // removing A from A, B, C leaves C, B.
            g_registry.adapters[i] = g_registry.adapters[--g_registry.count];
            break;
        }
        remove = g_registry.count == 0 && g_registry.notify_installed;
        if (remove) g_registry.notify_installed = false;
    }
    if (remove) PsSetCreateProcessNotifyRoutine(FencePageProcessNotify, TRUE);
    FencePageMapping* list = nullptr;
    {
        Locked lock(&st->lock);
        list = st->mappings;
        st->mappings = nullptr;
    }
    ReleaseList(list, false);
    ctx->hw->fence_page = nullptr;
    FreeTaggedPool(st);
}

void FencePageReset() {
    std::memset(&g_registry, 0, sizeof(g_registry));
    KeInitializeSpinLock(&g_registry.lock);
}

NTSTATUS HandleFencePageEscape(AdapterContext* ctx, void* data, ULONG size) {
    FencePageState* st = StateOf(ctx);
    if (!st || !ctx->shared_fence_page || !data || size != nivra::kFencePageEscapeSize) {
        return STATUS_INVALID_PARAMETER;
    }
    FencePageEscape e;
    std::memcpy(&e, data, sizeof(e));
    NTSTATUS s = STATUS_INVALID_PARAMETER;
    if (e.Kind == nivra::kFenceEscapeKind) {
        switch (e.Operation) {
            case nivra::kFenceEscapeMapPage: s = MapPage(ctx, st, &e); break;
            case nivra::kFenceEscapeAllocSlot: s = AllocateSlot(ctx, st, &e); break;
            case nivra::kFenceEscapeReleaseSlot: s = ReleaseSlot(st, &e); break;
            default: break;
        }
    }
    // The block is copied back on failure too, so a failed map returns a Result of 0.
    std::memcpy(data, &e, sizeof(e));
    return s == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

void FencePageProcessNotify(HANDLE, HANDLE process_id, BOOLEAN create) {
    if (create || !process_id) return;
    FencePageMapping* ended = nullptr;
    {
        Locked registry(&g_registry.lock);
        for (uint32_t i = 0; i < g_registry.count; ++i) {
            FencePageState* st = StateOf(g_registry.adapters[i]);
            if (!st) continue;
            Locked lock(&st->lock);
            // The link points at the pointer that leads to the current record, so the head needs
            // no special case. Removing B from A, B, C makes A point to C, and the link stays put
            // to test C next.
            for (FencePageMapping** link = &st->mappings; *link;) {
                FencePageMapping* m = *link;
                if (m->process != process_id) {
                    link = &m->next;
                    continue;
                }
                *link = m->next;
                m->next = ended;
                ended = m;
            }
            for (HANDLE& owner : st->owner) {
                if (owner == process_id) owner = nullptr;
            }
        }
    }
    // The records are on no shared list any more, so they are released without a lock.
    ReleaseList(ended, true);
}

uint32_t FencePageMappingCount(AdapterContext* ctx) {
    FencePageState* st = StateOf(ctx);
    if (!st) return 0;
    Locked lock(&st->lock);
    uint32_t n = 0;
    for (FencePageMapping* m = st->mappings; m; m = m->next) ++n;
    return n;
}

uint32_t FencePageSlotsHeld(AdapterContext* ctx, HANDLE process) {
    FencePageState* st = StateOf(ctx);
    if (!st) return 0;
    Locked lock(&st->lock);
    uint32_t n = 0;
    for (HANDLE owner : st->owner) {
        // Free slots are never counted; a null process matches every held slot.
        if (owner && (!process || owner == process)) ++n;
    }
    return n;
}
