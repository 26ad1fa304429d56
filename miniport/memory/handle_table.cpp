#include "miniport/memory/handle_table.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"

namespace {

constexpr uint32_t kMaxAdapters = 8;
constexpr uint32_t kIndexBits = 8;  // kHandleTableEntries == 1 << kIndexBits
static_assert(kHandleTableEntries == (1u << kIndexBits));

// The adapters whose tables the notify routine walks. The mutex serialises
// the release of entries (process exit, adapter stop) so that a stop never
// frees a table while an exiting process's entries are being released.
struct Registry {
    KMUTEX mutex;
    KSPIN_LOCK lock;  // over `adapters` and `count`
    HwState* adapters[kMaxAdapters];
    uint32_t count;
    uint8_t ready;    // the mutex and the lock are initialised
};
Registry g_registry;

struct TableLock {
    KSPIN_LOCK* lock;
    KIRQL old = PASSIVE_LEVEL;
    explicit TableLock(KSPIN_LOCK* l) : lock(l) { KeAcquireSpinLock(lock, &old); }
    ~TableLock() { KeReleaseSpinLock(lock, old); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

struct RegistryMutex {
    RegistryMutex() { KeWaitForSingleObject(&g_registry.mutex, Executive, KernelMode, FALSE, nullptr); }
    ~RegistryMutex() { KeReleaseMutex(&g_registry.mutex, FALSE); }
    RegistryMutex(const RegistryMutex&) = delete;
    RegistryMutex& operator=(const RegistryMutex&) = delete;
};

HandleTable* TableOf(const AdapterContext* ctx) {
    return ctx && ctx->hw ? ctx->hw->control.handles : nullptr;
}

uint32_t IndexOf(uint32_t id) { return (id & ((1u << kIndexBits) - 1)) - 1; }

// The live entry `id` of `kind` owned by the calling process (table locked).
HandleEntry* Lookup(HandleTable* table, uint32_t id, uint32_t kind) {
    if (id == 0) return nullptr;
    const uint32_t index = IndexOf(id);
    if (index >= kHandleTableEntries) return nullptr;
    HandleEntry* e = &table->entry[index];
    if (e->id != id || e->kind != kind || e->process != PsGetCurrentProcessId()) return nullptr;
    return e;
}

// The quota test of an ordinary caller's new entry (table locked).
bool OrdinaryFits(const HandleTable* table, HANDLE process, uint64_t pinned) {
    if (table->live >= kHandleTableEntries - kHandleReserve) return false;
    uint32_t held = 0;
    uint64_t bytes = 0;
    for (const HandleEntry& e : table->entry) {
        if (e.id == 0 || e.process != process) continue;
        ++held;
        bytes += e.pinned;
    }
    return held < kHandleQuotaEntries && pinned <= kHandleQuotaBytes && bytes <= kHandleQuotaBytes - pinned;
}

void Release(HandleEntry* e, bool process_ended) {
    if (e->release) e->release(e->view, e, process_ended);
}

// Takes every entry of `process` (every entry with `all`) out of `table` and
// releases it, one at a time so the release runs without the table lock;
// the lock is taken once per entry released and once more to find none left.
void ReleaseEntries(HandleTable* table, HANDLE process, bool all, bool process_ended) {
    for (uint32_t i = 0;; ++i) {
        HandleEntry taken;
        {
            TableLock lock(&table->lock);
            while (i < kHandleTableEntries &&
                   (table->entry[i].id == 0 || (!all && table->entry[i].process != process))) {
                ++i;
            }
            if (i == kHandleTableEntries) return;
            HandleEntry* e = &table->entry[i];
            taken = *e;
            std::memset(e, 0, sizeof(*e));
            --table->live;
        }
        Release(&taken, process_ended);
    }
}

}  // namespace

void HandleTablesReset() {
    std::memset(&g_registry, 0, sizeof(g_registry));
    KeInitializeMutex(&g_registry.mutex, 0);
    KeInitializeSpinLock(&g_registry.lock);
    g_registry.ready = 1;
}

void HandleTableStart(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || hw->control.handles) return;
    // Start is serialised; a driver that did not come through DriverEntry
    // (unit tests of single routines) initialises the registry here.
    if (!g_registry.ready) HandleTablesReset();
    auto* table = static_cast<HandleTable*>(AllocateTaggedPool(NonPagedPool, sizeof(HandleTable)));
    if (!table) return;
    std::memset(table, 0, sizeof(*table));
    KeInitializeSpinLock(&table->lock);
    table->serial = 1;

    bool first = false;
    bool registered = false;
    {
        TableLock lock(&g_registry.lock);
        if (g_registry.count < kMaxAdapters) {
            g_registry.adapters[g_registry.count++] = hw;
            first = g_registry.count == 1;
            registered = true;
        }
    }
    if (first && !NT_SUCCESS(PsSetCreateProcessNotifyRoutine(HandleProcessNotify, FALSE))) {
        // Without the routine entries could outlive their processes: no table.
        TableLock lock(&g_registry.lock);
        g_registry.count = 0;
        g_registry.adapters[0] = nullptr;
        registered = false;
    }
    if (!registered) {
        FreeTaggedPool(table);
        return;
    }
    hw->control.handles = table;
}

void HandleTableStop(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !hw->control.handles) return;
    bool last = false;
    {
        RegistryMutex serial;
        {
            TableLock lock(&g_registry.lock);
            for (uint32_t i = 0; i < g_registry.count; ++i) {
                if (g_registry.adapters[i] != hw) continue;
                for (uint32_t j = i + 1; j < g_registry.count; ++j) {
                    g_registry.adapters[j - 1] = g_registry.adapters[j];
                }
                g_registry.adapters[--g_registry.count] = nullptr;
                last = g_registry.count == 0;
                break;
            }
        }
        ReleaseEntries(hw->control.handles, nullptr, true, false);
        FreeTaggedPool(hw->control.handles);
        hw->control.handles = nullptr;
    }
    if (last) PsSetCreateProcessNotifyRoutine(HandleProcessNotify, TRUE);
}

bool HandleRoom(AdapterContext* ctx, uint64_t pinned, bool privileged) {
    HandleTable* table = TableOf(ctx);
    if (!table) return false;
    TableLock lock(&table->lock);
    if (table->live >= kHandleTableEntries) return false;
    return privileged || OrdinaryFits(table, PsGetCurrentProcessId(), pinned);
}

uint32_t HandleInsert(AdapterContext* ctx, const HandleEntry& entry, bool privileged) {
    HandleTable* table = TableOf(ctx);
    if (!table) return 0;
    TableLock lock(&table->lock);
    if (!privileged && !OrdinaryFits(table, PsGetCurrentProcessId(), entry.pinned)) return 0;
    for (uint32_t i = 0; i < kHandleTableEntries; ++i) {
        HandleEntry* e = &table->entry[i];
        if (e->id != 0) continue;
        *e = entry;
        // The upper bits change with every id handed out, so a stale id does
        // not name the entry's next owner.
        const uint32_t serial = table->serial;
        table->serial = (serial + 1) & ((1u << (32 - kIndexBits)) - 1);
        if (table->serial == 0) table->serial = 1;
        e->id = (serial << kIndexBits) | (i + 1);
        e->process = PsGetCurrentProcessId();
        e->view = ctx;
        ++table->live;
        return e->id;
    }
    return 0;
}

bool HandleFind(AdapterContext* ctx, uint32_t id, uint32_t kind, HandleEntry* out) {
    HandleTable* table = TableOf(ctx);
    if (!table || !out) return false;
    TableLock lock(&table->lock);
    HandleEntry* e = Lookup(table, id, kind);
    if (!e) return false;
    *out = *e;
    return true;
}

bool HandleTake(AdapterContext* ctx, uint32_t id, uint32_t kind, HandleEntry* out) {
    HandleTable* table = TableOf(ctx);
    if (!table || !out) return false;
    TableLock lock(&table->lock);
    HandleEntry* e = Lookup(table, id, kind);
    if (!e) return false;
    *out = *e;
    std::memset(e, 0, sizeof(*e));
    --table->live;
    return true;
}

bool HandleTakeByWord(AdapterContext* ctx, uint32_t kind, uint32_t word, uint64_t value, HandleEntry* out) {
    HandleTable* table = TableOf(ctx);
    if (!table || !out || word >= sizeof(out->word) / sizeof(out->word[0])) return false;
    const HANDLE me = PsGetCurrentProcessId();
    TableLock lock(&table->lock);
    for (HandleEntry& e : table->entry) {
        if (e.id == 0 || e.kind != kind || e.process != me || e.word[word] != value) continue;
        *out = e;
        std::memset(&e, 0, sizeof(e));
        --table->live;
        return true;
    }
    return false;
}

bool HandleUpdate(AdapterContext* ctx, const HandleEntry& entry) {
    HandleTable* table = TableOf(ctx);
    if (!table) return false;
    TableLock lock(&table->lock);
    HandleEntry* e = Lookup(table, entry.id, entry.kind);
    if (!e) return false;
    std::memcpy(e->word, entry.word, sizeof(e->word));
    return true;
}

uint32_t HandleCount(const AdapterContext* ctx, HANDLE process) {
    HandleTable* table = TableOf(ctx);
    if (!table) return 0;
    TableLock lock(&table->lock);
    if (!process) return table->live;
    uint32_t n = 0;
    for (const HandleEntry& e : table->entry) {
        if (e.id != 0 && e.process == process) ++n;
    }
    return n;
}

void HandleProcessNotify(HANDLE, HANDLE process_id, BOOLEAN create) {
    if (create) return;
    RegistryMutex serial;
    HwState* adapters[kMaxAdapters];
    uint32_t count = 0;
    {
        TableLock lock(&g_registry.lock);
        count = g_registry.count;
        std::memcpy(adapters, g_registry.adapters, sizeof(adapters));
    }
    // Stop takes the mutex before it frees a table, so these stay valid.
    for (uint32_t i = 0; i < count; ++i) {
        if (adapters[i]->control.handles) ReleaseEntries(adapters[i]->control.handles, process_id, false, true);
    }
}
