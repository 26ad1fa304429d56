// Reading and writing the driver options through the host.
//
// A full reading (OptReadAll) asks the host for the options key once and
// reads every value from that one open key; hosts that cannot do that are
// asked value by value with the read and write requests.
#include "layer/core/options.h"

#include "layer/core/chip_features.h"
#include "layer/core/hw_identity.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"

namespace {

ULONG WideBytes(const WCHAR* name) {
    ULONG n = 0;
    while (name[n] != 0) ++n;
    return 2 * (n + 1);
}

// One reading of many options: through the host's open options key when it
// offers one, else through single host requests.
struct OptSession {
    LayerContext* ctx;
    const HostServices* host;
    void* key;  // the host's open options key, or null
};

void SessionOpen(OptSession* s, LayerContext* ctx) {
    s->ctx = ctx;
    s->host = HostGetServices();
    s->key = nullptr;
    if (s->host && s->host->OpenOptionKey && s->host->ReadOptionKey && s->host->CloseOptionKey)
        s->key = s->host->OpenOptionKey(CtxHostHandle(ctx));
}

void SessionClose(OptSession* s) {
    if (s->key) s->host->CloseOptionKey(s->key);
    s->key = nullptr;
}

// 0 and the value when present, else 1 with the value untouched.
LayerStatus SessionRead(OptSession* s, const WCHAR* name, ULONG* value) {
    if (!s->key) return OptReadValue(s->ctx, name, value);
    ULONG v = 0;
    if (s->host->ReadOptionKey(s->key, name, &v) == 0) return kLayerBadArgument;
    *value = v;
    return kLayerOk;
}

void SessionWrite(OptSession* s, const WCHAR* name, const ULONG* field) {
    if (s->key && s->host->WriteOptionKey) {
        s->host->WriteOptionKey(s->key, name, field, sizeof(ULONG));
        return;
    }
    const OptWriteRecord record = {1, name, field, sizeof(ULONG)};
    OptWriteValue(s->ctx, &record);
}

void SessionReadWithDefault(OptSession* s, int write_back, const WCHAR* name, ULONG* field) {
    ULONG v = 0;
    if (SessionRead(s, name, &v) == kLayerOk)
        *field = v;
    else if (write_back)
        SessionWrite(s, name, field);
}

}  // namespace

LayerStatus OptReadValue(LayerContext* ctx, const WCHAR* name, ULONG* value) {
    if (!name || !value) return kLayerBadArgument;
    ULONG answer = 0;
    ULONG returned = 0;
    const ULONG r = HostServiceRequest(CtxHostHandle(ctx), kHostReqReadOption, name, WideBytes(name),
                                       &answer, sizeof(answer), &returned);
    if (r != 0 || returned == 0) return kLayerBadArgument;
    *value = answer;
    return kLayerOk;
}

LayerStatus OptWriteValue(LayerContext* ctx, const OptWriteRecord* record) {
    if (!record || !record->data || record->size == 0) return kLayerBadArgument;
    OptWriteRecord copy = *record;
    HostServiceRequest(CtxHostHandle(ctx), kHostReqWriteOption, &copy, sizeof(copy), nullptr, 0, nullptr);
    return kLayerOk;
}

void OptReadWithDefault(LayerContext* ctx, ULONG unit, int write_back, const WCHAR* name, ULONG* field) {
    if (!name || !field) return;
    ULONG v = 0;
    if (OptReadValue(ctx, name, &v) == kLayerOk) {
        *field = v;
    } else if (write_back) {
        const OptWriteRecord record = {1, name, field, sizeof(ULONG)};
        OptWriteValue(ctx, &record);
    }
}

LayerStatus OptReadAll(LayerContext* ctx, ULONG unit, DriverOptions* block, const HwIdentity* identity) {
    if (!block) return kLayerMissingPointer;
    OptSession s;
    SessionOpen(&s, ctx);

    ULONG write_reg = 0;
    const int write_back = SessionRead(&s, kOptWriteRegOptionsName, &write_reg) == kLayerOk && write_reg != 0;

    block->DxvaClearedWord0 = 0;
    block->DxvaClearedWord1 = 0;

    const OptDefaultEntry* previous = nullptr;
    for (ULONG i = 0; i < kOptDefaultCount; ++i) {
        const OptDefaultEntry& e = kOptDefaults[i];
        ULONG* field = OptWord(block, e.word);

        if (e.flags & kOptNoDefault) {
            ULONG v = 0;
            if (SessionRead(&s, e.name, &v) == kLayerOk) *field = v;
        } else if (e.flags & kOptCinematicDefault) {
            // Without an adapter record the field keeps what it holds.
            if (identity) *field = ChipFeaturesOf(identity->chip_kind, identity->device_id).cinematic_default ? 1 : 0;
            SessionReadWithDefault(&s, write_back, e.name, field);
        } else if (e.flags & kOptNeedsFrontEndBlend) {
            *field = e.value;
            if (block->NivraDW_FrontEndBlend != 0) SessionReadWithDefault(&s, write_back, e.name, field);
        } else if (e.flags & kOptOnlyLinked) {
            *field = e.value;
            if (block->LinkedAdapters != 0) SessionReadWithDefault(&s, write_back, e.name, field);
        } else {
            *field = e.value;
            SessionReadWithDefault(&s, write_back, e.name, field);
        }

        if ((e.flags & kOptZeroMeansDefault) && *field == 0) *field = e.value;
        if ((e.flags & kOptExclusiveWithPrevious) && previous) {
            ULONG* other = OptWord(block, previous->word);
            if (*field != 0 && *other != 0) *field = *other = 0;
        }
        if (e.flags & kOptMask13Bits) *field &= 0x1FFF;
        if (e.flags & kOptTilingSwitch) {
            const ULONG on = *field != 0 ? 1 : 0;
            block->TalvexTiledTexEnable = on;
            block->TalvexTiledRTEnable = on;
            block->TalvexTiledZWEnable = on;
            block->TalvexTiledDisplayEnable = on;
        }
        if (e.flags & kOptThenLinkedFlag) {
            const HostAdapterRecord* host = CtxHostAdapter(ctx);
            block->LinkedAdapters = host ? host->linked_adapters : 0;
        }
        previous = &e;
    }

    SessionClose(&s);
    return kLayerOk;
}
