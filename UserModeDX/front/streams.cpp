// Stream and index-buffer bindings.
#include "UserModeDX/front/streams.h"

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/state_record.h"

namespace {

// Binds vertex streams and the index buffer, from resources or application memory, into the 3D
// context's hardware records. A setter for a resource buffer first writes the current state block
// and stops there while recording; otherwise it resolves the value to a surface, fills the record
// and marks the state dirty. The application-memory setters skip the state blocks. The device's
// stream table runs parallel to the records and remembers which entries need synchronising, which
// D3dSyncStreamSources later walks.
constexpr ULONG kIdStreams = 141, kIdIndices = 142;

// Unlike D3dCurrentBlock this has no fallback to block 0, so a non-null result means the call must
// be recorded and not applied.
D3dStateBlock* Recording(D3dDevice* d) {
    return d->recording ? static_cast<D3dStateBlock*>(d->current_block) : nullptr;
}

// An invalid resource, or one without surfaces, yields null, which the setters handle like
// unbinding. Only the first surface of a resource is ever bound.
SurfaceObject* BufferSurface(D3dDevice* d, ULONG_PTR value) {
    D3dResource* r = D3dGetResource(d, value);
    return D3dIsNullOrInvalidPtr(r) || r->count == 0 ? nullptr : D3dResourceSurface(r, 0);
}

void Sync(D3dDevice* d, SurfaceObject* s) {
    const SurfaceServices* sv = D3dSurfaces(d->layer);
    if (sv && sv->SyncForDraw && s) sv->SyncForDraw(d->layer, s);
}

// Binds a buffer surface into a record: its size word, data address and
// placement; a buffer in local video memory is synchronised at once and
// flagged for later synchronisation.
void Bind(D3dDevice* d, Hw3DStreamRecord& rec, ULONG entry, ULONG_PTR value, SurfaceObject* s) {
    rec.value = value;
    rec.size = D3dSurfParam(d->layer, s, kSurfParamByteSize);
    rec.address = reinterpret_cast<uintptr_t>(D3dSurfPointer(d->layer, s, kSurfPtrMapping));
    const ULONG location = D3dSurfParam(d->layer, s, kSurfParamLocation);
    // Local memory gets its own placement code, which the needs_sync test below relies on; other
    // locations are stored as they are.
    rec.placement = location == kSurfLocationLocal ? kHw3DPlacementLocal : static_cast<USHORT>(location);
    d->stream_table[entry].value = value;
    d->stream_table[entry].needs_sync = rec.placement == kHw3DPlacementLocal;
    if (d->stream_table[entry].needs_sync) Sync(d, s);
}

// Size, offset and stride are left alone here; a caller that wants the size cleared does it
// itself.
void Unbind(D3dDevice* d, Hw3DStreamRecord& rec, ULONG entry) {
    rec.value = 0;
    rec.address = 0;
    rec.placement = kHw3DPlacementNone;
    d->stream_table[entry] = {};
}

}  // namespace

void D3dSetStreamSource(D3dDevice* d, ULONG stream, ULONG_PTR value, ULONG offset, ULONG stride) {
    if (!d || stream >= kD3dStreams) return;
    // The block is written before the 3D context is checked, so block 0 follows the binding even
    // without a context. The mask bit is set only while recording.
    if (D3dStateBlock* b = D3dCurrentBlock(d)) {
        b->streams[stream] = {stream, value, offset, stride};
        if (d->recording) {
            b->stream_mask |= 1u << stream;
            return;
        }
    }
    Hw3DContext* hw = d->hw3d;
    if (!hw) return;
    Hw3DStreamRecord& rec = hw->stream[stream];
    rec.offset = offset;
    rec.stride = stride;
    SurfaceObject* s = value ? BufferSurface(d, value) : nullptr;
    hw->stream_buffer[stream] = s;
    if (!s) {
        // Unbinding keeps offset and stride and marks nothing.
        Unbind(d, rec, stream);
        return;
    }
    Bind(d, rec, stream, value, s);
    D3dMarkHwStateDirty(hw, kIdStreams);
}

// The raw pointer is stored, not the data, so the memory must outlive its use by draws. Clearing
// the table entry keeps D3dSyncStreamSources from synchronising a buffer bound here earlier.
void D3dSetStreamSourceUm(D3dDevice* d, ULONG stream, ULONG stride, const void* data) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw || stream >= kD3dStreams) return;
    Hw3DStreamRecord& rec = hw->stream[stream];
    rec.stride = stride;
    rec.offset = 0;
    rec.address = reinterpret_cast<uintptr_t>(data);
    rec.placement = kHw3DPlacementNone;
    rec.value = 0;
    hw->stream_buffer[stream] = nullptr;
    hw->user_memory_stream = 1;
    d->stream_table[stream] = {};
    D3dMarkHwStateDirty(hw, kIdStreams);
}

void D3dSetIndices(D3dDevice* d, ULONG_PTR value, ULONG stride) {
    if (!d) return;
    if (D3dStateBlock* b = D3dCurrentBlock(d)) {
        b->index_value = value;
        b->index_stride = stride;
        if (d->recording) {
            b->mask_a |= kSbIndices;
            return;
        }
    }
    Hw3DContext* hw = d->hw3d;
    if (!hw) return;
    hw->index.stride = stride;
    SurfaceObject* s = value ? BufferSurface(d, value) : nullptr;
    hw->index_buffer = s;
    if (!s) {
        // The index buffer uses table entry 16, directly after streams 0 to 15.
        Unbind(d, hw->index, kD3dIndexEntry);
        return;
    }
    Bind(d, hw->index, kD3dIndexEntry, value, s);
    D3dMarkHwStateDirty(hw, kIdIndices);
}

void D3dSetIndicesUm(D3dDevice* d, ULONG stride, const void* data) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw) return;
    hw->index.stride = stride;
    hw->index.address = reinterpret_cast<uintptr_t>(data);
    hw->index.value = 0;
    hw->index.placement = kHw3DPlacementNone;
    hw->index_buffer = nullptr;
    d->stream_table[kD3dIndexEntry] = {};
}

void D3dSetStreamSourceFreq(D3dDevice* d, ULONG stream, ULONG divider) {
    if (!d || stream >= kD3dStreams) return;
    if (D3dStateBlock* b = Recording(d)) {
        b->dividers[stream] = divider;
        // Divider and binding share one bit: recording either for stream 3 sets 0x8.
        b->stream_mask |= 1u << stream;
        return;
    }
    if (D3dStateBlock* b = D3dCurrentBlock(d)) b->dividers[stream] = divider;
    if (d->hw3d) d->hw3d->stream[stream].divider = divider;
}

void D3dUnbindBufferSurface(D3dDevice* d, SurfaceObject* s) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw || !s) return;
    // The loop does not stop at the first match, because one surface can be bound to several
    // streams.
    for (ULONG i = 0; i < kD3dStreams; ++i) {
        if (hw->stream_buffer[i] != s) continue;
        hw->stream_buffer[i] = nullptr;
        Unbind(d, hw->stream[i], i);
        hw->stream[i].size = 0;
        D3dMarkHwStateDirty(hw, kIdStreams);
    }
    if (hw->index_buffer == s) {
        hw->index_buffer = nullptr;
        Unbind(d, hw->index, kD3dIndexEntry);
        hw->index.size = 0;
        D3dMarkHwStateDirty(hw, kIdIndices);
    }
}

void D3dSyncStreamSources(D3dDevice* d) {
    if (!d || !d->hw3d) return;
    for (ULONG i = 0; i < kStreamEntries; ++i) {
        if (!d->stream_table[i].value || !d->stream_table[i].needs_sync) continue;
        Sync(d, i == kD3dIndexEntry ? d->hw3d->index_buffer : d->hw3d->stream_buffer[i]);
    }
}
