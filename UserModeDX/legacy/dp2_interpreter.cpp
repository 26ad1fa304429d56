/*
 * Executes a legacy DrawPrimitives2 command buffer against a D3dDevice. D3dLegacyDrawPrimitives2
 * checks the device and the buffer, builds a Walk with the buffer bounds, user vertices and caps
 * limits, then calls Run command by command until the end or the first error. Run measures a
 * command's records with RecordBytes before it reads them, turns surface handles into resource
 * values through the device's handle table, and passes the work to device functions, front-end
 * calls or the draw helpers. The draw helpers validate the fixed-function shaders first and put
 * back the stream or index bindings they replace. The handle table and the index merge block
 * belong to the device: D3dLegacyAssociateHandle and MergeAllowed allocate them on demand, and
 * D3dFreeLegacyBlocks releases them.
 */
#include "UserModeDX/legacy/dp2_interpreter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/device_funcs.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/queries.h"
#include "UserModeDX/front/render_state.h"
#include "UserModeDX/front/shaders.h"
#include "UserModeDX/front/state_block.h"
#include "UserModeDX/front/streams.h"
#include "UserModeDX/front/transform_light.h"
#include "UserModeDX/legacy/ff_ps_select.h"
#include "UserModeDX/legacy/ff_vs_select.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/draw/draw_request.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/hw_identity.h"

namespace {

// The parser is process-wide and atomic, because it can be set on one thread while another walks a
// buffer. Run loads it once per unknown command and tests and calls that same copy.
std::atomic<PFND3DPARSEUNKNOWNCOMMAND> g_parse_unknown{nullptr};

constexpr ULONG kIdStreams = 141, kIdIndices = 142;
// These match the Direct3D values: render state 8 is the fill mode, and value 2 of it is
// wireframe.
constexpr ULONG kFillWireframe = 2;
constexpr ULONG kRsFillModeState = 8;
constexpr ULONG kShadowStates = 256;        // the runtime's render-state shadow array
constexpr ULONG kAppWaitAfterBatch = 118;   // the application that waits for the engine after each buffer
constexpr ULONG kClearRunLimit = 15;        // clears a run keeps on generation word 0
constexpr ULONG kHandleStep = 1024;
// Edge bits in the flag word of an indexed triangle. kAllEdges is the sum of the three, 0x100 +
// 0x200 + 0x400 = 0x700.
constexpr ULONG kEdge12 = 0x100, kEdge23 = 0x200, kEdge31 = 0x400, kAllEdges = 0x700;
// Index counts above which a record is drawn directly instead of starting a merge run. Both limits
// come to the same size: 131072 indices of 2 bytes and 65536 of 4 bytes are each 262144 bytes.
constexpr ULONG kBigIndices2 = 131072, kBigIndices4 = 65536;

template <typename T>
T Read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One walk over a command buffer.
struct Walk {
    // The walk borrows the call's data, the device and the vertices; it frees none of them and
    // must not outlive the call.
    D3DHAL_DRAWPRIMITIVES2DATA* data;
    D3dDevice* d;
    HANDLE handle;                 // the device handle of the device functions
    const uint8_t* begin;
    // One past the last command byte. Size checks are made against this address, and dwErrorOffset
    // is counted from begin.
    const uint8_t* end;
    const uint8_t* vertices;       // the vertex base, or null: nothing to check draws of 1-27 against
    ULONG vertex_size;
    // Counted in vertices of vertex_size bytes. The entry point sets it to 0 when the vertex size
    // is 0, so that the range checks then refuse any vertex.
    ULONG vertex_count;
    // Limits from the device caps, or 0xFFFFFFFF when the device has none.
    ULONG max_index, max_primitives;
    ULONG generation;
    // Length of the current run of clear commands. Run increments it, and the walk loop resets it
    // on generation word 0 when another command comes up.
    ULONG clears;
    // Set by Run before it returns null; the entry point turns it into the call's result.
    HRESULT error;
};

// Bytes from `at` to the end of the buffer, and 0 when `at` is already past it, so the subtraction
// can't go negative and look like a huge size.
uint64_t Left(const Walk& w, const uint8_t* at) { return at <= w.end ? static_cast<uint64_t>(w.end - at) : 0; }

// A device function by slot, as the runtime calls it.
HRESULT Ddi(const Walk& w, ULONG slot, const void* args) {
    const PFND3DDDI_DEVICEFUNC f = D3dDeviceFuncsImage().slot[slot - 1];
    return f ? f(w.handle, args) : E_NOTIMPL;
}

HANDLE AsHandle(ULONG_PTR v) { return reinterpret_cast<HANDLE>(v); }

// A legacy surface handle as the front end's resource value; false for a
// handle never associated (0 is none).
bool Resolve(const Walk& w, ULONG handle, ULONG_PTR* value) {
    *value = handle ? D3dLegacyHandleValue(w.d, handle) : 0;
    return handle == 0 || *value != 0;
}

// ---- draws ----

void Validate(const Walk& w, ULONG type) {
    D3dFfValidateVertexProgram(w.d, type);
    D3dFfValidatePixelShader(w.d);
}

// Draws from whatever is bound to the streams. With offset_in_bytes, `start` is a byte offset and
// the DrawPrimitive2 service is taken; otherwise it is a vertex number. When the layer has no such
// service the draw is dropped without an error and draw_counter stays as it was.
void DrawFromStreams(const Walk& w, ULONG type, ULONG start, ULONG primitives, bool offset_in_bytes,
                     ULONG edge_flags = kDrawNoEdgeFlags) {
    Validate(w, type);
    const DrawServices* dr = D3dDraws(w.d->layer);
    const auto draw = dr ? (offset_in_bytes ? dr->DrawPrimitive2 : dr->DrawPrimitive) : nullptr;
    if (!draw) return;
    DrawRequest r = {};
    r.start = start;
    r.start_is_offset = offset_in_bytes ? 1 : 0;
    r.primitive_count = primitives;
    r.edge_flags = edge_flags;
    r.one = 1;
    draw(w.d->layer, type, &r);
    ++w.d->draw_counter;
}

// Takes the request by value because it fills in the last fields itself. Callers start from a
// zeroed request, so edge flags of 0 mean that none were given and are replaced by
// kDrawNoEdgeFlags.
void DrawIndexed(const Walk& w, ULONG type, DrawIndexedRequest r, bool offsets_in_bytes = false) {
    Validate(w, type);
    const DrawServices* dr = D3dDraws(w.d->layer);
    const auto draw = dr ? (offsets_in_bytes ? dr->DrawIndexedPrimitive2 : dr->DrawIndexedPrimitive) : nullptr;
    if (!draw) return;
    r.one = 1;
    if (r.edge_flags == 0) r.edge_flags = kDrawNoEdgeFlags;
    draw(w.d->layer, type, &r);
    ++w.d->draw_counter;
}

// Stream 0 on `vertices` of the call's vertex size for one draw, put back
// afterwards: what a draw of commands 1-27 reads is what their checks
// measured.
class Stream0 {
public:
    // The three parts of the binding are saved before D3dSetStreamSourceUm overwrites them.
    // Without a hardware context nothing is saved or bound, and the destructor does nothing
    // either.
    Stream0(const Walk& w, const uint8_t* vertices) : w_(w), hw_(w.d->hw3d) {
        if (!hw_) return;
        saved_ = hw_->stream[0];
        saved_buffer_ = hw_->stream_buffer[0];
        saved_entry_ = w.d->stream_table[0];
        D3dSetStreamSourceUm(w.d, 0, w.vertex_size, vertices);
    }
    ~Stream0() {
        if (!hw_) return;
        // The fields are written back directly rather than through the stream setter, so the
        // stream state has to be marked dirty by hand; otherwise the next draw could still use the
        // temporary vertices.
        hw_->stream[0] = saved_;
        hw_->stream_buffer[0] = saved_buffer_;
        w_.d->stream_table[0] = saved_entry_;
        D3dMarkHwStateDirty(hw_, kIdStreams);
    }
    Stream0(const Stream0&) = delete;
    Stream0& operator=(const Stream0&) = delete;

private:
    // A reference, so the walk must outlive this object; in this code it is always a local of a
    // function that was given the walk.
    const Walk& w_;
    Hw3DContext* hw_;
    Hw3DStreamRecord saved_ = {};
    SurfaceObject* saved_buffer_ = nullptr;
    // The type is taken from the device's own stream table, so the saved copy follows it if the
    // entry type changes.
    std::remove_reference_t<decltype(std::declval<D3dDevice&>().stream_table[0])> saved_entry_ = {};
};

// A draw of commands 1-27 from the call's vertex buffer.
void DrawVertices(const Walk& w, ULONG type, ULONG start, ULONG primitives) {
    // The guard needs a name: an unnamed temporary would be destroyed at the semicolon and stream
    // 0 would be restored before the draw.
    const Stream0 bind(w, w.vertices);
    DrawFromStreams(w, type, start, primitives, false);
}

// Vertices inside the command buffer for one draw.
void DrawInline(const Walk& w, ULONG type, const uint8_t* vertices, ULONG primitives) {
    const Stream0 bind(w, vertices);
    DrawFromStreams(w, type, 0, primitives, false);
}

// 16-bit indices held by the caller, bound for one draw; the index binding
// is put back afterwards.
void DrawIndexedInline(const Walk& w, ULONG type, ULONG base, const USHORT* indices, ULONG count, ULONG primitives) {
    Hw3DContext* hw = w.d->hw3d;
    // A count of 0 must stop here, because lo would stay 0xFFFF and hi 0, and hi - lo + 1 would
    // wrap to a huge vertex count.
    if (!hw || !count) return;
    ULONG lo = 0xFFFF, hi = 0;
    for (ULONG i = 0; i < count; ++i) {
        lo = std::min<ULONG>(lo, indices[i]);
        hi = std::max<ULONG>(hi, indices[i]);
    }
    // Saved before D3dSetIndicesUm replaces the binding. As with stream 0, putting it back
    // bypasses the setter and so needs the dirty mark below.
    const Hw3DStreamRecord saved = hw->index;
    const auto saved_entry = w.d->stream_table[kD3dIndexEntry];
    D3dSetIndicesUm(w.d, 2, indices);
    const Stream0 bind(w, w.vertices);
    DrawIndexedRequest r = {};
    r.base_vertex = base;
    r.start_index = 0;
    r.min_index = lo;
    r.vertex_count = hi - lo + 1;
    r.primitive_count = primitives;
    DrawIndexed(w, type, r);
    hw->index = saved;
    w.d->stream_table[kD3dIndexEntry] = saved_entry;
    D3dMarkHwStateDirty(hw, kIdIndices);
}

// ---- checks ----

// Vertices first..last of the vertex buffer (the last one wholly inside).
bool VerticesInside(const Walk& w, uint64_t first, uint64_t last) {
    return w.vertices && first <= last && last < w.vertex_count;
}

// The 16-bit indices at `p` (plus `base`) inside the vertex buffer and not
// above the caps' maximum vertex index; copied out aligned into `out`.
bool IndicesInside(const Walk& w, const uint8_t* p, ULONG count, ULONG base, std::vector<USHORT>* out) {
    out->resize(count);
    if (count) std::memcpy(out->data(), p, 2ull * count);
    for (USHORT i : *out) {
        const uint64_t v = uint64_t{base} + i;
        if (v > w.max_index || !VerticesInside(w, v, v)) return false;
    }
    return true;
}

// ---- command sizes ----

// The bytes of records of variable size: false when they leave the buffer.
bool Variable(const Walk& w, UCHAR op, ULONG count, const uint8_t* p, uint64_t* bytes) {
    uint64_t at = 0;
    const uint64_t left = Left(w, p);
    // Tests at + n <= left without forming the sum, which could wrap. With 12 bytes left and at =
    // 8, a need of 4 passes (8 <= 8) and a need of 8 fails (8 > 4).
    auto need = [&](uint64_t n) { return n <= left && at <= left - n; };
    for (ULONG i = 0; i < count; ++i) {
        switch (op) {
        case D3DDP2OP_UPDATEPALETTE: {
            if (!need(8)) return false;
            const auto r = Read<D3DHAL_DP2UPDATEPALETTE>(p + at);
            at += 8;
            if (!need(4ull * r.wNumEntries)) return false;
            at += 4ull * r.wNumEntries;
            break;
        }
        case D3DDP2OP_SETLIGHT: {
            if (!need(8)) return false;
            const auto r = Read<D3DHAL_DP2SETLIGHT>(p + at);
            at += 8;
            // Just this data type is followed by a D3DLIGHT7; other records end after their 8
            // bytes.
            if (r.dwDataType == D3DHAL_SETLIGHT_DATA) {
                if (!need(sizeof(D3DLIGHT7))) return false;
                at += sizeof(D3DLIGHT7);
            }
            break;
        }
        case D3DDP2OP_CREATEVERTEXSHADER: {
            if (!need(12)) return false;
            const auto r = Read<D3DHAL_DP2CREATEVERTEXSHADER>(p + at);
            at += 12;
            // One size is widened before the addition, because two 32-bit sizes could wrap to a
            // small sum and slip through the check.
            if (!need(uint64_t{r.dwDeclSize} + r.dwCodeSize)) return false;
            at += uint64_t{r.dwDeclSize} + r.dwCodeSize;
            break;
        }
        case D3DDP2OP_CREATEPIXELSHADER: case D3DDP2OP_CREATEVERTEXSHADERFUNC: {
            if (!need(8)) return false;
            // The second word is the size of the code in bytes, read by offset because both record
            // types put it there.
            const ULONG size = Read<ULONG>(p + at + 4);
            at += 8;
            if (!need(size)) return false;
            at += size;
            break;
        }
        case D3DDP2OP_CREATEVERTEXSHADERDECL: {
            if (!need(8)) return false;
            // Here the second word counts vertex elements of 8 bytes each, not bytes.
            const ULONG n = Read<ULONG>(p + at + 4);
            at += 8;
            if (!need(8ull * n)) return false;
            at += 8ull * n;
            break;
        }
        case D3DDP2OP_SETVERTEXSHADERCONST: case D3DDP2OP_SETPIXELSHADERCONST: case D3DDP2OP_SETVERTEXSHADERCONSTI:
        case D3DDP2OP_SETPIXELSHADERCONSTI: case D3DDP2OP_SETVERTEXSHADERCONSTB: case D3DDP2OP_SETPIXELSHADERCONSTB: {
            if (!need(8)) return false;
            const ULONG n = Read<ULONG>(p + at + 4);
            const bool boolean = op == D3DDP2OP_SETVERTEXSHADERCONSTB || op == D3DDP2OP_SETPIXELSHADERCONSTB;
            at += 8;
            // Float and integer registers hold four 32-bit values, boolean registers a single one.
            // Three float registers take 48 bytes after the header, three boolean ones 12.
            const uint64_t values = (boolean ? 4ull : 16ull) * n;
            if (!need(values)) return false;
            at += values;
            break;
        }
        case D3DDP2OP_DRAWRECTPATCH: case D3DDP2OP_DRAWTRIPATCH: {
            if (!need(8)) return false;
            const ULONG flags = Read<D3DHAL_DP2DRAWPATCH>(p + at).Flags;
            const bool rect = op == D3DDP2OP_DRAWRECTPATCH;
            at += 8;
            // Bit 0 announces segment counts, one float per side (4 for a rectangle, 3 for a
            // triangle), and bit 1 the patch information. A rectangle patch with both bits takes 8
            // + 16 + 28 = 52 bytes.
            const uint64_t extra = ((flags & 1) ? (rect ? 16 : 12) : 0) + ((flags & 2) ? (rect ? 28 : 16) : 0);
            if (!need(extra)) return false;
            at += extra;
            break;
        }
        default: return false;
        }
    }
    *bytes = at;
    return true;
}

// Bytes of the records of a command after its header; false when the
// records leave the buffer. `known` is false for a code not served.
bool RecordBytes(const Walk& w, UCHAR op, ULONG n, const uint8_t* p, uint64_t* bytes, bool* known) {
    *known = true;
    uint64_t b = 0;
    switch (op) {
    case D3DDP2OP_POINTS: case D3DDP2OP_INDEXEDLINELIST: b = 4ull * n; break;
    case D3DDP2OP_INDEXEDTRIANGLELIST: b = 8ull * n; break;
    case D3DDP2OP_RENDERSTATE: case D3DDP2OP_TEXTURESTAGESTATE: case D3DDP2OP_WINFO: case D3DDP2OP_ZRANGE:
    case D3DDP2OP_SETRENDERTARGET: case D3DDP2OP_SETSTREAMSOURCEUM: case D3DDP2OP_SETINDICES:
    case D3DDP2OP_CREATEQUERY: case D3DDP2OP_SETRENDERTARGET2: case D3DDP2OP_GENERATEMIPSUBLEVELS:
    case D3DDP2OP_ISSUEQUERY: case D3DDP2OP_SETSTREAMSOURCEFREQ: case D3DDP2OP_SETPRIORITY: case D3DDP2OP_SETTEXLOD:
        b = 8ull * n;
        break;
    // Here n counts primitives, not records. The command carries just the 16-bit start vertex, so
    // the size is 2 whatever n is.
    case D3DDP2OP_LINELIST: case D3DDP2OP_LINESTRIP: case D3DDP2OP_TRIANGLELIST: case D3DDP2OP_TRIANGLESTRIP:
    case D3DDP2OP_TRIANGLEFAN: b = 2; break;
    // A 16-bit base vertex comes first, then the indices: n + 1 for a line strip, n + 2 for a
    // triangle strip or fan. A strip of 4 triangles has 6 indices and takes 2 + 12 = 14 bytes.
    case D3DDP2OP_INDEXEDLINESTRIP: b = 2 + 2ull * (n + 1); break;
    case D3DDP2OP_INDEXEDTRIANGLESTRIP: case D3DDP2OP_INDEXEDTRIANGLEFAN: b = 2 + 2ull * (n + 2); break;
    case D3DDP2OP_INDEXEDTRIANGLELIST2: b = 2 + 6ull * n; break;
    case D3DDP2OP_INDEXEDLINELIST2: b = 2 + 4ull * n; break;
    case D3DDP2OP_TRIANGLEFAN_IMM: case D3DDP2OP_LINELIST_IMM: {
        // The vertices start at the next 4-byte boundary (after the edge
        // word of a fan); a list of n lines has 2n vertices.
        const uint8_t* v = p + (op == D3DDP2OP_TRIANGLEFAN_IMM ? 4 : 0);
        // The padding depends on the actual address, not on the offset in the buffer. An address 2
        // past a boundary gives (4 - 2) & 3 = 2, and an aligned one gives 4 & 3 = 0. A fan of 3
        // triangles with 32-byte vertices and a padding of 2 takes 4 + 2 + 5 * 32 = 166 bytes.
        const uint64_t pad = (4 - (reinterpret_cast<uintptr_t>(v) & 3)) & 3;
        const uint64_t count = op == D3DDP2OP_TRIANGLEFAN_IMM ? uint64_t{n} + 2 : 2ull * n;
        b = static_cast<uint64_t>(v - p) + pad + count * w.vertex_size;
        break;
    }
    case D3DDP2OP_VIEWPORTINFO: case D3DDP2OP_SETSCISSORRECT: case D3DDP2OP_SETSTREAMSOURCE2: b = 16ull * n; break;
    case D3DDP2OP_SETPALETTE: case D3DDP2OP_STATESET: case D3DDP2OP_SETSTREAMSOURCE: case D3DDP2OP_DRAWPRIMITIVE:
    case D3DDP2OP_CLIPPEDTRIANGLEFAN: case D3DDP2OP_DRAWPRIMITIVE2:
        b = 12ull * n;
        break;
    case D3DDP2OP_SETMATERIAL: case D3DDP2OP_SETTRANSFORM: case D3DDP2OP_MULTIPLYTRANSFORM: b = 68ull * n; break;
    case D3DDP2OP_CREATELIGHT: case D3DDP2OP_DELETEVERTEXSHADER: case D3DDP2OP_SETVERTEXSHADER:
    case D3DDP2OP_DELETEPIXELSHADER: case D3DDP2OP_SETPIXELSHADER: case D3DDP2OP_DELETEVERTEXSHADERDECL:
    case D3DDP2OP_SETVERTEXSHADERDECL: case D3DDP2OP_DELETEVERTEXSHADERFUNC: case D3DDP2OP_SETVERTEXSHADERFUNC:
    case D3DDP2OP_SETDEPTHSTENCIL: case D3DDP2OP_DELETEQUERY:
        b = 4ull * n;
        break;
    case D3DDP2OP_TEXBLT: b = 36ull * n; break;
    // A fixed part of 16 bytes with flags, colour, depth and stencil is followed by n rectangles,
    // so a clear without rectangles still takes 16.
    case D3DDP2OP_CLEAR: b = 16 + 16ull * n; break;
    case D3DDP2OP_SETCLIPPLANE: b = 20ull * n; break;
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE: case D3DDP2OP_DRAWINDEXEDPRIMITIVE2: case D3DDP2OP_BUFFERBLT:
    case D3DDP2OP_COLORFILL:
        b = 24ull * n;
        break;
    case D3DDP2OP_VOLUMEBLT: b = 48ull * n; break;
    case D3DDP2OP_BLT: case D3DDP2OP_SURFACEBLT: b = 52ull * n; break;
    case D3DDP2OP_UPDATEPALETTE: case D3DDP2OP_SETLIGHT: case D3DDP2OP_CREATEVERTEXSHADER:
    case D3DDP2OP_CREATEPIXELSHADER: case D3DDP2OP_CREATEVERTEXSHADERFUNC: case D3DDP2OP_CREATEVERTEXSHADERDECL:
    case D3DDP2OP_SETVERTEXSHADERCONST: case D3DDP2OP_SETPIXELSHADERCONST: case D3DDP2OP_SETVERTEXSHADERCONSTI:
    case D3DDP2OP_SETPIXELSHADERCONSTI: case D3DDP2OP_SETVERTEXSHADERCONSTB: case D3DDP2OP_SETPIXELSHADERCONSTB:
    case D3DDP2OP_DRAWRECTPATCH: case D3DDP2OP_DRAWTRIPATCH:
        return Variable(w, op, n, p, bytes);
    default: *known = false; return false;
    }
    *bytes = b;
    // Records that end exactly at the end of the buffer are accepted.
    return b <= Left(w, p);
}

// ---- the merge of indexed triangle lists ----

struct Merge {
    bool pending = false;
    bool bound = false;     // the merge block is the bound index buffer
    LONG base = 0;
    ULONG min = 0, end = 0, primitives = 0, bytes = 0;
};

// Merging needs at least two records and an index buffer the CPU can address. The merge block is
// allocated on first use and then kept by the device. If that allocation fails the answer is
// false, and the records are simply drawn one by one.
bool MergeAllowed(const Walk& w, ULONG records) {
    Hw3DContext* hw = w.d->hw3d;
    if (records < 2 || !hw || !hw->index.address) return false;
    // Buffers in video memory are not read back by the CPU.
    if (hw->index.placement & (0x2 | 0x4)) return false;
    if (!w.d->index_merge &&
        HostAllocTagged(kD3dIndexMergeBytes, kTagLayer, &w.d->index_merge) != kLayerOk)
        w.d->index_merge = nullptr;
    return w.d->index_merge != nullptr;
}

// Draws the pending run from the merge block.
void FlushMerge(const Walk& w, Merge& m, ULONG index_size) {
    if (!m.pending) return;
    // The merge block stays bound from one run to the next, so it is bound at the first flush and
    // again only after a direct draw has put the original buffer back.
    if (!m.bound) {
        D3dSetIndicesUm(w.d, index_size, w.d->index_merge);
        m.bound = true;
    }
    DrawIndexedRequest r = {};
    r.base_vertex = static_cast<ULONG>(m.base);
    r.start_index = 0;
    r.min_index = m.min;
    r.vertex_count = m.end - m.min;
    r.primitive_count = m.primitives;
    DrawIndexed(w, kPrimTriangleList, r);
    // Clears the run, the fill level included, but carries `bound` over, since the merge block is
    // still the index buffer.
    m = Merge{false, m.bound};
}

// Appends the record's indices from the bound buffer; false when they do
// not lie inside it (the record is then refused).
bool AppendIndices(const Walk& w, Merge& m, const Hw3DStreamRecord& binding, ULONG index_size,
                   const D3DHAL_DP2DRAWINDEXEDPRIMITIVE& r, ULONG count) {
    // `from` includes the offset of the binding, and the arithmetic is done in 64 bits because
    // StartIndex times the index size may not fit in 32.
    const uint64_t from = uint64_t{r.StartIndex} * index_size + binding.offset;
    const uint64_t bytes = uint64_t{count} * index_size;
    if (binding.size && from + bytes > binding.size) return false;
    const auto* src = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(binding.address)) + from;
    // The indices are copied first and tested in the copy, which is what gets drawn. m.bytes moves
    // on only at the end, so the bytes of a refused record never count as part of the run.
    std::memcpy(static_cast<uint8_t*>(w.d->index_merge) + m.bytes, src, bytes);
    const uint8_t* added = static_cast<const uint8_t*>(w.d->index_merge) + m.bytes;
    // Every index of the run lies in the range the record declares.
    for (ULONG i = 0; i < count; ++i) {
        const ULONG v = index_size == 2 ? Read<USHORT>(added + 2ull * i) : Read<ULONG>(added + 4ull * i);
        // The upper bound is formed in 64 bits, so that a range close to the 32-bit limit doesn't
        // wrap and reject or accept the wrong indices.
        if (v < r.MinIndex || uint64_t{v} >= uint64_t{r.MinIndex} + r.NumVertices) return false;
    }
    const ULONG end = r.MinIndex + r.NumVertices;
    if (!m.pending) {
        m.pending = true;
        m.base = r.BaseVertexIndex;
        m.min = r.MinIndex;
        m.end = end;
    } else {
        m.min = std::min(m.min, r.MinIndex);
        m.end = std::max(m.end, end);
    }
    m.primitives += r.PrimitiveCount;
    m.bytes += static_cast<ULONG>(bytes);
    return true;
}

DrawIndexedRequest IndexedRecord(const D3DHAL_DP2DRAWINDEXEDPRIMITIVE& r) {
    DrawIndexedRequest q = {};
    q.base_vertex = static_cast<ULONG>(r.BaseVertexIndex);
    q.start_index = r.StartIndex;
    q.vertex_count = r.NumVertices;
    q.primitive_count = r.PrimitiveCount;
    q.min_index = r.MinIndex;
    return q;
}

// A count of 0 or above the caps limit makes callers skip that record and go on; it is not an
// error of the buffer.
bool CountValid(const Walk& w, ULONG count) { return count != 0 && count <= w.max_primitives; }

// A draw from the streams whose stream 0 is this call's user vertices (a
// SETSTREAMSOURCEUM of this buffer) reads bytes [first, first + bytes) of
// them: they lie inside the vertices the call handed over. Other streams
// are the layer's to check.
bool UserVerticesHold(const Walk& w, uint64_t first, uint64_t bytes) {
    const Hw3DContext* hw = w.d->hw3d;
    const uint64_t length = uint64_t{w.vertex_count} * w.vertex_size;
    const auto base = reinterpret_cast<uintptr_t>(w.vertices);
    if (!hw || !w.vertices || hw->stream[0].address < base || hw->stream[0].address >= base + length) return true;
    const uint64_t at = hw->stream[0].address - base + first;
    // The first comparison has to come first: it keeps length - at from wrapping when the start is
    // already past the end.
    return at <= length && bytes <= length - at;
}
// Vertices [first, first + count) of stream 0 in its stride.
bool UserVerticesHoldRange(const Walk& w, uint64_t first, uint64_t count) {
    // The stride is the one bound to stream 0, which a SETSTREAMSOURCEUM may have set differently
    // from the vertex size of the call.
    const uint64_t stride = w.d->hw3d ? w.d->hw3d->stream[0].stride : 0;
    return UserVerticesHold(w, first * stride, count * stride);
}

// Command 53: false when a merged record's indices leave its buffer.
bool DrawIndexedRecords(const Walk& w, const uint8_t* p, ULONG n) {
    Hw3DContext* hw = w.d->hw3d;
    if (!hw) return true;
    for (ULONG i = 0; i < n; ++i) {
        const auto r = Read<D3DHAL_DP2DRAWINDEXEDPRIMITIVE>(p + 24ull * i);
        // Records with an invalid count are left out of the check because they are not drawn. The
        // negative base is tested first, since the later cast to ULONG would turn it into a huge
        // vertex number.
        if (CountValid(w, r.PrimitiveCount) &&
            (r.BaseVertexIndex < 0 || !D3dVertexRangeAllowed(w.d, r.MinIndex, r.NumVertices) ||
             !UserVerticesHoldRange(w, uint64_t{static_cast<ULONG>(r.BaseVertexIndex)} + r.MinIndex, r.NumVertices)))
            return false;
    }
    if (!MergeAllowed(w, n)) {
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2DRAWINDEXEDPRIMITIVE>(p + 24ull * i);
            if (CountValid(w, r.PrimitiveCount)) DrawIndexed(w, r.primType, IndexedRecord(r));
        }
        return true;
    }
    // A copy, not a reference: the first flush makes the merge block the bound index buffer, while
    // AppendIndices must go on reading from the buffer the commands meant.
    const Hw3DStreamRecord binding = hw->index;
    const auto binding_entry = w.d->stream_table[kD3dIndexEntry];
    const ULONG index_size = binding.stride == 2 ? 2 : 4;
    // Needed both before a direct draw in the middle of the records and at the end, so that later
    // commands find the index buffer they had bound.
    auto restore = [&] {
        hw->index = binding;
        w.d->stream_table[kD3dIndexEntry] = binding_entry;
        D3dMarkHwStateDirty(hw, kIdIndices);
    };
    Merge m;
    bool ok = true;
    for (ULONG i = 0; i < n && ok; ++i) {
        const auto r = Read<D3DHAL_DP2DRAWINDEXEDPRIMITIVE>(p + 24ull * i);
        // A skipped record leaves the pending run open, so its neighbours can still be merged.
        if (!CountValid(w, r.PrimitiveCount)) continue;
        const ULONG count = VertexCountForPrimitives(r.primType, r.PrimitiveCount);
        const bool list = r.primType == kPrimTriangleList;
        const bool big = count > (index_size == 2 ? kBigIndices2 : kBigIndices4);
        const uint64_t bytes = uint64_t{count} * index_size;
        // A record joins the run if it is a triangle list with the same base vertex and still fits
        // in the block. The base must match because the merged draw has a single base_vertex.
        if (m.pending && list && r.BaseVertexIndex == m.base && m.bytes + bytes <= kD3dIndexMergeBytes) {
            ok = AppendIndices(w, m, binding, index_size, r, count);
            continue;
        }
        // Whatever is pending is drawn before a record that can't join it, which keeps the draws
        // in the order of the buffer.
        FlushMerge(w, m, index_size);
        // A list that fits begins a new run at the start of the block. Strips, fans and lists
        // above the size limits go on to the direct draw below.
        if (list && !big && bytes <= kD3dIndexMergeBytes) {
            m.bytes = 0;
            ok = AppendIndices(w, m, binding, index_size, r, count);
            continue;
        }
        // A direct draw takes its indices from the application's buffer, so the merge block must
        // be unbound first. Clearing `bound` makes the next flush bind the block again.
        if (m.bound) {
            restore();
            m.bound = false;
        }
        DrawIndexed(w, r.primType, IndexedRecord(r));
    }
    // After a refused record the pending run is dropped. The original binding is put back in
    // either case.
    if (ok) FlushMerge(w, m, index_size);
    restore();
    return ok;
}

// ---- one command ----

// Runs the command at `p` (header read into `c`); the next command, or
// null with w.error set.
const uint8_t* Run(Walk& w, const uint8_t* p) {
    const auto c = Read<D3DHAL_DP2COMMAND>(p);
    const ULONG n = c.wCount;
    const uint8_t* rec = p + sizeof c;
    D3dDevice* d = w.d;
    auto unparsed = [&] {
        w.error = D3DERR_COMMAND_UNPARSED;
        return nullptr;
    };
    auto fail = [&](HRESULT hr) -> const uint8_t* {
        w.error = hr;
        return nullptr;
    };
    // Returning the end address makes the walk loop stop normally, whatever bytes follow.
    if (c.bCommand == D3DDP2OP_END_OF_BUFFER) return w.end;
    uint64_t bytes = 0;
    bool known = false;
    if (!RecordBytes(w, c.bCommand, n, rec, &bytes, &known)) {
        if (known) return unparsed();
        // A code not served: the runtime's parser, when it gave one.
        const PFND3DPARSEUNKNOWNCOMMAND parse = g_parse_unknown.load();
        if (!parse) return unparsed();
        void* next = nullptr;
        if (const HRESULT hr = parse(p, &next); hr != 0) return fail(hr);
        const auto* q = static_cast<const uint8_t*>(next);
        // The walk goes on past this command and inside the buffer.
        if (!q || q <= p || q > w.end) return unparsed();
        return q;
    }
    // Fixed before the switch, so a case can leave early with break and the walk still continues
    // behind the whole command.
    const uint8_t* next = rec + bytes;
    Hw3DContext* hw = d->hw3d;
    std::vector<USHORT> idx;

    switch (c.bCommand) {
    case D3DDP2OP_POINTS:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2POINTS>(rec + 4ull * i);
            // An empty record is skipped first, because wCount - 1 below would otherwise name a
            // vertex before the start.
            if (!r.wCount) continue;
            const uint64_t last = uint64_t{r.wVStart} + r.wCount - 1;
            if (!VerticesInside(w, r.wVStart, last) || (d->version_index <= 3 && last > w.max_index))
                return unparsed();
            DrawVertices(w, kPrimPointList, r.wVStart, r.wCount);
        }
        break;
    case D3DDP2OP_INDEXEDLINELIST:
        if (!n) break;
        // A line record is a pair of 16-bit indices, so n records are read as one array of 2n
        // indices and drawn together.
        if (!IndicesInside(w, rec, 2 * n, 0, &idx)) return unparsed();
        DrawIndexedInline(w, kPrimLineList, 0, idx.data(), 2 * n, n);
        break;
    case D3DDP2OP_INDEXEDTRIANGLELIST: {
        // Edge flags matter in wireframe only. There, a triangle with some edges hidden is drawn
        // as separate lines, while one with all three visible takes the normal path.
        const bool wire = hw && hw->render_state[kRsFillModeState] == kFillWireframe;
        for (ULONG i = 0; i < n; ++i) {
            const auto t = Read<D3DHAL_DP2INDEXEDTRIANGLELIST>(rec + 8ull * i);
            if (!IndicesInside(w, rec + 8ull * i, 3, 0, &idx)) return unparsed();
            if (!wire || (t.wFlags & kAllEdges) == kAllEdges) {
                DrawIndexedInline(w, kPrimTriangleList, 0, idx.data(), 3, 1);
                continue;
            }
            const USHORT v[3] = {t.wV1, t.wV2, t.wV3};
            static constexpr ULONG kEdges[3] = {kEdge12, kEdge23, kEdge31};
            for (ULONG e = 0; e < 3; ++e) {
                if (!(t.wFlags & kEdges[e])) continue;
                // Edge e joins corner e to the next one, and the modulo closes the triangle: edge
                // 2 runs from v[2] to v[0]. Flags 0x500 draw the edges 1-2 and 3-1 and leave out
                // 2-3.
                const USHORT line[2] = {v[e], v[(e + 1) % 3]};
                DrawIndexedInline(w, kPrimLineList, 0, line, 2, 1);
            }
        }
        break;
    }
    case D3DDP2OP_RENDERSTATE: {
        D3DDDIARG_RENDERSTATE batch[64];
        // The shadow array is updated when the call carries the EXECUTEBUFFER flag and the runtime
        // passed an array; otherwise the pointer is null and the inner loop does nothing.
        ULONG* shadow = (w.data->dwFlags & D3DHALDP2_EXECUTEBUFFER) ? w.data->lpdwRStates : nullptr;
        for (ULONG i = 0; i < n; i += 64) {
            // The states go through an aligned local array in groups of up to 64: 150 states are
            // set as 64, 64 and 22. The shadow follows a group only after it was accepted, so it
            // doesn't show states of a group that failed.
            const ULONG k = std::min<ULONG>(64, n - i);
            std::memcpy(batch, rec + 8ull * i, 8ull * k);
            if (const ULONG hr = D3dSetRenderStatesBatch(d, batch, k, nullptr); hr != 0)
                return fail(static_cast<HRESULT>(hr));
            // The runtime's shadow holds states below its size only.
            for (ULONG j = 0; shadow && j < k; ++j)
                if (batch[j].State < kShadowStates) shadow[batch[j].State] = batch[j].Value;
        }
        break;
    }
    case D3DDP2OP_LINELIST: case D3DDP2OP_LINESTRIP: case D3DDP2OP_TRIANGLELIST: case D3DDP2OP_TRIANGLESTRIP:
    case D3DDP2OP_TRIANGLEFAN: {
        if (!n) break;
        const ULONG start = Read<USHORT>(rec);
        // The last vertex in 32 bits: a 16-bit sum would wrap past the buffer.
        uint64_t last = start;
        ULONG type = kPrimLineList;
        switch (c.bCommand) {
        // For start 10 and n = 4 the last vertex is 17 for a line list, 14 for a line strip, 21
        // for a triangle list and 15 for a triangle strip or fan. The value is inclusive, as
        // VerticesInside expects.
        case D3DDP2OP_LINELIST: last += 2ull * n - 1; break;
        case D3DDP2OP_LINESTRIP: last += n; type = kPrimLineStrip; break;
        case D3DDP2OP_TRIANGLELIST: last += 3ull * n - 1; type = kPrimTriangleList; break;
        case D3DDP2OP_TRIANGLESTRIP: last += uint64_t{n} + 1; type = kPrimTriangleStrip; break;
        default: last += uint64_t{n} + 1; type = kPrimTriangleFan; break;
        }
        if (!VerticesInside(w, start, last)) return unparsed();
        DrawVertices(w, type, start, n);
        break;
    }
    case D3DDP2OP_INDEXEDLINESTRIP: case D3DDP2OP_INDEXEDTRIANGLESTRIP: case D3DDP2OP_INDEXEDTRIANGLEFAN:
    case D3DDP2OP_INDEXEDTRIANGLELIST2: case D3DDP2OP_INDEXEDLINELIST2: {
        if (!n) break;
        // The leading word is a base vertex that is added to each index. IndicesInside checks the
        // sums, and the draw receives the same value as base_vertex.
        const ULONG start = Read<USHORT>(rec);
        ULONG count = 0, type = 0;
        switch (c.bCommand) {
        case D3DDP2OP_INDEXEDLINESTRIP: count = n + 1; type = kPrimLineStrip; break;
        case D3DDP2OP_INDEXEDTRIANGLESTRIP: count = n + 2; type = kPrimTriangleStrip; break;
        case D3DDP2OP_INDEXEDTRIANGLEFAN: count = n + 2; type = kPrimTriangleFan; break;
        case D3DDP2OP_INDEXEDTRIANGLELIST2: count = 3 * n; type = kPrimTriangleList; break;
        default: count = 2 * n; type = kPrimLineList; break;
        }
        if (!IndicesInside(w, rec + 2, count, start, &idx)) return unparsed();
        DrawIndexedInline(w, type, start, idx.data(), count, n);
        break;
    }
    case D3DDP2OP_TRIANGLEFAN_IMM: case D3DDP2OP_LINELIST_IMM: {
        if (!n) break;
        if (!w.vertex_size) return unparsed();  // vertices of no size: nothing to draw from
        const ULONG vertices = c.bCommand == D3DDP2OP_TRIANGLEFAN_IMM ? n + 2 : 2 * n;
        // Counted back from the end of the command, so the edge word and the alignment padding
        // that RecordBytes included need not be worked out again.
        const uint8_t* v = next - uint64_t{vertices} * w.vertex_size;
        DrawInline(w, c.bCommand == D3DDP2OP_TRIANGLEFAN_IMM ? kPrimTriangleFan : kPrimLineList, v, n);
        break;
    }
    case D3DDP2OP_TEXTURESTAGESTATE:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2TEXTURESTAGESTATE>(rec + 8ull * i);
            D3DDDIARG_TEXTURESTAGESTATE a = {r.wStage, r.TSState, r.dwValue};
            if (r.TSState == 0) {  // the stage's texture: a legacy surface handle
                ULONG_PTR value = 0;
                if (!Resolve(w, r.dwValue, &value)) return unparsed();
                a.Value = static_cast<ULONG>(value);
            }
            Ddi(w, kSlotSetTextureStageState, &a);
        }
        break;
    case D3DDP2OP_VIEWPORTINFO:
        if (n) {
            // Of several records only the last is handed on, since each one would replace the one
            // before it. The guard on n keeps n - 1 from wrapping. The other commands here that
            // read record n - 1 work the same way.
            const auto a = Read<D3DDDIARG_VIEWPORTINFO>(rec + 16ull * (n - 1));
            Ddi(w, kSlotSetViewport, &a);
        }
        break;
    case D3DDP2OP_WINFO:
        if (n) {
            const auto a = Read<D3DDDIARG_WINFO>(rec + 8ull * (n - 1));
            Ddi(w, kSlotUpdateWInfo, &a);
        }
        break;
    case D3DDP2OP_ZRANGE:
        if (n) {
            const auto a = Read<D3DDDIARG_ZRANGE>(rec + 8ull * (n - 1));
            Ddi(w, kSlotSetZRange, &a);
        }
        break;
    case D3DDP2OP_SETPALETTE:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2SETPALETTE>(rec + 12ull * i);
            ULONG_PTR value = 0;
            if (!Resolve(w, r.dwSurfaceHandle, &value)) return unparsed();
            const D3DDDIARG_SETPALETTE a = {r.dwPaletteHandle, r.dwPaletteFlags, AsHandle(value)};
            Ddi(w, kSlotSetPalette, &a);
        }
        break;
    case D3DDP2OP_UPDATEPALETTE: {
        const uint8_t* at = rec;
        // The entries are copied into an aligned array that is reused from record to record. `at`
        // moves on by the same sizes that Variable added up.
        std::vector<ULONG> entries;
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2UPDATEPALETTE>(at);
            entries.resize(r.wNumEntries);
            if (r.wNumEntries) std::memcpy(entries.data(), at + 8, 4ull * r.wNumEntries);
            const D3DDDIARG_UPDATEPALETTE a = {r.dwPaletteHandle, r.wStartIndex, r.wNumEntries, entries.data()};
            Ddi(w, kSlotUpdatePalette, &a);
            at += 8 + 4ull * r.wNumEntries;
        }
        break;
    }
    case D3DDP2OP_SETMATERIAL:
        if (n) {
            const auto a = Read<D3DDDIARG_SETMATERIAL>(rec + 68ull * (n - 1));
            Ddi(w, kSlotSetMaterial, &a);
        }
        break;
    case D3DDP2OP_SETLIGHT: {
        // The handler is given the records and their length; the walk goes
        // on past the command as the check above measured it.
        const ULONG handled = D3dSetLightData(d, rec, n, static_cast<ULONG>(bytes));
        // The returned length counts the command header too, hence the added sizeof c. A smaller
        // value means the handler stopped before the last record.
        if (handled < bytes + sizeof c) return fail(E_OUTOFMEMORY);
        break;
    }
    case D3DDP2OP_CREATELIGHT:
        for (ULONG i = 0; i < n; ++i) {
            const D3DDDIARG_CREATELIGHT a = {Read<ULONG>(rec + 4ull * i)};
            // Only negative results stop the walk; positive success codes pass.
            if (const HRESULT hr = Ddi(w, kSlotCreateLight, &a); hr < 0) return fail(hr);
        }
        break;
    case D3DDP2OP_SETTRANSFORM:
        for (ULONG i = 0; i < n; ++i) {
            const auto a = Read<D3DDDIARG_SETTRANSFORM>(rec + 68ull * i);
            Ddi(w, kSlotSetTransform, &a);
        }
        break;
    case D3DDP2OP_TEXBLT:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2TEXBLT>(rec + 36ull * i);
            ULONG_PTR dst = 0, src = 0;
            if (!Resolve(w, r.dwDDDestSurface, &dst) || !Resolve(w, r.dwDDSrcSurface, &src)) return unparsed();
            if (!dst) continue;  // a preload: nothing to copy
            const D3DDDIARG_TEXBLT a = {AsHandle(dst), AsHandle(src), r.pDestX, r.pDestY,
                                        {r.rSrc.left, r.rSrc.top, r.rSrc.right, r.rSrc.bottom}, 0};
            Ddi(w, kSlotTexBlt, &a);
        }
        break;
    case D3DDP2OP_STATESET:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2STATESET>(rec + 12ull * i);
            // Operations outside 0 to 5 are skipped and the walk goes on.
            switch (r.dwOperation) {
            case 0: D3dBeginStateBlock(d, r.dwParam, r.sbType); break;
            case 1: D3dEndStateBlock(d); break;
            case 2: D3dDeleteStateBlock(d, r.dwParam); break;
            case 3: D3dApplyStateBlock(d, r.dwParam); break;
            case 4: D3dCaptureStateBlock(d, r.dwParam); break;
            case 5: D3dCreateStateBlock(d, r.dwParam, r.sbType); break;
            default: break;
            }
        }
        break;
    case D3DDP2OP_SETPRIORITY: case D3DDP2OP_SETTEXLOD: case D3DDP2OP_MULTIPLYTRANSFORM: break;
    case D3DDP2OP_SETRENDERTARGET:
        if (n) {
            const auto r = Read<D3DHAL_DP2SETRENDERTARGET>(rec + 8ull * (n - 1));
            ULONG_PTR target = 0, depth = 0;
            // Both handles are resolved before either binding changes, so a bad depth handle
            // doesn't leave the new render target set.
            if (!Resolve(w, r.hRenderTarget, &target) || !Resolve(w, r.hZBuffer, &depth)) return unparsed();
            const D3DDDIARG_SETRENDERTARGET t = {0, AsHandle(target), 0};
            if (const HRESULT hr = Ddi(w, kSlotSetRenderTarget, &t); hr != 0) return fail(hr);
            const D3DDDIARG_SETDEPTHSTENCIL z = {AsHandle(depth)};
            if (const HRESULT hr = Ddi(w, kSlotSetDepthStencil, &z); hr != 0) return fail(hr);
        }
        break;
    case D3DDP2OP_CLEAR: {
        ++w.clears;
        // On generation word 0, the first 15 clears of an unbroken run are carried out and the
        // 16th and later ones are skipped without an error, until a different command resets the
        // counter.
        if (w.generation == 0 && w.clears > kClearRunLimit) break;
        const auto r = Read<D3DHAL_DP2CLEAR>(rec);
        std::vector<D3DDDI_RECT> rects(n);
        if (n) std::memcpy(rects.data(), rec + 16, 16ull * n);
        const D3DDDIARG_CLEAR_UM a = {r.dwFlags, r.dwFillColor, r.dvFillDepth, r.dwFillStencil, n, rects.data()};
        Ddi(w, kSlotClear, &a);
        break;
    }
    case D3DDP2OP_SETCLIPPLANE:
        for (ULONG i = 0; i < n; ++i) {
            const auto a = Read<D3DDDIARG_SETCLIPPLANE>(rec + 20ull * i);
            Ddi(w, kSlotSetClipPlane, &a);
        }
        break;
    case D3DDP2OP_CREATEVERTEXSHADER: {
        const uint8_t* at = rec;
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2CREATEVERTEXSHADER>(at);
            // The device gets one block with the declaration first and the code directly after it,
            // in the order they have in the record.
            std::vector<uint8_t> data(at + 12, at + 12 + uint64_t{r.dwDeclSize} + r.dwCodeSize);
            if (D3dCreateVertexShaderDx8(d, r.dwHandle, r.dwDeclSize, r.dwCodeSize, data.data()) != 0)
                return fail(E_FAIL);
            at += 12 + uint64_t{r.dwDeclSize} + r.dwCodeSize;
        }
        break;
    }
    case D3DDP2OP_DELETEVERTEXSHADER:
        for (ULONG i = 0; i < n; ++i) D3dDeleteVertexShaderDx8(d, Read<ULONG>(rec + 4ull * i));
        break;
    case D3DDP2OP_SETVERTEXSHADER:
        for (ULONG i = 0; i < n; ++i)
            if (D3dSetVertexShaderDx8(d, Read<ULONG>(rec + 4ull * i)) != 0) return fail(E_FAIL);
        break;
    case D3DDP2OP_SETVERTEXSHADERCONST: case D3DDP2OP_SETPIXELSHADERCONST: case D3DDP2OP_SETVERTEXSHADERCONSTI:
    case D3DDP2OP_SETPIXELSHADERCONSTI: case D3DDP2OP_SETVERTEXSHADERCONSTB: case D3DDP2OP_SETPIXELSHADERCONSTB: {
        const bool boolean = c.bCommand == D3DDP2OP_SETVERTEXSHADERCONSTB || c.bCommand == D3DDP2OP_SETPIXELSHADERCONSTB;
        const uint8_t* at = rec;
        std::vector<ULONG> values;
        for (ULONG i = 0; i < n; ++i) {
            // The six constant commands share one header layout, register then count, so a single
            // record type serves them all; the opcode decides only the width and the handler.
            const auto r = Read<D3DHAL_DP2SETVERTEXSHADERCONST>(at);
            const uint64_t words = (boolean ? 1ull : 4ull) * r.dwCount;
            values.resize(words);
            if (words) std::memcpy(values.data(), at + 8, 4 * words);
            // A register range past the register file is the handler's to
            // refuse: it keeps register + count inside its files.
            const ULONG* v = values.data();
            switch (c.bCommand) {
            case D3DDP2OP_SETVERTEXSHADERCONST: D3dSetVertexShaderConst(d, r.dwRegister, r.dwCount, reinterpret_cast<const float*>(v)); break;
            case D3DDP2OP_SETPIXELSHADERCONST: D3dSetPixelShaderConst(d, r.dwRegister, r.dwCount, reinterpret_cast<const float*>(v)); break;
            case D3DDP2OP_SETVERTEXSHADERCONSTI: D3dSetVertexShaderConstI(d, r.dwRegister, r.dwCount, reinterpret_cast<const LONG*>(v)); break;
            case D3DDP2OP_SETPIXELSHADERCONSTI: D3dSetPixelShaderConstI(d, r.dwRegister, r.dwCount, reinterpret_cast<const LONG*>(v)); break;
            case D3DDP2OP_SETVERTEXSHADERCONSTB: D3dSetVertexShaderConstB(d, r.dwRegister, r.dwCount, v); break;
            default: D3dSetPixelShaderConstB(d, r.dwRegister, r.dwCount, v); break;
            }
            at += 8 + 4 * words;
        }
        break;
    }
    case D3DDP2OP_SETSTREAMSOURCE:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2SETSTREAMSOURCE>(rec + 12ull * i);
            ULONG_PTR value = 0;
            if (!Resolve(w, r.dwVBHandle, &value)) return unparsed();
            // This older form has no offset field, so the stream starts at byte 0 of the buffer.
            // SETSTREAMSOURCE2 below supplies one.
            const D3DDDIARG_SETSTREAMSOURCE a = {r.dwStream, AsHandle(value), 0, r.dwStride};
            Ddi(w, kSlotSetStreamSource, &a);
        }
        break;
    case D3DDP2OP_SETSTREAMSOURCE2:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2SETSTREAMSOURCE2>(rec + 16ull * i);
            ULONG_PTR value = 0;
            if (!Resolve(w, r.dwVBHandle, &value)) return unparsed();
            const D3DDDIARG_SETSTREAMSOURCE a = {r.dwStream, AsHandle(value), r.dwOffset, r.dwStride};
            Ddi(w, kSlotSetStreamSource, &a);
        }
        break;
    case D3DDP2OP_SETSTREAMSOURCEUM:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2SETSTREAMSOURCEUM>(rec + 8ull * i);
            if (!w.vertices) return unparsed();  // no user vertices came with the buffer
            // The stream is bound to the user vertices of this call. Later draws check their reads
            // against them through UserVerticesHold, and the entry point empties such streams
            // before it returns.
            const D3DDDIARG_SETSTREAMSOURCEUM a = {r.dwStream, r.dwStride, w.vertices};
            Ddi(w, kSlotSetStreamSourceUm, &a);
        }
        break;
    case D3DDP2OP_SETINDICES:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2SETINDICES>(rec + 8ull * i);
            ULONG_PTR value = 0;
            if (!Resolve(w, r.dwVBHandle, &value)) return unparsed();
            const D3DDDIARG_SETINDICES a = {AsHandle(value), r.dwStride};
            Ddi(w, kSlotSetIndices, &a);
        }
        break;
    case D3DDP2OP_SETSTREAMSOURCEFREQ:
        for (ULONG i = 0; i < n; ++i) {
            const auto a = Read<D3DDDIARG_SETSTREAMSOURCEFREQ>(rec + 8ull * i);
            Ddi(w, kSlotSetStreamSourceFreq, &a);
        }
        break;
    case D3DDP2OP_DRAWPRIMITIVE:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2DRAWPRIMITIVE>(rec + 12ull * i);
            if (!CountValid(w, r.PrimitiveCount)) continue;
            // The start is a vertex number here, so the check uses the stride of stream 0. The
            // DRAWPRIMITIVE2 case gets a byte offset and calls UserVerticesHold directly.
            if (!UserVerticesHoldRange(w, r.VStart, VertexCountForPrimitives(r.primType, r.PrimitiveCount)))
                return unparsed();
            DrawFromStreams(w, r.primType, r.VStart, r.PrimitiveCount, false);
        }
        break;
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE:
        if (!DrawIndexedRecords(w, rec, n)) return unparsed();
        break;
    case D3DDP2OP_CLIPPEDTRIANGLEFAN:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_CLIPPEDTRIANGLEFAN>(rec + 12ull * i);
            const uint64_t stride = hw ? hw->stream[0].stride : 0;
            // A fan of k triangles reads k + 2 vertices. Its start is a byte offset, so only the
            // length is multiplied by the stride.
            if (CountValid(w, r.PrimitiveCount) && !UserVerticesHold(w, r.FirstVertexOffset, stride * (r.PrimitiveCount + 2ull)))
                return unparsed();
            if (CountValid(w, r.PrimitiveCount))
                DrawFromStreams(w, kPrimTriangleFan, r.FirstVertexOffset, r.PrimitiveCount, true, r.dwEdgeFlags);
        }
        break;
    case D3DDP2OP_DRAWPRIMITIVE2:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2DRAWPRIMITIVE2>(rec + 12ull * i);
            if (!CountValid(w, r.PrimitiveCount)) continue;
            const uint64_t stride = hw ? hw->stream[0].stride : 0;
            if (!UserVerticesHold(w, r.FirstVertexOffset, stride * VertexCountForPrimitives(r.primType, r.PrimitiveCount)))
                return unparsed();
            DrawFromStreams(w, r.primType, r.FirstVertexOffset, r.PrimitiveCount, true);
        }
        break;
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE2:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2DRAWINDEXEDPRIMITIVE2>(rec + 24ull * i);
            if (!CountValid(w, r.PrimitiveCount)) continue;
            // The indices name vertices [MinIndex, MinIndex + NumVertices) from the base offset.
            const uint64_t stride = hw ? hw->stream[0].stride : 0;
            if (r.BaseVertexOffset < 0 || !D3dVertexRangeAllowed(w.d, r.MinIndex, r.NumVertices) ||
                !UserVerticesHold(w, static_cast<uint64_t>(r.BaseVertexOffset) + stride * r.MinIndex, stride * r.NumVertices))
                return unparsed();
            DrawIndexedRequest q = {};
            q.base_vertex = static_cast<ULONG>(r.BaseVertexOffset);
            q.start_index = r.StartIndexOffset;
            q.vertex_count = r.NumVertices;
            q.primitive_count = r.PrimitiveCount;
            q.min_index = r.MinIndex;
            DrawIndexed(w, r.primType, q, true);
        }
        break;
    case D3DDP2OP_CREATEPIXELSHADER: case D3DDP2OP_CREATEVERTEXSHADERFUNC: case D3DDP2OP_CREATEVERTEXSHADERDECL: {
        const uint8_t* at = rec;
        for (ULONG i = 0; i < n; ++i) {
            const ULONG handle = Read<ULONG>(at), size = Read<ULONG>(at + 4);
            // For a declaration the second word is a number of 8-byte elements, for the shaders a
            // size in bytes. The handlers are given that word unchanged, not the byte length
            // worked out here.
            const uint64_t len = c.bCommand == D3DDP2OP_CREATEVERTEXSHADERDECL ? 8ull * size : size;
            // Rounded up to whole words for an aligned copy: 10 bytes need 3 words, the rest being
            // zero. The walk through the records still advances by the exact 10 bytes.
            std::vector<ULONG> data((len + 3) / 4);
            if (len) std::memcpy(data.data(), at + 8, len);
            HRESULT hr = 0;
            if (c.bCommand == D3DDP2OP_CREATEPIXELSHADER) hr = D3dCreatePixelShader(d, handle, size, data.data());
            else if (c.bCommand == D3DDP2OP_CREATEVERTEXSHADERFUNC) hr = D3dCreateVertexShaderFunc(d, handle, size, data.data());
            else hr = D3dCreateVertexShaderDecl(d, handle, size, data.data());
            if (hr != 0) return fail(E_FAIL);
            at += 8 + len;
        }
        break;
    }
    case D3DDP2OP_DELETEPIXELSHADER: case D3DDP2OP_DELETEVERTEXSHADERDECL: case D3DDP2OP_DELETEVERTEXSHADERFUNC:
        for (ULONG i = 0; i < n; ++i) {
            const ULONG h = Read<ULONG>(rec + 4ull * i);
            if (c.bCommand == D3DDP2OP_DELETEPIXELSHADER) D3dDeletePixelShader(d, h);
            else if (c.bCommand == D3DDP2OP_DELETEVERTEXSHADERDECL) D3dDeleteVertexShaderDecl(d, h);
            else D3dDeleteVertexShaderFunc(d, h);
        }
        break;
    case D3DDP2OP_SETPIXELSHADER: case D3DDP2OP_SETVERTEXSHADERFUNC:
        for (ULONG i = 0; i < n; ++i) {
            const ULONG h = Read<ULONG>(rec + 4ull * i);
            const HRESULT hr = c.bCommand == D3DDP2OP_SETPIXELSHADER ? D3dSetPixelShader(d, h) : D3dSetVertexShaderFunc(d, h);
            if (hr != 0) return fail(E_FAIL);
        }
        break;
    case D3DDP2OP_SETVERTEXSHADERDECL:
        // A declaration handle or a flexible vertex format, as SetFVF and
        // SetVertexDeclaration hand them.
        for (ULONG i = 0; i < n; ++i)
            Ddi(w, kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{Read<ULONG>(rec + 4ull * i)}));
        break;
    case D3DDP2OP_DRAWRECTPATCH: case D3DDP2OP_DRAWTRIPATCH: break;  // no patches: the empty handlers
    case D3DDP2OP_VOLUMEBLT:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2VOLUMEBLT>(rec + 48ull * i);
            ULONG_PTR dst = 0, src = 0;
            if (!Resolve(w, r.dwDDDestSurface, &dst) || !Resolve(w, r.dwDDSrcSurface, &src)) return unparsed();
            D3DDDIARG_VOLUMEBLT a = {AsHandle(dst), AsHandle(src), r.dwDestX, r.dwDestY, r.dwDestZ, {}, r.dwFlags};
            std::memcpy(&a.SrcBox, r.srcBox, sizeof a.SrcBox);
            Ddi(w, kSlotVolBlt, &a);
        }
        break;
    case D3DDP2OP_BUFFERBLT:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2BUFFERBLT>(rec + 24ull * i);
            ULONG_PTR dst = 0, src = 0;
            if (!Resolve(w, r.dwDDDestSurface, &dst) || !Resolve(w, r.dwDDSrcSurface, &src)) return unparsed();
            const D3DDDIARG_BUFFERBLT a = {AsHandle(dst), AsHandle(src), r.dwOffset, r.rSrcOffset, r.rSrcSize};
            Ddi(w, kSlotBufBlt, &a);
        }
        break;
    case D3DDP2OP_SETSCISSORRECT:
        if (n) {
            const auto r = Read<D3DHAL_DP2SETSCISSORRECT>(rec + 16ull * (n - 1));
            const D3DDDI_RECT a = {r.rect.left, r.rect.top, r.rect.right, r.rect.bottom};
            Ddi(w, kSlotSetScissorRect, &a);
        }
        break;
    case D3DDP2OP_BLT: case D3DDP2OP_SURFACEBLT:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2BLT>(rec + 52ull * i);
            ULONG_PTR dst = 0, src = 0;
            // Both surfaces are required here, so handle 0, which Resolve accepts, is refused as
            // well.
            if (!Resolve(w, r.dwDest, &dst) || !Resolve(w, r.dwSource, &src) || !dst || !src) return unparsed();
            const D3DDDIARG_BLT a = {AsHandle(src), r.dwSourceMipLevel,
                                     {r.rSource.left, r.rSource.top, r.rSource.right, r.rSource.bottom},
                                     AsHandle(dst), r.dwDestMipLevel,
                                     {r.rDest.left, r.rDest.top, r.rDest.right, r.rDest.bottom}, 0, r.Flags};
            Ddi(w, kSlotBlt, &a);
        }
        break;
    case D3DDP2OP_COLORFILL:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2COLORFILL>(rec + 24ull * i);
            ULONG_PTR s = 0;
            if (!Resolve(w, r.dwSurface, &s) || !s) return unparsed();
            const D3DDDIARG_COLORFILL a = {AsHandle(s), 0, {r.rRect.left, r.rRect.top, r.rRect.right, r.rRect.bottom},
                                           r.Color, 0};
            Ddi(w, kSlotColorFill, &a);
        }
        break;
    case D3DDP2OP_CREATEQUERY:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2CREATEQUERY>(rec + 8ull * i);
            if (const HRESULT hr = D3dCreateQuery(d, r.dwQueryID, r.QueryType); hr < 0) return fail(hr);
        }
        break;
    case D3DDP2OP_DELETEQUERY:
        for (ULONG i = 0; i < n; ++i)
            if (const HRESULT hr = D3dDestroyQuery(d, Read<ULONG>(rec + 4ull * i)); hr < 0) return fail(hr);
        break;
    case D3DDP2OP_ISSUEQUERY:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2ISSUEQUERY>(rec + 8ull * i);
            if (const HRESULT hr = D3dIssueQuery(d, r.dwQueryID, r.dwFlags); hr < 0) return fail(hr);
        }
        break;
    case D3DDP2OP_SETRENDERTARGET2:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2SETRENDERTARGET2>(rec + 8ull * i);
            ULONG_PTR target = 0;
            if (!Resolve(w, r.hRenderTarget, &target)) return unparsed();
            const D3DDDIARG_SETRENDERTARGET a = {r.RTIndex, AsHandle(target), 0};
            // Unlike most device calls in this switch, a failing target change ends the walk, so
            // that later draws don't go to the previous target.
            if (const HRESULT hr = Ddi(w, kSlotSetRenderTarget, &a); hr != 0) return fail(hr);
        }
        break;
    case D3DDP2OP_SETDEPTHSTENCIL:
        for (ULONG i = 0; i < n; ++i) {
            ULONG_PTR depth = 0;
            if (!Resolve(w, Read<ULONG>(rec + 4ull * i), &depth)) return unparsed();
            const D3DDDIARG_SETDEPTHSTENCIL a = {AsHandle(depth)};
            if (const HRESULT hr = Ddi(w, kSlotSetDepthStencil, &a); hr != 0) return fail(hr);
        }
        break;
    case D3DDP2OP_GENERATEMIPSUBLEVELS:
        for (ULONG i = 0; i < n; ++i) {
            const auto r = Read<D3DHAL_DP2GENERATEMIPSUBLEVELS>(rec + 8ull * i);
            ULONG_PTR s = 0;
            if (!Resolve(w, r.hSurface, &s) || !s) return unparsed();
            const D3DDDIARG_GENERATEMIPSUBLEVELS a = {AsHandle(s), r.Filter};
            Ddi(w, kSlotGenerateMipSubLevels, &a);
        }
        break;
    default: return unparsed();
    }
    return next;
}

void FinishCall(const Walk& w) {
    LayerContext* ctx = w.d->layer;
    if (!ctx) return;
    if (D3dIsApplication(ctx, kAppWaitAfterBatch)) CtxWaitIdle(ctx, nullptr);
}

}  // namespace

// Passing null removes the parser again; codes that are not served then end the walk as unparsed.
void D3dSetParseUnknownCommandCallback(PFND3DPARSEUNKNOWNCOMMAND callback) { g_parse_unknown.store(callback); }
PFND3DPARSEUNKNOWNCOMMAND D3dParseUnknownCommandCallback() { return g_parse_unknown.load(); }

// The return value is DDHAL_DRIVER_HANDLED on every path; success or failure is reported in
// ddrval. When a command fails, dwErrorOffset gives its position counted from the start of the
// commands.
ULONG D3dLegacyDrawPrimitives2(D3DHAL_DRAWPRIMITIVES2DATA* data) {
    if (!data) return DDHAL_DRIVER_HANDLED;
    // dwVertexSize shares its word with ddrval: read it before any result.
    const ULONG vertex_size = data->dwVertexSize;
    HANDLE handle = reinterpret_cast<HANDLE>(data->dwhContext);
    // A device the application destroyed left its handle behind: nothing of
    // it is read.
    D3dDevice* d = D3dLegacyDeviceBorrowed(handle) ? D3dDeviceOf(handle) : nullptr;
    DD_SURFACE_LOCAL* commands = data->lpDDCommands;
    DD_SURFACE_GLOBAL* cg = commands ? commands->lpGbl : nullptr;
    // These early exits come before anything is executed or bound, so there is nothing to undo.
    // They set ddrval and leave dwErrorOffset alone.
    if (!d || !d->layer) {
        data->ddrval = D3DERR_INVALIDCALL;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!cg || !cg->fpVidMem) {
        data->ddrval = DDERR_CANTLOCKSURFACE;
        return DDHAL_DRIVER_HANDLED;
    }
    HwIdentity identity = {};
    HwInfoRequest req = {kHwInfoIdentity, 0, &identity, sizeof identity};
    CtxGetHwInfo(d->layer, &req);
    ++d->dp2_calls;

    Walk w = {};
    w.data = data;
    w.d = d;
    w.handle = handle;
    w.begin = reinterpret_cast<const uint8_t*>(cg->fpVidMem) + data->dwCommandOffset;
    w.end = w.begin + data->dwCommandLength;
    w.vertex_size = vertex_size;
    w.generation = identity.chip_generation;
    // Without caps the limits are the largest 32-bit value, so the count and index checks let
    // everything through that the vertex buffer itself allows.
    w.max_index = w.max_primitives = 0xFFFFFFFF;
    if (d->caps) {
        w.max_index = d->caps->storage.caps9.common.MaxVertexIndex;
        w.max_primitives = d->caps->storage.caps9.common.MaxPrimitiveCount;
    }
    DD_SURFACE_LOCAL* swap_surface = nullptr;
    const bool user = (data->dwFlags & D3DHALDP2_USERMEMVERTICES) != 0;
    // Up to version index 3 the vertices come with the call, in user memory or in a vertex
    // surface, and are bound to stream 0 at once. Later versions bind their streams by command;
    // there, user vertices are just recorded for SETSTREAMSOURCEUM.
    if (d->version_index <= 3) {
        const uint8_t* base = nullptr;
        if (user) {
            base = static_cast<const uint8_t*>(data->lpVertices);
        } else if (DD_SURFACE_LOCAL* vs = data->lpDDVertex; vs && vs->lpGbl) {
            // The vertex surface's memory (a video-memory buffer through the
            // CPU mapping of its layer surface).
            SurfaceObject* s = reinterpret_cast<SurfaceObject*>(vs->lpGbl->dwReserved1);
            if ((vs->ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) && s) {
                // The surface is synchronised before its pointer is taken, and `base` then comes
                // from the layer's mapping instead of fpVidMem.
                if (const SurfaceServices* sv = D3dSurfaces(d->layer); sv && sv->SyncForDraw) sv->SyncForDraw(d->layer, s);
                base = static_cast<const uint8_t*>(D3dSurfPointer(d->layer, s, kSurfPtrMapping));
                // Remembered only for a video-memory surface with a layer surface behind it, which
                // is why the code after the walk can use both without testing them again.
                if (data->dwFlags & D3DHALDP2_SWAPVERTEXBUFFER) swap_surface = vs;
            } else {
                base = reinterpret_cast<const uint8_t*>(vs->lpGbl->fpVidMem);
            }
        }
        if (base) {
            w.vertices = base + data->dwVertexOffset;
            w.vertex_count = data->dwVertexLength;
            D3dSetStreamSourceUm(d, 0, vertex_size, w.vertices);
        }
        // The flexible vertex format, as SetFVF sets it.
        Ddi(w, kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{data->dwVertexType}));
    } else {
        if (user && data->lpVertices) {
            w.vertices = static_cast<const uint8_t*>(data->lpVertices) + data->dwVertexOffset;
            w.vertex_count = data->dwVertexLength;
        }
        D3dSyncStreamSources(d);
    }
    // Vertices of size 0 can't be measured, so the count is cleared and the range checks refuse
    // draws of commands 1-27.
    if (!vertex_size) w.vertex_count = 0;

    HRESULT result = DD_OK;
    const uint8_t* p = w.begin;
    while (p < w.end) {
        // A run of clears is counted on generation word 0 only.
        if (w.generation == 0 && Read<UCHAR>(p) != D3DDP2OP_CLEAR) w.clears = 0;
        if (Left(w, p) < sizeof(D3DHAL_DP2COMMAND)) w.error = D3DERR_COMMAND_UNPARSED;
        const uint8_t* next = w.error ? nullptr : Run(w, p);
        if (!next) {
            // The walk stops at the first failing command, and p still points to its header, so
            // the offset names the command and not the record inside it.
            result = w.error ? w.error : D3DERR_COMMAND_UNPARSED;
            data->dwErrorOffset = static_cast<ULONG>(p - w.begin);
            break;
        }
        p = next;
    }
    if (result == DD_OK) {
        // On success at version index 5, dwErrorOffset carries the return value of
        // D3dWriteQueryResponses instead. That call is given the start of the command buffer's
        // memory, so it has to come after the last command was read.
        if (d->version_index == 5)
            data->dwErrorOffset = D3dWriteQueryResponses(d, reinterpret_cast<void*>(cg->fpVidMem),
                                                         static_cast<ULONG>(cg->lPitch));
        if (swap_surface) {
            SurfaceObject* s = reinterpret_cast<SurfaceObject*>(swap_surface->lpGbl->dwReserved1);
            // The pointer is asked for again after the walk and stored in the surface, where the
            // runtime finds the memory to use next.
            swap_surface->lpGbl->fpVidMem = reinterpret_cast<ULONG_PTR>(D3dSurfPointer(d->layer, s, kSurfPtrMapping));
        }
    }
    // The user vertices are the caller's only for this call: a stream
    // still on them is emptied.
    if (Hw3DContext* hw = d->hw3d; hw && w.vertices && user) {
        const auto base = reinterpret_cast<uintptr_t>(w.vertices);
        const uint64_t length = uint64_t{w.vertex_count} * vertex_size;
        for (ULONG i = 0; i < kD3dStreams; ++i)
            if (hw->stream[i].address >= base && hw->stream[i].address - base < (length ? length : 1))
                D3dSetStreamSourceUm(d, i, hw->stream[i].stride, nullptr);
    }
    // Written last because ddrval overlays dwVertexSize; the code above works from the saved
    // vertex_size.
    data->ddrval = result;
    FinishCall(w);
    return DDHAL_DRIVER_HANDLED;
}

// ---- the handle table ----

ULONG_PTR D3dLegacyHandleValue(D3dDevice* d, ULONG handle) {
    if (!d || !d->legacy_handles || handle >= d->legacy_handle_capacity) return 0;
    return static_cast<ULONG_PTR>(d->legacy_handles[handle]);
}

// Stores the value for a handle and grows the table when needed; value 0 removes the association.
// Growing moves the table, so no pointer into it may be kept across this call.
HRESULT D3dLegacyAssociateHandle(D3dDevice* d, ULONG handle, ULONG_PTR value) {
    if (!d) return E_INVALIDARG;
    if (handle >= d->legacy_handle_capacity) {
        // A handle beyond the table already reads as 0, so clearing it needs no memory.
        if (!value) return S_OK;
        if (handle >= kD3dMaxLegacyHandles) return E_OUTOFMEMORY;
        // The next multiple of 1024 above the handle.
        const ULONG capacity = (handle / kHandleStep + 1) * kHandleStep;
        void* grown = nullptr;
        // The old table is still in place at this point, so a failed allocation loses no
        // association.
        if (HostAllocTagged(uint64_t{capacity} * sizeof(uint64_t), kTagLayer, &grown) != kLayerOk || !grown)
            return E_OUTOFMEMORY;
        if (d->legacy_handles) {
            std::memcpy(grown, d->legacy_handles, uint64_t{d->legacy_handle_capacity} * sizeof(uint64_t));
            HostFree(d->legacy_handles);
        }
        d->legacy_handles = static_cast<uint64_t*>(grown);
        d->legacy_handle_capacity = capacity;
    }
    d->legacy_handles[handle] = value;
    return S_OK;
}

ULONG D3dLegacyHandleCapacity(D3dDevice* d) { return d ? d->legacy_handle_capacity : 0; }

// The pointers and the capacity are cleared after the release, so a second call does nothing and
// later lookups return 0. The device itself is not freed.
void D3dFreeLegacyBlocks(D3dDevice* d) {
    if (!d) return;
    if (d->index_merge) HostFree(d->index_merge);
    if (d->legacy_handles) HostFree(d->legacy_handles);
    d->index_merge = nullptr;
    d->legacy_handles = nullptr;
    d->legacy_handle_capacity = 0;
}
