// Creation, sharing and release of the adapter record, the copy of the
// kernel's private adapter information, and the typed access to the first
// processor's hardware information.
#include "layer/hal/adapter_record.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/chip_generation.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/option_readers.h"
#include "layer/core/options.h"

namespace {

constexpr ULONG kHwInfoBytes = sizeof(HwInfo);
constexpr ULONG kPrivateInfoBytes = 120;
constexpr ULONG kMaxChainWalk = 1u << 16;  // a longer owner chain is a broken one

// Little-endian reads from the private adapter information.
uint16_t Pai16(const uint8_t* p, size_t off) { return static_cast<uint16_t>(p[off] | (p[off + 1] << 8)); }
uint32_t Pai32(const uint8_t* p, size_t off) {
    uint32_t v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}

void FreeTyped(LayerContext* ctx, ULONG kind, void** block) {
    TypedBlockFree req{kind, block};
    CtxFreeTypedBlock(ctx, &req);
}

void ResetRanges(HwInfo* info) {
    for (HwMemRange& r : info->adapter_info.ranges) r.size = kHwMemRangeDefaultSize;
}

// Derived word of a format block: its fourth word / 8 - 1, never below 0
// (a fourth word of 1..7 would otherwise give -1); with `zero_rule` a fourth
// word of 0 gives 3.
ULONG DerivedWord(const UCHAR* format_block, bool zero_rule) {
    ULONG w;
    std::memcpy(&w, format_block + 12, sizeof w);
    if (w == 0 && zero_rule) return 3;
    ULONG q = w / 8;
    return q == 0 ? 0 : q - 1;
}

// ---- hardware-information requests ----
//
// Each type is a const descriptor: the bytes the caller's buffer must hold
// for a get and for a set (0: no test), whether the block comes in a pair
// (sub-index 0 or 1 one block, any other both in a row), and its get and set
// routines (null: that direction does nothing and succeeds). HwInfoAccess
// tests the buffer once; the routines move exactly the bytes tested.

struct HwInfoCall {
    AdapterRecord* rec;
    HwInfo* hw;           // the first processor's block
    HwInfo* src;          // what types 2 and 4 read: the second processor's when asked and present
    HwInfoRequest* req;
    ULONG offset;         // a paired block: where the selected one starts
    ULONG bytes;          // the bytes tested against the buffer
    ULONG blocks;         // a paired block: bit i set when block i moves
};
using HwInfoFn = bool (*)(HwInfoCall& c);  // false: refused

struct HwInfoDescriptor {
    ULONG type;
    ULONG get_bytes;  // per block when paired
    ULONG set_bytes;
    bool paired;
    HwInfoFn get;
    HwInfoFn set;
};

bool Out(HwInfoCall& c, const void* field) {
    std::memcpy(c.req->buffer, static_cast<const UCHAR*>(field) + c.offset, c.bytes);
    return true;
}
bool In(HwInfoCall& c, void* field) {
    std::memcpy(static_cast<UCHAR*>(field) + c.offset, c.req->buffer, c.bytes);
    return true;
}

bool SetFormat(HwInfoCall& c) {
    In(c, c.hw->format[0]);
    for (ULONG i = 0; i < 2; ++i)
        if (c.blocks & (1u << i)) c.hw->derived[i] = DerivedWord(c.hw->format[i], true);
    return true;
}

// The block list stays the layer's own: a caller's copy must not plant list
// links that a later removal would free.
bool SetWhole(HwInfoCall& c) {
    HwListEntry* head = c.hw->list_head;
    ULONG count = c.hw->list_count;
    In(c, c.hw);
    c.hw->list_head = head;
    c.hw->list_count = count;
    return true;
}

// Two pointers: both format blocks and both state blocks (either may be null).
bool SetFormatAndState(HwInfoCall& c) {
    HwInfo* hw = c.hw;
    void* ptrs[2];
    std::memcpy(ptrs, c.req->buffer, sizeof ptrs);
    if (ptrs[0]) {
        std::memcpy(hw->format, ptrs[0], sizeof hw->format);
        for (ULONG i = 0; i < 2; ++i) hw->derived[i] = DerivedWord(hw->format[i], false);
    }
    if (ptrs[1]) std::memcpy(hw->state, ptrs[1], sizeof hw->state);
    return true;
}

// Words 18 and 19 are set from the request's buffer field itself.
bool SetWord18(HwInfoCall& c) {
    c.hw->word18 = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(c.req->buffer));
    return true;
}
bool SetWord19(HwInfoCall& c) {
    c.hw->word19 = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(c.req->buffer));
    return true;
}

// The sub-index names the unit: 0 or 1.
bool SetOptions(HwInfoCall& c) { return c.req->sub_index <= 1 && In(c, c.hw->options[c.req->sub_index]); }

// The list area's address.
bool GetListArea(HwInfoCall& c) {
    void* area = c.hw->list_area;
    return Out(c, &area);
}

bool ResetFenceTable(HwInfoCall& c) {
    if (!c.rec->fence_table) return true;
    for (ULONG i = 0; i < kFenceTableEntries; ++i) {
        ULONG* w = c.rec->fence_table[i].words;
        w[0] = kSyncObjectMarker;
        w[3] = i;
        w[2] = w[4] = w[6] = w[11] = 0;
    }
    return true;
}

// The shared pair, when the record has one (else nothing, and no buffer is
// needed).
bool SharedWord(HwInfoCall& c, bool get) {
    if (!c.rec->shared_pair) return true;
    HwInfoRequest* req = c.req;
    if (!req->buffer || req->buffer_size < sizeof(uint64_t)) return false;
    uint64_t* word = &c.rec->shared_pair[req->type - kHwInfoSharedFirst];
    if (get)
        std::memcpy(req->buffer, word, sizeof *word);
    else
        std::memcpy(word, req->buffer, sizeof *word);
    return true;
}
bool GetShared(HwInfoCall& c) { return SharedWord(c, true); }
bool SetShared(HwInfoCall& c) { return SharedWord(c, false); }

static_assert(sizeof(HwAdapterInfo::ranges) == 2 * sizeof(HwMemRange));
static_assert(sizeof(HwInfo::format) == 2 * kHwFormatBlockBytes);
static_assert(sizeof(HwInfo::state) == 2 * kHwStateBlockBytes);
static_assert(sizeof(HwInfo::parameter) == 2 * kHwParameterBlockBytes);
static_assert(sizeof(HwInfo::word17) == 2 * sizeof(ULONG));

constexpr HwInfoDescriptor kHwInfoTypes[] = {
    {kHwInfoIdentity, sizeof(HwInfo::identity), sizeof(HwInfo::identity), false,
     [](HwInfoCall& c) { return Out(c, &c.hw->identity); }, [](HwInfoCall& c) { return In(c, &c.hw->identity); }},
    {kHwInfoMemRanges, sizeof(HwMemRange), sizeof(HwMemRange), true,
     [](HwInfoCall& c) { return Out(c, c.hw->adapter_info.ranges); },
     [](HwInfoCall& c) { return In(c, c.hw->adapter_info.ranges); }},
    {kHwInfoAdapterInfo, sizeof(HwInfo::adapter_info), sizeof(HwInfo::adapter_info), false,
     [](HwInfoCall& c) { return Out(c, &c.src->adapter_info); },
     [](HwInfoCall& c) { return In(c, &c.src->adapter_info); }},
    {kHwInfoThreeWords, sizeof(HwInfo::three_words), sizeof(HwInfo::three_words), false,
     [](HwInfoCall& c) { return Out(c, c.hw->three_words); }, [](HwInfoCall& c) { return In(c, c.hw->three_words); }},
    {kHwInfoCapability, sizeof(HwInfo::capability), sizeof(HwInfo::capability), false,
     [](HwInfoCall& c) { return Out(c, c.src->capability); }, [](HwInfoCall& c) { return In(c, c.src->capability); }},
    {kHwInfoProcessorCount, sizeof(AdapterRecord::processor_count), 0, false,
     [](HwInfoCall& c) { return Out(c, &c.rec->processor_count); }, nullptr},
    {kHwInfoFormat, kHwFormatBlockBytes, kHwFormatBlockBytes, true,
     [](HwInfoCall& c) { return Out(c, c.hw->format[0]); }, SetFormat},
    {kHwInfoState, kHwStateBlockBytes, kHwStateBlockBytes, true, [](HwInfoCall& c) { return Out(c, c.hw->state[0]); },
     [](HwInfoCall& c) { return In(c, c.hw->state[0]); }},
    {kHwInfoTwoWords, sizeof(HwInfo::two_words), sizeof(HwInfo::two_words), false,
     [](HwInfoCall& c) { return Out(c, c.hw->two_words); }, [](HwInfoCall& c) { return In(c, c.hw->two_words); }},
    {kHwInfoParameter, kHwParameterBlockBytes, kHwParameterBlockBytes, true,
     [](HwInfoCall& c) { return Out(c, c.hw->parameter[0]); }, [](HwInfoCall& c) { return In(c, c.hw->parameter[0]); }},
    {kHwInfoTable, sizeof(HwInfo::table), 0, false, [](HwInfoCall& c) { return Out(c, c.hw->table); }, nullptr},
    {kHwInfoWord12, sizeof(HwInfo::word12), 0, false, [](HwInfoCall& c) { return Out(c, &c.hw->word12); }, nullptr},
    {kHwInfoWhole, sizeof(HwInfo), sizeof(HwInfo), false, [](HwInfoCall& c) { return Out(c, c.hw); }, SetWhole},
    {kHwInfoKind9Flag, sizeof(HwInfo::kind9_flag), 0, false, [](HwInfoCall& c) { return Out(c, &c.hw->kind9_flag); },
     nullptr},
    {kHwInfoFormatAndState, 0, 2 * sizeof(void*), false, nullptr, SetFormatAndState},
    {kHwInfoWord17, sizeof(ULONG), sizeof(ULONG), true, [](HwInfoCall& c) { return Out(c, c.hw->word17); },
     [](HwInfoCall& c) { return In(c, c.hw->word17); }},
    {kHwInfoWord18, sizeof(HwInfo::word18), 0, false, [](HwInfoCall& c) { return Out(c, &c.hw->word18); }, SetWord18},
    {kHwInfoWord19, sizeof(HwInfo::word19), 0, false, [](HwInfoCall& c) { return Out(c, &c.hw->word19); }, SetWord19},
    {kHwInfoOptions, 0, kDriverOptionsBytes, false, nullptr, SetOptions},
    {kHwInfoListArea, sizeof(void*), 0, false, GetListArea, nullptr},
    {kHwInfoFenceTable, 0, 0, false, nullptr, ResetFenceTable},
    {kHwInfoSharedFirst, 0, 0, false, GetShared, SetShared},
    {kHwInfoSharedSecond, 0, 0, false, GetShared, SetShared},
};

constexpr bool HwInfoTypesRise() {
    for (size_t i = 1; i < sizeof(kHwInfoTypes) / sizeof(kHwInfoTypes[0]); ++i)
        if (kHwInfoTypes[i - 1].type >= kHwInfoTypes[i].type) return false;
    return true;
}
static_assert(HwInfoTypesRise(), "hardware-information types sorted, each once");

LayerStatus HwInfoAccess(LayerContext* ctx, HwInfoRequest* req, bool get) {
    if (!req) return kLayerMissingPointer;
    AdapterRecord* rec = ctx ? ctx->adapter_record : nullptr;
    if (!rec || !rec->hw_info) return kLayerBadArgument;
    const HwInfoDescriptor* end = std::end(kHwInfoTypes);
    const HwInfoDescriptor* d = std::lower_bound(std::begin(kHwInfoTypes), end, req->type,
                                                 [](const HwInfoDescriptor& x, ULONG t) { return x.type < t; });
    if (d == end || d->type != req->type) return kLayerOk;  // a type without an entry does nothing
    const HwInfoFn fn = get ? d->get : d->set;
    if (!fn) return kLayerOk;
    HwInfo* hw = &rec->hw_info[0];
    HwInfo* src = (get && rec->processor_count > 1 && (req->sub_index & 2)) ? &rec->hw_info[1] : hw;
    HwInfoCall c{rec, hw, src, req, 0, get ? d->get_bytes : d->set_bytes, 0};
    if (d->paired) {
        if (req->sub_index == 0 || req->sub_index == 1) {
            c.offset = req->sub_index * c.bytes;
            c.blocks = 1u << req->sub_index;
        } else {
            c.bytes *= 2;
            c.blocks = 3;
        }
    }
    if (c.bytes && (!req->buffer || req->buffer_size < c.bytes)) return kLayerBadArgument;
    return fn(c) ? kLayerOk : kLayerBadArgument;
}

// Contexts of the owner chain (and `ctx` itself) that hold `record`.
ULONG HoldersOf(LayerContext* ctx, const AdapterRecord* record) {
    LayerContext* owner = CtxOwner(ctx);
    ULONG n = 0;
    bool self_seen = false;
    ULONG steps = 0;
    for (LayerContext* c = owner; c && steps < kMaxChainWalk; c = c->next, ++steps) {
        if (c == ctx) self_seen = true;
        if (c->adapter_record == record) ++n;
    }
    if (!self_seen) ++n;  // the caller holds it through the field it passed
    return n;
}

void FreeRecord(LayerContext* ctx, AdapterRecord* rec) {
    void* hw = rec->hw_info;
    if (hw) FreeTyped(ctx, kTypedHwInfo, &hw);
    void* r = rec;
    FreeTyped(ctx, kTypedAdapterRecord, &r);
}

}  // namespace

LayerStatus CtxCreateAdapterRecord(LayerContext* ctx, AdapterRecord** out) {
    if (!ctx || !out) return kLayerBadRequest;
    LayerContext* owner = CtxOwner(ctx);
    if (owner->adapter_record) {
        *out = owner->adapter_record;
        return kLayerOk;
    }
    if (ctx->unit > 1) {  // one options block per unit 0 and 1
        *out = nullptr;
        return kLayerBadRequest;
    }

    void* block = nullptr;
    TypedBlockRequest rreq{kTypedAdapterRecord, sizeof(AdapterRecord), kTagLayer, nullptr, &block};
    if (CtxAllocTypedBlock(ctx, &rreq) != kLayerOk) {
        *out = nullptr;
        return kLayerNoSpace;
    }
    auto* rec = static_cast<AdapterRecord*>(block);
    *out = rec;
    rec->counter_a = 0;
    rec->counter_b = 0;
    rec->counter_a_ptr = &rec->counter_a;
    rec->counter_b_ptr = &rec->counter_b;

    const HostAdapterRecord* host = CtxHostAdapter(ctx);
    ULONG count = host && host->processor_count ? host->processor_count : 1;
    const uint64_t hw_bytes = static_cast<uint64_t>(count) * kHwInfoBytes;
    void* hw_block = nullptr;
    TypedBlockRequest hreq{kTypedHwInfo, static_cast<ULONG>(hw_bytes), kTagLayer, nullptr, &hw_block};
    if (hw_bytes > 0xFFFFFFFFu || CtxAllocTypedBlock(ctx, &hreq) != kLayerOk) {
        FreeRecord(ctx, rec);
        *out = nullptr;
        return kLayerNoSpace;
    }
    HwInfo* hw = static_cast<HwInfo*>(hw_block);
    std::memset(&hw[0], 0, sizeof hw[0]);
    rec->hw_info = hw;
    rec->processor_count = count;

    CtxReadAdapterInfo(ctx, &hw[0].adapter_info);
    for (ULONG i = 0; i < count; ++i) {
        hw[i].identity.device_id = hw[0].adapter_info.device_id;
        hw[i].identity.revision = hw[0].adapter_info.revision_word & 0xFF;
    }
    owner->adapter_record = rec;

    // Options of this context's unit.
    DriverOptions* opts = HwInfoOptions(&hw[0], ctx->unit);
    ctx->options = opts;
    OptReadAll(ctx, ctx->unit, opts, CtxFirstIdentity(ctx));
    if (ctx->kind & kClientKindGlOptions) {
        opts->NivraDW_ForceSWTLPath = 0;
        opts->TalvexSeparateStencilEnable = 0;
    }

    const nivra::ChipDecision d = ChipDecideForHwInfo(&hw[0], opts->NivraDW_CModelCLBOnQUT);
    rec->features = ChipFeaturesOf(d.kind, d.device_id);
    if (rec->features.hw_reset_off) opts->NivraDW_HWReset = 0;
    rec->shader_caps = kShaderCapsPixelRevision1 | (rec->features.hw_vertex_shaders ? kShaderCapsHwVertexLevel : 0);

    rec->hal = AdapterHalSelect(owner->host_mode, d.generation, d.kind);
    owner->option_row = OptionReaderRowFor(d.generation, d.kind);

    if (rec->hal->InitAdapter(ctx, rec) != kLayerOk) {
        FreeRecord(ctx, rec);
        *out = nullptr;
        owner->adapter_record = nullptr;
        if (ctx->options == opts) ctx->options = nullptr;
        return kLayerNoAdapterRecord;
    }

    const uint8_t* pai = ctx->private_adapter_info;
    if (rec->features.adapter_info_words && pai) {
        std::memcpy(hw[0].identity.kind9_bytes, pai + 104, 4);
        const bool flag = Pai32(pai, 96) != 0;
        hw[0].identity.kind9_byte = flag ? 0 : 1;
        hw[0].kind9_flag = flag ? 1 : 0;
        hw[0].identity.kind9_word = Pai32(pai, 100);
    }

    CtxClearAdapterState(rec->adapter_state);
    ResetRanges(&hw[0]);
    rec->hal->SetupCaps(owner);
    if (owner->host_mode == kHostModeWddm) {
        SyncObject* sync = nullptr;
        rec->hal->CreateSyncObject(ctx, &sync, rec->hal);
        rec->adapter_sync = sync;
    }
    *out = owner->adapter_record;
    return kLayerOk;
}

LayerStatus CtxDestroyAdapterRecord(LayerContext* ctx, AdapterRecord** field) {
    if (!field || !*field) return kLayerOk;
    AdapterRecord* rec = *field;
    if (!ctx || HoldersOf(ctx, rec) != 1) {
        // Others still use it: this context only lets go of it.
        *field = nullptr;
        return kLayerOk;
    }
    if (rec->hal) {
        // A record whose creation stopped before its row was chosen has none.
        if (ctx->host_mode == kHostModeWddm && rec->adapter_sync)
            rec->hal->DestroySyncObject(ctx, static_cast<SyncObject*>(rec->adapter_sync), rec->hal);
        rec->hal->ReleaseAdapter(ctx, rec);
    }
    HwInfo* hw = rec->hw_info;
    if (hw && ctx->options &&
        reinterpret_cast<UCHAR*>(ctx->options) >= reinterpret_cast<UCHAR*>(hw) &&
        reinterpret_cast<UCHAR*>(ctx->options) < reinterpret_cast<UCHAR*>(hw + rec->processor_count))
        ctx->options = nullptr;
    FreeRecord(ctx, rec);
    if (ctx->adapter_record == rec) ctx->adapter_record = nullptr;
    *field = nullptr;
    return kLayerOk;
}

LayerStatus CtxResetAdapterRecord(LayerContext* ctx) {
    AdapterRecord* rec = ctx ? ctx->adapter_record : nullptr;
    if (!rec || !rec->hw_info) return kLayerNoAdapterRecord;
    CtxClearAdapterState(rec->adapter_state);
    ResetRanges(&rec->hw_info[0]);
    if (rec->hal) rec->hal->SetupCaps(ctx);
    return kLayerOk;
}

LayerStatus CtxReadAdapterInfo(LayerContext* ctx, HwAdapterInfo* info) {
    const uint8_t* p = ctx ? ctx->private_adapter_info : nullptr;
    if (!info || !p) return kLayerOk;
    static_assert(kPrivateInfoBytes > 84, "offsets read below lie inside the block");
    info->vendor_id = Pai16(p, 2);
    info->device_id = Pai16(p, 4);
    info->id_word4 = Pai16(p, 6);
    info->id_word6 = Pai16(p, 8);
    info->revision_word = static_cast<USHORT>(p[10] | (p[11] << 8));
    info->class_word = p[13];
    info->word12 = static_cast<USHORT>(p[14] | (p[15] << 8));
    info->word14 = static_cast<USHORT>(p[16] | (p[17] << 8));
    for (int i = 0; i < 5; ++i) info->bars[i] = Pai32(p, 20 + 4 * i);
    info->subsystem_vendor_id = Pai16(p, 48);
    info->subsystem_id = Pai16(p, 50);
    std::memset(info->cleared48, 0, sizeof info->cleared48);
    for (int i = 0; i < 3; ++i) info->words64[i] = Pai32(p, 68 + 4 * i);
    info->byte76 = p[80];
    info->byte77 = p[84];
    return kLayerOk;
}

void CtxClearAdapterState(void* area) {
    if (area) std::memset(area, 0, kAdapterStateBytes);
}

LayerStatus CtxRemoveListEntries(LayerContext* ctx, ULONG_PTR key) {
    HwInfo* hw = CtxFirstHwInfo(ctx);
    if (!hw) return kLayerOk;
    HwListEntry* e = hw->list_head;
    while (e) {
        HwListEntry* next = e->next;
        if (e->key == key || e->key == 0) {
            if (e->previous)
                e->previous->next = e->next;
            else
                hw->list_head = e->next;
            if (e->next) e->next->previous = e->previous;
            HostFreeZeroed(e->block);
            HostFree(e);
            if (hw->list_count) --hw->list_count;
        }
        e = next;
    }
    return kLayerOk;
}

LayerStatus CtxGetHwInfo(LayerContext* ctx, HwInfoRequest* request) { return HwInfoAccess(ctx, request, true); }
LayerStatus CtxSetHwInfo(LayerContext* ctx, HwInfoRequest* request) { return HwInfoAccess(ctx, request, false); }

LayerStatus CtxSetCounterPointer(LayerContext* ctx, ULONG* counter) {
    AdapterRecord* rec = ctx ? ctx->adapter_record : nullptr;
    if (!rec) return kLayerNoAdapterRecord;
    rec->counter_a_ptr = counter ? counter : &rec->counter_a;
    return kLayerOk;
}

ULONG* CtxGetCounterPointer(LayerContext* ctx) {
    AdapterRecord* rec = ctx ? ctx->adapter_record : nullptr;
    return rec ? rec->counter_a_ptr : nullptr;
}

ULONG CtxIsCounterBZero(LayerContext* ctx) {
    AdapterRecord* rec = ctx ? ctx->adapter_record : nullptr;
    if (!rec || !rec->counter_b_ptr) return 1;
    return *rec->counter_b_ptr == 0 ? 1 : 0;
}

ULONG* CtxGetContextCountAddress(LayerContext* ctx) {
    AdapterRecord* rec = ctx ? ctx->adapter_record : nullptr;
    return rec ? &rec->context_count : nullptr;
}

HwInfo* CtxFirstHwInfo(LayerContext* ctx) {
    AdapterRecord* rec = ctx ? ctx->adapter_record : nullptr;
    return rec ? rec->hw_info : nullptr;
}

const HwIdentity* CtxFirstIdentity(LayerContext* ctx) {
    const HwInfo* hw = CtxFirstHwInfo(ctx);
    return hw ? &hw->identity : nullptr;
}

LayerStatus OptReload(LayerContext* ctx) {
    if (!ctx || !ctx->adapter_record || !ctx->adapter_record->hw_info) return kLayerNoAdapterRecord;
    ctx->options = HwInfoOptions(&ctx->adapter_record->hw_info[0], ctx->unit);
    OptReadAll(ctx, ctx->unit, ctx->options, &ctx->adapter_record->hw_info[0].identity);
    if (ctx->kind & kClientKindGlOptions) {
        ctx->options->NivraDW_ForceSWTLPath = 0;
        ctx->options->TalvexSeparateStencilEnable = 0;
    }
    return kLayerOk;
}
