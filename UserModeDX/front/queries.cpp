// Event and occlusion queries and the legacy path's response buffer.
#include "UserModeDX/front/queries.h"

#include <cstddef>
#include <cstring>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/mem_alloc.h"

namespace {

// Runs event and occlusion queries over the layer's synchronisation objects and packs their
// results into the response buffer. A query lives in d->queries from creation to destruction, and
// an End issue also queues it in d->second_list until a response has been written.
// D3dWriteQueryResponses walks that second list, asks Answer for each result and unlinks the
// queries it reported. Occlusion queries share d->open_occlusion, which decides whether a query
// needs a starting count of its own.
constexpr ULONG kPrepareEvent = 1, kPrepareOcclusion = 8;
constexpr ULONG kAppFullOcclusion = 132, kAppScaledOcclusion = 152;
constexpr UCHAR kResponseCommand = 88, kContinueCommand = 87;

// The pending node lies inside the record, so its offset is subtracted to get back to the query.
D3dQuery* OfPending(D3dListNode* n) {
    return reinterpret_cast<D3dQuery*>(reinterpret_cast<UCHAR*>(n) - offsetof(D3dQuery, pending));
}

// Takes the pointer by reference and clears it, so a second release does nothing and Ensure later
// creates a new object.
void Release(LayerContext* ctx, SyncObject*& s) {
    if (s) CtxDestroySyncObject(ctx, s);
    s = nullptr;
}

bool Ensure(LayerContext* ctx, SyncObject*& s) { return s || CtxCreateSyncObject(ctx, &s) == kLayerOk; }

// The occlusion workaround of the running application (flag 0x1).
bool Workaround(D3dDevice* d) { return D3dCheckAppWorkaround(d->layer, 0, 0x1); }

// sync[1] holds the starting count and is used only when another occlusion query is already open.
// The first one open drops it, and Answer then takes the start as 0.
void BeginOcclusion(D3dDevice* d, D3dQuery* q) {
    LayerContext* ctx = d->layer;
    // Read before the Begin bit is set, so that a repeated Begin does not raise open_occlusion
    // again.
    const bool fresh = !(q->state & (kQueryBegin | kQueryEnd));
    q->state |= kQueryBegin;
    if (Workaround(d)) return;
    q->draws_at_begin = d->draw_counter;
    CtxPrepareEngine(ctx, kPrepareOcclusion);
    CtxEmitSyncPacket(ctx, nullptr, 3);
    if (d->open_occlusion) {
        if (Ensure(ctx, q->sync[1])) CtxEmitSyncPacket(ctx, q->sync[1], 0);
    } else {
        Release(ctx, q->sync[1]);
        CtxEmitSyncPacket(ctx, nullptr, 1);
    }
    if (fresh) ++d->open_occlusion;
}

void EndOcclusion(D3dDevice* d, D3dQuery* q) {
    LayerContext* ctx = d->layer;
    const bool begun = (q->state & kQueryBegin) != 0;
    q->state |= kQueryEnd;
    if (begun && !Workaround(d)) {
        // An unchanged draw counter settles the result at once, without a sync object or a wait.
        if (d->draw_counter == q->draws_at_begin) {
            q->value = 0;  // nothing drawn: no counters needed
            q->ready = 1;
        } else if (Ensure(ctx, q->sync[0])) {
            CtxPrepareEngine(ctx, kPrepareOcclusion);
            // sync[2] is emitted ahead of the signal on sync[0]; when it exists, Answer waits on
            // it instead of sync[0].
            if (Ensure(ctx, q->sync[2])) CtxEmitSyncPacket(ctx, q->sync[2], 0);
            CtxSignalSyncObject(ctx, q->sync[0]);
        }
    }
    if (d->open_occlusion) --d->open_occlusion;
    if (!d->open_occlusion) CtxEmitSyncPacket(ctx, nullptr, 2);
    FlushCmdBuffer(ctx);
}

// Gives 0 when the hardware query fails, which matches no family that Scaled tests for.
ULONG FamilyCode(LayerContext* ctx) {
    ULONG block[64] = {};
    HwInfoRequest req = {kHwInfoIdentity, 0, block, sizeof block};
    return CtxGetHwInfo(ctx, &req) == kLayerOk ? block[0] : 0;
}

// The result a pending query answers with (false: not yet).
bool Answer(D3dDevice* d, D3dQuery* q) {
    LayerContext* ctx = d->layer;
    if (q->ready) return true;
    if (q->type == kQueryEvent) {
        if (!q->sync[0]) return false;
        // Events are only polled, so an unfinished one stays pending for a later call. The
        // occlusion path below waits instead and always answers.
        CtxPollSyncObject(ctx, q->sync[0]);
        if (!q->sync[0]->done) return false;
        q->value = 1;
        q->ready = 1;
        return true;
    }
    if (q->sync[0] && (q->state & kQueryBegin) && !Workaround(d)) {
        CtxWaitSyncObject(ctx, q->sync[2] ? q->sync[2] : q->sync[0]);
        CtxPollSyncPacket(ctx, q->sync[0], 0);
        if (q->sync[1]) CtxPollSyncPacket(ctx, q->sync[1], 0);
        const ULONG end = q->sync[0]->observed;
        const ULONG begin = q->sync[1] ? q->sync[1]->observed : 0;
        // When the counter has wrapped, one more is taken off: begin 0xFFFFFFF0 and end 0x10 give
        // 0x20 - 1 = 31.
        q->value = end - begin - (end < begin ? 1 : 0);
        Release(ctx, q->sync[0]);
        Release(ctx, q->sync[1]);
    } else {
        q->value = D3dCheckAppWorkaround(ctx, kAppFullOcclusion, 0x1) ? 4096 : 0;
        Release(ctx, q->sync[0]);
    }
    q->ready = 1;
    q->state = 0;
    return true;
}

ULONG Scaled(D3dDevice* d, const D3dQuery* q) {
    ULONG v = q->value;
    if (q->type != kQueryOcclusion || !D3dIsApplication(d->layer, kAppScaledOcclusion) || FamilyCode(d->layer) != 9)
        return v;
    // This early return also keeps v - 812 from wrapping for small counts.
    if (v <= 841) return 1;
    const ULONG term = (v - 812) / 198;
    // A count of 842 has term 0 and gives 842 / 10 = 84; 1010 has term 1 and gives 1010 / 9 = 112.
    // From 2792 on the term is at least 10 and the count passes unchanged, which also keeps the
    // divisor above zero.
    return term >= 10 ? v : v / (10 - term);
}

// Eight bytes: command, a zero byte, a 16-bit count and a 32-bit size. They are copied bytewise,
// so `at` needs no alignment.
void PutHeader(UCHAR* at, UCHAR command, USHORT count, ULONG size) {
    at[0] = command;
    at[1] = 0;
    std::memcpy(at + 2, &count, sizeof count);
    std::memcpy(at + 4, &size, sizeof size);
}

}  // namespace

D3dQuery* D3dFindQuery(D3dDevice* d, ULONG handle) {
    for (D3dListNode* n = d->queries.next; n != &d->queries; n = n->next) {
        // This cast works only while node is the first member of D3dQuery; the pending node goes
        // through OfPending instead.
        auto* q = reinterpret_cast<D3dQuery*>(n);
        if (q->id == handle) return q;
    }
    return nullptr;
}

HRESULT D3dCreateQuery(D3dDevice* d, ULONG handle, ULONG type) {
    if (!d || (type != kQueryEvent && type != kQueryOcclusion) || D3dFindQuery(d, handle)) return E_INVALIDARG;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(D3dQuery), kTagLayer, &block) != kLayerOk || !block) return E_OUTOFMEMORY;
    std::memset(block, 0, sizeof(D3dQuery));
    auto* q = static_cast<D3dQuery*>(block);
    q->id = handle;
    q->type = type;
    q->size = 4;
    // Issue and Destroy unlink this node without asking whether it is queued, so it must be a
    // valid list node from the start.
    D3dListInit(&q->pending);
    D3dListInsertBefore(&d->queries, &q->node);
    return S_OK;
}

HRESULT D3dIssueQuery(D3dDevice* d, ULONG handle, ULONG flags) {
    D3dQuery* q = d ? D3dFindQuery(d, handle) : nullptr;
    if (!q) return E_INVALIDARG;
    LayerContext* ctx = d->layer;
    const bool end = (flags & kQueryEnd) != 0;
    if (end) {
        Release(ctx, q->sync[2]);
        // Unlinking first keeps a query that is issued again from being queued twice; it moves to
        // the tail.
        D3dListUnlink(&q->pending);
    }
    if (q->type == kQueryEvent && end) {
        if (!Ensure(ctx, q->sync[0])) return E_OUTOFMEMORY;
        CtxPrepareEngine(ctx, kPrepareEvent);
        if (CtxSignalSyncObject(ctx, q->sync[0]) != kLayerOk) return E_OUTOFMEMORY;
        q->ready = 0;
    }
    if (q->type == kQueryOcclusion && (flags & kQueryBegin)) BeginOcclusion(d, q);
    if (q->type == kQueryOcclusion && end && !(flags & kQueryBegin)) EndOcclusion(d, q);
    if (end) D3dListInsertBefore(&d->second_list, &q->pending);
    return S_OK;
}

HRESULT D3dDestroyQuery(D3dDevice* d, ULONG handle) {
    D3dQuery* q = d ? D3dFindQuery(d, handle) : nullptr;
    if (!q) return E_INVALIDARG;
    for (SyncObject*& s : q->sync) Release(d->layer, s);
    // A query destroyed between Begin and End gives back its share of the open count.
    if (q->type == kQueryOcclusion && (q->state & kQueryBegin) && !(q->state & kQueryEnd) && d->open_occlusion)
        --d->open_occlusion;
    D3dListUnlink(&q->node);
    D3dListUnlink(&q->pending);
    HostFree(q);
    return S_OK;
}

ULONG D3dWriteQueryResponses(D3dDevice* d, void* buffer, ULONG size) {
    if (!d || !buffer || size < 16) return 0;
    auto* out = static_cast<UCHAR*>(buffer);
    // Starts behind the 8-byte header, which is written last, when count and total are known.
    ULONG total = 8;
    USHORT count = 0;
    for (D3dListNode* n = d->second_list.next; n != &d->second_list; n = n->next) {
        D3dQuery* q = OfPending(n);
        if (!Answer(d, q)) continue;
        const ULONG entry = 8 + q->size;
        // total never exceeds size, so the subtraction cannot wrap. With 30 bytes, one 12-byte
        // entry brings total to 20; the 10 left are too few for another entry but hold the
        // continue header. The query left out keeps its ready flag and value, so the next call
        // does not poll it again.
        if (size - total < entry) {
            // The rest comes with the next buffer.
            if (size - total >= 8) {
                PutHeader(out + total, kContinueCommand, 1, 8);
                total += 8;
            }
            break;
        }
        const ULONG header[2] = {q->id, q->size};
        const ULONG value = Scaled(d, q);
        std::memcpy(out + total, header, sizeof header);
        std::memcpy(out + total + 8, &value, sizeof value);
        total += entry;
        ++count;
        q->responded = 1;
    }
    for (D3dListNode* n = d->second_list.next; n != &d->second_list;) {
        D3dQuery* q = OfPending(n);
        // The next node is read before the unlink below changes this one's links.
        n = n->next;
        if (!q->responded) continue;
        q->ready = q->value = q->responded = 0;
        D3dListUnlink(&q->pending);
    }
    if (!count) return 0;
    PutHeader(out, kResponseCommand, count, total);
    return total;
}
