// Creation, sharing and release of the adapter record, the copy of the
// kernel's private adapter information, and the typed access to the first
// processor's hardware information.
#include "layer/hal/adapter_record.h"

#include <cstring>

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

// Copies `n` bytes between the HwInfo field and the caller's buffer.
bool Copy(HwInfoRequest* req, void* field, size_t n, bool get) {
    if (!req->buffer || req->buffer_size < n) return false;
    if (get)
        std::memcpy(req->buffer, field, n);
    else
        std::memcpy(field, req->buffer, n);
    return true;
}

// A block that comes in pairs: sub-index 0 or 1 one block, else both in a row.
bool CopyPair(HwInfoRequest* req, UCHAR* first, size_t block_bytes, bool get, ULONG* written) {
    if (req->sub_index == 0 || req->sub_index == 1) {
        *written = 1u << req->sub_index;
        return Copy(req, first + req->sub_index * block_bytes, block_bytes, get);
    }
    *written = 3;
    return Copy(req, first, 2 * block_bytes, get);
}

LayerStatus HwInfoAccess(LayerContext* ctx, HwInfoRequest* req, bool get) {
    if (!req) return kLayerMissingPointer;
    AdapterRecord* rec = ctx ? ctx->adapter_record : nullptr;
    if (!rec || !rec->hw_info) return kLayerBadArgument;
    HwInfo* hw = &rec->hw_info[0];
    // Types 2 and 4 read the second processor's block when asked and present.
    HwInfo* src = (get && rec->processor_count > 1 && (req->sub_index & 2)) ? &rec->hw_info[1] : hw;
    ULONG written = 0;
    bool ok = true;
    switch (req->type) {
    case kHwInfoIdentity: ok = Copy(req, &hw->identity, sizeof hw->identity, get); break;
    case kHwInfoMemRanges:
        ok = CopyPair(req, reinterpret_cast<UCHAR*>(hw->adapter_info.ranges), sizeof(HwMemRange), get, &written);
        break;
    case kHwInfoAdapterInfo: ok = Copy(req, &src->adapter_info, sizeof src->adapter_info, get); break;
    case kHwInfoThreeWords: ok = Copy(req, hw->three_words, sizeof hw->three_words, get); break;
    case kHwInfoCapability: ok = Copy(req, src->capability, sizeof src->capability, get); break;
    case kHwInfoProcessorCount:
        if (get) ok = Copy(req, &rec->processor_count, sizeof rec->processor_count, true);
        break;
    case kHwInfoFormat:
        ok = CopyPair(req, hw->format[0], kHwFormatBlockBytes, get, &written);
        if (ok && !get)
            for (ULONG i = 0; i < 2; ++i)
                if (written & (1u << i)) hw->derived[i] = DerivedWord(hw->format[i], true);
        break;
    case kHwInfoState: ok = CopyPair(req, hw->state[0], kHwStateBlockBytes, get, &written); break;
    case kHwInfoTwoWords: ok = Copy(req, hw->two_words, sizeof hw->two_words, get); break;
    case kHwInfoParameter: ok = CopyPair(req, hw->parameter[0], kHwParameterBlockBytes, get, &written); break;
    case kHwInfoTable:
        if (get) ok = Copy(req, hw->table, sizeof hw->table, true);
        break;
    case kHwInfoWord12:
        if (get) ok = Copy(req, &hw->word12, sizeof hw->word12, true);
        break;
    case kHwInfoWhole:
        if (get) {
            ok = Copy(req, hw, sizeof *hw, true);
        } else {
            // The block list stays the layer's own: a caller's copy must not
            // plant list links that a later removal would free.
            HwListEntry* head = hw->list_head;
            ULONG count = hw->list_count;
            ok = Copy(req, hw, sizeof *hw, false);
            hw->list_head = head;
            hw->list_count = count;
        }
        break;
    case kHwInfoKind9Flag:
        if (get) ok = Copy(req, &hw->kind9_flag, sizeof hw->kind9_flag, true);
        break;
    case kHwInfoFormatAndState:
        if (!get) {
            void* ptrs[2];
            ok = req->buffer && req->buffer_size >= sizeof ptrs;
            if (ok) {
                std::memcpy(ptrs, req->buffer, sizeof ptrs);
                if (ptrs[0]) {
                    std::memcpy(hw->format, ptrs[0], sizeof hw->format);
                    for (ULONG i = 0; i < 2; ++i) hw->derived[i] = DerivedWord(hw->format[i], false);
                }
                if (ptrs[1]) std::memcpy(hw->state, ptrs[1], sizeof hw->state);
            }
        }
        break;
    case kHwInfoWord17:
        ok = CopyPair(req, reinterpret_cast<UCHAR*>(hw->word17), sizeof(ULONG), get, &written);
        break;
    case kHwInfoWord18:
        if (get)
            ok = Copy(req, &hw->word18, sizeof hw->word18, true);
        else
            hw->word18 = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(req->buffer));
        break;
    case kHwInfoWord19:
        if (get)
            ok = Copy(req, &hw->word19, sizeof hw->word19, true);
        else
            hw->word19 = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(req->buffer));
        break;
    case kHwInfoOptions:
        if (!get) ok = req->sub_index <= 1 && Copy(req, hw->options[req->sub_index], kDriverOptionsBytes, false);
        break;
    case kHwInfoListArea:
        if (get) {
            void* area = hw->list_area;
            ok = Copy(req, &area, sizeof area, true);
        }
        break;
    case kHwInfoFenceTable:
        if (!get && rec->fence_table) {
            for (ULONG i = 0; i < kFenceTableEntries; ++i) {
                ULONG* w = rec->fence_table[i].words;
                w[0] = kSyncObjectMarker;
                w[3] = i;
                w[2] = w[4] = w[6] = w[11] = 0;
            }
        }
        break;
    case kHwInfoSharedFirst:
    case kHwInfoSharedSecond:
        if (rec->shared_pair) ok = Copy(req, &rec->shared_pair[req->type - kHwInfoSharedFirst], sizeof(uint64_t), get);
        break;
    default: break;  // a type without an entry does nothing
    }
    return ok ? kLayerOk : kLayerBadArgument;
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
    if (!ctx || !out) return kLayerNoAdapterRecord;
    LayerContext* owner = CtxOwner(ctx);
    if (owner->adapter_record) {
        *out = owner->adapter_record;
        return kLayerOk;
    }
    if (ctx->unit > 1) {  // one options block per unit 0 and 1
        *out = nullptr;
        return kLayerNoAdapterRecord;
    }

    void* block = nullptr;
    TypedBlockRequest rreq{kTypedAdapterRecord, sizeof(AdapterRecord), kTagLayer, nullptr, &block};
    if (CtxAllocTypedBlock(ctx, &rreq) != kLayerOk) {
        *out = nullptr;
        return kLayerNoAdapterRecord;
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
        return kLayerNoAdapterRecord;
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
    if (d.kind == nivra::kChipKindS300) opts->NivraDW_HWReset = 0;

    rec->hal = AdapterHalSelect(owner->host_mode, d.generation, d.kind);
    owner->option_row = OptionReaderRowFor(d.generation, d.kind);

    if (rec->hal && rec->hal->InitAdapter && rec->hal->InitAdapter(ctx, rec) != kLayerOk) {
        FreeRecord(ctx, rec);
        *out = nullptr;
        owner->adapter_record = nullptr;
        if (ctx->options == opts) ctx->options = nullptr;
        return kLayerNoAdapterRecord;
    }

    const uint8_t* pai = ctx->private_adapter_info;
    if (d.kind == nivra::kChipKindS100 && pai) {
        std::memcpy(hw[0].identity.kind9_bytes, pai + 104, 4);
        const bool flag = Pai32(pai, 96) != 0;
        hw[0].identity.kind9_byte = flag ? 0 : 1;
        hw[0].kind9_flag = flag ? 1 : 0;
        hw[0].identity.kind9_word = Pai32(pai, 100);
    }

    CtxClearAdapterState(rec->adapter_state);
    ResetRanges(&hw[0]);
    if (rec->hal && rec->hal->SetupCaps) rec->hal->SetupCaps(owner);
    if (owner->host_mode == kHostModeWddm && rec->hal && rec->hal->CreateSyncObject) {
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
    if (ctx->host_mode == kHostModeWddm && rec->hal && rec->hal->DestroySyncObject && rec->adapter_sync)
        rec->hal->DestroySyncObject(ctx, static_cast<SyncObject*>(rec->adapter_sync), rec->hal);
    if (rec->hal && rec->hal->ReleaseAdapter) rec->hal->ReleaseAdapter(ctx, rec);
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
    if (rec->hal && rec->hal->SetupCaps) rec->hal->SetupCaps(ctx);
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
