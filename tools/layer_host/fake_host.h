// A fake host for the layer tests and benchmarks: heap blocks from the
// allocation tracker, the option requests and the options key over the
// registry store, and an escape callback that answers the fence-page escape
// as the kernel-mode driver does (one 4 KB page, slots 2..1023). Also a
// command stream that records what the adapter rows write.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "layer/hal/adapter_hal.h"
#include "layer/core/host_services.h"

namespace fake {

constexpr const char* kOptionsKey = "HKLM\\System\\CurrentControlSet\\Control\\Video\\{Nivra}\\0000";

struct Host {
    bool key_ops = true;      // offer the options-key operations
    int key_opens = 0;
    int option_requests = 0;  // 0x23201C and 0x232020
    // Kernel side of the fence page.
    alignas(4096) ULONG page[1024];
    ULONG slot_used[1024];
    ULONG page_phys = 0x0ABC0000;
    int map_calls = 0, alloc_calls = 0, release_calls = 0;
    std::vector<ULONG> released;
    int32_t map_status = 0;     // nonzero: the map escape fails
    bool map_null = false;      // the map escape answers address 0
    int32_t alloc_status = 0;   // nonzero: the slot escape fails
    ULONG forced_slot = 0;      // nonzero: the slot escape answers this slot
};

Host& GetHost();
// Resets the host, the registry, fault points and tracked blocks, and
// installs the fake as the layer's host.
void Reset(bool key_ops = true);
// Makes the fake a host of the given mode (kHostMode*); Reset makes it a
// WDDM host again.
void SetHostMode(ULONG mode);

struct CmdStream {
    alignas(16) ULONG buffer[4096];
    ULONG used = 0;
    bool fail = false;
    int acquires = 0;
    int flushes = 0;
    int kicks = 0;
    std::vector<ULONG> commits;
    std::vector<ULONG> Words() const { return std::vector<ULONG>(buffer, buffer + used); }
};
CmdStream& GetStream();
// Resets the recorded stream (offset: words already used, to move the
// next reservation off a 16-byte boundary) and installs it.
void ResetStream(ULONG offset = 0);

void SetOption(const std::string& name, uint32_t value);
bool HasValue(const std::string& name);

std::string Narrow(const WCHAR* name);

}  // namespace fake

#include <memory>
#include "layer/hal/adapter_record.h"
#include "layer/core/layer_context.h"
#include "layer/core/options.h"

namespace fake {

// A layer context with an adapter record of one processor, its options
// block and limits record, as adapter-record creation leaves them before
// the row's slot 0 runs.
struct Adapter {
    std::unique_ptr<HwInfo> info{new HwInfo()};
    AdapterRecord record{};
    LayerContext ctx{};
    ULONG limits[28] = {};

    explicit Adapter(ULONG kind, ULONG device_id = 0, ULONG generation = 4, ULONG row = kAdapterHalWddmRow) {
        info->identity.chip_kind = kind;
        info->identity.device_id = device_id;
        info->identity.chip_generation = generation;
        record.hw_info = info.get();
        record.features = ChipFeaturesOf(kind, device_id);
        record.processor_count = 1;
        record.hal = AdapterHalRow(row);
        ctx.kind = 4;
        ctx.host_mode = 1;
        ctx.runtime_device = 1;
        ctx.adapter_record = &record;
        ctx.limits_block = limits;
        ctx.options = HwInfoOptions(info.get(), 0);
    }
    DriverOptions& opts() { return *ctx.options; }
    SyncObject* table() { return reinterpret_cast<SyncObject*>(record.fence_table); }
};

}  // namespace fake
